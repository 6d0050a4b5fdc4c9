// Entity geometry: object coordinates, extents, offsets, splits, intersections, explode.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/cad/cad.h"

using namespace cad;
constexpr double kPi = geom::kPi;

// Compares each coordinate separately with an absolute tolerance (default 1e-9), so a failure
// names the axis that is off and the test still runs on.
static void expectNear(const Point3d& a, const Point3d& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Vertex i gets pts[i] and bulges[i], or bulge 0 once the bulges run out; for example {1} on two
// points bends only the first segment. The closed flag is set only after all vertices are added.
static std::unique_ptr<Polyline> poly(std::vector<Point2d> pts, std::vector<double> bulges = {}, bool closed = false) {
  auto p = std::make_unique<Polyline>();
  for (unsigned i = 0; i < pts.size(); ++i) p->addVertexAt(i, pts[i], i < bulges.size() ? bulges[i] : 0);
  p->setClosed(closed);
  return p;
}

TEST(Geometry, ArcAnglesFollowTheArbitraryAxisRule) {
  // With normal -Z the plane's X axis is world -X: angle 0 lies at -X.
  Arc a(Point3d(10, 0, 0), Vector3d(0, 0, -1), 5, 0, kPi / 2);
  // Under the arbitrary axis rule with normal (0,0,-1), the plane's X axis is world -X and its Y
  // axis is world +Y. Angle 0 is therefore (10,0) + 5·(-1,0) = (5,0,0), and pi/2 is (10,0) +
  // 5·(0,1) = (10,5,0).
  expectNear(a.startPoint(), {5, 0, 0});
  expectNear(a.endPoint(), {10, 5, 0});
  // The sweep from 0 to pi/2 crosses no axis extreme between its ends, so the two end points alone
  // span the box.
  Extents3d e;
  ASSERT_EQ(a.getGeomExtents(e), Status::Ok);
  expectNear(e.minPoint, {5, 0, 0});
  expectNear(e.maxPoint, {10, 5, 0});
}

TEST(Geometry, ExtentsOfArcsAreExact) {
  // Bulge 1 is tan(pi/4), a half circle. Running counter-clockwise from (0,0) to (10,0), its
  // center is (5,0) with radius 5, and it dips to (5,-5).
  auto p = poly({{0, 0}, {10, 0}}, {1});  // a half circle below the chord
  Extents3d e;
  ASSERT_EQ(p->getGeomExtents(e), Status::Ok);
  expectNear(e.minPoint, {0, -5, 0});
  expectNear(e.maxPoint, {10, 0, 0});
}

TEST(Geometry, ExtentsOfCurvesDownToASinglePoint) {
  // A polyline whose vertices all coincide still has its point as extents
  // (a save counts it in the drawing's extents); one without vertices has none.
  auto lifted = [](std::unique_ptr<Polyline> p) {
    // Elevation 2 gives every expected z of 2 in the lifted cases below.
    p->setElevation(2);
    return p;
  };
  struct Case {
    const char* what;
    std::unique_ptr<Entity> e;
    Point3d lo, hi;
  };
  Case cases[] = {
      {"line", std::make_unique<Line>(Point3d(1, 5, 2), Point3d(4, -1, 0)), {1, -1, 0}, {4, 5, 2}},
      {"one vertex", lifted(poly({{3, 4}})), {3, 4, 2}, {3, 4, 2}},
      {"coincident vertices, closed", lifted(poly({{3, 4}, {3, 4}}, {0.5}, true)), {3, 4, 2}, {3, 4, 2}},
      {"a repeated vertex skipped", poly({{0, 0}, {0, 0}, {10, 0}}, {0, 1}), {0, -5, 0}, {10, 0, 0}},
      // The closing piece a half circle about (5, 5) on the far side from (10, 0).
      {"closed with a bulge", poly({{0, 0}, {10, 0}, {10, 10}}, {0, 0, 1}, true), {5 - 5 * std::sqrt(2.0), 0, 0},
       {10, 5 + 5 * std::sqrt(2.0), 0}},
      {"circle", std::make_unique<Circle>(Point3d(1, 2, 3), Vector3d(0, 0, 1), 2), {-1, 0, 3}, {3, 4, 3}},
  };
  for (auto& c : cases) {
    // Labels any failure below with the case name.
    SCOPED_TRACE(c.what);
    Extents3d e;
    ASSERT_EQ(c.e->getGeomExtents(e), Status::Ok);
    expectNear(e.minPoint, c.lo);
    expectNear(e.maxPoint, c.hi);
  }
  // A polyline with no vertices reports NotApplicable and leaves the extents invalid instead of
  // returning a box at the origin.
  Polyline none;
  Extents3d e;
  EXPECT_EQ(none.getGeomExtents(e), Status::NotApplicable);
  EXPECT_FALSE(e.isValid());
}

TEST(Geometry, OffsetOfACounterClockwiseRingGrowsForPositiveDistance) {
  auto sq = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, true);
  std::vector<std::unique_ptr<Entity>> out;
  // The square runs counter-clockwise, so +1 moves every corner outward: (0,0) becomes (-1,-1) and
  // (10,10) becomes (11,11).
  ASSERT_EQ(sq->getOffsetCurves(1, out), Status::Ok);
  auto* o = cast<Polyline>(out.at(0).get());
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->numVerts(), 4u);
  expectNear(o->pointAt(0), {-1, -1, 0});
  expectNear(o->pointAt(2), {11, 11, 0});
  out.clear();
  ASSERT_EQ(sq->getOffsetCurves(-1, out), Status::Ok);
  expectNear(cast<Polyline>(out[0].get())->pointAt(0), {1, 1, 0});
  out.clear();
  // Offsetting inward by 6 passes the half width of 5, so no offset ring exists.
  EXPECT_NE(sq->getOffsetCurves(-6, out), Status::Ok);  // the ring would turn inside out
}

TEST(Geometry, OffsetKeepsArcsAndTheirBulgeSign) {
  // A slot: two lines and two half circles, counter-clockwise.
  auto slot = poly({{0, 0}, {10, 0}, {10, 4}, {0, 4}}, {0, 1, 0, 1}, true);
  std::vector<std::unique_ptr<Entity>> out;
  // Both end caps are half circles of radius 2 around (10,2) and (0,2). An outward offset of 1
  // makes them radius 3, and each stays a half circle, so its bulge stays 1.
  ASSERT_EQ(slot->getOffsetCurves(1, out), Status::Ok);
  auto* o = cast<Polyline>(out[0].get());
  ASSERT_EQ(o->numVerts(), 4u);
  expectNear(o->pointAt(0), {0, -1, 0});
  expectNear(o->pointAt(1), {10, -1, 0});
  EXPECT_NEAR(o->bulgeAt(1), 1, 1e-9);
  double area = 0;
  o->getArea(area);
  // The area is the 10 × 6 band between the offset lines plus the two half circles of radius 3: 60
  // + 9·pi.
  EXPECT_NEAR(area, 10 * 6 + kPi * 9, 1e-6);
}

TEST(Geometry, SplitKeepsBulgesAndSkipsEndPoints) {
  auto p = poly({{0, 0}, {10, 0}, {20, 0}}, {1, 0});
  std::vector<std::unique_ptr<Entity>> out;
  // The first point is the curve's start: it gives no zero-length piece.
  ASSERT_EQ(p->getSplitCurves({{0, 0, 0}, {5, -5, 0}, {20, 0, 0}}, out), Status::Ok);
  ASSERT_EQ(out.size(), 2u);
  auto* a = cast<Polyline>(out[0].get());
  auto* b = cast<Polyline>(out[1].get());
  ASSERT_TRUE(a && b);
  // The first piece is a quarter circle, so its bulge is tan((pi/2)/4) = tan(pi/8).
  EXPECT_NEAR(a->bulgeAt(0), std::tan(kPi / 8), 1e-9);
  expectNear(a->endPoint(), {5, -5, 0});
  // The second piece runs (5,-5), (10,0), (20,0): the rest of the arc, then the straight segment.
  EXPECT_EQ(b->numVerts(), 3u);
  double la, lb;
  a->getLength(la);
  b->getLength(lb);
  // The lengths add up to the whole: the half circle is 5·pi and the line is 10.
  EXPECT_NEAR(la + lb, 5 * kPi + 10, 1e-9);
}

TEST(Geometry, IntersectWithHonoursTheExtendModes) {
  Line a(Point3d(0, 0), Point3d(10, 0));
  Line b(Point3d(20, -5), Point3d(20, 5));
  struct Case {
    Intersect mode;
    std::size_t count;
  };
  // Extending b to the infinite line x = 20 still misses a, which ends at x = 10. Extending a
  // along y = 0 meets b at (20,0).
  for (auto c : {Case{Intersect::OnBothOperands, 0}, Case{Intersect::ExtendArg, 0}, Case{Intersect::ExtendThis, 1},
                 Case{Intersect::ExtendBoth, 1}}) {
    std::vector<Point3d> pts;
    ASSERT_EQ(a.intersectWith(b, c.mode, pts), Status::Ok);
    EXPECT_EQ(pts.size(), c.count) << int(c.mode);
  }
  Circle circle(Point3d(0, 0), Vector3d(0, 0, 1), 5);
  std::vector<Point3d> pts;
  // The segment from 0 to 10 meets the radius-5 circle only at (5,0). Extended both ways, it also
  // meets (-5,0).
  a.intersectWith(circle, Intersect::OnBothOperands, pts);
  ASSERT_EQ(pts.size(), 1u);
  expectNear(pts[0], {5, 0, 0});
  pts.clear();
  a.intersectWith(circle, Intersect::ExtendThis, pts);
  EXPECT_EQ(pts.size(), 2u);
}

TEST(Geometry, TransformFlipTurnsThePolylineNormal) {
  auto p = poly({{0, 0}, {10, 0}}, {0.5});
  Point3d mid;
  p->getPointAtDist(0, mid);
  // A half turn about X maps y to -y and z to -z. The normal flips, while points on the X axis
  // such as (10,0,0) stay put.
  ASSERT_EQ(p->transformBy(Matrix3d::rotation(kPi, Vector3d::xAxis())), Status::Ok);
  EXPECT_NEAR(p->normal().z, -1, 1e-12);
  expectNear(p->pointAt(1), {10, 0, 0});
  Extents3d e;
  p->getGeomExtents(e);
  // The sagitta is bulge × half chord = 0.5 × 5 = 2.5. It lay below the chord before the flip.
  EXPECT_NEAR(e.maxPoint.y, 10 * 0.5 / 2, 1e-9);  // the bulge now points to +Y
}

TEST(Geometry, BlockReferenceExplodesAndMeasuresThroughItsTransform) {
  Database db;
  ObjectId block;
  {
    ObjectPtr<BlockTable> bt(db.blockTableId(), OpenMode::ForWrite);
    auto rec = std::make_unique<BlockRecord>();
    rec->setName(L"B");
    bt->add(std::move(rec), &block);
    ObjectPtr<BlockRecord> b(block, OpenMode::ForWrite);
    // The block's line runs (0,0)–(1,0) in block coordinates.
    b->appendEntity(std::make_unique<Line>(Point3d(0, 0), Point3d(1, 0)));
  }
  BlockReference ref(Point3d(10, 10), block);
  ref.setRotation(kPi / 2);
  ref.setScaleFactors({2, 2, 2});
  std::vector<std::unique_ptr<Entity>> parts;
  // (1,0) is scaled by 2 to (2,0), rotated a quarter turn to (0,2), then moved by (10,10) to
  // (10,12). (0,0) goes to the insertion point (10,10).
  ASSERT_EQ(ref.explode(parts), Status::Ok);
  ASSERT_EQ(parts.size(), 1u);
  auto* l = cast<Line>(parts[0].get());
  expectNear(l->start(), {10, 10, 0});
  expectNear(l->end(), {10, 12, 0});
  Extents3d e;
  ref.getGeomExtents(e);
  expectNear(e.maxPoint, {10, 12, 0});
  // A reference to a null block still gets Ok extents, made of its insertion point alone.
  BlockReference empty(Point3d(3, 4), ObjectId());
  ASSERT_EQ(empty.getGeomExtents(e), Status::Ok);
  expectNear(e.minPoint, {3, 4, 0});
}

// Exploding a multiline text keeps its lines inside the text's own extents,
// whichever attachment point the location names.
TEST(Geometry, ExplodedMTextLinesStayInsideItsExtents) {
  for (int attachment : {1, 5, 9}) {
    MText m;
    m.setLocation(Point3d(100, 200));
    m.setTextHeight(10);
    // The contents hold one paragraph break, so the explode below gives two lines.
    m.setContents(L"DN25\\Pde50 long");
    m.setAttachment(attachment);
    Extents3d whole;
    ASSERT_EQ(m.getGeomExtents(whole), Status::Ok);
    std::vector<std::unique_ptr<Entity>> lines;
    ASSERT_EQ(m.explode(lines), Status::Ok);
    ASSERT_EQ(lines.size(), 2u) << attachment;
    for (auto& line : lines) {
      Extents3d e;
      ASSERT_EQ(line->getGeomExtents(e), Status::Ok);
      // The 1e-6 slack absorbs rounding between the two extents computations.
      EXPECT_GE(e.minPoint.x, whole.minPoint.x - 1e-6) << attachment;
      EXPECT_LE(e.maxPoint.x, whole.maxPoint.x + 1e-6) << attachment;
      EXPECT_GE(e.minPoint.y, whole.minPoint.y - 1e-6) << attachment;
      EXPECT_LE(e.maxPoint.y, whole.maxPoint.y + 1e-6) << attachment;
    }
  }
}

TEST(Geometry, PointAtDistanceFailsPastTheEnd) {
  // The segment is 5 long, since 3² + 4² = 25. Half of it, 2.5, falls at (1.5, 2).
  auto p = poly({{0, 0}, {3, 4}});
  Point3d q;
  EXPECT_EQ(p->getPointAtDist(2.5, q), Status::Ok);
  expectNear(q, {1.5, 2, 0});
  // A distance past the length of 5 fails instead of clamping to the end point.
  EXPECT_EQ(p->getPointAtDist(5.5, q), Status::OutOfRange);
  double d;
  EXPECT_EQ(p->getDistAtPoint({1.5, 2, 0}, d), Status::Ok);
  EXPECT_NEAR(d, 2.5, 1e-12);
  // A point off the curve is rejected, not projected onto it.
  EXPECT_EQ(p->getDistAtPoint({9, 9, 0}, d), Status::InvalidInput);
}

TEST(Geometry, TextKeepsItsNormalAndThicknessThroughCopiesAndTransforms) {
  // A text flat on the plan keeps no room for its normal or thickness; one
  // set to anything else (a negative zero too) keeps it, in copies as well.
  struct Case {
    Vector3d normal;
    double thickness;
  } cases[] = {{{0, 0, 1}, 0.0}, {{0, 0, -1}, 0.0}, {{0, 0, 1}, -0.0}, {{0, 3, 4}, 2.5}};
  for (const Case& c : cases) {
    Text t(Point3d(1, 2, 0), L"DN25", ObjectId(), 3, 0);
    ASSERT_EQ(t.setNormal(c.normal), Status::Ok);
    ASSERT_EQ(t.setThickness(c.thickness), Status::Ok);
    // For (0,3,4) the unit normal is (0,0.6,0.8).
    const Vector3d unit = c.normal.normal();
    const Text copy = t;
    for (const Text* u : {static_cast<const Text*>(&t), &copy}) {
      EXPECT_NEAR(u->normal().x, unit.x, 1e-15);
      EXPECT_NEAR(u->normal().y, unit.y, 1e-15);
      EXPECT_NEAR(u->normal().z, unit.z, 1e-15);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit is what checks that a negative zero
      // thickness is kept.
      EXPECT_EQ(std::signbit(u->thickness()), std::signbit(c.thickness));
      EXPECT_EQ(u->thickness(), c.thickness);
    }
  }
  // A zero vector has no direction, so it cannot serve as a normal.
  EXPECT_EQ(Text().setNormal(Vector3d(0, 0, 0)), Status::DegenerateGeometry);
  // Turned over about X, a flat text faces down and reads from the other side.
  Text t(Point3d(1, 2, 0), L"DN25", ObjectId(), 3, 0);
  ASSERT_EQ(t.transformBy(Matrix3d::rotation(kPi, Vector3d(1, 0, 0), Point3d(0, 0, 0))), Status::Ok);
  EXPECT_NEAR(t.normal().z, -1, 1e-12);
  // The half turn about X through the origin sends (1,2,0) to (1,-2,0).
  expectNear(t.position(), {1, -2, 0});
  const Text back = t;
  EXPECT_NEAR(back.normal().z, -1, 1e-12);
  Extents3d e;
  ASSERT_EQ(t.getGeomExtents(e), Status::Ok);
  EXPECT_NEAR(e.maxPoint.y, -2, 1e-9);  // the box hangs below its baseline seen from above
}
