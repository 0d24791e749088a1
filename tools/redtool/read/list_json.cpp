#include "redtool/read/list_json.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "format/byte_order.h"
#include "library/dos_time.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/loader_identity.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/read/listing_words.h"
#include "redtool/read/library_audit.h"
#include "redtool/read/member_listing.h"
#include "redtool/read/signature_check.h"
#include "redtool/read/resource_report.h"

namespace {

using Json = nlohmann::ordered_json;

// A member's date and time as ISO 8601, without a zone: MS-DOS kept none.
// null when the record carries no moment that exists (its raw value goes
// beside it).
Json IsoDate(uint32_t dosDateTime) {
  if (!IsValidDosDateTime(dosDateTime)) return nullptr;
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

std::string Hex32(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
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
    // Bytes of the entry after its PKCS#7 data that no signature covers.
    entry["uncovered"] = s.uncoveredBytes == 0
                             ? Json(nullptr)
                             : Json({{"offset", report.tableAt + s.uncoveredAt},
                                     {"size", s.uncoveredBytes}});
    // The earlier signature this one repeats byte for byte, by its place in
    // this list counted from 1.
    entry["repeats"] = s.repeats == 0 ? Json(nullptr) : Json(s.repeats);
    list.push_back(entry);
  }
  signature["signatures"] = list;
  signature["faults"] = report.tableFaults;
  signature["warnings"] = SignatureWarnings(report);
  return signature;
}

// Text that is not plain printable ASCII: the raw bytes go beside it.
bool NeedsBytes(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return true;
  }
  return false;
}

// One object of the document written field by field as the values come, laid
// out as nlohmann's dump with an indent of 2 lays out the whole: a listing of
// millions of members holds one member's JSON at a time.
// Compact, the object is one line of JSON Lines instead.
class StreamedObject {
 public:
  StreamedObject(std::FILE* out, bool compact) : out_(out), compact_(compact) {
    std::fputs("{", out_);
  }
  void Field(const char* key, const Json& value) {
    Key(key);
    Put(value, 1);
  }
  void BeginArray(const char* key) {
    Key(key);
    std::fputs("[", out_);
    elements_ = 0;
  }
  void Element(const Json& value) {
    if (compact_) std::fputs(elements_++ == 0 ? "" : ",", out_);
    else std::fputs(elements_++ == 0 ? "\n    " : ",\n    ", out_);
    Put(value, 2);
  }
  void EndArray() { std::fputs(elements_ == 0 || compact_ ? "]" : "\n  ]", out_); }
  void End() { std::fputs(fields_ == 0 || compact_ ? "}\n" : "\n}\n", out_); }

 private:
  void Key(const char* key) {
    if (compact_) std::fputs(fields_++ == 0 ? "" : ",", out_);
    else std::fputs(fields_++ == 0 ? "\n  " : ",\n  ", out_);
    std::fprintf(out_, compact_ ? "%s:" : "%s: ", Json(key).dump().c_str());
  }
  // The value dumped on its own, every line after its first indented to its
  // depth. JSON escapes only the C0 controls; DEL and the C1 controls, which
  // can stand only inside strings, are escaped as well, so that a document
  // printed on a terminal cannot steer it either.
  void Put(const Json& value, int depth) {
    const std::string text =
        value.dump(compact_ ? -1 : 2, ' ', false, Json::error_handler_t::replace);
    const std::string indent(2 * static_cast<size_t>(depth), ' ');
    for (size_t i = 0; i < text.size(); i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      if (c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
        std::fprintf(out_, "\\u%04x", c == 0x7F ? c : next);
        i += c == 0x7F ? 0 : 1;
        continue;
      }
      std::fputc(c, out_);
      if (c == '\n') std::fputs(indent.c_str(), out_);
    }
  }

  std::FILE* out_;
  bool compact_;
  int fields_ = 0;
  int elements_ = 0;
};

Json MemberEntry(const LibraryReader& reader, const LibraryMember& m, const MemberChecksums* sums) {
  const MemberHeader& h = m.header;
  const std::vector<uint8_t> check = reader.ReadBytes(m.recordAt + kMemberRecordSize - 2, 2);
  Json entry;
  entry["place"] = m.index;
  entry["name"] = UnicodeName(h.name);
  if (NeedsBytes(h.name)) entry["name_bytes"] = HexBytes(h.name);
  entry["role"] = RoleName(RoleOf(h.name, m.index - 1));
  // The name the loader gives the member's file in TEMP (none: not written),
  // as Windows creates it: without trailing dots and blanks.
  const std::optional<std::string> written = LoaderOutputName(m);
  entry["loader_writes"] = written ? Json(UnicodeName(WindowsWrittenName(*written))) : Json(nullptr);
  entry["method"] = MethodName(h.storageCode);
  entry["storage_code"] = h.storageCode;
  entry["expanded_size"] = h.expandedSize;
  entry["stored_size"] = h.storedSize;
  entry["date"] = IsoDate(h.dateTime);
  entry["date_raw"] = Hex32(h.dateTime);
  // The four values every record carries for whoever packed it; the loader
  // gives them no meaning.
  entry["aux1"] = Hex16(h.aux1);
  entry["aux2"] = Hex16(h.aux2);
  entry["aux3"] = Hex16(h.aux3);
  entry["aux4"] = Hex16(h.aux4);
  entry["offset"] = m.recordAt;
  entry["data_offset"] = m.recordAt + kMemberRecordSize;
  entry["record_check"] = Hex16(ReadCheckValue(check.data()));
  if (sums) {
    entry["crc32"] = sums->crc32;
    entry["sha256"] = sums->sha256;
  }
  return entry;
}


Json ErrorJson(const char* kind, const std::string& message, std::optional<uint32_t> place,
               std::optional<uint64_t> offset) {
  Json error;
  error["kind"] = kind;
  error["place"] = place && *place ? Json(*place) : Json(nullptr);
  error["offset"] = offset ? Json(*offset) : Json(nullptr);
  error["message"] = LocaleToUtf8(message);
  return error;
}

// The file's name, and its bytes when they are not plain ASCII.
void FileFields(StreamedObject& doc, const std::string& file) {
  doc.Field("file", LocaleToUtf8(file));
  if (NeedsBytes(file)) doc.Field("file_bytes", HexBytes(file));
}

}  // namespace

nlohmann::ordered_json LoaderIdentityJson(const std::optional<LoaderIdentity>& loader) {
  if (!loader) return nullptr;
  Json identity;
  identity["size"] = loader->size;
  identity["sha256"] = loader->sha256.empty() ? Json(nullptr) : Json(loader->sha256);
  identity["code_sha256"] = loader->codeSha256.empty() ? Json(nullptr) : Json(loader->codeSha256);
  identity["version"] = loader->version.empty() ? Json(nullptr) : Json(loader->version);
  return identity;
}

void WriteJsonLine(const nlohmann::ordered_json& value, std::FILE* out) {
  StreamedObject doc(out, true);
  for (const auto& [key, field] : value.items()) doc.Field(key.c_str(), field);
  doc.End();
}

FileOutcome ListFileJson(const std::string& file, const ListOptions& options, std::FILE* out,
                         bool compact) {
  std::unique_ptr<LibraryReader> opened;
  try {
    opened = std::make_unique<LibraryReader>(file);
  } catch (const RedtoolError& e) {
    if (e.usage) throw;  // standard input that is a terminal, say
    // No library, or no file to read: an object all the same, so that every
    // file named has its line.
    const bool none = dynamic_cast<const NoLibraryFound*>(&e) != nullptr;
    StreamedObject doc(out, compact);
    FileFields(doc, file);
    doc.Field("error", ErrorJson(none ? "no library" : "unreadable", e.what(), std::nullopt,
                                 std::nullopt));
    doc.End();
    std::fprintf(stderr, "redtool: %s\n", e.what());
    return none ? FileOutcome::kNoLibrary : FileOutcome::kUnreadable;
  }
  LibraryReader& reader = *opened;
  const std::vector<uint8_t> front = reader.ReadBytes(0, 2);
  const bool installer = front.size() == 2 && front[0] == 'M' && front[1] == 'Z';

  StreamedObject doc(out, compact);
  FileFields(doc, file);
  doc.Field("container", installer ? "installer" : "library");
  doc.Field("library_start", reader.LibraryStart());
  doc.Field("member_count", MemberCount(reader, installer));
  doc.Field("loader", LoaderIdentityJson(IdentifyLoader(reader)));
  doc.Field("authenticode_signature", SignatureJson(CheckSignature(reader)));
  doc.Field("resources", ResourcesJson(ReadResourceReport(reader)));

  doc.BeginArray("members");
  uint64_t expanded = 0, stored = 0, count = 0;
  const std::optional<LibraryDamage> damage = ListMembers(
      reader, options.checksums,
      [&](const LibraryMember& m, const MemberChecksums* sums) {
        doc.Element(MemberEntry(reader, m, sums));
        expanded += m.header.expandedSize;
        stored += m.header.storedSize;
        count++;
      },
      options.quiet);
  doc.EndArray();
  if (damage) {
    // The members above are whole; this is where the listing stopped.
    doc.Field("error", ErrorJson("damaged", damage->what(), damage->place, damage->offset));
  }
  doc.Field("total", {{"members", count}, {"expanded_size", expanded}, {"stored_size", stored}});
  doc.End();
  if (!damage) return FileOutcome::kGood;
  std::fprintf(stderr, "redtool: %s\n", damage->what());
  return FileOutcome::kDamaged;
}
