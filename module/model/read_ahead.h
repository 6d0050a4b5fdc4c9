// Reading what a long walk over a drawing's entities needs of each one's
// extended data ahead of the walk, on a second thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <thread>
#include <vector>

#include "platform/cad/ids.h"
#include "platform/cad/object.h"

// The walk opens its entities once beforehand and hands the worker the
// objects; the worker reads their extended data only (its texts are shared
// with atomic counts) and opens nothing. It reads them in chunks, in order,
// at most a few chunks ahead, each into a Chunk buffer that is used again.
// The walk must change no entity before it comes to it, and list none
// twice: it comes to a chunk's entities only once the worker has read them,
// so what the worker reads stays as it is until then.
//
// Chunk: clear() empties it (keeping its room); read(obj, chunk) appends
// one entry for the object (null for one that did not open), which the
// walk finds at entry(i). What the worker did not read (a short list, a
// worker that failed) the walk reads itself: chunk() answers null.
template <class Chunk, void (*read)(const cad::DbObject*, Chunk&)>
class ReadAhead {
 public:
  static constexpr size_t kChunk = 512;
  // Shorter lists are read by the walk itself.
  static constexpr size_t kLeastForWorker = 4 * kChunk;

  // Opens the entities of the lists, in order, as the walk takes them.
  explicit ReadAhead(std::span<const cad::ObjectIdArray* const> lists) {
    size_t n = 0;
    for (const cad::ObjectIdArray* ids : lists) n += ids->size();
    if (n < kLeastForWorker) return;
    objects_.reserve(n);
    for (const cad::ObjectIdArray* ids : lists)
      for (cad::ObjectId id : *ids) {
        cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
        objects_.push_back(obj.get());
      }
    chunks_ = (n + kChunk - 1) / kChunk;
    worker_ = std::thread([this] { run(); });
  }
  ~ReadAhead() {
    if (!worker_.joinable()) return;
    stop_ = true;
    freed_.store(chunks_, std::memory_order_release);
    freed_.notify_all();
    worker_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The chunk that holds what was read of entity i of the walk, at entry
  // i % kChunk, or null when the walk reads it itself. Once entity i is
  // asked for, the chunks before its own are let go.
  const Chunk* chunk(size_t i) {
    if (!worker_.joinable() || i >= objects_.size()) return nullptr;
    const size_t c = i / kChunk;
    if (c > freed_.load(std::memory_order_relaxed)) {
      freed_.store(c, std::memory_order_release);
      freed_.notify_all();
    }
    for (size_t seen = done_.load(std::memory_order_acquire); seen <= c; seen = done_.load(std::memory_order_acquire))
      done_.wait(seen, std::memory_order_acquire);
    if (failed_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[c % kSlots];
  }
  // The object entity i was read from.
  const cad::DbObject* object(size_t i) const { return objects_[i]; }

 private:
  static constexpr size_t kSlots = 4;

  void run() {
    try {
      for (size_t c = 0; c < chunks_; ++c) {
        // Waits until the chunk that used the buffer before is let go.
        for (size_t seen = freed_.load(std::memory_order_acquire); c >= seen + kSlots;
             seen = freed_.load(std::memory_order_acquire))
          freed_.wait(seen, std::memory_order_acquire);
        if (stop_) return;
        Chunk& chunk = slots_[c % kSlots];
        chunk.clear();
        const size_t end = std::min(objects_.size(), (c + 1) * kChunk);
        for (size_t i = c * kChunk; i < end; ++i) read(objects_[i], chunk);
        done_.store(c + 1, std::memory_order_release);
        done_.notify_all();
      }
    } catch (...) {
      failed_.store(true, std::memory_order_release);
      done_.store(chunks_, std::memory_order_release);
      done_.notify_all();
    }
  }

  std::vector<const cad::DbObject*> objects_;
  size_t chunks_ = 0;
  std::array<Chunk, kSlots> slots_;
  // Chunks read by the worker; chunks let go by the walk.
  std::atomic<size_t> done_{0}, freed_{0};
  std::atomic<bool> stop_{false}, failed_{false};
  std::thread worker_;
};
