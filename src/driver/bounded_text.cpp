#include "driver/bounded_text.h"

bool JoinTexts(char* dest, uint32_t capacity, std::initializer_list<const char*> pieces) {
  uint32_t used = 0;
  bool fits = true;
  for (const char* piece : pieces) {
    for (const char* p = piece; p != nullptr && *p != '\0'; ++p) {
      if (used + 1 >= capacity) {
        fits = false;
        break;
      }
      dest[used++] = *p;
    }
    if (!fits) break;
  }
  if (capacity > 0) dest[used] = '\0';
  return fits;
}

