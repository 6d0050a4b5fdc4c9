#include "module/takeoff/circuit_trace.h"

#include <algorithm>
#include <queue>

#include "module/takeoff/linear_runs.h"
#include "module/toolkit/point_grid.h"
#include "platform/cad/entities.h"

namespace {

class Tracer {
 public:
  Tracer(const GjSegmentArray& runs, const GjNodeArray& devices, const GjNodeArray& boxes)
      : runs_(runs), devices_(devices), boxes_(boxes), boxSide_(runs.size(), false), taken_(runs.size(), false),
        inCircuit_(runs.size(), false), deviceTaken_(devices.size(), false) {
    for (int b = 0; b < static_cast<int>(boxes.size()); ++b) boxGrid_.add(boxes[b].position, b);
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
      bool onBox = false;
      for (const geom::Point3d* e : {&runs[i].start, &runs[i].end})
        boxGrid_.within(*e, kDeviceReach, true, [&](int) { onBox = true; });
      boxSide_[i] = onBox;
      PointGrid& grid = onBox ? boxSideGrid_ : runGrid_;
      grid.add(runs[i].start, i);
      grid.add(runs[i].end, i);
    }
    for (int d = 0; d < static_cast<int>(devices.size()); ++d) deviceGrid_.add(devices[d].position, d);
  }

  void trace(std::vector<cad::ObjectIdArray>& out) {
    // Chains of the other runs, each grown from the last run left.
    for (int seed = static_cast<int>(runs_.size()) - 1; seed >= 0; --seed) {
      if (boxSide_[seed] || taken_[seed]) continue;
      startCircuit();
      join(seed);
      while (!candidates_.empty()) {
        int y = candidates_.top();
        candidates_.pop();
        if (!taken_[y]) join(y);
      }
      joinBoxSideRuns();
      close(out);
    }
    // A box-side run no chain took is a circuit of its own.
    for (int seed = 0; seed < static_cast<int>(runs_.size()); ++seed) {
      if (!boxSide_[seed] || taken_[seed]) continue;
      startCircuit();
      join(seed);
      close(out);
    }
  }

  // The runs in no circuit, in list order, then the devices no circuit took.
  void loose(std::vector<LooseCircuitPart>& out) const {
    for (std::size_t i = 0; i < runs_.size(); ++i)
      if (!inCircuit_[i]) out.push_back({runs_[i].id, runs_[i].name, runs_[i].number});
    for (std::size_t d = 0; d < devices_.size(); ++d)
      if (!deviceTaken_[d]) out.push_back({devices_[d].id, devices_[d].name, devices_[d].number});
  }

 private:
  void startCircuit() {
    chain_.clear();
    attached_.clear();
    ids_.clear();
    candidates_ = {};
  }

  // Appends run y to the chain with the free devices at its ends, in falling
  // list order; the runs that touch it, and those at its devices, become
  // candidates. A box-side run offers no runs: chains that meet only at
  // their box stay apart.
  void join(int y) {
    const GjSegment& s = runs_[y];
    taken_[y] = true;
    chain_.push_back(y);
    ids_.push_back(s.id);
    if (!boxSide_[y])
      for (const geom::Point3d* e : {&s.start, &s.end})
        runGrid_.within(*e, kCircuitRunTouch, true, [&](int i) {
          if (!taken_[i]) candidates_.push(i);
        });
    std::vector<int> near;
    for (const geom::Point3d* e : {&s.start, &s.end})
      deviceGrid_.within(*e, kDeviceReach, true, [&](int d) {
        if (!deviceTaken_[d]) near.push_back(d);
      });
    std::sort(near.begin(), near.end(), std::greater<int>());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (int d : near) {
      deviceTaken_[d] = true;
      attached_.push_back(d);
      ids_.push_back(devices_[d].id);
      if (!boxSide_[y])
        runGrid_.within(devices_[d].position, kDeviceReach, true, [&](int i) {
          if (!taken_[i]) candidates_.push(i);
        });
    }
  }

  // The box-side runs that touch a run of the chain which is not itself a
  // box-side run, or lie at a device of the chain, in rising list order (the
  // box-side list is made walking the runs backward and is read backward):
  // two chains whose box-side runs meet at the box keep one each.
  void joinBoxSideRuns() {
    std::vector<int> found;
    auto take = [&](int i) {
      if (!taken_[i]) found.push_back(i);
    };
    for (int c : chain_)
      for (const geom::Point3d* e : {&runs_[c].start, &runs_[c].end})
        boxSideGrid_.within(*e, kCircuitRunTouch, true, take);
    for (int d : attached_) boxSideGrid_.within(devices_[d].position, kDeviceReach, true, take);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int i : found) {
      taken_[i] = true;
      chain_.push_back(i);
      ids_.push_back(runs_[i].id);
    }
  }

  // The first box (in box order) at the first run (in chain order) that has
  // one closes the circuit; without a box the chain's devices are freed.
  void close(std::vector<cad::ObjectIdArray>& out) {
    for (int c : chain_) {
      int box = -1;
      for (const geom::Point3d* e : {&runs_[c].start, &runs_[c].end})
        boxGrid_.within(*e, kDeviceReach, true, [&](int b) {
          if (box < 0 || b < box) box = b;
        });
      if (box >= 0) {
        ids_.push_back(boxes_[box].id);
        out.push_back(ids_);
        for (int r : chain_) inCircuit_[r] = true;
        return;
      }
    }
    for (int d : attached_) deviceTaken_[d] = false;
  }

  const GjSegmentArray& runs_;
  const GjNodeArray& devices_;
  const GjNodeArray& boxes_;
  std::vector<bool> boxSide_, taken_, inCircuit_;
  std::vector<bool> deviceTaken_;
  // The runs' ends, the devices and the boxes by plan cells as wide as the
  // largest distance asked for.
  static constexpr PointGrid::Cells kPlan = PointGrid::Cells::Plan;
  PointGrid runGrid_{kDeviceReach, kPlan}, boxSideGrid_{kDeviceReach, kPlan};
  PointGrid deviceGrid_{kDeviceReach, kPlan}, boxGrid_{kDeviceReach, kPlan};
  std::priority_queue<int> candidates_;
  std::vector<int> chain_, attached_;
  cad::ObjectIdArray ids_;
};

// The point components among the ids, each at its insertion point with z its
// elevation 标高.
void readNodes(const cad::ObjectIdArray& ids, GjNodeArray& nodes) {
  GjData gj;
  for (cad::ObjectId id : ids) {
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) continue;
    ReadGjDataOpen(ref.get(), gj);
    if (gj.type != L"点构件") continue;
    GjNode n;
    n.id = id;
    n.position = ref->position();
    n.position.z = gj.elev;
    n.name = ref->layer();
    n.number = gj.number;
    nodes.push_back(std::move(n));
  }
}

}  // namespace

void TraceCircuitGeometry(const GjSegmentArray& runs, const GjNodeArray& devices, const GjNodeArray& boxes,
                          std::vector<cad::ObjectIdArray>& circuits, std::vector<LooseCircuitPart>* loose) {
  circuits.clear();
  Tracer tracer(runs, devices, boxes);
  tracer.trace(circuits);
  if (loose) tracer.loose(*loose);
}

void TraceCircuits(const cad::ObjectIdArray& runIds, const cad::ObjectIdArray& deviceIds,
                   const cad::ObjectIdArray& boxIds, std::vector<cad::ObjectIdArray>& circuits,
                   std::vector<LooseCircuitPart>* loose) {
  circuits.clear();
  // Only a box closes a circuit: without one no run needs reading.
  GjNodeArray boxes;
  readNodes(boxIds, boxes);
  if (boxes.empty()) return;
  // The runs with 3D ends: a polyline's first and last vertex or a block
  // reference's insertion point, z the start and end elevations.
  GjSegmentArray runs;
  runs.reserve(runIds.size());
  GjData gj;
  for (cad::ObjectId id : runIds) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    geom::Point3d s, e;
    if (auto* pl = cad::cast<cad::Polyline>(ent.get())) {
      if (pl->numVerts() == 0) continue;
      s = pl->startPoint();
      e = pl->endPoint();
    } else if (auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
      s = e = ref->position();
    } else {
      continue;
    }
    ReadGjDataOpen(ent.get(), gj);
    if (!IsRunType(gj.type)) continue;
    s.z = gj.startElev;
    e.z = gj.endElev;
    runs.emplace_back(id, s, e, ent->layer(), gj.number);
  }
  GjNodeArray devices;
  readNodes(deviceIds, devices);
  TraceCircuitGeometry(runs, devices, boxes, circuits, loose);
}
