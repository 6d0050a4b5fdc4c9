// Copying objects between and within databases.
#include <functional>
#include <unordered_map>

#include "platform/cad/internal.h"

namespace cad {

namespace {

// Copies one object (and what it owns: attributes, extension dictionary and
// its entries) into database d under owner; ids are remapped where known.
ObjectId cloneInto(Database::Impl& d, const DbObject& src, ObjectId owner, IdMapping& map, bool primary) {
  // The clone carries the extended data but no id, owner or extension dictionary, so the layer,
  // text style, attributes and dictionaries below are filled in for database d.
  auto c = src.clone();
  // Layers and other references by id: when the source lives in another
  // database, map by name.
  if (auto* e = cast<Entity>(c.get())) {
    Database* srcDb = src.database();
    // Databases are told apart by serial; a source outside any database takes the else branch and
    // keeps its layer id as it is.
    if (srcDb && srcDb->impl().serial != d.serial) {
      ObjectId lid = d.self->layerId(static_cast<const Entity&>(src).layer());
      // A layer name that d lacks falls back to d's layer zero.
      if (lid.isNull()) lid = d.layerZero;
      DbObject::Internal::layerId(*e) = lid;
      if (auto* t = cast<Text>(e)) {
        ObjectId st;
        // The source style is looked up by name in d only while its slot still holds it; with no
        // match the copy takes d's header text style.
        if (Slot* ss = slotOf(t->textStyle()); ss && !ss->vanished)
          st = d.self->textStyleId(static_cast<SymbolTableRecord*>(ss->obj.get())->name());
        t->setTextStyle(st.isNull() ? d.header.textstyle : st);
      }
    } else {
      DbObject::Internal::layerId(*e) = static_cast<const Entity&>(src).layerId();
    }
  }
  // Each application named in the copy's extended data is registered in d before the copy becomes
  // resident there.
  for (const auto& app : c->xDataApps()) d.self->registerApp(app);
  ObjectId nid = d.add(std::move(c), owner);
  // Only the objects copied directly from the caller's list are marked primary; attributes,
  // extension dictionaries and dictionary entries are recorded as not primary.
  map.assign({src.objectId(), nid, true, primary});
  DbObject* obj = d.slot(nid)->obj.get();
  if (auto* br = cast<BlockReference>(&src)) {
    auto* nbr = static_cast<BlockReference*>(obj);
    for (ObjectId a : br->attributeIds()) {
      Slot* s = slotOf(a);
      // Vanished or erased attributes are not copied, so the copy may hold fewer attributes than
      // the source.
      if (!s || s->vanished || s->obj->isErased()) continue;
      ObjectId na = cloneInto(d, *s->obj, nid, map, false);
      // Attributes belong to the copy directly.
      nbr->attributeIdsMutable().push_back(na);
    }
  }
  if (!src.extensionDictionary().isNull()) {
    Slot* s = slotOf(src.extensionDictionary());
    if (s && !s->vanished && !s->obj->isErased()) {
      // The extension dictionary is copied with the new object as its owner, and its entries come
      // along through the dictionary branch below.
      ObjectId nd = cloneInto(d, *s->obj, nid, map, false);
      DbObject::Internal::setExtDict(*obj, nd);
    }
  }
  if (auto* dict = cast<Dictionary>(&src)) {
    auto* nd = static_cast<Dictionary*>(obj);
    // The cloned entries still name the source's objects, so the list is emptied and rebuilt with
    // the ids of fresh copies under the same keys.
    nd->entriesMutable().clear();
    for (const auto& en : dict->entries()) {
      Slot* s = slotOf(en.id);
      if (!s || s->vanished) continue;
      ObjectId ne = cloneInto(d, *s->obj, nid, map, false);
      nd->entriesMutable().push_back({en.key, ne});
    }
  }
  return nid;
}

}  // namespace

// Every check runs before anything changes: a bad owner or any bad id returns with the database
// untouched, while erased entities pass the checks and are then skipped.
Status Database::deepCloneObjects(const ObjectIdArray& ids, ObjectId ownerId, IdMapping& mapping) {
  mapping.dest_ = this;
  Slot* os = impl_->slot(ownerId);
  if (!os || os->vanished) return Status::InvalidInput;
  auto* owner = cast<BlockRecord>(os->obj.get());
  if (!owner) return Status::WrongObjectType;
  for (ObjectId id : ids) {
    Slot* s = slotOf(id);
    if (!s || s->vanished) return Status::InvalidObjectId;
    if (!cast<Entity>(s->obj.get())) return Status::WrongObjectType;
  }
  // The owner's state is recorded once, before its entity list grows, so an undo can restore the
  // list.
  impl_->recordChange(slotIndexOf(ownerId));
  for (ObjectId id : ids) {
    Slot* s = slotOf(id);
    if (s->obj->isErased()) continue;
    ObjectId nid = cloneInto(*impl_, *s->obj, ownerId, mapping, true);
    owner->entities_.push_back(nid);
  }
  return Status::Ok;
}

// A name that is invalid or already used as a block returns before any layer, style or block is
// added.
Status Database::insert(ObjectId& blockId, std::wstring_view blockName, Database& source, bool) {
  blockId = {};
  if (!isValidSymbolName(blockName, true)) return Status::InvalidSymbolName;
  if (!this->blockId(blockName).isNull()) return Status::DuplicateRecordName;
  // Layers and text styles the source uses are copied when absent here.
  auto* srcLayers = static_cast<SymbolTable*>(source.impl().slot(source.layerTableId())->obj.get());
  for (ObjectId lid : srcLayers->recordIds()) {
    auto* l = static_cast<LayerRecord*>(slotOf(lid)->obj.get());
    // Layers are matched by name; an existing layer of the same name is kept as it is and the
    // source's one is not copied.
    if (!layerId(l->name()).isNull()) continue;
    auto* table = static_cast<SymbolTable*>(impl_->slot(impl_->layerTable)->obj.get());
    impl_->recordChange(slotIndexOf(impl_->layerTable));
    auto nl = l->clone();
    ObjectId nid = impl_->add(std::move(nl), impl_->layerTable);
    table->records_.push_back(nid);
  }
  auto* srcStyles = static_cast<SymbolTable*>(source.impl().slot(source.textStyleTableId())->obj.get());
  for (ObjectId sid : srcStyles->recordIds()) {
    auto* st = static_cast<TextStyleRecord*>(slotOf(sid)->obj.get());
    if (!textStyleId(st->name()).isNull()) continue;
    auto* table = static_cast<SymbolTable*>(impl_->slot(impl_->textStyleTable)->obj.get());
    impl_->recordChange(slotIndexOf(impl_->textStyleTable));
    ObjectId nid = impl_->add(st->clone(), impl_->textStyleTable);
    table->records_.push_back(nid);
  }
  auto* bt = static_cast<SymbolTable*>(impl_->slot(impl_->blockTable)->obj.get());
  impl_->recordChange(slotIndexOf(impl_->blockTable));
  auto rec = std::make_unique<BlockRecord>();
  static_cast<SymbolTableRecord&>(*rec).name_ = std::wstring(blockName);
  ObjectId nb = impl_->add(std::move(rec), impl_->blockTable);
  bt->records_.push_back(nb);
  IdMapping map;
  // With no ids this call only points the mapping at this database and records the new block's
  // state.
  Status s = deepCloneObjects({}, nb, map);
  if (s != Status::Ok) return s;
  auto* block = static_cast<BlockRecord*>(impl_->slot(nb)->obj.get());
  auto* srcMs = static_cast<BlockRecord*>(source.impl().slot(source.modelSpaceId())->obj.get());
  for (ObjectId id : srcMs->entityIds(true)) {
    Slot* es = slotOf(id);
    // Source model space entities are copied as primary into the new block, and their layers and
    // styles are resolved by name.
    ObjectId nid = cloneInto(*impl_, *es->obj, nb, map, true);
    block->entities_.push_back(nid);
  }
  // Nested references point at blocks of the source: copy those blocks by name.
  std::function<ObjectId(ObjectId)> copyBlock = [&](ObjectId srcBlock) -> ObjectId {
    Slot* s = slotOf(srcBlock);
    if (!s || s->vanished) return {};
    auto* b = static_cast<BlockRecord*>(s->obj.get());
    ObjectId here = this->blockId(b->name());
    if (!here.isNull()) return here;
    auto nr = std::make_unique<BlockRecord>();
    static_cast<SymbolTableRecord&>(*nr).name_ = b->name();
    nr->origin_ = b->origin();
    ObjectId nid = impl_->add(std::move(nr), impl_->blockTable);
    bt->records_.push_back(nid);
    for (ObjectId eid : b->entityIds(true)) {
      ObjectId ne = cloneInto(*impl_, *slotOf(eid)->obj, nid, map, false);
      static_cast<BlockRecord*>(impl_->slot(nid)->obj.get())->entities_.push_back(ne);
      if (auto* br = cast<BlockReference>(impl_->slot(ne)->obj.get())) br->block_ = copyBlock(br->block_);
    }
    return nid;
  };
  for (ObjectId eid : block->entities_)
    if (auto* br = cast<BlockReference>(impl_->slot(eid)->obj.get())) {
      // Only references still pointing into another database are redirected; those already local
      // stay as they are.
      if (br->block_.database() != this) br->block_ = copyBlock(br->block_);
    }
  blockId = nb;
  return Status::Ok;
}

}  // namespace cad
