/*
 * Creates entities and appends them to model space, and erases, transforms, highlights and
 * converts existing ones. All Add functions build a non-resident entity, then hand it to
 * AppendToModelSpace. That function leaves the entity open, so each caller closes it only when a
 * non-null id came back. On failure the entity has already been deleted, and its pointer must not
 * be touched. The selection-set helpers convert between id arrays and editor selection sets in
 * both directions.
 */
#include "module/toolkit/entities.h"

#include <algorithm>
#include <cmath>

#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "platform/editor/cmdline.h"

namespace {

cad::Database* dbOrWorking(cad::Database* db) { return db ? db : cad::workingDatabase(); }

// Closed polylines smaller than this (square drawing units) are refused.
constexpr double kMinClosedArea = 1.0;

}  // namespace

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

cad::ObjectId AppendToModelSpace(cad::Entity* ent, const std::wstring& layer, cad::Database* db) {
  // Wrapping the raw pointer at once means every early return below deletes it, so a failed append
  // leaves no orphan.
  return AppendToModelSpace(std::unique_ptr<cad::Entity>(ent), layer, db);
}

cad::ObjectId AppendToModelSpace(std::unique_ptr<cad::Entity> ent, const std::wstring& layer,
                                 cad::Database* db) {
  cad::ObjectId id;
  if (!ent) return id;
  db = dbOrWorking(db);
  if (!db) return id;  // the entity is deleted with ent
  if (!layer.empty()) {
    cad::ObjectId layerId = GetOrCreateLayer(layer, db);
    // A layer that can be neither found nor created leaves the entity on its own layer; the append
    // still goes on.
    if (!layerId.isNull()) ent->setLayer(layerId);
  }
  cad::ObjectPtr<cad::BlockRecord> space(db->modelSpaceId(), cad::OpenMode::ForWrite);
  if (!space) return id;
  // The raw pointer is taken before the append because ent keeps ownership until the append
  // succeeds; a refused append lets ent delete it on return.
  cad::Entity* raw = ent.get();
  if (space->appendEntity(raw, &id) != cad::Status::Ok) return cad::ObjectId();
  ent.release();  // the database owns it now; it stays open for the caller
  return id;
}

bool OnLockedLayer(const cad::Entity& ent) {
  cad::ObjectPtr<cad::LayerRecord> layer(ent.layerId(), cad::OpenMode::ForRead, true);
  return layer && layer->isLocked();
}

cad::ObjectId AddLine(const geom::Point3d& start, const geom::Point3d& end, const std::wstring& layer,
                      cad::Database* db) {
  auto* line = new cad::Line(start, end);
  cad::ObjectId id = AppendToModelSpace(line, layer, db);
  // Closed only on success: on failure AppendToModelSpace has already deleted the line.
  if (!id.isNull()) line->close();
  return id;
}

std::unique_ptr<cad::Curve> MakeSegmentCurve(const geom::Point3d& start, const geom::Point3d& end,
                                             double bulge) {
  // Only an exact zero gives a line; any tiny bulge still makes an arc.
  if (bulge == 0.0) return std::make_unique<cad::Line>(start, end);
  geom::Point3d centre;
  double radius = 0;
  GetSegmentArcCenter(start, end, bulge, centre, &radius);
  // Both angles are measured about the same normal, so the arc runs counter-clockwise about it
  // from a0 to a1. With -Z for a negative bulge, that is clockwise in plan, matching the bulge
  // sign.
  geom::Vector3d normal(0, 0, bulge > 0 ? 1 : -1);
  double a0 = AngleFromXAxis(start - centre, normal);
  double a1 = AngleFromXAxis(end - centre, normal);
  return std::make_unique<cad::Arc>(centre, normal, radius, a0, a1);
}

std::unique_ptr<cad::Polyline> MakePolyline(const PointList& points, const BulgeList& bulges,
                                            bool closed, double width) {
  if (points.size() < 2) return nullptr;
  auto pl = std::make_unique<cad::Polyline>();
  for (size_t i = 0; i < points.size(); ++i) {
    // Missing bulges are 0: with three points and bulges {0.5}, only the first segment is curved.
    double b = i < bulges.size() ? bulges[i] : 0.0;
    pl->addVertexAt(unsigned(i), points[i].toPlan(), b, width, width);
  }
  pl->minimizeMemory();
  // Closed is set before the area is read, so the area is that of the closed outline.
  pl->setClosed(closed);
  if (closed) {
    double area = 0;
    // fabs ignores the winding direction. A closed square of side 0.9 (area 0.81) is refused, as
    // is one whose area cannot be computed; pl is deleted on return.
    if (pl->getArea(area) != cad::Status::Ok || std::fabs(area) < kMinClosedArea) return nullptr;
  }
  return pl;
}

std::unique_ptr<cad::Polyline> MakeSegmentPolyline(const geom::Point3d& start, const geom::Point3d& end,
                                                   double bulge, double width) {
  // The second bulge belongs to the closing segment, which an open polyline never draws.
  return MakePolyline({start, end}, {bulge, 0.0}, false, width);
}

cad::ObjectId AddPolyline(const PointList& points, const BulgeList& bulges, bool closed, double width,
                          const std::wstring& layer, cad::Database* db) {
  auto pl = MakePolyline(points, bulges, closed, width);
  if (!pl) return cad::ObjectId();
  // Kept before the move because pl is empty afterwards; it is used only when the append
  // succeeded.
  cad::Polyline* raw = pl.get();
  cad::ObjectId id = AppendToModelSpace(std::move(pl), layer, db);
  if (!id.isNull()) raw->close();
  return id;
}

std::unique_ptr<cad::Text> MakeText(const geom::Point3d& position, const std::wstring& text, double height,
                                    double rotation, double widthFactor, int horizontalMode, int verticalMode) {
  auto t = std::make_unique<cad::Text>(position, text, cad::ObjectId(), height, rotation);
  t->setHorizontalMode(horizontalMode);
  t->setVerticalMode(verticalMode);
  // With the alignment point equal to the position, left-base and any other justification all put
  // the text at the given position.
  t->setAlignmentPoint(position);
  t->setWidthFactor(widthFactor);
  return t;
}

cad::ObjectId AddText(const geom::Point3d& position, const std::wstring& text, double height,
                      double rotation, double widthFactor, const std::wstring& layer, cad::Database* db,
                      int horizontalMode, int verticalMode) {
  auto t = MakeText(position, text, height, rotation, widthFactor, horizontalMode, verticalMode);
  cad::Text* raw = t.get();
  cad::ObjectId id = AppendToModelSpace(std::move(t), layer, db);
  if (!id.isNull()) raw->close();
  return id;
}

cad::ObjectId InsertBlockRef(const std::wstring& blockName, const geom::Point3d& position,
                             double rotation, const cad::Scale3d& scale, const geom::Vector3d& normal,
                             const std::wstring& layer, cad::Database* db) {
  cad::ObjectId id;
  db = dbOrWorking(db);
  if (!db) return id;
  cad::ObjectPtr<cad::BlockTable> table(db->blockTableId(), cad::OpenMode::ForWrite);
  if (!table) return id;
  cad::ObjectId blockId = table->getAt(blockName);
  if (blockId.isNull()) return id;
  auto ref = std::make_unique<cad::BlockReference>(position, blockId);
  ref->setRotation(rotation);
  ref->setScaleFactors(scale);
  ref->setNormal(normal);
  if (!layer.empty()) {
    cad::ObjectId layerId = db->layerId(layer);  // not created: a missing layer leaves the default
    if (!layerId.isNull()) ref->setLayer(layerId);
  }
  cad::ObjectPtr<cad::BlockRecord> space(db->modelSpaceId(), cad::OpenMode::ForWrite);
  if (!space) return id;
  if (space->appendEntity(std::move(ref), &id) != cad::Status::Ok) return cad::ObjectId();
  return id;
}

cad::ObjectId AddSolidHatch(cad::ObjectId boundary, const std::wstring& layer, cad::Database* db) {
  auto hatch = std::make_unique<cad::Hatch>();
  hatch->setNormal(geom::Vector3d(0, 0, 1));
  hatch->setElevation(0.0);
  hatch->setPattern(cad::Hatch::kPreDefined, L"SOLID");
  hatch->setAssociative(true);
  // The boundary id must name an entity a hatch loop accepts; on refusal the message is printed
  // and hatch is freed on return.
  if (hatch->appendLoop(cad::Hatch::kExternal, cad::ObjectIdArray{boundary}) != cad::Status::Ok) {
    ed::printText(kHatchFailedMessage);
    return cad::ObjectId();
  }
  // The hatch is evaluated from its loop before the append.
  hatch->evaluateHatch();
  cad::Hatch* raw = hatch.get();
  cad::ObjectId id = AppendToModelSpace(std::move(hatch), layer, db);
  if (!id.isNull()) raw->close();
  return id;
}

// ---------------------------------------------------------------------------
// Editing and selection
// ---------------------------------------------------------------------------

cad::Status EraseEntity(cad::ObjectId id) {
  cad::Entity* ent = nullptr;
  cad::Status s = cad::openObject(ent, id, cad::OpenMode::ForWrite);
  if (s != cad::Status::Ok) return s;
  // The entity is closed even when erase fails, so it is never left open; the erase error wins
  // over the close status.
  cad::Status erased = ent->erase();
  cad::Status closed = ent->close();
  return erased != cad::Status::Ok ? erased : closed;
}

int EraseEntities(const cad::ObjectIdArray& ids) {
  int n = 0;
  for (cad::ObjectId id : ids)
    if (EraseEntity(id) == cad::Status::Ok) ++n;
  return n;
}

void EraseLayerEntities(const std::wstring& layers) {
  StringArray names;
  SplitString(layers, L",", names);
  // Three states per name: -1 for a layer not found, 0 for unlocked, 1 for locked. Only found
  // layers get their state put back below.
  std::vector<int> wasLocked(names.size(), -1);  // -1: no such layer
  for (size_t i = 0; i < names.size(); ++i) {
    bool locked = false;
    if (!GetLayerFlags(names[i], nullptr, nullptr, &locked, nullptr)) continue;
    wasLocked[i] = locked ? 1 : 0;
    // Unlocked before collecting so the write opens in EraseEntity are not refused on a locked
    // layer.
    SetLayerLocked(names[i], false, nullptr);
  }
  cad::ObjectIdArray ids;
  // An empty number list takes every entity on those layers, with or without a component number.
  CollectIdsByLayerAndNumber(layers, L"", ids, nullptr);
  EraseEntities(ids);
  for (size_t i = 0; i < names.size(); ++i)
    if (wasLocked[i] >= 0) SetLayerLocked(names[i], wasLocked[i] == 1, nullptr);
}

void RotateEntity(cad::ObjectId id, double angle, const geom::Point3d& base, const geom::Vector3d& axis) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
  if (ent) ent->transformBy(geom::Matrix3d::rotation(angle, axis, base));
}

void MoveEntity(cad::ObjectId id, const geom::Vector3d& offset) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
  if (ent) ent->transformBy(geom::Matrix3d::translation(offset));
}

void HighlightEntities(const cad::ObjectIdArray& ids, int flag) {
  for (cad::ObjectId id : ids) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    // Only the exact value 1 highlights; 0, 2 or -1 all unhighlight.
    if (flag == 1)
      ent->highlight();
    else
      ent->unhighlight();
  }
}

bool ContainsId(const cad::ObjectIdArray& ids, cad::ObjectId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int IdsToSS(const cad::ObjectIdArray& ids, ed::SelSet& ss) {
  ss = 0;
  // A null id with a null set creates a new empty set in ss. If that fails, ss stays 0 and nothing
  // is added.
  if (ed::ssAdd(cad::ObjectId(), 0, ss) != ed::kNormal) return 0;
  int added = 0;
  for (cad::ObjectId id : ids) {
    // Null and erased ids are dropped before any open is tried.
    if (id.isNull() || id.isErased()) continue;
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);  // only entities convert
    if (!ent) continue;
    // Closed at once: the open only checks that the id names an entity.
    ent.close();
    // Duplicates in the array go into the set once and are not counted again.
    if (ed::ssMember(ss, id)) continue;
    ed::SelSet same = ss;
    // The set is added to in place; same names that same set afterwards.
    if (ed::ssAdd(id, ss, same) == ed::kNormal) ++added;
  }
  return added;
}

void SSToIds(ed::SelSet ss, cad::ObjectIdArray& ids) {
  ids.clear();
  std::int32_t n = 0;
  // A null set, an unreadable length or an empty set all leave ids empty.
  if (ss == 0 || ed::ssLength(ss, n) != ed::kNormal || n <= 0) return;
  ids.resize(size_t(n));
  for (std::int32_t i = 0; i < n; ++i) {
    cad::ObjectId id;
    // A member that cannot be read keeps the default null id at its index, so positions still
    // match the set.
    if (ed::ssName(ss, i, id) == ed::kNormal) ids[size_t(i)] = id;
  }
}
