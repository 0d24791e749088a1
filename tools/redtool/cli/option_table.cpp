#include "redtool/cli/option_table.h"

#include <algorithm>
#include <optional>

#include "redtool/ansi_names.h"
#include "redtool/resources/manifest.h"

namespace {

// The record fields that several commands share, for the command given.
PackOptions& Pack(CommandRecords& r, Command c) { return c == kInstaller ? r.installer.pack : r.create; }

unsigned& CodePage(CommandRecords& r, Command c) {
  switch (c) {
    case kCreate:
    case kInstaller: return Pack(r, c).codePage;
    case kList: return r.list.codePage;
    case kTest: return r.test.codePage;
    case kExtract:
    case kScan: break;  // scan takes none
  }
  return r.extract.codePage;
}

std::optional<unsigned>& Jobs(CommandRecords& r, Command c) {
  return c == kTest ? r.test.jobs : c == kScan ? r.scan.jobs : r.extract.jobs;
}

bool& Quiet(CommandRecords& r, Command c) {
  switch (c) {
    case kCreate: return r.create.quiet;
    case kInstaller: return r.installer.pack.quiet;
    case kList: return r.list.quiet;
    case kTest: return r.test.quiet;
    case kScan: return r.scan.quiet;
    case kExtract: break;
  }
  return r.extract.quiet;
}

// A decimal number of at most nine digits, nothing else; nullopt otherwise.
std::optional<unsigned> Decimal(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(text));
}

std::string TakeJobs(CommandRecords& r, Command c, const std::string& value) {
  const std::optional<unsigned> n = Decimal(value);
  if (!n || *n < 1 || *n > 1024) return "-j needs a number of jobs from 1 to 1024";
  Jobs(r, c) = *n;
  return "";
}

std::string TakeCodePage(CommandRecords& r, Command c, const std::string& value) {
  const std::optional<unsigned> n = Decimal(value);
  if (!n || !IsAnsiCodePage(*n)) {
    return "--codepage needs one of the ANSI code pages of Windows: " + AnsiCodePageList();
  }
  CodePage(r, c) = *n;
  return "";
}

std::string TakeTimes(CommandRecords& r, Command, const std::string& value) {
  if (value == "local") r.extract.times = MemberTimes::kLocal;
  else if (value == "utc" || value == "UTC") r.extract.times = MemberTimes::kUtc;
  else return "-T needs the zone the members' times are read in: local or utc";
  return "";
}

std::string TakeCollisions(CommandRecords& r, Command, const std::string& value) {
  if (value == "loader") r.extract.collisions = Collisions::kAsLoader;
  else if (value == "rename") r.extract.collisions = Collisions::kRename;
  else return "--collisions needs a policy: loader (the default) or rename";
  return "";
}

std::string TakeManifest(CommandRecords& r, Command, const std::string& value) {
  if (!ExecutionLevel(value)) {
    return "--manifest " + value + ": the level is asInvoker, highestAvailable or requireAdministrator";
  }
  r.installer.resources.manifest = value;
  return "";
}

std::string TakeExisting(ExistingFiles& existing, ExistingFiles wanted) {
  if (existing != ExistingFiles::kStop && existing != wanted) {
    return "--overwrite and --keep cannot be given together";
  }
  existing = wanted;
  return "";
}

constexpr const char* kFlag = nullptr;   // no value
constexpr const char* kAlone = nullptr;  // a bracket of its own

// A row's TakeOption that cannot fail: one statement over r (the records), c
// (the command) and v (the value).

#define TAKE(statement) [](CommandRecords& r, Command c, const std::string& v) -> std::string { \
    (void)r, (void)c, (void)v;                                                                  \
    statement;                                                                                  \
    return std::string();                                                                       \
  }

// clang-format off
const OptionRow kOptions[] = {
  // names              value            needs            commands       repeat            group
  {"-0",                kFlag,           "",              kPackCommands, Repeat::kOnce,     "method",
   "store every member", TAKE(Pack(r, c).method = PackMethod::kStore)},
  {"-5",                kFlag,           "",              kPackCommands, Repeat::kOnce,     "method",
   "compress each member that shrinks (the default)", TAKE(Pack(r, c).method = PackMethod::kCompress)},
  {"--fast",            kFlag,           "",              kPackCommands, Repeat::kOnce,     "method",
   "compress as -5 does in about 60 % of the time, a little larger",
   TAKE(Pack(r, c).method = PackMethod::kCompressFast)},
  {"--no-count",        kFlag,           "",              kPackCommands, Repeat::kOnce,     kAlone,
   "write no member count into the loader", TAKE(Pack(r, c).writeCount = false)},
  {"--no-map",          kFlag,           "",              kPackCommands, Repeat::kOnce,     kAlone,
   "refuse names that are not 8.3 instead of mapping them", TAKE(Pack(r, c).mapLongNames = false)},
  {"--mapping",         "FILE",          "a file name",   kPackCommands, Repeat::kOnce,     kAlone,
   "record each member's path and name in FILE", TAKE(Pack(r, c).mappingFile = v)},
  {"--codepage",        "N",             "a code page number", kPackCommands, Repeat::kOnce, kAlone,
   "write member names in ANSI code page N (default: 1252)", TakeCodePage},
  {"--loader",          "TARVEX.EXE",    "a file name",   kInstaller,    Repeat::kOnce,     kAlone,
   "the loader to build on", TAKE(r.installer.loader = v)},
  {"--engine",          "FILE",          "a file name",   kInstaller,    Repeat::kOnce,     kAlone,
   "the engine, packed first as V32.EXE", TAKE(r.installer.engine = v)},
  {"--splash",          "FILE",          "a file name",   kInstaller,    Repeat::kOnce,     kAlone,
   "a bitmap, packed right after the engine as intro.bmp", TAKE(r.installer.splash = v)},
  {"--icon",            "FILE.ico",      "an icon file",  kInstaller,    Repeat::kOnce,     kAlone,
   "the images of the installer's icon (INSTALLICON)", TAKE(r.installer.resources.icon = v)},
  {"--uninstall-icon",  "FILE.ico",      "an icon file",  kInstaller,    Repeat::kOnce,     kAlone,
   "the images of UNINSTALLICON", TAKE(r.installer.resources.uninstallIcon = v)},
  {"--version-info",    "KEY=VALUE",     "KEY=VALUE",     kInstaller,    Repeat::kMany,     kAlone,
   "a string of the version information (repeatable)", TAKE(r.installer.resources.versionInfo.push_back(v))},
  {"--version-lang",    "LANG,CODEPAGE", "LANG,CODEPAGE", kInstaller,    Repeat::kOnce,     kAlone,
   "the version information's language and code page", TAKE(r.installer.resources.versionLang = v)},
  {"--manifest",        "LEVEL",         "a level: asInvoker, highestAvailable or requireAdministrator",
                                                          kInstaller,    Repeat::kOnce,     kAlone,
   "a manifest asking for the rights LEVEL names", TakeManifest},
  {"--force",           kFlag,           "",              kInstaller,    Repeat::kOnce,     kAlone,
   "build even what the loader would refuse or mishandle", TAKE(r.installer.force = true)},
  {"--json",            kFlag,           "",              kList | kScan, Repeat::kOnce,     kAlone,
   "print JSON instead of columns (an object a file, JSON Lines, for many)",
   TAKE((c == kScan ? r.scan.json : r.list.json) = true)},
  {"-L",                kFlag,           "",              kScan,         Repeat::kOnce,     kAlone,
   "follow symbolic links met in folders", TAKE(r.scan.followLinks = true)},
  {"--checksums",       kFlag,           "",              kList,         Repeat::kOnce,     kAlone,
   "add the CRC-32 and SHA-256 of each member's expanded bytes", TAKE(r.list.checksums = true)},
  {"-d",                "DIR",           "a folder name", kExtract,      Repeat::kOnce,     kAlone,
   "the folder to extract into, made with its parents if missing (default: .)", TAKE(r.extract.dir = v)},
  {"--overwrite",       kFlag,           "",              kExtract,      Repeat::kOnce,     "existing",
   "replace files that already have a member's name",
   [](CommandRecords& r, Command, const std::string&) {
     return TakeExisting(r.extract.existing, ExistingFiles::kOverwrite);
   }},
  {"--keep",            kFlag,           "",              kExtract,      Repeat::kOnce,     "existing",
   "skip members whose name is already taken by a file",
   [](CommandRecords& r, Command, const std::string&) {
     return TakeExisting(r.extract.existing, ExistingFiles::kKeep);
   }},
  {"--keep-going",      kFlag,           "",              kExtract,      Repeat::kOnce,     kAlone,
   "extract every whole member of a damaged input, report the rest", TAKE(r.extract.keepGoing = true)},
  {"-O,--to-stdout",    kFlag,           "",              kExtract,      Repeat::kOnce,     kAlone,
   "write the members' bytes to standard output", TAKE(r.extract.toStdout = true)},
  {"--as-loader",       kFlag,           "",              kExtract,      Repeat::kOnce,     kAlone,
   "write what the loader leaves in TEMP: its names, its members, up to where it stops",
   TAKE(r.extract.asLoader = true)},
  {"--collisions",      "POLICY",        "a policy: loader or rename", kExtract, Repeat::kOnce, kAlone,
   "members of one name: loader (the later one, the default) or rename (every one)", TakeCollisions},
  {"-T,--timestamps",   "ZONE",          "a zone: local or utc", kExtract, Repeat::kOnce,   kAlone,
   "read the members' times as local (the default) or utc", TakeTimes},
  {"-j",                "N",             "a number of jobs", kTest | kExtract | kScan, Repeat::kOnce, kAlone,
   "decode (scan: read files) with N jobs at once", TakeJobs},
  {"--codepage",        "N",             "a code page number", kReadCommands, Repeat::kOnce, kAlone,
   "read member names in ANSI code page N (default: 1252)", TakeCodePage},
  {"-v",                kFlag,           "",              kList,         Repeat::kOnce,     "talk",
   "add the four values each record carries, aux1 to aux4", TAKE(r.list.verbose = true)},
  {"-v",                kFlag,           "",              kTest,         Repeat::kOnce,     "talk",
   "name each member as it is found good", TAKE(r.test.verbose = true)},
  {"-v",                kFlag,           "",              kExtract,      Repeat::kOnce,     "talk",
   "name each file written (with -O: each member, on standard error)", TAKE(r.extract.verbose = true)},
  {"-q",                kFlag,           "",              kAllCommands,  Repeat::kOnce,     "talk",
   "print nothing but warnings and faults", TAKE(Quiet(r, c) = true)},
  {"-o",                "OUT.RED",       "a file name",   kCreate,       Repeat::kRequired, kAlone,
   "the library to write", TAKE(r.create.out = v)},
  {"-o",                "SETUP.EXE",     "a file name",   kInstaller,    Repeat::kRequired, kAlone,
   "the installer to write", TAKE(r.installer.pack.out = v)},
};

const CommandOperands kCommands[] = {
  {kCreate, "Pack files into a .RED library.", "FILE|DIR|@LIST...", ".IR FILE | DIR | @LIST ..."},
  {kInstaller, "Build an installer: the loader and a library.", "FILE|DIR|@LIST...",
   ".IR FILE | DIR | @LIST ..."},
  {kList, "List the members of a library or installer.", "FILE...", ".IR FILE ..."},
  {kTest, "Check every record, piece and member, writing nothing.", "FILE...", ".IR FILE ..."},
  {kExtract, "Extract members into a folder or to standard output.", "FILE [NAME|PATTERN...]",
   ".I FILE\n.RI [ NAME | PATTERN ...]"},
  {kScan, "Find every library in files, folders and containers, writing nothing.", "PATH...",
   ".IR PATH ..."},
};
// clang-format on

#undef TAKE

}  // namespace

std::span<const OptionRow> OptionRows() { return kOptions; }

std::span<const CommandOperands> Commands() { return kCommands; }

const OptionRow* FindOption(Command command, const std::string& word) {
  for (const OptionRow& row : kOptions) {
    if (!(row.commands & command)) continue;
    const std::string names = row.names;
    for (size_t at = 0; at <= names.size();) {
      const size_t end = std::min(names.find(',', at), names.size());
      if (names.compare(at, end - at, word) == 0 && end - at == word.size()) return &row;
      at = end + 1;
    }
  }
  return nullptr;
}

const char* CommandName(Command command) {
  switch (command) {
    case kCreate: return "create";
    case kInstaller: return "installer";
    case kList: return "list";
    case kTest: return "test";
    case kScan: return "scan";
    case kExtract: break;
  }
  return "extract";
}
