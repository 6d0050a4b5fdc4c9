// Points filed by cells of a fixed size, so that a pass matching ends,
// junctions, lamps or devices by nearness looks only at the cells around a
// point instead of at every point.
//
// A cell is a cube of the given size, or in a plan grid a square column (z
// plays no part in which cell a point falls into; queries still see the
// points' z). Points may be added between queries.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/geom/geom.h"
#include "platform/geom/cells.h"

class PointGrid {
 public:
  enum class Cells { Space, Plan };
  explicit PointGrid(double cell, Cells cells = Cells::Space);

  // Files p under the caller's slot number (several points may share one).
  void add(const geom::Point3d& p, std::size_t slot);
  std::size_t size() const { return points_.size(); }
  // Room for this many points, and for half as many cells (points filed
  // close together share cells), before anything grows.
  void reserve(std::size_t points);

  // Calls fn(slot, point) for every point in the cells that the box from
  // p - reach to p + reach meets: every point within reach of p on each axis
  // is among them, others may be; the caller makes its own test. Cells in
  // rising x, then y, then z; within a cell, points in the order added.
  template <class Fn>
  void visit(const geom::Point3d& p, double reach, Fn&& fn) const {
    if (points_.empty()) return;
    const std::int64_t x0 = cellOf(p.x - reach), x1 = cellOf(p.x + reach);
    const std::int64_t y0 = cellOf(p.y - reach), y1 = cellOf(p.y + reach);
    const std::int64_t z0 = plan_ ? 0 : cellOf(p.z - reach), z1 = plan_ ? 0 : cellOf(p.z + reach);
    for (std::int64_t x = x0; x <= x1; ++x)
      for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t z = z0; z <= z1; ++z) {
          const Cell* c = find(x, y, z);
          if (!c) continue;
          for (std::uint32_t i = c->first; i != kNone; i = points_[i].next) fn(points_[i].slot, points_[i].point);
        }
  }

  // Calls fn(slot) for every point whose distance to p is below radius (at
  // most radius when !strict), in the order of visit.
  template <class Fn>
  void within(const geom::Point3d& p, double radius, bool strict, Fn&& fn) const {
    visit(p, radius, [&](std::size_t slot, const geom::Point3d& q) {
      const double d = q.distanceTo(p);
      if (strict ? d < radius : d <= radius) fn(slot);
    });
  }

  // The slots of within(), ascending; a slot comes once for each of its
  // points that is near.
  std::vector<std::size_t> near(const geom::Point3d& p, double radius, bool strict) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Entry {
    geom::Point3d point;
    std::size_t slot;
    std::uint32_t next;  // the next point of the cell, kNone at the last
  };
  struct Cell {
    std::int64_t x, y, z;
    std::uint32_t first = kNone, last = kNone;  // first == kNone: a free place
  };

  std::int64_t cellOf(double v) const { return geom::cellIndex(v, cell_); }
  static std::size_t hash(std::int64_t x, std::int64_t y, std::int64_t z) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
  const Cell* find(std::int64_t x, std::int64_t y, std::int64_t z) const {
    if (table_.empty()) return nullptr;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = hash(x, y, z) & mask;; at = (at + 1) & mask) {
      const Cell& c = table_[at];
      if (c.first == kNone) return nullptr;
      if (c.x == x && c.y == y && c.z == z) return &c;
    }
  }
  Cell& place(std::int64_t x, std::int64_t y, std::int64_t z);
  // A table of the given size (a power of two), the cells there filed again.
  void grow(std::size_t size);

  double cell_;
  bool plan_;
  std::vector<Entry> points_;
  std::vector<Cell> table_;  // open addressing, at most half full
  std::size_t cells_ = 0;
};
