// The seams of the component model: fakes put in the table see the calls of
// a scripted run, and a run left by an exception leaves nothing installed,
// open or switched off.
#include "module/model/seams.h"

#include <stdexcept>

#include "module/model/pipe_outline.h"
#include "module/model/point_blocks.h"
#include "module/model/scope_guards.h"
#include "tests/module/model/run_fixture.h"

namespace {

using namespace runtest;

// Calls seen by the fakes, in order. SetUp clears it, and the first test compares the whole
// sequence.
std::vector<std::wstring> g_calls;
// Counts FakeEngine calls so that only the first call reaches the real engine.
int g_engineCalls = 0;

void FakeRefresh(const std::wstring& type, cad::ObjectId id, cad::Database*) {
  // Logs the type and whether the id is null, so the expected sequence shows each refresh got a
  // real entity.
  g_calls.push_back(L"refresh " + type + (id.isNull() ? L" null" : L" id"));
}

// The command's engine as the frame calls it: the real run the first time,
// then "the user cancelled".
bool FakeEngine() {
  g_calls.push_back(L"engine");
  // From the second call on, `++g_engineCalls == 1` is false, so the `&&` never calls
  // LayLinearGjByPoints and the call returns false.
  return ++g_engineCalls == 1 && LayLinearGjByPoints();
}

cad::ObjectId ThrowingCreate(const std::wstring&, const std::wstring&, const Point3d&, const Point3d&, double,
                             int) {
  // Throws mid-run so the test can check that unwinding undoes everything the run set up.
  throw std::runtime_error("create failed");
}

class SeamsTest : public RunSandbox {
 protected:
  void SetUp() override {
    RunSandbox::SetUp();
    // Both globals outlive a test, so each test starts from an empty log and a zero count.
    g_calls.clear();
    g_engineCalls = 0;
  }
  // Covers the point filter, the input monitors, open transactions, the run flag, CMDECHO and the
  // lay window. value_or(-1) makes an unset CMDECHO fail rather than pass, and the palette getter
  // returns 0 when the window is closed.
  void expectNothingLeft() {
    ed::InputPointManager& ipm = ed::curDoc()->inputPointManager();
    EXPECT_EQ(ipm.currentPointFilter(), nullptr);
    EXPECT_TRUE(ipm.monitors().empty());
    EXPECT_EQ(openTransactions(), 0);
    EXPECT_FALSE(g_linearRun.active);
    EXPECT_EQ(ed::getVarInt(L"CMDECHO").value_or(-1), 0);
    double shown[3] = {};
    auto get = os::findFunction<KivPelk_GetPalette_fn>(g_hostWindowLib, "KivPelk_GetPalette");
    EXPECT_EQ(get(shown), 0) << "the lay window is closed";
  }
};

TEST_F(SeamsTest, AFakeEngineAndAFakeRefreshSeeTheCallsOfAScriptedRun) {
  GjSeams fakes = DefaultGjSeams();
  fakes.layLinearGjByPoints = &FakeEngine;
  fakes.refreshSolid3dOfEntity = &FakeRefresh;
  ScopedGjSeams installed(fakes);
  points({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}});
  push(TokenKind::Enter);
  RunLinearGjByPoints(&RecordCreate, &RecordDecorate, 3000);
  // The engine runs once for real, and three points give two segments, each refreshed with a real
  // id. The engine's second call returns false and ends the loop.
  EXPECT_EQ(g_calls, (std::vector<std::wstring>{L"engine", L"refresh 给水管 id", L"refresh 给水管 id", L"engine"}));
  ASSERT_EQ(made().size(), 2u);
  for (const auto& m : made()) {
    EXPECT_EQ(m.start.z, 3000) << "the window opened with the command's elevation";
    EXPECT_EQ(m.end.z, 3000);
  }
  expectNothingLeft();
}

TEST_F(SeamsTest, TheDefaultsRefreshNothingAndNameAnUninstalledRebuildAsAnInternalError) {
  const GjSeams defaults = DefaultGjSeams();
  EXPECT_EQ(Seams().layLinearGjByPoints, defaults.layLinearGjByPoints);
  const size_t mark = ed::transcriptMark();
  RefreshSolid3dOfEntity(L"给水管", cad::ObjectId(), nullptr);
  EXPECT_FALSE(Seams().rebuildGjByType(L"给水管", L"", {}));
  EXPECT_FALSE(Seams().rebuildAllGjTypes());
  EXPECT_EQ(ed::transcriptSince(mark),
            L"\n内部错误: 重建入口 rebuildGjByType 未安装\n\n内部错误: 重建入口 rebuildAllGjTypes 未安装\n");
}

TEST_F(SeamsTest, ARunLeftByAnExceptionLeavesNothingInstalledOrOpen) {
  // The global create callback throws as well, so the run fails whichever create it uses.
  g_createGjCb = &ThrowingCreate;
  points({{0, 0, 0}, {1000, 0, 0}});
  push(TokenKind::Enter);
  EXPECT_THROW(RunLinearGjByPoints(&ThrowingCreate, &RecordDecorate, 2900), std::runtime_error);
  expectNothingLeft();
  // Clears whatever tokens the interrupted run left unread, so they cannot reach the next test.
  ed::inputQueue().clear();
}

TEST_F(SeamsTest, TheOverlapSwitchComesBackAfterAnException) {
  ASSERT_EQ(g_checkGjOverlap, 1);
  try {
    // Sets the overlap switch to 0 for its scope. Its destructor sets it back to 1 while the
    // exception unwinds.
    OverlapCheckOff rebuilding;
    EXPECT_EQ(g_checkGjOverlap, 0);
    throw std::runtime_error("rebuild failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_checkGjOverlap, 1);
}

}  // namespace
