// libtarvex's C interface over libraries built in memory: the three ways of
// opening agree, the walk gives each member's facts and the loader's reading
// of it, a read hands the sink the member's bytes, and every fault is a
// result with a text that names the member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/library_bytes.h"
#include "lib/temp_file.h"
#include "libtarvex/tarvex.h"

using namespace testlib;

namespace {

// A stored member whose bytes are its name repeated.
std::string Member(const std::string& name, uint32_t size) {
  std::string data;
  while (data.size() < size) data += name;
  data.resize(size);
  return Record({name, size, size}) + data;
}

const std::string kLibrary = Member("V32.EXE", 100) + Member("intro.bmp", 7) +
                             Member("V16.EXE", 3) + Member("PAYLOAD.DAT", 0) +
                             Member("\xE9T.TXT", 5);

struct Archive {
  tarvex_archive* a = nullptr;
  ~Archive() { tarvex_close(a); }
};

std::vector<tarvex_member> Walk(tarvex_archive* a, tarvex_result* end) {
  std::vector<tarvex_member> members;
  tarvex_member m;
  while ((*end = tarvex_next_member(a, &m)) == TARVEX_OK) members.push_back(m);
  return members;
}

int Append(void* context, const void* bytes, size_t count) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), count);
  return 0;
}

struct Memory {
  const std::string* bytes;
};
long long ReadMemory(void* context, uint64_t offset, void* buffer, size_t count) {
  const std::string& s = *static_cast<Memory*>(context)->bytes;
  if (offset >= s.size()) return 0;
  const size_t n = std::min<size_t>(count, s.size() - offset);
  std::memcpy(buffer, s.data() + offset, n);
  return static_cast<long long>(n);
}

TEST(Libtarvex, APathMemoryAndAReadCallbackOpenTheSameLibrary) {
  TempFile file(kLibrary);
  Memory memory{&kLibrary};
  Archive byPath, inMemory, byCallback;
  ASSERT_EQ(tarvex_open_path(file.path.c_str(), nullptr, &byPath.a), TARVEX_OK);
  ASSERT_EQ(tarvex_open_memory(kLibrary.data(), kLibrary.size(), nullptr, &inMemory.a), TARVEX_OK);
  ASSERT_EQ(tarvex_open_reader(ReadMemory, &memory, kLibrary.size(), nullptr, &byCallback.a),
            TARVEX_OK);
  for (tarvex_archive* a : {byPath.a, inMemory.a, byCallback.a}) {
    tarvex_result end;
    const std::vector<tarvex_member> members = Walk(a, &end);
    EXPECT_EQ(end, TARVEX_END);
    ASSERT_EQ(members.size(), 5u);
    EXPECT_STREQ(members[4].name, "\xE9T.TXT");
  }
}

TEST(Libtarvex, EachMemberComesWithItsFactsAndWhatTheLoaderDoesWithIt) {
  Archive a;
  ASSERT_EQ(tarvex_open_memory(kLibrary.data(), kLibrary.size(), nullptr, &a.a), TARVEX_OK);
  tarvex_result end;
  const std::vector<tarvex_member> m = Walk(a.a, &end);
  ASSERT_EQ(m.size(), 5u);
  struct Expected {
    const char* utf8;
    tarvex_role role;
    const char* writtenAs;
  } expected[] = {
      {"V32.EXE", TARVEX_ENGINE, "VELMOTOR.EXE"}, {"intro.bmp", TARVEX_SPLASH, "intro.bmp"},
      {"V16.EXE", TARVEX_SKIPPED, ""},            {"PAYLOAD.DAT", TARVEX_DATA, "PAYLOAD.DAT"},
      {"\xC3\xA9T.TXT", TARVEX_PLAIN, "\xE9T.TXT"},
  };
  for (size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(m[i].name);
    EXPECT_EQ(m[i].index, i + 1);
    EXPECT_STREQ(m[i].name_utf8, expected[i].utf8);
    EXPECT_EQ(m[i].role, expected[i].role);
    EXPECT_STREQ(m[i].written_as, expected[i].writtenAs);
    EXPECT_EQ(m[i].method, TARVEX_STORED);
    EXPECT_EQ(m[i].dos_date_time, 0x21588DE0u);
  }
  EXPECT_EQ(m[0].record_offset, 0u);
  EXPECT_EQ(m[0].expanded_size, 100u);
  EXPECT_EQ(m[1].record_offset, 141u);
}

TEST(Libtarvex, WhatTheLoaderWritesFollowsThePlanOfItsRun) {
  // An unknown storage code: the loader makes the file, empty, then stops.
  const std::string library = Record({"ODD.DAT", 0, 0, 7}) + Member("V16.EXE", 2);
  Archive a;
  ASSERT_EQ(tarvex_open_memory(library.data(), library.size(), nullptr, &a.a), TARVEX_OK);
  tarvex_result end;
  const std::vector<tarvex_member> m = Walk(a.a, &end);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].method, TARVEX_UNKNOWN_METHOD);
  EXPECT_EQ(m[0].storage_code, 7);
  EXPECT_STREQ(m[0].written_as, "ODD.DAT");
  EXPECT_EQ(m[1].role, TARVEX_SKIPPED);
  EXPECT_STREQ(m[1].written_as, "");
}

TEST(Libtarvex, ANameIsTurnedIntoUtf8ByTheCodePageAsked) {
  const std::string library = Member("\x83\x65.TXT", 2);  // katakana TE in code page 932
  Archive a;
  tarvex_options options = {932};
  ASSERT_EQ(tarvex_open_memory(library.data(), library.size(), &options, &a.a), TARVEX_OK);
  tarvex_member m;
  ASSERT_EQ(tarvex_next_member(a.a, &m), TARVEX_OK);
  EXPECT_STREQ(m.name_utf8, "\xE3\x83\x86.TXT");
}

TEST(Libtarvex, AReadHandsTheSinkTheMembersBytesAndATestWritesNothing) {
  Archive a;
  ASSERT_EQ(tarvex_open_memory(kLibrary.data(), kLibrary.size(), nullptr, &a.a), TARVEX_OK);
  tarvex_member m;
  ASSERT_EQ(tarvex_next_member(a.a, &m), TARVEX_OK);
  std::string got;
  EXPECT_EQ(tarvex_read_member(a.a, &m, Append, &got), TARVEX_OK);
  EXPECT_EQ(got, kLibrary.substr(41, 100));
  EXPECT_EQ(tarvex_test_member(a.a, &m), TARVEX_OK);
  EXPECT_STREQ(tarvex_fault_text(a.a), "");
}

TEST(Libtarvex, ASinkThatRefusesEndsTheReadAsAWriteFault) {
  Archive a;
  ASSERT_EQ(tarvex_open_memory(kLibrary.data(), kLibrary.size(), nullptr, &a.a), TARVEX_OK);
  tarvex_member m;
  ASSERT_EQ(tarvex_next_member(a.a, &m), TARVEX_OK);
  const tarvex_write_fn refuse = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(tarvex_read_member(a.a, &m, refuse, nullptr), TARVEX_WRITE_FAILED);
  EXPECT_NE(std::string(tarvex_fault_text(a.a)).find("member 1 \"V32.EXE\""), std::string::npos);
}

TEST(Libtarvex, DamageIsAResultWithATextThatNamesTheMember) {
  std::string badCheck = kLibrary;
  badCheck[141 + 30] ^= 1;  // a name byte of the second record
  std::string cut = kLibrary.substr(0, 141 + 20);
  std::string longer = Record({"A.DAT", 50, 50}) + "short";
  std::string marked = Record({"A.DAT", 0, 0, kStorageMarkedForDeletion});
  struct Case {
    const char* what;
    std::string bytes;
    size_t members;  // read before the fault
    tarvex_result at;
    const char* words;
  } cases[] = {
      {"a wrong check value", badCheck, 1, TARVEX_DAMAGED, "member 2 (record at offset 141): the record is damaged: its check value is wrong"},
      {"a record cut short", cut, 1, TARVEX_DAMAGED, "member 2 (record at offset 141): the record is cut short"},
      {"data past the end", longer, 0, TARVEX_DAMAGED, "member 1 (record at offset 0): the file ends inside the member's data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a;
    ASSERT_EQ(tarvex_open_memory(c.bytes.data(), c.bytes.size(), nullptr, &a.a), TARVEX_OK);
    tarvex_result end;
    EXPECT_EQ(Walk(a.a, &end).size(), c.members);
    EXPECT_EQ(end, c.at);
    EXPECT_STREQ(tarvex_fault_text(a.a), c.words);
    tarvex_member m;
    EXPECT_EQ(tarvex_next_member(a.a, &m), TARVEX_END) << "the walk stays ended";
  }
  Archive a;
  ASSERT_EQ(tarvex_open_memory(marked.data(), marked.size(), nullptr, &a.a), TARVEX_OK);
  tarvex_member m;
  ASSERT_EQ(tarvex_next_member(a.a, &m), TARVEX_OK);
  EXPECT_EQ(m.method, TARVEX_MARKED_FOR_DELETION);
  EXPECT_STREQ(m.written_as, "") << "the loader stops before it makes a file";
  EXPECT_EQ(tarvex_test_member(a.a, &m), TARVEX_DAMAGED);
  EXPECT_STREQ(tarvex_fault_text(a.a),
               "member 1 \"A.DAT\" (record at offset 0): the member is marked for deletion: it "
               "was never packed");
}

TEST(Libtarvex, AnInputWithoutALibraryAndAMissingFileAreNamed) {
  const std::string noLibrary = "MZ" + std::string(300, 'x') + "RR..";
  Archive a;
  EXPECT_EQ(tarvex_open_memory(noLibrary.data(), noLibrary.size(), nullptr, &a.a),
            TARVEX_NO_LIBRARY);
  EXPECT_STREQ(tarvex_fault_text(a.a), "no library found: the input holds no valid member record");
  tarvex_member m;
  EXPECT_EQ(tarvex_next_member(a.a, &m), TARVEX_END);
  Archive missing;
  EXPECT_EQ(tarvex_open_path("/nonexistent/SETUP.EXE", nullptr, &missing.a), TARVEX_READ_FAILED);
  EXPECT_STREQ(tarvex_fault_text(missing.a), "cannot open: No such file or directory");
}

TEST(Libtarvex, ALibraryAfterALoaderIsFoundWhereTheLoaderFindsIt) {
  const std::string front = "MZ" + std::string(500, '\0') + "RR stray letters";
  const std::string bytes = front + Member("K.EXE", 0) + kLibrary;
  Archive a;
  ASSERT_EQ(tarvex_open_memory(bytes.data(), bytes.size(), nullptr, &a.a), TARVEX_OK);
  // The "k.exe" library is passed over, as the loader passes it over.
  EXPECT_EQ(tarvex_library_offset(a.a), front.size() + 41);
}

TEST(Libtarvex, ArgumentsThatCannotBeUsedAreRefused) {
  tarvex_archive* a = nullptr;
  EXPECT_EQ(tarvex_open_path(nullptr, nullptr, &a), TARVEX_BAD_ARGUMENT);
  EXPECT_EQ(tarvex_open_memory(nullptr, 3, nullptr, &a), TARVEX_BAD_ARGUMENT);
  EXPECT_EQ(a, nullptr);
  Archive good;
  ASSERT_EQ(tarvex_open_memory(kLibrary.data(), kLibrary.size(), nullptr, &good.a), TARVEX_OK);
  tarvex_member forged = {};
  forged.record_offset = 3;
  EXPECT_EQ(tarvex_read_member(good.a, &forged, nullptr, nullptr), TARVEX_BAD_ARGUMENT);
  EXPECT_STREQ(tarvex_result_text(TARVEX_DAMAGED), "damaged");
  tarvex_close(nullptr);
}

}  // namespace
