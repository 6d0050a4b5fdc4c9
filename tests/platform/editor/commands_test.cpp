/*
 * Tests the editor's command layer: how commands are registered, looked up, run and removed
 * through the command stack, and what each run leaves behind in reactor events, transcript text,
 * failure records and undo steps. The Commands fixture extends EditorTest by attaching a Recorder,
 * so each test can compare the ordered event log. ed::runCommand returns kNormal, kCancel, kReject
 * or kError. Any input a command asks for comes from tokens queued with feed before the run. The
 * last tests cover queued strings, document locks, resource balance and system variables.
 */
#include <stdexcept>

#include "fixture.h"
#include "platform/cad/undo.h"
#include "platform/os/os.h"

using namespace edtest;
using ed::TokenKind;

namespace {

// Records the reactor events as "start X", "end X", "cancel X".
struct Recorder : ed::EditorReactor {
  // Holds one entry per reactor call, in arrival order. Tests compare the whole vector, so any
  // extra or missing event fails them.
  std::vector<std::wstring> log;
  void commandWillStart(const std::wstring& n) override { log.push_back(L"start " + n); }
  void commandEnded(const std::wstring& n) override { log.push_back(L"end " + n); }
  void commandCancelled(const std::wstring& n) override { log.push_back(L"cancel " + n); }
  void commandFailed(const std::wstring& n) override { log.push_back(L"fail " + n); }
};

class Commands : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Attached after the base SetUp so the recorder sees only the test's own events. The Recorder
    // is a fixture member, so its address stays valid for the whole test.
    ed::addReactor(&rec);
  }
  Recorder rec;
};

TEST_F(Commands, AddLookupRemove) {
  auto& cs = ed::commandStack();
  int runs = 0;
  ASSERT_TRUE(cs.addCommand(L"KivZeb", L"GjType", L"构件类型", ed::kCmdModal, [&] { ++runs; }));
  // The local name is matched without case, so gjtype clashes with GjType in group KivZeb and
  // addCommand returns false.
  EXPECT_FALSE(cs.addCommand(L"KivZeb", L"gjtype", L"x", ed::kCmdModal, [] {}));  // duplicate
  ASSERT_TRUE(cs.addCommand(L"KivZeb", L"GPS_Acc", L"GPS_Acc", ed::kCmdTransparent, [] {}));
  // Every spelling resolves: case is ignored, "_" selects the global name, "'" asks for a
  // transparent call, a leading "." is accepted, and the local name resolves too.
  for (const wchar_t* name : {L"GJTYPE", L"gjtype", L"_GjType", L"构件类型", L"'GjType", L"._gjtype"})
    EXPECT_NE(cs.lookup(name), nullptr) << os::toUtf8(name);
  EXPECT_EQ(cs.lookup(L"_构件类型"), nullptr);  // "_" asks for the global name
  EXPECT_EQ(cs.lookup(L"nothing"), nullptr);
  // Running by the local name calls the lambda once, taking runs from 0 to 1.
  EXPECT_EQ(ed::runCommand(L"构件类型"), ed::kNormal);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(cs.removeCommand(L"KivZeb", L"GjType"));
  EXPECT_FALSE(cs.removeCommand(L"KivZeb", L"GjType"));
  // Group names are also matched without case. Removing the group takes GPS_Acc with it, so the
  // second removeGroup finds nothing.
  EXPECT_TRUE(cs.removeGroup(L"kivzeb"));
  EXPECT_EQ(cs.lookup(L"GPS_Acc"), nullptr);
  EXPECT_FALSE(cs.removeGroup(L"KivZeb"));
}

TEST_F(Commands, UnknownCommandPrintsTheHostMessage) {
  // An unknown name fails before any command starts. One failure is recorded, the reactor log
  // stays empty, and the message echoes the name in upper case.
  EXPECT_EQ(ed::runCommand(L"Solid2d"), ed::kError);
  EXPECT_NE(ed::transcript().find(L"未知命令“SOLID2D”。按 F1 查看帮助。"), std::wstring::npos);
  ASSERT_EQ(ed::commandFailures().size(), 1u);
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(Commands, TransparentMayNestModalMayNot) {
  auto& cs = ed::commandStack();
  std::wstring namesInside;
  // INNER reads CMDNAMES while nested, which shows the stack as names joined by an apostrophe.
  cs.addCommand(L"G", L"INNER", L"INNER", ed::kCmdTransparent, [&] { namesInside = *ed::getVarString(L"CMDNAMES"); });
  cs.addCommand(L"G", L"OTHER", L"OTHER", ed::kCmdModal, [] {});
  std::vector<int> results;
  cs.addCommand(L"G", L"OUTER", L"OUTER", ed::kCmdModal, [&] {
    // A modal command inside a running one gets kReject and a transcript message, and it fires no
    // reactor events; the transparent 'INNER then runs normally.
    results.push_back(ed::runCommand(L"OTHER"));
    results.push_back(ed::runCommand(L"'INNER"));
  });
  EXPECT_EQ(ed::runCommand(L"OUTER"), ed::kNormal);
  EXPECT_EQ(results, (std::vector<int>{ed::kReject, ed::kNormal}));
  EXPECT_EQ(namesInside, L"OUTER'INNER");
  EXPECT_EQ(*ed::getVarString(L"CMDNAMES"), L"");
  EXPECT_EQ(rec.log, (std::vector<std::wstring>{L"start OUTER", L"start INNER", L"end INNER", L"end OUTER"}));
  EXPECT_NE(ed::transcript().find(L"不能透明地调用此命令"), std::wstring::npos);
}

TEST_F(Commands, EscapeCancelsAndRunningOutIsAFailure) {
  ed::commandStack().addCommand(L"G", L"ASK", L"ASK", 0, [] {
    geom::Point3d p;
    ed::getPoint(nullptr, L"\n点:", p);
  });
  // The first run consumes the Escape and cancels without a failure. The second run finds the
  // queue empty, which still cancels but also records a failure.
  feed({key(TokenKind::Escape)});
  EXPECT_EQ(ed::runCommand(L"ASK"), ed::kCancel);
  EXPECT_TRUE(ed::commandFailures().empty());  // Escape is no failure
  EXPECT_EQ(ed::runCommand(L"ASK"), ed::kCancel);  // the queue is empty
  ASSERT_EQ(ed::commandFailures().size(), 1u);
  EXPECT_NE(ed::commandFailures()[0].message.find(L"input ran out"), std::wstring::npos);
  EXPECT_EQ(rec.log, (std::vector<std::wstring>{L"start ASK", L"cancel ASK", L"start ASK", L"cancel ASK"}));
}

// A command cancelled (or failed) before it drew is no undo step: the layer
// it made for drawing goes with it, and U takes back the step before it. One
// that drew before the Escape keeps what it drew, and U takes that back.
TEST_F(Commands, ACommandCancelledBeforeItDrewIsNoStep) {
  auto& cs = ed::commandStack();
  cs.addCommand(L"G", L"LINE1", L"LINE1", 0, [this] { addLine(0, 0, 10, 0); });
  cs.addCommand(L"G", L"PREPARE", L"PREPARE", 0, [this] {
    addLayer(L"新图层");
    geom::Point3d p;
    if (ed::getPoint(nullptr, L"\n点:", p) == ed::kNormal) addLine(p.x, p.y, p.x + 10, p.y, L"新图层");
  });
  cs.addCommand(L"G", L"REFUSE", L"REFUSE", 0, [this] {
    addLayer(L"另一图层");
    ed::failActiveCommand(L"refused");
  });
  // DXF text snapshots before and after LINE1 let later states be compared exactly.
  const std::string empty = db().dxfText();
  ASSERT_EQ(ed::runCommand(L"LINE1"), ed::kNormal);
  const std::string oneLine = db().dxfText();
  const std::size_t steps = cad::numUndoSteps(db());

  feed({key(TokenKind::Escape)});
  EXPECT_EQ(ed::runCommand(L"PREPARE"), ed::kCancel);
  const size_t said = ed::transcript().size();
  // failActiveCommand still lets runCommand return kNormal. Searching the transcript from said
  // checks only what REFUSE printed.
  EXPECT_EQ(ed::runCommand(L"REFUSE"), ed::kNormal);
  EXPECT_EQ(db().dxfText(), oneLine) << "no layer left behind";
  EXPECT_NE(ed::transcript().find(L"REFUSE: 未改变图形。", said), std::wstring::npos)
      << "its layer went with it: it claims no change";
  // The undo step count is unchanged since LINE1, so neither PREPARE nor REFUSE added a step.
  EXPECT_EQ(cad::numUndoSteps(db()), steps);
  EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
  EXPECT_EQ(db().dxfText(), empty) << "U took back the line, the step before";

  // Drawn: layer and line stay as one step.
  feed({point(5, 5)});
  // Fed (5,5), PREPARE draws from (5,5) to (15,5) on its new layer. Layer and line form one step,
  // so a single U returns to empty.
  EXPECT_EQ(ed::runCommand(L"PREPARE"), ed::kNormal);
  EXPECT_NE(db().dxfText().find("新图层"), std::string::npos);
  EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
  EXPECT_EQ(db().dxfText(), empty);
  // Clears the failure REFUSE recorded so it does not carry past this test.
  ed::clearCommandFailures();
}

TEST_F(Commands, ExceptionInACommandIsReportedNotFatal) {
  ed::commandStack().addCommand(L"G", L"BAD", L"BAD", 0, [] { throw std::runtime_error("boom"); });
  // The thrown exception is caught and yields kError. A fail event replaces end, and no command is
  // left active.
  EXPECT_EQ(ed::runCommand(L"BAD"), ed::kError);
  EXPECT_EQ(rec.log, (std::vector<std::wstring>{L"start BAD", L"fail BAD"}));
  EXPECT_FALSE(ed::isCommandActive());
}

TEST_F(Commands, QueuedStringsRunAfterTheCurrentCommand) {
  std::vector<std::wstring> order;
  ed::commandStack().addCommand(L"G", L"Solid2d", L"Solid2d", 0, [&] { order.push_back(L"Solid2d"); });
  ed::commandStack().addCommand(L"G", L"FIRST", L"FIRST", 0, [&] {
    // The queued string runs only after FIRST returns, so FIRST is logged first. sentStrings keeps
    // the raw string, newline included.
    ed::docManager().sendStringToExecute(ed::curDoc(), L"Solid2d\n");
    order.push_back(L"FIRST");
  });
  ed::runCommand(L"FIRST");
  EXPECT_EQ(order, (std::vector<std::wstring>{L"FIRST", L"Solid2d"}));
  EXPECT_EQ(ed::docManager().sentStrings(), (std::vector<std::wstring>{L"Solid2d\n"}));
}

TEST_F(Commands, DocumentLocksAndResourceBalance) {
  auto& dm = ed::docManager();
  ed::Document* doc = dm.curDocument();
  EXPECT_FALSE(dm.unlockDocument(doc));
  // Locks nest: two locks give a count of 2 and need two unlocks. Unlocking an unlocked document
  // returns false.
  EXPECT_TRUE(dm.lockDocument(doc, ed::LockMode::Write));
  EXPECT_TRUE(dm.lockDocument(doc));
  EXPECT_EQ(doc->lockCount(), 2);
  EXPECT_TRUE(dm.unlockDocument(doc));
  EXPECT_TRUE(dm.unlockDocument(doc));
  // Each push raises the balance by one and each pop lowers it, so only matched pairs return it to
  // 0.
  dm.pushResourceHandle(&doc);
  EXPECT_EQ(dm.resourceBalance(), 1);
  dm.popResourceHandle();
  EXPECT_EQ(dm.resourceBalance(), 0);
  EXPECT_EQ(cad::workingDatabase(), doc->database());
}

TEST_F(Commands, SystemVariables) {
  addLayer(L"给水");
  // Variable names are matched without case. CLAYER accepts only an existing layer and updates the
  // database's current layer.
  EXPECT_EQ(ed::setVar(L"clayer", std::wstring(L"给水")), ed::kNormal);
  EXPECT_EQ(*ed::getVarString(L"CLAYER"), L"给水");
  EXPECT_EQ(db().clayer(), db().layerId(L"给水"));
  EXPECT_EQ(ed::setVar(L"CLAYER", std::wstring(L"没有")), ed::kError);
  EXPECT_EQ(ed::setVar(L"CMDNAMES", std::wstring(L"X")), ed::kError);  // read-only
  EXPECT_EQ(ed::setVar(L"CMDECHO", 0), ed::kNormal);
  EXPECT_EQ(*ed::getVarInt(L"CMDECHO"), 0);
  // CMDECHO rejects 7 as out of range and rejects a string as the wrong kind.
  EXPECT_EQ(ed::setVar(L"CMDECHO", 7), ed::kError);  // out of range
  EXPECT_EQ(ed::setVar(L"CMDECHO", std::wstring(L"1")), ed::kError);  // wrong kind
  EXPECT_EQ(ed::setVar(L"NOSUCHVAR", 1), ed::kError);
  EXPECT_EQ(ed::setVar(L"SHORTCUTMENU", 0), ed::kNormal);
  // An int is accepted for a real variable and reads back as 2.0.
  EXPECT_EQ(ed::setVar(L"DIMSCALE", 2), ed::kNormal);  // an int for a real
  EXPECT_DOUBLE_EQ(*ed::getVarReal(L"DIMSCALE"), 2.0);
}

}  // namespace
