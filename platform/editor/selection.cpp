/*
 * Picks and selects model-space entities and keeps the numbered selection sets that commands work
 * with. Every test works on a plan outline traced from the entity (open polylines in x and y, some
 * marked as covering their inside): a pick takes the entity nearest the point within the aperture,
 * a window the entities whose outline lies wholly inside, a crossing those it meets, and the
 * candidates come from the drawing's spatial index. Filters of typed values, with wildcard
 * patterns, then decide which hits count. ssGet and the interactive loop build id lists, record
 * them as the previous selection and store them in one process-wide state under a new number,
 * which the ss functions read and edit until ssFree or resetSelection.
 */
#include "platform/editor/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/detail.h"
#include "platform/editor/document.h"
#include "platform/editor/entity_index.h"
#include "platform/editor/prompts.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"

namespace ed {

namespace {

using geom::Point2d;
using geom::Point3d;

// ---------------------------------------------------------------------------
// Plan outlines of entities: polylines of points that stand for the shape.
// ---------------------------------------------------------------------------

struct Outline {
  std::vector<std::vector<Point2d>> paths;  // each an open polyline (closed ones repeat the start)
  bool area = false;                        // the shape covers its inside (texts, images, boxes)
};

// The plan outline of an entity, point by point, to a sink: path() starts a
// path, point(p) adds a point to the path started last, area() marks a shape
// that covers its inside. Outlines and plan boxes are made from the same walk.

// Points along an arc, from a0 round to a1 (reverse: from a1 back to a0).
template <class Sink>
void addArc(Sink& sink, const Point3d& c, double r, double a0, double a1, bool flipX, bool reverse = false) {
  // The sweep is counterclockwise from a0; a non-positive difference wraps by a full turn, so a1
  // == a0 gives a whole circle, and a0 = 3π/2, a1 = π/2 gives π.
  double sweep = a1 - a0;
  while (sweep <= 0) sweep += 2 * std::numbers::pi;
  // One segment per π/32 of sweep, at least four: a full circle gives 64 segments (65 points, the
  // last repeating the first), a quarter arc 16, a tiny arc 4.
  int n = std::max(4, int(std::ceil(sweep / (std::numbers::pi / 32))));
  for (int k = 0; k <= n; ++k) {
    // With reverse the same points are given from the a1 end back to a0.
    const int i = reverse ? n - k : k;
    double a = a0 + sweep * i / n;
    double x = std::cos(a) * r;
    // flipX mirrors the x offset about the centre; it is set for arcs whose normal has negative z.
    sink.point(Point2d(c.x + (flipX ? -x : x), c.y + std::sin(a) * r));
  }
}

template <class Sink>
void boxOutline(const cad::Extents3d& e, Sink& sink) {
  // Invalid extents add no path, leaving the outline empty.
  if (!e.isValid()) return;
  Point2d a(e.minPoint.x, e.minPoint.y), b(e.maxPoint.x, e.minPoint.y), c(e.maxPoint.x, e.maxPoint.y),
      d(e.minPoint.x, e.maxPoint.y);
  sink.path();
  // Five points close the box, from its lower-left corner round counterclockwise back to it, and
  // the box counts as covering its inside.
  for (const Point2d& p : {a, b, c, d, a}) sink.point(p);
  sink.area();
}

template <class Sink>
void traceOutline(const cad::Entity* ent, Sink& sink) {
  if (auto* l = cad::cast<cad::Line>(ent)) {
    sink.path();
    sink.point(Point2d(l->start().x, l->start().y));
    sink.point(Point2d(l->end().x, l->end().y));
  } else if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    // All segments of a polyline go into one path; each straight segment adds both its ends, so a
    // shared vertex appears twice, a zero-length piece that changes no distance.
    sink.path();
    bool any = false;
    for (unsigned i = 0; i < pl->numSegments(); ++i) {
      if (pl->segType(i) == cad::SegType::Arc) {
        cad::ArcSegment s;
        if (pl->getArcSegAt(i, s) == cad::Status::Ok) {
          double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
          double a1 = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x);
          if (s.clockwise) std::swap(a0, a1);
          // For a clockwise segment the angles are swapped, so the counterclockwise sweep covers
          // the same arc, and reverse then emits it from the segment's start to its end.
          addArc(sink, s.center, s.radius, a0, a1, false, s.clockwise);
          any = true;
          // An arc segment that was read is not read again as a line.
          continue;
        }
      }
      // Straight segments, and arc segments whose arc data could not be read, go from start to
      // end.
      cad::LineSegment s;
      if (pl->getLineSegAt(i, s) == cad::Status::Ok) {
        sink.point(Point2d(s.start.x, s.start.y));
        sink.point(Point2d(s.end.x, s.end.y));
        any = true;
      }
    }
    // A polyline with no readable segment still leaves its first vertex as a point to pick.
    if (!any && pl->numVerts() > 0) {
      Point3d p = pl->pointAt(0);
      sink.point(Point2d(p.x, p.y));
    }
  } else if (auto* c = cad::cast<cad::Circle>(ent)) {
    sink.path();
    addArc(sink, c->center(), c->radius(), 0, 2 * std::numbers::pi, false);
  } else if (auto* a = cad::cast<cad::Arc>(ent)) {
    sink.path();
    addArc(sink, a->center(), a->radius(), a->startAngle(), a->endAngle(), a->normal().z < 0);
  } else if (auto* p = cad::cast<cad::PointEntity>(ent)) {
    sink.path();
    sink.point(Point2d(p->position().x, p->position().y));
  } else if (auto* t = cad::cast<cad::Text>(ent)) {
    // The text's box corners, closed by repeating the first, cover their inside: a click inside
    // the text is at distance 0.
    auto bb = t->boundingBox();
    sink.path();
    for (const auto& q : bb) sink.point(Point2d(q.x, q.y));
    sink.point(Point2d(bb.front().x, bb.front().y));
    sink.area();
  } else if (auto* curve = cad::cast<cad::Curve>(ent)) {
    // Other curves: sampled along their length.
    bool any = false;
    // Other curves are sampled at 65 points evenly spaced by length; a sample that fails is
    // skipped, and the path opens only at the first good one.
    double len = 0;
    if (curve->getLength(len) == cad::Status::Ok && len > 0) {
      for (int i = 0; i <= 64; ++i) {
        Point3d q;
        if (curve->getPointAtDist(len * i / 64, q) != cad::Status::Ok) continue;
        if (!any) sink.path();
        any = true;
        sink.point(Point2d(q.x, q.y));
      }
    }
    // A curve with no length or no good sample falls back to its extents box.
    if (!any) {
      cad::Extents3d e;
      if (ent->getGeomExtents(e) == cad::Status::Ok) boxOutline(e, sink);
    }
  } else {
    cad::Extents3d e;
    if (ent->getGeomExtents(e) == cad::Status::Ok) {
      // Extents of zero plan size become one point, not a box with no inside.
      if (e.minPoint.x == e.maxPoint.x && e.minPoint.y == e.maxPoint.y) {
        sink.path();
        sink.point(Point2d(e.minPoint.x, e.minPoint.y));
      } else {
        boxOutline(e, sink);
      }
    }
  }
}

// Gathers the traced paths into an Outline; traceOutline opens a path before its first point in
// every branch, so point() always has a path to add to.
Outline outlineOf(const cad::Entity* ent) {
  struct Builder {
    Outline o;
    void path() { o.paths.emplace_back(); }
    void point(const Point2d& p) { o.paths.back().push_back(p); }
    void area() { o.area = true; }
  } b;
  traceOutline(ent, b);
  return std::move(b.o);
}

// Distance from p to segment ab: p is projected on the line, the parameter clamped to [0,1], and
// the distance to that foot taken. For p (1,1), a (0,0), b (2,0): t = 0.5, foot (1,0), distance 1;
// for p (3,0), t = 1.5 clamps to 1, distance 1. A zero-length segment uses t = 0, the distance to
// a.
double segDist(const Point2d& p, const Point2d& a, const Point2d& b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Even-odd test: a ray from p toward +x flips in at each edge it crosses. An edge counts only when
// one end is above p.y and the other not, so a vertex at p's height counts once and a horizontal
// edge never divides by zero; a repeated closing point gives a zero-length edge that never counts.
bool insidePolygon(const Point2d& p, const std::vector<Point2d>& poly) {
  bool in = false;
  size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const auto& a = poly[i];
    const auto& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a.
double cross(const Point2d& o, const Point2d& a, const Point2d& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// True when segments ab and cd meet. First a proper crossing: a and b strictly on opposite sides
// of cd, and c and d of ab. Otherwise an endpoint exactly on the other segment's line (cross
// product 0) counts when it also lies within that segment's bounding box widened by 1e-12, so
// touching ends and overlapping collinear segments count.
bool segmentsCross(const Point2d& a, const Point2d& b, const Point2d& c, const Point2d& d) {
  double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto on = [](const Point2d& p, const Point2d& q, const Point2d& r) {
    return std::min(p.x, q.x) - 1e-12 <= r.x && r.x <= std::max(p.x, q.x) + 1e-12 &&
           std::min(p.y, q.y) - 1e-12 <= r.y && r.y <= std::max(p.y, q.y) + 1e-12;
  };
  if (d1 == 0 && on(c, d, a)) return true;
  if (d2 == 0 && on(c, d, b)) return true;
  if (d3 == 0 && on(a, b, c)) return true;
  if (d4 == 0 && on(a, b, d)) return true;
  return false;
}

// Smallest distance from p to any piece of the outline, 1e300 when it has no points. A one-point
// path is measured to its point; for an area shape, p inside a path of three or more points is at
// distance 0.
double distanceToOutline(const Outline& o, const Point2d& p) {
  double best = 1e300;
  for (const auto& path : o.paths) {
    if (path.size() == 1) best = std::min(best, p.distanceTo(path[0]));
    for (size_t i = 1; i < path.size(); ++i) best = std::min(best, segDist(p, path[i - 1], path[i]));
    if (o.area && path.size() >= 3 && insidePolygon(p, path)) best = 0;
  }
  return best;
}

// Inside: every point of the outline lies in the polygon. Crossing: inside,
// or any point in it, or any edge crossing it, or (for area shapes) the
// polygon lying inside the shape.
bool outlineInside(const Outline& o, const std::vector<Point2d>& poly) {
  bool any = false;
  for (const auto& path : o.paths)
    for (const auto& p : path) {
      any = true;
      if (!insidePolygon(p, poly)) return false;
    }
  // An outline without points is never inside, so an entity that traced nothing stays out of a
  // window.
  return any;
}

// Crossing, in order per path: a point of the outline inside the polygon; an edge of the outline
// meeting an edge of the polygon, which closes from its last corner to its first; or, for area
// shapes, a polygon corner inside the shape, which catches a window drawn wholly within a text.
bool outlineCrosses(const Outline& o, const std::vector<Point2d>& poly) {
  for (const auto& path : o.paths) {
    for (const auto& p : path)
      if (insidePolygon(p, poly)) return true;
    for (size_t i = 1; i < path.size(); ++i)
      for (size_t k = 0; k < poly.size(); ++k)
        if (segmentsCross(path[i - 1], path[i], poly[k], poly[(k + 1) % poly.size()])) return true;
    if (o.area && path.size() >= 3)
      for (const auto& q : poly)
        if (insidePolygon(q, path)) return true;
  }
  return false;
}

// Whether the polygon is a rectangle along the plan axes, its corners in
// turn (either way round), finite, with room inside. A point strictly inside it is
// inside by insidePolygon, which meets its upright sides exactly.
bool isPlanRectangle(const std::vector<Point2d>& poly) {
  if (poly.size() != 4) return false;
  for (const Point2d& p : poly)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const Point2d &a = poly[0], &b = poly[1], &c = poly[2], &d = poly[3];
  // across: the first side (a to b) is horizontal; upFirst: it is vertical. Equality is exact, so
  // rectangle() output passes and a slightly turned one does not; a.x != c.x and a.y != c.y refuse
  // one of zero width or height.
  const bool across = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
  const bool upFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
  return (across || upFirst) && a.x != c.x && a.y != c.y;
}

// Corners are sorted so the polygon runs counterclockwise from its lower left whichever diagonal
// was drawn: (5,8) and (1,2) give (1,2), (5,2), (5,8), (1,8). z is dropped.
std::vector<Point2d> rectangle(const Point3d& a, const Point3d& b) {
  double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  return {Point2d(x0, y0), Point2d(x1, y0), Point2d(x1, y1), Point2d(x0, y1)};
}

// Entities of model space that can be selected: visible, on a layer that is
// neither off nor frozen.
bool selectable(const cad::Entity* ent) {
  if (!ent->visible()) return false;
  cad::ObjectPtr<cad::LayerRecord> layer(ent->layerId(), cad::OpenMode::ForRead);
  // A layer record that cannot be opened does not hide the entity.
  if (layer && (layer->isOff() || layer->isFrozen())) return false;
  return true;
}

// The same for the many entities of one selection: a drawing's entities lie
// on a few layers, whose states do not change while it is made, so the
// answer for the layer met last is kept.
class Selectable {
 public:
  // The layer is opened only when it differs from the one met last; entities alternating between
  // two layers open one on each change.
  bool operator()(const cad::Entity* ent) {
    if (!ent->visible()) return false;
    const cad::ObjectId id = ent->layerId();
    if (!known_ || id != layer_) {
      cad::ObjectPtr<cad::LayerRecord> layer(id, cad::OpenMode::ForRead);
      shown_ = !(layer && (layer->isOff() || layer->isFrozen()));
      layer_ = id;
      known_ = true;
    }
    return shown_;
  }

 private:
  // layer_ means something only once known_ is set; shown_ is that layer's answer.
  cad::ObjectId layer_;
  bool known_ = false, shown_ = true;
};

// Visits every model-space entity in the database's order, skipping any that cannot be opened or
// cannot be selected; f gets the id and the entity opened for read.
template <class F>
void forEachSelectable(F f) {
  cad::Database* db = curDatabase();
  if (!db) return;
  for (cad::ObjectId id : db->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent || !selectable(ent.get())) continue;
    f(id, ent.get());
  }
}

// An empty box, min at +∞ and max at −∞, so the first grow takes the first point's coordinates
// outright.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr detail::PlanBox kNoBox{kInf, kInf, -kInf, -kInf};

void grow(detail::PlanBox& b, const Point2d& p) {
  b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
}

// The plan box of an entity's outline (NaN when a point of it is not finite),
// made from its points as they come.
bool outlineBox(const cad::Entity& ent, detail::PlanBox& box) {
  struct Bounds {
    detail::PlanBox& box;
    bool any = false, bad = false;
    void path() {}
    void point(const Point2d& p) {
      any = true;
      if (bad) return;
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Once a point is not finite the box is NaN and later points are skipped.
        box = {nan, nan, nan, nan};
        bad = true;
        return;
      }
      grow(box, p);
    }
    void area() {}
  } b{box};
  box = kNoBox;
  traceOutline(&ent, b);
  // True when the walk gave any point, even if the box then became NaN.
  return b.any;
}

// forEachSelectable confined to the entities whose outline may meet a box
// (every test that uses it selects nothing outside the box), through the
// drawing's spatial index; same entities, same order.
template <class F>
void forEachSelectableIn(const detail::PlanBox& box, F f) {
  cad::Database* db = curDatabase();
  if (!db) return;
  // One Selectable for the whole walk, so entities on one layer share a layer lookup.
  Selectable canSelect;
  for (cad::ObjectId id : detail::modelSpaceCandidates(*db, box, &outlineBox)) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent || !canSelect(ent.get())) continue;
    f(id, ent.get());
  }
}

// The square of half-side aperture round q: an entity within the aperture of q lies at most
// aperture from it on each axis, so its box meets this square.
detail::PlanBox apertureBox(const Point2d& q, double aperture) {
  return {q.x - aperture, q.y - aperture, q.x + aperture, q.y + aperture};
}

// ---------------------------------------------------------------------------
// Selection sets
// ---------------------------------------------------------------------------

struct SelState {
  // Sets by number; std::map keeps them ordered by it.
  std::map<SelSet, std::vector<cad::ObjectId>> sets;
  // Numbers start at 1 and only grow until resetSelection, so 0 is never a set and is the "none"
  // value of ssAdd, ssSetFirst and ssGetFirst.
  SelSet next = 1;
  // The ids ssSetFirst gave, read by mode "I" and ssGetFirst.
  std::vector<cad::ObjectId> pickfirst;
  // The ids of the last ssGet or ssGetWithPrompts that found any, read by mode "P" and the "P"
  // answer of the interactive loop.
  std::vector<cad::ObjectId> previous;
  // Only polygons applied while adding are kept, in plan.
  std::vector<std::vector<Point2d>> windows;  // of the last interactive selection
};

// One state for the whole process, made on first use.
SelState& sel() {
  static SelState s;
  return s;
}

// Leaves out null ids and every repeat of an id, keeping each where it first
// came. The ids of a set are nearly always of one drawing: they are then
// marked as seen by slot in a set of bits, else in a hash set.
void keepFirstOfEach(std::vector<cad::ObjectId>& ids) {
  const auto firstId = std::find_if(ids.begin(), ids.end(), [](cad::ObjectId id) { return !id.isNull(); });
  // Only null ids: the list is emptied.
  if (firstId == ids.end()) {
    ids.clear();
    return;
  }
  const std::uint32_t serial = firstId->databaseSerial();
  std::uint32_t top = 0;
  bool oneDrawing = true;
  for (cad::ObjectId id : ids) {
    if (id.isNull()) continue;
    // A single id of another drawing sends the whole list to the hash set.
    if (id.databaseSerial() != serial) {
      oneDrawing = false;
      break;
    }
    // top, the highest slot, sizes the bits: slots 3 and 70 give 70 / 64 + 1 = 2 words, and slot
    // 70 is bit 6 of word 1.
    top = std::max(top, id.slot());
  }
  std::vector<cad::ObjectId> uniq;
  uniq.reserve(ids.size());
  if (oneDrawing) {
    std::vector<std::uint64_t> seen(top / 64 + 1);
    for (cad::ObjectId id : ids) {
      if (id.isNull()) continue;
      std::uint64_t& word = seen[id.slot() / 64];
      const std::uint64_t bit = std::uint64_t(1) << (id.slot() % 64);
      if (word & bit) continue;
      word |= bit;
      uniq.push_back(id);
    }
  } else {
    // Buckets are reserved for every id up front.
    std::unordered_set<cad::ObjectId> seen(ids.size());
    for (auto id : ids)
      if (id && seen.insert(id).second) uniq.push_back(id);
  }
  ids = std::move(uniq);
}

// A set of the ids, null and repeated ids left out. distinct: the ids are
// known to be neither (a walk over the drawing's spaces), so they are taken
// as they are.
SelSet makeSet(std::vector<cad::ObjectId> ids, bool distinct = false) {
  if (!distinct) keepFirstOfEach(ids);
  // A number is used even when ids is empty, so an empty set is a live set that counts toward
  // kMaxSelectionSets.
  SelSet s = sel().next++;
  sel().sets[s] = std::move(ids);
  return s;
}

// A linear search each time; null ids are ignored.
void addUnique(std::vector<cad::ObjectId>& v, cad::ObjectId id) {
  if (id && std::find(v.begin(), v.end(), id) == v.end()) v.push_back(id);
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

struct EntityFacts {
  // The properties a filter can ask about, read once per entity; block stays empty for anything
  // but a block reference.
  std::wstring type, layer, block;
  int color = 256;
  std::vector<std::wstring> apps;
};

void factsOf(const cad::Entity& ent, EntityFacts& f) {
  // A record of a kind the database keeps as it came goes by its own type.
  if (auto* kept = cad::cast<cad::UnknownEntity>(&ent)) f.type = os::fromUtf8(kept->dxfType);
  else f.type = os::fromUtf8(cad::dxfTypeName(ent.kind()));
  // The layer by name, every xdata application name, and a block name only for block references.
  f.layer = ent.layer();
  f.color = ent.colorIndex();
  f.apps = ent.xDataApps();
  if (auto* br = cad::cast<cad::BlockReference>(&ent)) f.block = br->blockName();
}

std::wstring valueText(const cad::TypedValue& v) { return v.str(); }

// One filter item against an entity, by DXF group code: 0 type name, 8 layer, 2 block name (never
// matching an entity that is no block reference), 62 colour index, 1001 xdata application (any one
// matching); names go through matchWildcard.
bool itemMatches(const cad::TypedValue& v, const EntityFacts& f) {
  switch (v.code) {
    case 0: return matchWildcard(valueText(v), f.type);
    case 8: return matchWildcard(valueText(v), f.layer);
    case 2: return !f.block.empty() && matchWildcard(valueText(v), f.block);
    case 62: {
      // A colour given as a real is truncated: 1.9 asks for colour 1; a value of another kind asks
      // for 0.
      long long want = 0;
      if (auto* i = std::get_if<std::int64_t>(&v.value)) want = *i;
      else if (auto* d = std::get_if<double>(&v.value)) want = (long long)*d;
      return f.color == want;
    }
    case 1001: {
      std::wstring pat = valueText(v);
      for (const auto& a : f.apps)
        if (matchWildcard(pat, a)) return true;
      return false;
    }
    default:
      return true;  // codes this filter does not know do not restrict
  }
}

// Evaluates filter items from pos until the closing marker of the group
// (or the end); op is "AND", "OR", "XOR" or "NOT".
bool evalGroup(const SelFilter& flt, size_t& pos, const std::wstring& op, const EntityFacts& f) {
  std::vector<bool> results;
  while (pos < flt.size()) {
    const auto& v = flt[pos];
    // Code -4 items are markers: one starting with '<' (such as "<OR") opens a nested group
    // evaluated recursively, whose one result joins this group's; one of two or more characters
    // ending in '>' closes this group; any other marker is skipped.
    if (v.code == -4) {
      std::wstring m = os::toUpper(valueText(v));
      ++pos;
      if (!m.empty() && m[0] == L'<') {
        results.push_back(evalGroup(flt, pos, m.substr(1), f));
        continue;
      }
      if (m.size() > 1 && m.back() == L'>') break;  // end of this group
      continue;
    }
    results.push_back(itemMatches(v, f));
    ++pos;
  }
  // Empty groups: OR and XOR give false, NOT and AND true. NOT looks at its first result only, and
  // any op name not listed is taken as AND.
  if (op == L"OR") return std::any_of(results.begin(), results.end(), [](bool b) { return b; });
  if (op == L"XOR") return std::count(results.begin(), results.end(), true) == 1;
  if (op == L"NOT") return results.empty() || !results.front();
  return std::all_of(results.begin(), results.end(), [](bool b) { return b; });
}

// ---------------------------------------------------------------------------
// Wildcards
// ---------------------------------------------------------------------------

bool matchOne(const std::wstring& pat, size_t pi, const std::wstring& s, size_t si) {
  // Matches pat from pi against s from si, ignoring case through towupper: '*' any run, '?' one
  // character, '#' a digit, '@' a letter, '.' a character that is no letter or digit, '[...]' one
  // character of a set with ranges and a leading '~' to negate, '`' the next character taken
  // literally. A '*' tries every split of the rest: "A*1" against "ab1" tries "b1", then "1",
  // which matches.
  while (pi < pat.size()) {
    wchar_t c = pat[pi];
    if (c == L'*') {
      while (pi < pat.size() && pat[pi] == L'*') ++pi;
      // A run of stars acts as one, and trailing stars match whatever is left.
      if (pi == pat.size()) return true;
      for (size_t k = si; k <= s.size(); ++k)
        if (matchOne(pat, pi, s, k)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    wchar_t ch = s[si];
    if (c == L'?') {
    } else if (c == L'#') {
      if (!std::iswdigit(ch)) return false;
    } else if (c == L'@') {
      if (!std::iswalpha(ch)) return false;
    } else if (c == L'.') {
      if (std::iswalnum(ch)) return false;
    } else if (c == L'[') {
      size_t end = pat.find(L']', pi + 1);
      if (end == std::wstring::npos) return false;
      std::wstring body = pat.substr(pi + 1, end - pi - 1);
      bool negate = !body.empty() && body[0] == L'~';
      if (negate) body.erase(0, 1);
      bool hit = false;
      for (size_t k = 0; k < body.size(); ++k) {
        // A '-' that is the last or second-last character is literal: "[A-]" holds 'A' and '-'.
        if (k + 2 < body.size() && body[k + 1] == L'-') {
          if (std::towupper(ch) >= std::towupper(body[k]) && std::towupper(ch) <= std::towupper(body[k + 2]))
            hit = true;
          k += 2;
        } else if (std::towupper(ch) == std::towupper(body[k])) {
          hit = true;
        }
      }
      // Fails a miss of a plain set and a hit of a negated one.
      if (hit == negate) return false;
      // pi moves to ']'; the ++pi below steps past it.
      pi = end;
    } else if (c == L'`' && pi + 1 < pat.size()) {
      ++pi;
      if (std::towupper(pat[pi]) != std::towupper(ch)) return false;
    } else {
      if (std::towupper(c) != std::towupper(ch)) return false;
    }
    ++pi;
    ++si;
  }
  // The whole text must be used: "AB" does not match "ABC".
  return si == s.size();
}

// Splits at commas that are not escaped by a backquote.
std::vector<std::wstring> alternatives(const std::wstring& pattern) {
  std::vector<std::wstring> out;
  std::wstring cur;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // The backquote is kept with its character, so "`," stays in one alternative for matchOne to
    // read as a literal comma.
    if (pattern[i] == L'`' && i + 1 < pattern.size()) {
      cur += pattern[i];
      cur += pattern[++i];
    } else if (pattern[i] == L',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += pattern[i];
    }
  }
  // The last piece is always added: "" gives one empty alternative, "A," gives "A" and "".
  out.push_back(cur);
  return out;
}

}  // namespace

// True when any comma-separated alternative matches. One starting with '~' matches when the rest
// does not, so "~0*" accepts "WALL" and refuses "0A"; an empty alternative matches only empty
// text.
bool matchWildcard(const std::wstring& pattern, const std::wstring& text) {
  for (const auto& alt : alternatives(pattern)) {
    if (!alt.empty() && alt[0] == L'~') {
      if (!matchOne(alt, 1, text, 0)) return true;
    } else if (matchOne(alt, 0, text, 0)) {
      return true;
    }
  }
  return false;
}

namespace {

// The whole filter is one AND group from its first item.
bool passes(const cad::Entity& ent, const SelFilter& filter) {
  if (filter.empty()) return true;
  EntityFacts f;
  factsOf(ent, f);
  size_t pos = 0;
  return evalGroup(filter, pos, L"AND", f);
}

// One filter checked against many entities. A filter that asks only for the
// type and the layer (and codes that do not restrict) gives the same answer
// for every entity of one type on one layer: it is worked out once for each
// such pair, not once an entity.
class FilterCheck {
 public:
  // Codes 62, 2 and 1001 depend on more than kind and layer, so any of them turns the cache off.
  explicit FilterCheck(const SelFilter& filter) : filter_(filter) {
    for (const auto& v : filter)
      if (v.code == 62 || v.code == 2 || v.code == 1001) byTypeAndLayer_ = false;
  }
  bool operator()(cad::ObjectId id) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) return false;
    if (filter_.empty()) return true;
    // An entity without a layer record names its layer itself.
    if (!byTypeAndLayer_ || ent->layerId().isNull()) return passes(*ent, filter_);
    // The first entity of each layer and kind is checked in full and its answer reused for the
    // rest.
    const auto [it, added] = known_.try_emplace({ent->layerId(), int(ent->kind())}, false);
    if (added) it->second = passes(*ent, filter_);
    return it->second;
  }

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<cad::ObjectId, int>& k) const {
      return std::hash<cad::ObjectId>()(k.first) * 31 + std::size_t(k.second);
    }
  };
  // Held by reference: the filter must outlive the check.
  const SelFilter& filter_;
  bool byTypeAndLayer_ = true;
  std::unordered_map<std::pair<cad::ObjectId, int>, bool, KeyHash> known_;
};

}  // namespace

// False when the entity cannot be opened; otherwise an empty filter passes it.
bool entityMatchesFilter(cad::ObjectId id, const SelFilter& filter) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return ent && passes(*ent, filter);
}

// ---------------------------------------------------------------------------
// Picks
// ---------------------------------------------------------------------------

std::vector<cad::ObjectId> entitiesNear(const Point3d& p, double aperture) {
  // Every selectable entity whose outline comes within aperture of p in plan, in drawing order; z
  // plays no part.
  std::vector<cad::ObjectId> out;
  Point2d q(p.x, p.y);
  forEachSelectableIn(apertureBox(q, aperture), [&](cad::ObjectId id, const cad::Entity* ent) {
    if (distanceToOutline(outlineOf(ent), q) <= aperture) out.push_back(id);
  });
  return out;
}

// The selectable entity nearest p within aperture, or a null id when none is.
cad::ObjectId entityAt(const Point3d& p, double aperture) {
  cad::ObjectId best;
  double bestD = 1e300;
  Point2d q(p.x, p.y);
  forEachSelectableIn(apertureBox(q, aperture), [&](cad::ObjectId id, const cad::Entity* ent) {
    double d = distanceToOutline(outlineOf(ent), q);
    // The later entity wins a tie: it is drawn on top.
    if (d <= aperture && d <= bestD) {
      bestD = d;
      best = id;
    }
  });
  return best;
}

// The last id of model space whether or not it can be selected (lastSelectable skips hidden ones);
// null without a drawing or in an empty one.
cad::ObjectId entLast() {
  cad::Database* db = curDatabase();
  if (!db) return {};
  auto ids = db->modelSpaceEntities();
  return ids.empty() ? cad::ObjectId() : ids.back();
}

// An unknown or erased handle gives a null id.
cad::ObjectId idFromHandle(const std::wstring& text) {
  cad::Database* db = curDatabase();
  if (!db) return {};
  cad::ObjectId id = db->getObjectId(std::wstring_view(text));
  if (!id || id.isErased()) return {};
  return id;
}

namespace detail {
// A point standing for an entity chosen by handle: a circle's centre, a reference's or text's or
// point's position, a curve's start, else the middle of the extents, else the origin; the first
// kind that matches decides.
geom::Point3d entityReferencePoint(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent) return {};
  if (auto* c = cad::cast<cad::Circle>(ent.get())) return c->center();
  if (auto* br = cad::cast<cad::BlockReference>(ent.get())) return br->position();
  if (auto* t = cad::cast<cad::Text>(ent.get())) return t->position();
  if (auto* p = cad::cast<cad::PointEntity>(ent.get())) return p->position();
  if (auto* cv = cad::cast<cad::Curve>(ent.get())) {
    Point3d s;
    if (cv->getStartPoint(s) == cad::Status::Ok) return s;
  }
  cad::Extents3d e;
  if (ent->getGeomExtents(e) == cad::Status::Ok && e.isValid())
    return Point3d((e.minPoint.x + e.maxPoint.x) / 2, (e.minPoint.y + e.maxPoint.y) / 2,
                   (e.minPoint.z + e.maxPoint.z) / 2);
  return {};
}
}  // namespace detail

// Asks for one entity: a click or typed point takes the nearest entity within the aperture, a pick
// by handle that entity. Text may be a transparent command, a keyword or a point. Enter, Space or
// a right click give kError; a miss is refused and gives kError; an answer the command's check
// refuses asks again. The initGet is taken once here, so it holds for every retry.
int entSel(const std::wstring& promptText, cad::ObjectId& id, Point3d& pickPoint) {
  auto ig = detail::takeInitGet();
  // Cleared first, so id is null on every result but kNormal.
  id = {};
  const std::wstring ask = promptText.empty() ? L"\n选择对象: " : promptText;
  detail::PromptKindScope kind(L"pick");
  prompt(ask);
  for (;;) {
    detail::Event e = detail::readReply();
    cad::ObjectId hit;
    Point3d at;
    switch (e.kind) {
      case detail::Event::Escape:
        return kCancel;
      case detail::Event::Enter:  // or Space, or a right click
        return kError;
      case detail::Event::Pick:
      case detail::Event::Point:
        if (e.kind == detail::Event::Pick && e.byHandle) {
          hit = idFromHandle(e.text);
          // A handle naming no live entity leaves hit null, refused below as a miss.
          at = hit ? detail::entityReferencePoint(hit) : e.p1;
        } else {
          // Points outside the drawing's range are refused before any search and the prompt asked
          // again.
          if (!detail::withinDrawing(e.p1)) {
            detail::retryReply(detail::kOutsideDrawing, ask);
            continue;
          }
          hit = entityAt(e.p1, pickAperture());
          at = e.p1;
        }
        break;
      case detail::Event::Text: {
        // A transparent command runs within the prompt, then the question is asked again.
        if (detail::runTransparent(e.text)) {
          prompt(ask);
          continue;
        }
        std::wstring kw = detail::matchKeyword(ig, e.text);
        // With kArbitraryInput and no keywords any text is a keyword, so typed "10,20" comes back
        // as a keyword, never as a point.
        if (kw.empty() && (ig.flags & kArbitraryInput) && !ig.any()) kw = e.text;
        if (!kw.empty()) {
          detail::setLastKeyword(kw);
          return kKeyword;
        }
        // A typed point picks there.
        if (!parsePoint(e.text, at)) {
          detail::retryReply(L"\n无效的选择。", ask);
          continue;
        }
        if (!detail::withinDrawing(at)) {
          detail::retryReply(detail::kOutsideDrawing, ask);
          continue;
        }
        hit = entityAt(at, pickAperture());
        break;
      }
      default:
        detail::retryReply(L"\n无效的选择。", ask);
        continue;
    }
    pickPoint = at;
    if (!hit) {
      // The command decides what a miss means at the keyboard; in a script
      // the lines after it were meant for what the pick would have begun.
      refuseReply(L"\n未选择对象。");
      return kError;
    }
    if (ig.pickCheck) {
      // The check sees the entity and the point; its refusal asks again rather than ending the
      // prompt.
      if (const std::wstring why = ig.pickCheck(hit, at); !why.empty()) {
        detail::retryReply(L"\n" + why, ask);
        continue;
      }
    }
    id = hit;
    return kNormal;
  }
}

// Picks as entSel does, then goes down through block references to the entity under the point.
int nEntSelP(const std::wstring& promptText, cad::ObjectId& id, Point3d& pickPoint, geom::Matrix3d& xform,
             std::vector<cad::ObjectId>& containers) {
  containers.clear();
  xform = geom::Matrix3d();
  int r = entSel(promptText, id, pickPoint);
  if (r != kNormal) return r;
  // Descend into block references: the entity of the block under the point.
  for (int depth = 0; depth < 16; ++depth) {
    cad::ObjectPtr<cad::BlockReference> br(id, cad::OpenMode::ForRead);
    if (!br) break;
    geom::Matrix3d m = br->blockTransform();
    geom::Matrix3d inv = m.inverse();
    Point3d local = inv * pickPoint;
    cad::ObjectPtr<cad::BlockRecord> block(br->blockTableRecord(), cad::OpenMode::ForRead);
    if (!block) break;
    cad::ObjectId inner;
    double bestD = 1e300;
    for (cad::ObjectId eid : block->entityIds()) {
      cad::ObjectPtr<cad::Entity> ent(eid, cad::OpenMode::ForRead);
      if (!ent) continue;
      double d = distanceToOutline(outlineOf(ent.get()), Point2d(local.x, local.y));
      if (d <= bestD) {
        bestD = d;
        inner = eid;
      }
    }
    if (!inner) break;
    // Each reference goes in front, so containers lists the innermost reference first and the
    // picked one last.
    containers.insert(containers.begin(), id);
    // Composes outer before inner, so xform maps the innermost block's coordinates to world: outer
    // moved by (10,0), inner by (0,5), block point (1,1) goes to (11,6).
    xform = xform * m;
    id = inner;
    pickPoint = local;
  }
  // The pick point is given back in world coordinates.
  if (!containers.empty()) pickPoint = xform * pickPoint;
  return kNormal;
}

// ---------------------------------------------------------------------------
// ssGet
// ---------------------------------------------------------------------------

namespace {

// Model-space entities taken by a window (outline wholly inside) or a crossing polygon that pass
// the filter. Fewer than three corners select nothing; the polygon's box bounds the index search.
std::vector<cad::ObjectId> selectPolygon(const std::vector<Point2d>& poly, bool crossing, const SelFilter& flt) {
  std::vector<cad::ObjectId> out;
  if (poly.size() < 3) return out;
  detail::PlanBox box = kNoBox;
  bool nan = false;
  for (const auto& p : poly) {
    nan = nan || std::isnan(p.x) || std::isnan(p.y);
    grow(box, p);
  }
  // A corner that is not a number: no box bounds the test, every entity is looked at.
  if (nan) box = {-kInf, -kInf, kInf, kInf};
  auto test = [&](cad::ObjectId id, const cad::Entity* ent) {
    Outline o = outlineOf(ent);
    bool hit = crossing ? outlineCrosses(o, poly) : outlineInside(o, poly);
    if (hit && passes(*ent, flt)) out.push_back(id);
  };
  // Any other polygon tests every candidate's outline.
  if (nan || !isPlanRectangle(poly)) {
    forEachSelectableIn(box, test);
    return out;
  }
  // A window along the axes: an entity whose box lies strictly inside it
  // has every point of its outline inside, so both tests take it without
  // its outline.
  cad::Database* db = curDatabase();
  if (!db) return out;
  std::vector<bool> within;
  // within[i] tells whether candidate i's box lies strictly inside the window; such entities need
  // only the filter.
  const std::vector<cad::ObjectId> ids = detail::modelSpaceCandidates(*db, box, &outlineBox, box, within);
  Selectable canSelect;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    cad::ObjectPtr<cad::Entity> ent(ids[i], cad::OpenMode::ForRead);
    if (!ent || !canSelect(ent.get())) continue;
    if (!within[i]) test(ids[i], ent.get());
    else if (passes(*ent, flt)) out.push_back(ids[i]);
  }
  return out;
}

// The newest entity that can be selected ("L" selects the last visible one).
cad::ObjectId lastSelectable() {
  cad::ObjectId last;
  // Every selectable entity is visited; the last one wins.
  forEachSelectable([&](cad::ObjectId id, const cad::Entity*) { last = id; });
  return last;
}

// Drops z from each point.
std::vector<Point2d> plan(const std::vector<Point3d>& pts) {
  std::vector<Point2d> out;
  for (const auto& p : pts) out.push_back(Point2d(p.x, p.y));
  return out;
}

// Entities of model space, and of paper space with includePaper, that pass the filter, in space
// order; no visibility or layer check is made.
std::vector<cad::ObjectId> selectAll(const SelFilter& flt, bool includePaper) {
  std::vector<cad::ObjectId> out;
  cad::Database* db = curDatabase();
  if (!db) return out;
  // Erased entities too: the check opens each, and an open refuses them.
  std::vector<cad::ObjectId> ids = db->modelSpaceEntities(false);
  if (includePaper) {
    cad::ObjectPtr<cad::BlockRecord> ps(db->paperSpaceId(), cad::OpenMode::ForRead);
    if (ps)
      for (auto id : ps->entityIds()) ids.push_back(id);
  }
  FilterCheck check(flt);
  for (auto id : ids)
    if (check(id)) out.push_back(id);
  return out;
}

// The interactive selection loop. single: one pick or window ends it.
int interactive(const std::wstring& addPrompt, const std::wstring& removePrompt, const SelFilter& flt,
                bool single, std::vector<cad::ObjectId>& result) {
  bool removing = false;
  std::wstring pendingMode;  // "W", "C", "WP", "CP" waiting for points
  // The members of the selection beside its ordered list, so that a window
  // of many entities is checked against the selection in constant time;
  // made when a second set meets the first (a window's entities come in id
  // order, each once, and are taken as they are).
  std::unordered_set<cad::ObjectId> members;
  bool membersMade = false;
  // Adds ids to the selection, or takes them out while removing, and says how many were found.
  auto apply = [&](const std::vector<cad::ObjectId>& ids) {
    int n = 0;
    // The first batch of an empty selection is taken whole when its first id is not null and
    // adjacent_find with >= finds nothing, that is, every id exceeds the one before: 3, 7, 9 is
    // taken, 3, 3, 9 is not.
    if (result.empty() && !removing && !ids.empty() && ids.front() &&
        std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end()) {
      result = ids;
      members.clear();
      membersMade = false;
      print(L"\n找到 %d 个", int(result.size()));
      return;
    }
    // members is rebuilt from result the first time it is needed after a whole take.
    if (!membersMade) {
      members.clear();
      members.insert(result.begin(), result.end());
      membersMade = true;
    }
    // Removal says nothing; ids not in the selection are ignored.
    if (removing) {
      std::unordered_set<cad::ObjectId> gone;
      for (auto id : ids)
        if (members.erase(id)) gone.insert(id);
      if (!gone.empty())
        result.erase(std::remove_if(result.begin(), result.end(), [&](cad::ObjectId id) { return gone.count(id) > 0; }),
                     result.end());
      return;
    }
    for (auto id : ids) {
      if (members.insert(id).second) {
        result.push_back(id);
        ++n;
      }
    }
    // n counts only ids new to the selection: picking a selected entity again says 0.
    print(L"\n找到 %d 个", n);
  };
  // A new selection drops the windows of the last one.
  sel().windows.clear();
  detail::PromptKindScope kind(L"selection");
  auto applyPolygon = [&](const std::vector<Point2d>& poly, bool crossing) {
    // Only windows that add are kept for lastSelectionWindows.
    if (!removing) sel().windows.push_back(poly);
    apply(selectPolygon(poly, crossing, flt));
  };
  for (;;) {
    prompt(removing ? (removePrompt.empty() ? L"\n删除对象: " : removePrompt)
                    : (addPrompt.empty() ? L"\n选择对象: " : addPrompt));
    detail::Event e = detail::readReply();
    switch (e.kind) {
      case detail::Event::Escape:
        return kCancel;
      case detail::Event::Enter:  // or Space, or a right click
        // Ending with nothing selected gives kError.
        return result.empty() ? kError : kNormal;
      case detail::Event::SelSet: {
        // Text that is no whole number becomes 0, which names no set, so nothing is added.
        SelSet s = os::wholeFromText(e.text).value_or(0);
        std::vector<cad::ObjectId> ids;
        for (auto id : ssIds(s))
          if (entityMatchesFilter(id, flt)) ids.push_back(id);
        apply(ids);
        break;
      }
      case detail::Event::Window:
      case detail::Event::Crossing:
        applyPolygon(rectangle(e.p1, e.p2), e.kind == detail::Event::Crossing);
        break;
      case detail::Event::Pick:
      case detail::Event::Point: {
        // Picks by handle skip the range check; other points outside the drawing are refused and
        // the loop asks again.
        if (!(e.kind == detail::Event::Pick && e.byHandle) && !detail::withinDrawing(e.p1)) {
          refuseReply(detail::kOutsideDrawing);
          break;
        }
        cad::ObjectId hit = (e.kind == detail::Event::Pick && e.byHandle) ? idFromHandle(e.text)
                                                                         : entityAt(e.p1, pickAperture());
        // A pick event that hits selects that entity (nothing if the filter refuses it), even
        // while W or C waits.
        if (hit && e.kind == detail::Event::Pick) {
          if (entityMatchesFilter(hit, flt)) apply({hit});
          else apply({});
          break;
        }
        // A clicked point on an entity selects it unless W or C waits, in which case it starts the
        // window.
        if (hit && pendingMode.empty()) {
          if (entityMatchesFilter(hit, flt)) apply({hit});
          else apply({});
          break;
        }
        // An empty spot starts a window: right to left makes it a crossing.
        Point3d other;
        int r = getCorner(e.p1, L"\n指定对角点:", other);
        if (r == kCancel) return kCancel;
        // Any answer to the corner but a point or Escape drops the window, and W or C stays
        // waiting.
        if (r != kNormal) break;
        // Without W or C the direction decides: first (10,0) with other (2,5) is a crossing, with
        // (20,5) a window. W always makes a window.
        bool crossing = pendingMode == L"C" || (pendingMode.empty() && other.x < e.p1.x);
        applyPolygon(rectangle(e.p1, other), crossing);
        pendingMode.clear();
        break;
      }
      case detail::Event::Text: {
        std::wstring t = os::toUpper(e.text);
        Point3d p;
        // Typed coordinates start a window like a click on an empty spot, even over an entity.
        if (parsePoint(e.text, p)) {
          if (!detail::withinDrawing(p)) {
            refuseReply(detail::kOutsideDrawing);
            break;
          }
          Point3d other;
          int r = getCorner(p, L"\n指定对角点:", other);
          if (r == kCancel) return kCancel;
          if (r != kNormal) break;
          bool crossing = pendingMode == L"C" || (pendingMode.empty() && other.x < p.x);
          applyPolygon(rectangle(p, other), crossing);
          pendingMode.clear();
          break;
        }
        if (t == L"R" || t == L"REMOVE") {
          // R and A switch between removing and adding for the answers that follow.
          removing = true;
        } else if (t == L"A" || t == L"ADD") {
          removing = false;
        } else if (t == L"ALL") {
          // Model space only, unlike ssGet's "X", and with no visibility check.
          apply(selectAll(flt, false));
        } else if (t == L"L" || t == L"LAST") {
          cad::ObjectId last = lastSelectable();
          apply(last && entityMatchesFilter(last, flt) ? std::vector<cad::ObjectId>{last}
                                                       : std::vector<cad::ObjectId>{});
        } else if (t == L"P" || t == L"PREVIOUS") {
          std::vector<cad::ObjectId> ids;
          // Erased ids of the previous selection are left out.
          for (auto id : sel().previous)
            if (!id.isErased() && entityMatchesFilter(id, flt)) ids.push_back(id);
          apply(ids);
        } else if (t == L"W" || t == L"C") {
          pendingMode = t;
        } else if (t == L"WP" || t == L"CP") {
          std::vector<Point3d> poly;
          // Corners are asked until an answer that is no point; Escape cancels the whole
          // selection, and fewer than three corners select nothing.
          for (;;) {
            Point3d q;
            const Point3d* base = poly.empty() ? nullptr : &poly.back();
            int r = getPoint(base, poly.empty() ? L"\n第一圈围点:" : L"\n指定直线的端点:", q);
            if (r == kCancel) return kCancel;
            if (r != kNormal) break;
            poly.push_back(q);
          }
          applyPolygon(plan(poly), t == L"CP");
        } else {
          // Any other text is refused and the prompt repeats.
          refuseReply(L"\n*无效选择*");
        }
        break;
      }
      default:
        break;
    }
    // With single, the first answer that leaves something selected ends the loop; answers that
    // select nothing ask again.
    if (single && !result.empty()) return kNormal;
  }
}

}  // namespace

// Makes a set by mode: "X" all of model and paper space; "W" or "C" the rectangle of the first two
// points; "WP" or "CP" the polygon of the points; "L" the last selectable entity; "P" the previous
// selection; "I" the pickfirst ids; empty or starting with ':' the interactive loop. Every mode
// applies the filter. An empty result is kError and keeps the previous selection.
int ssGet(const std::wstring& modeIn, const std::vector<Point3d>& points, const SelFilter& flt, SelSet& out) {
  out = 0;
  // At kMaxSelectionSets live sets no set is made until one is freed with ssFree.
  if (liveSelectionSetCount() >= kMaxSelectionSets) {
    printText(L"\n** 选择集太多 **");
    return kError;
  }
  std::wstring mode = os::toUpper(modeIn);
  std::vector<cad::ObjectId> ids;
  bool distinct = false;
  if (mode == L"X") {
    ids = selectAll(flt, true);
    distinct = true;
  } else if (mode == L"W" || mode == L"C") {
    if (points.size() < 2) return kError;
    ids = selectPolygon(rectangle(points[0], points[1]), mode == L"C", flt);
  } else if (mode == L"WP" || mode == L"CP") {
    ids = selectPolygon(plan(points), mode == L"CP", flt);
  } else if (mode == L"L") {
    cad::ObjectId last = lastSelectable();
    if (last && entityMatchesFilter(last, flt)) ids.push_back(last);
  } else if (mode == L"P") {
    for (auto id : sel().previous)
      if (!id.isErased() && entityMatchesFilter(id, flt)) ids.push_back(id);
  } else if (mode == L"I") {
    for (auto id : sel().pickfirst)
      if (!id.isErased() && entityMatchesFilter(id, flt)) ids.push_back(id);
  } else if (mode.empty() || mode[0] == L':') {
    // ":S" is looked for anywhere in the mode; it makes the loop end after one answer that selects
    // something.
    int r = interactive(L"", L"", flt, mode.find(L":S") != std::wstring::npos, ids);
    if (r == kCancel) return kCancel;
  } else {
    return kError;
  }
  if (ids.empty()) return kError;
  // Stored as selected, before makeSet drops nulls and repeats.
  sel().previous = ids;
  out = makeSet(std::move(ids), distinct);
  return kNormal;
}

// The window or crossing test of selectPolygon on a given list of ids instead of the index: only
// those owned by model space and selectable are tested, in the list's order.
std::vector<cad::ObjectId> selectAmong(const std::vector<cad::ObjectId>& candidates, bool crossing,
                                       const Point3d& corner1, const Point3d& corner2, const SelFilter& flt) {
  std::vector<cad::ObjectId> out;
  cad::Database* db = curDatabase();
  if (!db) return out;
  const std::vector<Point2d> poly = rectangle(corner1, corner2);
  const cad::ObjectId space = db->modelSpaceId();
  for (cad::ObjectId id : candidates) {
    bool hit = false;
    {
      // Opened in a block of its own, so this ObjectPtr is gone before entityMatchesFilter opens
      // the entity again.
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent || ent->ownerId() != space || !selectable(ent.get())) continue;
      Outline o = outlineOf(ent.get());
      hit = crossing ? outlineCrosses(o, poly) : outlineInside(o, poly);
    }
    if (hit && entityMatchesFilter(id, flt)) out.push_back(id);
  }
  return out;
}

// As ssGet, with the interactive loop's add and remove prompts given; any other mode goes to ssGet
// with no points, so "W", "C", "WP" and "CP" select nothing and give kError.
int ssGetWithPrompts(const std::wstring& modeIn, const std::wstring& addPrompt, const std::wstring& removePrompt,
                     const SelFilter& flt, SelSet& out) {
  std::wstring mode = os::toUpper(modeIn);
  if (!(mode.empty() || mode[0] == L':')) return ssGet(modeIn, {}, flt, out);
  out = 0;
  // Unlike ssGet, reaching the set limit says nothing.
  if (liveSelectionSetCount() >= kMaxSelectionSets) return kError;
  std::vector<cad::ObjectId> ids;
  int r = interactive(addPrompt, removePrompt, flt, mode.find(L":S") != std::wstring::npos, ids);
  if (r == kCancel) return kCancel;
  if (ids.empty()) return kError;
  sel().previous = ids;
  out = makeSet(ids);
  return kNormal;
}

// A new set of the ids with nulls and repeats dropped; the previous selection is left as it was.
SelSet ssFromIds(const std::vector<cad::ObjectId>& ids) { return makeSet(ids); }

namespace detail {

// The windows of the last interactive selection, in plan with z = 0.
std::vector<std::vector<Point3d>> lastSelectionWindows() {
  std::vector<std::vector<Point3d>> out;
  for (const auto& poly : sel().windows) {
    out.emplace_back();
    for (const auto& q : poly) out.back().push_back(Point3d(q.x, q.y, 0));
  }
  return out;
}

// Whether p lies in plan inside any window of three or more corners.
bool insideWindows(const Point3d& p, const std::vector<std::vector<Point3d>>& windows) {
  for (const auto& w : windows)
    if (w.size() >= 3 && insidePolygon(Point2d(p.x, p.y), plan(w))) return true;
  return false;
}

}  // namespace detail

// Set 0 makes a new set holding id alone, an empty one for a null id. Otherwise id joins the set
// once; an erased or invalid id or an unknown set gives kError, and a null id leaves the set as it
// was with kNormal.
int ssAdd(cad::ObjectId id, SelSet set, SelSet& out) {
  if (set == 0) {
    out = makeSet(id ? std::vector<cad::ObjectId>{id} : std::vector<cad::ObjectId>{});
    return kNormal;
  }
  auto it = sel().sets.find(set);
  if (it == sel().sets.end()) return kError;
  if (id) {
    if (id.isErased() || !id.isValid()) return kError;
    addUnique(it->second, id);
  }
  out = set;
  return kNormal;
}

// Takes out the first occurrence of id; kError when the set or the id is missing.
int ssDel(cad::ObjectId id, SelSet set) {
  auto it = sel().sets.find(set);
  if (it == sel().sets.end()) return kError;
  auto& v = it->second;
  auto pos = std::find(v.begin(), v.end(), id);
  if (pos == v.end()) return kError;
  v.erase(pos);
  return kNormal;
}

// length is 0 for an unknown set.
int ssLength(SelSet set, std::int32_t& length) {
  auto it = sel().sets.find(set);
  if (it == sel().sets.end()) {
    length = 0;
    return kError;
  }
  length = std::int32_t(it->second.size());
  return kNormal;
}

// Index from 0; out of range or an unknown set gives a null id and kError.
int ssName(SelSet set, std::int32_t index, cad::ObjectId& id) {
  auto it = sel().sets.find(set);
  if (it == sel().sets.end() || index < 0 || size_t(index) >= it->second.size()) {
    id = {};
    return kError;
  }
  id = it->second[index];
  return kNormal;
}

// A linear search of the set.
bool ssMember(SelSet set, cad::ObjectId id) {
  auto it = sel().sets.find(set);
  return it != sel().sets.end() && std::find(it->second.begin(), it->second.end(), id) != it->second.end();
}

// A copy of the set's ids, empty for an unknown set.
std::vector<cad::ObjectId> ssIds(SelSet set) {
  auto it = sel().sets.find(set);
  return it == sel().sets.end() ? std::vector<cad::ObjectId>{} : it->second;
}

// Frees a place under kMaxSelectionSets; the number is not given out again before resetSelection.
int ssFree(SelSet set) { return sel().sets.erase(set) ? kNormal : kError; }

int liveSelectionSetCount() { return int(sel().sets.size()); }

// Set 0 clears pickfirst; otherwise pickfirst becomes a copy of the set's ids, so later edits to
// the set do not reach it.
int ssSetFirst(SelSet set, SelSet) {
  if (set == 0) {
    sel().pickfirst.clear();
    return kNormal;
  }
  auto it = sel().sets.find(set);
  if (it == sel().sets.end()) return kError;
  sel().pickfirst = it->second;
  return kNormal;
}

// Each call makes a new set of the pickfirst ids, live until freed; kError when pickfirst is
// empty.
int ssGetFirst(SelSet& out) {
  out = 0;
  if (sel().pickfirst.empty()) return kError;
  out = makeSet(sel().pickfirst);
  return kNormal;
}

std::vector<cad::ObjectId> pickfirstIds() { return sel().pickfirst; }
std::vector<cad::ObjectId> previousSelection() { return sel().previous; }

// Drops every set, pickfirst, previous selection and window, and numbering starts again at 1.
void resetSelection() { sel() = SelState{}; }

}  // namespace ed
