// Work done on a second thread beside the caller, chunks handed from one
// thread to another in order, and jobs queued for a worker. Every worker of
// the program is written with these, so that its thread is joined, what it
// throws reaches the caller, and its progress is published and waited for
// in one way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace os {

// One piece of work on a thread of its own. What the work throws is kept
// and passed on by join(); the destructor joins and drops it (a caller that
// leaves early, by an exception of its own, must first make the work end,
// typically by stopping the ChunkRing the work waits on).
class Worker {
 public:
  Worker() = default;
  ~Worker() {
    if (thread_.joinable()) thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the work. False when no thread could be had: the caller then does
  // the work itself, as it does for work too small for a thread.
  bool start(std::function<void()> work) {
    try {
      thread_ = std::thread([this, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          error_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  bool started() const { return thread_.joinable(); }

  // Waits for the work to end and passes on what it threw, once.
  void join() {
    if (thread_.joinable()) thread_.join();
    if (std::exception_ptr e = std::exchange(error_, nullptr)) std::rethrow_exception(e);
  }

 private:
  std::exception_ptr error_;  // written by the thread before it ends, read after the join
  std::thread thread_;
};

// Chunks 0, 1, 2, ... made by one thread and taken in order by another,
// through a ring of `slots` buffers (0: as many as there are chunks). The
// maker fills chunk k only once the taker let go of chunk k - slots; the
// taker reads chunk k only once it is made. What the maker wrote into a
// chunk before made() is seen by the taker after its waitFor() (release and
// acquire), and what the taker did before letGo() is seen by the maker
// after its waitForRoom().
class ChunkRing {
 public:
  explicit ChunkRing(std::size_t slots = 0) : slots_(slots) {}
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  // Maker: waits until chunk k may be filled. False once the taker stopped.
  bool waitForRoom(std::size_t k) {
    if (slots_ == 0) return !stopped();
    for (std::size_t seen = freed_.load(std::memory_order_acquire); k >= seen + slots_;
         seen = freed_.load(std::memory_order_acquire))
      freed_.wait(seen, std::memory_order_acquire);
    return !stopped();
  }
  // Maker: the chunks before `count` are made.
  void made(std::size_t count) {
    made_.store(count, std::memory_order_release);
    made_.notify_all();
  }
  // Maker: nothing more will be made (the work came to its end, failed or
  // was stopped): the taker's wait for a chunk not made answers false from
  // now on.
  void end() {
    good_.store(made_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    ended_.store(true, std::memory_order_release);
    made(kNoEnd);
  }

  // Taker: waits until chunk k is made; false when it never will be.
  bool waitFor(std::size_t k) {
    for (std::size_t seen = made_.load(std::memory_order_acquire); seen <= k;
         seen = made_.load(std::memory_order_acquire))
      made_.wait(seen, std::memory_order_acquire);
    return !ended_.load(std::memory_order_acquire) || k < good_.load(std::memory_order_relaxed);
  }
  // Taker: the chunks before k are let go; their buffers may be filled again.
  void letGo(std::size_t k) {
    if (k <= freed_.load(std::memory_order_relaxed)) return;
    freed_.store(k, std::memory_order_release);
    freed_.notify_all();
  }
  // Taker: the maker is to stop; its wait for room answers false from now on.
  void stop() {
    stopped_.store(true, std::memory_order_release);
    letGo(kNoEnd);
  }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kNoEnd = std::size_t(-1) / 2;
  const std::size_t slots_;
  std::atomic<std::size_t> made_{0}, freed_{0}, good_{0};
  std::atomic<bool> ended_{false}, stopped_{false};
};

// Jobs given by one thread or more and taken, in the order given, by one
// worker or more. With room, a giver waits while the jobs waiting weigh that
// much or more (each job weighs what its giver says); a taker takes every
// job waiting at once, which empties the scale. What a giver wrote into a
// job is seen by the taker that takes it (the queue's lock orders them).
template <class Job>
class JobQueue {
 public:
  explicit JobQueue(std::size_t room = 0) : room_(room) {}
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Giver: adds the job once there is room. False, the job dropped, once
  // the queue is stopped.
  bool give(Job job, std::size_t weight = 0) {
    {
      std::unique_lock lock(mutex_);
      roomed_.wait(lock, [&] { return stopped_ || room_ == 0 || weight_ < room_; });
      if (stopped_) return false;
      jobs_.push_back(std::move(job));
      weight_ += weight;
    }
    given_.notify_one();
    return true;
  }
  // Giver: no more jobs will be given; the takers take those waiting, then
  // their wait answers false.
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    given_.notify_all();
  }

  // Taker: waits for a job, then moves every job waiting, in order, into
  // `jobs` (emptied first). False when none will come: the queue ended and
  // every job was taken, or it was stopped.
  bool take(std::vector<Job>& jobs) {
    jobs.clear();
    {
      std::unique_lock lock(mutex_);
      given_.wait(lock, [&] { return stopped_ || ended_ || !jobs_.empty(); });
      if (stopped_ || jobs_.empty()) return false;
      jobs.swap(jobs_);
      weight_ = 0;
    }
    roomed_.notify_all();
    return true;
  }
  // Either side: nothing more is given or taken (a taker failed, or the
  // givers leave early); the waits of both sides answer false from now on,
  // and the jobs waiting are dropped with the queue.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    given_.notify_all();
    roomed_.notify_all();
  }

 private:
  const std::size_t room_;
  std::mutex mutex_;
  std::condition_variable given_, roomed_;
  std::vector<Job> jobs_;
  std::size_t weight_ = 0;
  bool ended_ = false, stopped_ = false;
};

}  // namespace os
