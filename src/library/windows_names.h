// When two member names are one file in the TEMP directory: Windows finds a
// file by its name without regard to case, folding every letter of the
// system's ANSI code page (NTFS by its upcase table, Windows 95's FAT through
// the code page), and drops trailing dots and blanks from the name it opens.
// A later member of such a name opens the file the earlier one made: the file
// keeps the first name and holds the later member's bytes.
//
// The loader needs none of this (Windows does it for it); redtool's plan of
// the loader's run does, to tell which members meet in one file.
#pragma once
#include "format/member_record.h"

// The longest name key: a member name and its terminating NUL.
constexpr unsigned kFileKeyBytes = kMemberNameBytes + 1;

// How many bytes of name Windows keeps: trailing dots and blanks dropped
// (at most kMemberNameBytes; name needs no terminator when it fills them).
unsigned WindowsNameLength(const char* name);

// The name as Windows matches it, in key (always terminated): trailing dots
// and blanks dropped, then each letter in upper case as codePage has it. In
// the double-byte code pages (932, 936, 949, 950) only the single-byte ASCII
// letters fold, never a byte of a double-byte character. A code page this
// does not know folds ASCII letters alone.
void WindowsFileKey(const char* name, unsigned codePage, char key[kFileKeyBytes]);

// True when Windows opens one file for both names.
bool SameWindowsFile(const char* a, const char* b, unsigned codePage);
