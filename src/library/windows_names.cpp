// Name keys as Windows matches names (see windows_names.h).
#include "library/windows_names.h"

namespace {

// The letters of each single-byte code page beyond ASCII, in pairs of bytes:
// a lower-case letter, then its upper-case one. Each pair is the Unicode
// upper case of the character where the code page holds it; a letter whose
// upper case is an ASCII one (the Turkish dotless i) is left as it is, as
// the upcase table of NTFS leaves it. 874 (Thai) and 1255 (Hebrew) have no
// letters of two cases.
struct FoldPairs {
  unsigned codePage;
  const char* pairs;
};
const FoldPairs kFoldPairs[] = {
    {1250, "\x9A\x8A\x9C\x8C\x9D\x8D\x9E\x8E\x9F\x8F\xB3\xA3\xB9\xA5\xBA\xAA"
         "\xBE\xBC\xBF\xAF\xE0\xC0\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4\xE5\xC5"
         "\xE6\xC6\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB\xEC\xCC\xED\xCD"
         "\xEE\xCE\xEF\xCF\xF0\xD0\xF1\xD1\xF2\xD2\xF3\xD3\xF4\xD4\xF5\xD5"
         "\xF6\xD6\xF8\xD8\xF9\xD9\xFA\xDA\xFB\xDB\xFC\xDC\xFD\xDD\xFE\xDE"},
    {1251, "\x83\x81\x90\x80\x9A\x8A\x9C\x8C\x9D\x8D\x9E\x8E\x9F\x8F\xA2\xA1"
         "\xB3\xB2\xB4\xA5\xB8\xA8\xBA\xAA\xBC\xA3\xBE\xBD\xBF\xAF\xE0\xC0"
         "\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4\xE5\xC5\xE6\xC6\xE7\xC7\xE8\xC8"
         "\xE9\xC9\xEA\xCA\xEB\xCB\xEC\xCC\xED\xCD\xEE\xCE\xEF\xCF\xF0\xD0"
         "\xF1\xD1\xF2\xD2\xF3\xD3\xF4\xD4\xF5\xD5\xF6\xD6\xF7\xD7\xF8\xD8"
         "\xF9\xD9\xFA\xDA\xFB\xDB\xFC\xDC\xFD\xDD\xFE\xDE\xFF\xDF"},
    {1252, "\x9A\x8A\x9C\x8C\x9E\x8E\xE0\xC0\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4"
         "\xE5\xC5\xE6\xC6\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB\xEC\xCC"
         "\xED\xCD\xEE\xCE\xEF\xCF\xF0\xD0\xF1\xD1\xF2\xD2\xF3\xD3\xF4\xD4"
         "\xF5\xD5\xF6\xD6\xF8\xD8\xF9\xD9\xFA\xDA\xFB\xDB\xFC\xDC\xFD\xDD"
         "\xFE\xDE\xFF\x9F"},
    {1253, "\xB5\xCC\xDC\xA2\xDD\xB8\xDE\xB9\xDF\xBA\xE1\xC1\xE2\xC2\xE3\xC3"
         "\xE4\xC4\xE5\xC5\xE6\xC6\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB"
         "\xEC\xCC\xED\xCD\xEE\xCE\xEF\xCF\xF0\xD0\xF1\xD1\xF2\xD3\xF3\xD3"
         "\xF4\xD4\xF5\xD5\xF6\xD6\xF7\xD7\xF8\xD8\xF9\xD9\xFA\xDA\xFB\xDB"
         "\xFC\xBC\xFD\xBE\xFE\xBF"},
    {1254, "\x9A\x8A\x9C\x8C\xE0\xC0\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4\xE5\xC5"
         "\xE6\xC6\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB\xEC\xCC\xED\xCD"
         "\xEE\xCE\xEF\xCF\xF0\xD0\xF1\xD1\xF2\xD2\xF3\xD3\xF4\xD4\xF5\xD5"
         "\xF6\xD6\xF8\xD8\xF9\xD9\xFA\xDA\xFB\xDB\xFC\xDC\xFE\xDE\xFF\x9F"},
    {1256, "\x9C\x8C"},
    {1257, "\xB8\xA8\xBA\xAA\xBF\xAF\xE0\xC0\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4"
         "\xE5\xC5\xE6\xC6\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB\xEC\xCC"
         "\xED\xCD\xEE\xCE\xEF\xCF\xF0\xD0\xF1\xD1\xF2\xD2\xF3\xD3\xF4\xD4"
         "\xF5\xD5\xF6\xD6\xF8\xD8\xF9\xD9\xFA\xDA\xFB\xDB\xFC\xDC\xFD\xDD"
         "\xFE\xDE"},
    {1258, "\x9C\x8C\xE0\xC0\xE1\xC1\xE2\xC2\xE3\xC3\xE4\xC4\xE5\xC5\xE6\xC6"
         "\xE7\xC7\xE8\xC8\xE9\xC9\xEA\xCA\xEB\xCB\xED\xCD\xEE\xCE\xEF\xCF"
         "\xF0\xD0\xF1\xD1\xF3\xD3\xF4\xD4\xF5\xD5\xF6\xD6\xF8\xD8\xF9\xD9"
         "\xFA\xDA\xFB\xDB\xFC\xDC\xFD\xDD\xFF\x9F"},
};

// Lead bytes of the double-byte code pages: the first byte of a character
// of two, whose second byte is never folded (it may be an ASCII letter's).
bool IsLeadByte(unsigned codePage, unsigned char b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

const char* PairsOf(unsigned codePage) {
  for (const FoldPairs& f : kFoldPairs) {
    if (f.codePage == codePage) return f.pairs;
  }
  return "";
}

unsigned char Upper(const char* pairs, unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 'a' + 'A');
  if (b < 0x80) return b;
  for (const char* p = pairs; p[0] != '\0'; p += 2) {
    if (static_cast<unsigned char>(p[0]) == b) return static_cast<unsigned char>(p[1]);
  }
  return b;
}

}  // namespace

unsigned WindowsNameLength(const char* name) {
  unsigned length = 0;
  while (length < kMemberNameBytes && name[length] != '\0') ++length;
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  return length;
}

void WindowsFileKey(const char* name, unsigned codePage, char key[kFileKeyBytes]) {
  const unsigned length = WindowsNameLength(name);
  const char* pairs = PairsOf(codePage);
  unsigned i = 0;
  while (i < length) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(codePage, b) && i + 1 < length) {
      key[i] = name[i];
      key[i + 1] = name[i + 1];
      i += 2;
      continue;
    }
    key[i++] = static_cast<char>(Upper(pairs, b));
  }
  for (; i < kFileKeyBytes; ++i) key[i] = '\0';
}

bool SameWindowsFile(const char* a, const char* b, unsigned codePage) {
  char x[kFileKeyBytes], y[kFileKeyBytes];
  WindowsFileKey(a, codePage, x);
  WindowsFileKey(b, codePage, y);
  for (unsigned i = 0; i < kFileKeyBytes; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}
