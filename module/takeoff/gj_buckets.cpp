#include "module/takeoff/gj_buckets.h"

#include <unordered_map>

#include "module/toolkit/strings.h"
#include "module/toolkit/type_registry.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"

namespace {

// The kinds by name, and their names joined into one layer list, in slot
// order (the registry's bucket slots; 轴网 and 辅助轴网 share slot 1).
struct KindIndex {
  std::unordered_map<std::wstring, int> slotByName;
  std::wstring layerList;
  KindIndex() {
    StringArray names;
    for (const GjBucketSlot& k : GjBucketSlots()) {
      slotByName.emplace(k.name, k.slot);
      names.push_back(k.name);
    }
    layerList = JoinCommaList(names);
  }
};

const KindIndex& kindIndex() {
  static const KindIndex index;
  return index;
}

bool isUnusedSlot(int slot) { return slot == 24 || slot == 28 || slot == 29; }

}  // namespace

int GjKindSlot(const std::wstring& name) {
  auto it = kindIndex().slotByName.find(name);
  return it == kindIndex().slotByName.end() ? -1 : it->second;
}

const std::wstring& GjKindLayerList() { return kindIndex().layerList; }

void ClearGjBuckets(GjBuckets& buckets) {
  for (int slot = 1; slot < kGjSlotCount; ++slot)
    if (!isUnusedSlot(slot)) buckets.slots[slot].clear();
}

const AxisLocator& FloorAxisLocator(GjBuckets& buckets) {
  if (!buckets.axes) buckets.axes = std::make_unique<AxisLocator>(buckets.slots[kGjAxisSlot]);
  return *buckets.axes;
}

void SortFloorGjIntoBuckets(GjBuckets& buckets) {
  ClearGjBuckets(buckets);
  buckets.axes.reset();
  cad::ObjectIdArray& all = buckets.slots[0];
  all.clear();
  cad::Database* db = buckets.database ? buckets.database : cad::workingDatabase();
  if (!db) return;
  // The kind layers by id, each with its slot (names compared exactly), so
  // that one pass over model space sorts every entity by the layer it is on.
  std::unordered_map<cad::ObjectId, int> slotOfLayer;
  {
    cad::ObjectPtr<cad::LayerTable> layers(db->layerTableId(), cad::OpenMode::ForRead);
    if (!layers) return;
    for (cad::ObjectId rid : layers->recordIds()) {
      cad::ObjectPtr<cad::LayerRecord> rec(rid, cad::OpenMode::ForRead);
      if (!rec) continue;
      const int slot = GjKindSlot(rec->name());
      if (slot > 0) slotOfLayer.emplace(rid, slot);
    }
  }
  cad::ObjectPtr<cad::BlockTable> blocks(db->blockTableId(), cad::OpenMode::ForRead);
  if (!blocks) return;
  cad::ObjectPtr<cad::BlockRecord> space(blocks->getAt(cad::kModelSpace), cad::OpenMode::ForRead);
  if (!space) return;
  // Model space's own list in its order; an erased entity refuses the open.
  // Entities drawn one after another mostly share their layer: the last
  // layer's slot (0: no kind's layer) is kept.
  cad::ObjectId lastLayer;
  int lastSlot = 0;
  bool haveLast = false;
  for (cad::ObjectId id : space->entities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    const cad::ObjectId layer = ent->layerId();
    if (!haveLast || layer != lastLayer) {
      auto it = slotOfLayer.find(layer);
      lastLayer = layer;
      lastSlot = it == slotOfLayer.end() ? 0 : it->second;
      haveLast = true;
    }
    if (lastSlot == 0) continue;
    all.push_back(id);
    buckets.slots[lastSlot].push_back(id);
  }
}
