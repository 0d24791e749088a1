// Members by the name they are written under, for finding the member of the
// same name nearest before or after another: two members of one name land in
// one file, and the later one stays. Names meet as Windows matches them in
// the code page the names are read in (library/windows_names.h): letters
// without regard to case, trailing dots and blanks dropped.
//
// Built for libraries of millions of members: 32 bytes a member, in one
// sorted array, looked up by binary search.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"
#include "library/windows_names.h"

class NameIndex {
 public:
  // Names in the code page they are read in now (redtool/ansi_names.h).
  NameIndex();

  void Reserve(size_t members) { entries_.reserve(members); }
  // The member at place (from 1, in increasing order) of this name; asLauncher:
  // it is written under the launcher's name (VELMOTOR.EXE), not its own.
  void Add(std::string_view name, uint32_t place, bool asLauncher = false);
  // Sorts what was added; call once, after the last Add.
  void Seal();

  // A member found: its place, its name as it was added and the name it is
  // written under.
  struct Found {
    uint32_t place;
    std::string name;
    std::string written;
  };
  // The nearest member before (After: after) place that is written under
  // the same name; nullopt when there is none.
  std::optional<Found> Before(std::string_view name, uint32_t place, bool asLauncher = false) const;
  std::optional<Found> After(std::string_view name, uint32_t place, bool asLauncher = false) const;
  // The first member written under that name (the one whose name the file
  // keeps on Windows, where a later open of the name reuses the file).
  std::optional<Found> First(std::string_view name, bool asLauncher = false) const;

 private:
  struct Entry {
    char key[kFileKeyBytes];      // the written name as Windows matches it
    char name[kMemberNameBytes];  // as added, NUL-padded
    bool asLauncher;
    uint32_t place;
  };
  Entry Make(std::string_view name, uint32_t place, bool asLauncher) const;
  // Entries ordered by the name they are written under, then by place.
  static bool Less(const Entry& a, const Entry& b);
  static bool SameFile(const Entry& a, const Entry& b);

  static Found Of(const Entry& e);

  unsigned codePage_;
  std::vector<Entry> entries_;
};
