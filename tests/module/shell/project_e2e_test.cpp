// The project commands end to end: the built cadhost with the plug-in runs a
// script on a copy of the demo installation and project; the tables, the
// library and the archive are checked afterwards with sqlite3 and unzip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/cadhost_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = KIV_BINARY_DIR;
// The demo project as built; build/projects holds the copy cadhost works on by default.
const fs::path kDemoProject = kBuild / "demo" / u8"示例工程";

using kivtest::quoted;
using kivtest::runShell;

class ProjectEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = kivtest::HostMissing(); !missing.empty()) KIV_PART_MISSING() << missing;
    if (runShell("command -v unzip sqlite3").find("unzip") == std::string::npos)
      KIV_PART_MISSING() << "unzip or sqlite3 missing";
    root_ = fs::temp_directory_path() / ("kiv_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "projects");
    kivtest::CopyInstallation(root_ / "suite");
    fs::copy(kDemoProject, project(), fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  fs::path project() const { return root_ / "projects" / u8"示例工程"; }

  std::string cadhost(const std::string& script, int& status) {
    const fs::path file = root_ / "run.scr";
    std::ofstream(file) << script;
    return runShell(kivtest::HostCommand(root_, root_ / "projects", file),
               &status);
  }
  std::string sql(const fs::path& db, const std::string& query) {
    return runShell("sqlite3 " + quoted(db) + " \"" + query + "\"");
  }

  fs::path root_;
};

TEST_F(ProjectEndToEnd, OpenSwitchColoursAndArchive) {
  const fs::path archive = root_ / "示例工程备份.GCK";
  const fs::path floor2 = project() / u8"2层.DB";
  ASSERT_EQ(sql(floor2, "SELECT count(*) FROM records"), "1\n");

  int status = -1;
  std::string out = cadhost(
      ".combo 楼层 2层\n"
      "KivSwitchFloor\n"
      ".combo 楼层 1层\n"
      "KivSwitchFloor\n"
      "KivColorManage\n"
      ".select 301 给排水\n"
      ".select 294 给水管\n"
      ".click 298\n"
      "1\n"
      ".click 1\n"
      "KivSaveAs\n"
      ".file " + archive.string() + "\n",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("当前楼层: 2层"), std::string::npos) << out;
  EXPECT_NE(out.find("当前楼层: 1层"), std::string::npos) << out;

  // The project received its rule table, and 2层 the library's installation
  // rows (marker row first), once.
  EXPECT_TRUE(fs::exists(project() / u8"计算规则.DB"));
  EXPECT_EQ(sql(floor2, "SELECT count(*) FROM records WHERE 构件分类='***给排水***'"), "1\n");
  const std::string libraryRows = sql(root_ / "suite" / u8"系统文件" / u8"构件库.DB",
                                      "SELECT count(*) FROM records WHERE _ord >= (SELECT _ord FROM records "
                                      "WHERE 构件分类='***给排水***')");
  EXPECT_EQ(sql(floor2, "SELECT count(*) FROM records"), std::to_string(std::stoi(libraryRows) + 1) + "\n");

  // OK in the colour manager wrote colour 1 (red) into both lines of 给水管
  // in the suite's working library; the installed one keeps its colours.
  EXPECT_EQ(sql(root_ / "suite" / u8"用户" / u8"系统文件" / u8"构件库.DB",
                "SELECT 颜色 FROM records WHERE 构件名称='给水管'"),
            "给水管=255\r\n给水管名=255\n");
  EXPECT_NE(sql(root_ / "suite" / u8"系统文件" / u8"构件库.DB", "SELECT 颜色 FROM records WHERE 构件名称='给水管'"),
            "给水管=255\r\n给水管名=255\n");

  // The archive is a zip of the project's files; the temporary copy is gone.
  std::string listing = runShell("unzip -l " + quoted(archive));
  for (const char* member : {"000.GC", "007.DB", "2层.DB", "1层.DWG", "计算规则.DB"})
    EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;
  if (fs::exists(root_ / "suite" / "TMP")) {
    EXPECT_TRUE(fs::is_empty(root_ / "suite" / "TMP"));
  }
}

// OK with a new colour writes it into the suite's working library; a later
// 恢复默认 puts back the colour of the library as installed, which OK never
// touched.
TEST_F(ProjectEndToEnd, RestoreDefaultsPutsBackTheInstalledColours) {
  const fs::path installed = root_ / "suite" / u8"系统文件" / u8"构件库.DB";
  const fs::path working = root_ / "suite" / u8"用户" / u8"系统文件" / u8"构件库.DB";
  const std::string query = "SELECT 颜色 FROM records WHERE 构件名称='给水管'";
  const std::string defaults = sql(installed, query);
  ASSERT_NE(defaults.find("给水管="), std::string::npos) << defaults;
  int status = -1;
  std::string out = cadhost("KivColorManage\n.select 301 给排水\n.select 294 给水管\n.click 298\n1\n.click 1\n", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(sql(working, query), "给水管=255\r\n给水管名=255\n");
  EXPECT_EQ(sql(installed, query), defaults);

  // Each line gets back its installed colour.
  out = cadhost("KivColorManage\n.select 301 给排水\n.select 294 给水管\n.click 295\n.click 2\n", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(sql(working, query), defaults);
  EXPECT_EQ(sql(installed, query), defaults);
}

// A project this user may only read is archived all the same (the archive
// reads it and writes only the archive), and a command that has to write a
// table of it names the table and why in words. Run as another user when
// the tests run as root (whom no permission stops), else on a read-only
// folder.
TEST_F(ProjectEndToEnd, AReadOnlyProjectIsArchivedAndItsTablesAreNamedWhenUnwritable) {
  // A first open copies the rule tables in, as a project in use has them.
  int status = -1;
  std::string out = cadhost(".echo ready\n", status);
  ASSERT_EQ(status, 0) << out;
  const fs::path out_dir = root_ / "out";
  fs::create_directories(out_dir);
  fs::permissions(out_dir, fs::perms::all);
  std::string as;
  if (::geteuid() == 0) {
    if (runShell("command -v setpriv").empty()) KIV_PART_MISSING() << "setpriv missing";
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (fs::path p = root_; p != p.parent_path(); p = p.parent_path())
      if (p == fs::temp_directory_path()) break;
      else fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  } else {
    for (const auto& e : fs::recursive_directory_iterator(project()))
      fs::permissions(e.path(), (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perm_options::remove);
    fs::permissions(project(), (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perm_options::remove);
  }
  auto run = [&](const std::string& script, int& code) {
    std::ofstream(root_ / "ro.scr") << script;
    return runShell(as + kivtest::HostCommand(root_, root_ / "projects", root_ / "ro.scr"), &code);
  };
  const std::map<std::string, std::string> before = kivtest::FilesOf(project());
  out = run("KivSaveAs\n.file " + (out_dir / "ro.GCK").string() + "\n", status);
  EXPECT_EQ(status, 0) << out;
  const std::string listing = runShell("unzip -Z1 " + quoted(out_dir / "ro.GCK"));
  for (const char* member : {"007.DB", "1层.DWG", "1层.DB"})
    EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing << out;
  // Fittings for a pipe laid on 1层 have to go into 1层.DB.
  out = run(".combo 楼层 1层\nKivSwitchFloor\n.combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nLayPipe\n"
            ".palette 2800 2800\n3000,3000\n10500,3000\n10500,7500\n\n.esc\nFloorPFittings\n",
            status);
  EXPECT_EQ(status, 1) << out;
  // Refused before it reads the floor's table: the folder's write lock
  // cannot be taken, and the refusal says why in words.
  EXPECT_NE(out.find("的写入锁("), std::string::npos) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_NE(out.find("本程序不写入它的文件，命令未执行"), std::string::npos) << out;
  EXPECT_EQ(out.find("unable to open database file"), std::string::npos) << out;
  EXPECT_TRUE(kivtest::FilesOf(project()) == before) << "the read-only project changed";
  if (::geteuid() != 0) fs::permissions(project(), fs::perms::owner_write, fs::perm_options::add);
}

// The tests' installation is the one the build made, whatever a run of
// cadhost without --suite left in build/suite since (its working folder
// 用户/ with a changed library, a scratch file in TMP).
TEST(TestInstallation, IsTheBuildsWhateverARunLeftInIt) {
  const fs::path build = fs::temp_directory_path() / ("kiv_install_" + std::to_string(::getpid()));
  fs::remove_all(build);
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  };
  put(build / "demo" / "suite" / "INIT.INI", "ini");
  put(build / "demo" / "suite" / u8"系统文件" / u8"构件库.DB", "installed");
  fs::create_directories(build / "demo" / "suite" / "TMP");
  put(build / "suite" / "INIT.INI", "ini");
  put(build / "suite" / u8"系统文件" / "Ravn.dll", "library");
  put(build / "suite" / u8"系统文件" / u8"构件库.DB", "installed");
  put(build / "suite" / u8"用户" / u8"系统文件" / u8"构件库.DB", "changed by a user");
  put(build / "suite" / "TMP" / "Graph.dwg", "scratch");
  const fs::path to = build / "copy";
  kivtest::CopyInstallation(to, build);
  EXPECT_EQ(kivtest::FilesOf(to), (std::map<std::string, std::string>{{"INIT.INI", "ini"}}));
  EXPECT_EQ(kivtest::FilesOf(to / u8"系统文件"),
            (std::map<std::string, std::string>{{"Ravn.dll", "library"}, {"构件库.DB", "installed"}}));
  EXPECT_FALSE(fs::exists(to / u8"用户"));
  EXPECT_TRUE(fs::is_empty(to / "TMP"));
  fs::remove_all(build);
}

TEST_F(ProjectEndToEnd, SecondOpenKeepsTheProjectsRules) {
  int status = -1;
  std::string out = cadhost(".echo first\n", status);
  ASSERT_EQ(status, 0) << out;
  const fs::path rules = project() / u8"计算规则.DB";
  ASSERT_TRUE(fs::exists(rules));
  sql(rules, "UPDATE records SET 定额值='9.75' WHERE _ord=1");
  const std::string before = sql(rules, "SELECT * FROM records ORDER BY _ord");
  ASSERT_NE(before.find("9.75"), std::string::npos) << before;

  out = cadhost("DaMain\n.echo second\n", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(sql(rules, "SELECT * FROM records ORDER BY _ord"), before);
  // The floor that was seeded at the first open is not seeded again.
  EXPECT_EQ(sql(project() / u8"地下1层.DB", "SELECT count(*) FROM records WHERE 构件分类='***给排水***'"),
            "1\n");
}

TEST_F(ProjectEndToEnd, ArchiveCancelledWritesNothing) {
  int status = -1;
  std::string out = cadhost("KivSaveAs\n.esc\n.echo after\n", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("after"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ / "projects" / u8"示例工程.GCK"));
  if (fs::exists(root_ / "suite" / "TMP")) {
    EXPECT_TRUE(fs::is_empty(root_ / "suite" / "TMP"));
  }
}

TEST_F(ProjectEndToEnd, SwitchingOntoADamagedFloorTableSaysSoAndFails) {
  const fs::path table = project() / u8"2层.DB";
  {
    std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
    const std::string junk(4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  std::ifstream in(table, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int status = -1;
  const std::string out = cadhost(".combo 楼层 2层\nKivSwitchFloor\n", status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("[2层]的构件表"), std::string::npos) << out;
  EXPECT_NE(out.find("无法读取(表已损坏或无法打开)"), std::string::npos) << out;
  std::ifstream after(table, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
}

}  // namespace
