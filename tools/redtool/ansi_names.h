// Member names are 8-bit text in the ANSI code page of the Windows that made
// the installer (the loader compares and creates them as they stand). redtool
// writes them in Windows-1252 and reads them in Windows-1252 unless told the
// code page (--codepage); the user's own names are in the locale's encoding.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The code page that library names are written and read in by default.
constexpr unsigned kDefaultCodePage = 1252;

// True for the ANSI code pages of Windows that names can be read in: 874,
// 932, 936, 949, 950 and 1250 to 1258.
bool IsAnsiCodePage(unsigned codePage);
// Those code pages, for a message: "874, 932, ..., 1258".
std::string AnsiCodePageList();
// The code page that library names are read in from now on (set once, before
// any name is read; kDefaultCodePage until then).
void ReadNamesInCodePage(unsigned codePage);
// The code page names are read in.
unsigned NamesCodePage();

// The name in the ANSI code page (Windows-1252 unless another is named);
// nullopt when a character of it has no place there or the name is not valid
// text of the locale. misfits, when given, is set to those characters, in the
// locale's encoding as the terminal shows them, each once.
std::optional<std::string> LocaleToAnsi(const std::string& name, unsigned codePage = kDefaultCodePage,
                                        std::string* misfits = nullptr);

// "Windows-1252", "code page 932": a code page named for a message.
std::string CodePageName(unsigned codePage);

// True for the code pages whose characters take one or two bytes (932, 936,
// 949, 950): a name cannot be cut at any byte there.
bool IsDoubleByteCodePage(unsigned codePage);

// Library names read in the code page names are read in, gathered to tell
// whether they look like another code page's: a byte that is no character
// there, or a character no name is made of (punctuation or a symbol in the
// middle of letters), where every name reads as plain text in another code
// page.
class CodePageGuess {
 public:
  void See(std::string_view name);
  // A hint naming the code pages the names read as text in and --codepage,
  // for standard error; empty when the names look right, or read no better
  // in any other code page.
  std::string Hint() const;

 private:
  static constexpr size_t kMostKept = 64;  // names enough to judge by
  std::vector<std::string> kept_;          // non-ASCII names, the first kMostKept
  bool misread_ = false;                   // one of them looks wrong
};

// A library's name as a person's terminal shows it (redtool/shown_text.h):
// converted from the code page to the locale's encoding, with every control
// character, backslash and character that either side cannot hold escaped.
// escaped, when given, is set when anything but a backslash had to be escaped.
std::string ShownName(std::string_view name, bool* escaped = nullptr);

// The name as Unicode text in UTF-8, for JSON: a byte that is no character of
// the code page becomes U+FFFD (the raw bytes tell the rest).
std::string UnicodeName(std::string_view name);

// Text in the locale's encoding as UTF-8, a byte that is no character of the
// locale as U+FFFD.
std::string LocaleToUtf8(std::string_view text);

// The bytes as upper-case hex, two digits a byte.
std::string HexBytes(std::string_view bytes);

// Appends the code point c to out in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The guess's hint on standard error, unless there is none or quiet (-q).
void TellCodePageHint(const CodePageGuess& guess, bool quiet);
