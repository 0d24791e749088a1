// What each redtool command was asked to do: the command line parsed into
// plain records (command_line.cpp), which the commands implement.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "redtool/ansi_names.h"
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
  bool quiet = false;  // -q: nothing but warnings and faults
};

// What the installer's resource section carries in place of, or beside, the
// loader's own (pack/resources.h). All empty: the loader's image as it is.
struct ResourceOptions {
  std::string icon;                      // --icon: the images of INSTALLICON
  std::string uninstallIcon;             // --uninstall-icon: the images of UNINSTALLICON
  std::vector<std::string> versionInfo;  // --version-info KEY=VALUE, as given
  std::string versionLang;               // --version-lang LANG,CODEPAGE; empty: 0x0409,1252
  std::string manifest;                  // --manifest LEVEL; empty: no manifest
};

struct InstallerOptions {
  PackOptions pack;
  std::string loader;  // empty: the TARVEX.EXE that belongs to this redtool
  std::string engine;  // packed first, as the engine member
  std::string splash;  // packed right after the engine, as the splash member
  ResourceOptions resources;
  bool force = false;  // build even what the loader would refuse or mishandle
};

struct ListOptions {
  std::vector<std::string> files;  // each in turn; "-" (standard input) at most once
  bool json = false;
  bool checksums = false;  // SHA-256 and CRC-32 of each member's expanded bytes
  unsigned codePage = kDefaultCodePage;  // the ANSI code page of the library's names
  bool quiet = false;
};

struct TestOptions {
  std::vector<std::string> files;  // each in turn; "-" (standard input) at most once
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
  unsigned codePage = kDefaultCodePage;
  bool verbose = false;  // name each member checked
  bool quiet = false;    // no result line
};

struct ScanOptions {
  std::vector<std::string> paths;  // files and folders; "-" (standard input) at most once
  bool json = false;               // JSON Lines: an object a file, the summary last
  bool followLinks = false;        // -L: follow symbolic links met in folders
  std::optional<unsigned> jobs;    // -j N; nullopt when not given
  bool quiet = false;              // only the finds, faults and warnings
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
  bool quiet = false;      // nothing but warnings and faults
  bool asLoader = false;   // what the loader leaves in TEMP, under the names it gives
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
  unsigned codePage = kDefaultCodePage;
  std::vector<std::string> names;  // members or patterns to extract; empty: all
};
