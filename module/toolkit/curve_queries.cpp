/*
 * Turns lines, arcs, circles and polylines into plan curves (x and y only) and answers distance,
 * on-curve and closest-point questions on them. MakeGeCurve2d is the one converter; every other
 * function goes through it, so any entity kind it refuses makes them answer kNoDistance or false.
 * IsNearSegment builds a temporary segment curve with MakeSegmentCurve and measures against it.
 */
#include "module/toolkit/curve_queries.h"

#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/plan_segments.h"

std::optional<PlanCurve> MakeGeCurve2d(const cad::Entity* ent) {
  if (!ent) return std::nullopt;
  if (cad::isKindOf<cad::Line>(ent) || cad::isKindOf<cad::Arc>(ent)) {
    geom::Point3d s, e;
    double b = 0;
    GetLineOrArcEnds(ent, s, e, b);
    // Lines and arcs both come out as one bulge segment: GetLineOrArcEnds leaves b at 0 for a
    // line, so fromBulge gives a straight segment then.
    return PlanCurve({geom::Curve2d::fromBulge(s.toPlan(), e.toPlan(), b)});
  }
  if (auto* circle = cad::cast<cad::Circle>(ent))
    return PlanCurve({geom::Curve2d(geom::CircArc2d::circle(circle->center().toPlan(), circle->radius()))});
  if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    auto segs = PlanSegmentsOf(*pl, true);
    // A polyline that yields no segments is treated like an unsupported kind, not as an empty
    // curve.
    if (segs.empty()) return std::nullopt;
    return PlanCurve(std::move(segs));
  }
  return std::nullopt;
}

double GetPointToCurveDistance(const geom::Point3d& point, const cad::Entity* ent) {
  auto curve = MakeGeCurve2d(ent);
  // Callers compare against kNoDistance to tell "not a curve" from a real distance.
  if (!curve) return kNoDistance;
  return curve->distanceTo(point.toPlan());
}

bool IsPointOnCurveOpen(const geom::Point3d& point, const cad::Entity* ent, double tol) {
  auto curve = MakeGeCurve2d(ent);
  // The optional is tested first, so an unconvertible entity is simply "not on it".
  return curve && curve->isOn(point.toPlan(), tol);
}

bool IsPointOnCurve(const geom::Point3d& point, cad::ObjectId id, double tol) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  // The entity is open only for this call; ent closes it when it goes out of scope.
  return ent && IsPointOnCurveOpen(point, ent.get(), tol);
}

double GetCurveDistance(const cad::Entity* a, const cad::Entity* b) {
  auto ca = MakeGeCurve2d(a);
  auto cb = MakeGeCurve2d(b);
  // Either entity failing to convert gives kNoDistance, even when the other is a valid curve.
  if (!ca || !cb) return kNoDistance;
  return geom::distance(*ca, *cb);
}

bool GetClosestPointsOfCurves(const cad::Entity* a, const cad::Entity* b, geom::Point3d& onA,
                              geom::Point3d& onB) {
  auto ca = MakeGeCurve2d(a);
  if (!ca) return false;
  // A point entity is not a curve for MakeGeCurve2d, so it is handled here: its plan position is
  // onB and the nearest point of a is onA.
  if (auto* pt = cad::cast<cad::PointEntity>(b)) {
    geom::Point2d p = pt->position().toPlan();
    onB = geom::Point3d(p);
    onA = geom::Point3d(ca->closestPointTo(p));
    return true;
  }
  auto cb = MakeGeCurve2d(b);
  if (!cb) return false;
  geom::ClosestPoints cp = geom::closestPoints(*ca, *cb);
  onA = geom::Point3d(cp.onA);
  onB = geom::Point3d(cp.onB);
  return true;
}

bool IsNearSegment(const geom::Point3d& point, const geom::Point3d& start, const geom::Point3d& end,
                   double bulge, double tol) {
  auto seg = MakeSegmentCurve(start, end, bulge);
  // Strict less-than: a point exactly tol away does not count as near. The curve is non-resident
  // and is deleted when seg goes out of scope.
  return GetPointToCurveDistance(point, seg.get()) < tol;
}
