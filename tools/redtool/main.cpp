// redtool: makes and reads the libraries that the loader extracts.
//
//   redtool create    [-0|-5] [--no-count] -o OUT.RED FILE...
//   redtool installer [-0|-5] [--no-count] [--loader TARVEX.EXE] -o SETUP.EXE FILE...
//   redtool list FILE
//   redtool test FILE
//   redtool extract [-d DIR] FILE
//
// Exit codes: 0 success; 1 a damaged or unreadable input or a failed write,
// with one message naming the file, the member and the fault; 2 a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack_error.h"
#include "pack_commands.h"
#include "extract_command.h"
#include "read_commands.h"

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: redtool create [-0|-5] [--no-count] -o OUT.RED FILE...\n"
    "       redtool installer [-0|-5] [--no-count] [--loader TARVEX.EXE] -o SETUP.EXE FILE...\n"
    "       redtool list FILE\n"
    "       redtool test FILE\n"
    "       redtool extract [-d DIR] [--overwrite|--keep] [--keep-going] [-O] [-v] FILE [NAME...]\n"
    "\n"
    "FILE to pack may be written PATH=NAME to store PATH as member NAME (an 8.3\n"
    "name of at most 12 characters). -5 (the default) compresses each member and\n"
    "stores it when compression does not make it smaller; -0 stores every member.\n"
    "An installer carries its member count in the loader's data unless --no-count\n"
    "is given; a .RED file carries no count, so there --no-count changes nothing.\n"
    "FILE to list, test or extract is a .RED file or an installer.\n";

struct UsageError {
  std::string message;
};

// The loader that belongs to this redtool: TARVEX.EXE beside its executable.
std::string DefaultLoader() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "TARVEX.EXE";
  self[n] = '\0';
  std::string path(self);
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/TARVEX.EXE";
}

int Pack(const std::string& command, const std::vector<std::string>& args) {
  PackMethod method = PackMethod::kCompress;
  bool writeCount = true;
  std::string out, loader;
  std::vector<MemberSource> sources;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "-0") {
      method = PackMethod::kStore;
    } else if (!optionsDone && a == "-5") {
      method = PackMethod::kCompress;
    } else if (!optionsDone && a == "--no-count") {
      writeCount = false;
    } else if (!optionsDone && a == "-o") {
      if (i + 1 >= args.size()) throw UsageError{"-o needs a file name"};
      out = args[++i];
    } else if (!optionsDone && command == "installer" && a == "--loader") {
      if (i + 1 >= args.size()) throw UsageError{"--loader needs a file name"};
      loader = args[++i];
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else {
      sources.push_back(ParseMemberSource(a));
    }
  }
  if (out.empty()) throw UsageError{"no output file: give -o " +
                                    std::string(command == "create" ? "OUT.RED" : "SETUP.EXE")};
  if (sources.empty()) throw UsageError{"no files to pack"};
  if (command == "create") {
    CreateLibrary(out, sources, method);
  } else {
    CreateInstaller(loader.empty() ? DefaultLoader() : loader, out, sources, method, writeCount);
  }
  return 0;
}

int Read(const std::string& command, const std::vector<std::string>& args) {
  ExtractOptions extract;
  std::string file;
  bool optionsDone = false;
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    const bool isExtract = command == "extract";
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && isExtract && a == "-d") {
      if (i + 1 >= args.size()) throw UsageError{"-d needs a folder name"};
      extract.dir = args[++i];
    } else if (!optionsDone && isExtract && a == "--overwrite") {
      extract.existing = ExistingFiles::kOverwrite;
    } else if (!optionsDone && isExtract && a == "--keep") {
      extract.existing = ExistingFiles::kKeep;
    } else if (!optionsDone && isExtract && a == "--keep-going") {
      extract.keepGoing = true;
    } else if (!optionsDone && isExtract && (a == "-O" || a == "--to-stdout")) {
      extract.toStdout = true;
    } else if (!optionsDone && isExtract && a == "-v") {
      extract.verbose = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) throw UsageError{command + " needs a file"};
  if (command != "extract" && operands.size() > 1) throw UsageError{command + " takes one file"};
  file = operands[0];
  if (command == "list") ListLibrary(file, stdout);
  else if (command == "test") TestLibrary(file, stdout);
  else {
    extract.file = file;
    extract.names.assign(operands.begin() + 1, operands.end());
    return ExtractLibrary(extract);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? kExitUsage : 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  try {
    if (command == "create" || command == "installer") return Pack(command, args);
    if (command == "list" || command == "test" || command == "extract") return Read(command, args);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    std::fprintf(stderr, "redtool: %s\n%s", e.message.c_str(), kUsage);
    return kExitUsage;
  } catch (const PackError& e) {
    std::fprintf(stderr, "redtool: %s\n", e.what());
    return e.usage ? kExitUsage : kExitFault;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "redtool: out of memory\n");
    return kExitFault;
  }
}
