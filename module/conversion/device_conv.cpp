/*
 * Converts picked block references, circles and two-arc polyline circles into point components. In
 * the dialog, each pick gathers entities like it into a row of the list, and each row carries
 * category, name, number, elevation, layer and colour. Each row's item data holds a heap array of
 * its entity ids. Picking again changes these arrays, and conversion takes them over and frees
 * them. CDeviceEdit edits the selected row of the one dialog kept in g_deviceConvDlg.
 * ConvertDeviceRows places one component per source, shifted from the source to the target place,
 * and skips duplicates near an existing component of the same name. It reports what it left and
 * then closes the dialog.
 */
#include "module/conversion/device_conv.h"
#include "module/conversion/source_curves.h"
#include "module/conversion/pick_floors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "module/conversion/conversion_dialogs.h"
#include "module/model/component_types.h"
#include "module/model/device_reach.h"
#include "module/model/module_resources.h"
#include "module/model/picking.h"
#include "module/model/point_blocks.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/point_grid.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/prompts.h"
#include "platform/editor/selection.h"

using namespace device_ids;

namespace {

// The refusal to convert rows picked in another drawing than the current
// one (below).
bool RowsBelongToWorkingDrawing(const CNewListCtrl& list);

// Selects the first item when there is any; an empty list leaves no selection, which selectedText
// reads as an empty string.
void fillCombo(ui::ComboBox& combo, const StringArray& items) {
  combo.ResetContent();
  for (const auto& s : items) combo.AddString(s);
  if (combo.GetCount() > 0) combo.SetCurSel(0);
}

// GetCurSel is negative when nothing is selected, so an empty combo or one without a selection
// gives an empty string.
std::wstring selectedText(const ui::ComboBox& combo) {
  const int sel = combo.GetCurSel();
  return sel >= 0 ? combo.GetLBText(sel) : std::wstring();
}

// The layer's own colour index stands in for entities coloured by layer (256) or by block (0)
// wherever this file shows or compares colours.
int layerColourIndex(const std::wstring& layer) {
  cad::Color c;
  GetLayerColor(layer, c, nullptr);
  return c.colorIndex();
}

// rfind from position 0 is a starts-with test: "ZEB_灯具" shows as "灯具", while "0" or any other
// layer stays as it is. BeginCellEdit puts the prefix back.
std::wstring withoutSourcePrefix(const std::wstring& layer) {
  return layer.rfind(L"ZEB_", 0) == 0 ? layer.substr(4) : layer;
}

cad::Database* workingDb() { return ed::docManager().curDocument()->database(); }

// The numbers of a name: the current floor's, then those of the rows of
// that name not yet listed.
void fillNumbers(ui::ComboBox& combo, const CNewListCtrl* rows, const std::wstring& name,
                 const std::wstring& emptyFallback) {
  // The floor's numbers come first and row numbers are added after them. When neither source has
  // any, a name with suffix "1" falls back to, for example, "灯1".
  StringArray numbers;
  // An empty name reads nothing, so the combo then stays empty even with rows.
  if (!name.empty()) ReadFloorGjField(numbers, winlib::CmbGetName(L"楼层"), name, L"", L"编号");
  combo.ResetContent();
  for (const auto& n : numbers) combo.AddString(n);
  if (rows)
    for (int r = 0; r < rows->GetItemCount(); ++r)
      if (rows->GetItemText(r, kColName) == name) {
        const std::wstring n = rows->GetItemText(r, kColNumber);
        // Empty numbers and numbers already in the combo are not added a second time.
        if (!n.empty() && combo.FindString(-1, n) < 0) combo.AddString(n);
      }
  // The fallback is added only for a real name, so an empty name leaves the number combo empty.
  if (combo.GetCount() == 0 && !name.empty()) combo.AddString(emptyFallback);
  if (combo.GetCount() > 0) combo.SetCurSel(0);
}

// The attribute key of a block reference: "@" and the text of every visible
// attribute, in order.
std::wstring attributeKey(const cad::BlockReference* ref) {
  // Invisible attributes are left out; a block whose visible attributes read "A" and "B" gets
  // "@A@B", and one with none gets an empty key.
  std::wstring key;
  for (cad::ObjectId a : ref->attributeIds()) {
    cad::ObjectPtr<cad::Attribute> attr(a, cad::OpenMode::ForRead);
    if (attr && !attr->isInvisible()) key += L"@" + attr->textString();
  }
  return key;
}

}  // namespace

// Each list is built once, on the first call, and kept in a function-local static. Any discipline
// other than plumbing or HVAC gets the electrical list.
const StringArray& DeviceCategories(int discipline) {
  static const StringArray plumbing = GjDeviceCategories(GjDiscipline::Plumbing);
  static const StringArray electrical = GjDeviceCategories(GjDiscipline::Electrical);
  static const StringArray hvac = GjDeviceCategories(GjDiscipline::Hvac);
  switch (discipline) {
    case kPlumbing: return plumbing;
    case kHvac: return hvac;
    default: return electrical;
  }
}

// The lists are searched plumbing first, so a category found in two lists counts as plumbing. A
// category in no list counts as electrical.
int DisciplineOfCategory(const std::wstring& category) {
  for (int d : {kPlumbing, kElectrical, kHvac}) {
    const StringArray& cats = DeviceCategories(d);
    if (std::find(cats.begin(), cats.end(), category) != cats.end()) return d;
  }
  return kElectrical;
}

// Only polylines with exactly three points and two arcs whose bulges are close to ±1 (half
// circles) pass. The two bulges must also match in sign: bulges 1 and 1 pass, while 1 and -1 (an S
// shape) do not. The tolerance is 0.01.
bool IsPolylineCircle(const cad::Entity* ent) {
  const auto* pl = cad::cast<cad::Polyline>(ent);
  if (!pl) return false;
  PointList pts;
  BulgeList bulges;
  GetEntityVerticesOpen(pl, pts, bulges);
  if (pts.size() != 3 || bulges.size() < 2) return false;
  return std::fabs(std::fabs(bulges[0]) - 1) < 0.01 && std::fabs(bulges[0] - bulges[1]) < 0.01;
}

// Binds the three combos as controls and as texts, so typeText, nameText and codeText hold the
// typed or selected text after UpdateData(true).
void DeviceSettings::exchange(ui::DataExchange* dx) {
  ui::DDX_Control(dx, kCategory, typeCombo);
  ui::DDX_Control(dx, kName, nameCombo);
  ui::DDX_Control(dx, kNumber, codeCombo);
  ui::DDX_CBString(dx, kCategory, typeText);
  ui::DDX_CBString(dx, kName, nameText);
  ui::DDX_CBString(dx, kNumber, codeText);
  ui::DDX_Text(dx, kElevation, elevation);
}

// The number is checked first, and || stops there, so only the first refused field is reported.
// True means the values must not be used.
bool DeviceSettings::refused(ui::Wnd* dlg) const {
  return RefuseField(dlg, kNumber, GjNumberFault(codeText)) ||
         RefuseField(dlg, kElevation, TypedLengthFault(elevation));
}

// Nothing happens when the checked radio is already the discipline or when no radio is checked
// (0). Otherwise the category combo is refilled, and that change runs on down through names and
// numbers.
void DeviceSettings::disciplineChanged(ui::Wnd* dlg, const CNewListCtrl* rows, const std::wstring& suffix) {
  const int checked = dlg->GetCheckedRadioButton(kPlumbing, kHvac);
  if (checked == discipline || checked == 0) return;
  fillCombo(typeCombo, DeviceCategories(checked));
  discipline = checked;
  categoryChanged(rows, suffix);
}

// An empty category yields no names, so the name combo and then the number combo end up empty.
void DeviceSettings::categoryChanged(const CNewListCtrl* rows, const std::wstring& suffix) {
  StringArray names;
  const std::wstring category = selectedText(typeCombo);
  if (!category.empty()) ExpandGjCategories(category, names);
  fillCombo(nameCombo, names);
  nameChanged(rows, suffix);
}

void DeviceSettings::nameChanged(const CNewListCtrl* rows, const std::wstring& suffix) {
  const std::wstring name = selectedText(nameCombo);
  fillNumbers(codeCombo, rows, name, name + suffix);
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

CDeviceConv::CDeviceConv() : CComponentConv(kTemplate) {
  // The three discipline radios share one handler. Pick, convert, edit and advanced run the row
  // and conversion work below.
  for (int id : {kPlumbing, kElectrical, kHvac}) onCommandCode(id, ui::bn::Clicked, [this] { OnDiscipline(); });
  onCommandCode(kCategory, ui::cbn::SelChange, [this] { OnCategoryChange(); });
  onCommandCode(kName, ui::cbn::SelChange, [this] { OnNameChange(); });
  onCommandCode(kNumber, ui::cbn::DropDown, [this] { OnNumberDropDown(); });
  onCommandCode(kPickElevation, ui::bn::Clicked, [this] { OnPickElevation(); });
  onCommandCode(kPickNumber, ui::bn::Clicked, [this] { OnPickNumber(); });
  onCommandCode(kPick, ui::bn::Clicked, [this] { PickDeviceRows(); });
  onCommandCode(kConvert, ui::bn::Clicked, [this] { ConvertDeviceRows(this); });
  onCommandCode(kEditRow, ui::bn::Clicked, [this] { EditDeviceRow(); });
  onCommandCode(kAdvanced, ui::bn::Clicked, [this] { ToggleAdvanced(this); });
}

// The base class exchanges first, then the row list, then the settings shared with CDeviceEdit.
void CDeviceConv::DoDataExchange(ui::DataExchange* dx) {
  CComponentConv::DoDataExchange(dx);
  ui::DDX_Control(dx, kList, rowList);
  exchange(dx);
}

// Starts as electrical with the "照明器具" names. discipline is set to the checked radio, so
// disciplineChanged does nothing until another radio is chosen. The final UpdateData(true) reads
// the filled combos back into the text fields.
bool CDeviceConv::OnInitDialog() {
  CComponentConv::OnInitDialog();
  CollapseAdvanced(this);
  setUpRowList({{L"序号", 40}, {L"构件类型", 85}, {L"构件名称", 85}, {L"构件编号", 85}, {L"标高", 75}, {L"图层", 80},
                {L"颜色", 80}},
               kColColour);
  LoadCurFloorLevels();
  // The default elevation is g_floorHeight, read after LoadCurFloorLevels has run;
  // UpdateData(false) shows it before the combos are filled.
  elevation = g_floorHeight;
  UpdateData(false);
  CheckRadioButton(kPlumbing, kHvac, kElectrical);
  discipline = kElectrical;
  fillCombo(typeCombo, DeviceCategories(kElectrical));
  StringArray names;
  ExpandGjCategories(L"照明器具", names);
  fillCombo(nameCombo, names);
  fillNumbers(codeCombo, nullptr, names.empty() ? L"" : names[0], (names.empty() ? L"" : names[0]) + L"1");
  // Matching by layer, shape and attributes starts on, and matching by rotation starts off.
  CheckDlgButton(kByLayer, 1);
  CheckDlgButton(kByShape, 1);
  CheckDlgButton(kByAttributes, 1);
  CheckDlgButton(kByRotation, 0);
  UpdateData(true);
  return true;
}

// Each change handler reads the combos back afterwards, so the text fields follow the cascade. The
// main dialog uses an empty suffix, so a name without numbers offers the name itself.
void CDeviceConv::OnDiscipline() {
  disciplineChanged(this, &rowList, L"");
  UpdateData(true);
}

void CDeviceConv::OnCategoryChange() {
  categoryChanged(&rowList, L"");
  UpdateData(true);
}

void CDeviceConv::OnNameChange() {
  nameChanged(&rowList, L"");
  UpdateData(true);
}

// Before the list drops down, numbers of listed rows with the selected name are added. Unlike
// fillNumbers, this adds an empty number too.
void CDeviceConv::OnNumberDropDown() {
  const std::wstring name = selectedText(nameCombo);
  for (int r = 0; r < rowList.GetItemCount(); ++r)
    if (rowList.GetItemText(r, kColName) == name) {
      const std::wstring n = rowList.GetItemText(r, kColNumber);
      if (codeCombo.FindString(-1, n) < 0) codeCombo.AddString(n);
    }
}

// The dialog hides so the drawing can take the pick. The picked value goes into the edit with one
// decimal and reaches elevation only at the next UpdateData(true).
void CDeviceConv::OnPickElevation() {
  ShowWindow(ui::sw::Hide);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  double elev = 0;
  if (PickGjElevation(elev)) SetDlgItemText(kElevation, FormatNumber(elev, 1));
  ShowWindow(ui::sw::Show);
}

// Repeats the pick until a text is taken, the pick is cancelled, or the watched finish key ends
// it. A text not found leaves the number combo as it was.
void CDeviceConv::OnPickNumber() {
  ShowWindow(ui::sw::Hide);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  std::wstring text;
  for (;;) {
    // Reset before every pick so a key seen during an earlier pick cannot end this one.
    g_pickWatchFlag = WatchedKey::None;
    ed::registerWatchWinMsg(&WatchPickKeys);
    cad::ObjectId id;
    geom::Point3d pt;
    // Anything but a text is refused by the host with the pick.
    ed::initPickCheck([](cad::ObjectId hit, const geom::Point3d&) {
      cad::ObjectPtr<cad::Text> t(hit, cad::OpenMode::ForRead);
      // Attributes are texts too, so they are refused explicitly. An empty message accepts the
      // hit.
      return !t || cad::isKindOf<cad::Attribute>(t.get()) ? std::wstring(L"不是文本实体") : std::wstring();
    });
    const int rc = ed::entSel(L"\n请选择文本", id, pt);
    ed::removeWatchWinMsg(&WatchPickKeys);
    if (rc == ed::kCancel) break;
    // Any other result, such as an empty pick, tries again unless the finish key was pressed
    // meanwhile.
    if (rc != ed::kNormal) {
      if (g_pickWatchFlag == WatchedKey::Finish) break;
      continue;
    }
    cad::ObjectPtr<cad::Text> t(id, cad::OpenMode::ForRead);
    if (t) text = t->textString();  // the pick's check took a text
    break;
  }
  if (!text.empty()) codeCombo.SetWindowText(text);
  ShowWindow(ui::sw::Show);
}

// Collects into out the entities of the conversion area that are like the picked one. A candidate
// must be visible and have the same raw colour index, so a by-layer entity matches only other
// by-layer entities. It must also be on the same layer when byLayer is set. The picked entity is
// itself collected when it matches.
void FindSimilarDevices(CDeviceConv* dlg, int colourIndex, cad::ObjectIdArray* out, cad::ObjectId picked,
                        const std::wstring& layer, bool byLayer, bool byShape, bool byRotation,
                        bool byAttributes) {
  out->clear();
  // A layer that is not a source layer yields no entities at all.
  if (!IsSourceLayer(layer)) return;
  enum class Kind { Block, Circle, PolyCircle, Other } kind = Kind::Other;
  cad::ObjectId blockDef;
  double rotation = 0, radius = 0;
  std::wstring key;
  {
    cad::ObjectPtr<cad::Entity> ent(picked, cad::OpenMode::ForRead);
    if (!ent) return;
    if (auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
      kind = Kind::Block;
      blockDef = ref->blockTableRecord();
      rotation = ref->rotation();
      if (byAttributes) key = attributeKey(ref);
    } else if (auto* c = cad::cast<cad::Circle>(ent.get())) {
      kind = Kind::Circle;
      radius = c->radius();
    } else if (IsPolylineCircle(ent.get())) {
      kind = Kind::PolyCircle;
    }
  }
  if (kind == Kind::Other) return;
  // A set for quick tests; out still follows model-space order, not the order of areaIds.
  const std::unordered_set<cad::ObjectId> area(dlg->areaIds.begin(), dlg->areaIds.end());
  for (cad::ObjectId id : workingDb()->modelSpaceEntities()) {
    if (!area.count(id)) continue;
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent || !ent->visible() || ent->colorIndex() != colourIndex) continue;
    if (byLayer && ent->layer() != layer) continue;
    bool match = false;
    switch (kind) {
      case Kind::Block:
        if (auto* ref = cad::cast<cad::BlockReference>(ent.get()))
          match = (!byShape || ref->blockTableRecord() == blockDef) && (!byRotation || ref->rotation() == rotation) &&
                  (!byAttributes || attributeKey(ref) == key);
        break;
      case Kind::Circle:
        // Circles within 3 of the picked radius count as the same shape; with byShape off, every
        // circle qualifies.
        if (auto* c = cad::cast<cad::Circle>(ent.get())) match = !byShape || std::fabs(c->radius() - radius) <= 3.0;
        break;
      // Polyline circles are never compared by size.
      case Kind::PolyCircle: match = IsPolylineCircle(ent.get()); break;
      default: break;
    }
    if (match) out->push_back(id);
  }
}

// Gives the distinct colour texts of the entities on the layer, as the colour cell's choices. With
// a layer colour of 3, a by-layer entity gives "3(随层)", a by-block entity "3(随块)" and an entity
// coloured 5 gives "5". A layer with no entity offers only "3".
void ListLayerColours(StringArray& out, const std::wstring& layer) {
  out.clear();
  const int layerColour = layerColourIndex(layer);
  bool any = false;
  for (cad::ObjectId id : workingDb()->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent || ent->layer() != layer) continue;
    any = true;
    const int c = ent->colorIndex();
    std::wstring text = c == 256 ? std::to_wstring(layerColour) + L"(随层)"
                        : c == 0 ? std::to_wstring(layerColour) + L"(随块)"
                                 : std::to_wstring(c);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  if (!any) out.push_back(std::to_wstring(layerColour));
}

// Each pick either adds a row or, when the picked entity is already listed, takes its group out of
// the list. With Shift held, only the picked entity forms the group.
void CDeviceConv::PickDeviceRows() {
  // Stops before hiding when a field cannot be read or is refused, so the fields stay as typed.
  if (!UpdateData(true) || refused(this)) return;
  ShowWindow(ui::sw::Hide);
  if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
  const bool byLayer = IsDlgButtonChecked(kByLayer) != 0, byShape = IsDlgButtonChecked(kByShape) != 0;
  const bool byRotation = IsDlgButtonChecked(kByRotation) != 0, byAttrs = IsDlgButtonChecked(kByAttributes) != 0;
  const std::unordered_set<cad::ObjectId> area(areaIds.begin(), areaIds.end());
  std::wstring layer;
  int colour = 0;
  // An entity outside the area, one that is no block or circle, or one of
  // a component or a layer without sources is refused by the host.
  auto device = [&](cad::ObjectId hit) -> std::wstring {
    if (!area.count(hit)) return L"实体不在转换区域内，请重新选择！";
    {
      cad::ObjectPtr<cad::Entity> ent(hit, cad::OpenMode::ForRead);
      if (!ent || (!cad::isKindOf<cad::BlockReference>(ent.get()) && !cad::isKindOf<cad::Circle>(ent.get()) &&
                   !IsPolylineCircle(ent.get())))
        return L"不是块状实体或圆，请重新选择！";
      layer = ent->layer();
      colour = ent->colorIndex();
    }
    // Components already made (on their own layers) are never sources, also
    // when only the one entity is taken.
    return NonSourceFault(hit, layer, L"目前选择的是算量构件，不能转换！");
  };
  for (cad::ObjectId picked; PickConvEntity(L"\n请选择对象:", picked, device) == ed::kNormal;) {
    cad::ObjectIdArray group;
    if (ed::asyncKeyState(ed::kVkShift) != 0)
      group.push_back(picked);
    else
      FindSimilarDevices(this, colour, &group, picked, layer, byLayer, byShape, byRotation, byAttrs);
    // An empty group, for example from a layer without sources, changes no row.
    if (group.empty()) continue;
    // Maps each listed entity to its row; emplace keeps the first row if an id were listed twice.
    std::unordered_map<cad::ObjectId, int> rowOf;
    for (int r = 0; r < rowList.GetItemCount(); ++r)
      if (cad::ObjectIdArray* ids = rowList.rowIds(r))
        for (cad::ObjectId id : *ids) rowOf.emplace(id, r);
    const bool listedBefore = rowOf.count(picked) > 0;
    const std::unordered_set<cad::ObjectId> inGroup(group.begin(), group.end());
    // Rows are walked from the last one so DeleteConvRow does not shift rows still to be visited.
    // Every group entity leaves its old row and loses its highlight. A row left empty is deleted.
    for (int r = rowList.GetItemCount() - 1; r >= 0; --r) {
      cad::ObjectIdArray* ids = rowList.rowIds(r);
      if (!ids) continue;
      // A new array is made for each row and deleted again when the row keeps all of its ids or
      // none of them.
      auto* rest = new cad::ObjectIdArray;
      for (cad::ObjectId id : *ids) {
        if (inGroup.count(id))
          HighlightEntity(id, 0);
        else
          rest->push_back(id);
      }
      if (rest->size() == ids->size()) {
        delete rest;
      } else if (rest->empty()) {
        delete rest;
        DeleteConvRow(&rowList, r);
      } else {
        rowList.setRowIds(r, rest);
      }
    }
    if (ui::Wnd* view = ui::drawingView()) view->SetFocus();
    // A group whose picked entity was listed before is not listed again, so this pick works as a
    // deselection.
    if (listedBefore) {
      HighlightEntities(group, 0);
      UpdateConvertButton();
      continue;
    }
    HighlightEntities(group, 1);
    AddRow(group, layer, std::to_wstring(colour));
  }
  ed::removeWatchWinMsg(&WatchConvPickMsg);
  ShowWindow(ui::sw::Show);
}

// Reads the current fields so the row takes the values shown at the time of the pick. A colour of
// "256" is shown as the layer colour, for example "1(随层)". Any other colour, by-block 0 included,
// is shown as its number.
void CDeviceConv::AddRow(cad::ObjectIdArray ids, const std::wstring& layer, const std::wstring& colour) {
  UpdateData(true);
  const int n = rowList.GetItemCount();
  std::wstring colourText = colour;
  if (colour == L"256") colourText = std::to_wstring(layerColourIndex(layer)) + L"(随层)";
  rowList.InsertItem(n, std::to_wstring(n + 1));
  rowList.SetItemText(n, kColCategory, typeText);
  rowList.SetItemText(n, kColName, nameText);
  rowList.SetItemText(n, kColNumber, codeText);
  rowList.SetItemText(n, kColElev, FormatNumber(elevation, 2));
  rowList.SetItemText(n, kColLayer, withoutSourcePrefix(layer));
  rowList.SetItemText(n, kColColour, colourText);
  if (!ids.empty()) RememberPickFloor(ids.front());
  // The row's item data owns this heap array of ids until the pick loop or the conversion replaces
  // it.
  rowList.SetItemData(n, reinterpret_cast<std::uintptr_t>(new cad::ObjectIdArray(std::move(ids))));
  UpdateConvertButton();
}

// True only when the picked block reference fits the row. Each of the row's entities must be a
// reference to the same definition on the same layer. Colours must match after by-layer is
// resolved, so an explicit 3 equals by-layer on a layer coloured 3. The row's text cells must also
// equal the current fields.
bool CDeviceConv::MatchRow(int row, cad::ObjectId picked, const cad::ObjectIdArray* rowIds) {
  cad::ObjectId def;
  std::wstring layer;
  int colour = 0;
  {
    cad::ObjectPtr<cad::BlockReference> ref(picked, cad::OpenMode::ForRead);
    if (!ref) return false;
    def = ref->blockTableRecord();
    layer = ref->layer();
    colour = ref->colorIndex();
  }
  auto colourOf = [](int c, const std::wstring& l) { return c == 256 ? layerColourIndex(l) : c; };
  if (rowIds)
    for (cad::ObjectId id : *rowIds) {
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (!ref || ref->blockTableRecord() != def || ref->layer() != layer) return false;
      if (colourOf(ref->colorIndex(), ref->layer()) != colourOf(colour, layer)) return false;
    }
  UpdateData(true);
  // The row's cells compared one by one (the elevation as the row shows it).
  return rowList.GetItemText(row, kColCategory) == typeText && rowList.GetItemText(row, kColName) == nameText &&
         rowList.GetItemText(row, kColNumber) == codeText &&
         rowList.GetItemText(row, kColElev) == FormatNumber(elevation, 2);
}

// Only the layer and colour columns open a combo. Layer choices are the source layers without
// "ZEB_". Colour choices come from the row's layer with the prefix put back, except for layer "0".
// The current cell is preselected, or nothing when it is not among the choices.
void CDeviceConv::BeginCellEdit(int row, int column) {
  StringArray choices;
  int colourMode = 0;
  if (column == kColLayer) {
    StringArray layers;
    GetLayerNames(layers, nullptr);
    for (const auto& l : layers)
      if (l.rfind(L"ZEB_", 0) == 0) choices.push_back(l.substr(4));
  } else if (column == kColColour) {
    std::wstring layer = rowList.GetItemText(row, kColLayer);
    if (layer != L"0") layer = L"ZEB_" + layer;
    ListLayerColours(choices, layer);
    colourMode = 1;
  } else {
    return;
  }
  const std::wstring cell = rowList.GetItemText(row, column);
  auto it = std::find(choices.begin(), choices.end(), cell);
  ShowCellCombo(&rowList, row, column, &choices, it == choices.end() ? -1 : int(it - choices.begin()), colourMode);
}

void CDeviceConv::EndCellEdit(ui::NotifyHeader* info, ui::LResult* result) { commitCellEdit(info, result); }

void CDeviceConv::UpdateConvertButton() { enableConvertWhileRows(); }

void CDeviceConv::EditDeviceRow() {
  UiResourceScope resources;
  CDeviceEdit editor;
  editor.DoModal();
}

// ---------------------------------------------------------------------------
// Row editor
// ---------------------------------------------------------------------------

CDeviceEdit::CDeviceEdit() : ui::Dialog(kEditTemplate, g_deviceConvDlg) {
  // The list is looked up at each change, so a main dialog that is gone gives a null list instead
  // of a stale one.
  auto rows = [] { return g_deviceConvDlg ? &g_deviceConvDlg->rowList : nullptr; };
  for (int id : {kPlumbing, kElectrical, kHvac})
    onCommandCode(id, ui::bn::Clicked, [this, rows] {
      // The editor's suffix "1" offers, for example, "灯1" for a name without numbers.
      disciplineChanged(this, rows(), L"1");
      UpdateData(true);
    });
  onCommandCode(kCategory, ui::cbn::SelChange, [this, rows] {
    categoryChanged(rows(), L"1");
    UpdateData(true);
  });
  onCommandCode(kName, ui::cbn::SelChange, [this, rows] {
    nameChanged(rows(), L"1");
    UpdateData(true);
  });
  onCommandCode(kEditOk, ui::bn::Clicked, [this] { OnConfirm(); });
  onCommandCode(conv_ids::kCancel, ui::bn::Clicked, [this] { OnCancel(); });
}

void CDeviceEdit::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  exchange(dx);
}

// Loads the selected row into the fields; without the main dialog or a selected row, the fields
// stay empty.
bool CDeviceEdit::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  if (!g_deviceConvDlg) return true;
  CNewListCtrl& list = g_deviceConvDlg->rowList;
  const int r = list.GetNextItem(-1, ui::lvni::Selected);
  if (r < 0) return true;
  const std::wstring category = list.GetItemText(r, kColCategory), name = list.GetItemText(r, kColName);
  const std::wstring number = list.GetItemText(r, kColNumber);
  discipline = DisciplineOfCategory(category);
  CheckRadioButton(kPlumbing, kHvac, discipline);
  fillCombo(typeCombo, DeviceCategories(discipline));
  // A category not in the list gives -1, and max turns that into the first category.
  typeCombo.SetCurSel(std::max(0, typeCombo.FindStringExact(-1, category)));
  StringArray names;
  ExpandGjCategories(selectedText(typeCombo), names);
  fillCombo(nameCombo, names);
  // A name not among the expanded names leaves the first name selected.
  const int nameAt = nameCombo.FindStringExact(-1, name);
  if (nameAt >= 0) nameCombo.SetCurSel(nameAt);
  fillNumbers(codeCombo, &list, name, name + L"1");
  // A row number the combo does not offer is added, so the row's own number can always be
  // selected.
  if (!number.empty() && codeCombo.FindStringExact(-1, number) < 0) codeCombo.AddString(number);
  codeCombo.SetCurSel(codeCombo.FindStringExact(-1, number));
  // An elevation cell that does not parse shows as 0.00.
  SetDlgItemText(kElevation, FormatNumber(ui::parseDouble(list.GetItemText(r, kColElev)).value_or(0), 2));
  UpdateData(true);
  return true;
}

// Writes only category, name, number and elevation; layer, colour and the row's entities stay.
// Without the main dialog it just closes.
void CDeviceEdit::OnConfirm() {
  if (g_deviceConvDlg) {
    // A field that cannot be read or taken keeps the dialog open, every
    // field as typed: closing would lose the row's new values.
    if (!UpdateData(true) || refused(this)) return;
    CNewListCtrl& list = g_deviceConvDlg->rowList;
    const int r = list.GetNextItem(-1, ui::lvni::Selected);
    if (r >= 0) {
      list.SetItemText(r, kColCategory, typeText);
      list.SetItemText(r, kColName, nameText);
      list.SetItemText(r, kColNumber, codeText);
      list.SetItemText(r, kColElev, FormatNumber(elevation, 2));
    }
  }
  EndDialog(ui::IDOK);
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

cad::ObjectId DeepCloneToLayer(const cad::ObjectIdArray& ids, const std::wstring& layer, cad::Database* db) {
  cad::Database* target = db ? db : workingDb();
  if (!target || ids.empty()) return {};
  GetOrCreateLayer(layer, target);
  cad::IdMapping mapping;
  if (target->deepCloneObjects(ids, target->modelSpaceId(), mapping) != cad::Status::Ok) return {};
  cad::ObjectId first;
  for (const auto& pair : mapping.pairs()) {
    if (!pair.isCloned) continue;
    cad::ObjectPtr<cad::Entity> ent(pair.value, cad::OpenMode::ForWrite);
    if (!ent) continue;
    ent->setLayer(layer, true);
    // Only the primary clone of the first id is returned; the clones of other or owned objects are
    // only moved to the layer.
    if (first.isNull() && pair.isPrimary && pair.key == ids.front()) first = pair.value;
  }
  return first;
}

namespace {

// The placed point components by name, each name in a plan grid, so that
// the duplicate test looks only at the few points near a position.
class PlacedPoints {
 public:
  // try_emplace builds a grid only for a name not seen before, with cells kDuplicateDeviceReach
  // wide in plan.
  void add(const std::wstring& name, const geom::Point3d& p) {
    byName_.try_emplace(name, kDuplicateDeviceReach, PointGrid::Cells::Plan).first->second.add(p, 0);
  }
  // True when no placed point of the name lies within kDuplicateDeviceReach
  // in plan.
  bool isFar(const std::wstring& name, const geom::Point3d& p) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return true;
    bool far = true;
    // Visits only the cells near p and compares plan distances strictly, so a point exactly at the
    // reach counts as far.
    it->second.visit(p, kDuplicateDeviceReach, [&](std::size_t, const geom::Point3d& q) {
      if (q.planDistanceTo(p) < kDuplicateDeviceReach) far = false;
    });
    return far;
  }

 private:
  std::unordered_map<std::wstring, PointGrid> byName_;
};

// The outcome of one source, counted by ConvertDeviceRows.
enum class Made { Ok, Skipped, Duplicate, Outside };

// Places one component of name for src, or says why none was placed. The block source keeps its
// definition, rotation and scale. Other sources get a generated "user$name$number" block, plus a
// clone of the source shifted onto the edge layer. Any failure after insertion erases what was
// made.
Made convertSource(cad::ObjectId src, const geom::Vector3d& shift, const std::wstring& name,
                   const std::wstring& number, double elevation, PlacedPoints& placed) {
  geom::Point3d pos;
  double rotation = 0;
  cad::ObjectId def;
  cad::Scale3d scale;
  {
    cad::ObjectPtr<cad::Entity> ent(src, cad::OpenMode::ForRead);
    if (!ent) return Made::Skipped;
    if (auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
      pos = ref->position();
      rotation = ref->rotation();
      def = ref->blockTableRecord();
      scale = ref->scaleFactors();
    } else if (auto* c = cad::cast<cad::Circle>(ent.get())) {
      pos = c->center();
    } else if (IsPolylineCircle(ent.get())) {
      PointList pts;
      BulgeList bulges;
      GetEntityVerticesOpen(ent.get(), pts, bulges);
      // With bulge 0, this is the midpoint of the chord between the first two points, which for
      // two half circles is the centre: points (0,0) and (10,0) give (5,0).
      pos = GetSegmentMidPoint(pts[0], pts[1], 0);
    } else {
      return Made::Skipped;
    }
  }
  // A device beyond the drawing's range belongs to no building.
  if (!SourceWithinDrawing(PointList{pos})) return Made::Outside;
  pos = pos + shift;
  // Tested at the shifted place against components of the same name, including those this
  // conversion has just placed.
  if (!placed.isFar(name, pos)) return Made::Duplicate;
  // The component sits at z 0; its height is kept as elevation in the special data instead.
  const geom::Point3d at(pos.x, pos.y, 0);
  const geom::Vector3d noRotation(0, 0, 0);
  cad::Database* db = workingDb();
  if (!def.isNull()) {
    // The component's layer is made first: a reference on a missing layer
    // would stay on the current one.
    GetOrCreateLayer(name, db);
    auto ref = std::make_unique<cad::BlockReference>(at, def);
    ref->setRotation(rotation);
    ref->setScaleFactors(scale);
    ref->setNormal(geom::Vector3d(0, 0, 1));
    // Ownership passes to AppendToModelSpace; the raw pointer is used only to close the new
    // reference.
    cad::BlockReference* raw = ref.release();
    const cad::ObjectId id = AppendToModelSpace(raw, name, db);
    if (id.isNull()) return Made::Skipped;
    raw->close();
    if (!SetPointGjSpecial(&number, id, &elevation, &noRotation)) {
      EraseEntity(id);
      return Made::Skipped;
    }
  } else {
    const std::wstring block = L"user$" + name + L"$" + number;
    EnsureGjBlockDef(name, block, 0);
    cad::ObjectId id = InsertBlockRef(block, at, 0, cad::Scale3d{}, geom::Vector3d(0, 0, 1), name, db);
    if (id.isNull()) return Made::Skipped;
    if (!SetPointGjSpecial(&number, id, &elevation, &noRotation)) {
      EraseEntity(id);
      return Made::Skipped;
    }
    const cad::ObjectId clone = DeepCloneToLayer({src}, name + kEdgeLayerSuffix, db);
    if (clone.isNull()) {
      EraseEntity(id);
      return Made::Skipped;
    }
    {
      cad::ObjectPtr<cad::Entity> moved(clone, cad::OpenMode::ForWrite);
      // The edge clone is moved by the same offset as the component, so the two stay together.
      if (moved) moved->transformBy(geom::Matrix3d::translation(shift));
    }
    // The clone's copied data is cleared and replaced by the component's number and first
    // attribute.
    ClearXdata(clone, L"");
    std::wstring n;
    StringArray attrs;
    GetGjNumberAndAttrs(id, n, attrs);
    SetGjXdata(clone, n, attrs.empty() ? L"" : attrs[0], nullptr);
  }
  // Recorded only on success, so skipped and duplicate sources never block later ones.
  placed.add(name, pos);
  return Made::Ok;
}

}  // namespace

namespace {

// Checks only the first entity of each non-empty row and stops at the first row refused; its
// message names the row from 1.
bool RowsBelongToWorkingDrawing(const CNewListCtrl& list) {
  for (int r = 0; r < list.GetItemCount(); ++r) {
    const cad::ObjectIdArray* ids = list.rowIds(r);
    if (!ids || ids->empty()) continue;
    if (!PicksBelongToWorkingDrawing({ids->front()}, ed::format(L"第%d行的对象", r + 1))) return false;
  }
  return true;
}

}  // namespace

namespace {

// A row whose block references were grouped by their attribute texts: the
// references of its block left out of every row are named at the end.
struct KeyedRow {
  // The definition, raw colour, attribute key and name come from the row's first reference.
  cad::ObjectId def;
  std::wstring layer;  // empty when the group was not kept to one layer
  int colour = 0;
  std::wstring key, name;
};

// Built only when matching by attributes is on. It must run before the conversion, because
// ConvertDeviceRows then frees every row's ids.
std::vector<KeyedRow> RowsKeyedByAttributes(CDeviceConv* dlg) {
  std::vector<KeyedRow> keyed;
  if (dlg->IsDlgButtonChecked(kByAttributes) == 0) return keyed;
  const bool byLayer = dlg->IsDlgButtonChecked(kByLayer) != 0;
  for (int r = 0; r < dlg->rowList.GetItemCount(); ++r) {
    const cad::ObjectIdArray* ids = dlg->rowList.rowIds(r);
    if (!ids || ids->empty()) continue;
    cad::ObjectPtr<cad::BlockReference> ref(ids->front(), cad::OpenMode::ForRead);
    if (!ref) continue;
    keyed.push_back({ref->blockTableRecord(), byLayer ? ref->layer() : L"", ref->colorIndex(), attributeKey(ref.get()),
                     dlg->rowList.GetItemText(r, kColName)});
  }
  return keyed;
}

// Names the references of the keyed rows' blocks in the conversion area that
// no row held and that have no component of the row's name at their place
// now (converted before or by another row): left because their attribute
// texts differ. Per block, how many and their handles, up to five.
void ReportLeftByAttributes(CDeviceConv* dlg, const std::vector<KeyedRow>& keyed,
                            const std::unordered_set<cad::ObjectId>& listed, const geom::Vector3d& shift,
                            PlacedPoints& placed) {
  // Counts a reference for a block only when it matches a keyed row in everything except the
  // attribute key. The first such row decides. Blocks are named in the order they were met. With 7
  // references left, five handles are printed, followed by " 等共7个".
  if (keyed.empty()) return;
  std::vector<std::pair<cad::ObjectId, cad::ObjectIdArray>> left;  // per block, in the order met
  for (cad::ObjectId id : dlg->areaIds) {
    if (listed.count(id)) continue;
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref || !ref->visible()) continue;
    for (const KeyedRow& k : keyed) {
      if (ref->blockTableRecord() != k.def || ref->colorIndex() != k.colour ||
          (!k.layer.empty() && ref->layer() != k.layer) || attributeKey(ref.get()) == k.key ||
          !placed.isFar(k.name, ref->position() + shift))
        continue;
      auto it = std::find_if(left.begin(), left.end(), [&](const auto& b) { return b.first == k.def; });
      if (it == left.end()) it = left.insert(left.end(), {k.def, {}});
      it->second.push_back(id);
      break;
    }
  }
  constexpr std::size_t kNamed = 5;
  for (const auto& [def, ids] : left) {
    std::wstring block, handles;
    {
      cad::ObjectPtr<cad::BlockRecord> rec(def, cad::OpenMode::ForRead);
      if (rec) block = rec->name();
    }
    for (std::size_t i = 0; i < ids.size() && i < kNamed; ++i)
      handles += (handles.empty() ? L"" : L", ") + GetHandleText(ids[i]);
    if (ids.size() > kNamed) handles += ed::format(L" 等共%d个", int(ids.size()));
    ed::print(L"\n图块\"%ls\"另有%d个插入的属性文字与已转换的不同，未转换(句柄 %ls)，请另选它们转换", block.c_str(),
              int(ids.size()), handles.c_str());
  }
}

}  // namespace

void ConvertDeviceRows(CDeviceConv* dlg) {
  CNewListCtrl& list = dlg->rowList;
  // One row from another drawing stops the whole conversion before anything is placed.
  if (!RowsBelongToWorkingDrawing(list)) return;
  // The shift runs from the source place to the target place in plan: source (0,0) and target
  // (1000,500) give (1000,500,0).
  const geom::Vector3d shift(dlg->targetX - dlg->sourceX, dlg->targetY - dlg->sourceY, 0);
  const std::vector<KeyedRow> keyed = RowsKeyedByAttributes(dlg);
  std::unordered_set<cad::ObjectId> listed;
  // Every listed id, gathered before the rows are consumed, so the report leaves them out.
  for (int r = 0; r < list.GetItemCount(); ++r)
    if (const cad::ObjectIdArray* ids = list.rowIds(r)) listed.insert(ids->begin(), ids->end());
  SetDefaultTextStyle();
  ZoomConvView(L"e");
  PlacedPoints placed;
  // Existing point components are keyed by their layer. Placed components go on the layer named
  // after their component, so layer and name agree.
  for (cad::ObjectId id : workingDb()->modelSpaceEntities()) {
    geom::Point3d p;
    if (!IsPointGj(id, p)) continue;
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (ent) placed.add(ent->layer(), p);
  }
  int made = 0, duplicates = 0, skipped = 0;
  cad::ObjectIdArray outside;  // sources beyond the drawing's range
  for (int r = list.GetItemCount() - 1; r >= 0; --r) {
    // The unique_ptr takes over the row's array and clearing the item data leaves the row without
    // it, so the array is freed exactly once.
    std::unique_ptr<cad::ObjectIdArray> ids(list.rowIds(r));
    if (!ids) continue;
    list.SetItemData(r, 0);
    if (ids->empty()) continue;
    const std::wstring name = list.GetItemText(r, kColName);
    std::wstring number = list.GetItemText(r, kColNumber);
    const double elevation = ui::parseDouble(list.GetItemText(r, kColElev)).value_or(0);
    // An empty number takes the name.
    if (number.empty()) number = name;
    // A row without a name converts nothing; its entities lose their highlight and the other rows
    // go on.
    if (name.empty()) {
      ed::print(L"\n第%d行没有构件名称，该行未转换", r + 1);
      HighlightEntities(*ids, 0);
      continue;
    }
    ed::setStatusBarProgressMeter(L"转换", 0, int(ids->size()));
    for (std::size_t i = 0; i < ids->size(); ++i) {
      ed::setStatusBarProgressMeterPos(int(i));
      switch (convertSource((*ids)[i], shift, name, number, elevation, placed)) {
        case Made::Ok: ++made; break;
        case Made::Duplicate: ++duplicates; break;
        case Made::Outside: outside.push_back((*ids)[i]); break;
        default: ++skipped; break;
      }
    }
    ed::restoreStatusBar();
    HighlightEntities(*ids, 0);
    StringArray layers;
    ReadGjLibraryField(layers, name, L"图层");
    // The layers the library lists for the name are switched on, so the new components can be
    // seen.
    for (const auto& l : layers) SetLayerOff(l, false, nullptr);
  }
  DeleteAllConvRows(&list);
  ZoomConvView(L"p");
  ed::print(L"\n转换了%d个设备", made);
  if (duplicates > 0) ed::print(L"\n%d个设备处已有同名构件(200以内)，未重复转换", duplicates);
  if (skipped > 0) ed::print(L"\n%d个实体不能转换为设备", skipped);
  ReportSourcesOutsideDrawing(outside);
  ReportLeftByAttributes(dlg, keyed, listed, shift, placed);
  ed::printText(L"\n转换结束\n");
  dlg->UpdateConvertButton();
  // The dialog closes after every conversion, even when nothing was made.
  dlg->OnOK();
}
