// Fuzz target: redtool's reading of an input file. The bytes are the file (an
// installer or a .RED library); `test` and `extract` run on it in-process, as
// the commands do. Besides the sanitizers, the two must agree:
// - every refusal comes back as a RedtoolError with its message, never as a
//   crash, a leak or a hang;
// - scan's search of the bytes finds libraries only inside them;
// - what test calls good, extract writes whole: every member listed, under
//   its own name, with exactly its listed expanded size (and so what extract
//   refuses, test refuses too; extract runs only after a good test, which
//   also keeps its notes on what it passes over out of the log).
// test also reads a signed installer's certificate table and the PKCS#7
// signatures in it and computes the file's digests (the seeds include signed
// installers). Inputs whose members would expand beyond kMostExpanded are only
// listed, so that each input runs briefly.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "redtool/ansi_names.h"
#include "redtool/read/extract_command.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/library_scan.h"
#include "redtool/read/read_options.h"
#include "redtool/redtool_error.h"
#include "redtool/read/read_commands.h"
#include "support/input_file.h"

namespace {

constexpr uint32_t kMostExpanded = 1u << 20;

std::string folder;  // where extract writes, emptied for every input

// Members have plain names (extract refuses others): the folder is flat.
void RemoveFolder() {
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}

// The members as list reads them, or false when it refuses the file.
bool Listed(const std::string& path, std::vector<LibraryMember>* members) {
  try {
    LibraryReader reader(path);
    *members = reader.ReadMembers();
    return true;
  } catch (const RedtoolError& e) {
    if (e.what()[0] == '\0') __builtin_trap();  // every refusal says why
    return false;
  }
}

bool Passes(void (*command)(const std::string&), const std::string& path) {
  try {
    command(path);
    return true;
  } catch (const RedtoolError& e) {
    if (e.what()[0] == '\0') __builtin_trap();
    return false;
  }
}

void Test(const std::string& path) {
  TestOptions o;
  o.files = {path};
  o.jobs = 1;  // one thread: the fuzzer follows one run
  if (TestLibrary(o, nullptr) != 0) throw RedtoolError("test reported damage");
}

void Extract(const std::string& path) {
  ExtractOptions o;
  o.file = path;
  o.dir = folder;
  o.jobs = 1;
  if (ExtractLibrary(o) != 0) throw RedtoolError("extract reported damage");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/dev/shm/redtool-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  folder = std::string(name) + "/out";
  std::atexit([] {
    RemoveFolder();
    rmdir(folder.substr(0, folder.size() - 4).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = InputAsFile(data, size);
  if (path.empty()) return 0;
  // scan's search of the same bytes: each find starts inside the file and
  // is a library of at least one member, or a fault named.
  if (const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    const FileScan scan = ScanOpenFile(fd, path);
    for (const LibraryFind& find : scan.finds) {
      if (find.offset >= size) std::abort();
      if (find.members == 0 && find.faults.empty()) std::abort();
    }
  }
  std::vector<LibraryMember> members;
  if (!Listed(path, &members)) return 0;
  for (const LibraryMember& m : members)
    if (m.header.expandedSize > kMostExpanded) return 0;

  // What extract refuses, test refuses: the same as that what test calls
  // good, extract writes, so extract runs after a good test only.
  if (Passes(Test, path)) {
    if (!Passes(Extract, path)) std::abort();  // test called good what extract refuses
    for (const LibraryMember& m : members) {
      struct stat st;
      const std::string file = folder + "/" + ShownName(m.header.name);
      if (stat(file.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != m.header.expandedSize)
        std::abort();  // extract wrote the member not as listed
    }
  }
  RemoveFolder();
  return 0;
}
