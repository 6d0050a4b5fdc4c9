// Pipe solids trimmed at their fittings, and the fittings' own solids.
#include "module/solid3d/pipe_solids.h"

#include <cmath>
#include <functional>

#include "module/model/project_tables.h"
#include "module/toolkit/entities.h"
#include "platform/editor/selection.h"
#include "tests/module/solid3d/solid3d_fixture.h"

namespace {

using namespace s3dtest;

// A square section 50 wide for the number J1.
TypeRows rowsOfWidth50() {
  TypeRows rows;
  rows.coords = {L"J1=-25,-25|25,-25|25,25|-25,25"};
  return rows;
}

class PipeSolidsTest : public SolidDrawingTest {};

// The fitting's extent along each arm, read from the solid's extents, for
// every kind of fitting.
TEST_F(PipeSolidsTest, FittingSolidsReachAsFarAsThePipesAreTrimmed) {
  const double c135 = std::cos(3 * M_PI / 4), s135 = std::sin(3 * M_PI / 4);
  struct Case {
    const char* name;
    StringArray arms;
    double xmin, xmax, ymin, ymax;
  } cases[] = {
      {"plug", {L"1,0,0,50"}, -6.25, 6.25, -25, 25},
      {"coupling", {L"1,0,0,50", L"-1,0,0,50"}, -30, 30, -25, 25},
      {"reducer", {L"1,0,0,50", L"-1,0,0,32"}, -29.5, 29.5, -25, 25},
      {"elbow 90", {L"1,0,0,50", L"0,1,0,50"}, -25, 50, -25, 50},
      {"tee", {L"1,0,0,50", L"-1,0,0,50", L"0,1,0,32"}, -50, 50, -25, 50},
      {"cross", {L"1,0,0,50", L"-1,0,0,50", L"0,1,0,32", L"0,-1,0,32"}, -41, 41, -41, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cad::ObjectId f = fitting({0, 0, 0}, c.arms);
    TwinList twins;
    EXPECT_EQ(MakePipeFittingSolid(L"管道弯头", f, {}, twins), L"");
    cad::Extents3d e = bodyExtents(twins);
    EXPECT_NEAR(e.minPoint.x, c.xmin, 0.05);
    EXPECT_NEAR(e.maxPoint.x, c.xmax, 0.05);
    EXPECT_NEAR(e.minPoint.y, c.ymin, 0.05);
    EXPECT_NEAR(e.maxPoint.y, c.ymax, 0.05);
  }
  // A 45 degree bend (arms at 135 degrees) reaches 0.5 x 50 x tan 22.5 + 25 along its first arm.
  cad::ObjectId f = fitting({0, 0, 0}, {L"1,0,0,50", ed::format(L"%f,%f,0,50", c135, s135)});
  TwinList twins;
  EXPECT_EQ(MakePipeFittingSolid(L"管道弯头", f, {}, twins), L"");
  EXPECT_NEAR(bodyExtents(twins).maxPoint.x, 0.5 * 50 * std::tan(M_PI / 8) + 25, 0.05);
  // An elbow of 50 and 32 tapers: arms of 20.5 + 25 along both pipes, the second end 32 across.
  cad::ObjectId taper = fitting({0, 0, 0}, {L"1,0,0,50", L"0,1,0,32"});
  twins.clear();
  EXPECT_EQ(MakePipeFittingSolid(L"管道弯头", taper, {}, twins), L"");
  cad::Extents3d te = bodyExtents(twins);
  EXPECT_NEAR(te.maxPoint.x, 45.5, 0.05);
  EXPECT_NEAR(te.maxPoint.y, 45.5, 0.05);
  // The radius falls along the whole path: across the second leg it lies between 16 and 25.
  EXPECT_LT(te.minPoint.x, -16);
  EXPECT_GT(te.minPoint.x, -25);
  EXPECT_NEAR(te.minPoint.y, -25, 0.5);
  // A coupling is a cylinder 60 long: its volume.
  cad::ObjectId cpl = fitting({0, 0, 0}, {L"0,0,1,50", L"0,0,-1,50"});
  double v = 0;
  twins.clear();
  MakePipeFittingSolid(L"管道弯头", cpl, {}, twins);
  bodyExtents(twins, &v);
  EXPECT_NEAR(v, M_PI * 25 * 25 * 60, 1);
}

// Elbows of every size: the bend of radius D/2 between two legs of D/2
// each, for a right angle and a 45 degree bend. Volume: the legs plus the
// bend's turn (the section times the path of its centre).
TEST_F(PipeSolidsTest, ElbowsOfEverySizeGetTheirSolid) {
  const double kPi = 3.14159265;
  for (double d : {15.0, 20.0, 25.0, 32.0, 40.0, 50.0, 65.0, 80.0, 100.0, 125.0, 150.0, 200.0})
    for (double armsDeg : {90.0, 135.0}) {
      SCOPED_TRACE(testing::Message() << "DN" << d << " arms at " << armsDeg);
      const double theta = armsDeg * M_PI / 180, r = d / 2;
      cad::ObjectId f = fitting({1000, 2000, 300}, {ed::format(L"1,0,0,%g", d),
                                                    ed::format(L"%.12f,%.12f,0,%g", std::cos(theta), std::sin(theta), d)});
      TwinList twins;
      ASSERT_EQ(MakePipeFittingSolid(L"管道弯头", f, {}, twins), L"");
      double volume = 0;
      cad::Extents3d e = bodyExtents(twins, &volume);
      const double expected = M_PI * r * r * (d + r * (kPi - theta));
      EXPECT_NEAR(volume, expected, expected * 1e-4);
      // The first arm reaches as far as the pipe on it is trimmed.
      EXPECT_NEAR(e.maxPoint.x - 1000, 0.5 * d / std::tan(theta / 2) + d / 2, 0.01);
      EXPECT_NEAR(e.minPoint.z, 300 - r, 0.01);
      EXPECT_NEAR(e.maxPoint.z, 300 + r, 0.01);
    }
}

TEST_F(PipeSolidsTest, MalformedArmsGiveNoSolidAndSayWhy) {
  for (StringArray arms : {StringArray{}, StringArray{L"1,0,0"},
                           StringArray{L"1,0,0,50", L"1,0,0,50", L"1,0,0,5", L"0,1,0,5", L"0,0,1,5"}}) {
    cad::ObjectId f = blockRef({0, 0, 0}, L"管道三通");
    primary(f, L"F");
    if (!arms.empty()) {
      ASSERT_TRUE(SetXdataLines(f, L"图形参数", arms, nullptr));
    }
    TwinList twins;
    EXPECT_NE(MakePipeFittingSolid(L"管道三通", f, {}, twins), L"");
    EXPECT_TRUE(twins.empty());
  }
  // A fitting among pipes without a size (arms of diameter 0) says so.
  for (StringArray arms : {StringArray{L"1,0,0,0"}, StringArray{L"1,0,0,50", L"0,1,0,0"}}) {
    cad::ObjectId f = fitting({0, 0, 0}, arms);
    TwinList twins;
    EXPECT_EQ(MakePipeFittingSolid(L"管道弯头", f, {}, twins), L"所接管道没有管径");
    EXPECT_TRUE(twins.empty());
  }
}

// An arm row is four numbers between three commas, spaces allowed about
// them; any other row, or a zero direction, makes the arms unreadable.
TEST_F(PipeSolidsTest, ArmRowsAreFourNumbers) {
  const struct {
    StringArray rows;
    bool read;
    double x, diameter;  // of the first arm
  } cases[] = {
      {{L"-1,0,0,32"}, true, -1, 32},
      {{L" 2 , 0 ,0, 25.5 ", L"0,1,0,20"}, true, 1, 25.5},
      {{L"1e0,0,0,4e1"}, true, 1, 40},
      {{L"1,0,0"}, false, 0, 0},
      {{L"1,0,0,32,5"}, false, 0, 0},
      {{L"1,0,0,32", L"0,1,0"}, false, 0, 0},
      {{L"1,,0,32"}, true, 1, 32},
      {{L"0,0,0,32"}, false, 0, 0},
      {{L"x,y,z,32"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows.size() << " rows, the first " << std::string(c.rows[0].begin(), c.rows[0].end()));
    const cad::ObjectId f = fitting({0, 0, 0}, c.rows);
    std::vector<FittingArm> arms;
    ASSERT_EQ(ReadFittingArms(f, arms), c.read);
    if (!c.read) continue;
    ASSERT_EQ(arms.size(), c.rows.size());
    EXPECT_DOUBLE_EQ(arms[0].dir.x, c.x);
    EXPECT_DOUBLE_EQ(arms[0].dir.length(), 1);
    EXPECT_DOUBLE_EQ(arms[0].diameter, c.diameter);
  }
}

// A run from (0,0) to (3000,0) at 2800 ends at a fitting: its solid is
// pulled back by the fitting's extent.
TEST_F(PipeSolidsTest, RunsAreTrimmedAtTheirFittings) {
  struct Case {
    const char* name;
    StringArray arms;
    Point3d at;
    double xmax;
  } cases[] = {
      {"elbow", {L"-1,0,0,50", L"0,1,0,50"}, {3000, 0, 2800}, 2950},
      {"tee", {L"-1,0,0,50", L"1,0,0,50", L"0,1,0,32"}, {3000, 0, 2800}, 2950},
      {"plug", {L"-1,0,0,50"}, {3000, 0, 2800}, 2993.75},
      {"cross", {L"-1,0,0,50", L"1,0,0,50", L"0,1,0,32", L"0,-1,0,32"}, {3000, 0, 2800}, 2959},
      {"10 away", {L"-1,0,0,50", L"0,1,0,50"}, {3010, 0, 2800}, 3000},
      {"9.9 away", {L"-1,0,0,50", L"0,1,0,50"}, {3009.9, 0, 2800}, 2950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cad::ObjectId pipe = run({0, 0, 0}, {3000, 0, 0}, 2800, 2800);
    link(pipe, {fitting(c.at, c.arms)});
    TwinList twins;
    EXPECT_EQ(MakePipeSolid(L"给水管", pipe, rowsOfWidth50(), twins), L"");
    cad::Extents3d e = bodyExtents(twins);
    EXPECT_NEAR(e.minPoint.x, 0, 1e-6);
    EXPECT_NEAR(e.maxPoint.x, c.xmax, 1e-6);
    EXPECT_NEAR(e.minPoint.z, 2775, 1e-6);
    EXPECT_NEAR(e.maxPoint.y, 25, 1e-6);
  }
}

TEST_F(PipeSolidsTest, ShortRunsMissingDataAndRisers) {
  TwinList twins;
  // 0.8 long: no solid, nothing said; 1.0 long: a solid.
  EXPECT_EQ(MakePipeSolid(L"给水管", run({0, 0, 0}, {0.8, 0, 0}, 0, 0), rowsOfWidth50(), twins), L"");
  EXPECT_TRUE(twins.empty());
  EXPECT_EQ(MakePipeSolid(L"给水管", run({0, 0, 0}, {1.0, 0, 0}, 0, 0), rowsOfWidth50(), twins), L"");
  EXPECT_EQ(twins.size(), 1u);
  // A number without a figure is named.
  twins.clear();
  EXPECT_NE(MakePipeSolid(L"给水管", run({0, 0, 0}, {100, 0, 0}, 0, 0, L"J9"), rowsOfWidth50(), twins), L"");
  EXPECT_TRUE(twins.empty());
  // A riser of a scaled block stands on its plan position with the pipe's radius.
  cad::ObjectId riser = blockRef({500, 600, 777}, L"给水管", 0.3, 2.0);
  primary(riser, L"J1");
  std::wstring kind = L"立管";
  double z1 = 3000, z2 = 0;
  ASSERT_TRUE(SetGjSpecial(nullptr, &kind, riser, &z1, &z2));
  twins.clear();
  EXPECT_EQ(MakePipeSolid(L"给水管", riser, rowsOfWidth50(), twins), L"");
  cad::Extents3d e = bodyExtents(twins);
  EXPECT_NEAR(e.minPoint.z, 0, 1e-6);
  EXPECT_NEAR(e.maxPoint.z, 3000, 1e-6);
  EXPECT_NEAR(e.maxPoint.x, 525, 1e-6);
  EXPECT_NEAR(e.minPoint.y, 575, 1e-6);
  // The base elevation of the floor being built lifts it.
  g_floorBaseElev = 3600;
  twins.clear();
  MakePipeSolid(L"给水管", riser, rowsOfWidth50(), twins);
  EXPECT_NEAR(bodyExtents(twins).minPoint.z, 3600, 1e-6);
  g_floorBaseElev = 0;
}

TEST_F(PipeSolidsTest, ArcRunsAreSweptFlatOrClimbing) {
  for (double rise : {0.5, 500.0}) {
    SCOPED_TRACE(rise);
    // A quarter circle of radius 1000 about (0,1000).
    cad::ObjectId pipe = run({0, 0, 0}, {1000, 1000, 0}, 2800, 2800 + rise, L"J1", L"给水管", std::tan(M_PI / 8));
    TwinList twins;
    EXPECT_EQ(MakePipeSolid(L"给水管", pipe, rowsOfWidth50(), twins), L"");
    double volume = 0;
    cad::Extents3d e = bodyExtents(twins, &volume);
    EXPECT_NEAR(e.minPoint.z, 2775, 1);
    // The section stands across the slope: the top reaches a little past 25.
    EXPECT_NEAR(e.maxPoint.z, rise < 1 ? 2825 : 2800 + rise + 25, rise < 1 ? 2 : 10);
    // In plan it follows the arc exactly: out to the radius plus half the
    // section (a climbing square turns a little about the path on the way).
    EXPECT_NEAR(e.maxPoint.x, rise < 1 ? 1025 : 1030, rise < 1 ? 0.01 : 5.5);
    EXPECT_NEAR(e.minPoint.y, -25, rise < 1 ? 0.01 : 1);
    // The section (50 x 50) times the length of its path: the arc, lifted
    // along the chord when it climbs.
    double length = 0;
    geom::Point3d last(0, 0, 2800);
    for (int i = 1; i <= 20000; ++i) {
      double a = M_PI / 2 * i / 20000;
      geom::Point3d p(1000 * std::sin(a), 1000 - 1000 * std::cos(a), 0);
      p.z = rise < 1 ? 2800 : 2800 + rise * (p.x + p.y) / 2000;
      length += (p - last).length();
      last = p;
    }
    EXPECT_NEAR(volume, 2500 * length, 2500 * length * 1e-4);
  }
}

// A cap at either end of an arc run stands on the arc's end face along its
// tangent there (rising with a climbing run), not across the chord: its box
// is that of a cylinder of D/4 from the run's end outwards.
TEST_F(PipeSolidsTest, CapsOnArcEndsFollowTheTangent) {
  struct Case {
    const char* name;
    Point3d a, b, centre;
    double bulge, z1, z2, d;
  } cases[] = {
      {"level half circle DN200", {47000, 0, 0}, {47000, 2000, 0}, {47000, 1000, 0}, 1, 2800, 2800, 200},
      {"climbing quarter DN100", {0, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}, std::tan(M_PI / 8), 1000, 1600, 100},
      {"level clockwise quarter DN25", {0, 0, 0}, {1000, -1000, 0}, {0, -1000, 0}, -std::tan(M_PI / 8), 900, 900, 25},
  };
  for (const Case& c : cases) {
    const Vector3d chord = c.b - c.a;
    const std::wstring start = ed::format(L"%f,%f,0,%g", chord.normal().x, chord.normal().y, c.d);
    const std::wstring end = ed::format(L"%f,%f,0,%g", -chord.normal().x, -chord.normal().y, c.d);
    cad::ObjectId capA = fitting({c.a.x, c.a.y, c.z1}, {start}, L"管道堵头");
    cad::ObjectId capB = fitting({c.b.x, c.b.y, c.z2}, {end}, L"管道堵头");
    cad::ObjectId pipe = run(c.a, c.b, c.z1, c.z2, L"J1", L"给水管", c.bulge);
    link(pipe, {capA, capB});
    for (bool atStart : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (atStart ? " start" : " end"));
      const Point3d p = atStart ? c.a : c.b;
      // The direction of travel at the end, square to the radius, rising as
      // the run does: its height grows linearly along the chord.
      Vector3d travel = Vector3d(0, 0, c.bulge > 0 ? 1 : -1).cross(p - c.centre).normal();
      travel.z = (c.z2 - c.z1) * travel.dot(chord.normal()) / chord.length();
      travel = travel.normal();
      const Vector3d out = atStart ? -travel : travel;
      const Point3d base(p.x, p.y, atStart ? c.z1 : c.z2), tip = base + out * (c.d / 4);
      TwinList twins;
      EXPECT_EQ(MakePipeFittingSolid(L"管道堵头", atStart ? capA : capB, {}, twins), L"");
      const cad::Extents3d e = bodyExtents(twins);
      const double r = c.d / 2;
      auto reach = [&](double axis) { return r * std::sqrt(std::max(0.0, 1 - axis * axis)); };
      EXPECT_NEAR(e.minPoint.x, std::min(base.x, tip.x) - reach(out.x), 0.05);
      EXPECT_NEAR(e.maxPoint.x, std::max(base.x, tip.x) + reach(out.x), 0.05);
      EXPECT_NEAR(e.minPoint.y, std::min(base.y, tip.y) - reach(out.y), 0.05);
      EXPECT_NEAR(e.maxPoint.y, std::max(base.y, tip.y) + reach(out.y), 0.05);
      EXPECT_NEAR(e.minPoint.z, std::min(base.z, tip.z) - reach(out.z), 0.05);
      EXPECT_NEAR(e.maxPoint.z, std::max(base.z, tip.z) + reach(out.z), 0.05);
    }
  }
}

// The arc runs are found by their ends through an index kept from one cap to
// the next: a run turned the other way, a run erased and one drawn anew are
// seen at the next cap, and the cap follows the arc of the moment.
TEST_F(PipeSolidsTest, CapsFollowTheirArcAsTheDrawingChanges) {
  const Point3d a(47000, 0, 0), b(47000, 2000, 0);
  const std::wstring arm = L"0.000000,1.000000,0,200";
  cad::ObjectId cap = fitting({a.x, a.y, 2800}, {arm}, L"管道堵头");
  // Where the cap's solid stands beside its end in x: -1 to the left, 1 to
  // the right, 0 along the chord.
  auto side = [&] {
    TwinList twins;
    EXPECT_EQ(MakePipeFittingSolid(L"管道堵头", cap, {}, twins), L"");
    const cad::Extents3d e = bodyExtents(twins);
    const double left = a.x - e.minPoint.x, right = e.maxPoint.x - a.x;
    return left > right + 10 ? -1 : right > left + 10 ? 1 : 0;
  };
  cad::ObjectId pipe = run(a, b, 2800, 2800, L"J1", L"给水管", 1);
  link(pipe, {cap});
  // Counter-clockwise from a: the run leaves a towards +x, the cap closes it
  // towards -x.
  EXPECT_EQ(side(), -1);
  {
    cad::ObjectPtr<cad::Polyline> pl(pipe, cad::OpenMode::ForWrite);
    ASSERT_TRUE(pl);
    ASSERT_EQ(pl->setBulgeAt(0, -1), cad::Status::Ok);
  }
  EXPECT_EQ(side(), 1);
  EraseEntity(pipe);
  cad::ObjectId again = run(a, b, 2800, 2800, L"J1", L"给水管", 1);
  link(again, {cap});
  EXPECT_EQ(side(), -1);
}

// The volume the facets of a twin enclose (each facet a fan from its first corner).
double facetVolume(const cad::Solid3d::Body& m) {
  double v = 0;
  for (const auto& f : m.faces)
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
      const geom::Vector3d a = m.vertices[std::size_t(f[0])].asVector(), b = m.vertices[std::size_t(f[i])].asVector(),
                           c = m.vertices[std::size_t(f[i + 1])].asVector();
      v += a.dot(b.cross(c)) / 6;
    }
  return v;
}

// Twins are shown and saved as facets as fine as their size needs: a
// straight pipe of any size is a prism of a few dozen facets, an arc or an
// elbow only the rings its turn needs more, and the facets hold the volume
// of the pipe within 1 %.
TEST_F(PipeSolidsTest, FacetsOfPipesArcsAndElbowsStayFewAndHoldTheVolume) {
  for (double d : {15.0, 20.0, 25.0, 32.0, 40.0, 50.0, 65.0, 80.0, 100.0, 125.0, 150.0, 200.0}) {
    const double r = d / 2;
    TypeRows rows;
    rows.coords = {ed::format(L"J1=%g,0:1|%g,0:1|%g,0", -r, r, -r)};
    struct Case {
      const char* name;
      cad::ObjectId id;
      double volume;
      double timesStraight;  // at most as many vertices and facets as this many straight pipes
    } cases[] = {
        {"straight", run({0, 0, 0}, {3000, 0, 0}, 2800, 2800), M_PI * r * r * 3000, 1},
        {"quarter arc of 1500", run({0, 0, 0}, {1500, 1500, 0}, 2800, 2800, L"J1", L"给水管", std::tan(M_PI / 8)),
         M_PI * r * r * 1500 * M_PI / 2, 4},
        {"half circle of 1000", run({0, 0, 0}, {0, 2000, 0}, 2800, 2800, L"J1", L"给水管", -1),
         M_PI * r * r * 1000 * M_PI, 6},
        // The parts share the circles where they meet; the bend has three segments.
        {"elbow", fitting({0, 0, 0}, {ed::format(L"1,0,0,%g", d), ed::format(L"0,1,0,%g", d)}),
         M_PI * r * r * (d + r * M_PI / 2), 3.5},
    };
    std::size_t straightVertices = 0, straightFacets = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "DN" << d << " " << c.name);
      TwinList twins;
      const bool elbow = std::string(c.name) == "elbow";
      ASSERT_EQ(elbow ? MakePipeFittingSolid(L"管道弯头", c.id, {}, twins) : MakePipeSolid(L"给水管", c.id, rows, twins),
                L"");
      ASSERT_EQ(twins.size(), 1u);
      const auto* b = dynamic_cast<const cad::Body3d*>(twins[0].get());
      ASSERT_NE(b, nullptr);
      const cad::Solid3d::Body& m = b->faces();
      for (const auto& f : m.faces) EXPECT_TRUE(f.size() == 3 || f.size() == 4);
      if (straightVertices == 0) {
        straightVertices = m.vertices.size();
        straightFacets = m.faces.size();
        EXPECT_GE(straightVertices, 24u);
        EXPECT_LE(straightVertices, 32u);
        EXPECT_LE(straightFacets, 36u);
      }
      EXPECT_LE(double(m.vertices.size()), c.timesStraight * double(straightVertices));
      EXPECT_LE(double(m.faces.size()), c.timesStraight * double(straightFacets));
      EXPECT_NEAR(facetVolume(m), c.volume, c.volume * 0.01);
    }
  }
}

// A round pipe on an arc that ends 100 to 200 lower than it starts (or
// higher) is shown and saved as a level arc is: as many facets as the level
// arc of the same plan, holding the section times the length of its path
// within 1 %; its box, the one the drawing's index and its extents take, is
// the exact body's smallest box; its saved text is a line.
TEST_F(PipeSolidsTest, ClimbingArcTwinsHoldTheirVolumeAndExtents) {
  const struct {
    const char* name;
    double d, bulge, z1, z2;
    Point3d a, b;
  } cases[] = {
      {"quarter DN25 of 1500 down 200", 25, std::tan(M_PI / 8), 2800, 2600, {0, 0, 0}, {1500, 1500, 0}},
      {"quarter DN100 of 1000 down 100, clockwise", 100, -std::tan(M_PI / 8), 3000, 2900, {0, 0, 0}, {1000, -1000, 0}},
      {"half circle DN50 of 1000 up 150", 50, 1, 2800, 2950, {47000, 0, 0}, {47000, 2000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double r = c.d / 2;
    TypeRows rows;
    rows.coords = {ed::format(L"J1=%g,0:1|%g,0:1|%g,0", -r, r, -r)};
    TwinList twins, level;
    ASSERT_EQ(MakePipeSolid(L"给水管", run(c.a, c.b, c.z1, c.z2, L"J1", L"给水管", c.bulge), rows, twins), L"");
    ASSERT_EQ(MakePipeSolid(L"给水管", run(c.a, c.b, c.z1, c.z1, L"J1", L"给水管", c.bulge), rows, level), L"");
    ASSERT_EQ(twins.size(), 1u);
    const auto& twin = dynamic_cast<const cad::Body3d&>(*twins[0]);
    // The path: the plan arc, its height rising linearly along the chord.
    const double chord = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y), turn = 4 * std::atan(std::fabs(c.bulge));
    const double radius = chord / 2 / std::sin(turn / 2);
    const Vector3d up(0, 0, c.bulge > 0 ? 1 : -1), along = (c.b - c.a).normal();
    const Point3d centre = c.a + (c.b - c.a) * 0.5 + up.cross(along) * (radius * std::cos(turn / 2));
    const Vector3d x = (c.a - centre).normal(), y = up.cross(x);
    double length = 0;
    Point3d last(c.a.x, c.a.y, c.z1);
    for (int i = 1; i <= 20000; ++i) {
      const double u = turn * i / 20000;
      Point3d p = centre + (x * std::cos(u) + y * std::sin(u)) * radius;
      p.z = c.z1 + (c.z2 - c.z1) * (p - c.a).dot(along) / chord;
      length += (p - last).length();
      last = p;
    }
    const double volume = M_PI * r * r * length;
    EXPECT_NEAR(facetVolume(twin.faces()), volume, volume * 0.01);
    EXPECT_EQ(twin.faces().vertices.size(), dynamic_cast<const cad::Body3d&>(*level[0]).faces().vertices.size());
    EXPECT_LT(twin.body().save().size(), 400u);
    cad::Extents3d box;
    ASSERT_EQ(twin.getGeomExtents(box), cad::Status::Ok);
    Point3d lo, hi;
    ASSERT_TRUE(twin.body().extents(lo, hi));
    EXPECT_NEAR((box.minPoint - lo).length(), 0, 0.01);
    EXPECT_NEAR((box.maxPoint - hi).length(), 0, 0.01);
    EXPECT_NEAR(twin.body().volume(), volume, volume * 1e-4);
  }
}

// Whether a window (or crossing) selection of the rectangle lo..hi takes the entity.
bool selects(const wchar_t* mode, const Point3d& lo, const Point3d& hi, cad::ObjectId id) {
  ed::SelSet ss = 0;
  if (ed::ssGet(mode, {lo, hi}, {}, ss) != ed::kNormal) return false;
  const auto ids = ed::ssIds(ss);
  ed::ssFree(ss);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Window and crossing selections judge arc and elbow twins by the body
// itself: a window 20 outside the body on every side takes it, one 20 inside
// on any side does not; a crossing 20 to 70 outside a side misses it, one
// reaching 20 inside that side takes it.
TEST_F(PipeSolidsTest, WindowsTwentyInsideOrOutsideArcAndElbowTwinsJudgeTheBody) {
  struct Case {
    const char* name;
    double d;
    std::function<cad::ObjectId()> make;
    bool elbow;
  };
  const Case cases[] = {
      {"half circle DN200 of 1000", 200, [&] { return run({47000, 0, 0}, {47000, 2000, 0}, 0, 0, L"J1", L"给水管", 1); },
       false},
      {"quarter DN15 of 500", 15, [&] { return run({0, 0, 0}, {500, 500, 0}, 2800, 2800, L"J1", L"给水管", std::tan(M_PI / 8)); },
       false},
      {"135 degrees DN50 of 1500",
       50, [&] { return run({0, 0, 0}, {1500 + 1500 * std::cos(M_PI / 4), 1500 * std::sin(M_PI / 4), 0}, 900, 900, L"J1",
                             L"给水管", std::tan(3 * M_PI / 16)); },
       false},
      {"climbing quarter DN100 of 1000",
       100, [&] { return run({0, 0, 0}, {1000, -1000, 0}, 1000, 1600, L"J1", L"给水管", -std::tan(M_PI / 8)); }, false},
      {"elbow DN200 x 100", 0, [&] { return fitting({5000, 5000, 3000}, {L"1,0,0,200", L"0,1,0,100"}); }, true},
      {"elbow DN50 at 45 degrees", 0,
       [&] { return fitting({0, 0, 0}, {L"1,0,0,50", ed::format(L"%f,%f,0,50", std::cos(3 * M_PI / 4), std::sin(3 * M_PI / 4))}); },
       true},
      {"elbow DN100 turned in plan", 0,
       [&] { return fitting({300, 700, 0}, {ed::format(L"%f,%f,0,100", std::cos(0.4), std::sin(0.4)),
                                            ed::format(L"%f,%f,0,100", -std::sin(0.4), std::cos(0.4))}); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeRows rows;
    rows.coords = {ed::format(L"J1=%g,0:1|%g,0:1|%g,0", -c.d / 2, c.d / 2, -c.d / 2)};
    TwinList twins;
    const cad::ObjectId component = c.make();
    ASSERT_EQ(c.elbow ? MakePipeFittingSolid(L"管道弯头", component, {}, twins) : MakePipeSolid(L"给水管", component, rows, twins),
              L"");
    ASSERT_EQ(twins.size(), 1u);
    Point3d lo, hi;
    ASSERT_TRUE(dynamic_cast<cad::Body3d&>(*twins[0]).body().extents(lo, hi));
    const cad::ObjectId twin = append(std::move(twins[0]), c.elbow ? L"管道弯头3D" : L"给水管3D");
    EXPECT_TRUE(selects(L"W", {lo.x - 20, lo.y - 20}, {hi.x + 20, hi.y + 20}, twin));
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(testing::Message() << "side " << side);
      Point3d wlo(lo.x - 20, lo.y - 20), whi(hi.x + 20, hi.y + 20);  // 20 outside
      Point3d clo = wlo, chi = whi, reach = wlo, reachHi = whi;      // a crossing beside the side, and one into it
      switch (side) {
        case 0: wlo.x = lo.x + 20, clo.x = lo.x - 70, chi.x = lo.x - 20, reach.x = lo.x - 70, reachHi.x = lo.x + 20; break;
        case 1: whi.x = hi.x - 20, clo.x = hi.x + 20, chi.x = hi.x + 70, reach.x = hi.x - 20, reachHi.x = hi.x + 70; break;
        case 2: wlo.y = lo.y + 20, clo.y = lo.y - 70, chi.y = lo.y - 20, reach.y = lo.y - 70, reachHi.y = lo.y + 20; break;
        case 3: whi.y = hi.y - 20, clo.y = hi.y + 20, chi.y = hi.y + 70, reach.y = hi.y - 20, reachHi.y = hi.y + 70; break;
      }
      EXPECT_FALSE(selects(L"W", wlo, whi, twin)) << "a window 20 inside";
      EXPECT_FALSE(selects(L"C", chi, clo, twin)) << "a crossing 20 to 70 outside";
      EXPECT_TRUE(selects(L"C", reachHi, reach, twin)) << "a crossing reaching 20 inside";
    }
  }
}

}  // namespace
