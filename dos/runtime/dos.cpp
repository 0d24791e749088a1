// Inline-assembly wrappers of the DOS services (see dos.h).
#include "dos.h"
#include "text.h"

// All general registers go in and out; ES is loaded from the record and read
// back, then set to DS again so that the rest of the program sees the tiny
// model. No stack operation happens between loading and storing the memory
// operands, so stack-relative addressing of the locals stays right.
#define DOS_INTERRUPT_BODY(number)                                            \
  u16 ax = regs.ax, bx = regs.bx, cx = regs.cx, dx = regs.dx;                 \
  u16 si = regs.si, di = regs.di, es = regs.es ? regs.es : OwnSegment();      \
  bool carry;                                                                 \
  asm volatile("movw %[es], %%es\n\t"                                         \
               "int $" #number "\n\t"                                         \
               "movw %%es, %[es]\n\t"                                         \
               "pushw %%ds\n\t"                                               \
               "popw %%es"                                                    \
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di),  \
                 [es] "+m"(es), "=@ccc"(carry)                                \
               :                                                              \
               : "memory");                                                   \
  regs.ax = ax; regs.bx = bx; regs.cx = cx; regs.dx = dx;                     \
  regs.si = si; regs.di = di; regs.es = es; regs.carry = carry;

void CallInt21(DosRegs& regs) { DOS_INTERRUPT_BODY(0x21) }
void CallInt2F(DosRegs& regs) { DOS_INTERRUPT_BODY(0x2f) }

u16 OwnSegment() {
  u16 segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

u8 FarPeek(u16 segment, u16 offset) {
  u8 value;
  asm volatile("movw %1, %%fs\n\t"
               "movb %%fs:(%%bx), %0"
               : "=q"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}

u16 FarPeekWord(u16 segment, u16 offset) {
  return (u16)(FarPeek(segment, offset) | (FarPeek(segment, offset + 1) << 8));
}

static DosRegs Regs(u16 ax) {
  DosRegs regs = {};
  regs.ax = ax;
  return regs;
}

static u16 ErrorOf(const DosRegs& regs) { return regs.carry ? regs.ax : 0; }

void DosExit(u8 code) {
  DosRegs regs = Regs((u16)(0x4C00 | code));
  CallInt21(regs);
  for (;;) {
  }
}

u16 DosWrite(u16 handle, const void* data, u16 length) {
  DosRegs regs = Regs(0x4000);
  regs.bx = handle;
  regs.cx = length;
  regs.dx = NearOffset(data);
  CallInt21(regs);
  return ErrorOf(regs);
}

u8 DosGetDrive() {
  DosRegs regs = Regs(0x1900);
  CallInt21(regs);
  return (u8)regs.ax;
}

void DosSelectDrive(u8 drive) {
  DosRegs regs = Regs(0x0E00);
  regs.dx = drive;
  CallInt21(regs);
}

u16 DosGetCurrentDir(u8 drive, char* path) {
  DosRegs regs = Regs(0x4700);
  regs.dx = drive;
  regs.si = NearOffset(path);
  CallInt21(regs);
  return ErrorOf(regs);
}

u16 DosChangeDir(const char* path) {
  DosRegs regs = Regs(0x3B00);
  regs.dx = NearOffset(path);
  CallInt21(regs);
  return ErrorOf(regs);
}

void DosSetDta(void* dta) {
  DosRegs regs = Regs(0x1A00);
  regs.dx = NearOffset(dta);
  CallInt21(regs);
}

u16 DosFindFirst(const char* pattern, u16 attributes) {
  DosRegs regs = Regs(0x4E00);
  regs.cx = attributes;
  regs.dx = NearOffset(pattern);
  CallInt21(regs);
  return ErrorOf(regs);
}

u16 DosFindNext() {
  DosRegs regs = Regs(0x4F00);
  CallInt21(regs);
  return ErrorOf(regs);
}

bool DosKeyWaiting() {
  DosRegs regs = Regs(0x0B00);
  CallInt21(regs);
  return (u8)regs.ax != 0;
}

u8 DosReadKey() {
  DosRegs regs = Regs(0x0700);
  CallInt21(regs);
  return (u8)regs.ax;
}

u16 DosResizeOwnBlock(u16 paragraphs) {
  DosRegs regs = Regs(0x4A00);
  regs.bx = paragraphs;
  regs.es = OwnSegment();
  CallInt21(regs);
  return ErrorOf(regs);
}

u16 DosCreateFile(const char* path, u16* handle) {
  DosRegs regs = Regs(0x3C00);
  regs.dx = NearOffset(path);
  CallInt21(regs);
  if (regs.carry) return regs.ax;
  *handle = regs.ax;
  return 0;
}

u16 DosClose(u16 handle) {
  DosRegs regs = Regs(0x3E00);
  regs.bx = handle;
  CallInt21(regs);
  return ErrorOf(regs);
}

u16 DosDuplicate(u16 handle, u16* copy) {
  DosRegs regs = Regs(0x4500);
  regs.bx = handle;
  CallInt21(regs);
  if (regs.carry) return regs.ax;
  *copy = regs.ax;
  return 0;
}

u16 DosForceDuplicate(u16 handle, u16 target) {
  DosRegs regs = Regs(0x4600);
  regs.bx = handle;
  regs.cx = target;
  CallInt21(regs);
  return ErrorOf(regs);
}

u16 DosSetAttributes(const char* path, u16 attributes) {
  DosRegs regs = Regs(0x4301);
  regs.cx = attributes;
  regs.dx = NearOffset(path);
  CallInt21(regs);
  return ErrorOf(regs);
}

// DOS 2 returned from EXEC with every register but CS:IP destroyed, so the
// stack pointers are kept in our code segment and the segment registers are
// rebuilt from CS afterwards.
extern "C" {
u32 execSavedEsp;
u32 execSavedEbp;
}

u16 DosExec(const char* program, const char* tail) {
  static ExecBlock block;
  block.environment = 0;
  block.tailOffset = NearOffset(tail);
  block.tailSegment = OwnSegment();
  // No FCB arguments: both point at the tail's terminating CR, an empty name.
  block.fcb1Offset = block.fcb2Offset = 0x5C;
  block.fcb1Segment = block.fcb2Segment = OwnSegment();
  u16 ax = 0x4B00, bx = NearOffset(&block), dx = NearOffset(program);
  bool carry;
  asm volatile("movl %%esp, %%cs:execSavedEsp\n\t"
               "movl %%ebp, %%cs:execSavedEbp\n\t"
               "int $0x21\n\t"
               "movw %%cs, %%bx\n\t"
               "movw %%bx, %%ds\n\t"
               "movw %%bx, %%es\n\t"
               "movw %%bx, %%ss\n\t"
               "movl %%cs:execSavedEsp, %%esp\n\t"
               "movl %%cs:execSavedEbp, %%ebp"
               : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(carry)
               :
               : "ecx", "esi", "edi", "memory");
  return carry ? ax : 0;
}

u16 DosChildExitCode() {
  DosRegs regs = Regs(0x4D00);
  CallInt21(regs);
  return regs.ax;
}

void CommandTail(char* text, u16 capacity) {
  u16 length = FarPeek(OwnSegment(), 0x80);
  u16 n = 0;
  for (u16 i = 0; i < length && n + 1 < capacity; ++i) {
    char c = (char)FarPeek(OwnSegment(), (u16)(0x81 + i));
    if (c == '\r') break;
    text[n++] = c;
  }
  text[n] = 0;
}

void OwnProgramPath(char* path, u16 capacity) {
  u16 environment = FarPeekWord(OwnSegment(), 0x2C);
  path[0] = 0;
  if (environment == 0 || capacity == 0) return;
  // Each string ends with a zero and the list with one more; then come a word
  // count (1) and the path. An empty environment is the final zero alone.
  u16 offset = 0;
  if (FarPeek(environment, 0) != 0) {
    while (FarPeek(environment, offset) != 0 || FarPeek(environment, (u16)(offset + 1)) != 0) {
      ++offset;
      if (offset == 0x8000) return;  // no end within any environment DOS makes
    }
    ++offset;
  }
  ++offset;
  if (FarPeekWord(environment, offset) < 1) return;
  offset += 2;
  u16 n = 0;
  for (char c; (c = (char)FarPeek(environment, offset)) != 0 && n + 1 < capacity; ++offset)
    path[n++] = c;
  path[n] = 0;
}
