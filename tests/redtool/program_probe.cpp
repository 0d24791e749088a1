// Prints what redtool's start (system_calls.h) makes of the command line:
// each argument on a line of its own as it came, in UTF-8, then its bytes in
// hex; then the own program's file name and whether processors are allowed.
// Built for the host and, with mingw, for Wine: the two print alike.
#include <cstdio>
#include <string>

#include "redtool/ansi_names.h"
#include "redtool/system_calls.h"

int main(int argc, char** argv) {
  for (const std::string& arg : StartProgram(argc, argv)) {
    std::printf("%s\t%s\n", arg.c_str(), HexBytes(arg).c_str());
  }
  const std::string self = OwnProgramPath();
  const size_t slash = self.find_last_of("/\\");
  std::printf("program %s\n", self.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  std::printf("processors %s\n", ProcessorsAllowed() > 0 ? "some" : "unknown");
  return 0;
}
