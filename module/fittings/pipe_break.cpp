#include "module/fittings/pipe_break.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "module/fittings/fitting_common.h"
#include "module/model/component_types.h"
#include "module/model/device_reach.h"
#include "module/model/draw_engine.h"
#include "module/model/seams.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/segment_index.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/document.h"
#include "platform/geom/curves.h"

namespace {

using geom::Point3d;

// How close two runs must pass to meet, and the nearest a cut may come to
// another cut point (a shorter piece would be no pipe at all).
constexpr double kMeetTol = 1e-6;
constexpr double kMinPiece = 1.0;

struct Run {
  cad::ObjectId id;
  PipeRun geo;
  std::wstring layer, number;
};

// A linear component's run; false for anything else.
bool readRun(cad::ObjectId id, Run& run) {
  if (!ReadPipeRun(id, run.geo)) return false;
  run.id = id;
  run.layer = LayerOf(id);
  StringArray attrs;
  GetGjNumberAndAttrs(id, run.number, attrs);
  return true;
}

// The cut points of a run, each with its place along the run: the plan
// length from the start on an arc, the distance from the start on a straight
// run (a riser has no plan length).
struct Cut {
  double at;
  Point3d p;
};

double placeOn(const PipeRun& r, const Point3d& p) { return r.isArc() ? r.along(p) : r.start.distanceTo(p); }

// Puts p among the cut points, which run in order from the start to the end
// of the run. Points within kMinPiece of a cut point already there add
// nothing.
void insertCut(const PipeRun& r, std::vector<Cut>& cuts, const Point3d& p) {
  for (const Cut& c : cuts)
    if (c.p.distanceTo(p) < kMinPiece) return;
  const Cut cut{placeOn(r, p), p};
  cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), cut, [](const Cut& a, const Cut& b) { return a.at < b.at; }),
              cut);
}

// The plan figure of a run: its arc or its chord.
geom::Curve2d planCurve(const PipeRun& r) { return geom::Curve2d::fromBulge(r.start.toPlan(), r.end.toPlan(), r.bulge); }

bool isRiser(const PipeRun& r) { return !r.isArc() && r.start.toPlan().distanceTo(r.end.toPlan()) < kMinPiece; }

// Where another run of the layer meets r in space, as points of r. Two
// straight runs meet where their segments do; where an arc is concerned,
// where their plan figures meet at one elevation, and a riser where it
// stands on the arc within its height.
std::vector<Point3d> meetings(const PipeRun& r, const PipeRun& o) {
  std::vector<Point3d> out;
  if (!r.isArc() && !o.isArc()) {
    if (auto p = geom::LineSeg3d(r.start, r.end).intersectWith(geom::LineSeg3d(o.start, o.end), kMeetTol))
      out.push_back(*p);
    return out;
  }
  auto withinHeight = [](const PipeRun& riser, double z) {
    return z >= std::min(riser.start.z, riser.end.z) - kMeetTol && z <= std::max(riser.start.z, riser.end.z) + kMeetTol;
  };
  if (isRiser(o)) {  // r is the arc
    const Point3d c = r.closestPointTo(o.start);
    if (c.toPlan().distanceTo(o.start.toPlan()) <= kMeetTol && withinHeight(o, c.z)) out.push_back(c);
    return out;
  }
  if (isRiser(r)) {  // o is the arc
    const Point3d c = o.closestPointTo(r.start);
    if (c.toPlan().distanceTo(r.start.toPlan()) <= kMeetTol && withinHeight(r, c.z))
      out.push_back(Point3d(r.start.x, r.start.y, c.z));
    return out;
  }
  for (const geom::Point2d& q : geom::intersect(planCurve(r), planCurve(o), geom::Extend::None, kMeetTol)) {
    const Point3d onR = r.pointAt(r.along(Point3d(q.x, q.y, 0)));
    const Point3d onO = o.pointAt(o.along(Point3d(q.x, q.y, 0)));
    if (std::fabs(onR.z - onO.z) <= kMeetTol) out.push_back(onR);
  }
  return out;
}


// The data of a component that its create routine does not write: its own
// component lines, its attribute lines after the primary stamp, and its kind
// when it runs through floors.
struct CarriedData {
  StringArray ownParams, extraAttrs;
  std::wstring kind;
};

CarriedData carriedData(cad::ObjectId id) {
  CarriedData d;
  GetXdataLines(id, kXdataExternalGj, d.ownParams);
  StringArray attrs;
  GetXdataLines(id, kXdataAttrs, attrs);
  if (attrs.size() > 2) d.extraAttrs.assign(attrs.begin() + 2, attrs.end());
  GetGjSpecial(id, &d.kind, nullptr, nullptr);
  return d;
}

void carryOver(cad::ObjectId piece, const CarriedData& d) {
  StringArray lines = d.ownParams;
  if (!lines.empty()) SetXdataLines(piece, kXdataExternalGj, lines, nullptr);
  lines = d.extraAttrs;
  if (!lines.empty()) SetXdataLines(piece, kXdataAttrs, lines, nullptr);
  if (d.kind == kGjKindThrough) SetGjSpecial(nullptr, &d.kind, piece, nullptr, nullptr);
}

// Makes the pieces of one cut run in place of it: its entities go, the
// pieces come. All or nothing: when a piece of a length that makes a pipe
// cannot be made, the run stays as it was and false is answered.
bool remakeRun(const Run& run, const std::vector<Cut>& cuts,
               const std::unordered_map<std::wstring, cad::ObjectIdArray>& byOwner, cad::ObjectIdArray& pieces) {
  const CarriedData carried = carriedData(run.id);
  DrawingStep step;
  auto own = byOwner.find(FirstAttrLine(run.id));
  if (own != byOwner.end()) EraseEntities(own->second);
  EraseEntity(run.id);
  cad::ObjectIdArray made;
  const double length = run.geo.planLength();
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const Point3d &p1 = cuts[k].p, &p2 = cuts[k + 1].p;
    const int vertical = p1.planDistanceTo(p2) < 1.0 ? 1 : 0;
    // A piece of an arc turns through its share of the arc's angle.
    const double share = cuts[k + 1].at - cuts[k].at;
    const double bulge = run.geo.isArc() && length > 0 && !vertical
                             ? geom::bulgeFromSweep(geom::sweepFromBulge(run.geo.bulge) * share / length)
                             : 0.0;
    const cad::ObjectId id = g_createGjCb(run.layer, run.number, p1, p2, bulge, vertical);
    if (id.isNull()) {
      if (p1.distanceTo(p2) >= kMinPiece) return false;  // the step rolls back
      continue;
    }
    carryOver(id, carried);
    g_decorateGjCb(run.layer, id);
    made.push_back(id);
  }
  if (made.empty()) return false;
  step.keep();
  for (cad::ObjectId id : made) {
    RefreshSolid3dOfEntity(run.layer, id, ed::curDatabase());
    pieces.push_back(id);
  }
  return true;
}

}  // namespace

void BreakPipesAtIntersections(const std::wstring& types, cad::ObjectIdArray& out, cad::ObjectIdArray chosen) {
  if (!g_createGjCb || !g_decorateGjCb) return;
  out.clear();

  // The chosen runs, each once.
  std::vector<Run> runs;
  {
    std::unordered_set<cad::ObjectId> seen;
    for (cad::ObjectId id : chosen) {
      Run r;
      if (seen.insert(id).second && readRun(id, r)) runs.push_back(std::move(r));
    }
  }

  // Every run of the types on the floor, under its box.
  std::vector<Run> floor;
  SegmentBoxIndex floorIndex;
  {
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(types, L"", ids, nullptr);
    for (cad::ObjectId id : ids) {
      Run r;
      if (!readRun(id, r)) continue;
      Point3d lo, hi;
      r.geo.box(lo, hi);
      floorIndex.add(lo, hi, floor.size());
      floor.push_back(std::move(r));
    }
  }

  // The taps.
  std::vector<Point3d> taps;
  SegmentBoxIndex tapIndex;
  {
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(kTapTypes, L"", ids, nullptr);
    for (cad::ObjectId id : ids) {
      Point3d p;
      if (!IsPointGj(id, p)) continue;
      tapIndex.add(p, p, taps.size());
      taps.push_back(p);
    }
  }

  MeterScope meter(L"相交打断", int(2 * runs.size()));
  // Cut points of each chosen run, an arc's as a straight run's: where it
  // lies, not along its chord.
  std::vector<std::vector<Cut>> cuts(runs.size());
  for (std::size_t n = runs.size(); n-- > 0;) {
    meter.at(int(runs.size() - 1 - n));
    const Run& r = runs[n];
    cuts[n] = {{0.0, r.geo.start}, {r.geo.isArc() ? r.geo.planLength() : r.geo.start.distanceTo(r.geo.end), r.geo.end}};
    Point3d lo, hi;
    r.geo.box(lo, hi);
    for (std::size_t j : floorIndex.query(lo, hi, kMeetTol)) {
      const Run& o = floor[j];
      if (o.id == r.id || o.layer != r.layer) continue;
      for (const Point3d& p : meetings(r.geo, o.geo)) insertCut(r.geo, cuts[n], p);
    }
    for (std::size_t t : tapIndex.query(lo, hi, kPipeJunctionReach)) {
      const Point3d foot = r.geo.closestPointTo(taps[t]);
      if (taps[t].distanceTo(foot) < kPipeJunctionReach) insertCut(r.geo, cuts[n], foot);
    }
  }

  // The decorations of every cut run, by the handle of their primary.
  std::unordered_map<std::wstring, cad::ObjectIdArray> byOwner;
  {
    std::unordered_set<std::wstring> owners;
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (cuts[i].size() > 2) owners.insert(FirstAttrLine(runs[i].id));
    if (!owners.empty()) {
      cad::ObjectIdArray ids;
      CollectIdsByLayerAndNumber(GetGjLayersOfTypes(types, L"图层"), L"", ids, nullptr);
      for (cad::ObjectId id : ids) {
        std::wstring owner = FirstAttrLine(id);
        if (owners.count(owner) && owner != GetHandleText(id)) byOwner[owner].push_back(id);
      }
    }
  }

  for (std::size_t i = 0; i < runs.size(); ++i) {
    meter.at(int(runs.size() + i));
    if (cuts[i].size() <= 2 || !remakeRun(runs[i], cuts[i], byOwner, out)) out.push_back(runs[i].id);
  }
}
