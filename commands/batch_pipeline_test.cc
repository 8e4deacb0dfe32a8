#include "commands/batch_pipeline.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace velk {
namespace {

struct Numbered {
  std::uint64_t number = 0;
  std::uint64_t result = 0;
  int runs = 0;
};

// Work whose length depends on the batch, so that with threads batches finish out of order.
std::uint64_t Churn(std::uint64_t number) {
  std::uint64_t v = number;
  for (std::uint64_t i = 0; i < (number * 7919) % 3000; ++i) v = v * 6364136223846793005u + 1;
  return v;
}

// Runs count batches through a pipeline and returns their results in the order handed out.
std::vector<std::uint64_t> RunAll(std::size_t depth, int threads, std::uint64_t count) {
  std::atomic<int> extraRuns{0};
  BatchPipeline<Numbered> pipeline(depth, threads, [&](Numbered& b) {
    b.result = Churn(b.number);
    if (++b.runs != 1) ++extraRuns;
  });
  std::vector<std::uint64_t> results;
  std::uint64_t next = 0;
  for (;;) {
    while (next < count) {
      Numbered* b = pipeline.Free();
      if (b == nullptr) break;
      b->number = next++;
      b->runs = 0;
      pipeline.Submit();
    }
    Numbered* done = pipeline.Oldest();
    if (done == nullptr) break;
    EXPECT_EQ(done->runs, 1);
    results.push_back(done->result);
    pipeline.Release();
  }
  EXPECT_EQ(extraRuns.load(), 0);
  return results;
}

TEST(BatchPipeline, HandsOutEveryBatchOnceInOrderWhateverTheThreads) {
  std::vector<std::uint64_t> expected;
  for (std::uint64_t n = 0; n < 600; ++n) expected.push_back(Churn(n));
  for (int threads : {0, 1, 3, 8}) {
    for (std::size_t depth : {1u, 2u, 7u}) {
      EXPECT_EQ(RunAll(depth, threads, 600), expected) << threads << " threads, depth " << depth;
    }
  }
}

TEST(BatchPipeline, NothingSubmittedHandsOutNothing) {
  EXPECT_TRUE(RunAll(4, 2, 0).empty());
  EXPECT_EQ(RunAll(4, 2, 1).size(), 1u);  // a lone batch is worked on without threads
}

TEST(BatchPipeline, StopsWithBatchesStillInFlight) {
  // A writer that fails gives up on what is queued: the pipeline must still end at once.
  std::atomic<int> runs{0};
  {
    BatchPipeline<Numbered> pipeline(6, 3, [&](Numbered& b) {
      b.result = Churn(b.number + 2000);
      ++runs;
    });
    for (int i = 0; i < 6; ++i) {
      Numbered* b = pipeline.Free();
      ASSERT_NE(b, nullptr);
      b->number = static_cast<std::uint64_t>(i);
      pipeline.Submit();
    }
    EXPECT_EQ(pipeline.Free(), nullptr);
    ASSERT_NE(pipeline.Oldest(), nullptr);
  }
  EXPECT_GE(runs.load(), 1);
  EXPECT_LE(runs.load(), 6);
}

}  // namespace
}  // namespace velk
