/*
 * Provides the shared dialog that turns picked drawing entities into linear components (air ducts,
 * pipes and water pipes), plus a small editor for one of its rows and the dialog openers. Each
 * pick adds a row holding the picked ids with a name, number, "start;end" elevation cell and riser
 * flag. On convert, rowsToConvert drops rows that cannot be built. Ducts merge rows with identical
 * cells and build them directly. Pipes and water pipes run every row through one shared network
 * pass, then connect, break and annotate the result. finish reports what is left, deletes the
 * converted rows and closes the dialog once none remain.
 */
#include "module/conversion/linear_conv.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <cmath>

#include "module/conversion/conv_openers.h"
#include "module/conversion/conversion_dialogs.h"
#include "module/model/component_types.h"
#include "module/model/picking.h"
#include "module/model/special_data.h"
#include "module/toolkit/xdata.h"
#include "module/model/module_resources.h"
#include "module/model/project_tables.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"

using namespace linear_ids;

// Reads a "start;end" elevation cell such as "3000;2800" into start 3000 and end 2800. Parts past
// the second are ignored. A single part, or a part that is not a number, returns false and leaves
// start and end untouched.
bool ParseElevationCell(const std::wstring& cell, double& start, double& end) {
  StringArray parts;
  SplitString(cell, L";", parts);
  if (parts.size() < 2) return false;
  auto a = ui::parseDouble(parts[0]), b = ui::parseDouble(parts[1]);
  if (!a || !b) return false;
  start = *a;
  end = *b;
  return true;
}

// Prints one line counting the new components per number, plus the risers separately. Erased ids
// and ids in notCounted are skipped, and an id that cannot be opened is counted under an empty
// number.
void ReportMadeComponents(const std::unordered_set<cad::ObjectId>& made,
                          const std::unordered_set<cad::ObjectId>* notCounted) {
  // Counted by number, found by the number's text where the run holds it
  // in one record (a few numbers name most runs, and the runs of a number
  // mostly share one held text: the count of the text met last, known by
  // where it is held, is taken again without a look-up).
  std::map<std::wstring, int, std::less<>> runs;
  // The cache works because a std::map never moves its elements on insert, so lastCount stays
  // valid while later numbers are added.
  const wchar_t* lastText = nullptr;
  std::size_t lastSize = 0;
  int* lastCount = nullptr;
  auto count = [&](std::wstring_view number) {
    if (lastCount && number.data() == lastText && number.size() == lastSize) {
      ++*lastCount;
      return;
    }
    auto it = runs.find(number);
    if (it == runs.end()) it = runs.emplace(std::wstring(number), 0).first;
    ++it->second;
    lastText = number.data();
    lastSize = number.size();
    lastCount = &it->second;
  };
  int risers = 0;
  std::wstring kind;
  for (cad::ObjectId id : made) {
    if (id.isErased() || (notCounted && notCounted->count(id))) continue;
    // One open for the kind and the number.
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    if (!obj) {
      // A default view has a null data pointer; clearing lastCount keeps the next unreadable id
      // from matching the cache by that pointer.
      count(std::wstring_view());
      lastCount = nullptr;
      continue;
    }
    // The runs are polylines stamped as sloped runs, the risers block
    // references: only another entity is read for its kind.
    if (!cad::cast<cad::Polyline>(obj.get())) {
      kind.clear();
      GetGjSpecial(obj.get(), &kind, nullptr, nullptr);
      if (kind == L"立管") {
        ++risers;
        continue;
      }
    }
    if (const cad::TypedValue* record = FirstXdataLineRecord(obj.get(), kXdataNumber)) {
      count(record->view());
    } else {
      count(GetGjNumber(obj.get()));
      // The string returned by GetGjNumber dies after the call, so its address may be reused by a
      // different number.
      lastCount = nullptr;  // the text was a copy of its own
    }
  }
  if (runs.empty() && risers == 0) return;
  std::wstring text = L"\n转换出的管段(按编号):";
  // The map orders the numbers, so the report lists them sorted, e.g. " A1 3段 A2 1段".
  for (const auto& [number, count] : runs) text += L" " + number + L" " + std::to_wstring(count) + L"段";
  if (risers > 0) text += L"; 立管 " + std::to_wstring(risers) + L"根";
  ed::printText(text);
}

namespace {

// Colour index of an entity's layer (7 when it cannot be read).
int layerColourIndex(const std::wstring& layer) {
  cad::Color c;
  GetLayerColor(layer, c, nullptr);
  return c.colorIndex();
}

// Only ducts and water pipes have a category; pipes get an empty string, which OnInitDialog takes
// as "no names to expand".
const wchar_t* categoryOf(LinearKind kind) {
  switch (kind) {
    case LinearKind::Duct: return L"风管";
    case LinearKind::Water: return L"水管";
    default: return L"";
  }
}

void fillCombo(ui::ComboBox& combo, const StringArray& items) {
  combo.ResetContent();
  for (const auto& s : items) combo.AddString(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared dialog
// ---------------------------------------------------------------------------

CLinearConv::CLinearConv(unsigned templateId, LinearKind kind) : CComponentConv(templateId), kind_(kind) {
  // These handlers are shared by all three kinds; the pipe dialog adds its riser and
  // elevation-pick buttons in its own constructor.
  onCommandCode(kPick, ui::bn::Clicked, [this] { OnPick(); });
  onCommandCode(kConvert, ui::bn::Clicked, [this] { OnConvert(); });
  onCommandCode(kEditRow, ui::bn::Clicked, [this] { EditConvRow(); });
  onCommandCode(kName, ui::cbn::SelChange, [this] { OnNameSelChange(); });
  onCommandCode(kNumber, ui::cbn::DropDown, [this] { OnNumberDropDown(); });
}

void RowSettings::exchange(ui::DataExchange* dx) {
  ui::DDX_Control(dx, kName, nameCombo);
  ui::DDX_Control(dx, kNumber, numberCombo);
  ui::DDX_CBString(dx, kName, gjName);
  ui::DDX_CBString(dx, kNumber, gjNumber);
  ui::DDX_Text(dx, kStartElev, startElev);
  ui::DDX_Text(dx, kEndElev, endElev);
}

// Checks the number, then the start elevation, then the end elevation, and stops at the first
// field refused, so only one fault is shown per attempt.
bool RowSettings::refused(ui::Wnd* dlg) const {
  return RefuseField(dlg, kNumber, GjNumberFault(gjNumber)) ||
         RefuseField(dlg, kStartElev, TypedLengthFault(startElev, L"起点标高")) ||
         RefuseField(dlg, kEndElev, TypedLengthFault(endElev, L"终点标高"));
}

// The auto-number entry always comes first, so SetCurSel(0) after a refill selects it. After it
// come the numbers stored for the current floor and name, then the numbers already typed into rows
// of the same name that are not yet listed.
void FillNumberCombo(ui::ComboBox& combo, const CNewListCtrl& list, const std::wstring& name) {
  StringArray numbers;
  ReadFloorGjField(numbers, winlib::CmbGetName(L"楼层"), name, L"", L"编号");
  combo.ResetContent();
  combo.AddString(kAutoNumber);
  for (const auto& n : numbers) combo.AddString(n);
  for (int r = 0; r < list.GetItemCount(); ++r) {
    if (list.GetItemText(r, kColName) != name) continue;
    const std::wstring number = list.GetItemText(r, kColNumber);
    if (combo.FindString(-1, number) < 0) combo.AddString(number);
  }
}

void CLinearConv::DoDataExchange(ui::DataExchange* dx) {
  CComponentConv::DoDataExchange(dx);
  ui::DDX_Control(dx, kList, rowList);
  exchange(dx);
}

// Both elevations start at the floor height and are pushed to the controls before the combos are
// filled. The closing UpdateData(true) pulls the first name and number back into gjName and
// gjNumber.
bool CLinearConv::OnInitDialog() {
  CComponentConv::OnInitDialog();
  setUpRowList({{L"序号", 40}, {L"构件名称", 85}, {L"构件编号", 85}, {L"标高", 85}, {L"立管", 60}, {L"图层", 80},
                {L"颜色", 60}},
               kColColour);
  LoadCurFloorLevels();
  startElev = endElev = g_floorHeight;
  UpdateData(false);
  CheckRadioButton(kRun, kRun, kRun);
  StringArray names;
  // For pipes the category is empty, so the name combo is filled neither here nor below and keeps
  // the items it was created with.
  if (*categoryOf(kind_)) ExpandGjCategories(categoryOf(kind_), names);
  if (!names.empty()) fillCombo(nameCombo, names);
  if (nameCombo.GetCount() > 0) {
    nameCombo.SetCurSel(0);
    FillNumberCombo(numberCombo, rowList, nameCombo.GetLBText(0));
    numberCombo.SetCurSel(0);
  }
  UpdateData(true);
  return true;
}

std::wstring CLinearConv::riserText() const { return IsDlgButtonChecked(kRiser) ? L"是" : L"否"; }

void CLinearConv::OnNameSelChange() {
  const int sel = nameCombo.GetCurSel();
  if (sel < 0) return;
  FillNumberCombo(numberCombo, rowList, nameCombo.GetLBText(sel));
  numberCombo.SetCurSel(0);
  UpdateData(true);
}

// The number list is rebuilt on every drop-down so that numbers typed into rows since the last
// refill appear. The selected text is found again; when it is gone the selection is cleared rather
// than moved to another number.
void CLinearConv::OnNumberDropDown() {
  const int sel = numberCombo.GetCurSel();
  const std::wstring remembered = sel >= 0 ? numberCombo.GetLBText(sel) : L"";
  const int nameSel = nameCombo.GetCurSel();
  FillNumberCombo(numberCombo, rowList, nameSel >= 0 ? nameCombo.GetLBText(nameSel) : gjName);
  const int found = remembered.empty() ? -1 : numberCombo.FindString(0, remembered);
  numberCombo.SetCurSel(found >= 0 ? found : -1);
  UpdateData(true);
}

// UpdateData(true) runs first so the row records the dialog's current name, number, elevations and
// riser choice.
void CLinearConv::AddRow(cad::ObjectIdArray ids, const std::wstring& layer, const std::wstring& colour) {
  UpdateData(true);
  // The ids move into a heap array, and its address is kept as the row's item data.
  auto* owned = new cad::ObjectIdArray(std::move(ids));
  const int n = rowList.GetItemCount();
  std::wstring colourText = colour;
  // In the CAD colour index, 256 means by-layer, so the layer's own index is shown instead; on a
  // layer of colour 3 the cell reads "3(随层)".
  if (colour == L"256") colourText = std::to_wstring(layerColourIndex(layer)) + L"(随层)";
  // A leading "ZEB_" is dropped for display, so "ZEB_X" is shown as "X".
  std::wstring layerText = layer.rfind(L"ZEB_", 0) == 0 ? layer.substr(4) : layer;
  rowList.InsertItem(n, std::to_wstring(n + 1));
  rowList.SetItemText(n, kColName, gjName);
  rowList.SetItemText(n, kColNumber, gjNumber);
  rowList.SetItemText(n, kColElev, FormatNumber(startElev, 0) + L";" + FormatNumber(endElev, 0));
  rowList.SetItemText(n, kColRiser, riserText());
  rowList.SetItemText(n, kColLayer, layerText);
  rowList.SetItemText(n, kColColour, colourText);
  rowList.SetItemData(n, reinterpret_cast<std::uintptr_t>(owned));
  UpdateConvertButton();
}

// Tells whether a newly picked entity may join an existing row. Its layer and colour must equal
// those of the row's first readable entity. The row's name, number, elevations and riser cell must
// also equal the dialog's current values exactly.
bool CLinearConv::MatchRow(int row, cad::ObjectId picked, const cad::ObjectIdArray* rowIds) {
  std::wstring layer;
  int colour = 0;
  {
    cad::ObjectPtr<cad::Entity> ent(picked, cad::OpenMode::ForRead);
    if (!ent) return false;
    layer = ent->layer();
    colour = ent->colorIndex();
  }
  if (rowIds) {
    for (cad::ObjectId id : *rowIds) {
      cad::ObjectPtr<cad::Entity> other(id, cad::OpenMode::ForRead);
      if (!other) continue;
      if (other->layer() != layer || other->colorIndex() != colour) return false;
      // Both are by-layer here, so the two layers' resolved colour indexes are also compared.
      if (colour == 256 && layerColourIndex(other->layer()) != layerColourIndex(layer)) return false;
      break;
    }
  }
  if (!UpdateData(true)) return false;
  double s = 0, e = 0;
  if (!ParseElevationCell(rowList.GetItemText(row, kColElev), s, e)) return false;
  if (s != startElev || e != endElev) return false;
  return rowList.GetItemText(row, kColName) == gjName && rowList.GetItemText(row, kColNumber) == gjNumber &&
         rowList.GetItemText(row, kColRiser) == riserText();
}

// Only the riser column is edited in place, through a yes/no combo. A cell holding neither value
// opens with no choice selected.
void CLinearConv::BeginCellEdit(int row, int column) {
  if (column != kColRiser) return;
  const StringArray choices{L"是", L"否"};
  const std::wstring cell = rowList.GetItemText(row, column);
  const int start = cell == L"是" ? 0 : cell == L"否" ? 1 : -1;
  ShowCellCombo(&rowList, row, column, &choices, start, 0);
}

void CLinearConv::EndCellEdit(ui::NotifyHeader* info, ui::LResult* result) { commitCellEdit(info, result); }

void CLinearConv::UpdateConvertButton() { enableConvertWhileRows(); }

// The dialog is hidden while the user picks in the drawing and shown again afterwards; invalid
// fields stop the pick before the dialog is hidden.
void CLinearConv::OnPick() {
  if (!UpdateData(true) || refused(this)) return;
  ShowWindow(ui::sw::Hide);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  PickConvRows(this, kLinearConvClasses, 1);
  ShowWindow(ui::sw::Show);
}

void CLinearConv::EditConvRow() {
  UiResourceScope resources;
  CLinearConvEdit editor(this);
  editor.DoModal();
}

// Rows are walked from the bottom up, so the result lists indexes in descending order. Rows
// without ids are skipped silently, and unparsable elevations, empty names or numbers, and risers
// whose two elevations differ by less than 1 (e.g. "3000;3000") are skipped with a message.
std::vector<int> CLinearConv::rowsToConvert() {
  std::vector<int> rows;
  for (int r = rowList.GetItemCount() - 1; r >= 0; --r) {
    cad::ObjectIdArray* ids = rowList.rowIds(r);
    if (!ids || ids->empty()) continue;
    double s = 0, e = 0;
    const std::wstring cell = rowList.GetItemText(r, kColElev);
    if (!ParseElevationCell(cell, s, e)) {
      ed::print(L"\n第%d行的标高\"%ls\"不是两个数，该行未转换", r + 1, cell.c_str());
      continue;
    }
    if (rowList.GetItemText(r, kColName).empty() || rowList.GetItemText(r, kColNumber).empty()) {
      ed::print(L"\n第%d行没有构件名称或构件编号，该行未转换", r + 1);
      continue;
    }
    if (rowList.GetItemText(r, kColRiser) == L"是" && std::fabs(e - s) < 1) {
      ed::print(L"\n第%d行是立管，但起点标高与终点标高相同，该行未转换", r + 1);
      continue;
    }
    rows.push_back(r);
  }
  return rows;
}

// When nothing was made, the rows' entities are highlighted and all rows stay so they can be
// corrected.
void CLinearConv::finish(const std::vector<int>& converted, int made, int skipped, const StringArray* rowLayers,
                         const std::map<std::wstring, int>* skippedKinds) {
  ReportLeftOnLayers(this, converted, rowLayers);
  if (skippedKinds)
    ReportSkippedSources(*skippedKinds);
  else if (skipped > 0)
    ed::print(L"\n%d个实体不是可转换的类型，未转换", skipped);
  if (made == 0) {
    // Nothing was made: the rows stay, so the user can correct them.
    for (int r : converted)
      if (cad::ObjectIdArray* ids = rowList.rowIds(r)) HighlightEntities(*ids, 1);
    ed::printText(L"\n没有转换出任何构件\n");
    ShowWindow(ui::sw::Show);
    return;
  }
  std::vector<int> rows = converted;
  // Deleting from the highest index down keeps the lower indexes still to be deleted valid.
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) DeleteConvRow(&rowList, r, !rowLayers);
  UpdateConvertButton();
  ed::printText(L"\n转换结束\n");
  if (rowList.GetItemCount() == 0)
    OnOK();
  else
    ShowWindow(ui::sw::Show);
}

// ---------------------------------------------------------------------------
// Air ducts
// ---------------------------------------------------------------------------

CAirDuctConv::CAirDuctConv() : CLinearConv(kDuctTemplate, LinearKind::Duct) {}

void CAirDuctConv::OnConvert() {
  SetDefaultTextStyle();
  ZoomConvView(L"e");
  const std::vector<int> rows = rowsToConvert();
  // Marks rows already merged into an earlier group, so no row is built twice.
  std::vector<bool> taken(std::size_t(rowList.GetItemCount()), false);
  int made = 0, skipped = 0;
  std::vector<int> converted;
  // New components are found afterwards as model-space entities absent from this snapshot.
  const cad::ObjectIdArray before = ed::docManager().curDocument()->database()->modelSpaceEntities();
  auto cells = [&](int r) {
    return StringArray{rowList.GetItemText(r, kColName), rowList.GetItemText(r, kColNumber),
                       rowList.GetItemText(r, kColElev), rowList.GetItemText(r, kColRiser)};
  };
  // Rows come in descending order, so each unmerged row gathers the lower rows with identical
  // cells; with rows 1 and 3 equal, row 3 takes row 1's ids and row 1 is then passed over.
  for (int r : rows) {
    if (taken[std::size_t(r)]) continue;
    taken[std::size_t(r)] = true;
    converted.push_back(r);
    cad::ObjectIdArray group = *rowList.rowIds(r);
    // Rows above with the same four cells (compared one by one) join.
    const StringArray key = cells(r);
    for (int above : rows) {
      if (above >= r || taken[std::size_t(above)] || cells(above) != key) continue;
      taken[std::size_t(above)] = true;
      converted.push_back(above);
      const cad::ObjectIdArray* more = rowList.rowIds(above);
      group.insert(group.end(), more->begin(), more->end());
    }
    double s = 0, e = 0;
    // The cell was already validated by rowsToConvert, so the return value is not needed here.
    ParseElevationCell(key[2], s, e);
    made += BuildDuctGroup(this, &group, key[0], key[1], key[3] == L"是" ? 1 : 0, s, e, skipped);
    StringArray layers;
    ReadGjLibraryField(layers, key[0], L"图层");
    // The library layers for the component name are turned on, so the new ducts can be seen.
    for (const auto& l : layers) SetLayerOff(l, false, nullptr);
  }
  {
    std::unordered_set<cad::ObjectId> existed(before.begin(), before.end()), ducts;
    for (cad::ObjectId id : ed::docManager().curDocument()->database()->modelSpaceEntities())
      if (!existed.count(id)) ducts.insert(id);
    ReportMadeComponents(ducts);
  }
  // The view goes back to the extents as a queued command string: a
  // modeless handler runs outside any command.
  ZoomConvView(L"e");
  finish(converted, made, skipped);
}

// ---------------------------------------------------------------------------
// Pipes and water pipes
// ---------------------------------------------------------------------------

CPipeNetworkConv::CPipeNetworkConv(unsigned templateId, LinearKind kind) : CLinearConv(templateId, kind) {
  // The pipe and water-pipe dialogs share this conversion and differ only in this variant and the
  // template.
  network.variant = kind == LinearKind::Water ? NetworkVariant::Water : NetworkVariant::Pipe;
}

void CPipeNetworkConv::OnConvert() {
  SetDefaultTextStyle();
  ZoomConvView(L"e");
  // The network is cleared and reseeded each time, so earlier conversions leave no runs or reports
  // behind.
  network.clear();
  network.sourceX = sourceX;
  network.sourceY = sourceY;
  network.targetX = targetX;
  network.targetY = targetY;
  const std::vector<int> rows = rowsToConvert();
  StringArray names;
  // Distinct names are kept in first-seen order for CollectLinearComponents.
  for (int r : rows) {
    const std::wstring name = rowList.GetItemText(r, kColName);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  CollectLinearComponents(network, names);
  for (int r : rows) {
    const cad::ObjectIdArray group = *rowList.rowIds(r);
    double s = 0, e = 0;
    ParseElevationCell(rowList.GetItemText(r, kColElev), s, e);
    const std::wstring name = rowList.GetItemText(r, kColName);
    RecognisePipeRuns(network, &group, name, rowList.GetItemText(r, kColNumber),
                      rowList.GetItemText(r, kColRiser) == L"是", s, e);
    StringArray layers;
    ReadGjLibraryField(layers, name, L"图层");
    for (const auto& l : layers) SetLayerOff(l, false, nullptr);
  }
  // The count is taken before AppendNewRuns, and connection, riser generation and annotation run
  // only when at least one run was recognised.
  const int made = int(network.made.size());
  AppendNewRuns(network);
  if (made > 0) {
    AutoConnectPipes(network);
    GenerateRisersAtFixtures(network);
    // The drawing's texts are read while the crossings are found: the
    // pieces the crossings make are no texts.
    std::optional<DrawingTexts> texts;
    // texts is built only if BreakPipesAtIntersections calls the callback; otherwise
    // ApplyDiameterAnnotations gets a null pointer.
    BreakPipesAtIntersections(network, [&texts] { texts.emplace(); });
    ApplyDiameterAnnotations(network, texts ? &*texts : nullptr);
    PrintRunList(L"段管道旁没有可读的管径标注，编号取构件名称:", network.unlabelledEnds);
    PrintRunList(L"段管道旁的标注与管道方向不同，取了旁边最近的标注，请核对:", network.besideLabels);
    PrintRunList(L"处管道旁的尺寸文字不是可读的管径标注(应写作DN25、de50或1-1/4\"等)，未采用:", network.unusableLabels);
    PrintRunList(L"段管道的外径标注在管材系列中没有对应的公称管径，公称管径未定，计算时不计价(图层 句柄 标注):",
                 network.unmappedSizes);
    if (texts) texts->reportLeftAtOldSize();
  }
  const int skipped = network.skippedEntities;
  {
    const std::unordered_set<cad::ObjectId> continuations = CurveContinuations(network);
    ReportMadeComponents(network.made, &continuations);
  }
  // Recognition read the layer of every entity of the rows, in row order:
  // the report of what is left on them needs no second reading.
  const StringArray rowLayers = std::move(network.sourceLayerNames);
  const std::map<std::wstring, int> skippedKinds = std::move(network.skippedKinds);
  network.clear();
  ZoomConvView(L"p");
  finish(rows, made, skipped, &rowLayers, &skippedKinds);
}

CPipeConv::CPipeConv() : CPipeNetworkConv(kPipeTemplate, LinearKind::Pipe) {
  onCommandCode(kRiser, ui::bn::Clicked, [this] { SetRiserElevations(); });
  onCommandCode(kPickStart, ui::bn::Clicked, [this] { PickElevationFromGj(true); });
  onCommandCode(kPickEnd, ui::bn::Clicked, [this] { PickElevationFromGj(false); });
}

// A riser runs from 0 up to the floor height; the new values are pushed to the edit fields.
void CPipeConv::SetRiserElevations() {
  startElev = 0;
  endElev = g_floorHeight;
  UpdateData(false);
}

// The dialog is hidden for the pick; the elevation is written with one decimal only when a pick
// succeeds, and the field is left alone otherwise.
void CPipeConv::PickElevationFromGj(bool start) {
  ShowWindow(ui::sw::Hide);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  double elev = 0;
  if (PickGjElevation(elev)) SetDlgItemText(start ? kStartElev : kEndElev, FormatNumber(elev, 1));
  ShowWindow(ui::sw::Show);
}

CWaterPipeConv::CWaterPipeConv() : CPipeNetworkConv(kWaterTemplate, LinearKind::Water) {}

// ---------------------------------------------------------------------------
// Row editor
// ---------------------------------------------------------------------------

CLinearConvEdit::CLinearConvEdit(CLinearConv* owner) : ui::Dialog(kEditTemplate, owner), owner_(owner) {
  onCommandCode(kName, ui::cbn::SelChange, [this] { OnEditNameSelChange(); });
  onCommandCode(kEditOk, ui::bn::Clicked, [this] { OnEditConfirm(); });
  onCommandCode(conv_ids::kCancel, ui::bn::Clicked, [this] { OnCancel(); });
  // The riser-sets-elevations shortcut is wired only for the pipe kind, matching CPipeConv.
  if (owner_ && owner_->kind() == LinearKind::Pipe)
    onCommandCode(kRiser, ui::bn::Clicked, [this] {
      startElev = 0;
      endElev = g_floorHeight;
      UpdateData(false);
    });
}

void CLinearConvEdit::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  exchange(dx);
}

// Edits the first selected row of the owner's list, and refuses to open without an owner or a
// selection. The owner's name and number items are copied, and numbers used by rows of the same
// name are added. The elevation text is split into the two fields as written, without parsing.
bool CLinearConvEdit::OnInitDialog() {
  if (!owner_) return false;
  ui::Dialog::OnInitDialog();
  CNewListCtrl& list = owner_->rowList;
  const int r = list.GetNextItem(-1, ui::lvni::Selected);
  if (r < 0 || r >= list.GetItemCount()) return false;
  for (int i = 0; i < owner_->nameCombo.GetCount(); ++i) nameCombo.AddString(owner_->nameCombo.GetLBText(i));
  for (int i = 0; i < owner_->numberCombo.GetCount(); ++i) numberCombo.AddString(owner_->numberCombo.GetLBText(i));
  const std::wstring name = list.GetItemText(r, kColName), number = list.GetItemText(r, kColNumber);
  nameCombo.SetCurSel(nameCombo.FindString(-1, name));
  for (int i = 0; i < list.GetItemCount(); ++i)
    if (list.GetItemText(i, kColName) == name) {
      const std::wstring n = list.GetItemText(i, kColNumber);
      if (numberCombo.FindString(-1, n) < 0) numberCombo.AddString(n);
    }
  numberCombo.SetCurSel(numberCombo.FindString(-1, number));
  StringArray parts;
  SplitString(list.GetItemText(r, kColElev), L";", parts);
  if (parts.size() > 0) SetDlgItemText(kStartElev, parts[0]);
  if (parts.size() > 1) SetDlgItemText(kEndElev, parts[1]);
  const bool riser = list.GetItemText(r, kColRiser) == L"是";
  CheckRadioButton(kRiser, kRun, riser ? kRiser : kRun);
  return true;
}

// Refilling from the owner's rows means the number list follows the newly chosen name.
void CLinearConvEdit::OnEditNameSelChange() {
  const int sel = nameCombo.GetCurSel();
  if (sel < 0 || !owner_) return;
  FillNumberCombo(numberCombo, owner_->rowList, nameCombo.GetLBText(sel));
  numberCombo.SetCurSel(0);
  UpdateData(true);
}

// Writes the edited values back into the owner's selected row and closes. Pipes store one decimal
// per elevation, while the other kinds use swprintf's default six decimals, e.g.
// "3000.000000;2800.000000".
void CLinearConvEdit::OnEditConfirm() {
  if (!owner_) return;
  if (!UpdateData(true) || refused(this)) return;  // the dialog stays open as typed
  CNewListCtrl& list = owner_->rowList;
  const int r = list.GetNextItem(-1, ui::lvni::Selected);
  if (r >= 0 && r < list.GetItemCount()) {
    list.SetItemText(r, kColName, gjName);
    list.SetItemText(r, kColNumber, gjNumber);
    std::wstring elev;
    if (owner_->kind() == LinearKind::Pipe) {
      elev = FormatNumber(startElev, 1) + L";" + FormatNumber(endElev, 1);
    } else {
      wchar_t buf[128];
      std::swprintf(buf, 128, L"%f;%f", startElev, endElev);
      elev = buf;
    }
    list.SetItemText(r, kColElev, elev);
    list.SetItemText(r, kColRiser, IsDlgButtonChecked(kRiser) ? L"是" : L"否");
  }
  EndDialog(ui::IDOK);
}

// ---------------------------------------------------------------------------
// Openers
// ---------------------------------------------------------------------------

void ShowAirDuctConv() { OpenConvDialog(g_airDuctConvDlg); }
// Each opener passes its own dialog object, one per kind.
void ShowPipeConv() { OpenConvDialog(g_pipeConvDlg); }
void ShowWaterPipeConv() { OpenConvDialog(g_waterPipeConvDlg); }
