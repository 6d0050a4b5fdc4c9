// Where one command meets another, through the built cadhost on a copy of
// the demo project: a valve laid transparently inside a pipe run, a rebuild
// afterwards, a project that is not there, and the circuit information
// button without a circuit row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::onLayer;

const fs::path kBuild = KIV_BINARY_DIR;
const fs::path kDemoProject = kBuild / "demo" / u8"示例工程";

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

bool built() {
  return fs::exists(kBuild / "bin" / "cadhost") && fs::exists(kBuild / "bin" / "KivZeb.arx") &&
         fs::exists(kDemoProject) && fs::exists(kBuild / "suite");
}

std::string cadhost(const fs::path& root, const std::string& project, const std::string& script, int* status) {
  std::ofstream(root / "run.scr") << script;
  return kivtest::runShell(q(kBuild / "bin" / "cadhost") + " --suite " + q(root / "suite") + " --projects " +
                               q(root / "projects") + " --project " + project + " --script " + q(root / "run.scr"),
                           status);
}

TEST(CrossCommands, AValveInsideARunLeavesTheRunItsNameAndNumber) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_valve_");
  const fs::path laid = root / "laid.jsonl", rebuilt = root / "rebuilt.jsonl";
  int status = -1;
  const std::string out = cadhost(root, "示例工程",
                                  ".combo 楼层 1层\nKivSwitchFloor\n"
                                  ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\n"
                                  "LayPipe\n.palette 2800 2800\n"
                                  "60000,30000\n61000,30000\n"
                                  // A valve laid transparently, then back into the run.
                                  "'GPS_Acc\n60500,30000\n.esc\n"
                                  "62000,30000\n\n"
                                  // The next run of the same command.
                                  "63000,30000\n64000,30000\n\n.esc\n"
                                  ".dump " + laid.string() + "\n"
                                  "GjRebuildAll\n.dump " + rebuilt.string() + "\n",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  for (const fs::path& dump : {laid, rebuilt}) {
    SCOPED_TRACE(dump.filename().string());
    const auto pipes = onLayer(dump, "给水管", ",30000,");
    ASSERT_EQ(pipes.size(), 3u) << out;
    for (const std::string& p : pipes) EXPECT_NE(p.find("\"编号\":[\"J1\"]"), std::string::npos) << p;
    const auto valves = onLayer(dump, "阀门", ",30000,");
    ASSERT_EQ(valves.size(), 1u) << "only the valve itself";
    EXPECT_EQ(valves[0].find("vertices"), std::string::npos) << valves[0];
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// On a floor whose table has no numbered valve, a valve typed inside a
// pipe run can place nothing: it says why and fails the script, and the
// point meant for it never reaches the run: in a script the run is refused
// with it, takes no further line and keeps nothing it laid (.keepgoing lets
// the dump show the drawing); typed at the keyboard the run would ask again.
TEST(CrossCommands, AValveWithNoNumberInsideARunLaysNothingAndTheRunTakesNoneOfItsLines) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_no_valve_");
  const fs::path laid = root / "laid.jsonl";
  int status = -1;
  const std::string out = cadhost(root, "示例工程",
                                  ".keepgoing\n.combo 楼层 地下1层\nKivSwitchFloor\n"
                                  ".combo 分类 管道\n.combo 构件 消防管\n.combo 编号 XH1\n"
                                  "LayPipe\n.palette 2800 2800\n62000,30000\n75500,30000\n"
                                  "'GPS_Acc\n68750,30000\n80000,30000\n\n.esc\n"
                                  ".dump " + laid.string() + "\n",
                                  &status);
  EXPECT_EQ(status, 1) << out;
  const std::string refusal = "本层构件表中没有阀门的编号，未布置";
  const size_t said = out.find(refusal);
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("指定下一点", said), std::string::npos) << "the refused run reads no more of the script\n" << out;
  EXPECT_EQ(out.find("构件类型定义: 消防管"), std::string::npos) << "no type window for the run's own pipe\n" << out;
  EXPECT_TRUE(onLayer(laid, "消防管", ",30000,").empty()) << out;
  EXPECT_TRUE(onLayer(laid, "阀门", ",30000,").empty());
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A multi-line row of three legs ended with Enter: every leg is laid, the
// last included, and the take-off measures the three.
TEST(CrossCommands, AMultiLineRowEndedWithEnterLaysAndMeasuresEveryLeg) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_multiline_");
  const fs::path laid = root / "laid.jsonl";
  int status = -1;
  const std::string out = cadhost(root, "示例工程",
                                  ".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 管线\n.combo 构件 照明导线\n"
                                  ".combo 编号 WL1\nMultiPipeLine\n.click 1206 照明导线/WL1\n.click 209\n.click 1\n"
                                  "90000,30000\n91000,30000\n91000,31000\n92000,31000\n\n\n"
                                  ".dump " + laid.string() + "\nZebTotalAll\n.table " +
                                      (root / "projects" / u8"示例工程" / u8"构件算量.DB").string() +
                                      " 构件名称,编号,工程量\n",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  // The row lies 100 to the right of the guide.
  const auto legs = onLayer(laid, "照明导线", "[[9");
  ASSERT_EQ(legs.size(), 3u) << out;
  EXPECT_NE(legs[2].find("[[91100,30900,0],[92000,30900,0]]"), std::string::npos) << legs[2];
  for (const char* measured : {"1.1*3配线长=3.3", "1*3配线长=3", "0.9*3配线长=2.7"})
    EXPECT_NE(out.find(measured), std::string::npos) << measured << out;
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Arcs drawn in a pipe run, then the floor's fittings and the check: a DN25
// branch leaving a DN32 main by an arc that ends square on the main's
// middle makes a tee there; a DN25 arc between two straight pieces along
// their tangents needs no elbow. Caps at the free ends, per size, and no
// marker where the pipes meet.
TEST(CrossCommands, ArcsInARunGetTheirFittingsAndNoMarker) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_arcs_");
  const fs::path dump = root / "fitted.jsonl";
  int status = -1;
  const std::string out = cadhost(root, "示例工程",
                                  ".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 管道\n.combo 构件 给水管\n"
                                  ".combo 编号 J1\nLayPipe\n.palette 2800 2800\n90000,20000\n94000,20000\n\n.esc\n"
                                  ".combo 编号 J2\nLayPipe\n.palette 2800 2800\n90000,21000\n91000,21000\nA\n"
                                  "91707.10678,20707.10678\n92000,20000\n\n.esc\n"
                                  "LayPipe\n.palette 2800 2800\n90000,30000\n91000,30000\nA\n"
                                  "91707.10678,30292.89322\n92000,31000\n92000,32000\n\n.esc\n"
                                  "FloorPFittings\nGPS_ValidCheck\n.dump " + dump.string() + "\n",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, int> fittings;
  int markers = 0;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"position\":[9") == std::string::npos) continue;
    if (line.find("\"layer\":\"marl_gps_prompt\"") != std::string::npos) ++markers;
    if (line.find("\"layer\":\"管道") == std::string::npos) continue;
    const std::size_t at = line.find("\"编号\":[\"");
    if (at == std::string::npos) continue;
    const std::size_t from = at + std::string("\"编号\":[\"").size();
    ++fittings[line.substr(from, line.find('"', from) - from)];
  }
  const std::map<std::string, int> expected = {{"管道三通-32*32*25", 1}, {"管道堵头-32", 2}, {"管道堵头-25", 3}};
  EXPECT_EQ(fittings, expected) << out;
  EXPECT_EQ(markers, 0) << out;
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(CrossCommands, AMissingProjectIsSaidAtLoadAndItsCommandsFail) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_noproject_");
  struct Case {
    std::string project, script, atLoad;
  };
  for (const Case& c : {Case{"没有的工程", "ZebTotalAll\n", "the project 没有的工程 does not exist"},
                        Case{"没有的工程", "KivSwitchFloor\n", "does not exist"},
                        Case{"没有的工程", "Light\n", "does not exist"}}) {
    SCOPED_TRACE(c.script);
    int status = -1;
    const std::string out = cadhost(root, c.project, c.script, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.atLoad), std::string::npos) << out;
    const std::string command = c.script.substr(0, c.script.size() - 1);
    EXPECT_NE(out.find("没有打开的工程，" + command + "未执行"), std::string::npos) << out;
  }
  // A projects folder that is not there.
  int status = -1;
  std::ofstream(root / "run.scr") << "ZebTotalAll\n";
  const std::string out = kivtest::runShell(kivtest::HostCommand(root, root / "nowhere", root / "run.scr"),
                                            &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("the projects folder"), std::string::npos) << out;
  // With the project there, the same command runs as always.
  const std::string fine = cadhost(root, "示例工程", ".combo 楼层 1层\nKivSwitchFloor\n", &status);
  EXPECT_EQ(status, 0) << fine;
  EXPECT_EQ(fine.find("does not exist"), std::string::npos) << fine;
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(CrossCommands, CircuitInformationWithoutARowSaysSo) {
  if (!built()) KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  const fs::path root = kivtest::MakeDemoSandbox("kiv_cross_circuit_");
  int status = -1;
  const std::string out = cadhost(root, "示例工程",
                                  ".combo 楼层 1层\nKivSwitchFloor\nPipeLineConv\n.click 221\n"
                                  ".window 13000,2500 29500,17500\n\n.click 1\n.click 364\n"
                                  ".pick 13396,3002\n.rclick\n.click 270\n.click 368\n",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("请先在列表中选择要编辑管线信息的回路"), std::string::npos) << out;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
