#include "redtool/read/read_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "redtool/read/library_audit.h"
#include "redtool/read/library_check.h"
#include "redtool/read/run_tally.h"
#include "redtool/run_progress.h"
#include "redtool/shown_text.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/list_json.h"
#include "redtool/read/resource_report.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "library/dos_time.h"
#include "redtool/read/listing_words.h"
#include "redtool/redtool_error.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/read/signature_check.h"
#include "redtool/progress.h"
#include "redtool/read/member_listing.h"
#include "redtool/system_calls.h"

namespace {

// Stored size as a percentage of the expanded size, to one place: 250 of 1000 gives "25.0%". A
// member that grew shows more than 100%. An expanded size of zero gives "-", which avoids the
// division by zero.
std::string Ratio(uint64_t stored, uint64_t expanded) {
  if (expanded == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(expanded));
  return text;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The lines that tell of a signature, when there is one: its certificate
// table, then each signature whose digest matches the file's.
void PrintSignature(const LibraryReader& reader, const SignatureReport& signature,
                    std::FILE* out) {
  const CertificateTable& table = reader.Certificate();
  if (table.size == 0) return;
  std::fprintf(out, "signed: an Authenticode certificate table of %u bytes at offset %u\n",
               table.size, table.offset);
  for (const std::string& line : SignatureGoodLines(signature))
    std::fprintf(out, "%s\n", line.c_str());
}

// The name as a terminal shows it, padded to the column's 12 places (a
// character of the Far East takes two).
std::string PaddedName(const char* name) {
  std::string shown = ShownName(name);
  int width = UserTextColumns(shown);
  if (width < 0) width = static_cast<int>(shown.size());
  if (width < 12) shown.append(static_cast<size_t>(12 - width), ' ');
  return shown;
}

// The date and time columns: the moment as MS-DOS kept it, or "invalid"
// and the raw value when the record carries no moment that exists.
std::string ListedDate(uint32_t dateTime) {
  char text[32];
  if (!IsValidDosDateTime(dateTime)) {
    std::snprintf(text, sizeof text, "%-10s  %08X", "invalid", dateTime);
    return text;
  }
  const DosTimeParts t = SplitDosDateTime(dateTime);
  std::snprintf(text, sizeof text, "%04u-%02u-%02u  %02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

const char kColumns[] = "%-12s  %10s  %10s  %6s  %-7s  %-10s  %-8s  %s";
const char kChecksumColumns[] = "  %-8s  %s";
const char kAuxColumns[] = "  %-4s  %-4s  %-4s  %-4s";

}  // namespace

namespace {

// The file opened for reading, or null with its fault reported and what the
// fault makes of the file in outcome. A usage fault is the run's, not the file's.
std::unique_ptr<LibraryReader> OpenOrReport(const std::string& file, FileOutcome* outcome) {
  try {
    return std::make_unique<LibraryReader>(file);
  } catch (const RedtoolError& e) {
    if (e.usage) throw;  // standard input that is a terminal, say
    std::fprintf(stderr, "redtool: %s\n", e.what());
    *outcome = dynamic_cast<const NoLibraryFound*>(&e) ? FileOutcome::kNoLibrary
                                                       : FileOutcome::kUnreadable;
    return nullptr;
  }
}

// The listing of one file in columns; how it ended.
FileOutcome ListOneFile(const std::string& file, const ListOptions& options, std::FILE* out) {
  FileOutcome refused = FileOutcome::kUnreadable;
  const std::unique_ptr<LibraryReader> opened = OpenOrReport(file, &refused);
  if (!opened) return refused;
  LibraryReader& reader = *opened;
  const bool sums = options.checksums;
  const bool aux = options.verbose;
  const bool wide = sums || aux;  // the role column padded for the columns after it
  std::fprintf(out, kColumns, "Name", "Expanded", "Stored", "Ratio", "Method", "Date", "Time",
               wide ? "Role   " : "Role");
  if (aux) std::fprintf(out, kAuxColumns, "Aux1", "Aux2", "Aux3", "Aux4");
  if (sums) std::fprintf(out, kChecksumColumns, "CRC-32", "SHA-256");
  std::fprintf(out, "\n");
  std::fprintf(out, kColumns, "------------", "----------", "----------", "------", "-------",
               "----------", "--------", "-------");
  if (aux) std::fprintf(out, kAuxColumns, "----", "----", "----", "----");
  if (sums) std::fprintf(out, kChecksumColumns, "--------", std::string(64, '-').c_str());
  std::fprintf(out, "\n");
  uint64_t expanded = 0, stored = 0, count = 0;
  const std::optional<LibraryDamage> damage =
      ListMembers(reader, sums, [&](const LibraryMember& m, const MemberChecksums* checksums) {
        const MemberHeader& h = m.header;
        std::fprintf(out, "%s  %10u  %10u  %6s  %-7s  %s  %-*s", PaddedName(h.name).c_str(),
                     h.expandedSize, h.storedSize, Ratio(h.storedSize, h.expandedSize).c_str(),
                     MethodName(h.storageCode).c_str(), ListedDate(h.dateTime).c_str(),
                     wide ? 7 : 0, RoleName(RoleOf(h.name, m.index - 1)));
        if (aux) {
          char values[4][8];
          const uint16_t carried[4] = {h.aux1, h.aux2, h.aux3, h.aux4};
          for (int i = 0; i < 4; i++) std::snprintf(values[i], sizeof values[i], "%04X", carried[i]);
          std::fprintf(out, kAuxColumns, values[0], values[1], values[2], values[3]);
        }
        if (checksums) std::fprintf(out, kChecksumColumns, checksums->crc32.c_str(), checksums->sha256.c_str());
        std::fprintf(out, "\n");
        expanded += h.expandedSize;
        stored += h.storedSize;
        count++;
      }, options.quiet);
  std::fprintf(out, "%-12s  %10s  %10s  %6s\n", "------------", "----------", "----------",
               "------");
  std::fprintf(out, "%-12s  %10llu  %10llu  %6s\n", Plural(count, "member", "members").c_str(),
               static_cast<unsigned long long>(expanded), static_cast<unsigned long long>(stored),
               Ratio(stored, expanded).c_str());
  // The whole members are listed; the damage after them is the file's fault.
  if (!damage) return FileOutcome::kGood;
  std::fprintf(stderr, "redtool: %s\n", damage->what());
  return FileOutcome::kDamaged;
}

// The checks of test on one file; its result line, unless quiet.
FileOutcome TestOneFile(const std::string& path, const TestOptions& options, bool many,
                        std::FILE* out) {
  FileOutcome refused = FileOutcome::kUnreadable;
  const std::unique_ptr<LibraryReader> opened = OpenOrReport(path, &refused);
  if (!opened) return refused;
  LibraryReader& reader = *opened;
  const std::string& file = reader.Path();
  // One file's bar at a time; a run over many files shows the run's progress.
  ProgressBar bar("testing " + file, 0, options.quiet || options.verbose || many);
  const LibraryCheck check =
      CheckLibrary(reader, DecodeWorkers(options.jobs), &bar, [&](const LibraryMember& m) {
        if (options.verbose && out) std::fprintf(out, "%s: good\n", reader.Place(m).c_str());
      });
  for (const std::string& w : check.warnings) std::fprintf(stderr, "redtool: warning: %s\n", w.c_str());
  if (!options.quiet && !check.codePageHint.empty()) {
    std::fprintf(stderr, "redtool: %s\n", check.codePageHint.c_str());
  }
  for (const std::string& f : check.faults) std::fprintf(stderr, "redtool: %s\n", f.c_str());
  if (!check.Good()) return FileOutcome::kDamaged;
  if (out && !options.quiet) {
    std::fprintf(out, "%s: %s, all good\n", file.c_str(),
                 Plural(check.members, "member", "members").c_str());
    PrintSignature(reader, check.signature, out);
  }
  return FileOutcome::kGood;
}

uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
             ? static_cast<uint64_t>(st.st_size)
             : 0;
}

// Runs one file's command over each file in turn, with the run's progress and,
// for more than one file, the closing summary. 1 when any file failed.
template <typename One>
int OverFiles(const std::vector<std::string>& files, bool quiet, bool json, std::FILE* out,
              const One& one) {
  RunTally tally;
  {
    RunProgress progress(quiet || files.size() < 2);
    for (const std::string& file : files) {
      const FileOutcome outcome = one(file);
      const uint64_t bytes = SizeOf(file);
      tally.Add(outcome, outcome == FileOutcome::kGood || outcome == FileOutcome::kDamaged, bytes);
      progress.FileDone(bytes);
    }
  }
  if (files.size() > 1) {
    if (json) std::fprintf(out, "%s\n", SummaryJson(tally).dump().c_str());
    else if (!quiet) std::fprintf(out, "%s\n", SummaryLine(tally).c_str());
  }
  return tally.Failed(true) ? 1 : 0;
}

}  // namespace

int ListLibrary(const ListOptions& options, std::FILE* out) {
  ReadNamesInCodePage(options.codePage);
  const bool many = options.files.size() > 1;
  return OverFiles(options.files, options.quiet, options.json, out, [&](const std::string& file) {
    if (options.json) return ListFileJson(file, options, out, many);
    if (many) std::fprintf(out, "%s:\n", ShownText(file).c_str());
    const FileOutcome outcome = ListOneFile(file, options, out);
    if (many) std::fprintf(out, "\n");
    return outcome;
  });
}

int TestLibrary(const TestOptions& options, std::FILE* out) {
  ReadNamesInCodePage(options.codePage);
  const bool many = options.files.size() > 1;
  return OverFiles(options.files, options.quiet, false, out, [&](const std::string& file) {
    return TestOneFile(file, options, many, out);
  });
}
