/*
 * Makes text printable by splitting it into the locale's characters and writing each as itself or
 * as escapes. ShownText returns plain ASCII at once; other text goes through
 * ForEachLocaleCharacter, which hands its pieces to AppendShownCharacter. Conversions follow the
 * locale in force at the call.
 */
#include "redtool/shown_text.h"

#include <climits>
#include <cstdio>
#include <cwchar>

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

std::optional<std::string> InLocale(char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (n == static_cast<size_t>(-1)) return std::nullopt;
  return std::string(bytes, n);
}

void ForEachLocaleCharacter(std::string_view text,
                            const std::function<void(std::string_view, std::optional<char32_t>)>& take) {
  std::mbstate_t state{};
  for (size_t at = 0; at < text.size();) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    // Invalid bytes and a character cut off by the end are treated alike: one byte is handed over
    // and decoding starts afresh at the next. In UTF-8, a final E3 81 is handed over as two single
    // bytes. The state is reset because a failed call may leave it unusable.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      state = {};
      take(text.substr(at, 1), std::nullopt);
      at++;
      continue;
    }
    if (n == 0) n = 1;  // a NUL byte: one character
    take(text.substr(at, n), static_cast<char32_t>(wc));
    at += n;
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
