/*
 * Checks the plane and spatial curve geometry against hand-worked values: arcs made from a bulge
 * or from three points, the bulge–sweep conversions, closest points and distances, lengths along
 * curves, exact extents, composite curves, tessellation, 3D segment intersection and colinearity,
 * arcs about an arbitrary axis, and splines through fit points. Each test builds curves from known
 * points and compares within a tolerance, points through Near and scalars through EXPECT_NEAR. The
 * spline part measures a curve by flattening it to a polyline and summing its chords.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/geom/curves.h"
#include "platform/geom/spline.h"
#include "tests/platform/geom/near.h"

namespace {

using namespace geom;
using kivtest::Near;

// Each case is worked by hand: bulge 1 from (0,0) to (2,0) is a half circle about (1,0) of radius
// 1, and a positive bulge runs counter-clockwise, so it passes (1,-1); a quarter sweep gives bulge
// tan(pi/8), a quarter of the sweep.
TEST(Bulge, ArcFromBulgeAndBack) {
  struct Case {
    Point2d s, e;
    double bulge;
    Point2d center;
    double radius;
    Point2d mid;
  } cases[] = {
      // A half circle counter-clockwise from (0,0) to (2,0) passes below.
      {{0, 0}, {2, 0}, 1, {1, 0}, 1, {1, -1}},
      {{0, 0}, {2, 0}, -1, {1, 0}, 1, {1, 1}},
      // A quarter about the origin.
      {{1, 0}, {0, 1}, std::tan(kPi / 8), {0, 0}, 1, {std::sqrt(0.5), std::sqrt(0.5)}},
      {{0, 1}, {1, 0}, -std::tan(kPi / 8), {0, 0}, 1, {std::sqrt(0.5), std::sqrt(0.5)}},
      // Three quarters: bulge tan(3pi/8) > 1, the centre on the bulge side.
      {{1, 0}, {0, -1}, std::tan(3 * kPi / 8), {0, 0}, 1, {-std::sqrt(0.5), std::sqrt(0.5)}},
  };
  for (const auto& c : cases) {
    auto a = CircArc2d::fromBulge(c.s, c.e, c.bulge);
    ASSERT_TRUE(a);
    EXPECT_TRUE(Near(a->center, c.center));
    EXPECT_NEAR(a->radius, c.radius, 1e-12);
    EXPECT_TRUE(Near(a->startPoint(), c.s));
    EXPECT_TRUE(Near(a->endPoint(), c.e));
    EXPECT_TRUE(Near(a->midPoint(), c.mid));
    EXPECT_NEAR(a->bulge(), c.bulge, 1e-12);
    // The sign of the bulge alone sets the direction: clockwise exactly when it is negative.
    EXPECT_EQ(a->isClockWise(), c.bulge < 0);
  }
  // A zero bulge is straight and coincident ends have no circle, so neither gives an arc.
  EXPECT_FALSE(CircArc2d::fromBulge({0, 0}, {2, 0}, 0));
  EXPECT_FALSE(CircArc2d::fromBulge({1, 1}, {1, 1}, 1));
  // Curve2d falls back to a straight segment where CircArc2d gives nothing; the half circle of
  // radius 1 has length pi.
  EXPECT_TRUE(Curve2d::fromBulge({0, 0}, {2, 0}, 0).isLine());
  EXPECT_NEAR(Curve2d::fromBulge({0, 0}, {2, 0}, 1).length(), kPi, 1e-12);
}

// The pairs follow bulge = tan(sweep / 4), e.g. sweep 3pi/2 gives tan(3pi/8), about 2.414, and the
// signs agree.
TEST(Bulge, SweepAndBulgeConvertBothWays) {
  const struct {
    double bulge, sweep;
  } cases[] = {
      {0, 0},  {1, kPi}, {-1, -kPi}, {std::tan(kPi / 8), kPi / 2}, {-std::tan(kPi / 8), -kPi / 2},
      {std::tan(3 * kPi / 8), 3 * kPi / 2},  // more than a half circle
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(sweepFromBulge(c.bulge), c.sweep, 1e-12) << c.bulge;
    EXPECT_NEAR(bulgeFromSweep(c.sweep), c.bulge, 1e-12) << c.sweep;
    EXPECT_NEAR(bulgeFromSweep(sweepFromBulge(c.bulge)), c.bulge, 1e-12) << c.bulge;
    // The same angle as the arc fromBulge makes.
    if (auto a = CircArc2d::fromBulge({0, 0}, {3, 1}, c.bulge)) {
      EXPECT_NEAR(a->sweep, c.sweep, 1e-12) << c.bulge;
      // Exact equality, so bulge() must give the very value bulgeFromSweep gives for the arc's
      // sweep.
      EXPECT_EQ(a->bulge(), bulgeFromSweep(a->sweep));
    }
  }
  // Half of a half circle is a quarter: the part of an arc by its share of
  // the sweep.
  EXPECT_NEAR(bulgeFromSweep(sweepFromBulge(1) * 0.5), std::tan(kPi / 8), 1e-15);
}

// The first and last points are the ends and the middle one picks the way round: through (0,1)
// from (1,0) to (-1,0) is counter-clockwise, sweep +pi.
TEST(Arc, ThroughThreePoints) {
  auto ccw = CircArc2d::throughPoints({1, 0}, {0, 1}, {-1, 0});
  ASSERT_TRUE(ccw);
  EXPECT_TRUE(Near(ccw->center, {0, 0}));
  EXPECT_NEAR(ccw->sweep, kPi, 1e-12);
  auto cw = CircArc2d::throughPoints({-1, 0}, {0, 1}, {1, 0});
  ASSERT_TRUE(cw);
  EXPECT_TRUE(cw->isClockWise());
  EXPECT_NEAR(cw->sweep, -kPi, 1e-12);
  EXPECT_TRUE(Near(cw->midPoint(), {0, 1}));
  // The middle point decides the side: through (0,-1) the long way round.
  auto longWay = CircArc2d::throughPoints({0, 1}, {0, -1}, {1, 0});
  // From (0,1) through (0,-1) to (1,0) goes counter-clockwise via (-1,0), three quarters of the
  // circle.
  ASSERT_TRUE(longWay);
  EXPECT_NEAR(std::fabs(longWay->sweep), 3 * kPi / 2, 1e-12);
  EXPECT_TRUE(longWay->isOn({-1, 0}));
  // Colinear points and a repeated point define no circle, so no arc.
  EXPECT_FALSE(CircArc2d::throughPoints({0, 0}, {1, 1}, {2, 2}));
  EXPECT_FALSE(CircArc2d::throughPoints({0, 0}, {0, 0}, {2, 2}));
}

// The constructor takes centre, radius, start and end angle, counter-clockwise unless told
// otherwise: 3pi/2 to pi/2 counter-clockwise passes angle 0, a sweep of pi.
TEST(Arc, HostFormAnglesAndFullCircle) {
  CircArc2d a({0, 0}, 2, 3 * kPi / 2, kPi / 2);  // counter-clockwise through 0
  EXPECT_NEAR(a.sweep, kPi, 1e-12);
  EXPECT_TRUE(a.isOn({2, 0}));
  EXPECT_FALSE(a.isOn({-2, 0}, 1e-6));
  // The same angles clockwise pass pi instead, so (-2,0) lies on this arc and not on the first.
  CircArc2d b({0, 0}, 2, 3 * kPi / 2, kPi / 2, false);  // clockwise through pi
  EXPECT_TRUE(b.isOn({-2, 0}));
  // Equal start and end angles give a whole circle, not an empty arc.
  EXPECT_TRUE(CircArc2d({0, 0}, 1, 1.0, 1.0).isFullCircle());
  CircArc2d c = CircArc2d::circle({1, 1}, 1);
  EXPECT_NEAR(c.length(), 2 * kPi, 1e-12);
  EXPECT_TRUE(c.isOn({1, 0}));
  EXPECT_NEAR(c.distanceTo({1, 4}), 2, 1e-12);
  // The centre's distance to the circle is its radius, 1.
  EXPECT_NEAR(c.distanceTo({1, 1}), 1, 1e-12);  // the centre is a radius away
}

// With extend set, an arc counts as its full circle and a segment as its infinite line; without
// it, points beyond an end snap to that end.
TEST(Curve, ClosestPointDistanceAndIsOn) {
  CircArc2d quarter({0, 0}, 1, 0, kPi / 2);
  LineSeg2d line({0, 0}, {10, 0});
  struct Case {
    Curve2d c;
    Point2d p;
    Point2d closest;
    bool extend;
  } cases[] = {
      {quarter, {2, 2}, {std::sqrt(0.5), std::sqrt(0.5)}, false},
      {quarter, {1, -1}, {1, 0}, false},          // beyond the start: the start
      {quarter, {-1, 0.1}, {0, 1}, false},        // beyond the end: the end
      {quarter, {-2, 0}, {-1, 0}, true},          // on the full circle
      {line, {5, 5}, {5, 0}, false},
      {line, {-3, 4}, {0, 0}, false},
      {line, {-3, 4}, {-3, 0}, true},
  };
  for (const auto& c : cases) EXPECT_TRUE(Near(c.c.closestPointTo(c.p, c.extend), c.closest));
  // The half circle (0,0)->(2,0) with bulge 1 passes (1,-1): (1,1) lies on its
  // circle but not on the arc.
  Curve2d half = Curve2d::fromBulge({0, 0}, {2, 0}, 1);
  // (1,-0.5) is 0.5 inside the circle below the centre; (1,1) is nearest the ends (0,0) and (2,0),
  // at sqrt 2, since the arc's top half is missing.
  EXPECT_NEAR(half.distanceTo({1, -0.5}), 0.5, 1e-12);
  EXPECT_NEAR(half.distanceTo({1, 1}), std::sqrt(2.0), 1e-12);
  EXPECT_TRUE(half.isOn({1, -1}, 1e-9));
  EXPECT_FALSE(half.isOn({1, 1}, 0.5));
}

TEST(Curve, AlongTheCurve) {
  // Bulge -1 runs clockwise over the top, so half its length, pi/2, reaches (1,1) and the tangent
  // turns from straight up (0,1) to (1,0) there.
  Curve2d cw = Curve2d::fromBulge({0, 0}, {2, 0}, -1);  // over the top, clockwise
  EXPECT_TRUE(Near(cw.pointAtDistance(kPi / 2), {1, 1}));
  EXPECT_NEAR(cw.distanceAlong({1, 5}), kPi / 2, 1e-12);
  EXPECT_TRUE(Near(Point2d() + cw.tangentAt(0), {0, 1}));
  EXPECT_TRUE(Near(Point2d() + cw.tangentAt(kPi / 2), {1, 0}));
  // Reversing swaps the ends and negates the bulge while keeping the same points.
  Curve2d rev = cw.reversed();
  EXPECT_TRUE(Near(rev.startPoint(), {2, 0}));
  EXPECT_TRUE(Near(rev.midPoint(), {1, 1}));
  EXPECT_NEAR(rev.bulge(), 1, 1e-12);
  LineSeg2d l({1, 1}, {4, 5});
  // The segment (1,1)-(4,5) has length 5 and direction (0.6,0.8), so 2.5 along is (2.5,3).
  EXPECT_TRUE(Near(l.pointAtDistance(2.5), {2.5, 3}));
  EXPECT_NEAR(l.distanceAlong({2.5, 3}), 2.5, 1e-12);
}

TEST(Curve, ExactExtents) {
  // From 350 to 10 degrees through 0: the rightmost point (1,0) is inside.
  CircArc2d a({0, 0}, 1, 350 * kPi / 180, 10 * kPi / 180);
  // The arc crosses angle 0, so max.x is exactly 1, not an endpoint value; min.x and max.y come
  // from the end at 10 degrees.
  Extents2d e = a.extents();
  EXPECT_DOUBLE_EQ(e.max.x, 1);
  EXPECT_NEAR(e.min.x, std::cos(10 * kPi / 180), 1e-12);
  EXPECT_NEAR(e.max.y, std::sin(10 * kPi / 180), 1e-12);
  // The counter-clockwise half circle over (0,0)-(2,0) dips to y = -1.
  Extents2d half = Curve2d::fromBulge({0, 0}, {2, 0}, 1).extents();
  EXPECT_NEAR(half.min.y, -1, 1e-12);
  EXPECT_NEAR(half.max.y, 0, 1e-12);
}

TEST(Composite, LengthAndPointsAlong) {
  // Lengths 10, 10 and a half circle of radius 5 (5pi); 15 along is halfway up the second segment,
  // at (10,5).
  CompositeCurve2d c({LineSeg2d({0, 0}, {10, 0}), LineSeg2d({10, 0}, {10, 10}),
                      Curve2d::fromBulge({10, 10}, {0, 10}, 1)});
  EXPECT_NEAR(c.length(), 20 + 5 * kPi, 1e-12);
  EXPECT_TRUE(Near(c.pointAtDistance(15), {10, 5}));
  // Distances before the start or past the end are clamped to the endpoints.
  EXPECT_TRUE(Near(c.pointAtDistance(-1), {0, 0}));
  EXPECT_TRUE(Near(c.pointAtDistance(1e9), {0, 10}));
  // Half the closing arc, 2.5pi beyond 20, reaches its top (5,15) about centre (5,10).
  EXPECT_TRUE(Near(c.pointAtDistance(20 + 2.5 * kPi), {5, 15}));
  EXPECT_NEAR(c.distanceAlong({12, 5}), 15, 1e-12);
  EXPECT_EQ(c.closestSegment({12, 5}), 1);
  EXPECT_NEAR(c.distanceTo({5, 17}), 2, 1e-12);
  EXPECT_TRUE(c.isOn({5, 15}));
  EXPECT_FALSE(c.isClosed());
  EXPECT_NEAR(c.extents().max.y, 15, 1e-12);
  // An empty composite reports a distance of 1e300 and contains no point.
  EXPECT_NEAR(CompositeCurve2d().distanceTo({0, 0}), 1e300, 1);
  EXPECT_FALSE(CompositeCurve2d().isOn({0, 0}));
}

TEST(Tessellate, ArcPoints) {
  auto half = *CircArc2d::fromBulge({0, 0}, {2, 0}, 1);
  // The step is the largest angle per chord: pi split by pi/2 gives 2 chords and 3 points; a hair
  // smaller forces 3 chords and 4 points.
  auto pts = tessellate(half, kPi / 2);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_TRUE(Near(pts[0], {0, 0}));
  EXPECT_TRUE(Near(pts[1], {1, -1}));
  EXPECT_TRUE(Near(pts[2], {2, 0}));
  EXPECT_EQ(tessellate(half, kPi / 2 - 1e-6).size(), 4u);
  // A full circle gives 4 chords and 5 points, its last repeating its first.
  auto circle = tessellate(CircArc2d::circle({0, 0}, 1), kPi / 2);
  ASSERT_EQ(circle.size(), 5u);
  EXPECT_TRUE(Near(circle.front(), circle.back()));
}

TEST(Line3d, IntersectWithTolerance) {
  LineSeg3d a({0, 0, 0}, {10, 0, 0});
  LineSeg3d b({5, -5, 1}, {5, 5, 1});  // passes 1 above a
  // b passes 1 unit above a, so the default tolerance finds nothing and a tolerance of 10 gives
  // the point on a.
  EXPECT_FALSE(a.intersectWith(b));
  auto p = a.intersectWith(b, 10.0);
  ASSERT_TRUE(p);
  EXPECT_TRUE(Near(*p, {5, 0, 0}));  // the point on the first segment
  LineSeg3d c({20, -5, 0}, {20, 5, 0});
  EXPECT_FALSE(a.intersectWith(c));
  // c lies beyond a's end at x = 20: extending this segment meets it, extending only the other
  // does not.
  EXPECT_TRUE(Near(a.intersectWith(c, 1e-9, Extend::This).value(), {20, 0, 0}));
  EXPECT_FALSE(a.intersectWith(c, 1e-9, Extend::Other));
  EXPECT_FALSE(a.intersectWith(LineSeg3d({0, 1, 0}, {10, 1, 0}), 10.0));  // parallel
  EXPECT_TRUE(Near(a.closestPointTo({-4, 3, 2}), {0, 0, 0}));
  EXPECT_TRUE(Near(a.closestPointTo({-4, 3, 2}, true), {-4, 0, 0}));
}

TEST(Line3d, Colinear) {
  LineSeg3d a({0, 0, 0}, {10, 0, 0});
  // Tol holds a distance and the sine of an angle, here 1 unit and 5 degrees.
  Tol loose{1.0, std::sin(5 * kPi / 180)};
  // The second segment slopes about 2.3 degrees and both its ends lie within 1 of a's line, so
  // only the loose tolerance accepts it.
  EXPECT_TRUE(a.isColinearTo(LineSeg3d({20, 0.5, 0}, {30, 0.9, 0}), loose));
  EXPECT_FALSE(a.isColinearTo(LineSeg3d({20, 0.5, 0}, {30, 0.9, 0})));
  EXPECT_FALSE(a.isColinearTo(LineSeg3d({20, 2, 0}, {30, 2, 0}), loose));
  // A rise of 3 in 10 is about 16.7 degrees, beyond 5.
  EXPECT_FALSE(a.isColinearTo(LineSeg3d({0, 0, 0}, {10, 3, 0}), loose));
}

TEST(Line3d, ColinearWithinAnAngleTestsTheStartPointOnly) {
  const LineSeg3d a({0, 0, 0}, {10, 0, 0});
  const double sin5 = std::sin(5 * kPi / 180);
  // turned gives the point length units from (20,0.5) at the given angle, so the case's second
  // segment leaves that start at that angle.
  const auto turned = [](double degrees, double length) {
    const double r = degrees * kPi / 180;
    return Point3d(20 + length * std::cos(r), 0.5 + length * std::sin(r), 0);
  };
  const struct {
    LineSeg3d b;
    bool colinear;
    const char* what;
  } cases[] = {
      {{{20, 0.5, 0}, {30, 0.5, 0}}, true, "parallel, within the distance"},
      {{{30, 0.5, 0}, {20, 0.5, 0}}, true, "opposite"},
      {{{20, 0.5, 0}, turned(4, 100)}, true, "4 degrees off: its end far from the line"},
      {{{20, 0.5, 0}, turned(6, 100)}, false, "6 degrees off"},
      {{{20, 0.5, 0}, turned(-4.9, 10)}, true, "4.9 degrees the other way"},
      {{{20, 1.5, 0}, {30, 1.5, 0}}, false, "parallel, too far"},
      {{{20, 0, 0.9}, {30, 0, 0.9}}, true, "above the line, within the distance"},
      {{{20, 0.5, 0}, {20, 0.5, 0}}, false, "a point"},
  };
  for (const auto& c : cases) EXPECT_EQ(a.isColinearWithin(c.b, sin5, 1.0), c.colinear) << c.what;
  // A zero-length segment has no direction, so it is refused from either side.
  EXPECT_FALSE(LineSeg3d({1, 1, 0}, {1, 1, 0}).isColinearWithin(a, sin5, 1.0));
  // isColinearTo, which tests both ends, refuses the run that leaves the line.
  EXPECT_FALSE(a.isColinearTo(LineSeg3d({20, 0.5, 0}, turned(4, 100)), Tol{1.0, sin5}));
}

TEST(Arc3d, FromBulgeFollowsTheArbitraryAxis) {
  // At height 3, a positive bulge gives normal +Z and a negative one -Z, both keeping the given
  // ends.
  auto up = CircArc3d::fromBulge({0, 0, 3}, {2, 0, 3}, 1);
  auto down = CircArc3d::fromBulge({0, 0, 3}, {2, 0, 3}, -1);
  ASSERT_TRUE(up && down);
  EXPECT_TRUE(Near(up->normal, {0, 0, 1}));
  EXPECT_TRUE(Near(down->normal, {0, 0, -1}));
  // About -Z the arc's X axis points along world -X, so (0,0), at -X from the centre (1,0,3), sits
  // at angle 0.
  EXPECT_NEAR(down->startAngle, 0, 1e-12);  // (0,0) is at -X from the centre: angle 0 about -Z
  for (const auto& a : {*up, *down}) {
    EXPECT_TRUE(Near(a.startPoint(), {0, 0, 3}));
    EXPECT_TRUE(Near(a.endPoint(), {2, 0, 3}));
  }
  EXPECT_TRUE(Near(up->midPoint(), {1, -1, 3}));
  EXPECT_TRUE(Near(down->midPoint(), {1, 1, 3}));
  EXPECT_NEAR(down->bulge(), -1, 1e-12);
  // Seen in plan, the arc about -Z runs clockwise, a sweep of -pi.
  EXPECT_NEAR(down->toPlan()->sweep, -kPi, 1e-12);
  EXPECT_NEAR(down->extents().max.y, 1, 1e-12);
  EXPECT_NEAR(down->extents().min.y, 0, 1e-12);
  // A normal along X does not lie flat in plan, so toPlan gives nothing.
  EXPECT_FALSE(CircArc3d({0, 0, 0}, {1, 0, 0}, 1, 0, 1).toPlan());
}

}  // namespace

namespace geom_fit {

using geom::Point3d;
using geom::Vector3d;

// Flattens to within 0.01 and sums the chords, so the length is slightly short of the true
// curve's.
double lengthOf(const geom::Nurbs3d& c) {
  const std::vector<Point3d> pts = geom::flatten(c, 0.01);
  double total = 0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) total += pts[i].distanceTo(pts[i + 1]);
  return total;
}

// A spline known by its fit points is the curve CAD programs draw through
// them. The lengths and the second control points are ezdxf 0.18's reading
// of the same points (fit_points_to_cad_cv, its curve approximated by 50000
// chords), the tangents it estimates or the ones given.
TEST(FitPointSpline, AsCadProgramsDrawIt) {
  const Vector3d tilted(1, 0.4, 0);
  struct Case {
    const char* what;
    std::vector<Point3d> points;
    const Vector3d* tangent;
    double length;
    Point3d second;
  } cases[] = {
      {"a wave of 5 points", {{0, 0}, {2000, 600}, {4000, 0}, {6000, -600}, {8000, 0}}, nullptr, 8434.782602764359,
       {596.832598244095, 358.099558946457}},
      {"a loop of 5 points", {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {0, 500}}, nullptr, 12320.889527956668,
       {948.6832980505138, -316.22776601683796}},
      {"9 points with their end tangents",
       {{0, 0}, {1000, 300}, {2000, 400}, {3000, 300}, {4000, 0}, {5000, -300}, {6000, -400}, {7000, -300}, {8000, 0}},
       &tilted, 8207.329918314912, {323.1193746407034, 129.24774985628136}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two tangents fix the ends' directions; null leaves them to be estimated.
    const geom::Nurbs3d curve = geom::interpolateFitPoints(c.points, c.tangent, c.tangent);
    ASSERT_TRUE(curve.isValid());
    // Fit point interpolation gives two more control points than fit points.
    EXPECT_EQ(curve.controlPoints.size(), c.points.size() + 2);
    EXPECT_NEAR(curve.controlPoints[1].x, c.second.x, 1e-6);
    EXPECT_NEAR(curve.controlPoints[1].y, c.second.y, 1e-6);
    EXPECT_NEAR(lengthOf(curve), c.length, c.length * 1e-5);
    for (const Point3d& p : c.points) {
      // Through every point.
      double nearest = 1e300;
      // Each fit point must lie within 1e-6 of some point of the flattened curve.
      for (const Point3d& q : geom::flatten(curve, 0.01)) nearest = std::min(nearest, q.distanceTo(p));
      EXPECT_LT(nearest, 1e-6);
    }
  }
  // Points in a straight line give the straight line; one point no curve.
  EXPECT_NEAR(lengthOf(geom::interpolateFitPoints({{0, 0}, {1000, 0}, {3000, 0}})), 3000, 1e-6);
  // Two coincident points give no valid curve.
  EXPECT_FALSE(geom::interpolateFitPoints({{5, 5}, {5, 5}}).isValid());
}

}  // namespace geom_fit
