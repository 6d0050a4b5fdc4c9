// One truth per floor, through the built cadhost on a copy of the demo
// project: the floor switch saves and closes the floor it leaves, so a
// command that writes another floor's drawing (ThroughPipe) is not undone by
// a later save of a stale open copy, and the take-off of all floors measures
// what was drawn on a floor that was never saved by hand. Drawings are read
// back with ezdxf (floor_state.py), tables with sqlite3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const fs::path kBuild = KIV_BINARY_DIR;
const fs::path kState = KIV_SOURCE_DIR "/tests/module/layout/floor_state.py";

class FloorSwitchHost : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = kivtest::HostMissing({"sqlite3", "python3"}); !missing.empty())
      KIV_PART_MISSING() << missing;
    root_ = kivtest::MakeDemoSandbox("kiv_floor_switch_");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  fs::path project() const { return root_ / "projects" / u8"示例工程"; }
  std::string cadhost(const std::string& script, int& status) {
    std::ofstream(root_ / "run.scr") << script;
    return runShell(kivtest::HostCommand(root_, root_ / "projects", root_ / "run.scr"),
                    &status);
  }
  std::string throughPipes(const char* floor) {
    return runShell("/usr/bin/python3 " + quoted(kState) + " through " +
                    quoted(project() / (std::string(floor) + ".DWG")) + " 给水管 J1");
  }
  std::string sql(const fs::path& table, const std::string& query) {
    return runShell("sqlite3 " + quoted(table) + " \"" + query + "\"");
  }
  fs::path root_;
};

// Visit 2层, go back to 1层, lay a through pipe from 0 to 10500, switch to
// 2层 and save it: 2层 keeps its part of the pipe, and its table the record.
TEST_F(FloorSwitchHost, AThroughPipeLaidAfterVisitingAFloorStaysInItsDrawing) {
  int status = -1;
  const std::string out = cadhost(
      ".combo 楼层 2层\nKivSwitchFloor\n.combo 楼层 1层\nKivSwitchFloor\n"
      ".combo 构件 给水管\n.combo 编号 J1\nThroughPipe\n"
      ".click 2213 给水管/J1\n.click 2214\n.click 2212 1 4\n.click 2212 1 4\n.set 2212 10500\n.click 1\n"
      "50000,20000\n\n"
      ".combo 楼层 2层\nKivSwitchFloor\n.save\n",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(throughPipes("1层"), "50000,20000,0,3900\n") << out;
  EXPECT_EQ(throughPipes("2层"), "50000,20000,0,3300\n") << out;
  EXPECT_EQ(throughPipes("3层"), "50000,20000,0,3300\n") << out;
  EXPECT_EQ(throughPipes("地下1层"), "") << out;
  EXPECT_EQ(sql(project() / u8"2层.DB", "SELECT count(*) FROM records WHERE 构件名称='给水管' AND 编号='J1'"),
            "1\n");
}

// A through pipe over three floors (J2 from 1000 to 9000: 1层, 2层 and 3层)
// taken back with one U: the open floor's drawing and the other floors'
// files (drawings and component tables) are as before, and the take-off
// measures nothing of it.
TEST_F(FloorSwitchHost, UTakesAThroughPipeBackOnEveryFloor) {
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string measured = "SELECT 构件名称,编号,数量 FROM records ORDER BY _ord";
  int status = -1;
  std::string out = cadhost(".combo 楼层 1层\nKivSwitchFloor\nZebTotalAll\n", status);
  ASSERT_EQ(status, 0) << out;
  const std::string before = sql(project() / u8"构件算量.DB", measured);
  std::map<std::string, std::string> files;
  for (const char* f : {"2层.DWG", "2层.DB", "3层.DWG", "3层.DB", "地下1层.DB"}) files[f] = bytes(project() / f);
  const std::string r = root_.string();
  out = cadhost(".combo 楼层 1层\nKivSwitchFloor\n.saveas " + r + "/before.dwg\n.saveas " +
                    (project() / u8"1层.DWG").string() +
                    "\n.combo 构件 给水管\n.combo 编号 J2\nThroughPipe\n"
                    ".click 2213 给水管/J2\n.click 2214\n.click 2212 1 3\n.click 2212 1 3\n.set 2212 1000\n"
                    ".click 2212 1 4\n.click 2212 1 4\n.set 2212 9000\n.click 1\n50000,20000\n\n.save\n"
                    "ZebTotalAll\n.table " + (project() / u8"构件算量.DB").string() + " 构件名称,编号,工程量\n"
                    "U\n.saveas " + r + "/after.dwg\n.saveas " +
                    (project() / u8"1层.DWG").string() + "\nZebTotalAll\n",
                status);
  ASSERT_EQ(status, 0) << out;
  // Laid and measured on the three floors before U.
  for (const char* length : {"给水管长=2.9", "给水管长=3.3", "给水管长=1.8"})
    EXPECT_NE(out.find(length), std::string::npos) << length << out;
  EXPECT_NE(out.find("U\nThroughPipe"), std::string::npos) << out;
  EXPECT_FALSE(bytes(root_ / "before.dwg").empty());
  EXPECT_TRUE(bytes(root_ / "after.dwg") == bytes(root_ / "before.dwg")) << "1层 as before";
  for (const auto& [f, was] : files) EXPECT_TRUE(bytes(project() / f) == was) << f << " as before";
  EXPECT_EQ(sql(project() / u8"构件算量.DB", measured), before) << out;
}

// A run of J1 laid on 1层 and never saved by hand, then ZebTotalAll from
// 2层: 1层 counts the new run with the others.
TEST_F(FloorSwitchHost, TheTakeoffOfAllFloorsMeasuresAFloorLeftUnsaved) {
  int status = -1;
  const std::string out = cadhost(
      ".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\n"
      "LayPipe\n.palette 2800 2800\n60000,30000\n65000,30000\n\n.esc\n"
      ".combo 楼层 2层\nKivSwitchFloor\nZebTotalAll\n",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(sql(project() / u8"构件算量.DB",
                "SELECT 数量 FROM records WHERE 构件名称='给水管' AND 编号='J1' AND _ord > (SELECT _ord FROM "
                "records WHERE 构件名称='■1层=1') AND _ord < (SELECT _ord FROM records WHERE 构件名称='■2层=1')"),
            "4\n")
      << out;
}

// The circuit conversion's picks on 1层 (area, wiring, count texts), a switch
// to 2层, then 下一步: refused, naming both floors; 2层 gets no wiring of
// 1层 and no run, and 1层's wiring is not cut.
TEST_F(FloorSwitchHost, CircuitPicksStayWithTheirFloor) {
  const fs::path demoFirst = kBuild / "demo" / u8"示例工程" / u8"1层.DWG";
  auto count = [&](const fs::path& dwg, const char* layer) {
    return runShell("/usr/bin/python3 " + quoted(kState) + " count " + quoted(dwg) + " " + layer);
  };
  int status = -1;
  const std::string out = cadhost(
      ".combo 楼层 1层\nKivSwitchFloor\nPipeLineConv\n.click 221\n"
      ".window 13000,2500 29500,17500\n\n.click 1\n.click 364\n.pick 13396,3002\n.rclick\n"
      ".combo 楼层 2层\nKivSwitchFloor\n.click 270\n.save\n",
      status);
  EXPECT_NE(out.find("回路的对象是在楼层“1层”拾取的"), std::string::npos) << out;
  EXPECT_NE(out.find("当前楼层“2层”"), std::string::npos) << out;
  EXPECT_EQ(out.find("个回路"), std::string::npos) << out;
  EXPECT_EQ(count(project() / u8"2层.DWG", "导线·导管"), "0\n");
  EXPECT_EQ(count(project() / u8"2层.DWG", "ZEB_照明"), "0\n");
  EXPECT_EQ(count(project() / u8"1层.DWG", "ZEB_照明"), count(demoFirst, "ZEB_照明"));
}

}  // namespace

namespace {

std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Switching away from a floor nobody drew on leaves its file as it was: no
// save, so no record renumbered. Going back and forth twice proves it does
// not drift either.
TEST_F(FloorSwitchHost, AFloorLeftUnchangedIsNotSavedAgain) {
  std::map<std::string, std::string> before;
  for (const char* f : {"地下1层", "1层", "2层"}) before[f] = bytesOf(project() / (std::string(f) + ".DWG"));
  int status = -1;
  const std::string out = cadhost(
      ".combo 楼层 1层\nKivSwitchFloor\n.combo 楼层 2层\nKivSwitchFloor\n"
      ".combo 楼层 地下1层\nKivSwitchFloor\n.combo 楼层 1层\nKivSwitchFloor\n",
      status);
  ASSERT_EQ(status, 0) << out;
  for (const auto& [floor, bytes] : before)
    EXPECT_TRUE(bytesOf(project() / (floor + ".DWG")) == bytes) << floor << " was written again\n" << out;
}
