#include "redtool/read/list_json.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "format/byte_order.h"
#include "library/dos_time.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/loader_identity.h"
#include "redtool/ansi_names.h"
#include "redtool/pack/member_roles.h"
#include "redtool/read/read_commands.h"
#include "redtool/read/signature_check.h"

namespace {

using Json = nlohmann::ordered_json;

// A member's date and time as ISO 8601, without a zone: MS-DOS kept none.
std::string IsoDate(uint32_t dosDateTime) {
  DosTimeParts t = SplitDosDateTime(dosDateTime);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// The count text in the loader's data and what the loader makes of it.
Json MemberCount(const LibraryReader& reader, bool installer) {
  Json count;
  if (!installer) {
    count["text"] = nullptr;
    count["value"] = nullptr;
    count["meaning"] = "a .RED file carries no count: the count lives in an installer's loader";
    return count;
  }
  const CountTextSlot& slot = reader.CountText();
  if (slot.places != 1) {
    count["text"] = nullptr;
    count["value"] = nullptr;
    count["meaning"] = "no count text found in the loader's data";
    return count;
  }
  count["text"] = slot.text;
  if (!slot.given) {
    count["value"] = nullptr;
    count["meaning"] = "no count: the loader reads members up to the end of the library";
    return count;
  }
  const int64_t value = slot.value;
  count["value"] = value;
  count["meaning"] =
      value == 0 ? "a count of 0: the loader extracts nothing and stops, finding no engine"
      : value < 0
          ? "a count below 0: the loader extracts every member, then stops expecting " +
                std::to_string(static_cast<uint32_t>(value)) + " and starts no engine"
          : "the loader extracts exactly " + std::to_string(value) +
                (value == 1 ? " member" : " members");
  return count;
}

// Which loader build made an installer (null for a .RED file).
Json LoaderJson(LibraryReader& reader) {
  const std::optional<LoaderIdentity> loader = IdentifyLoader(reader);
  if (!loader) return nullptr;
  Json identity;
  identity["size"] = loader->size;
  identity["sha256"] = loader->sha256;
  identity["version"] = loader->version.empty() ? Json(nullptr) : Json(loader->version);
  return identity;
}

// The signature's certificate table, each signature in it held against the
// file, and the verdict (null fields when the file is unsigned).
Json SignatureJson(const SignatureReport& report) {
  Json signature;
  const bool present = report.present;
  signature["present"] = present;
  signature["offset"] = present ? Json(report.tableAt) : Json(nullptr);
  signature["size"] = present ? Json(report.tableSize) : Json(nullptr);
  signature["bytes_after"] = present ? Json(report.bytesAfter) : Json(nullptr);
  const std::string verdict = SignatureVerdict(report);
  signature["verdict"] = verdict.empty() ? Json(nullptr) : Json(verdict);
  Json list = Json::array();
  for (const Signature& s : report.signatures) {
    Json entry;
    entry["entry"] = s.entry;
    entry["depth"] = s.depth;  // 0: the entry's own signature; 1: nested in it
    entry["digest_algorithm"] = s.algorithm.empty() ? Json(nullptr) : Json(s.algorithm);
    entry["signed_digest"] = s.signedDigest.empty() ? Json(nullptr) : Json(Hex(s.signedDigest));
    const std::vector<uint8_t>& digest = FileDigestFor(report, s);
    entry["file_digest"] = digest.empty() ? Json(nullptr) : Json(Hex(digest));
    entry["matches"] = !digest.empty() && digest == s.signedDigest;
    const std::string& fault = !s.fault.empty() ? s.fault : s.signerFault;
    entry["fault"] = fault.empty() ? Json(nullptr) : Json(fault);
    list.push_back(entry);
  }
  signature["signatures"] = list;
  signature["faults"] = report.tableFaults;
  return signature;
}

}  // namespace

void ListLibraryJson(const std::string& file, std::FILE* out) {
  LibraryReader reader(file);
  std::vector<LibraryMember> members = reader.ReadMembers();
  const std::vector<uint8_t> front = reader.ReadBytes(0, 2);
  const bool installer = front.size() == 2 && front[0] == 'M' && front[1] == 'Z';

  Json doc;
  doc["file"] = file;
  doc["container"] = installer ? "installer" : "library";
  doc["library_start"] = reader.LibraryStart();
  doc["member_count"] = MemberCount(reader, installer);
  doc["loader"] = LoaderJson(reader);
  doc["authenticode_signature"] = SignatureJson(CheckSignature(reader));

  Json list = Json::array();
  uint64_t expanded = 0, stored = 0;
  for (const LibraryMember& m : members) {
    const MemberHeader& h = m.header;
    const std::vector<uint8_t> check = reader.ReadBytes(m.recordAt + kMemberRecordSize - 2, 2);
    Json entry;
    entry["place"] = m.index;
    entry["name"] = AnsiToLocale(h.name);
    entry["role"] = RoleName(RoleOf(h.name, m.index - 1));
    // The name the loader gives the member's file in TEMP (none: not written).
    const char* written = WrittenName(h.name, m.index - 1);
    entry["loader_writes"] = written ? Json(AnsiToLocale(written)) : Json(nullptr);
    entry["method"] = MethodName(h.storageCode);
    entry["storage_code"] = h.storageCode;
    entry["expanded_size"] = h.expandedSize;
    entry["stored_size"] = h.storedSize;
    entry["date"] = IsoDate(h.dateTime);
    entry["offset"] = m.recordAt;
    entry["data_offset"] = m.recordAt + kMemberRecordSize;
    entry["record_check"] = Hex16(ReadCheckValue(check.data()));
    list.push_back(entry);
    expanded += h.expandedSize;
    stored += h.storedSize;
  }
  doc["members"] = list;
  doc["total"] = {{"members", members.size()}, {"expanded_size", expanded}, {"stored_size", stored}};
  // A name the locale cannot show in UTF-8 is replaced rather than left as
  // bytes that would make the document unreadable.
  const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
}
