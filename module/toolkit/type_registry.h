// The registry of component types: one row per type, saying in which
// category it stands, which layout commands offer it, how the rebuild draws
// it again, which take-off calculator measures it and how its 3D twin is
// built. Every type list of the module is taken from it: the category table,
// the numbered point types, the layout commands' lists, the rebuild's
// dispatch and order, the calculators' dispatch, the take-off's buckets, the
// floor-table writer's order, the twins' build order and the other passes'
// lists (module/README.md names them all).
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

// The type lists of the other passes, one bit each: they keep the registry's
// order (no layAfter).
using GjUseSet = std::uint32_t;
namespace gjuse {
// The pipe-line callbacks of the electrical runs: made as a wire or as a
// cable, decorated as a wire, a conduit or a cable.
inline constexpr GjUseSet kMadeAsWire = 1u << 0;
inline constexpr GjUseSet kMadeAsCable = 1u << 1;
inline constexpr GjUseSet kWireLook = 1u << 2;
inline constexpr GjUseSet kConduitLook = 1u << 3;
inline constexpr GjUseSet kCableLook = 1u << 4;
// The electrical runs one edit dialog offers together.
inline constexpr GjUseSet kDialogElectricalRuns = 1u << 5;
// The circuit tables of the take-off: the runs traced, the devices and the
// boxes at their ends.
inline constexpr GjUseSet kCircuitRuns = 1u << 6;
inline constexpr GjUseSet kCircuitDevices = 1u << 7;
inline constexpr GjUseSet kCircuitBoxes = 1u << 8;
// The circuit conversion: a lamp a vertical line drops to, a box a circuit
// starts from.
inline constexpr GjUseSet kConvertedLamps = 1u << 9;
inline constexpr GjUseSet kConvertedBoxes = 1u << 10;
// The automatic junction boxes: the lamps that get a lamp box, the devices
// that get a switch box.
inline constexpr GjUseSet kBoxedLamps = 1u << 11;
inline constexpr GjUseSet kBoxedDevices = 1u << 12;
inline constexpr int kCount = 13;
}  // namespace gjuse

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
  // Its slot among the take-off's buckets of a floor (takeoff/gj_buckets.*);
  // 0: not sorted into a bucket.
  int bucket = 0;
  // The floor-table writer writes the types in ascending step; 0: not
  // written.
  int floorStep = 0;
  GjUseSet uses = 0;  // the other passes' lists that hold it
};

// A layer of the grid that is no type of its own (the axis labels, the
// auxiliary grid) but is sorted and written with the types.
struct GjGridLayerRow {
  const wchar_t* name;
  int bucket;
  int floorStep;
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

// Whether the type stands in any of the layout lists (false for a type the
// registry lacks).
bool GjTypeLaidIn(const std::wstring& name, GjLaySet lists);

// The types that stand in any of the lists, as a comma list in the layout
// order (the registry's order with each layAfter applied). The text lives as
// long as the module.
const wchar_t* GjLaidTypes(GjLaySet lists);

// The types that stand in any of the other passes' lists, as a comma list in
// the registry's order. The text lives as long as the module.
const wchar_t* GjUsedTypes(GjUseSet lists);
// Whether the type stands in any of the lists (false for a type the registry
// lacks).
bool GjTypeIn(const std::wstring& name, GjUseSet lists);

// The grid layers sorted and written with the types.
const std::vector<GjGridLayerRow>& GjGridLayerRows();
// The bucket of each type and grid layer, in slot order (a type before a
// grid layer of the same slot).
struct GjBucketSlot {
  const wchar_t* name;
  int slot;
};
const std::vector<GjBucketSlot>& GjBucketSlots();
// The types and grid layers the floor-table writer writes, in step order.
const StringArray& GjFloorTableTypes();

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
