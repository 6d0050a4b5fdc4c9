// A command's files are one step, end to end through cadhost on copies of
// the demo project: the colour manager's library and drawing, and the two
// writes of FloorPFittings' floor table, killed at any write or failing, are
// all as before or all as after once the project opens again; another
// program's writer waits for a step under way and refuses naming it; every
// file any registered command writes into the project or the installation's
// working folder is kept by a step first; and the messages of failed writes
// name a full disk as such and write every path with '/'.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/shell/two_programs.h"
#include "tests/support/lock_probe.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::kLayJ1;
using kivtest::kOnFloor1;
using kivtest::runShell;

class CommandStepE2E : public kivtest::OpenedSandboxTest {
 public:
  static fs::path libraryOf(const fs::path& root) { return root / "suite" / "用户" / "系统文件" / "构件库.DB"; }
  // Runs a script with settings in the environment ("NAME=value ...").
  static std::string run(const fs::path& root, const std::string& env, const std::string& script, int* status) {
    std::ofstream(root / "step.scr") << script;
    return runShell(env + " " + kivtest::HostCommand(root, root / "projects", root / "step.scr") + " 2>&1", status);
  }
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

// Whether the process `pid` holds the lock on a lock file: someone holds it
// and its record names that process.
bool lockHeldBy(const fs::path& lockFile, pid_t pid) {
  std::istringstream record(kivtest::textOf(lockFile));
  std::string host, holder;
  std::getline(record, host);
  std::getline(record, holder);
  return kivtest::lockTaken(lockFile) && holder == std::to_string(pid);
}

// A step holds its folder's write lock from its first file there to its
// end: program A's command, stopped at every write inside its step (its
// journal in a folder), holds the write lock of each folder its step has a
// journal in, so that program B's writer waits for it, then refuses naming
// A, and writes nothing. Let go on, A's step ends whole. The cases: a
// through pipe over 2层 and 3层, and the colour manager's library and
// drawing (whose drawing save takes no lock of its own).
TEST_F(CommandStepE2E, AStepHoldsItsFoldersWriteLocksToItsEndAndOtherWritersWait) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a through pipe", kOnFloor1 + kivtest::kThroughPipeJ2},
      {"the colour manager", kOnFloor1 + kColourOk},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    int inside = 0;
    bool ended = false, refused = false;
    for (int stop = 1; stop <= 16 && !ended; ++stop) {
      SCOPED_TRACE("stopped at write " + std::to_string(stop));
      const fs::path root = copy("stand");
      const fs::path project = projectOf(root), working = libraryOf(root).parent_path();
      kivtest::Program a;
      ::setenv("KIV_STOP_AT_WRITE", std::to_string(stop).c_str(), 1);
      a.start(root, "a", script);
      ::unsetenv("KIV_STOP_AT_WRITE");
      int st = 0;
      ASSERT_EQ(::waitpid(a.pid, &st, WUNTRACED), a.pid);
      if (!WIFSTOPPED(st)) {
        ended = WIFEXITED(st) && WEXITSTATUS(st) == 0;
        a.pid = -1;  // it ended before that write
        continue;
      }
      for (const fs::path& folder : {project, working})
        if (fs::exists(folder / "~step.journal")) {
          ++inside;
          EXPECT_TRUE(lockHeldBy(os::folderWriteLockFile(folder), a.pid)) << folder;
        }
      if (!refused && fs::exists(project / "~step.journal")) {
        refused = true;
        const auto tables = kivtest::TablesOf(project);
        const fs::path trace = root / "b.writes";
        int status = -1;
        const std::string out =
            run(root, "KIV_LOCK_WAIT_MS=300 KIV_TRACE_WRITES=" + kivtest::quoted(trace), "GjRebuildAll\n", &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("进程 " + std::to_string(a.pid)), std::string::npos) << out;
        EXPECT_TRUE(kivtest::TablesOf(project) == tables) << out;
        const std::string written = kivtest::textOf(trace);
        EXPECT_EQ(written.find(project.string()), std::string::npos) << written;
      }
      ::kill(a.pid, SIGCONT);
      EXPECT_EQ(a.finish(), 0) << a.out();
      EXPECT_FALSE(fs::exists(project / "~step.journal"));
      EXPECT_FALSE(fs::exists(working / "~step.journal"));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(refused);
    EXPECT_GT(inside, 1);
  }
}

// Every registered command of the plug-in, run from a script with its
// prompts given plausible answers (a pick, Enter, two points, Enter, then
// Escapes; and once more after a Yes), so that the commands reach their
// writes (most change only the drawing, which the saves write): each file it
// replaces, renames or copies over, renames away or deletes in the project
// folder or the installation's working folder was kept first, by the step
// or (the take-off's result tables) by its writer's own record. A new
// command is in the list without a change here.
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
  const std::vector<std::vector<std::string>> answerSets = {
      {".pick 2500,0", "", "0,0", "1000,1000", "", ".esc", ".esc", ".esc"},
      {"Y", ".pick 2500,0", "", "0,0", "1000,1000", "", ".esc", ".esc", ".esc"},
  };
  // A floor with a run of its own, so that the commands have work.
  std::string script = ".keepgoing\n" + kOnFloor1 + kLayJ1;
  for (const auto& answers : answerSets)
    for (const std::string& name : commands) {
      script += name + "\n";
      for (const std::string& a : answers) script += a + "\n";
      script += kOnFloor1;
    }
  const fs::path root = copy("registry");
  const fs::path trace = root / "writes.txt";
  run(root, "KIV_TRACE_WRITES=" + kivtest::quoted(trace), script, &status);
  const std::set<fs::path> folders = {fs::canonical(projectOf(root)),
                                      fs::canonical(root / "suite" / "用户" / "系统文件")};
  // Each line: what kept the file (0 nothing, 1 the step, 2 its writer's
  // record), the command, the file.
  std::ifstream in(trace);
  std::set<std::string> wrote;
  int kept = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (tab1 != 1 || tab2 == std::string::npos) continue;
    const std::string command = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const fs::path file = line.substr(tab2 + 1);
    std::error_code ec;
    if (!folders.count(fs::weakly_canonical(file.parent_path(), ec))) continue;
    EXPECT_TRUE(line[0] == '1' || line[0] == '2') << command << " wrote outside a step: " << file;
    kept += line[0] != '0';
    wrote.insert(command);
  }
  // The answers take the commands to their writes: the trace is no thin pass.
  std::string names;
  for (const std::string& c : wrote) names += " " + c;
  std::printf("%zu of %zu commands wrote into the two folders:%s\n", wrote.size(), commands.size(), names.c_str());
  EXPECT_GT(kept, 0);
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
