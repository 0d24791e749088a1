/*
 * Builds a JSON description of a library or an installer and writes it to a stream in one piece.
 * ListLibraryJson opens the file twice: a LibraryReader walks the members, while a RawFile fetches
 * by offset what it needs besides, such as the first two bytes, the certificate table and the
 * check at the end of a record. Whether the file begins with "MZ" decides how the count and the
 * signature are filled in. The document is complete before the first byte goes out, so an input
 * that fails to read leaves no half document behind.
 */
#include "list_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "library/certificate_table.h"
#include "library/dos_time.h"
#include "library_reader.h"
#include "pack/ansi_names.h"
#include "pack/installer.h"
#include "pack/member_roles.h"
#include "read_commands.h"
#include "redtool/pack_error.h"

namespace {

using Json = nlohmann::ordered_json;

// The front of an installer read for its count text: a loader is far smaller.
constexpr uint64_t kMostLoaderBytes = 64u << 20;

// The descriptor's number travels inside the handle; nothing is opened or handed over, so RawFile
// still closes it.
HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// The file opened once more, read directly: its first bytes, the count text
// and the certificate table are outside the library the reader walks.
class RawFile {
 public:
  explicit RawFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      // No destructor runs for an object whose constructor throws, so the descriptor is closed
      // here.
      if (fd_ >= 0) close(fd_);
      throw PackError(path + ": cannot open: " + std::strerror(errno));
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~RawFile() { close(fd_); }
  // A copy would hold the same descriptor and close it a second time.
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // A range that runs past the end is cut, not refused: in a file of 100 bytes, Read(98, 4) gives
  // 2 bytes and Read(120, 2) none. That is why ListLibraryJson tests front.size() before it looks
  // for "MZ".
  std::vector<uint8_t> Read(uint64_t at, uint64_t count) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(count, size_ > at ? size_ - at : 0)));
    ssize_t got = pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
    // After the cut above, a short read is a fault too; it sets no errno, so EIO is reported for
    // it.
    if (got != static_cast<ssize_t>(bytes.size())) {
      throw PackError(path_ + ": cannot read: " + std::strerror(got < 0 ? errno : EIO));
    }
    return bytes;
  }
  CertificateTable Certificates() const {
    return FindCertificateTable(AsHandle(fd_), static_cast<uint32_t>(size_));
  }

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A member's date and time as ISO 8601, without a zone: MS-DOS kept none.
std::string IsoDate(uint32_t dosDateTime) {
  DosTimeParts t = SplitDosDateTime(dosDateTime);
  char text[32];
  // Padding keeps the fields at fixed widths: 5 March 1996, 9:07:04 becomes 1996-03-05T09:07:04.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

std::string Hex16(unsigned value) {
  char text[8];
  // The mask holds the result to four digits, so that it fits: six characters and the terminator.
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// The count text in the loader's data and what the loader makes of it.
Json MemberCount(const LibraryReader& reader, const RawFile& raw, bool installer) {
  Json count;
  // Text, value and meaning are set on each path, null where there is nothing to give, so a
  // consumer finds the same keys for either container.
  if (!installer) {
    count["text"] = nullptr;
    count["value"] = nullptr;
    count["meaning"] = "a .RED file carries no count: the count lives in an installer's loader";
    return count;
  }
  if (std::optional<int64_t> value = reader.Count()) {
    char text[16];
    // The text is made again from the number, in ten digits: 12 gives "0000000012".
    std::snprintf(text, sizeof text, "%010lld", static_cast<long long>(*value));
    count["text"] = text;
    count["value"] = *value;
    count["meaning"] = *value == 0 ? "a count of 0: the loader extracts nothing and stops, "
                                     "finding no engine"
                                   : "the loader extracts exactly " + std::to_string(*value) +
                                         (*value == 1 ? " member" : " members");
    return count;
  }
  // Without a count, the loader's own bytes tell an untouched count text from none. The library is
  // left out, since a member's data could hold the same text.
  std::vector<uint8_t> head = raw.Read(0, std::min(reader.LibraryStart(), kMostLoaderBytes));
  // Exactly one, the same rule by which ReadLoader accepts a loader for a count.
  const bool asBuilt = FindCountText(head).size() == 1;
  count["text"] = asBuilt ? Json(kCountTextAsBuilt) : Json(nullptr);
  count["value"] = nullptr;
  count["meaning"] = asBuilt ? "no count: the loader reads members up to the end of the library"
                             : "no count text found in the loader's data";
  return count;
}

}  // namespace

void ListLibraryJson(const std::string& file, std::FILE* out) {
  LibraryReader reader(file);
  std::vector<LibraryMember> members = reader.ReadMembers();
  RawFile raw(file);
  const std::vector<uint8_t> front = raw.Read(0, 2);
  const bool installer = front.size() == 2 && front[0] == 'M' && front[1] == 'Z';

  Json doc;
  doc["file"] = file;
  doc["container"] = installer ? "installer" : "library";
  doc["library_start"] = reader.LibraryStart();
  doc["member_count"] = MemberCount(reader, raw, installer);
  // A .RED file has no PE headers to search, so it gets an empty table. Offset 0 means no
  // signature below, and offset and size are then null.
  const CertificateTable table = installer ? raw.Certificates() : CertificateTable{0, 0};
  Json signature;
  signature["present"] = table.offset != 0;
  signature["offset"] = table.offset != 0 ? Json(table.offset) : Json(nullptr);
  signature["size"] = table.offset != 0 ? Json(table.size) : Json(nullptr);
  doc["authenticode_signature"] = signature;

  Json list = Json::array();
  // Summed in 64 bits, because the sizes of several members can pass 4 GiB together.
  uint64_t expanded = 0, stored = 0;
  for (const LibraryMember& m : members) {
    const MemberHeader& h = m.header;
    // The check is the last two bytes of the record, just before the member's data.
    const std::vector<uint8_t> check = raw.Read(m.recordAt + kMemberRecordSize - 2, 2);
    Json entry;
    entry["place"] = m.index;
    entry["name"] = AnsiToLocale(h.name);
    // Places are shown from 1, but RoleOf counts them from 0.
    const MemberRole role = RoleOf(h.name, m.index - 1);
    entry["role"] = RoleName(role);
    // The name the loader gives the member's file in TEMP (none: not written).
    entry["loader_writes"] = role == MemberRole::kEngine    ? Json("VELMOTOR.EXE")
                             : role == MemberRole::kSkipped ? Json(nullptr)
                                                            : Json(AnsiToLocale(h.name));
    entry["method"] = MethodName(h.storageCode);
    entry["storage_code"] = h.storageCode;
    entry["expanded_size"] = h.expandedSize;
    entry["stored_size"] = h.storedSize;
    entry["date"] = IsoDate(h.dateTime);
    entry["offset"] = m.recordAt;
    entry["data_offset"] = m.recordAt + kMemberRecordSize;
    // High byte first: the bytes 12 and 34 (hex) give "0x1234".
    entry["record_check"] = Hex16(check[0] << 8 | check[1]);
    list.push_back(entry);
    expanded += h.expandedSize;
    stored += h.storedSize;
  }
  doc["members"] = list;
  doc["total"] = {{"members", members.size()}, {"expanded_size", expanded}, {"stored_size", stored}};
  // A name the locale cannot show in UTF-8 is replaced rather than left as
  // bytes that would make the document unreadable.
  const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // A failed write is left in the stream's error flag, which main tests for standard output before
  // it exits.
  std::fwrite(text.data(), 1, text.size(), out);
}
