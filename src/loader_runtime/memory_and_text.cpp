// The memory and text routines of the C library that the loader's code and
// the compiler call (the compiler also calls memcpy, memset and memmove for
// copies and fills of its own). Compiled without the compiler's built-in
// versions, so that none of these becomes a call to itself.
#include <cstddef>

extern "C" {

void* memcpy(void* dest, const void* source, size_t count) {
  void* d = dest;
  const void* s = source;
  size_t words = count / 4;
  size_t rest = count % 4;
  asm volatile("rep movsl\n\tmov %3, %2\n\trep movsb"
               : "+D"(d), "+S"(s), "+c"(words)
               : "r"(rest)
               : "memory");
  return dest;
}

void* memmove(void* dest, const void* source, size_t count) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  // Forwards unless the destination starts inside the source.
  if (d <= s || d >= s + count) return memcpy(dest, source, count);
  while (count-- > 0) d[count] = s[count];
  return dest;
}

void* memset(void* dest, int value, size_t count) {
  void* d = dest;
  unsigned byte = static_cast<unsigned char>(value);
  unsigned word = byte * 0x01010101u;
  size_t words = count / 4;
  size_t rest = count % 4;
  asm volatile("rep stosl\n\tmov %3, %1\n\trep stosb"
               : "+D"(d), "+c"(words), "+a"(word)
               : "r"(rest)
               : "memory");
  return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; count > 0; --count, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* block, int value, size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(block);
  for (; count > 0; --count, ++at) {
    if (*at == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  const char* end = text;
  while (*end != '\0') ++end;
  return static_cast<size_t>(end - text);
}

char* strcpy(char* dest, const char* source) {
  char* d = dest;
  while ((*d++ = *source++) != '\0') {
  }
  return dest;
}

char* strcat(char* dest, const char* source) {
  strcpy(dest + strlen(dest), source);
  return dest;
}

}  // extern "C"
