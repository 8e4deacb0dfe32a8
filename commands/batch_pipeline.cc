#include "commands/batch_pipeline.h"

namespace velk {
namespace {

// Past four threads the dump and the import wait on their reads and writes, not on the threads,
// and every thread's batches are memory the 4 MiB the program keeps to would not cover.
constexpr int MAX_RECORD_THREADS = 4;

}  // namespace

int RecordWorkThreads() {
  unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
  if (cores <= 1) return 0;
  return cores - 1 < MAX_RECORD_THREADS ? static_cast<int>(cores - 1) : MAX_RECORD_THREADS;
}

}  // namespace velk
