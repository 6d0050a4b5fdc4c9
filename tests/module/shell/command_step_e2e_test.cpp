// A command's files are one step, end to end through cadhost on copies of
// the demo project: the colour manager's library and drawing, and the two
// writes of FloorPFittings' floor table, killed at any write or failing, are
// all as before or all as after once the project opens again; every file
// any registered command writes into the project or the installation's
// working folder is kept by a step first; and the messages of failed writes
// name a full disk as such and write every path with '/'.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/shell/two_programs.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::kLayJ1;
using kivtest::kOnFloor1;
using kivtest::runShell;

class CommandStepE2E : public testing::Test {
 public:
  void SetUp() override {
    if (!kivtest::HaveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
    base_ = kivtest::MakeDemoSandbox("kiv_command_step_");
    int opened = -1;
    const std::string out = kivtest::RunHost(base_, ".echo ready\n", &opened);
    ASSERT_EQ(opened, 0) << out;
  }
  void TearDown() override {
    for (const fs::path& r : roots_) fs::remove_all(r);
    if (!base_.empty()) fs::remove_all(base_);
  }
  fs::path copy(const std::string& tag) {
    const fs::path root = base_.string() + "_" + tag;
    fs::remove_all(root);
    fs::copy(base_, root, fs::copy_options::recursive);
    roots_.push_back(root);
    return root;
  }
  static fs::path projectOf(const fs::path& root) { return root / "projects" / kivtest::kDemoProjectName; }
  static fs::path libraryOf(const fs::path& root) { return root / "suite" / "用户" / "系统文件" / "构件库.DB"; }
  // Runs a script with settings in the environment ("NAME=value ...").
  static std::string run(const fs::path& root, const std::string& env, const std::string& script, int* status) {
    std::ofstream(root / "step.scr") << script;
    return runShell(env + " " + kivtest::HostCommand(root, root / "projects", root / "step.scr") + " 2>&1", status);
  }
  fs::path base_;
  std::vector<fs::path> roots_;
};

const std::string kColourOk = "KivColorManage\n.select 301 给排水\n.select 294 给水管\n.click 298\n1\n.click 1\n";
const std::string kColourQuery = "SELECT 颜色 FROM records WHERE 构件名称='给水管'";

// Killed at the Nth write reaching the disk, for every N until the run ends
// by itself, the files `state` reads are, once the project opened again, as
// before the script or as after it; some kills fell inside the step.
template <class State>
void killedAtEveryWrite(CommandStepE2E* test, fs::path (CommandStepE2E::*copy)(const std::string&),
                        const std::string& script, State state) {
  const fs::path done = (test->*copy)("done");
  int status = -1;
  std::string out = kivtest::RunHost(done, script, &status);
  ASSERT_EQ(status, 0) << out;
  const fs::path fresh = (test->*copy)("fresh");
  const auto before = state(fresh), after = state(done);
  ASSERT_NE(before, after);
  int undone = 0;
  bool ended = false;
  for (int kill = 1; kill <= 60 && !ended; ++kill) {
    SCOPED_TRACE("killed at write " + std::to_string(kill));
    const fs::path root = (test->*copy)("kill");
    std::ofstream(root / "kill.scr") << script;
    runShell("KIV_KILL_AT_WRITE=" + std::to_string(kill) + " " +
                 kivtest::HostCommand(root, root / "projects", root / "kill.scr") + " >/dev/null 2>&1",
             &status);
    ended = status == 0;
    out = kivtest::RunHost(root, ".echo ready\n", &status);
    EXPECT_EQ(status, 0) << out;
    const auto now = state(root);
    EXPECT_TRUE(now == before || now == after) << out;
    if (out.find("已整体撤回") != std::string::npos) ++undone;
    for (const fs::path& folder : {root / "projects" / kivtest::kDemoProjectName, root / "suite" / "用户" / "系统文件"})
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // (Files kept by a step killed just after its journal went count
        // for nothing; the next step removes them.)
        EXPECT_TRUE(name.find(".kivtmp.") == std::string::npos && name != "~step.journal" && !name.ends_with(".lock"))
            << "left in " << folder << ": " << name;
      }
    fs::remove_all(root);
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(undone, 0);
}

TEST_F(CommandStepE2E, FloorPFittingsKilledAtAnyWriteLeavesItsTableAsBeforeOrAsAfter) {
  killedAtEveryWrite(this, &CommandStepE2E::copy, kOnFloor1 + "FloorPFittings\n", [](const fs::path& root) {
    return kivtest::Sql(projectOf(root) / "1层.DB", "SELECT * FROM records ORDER BY _ord");
  });
}

// The library's colour and the drawing the OK saves: changed together.
TEST_F(CommandStepE2E, TheColourManagerKilledAtAnyWriteChangesLibraryAndDrawingTogether) {
  killedAtEveryWrite(this, &CommandStepE2E::copy, kOnFloor1 + kColourOk, [](const fs::path& root) {
    return std::make_pair(kivtest::Sql(libraryOf(root), kColourQuery), kivtest::BytesOf(projectOf(root) / "1层.DWG"));
  });
}

// A write of the colour manager's OK that fails (the library on a full
// disk, or the drawing): the action fails naming the file and why, and the
// library and every file of the project stay as they were.
TEST_F(CommandStepE2E, TheColourManagersFailedWriteChangesNeitherLibraryNorDrawing) {
  struct Case {
    const char* what;
    std::string env, before;  // how the write fails
    std::string said;         // the file and the reason named
  };
  const std::vector<Case> cases = {
      {"the library", "", ".failwrite 构件库.DB\n", "构件库.DB(磁盘已满)"},
      {"the drawing", "KIV_FAIL_WRITE=1层.DWG", "", "1层.DWG(磁盘已满)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("fail");
    const std::string library = kivtest::Sql(libraryOf(root), kColourQuery);
    const auto files = kivtest::FilesOf(projectOf(root));
    int status = -1;
    const std::string out = run(root, c.env, kOnFloor1 + c.before + kColourOk, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(kivtest::Sql(libraryOf(root), kColourQuery), library);
    EXPECT_TRUE(kivtest::FilesOf(projectOf(root)) == files) << out;
    fs::remove_all(root);
  }
}

// Every registered command of the plug-in, run from a script with its
// prompts answered by Escape: each file it replaces or deletes in the
// project folder or the installation's working folder was kept by a step
// first. A new command is in the list without a change here.
TEST_F(CommandStepE2E, EveryFileAnyCommandWritesIsKeptByAStepFirst) {
  int status = -1;
  const std::string listing = kivtest::RunHost(base_, ".commands\n", &status);
  ASSERT_EQ(status, 0) << listing;
  std::vector<std::string> commands;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string group, name;
    if (!(words >> group >> name) || group == "ACAD") continue;
    commands.push_back(name);
  }
  // The host's saves too.
  commands.push_back("QSAVE");
  ASSERT_GT(commands.size(), 100u) << listing;
  // A floor with a run of its own, so that the commands have work.
  std::string script = ".keepgoing\n" + kOnFloor1 + kLayJ1;
  for (const std::string& name : commands) script += name + "\n.esc\n.esc\n.esc\n" + kOnFloor1;
  const fs::path root = copy("registry");
  const fs::path trace = root / "writes.txt";
  run(root, "KIV_TRACE_WRITES=" + kivtest::quoted(trace), script, &status);
  const std::set<fs::path> folders = {fs::canonical(projectOf(root)),
                                      fs::canonical(root / "suite" / "用户" / "系统文件")};
  std::ifstream in(trace);
  int inStep = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3) continue;
    const fs::path file = line.substr(2);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
    if (!folders.count(folder)) continue;
    EXPECT_EQ(line[0], '1') << "written outside a step: " << file;
    inStep += line[0] == '1';
  }
  // The commands wrote: the trace is no empty pass.
  EXPECT_GT(inStep, 0);
}

// The messages of failed writes, in one table: a full disk named as such in
// the command line's words, every path written with '/'.
TEST_F(CommandStepE2E, FailedWritesNameAFullDiskAndWritePathsWithSlashes) {
  struct Case {
    const char* what;
    std::string env, script;
    std::vector<std::string> said;
  };
  const std::string project = "/projects/" + kivtest::kDemoProjectName + "/";
  const std::vector<Case> cases = {
      {"QSAVE", "KIV_FAIL_WRITE=1层.DWG", kOnFloor1 + "LINE\n0,0\n100,0\n\nQSAVE\n", {project + "1层.DWG(磁盘已满)"}},
      {"a floor switch saving the floor it leaves", "KIV_FAIL_WRITE=1层.DWG",
       kOnFloor1 + "LINE\n0,0\n100,0\n\n.combo 楼层 2层\nKivSwitchFloor\n", {project + "1层.DWG(磁盘已满)"}},
      {"the archive's copy of a table", "KIV_FAIL_WRITE=1层.DB", "KivSaveAs\n.file 示例工程.GCK\n",
       {project + "1层.DB复制失败(磁盘已满)"}},
      {"a take-off that cannot read a line", "",
       "ZebTotalAll\n", {project + "1层.DB第2行"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("messages");
    if (c.said.front().find("第2行") != std::string::npos)
      kivtest::Sql(projectOf(root) / "1层.DB",
                   "UPDATE records SET 参数 = 参数 || char(13,10) || 'a' || char(1) || 'b' WHERE _ord = 2");
    int status = -1;
    const std::string out = run(root, "cd " + kivtest::quoted(root) + " && " + c.env, c.script, &status);
    EXPECT_EQ(status, 1) << out;
    for (const std::string& s : c.said) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    EXPECT_EQ(out.find('\\'), std::string::npos) << out;
    fs::remove_all(root);
  }
}

// A full disk met as the table library opens a table's work file for
// writing (the system refuses the open: SQLite would open it for reading
// instead and then say the table is read-only) is named as a full disk.
// The failure is injected with strace at that one open, found by a run
// traced first (without the leak checker, which cannot run under a tracer).
TEST_F(CommandStepE2E, AFullDiskAtTheOpenOfATablesWorkFileIsNamedAsSuch) {
  if (runShell("command -v strace").empty()) GTEST_SKIP() << "strace missing";
  const std::string script = kOnFloor1 + kColourOk;
  const fs::path traced = copy("traced");
  int status = -1;
  run(traced, "env ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o " + kivtest::quoted(traced / "opens.txt"), script, &status);
  ASSERT_EQ(status, 0);
  // The library's work file opened by SQLite (without O_EXCL, not
  // following links), counted among its process's opens.
  std::ifstream in(traced / "opens.txt");
  std::string pid;
  int nth = 0, at = 0;
  for (std::string line; std::getline(in, line) && at == 0;) {
    const std::string who = line.substr(0, line.find(' '));
    if (line.find("openat(") == std::string::npos) continue;
    if (pid.empty()) pid = who;
    if (who != pid) continue;
    ++nth;
    if (line.find(".DB.kivtmp.") != std::string::npos && line.find("O_NOFOLLOW") != std::string::npos) at = nth;
  }
  ASSERT_GT(at, 0) << "no open of a table's work file traced";
  const fs::path root = copy("full");
  const std::string library = kivtest::Sql(libraryOf(root), kColourQuery);
  const std::string out = run(root, "env ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=openat -e inject=openat:error=ENOSPC:when=" +
                                        std::to_string(at),
                              script, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("构件库.DB(磁盘已满)"), std::string::npos) << out;
  EXPECT_EQ(out.find("没有写入权限"), std::string::npos) << out;
  EXPECT_EQ(kivtest::Sql(libraryOf(root), kColourQuery), library);
}

}  // namespace
