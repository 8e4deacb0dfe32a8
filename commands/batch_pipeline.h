// Work on a stream of batches shared out among a few threads: the calling thread reads the
// batches in, the threads work on them, and each batch is handed on (written out) in its order.
//
// The dump and the import spend their time formatting or parsing records, one batch of records
// independent of the next.  Reading stays on the calling thread; writing is done by whichever
// thread finds the next batch in order ready, one at a time, so that reading, writing and the
// work all overlap.  The caller drives it:
//
//   BatchPipeline<Batch> pipeline(depth, threads, work, deliver);
//   while (more input) {
//     Batch* b = pipeline.Free();       // waits for a free batch; nullptr once a delivery failed
//     if (b == nullptr) break;
//     read into *b; pipeline.Submit();
//   }
//   bool delivered = pipeline.Finish();
//
// Threads start only once a second batch is submitted, so a small file costs no thread at all.
// Without threads (none asked for, or none could be started) the calling thread does the work
// and the delivery itself: the results are the same whatever the number of threads.

#ifndef VELK_COMMANDS_BATCH_PIPELINE_H_
#define VELK_COMMANDS_BATCH_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velk {

template <typename Batch>
class BatchPipeline {
 public:
  using Work = std::function<void(Batch&)>;
  // Hands a batch on; false when that failed, which ends the pipeline's deliveries.
  using Deliver = std::function<bool(Batch&)>;

  // At most depth batches are in flight at once (depth >= 1); up to threads threads run work
  // and deliveries.  The batches are default-constructed once and reused: what a batch allocates
  // stays with it.
  BatchPipeline(std::size_t depth, int threads, Work batchWork, Deliver batchDeliver)
      : batches(depth),
        worked(depth, 0),
        wanted(threads),
        work(std::move(batchWork)),
        deliver(std::move(batchDeliver)) {}

  // Stops the threads; batches not delivered yet are dropped.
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

  // The batch to fill next, once one is free, or nullptr once a delivery has failed.
  Batch* Free() {
    if (workers.empty() && submitted - delivered == batches.size()) RunHere();
    std::unique_lock<std::mutex> lock(mutex);
    handedOn.wait(lock, [&] { return failed || submitted - delivered < batches.size(); });
    if (failed) return nullptr;
    return &batches[submitted % batches.size()];
  }

  // Hands the batch Free returned over to the work.
  void Submit() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      worked[submitted % batches.size()] = 0;
      ++submitted;
    }
    if (!started && (submitted >= 2 || wanted == 0)) StartThreads();
    if (workers.empty()) {
      if (started) RunHere();
    } else {
      queued.notify_one();
    }
  }

  // Waits until every batch submitted has been delivered or dropped.  Returns false when a
  // delivery failed; the batches after it were dropped.
  bool Finish() {
    if (workers.empty()) RunHere();
    std::unique_lock<std::mutex> lock(mutex);
    handedOn.wait(lock, [&] { return delivered == submitted; });
    return !failed;
  }

 private:
  void StartThreads() {
    started = true;
    for (int i = 0; i < wanted; ++i) {
      try {
        workers.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // the threads that started do the work; with none, the caller does
      }
    }
  }

  // Without threads: the work and the delivery of every batch submitted, in order.  Threads
  // that start later take up after them.
  void RunHere() {
    while (delivered < submitted) {
      Batch& batch = batches[delivered % batches.size()];
      work(batch);
      if (!failed && !deliver(batch)) failed = true;
      ++delivered;
      claimed = delivered;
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
      worked[slot] = 1;
      // Whoever finds the next batch in order worked on, with nobody delivering, delivers it and
      // then any that follow it ready; the others go back to work meanwhile.
      while (!delivering && !stopping && delivered < submitted &&
             worked[delivered % batches.size()] != 0) {
        delivering = true;
        Batch& next = batches[delivered % batches.size()];
        bool dropped = failed;
        lock.unlock();
        bool ok = dropped || deliver(next);
        lock.lock();
        if (!ok) failed = true;
        ++delivered;
        delivering = false;
        handedOn.notify_all();
      }
    }
  }

  std::vector<Batch> batches;
  // Counts of batches since the start; batch k lives in slot k % depth.  They change under the
  // mutex once threads run.
  std::uint64_t submitted = 0;
  std::uint64_t claimed = 0;
  std::uint64_t delivered = 0;
  std::vector<char> worked;  // per slot: its work is done
  bool delivering = false;   // a thread is delivering, and only it may
  bool failed = false;       // a delivery failed
  bool stopping = false;
  bool started = false;
  int wanted;
  Work work;
  Deliver deliver;
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable queued;    // a batch was submitted, or the threads must stop
  std::condition_variable handedOn;  // a batch was delivered or dropped
};

// The threads worth starting for record work on this machine: one core is left to the thread
// that reads, and past a few threads the reads and writes, not the threads, set the pace.
int RecordWorkThreads();

}  // namespace velk

#endif  // VELK_COMMANDS_BATCH_PIPELINE_H_
