// The loader's run-time under Wine, linked as the loader is (our start-up, no
// C run-time library): the memory and text routines at every small size and
// alignment, the heap, getenv, and the static constructors. Prints each check
// that fails and ends with exit code 1 if any did, 0 otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "winapi.h"

namespace {
// Counts failed checks over the whole run; anything but zero turns into exit code 1.
int failures = 0;

// The numbers a and b tell which round of a loop failed, mostly the size and an offset. The line
// is formatted by wsprintfA, a system call, as there is no C library to print with. That call is
// not told the buffer's size, so the text must stay well below 256 characters.
void Check(bool ok, const char* what, int a = 0, int b = 0) {
  if (ok) return;
  ++failures;
  char line[256];
  int n = wsprintfA(line, "FAIL: %s (%d, %d)\r\n", what, a, b);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

// Guard bytes around every destination show a routine that writes too far.
constexpr size_t kGuard = 8;
// The largest size tried. The buffers below are sized from it, with room for the offsets.
constexpr size_t kMost = 70;
// None of the 78 source bytes made by Pattern has this value, nor does the fill value 0xAB, so a
// stray byte cannot pass for a guard.
constexpr uint8_t kGuardByte = 0xEE;

// Text comparison of our own: the run-time has no strcmp, as the loader needs none.
bool Same(const char* a, const char* b) {
  // A null from getenv then counts as a failed check instead of being read through.
  if (a == nullptr || b == nullptr) return false;
  while (*a != '\0' && *a == *b) ++a, ++b;
  // True only if both texts ended together: "AB" against "ABC" stops at NUL and C.
  return *a == *b;
}

// Neighbouring bytes differ by 7 and the values repeat only after 256 bytes, so a copy from a
// wrong offset shows.
uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// Tries sizes 0 to 70 with each pairing of four source and four destination offsets. The furthest
// byte looked at is dest[8 + 3 + 70], index 81 of 94.
void CheckCopiesAndFills() {
  uint8_t source[kMost + 8];
  uint8_t dest[kGuard + kMost + 8 + kGuard];
  for (size_t i = 0; i < sizeof source; ++i) source[i] = Pattern(i);
  for (size_t size = 0; size <= kMost; ++size) {
    for (size_t from = 0; from < 4; ++from) {
      for (size_t to = 0; to < 4; ++to) {
        uint8_t* d = dest + kGuard + to;
        std::memset(dest, kGuardByte, sizeof dest);
        Check(memcpy(d, source + from, size) == d, "memcpy result", int(size), int(to));
        bool same = true;
        for (size_t i = 0; i < size; ++i) same = same && d[i] == source[from + i];
        // Both offsets go into one number: 13 means from 3 and to 1.
        Check(same, "memcpy bytes", int(size), int(from * 4 + to));
        Check(d[-1] == kGuardByte && d[size] == kGuardByte, "memcpy bounds", int(size), int(to));

        // Only the low byte of the value may be used, so 0x1AB has to fill with 0xAB.
        Check(memset(d, 0x1AB, size) == d, "memset result", int(size), int(to));
        bool filled = true;
        for (size_t i = 0; i < size; ++i) filled = filled && d[i] == 0xAB;
        Check(filled, "memset bytes", int(size), int(to));
        Check(d[-1] == kGuardByte && d[size] == kGuardByte, "memset bounds", int(size), int(to));
      }
    }
  }
}

void CheckMovesThatOverlap() {
  for (size_t size = 0; size <= kMost; ++size) {
    for (int shift = -5; shift <= 5; ++shift) {
      uint8_t block[kGuard + kMost + 16 + kGuard];
      uint8_t expected[sizeof block];
      for (size_t i = 0; i < sizeof block; ++i) block[i] = expected[i] = Pattern(i);
      uint8_t* source = block + kGuard + 5;
      // With a positive shift the destination lies above the source, where copying upwards would
      // overwrite bytes not yet read; a negative shift is the opposite case.
      uint8_t* dest = source + shift;
      uint8_t copy[kMost];
      // The expected block is built through a separate copy, so it does not depend on overlapping
      // moves being right.
      for (size_t i = 0; i < size; ++i) copy[i] = source[i];
      for (size_t i = 0; i < size; ++i) expected[(dest - block) + i] = copy[i];
      Check(memmove(dest, source, size) == dest, "memmove result", int(size), shift);
      // The whole block is compared, so a write outside the moved range is found too.
      Check(std::memcmp(block, expected, sizeof block) == 0, "memmove bytes", int(size), shift);
    }
  }
}

void CheckComparesAndSearches() {
  const uint8_t low[] = {1, 2, 3, 0x01};
  // 0x80 must rank above 0x01; as a signed char it would be -128 and rank below.
  const uint8_t high[] = {1, 2, 3, 0x80};
  Check(memcmp(low, high, 3) == 0, "memcmp equal");
  Check(memcmp(low, high, 4) < 0 && memcmp(high, low, 4) > 0, "memcmp bytes unsigned");
  Check(memcmp(low, high, 0) == 0, "memcmp of nothing");

  const char text[] = "SETUP\xC9XE";
  Check(memchr(text, 0xC9, sizeof text) == text + 5, "memchr byte from 0x80 up");
  // The value may arrive negative from a signed char and must still match the byte 0xC9.
  Check(memchr(text, static_cast<char>(0xC9), sizeof text) == text + 5, "memchr negative value");
  // The X is at index 6, beyond the five bytes allowed.
  Check(memchr(text, 'X', 5) == nullptr, "memchr stops at the count");
  Check(memchr(text, 'S', 0) == nullptr, "memchr of nothing");

  char buffer[32];
  Check(strcpy(buffer, "C:\\TEMP") == buffer && strlen(buffer) == 7, "strcpy");
  Check(strcat(buffer, "\\mutex.sfx") == buffer, "strcat result");
  Check(Same(buffer, "C:\\TEMP\\mutex.sfx") && strlen(buffer) == 17, "strcat");
  Check(strlen("") == 0, "strlen of an empty text");
}

void CheckHeap() {
  uint8_t* first = static_cast<uint8_t*>(calloc(300, 7));
  Check(first != nullptr, "calloc");
  if (first) {
    // Dirties all 300 * 7 = 2100 bytes before the free. If the next calloc of the same total gets
    // this block again, it has to clear it.
    std::memset(first, 0x5A, 2100);
    free(first);
  }
  uint8_t* second = static_cast<uint8_t*>(calloc(2100, 1));
  bool zero = second != nullptr;
  for (size_t i = 0; zero && i < 2100; ++i) zero = second[i] == 0;
  Check(zero, "calloc fills with zeros");
  free(second);
  // With a 32-bit size_t, 0x7FFFFFFF * 3 keeps only 0x7FFFFFFD. The answer has to be null, not a
  // block shorter than was asked for.
  volatile size_t many = SIZE_MAX / 2;  // volatile: the compiler may not see the wrap coming
  Check(calloc(many, 3) == nullptr, "calloc of a size that wraps");
  free(nullptr);
}

void CheckEnvironment() {
  static char longValue[32768];
  // The variables are set while the program runs, so getenv has to see the current environment.
  // Each result is checked before the next getenv call.
  SetEnvironmentVariableA("TARVEX_CHECK", "C:\\TEMP");
  const char* value = getenv("TARVEX_CHECK");
  Check(Same(value, "C:\\TEMP"), "getenv of a value");
  value = getenv("tarvex_check");
  Check(Same(value, "C:\\TEMP"), "getenv without regard to case");
  Check(getenv("TARVEX_CHEC") == nullptr, "getenv of a name that only begins another");
  Check(getenv("") == nullptr, "getenv of no name");

  SetEnvironmentVariableA("TARVEX_EMPTY", "");
  value = getenv("TARVEX_EMPTY");
  // A variable set empty is not the same as none: it gives a pointer to an empty text, not null.
  Check(value != nullptr && value[0] == '\0', "getenv of a variable set empty");
  Check(getenv("TARVEX_EMPT") == nullptr, "getenv of the beginning of an empty one's name");
  SetEnvironmentVariableA("TARVEX_EMPTY", nullptr);
  Check(getenv("TARVEX_EMPTY") == nullptr, "getenv of a variable removed");

  // A value far longer than any path: 32766 characters (Wine fails on one more,
  // the longest that Windows allows).
  std::memset(longValue, 'v', 32766);
  longValue[32766] = '\0';
  SetEnvironmentVariableA("TARVEX_LONG", longValue);
  value = getenv("TARVEX_LONG");
  // The -1 in the report marks a null result, which no length can be mistaken for.
  Check(value != nullptr && strlen(value) == 32766, "getenv of a long value",
        value ? int(strlen(value)) : -1);
}

// A static constructor: the start-up runs it before WinMain.
[[gnu::noinline]] int Constructed() {
  // Volatile keeps the compiler from working out 42 in advance; if the constructors did not run,
  // the variable would still be 0.
  static volatile int seed = 41;
  return seed + 1;
}
int constructed = Constructed();
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Check(constructed == 42, "the static constructors ran", constructed);
  Check(instance == GetModuleHandleA(nullptr), "the instance handle");
  CheckCopiesAndFills();
  CheckMovesThatOverlap();
  CheckComparesAndSearches();
  CheckHeap();
  CheckEnvironment();
  exit(failures == 0 ? 0 : 1);
}
