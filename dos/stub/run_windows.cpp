// Starting Windows, the instructions for starting by hand, and error reports.
#include "stub.h"

#include "../runtime/format.h"
#include "../runtime/text.h"

namespace {

const char* DosErrorText(u16 error) {
  switch (error) {
    case 1: return "Invalid function";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Invalid handle";
    case 8: return "Not enough memory";
    case 10: return "Invalid environment";
    case 11: return "Invalid format";
    case 15: return "Invalid drive";
    case 18: return "No more files";
    default: return "Unknown error";
  }
}

// Our block is the one 64 KiB segment from the PSP; everything above goes back
// to DOS so that Windows fits.
const u16 kOwnParagraphs = 0x1000;

// DOS's "invalid drive", for a drive change that DOS only shows by not doing it.
const u16 kInvalidDrive = 15;
// Our own code for a command tail longer than the 126 characters DOS allows.
const u16 kTailTooLong = 0xFFFF;

}  // namespace

void ReportDosError(const char* text, u16 error) {
  if (error == kTailTooLong)
    PrintTo(kStdErr, "%s: %s\n", text, "Command line too long");
  else
    PrintTo(kStdErr, "%s: %s\n", text, DosErrorText(error));
}

void RunWindows(const char* windowsPath, const char* argument) {
  PrintTo(kStdErr, "Executing: %s %s\n", windowsPath, argument);

  u8 drive = (u8)(UpperCase(windowsPath[0]) - 'A');
  DosSelectDrive(drive);
  if (DosGetDrive() != drive) ReportDosError("Unable to change to Windows system drive", kInvalidDrive);

  // The directory is the path without "X:" and without "\WIN.COM"; for a
  // WIN.COM in a root it is empty, and DOS refuses the change.
  char directory[500];
  u16 length = TextLength(windowsPath);
  u16 directoryLength = length >= 10 ? (u16)(length - 10) : 0;
  TextCopy(directory, windowsPath + 2, (u16)(directoryLength + 1));
  u16 error = directoryLength == 0 ? 3 : DosChangeDir(directory);
  if (error) ReportDosError("Unable to change to Windows system directory", error);

  // The child's command line: the program name is its own argv[0]; the tail
  // holds the argument after a blank, with a length byte and a closing CR.
  static char tail[130];
  u16 argumentLength = TextLength(argument);
  if (argumentLength + 1 > 126) {
    error = kTailTooLong;
  } else {
    tail[0] = (char)(argumentLength + 1);
    tail[1] = ' ';
    memcpy(tail + 2, argument, argumentLength);
    tail[argumentLength + 2] = '\r';
    DosResizeOwnBlock(kOwnParagraphs);
    error = DosExec(windowsPath, tail);
  }
  if (error == 0) DosExit((u8)DosChildExitCode());  // Windows ran in our place

  WriteText(kStdErr, "\n");
  ReportDosError("Can't execute Windows:", error);
  DosExit(0);
}

void ShowRerunHelp(const char* reason) {
  PrintTo(kStdErr, "\n\n%s", reason);
  WriteText(kStdErr, "\a");
  PrintTo(kStdErr,
          "Please re-run this program by running Microsoft Windows(tm) and specifying\n"
          "this program on the command-line to Windows.  For example, if your machine\n"
          "has Windows installed in the subdirectory \"C:\\WIN31\", you should type\n"
          "\"C:\\WIN31\\WIN.COM %s\"\n"
          "\n"
          "Alternatively, you may run Windows and then execute a File-Run command\n"
          "from the Program Manager to run this program.\n",
          ownPath);
  DosExit(1);
}
