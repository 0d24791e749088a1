#include "redtool/read/library_audit.h"


#include "diag/safe.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/pack/member_roles.h"
#include "redtool/read/name_index.h"

namespace {

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// The signature and the record length of a member record (its first four
// bytes, type aside).
bool BeginsRecord(const uint8_t* p) {
  return p[kRecordSignatureAt] == 'R' && p[kRecordSignatureAt + 1] == 'R' &&
         p[kRecordLengthAt] == kMemberRecordSize;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// True when a valid member record named "k.exe" starts at offset at: the
// library it leads is one the loader passes over.
bool PassedOverLibraryAt(LibraryReader& reader, uint64_t at) {
  std::vector<uint8_t> record = reader.ReadBytes(at, kMemberRecordSize);
  if (record.size() < kMemberRecordSize || !BeginsRecord(record.data()) ||
      record[kRecordTypeAt] != kMemberRecordType)
    return false;
  uint16_t crc = 0xFFFF;  // over the checked bytes and the check value: 0 when good
  Crc16Update(&crc, record.data() + kRecordTypeAt, kRecordCheckedBytes + 2);
  std::string name(reinterpret_cast<const char*>(record.data() + kRecordNameAt), kMemberNameBytes);
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return crc == 0 && FoldCase(name) == "K.EXE";
}

// What the bytes at offset at look like, for a message about bytes that
// belong nowhere.
std::string WhatStandsAt(LibraryReader& reader, uint64_t at) {
  std::vector<uint8_t> front = reader.ReadBytes(at, kRecordDateTimeAt);
  if (front.size() == kRecordDateTimeAt && BeginsRecord(front.data())) {
    return "; a damaged member record starts at offset " + std::to_string(at) +
           ": the loader passes over it, and the member it describes is lost";
  }
  return "";
}

// The engine and the member the loader passes over: written by the loader
// under another name than their own, or not at all.
bool WrittenAsNamed(const LibraryMember& m) {
  const MemberRole role = RoleOf(m.header.name, m.index - 1);
  return role != MemberRole::kEngine && role != MemberRole::kSkipped;
}

}  // namespace

std::optional<std::string> LoaderOutputName(const LibraryMember& m) {
  switch (RoleOf(m.header.name, m.index - 1)) {
    case MemberRole::kEngine: return std::string(kLauncherName);
    case MemberRole::kSkipped: return std::nullopt;
    default: return std::string(m.header.name);
  }
}

uint64_t LoaderImageEnd(LibraryReader& reader) {
  std::vector<uint8_t> mz = reader.ReadBytes(0, 0x40);
  if (mz.size() < 0x40 || mz[0] != 'M' || mz[1] != 'Z') return 0;
  const uint64_t pe = Le32(mz.data() + 0x3C);
  // Signature, file header, and the optional header up to SizeOfHeaders.
  constexpr size_t kHeadersSizeAt = 24 + 60;
  std::vector<uint8_t> header = reader.ReadBytes(pe, kHeadersSizeAt + 4);
  if (header.size() < kHeadersSizeAt + 4 || header[0] != 'P' || header[1] != 'E' || header[2] ||
      header[3])
    return 0;
  const uint32_t sections = Le16(header.data() + 6);
  const uint32_t optionalSize = Le16(header.data() + 20);
  uint64_t end = Le32(header.data() + kHeadersSizeAt);
  std::vector<uint8_t> table = reader.ReadBytes(pe + 24 + optionalSize, 40ull * sections);
  for (uint32_t i = 0; i < sections && 40ull * (i + 1) <= table.size(); ++i) {
    const uint8_t* s = table.data() + 40 * i;
    const uint32_t rawSize = Le32(s + 16), rawAt = Le32(s + 20);
    if (rawSize != 0 && uint64_t{rawAt} + rawSize > end) end = uint64_t{rawAt} + rawSize;
  }
  return end;
}

std::vector<std::string> AuditFront(LibraryReader& reader) {
  std::vector<std::string> findings;
  const std::string& path = reader.ShownPath();
  const uint64_t start = reader.LibraryStart();
  const uint64_t imageEnd = LoaderImageEnd(reader);
  const char* what = imageEnd != 0 ? "the end of the loader image" : "the start of the file";
  if (start < imageEnd) {
    findings.push_back(path + ": the library (offset " + std::to_string(start) +
                       ") starts inside the loader image, which ends at offset " +
                       std::to_string(imageEnd));
  } else if (start > imageEnd && !PassedOverLibraryAt(reader, imageEnd)) {
    findings.push_back(path + ": " + Bytes(start - imageEnd) + " between " + what + " (offset " +
                       std::to_string(imageEnd) + ") and the library (offset " +
                       std::to_string(start) + ") belong to neither" +
                       WhatStandsAt(reader, imageEnd));
  }
  return findings;
}

std::vector<std::string> AuditEnd(LibraryReader& reader, uint64_t membersEnd) {
  std::vector<std::string> findings;
  const std::string& path = reader.ShownPath();

  // After the last member: nothing, or the zero bytes that align a
  // signature's certificate table.
  const uint64_t end = reader.LibraryEnd();
  if (membersEnd < end) {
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

  if (reader.Count() && *reader.Count() == 0) {
    findings.push_back(path + ": the member count in the loader's data is 0: the loader "
                              "extracts nothing and stops, finding no installation engine");
  }
  return findings;
}

void AuditNames(LibraryReader& reader, const FaultSink& finding) {
  // Where the loader writes each member in TEMP.
  NameIndex inTemp;
  MemberWalk walk = reader.Walk();
  while (std::optional<LibraryMember> m = reader.Next(walk)) {
    if (!MemberNameFault(m->header.name).empty()) continue;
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
    const std::string fault = MemberNameFault(m->header.name);
    if (!fault.empty()) {
      finding(reader.Place(*m) + ": the loader stops at this member: " + fault);
      continue;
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
      if (EqualNoCase(e->header.name, m->header.name)) {
        same(e->index, e->header.name, m->header.name, "extract");
        break;
      }
    }
    if (!WrittenAsNamed(*m)) special.push_back(*m);
  }
}
