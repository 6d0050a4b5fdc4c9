/*
 * Holds the editing rules of a five-column list whose last two columns hold values: offsets in a
 * multi-line list, elevations in a through list. It also holds the list control that applies those
 * rules. CEditListCtrl feeds clicks to EditListRules::click, opens its label editor over the
 * chosen cell, and on the edit's end hands endEdit a copy of all cell texts. endEdit checks the
 * value and, in a through list, carries a new end into the next row's start. CheckDialogRows
 * checks the whole table again, and the remaining functions fill the dialogs' lists and type tree.
 */
#include "module/layout/list_edit.h"

#include <cwchar>
#include <cwctype>

#include "module/layout/command_frame.h"
#include "module/model/project_tables.h"
#include "module/toolkit/number_rule.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/window_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/ui/types.h"

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

bool EditListRules::editable(int row, int col) const {
  // A multi-line list allows both values on every row. Otherwise only the end value is editable,
  // plus the start of row 0, since later starts are copied from the row above.
  if (row < 0) return false;
  if (kind_ == EditListKind::MultiLine) return col == listcol::kFirstValue || col == listcol::kSecondValue;
  return col == listcol::kSecondValue || (row == 0 && col == listcol::kFirstValue);
}

ListClickAction EditListRules::click(int row, int col, bool editing) {
  // A click outside the rows drops the selection, unless an editor is open.
  if (row < 0) {
    if (!editing) selected_ = false;
    return ListClickAction::None;
  }
  if (kind_ == EditListKind::Through && row == 0 && col == listcol::kFirstValue) {
    row_ = 0;
    col_ = listcol::kFirstValue;
    selected_ = true;
    return ListClickAction::Edit;
  }
  // Elsewhere a first click selects a cell, and a second click on the same editable value cell
  // edits it.
  if (selected_ && row == row_ && col == col_ && col >= listcol::kFirstValue && editable(row, col))
    return ListClickAction::Edit;
  row_ = row;
  col_ = col;
  selected_ = true;
  return ListClickAction::Select;
}

void EditListRules::reset() {
  row_ = col_ = -1;
  selected_ = false;
}

namespace {

// What the two value columns hold: offsets in the multi-line list,
// elevations in the through list.
const wchar_t* valueWord(EditListKind kind) { return kind == EditListKind::Through ? L"标高" : L"偏移"; }

}  // namespace

bool EditListRules::endEdit(std::vector<StringArray>& rows, const std::wstring* text, std::wstring& why) {
  why.clear();
  // A null text, an edit given up, changes nothing and leaves why empty, as does a cell that is
  // not editable.
  if (!text || row_ < 0 || row_ >= int(rows.size()) || !editable(row_, col_)) return false;
  double value = 0;
  if (!ParseDialogNumber(*text, value)) {
    why = L"\n请输入数值：" + *text;
    return false;
  }
  if (const std::wstring fault = TypedLengthFault(value, valueWord(kind_)); !fault.empty()) {
    why = L"\n" + fault;
    return false;
  }
  StringArray& row = rows[size_t(row_)];
  if (row.size() <= size_t(listcol::kSecondValue)) row.resize(size_t(listcol::kSecondValue) + 1);
  if (kind_ == EditListKind::Through) {
    // The chain must keep rising: a start below its end, an end above its
    // start and below the end of the row above the next one.
    double start = 0, end = 0;
    const bool isStart = col_ == listcol::kFirstValue;
    const bool hasOther = ParseDialogNumber(row[size_t(isStart ? listcol::kSecondValue : listcol::kFirstValue)],
                                            isStart ? end : start);
    if (isStart) start = value;
    else end = value;
    if (hasOther && !(start < end)) {
      why = L"\n起始标高必须低于终点标高";
      return false;
    }
    // An end must lie below the next row's end, because the next row starts where this one ends.
    // With rows 0→3 and 3→6, an end of 5 is taken and the next row becomes 5→6, while an end of 7
    // is refused.
    double nextEnd = 0;
    if (!isStart && row_ + 1 < int(rows.size()) &&
        ParseDialogNumber(rows[size_t(row_ + 1)][size_t(listcol::kSecondValue)], nextEnd) && !(end < nextEnd)) {
      why = L"\n终点标高必须低于上一段的终点标高";
      return false;
    }
  }
  row[size_t(col_)] = *text;
  // The next row's start follows this row's end so the chain stays joined.
  if (kind_ == EditListKind::Through && col_ == listcol::kSecondValue && row_ + 1 < int(rows.size()))
    rows[size_t(row_ + 1)][size_t(listcol::kFirstValue)] = *text;
  return true;
}

bool ParseDialogNumber(const std::wstring& text, double& value) {
  return ReadWholeNumber(text, value);
}

bool CheckDialogRows(const std::vector<StringArray>& rows, bool chained, std::wstring& why) {
  // Every row needs five cells, no comma in columns kName through kSecondValue, and a valid
  // number. The first fault stops the check, and why names the row counted from 1. In a chained
  // table each start must lie below its end and equal the previous end exactly, so 0→3 then 3→6
  // passes but 0→3 then 4→6 fails at row 2.
  double previousEnd = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const StringArray& r = rows[i];
    const std::wstring at = L"\n第" + std::to_wstring(i + 1) + L"行";
    if (r.size() < 5) {
      why = at + L"不完整";
      return false;
    }
    for (int c = listcol::kName; c <= listcol::kSecondValue; ++c)
      if (r[size_t(c)].find(L',') != std::wstring::npos) {
        why = at + L"含有逗号：" + r[size_t(c)];
        return false;
      }
    if (const std::wstring fault = GjNumberFault(r[listcol::kGjNumber]); !fault.empty()) {
      why = at + L"：" + fault;
      return false;
    }
    double a = 0, b = 0;
    if (!ParseDialogNumber(r[listcol::kFirstValue], a) || !ParseDialogNumber(r[listcol::kSecondValue], b)) {
      why = at + L"的数值无效";
      return false;
    }
    const wchar_t* word = chained ? L"标高" : L"偏移";
    for (double v : {a, b})
      if (const std::wstring fault = TypedLengthFault(v, word); !fault.empty()) {
        why = at + L"：" + fault;
        return false;
      }
    if (!chained) continue;
    if (!(a < b)) {
      why = at + L"的起始标高必须低于终点标高";
      return false;
    }
    if (i > 0 && a != previousEnd) {
      why = at + L"的起始标高必须等于上一行的终点标高";
      return false;
    }
    previousEnd = b;
  }
  return true;
}

std::wstring LayoutDialogTypeGroup(const std::wstring& currentName) {
  // The first group containing the name, as a substring, gives the types shown together. A name in
  // no group stands alone.
  for (const wchar_t* group :
       {layout_types::kPlumbingPipes, layout_types::kWaterPipes, GjUsedTypes(gjuse::kDialogElectricalRuns)})
    if (std::wstring(group).find(currentName) != std::wstring::npos) return group;
  return currentName;
}

// ---------------------------------------------------------------------------
// The control
// ---------------------------------------------------------------------------

std::vector<StringArray> CEditListCtrl::rowTexts() const {
  std::vector<StringArray> rows;
  for (int i = 0; i < GetItemCount(); ++i) {
    StringArray r;
    for (int c = 0; c <= listcol::kSecondValue; ++c) r.push_back(GetItemText(i, c));
    rows.push_back(std::move(r));
  }
  return rows;
}

void CEditListCtrl::PreSubclassWindow() {
  ui::ListCtrl::PreSubclassWindow();
  // EditLabels lets EditLabel open the list's own editor, which startEdit then moves onto a value
  // cell.
  ModifyStyle(0, ui::lvs::EditLabels);
}

void CEditListCtrl::startEdit() {
  const int row = rules_.currentRow(), col = rules_.currentColumn();
  ui::Edit* editor = EditLabel(row);
  if (!editor) return;
  // The list's own editor, moved over the current cell and holding its text.
  ui::Rect cell;
  if (GetSubItemRect(row, col, ui::lvir::Bounds, cell)) {
    ui::Rect r;
    editor->GetWindowRect(&r);
    // Inset by 4 on the left and otherwise as wide and tall as the cell.
    editor->MoveWindow(cell.left + 4, cell.top, cell.Width() - 4, cell.Height());
  }
  editor->SetWindowText(GetItemText(row, col));
  editor->SetSel(0, -1);
}

bool CEditListCtrl::OnChildNotify(ui::MsgId msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
  if (msg != ui::wm::Notify) return ui::ListCtrl::OnChildNotify(msg, wp, lp, result);
  auto* hdr = reinterpret_cast<ui::NotifyHeader*>(lp);
  if (!hdr || hdr->hwndFrom != m_hWnd) return ui::ListCtrl::OnChildNotify(msg, wp, lp, result);
  switch (hdr->code) {
    case ui::nm::Click: {
      auto* nm = reinterpret_cast<ui::NmItemActivate*>(lp);
      // A click below the last row counts as outside any row.
      const int row = nm->iItem >= 0 && nm->iItem < GetItemCount() ? nm->iItem : -1;
      const ListClickAction a = rules_.click(row, nm->iSubItem, GetEditControl() != nullptr);
      if (a == ListClickAction::Edit) startEdit();
      Invalidate();
      return false;  // the dialog may still see the click
    }
    case ui::lvn::BeginLabelEdit:
      if (result) *result = 0;
      return true;
    case ui::lvn::EndLabelEdit: {
      auto* di = reinterpret_cast<ui::NmLvDispInfo*>(lp);
      // Only an edit of the current value cell is checked. endEdit works on a copy, and only the
      // cells it may change are written back.
      if (rules_.currentColumn() >= listcol::kFirstValue && di->item.iItem == rules_.currentRow()) {
        std::vector<StringArray> rows = rowTexts();
        std::wstring text = di->item.pszText ? std::wstring(di->item.pszText) : std::wstring();
        std::wstring why;
        if (rules_.endEdit(rows, di->item.pszText ? &text : nullptr, why)) {
          const int row = rules_.currentRow(), col = rules_.currentColumn();
          SetItemText(row, col, rows[size_t(row)][size_t(col)]);
          // This runs on every accepted edit. In a multi-line list it writes the next row's
          // unchanged start back.
          if (row + 1 < int(rows.size()))
            SetItemText(row + 1, listcol::kFirstValue, rows[size_t(row + 1)][size_t(listcol::kFirstValue)]);
        } else if (!why.empty()) {
          // The typed text stays in the cell for correction, never the old
          // value: OK refuses the list until it is mended, so nothing is
          // laid with a value the user did not mean.
          SetItemText(rules_.currentRow(), rules_.currentColumn(), text);
          ed::printText(why + L"，所输入的值留在表中，请改正");
        }
      }
      if (result) *result = 0;  // the first column never changes
      return true;
    }
    default: break;
  }
  return ui::ListCtrl::OnChildNotify(msg, wp, lp, result);
}

// ---------------------------------------------------------------------------
// Shared by the dialogs
// ---------------------------------------------------------------------------

std::wstring FillGjTypeTree(ui::TreeCtrl& tree) {
  const std::wstring name = winlib::CmbGetName(L"构件");
  const std::wstring category = winlib::CmbGetName(L"分类");
  StringArray types;
  SplitString(LayoutDialogTypeGroup(name), L",", types);
  // Each type in the name's group becomes a root holding its numbers on the current floor. The
  // category combo's value is returned.
  for (const std::wstring& type : types) {
    StringArray numbers;
    ReadFloorGjField(numbers, winlib::CmbGetName(L"楼层"), type, L"", L"编号");
    ui::HTreeItem root = tree.InsertItem(type, ui::TVI_ROOT, ui::TVI_LAST);
    for (const std::wstring& n : numbers) tree.InsertItem(n, root, ui::TVI_LAST);
  }
  return category;
}

void InsertDialogColumns(ui::ListCtrl& list, const wchar_t* const headings[5]) {
  static const int widths[5] = {50, 70, 80, 80, 80};
  list.SetExtendedStyle(ui::lvs_ex::GridLines);
  for (int c = 0; c < 5; ++c) list.InsertColumn(c, headings[c], ui::lvcfmt::Left, widths[c]);
}

void AppendDialogRow(ui::ListCtrl& list, const StringArray& texts) {
  // The first text becomes the row's label, texts past kSecondValue are ignored, and an empty
  // array adds an empty row.
  const int row = list.InsertItem(list.GetItemCount(), texts.empty() ? std::wstring() : texts[0]);
  for (size_t c = 1; c < texts.size() && c <= size_t(listcol::kSecondValue); ++c) list.SetItemText(row, int(c), texts[c]);
}
