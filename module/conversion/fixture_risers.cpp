// Risers at fixtures: a riser from each run to the fixtures it reaches.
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

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "module/conversion/network_shared.h"
#include "module/conversion/network_index.h"
#include "module/conversion/source_curves.h"
#include "module/model/component_types.h"
#include "module/model/fixture_reach.h"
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

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using namespace netpass;

namespace {

struct Fixture {
  GjNode node;
  // The services (component names) whose runs reach the fixture or whose
  // risers serve it already, and those of them served.
  std::vector<std::wstring> services, served;
  bool isServed(const std::wstring& name) const {
    return std::find(served.begin(), served.end(), name) != served.end();
  }
  void add(std::vector<std::wstring>& list, const std::wstring& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
};

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using FixtureValue = std::pair<BBox, std::size_t>;
using FixtureTree = bgi::rtree<FixtureValue, bgi::rstar<16>>;

// What the steps of the pass share: the fixture types, their entities and
// the fixtures read from them, filed by insertion point and by reach.
struct RiserPass {
  explicit RiserPass(PipeNetwork& n) : net(n) {}
  PipeNetwork& net;
  StringArray types;
  // The entities on the types' layers, type after type, each type's in
  // drawing order.
  cad::ObjectIdArray ids;
  // The entities of each fixture component (block, edge lines, labels) by
  // the handle of its primary entity, to move a fixture whole.
  std::unordered_map<std::wstring, cad::ObjectIdArray> parts;
  std::vector<Fixture> fixtures;
  FixtureTree pointTree, reachTree;
};

// The fixtures (places in the list) whose boxes in the tree meet the plan
// box of the two corners, in list order.
std::vector<std::size_t> fixturesIn(const FixtureTree& tree, double x0, double y0, double x1, double y1) {
  std::vector<FixtureValue> hits;
  tree.query(bgi::intersects(BBox(BPoint(std::min(x0, x1), std::min(y0, y1)), BPoint(std::max(x0, x1), std::max(y0, y1)))),
             std::back_inserter(hits));
  std::vector<std::size_t> out;
  for (const auto& h : hits) out.push_back(h.second);
  std::sort(out.begin(), out.end());
  return out;
}

// The plan point of a run nearest to a fixture's centre, when the fixture
// lies within reach of the run.
bool reachOf(const GjNode& n, const Point3d& ls, const Point3d& le, Point3d& k) {
  const Point3d centre = FixtureCentre(n);
  const Point3d c0(centre.x, centre.y, 0);
  const Vector3d dir = le - ls;
  const double u = std::clamp((c0 - ls).dot(dir) / dir.dot(dir), 0.0, 1.0);
  k = ls + dir * u;
  return c0.distanceTo(k) <= FixtureReach(n);
}

void selectOnLayer(const std::wstring& pattern, cad::ObjectIdArray& out) {
  ed::SelSet ss = 0;
  if (ed::ssGet(L"X", {}, {cad::TypedValue(8, pattern)}, ss) != ed::kNormal) return;
  cad::ObjectIdArray some;
  SSToIds(ss, some);
  ed::ssFree(ss);
  out.insert(out.end(), some.begin(), some.end());
}

// The entities on the fixture types' layers (switched on). False when the
// drawing has a layer of no fixture type: it then holds no fixture, and
// the pass looks at nothing (no walk over the drawing, no index of the
// runs).
bool selectFixtureEntities(RiserPass& pass) {
  const StringArray& types = pass.types;
  for (const auto& type : types) SetLayerOff(type, false, nullptr);
  const bool plainNames = std::all_of(types.begin(), types.end(), [](const std::wstring& type) {
    return !type.empty() && type.find_first_of(L"*?#@.~[]`,") == std::wstring::npos;
  });
  cad::Database* db = ed::curDatabase();
  const bool anyLayer = !plainNames || std::any_of(types.begin(), types.end(), [&](const std::wstring& type) {
                          return !db || !db->layerId(type).isNull();
                        });
  if (!anyLayer) return false;
  if (!plainNames || types.empty()) {
    for (const auto& type : types) selectOnLayer(type, pass.ids);
    return true;
  }
  // One walk over the drawing for every type (a pattern of alternatives),
  // its entities then sorted out type by type.
  cad::ObjectIdArray candidates;
  selectOnLayer(JoinCommaList(types), candidates);
  // Each candidate's layer read once, filed under the types of that name
  // (names compare as the selection compares them, letters in any case).
  std::unordered_map<std::wstring, std::vector<std::size_t>> typesNamed;
  for (std::size_t t = 0; t < types.size(); ++t) typesNamed[cad::foldName(types[t])].push_back(t);
  std::vector<cad::ObjectIdArray> ofType(types.size());
  for (cad::ObjectId id : candidates) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    auto it = typesNamed.find(cad::foldName(ent->layer()));
    if (it == typesNamed.end()) continue;
    for (std::size_t t : it->second) ofType[t].push_back(id);
  }
  std::wstring lastFound;
  for (std::size_t t = 0; t < types.size(); ++t) {
    pass.ids.insert(pass.ids.end(), ofType[t].begin(), ofType[t].end());
    if (!ofType[t].empty()) lastFound = types[t];
  }
  // The previous selection stays what a selection per type leaves: the
  // last type's that found something.
  if (!lastFound.empty()) {
    cad::ObjectIdArray again;
    selectOnLayer(lastFound, again);
  }
  return true;
}

void collectFixtureParts(RiserPass& pass) {
  StringArray layers;
  for (const auto& type : pass.types)
    for (const wchar_t* suffix : {L"", kEdgeLayerSuffix, kLabelLayerSuffix}) layers.push_back(type + suffix);
  cad::ObjectIdArray all;
  if (!layers.empty()) CollectIdsByLayerAndNumber(JoinCommaList(layers), L"", all, nullptr);
  for (cad::ObjectId id : all) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (!attrs.empty()) pass.parts[attrs.front()].push_back(id);
  }
}

// The fixtures: the point components among the entities that open as block
// references, each with its box.
void readFixtures(RiserPass& pass) {
  for (cad::ObjectId id : pass.ids) {
    if (std::optional<GjNode> node = ReadFixtureNode(id)) {
      Fixture f;
      f.node = std::move(*node);
      pass.fixtures.push_back(std::move(f));
    }
  }
}

// Fixtures by insertion point, and by the reach of their boxes.
void fileFixtures(RiserPass& pass) {
  std::vector<FixtureValue> atPoint, reach;
  for (std::size_t i = 0; i < pass.fixtures.size(); ++i) {
    const GjNode& n = pass.fixtures[i].node;
    atPoint.emplace_back(BBox(BPoint(n.position.x, n.position.y), BPoint(n.position.x, n.position.y)), i);
    const Point3d c = FixtureCentre(n);
    const double r = FixtureReach(n);
    reach.emplace_back(BBox(BPoint(c.x - r, c.y - r), BPoint(c.x + r, c.y + r)), i);
  }
  pass.pointTree = FixtureTree(atPoint.begin(), atPoint.end());
  pass.reachTree = FixtureTree(reach.begin(), reach.end());
}

// The fixture a riser already standing serves: the first that its service
// has not served and whose insertion point lies within 100 of its ends, or
// else the nearest such fixture it stands beside where a branch ends, one
// of its ends at the fixture's elevation; null when none.
Fixture* servedByRiser(RiserPass& pass, const GjSegment& s) {
  for (std::size_t i :
       fixturesIn(pass.pointTree, s.start.x - 100, s.start.y - 100, s.start.x + 100, s.start.y + 100)) {
    Fixture& f = pass.fixtures[i];
    const Point3d& p = f.node.position;
    if (f.isServed(s.name) || !(p.distanceTo(s.start) < 100.0 || p.distanceTo(s.end) < 100.0)) continue;
    return &f;
  }
  Fixture* serves = nullptr;
  double nearest = 0;
  for (std::size_t i : fixturesIn(pass.reachTree, s.start.x, s.start.y, s.start.x, s.start.y)) {
    Fixture& f = pass.fixtures[i];
    const GjNode& n = f.node;
    if (f.isServed(s.name) || (std::fabs(s.start.z - n.position.z) >= 1.0 && std::fabs(s.end.z - n.position.z) >= 1.0))
      continue;
    const Point3d c = FixtureCentre(n);
    const double d = std::hypot(s.start.x - c.x, s.start.y - c.y);
    if (d > FixtureReach(n) || (serves && d >= nearest)) continue;
    serves = &f;
    nearest = d;
  }
  return serves;
}

// Fixtures that already have a riser of a service, of the converted names
// or of any other.
void markServedFixtures(RiserPass& pass) {
  for (const GjSegmentArray* list : {&pass.net.allSegments, &pass.net.otherRisers})
    for (const GjSegment& s : *list) {
      if (s.start.planDistanceTo(s.end) >= 1.0) continue;
      Fixture* serves = servedByRiser(pass, s);
      if (!serves) continue;
      serves->add(serves->served, s.name);
      serves->add(serves->services, s.name);
    }
}

// The services that reach each fixture (a basin's supply and drainage, a
// hot and a cold supply). Each service's riser stands where its own run
// ends, as drawn, so that the services stay apart and a service converted
// on its own gets the riser it gets with the others. A fixture beside the
// middle of a run moves onto the run only when no other service reaches
// it.
void noteReachingServices(RiserPass& pass) {
  for (const GjSegment& s : pass.net.allSegments) {
    if (s.start.planDistanceTo(s.end) < 1.0) continue;
    const Point3d ls(s.start.x, s.start.y, 0), le(s.end.x, s.end.y, 0);
    for (std::size_t i : fixturesIn(pass.reachTree, ls.x, ls.y, le.x, le.y)) {
      Point3d k;
      if (reachOf(pass.fixtures[i].node, ls, le, k)) pass.fixtures[i].add(pass.fixtures[i].services, s.name);
    }
  }
}

// Where on a run (of the plan length) a riser to a fixture stands: at the
// run's start or end when the run's point nearest the fixture (k) is within
// 10 of it, else at k. False when the riser has no place there: at an end
// where one piece of a curve meets the next (no end of the pipe), or beside
// the middle of an arc or a curve.
bool riserPlace(const PipeNetwork& net, const GjSegment& run, double length, const Point3d& k, const Point3d& np,
                Point3d& rs, Point3d& re, bool& middle) {
  const Point3d ls(run.start.x, run.start.y, 0), le(run.end.x, run.end.y, 0);
  const PipeNetwork::CurvePiece* piece = nullptr;
  if (!net.curvePieces.empty())
    if (auto it = net.curvePieces.find(run.id); it != net.curvePieces.end()) piece = &it->second;
  middle = false;
  if (k.distanceTo(ls) < 10.0) {
    if (piece && piece->innerStart) return false;
    rs = run.start;
    re = Point3d(rs.x, rs.y, np.z);
  } else if (k.distanceTo(le) < 10.0) {
    if (piece && piece->innerEnd) return false;
    re = run.end;
    rs = Point3d(re.x, re.y, np.z);
  } else {
    middle = true;
    const double zk = run.start.z + (run.end.z - run.start.z) * k.distanceTo(ls) / length;
    rs = {k.x, k.y, zk};
    re = {k.x, k.y, np.z};
  }
  // An arc or a curve meets a fixture only at its ends.
  return !(middle && RunBends(net, run.id));
}

// Moves a fixture by the offset with its edge lines and labels.
void moveFixture(const RiserPass& pass, cad::ObjectId id, const Vector3d& offset) {
  auto whole = pass.parts.find(GetHandleText(id));
  if (whole == pass.parts.end())
    MoveEntity(id, offset);
  else
    for (cad::ObjectId part : whole->second) MoveEntity(part, offset);
}

// The risers from each run to the fixtures within its reach that its
// service does not serve yet, run by run.
void placeRisers(RiserPass& pass, SegmentIndex& all, SegmentIndex& risers) {
  PipeNetwork& net = pass.net;
  Progress progress(L"生成立管", int(all.slotCount()));
  const std::size_t runs = all.slotCount();
  for (std::size_t slot = 0; slot < runs; ++slot) {
    progress.at(int(slot));
    if (!all.alive(slot)) continue;
    const GjSegment original = all.at(slot);
    const double length = original.start.planDistanceTo(original.end);
    if (length < 1.0) continue;
    const Point3d ls(original.start.x, original.start.y, 0), le(original.end.x, original.end.y, 0);
    for (std::size_t i : fixturesIn(pass.reachTree, ls.x, ls.y, le.x, le.y)) {
      Fixture& fixture = pass.fixtures[i];
      if (fixture.isServed(original.name) || !all.alive(slot)) continue;
      const GjNode& n = fixture.node;
      Point3d k, rs, re;
      bool middle;
      if (!reachOf(n, ls, le, k) || !riserPlace(net, original, length, k, n.position, rs, re, middle)) continue;
      const bool shared = fixture.services.size() > 1;
      if (!RemoveOverlappedIndexed(all, rs, re, 0.0, &net.bulges) ||
          !RemoveOverlappedIndexed(risers, rs, re, 0.0, &net.bulges))
        continue;
      GjSegment riser(cad::ObjectId(), rs, re, original.name, original.number);
      riser.id = createRun(riser, rs, re, 1);
      if (!riser.id.isNull()) {
        net.made.insert(riser.id);
        inheritLayer(net, original.id, riser.id);
        risers.append(riser);
      }
      // The fixture moves onto the run with its edge lines and labels.
      if (middle && !shared && !riser.id.isNull())
        moveFixture(pass, n.id, Vector3d(k.x - n.position.x, k.y - n.position.y, 0));
      fixture.add(fixture.served, original.name);
    }
  }
}

}  // namespace

void GenerateRisersAtFixtures(PipeNetwork& net) {
  RiserPass pass(net);
  ExpandGjCategories(FixtureCategories(net.variant), pass.types);
  if (!selectFixtureEntities(pass)) {
    Progress progress(L"生成立管", int(net.allSegments.size()));
    return;
  }
  collectFixtureParts(pass);
  readFixtures(pass);
  if (pass.fixtures.empty()) {
    Progress progress(L"生成立管", int(net.allSegments.size()));
    return;
  }
  fileFixtures(pass);
  markServedFixtures(pass);
  noteReachingServices(pass);
  SegmentIndex all(std::move(net.allSegments)), risers;
  placeRisers(pass, all, risers);
  net.allSegments = all.take();
  GjSegmentArray made = risers.take();
  net.allSegments.insert(net.allSegments.end(), made.begin(), made.end());
}
