// The run editors driven by scripted input on a copy of the demo project:
// pipe slope, breaking and joining wire runs, the lightning band along the
// outer walls and the down leads. Each command reads the script the way the
// host feeds it (picks at points, typed values, Enter, Escape).
#include "module/layout/run_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/model/current_gj.h"
#include "module/model/linear_entities.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/ui/dialog.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/saved_globals.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using geom::Point3d;
using ed::TokenKind;

// The demo project in the build tree; SetUp copies it into the sandbox's project folder, so every
// test edits its own copy and the built demo is never changed.
const fs::path kDemoProject = fs::path(KIV_BINARY_DIR) / "demo" / u8"示例工程";
// The suite's system files, copied recursively over the sandbox's suite folder with existing files
// overwritten.
const fs::path kDemoSystem = fs::path(KIV_BINARY_DIR) / "suite" / u8"系统文件";

// Numbered rows the demo's first floor lacks (name, number, parameters, section).
const char* const kRows[][4] = {
    {"避雷带", "LB1", "规格=Φ10", ""},
    {"避雷引下线", "YX1", "底标高=层高", "-50,-50|50,-50|50,50|-50,50"},
    {"避雷引下线", "YX2", "", "-50,-50|50,-50|50,50|-50,50"},
};

// A primary's plan run and elevations.
struct LaidRun {
  // The primary entity: a polyline for plan runs, a block reference when risers are asked for.
  cad::ObjectId id;
  // Plan ends, with each z replaced by the elevation stored in the component's special data. A
  // riser has both ends at its insertion point, so only the z values differ.
  Point3d s, e;
  // Bulge of the first segment. It stays 0 for risers.
  double bulge = 0;
  std::wstring number;
  // Component data lines. expectCarried relies on the stamp (the primary's own handle text) at
  // index 0 and the laid wire count last.
  StringArray attrs;
};

class RunEdit : public kivtest::ProjectSandbox {
 protected:
  // Each test gets a fresh demo copy with the three rows added to the first floor's table, then
  // shows that floor. The floor height and both current-component globals are reset because the
  // commands read them.
  void SetUp() override {
    ProjectSandbox::SetUp();
    if (IsSkipped()) return;
    // Without the built demo data the test is reported as a missing part instead of failing on
    // absent files.
    if (!fs::exists(kDemoProject) || !fs::exists(kDemoSystem)) KIV_PART_MISSING() << "demo data not built";
    fs::copy(kDemoSystem, suiteSystem(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(kDemoProject, project(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // One sqlite3 call runs all three rows' statements, so the table is changed once per test.
    std::string statements;
    for (const auto& r : kRows) {
      // After the last row of the name: the readers walk a name's rows as one group.
      const std::string last = std::string("(SELECT max(_ord) FROM records WHERE 构件名称='") + r[0] + "')";
      // Rows after the name's group are shifted up by one in two passes: negate to -ord-1, then
      // flip back. Example: with the group's max _ord at 7, rows 8 and 9 become -9 and -10, then 9
      // and 10, and the new row takes 8. Going through negatives avoids changing a row onto an
      // _ord another row still holds. The max is unchanged by the shift because all of the name's
      // rows are at or below it.
      statements += "UPDATE records SET _ord=-_ord-1 WHERE _ord>" + last +
                    ";UPDATE records SET _ord=-_ord WHERE _ord<0;INSERT INTO records(_ord,构件名称,编号,构件分类,参数,坐标) "
                    "VALUES(" + last + "+1,'" + r[0] + "','" + r[1] + "','防雷接地','" + r[2] + "','" + r[3] + "');";
    }
    // stderr is merged into the output, so anything printed means a statement failed. The
    // assertion stops SetUp and shows that text.
    const std::string out = sql(project() / u8"1层.DB", statements);
    ASSERT_TRUE(out.empty()) << out;
    showFloor(L"1层");
    g_floorHeight = 3300;
    g_curLineGj = CurrentGj{};
    g_curPointGj = CurrentGj{};
  }
  void TearDown() override {
    ProjectSandbox::TearDown();
  }
  // Built from the current-component and callback globals that the tests and commands change.
  kivtest::SavedGlobals globals_{g_curLineGj, g_curPointGj, g_createGjCb, g_decorateGjCb};

  // The current document's database, which the commands and the queries below both work on.
  cad::Database& db() { return *ed::curDatabase(); }

  std::string sql(const fs::path& table, const std::string& statements) {
    std::string out;
    // The statements sit inside shell double quotes, so they may only quote with single quotes, as
    // the statements built in SetUp do.
    const std::string cmd = "sqlite3 '" + table.string() + "' \"" + statements + "\" 2>&1";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  void setCombo(const wchar_t* combo, const std::wstring& value) {
    // Sets a named combo in the host window library, the same way a user choosing a component name
    // or number would.
    os::findFunction<KivPelk_SetCombo_W_fn>(g_hostWindowLib, "KivPelk_SetCombo_W")(combo, value.c_str());
  }
  void show(const std::wstring& name, const std::wstring& number) {
    setCombo(L"构件", name);
    setCombo(L"编号", number);
  }
  // A run as the layout commands leave it, with a wire count and the
  // suite's own "构件" lines as further component data.
  cad::ObjectId lay(const std::wstring& name, const std::wstring& number, CreateGjCb create, DecorateGjCb decorate,
                    const Point3d& s, const Point3d& e, double bulge = 0) {
    // The combos must name the component before LoadCurGjDefine reads its definition. The create
    // callback then builds the run from it.
    show(name, number);
    EXPECT_TRUE(LoadCurGjDefine());
    const cad::ObjectId id = create(name, number, s, e, bulge, 0);
    EXPECT_FALSE(id.isNull());
    // The wire count goes to the attribute lines and the material and diameter to the external
    // component lines. expectCarried later checks both, so that edits carry them over.
    StringArray extra{L"根数=4"}, own{L"材质=镀锌钢管", L"公称管径D_0(mm)=40"};
    SetXdataLines(id, kXdataAttrs, extra, nullptr);
    SetXdataLines(id, kXdataExternalGj, own, nullptr);
    // The decorate callback runs after the xdata is written, so anything it adds, such as the
    // label on the name layer, sees the finished run.
    decorate(name, id);
    return id;
  }

  // These helpers only queue tokens. Each test queues its whole script before it calls the
  // command, which then reads the tokens in order.
  static void pickAt(const Point3d& p) { push(TokenKind::Pick, p); }
  static void enter() { push(TokenKind::Enter); }
  static void escape() { push(TokenKind::Escape); }
  static void directive(const wchar_t* name, std::vector<std::wstring> args) {
    ed::InputToken t;
    t.kind = TokenKind::Directive;
    t.text = name;
    t.args = std::move(args);
    // A directive token carries a name and arguments instead of a pick. Here it stands for a
    // dialog button or palette values.
    ed::inputQueue().push(t);
  }

  std::vector<cad::ObjectId> on(const std::wstring& layer) {
    std::vector<cad::ObjectId> out;
    // Only model-space entities are scanned, in database order. Tests that index the results rely
    // on that order.
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (e && e->layer() == layer) out.push_back(id);
    }
    return out;
  }
  // The runs of a layer (or its risers): plan ends with their elevations.
  std::vector<LaidRun> runs(const std::wstring& layer, bool risers = false) {
    std::vector<LaidRun> out;
    for (cad::ObjectId id : on(layer)) {
      LaidRun r;
      r.id = id;
      {
        cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
        auto* poly = dynamic_cast<const cad::Polyline*>(ent.get());
        auto* ref = dynamic_cast<const cad::BlockReference*>(ent.get());
        // Plain runs skip block references and riser queries skip polylines, so runs and risers on
        // the same layer are counted apart.
        if (risers ? !ref : !poly) continue;
        r.s = risers ? ref->position() : poly->startPoint();
        r.e = risers ? ref->position() : poly->endPoint();
        r.bulge = risers ? 0 : poly->bulgeAt(0);
      }
      GetGjNumberAndAttrs(id, r.number, r.attrs);
      // The plan points' z values are overwritten here; a run's plan geometry itself lies at z 0.
      GetGjSpecial(id, nullptr, &r.s.z, &r.e.z);
      out.push_back(r);
    }
    return out;
  }
  // The carried data: the wire count after the stamp, and "构件".
  static void expectCarried(const LaidRun& r) {
    // Three lines: stamp, one line between it and the laid extras, then the wire count from lay.
    ASSERT_EQ(r.attrs.size(), 3u);
    EXPECT_EQ(r.attrs[0], r.id.handle().text());
    EXPECT_EQ(r.attrs[2], L"根数=4");
    StringArray own;
    GetXdataLines(r.id, kXdataExternalGj, own);
    EXPECT_EQ(own, (StringArray{L"材质=镀锌钢管", L"公称管径D_0(mm)=40"}));
  }
  static void expectNear(const Point3d& a, const Point3d& b, double tol = 1e-6) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
  }
  // Every label of the layer names a live primary of the runs' layer.
  void expectLabelsOwnedBy(const std::wstring& name, size_t count) {
    // Labels sit on a layer named after the run layer with "名" appended.
    const auto labels = on(name + L"名");
    EXPECT_EQ(labels.size(), count);
    for (cad::ObjectId id : labels) {
      std::wstring number;
      StringArray attrs;
      GetGjNumberAndAttrs(id, number, attrs);
      ASSERT_EQ(attrs.size(), 1u);
      bool found = false;
      // A label counts as owned only if its single attribute equals the handle text of a run still
      // on the layer. A label left by an erased or replaced run fails here.
      for (const auto& r : runs(name)) found = found || r.id.handle().text() == attrs[0];
      EXPECT_TRUE(found) << "a label of an erased run is left";
    }
  }
  size_t entityCount() { return db().modelSpaceEntities().size(); }
  // Every ObjectPtr must be closed when a command returns. An object left open would be caught
  // here.
  bool noOpenObjects() { return db().numOpenObjects() == 0; }
};

// ---------------------------------------------------------------------------
// Pipe slope
// ---------------------------------------------------------------------------

TEST_F(RunEdit, ASlopeRaisesTheFarEndByTheSlopeTimesThePlanLength) {
  struct Case {
    const char* what;
    std::vector<std::wstring> replies;  // direction, slope ("" = Enter)
    Point3d start, end;
  };
  const Case cases[] = {
      {"Enter takes 0.004", {L"", L""}, {0, 0, 3000}, {5000, 0, 3020}},
      {"a typed slope", {L"", L"-0.01"}, {0, 0, 3000}, {5000, 0, 2950}},
      {"reversed", {L"r", L"0.002"}, {5000, 0, 3000}, {0, 0, 3010}},
  };
  // Each case erases everything first, so it starts from a single freshly laid run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {5000, 0, 3000});
    // The pick at the middle of the 5000-long run selects it. The replies answer direction, then
    // slope.
    pickAt({2500, 0, 0});
    // Worked case: the plan length is 5000, so slope 0.004 raises the far end by 20 (3020), -0.01
    // lowers it by 50 (2950), and "r" reverses the run so (5000,0) becomes the start and 0.002
    // gives 3010.
    for (const auto& r : c.replies) r.empty() ? enter() : word(r);
    escape();
    CmdPGradient();
    const auto got = runs(L"给水管");
    ASSERT_EQ(got.size(), 1u);
    expectNear(got[0].s, c.start);
    expectNear(got[0].e, c.end);
    EXPECT_EQ(got[0].number, L"J1");
    expectCarried(got[0]);
    expectLabelsOwnedBy(L"给水管", 1);
    // No arrow is left behind.
    EXPECT_EQ(entityCount(), 2u);
    // The count of 2 is the run and its one label.
    EXPECT_TRUE(noOpenObjects());
  }
}

TEST_F(RunEdit, AnArcRunKeepsItsArcAndSlopesAlongItsChord) {
  // An arc of bulge 0.5 on a 4000 chord: the slope is measured along the chord, so 0.01 × 4000
  // gives 40 and the far end sits at 3040.
  lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {4000, 0, 3000}, 0.5);
  pickAt({2000, -1000, 0});
  word(L"R");
  word(L"0.01");
  escape();
  CmdPGradient();
  const auto got = runs(L"给水管");
  ASSERT_EQ(got.size(), 1u);
  expectNear(got[0].s, {4000, 0, 3000});
  expectNear(got[0].e, {0, 0, 3040});
  // Reversing the direction swaps the ends and flips the bulge's sign, so the arc itself stays
  // where it was.
  EXPECT_DOUBLE_EQ(got[0].bulge, -0.5);
}

TEST_F(RunEdit, EscapeAtEitherSlopePromptLeavesTheDrawingAsItWas) {
  const cad::ObjectId id = lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {5000, 0, 3000});
  // Pass 0 escapes at the direction prompt; pass 1 takes the direction with Enter and escapes at
  // the slope prompt.
  for (int at = 0; at < 2; ++at) {
    const auto before = db().modelSpaceEntities();
    pickAt({2500, 0, 0});
    if (at == 1) enter();
    escape();
    CmdPGradient();
    EXPECT_EQ(db().modelSpaceEntities(), before);
    const auto got = runs(L"给水管");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, id);
    EXPECT_EQ(got[0].e.z, 3000);
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    // The picked run must not stay highlighted after the command is cancelled.
    EXPECT_FALSE(e->isHighlighted());
  }
}

TEST_F(RunEdit, ANonNumericSlopeIsAskedAgain) {
  lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {5000, 0, 3000});
  pickAt({2500, 0, 0});
  enter();
  // "abc" is refused with the numeric-value message and the slope is asked again. 0.001 × 5000
  // then gives 3005.
  word(L"abc");
  word(L"0.001");
  escape();
  CmdPGradient();
  const auto got = runs(L"给水管");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].e.z, 3005);
  EXPECT_NE(ed::transcript().find(L"需要数值"), std::wstring::npos);
}

TEST_F(RunEdit, TheCopyPickedIsSlopedAndTheOriginalStays) {
  const cad::ObjectId original =
      lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {5000, 0, 3000});
  // A host copy 1000 above: it still names the original in its stamp.
  const cad::ObjectId copy = CreatePipeGj(L"给水管", L"J1", {0, 1000, 3000}, {5000, 1000, 3000}, 0, 0);
  // The copy's attribute lines name the original's handle as their stamp, as a host copy would
  // leave them. The slope must still work on the copy alone.
  StringArray attrs{original.handle().text(), L"主键"};
  ClearXdata(copy, kXdataAttrs);
  SetXdataLines(copy, kXdataAttrs, attrs, nullptr);
  pickAt({2500, 1000, 0});
  enter();
  enter();
  escape();
  CmdPGradient();
  const auto got = runs(L"给水管");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, original);
  EXPECT_EQ(got[0].e.z, 3000);
  // The original keeps its own stamp and elevations. Only the picked copy is raised by 0.004 ×
  // 5000 = 20.
  EXPECT_EQ(got[0].attrs.front(), original.handle().text());
  expectNear(got[1].s, {0, 1000, 3000});
  expectNear(got[1].e, {5000, 1000, 3020});
  expectLabelsOwnedBy(L"给水管", 2);
}

// A riser picked is refused by the pick prompt, which asks again at the
// keyboard: the run picked next is sloped.
TEST_F(RunEdit, ARiserIsNotSloped) {
  lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {5000, 0, 3000});
  show(L"给水管", L"J1");
  ASSERT_TRUE(LoadCurGjDefine());
  // The last argument 1 makes CreatePipeGj build a riser at (100,100) between 0 and 3000.
  const cad::ObjectId riser = CreatePipeGj(L"给水管", L"J1", {100, 100, 0}, {100, 100, 3000}, 0, 1);
  ASSERT_FALSE(riser.isNull());
  pickAt({100, 100, 0});
  // The first pick lands on the riser and is refused. This second pick is the one the command
  // uses.
  pickAt({2500, 0, 0});
  enter();
  enter();
  escape();
  CmdPGradient();
  EXPECT_NE(ed::transcript().find(L"\n不能对立管起坡度"), std::wstring::npos);
  EXPECT_FALSE(cad::ObjectPtr<cad::Entity>(riser, cad::OpenMode::ForRead)->isErased());
  const auto got = runs(L"给水管");
  ASSERT_EQ(got.size(), 1u);
  // Only the plan run is counted here, since runs skips block references, and it got the default
  // slope.
  EXPECT_EQ(got[0].e.z, 3020);
}

TEST(SlopeGlyphs, TheSmallArrowIsAWedgeOffsetAlongTheDirection) {
  ed::resetEditor();
  ed::docManager().curDocument();
  // Arrow at the origin with direction (0,1,0), drawn into the current document after an editor
  // reset.
  const cad::ObjectId id = DrawDirArrowSmall({0, 0, 0}, 0, 0, {0, 1, 0});
  cad::ObjectPtr<cad::Polyline> poly(id, cad::OpenMode::ForRead);
  ASSERT_TRUE(poly);
  ASSERT_EQ(poly->numVerts(), 2u);
  EXPECT_EQ(poly->colorIndex(), 3);
  EXPECT_NEAR(poly->pointAt(0).y, 50, 1e-9);
  EXPECT_NEAR(poly->pointAt(1).x, 250, 1e-9);
  double sw = 0, ew = 0;
  poly->getWidthsAt(0, sw, ew);
  // The width tapers from 50 to 0.1 along the single segment, which forms the wedge.
  EXPECT_EQ(sw, 50);
  EXPECT_EQ(ew, 0.1);
}

// ---------------------------------------------------------------------------
// Breaking and joining wire runs
// ---------------------------------------------------------------------------

TEST_F(RunEdit, ABrokenRunJoinedAgainKeepsLengthNumberAndData) {
  lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {0, 0, 3000}, {1000, 0, 3000});
  // The run is picked at x 100. The break point (400,30) is off the axis and is projected onto the
  // run at x 400.
  pickAt({100, 0, 0});
  point({400, 30, 0});
  escape();
  CmdBreakPipeLine();
  auto got = runs(L"照明导线");
  ASSERT_EQ(got.size(), 2u);
  expectNear(got[0].s, {400, 0, 3000});
  // The first piece runs from the break back to the original start, which is why its start is
  // (400,0). The second piece keeps the original direction.
  expectNear(got[0].e, {0, 0, 3000});
  expectNear(got[1].s, {400, 0, 3000});
  expectNear(got[1].e, {1000, 0, 3000});
  for (const auto& r : got) {
    EXPECT_EQ(r.number, L"WL1");
    expectCarried(r);
  }
  // Each piece has its own label, and both carry the number and the component data.
  expectLabelsOwnedBy(L"照明导线", 2);

  show(L"照明导线", L"WL1");
  // The joined run spans 0 to 1000 whatever the pieces' directions, and one label is left for it.
  pickAt({200, 0, 0});
  pickAt({700, 0, 0});
  escape();
  CmdJoinPipeLine();
  got = runs(L"照明导线");
  ASSERT_EQ(got.size(), 1u);
  expectNear(got[0].s, {0, 0, 3000});
  expectNear(got[0].e, {1000, 0, 3000});
  EXPECT_EQ(got[0].number, L"WL1");
  expectCarried(got[0]);
  expectLabelsOwnedBy(L"照明导线", 1);
  EXPECT_TRUE(noOpenObjects());
}

// A break point off the run or at an end is refused by the point prompt,
// which asks for the point again at the keyboard.
TEST_F(RunEdit, ABreakPointOffTheRunOrAtAnEndBreaksNothing) {
  const cad::ObjectId id = lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {0, 0, 3000}, {1000, 0, 3000});
  pickAt({500, 0, 0});
  // A point beyond the end at 1500 and one off the line are refused as off the run; (0.5,0.5) lies
  // at the start and is refused as an end point. The prompt asks for the point again after each
  // refusal.
  for (const Point3d& p : {Point3d(1500, 0, 0), Point3d(0.5, 0.5, 0), Point3d(-20, 40, 0)}) point(p);
  escape();
  CmdBreakPipeLine();
  const auto got = runs(L"照明导线");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, id);
  EXPECT_NE(ed::transcript().find(L"断点不在所选管线上"), std::wstring::npos);
  EXPECT_NE(ed::transcript().find(L"断点在管线端点上，未打断"), std::wstring::npos);
  // No run prompt appears after the last point prompt, so the refusals kept the run that was
  // already picked.
  EXPECT_EQ(ed::transcript().find(L"请选择管道:", ed::transcript().rfind(L"指定一个断点:")), std::wstring::npos)
      << "the run is not picked again";
}

TEST_F(RunEdit, AnArcRunBreaksIntoTwoArcs) {
  // A half circle of radius 500 about (500, 0), bulging downwards.
  lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {0, 0, 3000}, {1000, 0, 3000}, 1);
  pickAt({500, -500, 0});
  // (500,-600) lands at the arc's lowest point (500,-500), so each piece is a quarter circle.
  point({500, -600, 0});
  escape();
  CmdBreakPipeLine();
  const auto got = runs(L"照明导线");
  ASSERT_EQ(got.size(), 2u);
  expectNear(got[0].s, {500, -500, 3000});
  expectNear(got[0].e, {0, 0, 3000});
  expectNear(got[1].e, {1000, 0, 3000});
  // A quarter circle spans 90 degrees, so its bulge is tan(90°/4) = tan(pi/8). The first piece
  // runs back to the start and so takes the negative sign.
  const double quarter = std::tan(M_PI / 8);
  EXPECT_NEAR(got[0].bulge, -quarter, 1e-9);
  EXPECT_NEAR(got[1].bulge, quarter, 1e-9);
}

TEST_F(RunEdit, AJoinTakesARunDrawnTheOtherWayAndRefusesOneOffTheLine) {
  lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {0, 0, 3000}, {1000, 0, 3000});
  lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {1000, 500, 3000}, {2000, 500, 3000});
  // This third run is drawn from 2500 back to 1000, against the first run's direction.
  lay(L"照明导线", L"WL1", &CreateWireGj, &DecorateWireGj, {2500, 0, 3000}, {1000, 0, 3000});
  pickAt({500, 0, 0});
  pickAt({1500, 500, 0});  // parallel but off the line: refused, the second pick repeats
  pickAt({2000, 0, 0});
  escape();
  CmdJoinPipeLine();
  EXPECT_NE(ed::transcript().find(L"\n第二根管与第一根管不在同一直线上，请重新选择第二根管"), std::wstring::npos);
  const auto got = runs(L"照明导线");
  ASSERT_EQ(got.size(), 2u);
  // The run at y 500 stays untouched and is listed first. The joined run spans 0 to 2500 in the
  // first run's direction.
  expectNear(got[0].s, {1000, 500, 3000});
  expectNear(got[1].s, {0, 0, 3000});
  expectNear(got[1].e, {2500, 0, 3000});
}

// ---------------------------------------------------------------------------
// Drop joints
// ---------------------------------------------------------------------------

class DropJoint : public RunEdit {
 protected:
  // "1" confirms the joint dialog and "0" cancels it.
  static void dialog(bool confirm) { directive(L".dialog", {confirm ? L"1" : L"0"}); }
};

TEST_F(DropJoint, APointSplitsTheRunAndARiserJoinsThePieces) {
  lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {1000, 0, 3000});
  pickAt({700, 0, 0});
  // (400,1) is accepted as on the run, while the refused case below shows that (400,1.5) is not.
  // Enter keeps 3000 for the first piece, and 2500 is typed for the second.
  point({400, 1, 0});
  enter();
  word(L"2500");
  dialog(true);
  escape();
  CmdPipeJoin();
  const auto got = runs(L"给水管");
  ASSERT_EQ(got.size(), 2u);
  expectNear(got[0].s, {0, 0, 3000});
  expectNear(got[0].e, {400, 0, 3000});
  expectNear(got[1].s, {400, 0, 2500});
  expectNear(got[1].e, {1000, 0, 2500});
  for (const auto& r : got) expectCarried(r);
  // The riser stands at the split point and drops from the first piece's elevation to the
  // second's.
  const auto up = runs(L"给水管", true);
  ASSERT_EQ(up.size(), 1u);
  expectNear(up[0].s, {400, 0, 3000});
  expectNear(up[0].e, {400, 0, 2500});
  EXPECT_TRUE(noOpenObjects());
}

TEST_F(DropJoint, ACancelledOrRefusedJointLeavesTheRunAsItWas) {
  const cad::ObjectId id = lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {1000, 0, 3000});
  const auto before = db().modelSpaceEntities();
  struct Case {
    const char* what;
    std::function<void()> script;
    const wchar_t* message;
    // True when the refusal is printed at the prompt; otherwise the message is read from the
    // message-box log.
    bool refusedAtThePrompt = false;  // said by the point prompt, not in a box
  };
  const Case cases[] = {
      {"equal elevations", [] { point({400, 0, 0}); enter(); enter(); }, L"两段管标高相等，无法生成扣管", true},
      {"dialog cancelled", [] { point({400, 0, 0}); word(L"3000"); word(L"2000"); dialog(false); }, nullptr},
      {"escape at an elevation", [] { point({400, 0, 0}); word(L"2800"); escape(); }, nullptr},
      {"off the run", [] { point({400, 1.5, 0}); }, L"所指定的扣管插入点不在选择的管道上", true},
      {"at an end", [] { point({1, 0, 0}); }, L"扣管插入点太靠近管道端点，无法生成扣管", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts taken before each case, so only that case's messages are searched.
    const size_t boxes = ui::messageBoxLog().size();
    const size_t said = ed::transcript().size();
    pickAt({700, 0, 0});
    c.script();
    escape();
    CmdPipeJoin();
    // Tokens the command never read would otherwise feed the next case's command.
    ed::inputQueue().clear();  // Escape at an elevation ends the command
    EXPECT_EQ(db().modelSpaceEntities(), before);
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    // The run must stay visible, so a joint that is cancelled partway does not leave it hidden.
    EXPECT_TRUE(e->visible());
    if (c.message && c.refusedAtThePrompt) {
      EXPECT_NE(ed::transcript().find(c.message, said), std::wstring::npos);
    } else if (c.message) {
      ASSERT_GT(ui::messageBoxLog().size(), boxes);
      EXPECT_EQ(ui::messageBoxLog().back().text, c.message);
    }
  }
}

TEST_F(DropJoint, ASecondRunOfAnotherTypeIsRefused) {
  lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {1000, 0, 3000});
  lay(L"污水管", L"W1", &CreatePipeGj, &DecoratePipeGj, {500, -500, 2000}, {500, 500, 2000});
  const auto before = db().modelSpaceEntities();
  pickAt({100, 0, 0});
  // "D" switches to picking a second run. The second run here is a waste pipe, so the joint is
  // refused.
  word(L"D");
  pickAt({500, 300, 0});
  escape();
  CmdPipeJoin();
  EXPECT_EQ(db().modelSpaceEntities(), before);
  EXPECT_NE(ed::transcript().find(L"\n所选的管道不符，无法生成扣管"), std::wstring::npos);
}

// Typed at the keyboard, an answer the joint cannot use is refused with the
// reason and asked for again, and the joint goes on with the next answer:
// a second elevation equal to the first, a second run parallel to the
// first or of another pipe type. Escape at an elevation ends the command.
TEST_F(DropJoint, ARefusedAnswerIsAskedForAgainAtTheKeyboard) {
  struct Case {
    const char* what;
    std::function<void()> script;
    const wchar_t* said;
    // Plan runs and risers on the water-pipe layer after the case. Waste pipes lie on another
    // layer and are not counted.
    size_t runs, risers;  // afterwards
  };
  const Case cases[] = {
      {"an equal second elevation",
       [] { pickAt({700, 0, 0}); point({400, 0, 0}); word(L"2800"); word(L"2800"); word(L"2500"); dialog(true); },
       L"\n两段管标高相等，无法生成扣管", 4, 1},
      {"a parallel second run",
       [] { pickAt({100, 0, 0}); word(L"D"); pickAt({500, 500, 0}); pickAt({1200, -400, 0}); enter(); enter();
            // (500,500) picks the parallel J1 run, which is refused. (1200,-400) picks J2, and the
            // two Enters keep both elevations.
            dialog(true); },
       L"\n管道平行，无法生成扣管", 3, 1},
      {"a second run of another type",
       [] { pickAt({100, 0, 0}); word(L"D"); pickAt({-500, 300, 0}); pickAt({1200, -400, 0}); enter(); enter();
            // (-500,300) picks the waste pipe, which is refused. J2 is then accepted, so the run
            // count stays 3 because extending to the crossing adds no piece.
            dialog(true); },
       L"\n所选的管道不符，无法生成扣管", 3, 1},
      {"Escape at the first elevation", [] { pickAt({700, 0, 0}); point({400, 0, 0}); escape(); pickAt({700, 0, 0}); },
       nullptr, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 0, 3000}, {1000, 0, 3000});
    lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, {0, 500, 2000}, {1000, 500, 2000});
    lay(L"给水管", L"J2", &CreatePipeGj, &DecoratePipeGj, {1200, -500, 2000}, {1200, -100, 2000});
    lay(L"污水管", L"W1", &CreatePipeGj, &DecoratePipeGj, {-500, -500, 2000}, {-500, 500, 2000});
    // Only messages printed after this mark count, so earlier cases' text cannot satisfy a later
    // case.
    const size_t said = ed::transcript().size();
    c.script();
    escape();
    CmdPipeJoin();
    ed::inputQueue().clear();
    if (c.said) {
      EXPECT_NE(ed::transcript().find(c.said, said), std::wstring::npos) << c.said;
    }
    EXPECT_EQ(runs(L"给水管").size(), c.runs);
    EXPECT_EQ(runs(L"给水管", true).size(), c.risers);
    EXPECT_TRUE(noOpenObjects());
  }
}

TEST_F(DropJoint, TwoRunsMeetAtTheirCrossing) {
  struct Case {
    const char* what;
    Point3d a0, a1, b0, b1;
    std::vector<std::pair<Point3d, Point3d>> first, second;  // plan runs after
  };
  const Case cases[] = {
      {"extended",
       {0, 0, 0}, {1000, 0, 0}, {1200, -500, 0}, {1200, -100, 0},
       {{{0, 0, 0}, {1200, 0, 0}}},
       {{{1200, -500, 0}, {1200, 0, 0}}}},
      {"crossing inside both",
       {0, 0, 0}, {1000, 0, 0}, {500, -500, 0}, {500, 500, 0},
       {{{0, 0, 0}, {500, 0, 0}}, {{500, 0, 0}, {1000, 0, 0}}},
       {{{500, -500, 0}, {500, 0, 0}}, {{500, 0, 0}, {500, 500, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    lay(L"给水管", L"J1", &CreatePipeGj, &DecoratePipeGj, c.a0 + geom::Vector3d(0, 0, 3000),
        c.a1 + geom::Vector3d(0, 0, 3000));
    lay(L"给水管", L"J2", &CreatePipeGj, &DecoratePipeGj, c.b0 + geom::Vector3d(0, 0, 2000),
        c.b1 + geom::Vector3d(0, 0, 2000));
    pickAt({100, 0, 0});
    word(L"d");
    // A quarter of the way along the second run: (1200,-400) in the extended case and (500,-250)
    // in the crossing case.
    pickAt(c.b0 + (c.b1 - c.b0) * 0.25);
    enter();
    enter();
    dialog(true);
    escape();
    CmdPipeJoin();
    const auto got = runs(L"给水管");
    // Runs are split only where the crossing lies inside them. In the extended case J1 grows to
    // 1200 and J2 grows up to y 0, so no piece is added.
    ASSERT_EQ(got.size(), c.first.size() + c.second.size());
    size_t i = 0;
    for (const auto& [s, e] : c.first) {
      expectNear(got[i].s, s + geom::Vector3d(0, 0, 3000));
      expectNear(got[i].e, e + geom::Vector3d(0, 0, 3000));
      EXPECT_EQ(got[i++].number, L"J1");
    }
    for (const auto& [s, e] : c.second) {
      expectNear(got[i].s, s + geom::Vector3d(0, 0, 2000));
      expectNear(got[i].e, e + geom::Vector3d(0, 0, 2000));
      EXPECT_EQ(got[i++].number, L"J2");
    }
    const auto up = runs(L"给水管", true);
    ASSERT_EQ(up.size(), 1u);
    // The riser stands at the crossing (the end of J1's first piece) and runs from 3000 down to
    // J2's 2000.
    expectNear(up[0].s, c.first.front().second + geom::Vector3d(0, 0, 3000));
    EXPECT_EQ(up[0].e.z, 2000);
  }
}

// ---------------------------------------------------------------------------
// Lightning band
// ---------------------------------------------------------------------------

class LightningBand : public RunEdit {
 protected:
  void wall(const wchar_t* layer, const PointList& pts, const BulgeList& bulges = {}) {
    BulgeList b = bulges;
    // Missing bulges are padded with 0, so one entry per vertex is given. The polyline is closed.
    b.resize(pts.size(), 0);
    ASSERT_FALSE(AddPolyline(pts, b, true, 0, layer, nullptr).isNull());
  }
  void layBand() {
    show(L"避雷带", L"LB1");
    // Commands read the band's name and number from the combos, so they are set first.
    CmdLBand_Auto();
    EXPECT_TRUE(noOpenObjects());
  }
  // The band's primaries; every entity on the band's layer is one.
  std::vector<LaidRun> band() {
    auto got = runs(L"避雷带");
    // The counts match only if the command erased any helper outline it drew on the band layer.
    EXPECT_EQ(got.size(), on(L"避雷带").size()) << "the temporary outline is gone";
    return got;
  }
};

TEST_F(LightningBand, ARectangleGetsFourSegments120Inside) {
  wall(L"砖墙", {{0, 0, 0}, {10000, 0, 0}, {10000, 6000, 0}, {0, 6000, 0}});
  // The two Enters take the defaults: elevation 0 and an inward offset of 120.
  enter();
  enter();
  layBand();
  const auto got = band();
  ASSERT_EQ(got.size(), 4u);
  double length = 0;
  for (const auto& r : got) {
    EXPECT_EQ(r.number, L"LB1");
    EXPECT_EQ(r.s.z, 0);
    for (const Point3d& p : {r.s, r.e}) {
      EXPECT_TRUE(std::fabs(p.x - 120) < 1e-6 || std::fabs(p.x - 9880) < 1e-6);
      EXPECT_TRUE(std::fabs(p.y - 120) < 1e-6 || std::fabs(p.y - 5880) < 1e-6);
    }
    length += std::hypot(r.e.x - r.s.x, r.e.y - r.s.y);
  }
  // Each side is shortened by 2 × 120: 10000 gives 9760 and 6000 gives 5760, so the total is
  // 31040.
  EXPECT_NEAR(length, 2 * (9760 + 5760), 1e-6);
  EXPECT_EQ(on(L"避雷带名").size(), 4u);
}

TEST_F(LightningBand, WallsDrawnAsOutlinesGiveOneBandInsideTheOuterFace) {
  // Four 200-thick walls around a 6000 x 4000 room: the union is a ring,
  // whose inner face is a hole and gets no band.
  wall(L"砖墙", {{0, 0, 0}, {6000, 0, 0}, {6000, 200, 0}, {0, 200, 0}});
  // The walls overlap at the corners, and their union is what the outer face is traced from.
  wall(L"砖墙", {{0, 3800, 0}, {6000, 3800, 0}, {6000, 4000, 0}, {0, 4000, 0}});
  wall(L"砼墙", {{0, 0, 0}, {200, 0, 0}, {200, 4000, 0}, {0, 4000, 0}});
  wall(L"砼墙", {{5800, 0, 0}, {6000, 0, 0}, {6000, 4000, 0}, {5800, 4000, 0}});
  // Typed answers: elevation 9000, then an offset of 100 inside the 6000-wide outer face, which
  // puts the band at x 100 and x 5900.
  word(L"9000");
  word(L"100");
  layBand();
  const auto got = band();
  ASSERT_EQ(got.size(), 4u);
  for (const auto& r : got) {
    EXPECT_EQ(r.s.z, 9000);
    EXPECT_TRUE(std::fabs(r.s.x - 100) < 1e-6 || std::fabs(r.s.x - 5900) < 1e-6);
  }
}

TEST_F(LightningBand, AnArcWallKeepsItsArc) {
  // A 4000 x 2000 plan whose east side bows outwards (bulge 0.5).
  wall(L"砖墙", {{0, 0, 0}, {4000, 0, 0}, {4000, 2000, 0}, {0, 2000, 0}}, {0, 0.5, 0, 0});
  // Defaults again. Of the four segments, only the one along the bowed side keeps a bulge.
  enter();
  enter();
  layBand();
  const auto got = band();
  ASSERT_EQ(got.size(), 4u);
  int arcs = 0;
  for (const auto& r : got)
    if (std::fabs(r.bulge) > 1e-9) ++arcs;
  EXPECT_EQ(arcs, 1);
}

TEST_F(LightningBand, EscapeAtTheOffsetLeavesTheDrawingAsItWas) {
  wall(L"砖墙", {{0, 0, 0}, {10000, 0, 0}, {10000, 6000, 0}, {0, 6000, 0}});
  const auto before = db().modelSpaceEntities();
  enter();
  // Escape at the second prompt, the offset, must add nothing.
  escape();
  layBand();
  EXPECT_EQ(db().modelSpaceEntities(), before);
}

TEST_F(LightningBand, NoWallsSaysSo) {
  layBand();
  EXPECT_TRUE(on(L"避雷带").empty());
  ASSERT_FALSE(ui::messageBoxLog().empty());
  // With no closed outer wall found, the command reports it in a message box.
  EXPECT_EQ(ui::messageBoxLog().back().text, L"没有搜索到封闭的外墙边线！");
}

// ---------------------------------------------------------------------------
// Down leads
// ---------------------------------------------------------------------------

TEST_F(RunEdit, DownLeadsRunBetweenTheWindowsElevations) {
  // YX1's base elevation parameter names the floor height, 3300 from SetUp.
  show(L"避雷引下线", L"YX1");
  point({1000, 1000, 0});
  // The palette values sent between the picks apply to the second lead only: -1500 to 12000.
  directive(L".palette", {L"-1500", L"12000"});
  point({5000, 1000, 0});
  escape();
  CmdDownLead();
  const auto leads = on(L"避雷引下线");
  ASSERT_EQ(leads.size(), 2u);
  // The first lead keeps the floor-height base at both ends; the second takes the palette's bottom
  // and top.
  const double expected[][2] = {{3300, 3300}, {-1500, 12000}};
  for (size_t i = 0; i < leads.size(); ++i) {
    cad::ObjectPtr<cad::BlockReference> ref(leads[i], cad::OpenMode::ForRead);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->position().x, i == 0 ? 1000 : 5000);
    std::wstring kind, number;
    double z1 = 0, z2 = 0;
    GetGjSpecial(leads[i], &kind, &z1, &z2);
    // Leads are stored as risers.
    EXPECT_EQ(kind, L"立管");
    EXPECT_EQ(z1, expected[i][0]);
    EXPECT_EQ(z2, expected[i][1]);
    StringArray attrs;
    GetGjNumberAndAttrs(leads[i], number, attrs);
    EXPECT_EQ(number, L"YX1");
  }
  EXPECT_TRUE(noOpenObjects());
}

TEST_F(RunEdit, ADownLeadWithoutBaseElevationStartsAtZero) {
  // YX2 has no parameters, so both ends stay at 0.
  show(L"避雷引下线", L"YX2");
  point({1000, 1000, 0});
  escape();
  CmdDownLead();
  const auto leads = on(L"避雷引下线");
  ASSERT_EQ(leads.size(), 1u);
  double z1 = -1, z2 = -1;
  GetGjSpecial(leads[0], nullptr, &z1, &z2);
  EXPECT_EQ(z1, 0);
  EXPECT_EQ(z2, 0);
}

}  // namespace
