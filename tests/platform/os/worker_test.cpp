// A worker thread, the chunks handed between two threads, and a queue of jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/worker.h"

namespace {

// Run on leaving a test, before the workers declared ahead of it are joined:
// a test that returns early on a failed assertion wakes its worker instead
// of waiting for it for ever.
template <class F>
struct OnLeave {
  F f;
  ~OnLeave() { f(); }
};
template <class F>
OnLeave(F) -> OnLeave<F>;

// Ends the test program with a failure, naming the test, when the test is
// still waiting on a thread after the bound: a worker that never wakes is a
// failure within a bound, not a hang. Declared first in a test, so that it
// watches the joins at the test's end too.
class Deadline {
 public:
  Deadline() : watcher_([this] { watch(); }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    over_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  static constexpr std::chrono::seconds kBound{120};
  void watch() {
    std::unique_lock lock(mutex_);
    if (over_.wait_for(lock, kBound, [&] { return done_; })) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s still waits on a thread after %lld s\n", test ? test->test_suite_name() : "?",
                 test ? test->name() : "?", static_cast<long long>(kBound.count()));
    std::fflush(stderr);
    std::abort();
  }
  std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false;
  std::thread watcher_;
};

TEST(Worker, PassesOnWhatTheWorkThrewOnce) {
  const Deadline deadline;
  os::Worker w;
  ASSERT_TRUE(w.start([] { throw std::runtime_error("disk full"); }));
  EXPECT_THROW(w.join(), std::runtime_error);
  EXPECT_NO_THROW(w.join());
  EXPECT_FALSE(w.started());
}

// The maker never fills a buffer the taker still reads, and every chunk
// arrives whole and in order.
TEST(ChunkRing, HandsChunksOverInOrderWithinTheRing) {
  const Deadline deadline;
  constexpr size_t kSlots = 3, kChunks = 2000, kPer = 16;
  std::vector<std::vector<size_t>> slots(kSlots);
  os::ChunkRing ring(kSlots);
  std::atomic<size_t> taken{0};
  std::atomic<bool> overran{false};
  os::Worker maker;
  ASSERT_TRUE(maker.start([&] {
    for (size_t c = 0; c < kChunks; ++c) {
      if (!ring.waitForRoom(c) || c >= taken.load() + kSlots) overran = true;
      slots[c % kSlots].assign(kPer, c);
      ring.made(c + 1);
    }
    ring.end();
  }));
  OnLeave stopTheMaker{[&] { ring.stop(); }};
  for (size_t c = 0; c < kChunks; ++c) {
    ASSERT_TRUE(ring.waitFor(c));
    EXPECT_EQ(slots[c % kSlots], std::vector<size_t>(kPer, c));
    taken = c + 1;
    ring.letGo(c + 1);
  }
  EXPECT_FALSE(ring.waitFor(kChunks));
  maker.join();
  EXPECT_FALSE(overran);
}

// A taker that leaves early stops the maker; a maker that ends early leaves
// the chunks it made readable and no other.
TEST(ChunkRing, StopAndEndWakeTheOtherSide) {
  const Deadline deadline;
  os::ChunkRing ring(2);
  os::Worker maker;
  std::atomic<size_t> madeCount{0};
  ASSERT_TRUE(maker.start([&] {
    for (size_t c = 0;; ++c) {
      if (!ring.waitForRoom(c)) return ring.end();
      ring.made(c + 1);
      madeCount = c + 1;
    }
  }));
  OnLeave stopTheMaker{[&] { ring.stop(); }};
  ASSERT_TRUE(ring.waitFor(1));
  ring.stop();
  maker.join();
  EXPECT_EQ(madeCount.load(), 2u);  // two buffers, none let go
  EXPECT_TRUE(ring.waitFor(1));
  EXPECT_FALSE(ring.waitFor(2));
}

// Jobs arrive in the order given, and a giver waits while those waiting
// weigh the room or more: with room 10 and jobs of 4, at most three wait.
TEST(JobQueue, HandsJobsOverInOrderWithinTheRoom) {
  const Deadline deadline;
  constexpr int kJobs = 3000;
  os::JobQueue<int> queue(10);
  os::Worker giver;
  ASSERT_TRUE(giver.start([&] {
    // The queue ends however the giver leaves, so that the taker below is
    // not left waiting.
    OnLeave endTheQueue{[&] { queue.end(); }};
    for (int j = 0; j < kJobs; ++j) ASSERT_TRUE(queue.give(j, 4));
  }));
  OnLeave stopTheGiver{[&] { queue.stop(); }};
  std::vector<int> jobs;
  int next = 0;
  size_t most = 0;
  while (queue.take(jobs)) {
    most = std::max(most, jobs.size());
    for (int j : jobs) ASSERT_EQ(j, next++);
    if (next % 500 == 0) std::this_thread::yield();
  }
  giver.join();
  EXPECT_EQ(next, kJobs);
  EXPECT_LE(most, 3u);
  EXPECT_FALSE(queue.take(jobs));
  EXPECT_TRUE(jobs.empty());
}

// A taker that fails stops the queue: the giver waiting for room is woken
// with false, and what the taker threw reaches whoever joins it.
TEST(JobQueue, ATakerThatFailsStopsTheGiver) {
  const Deadline deadline;
  os::JobQueue<int> queue(1);
  os::Worker taker;
  ASSERT_TRUE(taker.start([&] {
    std::vector<int> jobs;
    try {
      while (queue.take(jobs))
        for (int j : jobs)
          if (j == 5) throw std::runtime_error("table full");
    } catch (...) {
      queue.stop();
      throw;
    }
  }));
  OnLeave stopTheTaker{[&] { queue.stop(); }};
  // A taker that never stops the queue would take jobs for ever.
  constexpr int kMost = 1000000;
  int given = 0;
  while (given < kMost && queue.give(given, 1)) ++given;
  ASSERT_LT(given, kMost);
  EXPECT_GE(given, 6);
  EXPECT_THROW(taker.join(), std::runtime_error);
  EXPECT_FALSE(queue.give(0));
  std::vector<int> jobs;
  EXPECT_FALSE(queue.take(jobs));
}

// Ended, the queue still hands over what waits; stopped, it hands over
// nothing more, and a taker waiting for a job is woken.
TEST(JobQueue, EndKeepsTheJobsWaitingAndStopDropsThem) {
  const Deadline deadline;
  std::vector<int> jobs;
  {
    os::JobQueue<int> queue;
    ASSERT_TRUE(queue.give(1));
    ASSERT_TRUE(queue.give(2));
    queue.end();
    ASSERT_TRUE(queue.take(jobs));
    EXPECT_EQ(jobs, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue.take(jobs));
  }
  os::JobQueue<int> queue;
  os::Worker taker;
  std::atomic<bool> took{true};
  ASSERT_TRUE(taker.start([&] {
    std::vector<int> mine;
    took = queue.take(mine);
  }));
  queue.stop();
  taker.join();
  EXPECT_FALSE(took);
  EXPECT_FALSE(queue.give(3));
}

// Several givers and several takers: every job is done once, and each
// giver's jobs reach a taker in the order given.
TEST(JobQueue, SeveralGiversAndTakersDoEveryJobOnce) {
  const Deadline deadline;
  constexpr int kGivers = 4, kTakers = 3, kEach = 2000;
  os::JobQueue<std::pair<int, int>> queue(64);
  std::vector<std::atomic<int>> done(kGivers * kEach);
  std::atomic<bool> outOfOrder{false};
  std::array<os::Worker, kTakers> takers;
  for (os::Worker& t : takers)
    ASSERT_TRUE(t.start([&] {
      std::vector<std::pair<int, int>> jobs;
      std::array<int, kGivers> last;
      last.fill(-1);
      while (queue.take(jobs))
        for (auto [giver, j] : jobs) {
          if (j <= last[giver]) outOfOrder = true;
          last[giver] = j;
          ++done[giver * kEach + j];
        }
    }));
  {
    std::array<os::Worker, kGivers> givers;
    for (int g = 0; g < kGivers; ++g)
      ASSERT_TRUE(givers[g].start([&, g] {
        for (int j = 0; j < kEach; ++j) queue.give({g, j}, 1);
      }));
    for (os::Worker& g : givers) g.join();
  }
  queue.end();
  for (os::Worker& t : takers) t.join();
  EXPECT_FALSE(outOfOrder);
  for (const std::atomic<int>& d : done) ASSERT_EQ(d.load(), 1);
}

}  // namespace
