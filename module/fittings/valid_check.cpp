// GPS_ValidCheck and DQ_ValidCheck: every loose point of the floor's plumbing
// or electrical drawing gets a red warning marker (an exclamation mark in a
// rounded triangle) on the check's own layer; each run first erases the
// markers of the one before.
//
// A point is loose when nothing that should connect to it lies closer than
// 30 (3D). A device (fixture, equipment, box, lamp) serves every end that
// reaches it; it is marked only when no end reaches it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/fittings/valid_check.h"

#include "module/fittings/fittings_commands.h"
#include "module/fittings/fitting_common.h"
#include "module/fittings/pipe_fittings.h"
#include "module/model/device_reach.h"
#include "module/model/fixture_reach.h"
#include "module/model/point_blocks.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/point_grid.h"
#include "module/toolkit/segment_index.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/color.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/tables.h"

namespace {

using geom::Point3d;

constexpr int kRed = 1;

// The primary entities of the categories' types.
cad::ObjectIdArray primariesOf(const std::wstring& categories) {
  cad::ObjectIdArray ids, primaries;
  CollectIdsByLayerAndNumber(CategoryTypeList(categories), L"", ids, nullptr);
  FilterPrimaryGjIds(primaries, ids);
  return primaries;
}

// The points of a category's point components, in collection order.
struct Points {
  std::vector<Point3d> at;
  cad::ObjectIdArray ids;
  std::vector<bool> reached;
  PointGrid grid{kLooseEndReach};
  explicit Points(const std::wstring& categories) {
    for (cad::ObjectId id : primariesOf(categories)) {
      Point3d p;
      if (!IsPointGj(id, p)) continue;
      grid.add(p, at.size());
      at.push_back(p);
      ids.push_back(id);
    }
    reached.assign(at.size(), false);
  }
  // Every point closer than 30 counts as reached; true when there is one.
  bool reach(const Point3d& p) {
    const auto near = grid.near(p, kLooseEndReach, true);
    for (std::size_t i : near) reached[i] = true;
    return !near.empty();
  }
};

// The two ends of the category's runs.
struct Ends {
  std::vector<Point3d> start, end;
  std::vector<PipeRun> runs;
  cad::ObjectIdArray ids;
  PointGrid grid{kLooseEndReach};  // slot 2k: start of run k, 2k + 1: its end
  explicit Ends(const std::wstring& categories) {
    for (cad::ObjectId id : primariesOf(categories)) {
      PipeRun run;
      if (!ReadPipeRun(id, run)) continue;
      grid.add(run.start, 2 * start.size());
      grid.add(run.end, 2 * start.size() + 1);
      start.push_back(run.start);
      end.push_back(run.end);
      runs.push_back(run);
      ids.push_back(id);
    }
  }
  // An end of a run other than k closer than 30 to p.
  bool otherEndNear(const Point3d& p, std::size_t k) const {
    for (std::size_t slot : grid.near(p, kLooseEndReach, true))
      if (slot / 2 != k) return true;
    return false;
  }
};

// The reach of fixtures in plan, as the riser pass of the conversion takes
// it (ReadFixtureNode, FixtureReach), so that every riser it stood beside a
// fixture is found here.
class FixtureReaches {
 public:
  explicit FixtureReaches(const cad::ObjectIdArray& ids) : index_(SegmentBoxIndex::Dims::Plan) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::optional<GjNode> node = ReadFixtureNode(ids[i]);
      if (!node) continue;
      const Point3d middle = FixtureCentre(*node);
      const Point3d c(middle.x, middle.y, 0);
      const double r = FixtureReach(*node);
      index_.add(c, c, fixtures_.size(), r);
      fixtures_.push_back({i, node->position, c, r});
    }
  }
  // The fixture (its place among the ids) whose reach holds p in plan with
  // p within height of its elevation, the one whose insertion point is
  // nearest in plan; -1 when none.
  long reachedBy(const Point3d& p, double height) const {
    long best = -1;
    double bestD = 0;
    const Point3d q(p.x, p.y, 0);
    for (std::size_t f : index_.query(q, q, 0)) {
      const Fixture& x = fixtures_[f];
      if (std::fabs(p.z - x.at.z) >= height || q.distanceTo(x.centre) > x.reach) continue;
      const double d = p.planDistanceTo(x.at);
      if (best < 0 || d < bestD) {
        best = long(x.slot);
        bestD = d;
      }
    }
    return best;
  }

 private:
  struct Fixture {
    std::size_t slot;
    Point3d at, centre;
    double reach;
  };
  std::vector<Fixture> fixtures_;
  SegmentBoxIndex index_;
};

std::unique_ptr<cad::Polyline> markerPolyline(std::initializer_list<std::pair<geom::Point2d, double>> verts,
                                              bool closed, double width) {
  auto pl = std::make_unique<cad::Polyline>();
  unsigned i = 0;
  for (const auto& [p, bulge] : verts) pl->addVertexAt(i++, p, bulge);
  pl->setClosed(closed);
  if (width >= 0) pl->setConstantWidth(width);
  pl->setColorIndex(kRed);
  return pl;
}

// The marker's layer (red) and block, made once per drawing.
void ensureMarker(const std::wstring& name) {
  cad::Database* db = cad::workingDatabase();
  if (!db) return;
  if (db->layerId(name).isNull()) {
    GetOrCreateLayer(name, db);
    SetLayerColor(name, cad::Color::fromIndex(kRed), db);
  }
  if (!db->blockId(name).isNull() || EnsureGjBlockDef(L"", name, 0) != 1) return;
  cad::ObjectPtr<cad::BlockRecord> block(db->blockId(name), cad::OpenMode::ForWrite);
  if (!block) return;
  const double b = 2.0 / 3.0;
  block->appendEntity(markerPolyline({{{30, -20}, b},
                                      {{32.3205, -15.9808}, 0},
                                      {{2.3205, 35.9808}, b},
                                      {{-2.3205, 35.9808}, 0},
                                      {{-32.3205, -15.9808}, b},
                                      {{-30, -20}, 0},
                                      {{30, -20}, 0}},
                                     true, 2));
  block->appendEntity(markerPolyline({{{2, 20}, 1}, {{-2, 20}, 1}, {{2, 20}, 0}}, true, 4));
  auto wedge = markerPolyline({{{0, 20}, 0}, {{0, -4}, 0}}, false, -1);
  wedge->setWidthsAt(0, 8, 0);
  block->appendEntity(std::move(wedge));
  block->appendEntity(markerPolyline({{{2, -10}, 1}, {{-2, -10}, 1}, {{2, -10}, 0}}, true, 4));
}

}  // namespace

void InsertPromptMarker(const std::wstring& name, const Point3d& point) {
  ensureMarker(name);
  const cad::ObjectId id = InsertBlockRef(name, point, 0.0, cad::Scale3d{}, geom::Vector3d(0, 0, 1), name, nullptr);
  if (id.isNull()) return;
  cad::ObjectPtr<cad::Entity> ref(id, cad::OpenMode::ForWrite);
  if (ref) ref->setColorIndex(kRed);
}

void CmdGPS_ValidCheck() {
  const std::wstring marker = L"marl_gps_prompt";
  EraseLayerEntities(marker);
  Ends pipes(L"管道");
  Points fittings(L"管道配件"), accessories(L"管道附件"), equipment(L"设备"), fixtures(L"卫生器具");
  // A pipe end that meets the end of one other pipe it runs on into (of one
  // size, in line or along an arc's tangent) is joined: the fittings put
  // nothing there.
  // Only ends of one service (component name) meet, and only of known
  // sizes: the fittings put nothing where a size is unknown.
  FloorParams params(winlib::CmbGetName(winlib::kComboFloor));
  std::vector<double> diameters;
  StringArray services;
  for (cad::ObjectId id : pipes.ids) {
    services.push_back(LayerOf(id));
    PipeSize size;
    ReadPipeSize(params, id, services.back(), size);
    diameters.push_back(size.diameter);
  }
  auto runsOn = [&](const Point3d& p, std::size_t slot) {
    const std::size_t k = slot / 2;
    std::size_t other = slot;
    for (std::size_t s : pipes.grid.near(p, kPipeJunctionReach, false)) {
      if (s == slot || services[s / 2] != services[k]) continue;
      if (other != slot) return false;  // a third end: a junction wants its fitting
      other = s;
    }
    if (other == slot || other / 2 == k) return false;
    const std::size_t o = other / 2;
    return diameters[k] > 0 && PipeEndsRunOn(pipes.runs[k].directionInto(slot % 2 == 0), diameters[k],
                                             pipes.runs[o].directionInto(other % 2 == 0), diameters[o]);
  };
  // A riser that the conversion stood where a branch ends beside a fixture
  // (each service of a fixture reached by several gets its own there)
  // reaches the fixture at its elevation anywhere within the fixture's
  // reach, not only at its insertion point.
  const FixtureReaches fixtureReaches(fixtures.ids);
  auto riserReaches = [&](const Point3d& p, std::size_t slot) {
    const PipeRun& run = pipes.runs[slot / 2];
    if (run.start.planDistanceTo(run.end) >= 1.0) return false;
    const long i = fixtureReaches.reachedBy(p, kLooseEndReach);
    if (i < 0) return false;
    fixtures.reached[std::size_t(i)] = true;
    return true;
  };
  auto testEnd = [&](const Point3d& p, std::size_t slot) {
    // Every kind is asked, so that a device learns that an end reached it.
    bool ok = fittings.reach(p);
    ok = accessories.reach(p) || ok;
    ok = equipment.reach(p) || ok;
    ok = fixtures.reach(p) || ok;
    ok = riserReaches(p, slot) || ok;
    if (!ok && !runsOn(p, slot)) InsertPromptMarker(marker, p);
  };
  for (std::size_t k = 0; k < pipes.start.size(); ++k) testEnd(pipes.start[k], 2 * k);
  for (std::size_t k = 0; k < pipes.end.size(); ++k) testEnd(pipes.end[k], 2 * k + 1);

  // An accessory that no end reached is still in line when it sits on a run
  // (along an arc where the run is one).
  SegmentBoxIndex runs;
  double longest = 0;
  for (std::size_t k = 0; k < pipes.runs.size(); ++k) {
    Point3d lo, hi;
    pipes.runs[k].box(lo, hi);
    runs.add(lo, hi, k);
    longest = std::max(longest, pipes.runs[k].start.distanceTo(pipes.runs[k].end));
  }
  const double reach = DetourReach(longest, kLooseEndReach);
  for (std::size_t i = 0; i < accessories.at.size(); ++i) {
    if (accessories.reached[i]) continue;
    const Point3d& a = accessories.at[i];
    bool inLine = false;
    for (std::size_t k : runs.query(a, a, reach)) {
      if (std::abs(pipes.runs[k].detour(a)) <= kLooseEndReach) {
        inLine = true;
        break;
      }
    }
    if (!inLine) InsertPromptMarker(marker, a);
  }
  // Fittings, equipment and fixtures that no end reached.
  for (Points* kind : {&fittings, &equipment, &fixtures})
    for (std::size_t i = 0; i < kind->at.size(); ++i)
      if (!kind->reached[i]) InsertPromptMarker(marker, kind->at[i]);
}

void CmdDQ_ValidCheck() {
  const std::wstring marker = L"marl_dq_prompt";
  EraseLayerEntities(marker);
  Ends lines(L"管线");
  Points boxes(L"设备、箱柜"), lighting(L"照明器具");
  auto testEnd = [&](const Point3d& p, std::size_t k) {
    bool ok = boxes.reach(p);
    ok = lighting.reach(p) || ok;
    if (!ok && !lines.otherEndNear(p, k)) InsertPromptMarker(marker, p);
  };
  for (std::size_t k = 0; k < lines.start.size(); ++k) testEnd(lines.start[k], k);
  for (std::size_t k = 0; k < lines.end.size(); ++k) testEnd(lines.end[k], k);
  for (Points* kind : {&boxes, &lighting})
    for (std::size_t i = 0; i < kind->at.size(); ++i)
      if (!kind->reached[i]) InsertPromptMarker(marker, kind->at[i]);
}
