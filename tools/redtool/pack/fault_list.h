// Every fault of a run, gathered so that one message reports them all:
// folders, list files, names, inputs, the splash, the engine and the loader.
#pragma once
#include <string>
#include <vector>

enum class FaultKind {
  kUsage,       // the command asks for what cannot be built (exit 2)
  kUnreadable,  // an input that cannot be read or is not what it must be (exit 1)
  kForcible,    // what the loader would refuse or mishandle: --force makes it a warning
};

class FaultList {
 public:
  void Add(FaultKind kind, const std::string& text);
  void Add(FaultKind kind, const std::vector<std::string>& texts);
  bool Empty() const { return blocking_.empty() && forcible_.empty(); }
  // Throws one RedtoolError of every fault (exit 1 when one is unreadable,
  // else 2), unless none is left once force has made warnings, printed on
  // standard error, of the forcible ones.
  void Settle(bool force) const;

 private:
  std::vector<std::string> blocking_;
  std::vector<std::string> forcible_;
  bool unreadable_ = false;
};

// One message of one or more faults.
std::string JoinFaults(const std::vector<std::string>& faults);
