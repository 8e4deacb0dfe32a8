/*
 * Counts the affinity mask on Linux; where that call fails or is not compiled in, takes
 * hardware_concurrency, or 1 when that is unknown.
 */
#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

#include "platform/processors.h"

namespace velk {

int UsableProcessors() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
#endif
  unsigned online = std::thread::hardware_concurrency();  // 0 when unknown
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace velk
