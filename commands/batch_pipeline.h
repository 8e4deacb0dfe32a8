// Work on a stream of batches shared out among a few threads, each batch read in, worked on and
// handed on (written out) in its order.
//
// The dump and the import spend their time formatting or parsing records, one batch of records
// independent of the next.  Every thread, the calling one included, runs the same loop: it reads
// the next batch when nobody else is reading, works on it, and hands on every batch that is next
// in order and ready, when nobody else is handing one on.  No thread waits on another to be given
// work, which matters on a machine with few cores: a thread that only read would wait for a core
// whenever the others kept them busy.
//
//   BatchPipeline<Batch> pipeline(depth, threads, fill, work, deliver);
//   bool delivered = pipeline.Run();
//
// Other threads start only once a second batch has been read, so a small file costs no thread.
// With one thread (or when none can be started) the calling thread does it all: the results are
// the same whatever the number of threads.  What fill, work or deliver throws, on whichever
// thread, ends the reading and the deliveries and is thrown again by Run once every thread is
// done: a batch too big for the memory left is a failure the command can report, where a thread
// of its own would have ended the process.

#ifndef VELK_COMMANDS_BATCH_PIPELINE_H_
#define VELK_COMMANDS_BATCH_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velk {

template <typename Batch>
class BatchPipeline {
 public:
  // Reads the next batch in; false when there was none left.  Called one batch at a time.
  using Fill = std::function<bool(Batch&)>;
  using Work = std::function<void(Batch&)>;
  // Hands a batch on; false when that failed, which ends the reading and the deliveries.  Called
  // one batch at a time, in the order the batches were read.
  using Deliver = std::function<bool(Batch&)>;

  // At most depth batches are in flight at once (depth >= 1); up to threads threads, the calling
  // one included, take part.  The batches are default-constructed once and reused: what a batch
  // allocates stays with it.
  BatchPipeline(std::size_t depth, int threads, Fill batchFill, Work batchWork,
                Deliver batchDeliver)
      : batches(depth),
        worked(depth, 0),
        wanted(threads),
        fill(std::move(batchFill)),
        work(std::move(batchWork)),
        deliver(std::move(batchDeliver)) {}

  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // Reads, works on and delivers every batch.  Returns false when a delivery failed; the
  // batches after it are dropped.  Throws what a call of fill, work or deliver threw first.
  bool Run() {
    Serve(true);
    for (std::thread& t : helpers) t.join();
    helpers.clear();
    if (thrown) std::rethrow_exception(thrown);
    return !failed;
  }

 private:
  void StartHelpers() {
    for (int i = 1; i < wanted; ++i) {
      try {
        helpers.emplace_back([this] { Serve(false); });
      } catch (const std::system_error&) {
        break;  // those that started share the work
      } catch (const std::bad_alloc&) {
        // A thread's start takes memory too; thrown on, it would leave Run without joining the
        // threads already started, and their destruction would end the process.
        break;
      }
    }
  }

  void Serve(bool caller) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (!ended && !filling && read - delivered < batches.size()) {
        // This thread reads the next batch and then works on it.
        filling = true;
        std::size_t slot = read % batches.size();
        lock.unlock();
        bool got = Guarded([&] { return fill(batches[slot]); });
        lock.lock();
        filling = false;
        if (!got) {
          ended = true;
          changed.notify_all();
          continue;
        }
        worked[slot] = 0;
        ++read;
        bool startHelpers = caller && read == 2 && wanted > 1;
        // One other thread may read the next batch meanwhile: waking the others as well would
        // only have them find that they may not.
        changed.notify_one();
        lock.unlock();
        if (startHelpers) StartHelpers();
        Guarded([&] {
          work(batches[slot]);
          return true;
        });
        lock.lock();
        worked[slot] = 1;
        DeliverReady(lock);
        continue;
      }
      if (ended && delivered == read) return;
      changed.wait(lock);
    }
  }

  // Calls call, which takes no lock, and returns what it returns.  When it throws, keeps the first
  // exception for Run, ends the reading and drops the deliveries still to come, and returns false.
  template <typename Call>
  bool Guarded(Call call) {
    try {
      return call();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!thrown) thrown = std::current_exception();
      failed = true;
      ended = true;
      return false;
    }
  }

  // Hands on every batch that is next in order and worked on, unless another thread is already
  // doing so (it will take these too).  Called with the mutex held.
  void DeliverReady(std::unique_lock<std::mutex>& lock) {
    bool handedOn = false;
    while (!delivering && delivered < read && worked[delivered % batches.size()] != 0) {
      delivering = true;
      Batch& next = batches[delivered % batches.size()];
      bool dropped = failed;
      lock.unlock();
      bool ok = dropped || Guarded([&] { return deliver(next); });
      lock.lock();
      if (!ok) {
        failed = true;
        ended = true;  // read no more
      }
      ++delivered;
      delivering = false;
      handedOn = true;
    }
    if (!handedOn) return;
    // A slot is free for one thread to read into; once everything is done, all of them leave.
    if (ended && delivered == read) {
      changed.notify_all();
    } else {
      changed.notify_one();
    }
  }

  std::vector<Batch> batches;
  // Counts of batches since the start, under the mutex; batch k lives in slot k % depth.
  std::uint64_t read = 0;
  std::uint64_t delivered = 0;
  std::vector<char> worked;  // per slot: its work is done
  bool filling = false;      // a thread is reading, and only it may
  bool delivering = false;   // a thread is handing batches on, and only it may
  bool ended = false;        // nothing more to read, or a delivery failed
  bool failed = false;       // a delivery failed, or a call threw
  std::exception_ptr thrown;  // the first exception a call threw
  int wanted;
  Fill fill;
  Work work;
  Deliver deliver;
  std::vector<std::thread> helpers;
  std::mutex mutex;
  std::condition_variable changed;  // a batch was read or handed on, or the reading ended
};

// The threads worth having for record work on this machine, the calling one included: one a
// processor the process may use, up to ten.
int RecordWorkThreads();

// The depth of a pipeline for that many threads: enough batches that no thread waits for one.
std::size_t BatchesInFlight(int threads);

}  // namespace velk

#endif  // VELK_COMMANDS_BATCH_PIPELINE_H_
