// The circuit conversion from step 1 to the wire-in-conduit components, the
// circuit information dialog, the circuit monitor and the material table.
#include "module/conversion/material_table.h"
#include "module/model/module_resources.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "platform/editor/commands.h"
#include "tests/module/conversion/circuit_fixture.h"

namespace {

using geom::Point3d;
using Ids = cad::ObjectIdArray;

class CircuitConversion : public convtest::CircuitDrawing {
 protected:
  // A box, two lamps, the wiring between them and two count texts; step 1
  // open with the wiring picked and the texts listed.
  // far: a wire beyond the drawing's range in the picked group as well.
  void layout(bool far = false) {
    b = box({0, 0, 0}, 1500);
    l1 = lamp({6000, 0, 0}, 3000);
    l2 = lamp({6000, 4000, 0}, 3000);
    w1 = wire({0, 0, 0}, {6000, 0, 0});
    w2 = wire({6000, 0, 0}, {6000, 4000, 0});
    t1 = text(L"4", {3000, 200, 0}, 0, L"ZEB_根数");
    t2 = text(L"n=3", {6200, 2000, 0}, 0, L"ZEB_根数");
    Ids area{w1, w2, t1, t2};
    if (far) area.push_back(farWire = wire({1e20, 0, 0}, {1e20, 4000, 0}));
    step1 = open(g_pipeLineSelDlg, &ShowPipeLineConv, area);
    ASSERT_NE(step1, nullptr);
    push(ed::TokenKind::Pick, {3000, 0, 0});
    push(ed::TokenKind::Pick, {6000, 2000, 0});  // the same group: refused
    push(ed::TokenKind::Enter);
    const std::size_t mark = ed::transcriptMark();
    step1->OnPickPipes();
    EXPECT_NE(ed::transcriptSince(mark).find(L"图层已经选择"), std::wstring::npos);
    ASSERT_EQ(step1->pipeList.GetCount(), 1);
    EXPECT_EQ(step1->pipeList.GetText(0), L"照明+线宽(0,0)+颜色(256)+线型(ByLayer)");
    step1->addItem(false, L"根数", Ids{t1, t2});
  }
  static void describe(int row, const std::wstring& vertical = L"照明导线,BV2.5,3;软导管,JDG20") {
    CNewListCtrl& list = g_pipeLineConvDlg->rowList;
    list.SetItemText(row, circuit_ids::kColWire, L"照明导线,BV2.5,2");
    list.SetItemText(row, circuit_ids::kColConduit, L"导管,PC20");
    list.SetItemText(row, circuit_ids::kColElev, L"2800.00");
    list.SetItemText(row, circuit_ids::kColVertical, vertical);
  }
  struct Made {
    std::wstring number, count;
    Point3d start, end;
    bool riser;
  };
  std::vector<Made> made() {
    std::vector<Made> out;
    for (cad::ObjectId id : db()->modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (!e || e->layer() != L"导线·导管") continue;
      const bool riser = cad::isKindOf<cad::BlockReference>(e.get());
      e.close();
      Made m;
      m.riser = riser;
      m.number = numberOf(id);
      const StringArray attrs = attrsOf(id);
      m.count = GetAttrValue(attrs, L"导线根数");
      // The conduit PC20 gives its size; the wire BV2.5 names no section
      // the way a wire name gives one ("BV-2.5"), so its definition holds.
      EXPECT_EQ(GetAttrValue(attrs, L"导管规格(mm)"), L"20");
      EXPECT_EQ(GetAttrValue(attrs, L"截面(mm2)"), L"");
      GetGjEndPoints3d(id, m.start, m.end);
      out.push_back(m);
    }
    return out;
  }
  cad::ObjectId b, l1, l2, w1, w2, t1, t2, farWire;
  CPipeLineSel* step1 = nullptr;
};

TEST_F(CircuitConversion, DescribedCircuitBecomesWireInConduitRuns) {
  layout();
  // A wire of another name under the new run stays.
  cad::ObjectId other;
  CreateLinearGjEntity(other, L"照明导线", L"WL1", {0, 0, 2800}, {6000, 0, 2800}, 0, 0);
  ASSERT_FALSE(other.isNull());
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  EXPECT_FALSE(step1->IsWindowVisible());
  CNewListCtrl& list = g_pipeLineConvDlg->rowList;
  ASSERT_EQ(list.GetItemCount(), 1);  // the box circuit took the lamp-to-lamp one
  EXPECT_EQ(*list.rowIds(0), (Ids{b, w1, l1, l1, w2, l2}));

  // Not described: the row stays and says so.
  std::size_t mark = ed::transcriptMark();
  g_pipeLineConvDlg->OnConvert();
  EXPECT_NE(ed::transcriptSince(mark).find(L"请设置回路1的管线信息"), std::wstring::npos);
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_TRUE(made().empty());

  describe(0);
  mark = ed::transcriptMark();
  g_pipeLineConvDlg->OnConvert();
  EXPECT_NE(ed::transcriptSince(mark).find(L"转换结束"), std::wstring::npos);
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_FALSE(g_pipeLineConvDlg->IsWindowVisible());
  const std::vector<Made> runs = made();
  ASSERT_EQ(runs.size(), 6u);
  int horizontal = 0, risers = 0;
  for (const Made& m : runs) {
    if (!m.riser) {
      ++horizontal;
      EXPECT_DOUBLE_EQ(m.start.z, 2800);
      if (m.start.y == 0 && m.end.y == 0) {
        // From 15 past the box to the lamp, with the count of the text "4".
        EXPECT_DOUBLE_EQ(std::min(m.start.x, m.end.x), 15);
        EXPECT_DOUBLE_EQ(std::max(m.start.x, m.end.x), 6000);
        EXPECT_EQ(m.number, L"4*BV2.5+PC20");
        EXPECT_EQ(m.count, L"4");
      } else {
        EXPECT_EQ(m.number, L"3*BV2.5+PC20");  // "n=3" read as 3
      }
      continue;
    }
    ++risers;
    if (m.start.x == 15) {
      EXPECT_EQ(m.number, L"2*BV2.5+PC20");  // at the box: the horizontal data
      EXPECT_DOUBLE_EQ(std::min(m.start.z, m.end.z), 1500);
    } else {
      EXPECT_EQ(m.number, L"3*BV2.5+JDG20");  // at the lamps: the lamp data
    }
  }
  EXPECT_EQ(horizontal, 2);
  EXPECT_EQ(risers, 4);
  cad::ObjectPtr<cad::Entity> kept(other, cad::OpenMode::ForRead);
  EXPECT_TRUE(kept);
  kept.close();

  // Back to step 1 and again: the cut wiring is still listed, and the runs
  // already there are not made twice.
  step1->ShowWindow(ui::sw::Show);
  step1->OnNextStep();
  ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 1);
  describe(0);
  g_pipeLineConvDlg->OnConvert();
  EXPECT_EQ(made().size(), 6u);
}

// Step 2 keeps the tracing it was made of: back in step 1, a 下一步 that
// traces nothing (the wiring taken off the list) leaves step 2's circuit
// converting as it would have.
TEST_F(CircuitConversion, AFailedTracingLeavesStepTwosCircuitWhole) {
  layout();
  step1->OnNextStep();
  CPipeLineConv* step2 = g_pipeLineConvDlg;
  ASSERT_NE(step2, nullptr);
  ASSERT_EQ(step2->rowList.GetItemCount(), 1);
  step2->OnPrevStep();
  step1->pipeList.SetCurSel(0);
  step1->OnDeleteItem(true);
  ASSERT_EQ(step1->pipeList.GetCount(), 0);
  const std::size_t mark = ed::transcriptMark();
  step1->OnNextStep();
  EXPECT_NE(ed::transcriptSince(mark).find(L"没有提取管线"), std::wstring::npos);
  ASSERT_EQ(g_pipeLineConvDlg, step2);
  describe(0);
  step2->OnConvert();
  const std::vector<Made> runs = made();
  EXPECT_EQ(runs.size(), 6u);
  // The horizontal run from the box starts 15 past it.
  EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                          [](const Made& m) { return !m.riser && std::min(m.start.x, m.end.x) == 15; }),
            1);
}

// Wiring beyond the drawing's range (a coordinate of 1e20) is named by its
// handle and left as it is; the circuits traced are those without it.
TEST_F(CircuitConversion, WiringBeyondTheDrawingsRangeIsNamedAndLeft) {
  layout(true);
  const std::size_t mark = ed::transcriptMark();
  step1->OnNextStep();
  const std::wstring said = ed::transcriptSince(mark);
  EXPECT_NE(said.find(L"1个实体的坐标超出图形范围(各坐标须在±1000000000以内)，未转换(句柄 " + GetHandleText(farWire) + L")"),
            std::wstring::npos)
      << said;
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  CNewListCtrl& list = g_pipeLineConvDlg->rowList;
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(*list.rowIds(0), (Ids{b, w1, l1, l1, w2, l2}));
  cad::ObjectPtr<cad::Entity> kept(farWire, cad::OpenMode::ForRead);
  EXPECT_TRUE(kept);
}

// Step 1's 下一步 cuts the wiring at a lamp it passes; the conversion in
// step 2 goes on in that action's undo step, so one U gives the drawing back
// as it was before the command, the cut wiring whole.
TEST_F(CircuitConversion, OneUTakesBackTheCutWiringWithTheConversion) {
  layout();
  lamp({3000, 0, 0}, 3000);  // on w1's middle: the wiring is cut there
  auto drawing = [&] {
    std::wstring out;
    for (cad::ObjectId id : db()->modelSpaceEntities()) out += id.handle().text() + L";";
    return out;
  };
  const std::wstring before = drawing();
  {
    ed::UndoStepScope step(step1->GetWindowText());
    step1->OnNextStep();
  }
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  EXPECT_TRUE(w1.isErased()) << "the wiring was cut";
  for (int r = 0; r < g_pipeLineConvDlg->rowList.GetItemCount(); ++r) describe(r);
  {
    ed::UndoStepScope step(g_pipeLineConvDlg->GetWindowText());
    g_pipeLineConvDlg->OnConvert();
  }
  ASSERT_FALSE(made().empty());
  EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
  EXPECT_EQ(drawing(), before);
  EXPECT_FALSE(w1.isErased());
  EXPECT_TRUE(made().empty());
}

// The same when the rows are described by picking their wiring: hiding and
// showing the picked circuits is no edit, and one U after 转换 still takes
// back the cut of the wiring with the conversion.
TEST_F(CircuitConversion, OneUTakesBackTheCutWiringWhenRowsAreDescribedByPicks) {
  layout();
  lamp({3000, 0, 0}, 3000);
  auto drawing = [&] {
    std::wstring out;
    for (cad::ObjectId id : db()->modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      out += id.handle().text() + (e && e->visible() ? L"+;" : L"-;");
    }
    return out;
  };
  const std::wstring before = drawing();
  {
    ed::UndoStepScope step(step1->GetWindowText());
    step1->OnNextStep();
  }
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 1);
  push(ed::TokenKind::Pick, {1000, 0, 0});  // a piece of the cut wiring
  push(ed::TokenKind::RightClick);
  answer(L".select", {L"266", L"照明导线"});
  answer(L".set", {L"262", L"BV2.5"});
  answer(L".select", {L"267", L"导管"});
  answer(L".set", {L"263", L"PC20"});
  answer(L".check", {L"275", L"1"});
  answer(L".click", {L"240"});
  {
    ed::UndoStepScope step(g_pipeLineConvDlg->GetWindowText());
    g_pipeLineConvDlg->OnSetCircuitInfo();
  }
  ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemText(0, circuit_ids::kColWire), L"照明导线,BV2.5,2");
  {
    ed::UndoStepScope step(g_pipeLineConvDlg->GetWindowText());
    g_pipeLineConvDlg->OnConvert();
  }
  ASSERT_FALSE(made().empty());
  EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
  EXPECT_EQ(drawing(), before);
  EXPECT_FALSE(w1.isErased());
  EXPECT_TRUE(made().empty());
}

// A wire or conduit number that is empty or holds the separators of the
// runs' number ("*", "+") is refused where it is typed, with the reason;
// the row keeps its cells until a number that can be taken is typed.
TEST_F(CircuitConversion, CircuitNumbersAreCheckedWhereTyped) {
  layout();
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  g_pipeLineConvDlg->rowList.SetItemState(0, ui::lvis::Selected, ui::lvis::Selected);
  const struct {
    int control;
    const wchar_t* typed;
    const wchar_t* said;
  } cases[] = {
      {circuit_ids::kWireNumber, L"", L"导线编号不能为空"},
      {circuit_ids::kWireNumber, L"BV+2.5", L"导线编号不能含有\"+\""},
      {circuit_ids::kConduitNumber, L"2*PC20", L"导管编号不能含有\"*\""},
      {circuit_ids::kConduitNumber, L"", L"导管编号不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(os::toUtf8(c.typed));
    answer(L".set", {L"262", L"BV-2.5"});
    answer(L".set", {L"263", L"PC20"});
    answer(L".check", {L"275", L"1"});
    answer(L".set", {std::to_wstring(c.control), c.typed});
    answer(L".click", {L"240"});
    answer(L".click", {L"239"});  // 取消 after the refusal
    const std::size_t mark = ed::transcriptMark();
    g_pipeLineConvDlg->OnEditCircuitInfo();
    EXPECT_NE(ed::transcriptSince(mark).find(c.said), std::wstring::npos) << os::toUtf8(ed::transcriptSince(mark));
    EXPECT_EQ(g_pipeLineConvDlg->rowList.GetItemText(0, circuit_ids::kColWire), L"");
  }
}

// Picks made on one floor's drawing and a switch to another floor: step 1's
// 下一步 and step 2's 转换 refuse them, naming both floors, and change
// neither drawing (the wiring is not cut, no run is made).
TEST_F(CircuitConversion, PicksOfAnotherFloorAreRefusedNamingBothFloors) {
  auto showFloor = [](const wchar_t* floor) {
    os::findFunction<KivPelk_SetCombo_W_fn>(g_hostWindowLib, "KivPelk_SetCombo_W")(L"楼层", floor);
  };
  showFloor(L"1层");
  layout();
  cad::Database* first = db();
  ed::Document* firstDoc = ed::docManager().curDocument();
  ed::Document* second = ed::docManager().newDocument();
  ASSERT_NE(second, nullptr);
  for (const bool stepTwo : {false, true}) {
    SCOPED_TRACE(stepTwo ? "转换 in step 2" : "下一步 in step 1");
    if (stepTwo) {
      // Traced on 1层, then the floor is switched with step 2 open.
      ASSERT_TRUE(ed::docManager().activateDocument(firstDoc));
      showFloor(L"1层");
      step1->OnNextStep();
      ASSERT_NE(g_pipeLineConvDlg, nullptr);
      describe(0);
    }
    ASSERT_TRUE(ed::docManager().activateDocument(second));
    showFloor(L"2层");
    const std::size_t firstBefore = first->modelSpaceEntities().size();
    const std::size_t secondBefore = second->database()->modelSpaceEntities().size();
    const std::size_t mark = ed::transcriptMark();
    if (stepTwo)
      g_pipeLineConvDlg->OnConvert();
    else
      step1->OnNextStep();
    const std::wstring out = ed::transcriptSince(mark);
    EXPECT_NE(out.find(L"回路的对象是在楼层“1层”拾取的"), std::wstring::npos) << os::toUtf8(out);
    EXPECT_NE(out.find(L"当前楼层“2层”"), std::wstring::npos) << os::toUtf8(out);
    EXPECT_EQ(out.find(L"个回路"), std::wstring::npos) << os::toUtf8(out);
    EXPECT_EQ(out.find(L"转换结束"), std::wstring::npos) << os::toUtf8(out);
    EXPECT_EQ(first->modelSpaceEntities().size(), firstBefore);
    EXPECT_EQ(second->database()->modelSpaceEntities().size(), secondBefore);
    if (stepTwo) {
      EXPECT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 1) << "the row stays for its own floor";
    } else {
      EXPECT_EQ(g_pipeLineConvDlg, nullptr);
      EXPECT_EQ(step1->pipeList.GetCount(), 1) << "the picks stay listed";
      cad::ObjectPtr<cad::Entity> wiring(w1, cad::OpenMode::ForRead);
      EXPECT_TRUE(wiring) << "the wiring is not cut";
    }
  }
}

TEST_F(CircuitConversion, WiringArcsStayArcs) {
  // Box, lamp, lamp: the wiring from the first lamp to the second is a
  // semicircle of radius 2000 (an ARC on the wiring layer).
  b = box({0, 0, 0}, 1500);
  l1 = lamp({6000, 0, 0}, 3000);
  l2 = lamp({6000, 4000, 0}, 3000);
  w1 = wire({0, 0, 0}, {6000, 0, 0});
  auto* a = new cad::Arc({6000, 2000, 0}, 2000, -M_PI / 2, M_PI / 2);
  w2 = AppendToModelSpace(a, L"ZEB_照明", db());
  a->close();
  step1 = open(g_pipeLineSelDlg, &ShowPipeLineConv, {w1, w2});
  ASSERT_NE(step1, nullptr);
  step1->addItem(true, L"照明", Ids{w1, w2});
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 1);
  describe(0);
  g_pipeLineConvDlg->OnConvert();
  int arcs = 0;
  for (cad::ObjectId id : db()->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    if (!pl || pl->layer() != L"导线·导管" || pl->numVerts() < 2 || pl->bulgeAt(0) == 0.0) continue;
    ++arcs;
    // From 15 along the arc past the first lamp to the second lamp, on the
    // wiring's circle.
    EXPECT_NEAR(GetSegmentLength(pl->pointAt(0), pl->pointAt(1), pl->bulgeAt(0)), 2000 * M_PI - 15, 0.01);
    const Point3d centre(6000, 2000, 0);
    for (const Point3d& p : {pl->pointAt(0), pl->pointAt(1),
                             GetSegmentMidPoint(pl->pointAt(0), pl->pointAt(1), pl->bulgeAt(0))})
      EXPECT_NEAR(Point3d(p.x, p.y, 0).distanceTo(centre), 2000, 0.01);
  }
  EXPECT_EQ(arcs, 1);
}

// A circuit as drawn: the wiring pieces (each from a to b, or an arc), the
// devices, and what the conversion must make of it whatever the direction
// the pieces were drawn in.
struct WiringCase {
  const char* what;
  bool reversed;  // every piece drawn from its far end
  bool arc;       // the middle piece is a quarter circle of radius 4000
};

TEST_F(CircuitConversion, CircuitsDoNotDependOnTheDirectionOfTheirWiring) {
  // Box at 1500, two lamps at 3900 and a switch at 1300 in a row at 2800:
  // box -> lamp 1 -> lamp 2 -> switch. The middle piece is a straight line
  // or a quarter circle; each drawn forward and backward. By hand: a vertical
  // of 1.3 m 15 past the box, 1.1 m at each lamp where a run ends and 15
  // along the next run where one starts, 1.5 m 15 short of the switch.
  const WiringCase cases[] = {
      {"straight, drawn forward", false, false},
      {"straight, drawn backward", true, false},
      {"with an arc, drawn forward", false, true},
      {"with an arc, drawn backward", true, true},
  };
  for (const WiringCase& c : cases) {
    SCOPED_TRACE(c.what);
    freshDrawing();
    DestroyFloorConvDialogs();
    DestroyConvDialog(g_pipeLineConvDlg);
    DestroyConvDialog(g_pipeLineSelDlg);
    const Point3d l2at = c.arc ? Point3d(10000, 4000, 0) : Point3d(10000, 0, 0);
    const Point3d swAt = c.arc ? Point3d(10000, 7000, 0) : Point3d(13000, 0, 0);
    b = box({0, 0, 0}, 1500);
    l1 = lamp({6000, 0, 0}, 3900);
    l2 = lamp(l2at, 3900);
    device(L"开关", swAt, 1300, L"K1");
    auto piece = [&](Point3d from, Point3d to) { return c.reversed ? wire(to, from) : wire(from, to); };
    w1 = piece({0, 0, 0}, {6000, 0, 0});
    if (c.arc) {
      // From lamp 1 at (6000, 0) round the centre (6000, 4000) to lamp 2.
      auto* a = new cad::Arc({6000, 4000, 0}, 4000, -M_PI / 2, 0);
      w2 = AppendToModelSpace(a, L"ZEB_照明", db());
      a->close();
    } else {
      w2 = piece({6000, 0, 0}, l2at);
    }
    const cad::ObjectId w3 = piece(l2at, swAt);
    step1 = open(g_pipeLineSelDlg, &ShowPipeLineConv, {w1, w2, w3});
    ASSERT_NE(step1, nullptr);
    step1->addItem(true, L"照明", Ids{w1, w2, w3});
    step1->OnNextStep();
    ASSERT_NE(g_pipeLineConvDlg, nullptr);
    ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 1);
    describe(0);
    g_pipeLineConvDlg->OnConvert();
    std::vector<double> verticals;
    double horizontal = 0;
    for (cad::ObjectId id : db()->modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (!e || e->layer() != L"导线·导管") continue;
      const bool riser = cad::isKindOf<cad::BlockReference>(e.get());
      e.close();
      Point3d s, t;
      ASSERT_TRUE(GetGjEndPoints3d(id, s, t));
      if (riser) {
        verticals.push_back(std::fabs(t.z - s.z));
        continue;
      }
      EXPECT_DOUBLE_EQ(s.z, 2800);
      cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
      ASSERT_TRUE(pl);
      horizontal += GetSegmentLength(pl->pointAt(0), pl->pointAt(1), pl->bulgeAt(0));
    }
    std::sort(verticals.begin(), verticals.end());
    ASSERT_EQ(verticals.size(), 6u);
    const std::vector<double> want{1100, 1100, 1100, 1100, 1300, 1500};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(verticals[i], want[i], 1e-6) << i;
    const double middle = c.arc ? 2000 * M_PI : 4000;  // lamp 1 to lamp 2
    EXPECT_NEAR(horizontal, (6000 - 15) + (middle - 15) + (3000 - 30), 0.01);
  }
}

// The wire section that a wire number or a count text names, and the conduit
// size that a conduit number names; 0 where a name gives none (the run then
// gets no size line).
TEST(CircuitSizes, SectionAndConduitSizeFromTheNames) {
  struct Case {
    const wchar_t* text;
    double size;
  };
  const Case wires[] = {{L"BV-4", 4},   {L"ZR-BV-2.5", 2.5}, {L"BV-3×2.5", 2.5}, {L"3*BV-4+PC20", 4},
                        {L"BV", 0},     {L"NH-BV", 0},       {L"n=3", 0},        {L"", 0}};
  for (const Case& c : wires) EXPECT_DOUBLE_EQ(ParseWireSection(c.text), c.size) << os::toUtf8(c.text);
  const Case conduits[] = {{L"PC20", 20}, {L"SC25", 25}, {L"JDG20", 20}, {L"KBG-32", 32}, {L"PC", 0}, {L"", 0}};
  for (const Case& c : conduits) EXPECT_DOUBLE_EQ(ParseConduitSize(c.text), c.size) << os::toUtf8(c.text);
}

TEST_F(CircuitConversion, CountTextsThatAreNoCountFallBackToTheRow) {
  // A count stands alone; a circuit label on the count layer counts nothing.
  const std::pair<const wchar_t*, int> counts[] = {
      {L"4", 4},  {L"4根", 4},  {L" 12 根", 12}, {L"2.0", 2}, {L"BV", 0}, {L"1.5", 0}, {L"0", 0}, {L"100", 0},
      {L"n=4", 4}, {L"3×2.5", 0}, {L"n=", 0}, {L"WL1 BV-3×2.5 PC20 WC.CC", 0}, {L"WL2: ZR-BV-3x2.5-SC20-CC", 0},
      {L"WP1 YJV-5×10-SC40-FC", 0}, {L"WL1,WL2", 0}, {L"4根4", 0}};
  for (const auto& [text, n] : counts) EXPECT_EQ(ParseWireCount(text), n) << os::toUtf8(text);
  const std::vector<CountLabel> labels{{L"5", {500, 300, 0}}, {L"6", {500, 200, 0}}, {L"7", {1500, 100, 0}}};
  std::wstring text;
  EXPECT_TRUE(FindWireCountText(labels, &text, {0, 0, 0}, {1000, 0, 0}));
  EXPECT_EQ(text, L"6");  // the nearest whose foot lies on the segment
  EXPECT_FALSE(FindWireCountText({{L"5", {500, 500, 0}}}, &text, {0, 0, 0}, {1000, 0, 0}));

  layout();
  {
    cad::ObjectPtr<cad::Text> t(t1, cad::OpenMode::ForWrite);
    t->setTextString(L"BV");
  }
  step1->OnNextStep();
  describe(0);
  const std::size_t mark = ed::transcriptMark();
  g_pipeLineConvDlg->OnConvert();
  EXPECT_NE(ed::transcriptSince(mark).find(L"根数标注\"BV\"不是导线根数"), std::wstring::npos);
  for (const Made& m : made())
    if (!m.riser && m.start.y == 0 && m.end.y == 0) {
      EXPECT_EQ(m.number, L"2*BV2.5+PC20");
    }
}

TEST_F(CircuitConversion, FewerThanTwoDevicesKeepStepOneAndTheDrawing) {
  b = box({0, 0, 0});
  const cad::ObjectId pl = polyline(L"ZEB_照明", {{0, 0, 0}, {3000, 0, 0}, {3000, 3000, 0}});
  step1 = open(g_pipeLineSelDlg, &ShowPipeLineConv, {pl});
  ASSERT_NE(step1, nullptr);
  step1->addItem(true, L"照明", Ids{pl});
  const std::size_t before = db()->modelSpaceEntities().size();
  const std::size_t mark = ed::transcriptMark();
  step1->OnNextStep();
  EXPECT_NE(ed::transcriptSince(mark).find(L"不足两个"), std::wstring::npos);
  EXPECT_EQ(db()->modelSpaceEntities().size(), before);
  EXPECT_TRUE(step1->IsWindowVisible());
  EXPECT_EQ(g_pipeLineConvDlg, nullptr);
  cad::ObjectPtr<cad::Entity> e(pl, cad::OpenMode::ForRead);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->visible());
  EXPECT_TRUE(e->isHighlighted());
}

TEST_F(CircuitConversion, InformationDialogWritesTheSelectedRowsAndMonitorShowsThem) {
  layout();
  wire({20000, 0, 0}, {26000, 0, 0});
  const cad::ObjectId l3 = lamp({26000, 0, 0});
  const cad::ObjectId b2 = box({20000, 0, 0});
  (void)l3;
  (void)b2;
  ConvAreaObject()->areaIds.clear();
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  CNewListCtrl& list = g_pipeLineConvDlg->rowList;
  ASSERT_EQ(list.GetItemCount(), 1);  // the second box's wiring was not picked

  // An empty row opens with the first names and counts 2 (the numbers are
  // typed: the floor has none); 与水平管线相同 copies the horizontal data.
  g_pipeLineConvDlg->selectedRows = {0, 5};
  answer(L".set", {L"262", L"BV2.5"});
  answer(L".set", {L"263", L"PC20"});
  answer(L".set", {L"264", L"4"});
  answer(L".set", {L"265", L"2700"});
  answer(L".check", {L"275", L"1"});
  answer(L".click", {L"240"});
  {
    UiResourceScope resources;
    CPipeLineEdit edit;
    edit.DoModal();
  }
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColWire), L"照明导线,BV2.5,4");
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColConduit), L"导管,PC20");
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColElev), L"2700.00");
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColVertical), L"照明导线,BV2.5,4;导管,PC20");

  // The monitor: the lamp under the cursor shows its circuit.
  {
    CLoopMonitor monitor({}, true);
    EXPECT_EQ(g_loopMonitor, &monitor);
    ed::InputPointContext ctx;
    ctx.apertureEntities = {l2};
    ed::ViewportDraw draw;
    bool append = false;
    std::wstring tip;
    monitor.monitorInputPoint(ctx, draw, append, tip);
    EXPECT_TRUE(append);
    EXPECT_EQ(tip, L"序号:1\n水平导线:照明导线,BV2.5,4\n水平导管:导管,PC20\n标高:2700.00\n灯具竖向管线:照明导线,BV2.5,4;导管,PC20");
    EXPECT_TRUE(std::find(monitor.highlighted().begin(), monitor.highlighted().end(), w1) !=
                monitor.highlighted().end());
    ctx.apertureEntities = {t1};  // no component: nothing shown
    tip.clear();
    monitor.monitorInputPoint(ctx, draw, append, tip);
  }
  EXPECT_EQ(g_loopMonitor, nullptr);
  cad::ObjectPtr<cad::Entity> e(w1, cad::OpenMode::ForRead);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->isHighlighted());
  e.close();

  // Ctrl+C on the row, clear it, Ctrl+V brings the cells back.
  list.SetItemState(0, ui::lvis::Selected, ui::lvis::Selected);
  ed::setKeyDown(ed::kVkControl, true);
  ui::Msg copy{};
  copy.message = ui::wm::KeyDown;
  copy.wParam = 'C';
  g_pipeLineConvDlg->PreTranslateMessage(&copy);
  g_pipeLineConvDlg->OnClearCircuitInfo();
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColWire), L"");
  copy.wParam = 'V';
  g_pipeLineConvDlg->PreTranslateMessage(&copy);
  ed::setKeyDown(ed::kVkControl, false);
  EXPECT_EQ(list.GetItemText(0, circuit_ids::kColWire), L"照明导线,BV2.5,4");
}

TEST_F(CircuitConversion, PickingCircuitsHidesThemAndRestoresVisibility) {
  layout();
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  push(ed::TokenKind::Pick, {3000, 0, 0});   // a piece of the row: selected and hidden
  push(ed::TokenKind::Escape);
  g_pipeLineConvDlg->OnSetCircuitInfo();
  EXPECT_EQ(g_pipeLineConvDlg->selectedRows, (std::vector<int>{0}));
  for (cad::ObjectId id : {b, w1, l1, l2}) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    EXPECT_TRUE(e->visible());
  }
  EXPECT_EQ(g_loopMonitor, nullptr);
  EXPECT_TRUE(g_pipeLineConvDlg->IsWindowVisible());
}

TEST_F(CircuitConversion, PickingADeviceOfTwoRowsSelectsBoth) {
  b = box({0, 0, 0});
  const cad::ObjectId b2 = box({10000, 0, 0});
  l1 = lamp({5000, 0, 0});
  w1 = wire({0, 0, 0}, {5000, 0, 0});
  w2 = wire({10000, 0, 0}, {5000, 0, 0});
  step1 = open(g_pipeLineSelDlg, &ShowPipeLineConv, {w1, w2});
  ASSERT_NE(step1, nullptr);
  step1->addItem(true, L"照明", Ids{w1, w2});
  step1->OnNextStep();
  ASSERT_NE(g_pipeLineConvDlg, nullptr);
  ASSERT_EQ(g_pipeLineConvDlg->rowList.GetItemCount(), 2);  // box circuits never join
  push(ed::TokenKind::Pick, {4900, 150, 0});  // the shared lamp
  push(ed::TokenKind::Escape);
  g_pipeLineConvDlg->OnSetCircuitInfo();
  EXPECT_EQ(g_pipeLineConvDlg->selectedRows, (std::vector<int>{0, 1}));
  for (cad::ObjectId id : {b, b2, l1, w1, w2}) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    EXPECT_TRUE(e->visible());
  }
}

TEST_F(CircuitConversion, MaterialTableLeavesEverythingAsItWas) {
  const std::size_t before = db()->modelSpaceEntities().size();
  const std::size_t mark = ed::transcriptMark();
  RunTableConv();
  EXPECT_EQ(db()->modelSpaceEntities().size(), before);
  EXPECT_EQ(ed::transcriptSince(mark), L"");
  UiResourceScope resources;
  CDeviceTableConv table;
  answer(L".click", {L"1"});
  table.DoModal();
  ASSERT_EQ(table.grid.GetColumnCount(), 4);
  EXPECT_EQ(table.grid.GetItemText(0, 1), L"构件名称");
  EXPECT_EQ(table.grid.GetItemText(0, 3), L"标高");
}

}  // namespace
