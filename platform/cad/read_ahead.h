// Reading what a long walk over a drawing's entities needs of each one's
// extended data ahead of the walk, on a second thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/cad/ids.h"
#include "platform/cad/object.h"
#include "platform/os/worker.h"

namespace cad {

// The walk's entities are opened for read beforehand, in the walk's order,
// and handed to the worker, which reads their extended data only (its texts
// are shared with atomic counts) and opens nothing. It reads them in
// chunks, in order, at most a few chunks ahead, each into a Chunk buffer
// that is used again.
//
// An entity stays open for read until the walk takes its chunk: until then
// nothing can open it for write, so what the worker reads cannot change
// under it (a write open of an entity the walk has not come to fails,
// rather than race the worker). Taking a chunk closes its entities; the
// walk may then change them. The walk lists no entity twice.
//
// Chunk: clear() empties it (keeping its room); read(obj, chunk) appends
// one entry for the object (null for one that did not open), which the
// walk finds at entry(i). What the worker did not read (a short list, a
// worker that failed) the walk reads itself: chunk() answers null.
template <class Chunk, void (*read)(const DbObject*, Chunk&)>
class ReadAhead {
 public:
  static constexpr size_t kChunk = 512;
  // Shorter lists are read by the walk itself.
  static constexpr size_t kLeastForWorker = 4 * kChunk;

  // Opens the entities of the lists, in order, as the walk takes them.
  explicit ReadAhead(std::span<const ObjectIdArray* const> lists) {
    size_t n = 0;
    for (const ObjectIdArray* ids : lists) n += ids->size();
    if (n < kLeastForWorker) return;
    objects_.reserve(n);
    for (const ObjectIdArray* ids : lists)
      for (ObjectId id : *ids) objects_.push_back(ObjectPtr<DbObject>(id, OpenMode::ForRead).release());
    chunks_ = (n + kChunk - 1) / kChunk;
    if (!worker_.start([this] { run(); })) closeBefore(objects_.size());
  }
  ~ReadAhead() {
    ring_.stop();
    try {
      worker_.join();
    } catch (...) {  // its failure was met by the walk reading for itself
    }
    closeBefore(objects_.size());
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The chunk that holds what was read of entity i of the walk, at entry
  // i % kChunk, or null when the walk reads it itself. Once entity i is
  // asked for, the chunks before its own are let go, and the entities of
  // its own chunk are closed.
  const Chunk* chunk(size_t i) {
    if (!worker_.started() || i >= objects_.size()) return nullptr;
    const size_t c = i / kChunk;
    ring_.letGo(c);
    if (!ring_.waitFor(c)) {
      closeBefore(objects_.size());
      return nullptr;
    }
    closeBefore(std::min(objects_.size(), (c + 1) * kChunk));
    return &slots_[c % kSlots];
  }
  // The object entity i was read from.
  const DbObject* object(size_t i) const { return objects_[i]; }

 private:
  static constexpr size_t kSlots = 4;

  void run() {
    try {
      for (size_t c = 0; c < chunks_; ++c) {
        if (!ring_.waitForRoom(c)) return ring_.end();
        Chunk& chunk = slots_[c % kSlots];
        chunk.clear();
        const size_t end = std::min(objects_.size(), (c + 1) * kChunk);
        for (size_t i = c * kChunk; i < end; ++i) read(objects_[i], chunk);
        ring_.made(c + 1);
      }
    } catch (...) {
      ring_.end();
    }
  }

  // Closes the entities before `end` that are still open (on the walk's
  // thread, once the worker is done with them).
  void closeBefore(size_t end) {
    for (; closed_ < end; ++closed_)
      if (objects_[closed_]) objects_[closed_]->close();
  }

  std::vector<DbObject*> objects_;
  size_t chunks_ = 0, closed_ = 0;
  std::array<Chunk, kSlots> slots_;
  os::ChunkRing ring_{kSlots};
  os::Worker worker_;
};

}  // namespace cad
