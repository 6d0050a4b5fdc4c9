// The pipe-network passes on small drawings: recognition, auto-connect,
// risers at fixtures, breaking at crossings and diameters from annotations,
// in both the pipe and the water-pipe form where they differ.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>

#include "module/conversion/network_index.h"
#include "tests/module/conversion/network_fixture.h"

namespace {

using convtest::NetworkDrawing;
using geom::Point3d;

class Passes : public NetworkDrawing {
 protected:
  PipeNetwork net(NetworkVariant v = NetworkVariant::Pipe) {
    PipeNetwork n;
    n.variant = v;
    return n;
  }
  static void expectNear(const Point3d& a, const Point3d& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
  }
};

TEST_F(Passes, PolylinePiecesSlopeAlongTheWholeOutlineAndMoveByTheTranslation) {
  cad::ObjectIdArray ids{polyline(L"ZEB_给水", {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {3000, 1000, 0}})};
  PipeNetwork n = net();
  n.targetX = 100;
  n.targetY = 50;
  RecognisePipeRuns(n, &ids, L"给水管", L"J1", false, 0, 3000);
  ASSERT_EQ(n.newSegments.size(), 3u);
  // One slope over 4000 of plan length: no steps at the vertices.
  expectNear(n.newSegments[0].start, {100, 50, 0});
  expectNear(n.newSegments[0].end, {1100, 50, 750});
  expectNear(n.newSegments[1].end, {1100, 1050, 1500});
  expectNear(n.newSegments[2].end, {3100, 1050, 3000});
  double s = 0, e = 0;
  GetGjSpecial(n.newSegments[1].id, nullptr, &s, &e);
  EXPECT_DOUBLE_EQ(s, 750);
  EXPECT_DOUBLE_EQ(e, 1500);
  EXPECT_EQ(numberOf(n.newSegments[0].id), L"J1");
  EXPECT_EQ(n.made.size(), 3u);
}

TEST_F(Passes, RiserRowsTakeCirclesAndClosedOutlines) {
  cad::ObjectIdArray ids{circle(L"ZEB_立管", {500, 500, 0}, 100),
                         polyline(L"ZEB_立管", {{0, 0, 0}, {200, 0, 0}, {200, 200, 0}, {0, 200, 0}, {0, 0, 0}}),
                         polyline(L"ZEB_立管", {{0, 0, 0}, {200, 0, 0}, {200, 200, 0}, {2, 0, 0}}),
                         line(L"ZEB_立管", {0, 0, 0}, {100, 0, 0})};
  PipeNetwork n = net();
  RecognisePipeRuns(n, &ids, L"给水管", L"JL", true, 0, 3900);
  ASSERT_EQ(n.newSegments.size(), 2u);
  expectNear(n.newSegments[0].start, {500, 500, 0});
  expectNear(n.newSegments[0].end, {500, 500, 3900});
  expectNear(n.newSegments[1].start, {100, 100, 0});
  EXPECT_EQ(n.skippedEntities, 2);  // the open outline and the line

  PipeNetwork flat = net();
  RecognisePipeRuns(flat, &ids, L"给水管", L"JL", true, 3000, 3000);
  EXPECT_TRUE(flat.newSegments.empty());  // equal elevations make no riser
}

TEST_F(Passes, OverlapRuleKeepsToTheConvertedNames) {
  const GjSegment longer = run(L"给水管", L"J1", {0, 0, 0}, {2000, 0, 0});
  const GjSegment shorter = run(L"给水管", L"J1", {3000, 0, 0}, {3500, 0, 0});
  const GjSegment other = run(L"热给水管", L"R1", {0, 0, 0}, {2000, 0, 0});
  PipeNetwork n = net();
  CollectLinearComponents(n, {L"给水管"});
  ASSERT_EQ(n.allSegments.size(), 2u);
  cad::ObjectIdArray ids{line(L"ZEB_给水", {500, 0, 0}, {1500, 0, 0}), line(L"ZEB_给水", {2900, 0, 0}, {3600, 0, 0})};
  RecognisePipeRuns(n, &ids, L"给水管", L"J2", false, 0, 0);
  // The first piece lies on an existing pipe: not made. The second covers
  // an existing pipe, which goes.
  ASSERT_EQ(n.newSegments.size(), 1u);
  expectNear(n.newSegments[0].start, {2900, 0, 0});
  EXPECT_FALSE(longer.id.isErased());
  EXPECT_TRUE(shorter.id.isErased());
  EXPECT_FALSE(other.id.isErased());  // another name is never touched
}

// Runs that cannot be made (their layer is locked) are left off the new
// runs, and each later piece is judged by the runs that were made: a piece
// lying on one that could not be made is still offered, and the runs of the
// drawing that the pieces cover leave the list as the rule says. Once the
// layer takes runs again, the overlap rule works on the new runs as usual.
TEST_F(Passes, RunsThatCannotBeMadeAreNotListedAndDoNotHideLaterPieces) {
  run(L"给水管", L"J1", {4100, 0, 0}, {4400, 0, 0});  // covered by a piece below
  const GjSegment apart = run(L"给水管", L"J1", {0, 5000, 0}, {1000, 5000, 0});
  PipeNetwork n = net();
  CollectLinearComponents(n, {L"给水管"});
  ASSERT_EQ(n.allSegments.size(), 2u);
  SetLayerLocked(L"给水管", true, db());
  cad::ObjectIdArray ids{line(L"ZEB_给水", {0, 0, 0}, {1000, 0, 0}),      // cannot be made
                         line(L"ZEB_给水", {200, 0, 0}, {800, 0, 0}),      // on the first: offered all the same
                         line(L"ZEB_给水", {4000, 0, 0}, {5000, 0, 0}),    // covers a run of the drawing
                         line(L"ZEB_给水", {0, 100, 0}, {1000, 100, 0})};  // apart from everything
  RecognisePipeRuns(n, &ids, L"给水管", L"J2", false, 0, 0);
  EXPECT_TRUE(n.newSegments.empty());
  EXPECT_TRUE(n.made.empty());
  ASSERT_EQ(n.allSegments.size(), 1u);
  EXPECT_EQ(n.allSegments[0].id, apart.id);

  SetLayerLocked(L"给水管", false, db());
  cad::ObjectIdArray again{line(L"ZEB_给水", {0, 0, 0}, {1000, 0, 0}), line(L"ZEB_给水", {200, 0, 0}, {800, 0, 0}),
                           line(L"ZEB_给水", {-100, 0, 0}, {1100, 0, 0})};
  RecognisePipeRuns(n, &again, L"给水管", L"J3", false, 0, 0);
  // The second lies on the first; the third covers the first, which goes.
  ASSERT_EQ(n.newSegments.size(), 1u);
  expectNear(n.newSegments[0].start, {-100, 0, 0});
  EXPECT_EQ(n.made.size(), 2u);
  EXPECT_EQ(std::count_if(n.made.begin(), n.made.end(), [](cad::ObjectId id) { return id.isErased(); }), 1);
}

// Recognition makes, keeps and erases the runs as the overlap rule applied
// piece by piece to whole lists says, on rows whose pieces lie on each
// other and on runs of the drawing in every way.
TEST_F(Passes, RecognitionFollowsTheOverlapRuleOfAWholeListScan) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, 2), at(0, 40), span(1, 12);
  // The rule on a plain list: false when the piece lies on a listed run;
  // the listed runs lying on the piece before that leave the list.
  auto rule = [](std::vector<std::pair<Point3d, Point3d>>& list, const Point3d& a, const Point3d& b) {
    for (std::size_t i = 0; i < list.size();) {
      if (!IsSegmentNotOnSegment(list[i].first, list[i].second, a, b)) return false;
      if (!IsSegmentNotOnSegment(a, b, list[i].first, list[i].second)) {
        list.erase(list.begin() + std::ptrdiff_t(i));
        continue;
      }
      ++i;
    }
    return true;
  };
  auto piece = [&] {
    const double lane = 100.0 * pick(rng), from = 50.0 * at(rng), to = from + 50.0 * span(rng);
    return pick(rng) == 0 ? std::make_pair(Point3d(lane, from, 0), Point3d(lane, to, 0))
                          : std::make_pair(Point3d(from, lane, 0), Point3d(to, lane, 0));
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    freshDrawing();
    std::vector<std::pair<Point3d, Point3d>> expectAll, expectMade;
    for (int i = 0; i < 15; ++i) {
      const auto [a, b] = piece();
      run(L"给水管", L"J1", a, b);
      expectAll.emplace_back(a, b);
    }
    PipeNetwork n = net();
    CollectLinearComponents(n, {L"给水管"});
    cad::ObjectIdArray ids;
    for (int i = 0; i < 400; ++i) {
      const auto [a, b] = piece();
      ids.push_back(line(L"ZEB_给水", a, b));
      if (rule(expectAll, a, b) && rule(expectMade, a, b)) expectMade.emplace_back(a, b);
    }
    RecognisePipeRuns(n, &ids, L"给水管", L"J2", false, 0, 0);
    ASSERT_EQ(n.newSegments.size(), expectMade.size());
    for (std::size_t i = 0; i < expectMade.size(); ++i) {
      expectNear(n.newSegments[i].start, expectMade[i].first);
      expectNear(n.newSegments[i].end, expectMade[i].second);
      EXPECT_FALSE(n.newSegments[i].id.isErased());
    }
    ASSERT_EQ(n.allSegments.size(), expectAll.size());
    for (std::size_t i = 0; i < expectAll.size(); ++i) {
      expectNear(n.allSegments[i].start, expectAll[i].first);
      EXPECT_FALSE(n.allSegments[i].id.isErased());
    }
    // Every run made and not listed was erased again.
    const auto erased = std::count_if(n.made.begin(), n.made.end(), [](cad::ObjectId id) { return id.isErased(); });
    EXPECT_EQ(n.made.size() - std::size_t(erased), expectMade.size());
  }
}

struct JoinCase {
  NetworkVariant variant;
  double gap;
  double degrees;  // turn of B against A
  const wchar_t* nameB;
  bool joined;
};

TEST_F(Passes, AutoConnectJoinsCollinearRunsAcrossSmallGaps) {
  const JoinCase cases[] = {
      {NetworkVariant::Pipe, 10.0, 0, L"给水管", false},   {NetworkVariant::Pipe, 10.5, 0, L"给水管", true},
      {NetworkVariant::Pipe, 1499, 0, L"给水管", true},    {NetworkVariant::Pipe, 1500, 0, L"给水管", false},
      {NetworkVariant::Pipe, 100, 4, L"给水管", true},     {NetworkVariant::Pipe, 100, 6, L"给水管", false},
      {NetworkVariant::Pipe, 100, 0, L"热给水管", false},  {NetworkVariant::Water, 10.5, 0, L"给水管", true},
      {NetworkVariant::Water, 1500, 0, L"给水管", false}, {NetworkVariant::Water, 100, 4, L"给水管", true},
  };
  for (const JoinCase& c : cases) {
    freshDrawing();
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " turn " << c.degrees << " water "
                                    << (c.variant == NetworkVariant::Water));
    PipeNetwork n = net(c.variant);
    const GjSegment a = run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0});
    const double t = c.degrees * M_PI / 180;
    const Point3d bs(1000 + c.gap, 0, 0);
    const GjSegment b = run(c.nameB, L"J1", bs, {bs.x + 1000 * std::cos(t), 1000 * std::sin(t), 0});
    n.allSegments = {b, a};
    n.newSegments = {a};
    AutoConnectPipes(n);
    EXPECT_TRUE(n.newSegments.empty());
    const GjSegmentArray left = runsOn(L"给水管");
    if (c.joined) {
      // One run from end to end; both old ones are gone (also at a kink).
      ASSERT_EQ(left.size(), 1u);
      EXPECT_NEAR(left[0].start.distanceTo(left[0].end), 2000 + c.gap, 2.0);  // a chord at a kink
      EXPECT_TRUE(a.id.isErased());
      EXPECT_TRUE(b.id.isErased());
    } else {
      EXPECT_FALSE(a.id.isErased());
      EXPECT_FALSE(b.id.isErased());
    }
  }
}

TEST_F(Passes, AutoConnectJoinsALongRunDrawnFromItsFarEnd) {
  // B starts 5000 beyond its near end, 0.5 off A's line, and runs back
  // towards A turned 4 degrees: its near end lies 349 to the side, so the
  // gap is measured slantwise. Along either plan axis, and A level or
  // sloped.
  struct Case {
    NetworkVariant variant;
    bool alongY;
    double rise;  // of A from start to end
    double gap;   // along the line, A's end to B's near end
    bool joined;
  };
  const Case cases[] = {
      {NetworkVariant::Pipe, false, 0, 100, true},   {NetworkVariant::Pipe, false, 0, 1400, true},
      {NetworkVariant::Pipe, false, 0, 1480, false}, {NetworkVariant::Pipe, true, 0, 1400, true},
      {NetworkVariant::Water, false, 0, 1400, true}, {NetworkVariant::Water, true, 0, 1480, false},
      {NetworkVariant::Pipe, false, 5, 1400, true},
  };
  for (const Case& c : cases) {
    freshDrawing();
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " along y " << c.alongY << " rise " << c.rise);
    // Points beside A's line, at the height of the line.
    auto at = [&](double along, double side) {
      const double z = c.rise * along / 1000;
      return c.alongY ? Point3d(side, along, z) : Point3d(along, side, z);
    };
    PipeNetwork n = net(c.variant);
    const GjSegment a = run(L"给水管", L"J1", at(0, 0), at(1000, 0));
    const double t = 4 * M_PI / 180, far = 1000 + c.gap + 5000 * std::cos(t);
    const GjSegment b = run(L"给水管", L"J1", at(far, 0.5), at(far - 5000 * std::cos(t), 0.5 - 5000 * std::sin(t)));
    n.allSegments = {b, a};
    n.newSegments = {a};
    AutoConnectPipes(n);
    EXPECT_EQ(a.id.isErased(), c.joined);
    EXPECT_EQ(n.allSegments.size(), c.joined ? 1u : 2u);
  }
}

TEST_F(Passes, AutoConnectTakesTheNewRunsMovedOntoTheListAndNoOthers) {
  // Runs along one line: two runs 100 apart join when either is new.
  struct Case {
    std::vector<int> existing, added;  // places on the line: run k spans 1100k..1100k+1000
    bool joined;
  };
  const Case cases[] = {
      {{0, 1}, {5}, false},  // only the drawing's runs meet: they wait for no join
      {{0}, {1}, true},      // a new run joins a run of the drawing
      {{}, {0, 1}, true},    // the new runs are the whole list
  };
  for (const Case& c : cases) {
    freshDrawing();
    SCOPED_TRACE(testing::Message() << c.existing.size() << " runs of the drawing, " << c.added.size() << " new");
    PipeNetwork n = net();
    auto at = [&](int k) { return run(L"给水管", L"J1", {1100.0 * k, 0, 0}, {1100.0 * k + 1000, 0, 0}); };
    for (int k : c.existing) n.allSegments.push_back(at(k));
    for (int k : c.added) n.newSegments.push_back(at(k));
    AppendNewRuns(n);
    EXPECT_TRUE(n.newSegments.empty());
    ASSERT_EQ(n.allSegments.size(), c.existing.size() + c.added.size());
    AutoConnectPipes(n);
    EXPECT_EQ(n.allSegments.size(), c.existing.size() + c.added.size() - (c.joined ? 1 : 0));
    EXPECT_EQ(runsOn(L"给水管").size(), n.allSegments.size());
  }
}

TEST_F(Passes, StackedRisersOfOneNameBecomeOne) {
  PipeNetwork n = net();
  const GjSegment low = run(L"给水管", L"JL", {0, 0, 0}, {0, 0, 1000});
  const GjSegment high = run(L"给水管", L"JL", {0, 0, 1100}, {0, 0, 2000});
  n.allSegments = {low, high};
  n.newSegments = {high};
  AutoConnectPipes(n);
  ASSERT_EQ(n.allSegments.size(), 1u);
  EXPECT_NEAR(std::fabs(n.allSegments[0].end.z - n.allSegments[0].start.z), 2000, 1e-6);
}

TEST_F(Passes, CrossingRunsOfOneNameAreCutAndKeepTheirData) {
  const GjSegment a = run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0});
  const GjSegment b = run(L"给水管", L"J1", {500, -500, 0}, {500, 500, 0});
  const GjSegment c = run(L"污水管", L"W1", {300, -500, 0}, {300, 500, 0});
  const GjSegment lone = run(L"给水管", L"J1", {0, 2000, 0}, {1000, 2000, 0});
  StringArray extra{L"公称管径D_0(mm)=25.000000"};
  SetXdataLines(a.id, kXdataAttrs, extra, nullptr);
  PipeNetwork n = net();
  n.allSegments = {a, b, c, lone};
  BreakPipesAtIntersections(n);
  EXPECT_EQ(n.allSegments.size(), 6u);  // 2 + 2 pieces, the other name and the lone run as they were
  EXPECT_TRUE(a.id.isErased());
  EXPECT_TRUE(b.id.isErased());
  EXPECT_FALSE(c.id.isErased());
  EXPECT_FALSE(lone.id.isErased());
  int pieces = 0;
  for (const GjSegment& s : runsOn(L"给水管")) {
    if (s.start.y == 0 && s.end.y == 0) {
      ++pieces;
      EXPECT_NEAR(planLength(s), 500, 1e-6);
      EXPECT_EQ(attrsOf(s.id).back(), L"公称管径D_0(mm)=25.000000");
    }
  }
  EXPECT_EQ(pieces, 2);
}

TEST_F(Passes, BranchEndingShortOfAMainIsAJunctionOnlyForPipes) {
  for (NetworkVariant v : {NetworkVariant::Pipe, NetworkVariant::Water}) {
    freshDrawing();
    const GjSegment main = run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0});
    const GjSegment branch = run(L"给水管", L"J1", {400, 5, 0}, {400, 800, 0});
    PipeNetwork n = net(v);
    n.allSegments = {main, branch};
    BreakPipesAtIntersections(n);
    EXPECT_EQ(main.id.isErased(), v == NetworkVariant::Pipe);
    EXPECT_FALSE(branch.id.isErased());  // touched at its end only
    EXPECT_EQ(n.allSegments.size(), v == NetworkVariant::Pipe ? 3u : 2u);
  }
}

TEST_F(Passes, ThreeCrossingsCutARunInTheirOrderAlongIt) {
  const GjSegment main = run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0});
  PipeNetwork n = net();
  n.allSegments = {main};
  for (double x : {700.0, 200.0, 450.0}) n.allSegments.push_back(run(L"给水管", L"J1", {x, -100, 0}, {x, 100, 0}));
  BreakPipesAtIntersections(n);
  std::vector<double> starts;
  for (const GjSegment& s : n.allSegments)
    if (s.start.y == 0 && s.end.y == 0) starts.push_back(std::min(s.start.x, s.end.x));
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<double>{0, 200, 450, 700}));
}

TEST_F(Passes, CrossingsFoundWhileTheDrawingIsReadCutAsBefore) {
  // The work given to the crossing pass runs once, beside the search, and
  // the runs are cut as without it: joined runs (their index kept with
  // slots taken out) and a list the pass files itself.
  auto cutRuns = [&](bool joinFirst, const std::function<void()>& meanwhile) {
    freshDrawing();
    PipeNetwork n = net();
    n.newSegments = {run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0}), run(L"给水管", L"J1", {1100, 0, 0}, {2000, 0, 0}),
                     run(L"给水管", L"J1", {1500, -500, 0}, {1500, 500, 0}),
                     run(L"给水管", L"J1", {500, -500, 0}, {500, 500, 0})};
    AppendNewRuns(n);
    if (joinFirst) AutoConnectPipes(n);
    BreakPipesAtIntersections(n, meanwhile);
    std::vector<std::pair<double, double>> pieces;
    for (const GjSegment& s : runsOn(L"给水管"))
      pieces.push_back(s.start.y == s.end.y ? std::minmax(s.start.x, s.end.x) : std::minmax(s.start.y, s.end.y));
    std::sort(pieces.begin(), pieces.end());
    return pieces;
  };
  for (bool joinFirst : {true, false}) {
    int calls = 0;
    const auto alone = cutRuns(joinFirst, {});
    const auto beside = cutRuns(joinFirst, [&] {
      ++calls;
      text(L"DN25", {100, 100, 0});  // the drawing written meanwhile
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(beside, alone) << joinFirst;
    EXPECT_EQ(alone.size(), joinFirst ? 7u : 8u) << joinFirst;
  }
}

TEST_F(Passes, RunsJoinedByAutoConnectAreCutWhereTheyCross) {
  // A and B join into one run from 0 to 2000, which two risers' plan lines
  // cross; a third run joins nothing and crosses nothing. Every run that a
  // crossing cuts ends in pieces that meet there.
  PipeNetwork n = net();
  const GjSegment a = run(L"给水管", L"J1", {0, 0, 0}, {1000, 0, 0});
  const GjSegment b = run(L"给水管", L"J1", {1100, 0, 0}, {2000, 0, 0});
  const GjSegment c = run(L"给水管", L"J1", {1500, -500, 0}, {1500, 500, 0});
  const GjSegment d = run(L"给水管", L"J1", {500, -500, 0}, {500, 500, 0});
  const GjSegment e = run(L"给水管", L"J1", {5000, 5000, 0}, {6000, 5000, 0});
  n.newSegments = {a, b, c, d, e};
  AppendNewRuns(n);
  AutoConnectPipes(n);
  ASSERT_EQ(n.allSegments.size(), 4u);
  BreakPipesAtIntersections(n);
  std::vector<std::pair<double, double>> along, across;
  for (const GjSegment& s : n.allSegments) {
    if (s.start.y == 0 && s.end.y == 0) along.push_back(std::minmax(s.start.x, s.end.x));
    if (s.start.x == s.end.x) across.push_back(std::minmax(s.start.y, s.end.y));
  }
  std::sort(along.begin(), along.end());
  std::sort(across.begin(), across.end());
  EXPECT_EQ(along, (std::vector<std::pair<double, double>>{{0, 500}, {500, 1500}, {1500, 2000}}));
  EXPECT_EQ(across, (std::vector<std::pair<double, double>>{{-500, 0}, {-500, 0}, {0, 500}, {0, 500}}));
  EXPECT_EQ(n.allSegments.size(), 8u);
  EXPECT_EQ(runsOn(L"给水管").size(), 8u);
}

TEST_F(Passes, LabelsBecomeNumbersAndDiameters) {
  static const std::wstring kLongLabel = L"DN25-" + std::wstring(300, L'b');
  struct Case {
    const wchar_t* text;
    const wchar_t* number;
    const wchar_t* diameterLine;
  };
  // Sizes are written as the user writes them; a label whose size cannot
  // be read labels nothing. A "de" label is an outer diameter:
  // with no pipe series for the material here it gives that line alone.
  const Case cases[] = {{L"DN100", L"DN100", L"公称管径D_0(mm)=100"},
                        {L"de50", L"de50", L"管道外径D(mm)=50"},
                        {L"DN65 L=3", L"DN65", L"公称管径D_0(mm)=65"},
                        {L"de2.5", L"de2.5", L"管道外径D(mm)=2.5"},
                        {L"DNa", L"给水管", nullptr},
                        {L"DN", L"给水管", nullptr},
                        {L"其它", L"给水管", nullptr},
                        // A label longer than one record is stored in pieces.
                        {kLongLabel.c_str(), kLongLabel.c_str(), L"公称管径D_0(mm)=25"}};
  for (const Case& c : cases) {
    freshDrawing();
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    // Made 100 to the right of its source line: the label is found beside
    // the source.
    text(c.text, {300, 80, 0});
    const GjSegment r = run(L"给水管", kAutoNumber, {100, 0, 0}, {1100, 0, 0});
    StringArray extra{L"材质=PPR"};
    SetXdataLines(r.id, kXdataAttrs, extra, nullptr);
    PipeNetwork n = net();
    n.targetX = 100;
    n.allSegments = {r};
    n.made.insert(r.id);
    ApplyDiameterAnnotations(n);
    EXPECT_EQ(numberOf(r.id), c.number);
    {
      // The number's records are those of the label written afresh.
      StringArray number{c.number};
      cad::ValueChain written;
      AppendXdataGroup(written, kXdataNumber, number, nullptr);
      cad::ObjectPtr<cad::DbObject> obj(r.id, cad::OpenMode::ForRead);
      ASSERT_TRUE(obj);
      EXPECT_EQ(obj->xData(kXdataNumber), written);
    }
    const StringArray attrs = attrsOf(r.id);
    EXPECT_EQ(attrs[2], L"材质=PPR");  // the other lines stay
    if (c.diameterLine) {
      EXPECT_EQ(attrs.back(), c.diameterLine);
    } else {
      EXPECT_EQ(attrs.size(), 3u);
    }
    double s = 1, e = 1;
    GetGjSpecial(r.id, nullptr, &s, &e);
    EXPECT_EQ(s, 0);
  }
}

TEST_F(Passes, LabellingWritesTheKeptAttributeLinesAsTheyWereWritten) {
  // The attribute lines beside the primary stamp, and those left after the
  // labelling: a size line of the run's old label goes, the new one ends
  // the group. Lines of one record each, a line long enough to take two
  // records, lines with blanks at their ends, an empty line inside, a line
  // ending in the continuation marker.
  const std::wstring longLine = L"备注=" + std::wstring(300, L'长');
  struct Case {
    StringArray extra, kept;
  };
  const Case cases[] = {
      {{L"材质=PPR"}, {L"材质=PPR"}},
      {{L"公称管径D_0(mm)=20", L"材质=PPR", L"管道外径D(mm)=25"}, {L"材质=PPR"}},
      {{longLine, L"材质=PPR"}, {longLine, L"材质=PPR"}},
      {{L"材质=PPR", L"", L"连接=热熔"}, {L"材质=PPR", L"", L"连接=热熔"}},
      {{L"材质=PPR", L"连接=热熔 "}, {L"材质=PPR", L"连接=热熔"}},
      {{L"材质=PPR", L"路径=a\\r"}, {L"材质=PPR", L"路径=a\\r"}},
      {{L"公称管径D_0(mm)=20", L""}, {}},
  };
  for (const Case& c : cases) {
    freshDrawing();
    SCOPED_TRACE(testing::PrintToString(c.extra));
    text(L"DN100", {200, 80, 0});
    const GjSegment r = run(L"给水管", kAutoNumber, {0, 0, 0}, {1000, 0, 0});
    StringArray extra = c.extra;
    SetXdataLines(r.id, kXdataAttrs, extra, nullptr);
    StringArray stamp = attrsOf(r.id);
    stamp.resize(2);
    PipeNetwork n = net();
    n.allSegments = {r};
    n.made.insert(r.id);
    ApplyDiameterAnnotations(n);
    StringArray expected = stamp;
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    expected.push_back(L"公称管径D_0(mm)=100");
    EXPECT_EQ(attrsOf(r.id), expected);
    // The records are those of the lines written afresh.
    cad::ValueChain written;
    AppendXdataGroup(written, kXdataAttrs, expected, nullptr);
    cad::ObjectPtr<cad::DbObject> obj(r.id, cad::OpenMode::ForRead);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->xData(kXdataAttrs), written);
    // The number and the attribute lines end the data, in that order.
    const auto all = obj->xDataView();
    const auto number = obj->xDataView(kXdataNumber);
    const auto attrs = obj->xDataView(kXdataAttrs);
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.data() + number.size(), attrs.data());
    EXPECT_EQ(attrs.data() + attrs.size(), all.data() + all.size());
  }
}

TEST_F(Passes, UnlabelledRunsTakeTheStraightestLabelledNeighbour) {
  text(L"DN50", {-800, 80, 0});
  text(L"DN25", {1080, 900, 0}, M_PI / 2);
  const GjSegment straight = run(L"给水管", kAutoNumber, {-1000, 0, 0}, {0, 0, 0});
  const GjSegment middle = run(L"给水管", kAutoNumber, {0, 0, 0}, {1000, 0, 0});
  const GjSegment square = run(L"给水管", kAutoNumber, {1000, 0, 0}, {1000, 1000, 0});
  const GjSegment drop = run(L"喷淋管", kAutoNumber, {-1000, 0, 0}, {-1000, 0, -500});
  text(L"DN80", {-3000, 80, 0}, 0);
  const GjSegment sprinkler = run(L"喷淋管", kAutoNumber, {-3000, 0, 0}, {-1000, 0, 0});
  const GjSegment alone = run(L"给水管", kAutoNumber, {5000, 5000, 0}, {6000, 5000, 0});
  const GjSegment existing = run(L"给水管", L"J9", {0, 0, 0}, {0, -1000, 0});
  PipeNetwork n = net();
  n.allSegments = {middle, square, straight, drop, sprinkler, alone, existing};
  for (const GjSegment& s : n.allSegments)
    if (s.id != existing.id) n.made.insert(s.id);
  ApplyDiameterAnnotations(n);
  EXPECT_EQ(numberOf(middle.id), L"DN50");  // 180 degrees beats 90
  EXPECT_EQ(numberOf(drop.id), L"DN25");    // a sprinkler drop
  EXPECT_EQ(numberOf(alone.id), L"给水管");  // nothing near: its name
  EXPECT_EQ(numberOf(existing.id), L"J9");   // not made here: left alone
  EXPECT_EQ(n.unlabelledRuns, 1);
}

TEST_F(Passes, ALabelBesideABranchGoesToANearerRunOnlyOfTheBranchsService) {
  // A level text beside a vertical branch, with a run nearer to the text
  // listed before the branch and not made by this conversion (so it leaves
  // the runs that take labels): of another service it does not keep the
  // text from the branch; of the branch's own service it does.
  struct Case {
    const wchar_t* nearerName;
    const wchar_t* branchNumber;
  };
  for (const Case& c : {Case{L"污水管", L"DN32"}, Case{L"给水管", L"给水管"}}) {
    freshDrawing();
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.nearerName)));
    text(L"DN32", {100, 450, 0});
    const GjSegment nearer = run(c.nearerName, L"W1", {300, -200, 0}, {300, 1200, 0});
    const GjSegment branch = run(L"给水管", kAutoNumber, {0, 0, 0}, {0, 1000, 0});
    PipeNetwork n = net();
    n.allSegments = {nearer, branch};
    n.made.insert(branch.id);
    ApplyDiameterAnnotations(n);
    EXPECT_EQ(numberOf(branch.id), c.branchNumber);
    EXPECT_EQ(numberOf(nearer.id), L"W1");
  }
}

TEST_F(Passes, ManyRunsEachTakeTheirOwnLabelAndTheWalkGoesOnFromThem) {
  // Many runs written in one sweep: a straight line of runs, each with its
  // own size written beside it but for the last few, which take the label
  // of the run they continue.
  constexpr int kLabelled = 300, kWalked = 5;
  std::vector<GjSegment> runs;
  for (int i = 0; i < kLabelled + kWalked; ++i) {
    const double x = 1000.0 * i;
    if (i < kLabelled) text(L"DN" + std::to_wstring(10 + i), {x + 100, 80, 0});
    runs.push_back(run(L"给水管", kAutoNumber, {x, 0, 0}, {x + 1000, 0, 0}));
  }
  PipeNetwork n = net();
  n.allSegments.assign(runs.begin(), runs.end());
  for (const GjSegment& s : runs) n.made.insert(s.id);
  ApplyDiameterAnnotations(n);
  for (int i = 0; i < kLabelled + kWalked; ++i) {
    const std::wstring expected = L"DN" + std::to_wstring(10 + std::min(i, kLabelled - 1));
    EXPECT_EQ(numberOf(runs[std::size_t(i)].id), expected) << i;
    const StringArray attrs = attrsOf(runs[std::size_t(i)].id);
    ASSERT_FALSE(attrs.empty());
    EXPECT_EQ(attrs.back(), L"公称管径D_0(mm)=" + std::to_wstring(10 + std::min(i, kLabelled - 1))) << i;
  }
  EXPECT_EQ(n.unlabelledRuns, 0);
  EXPECT_TRUE(n.allSegments.empty());
}

TEST_F(Passes, LabelSearchesTakeTheNearestTextOfEachPrefixAndTheOwnLayerFirst) {
  // The own layer's label wins over a nearer one of another layer.
  text(L"DN50", {1000, 200, 0}, 0, L"给水");
  text(L"DN80", {3000, 50, 0}, 0, L"其它");
  // The nearest "DN" text cannot be read: "DN" gives nothing, "de" wins.
  text(L"DN7\"", {1000, 10020, 0}, 0, L"其它");
  text(L"de63", {2000, 10100, 0}, 0, L"其它");
  text(L"DN65", {3000, 10150, 0}, 0, L"其它");
  // A tie between "DN" and "de": "DN".
  text(L"de75", {1000, 5100, 0}, 0, L"其它");
  text(L"DN70", {3000, 5100, 0}, 0, L"其它");
  // Written across the run: only at any angle.
  text(L"DN32", {2150, 19800, 0}, M_PI / 2, L"其它");
  const DrawingTexts texts;
  const Point3d a(0, 0, 0), b(4000, 0, 0);
  EXPECT_EQ(texts.pipeLabel(a, b, 0, L"给水"), L"DN50");
  EXPECT_EQ(texts.pipeLabel(a, b, 0, L""), L"DN80");
  EXPECT_EQ(texts.pipeLabel(a, b, 0, L"无文字"), L"DN80");
  const RunReaches reach = texts.reaches(a, b, 0);
  EXPECT_FALSE(reach.noTexts());
  EXPECT_EQ(texts.pipeLabel(reach, L"给水"), L"DN50");
  EXPECT_EQ(texts.pipeLabel({0, 10000, 0}, {4000, 10000, 0}, 0), L"de63");
  EXPECT_EQ(texts.pipeLabel({0, 5000, 0}, {4000, 5000, 0}, 0), L"DN70");
  const Point3d c(0, 20000, 0), d(4000, 20000, 0);
  EXPECT_EQ(texts.pipeLabel(c, d, 0), L"");
  Point3d at;
  EXPECT_EQ(texts.pipeLabelAnyAngle(c, d, 0, L"给水", at), L"DN32");
  EXPECT_GT(at.x, 1900);
  EXPECT_LT(at.x, 2200);
  EXPECT_TRUE(texts.reaches({0, 40000, 0}, {4000, 40000, 0}, 0).noTexts());
}

TEST_F(Passes, FixturesBesideRunsGetRisers) {
  // K 8 from the start: the start case, a riser where the run starts. K 12
  // from the start of another run: the middle case. A fixture by an
  // existing riser is served already.
  const GjSegment a = run(L"给水管", L"J1", {0, 0, 2800}, {2000, 0, 2800});
  const GjSegment b = run(L"给水管", L"J1", {0, 3000, 2800}, {2000, 3000, 2800});
  const GjSegment old = run(L"给水管", L"JL", {5000, 0, 0}, {5000, 0, 3000});
  StringArray extra{L"材质=PPR"};
  SetXdataLines(a.id, kXdataAttrs, extra, nullptr);
  const cad::ObjectId atStart = fixture(L"洗脸盆", {8, 150, 0}, 800);
  const cad::ObjectId beside = fixture(L"洗脸盆", {12, 3150, 0}, 800);
  const cad::ObjectId edge = line(L"洗脸盆边线", {12, 3150, 0}, {112, 3150, 0});
  SetGjXdata(edge, L"F1", GetHandleText(beside), nullptr);
  const cad::ObjectId served = fixture(L"洗脸盆", {5050, 0, 0}, 800);
  PipeNetwork n = net();
  n.allSegments = {a, b, old};
  GenerateRisersAtFixtures(n);
  int risers = 0;
  for (const GjSegment& s : n.allSegments)
    if (planLength(s) < 1 && s.id != old.id) ++risers;
  EXPECT_EQ(risers, 2);
  // The start case: the run keeps its ends and its data; the riser stands
  // where it starts and goes down to the fixture's 800.
  EXPECT_FALSE(a.id.isErased());
  EXPECT_EQ(attrsOf(a.id).back(), L"材质=PPR");
  bool down = false;
  for (const GjSegment& s : n.allSegments)
    if (planLength(s) < 1 && s.start.x == 0 && s.start.y == 0 && std::min(s.start.z, s.end.z) == 800 &&
        std::max(s.start.z, s.end.z) == 2800)
      down = true;
  EXPECT_TRUE(down);
  // The middle case: the fixture moves onto the run.
  Point3d p;
  ASSERT_TRUE(IsPointGj(beside, p));
  EXPECT_NEAR(p.y, 3000, 1e-6);
  {
    cad::ObjectPtr<cad::Line> moved(edge, cad::OpenMode::ForRead);
    EXPECT_NEAR(moved->start().y, 3000, 1e-6);  // its edge line moved with it
  }
  ASSERT_TRUE(IsPointGj(served, p));
  EXPECT_NEAR(p.x, 5050, 1e-6);
  (void)atStart;
}

// A fixture that a riser of another service (converted before, under
// another name) already reaches is seen as reached by two services: a run
// of this conversion passing beside it gets its riser where it passes, and
// the fixture stays where it is, on the other riser.
TEST_F(Passes, RisersOfOtherServicesAreSeenAtTheirFixtures) {
  const cad::ObjectId basin = fixture(L"洗脸盆", {5000, 5000, 0}, 800);
  run(L"给水管", L"DN25", {5000, 4850, 2800}, {5000, 4850, 800});  // the supply's riser, where its branch ended
  const GjSegment drain = run(L"污水管", L"de50", {4000, 5200, -400}, {6000, 5200, -400});
  PipeNetwork n = net();
  CollectLinearComponents(n, {L"污水管"});
  ASSERT_EQ(n.allSegments.size(), 1u);
  ASSERT_EQ(n.otherRisers.size(), 1u);
  GenerateRisersAtFixtures(n);
  Point3d at;
  ASSERT_TRUE(IsPointGj(basin, at));
  expectNear(at, {5000, 5000, 800});
  int risers = 0;
  for (const GjSegment& s : n.allSegments)
    if (planLength(s) < 1) {
      ++risers;
      EXPECT_EQ(s.name, L"污水管");
      expectNear(s.start, {5000, 5200, -400});
      expectNear(s.end, {5000, 5200, 800});
    }
  EXPECT_EQ(risers, 1);
  EXPECT_FALSE(drain.id.isErased());
}

TEST_F(Passes, FixturesAreTakenTypeByTypeWhateverTheDrawingOrder) {
  // Two fixtures at one place beside the middle of a run, the wash basin
  // (卫生器具) drawn before the valve (管道附件). The fixtures go type by
  // type, the categories' types in order: the valve comes first, gets the
  // riser and moves onto the run; the basin's riser would lie on it, so the
  // basin stays where it is.
  const GjSegment a = run(L"给水管", L"J1", {0, 0, 2800}, {2000, 0, 2800});
  const cad::ObjectId basin = fixture(L"洗脸盆", {1000, 150, 0}, 800);
  const cad::ObjectId valve = fixture(L"阀门", {1000, 150, 0}, 600);
  const cad::ObjectId secondBasin = fixture(L"洗脸盆", {9000, 9000, 0}, 800);  // near no run
  PipeNetwork n = net();
  n.allSegments = {a};
  GenerateRisersAtFixtures(n);
  Point3d p;
  ASSERT_TRUE(IsPointGj(valve, p));
  EXPECT_NEAR(p.y, 0, 1e-6);
  ASSERT_TRUE(IsPointGj(basin, p));
  EXPECT_NEAR(p.y, 150, 1e-6);
  int risers = 0;
  for (const GjSegment& s : n.allSegments)
    if (planLength(s) < 1) {
      ++risers;
      EXPECT_EQ(std::min(s.start.z, s.end.z), 600);  // down to the valve
    }
  EXPECT_EQ(risers, 1);
  // The previous selection is the last type's that had fixtures: both
  // basins, in drawing order.
  EXPECT_EQ(ed::previousSelection(), (std::vector<cad::ObjectId>{basin, secondBasin}));
}

// With nothing to find (no layer of a fixture type, or such a layer holding
// no fixture) the pass leaves the runs and their order as they were; the
// previous selection is what a selection per type leaves: unchanged when
// the fixture layers hold nothing.
TEST_F(Passes, WithoutFixturesTheRunsAndThePreviousSelectionStay) {
  struct Case {
    const char* what;
    // Draws on the fixture layers; answers what it drew there.
    std::function<std::vector<cad::ObjectId>()> draw;
  } cases[] = {
      {"no fixture layer", [] { return std::vector<cad::ObjectId>{}; }},
      {"an empty fixture layer",
       [] {
         GetOrCreateLayer(L"洗脸盆", nullptr);
         return std::vector<cad::ObjectId>{};
       }},
      {"a line on a fixture layer",
       [this] { return std::vector<cad::ObjectId>{line(L"洗脸盆", {10, 150, 0}, {60, 150, 0})}; }},
  };
  for (const Case& c : cases) {
    const GjSegment a = run(L"给水管", L"J1", {0, 0, 2800}, {2000, 0, 2800});
    const GjSegment b = run(L"给水管", L"J2", {0, 3000, 2800}, {2000, 3000, 2800});
    const std::vector<cad::ObjectId> drawn = c.draw();
    ed::SelSet ss = 0;
    ASSERT_EQ(ed::ssGet(L"X", {}, {cad::TypedValue(8, L"给水管")}, ss), ed::kNormal);
    ed::ssFree(ss);
    const std::vector<cad::ObjectId> previous = ed::previousSelection();
    PipeNetwork n = net();
    n.allSegments = {b, a};
    GenerateRisersAtFixtures(n);
    ASSERT_EQ(n.allSegments.size(), 2u) << c.what;
    EXPECT_EQ(n.allSegments[0].id, b.id) << c.what;
    EXPECT_EQ(n.allSegments[1].id, a.id) << c.what;
    EXPECT_FALSE(a.id.isErased() || b.id.isErased()) << c.what;
    EXPECT_EQ(ed::previousSelection(), drawn.empty() ? previous : drawn) << c.what;
    EraseEntity(a.id);
    EraseEntity(b.id);
    for (cad::ObjectId id : drawn) EraseEntity(id);
  }
}

// The table by ids answers as a hash table would: ids of the slots that
// follow the first one filed, ids below it, far beyond it, of another
// drawing at a slot taken already or not, and the null id; values set again
// keep one entry.
TEST(IdTable, AgreesWithAHashTable) {
  auto id = [](std::uint64_t serial, std::uint64_t slot) {
    return cad::ObjectId::fromRaw((serial << 40) | (slot + 1));
  };
  std::mt19937 rng(5);
  std::vector<cad::ObjectId> ids;
  for (std::uint64_t slot = 1000; slot < 1400; ++slot) ids.push_back(id(1, slot));
  ids.push_back(cad::ObjectId());
  for (std::uint64_t slot : {0ull, 5ull, 999ull, 1000ull, 1200ull, 3000ull, 1ull << 30, (1ull << 40) - 2})
    for (std::uint64_t serial : {1ull, 2ull}) ids.push_back(id(serial, slot));
  std::shuffle(ids.begin() + 1, ids.end(), rng);  // the first filed stays slot 1000 of drawing 1
  IdTable<int> table;
  std::unordered_map<cad::ObjectId, int> expected;
  std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
  for (int step = 0; step < 3000; ++step) {
    const cad::ObjectId at = step < int(ids.size()) ? ids[std::size_t(step)] : ids[pick(rng)];
    if (step % 3 == 2) {
      const int* found = table.find(at);
      const auto it = expected.find(at);
      ASSERT_EQ(found != nullptr, it != expected.end()) << at.raw();
      if (found) { EXPECT_EQ(*found, it->second); }
      continue;
    }
    table[at] += step;
    expected[at] += step;
    ASSERT_EQ(table.size(), expected.size());
  }
  for (cad::ObjectId at : ids) {
    const int* found = table.find(at);
    const auto it = expected.find(at);
    ASSERT_EQ(found != nullptr, it != expected.end()) << at.raw();
    if (found) { EXPECT_EQ(*found, it->second) << at.raw(); }
  }
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(ids[0]), nullptr);
}

// The grid answers as a scan of every filed box would, through filing one
// by one and in one packing, re-filing, taking out, boxes much longer than
// the cells, touching boxes and queries reaching past everything filed.
TEST(PlanBoxGrid, AgreesWithAScanOfTheBoxes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-500, 500), len(0, 40), unit(0, 1);
  struct Filed {
    Point3d a, b;
    double margin = 0;
    bool in = false;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<Filed> boxes(300);
    PlanBoxGrid grid;
    auto randomBox = [&](Filed& f) {
      f.a = Point3d(std::round(coord(rng)), std::round(coord(rng)), coord(rng));
      const double l = unit(rng) < 0.05 ? 50 * len(rng) : len(rng);
      f.b = unit(rng) < 0.5 ? Point3d(f.a.x + l, f.a.y, 0) : Point3d(f.a.x, f.a.y - l, 3);
      f.margin = unit(rng) < 0.3 ? 0.0 : std::round(4 * unit(rng));
    };
    if (round % 2 == 0) {
      std::vector<PlanBoxGrid::Box> packed;
      for (std::size_t i = 0; i < 100; ++i) {
        randomBox(boxes[i]);
        boxes[i].in = true;
        packed.push_back({boxes[i].a, boxes[i].b, boxes[i].margin});
      }
      grid.add(packed, 0);
    }
    for (int step = 0; step < 600; ++step) {
      const std::size_t slot = std::size_t(unit(rng) * double(boxes.size())) % boxes.size();
      Filed& f = boxes[slot];
      if (f.in && unit(rng) < 0.3) {
        grid.remove(slot);
        f.in = false;
      } else {
        randomBox(f);
        f.in = true;
        grid.add(f.a, f.b, slot, f.margin);
      }
      Point3d qa(std::round(coord(rng)), std::round(coord(rng)), 0), qb(qa.x + len(rng), qa.y + len(rng), 0);
      double qm = std::round(5 * unit(rng));
      if (step % 97 == 0) qa = Point3d(-2000, -2000, 0), qb = Point3d(2000, 2000, 0);
      if (step % 5 == 0) {  // a query whose box just touches a filed one
        const Filed& t = boxes[slot];
        qa = Point3d(std::max(t.a.x, t.b.x) + t.margin, t.a.y, 0);
        qb = Point3d(qa.x + 10, qa.y, 0);
        qm = 0;
      }
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Filed& b = boxes[i];
        if (!b.in) continue;
        const bool apart = std::max(b.a.x, b.b.x) + b.margin < std::min(qa.x, qb.x) - qm ||
                           std::max(qa.x, qb.x) + qm < std::min(b.a.x, b.b.x) - b.margin ||
                           std::max(b.a.y, b.b.y) + b.margin < std::min(qa.y, qb.y) - qm ||
                           std::max(qa.y, qb.y) + qm < std::min(b.a.y, b.b.y) - b.margin;
        if (!apart) expected.push_back(i);
      }
      ASSERT_EQ(grid.query(qa, qb, qm), expected) << "round " << round << " step " << step;
      const auto filed = std::count_if(boxes.begin(), boxes.end(), [](const Filed& b) { return b.in; });
      ASSERT_EQ(grid.size(), std::size_t(filed));
    }
  }
}

// A grid that grows by appending, one by one and in packs, keeps cells that
// still serve and files every new box in them: after each growth it answers
// as a scan, whether the boxes come spread out first and dense later or the
// other way round.
TEST(PlanBoxGrid, GrowingByAppendingAgreesWithAScan) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const bool spreadFirst : {true, false}) {
    SCOPED_TRACE(spreadFirst);
    PlanBoxGrid grid;
    std::vector<std::pair<Point3d, Point3d>> boxes;
    auto randomBox = [&](std::size_t n) {
      // Spread: over 100,000 square; dense: over 2,000 square; runs of 5 to 40.
      const bool spread = (n < 1500) == spreadFirst;
      const double side = spread ? 100000 : 2000;
      const Point3d a(std::round(side * unit(rng)), std::round(side * unit(rng)), 0);
      const double l = 5 + 35 * unit(rng);
      return std::make_pair(a, unit(rng) < 0.5 ? Point3d(a.x + l, a.y, 0) : Point3d(a.x, a.y + l, 0));
    };
    while (boxes.size() < 3000) {
      if (boxes.size() % 700 < 100) {  // a pack of boxes filed at once
        std::vector<PlanBoxGrid::Box> pack;
        for (int i = 0; i < 50; ++i) {
          const auto box = randomBox(boxes.size() + pack.size());
          pack.push_back({box.first, box.second, 1.0});
        }
        grid.add(pack, boxes.size());
        for (const auto& b : pack) boxes.emplace_back(b.a, b.b);
      } else {
        const auto box = randomBox(boxes.size());
        grid.add(box.first, box.second, boxes.size(), 1.0);
        boxes.push_back(box);
      }
      if (boxes.size() % 37 != 0) continue;
      for (int q = 0; q < 4; ++q) {
        const Point3d qa = q % 2 ? boxes[std::size_t(unit(rng) * double(boxes.size()))].first
                                 : Point3d(100000 * unit(rng), 100000 * unit(rng), 0);
        const Point3d qb(qa.x + 30, qa.y + 10, 0);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          const auto& [a, b] = boxes[i];
          if (!(std::max(a.x, b.x) + 1 < qa.x - 2 || qb.x + 2 < std::min(a.x, b.x) - 1 ||
                std::max(a.y, b.y) + 1 < qa.y - 2 || qb.y + 2 < std::min(a.y, b.y) - 1))
            expected.push_back(i);
        }
        ASSERT_EQ(grid.query(qa, qb, 2.0), expected) << boxes.size();
      }
    }
  }
}

// Boxes whose cell numbers would leave the grid's range (far out on either
// side, or reaching across it) are still found, and only where they are.
TEST(PlanBoxGrid, FindsBoxesBeyondTheRangeOfItsCells) {
  PlanBoxGrid grid;
  // Ordinary boxes of size 10 on both sides of the origin set the cells.
  std::size_t slot = 0;
  for (int i = -20; i < 20; ++i, ++slot)
    grid.add(Point3d(i * 10.0, -i * 10.0, 0), Point3d(i * 10.0 + 10, -i * 10.0, 0), slot);
  const struct {
    Point3d a, b;
  } far[] = {
      {{1e13, 5, 0}, {1e13 + 10, 5, 0}},          // beyond the last cell
      {{-1e13, -5, 0}, {-1e13 + 10, -5, 0}},      // before the first
      {{-1e13, 3, 0}, {1e13, 3, 0}},              // across the whole range
      {{-2e10 - 0.5, 0, 0}, {-2e10 + 0.5, 1, 0}},  // just below zero, far out
  };
  const std::size_t first = slot;
  for (const auto& f : far) grid.add(f.a, f.b, slot++);
  for (std::size_t k = 0; k < std::size(far); ++k) {
    SCOPED_TRACE(k);
    const auto hits = grid.query(far[k].a, far[k].b, 0);
    EXPECT_NE(std::find(hits.begin(), hits.end(), first + k), hits.end());
  }
  // Near the origin only the box across the range comes with the ordinary ones.
  const auto near = grid.query(Point3d(0, 0, 0), Point3d(1, 1, 0), 0);
  EXPECT_EQ(std::count_if(near.begin(), near.end(), [&](std::size_t s) { return s >= first; }), 0);
  const auto line = grid.query(Point3d(0, 3, 0), Point3d(1, 3, 0), 0);
  EXPECT_NE(std::find(line.begin(), line.end(), first + 2), line.end());
}

TEST(SegmentIndexRule, AgreesWithTheWholeListScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 200), len(1, 60);
  for (int round = 0; round < 30; ++round) {
    ed::resetEditor();
    GjSegmentArray plain;
    for (int i = 0; i < 40; ++i) {
      const Point3d a(coord(rng), std::floor(coord(rng) / 20) * 20, 0);
      const double l = len(rng);
      plain.emplace_back(cad::ObjectId::fromRaw(0), a, Point3d(a.x + l, a.y + (i % 3) * 0.2, 0), L"给水管", L"J");
    }
    SegmentIndex indexed(plain), byLines(plain, SegmentIndex::ByLines{});
    for (int k = 0; k < 20; ++k) {
      const Point3d a(coord(rng), std::floor(coord(rng) / 20) * 20, 0);
      const Point3d b(a.x + len(rng), a.y, 0);
      const bool plainResult = RemoveOverlappedSegments(plain, a, b);
      const bool indexedResult = RemoveOverlappedIndexed(indexed, a, b);
      ASSERT_EQ(plainResult, indexedResult);
      ASSERT_EQ(RemoveOverlappedIndexed(byLines, a, b), plainResult);
      ASSERT_EQ(indexed.segments(), plain);
      ASSERT_EQ(byLines.segments(), plain);
    }
  }
}

// An index that files the level runs along the plan axes by their lines
// answers as the grid alone does, through appending, taking out and
// replacing runs: runs on a few lines and beside them, long and short,
// slightly turned or sloping, arcs, runs without length. Asked along a
// direction, it leaves out only runs along an axis that are not within
// six degrees of it, and keeps every run within five.
TEST(SegmentIndexByLines, AnswersAsTheGridDoes) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1), coord(-3000, 3000);
  const double lines[] = {0, 0.5, 1500, 1501.5, -1500};
  std::unordered_map<cad::ObjectId, double> arcs;
  auto randomRun = [&](std::uint64_t raw) {
    const double line = lines[std::size_t(unit(rng) * 5) % 5], from = std::round(coord(rng));
    const double length = unit(rng) < 0.2 ? 3000 * unit(rng) * 20 : std::round(1500 * unit(rng));
    Point3d a(from, line, 2800), b(from + length, line, 2800);
    const double kind = unit(rng);
    if (kind < 0.1) b.y += length * 0.08;       // turned by about 4.6 degrees
    else if (kind < 0.15) b.y += length * 0.2;  // turned by about 11 degrees
    else if (kind < 0.2) b.z += 300;            // sloping
    else if (kind < 0.25) b = a;                // no length
    if (unit(rng) < 0.5) std::swap(a.x, a.y), std::swap(b.x, b.y);
    if (unit(rng) < 0.5) std::swap(a, b);
    const cad::ObjectId id = cad::ObjectId::fromRaw(raw);
    if (unit(rng) < 0.05) arcs[id] = 0.3;
    return GjSegment(id, a, b, L"给水管", L"J");
  };
  for (int round = 0; round < 10; ++round) {
    arcs.clear();
    GjSegmentArray start;
    std::uint64_t next = 1;
    // The first list is long enough to be filed by line on two threads.
    const int runs = round == 0 ? 6000 : 150;
    for (int i = 0; i < runs; ++i) start.push_back(randomRun(next++));
    SegmentIndex grid(start), byLines(start, SegmentIndex::ByLines{&arcs});
    for (int step = 0; step < 400; ++step) {
      const double what = unit(rng);
      const std::size_t slot = std::size_t(unit(rng) * double(grid.slotCount())) % grid.slotCount();
      if (what < 0.3) {
        grid.remove(slot);
        byLines.remove(slot);
      } else if (what < 0.5) {
        const GjSegment s = randomRun(next++);
        grid.update(slot, s);
        byLines.update(slot, s);
      } else if (what < 0.7) {
        const GjSegment s = randomRun(next++);
        ASSERT_EQ(grid.append(s), byLines.append(s));
      }
      const GjSegment q = randomRun(next++);
      // Now and then a margin that is no number: every box meets that box.
      const double margin = step % 50 == 49 ? std::nan("") : std::round(20 * unit(rng));
      const std::vector<std::size_t> all = grid.query(q.start, q.end, margin);
      ASSERT_EQ(byLines.query(q.start, q.end, margin), all) << "round " << round << " step " << step;
      const std::vector<std::size_t> along = byLines.queryAlong(q.start, q.end, margin);
      ASSERT_TRUE(std::is_sorted(along.begin(), along.end()));
      ASSERT_TRUE(std::includes(all.begin(), all.end(), along.begin(), along.end()));
      const geom::Vector3d d = q.end - q.start;
      for (std::size_t s : all) {
        const GjSegment& r = grid.at(s);
        const geom::Vector3d v = r.end - r.start;
        const bool within5 = d.isZeroLength() || v.isZeroLength() || d.cross(v).length() <= 0.0872 * d.length() * v.length();
        if (within5 || arcs.count(r.id)) {
          ASSERT_TRUE(std::binary_search(along.begin(), along.end(), s)) << "slot " << s;
        }
      }
    }
  }
}

// Many runs of one length on one line, several beginning at the same place:
// the line's runs are filed and taken out in any order, and every look along
// the line still finds what the grid finds, at the first run of the line, at
// its last and between, also once most of the runs have gone again.
TEST(SegmentIndexByLines, KeepsALongLineInOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  GjSegmentArray start;
  for (std::uint64_t i = 0; i < 900; ++i) {
    const double from = std::floor(unit(rng) * 300) * 10;  // about three runs begin at each place
    start.emplace_back(cad::ObjectId::fromRaw(i + 1), Point3d(from, 0, 0), Point3d(from + 600, 0, 0), L"给水管", L"J");
  }
  SegmentIndex grid(start), byLines(start, SegmentIndex::ByLines{});
  std::vector<std::size_t> order(start.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::shuffle(order.begin(), order.end(), rng);
  auto sameAnswers = [&](const std::string& when) {
    for (double x : {-700.0, -1.0, 0.0, 5.0, 1234.0, 2990.0, 3600.0, 4000.0}) {
      const Point3d a(x, 0, 0), b(x + 50, 0, 0);
      ASSERT_EQ(byLines.query(a, b, 2), grid.query(a, b, 2)) << when << " at " << x;
      ASSERT_EQ(byLines.queryAlong(a, b, 2), grid.query(a, b, 2)) << when << " at " << x;
    }
  };
  sameAnswers("all filed");
  for (std::size_t k = 0; k < order.size(); ++k) {
    grid.remove(order[k]);
    byLines.remove(order[k]);
    if (k % 37 == 0 || k + 5 > order.size()) sameAnswers("after " + std::to_string(k + 1) + " taken out");
    // Now and then a run comes back where one went.
    if (k % 10 == 3) {
      const GjSegment again = start[order[k / 2]];
      ASSERT_EQ(grid.append(again), byLines.append(again));
    }
  }
  sameAnswers("at the end");
}

// A long list whose only runs off the plan axes are a few risers, a sloping
// run and a turned one, some of them among the last: the index by lines
// finds them as the grid does, also once they are filed again, taken out
// or joined by another, and for a box with a margin that is no number.
TEST(SegmentIndexByLines, FindsTheFewRunsOffTheAxes) {
  GjSegmentArray list;
  std::uint64_t next = 1;
  auto add = [&](const Point3d& a, const Point3d& b) {
    list.emplace_back(cad::ObjectId::fromRaw(next++), a, b, L"给水管", L"J");
  };
  add(Point3d(100, 100, 0), Point3d(100, 100, 900));  // a riser at the first slot
  for (int i = 0; i < 400; ++i) {
    const double x = (i % 20) * 1000.0, y = (i / 20) * 1000.0;
    if (i % 2) add(Point3d(x, y, 0), Point3d(x + 800, y, 0));
    else add(Point3d(x, y, 0), Point3d(x, y + 800, 0));
  }
  add(Point3d(5000, 5000, 0), Point3d(5600, 5000, 300));  // sloping
  add(Point3d(9000, 9000, 0), Point3d(9700, 9400, 0));    // turned
  add(Point3d(12400, 3300, 0), Point3d(12400, 3300, 900));
  add(Point3d(19800, 19800, -400), Point3d(19800, 19800, 0));
  SegmentIndex grid(list), byLines(list, SegmentIndex::ByLines{});
  auto sameAnswers = [&](const std::string& when) {
    for (const GjSegment& s : list)
      for (double margin : {0.0, 30.0}) {
        ASSERT_EQ(byLines.query(s.start, s.end, margin), grid.query(s.start, s.end, margin)) << when;
      }
    const Point3d a(12000, 3000, 0), b(12500, 3500, 0);
    ASSERT_EQ(byLines.query(a, b, std::nan("")), grid.query(a, b, std::nan(""))) << when;
  };
  sameAnswers("as listed");
  const std::size_t last = list.size() - 1;
  GjSegment moved = list[last];
  moved.start = moved.end = Point3d(150, 150, 0);
  moved.end.z = 700;
  grid.update(last, moved);
  byLines.update(last, moved);
  list[last] = moved;
  sameAnswers("one filed again");
  grid.remove(0);
  byLines.remove(0);
  sameAnswers("one taken out");
  add(Point3d(300, 300, 0), Point3d(900, 700, 0));
  ASSERT_EQ(grid.append(list.back()), byLines.append(list.back()));
  sameAnswers("one added");
}

// Labels passed along runs as a scan of every labelled run for each step:
// while any waiting run continues a labelled one straight (within 5
// degrees), the first such from the cursor on in the queue's cycle takes
// the label; otherwise the run with the straightest turn (the first in the
// queue on a tie). A run takes the label of its straightest neighbour, the
// one labelled first on a tie.
std::vector<LabelStep> propagateByScan(const std::vector<RunEnds>& runs, const std::vector<std::size_t>& labelled,
                                       const std::vector<std::size_t>& queue) {
  std::vector<LabelStep> steps;
  if (labelled.empty() || queue.empty()) return steps;
  std::vector<std::size_t> annotated = labelled;
  std::vector<bool> waiting(runs.size(), false);
  for (std::size_t run : queue) waiting[run] = true;
  auto touch = [](const Point3d& a, const Point3d& b) { return a.distanceTo(b) <= kJointReach; };
  auto angleOf = [](const geom::Vector3d& u, const geom::Vector3d& v) {
    const double lu = u.length(), lv = v.length();
    if (lu < 1e-12 || lv < 1e-12) return 0.0;
    return std::acos(std::clamp(u.dot(v) / (lu * lv), -1.0, 1.0));
  };
  auto bestOf = [&](std::size_t run, std::size_t& from) {
    const RunEnds& s = runs[run];
    double best = 0;
    for (std::size_t a : annotated) {
      const RunEnds& A = runs[a];
      for (const auto& [atStart, atAStart] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        if (!touch(atStart ? s.start : s.end, atAStart ? A.start : A.end)) continue;
        const double angle =
            angleOf(atStart ? s.end - s.start : s.start - s.end, atAStart ? A.end - A.start : A.start - A.end);
        if (angle > best) {
          best = angle;
          from = a;
        }
        break;
      }
    }
    return best;
  };
  const double straight = M_PI - 0.0872664625;
  std::size_t cursor = 0;
  for (;;) {
    std::size_t pick = queue.size(), from = 0;
    double turn = 0;
    for (std::size_t i = 0; i < queue.size() && pick == queue.size(); ++i) {
      const std::size_t pos = ((cursor < queue.size() ? cursor : 0) + i) % queue.size();
      std::size_t f = 0;
      if (waiting[queue[pos]] && bestOf(queue[pos], f) >= straight) pick = pos, from = f;
    }
    if (pick < queue.size()) {
      cursor = pick + 1;
    } else {
      for (std::size_t pos = 0; pos < queue.size(); ++pos) {
        std::size_t f = 0;
        const double angle = waiting[queue[pos]] ? bestOf(queue[pos], f) : 0.0;
        if (angle > turn) turn = angle, pick = pos, from = f;
      }
      if (pick == queue.size()) break;
    }
    steps.push_back({queue[pick], from});
    waiting[queue[pick]] = false;
    annotated.push_back(queue[pick]);
  }
  return steps;
}

TEST(PropagateAlongRuns, AgreesWithAScanOfTheLabelledRuns) {
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 60; ++round) {
    // Runs between the nodes of a lattice: along the axes, across, and
    // drops at a node; exact on some rounds (ties of angle), their ends
    // within the joint reach of the node on others.
    const double jitter = round % 2 ? 4.0 : 0.0;
    auto node = [&](int i, int j) {
      return Point3d(1000.0 * i + jitter * (unit(rng) - 0.5), 1000.0 * j + jitter * (unit(rng) - 0.5), 0);
    };
    std::vector<RunEnds> runs;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        const double what = unit(rng);
        if (what < 0.5) runs.push_back({node(i, j), node(i + 1, j)});
        if (what > 0.3) runs.push_back({node(i, j + 1), node(i, j)});
        if (what > 0.85) runs.push_back({node(i, j), node(i + 1, j + 1)});
        if (what < 0.1) runs.push_back({node(i, j), node(i, j) + geom::Vector3d(0, 0, -500)});
        if (what > 0.95) runs.push_back(runs.back());  // one run drawn twice
      }
    std::vector<std::size_t> labelled, queue;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const double what = unit(rng);
      if (what < 0.15) labelled.push_back(r);
      else if (what < 0.95) queue.push_back(r);
    }
    std::shuffle(labelled.begin(), labelled.end(), rng);
    std::shuffle(queue.begin(), queue.end(), rng);
    const std::vector<LabelStep> steps = PropagateAlongRuns(runs, labelled, queue);
    const std::vector<LabelStep> expected = propagateByScan(runs, labelled, queue);
    ASSERT_EQ(steps.size(), expected.size()) << "round " << round;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      ASSERT_EQ(steps[k].run, expected[k].run) << "round " << round << " step " << k;
      ASSERT_EQ(steps[k].from, expected[k].from) << "round " << round << " step " << k;
    }
  }
}

// Ends the joint reach apart join wherever the cells of the ends' index
// fall between them (on either axis, below zero, far from the origin); a
// little farther apart they do not.
TEST(PropagateAlongRuns, EndsTheReachApartJoinAcrossCellBorders) {
  struct Case {
    double at, gap;
    bool joins;
  };
  const Case cases[] = {{35, kJointReach, true},           {35, kJointReach + 0.5, false},
                        {39.75, kJointReach, true},        {-45, kJointReach, true},
                        {-40, kJointReach + 0.25, false},  {1048555, kJointReach, true},
                        {1048555, kJointReach + 0.25, false}};
  for (const Case& c : cases)
    for (int axis = 0; axis < 2; ++axis) {
      auto at = [&](double v) { return axis == 0 ? Point3d(v, 7, 0) : Point3d(7, v, 0); };
      const std::vector<RunEnds> runs{{at(c.at - 1000), at(c.at)}, {at(c.at + c.gap), at(c.at + c.gap + 1000)}};
      const std::vector<LabelStep> steps = PropagateAlongRuns(runs, {0}, {1});
      SCOPED_TRACE(testing::Message() << "at " << c.at << " gap " << c.gap << " axis " << axis);
      ASSERT_EQ(steps.size(), c.joins ? 1u : 0u);
      if (!c.joins) continue;
      EXPECT_EQ(steps[0].run, 1u);
      EXPECT_EQ(steps[0].from, 0u);
    }
}

}  // namespace
