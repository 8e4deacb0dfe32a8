// Allocations that fail on purpose: this test program's operator new counts down from a number
// a test sets, and the allocation that finds 0 throws std::bad_alloc, as one would when memory
// runs out, so that a command can be made to fail at each of its allocations in turn.

#ifndef VELK_TESTS_FAILING_ALLOCATION_H_
#define VELK_TESTS_FAILING_ALLOCATION_H_

namespace velk {
namespace testing {

// Makes the allocation after the next count ones fail; below 0, none fails (the start).
// Returns what was left of the count before.
long FailAllocationAfter(long count);

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_FAILING_ALLOCATION_H_
