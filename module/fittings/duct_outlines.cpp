// Plan outlines of the air-duct fittings.
#include "module/fittings/duct_outlines.h"

#include <algorithm>
#include <cmath>

namespace {

// Used only as the right-angle threshold that sets flag in OffsetBendOutline.
constexpr double kHalfPi = 1.570796325;

// Drops the z part before normalizing, so a sloped direction still gives a horizontal
// perpendicular along which the half-widths are offset in plan.
geom::Vector3d perp(const geom::Vector3d& d) { return geom::Vector3d(d.x, d.y, 0).normal().perpVector(); }

// Pushes a point and its bulge together so the two lists stay the same length; each bulge shapes
// the segment that leaves its point.
void put(PointList& points, BulgeList& bulges, const geom::Point3d& p, double b) {
  points.push_back(p);
  bulges.push_back(b);
}

// The angle between two directions folded into [0, pi/2].
double foldedAngle(const geom::Vector3d& a, const geom::Vector3d& b) {
  // angleTo gives 0 to pi and a line has no sense of direction, so 2.5 rad folds to about 0.64.
  const double angle = a.angleTo(b);
  return std::min(angle, geom::kPi - angle);
}

}  // namespace

void BendOutline(const geom::Point3d& p1, const geom::Point3d& p2, const geom::Vector3d& d1,
                 const geom::Vector3d& d2, double b, double h1, double h2, PointList& points, BulgeList& bulges) {
  // Every outline here closes by repeating its first point, with bulge 0, as the last one; the
  // sides across duct ends are straight and the bulged ones join the ends.
  points.clear();
  bulges.clear();
  const geom::Vector3d q1 = perp(d1), q2 = perp(d2);
  put(points, bulges, p1 + q1 * h1, 0);
  put(points, bulges, p1 - q1 * h1, b);
  put(points, bulges, p2 + q2 * h2, 0);
  put(points, bulges, p2 - q2 * h2, -b);
  put(points, bulges, p1 + q1 * h1, 0);
}

void TeeOutline(const geom::Point3d& pa, const geom::Point3d& pb, const geom::Point3d& pc, const geom::Vector3d& ua,
                const geom::Vector3d& ub, const geom::Vector3d& uc, double ha, double hb, PointList& points,
                BulgeList& bulges) {
  points.clear();
  bulges.clear();
  const geom::Vector3d qa = perp(ua), qb = perp(ub), qc = perp(uc);
  put(points, bulges, pa + qa * ha, 0);
  put(points, bulges, pb - qb * hb, 0);
  put(points, bulges, pb + qb * hb, 0);
  // pc is offset by hb like pb, so only the pa end has its own half-width ha.
  put(points, bulges, pc - qc * hb, 0);
  put(points, bulges, pc + qc * hb, 0);
  put(points, bulges, pa - qa * ha, 0);
  put(points, bulges, pa + qa * ha, 0);
}

void CrossOutline(const geom::Point3d& qa, const geom::Point3d& qb, const geom::Point3d& qc, const geom::Point3d& qd,
                  double b, double h1, double h2, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  // Each perpendicular comes from the line through opposite ends, qa to qb and qc to qd; the
  // corners go round qa, qc, qb, qd with an arc of bulge b between each pair of ends.
  const geom::Vector3d q1 = perp(qa - qb), q2 = perp(qc - qd);
  put(points, bulges, qa + q1 * h1, 0);
  put(points, bulges, qa - q1 * h1, b);
  put(points, bulges, qc + q2 * h2, 0);
  put(points, bulges, qc - q2 * h2, b);
  put(points, bulges, qb - q1 * h1, 0);
  put(points, bulges, qb + q1 * h1, b);
  put(points, bulges, qd - q2 * h2, 0);
  put(points, bulges, qd + q2 * h2, b);
  put(points, bulges, qa + q1 * h1, 0);
}

void ReducerOutline(const geom::Point3d& p1, const geom::Vector3d& d1, const geom::Point3d& p2,
                    const geom::Vector3d& d2, double h1, double h2, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  const geom::Vector3d q1 = perp(d1), q2 = perp(d2);
  put(points, bulges, p1 + q1 * h1, 0);
  put(points, bulges, p1 - q1 * h1, 0);
  put(points, bulges, p2 + q2 * h2, 0);
  put(points, bulges, p2 - q2 * h2, 0);
  put(points, bulges, p1 + q1 * h1, 0);
}

bool OffsetBendOutline(const geom::Point3d& p1, const geom::Point3d& p2, const geom::Vector3d& d1,
                       const geom::Vector3d&, double h1, double h2, PointList& points, BulgeList& bulges) {
  const double length = p1.distanceTo(p2);
  // Both ends are offset along the perpendicular of d1 alone, so p2's corners lie on the same
  // cross direction as p1's.
  const geom::Vector3d q = perp(d1);
  const geom::Point3d aPlus = p1 + q * h1, aMinus = p1 - q * h1, bPlus = p2 + q * h2, bMinus = p2 - q * h2;
  // flag is 1 when p1 lies on the minus-q side of p2; it swaps the end each middle point is
  // measured from and, through s, the sign of every bulge.
  const int flag = (p1 - p2).normal().angleTo(q) > kHalfPi ? 1 : 0;
  const geom::Vector3d e1 = (aPlus - bPlus).normal(), e2 = (aMinus - bMinus).normal();
  const double a1 = foldedAngle(e1, d1), a2 = foldedAngle(e2, d1);
  // A zero gap or a side parallel to d1 would divide by zero below; false leaves points and bulges
  // untouched, and the offset-bend caller then refuses the pick as ducts in one line.
  if (length < 1e-6 || std::sin(a1) < 1e-6 || std::sin(a2) < 1e-6) return false;
  const double big = (length / 4) / std::sin(a1) + h1;
  // dist works out to length / 2 + 2 h1 sin(a1): for length 1000, h1 200 and a1 pi/6, big is 700
  // and dist 700.
  const double dist = 2 * std::sin(a1) * big;
  // A bulge is the tangent of a quarter of the sweep, so tan(a1 / 2) gives an arc sweeping 2 a1,
  // about 0.268 for a1 pi/6.
  const double t1 = std::tan(a1 / 2), t2 = std::tan(a2 / 2);
  // The point at dist along the straight line from one point toward another.
  auto along = [dist](const geom::Point3d& from, const geom::Point3d& to) { return from + (to - from).normal() * dist; };
  const geom::Point3d m1 = flag == 0 ? along(aPlus, bPlus) : along(bPlus, aPlus);
  const geom::Point3d m2 = flag == 0 ? along(bMinus, aMinus) : along(aMinus, bMinus);
  const double s = flag == 0 ? 1.0 : -1.0;
  points.clear();
  bulges.clear();
  // Each long side is two arcs of opposite bulge meeting at its middle point, an S bend.
  put(points, bulges, aPlus, -s * t1);
  put(points, bulges, m1, s * t1);
  put(points, bulges, bPlus, 0);
  put(points, bulges, bMinus, -s * t2);
  put(points, bulges, m2, s * t2);
  put(points, bulges, aMinus, 0);
  put(points, bulges, aPlus, 0);
  return true;
}
