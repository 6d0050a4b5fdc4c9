// Running the built cadhost on sandbox copies of the built installation and
// demo project (DIR/suite, DIR/projects/示例工程), and reading back what it
// left: the shell runs, the sandboxes, the host's command line and the
// readers of files and tables that the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/missing_part.h"

namespace kivtest {

namespace fs = std::filesystem;

inline const fs::path kHostBuild = KIV_BINARY_DIR;
inline const fs::path kHostSource = KIV_SOURCE_DIR;
inline const fs::path kHost = kHostBuild / "bin" / "cadhost";
inline const std::string kDemoProjectName = "示例工程";

// Runs a shell command: what it printed (standard output and error) and,
// when asked, its exit status (-1 when it did not exit).
inline std::string runShell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (status) *status = -1;
  if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

// A path quoted for the shell.
inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Options that give a run of cadhost an empty installation and projects
// folder made under dir. A run without --suite opens the build's own
// installation (its background drawing takes a lock file there), which other
// tests copy and compare while they run.
inline std::string emptyInstallation(const fs::path& dir) {
  fs::create_directories(dir / "empty-suite");
  fs::create_directories(dir / "empty-projects");
  return "--suite " + quoted(dir / "empty-suite") + " --projects " + quoted(dir / "empty-projects") + " ";
}

// The host, the plug-in, the installation and the demo project are built.
inline bool HostBuilt() {
  return fs::exists(kHost) && fs::exists(kHostBuild / "bin" / "KivZeb.arx") && fs::exists(kHostBuild / "demo" / "suite") &&
         fs::exists(kHostBuild / "demo" / kDemoProjectName);
}

// What a test that runs the host lacks, for its skip message: the built host
// and demo, then each tool named that is not there ("sqlite3", "ezdxf" for
// python3 with ezdxf, "python3", "unzip"); empty when nothing is missing.
inline std::string HostMissing(const std::vector<std::string_view>& tools = {}) {
  if (!HostBuilt()) return "cadhost, the plug-in or the demo data not built";
  std::string missing;
  for (std::string_view tool : tools) {
    int status = -1;
    if (tool == "ezdxf")
      runShell("/usr/bin/python3 -c 'import ezdxf'", &status);
    else if (tool == "python3")
      status = fs::exists("/usr/bin/python3") ? 0 : 1;
    else
      runShell("command -v " + std::string(tool), &status);
    if (status != 0) missing += (missing.empty() ? "" : ", ") + std::string(tool);
  }
  return missing.empty() ? missing : missing + " missing";
}

// The host, the plug-in, the demo data and sqlite3 are there.
inline bool HaveHost() { return HostMissing({"sqlite3"}).empty(); }

// The installation as the build made it, copied to `to`: its files from
// the build's template (build/demo/suite) and its libraries from
// build/suite/系统文件. Whatever a run of cadhost without --suite left in
// build/suite (its working folder 用户/, a scratch file) is no part of it.
inline void CopyInstallation(const fs::path& to, const fs::path& build = kHostBuild) {
  fs::copy(build / "demo" / "suite", to, fs::copy_options::recursive);
  fs::create_directories(to / u8"系统文件");
  for (const auto& e : fs::directory_iterator(build / "suite" / u8"系统文件"))
    if (e.is_regular_file() && e.path().extension() == ".dll")
      fs::copy_file(e.path(), to / u8"系统文件" / e.path().filename(), fs::copy_options::overwrite_existing);
}

// A fresh copy of the built installation and demo project for a test that
// runs cadhost on them: DIR/suite and DIR/projects/示例工程, in a new folder
// under the temporary folder named from tag and the process id.
inline fs::path MakeDemoSandbox(const std::string& tag) {
  const fs::path root = fs::temp_directory_path() / (tag + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "projects");
  CopyInstallation(root / "suite");
  fs::copy(kHostBuild / "demo" / kDemoProjectName, root / "projects" / kDemoProjectName, fs::copy_options::recursive);
  return root;
}

// A fresh copy of a sandbox (one prepared once for several cases), in a new
// folder under the temporary folder named from tag and the process id.
inline fs::path CopySandbox(const fs::path& from, const std::string& tag) {
  const fs::path root = fs::temp_directory_path() / (tag + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::copy(from, root, fs::copy_options::recursive);
  return root;
}

// The command line that runs the script on the sandbox at root (its projects
// in projects).
inline std::string HostCommand(const fs::path& root, const fs::path& projects, const fs::path& script) {
  return quoted(kHost) + " --suite " + quoted(root / "suite") + " --projects " + quoted(projects) + " --project " +
         kDemoProjectName + " --script " + quoted(script);
}

// Runs the script text (written to root/name.scr) on the sandbox at root:
// what cadhost printed, and its exit status.
inline std::string RunHost(const fs::path& root, const std::string& script, int* status,
                           const fs::path& projects = {}, const std::string& name = "run") {
  const fs::path file = root / (name + ".scr");
  std::ofstream(file) << script;
  return runShell(HostCommand(root, projects.empty() ? root / "projects" : projects, file), status);
}

// A file's bytes.
inline std::string BytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of a folder (not its folders) with its bytes.
inline std::map<std::string, std::string> FilesOf(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().filename().string()] = BytesOf(e.path());
  return out;
}

// What sqlite3 prints for a query on a table.
inline std::string Sql(const fs::path& table, const std::string& query) {
  return runShell("sqlite3 " + quoted(table) + " \"" + query + "\"");
}

// The tables of a project by their records (a table written twice with the
// same records is the same table), the drawings left out; the region
// tables too when withRegionTables is false.
inline std::map<std::string, std::string> TablesOf(const fs::path& project, bool withRegionTables = true) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(project)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.size() < 3 || name.compare(name.size() - 3, 3, ".DB") != 0) continue;
    if (!withRegionTables && name.rfind("区域", 0) == 0) continue;
    out[name] = Sql(e.path(), "SELECT * FROM records ORDER BY _ord");
  }
  return out;
}

// The lines of an entity dump (cadhost's JSON lines) on a layer that hold
// the text near.
inline std::vector<std::string> onLayer(const fs::path& dump, const std::string& layer, const std::string& near) {
  std::vector<std::string> out;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.find("\"layer\":\"" + layer + "\"") != std::string::npos && line.find(near) != std::string::npos)
      out.push_back(line);
  return out;
}

// A test on a fresh sandbox of its own (root_), made at set-up from the
// built installation and demo project and removed at tear-down; skipped,
// saying what is missing, where the host or a tool it names is not there.
class HostSandbox : public testing::Test {
 protected:
  explicit HostSandbox(std::initializer_list<std::string_view> tools = {}) : tools_(tools) {}
  void SetUp() override {
    if (const std::string missing = HostMissing(tools_); !missing.empty()) KIV_PART_MISSING() << missing;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    root_ = MakeDemoSandbox(std::string("kiv_") + test->test_suite_name() + "_");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Runs the script on the sandbox: what cadhost printed; status, its exit status.
  std::string run(const std::string& script, int& status) { return RunHost(root_, script, &status); }
  fs::path project() const { return root_ / "projects" / kDemoProjectName; }

  fs::path root_;

 private:
  std::vector<std::string_view> tools_;
};

// A test whose cases start from a sandbox of its own opened once at set-up
// (base_: the built installation and demo project, the project opened by a
// run of cadhost), each case on a fresh copy of it (copy); skipped, saying
// what is missing, where the host, the plug-in, the demo data or sqlite3 is
// not there. The sandbox and its copies go at tear-down.
class OpenedSandboxTest : public testing::Test {
 public:
  void SetUp() override {
    if (!HaveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    base_ = MakeDemoSandbox(std::string("kiv_") + test->test_suite_name() + "_");
    int opened = -1;
    const std::string out = RunHost(base_, ".echo ready\n", &opened);
    ASSERT_EQ(opened, 0) << out;
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& r : roots_) fs::remove_all(r, ec);
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  // A fresh copy of the opened sandbox, named from tag (one made before
  // under that name goes), with a temporary folder of its own (tmp).
  fs::path copy(const std::string& tag) {
    const fs::path root = base_.string() + "_" + tag;
    fs::remove_all(root);
    fs::copy(base_, root, fs::copy_options::recursive);
    fs::create_directories(root / "tmp");
    roots_.push_back(root);
    return root;
  }
  static fs::path projectOf(const fs::path& root) { return root / "projects" / kDemoProjectName; }

  fs::path base_;
  std::vector<fs::path> roots_;
};

// Test suites whose cases start from one sandbox (base_), made once for the
// suite with a script run on it, and copied for each case that changes it.
// Cases are skipped, saying what is missing, where the host or sqlite3 is not
// there. Suite is the deriving fixture, so each suite has a base of its own.
template <class Suite>
class SharedSandboxSuite : public testing::Test {
 protected:
  // Makes the suite's sandbox (tag begins its folder's name) and runs script
  // on it. False where there is no host, or (failing the suite) where the
  // script does not finish.
  static bool MakeBase(const std::string& tag, const std::string& script) {
    if (!HaveHost()) return false;
    base_ = MakeDemoSandbox(tag);
    int status = -1;
    const std::string out = RunHost(base_, script, &status);
    if (status == 0) return true;
    ADD_FAILURE() << "the suite's set-up script exited " << status << ":\n" << out;
    return false;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  void SetUp() override {
    if (!HaveHost()) KIV_PART_MISSING() << HostMissing({"sqlite3"});
  }
  static fs::path CopyOfBase(const std::string& tag) { return CopySandbox(base_, tag); }

  static inline fs::path base_;
};

}  // namespace kivtest
