// A worker thread and the chunks handed between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/os/worker.h"

namespace {

TEST(Worker, PassesOnWhatTheWorkThrewOnce) {
  os::Worker w;
  ASSERT_TRUE(w.start([] { throw std::runtime_error("disk full"); }));
  EXPECT_THROW(w.join(), std::runtime_error);
  EXPECT_NO_THROW(w.join());
  EXPECT_FALSE(w.started());
}

// The maker never fills a buffer the taker still reads, and every chunk
// arrives whole and in order.
TEST(ChunkRing, HandsChunksOverInOrderWithinTheRing) {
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
  ASSERT_TRUE(ring.waitFor(1));
  ring.stop();
  maker.join();
  EXPECT_EQ(madeCount.load(), 2u);  // two buffers, none let go
  EXPECT_TRUE(ring.waitFor(1));
  EXPECT_FALSE(ring.waitFor(2));
}

}  // namespace
