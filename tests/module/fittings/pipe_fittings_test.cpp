// The pipe-fitting generator and its four commands: which fitting stands at
// which junction, its arm data, number and cross bars, the links on the
// pipes, and what a second run, a partial pick and bad input leave.
#include "module/fittings/pipe_fittings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "module/fittings/fittings_commands.h"
#include "tests/module/fittings/pipe_fixture.h"

namespace {

using kivtest::FittingSeen;
using kivtest::Point3d;

class PipeFittings : public kivtest::PipeSandbox {};

TEST_F(PipeFittings, FloorCommandPutsTeeElbowCrossAndCapsWithTheirArms) {
  // A T: a through run and a branch ending on it.
  const auto through = pipe({0, 0, 2800}, {2000, 0, 2800});
  const auto branch = pipe({1000, 0, 2800}, {1000, 1000, 2800}, L"J2");
  // An L far away, and a cross.
  pipe({5000, 0, 2800}, {6000, 0, 2800});
  pipe({6000, 0, 2800}, {6000, 800, 2800});
  pipe({8000, 0, 2800}, {10000, 0, 2800}, L"J3");
  pipe({9000, -1000, 2800}, {9000, 1000, 2800}, L"J3");
  CmdFloorPFittings();

  const auto all = fittings();
  const FittingSeen* tee = fittingAt(all, {1000, 0, 2800});
  ASSERT_NE(tee, nullptr);
  EXPECT_EQ(tee->type, L"管道三通");
  ASSERT_EQ(tee->arms.size(), 3u);
  EXPECT_EQ(tee->number, L"管道三通-32*32*25");
  EXPECT_EQ(tee->arms[0], L"-1.000000,0.000000,0.000000,32.000000");
  EXPECT_EQ(tee->arms[1], L"1.000000,0.000000,0.000000,32.000000");
  EXPECT_EQ(tee->arms[2], L"0.000000,1.000000,0.000000,25.000000");

  const FittingSeen* elbow = fittingAt(all, {6000, 0, 2800});
  ASSERT_NE(elbow, nullptr);
  EXPECT_EQ(elbow->type, L"管道弯头");
  EXPECT_EQ(elbow->arms.size(), 2u);

  const FittingSeen* cross = fittingAt(all, {9000, 0, 2800});
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(cross->number, L"管道四通-20*20*20*20");

  const FittingSeen* cap = fittingAt(all, {0, 0, 2800});
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->number, L"管道堵头-32");
  ASSERT_EQ(cap->arms.size(), 1u);
  EXPECT_EQ(cap->arms[0], L"1.000000,0.000000,0.000000,32.000000");
  // Caps at the nine free ends, one tee, one elbow, one cross.
  EXPECT_EQ(all.size(), 12u);
  EXPECT_EQ(countOn(L"管道堵头边线"), 9u);
  EXPECT_EQ(countOn(L"管道三通边线"), 3u);
  EXPECT_EQ(countOn(L"管道四通边线"), 4u);

  // The tee's bar on the branch lies across it 50 from the junction.
  cad::ObjectIdArray bars;
  CollectIdsByLayerAndNumber(L"管道三通边线", L"", bars, nullptr);
  bool found = false;
  for (cad::ObjectId id : bars) {
    cad::ObjectPtr<cad::Line> line(id, cad::OpenMode::ForRead);
    ASSERT_TRUE(line);
    if (line->start().isEqualTo({975, 50, 2800}, 1e-9) && line->end().isEqualTo({1025, 50, 2800}, 1e-9)) found = true;
  }
  EXPECT_TRUE(found);

  // The pieces of the through run and the branch link their two fittings.
  cad::ObjectIdArray pipes;
  CollectIdsByLayerAndNumber(L"给水管", L"", pipes, nullptr);
  for (cad::ObjectId p : pipes) EXPECT_EQ(links(p).size(), 2u);
  EXPECT_EQ(links(branch).size(), 2u);
  Point3d s, e;
  EXPECT_FALSE(GetGjEndPoints3d(through, s, e)) << "the through run was cut";
  const StringArray branchLinks = links(branch);
  EXPECT_EQ(branchLinks[0], GetHandleText(tee->id));
  EXPECT_NE(transcript().find(L"生成管件12个"), std::wstring::npos);
}

TEST_F(PipeFittings, RunningTwiceLeavesTheSameFittingsAndBars) {
  pipe({0, 0, 2800}, {1000, 0, 2800});
  pipe({1000, 0, 2800}, {1000, 1000, 2800});
  pipe({0, 0, 2800}, {0, -600, 2800});
  for (int run = 0; run < 2; ++run) {
    CmdFloorPFittings();
    EXPECT_EQ(fittings().size(), 4u);
    EXPECT_EQ(countOn(L"管道弯头边线"), 4u);
    EXPECT_EQ(countOn(L"管道堵头边线"), 2u);
  }
  // The generator alone on the same pipes replaces its fittings and bars too.
  cad::ObjectIdArray pipes;
  CollectIdsByLayerAndNumber(L"给水管", L"", pipes, nullptr);
  EXPECT_EQ(GeneratePipeFittings(L"管道", pipes), 4);
  EXPECT_EQ(fittings().size(), 4u);
  EXPECT_EQ(countOn(L"管道弯头边线,管道堵头边线"), 6u);
  for (cad::ObjectId p : pipes) EXPECT_EQ(links(p).size(), 2u);
}

TEST_F(PipeFittings, EndsMeetWithinTenAndFiveArmsGetNoFitting) {
  // The second pipes turn off square: ends in line would need no elbow.
  pipe({0, 0, 2800}, {1000, 0, 2800});
  pipe({1010, 0, 2800}, {1010, 1000, 2800});  // 10 apart: one elbow
  pipe({3000, 0, 2800}, {4000, 0, 2800});
  pipe({4010.5, 0, 2800}, {4010.5, 1000, 2800});  // 10.5 apart: two caps
  const Point3d c(8000, 0, 2800);
  for (const Point3d& far : {Point3d(7000, 0, 2800), Point3d(9000, 0, 2800), Point3d(8000, 1000, 2800),
                             Point3d(8000, -1000, 2800), Point3d(7000, 1000, 2800)})
    pipe(c, far);
  cad::ObjectIdArray pipes;
  CollectIdsByLayerAndNumber(L"给水管", L"", pipes, nullptr);
  GeneratePipeFittings(L"管道", pipes);
  const auto all = fittings();
  ASSERT_NE(fittingAt(all, {1000, 0, 2800}), nullptr);
  EXPECT_EQ(fittingAt(all, {1000, 0, 2800})->type, L"管道弯头");
  EXPECT_EQ(fittingAt(all, {4000, 0, 2800})->type, L"管道堵头");
  EXPECT_EQ(fittingAt(all, {4010.5, 0, 2800})->type, L"管道堵头");
  EXPECT_EQ(fittingAt(all, c), nullptr);
}

// Two pipe ends of one size that meet in line need no elbow: a straight run
// drawn in two pieces, a bend of less than 3 degrees, and an arc meeting the
// straight pieces at its tangents; a sharper bend, an arc meeting a piece
// off its tangent, or two sizes in line get one. An arc's arm runs along its
// tangent.
TEST_F(PipeFittings, EndsThatMeetInLineGetNoElbow) {
  const double quarter = std::tan(3.14159265358979 / 8);  // the bulge of a quarter circle
  struct Case {
    const char* what;
    Point3d a, corner, b;  // the first pipe a→corner, the second corner→b
    double bulge;          // of the second pipe
    bool elbow;
    const wchar_t* arm;  // the second pipe's arm at the corner, when an elbow stands
  } cases[] = {
      {"straight in two pieces", {0, 0, 2800}, {1000, 0, 2800}, {2000, 0, 2800}, 0, false, nullptr},
      {"2 degrees off", {0, 2000, 2800}, {1000, 2000, 2800}, {2000, 2000 + 1000 * std::tan(0.0349), 2800}, 0, false,
       nullptr},
      {"10 degrees off", {0, 4000, 2800}, {1000, 4000, 2800}, {2000, 4000 + 1000 * std::tan(0.1745), 2800}, 0, true,
       L"0.984813,0.173616,0.000000,32.000000"},
      {"an arc from its tangent", {0, 6000, 2800}, {1000, 6000, 2800}, {2000, 7000, 2800}, quarter, false, nullptr},
      {"an arc across its tangent", {1000, 9000, 2800}, {1000, 8000, 2800}, {2000, 9000, 2800}, quarter, true,
       L"1.000000,0.000000,0.000000,32.000000"},
      // Two sizes in line keep the fitting that joins them.
      {"two sizes in line", {0, 11000, 2800}, {1000, 11000, 2800}, {2000, 11000, 2800}, 0, true,
       L"1.000000,0.000000,0.000000,25.000000"},
  };
  cad::ObjectIdArray pipes;
  for (const auto& c : cases) {
    pipes.push_back(pipe(c.a, c.corner));
    const bool twoSizes = std::string(c.what) == "two sizes in line";
    pipes.push_back(pipe(c.corner, c.b, twoSizes ? L"J2" : L"J1", L"给水管", c.bulge));
  }
  GeneratePipeFittings(L"管道", pipes);
  const auto all = fittings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FittingSeen* f = fittingAt(all, c.corner);
    if (!c.elbow) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, L"管道弯头");
    ASSERT_EQ(f->arms.size(), 2u);
    EXPECT_TRUE(f->arms[0] == c.arm || f->arms[1] == c.arm) << os::toUtf8(f->arms[0]) << " " << os::toUtf8(f->arms[1]);
  }
}

// Arcs are runs like straight ones: an arc branch ending on the middle of a
// main cuts it there (a tee), an arc between two straight pieces along their
// tangents needs no elbow, and the check then finds nothing loose.
TEST_F(PipeFittings, ArcBranchesGetTheirTeesAndTangentArcsNoElbow) {
  const double quarter = std::tan(3.14159265358979 / 8);
  struct Case {
    const char* what;
    std::vector<std::pair<Point3d, Point3d>> straight;  // DN25 pieces
    Point3d arcFrom, arcTo;                             // a DN25 quarter arc
    double bulge;
    bool main;  // a DN32 main from (0,0) to (4000,0)
    std::map<std::wstring, int> expected;
  } cases[] = {
      {"an arc between two straight pieces along their tangents",
       {{{0, 3000, 2800}, {1000, 3000, 2800}}, {{2000, 4000, 2800}, {2000, 5000, 2800}}},
       {1000, 3000, 2800},
       {2000, 4000, 2800},
       quarter,
       false,
       {{L"管道堵头-25", 2}}},
      {"an arc branch ending square on the middle of a main",
       {{{0, 1000, 2800}, {1000, 1000, 2800}}},
       {1000, 1000, 2800},
       {2000, 0, 2800},
       -quarter,
       true,
       {{L"管道三通-32*32*25", 1}, {L"管道堵头-32", 2}, {L"管道堵头-25", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cad::ObjectIdArray all;
    CollectIdsByLayerAndNumber(L"给水管,管道堵头,管道弯头,管道三通,管道堵头边线,管道弯头边线,管道三通边线,marl_gps_prompt",
                               L"", all, nullptr);
    EraseEntities(all);
    if (c.main) pipe({0, 0, 2800}, {4000, 0, 2800}, L"J1");
    for (const auto& [a, b] : c.straight) pipe(a, b, L"J2");
    pipe(c.arcFrom, c.arcTo, L"J2", L"给水管", c.bulge);
    CmdFloorPFittings();
    std::map<std::wstring, int> seen;
    for (const FittingSeen& f : fittings()) ++seen[f.number];
    EXPECT_EQ(seen, c.expected);
    CmdGPS_ValidCheck();
    EXPECT_EQ(countOn(L"marl_gps_prompt"), 0u) << "no pipe end is loose";
  }
}

TEST_F(PipeFittings, ATapAtAPipeEndMakesAnElbowWithTheTapArmFirst) {
  const auto p = pipe({0, 0, 1000}, {1000, 0, 1000});
  const auto tap = pointGj(L"普通水嘴", L"", {1005, 0, 1000}, 1.5707963267948966);
  GeneratePipeFittings(L"管道", {p});
  const auto all = fittings();
  const FittingSeen* elbow = fittingAt(all, {1000, 0, 1000});
  ASSERT_NE(elbow, nullptr);
  EXPECT_EQ(elbow->type, L"管道弯头");
  ASSERT_EQ(elbow->arms.size(), 2u);
  EXPECT_EQ(elbow->arms[0], L"-1.000000,0.000000,0.000000,32.000000");
  EXPECT_EQ(elbow->arms[1], L"-1.000000,0.000000,0.000000,32.000000");
  EXPECT_EQ(links(tap), StringArray{GetHandleText(elbow->id)});
  EXPECT_EQ(links(p).size(), 3u) << "the cap, and the elbow twice";
}

TEST_F(PipeFittings, APartialPickKeepsTheArmsOfUnpickedPipes) {
  pipe({0, 0, 2800}, {1000, 0, 2800});
  const auto other = pipe({1000, 0, 2800}, {1000, 1000, 2800});
  CmdFloorPFittings();
  const auto first = fittings();
  const FittingSeen* before = fittingAt(first, {1000, 0, 2800});
  ASSERT_NE(before, nullptr);
  const std::wstring oldHandle = GetHandleText(before->id);

  pickAt({500, 0, 0});
  enter();
  CmdLayPFittings();
  const auto all = fittings();
  EXPECT_EQ(all.size(), 3u);
  const FittingSeen* elbow = fittingAt(all, {1000, 0, 2800});
  ASSERT_NE(elbow, nullptr);
  EXPECT_EQ(elbow->type, L"管道弯头");
  const StringArray otherLinks = links(other);
  ASSERT_EQ(otherLinks.size(), 2u);
  EXPECT_EQ(std::count(otherLinks.begin(), otherLinks.end(), oldHandle), 0);
  EXPECT_EQ(std::count(otherLinks.begin(), otherLinks.end(), GetHandleText(elbow->id)), 1);
  EXPECT_EQ(countOn(L"管道弯头边线"), 2u);
}

TEST_F(PipeFittings, PickCommandsChangeNothingOnEscapeOrWithoutAPipe) {
  pipe({0, 0, 2800}, {1000, 0, 2800});
  pointGj(L"阀门", L"F1", {3000, 0, 2800});
  g_createGjCb = nullptr;
  escape();
  CmdLayPFittings();
  EXPECT_TRUE(fittings().empty());
  EXPECT_EQ(g_createGjCb, nullptr);

  pickAt({3000, 0, 0});  // the valve: no pipe, the pick asks again
  enter();
  CmdLayPFittings();
  EXPECT_TRUE(fittings().empty());
  EXPECT_NE(transcript().find(L"没有选中管道"), std::wstring::npos);
}

TEST_F(PipeFittings, TheFittingsGoIntoTheFloorTableAndTheCallbacksStay) {
  // W1 has no row: its size rides on the runs, as a conversion leaves it.
  sizedPipe({0, 0, 2800}, {1000, 0, 2800}, L"冷供水管", L"W1", {L"公称管径D_0(mm)=50"});
  sizedPipe({1000, 0, 2800}, {1000, 900, 2800}, L"冷供水管", L"W1", {L"公称管径D_0(mm)=50"});
  CmdFloorWPFittings();
  EXPECT_EQ(g_createGjCb, &CreatePipeGj);
  EXPECT_EQ(g_decorateGjCb, &DecoratePipeGj);
  const auto all = fittings(L"水管");
  ASSERT_EQ(all.size(), 3u);
  const FittingSeen* elbow = fittingAt(all, {1000, 0, 2800});
  ASSERT_NE(elbow, nullptr);
  EXPECT_EQ(elbow->number, L"水管弯头-50*50");
  EXPECT_NE(column(project() / u8"1层.DB", "编号").find("水管弯头-50*50"), std::string::npos);
}

// A run whose size is nowhere (no row, nothing of its own) gets no fitting
// at its ends, nor does a run meeting it there; it is named with its floor,
// number and handle, and no fitting of size 0 reaches the floor table.
TEST_F(PipeFittings, ARunOfUnknownSizeGetsNoFittingAndIsNamed) {
  const auto unsized = pipe({0, 0, 2800}, {1000, 0, 2800}, L"W9", L"冷供水管");
  sizedPipe({1000, 0, 2800}, {1000, 900, 2800}, L"冷供水管", L"W1", {L"公称管径D_0(mm)=50"});
  CmdFloorWPFittings();
  const auto all = fittings(L"水管");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].number, L"水管堵头-50");
  EXPECT_TRUE(all[0].position.isEqualTo({1000, 900, 2800}));
  EXPECT_NE(transcript().find(L"1层 冷供水管 W9 (句柄 " + GetHandleText(unsized) + L") 没有公称管径"),
            std::wstring::npos)
      << transcript();
  const std::string numbers = column(project() / u8"1层.DB", "编号");
  EXPECT_EQ(numbers.find("-0"), std::string::npos) << numbers;
  EXPECT_EQ(numbers.find("*0"), std::string::npos) << numbers;
}

// Two services meeting at a fixture never share a fitting: each riser's end
// at the fixture gets a cap, as any free end, and each service's branch
// its own elbow, whether the risers stand where the branches end (beside
// the basin) or end to end at the fixture's insertion point (a WC whose
// services were converted one at a time). The check then finds nothing
// loose. Sizes ride on the runs (no rebuild yet); de50 is DN40, de110
// DN100.
TEST_F(PipeFittings, ServicesMeetingAtAFixtureNeverShareAFitting) {
  const StringArray dn25{L"公称管径D_0(mm)=25"}, de50{L"公称管径D_0(mm)=40", L"管道外径D(mm)=50"},
      de110{L"公称管径D_0(mm)=100", L"管道外径D(mm)=110"};
  struct Run {
    Point3d s, e;
    const wchar_t* name;
    const wchar_t* number;
    const StringArray* size;
  };
  struct Case {
    const char* what;
    const wchar_t* fixture;
    std::vector<Run> runs;
    std::multiset<std::wstring> fittings;  // "x,y,z number"
  } cases[] = {
      {"risers where the branches end",
       L"洗脸盆",
       {{{-6000, 250, 2800}, {0, 250, 2800}, L"给水管", L"DN25", &dn25},
        {{0, 250, 2800}, {0, 250, 800}, L"给水管", L"DN25", &dn25},
        {{3000, -200, -400}, {0, -200, -400}, L"污水管", L"de50", &de50},
        {{0, -200, -400}, {0, -200, 800}, L"污水管", L"de50", &de50}},
       {L"-6000,250,2800 管道堵头-25", L"0,250,2800 管道弯头-25*25", L"0,250,800 管道堵头-25",
        L"3000,-200,-400 管道堵头-40", L"0,-200,-400 管道弯头-40*40", L"0,-200,800 管道堵头-40"}},
      {"risers end to end at the insertion point",
       L"大便器",
       {{{-4000, 0, 2800}, {0, 0, 2800}, L"给水管", L"DN25", &dn25},
        {{0, 0, 2800}, {0, 0, 800}, L"给水管", L"DN25", &dn25},
        {{0, 3000, -400}, {0, 0, -400}, L"污水管", L"de110", &de110},
        {{0, 0, -400}, {0, 0, 800}, L"污水管", L"de110", &de110}},
       {L"-4000,0,2800 管道堵头-25", L"0,0,2800 管道弯头-25*25", L"0,0,800 管道堵头-25",
        L"0,3000,-400 管道堵头-100", L"0,0,-400 管道弯头-100*100", L"0,0,800 管道堵头-100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EraseLayerEntities(L"给水管,污水管," + std::wstring(c.fixture));
    fixtureGj(c.fixture, {0, 0, 800}, 560, 420);
    for (const Run& r : c.runs) sizedPipe(r.s, r.e, r.name, r.number, *r.size);
    CmdFloorPFittings();
    std::multiset<std::wstring> seen;
    for (const FittingSeen& f : fittings())
      seen.insert(FormatNumber(f.position.x, 0) + L"," + FormatNumber(f.position.y, 0) + L"," +
                  FormatNumber(f.position.z, 0) + L" " + f.number);
    EXPECT_EQ(seen, c.fittings);
    CmdGPS_ValidCheck();
    EXPECT_EQ(countOn(L"marl_gps_prompt"), 0u);
  }
}

TEST_F(PipeFittings, TheOrderOfThePipesChangesNoFittingNorItsNumber) {
  // A tee with a thinner branch and a reducing elbow, fitted with the pipes
  // in one order and then in another (as runs that keep their handles come
  // back in another collection order).
  const auto west = pipe({0, 0, 2800}, {1000, 0, 2800});
  const auto east = pipe({1000, 0, 2800}, {2000, 0, 2800});
  const auto branch = pipe({1000, 0, 2800}, {1000, 1000, 2800}, L"J2");
  const auto thick = pipe({5000, 0, 2800}, {6000, 0, 2800});
  const auto thin = pipe({6000, 0, 2800}, {6000, 800, 2800}, L"J3");
  const std::vector<cad::ObjectIdArray> orders = {{branch, thin, east, west, thick},
                                                  {west, east, branch, thick, thin},
                                                  {thin, thick, branch, west, east}};
  std::vector<std::pair<std::wstring, StringArray>> first;
  for (const auto& order : orders) {
    GeneratePipeFittings(L"管道", order);
    const auto all = fittings();
    ASSERT_EQ(all.size(), 7u);  // the tee, the elbow and five caps
    const FittingSeen* tee = fittingAt(all, {1000, 0, 2800});
    const FittingSeen* elbow = fittingAt(all, {6000, 0, 2800});
    ASSERT_NE(tee, nullptr);
    ASSERT_NE(elbow, nullptr);
    EXPECT_EQ(tee->number, L"管道三通-32*32*25");
    EXPECT_EQ(elbow->number, L"管道弯头-32*20");
    EXPECT_EQ(countOn(L"管道三通边线"), 3u) << "the bars of the earlier tee are gone";
    std::vector<std::pair<std::wstring, StringArray>> seen;
    for (const Point3d& p : {Point3d(1000, 0, 2800), Point3d(6000, 0, 2800), Point3d(0, 0, 2800)})
      seen.emplace_back(fittingAt(all, p)->number, fittingAt(all, p)->arms);
    if (first.empty())
      first = seen;
    else
      EXPECT_EQ(seen, first);
  }
}

TEST_F(PipeFittings, RowsOfNumbersNoFittingCarriesAreRemovedFromTheFloorTable) {
  pipe({0, 0, 2800}, {2000, 0, 2800});
  pipe({1000, 0, 2800}, {1000, 1000, 2800}, L"J2");
  CmdFloorPFittings();
  // A row left by an earlier run whose tee had its arms in another order.
  addNumber("1层", "管道三通", "管道三通-25*32*32");
  CmdFloorPFittings();
  const std::string numbers = column(project() / u8"1层.DB", "编号");
  EXPECT_EQ(numbers.find("管道三通-25*32*32"), std::string::npos) << numbers;
  const size_t at = numbers.find("管道三通-32*32*25\n");
  ASSERT_NE(at, std::string::npos) << numbers;
  EXPECT_EQ(numbers.find("管道三通-32*32*25\n", at + 1), std::string::npos) << "one row per number";
  EXPECT_NE(numbers.find("管道堵头-32\n"), std::string::npos);
}

}  // namespace
