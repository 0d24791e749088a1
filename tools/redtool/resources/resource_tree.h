// A PE file's resources: read from the tree of the resource section, and
// written as a new one.
//
// The tree has three levels of directories (type, name, language) whose
// leaves are data entries: the RVA, size and code page of one resource's
// bytes. Each directory lists its named entries first, in the order of
// their names, then its id entries in ascending order: Windows finds an
// entry by a binary search, so that order is part of the format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Resource types by id.
constexpr uint16_t kResourceIcon = 3;
constexpr uint16_t kResourceGroupIcon = 14;
constexpr uint16_t kResourceVersion = 16;
constexpr uint16_t kResourceManifest = 24;

// A type or name: a 16-bit id, or a name of UTF-16 code units (which
// resource compilers write in upper case, as FindResource looks them up).
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;  // not empty: the key is this name, and id is unused

  bool IsName() const { return !name.empty(); }
  bool operator==(const ResourceKey& other) const = default;
};
ResourceKey ResourceId(uint16_t id);
ResourceKey ResourceName(const std::u16string& name);
// The order of entries in a directory: names (code unit by code unit), then ids.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b);
// "INSTALLICON", "1"; a type by its RT_ name where it has one ("RT_ICON").
std::string KeyText(const ResourceKey& key);
std::string TypeText(const ResourceKey& type);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;  // the data entry's code page field (0 as linkers write it)
  std::vector<uint8_t> data;
};

// "RT_GROUP_ICON INSTALLICON, language 0x0409", for messages.
std::string ResourceText(const Resource& r);

struct ResourceTreeRead {
  std::vector<Resource> resources;  // in the tree's order
  // What is wrong with the tree, one finished text each (without the file's
  // name); resources that could still be reached are in resources.
  std::vector<std::string> faults;
};

// Reads the tree whose root directory is at directoryRva, from the bytes of
// the section that holds it (sectionSize bytes that the file holds, loaded at
// sectionRva). Never reads outside those bytes: directories, names and data
// must all lie in the section. A directory reached twice is read once, so the
// work is bounded by the section's size.
ResourceTreeRead ReadResourceTree(const uint8_t* section, size_t sectionSize, uint32_t sectionRva,
                                  uint32_t directoryRva);

// The bytes of a resource section to be loaded at sectionRva holding
// exactly these resources: all directories (root, types, names), then the
// data entries, the names, and each resource's data on an 8-byte boundary.
// The resources may come in any order; two with the same type, name and
// language are a programming fault (the later one is dropped).
std::vector<uint8_t> BuildResourceSection(std::vector<Resource> resources, uint32_t sectionRva);
