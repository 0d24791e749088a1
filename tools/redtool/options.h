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
  unsigned codePage = kDefaultCodePage;  // --codepage N: the ANSI code page names are written in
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
  bool verbose = false;    // -v: the four values each record carries, aux1 to aux4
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

// What extract does with a file that already has a member's name.
enum class ExistingFiles { kStop, kOverwrite, kKeep };

// What extract does with members that share a name: as the loader leaves
// them (the later one in the file, the earlier ones passed over), or each
// written, the earlier ones under a name of their own.
enum class Collisions { kAsLoader, kRename };

// The zone a member's MS-DOS date and time is read in when extract sets its
// file's time: the packing machine's local time (the MS-DOS convention), or
// UTC (as builds with SOURCE_DATE_EPOCH write them).
enum class MemberTimes { kLocal, kUtc };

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
  MemberTimes times = MemberTimes::kLocal;  // -T local|utc
  Collisions collisions = Collisions::kAsLoader;  // --collisions loader|rename
  std::vector<std::string> names;  // members or patterns to extract; empty: all
};
