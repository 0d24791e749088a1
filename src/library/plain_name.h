// The loader's rule for a member name: what it may create in its TEMP
// directory. redtool reads libraries by the same rule, and builds its own
// stricter rule for the names it writes on top of it (tools/redtool/member_name.h).
#pragma once

// Why name is no plain file name, or null when it is one: it must be
// non-empty, not "." or "..", hold no backslash, slash or colon (it would
// leave the directory), and not be a device name (CON, PRN, AUX, NUL,
// CLOCK$, COM1-COM9, LPT1-LPT9, with or without an extension): Windows opens
// the device for such a name in any directory, instead of creating a file.
const char* PlainNameFault(const char* name);

inline bool IsPlainFileName(const char* name) { return PlainNameFault(name) == nullptr; }

// True when the part of name before its first dot, without trailing blanks
// and dots, is a device name, in any case.
bool IsDeviceName(const char* name);
