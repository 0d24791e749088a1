// The calls of system_calls.h that every POSIX system shares: the user's
// text is the locale's (the C library's multibyte calls), character sets are
// converted by iconv, folders are read with readdir, time is the C
// library's (the zone read once), patterns are fnmatch's.
#include <dirent.h>
#include <fnmatch.h>
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <map>
#include <utility>

#include "redtool/system_calls.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// iconv's descriptors, one per pair of sets and thread (a descriptor is not to
// be shared between threads), kept for the thread's life: names are
// converted one character at a time.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (auto& [pair, cd] : open_) {
      if (cd != kNoConverter) iconv_close(cd);
    }
  }
  iconv_t For(const std::string& from, const std::string& to) {
    auto [at, fresh] = open_.emplace(std::make_pair(from, to), kNoConverter);
    if (fresh) at->second = iconv_open(to.c_str(), from.c_str());
    return at->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

}  // namespace

std::string UserCharacterSet() { return nl_langinfo(CODESET); }

UserCharacter FirstUserCharacter(std::string_view text) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const size_t n = std::mbrtowc(&wc, text.data(), text.size(), &state);
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return {0, 0};
  return {n == 0 ? 1 : n, static_cast<char32_t>(wc)};  // a NUL byte is one character
}

std::optional<std::string> UserCharacterBytes(char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (n == static_cast<size_t>(-1)) return std::nullopt;
  return std::string(bytes, n);
}

int UserTextColumns(std::string_view text) {
  const std::string terminated(text);
  std::wstring wide(terminated.size() + 1, L'\0');
  const size_t characters = std::mbstowcs(wide.data(), terminated.c_str(), wide.size());
  return characters == static_cast<size_t>(-1) ? -1 : wcswidth(wide.c_str(), characters);
}

std::optional<std::string> ConvertText(const std::string& from, const std::string& to,
                                       std::string_view text) {
  thread_local Converters converters;
  iconv_t cd = converters.For(from, to);
  if (cd == kNoConverter) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  std::string in(text), out(text.size() * 4 + 16, '\0');
  char* inAt = in.data();
  size_t inLeft = in.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return std::nullopt;
  // A converter that holds a character back, to compose it with the next,
  // gives it up here.
  if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

bool SplitTime(std::time_t when, bool universal, std::tm* parts) {
  return (universal ? gmtime_r(&when, parts) : localtime_r(&when, parts)) != nullptr;
}

std::time_t UniversalTime(const std::tm& parts) {
  std::tm copy = parts;
  return timegm(&copy);
}

std::optional<long> LocalOffset(std::time_t when) {
  std::tm parts{};
  if (localtime_r(&when, &parts) == nullptr) return std::nullopt;
  return parts.tm_gmtoff;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

std::optional<std::vector<std::string>> FolderNames(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int err = errno;
  closedir(folder);
  if (err != 0) {
    errno = err;
    return std::nullopt;
  }
  return names;
}
