// redtool's one failure: a finished message in plain words that names the
// file, the member and the fault. Its packing side (pack/) and its reading
// side (read/) throw it; main prints it and exits 1, or 2 when the command
// line itself asked for something impossible.
#pragma once
#include <stdexcept>
#include <string>

struct RedtoolError : std::runtime_error {
  explicit RedtoolError(const std::string& message, bool usageFault = false)
      : std::runtime_error(message), usage(usageFault) {}
  bool usage;
};
