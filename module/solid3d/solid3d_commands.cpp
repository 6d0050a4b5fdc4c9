// The 3D commands: the model of the current floor, of every floor stacked
// by its levels, and back to the plan.
#include "module/solid3d/solid3d_commands.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <memory>

#include "module/model/floor_list.h"
#include "module/toolkit/shown_path.h"
#include "module/model/project_tables.h"
#include "module/solid3d/twins.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/floor_drawings.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/hostcmd.h"
#include "platform/editor/selection.h"
#include "platform/editor/sysvars.h"
#include "platform/os/os.h"

namespace {

const wchar_t* const kLayer3d = L"Layer3d";

// The component types of the category table, in table order.
StringArray componentTypes() {
  StringArray all;
  for (const std::wstring& entry : g_gjCategoryTypes) {
    StringArray types;
    SplitToArray(entry, L",", types);
    all.insert(all.end(), types.begin(), types.end());
  }
  return all;
}

bool layerIsOff(const std::wstring& name) {
  bool off = false;
  GetLayerFlags(name, &off, nullptr, nullptr, nullptr);
  return off;
}

// The current layer and command echo as the user had them, put back when
// the build ends (a layer the build froze stays unusable: "0" is kept then).
class KeepUserVars {
 public:
  KeepUserVars() : layer_(ed::getVarString(L"CLAYER")), echo_(ed::getVarInt(L"CMDECHO")) {}
  ~KeepUserVars() {
    if (layer_) SetCurrentLayer(*layer_, nullptr);
    if (echo_) ed::setVar(L"CMDECHO", *echo_);
  }
  KeepUserVars(const KeepUserVars&) = delete;
  KeepUserVars& operator=(const KeepUserVars&) = delete;

 private:
  std::optional<std::wstring> layer_;
  std::optional<int> echo_;
};

// Freezes the 2D layers of the types whose layer is on (they are the build
// list) and empties the 3D layers: all of them, or with a selection only the
// twins of the selected components.
StringArray prepareLayers(const cad::ObjectIdArray& selection) {
  ed::setVar(L"CLAYER", std::wstring(L"0"));
  StringArray types = componentTypes(), build, twinLayers;
  for (const std::wstring& type : types) {
    twinLayers.push_back(type + kTwinLayerSuffix);
    if (layerIsOff(type)) continue;
    build.push_back(type);
    SetLayerFrozen(type, true, nullptr);
    SetLayerFrozen(type + kEdgeLayerSuffix, true, nullptr);
  }
  twinLayers.push_back(kLayer3d);
  std::wstring layers;
  JoinArray(twinLayers, L",", layers);
  if (selection.empty()) {
    EraseLayerEntities(layers);
    return build;
  }
  std::set<std::wstring> keys;
  for (cad::ObjectId id : selection)
    if (std::wstring k = TwinKey(id); !k.empty()) keys.insert(k);
  cad::ObjectIdArray twins, doomed;
  CollectIdsByLayerAndNumber(layers, L"", twins, nullptr);
  for (cad::ObjectId t : twins)
    if (keys.count(TwinKey(t))) doomed.push_back(t);
  for (const std::wstring& layer : twinLayers) SetLayerLocked(layer, false, nullptr);
  EraseEntities(doomed);
  return build;
}

void showIsometric() {
  ed::command({L"Vpoint", geom::Point3d(1, -1, 1)});
  ed::command({L"-View", L"_seiso"});
  ed::command({L"ShadeMode", L"G"});
}

struct Storey {
  std::wstring floor;
  double height = 0;
  double base = 0;
};

// The storeys of the floor list from the lowest up: a floor counted 相同层
// times, the basements below 0 (the stack of floor_list.h).
std::vector<Storey> storeysOf(const FloorList& list) {
  std::vector<Storey> storeys;
  for (const FloorEntry& f : list.rows) {
    if (f.name.empty()) continue;
    for (int i = 0; i < f.count; ++i) storeys.push_back({f.name, f.height, f.base + i * f.height});
  }
  return storeys;
}

const wchar_t* const kProgressCaption = L"建筑三维实体";

// The work floor as it stood before an all-floors build, put back after it.
class KeepWorkFloor {
 public:
  KeepWorkFloor() : floor_(g_workFloorName), base_(g_floorBaseElev), height_(g_floorHeight) {}
  ~KeepWorkFloor() {
    g_workFloorName = floor_;
    g_floorBaseElev = base_;
    g_floorHeight = height_;
  }
  KeepWorkFloor(const KeepWorkFloor&) = delete;
  KeepWorkFloor& operator=(const KeepWorkFloor&) = delete;

 private:
  std::wstring floor_;
  double base_, height_;
};

}  // namespace

void BuildFloorSolids() {
  if (g_projectName.empty() || g_solidMode != SolidMode::Floor3d) return;
  KeepUserVars keep;
  cad::ObjectIdArray selection = ed::pickfirstIds();
  ed::ssSetFirst(0);
  StringArray build = prepareLayers(selection);
  LoadCurFloorLevels();
  g_workFloorName = winlib::CmbGetName(winlib::kComboFloor);
  g_floorBaseElev = 0;
  RunAcedCmd(L"Solid3d");
  BuildSolidsOfTypes(build, selection, nullptr);
}

bool BuildAllFloorSolids() {
  if (g_projectName.empty() || g_solidMode != kSolidAllFloors3d) return true;
  // A floor list that breaks the rule would stack the building otherwise
  // than the take-off counts it: the model is left as it was.
  FloorList list;
  ReadFloorList(list);
  if (!list.readable || !SayFloorListProblems(list, L"全楼三维")) {
    if (!list.readable) ed::printText(L"\n楼层表" + ShownPath(FloorTablePath()) + L"不存在或无法读取，全楼三维未进行。\n");
    ed::failActiveCommand(L"楼层表有误，全楼三维未进行");
    return false;
  }
  KeepUserVars keep;
  KeepWorkFloor keepFloor;
  StringArray build = prepareLayers({});
  std::vector<Storey> storeys = storeysOf(list);
  RunAcedCmd(L"Solid3d");
  const std::wstring current = winlib::CmbGetName(winlib::kComboFloor);
  ProgressWin(kProgressCaption, L"", 1, int(storeys.size()), 1, 0);
  // A floor's drawing is read once, however many storeys repeat it; never
  // across another program's step over several floors.
  std::map<std::wstring, std::unique_ptr<cad::Database>> drawings;
  OtherFloorsReader reader;
  std::wstring unread = reader.steady();
  bool cancelled = false;
  for (std::size_t i = 0; i < storeys.size() && unread.empty(); ++i) {
    const Storey& s = storeys[i];
    if (!ProgressWin(kProgressCaption, ed::format(L"正在生成楼层.....%s", s.floor.c_str()), 0, 0, int(i + 1), 2)) {
      cancelled = true;
      break;
    }
    const std::wstring path = ProjectFolderPath() + L"\\" + s.floor + L".DWG";
    if (!os::isFile(path)) continue;
    // A floor whose drawing is open is shown from it; the others from files.
    cad::Database* db = FloorDrawingInMemory(s.floor, current);
    if (!db) {
      auto it = drawings.find(s.floor);
      if (it == drawings.end()) {
        std::wstring why;
        auto side = reader.read(s.floor, why);
        // A model that leaves out a floor that cannot be read now (or
        // shows it from another program's unfinished step) would pass for
        // the building.
        if (!side) {
          unread = why;
          break;
        }
        it = drawings.emplace(s.floor, std::move(side)).first;
      }
      db = it->second.get();
    }
    g_floorHeight = s.height;
    g_floorBaseElev = s.base;
    g_workFloorName = s.floor;
    BuildSolidsOfTypes(build, {}, db);
  }
  ProgressWin(kProgressCaption, L"", 0, 0, 0, 4);
  // The floors' tables are read with their drawings: a step that began
  // after the last drawing was read may have changed one.
  if (unread.empty() && !cancelled) unread = reader.steady();
  if (!unread.empty()) {
    std::wstring why;
    const bool back = ed::undoActiveCommandWork(&why);
    ed::printText(L"\n" + unread + L"，全楼三维未进行" +
                  (back ? L"，三维模型保持原样。\n" : L"，已生成的部分未能撤回(" + why + L")，可用U撤销。\n"));
    ed::failActiveCommand(unread + L"，全楼三维未进行");
    return false;
  }
  if (cancelled) {
    // A model of some storeys only would pass for the building: what this
    // run built goes, and the model stands as it was before it.
    std::wstring why;
    if (ed::undoActiveCommandWork(&why)) {
      ed::printText(L"\n全楼三维已取消，三维模型保持原样。\n");
      ed::failActiveCommand(L"全楼三维已取消");
    } else {
      ed::printText(L"\n全楼三维已取消，但已生成的部分未能撤回(" + why + L")，可用U撤销。\n");
      ed::failActiveCommand(L"全楼三维已取消，已生成的部分未能撤回");
    }
    return false;
  }
  return true;
}

void CmdKivSolid3d() {
  g_solidMode = SolidMode::Floor3d;
  BuildFloorSolids();
  showIsometric();
  WatchErasedComponents();
}

void CmdKivSolidAll3d() {
  const auto before = g_solidMode;
  g_solidMode = kSolidAllFloors3d;
  if (BuildAllFloorSolids())
    showIsometric();
  else
    g_solidMode = before;
}

void CmdKivSolid2d() {
  g_solidMode = SolidMode::BackToPlan;
  for (const std::wstring& type : componentTypes()) {
    if (layerIsOff(type)) continue;
    SetLayerFrozen(type, false, nullptr);
    SetLayerFrozen(type + kEdgeLayerSuffix, false, nullptr);
  }
  auto& dm = ed::docManager();
  dm.sendStringToExecute(dm.curDocument(), L"Solid2d\n", true, false, true);
}
