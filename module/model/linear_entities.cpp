// Linear component entities and the duplicate guards.
#include "module/model/linear_entities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "module/model/special_data.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/point_grid.h"
#include "module/toolkit/points.h"
#include "module/toolkit/segment_index.h"
#include "module/toolkit/strings.h"
#include "platform/editor/document.h"
#include "platform/editor/reactor.h"
#include "platform/editor/selection.h"

int g_checkGjOverlap = 1;
WatchedKey g_clickWatchFlag = WatchedKey::None;

namespace {

// sin(3 degrees): the tolerance of "parallel" for overlapping segments.
const double kParallelTol = std::sin(0.0523598775);

// Removes an entity this module has just made but could not finish. A new
// entity on a locked layer cannot be opened for write, so the layer is
// unlocked for the erase and locked again.
void eraseUnfinished(cad::ObjectId id) {
  if (EraseEntity(id) == cad::Status::Ok) return;
  cad::ObjectId layerId;
  {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) return;
    layerId = ent->layerId();
  }
  cad::ObjectPtr<cad::LayerRecord> layer(layerId, cad::OpenMode::ForWrite);
  if (!layer || !layer->isLocked()) return;
  layer->setIsLocked(false);
  EraseEntity(id);
  layer->setIsLocked(true);
}

// Appends a point at the origin to an open block definition.
void appendOriginPoint(cad::BlockRecord* block) {
  block->appendEntity(std::make_unique<cad::PointEntity>(geom::Point3d(0, 0, 0)));
}

// The name of a block reference's definition; false when either cannot be
// read.
bool blockNameOf(const cad::BlockReference* ref, std::wstring& name) {
  cad::ObjectPtr<cad::BlockRecord> block(ref->blockTableRecord(), cad::OpenMode::ForRead);
  if (!block) return false;
  name = block->name();
  return true;
}

bool isRiserKind(const std::wstring& kind) { return kind == kGjKindRiser || kind == kGjKindThrough; }

// An index over the plan extents of the current drawing's model-space
// entities, so that the duplicate check looks only at the entities near a
// new one instead of at the whole drawing. It narrows the candidates only:
// each is tested afterwards on its live state exactly as a crossing selection
// tests it. Entities made since the last look are added by their handles
// (handles grow with every new object); erased ones stay listed and are
// passed over by the test (an undo may bring them back). Entities changed in
// place may have moved, so the index is dropped whenever a host command
// starts or ends and built again at the next look, and whenever the drawing
// changes.
class PlanGrid {
 public:
  // Model-space entities whose plan extents may meet the rectangle, in the
  // order they were made.
  cad::ObjectIdArray near(cad::Database* db, const geom::Point3d& lo, const geom::Point3d& hi) {
    refresh(db);
    cad::ObjectIdArray out = loose_;
    for (std::size_t slot : boxes_.query(lo, hi, kMargin)) out.push_back(ids_[slot]);
    return sortedUnique(std::move(out));
  }

  // Model-space block references whose insertion point lay within reach of
  // p in plan when they were filed (and the entities of no extents), in the
  // order they were made. A point component duplicates only one in its own
  // place: however densely components are laid around it, this looks at a
  // few cells of kPlaceCell rather than at every entity near its figure.
  cad::ObjectIdArray nearPlace(cad::Database* db, const geom::Point3d& p, double reach) {
    refresh(db);
    cad::ObjectIdArray out = loose_;
    places_.visit(p, reach, [&](std::size_t slot, const geom::Point3d&) { out.push_back(placeIds_[slot]); });
    return sortedUnique(std::move(out));
  }

 private:
  static constexpr double kPlaceCell = 2 * kSamePlaceWithin;
  // Extents and the rectangle looked at are each widened by this.
  static constexpr double kMargin = 1.0;

  // Starts again on another drawing or after a host command, then files
  // what was made since the last look.
  void refresh(cad::Database* db) {
    keepWatching();
    const cad::ObjectId key = db->modelSpaceId();
    if (key != dbKey_ || stale_) {
      *this = PlanGrid();
      dbKey_ = key;
    }
    catchUp(db);
  }
  static cad::ObjectIdArray sortedUnique(cad::ObjectIdArray ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

  // Drops the index when a host command starts or ends. The editor forgets
  // its reactors when it is reset, so the watch is put back at every look.
  struct CommandWatch : ed::EditorReactor {
    PlanGrid* grid = nullptr;
    void commandWillStart(const std::wstring&) override { grid->stale_ = true; }
    void commandEnded(const std::wstring&) override { grid->stale_ = true; }
    void commandCancelled(const std::wstring&) override { grid->stale_ = true; }
    void commandFailed(const std::wstring&) override { grid->stale_ = true; }
  };
  static void keepWatching();

  void catchUp(cad::Database* db) {
    const cad::ObjectId space = db->modelSpaceId();
    const std::uint64_t end = db->handseed().value;
    // Filed together at the end: the first look of a command files the
    // whole drawing in one packing.
    std::vector<SegmentBoxIndex::Box> fresh;
    const std::size_t first = ids_.size();
    for (; nextHandle_ < end; ++nextHandle_) {
      const cad::ObjectId id = db->getObjectId(cad::Handle(nextHandle_));
      if (id.isNull()) continue;
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead, true);
      if (!ent) {
        // Not an entity, or open elsewhere right now: an entity is kept for
        // every look rather than missed.
        cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead, true);
        if (!obj) loose_.push_back(id);
        continue;
      }
      if (ent->ownerId() != space) continue;
      if (const auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
        places_.add(ref->position(), placeIds_.size());
        placeIds_.push_back(id);
      }
      cad::Extents3d ext;
      if (ent->getGeomExtents(ext) != cad::Status::Ok || !ext.isValid()) {
        loose_.push_back(id);
        continue;
      }
      fresh.push_back({ext.minPoint, ext.maxPoint, kMargin});
      ids_.push_back(id);
    }
    if (!fresh.empty()) boxes_.add(fresh, first);
  }

  cad::ObjectId dbKey_;
  std::uint64_t nextHandle_ = 1;
  bool stale_ = false;
  SegmentBoxIndex boxes_{SegmentBoxIndex::Dims::Plan};
  cad::ObjectIdArray ids_;  // by slot
  PointGrid places_{kPlaceCell, PointGrid::Cells::Plan};  // block references by insertion point
  cad::ObjectIdArray placeIds_;                             // by slot
  cad::ObjectIdArray loose_;
};

PlanGrid& planGrid() {
  static PlanGrid grid;
  return grid;
}

void PlanGrid::keepWatching() {
  static CommandWatch watch;
  watch.grid = &planGrid();
  ed::addReactor(&watch);  // adds nothing when it is there already
}

// The entities of the layer that a crossing selection of the rectangle would
// select in the current drawing, in model-space order.
cad::ObjectIdArray crossingOnLayer(const std::wstring& layer, const geom::Point3d& lo, const geom::Point3d& hi) {
  cad::Database* db = ed::curDatabase();
  if (!db) return {};
  const ed::SelFilter filter{cad::TypedValue(8, layer)};
  return ed::selectAmong(planGrid().near(db, lo, hi), true, lo, hi, filter);
}

// The same among the block references inserted in the place of `at` (within
// kSamePlaceWithin in plan), the only ones a point component can duplicate.
cad::ObjectIdArray crossingOnLayerAt(const std::wstring& layer, const geom::Point3d& lo, const geom::Point3d& hi,
                                     const geom::Point3d& at) {
  cad::Database* db = ed::curDatabase();
  if (!db) return {};
  const ed::SelFilter filter{cad::TypedValue(8, layer)};
  return ed::selectAmong(planGrid().nearPlace(db, at, kSamePlaceWithin), true, lo, hi, filter);
}

// The layer of the last run made: runs are made by the thousand on the
// same layer, each naming it.
struct RunLayer {
  std::wstring name;
  cad::ObjectId id;
};
RunLayer& runLayer() {
  thread_local RunLayer layer;
  return layer;
}

void keepRunLayer(const std::wstring& name, cad::ObjectId id) { runLayer() = {name, id}; }

// The layer of the last run when the new one names the same, and it is still
// the working database's layer of that name (not erased): made current as
// finding it by name would, its lock told. Null otherwise: the layer is
// found, or made, by name.
cad::ObjectId lastRunLayer(const std::wstring& name, bool& locked) {
  const RunLayer& last = runLayer();
  cad::Database* db = cad::workingDatabase();
  if (!db || name.empty() || last.id.isNull() || last.name != name || last.id.database() != db) return {};
  cad::ObjectPtr<cad::LayerRecord> layer(last.id, cad::OpenMode::ForRead);
  if (!layer || layer->ownerId() != db->layerTableId() || layer->name() != name) return {};
  locked = layer->isLocked();
  db->setClayer(last.id);
  return last.id;
}

}  // namespace

std::wstring VertGjBlockName(const std::wstring& number) {
  if (number.empty()) return L"·";
  std::wstring name = number;
  ReplaceAll(name, L"*", L"·");
  // The other characters a block name may not hold would make the block
  // impossible to create, and with it every riser of the number.
  for (wchar_t& c : name) {
    if (std::wstring_view(L"<>/\\\":;?|,=`").find(c) != std::wstring_view::npos) c = L'·';
  }
  return name;
}

void EnsureVertGjBlock(const std::wstring& layer, const std::wstring& blockName, cad::Database* db,
                       int mode) {
  if (!db) db = cad::workingDatabase();
  if (!db) return;
  GetOrCreateLayer(layer, db);
  cad::ObjectId existing = db->blockId(blockName);
  if (!existing.isNull()) {
    if (mode != 1) return;
    cad::ObjectPtr<cad::BlockRecord> block(existing, cad::OpenMode::ForWrite);
    if (!block) return;
    for (cad::ObjectId e : block->entityIds()) {
      cad::ObjectPtr<cad::Entity> ent(e, cad::OpenMode::ForWrite);
      if (ent) ent->erase();
    }
    appendOriginPoint(block.get());
    return;
  }
  cad::ObjectPtr<cad::BlockTable> table(db->blockTableId(), cad::OpenMode::ForWrite);
  if (!table) return;
  auto record = std::make_unique<cad::BlockRecord>();
  if (record->setName(blockName) != cad::Status::Ok) return;
  cad::ObjectId blockId;
  if (table->add(std::move(record), &blockId) != cad::Status::Ok) return;
  cad::ObjectPtr<cad::BlockRecord> block(blockId, cad::OpenMode::ForWrite);
  if (block) appendOriginPoint(block.get());
}

void CreateLinearGjEntity(cad::ObjectId& id, const std::wstring& name, const std::wstring& number,
                          const geom::Point3d& start, const geom::Point3d& end, double bulge,
                          int vertical) {
  id = cad::ObjectId();
  static const std::wstring sloped = kGjKindSloped, riser = kGjKindRiser;
  cad::ObjectId made;
  bool stamped = false;
  if (vertical == 0) {
    // A run is stamped in the open that appends it. Its two vertices are
    // given straight (as an open polyline of width 0 is made of a point
    // list): runs are made by the hundred thousand.
    auto pl = std::make_unique<cad::Polyline>();
    pl->addVertexAt(0, geom::Point2d(start.x, start.y), bulge, 0.0, 0.0);
    pl->addVertexAt(1, geom::Point2d(end.x, end.y), 0.0, 0.0, 0.0);
    pl->setClosed(false);
    cad::Polyline* raw = pl.get();
    bool locked = false;
    if (const cad::ObjectId layer = lastRunLayer(name, locked); !layer.isNull()) {
      pl->setLayer(layer);
      made = AppendToModelSpace(std::move(pl), std::wstring(), nullptr);
    } else {
      made = AppendToModelSpace(std::move(pl), name, nullptr);
      if (!made.isNull()) {
        locked = OnLockedLayer(*raw);
        keepRunLayer(name, raw->layerId());
      }
    }
    if (made.isNull()) return;
    stamped = !locked && SetGjSpecial(&number, &sloped, raw, &start.z, &end.z);
    raw->close();
  } else if (vertical == 1) {
    if (std::fabs(end.z - start.z) < 1) return;
    const std::wstring blockName = VertGjBlockName(number);
    EnsureVertGjBlock(name, blockName, nullptr, 0);
    made = InsertBlockRef(blockName, geom::Point3d(start.x, start.y, 0), 0.0, cad::Scale3d{},
                          geom::Vector3d(0, 0, 1), name, nullptr);
    if (made.isNull()) return;
    stamped = SetGjSpecial(&number, &riser, made, &start.z, &end.z);
  } else {
    return;
  }
  if (!stamped) {
    eraseUnfinished(made);
    return;
  }
  id = made;
}

bool IsSegmentNotOnSegment(const geom::Point3d& aStart, const geom::Point3d& aEnd,
                           const geom::Point3d& bStart, const geom::Point3d& bEnd) {
  if (!(aEnd - aStart).isParallelTo(bEnd - bStart, kParallelTol)) return true;
  const double length = aStart.distanceTo(aEnd);
  auto onA = [&](const geom::Point3d& p) {
    return std::fabs(p.distanceTo(aStart) + p.distanceTo(aEnd) - length) < 1;
  };
  return !(onA(bStart) && onA(bEnd));
}

bool RemoveOverlappedSegments(GjSegmentArray& segments, const geom::Point3d& start,
                              const geom::Point3d& end) {
  for (std::size_t i = 0; i < segments.size();) {
    const GjSegment& s = segments[i];
    if (!IsSegmentNotOnSegment(s.start, s.end, start, end)) return false;
    if (!IsSegmentNotOnSegment(start, end, s.start, s.end)) {
      EraseEntity(s.id);
      segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  return true;
}

bool CheckGjOverlap(const std::wstring& layer, cad::ObjectId id) {
  cad::Extents3d ext;
  {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) return false;
    // Without extents there is nothing to compare against: keep the entity.
    if (ent->getGeomExtents(ext) != cad::Status::Ok || !ext.isValid()) return true;
  }
  geom::Point3d lo = ext.minPoint, hi = ext.maxPoint;
  if (IsEqualPointXY(lo, hi, 1)) {
    lo = geom::Point3d(lo.x - 10, lo.y - 10, 0);
    hi = geom::Point3d(hi.x + 10, hi.y + 10, 0);
  }
  std::wstring kind;
  double z1 = 0, z2 = 0;
  GetGjSpecial(id, &kind, &z1, &z2);

  if (kind == kGjKindPoint) {
    geom::Point3d p;
    std::wstring blockName;
    {
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (!ref) return false;
      p = ref->position();
      if (!blockNameOf(ref.get(), blockName)) return false;
    }
    const cad::ObjectIdArray candidates = crossingOnLayerAt(layer, lo, hi, p);
    double z = 0;
    GetPointGjSpecial(id, nullptr, &z, nullptr);
    p.z = z;
    for (cad::ObjectId c : candidates) {
      if (c == id) continue;
      std::wstring ck;
      double cz = 0;
      GetPointGjSpecial(c, &ck, &cz, nullptr);
      if (ck != kGjKindPoint) continue;
      cad::ObjectPtr<cad::BlockReference> ref(c, cad::OpenMode::ForRead);
      if (!ref) continue;
      std::wstring cName;
      if (!blockNameOf(ref.get(), cName)) continue;
      geom::Point3d q = ref->position();
      q.z = cz;
      if (cName == blockName && InSamePlace(p.distanceTo(q))) return false;
    }
    return true;
  }
  const cad::ObjectIdArray candidates = crossingOnLayer(layer, lo, hi);
  if (isRiserKind(kind)) {
    geom::Point3d p;
    {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) return false;
      // Risers are block references; a through-pipe drawn otherwise has no
      // insertion point to compare.
      auto* ref = cad::cast<cad::BlockReference>(ent.get());
      if (!ref) return true;
      p = ref->position();
    }
    for (cad::ObjectId c : candidates) {
      if (c == id) continue;
      std::wstring ck;
      double c1 = 0, c2 = 0;
      GetGjSpecial(c, &ck, &c1, &c2);
      if (!isRiserKind(ck)) continue;
      cad::ObjectPtr<cad::BlockReference> ref(c, cad::OpenMode::ForRead);
      if (!ref) continue;
      if (p.distanceTo(ref->position()) < 10 &&
          std::fabs(std::min(z1, z2) - std::min(c1, c2)) < 10 &&
          std::fabs(std::max(z1, z2) - std::max(c1, c2)) < 10)
        return false;
    }
  } else if (kind == kGjKindSloped) {
    geom::Point3d p0, p1;
    {
      cad::ObjectPtr<cad::Curve> curve(id, cad::OpenMode::ForRead);
      if (!curve) return false;
      p0 = curve->startPoint();
      p1 = curve->endPoint();
    }
    p0.z = z1;
    p1.z = z2;
    for (cad::ObjectId c : candidates) {
      if (c == id) continue;
      std::wstring ck;
      double c1 = 0, c2 = 0;
      GetGjSpecial(c, &ck, &c1, &c2);
      if (ck != kGjKindSloped) continue;
      cad::ObjectPtr<cad::Curve> curve(c, cad::OpenMode::ForRead);
      if (!curve) continue;
      geom::Point3d q0 = curve->startPoint(), q1 = curve->endPoint();
      q0.z = c1;
      q1.z = c2;
      if ((p0.distanceTo(q0) < 3 && p1.distanceTo(q1) < 3) ||
          (p0.distanceTo(q1) < 3 && p1.distanceTo(q0) < 3))
        return false;
    }
  }
  return true;
}

void WatchClickProc(const ed::Msg* msg) {
  if (!msg) return;
  if (msg->message == ed::kWmLButtonDown) {
    g_clickWatchFlag = WatchedKey::LeftClick;
  } else if (msg->message == ed::kWmRButtonDown ||
             (msg->message == ed::kWmChar && msg->wParam == 13)) {
    g_clickWatchFlag = WatchedKey::Finish;
  }
}
