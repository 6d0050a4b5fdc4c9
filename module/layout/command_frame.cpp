// The layout command frame and the table of layout commands (see
// command_frame.h).
#include "module/layout/command_frame.h"

#include <algorithm>
#include <cwchar>

#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/model/component_types.h"
#include "module/model/connect_gj.h"
#include "module/model/line_points_gj.h"
#include "module/model/pipe_point_gj.h"
#include "module/model/project_tables.h"
#include "module/model/rect_fan_layout.h"
#include "module/model/seams.h"
#include "module/model/side_openings.h"
#include "module/model/spaced_supports.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/window_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"

namespace {

namespace T = layout_types;
using F = LayoutForm;
using P = GjPairKind;
// Rows that set this elevation rule start their runs at elevation zero: LayStartElevation still
// requires the number's row, but then skips reading its base elevation.
constexpr StartElevation kZero = StartElevation::Zero;

// Prompts and captions used by several rows.
constexpr const wchar_t* kAccessoryPrompt = L"\n选择需要布置附件的管道:";
// Caption shared by the DQ_Support_Auto and OpeningOnLine rows. RunLayoutCommand hands it to the
// along-line engine as that row's text.
constexpr const wchar_t* kAlongRunCaption = L"选择要布置的管线";

// The type lists of single commands, from the registry of types.
const wchar_t* laid(GjLaySet lists) { return GjLaidTypes(lists); }

// The rows; a row with a single type gives it as both list and default.
const std::vector<LayoutCommandRow>& rows() {
  using namespace gjlay;
  // The table is a function-local static, built once on the first call. Every laid(...) list is
  // therefore fetched from the registry only at that moment, and the rows keep the pointers
  // returned then. Fields a row leaves out take the defaults of LayoutCommandRow. Lookup by name
  // is a linear, first-match scan, so a repeated name would make its later row unreachable.
  static const std::vector<LayoutCommandRow> table = {
      // Plumbing and drainage.
      {.name = L"LayPipe", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::DrawByPoints,
       .pair = P::Pipe, .elevation = kZero},
      {.name = L"ServicePipe", .types = T::kSupplyPipes, .defaultType = L"给水管", .form = F::Connect, .pair = P::Pipe,
       .pickList = laid(kSupplyFixtures)},
      {.name = L"DrainPipe", .types = T::kDrainPipes, .defaultType = L"污水管", .form = F::Connect, .pair = P::Pipe,
       .pickList = laid(kDrainFixtures)},
      {.name = L"Pipe_Vert", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::Vertical, .pair = P::Pipe},
      {.name = L"ThroughPipe", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::OwnHandler},
      {.name = L"MultiPipe", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::OwnHandler,
       .pair = P::Pipe, .elevation = kZero},
      {.name = L"LineToPipe", .types = T::kPlumbingPipesAndHoses, .defaultType = L"给水管", .form = F::FromLines,
       .pair = P::Pipe},
      {.name = L"PipeJoin", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::OwnHandler},
      {.name = L"HosePipe", .types = L"软管道", .defaultType = L"软管道", .form = F::DrawByPoints, .pair = P::Pipe,
       .elevation = kZero},
      {.name = L"PGradient", .types = T::kPlumbingPipes, .defaultType = L"给水管", .form = F::OwnHandler},
      {.name = L"GPS_Acc", .types = laid(kAccessories), .defaultType = L"阀门", .form = F::SinglePoint},
      {.name = L"GPS_Valve", .types = laid(kValves), .defaultType = L"阀门", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kPlumbingPipes},
      {.name = L"Faucet", .types = laid(kTaps), .defaultType = L"普通水嘴", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = laid(kSupplyFittingPipes)},
      {.name = L"DrainAcc", .types = L"排水附件", .defaultType = L"排水附件", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = laid(kDrainFittingPipes)},
      {.name = L"GPS_Sleeve", .types = L"管道套管", .defaultType = L"管道套管", .form = F::SinglePoint},
      {.name = L"GPS_Instr", .types = L"管道仪器", .defaultType = L"管道仪器", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kPlumbingPipes},
      {.name = L"GPS_Compensator", .types = L"管道补偿器", .defaultType = L"管道补偿器", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kPlumbingPipes},
      {.name = L"Shower", .types = L"喷淋头", .defaultType = L"喷淋头", .form = F::SinglePoint},
      {.name = L"ShowerRect", .types = L"喷淋头", .defaultType = L"喷淋头", .form = F::Rectangle, .text = L"矩形布喷头"},
      {.name = L"ShowerOnLine", .types = L"喷淋头", .defaultType = L"喷淋头", .form = F::AlongLine, .text = L"沿线布喷头"},
      {.name = L"ShowerSector", .types = L"喷淋头", .defaultType = L"喷淋头", .form = F::Fan, .text = L"扇形布喷头"},
      {.name = L"SprayLine", .types = L"喷淋管", .defaultType = L"喷淋管", .form = F::Connect, .pair = P::Pipe,
       .pickList = L"喷淋头"},
      {.name = L"Shower_Sel", .types = L"喷淋头", .defaultType = L"喷淋头", .form = F::PointOnPipe,
       .text = L"\n选择需要布置喷头的喷淋管:", .pickList = L"喷淋管"},
      {.name = L"SanitaryEquip", .types = laid(kSanitaryTypes), .defaultType = L"浴盆", .form = F::SinglePoint},
      {.name = L"SanitaryEquip_Sel", .types = laid(kSanitaryTypes), .defaultType = L"浴盆", .form = F::PointOnPipe,
       .text = L"\n选择需要布置洁具的管道:", .pickList = T::kPlumbingPipes},
      {.name = L"GPS_Equip", .types = laid(kPlumbingEquipment), .defaultType = L"给排水设备", .form = F::SinglePoint},
      {.name = L"GPS_Equip_Sel", .types = laid(kPlumbingEquipment), .defaultType = L"给排水设备", .form = F::PointOnPipe,
       .text = L"\n选择需要布置设备的管道:", .pickList = T::kSupplyPipes},
      {.name = L"PipeSupport", .types = L"管道支架", .defaultType = L"管道支架", .form = F::SinglePoint},
      {.name = L"PipeSupport_Sel", .types = L"管道支架", .defaultType = L"管道支架", .form = F::SupportsAlongPipes,
       .pickList = L"管道"},
      {.name = L"PipeSupport_Auto", .types = L"管道支架", .defaultType = L"管道支架", .form = F::OwnHandler},
      {.name = L"PipeGroove", .types = L"管道沟槽", .defaultType = L"管道沟槽", .form = F::DrawByPoints, .pair = P::Groove,
       .elevation = kZero},
      {.name = L"GPS_Manhole", .types = L"检查井", .defaultType = L"检查井", .form = F::SinglePoint},

      // Electrical.
      {.name = L"LayPipeLine", .types = T::kWiresAndConduits, .defaultType = L"照明导线", .form = F::DrawByPoints,
       .pair = P::Run},
      {.name = L"PipeLine_Sel", .types = T::kWiresAndConduits, .defaultType = L"导线·导管", .form = F::Connect,
       .pair = P::Run},
      {.name = L"MultiPipeLine", .form = F::OwnHandler},
      {.name = L"PipeLine_Vert", .types = T::kWiresAndConduits, .defaultType = L"照明导线", .form = F::Vertical,
       .pair = P::Run},
      {.name = L"LineToPL", .types = T::kWiresConduitsAndHoses, .defaultType = L"照明导线", .form = F::FromLines,
       .pair = P::Run},
      {.name = L"HosePipeLine", .types = L"软导管", .defaultType = L"软导管", .form = F::DrawByPoints, .pair = P::Run},
      {.name = L"BreakPipeLine", .form = F::OwnHandler},
      {.name = L"JoinPipeLine", .form = F::OwnHandler},
      {.name = L"Light", .types = laid(kLightFittings), .defaultType = L"点状灯具", .form = F::SinglePoint},
      {.name = L"LightRect", .types = T::kLamps, .defaultType = L"点状灯具", .form = F::Rectangle, .text = L"矩形布灯具"},
      {.name = L"LightSector", .types = T::kLamps, .defaultType = L"点状灯具", .form = F::Fan, .text = L"扇形布灯具"},
      {.name = L"LightOnLine", .types = T::kLamps, .defaultType = L"点状灯具", .form = F::AlongLine, .text = L"沿线布灯"},
      {.name = L"Switch", .types = laid(kSwitches), .defaultType = L"开关", .form = F::SinglePoint},
      {.name = L"Switch_Sel", .types = L"开关", .defaultType = L"开关", .form = F::PointOnPipe, .text = L"\n选择需要布置开关的管线:",
       .pickList = T::kWiresAndConduits},
      {.name = L"Socket", .types = L"插座", .defaultType = L"插座", .form = F::SinglePoint},
      {.name = L"Socket_Sel", .types = L"插座", .defaultType = L"插座", .form = F::PointOnPipe, .text = L"\n选择需要布置插座的管线:",
       .pickList = T::kWiresAndConduits},
      {.name = L"Installation", .types = T::kElectricalEquipment, .defaultType = L"动力设备", .form = F::SinglePoint},
      {.name = L"Installation_Sel", .types = T::kElectricalEquipment, .defaultType = L"动力设备", .form = F::PointOnPipe,
       .text = L"\n选择需要布置设备的管线:", .pickList = T::kWiresAndConduits},
      {.name = L"DistributionBox", .types = T::kBoxes, .defaultType = L"配电箱", .form = F::SinglePoint},
      {.name = L"DistriBox_Sel", .types = T::kBoxes, .defaultType = L"配电箱", .form = F::PointOnPipe,
       .text = L"\n选择需要布置箱柜的管线:", .pickList = T::kWiresAndConduits},
      {.name = L"Element", .types = L"元件装置", .defaultType = L"元件装置", .form = F::SinglePoint},
      {.name = L"Element_Sel", .types = L"元件装置", .defaultType = L"元件装置", .form = F::PointOnPipe,
       .text = L"\n选择需要布置元件的管线:", .pickList = T::kWiresAndConduits},
      {.name = L"Bridge_Hor", .types = T::kTrays, .defaultType = L"桥架", .form = F::DrawByPoints,
       .pair = P::TrayOrBridge},
      {.name = L"Bridge_Vert", .types = T::kTrays, .defaultType = L"桥架", .form = F::Vertical,
       .pair = P::TrayOrBridge},
      {.name = L"BridgeRotate", .form = F::Nothing},
      {.name = L"BridgeWiring", .form = F::Nothing},
      {.name = L"LeadingWire", .form = F::Nothing},
      {.name = L"LineToBridge", .types = T::kTrays, .defaultType = L"桥架", .form = F::FromLines,
       .pair = P::TrayOrBridge},
      {.name = L"Cable_Hor", .types = L"电缆", .defaultType = L"电缆", .form = F::DrawByPoints, .pair = P::Cable},
      {.name = L"Cable_Vert", .types = L"电缆", .defaultType = L"电缆", .form = F::Vertical, .pair = P::Cable},
      {.name = L"Cable_Sel", .types = L"电缆", .defaultType = L"电缆", .form = F::Connect, .pair = P::Cable},
      {.name = L"LineToCable", .types = L"电缆", .defaultType = L"电缆", .form = F::FromLines, .pair = P::Cable},
      {.name = L"Bus_Hor", .types = L"母线馈线", .defaultType = L"母线馈线", .form = F::DrawByPoints, .pair = P::Cable},
      {.name = L"Bus_Vert", .types = L"母线馈线", .defaultType = L"母线馈线", .form = F::Vertical, .pair = P::Cable},
      {.name = L"LineToBus", .types = L"母线馈线", .defaultType = L"母线馈线", .form = F::FromLines, .pair = P::Cable},
      {.name = L"LBand_Auto", .types = L"避雷带", .defaultType = L"避雷带", .form = F::OwnHandler},
      {.name = L"LightningBand", .types = L"避雷带", .defaultType = L"避雷带", .form = F::DrawByPoints, .pair = P::Band},
      {.name = L"LineToLBand", .types = L"避雷带", .defaultType = L"避雷带", .form = F::FromLines, .pair = P::Band},
      {.name = L"DownLead", .form = F::OwnHandler},
      {.name = L"LightningRod", .types = L"避雷针", .defaultType = L"避雷针", .form = F::SinglePoint},
      {.name = L"EarthBus_Hor", .types = L"接地母线", .defaultType = L"接地母线", .form = F::DrawByPoints, .pair = P::Pipe},
      {.name = L"EarthBus_Vert", .types = L"接地母线", .defaultType = L"接地母线", .form = F::Vertical, .pair = P::Pipe},
      {.name = L"LineToEarthBus", .types = L"接地母线", .defaultType = L"接地母线", .form = F::FromLines, .pair = P::Pipe},
      {.name = L"EarthLead", .types = L"接地跨接线", .defaultType = L"接地跨接线", .form = F::SinglePoint},
      {.name = L"EarthedPole", .types = L"接地极", .defaultType = L"接地极", .form = F::SinglePoint},
      {.name = L"JunctionBox", .types = L"接线盒", .defaultType = L"接线盒", .form = F::SinglePoint},
      {.name = L"JBox_Auto", .types = L"接线盒", .defaultType = L"接线盒", .form = F::OwnHandler},
      {.name = L"DQ_Sleeve", .types = L"管线套管", .defaultType = L"管线套管", .form = F::SinglePoint},
      {.name = L"CableGroove", .types = L"电缆沟槽", .defaultType = L"电缆沟槽", .form = F::DrawByPoints,
       .pair = P::CableTrench},
      {.name = L"CablePit", .types = L"电缆井", .defaultType = L"电缆井", .form = F::SinglePoint},
      {.name = L"DQ_Support", .types = L"电气支架", .defaultType = L"电气支架", .form = F::SinglePoint},
      {.name = L"DQ_Support_Auto", .types = L"电气支架", .defaultType = L"电气支架", .form = F::AlongLine,
       .text = kAlongRunCaption},
      {.name = L"DQ_EquipFoundation", .types = L"设备基础", .defaultType = L"设备基础", .form = F::SinglePoint},

      // HVAC.
      {.name = L"LayWaterPipe", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::DrawByPoints,
       .pair = P::Pipe},
      {.name = L"WaterPipe_Vert", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::Vertical,
       .pair = P::Pipe},
      {.name = L"ThroughWP", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::CombosOnly},
      {.name = L"MultiWaterP", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::OwnHandler},
      {.name = L"LineToWP", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::FromLines, .pair = P::Pipe},
      {.name = L"WaterPJoin", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::OwnHandler},
      {.name = L"HoseWaterP", .types = L"软水管", .defaultType = L"软水管", .form = F::DrawByPoints, .pair = P::Pipe,
       .layerOn = L"软水管"},
      {.name = L"WPGradient", .types = T::kWaterPipes, .defaultType = L"热供水管", .form = F::OwnHandler},
      {.name = L"LayAirDuct", .types = T::kDucts, .defaultType = L"送风管", .form = F::DrawByPoints, .pair = P::Duct},
      {.name = L"AirDuct_Vert", .types = T::kDucts, .defaultType = L"送风管", .form = F::Vertical, .pair = P::Duct},
      {.name = L"LineToDuct", .types = T::kDucts, .defaultType = L"送风管", .form = F::FromLines, .pair = P::Duct},
      {.name = L"AirDuct_Sel", .types = T::kDucts, .defaultType = L"送风管", .form = F::CombosOnly},
      {.name = L"AirOpening", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::SinglePoint},
      {.name = L"OpeningOnLine", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::AlongLine,
       .text = kAlongRunCaption},
      {.name = L"OpeningRect", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::Rectangle,
       .text = L"矩形布风口"},
      {.name = L"OpenningSector", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::Fan, .text = L"平布风口"},
      {.name = L"OpeningSide", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::SideOpening},
      {.name = L"SideOnLine", .types = T::kAirOpenings, .defaultType = L"送风口", .form = F::SideOpeningsOnDuct,
       .text = L"\n选择要布置的管线：", .pickList = T::kDucts},
      {.name = L"Ventilate", .types = laid(kAirEquipment), .defaultType = L"空调机组", .form = F::SinglePoint},
      {.name = L"Damper", .types = L"风阀", .defaultType = L"风阀", .form = F::PointOnPipe, .text = kAccessoryPrompt,
       .pickList = T::kDucts},
      {.name = L"DuctFlange", .types = L"风法兰", .defaultType = L"风法兰", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kDucts},
      {.name = L"Flange_Auto", .types = L"风法兰", .defaultType = L"风法兰", .form = F::CombosOnly},
      {.name = L"Cowl", .types = L"风帽", .defaultType = L"风帽", .form = F::PointOnPipe, .text = kAccessoryPrompt,
       .pickList = T::kDucts},
      {.name = L"Vane", .types = L"导流片", .defaultType = L"导流片", .form = F::PointOnPipe, .text = kAccessoryPrompt,
       .pickList = T::kDucts},
      {.name = L"OtherComponent", .types = laid(kDuctParts), .defaultType = L"静压箱", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kDucts},
      {.name = L"WaterHeatingE", .types = laid(kHeatingEquipment), .defaultType = L"冷水机组", .form = F::SinglePoint},
      {.name = L"Radiator", .types = L"散热器", .defaultType = L"散热器", .form = F::SinglePoint},
      {.name = L"Coil", .types = L"地暖盘管", .defaultType = L"地暖盘管", .form = F::OwnHandler},
      {.name = L"LineToCoil", .types = L"地暖盘管", .defaultType = L"地暖盘管", .form = F::OwnHandler},
      {.name = L"NT_Valve", .types = laid(kWaterValves), .defaultType = L"水阀", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kWaterPipes},
      {.name = L"NT_Sleeve", .types = L"暖通套管", .defaultType = L"暖通套管", .form = F::SinglePoint},
      {.name = L"NT_Instr", .types = L"水管仪器", .defaultType = L"水管仪器", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kWaterPipes},
      {.name = L"NT_Compensator", .types = L"水管补偿器", .defaultType = L"水管补偿器", .form = F::PointOnPipe,
       .text = kAccessoryPrompt, .pickList = T::kWaterPipes},
      {.name = L"NT_Manhole", .types = L"暖通检查井", .defaultType = L"暖通检查井", .form = F::SinglePoint},
      {.name = L"NT_Support", .types = laid(kHvacSupports), .defaultType = L"风管支架", .form = F::SinglePoint},
      {.name = L"DuctRack_Sel", .types = L"风管支架", .defaultType = L"风管支架", .form = F::SupportsAlongPipes,
       .pickList = L"风管"},
      {.name = L"DuctRack_Auto", .types = L"风管支架", .defaultType = L"风管支架", .form = F::OwnHandler},
      {.name = L"PipeRack_Sel", .types = L"水管支架", .defaultType = L"水管支架", .form = F::SupportsAlongPipes,
       .pickList = L"水管"},
      {.name = L"PipeRack_Auto", .types = L"水管支架", .defaultType = L"水管支架", .form = F::OwnHandler},
      {.name = L"NT_Groove", .types = L"暖通管道沟槽", .defaultType = L"暖通管道沟槽", .form = F::DrawByPoints,
       .pair = P::Groove},
      {.name = L"NT_EquipFoundation", .types = L"暖通设备基础", .defaultType = L"暖通设备基础", .form = F::SinglePoint},
  };
  // Returns the static itself. The pointers handed out by FindLayoutCommandRow stay valid for the
  // rest of the program.
  return table;
}

// Stores the chosen create/decorate pair in the globals g_createGjCb and g_decorateGjCb. The
// Vertical, FromLines and Connect forms call this before their routine, because those routines are
// not given the pair as an argument. For TrayOrBridge the pair depends on the name combo at the
// moment of this call.
void storePair(GjPairKind kind) {
  // For P::None this is a default-constructed pair, and that is what gets stored.
  const GjPair pair = LayoutPairOf(kind);
  g_createGjCb = pair.create;
  g_decorateGjCb = pair.decorate;
}

// The draw-by-points form: nothing opens without a number, or when the
// number cannot give the start elevation.
void drawByPoints(const LayoutCommandRow& row) {
  // The definition must be loaded first, because LayStartElevation reads g_curLineGj. On failure
  // nothing is drawn.
  if (!LoadCurGjDefine()) return;
  double elevation = 0;
  // Takes zero or the number's base elevation, depending on the row's rule. A number with no row,
  // or an unreadable elevation, stops the command here.
  if (!LayStartElevation(row.elevation, elevation)) return;
  // Unlike storePair, this passes the pair straight to the drawing routine and leaves the globals
  // untouched.
  const GjPair pair = LayoutPairOf(row.pair);
  RunLinearGjByPoints(pair.create, pair.decorate, elevation);
}

// True when the definition has a row for the number.
bool hasNumberRow(const CurrentGj& gj, const std::wstring& number) {
  // Each parameter entry is compared by its text before the first '='. For example, the entry
  // "X1=..." matches the number "X1". An entry with no '=' is compared whole, because find gives
  // npos and substr then takes everything. An entry that begins with '=' matches an empty number.
  for (const auto& item : gj.params)
    if (item.substr(0, item.find(L'=')) == number) return true;
  return false;
}
// Checks the definition against its own current number.
bool hasNumberRow(const CurrentGj& gj) { return hasNumberRow(gj, gj.number); }

// Decides which definition LayoutDefinitionAvailable loads: the point definition for these forms,
// the line definition for every other form.
bool isPointForm(LayoutForm form) {
  switch (form) {
    case F::SinglePoint:
    case F::PointOnPipe:
    case F::Rectangle:
    case F::Fan:
    case F::AlongLine:
    case F::SupportsAlongPipes:
    case F::SideOpening:
    case F::SideOpeningsOnDuct:
      return true;
    // This also covers Connect, Vertical and FromLines, which check a line number, and the forms
    // that never reach the check.
    default:
      return false;
  }
}

}  // namespace

// Public read-only access to the table, in table order.
const std::vector<LayoutCommandRow>& LayoutCommandRows() { return rows(); }

// Uses an exact, case-sensitive comparison with each row's name. Returns nullptr when no row has
// that name.
const LayoutCommandRow* FindLayoutCommandRow(const std::wstring& name) {
  for (const auto& row : rows())
    if (name == row.name) return &row;
  return nullptr;
}

// Maps a pair kind to the routine that creates the linear component and the routine that decorates
// it. Some kinds mix their routines: Band creates like a pipe but decorates like a cable.
// CableTrench creates like a groove but decorates like a tray.
GjPair LayoutPairOf(GjPairKind kind) {
  switch (kind) {
    case P::None:
      return {};
    case P::Pipe:
      return {&CreatePipeGj, &DecoratePipeGj};
    case P::Run:
      return {&CreatePipeLineGj, &DecoratePipeLineGj};
    case P::Cable:
      return {&CreateCableGj, &DecorateCableGj};
    case P::Band:
      return {&CreatePipeGj, &DecorateCableGj};
    case P::Tray:
      return {&CreateTrayGj, &DecorateTrayGj};
    case P::Bridge:
      return {&CreateBridgeGj, &DecorateBridgeGj};
    case P::CableTrench:
      return {&CreateGrooveGj, &DecorateTrayGj};
    case P::Duct:
      return {&CreateDuctGj, &DecorateDuctGj};
    case P::Groove:
      return {&CreateGrooveGj, &DecorateGrooveGj};
    // Resolved by one recursion, choosing by the name combo at call time: 托盘 gives the Tray pair,
    // and any other name gives the Bridge pair.
    case P::TrayOrBridge:
      return LayoutPairOf(winlib::CmbGetName(winlib::kComboName) == L"托盘" ? P::Tray : P::Bridge);
  }
  // Reached only for a value outside the listed enumerators, which yields an empty pair.
  return {};
}

namespace {

// A number the current floor's table lacks is refused: said, and the command
// fails.
void refuseUndefined(const std::wstring& name, const std::wstring& number) {
  // Both prints the message and fails the active command, so a script stops at this point instead
  // of going on without a definition.
  ed::print(kNoDefinitionMessage, name.c_str(), number.c_str());
  // When the caller passes an empty number, the failure text simply ends with the empty number.
  ed::failActiveCommand(L"本层构件表中没有" + name + L"的编号" + number);
}

}  // namespace

// A non-empty fault text from BaseElevationFault means failure. The output elevation is written
// only on success and is otherwise left as the caller had it.
bool ParseBaseElevation(const std::wstring& value, double floorHeight, double& elevation) {
  double z = 0;
  if (!BaseElevationFault(value, floorHeight, z).empty()) return false;
  elevation = z;
  return true;
}

// Checks that the combos hold one of the command's types and a number the current floor defines.
// The point flag selects the point definition or the line definition. It returns false after the
// failure has already been reported.
bool LayoutDefinitionAvailable(const std::wstring& types, const std::wstring& defaultType, bool point) {
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  StringArray list;
  // A types string that splits into an empty list skips the membership test below.
  SplitToArray(types, L",", list);
  // Worked case: with types "A,B" and the name combo showing "C", the command is refused under its
  // default type with an empty number.
  if (!list.empty() && std::find(list.begin(), list.end(), name) == list.end()) {
    // The combos could not be switched to one of the command's types (no
    // project, or no such type in the library).
    refuseUndefined(defaultType, L"");
    return false;
  }
  // Without a number nothing is laid: loading the definition says why,
  // fails the command and asks for one.
  if (number.empty()) {
    // These loaders are called only for their own report of the missing number. Their return value
    // is ignored, and the result is false either way.
    if (point)
      LoadCurPointGj();
    else
      LoadCurGjDefine();
    return false;
  }
  bool defined;
  // Loading by name replaces the current point or line definition, so the global now describes
  // this name before its rows are searched.
  if (point) {
    LoadPointGjByName(name, L"", true);
    defined = hasNumberRow(g_curPointGj, number);
  } else {
    LoadGjDefineByName(name, true);
    defined = hasNumberRow(g_curLineGj, number);
  }
  // An undefined number is reported and the command failed before false is returned.
  if (!defined) refuseUndefined(name, number);
  return defined;
}

// As a side effect, g_curLineGj is left loaded with the definition of this name, whatever the
// outcome.
bool FloorDefinesLineNumber(const std::wstring& name, const std::wstring& number) {
  LoadGjDefineByName(name, true);
  if (hasNumberRow(g_curLineGj, number)) return true;
  refuseUndefined(name, number);
  return false;
}

// Reads whatever line definition is current. The caller must already have loaded it, as
// drawByPoints does through LoadCurGjDefine.
bool LayStartElevation(StartElevation rule, double& elevation) {
  const CurrentGj& gj = g_curLineGj;
  // This check comes before the rule, so even the zero rule refuses a number that the definition
  // has no row for.
  if (!hasNumberRow(gj)) {
    refuseUndefined(gj.name, gj.number);
    return false;
  }
  if (rule == StartElevation::Zero) {
    elevation = 0;
    return true;
  }
  // The base elevation is taken from the 底标高 attribute of the number's parameter lines.
  // ReadBaseElevation then resolves it against the floor height, reporting the problem and
  // returning false when the value cannot be read.
  const std::wstring value = GetAttrValue(GetGjParamLines(gj, gj.number), L"底标高");
  return ReadBaseElevation(gj.name, gj.number, value, g_floorHeight, elevation);
}

namespace {

// A layout command run transparently inside another command (a valve laid
// at a prompt of a pipe run) hands the host combos and the loaded line
// definition back as it found them: the command underneath goes on with the
// name and number it started with.
class NestedComboScope {
 public:
  // The scope counts as nested only when more than one command is active. Only then are the three
  // combos and a copy of the loaded line definition saved.
  NestedComboScope() : nested_(ed::activeCommands().size() > 1) {
    if (!nested_) return;
    category_ = winlib::CmbGetName(winlib::kComboCategory);
    name_ = winlib::CmbGetName(winlib::kComboName);
    number_ = winlib::CmbGetName(winlib::kComboNumber);
    lineGj_ = g_curLineGj;
  }
  // When nested, restores the category, the name and then the number, in that order. Each combo is
  // set only if it now differs from what was saved. The line definition is always put back, while
  // the point definition is left as the inner command loaded it.
  ~NestedComboScope() {
    if (!nested_) return;
    if (winlib::CmbGetName(winlib::kComboCategory) != category_) winlib::CmbGjType(category_);
    if (winlib::CmbGetName(winlib::kComboName) != name_) winlib::CmbGjName(name_);
    if (winlib::CmbGetName(winlib::kComboNumber) != number_) winlib::CmbGjBh(number_);
    g_curLineGj = lineGj_;
  }
  // Copying is disabled so that the restore happens once, from the single scope object.
  NestedComboScope(const NestedComboScope&) = delete;
  NestedComboScope& operator=(const NestedComboScope&) = delete;

 private:
  // Fixed at construction, and decides whether the destructor does anything at all.
  bool nested_;
  std::wstring category_, name_, number_;
  CurrentGj lineGj_;
};

}  // namespace

// Runs one table row: it prepares the combos, checks the definition, then dispatches on the row's
// form.
void RunLayoutCommand(const LayoutCommandRow& row) {
  // These forms return before any scope or combo work, so their own handlers find the combos
  // untouched.
  if (row.form == F::Nothing || row.form == F::OwnHandler) return;
  // Must be constructed before PrepareGjCombos, so that it saves the combos of the command
  // underneath and not this command's.
  NestedComboScope combosBack;
  PrepareGjCombos(row.types, row.defaultType);
  // CombosOnly needs no definition. DrawByPoints is left out because drawByPoints loads and checks
  // the definition itself, through LoadCurGjDefine and LayStartElevation.
  if (row.form != F::CombosOnly && row.form != F::DrawByPoints &&
      !LayoutDefinitionAvailable(row.types, row.defaultType, isPointForm(row.form)))
    return;
  // Only the HoseWaterP row names a layer here. The layer is passed to SetLayerOff with false,
  // after the definition check has passed.
  if (*row.layerOn) SetLayerOff(row.layerOn, false, nullptr);

  // Taken from the mutable static, so entries replaced through CurrentLayoutEngines are the ones
  // called below.
  LayoutEngines& engines = CurrentLayoutEngines();
  switch (row.form) {
    case F::DrawByPoints:
      drawByPoints(row);
      break;
    case F::Vertical:
      // The tray risers need the definition before the pair can be chosen.
      if (row.pair == P::TrayOrBridge && !LoadCurGjDefine()) return;
      storePair(row.pair);
      Seams().layVerticalGj();
      break;
    case F::FromLines:
      storePair(row.pair);
      Seams().lineToGj();
      break;
    case F::Connect:
      // Connect stores the pair and then hands the row's pick list to the connect engine.
      storePair(row.pair);
      engines.connect(row.pickList);
      break;
    case F::SinglePoint:
      Seams().layPointGj();
      break;
    case F::PointOnPipe:
      engines.pointOnPipe(row.text, row.pickList);
      break;
    case F::Rectangle:
      engines.rectangle(row.text);
      break;
    case F::Fan:
      engines.fan(row.text);
      break;
    case F::AlongLine:
      engines.alongLine(row.text);
      break;
    // The row's pick list holds categories. They are expanded into component types and joined back
    // with commas before being passed to the engine, together with an empty second argument.
    case F::SupportsAlongPipes: {
      StringArray types;
      ExpandGjCategories(row.pickList, types);
      std::wstring joined;
      JoinArray(types, L",", joined);
      engines.supportsOnPipe(joined, L"");
      break;
    }
    case F::SideOpening:
      engines.sideOpening();
      break;
    case F::SideOpeningsOnDuct:
      engines.sideOpeningsOnDuct(row.text, row.pickList);
      break;
    // CombosOnly rows stop once the combos are prepared and any layer is switched. Nothing and
    // OwnHandler never get this far, because of the early return, but are listed so that the
    // switch names every form.
    case F::CombosOnly:
    case F::Nothing:
    case F::OwnHandler:
      break;
  }
}

// Builds the set of engine functions the program starts with. RunLayoutCommand reaches every form
// except DrawByPoints, Vertical, FromLines and SinglePoint through this set.
LayoutEngines DefaultLayoutEngines() {
  LayoutEngines e;
  e.connect = &ConnectGjByPipe;
  e.pointOnPipe = &LayPointGjOnPipe;
  e.rectangle = &LayPointGjRect;
  e.fan = &LayPointGjFan;
  e.alongLine = &LayPointGjOnLine;
  e.supportsOnPipe = &LaySupportsOnPipe;
  e.sideOpening = &LaySideOpening;
  e.sideOpeningsOnDuct = &LaySideOpeningsOnDuct;
  return e;
}

// The set is built from the defaults on the first call. The returned reference is mutable, so the
// entries can be replaced, and every later RunLayoutCommand then uses the replacements.
LayoutEngines& CurrentLayoutEngines() {
  static LayoutEngines engines = DefaultLayoutEngines();
  return engines;
}
