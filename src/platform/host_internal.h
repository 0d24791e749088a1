// Shared by the host stand-in's implementation files only.
#pragma once
#include "winapi.h"

// Sets the last error from a POSIX errno value.
void HostSetLastErrorFromErrno(int err);

// Error codes that only the stand-in itself reports.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER_HOST = 122;
constexpr DWORD ERROR_MR_MID_NOT_FOUND_HOST = 317;

// Handles are file descriptors.
inline int HostFd(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
inline HANDLE HostHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
