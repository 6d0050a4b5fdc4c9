/*
 * Builds the rows of the multi-line layout from the tree of component types, checks them and
 * passes them to the layout commands through g_layoutDlgRows. The three commands then refuse any
 * number this floor lacks and lay the rows with one create and decorate pair. Rows accepted with
 * OK are kept per category and reloaded on the next opening. OnInitDialog fills the tree first
 * because that call sets g_multiDlgCategory, which both the reload and OnOK depend on. Each row is
 * stored as name, number, vertical offset and horizontal offset joined by commas.
 */
#include "module/layout/multi_line_dialog.h"

#include <algorithm>

#include "module/layout/command_frame.h"
#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/layout/through_pipe_dialog.h"
#include "module/model/component_types.h"
#include "module/model/current_gj.h"
#include "module/model/draw_engine.h"
#include "module/model/module_resources.h"
#include "module/model/project_tables.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/layers.h"
#include "platform/editor/cmdline.h"

// Set in OnInitDialog from FillGjTypeTree; it chooses which remembered list is reloaded and which
// one OnOK overwrites.
std::wstring g_multiDlgCategory;
StringArray g_multiRowsPipe, g_multiRowsPipeline, g_multiRowsWater;

namespace {

using namespace multi_ids;

const wchar_t* const kHeadings[5] = {L"序号", L"构件名", L"编号", L"垂直偏移量", L"水平偏移量"};
constexpr int kOffsetStep = 100;

// Any other category gets null, so its rows are neither reloaded nor remembered.
StringArray* rememberedRows(const std::wstring& category) {
  if (category == L"管道") return &g_multiRowsPipe;
  if (category == L"管线") return &g_multiRowsPipeline;
  if (category == L"水管") return &g_multiRowsWater;
  return nullptr;
}

// The 底标高 of the loaded number, 0 when there is none; a value that cannot
// be used is said and the command fails (false).
bool loadedBaseElevation(double& elevation) {
  const std::wstring value = GetAttrValue(GetGjParamLines(g_curLineGj, g_curLineGj.number), L"底标高");
  return ReadBaseElevation(g_curLineGj.name, g_curLineGj.number, value, g_floorHeight, elevation);
}

void layRows(const std::wstring& caption, GjPairKind pair, double elevation) {
  StringArray rows;
  // Only a cancel returns false here; any other result that is not OK returns true with rows left
  // empty, which leads to the message below.
  if (!RunMultiPipeDlg(rows, caption)) return;
  if (rows.empty()) {
    ed::printText(L"\n没有可布置的行，未布置。\n");
    return;
  }
  // Rows are remembered from one floor to the next: a number this floor's
  // table lacks is refused before anything is laid.
  for (const std::wstring& row : rows) {
    StringArray fields;
    SplitString(row, L",", fields);
    // A single refused row stops the whole layout, so nothing is laid. Rows with fewer than two
    // fields are not checked.
    if (fields.size() >= 2 && !FloorDefinesLineNumber(fields[0], fields[1])) return;
  }
  const GjPair p = LayoutPairOf(pair);
  RunMultiLinearGj(rows, p.create, p.decorate, elevation);
}

}  // namespace

CMultiPipe::CMultiPipe(const std::wstring& caption) : ui::Dialog(kTemplate, nullptr), caption_(caption) {
  onMessage(ui::wm::KeepFocus, [](ui::WParam, ui::LParam) -> ui::LResult { return 1; });
  onCommand(kAdd, [this] { AddRow(); });
  onCommand(kDelete, [this] { DeleteRow(); });
  onNotify(kList, ui::nm::DblClk, [](ui::NotifyHeader*, ui::LResult* r) {
    if (r) *r = 0;
  });
  // A double click on a tree item adds a row, just as the add button does.
  onNotify(kTree, ui::nm::DblClk, [this](ui::NotifyHeader*, ui::LResult* r) {
    AddRow();
    if (r) *r = 0;
  });
}

void CMultiPipe::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  ui::DDX_Control(dx, kList, list_);
  ui::DDX_Control(dx, kTree, tree_);
}

bool CMultiPipe::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  g_multiDlgCategory = FillGjTypeTree(tree_);
  InsertDialogColumns(list_, kHeadings);
  if (const StringArray* remembered = rememberedRows(g_multiDlgCategory))
    for (const std::wstring& row : *remembered) {
      StringArray fields;
      SplitString(row, L",", fields);
      // Remembered rows carry no running number, so one is put in front, counting from 1 in list
      // order.
      fields.insert(fields.begin(), std::to_wstring(list_.GetItemCount() + 1));
      AppendDialogRow(list_, fields);
    }
  SetWindowText(caption_);
  return true;
}

int CMultiPipe::nextOffset() const {
  // Beyond every offset listed, so no two rows share one.
  double largest = 0;
  for (const StringArray& r : list_.rowTexts()) {
    double v = 0;
    if (ParseDialogNumber(r[listcol::kSecondValue], v)) largest = std::max(largest, v);
  }
  // For example, offsets 100 and 250.5 give int(250.5) + 100 = 350. With no rows, or none that
  // parse, the result is 100. Because largest starts at 0, negative offsets are ignored.
  return int(largest) + kOffsetStep;
}

void CMultiPipe::AddRow() {
  ui::HTreeItem item = tree_.GetSelectedItem();
  ui::HTreeItem parent = item ? tree_.GetParentItem(item) : nullptr;
  const std::wstring type = parent ? tree_.GetItemText(parent) : std::wstring();
  // Only a child item, meaning a number under its type, adds a row. A selected root has no parent
  // and is ignored.
  if (type.empty()) return;
  const int n = list_.GetItemCount();
  AppendDialogRow(list_, {std::to_wstring(n + 1), type, tree_.GetItemText(item), L"0", std::to_wstring(nextOffset())});
}

void CMultiPipe::DeleteRow() {
  const int s = list_.GetSelectionMark();
  if (s < 0 || s >= list_.GetItemCount()) return;
  list_.DeleteItem(s);
  // After a deletion, the rows below are renumbered so that column 0 stays 1 to n.
  for (int i = s; i < list_.GetItemCount(); ++i) list_.SetItemText(i, listcol::kNumber, std::to_wstring(i + 1));
}

void CMultiPipe::OnOK() {
  const std::vector<StringArray> rows = list_.rowTexts();
  std::wstring why;
  if (!CheckDialogRows(rows, false, why)) {
    ed::printText(why);
    return;  // the dialog stays open
  }
  StringArray local;
  // Column 0 is dropped. CheckDialogRows has already refused commas, so splitting on commas gives
  // back exactly four fields.
  for (const StringArray& r : rows) local.push_back(r[1] + L"," + r[2] + L"," + r[3] + L"," + r[4]);
  g_layoutDlgRows = local;
  if (StringArray* remembered = rememberedRows(g_multiDlgCategory)) *remembered = local;
  ui::Dialog::OnOK();
}

bool RunMultiPipeDlg(StringArray& rows, const std::wstring& caption) {
  UiResourceScope resources;
  CMultiPipe dlg(caption);
  const std::intptr_t result = dlg.DoModal();
  if (result == ui::IDOK) {
    // OnOK has filled g_layoutDlgRows before the dialog closed with OK.
    rows = g_layoutDlgRows;
    return true;
  }
  return result != ui::IDCANCEL;
}

void CmdMultiPipe() {
  PrepareGjCombos(layout_types::kPlumbingPipes, L"给水管");
  // Plain pipes are laid at elevation 0. The other two commands use the loaded base elevation and
  // lay nothing if it cannot be read.
  layRows(L"多管布置", GjPairKind::Pipe, 0.0);
}

void CmdMultiWaterP() {
  PrepareGjCombos(layout_types::kWaterPipes, L"热供水管");
  ShowAllEntities(1, nullptr);
  double elevation = 0;
  if (loadedBaseElevation(elevation)) layRows(L"多管线布置", GjPairKind::Pipe, elevation);
}

void CmdMultiPipeLine() {
  double elevation = 0;
  if (loadedBaseElevation(elevation)) layRows(L"多线布置", GjPairKind::Run, elevation);
}
