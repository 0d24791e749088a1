#include "redtool/command_line.h"

#include <CLI/CLI.hpp>

#include "redtool/ansi_names.h"
#include "redtool/shown_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "redtool/resources/manifest.h"

#ifndef TARVEX_VERSION
// Used when the build defines no version; --version then prints "redtool (Tarvex) unknown".
#define TARVEX_VERSION "unknown"
#endif

namespace {

const char kCreateSynopsis[] =
    "redtool create [-0|-5|--fast] [--no-count] [--no-map] [--mapping FILE] [-q] -o OUT.RED\n"
    "               FILE|DIR|@LIST...";
const char kInstallerSynopsis[] =
    "redtool installer [-0|-5|--fast] [--no-count] [--no-map] [--mapping FILE] [--loader TARVEX.EXE]\n"
    "                  [--engine FILE] [--splash FILE] [--icon FILE.ico] [--uninstall-icon FILE.ico]\n"
    "                  [--version-info KEY=VALUE]... [--version-lang LANG,CODEPAGE]\n"
    "                  [--manifest LEVEL] [--force] [-q] -o SETUP.EXE FILE|DIR|@LIST...";
const char kListSynopsis[] = "redtool list [--json] [--checksums] [--codepage N] [-q] FILE...";
const char kTestSynopsis[] = "redtool test [-j N] [-v|-q] [--codepage N] FILE...";
const char kScanSynopsis[] = "redtool scan [--json] [-L] [-j N] [-q] PATH...";
const char kExtractSynopsis[] =
    "redtool extract [-d DIR] [--overwrite|--keep] [--keep-going] [-O|--to-stdout] [-v|-q]\n"
    "                [-j N] [--codepage N] [--as-loader] FILE [NAME|PATTERN...]";

const std::pair<const char*, const char*> kSynopses[] = {
    {"create", kCreateSynopsis}, {"installer", kInstallerSynopsis}, {"list", kListSynopsis},
    {"test", kTestSynopsis},     {"extract", kExtractSynopsis}, {"scan", kScanSynopsis},
};

const char kInputsHelp[] =
    "Each FILE may be written PATH=NAME to store PATH as member NAME, an 8.3 name\n"
    "of at most 12 characters that Windows can create. A FILE that is a folder\n"
    "packs the regular files directly inside it, in name order; @LIST reads one\n"
    "PATH[=NAME] a line (# starts a comment line; see the manual page). A name\n"
    "that is not 8.3 is mapped to a short name as Windows makes them\n"
    "(LONGNA~1.TXT), and each mapping is printed, unless --no-map is given;\n"
    "--mapping FILE records every member's path and name, a line each.\n"
    "Names are converted from the locale to Windows-1252. Each file is read to\n"
    "its end, and one that changes while it is packed fails the run.\n"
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

// One command's synopsis after "usage: ", its further lines indented to match.
std::string Synopsis(const char* text) {
  // The prefix is seven characters wide. The seven spaces added after a newline match it, and
  // AllSynopses overwrites exactly these seven, so the three places change together.
  std::string lines = "usage: ";
  for (const char* c = text; *c; c++) {
    lines += *c;
    if (*c == '\n') lines += "       ";
  }
  return lines + "\n";
}

// What a value option needs, for the message when its value is missing.
const std::map<std::string, std::string> kValueNeeded = {
    {"-o", "a file name"},      {"--loader", "a file name"}, {"--engine", "a file name"},
    {"--mapping", "a file name"},
    {"--splash", "a file name"}, {"-d", "a folder name"},     {"-j", "a number of jobs"},
    {"--codepage", "a code page number"},
    {"--icon", "an icon file"},  {"--uninstall-icon", "an icon file"},
    {"--version-info", "KEY=VALUE"}, {"--version-lang", "LANG,CODEPAGE"},
    {"--manifest", "a level: asInvoker, highestAvailable or requireAdministrator"},
};

// CLI11's help with redtool's own synopsis lines in place of its usage line.
struct SynopsisFormatter : CLI::Formatter {
  // Keyed by the address of the App, since the main app and its commands share this one formatter.
  // An App without an entry gets CLI11's own usage line.
  std::map<const CLI::App*, std::string> synopses;
  std::string make_usage(const CLI::App* app, std::string name) const override {
    auto found = synopses.find(app);
    return found != synopses.end() ? found->second : CLI::Formatter::make_usage(app, name);
  }
};

// Registers one command with what the five have in common: its usage text, its footer ending in
// the exit codes, and a --version of its own. The returned pointer belongs to app and is valid as
// long as app is.
CLI::App* Command(CLI::App& app, SynopsisFormatter& formatter, const char* name, const char* description, const char* synopsis,
                  const std::string& footer) {
  // A subcommand takes over its parent's formatter at the moment it is created, so app.formatter
  // must have been called by now. The synopsis can still be entered afterwards, because the
  // formatter object is shared.
  CLI::App* command = app.add_subcommand(name, description);
  formatter.synopses[command] = Synopsis(synopsis);
  command->footer(footer + "\n\n" + kExitHelp);
  command->set_version_flag("--version", VersionText());
  // Words CLI11 cannot place are kept instead of raising an error inside the parse. RefuseExtras
  // reads them later and words the refusal itself.
  command->allow_extras();
  return command;
}

// -q: nothing on the terminal but warnings and faults.
void AddQuiet(CLI::App* command, bool& quiet) {
  command->add_flag("-q", quiet, "print nothing but warnings and faults");
}

// Shared by create and installer. The callbacks hold a reference to o, so the record must outlive
// the parse.
void AddMethodOptions(CLI::App* command, PackOptions& o) {
  // trigger_on_parse runs the callback as the option is met, so the last of -0, -5 and --fast on
  // the line wins. Without it the callbacks would run after the parse in the order they are
  // declared here, and "-5 -0" would end as kCompress instead of kStore.
  command->add_flag_callback("-0", [&o] { o.method = PackMethod::kStore; }, "store every member")
      ->trigger_on_parse();
  command
      ->add_flag_callback("-5", [&o] { o.method = PackMethod::kCompress; },
                          "compress each member that shrinks (the default)")
      ->trigger_on_parse();
  command
      ->add_flag_callback("--fast", [&o] { o.method = PackMethod::kCompressFast; },
                          "compress as -5 does in about 60 % of the time, a little larger")
      ->trigger_on_parse();
  command->add_flag_callback("--no-count", [&o] { o.writeCount = false; },
                             "write no member count into the loader");
  command->add_flag_callback("--no-map", [&o] { o.mapLongNames = false; },
                             "refuse names that are not 8.3 instead of mapping them");
  command->add_option("--mapping", o.mappingFile, "record each member's path and name in FILE")
      ->option_text("FILE");
  AddQuiet(command, o.quiet);
}

struct Parser {
  CLI::App app{"redtool: packs files into libraries and installers for the Tarvex loader, and "
               "lists, tests and extracts the library inside any installer or .RED file.",
               "redtool"};
  PackOptions create;
  InstallerOptions installer;
  ListOptions list;
  TestOptions test;
  ExtractOptions extract;
  ScanOptions scan;
  CLI::App* createCommand;
  CLI::App* installerCommand;
  CLI::App* listCommand;
  CLI::App* testCommand;
  CLI::App* extractCommand;
  CLI::App* scanCommand;
  std::shared_ptr<SynopsisFormatter> formatter = std::make_shared<SynopsisFormatter>();

  Parser() {
    formatter->synopses[&app] = AllSynopses();
    app.formatter(formatter);
    app.footer(std::string("Run \"redtool COMMAND --help\" for a command's options.\n\n") + kExitHelp);
    app.set_version_flag("--version", VersionText());
    app.allow_extras();

    createCommand = Command(app, *formatter, "create", "Pack files into a .RED library.", kCreateSynopsis,
                            kInputsHelp);
    AddMethodOptions(createCommand, create);
    createCommand->add_option("-o", create.out, "the library to write")->option_text("OUT.RED");
    createCommand->add_option("FILE", create.inputs, "files, folders or @LIST files to pack");

    installerCommand = Command(app, *formatter, "installer", "Build an installer: the loader and a library.",
                               kInstallerSynopsis, std::string(kInstallerHelp) + "\n\n" + kInputsHelp);
    PackOptions& pack = installer.pack;
    AddMethodOptions(installerCommand, pack);
    installerCommand->add_option("--loader", installer.loader, "the loader to build on")
        ->option_text("TARVEX.EXE");
    installerCommand->add_option("--engine", installer.engine, "the engine, packed first as V32.EXE")
        ->option_text("FILE");
    installerCommand
        ->add_option("--splash", installer.splash,
                     "a bitmap, packed right after the engine as intro.bmp")
        ->option_text("FILE");
    AddResourceOptions(installerCommand, installer.resources);
    installerCommand->add_flag("--force", installer.force,
                               "build even what the loader would refuse or mishandle");
    installerCommand->add_option("-o", pack.out, "the installer to write")->option_text("SETUP.EXE");
    installerCommand->add_option("FILE", pack.inputs, "files, folders or @LIST files to pack");

    listCommand = Command(app, *formatter, "list", "List the members of a library or installer.", kListSynopsis,
                          std::string(kReadInputHelp) + "\n\n" + kNamesHelp + "\n\n"
                          "A damaged file lists every whole member before the damage, then names\n"
                          "the damage and exits 1 (--json: an \"error\" entry).");
    listCommand->add_flag("--json", list.json, "print one JSON document instead of columns");
    listCommand->add_flag("--checksums", list.checksums,
                          "add the CRC-32 and SHA-256 of each member's expanded bytes");
    AddCodePage(listCommand, list.codePage);
    AddQuiet(listCommand, list.quiet);
    listCommand->add_option("FILE", list.files, "the libraries or installers");

    testCommand = Command(app, *formatter, "test", "Check every record, piece and member, writing nothing.",
                          kTestSynopsis,
                          std::string(kReadInputHelp) +
                              "\nEach Authenticode signature of a signed installer is checked: "
                              "its digest\nagainst the file's, and its signer's own signature "
                              "(not the certificate\nchain). Bytes after the certificate table "
                              "are a fault.\n\n" + kNamesHelp);
    AddJobs(testCommand, test.jobs);
    testCommand->add_flag("-v", test.verbose, "name each member as it is found good");
    AddCodePage(testCommand, test.codePage);
    AddQuiet(testCommand, test.quiet);
    testCommand->add_option("FILE", test.files, "the libraries or installers");

    scanCommand = Command(
        app, *formatter, "scan", "Find every library in files and folders, writing nothing.",
        kScanSynopsis,
        "Each PATH is a file or a folder, walked in name order (symbolic links in it\n"
        "are passed over unless -L is given); - reads standard input. Every library\n"
        "in a file is reported: an installer's as the loader finds it, a .RED file,\n"
        "and one that starts anywhere else, carved by its first record. Each is\n"
        "checked as test checks it. A line a library (path, offset, kind, members,\n"
        "verdict, and an installer's loader version), faults on standard error, a\n"
        "summary last; --json writes one object a file (JSON Lines), the summary\n"
        "last. Exit 1 when a library is damaged or a file cannot be read.");
    scanCommand->add_flag("--json", scan.json, "print one JSON object a file (JSON Lines)");
    scanCommand->add_flag("-L", scan.followLinks, "follow symbolic links met in folders");
    AddJobs(scanCommand, scan.jobs);
    AddQuiet(scanCommand, scan.quiet);
    scanCommand->add_option("PATH", scan.paths, "files and folders to scan");

    extractCommand = Command(
        app, *formatter, "extract", "Extract members into a folder or to standard output.", kExtractSynopsis,
        std::string(kReadInputHelp) + "\n\n" + kNamesHelp + "\n\n"
        "Each member is written under its name as list shows it; a name the locale\n"
        "cannot hold is written with its escapes, and a warning says so. NAMEs\n"
        "select members: a name, or a pattern of *, ? and [...], matched against\n"
        "the names as list shows them, ASCII letters without regard to case as the\n"
        "loader compares them; without NAME every member is extracted. A NAME that\n"
        "matches nothing stops the run before anything is written (exit 11). With -\n"
        "and -O both, the input is read whole before anything is written. A file\n"
        "of a member's name already in DIR stops the run before anything is written,\n"
        "unless --overwrite or --keep says what to do. -O writes no file, so it\n"
        "refuses -d, --overwrite, --keep and --as-loader; with -O, -v names each\n"
        "member on standard error.");
    extractCommand->add_option("-d", extract.dir, "the folder to extract into, made with its parents if missing (default: .)")
        ->option_text("DIR");
    CLI::Option* overwrite = extractCommand->add_flag_callback(
        "--overwrite", [this] { extract.existing = ExistingFiles::kOverwrite; },
        "replace files that already have a member's name");
    CLI::Option* keep = extractCommand->add_flag_callback(
        "--keep", [this] { extract.existing = ExistingFiles::kKeep; },
        "skip members whose name is already taken by a file");
    overwrite->excludes(keep);
    keep->excludes(overwrite);
    extractCommand->add_flag("--keep-going", extract.keepGoing,
                             "extract every whole member of a damaged input, report the rest");
    extractCommand->add_flag("-O,--to-stdout", extract.toStdout,
                             "write the members' bytes to standard output");
    extractCommand->add_flag("-v", extract.verbose,
                             "name each file written (with -O: each member, on standard error)");
    AddJobs(extractCommand, extract.jobs);
    AddCodePage(extractCommand, extract.codePage);
    extractCommand->add_flag("--as-loader", extract.asLoader,
                             "write what the loader leaves in TEMP: its names, its members, up to "
                             "where it stops");
    AddQuiet(extractCommand, extract.quiet);
    extractCommand->add_option("FILE", extract.file, "the library or installer");
    extractCommand->add_option("NAME", extract.names, "the members to extract, by name or pattern");
  }

  // --codepage N: the ANSI code page a library's names are read in.
  static void AddCodePage(CLI::App* command, unsigned& codePage) {
    // The callback runs just when the option is given; otherwise codePage keeps the value its
    // record started with.
    command
        ->add_option_function<unsigned>("--codepage", [&codePage](const unsigned& n) { codePage = n; },
                                        "read member names in ANSI code page N (default: 1252)")
        ->option_text("N")
        ->check([](const std::string& text) -> std::string {
          // strtoul stops at the first character that is no digit, so "1252x" also yields 1252.
          // The digit test below is what refuses it.
          const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
          if (text.find_first_not_of("0123456789") == std::string::npos && IsAnsiCodePage(static_cast<unsigned>(n))) {
            return "";
          }
          // A non-empty result means failure to CLI11. The user does not see this word: Refuse
          // looks for it in the error text and puts the list of code pages in its place.
          return "codepage";
        });
  }

  static void AddResourceOptions(CLI::App* command, ResourceOptions& r) {
    command->add_option("--icon", r.icon, "the images of the installer's icon (INSTALLICON)")
        ->option_text("FILE.ico");
    command->add_option("--uninstall-icon", r.uninstallIcon, "the images of UNINSTALLICON")
        ->option_text("FILE.ico");
    // trigger_on_parse hands over one KEY=VALUE at a time, so versionInfo grows by one entry for
    // each use of the option, in the order given. Splitting and checking the setting is not done
    // here.
    command
        ->add_option_function<std::string>(
            "--version-info", [&r](const std::string& setting) { r.versionInfo.push_back(setting); },
            "a string of the version information (repeatable)")
        ->option_text("KEY=VALUE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
    command->add_option("--version-lang", r.versionLang,
                        "the version information's language and code page")
        ->option_text("LANG,CODEPAGE");
    command->add_option("--manifest", r.manifest, "a manifest asking for the rights LEVEL names")
        ->option_text("LEVEL");
  }

  // -j N: how many members are decoded at once (parallel_decode.h).
  static void AddJobs(CLI::App* command, std::optional<unsigned>& jobs) {
    // The optional is set just when -j is given, so a reader of the record can tell "no -j" from a
    // chosen number. The range starts at 1, so "-j 0" is refused and does not mean automatic.
    command
        ->add_option_function<unsigned>("-j", [&jobs](const unsigned& n) { jobs = n; },
                                        "decode with N jobs at once")
        ->option_text("N")
        ->check(CLI::Range(1u, 1024u));
  }

  // The synopsis of the command named in args, or of all.
  std::string SynopsisFor() const {
    // A command counts as parsed once CLI11 has entered it, even if the parse then failed, so an
    // error inside "redtool list ..." shows the synopsis of list alone. Before app.parse has run,
    // this gives the synopses of all commands.
    for (const auto& [name, text] : kSynopses) {
      if (app.get_subcommand(name)->parsed()) return Synopsis(text);
    }
    return AllSynopses();
  }

  // Throws, so callers need no return after it, and in a chain of checks the first one that fails
  // decides the message.
  [[noreturn]] void Refuse(const std::string& message) const {
    throw UsageError{message, SynopsisFor()};
  }

  // CLI11's own messages, said as redtool says them.
  [[noreturn]] void Refuse(const CLI::ParseError& e) const {
    std::string text = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
      // CLI11 starts this message with the option's name and a colon, so the part before the colon
      // is the key. A --loader with nothing after it becomes "--loader needs a file name". An
      // option that is not in kValueNeeded falls through to CLI11's own wording at the end.
      auto needed = kValueNeeded.find(text.substr(0, text.find(':')));
      if (needed != kValueNeeded.end()) Refuse(needed->first + " needs " + needed->second);
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr ||
        dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
      if (extractCommand->count("-j") > 0 || testCommand->count("-j") > 0 ||
          text.find("-j") != std::string::npos) {
        Refuse("-j needs a number of jobs from 1 to 1024");
      }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr ||
        dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
      if (text.find("codepage") != std::string::npos) {
        Refuse("--codepage needs one of the ANSI code pages of Windows: " + AnsiCodePageList());
      }
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
      Refuse("--overwrite and --keep cannot be given together");
    }
    // CLI11's text can quote words from the command line, so it goes through ShownText like the
    // other words echoed in messages here.
    Refuse(ShownText(text));
  }

  // What CLI11 did not take; it keeps the "--" mark among them.
  static std::vector<std::string> Extras(const CLI::App* command) {
    std::vector<std::string> extras = command->remaining();
    std::erase(extras, std::string("--"));
    return extras;
  }

  // Call this after the parse. The first leftover word alone decides the message: a dash with more
  // behind it is an unknown option, anything else is one operand too many. The text in one
  // completes the sentence "list takes one file".
  void RefuseExtras(CLI::App* command, const char* one) const {
    std::vector<std::string> extras = Extras(command);
    if (extras.empty()) return;
    const std::string& first = extras.front();
    // The size test keeps a lone "-", the name for standard input, from being called an option:
    // "list a.red -" answers "list takes one file".
    if (first.size() > 1 && first[0] == '-') Refuse("unknown option " + ShownText(first));
    Refuse(std::string(command->get_name()) + " takes " + one);
  }

  // Everything after "--" is a file or a member name, wherever it stands.
  // CLI11 keeps such words as extras once a command's positionals have begun
  // to fill, so redtool hands them to the command itself.
  void TakeAfterMark(const std::vector<std::string>& operands) {
    if (operands.empty()) return;
    auto first = operands.begin();
    if (createCommand->parsed()) {
      create.inputs.insert(create.inputs.end(), first, operands.end());
    } else if (installerCommand->parsed()) {
      installer.pack.inputs.insert(installer.pack.inputs.end(), first, operands.end());
    } else if (listCommand->parsed() || testCommand->parsed()) {
      std::vector<std::string>& files = listCommand->parsed() ? list.files : test.files;
      files.insert(files.end(), first, operands.end());
    } else if (scanCommand->parsed()) {
      scan.paths.insert(scan.paths.end(), first, operands.end());
    } else if (extractCommand->parsed()) {
      if (extract.file.empty()) extract.file = *first++;
      extract.names.insert(extract.names.end(), first, operands.end());
    } else {
      Refuse("unknown command " + ShownText(*first));
    }
  }

  // Standard input can be read once.
  void RefuseStdinTwice(const std::vector<std::string>& files) {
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
    if (!args.empty() && (args[0].empty() || args[0][0] != '-') && SynopsisText(args[0]) == nullptr) {
      throw UsageError{"unknown command " + ShownText(args[0]), AllSynopses()};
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
    }
    if (std::vector<std::string> extras = Extras(&app); !extras.empty()) {
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-') Refuse("unknown option " + ShownText(first));
      Refuse("unknown command " + ShownText(first));
    }
    TakeAfterMark(operands);
    if (createCommand->parsed()) {
      RefuseExtras(createCommand, "files to pack");
      CheckPack(create, "OUT.RED", false);
      return CreateCommand{create};
    }
    if (installerCommand->parsed()) {
      RefuseExtras(installerCommand, "files to pack");
      CheckPack(installer.pack, "SETUP.EXE", !installer.engine.empty() || !installer.splash.empty());
      CheckResources(installer.resources);
      return InstallerCommand{installer};
    }
    if (listCommand->parsed()) {
      RefuseExtras(listCommand, "files");
      if (list.files.empty()) Refuse("list needs a file");
      RefuseStdinTwice(list.files);
      return ListCommand{list};
    }
    if (testCommand->parsed()) {
      RefuseExtras(testCommand, "files");
      if (test.files.empty()) Refuse("test needs a file");
      RefuseStdinTwice(test.files);
      if (test.quiet && test.verbose) Refuse("-q and -v cannot be given together");
      return TestCommand{test};
    }
    if (scanCommand->parsed()) {
      RefuseExtras(scanCommand, "files and folders");
      if (scan.paths.empty()) Refuse("scan needs a file or folder");
      RefuseStdinTwice(scan.paths);
      return ScanCommand{scan};
    }
    if (extractCommand->parsed()) {
      RefuseExtras(extractCommand, "one file and member names");
      if (extract.file.empty()) Refuse("extract needs a file");
      CheckExtract();
      return ExtractCommand{extract};
    }
    Refuse("no command given");
  }

  // What extract cannot do together: -O writes no file, --as-loader writes
  // what the loader writes and nothing chosen.
  void CheckExtract() const {
    // Looks at options that CLI11 accepts one by one but that contradict each other. It needs the
    // final names, so TakeAfterMark must have run.
    const ExtractOptions& o = extract;
    if (o.quiet && o.verbose) Refuse("-q and -v cannot be given together");
    if (o.toStdout) {
      // Counts the option instead of comparing dir with its default, so "-O -d ." is refused as
      // well.
      if (extractCommand->count("-d") > 0) Refuse("-O writes to standard output and takes no -d");
      // kStop is the initial value, so anything else means that --overwrite or --keep was given.
      if (o.existing != ExistingFiles::kStop) {
        Refuse(std::string("-O writes no file and takes no ") +
               (o.existing == ExistingFiles::kOverwrite ? "--overwrite" : "--keep"));
      }
      if (o.asLoader) Refuse("-O and --as-loader cannot be given together: --as-loader writes files");
    }
    if (o.asLoader) {
      if (!o.names.empty()) Refuse("--as-loader writes every member the loader writes and takes no NAME");
      if (o.keepGoing) Refuse("--as-loader stops where the loader stops and takes no --keep-going");
      // --overwrite is let through with --as-loader, since it asks for what that mode does anyway.
      if (o.existing == ExistingFiles::kKeep) {
        Refuse("--as-loader replaces files as the loader does and takes no --keep");
      }
    }
  }

  // CLI11 reads "-9" as a negative number, a positional, when no option of
  // that name exists; before "--" it can only be a mistyped option.
  void RefuseDigitOptions(const std::vector<std::string>& args) const {
    // A null synopsis means that the first word is an option or "--"; the loop then does not run,
    // and CLI11 judges the words.
    const char* synopsis = SynopsisText(args[0]);
    for (size_t i = 1; synopsis != nullptr && i < args.size() && args[i] != "--"; i++) {
      const std::string& a = args[i];
      if (kValueNeeded.count(a) > 0) {
        // Steps over the option's value, so that in "-j -2" the -2 is left to the check of -j. An
        // option that takes a value must therefore be listed in kValueNeeded, or a value such as
        // -9 would be refused here as an unknown option.
        i++;
      } else if (a.size() > 1 && a[0] == '-' && a[1] >= '0' && a[1] <= '9' &&
                 a.find_first_not_of("05", 1) != std::string::npos) {
        // Words made of just 0 and 5 after the dash, such as -0, -5 or -05, do not get here; -9
        // and -59 do. It throws without Refuse because nothing is parsed yet, and SynopsisFor
        // would then show the synopses of all commands instead of this one.
        throw UsageError{"unknown option " + ShownText(a), Synopsis(synopsis)};
      }
    }
  }

  static const char* SynopsisText(const std::string& command) {
    for (const auto& [name, text] : kSynopses) {
      if (command == name) return text;
    }
    return nullptr;
  }

  void CheckResources(const ResourceOptions& r) const {
    // An empty string stands for an option that was not given, here and for versionLang.
    if (!r.manifest.empty() && !ExecutionLevel(r.manifest)) {
      Refuse("--manifest " + r.manifest +
             ": the level is asInvoker, highestAvailable or requireAdministrator");
    }
    // The other way round is allowed: --version-info without --version-lang passes.
    if (!r.versionLang.empty() && r.versionInfo.empty()) {
      Refuse("--version-lang gives the language of version information: give --version-info too");
    }
  }

  void CheckPack(const PackOptions& o, const char* outName, bool specialMembers) const {
    if (o.out.empty()) Refuse(std::string("no output file: give -o ") + outName);
    // Just the bare "-" is refused; "-o ./-" names a file called "-" and passes.
    if (o.out == "-") {
      Refuse("-o -: a library or installer is written to a file, not to standard output; "
             "name the file");
    }
    if (o.inputs.empty() && !specialMembers) Refuse("no files to pack");
  }
};

}  // namespace

std::string AllSynopses() {
  std::string text;
  for (const auto& [name, synopsis] : kSynopses) {
    std::string lines = Synopsis(synopsis);
    // Replaces "usage: " with seven spaces on each synopsis after the first, so the word appears
    // once and the commands line up below each other.
    if (!text.empty()) lines.replace(0, 7, 7, ' ');
    text += lines;
  }
  return text;
}

std::string VersionText() { return std::string("redtool (Tarvex) ") + TARVEX_VERSION; }

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  // Parse reads the first argument without asking whether there is one, so an empty command line
  // has to be answered here.
  if (args.empty()) throw UsageError{"no command given", AllSynopses()};
  // A new Parser for each call, so no option value carries over from an earlier one. The returned
  // command holds copies and does not depend on it.
  Parser parser;
  return parser.Parse(args);
}
