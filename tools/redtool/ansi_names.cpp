#include "redtool/ansi_names.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>

#include "redtool/shown_text.h"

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

// The whole text converted, or nullopt at the first character that cannot be.
std::optional<std::string> Convert(const char* from, const char* to, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text, out(text.size() * 4 + 4, '\0');
  char* inAt = in.data();
  size_t inLeft = in.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// A converter from one encoding to UTF-32, opened once per thread (iconv's
// descriptors are not to be shared between threads).
class ToUtf32 {
 public:
  explicit ToUtf32(const std::string& from) : from_(from) {
    cd_ = iconv_open("UTF-32LE", from.c_str());
  }
  ~ToUtf32() {
    if (Open()) iconv_close(cd_);
  }
  ToUtf32(const ToUtf32&) = delete;
  ToUtf32& operator=(const ToUtf32&) = delete;
  bool Open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  const std::string& From() const { return from_; }

  // The code point of exactly these bytes as one character; nullopt when
  // they are no whole character (invalid, or the start of a longer one).
  std::optional<char32_t> Character(std::string_view bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outAt = out;
    size_t outLeft = sizeof out;
    if (iconv(cd_, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      return std::nullopt;
    }
    // A converter that holds a character back, to compose it with the next,
    // gives it up here.
    if (iconv(cd_, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    if (outAt - out != 4) return std::nullopt;  // no character, or more than one
    const auto* b = reinterpret_cast<const unsigned char*>(out);
    return static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
  }

 private:
  std::string from_;
  iconv_t cd_;
};

ToUtf32& CodePageDecoder() {
  thread_local std::unique_ptr<ToUtf32> decoder;
  const std::string wanted = "CP" + std::to_string(readCodePage);
  if (!decoder || decoder->From() != wanted) decoder = std::make_unique<ToUtf32>(wanted);
  return *decoder;
}

// Splits a name into the characters of the code page: each is handed over with
// its bytes and its code point (none: a byte that is no character there).
// ASCII bytes stand for themselves in every ANSI code page; a lead byte of a
// double-byte code page is taken with the byte after it.
void ForEachCharacter(std::string_view name,
                      const std::function<void(std::string_view, std::optional<char32_t>)>& take) {
  ToUtf32& decoder = CodePageDecoder();
  for (size_t at = 0; at < name.size();) {
    const unsigned char first = static_cast<unsigned char>(name[at]);
    size_t length = 1;
    std::optional<char32_t> c;
    if (first < 0x80) {
      c = first;
    } else {
      for (size_t n = 1; n <= 2 && at + n <= name.size() && decoder.Open() && !c; n++) {
        c = decoder.Character(name.substr(at, n));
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
  return Convert(nl_langinfo(CODESET), kWriteCodePage, name);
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
