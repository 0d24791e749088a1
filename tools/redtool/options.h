// What each redtool command was asked to do: the command line parsed into
// plain records (command_line.cpp), which the commands implement.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "redtool/pack/library_writer.h"

// create and installer.
struct PackOptions {
  PackMethod method = PackMethod::kCompress;
  bool writeCount = true;  // an installer's member count; a .RED file has none
  bool mapLongNames = true;  // false: --no-map refuses names that are not 8.3
  std::string out;
  // --mapping FILE: where each member's path and name are recorded; empty: nowhere.
  std::string mappingFile;
  // FILE, PATH=NAME, a folder, or @LISTFILE, as given.
  std::vector<std::string> inputs;
};

struct InstallerOptions {
  PackOptions pack;
  std::string loader;  // empty: the TARVEX.EXE that belongs to this redtool
  std::string engine;  // packed first, as the engine member
  std::string splash;  // packed right after the engine, as the splash member
  bool force = false;  // build even what the loader would refuse or mishandle
};

struct ListOptions {
  std::string file;
  bool json = false;
};

struct TestOptions {
  std::string file;
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
};

// What extract does with a file that already has a member's name.
enum class ExistingFiles { kStop, kOverwrite, kKeep };

struct ExtractOptions {
  std::string file;
  std::string dir = ".";
  ExistingFiles existing = ExistingFiles::kStop;
  bool keepGoing = false;  // extract every whole member of a damaged input
  bool toStdout = false;   // -O: the selected members' bytes to standard output
  bool verbose = false;    // name each file written
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
  std::vector<std::string> names;  // members to extract; empty: all
};
