/*
 * Plan geometry of outlines held as a point list and a parallel bulge list, where bulge i shapes
 * the segment from point i to point i+1 (0 is straight, positive is counter-clockwise, and the
 * sweep is 4·atan|bulge|). A bulge list shorter than the points reads as straight for the missing
 * segments. The segment functions find an arc's centre, length, midpoint and perpendicular foot.
 * The outline functions build bands and rectangles, tessellate arcs onto fixed angles, and measure
 * length, area, centroid and orientation, mostly through a plan polyline value or a CAD polyline.
 * A closed outline is a ring whose last point repeats the first: closeRing and the band and
 * rectangle builders produce one, and OffsetOutline keeps it.
 */
#include "module/toolkit/bulge.h"

#include <algorithm>
#include <cmath>

#include "module/toolkit/plan_segments.h"
#include "module/toolkit/points.h"
#include "module/toolkit/strings.h"
#include "platform/geom/polyline.h"

namespace {

// The full turn of the tessellation grid (2 pi to seven decimals).
constexpr double kGridTurn = 6.2831853;
// Bulges below this are straight for the band outline.
constexpr double kStraightBulge = 0.0001;
// On-boundary tolerance of the point-in-polyline test.
constexpr double kOnBoundaryTol = 0.1;

// The plan normal about which directions are rotated and angles are measured.
const geom::Vector3d kZ(0, 0, 1);

// Drops the height so that directions and normals are taken in plan.
geom::Vector3d planVector(const geom::Vector3d& v) { return {v.x, v.y, 0}; }

double bulgeOf(const BulgeList& bulges, size_t i) { return i < bulges.size() ? bulges[i] : 0.0; }

// The outline as a plan polyline value (the repeated last point of a ring
// kept as it is: it only adds a zero-length segment).
geom::Polyline2d planPolyline(const PointList& points, const BulgeList& bulges, bool closed) {
  // Each point gets its own bulge, so the last point's bulge only matters when closed is set.
  geom::Polyline2d pl;
  pl.closed = closed;
  for (size_t i = 0; i < points.size(); ++i) {
    pl.points.push_back(points[i].toPlan());
    pl.bulges.push_back(bulgeOf(bulges, i));
  }
  return pl;
}

// Keeps the two lists the same length: every point gets a bulge, 0 by default.
void appendPoint(PointList& points, BulgeList& bulges, const geom::Point3d& p, double b = 0.0) {
  points.push_back(p);
  bulges.push_back(b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

void GetSegmentArcCenter(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                         geom::Point3d& centre, double* radius) {
  // When no arc can be made from the ends and the bulge, the centre falls back to the plan
  // midpoint at z = 0, and the radius is then half the plan chord.
  auto arc = geom::CircArc2d::fromBulge(start.toPlan(), end.toPlan(), bulge);
  if (arc)
    centre = geom::Point3d(arc->center);
  else
    centre = {(start.x + end.x) / 2, (start.y + end.y) / 2, 0};
  if (radius) *radius = centre.planDistanceTo(start);
}

double GetSegmentLength(const geom::Point3d& start, const geom::Point3d& end, double bulge) {
  // A straight segment is measured in 3D, height included. An arc is its plan radius times its
  // sweep: with bulge 1 and a chord of 2, the sweep is pi, r is 1 and the length is pi.
  if (bulge == 0.0) return start.distanceTo(end);
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  return r * geom::sweepFromBulge(std::fabs(bulge));
}

geom::Point3d GetSegmentMidPoint(const geom::Point3d& start, const geom::Point3d& end, double bulge) {
  if (bulge == 0.0)
    return {(start.x + end.x) / 2, (start.y + end.y) / 2, (start.z + end.z) / 2};
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  // The start direction is turned by half the signed sweep, so a negative bulge turns clockwise
  // toward the arc's middle.
  geom::Vector3d u = planVector(start - c).normal().rotatedBy(geom::sweepFromBulge(bulge) / 2, kZ);
  return c + u * r;
}

void GetArcFrom3Points(const geom::Point3d& p1, const geom::Point3d& p2, const geom::Point3d& p3,
                       geom::Point3d& centre, double* radius, double* bulge) {
  auto arc = geom::CircArc2d::throughPoints(p1.toPlan(), p2.toPlan(), p3.toPlan());
  // For collinear or coincident points no arc exists, and centre, radius and bulge are left as
  // they were.
  if (!arc) return;
  centre = geom::Point3d(arc->center);
  if (radius) *radius = centre.planDistanceTo(p1);
  if (bulge) {
    geom::Vector2d v1 = p1.toPlan() - arc->center, v3 = p3.toPlan() - arc->center;
    // The bulge takes its sign from the arc's sense: the sweep from p1 to p3 is measured
    // counter-clockwise or clockwise to match it.
    if (!arc->isClockWise())
      *bulge = geom::bulgeFromSweep(v1.angleTo(v3));
    else
      *bulge = -geom::bulgeFromSweep(v3.angleTo(v1));
  }
}

bool IsPointOnSegment(const geom::Point3d& point, const geom::Point3d& start, const geom::Point3d& end,
                      double bulge) {
  // Either end, matched in plan within kOutlineCoincidence, counts as on the segment before any
  // other test is made.
  if (IsEqualPointXY(point, start, kOutlineCoincidence) || IsEqualPointXY(point, end, kOutlineCoincidence))
    return true;
  if (bulge == 0.0) return IsParallel(planVector(point - start), planVector(end - start), 0.0001);
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  return std::fabs(point.planDistanceTo(c) - r) < kOutlineCoincidence;
}

double GetPerpFootOnSegment(const geom::Point3d& point, const geom::Point3d& start, const geom::Point3d& end,
                            double bulge, geom::Point3d& foot) {
  if (bulge == 0.0) {
    geom::Vector2d d = end.toPlan() - start.toPlan();
    double len2 = d.dot(d);
    if (len2 <= 0) return -1;
    // t is not limited to 0..1, so the foot lies on the line through the ends. For example, with
    // start (0,0,0), end (10,0,10) and point (5,5,0): t = 0.5, the foot is (5,0,5) and the
    // distance is about 7.07. A zero-length chord gives -1.
    double t = (point.toPlan() - start.toPlan()).dot(d) / len2;
    // The foot lies on the line through the two points, with its height there.
    foot = start + (end - start) * t;
    return point.distanceTo(foot);
  }
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  geom::Vector2d toPoint = point.toPlan() - c.toPlan();
  if (toPoint.isZeroLength(1e-12) || r <= 0) return -1;  // every point of the circle is as near
  // The nearest point of the arc's circle in the direction of the point.
  geom::Point2d near = c.toPlan() + toPoint.normal() * r;
  // The arc lies in the plane z = 0: the foot is there, measured in plan.
  foot = geom::Point3d(near);
  return point.planDistanceTo(foot);
}

bool GetLineOrArcEnds(const cad::Entity* ent, geom::Point3d& start, geom::Point3d& end, double& bulge) {
  if (auto* line = cad::cast<cad::Line>(ent)) {
    start = line->start();
    end = line->end();
    bulge = 0;
    return true;
  }
  if (auto* arc = cad::cast<cad::Arc>(ent)) {
    arc->getStartPoint(start);
    arc->getEndPoint(end);
    // An arc whose normal points down runs clockwise in plan, so its bulge is made negative; any
    // entity other than a line or an arc returns false with the outputs unchanged.
    double b = geom::bulgeFromSweep(arc->totalAngle());
    bulge = arc->normal().z < 0 ? -std::fabs(b) : b;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Outlines
// ---------------------------------------------------------------------------

double GetOutlineLength(const PointList& points, const BulgeList& bulges) {
  double len = 0;
  // Each segment uses the bulge of its first point. A ring's closing segment is counted only
  // because its last point repeats the first, and fewer than two points give 0.
  for (size_t i = 0; i + 1 < points.size(); ++i) len += GetSegmentLength(points[i], points[i + 1], bulgeOf(bulges, i));
  return len;
}

void RemoveOutlineDuplicates(PointList& points, BulgeList& bulges) {
  // The bulges are padded first so that both lists can be erased at the same index.
  if (bulges.size() < points.size()) bulges.resize(points.size(), 0.0);
  size_t i = 0;
  while (i + 1 < points.size()) {
    // The first of two coincident points is removed together with the bulge of the zero-length
    // segment it starts, so the point that stays keeps the bulge of the segment that follows.
    if (IsEqualPointXY(points[i], points[i + 1], kOutlineCoincidence)) {
      points.erase(points.begin() + std::ptrdiff_t(i));
      bulges.erase(bulges.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

void GetSegmentBandOutline(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                           double w1, double w2, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  // A straight band puts w1 on the left of start→end and w2 on the right. With start (0,0), end
  // (10,0), w1 = 1 and w2 = 2 it is (0,1), (0,-2), (10,-2), (10,1), (0,1).
  if (std::fabs(bulge) < kStraightBulge) {
    geom::Vector3d d = planVector(end - start).normal();
    geom::Vector3d n(-d.y, d.x, 0);  // the left side
    appendPoint(points, bulges, start + n * w1);
    appendPoint(points, bulges, start - n * w2);
    appendPoint(points, bulges, end - n * w2);
    appendPoint(points, bulges, end + n * w1);
    appendPoint(points, bulges, start + n * w1);
    return;
  }
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  // Negating the inner width makes r plus that width shrink toward the centre. With r = 10, a
  // positive bulge, w1 = 1 and w2 = 2, the inner edge lies at radius 9 and the outer edge at
  // radius 12.
  if (bulge > 0)
    w1 = -w1;  // counter-clockwise: the left side faces the centre
  else
    w2 = -w2;  // clockwise: the right side faces the centre
  geom::Vector3d us = planVector(start - c).normal(), ue = planVector(end - c).normal();
  appendPoint(points, bulges, c + us * (r + w1));
  // The outer and inner edges are arcs with the same sweep, the second run backwards with the
  // bulge negated; the ends are joined by straight radial edges.
  appendPoint(points, bulges, c + us * (r + w2), bulge);
  appendPoint(points, bulges, c + ue * (r + w2));
  appendPoint(points, bulges, c + ue * (r + w1), -bulge);
  appendPoint(points, bulges, c + us * (r + w1));
}

void RectToVertices(const geom::Point3d& p1, const geom::Point3d& p2, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  appendPoint(points, bulges, p1);
  // With p1 at the lower left and p2 at the upper right, the ring runs clockwise; the two corners
  // made here have z = 0.
  appendPoint(points, bulges, {p1.x, p2.y, 0});
  appendPoint(points, bulges, p2);
  appendPoint(points, bulges, {p2.x, p1.y, 0});
  appendPoint(points, bulges, p1);
}

void TessellateSegment(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                       PointList& points, BulgeList& bulges, double n) {
  points.clear();
  bulges.clear();
  if (bulge == 0.0) {
    appendPoint(points, bulges, start);
    appendPoint(points, bulges, end);
    return;
  }
  // n is the number of grid steps per full turn, and n ≤ 0 gives one step per turn. Inner points
  // are placed only at multiples of the step from the x axis, so every arc's points fall on the
  // same fixed angles.
  const double step = n > 0 ? kGridTurn / n : kGridTurn;
  geom::Point3d c;
  double r = 0;
  GetSegmentArcCenter(start, end, bulge, c, &r);
  const double theta = std::fabs(geom::sweepFromBulge(bulge));
  auto at = [&](double a) { return c + DirectionFromAngle(a, kZ) * r; };
  if (bulge > 0) {
    double a0 = AngleFromXAxis(planVector(start - c), kZ), a1 = a0 + theta;
    appendPoint(points, bulges, at(a0));
    // The loop starts at the first grid angle beyond a0; the while guards against rounding. For
    // example, with n = 4 (a step of about 1.5708) and an arc from 0.3 to 2.0, the points are at
    // 0.3, 1.5708 and 2.0.
    double k = std::floor(a0 / step) + 1;
    while (k * step <= a0) k += 1;
    for (; k * step < a1; k += 1) appendPoint(points, bulges, at(k * step));
    appendPoint(points, bulges, at(a1));
  } else {
    // For a clockwise arc, a0 is the end's angle, and the walk goes down from a1 (the start) so
    // that the points still run from start to end.
    double a0 = AngleFromXAxis(planVector(end - c), kZ), a1 = a0 + theta;
    appendPoint(points, bulges, at(a1));
    double k = std::ceil(a1 / step) - 1;
    while (k * step >= a1) k -= 1;
    for (; k * step > a0; k -= 1) appendPoint(points, bulges, at(k * step));
    appendPoint(points, bulges, at(a0));
  }
  // This drops a grid point that falls within kOutlineCoincidence of an end; every bulge of the
  // result is 0.
  RemoveOutlineDuplicates(points, bulges);
}

void TessellateOutline(const PointList& points, const BulgeList& bulges, PointList& outPoints,
                       BulgeList& outBulges, double n) {
  outPoints.clear();
  outBulges.clear();
  if (points.empty()) return;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // A straight segment contributes only its start point, an arc contributes its whole run of
    // points, and the last point is added once after the loop.
    double b = bulgeOf(bulges, i);
    if (b != 0.0) {
      PointList segPts;
      BulgeList segBulges;
      TessellateSegment(points[i], points[i + 1], b, segPts, segBulges, n);
      outPoints.insert(outPoints.end(), segPts.begin(), segPts.end());
      outBulges.insert(outBulges.end(), segBulges.begin(), segBulges.end());
    } else {
      appendPoint(outPoints, outBulges, points[i]);
    }
  }
  appendPoint(outPoints, outBulges, points.back());
  // This removes the repeated point where an arc's end meets the next segment's start.
  RemoveOutlineDuplicates(outPoints, outBulges);
}

double GetPolygonSignedArea(const PointList& points) {
  if (points.size() < 3) return 0;
  double sum = 0;
  // Shoelace sum over all points, the last wrapping to the first, so a ring's repeated point adds
  // a zero term; the bulges are ignored. For (0,0), (1,0), (1,1), (0,1) the sum is 2 and the area
  // is +1, positive for counter-clockwise.
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

bool GetOutlineCentroid(const PointList& points, const BulgeList& bulges, geom::Point3d& centroid) {
  centroid = {0, 0, 0};
  if (points.size() < 2) return false;
  // The area with its arcs, measured exactly rather than from a tessellation.
  auto c = planPolyline(points, bulges, true).centroid(0.01);
  // When the polyline value yields no centroid, false is returned with the centroid left at the
  // origin.
  if (!c) return false;
  centroid = geom::Point3d(*c);
  return true;
}

bool IsOutlineCounterClockwise(const PointList& points, const BulgeList& bulges) {
  if (points.size() < 2) return true;
  // The area is rounded by RoundTo, so an outline with a near-zero area, or with fewer than two
  // points, counts as counter-clockwise.
  return RoundTo(planPolyline(points, bulges, true).signedArea(), 1) >= 0;
}

void ReverseOutline(PointList& points, BulgeList& bulges) {
  const size_t n = points.size();
  BulgeList reversed(n, 0.0);
  // New segment k runs from old point n-1-k to old point n-2-k, which is old segment n-2-k
  // reversed, so its bulge is negated. The last bulge becomes 0: with bulges b0 and b1 on three
  // points, the result is -b1, -b0, 0.
  for (size_t k = 0; k + 1 < n; ++k) reversed[k] = -bulgeOf(bulges, n - 2 - k);
  std::reverse(points.begin(), points.end());
  bulges = std::move(reversed);
}

void OffsetOutline(const PointList& points, const BulgeList& bulges, PointList& outPoints,
                   BulgeList& outBulges, double distance) {
  outPoints.clear();
  outBulges.clear();
  if (points.size() < 2) return;
  // A distance that RoundTo rounds to zero copies the outline unchanged, with its bulges padded to
  // the number of points.
  if (RoundTo(distance, 0) == 0) {
    outPoints = points;
    outBulges = bulges;
    outBulges.resize(points.size(), 0.0);
    return;
  }
  // One sign moves every outline the same way against its interior: outward
  // for a positive distance.
  if (!IsOutlineCounterClockwise(points, bulges)) distance = -distance;
  // A ring needs more than two points whose first and last coincide in plan.
  const bool ring = points.size() > 2 && IsEqualPointXY(points.front(), points.back(), kOutlineCoincidence);
  geom::Polyline2d pl = planPolyline(points, bulges, false);
  if (ring) {
    // A ring is offset as the closed outline it is, so that the corner at its
    // first vertex is mitred like every other corner.
    pl.points.pop_back();
    pl.bulges.pop_back();
    pl.closed = true;
  }
  auto off = pl.offset(distance);
  // A failed offset leaves both outputs empty.
  if (!off) return;
  for (size_t i = 0; i < off->points.size(); ++i) appendPoint(outPoints, outBulges, geom::Point3d(off->points[i]), off->bulgeAt(int(i)));
  // The offset ring is closed again by repeating its first point, so the output keeps the input's
  // ring form.
  if (ring) appendPoint(outPoints, outBulges, outPoints.front());
}

double GetOutlineArea(const PointList& points, const BulgeList& bulges) {
  if (points.size() < 3) return 0;
  // Measured on a CAD polyline built from the outline; fewer than three points, or a polyline that
  // cannot be made, give 0.
  auto pl = MakePolyline(points, bulges, true, kDefaultWidth);
  if (!pl) return 0;
  double area = 0;
  pl->getArea(area);
  return area;
}

bool IsPointInOutline(const PointList& points, const BulgeList& bulges, const geom::Point3d& point) {
  auto pl = MakePolyline(points, bulges, true, kDefaultWidth);
  return pl && IsPointInPolyline(pl.get(), point);
}

bool IsPointInPolyline(const cad::Entity* ent, const geom::Point3d& point) {
  auto* pl = cad::cast<cad::Polyline>(ent);
  if (!pl) return false;
  const geom::Point2d p = point.toPlan();
  int crossings = 0;
  // A point within kOnBoundaryTol of any segment counts as inside before the crossings are
  // counted; the rest is the even-odd rule. Entities other than polylines give false.
  for (const auto& seg : PlanSegmentsOf(*pl, true)) {
    if (seg.distanceTo(p) < kOnBoundaryTol) return true;
    // Crossings left of the point only, by the half-open rule: a ray through
    // a vertex counts a true crossing once and a touching vertex not at all
    // or twice.
    crossings += geom::crossingsTowardNegX(p, seg);
  }
  return crossings % 2 == 1;
}

void GetOutlineSize(const PointList& points, const BulgeList& bulges, double& width, double& height) {
  width = 0;
  height = 0;
  auto pl = MakePolyline(points, bulges, true, kDefaultWidth);
  if (!pl) return;
  cad::Extents3d ext;
  // The extents include what the arcs bulge out. Width and height stay 0 when no polyline or valid
  // extents can be had.
  if (pl->getGeomExtents(ext) != cad::Status::Ok || !ext.isValid()) return;
  width = ext.maxPoint.x - ext.minPoint.x;
  height = ext.maxPoint.y - ext.minPoint.y;
}

// ---------------------------------------------------------------------------
// Reading entities
// ---------------------------------------------------------------------------

namespace {

// A closed polyline read as a ring: the first vertex again at the end.
void closeRing(PointList& points, BulgeList& bulges) {
  // A single point, or a ring that already ends on its first point, is left as it is.
  if (points.size() > 1 && !IsEqualPointXY(points.back(), points.front(), kOutlineCoincidence))
    appendPoint(points, bulges, points.front());
}

}  // namespace

// The entity must already be open. Polylines keep their bulges and, when closed, become rings; any
// other kind of entity yields straight points or nothing.
void GetEntityVerticesOpen(const cad::Entity* ent, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  if (!ent) return;
  if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    for (unsigned i = 0; i < pl->numVerts(); ++i) appendPoint(points, bulges, pl->pointAt(i), pl->bulgeAt(i));
    if (pl->isClosed()) closeRing(points, bulges);
  } else if (auto* p2 = cad::cast<cad::Polyline2d>(ent)) {
    for (unsigned i = 0; i < p2->numVerts(); ++i)
      appendPoint(points, bulges, p2->vertexWorld(i), p2->vertices()[i].bulge);
    if (p2->isClosed()) closeRing(points, bulges);
  } else if (auto* p3 = cad::cast<cad::Polyline3d>(ent)) {
    for (const auto& v : p3->vertices()) appendPoint(points, bulges, v);
    if (p3->isClosed()) closeRing(points, bulges);
  } else if (auto* solid = cad::cast<cad::Solid2d>(ent)) {
    geom::Point3d c[4];
    for (int i = 0; i < 4; ++i) solid->getPointAt(i, c[i]);
    appendPoint(points, bulges, c[0]);
    appendPoint(points, bulges, c[1]);
    // The corners are read in the order 0, 1, 3, 2 so that the outline runs around the
    // quadrilateral. A triangle whose last two corners coincide gives three points, and the result
    // is not closed into a ring.
    if (!IsEqualPointXY(c[3], c[2], kOutlineCoincidence)) appendPoint(points, bulges, c[3]);
    appendPoint(points, bulges, c[2]);
  } else if (cad::isKindOf<cad::Line>(ent) || cad::isKindOf<cad::Arc>(ent)) {
    geom::Point3d s, e;
    double b = 0;
    GetLineOrArcEnds(ent, s, e, b);
    // A line or an arc gives two points, with the bulge on the first.
    appendPoint(points, bulges, s, b);
    appendPoint(points, bulges, e);
  } else if (auto* pt = cad::cast<cad::PointEntity>(ent)) {
    appendPoint(points, bulges, pt->position());
  } else if (auto* ref = cad::cast<cad::BlockReference>(ent)) {
    appendPoint(points, bulges, ref->position());
  }
}

cad::Status GetEntityVertices(cad::ObjectId id, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  cad::Entity* ent = nullptr;
  cad::Status s = cad::openObject(ent, id, cad::OpenMode::ForRead);
  // When the entity cannot be opened, that status is returned with both lists empty; otherwise the
  // status of closing it is returned.
  if (s != cad::Status::Ok) return s;
  GetEntityVerticesOpen(ent, points, bulges);
  return ent->close();
}
