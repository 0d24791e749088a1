// The count text's conversion and writing (see count_text.h).
#include "format/count_text.h"

namespace {
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first character after the white space and the sign; *negative tells
// the sign.
unsigned SkipToDigits(const volatile char* text, bool* negative) {
  unsigned i = 0;
  while (i < kCountTextBytes && IsSpace(text[i])) ++i;
  *negative = false;
  if (i < kCountTextBytes && (text[i] == '+' || text[i] == '-')) *negative = text[i++] == '-';
  return i;
}
}  // namespace

int32_t ConvertCountText(const volatile char* text) {
  bool negative = false;
  unsigned i = SkipToDigits(text, &negative);
  // Held just beyond the largest magnitude either sign allows, so that the
  // sum never wraps.
  constexpr int64_t kHeld = int64_t{INT32_MAX} + 1;
  int64_t value = 0;
  for (; i < kCountTextBytes && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kHeld) value = kHeld;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

bool CountTextHoldsNumber(const volatile char* text) {
  bool negative = false;
  const unsigned i = SkipToDigits(text, &negative);
  return i < kCountTextBytes && IsDigit(text[i]);
}

void WriteCountText(uint32_t count, char text[kCountTextChars]) {
  for (unsigned i = kCountTextChars; i > 0; --i) {
    text[i - 1] = static_cast<char>('0' + count % 10);
    count /= 10;
  }
}

// The loader's own text. It must stay a writable array in initialised data,
// found and patched in the file: it is not const (no read-only section, no
// folding with equal literals), has external linkage and is marked used so
// that it is kept.
__attribute__((used)) char expectedCountText[kCountTextBytes] = "0123456789";

int32_t ExpectedMemberCount() { return ConvertCountText(expectedCountText); }
