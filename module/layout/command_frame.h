// The layout command frame: every plumbing, electrical and HVAC layout
// command is one row of a table (its type list, its default type, the form
// of placement, the callback pair it stores and the engine's arguments), and
// one routine runs any row.
//
// A run of a row makes the host combos show one of its types (switching to
// the default type otherwise), then, by its form:
// - draw by points: loads the current definition (nothing opens without a
//   number), works out the start elevation, opens the lay window at the
//   drawing view's corner, stores the pair and repeats the draw engine while
//   a run ends with Enter; the window is closed on every way out;
// - vertical, from lines, connect: stores the pair and runs the engine once
//   (each loads the definition itself);
// - the point forms: run their engine once; the pair is left alone;
// - combos only: ends after the combos.
// Commands with a dialog or an engine of their own are rows too (their type
// lists live here); the frame does not run them.
#pragma once

#include <string>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/draw_engine.h"
#include "module/toolkit/type_registry.h"

// Type lists shared by several commands, as the registry of types holds
// them.
namespace layout_types {
// Plumbing.
inline const wchar_t* const kPlumbingPipes = GjLaidTypes(gjlay::kPlumbingPipes);
inline const wchar_t* const kPlumbingPipesAndHoses = GjLaidTypes(gjlay::kPlumbingPipesAndHoses);
inline const wchar_t* const kSupplyPipes = GjLaidTypes(gjlay::kSupplyPipes);
inline const wchar_t* const kDrainPipes = GjLaidTypes(gjlay::kDrainPipes);
// Electrical.
inline const wchar_t* const kWiresAndConduits = GjLaidTypes(gjlay::kWiresAndConduits);
inline const wchar_t* const kWiresConduitsAndHoses = GjLaidTypes(gjlay::kWiresConduitsAndHoses);
inline const wchar_t* const kLamps = GjLaidTypes(gjlay::kLamps);
inline const wchar_t* const kTrays = GjLaidTypes(gjlay::kTrays);
inline const wchar_t* const kElectricalEquipment = GjLaidTypes(gjlay::kElectricalEquipment);
inline const wchar_t* const kBoxes = GjLaidTypes(gjlay::kBoxes);
// HVAC.
inline const wchar_t* const kWaterPipes = GjLaidTypes(gjlay::kWaterPipes);
inline const wchar_t* const kDucts = GjLaidTypes(gjlay::kDucts);
inline const wchar_t* const kAirOpenings = GjLaidTypes(gjlay::kAirOpenings);
}  // namespace layout_types

// How a row places its components.
enum class LayoutForm {
  DrawByPoints,        // runs point by point in the lay window
  Vertical,            // risers
  FromLines,           // lines and polylines turned into runs
  Connect,             // runs between picked components; pickList: pickable types (empty: any)
  SinglePoint,         // point components one at a time
  PointOnPipe,         // on a picked run; text: prompt, pickList: run types
  Rectangle,           // text: palette caption
  Fan,                 // text: palette caption
  AlongLine,           // text: palette caption
  SupportsAlongPipes,  // pickList: the category whose types can be picked
  SideOpening,         // side air openings at picked points
  SideOpeningsOnDuct,  // text: prompt, pickList: duct types
  CombosOnly,          // prepares the combos and ends
  Nothing,             // does nothing at all
  OwnHandler,          // a dialog or engine of its own, not run by the frame
};

// The callback pair a row stores.
enum class GjPairKind {
  None,
  Pipe,          // CreatePipeGj / DecoratePipeGj
  Run,           // CreatePipeLineGj / DecoratePipeLineGj
  Cable,         // CreateCableGj / DecorateCableGj
  Band,          // CreatePipeGj / DecorateCableGj
  Tray,          // CreateTrayGj / DecorateTrayGj
  Bridge,        // CreateBridgeGj / DecorateBridgeGj
  CableTrench,   // CreateGrooveGj / DecorateTrayGj
  Duct,          // CreateDuctGj / DecorateDuctGj
  Groove,        // CreateGrooveGj / DecorateGrooveGj
  TrayOrBridge,  // Tray when the combo "构件" shows "托盘", else Bridge
};

struct GjPair {
  CreateGjCb create = nullptr;
  DecorateGjCb decorate = nullptr;
  bool operator==(const GjPair&) const = default;
};

// The elevation the lay window of a draw-by-points row opens with.
enum class StartElevation {
  Zero,         // 0.0 whatever the number says
  BaseOfNumber  // the 底标高 of the current number
};

struct LayoutCommandRow {
  const wchar_t* name;               // command name
  const wchar_t* types = L"";        // type list (empty: the combos are not prepared)
  const wchar_t* defaultType = L"";  // the type the combos switch to
  LayoutForm form;
  GjPairKind pair = GjPairKind::None;
  const wchar_t* text = L"";      // prompt or palette caption
  const wchar_t* pickList = L"";  // pickable types, run types or a category
  StartElevation elevation = StartElevation::BaseOfNumber;
  const wchar_t* layerOn = L"";  // a layer turned on after the combos (none when empty)
};

// Every layout command of the three disciplines, in command-table order.
const std::vector<LayoutCommandRow>& LayoutCommandRows();
// The row of a command; null when no row has that name.
const LayoutCommandRow* FindLayoutCommandRow(const std::wstring& name);

// The pair of a kind; TrayOrBridge reads the combo "构件".
GjPair LayoutPairOf(GjPairKind kind);

// Runs one row (see the top of this file).
void RunLayoutCommand(const LayoutCommandRow& row);

// The refusal of a layout command whose component has no definition:
// component name, number.
inline constexpr const wchar_t* kNoDefinitionMessage = L"\n本层构件表中没有%s的编号%s，未布置\n";

// True when the host combos show one of the types (a comma list; empty: any)
// and a number that the floor's component table defines (read as a point
// definition into g_curPointGj when point, else into g_curLineGj).
// Otherwise false, with kNoDefinitionMessage on the command line (naming the
// default type when the combos show none of the types) and the command
// failed; without a number the suite's type window is asked for one too.
bool LayoutDefinitionAvailable(const std::wstring& types, const std::wstring& defaultType, bool point);

// True when the current floor's component table defines the number of the
// linear component name (read into g_curLineGj); otherwise false, with
// kNoDefinitionMessage on the command line and the command failed.
bool FloorDefinesLineNumber(const std::wstring& name, const std::wstring& number);

// The start elevation of a draw-by-points row for the current definition
// g_curLineGj. With BaseOfNumber: the number must have a row on the floor,
// and its 底标高 is read by ParseBaseElevation. False, with a message on the
// command line, when the definition cannot give one.
bool LayStartElevation(StartElevation rule, double& elevation);
// A 底标高 value: empty reads 0, "层高" the floor height, otherwise the
// whole text as a number within the typed length range; false for anything
// else.
bool ParseBaseElevation(const std::wstring& value, double floorHeight, double& elevation);

// The engines of the forms that the component model's seams do not carry,
// called through this table so that tests can put fakes in.
struct LayoutEngines {
  void (*connect)(const std::wstring& types);
  void (*pointOnPipe)(const std::wstring& prompt, const std::wstring& runTypes);
  void (*rectangle)(const std::wstring& caption);
  void (*fan)(const std::wstring& caption);
  void (*alongLine)(const std::wstring& caption);
  void (*supportsOnPipe)(const std::wstring& runTypes, const std::wstring& prompt);
  void (*sideOpening)();
  void (*sideOpeningsOnDuct)(const std::wstring& prompt, const std::wstring& ductTypes);
};
LayoutEngines& CurrentLayoutEngines();
LayoutEngines DefaultLayoutEngines();

// Puts a table in place for its lifetime and the previous one back after.
class ScopedLayoutEngines {
 public:
  explicit ScopedLayoutEngines(const LayoutEngines& engines) : saved_(CurrentLayoutEngines()) {
    CurrentLayoutEngines() = engines;
  }
  ~ScopedLayoutEngines() { CurrentLayoutEngines() = saved_; }
  ScopedLayoutEngines(const ScopedLayoutEngines&) = delete;
  ScopedLayoutEngines& operator=(const ScopedLayoutEngines&) = delete;

 private:
  LayoutEngines saved_;
};
