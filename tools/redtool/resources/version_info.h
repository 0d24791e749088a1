// The version resource (RT_VERSION, id 1) that Windows' file properties and
// VERSION.DLL read: written from a packager's KEY=VALUE settings, and read
// back for list and test.
//
// Every node of it has the same shape, on a 32-bit boundary from the
// resource's start: wLength (the node's bytes, its children included, the
// padding after its last child not), wValueLength (of a text value in UTF-16
// code units with its NUL, of a binary one in bytes), wType (1 text, 0
// binary), the key in UTF-16 with its NUL, zero bytes to a 32-bit boundary,
// the value, zero bytes to a 32-bit boundary, the children:
//
//   VS_VERSION_INFO              binary value: VS_FIXEDFILEINFO (52 bytes)
//     StringFileInfo
//       040904E4                 language and code page, 8 hexadecimal digits
//         CompanyName            text value
//         ...
//     VarFileInfo
//       Translation              binary value: the language, then the code page (16 bits each)
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using VersionNumber = std::array<uint16_t, 4>;

// The strings a packager may set, in the order they are written.
extern const char* const kVersionKeys[9];

constexpr uint16_t kUsEnglish = 0x0409;
constexpr uint16_t kWesternCodePage = 1252;

struct VersionInfo {
  uint16_t language = kUsEnglish;
  uint16_t codePage = kWesternCodePage;
  std::optional<VersionNumber> fileVersion, productVersion;  // the fixed part's numbers
  // Key and value of each string, in the order of kVersionKeys.
  std::vector<std::pair<std::string, std::u16string>> strings;
};

// The settings of --version-info KEY=VALUE (values in the locale's character
// set) and --version-lang LANG,CODEPAGE (empty: US English, 1252). KEY is one
// of kVersionKeys, in any case; FileVersion and ProductVersion are one to
// four numbers of 0 to 65535 joined by dots, written into the fixed part
// (missing ones 0) and, as given, as strings. Throws a usage RedtoolError
// naming the setting: an unknown or repeated key, a version that is not
// numbers, a value the code page cannot hold, a language or code page that is
// no 16-bit number, a code page the system does not know.
VersionInfo ReadVersionSettings(const std::vector<std::string>& settings,
                                const std::string& languageSetting);

std::vector<uint8_t> BuildVersionResource(const VersionInfo& info);

// A version resource as read back: the fixed part (when it has one), every
// string table and the translations.
struct VersionResourceRead {
  std::optional<VersionNumber> fileVersion, productVersion;
  uint32_t fileFlags = 0, fileOs = 0, fileType = 0;
  struct Table {
    std::u16string key;  // "040904E4"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
  };
  std::vector<Table> tables;
  std::vector<uint32_t> translations;  // language in the low 16 bits, code page in the high
  std::string fault;                   // what is malformed; empty when it is whole
};
// Reads only within bytes; a node whose length runs past its parent, a key
// without its NUL, a fixed part without its signature are faults.
VersionResourceRead ReadVersionResource(const std::vector<uint8_t>& bytes);

// "1.2.3.4".
std::string DottedVersion(const VersionNumber& v);
