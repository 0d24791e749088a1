// Text of the resource formats, which hold UTF-16: converted from the
// locale's character set for what a packager gives, to UTF-8 for JSON, and
// checked against the code page that a version resource declares.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// nullopt when the text is not valid in the locale's character set.
std::optional<std::u16string> LocaleToUtf16(const std::string& text);
// Code units that are no valid UTF-16 become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

enum class CodePageFit { kFits, kDoesNotFit, kUnknownCodePage };
// Whether every character of text has a place in a Windows code page: 1200
// (UTF-16) holds all, 0 (7-bit ASCII) the ASCII characters; the others as
// the system's conversions know them (CP1252, CP932, ...).
CodePageFit FitsCodePage(const std::u16string& text, uint32_t codePage);
