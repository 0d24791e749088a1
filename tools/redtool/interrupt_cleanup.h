// Files that must not outlive an interrupted run. A temporary file is named
// here before it is created and taken off once it has been renamed into place
// or removed; SIGINT, SIGTERM or SIGHUP then removes whatever is still named
// before the signal ends the process as it would have without the handler.
#pragma once
#include <string>

// Places the handlers (once). Called by the first Add.
void InstallInterruptCleanup();

// Names a file (dirFd and a name inside it) for removal on a signal; the
// returned slot is given back to Remove. -1 when every slot is taken: the
// file is then not covered, and the caller refuses to go on.
int AddInterruptCleanup(int dirFd, const std::string& name);

// The file is no longer the handler's business (renamed, or removed).
void RemoveInterruptCleanup(int slot);
