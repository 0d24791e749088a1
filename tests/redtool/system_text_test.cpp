// The user's text, the character sets, time and patterns of system_calls.h,
// the same on every system: the host runs this against the locale, iconv and
// fnmatch (in C.UTF-8), the win32 build under Wine against UTF-8, the
// system's code page tables, the run-time's time and redtool's own matcher.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>

#include "redtool/system_calls.h"

namespace {

class SystemText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
};

struct Conversion {
  const char* what;
  const char* from;
  const char* to;
  std::string text;
  std::optional<std::string> converted;
};

const Conversion kConversions[] = {
    {"a Latin letter out of Windows-1252", "CP1252", "UTF-8", "\xE9", "\xC3\xA9"},
    {"the euro sign of Windows-1252", "CP1252", "UTF-8", "\x80", "\xE2\x82\xAC"},
    {"a byte Windows-1252 leaves undefined", "CP1252", "UTF-8", "\x81", std::nullopt},
    {"a letter into Windows-1252", "UTF-8", "CP1252", "\xC3\xA9", "\xE9"},
    {"a letter Windows-1252 lacks", "UTF-8", "CP1252", "\xC5\x81", std::nullopt},
    {"the same letter into Windows-1250", "UTF-8", "CP1250", "\xC5\x81", "\xA3"},
    {"Cyrillic out of Windows-1251", "CP1251", "UTF-8", "\xC0\xFF", "\xD0\x90\xD1\x8F"},
    {"a double-byte character of Shift JIS", "CP932", "UTF-8", "\x82\xA0", "\xE3\x81\x82"},
    {"a lead byte of Shift JIS alone", "CP932", "UTF-8", "\x82", std::nullopt},
    {"a half-width katakana of Shift JIS", "CP932", "UTF-8", "\xB1", "\xEF\xBD\xB1"},
    {"a Han character of GBK", "CP936", "UTF-8", "\xD6\xD0", "\xE4\xB8\xAD"},
    {"a Hangul syllable of code page 949", "CP949", "UTF-8", "\xB0\xA1", "\xEA\xB0\x80"},
    {"a Han character of Big5", "CP950", "UTF-8", "\xA4\xA4", "\xE4\xB8\xAD"},
    {"UTF-8 to UTF-16", "UTF-8", "UTF-16LE", "\xE2\x82\xAC", std::string("\xAC\x20", 2)},
    {"a character past the BMP to UTF-32", "UTF-8", "UTF-32LE", "\xF0\x9F\x98\x80",
     std::string("\x00\xF6\x01\x00", 4)},
    {"UTF-16 with a lone surrogate", "UTF-16LE", "UTF-8", std::string("\x00\xD8", 2), std::nullopt},
    {"UTF-8 cut in a character", "UTF-8", "UTF-16LE", "\xC3", std::nullopt},
    {"a byte ASCII lacks", "ASCII", "UTF-8", "\x80", std::nullopt},
    {"ASCII", "UTF-8", "ASCII", "NAME.TXT", "NAME.TXT"},
    {"no text at all", "UTF-16LE", "CP1252", "", ""},
    {"a code page the system does not know", "CP99999", "UTF-8", "a", std::nullopt},
};

TEST_F(SystemText, CharacterSetsConvertAsTheTableSays) {
  for (const Conversion& c : kConversions) {
    EXPECT_EQ(ConvertText(c.from, c.to, c.text), c.converted) << c.what;
  }
}

// Every byte above ASCII of the single-byte ANSI code pages, and every pair
// of the double-byte ones, decoded: one hash of the whole table, so that any
// byte that one system takes for a character and the other for none (or for
// another) shows.
uint64_t TableHash(unsigned codePage, bool pairs) {
  const std::string name = "CP" + std::to_string(codePage);
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  auto mix = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= value >> shift & 0xFF;
      hash *= 0x100000001b3u;
    }
  };
  for (unsigned first = 0x80; first <= 0xFF; first++) {
    for (unsigned second = pairs ? 0x40 : 0; second <= (pairs ? 0xFFu : 0u); second++) {
      std::string bytes(1, static_cast<char>(first));
      if (pairs) bytes += static_cast<char>(second);
      const std::optional<std::string> out = ConvertText(name, "UTF-32LE", bytes);
      mix(first << 8 | second);
      if (!out) {
        mix(0xFFFFFFFFu);
        continue;
      }
      for (size_t i = 0; i + 4 <= out->size(); i += 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(out->data() + i);
        mix(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
      }
    }
  }
  return hash;
}

TEST_F(SystemText, EveryAnsiCodePageDecodesItsBytesAlike) {
  struct Table {
    unsigned codePage;
    bool pairs;
    uint64_t hash;
  };
  // The hashes of iconv's tables in glibc 2.36.
  const Table kTables[] = {
      {874, false, 0x2975607d4d504c54u},
      {1250, false, 0xc588fa1e70810cdeu},
      {1251, false, 0xb677999dc07c26dfu},
      {1252, false, 0xaabde5bd70f88fb6u},
      {1253, false, 0x2af1ad4407a48928u},
      {1254, false, 0x922919f15e0d8790u},
      {1255, false, 0x6ad39f9ae0abc29bu},
      {1256, false, 0x2e94a2f3401b47b4u},
      {1257, false, 0xc9c0cfed7e63e3c0u},
      {1258, false, 0x943f91fc40423c1cu},
      {932, true, 0xbd3bec263356546cu},
      {936, true, 0xed1b25693db3aa75u},
      {949, true, 0x99c52b9f8748b4a6u},
      {950, true, 0xe89b73e9acbc71f8u},
  };
  for (const Table& t : kTables) {
    EXPECT_EQ(TableHash(t.codePage, t.pairs), t.hash) << "code page " << t.codePage;
  }
}

TEST_F(SystemText, TheUsersTextIsReadAndWrittenCharacterByCharacter) {
  EXPECT_EQ(UserCharacterSet(), "UTF-8");
  const UserCharacter e = FirstUserCharacter("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(e.length, 2u);
  EXPECT_EQ(e.code, U'\u00E9');
  EXPECT_EQ(FirstUserCharacter("\xC3").length, 0u) << "cut short";
  EXPECT_EQ(FirstUserCharacter("\xC0\xAF").length, 0u) << "an overlong form";
  EXPECT_EQ(FirstUserCharacter("\xED\xA0\x80").length, 0u) << "a surrogate";
  EXPECT_EQ(UserCharacterBytes(U'\u20AC'), "\xE2\x82\xAC");
  EXPECT_EQ(UserCharacterBytes(0xD800), std::nullopt);
  EXPECT_EQ(UserTextColumns("NAME.TXT"), 8);
  EXPECT_EQ(UserTextColumns("\xE6\xBC\xA2\xE5\xAD\x97.TXT"), 8) << "two Han characters take two columns each";
  EXPECT_EQ(UserTextColumns("a\x01"), -1);
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const PatternCase kPatterns[] = {
    {"*.TXT", "A.TXT", true},
    {"*.TXT", "A.BIN", false},
    {"?.BIN", "B.BIN", true},
    {"?.BIN", "AB.BIN", false},
    {"?.TXT", "\xC3\x89.TXT", true},  // one character of two bytes
    {"[AB].TXT", "B.TXT", true},
    {"[!A].TXT", "A.TXT", false},
    {"[^A].TXT", "C.TXT", true},
    {"[A-C]*", "B1", true},
    {"[A-C]*", "D1", false},
    {"[\xC3\x89]", "\xC3\x89", true},
    {"[]]", "]", true},
    {"[[:digit:]]*", "1A", true},
    {"[[:digit:]]*", "A1", false},
    {"[", "[", true},  // no closing bracket: an ordinary character
    {"\\X", "\\X", true},  // a backslash stands for itself
    {"\\X", "X", false},
    {"A*B*C", "AXXBYYC", true},
    {"A*B*C", "AXXBYY", false},
    {"*", "", true},
    {"?", "", false},
    {"NAME.TXT", "name.txt", false},  // the caller folds case first
};

TEST_F(SystemText, PatternsMatchAsTheShellMatchesThem) {
  for (const PatternCase& c : kPatterns) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST_F(SystemText, TimeIsSplitAndJoinedAsTheCLibrarySplitsIt) {
  std::tm parts{};
  ASSERT_TRUE(SplitTime(951827696, true, &parts));
  EXPECT_EQ(parts.tm_year, 100);
  EXPECT_EQ(parts.tm_mon, 1);
  EXPECT_EQ(parts.tm_mday, 29);
  EXPECT_EQ(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, 12 * 3600 + 34 * 60 + 56);
  EXPECT_EQ(UniversalTime(parts), 951827696);
  // Local time: the offset is what the local clock reads ahead of UTC.
  for (std::time_t when : {std::time_t{0}, std::time_t{951827696}, std::time_t{1720000000}}) {
    std::tm local{};
    ASSERT_TRUE(SplitTime(when, false, &local));
    local.tm_isdst = 0;
    const std::optional<long> offset = LocalOffset(when);
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(UniversalTime(local) - when, *offset) << when;
  }
}

}  // namespace
