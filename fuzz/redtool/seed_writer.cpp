// Writes the seeds of redtool_fuzz into the folder given: .RED libraries and
// installers made the way redtool makes them, from small members of several
// kinds. The installers use the real loader when its path is given second and
// it has been built, else a small stand-in with the loader's count text.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/count_text.h"
#include "lib/pe_file.h"
#include "redtool/pack/fault_list.h"
#include "redtool/pack/installer.h"
#include "redtool/pack/library_writer.h"
#include "redtool/pack/output_file.h"

namespace {

// A small PE file with a code section and a writable data section holding the
// count text, for when the real loader has not been built yet. It ends with
// its last section, as a bare loader does, or the installer code refuses it.
std::string StandInLoader() {
  testlib::PeFile image;
  image.Build();
  image.Data(16, kCountTextAsBuilt, kCountTextBytes);
  image.bytes.resize(testlib::PeFile::kSectionsEnd);
  return std::string(image.bytes.begin(), image.bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  std::vector<std::string> kinds;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    kinds.push_back(dir + "/" + name);
  };
  std::string text;
  for (int i = 0; i < 400; i++) text += "member " + std::to_string(i % 37) + " of the library\n";
  std::string noise;
  uint32_t x = 1;
  for (int i = 0; i < 5000; i++) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  write("TEXT.TXT", text);
  write("NOISE.BIN", noise);
  write("RUN.DAT", std::string(9000, 'z'));
  write("ONE.DAT", "1");
  write("EMPTY.DAT", "");
  std::vector<MemberSource> all;
  for (const std::string& k : kinds) all.push_back(ParseMemberSource(k));
  try {
    for (auto [name, method] : {std::pair{"all5.red", PackMethod::kCompress},
                                std::pair{"all0.red", PackMethod::kStore}}) {
      OutputFile out(dir + "/" + name);
      WriteLibrary(out, all, method, nullptr);
      out.Commit();
    }
    OutputFile one(dir + "/text.red");
    WriteLibrary(one, {all[0]}, PackMethod::kCompress, nullptr);
    one.Commit();
    std::string loader = argc > 2 ? argv[2] : "";
    if (loader.empty() || !std::ifstream(loader).good()) {
      loader = dir + "/LOADER.EXE";
      std::ofstream(loader, std::ios::binary) << StandInLoader();
    }
    auto installer = [&loader](const std::string& path, const std::vector<MemberSource>& members,
                               bool count) {
      FaultList faults;
      OutputFile out(path, 0755);
      std::optional<LoaderImage> image = ReadLoader(loader, count, nullptr, &faults);
      std::vector<SeenSource> seen;
      LookAtSources(members, nullptr, &seen, &faults);
      faults.Settle(false);
      WriteInstaller(out, *image, members, seen, PackMethod::kCompress, count, nullptr);
      out.Commit();
    };
    installer(dir + "/setup.exe", all, true);
    installer(dir + "/nocount.exe", {all[0], all[2]}, false);
    if (loader == dir + "/LOADER.EXE") std::remove(loader.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed_writer: %s\n", e.what());
    return 1;
  }
  for (const std::string& k : kinds) std::remove(k.c_str());
  return 0;
}
