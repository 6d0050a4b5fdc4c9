// Escape at the first prompt of every layout command the frame runs, through
// the built cadhost on a copy of the demo project: nothing is drawn, so the
// current layer and the colour of every layer that was there stay as they
// were (read from the saved drawings with ezdxf, floor_state.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/layout/command_frame.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const fs::path kState = KIV_SOURCE_DIR "/tests/module/layout/floor_state.py";

bool isFrameRow(const LayoutCommandRow& row) {
  return *row.types && row.form != LayoutForm::Nothing && row.form != LayoutForm::OwnHandler &&
         row.form != LayoutForm::CombosOnly;
}

TEST(EscapeLayers, EscapeAtTheFirstPromptLeavesTheCurrentLayerAndTheColours) {
  if (const std::string missing = kivtest::HostMissing({"python3"}); !missing.empty()) KIV_PART_MISSING() << missing;
  const fs::path root = kivtest::MakeDemoSandbox("kiv_escape_layers_");
  std::vector<std::string> commands;
  for (const LayoutCommandRow& row : LayoutCommandRows())
    if (isFrameRow(row)) commands.push_back(os::toUtf8(row.name));
  ASSERT_GE(commands.size(), 40u);

  // One run: each command is cancelled at its first prompt and the drawing
  // saved after it; snapshot i is the state before command i.
  // A command with no number on the floor (软管道 on 1层) refuses: the run
  // goes on past it (.keepgoing) and ends failed.
  std::string script = ".keepgoing\n.combo 楼层 1层\nKivSwitchFloor\n.saveas " + (root / "s0.dxf").string() + "\n";
  for (std::size_t i = 0; i < commands.size(); ++i)
    script += commands[i] + "\n.esc\n.saveas " + (root / ("s" + std::to_string(i + 1) + ".dxf")).string() + "\n";
  std::ofstream(root / "run.scr") << script;
  int status = -1;
  const std::string out = runShell(kivtest::HostCommand(root, root / "projects", root / "run.scr"),
                                   &status);
  ASSERT_TRUE(status == 0 || status == 1) << out;
  EXPECT_EQ(out.find(" 出错"), std::string::npos) << out;
  // Save i + 1 against save i, all in one reading: a difference names the
  // command by its place in the list.
  std::string saves;
  for (std::size_t i = 0; i <= commands.size(); ++i) {
    const fs::path save = root / ("s" + std::to_string(i) + ".dxf");
    ASSERT_TRUE(fs::exists(save)) << out;
    saves += " " + quoted(save);
  }
  int rc = -1;
  const std::string diff = runShell("/usr/bin/python3 " + quoted(kState) + " layers" + saves, &rc);
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) names += std::to_string(i + 1) + ": " + commands[i] + "\n";
  EXPECT_EQ(rc, 0) << diff << names;
  EXPECT_EQ(diff, "") << names;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
