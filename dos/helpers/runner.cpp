// The DOS tests' runner: RUN.COM KEYS PROGRAM [ARGUMENTS...]
// Puts the keystrokes KEYS into the BIOS keyboard buffer ("-" for none; E is
// Esc, S the space bar, X the letter x), runs PROGRAM with the arguments while
// its standard output and error streams go to A:\OUT.TXT and A:\ERR.TXT, and
// then writes A:\RC.TXT: "exit=<code>" (or "exec-error=<DOS error>") and
// "cwd=<drive and directory current after the run>".
#include "../runtime/dos.h"
#include "../runtime/format.h"
#include "../runtime/text.h"

namespace {

// int 16h AH=05h: store a keystroke (scan code in CH, character in CL).
void StuffKey(u16 keystroke) {
  u16 ax = 0x0500, cx = keystroke;
  asm volatile("int $0x16" : "+a"(ax), "+c"(cx) : : "memory", "cc");
}

u16 KeystrokeOf(char code) {
  switch (code) {
    case 'E': return 0x011B;
    case 'S': return 0x3920;
    case 'X': return 0x2D78;
    default: return 0;
  }
}

// Splits off the next blank-separated word of *p.
char* NextWord(char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  char* word = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  if (*p) *p++ = 0;
  return word;
}

void WriteResult(const char* text) {
  u16 file;
  if (DosCreateFile("A:\\RC.TXT", &file) != 0) return;
  DosWrite(file, text, TextLength(text));
  DosClose(file);
}

}  // namespace

extern "C" u8 ProgramMain() {
  static char line[128], tail[130], result[200], directory[68];
  CommandTail(line, sizeof line);
  char* p = line;
  char* keys = NextWord(p);
  char* program = NextWord(p);
  while (*p == ' ' || *p == '\t') ++p;
  if (!*program) {
    WriteText(kStdErr, "usage: RUN KEYS PROGRAM [ARGUMENTS...]\n");
    return 2;
  }

  // The child's tail keeps the arguments as given, after one blank.
  u16 argumentsLength = TextLength(p);
  tail[0] = (char)(argumentsLength ? argumentsLength + 1 : 0);
  u16 n = 1;
  if (argumentsLength) {
    tail[n++] = ' ';
    memcpy(tail + n, p, argumentsLength);
    n = (u16)(n + argumentsLength);
  }
  tail[n] = '\r';

  u16 out, err, savedOut, savedErr;
  if (DosCreateFile("A:\\OUT.TXT", &out) || DosCreateFile("A:\\ERR.TXT", &err) ||
      DosDuplicate(1, &savedOut) || DosDuplicate(2, &savedErr)) {
    WriteResult("runner-error=files\r\n");
    return 3;
  }
  DosForceDuplicate(out, 1);
  DosForceDuplicate(err, 2);

  if (keys[0] != '-')
    for (const char* k = keys; *k; ++k) StuffKey(KeystrokeOf(*k));

  DosResizeOwnBlock(0x1000);  // the child gets everything above our segment
  u16 error = DosExec(program, tail);

  DosForceDuplicate(savedOut, 1);
  DosForceDuplicate(savedErr, 2);
  DosClose(out);
  DosClose(err);
  DosClose(savedOut);
  DosClose(savedErr);

  directory[0] = (char)('A' + DosGetDrive());
  directory[1] = ':';
  directory[2] = '\\';
  DosGetCurrentDir(0, directory + 3);
  if (error)
    FormatTextTo(result, sizeof result, "exec-error=%d\r\ncwd=%s\r\n", (int)error, directory);
  else
    FormatTextTo(result, sizeof result, "exit=%d\r\ncwd=%s\r\n", (int)(DosChildExitCode() & 0xFF),
                 directory);
  WriteResult(result);
  return 0;
}
