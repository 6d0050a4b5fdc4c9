// The point grid: which points a query finds across cell borders, with
// negative coordinates, in plan and in space, and in which order.
#include "module/toolkit/point_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using geom::Point3d;
using Slots = std::vector<std::size_t>;

TEST(PointGrid, NearAcrossCellBordersAndBelowZero) {
  struct Case {
    const char* what;
    Point3d point, query;
    double radius;
    bool strict, found;
  };
  const Case cases[] = {
      {"exact hit", {7, 8, 9}, {7, 8, 9}, 1, true, true},
      {"exact hit below zero", {-7, -8, -9}, {-7, -8, -9}, 1, true, true},
      {"either side of a border", {0.999, 0, 0}, {1.001, 0, 0}, 0.01, true, true},
      {"either side of zero", {-1e-9, -1e-9, -1e-9}, {1e-9, 1e-9, 1e-9}, 0.01, true, true},
      {"below zero, two cells off", {-2.9, 0, 0}, {-1.1, 0, 0}, 2, true, true},
      {"just past the radius, next cell", {2.0001, 0, 0}, {1, 0, 0}, 1, false, false},
      {"just past the radius below zero", {-2.0001, 0, 0}, {-1, 0, 0}, 1, false, false},
      {"on the radius, strict", {0.5, 0, 0}, {1.5, 0, 0}, 1, true, false},
      {"on the radius, not strict", {0.5, 0, 0}, {1.5, 0, 0}, 1, false, true},
      {"on the radius below zero", {-0.5, 0, 0}, {-1.5, 0, 0}, 1, false, true},
      {"diagonal: in the box, out of the ball", {0, 0, 0}, {0.8, 0.8, 0}, 1, false, false},
      {"diagonal below zero, in the ball", {-0.1, -0.1, -0.1}, {-0.6, -0.6, -0.6}, 1, true, true},
      {"z apart", {3, 3, 0}, {3, 3, 1.5}, 1, false, false},
  };
  for (const Case& c : cases) {
    PointGrid grid(1);
    grid.add(c.point, 4);
    EXPECT_EQ(grid.near(c.query, c.radius, c.strict), c.found ? Slots{4} : Slots{}) << c.what;
  }
}

TEST(PointGrid, PlanCellsIgnoreZButDistancesDoNot) {
  PointGrid plan(1, PointGrid::Cells::Plan), space(1);
  for (PointGrid* g : {&plan, &space}) g->add({0.5, 0.5, 1000}, 1);
  const Point3d below{0.4, 0.6, 0};
  Slots seen;
  plan.visit(below, 1, [&](std::size_t slot, const Point3d& p) {
    seen.push_back(slot);
    EXPECT_EQ(p.z, 1000);
  });
  EXPECT_EQ(seen, Slots{1});
  space.visit(below, 1, [&](std::size_t slot, const Point3d&) { ADD_FAILURE() << slot; });
  EXPECT_EQ(plan.near(below, 1, false), Slots{});  // 1000 away
  EXPECT_EQ(plan.near(below, 2000, true), Slots{1});
}

TEST(PointGrid, VisitOrderIsCellsThenInsertion) {
  PointGrid grid(10, PointGrid::Cells::Plan);
  const std::pair<Point3d, std::size_t> points[] = {
      {{15, 5, 0}, 0}, {{5, 5, 0}, 1}, {{-5, 5, 0}, 2}, {{6, 6, 0}, 3}, {{5, -5, 0}, 4}, {{-1, -1, 0}, 5},
  };
  for (const auto& [p, slot] : points) grid.add(p, slot);
  Slots order;
  grid.visit({0, 0, 0}, 10, [&](std::size_t slot, const Point3d&) { order.push_back(slot); });
  // Cells by x (-1, 0, 1), then y; a cell's points as added.
  EXPECT_EQ(order, (Slots{5, 2, 4, 1, 3, 0}));
}

TEST(PointGrid, SharedSlotsComeOncePerPointAscending) {
  PointGrid grid(2);
  grid.add({0, 0, 0}, 9);
  grid.add({0.5, 0, 0}, 3);
  grid.add({-0.5, 0, 0}, 9);
  grid.add({5, 0, 0}, 1);
  EXPECT_EQ(grid.near({0, 0, 0}, 1, true), (Slots{3, 9, 9}));
  EXPECT_EQ(grid.size(), 4u);
}

// Many points, added between queries, against a plain scan of all of them.
TEST(PointGrid, AgreesWithAScanWhileGrowing) {
  std::mt19937 random(50);
  std::uniform_real_distribution<double> coord(-40, 40);
  for (PointGrid::Cells cells : {PointGrid::Cells::Space, PointGrid::Cells::Plan}) {
    PointGrid grid(3, cells);
    std::vector<Point3d> points;
    for (int round = 0; round < 40; ++round) {
      for (int k = 0; k < 50; ++k) {
        const Point3d p(coord(random), coord(random), coord(random) / 8);
        grid.add(p, points.size());
        points.push_back(p);
      }
      const Point3d q(coord(random), coord(random), coord(random) / 8);
      for (double radius : {1.0, 3.0, 7.5}) {
        Slots scan;
        for (std::size_t i = 0; i < points.size(); ++i)
          if (points[i].distanceTo(q) < radius) scan.push_back(i);
        EXPECT_EQ(grid.near(q, radius, true), scan) << "round " << round << " radius " << radius;
      }
    }
  }
}

}  // namespace

// Far, infinite and NaN coordinates are filed in edge cells instead of
// overflowing the cell conversion: near neighbours are still found, a far
// point is not near a point at the origin, and nothing is undefined (the
// sanitized build checks the conversions).
TEST(PointGrid, FarAndNonFiniteCoordinates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PointGrid grid(1);
  grid.add({1e20, 5e4, 0}, 0);
  grid.add({1e20 + 1, 5e4, 0.5}, 1);  // x the same double as the first's
  grid.add({2e20, 5e4, 0}, 6);        // the same edge cell, far apart
  grid.add({-1e300, -1e300, 0}, 2);
  grid.add({inf, 0, 0}, 3);
  grid.add({nan, 0, 0}, 4);
  grid.add({0, 0, 0}, 5);
  EXPECT_EQ(grid.near({1e20, 5e4, 0}, 1, false), (Slots{0, 1}));
  EXPECT_EQ(grid.near({-1e300, -1e300, 0}, 1, false), (Slots{2}));
  EXPECT_EQ(grid.near({0, 0, 0}, 1, false), (Slots{5}));
  EXPECT_EQ(grid.near({inf, 0, 0}, 1, false), Slots{});  // inf - inf is no distance
  EXPECT_EQ(grid.near({nan, nan, nan}, 1e30, false), Slots{});
  PointGrid plan(10, PointGrid::Cells::Plan);
  plan.add({1e308, 1e308, 1e308}, 7);
  EXPECT_EQ(plan.near({1e308, 1e308, 1e308}, 1, false), (Slots{7}));
}
