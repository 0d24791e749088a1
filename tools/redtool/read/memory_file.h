// A file that lives in memory only, for bytes the readers must read at
// offsets and that must not reach the disk (a member inside a container).
// Where the system has no anonymous memory files, an unnamed spool file in
// $TMPDIR stands in (input_spool.h).
#pragma once

// A new, empty memory file open for reading and writing; -1 with errno set
// when none can be made.
int CreateMemoryFile();
