// An ordered list of pipe segments with a plan R-tree over it, for the
// network passes: the list keeps its order (slots are only appended, a
// removed segment leaves a dead slot), and the index answers which live
// segments' plan boxes meet a box, in list order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "module/model/records.h"
#include "module/toolkit/segment_index.h"

// Values filed by plan cell (a cell given by its two cell numbers): the
// cells in use are found through one open-addressed table, and each cell's
// values form a chain through one array, latest first: no list and no table
// node per cell.
class PlanCellChains {
 public:
  // Room for this many cells and values before anything grows.
  void reserve(std::size_t cells, std::size_t values);
  void add(long x, long y, std::uint32_t value);
  // The cell's values, latest first.
  template <class F>
  void forEach(long x, long y, F&& f) const {
    if (keys_.empty()) return;
    for (std::uint32_t e = heads_[find(key(x, y))]; e != kNone; e = entries_[e].next) f(entries_[e].value);
  }
  void clear();
  std::size_t cells() const { return cells_; }
  std::size_t values() const { return entries_.size(); }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t(0);
  struct Entry {
    std::uint32_t value, next;
  };
  static std::uint64_t key(long x, long y) { return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y); }
  // The table place of the key's cell, or the empty place where it would go.
  std::size_t find(std::uint64_t k) const;
  // A table of at least this many places (a power of two), the cells there
  // filed again.
  void resize(std::size_t places);

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> heads_;  // a cell's latest entry; kNone at an empty place
  std::vector<Entry> entries_;
  std::size_t cells_ = 0;
};

// Plan boxes of segments under the caller's slot numbers, in a uniform grid
// of cells: which slots' boxes meet the box of a segment grown by a margin,
// ascending, as SegmentBoxIndex answers in plan. Filing a box is a few
// appends to cell chains, and taking one out only marks its slot: the
// network passes file and take out runs one by one between queries, which
// a tree pays for in node splits and merges. The cell size follows the
// boxes filed: it is chosen again whenever the chains have doubled, and
// every box filed again when the size has moved by a factor of 1.5, or many
// boxes were taken out or filed anew since.
class PlanBoxGrid {
 public:
  using Box = SegmentBoxIndex::Box;
  struct Rect {
    double x0, y0, x1, y1;
  };
  // The box of a-b grown by margin, as the grid files and queries it.
  static Rect rectOf(const geom::Point3d& a, const geom::Point3d& b, double margin);
  // Closed boxes: touching counts.
  static bool meets(const Rect& r, const Rect& q) { return !(r.x1 < q.x0 || q.x1 < r.x0 || r.y1 < q.y0 || q.y1 < r.y0); }

  PlanBoxGrid();
  ~PlanBoxGrid();
  PlanBoxGrid(PlanBoxGrid&&) noexcept;
  PlanBoxGrid& operator=(PlanBoxGrid&&) noexcept;
  PlanBoxGrid(const PlanBoxGrid&) = delete;
  PlanBoxGrid& operator=(const PlanBoxGrid&) = delete;

  // Room for this many slots before the tables by slot grow.
  void reserve(std::size_t slots);
  // Files the box of a-b grown by margin under the slot; a slot filed
  // already is filed again with the new box.
  void add(const geom::Point3d& a, const geom::Point3d& b, std::size_t slot, double margin = 0);
  // Files boxes under the slots first, first + 1, ...
  void add(const std::vector<Box>& boxes, std::size_t first);
  // Files the boxes (as rectOf makes them) under the slots 0, 1, ... of an
  // empty grid.
  void fill(std::vector<Rect> rects);
  // Takes the slot out; nothing when it is not filed.
  void remove(std::size_t slot);
  bool contains(std::size_t slot) const { return slot < filed_.size() && filed_[slot]; }
  // The slots whose boxes meet the box of a-b grown by margin, ascending.
  std::vector<std::size_t> query(const geom::Point3d& a, const geom::Point3d& b, double margin) const;
  std::size_t size() const { return count_; }

 private:
  // Whether the box is filed in cells (false: it is looked at by every query).
  bool cellsOf(const Rect& r, long& x0, long& y0, long& x1, long& y1) const;
  void file(std::size_t slot);
  // Chooses the cell size from the live boxes and files them again; false
  // (nothing filed) when the present cells serve.
  bool retune();

  std::vector<Rect> rects_;          // by slot
  std::vector<bool> filed_;          // by slot
  std::vector<std::uint32_t> wide_;  // slots in no cell (stale ones skipped)
  PlanCellChains cells_;             // slots by cell (stale ones skipped)
  double cell_ = 0;  // 0: no cells yet, every box is wide
  double perCell_ = 0;  // 1 / cell_
  std::size_t count_ = 0, tunedAt_ = 0;
  std::size_t stale_ = 0;  // boxes taken out or filed again since the cells were filled
  mutable std::vector<std::uint32_t> seen_;  // by slot: the query that last took it
  mutable std::uint32_t stamp_ = 0;
};

// The plan boxes of a list's segments by their positions in it, each grown
// by the stray margin of the overlap rule: the index of SegmentIndex for a
// list that only answers queries.
PlanBoxGrid PlanBoxesOf(const GjSegmentArray& segments);

// Level runs along one plan axis filed by their line, and on each line by
// where they begin, apart for each power of two of their length: the runs
// whose boxes meet a box are found by a few ordered look-ups on the lines
// the box reaches, however long the runs on a line grow and however many
// other runs cross it. A line's pieces joined one by one into a long run
// cost a look-up each rather than a walk along the run.
class AxisRunLines {
 public:
  using Rect = PlanBoxGrid::Rect;
  // along: 0 for runs along x (lines by their y), 1 for runs along y.
  explicit AxisRunLines(int along) : along_(along) {}
  // Files the run's box, grown by its margin, under the slot, which is not
  // filed.
  void add(std::size_t slot, const GjSegment& s, double margin);
  // Takes the slot out, the run given as it was filed (its line and where
  // it begins are found from it again: no table by slot); false when it is
  // not filed so.
  bool remove(std::size_t slot, const GjSegment& s);
  // Appends the slots whose boxes meet q, in no order.
  void query(const Rect& q, std::vector<std::size_t>& out) const;
  std::size_t size() const { return count_; }

 private:
  // A run as a line files it: where it begins and ends along the line, its
  // margin and its slot; its box (boxOf) is made from these and the line,
  // exactly as rectOf makes it from the run's ends, so that a look along
  // the line reads the runs it passes in turn without a box held for each.
  struct Run {
    double begin, end, margin;
    std::uint32_t slot;
  };
  Rect boxOf(const Run& run, double line) const {
    return along_ == 0 ? Rect{run.begin - run.margin, line - run.margin, run.end + run.margin, line + run.margin}
                       : Rect{line - run.margin, run.begin - run.margin, line + run.margin, run.end + run.margin};
  }
  // The runs of one length class on a line, ordered by where they begin,
  // then by slot: kept in short ordered blocks, each found by its last run,
  // so that a look-up reads a few blocks in a row instead of chasing tree
  // nodes, and a run filed or taken out moves at most a block's runs.
  class Runs {
   public:
    bool empty() const { return blocks_.empty(); }
    void insert(const Run& run);
    // False when the run is not there.
    bool erase(double begin, std::uint32_t slot);
    // Calls f with each run that begins within [from, to], in order.
    template <class F>
    void forEachBeginning(double from, double to, F&& f) const;
    // Calls f with every run, in order.
    template <class F>
    void forEach(F&& f) const {
      for (const std::vector<Run>& block : blocks_)
        for (const Run& run : block) f(run);
    }

   private:
    static bool before(const Run& r, double begin, std::uint32_t slot) {
      return r.begin < begin || (r.begin == begin && r.slot < slot);
    }
    // The first block whose last run is not before (begin, slot); the end
    // when every block's last run is.
    std::size_t blockOf(double begin, std::uint32_t slot) const;
    std::vector<std::vector<Run>> blocks_;  // none empty; in order, one after another
  };
  struct Level {
    int exponent;
    // The longest length of the class's runs, and their largest margin (a
    // unit more for rounding).
    double length, margin;
    Runs runs;
  };
  struct Line {
    std::vector<Level> levels;  // by exponent
  };
  // Where a run is filed: its line, where it begins, its length class.
  struct Place {
    double line, begin, end;
    int exponent;
  };
  Place placeOf(const GjSegment& s) const;
  int along_;
  std::map<double, Line> lines_;
  double widest_ = 0;         // the largest margin filed
  std::size_t count_ = 0;
};

class SegmentIndex {
 public:
  SegmentIndex();
  explicit SegmentIndex(GjSegmentArray segments);
  // The same with the list's boxes as PlanBoxesOf makes them, when they are
  // at hand (each segment's box filed under its place in the list).
  SegmentIndex(GjSegmentArray segments, std::optional<PlanBoxGrid> boxes);
  // The same with the level runs along a plan axis filed by their line
  // (AxisRunLines) rather than in the grid, for a pass that joins many
  // pieces on a line into long runs. The runs of arcs (their ids in arcs,
  // which must hold every arc the index will see) stay in the grid.
  struct ByLines {
    const std::unordered_map<cad::ObjectId, double>* arcs = nullptr;
    // Room for this many slots in all (as reserve gives), made before the
    // list is filed rather than by moving its tables afterwards.
    std::size_t room = 0;
  };
  SegmentIndex(GjSegmentArray segments, ByLines byLines);
  ~SegmentIndex();
  SegmentIndex(const SegmentIndex&) = delete;
  SegmentIndex& operator=(const SegmentIndex&) = delete;
  SegmentIndex(SegmentIndex&&) noexcept;

  // Room for this many slots in all, so that appending does not move the
  // list.
  void reserve(std::size_t slots);
  std::size_t append(const GjSegment& seg) { return append(GjSegment(seg)); }
  std::size_t append(GjSegment&& seg);
  void remove(std::size_t slot);
  // Brings a slot taken out back, its box indexed again.
  void revive(std::size_t slot);
  // Gives the segment of a slot its id (a live slot's box stays filed).
  void setId(std::size_t slot, cad::ObjectId id);
  // Replaces the segment of a live slot (its box is indexed again).
  void update(std::size_t slot, const GjSegment& seg);
  bool alive(std::size_t slot) const { return slot < alive_.size() && alive_[slot]; }
  const GjSegment& at(std::size_t slot) const { return segs_[slot]; }
  std::size_t slotCount() const { return segs_.size(); }
  std::size_t size() const { return live_; }
  // The first live slot of the id, or -1.
  long find(cad::ObjectId id) const;
  // Live slots whose plan boxes meet the box grown by margin, ascending.
  std::vector<std::size_t> query(const geom::Point3d& a, const geom::Point3d& b, double margin) const;
  // The same, less level runs along a plan axis that are not within about
  // six degrees of parallel to a-b (when a-b has a length): for the tests
  // of collinear and overlapping runs, which such runs never pass.
  std::vector<std::size_t> queryAlong(const geom::Point3d& a, const geom::Point3d& b, double margin) const;
  // The live segments in list order.
  GjSegmentArray segments() const;
  // The same, moved out: the index is empty afterwards.
  GjSegmentArray take();
  // The same, and the boxes with them, filed under the slots; slots gets the
  // slot of each segment of the list (left empty when no slot was taken out:
  // the slots are then the places in the list).
  PlanBoxGrid take(GjSegmentArray& segments, std::vector<std::size_t>& slots);
  // The live segments moved out as take gives them, the boxes left where
  // they are: query and queryAlong answer on by slot (slots as above), for
  // a later pass over the list; nothing else may be asked.
  void takeSegments(GjSegmentArray& segments, std::vector<std::size_t>& slots);

 private:
  // Takes a slot out of the boxes and the id map.
  void unindex(std::size_t slot);
  // Files a live slot's box: in the grid, or by line when kept apart.
  void index(std::size_t slot);
  // The index by line that files the segment; null for the grid.
  AxisRunLines* linesOf(const GjSegment& s) const;
  // By slot, when the index files by line: 1 while the slot is filed along
  // x, 2 along y, 0 otherwise (a byte a slot, written by the thread that
  // files the slot).
  std::vector<std::uint8_t> lined_;
  std::vector<std::size_t> queryAxes(const geom::Point3d& a, const geom::Point3d& b, double margin,
                                     bool along) const;
  PlanBoxGrid boxes_;
  // By line (null unless the index was made ByLines): runs along x, along y.
  std::unique_ptr<AxisRunLines> alongX_, alongY_;
  const std::unordered_map<cad::ObjectId, double>* arcs_ = nullptr;
  GjSegmentArray segs_;
  std::vector<bool> alive_;
  // Live slots by id, made on the first find.
  mutable std::unordered_multimap<cad::ObjectId, std::size_t> byId_;
  mutable bool idsMapped_ = false;
  std::size_t live_ = 0;
};

// The overlap rule of the network passes on an indexed list: false at the
// first listed segment (in list order) on which start-end lies; every
// listed segment that lies on start-end and comes before that is erased
// (entity and slot). The result of the whole-list scan, found by the index.
// An arc (bulge not 0, the listed arcs given by their bulges) lies on
// another run only as its duplicate: the same ends with the same bulge, or
// the ends swapped with the bulge negated; a straight run and an arc never
// lie on each other.
bool RemoveOverlappedIndexed(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end,
                             double bulge = 0.0, const std::unordered_map<cad::ObjectId, double>* arcs = nullptr);
// The same rule without a look at the drawing: the listed arcs' bulges by
// slot (0 beyond), and instead of erasing an entity, erase is told the slot
// of each segment taken out, just before it goes.
bool RemoveOverlappedIndexed(SegmentIndex& list, const geom::Point3d& start, const geom::Point3d& end,
                             double bulge, const std::vector<double>& bulges,
                             const std::function<void(std::size_t)>& erase);

// The crossing-polygon selection of the circuit tracing over the entities it
// looks at (wiring pieces and device entities), in plan: an entity is found
// when its shape meets the polygon (a piece by its straight segment, any
// other entity by its extents box). Answers in the order the entities were
// added, as the host's selection answers in drawing order.
class CrossingIndex {
 public:
  CrossingIndex();
  ~CrossingIndex();
  CrossingIndex(const CrossingIndex&) = delete;
  CrossingIndex& operator=(const CrossingIndex&) = delete;

  void addSegment(cad::ObjectId id, const geom::Point3d& a, const geom::Point3d& b);
  void addBox(cad::ObjectId id, const geom::Point3d& min, const geom::Point3d& max);
  // Takes an entity out (all its entries).
  void remove(cad::ObjectId id);
  // The entities meeting the convex polygon, in adding order, each once.
  cad::ObjectIdArray crossing(const std::vector<geom::Point3d>& polygon) const;
  std::size_t size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
