// The decompressor's entry: modes, the coded conditions of its requests and of
// the code tables, the handlers, the buffers and their allocation tags.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"
#include "diag/memory.h"
#include "expand_fixture.h"
#include "lh5_blocks.h"

namespace {
using DecompressEntryTest = ExpandTest;

uint32_t ConditionOfRequest(const DecompressRequest& r) {
  lastDecompressCondition = {};
  CapturedFatal fatal = CaptureFatal([&] { Decompress(r); });
  uint32_t code = fatal.happened ? lastDecompressCondition.code : 0;
  if (fatal.happened) {
    EXPECT_EQ(fatal.text, kDecompressFatal);
    DecompressReset();
  }
  return code;
}

// Frees whatever an open left, also one that stopped half-way.
void ReleaseEverything() {
  DecompressorState& d = decompressor;
  for (uint8_t** p : {&d.windowBuffer, &d.inputBuffer, &d.reserveBuffer})
    if (*p) EMemFree(p);
  DecodeTables& t = decodeTables;
  for (uint16_t** p : {&t.branchZero, &t.branchOne, &t.auxLookup})
    if (*p) EMemFree(p);
  if (t.symbolLookup) EMemFree(&t.symbolLookup);
  for (uint8_t** p : {&t.symbolLengths, &t.auxLengths})
    if (*p) EMemFree(p);
}

// A stream of one block: header bits from the writer, then 'k' as the only
// symbol (count 3, no bits per symbol).
std::vector<uint8_t> WithAuxLengths(void (*putLengths)(BitWriter&)) {
  BitWriter w;
  w.Put(3, 16);
  putLengths(w);
  return Frame(Finish(w));
}
}  // namespace

TEST(DecompressEntry, DirectionsTheOpenDidNotPrepareAreRefused) {
  Decompress(LoaderRequest(MODE_CLOSE));
  EXPECT_EQ(ConditionOfRequest(LoaderRequest(MODE_EXPAND)), 505u);  // closed
  Decompress(LoaderRequest(MODE_EXPAND | MODE_OPEN));
  EXPECT_EQ(ConditionOfRequest(LoaderRequest(MODE_RESERVED)), 505u);
  Decompress(LoaderRequest(MODE_CLOSE));
  Decompress(LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN));
  EXPECT_EQ(Decompress(LoaderRequest(MODE_RESERVED)), 0u);  // does nothing
  EXPECT_EQ(ConditionOfRequest(LoaderRequest(0)), 511u);
  Decompress(LoaderRequest(MODE_CLOSE));
  EXPECT_EQ(Decompress(LoaderRequest(MODE_CLOSE)), 0u);  // closing twice does nothing
}

TEST(DecompressEntry, AnUnknownBufferClassIsRefusedAtOpen) {
  Decompress(LoaderRequest(MODE_CLOSE));
  DecompressRequest open = LoaderRequest(MODE_EXPAND | MODE_OPEN);
  open.bufferClass = 7;
  EXPECT_EQ(ConditionOfRequest(open), 506u);
  Decompress(LoaderRequest(MODE_CLOSE));
}

TEST(DecompressEntry, TheBufferClassSetsTheFillSize) {
  BitWriter w;
  Block b;
  b.symbolCount = 1;
  b.singleSymbol = 1;
  PutBlockHeader(w, b);
  std::vector<uint8_t> stream = Finish(w);
  stream.resize(70000, 0);
  const std::vector<uint8_t> stored = Frame(stream);
  struct Case {
    int32_t bufferClass;
    uint32_t fill;
  } cases[] = {{0, 4096}, {50, 28672}, {100, 28672}, {200, 61440}};
  for (const Case& c : cases) {
    Decompress(LoaderRequest(MODE_CLOSE));
    DecompressRequest open = LoaderRequest(MODE_EXPAND | MODE_OPEN);
    open.bufferClass = c.bufferClass;
    Decompress(open);
    TempFile input(stored);
    OpenHandle in(input.path, false);
    OpenHandle out("/dev/null", true);
    DecompressRequest r = LoaderRequest(MODE_EXPAND);
    r.bufferClass = 0;  // read by the open only
    r.inputHandle = in.handle;
    r.outputHandle = out.handle;
    r.compressedSize = static_cast<uint32_t>(stored.size());
    r.expandedSize = 0;
    r.exactSize = 1;
    EXPECT_EQ(Decompress(r), 0u);
    EXPECT_EQ(in.Position(), c.fill) << "class " << c.bufferClass;
  }
  Decompress(LoaderRequest(MODE_CLOSE));
}

TEST_F(DecompressEntryTest, ASecondOpenLeavesTheOpenStateAsItIs) {
  uint8_t* window = decompressor.windowBuffer;
  uint8_t* input = decompressor.inputBuffer;
  DecompressRequest again = LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN);
  again.bufferClass = 200;
  EXPECT_EQ(Decompress(again), 0u);
  EXPECT_EQ(decompressor.windowBuffer, window);
  EXPECT_EQ(decompressor.inputBuffer, input);
  EXPECT_EQ(decompressor.reserveBuffer, nullptr);
  EXPECT_EQ(decompressor.inputSize, 4096u);
}

TEST_F(DecompressEntryTest, MissingHandlesAreRefusedAndAnEmptySupplierEndsTheExpandQuietly) {
  DecompressRequest r = LoaderRequest(MODE_EXPAND);
  r.outputHandle = reinterpret_cast<HANDLE>(intptr_t{5});
  EXPECT_EQ(ConditionOfRequest(r), 507u);
  r.inputHandle = reinterpret_cast<HANDLE>(intptr_t{5});
  r.outputHandle = INVALID_HANDLE_VALUE;
  EXPECT_EQ(ConditionOfRequest(r), 508u);

  static int calls = 0;
  calls = 0;
  DecompressRequest supplied = LoaderRequest(MODE_EXPAND);
  supplied.inputSupplier = [](HANDLE* h, uint32_t*, uint32_t*, int32_t*) {
    ++calls;
    *h = reinterpret_cast<HANDLE>(intptr_t{0});
  };
  supplied.outputSupplier = [] {};
  uint32_t left = 77;
  supplied.expandedLeftOut = &left;
  supplied.expandedSize = 10;
  EXPECT_EQ(Decompress(supplied), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(left, 77u);  // returned before anything was set up
}

TEST_F(DecompressEntryTest, ASupplierMayGiveTheInputAndItsSizes) {
  BitWriter w;
  Block b;
  b.symbolCount = 6;
  b.singleSymbol = 's';
  PutBlockHeader(w, b);
  const std::vector<uint8_t> stored = Frame(Finish(w));
  TempFile input(stored);
  OpenHandle in(input.path, false);
  TempFile output;
  OpenHandle out(output.path, true);
  static HANDLE suppliedHandle;
  static uint32_t suppliedSize;
  suppliedHandle = in.handle;
  suppliedSize = static_cast<uint32_t>(stored.size());
  DecompressRequest r = LoaderRequest(MODE_EXPAND);
  r.outputHandle = out.handle;
  r.inputSupplier = [](HANDLE* h, uint32_t* compressed, uint32_t* expanded, int32_t* exact) {
    *h = suppliedHandle;
    *compressed = suppliedSize;
    *expanded = 6;
    *exact = 1;
  };
  EXPECT_EQ(Decompress(r), 0u);
  EXPECT_EQ(output.Read(), std::vector<uint8_t>(6, 's'));
}

TEST_F(DecompressEntryTest, AFailedWriteGoesToTheErrorHandlerAndIsTriedAgainWithTheSameChunk) {
  BitWriter w;
  Block b;
  b.symbolCount = 9000;
  b.singleSymbol = 'w';
  PutBlockHeader(w, b);
  TempFile input(Frame(Finish(w)));
  TempFile output;
  OpenHandle in(input.path, false);
  // A handle that refuses writes until the handler puts a writable file there.
  static int readOnly = -1, writable = -1, calls = 0;
  calls = 0;
  readOnly = open(output.path.c_str(), O_RDONLY);
  writable = open(output.path.c_str(), O_WRONLY | O_TRUNC);
  DecompressRequest r = LoaderRequest(MODE_EXPAND);
  r.inputHandle = in.handle;
  r.outputHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(readOnly));
  r.compressedSize = static_cast<uint32_t>(input.Read().size());
  r.expandedSize = 9000;
  r.exactSize = 1;
  r.errorHandler = [](const char* text) {
    EXPECT_STREQ(text, "An error occured while attempting to decompress an output file.");
    ++calls;
    dup2(writable, readOnly);
  };
  EXPECT_EQ(Decompress(r), 0u);
  EXPECT_EQ(calls, 1);
  close(readOnly);
  close(writable);
  EXPECT_EQ(output.Read(), std::vector<uint8_t>(9000, 'w'));
}

TEST(DecompressEntry, EveryBufferAndTableIsAllocatedWithItsTag) {
  Decompress(LoaderRequest(MODE_CLOSE));
  static int refuseAt = 0, calls = 0;
  static const MemHeap failing = {
      [](size_t count, size_t size) -> void* {
        return ++calls == refuseAt ? nullptr : calloc(count, size);
      },
      free};
  const char* tags[] = {"press 3", "press 1", "press 2", "huf 2", "huf 3",
                        "huf 4",   "huf 5",   "huf 7",   "huf 10"};
  for (int i = 0; i < 9; ++i) {
    calls = 0;
    refuseAt = i + 1;
    SetMemHeap(&failing);
    CapturedFatal fatal =
        CaptureFatal([] { Decompress(LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN)); });
    SetMemHeap(nullptr);
    ASSERT_TRUE(fatal.happened) << tags[i];
    const std::string tail = std::string("Calling Function: ") + tags[i];
    EXPECT_EQ(fatal.text.substr(fatal.text.size() - tail.size()), tail) << fatal.text;
    // What the failed open got is released again for the next round.
    ReleaseEverything();
  }
}

TEST_F(DecompressEntryTest, CompleteCodesAreAcceptedAndOthersRefused) {
  // The distance code written with its lengths; the symbol code is 'k' alone.
  struct Case {
    std::vector<uint8_t> lengths;
    uint32_t code;
  } cases[] = {
      {{2, 1, 3, 3}, 0},        {{1, 1}, 0},           {{1, 1, 1}, 2450},
      {{1, 1, 1, 1}, 2450},     {{0, 0, 0}, 2450},     {{1, 0, 0}, 2450},
      {{2, 2, 2}, 2450},        {{1, 1, 17}, 2451}, {{1, 2, 3, 3, 20}, 2451},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13}, 0},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(3, 16);
    w.Put(0, 5), w.Put(0, 5);      // length codes: one member, no bits
    w.Put(0, 9), w.Put('k', 9);    // symbols: 'k' alone
    w.Put(static_cast<uint32_t>(c.lengths.size()), 4);
    for (uint8_t len : c.lengths) PutLengthField(w, len);
    std::vector<uint8_t> stored = Frame(Finish(w));
    EXPECT_EQ(ConditionOf(stored, 3), c.code) << "lengths of " << c.lengths.size();
  }
}

TEST_F(DecompressEntryTest, CountsAboveTheirAlphabetAndRunsPastTheSymbolsAreRefused) {
  auto lengthCodeCount = [](BitWriter& w) { w.Put(20, 5); };
  auto distanceCount = [](BitWriter& w) {
    w.Put(0, 5), w.Put(0, 5), w.Put(0, 9), w.Put('k', 9);
    w.Put(15, 4);
  };
  auto symbolCount = [](BitWriter& w) {
    w.Put(0, 5), w.Put(2, 5);  // every length code is 2: runs of 20 + k zeros
    w.Put(511, 9);
  };
  auto runPastTheEnd = [](BitWriter& w) {
    w.Put(0, 5), w.Put(2, 5);
    w.Put(510, 9);
    w.Put(500 - 20, 9);  // 500 zeros
    w.Put(20 - 20, 9);   // 20 more: past position 509
  };
  // (A code of one member outside its alphabet: block_decoder_test.cpp.)
  for (auto put : {+lengthCodeCount, +distanceCount, +symbolCount, +runPastTheEnd}) {
    EXPECT_EQ(ConditionOf(WithAuxLengths(put), 3), 2450u);
  }
  // A run that ends exactly at the last position is fine.
  auto runToTheEnd = [](BitWriter& w) {
    w.Put(0, 5), w.Put(2, 5);
    w.Put(510, 9);
    w.Put(490 - 20, 9);
    w.Put(20 - 20, 9);  // 510 zeros: all lengths zero under a nonzero count
  };
  EXPECT_EQ(ConditionOf(WithAuxLengths(runToTheEnd), 3), 2450u) << "no code at all";
}
