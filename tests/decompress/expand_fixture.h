// Runs the decompressor as the loader does, over stored bytes in a file, and
// collects what it wrote and what it left.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decompress/decompress.h"
#include "lib/capture_fatal.h"
#include "lib/temp_file.h"

constexpr const char* kDecompressFatal = "Fatal error in Tarvex: Unable to complete installation";

struct ExpandOptions {
  bool blockChecks = true;
  bool escape = true;
  bool exact = true;
  int64_t compressedSize = -1;  // -1: the stored bytes' count
};

struct Expansion {
  uint32_t result = 99;
  std::vector<uint8_t> output;
  uint32_t compressedLeft = 0xDEAD;
  uint32_t expandedLeft = 0xDEAD;
  uint32_t inputPosition = 0;  // of the library file afterwards
  CapturedFatal fatal;
  DecompressCondition condition = {};
};

// The decompressor opened for expanding (mode 6, class 0) around each test.
class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override { Decompress(LoaderRequest(MODE_EXPAND | MODE_OPEN)); }
  void TearDown() override {
    DecompressReset();
    Decompress(LoaderRequest(MODE_CLOSE));
  }

  Expansion Expand(const std::vector<uint8_t>& stored, uint32_t expandedSize,
                   ExpandOptions options = {}) {
    Expansion e;
    TempFile input(stored);
    TempFile output;
    {
      OpenHandle in(input.path, false);
      OpenHandle out(output.path, true);
      DecompressRequest r = LoaderRequest(MODE_EXPAND);
      r.bufferClass = 100;
      r.inputHandle = in.handle;
      r.outputHandle = out.handle;
      r.compressedSize = options.compressedSize < 0 ? static_cast<uint32_t>(stored.size())
                                                    : static_cast<uint32_t>(options.compressedSize);
      r.expandedSize = expandedSize;
      r.exactSize = options.exact;
      r.blockChecks = options.blockChecks;
      r.escapeOnCheckFailure = options.escape;
      r.compressedLeftOut = &e.compressedLeft;
      r.expandedLeftOut = &e.expandedLeft;
      lastDecompressCondition = {};
      e.fatal = CaptureFatal([&] { e.result = Decompress(r); });
      e.condition = lastDecompressCondition;
      if (e.fatal.happened) DecompressReset();
      e.inputPosition = in.Position();
    }
    e.output = output.Read();
    return e;
  }

  // The bytes, or a failure that names the condition.
  std::vector<uint8_t> Expanded(const std::vector<uint8_t>& stored, uint32_t expandedSize,
                                ExpandOptions options = {}) {
    Expansion e = Expand(stored, expandedSize, options);
    EXPECT_FALSE(e.fatal.happened) << "condition " << e.condition.code << " piece "
                                   << e.condition.piece;
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.expandedLeft, 0u);
    return e.output;
  }

  // The condition code that ended the expansion, 0 when none did.
  uint32_t ConditionOf(const std::vector<uint8_t>& stored, uint32_t expandedSize,
                       ExpandOptions options = {}) {
    Expansion e = Expand(stored, expandedSize, options);
    if (!e.fatal.happened) return 0;
    EXPECT_EQ(e.fatal.text, kDecompressFatal);
    return e.condition.code;
  }
};
