/*
 * Screens null arguments before handing over to the C library; room in the destination is not
 * checked, so the caller must ensure it.
 */
#include "diag/safe.h"

#include <cstring>

uint32_t SafeStrLen(const char* text) {
  return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

char* SafeStrCpy(char* dest, const char* source) {
  if (dest == nullptr || source == nullptr) return nullptr;
  return std::strcpy(dest, source);
}

char* SafeStrCat(char* dest, const char* source) {
  if (dest == nullptr) return nullptr;
  if (source != nullptr) std::strcat(dest, source);
  return dest;
}

void SafeMemCpy(void* dest, const void* source, uint32_t count) {
  // memmove lets the two ranges overlap.
  if (dest != nullptr && source != nullptr && count != 0) std::memmove(dest, source, count);
}

void SafeMemSet(void* dest, int value, uint32_t count) {
  if (dest != nullptr && count != 0) std::memset(dest, value, count);
}

bool EqualNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    // Both texts end here, since x equals y.
    if (x == '\0') return true;
  }
}
