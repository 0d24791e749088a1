// The stub's main flow: the version argument, then the search of drives C to Z.
#include "stub.h"

#include "../runtime/format.h"
#include "../runtime/text.h"

char ownPath[520];
char savedDirectory[520];
char pattern[8];
char windowsPath[500];
bool stopSearch;

namespace {

const int kVersionMajor = 4, kVersionMinor = 0, kVersionBuild = 6;

void PrintBanner() {
  PrintTo(kStdErr, "Tarvex DOS launcher  Ver %d.%2.2d.%2.2d\n", kVersionMajor, kVersionMinor,
          kVersionBuild);
  PrintTo(kStdErr, "Starts Microsoft Windows(tm) with the Tarvex installer it belongs to.\n");
  PrintTo(kStdErr, "Written by the Tarvex developers.\n");
  PrintTo(kStdErr, "Version Created:   %s  %s\n", __DATE__, __TIME__);
}

// Splits the command tail into words at blanks and tabs; words[0] is the
// program (our own path), as argv[0] of a C program.
u16 SplitArguments(char* tail, const char** words, u16 capacity) {
  u16 count = 0;
  words[count++] = ownPath;
  char* p = tail;
  while (*p && count < capacity) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    if (!*p) break;
    words[count++] = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  return count;
}

}  // namespace

void CurrentDirectory(char* path, u16 capacity) {
  char here[68] = {};
  here[0] = (char)('A' + DosGetDrive());
  here[1] = ':';
  here[2] = '\\';
  DosGetCurrentDir(0, here + 3);
  TextCopy(path, here, capacity);
}

void RestoreSavedDirectory() {
  SelectDrive(savedDirectory[0]);
  DosChangeDir(savedDirectory);
}

extern "C" u8 ProgramMain() {
  char* driveRoot = (char*)StubAlloc(260, 1, "whereis");
  char* driveDirectory = (char*)StubAlloc(260, 1, "whereis");

  OwnProgramPath(ownPath, sizeof ownPath);
  static char tail[128];
  CommandTail(tail, sizeof tail);
  const char* words[64];
  u16 count = SplitArguments(tail, words, 64);
  if (count == 2 && words[1][0] == '-' && (words[1][1] == 'v' || words[1][1] == 'V')) {
    PrintBanner();
    return 0;
  }

  PrintTo(kStdErr, "Searching for Microsoft Windows(tm)\n  Press [Esc] to abort this install program.\n");
  CurrentDirectory(savedDirectory, sizeof savedDirectory);
  TextCopy(pattern, "win.com", sizeof pattern);

  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    SelectDrive(letter);
    char current = 0;
    GetDriveLetter(&current, "main()");
    if (current != letter) continue;  // DOS kept the old drive: there is no such drive
    if (IsCdRomDrive(letter)) continue;
    driveRoot[0] = letter;
    driveRoot[1] = ':';
    driveRoot[2] = '\\';
    driveRoot[3] = 0;
    CurrentDirectory(driveDirectory, 260);
    DosChangeDir(driveRoot);
    SearchTree();
    DosChangeDir(driveDirectory);
  }

  RestoreSavedDirectory();
  ShowRerunHelp("Can't find Microsoft Windows.\n\n");
}
