#include "module/conversion/circuit_trace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "module/conversion/network_index.h"
#include "module/model/component_types.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"

using geom::Point3d;
using geom::Vector3d;

namespace {

cad::Database* workingDb() { return ed::docManager().curDocument()->database(); }

Vector3d unitOr(const Vector3d& v, const Vector3d& fallback) {
  const double l = v.length();
  return l > 1e-12 ? v / l : fallback;
}

// The four corners of the band around start-end, half width w each side.
std::vector<Point3d> band(const Point3d& start, const Point3d& end, double w) {
  const Vector3d u = unitOr(end - start, Vector3d(1, 0, 0));
  const Vector3d n(-u.y, u.x, 0);
  return {start + n * w, end + n * w, end - n * w, start - n * w};
}

// The square of side 2d centred on p with two sides along the direction.
std::vector<Point3d> squareAlong(const Point3d& p, const Vector3d& dir, double d) {
  const Vector3d u = unitOr(dir, Vector3d(1, 0, 0));
  return band(p + u * d, p - u * d, d);
}

bool curveEnds(cad::ObjectId id, Point3d& s, Point3d& e) {
  cad::ObjectPtr<cad::Curve> c(id, cad::OpenMode::ForRead);
  if (!c) return false;
  return c->getStartPoint(s) == cad::Status::Ok && c->getEndPoint(e) == cad::Status::Ok;
}

cad::ObjectId appendPiece(std::unique_ptr<cad::Entity> piece, const std::wstring& layer) {
  cad::Entity* raw = piece.release();
  const cad::ObjectId id = AppendToModelSpace(raw, layer, workingDb());
  if (!id.isNull()) raw->close();
  return id;
}

// Splits a curve at the points; the pieces are added on its layer and the
// curve erased. Empty when the split gives nothing (the curve stays).
cad::ObjectIdArray splitCurve(cad::ObjectId id, const std::vector<Point3d>& at) {
  std::vector<std::unique_ptr<cad::Entity>> parts;
  std::wstring layer;
  {
    cad::ObjectPtr<cad::Curve> c(id, cad::OpenMode::ForRead);
    if (!c) return {};
    layer = c->layer();
    if (c->getSplitCurves(at, parts) != cad::Status::Ok || parts.size() < 2) return {};
  }
  cad::ObjectIdArray made;
  for (auto& p : parts) {
    const cad::ObjectId pid = appendPiece(std::move(p), layer);
    if (!pid.isNull()) made.push_back(pid);
  }
  if (made.empty()) return {};
  EraseEntity(id);
  return made;
}

// The ordered work list of untraced pieces with hash membership.
class WorkList {
 public:
  explicit WorkList(const cad::ObjectIdArray& ids) : ids_(ids) {
    for (std::size_t i = 0; i < ids_.size(); ++i) at_.emplace(ids_[i], i);
    taken_.assign(ids_.size(), false);
  }
  bool has(cad::ObjectId id) const {
    auto it = at_.find(id);
    return it != at_.end() && !taken_[it->second];
  }
  void take(cad::ObjectId id) {
    auto it = at_.find(id);
    if (it != at_.end() && !taken_[it->second]) {
      taken_[it->second] = true;
      ++takenCount_;
    }
  }
  // The first untaken piece, or null.
  cad::ObjectId first() {
    while (cursor_ < ids_.size() && taken_[cursor_]) ++cursor_;
    return cursor_ < ids_.size() ? ids_[cursor_] : cad::ObjectId();
  }
  std::size_t takenCount() const { return takenCount_; }
  cad::ObjectIdArray rest() const {
    cad::ObjectIdArray out;
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (!taken_[i]) out.push_back(ids_[i]);
    return out;
  }

 private:
  cad::ObjectIdArray ids_;
  std::unordered_map<cad::ObjectId, std::size_t> at_;  // first position of an id
  std::vector<bool> taken_;
  std::size_t cursor_ = 0, takenCount_ = 0;
};

class Tracer {
 public:
  // devices: the device entities filed; wiring: their primaries.
  Tracer(const CircuitTraceOptions& o, const CrossingIndex& devices, const TracedWiring& wiring,
         const CrossingIndex& pieces, const std::unordered_set<cad::ObjectId>& pieceSet, WorkList& untraced)
      : o_(o), devices_(devices), wiring_(wiring), pieces_(pieces), pieceSet_(pieceSet), untraced_(untraced) {}

  // The first device entity meeting the square of side 2d around p, its
  // sides along p-q.
  cad::ObjectId deviceNear(const Point3d& p, const Point3d& q, double d) const {
    const cad::ObjectIdArray hits = devices_.crossing(squareAlong(p, q - p, d));
    return hits.empty() ? cad::ObjectId() : hits.front();
  }

  // Follows the run leaving `piece` at its end p (q the other end).
  cad::ObjectIdArray follow(cad::ObjectId piece, Point3d p, Point3d q) {
    cad::ObjectIdArray path;
    const double c = o_.connect;
    for (;;) {
      if (cad::ObjectId dev1 = deviceNear(p, q, c); !dev1.isNull()) {
        path.push_back(wiring_.devicePrimaryOf(dev1));
        return path;
      }
      const cad::ObjectId dev2 = deviceNear(p, q, 2 * c);
      cad::ObjectIdArray near = pieces_.crossing({Point3d(p.x - c, p.y + c, 0), Point3d(p.x - c, p.y - c, 0),
                                                  Point3d(p.x + c, p.y - c, 0), Point3d(p.x + c, p.y + c, 0)});
      near.erase(std::remove_if(near.begin(), near.end(),
                                [&](cad::ObjectId id) { return id == piece || !pieceSet_.count(id); }),
                 near.end());
      if (!near.empty() && !dev2.isNull()) {
        path.push_back(wiring_.devicePrimaryOf(dev2));
        return path;
      }
      if (near.size() >= 2) {
        path.push_back({});
        return path;
      }
      if (near.size() == 1) {
        Point3d s, e;
        if (curveEnds(near[0], s, e)) {
          Point3d nextP;
          Point3d nextQ;
          if (p.distanceTo(s) < c) {
            nextP = e;
            nextQ = s;
          } else if (p.distanceTo(e) < c) {
            nextP = s;
            nextQ = e;
          } else {
            path.push_back({});
            return path;
          }
          if (!untraced_.has(near[0])) {
            path.push_back({});
            return path;
          }
          path.push_back(near[0]);
          untraced_.take(near[0]);
          piece = near[0];
          p = nextP;
          q = nextQ;
          continue;
        }
      }
      // Gap search straight on beyond the end.
      const Vector3d w = unitOr(p - q, Vector3d(1, 0, 0));
      cad::ObjectIdArray candidates = pieces_.crossing(band(p, p + w * o_.merge, 30.0));
      candidates.erase(std::remove(candidates.begin(), candidates.end(), piece), candidates.end());
      if (candidates.empty()) {
        path.push_back({});
        return path;
      }
      double best = o_.merge + 1.0;
      cad::ObjectId chosen;
      Point3d cs, ce;
      for (cad::ObjectId k : candidates) {
        if (!untraced_.has(k)) continue;
        Point3d s, e;
        if (!curveEnds(k, s, e)) continue;
        if (!IsSameDirection(s - e, p - q, 0.05) && !IsSameDirection(e - s, p - q, 0.05)) continue;
        const double d = std::min(p.distanceTo(s), p.distanceTo(e));
        if (d < best) {
          best = d;
          chosen = k;
          cs = s;
          ce = e;
        }
      }
      if (!chosen.isNull() && best <= o_.merge) {
        const bool startNear = p.distanceTo(cs) < p.distanceTo(ce);
        const Point3d nb = startNear ? cs : ce, fb = startNear ? ce : cs;
        const cad::ObjectId dev3 = dev2.isNull() ? cad::ObjectId() : deviceNear(nb, fb, c);
        if (dev3.isNull()) {
          path.push_back(chosen);
          untraced_.take(chosen);
          piece = chosen;
          p = fb;
          q = nb;
          continue;
        }
        path.push_back(wiring_.devicePrimaryOf(dev2));
        if (dev3 != dev2) path.push_back(wiring_.devicePrimaryOf(dev3));
        return path;
      }
      path.push_back(dev2.isNull() ? cad::ObjectId() : wiring_.devicePrimaryOf(dev2));
      return path;
    }
  }

 private:
  const CircuitTraceOptions& o_;
  const CrossingIndex& devices_;
  const TracedWiring& wiring_;
  const CrossingIndex& pieces_;
  const std::unordered_set<cad::ObjectId>& pieceSet_;
  WorkList& untraced_;
};

}  // namespace

cad::ObjectId TracedWiring::devicePrimaryOf(cad::ObjectId entity) const {
  auto it = primaryOf.find(entity);
  return it == primaryOf.end() ? cad::ObjectId() : it->second;
}

bool TracedWiring::isPrimaryDevice(cad::ObjectId id) const {
  return !id.isNull() && std::find(devicePrimaries.begin(), devicePrimaries.end(), id) != devicePrimaries.end();
}

cad::ObjectIdArray TracedWiring::sameNumberIds(const cad::ObjectIdArray& ids) const {
  cad::ObjectIdArray out;
  std::unordered_set<std::wstring> numbers;
  for (cad::ObjectId id : ids) {
    const std::wstring n = GetGjNumber(id);
    if (!n.empty()) numbers.insert(n);
  }
  if (numbers.empty()) return out;
  for (cad::ObjectId id : deviceEntities)
    if (numbers.count(GetGjNumber(id))) out.push_back(id);
  return out;
}

void SortPointsByDistance(std::vector<Point3d>* points, const Point3d& reference) {
  std::stable_sort(points->begin(), points->end(), [&](const Point3d& a, const Point3d& b) {
    return a.distanceTo(reference) < b.distanceTo(reference);
  });
}

namespace {

// The ids whose first 属性 line is their own handle: the distinct primary
// devices, with their handle texts.
void collectPrimaryDevices(const cad::ObjectIdArray& ids, cad::ObjectIdArray& primaries, StringArray& handles) {
  for (cad::ObjectId id : ids) {
    std::wstring n;
    StringArray attrs;
    GetGjNumberAndAttrs(id, n, attrs);
    const std::wstring own = GetHandleText(id);
    if (attrs.empty() || attrs[0] != own) continue;
    primaries.push_back(id);
    handles.push_back(own);
  }
}

// What the steps of one tracing share: the device entities, and which
// wiring entity each piece cut from the wiring stands for.
struct TraceRun {
  explicit TraceRun(const CircuitTraceOptions& o) : options(o) {}
  const CircuitTraceOptions& options;
  std::unordered_set<cad::ObjectId> boxEntities;  // of the boxes and cabinets
  CrossingIndex devices;                          // device entities in source space
  std::unordered_map<cad::ObjectId, cad::ObjectId> originOf;
  std::unordered_map<cad::ObjectId, cad::ObjectIdArray> replacedBy;
  std::vector<cad::ObjectId> replacedOrder;
};

// The entities of the device types (their layers switched on), boxes
// first, then lamps and the like; their distinct primaries and handles go
// to primaries and handles.
cad::ObjectIdArray collectDeviceEntities(TraceRun& run, cad::ObjectIdArray& primaryIds, StringArray& handles) {
  cad::ObjectIdArray primaries, entities;
  for (const wchar_t* category : {L"设备、箱柜", L"照明器具"}) {
    StringArray types, edges;
    ExpandGjCategories(category, types);
    for (const auto& t : types) {
      SetLayerOff(t, false, nullptr);
      SetLayerOff(t + kEdgeLayerSuffix, false, nullptr);
      SetLayerOff(t + kLabelLayerSuffix, false, nullptr);
      edges.push_back(t + kEdgeLayerSuffix);
    }
    cad::ObjectIdArray onTypes, onEdges;
    if (!types.empty()) CollectIdsByLayerAndNumber(JoinCommaList(types), L"", onTypes, nullptr);
    if (!edges.empty()) CollectIdsByLayerAndNumber(JoinCommaList(edges), L"", onEdges, nullptr);
    primaries.insert(primaries.end(), onTypes.begin(), onTypes.end());
    entities.insert(entities.end(), onTypes.begin(), onTypes.end());
    entities.insert(entities.end(), onEdges.begin(), onEdges.end());
    if (category == std::wstring(L"设备、箱柜")) {
      run.boxEntities.insert(onTypes.begin(), onTypes.end());
      run.boxEntities.insert(onEdges.begin(), onEdges.end());
    }
  }
  collectPrimaryDevices(primaries, primaryIds, handles);
  return entities;
}

// Each device entity with its primary (of the distinct primaries and their
// handles), into traced; the visible ones filed by their boxes in source
// space.
void fileDeviceEntities(TraceRun& run, const cad::ObjectIdArray& entities, const cad::ObjectIdArray& primaries,
                        TracedWiring& traced) {
  std::unordered_map<std::wstring, cad::ObjectId> byHandle;
  for (std::size_t i = 0; i < primaries.size(); ++i) byHandle.emplace(traced.primaryHandles[i], primaries[i]);
  traced.deviceEntities.reserve(entities.size());
  traced.devicePrimaries.reserve(entities.size());
  traced.primaryOf.reserve(entities.size());
  for (cad::ObjectId id : entities) {
    std::wstring n;
    StringArray attrs;
    GetGjNumberAndAttrs(id, n, attrs);
    if (attrs.empty()) continue;
    auto it = byHandle.find(attrs[0]);
    if (it == byHandle.end()) continue;
    traced.deviceEntities.push_back(id);
    traced.devicePrimaries.push_back(it->second);
    traced.primaryOf.emplace(id, it->second);
  }
  for (cad::ObjectId id : traced.deviceEntities) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    cad::Extents3d box;
    if (!ent || !ent->visible() || ent->getGeomExtents(box) != cad::Status::Ok) continue;
    run.devices.addBox(id, box.minPoint - run.options.shift, box.maxPoint - run.options.shift);
  }
}

// Notes that a piece of the wiring was cut into parts, in its place among
// the pieces of its wiring entity.
void replacePiece(TraceRun& run, cad::ObjectId piece, const cad::ObjectIdArray& parts) {
  auto it = run.originOf.find(piece);
  const cad::ObjectId origin = it == run.originOf.end() ? piece : it->second;
  if (!run.replacedBy.count(origin)) {
    run.replacedOrder.push_back(origin);
    run.replacedBy[origin] = {origin};
  }
  cad::ObjectIdArray& now = run.replacedBy[origin];
  auto at = std::find(now.begin(), now.end(), piece);
  if (at != now.end()) at = now.erase(at);
  now.insert(at, parts.begin(), parts.end());
  for (cad::ObjectId p : parts) run.originOf[p] = origin;
}

// The wiring cut at its vertices, last entity first.
cad::ObjectIdArray cutAtVertices(TraceRun& run, const cad::ObjectIdArray& wiring) {
  const int total = int(wiring.size());
  ed::setStatusBarProgressMeter(L"分析回路", 0, total);
  cad::ObjectIdArray pieces;
  for (int i = total - 1; i >= 0; --i) {
    ed::setStatusBarProgressMeterPos(total - 1 - i);
    const cad::ObjectId id = wiring[std::size_t(i)];
    PointList pts;
    BulgeList bulges;
    {
      cad::ObjectPtr<cad::Curve> c(id, cad::OpenMode::ForRead);
      if (!c) continue;
      GetEntityVerticesOpen(c.get(), pts, bulges);
    }
    if (pts.size() < 3) {
      pieces.push_back(id);
      continue;
    }
    const cad::ObjectIdArray parts = splitCurve(id, std::vector<Point3d>(pts.begin(), pts.end()));
    if (parts.empty()) {
      pieces.push_back(id);
      continue;
    }
    replacePiece(run, id, parts);
    pieces.insert(pieces.end(), parts.begin(), parts.end());
  }
  ed::restoreStatusBar();
  return pieces;
}

// The feet on the piece s-e (along u) of the lamps that sit on it away
// from its ends, each once.
std::vector<Point3d> lampFeet(const TraceRun& run, const Point3d& s, const Point3d& e, const Vector3d& u,
                              const cad::ObjectIdArray& lamps) {
  const double c = run.options.connect;
  std::unordered_set<cad::ObjectId> atEnds;
  for (cad::ObjectId d : run.devices.crossing(squareAlong(s, u, c))) atEnds.insert(d);
  for (cad::ObjectId d : run.devices.crossing(squareAlong(e, u, c))) atEnds.insert(d);
  std::vector<Point3d> cuts;
  for (cad::ObjectId d : lamps) {
    if (atEnds.count(d)) continue;
    // Only a block reference has an insertion point; a lamp's edge line
    // is passed over.
    cad::ObjectPtr<cad::BlockReference> ref(d, cad::OpenMode::ForRead);
    if (!ref) continue;
    Point3d foot;
    if (GetPerpFootOnSegment(ref->position() - run.options.shift, s, e, 0, foot) < 0) continue;
    foot.z = s.z;
    if (std::none_of(cuts.begin(), cuts.end(), [&](const Point3d& q) { return q.isEqualTo(foot); }))
      cuts.push_back(foot);
  }
  return cuts;
}

// The pieces cut at the lamps sitting on them, last piece first.
cad::ObjectIdArray cutAtLamps(TraceRun& run, const cad::ObjectIdArray& pieces) {
  cad::ObjectIdArray cut;
  ed::setStatusBarProgressMeter(L"分析回路", 0, int(pieces.size()));
  const double c = run.options.connect;
  for (int i = int(pieces.size()) - 1; i >= 0; --i) {
    ed::setStatusBarProgressMeterPos(int(pieces.size()) - 1 - i);
    const cad::ObjectId id = pieces[std::size_t(i)];
    Point3d s, e;
    if (!curveEnds(id, s, e)) continue;
    const Vector3d u = unitOr(e - s, Vector3d(1, 0, 0));
    cad::ObjectIdArray lamps;
    for (cad::ObjectId d : run.devices.crossing(band(s + u * (1.1 * c), e - u * (1.1 * c), 30.0)))
      if (!run.boxEntities.count(d)) lamps.push_back(d);
    if (!lamps.empty()) {
      std::vector<Point3d> cuts = lampFeet(run, s, e, u, lamps);
      if (!cuts.empty()) {
        cuts.insert(cuts.begin(), s);
        cuts.push_back(e);
        SortPointsByDistance(&cuts, s);
        const cad::ObjectIdArray parts = splitCurve(id, cuts);
        if (!parts.empty()) {
          replacePiece(run, id, parts);
          cut.insert(cut.end(), parts.begin(), parts.end());
          continue;
        }
      }
    }
    cut.push_back(id);
  }
  ed::restoreStatusBar();
  return cut;
}

// The circuits traced through the pieces, each from a seed both ways, with
// the pieces and those left untraced, into traced.
void traceCircuitsOf(const TraceRun& run, const cad::ObjectIdArray& cut, TracedWiring& traced) {
  traced.pieces = cut;
  const std::unordered_set<cad::ObjectId> pieceSet(cut.begin(), cut.end());
  CrossingIndex pieceIndex;
  for (cad::ObjectId id : cut) {
    Point3d s, e;
    if (curveEnds(id, s, e)) pieceIndex.addSegment(id, s, e);
  }
  WorkList untraced(cut);
  Tracer tracer(run.options, run.devices, traced, pieceIndex, pieceSet, untraced);
  ed::setStatusBarProgressMeter(L"分析回路", 0, int(cut.size()));
  for (cad::ObjectId seed; !(seed = untraced.first()).isNull();) {
    // The seed leaves the work list before its runs are followed, so that a
    // closed loop coming back to it ends there instead of taking it twice.
    untraced.take(seed);
    Point3d s, e;
    if (!curveEnds(seed, s, e)) continue;
    cad::ObjectIdArray pathS = tracer.follow(seed, s, e);
    const cad::ObjectIdArray pathE = tracer.follow(seed, e, s);
    TracedCircuit circuit(pathS.rbegin(), pathS.rend());
    circuit.push_back(seed);
    circuit.insert(circuit.end(), pathE.begin(), pathE.end());
    traced.circuits.push_back(std::move(circuit));
    ed::setStatusBarProgressMeterPos(int(untraced.takenCount()));
  }
  traced.untracedPieces = untraced.rest();
  ed::restoreStatusBar();
}

}  // namespace

CircuitTraceResult TraceCircuits(const cad::ObjectIdArray& wiring, const CircuitTraceOptions& options) {
  CircuitTraceResult result;
  if (wiring.empty()) {
    result.message = L"\n没有提取管线，请先用\"提取管线\"选择配线图层！\n";
    return result;
  }
  cad::Database* db = workingDb();
  const cad::ObjectId clayer = db->clayer();
  TraceRun run(options);
  TracedWiring traced;
  traced.shift = options.shift;
  cad::ObjectIdArray primaries;
  const cad::ObjectIdArray entities = collectDeviceEntities(run, primaries, traced.primaryHandles);
  if (primaries.size() < 2) {
    result.message = L"\n图中转换出的设备(配电箱、灯具等)不足两个，无法分析回路，请先转换设备！\n";
    return result;
  }
  fileDeviceEntities(run, entities, primaries, traced);
  const cad::ObjectIdArray pieces = cutAtVertices(run, wiring);
  const cad::ObjectIdArray cut = cutAtLamps(run, pieces);
  db->setClayer(clayer);
  traceCircuitsOf(run, cut, traced);
  result.traced = std::move(traced);
  for (cad::ObjectId origin : run.replacedOrder) result.replaced.push_back({origin, run.replacedBy[origin]});
  result.ok = true;
  return result;
}
