#include "redtool/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "redtool/cli/option_docs.h"
#include "redtool/cli/option_table.h"
#include "redtool/shown_text.h"

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "unknown"
#endif

namespace {

const char kInputsHelp[] =
    "Each FILE may be written PATH=NAME to store PATH as member NAME, an 8.3 name\n"
    "of at most 12 characters that Windows can create. A FILE that is a folder\n"
    "packs the regular files directly inside it, in name order; @LIST reads one\n"
    "PATH[=NAME] a line (# starts a comment line; see the manual page). A name\n"
    "that is not 8.3 is mapped to a short name as Windows makes them\n"
    "(LONGNA~1.TXT), and each mapping is printed, unless --no-map is given;\n"
    "--mapping FILE records every member's path and name, a line each.\n"
    "Names are converted from the locale to Windows-1252, or to the ANSI code\n"
    "page --codepage names (874, 932, 936, 949, 950, 1250 to 1258); a name it\n"
    "cannot hold is refused. Each file is read to its end, and one that changes\n"
    "while it is packed fails the run. The run ends with a summary on standard\n"
    "error: the members, the bytes in and out, their ratio and the time taken.\n"
    "With SOURCE_DATE_EPOCH set (decimal digits only), member dates later than\n"
    "it are clamped to it and all dates are taken in UTC.\n"
    "-5 (the default) compresses each member (LH5) and stores it when that does\n"
    "not make it smaller; --fast does the same in about 60 % of the time, a little\n"
    "larger (for test builds); -0 stores every member.";

const char kInstallerHelp[] =
    "The installer is the loader (TARVEX.EXE), then the library. --engine packs\n"
    "the installation engine first, as V32.EXE (a PE32 program for i386);\n"
    "--splash packs a bitmap right after it, as intro.bmp, which the loader shows\n"
    "while it extracts. Without --force, an installer that the loader would\n"
    "refuse or mishandle is not built. The member count is written into the\n"
    "loader's data unless --no-count is given. The loader must be bare: a PE file\n"
    "that ends with its last section, not an installer. Without --loader, redtool\n"
    "uses the TARVEX.EXE beside it, or the one installed with it.\n\n"
    "--icon puts the images of an .ico file (every size and depth it holds) in\n"
    "the loader's INSTALLICON group, the icon Explorer shows; --uninstall-icon\n"
    "does the same for UNINSTALLICON. Without --force an icon file that holds no\n"
    "32 x 32 image of 16 or 256 colours, the one Windows 95 shows, is refused.\n"
    "--version-info writes the version information that the file's properties\n"
    "show; KEY is CompanyName, FileDescription, FileVersion, InternalName,\n"
    "LegalCopyright, OriginalFilename, ProductName, ProductVersion or Comments,\n"
    "and the two versions are up to four numbers joined by dots (1.2.0.15).\n"
    "--version-lang gives its language and code page (default 0x0409,1252: US\n"
    "English, Windows-1252). --manifest asks Windows Vista and later for the\n"
    "rights LEVEL names: asInvoker, highestAvailable or requireAdministrator;\n"
    "without it the installer carries no manifest.";

const char kReadInputHelp[] =
    "FILE is a .RED file or an installer; - reads standard input. A pipe or\n"
    "another stream that cannot seek is first copied whole to an unnamed\n"
    "temporary file in $TMPDIR (or /tmp); a redirected file is read in place.";

const char kExitHelp[] =
    "Exit codes: 0 success; 1 a damaged or unreadable input or a failed write,\n"
    "with one message naming the file, the member and the fault; 2 a usage error;\n"
    "11 (extract) a NAME or pattern that no member matches, nothing written.";

const char kNamesHelp[] =
    "Member names are read in Windows-1252, or in the ANSI code page that\n"
    "--codepage names (the one of the Windows the installer was made on: 874,\n"
    "932, 936, 949, 950, 1250 to 1258), and shown in the locale's encoding. A\n"
    "character that cannot be shown, and every control character, is written\n"
    "\\xNN for each of its bytes, and a backslash \\\\, so that two names never\n"
    "look the same.";

// CLI11's help with redtool's own synopsis lines in place of its usage line.
struct SynopsisFormatter : CLI::Formatter {
  std::map<const CLI::App*, std::string> synopses;
  std::string make_usage(const CLI::App* app, std::string name) const override {
    auto found = synopses.find(app);
    return found != synopses.end() ? found->second : CLI::Formatter::make_usage(app, name);
  }
};

// A command's help after its options: what its inputs are and how it works.
std::string Footer(Command command) {
  switch (command) {
    case kCreate: return kInputsHelp;
    case kInstaller: return std::string(kInstallerHelp) + "\n\n" + kInputsHelp;
    case kList:
      return std::string(kReadInputHelp) + "\n\n" + kNamesHelp + "\n\n"
             "A damaged file lists every whole member before the damage, then names\n"
             "the damage and exits 1 (--json: an \"error\" entry).";
    case kTest:
      return std::string(kReadInputHelp) +
             "\nEach Authenticode signature of a signed installer is checked: its digest\n"
             "against the file's, and its signer's own signature (not the certificate\n"
             "chain). Bytes after the certificate table are a fault.\n\n" + kNamesHelp;
    case kScan:
      return "Each PATH is a file or a folder, walked in name order (symbolic links in it\n"
             "are passed over unless -L is given); - reads standard input. Every library\n"
             "in a file is reported: an installer's as the loader finds it, a .RED file,\n"
             "and one that starts anywhere else, carved by its first record. Each is\n"
             "checked as test checks it. A line a library (path, offset, kind, members,\n"
             "verdict, and an installer's loader version), faults on standard error, a\n"
             "summary last; --json writes one object a file (JSON Lines), the summary\n"
             "last. Exit 1 when a library is damaged or a file cannot be read.";
    case kExtract: break;
  }
  return std::string(kReadInputHelp) + "\n\n" + kNamesHelp + "\n\n"
         "Each member is written under its name as list shows it; a name the locale\n"
         "cannot hold is written with its escapes, and a warning says so. NAMEs\n"
         "select members: a name, or a pattern of *, ? and [...], matched against\n"
         "the names as list shows them, ASCII letters without regard to case as the\n"
         "loader compares them; #N chooses the member at place N. Without NAME every\n"
         "member is extracted. Of members that share a name the later one is written,\n"
         "as the loader leaves it; --collisions rename writes the earlier ones as\n"
         "NAME#PLACE.EXT as well, and names each. -T utc reads the members' MS-DOS\n"
         "times as UTC (as SOURCE_DATE_EPOCH builds write them) instead of local\n"
         "time; a member without a valid date keeps the time it is written. A NAME that\n"
         "matches nothing stops the run before anything is written (exit 11). With -\n"
         "and -O both, the input is read whole before anything is written. A file\n"
         "of a member's name already in DIR stops the run before anything is written,\n"
         "unless --overwrite or --keep says what to do. -O writes no file, so it\n"
         "refuses -d, --overwrite, --keep and --as-loader; with -O, -v names each\n"
         "member on standard error.";
}

// An option's own fault, raised while CLI11 reads the command line.
struct OptionFault {
  std::string message;
};

struct Parser {
  CLI::App app{"redtool: packs files into libraries and installers for the Tarvex loader, and "
               "lists, tests and extracts the library inside any installer or .RED file.",
               "redtool"};
  CommandRecords records;
  std::vector<std::pair<Command, CLI::App*>> commands;
  std::set<const OptionRow*> given;
  std::shared_ptr<SynopsisFormatter> formatter = std::make_shared<SynopsisFormatter>();

  Parser() {
    formatter->synopses[&app] = AllUsageText();
    app.formatter(formatter);
    app.footer(std::string("Run \"redtool COMMAND --help\" for a command's options.\n\n") + kExitHelp);
    app.set_version_flag("--version", VersionText());
    app.allow_extras();
    for (const CommandOperands& c : Commands()) {
      CLI::App* command = app.add_subcommand(CommandName(c.command), c.description);
      formatter->synopses[command] = UsageText(c.command);
      command->footer(Footer(c.command) + "\n\n" + kExitHelp);
      command->set_version_flag("--version", VersionText());
      command->allow_extras();
      for (const OptionRow& row : OptionRows()) {
        if (row.commands & c.command) AddOption(command, c.command, row);
      }
      commands.emplace_back(c.command, command);
    }
    At(kCreate)->add_option("FILE", records.create.inputs, "files, folders or @LIST files to pack");
    At(kInstaller)->add_option("FILE", records.installer.pack.inputs, "files, folders or @LIST files to pack");
    At(kList)->add_option("FILE", records.list.files, "the libraries or installers");
    At(kTest)->add_option("FILE", records.test.files, "the libraries or installers");
    At(kExtract)->add_option("FILE", records.extract.file, "the library or installer");
    At(kExtract)->add_option("NAME", records.extract.names, "the members to extract, by name, pattern or #PLACE");
    At(kScan)->add_option("PATH", records.scan.paths, "files and folders to scan");
  }

  CLI::App* At(Command command) const {
    for (const auto& [c, app] : commands) {
      if (c == command) return app;
    }
    return nullptr;
  }

  // The command that was named, if any.
  std::optional<Command> Named() const {
    for (const auto& [c, app] : commands) {
      if (app->parsed()) return c;
    }
    return std::nullopt;
  }

  // Each option is taken as it is read, in command-line order, by its row,
  // which names its own fault.
  void AddOption(CLI::App* command, Command c, const OptionRow& row) {
    auto take = [this, c, &row](const std::string& value) {
      if (row.value != nullptr && row.repeat != Repeat::kMany && given.count(&row) > 0) {
        throw OptionFault{std::string(row.names) + " is given twice"};
      }
      given.insert(&row);
      std::string fault = row.take(records, c, value);
      if (!fault.empty()) throw OptionFault{fault};
    };
    CLI::Option* option =
        row.value == nullptr
            ? command->add_flag_callback(row.names, [take] { take(""); }, row.help)
            : command->add_option_function<std::string>(row.names, take, row.help)->option_text(row.value);
    option->trigger_on_parse();
    if (row.repeat == Repeat::kMany) option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }

  bool Given(Command c, const char* name) const {
    const OptionRow* row = FindOption(c, name);
    return row != nullptr && given.count(row) > 0;
  }

  // The synopsis of the command named in args, or of all.
  std::string SynopsisFor() const {
    const std::optional<Command> named = Named();
    return named ? UsageText(*named) : AllUsageText();
  }

  [[noreturn]] void Refuse(const std::string& message) const {
    throw UsageError{message, SynopsisFor()};
  }

  // CLI11's own messages, said as redtool says them. A value missing at the
  // end of the line is named by the option's row.
  [[noreturn]] void Refuse(const CLI::ParseError& e) const {
    std::string text = e.what();
    const std::optional<Command> named = Named();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && named) {
      const OptionRow* row = FindOption(*named, text.substr(0, text.find(':')));
      if (row != nullptr && row->value != nullptr) {
        Refuse(text.substr(0, text.find(':')) + " needs " + row->needs);
      }
    }
    Refuse(ShownText(text));
  }

  // What CLI11 did not take; it keeps the "--" mark among them.
  static std::vector<std::string> Extras(const CLI::App* command) {
    std::vector<std::string> extras = command->remaining();
    std::erase(extras, std::string("--"));
    return extras;
  }

  void RefuseExtras(Command c, const char* one) const {
    std::vector<std::string> extras = Extras(At(c));
    if (extras.empty()) return;
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-') Refuse("unknown option " + ShownText(first));
    Refuse(std::string(CommandName(c)) + " takes " + one);
  }

  // Everything after "--" is a file or a member name, wherever it stands.
  // CLI11 keeps such words as extras once a command's positionals have begun
  // to fill, so redtool hands them to the command itself.
  void TakeAfterMark(const std::vector<std::string>& operands) {
    if (operands.empty()) return;
    auto first = operands.begin();
    const std::optional<Command> named = Named();
    if (!named) Refuse("unknown command " + ShownText(*first));
    switch (*named) {
      case kCreate:
        records.create.inputs.insert(records.create.inputs.end(), first, operands.end());
        break;
      case kInstaller:
        records.installer.pack.inputs.insert(records.installer.pack.inputs.end(), first, operands.end());
        break;
      case kList:
      case kTest: {
        std::vector<std::string>& files = *named == kList ? records.list.files : records.test.files;
        files.insert(files.end(), first, operands.end());
        break;
      }
      case kScan:
        records.scan.paths.insert(records.scan.paths.end(), first, operands.end());
        break;
      case kExtract:
        if (records.extract.file.empty()) records.extract.file = *first++;
        records.extract.names.insert(records.extract.names.end(), first, operands.end());
        break;
    }
  }

  // Standard input can be read once.
  void RefuseStdinTwice(const std::vector<std::string>& files) const {
    if (std::count(files.begin(), files.end(), std::string("-")) > 1)
      Refuse("- (standard input) can be given once only");
  }

  ParsedCommand Parse(const std::vector<std::string>& all) {
    // The mark is looked for after the command's name; "--" first of all is
    // left to CLI11, which then finds no command.
    auto mark = all.size() > 1 ? std::find(all.begin() + 1, all.end(), std::string("--")) : all.end();
    const std::vector<std::string> args(all.begin(), mark);
    const std::vector<std::string> operands(mark == all.end() ? mark : mark + 1, all.end());
    // A first word that is no option must be a command, also before --help
    // or --version, which would otherwise answer for redtool as a whole.
    if (!args.empty() && (args[0].empty() || args[0][0] != '-') && !CommandNamed(args[0])) {
      throw UsageError{"unknown command " + ShownText(args[0]), AllUsageText()};
    }
    RefuseDigitOptions(args);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      std::fputs(app.help().c_str(), stdout);
      return Answered{0};
    } catch (const CLI::CallForVersion& e) {
      std::printf("%s\n", e.what());
      return Answered{0};
    } catch (const CLI::ParseError& e) {
      Refuse(e);
    } catch (const OptionFault& fault) {
      Refuse(fault.message);
    }
    if (std::vector<std::string> extras = Extras(&app); !extras.empty()) {
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-') Refuse("unknown option " + ShownText(first));
      Refuse("unknown command " + ShownText(first));
    }
    TakeAfterMark(operands);
    const std::optional<Command> named = Named();
    if (!named) Refuse("no command given");
    switch (*named) {
      case kCreate:
        RefuseExtras(kCreate, "files to pack");
        CheckPack(records.create, "OUT.RED", false);
        return CreateCommand{records.create};
      case kInstaller: {
        const InstallerOptions& o = records.installer;
        RefuseExtras(kInstaller, "files to pack");
        CheckPack(o.pack, "SETUP.EXE", !o.engine.empty() || !o.splash.empty());
        CheckResources(o.resources);
        return InstallerCommand{o};
      }
      case kList:
        RefuseExtras(kList, "files");
        if (records.list.files.empty()) Refuse("list needs a file");
        RefuseStdinTwice(records.list.files);
        return ListCommand{records.list};
      case kTest:
        RefuseExtras(kTest, "files");
        if (records.test.files.empty()) Refuse("test needs a file");
        RefuseStdinTwice(records.test.files);
        if (records.test.quiet && records.test.verbose) Refuse("-q and -v cannot be given together");
        return TestCommand{records.test};
      case kScan:
        RefuseExtras(kScan, "files and folders");
        if (records.scan.paths.empty()) Refuse("scan needs a file or folder");
        RefuseStdinTwice(records.scan.paths);
        return ScanCommand{records.scan};
      case kExtract: break;
    }
    RefuseExtras(kExtract, "one file and member names");
    if (records.extract.file.empty()) Refuse("extract needs a file");
    CheckExtract();
    return ExtractCommand{records.extract};
  }

  // What extract cannot do together: -O writes no file, --as-loader writes
  // what the loader writes and nothing chosen.
  void CheckExtract() const {
    const ExtractOptions& o = records.extract;
    if (o.quiet && o.verbose) Refuse("-q and -v cannot be given together");
    if (o.toStdout) {
      if (Given(kExtract, "-d")) Refuse("-O writes to standard output and takes no -d");
      if (o.existing != ExistingFiles::kStop) {
        Refuse(std::string("-O writes no file and takes no ") +
               (o.existing == ExistingFiles::kOverwrite ? "--overwrite" : "--keep"));
      }
      if (o.asLoader) Refuse("-O and --as-loader cannot be given together: --as-loader writes files");
    }
    if (o.asLoader) {
      if (!o.names.empty()) Refuse("--as-loader writes every member the loader writes and takes no NAME");
      if (o.keepGoing) Refuse("--as-loader stops where the loader stops and takes no --keep-going");
      if (o.existing == ExistingFiles::kKeep) {
        Refuse("--as-loader replaces files as the loader does and takes no --keep");
      }
      if (o.collisions == Collisions::kRename) {
        Refuse("--as-loader writes a later member over the earlier one's file, as the loader "
               "does, and takes no --collisions rename");
      }
    }
  }

  static std::optional<Command> CommandNamed(const std::string& word) {
    for (const CommandOperands& c : Commands()) {
      if (word == CommandName(c.command)) return c.command;
    }
    return std::nullopt;
  }

  // CLI11 reads "-9" as a negative number, a positional, when no option of
  // that name exists; before "--" it can only be a mistyped option.
  void RefuseDigitOptions(const std::vector<std::string>& args) const {
    const std::optional<Command> command = CommandNamed(args[0]);
    for (size_t i = 1; command && i < args.size() && args[i] != "--"; i++) {
      const std::string& a = args[i];
      const OptionRow* row = FindOption(*command, a);
      if (row != nullptr && row->value != nullptr) {
        i++;
      } else if (a.size() > 1 && a[0] == '-' && a[1] >= '0' && a[1] <= '9' &&
                 a.find_first_not_of("05", 1) != std::string::npos) {
        throw UsageError{"unknown option " + ShownText(a), UsageText(*command)};
      }
    }
  }

  void CheckResources(const ResourceOptions& r) const {
    if (!r.versionLang.empty() && r.versionInfo.empty()) {
      Refuse("--version-lang gives the language of version information: give --version-info too");
    }
  }

  void CheckPack(const PackOptions& o, const char* outName, bool specialMembers) const {
    if (o.out.empty()) Refuse(std::string("no output file: give -o ") + outName);
    if (o.out == "-") {
      Refuse("-o -: a library or installer is written to a file, not to standard output; "
             "name the file");
    }
    if (o.inputs.empty() && !specialMembers) Refuse("no files to pack");
  }
};
}  // namespace

std::string AllSynopses() { return AllUsageText(); }

std::string VersionText() { return std::string("redtool (Tarvex) ") + TARVEX_VERSION; }

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"no command given", AllSynopses()};
  Parser parser;
  return parser.Parse(args);
}
