#include "redtool/ansi_names.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kAnsi[] = "WINDOWS-1252";

bool IsAscii(const std::string& text) {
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

}  // namespace

std::optional<std::string> LocaleToAnsi(const std::string& name) {
  if (IsAscii(name)) return name;
  return Convert(nl_langinfo(CODESET), kAnsi, name);
}

std::string AnsiToLocale(const std::string& name) {
  if (IsAscii(name)) return name;
  if (std::optional<std::string> whole = Convert(kAnsi, nl_langinfo(CODESET), name)) return *whole;
  std::string shown;
  for (unsigned char c : name) {
    std::optional<std::string> one =
        c < 0x80 ? std::optional<std::string>(std::string(1, static_cast<char>(c)))
                 : Convert(kAnsi, nl_langinfo(CODESET), std::string(1, static_cast<char>(c)));
    if (one) {
      shown += *one;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}
