/*
 * Files points into a hash table of cells keyed by integer cell coordinates. Each cell holds a
 * chain of indices into the one flat points_ vector. add finds or creates the cell through place,
 * appends the point and links it after the cell's last entry, so a cell's points stay in the order
 * added. The table uses linear probing, and each probe loop stops at the first free place.
 */
#include "module/toolkit/point_grid.h"

#include <algorithm>

PointGrid::PointGrid(double cell, Cells cells) : cell_(cell), plan_(cells == Cells::Plan) {}

void PointGrid::add(const geom::Point3d& p, std::size_t slot) {
  Cell& c = place(cellOf(p.x), cellOf(p.y), plan_ ? 0 : cellOf(p.z));
  const auto i = static_cast<std::uint32_t>(points_.size());
  points_.push_back(Entry{p, slot, kNone});
  if (c.first == kNone)
    c.first = i;
  else
    points_[c.last].next = i;
  c.last = i;
}

void PointGrid::reserve(std::size_t points) {
  points_.reserve(points);
  std::size_t size = table_.empty() ? 16 : table_.size();
  while (size < points) size <<= 1;
  if (size > table_.size()) grow(size);
}

std::vector<std::size_t> PointGrid::near(const geom::Point3d& p, double radius, bool strict) const {
  std::vector<std::size_t> out;
  within(p, radius, strict, [&](std::size_t slot) { out.push_back(slot); });
  std::sort(out.begin(), out.end());
  return out;
}

PointGrid::Cell& PointGrid::place(std::int64_t x, std::int64_t y, std::int64_t z) {
  // Growing before the new cell is counted keeps the table at most half full. With 16 places the
  // 8th cell goes in without growth (2 * 8 is not above 16), and the 9th cell doubles the table to
  // 32.
  if (2 * (cells_ + 1) > table_.size()) grow(table_.empty() ? 16 : 2 * table_.size());
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash(x, y, z) & mask;
  for (; table_[at].first != kNone; at = (at + 1) & mask)
    if (table_[at].x == x && table_[at].y == y && table_[at].z == z) return table_[at];
  ++cells_;
  table_[at].x = x;
  table_[at].y = y;
  table_[at].z = z;
  return table_[at];  // its first point is set by the caller
}

void PointGrid::grow(std::size_t size) {
  std::vector<Cell> old;
  old.swap(table_);
  table_.assign(size, Cell{});
  const std::size_t mask = table_.size() - 1;
  for (const Cell& c : old) {
    if (c.first == kNone) continue;
    std::size_t at = hash(c.x, c.y, c.z) & mask;
    while (table_[at].first != kNone) at = (at + 1) & mask;
    table_[at] = c;
  }
}
