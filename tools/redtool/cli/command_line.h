// redtool's command line: every command and option, its help and version text,
// parsed into the option records of options.h.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include "redtool/pack/pack_options.h"
#include "redtool/read/read_options.h"

// A command line that was answered while it was read (--help, --version):
// the text is printed, and redtool exits with exitCode.
struct Answered {
  int exitCode;
};

struct CreateCommand {
  PackOptions options;
};
struct InstallerCommand {
  InstallerOptions options;
};
struct ListCommand {
  ListOptions options;
};
struct TestCommand {
  TestOptions options;
};
struct ExtractCommand {
  ExtractOptions options;
};
struct ScanCommand {
  ScanOptions options;
};

using ParsedCommand =
    std::variant<Answered, CreateCommand, InstallerCommand, ListCommand, TestCommand, ExtractCommand,
                 ScanCommand>;

// A command line that asks for nothing redtool can do: the message, and the
// synopsis of the command it was meant for (or of all, when none was named).
struct UsageError {
  std::string message;
  std::string synopsis;
};

// The arguments after the program name. Throws UsageError.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The synopsis of every command, as printed by a bare "redtool".
std::string AllSynopses();

// "redtool (Tarvex) VERSION".
std::string VersionText();
