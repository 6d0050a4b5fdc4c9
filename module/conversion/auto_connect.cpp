// Auto-connect: collinear runs of one name joined across small gaps.
#include "module/conversion/network_passes.h"

#include <algorithm>
#include <cwctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <iterator>
#include <map>
#include <span>
#include <string_view>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "module/conversion/network_shared.h"
#include "module/conversion/network_index.h"
#include "module/conversion/source_curves.h"
#include "module/model/component_types.h"
#include "module/model/linear_entities.h"
#include "module/model/pipe_series.h"
#include "module/model/picking.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/selection.h"
#include "platform/geom/cells.h"
#include "platform/geom/curves.h"

using namespace netpass;

namespace {

// Runs join when they lie on one line within 5 degrees (this is its sine)
// and 1.0 of each other, as the geometry library's collinearity test has it.
constexpr double kJoinAngleSine = 0.0871557427;
constexpr double kJoinLineDistance = 1.0;

// The plan reach along which two collinear runs share their line: the
// length of the overlap of b on a (0 or less when they do not overlap).
double sharedLength(const Point3d& as, const Point3d& ae, const Point3d& bs, const Point3d& be) {
  const Vector3d d = ae - as;
  const double len = d.length();
  if (len < 1e-9) return 0;
  const Vector3d u = d * (1.0 / len);
  const double t0 = (bs - as).dot(u), t1 = (be - as).dot(u);
  return std::min(len, std::max(t0, t1)) - std::max(0.0, std::min(t0, t1));
}

// The slots of the runs that may join A: every run that lies on A's line
// and comes within the gap limit of it (or shares a stretch of it) is among
// them. Such a run starts within 1 of the line and runs along it within 5
// degrees; for a level run along a plan axis its box then meets the strip
// of the line from the gap limit before A to the gap limit after it, 1 to
// either side (its start is within 1 of the line, and it reaches that
// stretch of the line's length), so only that strip is looked at. For any
// other run, the box of A grown by the gap limit.
std::vector<std::size_t> joinCandidates(const SegmentIndex& all, const GjSegment& a, double gapLimit) {
  const bool level = a.start.z == a.end.z;
  const bool alongX = a.start.y == a.end.y && a.start.x != a.end.x;
  const bool alongY = a.start.x == a.end.x && a.start.y != a.end.y;
  if (!level || !(alongX || alongY)) return all.queryAlong(a.start, a.end, gapLimit);
  // Room for rounding on every side.
  constexpr double kSlack = 2.0;
  const double reach = gapLimit + kSlack;
  Point3d p = a.start, q = a.end;
  if (alongX) {
    p.x = std::min(a.start.x, a.end.x) - reach;
    q.x = std::max(a.start.x, a.end.x) + reach;
  } else {
    p.y = std::min(a.start.y, a.end.y) - reach;
    q.y = std::max(a.start.y, a.end.y) + reach;
  }
  return all.queryAlong(p, q, kSlack);
}

// The queue's entries by id, to take a joined B out of it: how often an id
// waits in the queue, and how many of its entries are to be passed over.
struct Waiting {
  int queued = 0, dropped = 0;
};

// What the steps of the pass share. The queue holds places of runs: below
// base one of held (the new runs kept apart), from base on a slot of all
// (less base); a joined run is appended.
struct Connecting {
  Connecting(PipeNetwork& n, SegmentIndex& a, const GjSegmentArray& h) : net(n), all(a), held(h), base(h.size()) {}
  PipeNetwork& net;
  SegmentIndex& all;
  const GjSegmentArray& held;
  const std::size_t base;
  std::vector<std::size_t> queue;
  IdTable<Waiting> waiting;
  // When no id is listed twice, a run of the list is found by the slot it
  // was read from, without the index's map by id (the runs appended are
  // new entities: the ids stay apart).
  bool idsApart = true;

  const GjSegment& runAt(std::size_t place) const { return place < base ? held[place] : all.at(place - base); }
  // The first live slot of the id, known to be the slot read from when
  // read from the list.
  long slotOf(cad::ObjectId id, std::size_t readFrom, bool fromList) const {
    if (idsApart && fromList) return all.alive(readFrom) && all.at(readFrom).id == id ? long(readFrom) : -1;
    return all.find(id);
  }
};

bool idsApartIn(const SegmentIndex& all) {
  IdTable<char> listed;
  for (std::size_t slot = 0; slot < all.slotCount(); ++slot) {
    char& seen = listed[all.at(slot).id];
    if (seen) return false;
    seen = 1;
  }
  return true;
}

// Of the pairs of points, in order, the one whose distance better() last
// prefers to the best so far (-1 before any), as x and y.
template <std::size_t N, class Better>
void pickEnds(const Point3d (&pairs)[N][2], Point3d& x, Point3d& y, Better better) {
  double best = -1;
  for (const auto& pr : pairs) {
    const double d = pr[0].distanceTo(pr[1]);
    if (better(d, best)) {
      best = d;
      x = pr[0];
      y = pr[1];
    }
  }
}

// The ends p-q of the run that joins A and B, when they join: collinear
// runs that share a stretch of their line merge end to end whatever the
// gap rule says (the shared stretch counts once); others join when the gap
// between their nearest ends is over 10 and under the gap limit. Pipes
// (and overlapping runs) take any ends, the others A's far end to B's.
bool joinEnds(const GjSegment& a, const GjSegment& b, bool pipe, bool overlapping, double gapLimit, Point3d& p,
              Point3d& q) {
  Point3d ja, jb;
  const bool anyEnds = pipe || overlapping;
  if (anyEnds) {
    const Point3d pairs[4][2] = {{a.start, b.start}, {a.start, b.end}, {a.end, b.start}, {a.end, b.end}};
    pickEnds(pairs, ja, jb, [](double d, double best) { return best < 0 || d < best; });
  } else {
    ja = a.end.distanceTo(b.start) > a.start.distanceTo(b.start) ? a.start : a.end;
    jb = b.end.distanceTo(ja) > b.start.distanceTo(ja) ? b.start : b.end;
  }
  const double gap = ja.distanceTo(jb);
  if (!overlapping && !(gap > 10.0 && gap < gapLimit)) return false;
  if (anyEnds) {
    const Point3d pts[4] = {a.start, a.end, b.start, b.end};
    const Point3d pairs[6][2] = {{pts[0], pts[1]}, {pts[0], pts[2]}, {pts[0], pts[3]},
                                 {pts[1], pts[2]}, {pts[1], pts[3]}, {pts[2], pts[3]}};
    pickEnds(pairs, p, q, [](double d, double far) { return d > far; });
  } else {
    p = a.end.distanceTo(b.start) < a.start.distanceTo(b.start) ? a.start : a.end;
    q = b.end.distanceTo(p) < b.start.distanceTo(p) ? b.start : b.end;
  }
  return true;
}

// Replaces A (at aPlace) and B (at slot) by the run p-q; false when that
// run cannot be made. The joined run is queued, and B leaves the queue.
bool joinPair(Connecting& c, std::size_t aPlace, const GjSegment& a, std::size_t slot, const GjSegment& b,
              const Point3d& p, const Point3d& q, bool overlapping) {
  PipeNetwork& net = c.net;
  SegmentIndex& all = c.all;
  const int vertical = p.planDistanceTo(q) < 1.0 ? 1 : 0;
  // The joined run keeps A's number, or B's when A still waits for a
  // label of the drawing.
  GjSegment joined(cad::ObjectId(), p, q, a.name, a.number == kAutoNumber ? b.number : a.number);
  if (net.variant == NetworkVariant::Pipe || overlapping) {
    // A kinked join need not cover A and B by the overlap rule: make the
    // new run first and erase the two it replaces explicitly.
    joined.id = createRun(joined, p, q, vertical);
    if (joined.id.isNull()) return false;
    for (cad::ObjectId old : {a.id, b.id}) {
      long s = c.slotOf(old, old == b.id ? slot : aPlace - c.base, old == b.id || aPlace >= c.base);
      if (s >= 0) all.remove(std::size_t(s));
      EraseEntity(old);
    }
    RemoveOverlappedIndexed(all, p, q, 0.0, &net.bulges);  // third runs lying on the join
  } else {
    joined.id = createRun(joined, p, q, vertical);
    if (joined.id.isNull()) return false;
    all.remove(slot);
    EraseEntity(b.id);
    long s = c.slotOf(a.id, aPlace - c.base, aPlace >= c.base);
    if (s >= 0) all.remove(std::size_t(s));
    EraseEntity(a.id);
  }
  // B leaves the queue when it is still waiting there.
  if (Waiting* wb = c.waiting.find(b.id); wb && wb->queued > 0) {
    ++wb->dropped;
    --wb->queued;
  }
  net.made.insert(joined.id);
  inheritLayer(net, a.id, joined.id);
  // Appending to all may move its list: A is not read after this.
  const cad::ObjectId joinedId = joined.id;
  c.queue.push_back(c.base + all.append(std::move(joined)));
  ++c.waiting[joinedId].queued;
  return true;
}

// Joins the run at aPlace with the first run (last candidate first) that
// lies on its line, is of its name and joins it.
void joinFirst(Connecting& c, std::size_t aPlace, const GjSegment& a) {
  const PipeNetwork& net = c.net;
  SegmentIndex& all = c.all;
  const auto slots = joinCandidates(all, a, net.gapLimit);
  const geom::LineSeg3d aLine(a.start, a.end);
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    const std::size_t slot = *it;
    if (!all.alive(slot)) continue;
    // Read before the list changes: B's slot is only taken out, never moved.
    const GjSegment& b = all.at(slot);
    // The cheap test first: most runs near A are not on its line.
    if (b.id == a.id || !aLine.isColinearWithin({b.start, b.end}, kJoinAngleSine, kJoinLineDistance)) continue;
    if (b.name != a.name || RunBends(net, b.id)) continue;
    const bool overlapping = sharedLength(a.start, a.end, b.start, b.end) > 1.0;
    Point3d p, q;
    if (!joinEnds(a, b, net.variant == NetworkVariant::Pipe, overlapping, net.gapLimit, p, q)) continue;
    if (joinPair(c, aPlace, a, slot, b, p, q, overlapping)) return;
  }
}

}  // namespace

void AutoConnectPipes(PipeNetwork& net) {
  // New runs that are the end of the list, as the conversion hands them
  // over, wait by their slots there rather than as a second copy.
  const bool moved = net.newAtEnd > 0 && net.newSegments.empty();
  const std::size_t count = moved ? std::min(net.newAtEnd, net.allSegments.size()) : net.newSegments.size();
  const bool atEnd = moved || (count <= net.allSegments.size() &&
                               std::equal(net.newSegments.begin(), net.newSegments.end(),
                                          net.allSegments.end() - std::ptrdiff_t(count)));
  net.newAtEnd = 0;
  GjSegmentArray held;
  if (!atEnd) held = std::move(net.newSegments);
  net.newSegments = {};
  // The runs along the plan axes are found by their lines: joining a line's
  // pieces one by one then costs a few look-ups a join, not a walk along the
  // run it has grown to. The boxes recognition kept are not needed.
  net.keptBoxes = {};
  // Every join takes at least one run out of the list and appends one: room
  // for as many appends as there are runs keeps the list from moving.
  const std::size_t room = 2 * net.allSegments.size();
  SegmentIndex all(std::move(net.allSegments), SegmentIndex::ByLines{&net.bulges, room});
  Connecting c(net, all, held);
  c.queue.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) c.queue.push_back(atEnd ? all.slotCount() - count + i : i);
  for (std::size_t place : c.queue) ++c.waiting[c.runAt(place).id].queued;
  c.idsApart = idsApartIn(all);
  Progress progress(L"自动连接", int(c.queue.size()));
  const int total = int(c.queue.size());
  for (std::size_t head = 0; head < c.queue.size();) {
    const std::size_t aPlace = c.queue[head++];
    const GjSegment& a = c.runAt(aPlace);
    Waiting& w = c.waiting[a.id];
    --w.queued;
    progress.at(total - int(c.queue.size() - head));
    if (w.dropped > 0) {
      --w.dropped;
      continue;
    }
    if (a.id.isErased()) continue;  // a join before took it away
    if (all.size() == 0) continue;
    // An arc or a curve keeps its ends: it is never joined into a straight run.
    if (RunBends(net, a.id)) continue;
    joinFirst(c, aPlace, a);
  }
  // The index waits for the crossings.
  keepIndex(net, std::move(all), net.allSegments);
  net.newSegments.clear();
}
