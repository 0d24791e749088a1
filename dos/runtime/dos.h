// Real-mode MS-DOS services for the tiny model: every program of the dos build
// runs with CS = DS = ES = SS = its PSP segment, so a near pointer is a full
// address and DS:DX / ES:BX arguments need only the pointer's offset.
//
// Each wrapper is a few lines of inline assembly around int 21h, int 2Fh or
// int 16h; a failed DOS call returns its DOS error code (carry set), 0 means
// success unless said otherwise.
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;  // long is 32 bits in the -m16 (ILP32) model

// The offset of a near pointer in our one segment.
inline u16 NearOffset(const void* p) { return (u16)(u32)p; }

// The register image of one software interrupt call. `carry` reports CF.
struct DosRegs {
  u16 ax, bx, cx, dx, si, di, es;
  bool carry;
};

void CallInt21(DosRegs& regs);
void CallInt2F(DosRegs& regs);

// Our own segment (= the PSP's).
u16 OwnSegment();

// Bytes of other segments (the environment, the BIOS data area, driver headers).
u8 FarPeek(u16 segment, u16 offset);
u16 FarPeekWord(u16 segment, u16 offset);

[[noreturn]] void DosExit(u8 code);                       // AH=4Ch
u16 DosWrite(u16 handle, const void* data, u16 length);   // AH=40h, returns error
u8 DosGetDrive();                                          // AH=19h, 0 = A
void DosSelectDrive(u8 drive);                             // AH=0Eh, 0 = A
// AH=47h: the current directory of drive (0 = default, 1 = A) without drive
// letter and leading backslash, into at least 64 bytes.
u16 DosGetCurrentDir(u8 drive, char* path);
u16 DosChangeDir(const char* path);                        // AH=3Bh
void DosSetDta(void* dta);                                 // AH=1Ah
u16 DosFindFirst(const char* pattern, u16 attributes);     // AH=4Eh
u16 DosFindNext();                                         // AH=4Fh
bool DosKeyWaiting();                                      // AH=0Bh
u8 DosReadKey();                                           // AH=07h, no echo
u16 DosResizeOwnBlock(u16 paragraphs);                     // AH=4Ah on our PSP
u16 DosCreateFile(const char* path, u16* handle);          // AH=3Ch
u16 DosClose(u16 handle);                                  // AH=3Eh
u16 DosDuplicate(u16 handle, u16* copy);                   // AH=45h
u16 DosForceDuplicate(u16 handle, u16 target);             // AH=46h
u16 DosSetAttributes(const char* path, u16 attributes);    // AX=4301h

// The EXEC parameter block (AX=4B00h): environment segment (0 = ours), the
// command tail and the two FCBs as far pointers (offset, segment).
struct ExecBlock {
  u16 environment;
  u16 tailOffset, tailSegment;
  u16 fcb1Offset, fcb1Segment;
  u16 fcb2Offset, fcb2Segment;
} __attribute__((packed));

// Runs program with the command tail (a length byte, the text, a CR) and
// waits for it. Returns 0 when the child ran, else the DOS error.
u16 DosExec(const char* program, const char* tail);
u16 DosChildExitCode();                                    // AH=4Dh: AH type, AL code

// Our command tail from the PSP (offset 80h), as a C string in text.
void CommandTail(char* text, u16 capacity);
// Our own full path: the program path DOS puts after the environment strings.
void OwnProgramPath(char* path, u16 capacity);
