// A lighting circuit through five lamps, as designers draw it: a box AL1
// (at 400) and five lamps 3 m apart (at 2800, the row's elevation), each
// lamp-to-lamp line drawn on its own. One of those lines drawn twice, the
// second lying on the first, is one run: the conduit and the wire come out
// as for the circuit drawn once. Hand values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/module/conversion/drawn_floor_fixture.h"
#include "tests/module/conversion/floor_register.h"
#include "tests/support/lighting_drawing.h"

namespace {

// twice: the line between the second and the third lamp drawn twice.
std::string makeLampChain(bool twice) {
  return kivtest::LightingDrawingHead({"ZEB_配电箱", "ZEB_灯具", "ZEB_照明"}) + R"PY(block("箱", 300, 150)
block("灯", 150, 150)
msp.add_blockref("箱", (0, 0), dxfattribs={"layer": "ZEB_配电箱"})
for i in range(1, 6):
    msp.add_blockref("灯", (3000 * i, 0), dxfattribs={"layer": "ZEB_灯具"})
    msp.add_line((3000 * (i - 1), 0), (3000 * i, 0), dxfattribs={"layer": "ZEB_照明"})
TWICE = )PY" + std::string(twice ? "True" : "False") + R"PY(
if TWICE:
    msp.add_line((6000, 0), (9000, 0), dxfattribs={"layer": "ZEB_照明"})
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";
}

const std::string kLampChainScript = R"SCR(.combo 楼层 1层
KivSwitchFloor
DeviceConv
.click 221
.window -1000,-1000 16000,1000

.click 1
.select 223 设备、箱柜
.select 224 配电箱
.set 225 AL1
.set 227 400
.click 229
.pick 0,-150
.rclick
.select 223 照明器具
.select 224 点状灯具
.set 225 D1
.set 227 2800
.click 229
.pick 3000,150
.rclick
.click 366
.expect 转换了6个设备
)SCR" + kivtest::LightingWireConversion("1500,0", 3);

const kivtest::RegisteredFloor kLampChainOnce{"lamp_chain", makeLampChain(false), kLampChainScript};
const kivtest::RegisteredFloor kLampChainTwice{"lamp_chain_line_twice", makeLampChain(true), kLampChainScript};

class LampChain : public kivtest::DrawnFloor, public ::testing::WithParamInterface<bool> {};

TEST_P(LampChain, ALineDrawnTwiceIsOneRun) {
  run(makeLampChain(GetParam()), kLampChainScript, "kiv_lamp_chain_");
  if (IsSkipped() || HasFatalFailure()) return;
  // Five runs, each starting 15 past its box or lamp, and the box's drop
  // (the lamps stand at the runs' elevation: no drop there).
  EXPECT_NE(out.find("生成6段导线·导管"), std::string::npos) << out;
  std::map<std::string, double> priced;
  {
    std::istringstream in(sql(project / "001.DB", "SELECT 编号 || ' ' || 名称, 工程量 FROM records"));
    for (std::string line; std::getline(in, line);)
      if (const auto bar = line.rfind('|'); bar != std::string::npos && bar + 1 < line.size())
        priced[line.substr(0, bar)] += std::stod(line.substr(bar + 1));
  }
  const double conduit = 2.4 + 5 * 2.985;
  EXPECT_NEAR(priced["030217-072 导管敷设[20]"], conduit, 1e-6) << out;
  // Three wires along the conduit, with 1.4 kept at the box.
  EXPECT_NEAR(priced["030217-071 管内穿线[2.5]"], 3 * (conduit + 1.4), 1e-6) << out;
  EXPECT_NEAR(priced["030218-011 点状灯具安装[LED吸顶灯 1×18W]"], 5, 1e-9) << out;
}

INSTANTIATE_TEST_SUITE_P(Drawn, LampChain, ::testing::Bool());

}  // namespace
