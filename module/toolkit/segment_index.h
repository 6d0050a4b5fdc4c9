// Straight segments under their bounding boxes (an R-tree), by the caller's
// slot numbers: which slots' boxes meet the box of a segment grown by a
// margin, answered in ascending slot order whatever order they were added
// in. Boxes are kept in space (3D) or, for passes that work in plan, in plan
// (z ignored). The pipe-network passes of the conversion, the circuit
// tracing and the fitting commands share it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/geom/geom.h"

class SegmentBoxIndex {
 public:
  enum class Dims { Plan, Space };
  // A segment's box: the box of a-b grown by margin on every side.
  struct Box {
    geom::Point3d a, b;
    double margin = 0;
  };

  explicit SegmentBoxIndex(Dims dims = Dims::Space);
  ~SegmentBoxIndex();
  SegmentBoxIndex(const SegmentBoxIndex&) = delete;
  SegmentBoxIndex& operator=(const SegmentBoxIndex&) = delete;
  SegmentBoxIndex(SegmentBoxIndex&&) noexcept;
  SegmentBoxIndex& operator=(SegmentBoxIndex&&) noexcept;

  // Files the box of a-b grown by margin under the slot; a slot filed
  // already is filed again with the new box.
  void add(const geom::Point3d& a, const geom::Point3d& b, std::size_t slot, double margin = 0);
  // Files boxes under the slots first, first + 1, ...: into an empty index
  // in one packing, cheaper than adding them one by one.
  void add(const std::vector<Box>& boxes, std::size_t first);
  // Takes the slot out; nothing when it is not filed.
  void remove(std::size_t slot);
  bool contains(std::size_t slot) const;
  // The slots whose boxes meet the box of a-b grown by margin, ascending.
  std::vector<std::size_t> query(const geom::Point3d& a, const geom::Point3d& b, double margin) const;
  std::size_t size() const { return count_; }

  struct Tree;

 private:
  std::unique_ptr<Tree> tree_;
  std::vector<Box> boxes_;     // by slot
  std::vector<bool> filed_;    // by slot
  std::size_t count_ = 0;
};
