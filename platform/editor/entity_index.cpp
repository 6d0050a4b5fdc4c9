#include "platform/editor/entity_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace ed::detail {

namespace {

// An entity spanning more cells than this is kept aside and looked at by
// every query.
constexpr std::int64_t kMaxCellsPerEntity = 64;
// How many typical entities a grid cell is wide (see retune).
constexpr double kCellsAcross = 4.0;
// Below this many entities a list is as quick as a grid.
constexpr std::size_t kFirstGrid = 32;
// Cell numbers stay well inside 32 bits (they are packed into one key).
constexpr double kMaxCellNumber = 1e9;

bool finite(const PlanBox& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}
bool meets(const PlanBox& a, const PlanBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Room for rounding: the tests measure along segments whose computed points
// may stray an ulp or so outside the box of their ends.
PlanBox widened(PlanBox b) {
  double m = 1e-9 * (1 + std::max({std::fabs(b.x0), std::fabs(b.y0), std::fabs(b.x1), std::fabs(b.y1)}));
  return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m};
}

enum class Place : std::uint8_t { None, Grid, Wide };

struct Entry {
  PlanBox box;
  Place place = Place::None;
  bool live = false;  // a model-space entity the index knows
  std::uint32_t stamp = 0;
};

// The entries by the slot of their id (its low bits), for the ids of one
// database: its ids are dense, so a list by slot takes less room than a
// hash table, is found by place and is walked in id order.
class EntryTable {
 public:
  static constexpr std::uint64_t kSlotMask = (std::uint64_t(1) << 40) - 1;
  void clear(cad::ObjectId sample) {
    entries_.clear();
    live_ = 0;
    serial_ = sample.raw() & ~kSlotMask;
  }
  void reserve(std::size_t slots) { entries_.reserve(slots); }
  std::size_t size() const { return live_; }
  Entry* find(cad::ObjectId id) {
    const std::uint64_t at = id.raw() & kSlotMask;
    if ((id.raw() & ~kSlotMask) != serial_ || at >= entries_.size() || !entries_[at].live) return nullptr;
    return &entries_[at];
  }
  const Entry* find(cad::ObjectId id) const { return const_cast<EntryTable*>(this)->find(id); }
  Entry& at(cad::ObjectId id) { return entries_[id.raw() & kSlotMask]; }
  // The entry of an id of the table's database, made when new.
  Entry& add(cad::ObjectId id) {
    const std::uint64_t at = id.raw() & kSlotMask;
    if (at >= entries_.size()) entries_.resize(at + 1);
    Entry& e = entries_[at];
    if (!e.live) {
      e = Entry{};
      e.live = true;
      ++live_;
    }
    return e;
  }
  bool ours(cad::ObjectId id) const { return (id.raw() & ~kSlotMask) == serial_; }
  void erase(cad::ObjectId id) {
    Entry* e = find(id);
    if (!e) return;
    *e = Entry{};
    --live_;
  }
  // f(id, entry) for every entry, in id order.
  template <class F>
  void forEach(F f) {
    for (std::size_t at = 0; at < entries_.size(); ++at)
      if (entries_[at].live) f(cad::ObjectId::fromRaw(serial_ | at), entries_[at]);
  }

 private:
  std::vector<Entry> entries_;
  std::size_t live_ = 0;
  std::uint64_t serial_ = 0;
};

struct CellRange {
  std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // empty
  std::int64_t count() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
};

class EntityIndex {
 public:
  std::vector<cad::ObjectId> query(cad::Database& db, const PlanBox& box, PlanBoxFn boxOf) {
    if (boxOf != boxOf_) {
      boxOf_ = boxOf;
      cursor_ = {};
    }
    refresh(db);
    // A list out of creation order cannot be sorted back by id: every entity is a candidate.
    if (!ordered_) return db.modelSpaceEntities();
    std::vector<cad::ObjectId> out;
    ++stamp_;
    auto take = [&](cad::ObjectId id) {
      Entry& e = entries_.at(id);
      if (e.stamp == stamp_) return;
      e.stamp = stamp_;
      if (!finite(e.box) || meets(e.box, box)) out.push_back(id);
    };
    CellRange r;
    if (hasBounds_ && finite(box) && box.x0 <= bounds_.x0 && box.y0 <= bounds_.y0 && box.x1 >= bounds_.x1 &&
        box.y1 >= bounds_.y1) {
      // The box holds every box placed: every placed entity meets it
      // (in id order already).
      out.reserve(placed_);
      entries_.forEach([&](cad::ObjectId id, const Entry& e) {
        if (e.place != Place::None) out.push_back(id);
      });
      return out;
    }
    settle();
    if (cellRange(box, r) && std::size_t(r.count()) <= entries_.size()) {
      for (std::int64_t x = r.x0; x <= r.x1; ++x)
        for (std::int64_t y = r.y0; y <= r.y1; ++y) {
          auto it = grid_.find(cellKey(x, y));
          if (it != grid_.end())
            for (cad::ObjectId id : it->second) take(id);
        }
      for (cad::ObjectId id : wide_) take(id);
    } else {
      entries_.forEach([&](cad::ObjectId id, const Entry& e) {
        if (e.place != Place::None) take(id);
      });
      return out;  // in id order already
    }
    // Ids grow with creation, and model space's list runs in creation order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Whether each of the ids (candidates of the last query) has a box strictly
  // inside interior.
  std::vector<bool> within(const std::vector<cad::ObjectId>& ids, const PlanBox& interior) const {
    std::vector<bool> in(ids.size(), false);
    if (!ordered_) return in;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Entry* e = entries_.find(ids[i]);
      if (!e || e->place == Place::None) continue;
      const PlanBox& b = e->box;
      in[i] = finite(b) && interior.x0 < b.x0 && b.x1 < interior.x1 && interior.y0 < b.y0 && b.y1 < interior.y1;
    }
    return in;
  }

 private:
  void rebuild(cad::Database& db) {
    entries_.clear(db.modelSpaceId());
    dirty_.clear();
    blockRefs_.clear();
    wide_.clear();
    grid_.clear();
    cell_ = 0;
    placed_ = tunedAt_ = 0;
    hasBounds_ = false;
    unsettled_ = false;
    cad::ObjectIdArray ids = db.modelSpaceEntities();
    ordered_ = std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
    if (!ordered_) return;
    bool blocks = false;
    const cad::ObjectId ms = db.modelSpaceId();
    // Every entity is examined first and placed once, in the cells the
    // whole drawing's sizes call for.
    if (!ids.empty()) entries_.reserve((ids.back().raw() & EntryTable::kSlotMask) + 1);
    marking_ = true;
    for (cad::ObjectId id : ids) examine(id, ms, blocks);
    marking_ = false;
    // The cells are made when a query needs them: a window holding the
    // whole drawing (the usual first selection) takes every entity without.
    unsettled_ = true;
  }

  // Places the entities a rebuild examined in the grid (or among the wide
  // ones, while they are few).
  void settle() {
    if (!unsettled_) return;
    unsettled_ = false;
    if (!retune())
      entries_.forEach([&](cad::ObjectId id, const Entry& e) {
        if (e.place == Place::Wide) wide_.insert(id);
      });
  }

  void refresh(cad::Database& db) {
    std::vector<cad::ObjectId> changed;
    if (!db.changesSince(cursor_, changed)) {
      rebuild(db);
      return;
    }
    if (!ordered_) return;
    const cad::ObjectId ms = db.modelSpaceId();
    // Model space's own record changes with every append; its entities say what changed.
    for (cad::ObjectId id : changed)
      if (id != ms) dirty_.insert(id);
    if (dirty_.empty()) return;
    settle();
    bool blocks = false;
    examineDirty(ms, blocks);
    // A block's definition or a reference's attributes changed: the
    // references' boxes may have moved.
    if (blocks && !blockRefs_.empty()) {
      dirty_.insert(blockRefs_.begin(), blockRefs_.end());
      examineDirty(ms, blocks);
    }
    retune();
  }

  void examineDirty(cad::ObjectId ms, bool& blocks) {
    std::vector<cad::ObjectId> ids(dirty_.begin(), dirty_.end());
    dirty_.clear();
    for (cad::ObjectId id : ids) examine(id, ms, blocks);
  }

  // Brings the entry of a changed object up to date. An object open for
  // write may change until it is closed: it stays dirty, and out of the
  // grid (the selection skips what it cannot open for read).
  void examine(cad::ObjectId id, cad::ObjectId ms, bool& blocks) {
    if (!entries_.ours(id)) return;  // never in this model space
    cad::DbObject* obj = nullptr;
    cad::Status st = cad::openObject(obj, id, cad::OpenMode::ForRead, true);
    Entry* it = entries_.find(id);
    if (st == cad::Status::WasOpenForWrite) {
      if (it) unplace(id, *it);
      else blocks = true;  // not known what it is
      dirty_.insert(id);
      return;
    }
    if (st != cad::Status::Ok) {  // gone with an aborted transaction
      if (it) forget(id, *it);
      else blocks = true;
      return;
    }
    auto* ent = cad::cast<cad::Entity>(obj);
    if (!ent || obj->ownerId() != ms || obj->isErased()) {
      if (it) forget(id, *it);
      else if ((ent && obj->ownerId() != ms) || obj->kind() == cad::Kind::BlockRecord) blocks = true;
      obj->close();
      return;
    }
    Entry& e = it ? *it : entries_.add(id);
    unplace(id, e);
    PlanBox b;
    if (boxOf_(*ent, b)) {
      e.box = finite(b) ? widened(b) : b;
      place(id, e);
    }
    if (ent->kind() == cad::Kind::BlockReference) blockRefs_.insert(id);
    obj->close();
  }

  void forget(cad::ObjectId id, Entry& e) {
    unplace(id, e);
    blockRefs_.erase(id);
    entries_.erase(id);
  }

  static std::uint64_t cellKey(std::int64_t x, std::int64_t y) {
    return (std::uint64_t(std::uint32_t(std::int32_t(x))) << 32) | std::uint32_t(std::int32_t(y));
  }

  bool cellRange(const PlanBox& b, CellRange& r) const {
    if (cell_ <= 0 || !finite(b) || b.x0 > b.x1 || b.y0 > b.y1) return false;
    double v[4] = {std::floor(b.x0 / cell_), std::floor(b.y0 / cell_), std::floor(b.x1 / cell_),
                   std::floor(b.y1 / cell_)};
    for (double c : v)
      if (!(std::fabs(c) < kMaxCellNumber)) return false;
    r = {std::int64_t(v[0]), std::int64_t(v[1]), std::int64_t(v[2]), std::int64_t(v[3])};
    return true;
  }

  void place(cad::ObjectId id, Entry& e) {
    if (finite(e.box)) {
      const PlanBox& b = e.box;
      bounds_ = hasBounds_ ? PlanBox{std::min(bounds_.x0, b.x0), std::min(bounds_.y0, b.y0),
                                     std::max(bounds_.x1, b.x1), std::max(bounds_.y1, b.y1)}
                           : b;
      hasBounds_ = true;
    }
    if (marking_) {  // a rebuild places every entity when all are examined
      e.place = Place::Wide;
      ++placed_;
      return;
    }
    CellRange r;
    if (finite(e.box) && cellRange(e.box, r) && r.count() <= kMaxCellsPerEntity) {
      for (std::int64_t x = r.x0; x <= r.x1; ++x)
        for (std::int64_t y = r.y0; y <= r.y1; ++y) grid_[cellKey(x, y)].push_back(id);
      e.place = Place::Grid;
    } else {
      wide_.insert(id);
      e.place = Place::Wide;
    }
    ++placed_;
  }

  void unplace(cad::ObjectId id, Entry& e) {
    if (e.place == Place::Grid) {
      CellRange r;
      cellRange(e.box, r);
      for (std::int64_t x = r.x0; x <= r.x1; ++x)
        for (std::int64_t y = r.y0; y <= r.y1; ++y) {
          auto it = grid_.find(cellKey(x, y));
          if (it == grid_.end()) continue;
          auto& v = it->second;
          v.erase(std::remove(v.begin(), v.end(), id), v.end());
          if (v.empty()) grid_.erase(it);
        }
    } else if (e.place == Place::Wide) {
      wide_.erase(id);
    }
    if (e.place != Place::None) --placed_;
    e.place = Place::None;
  }

  // Picks the cell size from what the index holds (cells four times as wide
  // as a typical entity or as the spacing of one entity per cell, whichever
  // is more) and places every entity again; done when the number of
  // entities has doubled since the last time. False when it was not done.
  // A cell then holds a dozen entities or so: a query looks at a few more
  // boxes, but the grid has a sixteenth of the cells, each a table node and
  // a list of its own, and is placed the quicker.
  bool retune() {
    if (placed_ < kFirstGrid || (cell_ > 0 && placed_ <= 2 * tunedAt_)) return false;
    std::vector<double> sizes;
    PlanBox all{1e300, 1e300, -1e300, -1e300};
    entries_.forEach([&](cad::ObjectId, const Entry& e) {
      if (e.place == Place::None || !finite(e.box)) return;
      sizes.push_back(std::max(e.box.x1 - e.box.x0, e.box.y1 - e.box.y0));
      all = {std::min(all.x0, e.box.x0), std::min(all.y0, e.box.y0), std::max(all.x1, e.box.x1),
             std::max(all.y1, e.box.y1)};
    });
    double cell = 1;
    if (!sizes.empty()) {
      std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
      double typical = sizes[sizes.size() / 2];
      double spread = std::sqrt((all.x1 - all.x0) * (all.y1 - all.y0) / double(sizes.size()));
      cell = kCellsAcross * std::max(typical, spread);
      if (!(cell > 0) || !std::isfinite(cell)) cell = std::max({1.0, all.x1 - all.x0, all.y1 - all.y0});
      if (!std::isfinite(cell)) cell = 1;
    }
    std::vector<cad::ObjectId> ids;
    entries_.forEach([&](cad::ObjectId id, Entry& e) {
      if (e.place != Place::None) {
        ids.push_back(id);
        e.place = Place::None;
      }
    });
    grid_.clear();
    wide_.clear();
    placed_ = 0;
    cell_ = cell;
    for (cad::ObjectId id : ids) place(id, entries_.at(id));
    tunedAt_ = placed_;
    return true;
  }

  cad::Database::ChangeCursor cursor_;
  PlanBoxFn boxOf_ = nullptr;
  bool ordered_ = true;
  EntryTable entries_;  // model space's live entities
  std::unordered_set<cad::ObjectId> dirty_;           // to look at again
  std::unordered_set<cad::ObjectId> blockRefs_;
  std::unordered_set<cad::ObjectId> wide_;
  std::unordered_map<std::uint64_t, std::vector<cad::ObjectId>> grid_;
  double cell_ = 0;  // 0: no grid yet, every entity is wide
  std::size_t placed_ = 0, tunedAt_ = 0;
  std::uint32_t stamp_ = 0;
  // A box holding every finite box placed since the last rebuild (it does
  // not shrink when entities go).
  PlanBox bounds_;
  bool hasBounds_ = false;
  bool marking_ = false;  // place only marks, while a rebuild examines every entity
  bool unsettled_ = false;  // examined by a rebuild, not placed yet (see settle)
};

}  // namespace

namespace {

// An index per database; a database gone leaves a stale one, which a new
// database at the same address rebuilds (its change log is another).
EntityIndex& indexOf(cad::Database& db) {
  static std::unordered_map<const cad::Database*, std::unique_ptr<EntityIndex>> indexes;
  if (indexes.size() >= 8 && !indexes.count(&db)) indexes.clear();
  auto& index = indexes[&db];
  if (!index) index = std::make_unique<EntityIndex>();
  return *index;
}

}  // namespace

std::vector<cad::ObjectId> modelSpaceCandidates(cad::Database& db, const PlanBox& box, PlanBoxFn boxOf) {
  return indexOf(db).query(db, box, boxOf);
}

std::vector<cad::ObjectId> modelSpaceCandidates(cad::Database& db, const PlanBox& box, PlanBoxFn boxOf,
                                                const PlanBox& interior, std::vector<bool>& within) {
  EntityIndex& index = indexOf(db);
  std::vector<cad::ObjectId> ids = index.query(db, box, boxOf);
  within = index.within(ids, interior);
  return ids;
}

}  // namespace ed::detail
