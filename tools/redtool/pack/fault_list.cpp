/*
 * Collects faults in two lists and turns them into one exception at the end. Add sorts them by
 * kind; Settle, called once the checks have run, throws or returns, and a return means that
 * building may go on.
 */
#include "redtool/pack/fault_list.h"

#include <cstdio>

#include "redtool/redtool_error.h"

void FaultList::Add(FaultKind kind, const std::string& text) {
  if (kind == FaultKind::kForcible) {
    forcible_.push_back(text);
    return;
  }
  blocking_.push_back(text);
  // Once set it stays set: one unreadable input makes the exit code 1 even among usage faults.
  unreadable_ |= kind == FaultKind::kUnreadable;
}

void FaultList::Add(FaultKind kind, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) Add(kind, text);
}

void FaultList::Settle(bool force) const {
  if (force) {
    for (const std::string& f : forcible_) std::fprintf(stderr, "redtool: warning: %s\n", f.c_str());
    if (!blocking_.empty()) throw RedtoolError(JoinFaults(blocking_), !unreadable_);
    return;
  }
  if (Empty()) return;
  std::vector<std::string> all = blocking_;
  // The forcible ones go last, because the message below calls them "the last N".
  all.insert(all.end(), forcible_.begin(), forcible_.end());
  std::string message = JoinFaults(all);
  if (!forcible_.empty()) {
    message += blocking_.empty() ? "\n(--force builds it anyway)"
                                 : "\n(--force would make warnings of the last " +
                                       std::to_string(forcible_.size()) + ", not of the others)";
  }
  throw RedtoolError(message, !unreadable_);
}

std::string JoinFaults(const std::vector<std::string>& faults) {
  if (faults.size() == 1) return faults[0];
  std::string text = std::to_string(faults.size()) + " faults, nothing was written:";
  for (const std::string& f : faults) text += "\n  " + f;
  return text;
}
