// The expected member count: a decimal text in the loader's initialised data
// that the packaging step may overwrite in the finished file.
//
// The text must stay a writable array in initialised data, found and patched
// in the file: it is not const (no read-only section, no folding with equal
// literals), has external linkage and is marked used so that it is kept. The
// conversion reads it through a volatile pointer, so the compiler never
// replaces the reads with the value it was built with.
#include "library/records.h"

__attribute__((used)) char expectedCountText[11] = "0123456789";

int32_t ExpectedMemberCount() {
  const volatile char* p = expectedCountText;
  unsigned i = 0;
  // The ordinary decimal conversion: white space, an optional sign, digits up
  // to the first other character. A value beyond 32 bits is held at the limit,
  // as the 32-bit strtol does.
  while (i < sizeof expectedCountText &&
         (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < sizeof expectedCountText && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  int64_t value = 0;
  while (i < sizeof expectedCountText && p[i] >= '0' && p[i] <= '9') {
    value = value * 10 + (p[i++] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}
