/*
 * Keeps fixed-size entries in one array, sorted by written name and then by place, so that the
 * members sharing a file form one run in library order. Each lookup builds a probe entry, finds
 * its position by binary search and then checks that the neighbour there belongs to the same file.
 * The lookups rely on that order, so Seal must come between the last Add and the first of them.
 */
#include "redtool/read/name_index.h"

#include <algorithm>
#include <cstring>

#include "format/member_roles.h"

namespace {

char Folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The bytes a member is written under: its name, or the launcher's.
const char* FileName(const char* name, bool asLauncher) { return asLauncher ? kEngineWrittenName : name; }

// Compares two written names as the loader does, up to kMemberNameBytes bytes.
int Compare(const char* a, const char* b) {
  for (unsigned i = 0; i < kMemberNameBytes; i++) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is signed.
    const unsigned char x = static_cast<unsigned char>(Folded(a[i]));
    const unsigned char y = static_cast<unsigned char>(Folded(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Ends at a shared NUL, so nothing is read past the end of a shorter launcher's name.
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

NameIndex::Entry NameIndex::Make(std::string_view name, uint32_t place, bool asLauncher) {
  Entry e{};
  // A longer name is cut here, and one that fills the array has no NUL, hence the strnlen in Of.
  std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), kMemberNameBytes));
  e.asLauncher = asLauncher;
  e.place = place;
  return e;
}

bool NameIndex::SameFile(const Entry& a, const Entry& b) {
  return Compare(FileName(a.name, a.asLauncher), FileName(b.name, b.asLauncher)) == 0;
}

bool NameIndex::Less(const Entry& a, const Entry& b) {
  const int order = Compare(FileName(a.name, a.asLauncher), FileName(b.name, b.asLauncher));
  return order != 0 ? order < 0 : a.place < b.place;
}

NameIndex::Found NameIndex::Of(const Entry& e) {
  const char* written = FileName(e.name, e.asLauncher);
  return Found{e.place, std::string(e.name, strnlen(e.name, kMemberNameBytes)),
               std::string(written, strnlen(written, kMemberNameBytes))};
}

void NameIndex::Add(std::string_view name, uint32_t place, bool asLauncher) {
  entries_.push_back(Make(name, place, asLauncher));
}

void NameIndex::Seal() {
  std::sort(entries_.begin(), entries_.end(), Less);
}

std::optional<NameIndex::Found> NameIndex::Before(std::string_view name, uint32_t place,
                                                  bool asLauncher) const {
  const Entry probe = Make(name, place, asLauncher);
  // With the name at places 2, 5 and 9, a probe for 5 lands on 5 itself and the entry before it is
  // 2; a probe for 2 has another name before it, or nothing.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), probe, Less);
  if (at == entries_.begin() || !SameFile(*std::prev(at), probe)) return std::nullopt;
  return Of(*std::prev(at));
}

std::optional<NameIndex::Found> NameIndex::After(std::string_view name, uint32_t place,
                                                 bool asLauncher) const {
  const Entry probe = Make(name, place, asLauncher);
  // upper_bound steps over the entry at place itself: from 5 in a run of 2, 5 and 9 it lands on 9.
  auto at = std::upper_bound(entries_.begin(), entries_.end(), probe, Less);
  if (at == entries_.end() || !SameFile(*at, probe)) return std::nullopt;
  return Of(*at);
}

std::optional<NameIndex::Found> NameIndex::First(std::string_view name, bool asLauncher) const {
  // Places start at 1, so a probe at 0 sorts ahead of the whole run and lands on its first entry.
  const Entry probe = Make(name, 0, asLauncher);
  auto at = std::lower_bound(entries_.begin(), entries_.end(), probe, Less);
  if (at == entries_.end() || !SameFile(*at, probe)) return std::nullopt;
  return Of(*at);
}
