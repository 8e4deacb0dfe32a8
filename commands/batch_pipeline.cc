#include "commands/batch_pipeline.h"

namespace velk {
namespace {

// Past eight threads the dump and the import wait on their reads and writes, not on the threads,
// and every thread's two batches take memory: about 3.5 MiB in all at eight.
constexpr int MAX_RECORD_THREADS = 8;

}  // namespace

int RecordWorkThreads() {
  unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
  if (cores <= 1) return 0;
  return cores - 1 < MAX_RECORD_THREADS ? static_cast<int>(cores - 1) : MAX_RECORD_THREADS;
}

}  // namespace velk
