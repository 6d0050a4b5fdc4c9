// A floor's component table that cannot be written (the disk fills as it is
// written; the table library fails it on purpose) while a command writes it:
// end to end through cadhost on copies of the demo project, one case per
// family of commands that write the table. Each command names the table and
// why, fails (exit 1), says nothing of success, and leaves the drawing as it
// was before it and the table as it was; no other floor's drawing is saved
// with a component its table does not know.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/module/takeoff/cadhost_run.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The designer's water supply on 1层 converted: new numbers (DN25, DN32)
// that only a rebuild writes into the floor's table.
const std::string kConvertSupply =
    ".combo 楼层 1层\nKivSwitchFloor\nPipeConv\n.click 221\n.window 13000,2500 29500,17500\n\n.click 1\n"
    ".select 224 给水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 20000,3000\n"
    ".rclick\n.click 366\n.expect 转换结束\n";

// Two supply ducts meeting at a corner on 1层.
const std::string kDuctCorner =
    ".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 风管\n.combo 构件 送风管\n.combo 编号 SF2\nLayAirDuct\n"
    ".palette 3000 3000\n21000,1500\n28000,1500\n28000,8000\n\n.esc\n";

// A 消防管 XH1 through pipe from the basement (current) to the top of 3层;
// only the basement's table has the number, so every other floor's table
// is given its row.
const std::string kBasement = ".combo 楼层 地下1层\nKivSwitchFloor\n.combo 构件 消防管\n.combo 编号 XH1\n";
const std::string kThroughPipe =
    "ThroughPipe\n.click 2213 消防管/XH1\n.click 2214\n.click 2212 1 3\n.set 2212 -4200\n.click 2212 1 4\n"
    ".click 2212 1 4\n.set 2212 10500\n.click 1\n1000,2000\n\n";

TEST(FailedWrite, EachCommandThatWritesAFloorTableFailsWholeAndSaysWhy) {
  if (!kivtest::HaveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
  struct Case {
    const char* what;
    std::string before;   // the script up to the command
    std::string table;    // the table that cannot be written
    std::string command;  // the command with its input
    std::string success;  // what the command says when it succeeds
    // Floors whose drawing files stay as they were.
    std::vector<std::string> drawingsKept;
    // The open drawing is the same after the command (a floor switch opens
    // the other floor's drawing after it, whatever became of the command).
    bool sameDrawing = true;
    std::function<void(const fs::path& project, const std::string& out)> check = {};
  };
  const std::vector<Case> cases = {
      {"the rebuild of converted pipes", kConvertSupply, "1层.DB", "GjRebuildAll\n", "安装重建完成", {"1层"}},
      {"the pipe fittings of a floor", ".combo 楼层 1层\nKivSwitchFloor\n", "1层.DB", "FloorPFittings\n", "生成管件",
       {"1层"}},
      {"a duct bend", kDuctCorner, "1层.DB", ".combo 构件 弯头\n.combo 编号 WT1\nDuctBend\n.pick 25000,1500\n.pick 28000,5000\n",
       "", {"1层"}},
      // 1层 comes before 2层 in the floor table: its part and its row, saved
      // before 2层 failed, go back with the command's undo step; 2层 is not
      // saved, 3层 not reached.
      {"a through pipe into other floors", kBasement, "2层.DB", kThroughPipe, "", {"地下1层", "1层", "2层", "3层"},
       true,
       [](const fs::path& project, const std::string& out) {
         EXPECT_EQ(kivtest::Sql(project / "1层.DB", "SELECT count(*) FROM records WHERE 编号 = 'XH1'"), "0\n");
         EXPECT_EQ(textOf(project / "1层.DWG").find("贯通管"), std::string::npos);
         EXPECT_EQ(out.find("已保存了贯通管"), std::string::npos) << out;
       }},
      {"the library rows seeded at a floor switch", "", "2层.DB", ".combo 楼层 2层\nKivSwitchFloor\n", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = kivtest::MakeDemoSandbox("kiv_failed_write_");
    const fs::path project = root / "projects" / kivtest::kDemoProjectName;
    const fs::path table = project / c.table;
    const std::string tableBefore = kivtest::Sql(table, "SELECT * FROM records ORDER BY _ord");
    std::vector<std::string> drawingsBefore;
    for (const std::string& floor : c.drawingsKept) drawingsBefore.push_back(textOf(project / (floor + ".DWG")));
    int status = -1;
    const std::string out = kivtest::RunHost(
        root,
        ".keepgoing\n" + c.before + ".dump " + (root / "before.jsonl").string() + "\n.failwrite " + c.table + "\n" +
            c.command + ".dump " + (root / "after.jsonl").string() + "\n",
        &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.table + "(磁盘已满)"), std::string::npos) << out;
    EXPECT_NE(out.find("未能完成，图形已恢复到命令之前"), std::string::npos) << out;
    if (!c.success.empty()) {
      EXPECT_EQ(out.find(c.success), std::string::npos) << out;
    }
    if (c.sameDrawing) {
      EXPECT_EQ(textOf(root / "after.jsonl"), textOf(root / "before.jsonl")) << "the drawing as before the command";
    }
    EXPECT_EQ(kivtest::Sql(table, "SELECT * FROM records ORDER BY _ord"), tableBefore) << c.table;
    for (size_t i = 0; i < c.drawingsKept.size(); ++i)
      EXPECT_TRUE(textOf(project / (c.drawingsKept[i] + ".DWG")) == drawingsBefore[i]) << c.drawingsKept[i];
    if (c.check) c.check(project, out);
    fs::remove_all(root);
  }
}

}  // namespace
