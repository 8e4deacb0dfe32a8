/*
 * Checks UsableProcessors against the machine's count and, on Linux, against an affinity narrowed
 * to one processor for the length of the call.
 */
#include "platform/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(UsableProcessors, AtLeastOneAndNoMoreThanTheMachineHas) {
  int usable = UsableProcessors();
  EXPECT_GE(usable, 1);
  unsigned online = std::thread::hardware_concurrency();
  if (online > 0) {
    EXPECT_LE(usable, static_cast<int>(online));
  }
}

#if defined(__linux__)
TEST(UsableProcessors, FollowTheAffinityTheProcessWasGiven) {
  // As under taskset or a container's set of processors: one allowed means one usable.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // Picks a processor already allowed, since sched_setaffinity may refuse one outside the
  // container's set.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  int usable = UsableProcessors();
  // Restored before the check, so later tests do not inherit the single processor.
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(usable, 1);
}
#endif

}  // namespace
}  // namespace velk
