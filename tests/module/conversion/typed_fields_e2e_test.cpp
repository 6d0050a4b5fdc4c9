// What a user types into the dialogs and palettes, checked where it is
// typed, end to end: cadhost runs a script on a copy of the demo project in
// which a field gets a value the tables or the drawing cannot hold (a number
// too long or holding a separator, an elevation of 10^12 mm, a point far
// outside any building), then OK. The message names what is wrong, the
// dialog stays open with the rest as typed (the script goes on in it with a
// sound value), and the floor's table and drawing hold only what was
// accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/module/takeoff/cadhost_run.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

// The conversion area of the demo's plumbing design and the dialog's
// first page.
const std::string kPipeArea = "PipeConv\n.click 221\n.window 13000,2500 29500,17500\n\n.click 1\n";
// The demo's electrical design: the lamps picked with the given settings
// in the device dialog (one row); with no conversion area yet, DeviceConv
// asks for one first.
const std::string kDeviceArea = "DeviceConv\n.click 221\n.window 33000,500 45000,8000\n\n.click 1\n";
const std::string kLampRow =
    ".select 223 照明器具\n.select 224 点状灯具\n.set 225 D1\n.set 227 3900\n.click 229\n.pick 37000,3150\n.rclick\n";
// The first floor's water supply J1 chosen in the host combos.
const std::string kJ1 = ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\n";

struct Case {
  const char* name;
  std::string script;
  std::vector<std::string> said;    // every one printed
  std::vector<std::string> stored;  // every one in 1层.DB's numbers or the drawing's dump
  std::vector<std::string> absent;  // none of them there
  int exit = 0;                     // cadhost's exit status
};

class TypedFields : public testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::HaveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
  }
};

TEST_F(TypedFields, AFieldThatCannotBeTakenIsRefusedWhereItIsTyped) {
  const std::string fiftyOne(51, 'J');
  const std::vector<Case> cases = {
      {"PipeConv: a number one character longer than the table's field",
       kPipeArea + ".select 224 给水管\n.set 225 " + fiftyOne +
           "\n.set 200 2800\n.set 201 2800\n.click 364\n.set 225 JX7\n.click 364\n.pick 20000,3000\n.rclick\n"
           ".click 366\n.expect 转换结束\nGjRebuildAll\n",
       {"编号最长50个字符(输入了51个)"},
       {"给水管|JX7", "\"JX7\""},
       {fiftyOne.substr(0, 50)}},
      {"PipeConv: a number holding the separator of handle and number",
       kPipeArea + ".select 224 给水管\n.set 225 J=9\n.set 200 2800\n.set 201 2800\n.click 364\n.set 225 J9\n"
           ".click 364\n.pick 20000,3000\n.rclick\n.click 366\n.expect 转换结束\nGjRebuildAll\n",
       {"编号不能含有\"=\""},
       {"给水管|J9"},
       {"J=9"}},
      // Beyond the drawing's range the field refuses by itself; within it
      // the dialog's own range follows.
      {"the conversion area: a target point 10^12 mm, then 1.5*10^9 mm away",
       "PipeConv\n.click 221\n.window 13000,2500 29500,17500\n\n.set 114 1e12\n.click 1\n.set 114 1.5e9\n.click 1\n"
       ".set 114 0\n.click 1\n"
       ".select 224 给水管\n.set 225 J6\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 20000,3000\n.rclick\n"
       ".click 366\n.expect 转换结束\nGjRebuildAll\n",
       {"X\"1e12\"超出图形范围(须在±2000000000以内)", "目标点X超出图形范围"},
       {"给水管|J6"},
       {"1e+12", "1000000000000"}},
      {"PipeConv: an elevation of 10^12 mm, then 2*10^6 mm",
       kPipeArea + ".select 224 给水管\n.set 225 J8\n.set 200 1e12\n.set 201 2800\n.click 364\n.set 200 2000000\n"
           ".click 364\n.set 200 2800\n"
           ".click 364\n.pick 20000,3000\n.rclick\n.click 366\n.expect 转换结束\nGjRebuildAll\n",
       {"起点标高\"1e12\"超出图形范围", "起点标高2000000超出±1000000mm"},
       {"给水管|J8", "起点标高=2800.0"},
       {"1000000000000"}},
      {"DeviceConv's row editor: an elevation that is no number, then a number holding \"=\"",
       kDeviceArea + kLampRow +
           ".click 217 0\n.click 368\n.set 227 x1\n.click 240\n.set 225 D=1\n.set 227 2800\n.click 240\n"
           ".set 225 D7\n.click 240\n.click 366\nGjRebuildAll\n",
       // The field names itself whatever the reason.
       {"标高(mm)：请输入一个数字。", "编号不能含有\"=\""},
       {"点状灯具|D7", "标高=2800"},
       {"D=1"}},
      {"the circuit dialog: a wire number holding the cell's comma",
       kDeviceArea + kLampRow +
           ".select 223 设备、箱柜\n.select 224 配电箱\n.set 225 AL1\n.set 227 1500\n.click 229\n.pick 34000,3150\n"
           ".rclick\n.select 223 照明器具\n.select 224 开关\n.set 225 K1\n.set 227 1300\n.click 229\n"
           ".pick 35000,6600\n.rclick\n.click 366\n"
           "PipeLineConv\n.click 364\n.pick 35500,3000\n.pick 36000,6500\n.rclick\n"
           ".click 245\n.pick 35550,3200\n.rclick\n.click 270\n.expect 找到1个回路\n"
           ".select 250 1\n.click 368\n.select 266 照明导线\n.set 262 BV,4\n.set 264 2\n.select 267 导管\n"
           ".set 263 PC20\n.set 265 2800\n.check 275 1\n.click 240\n.set 262 BV-4\n.click 240\n.click 366\n"
           ".expect 转换结束\nGjRebuildAll\n",
       {"导线编号不能含有\",\""},
       {"*BV-4+PC20"},
       {"BV,4"}},
      {"the circuit dialog: wire counts beyond 10000, and no number, refused at the field",
       kDeviceArea + kLampRow +
           ".select 223 设备、箱柜\n.select 224 配电箱\n.set 225 AL1\n.set 227 1500\n.click 229\n.pick 34000,3150\n"
           ".rclick\n.select 223 照明器具\n.select 224 开关\n.set 225 K1\n.set 227 1300\n.click 229\n"
           ".pick 35000,6600\n.rclick\n.click 366\n"
           "PipeLineConv\n.click 364\n.pick 35500,3000\n.pick 36000,6500\n.rclick\n"
           ".click 245\n.pick 35550,3200\n.rclick\n.click 270\n.expect 找到1个回路\n"
           ".select 250 1\n.click 368\n.select 266 照明导线\n.set 262 BV-4\n.select 267 导管\n"
           ".set 263 PC20\n.set 265 2800\n.check 275 1\n.set 264 10001\n.click 240\n.set 264 2000000000\n"
           ".click 240\n.set 264 2e9\n.click 240\n.set 264 abc\n.click 240\n.set 264 3\n.click 240\n.click 366\n"
           ".expect 转换结束\nGjRebuildAll\n",
       {"导线根数\"10001\"超出1～10000", "导线根数\"2000000000\"超出1～10000", "导线根数\"2e9\"超出1～10000",
        "导线根数\"abc\"不是整数"},
       {"3*BV-4+PC20"},
       {"10001*", "2000000000*", "2e9*"}},
      // A refused point fails the script; .keepgoing lets the rest run so
      // that the drawing can be looked at.
      {"LayPipe: a point far outside any building, and a MOVE by 1e308",
       ".keepgoing\n" + kJ1 + "LayPipe\n0,50000\n1e20,50000\n.esc\nLayPipe\n0,50000\n10000,50000\n\n.esc\n"
             "MOVE\n.window -1000,49000 11000,51000\n\n0,0\n1e308,0\n.esc\nFloorPFittings\n",
       {"点超出图形范围"},
       {"起点标高=0.0"},
       {"inf", "1e+20"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = kivtest::MakeDemoSandbox("kiv_typed_fields_");
    const fs::path project = root / "projects" / kivtest::kDemoProjectName;
    int status = -1;
    const std::string out = kivtest::RunHost(
        root, ".combo 楼层 1层\nKivSwitchFloor\n" + c.script + ".save\n.dump " + (root / "floor.jsonl").string() + "\n",
        &status);
    EXPECT_EQ(status, c.exit) << out;
    for (const std::string& s : c.said) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    std::ifstream dumpFile(root / "floor.jsonl");
    const std::string kept =
        kivtest::Sql(project / u8"1层.DB", "SELECT 构件名称 || '|' || 编号 FROM records") +
        std::string(std::istreambuf_iterator<char>(dumpFile), std::istreambuf_iterator<char>());
    for (const std::string& s : c.stored) EXPECT_NE(kept.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(kept.find(s), std::string::npos) << s;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

}  // namespace

namespace {

// Numbers already stored that break the rule (written by another program,
// or before the rule) are named when the project opens.
TEST_F(TypedFields, StoredNumbersThatBreakTheRuleAreNamedAtProjectOpen) {
  const fs::path root = kivtest::MakeDemoSandbox("kiv_typed_stored_");
  const fs::path table = root / "projects" / kivtest::kDemoProjectName / u8"1层.DB";
  kivtest::Sql(table, "UPDATE records SET 编号='J=3' WHERE 构件名称='给水管' AND 编号='J3'");
  int status = -1;
  const std::string out = kivtest::RunHost(root, ".echo opened\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("构件表中有编号不合规则"), std::string::npos) << out;
  EXPECT_NE(out.find("[1层] 给水管 \"J=3\"：编号不能含有\"=\""), std::string::npos) << out;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
