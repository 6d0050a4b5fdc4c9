// Body modelling helpers.
#include "module/solid3d/body_helpers.h"

#include <cmath>

#include "module/toolkit/bulge.h"
#include "module/toolkit/points.h"
#include "platform/editor/cmdline.h"

using geom::Matrix3d;
using geom::Point3d;
using geom::Vector3d;

namespace {

// A closed outline a polyline can be made of: two points, an area of 1.
bool outlineUsable(const PointList& points, const BulgeList& bulges) {
  // Under two points, or with an area below 1 in drawing units, an outline is refused, so
  // MakeTransitionSolid answers an empty body instead of lofting a degenerate profile.
  return points.size() >= 2 && GetOutlineArea(points, bulges) >= 1;
}

// Runs a body maker and turns a modelling error into an empty body, so callers test isNull instead
// of catching.
solid::Body safely(solid::Body (*make)(const solid::Profile&, const Vector3d&), const solid::Profile& p,
                   const Vector3d& v) {
  try {
    return make(p, v);
  } catch (const solid::ModelError&) {
    return {};
  }
}

}  // namespace

solid::Body MakeConeBody(const Point3d& p, double r1, double r2, double h) {
  // A non-positive height gives an empty body; the radii are passed on as they are.
  if (h <= 0) return {};
  return solid::Body::cone(p, {0, 0, h}, r1, r2);
}

solid::Body MakeSphereBody(const Point3d& p, double r) {
  if (r <= 0) return {};
  // The centre is raised by r, so the sphere rests on p, with p as its lowest point.
  return solid::Body::sphere(p + Vector3d(0, 0, r), r);
}

solid::Body MakeDomeBody(const Point3d& p, double a, double h) {
  if (h <= 0) return {};
  // This is the radius of the sphere whose cap of height h has a base circle of radius a. For a=3
  // and h=1, r=5: the centre sits 5 above p, and the plane 1 above p lies 4 from the centre,
  // cutting a circle of radius 3.
  double r = (a * a + h * h) / (2 * h);
  solid::Body b = MakeSphereBody(p, r);
  CutBodyByPlane(b, p + Vector3d(0, 0, h), {0, 0, 1});
  return b;
}

void CutBodyByPlane(solid::Body& body, const Point3d& q, const Vector3d& n) {
  // A null body is left as it is.
  if (!body.isNull()) body.cut(q, n);
}

void CombineBodies(solid::Body& first, const solid::Body& second, BodyOp op) {
  // When either body is null, first stays unchanged, so an operation with an empty body does
  // nothing.
  if (first.isNull() || second.isNull()) return;
  switch (op) {
    case BodyOp::Union: first += second; break;
    case BodyOp::Intersection: first *= second; break;
    case BodyOp::Subtraction: first -= second; break;
  }
}

bool CombineBodiesWithRetry(solid::Body& first, const solid::Body& second, BodyOp op) {
  // Null inputs count as success with nothing done, matching CombineBodies.
  if (first.isNull() || second.isNull()) return true;
  // Attempt 0 combines the bodies unshifted. Each later attempt moves the second body by half a
  // unit in one of these eight plan directions. Attempts 1–7 use dz 0, 8–15 use dz −1 and 16–23
  // use dz +1. For example, attempt 9 picks row (9−1)%8=0 and shifts by (0.5, 0, −0.5).
  static const int kPlan[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (int attempt = 0; attempt < 24; ++attempt) {
    // Copies are combined, so a throw part-way leaves first untouched; only a result that
    // succeeded is moved into first.
    solid::Body c1 = first, c2 = second;
    try {
      if (attempt > 0) {
        const int* d = kPlan[(attempt - 1) % 8];
        int dz = attempt <= 7 ? 0 : attempt <= 15 ? -1 : 1;
        c2.transformBy(Matrix3d::translation(Vector3d(d[0], d[1], dz) * 0.5));
      }
      CombineBodies(c1, c2, op);
      first = std::move(c1);
      return true;
    } catch (const solid::ModelError&) {
    }
  }
  // After 24 failed attempts, first is unchanged and false is answered.
  ed::printText(L"\n集合计算!\n");
  return false;
}

bool OutlineToProfile(const PointList& points, const BulgeList& bulges, bool closed, const Vector3d& normal,
                      solid::Profile& profile) {
  if (points.empty()) return false;
  std::size_t n = points.size();
  // A last point within 1.0 of the first is dropped, so an outline given with its start repeated
  // gets no zero-length closing edge.
  if (n > 1 && IsEqualPoint(points.back(), points.front(), 1.0)) --n;
  Matrix3d place = geom::planeToWorld(normal.normal());
  profile = {};
  profile.normal = normal.normal();
  // The profile is always closed; the closed argument only decides whether the last vertex keeps
  // its bulge. For an open outline, the closing edge is straight.
  profile.closed = true;
  for (std::size_t i = 0; i < n; ++i) {
    profile.vertices.push_back(place * points[i]);
    // Missing bulges count as 0, a straight edge.
    double b = i < bulges.size() ? bulges[i] : 0;
    if (!closed && i + 1 == n) b = 0;
    profile.bulges.push_back(b);
  }
  return true;
}

solid::Body MakeExtrusionBody(const PointList& points, const BulgeList& bulges, double h) {
  // A zero height gives an empty body; a negative one extrudes against the normal.
  if (h == 0) return {};
  solid::Profile p;
  if (!OutlineToProfile(points, bulges, true, {0, 0, 1}, p)) return {};
  return safely(&solid::Body::extrusion, p, p.normal * h);
}

solid::Body MakePathSweepBody(const PointList& profile, const BulgeList& bulges, const Vector3d& n,
                              const PointList& path) {
  if (profile.empty() || path.size() < 2 || n.isZeroLength()) return {};
  solid::Profile p;
  if (!OutlineToProfile(profile, bulges, true, n, p)) return {};
  try {
    return solid::Body::sweep(p, path);
  } catch (const solid::ModelError&) {
    return {};
  }
}

// Pairs each edge of the larger profile with the edge of the same index in the smaller, or with
// the smaller's last edge beyond its end. For nA=4 and nB=6, the pairs are 0-0, 1-1, 2-2, 3-3, 3-4
// and 3-5. A non-positive count gives an empty map.
solid::MorphingMap MakeEdgeMorphingMap(int nA, int nB) {
  solid::MorphingMap map;
  if (nA <= 0 || nB <= 0) return map;
  if (nB > nA)
    for (int i = 0; i < nB; ++i) map.add(std::min(i, nA - 1), i);
  else
    for (int i = 0; i < nA; ++i) map.add(i, std::min(i, nB - 1));
  return map;
}

solid::Body MakeTransitionSolid(const Point3d& p, PointList bottom, BulgeList bottomBulges, PointList top,
                                BulgeList topBulges, double h) {
  if (h <= 0) return {};
  // Both outlines are turned counter-clockwise, so their vertices run the same way into the loft.
  if (!IsOutlineCounterClockwise(bottom, bottomBulges)) ReverseOutline(bottom, bottomBulges);
  if (!IsOutlineCounterClockwise(top, topBulges)) ReverseOutline(top, topBulges);
  if (!outlineUsable(bottom, bottomBulges) || !outlineUsable(top, topBulges)) return {};
  solid::Profile a, b;
  OutlineToProfile(bottom, bottomBulges, true, {0, 0, 1}, a);
  OutlineToProfile(top, topBulges, true, {0, 0, 1}, b);
  // The top profile is raised by h; the body is moved to p only after the loft, so outlines are
  // relative to p.
  for (Point3d& v : b.vertices) v.z += h;
  int na = a.edgeCount(), nb = b.edgeCount();
  solid::Body body;
  try {
    body = solid::Body::loft(a, b, na == nb ? solid::MorphingMap{} : MakeEdgeMorphingMap(na, nb));
  } catch (const solid::ModelError&) {
    return {};
  }
  body.transformBy(Matrix3d::translation(p.asVector()));
  return body;
}

solid::Body MakeSectionSolid(const Point3d& p, PointList points, BulgeList bulges, double h, double g) {
  if (h <= 0) return {};
  // Reversed first, so OffsetOutline always gets a counter-clockwise outline whatever the input
  // winding.
  if (!IsOutlineCounterClockwise(points, bulges)) ReverseOutline(points, bulges);
  PointList top;
  BulgeList topBulges;
  OffsetOutline(points, bulges, top, topBulges, g);
  // An offset that leaves nothing gives an empty body.
  if (top.empty()) return {};
  return MakeTransitionSolid(p, points, bulges, top, topBulges, h);
}
