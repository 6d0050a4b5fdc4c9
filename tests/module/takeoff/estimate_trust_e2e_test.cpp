// Nothing is priced on a value the estimate cannot trust, end to end through
// cadhost on copies of the demo project whose first floor holds a water pipe
// J1 and a take-off of all floors: a formula that cannot be evaluated, a
// floor list that breaks its rule, a size that is no number, a rule value or
// rule set that cannot be read, components the floor table lacks and an
// estimate of the wrong kind are each named, the command exits 1 and every
// table and drawing of the project stays as it was. What the take-off does
// measure it says: the floor saved as another file, the 标高 it does not use,
// and one summary line at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/takeoff/cadhost_run.h"

namespace {

namespace fs = std::filesystem;
using kivtest::HaveHost;
using kivtest::RunHost;
using kivtest::Sql;

using kivtest::BytesOf;
using kivtest::FilesOf;

// Runs a statement on a table of the sandbox.
void sqlOn(const fs::path& table, const std::string& statement) {
  int status = -1;
  const std::string out = kivtest::runShell("sqlite3 " + kivtest::quoted(table) + " \"" + statement + "\"", &status);
  ASSERT_EQ(status, 0) << statement << "\n" << out;
}

// 007.DB made anew with 相同层 as a text field (an integer field reads 2.5
// as 3 before the module sees it), the demo's floors with 2层's count given.
void floorsWithCount(const fs::path& project, const std::string& count) {
  const fs::path tsv = project.parent_path() / "007.tsv";
  std::ofstream(tsv) << "楼层:ftString:50\t层高:ftString:20\t标高:ftString:20\t相同层:ftString:20\t"
                        "砼强度等级:ftString:20\t砌筑砂浆:ftString:20\n"
                        "地下1层\t-4200\t-4200\t1\tC35\tM10\n1层\t3900\t0\t1\tC30\tM7.5\n"
                        "2层\t3300\t3900\t" << count << "\tC30\tM7.5\n3层\t3300\t7200\t1\tC25\tM5\n";
  fs::remove(project / "007.DB");
  int status = -1;
  const std::string out = kivtest::runShell(kivtest::quoted(kivtest::kTableTool) + " import " + kivtest::quoted(tsv) +
                                                " " + kivtest::quoted(project / "007.DB"),
                                            &status);
  ASSERT_EQ(status, 0) << out;
  fs::remove(tsv);
}

const std::string kAll = ".combo 楼层 1层\nZebTotalAll\n";

class EstimateTrust : public kivtest::SharedSandboxSuite<EstimateTrust> {
 protected:
  static void SetUpTestSuite() {
    MakeBase("kiv_estimate_trust_",
             ".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 管道\n.combo 构件 给水管\n"
             ".combo 编号 J1\nLayPipe\n.palette 2800 2800\n3000,3000\n10500,3000\n10500,7500\n"
             "\n.esc\n.save\nZebTotalAll\n");
  }
  static fs::path copyOfBase() { return CopyOfBase("kiv_estimate_trust_case_"); }
  static fs::path project(const fs::path& root) { return root / "projects" / kivtest::kDemoProjectName; }
  static fs::path library(const fs::path& root) { return root / "suite" / "用户" / "系统文件" / "构件库.DB"; }  // the working copy, made by the first run
};

TEST_F(EstimateTrust, AValueTheEstimateCannotTrustFailsTheRunAndKeepsEveryFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> setup;
    std::string script;
    std::vector<std::string> said;
  };
  auto floors = [](const std::string& statement) {
    return [statement](const fs::path& root) { sqlOn(project(root) / "007.DB", statement); };
  };
  const std::vector<Case> cases = {
      {"a library formula divided by zero",
       [](const fs::path& root) {
         sqlOn(library(root), "UPDATE records SET 定额=replace(定额, '=10m={给水管长}', '=10m={给水管长}/0') "
                              "WHERE 构件名称='给水管'");
       },
       kAll, {"[1层]给水管 J1", "构件库[给水管]的计算项", "{给水管长}/0", "无法计算"}},
      {"a library formula over a difference of zero",
       [](const fs::path& root) {
         sqlOn(library(root), "UPDATE records SET 定额=replace(定额, '=10m={给水管长}', "
                              "'=10m={给水管长}/({管道外径D(mm)}-{管道外径D(mm)})') WHERE 构件名称='给水管'");
       },
       kAll, {"[1层]给水管 J1", "无法计算"}},
      {"相同层 2.5", [](const fs::path& root) { floorsWithCount(project(root), "2.5"); }, kAll,
       {"[2层]的相同层\"2.5\"", "1到200"}},
      {"相同层 1e9", [](const fs::path& root) { floorsWithCount(project(root), "1e9"); }, kAll,
       {"[2层]的相同层\"1e9\""}},
      {"相同层 1000000000 in the integer field", floors("UPDATE records SET 相同层=1000000000 WHERE 楼层='2层'"), kAll,
       {"[2层]的相同层\"1000000000\""}},
      {"相同层 0", floors("UPDATE records SET 相同层=0 WHERE 楼层='3层'"), kAll, {"[3层]的相同层\"0\""}},
      {"层高 0", floors("UPDATE records SET 层高='0' WHERE 楼层='3层'"), kAll, {"[3层]的层高\"0\""}},
      {"a floor listed twice",
       floors("INSERT INTO records (楼层, 层高, 标高, 相同层, 砼强度等级, 砌筑砂浆, _ord) "
              "SELECT 楼层, 层高, 标高, 相同层, 砼强度等级, 砌筑砂浆, 99 FROM records WHERE 楼层='2层'"),
       kAll, {"楼层[2层]出现了两次"}},
      {"the all-floor 3D model on a floor listed twice",
       floors("INSERT INTO records (楼层, 层高, 标高, 相同层, 砼强度等级, 砌筑砂浆, _ord) "
              "SELECT 楼层, 层高, 标高, 相同层, 砼强度等级, 砌筑砂浆, 99 FROM records WHERE 楼层='2层'"),
       ".combo 楼层 1层\nKivSolidAll3d\n", {"楼层[2层]出现了两次", "全楼三维需要正确的楼层表"}},
      {"a damaged diameter",
       [](const fs::path& root) {
         sqlOn(project(root) / "1层.DB", "UPDATE records SET 参数=replace(参数, '公称管径D_0(mm)=32', "
                                         "'公称管径D_0(mm)=3\xC3\xB5\xC2\xB1" "e\\\"\xC2\xB7\xC2\x91" "2') "
                                         "WHERE 构件名称='给水管' AND 编号='J1'");
       },
       kAll, {"[给水管 J1]的参数\"公称管径D_0(mm)=3", "不是数"}},
      {"a reserve rule 宽/0",
       [](const fs::path& root) {
         sqlOn(project(root) / "计算规则.DB", "UPDATE records SET 定额值='宽/0' WHERE 属性 LIKE '导线进出配电箱%'");
       },
       kAll, {"的定额值\"宽/0\"", "此计算规则无法使用"}},
      // Numbers written otherwise than as a plain decimal were once read as
      // their prefix or in hexadecimal: each cell is the whole number or is
      // named.
      {"层高 0x10", floors("UPDATE records SET 层高='0x10' WHERE 楼层='3层'"), kAll, {"[3层]的层高\"0x10\""}},
      {"a reserve rule 0x12C",
       [](const fs::path& root) {
         sqlOn(project(root) / "计算规则.DB", "UPDATE records SET 定额值='0x12C' WHERE 属性 LIKE '导线进出开关盒%'");
       },
       kAll, {"[导线进出开关盒预留长度(mm)]的定额值\"0x12C\"", "此计算规则无法使用"}},
      {"a box's width 2000abc in the floor table",
       [](const fs::path& root) {
         sqlOn(project(root) / "1层.DB",
               "UPDATE records SET 参数=replace(参数, '构件宽度(mm)=', '构件宽度(mm)=abc') WHERE 参数 LIKE '%构件宽度(mm)=%'");
       },
       kAll, {"构件宽度(mm)\"abc"}},
      {"a rule set 清单X",
       [](const fs::path& root) {
         std::string gc = BytesOf(project(root) / "000.GC");
         gc.replace(gc.find("工程量规则=定额"), std::string("工程量规则=定额").size(), "工程量规则=清单X");
         std::ofstream(project(root) / "000.GC", std::ios::binary) << gc;
       },
       kAll, {"的工程量规则\"清单X\"不是定额、清单或纯清单"}},
      {"纯清单 on norm-only rows",
       [](const fs::path& root) {
         std::string gc = BytesOf(project(root) / "000.GC");
         gc.replace(gc.find("工程量规则=定额"), std::string("工程量规则=定额").size(), "工程量规则=纯清单");
         std::ofstream(project(root) / "000.GC", std::ios::binary) << gc;
       },
       kAll, {"本工程的构件没有清单项目，工程量表为空"}},
      {"a component whose number the floor table lacks",
       [](const fs::path& root) {
         sqlOn(project(root) / "1层.DB", "DELETE FROM records WHERE 构件名称='给水管' AND 编号='J1'");
       },
       kAll, {"[1层]给水管 J1: 图中有", "的编号在构件表中没有行"}},
      {"a switch to a floor the floor table lacks", [](const fs::path&) {}, ".combo 楼层 5层\nKivSwitchFloor\n",
       {"楼层表中没有楼层[5层]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copyOfBase();
    c.setup(root);
    const auto before = FilesOf(project(root));
    int status = -1;
    const std::string out = RunHost(root, c.script, &status);
    EXPECT_EQ(status, 1) << out;
    for (const std::string& s : c.said) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    EXPECT_TRUE(FilesOf(project(root)) == before) << out;
    fs::remove_all(root);
  }
}

// A floor's 标高 that disagrees with the stack of the floors below is named
// with the value every command uses; the take-off runs, and ends with its
// summary line.
TEST_F(EstimateTrust, AnElevationOffTheStackIsNamedAndTheRunSaysWhatItDid) {
  const fs::path root = copyOfBase();
  sqlOn(project(root) / "007.DB", "UPDATE records SET 相同层=3 WHERE 楼层='2层'");
  int status = -1;
  const std::string out = RunHost(root, kAll + "ZebTotalArea\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[3层]的标高\"7200\"与其下各楼层层高×相同层叠放出的标高13800不符"), std::string::npos) << out;
  EXPECT_NE(out.find("都按13800计算"), std::string::npos) << out;
  EXPECT_NE(out.find("\n工程量计算完成：4个楼层，"), std::string::npos) << out;
  EXPECT_NE(out.find("条定额、0条清单项目，结果在" + project(root).string() + "，用时"), std::string::npos) << out;
  EXPECT_NE(out.find("\n区域工程量计算完成：1个楼层，"), std::string::npos) << out;
  fs::remove_all(root);
}

// After the current floor's drawing is saved as another file, the take-off
// measures the open drawing (a run laid after the save included) and says
// that the floor's own file is not updated.
TEST_F(EstimateTrust, AFloorSavedAsAnotherFileIsMeasuredFromTheOpenDrawing) {
  const fs::path root = copyOfBase();
  const fs::path other = root / "其它.DWG";
  const std::string before = Sql(project(root) / "构件算量.DB", "SELECT sum(数量) FROM records WHERE 构件名称='给水管' AND 编号='J1'");
  int status = -1;
  const std::string out = RunHost(root,
                                  ".combo 楼层 1层\nKivSwitchFloor\n.saveas " + other.string() +
                                      "\n.combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nLayPipe\n"
                                      ".palette 2800 2800\n3000,9000\n9000,9000\n\n.esc\nZebTotalAll\n",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("当前楼层[1层]的图形已另存为"), std::string::npos) << out;
  EXPECT_NE(out.find("未更新"), std::string::npos) << out;
  // The run laid after the save is measured: J1 has one run more.
  const std::string after = Sql(project(root) / "构件算量.DB", "SELECT sum(数量) FROM records WHERE 构件名称='给水管' AND 编号='J1'");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(std::stoi(after), std::stoi(before) + 1) << before << " -> " << after;
  fs::remove_all(root);
}

// The length of 给水管 J1 in the whole building: the 长度 results of its
// rows in 构件算量.DB, each floor's times its identical-floor count.
double buildingLengthOfJ1(const fs::path& project) {
  std::istringstream in(kivtest::runShell(
      "sqlite3 -separator '\t' " + kivtest::quoted(project / "构件算量.DB") +
      " \"SELECT 构件名称, 编号, replace(replace(工程量, char(13), ''), char(10), '|') FROM records ORDER BY _ord\""));
  double total = 0;
  int count = 1;
  for (std::string row; std::getline(in, row);) {
    std::vector<std::string> f;
    std::stringstream cells(row);
    for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
    f.resize(3);
    if (f[0].rfind("■", 0) == 0) count = std::stoi(f[0].substr(f[0].rfind('=') + 1));
    if (f[0] != "给水管" || f[1] != "J1") continue;
    std::stringstream lines(f[2]);
    for (std::string line; std::getline(lines, line, '|');) {
      std::vector<std::string> parts;
      std::stringstream fields(line);
      for (std::string p; std::getline(fields, p, '=');) parts.push_back(p);
      if (parts.size() >= 8 && parts[3] == "长度") total += count * std::stod(parts.back());
    }
  }
  return total;
}

// With 2层 standing for three storeys, a through pipe typed from 0 to 15000
// reaches 3层 at the top of the stack (13800), not at its 标高 (7200): the
// take-off measures it as typed, 15 m, as the 3D model stacks it.
TEST_F(EstimateTrust, AThroughPipeIsMeasuredAsLongAsItIsTyped) {
  const fs::path root = copyOfBase();
  sqlOn(project(root) / "007.DB", "UPDATE records SET 相同层=3 WHERE 楼层='2层'");
  int status = -1;
  std::string out = RunHost(root, ".combo 楼层 1层\nKivSwitchFloor\nZebTotalAll\n", &status);
  ASSERT_EQ(status, 0) << out;
  const double before = buildingLengthOfJ1(project(root));
  out = RunHost(root,
                ".combo 楼层 1层\nKivSwitchFloor\n.combo 构件 给水管\n.combo 编号 J1\nThroughPipe\n"
                ".click 2213 给水管/J1\n.click 2214\n.click 2212 1 4\n.click 2212 1 4\n.set 2212 15000\n.click 1\n"
                "50000,20000\n\nZebTotalAll\n",
                &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("只穿过"), std::string::npos) << out;
  EXPECT_NEAR(buildingLengthOfJ1(project(root)) - before, 15.0, 0.001) << out;
  fs::remove_all(root);
}

}  // namespace
