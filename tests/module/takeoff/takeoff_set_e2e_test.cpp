// The result tables of a take-off are one set, end to end through cadhost on
// copies of the demo project: a run that is cancelled, cannot write, or finds
// an input table damaged leaves every previous result table as it was, names
// what happened and exits 1; a run killed at any moment leaves, once the
// project is opened again, the previous set or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "tests/module/takeoff/cadhost_run.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

using kivtest::HaveHost;
using kivtest::HostCommand;
using kivtest::RunHost;
using kivtest::TablesOf;
// The demo project's folder name, used to find the project inside each sandbox copy under
// projects.
const std::string kProjectName = kivtest::kDemoProjectName;

using kivtest::BytesOf;
using kivtest::FilesOf;

// Writes 4096 pseudo-random bytes over the start of an existing table, leaving the rest of the
// file; the fixed seed makes the damage the same on every run, and opening with in|out neither
// truncates the file nor creates a missing one, so a missing table gets no write at all.
void overwrite4k(const fs::path& table) {
  std::mt19937 random(34);
  std::string junk(4096, '\0');
  for (char& c : junk) c = static_cast<char>(random() & 0xff);
  std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(0);
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The base sandbox is built once for the suite with a take-off of the current floor only; tests
// work on copies of it, so the base keeps that previous set for comparison.
class TakeoffSet : public kivtest::SharedSandboxSuite<TakeoffSet> {
 protected:
  // The previous set: a take-off of the current floor; the new one (for the
  // kills) of all floors, so that the two differ.
  static void SetUpTestSuite() { MakeBase("kiv_takeoff_set_", ".combo 楼层 1层\nKivSwitchFloor\nZebTotalCur\n"); }
  // A copy of the sandbox with the previous set.
  static fs::path copyOfBase(const std::string& tag) { return CopyOfBase("kiv_takeoff_set_" + tag); }
};

// Each case damages a fresh copy or does nothing, runs a script through cadhost, and expects exit
// status 1, the case's own message, the general unchanged-results message, the project's files as
// they were, and no ~takeoff or ~region work folder left behind.
TEST_F(TakeoffSet, ARunThatCannotFinishKeepsEveryPreviousTableAndFails) {
  struct Case {
    const char* what;
    // root reaches the suite's files, such as the component library; project reaches the project's
    // own tables.
    std::function<void(const fs::path& root, const fs::path& project)> setup;
    std::string script;
    std::string said;
  };
  // A take-off of all floors, unlike the base's current-floor run, so a run that finished would
  // change the tables.
  const std::string all = ".combo 楼层 1层\nZebTotalAll\n";
  const std::string cancelled = "工程量计算已取消，原有的计算结果未改动。";
  auto none = [](const fs::path&, const fs::path&) {};
  // The cancel cases differ only in the progress text handed to .cancelprogress, one per writing
  // stage; the region case runs ZebAllArea and expects the region message, and the .failflush
  // cases make one named table fail with an I/O error when it is flushed at the commit.
  std::vector<Case> cases = {
      {"cancel in the floor loop", none, ".cancelprogress [2层]\n" + all, cancelled},
      {"cancel while 构件参数.DB is written", none, ".cancelprogress 正在写入工程量参数表\n" + all, cancelled},
      {"cancel while 001.DB is written", none, ".cancelprogress 正在汇总\n" + all, cancelled},
      {"cancel while 工程量表.DB is written", none, ".cancelprogress 正在写入工程量计算表\n" + all, cancelled},
      {"cancel in the floor detail tables", none, ".cancelprogress 正在写入[定额楼层明细]\n" + all, cancelled},
      {"cancel in the method summaries", none, ".cancelprogress 正在写入[构件做法汇总]\n" + all, cancelled},
      {"cancel in the circuit details", none, ".cancelprogress 正在写入[电气回路明细]\n" + all, cancelled},
      {"cancel in the circuit summary", none, ".cancelprogress 正在写入[电气回路汇总]\n" + all, cancelled},
      {"cancel in the region writer", none, ".cancelprogress 正在写入区域工程量定额表\nZebAllArea\n",
       "区域工程量计算已取消，原有的计算结果未改动。"},
      // The tables of the work folder reach the disk only at the commit.
      {"a table that cannot be flushed at the commit", none, ".failflush 001.DB\n" + all,
       "001.DB(Input/output error)"},
      {"the last table flushed at the commit", none, ".failflush 工程量表.DB\n" + all,
       "工程量表.DB(Input/output error)"},
      {"a region table that cannot be flushed at the commit", none, ".failflush 区域001.DB\nZebAllArea\n",
       "区域001.DB(Input/output error)"},
      {"damaged floor table", [](const fs::path&, const fs::path& p) { overwrite4k(p / "007.DB"); }, all,
       "007.DB(表已损坏或无法打开)"},
      {"damaged rule table", [](const fs::path&, const fs::path& p) { overwrite4k(p / "计算规则.DB"); }, all,
       "计算规则.DB(表已损坏或无法打开)"},
      {"damaged component library (the suite's working copy, made by the first run)",
       [](const fs::path& root, const fs::path&) {
         // The damage goes to the working copy under 用户, made by the base's run, not to the
         // template in 系统文件.
         overwrite4k(root / "suite" / "用户" / "系统文件" / "构件库.DB");
       },
       all, "构件库.DB(表已损坏或无法打开)"},
      {"damaged floor component table", [](const fs::path&, const fs::path& p) { overwrite4k(p / "2层.DB"); }, all,
       "[2层]的构件表"},
      {"a folder in place of 001.DB",
       [](const fs::path&, const fs::path& p) {
         // A folder where the table belongs, so the run cannot write 001.DB there.
         fs::remove(p / "001.DB");
         fs::create_directory(p / "001.DB");
       },
       all, "001.DB：那里是一个文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy per case, so one case's damage never reaches the next.
    const fs::path root = copyOfBase("case_");
    const fs::path project = root / "projects" / kProjectName;
    c.setup(root, project);
    // Taken after the setup, so the damaged table is part of what must stay unchanged.
    const auto before = FilesOf(project);
    int status = -1;
    const std::string out = RunHost(root, c.script, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("原有的计算结果未改动"), std::string::npos) << out;
    EXPECT_TRUE(FilesOf(project) == before) << out;
    EXPECT_FALSE(fs::exists(project / "~takeoff") || fs::exists(project / "~region"));
    fs::remove_all(root);
  }
}

TEST_F(TakeoffSet, AFullDiskKeepsThePreviousTables) {
  // Mounting a tmpfs needs root; without it, and when the mount fails, the test is skipped rather
  // than failed.
  if (::geteuid() != 0) GTEST_SKIP() << "a small disk (tmpfs) needs root";
  const fs::path root = copyOfBase("disk_");
  const fs::path disk = root / "disk";
  fs::create_directories(disk);
  if (::mount("kivtest", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    fs::remove_all(root);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // The projects go onto the 2 MB disk, so every table the run writes lands there.
  fs::copy(root / "projects", disk / "projects", fs::copy_options::recursive);
  const fs::path project = disk / "projects" / kProjectName;
  // Fill the disk up to 16 KB.
  {
    std::ofstream fill(disk / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes 4 KB blocks until a write or flush fails, that is until the disk is full.
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }
  // Shrinking the filler by 16384 bytes frees about 16 KB, too little for the run's tables; a
  // filler under 16 KB is emptied instead.
  fs::resize_file(disk / "fill", fs::file_size(disk / "fill") > 16384 ? fs::file_size(disk / "fill") - 16384 : 0);
  const auto before = FilesOf(project);
  int status = -1;
  const std::string out = RunHost(root, ".combo 楼层 1层\nZebTotalAll\n", &status, disk / "projects");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("工程量计算未能完成，原有的计算结果未改动。"), std::string::npos) << out;
  EXPECT_TRUE(FilesOf(project) == before) << out;
  ::umount(disk.c_str());
  fs::remove_all(root);
}

TEST_F(TakeoffSet, AKilledRunLeavesThePreviousOrTheNewSetOnceTheProjectOpens) {
  // The new set, and how long a whole run takes.
  const fs::path whole = copyOfBase("whole_");
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  std::string out = RunHost(whole, ".combo 楼层 1层\nZebTotalAll\n", &status);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(status, 0) << out;
  const auto previous = TablesOf(base_ / "projects" / kProjectName);
  const auto fresh = TablesOf(whole / "projects" / kProjectName);
  // The previous and new sets must differ, or a kill could not tell which one it left.
  ASSERT_NE(previous, fresh);
  fs::remove_all(whole);

  // The seed comes from the clock and is put in each trace, so a failing delay can be replayed.
  const unsigned seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  const long span = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  int sawPrevious = 0, sawNew = 0;
  for (int kill = 0; kill < 5; ++kill) {
    // A delay between a third of the whole run and all of it; a run of 900 ms gives kills between
    // 300 and 900 ms.
    const long delay = std::uniform_int_distribution<long>(span / 3, span)(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " + std::to_string(delay) + " ms");
    const fs::path root = copyOfBase("kill_");
    const fs::path project = root / "projects" / kProjectName;
    std::ofstream(root / "run.scr") << ".combo 楼层 1层\nZebTotalAll\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execl("/bin/sh", "sh", "-c", ("exec " + HostCommand(root, root / "projects", root / "run.scr")).c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(child, SIGKILL);
    // Reaping the killed child before reopening, so no host still touches the copy.
    int ignored = 0;
    ::waitpid(child, &ignored, 0);
    // The project opens again (the module loads with it), with no command.
    out = RunHost(root, "", &status);
    EXPECT_EQ(status, 0) << out;
    const auto now = TablesOf(project);
    EXPECT_TRUE(now == previous || now == fresh) << out;
    // Counted only for the printout; which set a kill leaves depends on timing, so neither count
    // is asserted.
    sawPrevious += now == previous;
    sawNew += now == fresh;
    EXPECT_FALSE(fs::exists(project / "~takeoff"));
    // No temporary .tmp file may be left in the project folder after the reopen.
    for (const auto& e : fs::directory_iterator(project))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    fs::remove_all(root);
  }
  std::printf("kills that left the previous set: %d, the new set: %d\n", sawPrevious, sawNew);
}

}  // namespace
