// Component rebuild: the dispatch by type, the rebuild of every type, the
// family routines and the in-place rebuild of wires and conduits.
#include "module/layout/rebuild_gj.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "module/layout/heating_coil.h"
#include "module/layout/run_callbacks.h"
#include "module/model/current_gj.h"
#include "module/model/pipe_outline.h"
#include "module/model/point_blocks.h"
#include "module/model/record_lines.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/solid_mode.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/prompts.h"

namespace {

// Which definition a family reads its section or figure from, so that the
// dispatch can refuse numbers that have none.
enum class Definition { Linear, Point, None };

struct Family {
  GjRebuildFn fn;
  Definition definition;
};

// The family routine of each rebuild family of the registry of types.
GjRebuildFn familyRoutine(GjRebuild family) {
  switch (family) {
    case GjRebuild::None: return nullptr;
    case GjRebuild::Pipe: return &RebuildPipeGj;
    case GjRebuild::Wire: return &RebuildWireGj;
    // Lightning bands are decorated like conduits (their create routine is
    // the pipes', their decoration the run decoration), so they are rebuilt
    // in place like conduits.
    case GjRebuild::Conduit: return &RebuildConduitGj;
    case GjRebuild::Cable: return &RebuildCableGj;
    case GjRebuild::Bridge: return &RebuildBridgeGj;
    case GjRebuild::Tray: return &RebuildTrayGj;
    case GjRebuild::Duct: return &RebuildDuctGj;
    case GjRebuild::Groove: return &RebuildGrooveGj;
    case GjRebuild::CableGroove: return &RebuildCableGrooveGj;
    case GjRebuild::Coil: return &RebuildCoilGj;
    // 喷头 and 应急灯 are laid by the accessory and lamp commands and are
    // rebuilt like their kin.
    case GjRebuild::Point: return &RebuildPointGjs;
  }
  return nullptr;
}

// The order of the rebuild of all types, each group followed by its meter
// position (105 is skipped, as it always was).
const std::vector<GjRebuildGroup>& rebuildOrder() {
  static const std::vector<GjRebuildGroup> order = [] {
    std::vector<GjRebuildGroup> groups;
    for (const GjRebuildStepGroup& g : GjRebuildSteps()) groups.push_back({g.types.c_str(), g.meter});
    return groups;
  }();
  return order;
}

const std::unordered_map<std::wstring, GjRebuildFn>& dispatchMap() {
  static const std::unordered_map<std::wstring, GjRebuildFn> map = [] {
    std::unordered_map<std::wstring, GjRebuildFn> m;
    for (const GjTypeRow& row : GjTypeRows())
      if (GjRebuildFn fn = familyRoutine(row.rebuild)) m.emplace(row.name, fn);
    return m;
  }();
  return map;
}

// The families whose primary entities are made again through their own
// create and decorate routines. The pipes are decorated by their outline
// itself, so that the rebuild lends it what it has read of each new run.
struct RemadeFamily {
  GjRebuildFn fn;
  CreateGjCb create;
  DecorateGjCb decorate;
};
constexpr RemadeFamily kRemadeFamilies[] = {
    {&RebuildPipeGj, &CreatePipeGj, &DrawPipeOutline},
    {&RebuildCableGj, &CreateCableGj, &DecorateCableGj},
    {&RebuildBridgeGj, &CreateBridgeGj, &DecorateBridgeGj},
    {&RebuildTrayGj, &CreateTrayGj, &DecorateTrayGj},
    {&RebuildCableGrooveGj, &CreateGrooveGj, &DecorateTrayGj},
    {&RebuildDuctGj, &CreateDuctGj, &DecorateDuctGj},
    {&RebuildGrooveGj, &CreateGrooveGj, &DecorateGrooveGj},
};

// The family of the routine, when it is one made again; else null.
const RemadeFamily* remadeFamily(GjRebuildFn fn) {
  for (const RemadeFamily& f : kRemadeFamilies)
    if (f.fn == fn) return &f;
  return nullptr;
}

// Makes the entities of a family made again with its routines; numbers:
// those read of ids, one for each, or null.
void remake(GjRebuildFn fn, const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids,
            const std::vector<const std::wstring*>* numbers = nullptr) {
  const RemadeFamily* f = remadeFamily(fn);
  RebuildGjByName(name, number, f->create, f->decorate, ids, numbers);
}

Definition definitionOf(GjRebuildFn fn) {
  if (fn == &RebuildCoilGj) return Definition::None;
  if (fn == &RebuildPointGjs) return Definition::Point;
  return Definition::Linear;
}

// ---------------------------------------------------------------------------
// What the dispatch does before a family routine
// ---------------------------------------------------------------------------

// Adds the labels and outlines of the listed primary entities that the list
// does not hold: a rebuild of the list draws them afresh, so the old ones
// must go with it.
void addDecorationsOfListed(const std::wstring& name, cad::ObjectIdArray& ids) {
  std::unordered_set<std::wstring> owners;
  std::unordered_set<cad::ObjectId> listed(ids.begin(), ids.end());
  for (cad::ObjectId id : ids) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (attrs.size() >= 2) owners.insert(GetHandleText(id));
  }
  if (owners.empty()) return;
  cad::ObjectIdArray decorations;
  CollectIdsByLayerAndNumber(name + kLabelLayerSuffix + L"," + name + kEdgeLayerSuffix, L"", decorations, nullptr);
  for (cad::ObjectId id : decorations) {
    if (listed.count(id)) continue;
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (attrs.size() == 1 && owners.count(attrs.front())) ids.push_back(id);
  }
}

// The x and y of every piece of every line of a coordinate text are
// numbers, and so is a value after ":"; bad = the first piece that is not.
bool coordinatesAreNumbers(const std::wstring& text, std::wstring& bad) {
  StringArray lines;
  SplitLines(text, lines);
  for (const std::wstring& line : lines) {
    StringArray pieces;
    SplitToArray(line, L"|", pieces);
    for (std::wstring piece : pieces) {
      if (piece.empty()) continue;
      const std::wstring whole = piece;
      if (size_t dots = piece.find(L".."); dots != std::wstring::npos) piece.erase(dots);
      std::wstring value;
      if (size_t colon = piece.find(L':'); colon != std::wstring::npos) {
        value = piece.substr(colon + 1);
        piece.erase(colon);
      }
      StringArray xyz;
      SplitToArray(piece, L",", xyz);
      double v = 0;
      if (xyz.size() < 2 || !ed::parseReal(xyz[0], v) || !ed::parseReal(xyz[1], v) ||
          (!value.empty() && !ed::parseReal(value, v))) {
        bad = whole;
        return false;
      }
    }
  }
  return true;
}

// Per number: not yet judged (kept), drawable, or not.
enum Verdict : signed char { Unjudged = -1, Undrawable = 0, Drawable = 1 };

// The numbers of a list's entities as they were judged: each entity points
// at its number's entry. Kept while the list is rebuilt, which then takes
// the numbers from here rather than reading them again.
struct JudgedNumbers {
  // Found by the number as read, without a copy of it.
  using Verdicts = std::unordered_map<std::wstring, Verdict, WideTextHash, std::equal_to<>>;
  Verdicts verdicts;
  std::vector<const std::wstring*> numberOf;
};

// Leaves out of the list every entity of a number that the definition
// cannot draw: a number without a row in the floor's component table, or
// whose section coordinates hold a value that is no number (a parameter
// missing or not a number). Says so once per number. The numbers are left
// in judged, one for each entity of the list, when none is left out.
void dropUndrawableNumbers(const std::wstring& name, Definition definition, cad::ObjectIdArray& ids,
                           JudgedNumbers& judged) {
  judged.numberOf.clear();
  if (definition == Definition::None || ids.empty()) return;
  // Each entity points at its number's verdict, given once its first
  // primary entity is read: the attribute lines are read only for an entity
  // whose number is still unjudged.
  JudgedNumbers::Verdicts& verdicts = judged.verdicts;
  std::vector<const std::wstring*>& numberOf = judged.numberOf;
  numberOf.resize(ids.size());
  std::vector<const Verdict*> verdictOf(ids.size());
  bool loaded = false;
  const CurrentGj* def = nullptr;
  StringArray attrs;
  // The verdict of the number read last: the entities of a number mostly
  // follow one another, and their number is then compared in place.
  Verdict* last = nullptr;
  const std::wstring* lastNumber = nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    Verdict* verdict = nullptr;
    {
      cad::ObjectPtr<cad::DbObject> obj(ids[i], cad::OpenMode::ForRead);
      const cad::TypedValue* record = obj ? FirstXdataLineRecord(obj.get(), kXdataNumberApp) : nullptr;
      if (last && record && record->view() == *lastNumber) {
        verdict = last;
      } else {
        std::wstring unrecorded;
        if (!record) unrecorded = obj ? GetXdataFirstLine(obj.get(), kXdataNumber) : std::wstring();
        const std::wstring_view read = record ? record->view() : std::wstring_view(unrecorded);
        auto entry = verdicts.find(read);
        if (entry == verdicts.end()) entry = verdicts.try_emplace(std::wstring(read), Unjudged).first;
        verdict = last = &entry->second;
        lastNumber = &entry->first;
      }
      verdictOf[i] = verdict;
      numberOf[i] = lastNumber;
      if (*verdict != Unjudged) continue;
      GetXdataLines(obj.get(), kXdataAttrs, attrs);
    }
    if (attrs.size() < 2) continue;
    const std::wstring& number = *lastNumber;
    if (!loaded) {
      // The family routine loads the definition again, forced, as it
      // always has; this load only answers which numbers it can draw.
      if (definition == Definition::Point) {
        LoadPointGjByName(name, L"", true);
        def = &g_curPointGj;
      } else {
        LoadGjDefineByName(name, true);
        def = &g_curLineGj;
      }
      loaded = true;
    }
    const bool defined = std::any_of(def->params.begin(), def->params.end(), [&](const std::wstring& item) {
      return item.size() > number.size() && item.compare(0, number.size(), number) == 0 &&
             item[number.size()] == L'=';
    });
    std::wstring bad;
    if (!defined) {
      ed::print(L"\n%s %s 在构件表中没有定义,未重建\n", name.c_str(), number.c_str());
      *verdict = Undrawable;
    } else if (!coordinatesAreNumbers(GetAttrValue(def->coords, number), bad)) {
      ed::print(L"\n%s %s 的截面坐标\"%s\"中有参数缺少或不是数值,未重建\n", name.c_str(), number.c_str(),
                bad.c_str());
      *verdict = Undrawable;
    } else {
      *verdict = Drawable;
    }
  }
  // Commonly every number is drawable: the list stays as it is.
  if (std::none_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.second == Undrawable; })) return;
  numberOf.clear();
  cad::ObjectIdArray kept;
  kept.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    if (*verdictOf[i] != Undrawable) kept.push_back(ids[i]);
  ids.swap(kept);
}

// The entities on the three layers of every type of the rebuild of all
// types, in model-space order, collected together before any type is
// rebuilt. Each type's list is handed over once, so that the memory of the
// lists goes as the types are rebuilt.
class LayerIndex {
 public:
  explicit LayerIndex(const std::vector<std::wstring>& types) {
    std::vector<std::wstring> layerLists;
    layerLists.reserve(types.size());
    for (const std::wstring& type : types) layerLists.push_back(GjLayerList(type));
    // Walked: the index of the collections is let go before the rebuild.
    lists_ = CollectIdsByLayerLists(layerLists, nullptr, true);
    for (size_t i = 0; i < types.size(); ++i) at_.emplace(types[i], i);
  }

  // The entities on the three layers of the type, in model-space order.
  cad::ObjectIdArray take(const std::wstring& type) {
    auto it = at_.find(type);
    if (it == at_.end()) return {};
    return std::exchange(lists_[it->second], {});
  }

 private:
  std::vector<cad::ObjectIdArray> lists_;
  std::unordered_map<std::wstring, size_t> at_;
};

// The definitions the rebuild of every type did not load: for each kind,
// the last type whose load was left out with no load of the kind after it.
// They are loaded at the end, so that the current definitions end as the
// routines would have left them.
struct SkippedLoads {
  std::wstring linear, point;
  std::wstring& of(GjRebuildFn fn) { return fn == &RebuildPointGjs || fn == &RebuildCoilGj ? point : linear; }
  void finish() {
    if (!linear.empty()) LoadGjDefineByName(linear, true);
    if (!point.empty()) LoadPointGjByName(point, L"", true);
  }
};

// Whether the routine, handed no entities of a type whose layers the drawing
// does not have, would do nothing but load the type's definition: it colours
// no layer, collects nothing (the list is the whole of the layers), erases
// nothing and has no twins to refresh outside the 3D view.
bool onlyLoads(GjRebuildFn fn, const std::wstring& type) {
  if (g_solidMode == SolidMode::Floor3d) return false;
  static const GjRebuildFn routines[] = {&RebuildPipeGj,  &RebuildCableGj,       &RebuildBridgeGj, &RebuildTrayGj,
                                         &RebuildDuctGj,  &RebuildCableGrooveGj, &RebuildGrooveGj, &RebuildPointGjs};
  if (std::find(std::begin(routines), std::end(routines), fn) == std::end(routines)) return false;
  cad::Database* db = cad::workingDatabase();
  if (!db) return false;
  for (const std::wstring& layer : {type, type + kLabelLayerSuffix, type + kEdgeLayerSuffix})
    if (!db->layerId(layer).isNull()) return false;
  return true;
}

// One type: the entities to rebuild, checked, then the family routine.
void rebuildType(GjRebuildFn fn, const std::wstring& type, const std::wstring& number,
                 const cad::ObjectIdArray& given, LayerIndex* index, SkippedLoads* skipped = nullptr) {
  cad::ObjectIdArray ids = given;
  if (ids.empty()) {
    ids = index ? index->take(type) : GjRebuildIds(type, number, given);
    if (ids.empty() && index && skipped && onlyLoads(fn, type)) {
      skipped->of(fn) = type;
      RefreshSolid3dOfType(type, ids, cad::workingDatabase());
      return;
    }
    // Every other way loads the definition of the routine's kind.
    if (skipped) skipped->of(fn).clear();
    // Nothing on the layers: the routine still colours them.
    if (ids.empty()) {
      std::optional<WholeLayersListed> whole;
      if (index) whole.emplace();
      return fn(type, number, ids);
    }
  } else {
    addDecorationsOfListed(type, ids);
  }
  const size_t listed = ids.size();
  JudgedNumbers judged;
  dropUndrawableNumbers(type, definitionOf(fn), ids, judged);
  // Everything left out: nothing to rebuild (an empty list would make the
  // routine collect again).
  if (ids.empty()) return;
  // The layers as the index lists them, none left out: all there is.
  std::optional<WholeLayersListed> whole;
  if (index && ids.size() == listed) whole.emplace();
  // A family made again takes the numbers just read, one for each entity,
  // rather than reading them again.
  if (remadeFamily(fn) && judged.numberOf.size() == ids.size()) return remake(fn, type, number, ids, &judged.numberOf);
  fn(type, number, ids);
}

bool rebuildGjByTypeSeam(const std::wstring& type, const std::wstring& number, const cad::ObjectIdArray& ids) {
  return RebuildGjByType(type, number, ids);
}

bool rebuildAllGjTypesSeam() {
  RebuildAllGjTypes();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

GjRebuildFn FindGjRebuild(const std::wstring& type) {
  auto it = dispatchMap().find(type);
  return it == dispatchMap().end() ? nullptr : it->second;
}

const GjRebuildGroup* GjRebuildOrder(size_t& count) {
  count = rebuildOrder().size();
  return rebuildOrder().data();
}

bool RebuildGjByType(const std::wstring& type, const std::wstring& number, const cad::ObjectIdArray& ids) {
  GjRebuildFn fn = FindGjRebuild(type);
  if (!fn) return false;
  rebuildType(fn, type, number, ids, nullptr);
  return true;
}

void RebuildAllGjTypes() {
  ed::setStatusBarProgressMeter(L"重建", 0, 120);
  std::vector<StringArray> groupTypes;
  std::vector<std::wstring> rebuilt;
  for (const GjRebuildGroup& group : rebuildOrder()) {
    StringArray& types = groupTypes.emplace_back();
    SplitToArray(group.types, L",", types);
    for (const std::wstring& type : types)
      if (FindGjRebuild(type)) rebuilt.push_back(type);
  }
  LayerIndex index(rebuilt);
  // Most of the drawing is made again: what the collections keep for it
  // would have to be made again too, and the new entities can use its memory.
  ReleaseCollectIndex(nullptr);
  SkippedLoads skipped;
  for (size_t g = 0; g < groupTypes.size(); ++g) {
    for (const std::wstring& type : groupTypes[g])
      if (GjRebuildFn fn = FindGjRebuild(type)) rebuildType(fn, type, L"", {}, &index, &skipped);
    ed::setStatusBarProgressMeterPos(rebuildOrder()[g].meter);
  }
  skipped.finish();
  ed::restoreStatusBar();
}

void InstallRebuildSeams() {
  Seams().rebuildGjByType = &rebuildGjByTypeSeam;
  Seams().rebuildAllGjTypes = &rebuildAllGjTypesSeam;
}

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

std::wstring GjLayerList(const std::wstring& name) {
  return name + L"," + name + kLabelLayerSuffix + L"," + name + kEdgeLayerSuffix;
}

cad::ObjectIdArray GjRebuildIds(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  if (!ids.empty() || g_wholeLayersListed) return ids;
  cad::ObjectIdArray collected;
  CollectIdsByLayerAndNumber(GjLayerList(name), number, collected, nullptr);
  return collected;
}

void RestampGjPrimary(cad::ObjectId id, StringArray& attrs) {
  attrs.front() = GetHandleText(id);
  ClearXdata(id, kXdataAttrs);
  SetXdataLines(id, kXdataAttrs, attrs, nullptr);
}

void ColourGjLayers(const std::wstring& name, std::uint32_t colour, std::uint32_t labelColour) {
  SetLayerColorRGB(name, colour, nullptr);
  SetLayerColorRGB(name + kEdgeLayerSuffix, colour, nullptr);
  SetLayerColorRGB(name + kLabelLayerSuffix, labelColour, nullptr);
}

void WalkRebuildIds(const cad::ObjectIdArray& work, cad::ObjectIdArray& decorations, const GjPrimaryVisit& primary) {
  for (cad::ObjectId id : work) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (attrs.size() < 2) {
      decorations.push_back(id);
      continue;
    }
    RestampGjPrimary(id, attrs);
    primary(id, number, attrs);
  }
}

// ---------------------------------------------------------------------------
// Family routines
// ---------------------------------------------------------------------------

void RebuildPipeGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildPipeGj, name, number, ids);
}

void RebuildWireGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  RebuildConduitGj(name, number, ids);
}

void RebuildConduitGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  LoadGjDefineByName(name, true);
  ColourGjLayers(name, g_curLineGj.colour, g_curLineGj.labelColour);

  cad::ObjectIdArray toErase, kept;
  {
    OverlapCheckOff rebuilding;
    WalkRebuildIds(GjRebuildIds(name, number, ids), toErase, [&](cad::ObjectId id, const std::wstring& num,
                                                                 const StringArray&) {
      bool isRun = false;
      {
        cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
        if (!ent) return;  // left as it is
        isRun = cad::isKindOf<cad::Polyline>(ent.get()) || cad::isKindOf<cad::BlockReference>(ent.get());
      }
      if (!isRun) {
        // A primary entity that is neither a run nor a riser: left, named.
        ReportGjNotRebuilt(name, num, id);
        return;
      }
      DecorateConduitGj(name, id);
      kept.push_back(id);
    });
  }
  EraseEntities(toErase);
  RefreshSolid3dOfType(name, kept, ed::curDatabase());
}

void RebuildCableGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildCableGj, name, number, ids);
}

void RebuildBridgeGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildBridgeGj, name, number, ids);
}

void RebuildTrayGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildTrayGj, name, number, ids);
}

void RebuildCableGrooveGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildCableGrooveGj, name, number, ids);
}

void RebuildDuctGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildDuctGj, name, number, ids);
}

void RebuildGrooveGj(const std::wstring& name, const std::wstring& number, const cad::ObjectIdArray& ids) {
  remake(&RebuildGrooveGj, name, number, ids);
}
