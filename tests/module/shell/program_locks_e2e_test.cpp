// Locks between programs on one project, end to end through cadhost on
// copies of the demo project: a lock that cannot be taken refuses, a project
// open or floor switch is never taken for a take-off, a program that
// promised to write nothing writes nothing, U restores other floors' files
// only under their locks, the take-off measures a floor held by another
// program as last saved, and two commands that read, compute and write one
// floor table leave one program's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/module/shell/two_programs.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::kLayJ1;
using kivtest::kOnFloor1;
using kivtest::lineAt;
using kivtest::Program;
using kivtest::quoted;
using kivtest::runShell;
using kivtest::textOf;
using kivtest::workFilesIn;

class ProgramLocks : public kivtest::OpenedSandboxTest {};

// A step of a case: start program `who` with a script and wait until it
// says `text` (nothing: go on at once); make the file @GOn@ names, so that
// the program waiting for it goes on; or wait for program `who` to end with
// `status`, having said `text`.
struct Step {
  enum Op { Start, Go, End } op;
  int who = 0;
  std::string script, text;
  int status = 0;
};
Step start(int who, std::string script, std::string until = "") { return {Step::Start, who, std::move(script), std::move(until)}; }
Step go(int n) { return {Step::Go, n, "", ""}; }
Step end(int who, int status, std::string said = "") { return {Step::End, who, "", std::move(said), status}; }

// The rows of a floor table that name a component (name, number).
std::string rowsNamed(const fs::path& table, const std::string& name, const std::string& number) {
  return kivtest::Sql(table, "SELECT count(*) FROM records WHERE 构件名称='" + name + "' AND 编号='" + number + "'");
}

using kivtest::kThroughPipeJ2;
const std::string kTakeoffHeld = ".holdprogress [2层] @GO1@\nZebTotalAll\n";

TEST_F(ProgramLocks, EachCaseRefusesWhatItCannotLockAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& project)> prepare;
    std::vector<Step> steps;
    std::function<void(const fs::path& root, const fs::path& project, const std::map<std::string, std::string>& before,
                       const std::vector<std::string>& said)>
        check;
  };
  auto same = [](const fs::path& p, const auto& before, std::initializer_list<const char*> names) {
    const auto now = kivtest::filesOf(p);
    for (const char* name : names) EXPECT_TRUE(now.at(name) == before.at(name)) << name << " changed";
  };
  const std::vector<Case> cases = {
      // As root can open any file, the lock files are folders: no one can
      // open them for writing, as another user's lock file this user may
      // not write.
      {"lock files this program cannot open for writing",
       [](const fs::path& p) {
         fs::create_directory(p / "~write.lock");
         fs::create_directory(p / "1层.DWG.kivlock");
       },
       {start(0, kOnFloor1 + "GjRebuildAll\n" + lineAt("31313") + ".save\n"), end(0, 1, "~write.lock")},
       [&](const fs::path&, const fs::path& p, const auto& before, const auto& said) {
         EXPECT_NE(said[0].find("无法加锁"), std::string::npos) << said[0];
         same(p, before, {"1层.DB", "1层.DWG"});
         // The table tool refuses as the programs do.
         const fs::path tsv = p.parent_path() / "t.tsv";
         int status = -1;
         runShell(quoted(kivtest::kTableTool) + " export " + quoted(p / "2层.DB") + " " + quoted(tsv), &status);
         ASSERT_EQ(status, 0);
         const std::string out =
             runShell(quoted(kivtest::kTableTool) + " import " + quoted(tsv) + " " + quoted(p / "1层.DB") + " 2>&1",
                      &status);
         EXPECT_NE(status, 0) << out;
         EXPECT_NE(out.find("~write.lock"), std::string::npos) << out;
         same(p, before, {"1层.DB"});
         fs::remove(p / "~write.lock");
         fs::remove(p / "1层.DWG.kivlock");
       }},
      // The first stands in a floor switch's write (its new floor's rows):
      // the second opens the project as an idle one, not one under a
      // take-off, and saves its own floor.
      {"a project open beside a floor switch",
       [](const fs::path& p) { kivtest::Sql(p / "2层.DB", "DELETE FROM records WHERE 构件分类='***给排水***'"); },
       {start(0, ".holdwrite @GO1@\n.combo 楼层 2层\nKivSwitchFloor\n", "write held"),
        start(1, ".combo 楼层 3层\nKivSwitchFloor\n" + lineAt("72727") + ".save\n"), end(1, 0), go(1), end(0, 0)},
       [&](const fs::path&, const fs::path& p, const auto&, const auto& said) {
         EXPECT_EQ(said[1].find("计算它的工程量"), std::string::npos) << said[1];
         EXPECT_NE(textOf(p / "3层.DWG").find("72727"), std::string::npos);
         EXPECT_EQ(kivtest::Sql(p / "2层.DB", "SELECT count(*) FROM records WHERE 构件分类='***给排水***'"), "1\n");
       }},
      // Opened while a take-off runs: neither take-off writes a table.
      {"the busy promise and the take-off",
       nullptr,
       {start(0, kTakeoffHeld, "progress held at"), start(1, "ZebTotalAll\n"), end(1, 1, "本程序不计算工程量"),
        start(2, "ZebTotalArea\n"), end(2, 1, "本程序不计算工程量"), go(1), end(0, 0)},
       [&](const fs::path&, const fs::path& p, const auto& before, const auto&) {
         // The first take-off's tables, its work folder gone.
         const auto tables = kivtest::TablesOf(p);
         ASSERT_TRUE(tables.count("构件算量.DB"));
         EXPECT_TRUE(!before.count("构件算量.DB") || tables.at("构件算量.DB") != before.at("构件算量.DB"));
         for (const auto& e : fs::directory_iterator(p)) EXPECT_NE(e.path().filename().string()[0], '~');
       }},
      // The through pipe's U while another program has 3层 open: nothing
      // is taken back, and 3层 is named.
      {"U after ThroughPipe while another program holds a floor",
       nullptr,
       {start(0, kOnFloor1 + kThroughPipeJ2 + ".save\n.waitfile @GO1@\nU\n", "waiting for"),
        start(1, ".combo 楼层 3层\nKivSwitchFloor\n.waitfile @GO2@\n", "waiting for"), go(1),
        end(0, 1, "以下楼层无法恢复"), go(2), end(1, 0)},
       [&](const fs::path&, const fs::path& p, const auto&, const auto& said) {
         EXPECT_NE(said[0].find("楼层“3层”"), std::string::npos) << said[0];
         for (const char* t : {"2层.DB", "3层.DB"}) EXPECT_EQ(rowsNamed(p / t, "给水管", "J2"), "1\n") << t;
       }},
      {"U after ThroughPipe while a take-off runs",
       nullptr,
       {start(0, kOnFloor1 + kThroughPipeJ2 + ".save\n.waitfile @GO1@\nU\n", "waiting for"),
        start(1, ".holdprogress [2层] @GO2@\nZebTotalAll\n", "progress held at"), go(1),
        end(0, 1, "正在计算它的工程量"), go(2), end(1, 0)},
       [&](const fs::path&, const fs::path& p, const auto&, const auto&) {
         for (const char* t : {"2层.DB", "3层.DB"}) EXPECT_EQ(rowsNamed(p / t, "给水管", "J2"), "1\n") << t;
       }},
      // The second and the third open 1层 for reading while the first holds
      // it and lay a run there: its rebuild (which would give the table its
      // J1 rows back) and its fittings write none of the floor's files,
      // naming the holder as a save would.
      {"a floor opened for reading only",
       [](const fs::path& p) {
         kivtest::Sql(p / "1层.DB", "DELETE FROM records WHERE 编号 IN ('W1','F1','XL1','DB1','RJ1','J3')");
       },
       {start(0, kOnFloor1 + ".waitfile @GO1@\n", "waiting for"), start(1, kOnFloor1 + "GjRebuildAll\n"),
        end(1, 1, "本程序只读打开这个楼层"), start(2, kOnFloor1 + kLayJ1 + "FloorPFittings\n"),
        end(2, 1, "本程序只读打开这个楼层"), go(1), end(0, 0)},
       [&](const fs::path&, const fs::path& p, const auto& before, const auto& said) {
         same(p, before, {"1层.DB", "1层.DWG"});
         for (int n : {1, 2}) {
           EXPECT_NE(said[n].find("1层.DWG已被"), std::string::npos) << said[n];
           EXPECT_NE(said[n].find("1层.DB"), std::string::npos) << said[n];
           EXPECT_EQ(said[n].find("安装重建完成"), std::string::npos) << said[n];
         }
       }},
      // The second opens 1层 for reading while the first holds it; the
      // first lays a run and saves; the second's take-off measures it.
      {"a take-off from a read-only current floor after the holder saved",
       nullptr,
       {start(0, kOnFloor1 + ".waitfile @GO1@\n" + kLayJ1 + ".save\n", "waiting for"),
        start(1, kOnFloor1 + ".waitfile @GO2@\nZebTotalAll\n", "waiting for"), go(1), end(0, 0), go(2),
        end(1, 0, "按它最后保存的文件")},
       [&](const fs::path& root, const fs::path& p, const auto&, const auto&) {
         // The same take-off by a program that opens the saved project.
         const std::string measured = "SELECT 构件名称,编号,数量 FROM records ORDER BY _ord";
         const std::string seen = kivtest::Sql(p / "构件算量.DB", measured);
         int status = -1;
         const std::string out = kivtest::RunHost(root, kOnFloor1 + "ZebTotalAll\n", &status);
         ASSERT_EQ(status, 0) << out;
         EXPECT_EQ(seen, kivtest::Sql(p / "构件算量.DB", measured));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = copy("case");
    const fs::path project = projectOf(root);
    if (c.prepare) c.prepare(project);
    const auto before = kivtest::filesOf(project);
    auto fill = [&](std::string s) {
      for (int n = 1; n <= 2; ++n) {
        const std::string key = "@GO" + std::to_string(n) + "@";
        for (size_t at; (at = s.find(key)) != std::string::npos;)
          s.replace(at, key.size(), (root / ("go" + std::to_string(n))).string());
      }
      return s;
    };
    std::vector<Program> programs(3);
    for (const Step& s : c.steps) {
      if (s.op == Step::Start) {
        programs[s.who].start(root, "p" + std::to_string(s.who), fill(s.script));
        if (!s.text.empty()) {
          EXPECT_TRUE(programs[s.who].waitFor(s.text)) << programs[s.who].out();
        }
      } else if (s.op == Step::Go) {
        std::ofstream(root / ("go" + std::to_string(s.who))) << "";
      } else {
        EXPECT_EQ(programs[s.who].finish(), s.status) << programs[s.who].out();
        EXPECT_NE(programs[s.who].out().find(s.text), std::string::npos) << programs[s.who].out();
      }
    }
    for (int n = 1; n <= 2; ++n) std::ofstream(root / ("go" + std::to_string(n))) << "";
    std::vector<std::string> said;
    for (Program& p : programs) {
      p.finish();
      said.push_back(p.out());
    }
    c.check(root, project, before, said);
    // Whatever the programs held or wrote on the way is gone.
    EXPECT_EQ(workFilesIn(project), "");
    fs::remove_all(root);
  }
}

// GjRebuildAll and FloorPFittings by two programs on 1层.DB at once (neither
// saves its drawing): each trial leaves 1层.DB as one of the serial orders
// left it, or one program is refused and the table is the other's alone.
TEST_F(ProgramLocks, TwoCommandsOnOneFloorTableLeaveOneProgramsResult) {
  const std::string rebuild = kOnFloor1 + "GjRebuildAll\n", fittings = kOnFloor1 + "FloorPFittings\n";
  const std::string table = "1层.DB";
  auto run = [&](const fs::path& root, const std::string& script) {
    int status = -1;
    const std::string out = kivtest::RunHost(root, script, &status);
    EXPECT_EQ(status, 0) << out;
  };
  // The four results a trial may leave: either alone, either order (two may
  // be the same table).
  std::map<std::string, std::set<std::string>> results;
  for (const auto& [name, scripts] : std::map<std::string, std::vector<std::string>>{
           {"rebuild", {rebuild}}, {"fittings", {fittings}}, {"rebuild, fittings", {rebuild, fittings}},
           {"fittings, rebuild", {fittings, rebuild}}}) {
    const fs::path root = copy("serial");
    for (const std::string& s : scripts) run(root, s);
    results[kivtest::TablesOf(projectOf(root)).at(table)].insert(name);
    fs::remove_all(root);
  }
  constexpr int kTrials = 6;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const fs::path root = copy("trial");
    Program a, b;
    // Alternately one or the other starts first.
    (trial % 2 ? b : a).start(root, trial % 2 ? "b" : "a", trial % 2 ? fittings : rebuild);
    (trial % 2 ? a : b).start(root, trial % 2 ? "a" : "b", trial % 2 ? rebuild : fittings);
    const int sa = a.finish(), sb = b.finish();
    const auto found = results.find(kivtest::TablesOf(projectOf(root)).at(table));
    ASSERT_NE(found, results.end()) << "1层.DB is no serial result\n" << a.out() << b.out();
    if (sa != 0 || sb != 0) {
      // Refused, it says so and the table is the other's alone: the
      // table is busy, or the floor, held by the other, is this one's to
      // read only.
      const Program& refused = sa != 0 ? a : b;
      EXPECT_TRUE(sa == 0 || sb == 0) << a.out() << b.out();
      EXPECT_TRUE(refused.out().find("正忙") != std::string::npos ||
                  refused.out().find("本程序只读打开这个楼层") != std::string::npos)
          << refused.out();
      EXPECT_EQ(found->second.count(sa != 0 ? "fittings" : "rebuild"), 1u) << a.out() << b.out();
    } else {
      EXPECT_TRUE(found->second.count("rebuild, fittings") || found->second.count("fittings, rebuild"))
          << a.out() << b.out();
    }
    EXPECT_EQ(workFilesIn(projectOf(root)), "");
    fs::remove_all(root);
  }
}

}  // namespace
