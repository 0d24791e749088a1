#include "redtool/ansi_names.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>

#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

constexpr char kWriteCodePage[] = "CP1252";
constexpr unsigned kAnsiCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252,
                                      1253, 1254, 1255, 1256, 1257, 1258};
constexpr char32_t kReplacement = 0xFFFD;

unsigned readCodePage = kDefaultCodePage;

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The code point of exactly these bytes of the code page as one character;
// nullopt when they are no whole character (invalid, or the start of a
// longer one).
std::optional<char32_t> CodePageCharacter(const std::string& codePage, std::string_view bytes) {
  const std::optional<std::string> out = ConvertText(codePage, "UTF-32LE", bytes);
  if (!out || out->size() != 4) return std::nullopt;  // no character, or more than one
  const auto* b = reinterpret_cast<const unsigned char*>(out->data());
  return static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
}

// Splits a name into the characters of the code page: each is handed over with
// its bytes and its code point (none: a byte that is no character there).
// ASCII bytes stand for themselves in every ANSI code page; a lead byte of a
// double-byte code page is taken with the byte after it.
void ForEachCharacter(std::string_view name,
                      const std::function<void(std::string_view, std::optional<char32_t>)>& take) {
  const std::string codePage = "CP" + std::to_string(readCodePage);
  for (size_t at = 0; at < name.size();) {
    const unsigned char first = static_cast<unsigned char>(name[at]);
    size_t length = 1;
    std::optional<char32_t> c;
    if (first < 0x80) {
      c = first;
    } else {
      for (size_t n = 1; n <= 2 && at + n <= name.size() && !c; n++) {
        c = CodePageCharacter(codePage, name.substr(at, n));
        length = c ? n : 1;
      }
    }
    take(name.substr(at, length), c);
    at += length;
  }
}


}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsAnsiCodePage(unsigned codePage) {
  for (unsigned known : kAnsiCodePages) {
    if (known == codePage) return true;
  }
  return false;
}

std::string AnsiCodePageList() {
  std::string list;
  for (unsigned known : kAnsiCodePages) list += (list.empty() ? "" : ", ") + std::to_string(known);
  return list;
}

void ReadNamesInCodePage(unsigned codePage) { readCodePage = codePage; }

unsigned NamesCodePage() { return readCodePage; }

std::optional<std::string> LocaleToAnsi(const std::string& name) {
  if (IsAscii(name)) return name;
  return ConvertText(UserCharacterSet(), kWriteCodePage, name);
}

std::string ShownName(std::string_view name, bool* escaped) {
  if (escaped) *escaped = false;
  if (IsPlainAscii(name)) return std::string(name);
  std::string shown;
  ForEachCharacter(name, [&](std::string_view bytes, std::optional<char32_t> c) {
    const std::optional<std::string> inLocale = c ? InLocale(*c) : std::nullopt;
    if (escaped && (!inLocale || IsControlCharacter(*c))) *escaped = true;
    AppendShownCharacter(shown, c, inLocale, bytes);
  });
  return shown;
}

std::string UnicodeName(std::string_view name) {
  if (IsAscii(name)) return std::string(name);
  std::string text;
  ForEachCharacter(name, [&](std::string_view, std::optional<char32_t> c) {
    AppendUtf8(text, c.value_or(kReplacement));
  });
  return text;
}

std::string LocaleToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string utf8;
  ForEachLocaleCharacter(text, [&](std::string_view, std::optional<char32_t> c) {
    AppendUtf8(utf8, c.value_or(kReplacement));
  });
  return utf8;
}

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}
