// The host's editing commands (COPY, MOVE, MIRROR, STRETCH) and U: what each
// leaves, and that U takes it back to the same file text; a command typed
// transparently inside another keeps its work when the outer step is undone.
#include <cwchar>
#include <functional>
#include <string>

#include "fixture.h"
#include "platform/cad/undo.h"
#include "platform/editor/copies.h"
#include "platform/os/os.h"

using namespace edtest;
using ed::TokenKind;

namespace {

class EditCommands : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    line_ = addLine(0, 0, 100, 0);
    auto pl = std::make_unique<cad::Polyline>();
    pl->addVertexAt(0, geom::Point2d(0, 50));
    pl->addVertexAt(1, geom::Point2d(100, 50));
    EXPECT_EQ(db().appendToModelSpace(std::move(pl), &poly_), cad::Status::Ok);
    auto t = std::make_unique<cad::Text>(geom::Point3d(10, 10, 0), L"J1", cad::ObjectId(), 5.0);
    EXPECT_EQ(db().appendToModelSpace(std::move(t), &text_), cad::Status::Ok);
  }

  geom::Point3d lineStart(cad::ObjectId id) {
    cad::ObjectPtr<cad::Line> l(id, cad::OpenMode::ForRead);
    return l ? l->start() : geom::Point3d(-1, -1, -1);
  }
  geom::Point3d lineEnd(cad::ObjectId id) {
    cad::ObjectPtr<cad::Line> l(id, cad::OpenMode::ForRead);
    return l ? l->end() : geom::Point3d(-1, -1, -1);
  }
  geom::Point3d vertex(cad::ObjectId id, unsigned i) {
    cad::ObjectPtr<cad::Polyline> p(id, cad::OpenMode::ForRead);
    return p ? p->pointAt(i) : geom::Point3d(-1, -1, -1);
  }
  size_t count() { return db().modelSpaceEntities().size(); }

  cad::ObjectId line_, poly_, text_;
};

struct Copies : ed::CopyReactor {
  size_t pairs = 0;
  void endDeepClone(const cad::IdMapping& m) override { pairs += m.pairs().size(); }
};

TEST_F(EditCommands, EachEditLeavesItsResultAndUTakesItBackWhole) {
  struct Case {
    const char* name;
    const wchar_t* command;
    std::vector<ed::InputToken> input;
    std::function<void(EditCommands&)> check;
  };
  auto& self = *this;
  const std::vector<Case> cases = {
      {"copy twice, multiple", L"COPY",
       {pickHandle(line_), pickHandle(poly_), key(TokenKind::Enter), point(0, 0), point(0, 200), point(0, 400),
        key(TokenKind::Enter)},
       [](EditCommands& t) {
         EXPECT_EQ(t.count(), 3u + 4u);
         EXPECT_NEAR(t.lineStart(t.line_).y, 0, 1e-9) << "the source stays";
       }},
      {"copy, undo inside, copy again", L"COPY",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(0, 200), text(L"U"), point(0, 300),
        key(TokenKind::Enter)},
       [](EditCommands& t) {
         ASSERT_EQ(t.count(), 4u);
         EXPECT_NEAR(t.lineStart(ed::entLast()).y, 300, 1e-9);
       }},
      {"copy, then Escape keeps the copies made", L"COPY",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(0, 200), point(0, 300),
        key(TokenKind::Escape)},
       [](EditCommands& t) { EXPECT_EQ(t.count(), 3u + 2u); }},
      {"move by two points", L"MOVE",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(50, 5)},
       [](EditCommands& t) {
         EXPECT_EQ(t.count(), 3u);
         EXPECT_NEAR(t.lineStart(t.line_).x, 50, 1e-9);
         EXPECT_NEAR(t.lineEnd(t.line_).y, 5, 1e-9);
       }},
      {"move by a typed displacement", L"MOVE",
       {pickHandle(poly_), key(TokenKind::Enter), text(L"D"), point(0, -20)},
       [](EditCommands& t) { EXPECT_NEAR(t.vertex(t.poly_, 1).y, 30, 1e-9); }},
      {"mirror keeping the source", L"MIRROR",
       {pickHandle(line_), pickHandle(text_), key(TokenKind::Enter), point(200, 0), point(200, 10),
        key(TokenKind::Enter)},
       [](EditCommands& t) {
         ASSERT_EQ(t.count(), 5u);
         EXPECT_NEAR(t.lineStart(t.line_).x, 0, 1e-9);
         cad::ObjectPtr<cad::Text> mirrored(ed::entLast(), cad::OpenMode::ForRead);
         ASSERT_TRUE(mirrored);
         EXPECT_NEAR(mirrored->position().x, 390, 1e-9);
         EXPECT_NEAR(std::cos(mirrored->rotation()), 1, 1e-9) << "texts stay readable";
       }},
      {"mirror erasing the source", L"MIRROR",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 20), point(10, 20), text(L"Y")},
       [](EditCommands& t) {
         EXPECT_EQ(t.count(), 3u) << "the source itself is mirrored, keeping its handle";
         EXPECT_NEAR(t.lineStart(t.line_).y, 40, 1e-9);
       }},
      {"stretch by a crossing window", L"STRETCH",
       {box(TokenKind::Crossing, 90, -10, 110, 60), key(TokenKind::Enter), point(0, 0), point(50, 0)},
       [](EditCommands& t) {
         EXPECT_EQ(t.count(), 3u);
         EXPECT_NEAR(t.lineStart(t.line_).x, 0, 1e-9) << "the end outside stays";
         EXPECT_NEAR(t.lineEnd(t.line_).x, 150, 1e-9);
         EXPECT_NEAR(t.vertex(t.poly_, 0).x, 0, 1e-9);
         EXPECT_NEAR(t.vertex(t.poly_, 1).x, 150, 1e-9);
       }},
      {"stretch with a window round the whole line moves it", L"STRETCH",
       {box(TokenKind::Crossing, -10, -10, 110, 5), key(TokenKind::Enter), point(0, 0), point(0, 30)},
       [](EditCommands& t) {
         EXPECT_NEAR(t.lineStart(t.line_).y, 30, 1e-9);
         EXPECT_NEAR(t.vertex(t.poly_, 0).y, 50, 1e-9) << "the polyline lies outside";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = db().dxfText();
    for (const auto& tok : c.input) ed::inputQueue().push(tok);
    const bool escaped = c.input.back().kind == TokenKind::Escape;
    EXPECT_EQ(ed::runCommand(c.command), escaped ? ed::kCancel : ed::kNormal);
    EXPECT_TRUE(ed::inputQueue().empty());
    c.check(self);
    EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
    EXPECT_EQ(db().dxfText(), before);
    EXPECT_EQ(db().numOpenObjects(), 0u);
  }
}

TEST_F(EditCommands, UStepsBackOneCommandAtATimeAndUndoTakesACount) {
  const std::string start = db().dxfText();
  auto move = [&](double dx) {
    feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(dx, 0)});
    ed::runCommand(L"MOVE");
    return db().dxfText();
  };
  const std::string one = move(10);
  move(20);
  // A command that changes nothing is no step.
  feed({text(L"E")});
  ed::runCommand(L"ZOOM");
  move(30);
  ed::runCommand(L"U");
  ed::runCommand(L"U");
  EXPECT_EQ(db().dxfText(), one);
  move(40);
  move(50);
  feed({text(L"3")});
  ed::runCommand(L"UNDO");
  EXPECT_EQ(db().dxfText(), start);
  ed::runCommand(L"U");
  EXPECT_EQ(db().dxfText(), start) << "nothing left to take back";
  EXPECT_TRUE(ed::commandFailures().empty());
}

TEST_F(EditCommands, CopyReactorsAreToldOfEveryCopy) {
  Copies told;
  ed::addCopyReactor(&told);
  feed({pickHandle(line_), pickHandle(text_), key(TokenKind::Enter), point(0, 0), point(0, 100),
        key(TokenKind::Enter)});
  ed::runCommand(L"COPY");
  EXPECT_EQ(told.pairs, 2u);
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(0, 10), key(TokenKind::Enter)});
  ed::runCommand(L"MIRROR");
  EXPECT_EQ(told.pairs, 3u);
  feed({pickHandle(line_), key(TokenKind::Enter), text(L"P"), point(0, 0), text(L"3"), key(TokenKind::Enter),
        key(TokenKind::Enter)});
  ed::runCommand(L"-ARRAY");
  EXPECT_EQ(told.pairs, 5u);
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(0, 10)});
  ed::runCommand(L"MOVE");
  EXPECT_EQ(told.pairs, 5u) << "a move makes no copy";
  ed::removeCopyReactor(&told);
}

// An outer command that, like the layout runs, keeps each step in a
// transaction of its own and takes back the newest on "U"; a transparent
// command typed at its prompt draws a circle.
TEST_F(EditCommands, ATransparentCommandKeepsItsWorkWhenTheOuterStepIsUndone) {
  ed::commandStack().addCommand(L"T", L"RUN", L"RUN", ed::kCmdModal, [] {
    auto& tm = ed::curDatabase()->transactionManager();
    int open = 0;
    double x = 1000;
    for (;;) {
      geom::Point3d p;
      ed::initGet(0, L"U");
      int r = ed::getPoint(nullptr, L"\n下一点或 [撤销U]:", p);
      if (r == ed::kKeyword) {
        if (open > 0) {
          tm.abortTransaction();
          --open;
        }
        continue;
      }
      if (r != ed::kNormal) break;
      tm.startTransaction();
      ++open;
      ed::curDatabase()->appendToModelSpace(std::make_unique<cad::Line>(geom::Point3d(x, 0, 0), p));
      x = p.x;
    }
    while (open-- > 0) tm.endTransaction();
  });
  ed::commandStack().addCommand(L"T", L"VALVE", L"VALVE", ed::kCmdTransparent, [] {
    geom::Point3d at;
    if (ed::getPoint(nullptr, L"\n阀门位置:", at) != ed::kNormal) return;
    ed::curDatabase()->appendToModelSpace(std::make_unique<cad::Circle>(at, geom::Vector3d(0, 0, 1), 5.0));
  });
  const std::string start = db().dxfText();
  const size_t n = count();
  feed({point(2000, 0), text(L"'VALVE"), point(1500, 0), text(L"U"), key(TokenKind::Enter)});
  EXPECT_EQ(ed::runCommand(L"RUN"), ed::kNormal);
  ASSERT_EQ(count(), n + 1) << "the segment went, the valve stayed";
  EXPECT_TRUE(ed::curDatabase()->transactionManager().numActiveTransactions() == 0);
  cad::ObjectPtr<cad::Circle> valve(ed::entLast(), cad::OpenMode::ForRead);
  EXPECT_TRUE(valve);
  valve.close();
  // At the idle prompt U takes the whole command back, the valve laid in it too.
  ed::runCommand(L"U");
  EXPECT_EQ(db().dxfText(), start);
  ed::commandStack().removeGroup(L"T");
}

// A command that finds its work cannot stand takes it back in the middle:
// the drawing is as before the command, what it does after is its step,
// and an earlier command's work is left alone whether or not the failing
// one had changed anything yet.
TEST_F(EditCommands, ACommandTakesBackItsOwnWorkAndKeepsItsStepOpen) {
  ed::commandStack().addCommand(L"T", L"REDO", L"REDO", ed::kCmdModal, [] {
    std::wstring word;
    ed::getString(true, L"\n做什么:", word);
    if (word.find(L"draw") != std::wstring::npos)
      ed::curDatabase()->appendToModelSpace(std::make_unique<cad::Line>(geom::Point3d(0, 0, 0), geom::Point3d(5, 5, 0)));
    EXPECT_TRUE(ed::undoActiveCommandWork());
    if (word.find(L"again") != std::wstring::npos)
      ed::curDatabase()->appendToModelSpace(std::make_unique<cad::Circle>(geom::Point3d(9, 9, 0), geom::Vector3d(0, 0, 1), 2.0));
  });
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(10, 0)});
  ed::runCommand(L"MOVE");
  const std::string moved = db().dxfText();
  for (const wchar_t* word : {L"nothing", L"draw", L"draw again"}) {
    SCOPED_TRACE(std::string(word, word + std::wcslen(word)));
    feed({text(word)});
    EXPECT_EQ(ed::runCommand(L"REDO"), ed::kNormal);
    if (std::wcscmp(word, L"draw again") != 0) {
      EXPECT_EQ(db().dxfText(), moved);
      continue;
    }
    EXPECT_EQ(count(), 4u) << "the circle drawn after the take-back stays";
    ed::runCommand(L"U");
    EXPECT_EQ(db().dxfText(), moved) << "U takes the circle back";
  }
  ed::runCommand(L"U");
  EXPECT_EQ(lineStart(line_), geom::Point3d(0, 0, 0)) << "the move is still the step before";
  EXPECT_TRUE(ed::undoActiveCommandWork()) << "at the idle prompt there is nothing to take back";
  ed::commandStack().removeGroup(L"T");
}

}  // namespace

namespace {

// A point or a displacement beyond the drawing's range is refused where it
// is typed: MOVE by 1e308 twice and a MIRROR about y = 1e308 leave the
// drawing as it was and say why, so that no coordinate becomes infinite and
// every save stays readable.
TEST_F(EditCommands, FarPointsAreRefusedSoNoCoordinateLeavesTheFiniteNumbers) {
  const std::string before = db().dxfText();
  struct Case {
    const char* name;
    const wchar_t* command;
    std::vector<ed::InputToken> input;
  };
  const std::vector<Case> cases = {
      {"move by a typed displacement of 1e308", L"MOVE",
       {pickHandle(line_), key(TokenKind::Enter), text(L"D"), text(L"1e308,0"), key(TokenKind::Escape)}},
      {"move from 0,0 to 1e308,0", L"MOVE",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), text(L"1e308,0"), key(TokenKind::Escape)}},
      {"move to a relative 1e10", L"MOVE",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), text(L"@1e10,0"), key(TokenKind::Escape)}},
      {"mirror about y = 1e308", L"MIRROR",
       {pickHandle(line_), key(TokenKind::Enter), text(L"0,1e308"), key(TokenKind::Escape)}},
      {"a clicked point beyond the range", L"MOVE",
       {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(2e9, 0), key(TokenKind::Escape)}},
  };
  for (const Case& c : cases) {
    const std::size_t mark = ed::transcriptMark();
    for (const auto& tok : c.input) ed::inputQueue().push(tok);
    ed::runCommand(c.command);
    EXPECT_NE(ed::transcriptSince(mark).find(L"点超出图形范围"), std::wstring::npos) << c.name;
    EXPECT_EQ(db().dxfText(), before) << c.name;
  }
  // Scaling by the largest factor the prompt takes, again and again, stops
  // short of infinity: the scale that would leave the range changes nothing.
  const std::size_t mark = ed::transcriptMark();
  for (int i = 0; i < 40; ++i) {
    feed({pickHandle(line_), key(TokenKind::Enter), point(1, 0), text(L"1e6")});
    ed::runCommand(L"SCALE");
  }
  EXPECT_NE(ed::transcriptSince(mark).find(L"结果超出图形范围"), std::wstring::npos);
  EXPECT_TRUE(std::isfinite(lineEnd(line_).x));
  EXPECT_LE(std::fabs(lineEnd(line_).x), ed::kDrawingRange);
  EXPECT_NE(db().dxfText(), "");
  feed({text(L"40")});
  ed::runCommand(L"UNDO");
  ASSERT_EQ(db().dxfText(), before);
  // Up to the edge of the drawing's range a move is taken; the move that
  // would carry the line's far end beyond it is refused whole.
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), text(L"1e9,0")});
  ed::runCommand(L"MOVE");
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), text(L"999999900,0")});
  ed::runCommand(L"MOVE");
  EXPECT_EQ(lineEnd(line_), geom::Point3d(2e9, 0, 0));
  const std::string atEdge = db().dxfText();
  feed({pickHandle(line_), key(TokenKind::Enter), point(0, 0), text(L"1,0")});
  ed::runCommand(L"MOVE");
  EXPECT_EQ(lineEnd(line_), geom::Point3d(2e9, 0, 0));
  EXPECT_EQ(db().dxfText(), atEdge);
}

// What a command adds or changes is looked at in the geometry the drawing
// stores, not in its extents alone: an arc through three nearly collinear
// points has its ends at home and its centre 1.25e13 away; a text may keep
// an alignment point far from its box; a circle's thickness reaches out of
// the plan. Each is refused whole, leaving neither the entity nor an undo
// step; an arc whose centre lies just within the range is kept.
TEST_F(EditCommands, AResultIsCheckedOnTheGeometryItStoresNotOnlyItsExtents) {
  static std::function<std::unique_ptr<cad::Entity>()> make;
  ed::commandStack().addCommand(L"T", L"ADDONE", L"ADDONE", ed::kCmdModal, [] { ed::curDatabase()->appendToModelSpace(make()); });
  struct Case {
    const char* name;
    const wchar_t* command;
    std::vector<ed::InputToken> input;
    std::function<std::unique_ptr<cad::Entity>()> entity;
    bool kept;
  };
  const double edge = ed::kDrawingRange;
  const std::vector<Case> cases = {
      {"ARC through three nearly collinear points", L"ARC", {point(0, 0), point(500000, 0.01), point(1000000, 0)},
       nullptr, false},
      {"an arc whose centre lies one unit past the range", L"ADDONE", {},
       [edge] {
         return std::make_unique<cad::Arc>(geom::Point3d(0, -edge - 1, 0), edge + 1, geom::kPi / 2 - 1e-9,
                                           geom::kPi / 2 + 1e-9);
       },
       false},
      {"a text whose alignment point lies past the range", L"ADDONE", {},
       [edge] {
         auto t = std::make_unique<cad::Text>(geom::Point3d(0, 0, 0), L"J1", cad::ObjectId(), 5.0);
         t->setAlignmentPoint(geom::Point3d(edge * 1.5, 0, 0));
         return t;
       },
       false},
      {"a circle of thickness 1e300", L"ADDONE", {},
       [] {
         auto c = std::make_unique<cad::Circle>(geom::Point3d(0, 0, 0), geom::Vector3d(0, 0, 1), 10);
         c->setThickness(1e300);
         return c;
       },
       false},
      {"an arc whose centre lies on the edge of the range", L"ADDONE", {},
       [edge] {
         return std::make_unique<cad::Arc>(geom::Point3d(0, -edge, 0), edge, geom::kPi / 2 - 1e-9,
                                           geom::kPi / 2 + 1e-9);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = db().dxfText();
    const std::size_t steps = cad::numUndoSteps(db()), entities = count();
    const std::size_t mark = ed::transcriptMark();
    make = c.entity;
    for (const auto& tok : c.input) ed::inputQueue().push(tok);
    ed::clearCommandFailures();
    ed::runCommand(c.command);
    if (c.kept) {
      EXPECT_EQ(count(), entities + 1);
      EXPECT_TRUE(ed::commandFailures().empty());
      continue;
    }
    EXPECT_NE(ed::transcriptSince(mark).find(L"结果超出图形范围"), std::wstring::npos)
        << os::toUtf8(ed::transcriptSince(mark));
    ASSERT_EQ(ed::commandFailures().size(), 1u);
    EXPECT_EQ(db().dxfText(), before);
    EXPECT_EQ(cad::numUndoSteps(db()), steps);
  }
  ed::commandStack().removeGroup(L"T");
}

TEST_F(EditCommands, ADistanceBeyondTheRangeIsAskedAgain) {
  double d = 0;
  const std::size_t mark = ed::transcriptMark();
  feed({text(L"1e300"), text(L"2500")});
  EXPECT_EQ(ed::getDist(nullptr, L"\n距离:", d), ed::kNormal);
  EXPECT_EQ(d, 2500);
  EXPECT_NE(ed::transcriptSince(mark).find(L"距离超出图形范围"), std::wstring::npos);
}

}  // namespace

namespace {

// A command typed at the idle prompt that ends without a word of its own is
// closed with what it changed in the drawing, and one ended by Escape with
// what it kept (nothing kept: the host's "*取消*" says it); one run by
// another command speaks through it and adds nothing.
TEST_F(EditCommands, ACommandEndingWithoutAWordIsClosedWithWhatItChanged) {
  struct Case {
    const wchar_t* command;
    std::vector<ed::InputToken> input;
    const wchar_t* closing;
  };
  const Case cases[] = {
      {L"COPY", {pickHandle(line_), pickHandle(poly_), key(TokenKind::Enter), point(0, 0), point(0, 200),
                 key(TokenKind::Enter)}, L"\nCOPY: 新建2个对象。"},
      {L"MOVE", {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(50, 5)}, L"\nMOVE: 修改1个对象。"},
      {L"ERASE", {pickHandle(line_), pickHandle(text_), key(TokenKind::Enter)}, L"\nERASE: 删除2个对象。"},
      {L"LINE", {point(0, 0), key(TokenKind::Enter)}, L"\nLINE: 未改变图形。"},
      // Escape ends it: what it kept follows the host's word.
      {L"COPY", {pickHandle(line_), key(TokenKind::Enter), point(0, 0), point(0, 200), key(TokenKind::Escape)},
       L"*取消*\nCOPY: 新建1个对象。"},
      {L"LINE", {key(TokenKind::Escape)}, L"*取消*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(os::toUtf8(c.command));
    for (const auto& tok : c.input) ed::inputQueue().push(tok);
    const size_t mark = ed::transcriptMark();
    const bool escaped = c.input.back().kind == TokenKind::Escape;
    EXPECT_EQ(ed::runCommand(c.command), escaped ? ed::kCancel : ed::kNormal);
    const std::wstring said = ed::transcriptSince(mark);
    EXPECT_TRUE(said.ends_with(c.closing)) << os::toUtf8(said);
    if (!escaped || c.input.size() > 1) EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
  }
  // One that leaves a window open to go on in says so.
  size_t windows = 0;
  ed::setOpenWindowCount([&windows] { return windows; });
  ed::commandStack().addCommand(L"T", L"WINDOWED", L"WINDOWED", 0, [&windows] { ++windows; });
  {
    const size_t mark = ed::transcriptMark();
    EXPECT_EQ(ed::runCommand(L"WINDOWED"), ed::kNormal);
    EXPECT_TRUE(ed::transcriptSince(mark).ends_with(L"\nWINDOWED: 已打开窗口，在窗口中继续。"));
  }
  ed::setOpenWindowCount({});
  ed::commandStack().removeGroup(L"T");
  // Run by another command: no closing line of its own.
  const cad::ObjectId line = line_;
  ed::commandStack().addCommand(L"T", L"OUTER", L"OUTER", 0, [line] {
    ed::command({L"ERASE", line, L""});
    ed::printText(L"\n外层命令完成。");
  });
  const size_t mark = ed::transcriptMark();
  EXPECT_EQ(ed::runCommand(L"OUTER"), ed::kNormal);
  const std::wstring said = ed::transcriptSince(mark);
  EXPECT_EQ(said.find(L"ERASE:"), std::wstring::npos) << os::toUtf8(said);
  EXPECT_TRUE(said.ends_with(L"外层命令完成。")) << os::toUtf8(said);
  ed::commandStack().removeGroup(L"T");
}

// A command that goes back and forth between objects, changing each many
// times, has each counted once in its closing line, whether it made, changed
// or erased it; an object made after the others is counted with them.
TEST_F(EditCommands, EachObjectChangedIsCountedOnceInTheClosingLine) {
  const cad::ObjectId line = line_, poly = poly_, text = text_;
  ed::commandStack().addCommand(L"T", L"BACKANDFORTH", L"BACKANDFORTH", 0, [line, poly, text] {
    for (int round = 0; round < 5; ++round) {
      {
        cad::ObjectPtr<cad::Line> l(line, cad::OpenMode::ForWrite);
        l->setStartPoint(geom::Point3d(round, 0, 0));
      }
      cad::ObjectPtr<cad::Polyline> p(poly, cad::OpenMode::ForWrite);
      p->setPointAt(0, geom::Point2d(round, 50));
    }
    auto made = std::make_unique<cad::Line>(geom::Point3d(0, 0, 0), geom::Point3d(5, 5, 0));
    cad::ObjectId madeId;
    ASSERT_EQ(ed::curDatabase()->appendToModelSpace(std::move(made), &madeId), cad::Status::Ok);
    for (const cad::ObjectId id : {madeId, line, text, madeId}) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForWrite);
      e->setColorIndex(3);
    }
    cad::ObjectPtr<cad::Entity> gone(text, cad::OpenMode::ForWrite);
    EXPECT_EQ(gone->erase(), cad::Status::Ok);
  });
  const size_t mark = ed::transcriptMark();
  EXPECT_EQ(ed::runCommand(L"BACKANDFORTH"), ed::kNormal);
  const std::wstring said = ed::transcriptSince(mark);
  EXPECT_TRUE(said.ends_with(L"\nBACKANDFORTH: 新建1个对象，修改2个对象，删除1个对象。")) << os::toUtf8(said);
  ed::commandStack().removeGroup(L"T");
}

}  // namespace
