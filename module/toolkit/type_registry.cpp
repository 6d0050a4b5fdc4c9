// The registry of component types (see type_registry.h). The type names are
// spelled here exactly as the suite's component library spells them: ASCII
// parentheses in 热回水管(暖通), a middle dot in 导线·导管, "其它" never "其他".
#include "module/toolkit/type_registry.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

using namespace gjlay;
using Rb = GjRebuild;
using Calc = GjCalculator;
using Tw = GjTwin;
using D = GjDiscipline;
using namespace gjuse;

// Constant data (no start-up order to depend on): the layout lists of
// layout/command_frame.h are taken from it while the module loads.
constexpr GjCategoryRow kCategories[] = {
    {.name = L"轴网", .discipline = D::Building},
    {.name = L"基础", .discipline = D::Building},
    {.name = L"墙", .discipline = D::Building},
    {.name = L"门窗洞", .discipline = D::Building},
    {.name = L"柱", .discipline = D::Building},
    {.name = L"梁", .discipline = D::Building},
    {.name = L"板.楼梯", .discipline = D::Building},
    {.name = L"装饰", .discipline = D::Building},
    {.name = L"零星构件", .discipline = D::Building},
    {.name = L"多义构件", .discipline = D::Building},
    {.name = L"管道", .discipline = D::Plumbing},
    {.name = L"管道附件", .discipline = D::Plumbing, .devices = true, .fixtures = true},
    {.name = L"卫生器具", .discipline = D::Plumbing, .devices = true, .fixtures = true},
    {.name = L"设备", .discipline = D::Plumbing, .devices = true},
    {.name = L"排水零星", .discipline = D::Plumbing, .devices = true},
    {.name = L"管道配件", .discipline = D::Plumbing},
    {.name = L"管线", .discipline = D::Electrical},
    {.name = L"照明器具", .discipline = D::Electrical, .devices = true},
    {.name = L"设备、箱柜", .discipline = D::Electrical, .devices = true},
    {.name = L"电缆桥架", .discipline = D::Electrical},
    {.name = L"防雷接地", .discipline = D::Electrical, .devices = true},
    {.name = L"附件、零星", .discipline = D::Electrical, .devices = true},
    {.name = L"风管", .discipline = D::Hvac},
    {.name = L"水管", .discipline = D::Hvac},
    {.name = L"风口设备", .discipline = D::Hvac, .devices = true},
    {.name = L"风管部件", .discipline = D::Hvac, .devices = true},
    {.name = L"风管配件", .discipline = D::Hvac, .devices = true},
    {.name = L"水暖附件", .discipline = D::Hvac, .devices = true, .fixtures = true},
    {.name = L"水暖设备", .discipline = D::Hvac, .devices = true, .fixtures = true},
    {.name = L"暖通零星", .discipline = D::Hvac, .devices = true},
    {.name = L"水管配件", .discipline = D::Hvac},
};

// A field a row leaves out is the type's default: in no pass, no list, not
// numbered. The four step fields are numbers of their own, not the row's
// place: each pass has its own order (rebuildStep also carries the rebuild
// meter, bucket is the slot the take-off sorts into, floorStep the order of
// the floor-table writer), and none of them follows the order of the rows.
constexpr GjTypeRow kTypes[] = {
    {.name = L"轴网", .category = L"轴网", .bucket = 1, .floorStep = 121},
    {.name = L"砼条基", .category = L"基础"},
    {.name = L"砖条基", .category = L"基础"},
    {.name = L"基础梁", .category = L"基础"},
    {.name = L"满基", .category = L"基础"},
    {.name = L"独基", .category = L"基础"},
    {.name = L"承台", .category = L"基础"},
    {.name = L"桩", .category = L"基础"},
    {.name = L"集水井", .category = L"基础"},
    {.name = L"土方", .category = L"基础"},
    {.name = L"砼墙", .category = L"墙", .floorStep = 125},
    {.name = L"砖墙", .category = L"墙", .floorStep = 126},
    {.name = L"间壁墙", .category = L"墙", .floorStep = 128},
    {.name = L"电梯井墙", .category = L"墙", .floorStep = 129},
    {.name = L"填充墙", .category = L"墙", .floorStep = 127},
    {.name = L"玻璃幕墙", .category = L"墙", .floorStep = 130},
    {.name = L"门", .category = L"门窗洞", .floorStep = 139},
    {.name = L"窗", .category = L"门窗洞", .floorStep = 140},
    {.name = L"洞", .category = L"门窗洞", .floorStep = 141},
    {.name = L"飘窗", .category = L"门窗洞"},
    {.name = L"老虎窗", .category = L"门窗洞"},
    {.name = L"砼柱", .category = L"柱", .floorStep = 135},
    {.name = L"砖柱", .category = L"柱", .floorStep = 136},
    {.name = L"构造柱", .category = L"柱", .floorStep = 137},
    {.name = L"暗柱", .category = L"柱", .floorStep = 138},
    {.name = L"框架梁", .category = L"梁", .floorStep = 131},
    {.name = L"次梁", .category = L"梁", .floorStep = 132},
    {.name = L"圈梁", .category = L"梁", .floorStep = 133},
    {.name = L"过梁", .category = L"梁", .floorStep = 134},
    {.name = L"现浇板", .category = L"板.楼梯"},
    {.name = L"预制板", .category = L"板.楼梯"},
    {.name = L"楼梯", .category = L"板.楼梯"},
    {.name = L"房间", .category = L"装饰"},
    {.name = L"楼梯面", .category = L"装饰"},
    {.name = L"天棚", .category = L"装饰"},
    {.name = L"墙面", .category = L"装饰"},
    {.name = L"屋面", .category = L"装饰"},
    {.name = L"阳台", .category = L"零星构件"},
    {.name = L"雨蓬", .category = L"零星构件"},
    {.name = L"挑檐", .category = L"零星构件"},
    {.name = L"散水", .category = L"零星构件"},
    {.name = L"水沟", .category = L"零星构件"},
    {.name = L"台阶", .category = L"零星构件"},
    {.name = L"坡道", .category = L"零星构件"},
    {.name = L"脚手架", .category = L"零星构件"},
    {.name = L"平整场地", .category = L"零星构件"},
    {.name = L"建筑面积", .category = L"零星构件"},
    {.name = L"后浇带", .category = L"零星构件"},
    {.name = L"线构件", .category = L"多义构件"},
    {.name = L"面构件", .category = L"多义构件"},
    {.name = L"体构件", .category = L"多义构件"},
    {.name = L"给水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 501, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 1,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes,
     .bucket = 2, .floorStep = 1},
    {.name = L"热给水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 502, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 2,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes,
     .bucket = 3, .floorStep = 2},
    {.name = L"热回水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 503, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 3,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes,
     .bucket = 4, .floorStep = 3},
    {.name = L"污水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 504, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 4,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, .bucket = 5, .floorStep = 4},
    {.name = L"废水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 505, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 5,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, .bucket = 6, .floorStep = 5},
    {.name = L"雨水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1001, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 6,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, .bucket = 7, .floorStep = 6},
    {.name = L"中水管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1002, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 7,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, .bucket = 8, .floorStep = 7},
    {.name = L"消防管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1003, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 8, .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes,
     .bucket = 9, .floorStep = 8},
    {.name = L"喷淋管", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1004, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 9, .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes,
     .bucket = 10, .floorStep = 9},
    {.name = L"软管道", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1005, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 10, .lay = kPlumbingPipesAndHoses, .bucket = 11, .floorStep = 10},
    {.name = L"其它管道", .category = L"管道", .rebuild = Rb::Pipe, .rebuildStep = 1501, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 11,
     .lay = kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes | kDrainFittingPipes,
     .bucket = 12, .floorStep = 11},
    {.name = L"阀门", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4004, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 53, .lay = kAccessories | kValves, .bucket = 13, .floorStep = 40},
    {.name = L"法兰", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4003, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 54, .lay = kAccessories | kValves, .bucket = 14, .floorStep = 41},
    {.name = L"喷淋头", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4005, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 55, .lay = kSupplyFixtures, .bucket = 15, .floorStep = 42},
    {.name = L"普通水嘴", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4008, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 56, .lay = kSupplyFixtures | kAccessories | kTaps,
     .bucket = 16, .floorStep = 43},
    {.name = L"冷热水嘴", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4009, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 57, .lay = kSupplyFixtures | kAccessories | kTaps,
     .bucket = 17, .floorStep = 44},
    {.name = L"喷头", .category = nullptr, .rebuild = Rb::Point, .rebuildStep = 4006, .lay = kAccessories},
    {.name = L"排水附件", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4007, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 58, .lay = kAccessories, .bucket = 21, .floorStep = 45},
    {.name = L"管道补偿器", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4010,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 59, .lay = kAccessories, .numbered = true,
     .layAfter = L"管道仪器", .bucket = 18, .floorStep = 46},
    {.name = L"管道仪器", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4501, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 60, .lay = kAccessories, .bucket = 19, .floorStep = 47},
    {.name = L"管道套管", .category = L"管道附件", .rebuild = Rb::Point, .rebuildStep = 4502, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 61, .lay = kAccessories, .numbered = true, .layAfter = L"排水附件",
     .bucket = 20, .floorStep = 48},
    {.name = L"浴盆", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 4503, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 62, .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures,
     .bucket = 22, .floorStep = 49},
    {.name = L"洗脸盆", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 5001, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 63, .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures,
     .bucket = 23, .floorStep = 50},
    {.name = L"洗手盆", .category = nullptr, .lay = kDrainFixtures},
    {.name = L"淋浴器", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 5002, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 64, .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures,
     .bucket = 25, .floorStep = 51},
    {.name = L"大便器", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 5003, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 65, .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures,
     .bucket = 26, .floorStep = 52},
    {.name = L"小便器", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 5501, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 66, .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures,
     .bucket = 27, .floorStep = 53},
    {.name = L"水箱", .category = nullptr, .lay = kDrainFixtures},
    {.name = L"其它卫生器具", .category = L"卫生器具", .rebuild = Rb::Point, .rebuildStep = 5502,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 67,
     .lay = kSanitaryTypes | kSupplyFixtures | kDrainFixtures, .bucket = 30, .floorStep = 54},
    {.name = L"给排水设备", .category = L"设备", .rebuild = Rb::Point, .rebuildStep = 5503, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 68, .lay = kPlumbingEquipment | kSupplyFixtures,
     .bucket = 31, .floorStep = 55},
    {.name = L"消防设备", .category = L"设备", .rebuild = Rb::Point, .rebuildStep = 6001, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 69, .lay = kPlumbingEquipment | kSupplyFixtures,
     .bucket = 32, .floorStep = 56},
    {.name = L"其它设备", .category = L"设备", .rebuild = Rb::Point, .rebuildStep = 6002, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 70, .lay = kPlumbingEquipment | kSupplyFixtures,
     .bucket = 33, .floorStep = 57},
    {.name = L"检查井", .category = L"排水零星", .rebuild = Rb::Point, .rebuildStep = 6003, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 72, .numbered = true, .bucket = 35, .floorStep = 59},
    {.name = L"管道支架", .category = L"排水零星", .rebuild = Rb::Point, .rebuildStep = 6004,
     .calculator = Calc::SupportWeight, .twin = Tw::PointBlock, .twinStep = 73, .bucket = 36, .floorStep = 60},
    {.name = L"管道沟槽", .category = L"排水零星", .rebuild = Rb::Groove, .rebuildStep = 6005, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 71, .bucket = 34, .floorStep = 58},
    {.name = L"管道堵头", .category = L"管道配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 37,
     .bucket = 37},
    {.name = L"管道弯头", .category = L"管道配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 38,
     .bucket = 38},
    {.name = L"管道三通", .category = L"管道配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 39,
     .bucket = 39},
    {.name = L"管道四通", .category = L"管道配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 40,
     .bucket = 40},
    {.name = L"照明导线", .category = L"管线", .rebuild = Rb::Wire, .rebuildStep = 1502, .calculator = Calc::Wire,
     .twin = Tw::Wire, .twinStep = 12, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 41, .floorStep = 12, .uses = kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"动力导线", .category = L"管线", .rebuild = Rb::Wire, .rebuildStep = 1503, .calculator = Calc::Wire,
     .twin = Tw::Wire, .twinStep = 13, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 42, .floorStep = 13, .uses = kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"消防导线", .category = L"管线", .rebuild = Rb::Wire, .rebuildStep = 1504, .calculator = Calc::Wire,
     .twin = Tw::Wire, .twinStep = 14, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 43, .floorStep = 14, .uses = kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"导管", .category = L"管线", .rebuild = Rb::Conduit, .rebuildStep = 1506, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 16, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 44, .floorStep = 16, .uses = kMadeAsWire | kConduitLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"线槽", .category = L"管线", .rebuild = Rb::Conduit, .rebuildStep = 2001, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 17, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 45, .floorStep = 17, .uses = kMadeAsWire | kConduitLook | kCircuitRuns},
    {.name = L"软导管", .category = L"管线", .rebuild = Rb::Conduit, .rebuildStep = 2002, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 18, .lay = kWiresConduitsAndHoses, .bucket = 46, .floorStep = 18,
     .uses = kMadeAsWire | kConduitLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"导线·导管", .category = L"管线", .rebuild = Rb::Wire, .rebuildStep = 2003, .calculator = Calc::WireConduit,
     .twin = Tw::WireInConduit, .twinStep = 19, .lay = kWiresAndConduits | kWiresConduitsAndHoses,
     .bucket = 47, .floorStep = 19, .uses = kMadeAsWire | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"其它导线", .category = L"管线", .rebuild = Rb::Wire, .rebuildStep = 1505, .calculator = Calc::Wire,
     .twin = Tw::Wire, .twinStep = 15, .lay = kWiresAndConduits | kWiresConduitsAndHoses, .layAfter = L"消防导线",
     .bucket = 53, .floorStep = 15, .uses = kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"点状灯具", .category = L"照明器具", .rebuild = Rb::Point, .rebuildStep = 6006, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 74, .lay = kLamps | kLightFittings | kConnectedFixtures,
     .bucket = 54, .floorStep = 61, .uses = kCircuitDevices | kConvertedLamps | kBoxedLamps},
    {.name = L"块状灯具", .category = L"照明器具", .rebuild = Rb::Point, .rebuildStep = 6007, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 75, .lay = kLamps | kLightFittings | kConnectedFixtures,
     .bucket = 55, .floorStep = 62, .uses = kCircuitDevices | kConvertedLamps | kBoxedLamps},
    {.name = L"应急灯", .category = nullptr, .rebuild = Rb::Point, .rebuildStep = 6008, .lay = kLamps | kLightFittings},
    {.name = L"插座", .category = L"照明器具", .rebuild = Rb::Point, .rebuildStep = 6501, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 76, .bucket = 56, .floorStep = 63, .uses = kCircuitDevices | kBoxedDevices},
    {.name = L"开关", .category = L"照明器具", .rebuild = Rb::Point, .rebuildStep = 6502, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 77, .lay = kSwitches | kConnectedFixtures, .bucket = 57, .floorStep = 64,
     .uses = kCircuitDevices | kBoxedDevices},
    {.name = L"其它电器具", .category = L"照明器具", .rebuild = Rb::Point, .rebuildStep = 6503,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 80,
     .lay = kLightFittings | kSwitches | kConnectedFixtures, .bucket = 60, .floorStep = 67, .uses = kCircuitDevices},
    {.name = L"动力设备", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7001,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 81,
     .lay = kElectricalEquipment | kConnectedFixtures, .bucket = 61, .floorStep = 68,
     .uses = kCircuitDevices | kConvertedBoxes},
    {.name = L"电消防设备", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7002,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 82,
     .lay = kElectricalEquipment | kConnectedFixtures, .bucket = 62, .floorStep = 69, .uses = kCircuitDevices},
    {.name = L"其它电设备", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7003,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 87,
     .lay = kElectricalEquipment | kConnectedFixtures, .bucket = 67, .floorStep = 74, .uses = kCircuitDevices},
    {.name = L"配电箱", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7004, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 83, .lay = kBoxes | kConnectedFixtures, .numbered = true,
     .bucket = 63, .floorStep = 70, .uses = kCircuitBoxes | kConvertedBoxes},
    {.name = L"配电柜", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7005, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 84, .lay = kBoxes | kConnectedFixtures, .numbered = true,
     .bucket = 64, .floorStep = 71, .uses = kCircuitBoxes | kConvertedBoxes},
    {.name = L"配电盘", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7501, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 85, .lay = kBoxes | kConnectedFixtures, .numbered = true,
     .bucket = 65, .floorStep = 72, .uses = kCircuitBoxes},
    {.name = L"元件装置", .category = L"设备、箱柜", .rebuild = Rb::Point, .rebuildStep = 7502,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 86, .lay = kConnectedFixtures,
     .bucket = 66, .floorStep = 73, .uses = kCircuitDevices},
    {.name = L"电缆", .category = L"电缆桥架", .rebuild = Rb::Cable, .rebuildStep = 2004, .calculator = Calc::Wire,
     .twin = Tw::Wire, .twinStep = 20, .bucket = 48, .floorStep = 20,
     .uses = kMadeAsCable | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"母线馈线", .category = L"电缆桥架", .rebuild = Rb::Cable, .rebuildStep = 2005, .calculator = Calc::LinearRun,
     .twin = Tw::Wire, .twinStep = 21, .bucket = 49, .floorStep = 21,
     .uses = kMadeAsCable | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {.name = L"桥架", .category = L"电缆桥架", .rebuild = Rb::Bridge, .rebuildStep = 2501, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 22, .lay = kTrays, .bucket = 50, .floorStep = 22, .uses = kCircuitRuns},
    {.name = L"托盘", .category = L"电缆桥架", .rebuild = Rb::Tray, .rebuildStep = 2502, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 23, .lay = kTrays, .bucket = 51, .floorStep = 23, .uses = kCircuitRuns},
    {.name = L"组合式桥架", .category = L"电缆桥架", .rebuild = Rb::Bridge, .rebuildStep = 2503, .calculator = Calc::LinearRun,
     .twin = Tw::Swept, .twinStep = 24, .lay = kTrays, .bucket = 52, .floorStep = 24, .uses = kCircuitRuns},
    {.name = L"接地极", .category = L"防雷接地", .rebuild = Rb::Point, .rebuildStep = 7503, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 88, .bucket = 68, .floorStep = 75},
    {.name = L"接地母线", .category = L"防雷接地", .rebuild = Rb::Pipe, .rebuildStep = 8002, .calculator = Calc::LinearRun,
     .twin = Tw::Wire, .twinStep = 89, .bucket = 69, .floorStep = 76},
    {.name = L"接地跨接线", .category = L"防雷接地", .rebuild = Rb::Point, .rebuildStep = 7504,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 90, .bucket = 70, .floorStep = 77},
    {.name = L"避雷针", .category = L"防雷接地", .rebuild = Rb::Point, .rebuildStep = 7505, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 91, .bucket = 71, .floorStep = 78},
    {.name = L"避雷引下线", .category = L"防雷接地", .rebuild = Rb::Point, .rebuildStep = 8001, .calculator = Calc::LinearRun,
     .twin = Tw::Wire, .twinStep = 92, .bucket = 72, .floorStep = 79},
    {.name = L"避雷带", .category = L"防雷接地", .rebuild = Rb::Conduit, .rebuildStep = 7506, .calculator = Calc::LinearRun,
     .twin = Tw::Wire, .twinStep = 93, .bucket = 73, .floorStep = 80},
    {.name = L"接线盒", .category = L"附件、零星", .rebuild = Rb::Point, .rebuildStep = 6504, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 78, .lay = kConnectedFixtures, .bucket = 58, .floorStep = 65},
    {.name = L"管线套管", .category = L"附件、零星", .rebuild = Rb::Point, .rebuildStep = 6505,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 79, .numbered = true,
     .bucket = 59, .floorStep = 66},
    {.name = L"电缆沟槽", .category = L"附件、零星", .rebuild = Rb::CableGroove, .rebuildStep = 8006,
     .calculator = Calc::LinearRun, .twin = Tw::Swept, .twinStep = 94, .bucket = 74, .floorStep = 81},
    {.name = L"电缆井", .category = L"附件、零星", .rebuild = Rb::Point, .rebuildStep = 8003, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 95, .numbered = true, .bucket = 75, .floorStep = 82},
    {.name = L"电气支架", .category = L"附件、零星", .rebuild = Rb::Point, .rebuildStep = 8004,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 96, .bucket = 76, .floorStep = 83},
    {.name = L"设备基础", .category = L"附件、零星", .rebuild = Rb::Point, .rebuildStep = 8005,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 97, .numbered = true,
     .bucket = 77, .floorStep = 84},
    {.name = L"送风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 2504, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 25, .lay = kDucts, .bucket = 78, .floorStep = 25},
    {.name = L"新风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 2505, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 26, .lay = kDucts, .bucket = 79, .floorStep = 26},
    {.name = L"回风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 3001, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 27, .lay = kDucts, .bucket = 80, .floorStep = 27},
    {.name = L"排风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 3002, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 28, .lay = kDucts, .bucket = 81, .floorStep = 28},
    {.name = L"除尘排烟管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 3003, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 29, .lay = kDucts, .bucket = 82, .floorStep = 29},
    {.name = L"柔性风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 3004, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 30, .lay = kDucts, .layAfter = L"其它风管", .bucket = 83, .floorStep = 30},
    {.name = L"其它风管", .category = L"风管", .rebuild = Rb::Duct, .rebuildStep = 3005, .calculator = Calc::DuctArea,
     .twin = Tw::Swept, .twinStep = 31, .lay = kDucts, .bucket = 84, .floorStep = 31},
    {.name = L"热供水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3501, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 45, .lay = kWaterPipes, .bucket = 85, .floorStep = 32},
    {.name = L"热回水管(暖通)", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3502, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 46, .lay = kWaterPipes, .bucket = 86, .floorStep = 33},
    {.name = L"冷供水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3503, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 47, .lay = kWaterPipes, .bucket = 87, .floorStep = 34},
    {.name = L"冷回水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3504, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 48, .lay = kWaterPipes, .bucket = 88, .floorStep = 35},
    {.name = L"冷却水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3505, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 49, .lay = kWaterPipes, .bucket = 89, .floorStep = 36},
    {.name = L"凝结水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 3506, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 50, .lay = kWaterPipes, .bucket = 90, .floorStep = 37},
    {.name = L"软水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 4001, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 51, .bucket = 91, .floorStep = 38},
    {.name = L"其它水管", .category = L"水管", .rebuild = Rb::Pipe, .rebuildStep = 4002, .calculator = Calc::LinearRun,
     .twin = Tw::Pipe, .twinStep = 52, .lay = kWaterPipes, .bucket = 92, .floorStep = 39},
    {.name = L"送风口", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 8007, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 98, .lay = kAirOpenings | kDuctOpenings, .numbered = true,
     .bucket = 93, .floorStep = 85},
    {.name = L"新风口", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 8501, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 99, .lay = kAirOpenings | kDuctOpenings, .numbered = true,
     .bucket = 94, .floorStep = 86},
    {.name = L"回风口", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 8502, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 100, .lay = kAirOpenings | kDuctOpenings, .numbered = true,
     .bucket = 95, .floorStep = 87},
    {.name = L"排风口", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 8503, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 101, .lay = kAirOpenings | kDuctOpenings, .numbered = true,
     .bucket = 96, .floorStep = 88},
    {.name = L"排烟口", .category = nullptr, .rebuild = Rb::Point, .rebuildStep = 8504, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 102, .lay = kAirOpenings, .numbered = true, .bucket = 97, .floorStep = 89},
    {.name = L"其它风口", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 8505, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 103, .lay = kAirOpenings | kDuctOpenings, .numbered = true,
     .bucket = 98, .floorStep = 90},
    {.name = L"空调机组", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 9001, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 104, .lay = kAirEquipment, .bucket = 99, .floorStep = 91},
    {.name = L"风机盘管", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 9002, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 105, .lay = kAirEquipment, .bucket = 100, .floorStep = 92},
    {.name = L"通风机", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 9003, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 106, .lay = kAirEquipment, .bucket = 101, .floorStep = 93},
    {.name = L"除尘设备", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 9004, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 107, .lay = kAirEquipment, .bucket = 102, .floorStep = 94},
    {.name = L"其它风设备", .category = L"风口设备", .rebuild = Rb::Point, .rebuildStep = 9005,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 108, .lay = kAirEquipment,
     .bucket = 103, .floorStep = 95},
    {.name = L"风阀", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 9501, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 109, .bucket = 104, .floorStep = 96},
    {.name = L"风法兰", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 9502, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 110, .bucket = 105, .floorStep = 97},
    {.name = L"导流片", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 9503, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 111, .bucket = 106, .floorStep = 98},
    {.name = L"风帽", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 9504, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 112, .bucket = 107, .floorStep = 99},
    {.name = L"静压箱", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 9505, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 113, .lay = kDuctParts, .numbered = true, .bucket = 108, .floorStep = 100},
    {.name = L"消声器", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 10001, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 114, .lay = kDuctParts, .bucket = 109, .floorStep = 101},
    {.name = L"过滤器", .category = L"风管部件", .rebuild = Rb::Point, .rebuildStep = 10002, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 115, .lay = kDuctParts, .bucket = 110, .floorStep = 102},
    {.name = L"弯头", .category = L"风管配件", .calculator = Calc::CountedItem, .twin = Tw::DuctFitting, .twinStep = 32,
     .bucket = 129},
    {.name = L"三通", .category = L"风管配件", .calculator = Calc::CountedItem, .twin = Tw::DuctFitting, .twinStep = 33,
     .bucket = 130},
    {.name = L"四通", .category = L"风管配件", .calculator = Calc::CountedItem, .twin = Tw::DuctFitting, .twinStep = 34,
     .bucket = 131},
    {.name = L"大小头", .category = L"风管配件", .calculator = Calc::CountedItem, .twin = Tw::DuctFitting, .twinStep = 36,
     .bucket = 133},
    {.name = L"来回弯", .category = L"风管配件", .calculator = Calc::CountedItem, .twin = Tw::DuctFitting, .twinStep = 35,
     .bucket = 132},
    {.name = L"水阀", .category = L"水暖附件", .rebuild = Rb::Point, .rebuildStep = 10003, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 116, .lay = kWaterValves, .bucket = 111, .floorStep = 103},
    {.name = L"水法兰", .category = L"水暖附件", .rebuild = Rb::Point, .rebuildStep = 10004, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 117, .lay = kWaterValves, .bucket = 112, .floorStep = 104},
    {.name = L"水管补偿器", .category = L"水暖附件", .rebuild = Rb::Point, .rebuildStep = 10005,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 118, .numbered = true,
     .bucket = 113, .floorStep = 105},
    {.name = L"水管仪器", .category = L"水暖附件", .rebuild = Rb::Point, .rebuildStep = 11001,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 119, .bucket = 114, .floorStep = 106},
    {.name = L"暖通套管", .category = L"水暖附件", .rebuild = Rb::Point, .rebuildStep = 11002,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 126, .numbered = true,
     .bucket = 115, .floorStep = 107},
    {.name = L"冷水机组", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11003,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 120, .lay = kHeatingEquipment,
     .bucket = 116, .floorStep = 108},
    {.name = L"锅炉", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11004, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 121, .lay = kHeatingEquipment, .bucket = 117, .floorStep = 109},
    {.name = L"水泵", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11005, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 122, .lay = kHeatingEquipment, .bucket = 118, .floorStep = 110},
    {.name = L"冷却塔", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11501, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 123, .lay = kHeatingEquipment, .bucket = 119, .floorStep = 111},
    {.name = L"散热器", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11502, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 124, .bucket = 120, .floorStep = 112},
    {.name = L"暖风机", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11503, .calculator = Calc::CountedItem,
     .twin = Tw::PointBlock, .twinStep = 125, .lay = kHeatingEquipment, .bucket = 121, .floorStep = 113},
    {.name = L"地暖盘管", .category = L"水暖设备", .rebuild = Rb::Coil, .rebuildStep = 11505, .calculator = Calc::CountedItem,
     .twin = Tw::Shape, .twinStep = 127, .bucket = 123, .floorStep = 114},
    {.name = L"其它暖设备", .category = L"水暖设备", .rebuild = Rb::Point, .rebuildStep = 11504,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 128, .lay = kHeatingEquipment,
     .bucket = 122, .floorStep = 115},
    {.name = L"风管支架", .category = L"暖通零星", .rebuild = Rb::Point, .rebuildStep = 12001,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 129, .lay = kHvacSupports,
     .bucket = 124, .floorStep = 116},
    {.name = L"水管支架", .category = L"暖通零星", .rebuild = Rb::Point, .rebuildStep = 12002,
     .calculator = Calc::CountedItem, .twin = Tw::PointBlock, .twinStep = 130, .lay = kHvacSupports,
     .bucket = 125, .floorStep = 117},
    {.name = L"暖通设备基础", .category = L"暖通零星", .rebuild = Rb::Point, .rebuildStep = 12003,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 133, .numbered = true,
     .bucket = 126, .floorStep = 118},
    {.name = L"暖通检查井", .category = L"暖通零星", .rebuild = Rb::Point, .rebuildStep = 12004,
     .calculator = Calc::CountedItem, .twin = Tw::Shape, .twinStep = 131, .numbered = true,
     .bucket = 127, .floorStep = 119},
    {.name = L"暖通管道沟槽", .category = L"暖通零星", .rebuild = Rb::Groove, .rebuildStep = 12005,
     .calculator = Calc::LinearRun, .twin = Tw::Swept, .twinStep = 132, .bucket = 128, .floorStep = 120},
    {.name = L"水管堵头", .category = L"水管配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 41,
     .bucket = 134},
    {.name = L"水管弯头", .category = L"水管配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 42,
     .bucket = 135},
    {.name = L"水管三通", .category = L"水管配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 43,
     .bucket = 136},
    {.name = L"水管四通", .category = L"水管配件", .calculator = Calc::CountedItem, .twin = Tw::PipeFitting, .twinStep = 44,
     .bucket = 137},
};

// The grid layers that are sorted and written with the types (the auxiliary
// grid shares the grid's bucket slot).
constexpr GjGridLayerRow kGridLayers[] = {
    {.name = L"轴网名", .bucket = 0, .floorStep = 122},
    {.name = L"辅助轴网", .bucket = 1, .floorStep = 123},
    {.name = L"辅助轴网名", .bucket = 0, .floorStep = 124},
};

}  // namespace

// Builds the table's rows once, on the first call, as a copy of kTypes in its own order. The
// vector is never changed afterwards, so a pointer to one of its rows stays valid for the module's
// life. FindGjType and every list built here depend on that. The first call starts the build under
// the language's rules for static locals, so callers on other threads wait for it rather than see
// a half-built vector.
const std::vector<GjTypeRow>& GjTypeRows() {
  // The row order is the order of kTypes. GjLaidTypes uses each row's index in this vector as its
  // place in a layout list, so moving a row in kTypes moves it in those lists too.
  static const std::vector<GjTypeRow> rows(std::begin(kTypes), std::end(kTypes));
  return rows;
}

// Built and kept once, like GjTypeRows, in the order of kCategories. It is for callers that walk
// the categories, such as the layout lists taken while the module loads.
const std::vector<GjCategoryRow>& GjCategoryRows() {
  static const std::vector<GjCategoryRow> rows(std::begin(kCategories), std::end(kCategories));
  return rows;
}

// Makes a fresh array on every call, so the caller owns and may change it. Categories come in
// kCategories order and are filtered by discipline and the devices flag. Electrical gives 照明器具,
// 设备、箱柜, 防雷接地, 附件、零星. A discipline with no device categories gives an empty array.
StringArray GjDeviceCategories(GjDiscipline discipline) {
  StringArray out;
  // Reads the constant array directly rather than GjCategoryRows, so this works before any kept
  // vector has been built.
  for (const GjCategoryRow& c : kCategories)
    if (c.discipline == discipline && c.devices) out.emplace_back(c.name);
  return out;
}

// Answers a comma list of the discipline's fixture categories. The pointer stays valid for the
// module's life because the map holding the texts is built once and never changed. Plumbing gives
// "管道附件,卫生器具" and Hvac gives "水暖附件,水暖设备".
const wchar_t* GjFixtureCategories(GjDiscipline discipline) {
  // Groups the flagged categories by discipline in one pass and then joins each group. Within a
  // group, names keep their kCategories order.
  static const std::map<GjDiscipline, std::wstring> lists = [] {
    std::map<GjDiscipline, StringArray> names;
    // Only categories flagged as fixtures get an entry. A discipline with no such category gets no
    // key at all, rather than a key with an empty list.
    for (const GjCategoryRow& c : kCategories)
      if (c.fixtures) names[c.discipline].emplace_back(c.name);
    std::map<GjDiscipline, std::wstring> out;
    for (const auto& [d, n] : names) out[d] = JoinCommaList(n);
    return out;
  }();
  // A discipline missing from the map (Building or Electrical in the table above) answers a
  // literal empty text, never null, so callers may pass the result straight on.
  auto it = lists.find(discipline);
  return it == lists.end() ? L"" : it->second.c_str();
}

// Finds a type by its exact name: case-sensitive, no trimming, and each character must match, so
// 热回水管(暖通) with ASCII parentheses is not found under full-width ones. Returns null for any name
// that is not a row. The pointer points into the vector of GjTypeRows and stays valid for the
// module's life.
const GjTypeRow* FindGjType(const std::wstring& name) {
  // The name index is built once, on first use, and is read-only after that, so lookups on several
  // threads need no lock.
  static const std::unordered_map<std::wstring, const GjTypeRow*> byName = [] {
    std::unordered_map<std::wstring, const GjTypeRow*> m;
    // emplace keeps the first row when two rows share a name, so a later duplicate could never be
    // found by name.
    for (const GjTypeRow& row : GjTypeRows()) m.emplace(row.name, &row);
    return m;
  }();
  // An empty or unknown name finds no entry and answers null. No entry is ever added during a
  // lookup.
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

// Answers the comma list of every type whose category equals the given one exactly, in row order.
// For example, 门窗洞 gives "门,窗,洞,飘窗,老虎窗". An unknown category gives an empty text. A new text is
// made on each call.
std::wstring GjCategoryTypeList(const std::wstring& category) {
  StringArray names;
  // Rows with a null category (喷头, 洗手盆, 水箱, 应急灯, 排烟口) belong to no category. They are skipped
  // before the comparison, which would otherwise compare against a null pointer.
  for (const GjTypeRow& row : GjTypeRows())
    if (row.category && category == row.category) names.emplace_back(row.name);
  return JoinCommaList(names);
}

// True when the type is in at least one of the layout lists whose bits are set in lists. An
// unknown name or a lists value of 0 answers false.
bool GjTypeLaidIn(const std::wstring& name, GjLaySet lists) {
  const GjTypeRow* row = FindGjType(name);
  // The bits are tested with a bitwise and, so a row in any one of several requested lists counts.
  // This is the same test GjLaidTypes uses to pick rows.
  return row && (row->lay & lists);
}

namespace {

// A comma list made once per selection and kept for the life of the module,
// so callers may hold its text. Each caller's maker is its own type, so the
// layout lists and the use lists keep separate stores although both are
// selected by bits of one integer type.
template <typename Set, typename Make>
const wchar_t* keptList(Set lists, Make make) {
  // There is one mutex and one map per instantiation of this template. Because each caller's maker
  // is a distinct lambda type, GjLaidTypes and GjUsedTypes each get their own pair, even when
  // their set types are the same.
  static std::mutex guard;
  // Entries are only ever added, and a std::map never moves its nodes. So a text's c_str() stays
  // valid while later selections are added, and a caller may keep the pointer.
  static std::map<Set, std::wstring> made;
  // The lock is held across make() as well. Two threads asking for the same new selection
  // therefore build it once, and the second finds the first one's entry.
  const std::lock_guard<std::mutex> lock(guard);
  auto it = made.find(lists);
  // make() runs only on the first request for this exact bit set. The same types reached through a
  // different bit pattern are built and stored again under that pattern.
  if (it == made.end()) it = made.emplace(lists, make()).first;
  // The pointer is to the stored string, not a copy, so it stays valid for the module's life.
  return it->second.c_str();
}

}  // namespace

// The comma list of the types in any of the selected layout lists, in layout order. A row's layout
// order is its index in kTypes, unless it names a type to follow (layAfter). A lists value with no
// rows answers an empty text that is kept like any other.
const wchar_t* GjLaidTypes(GjLaySet lists) {
  // The lambda holds lists by value. keptList may call it right away under its lock, and the
  // stored result depends only on the bits.
  return keptList(lists, [lists] {
    // A row's place in the layout order: its own index, or just after the
    // type it follows.
    std::vector<std::pair<double, const wchar_t*>> picked;
    const std::vector<GjTypeRow>& rows = GjTypeRows();
    // The index i is the row's place in GjTypeRows, which matches kTypes. Places are compared as
    // doubles so a follower can sit between two rows.
    for (size_t i = 0; i < rows.size(); ++i) {
      const GjTypeRow& row = rows[i];
      // Rows in none of the selected lists are dropped before any place is worked out. A
      // follower's target therefore does not itself have to be in the list.
      if (!(row.lay & lists)) continue;
      double place = double(i);
      // A follower sits half a step after the row it follows. For example, 管道套管 (index 71) follows
      // 排水附件 (index 68) and gets place 68.5. 管道补偿器 (index 69) follows 管道仪器 (index 70) and gets
      // 70.5. With kAccessories the list reads 阀门,法兰,普通水嘴,冷热水嘴,喷头,排水附件,管道套管,管道仪器,管道补偿器. The
      // layAfter text must name a row of the table.
      if (row.layAfter) place = double(FindGjType(row.layAfter) - rows.data()) + 0.5;
      picked.emplace_back(place, row.name);
    }
    // The stable sort keeps rows that share a place in row order, so two followers of the same
    // type come out in the order of kTypes.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    StringArray names;
    for (const auto& p : picked) names.emplace_back(p.second);
    // Joined with "," and no blanks. An empty selection joins to an empty text.
    return JoinCommaList(names);
  });
}

// The comma list of the types in any of the selected use lists, in row order; no type is moved as
// in GjLaidTypes. For example, kCircuitBoxes gives "配电箱,配电柜,配电盘". The text is kept by keptList,
// separately from the layout lists.
const wchar_t* GjUsedTypes(GjUseSet lists) {
  return keptList(lists, [lists] {
    StringArray names;
    // The test is a bitwise and on the row's uses field. Rows that leave uses out have no bits and
    // never match.
    for (const GjTypeRow& row : GjTypeRows())
      if (row.uses & lists) names.emplace_back(row.name);
    return JoinCommaList(names);
  });
}

// True when the named type is in at least one of the selected use lists. An unknown name, an empty
// name or a lists value of 0 answers false. This is the same test GjUsedTypes uses.
bool GjTypeIn(const std::wstring& name, GjUseSet lists) {
  const GjTypeRow* row = FindGjType(name);
  return row && (row->uses & lists);
}

// The three grid layers, built once in kGridLayers order. They are not component types, so
// FindGjType never finds them.
const std::vector<GjGridLayerRow>& GjGridLayerRows() {
  static const std::vector<GjGridLayerRow> rows(std::begin(kGridLayers), std::end(kGridLayers));
  return rows;
}

// Each type or grid layer that has a take-off slot, ordered by slot. Rows and layers with slot 0
// are left out. The list is built once and kept.
const std::vector<GjBucketSlot>& GjBucketSlots() {
  static const std::vector<GjBucketSlot> slots = [] {
    std::vector<GjBucketSlot> out;
    // Type rows are added before grid layers. This order is what decides ties on a slot in the
    // stable sort below.
    for (const GjTypeRow& row : GjTypeRows())
      if (row.bucket > 0) out.push_back({row.name, row.bucket});
    // 轴网名 and 辅助轴网名 have slot 0 and are left out. 辅助轴网 has slot 1, the same slot as 轴网.
    for (const GjGridLayerRow& layer : kGridLayers)
      if (layer.bucket > 0) out.push_back({layer.name, layer.bucket});
    // The stable sort keeps equal slots in the order they were added, so slot 1 reads 轴网 and then
    // 辅助轴网. Most other slots hold a single name: 给水管 at 2, 热给水管 at 3, and so on.
    std::stable_sort(out.begin(), out.end(),
                     [](const GjBucketSlot& a, const GjBucketSlot& b) { return a.slot < b.slot; });
    return out;
  }();
  return slots;
}

// The names the floor-table writer writes, in the order of their floorStep. Both type rows and
// grid layers with a positive step are included. The array is built once and shared read-only.
const StringArray& GjFloorTableTypes() {
  static const StringArray types = [] {
    std::vector<std::pair<int, const wchar_t*>> stepped;
    // Types that leave floorStep out (the foundations, slabs, decoration, fittings) have step 0
    // and are not written.
    for (const GjTypeRow& row : GjTypeRows())
      if (row.floorStep > 0) stepped.emplace_back(row.floorStep, row.name);
    // The grid layers slot in among the types by their steps. 轴网 121 is followed by 轴网名 122, 辅助轴网
    // 123 and 辅助轴网名 124, and then by 砼墙 125.
    for (const GjGridLayerRow& layer : kGridLayers)
      if (layer.floorStep > 0) stepped.emplace_back(layer.floorStep, layer.name);
    // This sort is not stable, so the order of two names with the same step is not fixed. Only
    // distinct steps give a set order.
    std::sort(stepped.begin(), stepped.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    StringArray out;
    for (const auto& s : stepped) out.emplace_back(s.second);
    return out;
  }();
  return types;
}

// Groups of types the rebuild pass handles together, in ascending rebuildStep. Each group is a
// comma list plus a meter value, which is rebuildStep divided by 100 with integer division. The
// groups are built once and kept.
const std::vector<GjRebuildStepGroup>& GjRebuildSteps() {
  static const std::vector<GjRebuildStepGroup> groups = [] {
    std::vector<const GjTypeRow*> stepped;
    // Rows without a rebuildStep, such as the fittings, the building types and 洗手盆, take no part
    // in the rebuild pass.
    for (const GjTypeRow& row : GjTypeRows())
      if (row.rebuildStep > 0) stepped.push_back(&row);
    // The sort must come before grouping, because only neighbouring rows with the same meter are
    // merged into one group.
    std::sort(stepped.begin(), stepped.end(),
              [](const GjTypeRow* a, const GjTypeRow* b) { return a->rebuildStep < b->rebuildStep; });
    std::vector<GjRebuildStepGroup> out;
    StringArray names;
    // Walks the sorted rows and closes a group whenever the next row's meter differs, or at the
    // last row.
    for (size_t i = 0; i < stepped.size(); ++i) {
      names.emplace_back(stepped[i]->name);
      // Integer division. For example, 501 through 505 all give meter 5, so 给水管, 热给水管, 热回水管, 污水管
      // and 废水管 form one group. Steps 1001 through 1005 give meter 10 for 雨水管 through 软管道. Steps
      // 1501 through 1506 give meter 15 and gather 其它管道 with the wire and conduit types.
      const int meter = stepped[i]->rebuildStep / 100;
      // The bounds test comes first, so the last row closes its group without reading past the
      // end. names is then cleared so the next group starts empty.
      if (i + 1 == stepped.size() || stepped[i + 1]->rebuildStep / 100 != meter) {
        out.push_back({JoinCommaList(names), meter});
        names.clear();
      }
    }
    return out;
  }();
  return groups;
}

// Runs of neighbouring types, in twinStep order, that share the same twin kind. Each run holds its
// kind and the comma list of its types. The runs are built once and kept.
const std::vector<GjTwinRun>& GjTwinRuns() {
  static const std::vector<GjTwinRun> runs = [] {
    std::vector<const GjTypeRow*> built;
    // Rows whose twin is None take no part. These are the building types and the types with no
    // category, except 排烟口.
    for (const GjTypeRow& row : GjTypeRows())
      if (row.twin != GjTwin::None) built.push_back(&row);
    // After sorting, steps 1 to 11 are all Pipe and form one run, from 给水管 to 其它管道. Steps 12 to 15
    // form a Wire run, 16 to 18 a Swept run, and 19 a WireInConduit run. Steps 20 and 21 start a
    // second Wire run, so one kind can appear in more than one run.
    std::sort(built.begin(), built.end(),
              [](const GjTypeRow* a, const GjTypeRow* b) { return a->twinStep < b->twinStep; });
    std::vector<GjTwinRun> out;
    for (const GjTypeRow* row : built) {
      // A new run starts when the kind changes from the run before. Otherwise the name is added to
      // the open run's list with a "," and no blanks.
      if (out.empty() || out.back().twin != row->twin)
        out.push_back({row->twin, row->name});
      else
        out.back().types += std::wstring(L",") + row->name;
    }
    return out;
  }();
  return runs;
}

// The names in the array that are not registered types. Empty names are skipped, and each missing
// name is listed once, in the order of its first appearance. For example, a list of 阀门, X, an
// empty name and X again gives just X. An array with no such names gives an empty array.
StringArray UnregisteredGjTypes(const StringArray& names) {
  StringArray missing;
  // The duplicate check searches the result so far, so the cost grows with the number of missing
  // names times the input length, not with the table's size.
  for (const std::wstring& name : names)
    if (!name.empty() && !FindGjType(name) && std::find(missing.begin(), missing.end(), name) == missing.end())
      missing.push_back(name);
  return missing;
}
