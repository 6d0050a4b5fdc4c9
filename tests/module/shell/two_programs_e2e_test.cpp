// Two programs on one project, end to end through cadhost on copies of the
// demo project: the first stands at a chosen point (a directive that waits,
// a write held halfway, a progress message held) while the second works, or
// is killed there. Each case checks the exit statuses, the key word of what
// was said, and that every file on disk is one program's whole work: a
// drawing holds one program's line and reads to its end, a table is the one
// before or the one a program wrote, and nothing of a killed program stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/module/shell/two_programs.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::filesOf;
using kivtest::kLayJ1;
using kivtest::kOnFloor1;
using kivtest::lineAt;
using kivtest::Program;
using kivtest::quoted;
using kivtest::runShell;
using kivtest::textOf;
using kivtest::workFilesIn;

// A drawing one program wrote whole: it ends as a drawing file ends, holds
// the line of the program whose work it is (by its coordinate) and not the
// other's.
void expectDrawingOf(const fs::path& file, const char* mine, const char* theirs) {
  const std::string text = textOf(file);
  EXPECT_TRUE(text.size() > 4 && text.compare(text.size() - 4, 4, "EOF\n") == 0) << file << " is cut";
  if (mine) {
    EXPECT_NE(text.find(mine), std::string::npos) << file << " lacks " << mine;
  }
  if (theirs) {
    EXPECT_EQ(text.find(theirs), std::string::npos) << file << " holds " << theirs;
  }
}

std::string archiveListing(const fs::path& archive) { return runShell("unzip -Z1 " + quoted(archive)); }
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class TwoPrograms : public testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::HaveHost() || runShell("command -v unzip").empty())
      KIV_PART_MISSING() << "cadhost, the plug-in, the demo data, sqlite3 or unzip missing";
  }
};

// A status the table does not check: the command's own answer to a table
// it could not write is checked where the command is.
constexpr int kAnyStatus = -99;

TEST_F(TwoPrograms, EachCaseLeavesOneProgramsWholeWorkAndSaysWhy) {
  struct Case {
    const char* what;
    // The first program's script and the text its output shows once it
    // stands where the case wants it; then it is killed or let go.
    std::string first, held;
    bool kill = false;
    // The second program's script, run while the first stands there; when
    // it holds @GO2@ it stands there in turn until the first has ended.
    std::string second;
    int firstStatus, secondStatus;
    std::string firstSaid, secondSaid;
    std::function<void(const fs::path& root, const fs::path& project,
                       const std::map<std::string, std::string>& before)>
        check;
  };
  const std::string kDwg = "1层.DWG";
  const std::vector<Case> cases = {
      {"two saves racing, the first killed halfway",
       kOnFloor1 + lineAt("31313") + ".holdwrite @GO@\n.save\n", "write held", true,
       kOnFloor1 + lineAt("72727") + ".save\n", -1, 0, "", "当前楼层",
       [&](const fs::path&, const fs::path& p, const auto&) { expectDrawingOf(p / kDwg, "72727", "31313"); }},
      {"two saves: the floor is held by the first",
       kOnFloor1 + lineAt("31313") + ".save\n.waitfile @GO@\n.save\n", "waiting for", false,
       kOnFloor1 + lineAt("72727") + ".save\n", 0, 1, "", "已被",
       [&](const fs::path&, const fs::path& p, const auto&) { expectDrawingOf(p / kDwg, "31313", "72727"); }},
      {"two editors of one floor: the later save finds it changed",
       kOnFloor1 + ".waitfile @GO@\n" + lineAt("31313") + ".save\n", "waiting for", false,
       kOnFloor1 + lineAt("72727") + ".waitfile @GO2@\n.save\n", 0, 1, "", "changed by another program",
       [&](const fs::path&, const fs::path& p, const auto&) { expectDrawingOf(p / kDwg, "31313", "72727"); }},
      {"two writers of one floor table",
       kOnFloor1 + kLayJ1 + ".holdwrite @GO@\nFloorPFittings\n", "write held", false,
       kOnFloor1 + kLayJ1 + "FloorPFittings\n",
       0, 1, "", "正忙",
       [&](const fs::path&, const fs::path& p, const auto& before) {
         // The first program's fittings, whole; the table reads.
         EXPECT_NE(kivtest::Sql(p / "1层.DB", "SELECT count(*) FROM records WHERE 编号 LIKE '管道弯头%'"), "0\n");
         EXPECT_TRUE(kivtest::TablesOf(p).at("1层.DB") != before.at("1层.DB")) << "1层.DB not written";
       }},
      {"a writer in a busy project",
       kOnFloor1 + ".holdprogress [2层] @GO@\nZebTotalAll\n", "progress held at", false,
       kOnFloor1 + "GjRebuildAll\n.save\n", 0, 1, "", "只读",
       [&](const fs::path&, const fs::path& p, const auto& before) {
         for (const char* name : {"1层.DB", "1层.DWG"})
           EXPECT_TRUE(filesOf(p).at(name) == before.at(name)) << name << " changed";
       }},
      // The first archive's step (its drawing saved first) stands open while
      // it packs: the second copies no floor across it and says why.
      {"two archives in one second",
       "KivSaveAs\n.holdwrite @GO@\n.file @ROOT@/a.GCK\n", "write held", false,
       "KivSaveAs\n.file @ROOT@/b.GCK\n", 0, 1, "", "一步尚未完成",
       [&](const fs::path& root, const fs::path& p, const auto&) {
         size_t files = 0;
         for (const auto& e : fs::directory_iterator(p)) files += e.is_regular_file() ? 1 : 0;
         EXPECT_EQ(lineCount(archiveListing(root / "a.GCK")), files) << archiveListing(root / "a.GCK");
         EXPECT_FALSE(fs::exists(root / "b.GCK"));
       }},
      {"an archive onto a file of the project",
       "KivSaveAs\n.file @PROJECT@/1层.DB\n.overwrite yes\n", "", false, "", 1, 0, "不能保存在工程文件夹中", "",
       [&](const fs::path&, const fs::path& p, const auto& before) {
         EXPECT_TRUE(kivtest::TablesOf(p).at("1层.DB") == before.at("1层.DB")) << "1层.DB changed";
       }},
      {"archives onto older ones: replaced only when the user says so",
       "KivSaveAs\n.file @ROOT@/old.GCK\n.overwrite no\n", "", false,
       "KivSaveAs\n.file @ROOT@/old2.GCK\n.overwrite yes\n", 0, 0, "要替换它吗", "要替换它吗",
       [&](const fs::path& root, const fs::path&, const auto&) {
         EXPECT_EQ(textOf(root / "old.GCK"), "old");
         EXPECT_NE(archiveListing(root / "old2.GCK").find("1层.DWG"), std::string::npos);
       }},
      {"an archive killed halfway leaves nothing once the next one ran",
       "KivSaveAs\n.holdwrite @GO@\n.file @ROOT@/a.GCK\n", "write held", true, "KivSaveAs\n.file @ROOT@/b.GCK\n",
       -1, 0, "", "",
       [&](const fs::path& root, const fs::path&, const auto&) {
         EXPECT_FALSE(fs::exists(root / "a.GCK"));
         EXPECT_EQ(workFilesIn(root), "");
       }},
      // Killed halfway, then another program opens the project idle: what the
      // killed one left beside its target and in the installation goes.
      {"an archive killed halfway leaves nothing once a program opens the project",
       "KivSaveAs\n.holdwrite @GO@\n.file @ROOT@/c.GCK\n", "write held", true, ".echo opened\n", -1, 0, "", "opened",
       [&](const fs::path& root, const fs::path&, const auto&) {
         EXPECT_FALSE(fs::exists(root / "c.GCK"));
         EXPECT_EQ(workFilesIn(root), "");
       }},
      {"a 3D build killed halfway leaves nothing once a program opens the project",
       kOnFloor1 + ".holdwrite @GO@\nKivSolid3d\n", "write held", true, ".echo opened\n", -1, 0, "", "opened",
       [&](const fs::path& root, const fs::path&, const auto&) {
         EXPECT_TRUE(fs::is_empty(root / "suite" / "TMP")) << workFilesIn(root / "suite" / "TMP");
       }},
  };
  // The project as a first open leaves it (its rule tables copied in).
  const fs::path base = kivtest::MakeDemoSandbox("kiv_two_programs_");
  int opened = -1;
  const std::string out = kivtest::RunHost(base, ".echo ready\n", &opened);
  ASSERT_EQ(opened, 0) << out;
  for (const char* old : {"old.GCK", "old2.GCK"}) std::ofstream(base / old) << "old";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = base.string() + "_case";
    fs::remove_all(root);
    fs::copy(base, root, fs::copy_options::recursive);
    fs::create_directories(root / "tmp");
    const fs::path project = root / "projects" / kivtest::kDemoProjectName;
    auto fill = [&](std::string s) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"@GO@", (root / "go").string()},
                                       {"@GO2@", (root / "go2").string()},
                                       {"@ROOT@", root.string()},
                                       {"@PROJECT@", project.string()}})
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
      return s;
    };
    const auto before = filesOf(project);
    Program first, second;
    first.start(root, "first", fill(c.first));
    const bool held = c.held.empty() ? (first.finish(), true) : first.waitFor(c.held);
    if (c.kill) first.kill();
    if (!c.second.empty()) {
      second.start(root, "second", fill(c.second));
      if (c.second.find("@GO2@") != std::string::npos) {
        EXPECT_TRUE(second.waitFor("waiting for")) << second.out();
        std::ofstream(root / "go") << "";
        first.finish();
        std::ofstream(root / "go2") << "";
      }
      second.finish();
    }
    std::ofstream(root / "go") << "";
    first.finish();
    EXPECT_TRUE(held) << first.out();
    EXPECT_EQ(first.status, c.firstStatus) << first.out();
    EXPECT_NE(first.out().find(c.firstSaid), std::string::npos) << first.out();
    if (!c.second.empty()) {
      if (c.secondStatus != kAnyStatus) {
        EXPECT_EQ(second.status, c.secondStatus) << second.out();
      }
      EXPECT_NE(second.out().find(c.secondSaid), std::string::npos) << second.out();
      // The installation's drawing, which the first program has open too, is
      // no one's to hold: the second says nothing of it.
      EXPECT_EQ(second.out().find("BACK.DWG"), std::string::npos) << second.out();
    }
    c.check(root, project, before);
    // Whatever the programs held or wrote on the way is gone.
    EXPECT_EQ(workFilesIn(project), "");
    EXPECT_EQ(workFilesIn(root / "projects"), "");
    EXPECT_EQ(workFilesIn(root / "tmp"), "");
    fs::remove_all(root);
  }
  fs::remove_all(base);
}

}  // namespace
