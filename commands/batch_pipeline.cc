#include "commands/batch_pipeline.h"

#include "platform/processors.h"

namespace velk {
namespace {

// Past ten threads the dump and the import wait on their reads and writes, not on the threads.
constexpr int MAX_RECORD_THREADS = 10;
// Besides the batch each thread works on, a few finished ones may wait for their turn to be
// written without holding up the reading; more would only take memory.
constexpr std::size_t WAITING_BATCHES = 4;

}  // namespace

int RecordWorkThreads() {
  int processors = UsableProcessors();
  return processors < MAX_RECORD_THREADS ? processors : MAX_RECORD_THREADS;
}

std::size_t BatchesInFlight(int threads) {
  // A thread alone reads, works on and hands on each batch before it reads the next: no batch
  // ever waits, and one that is used again and again stays in the processor's cache.
  if (threads <= 1) return 1;
  return static_cast<std::size_t>(threads) + WAITING_BATCHES;
}

}  // namespace velk
