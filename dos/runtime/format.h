// A small printf of our own for the directives the DOS programs use: %s and %d
// with an optional "-" flag, width and precision (as in "%-63s" and "%2.2d"),
// %c and %%. Output goes to a DOS handle as a C text stream does: each "\n"
// is written as CR LF.
#pragma once

#include "dos.h"

typedef __builtin_va_list FormatArgs;

enum : u16 { kStdOut = 1, kStdErr = 2 };

// Formats into text (capacity bytes, always terminated); returns the length
// the whole result would have, so that a caller can see a cut.
u16 FormatText(char* text, u16 capacity, const char* format, FormatArgs args);
u16 FormatTextTo(char* text, u16 capacity, const char* format, ...);

// Formats and writes to handle; a result longer than 600 characters is cut.
void PrintTo(u16 handle, const char* format, ...);
// Writes text unformatted, "\n" as CR LF.
void WriteText(u16 handle, const char* text);
