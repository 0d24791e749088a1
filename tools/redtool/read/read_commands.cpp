#include "redtool/read/read_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "redtool/read/library_audit.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/list_json.h"
#include "redtool/read/resource_report.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "library/dos_time.h"
#include "redtool/pack/member_roles.h"
#include "redtool/redtool_error.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/read/signature_check.h"
#include "redtool/progress.h"
#include "redtool/read/member_listing.h"

namespace {

std::string Ratio(uint64_t stored, uint64_t expanded) {
  if (expanded == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(expanded));
  return text;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Findings as they come: every one but the last on its own line at once;
// the last ends the command.
class Findings {
 public:
  void Add(const std::string& finding) {
    if (pending_) std::fprintf(stderr, "redtool: %s\n", pending_->c_str());
    pending_ = finding;
  }
  void Finish() {
    if (pending_) throw RedtoolError(*pending_);
  }

 private:
  std::optional<std::string> pending_;
};

// Warnings of members whose record carries no valid MS-DOS date and time:
// the loader does not mind, but the date shown and set on extraction is
// made up. The first few are named, the rest counted.
class UndatedWarnings {
 public:
  explicit UndatedWarnings(const LibraryReader& reader) : reader_(reader) {}
  void Check(const LibraryMember& m) {
    if (IsValidDosDateTime(m.header.dateTime)) return;
    if (++count_ > kNamed) return;
    std::fprintf(stderr,
                 "redtool: warning: %s: the record carries no valid MS-DOS date and time "
                 "(0x%08X); extract leaves the file the time it is written\n",
                 reader_.Place(m).c_str(), m.header.dateTime);
  }
  void Finish() const {
    if (count_ <= kNamed) return;
    std::fprintf(stderr, "redtool: warning: %s: %llu more members carry no valid MS-DOS date\n",
                 reader_.Path().c_str(), static_cast<unsigned long long>(count_ - kNamed));
  }

 private:
  static constexpr uint64_t kNamed = 10;
  const LibraryReader& reader_;
  uint64_t count_ = 0;
};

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
  std::wstring wide(shown.size() + 1, L'\0');
  const size_t characters = std::mbstowcs(wide.data(), shown.c_str(), wide.size());
  int width = characters == static_cast<size_t>(-1) ? -1 : wcswidth(wide.c_str(), characters);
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

std::string MethodName(uint16_t code) {
  switch (code) {
    case kStorageStored: return "stored";
    case kStorageCompressed: return "lh5";
    case kStorageMarkedForDeletion: return "deleted";
    default: return "code " + std::to_string(code);
  }
}

void ListLibrary(const ListOptions& options, std::FILE* out) {
  ReadNamesInCodePage(options.codePage);
  if (options.json) {
    ListLibraryJson(options, out);
    return;
  }
  LibraryReader reader(options.file);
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
  // The whole members are listed; the damage after them ends the command.
  if (damage) throw RedtoolError(damage->what());
}

void TestLibrary(const TestOptions& options, std::FILE* out) {
  ReadNamesInCodePage(options.codePage);
  LibraryReader reader(options.file);
  const std::string& file = reader.Path();
  // The bytes in front come first: a damaged first record makes the loader
  // find the library further on, and that is the fault to name.
  Findings findings;
  for (const std::string& f : AuditFront(reader)) findings.Add(f);
  findings.Finish();
  // Every record is read before a member is decoded, so that the first
  // fault named is that of the records, as the loader's scan meets it.
  uint64_t total = 0, membersEnd = reader.LibraryStart(), count = 0;
  MemberWalk walk = reader.Walk();
  UndatedWarnings undated(reader);
  CodePageGuess guess;
  while (std::optional<LibraryMember> m = reader.Next(walk)) {
    undated.Check(*m);
    guess.See(m->header.name);
    total += m->header.storedSize;
    membersEnd = m->recordAt + kMemberRecordSize + m->header.storedSize;
    count++;
  }
  undated.Finish();
  TellCodePageHint(guess, options.quiet);
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) throw RedtoolError(std::string("/dev/null: cannot open: ") + std::strerror(errno));
  ProgressBar bar("testing " + file, total, options.quiet || options.verbose);
  walk = reader.Walk();
  try {
    DecodeInOrder(
        reader, [&] { return reader.Next(walk); }, DecodeWorkers(options.jobs),
        [&](const LibraryMember& m, LibraryReader& r, ProgressBar* b, uint64_t done) -> MemberProduct {
          if (b) b->SetItem(ShownName(m.header.name));
          r.Expand(m, sink, "/dev/null", b, done);
          return nullptr;
        },
        [&](const LibraryMember& m, MemberProduct, std::exception_ptr fault) {
          if (fault) std::rethrow_exception(fault);
          if (options.verbose && out) std::fprintf(out, "%s: good\n", reader.Place(m).c_str());
        },
        &bar);
  } catch (...) {
    close(sink);
    throw;
  }
  close(sink);
  for (const std::string& f : AuditEnd(reader, static_cast<uint32_t>(count), membersEnd)) findings.Add(f);
  AuditNames(reader, [&](const std::string& f) { findings.Add(f); });
  const SignatureReport signature = CheckSignature(reader);
  for (const std::string& finding : SignatureFindings(signature, file)) findings.Add(finding);
  for (const std::string& fault : ReadResourceReport(reader).faults) findings.Add(fault);
  findings.Finish();
  if (out && !options.quiet) {
    std::fprintf(out, "%s: %s, all good\n", file.c_str(), Plural(count, "member", "members").c_str());
    PrintSignature(reader, signature, out);
  }
}
