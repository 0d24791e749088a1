// The resource tree as redtool writes and reads it: the order Windows'
// binary search needs, where each part lands, and every malformation found
// without reading outside the section.
#include "redtool/resources/resource_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Data entries hold addresses counted from the image base, while directory entries hold offsets
// from the start of the section. A base other than 0 keeps a mix-up of the two from passing
// unnoticed.
constexpr uint32_t kRva = 0x1B000;

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// Overwrites four bytes in place and never grows the vector, so at + 3 must lie within it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Resource Make(ResourceKey type, ResourceKey name, uint16_t language, std::vector<uint8_t> data) {
  return Resource{std::move(type), std::move(name), language, 0, std::move(data)};
}

// The set mixes a named type with numbered ones, names with ids, one resource in two languages,
// and a resource with no data. Tests below rely on its exact contents, down to the index of a
// resource after sorting.
std::vector<Resource> Loaderlike() {
  // Given out of order on purpose: the builder sorts.
  return {
      Make(ResourceId(kResourceGroupIcon), ResourceName(u"UNINSTALLICON"), 0x409, {2, 2, 2}),
      Make(ResourceId(kResourceIcon), ResourceId(2), 0x409, {20, 21, 22, 23, 24}),
      Make(ResourceId(kResourceGroupIcon), ResourceName(u"INSTALLICON"), 0x409, {1}),
      Make(ResourceId(kResourceIcon), ResourceId(1), 0x409, {10, 11}),
      Make(ResourceId(kResourceVersion), ResourceId(1), 0x407, {7}),
      Make(ResourceId(kResourceVersion), ResourceId(1), 0x409, {9, 9}),
      Make(ResourceName(u"CUSTOM"), ResourceId(5), 0, {}),
  };
}

// The section's address and the root directory's address are the same here, so the root is
// expected at offset 0.
ResourceTreeRead Read(const std::vector<uint8_t>& section) {
  return ReadResourceTree(section.data(), section.size(), kRva, kRva);
}

// The faults are joined so that a test can search for one fragment, whichever fault carries it and
// however many there are.
std::string AllFaults(const ResourceTreeRead& read) {
  std::string text;
  for (const std::string& f : read.faults) text += f + "\n";
  return text;
}

// Names come before ids, and ids ascend: icons (3), icon groups (14), versions (16). The same rule
// orders the level below, and languages ascend under each resource, 0x0407 before 0x0409.
TEST(ResourceTree, ReadsBackWhatItBuiltInTheOrderWindowsSearches) {
  const std::vector<uint8_t> section = BuildResourceSection(Loaderlike(), kRva);
  ResourceTreeRead read = Read(section);
  EXPECT_EQ(read.faults, std::vector<std::string>{});
  std::vector<std::string> order;
  for (const Resource& r : read.resources) order.push_back(ResourceText(r));
  EXPECT_EQ(order, (std::vector<std::string>{
                       "CUSTOM 5, language 0x0000",  // a named type before every id
                       "RT_ICON 1, language 0x0409",
                       "RT_ICON 2, language 0x0409",
                       "RT_GROUP_ICON INSTALLICON, language 0x0409",
                       "RT_GROUP_ICON UNINSTALLICON, language 0x0409",
                       "RT_VERSION 1, language 0x0407",
                       "RT_VERSION 1, language 0x0409",
                   }));
  // Indexes 2 and 6 are the second icon and the 0x0409 version. Their bytes show that the data
  // moved together with its key when the builder sorted.
  EXPECT_EQ(read.resources[2].data, (std::vector<uint8_t>{20, 21, 22, 23, 24}));
  EXPECT_EQ(read.resources[6].data, (std::vector<uint8_t>{9, 9}));
}

TEST(ResourceTree, RootCountsNamedTypesFirstAndDataLiesOnEightByteBoundaries) {
  const std::vector<uint8_t> section = BuildResourceSection(Loaderlike(), kRva);
  // A directory header counts its named entries at offset 12 and its id entries at offset 14. A
  // reader needs both to know where the names end and the ids begin.
  EXPECT_EQ(Le16(section, 12), 1);  // CUSTOM
  EXPECT_EQ(Le16(section, 14), 3);  // RT_ICON, RT_GROUP_ICON, RT_VERSION
  EXPECT_EQ(Le32(section, 4), 0u) << "no time stamp: the bytes depend on the resources alone";
  // Data is found by searching the section for its bytes. The one-byte resources are not listed,
  // since a lone 7, for instance, could match inside the language 0x0407 in a directory.
  for (const std::vector<uint8_t>& data : std::vector<std::vector<uint8_t>>{
           {20, 21, 22, 23, 24}, {10, 11}, {2, 2, 2}, {9, 9}}) {
    auto at = std::search(section.begin(), section.end(), data.begin(), data.end());
    ASSERT_NE(at, section.end());
    EXPECT_EQ((at - section.begin()) % 8, 0) << int(data[0]);
  }
}

// Type, id and language agree, so both resources claim the same leaf of the tree. The order given
// decides, and the result holds one entry with the data {2}.
TEST(ResourceTree, LaterOfTwoResourcesOfOnePlaceStays) {
  std::vector<Resource> resources = {
      Make(ResourceId(kResourceManifest), ResourceId(1), 0x409, {1}),
      Make(ResourceId(kResourceManifest), ResourceId(1), 0x409, {2}),
  };
  ResourceTreeRead read = Read(BuildResourceSection(resources, kRva));
  ASSERT_EQ(read.resources.size(), 1u);
  EXPECT_EQ(read.resources[0].data, std::vector<uint8_t>{2});
}

// One resource: root (16 + 8 bytes), type directory at 24, name directory
// at 48, language entry at 64, data entry at 72, data at 88.
std::vector<uint8_t> OneResource() {
  return BuildResourceSection({Make(ResourceId(kResourceIcon), ResourceId(1), 0x409, {1, 2, 3, 4})},
                              kRva);
}

TEST(ResourceTree, OneResourceLaysOutAsDocumented) {
  const std::vector<uint8_t> s = OneResource();
  // An entry's second half is at 16 + 4 = 20 in a directory with one entry. The high bit marks the
  // target as a further directory, and the remaining bits are its offset in the section.
  EXPECT_EQ(Le32(s, 20), 0x80000000u | 24);
  EXPECT_EQ(Le32(s, 24 + 20), 0x80000000u | 48);
  EXPECT_EQ(Le32(s, 48 + 16), 0x409u);
  // With the high bit clear, the offset leads to a data entry. That entry gives the data's address
  // with kRva added, not its offset.
  EXPECT_EQ(Le32(s, 48 + 20), 72u);
  EXPECT_EQ(Le32(s, 72), kRva + 88);
  EXPECT_EQ(Le32(s, 76), 4u);
  EXPECT_EQ(s.size(), 92u);
}

TEST(ResourceTree, MalformedTreesAreFaultsAndNothingIsReadOutside) {
  // Each damage function changes one fresh copy of the 92-byte section, using the offsets that the
  // layout test fixes. A change of the layout means changing these offsets too.
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    const char* fault;
  };
  // Some cases miss by very little: data of 5 bytes at offset 88 ends at 93, one past the end. For
  // the overlong name, offset 90 holds the data bytes 3 and 4, which read as a length of 0x0403
  // characters.
  const Case cases[] = {
      {"a root that counts more entries than the section holds",
       [](std::vector<uint8_t>& s) { s[14] = 200; }, "runs past the section's end"},
      {"a type directory pointing back at the root",
       [](std::vector<uint8_t>& s) { Put32(s, 20, 0x80000000u); }, "reached a second time"},
      {"a type directory outside the section",
       [](std::vector<uint8_t>& s) { Put32(s, 20, 0x80001000u); }, "lies outside the section"},
      {"a name directory that leads to data",
       [](std::vector<uint8_t>& s) { Put32(s, 24 + 20, 72); }, "leads to data instead of a directory"},
      {"a language entry that leads to a directory",
       [](std::vector<uint8_t>& s) { Put32(s, 48 + 20, 0x80000000u | 24); }, "further directory"},
      {"data beyond the section",
       [](std::vector<uint8_t>& s) { Put32(s, 76, 5); }, "lies outside the section"},
      {"data before the section",
       [](std::vector<uint8_t>& s) { Put32(s, 72, kRva - 4); }, "lies outside the section"},
      {"a data entry outside the section",
       [](std::vector<uint8_t>& s) { Put32(s, 48 + 20, 0x7FFFFFF0u); }, "lies outside the section"},
      {"a named count over an id entry",
       [](std::vector<uint8_t>& s) { s[12] = 1; s[14] = 0; }, "has an id"},
      {"a name that runs past the end",
       [](std::vector<uint8_t>& s) { s[12] = 1; s[14] = 0; Put32(s, 16, 0x80000000u | 90); },
       "a name in the root directory runs past the section's end"},
      {"an id of more than 16 bits",
       [](std::vector<uint8_t>& s) { Put32(s, 16, 0x10003); }, "more than 16 bits"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = OneResource();
    c.damage(s);
    ResourceTreeRead read = Read(s);
    // Only the expected fragment is required. One damaged field may lead to further faults, and
    // those do not fail the case.
    EXPECT_NE(AllFaults(read).find(c.fault), std::string::npos) << c.what << ":\n" << AllFaults(read);
  }
}

TEST(ResourceTree, EntriesOutOfOrderAreAFault) {
  std::vector<uint8_t> s = BuildResourceSection(
      {Make(ResourceId(kResourceIcon), ResourceId(1), 0x409, {1}),
       Make(ResourceId(kResourceIcon), ResourceId(2), 0x409, {2})},
      kRva);
  // The icon type's directory (at 24) lists ids 1 and 2: swap the ids.
  Put32(s, 24 + 16, 2);
  // The two entries lie at offsets 40 and 48. Only their ids change places, so every offset stays
  // valid and the order is the one thing wrong.
  Put32(s, 24 + 24, 1);
  EXPECT_NE(AllFaults(Read(s)).find("out of order"), std::string::npos) << AllFaults(Read(s));
}

TEST(ResourceTree, EveryCutOfAGoodSectionIsReadWithinItsBytes) {
  const std::vector<uint8_t> whole = BuildResourceSection(Loaderlike(), kRva);
  // The full size is left out because it must read without a fault. Each shorter size must lose
  // something that the tree refers to, so padding added after the last data could make the longest
  // cuts pass as good.
  for (size_t size = 0; size < whole.size(); size++) {
    // A copy of exactly size bytes, so that a read past it is a read past
    // the allocation, which the sanitizer builds catch.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    ResourceTreeRead read = ReadResourceTree(cut.data(), cut.size(), kRva, kRva);
    EXPECT_FALSE(read.faults.empty()) << size;
  }
}

TEST(ResourceTree, RootOutsideItsSectionIsAFault) {
  const std::vector<uint8_t> s = OneResource();
  // The root's address is moved 0x1000 past the start of a section of 92 bytes, while the section
  // itself stays good.
  ResourceTreeRead read = ReadResourceTree(s.data(), s.size(), kRva, kRva + 0x1000);
  EXPECT_NE(AllFaults(read).find("outside the section that should hold it"), std::string::npos);
}

}  // namespace
