// Everyday situations around a take-off, end to end through cadhost on copies
// of the demo project: a second program on the same project, a full disk at
// the last tables, a script that measures before switching floors, a floor
// added by hand, a project that cannot be measured, an archive that cannot be
// written. Each case checks the exit status, the key word of what was said,
// and that the project holds the previous set or the new one whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
using kivtest::Sql;
const std::string kProjectName = kivtest::kDemoProjectName;
const std::string kAll = ".combo 楼层 1层\nKivSwitchFloor\nZebTotalAll\n";

std::string textOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tables by their records, the region tables left out (a region run
// writes only those).
std::map<std::string, std::string> tablesOf(const fs::path& project) { return kivtest::TablesOf(project, false); }

// A cadhost started in the background whose output goes to a file.
struct Background {
  pid_t pid = -1;
  fs::path log;
  void start(const fs::path& root, const std::string& script) {
    log = root / "first.out";
    std::ofstream(root / "first.scr") << script;
    const std::string cmd = "exec " + HostCommand(root, root / "projects", root / "first.scr") + " > " + quoted(log) + " 2>&1";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waits (at most two minutes) until its output holds the text.
  bool waitFor(const std::string& text) const {
    for (int i = 0; i < 12000; ++i) {
      if (textOf(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int finish() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class WholeSet : public kivtest::SharedSandboxSuite<WholeSet> {
 protected:
  static void SetUpTestSuite() {
    // The previous set: a take-off of the current floor. The new one: of all
    // floors, on a copy.
    if (!MakeBase("kiv_whole_set_", ".combo 楼层 1层\nKivSwitchFloor\nZebTotalCur\n")) return;
    const fs::path whole = copyOf("whole_");
    int status = -1;
    const std::string out = RunHost(whole, kAll, &status);
    ASSERT_EQ(status, 0) << out;
    fresh_ = tablesOf(whole / "projects" / kProjectName);
    fs::remove_all(whole);
  }
  static fs::path copyOf(const std::string& tag) { return CopyOfBase("kiv_whole_set_" + tag); }
  static std::map<std::string, std::string> fresh_;
};
std::map<std::string, std::string> WholeSet::fresh_;

// Writes the table's field for the rows where the condition holds.
void updateTable(const fs::path& table, const std::string& set, const std::string& where) {
  Sql(table, "UPDATE records SET " + set + " WHERE " + where);
}

// A small disk (tmpfs) at folder; false when this system does not let us.
bool mountSmallDisk(const fs::path& folder, const char* size) {
  fs::create_directories(folder);
  return ::geteuid() == 0 && ::mount("kivtest", folder.c_str(), "tmpfs", 0, size) == 0;
}

TEST_F(WholeSet, EachEverydayCaseLeavesAWholeSetAndSaysWhy) {
  enum class Set { Previous, New, Other };
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, const fs::path& project)> setup;
    std::string script;
    int status;
    std::string said;
    Set set;
    // A second cadhost run while the first stands at the progress message
    // hold (none when hold is empty), with its status and key word.
    std::string hold, second;
    int secondStatus = 0;
    std::string secondSaid;
    // Further checks of the project afterwards.
    std::function<void(const fs::path& project, const std::string& out)> check;
  };
  auto none = [](const fs::path&, const fs::path&) {};
  const std::string busy = "正忙";
  const std::vector<Case> cases = {
      {"two take-offs at once", none, kAll, 0, "", Set::New, "正在写入[电气回路明细]", kAll, 1, busy, {}},
      {"an open while the floor loop runs", none, kAll, 0, "", Set::New, "[2层]", "", 0, busy, {}},
      {"an open while 001.DB is written", none, kAll, 0, "", Set::New, "正在汇总", "", 0, busy, {}},
      {"a take-off while a region take-off runs", none, "ZebAllArea\n", 0, "", Set::Previous,
       "正在写入区域工程量定额表", kAll, 1, busy, {}},
      {"a full disk as the circuit summary is written", none, ".failwrite 电气回路汇总表.DB\n" + kAll, 1,
       "电气回路汇总表.DB(磁盘已满)", Set::Previous, "", "", 0, "", {}},
      {"a full disk as the component rows are written", none, ".failwrite 构件算量.DB\n" + kAll, 1,
       "构件算量.DB(磁盘已满)", Set::Previous, "", "", 0, "", {}},
      {"ZebTotalAll as the script's first command", none, "ZebTotalAll\n", 0, "", Set::New, "", "", 0, "", {}},
      {"a floor added to 007.DB with only its drawing",
       [](const fs::path&, const fs::path& p) {
         Sql(p / "007.DB", "INSERT INTO records SELECT (SELECT max(_ord) + 1 FROM records), '4层', 层高, 标高, 相同层, "
                           "砼强度等级, 砌筑砂浆 FROM records WHERE 楼层 = '3层'");
         fs::copy_file(p / "3层.DWG", p / "4层.DWG");
       },
       kAll, 0, "", Set::Other, "", "", 0, "",
       [](const fs::path& p, const std::string& out) {
         EXPECT_EQ(Sql(p / "4层.DB", "SELECT count(*) FROM records WHERE 构件分类 = '***给排水***'"), "1\n");
         EXPECT_EQ(Sql(p / "构件算量.DB", "SELECT count(*) FROM records WHERE 构件名称 = '■4层=1'"), "1\n");
         // The 3层 drawing under another name: as many rows under 4层 as under 3层.
         const std::string under3 = "SELECT count(*) FROM records WHERE ifnull(编号, '') <> '' AND _ord > (SELECT "
                                    "_ord FROM records WHERE 构件名称 = '■3层=1') AND _ord < (SELECT _ord FROM "
                                    "records WHERE 构件名称 = '■4层=1')";
         const std::string under4 = "SELECT count(*) FROM records WHERE ifnull(编号, '') <> '' AND _ord > (SELECT "
                                    "_ord FROM records WHERE 构件名称 = '■4层=1')";
         EXPECT_EQ(Sql(p / "构件算量.DB", under4), Sql(p / "构件算量.DB", under3));
         EXPECT_EQ(out.find("does not exist"), std::string::npos) << out;
       }},
      {"a library row with a damaged rule line",
       [](const fs::path& root, const fs::path&) {
         updateTable(root / "suite" / "用户" / "系统文件" / "构件库.DB", "定额 = replace(定额, '=长度=', '长度')",
                     "构件名称 = '给水管'");
       },
       kAll, 1, "构件库.DB", Set::Previous, "", "", 0, "", {}},
      {"a project without 007.DB", [](const fs::path&, const fs::path& p) { fs::remove(p / "007.DB"); }, kAll, 1,
       "没有楼层表", Set::Previous, "", "", 0, "", {}},
      {"an archive onto a full disk (or a folder that cannot be made)",
       [](const fs::path& root, const fs::path&) {
         if (!mountSmallDisk(root / "disk", "size=64k")) {
           fs::remove_all(root / "disk");
           std::ofstream(root / "disk") << "a file where the archive's folder would be";
         }
       },
       "KivSaveAs\n.file @ROOT@/disk/示例工程.GCK\n", 1, "工程库文件保存失败", Set::Previous, "", "", 0, "",
       [](const fs::path& p, const std::string& out) {
         const fs::path disk = p.parent_path().parent_path() / "disk";
         EXPECT_FALSE(fs::exists(disk / "示例工程.GCK"));
         if (fs::is_directory(disk)) {
           EXPECT_NE(out.find("磁盘已满"), std::string::npos) << out;
           ::umount(disk.c_str());
         }
       }},
      {"a 000.GC without 工程量规则",
       [](const fs::path&, const fs::path& p) {
         std::string gc = textOf(p / "000.GC");
         const size_t at = gc.find("工程量规则=");
         gc.erase(at, gc.find('\n', at) + 1 - at);
         std::ofstream(p / "000.GC", std::ios::binary) << gc;
       },
       kAll, 0, "", Set::New, "", "", 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copyOf("case_");
    const fs::path project = root / "projects" / kProjectName;
    c.setup(root, project);
    const auto before = tablesOf(project);
    std::string script = c.script;
    if (const size_t at = script.find("@ROOT@"); at != std::string::npos) script.replace(at, 6, root.string());
    std::string out, secondOut;
    int status = -1;
    if (c.hold.empty()) {
      out = RunHost(root, script, &status);
    } else {
      Background first;
      first.start(root, ".holdprogress " + c.hold + " " + (root / "go").string() + "\n" + script);
      const bool held = first.waitFor("progress held at");
      int secondStatus = -1;
      if (held) {
        const auto whileHeld = tablesOf(project);
        secondOut = RunHost(root, c.second, &secondStatus, {}, "second");
        EXPECT_TRUE(tablesOf(project) == whileHeld) << secondOut;
      }
      std::ofstream(root / "go") << "";
      status = first.finish();
      out = textOf(first.log);
      ASSERT_TRUE(held) << out;
      EXPECT_EQ(secondStatus, c.secondStatus) << secondOut;
      EXPECT_NE(secondOut.find(c.secondSaid), std::string::npos) << secondOut;
    }
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    const auto after = tablesOf(project);
    if (c.set == Set::Previous) {
      EXPECT_TRUE(after == before) << out;
    } else if (c.set == Set::New) {
      EXPECT_TRUE(after == fresh_) << out;
    }
    if (c.check) c.check(project, out);
    EXPECT_FALSE(fs::exists(project / "~takeoff") || fs::exists(project / "~region") ||
                 fs::exists(project / "~run.lock"));
    fs::remove_all(root);
  }
}

}  // namespace
