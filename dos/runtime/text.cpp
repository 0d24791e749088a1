/*
 * Handles zero-terminated strings and raw bytes with plain loops; the bounded copy and append take
 * the target's whole capacity, terminator included.
 */
#include "text.h"

extern "C" void* memset(void* target, int value, unsigned long count) {
  unsigned char* p = (unsigned char*)target;
  while (count--) *p++ = (unsigned char)value;
  return target;
}

extern "C" void* memcpy(void* target, const void* source, unsigned long count) {
  unsigned char* p = (unsigned char*)target;
  const unsigned char* q = (const unsigned char*)source;
  while (count--) *p++ = *q++;
  return target;
}

u16 TextLength(const char* text) {
  u16 n = 0;
  while (text[n]) ++n;
  return n;
}

void TextCopy(char* target, const char* source, u16 capacity) {
  if (capacity == 0) return;
  u16 n = 0;
  for (; source[n] && n + 1 < capacity; ++n) target[n] = source[n];
  target[n] = 0;
}

void TextAppend(char* target, const char* source, u16 capacity) {
  u16 used = TextLength(target);
  // A target that already fills its capacity stays as it is; otherwise the copy starts on the old
  // terminator with the remaining room.
  if (used < capacity) TextCopy(target + used, source, (u16)(capacity - used));
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

bool TextEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (UpperCase(*a) != UpperCase(*b)) return false;
  // Equal only if both ended together: "ab" against "abc" leaves 0 against c.
  return *a == *b;
}
