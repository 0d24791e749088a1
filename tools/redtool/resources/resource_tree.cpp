/*
 * Converts between the bytes of a PE resource section and a flat list of resources, each with
 * type, name, language and data. Reading descends the three directory levels recursively,
 * collecting faults instead of stopping, so the result can hold both resources and faults.
 * Building sorts and groups the list, works out the offset of each part, and then writes the parts
 * in exactly the order they were measured; the two passes must stay in step. KeyBefore gives the
 * entry order that the builder produces and the reader checks.
 */
#include "redtool/resources/resource_tree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "format/byte_order.h"
#include "redtool/resources/le_bytes.h"

namespace {

constexpr uint32_t kDirectoryHeaderSize = 16;
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000;  // a name (in a key) or a subdirectory (in a target)
constexpr unsigned kLevels = 3;            // type, name, language
constexpr size_t kDataAlignment = 8;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Language(uint16_t language) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", language);
  return text;
}

// Walks the tree with every read checked against the section's bytes.
struct TreeReader {
  // Borrowed for the walk; names and data are copied out of it.
  const uint8_t* section;
  size_t size;
  // Address of the section's first byte, subtracted from a data entry's address to get an offset.
  uint32_t rva;
  ResourceTreeRead result;
  std::set<uint32_t> visited;  // directory offsets already read

  // Takes 64-bit arguments so that 32-bit values from the file do not wrap: 0xFFFFFFF0 + 16 stays
  // above any smaller size. A range that ends exactly at the section's end is held.
  bool Holds(uint64_t offset, uint64_t count) const { return offset + count <= size; }

  void Fault(const std::string& text) { result.faults.push_back("resource section: " + text); }

  // Where a directory of the walk stands, for messages.
  static std::string Where(const std::vector<ResourceKey>& path) {
    if (path.empty()) return "the root directory";
    std::string text = "the directory of " + TypeText(path[0]);
    if (path.size() > 1) text += " " + KeyText(path[1]);
    return text;
  }

  // A name is a 16-bit length in UTF-16 units and then the units, with no terminator. On false the
  // fault is already noted and the caller skips the entry.
  bool ReadName(uint32_t offset, ResourceKey& key, const std::string& where) {
    if (!Holds(offset, 2)) {
      Fault("a name in " + where + " lies outside the section (offset " + Hex(offset) + ")");
      return false;
    }
    const uint32_t length = ReadLe16(section + offset);
    if (length == 0) {
      Fault("an empty name in " + where);
      return false;
    }
    if (!Holds(offset + 2ull, 2ull * length)) {
      Fault("a name in " + where + " runs past the section's end (offset " + Hex(offset) + ")");
      return false;
    }
    key.name.clear();
    for (uint32_t i = 0; i < length; i++) key.name += char16_t(ReadLe16(section + offset + 2 + 2 * i));
    return true;
  }

  // path holds the keys chosen so far, and its length tells the level: 0 lists types, 1 names, 2
  // languages. The language level never recurses, so the walk is at most three directories deep. A
  // bad entry is noted and skipped, and its neighbours are still read.
  void ReadDirectory(uint32_t offset, std::vector<ResourceKey>& path) {
    const std::string where = Where(path);
    // A directory is read once, even if two entries share it; this keeps a section whose entries
    // point back or to one another from multiplying the work and the resources.
    if (!visited.insert(offset).second) {
      Fault(where + " is reached a second time (offset " + Hex(offset) + ")");
      return;
    }
    if (!Holds(offset, kDirectoryHeaderSize)) {
      Fault(where + " lies outside the section (offset " + Hex(offset) + ")");
      return;
    }
    const uint32_t named = ReadLe16(section + offset + 12);
    const uint32_t ids = ReadLe16(section + offset + 14);
    // Covers the whole entry table at once, so the loop reads its entries without further checks.
    if (!Holds(offset + kDirectoryHeaderSize, uint64_t{kDirectoryEntrySize} * (named + ids))) {
      Fault(where + " runs past the section's end (offset " + Hex(offset) + ", " +
            std::to_string(named + ids) + " entries)");
      return;
    }
    const bool languages = path.size() == kLevels - 1;
    std::optional<ResourceKey> previous;
    for (uint32_t i = 0; i < named + ids; i++) {
      const uint8_t* entry = section + offset + kDirectoryHeaderSize + kDirectoryEntrySize * i;
      const uint32_t keyField = ReadLe32(entry), target = ReadLe32(entry + 4);
      ResourceKey key;
      // The named entries come first, then the ids; the header's two counts say where one kind
      // gives way to the other, and a key of the wrong kind is skipped.
      if (i < named) {
        if (!(keyField & kHighBit)) {
          Fault(where + " counts " + std::to_string(named) + " named entries, but entry " +
                std::to_string(i + 1) + " has an id");
          continue;
        }
        if (!ReadName(keyField & ~kHighBit, key, where)) continue;
      } else {
        if (keyField & kHighBit) {
          Fault(where + ": entry " + std::to_string(i + 1) + " has a name among the id entries");
          continue;
        }
        if (keyField > 0xFFFF) {
          Fault(where + ": entry " + std::to_string(i + 1) + " has an id of more than 16 bits (" +
                Hex(keyField) + ")");
          continue;
        }
        key.id = static_cast<uint16_t>(keyField);
      }
      // Strict order, so a repeated key is reported too. The entry is read all the same, as the
      // fault concerns finding it and not its contents.
      if (previous && !KeyBefore(*previous, key)) {
        Fault(where + ": entry " + std::to_string(i + 1) + " (" + KeyText(key) +
              ") is out of order; Windows finds entries by a binary search and may miss it");
      }
      previous = key;
      if (languages && key.IsName()) {
        Fault(where + ": a language entry has a name (" + KeyText(key) + ")");
        continue;
      }
      const bool subdirectory = target & kHighBit;
      if (languages) {
        if (subdirectory) {
          Fault(where + ": the entry of language " + Language(key.id) +
                " leads to a further directory instead of data");
          continue;
        }
        ReadData(target, path, key.id);
      } else {
        if (!subdirectory) {
          Fault(where + ": the entry " + KeyText(key) + " leads to data instead of a directory");
          continue;
        }
        path.push_back(key);
        ReadDirectory(target & ~kHighBit, path);
        path.pop_back();
      }
    }
  }

  void ReadData(uint32_t offset, const std::vector<ResourceKey>& path, uint16_t language) {
    // Made before the checks so that the messages can name the resource.
    Resource r{path[0], path[1], language, 0, {}};
    if (!Holds(offset, kDataEntrySize)) {
      Fault("the data entry of " + ResourceText(r) + " lies outside the section (offset " +
            Hex(offset) + ")");
      return;
    }
    const uint32_t dataRva = ReadLe32(section + offset), dataSize = ReadLe32(section + offset + 4);
    r.codePage = ReadLe32(section + offset + 8);
    // Data is located by RVA and not by offset: in a section at 0x5000, data at 0x50A0 lies at
    // offset 0xA0. The first test keeps that subtraction from wrapping.
    if (dataRva < rva || !Holds(uint64_t{dataRva} - rva, dataSize)) {
      Fault("the data of " + ResourceText(r) + " (RVA " + Hex(dataRva) + ", " +
            std::to_string(dataSize) + " bytes) lies outside the section");
      return;
    }
    const uint8_t* data = section + (dataRva - rva);
    r.data.assign(data, data + dataSize);
    result.resources.push_back(std::move(r));
  }
};

// The resources grouped as the tree holds them.
struct NameNode {
  // Points into the builder's list of resources, as do the other pointers of these nodes, so that
  // list must not change while they are in use.
  const ResourceKey* name;
  std::vector<const Resource*> languages;
};
struct TypeNode {
  const ResourceKey* type;
  std::vector<NameNode> names;
};

uint32_t DirectorySize(size_t entries) {
  return kDirectoryHeaderSize + kDirectoryEntrySize * static_cast<uint32_t>(entries);
}

// A directory's header: no characteristics, no time stamp (the bytes depend
// on the resources alone), version 0.0, the counts of named and id entries.
void AppendDirectoryHeader(std::vector<uint8_t>& out, uint32_t named, uint32_t entries) {
  out.resize(out.size() + 12, 0);
  AppendLe16(out, named);
  AppendLe16(out, entries - named);
}

// Counts the keys that are names; since these sort first, the count is also the index of the first
// id entry.
template <typename Node, typename KeyOf>
uint32_t NamedCount(const std::vector<Node>& nodes, KeyOf keyOf) {
  uint32_t named = 0;
  for (const Node& n : nodes) named += keyOf(n).IsName();
  return named;
}

}  // namespace

ResourceKey ResourceId(uint16_t id) { return ResourceKey{id, {}}; }
ResourceKey ResourceName(const std::u16string& name) { return ResourceKey{0, name}; }

// Names go before ids, names by UTF-16 unit value (so "B" before "a") and ids by number. Equal
// keys are not before each other, which the search for duplicates relies on.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
  if (a.IsName() != b.IsName()) return a.IsName();
  return a.IsName() ? a.name < b.name : a.id < b.id;
}

std::string KeyText(const ResourceKey& key) {
  if (!key.IsName()) return std::to_string(key.id);
  std::string text;
  for (char16_t c : key.name) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      text += escaped;
    }
  }
  return text;
}

std::string TypeText(const ResourceKey& type) {
  if (type.IsName()) return KeyText(type);
  static const std::map<uint16_t, const char*> kNames = {
      {1, "RT_CURSOR"},     {2, "RT_BITMAP"},       {kResourceIcon, "RT_ICON"},
      {4, "RT_MENU"},       {5, "RT_DIALOG"},       {6, "RT_STRING"},
      {9, "RT_ACCELERATOR"}, {10, "RT_RCDATA"},     {12, "RT_GROUP_CURSOR"},
      {kResourceGroupIcon, "RT_GROUP_ICON"},        {kResourceVersion, "RT_VERSION"},
      {kResourceManifest, "RT_MANIFEST"},
  };
  auto found = kNames.find(type.id);
  // An id without an entry in the map is shown by its number, such as "type 300".
  return found != kNames.end() ? found->second : "type " + std::to_string(type.id);
}

std::string ResourceText(const Resource& r) {
  return TypeText(r.type) + " " + KeyText(r.name) + ", language " + Language(r.language);
}

ResourceTreeRead ReadResourceTree(const uint8_t* section, size_t sectionSize, uint32_t sectionRva,
                                  uint32_t directoryRva) {
  TreeReader reader{section, sectionSize, sectionRva, {}, {}};
  // A directory address below the section is caught first, before the unsigned subtraction could
  // wrap. An empty section fails here as well.
  if (directoryRva < sectionRva || directoryRva - sectionRva >= sectionSize) {
    reader.Fault("the resource directory (RVA " + Hex(directoryRva) +
                 ") lies outside the section that should hold it");
    return reader.result;
  }
  std::vector<ResourceKey> path;
  reader.ReadDirectory(directoryRva - sectionRva, path);
  return reader.result;
}

// Takes the list by value because it sorts it and moves its elements out. sectionRva must be the
// address the section will really have, as it is written into the data entries. An empty list
// gives a bare 16-byte root directory.
std::vector<uint8_t> BuildResourceSection(std::vector<Resource> resources, uint32_t sectionRva) {
  auto before = [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return KeyBefore(a.type, b.type);
    if (!(a.name == b.name)) return KeyBefore(a.name, b.name);
    return a.language < b.language;
  };
  // Stability matters: resources with the same type, name and language keep their given order, so
  // the replacement below leaves the last one.
  std::stable_sort(resources.begin(), resources.end(), before);
  // Of two with the same place, the one given later stays.
  std::vector<Resource> unique;
  for (Resource& r : resources) {
    // In a sorted list, a neighbour that is not before r has the same place as r.
    if (!unique.empty() && !before(unique.back(), r)) {
      unique.back() = std::move(r);
    } else {
      unique.push_back(std::move(r));
    }
  }

  std::vector<TypeNode> types;
  for (const Resource& r : unique) {
    // Looking at the last node is enough, because sorting has put equal types, and equal names
    // within a type, side by side.
    if (types.empty() || !(*types.back().type == r.type)) types.push_back({&r.type, {}});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !(*names.back().name == r.name)) names.push_back({&r.name, {}});
    names.back().languages.push_back(&r);
  }

  // Where everything goes: the directories, level by level, then the data
  // entries, then the names, then the data.
  uint32_t at = DirectorySize(types.size());
  // One resource with id keys shows the sums: the root takes 16 + 8 = 24 bytes, its type directory
  // goes to 24, the name directory to 48, the data entry to 72 and the data to 88.
  std::vector<uint32_t> typeDirectoryAt, nameDirectoryAt;
  for (const TypeNode& t : types) {
    typeDirectoryAt.push_back(at);
    at += DirectorySize(t.names.size());
  }
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) {
      nameDirectoryAt.push_back(at);
      at += DirectorySize(n.languages.size());
    }
  }
  const uint32_t dataEntriesAt = at;
  at += kDataEntrySize * static_cast<uint32_t>(unique.size());
  std::map<std::u16string, uint32_t> nameAt;
  for (const Resource& r : unique) {
    for (const ResourceKey* key : {&r.type, &r.name}) {
      // emplace fails for a name already placed, so a name used several times, even as both type
      // and name, is stored once. "APP" takes 2 + 3 * 2 = 8 bytes.
      if (key->IsName() && nameAt.emplace(key->name, at).second) {
        at += 2 + 2 * static_cast<uint32_t>(key->name.size());
      }
    }
  }

  auto keyField = [&](const ResourceKey& key) {
    return key.IsName() ? kHighBit | nameAt.at(key.name) : uint32_t{key.id};
  };
  std::vector<uint8_t> out;
  AppendDirectoryHeader(out, NamedCount(types, [](const TypeNode& t) -> auto& { return *t.type; }),
                        static_cast<uint32_t>(types.size()));
  for (size_t i = 0; i < types.size(); i++) {
    AppendLe32(out, keyField(*types[i].type));
    AppendLe32(out, kHighBit | typeDirectoryAt[i]);
  }
  // Runs on across the types, since nameDirectoryAt was filled in one sequence over all of them.
  size_t nameIndex = 0;
  for (const TypeNode& t : types) {
    AppendDirectoryHeader(out,
                          NamedCount(t.names, [](const NameNode& n) -> auto& { return *n.name; }),
                          static_cast<uint32_t>(t.names.size()));
    for (const NameNode& n : t.names) {
      AppendLe32(out, keyField(*n.name));
      AppendLe32(out, kHighBit | nameDirectoryAt[nameIndex++]);
    }
  }
  // Numbers the resources in tree order, which is also the order of unique; so data entry i
  // belongs to unique[i], as the last loop assumes.
  uint32_t leaf = 0;
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) {
      AppendDirectoryHeader(out, 0, static_cast<uint32_t>(n.languages.size()));
      for (const Resource* r : n.languages) {
        AppendLe32(out, r->language);
        // Without the high bit the target is a data entry and not a directory.
        AppendLe32(out, dataEntriesAt + kDataEntrySize * leaf++);
      }
    }
  }
  // The data entries, filled in as the data is placed.
  const size_t entriesAt = out.size();
  // Zeroed here, so the last 4 bytes of each entry, a reserved field, stay 0.
  out.resize(out.size() + kDataEntrySize * unique.size(), 0);
  std::vector<std::pair<uint32_t, const std::u16string*>> names;
  for (const auto& [name, offset] : nameAt) names.push_back({offset, &name});
  // The map runs in name order, but offsets were given out by first use; sorting by offset puts
  // each name where keyField points.
  std::sort(names.begin(), names.end());
  for (const auto& [offset, name] : names) {
    AppendLe16(out, static_cast<uint32_t>(name->size()));
    for (char16_t c : *name) AppendLe16(out, c);
  }
  for (size_t i = 0; i < unique.size(); i++) {
    // Names can end at an offset that is no multiple of 8, and so can the data before this one.
    PadTo(out, kDataAlignment);
    // An index and not a pointer, because the insert below may move the buffer.
    const size_t entry = entriesAt + kDataEntrySize * i;
    WriteLe32(out.data() + entry, sectionRva + static_cast<uint32_t>(out.size()));
    WriteLe32(out.data() + entry + 4, static_cast<uint32_t>(unique[i].data.size()));
    WriteLe32(out.data() + entry + 8, unique[i].codePage);
    out.insert(out.end(), unique[i].data.begin(), unique[i].data.end());
  }
  return out;
}
