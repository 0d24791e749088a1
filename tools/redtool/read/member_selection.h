// The NAME arguments of extract: member names or wildcard patterns ("*", "?",
// "[...]"), matched against the names as list shows them in the locale, so
// that what a person reads in a listing is what they type. ASCII letters
// match without regard to case, as the loader compares names; other
// characters match only themselves.
#pragma once
#include <string>
#include <vector>

class MemberSelection {
 public:
  // None: every member is chosen.
  explicit MemberSelection(const std::vector<std::string>& names);

  // Whether the member of this shown name is chosen; notes which NAMEs matched.
  bool Chooses(const std::string& shownName);

  // The NAMEs that no member matched so far, as given: names, then patterns.
  std::vector<std::string> UnmatchedNames() const;
  std::vector<std::string> UnmatchedPatterns() const;

 private:
  std::vector<std::string> given_;
  std::vector<std::string> folded_;
  std::vector<bool> pattern_;
  std::vector<bool> matched_;
};

// The text with its ASCII letters in upper case, character by character in
// the locale's encoding (a byte inside a multi-byte character is left alone).
std::string FoldAsciiCase(const std::string& text);
