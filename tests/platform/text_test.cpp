// wsprintfA as the system's messages use it: every case runs against the host
// stand-in and, in the win32 build, against the system's own formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "winapi.h"

namespace {

struct IntCase {
  const char* format;
  int32_t value;
  const char* expected;
};

// Numbers: width, precision (the fewest characters of sign and digits), the
// flags, and 32-bit reads for every size.
const IntCase kIntCases[] = {
    {"%d", -42, "-42"},
    {"%i", 7, "7"},
    {"%u", -42, "4294967254"},
    {"%lu", -1, "4294967295"},
    {"%ld", INT32_MIN, "-2147483648"},
    {"%hu", 0x12345, "74565"},  // no narrowing to 16 bits
    {"%x", -42, "ffffffd6"},
    {"%X", 0xBEEF, "BEEF"},
    {"%#x", 0x1F, "0x1f"},
    {"%#X", 0x1F, "0X1F"},
    {"%#x", 0, "0x0"},
    {"%#5x", 5, "    0x5"},   // the prefix stands outside the width
    {"%#08x", 5, "0x00000005"},
    {"%#.4x", 5, "0x0005"},
    {"%08X", -7, "FFFFFFF9"},
    {"%2.2d", 5, "05"},
    {"%2.2d", 0, "00"},
    {"%2.2d", 12, "12"},
    {"%2.2d", 123, "123"},
    {"%2.2d", -7, "-7"},      // the sign counts towards the precision
    {"%.3d", -7, "-07"},
    {"%5.3d", 5, "  005"},
    {"%-5.3d", 5, "005  "},
    {"%05d", -42, "-0042"},
    {"%05.3d", 5, "00005"},   // zero padding fills the width
    {"%08.3d", -42, "-0000042"},
    {"%-05d", -42, "-42  "},  // left alignment wins over zeros
    {"%5d", 42, "   42"},
    {"%-5d", 42, "42   "},
    {"%.0d", 0, "0"},
    {"%00005d", 5, "00005"},
    {"%lld", 5, "ld"},        // one size letter; the second is no type
    {"%+d", 5, "+d"},         // '+' is no flag of Win32
    {"[%0-5d]", 5, "[-5d]"},  // flags in their own order only
};

TEST(Wsprintf, NumbersFollowTheWin32Rules) {
  for (const IntCase& c : kIntCases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    int n = wsprintfA(out, c.format, c.value);
    EXPECT_STREQ(out, c.expected) << c.format << " " << c.value;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
  }
}

struct TextCase {
  const char* format;
  const char* value;
  const char* expected;
};

const TextCase kTextCases[] = {
    {"%s", "hello", "hello"},
    {"%-63s|", "name", "name                                                           |"},
    {"%8s", "name", "    name"},
    {"%-8s|", "name", "name    |"},
    {"%.3s", "hello", "hel"},
    {"%10.2s", "hello", "        he"},
    {"%.0s", "hello", "hello"},  // precision 0 is none
    {"%07s", "hi", "     hi"},   // no zeros for texts
    {"%s", nullptr, "(null)"},
    {"%s!", "", "!"},
    {"100%%", "", "100%"},
    {"%q", "", "q"},             // no directive: the letter as text
    {"[%5]", "", "[     ]"},     // ... after blanks for the width
};

TEST(Wsprintf, TextsFollowTheWin32Rules) {
  for (const TextCase& c : kTextCases) {
    char out[128];
    wsprintfA(out, c.format, c.value);
    EXPECT_STREQ(out, c.expected) << c.format;
  }
}

TEST(Wsprintf, CharactersTakeWidthButNoZeros) {
  char out[32];
  wsprintfA(out, "[%c][%3c][%-3c][%03c]", 'A', 'B', 'C', 'D');
  EXPECT_STREQ(out, "[A][  B][C  ][  D]");
  wsprintfA(out, "%c:\\", 'Z');
  EXPECT_STREQ(out, "Z:\\");
}

TEST(Wsprintf, MixedDirectivesReadTheirArgumentsInOrder) {
  char out[256];
  unsigned long freeBytes = 4294967295ul;
  wsprintfA(out, "Drive %c: only has %lu bytes free, and this installation program must write %u bytes to continue.",
            'C', freeBytes, 573440u);
  EXPECT_STREQ(out,
               "Drive C: only has 4294967295 bytes free, and this installation program must write "
               "573440 bytes to continue.");
  wsprintfA(out, "%s|%d|%s|%x", "a", -1, "b", 255);
  EXPECT_STREQ(out, "a|-1|b|ff");
}

#ifndef _WIN32
TEST(Wsprintf, SizedDirectivesReadThirtyTwoBitsOnTheHostToo) {
  // The host's long is 64 bits; a Win32 long is 32, and so is what %lu takes.
  char out[64];
  wsprintfA(out, "%lu|%ld|%lx|%s", 0x100000005ul, 0xFFFFFFFFul, 0xABCDEF0012345678ul, "next");
  EXPECT_STREQ(out, "5|-1|12345678|next");
}
#endif

TEST(Wsprintf, OutputStopsAt1023CharactersAndATerminator) {
  static char out[2048];
  for (size_t length : {1022u, 1023u, 1024u, 1500u}) {
    std::string text(length, 'a');
    std::memset(out, '#', sizeof out);
    wsprintfA(out, "%s", text.c_str());
    size_t kept = length < 1023 ? length : 1023;
    EXPECT_EQ(std::strlen(out), kept) << length;
    EXPECT_EQ(out[1024], '#') << "nothing is written past the limit, length " << length;
  }
  // The cut falls in the middle of a number too.
  std::string text(1020, 'a');
  wsprintfA(out, "%s%d", text.c_str(), 12345);
  EXPECT_EQ(std::string(out + 1018), "aa123");
}

TEST(Wsprintf, TheVaListFormMatches) {
  auto format = [](char* out, const char* f, ...) {
    va_list args;
    va_start(args, f);
    int n = wvsprintfA(out, f, args);
    va_end(args);
    return n;
  };
  char out[64];
  EXPECT_EQ(format(out, "%s=%lu", "size", 30720u), 10);
  EXPECT_STREQ(out, "size=30720");
}

TEST(SystemErrorTexts, KnowTheFileErrorsAndRefuseUnknownCodes) {
  char text[300];
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_INVALID_HANDLE, ERROR_DISK_FULL}) {
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    ASSERT_GT(n, 2u) << code;
    EXPECT_EQ(n, std::strlen(text));
    EXPECT_EQ(std::string(text + n - 2), "\r\n") << code;
  }
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           0x2000FFFFu, 0, text, sizeof text, nullptr),
            0u);
  // A text that does not fit the buffer is refused, not cut.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_FILE_NOT_FOUND, 0, text, 4, nullptr),
            0u);
}

}  // namespace
