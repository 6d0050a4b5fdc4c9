// DuctReducer and DuctFittings: the fittings between two parallel horizontal
// air ducts of one type, a reducer (大小头) between ducts of different widths
// and an offset bend (来回弯) between ducts shifted sideways. Both leave a gap
// of fixed length between the ducts' facing ends and fill it.
#include <cmath>

#include "module/fittings/duct_fitting_geom.h"
#include "module/fittings/duct_frame.h"
#include "module/fittings/duct_outlines.h"
#include "module/fittings/fitting_common.h"
#include "module/fittings/fittings_commands.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/curve_queries.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/points.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/status.h"
#include "platform/geom/curves.h"

namespace {

// The bulge of the offset bend's quarter arcs, tan(pi / 8).
const double kOffsetBendBulge = geom::bulgeFromSweep(1.570796325);

enum class ParallelFitting { Reducer, OffsetBend };

// Where the fitting's ends go.
struct Placement {
  geom::Point3d p1, p2, f1, f2;
  geom::Vector3d u, v;
  bool sideBySide = false;
};

enum class Check { Ok, PickAgain, End };

// Half the length of the piece a fitting takes between two ducts that touch
// end to end: each duct gives up this much.
constexpr double kHalfFitting = 300.0;

// Two ducts in one line whose near ends meet (within 1) and whose bodies lie
// on either side of that point: the drawing's own size change, as the
// conversion leaves it.
bool touchEndToEnd(const DuctPick& d1, const DuctPick& d2, const geom::Point3d& c1, const geom::Point3d& c2) {
  auto isEnd = [](const DuctPick& d, const geom::Point3d& c) {
    return d.start.toPlan().distanceTo(c.toPlan()) < 1.0 || d.end.toPlan().distanceTo(c.toPlan()) < 1.0;
  };
  if (!isEnd(d1, c1) || !isEnd(d2, c2)) return false;
  geom::Point3d f1, f2;
  geom::Vector3d u, v;
  FarEndToward(d1.end, d1.start, c1, f1, u);
  FarEndToward(d2.end, d2.start, c2, f2, v);
  // In line, facing each other: duct 2 runs on from duct 1's end.
  return u.dot(v) < -0.9999 && std::fabs(u.x * (f2.y - c1.y) - u.y * (f2.x - c1.x)) < 1.0 &&
         (f2 - c1).dot(u) > 0;
}

// Another air duct lying between the facing ends of the two picked ones (in
// plan): the fitting would be drawn over it.
bool ductBetween(const DuctPick& d1, const DuctPick& d2, const geom::Point3d& c1, const geom::Point3d& c2) {
  const geom::Vector3d gap(c2.x - c1.x, c2.y - c1.y, 0);
  if (gap.length() <= 2.0) return false;
  const geom::Vector3d step = gap.normal();
  const geom::Curve2d span(geom::LineSeg2d((c1 + step).toPlan(), (c2 - step).toPlan()));
  cad::ObjectIdArray ids, primaries;
  CollectIdsByLayerAndNumber(CategoryTypeList(L"风管"), L"", ids, nullptr);
  FilterPrimaryGjIds(primaries, ids);
  for (cad::ObjectId id : primaries) {
    if (id == d1.primary || id == d2.primary) continue;
    PointList pts;
    BulgeList bulges;
    GetEntityVertices(id, pts, bulges);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
      if (!geom::intersect(span, geom::Curve2d::fromBulge(pts[i].toPlan(), pts[i + 1].toPlan(), i < bulges.size() ? bulges[i] : 0.0)).empty())
        return true;
  }
  return false;
}

// Where the fitting goes between the two ducts. PickAgain and End leave in
// why the reason (the pick of the second duct is refused, or the command
// ends with it said).
Check place(ParallelFitting kind, DuctPick& d1, DuctPick& d2, Placement& at, std::wstring& why) {
  if (!ReadDuctEnds(d1) || !ReadDuctEnds(d2)) {
    why = kNeedHorizontal;
    return Check::End;
  }
  const geom::Vector3d dir1 = PlanDir(d1.end, d1.start), dir2 = PlanDir(d2.end, d2.start);
  if (!IsParallel(dir1, dir2, 0.0001)) {
    why = L"两管不平行!";
    return Check::PickAgain;
  }
  if (kind == ParallelFitting::Reducer && std::fabs(d1.width - d2.width) < 0.001) {
    why = L"两管的宽度不匹配!";
    return Check::PickAgain;
  }
  geom::Point3d c1, c2;
  {
    cad::ObjectPtr<cad::Entity> a(d1.primary, cad::OpenMode::ForRead);
    cad::ObjectPtr<cad::Entity> b(d2.primary, cad::OpenMode::ForRead);
    if (!a || !b || !GetClosestPointsOfCurves(a.get(), b.get(), c1, c2)) {
      why = kNeedHorizontal;
      return Check::End;
    }
  }
  const geom::Vector3d n(c1.x - c2.x, c1.y - c2.y, 0);
  if (n.length() < 1.0) {
    // A reducer goes where the designer changed size: ducts of two sizes
    // drawn end to end each give up half the reducer's length.
    if (kind != ParallelFitting::Reducer || !touchEndToEnd(d1, d2, c1, c2)) {
      why = L"两管相接或重叠，无法操作!";
      return Check::PickAgain;
    }
    FarEndToward(d1.end, d1.start, c1, at.f1, at.u);
    FarEndToward(d2.end, d2.start, c2, at.f2, at.v);
    at.p1 = c1 - at.u * kHalfFitting;
    at.p2 = c2 - at.v * kHalfFitting;
    at.sideBySide = false;
    if ((at.p1 - at.f1).dot(at.u) < 1.0 || (at.p2 - at.f2).dot(at.v) < 1.0) {
      why = kDuctTooShort;
      return Check::End;
    }
    return Check::Ok;
  }
  if (ductBetween(d1, d2, c1, c2)) {
    why = L"两管之间还有别的管道，请选择相邻的两根管道!";
    return Check::PickAgain;
  }
  geom::Point3d foot;
  GetPerpFootOnSegment(c1, d2.start, d2.end, 0, foot);
  foot.z = 0;
  at.sideBySide = std::fabs(dir1.angleTo(n.normal()) - kFitHalfPi) < 0.001;
  if (at.sideBySide) {
    FarEndToward(d1.end, d1.start, c1, at.f1, at.u);
    FarEndToward(d2.end, d2.start, c2, at.f2, at.v);
    at.p1 = c1 - at.u * 300.0;
    at.p2 = c2 - at.v * 300.0;
  } else {
    FarEndToward(d1.end, d1.start, c1, at.f1, at.u);
    FarEndToward(d2.end, d2.start, foot, at.f2, at.v);
    at.p1 = c1;
    at.p2 = foot - at.v * 600.0;
  }
  // Each duct must keep a piece from its far end to the fitting.
  if ((at.p1 - at.f1).dot(at.u) < 1.0 || (at.p2 - at.f2).dot(at.v) < 1.0) {
    why = kDuctTooShort;
    return Check::End;
  }
  return Check::Ok;
}

void makeParallelFitting(ParallelFitting kind) {
  const bool reducer = kind == ParallelFitting::Reducer;
  DuctFittingJob job;
  if (!PrepareDuctFitting(reducer ? L"大小头" : L"来回弯", job)) return;
  DuctPick& d1 = job.ducts[0];
  DuctPick& d2 = job.ducts[1];
  if (PickFirstDuct(job, false) != ed::kNormal) return;
  Placement at;
  PointList points;
  BulgeList bulges;
  // A second duct not horizontal, not parallel, of the same width (a
  // reducer), touching or with another duct between, or in line (an offset
  // bend) is refused with the pick.
  Check placed = Check::Ok;
  std::wstring ended;
  auto fits = [&](DuctPick& d) -> std::wstring {
    if (std::wstring why = NeedHorizontalFault(d); !why.empty()) return why;
    std::wstring why;
    placed = place(kind, d1, d, at, why);
    if (placed == Check::PickAgain) return why;
    ended = why;
    if (placed != Check::Ok || reducer) return {};
    Placement raised = at;
    raised.p1.z = d1.startElev;
    raised.p2.z = d.startElev;
    PointList outline;
    BulgeList outlineBulges;
    if (!OffsetBendOutline(raised.p1, raised.p2, raised.u, raised.v, d1.width / 2, d.width / 2, outline,
                           outlineBulges))
      return L"两管在同一直线上，无法生成来回弯!";
    return {};
  };
  if (PickSecondDuct(job, {L"构件类型不一致!", L"选择了相同的管线!"}, fits) != ed::kNormal) return;
  if (placed == Check::End) {
    ed::printText(ended);
    return;
  }
  at.p1.z = d1.startElev;
  at.p2.z = d2.startElev;
  if (reducer) {
    ReducerOutline(at.p1, at.u, at.p2, at.v, d1.width / 2, d2.width / 2, points, bulges);
  } else {
    ed::print(at.sideBySide ? L"\n在里面" : L"\n在外面");
    OffsetBendOutline(at.p1, at.p2, at.u, at.v, d1.width / 2, d2.width / 2, points, bulges);
  }

  FittingEdit edit;
  if (!edit.ok()) return;
  EraseEntities(d2.picked);
  EraseEntities(d1.picked);
  const double z1 = d1.startElev, z2 = d2.startElev;
  const cad::ObjectId piece1 = RedrawDuct(d1.layer, d1.number, AtElevation(at.p1, z1), AtElevation(at.f1, z1));
  const cad::ObjectId piece2 = RedrawDuct(d1.layer, d2.number, AtElevation(at.p2, z2), AtElevation(at.f2, z2));
  const geom::Point3d mid = GetSegmentMidPoint(at.p1, at.p2, 0);
  const cad::ObjectId fitting = piece1.isNull() || piece2.isNull() ? cad::ObjectId() : InsertDuctFitting(job, mid, z1);
  if (fitting.isNull()) {
    ed::print(kFittingFailed);
    return;
  }
  cad::ValueChain chain = {GeomPoint(at.p1),   GeomPoint(at.p2),   GeomVector(at.u),   GeomVector(at.v),
                           GeomReal(d1.width), GeomReal(d2.width), GeomReal(d1.height), GeomReal(d2.height)};
  if (!reducer) chain.push_back(GeomReal(kOffsetBendBulge));
  if (!FinishDuctFitting(job, fitting, points, bulges, mid, at.p2 - at.p1, chain)) return;
  edit.commit();
  RefreshAfterFitting({{d1.layer, piece1}, {d1.layer, piece2}, {job.name, fitting}});
}

}  // namespace

void CmdDuctReducer() { makeParallelFitting(ParallelFitting::Reducer); }
void CmdDuctFittings() { makeParallelFitting(ParallelFitting::OffsetBend); }
