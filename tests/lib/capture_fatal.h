// Runs code that may end in a fatal report, inside the test process: the fatal
// exit jumps back here instead of ending the process, and the message box's
// title and text are kept. The core has no destructors, so the jump skips
// nothing; the code under test must not hold objects with destructors between
// the call and the report.
//
//   CapturedFatal fatal = CaptureFatal([&] { ReadMemberHeader(file, &h, "ctx"); });
//   EXPECT_TRUE(fatal.happened);
//   EXPECT_EQ(fatal.text, "...");
#pragma once
#include <csetjmp>
#include <string>

#include "diag/fatal.h"
#include "winapi.h"

struct CapturedFatal {
  bool happened = false;
  std::string title;
  std::string text;
};

namespace capture_fatal_detail {
inline jmp_buf landing;
inline CapturedFatal* current = nullptr;
inline char title[1024];
inline char text[4096];

[[noreturn]] inline void Land(int) { longjmp(landing, 1); }

inline void CopyCut(char* dest, size_t capacity, const char* src) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < capacity; ++i) dest[i] = src[i];
  dest[i] = '\0';
}

// Keeps the first box of the run (a handler's later box would be the same run).
inline int Keep(HWND, LPCSTR boxText, LPCSTR boxTitle, UINT) {
  if (title[0] == '\0' && text[0] == '\0') {
    CopyCut(title, sizeof title, boxTitle);
    CopyCut(text, sizeof text, boxText);
  }
  return IDOK;
}
}  // namespace capture_fatal_detail

template <class Body>
CapturedFatal CaptureFatal(Body body) {
  namespace d = capture_fatal_detail;
  CapturedFatal result;
  d::title[0] = d::text[0] = '\0';
  SetFatalExit(d::Land);
  HostSetMessageBoxHook(d::Keep);
  if (setjmp(d::landing) == 0) {
    body();
  } else {
    result.happened = true;
    result.title = d::title;
    result.text = d::text;
  }
  SetFatalExit(nullptr);
  HostSetMessageBoxHook(nullptr);
  return result;
}
