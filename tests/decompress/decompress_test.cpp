// The decompressor's entry: modes, the coded conditions of its requests and of
// the code tables, the handlers, the buffers and their allocation tags.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"
#include "diag/memory.h"
#include "expand_fixture.h"
#include "lh5_blocks.h"

namespace {
using DecompressEntryTest = ExpandTest;

// The coded condition a request is refused with, 0 when none.
uint32_t ConditionOfRequest(const DecompressRequest& r) {
  const DecompressResult result = Decompress(r);
  if (result.status != DecompressStatus::kCondition) return 0;
  EXPECT_NE(result.fault.code, 0u);
  return result.fault.code;
}

// What a call's result is in the terms of the loader's entry: 0 done, 1 not.
uint32_t ResultOf(const DecompressRequest& r) {
  return Decompress(r).status == DecompressStatus::kDone ? 0 : 1;
}

// Frees whatever an open left, also one that stopped half-way.
void ReleaseEverything() {
  // Each pointer is tested before it is freed, because an open that failed at its fourth
  // allocation, say, has set only the first three.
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
  // Three symbols, the same number the callers pass as the expanded size.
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
  EXPECT_EQ(ResultOf(LoaderRequest(MODE_RESERVED)), 0u);  // does nothing
  EXPECT_EQ(ConditionOfRequest(LoaderRequest(0)), 511u);
  Decompress(LoaderRequest(MODE_CLOSE));
  EXPECT_EQ(ResultOf(LoaderRequest(MODE_CLOSE)), 0u);  // closing twice does nothing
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
    EXPECT_EQ(ResultOf(r), 0u);
    EXPECT_EQ(in.Position(), c.fill) << "class " << c.bufferClass;
  }
  Decompress(LoaderRequest(MODE_CLOSE));
}

TEST_F(DecompressEntryTest, ASecondOpenLeavesTheOpenStateAsItIs) {
  uint8_t* window = decompressor.windowBuffer;
  uint8_t* input = decompressor.inputBuffer;
  DecompressRequest again = LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN);
  again.bufferClass = 200;
  EXPECT_EQ(ResultOf(again), 0u);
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
  EXPECT_EQ(ResultOf(supplied), 1u);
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
  EXPECT_EQ(ResultOf(r), 0u);
  EXPECT_EQ(output.Read(), std::vector<uint8_t>(6, 's'));
}

namespace {
// A heap that refuses the n-th allocation from now on (1 the next one); the
// run-time heap again with SetMemHeap(nullptr).
void RefuseAllocation(int n) {
  static int refuseAt = 0, calls = 0;
  static const MemHeap failing = {
      [](size_t count, size_t size) -> void* {
        return ++calls == refuseAt ? nullptr : calloc(count, size);
      },
      free};
  calls = 0;
  refuseAt = n;
  SetMemHeap(&failing);
}

// A block of `count` copies of one literal, framed into pieces.
std::vector<uint8_t> RunOfOneByte(uint32_t count, uint8_t byte) {
  BitWriter w;
  Block b;
  b.symbolCount = count;
  b.singleSymbol = byte;
  PutBlockHeader(w, b);
  return Frame(Finish(w));
}

}  // namespace

TEST_F(DecompressEntryTest, AFailedWriteEndsTheExpandWithTheChunksBeforeItWritten) {
  // The file output: a handle open for reading only refuses the first chunk.
  {
    TempFile input(RunOfOneByte(9000, 'w'));
    TempFile output;
    OpenHandle in(input.path, false);
    OpenHandle readOnly(output.path, false);
    DecompressRequest r = LoaderExpandRequest(in.handle, readOnly.handle,
                                              static_cast<uint32_t>(input.Read().size()), 9000);
    uint32_t left = 0;
    r.expandedLeftOut = &left;
    EXPECT_EQ(Decompress(r).status, DecompressStatus::kWriteFailed);
    EXPECT_EQ(left, 9000u);
    EXPECT_TRUE(output.Read().empty());
  }
  // A sink of the caller's own that takes the first chunk and refuses the
  // second: each chunk is offered once, the first is kept.
  struct Taken {
    std::vector<uint8_t> bytes;
    int offers = 0;
  } taken;
  TempFile input(RunOfOneByte(9000, 'w'));
  OpenHandle in(input.path, false);
  DecompressRequest r = LoaderExpandRequest(in.handle, INVALID_HANDLE_VALUE,
                                            static_cast<uint32_t>(input.Read().size()), 9000);
  r.sink.context = &taken;
  r.sink.write = [](void* context, const uint8_t* bytes, uint32_t count) {
    Taken& t = *static_cast<Taken*>(context);
    if (++t.offers > 1) return false;
    t.bytes.insert(t.bytes.end(), bytes, bytes + count);
    return true;
  };
  uint32_t left = 0;
  r.expandedLeftOut = &left;
  EXPECT_EQ(Decompress(r).status, DecompressStatus::kWriteFailed);
  EXPECT_EQ(taken.offers, 2);
  EXPECT_EQ(taken.bytes, std::vector<uint8_t>(8192, 'w'));
  EXPECT_EQ(left, 9000u - 8192u);
}

TEST_F(DecompressEntryTest, TheInputAndOutputMayBeTheCallersOwn) {
  // Stored bytes in memory, read through a source; the chunks into memory
  // through a sink; the handle only names the input to the source.
  struct Memory {
    std::vector<uint8_t> stored;
    size_t at = 0;
    std::vector<uint8_t> out;
  } memory;
  memory.stored = RunOfOneByte(20000, 'm');
  DecompressRequest r = LoaderExpandRequest(reinterpret_cast<HANDLE>(intptr_t{7}),
                                            INVALID_HANDLE_VALUE,
                                            static_cast<uint32_t>(memory.stored.size()), 20000);
  r.source.context = &memory;
  r.source.read = [](void* context, HANDLE input, uint8_t* into, uint32_t count) {
    Memory& m = *static_cast<Memory*>(context);
    EXPECT_EQ(input, reinterpret_cast<HANDLE>(intptr_t{7}));
    if (m.stored.size() - m.at < count) return false;
    std::memcpy(into, m.stored.data() + m.at, count);
    m.at += count;
    return true;
  };
  r.sink.context = &memory;
  r.sink.write = [](void* context, const uint8_t* bytes, uint32_t count) {
    Memory& m = *static_cast<Memory*>(context);
    m.out.insert(m.out.end(), bytes, bytes + count);
    return true;
  };
  EXPECT_EQ(Decompress(r).status, DecompressStatus::kDone);
  EXPECT_EQ(memory.out, std::vector<uint8_t>(20000, 'm'));
  EXPECT_EQ(memory.at, memory.stored.size());
  // A source that falls short is a short read.
  memory.at = 0;
  memory.stored.resize(memory.stored.size() - 1);
  memory.out.clear();
  const DecompressResult shortRead = Decompress(r);
  EXPECT_EQ(shortRead.status, DecompressStatus::kCondition);
  EXPECT_EQ(shortRead.fault.code, 41353u);
}

TEST(DecompressEntry, AQuietOpenAnswersNoMemoryAndKeepsNothing) {
  Decompress(LoaderRequest(MODE_CLOSE));
  for (int i = 1; i <= 9; ++i) {
    RefuseAllocation(i);
    DecompressRequest open = LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN);
    open.quietAllocation = 1;
    const DecompressResult result = Decompress(open);
    SetMemHeap(nullptr);
    EXPECT_EQ(result.status, DecompressStatus::kNoMemory) << "allocation " << i;
    EXPECT_EQ(decompressor.windowBuffer, nullptr);
    EXPECT_EQ(decompressor.inputBuffer, nullptr);
    EXPECT_EQ(decodeTables.branchZero, nullptr);
    EXPECT_EQ(decodeTables.auxLookup, nullptr);
  }
  // And a later open gets everything.
  EXPECT_EQ(Decompress(LoaderOpenRequest()).status, DecompressStatus::kDone);
  Decompress(LoaderRequest(MODE_CLOSE));
}

// Without a quiet open, a refused block is the allocator's own report, which
// names the block by its tag and ends the run.
TEST(DecompressEntryDeathTest, EveryBufferAndTableIsAllocatedWithItsTag) {
  const char* tags[] = {"press 3", "press 1", "press 2", "huf 2", "huf 3",
                        "huf 4",   "huf 5",   "huf 7",   "huf 10"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EXIT(
        {
          Decompress(LoaderRequest(MODE_CLOSE));
          RefuseAllocation(i + 1);
          Decompress(LoaderRequest(MODE_RESERVED | MODE_EXPAND | MODE_OPEN));
        },
        ::testing::ExitedWithCode(1),
        ::testing::ContainsRegex(std::string("Calling Function: ") + tags[i] + "\n$"))
        << tags[i];
  }
}

TEST_F(DecompressEntryTest, CompleteCodesAreAcceptedAndOthersRefused) {
  // The distance code written with its lengths; the symbol code is 'k' alone.
  struct Case {
    // A code is complete when the sum of 1/2^length over its nonzero lengths is exactly 1. {2, 1,
    // 3, 3} gives 1/4 + 1/2 + 1/8 + 1/8 = 1; {1, 1, 1} gives 3/2 and {2, 2, 2} gives 3/4, both
    // 2450. Lengths of 17 and 20 give 2451 although the other lengths complete a code.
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
    // The three symbols are all 'k', so no distance is ever decoded: a refusal comes from building
    // the table, not from using it.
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
