// The segment-box index: its answers against a scan of every box, in plan
// and in space, through adds, packed loads, removals and re-filed slots.
#include "module/toolkit/segment_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using geom::Point3d;

TEST(SegmentBoxIndex, PlanIgnoresHeightSpaceDoesNot) {
  struct Case {
    const char* what;
    Point3d a, b;  // the query segment
    double margin;
    std::vector<std::size_t> plan, space;
  };
  // Slot 0: (0,0,0)-(10,0,0); slot 1: (0,5,100)-(0,15,100), a riser's plan
  // box high above; slot 2: a point at (20,20,0) grown by 2.
  const Case cases[] = {
      {"a box meeting slot 0's end exactly", {10, -5, 0}, {10, 5, 0}, 0, {0}, {0}},
      {"short of slot 0's end", {10.5, -5, 0}, {10.5, 5, 0}, 0, {}, {}},
      {"the margin reaches it", {10.5, -5, 0}, {10.5, 5, 0}, 0.5, {0}, {0}},
      {"on the floor under slot 1", {-1, 4, 0}, {1, 6, 0}, 0, {1}, {}},
      {"at slot 1's height", {-1, 4, 100}, {1, 6, 100}, 0, {1}, {1}},
      {"under both", {-1, -1, 0}, {1, 6, 0}, 0, {0, 1}, {0}},
      {"within the grown box of slot 2", {17, 17, 0}, {18, 18, 0}, 0, {2}, {2}},
      {"everything", {-50, -50, -50}, {50, 50, 150}, 0, {0, 1, 2}, {0, 1, 2}},
  };
  for (const auto dims : {SegmentBoxIndex::Dims::Plan, SegmentBoxIndex::Dims::Space}) {
    SegmentBoxIndex index(dims);
    index.add({20, 20, 0}, {20, 20, 0}, 2, 2.0);
    index.add({0, 5, 100}, {0, 15, 100}, 1);
    index.add({10, 0, 0}, {0, 0, 0}, 0);
    for (const Case& c : cases)
      EXPECT_EQ(index.query(c.a, c.b, c.margin), dims == SegmentBoxIndex::Dims::Plan ? c.plan : c.space) << c.what;
  }
}

// Random segments on a small floor: every answer is the ascending list of
// the filed slots whose grown boxes meet the query's, however the index was
// filled and emptied.
TEST(SegmentBoxIndex, AgreesWithAScanOfEveryBox) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(0, 300), len(0, 80), height(0, 30), margin(0, 5);
  for (const auto dims : {SegmentBoxIndex::Dims::Plan, SegmentBoxIndex::Dims::Space}) {
    const bool plan = dims == SegmentBoxIndex::Dims::Plan;
    auto meets = [&](const SegmentBoxIndex::Box& s, const SegmentBoxIndex::Box& q) {
      auto overlap = [](double a0, double a1, double ma, double b0, double b1, double mb) {
        return std::min(a0, a1) - ma <= std::max(b0, b1) + mb && std::min(b0, b1) - mb <= std::max(a0, a1) + ma;
      };
      return overlap(s.a.x, s.b.x, s.margin, q.a.x, q.b.x, q.margin) &&
             overlap(s.a.y, s.b.y, s.margin, q.a.y, q.b.y, q.margin) &&
             (plan || overlap(s.a.z, s.b.z, s.margin, q.a.z, q.b.z, q.margin));
    };
    auto randomBox = [&] {
      const Point3d a(coord(rng), coord(rng), height(rng));
      return SegmentBoxIndex::Box{a, Point3d(a.x + len(rng) - 40, a.y + len(rng) - 40, height(rng)), margin(rng)};
    };
    for (int round = 0; round < 10; ++round) {
      std::vector<SegmentBoxIndex::Box> boxes;
      for (int i = 0; i < 200; ++i) boxes.push_back(randomBox());
      std::vector<bool> filed(boxes.size(), true);
      SegmentBoxIndex index(dims);
      index.add(std::vector<SegmentBoxIndex::Box>(boxes.begin(), boxes.begin() + 150), 0);  // packed
      for (std::size_t i = 150; i < boxes.size(); ++i) index.add(boxes[i].a, boxes[i].b, i, boxes[i].margin);
      for (int step = 0; step < 200; ++step) {
        const std::size_t slot = rng() % boxes.size();
        switch (step % 3) {
          case 0:  // take one out
            index.remove(slot);
            filed[slot] = false;
            break;
          case 1:  // file one again, moved
            boxes[slot] = randomBox();
            index.add(boxes[slot].a, boxes[slot].b, slot, boxes[slot].margin);
            filed[slot] = true;
            break;
          default:
            break;
        }
        const SegmentBoxIndex::Box q = randomBox();
        std::vector<std::size_t> scan;
        for (std::size_t i = 0; i < boxes.size(); ++i)
          if (filed[i] && meets(boxes[i], q)) scan.push_back(i);
        ASSERT_EQ(index.query(q.a, q.b, q.margin), scan) << "round " << round << " step " << step;
        ASSERT_EQ(index.size(), std::size_t(std::count(filed.begin(), filed.end(), true)));
      }
    }
  }
}

}  // namespace
