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
// layout lists, numbered, layAfter.
constexpr GjTypeRow kTypes[] = {
    {L"轴网", L"轴网"},
    {L"砼条基", L"基础"},
    {L"砖条基", L"基础"},
    {L"基础梁", L"基础"},
    {L"满基", L"基础"},
    {L"独基", L"基础"},
    {L"承台", L"基础"},
    {L"桩", L"基础"},
    {L"集水井", L"基础"},
    {L"土方", L"基础"},
    {L"砼墙", L"墙"},
    {L"砖墙", L"墙"},
    {L"间壁墙", L"墙"},
    {L"电梯井墙", L"墙"},
    {L"填充墙", L"墙"},
    {L"玻璃幕墙", L"墙"},
    {L"门", L"门窗洞"},
    {L"窗", L"门窗洞"},
    {L"洞", L"门窗洞"},
    {L"飘窗", L"门窗洞"},
    {L"老虎窗", L"门窗洞"},
    {L"砼柱", L"柱"},
    {L"砖柱", L"柱"},
    {L"构造柱", L"柱"},
    {L"暗柱", L"柱"},
    {L"框架梁", L"梁"},
    {L"次梁", L"梁"},
    {L"圈梁", L"梁"},
    {L"过梁", L"梁"},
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
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes},
    {L"热给水管", L"管道", Rb::Pipe, 502, Calc::LinearRun, Tw::Pipe, 2,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes},
    {L"热回水管", L"管道", Rb::Pipe, 503, Calc::LinearRun, Tw::Pipe, 3,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes},
    {L"污水管", L"管道", Rb::Pipe, 504, Calc::LinearRun, Tw::Pipe, 4,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes},
    {L"废水管", L"管道", Rb::Pipe, 505, Calc::LinearRun, Tw::Pipe, 5,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes},
    {L"雨水管", L"管道", Rb::Pipe, 1001, Calc::LinearRun, Tw::Pipe, 6,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes},
    {L"中水管", L"管道", Rb::Pipe, 1002, Calc::LinearRun, Tw::Pipe, 7,
     kPlumbingPipes | kPlumbingPipesAndHoses | kDrainPipes | kDrainFittingPipes},
    {L"消防管", L"管道", Rb::Pipe, 1003, Calc::LinearRun, Tw::Pipe, 8,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes},
    {L"喷淋管", L"管道", Rb::Pipe, 1004, Calc::LinearRun, Tw::Pipe, 9,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes},
    {L"软管道", L"管道", Rb::Pipe, 1005, Calc::LinearRun, Tw::Pipe, 10, kPlumbingPipesAndHoses},
    {L"其它管道", L"管道", Rb::Pipe, 1501, Calc::LinearRun, Tw::Pipe, 11,
     kPlumbingPipes | kPlumbingPipesAndHoses | kSupplyPipes | kSupplyFittingPipes | kDrainFittingPipes},
    {L"阀门", L"管道附件", Rb::Point, 4004, Calc::CountedItem, Tw::PointBlock, 53, kAccessories | kValves},
    {L"法兰", L"管道附件", Rb::Point, 4003, Calc::CountedItem, Tw::PointBlock, 54, kAccessories | kValves},
    {L"喷淋头", L"管道附件", Rb::Point, 4005, Calc::CountedItem, Tw::PointBlock, 55, kSupplyFixtures},
    {L"普通水嘴", L"管道附件", Rb::Point, 4008, Calc::CountedItem, Tw::PointBlock, 56,
     kSupplyFixtures | kAccessories | kTaps},
    {L"冷热水嘴", L"管道附件", Rb::Point, 4009, Calc::CountedItem, Tw::PointBlock, 57,
     kSupplyFixtures | kAccessories | kTaps},
    {L"喷头", nullptr, Rb::Point, 4006, Calc::None, Tw::None, 0, kAccessories},
    {L"排水附件", L"管道附件", Rb::Point, 4007, Calc::CountedItem, Tw::PointBlock, 58, kAccessories},
    {L"管道补偿器", L"管道附件", Rb::Point, 4010, Calc::CountedItem, Tw::Shape, 59, kAccessories, true, L"管道仪器"},
    {L"管道仪器", L"管道附件", Rb::Point, 4501, Calc::CountedItem, Tw::PointBlock, 60, kAccessories},
    {L"管道套管", L"管道附件", Rb::Point, 4502, Calc::CountedItem, Tw::Shape, 61, kAccessories, true, L"排水附件"},
    {L"浴盆", L"卫生器具", Rb::Point, 4503, Calc::CountedItem, Tw::PointBlock, 62,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"洗脸盆", L"卫生器具", Rb::Point, 5001, Calc::CountedItem, Tw::PointBlock, 63,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"洗手盆", nullptr, Rb::None, 0, Calc::None, Tw::None, 0, kDrainFixtures},
    {L"淋浴器", L"卫生器具", Rb::Point, 5002, Calc::CountedItem, Tw::PointBlock, 64,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"大便器", L"卫生器具", Rb::Point, 5003, Calc::CountedItem, Tw::PointBlock, 65,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"小便器", L"卫生器具", Rb::Point, 5501, Calc::CountedItem, Tw::PointBlock, 66,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"水箱", nullptr, Rb::None, 0, Calc::None, Tw::None, 0, kDrainFixtures},
    {L"其它卫生器具", L"卫生器具", Rb::Point, 5502, Calc::CountedItem, Tw::PointBlock, 67,
     kSanitaryTypes | kSupplyFixtures | kDrainFixtures},
    {L"给排水设备", L"设备", Rb::Point, 5503, Calc::CountedItem, Tw::PointBlock, 68, kPlumbingEquipment | kSupplyFixtures},
    {L"消防设备", L"设备", Rb::Point, 6001, Calc::CountedItem, Tw::PointBlock, 69, kPlumbingEquipment | kSupplyFixtures},
    {L"其它设备", L"设备", Rb::Point, 6002, Calc::CountedItem, Tw::PointBlock, 70, kPlumbingEquipment | kSupplyFixtures},
    {L"检查井", L"排水零星", Rb::Point, 6003, Calc::CountedItem, Tw::Shape, 72, 0, true},
    {L"管道支架", L"排水零星", Rb::Point, 6004, Calc::SupportWeight, Tw::PointBlock, 73},
    {L"管道沟槽", L"排水零星", Rb::Groove, 6005, Calc::LinearRun, Tw::Swept, 71},
    {L"管道堵头", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 37},
    {L"管道弯头", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 38},
    {L"管道三通", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 39},
    {L"管道四通", L"管道配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 40},
    {L"照明导线", L"管线", Rb::Wire, 1502, Calc::Wire, Tw::Wire, 12, kWiresAndConduits | kWiresConduitsAndHoses},
    {L"动力导线", L"管线", Rb::Wire, 1503, Calc::Wire, Tw::Wire, 13, kWiresAndConduits | kWiresConduitsAndHoses},
    {L"消防导线", L"管线", Rb::Wire, 1504, Calc::Wire, Tw::Wire, 14, kWiresAndConduits | kWiresConduitsAndHoses},
    {L"导管", L"管线", Rb::Conduit, 1506, Calc::LinearRun, Tw::Swept, 16, kWiresAndConduits | kWiresConduitsAndHoses},
    {L"线槽", L"管线", Rb::Conduit, 2001, Calc::LinearRun, Tw::Swept, 17, kWiresAndConduits | kWiresConduitsAndHoses},
    {L"软导管", L"管线", Rb::Conduit, 2002, Calc::LinearRun, Tw::Swept, 18, kWiresConduitsAndHoses},
    {L"导线·导管", L"管线", Rb::Wire, 2003, Calc::WireConduit, Tw::WireInConduit, 19,
     kWiresAndConduits | kWiresConduitsAndHoses},
    {L"其它导线", L"管线", Rb::Wire, 1505, Calc::Wire, Tw::Wire, 15,
     kWiresAndConduits | kWiresConduitsAndHoses, false, L"消防导线"},
    {L"点状灯具", L"照明器具", Rb::Point, 6006, Calc::CountedItem, Tw::PointBlock, 74,
     kLamps | kLightFittings | kConnectedFixtures},
    {L"块状灯具", L"照明器具", Rb::Point, 6007, Calc::CountedItem, Tw::PointBlock, 75,
     kLamps | kLightFittings | kConnectedFixtures},
    {L"应急灯", nullptr, Rb::Point, 6008, Calc::None, Tw::None, 0, kLamps | kLightFittings},
    {L"插座", L"照明器具", Rb::Point, 6501, Calc::CountedItem, Tw::PointBlock, 76},
    {L"开关", L"照明器具", Rb::Point, 6502, Calc::CountedItem, Tw::PointBlock, 77, kSwitches | kConnectedFixtures},
    {L"其它电器具", L"照明器具", Rb::Point, 6503, Calc::CountedItem, Tw::PointBlock, 80,
     kLightFittings | kSwitches | kConnectedFixtures},
    {L"动力设备", L"设备、箱柜", Rb::Point, 7001, Calc::CountedItem, Tw::PointBlock, 81,
     kElectricalEquipment | kConnectedFixtures},
    {L"电消防设备", L"设备、箱柜", Rb::Point, 7002, Calc::CountedItem, Tw::PointBlock, 82,
     kElectricalEquipment | kConnectedFixtures},
    {L"其它电设备", L"设备、箱柜", Rb::Point, 7003, Calc::CountedItem, Tw::PointBlock, 87,
     kElectricalEquipment | kConnectedFixtures},
    {L"配电箱", L"设备、箱柜", Rb::Point, 7004, Calc::CountedItem, Tw::Shape, 83, kBoxes | kConnectedFixtures, true},
    {L"配电柜", L"设备、箱柜", Rb::Point, 7005, Calc::CountedItem, Tw::Shape, 84, kBoxes | kConnectedFixtures, true},
    {L"配电盘", L"设备、箱柜", Rb::Point, 7501, Calc::CountedItem, Tw::Shape, 85, kBoxes | kConnectedFixtures, true},
    {L"元件装置", L"设备、箱柜", Rb::Point, 7502, Calc::CountedItem, Tw::PointBlock, 86, kConnectedFixtures},
    {L"电缆", L"电缆桥架", Rb::Cable, 2004, Calc::Wire, Tw::Wire, 20},
    {L"母线馈线", L"电缆桥架", Rb::Cable, 2005, Calc::LinearRun, Tw::Wire, 21},
    {L"桥架", L"电缆桥架", Rb::Bridge, 2501, Calc::LinearRun, Tw::Swept, 22, kTrays},
    {L"托盘", L"电缆桥架", Rb::Tray, 2502, Calc::LinearRun, Tw::Swept, 23, kTrays},
    {L"组合式桥架", L"电缆桥架", Rb::Bridge, 2503, Calc::LinearRun, Tw::Swept, 24, kTrays},
    {L"接地极", L"防雷接地", Rb::Point, 7503, Calc::CountedItem, Tw::PointBlock, 88},
    {L"接地母线", L"防雷接地", Rb::Pipe, 8002, Calc::LinearRun, Tw::Wire, 89},
    {L"接地跨接线", L"防雷接地", Rb::Point, 7504, Calc::CountedItem, Tw::PointBlock, 90},
    {L"避雷针", L"防雷接地", Rb::Point, 7505, Calc::CountedItem, Tw::PointBlock, 91},
    {L"避雷引下线", L"防雷接地", Rb::Point, 8001, Calc::LinearRun, Tw::Wire, 92},
    {L"避雷带", L"防雷接地", Rb::Conduit, 7506, Calc::LinearRun, Tw::Wire, 93},
    {L"接线盒", L"附件、零星", Rb::Point, 6504, Calc::CountedItem, Tw::PointBlock, 78, kConnectedFixtures},
    {L"管线套管", L"附件、零星", Rb::Point, 6505, Calc::CountedItem, Tw::Shape, 79, 0, true},
    {L"电缆沟槽", L"附件、零星", Rb::CableGroove, 8006, Calc::LinearRun, Tw::Swept, 94},
    {L"电缆井", L"附件、零星", Rb::Point, 8003, Calc::CountedItem, Tw::Shape, 95, 0, true},
    {L"电气支架", L"附件、零星", Rb::Point, 8004, Calc::CountedItem, Tw::PointBlock, 96},
    {L"设备基础", L"附件、零星", Rb::Point, 8005, Calc::CountedItem, Tw::Shape, 97, 0, true},
    {L"送风管", L"风管", Rb::Duct, 2504, Calc::DuctArea, Tw::Swept, 25, kDucts},
    {L"新风管", L"风管", Rb::Duct, 2505, Calc::DuctArea, Tw::Swept, 26, kDucts},
    {L"回风管", L"风管", Rb::Duct, 3001, Calc::DuctArea, Tw::Swept, 27, kDucts},
    {L"排风管", L"风管", Rb::Duct, 3002, Calc::DuctArea, Tw::Swept, 28, kDucts},
    {L"除尘排烟管", L"风管", Rb::Duct, 3003, Calc::DuctArea, Tw::Swept, 29, kDucts},
    {L"柔性风管", L"风管", Rb::Duct, 3004, Calc::DuctArea, Tw::Swept, 30, kDucts, false, L"其它风管"},
    {L"其它风管", L"风管", Rb::Duct, 3005, Calc::DuctArea, Tw::Swept, 31, kDucts},
    {L"热供水管", L"水管", Rb::Pipe, 3501, Calc::LinearRun, Tw::Pipe, 45, kWaterPipes},
    {L"热回水管(暖通)", L"水管", Rb::Pipe, 3502, Calc::LinearRun, Tw::Pipe, 46, kWaterPipes},
    {L"冷供水管", L"水管", Rb::Pipe, 3503, Calc::LinearRun, Tw::Pipe, 47, kWaterPipes},
    {L"冷回水管", L"水管", Rb::Pipe, 3504, Calc::LinearRun, Tw::Pipe, 48, kWaterPipes},
    {L"冷却水管", L"水管", Rb::Pipe, 3505, Calc::LinearRun, Tw::Pipe, 49, kWaterPipes},
    {L"凝结水管", L"水管", Rb::Pipe, 3506, Calc::LinearRun, Tw::Pipe, 50, kWaterPipes},
    {L"软水管", L"水管", Rb::Pipe, 4001, Calc::LinearRun, Tw::Pipe, 51},
    {L"其它水管", L"水管", Rb::Pipe, 4002, Calc::LinearRun, Tw::Pipe, 52, kWaterPipes},
    {L"送风口", L"风口设备", Rb::Point, 8007, Calc::CountedItem, Tw::Shape, 98, kAirOpenings | kDuctOpenings, true},
    {L"新风口", L"风口设备", Rb::Point, 8501, Calc::CountedItem, Tw::Shape, 99, kAirOpenings | kDuctOpenings, true},
    {L"回风口", L"风口设备", Rb::Point, 8502, Calc::CountedItem, Tw::Shape, 100, kAirOpenings | kDuctOpenings, true},
    {L"排风口", L"风口设备", Rb::Point, 8503, Calc::CountedItem, Tw::Shape, 101, kAirOpenings | kDuctOpenings, true},
    {L"排烟口", nullptr, Rb::Point, 8504, Calc::CountedItem, Tw::Shape, 102, kAirOpenings, true},
    {L"其它风口", L"风口设备", Rb::Point, 8505, Calc::CountedItem, Tw::Shape, 103, kAirOpenings | kDuctOpenings, true},
    {L"空调机组", L"风口设备", Rb::Point, 9001, Calc::CountedItem, Tw::PointBlock, 104, kAirEquipment},
    {L"风机盘管", L"风口设备", Rb::Point, 9002, Calc::CountedItem, Tw::PointBlock, 105, kAirEquipment},
    {L"通风机", L"风口设备", Rb::Point, 9003, Calc::CountedItem, Tw::PointBlock, 106, kAirEquipment},
    {L"除尘设备", L"风口设备", Rb::Point, 9004, Calc::CountedItem, Tw::PointBlock, 107, kAirEquipment},
    {L"其它风设备", L"风口设备", Rb::Point, 9005, Calc::CountedItem, Tw::PointBlock, 108, kAirEquipment},
    {L"风阀", L"风管部件", Rb::Point, 9501, Calc::CountedItem, Tw::PointBlock, 109},
    {L"风法兰", L"风管部件", Rb::Point, 9502, Calc::CountedItem, Tw::PointBlock, 110},
    {L"导流片", L"风管部件", Rb::Point, 9503, Calc::CountedItem, Tw::PointBlock, 111},
    {L"风帽", L"风管部件", Rb::Point, 9504, Calc::CountedItem, Tw::PointBlock, 112},
    {L"静压箱", L"风管部件", Rb::Point, 9505, Calc::CountedItem, Tw::Shape, 113, kDuctParts, true},
    {L"消声器", L"风管部件", Rb::Point, 10001, Calc::CountedItem, Tw::PointBlock, 114, kDuctParts},
    {L"过滤器", L"风管部件", Rb::Point, 10002, Calc::CountedItem, Tw::PointBlock, 115, kDuctParts},
    {L"弯头", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 32},
    {L"三通", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 33},
    {L"四通", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 34},
    {L"大小头", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 36},
    {L"来回弯", L"风管配件", Rb::None, 0, Calc::CountedItem, Tw::DuctFitting, 35},
    {L"水阀", L"水暖附件", Rb::Point, 10003, Calc::CountedItem, Tw::PointBlock, 116, kWaterValves},
    {L"水法兰", L"水暖附件", Rb::Point, 10004, Calc::CountedItem, Tw::PointBlock, 117, kWaterValves},
    {L"水管补偿器", L"水暖附件", Rb::Point, 10005, Calc::CountedItem, Tw::Shape, 118, 0, true},
    {L"水管仪器", L"水暖附件", Rb::Point, 11001, Calc::CountedItem, Tw::PointBlock, 119},
    {L"暖通套管", L"水暖附件", Rb::Point, 11002, Calc::CountedItem, Tw::Shape, 126, 0, true},
    {L"冷水机组", L"水暖设备", Rb::Point, 11003, Calc::CountedItem, Tw::PointBlock, 120, kHeatingEquipment},
    {L"锅炉", L"水暖设备", Rb::Point, 11004, Calc::CountedItem, Tw::PointBlock, 121, kHeatingEquipment},
    {L"水泵", L"水暖设备", Rb::Point, 11005, Calc::CountedItem, Tw::PointBlock, 122, kHeatingEquipment},
    {L"冷却塔", L"水暖设备", Rb::Point, 11501, Calc::CountedItem, Tw::PointBlock, 123, kHeatingEquipment},
    {L"散热器", L"水暖设备", Rb::Point, 11502, Calc::CountedItem, Tw::PointBlock, 124},
    {L"暖风机", L"水暖设备", Rb::Point, 11503, Calc::CountedItem, Tw::PointBlock, 125, kHeatingEquipment},
    {L"地暖盘管", L"水暖设备", Rb::Coil, 11505, Calc::CountedItem, Tw::Shape, 127},
    {L"其它暖设备", L"水暖设备", Rb::Point, 11504, Calc::CountedItem, Tw::PointBlock, 128, kHeatingEquipment},
    {L"风管支架", L"暖通零星", Rb::Point, 12001, Calc::CountedItem, Tw::PointBlock, 129, kHvacSupports},
    {L"水管支架", L"暖通零星", Rb::Point, 12002, Calc::CountedItem, Tw::PointBlock, 130, kHvacSupports},
    {L"暖通设备基础", L"暖通零星", Rb::Point, 12003, Calc::CountedItem, Tw::Shape, 133, 0, true},
    {L"暖通检查井", L"暖通零星", Rb::Point, 12004, Calc::CountedItem, Tw::Shape, 131, 0, true},
    {L"暖通管道沟槽", L"暖通零星", Rb::Groove, 12005, Calc::LinearRun, Tw::Swept, 132},
    {L"水管堵头", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 41},
    {L"水管弯头", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 42},
    {L"水管三通", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 43},
    {L"水管四通", L"水管配件", Rb::None, 0, Calc::CountedItem, Tw::PipeFitting, 44},
};

std::wstring joined(const StringArray& names) {
  std::wstring out;
  JoinArray(names, L",", out);
  return out;
}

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
    for (const auto& [d, n] : names) out[d] = joined(n);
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
  return joined(names);
}

const wchar_t* GjLaidTypes(GjLaySet lists) {
  static std::mutex guard;
  static std::map<GjLaySet, std::wstring> made;
  const std::lock_guard<std::mutex> lock(guard);
  auto it = made.find(lists);
  if (it != made.end()) return it->second.c_str();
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
  return made.emplace(lists, joined(names)).first->second.c_str();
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
        out.push_back({joined(names), meter});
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
