// Breaking a wire run in two at a point, and joining two collinear wire
// runs into one. New runs are made by the wire routines and take the
// number and the component data of the run they come from.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "module/layout/command_frame.h"
#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/layout/run_edit.h"
#include "module/model/component_types.h"
#include "module/model/geom_helpers.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/offset_input.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"

namespace {

constexpr double kEndTolerance = 1.0;
constexpr const wchar_t* kNoRun = L"所选的不是一段直的管线";
constexpr const wchar_t* kBreakAtEnd = L"断点在管线端点上，未打断";
constexpr double kParallelTolerance = 1e-9;

// The component of the combo "构件" and its library layer; empty (with a
// message) when the library gives it none, since an empty layer list would
// let any entity be picked.
std::wstring candidateLayer(const wchar_t* types, const wchar_t* defaultType, std::wstring& name) {
  PrepareGjCombos(types, defaultType);
  name = winlib::CmbGetName(winlib::kComboName);
  std::wstring layer = GetGjLayersOfTypes(name, L"图层");
  if (layer.empty()) ed::print(L"\n构件库中没有%s的图层\n", name.c_str());
  return layer;
}

// The plan run of a polyline entity: its ends and its first bulge.
bool runGeometry(cad::ObjectId id, geom::Point3d& s, geom::Point3d& e, double& bulge) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  auto* poly = cad::cast<const cad::Polyline>(ent.get());
  if (!poly) return false;
  s = poly->startPoint();
  e = poly->endPoint();
  bulge = poly->numVerts() > 0 ? poly->bulgeAt(0) : 0;
  return true;
}

// The signed angle from a to b about +Z, in (-2pi, 2pi) with the sign of
// the turn wanted.
double turnFrom(const geom::Vector3d& a, const geom::Vector3d& b, bool counterClockwise) {
  double t = std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
  if (counterClockwise && t < 0) t += 2 * geom::kPi;
  if (!counterClockwise && t > 0) t -= 2 * geom::kPi;
  return t;
}

// Where the run breaks for a picked point: the foot on the run (on its arc
// for an arc run) and the bulges of the two pieces P->S and P->E. False when
// the foot lies beyond the run's ends.
bool breakPoint(const geom::Point3d& s, const geom::Point3d& e, double bulge, const geom::Point3d& picked,
                geom::Point3d& p, double& bulgeToStart, double& bulgeToEnd) {
  bulgeToStart = bulgeToEnd = 0;
  if (std::fabs(bulge) < 1e-12) {
    const geom::Vector3d d(e.x - s.x, e.y - s.y, 0);
    const double len2 = d.x * d.x + d.y * d.y;
    if (len2 <= 0) return false;
    const double t = ((picked.x - s.x) * d.x + (picked.y - s.y) * d.y) / len2;
    if (t < 0 || t > 1) return false;
    p = geom::Point3d(s.x + t * d.x, s.y + t * d.y, 0);
    return true;
  }
  geom::Point3d centre;
  GetSegmentArcCenter(s, e, bulge, centre);
  if (GetPerpFootOnSegment(picked, s, e, bulge, p) < 0) return false;
  const double whole = geom::sweepFromBulge(bulge);
  const bool ccw = bulge > 0;
  const double part = turnFrom(s - centre, p - centre, ccw);
  if (std::fabs(part) > std::fabs(whole)) return false;
  bulgeToStart = -geom::bulgeFromSweep(part);
  bulgeToEnd = geom::bulgeFromSweep(whole - part);
  return true;
}


// 3D distance from a point to the segment a-b.
double distanceToSegment(const geom::Point3d& p, const geom::Point3d& a, const geom::Point3d& b) {
  const geom::Vector3d d = b - a;
  const double len2 = d.dot(d);
  double t = len2 > 0 ? (p - a).dot(d) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return p.distanceTo(a + d * t);
}

}  // namespace

void CmdBreakPipeLine() {
  std::wstring combo;
  const std::wstring layer = candidateLayer(layout_types::kWiresAndConduits, L"照明导线", combo);
  if (layer.empty()) return;
  for (;;) {
    cad::ObjectIdArray ids;
    double at[3] = {0, 0, 0};
    runedit::PickedRun picked;
    geom::Point3d s, e;
    double bulge = 0, z1 = 0, z2 = 0;
    // The host refuses a pick of a run that cannot be broken, with the
    // reason (typed at the keyboard it asks again; a script fails there).
    auto breakable = [&](const cad::ObjectIdArray& pick, const geom::Point3d& point) -> std::wstring {
      if (!runedit::SplitPicked(pick, point, picked) || !runGeometry(picked.run, s, e, bulge)) return kNoRun;
      std::wstring kind;
      GetGjSpecial(picked.run, &kind, &z1, &z2);
      if (std::fabs(z1 - z2) > 0.01 || kind == kGjKindRiser || kind == kGjKindThrough) return L"此功能仅支持水平管线";
      return {};
    };
    if (!PickGjEntities(layer, ids, at, L"\n请选择管道:", breakable)) return;
    HighlightEntities(ids, 1);
    std::wstring number, name;
    StringArray attrs;
    GetGjNumberAndAttrs(picked.run, number, attrs);
    GetEntityLayer(picked.run, name);
    geom::Point3d p;
    double toStart = 0, toEnd = 0;
    // The host refuses a break point off the run (a foot beyond it would
    // lengthen it with overlapping pieces) or at either of its ends.
    ed::initPointCheck([&](const geom::Point3d& q) -> std::wstring {
      if (!breakPoint(s, e, bulge, q, p, toStart, toEnd)) return L"断点不在所选管线上，未打断";
      auto nearEnd = [&](const geom::Point3d& end) {
        return std::fabs(p.x - end.x) < kEndTolerance && std::fabs(p.y - end.y) < kEndTolerance;
      };
      if (nearEnd(s) || nearEnd(e)) return kBreakAtEnd;
      return {};
    });
    geom::Point3d point;
    if (GetPlainPointWithOffset(L"\n指定一个断点:", point, L"") != ed::kNormal) {
      HighlightEntities(ids, 0);
      return;
    }
    breakPoint(s, e, bulge, point, p, toStart, toEnd);  // the prompt's check took the point
    const runedit::CarriedData carried = runedit::CaptureCarriedData(picked.run);
    runedit::ErasePickedRun(name, picked, &DecorateWireGj);
    const geom::Point3d from(p.x, p.y, z1);
    runedit::RemakeRun(&CreateWireGj, &DecorateWireGj, name, number, from, geom::Point3d(s.x, s.y, z1), toStart,
                       0, carried);
    runedit::RemakeRun(&CreateWireGj, &DecorateWireGj, name, number, from, geom::Point3d(e.x, e.y, z1), toEnd, 0,
                       carried);
  }
}

namespace {

// One run picked for the join: its parts and 3D ends; false (with the
// highlight removed) when the pick holds no straight linear run.
struct JoinRun {
  cad::ObjectIdArray ids;
  runedit::PickedRun picked;
  geom::Point3d s, e;
};

bool isArcRun(cad::ObjectId id) {
  geom::Point3d s, e;
  double bulge = 0;
  return runGeometry(id, s, e, bulge) && std::fabs(bulge) > 1e-12;
}

// Picks a straight run for the join (and, given, one that passes a check of
// its own): the host refuses any other pick with the reason (typed at the
// keyboard it asks again; a script fails there). False when the pick ended.
bool pickJoinRun(const std::wstring& layer, const wchar_t* prompt, JoinRun& run, const wchar_t* notHorizontal,
                 const std::function<std::wstring(const JoinRun&)>& against = {}) {
  run = JoinRun{};
  double at[3] = {0, 0, 0};
  auto joinable = [&](const cad::ObjectIdArray& pick, const geom::Point3d& point) -> std::wstring {
    if (!runedit::SplitPicked(pick, point, run.picked)) return kNoRun;
    if (against) {
      if (std::wstring why = against(run); !why.empty()) return why;
    }
    // An arc would lose its shape in a straight joined run.
    if (!GetGjEndPoints3d(run.picked.run, run.s, run.e) || isArcRun(run.picked.run)) return kNoRun;
    if (run.s.planDistanceTo(run.e) <= 1.0) return notHorizontal;
    return {};
  };
  if (!PickGjEntities(layer, run.ids, at, prompt, joinable)) return false;
  HighlightEntities(run.ids, 1);
  return true;
}

}  // namespace

void CmdJoinPipeLine() {
  std::wstring name;
  const std::wstring layer = candidateLayer(layout_types::kWiresAndConduits, L"导线·导管", name);
  if (layer.empty()) return;
  for (;;) {
    JoinRun a;
    if (!pickJoinRun(layer, L"\n请选择第一根管（右键退出）:", a, L"此功能仅支持水平管线,请重新选择")) return;
    const cad::ObjectId runA = a.picked.run;
    for (;;) {
      JoinRun b;
      auto sameLine = [&](const JoinRun& r) -> std::wstring {
        if (r.picked.run == runA) return L"选择了相同的管线，请重新选择第二根管";
        geom::Point3d bs, be;
        if (!GetGjEndPoints3d(r.picked.run, bs, be) || isArcRun(r.picked.run)) return kNoRun;
        if (bs.planDistanceTo(be) <= 1.0) return L"此功能仅支持水平管线，请重新选择第二根管";
        // Either end of B on A: a run drawn the other way round joins as well.
        const bool touches = distanceToSegment(bs, a.s, a.e) <= 1.0 || distanceToSegment(be, a.s, a.e) <= 1.0;
        if (!touches || !(be - bs).isParallelTo(a.e - a.s, kParallelTolerance))
          return L"第二根管与第一根管不在同一直线上，请重新选择第二根管";
        return {};
      };
      if (!pickJoinRun(layer, L"\n请选择第二根管（右键可重新选择第一根管）:", b,
                       L"此功能仅支持水平管线，请重新选择第二根管", sameLine)) {
        HighlightEntities(a.ids, 0);
        // A right click (or Enter) picks the first run again; Escape ends.
        if (g_entSelWatchFlag == WatchedKey::Finish && !ed::activeCommandRefused()) break;
        return;
      }
      const cad::ObjectId runB = b.picked.run;
      std::wstring numberA, numberB;
      StringArray attrs;
      GetGjNumberAndAttrs(runA, numberA, attrs);
      GetGjNumberAndAttrs(runB, numberB, attrs);
      if (numberA != numberB)
        ed::print(L"\n两根管线编号不同（%s、%s），连接后的管线编号为%s", numberA.c_str(), numberB.c_str(),
                  numberA.c_str());
      geom::Point3d p1, p2;
      FarthestEndPoints(a.s, a.e, b.s, b.e, p1, p2);
      const runedit::CarriedData carried = runedit::CaptureCarriedData(runA);
      runedit::ErasePickedRun(name, runedit::MergePicked(a.picked, b.picked), &DecorateWireGj);
      runedit::RemakeRun(&CreateWireGj, &DecorateWireGj, name, numberA, p1, p2, 0, 0, carried);
      break;
    }
  }
}
