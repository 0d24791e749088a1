#include "redtool/read/member_selection.h"

#include <cstdint>

#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

bool IsPattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// The place "#N" names: N of 1 to 2^32 - 1 in decimal digits; 0 when the
// text is no place.
uint32_t PlaceOf(const std::string& name) {
  if (name.size() < 2 || name.size() > 11 || name[0] != '#' ||
      name.find_first_not_of("0123456789", 1) != std::string::npos) {
    return 0;
  }
  const unsigned long long n = std::stoull(name.substr(1));
  return n <= UINT32_MAX ? static_cast<uint32_t>(n) : 0;
}

}  // namespace

std::string FoldAsciiCase(const std::string& text) {
  std::string folded;
  ForEachLocaleCharacter(text, [&](std::string_view bytes, std::optional<char32_t> c) {
    if (c && *c >= 'a' && *c <= 'z') folded += static_cast<char>(*c - 'a' + 'A');
    else folded += bytes;
  });
  return folded;
}

MemberSelection::MemberSelection(const std::vector<std::string>& names)
    : given_(names), matched_(names.size(), false) {
  for (const std::string& name : names) {
    folded_.push_back(FoldAsciiCase(name));
    place_.push_back(PlaceOf(name));
    kind_.push_back(place_.back() != 0 ? Kind::kPlace : IsPattern(name) ? Kind::kPattern : Kind::kName);
  }
}

bool MemberSelection::Chooses(const std::string& shownName, uint32_t place) {
  if (given_.empty()) return true;
  const std::string folded = FoldAsciiCase(shownName);
  bool chosen = false;
  for (size_t i = 0; i < given_.size(); i++) {
    // A backslash in a pattern stands for itself, as it does in the shown
    // names ("\xE9", "\\"); a name that holds pattern characters, or that
    // reads as a place, is also matched as it stands.
    const bool matches =
        folded == folded_[i] || (kind_[i] == Kind::kPlace && place_[i] == place) ||
        (kind_[i] == Kind::kPattern && MatchesPattern(folded_[i], folded));
    if (matches) chosen = matched_[i] = true;
  }
  return chosen;
}

std::vector<std::string> MemberSelection::Unmatched(Kind kind) const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < given_.size(); i++) {
    if (!matched_[i] && kind_[i] == kind) unmatched.push_back(given_[i]);
  }
  return unmatched;
}

std::vector<std::string> MemberSelection::UnmatchedNames() const { return Unmatched(Kind::kName); }
std::vector<std::string> MemberSelection::UnmatchedPatterns() const { return Unmatched(Kind::kPattern); }
std::vector<std::string> MemberSelection::UnmatchedPlaces() const { return Unmatched(Kind::kPlace); }
