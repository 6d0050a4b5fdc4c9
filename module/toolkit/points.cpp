/*
 * Implements the point and vector helpers: plain construction and copies, per-component tolerance
 * compares, rounding through RoundTo, and the two angle conversions. DirectionFromAngle and
 * AngleFromXAxis both measure from the direction that referenceDirection picks for the axis.
 */
#include "module/toolkit/points.h"

#include <cmath>

#include "module/toolkit/strings.h"

namespace {

constexpr double kTwoPi = 2.0 * geom::kPi;

// Only the sign of axis.z decides: an axis whose z is exactly 0, such as (0,1,0), gets -X.
Vector3d referenceDirection(const Vector3d& axis) {
  return axis.z > 0 ? Vector3d(1, 0, 0) : Vector3d(-1, 0, 0);
}

// A vector no longer than the vector tolerance is returned unscaled, so a zero vector is never
// divided by its zero length.
Vector3d normalisedOrSame(const Vector3d& v) {
  double len = v.length();
  if (len <= geom::defaultTol().equalVector) return v;
  return v / len;
}

}  // namespace

double RadToDeg(double angle) { return angle * 180.0 / geom::kPi; }

void SetPoint3d(double x, double y, double z, Point3d& out) { out = Point3d(x, y, z); }
void CopyPoint3d(const Point3d& from, Point3d& to) { to = from; }
void CopyPoint3d(const Vector3d& from, Vector3d& to) { to = from; }
Point3d ToPoint3d(const InputPoint p) { return Point3d(p[0], p[1], p[2]); }
Point2d ToPoint2d(double x, double y) { return Point2d(x, y); }

bool IsEqualPointXY(const Point3d& a, const Point3d& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}

bool IsEqualPoint(const Point3d& a, const Point3d& b, double tol) {
  return IsEqualPointXY(a, b, tol) && std::fabs(a.z - b.z) < tol;
}

bool IsSameDirection(const Vector3d& a, const Vector3d& b, double tol) {
  Vector3d na = normalisedOrSame(a), nb = normalisedOrSame(b);
  return std::fabs(na.x - nb.x) < tol && std::fabs(na.y - nb.y) < tol &&
         std::fabs(na.z - nb.z) < tol;
}

bool IsParallel(const Vector3d& a, const Vector3d& b, double tol) {
  return IsSameDirection(a, b, tol) || IsSameDirection(a, -b, tol);
}

void RoundPoint(Point3d& p, int n) {
  p.x = RoundTo(p.x, n);
  p.y = RoundTo(p.y, n);
  p.z = RoundTo(p.z, n);
}

void RoundPoints(std::vector<Point3d>& pts, int n) {
  for (auto& p : pts) RoundPoint(p, n);
}

Vector3d DirectionFromAngle(double angle, const Vector3d& axis) {
  Vector3d ref = referenceDirection(axis);
  // ref is taken before the degenerate test so a zero axis still yields a defined direction: for
  // (0,0,0) that is -X, since z is not above 0.
  if (axis.isZeroLength(geom::defaultTol().equalVector)) return ref;
  return geom::Matrix3d::rotation(angle, axis) * ref;
}

double AngleFromXAxis(const Vector3d& v, const Vector3d& axis) {
  if (v.isZeroLength(1e-8)) return 0.0;
  Vector3d ref = referenceDirection(axis);
  Vector3d n = axis.normal();
  // atan2 takes the component of ref × v along the unit axis as the sine and ref · v as the
  // cosine. For axis (0,0,1), ref (1,0,0) and v (0,-1,0), ref × v is (0,0,-1), so the result is
  // -pi/2, which the next step moves to 3pi/2.
  double a = std::atan2(n.dot(ref.cross(v)), ref.dot(v));
  if (a < 0) a += kTwoPi;
  // Adding 2 pi to a tiny negative angle can round to exactly 2 pi; folding that to 0 keeps the
  // result below 2 pi.
  if (a >= kTwoPi) a = 0.0;
  return a;
}
