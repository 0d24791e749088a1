// The loader's version text read back from the bytes of a loader or an
// installer: the first mark followed by a version and its NUL.
#include "format/loader_version_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/loader_version.h"

namespace {

struct VersionCase {
  const char* what;
  std::string bytes;
  const char* version;  // "": none found
};

TEST(LoaderVersion, TheFirstMarkWithAVersionAndItsNul) {
  const std::string mark = TARVEX_LOADER_VERSION_MARK;
  const std::string nul(1, '\0');
  const std::vector<VersionCase> cases = {
      {"as built", "\x90\x90" + mark + "1.0.0" + nul + "more", "1.0.0"},
      {"a version of letters and signs", mark + "2.1-rc1+g3a~x" + nul, "2.1-rc1+g3a~x"},
      {"none", "no text here" + nul, ""},
      {"the mark alone", mark + nul, ""},
      {"no NUL before the end", mark + "1.0.0", ""},
      {"a character no version has", mark + "1.0 beta" + nul, ""},
      {"longer than a version", mark + std::string(33, '9') + nul, ""},
      {"as long as a version may be", mark + std::string(32, '9') + nul,
       "99999999999999999999999999999999"},
      {"a broken mark before the real one", mark + "\x01" + nul + mark + "3.2" + nul, "3.2"},
      {"the mark cut at the end", "data" + mark.substr(0, 10), ""},
  };
  for (const VersionCase& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(FindLoaderVersion(bytes, c.bytes.size()), c.version) << c.what;
  }
}

}  // namespace
