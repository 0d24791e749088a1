#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/count_text.h"
#include "format/count_text_place_host.h"
#include "lib/pe_file.h"

namespace {

// Count texts that a packaging step may have written, what the loader makes
// of each (the C way), and the unsigned bound of its member loop.
struct CountCase {
  const char* text;
  int32_t value;
};
const CountCase kCountTexts[] = {
    {"0000000002", 2},
    {"+000000002", 2},           // a sign
    {" 000000002", 2},           // white space first
    {"000000002x", 2},           // the digits end at the first other character
    {"-000000001", -1},          // negative: the loop's unsigned bound is 4294967295
    {"4294967297", 2147483647},  // beyond 32 bits: held at the limit
    {"0123456789", kNoMemberCount},
    {"\t\n 8", 8},
    {"12 34", 12},
    {"abc", 0},
    {"", 0},
    {"-999999999", -999999999},
};

TEST(CountText, TheTextAsBuiltMeansNoCount) {
  EXPECT_STREQ(expectedCountText, kCountTextAsBuilt);
  EXPECT_EQ(ExpectedMemberCount(), kNoMemberCount);
}

TEST(CountText, TheLoaderReadsItsTextTheCWay) {
  char saved[sizeof expectedCountText];
  std::memcpy(saved, expectedCountText, sizeof saved);
  for (const CountCase& c : kCountTexts) {
    // The packaging step writes over the text in place, as here.
    std::memset(expectedCountText, 0, sizeof expectedCountText);
    std::strncpy(expectedCountText, c.text, sizeof expectedCountText - 1);
    EXPECT_EQ(ExpectedMemberCount(), c.value) << '"' << c.text << '"';
  }
  std::memcpy(expectedCountText, saved, sizeof saved);
}

TEST(CountText, ThePackagingStepWritesTenDigits) {
  struct Case {
    uint32_t count;
    const char* text;
  } cases[] = {{0, "0000000000"}, {3, "0000000003"}, {4294967295u, "4294967295"}};
  for (const Case& c : cases) {
    char text[kCountTextChars];
    WriteCountText(c.count, text);
    EXPECT_EQ(std::string(text, sizeof text), c.text);
  }
}

// A loader image whose .data holds a pointer-like word and then the text.
testlib::PeFile LoaderWith(const std::string& text) {
  testlib::PeFile image;
  image.Build();
  const uint8_t word[4] = {0x60, 0xDA, 0x40, 0x00};
  image.Data(0, word, sizeof word);
  image.Data(4, text.c_str(), text.size() + 1);
  return image;
}

TEST(CountText, AnInstallersTextIsFoundWhateverItHoldsAndReadAsTheLoaderReadsIt) {
  for (const CountCase& c : kCountTexts) {
    if (std::strlen(c.text) != kCountTextChars) continue;  // a packaging step writes ten
    const testlib::PeFile image = LoaderWith(c.text);
    const CountTextSlot slot = FindCountTextSlot(image.bytes.data(), image.bytes.size());
    ASSERT_EQ(slot.places, 1u) << c.text;
    EXPECT_EQ(slot.offset, testlib::PeFile::kDataAt + 4) << c.text;
    EXPECT_EQ(slot.text, c.text);
    EXPECT_EQ(slot.value, c.value) << c.text;
    EXPECT_EQ(slot.given, c.value != kNoMemberCount) << c.text;
  }
}

TEST(CountText, WhatIsNoCountTextIsNotTakenForOne) {
  struct Case {
    const char* what;
    std::string data;
    unsigned places;
  } cases[] = {
      {"a text that holds no number", std::string("USER32.dll"), 0},
      {"the tail of a longer text", std::string("abc0000000002"), 0},
      {"nine characters", std::string("000000002"), 0},
      {"two texts", std::string("0000000002") + '\0' + "0000000003", 2},
  };
  for (const Case& c : cases) {
    const testlib::PeFile image = LoaderWith(c.data);
    EXPECT_EQ(FindCountTextSlot(image.bytes.data(), image.bytes.size()).places, c.places) << c.what;
  }
  // Outside writable initialised data a text does not count.
  testlib::PeFile image;
  image.Build();
  std::memcpy(image.bytes.data() + 0x404, "0000000002", 11);  // in .text
  EXPECT_EQ(FindCountTextSlot(image.bytes.data(), image.bytes.size()).places, 0u);
}

TEST(CountText, ThePackagingStepFindsTheTextAsBuiltOnceInSectionsThatOverlap) {
  testlib::PeFile image = LoaderWith(kCountTextAsBuilt);
  std::vector<uint64_t> found = FindCountTextAsBuilt(image.bytes.data(), image.bytes.size());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], testlib::PeFile::kDataAt + 4);
  // A second header naming the same data: one text, not two.
  const uint32_t t = image.SectionTableAt();
  std::memcpy(image.bytes.data() + t, image.bytes.data() + t + 40, 40);
  EXPECT_EQ(FindCountTextAsBuilt(image.bytes.data(), image.bytes.size()).size(), 1u);
  EXPECT_EQ(FindCountTextSlot(image.bytes.data(), image.bytes.size()).places, 1u);
  // Not a PE file: no place at all.
  std::vector<uint8_t> plain(image.bytes);
  plain[0] = 'X';
  EXPECT_TRUE(LoaderDataRanges(plain.data(), plain.size()).empty());
}

}  // namespace
