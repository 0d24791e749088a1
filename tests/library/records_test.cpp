#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "lib/library_bytes.h"
#include "lib/loader_text.h"
#include "lib/temp_file.h"
#include "library/records.h"

namespace {
using testlib::kExampleRecord;

// A record with the given fields, the carried values 1111 to 4444, and a right
// check value.
std::vector<uint8_t> Record(const std::string& name, uint32_t stored, uint32_t expanded,
                            uint16_t code, uint8_t type = kMemberRecordType) {
  const std::string r =
      testlib::Record({name, stored, expanded, code, {0x1111, 0x2222, 0x3333, 0x4444}, type});
  return std::vector<uint8_t>(r.begin(), r.end());
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kEndText =
    "Corrupted file - The End Of File marker was encountered before it should have (the file "
    "is probably severely damaged)\n\nOperation aborted.\n\n";
}  // namespace

TEST(MemberRecord, TheExampleRecordChecksOutAndReadsBackItsFields) {
  TempFile file(Join(kExampleRecord, {0xAA, 0xBB}));
  {
    OpenHandle in(file.path, false);
    SetFilePointer(in.handle, 2, nullptr, FILE_BEGIN);
    EXPECT_EQ(TestLibraryHeader(in.handle), 0);
    EXPECT_EQ(in.Position(), 41u);
  }
  OpenHandle in(file.path, false);
  MemberHeader h = {};
  LibraryFault fault;
  ASSERT_EQ(ReadMemberHeader(in.handle, &h, "context", &fault), kRecordRead);
  EXPECT_EQ(in.Position(), 41u);  // at the first data byte
  EXPECT_EQ(h.recordType, 1);
  EXPECT_EQ(h.recordLength, 41);
  EXPECT_EQ(h.dateTime, 0x21588DE0u);
  EXPECT_EQ(h.storedSize, 200381u);
  EXPECT_EQ(h.expandedSize, 573440u);
  EXPECT_EQ(h.aux1, 0xFFFF);
  EXPECT_EQ(h.aux2, 0x802C);
  EXPECT_EQ(h.aux3, 0);
  EXPECT_EQ(h.aux4, 1);
  EXPECT_EQ(h.storageCode, kStorageCompressed);
  EXPECT_STREQ(h.name, "V32.EXE");
}

TEST(MemberRecord, AnyChangedByteFromTwoToFortyFailsTheTestAndTheSignatureIsNotCovered) {
  for (unsigned i = 0; i < 41; ++i) {
    std::vector<uint8_t> bytes = kExampleRecord;
    // 0x10 turns the length byte 41 into 57, which is refused by itself. Bytes 39 and 40 are the
    // stored check value, so damage there fails the comparison as well.
    bytes[i] ^= 0x10;
    TempFile file(bytes);
    OpenHandle in(file.path, false);
    SetFilePointer(in.handle, 2, nullptr, FILE_BEGIN);
    EXPECT_EQ(TestLibraryHeader(in.handle), i < 2 ? 0 : 2) << "byte " << i;
  }
}

// Result 1 means the file ended inside the record, 2 that the bytes are there but wrong. The
// position shows how far the read got: with 3 bytes kept, the type was read and the length was
// missing.
TEST(MemberRecord, TestLibraryHeaderSaysWhenTheBytesAreNotAllThere) {
  struct Case {
    size_t kept;  // bytes of the record in the file
    int result;
    uint32_t position;
  } cases[] = {{3, 1, 3}, {4, 2, 4}, {20, 1, 20}, {40, 1, 40}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(kExampleRecord.begin(), kExampleRecord.begin() + c.kept);
    if (c.kept == 4) bytes[3] = 40;  // a length byte other than 41 is refused at once
    TempFile file(bytes);
    OpenHandle in(file.path, false);
    SetFilePointer(in.handle, 2, nullptr, FILE_BEGIN);
    EXPECT_EQ(TestLibraryHeader(in.handle), c.result) << c.kept << " bytes";
    EXPECT_EQ(in.Position(), c.position) << c.kept << " bytes";
  }
}

TEST(MemberRecord, QuietReadsReportTheEndANonRecordAndABadCheckValue) {
  std::vector<uint8_t> length40 = kExampleRecord;
  length40[3] = 40;
  std::vector<uint8_t> noSignature = kExampleRecord;
  noSignature[1] = 'S';
  std::vector<uint8_t> badName = kExampleRecord;
  badName[27] = 'Z';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    uint32_t position;
  } cases[] = {
      {"the end of the file", {}, kRecordEnd, 0},
      {"three bytes left", {'R', 'R', 1}, kRecordEnd, 3},
      {"a length byte of 40", length40, kRecordNotRecord, 4},
      {"no signature", noSignature, kRecordNotRecord, 4},
      {"a changed name byte", badName, kRecordEnd, 41},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    OpenHandle in(file.path, false);
    MemberHeader h = {};
    LibraryFault fault;
    EXPECT_EQ(ReadMemberHeader(in.handle, &h, nullptr, &fault), c.result) << c.what;
    EXPECT_EQ(in.Position(), c.position) << c.what;
    if (c.result == kRecordNotRecord) {
      EXPECT_EQ(h.recordLength, c.bytes[3]) << c.what;
      EXPECT_EQ(h.storedSize, 0u) << c.what << ": only type and length are new";
    }
  }
}

TEST(MemberRecord, ACutRecordIsAFaultWithTheReadMessageCarryingTheEndOfFileText) {
  for (const char* context : {"while scanning", static_cast<const char*>(nullptr)}) {
    std::vector<uint8_t> cut(kExampleRecord.begin(), kExampleRecord.begin() + 24);
    TempFile file(cut);
    OpenHandle in(file.path, false);
    MemberHeader h = {};
    LibraryFault fault;
    ASSERT_EQ(ReadMemberHeader(in.handle, &h, context, &fault), kRecordFault);
    EXPECT_EQ(fault.kind, LibraryFaultKind::kRecordCutShort);
    EXPECT_EQ(LoaderText(fault), std::string(InstallErrorPrefix) + "\nUnable to read file\n" + kEndText +
                              (context ? context : ""));
  }
}

TEST(MemberRecord, AnUnknownTypeIsAFaultWhateverTheContextAndComesBeforeTheCheckValue) {
  std::vector<uint8_t> typeTwo = Record("A.EXE", 1, 1, 1, 2);
  std::vector<uint8_t> damagedType = kExampleRecord;  // check value now wrong too
  damagedType[2] = 2;
  for (const auto& bytes : {typeTwo, damagedType}) {
    for (const char* context : {"ctx", static_cast<const char*>(nullptr)}) {
      TempFile file(bytes);
      OpenHandle in(file.path, false);
      MemberHeader h = {};
      LibraryFault fault;
      ASSERT_EQ(ReadMemberHeader(in.handle, &h, context, &fault), kRecordFault);
      EXPECT_EQ(fault.kind, LibraryFaultKind::kUnknownRecordType);
      EXPECT_EQ(fault.number, 2u);
      EXPECT_EQ(LoaderText(fault),
                std::string("Corrupted library file - Unknown record type 2.  This compressed "
                            "file is unreadable beyond this point.\nOperation aborted.\n") +
                    (context ? context : ""));
    }
  }
}

TEST(MemberRecord, ABadCheckValueWithAContextIsAFault) {
  std::vector<uint8_t> bytes = kExampleRecord;
  bytes[30] ^= 1;
  TempFile file(bytes);
  OpenHandle in(file.path, false);
  MemberHeader h = {};
  LibraryFault fault;
  ASSERT_EQ(ReadMemberHeader(in.handle, &h, "the scan", &fault), kRecordFault);
  EXPECT_EQ(LoaderText(fault),
            "Corrupted library file header -- This compressed file is corrupted and unreadable "
            "beyond this point.\n\nOperation aborted.\nthe scan");
}

TEST(MemberRecord, NamesOfTwelveAndThirteenCharactersReadBackTerminated) {
  for (const std::string name : {"ABCDEFGH.EXE", "ABCDEFGHI.EXE", "A"}) {
    std::vector<uint8_t> bytes = Record(name, 7, 9, kStorageStored);
    if (name.size() == 12) EXPECT_EQ(bytes[38], 0) << "byte 38 stays NUL";
    TempFile file(bytes);
    OpenHandle in(file.path, false);
    MemberHeader h;
    std::memset(&h, 0x55, sizeof h);  // the reader overwrites field by field
    LibraryFault fault;
    ASSERT_EQ(ReadMemberHeader(in.handle, &h, nullptr, &fault), kRecordRead);
    EXPECT_EQ(std::string(h.name), name);
    EXPECT_EQ(h.storedSize, 7u);
    EXPECT_EQ(h.expandedSize, 9u);
    EXPECT_EQ(h.aux3, 0x3333);
  }
}

TEST(MemberRecord, RecordsFollowEachOtherAfterTheirData) {
  std::vector<uint8_t> bytes = Join(Record("ONE.TXT", 3, 3, 1), {'a', 'b', 'c'});
  bytes = Join(bytes, Record("TWO.TXT", 0, 0, 1));
  TempFile file(bytes);
  OpenHandle in(file.path, false);
  MemberHeader h = {};
  LibraryFault fault;
  ASSERT_EQ(ReadMemberHeader(in.handle, &h, "ctx", &fault), kRecordRead);
  SetFilePointer(in.handle, h.storedSize, nullptr, FILE_CURRENT);
  ASSERT_EQ(ReadMemberHeader(in.handle, &h, "ctx", &fault), kRecordRead);
  EXPECT_STREQ(h.name, "TWO.TXT");
  EXPECT_EQ(ReadMemberHeader(in.handle, &h, "ctx", &fault), kRecordEnd);
}

// The record read from bytes already in memory gives what the file read
// gives, for every way a record can end, with and without a context text.
TEST(MemberRecord, ReadingFromBytesGivesWhatReadingTheFileGives) {
  std::vector<uint8_t> length40 = kExampleRecord;
  length40[3] = 40;
  std::vector<uint8_t> badCheck = kExampleRecord;
  badCheck[30] ^= 1;
  std::vector<uint8_t> damagedType = kExampleRecord;
  damagedType[2] = 2;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a whole record", kExampleRecord},
      {"a record and the bytes after it", Join(kExampleRecord, Record("B.DAT", 3, 3, 1))},
      {"the end of the file", {}},
      {"three bytes left", {'R', 'R', 1}},
      {"a length byte of 40", length40},
      {"a record cut after 24 bytes", {kExampleRecord.begin(), kExampleRecord.begin() + 24}},
      {"a record one byte short", {kExampleRecord.begin(), kExampleRecord.end() - 1}},
      {"a bad check value", badCheck},
      {"an unknown type", damagedType},
  };
  for (const auto& c : cases) {
    for (const char* context : {"ctx", static_cast<const char*>(nullptr)}) {
      TempFile file(c.bytes);
      OpenHandle in(file.path, false);
      MemberHeader fromFile = {}, fromBytes = {};
      LibraryFault fileFault, bytesFault;
      const int fileResult = ReadMemberHeader(in.handle, &fromFile, context, &fileFault);
      const int bytesResult = ReadMemberHeaderFrom(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                                   &fromBytes, context, &bytesFault);
      const std::string what = std::string(c.what) + (context ? ", with a context" : ", quiet");
      ASSERT_EQ(bytesResult, fileResult) << what;
      EXPECT_EQ(fromBytes.recordType, fromFile.recordType) << what;
      EXPECT_EQ(fromBytes.recordLength, fromFile.recordLength) << what;
      EXPECT_EQ(fromBytes.dateTime, fromFile.dateTime) << what;
      EXPECT_EQ(fromBytes.storedSize, fromFile.storedSize) << what;
      EXPECT_EQ(fromBytes.expandedSize, fromFile.expandedSize) << what;
      EXPECT_EQ(fromBytes.aux4, fromFile.aux4) << what;
      EXPECT_EQ(fromBytes.storageCode, fromFile.storageCode) << what;
      EXPECT_STREQ(fromBytes.name, fromFile.name) << what;
      if (fileResult == kRecordFault) {
        EXPECT_EQ(bytesFault.kind, fileFault.kind) << what;
        EXPECT_EQ(bytesFault.number, fileFault.number) << what;
        EXPECT_EQ(LoaderText(bytesFault), LoaderText(fileFault)) << what;
      }
    }
  }
}
