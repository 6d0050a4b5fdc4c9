// The shape description interpreter and the body helpers under it.
#include "module/solid3d/shape_solids.h"

#include <cmath>

#include "module/model/project_tables.h"
#include "module/solid3d/body_helpers.h"
#include "module/solid3d/point_blocks.h"
#include "platform/editor/cmdline.h"
#include "tests/module/solid3d/solid3d_fixture.h"

namespace {

using namespace s3dtest;

// Returns the volume of the first 3D body in the list, or 0 when it holds none, so flat-only
// output reads as 0.
double volumeOf(const TwinList& out) {
  for (const auto& e : out)
    if (auto* b = dynamic_cast<const cad::Body3d*>(e.get())) return b->body().volume();
  return 0;
}

class ShapeTest : public SolidDrawingTest {
 protected:
  // Runs the interpreter with fixed values for its second and third arguments; the returned text
  // is empty on success and holds the reason on failure.
  std::wstring run(const std::wstring& description, TwinList& out) {
    return InterpretShapeDescription(description, L"X1", L"2A", out);
  }
};

TEST_F(ShapeTest, RowsBuildBodiesAndFlatEntities) {
  // One description per case, with the number of entities it must yield and the body's volume; a
  // volume of 0 means the volume is not checked.
  struct Case {
    const char* name;
    std::wstring rows;
    std::size_t entities;
    double volume;
  } cases[] = {
      {"no guard", L"0,0,0|100|100|100..矩形", 0, 0},
      {"guard 0", L"0..高\r\n0,0,0|100|100|100..矩形", 0, 0},
      {"box", L"1200..高\r\n0,0,0|100|200|300..矩形", 1, 100.0 * 200 * 300},
      {"box less box", L"1200..高\r\n0,0,0|100|100|100..矩形\r\n0,0,0|50|100|100..矩形差集", 1, 0.5e6},
      {"subtraction first has no effect", L"1..高\r\n0,0,0|100|100|100..矩形差集", 1, 1e6},
      {"cylinder", L"1..高\r\n0,0,0|50|50|100..圆形", 1, M_PI * 2500 * 100},
      {"dome", L"1..高\r\n0,0,0|300|100..球缺", 1, M_PI * 100 * 100 * (1500 - 100) / 3},
      {"tapered prism", L"1..高\r\n-50,-50|50,-50|50,50|-50,50||0,0,0|100|0|0..截面", 1, 1e6},
      {"section without double bar", L"1..高\r\n0,0,0|100|0|0..截面", 0, 0},
      {"loft", L"1..高\r\n-50,-50|50,-50|50,50|-50,50||-50,-50|50,-50|50,50|-50,50||0,0,0|100..切面", 1, 1e6},
      {"outline and hatch", L"1..高\r\n0,0,0|0,0|100,0|100,100..平面,填充=ansi31", 2, 0},
      {"circle swept", L"1..高\r\n0,0,0|1000,0,0||0,0,0|10..圆面", 1, M_PI * 100 * 1000},
  };
  // Worked numbers: box less box is 100^3 minus 50*100*100, which is 0.5e6. The dome's base radius
  // 300 and height 100 give a sphere radius of (300^2+100^2)/200 = 500, so the cap is
  // pi*100^2*(3*500-100)/3. The swept circle of radius 10 along 1000 gives pi*100*1000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwinList out;
    // A subtraction row that comes first has nothing to subtract from, so its box alone becomes
    // the 1e6 body.
    EXPECT_EQ(run(c.rows, out), L"");
    EXPECT_EQ(out.size(), c.entities);
    if (c.volume > 0) {
      // The tolerance is 1% of the expected volume, the same for the boxes and the curved bodies.
      EXPECT_NEAR(volumeOf(out), c.volume, c.volume * 0.01);
    }
  }
}

TEST_F(ShapeTest, OptionsOfFlatRows) {
  TwinList out;
  // The outline comes first in the output and the hatch second; the assertions below rely on that
  // order.
  ASSERT_EQ(run(L"1..高\r\n0,0,0|0,0|100,0|100,100..平面,线宽=2,填充=ansi31", out), L"");
  ASSERT_EQ(out.size(), 2u);
  auto* pl = dynamic_cast<cad::Polyline*>(out[0].get());
  ASSERT_NE(pl, nullptr);
  double w = -1;
  ASSERT_EQ(pl->getConstantWidth(w), cad::Status::Ok);
  // A line width option of 2 gives a constant width of 10, and 1 gives 0; no other values are
  // checked.
  EXPECT_DOUBLE_EQ(w, 10);
  auto* h = dynamic_cast<cad::Hatch*>(out[1].get());
  ASSERT_NE(h, nullptr);
  // The fill option's pattern comes back upper-cased, and a bare fill option with no value gives
  // SOLID.
  EXPECT_EQ(h->patternName(), L"ANSI31");
  out.clear();
  ASSERT_EQ(run(L"1..高\r\n0,0,0|0,0|100,0|100,100..平面,线宽=1,填充", out), L"");
  ASSERT_EQ(dynamic_cast<cad::Polyline*>(out[0].get())->getConstantWidth(w), cad::Status::Ok);
  EXPECT_DOUBLE_EQ(w, 0);
  EXPECT_EQ(dynamic_cast<cad::Hatch*>(out[1].get())->patternName(), L"SOLID");
}

TEST_F(ShapeTest, RotationPrefixTurnsTheRowAboutItsBasePoint) {
  TwinList out;
  // The prefix before the double bang gives the axis (0,0,1) and an angle of about pi/2.
  ASSERT_EQ(run(L"1..高\r\n0,0,1:1.570796325!!500,0,0|200|100|50..矩形", out), L"");
  cad::Extents3d e;
  ASSERT_EQ(out.at(0)->getGeomExtents(e), cad::Status::Ok);
  // The 200 by 100 box is centred on (500,0) in plan, so it spans x 400..600 and y -50..50. A
  // quarter turn about z through that point maps it to x 450..550 and y -100..100.
  EXPECT_NEAR(e.minPoint.x, 450, 0.01);
  EXPECT_NEAR(e.maxPoint.x, 550, 0.01);
  EXPECT_NEAR(e.maxPoint.y, 100, 0.01);
}

// A row that does not parse, or a sweep of zero radius: the component gets
// no twin, the reason comes back and the message is printed.
TEST_F(ShapeTest, BadRowsLeaveTheComponentWithoutATwin) {
  struct Case {
    std::wstring rows;
    const wchar_t* printed;
  } cases[] = {
      {L"1..高\r\n0,0,0|1000,0,0||0,0,0..圆面", L"参数不足"},
      {L"1..高\r\n0,0,0|1000,0,0||0,0,0|0..圆面", L"圆半径不能为零"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rows));
    // The mark is taken before the run, so only messages printed by this run are searched.
    const size_t mark = ed::transcriptMark();
    TwinList out;
    // Unlike the short rows below, these rows fail the whole description: a reason comes back and
    // no entity is made.
    EXPECT_NE(run(c.rows, out), L"");
    EXPECT_TRUE(out.empty());
    EXPECT_NE(ed::transcriptSince(mark).find(c.printed), std::wstring::npos);
  }
}

// A row with too few values, or a base point of fewer than three, is named
// and skipped: the rows before and after it still make the body.
TEST_F(ShapeTest, ShortRowsAreSkippedWithTheirMessage) {
  struct Case {
    const char* name;
    std::wstring rows;
    double volume;  // 0: no body
  } cases[] = {
      {"box base of two values", L"1..高\r\n0,0,0|100|100|100..矩形\r\n0,0|100|100|100..矩形", 1e6},
      {"cone of three parts", L"1..高\r\n0,0,0|100|100..圆形", 0},
      {"short row between two boxes",
       L"1..高\r\n0,0,0|100|100|100..矩形\r\n0,0,0|50|50..矩形\r\n0,0,100|100|100|100..矩形", 2e6},
      {"dome of two parts first", L"1..高\r\n0,0,0|300..球缺\r\n0,0,0|100|100|100..矩形", 1e6},
      {"loft base of two values",
       L"1..高\r\n0,0|10,0|10,10||0,0|10,0|10,10||0,0|100..切面\r\n0,0,0|100|100|100..矩形", 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = ed::transcriptMark();
    TwinList out;
    EXPECT_EQ(run(c.rows, out), L"");
    // All the valid rows make at most one body. In the case of a short row between two boxes, two
    // 100-unit boxes stacked at z 0 and z 100 unite to 2e6.
    EXPECT_EQ(out.size(), c.volume > 0 ? 1u : 0u);
    // With an expected volume of 0 the tolerance is 0, and volumeOf of an empty list gives exactly
    // 0.
    EXPECT_NEAR(volumeOf(out), c.volume, c.volume * 1e-6);
    // The message is printed even in the cases where the body is still built.
    EXPECT_NE(ed::transcriptSince(mark).find(L"参数不够!"), std::wstring::npos);
  }
}

TEST_F(ShapeTest, PlacementTiltsByTheRotationVector) {
  cad::ObjectId id = blockRef({1000, 0, 0}, L"配电箱");
  double elev = 1200;
  Vector3d up(0, 0, 1);
  // Elevation 1200 with the vector (0,0,1); the test shows that this vector tilts the local z by a
  // quarter turn.
  ASSERT_TRUE(SetPointGjSpecial(nullptr, id, &elev, &up));
  geom::Matrix3d m = ShapePlacement(id, geom::Matrix3d::translation({1000, 0, 0}), 0, {1000, 0, 0});
  // A point 100 up in the local frame leans over by a quarter turn, then rises to 1200.
  Point3d p = m * Point3d(0, 0, 100);
  EXPECT_NEAR(std::hypot(p.x - 1000, p.y), 100, 1e-6);
  EXPECT_NEAR(p.z, 1200, 1e-6);
  Vector3d flat(1, 0, 0);
  // With (1,0,0) there is no tilt, so the point stays above the insertion at 1200 + 100 = 1300.
  ASSERT_TRUE(SetPointGjSpecial(nullptr, id, &elev, &flat));
  p = ShapePlacement(id, geom::Matrix3d::translation({1000, 0, 0}), 0, {1000, 0, 0}) * Point3d(0, 0, 100);
  EXPECT_NEAR(p.x, 1000, 1e-6);
  EXPECT_NEAR(p.z, 1300, 1e-6);
  // A reference inserted at its elevation (z 1200) stands at 1200 all the same, not at twice it.
  for (Vector3d v : {flat, up}) {
    ASSERT_TRUE(SetPointGjSpecial(nullptr, id, &elev, &v));
    const Point3d at(1000, 0, 1200);
    // The transform passed in already carries z 1200, yet the origin lands at 1200 with either
    // vector, not at 2400.
    p = ShapePlacement(id, geom::Matrix3d::translation(at.asVector()), 0, at) * Point3d(0, 0, 0);
    EXPECT_NEAR(p.x, 1000, 1e-6);
    EXPECT_NEAR(p.z, 1200, 1e-6);
  }
}

// A fixture at its storey's height hangs from the ceiling (its top there);
// at any other height it stands on its elevation. The storey's base lifts
// both when all floors are stacked.
TEST_F(ShapeTest, CeilingFixturesHangBelowTheirStoreyHeight) {
  // The body is 200 high. At the storey height 3900 its top is 3900 and its bottom 3700. With a
  // base of 7800 the top is at 7800+3900 = 11700. At 2600, below the ceiling, it stands on
  // 2600..2800. A storey height of 0 means it always stands on its elevation.
  struct Case {
    const char* name;
    double elevation, storeyHeight, base, bottom, top;
  } cases[] = {
      {"lamp at the storey height", 3900, 3900, 0, 3700, 3900},
      {"lamp on the third storey", 3900, 3900, 7800, 11500, 11700},
      {"lamp below the ceiling", 2600, 3900, 0, 2600, 2800},
      {"storey height unknown", 3900, 0, 0, 3900, 4100},
      {"at the storey height of another floor", 3000, 3300, 0, 3000, 3200},
  };
  TypeRows rows;
  // D1 is a 300 by 300 by 200 box plus a flat outline, so each case yields two entities.
  rows.coords = {L"D1=1..高\r\n0,0,0|300|300|200..矩形\r\n0,0,0|0,0|100,0|100,100..平面"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cad::ObjectId lamp = blockRef({500, 500, 0}, L"点状灯具");
    primary(lamp, L"D1");
    double elev = c.elevation;
    Vector3d flat(1, 0, 0);
    ASSERT_TRUE(SetPointGjSpecial(nullptr, lamp, &elev, &flat));
    // These globals are set only around the call and reset before any ASSERT, so a failing case
    // cannot leave them set for the next case or test.
    g_floorHeight = c.storeyHeight;
    g_floorBaseElev = c.base;
    TwinList out;
    EXPECT_EQ(MakeShapeSolids(L"点状灯具", lamp, rows, out), L"");
    g_floorHeight = 0;
    g_floorBaseElev = 0;
    ASSERT_EQ(out.size(), 2u);
    cad::Extents3d body, flatOutline;
    ASSERT_EQ(out[0]->getGeomExtents(body), cad::Status::Ok);
    ASSERT_EQ(out[1]->getGeomExtents(flatOutline), cad::Status::Ok);
    EXPECT_NEAR(body.minPoint.z, c.bottom, 1e-6);
    EXPECT_NEAR(body.maxPoint.z, c.top, 1e-6);
    // The outline's bottom must equal the body's bottom in every case.
    EXPECT_NEAR(flatOutline.minPoint.z, c.bottom, 1e-6);  // the flat outline moves with the body
  }
}

// A lamp drawn by a 3D figure (a block of the drawing) hangs the same way,
// whatever the figure holds: the reference's top at the storey height. The
// figures reach from 0 to 250 in their block.
TEST_F(ShapeTest, CeilingLampFiguresHangBelowTheirStoreyHeight) {
  // Builds a vertical 3DFACE in the plane y 0, spanning x -150..150 and z0..z1, as raw DXF tags:
  // codes 10+i, 20+i and 30+i hold corner i's x, y and z.
  auto face = [](double z0, double z1) {
    auto f = std::make_unique<cad::UnknownEntity>();
    f->dxfType = "3DFACE";
    const double corners[4][3] = {{-150, 0, z0}, {150, 0, z0}, {150, 0, z1}, {-150, 0, z1}};
    for (int i = 0; i < 4; ++i)
      for (int a = 0; a < 3; ++a) f->tags.push_back({10 * (a + 1) + i, std::to_string(corners[i][a])});
    return f;
  };
  // Adds an empty named block record to the drawing and returns its id; a failed add is recorded
  // as a test failure.
  auto newBlock = [&](const std::wstring& name) {
    cad::ObjectPtr<cad::BlockTable> t(db().blockTableId(), cad::OpenMode::ForWrite);
    auto rec = std::make_unique<cad::BlockRecord>();
    rec->setName(name);
    cad::ObjectId id;
    EXPECT_EQ(t->add(std::move(rec), &id), cad::Status::Ok);
    return id;
  };
  // The inner block holds one face from 0 to 250 and is used by the nested case.
  const cad::ObjectId inner = newBlock(L"面片");
  append(face(0, 250), L"0", inner);
  struct Case {
    const char* what;
    std::function<void(cad::ObjectId)> fill;
  } cases[] = {
      {"lines",
       [&](cad::ObjectId b) {
         append(std::make_unique<cad::Line>(Point3d(-150, 0, 0), Point3d(150, 0, 250)), L"0", b);
       }},
      {"3DFACEs",
       [&](cad::ObjectId b) {
         append(face(0, 100), L"0", b);
         append(face(100, 250), L"0", b);
       }},
      {"a nested block of faces",
       [&](cad::ObjectId b) { append(std::make_unique<cad::BlockReference>(Point3d(0, 0, 0), inner), L"0", b); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own figure name, so its block does not clash with the previous case's
    // block. The parameter row below points D1 at that figure.
    const std::wstring figure = L"圆灯" + std::to_wstring(++n);
    cad::ObjectId lamp = blockRef({7000, 13000, 0}, L"点状灯具");
    primary(lamp, L"D1");
    c.fill(newBlock(L"M$点状灯具$" + figure + L"$3d"));
    TypeRows rows;
    rows.params = {L"D1=图形=" + figure};
    for (double elev : {3900.0, 2800.0}) {
      SCOPED_TRACE(elev);
      Vector3d flat(1, 0, 0);
      ASSERT_TRUE(SetPointGjSpecial(nullptr, lamp, &elev, &flat));
      g_floorHeight = 3900;
      TwinList out;
      EXPECT_EQ(MakePointBlock3d(L"点状灯具", lamp, rows, out), L"");
      g_floorHeight = 0;
      ASSERT_EQ(out.size(), 1u);
      const auto* ref = cad::cast<cad::BlockReference>(out[0].get());
      ASSERT_NE(ref, nullptr);
      // Every figure reaches from 0 to 250. At 3900, the storey height, the reference sits at
      // 3900-250 = 3650; at 2800 it stands on its elevation.
      EXPECT_NEAR(ref->position().z, elev == 3900 ? 3650 : 2800, 1e-6) << "the top at 3900, or standing on 2800";
    }
  }
}

// A dome of base radius 300 and height 100 tops out at z 100. A zero height, for the dome or for
// the cone, gives a null body.
TEST(BodyHelpers, DomeMorphingMapAndRetries) {
  solid::Body dome = MakeDomeBody({0, 0, 0}, 300, 100);
  geom::Point3d lo, hi;
  ASSERT_TRUE(dome.extents(lo, hi));
  EXPECT_NEAR(hi.z, 100, 0.01);
  EXPECT_NEAR(hi.x, 300, 0.5);
  EXPECT_TRUE(MakeDomeBody({0, 0, 0}, 300, 0).isNull());
  EXPECT_TRUE(MakeConeBody({0, 0, 0}, 5, 5, 0).isNull());
  // Mapping 4 edges onto 6 pairs each source edge with one target in order, and the last source
  // edge, 3, takes the extra targets.
  solid::MorphingMap map = MakeEdgeMorphingMap(4, 6);
  std::vector<int> from;
  for (auto [i, j] : map.pairs) from.push_back(i);
  EXPECT_EQ(from, (std::vector<int>{0, 1, 2, 3, 3, 3}));
  // The modeller fails five times: the sixth, nudged, try unites.
  solid::Body a = MakeConeBody({0, 0, 0}, 50, 50, 100), b = MakeConeBody({0, 0, 50}, 50, 50, 100);
  // The modeller fails the next five operations. The two cylinders overlap over z 50..100, so
  // their union is pi*2500*150, checked with a margin for the nudge.
  solid::FailNextOperations(5);
  EXPECT_TRUE(CombineBodiesWithRetry(a, b, BodyOp::Union));
  EXPECT_GT(a.volume(), M_PI * 2500 * 140);
  // It fails every time: the first body stays as it was, with the message.
  solid::Body c = MakeConeBody({0, 0, 0}, 50, 50, 100);
  const size_t mark = ed::transcriptMark();
  // These failures outnumber the tries, so the union fails and c keeps its pi*2500*100.
  solid::FailNextOperations(24);
  EXPECT_FALSE(CombineBodiesWithRetry(c, b, BodyOp::Union));
  // Clears the remaining failures so they do not reach later operations or tests.
  solid::FailNextOperations(0);
  EXPECT_NEAR(c.volume(), M_PI * 2500 * 100, 1);
  EXPECT_NE(ed::transcriptSince(mark).find(L"集合计算!"), std::wstring::npos);
}

}  // namespace
