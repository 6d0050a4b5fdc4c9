// DuctBend: an elbow where two horizontal air ducts meet at a corner, or,
// when one of the two is a riser, an elbow from the horizontal duct onto the
// riser.
#include <algorithm>
#include <cmath>

#include "module/fittings/duct_fitting_geom.h"
#include "module/fittings/duct_frame.h"
#include "module/fittings/duct_outlines.h"
#include "module/fittings/fittings_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/points.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/status.h"

namespace {

// Builds a duct bend. CmdDuctBend reads the combos and takes two picks. It sends two ducts of the
// kind 斜管 to makeBend, which joins them at the meeting point of their lines with an arc bend. It
// sends a riser and a duct to makeRiserElbow, which joins a riser standing on the duct's line to
// that duct with a square elbow. Both builders make every check first, then in one FittingEdit
// erase the picks, redraw the shortened pieces, insert the fitting, draw its figure and store its
// record. Any failing step returns before commit, so the edit's destructor rolls the drawing back.
constexpr const wchar_t* kRiser = kKindRiser;
constexpr const wchar_t* kSloped = kKindSloped;

// The wider section width: d1's is kept unless d2's exceeds it by more than 0.001, so near-equal
// widths take d1's.
double largerWidth(const DuctPick& d1, const DuctPick& d2) {
  return d2.width - d1.width > 0.001 ? d2.width : d1.width;
}

// The elbow from a horizontal duct onto a riser standing on its line: the
// riser and the duct are each shortened by one duct height at the riser.
bool makeRiserElbow(const DuctFittingJob& job, const DuctPick& riser, DuctPick& duct) {
  geom::Point3d p;
  double riserTurn = 0;
  {
    cad::ObjectPtr<cad::BlockReference> ref(riser.primary, cad::OpenMode::ForRead);
    if (!ref) return false;
    p = ref->position();
    riserTurn = ref->rotation();
  }
  if (!ReadDuctEnds(duct)) return false;
  if (!IsPointOnDuct(p, duct.start, duct.end)) {
    ed::print(L"\n不在同一直线上!");
    return false;
  }
  geom::Point3d s = duct.start, e = duct.end;
  // After this swap s is the duct end nearer the riser and e the far end; a tie within 0.0001 also
  // swaps. dir then runs from the riser along the duct.
  if (p.distanceTo(e) - p.distanceTo(s) < 0.0001) std::swap(s, e);
  const geom::Vector3d dir = PlanDir(s, e);
  const double hS = duct.startElev, hE = duct.endElev, hH = duct.height;
  const double rS = riser.startElev, rE = riser.endElev;
  // Level 0 when both riser elevations are at or below the duct's start elevation, so the riser
  // leaves downwards, else 1. Example: hS 3000, hH 400, riser 0 to 3000 gives level 0, q1 2600, q2
  // 0; a riser from 3000 to 6000 gives level 1, q1 3400, q2 6000.
  const int level = rE <= hS && rS <= hS ? 0 : 1;
  const double q1 = level == 0 ? hS - hH : hS + hH;
  const double q2 = level == 0 ? std::min(rS, rE) : std::max(rS, rE);
  // pn, one duct height from p along the duct, is where the redrawn duct starts.
  const geom::Point3d pn(p.x + dir.x * hH, p.y + dir.y * hH, 0);
  // Both must keep a piece beyond the elbow's cube.
  const bool riserLeft = level == 0 ? q2 <= q1 - 1.0 : q2 >= q1 + 1.0;
  // The duct must still run at least 1.0 beyond pn, so from p it must be longer than hH plus 1.0.
  const bool ductLeft = (e - pn).dot(dir) >= 1.0;
  if (!riserLeft || !ductLeft) {
    ed::print(kDuctTooShort);
    return false;
  }

  FittingEdit edit;
  if (!edit.ok()) return false;
  auto fail = [] {
    ed::print(kFittingFailed);
    return false;
  };
  // The picks are erased only after every check has passed; from here each failure returns through
  // fail and the uncommitted edit is rolled back.
  EraseEntities(riser.picked);
  EraseEntities(duct.picked);
  const cad::ObjectId fitting = InsertDuctFitting(job, p, hS);
  if (fitting.isNull()) return fail();
  {
    // k1 to k4 bound a closed square one duct width across and one duct height along the duct from
    // p; the label anchors at k2, reads toward e, and is offset by the riser width.
    const geom::Vector3d d = PlanDir(p, e), q = d.perpVector();
    const geom::Point3d k1 = p + q * (duct.width / 2), k2 = k1 + d * hH, k3 = k2 - q * duct.width,
                        k4 = k3 - d * hH;
    if (!DrawDuctFittingFigure(job, fitting, {k1, k2, k3, k4}, {0, 0, 0, 0}, true, k2, e - p, riser.width))
      return fail();
  }
  // The riser again, from the elbow to its far elevation, turned as before.
  const cad::ObjectId newRiser =
      CreateDuctGj(riser.layer, riser.number, AtElevation(p, q1), AtElevation(p, q2), 0, 1);
  if (newRiser.isNull()) return fail();
  // The new riser is turned about the vertical through p only when the old one was turned.
  if (riserTurn != 0) RotateEntity(newRiser, riserTurn, p, geom::Vector3d(0, 0, 1));
  DecorateDuctGj(riser.layer, newRiser);
  const cad::ObjectId newDuct = RedrawDuct(duct.layer, duct.number, AtElevation(pn, hS), AtElevation(e, hE));
  if (newDuct.isNull()) return fail();
  // Riser-elbow layout of the 弯头 record: s and e are the ends after the swap, and the item 1 marks
  // a riser elbow where the bend writes 0.
  const cad::ValueChain chain = {GeomPoint(s),         GeomPoint(e),         GeomReal(0.0),        GeomPoint(p),
                                 GeomPoint(p),         GeomReal(riser.width), GeomReal(duct.width), GeomReal(riser.height),
                                 GeomReal(duct.height), GeomInt(level),      GeomInt(1),           GeomReal(hS)};
  if (!WriteFittingRecord(job, fitting, chain)) return fail();
  edit.commit();
  RefreshAfterFitting({{riser.layer, newRiser}, {duct.layer, newDuct}, {job.name, fitting}});
  return true;
}

// The bend between two horizontal ducts.
void makeBend(const DuctFittingJob& job, DuctPick& d1, DuctPick& d2) {
  geom::Point3d x;
  int mode = 0;
  // Every mode of IntersectDucts is taken, so the corner may lie on either duct's extension.
  if (!ReadDuctEnds(d1) || !ReadDuctEnds(d2) || !IntersectDucts(d1, d2, x, mode)) {
    ed::alert(L"无法操作!");
    return;
  }
  const double w = largerWidth(d1, d2);
  geom::Point3d f1, f2, t1, t2;
  geom::Vector3d u1, u2;
  FarEndToward(d1.end, d1.start, x, f1, u1);
  FarEndToward(d2.end, d2.start, x, f2, u2);
  // u1 and u2 point from each far end toward x, so a is the deflection: ducts meeting at a right
  // angle give pi / 2.
  const double a = geom::kPi - u1.angleTo(u2);
  double b = geom::bulgeFromSweep(a);
  // t is the length cut back from x on each duct; for a of pi / 2 and w of 500, t is tan(pi / 4) *
  // 500 = 500.
  const double t = std::tan(a * 0.5) * w;
  if (!CutPoint(x, f1, t, t1) || !CutPoint(x, f2, t, t2)) {
    ed::print(kDuctTooShort);
    return;
  }
  // A clockwise turn from t1 through x to t2 negates the bulge and writes 1 as the record's turn
  // flag.
  const int turn = TurnsClockwise(t1, x, t2) ? 1 : 0;
  if (turn) b = -b;
  // Both pieces and the fitting take the first duct's start elevation.
  const double z = d1.startElev;

  FittingEdit edit;
  if (!edit.ok()) return;
  EraseEntities(d2.picked);
  EraseEntities(d1.picked);
  const cad::ObjectId piece1 = RedrawDuct(d1.layer, d1.number, AtElevation(f1, z), AtElevation(t1, z));
  const cad::ObjectId piece2 = RedrawDuct(d1.layer, d2.number, AtElevation(f2, z), AtElevation(t2, z));
  // The fitting is inserted only when both pieces exist; otherwise fitting stays null and the same
  // failure message is printed.
  const cad::ObjectId fitting = piece1.isNull() || piece2.isNull() ? cad::ObjectId() : InsertDuctFitting(job, x, z);
  if (fitting.isNull()) {
    ed::print(kFittingFailed);
    return;
  }
  t1.z = t2.z = z;
  PointList points;
  BulgeList bulges;
  BendOutline(t1, t2, u1, u2, b, d1.width * 0.5, d2.width * 0.5, points, bulges);
  // The label anchors midway between the cut points and reads along t2 - t1.
  const geom::Point3d mid((t1.x + t2.x) / 2, (t1.y + t2.y) / 2, z);
  const cad::ValueChain chain = {GeomPoint(t1),       GeomPoint(t2),       GeomReal(a),         GeomVector(u1),
                                 GeomVector(u2),      GeomReal(d1.width),  GeomReal(d2.width),  GeomReal(d1.height),
                                 GeomReal(d2.height), GeomInt(turn),       GeomInt(0),          GeomReal(0.0)};
  if (!FinishDuctFitting(job, fitting, points, bulges, mid, t2 - t1, chain)) return;
  edit.commit();
  RefreshAfterFitting({{d1.layer, piece1}, {d1.layer, piece2}, {job.name, fitting}});
}

}  // namespace

void CmdDuctBend() {
  DuctFittingJob job;
  if (!PrepareDuctFitting(L"弯头", job)) return;
  DuctPick& d1 = job.ducts[0];
  DuctPick& d2 = job.ducts[1];
  // Only the first pick may be a riser at this step.
  if (PickFirstDuct(job, true) != ed::kNormal) return;
  const bool firstIsRiser = d1.kind == kRiser;
  // Two risers, or a second duct of another kind, are refused with the pick.
  auto fits = [firstIsRiser](DuctPick& d) -> std::wstring {
    if (d.kind == kRiser && firstIsRiser) return L"请选择垂直立管!";
    if (d.kind == kRiser || d.kind == kSloped) return {};
    return CheckWords(kNeedHorizontal);
  };
  if (PickSecondDuct(job, {L"所选择的类型不一致!", L"选择了相同的管线"}, fits) != ed::kNormal) return;
  // Only two 斜管 ducts make an arc bend; every other pair that gets through the picks has exactly
  // one riser and makes the elbow, with the riser passed first.
  if (d2.kind == kSloped && !firstIsRiser) {
    makeBend(job, d1, d2);
    return;
  }
  ed::print(L"\n选择了立管和水平管");
  if (firstIsRiser)
    makeRiserElbow(job, d1, d2);
  else
    makeRiserElbow(job, d2, d1);
}
