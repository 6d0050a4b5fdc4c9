/*
 * Places supports along pipe or duct runs at a fixed spacing, and runs the dialog that chooses,
 * for each run number, the spacing, the support number and which runs to use. SupportDistances
 * gives the distances along a run, OrientSupports turns the points found there into positions with
 * elevations and rotations, and PlaceSupportsOnRuns inserts and records a block at each one. The
 * dialog keeps one list of run ids per grid row in runs_, where row 0 is the heading row; the
 * range column replaces a row's list. RunSupportCommand loads the pipe types and support numbers
 * and opens the dialog only when both loads succeed, and OK reads and checks every row before
 * anything is placed.
 */
#include "module/layout/support.h"

#include <cmath>
#include <map>

#include "module/layout/layout_commands.h"
#include "module/layout/list_edit.h"
#include "module/layout/support_places.h"
#include "module/model/component_types.h"
#include "module/model/module_resources.h"
#include "module/model/picking.h"
#include "module/model/point_blocks.h"
#include "module/model/project_tables.h"
#include "module/model/seams.h"
#include "module/model/spaced_supports.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/number_rule.h"
#include "module/toolkit/points.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/suite/suite_abi.h"

namespace {

using namespace support_ids;

constexpr const wchar_t* kWholeDrawing = L"整个图形";
constexpr const wchar_t* kPickRuns = L"选择当前";
constexpr const wchar_t* kDefaultSpacing = L"2500";
constexpr double kMinSpacing = 1.0;
constexpr unsigned kCellFormat = 0x8024;     // left, vertically centred, single line, end ellipsis
constexpr int kRowHeight = 21;

// Returned by rowRuns for a row that has no list, so the caller always gets a valid reference.
const cad::ObjectIdArray kNoRuns;

// Turns an angle in [π/2, 3π/2) by half a turn so the block never reads upside down: 2.0 rad
// becomes about 5.14, while 1.0 rad is kept.
double uprightAngle(double r) {
  if (r >= 1.570796325 && r < 4.7123889750000005) r += geom::kPi;
  return r;
}

}  // namespace

// Supports go at whole multiples of the spacing, never at the start, and at the end only when it
// falls on a multiple: a length of 6000 with spacing 2500 gives 2500 and 5000, and a length of
// 5000 gives the same two.
std::vector<double> SupportDistances(double length, double spacing) {
  std::vector<double> out;
  // A NaN spacing or length fails these tests too; a spacing below 1 is refused, which also keeps
  // the loop from growing without bound.
  if (!(spacing >= kMinSpacing) || !(length > 0)) return out;
  for (long k = 1;; ++k) {
    const double d = double(k) * spacing;
    if (d > length) break;
    out.push_back(d);
  }
  return out;
}

// Gives each point an elevation and a block rotation; a run whose ends meet in plan yields
// nothing.
std::vector<SupportPlace> OrientSupports(const std::vector<geom::Point3d>& points, const geom::Point3d& start,
                                         const geom::Point3d& end, double bulge, double zs, double ze) {
  std::vector<SupportPlace> out;
  const geom::Vector3d d(end.x - start.x, end.y - start.y, 0);
  const double chord2 = d.x * d.x + d.y * d.y;
  if (chord2 < 1e-12) return out;
  geom::Point3d centre;
  // For an arc the tangent at each point is the perpendicular of the radius vector, taken from the
  // centre found here.
  if (bulge != 0) GetSegmentArcCenter(start, end, bulge, centre);
  const double a = AngleFromXAxis(d, geom::Vector3d(0, 0, 1));
  for (const geom::Point3d& p : points) {
    double r = a;
    if (bulge != 0) r = AngleFromXAxis(geom::Vector3d(centre.x - p.x, centre.y - p.y, 0).perpVector(), geom::Vector3d(0, 0, 1));
    // Level across the run, rising along it from zs at the start to ze at
    // the end: the plane through both ends and the run's side direction.
    const double t = ((p.x - start.x) * d.x + (p.y - start.y) * d.y) / chord2;
    // t is the point's projection onto the chord: for a run from (0,0) to (1000,0) with zs 0 and
    // ze 4, the point (500,0) gets t 0.5 and z 2.
    out.push_back({geom::Point3d(p.x, p.y, zs + (ze - zs) * t), uprightAngle(r)});
  }
  return out;
}

// Returns how many supports were placed and finished; a run that is not a curve, or whose length
// cannot be found, is skipped.
int PlaceSupportsOnRuns(const cad::ObjectIdArray& runs, double spacing, const std::wstring& supportType,
                        const std::wstring& supportNumber) {
  int placed = 0;
  PointGjPlaces places(supportType);
  PointFiguresDrawnOnce drawOnce;
  for (cad::ObjectId run : runs) {
    std::vector<geom::Point3d> points;
    geom::Point3d start, end;
    double bulge = 0;
    {
      cad::ObjectPtr<cad::Entity> ent(run, cad::OpenMode::ForRead);
      auto* curve = cad::cast<cad::Curve>(ent.get());
      if (!curve) continue;  // unreadable, or a riser block
      // Only the first segment's bulge is read, so the rotation follows the first segment of the
      // run.
      if (auto* pl = cad::cast<cad::Polyline>(curve)) pl->getBulgeAt(0, bulge);
      curve->getStartPoint(start);
      curve->getEndPoint(end);
      double length = 0;
      if (curve->getDistAtPoint(end, length) != cad::Status::Ok) continue;
      for (double d : SupportDistances(length, spacing)) {
        geom::Point3d p;
        // If one distance cannot be turned into a point, the points found so far are still used.
        if (curve->getPointAtDist(d, p) != cad::Status::Ok) break;
        points.push_back(p);
      }
    }
    double zs = 0, ze = 0;
    GetGjSpecial(run, nullptr, &zs, &ze);
    for (const SupportPlace& place : OrientSupports(points, start, end, bulge, zs, ze)) {
      cad::ObjectId id;
      InsertPointGjBlock(id, supportType, supportNumber, place.position, place.rotation);
      if (id.isNull()) continue;
      const geom::Vector3d noTurn(0, 0, 0);
      // A support whose special data cannot be written is erased rather than left without its
      // elevation.
      if (!SetPointGjSpecial(&supportNumber, id, &place.position.z, &noTurn)) {
        EraseEntity(id);
        continue;
      }
      if (FinishPointGj(places, supportType, supportNumber, id, place.position)) ++placed;
    }
  }
  return placed;
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

CSupportWnd::CSupportWnd() : ui::Dialog(kTemplate, nullptr) {
  // The grid posts the chosen text as a pointer in wParam and the cell in lParam; nothing is done
  // unless both are present.
  onMessage(WM_GRID_LISTCLOSED, [this](ui::WParam wp, ui::LParam lp) -> ui::LResult {
    auto* chosen = reinterpret_cast<const std::wstring*>(wp);
    auto* n = reinterpret_cast<const GridNotify*>(lp);
    if (chosen && n) OnGridListChosen(*chosen, n->row, n->col);
    return 0;
  });
  onCommand(kDefineTypes, [this] { OnDefineGjType(); });
  onCommand(ui::IDOK, [this] { PlaceSupports(); });
}

CSupportWnd::~CSupportWnd() = default;

// Binds the grid control so grid_ can be used from OnInitDialog on.
void CSupportWnd::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  ui::DDX_Control(dx, kGrid, grid_);
}

// Fails when no pipe category is set or it expands to no types; those types serve as the layers
// that runs are collected from.
bool CSupportWnd::LoadPipeTypes() {
  if (pipeCategory_.empty()) return false;
  ExpandGjCategories(pipeCategory_, pipeTypes_);
  return !pipeTypes_.empty();
}

// Reads the support entries for the floor chosen in the floor combo and keeps the text before "="
// in each entry.
bool CSupportWnd::LoadSupportNumbers() {
  StringArray items;
  ReadFloorGjField(items, winlib::CmbGetName(L"楼层"), supportType_, L"", L"参数");
  StringArray numbers;
  for (const std::wstring& item : items) {
    std::wstring head, tail;
    SplitHeadTail(item, L"=", head, tail);
    if (!head.empty()) numbers.push_back(head);  // a template row has no number
  }
  if (numbers.empty()) {
    ui::AfxMessageBox(L"没有定义构件!");
    // Nothing can be laid: the command says so on its own line and fails.
    RefuseCommand(L"本层构件表中没有" + supportType_ + L"的编号，未布置");
    // On failure supportNumbers_ keeps its earlier list.
    return false;
  }
  supportNumbers_ = numbers;
  return true;
}

// The run layers are the pipe types joined by commas; only primary runs are kept, so each run
// appears once.
void CSupportWnd::collectRuns(const std::wstring& number, cad::ObjectIdArray& out) const {
  std::wstring layers;
  JoinArray(pipeTypes_, L",", layers);
  cad::ObjectIdArray all;
  CollectIdsByLayerAndNumber(layers, number, all, nullptr);
  FilterPrimaryGjIds(out, all);
}

// The grid's width is read before AutoSize. Column 0 gets a third of the width less 20, and
// columns 1 to 3 get two ninths each. For a width of 380, that is 120 and three of 80, which fill
// 360.
void CSupportWnd::sizeGrid() {
  ui::Rect r;
  grid_.GetWindowRect(&r);
  const int w = r.Width();
  grid_.AutoSize();
  for (int i = 0; i < grid_.GetRowCount(); ++i) grid_.SetRowHeight(i, kRowHeight);
  grid_.SetColumnWidth(0, (w - 20) / 3);
  for (int c = 1; c < 4; ++c) grid_.SetColumnWidth(c, 2 * (w - 20) / 9);
}

bool CSupportWnd::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // Without the grid control the dialog is not set up.
  if (!GetDlgItem(kGrid)) return false;
  CenterWindow();
  grid_.SetFixedRowCount(1);
  grid_.rowResizeEnabled = false;
  grid_.SetColumnCount(4);
  grid_.dropListStyle = 3;
  SetGridHeadings(grid_, {L"管道", L"间距（mm）", L"支架类型", L"范围"});
  sizeGrid();
  // The primary runs grouped by number, numbers in order of appearance.
  cad::ObjectIdArray primaries;
  collectRuns(L"", primaries);
  // The map alone would sort the numbers; order keeps them as first seen.
  std::vector<std::wstring> order;
  std::map<std::wstring, cad::ObjectIdArray> groups;
  for (cad::ObjectId id : primaries) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    // A run whose attributes cannot be read is given no row.
    if (attrs.empty()) continue;
    if (!groups.count(number)) order.push_back(number);
    groups[number].push_back(id);
  }
  // Slot 0 belongs to the heading row and holds no runs.
  runs_.assign(1, {});
  for (const std::wstring& number : order) {
    const int row = grid_.AppendRow();
    grid_.SetItemComboList(row, 0, {number, L""});
    grid_.SetItemComboList(row, 2, supportNumbers_);
    grid_.SetItemComboList(row, 3, {kWholeDrawing, kPickRuns});
    // A row starts with a spacing of 2500, the first support number and the whole-drawing range.
    const std::wstring texts[4] = {number, kDefaultSpacing, supportNumbers_.empty() ? L"" : supportNumbers_[0],
                                   kWholeDrawing};
    for (int c = 0; c < 4; ++c) {
      GridItem item;
      item.row = row;
      item.col = c;
      item.mask = ITEM_TEXT | ITEM_FORMAT;
      item.format = kCellFormat;
      item.text = texts[c];
      grid_.SetItem(&item);
    }
    setRowRuns(row, groups[number]);
  }
  sizeGrid();
  return true;
}

// Grows runs_ as needed and stores the row index as the data of the range cell.
void CSupportWnd::setRowRuns(int row, const cad::ObjectIdArray& ids) {
  if (row < 0) return;
  if (int(runs_.size()) <= row) runs_.resize(size_t(row) + 1);
  runs_[size_t(row)] = ids;
  grid_.SetItemData(row, 3, ui::LParam(row));
}

const cad::ObjectIdArray& CSupportWnd::rowRuns(int row) const {
  return row >= 0 && row < int(runs_.size()) ? runs_[size_t(row)] : kNoRuns;
}

// Only the range column acts. Picking replaces the row's runs with the primary runs that were
// picked, and choosing the whole drawing collects that number's runs again.
void CSupportWnd::OnGridListChosen(const std::wstring& chosen, int row, int col) {
  if (col != 3) return;
  const std::wstring number = grid_.GetItemText(row, 0);
  if (number.empty()) return;
  if (chosen == kPickRuns) {
    std::wstring layers;
    JoinArray(pipeTypes_, L",", layers);
    cad::ObjectIdArray picked;
    // The interactive pick is placed between BeginEditorCommand and CompleteEditorCommand.
    BeginEditorCommand();
    const bool ok = SelectGjObjects(layers, number, L"\n选择管道：", false, false, 0, picked);
    CompleteEditorCommand();
    if (!ok) return;
    for (cad::ObjectId id : picked) HighlightEntity(id, 0);
    cad::ObjectIdArray primaries;
    FilterPrimaryGjIds(primaries, picked);
    // If the pick holds no primary run, the row keeps its earlier list.
    if (!primaries.empty()) setRowRuns(row, primaries);
  } else if (chosen == kWholeDrawing) {
    cad::ObjectIdArray ids;
    collectRuns(number, ids);
    setRowRuns(row, ids);
  }
}

// Opens the type editor with the current combo choices, then reloads the support numbers.
void CSupportWnd::OnDefineGjType() {
  const std::wstring floor = winlib::CmbGetName(L"楼层"), category = winlib::CmbGetName(L"分类"), name = winlib::CmbGetName(L"构件"),
                     number = winlib::CmbGetName(L"编号");
  SuiteCall(suitefn::WinDll_GjType_W, 0, 1, floor.c_str(), category.c_str(), name.c_str(), number.c_str());
  if (!LoadSupportNumbers()) return;
  for (int row = 1; row < grid_.GetRowCount(); ++row) {
    grid_.SetItemComboList(row, 2, supportNumbers_);
    const std::wstring current = grid_.GetItemText(row, 2);
    bool known = false;
    for (const std::wstring& n : supportNumbers_) known = known || n == current;
    // A support number that is no longer defined is replaced by the first one in the list.
    if (!known) grid_.SetItemText(row, 2, supportNumbers_.front());
  }
}

void CSupportWnd::PlaceSupports() {
  // Every row is read first: a row that cannot be taken keeps the dialog
  // open with all rows as typed, and nothing is placed.
  struct Row {
    // Points into runs_, which stays unchanged until placement is over.
    const cad::ObjectIdArray* runs;
    double spacing;
    std::wstring supportNumber;
  };
  std::vector<Row> rows;
  for (int row = 1; row < grid_.GetRowCount(); ++row) {
    const std::wstring number = grid_.GetItemText(row, 0);
    const std::wstring supportNumber = grid_.GetItemText(row, 2);
    const cad::ObjectIdArray& runs = rowRuns(row);
    // A row without a run number, a support number or runs is skipped without any message.
    if (number.empty() || supportNumber.empty() || runs.empty()) continue;
    double spacing = 0;
    std::wstring fault;
    if (!ParseDialogNumber(grid_.GetItemText(row, 1), spacing))
      fault = L"间距无效：" + grid_.GetItemText(row, 1);
    else if (fault = SupportSpacingFault(spacing); fault.empty())
      fault = GjNumberFault(supportNumber, true, L"支架编号");
    // The first fault stops here: it is printed with the row's run number, and the dialog stays
    // open with nothing placed.
    if (!fault.empty()) {
      ed::printText(L"\n" + number + L"的" + fault + L"\n");
      return;
    }
    rows.push_back({&runs, spacing, supportNumber});
  }
  // The count of placed supports is not used.
  for (const Row& r : rows) PlaceSupportsOnRuns(*r.runs, r.spacing, supportType_, r.supportNumber);
  EndDialog(ui::IDOK);
}

void RunSupportCommand(const std::wstring& supportType, const std::wstring& pipeCategory) {
  // The combos are set up first, because LoadSupportNumbers reads the floor combo.
  PrepareGjCombos(supportType, supportType);
  UiResourceScope resources;
  CSupportWnd dlg;
  dlg.SetPipeCategory(pipeCategory);
  dlg.SetSupportCategory(supportType);
  // If either load fails, the dialog is never shown.
  if (dlg.LoadPipeTypes() && dlg.LoadSupportNumbers()) dlg.DoModal();
}

// The three commands differ only in the support type and the pipe category they pass.
void CmdPipeSupport_Auto() { RunSupportCommand(L"管道支架", L"管道"); }
void CmdDuctRack_Auto() { RunSupportCommand(L"风管支架", L"风管"); }
void CmdPipeRack_Auto() { RunSupportCommand(L"水管支架", L"水管"); }
