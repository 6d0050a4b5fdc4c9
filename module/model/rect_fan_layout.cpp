// Rectangle and fan layouts (see rect_fan_layout.h).
#include "module/model/rect_fan_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "module/model/current_gj.h"
#include "module/model/layout_palettes.h"
#include "module/model/point_blocks.h"
#include "module/model/point_steps.h"
#include "module/model/special_data.h"
#include "module/model/seams.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/hostcmd.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/editor/sysvars.h"
#include "platform/ui/dialog.h"

namespace {

using geom::Point3d;

// Drops the height, so every distance, angle and circle below is worked in plan even when picked
// points carry an elevation.
Point3d plan(const Point3d& p) { return Point3d(p.x, p.y, 0); }

// The plan circle through three points; false when they are collinear.
bool circleThrough(const Point3d& p1, const Point3d& p2, const Point3d& p3, Point3d& centre, double& radius) {
  // Twice the signed area of the triangle of the three points; below 1e-9 they count as collinear,
  // so the arc routine is never asked, e.g. (0,0), (1,0), (2,0) give d = 0.
  const double d = 2 * (p1.x * (p2.y - p3.y) + p2.x * (p3.y - p1.y) + p3.x * (p1.y - p2.y));
  if (std::fabs(d) < 1e-9) return false;
  centre = Point3d(0, 0, 0);
  radius = 0;
  GetArcFrom3Points(plan(p1), plan(p2), plan(p3), centre, &radius);
  return true;
}

// The point at distance dist from `from` towards `to` (from itself when they
// coincide).
Point3d towards(const Point3d& from, const Point3d& to, double dist) {
  geom::Vector3d v = plan(to) - plan(from);
  const double len = v.length();
  // Coincident points give no direction to scale, so the start point itself is returned instead of
  // dividing by zero.
  if (len <= 0) return plan(from);
  return plan(from) + v * (dist / len);
}

// The model-space entities made after the snapshot that reference the block.
std::vector<cad::ObjectId> newReferencesTo(cad::ObjectId block, const std::set<cad::ObjectId>& before) {
  std::vector<cad::ObjectId> out;
  for (cad::ObjectId id : ed::curDatabase()->modelSpaceEntities()) {
    if (before.count(id)) continue;
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    // Only entities that open as a block reference of this block count; the snapshot excludes
    // references that existed before the array.
    if (ref && ref->blockTableRecord() == block) out.push_back(id);
  }
  return out;
}

// One row: the source block at start and its polar copies about the centre.
// False when the host's array failed.
bool placeFanRow(const std::wstring& name, const std::wstring& number, const Point3d& start, int count,
                 const Point3d& centre, double fillDegrees, double elevation) {
  cad::ObjectId source;
  InsertPointGjBlock(source, name, number, plan(start), 0);
  // A null id means the insert failed; nothing was made, so the row reports failure before any
  // array.
  if (source.isNull()) return false;
  std::vector<cad::ObjectId> row{source};
  if (count >= 2) {
    cad::ObjectId block;
    {
      cad::ObjectPtr<cad::BlockReference> ref(source, cad::OpenMode::ForRead);
      if (ref) block = ref->blockTableRecord();
    }
    // Model space is recorded before the array so its copies can be told from earlier references
    // of the same block.
    const auto all = ed::curDatabase()->modelSpaceEntities();
    const std::set<cad::ObjectId> before(all.begin(), all.end());
    // The trailing "Y" answers the array's prompt whether the copies are rotated about the centre.
    const int rc = ed::command({L"-array", source, L"", L"Polar", plan(centre), count, fillDegrees, L"Y"});
    const auto copies = newReferencesTo(block, before);
    // Example: a row of 8 must yield exactly 7 new references; any other count, or a failed
    // command, fails the row and layFan abandons the whole fan.
    if (rc != ed::kNormal || int(copies.size()) != count - 1) return false;
    row.insert(row.end(), copies.begin(), copies.end());
  }
  const geom::Vector3d noDirection(0, 0, 0);
  for (cad::ObjectId id : row) {
    // A component that refuses its number, elevation and zero direction is erased and the row goes
    // on with the rest.
    if (!SetPointGjSpecial(&number, id, &elevation, &noDirection)) {
      EraseEntity(id);
      continue;
    }
    RebuildPointGjFigure(name, id);
    RefreshSolid3dOfEntity(name, id, ed::curDatabase());
  }
  return true;
}

struct FanParameters {
  // Starting values shown in the palette; the dialog overwrites them with what the user enters.
  int rows = 5, firstRowCount = 8, decrease = 1;
  double elevation = 2000;
  // Every row keeps at least one component.
  bool usable() const {
    // The last row has firstRowCount - (rows-1)*decrease components; long long keeps the product
    // from overflowing int. Example: 5 rows from 8 less 1 leave 4; 9 rows leave 0, unusable.
    return rows >= 1 && firstRowCount >= 1 && firstRowCount - (rows - 1) * static_cast<long long>(decrease) >= 1;
  }
  // The components of all rows (rows of no component count none).
  long long total() const {
    long long n = 0;
    // Rows that would go negative count 0, so the total is sound even before usable() is checked:
    // 5 rows from 8 less 1 give 8+7+6+5+4 = 30.
    for (int i = 0; i < rows; ++i) n += std::max(0LL, firstRowCount - i * static_cast<long long>(decrease));
    return n;
  }
};

// One fan after its four points: the rows in one step. False ends the
// command (parameters refused).
bool layFan(const std::wstring& name, const std::wstring& number, const Point3d& p1, const Point3d& p2,
            const Point3d& p3, const Point3d& p4, const Point3d& centre, double radius) {
  // angleTo gives the unsigned angle between the radii; a bulge above 1 means the big arc sweeps
  // past 180 degrees, e.g. 90 becomes 270, and a negative bulge makes the fill clockwise.
  double fill = (plan(p1) - centre).angleTo(plan(p2) - centre) * 180 / geom::kPi;
  const double bulge = GetThreePointArcBulge(p1, p3, p2);
  if (std::fabs(bulge) > 1) fill = 360 - fill;
  if (bulge < 0) fill = -fill;

  const double d = plan(p4).distanceTo(centre);
  // With p4 inside the circle the rows span from the big arc down to p4's distance; otherwise they
  // run down to the centre. Example: radius 5000, p4 at 3000 gives a width of 2000.
  const double ringWidth = d <= radius ? radius - d : radius;

  FanParameters fp;
  // A refused entry has been said: this fan lays nothing, and the palette
  // keeps the entry for correction before the next fan.
  if (!RunDlgFan(kPaletteModeRead, 0, 0, &fp.rows, &fp.firstRowCount, &fp.decrease, &fp.elevation)) return true;
  // The size limit is checked before usable(), so an oversized request is reported as such even
  // when its rows would also be unusable.
  if (const long long total = fp.total(); total > kMaxLaidComponents) {
    ed::refuseReply(L"\n本次扇形布置共" + std::to_wstring(total) + L"个构件，一次布置不能超过" +
                    std::to_wstring(kMaxLaidComponents) + L"个，未布置。\n");
    return true;
  }
  if (!fp.usable()) {
    RefuseInBox(kFanBadParameters);
    // Unlike the refusals above, false ends the command.
    return false;
  }
  // Example: width 2000 over 5 rows gives 500 between rows; one row needs no step.
  const double step = fp.rows >= 2 ? ringWidth / (fp.rows - 1) : 0;
  // Every row placed below belongs to this step; leaving before keep() drops them all.
  PlacementStep fan;
  for (int i = 0; i < fp.rows; ++i) {
    // Row i starts on the radius through p1, i*step inside the big arc; the first row starts at p1
    // itself.
    const Point3d start = i == 0 ? plan(p1) : towards(centre, p1, radius - i * step);
    if (!placeFanRow(name, number, start, fp.firstRowCount - i * fp.decrease, centre, fill, fp.elevation)) {
      ed::print(L"\n环形阵列失败，本次扇形布置已撤销。");
      return true;  // the step is aborted: nothing of this fan stays
    }
  }
  fan.keep();
  return true;
}

}  // namespace

double GetThreePointArcBulge(const Point3d& start, const Point3d& middle, const Point3d& end) {
  // The sign of the cross product of (start-end) and (middle-end): positive when start, middle,
  // end turn counter-clockwise, zero when collinear.
  const double side = (middle.y - end.y) * (start.x - end.x) - (start.y - end.y) * (middle.x - end.x);
  if (side == 0) return 0;
  Point3d centre;
  double radius = 0;
  if (!circleThrough(start, middle, end, centre, radius)) return 0;
  const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  const double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
  // Example: start (1,0), middle (0,1), end (-1,0) give side 2, angles 0 and pi, so a
  // counter-clockwise sweep of pi; the loops bring any sweep into (0, 2pi].
  double sweep = side > 0 ? a1 - a0 : a0 - a1;  // counter-clockwise or clockwise
  while (sweep <= 0) sweep += 2 * std::numbers::pi;
  while (sweep > 2 * std::numbers::pi) sweep -= 2 * std::numbers::pi;
  const double b = geom::bulgeFromSweep(sweep);
  return side > 0 ? b : -b;
}

void PlacePointGjGrid(const std::wstring& name, const std::wstring& number, const std::vector<Point3d>& positions,
                      double elevation) {
  PlacementStep step;
  // The number's figure is drawn into its block once for the rectangle, not
  // again for each component: every drawing leaves the erased figure in the
  // block, which each later one reads through.
  PointFiguresDrawnOnce figuresOnce;
  // Every grid position gets rotation 0 and no direction; only the elevation comes from the
  // palette.
  for (const Point3d& p : positions) PlacePointGjAt(name, number, p, 0, elevation, geom::Vector3d(0, 0, 0));
  step.keep();
}

bool RectGridPositions(const Point3d& corner1, const Point3d& corner2, int rows, int columns,
                       double horizontalMargin, double verticalMargin, std::vector<Point3d>& out) {
  const double x0 = std::min(corner1.x, corner2.x) + horizontalMargin;
  // min and max accept the corners in any order; margins are taken off both sides, so a margin
  // over half the side makes the width negative.
  const double width = std::max(corner1.x, corner2.x) - horizontalMargin - x0;
  const double y0 = std::min(corner1.y, corner2.y) + verticalMargin;
  const double height = std::max(corner1.y, corner2.y) - verticalMargin - y0;
  if (width < 1 || height < 1) return false;
  // Example: corners (0,0) and (10000,6000), margins 500 and 300, 4 rows by 10 columns give x0
  // 500, width 9000, column step 1000 and row step 1800; one column puts every item on x0.
  const double columnStep = columns >= 2 ? width / (columns - 1) : 0;
  const double rowStep = rows >= 2 ? height / (rows - 1) : 0;
  // The output is cleared only after the margins pass, so a false return leaves the caller's
  // vector as it was.
  out.clear();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out.emplace_back(x0 + c * columnStep, y0 + r * rowStep, 0);
  return true;
}

int CFanLayoutMonitor::monitorInputPoint(const ed::InputPointContext& ctx, ed::ViewportDraw& draw, bool&,
                                         std::wstring&) {
  if (!ctx.pointComputed) return 0;
  const Point3d p1(bigArc_[0].x, bigArc_[0].y, 0);
  const Point3d p2(bigArc_[1].x, bigArc_[1].y, 0);
  const Point3d p3(bigArc_[2].x, bigArc_[2].y, 0);
  Point3d centre;
  double radius = 0;
  // Collinear big-arc points give no circle and so no preview.
  if (!circleThrough(p1, p2, p3, centre, radius)) return 0;
  const Point3d cursor = plan(ctx.computedPoint);
  const double d = cursor.distanceTo(centre);
  const PointList outline{p1, p2, centre};
  const BulgeList bulges{GetThreePointArcBulge(p1, p3, p2), 0, 0};
  Point3d q1 = centre, q2 = centre;
  // The outline is the sector: the big arc from p1 to p2, then straight to the centre and back.
  // Outside it, or beyond the radius, the radial lines run to the centre.
  if (d <= radius && IsPointInOutline(outline, bulges, cursor)) {
    // Radius - d along the radius from p1 puts q1 at the cursor's distance from the centre, where
    // the small arc meets that radius.
    q1 = towards(p1, centre, radius - d);
    q2 = towards(p2, centre, radius - d);
  }
  auto& g = draw.geometry();
  g.pline({p1, q1});
  g.circularArc(p1, p3, p2);
  g.pline({p2, q2});
  g.circularArc(q1, cursor, q2);
  return 0;
}

void LayPointGjRect(const std::wstring& caption) {
  int rows = 5, columns = 5;
  double horizontalMargin = 0, verticalMargin = 0, elevation = 2000;
  if (!LoadCurPointGj()) return;
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PreparePointGjLayers(name);
  int x = 0, y = 0;
  GetDrawingViewOrigin(x, y);
  RunDlgRect(kPaletteModeOpen, x, y, &rows, &columns, &horizontalMargin, &verticalMargin, &elevation, caption);
  FocusDrawingView();
  for (;;) {
    Point3d first, second;
    if (ed::getPoint(nullptr, L"\n指定第一个角点:", first) != ed::kNormal) break;
    // The current component is loaded again before each rectangle; if that fails the command ends.
    if (!LoadCurPointGj()) break;
    if (ed::getCorner(first, L"\n指定另一个角点:", second) != ed::kNormal) break;
    // A refused entry has been said (and, in a script, has refused the
    // command): nothing is laid, and at the keyboard the palette keeps the
    // entry for correction before the next rectangle.
    if (!RunDlgRect(kPaletteModeRead, 0, 0, &rows, &columns, &horizontalMargin, &verticalMargin, &elevation))
      continue;
    // Computed in long long so that large row and column entries cannot overflow int; 50 by 50
    // gives 2500.
    if (const long long total = static_cast<long long>(rows) * columns; total > kMaxLaidComponents) {
      ed::refuseReply(L"\n" + std::to_wstring(rows) + L"行×" + std::to_wstring(columns) + L"列共" +
                      std::to_wstring(total) + L"个构件，一次布置不能超过" + std::to_wstring(kMaxLaidComponents) +
                      L"个，未布置。\n");
      continue;
    }
    std::vector<Point3d> positions;
    if (!RectGridPositions(first, second, rows, columns, horizontalMargin, verticalMargin, positions)) {
      RefuseInBox(kRectMarginsTooLarge);
      continue;
    }
    // Margins are checked first, so a rectangle too small for its margins is reported as such even
    // with zero rows or columns.
    if (rows < 1 || columns < 1) {
      RefuseInBox(kFanBadParameters);
      continue;
    }
    PlacePointGjGrid(name, number, positions, elevation);
  }
  RunDlgRect(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void LayPointGjFan(const std::wstring& caption) {
  FanParameters fp;
  if (!LoadCurPointGj()) return;
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PreparePointGjLayers(name);
  // Keeps the nested array command's prompts off the command line; it is set back to 1 after the
  // loop.
  ed::setVar(L"CMDECHO", 0);
  int x = 0, y = 0;
  GetDrawingViewOrigin(x, y);
  RunDlgFan(kPaletteModeOpen, x, y, &fp.rows, &fp.firstRowCount, &fp.decrease, &fp.elevation, caption);
  FocusDrawingView();
  for (;;) {
    Point3d p1, p2, p3, p4;
    if (ed::getPoint(nullptr, L"\n选择大弧的起点:", p1) != ed::kNormal) break;
    if (ed::getPoint(nullptr, L"\n选择大弧的终点:", p2) != ed::kNormal) break;
    Point3d centre;
    double radius = 0;
    // A point in line with the arc's ends is refused by the host.
    ed::initPointCheck([&](const Point3d& p) {
      return circleThrough(p1, p, p2, centre, radius) ? std::wstring() : std::wstring(L"三点在一条直线上，无法确定大弧。");
    });
    if (ed::getPoint(nullptr, L"\n选择大弧上的一点:", p3) != ed::kNormal) break;
    // Worked again from the accepted point so centre and radius match p3 whatever point the check
    // saw last.
    circleThrough(p1, p3, p2, centre, radius);
    // The monitor lives only for the small-arc prompt: removed and deleted before the result is
    // looked at, so a break leaves none installed.
    auto* monitor = new CFanLayoutMonitor({p1.x, p1.y}, {p2.x, p2.y}, {p3.x, p3.y});
    ed::InputPointManager& ipm = ed::curDoc()->inputPointManager();
    ipm.addPointMonitor(monitor);
    const int rc = ed::getPoint(nullptr, L"\n选择小弧上的一点:", p4);
    ipm.removePointMonitor(monitor);
    delete monitor;
    if (rc != ed::kNormal) break;
    // Only unusable fan parameters end the command; refused entries and failed arrays go on to the
    // next fan.
    if (!layFan(name, number, p1, p2, p3, p4, centre, radius)) break;
  }
  RunDlgFan(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ed::setVar(L"CMDECHO", 1);
}
