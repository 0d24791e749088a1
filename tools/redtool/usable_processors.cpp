#include "redtool/usable_processors.h"

#include <algorithm>
#include <thread>

#include "redtool/system_calls.h"

unsigned UsableProcessors() {
  if (const unsigned allowed = ProcessorsAllowed(); allowed > 0) return allowed;
  return std::max(1u, std::thread::hardware_concurrency());
}
