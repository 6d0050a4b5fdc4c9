/*
 * Keeps the boxes in a Boost.Geometry R-tree behind the abstract Tree, so one class serves both
 * plan and space. The boxes_ and filed_ arrays, indexed by slot, mirror what the tree holds. They
 * are needed because the R-tree removes a value only when given its exact box and slot. count_
 * counts filed slots; an empty index may be filled by one bulk load.
 */
#include "module/toolkit/segment_index.h"

#include <algorithm>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// One tree of N dimensions behind the index. Linear node splitting: a
// segment is filed at a fraction of the cost of the R* rule, and the answers
// are sorted by slot anyway, so the shape of the tree changes no answer.
struct SegmentBoxIndex::Tree {
  virtual ~Tree() = default;
  virtual void insert(const Box& box, std::size_t slot) = 0;
  virtual void erase(const Box& box, std::size_t slot) = 0;
  virtual void load(const std::vector<Box>& boxes, std::size_t first) = 0;
  virtual void query(const Box& box, std::vector<std::size_t>& out) const = 0;
};

namespace {

// Each tree stores (box, slot) values. A 2-dimensional tree takes only x and y of every point, so
// z plays no part in a plan query.
template <std::size_t N>
struct TreeOf final : SegmentBoxIndex::Tree {
  using Point = bg::model::point<double, N, bg::cs::cartesian>;
  using BBox = bg::model::box<Point>;
  using Value = std::pair<BBox, std::size_t>;

  static Point point(double x, double y, double z) {
    if constexpr (N == 2)
      return Point(x, y);
    else
      return Point(x, y, z);
  }
  // Taking the min and max on each axis lets a and b come in either order. A segment from (5,0,0)
  // to (1,2,0) with margin 1 gives the box from (0,-1,-1) to (6,3,1).
  static BBox boxOf(const SegmentBoxIndex::Box& s) {
    const geom::Point3d &a = s.a, &b = s.b;
    const double m = s.margin;
    return BBox(point(std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::min(a.z, b.z) - m),
                point(std::max(a.x, b.x) + m, std::max(a.y, b.y) + m, std::max(a.z, b.z) + m));
  }

  void insert(const SegmentBoxIndex::Box& box, std::size_t slot) override { tree.insert(Value(boxOf(box), slot)); }
  void erase(const SegmentBoxIndex::Box& box, std::size_t slot) override { tree.remove(Value(boxOf(box), slot)); }
  // Assigning a tree built from the whole range packs it in one pass and drops whatever the tree
  // held before.
  void load(const std::vector<SegmentBoxIndex::Box>& boxes, std::size_t first) override {
    std::vector<Value> values;
    values.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) values.emplace_back(boxOf(boxes[i]), first + i);
    tree = bgi::rtree<Value, bgi::linear<16>>(values.begin(), values.end());
  }
  void query(const SegmentBoxIndex::Box& box, std::vector<std::size_t>& out) const override {
    tree.query(bgi::intersects(boxOf(box)), boost::iterators::make_function_output_iterator([&](const Value& v) {
                 out.push_back(v.second);
               }));
  }

  bgi::rtree<Value, bgi::linear<16>> tree;
};

}  // namespace

SegmentBoxIndex::SegmentBoxIndex(Dims dims) {
  if (dims == Dims::Plan)
    tree_ = std::make_unique<TreeOf<2>>();
  else
    tree_ = std::make_unique<TreeOf<3>>();
}

SegmentBoxIndex::~SegmentBoxIndex() = default;
SegmentBoxIndex::SegmentBoxIndex(SegmentBoxIndex&&) noexcept = default;
SegmentBoxIndex& SegmentBoxIndex::operator=(SegmentBoxIndex&&) noexcept = default;

void SegmentBoxIndex::add(const geom::Point3d& a, const geom::Point3d& b, std::size_t slot, double margin) {
  // Removing first makes re-filing a slot replace its old box, rather than leave a second value
  // for that slot in the tree.
  remove(slot);
  if (slot >= boxes_.size()) {
    boxes_.resize(slot + 1);
    filed_.resize(slot + 1, false);
  }
  boxes_[slot] = Box{a, b, margin};
  filed_[slot] = true;
  ++count_;
  tree_->insert(boxes_[slot], slot);
}

void SegmentBoxIndex::add(const std::vector<Box>& boxes, std::size_t first) {
  // A bulk load would replace the tree's contents, so once any slot is filed each box goes through
  // the single add instead.
  if (count_ > 0) {
    for (std::size_t i = 0; i < boxes.size(); ++i) add(boxes[i].a, boxes[i].b, first + i, boxes[i].margin);
    return;
  }
  if (first + boxes.size() > boxes_.size()) {
    boxes_.resize(first + boxes.size());
    filed_.resize(first + boxes.size(), false);
  }
  std::copy(boxes.begin(), boxes.end(), boxes_.begin() + std::ptrdiff_t(first));
  std::fill(filed_.begin() + std::ptrdiff_t(first), filed_.begin() + std::ptrdiff_t(first + boxes.size()), true);
  count_ = boxes.size();
  tree_->load(boxes, first);
}

void SegmentBoxIndex::remove(std::size_t slot) {
  if (!contains(slot)) return;
  tree_->erase(boxes_[slot], slot);
  filed_[slot] = false;
  --count_;
}

bool SegmentBoxIndex::contains(std::size_t slot) const { return slot < filed_.size() && filed_[slot]; }

std::vector<std::size_t> SegmentBoxIndex::query(const geom::Point3d& a, const geom::Point3d& b, double margin) const {
  std::vector<std::size_t> out;
  tree_->query(Box{a, b, margin}, out);
  // The tree reports matches in its own order; sorting makes the answer independent of insertion
  // order and tree shape.
  std::sort(out.begin(), out.end());
  return out;
}
