// A supply pipe drawn inside a block and inserted three times (as drawn,
// mirrored, turned a quarter) beside a drawn one: the conversion names the
// block and asks for EXPLODE; after the host's EXPLODE the same conversion
// takes the three pieces in with the block's own label, 6 m of DN25, as if
// drawn flat.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/module/conversion/floor_register.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const char* kMakeBlockDrawing = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4  # millimetres
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_文字"):
    doc.layers.add(name)
piece = doc.blocks.new("给水段")
piece.add_line((0, 0), (2000, 0), dxfattribs={"layer": "ZEB_给水"})
piece.add_text("DN25", dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((500, 100))
msp.add_blockref("给水段", (0, 0), dxfattribs={"layer": "ZEB_给水"})
msp.add_blockref("给水段", (10000, -5000), dxfattribs={"layer": "ZEB_给水", "xscale": -1})
msp.add_blockref("给水段", (20000, -10000), dxfattribs={"layer": "ZEB_给水", "rotation": 90})
# a drawn supply line on the same layer: picking it lists every line there
msp.add_line((0, -20000), (3000, -20000), dxfattribs={"layer": "ZEB_给水"})
msp.add_text("DN32", dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((1000, -19900))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

// The same pipe in a block INNER held by a block OUTER (on layer 0, so it
// takes OUTER's reference's layer), OUTER inserted twice (once mirrored),
// and INNER once on its own, beside the drawn DN32 line.
const char* kMakeNestedDrawing = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2007")
doc.header["$INSUNITS"] = 4  # millimetres
msp = doc.modelspace()
for name in ("ZEB_给水", "ZEB_文字"):
    doc.layers.add(name)
inner = doc.blocks.new("INNER")
inner.add_line((0, 0), (2000, 0), dxfattribs={"layer": "ZEB_给水"})
inner.add_text("DN25", dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((500, 100))
outer = doc.blocks.new("OUTER")
outer.add_blockref("INNER", (1000, 0), dxfattribs={"layer": "0"})
msp.add_blockref("OUTER", (0, 0), dxfattribs={"layer": "ZEB_给水"})
msp.add_blockref("OUTER", (10000, -5000), dxfattribs={"layer": "ZEB_给水", "xscale": -1})
msp.add_blockref("INNER", (20000, -10000), dxfattribs={"layer": "ZEB_给水", "rotation": 90})
msp.add_line((0, -20000), (3000, -20000), dxfattribs={"layer": "ZEB_给水"})
msp.add_text("DN32", dxfattribs={"height": 250, "layer": "ZEB_文字"}).set_placement((1000, -19900))
doc.saveas(sys.argv[1], encoding="utf-8")
)PY";

const char* kConvert = R"SCR(PipeConv
.click 221
.window -5000,-25000 30000,5000

.click 1
.select 224 给水管
.set 225 自动识别
.set 200 2800
.set 201 2800
.click 364
.pick 1000,-20000
.rclick
.click 366
.expect 转换结束
GjRebuildAll
ZebTotalAll
)SCR";

// The floors above, for the test of the ways a floor is sent.
const kivtest::RegisteredFloor kExplodeFloors[] = {
    {"blocks_exploded", kMakeBlockDrawing,
     std::string(".combo 楼层 1层\nKivSwitchFloor\nEXPLODE\n.window -5000,-25000 30000,5000\n\n") + kConvert},
    {"blocks_in_blocks_exploded", kMakeNestedDrawing,
     std::string(".combo 楼层 1层\nKivSwitchFloor\nEXPLODE\n.window -5000,-25000 30000,5000\n\nEXPLODE\n"
                 ".window -5000,-25000 30000,5000\n\n") +
         kConvert},
};

// The sum of the "...=长度=value" lines.
double lengthOf(const std::string& lines) {
  double total = 0;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("=长度=") != std::string::npos) total += std::stod(line.substr(line.rfind('=') + 1));
  }
  return total;
}

class ExplodedBlocks : public ::testing::Test {
 protected:
  // Makes the drawing as the first floor of a demo sandbox and runs the
  // script; false when a part is missing or the run failed.
  void run(const std::string& script, const char* drawing = kMakeBlockDrawing) {
    if (const std::string missing = kivtest::HostMissing({"ezdxf", "sqlite3"}); !missing.empty())
      KIV_PART_MISSING() << missing;
    root_ = kivtest::MakeDemoSandbox("kiv_explode_e2e_");
    project_ = root_ / "projects" / kivtest::kDemoProjectName;
    std::ofstream(root_ / "make.py") << drawing;
    int status = -1;
    const std::string made =
        runShell("/usr/bin/python3 " + quoted(root_ / "make.py") + " " + quoted(project_ / u8"1层.DWG"), &status);
    ASSERT_EQ(status, 0) << made;
    out_ = kivtest::RunHost(root_, script, &status);
    ASSERT_EQ(status, 0) << out_;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // The 给水管 lengths of a number on the first floor in 构件算量.DB.
  std::string supply(const std::string& number) {
    return runShell("sqlite3 " + quoted(project_ / u8"构件算量.DB") +
                    " \"SELECT 工程量 FROM records WHERE 构件名称='给水管' AND 编号='" + number +
                    "' AND _ord > (SELECT _ord "
                    "FROM records WHERE 构件名称='■1层=1') AND _ord < (SELECT _ord FROM records WHERE "
                    "构件名称='■2层=1')\"");
  }
  fs::path root_, project_;
  std::string out_;
};

TEST_F(ExplodedBlocks, ThreeInsertsExplodedConvertAsIfDrawnFlat) {
  run(std::string(".combo 楼层 1层\nKivSwitchFloor\nEXPLODE\n.window -5000,-25000 30000,5000\n\n"
                  ".expect 已分解 3 个块参照\n") +
      kConvert);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(out_.find("块内的线条不转换"), std::string::npos) << out_;
  const std::string lines = supply("DN25");
  EXPECT_NEAR(lengthOf(lines), 6.0, 0.002) << lines << out_;
  EXPECT_NEAR(lengthOf(supply("DN32")), 3.0, 0.002) << out_;
}

TEST_F(ExplodedBlocks, UnexplodedTheConversionNamesTheBlockAndTakesNothing) {
  run(std::string(".combo 楼层 1层\nKivSwitchFloor\n") + kConvert);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(out_.find("块\"给水段\"(插入3次)内图层ZEB_给水上有1条线，各次插入共长6000"), std::string::npos) << out_;
  EXPECT_NE(out_.find("请分解(EXPLODE)该块后再转换"), std::string::npos) << out_;
  EXPECT_EQ(lengthOf(supply("DN25")), 0.0) << out_;
  EXPECT_NEAR(lengthOf(supply("DN32")), 3.0, 0.002) << out_;
}

// A pipe in a block inside a block is named with every placement through
// both levels; one EXPLODE leaves INNER's references, which are named in
// turn; a second takes the pipe in as if drawn flat.
TEST_F(ExplodedBlocks, ABlockInABlockIsNamedAtEveryLevelUntilExploded) {
  const struct {
    int explodes;
    const char* named;  // "" when nothing is left in a block
    double dn25;
  } cases[] = {
      {0, "块\"INNER\"(插入3次，其中2次在块\"OUTER\"内)内图层ZEB_给水上有1条线，各次插入共长6000", 0.0},
      {1, "块\"INNER\"(插入2次)内图层ZEB_给水上有1条线，各次插入共长4000", 2.0},
      {2, "", 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.explodes);
    std::string script = ".combo 楼层 1层\nKivSwitchFloor\n";
    for (int i = 0; i < c.explodes; ++i) script += "EXPLODE\n.window -5000,-25000 30000,5000\n\n";
    run(script + kConvert, kMakeNestedDrawing);
    if (IsSkipped() || HasFatalFailure()) return;
    if (*c.named) {
      EXPECT_NE(out_.find(c.named), std::string::npos) << out_;
      EXPECT_NE(out_.find("请分解(EXPLODE)该块后再转换"), std::string::npos) << out_;
    } else {
      EXPECT_EQ(out_.find("块内的线条不转换"), std::string::npos) << out_;
    }
    EXPECT_NEAR(lengthOf(supply("DN25")), c.dn25, 0.002) << out_;
    EXPECT_NEAR(lengthOf(supply("DN32")), 3.0, 0.002) << out_;
    TearDown();
    root_.clear();
  }
}

}  // namespace
