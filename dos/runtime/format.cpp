/*
 * Expands a small printf-like format into a bounded buffer and writes text to DOS handles.
 * FormatText walks the format once and sends each output character through Put, which stores what
 * fits but counts the rest too, so a cut never changes the returned length. PrintTo formats into a
 * static buffer and hands it to WriteText, the step that turns line feeds into CR LF.
 */
#include "format.h"
#include "text.h"

namespace {

// Collects output within the capacity and counts everything offered.
struct Sink {
  char* text;
  u16 capacity;
  u16 length;
};

void Put(Sink& sink, char c) {
  // The + 1 keeps the last byte free for the terminator: with capacity 4, three characters are
  // stored. Capacity 0 stores nothing.
  if (sink.length + 1 < sink.capacity) sink.text[sink.length] = c;
  ++sink.length;
}

void PutPadded(Sink& sink, const char* field, u16 fieldLength, u16 width, bool left) {
  u16 pad = width > fieldLength ? (u16)(width - fieldLength) : 0;
  if (!left)
    while (pad--) Put(sink, ' ');
  for (u16 i = 0; i < fieldLength; ++i) Put(sink, field[i]);
  if (left)
    while (pad--) Put(sink, ' ');
}

u16 ReadNumber(const char*& p) {
  u16 n = 0;
  while (*p >= '0' && *p <= '9') n = (u16)(n * 10 + (*p++ - '0'));
  return n;
}

}  // namespace

u16 FormatText(char* text, u16 capacity, const char* format, FormatArgs args) {
  Sink sink = {text, capacity, 0};
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      Put(sink, *p);
      continue;
    }
    ++p;
    bool left = false;
    if (*p == '-') {
      left = true;
      ++p;
    }
    u16 width = ReadNumber(p);
    // -1 means that no precision was given, unlike an explicit 0, which cuts %s to nothing.
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = ReadNumber(p);
    }
    switch (*p) {
      case 's': {
        const char* s = __builtin_va_arg(args, const char*);
        if (!s) s = "(null)";
        u16 n = TextLength(s);
        if (precision >= 0 && n > precision) n = (u16)precision;
        PutPadded(sink, s, n, width, left);
        break;
      }
      case 'd': {
        long value = __builtin_va_arg(args, int);
        bool negative = value < 0;
        // Subtracting in unsigned arithmetic also gives the magnitude of the most negative int,
        // which a signed negation would overflow.
        unsigned long magnitude = negative ? 0UL - (unsigned long)value : (unsigned long)value;
        char digits[16];
        u16 n = 0;
        do {
          digits[n++] = (char)('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude);
        // Precision is the minimum count of digits, filled with zeros.
        while (precision >= 0 && n < precision && n < sizeof digits - 1) digits[n++] = '0';
        if (negative) digits[n++] = '-';
        char field[16];
        // The digits were collected lowest first with the sign last, so they are reversed for
        // printing: -5 under %4.2d collects 5, 0, - and becomes -05, then gets one blank in front.
        for (u16 i = 0; i < n; ++i) field[i] = digits[n - 1 - i];
        PutPadded(sink, field, n, width, left);
        break;
      }
      case 'c': {
        char c = (char)__builtin_va_arg(args, int);
        PutPadded(sink, &c, 1, width, left);
        break;
      }
      case '%':
        Put(sink, '%');
        break;
      case 0:
        // Stepping back makes the loop's ++p land on the terminator again instead of running past
        // it.
        --p;  // a lone % at the end prints nothing
        break;
      default:
        Put(sink, '%');
        Put(sink, *p);
        break;
    }
  }
  if (capacity) text[sink.length < capacity ? sink.length : capacity - 1] = 0;
  return sink.length;
}

u16 FormatTextTo(char* text, u16 capacity, const char* format, ...) {
  FormatArgs args;
  __builtin_va_start(args, format);
  u16 n = FormatText(text, capacity, format, args);
  __builtin_va_end(args);
  return n;
}

void WriteText(u16 handle, const char* text) {
  // Runs of plain characters are written at once; "\n" becomes CR LF.
  const char* run = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == 0) {
      if (p > run) DosWrite(handle, run, (u16)(p - run));
      if (*p == 0) break;
      DosWrite(handle, "\r\n", 2);
      run = p + 1;
    }
  }
}

void PrintTo(u16 handle, const char* format, ...) {
  static char buffer[601];
  FormatArgs args;
  __builtin_va_start(args, format);
  FormatText(buffer, sizeof buffer, format, args);
  __builtin_va_end(args);
  WriteText(handle, buffer);
}
