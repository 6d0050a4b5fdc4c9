// The per-type pass, the full pass and the refresh of the 3D twins.
#include "module/solid3d/twins.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "module/model/params.h"
#include "module/model/project_tables.h"
#include "module/model/seams.h"
#include "module/solid3d/duct_fitting_meshes.h"
#include "module/solid3d/pipe_solids.h"
#include "module/solid3d/point_blocks.h"
#include "module/solid3d/shape_solids.h"
#include "module/solid3d/swept_meshes.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/reactor.h"
#include "platform/editor/selection.h"
#include "platform/os/number_text.h"
#include "platform/solid/body.h"

namespace {

// One pass per twin builder, chosen per type from the registry's runs.
enum class Pass { Pipe, Wire, Swept, WireInConduit, DuctFitting, PipeFitting, PointBlock, Shape };

struct TypeRun {
  Pass pass;
  std::wstring types;
};

Pass passOf(GjTwin twin) {
  switch (twin) {
    case GjTwin::Pipe: return Pass::Pipe;
    case GjTwin::Wire: return Pass::Wire;
    case GjTwin::Swept: return Pass::Swept;
    case GjTwin::WireInConduit: return Pass::WireInConduit;
    case GjTwin::DuctFitting: return Pass::DuctFitting;
    case GjTwin::PipeFitting: return Pass::PipeFitting;
    case GjTwin::PointBlock: return Pass::PointBlock;
    case GjTwin::Shape: return Pass::Shape;
    case GjTwin::None: break;  // a type without twins has no run
  }
  // Any value not matched above, None included, answers Pass::Shape.
  return Pass::Shape;
}

// The build order of the twins, as the registry of types gives it.
const std::vector<TypeRun>& typeTable() {
  // The table is built once on first use and kept for the life of the module.
  static const std::vector<TypeRun> table = [] {
    std::vector<TypeRun> runs;
    for (const GjTwinRun& run : GjTwinRuns()) runs.push_back({passOf(run.twin), run.types});
    return runs;
  }();
  return table;
}

// Flattens the runs' comma-separated type lists. A type listed in two runs keeps its first slot,
// because emplace does not overwrite, so its later order entry never receives components.
struct TableIndex {
  std::vector<std::pair<std::size_t, std::wstring>> order;  // (run, type) in build order
  std::unordered_map<std::wstring, std::size_t> slot;       // type -> index in order
};

const TableIndex& tableIndex() {
  static const TableIndex index = [] {
    TableIndex t;
    for (std::size_t r = 0; r < typeTable().size(); ++r) {
      StringArray types;
      SplitToArray(typeTable()[r].types, L",", types);
      for (const std::wstring& type : types) {
        t.slot.emplace(type, t.order.size());
        t.order.emplace_back(r, type);
      }
    }
    return t;
  }();
  return index;
}

// Duct fittings and point blocks have builders of their own. Pipe fittings read no figure field,
// and their twin layer does not take the type's layer colour.
void runPass(Pass pass, const std::wstring& type, const cad::ObjectIdArray& ids, cad::Database* db) {
  if (ids.empty()) return;
  switch (pass) {
    case Pass::Pipe: BuildTypeSolids({&MakePipeSolid, L"坐标", true}, type, ids, db); break;
    case Pass::Wire: BuildTypeSolids({&MakeWireMesh, L"坐标", true}, type, ids, db); break;
    case Pass::Swept: BuildTypeSolids({&MakeSweptSectionMesh, L"坐标", true}, type, ids, db); break;
    case Pass::WireInConduit: BuildTypeSolids({&MakeWireInConduitMeshes, L"坐标", true}, type, ids, db); break;
    case Pass::DuctFitting: BuildDuctFittingSolids(type, ids); break;
    case Pass::PipeFitting: BuildTypeSolids({&MakePipeFittingSolid, nullptr, false}, type, ids, db); break;
    case Pass::PointBlock: BuildPointBlockSolids(type, ids, db); break;
    case Pass::Shape: BuildTypeSolids({&MakeShapeSolids, L"三维坐标", true}, type, ids, db); break;
  }
}

// EraseSolidTwins passes twin keys here as component handles. A key counts as alive when its
// handle resolves and the object opens with status Ok.
bool entityAlive(const std::wstring& handle) {
  if (handle.empty()) return false;
  cad::ObjectId id = ed::idFromHandle(handle);
  if (id.isNull()) return false;
  cad::ObjectPtr<cad::DbObject> o(id, cad::OpenMode::ForRead);
  return o.status() == cad::Status::Ok;
}

// Told of the end of every command while the one-floor 3D view is on: the
// twins of the components a command erased (the host's ERASE as much as the
// module's own commands) are erased with them. It looks at what changed in
// the drawing since the last command, so its cost follows the command's work.
class EraseWatch : public ed::EditorReactor {
 public:
  ~EraseWatch() override { ed::removeReactor(this); }

  // Starts watching the current drawing from now on.
  void start() {
    ed::addReactor(this);
    db_ = ed::curDatabase();
    // The cursor is reset and then moved past every change already made, so a sweep sees only
    // later changes.
    cursor_ = {};
    pending_.clear();
    std::vector<cad::ObjectId> none;
    if (db_) db_->changesSince(cursor_, none);
  }

  void commandEnded(const std::wstring&) override { sweep(); }
  void commandCancelled(const std::wstring&) override { sweep(); }
  void commandFailed(const std::wstring&) override { sweep(); }

 private:
  void sweep() {
    cad::Database* db = ed::curDatabase();
    if (!db) return;
    if (db != db_ || g_solidMode != SolidMode::Floor3d) {
      // Another drawing, or the view is no longer the one-floor model: what
      // changed meanwhile has no twins to follow.
      start();
      return;
    }
    std::vector<cad::ObjectId> changed;
    // With nothing reported since the cursor, the pending ids wait for a later sweep.
    if (!db->changesSince(cursor_, changed)) return;
    changed.insert(changed.end(), pending_.begin(), pending_.end());
    pending_.clear();
    std::unordered_set<cad::ObjectId> seen;
    std::set<std::wstring> types;
    for (cad::ObjectId id : changed) {
      // An id can come both from the changes and from pending; it is looked at once.
      if (!seen.insert(id).second) continue;
      cad::DbObject* obj = nullptr;
      cad::Status st = cad::openObject(obj, id, cad::OpenMode::ForRead, true);
      if (st == cad::Status::WasOpenForWrite) {
        pending_.push_back(id);  // still being changed: looked at after the next command
        continue;
      }
      if (st != cad::Status::Ok) continue;
      if (obj->isErased())
        if (auto* ent = dynamic_cast<cad::Entity*>(obj); ent && HasSolidPass(ent->layer())) types.insert(ent->layer());
      obj->close();
    }
    // With no ids, EraseSolidTwins erases just the twins whose component handle no longer
    // resolves. The twin layer's lock is lifted for that and then put back as found.
    for (const std::wstring& type : types) {
      const std::wstring twinLayer = type + kTwinLayerSuffix;
      bool locked = false;
      GetLayerFlags(twinLayer, nullptr, nullptr, &locked, nullptr);
      SetLayerLocked(twinLayer, false, nullptr);
      EraseSolidTwins(type, {}, nullptr);
      SetLayerLocked(twinLayer, locked, nullptr);
    }
  }

  // db_ is the drawing being watched, cursor_ marks how far its changes have been read, and
  // pending_ holds objects that were open for write at the last sweep.
  cad::Database* db_ = nullptr;
  cad::Database::ChangeCursor cursor_;
  std::vector<cad::ObjectId> pending_;
};

// The watch takes itself off the editor's list when the module goes. The
// list is made before the watch, so that it ends after it (statics end in
// the reverse order of their making).
EraseWatch& eraseWatch() {
  static const std::size_t listFirst = ed::reactors().size();
  static EraseWatch watch;
  (void)listFirst;
  return watch;
}

// Installs the refresh in the seams of the component model when the module loads.
[[maybe_unused]] const bool kSeamsInstalled = [] {
  // The component model calls back through these seams when a component, or a type's components,
  // change.
  Seams().refreshSolid3dOfEntity = &RefreshSolidTwinsOfEntity;
  Seams().refreshSolid3dOfType = &RefreshSolidTwinsOfType;
  return true;
}();

}  // namespace

// Returns the first line of the 属性 xdata, or "". EraseSolidTwins compares components and twins by
// it and treats it as the component's handle.
std::wstring TwinKey(cad::ObjectId id) {
  StringArray lines;
  GetXdataLines(id, L"属性", lines);
  return lines.empty() ? std::wstring() : lines.front();
}

void StampTwin(cad::Entity* twin, const std::wstring& number, const std::wstring& key) {
  SetGjXdataOpen(twin, number, key, nullptr);
}

// A component with its own 构件 xdata lines gets its figure computed from the floor formulas with
// those lines as parameters. Otherwise the figure precomputed for its number in rows.coords is
// used.
std::wstring ComponentFigure(cad::ObjectId id, const std::wstring& number, const TypeRows& rows) {
  StringArray own;
  GetXdataLines(id, L"构件", own);
  if (!own.empty()) {
    std::wstring out;
    ComputeGjCoordsOf(rows.formulas, number, own, out, 0);
    return out;
  }
  return GetAttrValue(rows.coords, number);
}

StringArray ComponentParameters(cad::ObjectId id, const std::wstring& number, const TypeRows& rows) {
  StringArray lines;
  GetXdataLines(id, L"构件", lines);
  // Own xdata lines come first; the floor's parameter rows for the number are used only when there
  // are none.
  if (lines.empty()) SplitLines(GetAttrValue(rows.params, number), lines);
  return lines;
}

std::wstring SectionFigure(cad::ObjectId id, const std::wstring& number, const TypeRows& rows) {
  std::wstring figure = ComponentFigure(id, number, rows);
  if (!figure.empty()) return figure;
  const StringArray lines = ComponentParameters(id, number, rows);
  auto value = [&](const wchar_t* key) { return os::numberFromText(GetAttrValue(lines, key)).value_or(0.0); };
  // The nominal pipe diameter is preferred; the conduit size is used only when the diameter is
  // missing or not positive.
  double d = value(L"公称管径D_0(mm)");
  if (d <= 0) d = value(L"导管规格(mm)");
  // A round section is written as two half-circle arcs. With d = 100 the text is
  // "-50,0:1|50,0:1|-50,0": points with bulge 1, closing back at the start.
  if (d > 0) return ed::format(L"%g,0:1|%g,0:1|%g,0", -d / 2, d / 2, -d / 2);
  double b = value(L"B"), h = value(L"H");
  // A B × H rectangle is centred on the origin and closed by repeating its first corner.
  if (b > 0 && h > 0)
    return ed::format(L"%g,%g|%g,%g|%g,%g|%g,%g|%g,%g", -b / 2, -h / 2, b / 2, -h / 2, b / 2, h / 2, -b / 2, h / 2,
                      -b / 2, -h / 2);
  return L"";
}

bool HasSolidPass(const std::wstring& type) { return tableIndex().slot.count(type) > 0; }

void WatchErasedComponents() { eraseWatch().start(); }

void BuildTypeSolids(const SolidPass& pass, const std::wstring& type, const cad::ObjectIdArray& idsIn,
                     cad::Database* db) {
  const cad::ObjectIdArray ids = idsIn;
  if (ids.empty()) return;
  const std::wstring twinLayer = type + kTwinLayerSuffix;
  // The twin layer is made in the current drawing, but the colour is read from the type's layer in
  // db, the drawing the components come from.
  GetOrCreateLayer(twinLayer, nullptr);
  if (pass.copyLayerColour) {
    cad::Color colour;
    GetLayerColor(type, colour, db);
    SetLayerColor(twinLayer, colour, nullptr);
  }
  TypeRows rows;
  if (pass.figureField) {
    // Tables are read for g_workFloorName, which the all-floors build sets per storey.
    ReadFloorGjParams(rows.params, g_workFloorName, type, L"", L"参数");
    ReadFloorGjField(rows.formulas, g_workFloorName, type, L"", pass.figureField);
    ComputeGjCoords(rows.formulas, rows.params, rows.coords, 0);
  }
  for (cad::ObjectId id : ids) {
    // Invisible components are skipped and get no twin.
    if (!IsEntityVisible(id)) continue;
    TwinList twins;
    std::wstring why;
    try {
      why = pass.builder(type, id, rows, twins);
    } catch (const solid::ModelError&) {
      why = L"三维造型失败";
    }
    // When there is a reason, every twin made for that component is dropped, and the reason is
    // printed with its type, number and handle.
    if (!why.empty()) {
      ed::print(L"\n%s %s(%s) 未生成三维实体: %s", type.c_str(), GetGjNumber(id).c_str(), GetHandleText(id).c_str(),
                why.c_str());
      continue;
    }
    for (auto& twin : twins) {
      if (!twin) continue;
      // Ownership of each twin passes to the drawing on append.
      cad::Entity* raw = twin.release();
      if (!AppendToModelSpace(raw, L"", nullptr).isNull()) raw->close();
    }
  }
}

void BuildSolidsOfTypes(const StringArray& types, const cad::ObjectIdArray& idsIn, cad::Database* db) {
  cad::ObjectIdArray ids = idsIn;
  // With no ids, every component on the types' layers in db is collected.
  if (ids.empty()) {
    std::wstring layers;
    JoinArray(types, L",", layers);
    if (layers.empty()) return;
    CollectIdsByLayerAndNumber(layers, L"", ids, db);
  }
  const TableIndex& table = tableIndex();
  // Ids go into one bucket per type in build order, so passes run in registry order whatever the
  // selection order. With a selection, types is not consulted, and ids on layers without a pass
  // are dropped.
  std::vector<cad::ObjectIdArray> buckets(table.order.size());
  for (cad::ObjectId id : ids) {
    std::wstring layer;
    GetEntityLayer(id, layer);
    auto it = table.slot.find(layer);
    if (it != table.slot.end()) buckets[it->second].push_back(id);
  }
  for (std::size_t i = 0; i < table.order.size(); ++i)
    runPass(typeTable()[table.order[i].first].pass, table.order[i].second, buckets[i], db);
}

void EraseSolidTwins(const std::wstring& type, const cad::ObjectIdArray& ids, cad::Database* db) {
  // Twins are erased only while the one-floor 3D view is on.
  if (g_solidMode != SolidMode::Floor3d) return;
  cad::ObjectIdArray twins;
  CollectIdsByLayerAndNumber(type + kTwinLayerSuffix, L"", twins, db);
  if (twins.empty()) return;
  std::unordered_set<std::wstring> keys;
  for (cad::ObjectId id : ids)
    if (std::wstring k = TwinKey(id); !k.empty()) keys.insert(k);
  cad::ObjectIdArray doomed;
  std::unordered_map<std::wstring, bool> alive;
  for (cad::ObjectId t : twins) {
    std::wstring k = TwinKey(t);
    // Twins without a key are never erased here.
    if (k.empty()) continue;
    auto it = alive.find(k);
    // Aliveness is cached per key, so each handle is looked up once however many twins share it.
    if (it == alive.end()) it = alive.emplace(k, entityAlive(k)).first;
    // Every call also erases the twins of components whose handle no longer resolves, not only
    // those of ids.
    if (keys.count(k) || !it->second) doomed.push_back(t);
  }
  EraseEntities(doomed);
}

void RefreshSolidTwinsOfType(const std::wstring& type, const cad::ObjectIdArray& ids, cad::Database* db) {
  if (g_solidMode != SolidMode::Floor3d) return;
  const std::wstring twinLayer = type + kTwinLayerSuffix;
  bool locked = false;
  GetLayerFlags(twinLayer, nullptr, nullptr, &locked, nullptr);
  // The twin layer may be locked. It is unlocked for the erase and rebuild, and its lock is
  // restored afterwards.
  SetLayerLocked(twinLayer, false, nullptr);
  EraseSolidTwins(type, ids, nullptr);
  const TableIndex& table = tableIndex();
  if (auto it = table.slot.find(type); it != table.slot.end())
    runPass(typeTable()[table.order[it->second].first].pass, type, ids, db);
  SetLayerLocked(twinLayer, locked, nullptr);
}

void RefreshSolidTwinsOfEntity(const std::wstring& type, cad::ObjectId id, cad::Database* db) {
  RefreshSolidTwinsOfType(type, cad::ObjectIdArray{id}, db);
}
