// wsprintfA and wvsprintfA with their Win32 meaning.
//
// A directive is %[flags][width][.precision][size]type:
//   flags      '-' left align, '#' "0x"/"0X" before x and X (also before 0),
//              '0' pad numbers with zeros up to the width; in this order
//   width      minimum field width; for x and X the prefix stands outside it
//   precision  for s, the most characters taken; for numbers, the fewest
//              characters of sign and digits (zeros go after the sign); a
//              precision of 0 is the same as none
//   size       'l' or 'h', both read a 32-bit value (long is 32 bits on Win32,
//              and Win32 does not narrow for 'h')
//   type       s (null shows "(null)"), c, d, i, u, x, X, p (eight upper-case
//              hex digits), %% for '%'
// Any other type character is not a directive: the field's width in blanks,
// then the character itself as plain text. The output holds at most 1024
// characters, terminator included; what does not fit is cut off.
#include "winapi.h"

namespace {
constexpr int kLimit = 1024;

struct Out {
  char* buffer;
  int length;
  void Put(char c) {
    if (length < kLimit - 1) buffer[length++] = c;
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  void Text(const char* text, int n) {
    for (int i = 0; i < n; ++i) Put(text[i]);
  }
};

int Digits(char* out, uint32_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[16];
  int n = 0;
  do {
    reversed[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

struct Field {
  bool left = false, zero = false, alt = false;
  int width = 0;
  int precision = 0;  // 0: none given
};

// Reads flags, width, precision and size; p is left at the type character.
Field ParseField(const char*& p) {
  Field f;
  // Win32 takes the flags in this order only: "%0-5d" is no directive.
  if (*p == '-') f.left = true, ++p;
  if (*p == '#') f.alt = true, ++p;
  if (*p == '0') f.zero = true, ++p;
  while (*p >= '0' && *p <= '9') f.width = f.width * 10 + (*p++ - '0');
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') f.precision = f.precision * 10 + (*p++ - '0');
  }
  if (*p == 'l' || *p == 'h') ++p;
  return f;
}

void PutText(Out& out, const Field& f, const char* text, int len) {
  int pad = f.width > len ? f.width - len : 0;
  if (!f.left) out.Repeat(' ', pad);
  out.Text(text, len);
  if (f.left) out.Repeat(' ', pad);
}

void PutNumber(Out& out, const Field& f, const char* prefix, char sign, const char* digits,
               int count) {
  int len = count + (sign ? 1 : 0);
  int precision = f.precision;
  if (f.zero && !f.left && f.width > precision) precision = f.width;
  int zeros = precision > len ? precision - len : 0;
  int pad = f.width > len + zeros ? f.width - len - zeros : 0;
  if (!f.left) out.Repeat(' ', pad);
  while (*prefix != '\0') out.Put(*prefix++);
  if (sign) out.Put(sign);
  out.Repeat('0', zeros);
  out.Text(digits, count);
  if (f.left) out.Repeat(' ', pad);
}
}  // namespace

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  Out out{buffer, 0};
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    Field f = ParseField(p);
    char digits[16];
    switch (*p) {
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        int len = 0;
        while (text[len] != '\0' && (f.precision == 0 || len < f.precision)) ++len;
        PutText(out, f, text, len);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        PutText(out, f, &c, 1);
        break;
      }
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int32_t);
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        PutNumber(out, f, "", v < 0 ? '-' : 0, digits, Digits(digits, magnitude, 10, false));
        break;
      }
      case 'u':
        PutNumber(out, f, "", 0, digits, Digits(digits, va_arg(args, uint32_t), 10, false));
        break;
      case 'x':
      case 'X': {
        const char* prefix = !f.alt ? "" : *p == 'X' ? "0X" : "0x";
        PutNumber(out, f, prefix, 0, digits, Digits(digits, va_arg(args, uint32_t), 16, *p == 'X'));
        break;
      }
      case 'p': {
        // A 32-bit address on Win32; on the host its low half.
        auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*)));
        int n = Digits(digits, v, 16, true);
        Field eight = f;
        eight.precision = f.precision > 8 ? f.precision : 8;
        PutNumber(out, eight, "", 0, digits, n);
        break;
      }
      case '%':
        out.Put('%');
        break;
      case '\0':
        --p;  // a lone '%' at the end: dropped
        break;
      default:
        // Not a directive: blanks for the width, then the character as text.
        if (f.width > 0) out.Repeat(' ', f.width);
        --p;
        break;
    }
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
