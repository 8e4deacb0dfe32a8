// Work on a stream of batches shared out among a few threads, while one thread reads the batches
// in and writes them out in their order.
//
// The dump and the import spend their time formatting or parsing records, one batch of records
// independent of the next; the system calls that read and write the files stay on the calling
// thread and keep the order.  The caller drives it:
//
//   BatchPipeline<Batch> pipeline(depth, threads, work);
//   for (;;) {
//     while (more input) { Batch* b = pipeline.Free(); if (b == nullptr) break;
//                          read into *b; pipeline.Submit(); }
//     Batch* done = pipeline.Oldest();   // waits; nullptr once nothing is in flight
//     if (done == nullptr) break;
//     write *done; pipeline.Release();
//   }
//
// Threads start only once a second batch is in flight, so a small file costs no thread at all.
// Without threads (none asked for, or none could be started) Oldest runs the work itself: the
// results are the same whatever the number of threads.

#ifndef VELK_COMMANDS_BATCH_PIPELINE_H_
#define VELK_COMMANDS_BATCH_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velk {

template <typename Batch>
class BatchPipeline {
 public:
  using Work = std::function<void(Batch&)>;

  // At most depth batches are in flight at once (depth >= 1); up to threads threads run work.
  // The batches are default-constructed once and reused: what a batch allocates stays with it.
  BatchPipeline(std::size_t depth, int threads, Work batchWork)
      : batches(depth), done(depth, 0), wanted(threads), work(std::move(batchWork)) {}

  // Stops the threads; batches still in flight are dropped.
  ~BatchPipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    queued.notify_all();
    for (std::thread& t : workers) t.join();
  }

  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // The batch to fill next, or nullptr while depth batches are in flight.
  Batch* Free() {
    if (submitted - released == batches.size()) return nullptr;
    return &batches[submitted % batches.size()];
  }

  // Hands the batch Free returned over to the work.
  void Submit() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done[submitted % batches.size()] = 0;
      ++submitted;
    }
    queued.notify_one();
    if (submitted - released >= 2 && !started) StartThreads();
  }

  // The oldest batch in flight once its work is done, or nullptr when none is in flight.
  Batch* Oldest() {
    if (released == submitted) return nullptr;
    std::size_t slot = released % batches.size();
    if (workers.empty()) {
      // claimed can only have moved inline, one batch at a time, so the oldest is the next.
      ++claimed;
      work(batches[slot]);
      return &batches[slot];
    }
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done[slot] != 0; });
    return &batches[slot];
  }

  // Gives the batch Oldest returned back for filling.
  void Release() { ++released; }

 private:
  void StartThreads() {
    started = true;
    for (int i = 0; i < wanted; ++i) {
      try {
        workers.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // the threads that started do the work; with none, Oldest does
      }
    }
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      queued.wait(lock, [&] { return stopping || claimed < submitted; });
      if (stopping) return;
      std::size_t slot = claimed++ % batches.size();
      lock.unlock();
      work(batches[slot]);
      lock.lock();
      done[slot] = 1;
      finished.notify_one();
    }
  }

  std::vector<Batch> batches;
  // Counts of batches since the start; batch k lives in slot k % depth.  submitted and claimed
  // change under the mutex once threads run; released belongs to the calling thread.
  std::uint64_t submitted = 0;
  std::uint64_t claimed = 0;
  std::uint64_t released = 0;
  std::vector<char> done;  // per slot, under the mutex
  bool stopping = false;
  bool started = false;
  int wanted;
  Work work;
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable queued;    // a batch was submitted, or the threads must stop
  std::condition_variable finished;  // a batch's work is done
};

// The threads worth starting for record work on this machine: one core is left to the thread
// that reads and writes, and a few threads already outrun the system calls.
int RecordWorkThreads();

}  // namespace velk

#endif  // VELK_COMMANDS_BATCH_PIPELINE_H_
