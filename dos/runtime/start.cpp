// Entry of every program of the dos build. DOS enters a .COM file, and our MZ
// header enters the stub, at offset 0x100 of the PSP's segment with
// CS = the PSP. The start code makes DS, ES and SS the same segment, puts the
// stack at the top of the 64 KiB segment (clearing the upper half of ESP,
// which 32-bit addressing would otherwise use), clears the uninitialised data
// and calls ProgramMain; its result is the exit code.
#include "dos.h"

extern "C" u8 ProgramMain();

asm(".section .startup, \"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "  movw %cs, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  cli\n"
    "  movw %ax, %ss\n"
    "  movl $__stack_top, %esp\n"
    "  sti\n"
    "  xorl %ebp, %ebp\n"
    "  cld\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorb %al, %al\n"
    "  rep stosb\n"
    "  calll ProgramMain\n"
    "  movb $0x4c, %ah\n"
    "  int $0x21\n"
    ".text\n");
