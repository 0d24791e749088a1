// wsprintfA and wvsprintfA with their Win32 meaning.
//
// Directives: %[flags][width][.precision][size]type with flags '-' (left
// align), '0' (pad with zeros), '#' (0x prefix for x and X); sizes 'l' and 'h'
// (both read a 32-bit value here, as on Win32 where long is 32 bits); types
// s, c, d, i, u, x, X and %%. An unknown type is copied as itself. The output
// holds at most 1024 characters, terminator included.
#include "winapi.h"

namespace {
constexpr int kLimit = 1024;

struct Out {
  char* buffer;
  int length;
  void put(char c) {
    if (length < kLimit - 1) buffer[length++] = c;
  }
  void repeat(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
};

int Digits(char* out, uint32_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}
}  // namespace

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  Out out{buffer, 0};
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    const char* start = p;
    ++p;
    bool left = false, zero = false, alt = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else if (*p == '#') alt = true;
      else break;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    if (*p == 'l' || *p == 'h') ++p;
    char body[40];
    const char* text = body;
    int len = 0;
    char sign = 0;
    const char* prefix = "";
    switch (*p) {
      case 's': {
        text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        while (text[len] != '\0' && (precision < 0 || len < precision)) ++len;
        precision = -1;
        zero = false;
        break;
      }
      case 'c':
        body[0] = static_cast<char>(va_arg(args, int));
        len = 1;
        precision = -1;
        zero = false;
        break;
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int32_t);
        uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        if (v < 0) sign = '-';
        len = Digits(body, mag, 10, false);
        break;
      }
      case 'u':
        len = Digits(body, va_arg(args, uint32_t), 10, false);
        break;
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, uint32_t);
        len = Digits(body, v, 16, *p == 'X');
        if (alt && v != 0) prefix = *p == 'X' ? "0X" : "0x";
        break;
      }
      case '\0':
        --p;  // a lone '%' at the end: drop it
        continue;
      default:
        // Not a directive: the text after '%' stands for itself ("%%" gives '%').
        (void)start;
        out.put(*p);
        continue;
    }
    // Precision for numbers is the minimum count of digits.
    int zeros = precision > len ? precision - len : 0;
    int prefixLen = 0;
    while (prefix[prefixLen] != '\0') ++prefixLen;
    int total = len + zeros + (sign ? 1 : 0) + prefixLen;
    int pad = width > total ? width - total : 0;
    if (!left && !zero) out.repeat(' ', pad);
    if (sign) out.put(sign);
    for (int i = 0; i < prefixLen; ++i) out.put(prefix[i]);
    if (!left && zero) out.repeat('0', pad);
    out.repeat('0', zeros);
    for (int i = 0; i < len; ++i) out.put(text[i]);
    if (left) out.repeat(' ', pad);
  }
  buffer[out.length] = '\0';
  return out.length;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}
