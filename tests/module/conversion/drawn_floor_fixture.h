// A test fixture for end-to-end tests of a floor drawn by a Python text
// (ezdxf), converted and measured through cadhost on a demo sandbox.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace kivtest {

namespace fs = std::filesystem;

// A demo sandbox whose first floor is the drawing the Python text makes,
// run through cadhost with the script; the output and the exit status are
// kept. Skips when cadhost, the plug-in, the demo data, sqlite3 or ezdxf are
// missing.
class DrawnFloor : public ::testing::Test {
 protected:
  void run(const std::string& makeDrawing, const std::string& script, const std::string& tag,
           const std::string& options = "") {
    if (const std::string missing = kivtest::HostMissing({"ezdxf", "sqlite3"}); !missing.empty())
      KIV_PART_MISSING() << missing;
    root = kivtest::MakeDemoSandbox(tag);
    project = root / "projects" / u8"示例工程";
    std::ofstream(root / "make.py") << makeDrawing;
    int status = -1;
    const std::string made =
        runShell("/usr/bin/python3 " + quoted(root / "make.py") + " " + quoted(project / u8"1层.DWG"), &status);
    ASSERT_EQ(status, 0) << made;
    // "@ROOT@" in the script stands for the sandbox's folder.
    std::string text = script;
    for (std::size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, root.string());
    std::ofstream(root / "run.scr") << text;
    out = runShell(quoted(fs::path(KIV_BINARY_DIR) / "bin" / "cadhost") + " --suite " + quoted(root / "suite") + " --projects " +
                       quoted(root / "projects") + " --project 示例工程 " + options + "--script " +
                       quoted(root / "run.scr"),
                   &status);
    ASSERT_EQ(status, 0) << out;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  std::string sql(const fs::path& table, const std::string& query) {
    return runShell("sqlite3 " + quoted(table) + " \"" + query + "\"");
  }
  // The quantity lines of a number on the first floor in 构件算量.DB.
  std::string lines(const std::string& name, const std::string& number) {
    return sql(project / u8"构件算量.DB",
               "SELECT 工程量 FROM records WHERE 构件名称='" + name + "' AND 编号='" + number +
                   "' AND _ord > (SELECT _ord FROM records WHERE 构件名称='■1层=1') AND _ord < (SELECT "
                   "_ord FROM records WHERE 构件名称='■2层=1')");
  }
  // The bytes of a file in the sandbox's folder.
  std::string bytes(const char* name) const {
    std::ifstream in(root / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path root, project;
  std::string out;
};

}  // namespace kivtest
