// Circuits whole, through cadhost: a designer's floor with a box AL1, a
// lighting circuit through three lamps to a switch (the lamps at the
// wiring's elevation, so the runs the conversion lays after a lamp start
// beside it), a socket circuit whose first wiring is a three-vertex
// polyline, and a lamp wired to nothing. The devices and circuits are
// converted, the rows described by picking their wiring, and the floor
// (counted twice, 相同层 2) taken off. The circuit tables hold every run and
// device of each circuit, with the totals 001.DB prices and the hand's; the
// lamp is named; typed numbers that the runs' number cannot hold are refused;
// and one U takes the whole circuit conversion back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/module/takeoff/cadhost_run.h"
#include "tests/support/lighting_drawing.h"

namespace {

using kivtest::Sql;

const std::string kMakeDrawing = kivtest::LightingDrawingHead({"ZEB_配电箱", "ZEB_灯具", "ZEB_开关", "ZEB_插座", "ZEB_照明"}, "R2007") + R"PY(block("箱", 300, 150)
block("灯", 150, 150)
block("开关", 100, 100)
block("插座", 100, 100)
msp.add_blockref("箱", (0, 0), dxfattribs={"layer": "ZEB_配电箱"})
for x in (4000, 8000, 12000):
    msp.add_blockref("灯", (x, 0), dxfattribs={"layer": "ZEB_灯具"})
msp.add_blockref("灯", (20000, 6000), dxfattribs={"layer": "ZEB_灯具"})  # wired to nothing
msp.add_blockref("开关", (12000, 3000), dxfattribs={"layer": "ZEB_开关"})
for x in (4000, 8000):
    msp.add_blockref("插座", (x, -3000), dxfattribs={"layer": "ZEB_插座"})
for a, b in (((0, 0), (4000, 0)), ((4000, 0), (8000, 0)), ((8000, 0), (12000, 0)), ((12000, 0), (12000, 3000)),
             ((4000, -3000), (8000, -3000))):
    msp.add_line(a, b, dxfattribs={"layer": "ZEB_照明"})
msp.add_lwpolyline([(0, 0), (0, -3000), (4000, -3000)], dxfattribs={"layer": "ZEB_照明"})
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

// Box 1500, lamps 2800, switch 1300, sockets 300.
const char* kDevices = R"SCR(.combo 楼层 1层
KivSwitchFloor
DeviceConv
.click 221
.window -1000,-4000 21000,7000

.click 1
.select 223 设备、箱柜
.select 224 配电箱
.set 225 AL1
.set 227 1500
.click 229
.pick 0,150
.rclick
.select 223 照明器具
.select 224 点状灯具
.set 225 D1
.set 227 2800
.click 229
.pick 4000,150
.rclick
.select 224 开关
.set 225 K1
.set 227 1300
.click 229
.pick 12000,3100
.rclick
.select 224 插座
.set 225 CZ1
.set 227 300
.click 229
.pick 4050,-2900
.rclick
.click 366
.expect 转换了8个设备
)SCR";

// Both rows described by picking a piece of their wiring, at 2800; the
// socket row's wire number typed empty, then BV+2.5, both refused, then BV-4.
const char* kCircuits = R"SCR(PipeLineConv
.click 364
.pick 2000,0
.rclick
.click 270
.expect 找到2个回路
.click 289
.pick 2000,0
.rclick
.select 266 照明导线
.set 262 BV-2.5
.set 264 2
.select 267 导管
.set 263 PC20
.set 265 2800
.check 275 1
.click 240
.click 289
.pick 0,-1500
.rclick
.select 266 照明导线
.set 262
.set 264 3
.select 267 导管
.set 263 PC25
.set 265 2800
.check 275 1
.click 240
.set 262 BV+2.5
.click 240
.set 262 BV-4
.click 240
.click 366
.expect 转换结束
)SCR";

class CircuitsWhole : public kivtest::HostSandbox {
 protected:
  CircuitsWhole() : HostSandbox({"ezdxf", "sqlite3"}) {}
  // Draws the floor into the sandbox's first floor and runs the script.
  std::string runOnFloor(const std::string& script) {
    std::ofstream(root_ / "make.py") << kMakeDrawing;
    int status = -1;
    const std::string made = kivtest::runShell("/usr/bin/python3 " + kivtest::quoted(root_ / "make.py") + " " +
                                               kivtest::quoted(project() / u8"1层.DWG"), &status);
    EXPECT_EQ(status, 0) << made;
    const std::string out = run(script, status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
};

// code + " " + name of an item -> its quantity, per circuit of the detail
// table (in table order), and for the floor in 001.DB.
using Quantities = std::map<std::string, double>;

std::vector<Quantities> circuitsOf(const std::string& rows) {
  std::vector<Quantities> circuits;
  std::istringstream in(rows);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (!f.empty() && f[0] == "回路") circuits.emplace_back();
    if (f.size() == 4 && (f[0] == "定额" || f[0] == "项") && !circuits.empty())
      circuits.back()[f[1].substr(f[1].find_first_not_of(' ')) + " " + f[2]] += std::stod(f[3]);
  }
  return circuits;
}

TEST_F(CircuitsWhole, TablesHoldEveryRunAndDeviceOfEachCircuit) {
  if (IsSkipped()) return;
  // The floor stands twice in the building.
  Sql(project() / "007.DB", "UPDATE records SET 相同层=2 WHERE 楼层='1层'");
  const std::string out = runOnFloor(std::string(kDevices) + kCircuits + "GjRebuildAll\nZebTotalCur\n");
  if (HasFailure()) return;
  EXPECT_NE(out.find("导线编号不能为空"), std::string::npos) << out;
  EXPECT_NE(out.find("导线编号不能含有\"+\""), std::string::npos) << out;
  EXPECT_NE(out.find("[1层]有1个管线或设备未连到配电箱，不在电气回路表中:\n  点状灯具[D1] 1个(句柄 "), std::string::npos)
      << out;

  const std::vector<Quantities> circuits = circuitsOf(
      Sql(project() / u8"电气回路明细表.DB", "SELECT 标志, 编码, 名称, 工程量 FROM records ORDER BY _ord"));
  ASSERT_EQ(circuits.size(), 2u);
  // By hand, per floor, then twice. Lighting: conduit 1.3 up at the box,
  // three runs of 3.985 (each starts 15 past its lamp), 2.97 to 15 short of
  // the switch and 1.5 down to it; the wire twice that, with 1.4 kept at the
  // box and 0.15 at the switch. Sockets: 1.3 at the box, 2.985 + 3.985 along
  // the polyline, 3.97 between the sockets, 2.5 down at each of three ends;
  // the wire three times, with 1.4 at the box and 0.15 at each socket end.
  const Quantities lighting = {{"030217-071 管内穿线[2.5]", 2 * 2 * (1.3 + 1.4 + 3 * 3.985 + 2.97 + 1.5 + 0.15)},
                               {"030217-072 导管敷设[20]", 2 * (1.3 + 3 * 3.985 + 2.97 + 1.5)},
                               {"030218-011 点状灯具安装[LED吸顶灯 1×18W]", 2 * 3},
                               {"030218-041 开关安装[单联单控 10A]", 2 * 1}};
  const Quantities sockets = {{"030217-071 管内穿线[4]", 2 * 3 * (1.3 + 1.4 + 2.985 + 3.985 + 3.97 + 3 * (2.5 + 0.15))},
                              {"030217-072 导管敷设[25]", 2 * (1.3 + 2.985 + 3.985 + 3.97 + 3 * 2.5)},
                              {"030218-031 插座安装[单相五孔 10A]", 2 * 2}};
  Quantities priced;
  {
    std::istringstream in(Sql(project() / "001.DB", "SELECT 编号 || ' ' || 名称, 工程量 FROM records"));
    for (std::string line; std::getline(in, line);)
      if (const auto bar = line.rfind('|'); bar != std::string::npos && bar + 1 < line.size())
        priced[line.substr(0, bar)] = std::stod(line.substr(bar + 1));
  }
  for (const auto& [circuit, want] : {std::pair{&circuits[0], &lighting}, std::pair{&circuits[1], &sockets}}) {
    ASSERT_EQ(circuit->size(), want->size());
    for (const auto& [item, quantity] : *want) {
      SCOPED_TRACE(item);
      ASSERT_TRUE(circuit->count(item));
      EXPECT_NEAR(circuit->at(item), quantity, 1e-6);
      // 001.DB prices the same for every run and device of the circuit;
      // its lamps are those of the circuit and the lamp on no wire.
      const double loose = item.rfind("030218-011", 0) == 0 ? 2 : 0;
      EXPECT_NEAR(priced[item], quantity + loose, 1e-6);
    }
  }
  // The summary merges the box's two circuits into the same totals.
  const std::vector<Quantities> box = circuitsOf(
      "回路|||\n" + Sql(project() / u8"电气回路汇总表.DB", "SELECT 标志, 编码, 名称, 工程量 FROM records ORDER BY _ord"));
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].size(), lighting.size() + sockets.size());
  for (const Quantities* want : {&lighting, &sockets})
    for (const auto& [item, quantity] : *want) EXPECT_NEAR(box[0].count(item) ? box[0].at(item) : -1, quantity, 1e-6);
}

// Described by picks, the conversion's cut of the designer's polyline, the
// descriptions and the runs are one step: one U leaves the drawing as it
// was before PipeLineConv, byte for byte; the next U is the devices'.
TEST_F(CircuitsWhole, OneUTakesBackTheCircuitConversionDescribedByPicks) {
  if (IsSkipped()) return;
  const std::string out = runOnFloor(std::string(kDevices) + ".saveas " + (root_ / "opened.dwg").string() + "\n" +
                                     kCircuits + "U\n.saveas " + (root_ / "undone.dwg").string() + "\nU\n");
  if (HasFailure()) return;
  EXPECT_NE(out.find("U\n转换电气管线\n命令: U\n转换设备"), std::string::npos) << out;
  const std::string opened = kivtest::BytesOf(root_ / "opened.dwg");
  ASSERT_FALSE(opened.empty());
  EXPECT_TRUE(kivtest::BytesOf(root_ / "undone.dwg") == opened) << "the drawing after U differs from before PipeLineConv";
}

}  // namespace
