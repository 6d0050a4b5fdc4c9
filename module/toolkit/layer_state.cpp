/*
 * Notes what a command starts from: the working database, its current layer and each layer's
 * colour, then reads the change cursor once so that only later changes count. The destructor asks
 * somethingDrawn whether any object changed since then is an entity. Only when none is, and the
 * same database is still the working one, it writes back each colour that differs and restores the
 * current layer.
 */
#include "module/toolkit/layer_state.h"

#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/tables.h"

KeepLayersWhenNothingDrawn::KeepLayersWhenNothingDrawn() : db_(cad::workingDatabase()) {
  if (!db_) return;
  clayer_ = db_->clayer();
  {
    cad::ObjectPtr<cad::LayerTable> table(db_->layerTableId(), cad::OpenMode::ForRead);
    if (!table) return;
    for (const cad::ObjectId id : table->recordIds()) {
      cad::ObjectPtr<cad::LayerRecord> rec(id, cad::OpenMode::ForRead);
      if (rec) colours_.emplace_back(id, rec->color());
    }
  }
  std::vector<cad::ObjectId> ignored;
  // The changes read here are thrown away; the call matters only for moving the cursor, so that
  // changes made before the scope began are not counted.
  db_->changesSince(cursor_, ignored);  // starts the cursor here
}

bool KeepLayersWhenNothingDrawn::somethingDrawn() {
  std::vector<cad::ObjectId> changed;
  // A drawing read afresh in the meantime counts as changed.
  if (!db_->changesSince(cursor_, changed)) return true;
  for (cad::ObjectId id : changed) {
    cad::ObjectPtr<cad::DbObject> obj;
    // An object that cannot be opened counts as drawn, so in doubt the command's layer changes are
    // kept.
    if (obj.open(id, cad::OpenMode::ForRead, true) != cad::Status::Ok) return true;
    if (cad::isKindOf<cad::Entity>(obj.get())) return true;
  }
  return false;
}

KeepLayersWhenNothingDrawn::~KeepLayersWhenNothingDrawn() {
  // The drawing the command started in must still be the working one.
  if (!db_ || db_ != cad::workingDatabase() || somethingDrawn()) return;
  for (const auto& [id, colour] : colours_) {
    {
      // The read-only open closes at the end of this block, before the write open below, and a
      // layer whose colour is already right is never opened for write.
      cad::ObjectPtr<cad::LayerRecord> rec(id, cad::OpenMode::ForRead);
      if (!rec || rec->color() == colour) continue;
    }
    cad::ObjectPtr<cad::LayerRecord> w(id, cad::OpenMode::ForWrite);
    if (w) w->setColor(colour);
  }
  // The noted layer is set back only while it still exists: a null or erased id is skipped and the
  // current layer stays as the command left it.
  if (db_->clayer() != clayer_ && !clayer_.isNull() && !clayer_.isErased()) db_->setClayer(clayer_);
}
