#include "redtool/read/member_selection.h"

#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

bool IsPattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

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
    pattern_.push_back(IsPattern(name));
  }
}

bool MemberSelection::Chooses(const std::string& shownName) {
  if (given_.empty()) return true;
  const std::string folded = FoldAsciiCase(shownName);
  bool chosen = false;
  for (size_t i = 0; i < given_.size(); i++) {
    // A backslash in a pattern stands for itself, as it does in the shown
    // names ("\xE9", "\\"); a name that holds pattern characters is also
    // matched as it stands.
    const bool matches = folded == folded_[i] ||
                         (pattern_[i] && MatchesPattern(folded_[i], folded));
    if (matches) chosen = matched_[i] = true;
  }
  return chosen;
}

std::vector<std::string> MemberSelection::UnmatchedNames() const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < given_.size(); i++) {
    if (!matched_[i] && !pattern_[i]) unmatched.push_back(given_[i]);
  }
  return unmatched;
}

std::vector<std::string> MemberSelection::UnmatchedPatterns() const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < given_.size(); i++) {
    if (!matched_[i] && pattern_[i]) unmatched.push_back(given_[i]);
  }
  return unmatched;
}
