// Step 2 of the circuit conversion: the rows of circuits, their information
// dialog and the monitor that shows the circuit under the cursor.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "module/conversion/circuit_conv.h"
#include "module/conversion/conversion_dialogs.h"
#include "module/model/module_resources.h"
#include "module/model/project_tables.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/number_rule.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/selection.h"
#include "platform/editor/winmsg.h"

using namespace circuit_ids;

// The one attached circuit monitor. CLoopMonitor's constructor sets it when it attaches, and its
// destructor clears it. OnSetCircuitInfo makes a monitor only while this is null.
CLoopMonitor* g_loopMonitor = nullptr;

namespace {

// Gives false when the entity does not open for read. Otherwise GjTypeIn tests the entity's layer
// name against kConvertedBoxes.
bool onBoxLayer(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent) return false;
  const std::wstring layer = ent->layer();
  return GjTypeIn(layer, gjuse::kConvertedBoxes);
}

// True only when the id opens as an entity for read.
bool opens(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return bool(ent);
}

// The ids with the device entities of the same numbers.
cad::ObjectIdArray withSameNumberDevices(const TracedWiring& traced, const cad::ObjectIdArray& ids) {
  // Keeps the ids first and then appends the same-number device entities, without removing
  // repeats.
  cad::ObjectIdArray out = ids;
  const cad::ObjectIdArray same = traced.sameNumberIds(ids);
  out.insert(out.end(), same.begin(), same.end());
  return out;
}

void setVisible(const cad::ObjectIdArray& ids, bool visible) {
  for (cad::ObjectId id : ids) SetEntityVisible(id, visible ? 1 : 0);
}

// A circuit the other way round: its pieces and ends in reverse order.
void reverseCircuit(cad::ObjectIdArray& t) { std::reverse(t.begin(), t.end()); }

// Circuits of the traced ones join the row while one touches it. A circuit
// joins starting at the device it shares with the row, so that the row runs
// from its first device outward whatever the direction its wiring was drawn
// in (the offsets and vertical runs at the devices depend on the direction
// a circuit is walked).
void absorb(std::vector<TracedCircuit>& circuits, cad::ObjectIdArray& row) {
  // Mirrors the ids in row so that touch tests are lookups. It must grow with every circuit
  // appended, or later circuits could not join through it.
  std::unordered_set<cad::ObjectId> members(row.begin(), row.end());
  // Whole passes repeat until one joins nothing, because a circuit passed over early may touch one
  // appended later in the pass. With circuits [B, A], where only A touches the row and B touches
  // A, the first pass joins A and the second joins B.
  for (bool joined = true; joined;) {
    joined = false;
    // After an erase, i stays put, since the next circuit has moved into slot i.
    for (std::size_t i = 0; i < circuits.size();) {
      const TracedCircuit& t = circuits[i];
      bool joins = false;
      // A traced circuit is built as its reversed start path, the seed, then its end path, and
      // each path ends in a device or a null. So a normal circuit has at least 3 entries. A null
      // end is open and can never be shared.
      if (t.size() >= 3) {
        const cad::ObjectId first = t.front(), last = t.back();
        if (!first.isNull() && !last.isNull())
          joins = members.count(first) || members.count(last);
        else if (!last.isNull())
          joins = members.count(last) > 0;
        else if (!first.isNull())
          joins = members.count(first) > 0;
      }
      if (!joins) {
        ++i;
        continue;
      }
      cad::ObjectIdArray joining = t;
      // Reversing puts the shared end first. For example, [L2, w5, w6, D7] with D7 already in the
      // row becomes [D7, w6, w5, L2]. The shared device therefore appears in the row twice: where
      // it was, and again at the head of the joined part. When both ends are members, the circuit
      // is not reversed.
      if (joining.front().isNull() || !members.count(joining.front())) reverseCircuit(joining);
      row.insert(row.end(), joining.begin(), joining.end());
      members.insert(joining.begin(), joining.end());
      circuits.erase(circuits.begin() + long(i));
      joined = true;
    }
  }
}

}  // namespace

// Turns the traced circuits into rows of ids. Circuits touching a box seed the first rows, and
// every other circuit that touches a row is absorbed into it. traced.circuits is consumed: on
// return it holds no circuits.
std::vector<cad::ObjectIdArray> BuildCircuitRows(TracedWiring& traced) {
  std::vector<TracedCircuit>& circuits = traced.circuits;
  std::vector<TracedCircuit> boxCircuits;
  // Walks backwards so that erasing slot i leaves the slots still to visit unmoved. As a result,
  // boxCircuits ends up in reverse of the traced order.
  for (int i = int(circuits.size()) - 1; i >= 0; --i) {
    const TracedCircuit& t = circuits[std::size_t(i)];
    if (t.size() < 3 || (t.front().isNull() && t.back().isNull())) {
      circuits.erase(circuits.begin() + i);
      continue;
    }
    // A circuit whose end does not open stays among the ordinary circuits.
    if (!opens(t.front()) || !opens(t.back())) continue;
    // The two tests may hold at different ends: one end a primary device, and either end on a box
    // layer.
    if ((traced.isPrimaryDevice(t.front()) || traced.isPrimaryDevice(t.back())) &&
        (onBoxLayer(t.front()) || onBoxLayer(t.back()))) {
      boxCircuits.push_back(t);
      circuits.erase(circuits.begin() + i);
    }
  }
  std::vector<cad::ObjectIdArray> rows;
  // Box circuits have already left circuits, so one box row never absorbs another box circuit.
  for (auto& box : boxCircuits) {
    cad::ObjectIdArray row = box;
    // The row starts at its box.
    if (!(traced.isPrimaryDevice(row.front()) && onBoxLayer(row.front()))) reverseCircuit(row);
    absorb(circuits, row);
    rows.push_back(std::move(row));
  }
  // The leftover circuits each seed a row in traced order. absorb erases every circuit it joins,
  // so each circuit ends up in exactly one row.
  while (!circuits.empty()) {
    cad::ObjectIdArray row = circuits.front();
    circuits.erase(circuits.begin());
    // A circuit with one open end starts at its device.
    if (row.front().isNull() && !row.back().isNull()) reverseCircuit(row);
    absorb(circuits, row);
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

CPipeLineConv::CPipeLineConv() : CComponentConv(kConvTemplate) {
  onCommandCode(kView, ui::bn::Clicked, [this] { OnViewCircuit(); });
  onCommandCode(kSetInfo, ui::bn::Clicked, [this] { OnSetCircuitInfo(); });
  onCommandCode(kEditInfo, ui::bn::Clicked, [this] { OnEditCircuitInfo(); });
  onCommandCode(kClearInfo, ui::bn::Clicked, [this] { OnClearCircuitInfo(); });
  onCommandCode(kPrev, ui::bn::Clicked, [this] { OnPrevStep(); });
  onCommandCode(kConvert, ui::bn::Clicked, [this] { OnConvert(); });
  // The main frame stays disabled while this dialog shows. The destructor enables it again.
  blockMainFrameWhileShown();
}

CPipeLineConv::~CPipeLineConv() {
  if (ui::Wnd* frame = ui::mainFrame()) frame->EnableWindow(true);
}

void CPipeLineConv::DoDataExchange(ui::DataExchange* dx) {
  CComponentConv::DoDataExchange(dx);
  ui::DDX_Control(dx, kList, rowList);
}

bool CPipeLineConv::OnInitDialog() {
  CComponentConv::OnInitDialog();
  // The columns are the row number, wire, conduit, elevation and lamp vertical run. The kCol*
  // constants index them.
  setUpRowList({{L"序号", 40}, {L"导线信息", 150}, {L"导管信息", 130}, {L"标高", 64}, {L"灯具竖向管线", 180}}, -1);
  // On by default: OnSetCircuitInfo then hides rows whose wire cell is already filled.
  CheckDlgButton(kHideDescribed, 1);
  // The number column is 1-based. Each row's ids are moved into an ObjectIdArray allocated here
  // and stored as the item's data.
  for (auto& row : BuildCircuitRows(traced)) {
    const int n = rowList.GetItemCount();
    rowList.InsertItem(n, std::to_wstring(n + 1));
    rowList.SetItemData(n, reinterpret_cast<std::uintptr_t>(new cad::ObjectIdArray(std::move(row))));
  }
  UpdateConvertButton();
  return true;
}

void CPipeLineConv::UpdateConvertButton() { enableConvertWhileRows(); }

void CPipeLineConv::OnCancel() { ui::Dialog::OnCancel(); }

bool CPipeLineConv::PreTranslateMessage(ui::Msg* msg) {
  // Ctrl is read from the asynchronous key state at the moment the key-down message arrives.
  if (msg->message == ui::wm::KeyDown && ed::asyncKeyState(ed::kVkControl) != 0) {
    if (msg->wParam == 'C') {
      const int sel = rowList.GetNextItem(-1, ui::lvni::Selected);
      if (sel >= 0 && sel < rowList.GetItemCount()) {
        rowClipboard.clear();
        // Copies the wire through vertical-run texts of the first selected row only.
        for (int c = kColWire; c <= kColVertical; ++c) rowClipboard.push_back(rowList.GetItemText(sel, c));
      }
    } else if (msg->wParam == 'V' && rowClipboard.size() > 3) {
      // Pastes into every selected row, writing entry c - 1 to column c. Nothing is pasted until
      // more than three texts were copied.
      for (int r = rowList.GetNextItem(-1, ui::lvni::Selected); r >= 0; r = rowList.GetNextItem(r, ui::lvni::Selected))
        for (int c = kColWire; c <= kColVertical; ++c) rowList.SetItemText(r, c, rowClipboard[std::size_t(c - 1)]);
    }
  }
  // Every message, handled or not, still goes on to the base dialog.
  return CComponentConv::PreTranslateMessage(msg);
}

void CPipeLineConv::OnViewCircuit() {
  if (rowList.GetItemCount() == 0) return;
  const int sel = rowList.GetNextItem(-1, ui::lvni::Selected);
  // sel is -1 when nothing is selected. The null check then ends the view.
  const cad::ObjectIdArray* held = rowList.rowIds(sel);
  if (!held) return;
  ShowWindow(ui::sw::Hide);
  const cad::ObjectIdArray ids = *held;
  bool any = false;
  // The bounds are the union of extents of the entities that open and report valid extents. The
  // first valid one seeds all four values, so the zero start never widens the box.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (cad::ObjectId id : ids) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    cad::Extents3d e;
    if (!ent || ent->getGeomExtents(e) != cad::Status::Ok || !e.isValid()) continue;
    if (!any) {
      minX = e.minPoint.x, minY = e.minPoint.y, maxX = e.maxPoint.x, maxY = e.maxPoint.y;
      any = true;
    }
    minX = std::min(minX, e.minPoint.x);
    minY = std::min(minY, e.minPoint.y);
    maxX = std::max(maxX, e.maxPoint.x);
    maxY = std::max(maxY, e.maxPoint.y);
  }
  if (any) {
    wchar_t buf[256];
    // The zoom window pads the bounds by 1000 drawing units on every side, at z 0. Extents
    // (0,0)-(5000,2000) give the window (-1000,-1000)-(6000,3000).
    std::swprintf(buf, 256, L"zoom\nw\n%f,%f,%f\n%f,%f,%f\n", minX - 1000, minY - 1000, 0.0, maxX + 1000, maxY + 1000, 0.0);
    // Run at once, so that the view shows the circuit while the prompt waits.
    RunAcedCmd(buf);
  }
  // The highlight adds the same-number device entities. The string prompt holds it until the user
  // answers or right-clicks, after which it is removed and the dialog returns.
  const cad::ObjectIdArray shown = withSameNumberDevices(traced, ids);
  HighlightEntities(shown, 1);
  std::wstring answer;
  ed::getString(true, L"\n正查看回路" + rowList.GetItemText(sel, kColNo) + L"(右键返回)", answer);
  HighlightEntities(shown, 0);
  ShowWindow(ui::sw::Show);
}

void CPipeLineConv::OnSetCircuitInfo() {
  // Acts only for the registered conversion dialog, and only when it has rows.
  if (g_pipeLineConvDlg != this || rowList.GetItemCount() == 0) return;
  selectedRows.clear();
  cad::ObjectIdArray hidden, picked;
  // Rows already described (with a non-empty wire cell) are hidden together with their same-number
  // devices, so the picks reach only undescribed circuits.
  if (IsDlgButtonChecked(kHideDescribed)) {
    for (int r = 0; r < rowList.GetItemCount(); ++r) {
      const cad::ObjectIdArray* ids = rowList.rowIds(r);
      if (!ids || ids->empty() || rowList.GetItemText(r, kColWire).empty()) continue;
      const cad::ObjectIdArray all = withSameNumberDevices(traced, *ids);
      hidden.insert(hidden.end(), all.begin(), all.end());
    }
    setVisible(hidden, false);
  }
  ShowWindow(ui::sw::Hide);
  std::unique_ptr<CLoopMonitor> monitor;
  // When a monitor is already attached, none is made, and resetting the empty pointer in restore
  // does nothing.
  if (!g_loopMonitor) monitor = std::make_unique<CLoopMonitor>(cad::ObjectIdArray{}, true);
  // Hiding circuits while they are picked is display, not an edit: once
  // they show again, the record this action made of it is dropped (at the
  // idle prompt the action is its own undo step), so that 转换 still finds
  // 下一步's cut of the wiring next to it and one U takes both back.
  auto restore = [&] {
    monitor.reset();
    setVisible(hidden, true);
    setVisible(picked, true);
    if (!ed::isCommandActive()) ed::undoActiveCommandWork();
  };
  for (;;) {
    // The watch flag is cleared before every pick. WatchConvPickMsg sets it while the pick waits,
    // and Finish ends the loop with the picks kept.
    g_convPickWatchFlag = WatchedKey::None;
    ed::registerWatchWinMsg(&WatchConvPickMsg);
    cad::ObjectId p;
    geom::Point3d pt;
    const int rc = ed::entSel(L"\n选择回路", p, pt);
    ed::removeWatchWinMsg(&WatchConvPickMsg);
    // Cancelling throws the picks away: circuits show again, and no information dialog opens.
    if (rc == ed::kCancel) {
      restore();
      ShowWindow(ui::sw::Show);
      return;
    }
    if (g_convPickWatchFlag == WatchedKey::Finish) break;
    // Any other pick result, or an empty pick, prompts again.
    if (rc != ed::kNormal || p.isNull()) continue;
    // Rows hold device primaries at their ends, because Tracer::follow records devicePrimaryOf. A
    // picked edge or other device entity is therefore mapped to its primary first.
    if (traced.isDeviceEntity(p)) p = traced.devicePrimaryOf(p);
    // One pick either selects or deselects, decided once for every row that
    // holds the entity.
    const bool select = !ContainsId(picked, p);
    for (int r = 0; r < rowList.GetItemCount(); ++r) {
      const cad::ObjectIdArray* ids = rowList.rowIds(r);
      if (!ids || ids->empty() || !ContainsId(*ids, p)) continue;
      const cad::ObjectIdArray all = withSameNumberDevices(traced, *ids);
      // Selected rows are hidden while picking goes on. picked collects their ids so that restore
      // can show them again.
      if (select) {
        if (std::find(selectedRows.begin(), selectedRows.end(), r) == selectedRows.end()) selectedRows.push_back(r);
        setVisible(all, false);
        picked.insert(picked.end(), all.begin(), all.end());
      } else {
        auto at = std::find(selectedRows.begin(), selectedRows.end(), r);
        if (at != selectedRows.end()) selectedRows.erase(at);
        // Each id of the row is removed from picked once.
        for (cad::ObjectId id : all) {
          auto it = std::find(picked.begin(), picked.end(), id);
          if (it != picked.end()) picked.erase(it);
        }
        setVisible(all, true);
      }
    }
  }
  restore();
  // Without any pick, the dialog comes back without the information dialog.
  if (picked.empty()) {
    ShowWindow(ui::sw::Show);
    return;
  }
  {
    // CPipeLineEdit reads selectedRows through g_pipeLineConvDlg when it initialises, so
    // selectedRows must be filled before DoModal.
    UiResourceScope resources;
    CPipeLineEdit editor;
    editor.DoModal();
  }
  ShowWindow(ui::sw::Show);
}

// Unlike OnSetCircuitInfo, this takes its rows from the list selection rather than picks in the
// drawing.
void CPipeLineConv::OnEditCircuitInfo() {
  UiResourceScope resources;
  selectedRows.clear();
  for (int r = rowList.GetNextItem(-1, ui::lvni::Selected); r >= 0; r = rowList.GetNextItem(r, ui::lvni::Selected))
    selectedRows.push_back(r);
  // The information dialog edits the selected circuits: without one there
  // is nothing it could write to.
  if (selectedRows.empty()) {
    ed::printText(L"\n请先在列表中选择要编辑管线信息的回路\n");
    return;
  }
  {
    CPipeLineEdit editor;
    editor.DoModal();
  }
  // Afterwards the main frame is disabled again and this dialog enabled, as
  // blockMainFrameWhileShown had them.
  if (ui::Wnd* frame = ui::mainFrame()) frame->EnableWindow(false);
  EnableWindow(true);
}

// The number column is kept; only the four information columns are blanked.
void CPipeLineConv::OnClearCircuitInfo() {
  for (int r = rowList.GetNextItem(-1, ui::lvni::Selected); r >= 0; r = rowList.GetNextItem(r, ui::lvni::Selected))
    for (int c = kColWire; c <= kColVertical; ++c) rowList.SetItemText(r, c, L"");
}

void CPipeLineConv::OnPrevStep() {
  ShowWindow(ui::sw::Hide);
  UiResourceScope resources;
  // Shows the selection step's dialog only if it still has a window.
  if (g_pipeLineSelDlg && g_pipeLineSelDlg->m_hWnd) g_pipeLineSelDlg->ShowWindow(ui::sw::Show);
}

// ---------------------------------------------------------------------------
// The circuit information dialog
// ---------------------------------------------------------------------------

CPipeLineEdit::CPipeLineEdit() : ui::Dialog(kEditTemplate, g_pipeLineConvDlg) {
  // The four name/number combo pairs: horizontal wire, horizontal conduit, vertical wire and
  // vertical conduit.
  const std::pair<int, int> groups[] = {{kWireName, kWireNumber},
                                        {kConduitName, kConduitNumber},
                                        {kVertWireName, kVertWireNumber},
                                        {kVertConduitName, kVertConduitNumber}};
  for (auto [name, number] : groups)
    onCommandCode(name, ui::cbn::CloseUp, [this, name = name, number = number] {
      fillNumbers(name, number);
      UpdateData(true);
    });
  onCommandCode(kSameAsHorizontal, ui::bn::Clicked, [this] { OnSameAsHorizontal(); });
  onCommandCode(kEditOk, ui::bn::Clicked, [this] { OnConfirm(); });
  onCommandCode(conv_ids::kCancel, ui::bn::Clicked, [this] { OnCancel(); });
}

void CPipeLineEdit::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  ui::DDX_Control(dx, kWireName, wireNameCombo);
  ui::DDX_Control(dx, kWireNumber, wireNumberCombo);
  ui::DDX_Control(dx, kConduitName, conduitNameCombo);
  ui::DDX_Control(dx, kConduitNumber, conduitNumberCombo);
  ui::DDX_Control(dx, kVertWireName, vertWireNameCombo);
  ui::DDX_Control(dx, kVertWireNumber, vertWireNumberCombo);
  ui::DDX_Control(dx, kVertConduitName, vertConduitNameCombo);
  ui::DDX_Control(dx, kVertConduitNumber, vertConduitNumberCombo);
  ui::DDX_CBString(dx, kWireName, wireName);
  ui::DDX_CBString(dx, kWireNumber, wireNumber);
  ui::DDX_Text(dx, kWireCount, wireCountText);
  ui::DDX_CBString(dx, kConduitName, conduitName);
  ui::DDX_CBString(dx, kConduitNumber, conduitNumber);
  ui::DDX_Text(dx, kElevation, elevation);
  ui::DDX_CBString(dx, kVertWireName, vertWireName);
  ui::DDX_CBString(dx, kVertWireNumber, vertWireNumber);
  ui::DDX_Text(dx, kVertWireCount, vertWireCountText);
  ui::DDX_CBString(dx, kVertConduitName, vertConduitName);
  ui::DDX_CBString(dx, kVertConduitNumber, vertConduitNumber);
  ui::DDX_Check(dx, kSameAsHorizontal, sameAsHorizontal);
}

// Fills the number combo from the selected name's numbers, looked up for the floor shown in the 楼层
// combo. Without a selected name the number combo is left empty. The first number is selected when
// there is any.
void CPipeLineEdit::fillNumbers(int nameId, int numberId) {
  auto* name = dynamic_cast<ui::ComboBox*>(GetDlgItem(nameId));
  auto* number = dynamic_cast<ui::ComboBox*>(GetDlgItem(numberId));
  if (!name || !number) return;
  const int sel = name->GetCurSel();
  const std::wstring text = sel >= 0 ? name->GetLBText(sel) : L"";
  StringArray numbers;
  if (!text.empty()) ReadFloorGjField(numbers, winlib::CmbGetName(L"楼层"), text, L"", L"编号");
  number->ResetContent();
  for (const auto& n : numbers) number->AddString(n);
  if (number->GetCount() > 0) number->SetCurSel(0);
}

namespace {

// Selects a name combo's entry for a cell part and fills its numbers; the
// part's number is added when missing, then selected.
void showCellPart(CPipeLineEdit* dlg, int nameId, int numberId, const std::wstring& name, const std::wstring& number) {
  // Falls back to entry 0 when the name is empty or not found.
  auto* nameCombo = dynamic_cast<ui::ComboBox*>(dlg->GetDlgItem(nameId));
  auto* numberCombo = dynamic_cast<ui::ComboBox*>(dlg->GetDlgItem(numberId));
  if (!nameCombo || !numberCombo) return;
  nameCombo->SetCurSel(0);
  if (!name.empty()) {
    const int at = nameCombo->FindString(-1, name);
    if (at >= 0) nameCombo->SetCurSel(at);
  }
  dlg->fillNumbers(nameId, numberId);
  if (!number.empty()) {
    // A number from the cell that the refill lacks is added, so the stored value can still be
    // shown.
    if (numberCombo->FindString(-1, number) < 0) numberCombo->AddString(number);
    numberCombo->SetCurSel(numberCombo->FindString(-1, number));
  }
}

// Gives an empty string for a missing part, so short or empty cells fall back to defaults.
std::wstring part(const StringArray& parts, std::size_t i) { return i < parts.size() ? parts[i] : L""; }

}  // namespace

// Fields come from the first selected row only, while OnConfirm writes to all of them. Cells are
// formatted as follows: wire "name,number,count", conduit "name,number", vertical run
// "wire;conduit" in those same forms. For example, "A,1,3" shows name A, number 1, count 3.
// Without a conductor list or selection it returns false before the base init.
bool CPipeLineEdit::OnInitDialog() {
  if (!g_pipeLineConvDlg || g_pipeLineConvDlg->selectedRows.empty()) return false;
  ui::Dialog::OnInitDialog();
  CNewListCtrl& list = g_pipeLineConvDlg->rowList;
  const int r = g_pipeLineConvDlg->selectedRows.front();
  if (r < 0 || r >= list.GetItemCount()) return false;
  StringArray wire, conduit, vertical, vertWire, vertConduit;
  SplitString(list.GetItemText(r, kColWire), L",", wire);
  SplitString(list.GetItemText(r, kColConduit), L",", conduit);
  SplitString(list.GetItemText(r, kColVertical), L";", vertical);
  SplitString(part(vertical, 0), L",", vertWire);
  SplitString(part(vertical, 1), L",", vertConduit);
  showCellPart(this, kWireName, kWireNumber, part(wire, 0), part(wire, 1));
  // A missing count shows 2.
  SetDlgItemText(kWireCount, wire.size() >= 3 ? wire[2] : L"2");
  showCellPart(this, kConduitName, kConduitNumber, part(conduit, 0), part(conduit, 1));
  const std::wstring elev = list.GetItemText(r, kColElev);
  // An empty elevation cell takes the current floor height, formatted to 2 decimals.
  if (elev.empty()) {
    LoadCurFloorLevels();
    SetDlgItemText(kElevation, FormatNumber(g_floorHeight, 2));
  } else {
    SetDlgItemText(kElevation, elev);
  }
  showCellPart(this, kVertWireName, kVertWireNumber, part(vertWire, 0), part(vertWire, 1));
  SetDlgItemText(kVertWireCount, vertWire.size() >= 3 ? vertWire[2] : L"2");
  showCellPart(this, kVertConduitName, kVertConduitNumber, part(vertConduit, 0), part(vertConduit, 1));
  // Takes the shown values into the members, so a confirm without edits writes them back
  // unchanged.
  UpdateData(true);
  return true;
}

void CPipeLineEdit::OnSameAsHorizontal() {
  UpdateData(true);
  // The vertical-run controls are disabled while the box is checked (sameAsHorizontal is 1).
  for (int id : {kVertWireName, kVertWireNumber, kVertConduitName, kVertConduitNumber, kVertWireCount})
    if (ui::Wnd* w = GetDlgItem(id)) w->EnableWindow(sameAsHorizontal != 1);
}

// Empty means the number is accepted. A fault from GjNumberFault is reported before the '*' or '+'
// check.
std::wstring CircuitNumberFault(const std::wstring& number, const std::wstring& what) {
  std::wstring fault = GjNumberFault(number, true, what);
  if (!fault.empty()) return fault;
  for (wchar_t c : number)
    if (c == L'*' || c == L'+')
      return what + L"不能含有\"" + c + L"\"(导线·导管的编号用它分隔根数、导线编号和导管编号)";
  return {};
}

void CPipeLineEdit::OnConfirm() {
  // Without a conductor list or selected rows, it only closes the dialog.
  if (g_pipeLineConvDlg && !g_pipeLineConvDlg->selectedRows.empty()) {
    if (!UpdateData(true)) return;
    const bool ownVertical = sameAsHorizontal != 1;
    // A count of wires is a count like any other: a whole number from 1 to
    // kMaxLaidComponents, refused in its field, never left for the take-off.
    long long count = 0, vertCount = 0;
    // RefuseField gives true on a fault, and the dialog then stays open. The vertical count is
    // checked only when the run has its own values.
    if (RefuseField(this, kWireCount, CountTextFault(wireCountText, 1, kMaxLaidComponents, count, L"导线根数")) ||
        (ownVertical && RefuseField(this, kVertWireCount, CountTextFault(vertWireCountText, 1, kMaxLaidComponents,
                                                                          vertCount, L"竖向导线根数"))))
      return;
    wireCount = static_cast<int>(count);
    // When the vertical run copies the horizontal one, vertWireCount keeps its earlier value.
    if (ownVertical) vertWireCount = static_cast<int>(vertCount);
    // The numbers go into cells split at "," and ";" and into the runs'
    // number count*wire+conduit: one holding a separator would be read back
    // as another number and count, an empty one would name no wire.
    if (RefuseField(this, kWireNumber, CircuitNumberFault(wireNumber, L"导线编号")) ||
        RefuseField(this, kConduitNumber, CircuitNumberFault(conduitNumber, L"导管编号")) ||
        RefuseField(this, kElevation, TypedLengthFault(elevation)) ||
        (ownVertical && RefuseField(this, kVertWireNumber, CircuitNumberFault(vertWireNumber, L"竖向导线编号"))) ||
        (ownVertical &&
         RefuseField(this, kVertConduitNumber, CircuitNumberFault(vertConduitNumber, L"竖向导管编号"))))
      return;
    CNewListCtrl& list = g_pipeLineConvDlg->rowList;
    // For example, wire A, number 1, count 3 and conduit P, 20 give "A,1,3" and "P,20". With the
    // box checked, the vertical cell is "A,1,3;P,20".
    const std::wstring wire = wireName + L"," + wireNumber + L"," + std::to_wstring(wireCount);
    const std::wstring conduit = conduitName + L"," + conduitNumber;
    const std::wstring vertical =
        sameAsHorizontal == 1 ? wire + L";" + conduit
                              : vertWireName + L"," + vertWireNumber + L"," + std::to_wstring(vertWireCount) + L";" +
                                    vertConduitName + L"," + vertConduitNumber;
    // Selected indices outside the list are skipped.
    for (int f : g_pipeLineConvDlg->selectedRows) {
      if (f < 0 || f >= list.GetItemCount()) continue;
      list.SetItemText(f, kColWire, wire);
      list.SetItemText(f, kColConduit, conduit);
      list.SetItemText(f, kColElev, FormatNumber(elevation, 2));
      list.SetItemText(f, kColVertical, vertical);
    }
  }
  EndDialog(ui::IDOK);
}

// ---------------------------------------------------------------------------
// The circuit monitor
// ---------------------------------------------------------------------------

CLoopMonitor::CLoopMonitor(const cad::ObjectIdArray& ids, bool attach) : ids_(ids) {
  // Without attach, the monitor only holds its ids: it is not registered, and its destructor does
  // nothing.
  if (!attach) return;
  // The destructor removes it from the current document, so that document must not change while it
  // is attached.
  ed::docManager().curDocument()->inputPointManager().addPointMonitor(this);
  g_loopMonitor = this;
  attached_ = true;
}

CLoopMonitor::~CLoopMonitor() {
  // Only an attached monitor that is still the global one unregisters. It then removes the
  // highlight it last set.
  if (!attached_ || g_loopMonitor != this) return;
  ed::docManager().curDocument()->inputPointManager().removePointMonitor(this);
  g_loopMonitor = nullptr;
  HighlightEntities(ids_, 0);
  ids_.clear();
}

int CLoopMonitor::monitorInputPoint(const ed::InputPointContext& ctx, ed::ViewportDraw&, bool& appendToTooltip,
                                    std::wstring& additionalTooltip) {
  // Adds no tooltip when there is no conductor list or it has no rows.
  if (!g_pipeLineConvDlg || g_pipeLineConvDlg->rowList.GetItemCount() == 0) return 0;
  CNewListCtrl& list = g_pipeLineConvDlg->rowList;
  tooltip_.clear();
  // tooltip_ is cleared first, so leaving a device leaves an empty extra tooltip.
  if (ctx.pointComputed && !ctx.apertureEntities.empty()) {
    std::wstring number;
    StringArray attrs;
    // A device entity's first attribute is the handle of its primary, as in collectPrimaryDevices.
    // An entity without attributes gets no tooltip.
    GetGjNumberAndAttrs(ctx.apertureEntities.front(), number, attrs);
    if (attrs.empty()) return 0;
    cad::ObjectId device;
    const TracedWiring& traced = g_pipeLineConvDlg->traced;
    // Stops at the first primary handle equal to it.
    for (std::size_t i = 0; i < traced.primaryHandles.size() && device.isNull(); ++i)
      if (traced.primaryHandles[i] == attrs[0]) device = ed::idFromHandle(attrs[0]);
    if (!device.isNull()) {
      // The first row holding the primary supplies the tooltip's five lines.
      for (int r = 0; r < list.GetItemCount(); ++r) {
        const cad::ObjectIdArray* ids = list.rowIds(r);
        if (!ids || !ContainsId(*ids, device)) continue;
        tooltip_ = L"序号:" + list.GetItemText(r, kColNo) + L"\n水平导线:" + list.GetItemText(r, kColWire) +
                   L"\n水平导管:" + list.GetItemText(r, kColConduit) + L"\n标高:" + list.GetItemText(r, kColElev) +
                   L"\n灯具竖向管线:" + list.GetItemText(r, kColVertical);
        // The highlight is only swapped when the cursor reaches a device outside the current set,
        // so moving within one row does not re-highlight on every point.
        if (!ContainsId(ids_, device)) {
          HighlightEntities(ids_, 0);
          const cad::ObjectIdArray same = traced.sameNumberIds(*ids);
          ids_ = *ids;
          ids_.insert(ids_.end(), same.begin(), same.end());
          HighlightEntities(ids_, 1);
        }
        break;
      }
    }
  }
  appendToTooltip = true;
  additionalTooltip = tooltip_;
  return 0;
}
