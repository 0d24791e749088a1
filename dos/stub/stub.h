// The DOS launcher stub: the 16-bit program at the front of TARVEX.EXE. Started
// from MS-DOS it walks drives C to Z for WIN.COM and starts Windows with its
// own path, so that the installation goes on under Windows; or it prints how
// to start the installation from Windows.
#pragma once

#include "../runtime/dos.h"

#define NULL nullptr

// Module-level data of the whole run (stub.cpp).
extern char ownPath[520];         // our own full path, as DOS gave it
extern char savedDirectory[520];  // drive and directory at start, letter first
extern char pattern[8];           // "win.com"
extern char windowsPath[500];     // the WIN.COM found
extern bool stopSearch;           // set by the space bar; never cleared

// The find-first / find-next data area (DTA) of DOS.
struct FindRecord {
  u8 reserved[21];
  u8 attributes;
  u16 time;
  u16 date;
  u32 size;
  char name[13];
} __attribute__((packed));

enum : u16 {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// A zero-filled block of count * size bytes from the stub's own heap; when it
// runs out, ShowRerunHelp with name as the reason. StubFree gives a block back;
// blocks are given back in the reverse order of their allocation.
void* StubAlloc(u16 count, u16 size, const char* name);
void StubFree(void* block);

// Searches the current directory and every directory below it, depth first.
void SearchTree();

// Starts Windows (windowsPath) with argument in place of the stub; does not
// come back.
[[noreturn]] void RunWindows(const char* windowsPath, const char* argument);

// Prints reason and the instructions for starting the installation from
// Windows, then ends with exit code 1.
[[noreturn]] void ShowRerunHelp(const char* reason);

// Prints "text: <description of the DOS error>" and a line break to the error
// stream, as a C run-time's error report does.
void ReportDosError(const char* text, u16 error);

// Makes drive_letter (either case) the current drive; returns 0.
int SelectDrive(char drive_letter);
// Stores the current drive's letter; 1 (context null) or a report and exit
// code 1 when it is not a letter.
int GetDriveLetter(char* pbDriveLetter, const char* context);
bool IsCdRomDrive(char driveLetter);

// The current drive and directory as "X:\PATH" (capacity >= 68).
void CurrentDirectory(char* path, u16 capacity);
// Makes the drive and directory of savedDirectory current again.
void RestoreSavedDirectory();
