// What a user types at the prompts, palettes and dialogs of the commands,
// end to end through cadhost on a copy of the demo project that holds a
// water pipe and a supply duct: a value no building has (a slope of 1e308, a
// rotation of nan, a count of 100000, an elevation "12abc"), an Escape, a
// refused cell. Each case names what it says, how the script ends, and the
// project's drawings and tables, and the working component library, are
// byte for byte what they were before the run (a case that draws checks what
// it drew in a dump, then takes it back with U).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/module/takeoff/cadhost_run.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;

const std::string kOpen = ".combo 楼层 1层\nKivSwitchFloor\n";
const std::string kJ1 = ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\n";
const std::string kD1 = ".combo 分类 照明器具\n.combo 构件 点状灯具\n.combo 编号 D1\n";

// The project as the baseline run left it: a J1 pipe from (0,0) to (5000,0)
// at 3000 and an SF1 duct from (0,10000) to (5000,10000) on 1层.
const std::string kBaseline = kOpen + kJ1 + "LayPipe\n.palette 3000 3000\n0,0\n5000,0\n\n.esc\n" +
                              ".combo 分类 风管\n.combo 构件 送风管\n.combo 编号 SF1\n"
                              "LayAirDuct\n.palette 3000 3000\n0,10000\n5000,10000\n\n.esc\n.save\n";

// Every file of the project and of the suite's working library folder, the
// locks and temporary files of a run left out: drawings by their bytes,
// tables by their records (a table written back with the same records is
// the same table).
std::map<std::string, std::string> stateOf(const fs::path& root) {
  std::map<std::string, std::string> out;
  auto add = [&](const std::string& tag, const fs::path& folder) {
    if (!fs::exists(folder)) return;
    for (const auto& [name, bytes] : kivtest::FilesOf(folder)) {
      if (name.find(".kivlock") != std::string::npos || name.find(".lock") != std::string::npos ||
          name.find(".kivtmp") != std::string::npos)
        continue;
      const bool table = name.size() > 3 && name.compare(name.size() - 3, 3, ".DB") == 0;
      out[tag + name] = table ? kivtest::Sql(folder / name, "SELECT * FROM records ORDER BY _ord") : bytes;
    }
  };
  add("project/", root / "projects" / kivtest::kDemoProjectName);
  add("library/", root / "suite" / "用户" / "系统文件");
  return out;
}

struct Case {
  const char* name;
  std::string script;               // after the project was opened on 1层
  int status;                       // cadhost's exit status
  std::vector<std::string> said = {};    // every one printed
  std::vector<std::string> absent = {};  // none of them printed
  std::function<void(const fs::path& root)> setup = nullptr;
  // Texts the entity dump holds where the script says ".dump DUMP".
  std::vector<std::string> dumped = {};
  // The command saves the drawing before it begins (KivSaveAs): only the
  // tables are compared.
  bool savesDrawing = false;
};

// The global names of every registered command (QUIT and EXIT left out).
std::vector<std::string> registeredCommands(const fs::path& root) {
  int status = -1;
  const std::string listed = kivtest::RunHost(root, ".commands\n", &status, {}, "list");
  std::istringstream lines(listed);
  std::vector<std::string> commands;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string group, name, local, flags;
    if ((words >> group >> name >> local >> flags) && !flags.empty() &&
        flags.find_first_not_of("0123456789") == std::string::npos && name != "QUIT" && name != "EXIT")
      commands.push_back(name);
  }
  return commands;
}

// What each of the commands printed in a run, in order: the command's name
// and its lines (blank ones left out) up to the next command typed. A
// command's first words may follow its name on the line that typed it.
std::vector<std::pair<std::string, std::vector<std::string>>> commandOutputs(
    const std::string& out, const std::vector<std::string>& commands) {
  std::vector<std::pair<std::string, std::vector<std::string>>> parts;
  std::istringstream lines(out);
  const std::string idle = "命令: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(idle, 0) == 0) {
      line.erase(0, idle.size());
      std::string name;
      for (const std::string& c : commands)
        if (line.rfind(c, 0) == 0 && c.size() > name.size()) name = c;
      if (name.empty()) name = line;
      parts.push_back({name, {}});
      line.erase(0, name.size());
    }
    if (!parts.empty() && line.find_first_not_of(" \t\r") != std::string::npos) parts.back().second.push_back(line);
  }
  return parts;
}

// A line that only asks (a prompt left without an answer or a word after it).
bool onlyAsks(const std::string& line) {
  return line.ends_with(":") || line.ends_with("：") || line.ends_with(": ") || line.ends_with("： ");
}

class TypedInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!kivtest::HaveHost()) return;
    base_ = kivtest::MakeDemoSandbox("kiv_typed_input_base_");
    int status = -1;
    baseOut_ = kivtest::RunHost(base_, kBaseline, &status);
    baseStatus_ = status;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  void SetUp() override {
    if (!kivtest::HaveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
    ASSERT_EQ(baseStatus_, 0) << baseOut_;
  }

  // Runs each case on its own copy of the baseline and checks what it said,
  // its exit status and that nothing of the project changed.
  void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path root = kivtest::CopySandbox(base_, "kiv_typed_input_case_");
      if (c.setup) c.setup(root);
      const auto before = stateOf(root);
      int status = -1;
      std::string script = kOpen + c.script;
      const fs::path dump = root / "case.jsonl";
      if (const auto at = script.find(".dump DUMP"); at != std::string::npos)
        script.replace(at, 10, ".dump " + dump.string());
      if (const auto at = script.find("ROOT/"); at != std::string::npos) script.replace(at, 4, root.string());
      const std::string out = kivtest::RunHost(root, script, &status);
      EXPECT_EQ(status, c.status) << out;
      for (const std::string& s : c.said) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
      for (const std::string& s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
      if (!c.dumped.empty()) {
        std::ifstream in(dump);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& d : c.dumped) EXPECT_NE(text.find(d), std::string::npos) << d;
      }
      const auto after = stateOf(root);
      EXPECT_EQ(before.size(), after.size()) << out;
      for (const auto& [name, bytes] : before) {
        if (c.savesDrawing && name.ends_with(".DWG")) continue;
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " changed\n" << out;
      }
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }

  static inline fs::path base_;
  static inline std::string baseOut_;
  static inline int baseStatus_ = -1;
};

TEST_F(TypedInput, ANumberNoBuildingHoldsIsRefusedWithTheReasonAndLaysNothing) {
  const std::string long200(200, 'a');
  runCases({
      {"PGradient: a slope of 1e308, then text after a number",
       "PGradient\n.pick 2500,0\n\n1e308\n12abc\n.esc\n", 1, {"坡度1e+308超出-1～1，应是输入有误"}, {"需要数值"}},
      {"DuctRotate: 361 fails the script, the next line unread",
       "DuctRotate\n.pick 2500,10000\n361\n90\n.esc\n", 1, {"旋转角度361超出-360度～360度"}},
      {"DuctRotate: nan and text are no number", "DuctRotate\n.pick 2500,10000\nnan\n90\n.esc\n", 1,
       {"需要数值"}},
      {"-IMAGE: a rotation of 1e308", "-IMAGE\nA\npicture.png\n0,0\n1\n1e308\n.esc\n", 1,
       {"旋转角度1e+308超出-360度～360度"}},
      {"LightRect: rows typed as text lay no grid of the old rows",
       kD1 + "LightRect\n.set 1201 abc\n.set 1202 3\n0,0\n6000,6000\n.esc\n", 1, {"请输入一个整数。"}},
      {"LightRect: 100000 rows are refused at once",
       kD1 + "LightRect\n.set 1201 100000\n0,0\n6000,6000\n.esc\n", 1, {"行数100000超出1～10000"}},
      {"LightRect: a negative margin lays no lamp outside the rectangle",
       kD1 + "LightRect\n.set 1203 -1000\n0,0\n6000,6000\n.esc\n", 1, {"横向边距-1000超出0mm～1000000mm"}},
      {"LightSector: a first row of 2147483647",
       kD1 + "LightSector\n.set 2203 2147483647\n0,0\n6000,0\n3000,3000\n3000,1000\n.esc\n", 1,
       {"首行个数2147483647超出1～10000"}},
      {"LightOnLine: a count of 1e308",
       kD1 + "LightOnLine\n.set 303 1e308\nD\n0,3000\n6000,3000\n.esc\n", 1, {"请输入一个整数。"}},
      {"LightOnLine: an elevation 12abc",
       kD1 + "LightOnLine\n.set 305 12abc\nD\n0,3000\n6000,3000\n.esc\n", 1, {"请输入一个数字。"}},
      {"LayPipe: the palette's elevation 12abc", kJ1 + "LayPipe\n.palette 12abc 12abc\n0,3000\n5000,3000\n\n.esc\n",
       1, {"标高\"12abc\"不是一个数"}},
      {"LayAirDuct: a library 底标高 of 3000abc",
       ".combo 分类 风管\n.combo 构件 送风管\n.combo 编号 SF1\nLayAirDuct\n0,3000\n5000,3000\n\n.esc\n", 1,
       {"送风管编号SF1的底标高“3000abc”不是数值，未布置"},
       {},
       [](const fs::path& root) {
         kivtest::Sql(root / "projects" / kivtest::kDemoProjectName / "1层.DB",
                      "UPDATE records SET 参数 = 参数 || char(13) || char(10) || '底标高=3000abc' "
                      "WHERE 构件名称 = '送风管' AND 编号 = 'SF1'");
       }},
      {"KivSaveAs onto a folder", "KivSaveAs\n.file ROOT/工程.GCK\n", 1,
       {"这是一个文件夹，不是文件", "未保存工程库文件"}, {},
       [](const fs::path& root) { fs::create_directories(root / "工程.GCK"); }, {}, true},
      {"KivSaveAs with a name of 200 characters and more",
       "KivSaveAs\n.file ROOT/" + long200 + long200 + ".GCK\n", 1, {"文件名过长"}, {"filesystem error"},
       nullptr, {}, true},
  });
}

TEST_F(TypedInput, EscapeAndRefusalsKeepWhatWasDoneAndOnlyThat) {
  const std::string basement = ".combo 楼层 地下1层\nKivSwitchFloor\n";
  runCases({
      {"Escape at the first prompt of a layout command leaves no layer",
       ".combo 分类 管道\n.combo 构件 热给水管\n.combo 编号 RJ1\nLayPipe\n.esc\n", 0, {}},
      {"LayPipe cancelled at its first point, then U takes back the run before it",
       kJ1 + "LayPipe\n.palette 3000 3000\n0,5000\n5000,5000\n\n.esc\nLayPipe\n.esc\nU\n", 0, {"LayPipe"}},
      {"COPY then Escape keeps the copy; U takes it back",
       "COPY\n.pick 2500,0\n\n0,0\n0,1000\n.esc\n.dump DUMP\nU\n", 0, {}, {}, nullptr,
       {"[[0,1000,0],[5000,1000,0]]"}},
      {"KivGjType cancelled changes no library", "KivGjType\n.esc\n", 0, {"继续吗", "未作任何修改"}},
      {"KivGjType done, then U", "KivGjType\nY\nU\n", 0, {"追加“区域”(U可撤销)"}},
      {"KivSolidAll3d cancelled in its progress window keeps the model as it was",
       ".cancelprogress 正在生成楼层.....2层\nKivSolidAll3d\n", 1, {"全楼三维已取消，三维模型保持原样"}},
      {"ThroughPipe with a start elevation of 2000000 lays nothing",
       basement + ".combo 构件 消防管\n.combo 编号 XH1\nThroughPipe\n.click 2213 消防管/XH1\n.click 2214\n"
                  ".click 2212 1 3\n.set 2212 2000000\n.click 1\n.click 2\n",
       0, {"应是输入有误，所输入的值留在表中，请改正", "第1行：标高2000000超出"}},
      {"MultiPipeLine refuses a remembered number the floor lacks",
       ".combo 分类 管线\n.combo 构件 照明导线\n.combo 编号 WL1\nMultiPipeLine\n.click 1206 照明导线/WL1\n"
       ".click 209\n.click 1\n.esc\n" +
           basement + "MultiPipeLine\n.click 1\n",
       1, {"本层构件表中没有照明导线的编号WL1，未布置"}},
  });
}

// Every number a command reads, by a prompt, a palette, a window or the
// floor's tables, passes the one gate: a value no building holds is refused
// with the reason, nothing is laid with it (nor with the value it replaced),
// and a refusal that ends the command fails the script with the command's
// remaining lines unread.
TEST_F(TypedInput, EveryNumberPassesOneGateAndARefusalFailsTheScript) {
  runCases({
      {"LayPipe: a start elevation of 2000000 in the lay window lays nothing",
       kJ1 + "LayPipe\n.palette 2000000 2000000\n0,3000\n5000,3000\n8000,3000\n\n.esc\n.echo unread\n", 1,
       {"标高2000000超出±1000000mm(±1000米)，应是输入有误，未采用"}, {"unread"}},
      {"LayPipe: an elevation of 10^12 mm answered meanwhile lays nothing more",
       kJ1 + "LayPipe\n.palette 1e12 1e12\n3000,3000\n10500,3000\n\n.esc\n", 1,
       {"标高1000000000000超出±1000000mm(±1000米)，应是输入有误，未采用"}},
      {"LayPipe: a number holding \"=\" fails the script before its points",
       ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J=1\nLayPipe\n3000,3000\n10500,3000\n\n.esc\n", 1,
       {"给水管的编号不能含有\"=\""}, {"命令: 3000,3000"}},
      {"LayPipe: a number with a blank at its end is refused",
       ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 \"J1 \"\nLayPipe\n3000,3000\n10500,3000\n\n.esc\n", 1,
       {"编号前后不能有空格"}},
      {"-ARRAY: a fill angle of 1e308 fails the script",
       "-ARRAY\n.pick 2500,0\n\nP\n0,0\n4\n1e308\n.esc\n", 1, {"填充角度1e+308超出-360度～360度"}},
      {"DuctJoin: an elevation of 2000000 fails the script",
       "DuctJoin\n.pick 2500,10000\n2500,10000\n2000000\n.esc\n", 1, {"标高2000000超出-1000000mm～1000000mm"}},
      {"KivSaveAs: a folder named with a slash writes nothing",
       "KivSaveAs\n.file ROOT/\n", 1, {"这是一个文件夹，不是文件", "未保存工程库文件"}, {"工程库文件已保存"}, nullptr, {},
       true},
      {"KivSaveAs: a path through .. writes nothing",
       "KivSaveAs\n.file ROOT/projects/../x.GCK\n", 1, {"路径中不能含有\"..\""}, {}, nullptr, {}, true},
      {"KivSaveAs: an existing folder without the slash is no file",
       "KivSaveAs\n.file ROOT/projects\n", 1, {"这是一个文件夹，不是文件"}, {}, nullptr, {}, true},
      {"ZebTotalAll: a wire count of 2.5 prices nothing and fails",
       "ZebTotalAll\n", 1, {"根数\"2.5\"不是整数"}, {}, [](const fs::path& root) {
         kivtest::Sql(root / "projects" / kivtest::kDemoProjectName / "1层.DB",
                      "UPDATE records SET 参数 = replace(参数, '根数=3', '根数=2.5') WHERE 构件名称 = '照明导线'");
       }},
  });
}

// What a command leaves in the drawing passes a gate too: a result with a
// coordinate beyond the drawing's range (+-2e9 mm), whichever command makes
// it, refuses the command whole (the drawing as it was, the script failed);
// a refused answer at any prompt fails the script there, its next line never
// taken as the answer; a script line that is not UTF-8 fails the script
// before anything runs. Each case dumps the drawing before and after.
TEST_F(TypedInput, AResultBeyondTheRangeOrARefusedAnswerChangesNothingAndFailsTheScript) {
  const std::string image = "-IMAGE\nA\npicture.png\n0,-5000\n1000\n0\n";
  struct RangeCase {
    const char* name;
    std::string before;   // run first, kept
    std::string command;  // refused
    std::string said;
    std::string absent = "";
  };
  const RangeCase cases[] = {
      {"SCALE by the largest factor", "", "SCALE\n.pick 2500,0\n\n0,0\n1000000\n", "结果超出图形范围"},
      {"MIRROR about x = -1e9", "", "MIRROR\n.pick 2500,0\n\n-1000000000,0\n-1000000000,1\n\n", "结果超出图形范围"},
      {"ROTATE by 180 degrees about x = -1e9", "", "ROTATE\n.pick 2500,0\n\n-1000000000,0\n180\n",
       "结果超出图形范围"},
      {"COPY by nearly 2e9", "", "COPY\n.pick 2500,0\n\n-999999999,0\n999999999,0\n\n", "结果超出图形范围"},
      {"-ARRAY of two about x = -1e9", "", "-ARRAY\n.pick 2500,0\n\nP\n-1000000000,0\n2\n\n\n",
       "结果超出图形范围"},
      {"KivImageScale to 3e9 mm", image,
       "KivImageScale\n.pick 0,-4500\n0,-5000\n1\n.set 1200 3000000\n.click 1\n",
       "比例因子3000000超出0.000001～1000000"},
      {"SCALE: a refused factor is not followed by the next line", "", "SCALE\n.pick 2500,0\n\n0,0\n1e9\n2\n",
       "比例因子1000000000超出0.000001～1000000"},
      {"-ARRAY: 10001 items, then a plausible count", "", "-ARRAY\n.pick 2500,0\n\nP\n0,0\n10001\n4\n\n\n",
       "项目数目10001超出1～10000"},
      {"MOVE: a point beyond the range, then a plausible one", "", "MOVE\n.pick 2500,0\n\n0,0\n1000000001,0\n1000,0\n",
       "点超出图形范围"},
      {"KivImageScale: a distance of 0, then 5000", image,
       "KivImageScale\n.pick 0,-4500\n0,-5000\n0\n5000\n", "距离必须大于零",
       "修改了"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = kivtest::CopySandbox(base_, "kiv_result_range_");
    const fs::path a = root / "a.jsonl", b = root / "b.jsonl";
    const std::string script = ".keepgoing\n" + kOpen + kJ1 + c.before + ".dump " + a.string() + "\n" + c.command +
                               ".dump " + b.string() + "\n";
    int status = -1;
    const std::string out = kivtest::RunHost(root, script, &status, {}, "range");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (!c.absent.empty()) EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << out;
    EXPECT_EQ(kivtest::BytesOf(a), kivtest::BytesOf(b)) << out;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A line that is not UTF-8 fails the script, named, before anything runs.
  const fs::path root = kivtest::CopySandbox(base_, "kiv_result_range_");
  int status = -1;
  const std::string out = kivtest::RunHost(root, "LINE\n0,0\n\xff\xfe" "5000,0\n\n", &status, {}, "utf8");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("line 3: the line is not UTF-8 text"), std::string::npos) << out;
  EXPECT_EQ(out.find("命令: LINE"), std::string::npos) << out;
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A command that can do nothing says why on a line of its own and fails the
// script, its remaining lines unread; one that refused claims no change.
TEST_F(TypedInput, ACommandThatCanDoNothingSaysWhyAndFails) {
  const std::string basement = ".combo 楼层 地下1层\nKivSwitchFloor\n";
  std::vector<Case> cases = {
      {"KivSaveAs with an empty name is refused, not cancelled", "KivSaveAs\n.file \"\"\n.echo unread\n", 1,
       {"工程库文件名为空，未保存工程库文件。"}, {"unread", "未选择保存位置"}, nullptr, {}, true},
      {"KivSaveAs: Escape at its file dialog is a cancel", "KivSaveAs\n.esc\n.echo after-cancel\n", 0,
       {"未选择保存位置，未保存工程库文件。", "after-cancel"}, {}, nullptr, {}, true},
      {"a refused LayPipe claims no change of layers",
       kJ1 + "LayPipe\n.palette 2000000 2000000\n0,3000\n5000,3000\n\n.esc\n", 1, {"未采用"}, {"项图层等记录"}},
      {"the supports of a floor whose table has none", basement + "PipeSupport_Auto\n", 1,
       {"\n本层构件表中没有管道支架的编号，未布置"}},
  };
  // The point components, runs and supports of the basement, whose table
  // holds none of their numbers: each refuses before its first prompt.
  for (const char* command : {"GPS_Acc", "Switch_Sel", "LightRect", "OpeningSide", "LayWaterPipe", "Coil"})
    cases.push_back({command, basement + command + "\n6000,9000\n.echo unread\n", 1,
                     {std::string("命令: ") + command + "\n本层构件表中没有"}, {"unread", "指定"}});
  runCases(cases);
}

// Every registered command, one after the other on the baseline drawing,
// has every field of the dialog or palette it opens filled with 1e308, nan
// and 12abc in turn and confirmed, then is given a pick of the pipe, Enter,
// a point and then values no building holds (1e308, nan, 12abc, 2000000,
// 10001, -0) at whatever prompts it asks: each field and each number prompt
// refuses them with the reason, so the drawing keeps only finite
// coordinates within the drawing's range, and no command throws.
TEST_F(TypedInput, NoCommandLetsAValueNoBuildingHoldsIntoTheDrawing) {
  const fs::path root = kivtest::CopySandbox(base_, "kiv_typed_input_sweep_");
  int status = -1;
  const std::vector<std::string> commands = registeredCommands(root);
  ASSERT_GT(commands.size(), 200u);
  std::string script = ".keepgoing\n" + kOpen;
  for (const std::string& c : commands) {
    script += c + "\n.fill 1e308\n.fill nan\n.fill 12abc\n";
    script += ".pick 2500,0\n\n0,0\n1e308\nnan\n12abc\n2000000\n10001\n-0\n.esc\n.esc\n";
  }
  const fs::path dump = root / "sweep.jsonl";
  script += ".dump " + dump.string() + "\n";
  const std::string out = kivtest::RunHost(root, script, &status, {}, "sweep");
  EXPECT_TRUE(status == 0 || status == 1) << "cadhost did not end by itself: " << status;
  EXPECT_EQ(out.find(" 出错"), std::string::npos) << out.substr(0, 4000);
  // The fields' refusals, by the default gate of every number field.
  EXPECT_NE(out.find("超出图形范围(须在±2000000000以内)"), std::string::npos) << out.substr(0, 3000);
  EXPECT_NE(out.find("请输入一个数字。"), std::string::npos);
  std::ifstream in(dump);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("inf"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  const std::regex number(R"([-+]?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?)");
  // Numbers, not handles: a handle is a quoted hexadecimal string ("2E10").
  auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<std::size_t>(it->position()), end = at + it->str().size();
    if ((at > 0 && (text[at - 1] == '"' || word(text[at - 1]))) || (end < text.size() && word(text[end]))) continue;
    const double v = std::strtod(it->str().c_str(), nullptr);
    EXPECT_LE(std::fabs(v), 1e9) << it->str();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Every registered command, run with a plain set of answers (a pick of the
// pipe, Enter, two points, Enter) and with Escape at its first prompt, ends
// with a line saying what it did or that it did nothing: never with a
// prompt, and never without a word.
TEST_F(TypedInput, EveryCommandEndsWithALineOfItsOwn) {
  const fs::path root = kivtest::CopySandbox(base_, "kiv_typed_input_ends_");
  const std::vector<std::string> commands = registeredCommands(root);
  ASSERT_GT(commands.size(), 200u);
  for (const char* answers : {"\n.pick 2500,0\n\n0,0\n1000,1000\n\n.esc\n.esc\n", "\n.esc\n.esc\n"}) {
    SCOPED_TRACE(answers);
    std::string script = ".keepgoing\n" + kOpen;
    for (const std::string& c : commands) script += c + answers;
    int status = -1;
    const std::string out = kivtest::RunHost(root, script, &status, {}, "ends");
    EXPECT_TRUE(status == 0 || status == 1) << "cadhost did not end by itself: " << status;
    std::set<std::string> ran;
    for (const auto& [name, lines] : commandOutputs(out, commands)) {
      if (std::find(commands.begin(), commands.end(), name) == commands.end()) continue;
      ran.insert(name);
      EXPECT_TRUE(!lines.empty() && !onlyAsks(lines.back()))
          << name << " ends without a word: " << (lines.empty() ? std::string("(nothing)") : lines.back());
    }
    EXPECT_EQ(ran.size(), commands.size());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A pick of something that is not what the prompt asks for (a plain line,
// or a component of another kind) says what was picked and what is wanted,
// and fails the script there (typed at the keyboard the prompt asks again):
// one table over the pick routines.
TEST_F(TypedInput, AWrongPickSaysWhatWasPickedAndWhatIsWanted) {
  const std::string line = "LINE\n0,-20000\n5000,-20000\n\n";
  struct Pick {
    const char* command;
    const char* at;      // where the pick goes
    const char* said;    // what the command line says
  };
  const Pick picks[] = {
      {".combo 构件 三通\n.combo 编号 ST1\nDuctTee", "2500,-20000", "所选的是直线，应选择"},
      {".combo 构件 三通\n.combo 编号 ST1\nDuctTee", "2500,0", "所选的是构件“给水管”，应选择"},
      {"BreakPipeLine", "2500,-20000", "所选的是直线，应选择"},
      {"BreakPipeLine", "2500,10000", "所选的是构件“送风管”，应选择"},
      {"GPS_Valve", "2500,10000", "所选的是构件“送风管”，应选择"},
      {"Switch_Sel", "2500,0", "所选的是构件“给水管”，应选择"},
      {"SideOnLine", "2500,0", "所选的是构件“给水管”，应选择"},
      {"PGradient", "2500,-20000", "所选的是直线，应选择"},
      // A picture command's own check goes through the gate too (it used to
      // ask again by itself and take the next line as the pick).
      {"KivImageScale", "2500,-20000", "你选择的不是图片!"},
  };
  std::vector<Case> cases;
  for (const Pick& p : picks)
    cases.push_back({p.command, line + p.command + "\n.pick " + p.at + "\n.esc\n.esc\n", 1, {p.said}, {}, nullptr,
                     {}, true});
  runCases(cases);
}

// A run of several pipes given a point beyond the range (or text that is no
// option) at "指定下一点": the script fails on that line at once, with a few
// lines of output, and what the run laid before it is taken back. (It used
// to ask for ever, answering itself with Escape.)
TEST_F(TypedInput, AMultiLineRunGivenARefusedPointFailsAtOnce) {
  struct Run {
    const char* combos;
    const char* item;
    const char* refused;
  };
  const Run runs[] = {
      {".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nMultiPipe\n", "给水管/J1", "2000000000,0"},
      {".combo 分类 管线\n.combo 构件 照明导线\n.combo 编号 WL1\nMultiPipeLine\n", "照明导线/WL1", "ZZZ"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.combos);
    const fs::path root = kivtest::CopySandbox(base_, "kiv_typed_input_multiline_");
    const fs::path a = root / "a.jsonl", b = root / "b.jsonl";
    const std::string script = ".keepgoing\n" + kOpen + ".dump " + a.string() + "\n" + r.combos + ".click 1206 " +
                               r.item + "\n.click 209\n.click 1\n90000,30000\n91000,30000\n91000,31000\n" +
                               r.refused + "\n92000,31000\n\n\n.dump " + b.string() + "\n";
    std::ofstream(root / "multi.scr") << script;
    int status = -1;
    // The time limit only keeps a run that asks for ever from holding the suite.
    const std::string out = kivtest::runShell(
        "timeout 120 " + kivtest::HostCommand(root, root / "projects", root / "multi.scr"), &status);
    EXPECT_EQ(status, 1) << out.substr(0, 3000);
    EXPECT_LT(out.size(), 20000u) << out.substr(0, 3000);
    EXPECT_NE(out.find("multi.scr: line 15: "), std::string::npos) << out.substr(0, 3000);
    ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << out.substr(0, 3000);
    EXPECT_EQ(kivtest::BytesOf(a), kivtest::BytesOf(b)) << out.substr(0, 3000);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

// A module command's own check of an answer (a run that cannot be sloped
// or joined, a point at a duct's end, equal elevations, a palette's value,
// an arc through three points in line) is made by the host with the
// prompt: in a script the command fails on the refused line (the plausible
// line after it never taken), what it drew is taken back and no undo step
// is left: U after it takes back the marker line drawn before, so the
// drawing is as it was. The refused line is marked "!".
TEST_F(TypedInput, AModuleCheckRefusesItsAnswerOnItsLineAndLeavesNoStep) {
  const std::string riser = kJ1 + "Pipe_Vert\n.palette 0 3000\n8000,5000\n\n.esc\n";
  const std::string parallel = kJ1 + "LayPipe\n.palette 2000 2000\n0,3000\n5000,3000\n\n.esc\n";
  struct Check {
    const char* name;
    std::string before;   // run first, kept
    std::string command;  // the refused line marked "!"
    std::string said;
  };
  const Check checks[] = {
      {"PGradient: a riser picked", riser, "PGradient\n!.pick 8000,5000\n.pick 2500,0\n\n\n", "不能对立管起坡度"},
      {"PipeJoin: a second elevation equal to the first", "", "PipeJoin\n.pick 2500,0\n2000,0\n2800\n!2800\n2500\n",
       "两段管标高相等，无法生成扣管"},
      {"PipeJoin: both elevations taken by Enter", "", "PipeJoin\n.pick 2500,0\n2000,0\n\n!\n.pick 2500,0\n",
       "两段管标高相等，无法生成扣管"},
      {"PipeJoin: a parallel second pipe", parallel, "PipeJoin\n.pick 2500,0\nD\n!.pick 2500,3000\n.pick 2500,0\n",
       "管道平行，无法生成扣管"},
      {"WaterPJoin: a second elevation equal to the first", "",
       "WaterPJoin\n.pick 2500,0\n2000,0\n2800\n!2800\n2500\n", "两段管标高相等，无法生成扣管"},
      {"DuctJoin: a point at the duct's end", "", "DuctJoin\n.pick 2500,10000\n!5000,10000\n2500,10000\n",
       "扣弯点在风管端点上，无法生成扣管"},
      {"DuctJoin: a second elevation equal to the first", "",
       "DuctJoin\n.pick 2500,10000\n2500,10000\n2800\n!2800\n3200\n", "两管标高一样，无法生成扣管!"},
      {"DuctJoin: the same duct picked twice", "", "DuctJoin\n.pick 2500,10000\nD\n!.pick 1000,10000\n.pick 2500,0\n",
       "选择了相同的管线"},
      {"LightRect: a negative margin", "", kD1 + "LightRect\n.set 1203 -1000\n0,0\n!6000,6000\n0,0\n",
       "横向边距-1000超出0mm～1000000mm"},
      {"LightRect: 100000 rows", "", kD1 + "LightRect\n.set 1201 100000\n0,0\n!6000,6000\n0,0\n",
       "行数100000超出1～10000"},
      {"LightSector: the arc's third point in line with its ends", "",
       kD1 + "LightSector\n0,0\n6000,0\n!3000,0\n3000,3000\n", "三点在一条直线上，无法确定大弧。"},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    const fs::path root = kivtest::CopySandbox(base_, "kiv_module_check_");
    const fs::path a = root / "a.jsonl", b = root / "b.jsonl";
    std::string script = kOpen + c.before + ".dump " + a.string() + "\nLINE\n-90000,-90000\n-89990,-90000\n\n";
    int refused = 0, line = 0;
    for (char ch : script) line += ch == '\n';
    std::istringstream lines(c.command);
    for (std::string l; std::getline(lines, l);) {
      ++line;
      if (!l.empty() && l[0] == '!') {
        refused = line;
        l.erase(0, 1);
      }
      script += l + "\n";
    }
    ASSERT_GT(refused, 0);
    // .keepgoing lets U and the dump run after the failure.
    script = ".keepgoing\n" + script + ".esc\n.esc\nU\n.dump " + b.string() + "\n";
    ++refused;
    int status = -1;
    const std::string out = kivtest::RunHost(root, script, &status, {}, "check");
    EXPECT_EQ(status, 1) << out;
    EXPECT_LT(out.size(), 20000u) << out.substr(0, 3000);
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("check.scr: line " + std::to_string(refused) + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("命令: U\nLINE"), std::string::npos) << "U takes back the marker: no step was left\n" << out;
    ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << out;
    EXPECT_TRUE(kivtest::BytesOf(a) == kivtest::BytesOf(b)) << "the drawing changed\n" << out;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

// Every registered command is first given plausible answers, in several
// sets so that prompts behind a particular pick are reached too (a pick of
// the pipe, of the duct, a point on the duct and a number, a pick of a wire
// run, of a lamp on it, three points, Enter for a default), and the host
// writes down the kind of each prompt that read one of them (.prompts). Each
// plausible run is taken back (U) before the next command, so that every
// command learns its prompts on the drawing its cases run on. Then, at each
// kind of prompt a command asked at each depth, the command is run again
// with a value that kind of prompt refuses whatever the command (a point
// beyond the drawing's range at a point or a pick, 1e308 at a number, an
// unknown word at a keyword list or a selection, a pick at a text prompt)
// followed by the plausible line: the script fails naming that line, the
// plausible line is not taken, the drawing is as it was and U takes back the
// step before the command (it left none), within a time limit and with
// bounded output.
TEST_F(TypedInput, ARefusedAnswerAtAnyPromptFailsTheScriptAndLeavesNothing) {
  const std::vector<std::vector<std::string>> answerSets = {
      {".pick 2500,0", "", "0,0", "1000,1000", "", ".esc", ".esc"},                  // the pipe
      {".pick 2500,10000", "", "0,10000", "1000,11000", "", ".esc", ".esc"},         // the duct
      {".pick 2500,10000", "2500,10000", "3000", "", ".esc", ".esc"},                // a point on it, a number
      {".pick 6000,13000", "", "6000,13000", "6500,13000", "", ".esc", ".esc"},      // the demo's wire WL1
      {".pick C8", "", "7000,13000", "8000,13000", "", ".esc", ".esc"},              // the demo's lamp D1 on it
      {"0,0", "1000,0", "1000,1000", "", ".esc", ".esc"},                           // points first
      {"", "", "0,0", "1000,1000", "", ".esc", ".esc"},                              // Enter first (a default)
  };
  auto refusedAt = [](const std::string& kind) -> std::string {
    if (kind == "point" || kind == "pick") return "2000000000,0";
    if (kind == "number") return "1e308";
    if (kind == "keyword" || kind == "selection") return "ZZZ9";
    if (kind == "text") return ".pick 2500,0";  // a pick gives no text
    return "";
  };
  const fs::path root = kivtest::CopySandbox(base_, "kiv_typed_input_refusals_");
  std::vector<std::string> commands = registeredCommands(root);
  ASSERT_GT(commands.size(), 200u);
  // The plausible run: which line each prompt read, and its kind. Two marker
  // lines before each command and two U after it take back what it did
  // (with the first marker when it left no step).
  const fs::path trace = root / "prompts.txt";
  std::string script = ".keepgoing\n" + kOpen + ".prompts " + trace.string() + "\n";
  int line = 5;  // the next line's number
  const std::string markers = "LINE\n-90000,-90100\n-89990,-90100\n\nLINE\n-90000,-90200\n-89990,-90200\n\n";
  std::vector<std::vector<int>> firstLine(answerSets.size());  // of each command's first answer
  for (std::size_t set = 0; set < answerSets.size(); ++set)
    for (const std::string& c : commands) {
      script += markers;
      line += 8;
      firstLine[set].push_back(line + 1);
      script += c + "\n";
      for (const std::string& a : answerSets[set]) script += a + "\n";
      script += "U\nU\n";
      line += 3 + int(answerSets[set].size());
    }
  int status = -1;
  const std::string learnt = kivtest::RunHost(root, script, &status, {}, "learn");
  ASSERT_TRUE(status == 0 || status == 1) << "cadhost did not end by itself: " << status;
  std::map<int, std::string> kindAt;
  {
    std::ifstream in(trace);
    int n = 0;
    std::string kind;
    while (in >> n >> kind) kindAt.emplace(n, kind);  // the first read of a line
  }
  // Every set leads some command past its first answer (a set whose pick
  // found nothing would reach no prompt of its own).
  for (std::size_t set = 0; set < answerSets.size(); ++set) {
    std::size_t past = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) past += kindAt.count(firstLine[set][i] + 1);
    EXPECT_GT(past, 0u) << "answer set " << set << " reaches no second prompt";
  }

  // The cases: the first prompt of each kind at each depth a command asked
  // (a prompt several sets reach at the same depth is one case).
  struct Refusal {
    std::string command, kind;
    std::size_t set;       // the answers given
    std::size_t answered;  // plausible lines before the refused one
  };
  std::vector<Refusal> cases;
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::set<std::pair<std::string, std::size_t>> seen;  // the kinds met, at their depth
    for (std::size_t set = 0; set < answerSets.size(); ++set)
      for (std::size_t j = 0; j < answerSets[set].size(); ++j) {
        auto it = kindAt.find(firstLine[set][i] + int(j));
        if (it == kindAt.end() || refusedAt(it->second).empty() || !seen.insert({it->second, j}).second) continue;
        cases.push_back({commands[i], it->second, set, j});
        kinds.insert(it->second);
      }
  }
  // Every kind of prompt with a refused value was met.
  for (const char* kind : {"point", "pick", "number", "keyword", "selection", "text"})
    EXPECT_TRUE(kinds.count(kind)) << kind;

  // The cases in batches, each batch one run: a marker line drawn first, the
  // case, then U and a dump of the drawing.
  const auto tablesBefore = stateOf(root);
  const fs::path before = root / "before.jsonl";
  constexpr std::size_t kBatch = 40;
  for (std::size_t from = 0; from < cases.size(); from += kBatch) {
    std::string text = ".keepgoing\n" + kOpen + ".dump " + before.string() + "\n";
    int n = 5;
    struct Placed {
      std::size_t index;
      int refusedLine;
      fs::path dump;
    };
    std::vector<Placed> placed;
    auto add = [&](const std::string& l) {
      text += l + "\n";
      ++n;
    };
    const std::size_t to = std::min(cases.size(), from + kBatch);
    for (std::size_t k = from; k < to; ++k) {
      const Refusal& c = cases[k];
      add(".echo @@case " + std::to_string(k));
      add("LINE");
      add("-90000,-90000");
      add("-89990,-90000");
      add("");
      add(c.command);
      const std::vector<std::string>& plausible = answerSets[c.set];
      for (std::size_t j = 0; j < c.answered; ++j) add(plausible[j]);
      const int refused = n;
      add(refusedAt(c.kind));
      add(plausible[c.answered]);
      add(".esc");
      add(".esc");
      add("U");
      const fs::path dump = root / ("case" + std::to_string(k) + ".jsonl");
      add(".dump " + dump.string());
      placed.push_back({k, refused, dump});
    }
    add(".echo @@end");
    const fs::path file = root / "refusals.scr";
    std::ofstream(file) << text;
    status = -1;
    const std::string out =
        kivtest::runShell("timeout 300 " + kivtest::HostCommand(root, root / "projects", file), &status);
    ASSERT_EQ(status, 1) << "the batch did not end by itself (" << status << ") after: "
                         << out.substr(out.rfind("@@case") == std::string::npos ? 0 : out.rfind("@@case"), 2000);
    const std::string drawing = kivtest::BytesOf(before);
    for (std::size_t p = 0; p < placed.size(); ++p) {
      const Refusal& c = cases[placed[p].index];
      SCOPED_TRACE(c.command + " at its " + c.kind + " prompt (line " + std::to_string(placed[p].refusedLine) + ")");
      const std::string mark = "@@case " + std::to_string(placed[p].index) + "\n";
      const std::size_t at = out.find(mark);
      ASSERT_NE(at, std::string::npos) << out.substr(0, 3000);
      const std::size_t end = out.find("@@", at + mark.size());
      const std::string part = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      EXPECT_LT(part.size(), 20000u) << part.substr(0, 3000);
      EXPECT_NE(out.find("refusals.scr: line " + std::to_string(placed[p].refusedLine) + ": "), std::string::npos)
          << part;
      // U takes back the marker line: the refused command left no step.
      EXPECT_NE(part.find("命令: U\nLINE"), std::string::npos) << part;
      EXPECT_EQ(kivtest::BytesOf(placed[p].dump), drawing) << part;
    }
  }
  const auto tablesAfter = stateOf(root);
  for (const auto& [name, bytes] : tablesBefore) {
    if (name.ends_with(".DWG")) continue;
    auto it = tablesAfter.find(name);
    ASSERT_NE(it, tablesAfter.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " changed";
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
