#include "module/fittings/pipe_fittings.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "module/fittings/fitting_common.h"
#include "module/fittings/pipe_break.h"
#include "module/layout/through_pipe.h"
#include "module/model/device_reach.h"
#include "module/model/pipe_series.h"
#include "module/model/point_blocks.h"
#include "module/model/seams.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/floor_drawings.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/point_grid.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/os/number_text.h"

namespace {

using geom::Point3d;
using geom::Vector3d;

constexpr double kBarLength = 50.0;
constexpr double kBarDistance = 50.0;
inline constexpr const wchar_t* kDiameterKey = L"公称管径D_0(mm)";

// Two pipe ends whose directions differ from a straight line by less than
// this (radians, about 3 degrees) run on in line and need no elbow.
const double kInLineCos = std::cos(3.0 * geom::kPi / 180.0);

struct Junction {
  Point3d point;
  std::wstring service;  // the layer of its pipes
  bool unsized = false;  // a pipe of unknown size meets here: no fitting
  std::vector<Vector3d> directions;
  std::vector<double> diameters;
  std::vector<std::wstring> materials;  // of each arm's pipe
  cad::ObjectIdArray members;
  std::size_t tapArms = 0;  // the leading arms that point into taps
  void addArm(const Vector3d& v, double d, cad::ObjectId member, const std::wstring& material) {
    directions.push_back(v);
    diameters.push_back(d);
    materials.push_back(material);
    members.push_back(member);
  }
  bool inLine() const {
    return directions.size() == 2 && tapArms == 0 &&
           PipeEndsRunOn(directions[0], diameters[0], directions[1], diameters[1]);
  }
};

// The plan angle of a direction, counter-clockwise from -x, in [0, 2pi).
double armAngle(const Vector3d& v) {
  const double a = std::atan2(v.y, v.x) + geom::kPi;
  return a >= 2 * geom::kPi ? a - 2 * geom::kPi : a;
}

// The pipe arms of a junction in an order of their own, whatever order the
// pipes came in (their handles, the collection order): the larger diameter
// first, then counter-clockwise from -x, then downwards before upwards. A
// tap arm stays first. So a second run over the same pipes gives the same
// fittings the same numbers.
void orderArms(Junction& jn) {
  const std::size_t n = jn.directions.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  constexpr double eps = 1e-9;
  std::stable_sort(order.begin() + std::ptrdiff_t(std::min(jn.tapArms, n)), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     const double da = jn.diameters[a], db = jn.diameters[b];
                     if (std::fabs(da - db) > eps) return da > db;
                     const double aa = armAngle(jn.directions[a]), ab = armAngle(jn.directions[b]);
                     if (std::fabs(aa - ab) > eps) return aa < ab;
                     return jn.directions[a].z < jn.directions[b].z - eps;
                   });
  std::vector<Vector3d> directions(n);
  std::vector<double> diameters(n);
  std::vector<std::wstring> materials(n);
  for (std::size_t i = 0; i < n; ++i) {
    directions[i] = jn.directions[order[i]];
    diameters[i] = jn.diameters[order[i]];
    materials[i] = jn.materials[order[i]];
  }
  jn.directions.swap(directions);
  jn.diameters.swap(diameters);
  jn.materials.swap(materials);
}

struct Tap {
  cad::ObjectId id;
  Point3d position;
  double rotation = 0;
  bool used = false;
};

struct OldFitting {
  cad::ObjectId id;
  std::wstring handle;
  Point3d at;
  bool erased = false;
};


// The direction from a pipe's end into the pipe (the tangent of an arc);
// zero for a pipe of no length.
Vector3d armDirection(const PipeRun& run, bool atStart) {
  if (run.start.distanceTo(run.end) < 1e-12) return Vector3d(0, 0, 0);
  return run.directionInto(atStart);
}

// The size and material lines of a fitting: the main (first) arm's nominal
// size with the outer diameter of its pipe's series, and its pipe's
// material, so that the fitting's row and price follow the pipes it joins.
void stampFittingSize(cad::ObjectId fitting, const Junction& jn) {
  if (jn.diameters.empty()) return;
  const std::wstring material = jn.materials.empty() ? L"" : jn.materials.front();
  StringArray lines;
  GetXdataLines(fitting, kXdataAttrs, lines);
  if (!material.empty()) lines.push_back(std::wstring(kMaterialParam) + L"=" + material);
  if (jn.diameters.front() > 0) {
    const StringArray sizes = PipeSizeLines(material, jn.diameters.front(), false);
    lines.insert(lines.end(), sizes.begin(), sizes.end());
  }
  ClearXdata(fitting, kXdataAttrs);
  SetXdataLines(fitting, kXdataAttrs, lines, nullptr);
}

// Replaces the entity's fitting links by the lines.
void writeLinks(cad::ObjectId id, StringArray lines) {
  ClearXdata(id, kXdataFittingLinks);
  if (!lines.empty()) SetXdataLines(id, kXdataFittingLinks, lines, nullptr);
}

// Whether a through pipe's end on a floor boundary goes on into the next
// floor: the floor below (or above) has a through pipe of the same component
// at the same place reaching the boundary they share. Such an end is no end
// of the pipe and gets no cap. The neighbour floors' drawings are read from
// their files, once, when the first such end is asked about.
class ThroughPipeNeighbours {
 public:
  bool continues(cad::ObjectId pipe, const Point3d& end) {
    std::wstring kind;
    GetGjSpecial(pipe, &kind, nullptr, nullptr);
    if (kind != kGjKindThrough) return false;
    loadBands();
    if (!current_) return false;
    constexpr double kLevelReach = 1.0;
    const std::wstring layer = LayerOf(pipe);
    if (std::fabs(end.z) < kLevelReach && below_) return reaches(*below_, layer, end, true);
    if (std::fabs(end.z - current_->height) < kLevelReach && above_) return reaches(*above_, layer, end, false);
    return false;
  }

 private:
  void loadBands() {
    if (loaded_) return;
    loaded_ = true;
    const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
    StringArray rows;
    ReadFloorLevelRows(rows);
    std::vector<FloorBand> bands;
    for (const std::wstring& row : rows) {
      FloorBand b;
      if (ParseFloorLevelRow(row, b)) bands.push_back(b);
    }
    for (const FloorBand& b : bands)
      if (b.floor == floor) current_ = b;
    if (!current_) return;
    for (const FloorBand& b : bands) {
      if (b.floor == floor) continue;
      if (!below_ && std::fabs(b.base + b.height - current_->base) < 1.0) below_ = b;
      if (!above_ && std::fabs(b.base - (current_->base + current_->height)) < 1.0) above_ = b;
    }
  }

  cad::Database* drawingOf(const std::wstring& floor) {
    auto it = drawings_.find(floor);
    if (it != drawings_.end()) return it->second.get();
    std::unique_ptr<cad::Database> db;
    const std::wstring path = ProjectFolderPath() + L"\\" + floor + L".DWG";
    std::wstring why;
    if (os::isFile(path)) db = reader_.read(floor, why);
    // A neighbour floor read from another program's unfinished step (or
    // one that cannot be read) would decide the caps wrongly: said, and the
    // command fails.
    if (!db && !why.empty()) {
      ed::printText(L"\n" + why + L"，管件的端头未能确定。");
      ed::failActiveCommand(why);
    }
    return drawings_.emplace(floor, std::move(db)).first->second.get();
  }

  // A through pipe of the layer on the band's floor at the end's plan place
  // that reaches that floor's top (atTop) or its base.
  bool reaches(const FloorBand& band, const std::wstring& layer, const Point3d& end, bool atTop) {
    constexpr double kLevelReach = 1.0;
    cad::Database* db = drawingOf(band.floor);
    if (!db || layer.empty()) return false;
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(layer, L"", ids, db);
    for (cad::ObjectId id : ids) {
      std::wstring kind;
      double a = 0, b = 0;
      GetGjSpecial(id, &kind, &a, &b);
      if (kind != kGjKindThrough) continue;
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (!ref) continue;
      const Point3d at = ref->position();
      if (at.planDistanceTo(end) > kPipeJunctionReach) continue;
      if (atTop ? std::max(a, b) > band.height - kLevelReach : std::min(a, b) < kLevelReach) return true;
    }
    return false;
  }

  bool loaded_ = false;
  std::optional<FloorBand> current_, below_, above_;
  std::map<std::wstring, std::unique_ptr<cad::Database>> drawings_;
  OtherFloorsReader reader_;
};

}  // namespace

namespace {

// The parameter lines ("name=value") of an application's data on the
// object; most pipes have none beyond their primary stamp, so the lines are
// looked at in place and only parameters are copied.
void ownParamLines(const cad::DbObject* obj, std::wstring_view app, StringArray& out) {
  thread_local std::vector<std::wstring_view> views;
  if (ViewXdataLines(obj, app, views)) {
    for (std::wstring_view v : views)
      if (v.find(L'=') != std::wstring_view::npos) out.emplace_back(v);
    return;
  }
  StringArray lines;
  GetXdataLines(obj, std::wstring(app), lines);
  for (std::wstring& l : lines)
    if (l.find(L'=') != std::wstring::npos) out.push_back(std::move(l));
}

}  // namespace

bool ReadPipeSize(FloorParams& params, cad::ObjectId pipe, const std::wstring& layer, PipeSize& size) {
  StringArray external, attrs;
  size = PipeSize{};
  {
    cad::ObjectPtr<cad::DbObject> obj(pipe, cad::OpenMode::ForRead);
    if (!obj) return false;
    size.number = GetGjNumber(obj.get());
    ownParamLines(obj.get(), kXdataExternalGj, external);
    ownParamLines(obj.get(), kXdataAttrs, attrs);
  }
  const StringArray* row = size.number.empty() ? nullptr : params.of(layer, size.number);
  auto value = [&](const wchar_t* key) {
    std::wstring v = ParamValue(external, key);
    if (v.empty()) v = ParamValue(attrs, key);
    if (v.empty() && row) v = ParamValue(*row, key);
    return v;
  };
  const std::wstring diameter = value(kDiameterKey);
  size.diameter = os::numberFromText(diameter).value_or(0.0);
  if (!(size.diameter > 0)) size.diameter = 0;
  size.material = value(kMaterialParam);
  if (size.material.empty() && !row) size.material = LibraryMaterialOf(layer);
  return size.diameter > 0;
}

void ReportUnsizedPipe(const std::wstring& floor, cad::ObjectId pipe, const std::wstring& layer,
                       const std::wstring& number) {
  ed::print(L"\n%ls %ls %ls (句柄 %ls) 没有公称管径，它的管端未生成管件\n", floor.c_str(), layer.c_str(),
            number.empty() ? L"(无编号)" : number.c_str(), GetHandleText(pipe).c_str());
}

bool PipeEndsRunOn(const Vector3d& a, double da, const Vector3d& b, double db) {
  if (std::fabs(da - db) > 1e-6) return false;
  const double la = a.length(), lb = b.length();
  if (la < 1e-12 || lb < 1e-12) return false;
  return a.dot(b) / (la * lb) <= -kInLineCos;
}

std::wstring FittingWord(std::size_t arms) {
  switch (arms) {
    case 1: return L"堵头";
    case 2: return L"弯头";
    case 3: return L"三通";
    case 4: return L"四通";
    default: return L"";
  }
}

cad::ObjectId CreatePipeFitting(const std::vector<Vector3d>& directions, const std::vector<double>& diameters,
                                const std::wstring& word, cad::Database* db, const Point3d& point) {
  const std::size_t n = directions.size();
  if (n != diameters.size() || FittingWord(n).empty()) return {};
  const std::wstring type = word + FittingWord(n);
  const std::wstring blockName = L"sys$" + type;
  const double k = n == 1 ? 0.0 : kBarDistance;
  EnsureGjBlockDef(type, blockName, 0);
  GetOrCreateLayer(type, db);
  const cad::ObjectId fitting =
      InsertBlockRef(blockName, point, 0.0, cad::Scale3d{}, Vector3d(0, 0, 1), type, db);

  StringArray rows;
  std::wstring number = type + L"-";
  cad::ObjectIdArray bars;
  for (std::size_t i = 0; i < n; ++i) {
    const Vector3d& v = directions[i];
    wchar_t row[160];
    // (+ 0.0 writes a negative zero as 0.000000)
    std::swprintf(row, 160, L"%f,%f,%f,%f", v.x + 0.0, v.y + 0.0, v.z + 0.0, diameters[i] + 0.0);
    rows.push_back(row);
    number += FormatNumber(diameters[i], 0) + (i + 1 < n ? L"*" : L"");
    const Vector3d u = v.perpVector().normal() * (kBarLength / 2);
    const Point3d o = point + v * k;
    bars.push_back(AddLine(o + u, o - u, type + kEdgeLayerSuffix, db));
  }

  const std::wstring handle = GetHandleText(fitting);
  if (fitting.isNull() || !SetGjXdata(fitting, number, handle, db)) {
    EraseEntity(fitting);
    EraseEntities(bars);
    return {};
  }
  for (cad::ObjectId bar : bars) SetGjXdata(bar, number, handle, db);
  SetXdataLines(fitting, kXdataFittingArms, rows, db);
  // The elevation of the junction too, so that the fitting reads back as a
  // point component where it stands.
  wchar_t elev[64];
  std::swprintf(elev, 64, L"标高=%.1f", point.z);
  StringArray special{std::wstring(L"类型=") + kGjKindPoint, elev};
  SetXdataLines(fitting, kXdataSpecial, special, db);
  RefreshSolid3dOfEntity(type, fitting, db);
  return fitting;
}

namespace {

// The steps of one run of the fittings of a discipline, each given what it
// reads and giving what it makes: the pipes grouped (PipeGroups), the
// fittings already there (OldFittings) and the taps (Taps) found, the
// junctions gathered and the other pipes' ends joined (Junctions), the
// members relinked and the fittings made.

// The pipes by layer, in the order of first appearance.
struct PipeGroups {
  StringArray layers;
  std::vector<cad::ObjectIdArray> groups;
  std::vector<std::pair<cad::ObjectId, std::wstring>> pipes;
  std::unordered_set<cad::ObjectId> chosen;
};

// The fittings already there, with their cross bars; those erased here and
// their handles.
struct OldFittings {
  std::vector<OldFitting> old;
  PointGrid grid{kPipeJunctionReach};
  std::unordered_map<std::wstring, cad::ObjectIdArray> decorations;
  std::unordered_set<std::wstring> erasedHandles;

  // Erases the old fittings within reach of p, with their decorations.
  void eraseNear(const Point3d& p) {
    for (std::size_t i : grid.near(p, kPipeJunctionReach, true)) {
      OldFitting& f = old[i];
      if (f.erased) continue;
      f.erased = true;
      EraseEntity(f.id);
      auto d = decorations.find(f.handle);
      if (d != decorations.end()) EraseEntities(d->second);
      erasedHandles.insert(f.handle);
    }
  }
};

// The taps of the floor; a tap joined to a junction is used.
struct Taps {
  std::vector<Tap> taps;
  PointGrid grid{kPipeJunctionReach};
};

// The junctions in creation order, and the other pipes whose ends joined
// one of them.
struct Junctions {
  std::vector<Junction> junctions;
  PointGrid grid{kPipeJunctionReach};
  std::unordered_set<cad::ObjectId> neighbours;

  // The first junction of the service, in creation order, within reach.
  Junction* at(const Point3d& p, const std::wstring& service) {
    for (std::size_t i : grid.near(p, kPipeJunctionReach, false))
      if (junctions[i].service == service) return &junctions[i];
    return nullptr;
  }
  Junction& open(const Point3d& p, const std::wstring& service) {
    grid.add(p, junctions.size());
    Junction& jn = junctions.emplace_back();
    jn.point = p;
    jn.service = service;
    return jn;
  }
};

// 1. The pipes by layer, in the order of first appearance.
PipeGroups groupPipes(const cad::ObjectIdArray& ids) {
  PipeGroups g;
  std::unordered_set<cad::ObjectId> seen;
  for (cad::ObjectId id : ids) {
    if (!seen.insert(id).second) continue;
    const std::wstring layer = LayerOf(id);
    if (layer.empty()) continue;
    auto it = std::find(g.layers.begin(), g.layers.end(), layer);
    if (it == g.layers.end()) {
      g.layers.push_back(layer);
      g.groups.emplace_back();
      it = g.layers.end() - 1;
    }
    g.groups[std::size_t(it - g.layers.begin())].push_back(id);
    g.pipes.emplace_back(id, layer);
  }
  for (const auto& p : g.pipes) g.chosen.insert(p.first);
  return g;
}

// 3. The fittings already there, with their cross bars, labels and twins.
OldFittings findOldFittings(const std::wstring& word) {
  OldFittings o;
  const std::wstring fittingTypes = CategoryTypeList(word + L"配件");
  {
    cad::ObjectIdArray found;
    CollectIdsByLayerAndNumber(fittingTypes, L"", found, nullptr);
    for (cad::ObjectId id : found) {
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (!ref) continue;
      o.grid.add(ref->position(), o.old.size());
      o.old.push_back({id, GetHandleText(id), ref->position(), false});
    }
  }
  if (o.old.empty()) return o;
  StringArray types, decoLayers;
  SplitToArray(fittingTypes, L",", types);
  for (const std::wstring& t : types)
    for (const wchar_t* suffix : {kEdgeLayerSuffix, kLabelLayerSuffix, k3dLayerSuffix}) decoLayers.push_back(t + suffix);
  std::wstring list;
  JoinArray(decoLayers, L",", list);
  cad::ObjectIdArray found;
  CollectIdsByLayerAndNumber(list, L"", found, nullptr);
  for (cad::ObjectId id : found) {
    std::wstring owner = FirstAttrLine(id);
    if (!owner.empty()) o.decorations[owner].push_back(id);
  }
  return o;
}

// 4. The taps.
Taps findTaps() {
  Taps t;
  cad::ObjectIdArray found;
  CollectIdsByLayerAndNumber(kTapTypes, L"", found, nullptr);
  for (cad::ObjectId id : found) {
    Point3d p;
    if (!IsPointGj(id, p)) continue;
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) continue;
    t.grid.add(p, t.taps.size());
    t.taps.push_back({id, p, ref->rotation(), false});
  }
  return t;
}

// A junction for each unused tap within reach of an end (s or e) of the
// pipe, from the last tap to the first: the tap's arm, of the pipe's size,
// is its first.
void joinTaps(Taps& taps, Junctions& js, cad::ObjectId pipe, const Point3d& s, const Point3d& e,
              const std::wstring& service, const PipeSize& size, bool sized) {
  std::vector<std::size_t> nearTaps = taps.grid.near(s, kPipeJunctionReach, true);
  for (std::size_t t : taps.grid.near(e, kPipeJunctionReach, true)) nearTaps.push_back(t);
  std::sort(nearTaps.begin(), nearTaps.end());
  nearTaps.erase(std::unique(nearTaps.begin(), nearTaps.end()), nearTaps.end());
  for (auto it = nearTaps.rbegin(); it != nearTaps.rend(); ++it) {
    Tap& tap = taps.taps[*it];
    if (tap.used) continue;
    const Point3d at = s.distanceTo(tap.position) < kPipeJunctionReach ? s : e;
    Junction& jn = js.open(at, service);
    jn.unsized = !sized;
    jn.addArm(Vector3d(0, 1, 0).rotatedBy(tap.rotation, Vector3d(0, 0, 1)), size.diameter, pipe, size.material);
    jn.members.push_back(tap.id);
    jn.tapArms = 1;
    tap.used = true;
  }
}

// 6. A pipe of the service: the old fittings at its ends go, its links go,
// and its ends join the taps there and the junctions of its service (or
// open their own).
void addPipe(FloorParams& params, const std::wstring& floor, cad::ObjectId pipe, const std::wstring& service,
             OldFittings& old, Taps& taps, Junctions& js) {
  PipeRun run;
  if (!ReadPipeRun(pipe, run)) return;
  const Point3d s = run.start, e = run.end;
  old.eraseNear(s);
  old.eraseNear(e);
  ClearXdata(pipe, kXdataFittingLinks);
  PipeSize size;
  const bool sized = ReadPipeSize(params, pipe, service, size);
  if (!sized) ReportUnsizedPipe(floor, pipe, service, size.number);
  joinTaps(taps, js, pipe, s, e, service, size, sized);
  for (int end = 0; end < 2; ++end) {
    const Point3d& p = end == 0 ? s : e;
    const Vector3d v = armDirection(run, end == 0);
    Junction* jn = js.at(p, service);
    if (!jn) jn = &js.open(p, service);
    jn->addArm(v, size.diameter, pipe, size.material);
    if (!sized) jn->unsized = true;
  }
}

// 5, 6. The junctions of the pipes, under the meter.
Junctions gatherJunctions(const PipeGroups& pipes, FloorParams& params, const std::wstring& floor,
                          OldFittings& old, Taps& taps) {
  Junctions js;
  MeterScope meter(L"生成配件", int(pipes.pipes.size()));
  for (std::size_t j = 0; j < pipes.pipes.size(); ++j) {
    meter.at(int(j));
    addPipe(params, floor, pipes.pipes[j].first, pipes.pipes[j].second, old, taps, js);
  }
  return js;
}

// The ends of the discipline's pipes outside the run, each end once.
struct OtherEnds {
  struct End {
    cad::ObjectId pipe;
    std::wstring layer;
    PipeRun run;
    bool atStart = false;
    bool used = false;
  };
  std::vector<End> ends;
  PointGrid grid{kPipeJunctionReach};
  // The pipes of unknown size named already.
  std::unordered_set<cad::ObjectId> named;
};

OtherEnds readOtherEnds(const std::wstring& word, const std::unordered_set<cad::ObjectId>& chosen) {
  OtherEnds o;
  cad::ObjectIdArray found;
  CollectIdsByLayerAndNumber(CategoryTypeList(word), L"", found, nullptr);
  for (cad::ObjectId id : found) {
    if (chosen.count(id)) continue;
    PipeRun run;
    if (!ReadPipeRun(id, run) || run.start.distanceTo(run.end) == 0) continue;
    const std::wstring layer = LayerOf(id);
    o.grid.add(run.start, o.ends.size());
    o.ends.push_back({id, layer, run, true, false});
    o.grid.add(run.end, o.ends.size());
    o.ends.push_back({id, layer, run, false, false});
  }
  return o;
}

// The end becomes an arm of junction j.
void joinEnd(FloorParams& params, const std::wstring& floor, OtherEnds& o, OtherEnds::End& end, Junctions& js,
             std::size_t j) {
  end.used = true;
  PipeSize size;
  if (!ReadPipeSize(params, end.pipe, end.layer, size)) {
    js.junctions[j].unsized = true;
    if (o.named.insert(end.pipe).second) ReportUnsizedPipe(floor, end.pipe, end.layer, size.number);
  }
  js.junctions[j].addArm(armDirection(end.run, end.atStart), size.diameter, end.pipe, size.material);
  js.neighbours.insert(end.pipe);
}

// 7. Ends of the discipline's other pipes that reach a junction of these.
void joinOtherEnds(const std::wstring& word, const PipeGroups& pipes, FloorParams& params,
                   const std::wstring& floor, const OldFittings& old, Junctions& js) {
  if (js.junctions.empty()) return;
  OtherEnds o = readOtherEnds(word, pipes.chosen);
  for (std::size_t j = 0; j < js.junctions.size(); ++j)
    for (std::size_t k : o.grid.near(js.junctions[j].point, kPipeJunctionReach, false)) {
      OtherEnds::End& end = o.ends[k];
      if (!end.used && end.layer == js.junctions[j].service) joinEnd(params, floor, o, end, js, j);
    }
  // A fitting replaced here that also served another service's pipes
  // (standing where the services' ends come near) is made again for
  // those ends, of their service alone.
  for (const OldFitting& f : old.old) {
    if (!f.erased) continue;
    for (std::size_t k : o.grid.near(f.at, kPipeJunctionReach, false)) {
      OtherEnds::End& end = o.ends[k];
      if (end.used) continue;
      const Point3d& p = end.atStart ? end.run.start : end.run.end;
      Junction* jn = js.at(p, end.layer);
      if (!jn) jn = &js.open(p, end.layer);
      const std::size_t j = std::size_t(jn - js.junctions.data());
      joinEnd(params, floor, o, end, js, j);
      for (std::size_t other : o.grid.near(p, kPipeJunctionReach, false))
        if (!o.ends[other].used && o.ends[other].layer == end.layer) joinEnd(params, floor, o, o.ends[other], js, j);
    }
  }
}

// 8. The links start afresh on the members; a neighbour only loses its
// links to the fittings replaced here.
void relinkMembers(const Junctions& js, const OldFittings& old) {
  std::unordered_set<cad::ObjectId> relinked;
  for (const Junction& jn : js.junctions)
    for (cad::ObjectId m : jn.members) {
      if (!relinked.insert(m).second) continue;
      if (!js.neighbours.count(m)) {
        ClearXdata(m, kXdataFittingLinks);
        continue;
      }
      StringArray kept, lines;
      GetXdataLines(m, kXdataFittingLinks, lines);
      for (std::wstring& h : lines)
        if (!old.erasedHandles.count(h)) kept.push_back(std::move(h));
      writeLinks(m, std::move(kept));
    }
}

// 9. The fittings, linked to their members; how many were made (a made
// junction's arms are put in order). A through pipe that goes on into the
// next floor has no end at that floor's boundary: no cap there.
int makeFittings(const std::wstring& word, Junctions& js) {
  int made = 0;
  ThroughPipeNeighbours throughPipes;
  for (Junction& jn : js.junctions) {
    if (jn.directions.size() == 1 && jn.tapArms == 0 && jn.members.size() == 1 &&
        throughPipes.continues(jn.members.front(), jn.point))
      continue;
    // A size 0 would be priced as some other size: the junction of a pipe
    // of unknown size waits for that size (the pipe was named above).
    if (jn.unsized || jn.inLine()) continue;
    orderArms(jn);
    const cad::ObjectId fitting = CreatePipeFitting(jn.directions, jn.diameters, word, nullptr, jn.point);
    const std::wstring handle = GetHandleText(fitting);
    if (handle.empty()) continue;
    stampFittingSize(fitting, jn);
    ++made;
    for (cad::ObjectId m : jn.members) SetXdataString(m, kXdataFittingLinks, handle, nullptr);
  }
  return made;
}

}  // namespace

int GeneratePipeFittings(const std::wstring& word, cad::ObjectIdArray ids) {
  const PipeGroups pipes = groupPipes(ids);
  // The sizes of the floor's numbers, read as the steps ask for them.
  FloorParams params(winlib::CmbGetName(winlib::kComboFloor));
  OldFittings old = findOldFittings(word);
  Taps taps = findTaps();
  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  Junctions js = gatherJunctions(pipes, params, floor, old, taps);
  joinOtherEnds(word, pipes, params, floor, old, js);
  relinkMembers(js, old);
  const int made = makeFittings(word, js);
  // 10. The 3D twins of the pipes.
  for (std::size_t g = 0; g < pipes.layers.size(); ++g) RefreshSolid3dOfType(pipes.layers[g], pipes.groups[g], nullptr);
  return made;
}
