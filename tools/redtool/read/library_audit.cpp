#include "redtool/read/library_audit.h"

#include "diag/safe.h"
#include "format/member_record.h"
#include "format/member_roles.h"
#include "format/pe_image.h"
#include "library/loader_plan.h"
#include "library/windows_names.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/read/name_index.h"

namespace {

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// True when a valid member record that makes the loader pass over its
// library starts at offset at.
bool PassedOverLibraryAt(LibraryReader& reader, uint64_t at) {
  std::vector<uint8_t> record = reader.ReadBytes(at, kMemberRecordSize);
  if (record.size() < kMemberRecordSize || !BeginsMemberRecord(record.data()) ||
      record[kRecordTypeAt] != kMemberRecordType || !MemberRecordChecksOut(record.data()))
    return false;
  MemberHeader header;
  DecodeMemberRecord(record.data(), &header);
  return PassesOverLibrary(header.name);
}

// What the bytes at offset at look like, for a message about bytes that
// belong nowhere.
std::string WhatStandsAt(LibraryReader& reader, uint64_t at) {
  std::vector<uint8_t> front = reader.ReadBytes(at, kRecordDateTimeAt);
  if (front.size() == kRecordDateTimeAt && BeginsMemberRecord(front.data())) {
    return "; a damaged member record starts at offset " + std::to_string(at) +
           ": the loader passes over it, and the member it describes is lost";
  }
  return "";
}

// The engine and the member the loader passes over: written by the loader
// under another name than their own, or not at all.
bool WrittenAsNamed(const LibraryMember& m) {
  const MemberRole role = PlanMember(m.header, m.index - 1).role;
  return role != MemberRole::kEngine && role != MemberRole::kSkipped;
}

}  // namespace

std::optional<std::string> LoaderOutputName(const LibraryMember& m) {
  const char* written = PlanMember(m.header, m.index - 1).writtenAs;
  if (written == nullptr) return std::nullopt;
  return std::string(written);
}

uint64_t LoaderImageEnd(LibraryReader& reader) { return reader.ImageEnd(); }

namespace {

// The finding of bytes in front of the library, from front to start, that
// belong to nothing (no library the loader passes over).
std::string BytesInFront(LibraryReader& reader, uint64_t front, uint64_t start) {
  const char* what = front != 0 ? "the end of the loader image" : "the start of the file";
  return reader.Path() + ": " + Bytes(start - front) + " between " + what + " (offset " +
         std::to_string(front) + ") and the library (offset " + std::to_string(start) +
         ") belong to neither" + WhatStandsAt(reader, front);
}

}  // namespace

std::vector<std::string> AuditFront(LibraryReader& reader) {
  std::vector<std::string> findings;
  const uint64_t start = reader.LibraryStart();
  const uint64_t imageEnd = LoaderImageEnd(reader);
  if (start < imageEnd) {
    findings.push_back(reader.Path() + ": the library (offset " + std::to_string(start) +
                       ") starts inside the loader image, which ends at offset " +
                       std::to_string(imageEnd));
  } else if (start > imageEnd && !PassedOverLibraryAt(reader, imageEnd)) {
    findings.push_back(BytesInFront(reader, imageEnd, start));
  }
  return findings;
}

std::optional<LibraryDamage> LostFirstRecord(LibraryReader& reader) {
  const uint64_t start = reader.LibraryStart();
  const uint64_t imageEnd = LoaderImageEnd(reader);
  if (start <= imageEnd || PassedOverLibraryAt(reader, imageEnd) ||
      WhatStandsAt(reader, imageEnd).empty())
    return std::nullopt;
  return LibraryDamage(BytesInFront(reader, imageEnd, start), 1, imageEnd);
}

std::vector<std::string> AuditEnd(LibraryReader& reader, uint32_t members, uint64_t membersEnd) {
  std::vector<std::string> findings;
  const std::string& path = reader.Path();

  // After the last member: nothing, or the zero bytes that align a
  // signature's certificate table.
  const uint64_t end = reader.LibraryEnd();
  const std::optional<int64_t> count = reader.Count();
  const std::string countText =
      count ? " (its count text \"" + reader.CountText().text + "\" reads as " +
                  std::to_string(*count) + ")"
            : "";
  // Members after the counted ones, which the loader never reads.
  std::optional<uint32_t> leftOver;
  if (count && *count >= 0 && membersEnd < end) leftOver = reader.WholeMembersFrom(membersEnd);
  if (leftOver && *leftOver > 0) {
    const uint64_t all = members + *leftOver;
    findings.push_back(path + ": the loader extracts " + std::to_string(members) + " of " +
                       std::to_string(all) + " members; " + std::to_string(*leftOver) +
                       (*leftOver == 1 ? " is" : " are") + " left over" + countText);
  } else if (membersEnd < end) {
    const uint64_t gap = end - membersEnd;
    std::vector<uint8_t> bytes = reader.ReadBytes(membersEnd, static_cast<size_t>(
                                                                  std::min<uint64_t>(gap, 8)));
    bool zeros = true;
    for (uint8_t b : bytes) zeros = zeros && b == 0;
    const bool signed_ = reader.Certificate().size != 0;
    if (!(signed_ && gap < kCertificateAlignment && zeros && end % kCertificateAlignment == 0)) {
      std::string after = " after the last member (from offset " + std::to_string(membersEnd) + ")";
      std::string fault = signed_ ? " and before the signature's certificate table are no member "
                                    "record"
                        : reader.Count() ? " are no member record: the loader reads its count "
                                           "of members and ignores them"
                        : gap < 4 ? " are too few for a member record"
                                  : " are no member record";
      findings.push_back(path + ": " + Bytes(gap) + after + fault);
    }
  }

  if (count && *count == 0) {
    findings.push_back(path + ": the member count in the loader's data is 0" + countText +
                       ": the loader extracts nothing and stops, finding no installation engine");
  }
  if (count && *count < 0) {
    // The loader's member loop takes the count as an unsigned bound.
    findings.push_back(path + ": the member count in the loader's data is below 0" + countText +
                       ": the loader extracts all " + std::to_string(members) +
                       (members == 1 ? " member" : " members") +
                       ", then stops with \"appears to be corrupted\", expecting " +
                       std::to_string(static_cast<uint32_t>(*count)) +
                       ", and starts no engine");
  }
  return findings;
}

void AuditNames(LibraryReader& reader, const FaultSink& finding) {
  // Where the loader writes each member in TEMP.
  NameIndex inTemp;
  MemberWalk walk = reader.Walk();
  while (std::optional<LibraryMember> m = reader.Next(walk)) {
    if (!WindowsRefusal(m->header.name).empty()) continue;
    if (std::optional<std::string> name = LoaderOutputName(*m)) {
      inTemp.Add(m->header.name, m->index, *name != m->header.name);
    }
  }
  inTemp.Seal();

  // extract writes every member under its own name. Two members that the
  // loader writes to different files can meet there only when the earlier is
  // the engine or the member passed over (a later plain member of the name of
  // an earlier plain one meets it in TEMP already); those stand in the first
  // three places, so they are all that is kept.
  std::vector<LibraryMember> special;
  walk = reader.Walk();
  while (std::optional<LibraryMember> m = reader.Next(walk)) {
    const std::string refusal = WindowsRefusal(m->header.name);
    if (!refusal.empty()) {
      finding(reader.Place(*m) + ": the loader stops at this member: " + refusal);
      continue;
    }
    // Trailing dots and blanks: Windows creates the file without them.
    if (const std::string fault = MemberNameFault(m->header.name); !fault.empty()) {
      finding(reader.Place(*m) + ": " + fault + ": the loader writes it as \"" +
              ShownName(WindowsWrittenName(m->header.name)) + "\"");
    }
    const auto same = [&](uint32_t place, const std::string& name, const std::string& file,
                          const char* writer) {
      finding(reader.Place(*m) + ": " + writer + " writes it to the same file as member " +
              std::to_string(place) + " \"" + ShownName(name) + "\" (" + ShownName(file) +
              "), and only the later one stays");
    };
    const std::optional<std::string> inTempAs = LoaderOutputName(*m);
    if (inTempAs) {
      if (auto earlier = inTemp.Before(m->header.name, m->index, *inTempAs != m->header.name)) {
        same(earlier->place, earlier->name, *inTempAs, "the loader");
        continue;
      }
    }
    for (auto e = special.rbegin(); e != special.rend(); ++e) {
      if (SameWindowsFile(e->header.name, m->header.name, NamesCodePage())) {
        same(e->index, e->header.name, m->header.name, "extract");
        break;
      }
    }
    if (!WrittenAsNamed(*m)) special.push_back(*m);
  }
}
