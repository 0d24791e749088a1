// The expand call's error escape: a non-local exit from deep inside the
// decoding back to the expand call that armed it.
//
// It is the compiler's own setjmp/longjmp pair, which needs no C library (the
// loader links none) and keeps only the frame, the stack and the place to
// resume. ESCAPE_TAKEN arms the point and is false; it becomes true when
// TakeEscape jumps back. It must stand in the function that resumes, whose
// frame must still be live when the escape is taken, and TakeEscape must be
// called from another function. Locals of the resuming function that change
// after arming and are read after the jump must be volatile.
#pragma once

struct EscapePoint {
  void* frame[5];  // the size the compiler's pair asks for
};

#define ESCAPE_TAKEN(point) (__builtin_setjmp((point).frame) != 0)

[[noreturn]] inline void TakeEscape(EscapePoint& point) { __builtin_longjmp(point.frame, 1); }
