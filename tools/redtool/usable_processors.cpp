/*
 * Counts the calling thread's affinity mask, or asks the standard library if that fails.
 */
#include "redtool/usable_processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

// hardware_concurrency() may return 0 for unknown, hence the floor of 1.
unsigned UsableProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}
