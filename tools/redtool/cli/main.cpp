// redtool: makes and reads the libraries that the loader extracts. The
// commands and their options are declared in command_line.cpp; "redtool
// --help" and "redtool COMMAND --help" print them.
//
// Exit codes: 0 success; 1 a damaged or unreadable input or a failed write,
// with one message naming the file, the member and the fault; 2 a usage error;
// 11 a NAME or pattern of extract that no member matches.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "redtool/cli/command_line.h"
#include "redtool/redtool_error.h"
#include "redtool/system_calls.h"
#include "redtool/read/extract_command.h"
#include "redtool/pack/pack_commands.h"
#include "redtool/read/read_commands.h"
#include "redtool/read/scan_command.h"

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

int Run(const ParsedCommand& parsed) {
  return std::visit(
      [](const auto& c) -> int {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Answered>) {
          return c.exitCode;
        } else if constexpr (std::is_same_v<C, CreateCommand>) {
          CreateLibrary(c.options);
        } else if constexpr (std::is_same_v<C, InstallerCommand>) {
          CreateInstaller(c.options);
        } else if constexpr (std::is_same_v<C, ListCommand>) {
          return ListLibrary(c.options, stdout);
        } else if constexpr (std::is_same_v<C, TestCommand>) {
          return TestLibrary(c.options, stdout);
        } else if constexpr (std::is_same_v<C, ScanCommand>) {
          return ScanFiles(c.options, stdout);
        } else {
          return ExtractLibrary(c.options);
        }
        return 0;
      },
      parsed);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = StartProgram(argc, argv);
  // Names are converted from the locale's character set.
  std::setlocale(LC_ALL, "");
  try {
    int code = Run(ParseCommandLine(args));
    // Output that could not be written is a failed write, even at the end.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "redtool: standard output: cannot write: %s\n", std::strerror(errno));
      return kExitFault;
    }
    return code;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "redtool: %s\n%s", e.message.c_str(), e.synopsis.c_str());
    std::fprintf(stderr, "Run \"redtool --help\" for more.\n");
    return kExitUsage;
  } catch (const NoMemberMatched& e) {
    std::fprintf(stderr, "redtool: %s\n", e.what());
    return kExitNoMatch;
  } catch (const RedtoolError& e) {
    std::fprintf(stderr, "redtool: %s\n", e.what());
    return e.usage ? kExitUsage : kExitFault;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "redtool: out of memory\n");
    return kExitFault;
  } catch (const std::exception& e) {
    // Nothing may escape as an abort: every failure is one message and exit 1.
    std::fprintf(stderr, "redtool: %s\n", e.what());
    return kExitFault;
  } catch (...) {
    std::fprintf(stderr, "redtool: an unexpected failure\n");
    return kExitFault;
  }
}
