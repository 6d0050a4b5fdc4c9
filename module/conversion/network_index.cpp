#include "module/conversion/network_index.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <boost/geometry.hpp>

#include "module/model/linear_entities.h"
#include "module/toolkit/entities.h"
#include "platform/os/worker.h"

namespace bg = boost::geometry;

namespace {

// From this many runs on, an index by line files its runs along y on a
// second thread.
constexpr std::size_t kFiledApart = 4096;

// How far a segment lying on this one may stray from it in plan: the
// distance-sum test with tolerance 1 admits an offset of about
// sqrt(length / 2) at the middle.
double strayMargin(const GjSegment& s) { return std::sqrt(s.start.distanceTo(s.end) / 2 + 0.25) + 1.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Cell chains
// ---------------------------------------------------------------------------

namespace {

// A cell's first place in the table: every bit of both cell numbers
// stirred into the low bits the table's mask keeps.
std::size_t cellHash(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  return std::size_t(key);
}

}  // namespace

void PlanCellChains::reserve(std::size_t cells, std::size_t values) {
  if (4 * (cells + 1) > 3 * keys_.size()) resize(cells + 1);
  entries_.reserve(values);
}

std::size_t PlanCellChains::find(std::uint64_t k) const {
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t at = cellHash(k) & mask;; at = (at + 1) & mask)
    if (heads_[at] == kNone || keys_[at] == k) return at;
}

void PlanCellChains::resize(std::size_t places) {
  std::size_t size = 16;
  while (3 * size < 4 * places) size <<= 1;
  std::vector<std::uint64_t> keys(size, 0);
  std::vector<std::uint32_t> heads(size, kNone);
  std::swap(keys, keys_);
  std::swap(heads, heads_);
  for (std::size_t old = 0; old < keys.size(); ++old)
    if (heads[old] != kNone) {
      const std::size_t at = find(keys[old]);
      keys_[at] = keys[old];
      heads_[at] = heads[old];
    }
}

void PlanCellChains::add(long x, long y, std::uint32_t value) {
  if (4 * (cells_ + 1) > 3 * keys_.size()) resize(keys_.size() + 1);
  const std::uint64_t k = key(x, y);
  const std::size_t at = find(k);
  if (heads_[at] == kNone) {
    keys_[at] = k;
    ++cells_;
  }
  entries_.push_back({value, heads_[at]});
  heads_[at] = std::uint32_t(entries_.size() - 1);
}

void PlanCellChains::clear() {
  keys_.clear();
  heads_.clear();
  entries_.clear();
  cells_ = 0;
}

// ---------------------------------------------------------------------------
// Plan box grid
// ---------------------------------------------------------------------------

namespace {

// A box over more cells than this is looked at by every query instead.
constexpr long kMaxCellsPerBox = 256;
// Below this many boxes a list is as quick as a grid.
constexpr std::size_t kFirstGrid = 32;
// Cell numbers stay well inside 32 bits (they are packed into one key).
constexpr double kMaxCellNumber = 1e9;

}  // namespace

PlanBoxGrid::PlanBoxGrid() = default;
PlanBoxGrid::~PlanBoxGrid() = default;
PlanBoxGrid::PlanBoxGrid(PlanBoxGrid&&) noexcept = default;
PlanBoxGrid& PlanBoxGrid::operator=(PlanBoxGrid&&) noexcept = default;

PlanBoxGrid::Rect PlanBoxGrid::rectOf(const geom::Point3d& a, const geom::Point3d& b, double m) {
  return {std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::max(a.x, b.x) + m, std::max(a.y, b.y) + m};
}

namespace {

// The floor of v as a cell number, when it lies within the cell numbers'
// bounds (false otherwise, and for a number that is not one): the
// truncation of a value already known to be in range, less one below zero,
// without a call to the library for every box and query.
bool cellNumber(double v, long& out) {
  if (!(std::fabs(v) < kMaxCellNumber)) return false;
  long n = long(v);
  if (double(n) > v) --n;
  out = n;
  return -kMaxCellNumber < double(n);
}

}  // namespace

bool PlanBoxGrid::cellsOf(const Rect& r, long& x0, long& y0, long& x1, long& y1) const {
  if (cell_ <= 0) return false;
  // A product rounds as monotonely as a quotient: boxes that meet still
  // share a cell, for a few cycles less than four divisions.
  if (!cellNumber(r.x0 * perCell_, x0) || !cellNumber(r.y0 * perCell_, y0) || !cellNumber(r.x1 * perCell_, x1) ||
      !cellNumber(r.y1 * perCell_, y1))
    return false;
  return x0 <= x1 && y0 <= y1;
}

void PlanBoxGrid::file(std::size_t slot) {
  long x0, y0, x1, y1;
  const Rect& r = rects_[slot];
  if (!cellsOf(r, x0, y0, x1, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerBox) {
    wide_.push_back(std::uint32_t(slot));
    return;
  }
  for (long x = x0; x <= x1; ++x)
    for (long y = y0; y <= y1; ++y) cells_.add(x, y, std::uint32_t(slot));
}

bool PlanBoxGrid::retune() {
  std::vector<double> sizes;
  sizes.reserve(count_);
  Rect all{1e300, 1e300, -1e300, -1e300};
  for (std::size_t slot = 0; slot < rects_.size(); ++slot) {
    if (!filed_[slot]) continue;
    const Rect& r = rects_[slot];
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) continue;
    sizes.push_back(std::max(r.x1 - r.x0, r.y1 - r.y0));
    all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
  }
  double cell = 0;
  if (!sizes.empty()) {
    // About as wide as a typical box, or as the spacing of one box per
    // cell where the boxes are sparse.
    std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
    const double typical = sizes[sizes.size() / 2];
    const double spread = std::sqrt((all.x1 - all.x0) * (all.y1 - all.y0) / double(sizes.size()));
    cell = std::max(typical, spread);
    if (!(cell > 0) || !std::isfinite(cell)) cell = std::max({1.0, all.x1 - all.x0, all.y1 - all.y0});
    if (!std::isfinite(cell)) cell = 0;
  }
  // Cells within a factor of 1.5 of the present ones serve as well, and
  // chains of mostly live boxes need no sweeping: the boxes stay filed
  // where they are. A grid that grows by appending keeps its cells once
  // the typical box sets them, rather than filing every box again at each
  // doubling.
  if (cell_ > 0 && cell > 0 && cell < 1.5 * cell_ && cell_ < 1.5 * cell && 4 * stale_ <= count_) {
    tunedAt_ = cells_.values() + wide_.size();
    return false;
  }
  cell_ = cell;
  perCell_ = cell > 0 ? 1.0 / cell : 0.0;
  stale_ = 0;
  cells_.clear();
  wide_.clear();
  cells_.reserve(count_, 2 * count_);
  for (std::size_t slot = 0; slot < rects_.size(); ++slot)
    if (filed_[slot]) file(slot);
  tunedAt_ = cells_.values() + wide_.size();
  return true;
}

void PlanBoxGrid::reserve(std::size_t slots) {
  rects_.reserve(slots);
  filed_.reserve(slots);
}

void PlanBoxGrid::add(const geom::Point3d& a, const geom::Point3d& b, std::size_t slot, double margin) {
  if (slot == rects_.size()) {  // the usual case: the next slot
    rects_.push_back(rectOf(a, b, margin));
    filed_.push_back(true);
    ++count_;
  } else {
    if (slot > rects_.size()) {
      rects_.resize(slot + 1);
      filed_.resize(slot + 1, false);
    }
    // A slot filed again leaves its old entries behind: the queries test the
    // slot's present box, so they only cost a look until the next tuning.
    if (!filed_[slot]) ++count_;
    else ++stale_;
    filed_[slot] = true;
    rects_[slot] = rectOf(a, b, margin);
  }
  const bool tune = cell_ <= 0 ? count_ >= kFirstGrid : cells_.values() + wide_.size() >= 2 * tunedAt_ + kFirstGrid;
  if (!tune || !retune()) file(slot);
}

void PlanBoxGrid::add(const std::vector<Box>& boxes, std::size_t first) {
  if (first + boxes.size() > rects_.size()) {
    rects_.resize(first + boxes.size());
    filed_.resize(first + boxes.size(), false);
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!filed_[first + i]) ++count_;
    else ++stale_;
    filed_[first + i] = true;
    rects_[first + i] = rectOf(boxes[i].a, boxes[i].b, boxes[i].margin);
  }
  if (count_ < kFirstGrid || !retune())
    for (std::size_t i = 0; i < boxes.size(); ++i) file(first + i);
}

void PlanBoxGrid::fill(std::vector<Rect> rects) {
  rects_ = std::move(rects);
  filed_.assign(rects_.size(), true);
  count_ = rects_.size();
  cells_.clear();
  wide_.clear();
  cell_ = perCell_ = 0;  // the cells are chosen anew
  stale_ = 0;
  if (count_ >= kFirstGrid)
    retune();
  else
    for (std::size_t slot = 0; slot < rects_.size(); ++slot) file(slot);
}

void PlanBoxGrid::remove(std::size_t slot) {
  if (!contains(slot)) return;
  filed_[slot] = false;
  --count_;
  ++stale_;
}

std::vector<std::size_t> PlanBoxGrid::query(const geom::Point3d& a, const geom::Point3d& b, double margin) const {
  std::vector<std::size_t> out;
  const Rect q = rectOf(a, b, margin);
  // Closed boxes: touching counts, as two boxes meet when neither lies
  // wholly beyond the other.
  // Grown ahead of the boxes, not by a slot at every query.
  if (seen_.size() < rects_.size()) seen_.resize(std::max(rects_.size(), 2 * seen_.size()), 0);
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  auto take = [&](std::uint32_t slot) {
    if (seen_[slot] == stamp_) return;
    seen_[slot] = stamp_;
    if (filed_[slot] && meets(rects_[slot], q)) out.push_back(slot);
  };
  long x0, y0, x1, y1;
  if (cell_ <= 0 && wide_.size() < rects_.size()) {
    // No cells yet (a few boxes): every box filed is among the wide ones,
    // which are fewer than the slots (a few boxes filed at late slots
    // would otherwise cost every query a look at every slot).
    for (std::uint32_t slot : wide_) take(slot);
  } else if (cellsOf(q, x0, y0, x1, y1) && double(x1 - x0 + 1) * double(y1 - y0 + 1) <= double(cells_.cells())) {
    for (long x = x0; x <= x1; ++x)
      for (long y = y0; y <= y1; ++y) cells_.forEach(x, y, take);
    for (std::uint32_t slot : wide_) take(slot);
  } else {
    for (std::size_t slot = 0; slot < rects_.size(); ++slot)
      if (filed_[slot] && meets(rects_[slot], q)) out.push_back(slot);
    return out;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Runs by line
// ---------------------------------------------------------------------------

namespace {

// Whether the segment is a level run along the plan axis (0: x, 1: y), all
// its numbers finite.
bool isAxisRun(const GjSegment& s, int along) {
  for (double v : {s.start.x, s.start.y, s.start.z, s.end.x, s.end.y, s.end.z})
    if (!std::isfinite(v)) return false;
  if (s.start.z != s.end.z) return false;
  return along == 0 ? s.start.y == s.end.y && s.start.x != s.end.x : s.start.x == s.end.x && s.start.y != s.end.y;
}

// The largest margin strayMargin gives a run shorter than 2^exponent.
double marginBelow(int exponent) { return std::sqrt(std::ldexp(1.0, exponent - 1) + 0.25) + 1.0; }

}  // namespace

std::size_t AxisRunLines::Runs::blockOf(double begin, std::uint32_t slot) const {
  std::size_t lo = 0, hi = blocks_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (before(blocks_[mid].back(), begin, slot)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void AxisRunLines::Runs::insert(const Run& run) {
  // A block grows to twice this and is then halved.
  constexpr std::size_t kBlock = 32;
  if (blocks_.empty()) {
    blocks_.emplace_back().push_back(run);
    return;
  }
  std::size_t b = blockOf(run.begin, run.slot);
  if (b == blocks_.size()) --b;  // after every run: the last block takes it
  std::vector<Run>& block = blocks_[b];
  auto at = std::partition_point(block.begin(), block.end(),
                                 [&](const Run& r) { return before(r, run.begin, run.slot); });
  if (at != block.end() && at->begin == run.begin && at->slot == run.slot) return;  // filed already
  block.insert(at, run);
  if (block.size() < 2 * kBlock) return;
  std::vector<Run> upper(block.begin() + std::ptrdiff_t(kBlock), block.end());
  block.resize(kBlock);
  blocks_.insert(blocks_.begin() + std::ptrdiff_t(b + 1), std::move(upper));
}

bool AxisRunLines::Runs::erase(double begin, std::uint32_t slot) {
  const std::size_t b = blockOf(begin, slot);
  if (b == blocks_.size()) return false;
  std::vector<Run>& block = blocks_[b];
  auto at = std::partition_point(block.begin(), block.end(), [&](const Run& r) { return before(r, begin, slot); });
  if (at == block.end() || at->begin != begin || at->slot != slot) return false;
  block.erase(at);
  if (block.empty()) blocks_.erase(blocks_.begin() + std::ptrdiff_t(b));
  return true;
}

template <class F>
void AxisRunLines::Runs::forEachBeginning(double from, double to, F&& f) const {
  // The first run that begins at from or later lies in the first block
  // whose last run does.
  std::size_t b = 0, hi = blocks_.size();
  while (b < hi) {
    const std::size_t mid = b + (hi - b) / 2;
    if (blocks_[mid].back().begin < from) b = mid + 1;
    else hi = mid;
  }
  if (b == blocks_.size()) return;
  const std::vector<Run>& first = blocks_[b];
  auto it = std::partition_point(first.begin(), first.end(), [&](const Run& r) { return r.begin < from; });
  for (; it != first.end(); ++it) {
    if (!(it->begin <= to)) return;
    f(*it);
  }
  for (++b; b < blocks_.size(); ++b)
    for (const Run& run : blocks_[b]) {
      if (!(run.begin <= to)) return;
      f(run);
    }
}

AxisRunLines::Place AxisRunLines::placeOf(const GjSegment& s) const {
  const double a = along_ == 0 ? s.start.x : s.start.y, b = along_ == 0 ? s.end.x : s.end.y;
  Place p{along_ == 0 ? s.start.y : s.start.x, std::min(a, b), std::max(a, b), 0};
  std::frexp(p.end - p.begin, &p.exponent);
  return p;
}

void AxisRunLines::add(std::size_t slot, const GjSegment& s, double margin) {
  const Place p = placeOf(s);
  widest_ = std::max(widest_, margin);
  std::vector<Level>& levels = lines_[p.line].levels;
  auto at = std::lower_bound(levels.begin(), levels.end(), p.exponent,
                             [](const Level& l, int e) { return l.exponent < e; });
  if (at == levels.end() || at->exponent != p.exponent) {
    at = levels.insert(at, Level{p.exponent, std::ldexp(1.0, p.exponent), marginBelow(p.exponent) + 1, {}});
  }
  at->runs.insert({p.begin, p.end, margin, std::uint32_t(slot)});
  ++count_;
}

bool AxisRunLines::remove(std::size_t slot, const GjSegment& s) {
  const Place p = placeOf(s);
  auto line = lines_.find(p.line);
  if (line == lines_.end()) return false;
  std::vector<Level>& levels = line->second.levels;
  auto at = std::lower_bound(levels.begin(), levels.end(), p.exponent,
                             [](const Level& l, int e) { return l.exponent < e; });
  if (at == levels.end() || at->exponent != p.exponent || !at->runs.erase(p.begin, std::uint32_t(slot)))
    return false;
  --count_;
  if (!at->runs.empty()) return true;
  levels.erase(at);
  if (levels.empty()) lines_.erase(line);
  return true;
}

void AxisRunLines::query(const Rect& q, std::vector<std::size_t>& out) const {
  // A run's box reaches its margin beyond its line and its ends: the lines
  // within the widest margin of q, and on each the runs of a length class
  // that begin within their longest length and margin before q (a unit
  // more for rounding).
  const double lo = along_ == 0 ? q.y0 : q.x0, hi = along_ == 0 ? q.y1 : q.x1;
  const double from = along_ == 0 ? q.x0 : q.y0, to = along_ == 0 ? q.x1 : q.y1;
  if (!(lo <= hi) || !(from <= to)) {
    // A box with a number that is not one meets every box, as the grid
    // tests it.
    for (const auto& line : lines_) {
      const double at = line.first;
      for (const Level& level : line.second.levels)
        level.runs.forEach([&](const Run& run) {
          if (PlanBoxGrid::meets(boxOf(run, at), q)) out.push_back(run.slot);
        });
    }
    return;
  }
  for (auto line = lines_.lower_bound(lo - widest_ - 1); line != lines_.end() && line->first <= hi + widest_ + 1;
       ++line) {
    // A run reaches across its line by its margin only: on a line beside q
    // the classes of short runs, whose margins fall short of q, are passed
    // over (the longest come last).
    const double at = line->first;
    const double across = std::max(lo - at, at - hi);
    const std::vector<Level>& levels = line->second.levels;
    for (auto l = levels.rbegin(); l != levels.rend(); ++l) {
      const Level& level = *l;
      if (across > level.margin) break;
      level.runs.forEachBeginning(from - level.length - level.margin, to + level.margin, [&](const Run& run) {
        if (PlanBoxGrid::meets(boxOf(run, at), q)) out.push_back(run.slot);
      });
    }
  }
}

// ---------------------------------------------------------------------------
// Segment index
// ---------------------------------------------------------------------------

SegmentIndex::SegmentIndex() = default;

SegmentIndex::SegmentIndex(GjSegmentArray segments, ByLines byLines)
    : alongX_(std::make_unique<AxisRunLines>(0)),
      alongY_(std::make_unique<AxisRunLines>(1)),
      arcs_(byLines.arcs),
      segs_(std::move(segments)) {
  reserve(std::max(byLines.room, segs_.size()));
  alive_.assign(segs_.size(), true);
  lined_.assign(segs_.size(), 0);
  live_ = segs_.size();
  // A long list's runs along y are filed by a second thread while this one
  // files the others: the indexes share nothing, the list is only read, and
  // each index is filed in slot order as one thread would.
  os::Worker alongY;
  const bool apart = segs_.size() >= kFiledApart && alongY.start([this] {
    for (std::size_t slot = 0; slot < segs_.size(); ++slot)
      if (linesOf(segs_[slot]) == alongY_.get()) index(slot);
  });
  for (std::size_t slot = 0; slot < segs_.size(); ++slot)
    if (!apart || linesOf(segs_[slot]) != alongY_.get()) index(slot);
  alongY.join();
}

AxisRunLines* SegmentIndex::linesOf(const GjSegment& s) const {
  if (!alongX_ || (arcs_ && !arcs_->empty() && arcs_->count(s.id))) return nullptr;
  if (isAxisRun(s, 0)) return alongX_.get();
  if (isAxisRun(s, 1)) return alongY_.get();
  return nullptr;
}

void SegmentIndex::index(std::size_t slot) {
  const GjSegment& s = segs_[slot];
  const double margin = strayMargin(s);
  if (AxisRunLines* lines = linesOf(s)) {
    lines->add(slot, s, margin);
    lined_[slot] = lines == alongX_.get() ? 1 : 2;
  } else
    boxes_.add(s.start, s.end, slot, margin);
}

PlanBoxGrid PlanBoxesOf(const GjSegmentArray& segments) {
  std::vector<PlanBoxGrid::Rect> rects;
  rects.reserve(segments.size());
  for (const GjSegment& s : segments) rects.push_back(PlanBoxGrid::rectOf(s.start, s.end, strayMargin(s)));
  PlanBoxGrid index;
  index.fill(std::move(rects));
  return index;
}

SegmentIndex::SegmentIndex(GjSegmentArray segments) : boxes_(PlanBoxesOf(segments)), segs_(std::move(segments)) {
  alive_.assign(segs_.size(), true);
  live_ = segs_.size();
}

SegmentIndex::SegmentIndex(GjSegmentArray segments, std::optional<PlanBoxGrid> boxes)
    : boxes_(boxes ? std::move(*boxes) : PlanBoxesOf(segments)), segs_(std::move(segments)) {
  alive_.assign(segs_.size(), true);
  live_ = segs_.size();
}

SegmentIndex::~SegmentIndex() = default;
SegmentIndex::SegmentIndex(SegmentIndex&&) noexcept = default;

void SegmentIndex::reserve(std::size_t slots) {
  segs_.reserve(slots);
  alive_.reserve(slots);
  boxes_.reserve(slots);
  if (alongX_) lined_.reserve(slots);
}

std::size_t SegmentIndex::append(GjSegment&& seg) {
  const std::size_t slot = segs_.size();
  segs_.push_back(std::move(seg));
  alive_.push_back(true);
  if (alongX_) lined_.push_back(0);
  const GjSegment& s = segs_.back();
  if (idsMapped_) byId_.emplace(s.id, slot);
  index(slot);
  ++live_;
  return slot;
}

void SegmentIndex::unindex(std::size_t slot) {
  boxes_.remove(slot);
  if (alongX_ && lined_[slot] != 0) {
    (lined_[slot] == 1 ? alongX_ : alongY_)->remove(slot, segs_[slot]);
    lined_[slot] = 0;
  }
  if (!idsMapped_) return;
  auto range = byId_.equal_range(segs_[slot].id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == slot) {
      byId_.erase(it);
      break;
    }
}

void SegmentIndex::remove(std::size_t slot) {
  if (!alive(slot)) return;
  alive_[slot] = false;
  --live_;
  unindex(slot);
}

void SegmentIndex::revive(std::size_t slot) {
  if (slot >= segs_.size() || alive_[slot]) return;
  alive_[slot] = true;
  ++live_;
  if (idsMapped_) byId_.emplace(segs_[slot].id, slot);
  index(slot);
}

void SegmentIndex::setId(std::size_t slot, cad::ObjectId id) {
  if (slot >= segs_.size()) return;
  if (idsMapped_ && alive_[slot]) {
    unindex(slot);
    segs_[slot].id = id;
    byId_.emplace(id, slot);
    index(slot);
    return;
  }
  segs_[slot].id = id;
}

void SegmentIndex::update(std::size_t slot, const GjSegment& seg) {
  if (!alive(slot)) return;
  unindex(slot);
  segs_[slot] = seg;
  if (idsMapped_) byId_.emplace(seg.id, slot);
  index(slot);
}

long SegmentIndex::find(cad::ObjectId id) const {
  if (!idsMapped_) {
    // The map is made on the first look-up: most lists are never searched
    // by id.
    byId_.reserve(live_);
    for (std::size_t slot = 0; slot < segs_.size(); ++slot)
      if (alive_[slot]) byId_.emplace(segs_[slot].id, slot);
    idsMapped_ = true;
  }
  long best = -1;
  auto range = byId_.equal_range(id);
  for (auto it = range.first; it != range.second; ++it)
    if (best < 0 || long(it->second) < best) best = long(it->second);
  return best;
}

std::vector<std::size_t> SegmentIndex::query(const geom::Point3d& a, const geom::Point3d& b,
                                             double margin) const {
  return alongX_ ? queryAxes(a, b, margin, false) : boxes_.query(a, b, margin);
}

std::vector<std::size_t> SegmentIndex::queryAlong(const geom::Point3d& a, const geom::Point3d& b,
                                                  double margin) const {
  return alongX_ ? queryAxes(a, b, margin, true) : boxes_.query(a, b, margin);
}

std::vector<std::size_t> SegmentIndex::queryAxes(const geom::Point3d& a, const geom::Point3d& b, double margin,
                                                 bool along) const {
  std::vector<std::size_t> out = boxes_.query(a, b, margin);
  const std::size_t grid = out.size();
  const PlanBoxGrid::Rect q = PlanBoxGrid::rectOf(a, b, margin);
  // A run along x lies within six degrees of a-b only when a-b strays from
  // x by a tenth of its length at most (sin 6 degrees is 0.105).
  const geom::Vector3d d = b - a;
  const double length = d.length();
  auto near = [&](double across) { return !along || !(length > 0) || !(across > 0.1 * length); };
  // Room for the runs met on the lines, made at once rather than doubling.
  out.reserve(grid + 16);
  if (near(std::hypot(d.y, d.z))) alongX_->query(q, out);
  if (near(std::hypot(d.x, d.z))) alongY_->query(q, out);
  if (out.size() != grid) std::sort(out.begin(), out.end());
  return out;
}

GjSegmentArray SegmentIndex::segments() const {
  GjSegmentArray out;
  out.reserve(live_);
  for (std::size_t i = 0; i < segs_.size(); ++i)
    if (alive_[i]) out.push_back(segs_[i]);
  return out;
}

PlanBoxGrid SegmentIndex::take(GjSegmentArray& segments, std::vector<std::size_t>& slots) {
  slots.clear();
  if (alongX_) {
    // The grid holds only some of the runs: the boxes of all are made anew.
    segments = take();
    return PlanBoxesOf(segments);
  }
  PlanBoxGrid boxes = std::move(boxes_);
  takeSegments(segments, slots);
  return boxes;
}

void SegmentIndex::takeSegments(GjSegmentArray& segments, std::vector<std::size_t>& slots) {
  slots.clear();
  if (live_ != segs_.size()) {
    slots.reserve(live_);
    for (std::size_t i = 0; i < segs_.size(); ++i)
      if (alive_[i]) slots.push_back(i);
  }
  // The live segments close up in place: no second array.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segs_.size(); ++i)
    if (alive_[i]) {
      if (kept != i) segs_[kept] = std::move(segs_[i]);
      ++kept;
    }
  segs_.resize(kept);
  segments = std::move(segs_);
  segs_ = {};
  alive_ = {};
  lined_ = {};
  byId_ = {};
  idsMapped_ = false;
  live_ = 0;
}

GjSegmentArray SegmentIndex::take() {
  GjSegmentArray out;
  std::vector<std::size_t> slots;
  takeSegments(out, slots);
  boxes_ = PlanBoxGrid();
  if (alongX_) {
    alongX_ = std::make_unique<AxisRunLines>(0);
    alongY_ = std::make_unique<AxisRunLines>(1);
  }
  return out;
}

namespace {

// The overlap rule with the listed runs' bulges and the taking out given:
// erase is told each slot taken out, just before it goes.
template <class BulgeOf, class Erase>
bool removeOverlapped(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end, double bulge,
                      BulgeOf&& bulgeOf, Erase&& erase) {
  if (list.size() == 0) return true;  // nothing listed: nothing to lie on
  const double margin = std::sqrt(start.distanceTo(end) / 2 + 0.25) + 1.0;
  // A straight run acts only on runs parallel to it within 3 degrees; an
  // arc also on the runs with its ends, whatever their direction.
  for (std::size_t slot : bulge == 0.0 ? list.queryAlong(start, end, margin) : list.query(start, end, margin)) {
    if (!list.alive(slot)) continue;
    const GjSegment& s = list.at(slot);
    const double listed = bulgeOf(slot);
    if (bulge != 0.0 || listed != 0.0) {
      const bool same = s.start.distanceTo(start) < 1.0 && s.end.distanceTo(end) < 1.0 &&
                        std::fabs(listed - bulge) < 1e-6;
      const bool swapped = s.start.distanceTo(end) < 1.0 && s.end.distanceTo(start) < 1.0 &&
                           std::fabs(listed + bulge) < 1e-6;
      if (same || swapped) return false;
      continue;
    }
    if (!IsSegmentNotOnSegment(s.start, s.end, start, end)) return false;
    if (!IsSegmentNotOnSegment(start, end, s.start, s.end)) {
      erase(slot);
      list.remove(slot);
    }
  }
  return true;
}

}  // namespace

bool RemoveOverlappedIndexed(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end,
                             double bulge, const std::unordered_map<cad::ObjectId, double>* arcs) {
  return removeOverlapped(
      list, start, end, bulge,
      [&](std::size_t slot) {
        if (!arcs || arcs->empty()) return 0.0;
        const auto it = arcs->find(list.at(slot).id);
        return it == arcs->end() ? 0.0 : it->second;
      },
      [&](std::size_t slot) { EraseEntity(list.at(slot).id); });
}

bool RemoveOverlappedIndexed(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end,
                             double bulge, const std::vector<double>& bulges,
                             const std::function<void(std::size_t)>& erase) {
  return removeOverlapped(
      list, start, end, bulge, [&](std::size_t slot) { return slot < bulges.size() ? bulges[slot] : 0.0; }, erase);
}

// ---------------------------------------------------------------------------
// Crossing selections
// ---------------------------------------------------------------------------

namespace {

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BPolygon = bg::model::polygon<BPoint, false, false>;
using BSegment = bg::model::segment<BPoint>;

struct CrossingEntry {
  cad::ObjectId id;
  bool isSegment = false;
  BPoint a, b;
  bool alive = true;
};

}  // namespace

struct CrossingIndex::Impl {
  SegmentBoxIndex boxes{SegmentBoxIndex::Dims::Plan};
  std::vector<CrossingEntry> entries;
  std::unordered_multimap<cad::ObjectId, std::size_t> byId;
  std::size_t live = 0;

  void add(const CrossingEntry& e, const geom::Point3d& a, const geom::Point3d& b) {
    const std::size_t slot = entries.size();
    entries.push_back(e);
    boxes.add(a, b, slot);
    byId.emplace(e.id, slot);
    ++live;
  }
};

CrossingIndex::CrossingIndex() : impl_(std::make_unique<Impl>()) {}
CrossingIndex::~CrossingIndex() = default;

void CrossingIndex::addSegment(cad::ObjectId id, const geom::Point3d& a, const geom::Point3d& b) {
  CrossingEntry e;
  e.id = id;
  e.isSegment = true;
  e.a = BPoint(a.x, a.y);
  e.b = BPoint(b.x, b.y);
  impl_->add(e, a, b);
}

void CrossingIndex::addBox(cad::ObjectId id, const geom::Point3d& min, const geom::Point3d& max) {
  CrossingEntry e;
  e.id = id;
  e.a = BPoint(std::min(min.x, max.x), std::min(min.y, max.y));
  e.b = BPoint(std::max(min.x, max.x), std::max(min.y, max.y));
  impl_->add(e, min, max);
}

void CrossingIndex::remove(cad::ObjectId id) {
  auto range = impl_->byId.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    CrossingEntry& e = impl_->entries[it->second];
    if (!e.alive) continue;
    e.alive = false;
    --impl_->live;
    impl_->boxes.remove(it->second);
  }
  impl_->byId.erase(id);
}

std::size_t CrossingIndex::size() const { return impl_->live; }

cad::ObjectIdArray CrossingIndex::crossing(const std::vector<geom::Point3d>& polygon) const {
  cad::ObjectIdArray out;
  if (polygon.size() < 3) return out;
  BPolygon poly;
  for (const auto& p : polygon) poly.outer().push_back(BPoint(p.x, p.y));
  bg::correct(poly);
  BBox env;
  bg::envelope(poly, env);
  const geom::Point3d lo(env.min_corner().get<0>(), env.min_corner().get<1>(), 0),
      hi(env.max_corner().get<0>(), env.max_corner().get<1>(), 0);
  std::vector<std::size_t> slots;
  for (std::size_t slot : impl_->boxes.query(lo, hi, 0)) {
    const CrossingEntry& e = impl_->entries[slot];
    if (!e.alive) continue;
    const bool meets = e.isSegment ? bg::intersects(BSegment(e.a, e.b), poly) : bg::intersects(BBox(e.a, e.b), poly);
    if (meets) slots.push_back(slot);
  }
  for (std::size_t s : slots) {
    const cad::ObjectId id = impl_->entries[s].id;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}
