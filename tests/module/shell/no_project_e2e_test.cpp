// Commands that need a project, run by the built cadhost with a project that
// is not there: each refuses in one line, runs nothing (no library notices,
// no type window) and fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const fs::path kBuild = KIV_BINARY_DIR;

TEST(NoProject, EveryCommandThatNeedsOneRefusesAndRunsNothing) {
  if (const std::string missing = kivtest::HostMissing(); !missing.empty()) KIV_PART_MISSING() << missing;
  const fs::path root = kivtest::MakeDemoSandbox("kiv_noproject_");
  // The duct fittings, the 3D of a floor and of all floors, the elevation
  // change, the adaptions, the checks and the editing commands of runs.
  const char* const commands[] = {
      "DuctBend",      "DuctTee",       "DuctCross",     "DuctReducer",  "DuctFittings",
      "DuctJoin",      "DuctRotate",    "LinkOpening",   "KivSolid3d",   "KivSolidAll3d",
      "KivChangeElev", "GPS_Adaption",  "NT_Adaption",   "GPS_ValidCheck", "DQ_ValidCheck",
      "MultiPipeLine", "BreakPipeLine", "JoinPipeLine",  "DownLead",     "ThroughPipe",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    std::ofstream(root / "run.scr") << command << "\n";
    int status = -1;
    const std::string out = runShell(quoted(kBuild / "bin" / "cadhost") + " --suite " + quoted(root / "suite") +
                                         " --projects " + quoted(root / "projects") +
                                         " --project 没有的工程 --script " + quoted(root / "run.scr"),
                                     &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("没有打开的工程，" + std::string(command) + "未执行"), std::string::npos) << out;
    // Nothing ran past the refusal: no table was looked for, no window asked.
    EXPECT_EQ(out.find("Ravn.dll: table"), std::string::npos) << out;
    EXPECT_EQ(out.find("构件类型定义"), std::string::npos) << out;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
