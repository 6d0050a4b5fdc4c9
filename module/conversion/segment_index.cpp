/*
 * Keeps segments in fixed slots so callers can refer to them by number while the list changes. A
 * removed segment is only marked dead and dropped from the plan boxes and the id map, so its slot
 * number is never reused; take() later closes up the gaps. The plan boxes are widened by
 * strayMargin, so a box query finds every listed segment that could lie on the one asked about.
 * RemoveOverlappedIndexed applies the overlap rule through those boxes, and CrossingIndex answers
 * which segments or boxes a polygon meets.
 */
#include "module/conversion/segment_index.h"

#include <algorithm>
#include <cmath>

#include <boost/geometry.hpp>

#include "module/model/linear_entities.h"
#include "module/toolkit/entities.h"

namespace bg = boost::geometry;

namespace {

// How far a segment lying on this one may stray from it in plan: the
// distance-sum test with tolerance 1 admits an offset of about
// sqrt(length / 2) at the middle.
double strayMargin(const GjSegment& s) { return std::sqrt(s.start.distanceTo(s.end) / 2 + 0.25) + 1.0; }

}  // namespace

SegmentIndex::SegmentIndex() = default;

// Box i is made from segment i, and all are added in one call, so a box's slot is its segment's
// place in the array.
SegmentBoxIndex PlanBoxesOf(const GjSegmentArray& segments) {
  std::vector<SegmentBoxIndex::Box> boxes;
  boxes.reserve(segments.size());
  for (const GjSegment& s : segments) boxes.push_back({s.start, s.end, strayMargin(s)});
  SegmentBoxIndex index(SegmentBoxIndex::Dims::Plan);
  index.add(boxes, 0);
  return index;
}

SegmentIndex::SegmentIndex(GjSegmentArray segments) : boxes_(PlanBoxesOf(segments)), segs_(std::move(segments)) {
  alive_.assign(segs_.size(), true);
  live_ = segs_.size();
}

// Boxes given here are used as they are: they must hold one box per segment under the same slots,
// or queries return the wrong slots.
SegmentIndex::SegmentIndex(GjSegmentArray segments, std::optional<SegmentBoxIndex> boxes)
    : boxes_(boxes ? std::move(*boxes) : PlanBoxesOf(segments)), segs_(std::move(segments)) {
  alive_.assign(segs_.size(), true);
  live_ = segs_.size();
}

SegmentIndex::~SegmentIndex() = default;

// Only the segment and liveness arrays get room; the boxes grow as they are added.
void SegmentIndex::reserve(std::size_t slots) {
  segs_.reserve(slots);
  alive_.reserve(slots);
}

// The new slot is the old size. The id map is updated only once find() has built it.
std::size_t SegmentIndex::append(GjSegment&& seg) {
  const std::size_t slot = segs_.size();
  segs_.push_back(std::move(seg));
  alive_.push_back(true);
  const GjSegment& s = segs_.back();
  if (idsMapped_) byId_.emplace(s.id, slot);
  boxes_.add(s.start, s.end, slot, strayMargin(s));
  ++live_;
  return slot;
}

// Ids may repeat (for example several runs not yet made, all with null ids), so only the map entry
// pointing at this slot is erased.
void SegmentIndex::unindex(std::size_t slot) {
  boxes_.remove(slot);
  if (!idsMapped_) return;
  auto range = byId_.equal_range(segs_[slot].id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == slot) {
      byId_.erase(it);
      break;
    }
}

// Removing a dead slot does nothing. The segment stays stored, so at(slot) still reads it after
// removal.
void SegmentIndex::remove(std::size_t slot) {
  if (!alive(slot)) return;
  alive_[slot] = false;
  --live_;
  unindex(slot);
}

void SegmentIndex::update(std::size_t slot, const GjSegment& seg) {
  if (!alive(slot)) return;
  unindex(slot);
  segs_[slot] = seg;
  if (idsMapped_) byId_.emplace(seg.id, slot);
  boxes_.add(seg.start, seg.end, slot, strayMargin(seg));
}

// Returns the lowest live slot holding the id, or -1 when there is none: an id at slots 7 and 3
// gives 3.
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
  return boxes_.query(a, b, margin);
}

GjSegmentArray SegmentIndex::segments() const {
  GjSegmentArray out;
  out.reserve(live_);
  for (std::size_t i = 0; i < segs_.size(); ++i)
    if (alive_[i]) out.push_back(segs_[i]);
  return out;
}

// slots is left empty when every slot is live, meaning segment j came from slot j. Otherwise
// slots[j] is the old slot of segment j, and the returned boxes are still keyed by those old
// slots.
SegmentBoxIndex SegmentIndex::take(GjSegmentArray& segments, std::vector<std::size_t>& slots) {
  slots.clear();
  if (live_ != segs_.size()) {
    slots.reserve(live_);
    for (std::size_t i = 0; i < segs_.size(); ++i)
      if (alive_[i]) slots.push_back(i);
  }
  SegmentBoxIndex boxes = std::move(boxes_);
  segments = take();
  return boxes;
}

// Afterwards the index is empty and can be filled again.
GjSegmentArray SegmentIndex::take() {
  // The live segments close up in place: no second array.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segs_.size(); ++i)
    if (alive_[i]) {
      if (kept != i) segs_[kept] = std::move(segs_[i]);
      ++kept;
    }
  segs_.resize(kept);
  GjSegmentArray out = std::move(segs_);
  segs_ = {};
  alive_ = {};
  byId_ = {};
  idsMapped_ = false;
  live_ = 0;
  boxes_ = SegmentBoxIndex(SegmentBoxIndex::Dims::Plan);
  return out;
}

// Returns false when the new run is not to be made. Arcs are compared only with identical arcs:
// the same ends and bulge, or reversed ends with the bulge negated (a listed 0.5 matches an offer
// of -0.5 drawn the other way). A straight run and an arc never displace each other. Straight
// listed runs that the second test finds lying on the new run are erased from the drawing and the
// list. Any erased before a later false return stay erased.
bool RemoveOverlappedIndexed(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end,
                             double bulge, const std::unordered_map<cad::ObjectId, double>* arcs) {
  // The same margin strayMargin gives, here for the new run, so both sides' strays are covered.
  const double margin = std::sqrt(start.distanceTo(end) / 2 + 0.25) + 1.0;
  for (std::size_t slot : list.query(start, end, margin)) {
    if (!list.alive(slot)) continue;
    const GjSegment& s = list.at(slot);
    double listed = 0.0;
    if (arcs)
      if (auto it = arcs->find(s.id); it != arcs->end()) listed = it->second;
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
      EraseEntity(s.id);
      list.remove(slot);
    }
  }
  return true;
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

// Entries are never taken out of the vector; a removed entry is only marked dead, so the slots of
// the boxes stay valid.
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

// The corners are put in order, so they may be passed either way round.
void CrossingIndex::addBox(cad::ObjectId id, const geom::Point3d& min, const geom::Point3d& max) {
  CrossingEntry e;
  e.id = id;
  e.a = BPoint(std::min(min.x, max.x), std::min(min.y, max.y));
  e.b = BPoint(std::max(min.x, max.x), std::max(min.y, max.y));
  impl_->add(e, min, max);
}

// Kills every live entry under the id, then drops the id from the map; an unknown id changes
// nothing.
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

// The polygon's envelope picks candidates, then each is tested exactly against the polygon, a box
// as a box. Fewer than three points give an empty result. Each id appears once, at the place of
// its first hit.
cad::ObjectIdArray CrossingIndex::crossing(const std::vector<geom::Point3d>& polygon) const {
  cad::ObjectIdArray out;
  if (polygon.size() < 3) return out;
  BPolygon poly;
  for (const auto& p : polygon) poly.outer().push_back(BPoint(p.x, p.y));
  // correct() closes the ring and sets the orientation the polygon type expects, whatever order
  // the points came in.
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
