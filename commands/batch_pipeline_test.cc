#include "commands/batch_pipeline.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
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

struct Outcome {
  std::vector<std::uint64_t> delivered;  // the results, in the order handed on
  bool finished;
  std::uint64_t submitted;  // batches read
  bool elsewhere;           // some work ran on another thread than the caller's
};

// Reads count batches; the delivery of batch failAt fails.
Outcome RunAll(std::size_t depth, int threads, std::uint64_t count, std::uint64_t failAt = ~0ull) {
  std::atomic<int> extraRuns{0};
  Outcome run{{}, false, 0, false};
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  BatchPipeline<Numbered> pipeline(
      depth, threads,
      [&](Numbered& b) {
        if (run.submitted == count) return false;
        b.number = run.submitted++;
        b.runs = 0;
        return true;
      },
      [&](Numbered& b) {
        b.result = Churn(b.number);
        if (++b.runs != 1) ++extraRuns;
        if (std::this_thread::get_id() != caller) elsewhere = true;
      },
      [&](Numbered& b) {
        EXPECT_EQ(b.runs, 1);
        if (b.number == failAt) return false;
        run.delivered.push_back(b.result);
        return true;
      });
  run.finished = pipeline.Run();
  run.elsewhere = elsewhere;
  EXPECT_EQ(extraRuns.load(), 0);
  return run;
}

TEST(BatchPipeline, DeliversEveryBatchOnceInOrderWhateverTheThreads) {
  std::vector<std::uint64_t> expected;
  for (std::uint64_t n = 0; n < 600; ++n) expected.push_back(Churn(n));
  for (int threads : {1, 2, 3, 8}) {
    for (std::size_t depth : {1u, 2u, 7u}) {
      Outcome run = RunAll(depth, threads, 600);
      EXPECT_TRUE(run.finished);
      EXPECT_EQ(run.delivered, expected) << threads << " threads, depth " << depth;
    }
  }
}

TEST(BatchPipeline, SmallRuns) {
  EXPECT_TRUE(RunAll(4, 2, 0).delivered.empty());
  // A lone batch starts no thread; from the second one on, others help.
  Outcome one = RunAll(4, 2, 1);
  EXPECT_EQ(one.delivered.size(), 1u);
  EXPECT_FALSE(one.elsewhere);
  EXPECT_FALSE(RunAll(4, 1, 50).elsewhere);  // one thread asked for: the caller alone
}

TEST(BatchPipeline, AFailedDeliveryStopsTheRest) {
  for (int threads : {1, 2, 8}) {
    Outcome run = RunAll(5, threads, 600, 40);
    EXPECT_FALSE(run.finished) << threads;
    // Nothing after the failed batch is handed on, and the reading stops soon after it.
    ASSERT_EQ(run.delivered.size(), 40u) << threads;
    EXPECT_EQ(run.delivered.back(), Churn(39));
    EXPECT_LE(run.submitted, 40u + 1 + 5) << threads;
  }
}

// A batch whose fill, work or delivery throws (memory running out) ends the run from whichever
// thread it was on, and the exception reaches the caller of Run, whose stack can unwind and
// clean up; left on a helper thread it would end the process.
TEST(BatchPipeline, WhatACallThrowsEndsTheRunAndReachesItsCaller) {
  enum class Stage { FILL, WORK, DELIVER };
  constexpr std::uint64_t THROWING = 40;
  for (Stage stage : {Stage::FILL, Stage::WORK, Stage::DELIVER}) {
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(static_cast<int>(stage));
      SCOPED_TRACE(threads);
      std::uint64_t submitted = 0;
      std::vector<std::uint64_t> delivered;
      BatchPipeline<Numbered> pipeline(
          5, threads,
          [&](Numbered& b) {
            if (submitted == 600) return false;
            if (stage == Stage::FILL && submitted == THROWING) throw std::bad_alloc();
            b.number = submitted++;
            return true;
          },
          [&](Numbered& b) {
            if (stage == Stage::WORK && b.number == THROWING) throw std::bad_alloc();
            b.result = Churn(b.number);
          },
          [&](Numbered& b) {
            if (stage == Stage::DELIVER && b.number == THROWING) throw std::bad_alloc();
            delivered.push_back(b.number);
            return true;
          });
      EXPECT_THROW(pipeline.Run(), std::bad_alloc);
      // Nothing from the batch that threw on is handed on, and the reading stops soon after it.
      EXPECT_LE(delivered.size(), THROWING);
      for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
      EXPECT_LE(submitted, THROWING + 1 + 5);
    }
  }
}

}  // namespace
}  // namespace velk
