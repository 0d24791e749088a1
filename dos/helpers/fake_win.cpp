// A stand-in for WIN.COM in the DOS tests. It records what the stub started it
// with: its command tail, the current drive and directory, and its own path,
// one per line in A:\WINCMD.TXT, and ends with exit code 42 so that a test can
// see the stub end with Windows' exit code.
#include "../runtime/dos.h"
#include "../runtime/format.h"
#include "../runtime/text.h"

extern "C" u8 ProgramMain() {
  static char tail[128], program[128], directory[68], record[400];
  CommandTail(tail, sizeof tail);
  OwnProgramPath(program, sizeof program);
  directory[0] = (char)('A' + DosGetDrive());
  directory[1] = ':';
  directory[2] = '\\';
  DosGetCurrentDir(0, directory + 3);
  u16 length = FormatTextTo(record, sizeof record, "tail=%s\r\ncwd=%s\r\nprogram=%s\r\n", tail,
                            directory, program);
  u16 file;
  if (DosCreateFile("A:\\WINCMD.TXT", &file) != 0) return 99;
  DosWrite(file, record, length);
  DosClose(file);
  return 42;
}
