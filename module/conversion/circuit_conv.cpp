/*
 * Runs the first step of the circuit conversion, a dialog where the user picks wiring and
 * wire-count annotations inside the conversion area and sets the merge and connection distances.
 * Each accepted pick is widened by groupOf to the like entities on its layer. The group is stored
 * as a heap-owned id array in owned_, and the list item points to it. OnNextStep checks the
 * distances and the picks, sets aside wiring beyond the drawing and traces the circuits. It then
 * writes the cut pieces back into the lists and the area, and opens the second step with the
 * traced result. Whenever the dialog is shown, every listed group is highlighted again.
 */
#include "module/conversion/circuit_conv.h"
#include "module/conversion/pick_floors.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "module/conversion/conv_openers.h"
#include "module/conversion/conversion_dialogs.h"
#include "module/conversion/source_curves.h"
#include "module/model/module_resources.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/typed_values.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/winmsg.h"

using namespace circuit_ids;
using geom::Point3d;

namespace {

// Drops a leading "ZEB_" only at position 0, so "ZEB_W1" shows as "W1" while "A_ZEB_W1" stays as
// it is.
std::wstring shownLayer(const std::wstring& layer) {
  return layer.rfind(L"ZEB_", 0) == 0 ? layer.substr(4) : layer;
}

void focusDrawing() {
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
}

}  // namespace

// ---------------------------------------------------------------------------
// Step 1: the wiring and annotation layers
// ---------------------------------------------------------------------------

CPipeLineSel::CPipeLineSel() : CComponentConv(kSelTemplate) {
  onCommandCode(kPickPipes, ui::bn::Clicked, [this] { OnPickPipes(); });
  onCommandCode(kPickCounts, ui::bn::Clicked, [this] { OnPickCounts(); });
  onCommandCode(kDeletePipe, ui::bn::Clicked, [this] { OnDeleteItem(true); });
  onCommandCode(kDeleteCount, ui::bn::Clicked, [this] { OnDeleteItem(false); });
  onCommandCode(kMeasureMerge, ui::bn::Clicked, [this] { OnMeasure(true); });
  onCommandCode(kMeasureConnect, ui::bn::Clicked, [this] { OnMeasure(false); });
  onCommandCode(kModifyArea, ui::bn::Clicked, [this] { OnModifyArea(); });
  onCommandCode(kNext, ui::bn::Clicked, [this] { OnNextStep(); });
  onCommandCode(kAdvanced, ui::bn::Clicked, [this] { ToggleAdvanced(this); });
  // OnNextStep clears the highlight before tracing, and this callback restores it each time the
  // dialog reappears.
  blockMainFrameWhileShown([this](bool shown) {
    if (shown) highlightItems(1);
  });
}

CPipeLineSel::~CPipeLineSel() {
  // The list boxes can only be queried while the window exists; emptyLists also unhighlights the
  // groups and frees their arrays.
  if (m_hWnd) emptyLists();
  // Steps disable the main frame on failed checks, so it is re-enabled here whatever the outcome.
  if (ui::Wnd* frame = ui::mainFrame()) frame->EnableWindow(true);
}

void CPipeLineSel::DoDataExchange(ui::DataExchange* dx) {
  CComponentConv::DoDataExchange(dx);
  ui::DDX_Control(dx, kPipeList, pipeList);
  ui::DDX_Control(dx, kCountList, countList);
  ui::DDX_Text(dx, kMerge, mergeDistance);
  ui::DDX_Text(dx, kConnect, connectDistance);
}

bool CPipeLineSel::OnInitDialog() {
  CComponentConv::OnInitDialog();
  CollapseAdvanced(this);
  CheckDlgButton(kByWidth, 1);
  CheckDlgButton(kByColour, 1);
  CheckDlgButton(kByLinetype, 0);
  pipeList.ResetContent();
  countList.ResetContent();
  return true;
}

// The pointer is borrowed from owned_; items without data answer null, and callers check for that.
cad::ObjectIdArray* CPipeLineSel::item(const ui::ListBox& list, int i) const {
  return static_cast<cad::ObjectIdArray*>(list.GetItemDataPtr(i));
}

// The ids are unhighlighted before the owning unique_ptr is erased, because after the erase the
// item's pointer dangles. The string is removed last.
void CPipeLineSel::deleteItem(ui::ListBox& list, int i) {
  if (cad::ObjectIdArray* ids = item(list, i)) {
    HighlightEntities(*ids, 0);
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [&](const auto& p) { return p.get() == ids; }),
                 owned_.end());
  }
  list.DeleteString(i);
}

// The floor is remembered from the first id before ids is moved. Boxing the array in a unique_ptr
// keeps the item's pointer valid when owned_ reallocates.
int CPipeLineSel::addItem(bool pipes, const std::wstring& label, cad::ObjectIdArray ids) {
  ui::ListBox& list = pipes ? pipeList : countList;
  if (!ids.empty()) RememberPickFloor(ids.front());
  owned_.push_back(std::make_unique<cad::ObjectIdArray>(std::move(ids)));
  const int at = list.AddString(label);
  list.SetItemDataPtr(at, owned_.back().get());
  return at;
}

void CPipeLineSel::emptyLists() {
  // Deleting from the last index down keeps the remaining indices valid after each DeleteString.
  for (int i = pipeList.GetCount() - 1; i >= 0; --i) deleteItem(pipeList, i);
  for (int i = countList.GetCount() - 1; i >= 0; --i) deleteItem(countList, i);
}

bool CPipeLineSel::listed(const ui::ListBox& list, cad::ObjectId id) const {
  for (int i = 0; i < list.GetCount(); ++i)
    if (const cad::ObjectIdArray* ids = item(list, i); ids && ContainsId(*ids, id)) return true;
  return false;
}

std::vector<cad::ObjectIdArray> CPipeLineSel::itemIds(bool pipes) const {
  const ui::ListBox& list = pipes ? pipeList : countList;
  std::vector<cad::ObjectIdArray> out;
  for (int i = 0; i < list.GetCount(); ++i)
    if (const cad::ObjectIdArray* ids = item(list, i); ids && !ids->empty()) out.push_back(*ids);
  return out;
}

// The order of the checks decides the message: a component layer first, then a duplicate, then the
// area.
std::wstring CPipeLineSel::pickFault(const ui::ListBox& list, cad::ObjectId picked, const std::wstring& layer,
                                     const std::unordered_set<cad::ObjectId>& area) const {
  if (std::wstring why = NonSourceFault(picked, layer, L"构件图层无需或不能转换，请重新选择！"); !why.empty()) return why;
  if (listed(list, picked)) return L"图层已经选择！";
  if (!area.count(picked)) return L"实体不在转换区域内，请重新选择！";
  return {};
}

namespace {

// The linework circuits are traced along: lines, lightweight polylines, arcs.
bool isWiringClass(const std::wstring& className) {
  return className == L"AcDbLine" || className == L"AcDbPolyline" || className == L"AcDbArc";
}

}  // namespace

cad::ObjectIdArray CPipeLineSel::groupOf(const std::wstring& layer, const std::wstring& cls,
                                          const std::function<bool(const cad::Entity*)>& alike) const {
  cad::ObjectIdArray group;
  // Walking the area backwards gives the group in last-to-first order.
  for (auto it = areaIds.rbegin(); it != areaIds.rend(); ++it) {
    cad::ObjectPtr<cad::Entity> ent(*it, cad::OpenMode::ForRead);
    if (!ent || ent->layer() != layer || !alike(ent.get())) continue;
    // Wiring drawn in lines, polylines and arcs on one layer is one group.
    const std::wstring kind = EntityClassName(ent.get());
    // Picking a polyline on layer W also takes W's lines and arcs. Any other class, such as a
    // text, must match exactly.
    if (kind == cls || (isWiringClass(kind) && isWiringClass(cls))) group.push_back(*it);
  }
  if (!group.empty()) HighlightEntities(group, 1);
  return group;
}

void CPipeLineSel::highlightItems(int flag) const {
  for (bool pipes : {true, false})
    for (const auto& ids : itemIds(pipes)) HighlightEntities(ids, flag);
}

void CPipeLineSel::OnCancel() {
  emptyLists();
  ui::Dialog::OnCancel();
}

void CPipeLineSel::OnPickPipes() {
  UpdateData(true);
  ShowWindow(ui::sw::Hide);
  focusDrawing();
  // The filter boxes are read once, so changes made during picking take effect on the next pick
  // command.
  const bool byWidth = IsDlgButtonChecked(kByWidth) != 0, byColour = IsDlgButtonChecked(kByColour) != 0;
  const bool byLinetype = IsDlgButtonChecked(kByLinetype) != 0;
  const std::unordered_set<cad::ObjectId> area(areaIds.begin(), areaIds.end());
  std::wstring cls, layer, linetype;
  int colour = 0;
  double sw = 0, ew = 0;
  // What the list cannot take is refused by the host with the pick.
  auto usable = [&](cad::ObjectId hit) -> std::wstring {
    sw = ew = 0;
    {
      cad::ObjectPtr<cad::Curve> c(hit, cad::OpenMode::ForRead);
      if (!c) return L"实体类型不符合，请重新选择！";
      if (auto* pl = cad::cast<cad::Polyline>(c.get())) {
        // A width of -1 equals no width the filter accepts. With the width filter on, such a pick
        // groups nothing and is skipped.
        if (pl->getWidthsAt(0, sw, ew) != cad::Status::Ok) sw = ew = -1.0;
      } else if (auto* p2 = cad::cast<cad::Polyline2d>(c.get())) {
        sw = p2->defaultStartWidth();
        ew = p2->defaultEndWidth();
      }
      cls = EntityClassName(c.get());
      layer = c->layer();
      colour = c->colorIndex();
      linetype = c->linetype();
    }
    return pickFault(pipeList, hit, layer, area);
  };
  // Picking repeats until the prompt answers anything but normal, and each accepted pick adds at
  // most one item.
  for (cad::ObjectId picked; PickConvEntity(L"\n请选择：", picked, usable) == ed::kNormal;) {
    cad::ObjectIdArray group = groupOf(layer, cls, [&](const cad::Entity* ent) {
      if (byColour && ent->colorIndex() != colour) return false;
      if (byLinetype && ent->linetype() != linetype) return false;
      if (!byWidth) return true;
      if (auto* pl = cad::cast<cad::Polyline>(ent)) {
        double s = 0, e = 0;
        return pl->getWidthsAt(0, s, e) == cad::Status::Ok && s == sw && e == ew;
      }
      if (auto* p2 = cad::cast<cad::Polyline2d>(ent)) return p2->defaultStartWidth() == sw && p2->defaultEndWidth() == ew;
      // A picked line or arc leaves both widths at 0, so like lines and arcs join. A polyline
      // joins only through its own branch above.
      return sw == 0 && ew == 0;  // a line or an arc has width 0
    });
    if (group.empty()) continue;
    // Layer "ZEB_W" with widths 0 and 0, colour 1 and linetype "Continuous" gives
    // "W+线宽(0,0)+颜色(1)+线型(Continuous)". %.0f rounds the widths, and swprintf cuts the label at 512
    // characters.
    wchar_t label[512];
    std::swprintf(label, 512, L"%ls+线宽(%.0f,%.0f)+颜色(%d)+线型(%ls)", shownLayer(layer).c_str(), sw, ew, colour,
                  linetype.c_str());
    addItem(true, label, std::move(group));
  }
  ShowWindow(ui::sw::Show);
}

void CPipeLineSel::OnPickCounts() {
  UpdateData(true);
  ShowWindow(ui::sw::Hide);
  focusDrawing();
  const std::unordered_set<cad::ObjectId> area(areaIds.begin(), areaIds.end());
  std::wstring cls, layer;
  int colour = 0;
  auto usable = [&](cad::ObjectId hit) -> std::wstring {
    {
      cad::ObjectPtr<cad::Entity> ent(hit, cad::OpenMode::ForRead);
      if (!ent || !(cad::isKindOf<cad::Text>(ent.get()) || cad::isKindOf<cad::BlockReference>(ent.get())))
        return L"实体类型不符合，请重新选择！";
      cls = EntityClassName(ent.get());
      layer = ent->layer();
      colour = ent->colorIndex();
    }
    return pickFault(countList, hit, layer, area);
  };
  for (cad::ObjectId picked; PickConvEntity(L"\n请选择：", picked, usable) == ed::kNormal;) {
    // Annotations are grouped by layer, exact class and colour only.
    cad::ObjectIdArray group = groupOf(layer, cls, [&](const cad::Entity* ent) { return ent->colorIndex() == colour; });
    if (group.empty()) continue;
    addItem(false, shownLayer(layer), std::move(group));
  }
  ShowWindow(ui::sw::Show);
}

void CPipeLineSel::OnDeleteItem(bool pipes) {
  ui::ListBox& list = pipes ? pipeList : countList;
  const int sel = list.GetCurSel();
  if (sel >= 0) deleteItem(list, sel);
}

void CPipeLineSel::OnMeasure(bool merge) {
  ShowWindow(ui::sw::Hide);
  Point3d p1, p2;
  if (ed::getPoint(nullptr, L"\n选择第一个点", p1) == ed::kNormal &&
      ed::getPoint(&p1, L"\n选择第二个点", p2) == ed::kNormal) {
    UpdateData(true);
    (merge ? mergeDistance : connectDistance) = RoundTo(p1.distanceTo(p2), 1);
    UpdateData(false);
  }
  ShowWindow(ui::sw::Show);
}

void CPipeLineSel::OnModifyArea() {
  emptyLists();
  UiResourceScope resources;
  ModifyConvArea(this);
}

void CPipeLineSel::OnNextStep() {
  // The main frame is usable only while this step works, and every early return disables it again.
  ui::Wnd* frame = ui::mainFrame();
  if (frame) frame->EnableWindow(true);
  ZoomConvView(L"e");
  if (!UpdateData(true)) {
    if (frame) frame->EnableWindow(false);
    return;
  }
  // The negated comparison also refuses NaN, not only zero and negatives.
  if (!(mergeDistance > 0) || !(connectDistance > 0)) {
    ed::printText(L"\n最大合并距离和最大连接距离须大于0！\n");
    if (frame) frame->EnableWindow(false);
    return;
  }
  if (RefuseField(this, kMerge, TypedLengthFault(mergeDistance, L"最大合并距离")) ||
      RefuseField(this, kConnect, TypedLengthFault(connectDistance, L"最大连接距离"))) {
    if (frame) frame->EnableWindow(false);
    return;
  }
  cad::ObjectIdArray wiring;
  for (const auto& ids : itemIds(true)) wiring.insert(wiring.end(), ids.begin(), ids.end());
  // The wiring and its count texts belong to the floor they were picked on:
  // traced here, that floor's wiring would be cut and this floor would get
  // its circuits. Neither drawing changes; the picks stay listed.
  cad::ObjectIdArray picked = wiring;
  for (const auto& ids : itemIds(false)) picked.insert(picked.end(), ids.begin(), ids.end());
  // On refusal, this dialog is re-enabled so the user can change the picks.
  if (!PicksBelongToWorkingDrawing(picked, L"回路的对象")) {
    if (frame) frame->EnableWindow(false);
    EnableWindow(true);
    return;
  }
  // Wiring that lies beyond the drawing's range belongs to no building: it
  // is named and left as it is, the rest traced.
  {
    cad::ObjectIdArray outside;
    PointList pts;
    BulgeList bulges;
    // Wiring whose vertices cannot be read is kept and traced. Only wiring proven outside the
    // drawing is removed and reported.
    std::erase_if(wiring, [&](cad::ObjectId id) {
      if (GetEntityVertices(id, pts, bulges) != cad::Status::Ok || SourceWithinDrawing(pts)) return false;
      outside.push_back(id);
      return true;
    });
    ReportSourcesOutsideDrawing(outside);
  }
  highlightItems(0);
  CircuitTraceOptions options;
  options.merge = mergeDistance;
  options.connect = connectDistance;
  // The shift carries traced geometry from the source base point to the target base point.
  options.shift = geom::Vector3d(targetX - sourceX, targetY - sourceY, 0);
  CircuitTraceResult traced = TraceCircuits(wiring, options);
  if (!traced.ok) {
    // Nothing was changed: the message says why and the picks stay listed.
    ed::printText(traced.message);
    highlightItems(1);
    if (frame) frame->EnableWindow(false);
    EnableWindow(true);
    return;
  }
  // Cut wiring is replaced by its pieces in the lists and in the area, so a
  // later 下一步 finds the same wiring.
  for (const auto& [origin, parts] : traced.replaced) {
    for (int i = 0; i < pipeList.GetCount(); ++i) {
      cad::ObjectIdArray* ids = item(pipeList, i);
      if (!ids) continue;
      auto at = std::find(ids->begin(), ids->end(), origin);
      if (at == ids->end()) continue;
      at = ids->erase(at);
      ids->insert(at, parts.begin(), parts.end());
    }
    auto at = std::find(areaIds.begin(), areaIds.end(), origin);
    if (at != areaIds.end()) areaIds.erase(at);
    areaIds.insert(areaIds.end(), parts.begin(), parts.end());
  }
  ZoomConvView(L"e");
  ShowWindow(ui::sw::Hide);
  // Any earlier second-step dialog is destroyed before a new one is made.
  DestroyConvDialog(g_pipeLineConvDlg);
  UiResourceScope resources;
  auto* step2 = new CPipeLineConv;
  // The traced result is set before Create, so the dialog's initialisation can already read it.
  step2->traced = std::move(traced.traced);
  // If creation fails, the new dialog is deleted and this step is shown again with its picks
  // intact. Otherwise g_pipeLineConvDlg holds it.
  if (!step2->Create(kConvTemplate, ui::mainFrame())) {
    delete step2;
    ed::printText(L"\n转换对话框无法打开。\n");
    ShowWindow(ui::sw::Show);
    return;
  }
  g_pipeLineConvDlg = step2;
  step2->CenterWindow(ui::mainFrame());
  // The base points and the area, including the cut pieces, are handed over after creation.
  step2->sourceX = sourceX;
  step2->sourceY = sourceY;
  step2->targetX = targetX;
  step2->targetY = targetY;
  step2->SetAreaIds(areaIds);
  ed::print(L"\n找到%d个回路", step2->rowList.GetItemCount());
  step2->ShowWindow(ui::sw::Show);
}
