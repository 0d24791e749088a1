#include "redtool/read/name_index.h"

#include <algorithm>
#include <cstring>

#include "format/member_roles.h"
#include "redtool/ansi_names.h"

namespace {

// The bytes a member is written under: its name, or the launcher's.
const char* FileName(const char* name, bool asLauncher) { return asLauncher ? kEngineWrittenName : name; }

int Compare(const char* a, const char* b) { return std::memcmp(a, b, kFileKeyBytes); }

}  // namespace

NameIndex::NameIndex() : codePage_(NamesCodePage()) {}

NameIndex::Entry NameIndex::Make(std::string_view name, uint32_t place, bool asLauncher) const {
  Entry e{};
  std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), kMemberNameBytes));
  // The key reads at most kMemberNameBytes bytes: a name that fills them
  // needs no terminator.
  WindowsFileKey(FileName(e.name, asLauncher), codePage_, e.key);
  e.asLauncher = asLauncher;
  e.place = place;
  return e;
}

bool NameIndex::SameFile(const Entry& a, const Entry& b) { return Compare(a.key, b.key) == 0; }

bool NameIndex::Less(const Entry& a, const Entry& b) {
  const int order = Compare(a.key, b.key);
  return order != 0 ? order < 0 : a.place < b.place;
}

NameIndex::Found NameIndex::Of(const Entry& e) {
  const char* written = FileName(e.name, e.asLauncher);
  // Windows names the file without the written name's trailing dots and blanks.
  return Found{e.place, std::string(e.name, strnlen(e.name, kMemberNameBytes)),
               std::string(written, WindowsNameLength(written))};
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
