#include "redtool/resources/utf16_text.h"

#include <cstring>

#include "redtool/ansi_names.h"
#include "redtool/system_calls.h"

namespace {

constexpr uint32_t kCodePageUtf16 = 1200;
constexpr uint32_t kCodePageAscii = 0;

bool IsAscii(const std::string& text) {
  // Read as unsigned: where char is signed, a byte such as 0xE9 would be negative and pass for
  // ASCII.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<std::u16string> LocaleToUtf16(const std::string& text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  std::optional<std::string> bytes = ConvertText(UserCharacterSet(), "UTF-16LE", text);
  if (!bytes) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); i++) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>((*bytes)[2 * i]) |
                                     static_cast<uint8_t>((*bytes)[2 * i + 1]) << 8);
  }
  return units;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const uint32_t c = text[i];
    // A high surrogate counts just with a low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600, and ++i steps over the second unit. A lone one is replaced, and the unit
    // after it gets its own turn.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (c >= 0xD800 && c < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

CodePageFit FitsCodePage(const std::u16string& text, uint32_t codePage) {
  if (codePage == kCodePageUtf16) return CodePageFit::kFits;
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  const std::string name = codePage == kCodePageAscii ? "ASCII" : "CP" + std::to_string(codePage);
  if (!ConvertText("UTF-16LE", name, {})) return CodePageFit::kUnknownCodePage;
  return ConvertText("UTF-16LE", name, bytes) ? CodePageFit::kFits : CodePageFit::kDoesNotFit;
}
