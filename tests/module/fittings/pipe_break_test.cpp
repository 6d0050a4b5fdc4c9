// Cutting chosen pipes where runs of their own type meet them and at the feet
// of taps: what is cut, what stays untouched, and what the pieces carry.
#include "module/fittings/pipe_break.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/module/fittings/pipe_fixture.h"

namespace {

using kivtest::Point3d;

// Fixture for the break tests: it installs the pipe callbacks that the breaking code uses to
// create and decorate each piece.
class PipeBreak : public kivtest::PipeSandbox {
 protected:
  // The callbacks are set only after the sandbox is up; a skipped sandbox returns before touching
  // them.
  void SetUp() override {
    PipeSandbox::SetUp();
    if (IsSkipped()) return;
    g_createGjCb = &CreatePipeGj;
    g_decorateGjCb = &DecoratePipeGj;
  }
  // Adds the straight distance between each id's end points, so an arc counts only as its chord;
  // any id that no longer has end points fails the expectation.
  static double lengthOf(const cad::ObjectIdArray& ids) {
    double sum = 0;
    for (cad::ObjectId id : ids) {
      Point3d s, e;
      EXPECT_TRUE(GetGjEndPoints3d(id, s, e));
      sum += s.distanceTo(e);
    }
    return sum;
  }
  // Breaks the chosen ids, with both water-supply and sewage types allowed, and returns what
  // stands in their place.
  static cad::ObjectIdArray break_(const cad::ObjectIdArray& chosen) {
    cad::ObjectIdArray out;
    BreakPipesAtIntersections(L"给水管,污水管", out, chosen);
    return out;
  }
};

TEST_F(PipeBreak, CrossingRunsOfOneTypeAreCutIntoPiecesThatAddUpToThem) {
  const auto a = pipe({0, 0, 2800}, {1000, 0, 2800});
  const auto b = pipe({300, -500, 2800}, {300, 700, 2800});
  // The runs cross at (300,0,2800), so a becomes 300 + 700 = 1000 and b becomes 500 + 700 = 1200;
  // the output lists a's pieces first, then b's.
  const auto out = break_({a, b});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(lengthOf({out[0], out[1]}), 1000, 1e-9);
  EXPECT_NEAR(lengthOf({out[2], out[3]}), 1200, 1e-9);
  Point3d s, e;
  ASSERT_TRUE(GetGjEndPoints3d(out[0], s, e));
  EXPECT_TRUE(s.isEqualTo({0, 0, 2800}));
  EXPECT_TRUE(e.isEqualTo({300, 0, 2800}));
  // Four on the layer means both originals were replaced by their two pieces each.
  EXPECT_EQ(countOn(L"给水管"), 4u) << "the cut runs are gone";
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(out[3], number, attrs);
  // Every piece keeps the number of the run it came from, here J1.
  EXPECT_EQ(number, L"J1");
}

// Each case leaves both ids unchanged: a gap of 200 in height, a different type, or a crossing at
// x = 1100, beyond a's end at 1000.
TEST_F(PipeBreak, RunsThatDoNotMeetInSpaceOrAreOfAnotherTypeStayUntouched) {
  struct Case {
    const char* what;
    Point3d bs, be;
    const wchar_t* type;
  } cases[] = {
      {"crossing in plan 200 higher", {300, -500, 3000}, {300, 500, 3000}, L"给水管"},
      {"crossing, another type", {300, -500, 2800}, {300, 500, 2800}, L"污水管"},
      {"passing the end", {1100, -500, 2800}, {1100, 500, 2800}, L"给水管"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = pipe({0, 0, 2800}, {1000, 0, 2800});
    const auto b = pipe(c.bs, c.be, L"J1", c.type);
    const auto out = break_({a, b});
    EXPECT_EQ(out, (cad::ObjectIdArray{a, b}));
    // Erasing both ids keeps one case's pipes from cutting the next case's.
    EraseEntities({a, b});
  }
}

// Only the branch's end lies on the run, at x = 400, so the run splits into 400 + 600 and the
// branch is returned whole, last.
TEST_F(PipeBreak, ABranchEndingOnARunCutsOnlyTheRun) {
  const auto run = pipe({0, 0, 2800}, {1000, 0, 2800});
  const auto branch = pipe({400, 0, 2800}, {400, 800, 2800});
  const auto out = break_({run, branch});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2], branch);
  EXPECT_NEAR(lengthOf({out[0], out[1]}), 1000, 1e-9);
}

// The test uses strictly less than 10: at 9 the run is cut at the tap's foot (500,0,2800), and at
// 10 it is left whole.
TEST_F(PipeBreak, ATapCutsARunCloserThanTen) {
  for (double off : {9.0, 10.0}) {
    SCOPED_TRACE(off);
    const auto run = pipe({0, 0, 2800}, {1000, 0, 2800});
    const auto tap = pointGj(L"普通水嘴", L"", {500, off, 2800});
    const auto out = break_({run});
    EXPECT_EQ(out.size(), off < 10 ? 2u : 1u);
    if (out.size() == 2) {
      Point3d s, e;
      ASSERT_TRUE(GetGjEndPoints3d(out[0], s, e));
      EXPECT_TRUE(e.isEqualTo({500, 0, 2800}));
    }
    EraseEntities(out);
    EraseEntity(tap);
  }
}

// The vertical riser meets the horizontal run at height 1000, so each is cut in two; the riser's
// lower piece keeps its kind, and its special data covers 0 to 1000.
TEST_F(PipeBreak, ARiserCrossingARunCutsBothAndStaysARiser) {
  const auto run = pipe({0, 0, 1000}, {1000, 0, 1000});
  const auto riser = pipe({500, 0, 0}, {500, 0, 3000});
  const auto out = break_({run, riser});
  ASSERT_EQ(out.size(), 4u);
  std::wstring kind;
  double s = 0, e = 0;
  GetGjSpecial(out[2], &kind, &s, &e);
  EXPECT_EQ(kind, L"立管");
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 1000);
}

TEST_F(PipeBreak, PiecesCarryTheRunsOwnDataAndAnUncutArcKeepsItsArc) {
  const auto run = pipe({0, 0, 2800}, {1000, 0, 2800});
  StringArray own{L"公称管径D_0(mm)=65"}, extra{L"备注=甲"};
  SetXdataLines(run, kXdataExternalGj, own, nullptr);
  SetXdataLines(run, kXdataAttrs, extra, nullptr);
  // This crossing pipe is not chosen; it only cuts the run.
  pipe({500, -300, 2800}, {500, 300, 2800});
  const auto arc = pipe({0, 2000, 2800}, {1000, 2000, 2800}, L"J1", L"给水管", 0.5);
  SetXdataLines(arc, kXdataExternalGj, own, nullptr);

  const auto out = break_({run, arc});
  ASSERT_EQ(out.size(), 3u);
  for (cad::ObjectId piece : {out[0], out[1]}) {
    StringArray lines;
    GetXdataLines(piece, kXdataExternalGj, lines);
    EXPECT_EQ(lines, own);
    GetXdataLines(piece, kXdataAttrs, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], L"备注=甲");
  }
  EXPECT_EQ(out[2], arc);
  cad::ObjectPtr<cad::Polyline> pl(arc, cad::OpenMode::ForRead);
  ASSERT_TRUE(pl);
  double bulge = 0;
  pl->getBulgeAt(0, bulge);
  EXPECT_EQ(bulge, 0.5);
}

// An arc ending on the middle of a straight run cuts it; a straight run
// ending on the middle of an arc cuts the arc into arcs that lie on it.
TEST_F(PipeBreak, ArcsCutAndAreCutWhereRunsEndOnThem) {
  // A half circle from (0,3000) to (2000,3000) has its centre at (1000,3000), so its lowest point
  // is (1000,2000).
  const double half = 1.0;  // the bulge of a half circle
  const auto run = pipe({0, 0, 2800}, {2000, 0, 2800});
  // The branch is a quarter arc that starts on the run's middle; the run is cut there, but the arc
  // is not cut at its own end.
  const auto branch = pipe({1000, 0, 2800}, {1500, 500, 2800}, L"J1", L"给水管", -std::tan(3.14159265358979 / 8));
  const auto arc = pipe({0, 3000, 2800}, {2000, 3000, 2800}, L"J1", L"给水管", half);
  pipe({1000, 2000, 2800}, {1000, 1000, 2800});  // ends on the arc's lowest point
  const auto out = break_({run, branch, arc});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_NEAR(lengthOf({out[0], out[1]}), 2000, 1e-9);
  EXPECT_EQ(out[2], branch) << "an arc is not cut at its own end";
  Point3d s, e;
  ASSERT_TRUE(GetGjEndPoints3d(out[0], s, e));
  EXPECT_TRUE(e.isEqualTo({1000, 0, 2800}, 1e-6));
  // Halving the half circle gives two quarter arcs, each with the bulge tan(π/8) ≈ 0.414.
  for (int k : {3, 4}) {
    SCOPED_TRACE(k);
    cad::ObjectPtr<cad::Polyline> pl(out[std::size_t(k)], cad::OpenMode::ForRead);
    ASSERT_TRUE(pl);
    EXPECT_NEAR(pl->bulgeAt(0), std::tan(3.14159265358979 / 8), 1e-9) << "each piece a quarter of the circle";
  }
  ASSERT_TRUE(GetGjEndPoints3d(out[3], s, e));
  EXPECT_TRUE(e.isEqualTo({1000, 2000, 2800}, 1e-6));
}

// Without a create callback the call returns with out unchanged, still holding its one null id;
// when the callback returns a null id, the run is restored and returned alone.
TEST_F(PipeBreak, WithoutCallbacksOrWhenAPieceCannotBeMadeTheDrawingStays) {
  const auto a = pipe({0, 0, 2800}, {1000, 0, 2800});
  pipe({300, -500, 2800}, {300, 500, 2800});
  g_createGjCb = nullptr;
  cad::ObjectIdArray out{cad::ObjectId()};
  BreakPipesAtIntersections(L"给水管", out, {a});
  EXPECT_EQ(out.size(), 1u) << "out left as it was";
  EXPECT_EQ(countOn(L"给水管"), 2u);

  g_createGjCb = [](const std::wstring&, const std::wstring&, const Point3d&, const Point3d&, double,
                    int) { return cad::ObjectId(); };
  const auto kept = break_({a});
  EXPECT_EQ(kept, cad::ObjectIdArray{a});
  Point3d s, e;
  EXPECT_TRUE(GetGjEndPoints3d(a, s, e)) << "the run is back whole";
  EXPECT_EQ(countOn(L"给水管"), 2u);
}

}  // namespace
