// The calls redtool makes that differ from one system to another, and nothing
// else: every other file of redtool is the same on all of them. One
// implementation file a system:
//   system_calls_linux.cpp  Linux: files with no name (O_TMPFILE) named
//                           through /proc, memfd_create, renameat2, the
//                           affinity mask, /proc/self/exe
//   system_calls_plain.cpp  any POSIX system (macOS, the BSDs): only calls
//                           that POSIX itself defines
//   system_calls_win32.cpp  Windows: so far the start (the wide command
//                           line, the console), the processors, the own
//                           path, the user's text and the character sets
// The build picks one (TARVEX_PLAIN_POSIX chooses the second on Linux); what
// every POSIX system shares (the locale's text, iconv) is in
// system_calls_posix.cpp beside either.
// The digests come from the system's cryptography, one file a provider:
//   sha256_libcrypto.cpp    OpenSSL's libcrypto (the POSIX systems)
//   sha256_win32.cpp        CNG, the BCrypt calls of Windows Vista and later
// Results follow POSIX: a descriptor or 0 for success, -1 or an errno value
// for a failure, as each call says.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vector>

// ---- Files with no name ---------------------------------------------------
// Opens a new file with no name in the folder open as dirFd, for reading and
// writing, mode 0600. linkable: whether it may be given a name later
// (NameUnnamedFile); a file that may not can never appear in the folder.
// -1 with errno when the system or the file system makes no such file
// (EOPNOTSUPP, EISDIR, EINVAL), or for the folder's own faults.
int OpenUnnamedFile(int dirFd, bool linkable);
// Whether an unnamed file can be given a name here; when not, a file meant
// to get a name is made under a temporary one instead.
bool CanNameUnnamedFiles();
// Gives the unnamed file open as fd the name `name` in dirFd, only where the
// name is free. 0, or the errno of the failure (EEXIST when it is taken).
int NameUnnamedFile(int fd, int dirFd, const char* name);

// A scratch file that lives only as long as its descriptor: open for reading
// and writing, in memory where the system can. -1 with errno.
int OpenScratchFile();

// ---- Names ------------------------------------------------------------------
// Renames `from` to `to`, both in dirFd, only where `to` is free: 0, or the
// errno of the failure (EEXIST when anything has the name).
int RenameNoReplace(int dirFd, const char* from, const char* to);

// ---- Folders -----------------------------------------------------------------
// The names of the entries of folder dir ("." and ".." left out), read in one
// pass: nullopt with errno when it cannot be read (ENOENT where it does not
// exist).
std::optional<std::vector<std::string>> FolderNames(const std::string& dir);

// ---- Reading a file again ---------------------------------------------------
// Opens the file that fd is open on once more for reading, with a file
// position of its own (a dup shares one). path: the name it was opened by,
// empty for a file that has none. -1 with errno; ENOTSUP where a file with no
// name cannot be opened again, EXDEV when the name now holds another file.
int OpenAgain(int fd, const std::string& path);

// ---- The process ------------------------------------------------------------
// The processors this process may run on (its affinity mask); 0 when the
// system does not say.
unsigned ProcessorsAllowed();
// Called first by main: the arguments after the program's name, in the
// user's character set (on Windows taken from the wide command line, in
// UTF-8), with the standard streams made ready for that text (on Windows:
// bytes as they are to a pipe or file, a console written through its wide
// output). Systems that learn the program's own path from argv[0] note it.
std::vector<std::string> StartProgram(int argc, char** argv);
// The full path of the running program; empty when it cannot be known.
std::string OwnProgramPath();

// ---- The user's text ----------------------------------------------------------
// Names given on the command line, paths, what a terminal shows: in the
// locale's character set on POSIX, in UTF-8 on Windows (whose wide calls
// redtool's text is turned into).
// The character set's name as iconv names it ("UTF-8", "ISO-8859-1").
std::string UserCharacterSet();
// The character at the start of text (not empty): its length in bytes and its
// code point; length 0 when the bytes there are no character.
struct UserCharacter {
  size_t length;
  char32_t code;
};
UserCharacter FirstUserCharacter(std::string_view text);
// The bytes of code point c in the user's character set; nullopt when it has
// none.
std::optional<std::string> UserCharacterBytes(char32_t c);
// The columns a terminal takes for text (a character of the Far East takes
// two); -1 when it holds a character that is not text.
int UserTextColumns(std::string_view text);

// ---- Character sets -----------------------------------------------------------
// The whole text converted from one character set to another, both named as
// iconv names them: "CP" and a Windows code page ("CP1252", "CP932"),
// "ASCII", "UTF-8", "UTF-16LE", "UTF-32LE". nullopt at the first character
// that cannot be converted (a byte that is no character, a lead byte without
// its second, a character the target lacks), or when the system knows either
// set by no such name.
std::optional<std::string> ConvertText(const std::string& from, const std::string& to,
                                       std::string_view text);

// ---- Time ---------------------------------------------------------------------
// The parts of `when` as a clock shows it in local time (in UTC when
// universal); false when the system cannot say.
bool SplitTime(std::time_t when, bool universal, std::tm* parts);
// The time that parts name, read as UTC (timegm); -1 when there is none.
std::time_t UniversalTime(const std::tm& parts);
// How far local time is ahead of UTC at `when`, in seconds; nullopt when the
// system cannot say.
std::optional<long> LocalOffset(std::time_t when);

// ---- Patterns -------------------------------------------------------------------
// Whether name matches the shell pattern, both in the user's text, as
// fnmatch with FNM_NOESCAPE matches: "*", "?" (one character), "[...]" with
// "!" or "^", ranges and classes ("[:alpha:]"); a backslash stands for itself.
bool MatchesPattern(const std::string& pattern, const std::string& name);

// ---- Digests ----------------------------------------------------------------
// A running SHA-256 of the bytes added.
class Sha256 {
 public:
  // Throws std::bad_alloc when the system's provider cannot start one.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const uint8_t* bytes, size_t count);
  // The digest of everything added; nothing may be added after it.
  std::array<uint8_t, 32> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
