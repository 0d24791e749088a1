// The version resource and the manifest as redtool writes them from a
// packager's settings, and what it refuses.
#include "redtool/resources/version_info.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <vector>

#include "redtool/redtool_error.h"
#include "redtool/resources/manifest.h"

namespace {

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The upper half is widened before the shift, so a value such as 0xFEEF04BD does not overflow a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | uint32_t{Le16(b, at + 2)} << 16;
}

// Values in these tests are UTF-8, as a packager's locale gives them.
class VersionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The conversion of the settings follows the process locale, so without UTF-8 the expectations
    // here would not hold and the test is skipped.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  // The locale belongs to the whole process. Putting "C" back keeps it from reaching tests that
  // run later.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// wLength, wValueLength and wType of the node at offset at.
void ExpectNode(const std::vector<uint8_t>& b, size_t at, uint16_t length, uint16_t valueLength,
                uint16_t type, const char16_t* key) {
  EXPECT_EQ(Le16(b, at), length) << "wLength at " << at;
  EXPECT_EQ(Le16(b, at + 2), valueLength) << "wValueLength at " << at;
  EXPECT_EQ(Le16(b, at + 4), type) << "wType at " << at;
  // The key starts after three 16-bit words, at offset 6. The loop stops at the key's NUL without
  // comparing it. The lengths and the offsets of the following nodes cover the terminator and the
  // padding.
  for (size_t i = 0; key[i]; i++) EXPECT_EQ(Le16(b, at + 6 + 2 * i), key[i]) << "key at " << at;
}

TEST_F(VersionInfoTest, OneStringLaysOutAsVersionDllReadsIt) {
  // The empty second argument selects the default language and code page, 0x0409 and 1252, which
  // come back as the table key 040904E4 and as the translation.
  const std::vector<uint8_t> b = BuildVersionResource(ReadVersionSettings({"CompanyName=A"}, ""));
  ASSERT_EQ(b.size(), 256u);
  // VS_VERSION_INFO: 6 + 32 bytes of key, 2 of padding, the 52-byte fixed part.
  ExpectNode(b, 0, 256, 52, 0, u"VS_VERSION_INFO");
  EXPECT_EQ(Le32(b, 40), 0xFEEF04BDu);
  EXPECT_EQ(Le32(b, 44), 0x00010000u);
  EXPECT_EQ(Le32(b, 40 + 24), 0x3Fu) << "flags mask";
  EXPECT_EQ(Le32(b, 40 + 32), 0x4u) << "for 32-bit Windows";
  EXPECT_EQ(Le32(b, 40 + 36), 1u) << "an application";
  // The offsets follow from the key lengths: 92 + 6 + 30 = 128 for the table, then 128 + 6 + 18 =
  // 152 for the string. Both are already multiples of 4, so no padding comes between.
  ExpectNode(b, 92, 96, 0, 1, u"StringFileInfo");
  ExpectNode(b, 128, 60, 0, 1, u"040904E4");
  // The string: key, 2 bytes of padding, "A" and its NUL; wValueLength in characters.
  ExpectNode(b, 152, 36, 2, 1, u"CompanyName");
  EXPECT_EQ(Le16(b, 184), u'A');
  EXPECT_EQ(Le16(b, 186), 0);
  ExpectNode(b, 188, 68, 0, 1, u"VarFileInfo");
  // The translation is binary, so its value length counts bytes: 4 for two words. The text node
  // above gives 2 for "A" and its NUL, which take 4 bytes.
  ExpectNode(b, 220, 36, 4, 0, u"Translation");
  EXPECT_EQ(Le16(b, 252), 0x0409);
  EXPECT_EQ(Le16(b, 254), 1252);
}

TEST_F(VersionInfoTest, VersionsGoIntoTheFixedPartAndTheStrings) {
  // The settings come out of order and "fileversion" in lower case, so that key lookup without
  // regard to case and the fixed output order both show in the result.
  VersionInfo info = ReadVersionSettings(
      {"ProductVersion=2.5", "fileversion=1.2.3.4", "CompanyName=Tarvex Fabrik", "Comments=Grüße",
       "ProductName=Demo"},
      "0x0407,1252");
  const std::vector<uint8_t> b = BuildVersionResource(info);
  VersionResourceRead read = ReadVersionResource(b);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.fileVersion, (VersionNumber{1, 2, 3, 4}));
  EXPECT_EQ(read.productVersion, (VersionNumber{2, 5, 0, 0}));
  EXPECT_EQ(read.fileOs, 4u);
  EXPECT_EQ(read.fileType, 1u);
  ASSERT_EQ(read.tables.size(), 1u);
  EXPECT_EQ(read.tables[0].key, u"040704E4");
  // In the order of the keys, each under its own spelling; versions as given.
  using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(read.tables[0].strings, (Strings{{u"CompanyName", u"Tarvex Fabrik"},
                                             {u"FileVersion", u"1.2.3.4"},
                                             {u"ProductName", u"Demo"},
                                             {u"ProductVersion", u"2.5"},
                                             {u"Comments", u"Gr\u00FC\u00DFe"}}));
  // Read as one 32-bit number, the language is the low word and the code page the high one: 0x04E4
  // is 1252.
  EXPECT_EQ(read.translations, std::vector<uint32_t>{0x04E40407});
}

TEST_F(VersionInfoTest, EveryNodeStartsOnAThirtyTwoBitBoundaryWithinItsParent) {
  VersionInfo info = ReadVersionSettings(
      {"CompanyName=AB", "FileDescription=ABC", "FileVersion=1", "InternalName=ABCDE",
       "LegalCopyright=(c) 1996", "OriginalFilename=SETUP.EXE", "ProductName=X",
       "ProductVersion=65535.0.1", "Comments="},
      "");
  const std::vector<uint8_t> b = BuildVersionResource(info);
  // Walks the strings as VERSION.DLL does: each next node at the previous
  // one's length rounded up to 4, until the table's length is used up.
  const size_t table = 128;
  const size_t tableEnd = table + Le16(b, table);
  // The first string comes after the table's 6-byte header and its key of eight characters and a
  // NUL, 18 bytes: 128 + 24 = 152.
  size_t at = table + 6 + 18, count = 0;
  while (at < tableEnd) {
    EXPECT_EQ(at % 4, 0u);
    // This has to stop the test. A length of 0 would leave the offset where it is, and the loop
    // would never end.
    ASSERT_GE(Le16(b, at), 6);
    EXPECT_LE(at + Le16(b, at), tableEnd);
    // "CompanyName=AB" makes a node of 32 + 6 = 38 bytes. It ends at 190, and the next one starts
    // at 192. The padding is not part of the node's own length.
    at = (at + Le16(b, at) + 3) & ~size_t{3};
    count++;
  }
  EXPECT_EQ(count, 9u);
  ASSERT_EQ(ReadVersionResource(b).fault, "");
  // A key given with an empty value is still written, as an empty string, and is not dropped.
  EXPECT_EQ(ReadVersionResource(b).tables[0].strings.back(),
            (std::pair<std::u16string, std::u16string>{u"Comments", u""}));
}

TEST_F(VersionInfoTest, SettingsThatCannotBeWrittenAreUsageFaults) {
  struct Case {
    std::vector<std::string> settings;
    std::string language;
    const char* fault;
  };
  // Each fault fragment says which check must refuse the input. 65536 is one more than a 16-bit
  // version part holds, the byte 0xFF never occurs in UTF-8, and 40000 characters take 80000 bytes
  // in UTF-16, which a 16-bit length cannot count.
  const Case cases[] = {
      {{"Company=X"}, "", "no such key \"Company\"; the keys are CompanyName"},
      {{"CompanyName"}, "", "give KEY=VALUE"},
      {{"CompanyName=A", "companyname=B"}, "", "CompanyName is given twice"},
      {{"FileVersion=1.2a"}, "", "one to four numbers"},
      {{"FileVersion="}, "", "one to four numbers"},
      {{"FileVersion=1..2"}, "", "one to four numbers"},
      {{"FileVersion=1.2.3.4.5"}, "", "one to four numbers"},
      {{"ProductVersion=65536"}, "", "one to four numbers"},
      {{"ProductVersion= 1"}, "", "one to four numbers"},
      {{"ProductName=\xE6\x97\xA5\xE6\x9C\xAC"}, "", "code page 1252 cannot hold"},
      {{"ProductName=\xFF"}, "", "not valid text"},
      {{"ProductName=X"}, "0409,1252", "give LANG,CODEPAGE"},
      {{"ProductName=X"}, "1033", "give LANG,CODEPAGE"},
      {{"ProductName=X"}, "1033,70000", "give LANG,CODEPAGE"},
      {{"ProductName=X"}, "0x10000,1252", "give LANG,CODEPAGE"},
      {{"ProductName=X"}, "1033,12345", "code page 12345 is not one"},
      {{"Comments=" + std::string(40000, 'x')}, "", "more than the 65535"},
  };
  for (const Case& c : cases) {
    try {
      ReadVersionSettings(c.settings, c.language);
      // Reached only when nothing was thrown. The failure is recorded and the loop goes on, so one
      // accepted setting does not hide the others.
      ADD_FAILURE() << c.settings[0] << " " << c.language << ": accepted";
    } catch (const RedtoolError& e) {
      // The usage mark is checked apart from the text: a bad setting has to be told from other
      // errors that use the same exception type.
      EXPECT_TRUE(e.usage) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST_F(VersionInfoTest, LanguagesAndCodePagesInEitherNotation) {
  struct Case {
    const char* setting;
    uint16_t language, codePage;
    const char* value;
  };
  // Two Japanese characters in UTF-8. Code page 1252 refuses them in the test above, while 932 and
  // 1200 can hold them, so the value is judged by the code page given with it.
  const char* const japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  const Case cases[] = {
      {"1033,1252", 0x0409, 1252, "Gr\xC3\xBC\xC3\x9F"},
      {"0x0411,932", 0x0411, 932, japanese},
      {"0X407,0x4E4", 0x0407, 1252, "X"},
      {"0,1200", 0, 1200, japanese},
  };
  for (const Case& c : cases) {
    VersionInfo info = ReadVersionSettings({std::string("ProductName=") + c.value}, c.setting);
    EXPECT_EQ(info.language, c.language) << c.setting;
    EXPECT_EQ(info.codePage, c.codePage) << c.setting;
  }
}

TEST_F(VersionInfoTest, CutOrDamagedResourcesAreFaultsWithinTheirBytes) {
  const std::vector<uint8_t> whole = BuildVersionResource(
      ReadVersionSettings({"CompanyName=A", "FileVersion=1.0"}, ""));
  // Sizes run from 0 to one byte short of the whole. The root node's length no longer fits any of
  // these cuts.
  for (size_t size = 0; size < whole.size(); size++) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_NE(ReadVersionResource(cut).fault, "") << size;
  }
  std::vector<uint8_t> unsigned_ = whole;
  // Offset 40 holds the lowest byte of the fixed part's signature, 0xBD, so nothing but the
  // signature changes.
  unsigned_[40] = 0;
  EXPECT_NE(ReadVersionResource(unsigned_).fault.find("signature"), std::string::npos);
  std::vector<uint8_t> overlong = whole;
  // The low byte of the node's length turns 136 into 255. From offset 92 that reaches 347, while
  // the parent ends at 296.
  overlong[92] = 0xFF;  // StringFileInfo longer than its parent
  EXPECT_NE(ReadVersionResource(overlong).fault.find("past its parent"), std::string::npos);
}

TEST(Manifest, AsksForTheLevelAndNothingElse) {
  for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
    ASSERT_EQ(ExecutionLevel(level), std::string(level));
    const std::vector<uint8_t> manifest = BuildManifest(level);
    const std::string xml(manifest.begin(), manifest.end());
    // The level is read back from the bytes just built, which ties the manifest's writer and its
    // reader together.
    EXPECT_EQ(RequestedExecutionLevel(manifest), level);
    EXPECT_NE(xml.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_EQ(xml.find("supportedOS"), std::string::npos);
    EXPECT_EQ(xml.find("compatibility"), std::string::npos);
    EXPECT_EQ(xml.find("dependency"), std::string::npos);
  }
  // Names must match exactly, including case. An unknown one gives no value, and no default level
  // takes its place.
  EXPECT_EQ(ExecutionLevel("administrator"), std::nullopt);
  EXPECT_EQ(ExecutionLevel("AsInvoker"), std::nullopt);
  EXPECT_EQ(RequestedExecutionLevel({}), "");
}

}  // namespace
