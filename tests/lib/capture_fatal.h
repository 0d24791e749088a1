// A fatal report caught inside the test process (diag/fatal_guard.h does the
// catching), in the shape the tests compare:
//
//   CapturedFatal fatal = CaptureFatal([&] { ReadMemberHeader(file, &h, "ctx"); });
//   EXPECT_TRUE(fatal.happened);
//   EXPECT_EQ(fatal.text, "...");
#pragma once
#include <string>

#include "diag/fatal.h"
#include "diag/fatal_guard.h"

struct CapturedFatal {
  bool happened = false;
  std::string title;
  std::string text;
};

template <class Body>
CapturedFatal CaptureFatal(Body body) {
  if (GuardedCore(body)) return {};
  return {true, LastFatalReport().title, LastFatalReport().text};
}
