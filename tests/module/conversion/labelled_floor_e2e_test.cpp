// A floor as designers label it, converted through the main road and
// measured: sizes with something glued after them, labels on leaders, a
// left-over beside a picked line, and two circuits leaving one edge of a
// box with circuit labels among the wire counts. Hand values throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/module/conversion/drawn_floor_fixture.h"
#include "tests/module/conversion/floor_register.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/lighting_drawing.h"
#include "tests/support/missing_part.h"
#include "tests/support/quantity_lines.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;


using kivtest::sumOf;

class LabelledFloor : public kivtest::DrawnFloor {};

// Pipes and ducts, each run 4 m with its own label unless said otherwise;
// a DN100 main with three 3 m branches labelled on leaders (a MULTILEADER,
// a LEADER with its MTEXT, a LEADER with a text at its last vertex, the
// texts standing away from every run);
// an 8 m duct written "1000*400(H)" continuing a 630x250 one; a duct beside
// a text that is no size, continuing a sized one.
const char* kMakeLabelForms = R"PY(
import sys
import ezdxf
from ezdxf.math import Vec2
from ezdxf.render.mleader import ConnectionSide
doc = ezdxf.new("R2010")
doc.header["$INSUNITS"] = 4
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_风管", "ZEB_标注"):
    doc.layers.add(name)
def text(s, x, y):
    msp.add_text(s, dxfattribs={"height": 250, "layer": "ZEB_标注"}).set_placement((x, y))
for i, label in enumerate(["DN50(H)", "DN40h=3.2", "DN32底+3.600", "de63L=2.5", "DN20(h)"]):
    msp.add_line((0, -2000 * i), (4000, -2000 * i), dxfattribs={"layer": "ZEB_给水"})
    text(label, 1000, -2000 * i + 100)
msp.add_line((0, -14000), (10000, -14000), dxfattribs={"layer": "ZEB_给水"})
text("DN100", 1000, -13900)
msp.add_line((3000, -14000), (3000, -11000), dxfattribs={"layer": "ZEB_给水"})
msp.add_line((7000, -14000), (7000, -11000), dxfattribs={"layer": "ZEB_给水"})
ml = msp.add_multileader_mtext("Standard", dxfattribs={"layer": "ZEB_标注"})
ml.set_content("DN65", char_height=250)
ml.add_leader_line(ConnectionSide.left, [Vec2(3000, -12000)])
ml.build(insert=Vec2(4500, -11800))
note = msp.add_mtext("DN80", dxfattribs={"layer": "ZEB_标注", "char_height": 250, "insert": (8300, -11700)})
leader = msp.add_leader([(7000, -12500), (8200, -12000)], dxfattribs={"layer": "ZEB_标注"})
leader.dxf.annotation_handle = note.dxf.handle
msp.add_line((9500, -14000), (9500, -11000), dxfattribs={"layer": "ZEB_给水"})
msp.add_leader([(9500, -12500), (10500, -12000)], dxfattribs={"layer": "ZEB_标注"})
text("DN25", 10550, -12000)
msp.add_line((0, -20000), (5000, -20000), dxfattribs={"layer": "ZEB_风管"})
text("630x250", 1000, -19900)
msp.add_line((5000, -20000), (13000, -20000), dxfattribs={"layer": "ZEB_风管"})
text("1000*400(H)", 8000, -19900)
for i, label in enumerate(["1000×400(H)", "1000x400(H)", "Φ630(H)"]):
    y = -24000 - 4000 * i
    msp.add_line((0, y), (4000, y), dxfattribs={"layer": "ZEB_风管"})
    text(label, 1000, y + 100)
# a duct continuing the 1000x400 one, beside a text that is no size
msp.add_line((4000, -28000), (6000, -28000), dxfattribs={"layer": "ZEB_风管"})
text("排烟", 4500, -27900)
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kLabelFormsScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
PipeConv
.click 221
.window -1000,-33000 14000,1000

.click 1
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 2000,0
.rclick
.click 366
.expect 转换结束
AirDuctConv
.select 224 送风管
.set 225 自动识别
.set 200 3200
.set 201 3200
.click 364
.pick 2000,-20000
.rclick
.click 366
.expect 转换结束
GjRebuildAll
ZebTotalAll
)SCR";

TEST_F(LabelledFloor, SizesWithSuffixesAndLabelsOnLeaders) {
  run(kMakeLabelForms, kLabelFormsScript, "kiv_labelled_forms_");
  if (IsSkipped() || HasFatalFailure()) return;
  const double pi = std::numbers::pi;
  const std::map<std::pair<std::string, std::string>, std::pair<std::string, double>> expected = {
      {{"给水管", "DN50"}, {"长度", 4.0}},   // DN50(H)
      {{"给水管", "DN40"}, {"长度", 4.0}},   // DN40h=3.2
      {{"给水管", "DN32"}, {"长度", 4.0}},   // DN32底+3.600
      {{"给水管", "de63"}, {"长度", 4.0}},   // de63L=2.5
      {{"给水管", "DN20"}, {"长度", 4.0}},   // DN20(h)
      {{"给水管", "DN100"}, {"长度", 10.0}}, // the main alone
      {{"给水管", "DN65"}, {"长度", 3.0}},   // its MULTILEADER's text
      {{"给水管", "DN80"}, {"长度", 3.0}},   // its LEADER's MTEXT
      {{"给水管", "DN25"}, {"长度", 3.0}},   // the text at its LEADER's last vertex
      {{"送风管", "630x250"}, {"面积", 2 * (0.63 + 0.25) * 5.0}},
      {{"送风管", "1000*400"}, {"面积", 2 * (1.0 + 0.4) * 8.0}},
      {{"送风管", "1000×400"}, {"面积", 2 * (1.0 + 0.4) * 4.0}},
      {{"送风管", "1000x400"}, {"面积", 2 * (1.0 + 0.4) * 6.0}},  // and the duct it continues
      {{"送风管", "Φ630"}, {"面积", pi * 0.63 * 4.0}},
  };
  for (const auto& [key, want] : expected) {
    const std::string text = lines(key.first, key.second);
    EXPECT_NEAR(sumOf(text, want.first), want.second, 0.001) << key.first << " " << key.second << "\n" << text << out;
  }
  // Nothing else was priced: no number with its suffix, no template row.
  EXPECT_EQ(lines("给水管", "DN50(H)"), "");
  EXPECT_EQ(lines("给水管", "给水管"), "");
  EXPECT_EQ(lines("送风管", "送风管"), "");
  // The one duct whose own nearest text gives no size is named, with what
  // it took from the duct it continues.
  EXPECT_NE(out.find("1段送风管旁最近的标注不能读作截面"), std::string::npos) << out;
  const std::size_t named = out.find("(4000,-28000)-(6000,-28000) \"排烟\" → 编号1000x400");
  ASSERT_NE(named, std::string::npos) << out;
  EXPECT_NE(out.rfind("图层ZEB_风管 句柄", named), std::string::npos) << out;
}

// A floor drawn in metres, its leaders scaled with it when it opens: an
// 18 m DN25 main labelled by a text, with a 3 m branch labelled by a LEADER
// and its MTEXT, and an 18 m return main 1 m away labelled only by a
// MULTILEADER, whose text stands away from every run.
const char* kMakeMetresLeaders = R"PY(
import sys
import ezdxf
from ezdxf.math import Vec2
from ezdxf.render.mleader import ConnectionSide
doc = ezdxf.new("R2010")
doc.header["$INSUNITS"] = 6
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_标注"):
    doc.layers.add(name)
msp.add_line((0, 0), (18, 0), dxfattribs={"layer": "ZEB_给水"})
msp.add_text("DN25", dxfattribs={"height": 0.25, "layer": "ZEB_标注"}).set_placement((1, 0.1))
msp.add_line((6, 0), (6, 3), dxfattribs={"layer": "ZEB_给水"})
note = msp.add_mtext("DN40", dxfattribs={"layer": "ZEB_标注", "char_height": 0.25, "insert": (7.1, 2.7)})
leader = msp.add_leader([(6, 2), (7, 2.5)], dxfattribs={"layer": "ZEB_标注"})
leader.dxf.annotation_handle = note.dxf.handle
msp.add_line((0, -1), (18, -1), dxfattribs={"layer": "ZEB_给水"})
ml = msp.add_multileader_mtext("Standard", dxfattribs={"layer": "ZEB_标注"})
ml.set_content("DN80", char_height=0.25)
ml.add_leader_line(ConnectionSide.left, [Vec2(9, -1)])
ml.build(insert=Vec2(10, -2.5))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

TEST_F(LabelledFloor, InMetresTheLeadersLabelTheirRuns) {
  run(kMakeMetresLeaders, R"SCR(.combo 楼层 1层
KivSwitchFloor
PipeConv
.click 221
.window -1000,-4000 20000,4000

.click 1
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 3000,0
.rclick
.click 366
.expect 转换结束
GjRebuildAll
ZebTotalAll
)SCR",
      "kiv_labelled_metres_");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(out.find("图形单位为米，已按毫米换算"), std::string::npos) << out;
  EXPECT_EQ(out.find("无法缩放"), std::string::npos) << out;
  for (const auto& [number, length] : {std::pair{"DN25", 18.0}, {"DN40", 3.0}, {"DN80", 18.0}}) {
    const std::string text = lines("给水管", number);
    EXPECT_NEAR(sumOf(text, "长度"), length, 0.001) << number << "\n" << text << out;
  }
  EXPECT_EQ(lines("给水管", "给水管"), "") << out;
}

// A 10 m main drawn as a 6 m line and a 4 m polyline of constant width 50
// on one layer: a pick of the line leaves the polyline, which is named with
// its handle, its ends and its length, and the layer's total.
const char* kMakeLeftOver = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2010")
doc.header["$INSUNITS"] = 4
msp = doc.modelspace()
doc.layers.add("ZEB_消防")
msp.add_line((0, 0), (6000, 0), dxfattribs={"layer": "ZEB_消防"})
msp.add_lwpolyline([(6000, 0), (10000, 0)], dxfattribs={"layer": "ZEB_消防", "const_width": 50})
msp.add_text("DN100", dxfattribs={"height": 250, "layer": "ZEB_消防"}).set_placement((1000, 100))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kLeftOverScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
PipeConv
.click 221
.window -1000,-1000 11000,1000

.click 1
.select 224 消防管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 3000,0
.rclick
.click 366
.expect 转换结束
)SCR";

TEST_F(LabelledFloor, ALeftOverIsNamedWhereItLies) {
  run(kMakeLeftOver, kLeftOverScript, "kiv_labelled_leftover_");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(out.find("图层ZEB_消防上还有1个线条或圆未转换(没有选入任何一行)，共长4.000m:"), std::string::npos) << out;
  const std::size_t at = out.find("(6000,0)-(10000,0) 长4.000m");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.rfind("句柄", at), std::string::npos) << out;
}

// A box AL1 (600 x 300, at 1500) with two circuits leaving its top edge 400
// apart, each to a lamp (at 3900): one 4 m up, one 3 m up. On the count
// layer, a circuit label beside the first circuit and a count "4" beside
// the second. elevations: the two rows' elevations.
std::string makeCircuits() {
  return kivtest::LightingDrawingHead({"ZEB_配电箱", "ZEB_灯具", "ZEB_照明", "ZEB_根数"}) + R"PY(block("箱", 300, 150)
block("灯", 150, 150)
msp.add_blockref("箱", (30000, 0), dxfattribs={"layer": "ZEB_配电箱"})
msp.add_blockref("灯", (29800, 4150), dxfattribs={"layer": "ZEB_灯具"})
msp.add_blockref("灯", (30200, 3150), dxfattribs={"layer": "ZEB_灯具"})
msp.add_line((29800, 150), (29800, 4150), dxfattribs={"layer": "ZEB_照明"})
msp.add_line((30200, 150), (30200, 3150), dxfattribs={"layer": "ZEB_照明"})
def text(s, x, y):
    msp.add_text(s, dxfattribs={"height": 100, "layer": "ZEB_根数", "rotation": 90}).set_placement((x, y))
text("WL1 BV-3×2.5 PC20 WC.CC", 29650, 1000)
text("4", 30500, 1500)
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";
}

std::string circuitScript(const std::string& elevation1, const std::string& elevation2) {
  auto describe = [](int row, const std::string& elevation) {
    return ".select 250 " + std::to_string(row) +
           "\n.click 368\n.select 266 照明导线\n.set 262 BV-2.5\n.set 264 3\n.select 267 导管\n.set 263 PC20\n.set 265 " +
           elevation + "\n.check 275 1\n.click 240\n";
  };
  return R"SCR(.combo 楼层 1层
KivSwitchFloor
DeviceConv
.click 221
.window 29000,-1000 31000,5000

.click 1
.select 223 设备、箱柜
.select 224 配电箱
.set 225 AL1
.set 227 1500
.click 229
.pick 30000,-150
.rclick
.select 223 照明器具
.select 224 点状灯具
.set 225 D1
.set 227 3900
.click 229
.pick 29800,4300
.rclick
.click 366
PipeLineConv
.click 364
.pick 29800,2000
.rclick
.click 245
.pick 30450,1520
.rclick
.click 270
)SCR" + describe(1, elevation1) +
         describe(2, elevation2) + ".click 366\n.expect 转换结束\nGjRebuildAll\nZebTotalAll\n";
}

// The floors above, for the test of the ways a floor is sent.
const kivtest::RegisteredFloor kLabelledFloors[] = {
    {"labelled_forms", kMakeLabelForms, kLabelFormsScript},
    {"left_over", kMakeLeftOver, kLeftOverScript},
    {"two_circuits_one_edge", makeCircuits(), circuitScript("2800", "2800")},
    {"two_circuits_one_edge_heights", makeCircuits(), circuitScript("2800", "3000")},
};

class TwoCircuitsOneEdge : public LabelledFloor, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(TwoCircuitsOneEdge, EachKeepsItsBoxDropAndItsRow) {
  run(makeCircuits(), circuitScript(GetParam().first, GetParam().second), "kiv_labelled_circuits_");
  if (IsSkipped() || HasFatalFailure()) return;
  // Two horizontal runs, a drop at the box and one at the lamp for each.
  EXPECT_NE(out.find("生成6段导线·导管"), std::string::npos) << out;
  // The circuit label counts nothing; it is named once.
  EXPECT_NE(out.find("根数标注\"WL1 BV-3×2.5 PC20 WC.CC\"不是导线根数"), std::string::npos) << out;
  // Each run leaves the box 15 from its point, towards where its line
  // leaves the outline (200 aside and 150 up: 0.8 and 0.6 of 15), and ends
  // on its lamp's point.
  const double a = std::hypot(29800 - (30000 - 15 * 0.8), 4150 - 15 * 0.6) / 1000;
  const double b = std::hypot(30200 - (30000 + 15 * 0.8), 3150 - 15 * 0.6) / 1000;
  // The circuit tables: per number, the wire (030217-071) and the conduit
  // (030217-072) of each circuit.
  const std::string detail =
      sql(project / u8"电气回路明细表.DB", "SELECT ifnull(编码, '') || '=' || ifnull(工程量, '') FROM records");
  std::map<std::string, double> conduit, wire;
  {
    std::istringstream in(detail);
    std::string line, number;
    while (std::getline(in, line)) {
      if (line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0 && line.back() == '=') number = line.substr(2);
      for (auto [code, sums] : {std::pair{"030217-072=", &conduit}, std::pair{"030217-071=", &wire}})
        if (const std::size_t at = line.find(code); at != std::string::npos)
          (*sums)[number] += std::stod(line.substr(at + 11));
    }
  }
  // The conduit: both runs, and from the box (1.5) up and down to each lamp
  // (3.9), whatever the row's elevation between them.
  EXPECT_NEAR(conduit["3*BV-2.5+PC20="] + conduit["4*BV-2.5+PC20="], a + b + 2 * (3.9 - 1.5), 0.001) << detail;
  // The first circuit at the row's count (3), the second's run at its count
  // text (4): four wires along it.
  EXPECT_NEAR(conduit["4*BV-2.5+PC20="], b, 0.001) << detail;
  EXPECT_NEAR(wire["4*BV-2.5+PC20="], 4 * b, 0.001) << detail;
  // Each circuit its own row under AL1.
  EXPECT_EQ(sql(project / u8"电气回路明细表.DB", "SELECT count(*) FROM records WHERE 标志='回路'"), "2\n") << detail;
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoCircuitsOneEdge,
                         ::testing::Values(std::pair{"2800", "2800"}, std::pair{"2800", "3000"}));

}  // namespace
