// The plumbing and electrical checks on small fixture drawings: exactly the
// loose points get a marker, and a second run replaces the markers.
#include <gtest/gtest.h>

#include "module/fittings/fittings_commands.h"
#include "module/fittings/pipe_fittings.h"
#include "tests/module/fittings/pipe_fixture.h"

namespace {

using kivtest::Point3d;

class ValidCheck : public kivtest::PipeSandbox {
 protected:
  static std::vector<Point3d> markers(const std::wstring& layer = L"marl_gps_prompt") {
    std::vector<Point3d> out;
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(layer, L"", ids, nullptr);
    for (cad::ObjectId id : ids) {
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (ref) out.push_back(ref->position());
    }
    return out;
  }
  static cad::ObjectId fitting(const Point3d& p) {
    return CreatePipeFitting({geom::Vector3d(1, 0, 0)}, {32}, L"管道", nullptr, p);
  }
};

TEST_F(ValidCheck, MarksExactlyTheLoosePointsOfAFixtureDrawing) {
  // A basin fed from a tub, a second pipe ending at the basin too, a valve on
  // the first pipe and one standing 200 beside it, a lone fitting, a pipe end
  // exactly 30 from a fitting, and two pipes meeting without a fitting.
  pointGj(L"浴盆", L"", {0, 0, 500});
  pointGj(L"洗脸盆", L"", {1000, 0, 500});
  pipe({0, 0, 500}, {1000, 0, 500});
  pipe({1000, 1000, 500}, {1000, 0, 500});
  fitting({1000, 1000, 500});
  pointGj(L"阀门", L"", {500, 5, 500});
  pointGj(L"阀门", L"", {500, 200, 500});
  fitting({5000, 0, 500});
  pipe({6000, 0, 500}, {6970, 0, 500});
  fitting({7000, 0, 500});
  fitting({6000, 0, 500});
  pipe({8000, 0, 500}, {9000, 0, 500});
  pipe({9000, 0, 500}, {9000, 800, 500});
  fitting({8000, 0, 500});
  fitting({9000, 800, 500});

  CmdGPS_ValidCheck();
  auto m = markers();
  std::sort(m.begin(), m.end(), [](const Point3d& a, const Point3d& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  const std::vector<Point3d> expected = {{500, 200, 500}, {5000, 0, 500}, {6970, 0, 500}, {7000, 0, 500},
                                         {9000, 0, 500},  {9000, 0, 500}};
  ASSERT_EQ(m.size(), expected.size());
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_TRUE(m[i].isEqualTo(expected[i])) << i;

  // A second run replaces the markers; the fittings close the corner.
  CmdGPS_ValidCheck();
  EXPECT_EQ(markers().size(), expected.size());
  cad::ObjectIdArray corner;
  CollectIdsByLayerAndNumber(L"给水管", L"", corner, nullptr);
  GeneratePipeFittings(L"管道", {corner[corner.size() - 2], corner.back()});
  CmdGPS_ValidCheck();
  EXPECT_EQ(markers().size(), 4u);
}

// A fixture's risers stand where its branches end, within the fixture's
// reach (from the centre of its figure, half its diagonal and 30 more: 380
// for a 560 x 420 basin): a riser ending there at the fixture's elevation
// reaches it, and neither is marked. A riser ending beyond the reach, or at
// another elevation, does not. The diagonal is the figure's in space, as the
// conversion takes it when it stands the risers: a basin figure 600 tall
// reaches 491.
TEST_F(ValidCheck, AFixtureIsReachedByTheRisersWhereItsBranchesEnd) {
  const struct {
    const char* what;
    Point3d foot;  // the riser's end nearest the fixture at (0, 0, 800)
    bool marked;   // the fixture and that end
    double tall;   // the height of the basin's figure
  } cases[] = {
      {"150 beside", {0, 150, 800}, false, 0},
      {"370 beside", {-370, 0, 800}, false, 0},
      {"beyond the reach", {0, 480, 800}, true, 0},
      {"beside, but 100 above", {0, 250, 900}, true, 0},
      // The figure only grows from here on.
      {"480 beside a basin 600 tall", {0, 480, 800}, false, 600},
      {"beyond a tall basin's reach", {0, 500, 800}, true, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraseLayerEntities(L"给水管,洗脸盆,管道堵头");
    fixtureGj(L"洗脸盆", {0, 0, 800}, 560, 420);
    if (c.tall > 0) {
      cad::ObjectPtr<cad::BlockRecord> block(cad::workingDatabase()->blockId(L"sys$洗脸盆$"), cad::OpenMode::ForWrite);
      ASSERT_TRUE(block);
      if (block->entityIds().size() == 1)
        block->appendEntity(std::make_unique<cad::Line>(Point3d(0, 0, 0), Point3d(0, 0, c.tall)));
    }
    pipe({c.foot.x, c.foot.y, 2800}, c.foot, L"J2");
    fitting({c.foot.x, c.foot.y, 2800});  // the riser's top is joined
    CmdGPS_ValidCheck();
    auto m = markers();
    std::sort(m.begin(), m.end(), [](const Point3d& a, const Point3d& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    if (!c.marked) {
      EXPECT_TRUE(m.empty());
      continue;
    }
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(m[0].isEqualTo({0, 0, 800}) || m[1].isEqualTo({0, 0, 800}));
    EXPECT_TRUE(m[0].isEqualTo(c.foot) || m[1].isEqualTo(c.foot));
  }
}

// Two services' runs meeting end to end in line, of one size, are not one
// pipe: both ends are loose.
TEST_F(ValidCheck, RunsOfTwoServicesNeverRunOnIntoEachOther) {
  pipe({0, 0, 500}, {1000, 0, 500});  // 给水管 J1, DN32
  const cad::ObjectId other = pipe({1000, 0, 500}, {2000, 0, 500}, L"R1", L"热给水管");
  StringArray size{L"公称管径D_0(mm)=32"};
  SetXdataLines(other, kXdataAttrs, size, nullptr);
  fitting({0, 0, 500});
  fitting({2000, 0, 500});
  CmdGPS_ValidCheck();
  const auto m = markers();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].isEqualTo({1000, 0, 500}));
  EXPECT_TRUE(m[1].isEqualTo({1000, 0, 500}));
}

TEST_F(ValidCheck, TheMarkerIsARedWarningTriangleOnItsRedLayer) {
  pipe({0, 0, 0}, {1000, 0, 0});
  CmdGPS_ValidCheck();
  EXPECT_EQ(markers().size(), 2u);
  cad::Database* db = cad::workingDatabase();
  const cad::ObjectId block = db->blockId(L"marl_gps_prompt");
  ASSERT_FALSE(block.isNull());
  cad::ObjectPtr<cad::BlockRecord> rec(block, cad::OpenMode::ForRead);
  ASSERT_TRUE(rec);
  const auto ids = rec->entityIds();
  ASSERT_EQ(ids.size(), 4u);
  cad::ObjectPtr<cad::Polyline> triangle(ids[0], cad::OpenMode::ForRead);
  ASSERT_TRUE(triangle);
  EXPECT_EQ(triangle->numVerts(), 7u);
  EXPECT_EQ(triangle->colorIndex(), 1);
  cad::ObjectPtr<cad::LayerRecord> layer(db->layerId(L"marl_gps_prompt"), cad::OpenMode::ForRead);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->color(), cad::Color::fromIndex(1));
}

TEST_F(ValidCheck, ElectricalCheckMarksUnwiredLampsAndFreeLineEnds) {
  pointGj(L"配电箱", L"", {0, 0, 1500});
  pointGj(L"点状灯具", L"", {3000, 0, 1500});
  pointGj(L"点状灯具", L"", {3000, 2000, 1500});  // unwired
  pipe({0, 0, 1500}, {1500, 0, 1500}, L"WL1", L"照明导线");
  pipe({1500, 0, 1500}, {3000, 0, 1500}, L"WL1", L"照明导线");  // joined line ends
  pipe({0, 0, 1500}, {0, -900, 1500}, L"WL2", L"照明导线");     // a free end
  CmdDQ_ValidCheck();
  auto m = markers(L"marl_dq_prompt");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].isEqualTo({0, -900, 1500}));
  EXPECT_TRUE(m[1].isEqualTo({3000, 2000, 1500}));
}

}  // namespace
