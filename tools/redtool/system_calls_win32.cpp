// The calls of system_calls.h on Windows. So far: the start (the command
// line from its wide form, the standard streams), the processors, the own
// path, the user's text, which is UTF-8 (redtool turns what the wide calls
// give into it), character sets through the system's code page tables, time
// through the C run-time's 64-bit calls, and patterns matched here as
// fnmatch matches them. Windows' tables give the bytes that
// a code page leaves undefined a character of their own (the C1 controls, or
// the private use area); iconv, and so redtool everywhere, takes them for no
// character, and so does this file.
#include <windows.h>
// after windows.h, whose types it uses
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "redtool/ansi_names.h"
#include "redtool/system_calls.h"

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr UINT kAscii = 20127;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A set as iconv names it: a Windows code page, or one of the Unicode forms
// that need no table.
enum class Form { kCodePage, kUtf16, kUtf32 };
struct CharacterSet {
  Form form;
  UINT codePage;
};

std::optional<CharacterSet> Named(const std::string& name) {
  if (name == "UTF-16LE") return CharacterSet{Form::kUtf16, 0};
  if (name == "UTF-32LE") return CharacterSet{Form::kUtf32, 0};
  UINT codePage = 0;
  if (name == "UTF-8") {
    codePage = CP_UTF8;
  } else if (name == "ASCII") {
    codePage = kAscii;
  } else if (name == "ISO-8859-1") {
    codePage = 28591;
  } else if (name.size() > 2 && name.compare(0, 2, "CP") == 0 &&
             name.find_first_not_of("0123456789", 2) == std::string::npos && name.size() <= 7) {
    codePage = static_cast<UINT>(std::stoul(name.substr(2)));
  }
  if (codePage == 0 || !IsValidCodePage(codePage)) return std::nullopt;
  return CharacterSet{Form::kCodePage, codePage};
}

// What a code page's table gives for a byte it leaves undefined, where
// iconv's has none: a C1 control, or a character of the private use area.
// Only code pages 932 and 950 have characters there in iconv's tables too
// (their user-defined areas, and 950's 0x80 as U+0080).
bool IsStandIn(char32_t c, UINT codePage) {
  if (codePage == 950 && c == 0x80) return false;
  const bool privateUse = c >= 0xE000 && c <= 0xF8FF;
  return (c >= 0x80 && c <= 0x9F) || (privateUse && codePage != 932 && codePage != 950);
}

// Where Windows' tables give a character and iconv's do not, iconv's are
// followed, so that a name reads alike on every system: 0xCA of code page
// 1255 (U+05BA, which Windows added later), and the user-defined areas of
// code page 950 (lead bytes 0x81 to 0xA0 and 0xFA to 0xFE); and ASCII's
// bytes past 0x7F.
bool IsNewerThanIconv(UINT codePage, std::string_view text) {
  if (codePage == 1255) return text.find('\xCA') != std::string_view::npos;
  if (codePage == kAscii) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;  // Windows' table maps them to NUL
    }
    return false;
  }
  if (codePage != 950) return false;
  for (size_t at = 0; at < text.size(); at++) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (!IsDBCSLeadByteEx(codePage, b)) continue;
    if ((b >= 0x81 && b <= 0xA0) || b >= 0xFA) return true;
    at++;  // the second byte of the pair
  }
  return false;
}

std::optional<std::u32string> Decode(const CharacterSet& set, std::string_view text) {
  std::u32string out;
  if (set.form == Form::kUtf32) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
      const char32_t c = b[0] | b[1] << 8 | b[2] << 16 | char32_t{b[3]} << 24;
      if (c > kLastCodePoint || IsSurrogate(c)) return std::nullopt;
      out += c;
    }
    return out;
  }
  std::u16string units;
  if (set.form == Form::kUtf16) {
    if (text.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                     static_cast<unsigned char>(text[i + 1]) << 8);
    }
  } else if (!text.empty()) {
    if (IsNewerThanIconv(set.codePage, text)) return std::nullopt;
    const int n = MultiByteToWideChar(set.codePage, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(set.codePage, MB_ERR_INVALID_CHARS, text.data(),
                        static_cast<int>(text.size()), wide.data(), n);
    units.assign(wide.begin(), wide.end());
  }
  const bool table = set.form == Form::kCodePage && set.codePage != CP_UTF8;
  for (size_t i = 0; i < units.size(); i++) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (IsSurrogate(c)) {
      return std::nullopt;
    }
    if (table && IsStandIn(c, set.codePage)) return std::nullopt;
    out += c;
  }
  return out;
}

std::optional<std::string> Encode(const CharacterSet& set, const std::u32string& text) {
  std::string out;
  if (set.form == Form::kUtf32) {
    for (char32_t c : text) {
      for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(c >> shift & 0xFF);
    }
    return out;
  }
  std::wstring wide;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  if (set.form == Form::kUtf16) {
    for (wchar_t u : wide) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  }
  if (wide.empty()) return out;
  // No best fit: a character the code page lacks is refused, never turned
  // into a look-alike.
  const bool utf8 = set.codePage == CP_UTF8;
  BOOL usedDefault = FALSE;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(set.codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  out.assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(set.codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                      n, nullptr, nullptr);
  // A character that decodes to a stand-in was none of the code page's.
  const std::optional<std::u32string> back = Decode(set, out);
  if (!back || *back != text) return std::nullopt;
  return out;
}

// East Asian wide and fullwidth characters, which take two columns; the
// combining marks, which take none.
int Columns(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F)) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

std::string Utf8(const wchar_t* wide) {
  std::string out;
  for (const wchar_t* at = wide; *at != L'\0'; at++) {
    char32_t c = static_cast<char16_t>(*at);
    if (c >= 0xD800 && c < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(*++at) - 0xDC00);
    } else if (IsSurrogate(c)) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, c);
  }
  return out;
}

// A console takes text as UTF-16 through WriteConsoleW, whatever its code
// page. The C run-time's descriptor of such a stream is pointed at a pipe,
// and a thread turns the UTF-8 that comes out of it into the console's
// characters, a sequence cut between two reads kept for the next.
struct ConsoleWriter {
  HANDLE console;
  HANDLE pipeOut;
  std::thread thread;
};
std::vector<ConsoleWriter*> consoleWriters;

void CopyToConsole(ConsoleWriter* w) {
  std::string pending;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(w->pipeOut, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    std::wstring wide;
    size_t at = 0;
    while (at < pending.size()) {
      const UserCharacter c = FirstUserCharacter(std::string_view(pending).substr(at));
      if (c.length == 0) {
        // A sequence that may yet be completed waits; a broken byte shows as U+FFFD.
        if (pending.size() - at < 4 && static_cast<unsigned char>(pending[at]) >= 0xC2) break;
        wide += L'\xFFFD';
        at++;
        continue;
      }
      if (c.code >= 0x10000) {
        wide += static_cast<wchar_t>(0xD800 + ((c.code - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF));
      } else {
        wide += static_cast<wchar_t>(c.code);
      }
      at += c.length;
    }
    pending.erase(0, at);
    DWORD written = 0;
    if (!wide.empty()) {
      WriteConsoleW(w->console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
  }
}

// At exit: what the streams hold goes out, the pipes close, and the threads
// finish writing before the process ends.
void FinishConsoleWriters() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (ConsoleWriter* w : consoleWriters) {
    const int fd = w == consoleWriters.front() ? _fileno(stdout) : _fileno(stderr);
    _close(fd);  // the pipe's last writing end: the thread reads to its end
    if (w->thread.joinable()) w->thread.join();
  }
}

void WriteThroughConsole(FILE* stream, DWORD which) {
  HANDLE console = GetStdHandle(which);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) return;
  HANDLE pipeIn = nullptr, pipeOut = nullptr;
  if (!CreatePipe(&pipeOut, &pipeIn, nullptr, 0)) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(pipeIn), _O_BINARY);
  if (fd < 0 || _dup2(fd, _fileno(stream)) != 0) {
    CloseHandle(pipeIn);
    CloseHandle(pipeOut);
    return;
  }
  _close(fd);
  auto* w = new ConsoleWriter{console, pipeOut, {}};
  w->thread = std::thread(CopyToConsole, w);
  consoleWriters.push_back(w);
}

}  // namespace

std::vector<std::string> StartProgram(int, char**) {
  // The bytes of both streams go out as they are: UTF-8 to a pipe or a file.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  WriteThroughConsole(stdout, STD_OUTPUT_HANDLE);
  WriteThroughConsole(stderr, STD_ERROR_HANDLE);
  if (!consoleWriters.empty()) std::atexit(FinishConsoleWriters);
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide != nullptr && i < count; i++) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

unsigned ProcessorsAllowed() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) n++;
  return n;
}

std::string OwnProgramPath() {
  // A path past MAX_PATH needs a larger buffer: grown until the path fits.
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return "";
    if (n < size) {
      path.resize(n);
      return Utf8(path.c_str());
    }
    if (size >= 32768) return "";
  }
}

std::string UserCharacterSet() { return "UTF-8"; }

UserCharacter FirstUserCharacter(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = b[0] < 0x80 ? 1 : b[0] >= 0xC2 && b[0] < 0xE0 ? 2
                        : b[0] >= 0xE0 && b[0] < 0xF0               ? 3
                        : b[0] >= 0xF0 && b[0] < 0xF5               ? 4
                                                                    : 0;
  if (length == 0 || length > text.size()) return {0, 0};
  char32_t c = length == 1 ? b[0] : b[0] & (0x7F >> length);
  for (size_t i = 1; i < length; i++) {
    if ((b[i] & 0xC0) != 0x80) return {0, 0};
    c = c << 6 | (b[i] & 0x3F);
  }
  // The shortest form only, and only code points that are characters.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > kLastCodePoint || IsSurrogate(c)) return {0, 0};
  return {length, c};
}

std::optional<std::string> UserCharacterBytes(char32_t c) {
  if (c > kLastCodePoint || IsSurrogate(c)) return std::nullopt;
  std::string out;
  AppendUtf8(out, c);
  return out;
}

int UserTextColumns(std::string_view text) {
  int columns = 0;
  for (size_t at = 0; at < text.size();) {
    const UserCharacter c = FirstUserCharacter(text.substr(at));
    if (c.length == 0 || c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F)) return -1;
    columns += Columns(c.code);
    at += c.length;
  }
  return columns;
}

std::optional<std::string> ConvertText(const std::string& from, const std::string& to,
                                       std::string_view text) {
  const std::optional<CharacterSet> source = Named(from), target = Named(to);
  if (!source || !target) return std::nullopt;
  const std::optional<std::u32string> characters = Decode(*source, text);
  if (!characters) return std::nullopt;
  return Encode(*target, *characters);
}

bool SplitTime(std::time_t when, bool universal, std::tm* parts) {
  const __time64_t at = when;
  return (universal ? _gmtime64_s(parts, &at) : _localtime64_s(parts, &at)) == 0;
}

std::time_t UniversalTime(const std::tm& parts) {
  std::tm copy = parts;
  const __time64_t at = _mkgmtime64(&copy);
  return at == -1 ? static_cast<std::time_t>(-1) : static_cast<std::time_t>(at);
}

std::optional<long> LocalOffset(std::time_t when) {
  // The local clock's reading taken as UTC, less the time itself.
  std::tm parts{};
  if (!SplitTime(when, false, &parts)) return std::nullopt;
  parts.tm_isdst = 0;
  const __time64_t asUniversal = _mkgmtime64(&parts);
  if (asUniversal == -1) return std::nullopt;
  return static_cast<long>(asUniversal - static_cast<__time64_t>(when));
}

namespace {

// The next character of text at *at (a byte that is none stands for itself),
// *at moved past it.
char32_t NextCharacter(std::string_view text, size_t* at) {
  const UserCharacter c = FirstUserCharacter(text.substr(*at));
  if (c.length == 0) return static_cast<unsigned char>(text[(*at)++]);
  *at += c.length;
  return c.code;
}

bool InClass(std::string_view name, char32_t c) {
  const bool ascii = c < 0x80;
  const int b = static_cast<int>(c);
  if (name == "alpha") return ascii && std::isalpha(b);
  if (name == "digit") return ascii && std::isdigit(b);
  if (name == "alnum") return ascii && std::isalnum(b);
  if (name == "upper") return ascii && std::isupper(b);
  if (name == "lower") return ascii && std::islower(b);
  if (name == "space") return ascii && std::isspace(b);
  if (name == "punct") return ascii && std::ispunct(b);
  if (name == "xdigit") return ascii && std::isxdigit(b);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return ascii && std::iscntrl(b);
  if (name == "print") return ascii && std::isprint(b);
  if (name == "graph") return ascii && std::isgraph(b);
  return false;
}

// A bracket expression at pattern[*at] (just past its "["): whether c is in
// it, *at moved past its "]". False in *whole when there is no closing "]":
// the "[" is then an ordinary character.
bool InBracket(std::string_view pattern, size_t* at, char32_t c, bool* whole) {
  size_t i = *at;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    i++;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    if (pattern.compare(i, 2, "[:") == 0) {
      const size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        found = found || InClass(pattern.substr(i + 2, end - i - 2), c);
        i = end + 2;
        continue;
      }
    }
    const char32_t low = NextCharacter(pattern, &i);
    char32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      i++;
      high = NextCharacter(pattern, &i);
    }
    found = found || (low <= c && c <= high);
  }
  if (i >= pattern.size()) {
    *whole = false;
    return false;
  }
  *whole = true;
  *at = i + 1;
  return found != negated;
}

bool Matches(std::string_view pattern, size_t p, std::string_view name, size_t n) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') p++;
      if (p == pattern.size()) return true;
      for (size_t from = n; from <= name.size();) {
        if (Matches(pattern, p, name, from)) return true;
        if (from == name.size()) break;
        NextCharacter(name, &from);
      }
      return false;
    }
    if (n == name.size()) return false;
    const char32_t c = NextCharacter(name, &n);
    if (pattern[p] == '?') {
      p++;
      continue;
    }
    if (pattern[p] == '[') {
      size_t at = p + 1;
      bool whole = false;
      const bool in = InBracket(pattern, &at, c, &whole);
      if (whole) {
        if (!in) return false;
        p = at;
        continue;
      }
    }
    if (NextCharacter(pattern, &p) != c) return false;
  }
  return n == name.size();
}

}  // namespace

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  return Matches(pattern, 0, name, 0);
}
