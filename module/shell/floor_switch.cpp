// KivSwitchFloor: follows a change of the current floor. The sibling's
// SwitchFloor (queued, it runs once this command has returned) opens the
// floor's drawing; here the 3D view goes back to plan, the dialogs that hold
// the old floor's entities close, the new floor's levels are read, its
// component table gets the library's rows once (after the switch went
// through, when it must first save a floor it leaves), and the component
// layers that are on are thawed.
#include "module/shell/command_table.h"

#include <filesystem>

#include "module/conversion/conversion_dialogs.h"
#include "module/conversion/drawing_units.h"
#include "module/toolkit/globals.h"
#include "module/model/floor_list.h"
#include "module/model/model_services.h"
#include "module/shell/project_open.h"
#include "module/toolkit/solid_mode.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/module_scope.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/vocabulary.h"
#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/reactor.h"
#include "platform/os/os.h"

namespace {

// Whether the switch must save a floor it leaves (an open drawing of the
// project's other than the new floor's, changed since its file): then the
// switch may be refused (the save fails on a full disk) and leave the user
// where they are.
bool leavesChangedFloor(const std::wstring& floor) {
  std::error_code ec;
  const std::filesystem::path folder = os::nativePath(ProjectFolderPath());
  const std::filesystem::path target = folder / os::toUtf8(floor + L".DWG");
  for (ed::Document* doc : ed::docManager().documents()) {
    if (doc->fileName().empty() || !doc->database() || !doc->database()->changedSinceFile()) continue;
    const std::filesystem::path file = os::nativePath(doc->fileName());
    if (std::filesystem::equivalent(file, target, ec)) continue;
    if (std::filesystem::equivalent(file.parent_path(), folder, ec)) return true;
  }
  return false;
}

// Seeds the new floor's table once the queued SwitchFloor went through: a
// switch refused writes nothing, no new floor table either.
class SeedAfterSwitch : public ed::EditorReactor {
 public:
  void await(const std::wstring& floor) {
    floor_ = floor;
    ed::addReactor(this);  // adds nothing when it is there already
  }
  void commandWillStart(const std::wstring& name) override {
    if (watched(name)) failuresBefore_ = ed::commandFailures().size();
  }
  void commandEnded(const std::wstring& name) override {
    if (!watched(name)) return;
    const std::wstring floor = std::move(floor_);
    floor_.clear();
    if (ed::commandFailures().size() == failuresBefore_ && winlib::CmbGetName(winlib::kComboFloor) == floor)
      SeedFloorGjTable(floor);
  }
  void commandCancelled(const std::wstring& name) override {
    if (watched(name)) floor_.clear();
  }
  void commandFailed(const std::wstring& name) override { commandCancelled(name); }

 private:
  bool watched(const std::wstring& name) const { return !floor_.empty() && os::iequals(name, L"SwitchFloor"); }
  std::wstring floor_;
  std::size_t failuresBefore_ = 0;
};

// The watch is made at the first switch that needs it and lives until the
// module unloads; it belongs to the floor switch alone.
void seedAfterSwitch(const std::wstring& floor) {
  static SeedAfterSwitch* watch = nullptr;
  if (!watch) {
    watch = new SeedAfterSwitch;
    AddUnloadHook([] {
      ed::removeReactor(watch);
      delete watch;
      watch = nullptr;
    });
  }
  watch->await(floor);
}

// A floor's drawing in another unit is scaled to millimetres as soon as the
// switch has opened it, as at the project's opening: what is picked in it
// afterwards is picked in millimetres.
class ScaleAfterSwitch : public ed::EditorReactor {
 public:
  void await() { ed::addReactor(this); }
  void commandEnded(const std::wstring& name) override {
    if (!os::iequals(name, L"SwitchFloor")) return;
    ed::removeReactor(this);
    BringDrawingToMillimetres(cad::workingDatabase());
  }
  void commandCancelled(const std::wstring& name) override {
    if (os::iequals(name, L"SwitchFloor")) ed::removeReactor(this);
  }
  void commandFailed(const std::wstring& name) override { commandCancelled(name); }
};

void scaleAfterSwitch() {
  static ScaleAfterSwitch* watch = nullptr;
  if (!watch) {
    watch = new ScaleAfterSwitch;
    AddUnloadHook([] {
      ed::removeReactor(watch);
      delete watch;
      watch = nullptr;
    });
  }
  watch->await();
}

}  // namespace

void CmdKivSwitchFloor() {
  // A floor the floor table lacks has no place in the building: nothing is
  // opened, made or seeded for it.
  {
    const std::wstring wanted = winlib::CmbGetName(winlib::kComboFloor);
    FloorList list;
    ReadFloorList(list);
    if (list.readable && !list.find(wanted)) {
      ed::printText(L"\n楼层表中没有楼层[" + wanted + L"]，未切换楼层。\n");
      ed::failActiveCommand(L"楼层表中没有楼层[" + wanted + L"]");
      return;
    }
  }
  auto& dm = ed::docManager();
  dm.sendStringToExecute(dm.curDocument(), L"SwitchFloor\n", true, false, true);
  scaleAfterSwitch();
  g_solidMode = SolidMode::BackToPlan;

  DestroyFloorConvDialogs();
  CloseColorManager();

  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  LoadCurFloorLevels();
  // A damaged table is said and left alone; the command counts as failed.
  if (!CheckFloorGjTable(floor))
    ed::failActiveCommand(L"[" + floor + L"]的构件表无法读取");
  else if (leavesChangedFloor(floor))
    seedAfterSwitch(floor);
  else
    SeedFloorGjTable(floor);

  for (const auto& list : g_gjCategoryTypes) {
    StringArray types;
    SplitString(list, L",", types);
    for (const auto& type : types) {
      bool off = true;
      if (!GetLayerFlags(type, &off, nullptr, nullptr, nullptr) || off) continue;
      SetLayerFrozen(type, false, nullptr);
      SetLayerFrozen(type + kEdgeLayerSuffix, false, nullptr);
    }
  }
}
