#include "redtool/ansi_names.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>

#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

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
std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

void ForEachCharacter(std::string_view name,
                      const std::function<void(std::string_view, std::optional<char32_t>)>& take,
                      unsigned inCodePage = readCodePage) {
  const std::string codePage = IconvName(inCodePage);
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

std::optional<std::string> LocaleToAnsi(const std::string& name, unsigned codePage,
                                        std::string* misfits) {
  if (IsAscii(name)) return name;
  const std::string target = IconvName(codePage);
  std::optional<std::string> whole = ConvertText(UserCharacterSet(), target, name);
  if (whole || !misfits) return whole;
  misfits->clear();
  ForEachLocaleCharacter(name, [&](std::string_view bytes, std::optional<char32_t>) {
    if (ConvertText(UserCharacterSet(), target, bytes)) return;
    const std::string shown = ShownText(bytes);
    if (misfits->find(shown) == std::string::npos) *misfits += (misfits->empty() ? "" : " ") + shown;
  });
  return std::nullopt;
}

std::string CodePageName(unsigned codePage) {
  return codePage == kDefaultCodePage ? "Windows-1252" : "code page " + std::to_string(codePage);
}

bool IsDoubleByteCodePage(unsigned codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

namespace {

// A character no file name is likely to be made of beside letters: the
// Latin-1 punctuation and symbols, general punctuation, letter-like and
// number forms, arrows and the like. Names read in the wrong code page are
// full of them (a double-byte name read as Windows-1252 gives "“ú–{").
bool IsOddInName(char32_t c) {
  // The ordinals and the marks a product name carries (© ® ™) are at home in a name.
  if (c == 0xAA || c == 0xBA || c == 0xA9 || c == 0xAE || c == 0x2122) return false;
  return (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
         c == 0x192 || c == 0x2C6 || c == 0x2DC;
}

// The code pages of the Latin script, in which a word has at most a letter
// or two outside ASCII in a row ("ção"); a name of another script read in
// one of them is a run of accented capitals ("ÏÐÈÂÅÒ" for ПРИВЕТ).
bool IsLatinCodePage(unsigned codePage) {
  return codePage == 1250 || codePage == 1252 || codePage == 1254 || codePage == 1257 ||
         codePage == 1258;
}

constexpr unsigned kMostNonAsciiInARow = 2;

// How the name reads in the code page: whole (every byte part of a
// character), and with no odd character nor, in a Latin code page, a longer
// run of characters outside ASCII than its words have.
struct Reading {
  bool whole = true;
  bool odd = false;
};

Reading ReadIn(std::string_view name, unsigned codePage) {
  Reading r;
  unsigned run = 0;
  ForEachCharacter(
      name,
      [&](std::string_view, std::optional<char32_t> c) {
        run = c && *c >= 0x80 ? run + 1 : 0;
        if (!c || IsControlCharacter(*c)) r.whole = false;
        else if (IsOddInName(*c)) r.odd = true;
        if (run > kMostNonAsciiInARow && IsLatinCodePage(codePage)) r.odd = true;
      },
      codePage);
  return r;
}

}  // namespace

void CodePageGuess::See(std::string_view name) {
  if (IsAscii(name) || kept_.size() >= kMostKept) return;
  kept_.emplace_back(name);
  const Reading r = ReadIn(name, readCodePage);
  if (!r.whole || r.odd) misread_ = true;
}

std::string CodePageGuess::Hint() const {
  if (!misread_) return "";
  std::string pages;
  for (unsigned page : kAnsiCodePages) {
    if (page == readCodePage) continue;
    bool plain = true;
    for (const std::string& name : kept_) {
      const Reading r = ReadIn(name, page);
      if (!r.whole || r.odd) plain = false;
    }
    if (plain) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
  }
  if (pages.empty()) return "";
  const size_t last = pages.rfind(", ");
  const bool several = last != std::string::npos;
  if (several) pages.replace(last, 2, " and ");
  return "hint: the member names look garbled in " + CodePageName(readCodePage) +
         "; they read as plain text in code page" + (several ? "s " : " ") + pages +
         " (--codepage N reads them in the ANSI code page of the Windows that made the library)";
}

void TellCodePageHint(const CodePageGuess& guess, bool quiet) {
  const std::string hint = guess.Hint();
  if (!quiet && !hint.empty()) std::fprintf(stderr, "redtool: %s\n", hint.c_str());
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
