/*
 * Supports the dialogs that turn source linework into components. It covers the test of whether a
 * picked entity lies on a source layer, the conversion-area dialog that holds the base points and
 * the area's entities, and the shared dialog base. In the base's row list, each row's item data
 * owns a heap array of entity ids. Rows are built by picking: a pick gathers the similar entities
 * of the area, takes them out of the rows that held them, then joins them to a matching row or
 * adds a new one. After a conversion, curves left unconverted on the rows' layers, or held in
 * blocks, are reported. EnsureConvArea must have filled the area before the area's ids are read.
 */
#include "module/conversion/conv_base.h"
#include "module/conversion/drawing_units.h"
#include "module/conversion/source_curves.h"
#include "module/conversion/pick_floors.h"
#include "module/conversion/network_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "module/conversion/conversion_dialogs.h"
#include "module/model/module_resources.h"
#include "module/model/picking.h"
#include "module/model/special_data.h"
#include "module/toolkit/xdata.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/prompts.h"
#include "platform/editor/selection.h"
#include "platform/editor/sysvars.h"

using namespace conv_ids;

// The last mouse or key event WatchConvPickMsg saw during a pick; PickConvEntity sets it to None
// before each pick and reads it after.
WatchedKey g_convPickWatchFlag = WatchedKey::None;

// rfind at position 0 tests only the prefix: "ZEB_WIRE" and "0" pass, "A_ZEB_WIRE" and "00" do
// not.
bool IsSourceLayer(const std::wstring& layer) { return layer == L"0" || layer.rfind(L"ZEB_", 0) == 0; }

namespace {

// A layer of take-off components: a component type's own layer, or its
// label, edge-line or 3D layer.
bool isComponentLayer(const std::wstring& layer) {
  // Only the first suffix that matches is cut. A suffix must be shorter than the name, so a layer
  // named just a suffix is kept whole.
  std::wstring base = layer;
  for (const wchar_t* suffix : {kEdgeLayerSuffix, kLabelLayerSuffix, k3dLayerSuffix, L"3d"}) {
    const std::wstring s = suffix;
    if (base.size() > s.size() && base.compare(base.size() - s.size(), s.size(), s) == 0) {
      base.resize(base.size() - s.size());
      break;
    }
  }
  // Each entry is a comma-separated list of type names; the cut name must equal one of them
  // exactly.
  for (const auto& list : g_gjCategoryTypes) {
    StringArray types;
    SplitString(list, L",", types);
    if (std::find(types.begin(), types.end(), base) != types.end()) return true;
  }
  return false;
}

}  // namespace

// Empty for a source layer. Otherwise the component message when the entity carries attribute
// xdata or sits on a component layer, and a message naming the layer for anything else.
std::wstring NonSourceFault(cad::ObjectId picked, const std::wstring& layer, const std::wstring& componentMessage) {
  if (IsSourceLayer(layer)) return {};
  StringArray attrs;
  GetXdataLines(picked, kXdataAttrs, attrs);
  std::wstring words = !attrs.empty() || isComponentLayer(layer)
                           ? componentMessage
                           : L"图层\"" + layer + L"\"不是转换图层(图层名须以ZEB_开头，或为0层)，不能转换！";
  // Line breaks are dropped so the text prints as one line, both as a pick refusal and in
  // RefuseNonSource.
  std::erase(words, L'\n');
  return words;
}

void RefuseNonSource(cad::ObjectId picked, const std::wstring& layer, const std::wstring& componentMessage) {
  if (const std::wstring why = NonSourceFault(picked, layer, componentMessage); !why.empty()) ed::printText(L"\n" + why);
}

// The three kinds are mapped by hand; any other kind gets "AcDb" before its class name, each
// narrow character widened as it is.
std::wstring EntityClassName(const cad::DbObject* obj) {
  if (!obj) return L"";
  switch (obj->kind()) {
    case cad::Kind::Polyline2d: return L"AcDb2dPolyline";
    case cad::Kind::Polyline3d: return L"AcDb3dPolyline";
    case cad::Kind::BlockReference: return L"AcDbBlockReference";
    default: break;
  }
  std::string name = obj->className();
  return L"AcDb" + std::wstring(name.begin(), name.end());
}

// ---------------------------------------------------------------------------
// The conversion area
// ---------------------------------------------------------------------------

CConvArea::CConvArea() : ui::Dialog(kAreaTemplate, ui::mainFrame()) {
  onCommandCode(kPickSource, ui::bn::Clicked, [this] { OnPickPoint(false); });
  onCommandCode(kPickTarget, ui::bn::Clicked, [this] { OnPickPoint(true); });
  onCommandCode(kSelectArea, ui::bn::Clicked, [this] { OnSelectArea(); });
}

bool CConvArea::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  CenterWindow(parentWnd());
  return true;
}

void CConvArea::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  // A base point beyond the drawing's range would move the converted
  // components out of it: refused as the prompts refuse such a point.
  auto coordinate = [dx](int id, double& value, const wchar_t* what) {
    ui::DDX_Text(dx, id, value);
    if (dx->m_bSaveAndValidate && !(std::fabs(value) <= ed::kMaxCoordinate)) {
      ed::printText(std::wstring(L"\n") + what + L"超出图形范围(各坐标须在±1000000000以内)\n");
      dx->Fail();
    }
  };
  coordinate(kSourceX, sourceX, L"源点X");
  coordinate(kSourceY, sourceY, L"源点Y");
  coordinate(kTargetX, targetX, L"目标点X");
  coordinate(kTargetY, targetY, L"目标点Y");
  ui::DDX_Text(dx, kObjectCount, objectCount);
}

// Quitting leaves the area with no entities; ModifyConvArea copies the dialog's entities back
// after a quit for this reason.
void CConvArea::OnCancel() {
  areaIds.clear();
  ui::Dialog::OnCancel();
}

// The editor prompt runs between BeginEditorCommand and CompleteEditorCommand while the dialog is
// up. Only a normal return changes the point, and only its x and y are kept.
void CConvArea::OnPickPoint(bool target) {
  BeginEditorCommand();
  geom::Point3d pt;
  int rc = ed::getPoint(nullptr, L"\n请选择点:", pt);
  CompleteEditorCommand();
  if (rc != ed::kNormal) return;
  (target ? targetX : sourceX) = pt.x;
  (target ? targetY : sourceY) = pt.y;
  UpdateData(false);
}

// The area is cleared first, so a cancelled or empty selection leaves it empty. The selection set
// is freed whether or not it was read.
void CConvArea::OnSelectArea() {
  areaIds.clear();
  BeginEditorCommand();
  ed::SelSet ss = 0;
  int rc = ed::ssGet(L"", {}, {}, ss);
  CompleteEditorCommand();
  std::int32_t len = 0;
  if (rc == ed::kNormal && ed::ssLength(ss, len) == ed::kNormal) SSToIds(ss, areaIds);
  if (ss) ed::ssFree(ss);
  objectCount = int(areaIds.size());
  SetDlgItemInt(kObjectCount, objectCount, true);
  // 保存 only while the area holds something.
  if (ui::Wnd* save = GetDlgItem(ui::IDOK)) save->EnableWindow(objectCount > 0);
}

// Returns 2 when the area dialog is quit, and 1 otherwise. The dialog shows only until an area has
// been saved once; later calls reuse the saved area. As an example of the scaling, a factor k of
// 1000 turns a source X of 2.5 into 2500, in step with the drawing.
int EnsureConvArea() {
  UiResourceScope resources;
  ConvAreaObject();
  if (!g_convArea->saved) {
    if (g_convArea->DoModal() != ui::IDOK) return 2;
    g_convArea->saved = 1;
  }
  // Every length a conversion reads comes from a drawing in millimetres: a
  // drawing in another unit is scaled once its area is chosen (quitting the
  // area leaves the drawing as it was), the area's points with it.
  if (const double k = BringDrawingToMillimetres(cad::workingDatabase()); k != 1) {
    g_convArea->sourceX *= k;
    g_convArea->sourceY *= k;
    g_convArea->targetX *= k;
    g_convArea->targetY *= k;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Row list
// ---------------------------------------------------------------------------

cad::ObjectIdArray* CNewListCtrl::rowIds(int row) const {
  // The item data is a pointer to a heap array that the list owns, or 0. A row out of range gives
  // null.
  if (row < 0 || row >= GetItemCount()) return nullptr;
  return reinterpret_cast<cad::ObjectIdArray*>(GetItemData(row));
}

// The old array is freed before the new one is stored, so the array passed must not be the one
// already stored.
void CNewListCtrl::setRowIds(int row, cad::ObjectIdArray* ids) {
  delete rowIds(row);
  SetItemData(row, reinterpret_cast<std::uintptr_t>(ids));
}

// "删除选中行" is greyed with no selection and "全部删除" with no rows. The chosen item comes back as a
// command message to this list, which WindowProc handles.
void CNewListCtrl::showContextMenu(ui::Point screen) {
  ui::Menu menu;
  menu.CreatePopupMenu();
  const bool any = GetItemCount() > 0;
  const bool selected = GetNextItem(-1, ui::lvni::Selected) >= 0;
  menu.AppendMenu(ui::mf::String, kMenuAddRow, L"添加一行");
  menu.AppendMenu(ui::mf::String | (selected ? 0u : ui::mf::Grayed), kMenuDeleteSelected, L"删除选中行");
  menu.AppendMenu(ui::mf::String | (any ? 0u : ui::mf::Grayed), kMenuDeleteAll, L"全部删除");
  menu.TrackPopupMenu(0, screen.x, screen.y, this);
}

ui::LResult CNewListCtrl::WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::wm::ContextMenu:
      showContextMenu(ui::PointFromLParam(lp));
      return 0;
    case ui::wm::HScroll:
    case ui::wm::VScroll:
      // Taking the focus ends an open cell editor first.
      if (ui::Wnd::GetFocus() != this) SetFocus();
      break;
    case ui::wm::Command:
      if (!owner) break;
      // The low word of wParam carries the menu command id.
      switch (int(wp & 0xFFFF)) {
        case kMenuAddRow:
          owner->AddRow({}, L"", L"");
          return 0;
        case kMenuDeleteSelected:
          // Each deletion shifts the rows below it up, so the search restarts from -1 until no
          // selected row is left.
          for (int r; (r = GetNextItem(-1, ui::lvni::Selected)) >= 0;) DeleteConvRow(this, r);
          owner->UpdateConvertButton();
          return 0;
        case kMenuDeleteAll:
          DeleteAllConvRows(this);
          owner->UpdateConvertButton();
          return 0;
        default: break;
      }
      break;
    default: break;
  }
  return ui::ListCtrl::WindowProc(msg, wp, lp);
}

// A click on a row that is not focused only selects and focuses it; a second click on the focused
// row opens the editor for the clicked column. A click outside any item is swallowed.
bool CNewListCtrl::OnChildNotify(ui::MsgId msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
  if (msg != ui::wm::Notify || !owner) return ui::ListCtrl::OnChildNotify(msg, wp, lp, result);
  auto* hdr = reinterpret_cast<ui::NotifyHeader*>(lp);
  if (hdr->code == ui::nm::Click) {
    auto* nm = reinterpret_cast<ui::NmItemActivate*>(lp);
    if (nm->iItem < 0) return true;
    if (GetItemState(nm->iItem, ui::lvis::Focused) & ui::lvis::Focused)
      owner->BeginCellEdit(nm->iItem, nm->iSubItem);
    else
      SetItemState(nm->iItem, ui::lvis::Selected | ui::lvis::Focused, ui::lvis::Selected | ui::lvis::Focused);
    return true;
  }
  if (hdr->code == ui::lvn::EndLabelEdit) {
    owner->EndCellEdit(hdr, result);
    return true;
  }
  return ui::ListCtrl::OnChildNotify(msg, wp, lp, result);
}

// The row's array is freed (its entities unhighlighted unless asked not to), then the item is
// deleted. Column 0 is renumbered 1, 2, … so the sequence numbers stay dense.
bool DeleteConvRow(CNewListCtrl* list, int row, bool unhighlight) {
  if (!list || row < 0 || row >= list->GetItemCount()) return false;
  if (cad::ObjectIdArray* ids = list->rowIds(row)) {
    if (unhighlight) HighlightEntities(*ids, 0);
    delete ids;
  }
  bool ok = list->DeleteItem(row);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  for (int i = 0; i < list->GetItemCount(); ++i) list->SetItemText(i, 0, std::to_wstring(i + 1));
  list->SetFocus();
  return ok;
}

// Item data is zeroed after each free, so nothing can read a freed array during DeleteAllItems. It
// returns false without touching rows when the list has no window; the destructor then frees them
// through setRowIds.
bool DeleteAllConvRows(CNewListCtrl* list) {
  if (!list || !list->m_hWnd) return false;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    if (cad::ObjectIdArray* ids = list->rowIds(i)) {
      HighlightEntities(*ids, 0);
      delete ids;
      list->SetItemData(i, 0);
    }
  }
  bool ok = list->DeleteAllItems();
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  return ok;
}

// Colour indexes 1 to 7 get their names, with the rest of the text kept: "3" gives "绿色", while
// "12" stays as it is because its second character is a digit.
std::wstring ColourCellText(const std::wstring& cell) {
  static const wchar_t* const names[] = {L"红色", L"黄色", L"绿色", L"青色", L"蓝色", L"紫色", L"白色"};
  if (cell.empty() || cell[0] < L'1' || cell[0] > L'7') return cell;
  if (cell.size() > 1 && iswdigit(cell[1])) return cell;  // 10 and above
  return names[cell[0] - L'1'] + cell.substr(1);
}

// ---------------------------------------------------------------------------
// In-place combo
// ---------------------------------------------------------------------------

CNewComboBox* ShowCellCombo(CNewListCtrl* list, int row, int column, const StringArray* choices,
                            int startIndex, int colourMode) {
  // Returns null when the row cannot be made visible, when the column is past the last one, or
  // when it is narrower than 10 pixels.
  if (!list || !list->EnsureVisible(row, true)) return nullptr;
  ui::HeaderCtrl* header = list->GetHeaderCtrl();
  if (column >= (header ? header->GetItemCount() : list->columnCount())) return nullptr;
  if (list->GetColumnWidth(column) < 10) return nullptr;
  int offset = 0;
  for (int c = 0; c < column; ++c) offset += list->GetColumnWidth(c);
  ui::Rect rowRect, client;
  list->GetItemRect(row, &rowRect, ui::lvir::Bounds);
  list->GetClientRect(&client);
  // A cell starting outside the client area is scrolled to x 0. For example, row left -200 with
  // offset 150 gives -50: the list scrolls by -50 and rowRect.left becomes -150, so the cell
  // starts at 0.
  if (rowRect.left + offset < 0 || rowRect.left + offset > client.right) {
    list->Scroll({rowRect.left + offset, 0});
    rowRect.left -= rowRect.left + offset;
  }
  const int rowHeight = rowRect.bottom - rowRect.top;
  ui::Rect r;
  r.left = rowRect.left + offset + 4;
  r.right = std::min(r.left + list->GetColumnWidth(column) - 3, client.right);
  r.top = rowRect.top;
  // The combo's rectangle reaches ten rows below the cell to leave room for its drop-down list.
  r.bottom = rowRect.bottom + 10 * rowHeight;
  // The combo keeps its own copy of the choices and deletes itself in PostNcDestroy, so the caller
  // never frees it.
  auto* combo = new CNewComboBox;
  combo->row = row;
  combo->column = column;
  if (choices) combo->choices = *choices;
  combo->startIndex = startIndex;
  combo->colourMode = colourMode;
  const unsigned style = ui::ws::Child | ui::ws::Visible | ui::ws::Border | ui::ws::VScroll |
                         ui::cbs::DropDownList | ui::cbs::OwnerDrawFixed | ui::cbs::HasStrings |
                         ui::cbs::DisableNoScroll;
  if (!combo->Create(style, r, list, 1)) {
    delete combo;
    return nullptr;
  }
  combo->ResetContent();
  for (const auto& c : combo->choices) combo->AddString(c);
  combo->SetCurSel(startIndex);
  combo->SetItemHeight(-1, unsigned(rowHeight));
  combo->SetItemHeight(0, unsigned(rowHeight));
  combo->SetHorizontalExtent(unsigned(list->GetColumnWidth(column)));
  combo->SetFocus();
  return combo;
}

// Enter or a character commits, and the close that follows takes the focus away and commits again;
// the flag lets only the first commit send a notification.
void CNewComboBox::commit() {
  if (committed_) return;
  committed_ = true;
  auto* list = dynamic_cast<CNewListCtrl*>(GetParent());
  std::wstring text = GetWindowText();
  if (text.empty() && GetCurSel() >= 0) text = GetLBText(GetCurSel());
  if (list && list->GetParent()) {
    // The notification takes the shape of a list label edit, so the dialog's EndLabelEdit handling
    // takes it. It is sent synchronously, which keeps text.data() valid while it is read.
    // cchTextMax carries the text length, and commitCellEdit builds its string from that length.
    ui::NmLvDispInfo info;
    info.hdr.hwndFrom = list->m_hWnd;
    info.hdr.idFrom = unsigned(GetDlgCtrlID());
    info.hdr.code = ui::lvn::EndLabelEdit;
    info.item.mask = ui::lvif::Text;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = text.data();
    info.item.cchTextMax = int(text.size());
    list->GetParent()->SendMessage(ui::wm::Notify, ui::WParam(list->GetDlgCtrlID()), ui::ToLParam(&info));
  }
  PostMessage(ui::wm::Close);
}

ui::LResult CNewComboBox::WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::wm::Char:
      commit();
      break;
    case ui::wm::KillFocus: {
      // On focus loss the default handling runs before the commit.
      ui::LResult r = ui::ComboBox::WindowProc(msg, wp, lp);
      commit();
      return r;
    }
    default: break;
  }
  return ui::ComboBox::WindowProc(msg, wp, lp);
}

bool CNewComboBox::OnChildNotify(ui::MsgId msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
  // The high word of wParam is the notification code. When the list closes up, the focus goes back
  // to the list, and the focus loss commits the choice.
  if (msg == ui::wm::Command && ((wp >> 16) & 0xFFFF) == ui::cbn::CloseUp) {
    if (ui::Wnd* p = GetParent()) p->SetFocus();
    return true;
  }
  return ui::ComboBox::OnChildNotify(msg, wp, lp, result);
}

bool CNewComboBox::PreTranslateMessage(ui::Msg* msg) {
  // Enter (13) and Escape (27) are turned into characters, so both commit the current text through
  // WindowProc.
  if (msg->message == ui::wm::KeyDown && (msg->wParam == 13 || msg->wParam == 27)) {
    SendMessage(ui::wm::Char, msg->wParam, 0);
    return true;
  }
  return ui::ComboBox::PreTranslateMessage(msg);
}

void CNewComboBox::PostNcDestroy() {
  ui::ComboBox::PostNcDestroy();
  delete this;
}

// ---------------------------------------------------------------------------
// Dialog base
// ---------------------------------------------------------------------------

CComponentConv::CComponentConv(unsigned templateId) : ui::Dialog(templateId, ui::mainFrame()) {
  // With owner set, the list sends its menu commands, cell clicks and label edits to this dialog.
  rowList.owner = this;
  onMessage(ui::wm::KeepFocus, [](ui::WParam, ui::LParam) -> ui::LResult { return 1; });
  onCommandCode(kCancel, ui::bn::Clicked, [this] { OnCancel(); });
  onCommandCode(kViewArea, ui::bn::Clicked, [this] { ViewConvArea(this); });
  onCommandCode(kModifyArea, ui::bn::Clicked, [this] { ModifyConvArea(this); });
  // Closing the window goes through OnCancel, so the rows' arrays are freed.
  onMessage(ui::wm::Close, [this](ui::WParam, ui::LParam) -> ui::LResult {
    OnCancel();
    return 0;
  });
}

CComponentConv::~CComponentConv() {
  if (rowList.m_hWnd) DeleteAllConvRows(&rowList);
  // A list whose window has gone still holds its rows: free their arrays.
  for (int r = 0; r < rowList.GetItemCount(); ++r) rowList.setRowIds(r, nullptr);
}

bool CComponentConv::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

void CComponentConv::commitCellEdit(ui::NotifyHeader* info, ui::LResult* result) {
  auto* disp = reinterpret_cast<ui::NmLvDispInfo*>(info);
  if (disp->item.pszText) {
    // The string is built from the pointer and the length in cchTextMax, clamped at 0, not from a
    // terminator. A cell is rewritten only when its text changes.
    const std::wstring text(disp->item.pszText, std::size_t(std::max(0, disp->item.cchTextMax)));
    if (rowList.GetItemText(disp->item.iItem, disp->item.iSubItem) != text)
      rowList.SetItemText(disp->item.iItem, disp->item.iSubItem, text);
  }
  if (result) *result = 0;
}

// In a list view, column 0 cannot be centred. A placeholder is inserted there and deleted
// afterwards, which leaves every given column centred.
void CComponentConv::setUpRowList(std::initializer_list<std::pair<const wchar_t*, int>> columns, int colourColumn) {
  rowList.SetExtendedStyle(rowList.GetExtendedStyle() | ui::lvs_ex::GridLines | ui::lvs_ex::FullRowSelect);
  rowList.InsertColumn(0, L"序号", ui::lvcfmt::Center, 40);
  int c = 1;
  for (const auto& [title, width] : columns) rowList.InsertColumn(c++, title, ui::lvcfmt::Center, width);
  rowList.DeleteColumn(0);
  rowList.colourColumn = colourColumn;
  DeleteAllConvRows(&rowList);
}

void CComponentConv::blockMainFrameWhileShown(std::function<void(bool)> extra) {
  // The main frame stays disabled while this dialog is shown and enabled again when it hides; the
  // extra action runs after that.
  onMessage(ui::wm::ShowWindow, [this, extra](ui::WParam wp, ui::LParam) -> ui::LResult {
    const bool shown = wp != 0;
    if (ui::Wnd* frame = ui::mainFrame()) frame->EnableWindow(!shown);
    if (shown) EnableWindow(true);
    if (extra) extra(shown);
    return 0;
  });
}

void CComponentConv::enableConvertWhileRows() {
  constexpr int kConvertButton = 366;
  // The convert button is enabled only while the list has rows.
  if (ui::Wnd* b = GetDlgItem(kConvertButton)) b->EnableWindow(rowList.GetItemCount() > 0);
}

void CComponentConv::OnCancel() {
  DeleteAllConvRows(&rowList);
  ui::Dialog::OnCancel();
}

void WatchConvPickMsg(const ed::Msg* msg) {
  if (!msg) return;
  // A left press marks a pick; a right press or Enter marks the end of picking.
  if (msg->message == ed::kWmLButtonDown) g_convPickWatchFlag = WatchedKey::LeftClick;
  if (msg->message == ed::kWmRButtonDown || (msg->message == ed::kWmKeyDown && msg->wParam == ed::kVkReturn))
    g_convPickWatchFlag = WatchedKey::Finish;
}

int PickConvEntity(const std::wstring& prompt, cad::ObjectId& picked,
                   const std::function<std::wstring(cad::ObjectId)>& check) {
  // Picks repeat until the editor cancels, picking is ended, or a normal pick hits an entity. The
  // check is installed before each pick and refuses unwanted entities at the pick itself.
  for (;;) {
    g_convPickWatchFlag = WatchedKey::None;
    ed::registerWatchWinMsg(&WatchConvPickMsg);
    geom::Point3d pt;
    if (check) ed::initPickCheck([&check](cad::ObjectId hit, const geom::Point3d&) { return check(hit); });
    const int rc = ed::entSel(prompt, picked, pt);
    // A miss in a script refused the command: its later picks answer Escape.
    ed::removeWatchWinMsg(&WatchConvPickMsg);
    if (rc == ed::kCancel) return ed::kCancel;
    // When picking is ended, a key-down is posted to the drawing view before cancel is reported.
    if (g_convPickWatchFlag == WatchedKey::Finish) {
      if (ui::Wnd* view = ui::drawingView()) view->PostMessage(ui::wm::KeyDown, 3, 0);
      return ed::kCancel;
    }
    if (rc == ed::kNormal && !picked.isNull()) return ed::kNormal;
  }
}

void FindSimilarEntities(CComponentConv* dlg, cad::ObjectIdArray* out, const std::wstring& className,
                         const std::wstring& layer, int colourIndex, double startWidth, double endWidth) {
  // Only entities whose layer and colour index equal the picked ones, and whose class is taken,
  // are kept. Polylines must also match the picked widths at vertex 0, and 2D polylines their
  // default widths, compared exactly. The area is walked backwards, so the result is in reverse
  // area order.
  out->clear();
  // Designers mix lines, polylines, arcs and curves on one layer: a pick of
  // any of them takes all these kinds (a line, an arc or a curve has no
  // width, so it goes with polylines of width 0).
  const bool linework = IsLineworkClass(className);
  // Whether an entity's class is taken, by its kind (its class name follows
  // from its kind): made once a kind.
  struct KindTaken {
    cad::Kind kind;
    bool taken;
  };
  std::vector<KindTaken> kinds;
  // A kind's verdict is cached at its first meeting, so EntityClassName runs once per kind, not
  // once per entity.
  auto taken = [&](const cad::Entity& ent) {
    const cad::Kind kind = ent.kind();
    for (const KindTaken& k : kinds)
      if (k.kind == kind) return k.taken;
    const std::wstring cls = EntityClassName(&ent);
    kinds.push_back({kind, cls == className || (linework && IsLineworkClass(cls))});
    return kinds.back().taken;
  };
  for (auto it = dlg->areaIds.rbegin(); it != dlg->areaIds.rend(); ++it) {
    cad::ObjectPtr<cad::Entity> ent(*it, cad::OpenMode::ForRead);
    if (!ent) continue;
    if (ent->layer() != layer || ent->colorIndex() != colourIndex || !taken(*ent)) continue;
    if (auto* pl = cad::cast<cad::Polyline>(ent.get())) {
      double s = 0, e = 0;
      if (pl->getWidthsAt(0, s, e) != cad::Status::Ok || s != startWidth || e != endWidth) continue;
    } else if (auto* p2 = cad::cast<cad::Polyline2d>(ent.get())) {
      if (p2->defaultStartWidth() != startWidth || p2->defaultEndWidth() != endWidth) continue;
    } else if (linework && (startWidth != 0 || endWidth != 0)) {
      continue;  // a line or an arc has width 0
    }
    out->push_back(*it);
  }
  if (out->empty()) ed::printText(L"\n实体集合为空(所有实体都不是待转换的类型或不在转换区域内)！\n");
}

void ReportLeftOnLayers(CComponentConv* dlg, const std::vector<int>& converted, const StringArray* rowLayers) {
  CNewListCtrl& list = dlg->rowList;
  StringArray layers;  // in the order the rows name them
  auto note = [&layers](const std::wstring& layer) {
    if (!layer.empty() && std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
  };
  // The layers come from the caller when it gives them; otherwise they are the layers of the
  // entities in the converted rows, in row order.
  if (rowLayers) {
    for (const std::wstring& layer : *rowLayers) note(layer);
  } else {
    for (int r : converted)
      if (const cad::ObjectIdArray* ids = list.rowIds(r))
        for (cad::ObjectId id : *ids) {
          cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
          if (ent) note(ent->layer());
        }
  }
  if (layers.empty()) return;
  // The rows' ids marked by their slots in the drawing of the first: the
  // rows of a large drawing list most of its entities, too many for a hash
  // node each or a sort. Ids of another drawing, or far beyond the slots in
  // use, are sorted beside.
  constexpr std::uint32_t kMaxMarked = std::uint32_t(1) << 26;
  std::optional<std::uint32_t> drawing;
  std::vector<bool> marked;
  cad::ObjectIdArray others;
  auto markable = [&](cad::ObjectId id) {
    return !id.isNull() && drawing && id.databaseSerial() == *drawing && id.slot() < kMaxMarked;
  };
  for (int r = 0; r < list.GetItemCount(); ++r)
    if (const cad::ObjectIdArray* ids = list.rowIds(r))
      for (cad::ObjectId id : *ids) {
        // The drawing is that of the first non-null id met.
        if (!drawing && !id.isNull()) drawing = id.databaseSerial();
        if (!markable(id)) {
          others.push_back(id);
          continue;
        }
        // Growth is at least double. For example, slot 10 as the first mark sizes the bitmap to
        // 11; slot 40 then sizes it to max(41, 22) = 41.
        if (id.slot() >= marked.size()) marked.resize(std::max<std::size_t>(id.slot() + 1, 2 * marked.size()));
        marked[id.slot()] = true;
      }
  // Ids that cannot be marked are sorted so that listed() can binary-search them.
  std::sort(others.begin(), others.end());
  auto listed = [&](cad::ObjectId id) {
    if (markable(id)) return id.slot() < marked.size() && marked[id.slot()];
    return std::binary_search(others.begin(), others.end(), id);
  };
  // Per layer: how many curves are left, their length, and where the first
  // few lie (handle, ends or box, length), so that they can be found.
  struct Left {
    int count = 0;
    double length = 0;
    StringArray shown;
  };
  constexpr std::size_t kLeftShown = 5;
  std::map<std::wstring, Left> left;
  // The block references of the area, for the curves inside blocks below:
  // each entity is opened once here, whether a row lists it or not.
  cad::ObjectIdArray inserts;
  // The area's block references are gathered before the listed test, so blocks that a row lists
  // still have their contents reported.
  for (cad::ObjectId id : dlg->areaIds) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) continue;
    if (cad::isKindOf<cad::BlockReference>(ent.get())) inserts.push_back(id);
    if (listed(id)) continue;
    auto* curve = cad::cast<cad::Curve>(ent.get());
    // Every curve counts, the kinds no row can take (3D polylines) too.
    if (!curve) continue;
    const std::wstring& layer = curve->layer();
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) continue;
    Left& l = left[layer];
    ++l.count;
    double length = 0;
    // A curve whose length fails, or is not finite, adds 0 to the sum but is still counted.
    if (curve->getLength(length) != cad::Status::Ok || !std::isfinite(length)) length = 0;
    l.length += length;
    if (l.shown.size() >= kLeftShown) continue;
    std::wstring where;
    geom::Point3d s, e;
    // An open curve is located by its two ends and a closed one by its extents. Only the first
    // five curves of each layer are described.
    if (!curve->isClosed() && curve->getStartPoint(s) == cad::Status::Ok && curve->getEndPoint(e) == cad::Status::Ok) {
      where = RunEndsText(s, e);
    } else if (cad::Extents3d ext; curve->getGeomExtents(ext) == cad::Status::Ok && ext.isValid()) {
      where = L"范围" + RunEndsText(ext.minPoint, ext.maxPoint);
    }
    l.shown.push_back(L"句柄" + GetHandleText(id) + L" " + where + L" 长" + FormatNumber(length / 1000.0, 3) + L"m");
  }
  for (const auto& layer : layers) {
    auto it = left.find(layer);
    if (it == left.end() || it->second.count == 0) continue;
    const Left& l = it->second;
    // Lengths are in millimetres and shown in metres: curves of 1500 and 2500 print as "共长4.000m".
    ed::printText(L"\n图层" + layer + L"上还有" + std::to_wstring(l.count) + L"个线条或圆未转换(没有选入任何一行)，共长" +
                  FormatNumber(l.length / 1000.0, 3) + L"m:");
    for (const std::wstring& one : l.shown) ed::printText(L"\n  " + one);
    if (std::size_t(l.count) > l.shown.size())
      ed::printText(L"\n  ……另有" + std::to_wstring(l.count - int(l.shown.size())) + L"个");
  }
  ReportCurvesInBlocks(inserts, layers);
}

void ReportCurvesInBlocks(const cad::ObjectIdArray& area, const StringArray& layers) {
  auto picked = [&](const std::wstring& layer) { return std::find(layers.begin(), layers.end(), layer) != layers.end(); };
  // Per block and layer: the placements of the block (every reference
  // through every level of nesting), how many of them lie in other blocks,
  // the blocks holding it, the curves and their length in the drawing (each
  // placement's curves as it places them).
  struct Held {
    int placements = 0, nested = 0;
    int curves = 0;
    double length = 0;
    StringArray holders;  // the blocks a nested placement lies in, as met
  };
  // Each key is a pair of block name and layer.
  std::map<std::pair<std::wstring, std::wstring>, Held> held;
  // One placement of a block: its transform to the drawing, the layer its
  // layer-0 contents take, the block holding the reference (empty in model
  // space), and the blocks placed around it (a block holding itself is not
  // followed).
  struct Placement {
    cad::ObjectId block;
    geom::Matrix3d place;
    std::wstring layer, holder;
    std::vector<cad::ObjectId> around;
  };
  std::vector<Placement> todo;
  for (cad::ObjectId id : area) {
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    // Each placement starts from a reference in the area, with no holder and no blocks around it.
    if (ref) todo.push_back({ref->blockTableRecord(), ref->blockTransform(), ref->layer(), L"", {}});
  }
  // Blocks met whole already: their curves are counted once.
  std::set<std::pair<std::wstring, std::wstring>> counted;
  constexpr std::size_t kDeepest = 32;
  // The worklist replaces recursion. A reference is not followed when 32 blocks already surround
  // it, when it places its own block, or when it places a block around it; this stops cycles.
  while (!todo.empty()) {
    Placement at = std::move(todo.back());
    todo.pop_back();
    cad::ObjectPtr<cad::BlockRecord> block(at.block, cad::OpenMode::ForRead);
    if (!block) continue;
    const std::wstring name = block->name();
    std::set<std::wstring> placedHere;  // the layers this placement counts on
    for (cad::ObjectId inner : block->entityIds()) {
      cad::ObjectPtr<cad::Entity> ent(inner, cad::OpenMode::ForRead);
      if (!ent) continue;
      // An entity on layer 0 is drawn on the reference's layer.
      const std::wstring layer = ent->layer() == L"0" ? at.layer : ent->layer();
      if (auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
        if (at.around.size() >= kDeepest || ref->blockTableRecord() == at.block ||
            std::find(at.around.begin(), at.around.end(), ref->blockTableRecord()) != at.around.end())
          continue;
        // The inner transform is applied after the outer one, so sampled points land in drawing
        // coordinates. The layer passed down is this entity's resolved layer, so layer-0 contents
        // in nested blocks take the outermost reference's layer.
        Placement deeper{ref->blockTableRecord(), at.place * ref->blockTransform(), layer, name, at.around};
        deeper.around.push_back(at.block);
        todo.push_back(std::move(deeper));
        continue;
      }
      auto* curve = cad::cast<cad::Curve>(ent.get());
      if (!curve || !picked(layer)) continue;
      std::vector<geom::Point3d> pts;
      if (curve->getSamplePoints(kCurveChordTolerance, pts) != cad::Status::Ok) continue;
      Held& h = held[{name, layer}];
      // A placement counts once per layer however many curves it holds there.
      if (placedHere.insert(layer).second) {
        ++h.placements;
        if (!at.holder.empty()) {
          ++h.nested;
          if (std::find(h.holders.begin(), h.holders.end(), at.holder) == h.holders.end()) h.holders.push_back(at.holder);
        }
      }
      // "counted" is filled only after a whole block has been read, so the curves of the block's
      // first placement are counted and later placements add length only. For example, block B
      // placed twice with one 100-long line gives 2 placements, 1 curve and length 200.
      if (!counted.count({name, layer})) ++h.curves;  // the block's curves, once
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) h.length += (at.place * pts[i]).distanceTo(at.place * pts[i + 1]);
    }
    for (const std::wstring& layer : placedHere) counted.insert({name, layer});
  }
  for (const auto& [key, h] : held) {
    std::wstring where;
    if (h.nested > 0) {
      std::wstring holders;
      for (const std::wstring& b : h.holders) holders += (holders.empty() ? L"\"" : L"、\"") + b + L"\"";
      where = L"，其中" + std::to_wstring(h.nested) + L"次在块" + holders + L"内";
    }
    // Here the length is printed in drawing units with no decimals, not in metres.
    ed::printText(L"\n块\"" + key.first + L"\"(插入" + std::to_wstring(h.placements) + L"次" + where + L")内图层" +
                  key.second + L"上有" + std::to_wstring(h.curves) + L"条线，各次插入共长" + FormatNumber(h.length, 0) +
                  L"，块内的线条不转换，未计入；请分解(EXPLODE)该块后再转换" +
                  (h.nested > 0 ? L"(块中的块分解后仍是块，须再分解)" : L""));
  }
}

void PickConvRows(CComponentConv* dlg, const std::wstring& classList, int checkClasses) {
  CNewListCtrl& list = dlg->rowList;
  StringArray classes;
  SplitString(classList, L",", classes);
  std::wstring layer, cls;
  int colour = 0;
  double sw = 0, ew = 0;
  // An entity outside the area, a take-off component or one on a layer
  // that holds no sources, or one of a class not converted, is refused by
  // the host with the pick.
  auto convertible = [&](cad::ObjectId hit) -> std::wstring {
    if (!ContainsId(dlg->areaIds, hit)) return L"目前选择的实体不在转换区域内！";
    {
      cad::ObjectPtr<cad::Entity> ent(hit, cad::OpenMode::ForRead);
      if (!ent) return L"目前选择的实体不在转换区域内！";
      layer = ent->layer();
      cls = EntityClassName(ent.get());
      colour = ent->colorIndex();
      sw = ew = 0;
      if (auto* pl = cad::cast<cad::Polyline>(ent.get())) pl->getWidthsAt(0, sw, ew);
      if (auto* p2 = cad::cast<cad::Polyline2d>(ent.get())) {
        sw = p2->defaultStartWidth();
        ew = p2->defaultEndWidth();
      }
    }
    if (std::wstring why = NonSourceFault(hit, layer, L"目前选择的是算量构件，不能转换！"); !why.empty()) return why;
    // Classes are checked only when checkClasses is 1 and the list is not empty.
    if (checkClasses == 1 && !classes.empty() && std::find(classes.begin(), classes.end(), cls) == classes.end())
      return cls + L"类型的实体不转换";
    return {};
  };
  for (cad::ObjectId picked; PickConvEntity(L"\n请选择线:", picked, convertible) == ed::kNormal;) {
    cad::ObjectIdArray group;
    // With SHIFT held, only the picked entity is taken; otherwise all its similar entities in the
    // area.
    if (ed::asyncKeyState(ed::kVkShift) != 0)
      group.push_back(picked);
    else
      FindSimilarEntities(dlg, &group, cls, layer, colour, sw, ew);
    if (group.empty()) continue;

    // Every entity of the group leaves the first row that holds it (an
    // entity twice in the group, the first two rows). The rows that hold
    // each entity are looked up once, the rows losing entities are rewritten
    // once each, and emptied rows go last to first so that the indexes of
    // the others stay.
    // Only the group's entities and the picked one are looked up.
    std::unordered_map<cad::ObjectId, std::vector<int>> rowsOf;
    rowsOf.reserve(group.size() + 1);
    for (cad::ObjectId id : group) rowsOf.try_emplace(id);
    rowsOf.try_emplace(picked);
    // Rows are scanned from the last to the first, so each entity's list runs in descending order
    // and back() is the first row that holds it. The back() != r test keeps a row from being
    // listed twice when it holds an entity twice.
    for (int r = list.GetItemCount(); r-- > 0;)
      if (cad::ObjectIdArray* ids = list.rowIds(r))
        for (cad::ObjectId id : *ids) {
          const auto held = rowsOf.find(id);
          if (held == rowsOf.end()) continue;
          std::vector<int>& rows = held->second;
          if (rows.empty() || rows.back() != r) rows.push_back(r);  // highest row first
        }
    // Whether a row lists the picked entity. Picking the entity that listed
    // a group again (or one entity with SHIFT) takes it out; picking another
    // entity of a listed group adds what of the group no row holds yet, so
    // that several picks on one layer add up.
    const bool listedBefore = !rowsOf[picked].empty();
    // Taking entities out applies only to an entity that is already listed, when it was picked
    // before (pickedIds) or when SHIFT is held.
    const bool deselect = listedBefore && (dlg->pickedIds.count(picked) || ed::asyncKeyState(ed::kVkShift) != 0);
    if (listedBefore && !deselect) {
      std::erase_if(group, [&](cad::ObjectId id) {
        const auto found = rowsOf.find(id);
        return found != rowsOf.end() && !found->second.empty();
      });
      dlg->pickedIds.insert(picked);
      if (group.empty()) {
        ed::printText(L"\n所选线条已在第" + std::to_wstring(rowsOf[picked].back() + 1) + L"行中");
        continue;
      }
    }
    if (deselect) dlg->pickedIds.erase(picked);
    else dlg->pickedIds.insert(picked);
    std::map<int, std::unordered_set<cad::ObjectId>> leaving;
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
      auto found = rowsOf.find(*it);
      if (found == rowsOf.end() || found->second.empty()) continue;
      HighlightEntity(*it, 0);
      // Each pass takes the entity from its lowest row still listed, so an entity twice in the
      // group leaves its first two rows.
      leaving[found->second.back()].insert(*it);
      found->second.pop_back();
    }
    // What a pick takes out of the rows is said, row by row.
    for (const auto& [r, ids] : leaving)
      ed::printText(L"\n第" + std::to_wstring(r + 1) + L"行移出了" + std::to_wstring(ids.size()) +
                    (deselect ? L"个实体(再次选择已选的线条即取消选择)" : L"个实体(移入按当前设置的行)"));
    // Rows are rewritten from the highest down, so deleting an emptied row shifts only rows that
    // are already done.
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
      const int r = it->first;
      auto* rest = new cad::ObjectIdArray;
      for (cad::ObjectId id : *list.rowIds(r))
        if (!it->second.count(id)) rest->push_back(id);
      if (rest->empty()) {
        delete rest;
        DeleteConvRow(&list, r);
      } else {
        list.setRowIds(r, rest);
      }
    }
    if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
    if (deselect) {
      HighlightEntities(group, 0);
      dlg->UpdateConvertButton();
      continue;
    }
    bool joined = false;
    for (int r = 0; r < list.GetItemCount() && !joined; ++r) {
      cad::ObjectIdArray* ids = list.rowIds(r);
      if (!ids || ids->empty()) continue;
      const cad::ObjectIdArray copy = *ids;
      // The check gets a copy of the row. The grown array is built from that copy, and setRowIds
      // frees the old one.
      if (!dlg->MatchRow(r, picked, &copy)) continue;
      HighlightEntities(group, 1);
      auto* grown = new cad::ObjectIdArray(copy);
      grown->insert(grown->end(), group.begin(), group.end());
      list.setRowIds(r, grown);
      joined = true;
    }
    if (joined) continue;
    HighlightEntities(group, 1);
    // No row matched, so the group starts a new row with the picked layer and the colour index as
    // text.
    dlg->AddRow(group, layer, std::to_wstring(colour));
  }
  ed::removeWatchWinMsg(&WatchConvPickMsg);
}

namespace {

// The base points and entities of one side copied to the other.
template <class From, class To>
void copyArea(const From& from, To& to) {
  to.sourceX = from.sourceX;
  to.sourceY = from.sourceY;
  to.targetX = from.targetX;
  to.targetY = from.targetY;
  to.areaIds = from.areaIds;
}

}  // namespace

void ModifyConvArea(CComponentConv* dlg) {
  UiResourceScope resources;
  CConvArea* area = ConvAreaObject();
  // The area dialog starts from the dialog's points and entities.
  copyArea(*dlg, *area);
  dlg->ShowWindow(ui::sw::Hide);
  if (area->DoModal() == ui::IDOK) {
    area->saved = 1;
    copyArea(*area, *dlg);
  } else {
    // Quitting cleared the area's entities, so they are restored from the dialog.
    copyArea(*dlg, *area);  // quitting emptied the area's entities
  }
  dlg->ShowWindow(ui::sw::Show);
}

void ViewConvArea(CComponentConv* dlg) {
  dlg->ShowWindow(ui::sw::Hide);
  if (!dlg->areaIds.empty()) {
    cad::Extents3d box;
    bool first = true;
    // The z range comes from the first entity with valid extents alone; x and y grow over every
    // such entity.
    double minZ = 0, maxZ = 0;
    for (cad::ObjectId id : dlg->areaIds) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      cad::Extents3d e;
      if (!ent || ent->getGeomExtents(e) != cad::Status::Ok || !e.isValid()) continue;
      if (first) {
        minZ = e.minPoint.z;
        maxZ = e.maxPoint.z;
        first = false;
      }
      box.minPoint.x = std::min(box.minPoint.x, e.minPoint.x);
      box.minPoint.y = std::min(box.minPoint.y, e.minPoint.y);
      box.maxPoint.x = std::max(box.maxPoint.x, e.maxPoint.x);
      box.maxPoint.y = std::max(box.maxPoint.y, e.maxPoint.y);
    }
    if (!first) {
      wchar_t buf[256];
      // The zoom window is padded by 300 drawing units on each side.
      std::swprintf(buf, 256, L"zoom\nw\n%f,%f,%f\n%f,%f,%f\n", box.minPoint.x - 300, box.minPoint.y - 300, minZ,
                    box.maxPoint.x + 300, box.maxPoint.y + 300, maxZ);
      // The zoom runs at once, so the view shows the area before the
      // prompt below waits (a queued expression would answer that prompt).
      RunAcedCmd(buf);
    }
  }
  HighlightEntities(dlg->areaIds, 1);
  std::wstring answer;
  ed::getString(true, dlg->viewAreaPrompt(), answer);
  // Unhighlighting the area also clears the rows' entities, so these are highlighted again.
  HighlightEntities(dlg->areaIds, 0);
  for (int r = 0; r < dlg->rowList.GetItemCount(); ++r)
    if (cad::ObjectIdArray* ids = dlg->rowList.rowIds(r)) HighlightEntities(*ids, 1);
  dlg->ShowWindow(ui::sw::Show);
}

namespace {
constexpr int kAdvancedButton = 286, kAdvancedHeight = 65;

// Only the height changes; the position and z-order stay.
void growBy(ui::Dialog* dlg, int dy) {
  ui::Rect r;
  dlg->GetWindowRect(&r);
  dlg->SetWindowPos(static_cast<const ui::Wnd*>(nullptr), 0, 0, r.right - r.left, r.bottom - r.top + dy,
                    ui::swp::NoMove | ui::swp::NoZOrder);
}
}  // namespace

void CollapseAdvanced(ui::Dialog* dlg) {
  growBy(dlg, -kAdvancedHeight);
  dlg->SetDlgItemText(kAdvancedButton, L"高级<<");
}

void ToggleAdvanced(ui::Dialog* dlg) {
  // The button reads "高级<<" while collapsed; a click then expands the dialog by the advanced
  // height and shows "高级>>".
  if (dlg->GetDlgItemText(kAdvancedButton) == L"高级<<") {
    dlg->SetDlgItemText(kAdvancedButton, L"高级>>");
    growBy(dlg, kAdvancedHeight);
  } else {
    dlg->SetDlgItemText(kAdvancedButton, L"高级<<");
    growBy(dlg, -kAdvancedHeight);
  }
}

bool PickGjElevation(double& elev) {
  // Picking repeats until a 斜管 or 立管 with equal start and end elevations, or a point component, is
  // picked; any other pick is asked for again. A cancelled pick returns false.
  for (;;) {
    cad::ObjectIdArray gj, same, layerIds;
    geom::Point3d pt;
    if (PickGj(L"", gj, same, layerIds, pt, L"\n选择构件：", false) != ed::kNormal) return false;
    HighlightEntities(gj, 0);
    cad::ObjectIdArray primary;
    FilterPrimaryGjIds(primary, gj);
    if (primary.empty()) continue;
    const std::wstring type = GetGjKind(primary[0]);
    if (type == L"斜管" || type == L"立管") {
      double s = 0, e = 0;
      GetGjSpecial(primary[0], nullptr, &s, &e);
      if (s != e) continue;
      elev = s;
      return true;
    }
    if (type == L"点构件") {
      GetPointGjSpecial(primary[0], nullptr, &elev, nullptr);
      return true;
    }
  }
}

void ZoomConvView(const std::wstring& option) {
  // CMDECHO is read before the zoom (1 when it cannot be read) and written back after it, whatever
  // the zoom left there.
  const int echo = ed::getVarInt(L"CMDECHO").value_or(1);
  RunAcedCmd(L"zoom\n" + option);
  ed::setVar(L"CMDECHO", ed::SysValue{echo});
}

namespace {

// A drawing's identity within the process, also once it is closed.
std::uint32_t drawingKey(cad::ObjectId id) { return id.databaseSerial(); }

// Maps each drawing's serial to the floor that was current when something in it was picked; it
// lives for the whole process.
std::unordered_map<std::uint32_t, std::wstring>& pickFloors() {
  static std::unordered_map<std::uint32_t, std::wstring> floors;
  return floors;
}

}  // namespace

void RememberPickFloor(cad::ObjectId picked) {
  // A null id records nothing.
  if (!picked.isNull()) pickFloors()[drawingKey(picked)] = winlib::CmbGetName(winlib::kComboFloor);
}

bool PicksBelongToWorkingDrawing(const cad::ObjectIdArray& ids, const std::wstring& what) {
  const cad::Database* current = cad::workingDatabase();
  for (cad::ObjectId id : ids) {
    // An id passes only when the working database exists and is its own; with no working database,
    // every non-null id fails.
    if (id.isNull() || (id.database() == current && current)) continue;
    // Their blocks and figures live in that drawing: converted here, the new
    // components would refer to definitions this drawing does not have.
    const auto it = pickFloors().find(drawingKey(id));
    const std::wstring floor = it != pickFloors().end() ? it->second : std::wstring();
    const std::wstring here = winlib::CmbGetName(winlib::kComboFloor);
    // With no floor on record, or the same floor as now, the drawing is taken as closed; otherwise
    // both floors are named.
    if (floor.empty() || floor == here)
      ed::print(L"\n%s不在当前图中(其图已关闭)，未转换；请在当前楼层重新拾取\n", what.c_str());
    else
      ed::print(L"\n%s是在楼层“%s”拾取的，不能转换到当前楼层“%s”；请切换回%s转换，或在当前楼层重新拾取\n",
                what.c_str(), floor.c_str(), here.c_str(), floor.c_str());
    // Stops at the first id that fails, after a single message.
    return false;
  }
  return true;
}
