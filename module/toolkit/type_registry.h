// The registry of component types: one row per type, saying in which
// category it stands, which layout commands offer it, how the rebuild draws
// it again, which take-off calculator measures it and how its 3D twin is
// built. Every type list of the module is taken from it: the category table,
// the numbered point types, the layout commands' lists, the rebuild's
// dispatch and order, the calculators' dispatch and the twins' build order.
//
// The lists do not all hold the same types, and that is kept as data: a few
// types stand in no category (喷头 and 应急灯, laid and rebuilt with their
// kin; 排烟口, a numbered air opening; 洗手盆 and 水箱, only picked by the
// drain pipe connection), and a row says for each pass whether the pass knows
// the type at all.
//
// toolkit calls no folder above it: the registry names the rebuild family,
// the calculator and the twin kind as enumerations, which layout, takeoff
// and solid3d map to their own routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/toolkit/strings.h"

// The family routine that draws a type again (layout/rebuild_gj.*).
enum class GjRebuild { None, Pipe, Wire, Conduit, Cable, Bridge, Tray, Duct, Groove, CableGroove, Coil, Point };
// The take-off calculator that measures a type (takeoff/kind_dispatch.*).
enum class GjCalculator { None, LinearRun, Wire, WireConduit, CountedItem, SupportWeight, DuctArea };
// The pass that builds a type's 3D twins (solid3d/twins.*).
enum class GjTwin { None, Pipe, Wire, Swept, WireInConduit, DuctFitting, PipeFitting, PointBlock, Shape };

// The discipline of a category.
enum class GjDiscipline { Building, Plumbing, Electrical, Hvac };

// The type lists of the layout commands, one bit each; a row holds the bits
// of the lists it stands in.
using GjLaySet = std::uint64_t;
namespace gjlay {
// Plumbing.
inline constexpr GjLaySet kPlumbingPipes = 1ull << 0;
inline constexpr GjLaySet kPlumbingPipesAndHoses = 1ull << 1;
inline constexpr GjLaySet kSupplyPipes = 1ull << 2;
inline constexpr GjLaySet kDrainPipes = 1ull << 3;
inline constexpr GjLaySet kSupplyFittingPipes = 1ull << 4;  // the pipes a tap is laid on
inline constexpr GjLaySet kDrainFittingPipes = 1ull << 5;   // the pipes a drain fitting is laid on
inline constexpr GjLaySet kSupplyFixtures = 1ull << 6;      // what a supply pipe connects
inline constexpr GjLaySet kDrainFixtures = 1ull << 7;       // what a drain pipe connects
inline constexpr GjLaySet kAccessories = 1ull << 8;
inline constexpr GjLaySet kValves = 1ull << 9;
inline constexpr GjLaySet kTaps = 1ull << 10;
inline constexpr GjLaySet kSanitaryTypes = 1ull << 11;
inline constexpr GjLaySet kPlumbingEquipment = 1ull << 12;
// Electrical.
inline constexpr GjLaySet kWiresAndConduits = 1ull << 13;
inline constexpr GjLaySet kWiresConduitsAndHoses = 1ull << 14;
inline constexpr GjLaySet kLamps = 1ull << 15;
inline constexpr GjLaySet kLightFittings = 1ull << 16;  // lamps and other appliances
inline constexpr GjLaySet kSwitches = 1ull << 17;
inline constexpr GjLaySet kTrays = 1ull << 18;
inline constexpr GjLaySet kElectricalEquipment = 1ull << 19;
inline constexpr GjLaySet kBoxes = 1ull << 20;
inline constexpr GjLaySet kConnectedFixtures = 1ull << 30;  // a connecting run's legs stop short of them
// HVAC.
inline constexpr GjLaySet kWaterPipes = 1ull << 21;
inline constexpr GjLaySet kDucts = 1ull << 22;
inline constexpr GjLaySet kAirOpenings = 1ull << 23;
inline constexpr GjLaySet kDuctOpenings = 1ull << 24;  // the openings a riser duct is drawn to
inline constexpr GjLaySet kAirEquipment = 1ull << 25;
inline constexpr GjLaySet kDuctParts = 1ull << 26;
inline constexpr GjLaySet kHeatingEquipment = 1ull << 27;
inline constexpr GjLaySet kWaterValves = 1ull << 28;
inline constexpr GjLaySet kHvacSupports = 1ull << 29;
inline constexpr int kCount = 31;
}  // namespace gjlay

struct GjTypeRow {
  const wchar_t* name;
  const wchar_t* category;  // null: in no category
  GjRebuild rebuild = GjRebuild::None;
  // Where the rebuild of every type takes it: types go in ascending step;
  // after the last type of each hundred the meter is set to step / 100.
  // 0: not in the rebuild of every type.
  int rebuildStep = 0;
  GjCalculator calculator = GjCalculator::None;
  GjTwin twin = GjTwin::None;
  int twinStep = 0;  // the twins are built in ascending step; 0 with GjTwin::None
  GjLaySet lay = 0;  // the layout lists that offer it
  bool numbered = false;  // its block and figure are made per component number
  // In the layout lists it follows this type rather than standing in its
  // own place (null: its own place).
  const wchar_t* layAfter = nullptr;
};

struct GjCategoryRow {
  const wchar_t* name;
  GjDiscipline discipline;
  bool devices = false;   // the device conversion makes its types from blocks
  bool fixtures = false;  // a converted pipe network's ends may sit on its types
};

// Every type, in the order of the category table (the types of no category
// beside their kin).
const std::vector<GjTypeRow>& GjTypeRows();
// The 31 categories in order.
const std::vector<GjCategoryRow>& GjCategoryRows();
// The categories of a discipline that the device conversion makes, in order.
StringArray GjDeviceCategories(GjDiscipline discipline);
// The fixture categories of a discipline as a comma list, in order. The text
// lives as long as the module.
const wchar_t* GjFixtureCategories(GjDiscipline discipline);
// The row of a type (exact spelling); null when the registry lacks it.
const GjTypeRow* FindGjType(const std::wstring& name);
// The types of a category as a comma list, in order.
std::wstring GjCategoryTypeList(const std::wstring& category);

// The types that stand in any of the lists, as a comma list in the layout
// order (the registry's order with each layAfter applied). The text lives as
// long as the module.
const wchar_t* GjLaidTypes(GjLaySet lists);

// The rebuild of every type: each group of types followed by the meter
// position set after it.
struct GjRebuildStepGroup {
  std::wstring types;  // comma list
  int meter;
};
const std::vector<GjRebuildStepGroup>& GjRebuildSteps();

// The twins' build order: runs of types that share a pass, in step order.
struct GjTwinRun {
  GjTwin twin;
  std::wstring types;  // comma list
};
const std::vector<GjTwinRun>& GjTwinRuns();

// The names (in their order, each once) that the registry lacks; empty
// names are left out.
StringArray UnregisteredGjTypes(const StringArray& names);
