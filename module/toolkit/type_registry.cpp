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
constexpr bool kDevices = true, kFixtures = true;
constexpr GjCategoryRow kCategories[] = {
    {L"轴网", D::Building},
    {L"基础", D::Building},
    {L"墙", D::Building},
    {L"门窗洞", D::Building},
    {L"柱", D::Building},
    {L"梁", D::Building},
    {L"板.楼梯", D::Building},
    {L"装饰", D::Building},
    {L"零星构件", D::Building},
    {L"多义构件", D::Building},
    {L"管道", D::Plumbing},
    {L"管道附件", D::Plumbing, kDevices, kFixtures},
    {L"卫生器具", D::Plumbing, kDevices, kFixtures},
    {L"设备", D::Plumbing, kDevices},
    {L"排水零星", D::Plumbing, kDevices},
    {L"管道配件", D::Plumbing},
    {L"管线", D::Electrical},
    {L"照明器具", D::Electrical, kDevices},
    {L"设备、箱柜", D::Electrical, kDevices},
    {L"电缆桥架", D::Electrical},
    {L"防雷接地", D::Electrical, kDevices},
    {L"附件、零星", D::Electrical, kDevices},
    {L"风管", D::Hvac},
    {L"水管", D::Hvac},
    {L"风口设备", D::Hvac, kDevices},
    {L"风管部件", D::Hvac, kDevices},
    {L"风管配件", D::Hvac, kDevices},
    {L"水暖附件", D::Hvac, kDevices, kFixtures},
    {L"水暖设备", D::Hvac, kDevices, kFixtures},
    {L"暖通零星", D::Hvac, kDevices},
    {L"水管配件", D::Hvac},
};

// name, category, rebuild family and step, calculator, twin pass and step,
// layout lists, numbered, layAfter, bucket slot, floor-table step, other
// passes' lists.
constexpr GjTypeRow kTypes[] = {
    {L"轴网", L"轴网", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 1, 121},
    {L"砼条基", L"基础"},
    {L"砖条基", L"基础"},
    {L"基础梁", L"基础"},
    {L"满基", L"基础"},
    {L"独基", L"基础"},
    {L"承台", L"基础"},
    {L"桩", L"基础"},
    {L"集水井", L"基础"},
    {L"土方", L"基础"},
    {L"砼墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 125},
    {L"砖墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 126},
    {L"间壁墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 128},
    {L"电梯井墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 129},
    {L"填充墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 127},
    {L"玻璃幕墙", L"墙", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 130},
    {L"门", L"门窗洞", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 139},
    {L"窗", L"门窗洞", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 140},
    {L"洞", L"门窗洞", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 141},
    {L"飘窗", L"门窗洞"},
    {L"老虎窗", L"门窗洞"},
    {L"砼柱", L"柱", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 135},
    {L"砖柱", L"柱", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 136},
    {L"构造柱", L"柱", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 137},
    {L"暗柱", L"柱", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 138},
    {L"框架梁", L"梁", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 131},
    {L"次梁", L"梁", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 132},
    {L"圈梁", L"梁", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 133},
    {L"过梁", L"梁", Rb::None, 0, Calc::None, Tw::None, 0, 0, false, nullptr, 0, 134},
    {L"现浇板", L"板.楼梯"},
    {L"预制板", L"板.楼梯"},
    {L"楼梯", L"板.楼梯"},
    {L"房间", L"装饰"},
    {L"楼梯面", L"装饰"},
    {L"天棚", L"装饰"},
    {L"墙面", L"装饰"},
    {L"屋面", L"装饰"},
    {L"阳台", L"零星构件"},
    {L"雨蓬", L"零星构件"},
    {L"挑檐", L"零星构件"},
    {L"散水", L"零星构件"},
    {L"水沟", L"零星构件"},
    {L"台阶", L"零星构件"},
    {L"坡道", L"零星构件"},
    {L"脚手架", L"零星构件"},
    {L"平整场地", L"零星构件"},
    {L"建筑面积", L"零星构件"},
    {L"后浇带", L"零星构件"},
    {L"线构件", L"多义构件"},
    {L"面构件", L"多义构件"},
    {L"体构件", L"多义构件"},
    {L"给水管", L"管道", Rb::Pipe, 501, Calc::LinearRun, Tw::Pipe, 1,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes, false, nullptr, 2, 1},
    {L"热给水管", L"管道", Rb::Pipe, 502, Calc::LinearRun, Tw::Pipe, 2,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes, false, nullptr, 3, 2},
    {L"热回水管", L"管道", Rb::Pipe, 503, Calc::LinearRun, Tw::Pipe, 3,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes, false, nullptr, 4, 3},
    {L"污水管", L"管道", Rb::Pipe, 504, Calc::LinearRun, Tw::Pipe, 4,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, false, nullptr, 5, 4},
    {L"废水管", L"管道", Rb::Pipe, 505, Calc::LinearRun, Tw::Pipe, 5,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, false, nullptr, 6, 5},
    {L"雨水管", L"管道", Rb::Pipe, 1001, Calc::LinearRun, Tw::Pipe, 6,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, false, nullptr, 7, 6},
    {L"中水管", L"管道", Rb::Pipe, 1002, Calc::LinearRun, Tw::Pipe, 7,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes, false, nullptr, 8, 7},
    {L"消防管", L"管道", Rb::Pipe, 1003, Calc::LinearRun, Tw::Pipe, 8,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes, false, nullptr, 9, 8},
    {L"喷淋管", L"管道", Rb::Pipe, 1004, Calc::LinearRun, Tw::Pipe, 9,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes, false, nullptr, 10, 9},
    {L"软管道", L"管道", Rb::Pipe, 1005, Calc::LinearRun, Tw::Pipe, 10, kPlumbingPipesAndHoses, false, nullptr, 11, 10},
    {L"其它管道", L"管道", Rb::Pipe, 1501, Calc::LinearRun, Tw::Pipe, 11,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes | kDrainFittingPipes, false, nullptr,
     12, 11},
    {L"阀门", L"管道附件", Rb::Point, 4004, Calc::CountedItem, Tw::PointBlock, 53,
     kAccessories | kValves, false, nullptr, 13, 40},
    {L"法兰", L"管道附件", Rb::Point, 4003, Calc::CountedItem, Tw::PointBlock, 54,
     kAccessories | kValves, false, nullptr, 14, 41},
    {L"喷淋头", L"管道附件", Rb::Point, 4005, Calc::CountedItem, Tw::PointBlock, 55, kSupplyFixtures, false, nullptr, 15, 42},
    {L"普通水嘴", L"管道附件", Rb::Point, 4008, Calc::CountedItem, Tw::PointBlock, 56,
     kSupplyFixtures | kAccessories | kTaps, false, nullptr, 16, 43},
    {L"冷热水嘴", L"管道附件", Rb::Point, 4009, Calc::CountedItem, Tw::PointBlock, 57,
     kSupplyFixtures | kAccessories | kTaps, false, nullptr, 17, 44},
    {L"喷头", nullptr, Rb::Point, 4006, Calc::None, Tw::None, 0, kAccessories},
    {L"排水附件", L"管道附件", Rb::Point, 4007, Calc::CountedItem, Tw::PointBlock, 58, kAccessories, false, nullptr, 21, 45},
    {L"管道补偿器", L"管道附件", Rb::Point, 4010, Calc::CountedItem, Tw::Shape, 59, kAccessories, true, L"管道仪器", 18, 46},
    {L"管道仪器", L"管道附件", Rb::Point, 4501, Calc::CountedItem, Tw::PointBlock, 60, kAccessories, false, nullptr, 19, 47},
    {L"管道套管", L"管道附件", Rb::Point, 4502, Calc::CountedItem, Tw::Shape, 61, kAccessories, true, L"排水附件", 20, 48},
    {L"浴盆", L"卫生器具", Rb::Point, 4503, Calc::CountedItem, Tw::PointBlock, 62,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 22, 49},
    {L"洗脸盆", L"卫生器具", Rb::Point, 5001, Calc::CountedItem, Tw::PointBlock, 63,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 23, 50},
    {L"洗手盆", nullptr, Rb::None, 0, Calc::None, Tw::None, 0, kDrainFixtures},
    {L"淋浴器", L"卫生器具", Rb::Point, 5002, Calc::CountedItem, Tw::PointBlock, 64,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 25, 51},
    {L"大便器", L"卫生器具", Rb::Point, 5003, Calc::CountedItem, Tw::PointBlock, 65,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 26, 52},
    {L"小便器", L"卫生器具", Rb::Point, 5501, Calc::CountedItem, Tw::PointBlock, 66,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 27, 53},
    {L"水箱", nullptr, Rb::None, 0, Calc::None, Tw::None, 0, kDrainFixtures},
    {L"其它卫生器具", L"卫生器具", Rb::Point, 5502, Calc::CountedItem, Tw::PointBlock, 67,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures, false, nullptr, 30, 54},
    {L"给排水设备", L"设备", Rb::Point, 5503, Calc::CountedItem, Tw::PointBlock, 68,
     kPlumbingEquipment | kSupplyFixtures, false, nullptr, 31, 55},
    {L"消防设备", L"设备", Rb::Point, 6001, Calc::CountedItem, Tw::PointBlock, 69,
     kPlumbingEquipment | kSupplyFixtures, false, nullptr, 32, 56},
    {L"其它设备", L"设备", Rb::Point, 6002, Calc::CountedItem, Tw::PointBlock, 70,
     kPlumbingEquipment | kSupplyFixtures, false, nullptr, 33, 57},
    {L"检查井", L"排水零星", Rb::Point, 6003, Calc::CountedItem, Tw::Shape, 72, 0, true, nullptr, 35, 59},
    {L"管道支架", L"排水零星", Rb::Point, 6004, Calc::SupportWeight, Tw::PointBlock, 73, 0, false, nullptr, 36, 60},
    {L"管道沟槽", L"排水零星", Rb::Groove, 6005, Calc::LinearRun, Tw::Swept, 71, 0, false, nullptr, 34, 58},
    {L"管道堵头", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 37, 0, false, nullptr, 37, 0},
    {L"管道弯头", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 38, 0, false, nullptr, 38, 0},
    {L"管道三通", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 39, 0, false, nullptr, 39, 0},
    {L"管道四通", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 40, 0, false, nullptr, 40, 0},
    {L"照明导线", L"管线", Rb::Wire, 1502, Calc::Wire, Tw::Wire, 12,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr,
     41, 12, kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {L"动力导线", L"管线", Rb::Wire, 1503, Calc::Wire, Tw::Wire, 13,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr,
     42, 13, kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {L"消防导线", L"管线", Rb::Wire, 1504, Calc::Wire, Tw::Wire, 14,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr,
     43, 14, kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {L"导管", L"管线", Rb::Conduit, 1506, Calc::LinearRun, Tw::Swept, 16,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr,
     44, 16, kMadeAsWire | kConduitLook | kDialogElectricalRuns | kCircuitRuns},
    {L"线槽", L"管线", Rb::Conduit, 2001, Calc::LinearRun, Tw::Swept, 17,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr, 45, 17, kMadeAsWire | kConduitLook | kCircuitRuns},
    {L"软导管", L"管线", Rb::Conduit, 2002, Calc::LinearRun, Tw::Swept, 18,
     kWiresConduitsAndHoses, false, nullptr, 46, 18, kMadeAsWire | kConduitLook | kDialogElectricalRuns | kCircuitRuns},
    {L"导线·导管", L"管线", Rb::Wire, 2003, Calc::WireConduit, Tw::WireInConduit, 19,
     kWiresAndConduits | kWiresConduitsAndHoses, false, nullptr,
     47, 19, kMadeAsWire | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {L"其它导线", L"管线", Rb::Wire, 1505, Calc::Wire, Tw::Wire, 15,
     kWiresAndConduits | kWiresConduitsAndHoses, false, L"消防导线",
     53, 15, kMadeAsWire | kWireLook | kDialogElectricalRuns | kCircuitRuns},
    {L"点状灯具", L"照明器具", Rb::Point, 6006, Calc::CountedItem, Tw::PointBlock, 74,
     kLamps | kLightFittings | kConnectedFixtures, false, nullptr,
     54, 61, kCircuitDevices | kConvertedLamps | kBoxedLamps},
    {L"块状灯具", L"照明器具", Rb::Point, 6007, Calc::CountedItem, Tw::PointBlock, 75,
     kLamps | kLightFittings | kConnectedFixtures, false, nullptr,
     55, 62, kCircuitDevices | kConvertedLamps | kBoxedLamps},
    {L"应急灯", nullptr, Rb::Point, 6008, Calc::None, Tw::None, 0, kLamps | kLightFittings},
    {L"插座", L"照明器具", Rb::Point, 6501, Calc::CountedItem, Tw::PointBlock, 76,
     0, false, nullptr, 56, 63, kCircuitDevices | kBoxedDevices},
    {L"开关", L"照明器具", Rb::Point, 6502, Calc::CountedItem, Tw::PointBlock, 77,
     kSwitches | kConnectedFixtures, false, nullptr, 57, 64, kCircuitDevices | kBoxedDevices},
    {L"其它电器具", L"照明器具", Rb::Point, 6503, Calc::CountedItem, Tw::PointBlock, 80,
     kLightFittings | kSwitches | kConnectedFixtures, false, nullptr, 60, 67, kCircuitDevices},
    {L"动力设备", L"设备、箱柜", Rb::Point, 7001, Calc::CountedItem, Tw::PointBlock, 81,
     kElectricalEquipment | kConnectedFixtures, false, nullptr, 61, 68, kCircuitDevices | kConvertedBoxes},
    {L"电消防设备", L"设备、箱柜", Rb::Point, 7002, Calc::CountedItem, Tw::PointBlock, 82,
     kElectricalEquipment | kConnectedFixtures, false, nullptr, 62, 69, kCircuitDevices},
    {L"其它电设备", L"设备、箱柜", Rb::Point, 7003, Calc::CountedItem, Tw::PointBlock, 87,
     kElectricalEquipment | kConnectedFixtures, false, nullptr, 67, 74, kCircuitDevices},
    {L"配电箱", L"设备、箱柜", Rb::Point, 7004, Calc::CountedItem, Tw::Shape, 83,
     kBoxes | kConnectedFixtures, true, nullptr, 63, 70, kCircuitBoxes | kConvertedBoxes},
    {L"配电柜", L"设备、箱柜", Rb::Point, 7005, Calc::CountedItem, Tw::Shape, 84,
     kBoxes | kConnectedFixtures, true, nullptr, 64, 71, kCircuitBoxes | kConvertedBoxes},
    {L"配电盘", L"设备、箱柜", Rb::Point, 7501, Calc::CountedItem, Tw::Shape, 85,
     kBoxes | kConnectedFixtures, true, nullptr, 65, 72, kCircuitBoxes},
    {L"元件装置", L"设备、箱柜", Rb::Point, 7502, Calc::CountedItem, Tw::PointBlock, 86,
     kConnectedFixtures, false, nullptr, 66, 73, kCircuitDevices},
    {L"电缆", L"电缆桥架", Rb::Cable, 2004, Calc::Wire, Tw::Wire, 20,
     0, false, nullptr, 48, 20, kMadeAsCable | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {L"母线馈线", L"电缆桥架", Rb::Cable, 2005, Calc::LinearRun, Tw::Wire, 21,
     0, false, nullptr, 49, 21, kMadeAsCable | kCableLook | kDialogElectricalRuns | kCircuitRuns},
    {L"桥架", L"电缆桥架", Rb::Bridge, 2501, Calc::LinearRun, Tw::Swept, 22, kTrays, false, nullptr, 50, 22, kCircuitRuns},
    {L"托盘", L"电缆桥架", Rb::Tray, 2502, Calc::LinearRun, Tw::Swept, 23, kTrays, false, nullptr, 51, 23, kCircuitRuns},
    {L"组合式桥架", L"电缆桥架", Rb::Bridge, 2503, Calc::LinearRun, Tw::Swept, 24, kTrays, false, nullptr, 52, 24, kCircuitRuns},
    {L"接地极", L"防雷接地", Rb::Point, 7503, Calc::CountedItem, Tw::PointBlock, 88, 0, false, nullptr, 68, 75},
    {L"接地母线", L"防雷接地", Rb::Pipe, 8002, Calc::LinearRun, Tw::Wire, 89, 0, false, nullptr, 69, 76},
    {L"接地跨接线", L"防雷接地", Rb::Point, 7504, Calc::CountedItem, Tw::PointBlock, 90, 0, false, nullptr, 70, 77},
    {L"避雷针", L"防雷接地", Rb::Point, 7505, Calc::CountedItem, Tw::PointBlock, 91, 0, false, nullptr, 71, 78},
    {L"避雷引下线", L"防雷接地", Rb::Point, 8001, Calc::LinearRun, Tw::Wire, 92, 0, false, nullptr, 72, 79},
    {L"避雷带", L"防雷接地", Rb::Conduit, 7506, Calc::LinearRun, Tw::Wire, 93, 0, false, nullptr, 73, 80},
    {L"接线盒", L"附件、零星", Rb::Point, 6504, Calc::CountedItem, Tw::PointBlock, 78,
     kConnectedFixtures, false, nullptr, 58, 65},
    {L"管线套管", L"附件、零星", Rb::Point, 6505, Calc::CountedItem, Tw::Shape, 79, 0, true, nullptr, 59, 66},
    {L"电缆沟槽", L"附件、零星", Rb::CableGroove, 8006, Calc::LinearRun, Tw::Swept, 94, 0, false, nullptr, 74, 81},
    {L"电缆井", L"附件、零星", Rb::Point, 8003, Calc::CountedItem, Tw::Shape, 95, 0, true, nullptr, 75, 82},
    {L"电气支架", L"附件、零星", Rb::Point, 8004, Calc::CountedItem, Tw::PointBlock, 96, 0, false, nullptr, 76, 83},
    {L"设备基础", L"附件、零星", Rb::Point, 8005, Calc::CountedItem, Tw::Shape, 97, 0, true, nullptr, 77, 84},
    {L"送风管", L"风管", Rb::Duct, 2504, Calc::DuctArea, Tw::Swept, 25, kDucts, false, nullptr, 78, 25},
    {L"新风管", L"风管", Rb::Duct, 2505, Calc::DuctArea, Tw::Swept, 26, kDucts, false, nullptr, 79, 26},
    {L"回风管", L"风管", Rb::Duct, 3001, Calc::DuctArea, Tw::Swept, 27, kDucts, false, nullptr, 80, 27},
    {L"排风管", L"风管", Rb::Duct, 3002, Calc::DuctArea, Tw::Swept, 28, kDucts, false, nullptr, 81, 28},
    {L"除尘排烟管", L"风管", Rb::Duct, 3003, Calc::DuctArea, Tw::Swept, 29, kDucts, false, nullptr, 82, 29},
    {L"柔性风管", L"风管", Rb::Duct, 3004, Calc::DuctArea, Tw::Swept, 30, kDucts, false, L"其它风管", 83, 30},
    {L"其它风管", L"风管", Rb::Duct, 3005, Calc::DuctArea, Tw::Swept, 31, kDucts, false, nullptr, 84, 31},
    {L"热供水管", L"水管", Rb::Pipe, 3501, Calc::LinearRun, Tw::Pipe, 45, kWaterPipes, false, nullptr, 85, 32},
    {L"热回水管(暖通)", L"水管", Rb::Pipe, 3502, Calc::LinearRun, Tw::Pipe, 46, kWaterPipes, false, nullptr, 86, 33},
    {L"冷供水管", L"水管", Rb::Pipe, 3503, Calc::LinearRun, Tw::Pipe, 47, kWaterPipes, false, nullptr, 87, 34},
    {L"冷回水管", L"水管", Rb::Pipe, 3504, Calc::LinearRun, Tw::Pipe, 48, kWaterPipes, false, nullptr, 88, 35},
    {L"冷却水管", L"水管", Rb::Pipe, 3505, Calc::LinearRun, Tw::Pipe, 49, kWaterPipes, false, nullptr, 89, 36},
    {L"凝结水管", L"水管", Rb::Pipe, 3506, Calc::LinearRun, Tw::Pipe, 50, kWaterPipes, false, nullptr, 90, 37},
    {L"软水管", L"水管", Rb::Pipe, 4001, Calc::LinearRun, Tw::Pipe, 51, 0, false, nullptr, 91, 38},
    {L"其它水管", L"水管", Rb::Pipe, 4002, Calc::LinearRun, Tw::Pipe, 52, kWaterPipes, false, nullptr, 92, 39},
    {L"送风口", L"风口设备", Rb::Point, 8007, Calc::CountedItem, Tw::Shape, 98,
     kAirOpenings | kDuctOpenings, true, nullptr, 93, 85},
    {L"新风口", L"风口设备", Rb::Point, 8501, Calc::CountedItem, Tw::Shape, 99,
     kAirOpenings | kDuctOpenings, true, nullptr, 94, 86},
    {L"回风口", L"风口设备", Rb::Point, 8502, Calc::CountedItem, Tw::Shape, 100,
     kAirOpenings | kDuctOpenings, true, nullptr, 95, 87},
    {L"排风口", L"风口设备", Rb::Point, 8503, Calc::CountedItem, Tw::Shape, 101,
     kAirOpenings | kDuctOpenings, true, nullptr, 96, 88},
    {L"排烟口", nullptr, Rb::Point, 8504, Calc::CountedItem, Tw::Shape, 102, kAirOpenings, true, nullptr, 97, 89},
    {L"其它风口", L"风口设备", Rb::Point, 8505, Calc::CountedItem, Tw::Shape, 103,
     kAirOpenings | kDuctOpenings, true, nullptr, 98, 90},
    {L"空调机组", L"风口设备", Rb::Point, 9001, Calc::CountedItem, Tw::PointBlock, 104, kAirEquipment, false, nullptr, 99, 91},
    {L"风机盘管", L"风口设备", Rb::Point, 9002, Calc::CountedItem, Tw::PointBlock, 105, kAirEquipment, false, nullptr, 100, 92},
    {L"通风机", L"风口设备", Rb::Point, 9003, Calc::CountedItem, Tw::PointBlock, 106, kAirEquipment, false, nullptr, 101, 93},
    {L"除尘设备", L"风口设备", Rb::Point, 9004, Calc::CountedItem, Tw::PointBlock, 107, kAirEquipment, false, nullptr, 102, 94},
    {L"其它风设备", L"风口设备", Rb::Point, 9005, Calc::CountedItem, Tw::PointBlock, 108,
     kAirEquipment, false, nullptr, 103, 95},
    {L"风阀", L"风管部件", Rb::Point, 9501, Calc::CountedItem, Tw::PointBlock, 109, 0, false, nullptr, 104, 96},
    {L"风法兰", L"风管部件", Rb::Point, 9502, Calc::CountedItem, Tw::PointBlock, 110, 0, false, nullptr, 105, 97},
    {L"导流片", L"风管部件", Rb::Point, 9503, Calc::CountedItem, Tw::PointBlock, 111, 0, false, nullptr, 106, 98},
    {L"风帽", L"风管部件", Rb::Point, 9504, Calc::CountedItem, Tw::PointBlock, 112, 0, false, nullptr, 107, 99},
    {L"静压箱", L"风管部件", Rb::Point, 9505, Calc::CountedItem, Tw::Shape, 113, kDuctParts, true, nullptr, 108, 100},
    {L"消声器", L"风管部件", Rb::Point, 10001, Calc::CountedItem, Tw::PointBlock, 114, kDuctParts, false, nullptr, 109, 101},
    {L"过滤器", L"风管部件", Rb::Point, 10002, Calc::CountedItem, Tw::PointBlock, 115, kDuctParts, false, nullptr, 110, 102},
    {L"弯头", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 32, 0, false, nullptr, 129, 0},
    {L"三通", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 33, 0, false, nullptr, 130, 0},
    {L"四通", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 34, 0, false, nullptr, 131, 0},
    {L"大小头", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 36, 0, false, nullptr, 133, 0},
    {L"来回弯", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 35, 0, false, nullptr, 132, 0},
    {L"水阀", L"水暖附件", Rb::Point, 10003, Calc::CountedItem, Tw::PointBlock, 116, kWaterValves, false, nullptr, 111, 103},
    {L"水法兰", L"水暖附件", Rb::Point, 10004, Calc::CountedItem, Tw::PointBlock, 117, kWaterValves, false, nullptr, 112, 104},
    {L"水管补偿器", L"水暖附件", Rb::Point, 10005, Calc::CountedItem, Tw::Shape, 118, 0, true, nullptr, 113, 105},
    {L"水管仪器", L"水暖附件", Rb::Point, 11001, Calc::CountedItem, Tw::PointBlock, 119, 0, false, nullptr, 114, 106},
    {L"暖通套管", L"水暖附件", Rb::Point, 11002, Calc::CountedItem, Tw::Shape, 126, 0, true, nullptr, 115, 107},
    {L"冷水机组", L"水暖设备", Rb::Point, 11003, Calc::CountedItem, Tw::PointBlock, 120,
     kHeatingEquipment, false, nullptr, 116, 108},
    {L"锅炉", L"水暖设备", Rb::Point, 11004, Calc::CountedItem, Tw::PointBlock, 121,
     kHeatingEquipment, false, nullptr, 117, 109},
    {L"水泵", L"水暖设备", Rb::Point, 11005, Calc::CountedItem, Tw::PointBlock, 122,
     kHeatingEquipment, false, nullptr, 118, 110},
    {L"冷却塔", L"水暖设备", Rb::Point, 11501, Calc::CountedItem, Tw::PointBlock, 123,
     kHeatingEquipment, false, nullptr, 119, 111},
    {L"散热器", L"水暖设备", Rb::Point, 11502, Calc::CountedItem, Tw::PointBlock, 124, 0, false, nullptr, 120, 112},
    {L"暖风机", L"水暖设备", Rb::Point, 11503, Calc::CountedItem, Tw::PointBlock, 125,
     kHeatingEquipment, false, nullptr, 121, 113},
    {L"地暖盘管", L"水暖设备", Rb::Coil, 11505, Calc::CountedItem, Tw::Shape, 127, 0, false, nullptr, 123, 114},
    {L"其它暖设备", L"水暖设备", Rb::Point, 11504, Calc::CountedItem, Tw::PointBlock, 128,
     kHeatingEquipment, false, nullptr, 122, 115},
    {L"风管支架", L"暖通零星", Rb::Point, 12001, Calc::CountedItem, Tw::PointBlock, 129,
     kHvacSupports, false, nullptr, 124, 116},
    {L"水管支架", L"暖通零星", Rb::Point, 12002, Calc::CountedItem, Tw::PointBlock, 130,
     kHvacSupports, false, nullptr, 125, 117},
    {L"暖通设备基础", L"暖通零星", Rb::Point, 12003, Calc::CountedItem, Tw::Shape, 133, 0, true, nullptr, 126, 118},
    {L"暖通检查井", L"暖通零星", Rb::Point, 12004, Calc::CountedItem, Tw::Shape, 131, 0, true, nullptr, 127, 119},
    {L"暖通管道沟槽", L"暖通零星", Rb::Groove, 12005, Calc::LinearRun, Tw::Swept, 132, 0, false, nullptr, 128, 120},
    {L"水管堵头", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 41, 0, false, nullptr, 134, 0},
    {L"水管弯头", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 42, 0, false, nullptr, 135, 0},
    {L"水管三通", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 43, 0, false, nullptr, 136, 0},
    {L"水管四通", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 44, 0, false, nullptr, 137, 0},
};

// The grid layers that are sorted and written with the types: name, bucket
// slot (the auxiliary grid shares the grid's), floor-table step.
constexpr GjGridLayerRow kGridLayers[] = {
    {L"轴网名", 0, 122},
    {L"辅助轴网", 1, 123},
    {L"辅助轴网名", 0, 124},
};

}  // namespace

const std::vector<GjTypeRow>& GjTypeRows() {
  static const std::vector<GjTypeRow> rows(std::begin(kTypes), std::end(kTypes));
  return rows;
}

const std::vector<GjCategoryRow>& GjCategoryRows() {
  static const std::vector<GjCategoryRow> rows(std::begin(kCategories), std::end(kCategories));
  return rows;
}

StringArray GjDeviceCategories(GjDiscipline discipline) {
  StringArray out;
  for (const GjCategoryRow& c : kCategories)
    if (c.discipline == discipline && c.devices) out.emplace_back(c.name);
  return out;
}

const wchar_t* GjFixtureCategories(GjDiscipline discipline) {
  static const std::map<GjDiscipline, std::wstring> lists = [] {
    std::map<GjDiscipline, StringArray> names;
    for (const GjCategoryRow& c : kCategories)
      if (c.fixtures) names[c.discipline].emplace_back(c.name);
    std::map<GjDiscipline, std::wstring> out;
    for (const auto& [d, n] : names) out[d] = JoinCommaList(n);
    return out;
  }();
  auto it = lists.find(discipline);
  return it == lists.end() ? L"" : it->second.c_str();
}

const GjTypeRow* FindGjType(const std::wstring& name) {
  static const std::unordered_map<std::wstring, const GjTypeRow*> byName = [] {
    std::unordered_map<std::wstring, const GjTypeRow*> m;
    for (const GjTypeRow& row : GjTypeRows()) m.emplace(row.name, &row);
    return m;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::wstring GjCategoryTypeList(const std::wstring& category) {
  StringArray names;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.category && category == row.category) names.emplace_back(row.name);
  return JoinCommaList(names);
}

bool GjTypeLaidIn(const std::wstring& name, GjLaySet lists) {
  const GjTypeRow* row = FindGjType(name);
  return row && (row->lay & lists);
}

namespace {

// A comma list made once per selection and kept for the life of the module,
// so callers may hold its text. Each caller's maker is its own type, so the
// layout lists and the use lists keep separate stores although both are
// selected by bits of one integer type.
template <typename Set, typename Make>
const wchar_t* keptList(Set lists, Make make) {
  static std::mutex guard;
  static std::map<Set, std::wstring> made;
  const std::lock_guard<std::mutex> lock(guard);
  auto it = made.find(lists);
  if (it == made.end()) it = made.emplace(lists, make()).first;
  return it->second.c_str();
}

}  // namespace

const wchar_t* GjLaidTypes(GjLaySet lists) {
  return keptList(lists, [lists] {
    // A row's place in the layout order: its own index, or just after the
    // type it follows.
    std::vector<std::pair<double, const wchar_t*>> picked;
    const std::vector<GjTypeRow>& rows = GjTypeRows();
    for (size_t i = 0; i < rows.size(); ++i) {
      const GjTypeRow& row = rows[i];
      if (!(row.lay & lists)) continue;
      double place = double(i);
      if (row.layAfter) place = double(FindGjType(row.layAfter) - rows.data()) + 0.5;
      picked.emplace_back(place, row.name);
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    StringArray names;
    for (const auto& p : picked) names.emplace_back(p.second);
    return JoinCommaList(names);
  });
}

const wchar_t* GjUsedTypes(GjUseSet lists) {
  return keptList(lists, [lists] {
    StringArray names;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.uses & lists) names.emplace_back(row.name);
    return JoinCommaList(names);
  });
}

bool GjTypeIn(const std::wstring& name, GjUseSet lists) {
  const GjTypeRow* row = FindGjType(name);
  return row && (row->uses & lists);
}

const std::vector<GjGridLayerRow>& GjGridLayerRows() {
  static const std::vector<GjGridLayerRow> rows(std::begin(kGridLayers), std::end(kGridLayers));
  return rows;
}

const std::vector<GjBucketSlot>& GjBucketSlots() {
  static const std::vector<GjBucketSlot> slots = [] {
    std::vector<GjBucketSlot> out;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.bucket > 0) out.push_back({row.name, row.bucket});
    for (const GjGridLayerRow& layer : kGridLayers)
      if (layer.bucket > 0) out.push_back({layer.name, layer.bucket});
    std::stable_sort(out.begin(), out.end(),
                     [](const GjBucketSlot& a, const GjBucketSlot& b) { return a.slot < b.slot; });
    return out;
  }();
  return slots;
}

const StringArray& GjFloorTableTypes() {
  static const StringArray types = [] {
    std::vector<std::pair<int, const wchar_t*>> stepped;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.floorStep > 0) stepped.emplace_back(row.floorStep, row.name);
    for (const GjGridLayerRow& layer : kGridLayers)
      if (layer.floorStep > 0) stepped.emplace_back(layer.floorStep, layer.name);
    std::sort(stepped.begin(), stepped.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    StringArray out;
    for (const auto& s : stepped) out.emplace_back(s.second);
    return out;
  }();
  return types;
}

const std::vector<GjRebuildStepGroup>& GjRebuildSteps() {
  static const std::vector<GjRebuildStepGroup> groups = [] {
    std::vector<const GjTypeRow*> stepped;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.rebuildStep > 0) stepped.push_back(&row);
    std::sort(stepped.begin(), stepped.end(),
              [](const GjTypeRow* a, const GjTypeRow* b) { return a->rebuildStep < b->rebuildStep; });
    std::vector<GjRebuildStepGroup> out;
    StringArray names;
    for (size_t i = 0; i < stepped.size(); ++i) {
      names.emplace_back(stepped[i]->name);
      const int meter = stepped[i]->rebuildStep / 100;
      if (i + 1 == stepped.size() || stepped[i + 1]->rebuildStep / 100 != meter) {
        out.push_back({JoinCommaList(names), meter});
        names.clear();
      }
    }
    return out;
  }();
  return groups;
}

const std::vector<GjTwinRun>& GjTwinRuns() {
  static const std::vector<GjTwinRun> runs = [] {
    std::vector<const GjTypeRow*> built;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.twin != GjTwin::None) built.push_back(&row);
    std::sort(built.begin(), built.end(),
              [](const GjTypeRow* a, const GjTypeRow* b) { return a->twinStep < b->twinStep; });
    std::vector<GjTwinRun> out;
    for (const GjTypeRow* row : built) {
      if (out.empty() || out.back().twin != row->twin)
        out.push_back({row->twin, row->name});
      else
        out.back().types += std::wstring(L",") + row->name;
    }
    return out;
  }();
  return runs;
}

StringArray UnregisteredGjTypes(const StringArray& names) {
  StringArray missing;
  for (const std::wstring& name : names)
    if (!name.empty() && !FindGjType(name) && std::find(missing.begin(), missing.end(), name) == missing.end())
      missing.push_back(name);
  return missing;
}
