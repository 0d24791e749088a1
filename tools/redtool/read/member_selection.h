// The NAME arguments of extract: member names or wildcard patterns ("*", "?",
// "[...]"), matched against the names as list shows them in the locale, so
// that what a person reads in a listing is what they type. ASCII letters
// match without regard to case, as the loader compares names; other
// characters match only themselves. "#N" chooses the member at place N
// (from 1, as list --json counts them), whatever its name: the one way to
// reach an earlier member of a name that a later one shares.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class MemberSelection {
 public:
  // None: every member is chosen.
  explicit MemberSelection(const std::vector<std::string>& names);

  // Whether the member of this shown name at this place is chosen; notes
  // which NAMEs matched.
  bool Chooses(const std::string& shownName, uint32_t place);

  // The NAMEs that no member matched so far, as given: names, then patterns,
  // then places.
  std::vector<std::string> UnmatchedNames() const;
  std::vector<std::string> UnmatchedPatterns() const;
  std::vector<std::string> UnmatchedPlaces() const;

 private:
  enum class Kind { kName, kPattern, kPlace };
  std::vector<std::string> Unmatched(Kind kind) const;

  std::vector<std::string> given_;
  std::vector<std::string> folded_;
  std::vector<Kind> kind_;
  std::vector<uint32_t> place_;  // for kPlace
  std::vector<bool> matched_;
};

// The text with its ASCII letters in upper case, character by character in
// the locale's encoding (a byte inside a multi-byte character is left alone).
std::string FoldAsciiCase(const std::string& text);
