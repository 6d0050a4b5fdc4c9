// A small designer's drawing through the main road, end to end: cadhost runs
// the pipe and duct conversions on it, GjRebuildAll writes the converted
// components into the floor table, and ZebTotalAll measures them. The
// lengths and areas per number in 构件算量.DB are checked against the
// drawing's geometry computed here: a semicircle measured along its arc, two
// overlapping lines counted once, a drainage line labelled "de110", a duct
// labelled 800x400 measured by its section, and a duct converted with the
// chosen number SF1 measured by SF1's own 630 x 320.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/module/conversion/drawn_floor_fixture.h"
#include "tests/module/conversion/floor_register.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"
#include "tests/support/lighting_drawing.h"
#include "tests/support/quantity_lines.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;


// The drawing, written by ezdxf as the host reads floor drawings (DXF text
// under the ".DWG" name).
const char* kMakeDrawing = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4  # millimetres (ezdxf says metres unless told)
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_污水", "ZEB_风管", "ZEB_风管2", "ZEB_文字"):
    doc.layers.add(name)
def text(s, x, y):
    msp.add_text(s, dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((x, y))
# supply: 4000 straight, then a semicircle of radius 2000 (bulge 1)
msp.add_lwpolyline([(0, 0, 0, 0, 0), (4000, 0, 0, 0, 1), (8000, 0, 0, 0, 0)], format="xyseb",
                   dxfattribs={"layer": "ZEB_给水"})
text("DN25", 1500, 100)
# supply drawn twice over a stretch: 0-4000 and 2000-6000
msp.add_line((0, -4000), (4000, -4000), dxfattribs={"layer": "ZEB_给水"})
msp.add_line((2000, -4000), (6000, -4000), dxfattribs={"layer": "ZEB_给水"})
text("DN32", 500, -3900)
# drainage
msp.add_line((0, -7000), (5000, -7000), dxfattribs={"layer": "ZEB_污水"})
text("de110", 1000, -6900)
# a duct with its section text, and one converted with a chosen number
msp.add_line((0, -10000), (6000, -10000), dxfattribs={"layer": "ZEB_风管"})
text("800x400", 1000, -9900)
msp.add_line((0, -13000), (5000, -13000), dxfattribs={"layer": "ZEB_风管2"})
text("500x250", 1000, -12900)
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
PipeConv
.click 221
.window -1000,-14000 9000,2500

.click 1
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 2000,0
.rclick
.select 224 污水管
.set 225 自动识别
.set 200 -400
.set 201 -400
.click 364
.pick 2500,-7000
.rclick
.click 366
.expect 转换结束
AirDuctConv
.select 224 送风管
.set 225 自动识别
.set 200 3200
.set 201 3200
.click 364
.pick 3000,-10000
.rclick
.set 225 SF1
.click 364
.pick 2500,-13000
.rclick
.click 366
.expect 转换结束
GjRebuildAll
ZebTotalAll
)SCR";

using kivtest::sumOf;

class DesignerFloor : public kivtest::DrawnFloor {};

TEST_F(DesignerFloor, ConvertedRebuiltAndMeasuredAsDrawn) {
  run(kMakeDrawing, kScript, "kiv_designer_e2e_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  // SF1 keeps its definition: the rebuild found no size on its ducts.
  const std::string sf1 = sql(project / u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='送风管' AND 编号='SF1'");
  EXPECT_NE(sf1.find("B=630"), std::string::npos) << sf1;
  EXPECT_NE(sf1.find("H=320"), std::string::npos) << sf1;
  // The converted numbers got rows with the sizes of the drawing.
  const std::string dn25 = sql(project / u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='给水管' AND 编号='DN25'");
  EXPECT_NE(dn25.find("公称管径D_0(mm)=25"), std::string::npos) << dn25;
  EXPECT_EQ(dn25.find("25.000000"), std::string::npos) << dn25;
  const std::string duct = sql(project / u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='送风管' AND 编号='800x400'");
  EXPECT_NE(duct.find("B=800"), std::string::npos) << duct;
  EXPECT_NE(duct.find("H=400"), std::string::npos) << duct;

  // The quantities of the first floor, per number, against the drawing.
  const double pi = std::numbers::pi;
  const std::map<std::pair<std::string, std::string>, std::pair<std::string, double>> expected = {
      {{"给水管", "DN25"}, {"长度", (4000 + pi * 2000) / 1000}},  // the straight piece and the semicircle
      {{"给水管", "DN32"}, {"长度", 6000.0 / 1000}},              // 0-4000 and 2000-6000 drawn over each other
      {{"污水管", "de110"}, {"长度", 5000.0 / 1000}},
      {{"送风管", "800x400"}, {"面积", 2 * (0.8 + 0.4) * 6.0}},
      {{"送风管", "SF1"}, {"面积", 2 * (0.63 + 0.32) * 5.0}},
  };
  for (const auto& [key, want] : expected) {
    const std::string text = lines(key.first, key.second);
    EXPECT_NEAR(sumOf(text, want.first), want.second, 0.002) << key.first << " " << key.second << "\n" << text;
  }
}

// A conversion run from its window at the idle prompt is one step for U:
// after U the drawing saves as it was opened, byte for byte, and U names
// the window whose work it took back.
TEST_F(DesignerFloor, UTakesAConversionBackWhole) {
  const std::string script(kScript);
  const std::string convert = script.substr(script.find("PipeConv"), script.find("AirDuctConv") - script.find("PipeConv"));
  run(kMakeDrawing,
      (".combo 楼层 1层\nKivSwitchFloor\n.saveas @ROOT@/opened.dwg\n" + convert + "U\n.saveas @ROOT@/undone.dwg\n").c_str(),
      "kiv_designer_u_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(out.find("转换结束"), std::string::npos) << out;
  EXPECT_NE(out.find("U\n转换管道"), std::string::npos) << out;
  const std::string opened = bytes("opened.dwg");
  ASSERT_FALSE(opened.empty());
  EXPECT_TRUE(bytes("undone.dwg") == opened) << "the drawing after U differs from the drawing as opened";
}

// A designer's duct that changes size twice (1000x400, 800x320, 630x250,
// drawn end to end), converted, then a reducer at each change: both are
// counted, and each duct is measured along its whole drawn length, the
// reducer's half given back to it.
const char* kMakeSizeChanges = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4  # millimetres (ezdxf says metres unless told)
msp = doc.modelspace()
for name in ("ZEB_风管", "ZEB_文字"):
    doc.layers.add(name)
def text(s, x, y):
    msp.add_text(s, dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((x, y))
msp.add_line((0, 0), (5000, 0), dxfattribs={"layer": "ZEB_风管"})
text("1000x400", 1000, 100)
msp.add_line((5000, 0), (8000, 0), dxfattribs={"layer": "ZEB_风管"})
text("800x320", 6000, 100)
msp.add_line((8000, 0), (12000, 0), dxfattribs={"layer": "ZEB_风管"})
text("630x250", 9500, 100)
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kSizeChangesScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
AirDuctConv
.click 221
.window -1000,-2000 13000,2000

.click 1
.select 224 送风管
.set 225 自动识别
.set 200 3200
.set 201 3200
.click 364
.pick 3000,0
.rclick
.click 366
.expect 转换结束
GjRebuildAll
.combo 构件 大小头
.combo 编号 DX1
DuctReducer
.pick 2000,0
.pick 6500,0
.combo 构件 大小头
.combo 编号 DX1
DuctReducer
.pick 6500,0
.pick 10000,0
ZebTotalAll
)SCR";

TEST_F(DesignerFloor, ReducersWhereTheDesignerChangedSize) {
  run(kMakeSizeChanges, kSizeChangesScript, "kiv_designer_reducers_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(sql(project / u8"001.DB", "SELECT 工程量 FROM records WHERE 名称='大小头安装'"), "2.0\n") << out;
  const std::map<std::string, double> areas = {{"1000x400", 2 * (1.0 + 0.4) * 5.0},
                                               {"800x320", 2 * (0.8 + 0.32) * 3.0},
                                               {"630x250", 2 * (0.63 + 0.25) * 4.0}};
  for (const auto& [number, area] : areas) {
    const std::string text = lines("送风管", number);
    EXPECT_NEAR(sumOf(text, "面积"), area, 0.002) << number << "\n" << text << out;
  }
}

// A second designer's floor: what follows the run and what belongs to its
// system. Supply and drainage side by side with their own labels between
// them, a drainage main with branches, a supply run in a line and a
// polyline 7 apart, an MTEXT label, a round duct, an L-shaped duct labelled
// on one leg, and a lighting circuit whose middle piece is an ARC.
const char* kMakeSecondFloor = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4  # millimetres (ezdxf says metres unless told)
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_污水", "ZEB_风管", "ZEB_配电箱", "ZEB_灯具", "ZEB_开关", "ZEB_照明"):
    doc.layers.add(name)
def text(layer, s, x, y, rotation=0):
    msp.add_text(s, dxfattribs={"height": 100, "layer": layer, "rotation": rotation}).set_placement((x, y))
# two systems 400 apart: "DN32" 100 above the drainage (300 below the
# supply), the drainage's own "de75" 150 below it
msp.add_line((0, 27000), (16000, 27000), dxfattribs={"layer": "ZEB_给水"})
msp.add_line((0, 26600), (16000, 26600), dxfattribs={"layer": "ZEB_污水"})
text("ZEB_给水", "DN32", 2000, 26650)
text("ZEB_污水", "de75", 2000, 26400)
# a DN40 run: a line and a polyline 7 apart
msp.add_line((0, 20000), (3000, 20000), dxfattribs={"layer": "ZEB_给水"})
msp.add_lwpolyline([(3007, 20000), (6000, 20000)], dxfattribs={"layer": "ZEB_给水"})
text("ZEB_给水", "DN40", 800, 20050)
# a supply line labelled by an MTEXT
msp.add_line((0, 30000), (4000, 30000), dxfattribs={"layer": "ZEB_给水"})
msp.add_mtext("DN20", dxfattribs={"layer": "ZEB_给水", "char_height": 100, "insert": (800, 30200)})
# a drainage main in two lines, de110 at its start, a de75 branch meeting
# its first line in the middle, a de50 branch at its far end
msp.add_line((0, 10000), (8000, 10000), dxfattribs={"layer": "ZEB_污水"})
msp.add_line((8000, 10000), (16000, 10000), dxfattribs={"layer": "ZEB_污水"})
msp.add_line((4000, 10000), (4000, 13000), dxfattribs={"layer": "ZEB_污水"})
msp.add_line((16000, 10000), (16000, 14000), dxfattribs={"layer": "ZEB_污水"})
text("ZEB_污水", "de110", 800, 10100)
text("ZEB_污水", "de75", 4150, 11000, 90)
text("ZEB_污水", "de50", 16150, 12000, 90)
# ducts: a round one of 8 m, an L of 6 m + 4 m labelled beside its first leg
msp.add_line((0, -5000), (8000, -5000), dxfattribs={"layer": "ZEB_风管"})
text("ZEB_风管", "Φ250", 1000, -4900)
msp.add_lwpolyline([(0, -10000), (6000, -10000), (6000, -6000)], dxfattribs={"layer": "ZEB_风管"})
text("ZEB_风管", "800x400", 2000, -9900)
# a box, two lamps and a switch; the wiring's middle piece a quarter circle
def block(name, hw, hh):
    b = doc.blocks.new(name)
    b.add_lwpolyline([(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)], close=True)
block("箱", 300, 150)
block("灯", 150, 150)
block("开关", 100, 100)
msp.add_blockref("箱", (30000, 0), dxfattribs={"layer": "ZEB_配电箱"})
msp.add_blockref("灯", (36000, 0), dxfattribs={"layer": "ZEB_灯具"})
msp.add_blockref("灯", (40000, 4000), dxfattribs={"layer": "ZEB_灯具"})
msp.add_blockref("开关", (40000, 7000), dxfattribs={"layer": "ZEB_开关"})
msp.add_line((30000, 0), (36000, 0), dxfattribs={"layer": "ZEB_照明"})
msp.add_arc((36000, 4000), 4000, 270, 0, dxfattribs={"layer": "ZEB_照明"})
msp.add_line((40000, 4000), (40000, 7000), dxfattribs={"layer": "ZEB_照明"})
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const std::string kSecondScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
PipeConv
.click 221
.window -1000,-11000 42000,31000

.click 1
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 1500,20000
.rclick
.select 224 污水管
.set 225 自动识别
.set 200 -400
.set 201 -400
.click 364
.pick 2000,10000
.rclick
.click 366
.expect 转换结束
AirDuctConv
.select 224 送风管
.set 225 自动识别
.set 200 3200
.set 201 3200
.click 364
.pick 3000,-5000
.rclick
.click 366
.expect 转换结束
DeviceConv
.select 223 设备、箱柜
.select 224 配电箱
.set 225 AL1
.set 227 1500
.click 229
.pick 30000,150
.rclick
.select 223 照明器具
.select 224 点状灯具
.set 225 D1
.set 227 3900
.click 229
.pick 36000,150
.rclick
.select 224 开关
.set 225 K1
.set 227 1300
.click 229
.pick 40000,7100
.rclick
.click 366
)SCR" + kivtest::LightingWireConversion("33000,0", 2);

TEST_F(DesignerFloor, LabelsFollowTheirRunsAndSystemsRoundDuctsAndArcCircuits) {
  run(kMakeSecondFloor, kSecondScript, "kiv_designer_e2e2_", "--echo ");
  if (IsSkipped() || HasFatalFailure()) return;
  // The log shows the script's directives and no zoom prompt.
  EXPECT_NE(out.find(".pick 1500,20000"), std::string::npos) << out;
  EXPECT_EQ(out.find("指定窗口的角点"), std::string::npos) << out;

  const double pi = std::numbers::pi;
  const std::map<std::pair<std::string, std::string>, std::pair<std::string, double>> expected = {
      {{"给水管", "DN32"}, {"长度", 16.0}},          // its own label, not the drainage's
      {{"给水管", "DN40"}, {"长度", 5.993}},         // a line and a polyline 7 apart, one label
      {{"给水管", "DN20"}, {"长度", 4.0}},           // an MTEXT label
      {{"污水管", "de110"}, {"长度", 16.0}},         // the main, past the branch at its first line
      {{"污水管", "de75"}, {"长度", 3.0 + 16.0}},    // the branch, and the drainage beside the supply
      {{"污水管", "de50"}, {"长度", 4.0}},
      {{"送风管", "Φ250"}, {"面积", pi * 0.25 * 8.0}},
      {{"送风管", "800x400"}, {"面积", 2 * (0.8 + 0.4) * 10.0}},
  };
  for (const auto& [key, want] : expected) {
    const std::string text = lines(key.first, key.second);
    EXPECT_NEAR(sumOf(text, want.first), want.second, 0.0001) << key.first << " " << key.second << "\n" << text;
  }
  // No drainage run is priced as a supply size, and no supply as the template DN25.
  EXPECT_EQ(lines("污水管", "DN32"), "");
  EXPECT_EQ(lines("给水管", "给水管"), "");
  // The round duct's row is figured by the round section.
  const std::string round = sql(project / u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='送风管' AND 编号='Φ250'");
  EXPECT_NE(round.find("图形=圆形截面"), std::string::npos) << round;
  EXPECT_NE(round.find("D=250"), std::string::npos) << round;
  // The circuit tables reach past the arc: both lamps and the switch.
  const std::string detail =
      sql(project / u8"电气回路明细表.DB", "SELECT ifnull(编码, '') || '=' || ifnull(工程量, '') FROM records");
  EXPECT_NE(detail.find("开关="), std::string::npos) << detail;
  EXPECT_NE(detail.find("  K1="), std::string::npos) << detail;
  EXPECT_NE(detail.find("030218-011=2\n"), std::string::npos) << detail;  // both lamps
  // The conduit by hand: 5.985 + (pi * 2 - 0.015) + 2.97 along the wiring,
  // 1.3 at the box, 1.1 four times at the lamps, 1.5 at the switch.
  EXPECT_NE(detail.find("030217-072=22.42319\n"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("000000"), std::string::npos) << detail;
}

// A third designer's floor, drawn in metres as such drawings come: it is
// scaled to millimetres once, and what it holds is measured as drawn. A
// supply run as an old-style POLYLINE with a semicircle, a supply curve as
// a SPLINE (a quarter circle), a drainage main with a vertical branch whose
// "de50" is written level beside it, and a basin reached by a supply and a
// drainage branch, each of which gets its own riser to the basin.
const char* kMakeMetresFloor = R"PY(
import sys, math
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 6  # metres
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_污水", "ZEB_洁具"):
    doc.layers.add(name)
def text(layer, s, x, y, rotation=0):
    msp.add_text(s, dxfattribs={"height": 0.1, "layer": layer, "rotation": rotation}).set_placement((x, y))
msp.add_polyline2d([(0, 0, 0), (4, 0, 1), (8, 0, 0)], format="xyb", dxfattribs={"layer": "ZEB_给水"})
text("ZEB_给水", "DN25", 1.5, 0.1)
msp.add_rational_spline([(21.5, 0), (21.5, 1.5), (20, 1.5)], [1, math.sqrt(0.5), 1], degree=2,
                        knots=[0, 0, 0, 1, 1, 1], dxfattribs={"layer": "ZEB_给水"})
text("ZEB_给水", "DN20", 21.7, 0.2, 90)
msp.add_line((0, -7), (8, -7), dxfattribs={"layer": "ZEB_污水"})
msp.add_line((4, -7), (4, -4), dxfattribs={"layer": "ZEB_污水"})
text("ZEB_污水", "de110", 1, -6.9)
text("ZEB_污水", "de50", 4.2, -5.5)
basin = doc.blocks.new("设计_洗脸盆")
basin.add_lwpolyline([(-0.25, -0.2), (0.25, -0.2), (0.25, 0.2), (-0.25, 0.2)], close=True)
msp.add_blockref("设计_洗脸盆", (12, -4), dxfattribs={"layer": "ZEB_洁具"})
msp.add_line((12, -10), (12, -4.15), dxfattribs={"layer": "ZEB_给水"})
text("ZEB_给水", "DN15", 12.1, -7, 90)
msp.add_line((10, -3.9), (11.85, -3.9), dxfattribs={"layer": "ZEB_污水"})
text("ZEB_污水", "de50", 10.5, -3.8)
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

// The basin first, as a point component of the device conversion (the
// area chosen in millimetres: the floor was scaled when it was switched
// to); then the pipe rows of the first floor's script (the same picks hit
// this floor's supply and drainage).
std::string metresScript() {
  const std::string pipes(kScript);
  const std::size_t rows = pipes.find(".select 224 给水管");
  const std::string tail = ".expect 转换结束\n";
  const std::size_t end = pipes.find(tail, rows) + tail.size();
  return R"SCR(.combo 楼层 1层
KivSwitchFloor
DeviceConv
.click 221
.window -1000,-11000 25000,3000

.click 1
.click 218
.select 223 卫生器具
.select 224 洗脸盆
.set 225 XL1
.set 227 800
.click 229
.pick 12250,-4000
.rclick
.click 366
PipeConv
)SCR" + pipes.substr(rows, end - rows) +
         "GjRebuildAll\nZebTotalAll\n";
}

TEST_F(DesignerFloor, AFloorInMetresWithCurvesBesideLabelsAndABasinOfTwoServices) {
  run(kMakeMetresFloor, metresScript().c_str(), "kiv_designer_e2e3_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::size_t said = out.find("图形单位为米，已按毫米换算");
  EXPECT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("图形单位为米", said + 1), std::string::npos) << out;
  const double pi = std::numbers::pi;
  const std::map<std::pair<std::string, std::string>, double> expected = {
      {{"给水管", "DN25"}, 4 + 2 * pi},       // the POLYLINE: 4 m straight and a semicircle of 2 m
      {{"给水管", "DN20"}, 1.5 * pi / 2},     // the SPLINE, along its curve
      {{"给水管", "DN15"}, 5.85 + 2.0},       // the basin's supply branch and its drop from 2.8 to 0.8
      {{"污水管", "de110"}, 8.0},
      {{"污水管", "de50"}, 3.0 + 1.85 + 1.2},  // the branch by its level label; the basin's branch and its rise
  };
  for (const auto& [key, want] : expected) {
    const std::string text = lines(key.first, key.second);
    EXPECT_NEAR(sumOf(text, "长度"), want, 0.002) << key.first << " " << key.second << "\n" << text << out;
  }
  EXPECT_EQ(lines("污水管", "污水管"), "");
  EXPECT_EQ(lines("给水管", "给水管"), "");
}


// A WC, a basin and a sink, each reached by a supply branch ending 150 short
// of it and a drainage branch ending 300 short of it. Converted with one
// PipeConv holding both services, or one PipeConv a service (as users do),
// the floor gets the same fittings and the same estimate.
const char* kMakeThreeFixtures = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_污水", "ZEB_洁具", "ZEB_文字"):
    doc.layers.add(name)
def text(s, x, y):
    msp.add_text(s, dxfattribs={"height": 100, "layer": "ZEB_文字"}).set_placement((x, y))
msp.add_line((0, 2000), (9000, 2000), dxfattribs={"layer": "ZEB_给水"})
msp.add_line((0, 8000), (9000, 8000), dxfattribs={"layer": "ZEB_污水"})
text("DN25", 800, 2050)
text("de110", 800, 8050)
for name, x in (("设计_坐便器", 2000), ("设计_洗脸盆", 5000), ("设计_洗涤盆", 8000)):
    b = doc.blocks.new(name)
    b.add_lwpolyline([(-250, -200), (250, -200), (250, 200), (-250, 200)], close=True)
    msp.add_blockref(name, (x, 5000), dxfattribs={"layer": "ZEB_洁具"})
    msp.add_line((x, 2000), (x, 4850), dxfattribs={"layer": "ZEB_给水"})
    msp.add_line((x, 8000), (x, 5300), dxfattribs={"layer": "ZEB_污水"})
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kThreeFixturesDevices = R"SCR(.combo 楼层 1层
KivSwitchFloor
DeviceConv
.click 221
.window -1000,-1000 10000,10000

.click 1
.click 218
.select 223 卫生器具
.select 224 大便器
.set 225 DB1
.set 227 400
.click 229
.pick 2200,5000
.rclick
.select 224 洗脸盆
.set 225 XL1
.set 227 800
.click 229
.pick 5200,5000
.rclick
.select 224 其它卫生器具
.set 225 QT1
.set 227 800
.click 229
.pick 8200,5000
.rclick
.click 366
)SCR";

// A floor as designers label and draw it, each case by hand: a heating
// supply and its return 100 apart, each in two pieces and labelled once on
// its own layer outside the pair; De20 on two steel-pipe types (priced at
// de20's nominal size 15, not the library's default); sizes written de25,
// "DN 25", Φ25, %%c25 and in a formatted MTEXT; round ducts written %%c400
// and %%C400; a block holding a 2 m sprinkler branch inserted twice beside
// a drawn 5 m one; a polyline and a spline on one layer picked one after
// the other; and fit-point splines of 5 and 9 points and a control-point
// spline, whose lengths ezdxf gives in lengths.txt.
const char* kMakeLabelledFloor = R"PY(
import os
import sys
import ezdxf
doc = ezdxf.new("R2013")
doc.header["$INSUNITS"] = 4
msp = doc.modelspace()
for name in ("ZEB_热供", "ZEB_热回", "ZEB_热供2", "ZEB_其它", "ZEB_给水", "ZEB_给水2", "ZEB_样条", "ZEB_喷淋",
             "ZEB_风管", "ZEB_文字"):
    doc.layers.add(name)
def text(layer, s, x, y):
    msp.add_text(s, dxfattribs={"height": 100, "layer": layer}).set_placement((x, y))
def line(layer, a, b):
    msp.add_line(a, b, dxfattribs={"layer": layer})
# supply and return, 100 apart, two pieces each, one label each outside
line("ZEB_热供", (0, 0), (4000, 0)); line("ZEB_热供", (4000, 0), (8000, 0))
line("ZEB_热回", (0, -100), (4000, -100)); line("ZEB_热回", (4000, -100), (8000, -100))
text("ZEB_热供", "DN40", 1500, 100)
text("ZEB_热回", "DN32", 5500, -300)
# De20 on two steel-pipe types
line("ZEB_其它", (0, -2000), (5000, -2000)); text("ZEB_文字", "De20", 1000, -1900)
line("ZEB_热供2", (0, -3000), (3000, -3000)); text("ZEB_文字", "De20", 1000, -2900)
# every way of writing a pipe size
for i, s in enumerate(("de25", "DN 25", "\u03a625", "%%c25")):
    line("ZEB_给水", (0, -5000 - 1000 * i), (2000, -5000 - 1000 * i))
    text("ZEB_文字", s, 500, -4900 - 1000 * i)
line("ZEB_给水", (0, -9000), (2000, -9000))
msp.add_mtext("{\\fSimSun|b0|i0;\\C1;DN50}", dxfattribs={"layer": "ZEB_文字", "char_height": 100,
                                                        "insert": (500, -8800)})
# round ducts
line("ZEB_风管", (0, -12000), (4000, -12000)); text("ZEB_文字", "%%c400", 1000, -11900)
line("ZEB_风管", (0, -14000), (3000, -14000)); text("ZEB_文字", "%%C400", 1000, -13900)
# a sprinkler branch inside a block, inserted twice, beside a drawn one
branch = doc.blocks.new("喷淋支管")
branch.add_line((0, 0), (2000, 0), dxfattribs={"layer": "ZEB_喷淋"})
line("ZEB_喷淋", (0, -16000), (5000, -16000)); text("ZEB_文字", "DN25", 1000, -15900)
msp.add_blockref("喷淋支管", (0, -17000), dxfattribs={"layer": "ZEB_喷淋"})
msp.add_blockref("喷淋支管", (0, -18000), dxfattribs={"layer": "ZEB_喷淋"})
# a polyline and a spline on one layer, picked one after the other
msp.add_lwpolyline([(0, -20000), (3000, -20000)], dxfattribs={"layer": "ZEB_给水2"})
msp.add_spline([(3000, -20000), (4000, -20000), (5000, -20000)], dxfattribs={"layer": "ZEB_给水2"})
text("ZEB_文字", "DN20", 1000, -19900)
# splines: 5 fit points, 9 fit points with end tangents, control points
five = msp.add_spline([(0, -24000), (2000, -23400), (4000, -24000), (6000, -24600), (8000, -24000)],
                      dxfattribs={"layer": "ZEB_样条"})
nine = msp.add_spline([(0, -28000), (1000, -27700), (2000, -27600), (3000, -27700), (4000, -28000),
                       (5000, -28300), (6000, -28400), (7000, -28300), (8000, -28000)],
                      dxfattribs={"layer": "ZEB_样条"})
nine.dxf.start_tangent = (1, 0.4, 0)
nine.dxf.end_tangent = (1, 0.4, 0)
cv = msp.add_open_spline([(0, -32000), (2000, -31000), (4000, -33000), (6000, -31000), (8000, -32000)],
                         dxfattribs={"layer": "ZEB_样条"})
text("ZEB_文字", "DN65", 100, -23900)
text("ZEB_文字", "DN80", 100, -27900)
text("ZEB_文字", "DN100", 100, -31900)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "lengths.txt"), "w") as f:
    for number, spline in (("DN65", five), ("DN80", nine), ("DN100", cv)):
        pts = list(spline.construction_tool().approximate(20000))
        f.write("%s %.6f\n" % (number, sum(a.distance(b) for a, b in zip(pts, pts[1:]))))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kLabelledScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
WaterPipeConv
.click 221
.window -1000,-35000 9000,1000

.click 1
.select 224 热供水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 2000,0
.rclick
.select 224 热回水管(暖通)
.click 364
.pick 2000,-100
.rclick
.select 224 其它水管
.click 364
.pick 2500,-2000
.rclick
.select 224 热供水管
.click 364
.pick 1500,-3000
.rclick
.click 366
.expect 转换结束
PipeConv
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 1500,-5000
.rclick
.click 364
.pick 1500,-20000
.pick 4000,-20000
.rclick
.click 364
.pick 2000,-23400
.rclick
.select 224 喷淋管
.click 364
.pick 2500,-16000
.rclick
.click 366
.expect 转换结束
AirDuctConv
.select 224 送风管
.set 225 自动识别
.set 200 3200
.set 201 3200
.click 364
.pick 2000,-12000
.rclick
.click 366
.expect 转换结束
GjRebuildAll
ZebTotalAll
)SCR";

TEST_F(DesignerFloor, EachServiceItsOwnLabelsEverySizeAndCurvesAsDrawn) {
  run(kMakeLabelledFloor, kLabelledScript, "kiv_designer_labels_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  const double pi = std::numbers::pi;
  const std::map<std::pair<std::string, std::string>, std::pair<std::string, double>> expected = {
      {{"热供水管", "DN40"}, {"长度", 8.0}},  // both pieces: the return's DN32 stands on the return's layer
      {{"热回水管(暖通)", "DN32"}, {"长度", 8.0}},
      {{"其它水管", "De20"}, {"长度", 5.0}},
      {{"热供水管", "De20"}, {"长度", 3.0}},
      {{"给水管", "de25"}, {"长度", 2.0}},
      {{"给水管", "DN25"}, {"长度", 2.0}},    // "DN 25"
      {{"给水管", "Φ25"}, {"长度", 4.0}},     // Φ25 and %%c25
      {{"给水管", "DN50"}, {"长度", 2.0}},    // the formatted MTEXT
      {{"给水管", "DN20"}, {"长度", 5.0}},    // the polyline and the spline, picked one after the other
      {{"喷淋管", "DN25"}, {"长度", 5.0}},    // the drawn branch; the block's are named, not converted
      {{"送风管", "Φ400"}, {"面积", pi * 0.4 * 7.0}},
  };
  for (const auto& [key, want] : expected) {
    const std::string text = lines(key.first, key.second);
    EXPECT_NEAR(sumOf(text, want.first), want.second, 0.002) << key.first << " " << key.second << "\n" << text << out;
  }
  // A de size or a diameter sign is priced at its nominal size.
  for (const auto& [name, number, nominal] :
       {std::tuple{"其它水管", "De20", "公称管径D_0(mm)=15"}, {"热供水管", "De20", "公称管径D_0(mm)=15"},
        {"给水管", "de25", "公称管径D_0(mm)=20"}, {"给水管", "Φ25", "公称管径D_0(mm)=20"}}) {
    const std::string row = sql(project / u8"1层.DB", std::string("SELECT 参数 FROM records WHERE 构件名称='") + name +
                                                          "' AND 编号='" + number + "'");
    EXPECT_NE(row.find(nominal), std::string::npos) << name << " " << number << "\n" << row;
  }
  EXPECT_EQ(lines("热供水管", "DN32"), "");
  EXPECT_EQ(lines("热回水管(暖通)", "DN40"), "");
  // The second pick on the polyline's layer found its spline listed already.
  EXPECT_NE(out.find("所选线条已在第"), std::string::npos) << out;
  // The block's curves are named with their length.
  EXPECT_NE(out.find("块\"喷淋支管\"(插入2次)内图层ZEB_喷淋上有1条线，各次插入共长4000"), std::string::npos) << out;
  // The splines measure as ezdxf reads them, within 0.5 %.
  std::ifstream lengths(root / "lengths.txt");
  std::string number;
  double want = 0;
  int splines = 0;
  while (lengths >> number >> want) {
    ++splines;
    const double got = sumOf(lines("给水管", number), "长度") * 1000;
    EXPECT_NEAR(got, want, want * 0.005) << number << " " << out;
  }
  EXPECT_EQ(splines, 3);
}

// A de size that no pipe series maps to a nominal size ("de23") is named
// with its run's layer, handle and text, and its row carries no nominal
// size the take-off would price: not the library's default 40.
const char* kMakeUnmappedSize = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2013")
doc.header["$INSUNITS"] = 4
msp = doc.modelspace()
for name in ("ZEB_其它", "ZEB_文字"):
    doc.layers.add(name)
msp.add_line((0, 0), (4000, 0), dxfattribs={"layer": "ZEB_其它"})
msp.add_text("de23", dxfattribs={"height": 100, "layer": "ZEB_文字"}).set_placement((1000, 100))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kUnmappedSizeScript =
    ".combo 楼层 1层\nKivSwitchFloor\nWaterPipeConv\n.click 221\n.window -1000,-1000 5000,1000\n\n.click 1\n"
    ".select 224 其它水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 2000,0\n.rclick\n"
    ".click 366\n.expect 转换结束\nGjRebuildAll\n";

TEST_F(DesignerFloor, ADeSizeNoSeriesMapsIsNamedAndNotPricedAtTheDefault) {
  run(kMakeUnmappedSize, kUnmappedSizeScript, "kiv_designer_unmapped_", "");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::size_t said = out.find("段管道的外径标注在管材系列中没有对应的公称管径");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_NE(out.find("ZEB_其它 ", said), std::string::npos) << out;
  EXPECT_NE(out.find(" \"de23\"", said), std::string::npos) << out;
  const std::string row = sql(project / u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='其它水管' AND 编号='de23'");
  EXPECT_NE(row.find("公称管径D_0(mm)=外径23无对应公称管径"), std::string::npos) << row << out;
  EXPECT_NE(row.find("管道外径D(mm)=23"), std::string::npos) << row;
}

const char* kSupplyRow = ".select 224 给水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n"
                         ".pick 1000,2000\n.rclick\n";
const char* kDrainRow = ".select 224 污水管\n.set 225 自动识别\n.set 200 -400\n.set 201 -400\n.click 364\n"
                        ".pick 1000,8000\n.rclick\n";

const std::string kThreeFixturesScript = std::string(kThreeFixturesDevices) + "PipeConv\n" + kSupplyRow + kDrainRow +
                                         ".click 366\n.expect 转换结束\nGjRebuildAll\nFloorPFittings\nZebTotalAll\n";

// The floors above, for the test of the ways a floor is sent.
const kivtest::RegisteredFloor kDesignerFloors[] = {
    {"designer", kMakeDrawing, kScript},
    {"size_changes", kMakeSizeChanges, kSizeChangesScript},
    {"second_floor", kMakeSecondFloor, kSecondScript},
    {"metres_floor", kMakeMetresFloor, metresScript()},
    {"three_fixtures", kMakeThreeFixtures, kThreeFixturesScript},
    {"labelled_floor", kMakeLabelledFloor, kLabelledScript},
    {"unmapped_size", kMakeUnmappedSize, kUnmappedSizeScript},
};

TEST_F(DesignerFloor, ConvertingOneServiceAtATimeGivesTheSameEstimate) {
  const std::string tail = "GjRebuildAll\nFloorPFittings\nZebTotalAll\n";
  const std::string convert = ".click 366\n.expect 转换结束\n";
  const std::string scripts[] = {
      std::string(kThreeFixturesDevices) + "PipeConv\n" + kSupplyRow + kDrainRow + convert + tail,
      std::string(kThreeFixturesDevices) + "PipeConv\n" + kSupplyRow + convert + "PipeConv\n" + kDrainRow + convert +
          tail,
      std::string(kThreeFixturesDevices) + "PipeConv\n" + kDrainRow + convert + "PipeConv\n" + kSupplyRow + convert +
          tail,
  };
  std::string estimate[3], fittings[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (!root.empty()) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
    run(kMakeThreeFixtures, scripts[i].c_str(), "kiv_designer_order_", "");
    if (IsSkipped() || HasFatalFailure()) return;
    estimate[i] = sql(project / u8"001.DB", "SELECT 名称 || '|' || 工程量 FROM records ORDER BY 1");
    const std::size_t at = out.find("生成管件");
    fittings[i] = at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
  }
  // By hand (in tens of metres): the supply 9 m of main, three branches of
  // 2.85 m and risers from 2.8 down to the WC's 0.4 and the others' 0.8;
  // the drainage 9 m of main, three branches of 2.7 m and risers from -0.4
  // up to 0.4, 0.8 and 0.8. Each service has its own tee and elbow at each
  // fixture's branch: none joins the two services.
  for (const char* line : {"给水管安装[25]|2.395\n", "污水管安装[100]|2.03\n", "管道三通安装[25]|3.0\n",
                           "管道三通安装[100]|3.0\n", "管道弯头安装[25]|3.0\n", "管道弯头安装[100]|3.0\n"})
    EXPECT_NE(estimate[0].find(line), std::string::npos) << line << "\n" << estimate[0];
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(estimate[i], estimate[0]) << i;
    EXPECT_EQ(fittings[i], fittings[0]) << i;
  }
}

}  // namespace
