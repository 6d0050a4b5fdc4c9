// Running the built cadhost on a sandbox copy of the demo installation and
// project (DIR/suite, DIR/projects/示例工程), and reading the project's tables
// back with sqlite3: what the end-to-end tests of the take-off share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/module/shell/project_fixture.h"

namespace kivtest {

inline const std::filesystem::path kHostBuild = KIV_BINARY_DIR;
inline const std::filesystem::path kHost = kHostBuild / "bin" / "cadhost";
inline const std::string kDemoProjectName = "示例工程";

// The host, the plug-in, the demo data and sqlite3 are there.
inline bool HaveHost() {
  return std::filesystem::exists(kHost) && std::filesystem::exists(kHostBuild / "bin" / "KivZeb.arx") &&
         std::filesystem::exists(kHostBuild / "demo" / kDemoProjectName) && !runShell("command -v sqlite3").empty();
}

// The command line that runs the script on the sandbox at root (its projects
// in projects).
inline std::string HostCommand(const std::filesystem::path& root, const std::filesystem::path& projects,
                               const std::filesystem::path& script) {
  return quoted(kHost) + " --suite " + quoted(root / "suite") + " --projects " + quoted(projects) + " --project " +
         kDemoProjectName + " --script " + quoted(script);
}

// Runs the script text (written to root/name.scr): what cadhost printed, and
// its exit status.
inline std::string RunHost(const std::filesystem::path& root, const std::string& script, int* status,
                           const std::filesystem::path& projects = {}, const std::string& name = "run") {
  const std::filesystem::path file = root / (name + ".scr");
  std::ofstream(file) << script;
  return runShell(HostCommand(root, projects.empty() ? root / "projects" : projects, file), status);
}

// A file's bytes.
inline std::string BytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of a folder (not its folders) with its bytes.
inline std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().filename().string()] = BytesOf(e.path());
  return out;
}

inline std::string Sql(const std::filesystem::path& table, const std::string& query) {
  return runShell("sqlite3 " + quoted(table) + " \"" + query + "\"");
}

// The tables of a project by their records (a table written twice with the
// same records is the same table), the drawings left out; the region
// tables too when withRegionTables is false.
inline std::map<std::string, std::string> TablesOf(const std::filesystem::path& project, bool withRegionTables = true) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(project)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.size() < 3 || name.compare(name.size() - 3, 3, ".DB") != 0) continue;
    if (!withRegionTables && name.rfind("区域", 0) == 0) continue;
    out[name] = Sql(e.path(), "SELECT * FROM records ORDER BY _ord");
  }
  return out;
}

}  // namespace kivtest
