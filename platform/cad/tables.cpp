// Symbol tables, block records, dictionaries and xrecords.
#include <algorithm>
#include <cwctype>

#include "platform/cad/internal.h"

// Returns from the enclosing function with the status assertWriteEnabled gives when it is not Ok.
// Each setter places it after its argument checks, so a bad argument is reported before a
// write-state failure and no field changes before it. The `return s_` is the body of the unbraced
// if, and the caller's semicolon ends it.
#define KIV_WRITE                                              \
  if (Status s_ = assertWriteEnabled(); s_ != Status::Ok) \
  return s_

namespace cad {

// Copies the name and upper-cases each wide character with towupper, the same folding that
// namesEqual and nameKey use.
std::wstring foldName(std::wstring_view name) {
  std::wstring r(name);
  for (auto& c : r) c = wchar_t(std::towupper(std::wint_t(c)));
  return r;
}

// Names of different lengths are never equal. Characters are folded only where they differ: for
// "Layer" against "LAYER", 'a' and 'A' both fold to 'A', so the names match.
bool namesEqual(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && std::towupper(std::wint_t(a[i])) != std::towupper(std::wint_t(b[i]))) return false;
  return true;
}

// Rejects empty names, names over 255 characters, a space at either end, control characters below
// 32, U+FFFD, surrogate halves and values past 0x10FFFF. Each listed punctuation mark is also
// refused, so "*U12" passes only with allowLeadingStar, and "A*B" never passes.
bool isValidSymbolName(std::wstring_view name, bool allowLeadingStar) {
  if (name.empty() || name.size() > 255) return false;
  if (name.front() == L' ' || name.back() == L' ') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    if (c < 32 || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF) || std::uint32_t(c) > 0x10FFFF) return false;
    // The continue skips the punctuation check for a '*' at position 0 only.
    if (c == L'*' && i == 0 && allowLeadingStar) continue;
    if (std::wstring_view(L"<>/\\\":;?*|,=`").find(c) != std::wstring_view::npos) return false;
  }
  return true;
}

// A looser test than isValidSymbolName: up to 2049 characters, with spaces at the ends, the listed
// punctuation and U+FFFD all allowed. It rejects only control characters, surrogate halves and
// out-of-range values.
bool isReadableSymbolName(std::wstring_view name) {
  if (name.empty() || name.size() > 2049) return false;
  for (wchar_t c : name)
    if (c < 32 || (c >= 0xD800 && c <= 0xDFFF) || std::uint32_t(c) > 0x10FFFF) return false;
  return true;
}

// ---------------------------------------------------------------- records

Status SymbolTableRecord::setName(std::wstring_view name) {
  // Block records may take names starting with '*'.
  bool block = kind() == Kind::BlockRecord;
  if (!isValidSymbolName(name, block)) return Status::InvalidSymbolName;
  // A change of case only skips the owner checks: has(name) would find this very record and refuse
  // the rename as a duplicate.
  if (namesEqual(name, name_)) {
    KIV_WRITE;
    name_ = std::wstring(name);
    return Status::Ok;
  }
  // A record that no table owns yet skips the duplicate and standard-record checks.
  if (!ownerId().isNull()) {
    Slot* t = slotOf(ownerId());
    if (t && static_cast<SymbolTable*>(t->obj.get())->has(name)) return Status::DuplicateRecordName;
    // The standard records keep their names.
    auto* d = implOf(objectId());
    // The standard records refuse any rename but a change of case, since that case returned above.
    ObjectId me = objectId();
    if (me == d->layerZero || me == d->modelSpace || me == d->paperSpace || me == d->continuous ||
        me == d->byLayerLt || me == d->byBlockLt)
      return Status::InvalidInput;
  }
  KIV_WRITE;
  name_ = std::wstring(name);
  return Status::Ok;
}

Status LayerRecord::setColor(const Color& c) {
  // By-layer and by-block colours are refused before the write check, so a layer always holds a
  // concrete colour.
  if (c.isByLayer() || c.isByBlock()) return Status::InvalidInput;
  KIV_WRITE;
  color_ = c;
  return Status::Ok;
}
Status LayerRecord::setIsOff(bool v) { return writeField(off_, v); }
Status LayerRecord::setIsFrozen(bool v) {
  // Only freezing is checked: the layer the header names as current cannot be frozen, while
  // thawing is always allowed. A layer with no id skips the check.
  if (v && !objectId().isNull()) {
    auto* d = implOf(objectId());
    if (d && d->header.clayer == objectId()) return Status::CannotFreezeCurrent;
  }
  KIV_WRITE;
  frozen_ = v;
  return Status::Ok;
}
Status LayerRecord::setIsLocked(bool v) { return writeField(locked_, v); }
Status LayerRecord::setVPDFLT(bool v) { return writeField(vpdflt_, v); }
Status LayerRecord::setIsPlottable(bool v) { return writeField(plot_, v); }
Status LayerRecord::setLinetype(std::wstring_view name) {
  // Only an empty name is refused; the name is not looked up in the linetype table.
  if (name.empty()) return Status::InvalidInput;
  KIV_WRITE;
  linetype_ = std::wstring(name);
  return Status::Ok;
}
Status LayerRecord::setLineWeight(int w) { return writeField(lineWeight_, w); }

Status LinetypeRecord::setDescription(std::wstring_view d) { return writeField(description_, std::wstring(d)); }
Status LinetypeRecord::setDashes(std::vector<double> d) { return writeField(dashes_, std::move(d)); }
double LinetypeRecord::patternLength() const {
  // Dashes {0.5, -0.25, 0} give 0.5 + 0.25 + 0 = 0.75, because gaps count by their length.
  double s = 0;
  for (double d : dashes_) s += std::abs(d);
  return s;
}

Status TextStyleRecord::setFileName(std::wstring_view f) { return writeField(file_, std::wstring(f)); }
Status TextStyleRecord::setBigFontFileName(std::wstring_view f) { return writeField(bigFont_, std::wstring(f)); }
// A text size of zero is allowed and only negative sizes are refused. The x scale must be strictly
// positive.
Status TextStyleRecord::setTextSize(double h) { return writeFieldIf(h >= 0, Status::InvalidInput, size_, h); }
Status TextStyleRecord::setXScale(double w) { return writeFieldIf(w > 0, Status::InvalidInput, xScale_, w); }
Status TextStyleRecord::setObliquingAngle(double a) { return writeField(oblique_, a); }
Status TextStyleRecord::setFont(std::wstring_view face, bool bold, bool italic, int charset, int pitch) {
  // Replaces all five font fields together, with no checks on them.
  KIV_WRITE;
  font_ = {std::wstring(face), bold, italic, charset, pitch};
  return Status::Ok;
}

// ---------------------------------------------------------------- blocks

Status BlockRecord::setOrigin(const Point3d& p) { return writeField(origin_, p); }
Status BlockRecord::setComments(std::wstring_view c) { return writeField(comments_, std::wstring(c)); }
// Compares case-insensitively, so "*MODEL_SPACE" counts as a layout too.
bool BlockRecord::isLayout() const { return namesEqual(name(), kModelSpace) || namesEqual(name(), kPaperSpace); }
bool BlockRecord::isAnonymous() const { return !name().empty() && name()[0] == L'*' && !isLayout(); }
// Stops at the first attribute definition that is neither vanished nor erased.
bool BlockRecord::hasAttributeDefinitions() const {
  for (ObjectId id : entities_) {
    Slot* s = slotOf(id);
    if (s && !s->vanished && !s->obj->isErased() && s->obj->kind() == Kind::AttributeDefinition) return true;
  }
  return false;
}

// Whether each of a block's entities is live (neither vanished nor erased),
// in list order: the block's database is found once for them all.
template <class F>
static void forEachLive(const BlockRecord& block, const ObjectIdArray& ids, F f) {
  // The database may not be found; every id then falls back to slotOf, as do ids its database has
  // no slot for.
  Database::Impl* d = implOf(block.objectId());
  for (ObjectId id : ids) {
    Slot* s = d ? d->slot(id) : nullptr;
    if (!s) s = slotOf(id);
    if (s && !s->vanished && !s->obj->isErased()) f(id);
  }
}

ObjectIdArray BlockRecord::entityIds(bool skipErased) const {
  // Without skipErased, the stored list is copied whole, vanished and erased ids included.
  if (!skipErased) return entities_;
  ObjectIdArray r;
  r.reserve(entities_.size());
  forEachLive(*this, entities_, [&](ObjectId id) { r.push_back(id); });
  return r;
}
std::size_t BlockRecord::entityCount(bool skipErased) const {
  if (!skipErased) return entities_.size();
  std::size_t n = 0;
  forEachLive(*this, entities_, [&](ObjectId) { ++n; });
  return n;
}

// Prepares an entity for its database: layer and text style defaults,
// registered applications. Returns the status that refuses it.
static Status bindEntity(Database::Impl& d, Entity& e) {
  // The pending layer name is one given while the entity was not yet resident.
  auto& pending = DbObject::Internal::pendingLayer(e);
  ObjectId& lid = DbObject::Internal::layerId(e);
  // A null layer id, or one this database has no slot for, is resolved: with no pending name it
  // becomes the header's current layer, otherwise the named layer. An unknown name fails with
  // KeyNotFound.
  if (lid.isNull() || !d.slot(lid)) {
    if (pending.empty()) lid = d.header.clayer;
    else {
      ObjectId l = d.self->layerId(pending.view());
      if (l.isNull()) return Status::KeyNotFound;
      lid = l;
    }
  }
  // Every application-name group in the extended data must name a registered application. The
  // layer may already have been set when this fails.
  for (const TypedValue& v : e.xDataView())
    if (v.code == xd::kAppName && !d.self->isRegApp(v.view())) return Status::RegAppNotRegistered;
  // Text and MText whose style is null or not in this database get the header's current text
  // style.
  if (auto* t = cast<Text>(&e); t && (t->textStyle().isNull() || !d.slot(t->textStyle())))
    t->setTextStyle(d.header.textstyle);
  if (auto* m = cast<MText>(&e); m && (m->textStyle().isNull() || !d.slot(m->textStyle())))
    m->setTextStyle(d.header.textstyle);
  return Status::Ok;
}

Status BlockRecord::appendEntity(Entity* ent, ObjectId* id) {
  // Checks run in this order: a null entity, then one already resident, then this block not being
  // resident, then the write check. Binding comes after them, so a refused entity is not
  // registered.
  if (!ent) return Status::InvalidInput;
  if (ent->isDatabaseResident()) return Status::AlreadyInDb;
  if (objectId().isNull()) return Status::NotInDatabase;
  KIV_WRITE;
  auto* d = implOf(objectId());
  if (Status s = bindEntity(*d, *ent); s != Status::Ok) return s;
  // Ownership passes to the database here, with this block as owner. The pending layer name is
  // cleared only once the add is done.
  ObjectId nid = d->add(std::unique_ptr<DbObject>(ent), objectId(), Handle(), true);
  DbObject::Internal::pendingLayer(*ent).clear();
  entities_.push_back(nid);
  if (id) *id = nid;
  return Status::Ok;
}

Status BlockRecord::appendEntity(std::unique_ptr<Entity> ent, ObjectId* id) {
  return appendOwned(ent, [&](Entity* e) { return appendEntity(e, id); });
}

// ---------------------------------------------------------------- tables

bool SymbolTable::has(std::wstring_view name) const { return !getAt(name).isNull(); }
bool SymbolTable::has(ObjectId id) const {
  // A linear search of the records, and then the id must not be erased.
  return std::find(records_.begin(), records_.end(), id) != records_.end() && !id.isErased();
}
ObjectId SymbolTable::getAt(std::wstring_view name) const {
  ObjectId id;
  getAt(name, id, false);
  return id;
}
namespace {

// A hash of the name as namesEqual compares it (letters folded to upper case).
std::uint64_t nameKey(std::wstring_view name) {
  // 64-bit FNV-1a over the upper-cased code units. Two names with the same key only displace each
  // other in found_, because answers rechecks the name.
  std::uint64_t h = 1469598103934665603ull;
  for (wchar_t c : name) {
    h ^= std::uint64_t(std::towupper(std::wint_t(c)));
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

bool SymbolTable::answers(ObjectId id, std::wstring_view name, bool exactly) const {
  Slot* s = slotOf(id);
  // A record that was vanished, erased or moved to another owner stops answering, so stale cache
  // entries are ignored rather than removed.
  if (!s || s->vanished || s->obj->isErased() || s->obj->ownerId() != objectId()) return false;
  const std::wstring& own = static_cast<SymbolTableRecord*>(s->obj.get())->name();
  return exactly ? std::wstring_view(own) == name : namesEqual(own, name);
}

void SymbolTable::remember(ObjectId id) const {
  // Adds an id at most once, overwriting the four places round-robin. With recentNext_ at 3 it
  // writes place 3, and the next write goes to place 0.
  for (ObjectId r : recent_)
    if (r == id) return;
  recent_[recentNext_] = id;
  recentNext_ = (recentNext_ + 1) % recent_.size();
}

Status SymbolTable::getAt(std::wstring_view name, ObjectId& id, bool getErased) const {
  // Cleared first, so a failed lookup leaves id null.
  id = {};
  // Every entity written names its layer and applications, mostly as the
  // record spells them: a record found lately answers again while it is
  // still this table's, not erased and of that name.
  for (ObjectId r : recent_)
    if (!r.isNull() && answers(r, name, true)) {
      id = r;
      return Status::Ok;
    }
  // Otherwise the record found last for the folded name, checked the same
  // way; otherwise the list is searched.
  const std::uint64_t key = nameKey(name);
  // The cached id must still answer to the folded name, which guards against hash collisions.
  if (auto it = found_.find(key); it != found_.end() && answers(it->second, name, false)) {
    id = it->second;
    remember(id);
    return Status::Ok;
  }
  // The linear scan. With getErased, an erased match is kept in id while the scan looks on for a
  // live one. A live match returns at once and is cached; an erased one is never cached. If only
  // erased matches exist, the last one found is returned with Ok.
  for (ObjectId r : records_) {
    Slot* s = slotOf(r);
    if (!s || s->vanished) continue;
    if (!getErased && s->obj->isErased()) continue;
    if (namesEqual(static_cast<SymbolTableRecord*>(s->obj.get())->name(), name)) {
      id = r;
      if (!s->obj->isErased()) {
        found_[key] = r;
        remember(r);
        return Status::Ok;
      }
    }
  }
  return id.isNull() ? Status::KeyNotFound : Status::Ok;
}

Status SymbolTable::add(SymbolTableRecord* rec, ObjectId* id) {
  if (!rec) return Status::InvalidInput;
  if (rec->isDatabaseResident()) return Status::AlreadyInDb;
  // A record is refused if the table's accepts rejects its kind. A leading '*' is allowed only in
  // the block table.
  if (!accepts(*rec)) return Status::WrongObjectType;
  if (objectId().isNull()) return Status::NotInDatabase;
  if (!isValidSymbolName(rec->name(), kind() == Kind::BlockTable)) return Status::InvalidSymbolName;
  // has(name) ignores erased records, so an erased record's name can be used again.
  if (has(rec->name())) return Status::DuplicateRecordName;
  KIV_WRITE;
  auto* d = implOf(objectId());
  ObjectId nid = d->add(std::unique_ptr<DbObject>(rec), objectId(), Handle(), true);
  records_.push_back(nid);
  if (id) *id = nid;
  return Status::Ok;
}

Status SymbolTable::add(std::unique_ptr<SymbolTableRecord> rec, ObjectId* id) {
  return appendOwned(rec, [&](SymbolTableRecord* r) { return add(r, id); });
}

ObjectIdArray SymbolTable::recordIds(bool skipErased) const {
  ObjectIdArray r;
  for (ObjectId id : records_) {
    Slot* s = slotOf(id);
    // Vanished records are always skipped; erased ones only with skipErased.
    if (!s || s->vanished || (skipErased && s->obj->isErased())) continue;
    r.push_back(id);
  }
  return r;
}
std::vector<std::wstring> SymbolTable::names(bool skipErased) const {
  std::vector<std::wstring> r;
  for (ObjectId id : recordIds(skipErased)) r.push_back(static_cast<SymbolTableRecord*>(slotOf(id)->obj.get())->name());
  return r;
}

// ---------------------------------------------------------------- dictionaries

bool Dictionary::has(std::wstring_view key) const { return !getAt(key).isNull(); }
ObjectId Dictionary::getAt(std::wstring_view key) const {
  // Returns the first entry whose key matches when folded and whose object is not erased.
  for (const auto& e : entries_)
    if (namesEqual(e.key, key) && !e.id.isErased()) return e.id;
  return {};
}
Status Dictionary::getAt(std::wstring_view key, ObjectId& id) const {
  id = getAt(key);
  return id.isNull() ? Status::KeyNotFound : Status::Ok;
}

Status Dictionary::setAt(std::wstring_view key, DbObject* obj, ObjectId* id) {
  if (!obj || key.empty()) return Status::InvalidInput;
  if (objectId().isNull()) return Status::NotInDatabase;
  auto* d = implOf(objectId());
  // A resident object from another database is refused. Only a non-resident object has its
  // applications checked.
  if (obj->isDatabaseResident() && obj->database() != d->self) return Status::WrongDatabase;
  if (!obj->isDatabaseResident())
    for (const auto& app : obj->xDataApps())
      if (!d->self->isRegApp(app)) return Status::RegAppNotRegistered;
  KIV_WRITE;
  ObjectId nid;
  if (obj->isDatabaseResident()) {
    nid = obj->objectId();
    // A resident object is re-owned only when it is open for write; otherwise it keeps its owner
    // but is still entered under the key.
    if (obj->isWriteEnabled()) DbObject::Internal::setOwner(*obj, objectId());
  } else {
    nid = d->add(std::unique_ptr<DbObject>(obj), objectId(), Handle(), true);
  }
  // The first entry with the same folded key is removed. Its object is erased directly only if it
  // differs from the new one, is live, and is open by no one; otherwise it is left as it is.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (namesEqual(it->key, key)) {
      ObjectId old = it->id;
      entries_.erase(it);
      if (old != nid) {
        Slot* s = d->slot(old);
        if (s && !s->vanished && !s->obj->isErased() && !s->writer && s->readers == 0) {
          d->recordChange(slotIndexOf(old));
          ++d->regAppChanges;  // whatever it was, it is erased without an open
          DbObject::Internal::setErased(*s->obj, true);
        }
      }
      break;
    }
  }
  // The new entry goes to the end, under this call's spelling of the key, so replacing a key moves
  // it last.
  entries_.push_back({std::wstring(key), nid});
  if (id) *id = nid;
  return Status::Ok;
}

Status Dictionary::setAt(std::wstring_view key, std::unique_ptr<DbObject> obj, ObjectId* id) {
  return appendOwned(obj, [&](DbObject* o) { return setAt(key, o, id); });
}

Status Dictionary::remove(std::wstring_view key, ObjectId* removed) {
  // The write check runs only when the key is found, so a missing key reports KeyNotFound even on
  // a dictionary open for read.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (namesEqual(it->key, key)) {
      KIV_WRITE;
      if (removed) *removed = it->id;
      entries_.erase(it);
      return Status::Ok;
    }
  }
  return Status::KeyNotFound;
}

Status Dictionary::nameAt(ObjectId id, std::wstring& key) const {
  // Matches the id exactly and returns the first entry's key, erased objects included.
  for (const auto& e : entries_)
    if (e.id == id) { key = e.key; return Status::Ok; }
  return Status::KeyNotFound;
}

std::vector<Dictionary::Entry> Dictionary::entries() const {
  std::vector<Entry> r;
  for (const auto& e : entries_)
    if (!e.id.isErased()) r.push_back(e);
  return r;
}

Status Xrecord::setFromRbChain(const ValueChain& chain) {
  // The whole chain is checked before the write check, so a rejected chain leaves the data
  // unchanged. An empty chain is accepted and clears the data.
  for (const auto& v : chain) {
    // Any group but the one that starts the next record: applications keep
    // subclass markers, 102 groups and handles among their data.
    if (v.code == 0) return Status::BadXData;
    ValueType t = valueTypeOf(v.code);
    bool ok = false;
    switch (t) {
      case ValueType::String:
      case ValueType::Handle: ok = v.isString(); break;
      // A real-valued code also takes an integer value. Codes whose type is None are always
      // rejected.
      case ValueType::Real: ok = v.isReal() || v.isInt(); break;
      case ValueType::Int: ok = v.isInt(); break;
      case ValueType::Point: ok = v.isPoint(); break;
      case ValueType::None: ok = false; break;
    }
    if (!ok) return Status::BadXData;
  }
  KIV_WRITE;
  data_ = chain;
  return Status::Ok;
}

}  // namespace cad
