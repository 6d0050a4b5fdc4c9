#include "module/model/current_gj.h"

#include "module/toolkit/layers.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "module/model/params.h"
#include "module/model/project_tables.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/vocabulary.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/os/number_text.h"

CurrentGj g_curLineGj;
CurrentGj g_curPointGj;

namespace {

// A colour line's value as a decimal integer; a missing line or a text that
// is no number reads 0.
std::uint32_t colourValue(const StringArray& lines, const std::wstring& key) {
  return static_cast<std::uint32_t>(os::wholeFromText(GetAttrValue(lines, key)).value_or(0));
}

// Reads every field but the number of the named component on a floor.
void loadDefinition(CurrentGj& gj, const std::wstring& floor) {
  ReadFloorGjParams(gj.params, floor, gj.name, L"", kFieldParams);
  ReadFloorGjField(gj.coordFormulas, floor, gj.name, L"", L"坐标");
  ComputeGjCoords(gj.coordFormulas, gj.params, gj.coords, 0.0);
  StringArray colours;
  ReadGjLibraryField(colours, gj.name, kFieldColour);
  gj.colour = colourValue(colours, gj.name);
  gj.labelColour = colourValue(colours, gj.name + kLabelLayerSuffix);
}

bool loadCurrent(CurrentGj& gj) {
  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  gj.name = winlib::CmbGetName(winlib::kComboName);
  gj.number = winlib::CmbGetName(winlib::kComboNumber);
  loadDefinition(gj, floor);
  if (gj.number.empty()) {
    // Nothing can be laid without a number: the command says why and fails
    // (so that none of the lines meant for it is taken by another), and
    // another module of the suite lets the user choose or define one. A
    // command typed inside another leaves the combos to it as they were:
    // that window would open on the other's component, so it is not asked.
    const bool numbered = std::any_of(gj.params.begin(), gj.params.end(),
                                      [](const std::wstring& item) { return !item.empty() && item.front() != L'='; });
    RefuseCommand(numbered ? L"没有选择" + gj.name + L"的编号，未布置"
                           : L"本层构件表中没有" + gj.name + L"的编号，未布置");
    if (ed::activeCommands().size() <= 1) SendCommandToAcad(L"GjType\n");
    return false;
  }
  // A number chosen or typed there that the tables cannot hold makes
  // nothing: its components would be lost to the take-off.
  if (const std::wstring fault = GjNumberFault(gj.number); !fault.empty()) {
    RefuseCommand(gj.name + L"的" + fault + L"，请重新选择编号");
    return false;
  }
  return true;
}

void loadByName(CurrentGj& gj, const std::wstring& name, const std::wstring& floor, bool force) {
  if (name == gj.name && !force) return;
  gj.name = name;
  loadDefinition(gj, floor.empty() ? winlib::CmbGetName(winlib::kComboFloor) : floor);
}

StringArray linesOf(const StringArray& items, const std::wstring& number) {
  StringArray lines;
  SplitLines(GetAttrValue(items, number), lines);
  return lines;
}

}  // namespace

bool LoadCurGjDefine() { return loadCurrent(g_curLineGj); }
bool LoadCurPointGj() { return loadCurrent(g_curPointGj); }

void LoadGjDefineByName(const std::wstring& name, bool force) { loadByName(g_curLineGj, name, L"", force); }

void LoadPointGjByName(const std::wstring& name, const std::wstring& floor, bool force) {
  loadByName(g_curPointGj, name, floor, force);
}

StringArray GetGjParamLines(const CurrentGj& gj, const std::wstring& number) { return linesOf(gj.params, number); }
StringArray GetGjCoordLines(const CurrentGj& gj, const std::wstring& number) { return linesOf(gj.coords, number); }

void PrepareGjLayers(const std::wstring& name, const CurrentGj& def, cad::Database* db) {
  GetOrCreateLayer(name, db);
  SetLayerColorRGB(name, def.colour, db);
  GetOrCreateLayer(name + kLabelLayerSuffix, db);
  SetLayerColorRGB(name + kLabelLayerSuffix, def.labelColour, db);
  GetOrCreateLayer(name + kEdgeLayerSuffix, db);
  SetLayerColorRGB(name + kEdgeLayerSuffix, def.colour, db);
}
