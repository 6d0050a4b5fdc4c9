#include "module/toolkit/collect.h"

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/wrong_pick.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/selection.h"

WatchedKey g_entSelWatchFlag = WatchedKey::None;

namespace {

bool contains(const StringList& list, const std::wstring& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The ids of the layers whose names equal one of the list's names exactly
// (the layer table itself looks names up without regard to case).
std::unordered_set<cad::ObjectId> layerIdsOf(const StringList& names, cad::Database* db) {
  std::unordered_set<cad::ObjectId> out;
  cad::ObjectPtr<cad::LayerTable> table(db->layerTableId(), cad::OpenMode::ForRead);
  if (!table) return out;
  for (cad::ObjectId rid : table->recordIds()) {
    cad::ObjectPtr<cad::LayerRecord> rec(rid, cad::OpenMode::ForRead);
    if (rec && contains(names, rec->name())) out.insert(rid);
  }
  return out;
}

// The component number of an entity already open: the first line of its
// "编号" group, read as the xdata line readers read it (lines joined, white
// space around the whole trimmed), without opening the entity again, copying
// its extended data or reading its other groups. Empty when it has none.
// value is room the caller reuses from entity to entity; the answer points
// into it.
std::wstring_view numberOf(const cad::Entity& ent, std::wstring& value) {
  const auto group = ent.xDataView(kXdataNumber);
  if (group.empty()) return {};
  value.clear();
  const std::wstring_view marker = kXdataContinuation;
  for (size_t i = 1; i < group.size(); ++i) {
    const cad::TypedValue& v = group[i];
    if (v.code != cad::xd::kString && v.code != cad::xd::kHandle) continue;
    const std::wstring_view text = v.view();
    if (text.ends_with(marker)) {
      value.append(text.substr(0, text.size() - marker.size()));
    } else {
      value += text;
      value += L"\r\n";
    }
  }
  // The first of the value's lines once white space around it is gone.
  std::wstring_view number = TrimWhiteView(value);
  return number.substr(0, number.find(L"\r\n"));
}

// Whether the component number of an entity already open is one of the list.
bool numberIn(const cad::Entity& ent, const StringList& numbers, std::wstring& value) {
  const std::wstring_view number = numberOf(ent, value);
  return !number.empty() && std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Model space's numbered entities by number, with their layers, and all its
// entities by layer, for one database, kept current from the database's
// change log: collecting a few numbers (or the entities of a few layers)
// reads the lists of those numbers (layers) and what changed since the last
// collection, not every entity of the drawing. Every way an entity changes
// (made, opened for write, erased, restored by an abort) is in the log, so
// after a refresh the index is exact but for the entities open for write,
// which it keeps aside; a collection leaves those out, as an open for read
// of them would fail.
//
// The index is kept small: an entity is known by its slot in the database
// (the low bits of its id), each slot has one record (its number and layer
// as small keys), and a number's (layer's) list is an array of slots. An
// entity that leaves a list stays in it until the list is next read or has
// gathered as many such entries as live ones; the records tell which are
// current.
class NumberIndex {
 public:
  // Appends the live model-space entities whose number is one of the list
  // (and whose layer is one of layerIds, when given) in model-space order.
  // False, appending nothing, when the index cannot tell that order (model
  // space's list is not in creation order): the caller walks model space.
  bool collect(cad::Database& db, const StringList& numbers, const std::unordered_set<cad::ObjectId>* layerIds,
               cad::ObjectIdArray& out) {
    refresh(db);
    if (!ordered_) return false;
    // Ids grow with creation, and model space's list runs in creation order:
    // merging the numbers' lists gives model-space order.
    const auto first = std::ptrdiff_t(out.size());
    std::unordered_set<std::wstring_view> seen;
    for (const std::wstring& n : numbers) {
      if (!seen.insert(n).second) continue;
      auto it = numberKeys_.find(n);
      if (it == numberKeys_.end()) continue;
      List& list = numberLists_[it->second - 1];
      tidy(list, it->second, &Record::number);
      const auto middle = std::ptrdiff_t(out.size());
      for (std::uint32_t slot : list.slots) {
        const std::uint32_t layer = records_[slot].layer;
        if (layerIds && (layer == 0 || !layerIds->count(layers_[layer - 1]))) continue;
        const cad::ObjectId id = idOf(slot);
        if (!dirty_.count(id)) out.push_back(id);
      }
      std::inplace_merge(out.begin() + first, out.begin() + middle, out.end());
    }
    return true;
  }

  // Appends the live model-space entities whose layer is one of layerIds in
  // model-space order; false, appending nothing, as collect.
  bool collectByLayer(cad::Database& db, const std::unordered_set<cad::ObjectId>& layerIds, cad::ObjectIdArray& out) {
    refresh(db);
    if (!ordered_) return false;
    const auto first = std::ptrdiff_t(out.size());
    for (cad::ObjectId layer : layerIds) {
      auto it = layerKeys_.find(layer);
      if (it == layerKeys_.end()) continue;
      List& list = layerLists_[it->second - 1];
      tidy(list, it->second, &Record::layer);
      const auto middle = std::ptrdiff_t(out.size());
      for (std::uint32_t slot : list.slots) {
        const cad::ObjectId id = idOf(slot);
        if (!dirty_.count(id)) out.push_back(id);
      }
      std::inplace_merge(out.begin() + first, out.begin() + middle, out.end());
    }
    return true;
  }

 private:
  // What the index knows of a slot: its number and layer as keys (the
  // position in the lists + 1; 0 for none).
  struct Record {
    std::uint32_t number = 0;
    std::uint32_t layer = 0;
  };
  // The slots of one number's (layer's) entities: in slot order when sorted,
  // holding stale entries (entities that left, or came back and are listed
  // twice) when stale is not 0.
  struct List {
    std::vector<std::uint32_t> slots;
    std::size_t stale = 0;
    bool sorted = true;
  };

  cad::ObjectId idOf(std::uint32_t slot) const { return space_.atSlot(slot); }

  // Puts a list back in slot order with only its current entries.
  void tidy(List& list, std::uint32_t key, std::uint32_t Record::*field) {
    if (list.stale == 0 && list.sorted) return;
    if (!list.sorted) std::sort(list.slots.begin(), list.slots.end());
    list.slots.erase(std::unique(list.slots.begin(), list.slots.end()), list.slots.end());
    std::erase_if(list.slots, [&](std::uint32_t slot) { return records_[slot].*field != key; });
    list.stale = 0;
    list.sorted = true;
  }

  // Moves a slot's record from one list to another (keys as in Record).
  void move(std::uint32_t slot, std::uint32_t Record::*field, std::uint32_t key, std::vector<List>& lists) {
    const std::uint32_t old = records_[slot].*field;
    if (old == key) return;
    records_[slot].*field = key;
    if (old != 0) {
      List& list = lists[old - 1];
      if (++list.stale > 64 && 2 * list.stale > list.slots.size()) tidy(list, old, field);
    }
    if (key != 0) {
      List& list = lists[key - 1];
      // New entities come last, so a list mostly grows at its end.
      if (!list.slots.empty() && slot <= list.slots.back()) list.sorted = false;
      list.slots.push_back(slot);
    }
  }

  std::uint32_t numberKey(std::wstring_view number) {
    if (number.empty()) return 0;
    auto it = numberKeys_.find(number);
    if (it != numberKeys_.end()) return it->second;
    numberLists_.emplace_back();
    return numberKeys_.emplace(std::wstring(number), std::uint32_t(numberLists_.size())).first->second;
  }

  std::uint32_t layerKey(cad::ObjectId layer) {
    if (layer.isNull()) return 0;
    auto [it, added] = layerKeys_.emplace(layer, std::uint32_t(layers_.size() + 1));
    if (added) {
      layers_.push_back(layer);
      layerLists_.emplace_back();
    }
    return it->second;
  }

  void rebuild(cad::Database& db) {
    records_.clear();
    numberKeys_.clear();
    numberLists_.clear();
    layerKeys_.clear();
    layers_.clear();
    layerLists_.clear();
    dirty_.clear();
    space_ = db.modelSpaceId();
    cad::ObjectPtr<cad::BlockRecord> space(db.modelSpaceId(), cad::OpenMode::ForRead);
    if (!space) {
      cursor_ = {};  // looked at from scratch next time
      ordered_ = false;
      return;
    }
    const cad::ObjectIdArray& ids = space->entities();
    ordered_ = std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
    if (!ordered_) return;
    if (!ids.empty()) records_.reserve(std::size_t(ids.back().slot()) + 1);
    for (cad::ObjectId id : ids) examine(id, db.modelSpaceId());
  }

  void refresh(cad::Database& db) {
    std::vector<cad::ObjectId> changed;
    if (!db.changesSince(cursor_, changed)) {
      rebuild(db);
      return;
    }
    if (!ordered_) return;
    const cad::ObjectId ms = db.modelSpaceId();
    // With those open for write when last looked at, each once, in id order.
    changed.insert(changed.end(), dirty_.begin(), dirty_.end());
    dirty_.clear();
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (cad::ObjectId id : changed)
      if (id != ms) examine(id, ms);
  }

  // Brings the record of a changed object up to date. One open for write
  // may change until it is closed: it stays aside and is looked at again
  // next time.
  void examine(cad::ObjectId id, cad::ObjectId ms) {
    // Objects of another database are never in this model space.
    if (id.isNull() || id.databaseSerial() != space_.databaseSerial()) return;
    cad::DbObject* obj = nullptr;
    const cad::Status st = cad::openObject(obj, id, cad::OpenMode::ForRead, true);
    if (st == cad::Status::WasOpenForWrite) {
      dirty_.insert(id);
      return;
    }
    std::wstring_view number;
    cad::ObjectId layer;
    if (st == cad::Status::Ok) {
      auto* ent = cad::cast<cad::Entity>(obj);
      if (ent && obj->ownerId() == ms && !obj->isErased()) {
        number = numberOf(*ent, value_);
        layer = ent->layerId();
      }
    }
    const std::uint32_t slot = id.slot();
    if (slot >= records_.size()) records_.resize(std::size_t(slot) + 1);
    move(slot, &Record::number, numberKey(number), numberLists_);
    move(slot, &Record::layer, layerKey(layer), layerLists_);
    if (obj) obj->close();
  }

  cad::Database::ChangeCursor cursor_;
  bool ordered_ = true;
  cad::ObjectId space_;  // the model space: its ids are of the database indexed
  std::vector<Record> records_;  // by slot
  // Numbers and layers by key, and their lists.
  std::unordered_map<std::wstring, std::uint32_t, WideTextHash, std::equal_to<>> numberKeys_;
  std::vector<List> numberLists_;
  std::unordered_map<cad::ObjectId, std::uint32_t> layerKeys_;
  std::vector<cad::ObjectId> layers_;
  std::vector<List> layerLists_;
  std::unordered_set<cad::ObjectId> dirty_;  // open for write when last looked at
  std::wstring value_;
};

// An index per database; a database gone leaves a stale one, which a new
// database at the same address rebuilds (its change log is another).
std::unordered_map<const cad::Database*, std::unique_ptr<NumberIndex>>& numberIndexes() {
  static std::unordered_map<const cad::Database*, std::unique_ptr<NumberIndex>> indexes;
  return indexes;
}

NumberIndex& numberIndexOf(cad::Database& db) {
  auto& indexes = numberIndexes();
  if (indexes.size() >= 8 && !indexes.count(&db)) indexes.clear();
  auto& index = indexes[&db];
  if (!index) index = std::make_unique<NumberIndex>();
  return *index;
}

// A window-message watch registered while a pick waits.
class PickWatch {
 public:
  PickWatch() { ed::registerWatchWinMsg(&WatchEntSelKeys); }
  ~PickWatch() { ed::removeWatchWinMsg(&WatchEntSelKeys); }
  PickWatch(const PickWatch&) = delete;
  PickWatch& operator=(const PickWatch&) = delete;
};

}  // namespace

void CollectIdsByLayerAndNumber(const std::wstring& layers, const std::wstring& numbers,
                                cad::ObjectIdArray& ids, cad::Database* db) {
  StringList layerList, numberList;
  SplitToList(layers, L",", layerList);
  SplitToList(numbers, L",", numberList);
  if (!db) db = cad::workingDatabase();
  if (!db) return;
  cad::ObjectPtr<cad::BlockTable> table(db->blockTableId(), cad::OpenMode::ForRead);
  if (!table) return;
  cad::ObjectPtr<cad::BlockRecord> space(table->getAt(cad::kModelSpace), cad::OpenMode::ForRead);
  if (!space) return;

  const bool byLayer = !layers.empty();
  const bool byNumber = !numbers.empty();
  std::unordered_set<cad::ObjectId> layerIds;
  if (byLayer) layerIds = layerIdsOf(layerList, db);

  // By number, or else by layer, from the index when it can tell model-space
  // order.
  if (byNumber && numberIndexOf(*db).collect(*db, numberList, byLayer ? &layerIds : nullptr, ids)) return;
  if (!byNumber && byLayer && numberIndexOf(*db).collectByLayer(*db, layerIds, ids)) return;

  // One pass over model space's own list, without copying it: an erased
  // entity refuses the open, so the list need not be filtered first.
  const cad::ObjectIdArray& all = space->entities();
  // Without a filter every live entity is taken: room for exactly those at
  // once. A filtered call reserves nothing: it takes few of them.
  if (!byLayer && !byNumber) ids.reserve(ids.size() + all.size());
  std::wstring value;
  for (cad::ObjectId id : all) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    if (byLayer && !layerIds.count(ent->layerId())) continue;
    if (byNumber && !numberIn(*ent, numberList, value)) continue;
    ids.push_back(id);
  }
}

std::vector<cad::ObjectIdArray> CollectIdsByLayerLists(const std::vector<std::wstring>& layerLists,
                                                      cad::Database* db, bool walk) {
  std::vector<cad::ObjectIdArray> out(layerLists.size());
  if (!db) db = cad::workingDatabase();
  if (!db || layerLists.empty()) return out;
  cad::ObjectPtr<cad::BlockRecord> space(db->modelSpaceId(), cad::OpenMode::ForRead);
  if (!space) return out;
  // The layer ids of every list, the layer table read once.
  std::unordered_map<std::wstring, std::vector<cad::ObjectId>> layersByName;
  {
    cad::ObjectPtr<cad::LayerTable> table(db->layerTableId(), cad::OpenMode::ForRead);
    if (table)
      for (cad::ObjectId rid : table->recordIds()) {
        cad::ObjectPtr<cad::LayerRecord> rec(rid, cad::OpenMode::ForRead);
        if (rec) layersByName[rec->name()].push_back(rid);
      }
  }
  std::vector<std::unordered_set<cad::ObjectId>> layerIds(layerLists.size());
  for (size_t i = 0; i < layerLists.size(); ++i) {
    StringList names;
    SplitToList(layerLists[i], L",", names);
    for (const std::wstring& name : names)
      if (auto it = layersByName.find(name); it != layersByName.end())
        layerIds[i].insert(it->second.begin(), it->second.end());
  }

  if (!walk) {
    NumberIndex& index = numberIndexOf(*db);
    bool indexed = true;
    for (size_t i = 0; i < layerLists.size() && indexed; ++i)
      if (!layerIds[i].empty()) indexed = index.collectByLayer(*db, layerIds[i], out[i]);
    if (indexed) return out;
  }

  // Walking, or the index cannot tell model-space order: one pass over model
  // space for all the lists.
  for (cad::ObjectIdArray& ids : out) ids.clear();
  std::unordered_map<cad::ObjectId, std::vector<size_t>> listsOf;
  for (size_t i = 0; i < layerIds.size(); ++i)
    for (cad::ObjectId layer : layerIds[i]) listsOf[layer].push_back(i);
  for (cad::ObjectId id : space->entities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    auto it = listsOf.find(ent->layerId());
    if (it == listsOf.end()) continue;
    for (size_t i : it->second) out[i].push_back(id);
  }
  return out;
}

void ReleaseCollectIndex(cad::Database* db) {
  if (!db) db = cad::workingDatabase();
  if (db) numberIndexes().erase(db);
}

void SelectIdsByLayerAndNumber(const std::wstring& layers, const std::wstring& numbers,
                               cad::ObjectIdArray& ids) {
  ids.clear();
  StringList numberList;
  SplitToList(numbers, L",", numberList);
  ed::SelFilter filter{cad::TypedValue(8, layers)};
  ed::SelSet ss = 0;
  if (ed::ssGet(L"X", {}, filter, ss) != ed::kNormal) return;
  std::int32_t n = 0;
  std::wstring value;
  if (ed::ssLength(ss, n) == ed::kNormal) {
    for (std::int32_t i = 0; i < n; ++i) {
      cad::ObjectId id;
      if (ed::ssName(ss, i, id) != ed::kNormal || id.isNull()) continue;
      if (!numbers.empty()) {
        cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
        if (!ent || !numberIn(*ent, numberList, value)) continue;
      }
      ids.push_back(id);
    }
  }
  ed::ssFree(ss);
}

void WatchEntSelKeys(const ed::Msg* msg) { g_entSelWatchFlag = WatchedPickKeyState(msg, g_entSelWatchFlag); }

namespace {

std::wstring entityKindText(cad::Kind k) {
  switch (k) {
    case cad::Kind::Line: return L"直线";
    case cad::Kind::Polyline:
    case cad::Kind::Polyline2d:
    case cad::Kind::Polyline3d: return L"多义线";
    case cad::Kind::Circle: return L"圆";
    case cad::Kind::Arc: return L"圆弧";
    case cad::Kind::Ellipse: return L"椭圆";
    case cad::Kind::Spline: return L"样条曲线";
    case cad::Kind::Text:
    case cad::Kind::MText: return L"文字";
    case cad::Kind::BlockReference: return L"块参照";
    case cad::Kind::Hatch: return L"填充";
    case cad::Kind::RasterImage: return L"图像";
    default: return L"对象";
  }
}

}  // namespace

std::wstring WrongPickText(cad::ObjectId picked, const std::wstring& wanted) {
  std::wstring what = L"对象";
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(picked, number, attrs);
  if (!attrs.empty()) {
    std::wstring layer;
    GetEntityLayer(picked, layer);
    what = L"构件“" + layer + L"”";
  } else {
    cad::ObjectPtr<cad::DbObject> obj;
    if (obj.open(picked, cad::OpenMode::ForRead) == cad::Status::Ok) what = entityKindText(obj->kind());
  }
  std::wstring want = wanted;
  std::replace(want.begin(), want.end(), L',', L'、');
  return L"所选的是" + what + L"，应选择" + (want.empty() ? std::wstring(L"构件") : want) + L"。";
}

void SayWrongPick(cad::ObjectId picked, const std::wstring& wanted) { ed::printText(L"\n" + WrongPickText(picked, wanted)); }

bool PickGjEntities(const std::wstring& layersIn, cad::ObjectIdArray& ids, double point[3],
                    const std::wstring& promptIn, const GjPickCheck& accept) {
  ids.clear();
  const std::wstring prompt = promptIn.empty() ? L"\n选择对象:" : promptIn;

  std::wstring layers = layersIn;
  if (layers.empty()) {
    StringArray all, usable;
    GetLayerNames(all, nullptr);
    for (const auto& name : all) {
      bool off = false, locked = false;
      if (GetLayerFlags(name, &off, nullptr, &locked, nullptr) && !off && !locked) usable.push_back(name);
    }
    JoinArray(usable, L",", layers);
  }
  cad::ObjectIdArray candidates;
  CollectIdsByLayerAndNumber(layers, L"", candidates, nullptr);

  // A pick of no component, or of one not of the layers, is refused by the
  // host (and asked for again at the keyboard).
  auto components = [&](cad::ObjectId picked) {
    ids.clear();
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(picked, number, attrs);
    if (attrs.empty()) return;
    for (cad::ObjectId c : candidates) {
      std::wstring cNumber;
      StringArray cAttrs;
      GetGjNumberAndAttrs(c, cNumber, cAttrs);
      if (cAttrs.empty() || cNumber != number || cAttrs.front() != attrs.front()) continue;
      if (std::find(ids.begin(), ids.end(), c) == ids.end()) ids.push_back(c);
    }
  };
  cad::ObjectId picked;
  geom::Point3d pickPoint;
  for (;;) {
    g_entSelWatchFlag = WatchedKey::None;
    int r;
    {
      PickWatch watch;
      ed::initPickCheck([&](cad::ObjectId hit, const geom::Point3d& at) {
        components(hit);
        if (ids.empty()) return WrongPickText(hit, layersIn);
        std::wstring why = accept ? accept(ids, at) : std::wstring();
        if (!why.empty()) ids.clear();
        return why;
      });
      r = ed::entSel(prompt, picked, pickPoint);
    }
    if (r == ed::kNormal) break;  // the check left the component's entities in ids
    if (r == ed::kCancel || g_entSelWatchFlag == WatchedKey::Finish || ed::activeCommandRefused()) return false;
    // A miss asks again, also under Shift: no entity was picked this time,
    // so there is nothing to take.
  }
  point[0] = pickPoint.x;
  point[1] = pickPoint.y;
  point[2] = pickPoint.z;
  HighlightEntities(ids, 1);
  return true;
}
