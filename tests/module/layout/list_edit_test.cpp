// The rules of the editable row lists: which click edits which cell, what
// the end of an edit writes, and which texts are refused.
#include "module/layout/list_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three rows chained end to start: each row's fourth cell (start) equals the previous row's fifth
// (end), 0→3000→6000→9000; every test takes a fresh copy.
std::vector<StringArray> chain() {
  return {{L"1", L"给水管", L"J1", L"0", L"3000"},
          {L"2", L"给水管", L"J1", L"3000", L"6000"},
          {L"3", L"给水管", L"J2", L"6000", L"9000"}};
}

// In MultiLine the start and end cells edit on the second click and the number cell never does; in
// Through only the first row's start opens at once, a later row's start (row 1, col 3) never
// opens, and an end opens on the second click.
TEST(EditListRules, FirstClickSelectsSecondClickOnAnEditableCellEdits) {
  const struct {
    EditListKind kind;
    int row, col;
    ListClickAction first, second;
  } cases[] = {
      {EditListKind::MultiLine, 1, 3, ListClickAction::Select, ListClickAction::Edit},
      {EditListKind::MultiLine, 1, 4, ListClickAction::Select, ListClickAction::Edit},
      {EditListKind::MultiLine, 1, 2, ListClickAction::Select, ListClickAction::Select},
      {EditListKind::Through, 0, 3, ListClickAction::Edit, ListClickAction::Edit},  // one click
      {EditListKind::Through, 1, 3, ListClickAction::Select, ListClickAction::Select},
      {EditListKind::Through, 2, 4, ListClickAction::Select, ListClickAction::Edit},
      {EditListKind::Through, 0, 1, ListClickAction::Select, ListClickAction::Select},
  };
  // A new rules object per case, so no selection carries from one case into the next.
  for (const auto& c : cases) {
    EditListRules rules(c.kind);
    EXPECT_EQ(rules.click(c.row, c.col, false), c.first) << c.row << "," << c.col;
    EXPECT_EQ(rules.click(c.row, c.col, false), c.second) << c.row << "," << c.col;
  }
  // Another cell in between starts over; a click outside every row clears
  // the selection unless an edit is open.
  EditListRules rules(EditListKind::MultiLine);
  // Clicks on (0,3), then (1,3): the repeat on (0,3) counts as a first click again.
  rules.click(0, 3, false);
  rules.click(1, 3, false);
  EXPECT_EQ(rules.click(0, 3, false), ListClickAction::Select);
  // With the last argument true, as for an open edit, the click outside the rows keeps the
  // selection; with false it clears it.
  rules.click(-1, 0, true);
  EXPECT_TRUE(rules.cellSelected());
  rules.click(-1, 0, false);
  EXPECT_FALSE(rules.cellSelected());
}

// In Through, an end written into one row is also written as the next row's start, so the chain
// stays joined: 4500 goes into rows[0][4] and rows[1][3].
TEST(EditListRules, AnEditedEndCarriesIntoTheNextStart) {
  EditListRules rules(EditListKind::Through);
  auto rows = chain();
  // One click is enough here for endEdit to write the cell.
  rules.click(0, 4, false);
  const std::wstring text = L"4500";
  std::wstring why;
  ASSERT_TRUE(rules.endEdit(rows, &text, why));
  EXPECT_EQ(rows[0][4], L"4500");
  EXPECT_EQ(rows[1][3], L"4500");
  // Escape brings no text back: nothing changes.
  EXPECT_FALSE(rules.endEdit(rows, nullptr, why));
  EXPECT_EQ(rows[0][4], L"4500");
  // On the last row only the cell itself changes.
  rules.click(2, 4, false);
  const std::wstring top = L"12000";
  ASSERT_TRUE(rules.endEdit(rows, &top, why));
  EXPECT_EQ(rows[2][4], L"12000");
  EXPECT_EQ(rows.size(), 3u);
}

// Worked through the chain: in Through, row 0's start -4200 is taken but 3000, its own end, is
// refused; row 0's end 0 equals its start, and 9000 passes row 1's end of 6000; row 1's end 8999
// stays below row 2's end of 9000.
TEST(EditListRules, TextsThatAreNoNumberOrBreakTheChainAreRefused) {
  const struct {
    EditListKind kind;
    int row, col;
    const wchar_t* text;
    bool accepted;
  } cases[] = {
      {EditListKind::MultiLine, 0, 4, L"abc", false},      {EditListKind::MultiLine, 0, 4, L"1,5", false},
      {EditListKind::MultiLine, 0, 4, L"", false},         {EditListKind::MultiLine, 0, 3, L"-150.5", true},
      {EditListKind::MultiLine, 0, 4, L" 200 ", true},      {EditListKind::MultiLine, 0, 4, L"inf", false},
      {EditListKind::Through, 0, 3, L"-4200", true},        {EditListKind::Through, 0, 3, L"3000", false},
      {EditListKind::Through, 0, 4, L"0", false},           {EditListKind::Through, 0, 4, L"9000", false},
      {EditListKind::Through, 1, 4, L"8999", true},         {EditListKind::Through, 1, 4, L"3000", false},
  };
  for (const auto& c : cases) {
    EditListRules rules(c.kind);
    auto rows = chain();
    const auto before = rows;
    rules.click(c.row, c.col, false);
    // Row 0's start in Through opens at the first click, so it gets one click; every other cell
    // gets two.
    if (!(c.kind == EditListKind::Through && c.row == 0 && c.col == 3)) rules.click(c.row, c.col, false);
    const std::wstring text = c.text;
    std::wstring why;
    EXPECT_EQ(rules.endEdit(rows, &text, why), c.accepted) << c.text;
    // A refused text leaves every row untouched and always fills in a reason.
    if (!c.accepted) {
      EXPECT_EQ(rows, before) << c.text;
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

// The second argument asks for the chain check: row 1's start set to 3500 no longer meets row 0's
// end of 3000, and the reason names the row one-based (第2行); a comma in a number is refused even
// unchained, and an empty list passes.
TEST(EditListRules, RowsAreCheckedBeforeTheyAreHandedOn) {
  std::wstring why;
  EXPECT_TRUE(CheckDialogRows(chain(), true, why));
  auto gap = chain();
  gap[1][3] = L"3500";
  EXPECT_FALSE(CheckDialogRows(gap, true, why));
  EXPECT_NE(why.find(L"第2行"), std::wstring::npos);
  auto comma = chain();
  comma[2][2] = L"J,2";
  EXPECT_FALSE(CheckDialogRows(comma, false, why));
  auto empty = chain();
  empty[0][3] = L"";  // the first row's start emptied
  EXPECT_FALSE(CheckDialogRows(empty, true, why));
  EXPECT_TRUE(CheckDialogRows({}, true, why));
}

// The answer starts with the first name of the group the type belongs to, followed by a comma; 线槽
// comes back alone, and an empty name gets the same group as 给水管.
TEST(EditListRules, TypeGroupOfTheTree) {
  EXPECT_EQ(LayoutDialogTypeGroup(L"给水管").substr(0, 4), L"给水管,");
  EXPECT_EQ(LayoutDialogTypeGroup(L"冷却水管").substr(0, 5), L"热供水管,");
  EXPECT_EQ(LayoutDialogTypeGroup(L"电缆").substr(0, 5), L"照明导线,");
  EXPECT_EQ(LayoutDialogTypeGroup(L"线槽"), L"线槽");
  EXPECT_EQ(LayoutDialogTypeGroup(L"").substr(0, 4), L"给水管,");
}

}  // namespace

namespace {

// The rows a dialog hands on: a number the tables cannot hold, or an
// offset or elevation beyond the typed range, is refused naming the row.
TEST(CheckDialogRowsTyped, NumbersAndValuesBeyondTheRangeAreRefused) {
  struct Case {
    StringArray row;
    bool chained;
    const wchar_t* said;  // null: taken
  };
  // An offset of 1e6 is taken and 1e12 is refused; the reason spells it out in full as
  // 1000000000000.
  const Case cases[] = {
      {{L"1", L"给水管", L"J1", L"0", L"150"}, false, nullptr},
      {{L"1", L"给水管", L"J1", L"0", L"1e6"}, false, nullptr},
      {{L"1", L"给水管", L"J=1", L"0", L"150"}, false, L"第1行：编号不能含有\"=\""},
      {{L"1", L"给水管", std::wstring(51, L'J'), L"0", L"150"}, false, L"编号最长50个字符"},
      {{L"1", L"给水管", L"", L"0", L"150"}, false, L"编号不能为空"},
      {{L"1", L"给水管", L"J1", L"0", L"1e12"}, false, L"偏移1000000000000超出"},
      {{L"1", L"给水管", L"J1", L"-2e6", L"3000"}, true, L"标高-2000000超出"},
  };
  for (const Case& c : cases) {
    std::wstring why;
    const bool ok = CheckDialogRows({c.row}, c.chained, why);
    EXPECT_EQ(ok, c.said == nullptr) << c.row[2].size();
    if (c.said) {
      EXPECT_NE(why.find(c.said), std::wstring::npos) << why.size();
    }
  }
  // A typed cell beyond the range is refused as it is typed.
  EditListRules rules(EditListKind::MultiLine);
  std::vector<StringArray> rows{{L"1", L"给水管", L"J1", L"0", L"150"}};
  // kSecondValue is the offset cell, rows[0][4]; it needs two clicks before the edit opens.
  rules.click(0, listcol::kSecondValue, false);
  ASSERT_EQ(rules.click(0, listcol::kSecondValue, false), ListClickAction::Edit);
  std::wstring why;
  const std::wstring typed = L"1e300";
  EXPECT_FALSE(rules.endEdit(rows, &typed, why));
  // The typed value is checked when the edit ends: the reason shows it as 1e+300 and the cell
  // keeps 150.
  EXPECT_NE(why.find(L"偏移1e+300超出"), std::wstring::npos);
  EXPECT_EQ(rows[0][4], L"150");
}

}  // namespace
