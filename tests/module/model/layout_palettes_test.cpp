// The layout palettes: opening at a place with a caption and values, reading
// back what the user typed (with the platform's validation), closing, the
// modes each runner accepts, and taking the elevation from a component picked
// in the drawing.
#include "module/model/layout_palettes.h"

#include <gtest/gtest.h>

#include <numbers>

#include "module/model/special_data.h"
#include "platform/editor/cmdline.h"
#include "platform/ui/ui.h"
#include "tests/module/toolkit/drawing_fixture.h"

namespace {

using namespace palette_ids;
using ed::TokenKind;

// Tear-down closes all three palettes and drops queued input, so no palette or token reaches the
// next test.
class PaletteTest : public tktest::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ui::init();
    ui::clearMessageBoxLog();
  }
  void TearDown() override {
    // Close is sent even when nothing is open, with every argument null.
    RunDlgLine(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr);
    RunDlgRect(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    RunDlgFan(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ed::inputQueue().clear();
    DrawingTest::TearDown();
  }
  // The user types into an edit of the active palette (the host's `.set`).
  static void userTypes(int id, const std::wstring& text) {
    ed::InputToken t;
    t.kind = ed::TokenKind::Directive;
    t.text = L".set";
    t.args = {std::to_wstring(id), text};
    std::wstring error;
    ASSERT_TRUE(ui::applyAnswer(t, error)) << testing::PrintToString(error);
  }
  // Sets the edit text on the given palette directly, whether or not it is active.
  static void typeInto(ui::Dialog* dlg, int id, const std::wstring& text) {
    ASSERT_NE(dlg->GetDlgItem(id), nullptr) << id;
    dlg->SetDlgItemText(id, text);
  }
  // A component entity with linear or point special data.
  cad::ObjectId linearGj(double y, const wchar_t* kind, double start, double end) {
    // A 1000-long line on layer 给水管 carries number "1", the kind, and start and end elevations.
    cad::ObjectId id = line(0, y, 1000, y, L"给水管");
    const std::wstring number = L"1", k = kind;
    EXPECT_TRUE(SetGjSpecial(&number, &k, id, &start, &end));
    return id;
  }
  cad::ObjectId pointGj(double y, double elev) {
    // A short line on layer 灯具 carries point data with the given elevation and a null last
    // argument.
    cad::ObjectId id = line(0, y, 10, y, L"灯具");
    const std::wstring number = L"D-1";
    EXPECT_TRUE(SetPointGjSpecial(&number, id, &elev, nullptr));
    return id;
  }
};

// Open mode places each palette at the given x, y with the caller's caption and writes the values
// into the edits. An angle in radians shows in degrees (π/2 shows "90"), and a null pointer shows
// "0".
TEST_F(PaletteTest, OpenPlacesThePaletteWithTheCallersCaptionAndValues) {
  int count = 3;
  double edge = 250, elev = 2800, angle = std::numbers::pi / 2;
  ASSERT_TRUE(RunDlgLine(kPaletteModeOpen, 100, 200, &count, &edge, &elev, &angle, L"沿线布置灯具"));
  int rows = 7;
  double vmargin = 300;  // columns, horizontal margin and elevation absent: zeros
  // Arguments are rows, columns, horizontal margin, vertical margin, elevation. Only rows 7 and
  // vertical margin 300 are given.
  ASSERT_TRUE(RunDlgRect(kPaletteModeOpen, 300, 40, &rows, nullptr, nullptr, &vmargin, nullptr, L"矩形布置灯具"));
  int first = 8, less = 2;
  double fanElev = -150;
  // The fan takes rows, first-row count, decrease and elevation; rows is null here.
  ASSERT_TRUE(RunDlgFan(kPaletteModeOpen, 5, 6, nullptr, &first, &less, &fanElev, L"扇形布置喷头"));

  struct Case {
    ui::Dialog* dlg;
    const wchar_t* caption;
    ui::Point at;
    std::vector<std::pair<int, std::wstring>> edits;
  } cases[] = {
      {g_dlgLine, L"沿线布置灯具", {100, 200},
       {{kLineCount, L"3"}, {kLineAngle, L"90"}, {kLineEdge, L"250"}, {kLineElevation, L"2800"}}},
      {g_dlgRect, L"矩形布置灯具", {300, 40},
       {{kRectRows, L"7"}, {kRectColumns, L"0"}, {kRectHorizontalMargin, L"0"}, {kRectVerticalMargin, L"300"},
        {kRectElevation, L"0"}}},
      {g_dlgFan, L"扇形布置喷头", {5, 6},
       {{kFanRows, L"0"}, {kFanFirstRowCount, L"8"}, {kFanDecrease, L"2"}, {kFanElevation, L"-150"}}},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.dlg, nullptr);
    SCOPED_TRACE(c.dlg->templateId());
    EXPECT_TRUE(c.dlg->IsWindowVisible());
    EXPECT_EQ(c.dlg->GetWindowText(), c.caption);  // never the template's title
    ui::Rect r;
    c.dlg->GetWindowRect(&r);
    EXPECT_EQ(r.left, c.at.x);
    EXPECT_EQ(r.top, c.at.y);
    for (const auto& [id, text] : c.edits) EXPECT_EQ(c.dlg->GetDlgItemText(id), text) << id;
    // The pick button must be a CPaletteButton that holds a bitmap.
    auto* button = dynamic_cast<CPaletteButton*>(c.dlg->GetDlgItem(kPickButton));
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->GetBitmap(), nullptr);
  }
  // Each palette keeps its own template size (dialog units at 9 points).
  ui::Rect lineRect(0, 0, 120, 130);
  // MapDialogRect turns the 120×130 dialog units into pixels, and the client area must match them
  // exactly.
  g_dlgLine->MapDialogRect(&lineRect);
  ui::Rect client;
  g_dlgLine->GetClientRect(&client);
  EXPECT_EQ(client.Width(), lineRect.Width());
  EXPECT_EQ(client.Height(), lineRect.Height());
}

// Read mode parses the edits back into the caller's variables. Surrounding blanks in " 150.5 " are
// accepted.
TEST_F(PaletteTest, ReadBackGivesWhatTheUserTyped) {
  int rows = 2, columns = 2;
  double h = 0, v = 0, elev = 0;
  RunDlgRect(kPaletteModeOpen, 0, 0, &rows, &columns, &h, &v, &elev, L"矩形布置");
  EXPECT_EQ(ui::activeDialog(), g_dlgRect);
  userTypes(kRectRows, L"7");
  userTypes(kRectColumns, L"4");
  typeInto(g_dlgRect, kRectHorizontalMargin, L" 150.5 ");
  typeInto(g_dlgRect, kRectElevation, L"2600");
  ASSERT_TRUE(RunDlgRect(kPaletteModeRead, 0, 0, &rows, &columns, &h, &v, &elev));
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(columns, 4);
  EXPECT_DOUBLE_EQ(h, 150.5);
  EXPECT_DOUBLE_EQ(v, 0);
  EXPECT_DOUBLE_EQ(elev, 2600);

  // Absent arguments are simply not written.
  int onlyRows = 0;
  // Only rows is asked for; the null pointers are skipped.
  ASSERT_TRUE(RunDlgRect(kPaletteModeRead, 0, 0, &onlyRows, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(onlyRows, 7);

  // The angle is typed in degrees and handed back in radians.
  int count = 1;
  double edge = 0, lineElev = 0, angle = 0;
  RunDlgLine(kPaletteModeOpen, 0, 0, &count, &edge, &lineElev, &angle, L"沿线布置");
  typeInto(g_dlgLine, kLineAngle, L"45");
  typeInto(g_dlgLine, kLineCount, L"5");
  // "45" degrees comes back as π/4.
  ASSERT_TRUE(RunDlgLine(kPaletteModeRead, 0, 0, &count, &edge, &lineElev, &angle));
  EXPECT_EQ(count, 5);
  EXPECT_NEAR(angle, std::numbers::pi / 4, 1e-12);
}

// One refused field makes the whole read fail with nothing written back. The typed text stays, and
// the message box names the field.
TEST_F(PaletteTest, ARefusedEntryGivesNothingBackAndStaysAsTypedForCorrection) {
  int rows = 3, first = 6, less = 1;
  double elev = 1200;
  RunDlgFan(kPaletteModeOpen, 0, 0, &rows, &first, &less, &elev, L"扇形布置");
  typeInto(g_dlgFan, kFanRows, L"5");
  typeInto(g_dlgFan, kFanFirstRowCount, L"十");
  EXPECT_FALSE(RunDlgFan(kPaletteModeRead, 0, 0, &rows, &first, &less, &elev));
  EXPECT_EQ(rows, 3) << "nothing given back, not even the fields before the refused one";
  EXPECT_EQ(first, 6);
  EXPECT_EQ(less, 1);
  EXPECT_DOUBLE_EQ(elev, 1200);
  EXPECT_EQ(g_dlgFan->GetDlgItemText(kFanFirstRowCount), L"十") << "kept for correction";
  ASSERT_FALSE(ui::messageBoxLog().empty());
  EXPECT_EQ(ui::messageBoxLog().back().text, L"首行数量：" + ui::kMsgEnterInteger) << "the field names itself";
  typeInto(g_dlgFan, kFanFirstRowCount, L"7");
  ASSERT_TRUE(RunDlgFan(kPaletteModeRead, 0, 0, &rows, &first, &less, &elev));
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(first, 7);

  // Each field's range: counts from 1 (the fan's decrease from 0) to the
  // most one layout lays, angles within a turn, lengths within the typed
  // range; text after a number is no number.
  struct Case {
    int id;
    const wchar_t* typed;
    const wchar_t* said;  // null: taken
  };
  // Rows run from 1 to 10000, so 10001, INT_MAX and 100000 are refused and columns 0 too. "12abc"
  // carries no message text here but is still refused, through a message box. Elevations stay
  // within ±1000000 and margins within 0 to 1000000, and the message quotes every digit typed.
  const Case rectCases[] = {
      {kRectRows, L"10000", nullptr},       {kRectRows, L"10001", L"行数10001超出1～10000"},
      {kRectColumns, L"0", L"列数0超出"},     {kRectRows, L"2147483647", L"行数2147483647超出"},
      {kRectRows, L"100000", L"行数100000"}, {kRectRows, L"12abc", nullptr},
      {kRectElevation, L"12abc", nullptr},
      // Beyond the drawing's range every number field refuses by itself,
      // naming the field; within it the palette's own range follows.
      {kRectElevation, L"1e308", L"标高(mm)\"1e308\"超出图形范围"},
      {kRectElevation, L"2000000", L"标高2000000超出"},
      // Every digit that tells a value from the edge it passed; a margin is
      // 0 or more, as the line palette's edge distance is.
      {kRectElevation, L"1000000.0000000001", L"标高1000000.0000000001超出±1000000mm"},
      {kRectElevation, L"-1000000.00000000001", L"标高-1000000.00000000001超出-1000000mm～1000000mm"},
      {kRectHorizontalMargin, L"-1000", L"横向边距-1000超出0mm～1000000mm"},
      {kRectVerticalMargin, L"0", nullptr},
      {kRectVerticalMargin, L"1000000.00000000001", L"纵向边距1000000.00000000001超出0mm～1000000mm"},
  };
  int r = 1, c = 1;
  double h = 0, v = 0, e = 0;
  RunDlgRect(kPaletteModeOpen, 0, 0, &r, &c, &h, &v, &e, L"矩形布置");
  // Every field is reset to a valid value first, so only k.id can cause the refusal.
  for (const Case& k : rectCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(k.typed)));
    typeInto(g_dlgRect, kRectRows, L"2");
    typeInto(g_dlgRect, kRectColumns, L"2");
    typeInto(g_dlgRect, kRectElevation, L"2000");
    typeInto(g_dlgRect, kRectHorizontalMargin, L"0");
    typeInto(g_dlgRect, kRectVerticalMargin, L"0");
    typeInto(g_dlgRect, k.id, k.typed);
    // Transcript and message log are emptied so the search below sees only this read's messages.
    ed::clearTranscript();
    ui::clearMessageBoxLog();
    const bool taken = RunDlgRect(kPaletteModeRead, 0, 0, &r, &c, &h, &v, &e);
    // Entries containing "abc" have no expected text, but they must still be refused through a
    // message box.
    const bool refusedAsText = std::wstring(k.typed).find(L"abc") != std::wstring::npos;
    // Taken exactly when no message is expected and the entry isn't trailing text.
    EXPECT_EQ(taken, !k.said && !refusedAsText);
    if (k.said) {
      // The message may go to the command transcript or to a message box, so both are searched.
      std::wstring said = ed::transcript();
      for (const auto& box : ui::messageBoxLog()) said += L"\n" + box.text;
      EXPECT_NE(said.find(k.said), std::wstring::npos) << testing::PrintToString(said);
    }
    if (refusedAsText) {
      EXPECT_FALSE(ui::messageBoxLog().empty());
    }
    if (!taken) {
      EXPECT_EQ(g_dlgRect->GetDlgItemText(k.id), k.typed);
    }
  }

  int count = 2;
  double edge = 100, lineElev = 0, angle = 0;
  RunDlgLine(kPaletteModeOpen, 0, 0, &count, &edge, &lineElev, &angle, L"沿线布置");
  // Text, 361 (beyond a turn), 1e308 and "45x" are each refused. The angle stays 0 because a
  // refused read writes nothing.
  for (const wchar_t* bad : {L"abc", L"361", L"1e308", L"45x"}) {
    typeInto(g_dlgLine, kLineAngle, bad);
    EXPECT_FALSE(RunDlgLine(kPaletteModeRead, 0, 0, &count, &edge, &lineElev, &angle)) << bad;
    EXPECT_DOUBLE_EQ(angle, 0);
  }
  // -360 is inside the accepted range and comes back as -2π.
  typeInto(g_dlgLine, kLineAngle, L"-360");
  EXPECT_TRUE(RunDlgLine(kPaletteModeRead, 0, 0, &count, &edge, &lineElev, &angle));
  EXPECT_NEAR(angle, -2 * std::numbers::pi, 1e-12);
}

TEST_F(PaletteTest, ModesWithoutAPaletteAndClosing) {
  int a = 11, b = 12, c = 13;
  double d = 14, e = 15, f = 16;
  // Reading back with nothing open: rectangle and fan say so; the line
  // runner answers true. Nothing is written either way.
  EXPECT_FALSE(RunDlgRect(kPaletteModeRead, 0, 0, &a, &b, &d, &e, &f));
  EXPECT_FALSE(RunDlgFan(kPaletteModeRead, 0, 0, &a, &b, &c, &d));
  EXPECT_TRUE(RunDlgLine(kPaletteModeRead, 0, 0, &a, &d, &e, &f));
  EXPECT_EQ(std::tie(a, b, c), std::make_tuple(11, 12, 13));
  EXPECT_EQ(std::tie(d, e, f), std::make_tuple(14.0, 15.0, 16.0));

  // Unknown modes: rectangle and fan do nothing; the line runner closes.
  RunDlgRect(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"R");
  RunDlgFan(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, L"F");
  RunDlgLine(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, L"L");
  // Modes 3 and 0 are treated as unknown here. Rectangle and fan return false and stay open, while
  // the line runner returns true and closes.
  EXPECT_FALSE(RunDlgRect(3, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(RunDlgFan(0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(g_dlgRect, nullptr);
  EXPECT_NE(g_dlgFan, nullptr);
  EXPECT_TRUE(RunDlgLine(3, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(g_dlgLine, nullptr);

  // The handle is kept so the test can check the window itself is destroyed, not just the global
  // cleared.
  ui::Hwnd rect = g_dlgRect->GetSafeHwnd();
  EXPECT_TRUE(RunDlgRect(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(RunDlgFan(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(g_dlgRect, nullptr);
  EXPECT_EQ(g_dlgFan, nullptr);
  EXPECT_FALSE(ui::IsWindow(rect));
  EXPECT_TRUE(ui::openDialogs().empty());
}

// A second open destroys the first window and leaves one palette with the new caption.
TEST_F(PaletteTest, OpeningAgainReplacesTheOpenPalette) {
  RunDlgRect(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"第一");
  ui::Hwnd first = g_dlgRect->GetSafeHwnd();
  int rows = 9;
  RunDlgRect(kPaletteModeOpen, 0, 0, &rows, nullptr, nullptr, nullptr, nullptr, L"第二");
  EXPECT_FALSE(ui::IsWindow(first));  // not left behind without an owner
  EXPECT_EQ(g_dlgRect->GetWindowText(), L"第二");
  EXPECT_EQ(ui::openDialogs().size(), 1u);
}

// A pick takes a linear run's elevation when its start and end match, whatever its kind (sloped or
// riser), or a point component's elevation. Differing ends, kind 其它, or a line without special
// data make it ask again. Escape or Enter then leave the edit as it was.
TEST_F(PaletteTest, PickTakesTheElevationOfALevelRunOrAPointComponent) {
  const cad::ObjectId level = linearGj(0, kGjKindSloped, 3000, 3000);
  const cad::ObjectId sloped = linearGj(500, kGjKindSloped, 3000, 2500);
  const cad::ObjectId riser = linearGj(1000, kGjKindRiser, 1800, 1800);
  const cad::ObjectId lamp = pointGj(1500, 2600);
  const cad::ObjectId other = linearGj(2000, L"其它", 900, 900);
  const cad::ObjectId plain = line(0, 2500, 1000, 2500, L"给水管");

  struct Case {
    const char* what;
    std::vector<ed::InputToken> input;
    std::wstring shown;  // the elevation edit afterwards
  } cases[] = {
      {"a level pipe", {pickHandle(level)}, L"3000"},
      {"a sloped pipe asks again, then a lamp", {pickHandle(sloped), pickHandle(lamp)}, L"2600"},
      {"a riser", {pickHandle(riser)}, L"1800"},
      {"other kinds and plain entities ask again; Escape keeps it",
       {pickHandle(other), pickHandle(plain), token(TokenKind::Escape)}, L"1234"},
      {"a sloped pipe, then Enter", {pickHandle(sloped), token(TokenKind::Enter)}, L"1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int rows = 1, columns = 2;  // a palette's count of 0 is refused when read back
    double elev = 1234;
    RunDlgRect(kPaletteModeOpen, 0, 0, &rows, &columns, nullptr, nullptr, &elev, L"矩形布置");
    // Typed but not read back, so the pick must change only the elevation edit.
    typeInto(g_dlgRect, kRectRows, L"6");  // typed, not yet read back
    // The queued tokens answer the pick prompts in order.
    feed(c.input);
    // The click runs the whole pick before returning. Afterwards the input is used up and the
    // palette is visible and out of the editor command.
    ASSERT_TRUE(g_dlgRect->pickButton().userClick());
    EXPECT_TRUE(ed::inputQueue().empty());
    EXPECT_EQ(g_dlgRect->GetDlgItemText(kRectElevation), c.shown);
    EXPECT_EQ(g_dlgRect->GetDlgItemText(kRectRows), L"6");
    EXPECT_TRUE(g_dlgRect->IsWindowVisible());
    EXPECT_FALSE(g_dlgRect->inEditorCommand());
    // The picked elevation and the unread rows are both read back, showing the edits hold them.
    RunDlgRect(kPaletteModeRead, 0, 0, &rows, nullptr, nullptr, nullptr, &elev);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(elev, std::stod(c.shown));
    ed::inputQueue().clear();
  }
}

// The line and fan palettes pick too. Each was opened with a null elevation, so Escape leaves "0"
// and the lamp then gives 2750.
TEST_F(PaletteTest, EveryPaletteHasThePickButton) {
  const cad::ObjectId lamp = pointGj(0, 2750);
  RunDlgLine(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, L"L");
  RunDlgFan(kPaletteModeOpen, 0, 0, nullptr, nullptr, nullptr, nullptr, L"F");
  struct Case {
    CLayoutPalette* dlg;
    int edit;
  } cases[] = {{g_dlgLine, kLineElevation}, {g_dlgFan, kFanElevation}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dlg->templateId());
    // Escape first: the palette shows again unchanged.
    feed({token(TokenKind::Escape)});
    ASSERT_TRUE(c.dlg->pickButton().userClick());
    EXPECT_EQ(c.dlg->GetDlgItemText(c.edit), L"0");
    EXPECT_TRUE(c.dlg->IsWindowVisible());
    EXPECT_FALSE(c.dlg->inEditorCommand());
    feed({pickHandle(lamp)});
    ASSERT_TRUE(c.dlg->pickButton().userClick());
    EXPECT_EQ(c.dlg->GetDlgItemText(c.edit), L"2750");
    EXPECT_TRUE(c.dlg->IsWindowVisible());
  }
  // The palettes keep the keyboard focus when the host asks.
  EXPECT_EQ(g_dlgFan->SendMessage(ui::wm::KeepFocus, 0, 0), 1);
}

}  // namespace
