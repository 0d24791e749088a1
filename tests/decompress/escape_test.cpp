// The error escape: taken from deep inside nested calls, it resumes the
// function that armed it, with that function's state as it was.
#include <gtest/gtest.h>

#include "decompress/escape.h"

namespace {
// Goes `levels` calls deep, counting each in `reached`, and takes the escape
// at the bottom. noinline: each level is a frame of its own that the jump
// abandons.
[[gnu::noinline]] void Dive(EscapePoint& point, volatile int& reached, int levels) {
  char frame[64];
  frame[levels % sizeof frame] = static_cast<char>(levels);
  reached = reached + 1;
  if (levels == 0) TakeEscape(point);
  Dive(point, reached, levels - 1);
  reached = -1000 + frame[levels % sizeof frame];  // never reached: the jump skips it
}

[[gnu::noinline]] int Sum(int a, int b) { return a + b; }
}  // namespace

TEST(ErrorEscape, ResumesTheArmingFunctionWithItsStateAsItWas) {
  int total = 0;
  for (int round = 0; round < 4; ++round) {
    // round and total are not changed after arming, so they keep their values
    // across the jump without being volatile; reached is changed meanwhile.
    const int before = total;
    volatile int reached = 0;
    EscapePoint point;
    bool taken = false;
    if (!ESCAPE_TAKEN(point)) {
      Dive(point, reached, 20 * round);
    } else {
      taken = true;
    }
    EXPECT_TRUE(taken) << "round " << round;
    EXPECT_EQ(reached, 20 * round + 1) << "round " << round;
    EXPECT_EQ(before, total);
    // The stack is whole again: calls after the landing work as before.
    total = Sum(total, reached);
  }
  EXPECT_EQ(total, 1 + 21 + 41 + 61);
}

TEST(ErrorEscape, ArmingAloneGoesOnWithoutTheEscape) {
  EscapePoint point;
  volatile int path = 0;
  if (!ESCAPE_TAKEN(point)) {
    path = 1;
  } else {
    path = 2;
  }
  EXPECT_EQ(path, 1);
}
