// Every option of every redtool command, in one table: the parser
// (command_line.cpp), each command's --help, and the synopses and option
// headings of README and the manual page (option_docs.h) are all made from
// it. Adding an option is adding one row to kOptions in option_table.cpp.
#pragma once
#include <span>
#include <string>

#include "redtool/pack/pack_options.h"
#include "redtool/read/read_options.h"

// The commands, as bits, so that a row names all that take it.
enum Command : unsigned {
  kCreate = 1u << 0,
  kInstaller = 1u << 1,
  kList = 1u << 2,
  kTest = 1u << 3,
  kExtract = 1u << 4,
  kScan = 1u << 5,
};
constexpr unsigned kPackCommands = kCreate | kInstaller;
constexpr unsigned kReadCommands = kList | kTest | kExtract;
constexpr unsigned kAllCommands = kPackCommands | kReadCommands | kScan;

// What each command was asked to do; an option's row fills the record of the
// command it was given to.
struct CommandRecords {
  PackOptions create;
  InstallerOptions installer;
  ListOptions list;
  TestOptions test;
  ExtractOptions extract;
  ScanOptions scan;
};

// Takes an option's value (empty for a flag) into the command's record.
// Returns the empty string, or the whole message of why it cannot be taken
// ("-j needs a number of jobs from 1 to 1024").
using TakeOption = std::string (*)(CommandRecords& records, Command command, const std::string& value);

// How often an option may be given.
enum class Repeat {
  kOnce,      // a value option given twice is a usage error; a flag may repeat
  kMany,      // each value is kept, in order: "[--version-info KEY=VALUE]..."
  kRequired,  // once and always: "-o OUT.RED", shown without brackets
};

struct OptionRow {
  const char* names;     // as CLI11 takes them: "-j", "-O,--to-stdout"
  const char* value;     // the value's word ("N", "FILE.ico"); nullptr: a flag
  const char* needs;     // "-j needs ..." when the value is missing
  unsigned commands;     // the commands that take it
  Repeat repeat;
  // Rows of one group that stand next to each other share one bracket in a
  // synopsis: "[-0|-5|--fast]". nullptr: a bracket of its own.
  const char* group;
  const char* help;  // its line in the command's --help
  TakeOption take;
};

// Every row, in the order of the synopses.
std::span<const OptionRow> OptionRows();

// The row of an option word (any of its names) that command takes, or null.
const OptionRow* FindOption(Command command, const std::string& word);

// "create", "installer", ...
const char* CommandName(Command command);

// What stands after a command's options: its files, in the synopsis.
struct CommandOperands {
  Command command;
  const char* description;  // the command's line in redtool --help
  const char* plain;        // "FILE [NAME|PATTERN...]"
  const char* roff;         // the same for the manual page's SYNOPSIS
};
std::span<const CommandOperands> Commands();
