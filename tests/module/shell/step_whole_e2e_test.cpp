// A step over several floors is whole, end to end through cadhost on copies
// of the demo project: a through pipe over 2层 and 3层 killed at any write
// leaves, once the project opens again, their drawings and tables all as
// before or all as after, and the take-off prices one of the two; its U on
// a disk without room restores nothing, keeps the step and fails; and a
// user's files another user may not write stay the first user's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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
using kivtest::kThroughPipeJ2;
using kivtest::Program;
using kivtest::quoted;
using kivtest::runShell;

using Files = std::map<std::string, std::string>;

class StepWhole : public kivtest::OpenedSandboxTest {
 protected:
  void TearDown() override {
    for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    OpenedSandboxTest::TearDown();
  }
  // The project of root moved onto a file system of its own of `size`
  // bytes (false when this system may not mount one).
  bool onSmallDisk(const fs::path& root, std::size_t size) {
    const fs::path projects = root / "projects", aside = root / "projects_aside";
    fs::rename(projects, aside);
    fs::create_directory(projects);
    if (::mount("tmpfs", projects.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0) {
      fs::remove(projects);
      fs::rename(aside, projects);
      return false;
    }
    mounts_.push_back(projects);
    fs::copy(aside, projects, fs::copy_options::recursive);
    return true;
  }
  std::vector<fs::path> mounts_;
};

// The files of the two floors the through pipe reaches (tables by their
// records), with the backups it makes.
Files floorFiles(const fs::path& project) {
  Files out;
  const Files tables = kivtest::TablesOf(project);
  for (const char* floor : {"2层", "3层"}) {
    const std::string f = floor;
    if (tables.count(f + ".DB")) out[f + ".DB"] = tables.at(f + ".DB");
    for (const std::string ext : {".DWG", ".BAK"})
      if (fs::exists(project / (f + ext))) out[f + ext] = kivtest::BytesOf(project / (f + ext));
  }
  return out;
}

const std::string kTakeoff = kOnFloor1 + "ZebTotalAll\n";
// How many rows of a floor table name a component (name, number).
std::string rowsOf(const fs::path& table, const std::string& name, const std::string& number) {
  return kivtest::Sql(table, "SELECT count(*) FROM records WHERE 构件名称='" + name + "' AND 编号='" + number + "'");
}
std::string pricedOf(const fs::path& project) { return kivtest::TablesOf(project).at("构件算量.DB"); }

TEST_F(StepWhole, AThroughPipeKilledAtAnyWriteIsWholeOrUndoneAtTheNextOpen) {
  const fs::path project = projectOf(base_);
  const Files before = floorFiles(project);
  int status = -1;
  // The take-off of either state, and the state after.
  const fs::path old = copy("old");
  std::string out = kivtest::RunHost(old, kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string pricedBefore = pricedOf(projectOf(old));
  const fs::path laid = copy("new");
  out = kivtest::RunHost(laid, kOnFloor1 + kThroughPipeJ2, &status);
  ASSERT_EQ(status, 0) << out;
  const Files after = floorFiles(projectOf(laid));
  ASSERT_NE(before, after);
  out = kivtest::RunHost(laid, kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string pricedAfter = pricedOf(projectOf(laid));
  ASSERT_NE(pricedBefore, pricedAfter);

  // Killed at the Nth write reaching the disk, for every N until the run
  // ends by itself; the files kept as second names of their bytes, and as
  // copies (a file system without them).
  for (const bool byCopy : {false, true}) {
  SCOPED_TRACE(byCopy ? "kept by copy" : "kept by link");
  int undone = 0, whole = 0;
  bool ended = false;
  for (int kill = 1; kill <= 80 && !ended; ++kill) {
    SCOPED_TRACE("killed at write " + std::to_string(kill));
    const fs::path root = copy("kill");
    std::ofstream(root / "lay.scr") << kOnFloor1 + kThroughPipeJ2;
    runShell(std::string(byCopy ? "KIV_KEEP_BY_COPY=1 " : "") + "KIV_KILL_AT_WRITE=" + std::to_string(kill) + " " +
                 kivtest::HostCommand(root, root / "projects", root / "lay.scr") + " >/dev/null 2>&1",
             &status);
    ended = status == 0;
    // The next open, then the take-off.
    out = kivtest::RunHost(root, kTakeoff, &status);
    EXPECT_EQ(status, 0) << out;
    const Files now = floorFiles(projectOf(root));
    EXPECT_TRUE(now == before || now == after) << out;
    const std::string priced = pricedOf(projectOf(root));
    EXPECT_EQ(priced, now == before ? pricedBefore : pricedAfter);
    EXPECT_FALSE(fs::exists(projectOf(root) / "~step.journal"));
    if (out.find("已整体撤回") != std::string::npos) ++undone;
    whole += now == after;
    fs::remove_all(root);
  }
  EXPECT_TRUE(ended);
  // Some kills fell inside the step and were put back; some after it.
  EXPECT_GT(undone, 0);
  EXPECT_GT(whole, 0);
  }
}

// A write that fails at any file of the step (a floor's drawing, its
// backup, its table), with the files kept by link or by copy: the command
// fails saying the floors are as before, every file of both floors is as
// before at once, and the take-off prices the project as before.
TEST_F(StepWhole, AFailedWriteAtAnyFileOfAThroughPipeTakesTheWholeStepBack) {
  const Files before = floorFiles(projectOf(base_));
  int status = -1;
  const fs::path old = copy("old");
  std::string out = kivtest::RunHost(old, kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string pricedBefore = pricedOf(projectOf(old));
  for (const bool byCopy : {false, true}) {
    for (const char* file : {"2层.DB", "2层.BAK", "2层.DWG", "3层.DB", "3层.BAK", "3层.DWG"}) {
      SCOPED_TRACE(std::string(file) + (byCopy ? ", kept by copy" : ", kept by link"));
      const fs::path root = copy("fail");
      std::ofstream(root / "lay.scr") << kOnFloor1 + kThroughPipeJ2;
      out = runShell(std::string(byCopy ? "KIV_KEEP_BY_COPY=1 " : "") + "KIV_FAIL_WRITE=" + file + " " +
                         kivtest::HostCommand(root, root / "projects", root / "lay.scr") + " 2>&1",
                     &status);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("都已恢复原样"), std::string::npos) << out;
      EXPECT_EQ(floorFiles(projectOf(root)), before) << out;
      EXPECT_FALSE(fs::exists(projectOf(root) / "~step.journal"));
      out = kivtest::RunHost(root, kTakeoff, &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("撤回"), std::string::npos) << out;
      EXPECT_EQ(pricedOf(projectOf(root)), pricedBefore);
      fs::remove_all(root);
    }
  }
}

// Program A, open on 1层 since before, switches to 2层, draws and saves
// after program B was killed inside a through pipe over 2层 and 3层: A's
// switch reads 2层 with B's step taken back, so A's line stays and the
// floors agree at the next open.
TEST_F(StepWhole, ASaveAfterAnotherProgramsKilledStepIsKept) {
  const Files before = floorFiles(projectOf(base_));
  int inside = 0;
  for (int kill = 1; kill <= 6; ++kill) {
    SCOPED_TRACE("B killed at write " + std::to_string(kill));
    const fs::path root = copy("two");
    const fs::path project = projectOf(root);
    const std::string go = (root / "go").string();
    Program a;
    a.start(root, "a", kOnFloor1 + ".waitfile " + go + "\n.combo 楼层 2层\nKivSwitchFloor\n" + kivtest::lineAt("31313") +
                           ".save\n");
    ASSERT_TRUE(a.waitFor("waiting for " + go)) << a.out();
    std::ofstream(root / "b.scr") << kOnFloor1 + kThroughPipeJ2;
    int status = -1;
    runShell("KIV_LOCK_WAIT_MS=400 KIV_KILL_AT_WRITE=" + std::to_string(kill) + " " +
                 kivtest::HostCommand(root, root / "projects", root / "b.scr") + " >/dev/null 2>&1",
             &status);
    const bool killedInside = fs::exists(project / "~step.journal");
    inside += killedInside;
    std::ofstream(go) << "";
    EXPECT_EQ(a.finish(), 0) << a.out();
    if (killedInside) EXPECT_NE(a.out().find("已整体撤回"), std::string::npos) << a.out();
    // The next open.
    std::string out = kivtest::RunHost(root, kTakeoff, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("撤回"), std::string::npos) << out;
    const Files now = floorFiles(project);
    EXPECT_NE(kivtest::BytesOf(project / "2层.DWG").find("31313"), std::string::npos) << "A's line was lost";
    if (killedInside) {
      // 3层 as before B's step; 2层 as A left it (its switch seeds the
      // floor's table), without B's pipe J2.
      for (const char* f : {"3层.DB", "3层.DWG"}) EXPECT_EQ(now.at(f), before.at(f)) << f;
      EXPECT_EQ(now.count("3层.BAK"), before.count("3层.BAK"));
      for (const char* f : {"2层.DB", "2层.DWG"})
        EXPECT_EQ(now.at(f).find("J2") == std::string::npos, before.at(f).find("J2") == std::string::npos) << f;
    }
    fs::remove_all(root);
  }
  EXPECT_GT(inside, 0);
}

// U of a through pipe whose own restore of a floor's drawing fails after
// the floors before it were restored: the floors stay as the through pipe
// left them, U says why and fails, and a later U restores every floor.
TEST_F(StepWhole, UWhoseRestoreFailsPartWayKeepsItsStep) {
  const Files before = floorFiles(projectOf(base_));
  const fs::path root = copy("ufail");
  const fs::path project = projectOf(root);
  const std::string go1 = (root / "go1").string(), go2 = (root / "go2").string();
  Program p;
  // The through pipe writes 2层.DWG once; U's restore is the second write.
  ::setenv("KIV_FAIL_WRITE", "2层.DWG:2", 1);
  p.start(root, "u", ".keepgoing\n" + kOnFloor1 + kThroughPipeJ2 + ".waitfile " + go1 + "\nU\n.waitfile " + go2 + "\nU\n");
  ::unsetenv("KIV_FAIL_WRITE");
  ASSERT_TRUE(p.waitFor("waiting for " + go1)) << p.out();
  const Files after = floorFiles(project);
  ASSERT_NE(after, before);
  std::ofstream(go1) << "";
  ASSERT_TRUE(p.waitFor("waiting for " + go2)) << p.out();
  EXPECT_EQ(floorFiles(project), after) << p.out();
  EXPECT_NE(p.out().find("无法放弃"), std::string::npos) << p.out();
  EXPECT_NE(p.out().find("2层.DWG 无法恢复"), std::string::npos) << p.out();
  EXPECT_FALSE(fs::exists(project / "~step.journal"));
  std::ofstream(go2) << "";
  EXPECT_EQ(p.finish(), 1) << p.out();
  EXPECT_EQ(floorFiles(project), before) << p.out();
  EXPECT_EQ(p.out().find("已放弃所有操作"), std::string::npos) << p.out();
}

// U of a through pipe on a disk without room for every file it restores:
// nothing is restored, the step stays, the script fails; with room again,
// the same step is taken back whole.
TEST_F(StepWhole, UOfAThroughPipeWithoutRoomRestoresNothingAndKeepsTheStep) {
  struct Case {
    const char* what;
    std::size_t leave;  // bytes left free after the through pipe
  };
  const Case cases[] = {{"a full disk", 0}, {"room for the tables only", 32 << 10}};
  const Files before = floorFiles(projectOf(base_));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("full" + std::to_string(n++));
    if (!onSmallDisk(root, 4 << 20)) GTEST_SKIP() << "no tmpfs can be mounted here";
    const fs::path project = projectOf(root), filler = root / "projects" / "filler";
    const std::string go1 = (root / "go1").string(), go2 = (root / "go2").string();
    Program p;
    p.start(root, "u", ".keepgoing\n" + kOnFloor1 + kThroughPipeJ2 + ".waitfile " + go1 + "\nU\n.waitfile " + go2 + "\nU\n");
    ASSERT_TRUE(p.waitFor("waiting for " + go1)) << p.out();
    const Files after = floorFiles(project);
    ASSERT_NE(after, before);
    struct statvfs vs {};
    ASSERT_EQ(::statvfs((root / "projects").c_str(), &vs), 0);
    const std::uint64_t free = std::uint64_t(vs.f_bavail) * vs.f_frsize;
    {
      std::ofstream fill(filler, std::ios::binary);
      const std::string block(1 << 16, 'x');
      for (std::uint64_t n = 0; n + c.leave + block.size() <= free; n += block.size()) fill << block;
      for (int i = 0; i < 64 && fill; ++i) fill << 'x';
    }
    std::ofstream(go1) << "";
    ASSERT_TRUE(p.waitFor("waiting for " + go2)) << p.out();
    EXPECT_EQ(floorFiles(project), after) << p.out();
    EXPECT_NE(p.out().find("无法放弃"), std::string::npos) << p.out();
    // No lock file left empty by a record the full disk refused.
    for (const auto& e : fs::directory_iterator(project))
      if (e.path().filename().string().find("lock") != std::string::npos)
        EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
    fs::remove(filler);
    std::ofstream(go2) << "";
    EXPECT_EQ(p.finish(), 1) << p.out();
    EXPECT_EQ(floorFiles(project), before) << p.out();
    EXPECT_EQ(p.out().find("已放弃所有操作"), std::string::npos) << p.out();
  }
}

// Another program stands inside its through pipe over 2层 and 3层, stopped
// once its new 2层.DWG is in place (the journal on the disk, 3层 not yet
// written): a 3D model of all floors waits for it, then refuses naming it,
// rather than show 2层 after the step and 3层 before it. Let go on, the
// through pipe ends whole, and the model of all floors is built.
TEST_F(StepWhole, AModelOfAllFloorsIsNotBuiltAcrossAnotherProgramsStep) {
  const Files before = floorFiles(projectOf(base_));
  bool stood = false;
  for (int stop = 1; stop <= 12 && !stood; ++stop) {
    SCOPED_TRACE("stopped at write " + std::to_string(stop));
    const fs::path root = copy("stand");
    const fs::path project = projectOf(root);
    Program a;
    ::setenv("KIV_STOP_AT_WRITE", std::to_string(stop).c_str(), 1);
    a.start(root, "a", kOnFloor1 + kThroughPipeJ2);
    ::unsetenv("KIV_STOP_AT_WRITE");
    int st = 0;
    ASSERT_EQ(::waitpid(a.pid, &st, WUNTRACED), a.pid);
    if (!WIFSTOPPED(st)) {
      a.pid = -1;  // it ended before that write
      continue;
    }
    const Files mid = floorFiles(project);
    stood = fs::exists(project / "~step.journal") && mid.at("2层.DWG") != before.at("2层.DWG") &&
            mid.at("3层.DWG") == before.at("3层.DWG");
    int status = -1;
    std::string out;
    if (stood) {
      std::ofstream(root / "b.scr") << "KivSolidAll3d\n";
      out = runShell("KIV_LOCK_WAIT_MS=300 " + kivtest::HostCommand(root, root / "projects", root / "b.scr"), &status);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("一步尚未完成"), std::string::npos) << out;
      EXPECT_NE(out.find("全楼三维未进行"), std::string::npos) << out;
      EXPECT_EQ(floorFiles(project), mid) << out;
    }
    ::kill(a.pid, SIGCONT);
    EXPECT_EQ(a.finish(), 0) << a.out();
    if (!stood) continue;
    EXPECT_FALSE(fs::exists(project / "~step.journal"));
    EXPECT_EQ(rowsOf(project / "3层.DB", "给水管", "J2"), "1\n");
    out = kivtest::RunHost(root, "KivSolidAll3d\n", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("全楼三维未进行"), std::string::npos) << out;
  }
  EXPECT_TRUE(stood) << "no write of the through pipe fell after 2层.DWG and before 3层.DWG";
}

// U of a through pipe from 1层 (over 2层 and 3层) after another program
// changed 3层.DB since. Its floor switch to 3层, whose table lacked the
// library's rows, seeded the table: U takes the through pipe's own rows
// and drawings back and the seeded rows stay, as one step. A change to the
// through pipe's own row stops U, which names that row and keeps the pipes.
TEST_F(StepWhole, UAfterAnotherProgramChangedAFloorTableJudgesTheRowsItWrote) {
  const std::string seed = ".combo 楼层 3层\nKivSwitchFloor\n";
  const std::string rows = "SELECT 构件分类,构件名称,编号 FROM records ORDER BY _ord";
  struct Case {
    const char* what;
    std::string otherScript, otherSql;  // what the other program does meanwhile
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"a floor switch seeding 3层.DB", seed, "", 0, nullptr},
      {"the through pipe's own row changed", "", "UPDATE records SET 构件分类='改' WHERE 编号='J2'", 1,
       "给水管 J2 的记录已被改动或删除"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table as the other program's work alone leaves it.
    const fs::path ref = copy("ref");
    kivtest::Sql(projectOf(ref) / "3层.DB", "DELETE FROM records WHERE 构件分类='***给排水***'");
    const Files before = floorFiles(projectOf(ref));
    int status = -1;
    std::string out;
    if (!c.otherScript.empty()) {
      out = kivtest::RunHost(ref, c.otherScript, &status);
      ASSERT_EQ(status, 0) << out;
    }
    const std::string seeded = kivtest::Sql(projectOf(ref) / "3层.DB", rows);

    const fs::path root = copy("u");
    const fs::path project = projectOf(root);
    kivtest::Sql(project / "3层.DB", "DELETE FROM records WHERE 构件分类='***给排水***'");
    const std::string go = (root / "go").string();
    Program a;
    a.start(root, "a", kOnFloor1 + kThroughPipeJ2 + ".waitfile " + go + "\nU\n");
    ASSERT_TRUE(a.waitFor("waiting for " + go)) << a.out();
    const Files laid = floorFiles(project);
    const std::string laidRows = kivtest::Sql(project / "3层.DB", "SELECT count(*) FROM records");
    if (!c.otherScript.empty()) {
      out = kivtest::RunHost(root, c.otherScript, &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_NE(kivtest::Sql(project / "3层.DB", "SELECT count(*) FROM records"), laidRows) << "3层.DB was not seeded";
    } else {
      kivtest::Sql(project / "3层.DB", c.otherSql);
    }
    const std::string changed = kivtest::TablesOf(project).at("3层.DB");
    std::ofstream(go) << "";
    EXPECT_EQ(a.finish(), c.status) << a.out();
    EXPECT_FALSE(fs::exists(project / "~step.journal"));
    const Files now = floorFiles(project);
    if (c.status == 0) {
      EXPECT_EQ(a.out().find("3层.DB 在此后已被改写"), std::string::npos) << a.out();
      for (const char* f : {"2层.DB", "2层.DWG", "3层.DWG"}) EXPECT_EQ(now.at(f), before.at(f)) << f;
      EXPECT_EQ(now.count("3层.BAK"), before.count("3层.BAK"));
      EXPECT_EQ(kivtest::Sql(project / "3层.DB", rows), seeded);
    } else {
      EXPECT_NE(a.out().find(c.said), std::string::npos) << a.out();
      for (const char* f : {"2层.DB", "2层.DWG", "3层.DWG"}) EXPECT_EQ(now.at(f), laid.at(f)) << f;
      EXPECT_EQ(now.at("3层.DB"), changed);
    }
    fs::remove_all(root);
    fs::remove_all(ref);
  }
}

// A second reader of floor drawings: ezdxf lists the model space of each
// drawing named, after a line "== drawing": the errors its audit finds,
// then one "handle type layer" line an entity.
const char* const kModelSpaceOf = R"(import sys, ezdxf
for name in sys.argv[1:]:
    doc = ezdxf.readfile(name)
    print("== " + name)
    print("audit errors %d" % len(doc.audit().errors))
    for e in doc.modelspace():
        print("%s %s %s" % (e.dxf.handle, e.dxftype(), e.dxf.layer))
)";

// U of a through pipe from 1层 (over 2层 and 3层) after another program
// changed a floor's drawing and saved it. A line drawn on 2层, or another
// through pipe of the same number over both floors, touches none of the
// first through pipe's entities: U takes them out of the drawings (the
// other program's work stays, and the row its pipes still use), puts back
// what else the first wrote, as one step; the drawings reopen here, and
// ezdxf reads them and audits them clean. A backup the other program's
// through pipe made since is its own, and U leaves it. When the other
// program erased or turned the first through pipe on 2层, U names what
// changed and keeps every floor as it was.
TEST_F(StepWhole, UAfterAnotherProgramSavedAFloorDrawingTakesOutItsOwnEntities) {
  if (const std::string missing = kivtest::HostMissing({"ezdxf"}); !missing.empty()) KIV_PART_MISSING() << missing;
  const std::string on2 = ".combo 楼层 2层\nKivSwitchFloor\n";
  std::string secondPipe = kThroughPipeJ2;
  secondPipe.replace(secondPipe.find("50000,20000"), 11, "60000,20000");
  struct Case {
    const char* what;
    std::string other;  // the other program's script
    int status;
    const char* rowsLeft;  // of 给水管 J2 in each floor's table after U
  };
  const Case cases[] = {
      {"a line drawn on 2层", on2 + kivtest::lineAt("31313") + ".save\n", 0, "0\n"},
      {"another through pipe laid", kOnFloor1 + secondPipe, 0, "1\n"},
      {"the through pipe erased", on2 + "ERASE\n.pick 50000,20000\n\n.save\n", 1, nullptr},
      {"the through pipe turned", on2 + "ROTATE\n.pick 50000,20000\n\n50000,20000\n90\n.save\n", 1, nullptr},
  };
  const Files before = floorFiles(projectOf(base_));
  std::ofstream(base_ / "ms.py") << kModelSpaceOf;
  int status = -1;
  // Each floor's model space as ezdxf reads it, a set of lines.
  auto modelSpace = [&](const fs::path& project) {
    std::istringstream lines(runShell("/usr/bin/python3 " + quoted(base_ / "ms.py") + " " +
                                          quoted(project / "2层.DWG") + " " + quoted(project / "3层.DWG"),
                                      &status));
    EXPECT_EQ(status, 0);
    std::map<std::string, std::set<std::string>> out;
    std::string floor;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("== ")) floor = fs::path(line.substr(3)).stem().string();
      else out[floor].insert(line);
    }
    return out;
  };
  const auto modelBefore = modelSpace(projectOf(base_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("draw");
    const fs::path project = projectOf(root);
    const std::string go = (root / "go").string();
    Program a;
    a.start(root, "a", kOnFloor1 + kThroughPipeJ2 + ".waitfile " + go + "\nU\n");
    ASSERT_TRUE(a.waitFor("waiting for " + go)) << a.out();
    const Files laid = floorFiles(project);
    const auto modelLaid = c.status == 0 ? modelSpace(project) : decltype(modelBefore)();
    std::string out = kivtest::RunHost(root, c.other, &status);
    EXPECT_EQ(status, 0) << out;
    const Files changed = floorFiles(project);
    ASSERT_NE(changed.at("2层.DWG"), laid.at("2层.DWG")) << out;
    const auto modelChanged = c.status == 0 ? modelSpace(project) : decltype(modelBefore)();
    std::ofstream(go) << "";
    EXPECT_EQ(a.finish(), c.status) << a.out();
    EXPECT_FALSE(fs::exists(project / "~step.journal"));
    if (c.status != 0) {
      EXPECT_NE(a.out().find("楼层“2层”(2层.DWG 在此后已被改写(图层“"), std::string::npos) << a.out();
      EXPECT_NE(a.out().find("已被改动或删除"), std::string::npos) << a.out();
      EXPECT_EQ(floorFiles(project), changed) << a.out();
      fs::remove_all(root);
      continue;
    }
    EXPECT_EQ(a.out().find("在此后已被改写"), std::string::npos) << a.out();
    const Files now = floorFiles(project);
    const auto modelNow = modelSpace(project);
    for (const std::string floor : {"2层", "3层"}) {
      SCOPED_TRACE(floor);
      EXPECT_EQ(rowsOf(project / (floor + ".DB"), "给水管", "J2"), c.rowsLeft);
      // What the floor held before the first through pipe, and what the
      // other program added.
      std::set<std::string> expected = modelBefore.at(floor);
      for (const std::string& line : modelChanged.at(floor))
        if (!modelLaid.at(floor).count(line)) expected.insert(line);
      EXPECT_EQ(modelNow.at(floor), expected);
      EXPECT_TRUE(modelNow.at(floor).count("audit errors 0"));
      const std::string backup = floor + ".BAK";
      if (changed.at(backup) != laid.at(backup)) {
        EXPECT_EQ(now.at(backup), changed.at(backup));
        EXPECT_NE(a.out().find(backup + " 在此后已被另一次保存改写，保留不动"), std::string::npos) << a.out();
      } else {
        EXPECT_EQ(now.count(backup), before.count(backup));
      }
    }
    if (changed.at("3层.DWG") == laid.at("3层.DWG")) {
      for (const char* f : {"3层.DB", "3层.DWG"}) EXPECT_EQ(now.at(f), before.at(f)) << f;
    }
    // Reopened here, as the other program left it and without the pipe.
    out = kivtest::RunHost(root, on2 + ".dump " + (root / "2.jsonl").string() + "\n", &status);
    EXPECT_EQ(status, 0) << out;
    const std::string dump = kivtest::textOf(root / "2.jsonl");
    EXPECT_EQ(dump.find("50000"), std::string::npos) << dump;
    fs::remove_all(root);
  }
}

// A lock file that cannot be asked (a folder in its place: unreadable as a
// lock to every user, root too) refuses at each place that asks, as a busy
// one would; the take-off, which only asks whether a floor is held, says so
// and measures the floor as saved.
TEST_F(StepWhole, ALockThatCannotBeAskedRefusesWhereverItIsAsked) {
  struct Case {
    const char* what;
    const char* lockFolder;  // made a folder before the script, or after the through pipe
    bool afterThroughPipe;
    std::string script;
    int status;
    const char* said;
    const char* unchanged;  // a file the script must not change
  };
  const std::vector<Case> cases = {
      {"the project open asks the run lock", "~run.lock", false, kOnFloor1 + kLayJ1 + ".save\n", 1, "无法得知", "1层.DB"},
      {"U of a through pipe asks the run lock", "~run.lock", true, "U\n", 1, "无法得知", "2层.DB"},
      {"the take-off asks a floor's lock", "2层.DWG.kivlock", false, kTakeoff, 0, "的锁无法查询", "2层.DWG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("ask");
    const fs::path project = projectOf(root);
    const std::string go = (root / "go").string();
    if (!c.afterThroughPipe) fs::create_directory(project / c.lockFolder);
    std::string before = kivtest::BytesOf(project / c.unchanged);
    Program p;
    p.start(root, "ask", ".keepgoing\n" + (c.afterThroughPipe ? kOnFloor1 + kThroughPipeJ2 + ".waitfile " + go + "\n" : "") + c.script);
    if (c.afterThroughPipe) {
      ASSERT_TRUE(p.waitFor("waiting for")) << p.out();
      before = kivtest::BytesOf(project / c.unchanged);
      fs::create_directory(project / c.lockFolder);
      std::ofstream(go) << "";
    }
    EXPECT_EQ(p.finish(), c.status) << p.out();
    EXPECT_NE(p.out().find(c.said), std::string::npos) << p.out();
    EXPECT_TRUE(kivtest::BytesOf(project / c.unchanged) == before) << c.unchanged << " changed";
  }
  // The table tool writes a table as the programs do, asking the run lock.
  const fs::path root = copy("tool");
  const fs::path project = projectOf(root);
  fs::create_directory(project / "~run.lock");
  int status = -1;
  runShell(quoted(kivtest::kTableTool) + " export " + quoted(project / "2层.DB") + " " + quoted(root / "t.tsv"), &status);
  ASSERT_EQ(status, 0);
  const std::string table = kivtest::BytesOf(project / "1层.DB");
  const std::string out = runShell(
      quoted(kivtest::kTableTool) + " import " + quoted(root / "t.tsv") + " " + quoted(project / "1层.DB") + " 2>&1", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("无法得知"), std::string::npos) << out;
  EXPECT_TRUE(kivtest::BytesOf(project / "1层.DB") == table);
}

// A floor switch that cannot save the floor it leaves (its file read-only
// here, as on a full disk) is refused and writes nothing: the new floor's
// table, which lacks the library's rows, is not seeded.
TEST_F(StepWhole, ARefusedFloorSwitchWritesNoFloorTable) {
  const fs::path root = copy("switch");
  const fs::path project = projectOf(root);
  kivtest::Sql(project / "2层.DB", "DELETE FROM records WHERE 构件分类='***给排水***'");
  ::chmod((project / "1层.DWG").c_str(), 0444);
  const std::string table = kivtest::TablesOf(project).at("2层.DB");
  int status = -1;
  const std::string out =
      kivtest::RunHost(root, kOnFloor1 + kivtest::lineAt("31313") + ".combo 楼层 2层\nKivSwitchFloor\n", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("未切换楼层"), std::string::npos) << out;
  EXPECT_EQ(kivtest::TablesOf(project).at("2层.DB"), table) << out;
}

// A project both users of one group may write, its files the first one's
// (0664), the folder's mode as given: the command that runs as a user.
std::string asUser(int uid) { return "setpriv --reuid=" + std::to_string(uid) + " --regid=4100 --clear-groups "; }
void shareProject(const fs::path& root, const fs::path& project, mode_t folderMode) {
  runShell("chmod -R a+rwX " + quoted(root / "suite") + " && chmod 1777 " + quoted(root / "tmp") + " && chmod 0755 " +
           quoted(root) + " " + quoted(root / "projects") + " && chown -R 4101:4100 " + quoted(project) +
           " && chmod 0664 " + quoted(project) + "/*");
  ::chmod(project.c_str(), folderMode);
}
std::string runAs(int uid, const fs::path& root, const std::string& name, const std::string& script, int* status,
                  const std::string& env = {}) {
  std::ofstream(root / (name + ".scr")) << script;
  return runShell("umask 022; " + env + asUser(uid) + kivtest::HostCommand(root, root / "projects", root / (name + ".scr")) +
                      " 2>&1",
                  status);
}

// The take-off's result tables get the permissions the project's other
// files get, group-writable in a group-writable folder whatever the umask,
// so the second user of the group computes again; a result table that user
// may not write (left 0644 by the first) is replaced by no take-off of the
// second, which fails naming it and changes no result table.
TEST_F(StepWhole, ResultTablesTakeTheFoldersPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as two users";
  const fs::path root = copy("perm");
  const fs::path project = projectOf(root);
  shareProject(root, project, 0775);
  const char* const results[] = {"构件算量.DB", "构件参数.DB", "工程量表.DB"};
  int status = -1;
  std::string out = runAs(4101, root, "first", kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* t : results) {
    struct stat st {};
    ASSERT_EQ(::stat((project / t).c_str(), &st), 0) << t;
    EXPECT_EQ(st.st_mode & 0777, 0664u) << t;
    EXPECT_EQ(st.st_gid, 4100u) << t;
  }
  out = runAs(4102, root, "second", kTakeoff, &status);
  EXPECT_EQ(status, 0) << out;
  ::chown((project / results[0]).c_str(), 4101, 4100);
  ::chmod((project / results[0]).c_str(), 0644);
  const std::string priced = pricedOf(project);
  std::map<std::string, std::string> before;
  for (const char* t : results) before[t] = kivtest::BytesOf(project / t);
  kivtest::Sql(project / "2层.DB", "DELETE FROM records WHERE rowid IN (SELECT rowid FROM records LIMIT 1)");
  out = runAs(4102, root, "third", kTakeoff, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("构件算量.DB"), std::string::npos) << out;
  EXPECT_NE(out.find("另一个用户"), std::string::npos) << out;
  for (const char* t : results) EXPECT_TRUE(kivtest::BytesOf(project / t) == before[t]) << t;
  struct stat st {};
  ASSERT_EQ(::stat((project / results[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4101u);
}

// A through pipe of the first user killed inside its step, in a folder
// with the sticky bit both users may write: the second user may neither
// rename the kept files back nor remove them, so it writes their bytes
// back into the floors and names what stays and whose it is; every
// take-off of the second then proceeds and prices the project as before.
// In a shared folder with the sticky bit the first user's result tables
// are theirs to move: the second user's take-off replaces none of them and
// fails naming the table, its owner and what to ask of them, its path
// written with '/'.
TEST_F(StepWhole, ATakeoffInAStickyFolderNamesTheOwnerOfTheTablesItMayNotReplace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as two users";
  const fs::path root = copy("sticky_results");
  const fs::path project = projectOf(root);
  shareProject(root, project, 01775);
  int status = -1;
  std::string out = runAs(4101, root, "first", kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string priced = pricedOf(project);
  out = runAs(4102, root, "second", kTakeoff, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("属于用户"), std::string::npos) << out;
  EXPECT_NE(out.find("请用户"), std::string::npos) << out;
  EXPECT_EQ(out.find("Operation not permitted"), std::string::npos) << out;
  EXPECT_EQ(out.find('\\'), std::string::npos) << out;
  EXPECT_EQ(pricedOf(project), priced);
}

TEST_F(StepWhole, AStepKilledInAStickyFolderIsSettledByTheOtherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as two users";
  int status = -1;
  const fs::path old = copy("old");
  std::string out = kivtest::RunHost(old, kTakeoff, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string pricedBefore = pricedOf(projectOf(old));
  const Files before = floorFiles(projectOf(base_));
  bool settled = false;
  for (int kill = 2; kill <= 12 && !settled; ++kill) {
    SCOPED_TRACE("killed at write " + std::to_string(kill));
    const fs::path root = copy("sticky");
    const fs::path project = projectOf(root);
    shareProject(root, project, 01775);
    runAs(4101, root, "first", kOnFloor1 + kThroughPipeJ2, &status, "KIV_KILL_AT_WRITE=" + std::to_string(kill) + " ");
    if (!fs::exists(project / "~step.journal") || floorFiles(project) == before) {
      fs::remove_all(root);
      continue;
    }
    settled = true;
    for (int round = 0; round < 2; ++round) {
      out = runAs(4102, root, "second", kTakeoff, &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_NE(out.find("~step.journal(属于用户"), std::string::npos) << out;
      EXPECT_EQ(floorFiles(project), before) << out;
      EXPECT_EQ(pricedOf(project), pricedBefore);
    }
  }
  EXPECT_TRUE(settled) << "no kill fell inside the step after a floor was replaced";
}

// Two users of one group: the first one's files are 0644 in a folder both
// may write. The second opens 1层 for reading only, says why, and saves
// nothing over it, whether the first left a lock (killed while holding the
// floor) or not; a lock the folder lets it remove is removed, one it does
// not is named with the file to delete.
TEST_F(StepWhole, AnotherUsersFilesStayTheirsAndTheirDeadLockIsClearedOrNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as two users";
  struct Case {
    const char* what;
    bool killedHolder;
    mode_t folderMode;
    const char* said;
    bool lockStays;
  };
  const Case cases[] = {
      {"a killed holder's lock in a group folder", true, 0775, "属于另一个用户", false},
      {"a drawing without a lock", false, 0775, "属于另一个用户", false},
      {"a killed holder's lock in a sticky folder", true, 01775, "1层.DWG.kivlock", true},
  };
  auto as = [](int uid) {
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=4100 --clear-groups ";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("users");
    const fs::path project = projectOf(root);
    runShell("chmod -R a+rwX " + quoted(root / "suite") + " && chmod 1777 " + quoted(root / "tmp") +
             " && chmod 0755 " + quoted(root) + " " + quoted(root / "projects") + " && chown -R 4101:4100 " +
             quoted(project) + " && chmod 0644 " + quoted(project) + "/*");
    ::chmod(project.c_str(), 0775);
    if (c.killedHolder) {
      Program first;
      std::ofstream(root / "first.scr") << kOnFloor1 + ".waitfile " + (root / "never").string() + "\n";
      const std::string cmd = as(4101) + kivtest::HostCommand(root, root / "projects", root / "first.scr");
      first.log = root / "first.out";
      first.pid = ::fork();
      if (first.pid == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec " + cmd + " > " + quoted(first.log) + " 2>&1").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ASSERT_TRUE(first.waitFor("waiting for")) << first.out();
      first.kill();
      ASSERT_TRUE(fs::exists(project / "1层.DWG.kivlock"));
    }
    ::chmod(project.c_str(), c.folderMode);
    const std::string drawing = kivtest::BytesOf(project / "1层.DWG");
    std::ofstream(root / "second.scr") << kOnFloor1 + kLayJ1 + ".save\n";
    int status = -1;
    const std::string out =
        runShell(as(4102) + kivtest::HostCommand(root, root / "projects", root / "second.scr") + " 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(kivtest::BytesOf(project / "1层.DWG"), drawing);
    struct stat st {};
    ASSERT_EQ(::stat((project / "1层.DWG").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4101u);
    EXPECT_EQ(fs::exists(project / "1层.DWG.kivlock"), c.lockStays);
  }
}

}  // namespace
