// Runs the decompressor as the loader does, over stored bytes in a file, and
// collects what it wrote, what it left and the fault it returned.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decompress/decompress.h"
#include "lib/temp_file.h"

struct ExpandOptions {
  bool blockChecks = true;
  bool escape = true;
  bool exact = true;
  int64_t compressedSize = -1;  // -1: the stored bytes' count
};

struct Expansion {
  uint32_t result = 99;  // 0: the member produced; 1: not (no input, or a fault)
  DecompressStatus status = DecompressStatus::kDone;
  bool failed = false;  // a coded condition ended the expand
  DecompressFault condition = {};
  std::vector<uint8_t> output;
  uint32_t compressedLeft = 0xDEAD;
  uint32_t expandedLeft = 0xDEAD;
  uint32_t inputPosition = 0;  // of the library file afterwards
};

// The decompressor opened for expanding (mode 6, class 0) around each test.
class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override { Decompress(LoaderRequest(MODE_EXPAND | MODE_OPEN)); }
  void TearDown() override { Decompress(LoaderRequest(MODE_CLOSE)); }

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
      const DecompressResult result = Decompress(r);
      e.status = result.status;
      e.result = result.status == DecompressStatus::kDone ? 0 : 1;
      e.failed = result.status == DecompressStatus::kCondition;
      e.condition = result.fault;
      e.inputPosition = in.Position();
    }
    e.output = output.Read();
    return e;
  }

  // The bytes, or a failure that names the condition.
  std::vector<uint8_t> Expanded(const std::vector<uint8_t>& stored, uint32_t expandedSize,
                                ExpandOptions options = {}) {
    Expansion e = Expand(stored, expandedSize, options);
    EXPECT_FALSE(e.failed) << "condition " << e.condition.code << " piece " << e.condition.piece;
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.expandedLeft, 0u);
    return e.output;
  }

  // The condition code that ended the expansion, 0 when none did.
  uint32_t ConditionOf(const std::vector<uint8_t>& stored, uint32_t expandedSize,
                       ExpandOptions options = {}) {
    Expansion e = Expand(stored, expandedSize, options);
    if (!e.failed) return 0;
    EXPECT_NE(e.condition.code, 0u);
    return e.condition.code;
  }
};
