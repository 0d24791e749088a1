// LoaderState: the driver's record for the whole run, one instance in
// process-wide storage (loader, in winmain.cpp).
#pragma once
#include <cstdint>

#include "diag/process_values.h"
#include "library/records.h"
#include "winapi.h"

constexpr unsigned kCommandLineCapacity = 1300;  // characters, terminator included

struct LoaderState {
  // Members to extract, from the count text in the loader's own data;
  // kNoMemberCount (123456789) when the packaging step set none.
  int32_t expectedCount;
  // The value of TEMP as read, or "c:\" when it is not set. Shown in the TEMP
  // messages and used by the data form of the engine command line.
  const char* tempVariable;
  // tempVariable ending in a backslash: where every member is extracted.
  char tempDir[kPathCapacity];
  // "mutex.sfx": the synchronisation file's name, and its path in tempDir.
  char syncFileName[kPathCapacity];
  char syncFilePath[kPathCapacity];
  // The executable's directory: drive letter, colon, directory, backslash.
  char exeDir[kPathCapacity];
  // The bitmap path last tested for the splash.
  char splashPath[kPathCapacity];
  // The engine command line; empty until a launcher or data member is met.
  char engineCommandLine[kCommandLineCapacity];
  // The output file of the member being extracted.
  char outputPath[kPathCapacity];
  // The own executable, open for reading from the library phase to the end.
  HANDLE libraryHandle;
  // Each member's output file while that member is written.
  HANDLE outputHandle;
  // The synchronisation file, held open without sharing from its check until
  // just before the engine starts, so that a loader started meanwhile with
  // the same TEMP directory cannot remove it and stops.
  HANDLE syncHandle;
  // Size of the own executable: the limit of the library search.
  uint32_t librarySize;
  // Position of the library's first member record.
  uint32_t libraryStart;
  // The member record read last.
  MemberHeader header;
  // Place of the member being processed, counted from 0.
  uint32_t memberIndex;
  // Set until ShowSplash has been called.
  bool splashPending;
  // The memory probe's block, held until the process ends.
  void* memoryProbe;
  // The main window's class record.
  WNDCLASSA windowClass;
  // What WinMain received: the instance, and the arguments after the
  // program's own name, passed to the engine unread.
  HINSTANCE instance;
  const char* arguments;
};

// Gives every field its start value.
void InitLoaderState(LoaderState& state, HINSTANCE instance, const char* arguments);
