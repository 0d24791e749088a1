// Prints the facts of src/format as one JSON document, for the test that
// holds the Python helpers' own numbers to them (test_facts.py). With a file
// named, also what the PE reader reads of it and where the count text stands.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/count_text.h"
#include "format/count_text_place_host.h"
#include "format/crc16.h"
#include "format/member_record.h"
#include "format/pe_image.h"
#include "format/pieces.h"

namespace {

// The caller sets last on the final entry of an object, because JSON allows no comma before a
// closing brace. The cast makes the argument fit %llu on platforms where uint64_t is another type.
void Field(const char* name, uint64_t value, bool last = false) {
  std::printf("    \"%s\": %llu%s\n", name, static_cast<unsigned long long>(value), last ? "" : ",");
}

// The value goes out unescaped, so it must hold no quote, backslash or control character.
void Text(const char* name, const char* value, bool last = false) {
  std::printf("    \"%s\": \"%s\"%s\n", name, value, last ? "" : ",");
}

// Both ways out end with a comma, since main goes on with the "record" object. An unreadable image
// gives "pe": null and no "count_text_offset" key at all.
void PeFacts(const std::vector<uint8_t>& file) {
  const uint32_t size = static_cast<uint32_t>(file.size());
  // The run of bytes starts at file offset 0 and is the whole file, so held size and file size are
  // the same.
  const PeBytes bytes = {file.data(), 0, size, size};
  PeHeaders h;
  if (ReadPeImage(bytes, &h) != PeFault::kNone) {
    std::printf("  \"pe\": null,\n");
    return;
  }
  std::printf("  \"pe\": {\n");
  Field("pe_offset", h.peAt);
  Field("machine", h.machine);
  Field("characteristics", h.characteristics);
  Field("magic", h.magic);
  Field("file_alignment", h.fileAlignment);
  Field("section_alignment", h.sectionAlignment);
  Field("size_of_headers", h.sizeOfHeaders);
  Field("checksum_offset", h.checksumAt);
  Field("subsystem", h.subsystem);
  Field("directories", h.directoryCount);
  Field("image_end", PeImageEnd(bytes, h));
  std::printf("    \"sections\": [");
  PeSection s;
  // ReadPeSection returns false for the first index past the table, which ends the loop.
  for (uint32_t i = 0; ReadPeSection(bytes, h, i, &s); ++i)
    std::printf("%s[\"%s\", %u, %u]", i ? ", " : "", s.name, s.rawAt, s.rawSize);
  std::printf("]\n  },\n");
  // The offset is printed only when exactly one place was found: with none or with two there is no
  // single answer, and the key holds null.
  const CountTextSlot slot = FindCountTextSlot(file.data(), file.size());
  std::printf("  \"count_text_offset\": %s,\n",
              slot.places == 1 ? std::to_string(slot.offset).c_str() : "null");
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("{\n");
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    // The opening brace is already printed here, so a caller has to go by the exit status and not
    // by the output.
    if (!in) {
      std::fprintf(stderr, "format_facts: %s: cannot open\n", argv[1]);
      return 1;
    }
    PeFacts(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));
  }
  std::printf("  \"record\": {\n");
  Field("size", kMemberRecordSize);
  Field("type", kMemberRecordType);
  Field("name_bytes", kMemberNameBytes);
  Field("type_at", kRecordTypeAt);
  Field("length_at", kRecordLengthAt);
  Field("date_time_at", kRecordDateTimeAt);
  Field("stored_size_at", kRecordStoredSizeAt);
  Field("expanded_size_at", kRecordExpandedSizeAt);
  Field("aux_at", kRecordAuxAt);
  Field("storage_code_at", kRecordStorageCodeAt);
  Field("name_at", kRecordNameAt);
  Field("check_at", kRecordCheckAt, true);
  std::printf("  },\n  \"storage\": {\n");
  Field("stored", kStorageStored);
  Field("marked_for_deletion", kStorageMarkedForDeletion);
  Field("compressed", kStorageCompressed, true);
  // From a start value of 0xFFFF this comes to 0x29B1, which Field prints in decimal as 10673.
  uint16_t check = kCrc16Start;
  Crc16Update(&check, "123456789", 9);
  std::printf("  },\n  \"crc16\": {\n");
  Field("start", kCrc16Start);
  Field("check_of_123456789", check, true);
  std::printf("  },\n  \"pieces\": {\n");
  Field("size", kPieceBytes);
  Field("stream_bytes", kPieceStreamBytes);
  Field("check_bytes", kPieceCheckBytes);
  std::printf("    \"stored_bytes_of\": {");
  // The lengths lie around the piece edges: 4094 stream bytes fill one piece of 4096, 4095 open a
  // second and take 4099, and 0 still takes the 2 check bytes.
  const uint64_t lengths[] = {0, 1, 4093, 4094, 4095, 8188, 8189, 100000};
  for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i)
    std::printf("%s\"%llu\": %llu", i ? ", " : "", static_cast<unsigned long long>(lengths[i]),
                static_cast<unsigned long long>(StoredBytesOf(lengths[i])));
  std::printf("}\n  },\n  \"count_text\": {\n");
  Text("as_built", kCountTextAsBuilt);
  Field("chars", kCountTextChars);
  Field("no_count", kNoMemberCount, true);
  std::printf("  }\n}\n");
  return 0;
}
