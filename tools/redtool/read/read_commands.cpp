#include "redtool/read/read_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "redtool/read/library_audit.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/list_json.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "library/dos_time.h"
#include "redtool/pack/member_roles.h"
#include "redtool/redtool_error.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/read/signature_check.h"
#include "redtool/progress.h"

namespace {

std::string Ratio(uint64_t stored, uint64_t expanded) {
  if (expanded == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(expanded));
  return text;
}

uint64_t TotalStored(const std::vector<LibraryMember>& members) {
  uint64_t total = 0;
  for (const LibraryMember& m : members) total += m.header.storedSize;
  return total;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every finding but the last on its own line; the last ends the command.
[[noreturn]] void ReportFindings(const std::vector<std::string>& findings) {
  for (size_t i = 0; i + 1 < findings.size(); ++i)
    std::fprintf(stderr, "redtool: %s\n", findings[i].c_str());
  throw RedtoolError(findings.back());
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

// The name as the locale shows it, padded to the column's 12 characters.
std::string PaddedName(const char* name) {
  std::string shown = AnsiToLocale(name);
  size_t characters = std::mbstowcs(nullptr, shown.c_str(), 0);
  if (characters == static_cast<size_t>(-1)) characters = shown.size();
  if (characters < 12) shown.append(12 - characters, ' ');
  return shown;
}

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
  if (options.json) {
    ListLibraryJson(options.file, out);
    return;
  }
  LibraryReader reader(options.file);
  std::vector<LibraryMember> members = reader.ReadMembers();
  std::fprintf(out, "%-12s  %10s  %10s  %6s  %-7s  %-10s  %-8s  %s\n", "Name", "Expanded",
               "Stored", "Ratio", "Method", "Date", "Time", "Role");
  std::fprintf(out, "%-12s  %10s  %10s  %6s  %-7s  %-10s  %-8s  %s\n", "------------",
               "----------", "----------", "------", "-------", "----------", "--------",
               "-------");
  uint64_t expanded = 0;
  for (const LibraryMember& m : members) {
    const MemberHeader& h = m.header;
    DosTimeParts t = SplitDosDateTime(h.dateTime);
    std::fprintf(out, "%s  %10u  %10u  %6s  %-7s  %04u-%02u-%02u  %02u:%02u:%02u  %s\n",
                 PaddedName(h.name).c_str(), h.expandedSize, h.storedSize,
                 Ratio(h.storedSize, h.expandedSize).c_str(), MethodName(h.storageCode).c_str(),
                 t.year, t.month, t.day, t.hour, t.minute, t.second,
                 RoleName(RoleOf(h.name, m.index - 1)));
    expanded += h.expandedSize;
  }
  std::fprintf(out, "%-12s  %10s  %10s  %6s\n", "------------", "----------", "----------",
               "------");
  uint64_t stored = TotalStored(members);
  std::fprintf(out, "%-12s  %10llu  %10llu  %6s\n", Plural(members.size(), "member", "members").c_str(),
               static_cast<unsigned long long>(expanded), static_cast<unsigned long long>(stored),
               Ratio(stored, expanded).c_str());
}

void TestLibrary(const TestOptions& options, std::FILE* out) {
  LibraryReader reader(options.file);
  const std::string& file = reader.Path();
  // The bytes in front come first: a damaged first record makes the loader
  // find the library further on, and that is the fault to name.
  std::vector<std::string> findings = AuditFront(reader);
  if (!findings.empty()) ReportFindings(findings);
  std::vector<LibraryMember> members = reader.ReadMembers();
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) throw RedtoolError(std::string("/dev/null: cannot open: ") + std::strerror(errno));
  ProgressBar bar("testing " + file, TotalStored(members));
  try {
    DecodeInOrder(
        reader, members, DecodeWorkers(options.jobs),
        [&](size_t i, LibraryReader& r, ProgressBar* b, uint64_t done) -> MemberProduct {
          r.Expand(members[i], sink, "/dev/null", b, done);
          return nullptr;
        },
        [](size_t, MemberProduct, std::exception_ptr fault) {
          if (fault) std::rethrow_exception(fault);
        },
        &bar);
  } catch (...) {
    close(sink);
    throw;
  }
  close(sink);
  findings = AuditMembers(reader, members);
  const SignatureReport signature = CheckSignature(reader);
  for (const std::string& finding : SignatureFindings(signature, file)) findings.push_back(finding);
  if (!findings.empty()) ReportFindings(findings);
  if (out) {
    std::fprintf(out, "%s: %s, all good\n", file.c_str(),
                 Plural(members.size(), "member", "members").c_str());
    PrintSignature(reader, signature, out);
  }
}
