// The Win32 calls of the portable modules, on the win32 build: the system's own.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The state that the portable modules keep once per process (see the host's
// winapi.h): the loader has one thread, and plain globals.
#define TARVEX_PER_THREAD
