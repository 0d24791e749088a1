/*
 * Checks the PE reader against a small image built in memory, with its PE header at 0x80, two
 * sections and its end at 0xA00. A test builds its own image, may patch a few bytes, and compares
 * what comes back. ReadPeImage has to succeed first, because the section, directory and
 * certificate readers work from the PeHeaders it fills. The last test takes the two steps,
 * FindPeHeader and then ReadPeHeaders, over separate runs of the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/pe_image.h"
#include "lib/pe_file.h"

namespace {

using testlib::PeFile;

TEST(PeImage, ThePe32HeadersAreReadFieldByField) {
  PeFile image;
  image.Build();
  PeHeaders h;
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  EXPECT_EQ(h.peAt, 0x80u);
  EXPECT_EQ(h.machine, kPeMachineI386);
  EXPECT_EQ(h.sectionCount, 2);
  EXPECT_EQ(h.characteristics, 0x0102);
  EXPECT_EQ(h.magic, kPe32Magic);
  EXPECT_EQ(h.imageBase, 0x400000u);
  EXPECT_EQ(h.sectionAlignment, 0x1000u);
  EXPECT_EQ(h.fileAlignment, 0x200u);
  EXPECT_EQ(h.osVersionMajor, 4);
  EXPECT_EQ(h.subsystemVersionMajor, 4);
  EXPECT_EQ(h.sizeOfImage, 0x3000u);
  EXPECT_EQ(h.sizeOfHeaders, 0x400u);
  EXPECT_EQ(h.checksum, 0xC0FFEEu);
  // The 24 is the 4-byte signature and the 20-byte file header, so the optional header starts at
  // 0x98 and the checksum is at 0xD8. The directories begin 96 bytes in, and 16 of them at 8 bytes
  // each give the 224 before the section table.
  EXPECT_EQ(h.checksumAt, 0x80u + 24 + 64);
  EXPECT_EQ(h.subsystem, 2);
  EXPECT_EQ(h.directoryCount, 16u);
  EXPECT_EQ(h.directoriesAt, 0x80u + 24 + 96);
  EXPECT_EQ(h.sectionTableAt, 0x80u + 24 + 224);
}

TEST(PeImage, ThePe32PlusFormHasItsWideBaseAndLaterDirectories) {
  PeFile image;
  image.magic = kPe32PlusMagic;
  image.Build();
  PeHeaders h;
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  // This base needs 33 bits: read as 32 bits it would come out as 0x40000000.
  EXPECT_EQ(h.imageBase, 0x140000000u);
  // The wider stack and heap sizes move the directories 16 bytes on, from 96 to 112, and so the
  // section table from 224 to 240. The checksum lies before those fields and keeps its place.
  EXPECT_EQ(h.directoriesAt, 0x80u + 24 + 112);
  EXPECT_EQ(h.sectionTableAt, 0x80u + 24 + 240);
  EXPECT_EQ(h.checksumAt, 0x80u + 24 + 64);
}

TEST(PeImage, SectionsAndTheEndOfTheImage) {
  PeFile image;
  image.Build();
  PeHeaders h;
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  PeSection s;
  ASSERT_TRUE(ReadPeSection(image.All(), h, 1, &s));
  EXPECT_STREQ(s.name, ".data");
  EXPECT_EQ(s.virtualSize, 0x300u);
  EXPECT_EQ(s.virtualAddress, 0x2000u);
  EXPECT_EQ(s.rawSize, 0x400u);
  EXPECT_EQ(s.rawAt, 0x600u);
  EXPECT_EQ(s.characteristics, 0xC0000040u);
  EXPECT_EQ(s.headerAt, h.sectionTableAt + 40);
  // Index 2 is one past the two sections. The false return is what ends a caller's loop over them.
  EXPECT_FALSE(ReadPeSection(image.All(), h, 2, &s));
  // The end is counted with the raw size, 0x600 + 0x400. The virtual size would give 0x900.
  EXPECT_EQ(PeImageEnd(image.All(), h), 0xA00u);
}

TEST(PeImage, TheResourceTableIsFoundInTheFileThroughItsSection) {
  PeFile image;
  image.Build();
  image.Directory(kPeResourceTable, 0x2010, 0x40);
  PeHeaders h;
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  const PeDirectory d = ReadPeDirectory(image.All(), h, kPeResourceTable);
  EXPECT_EQ(d.address, 0x2010u);
  EXPECT_EQ(d.size, 0x40u);
  EXPECT_EQ(d.entryAt, h.directoriesAt + 8 * 2);
  // 0x2010 lies 0x10 into .data, which is mapped at 0x2000 and stored at 0x600.
  EXPECT_EQ(d.fileOffset, 0x610u);
  // An address beyond what any section maps has no place in the file.
  image.Directory(kPeResourceTable, 0x2300, 0x40);
  // 0x2300 is the first address past the virtual size of 0x300, though the raw data runs on to
  // 0x400. So the virtual size sets the limit, and offset 0 means no place.
  EXPECT_EQ(ReadPeDirectory(image.All(), h, kPeResourceTable).fileOffset, 0u);
}

TEST(PeImage, TheCertificateTableCountsOnlyWhenItEndsTheFile) {
  PeFile image;
  image.Build();
  image.bytes.resize(0xA00 + 0x100);  // a table of 0x100 bytes after the image
  struct Case {
    const char* what;
    uint32_t offset, size;
    CertificateTable expected;
  } cases[] = {
      {"the table at the end", 0xA00, 0x100, {0xA00, 0x100}},
      {"a table that stops short of the end", 0xA00, 0x80, {0, 0}},
      {"a table that runs past the end", 0xA00, 0x200, {0, 0}},
      {"an offset beyond the file", 0x5000, 0x100, {0, 0}},
      {"no table", 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    // Unlike the other directories, this one holds a file offset and not a virtual address. The
    // file ends at 0xB00, so only 0xA00 + 0x100 meets the end exactly.
    image.Directory(kPeCertificateTable, c.offset, c.size);
    PeHeaders h;
    ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
    const CertificateTable t = PeCertificateTable(image.All(), h);
    EXPECT_EQ(t.offset, c.expected.offset) << c.what;
    EXPECT_EQ(t.size, c.expected.size) << c.what;
  }
}

TEST(PeImage, FewerDirectoriesThanTheCertificateEntryMeanNoTable) {
  PeFile image;
  image.Build();
  image.bytes.resize(0xA00 + 0x100);
  image.Directory(kPeCertificateTable, 0xA00, 0x100);
  // Offset 92 holds the directory count in the PE32 form. The certificate table is entry 4, whose
  // bytes still hold the offset and size, so the count alone hides it.
  image.Put32(image.OptionalAt() + 92, 4);  // entries 0 to 3 only
  PeHeaders h;
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  EXPECT_EQ(h.directoryCount, 4u);
  EXPECT_EQ(ReadPeDirectory(image.All(), h, kPeCertificateTable).entryAt, 0u);
  EXPECT_EQ(PeCertificateTable(image.All(), h).size, 0u);
  // A count beyond the optional header's room is cut to the room.
  image.Put32(image.OptionalAt() + 92, 1000);
  ASSERT_EQ(ReadPeImage(image.All(), &h), PeFault::kNone);
  // The room is (224 - 96) / 8 = 16 entries.
  EXPECT_EQ(h.directoryCount, 16u);
}

// The cases follow the order of the checks, and the first one that fails names the fault. An
// e_lfanew of 0xFFFFFFFE tests for wraparound: adding the 4 signature bytes in 32 bits gives 2,
// which would seem to lie inside the file.
TEST(PeImage, DamagedOrCutHeadersAreRefusedWithoutReadingBeyondTheBytes) {
  struct Case {
    const char* what;
    void (*damage)(PeFile&);
    PeFault fault;
  } cases[] = {
      {"no MZ", [](PeFile& i) { i.bytes[0] = 'X'; }, PeFault::kNoMsDosHeader},
      {"shorter than the MS-DOS header", [](PeFile& i) { i.bytes.resize(0x3F); },
       PeFault::kNoMsDosHeader},
      {"no PE signature", [](PeFile& i) { i.bytes[i.peAt + 1] = 'X'; }, PeFault::kNoPeSignature},
      {"e_lfanew beyond the file", [](PeFile& i) { i.Put32(0x3C, 0x7FFFFFF0); },
       PeFault::kNoPeSignature},
      {"e_lfanew near the 32-bit end", [](PeFile& i) { i.Put32(0x3C, 0xFFFFFFFE); },
       PeFault::kNoPeSignature},
      {"the file ends in the file header", [](PeFile& i) { i.bytes.resize(i.peAt + 10); },
       PeFault::kCutShort},
      {"the file ends in the optional header", [](PeFile& i) { i.bytes.resize(i.peAt + 60); },
       PeFault::kCutShort},
      {"an optional header too small for its fields",
       [](PeFile& i) { i.Put16(i.peAt + 20, 64); }, PeFault::kCutShort},
      {"an unknown magic", [](PeFile& i) { i.Put16(i.OptionalAt(), 0x107); },
       PeFault::kUnknownMagic},
  };
  for (const Case& c : cases) {
    // A fresh image for each case keeps one case's damage out of the next.
    PeFile image;
    image.Build();
    c.damage(image);
    // The bytes are copied to a block of their exact size, so that a read
    // beyond them is caught by the sanitizers of the fuzz build and by
    // valgrind.
    std::vector<uint8_t> exact(image.bytes);
    const PeBytes bytes = {exact.data(), 0, static_cast<uint32_t>(exact.size()),
                           static_cast<uint32_t>(exact.size())};
    PeHeaders h;
    EXPECT_EQ(ReadPeImage(bytes, &h), c.fault) << c.what;
  }
}

TEST(PeImage, ARunOfTheFileFromAnyOffsetIsEnough) {
  // The loader holds only the bytes at the PE header: the reader takes them
  // with their file offset, and refuses what lies outside them.
  PeFile image;
  image.Build();
  image.bytes.resize(0xA00 + 0x100);
  image.Directory(kPeCertificateTable, 0xA00, 0x100);
  const uint32_t fileSize = static_cast<uint32_t>(image.bytes.size());
  const PeBytes front = {image.bytes.data(), 0, kMsDosHeaderSize, fileSize};
  uint32_t peAt = 0;
  ASSERT_EQ(FindPeHeader(front, &peAt), PeFault::kNone);
  // The second field is the file offset of the first byte held, so the reader can go on using
  // offsets from the start of the file.
  const PeBytes head = {image.bytes.data() + peAt, peAt, kPeHeadersReadSize, fileSize};
  PeHeaders h;
  ASSERT_EQ(ReadPeHeaders(head, peAt, &h), PeFault::kNone);
  // The end of the table is compared with the file size passed along, 0xB00, so its own bytes need
  // not be held.
  EXPECT_EQ(PeCertificateTable(head, h).offset, 0xA00u);
  // The section table lies beyond these bytes: no section is read from
  // them, but from bytes that hold the table.
  PeSection s;
  EXPECT_FALSE(ReadPeSection(head, h, 0, &s));
  // The run starts at the section table and holds both 40-byte headers. The index still counts
  // from the table's start, so section 1 is read at 0x1A0.
  const PeBytes table = {image.bytes.data() + h.sectionTableAt, h.sectionTableAt, 2 * 40, fileSize};
  ASSERT_TRUE(ReadPeSection(table, h, 1, &s));
  EXPECT_STREQ(s.name, ".data");
  // Bytes held from after the PE header do not hold it.
  EXPECT_EQ(ReadPeHeaders({image.bytes.data() + 0x100, 0x100, 0x100, fileSize}, peAt, &h),
            PeFault::kCutShort);
}

}  // namespace
