// How many processors this process may run on.

#ifndef VELK_PLATFORM_PROCESSORS_H_
#define VELK_PLATFORM_PROCESSORS_H_

namespace velk {

// The processors the system lets this process use, which a container or an affinity set by
// whoever started it may make fewer than the machine has.  At least 1.
int UsableProcessors();

}  // namespace velk

#endif  // VELK_PLATFORM_PROCESSORS_H_
