#include "redtool/shown_text.h"

#include <cstdio>

#include "redtool/system_calls.h"

bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsPlainAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  return true;
}

void AppendShownCharacter(std::string& out, std::optional<char32_t> c,
                          std::optional<std::string_view> inLocale, std::string_view original) {
  if (c && inLocale && !IsControlCharacter(*c)) {
    if (*c == '\\') out += "\\\\";
    else out += *inLocale;
    return;
  }
  // Unsigned, or a byte such as 0x9B could be sign-extended and print as more than two digits. An
  // escape is four characters, and the fifth place holds the NUL.
  for (unsigned char byte : original) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
  }
}

std::optional<std::string> InLocale(char32_t c) { return UserCharacterBytes(c); }

void ForEachLocaleCharacter(std::string_view text,
                            const std::function<void(std::string_view, std::optional<char32_t>)>& take) {
  for (size_t at = 0; at < text.size();) {
    const UserCharacter c = FirstUserCharacter(text.substr(at));
    if (c.length == 0) {
      take(text.substr(at, 1), std::nullopt);
      at++;
      continue;
    }
    take(text.substr(at, c.length), c.code);
    at += c.length;
  }
}

std::string ShownText(std::string_view text) {
  if (IsPlainAscii(text)) return std::string(text);
  std::string shown;
  ForEachLocaleCharacter(text, [&](std::string_view bytes, std::optional<char32_t> c) {
    // Bytes that decoded are already in the locale's encoding, so they serve as both the shown
    // form and the original.
    AppendShownCharacter(shown, c, c ? std::optional<std::string_view>(bytes) : std::nullopt, bytes);
  });
  return shown;
}
