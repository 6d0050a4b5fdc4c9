// Point components along a line (see line_points_gj.h).
#include "module/model/line_points_gj.h"

#include <cwctype>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/input_hooks.h"
#include "module/model/layout_palettes.h"
#include "module/model/picking.h"
#include "module/model/point_steps.h"
#include "module/toolkit/offset_input.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/wrong_pick.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/typed_values.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/hostcmd.h"
#include "platform/editor/prompts.h"
#include "platform/editor/selection.h"
#include "platform/editor/status.h"
#include "platform/editor/winmsg.h"
#include "platform/ui/dialog.h"

namespace {

using geom::Point3d;

// The curve to lay along; a curve the engine drew is erased when the
// object goes.
struct Guide {
  // drawn is true only for a curve made by drawGuide, so a curve the user picked is never erased
  // when the Guide goes.
  cad::ObjectId id;
  bool drawn = false;
  ~Guide() {
    if (drawn && !id.isNull()) EraseEntity(id);
  }
};

// These defaults fill the palette when it opens. A read that is refused returns before they are
// used.
struct LineParameters {
  int count = 5;
  double edge = 0, elevation = 2800, angle = 0;
};

// The points along the guide; false (with the reason told) when none can be
// laid.
bool pointsAlong(const Guide& guide, const LineParameters& lp, std::vector<Point3d>& out) {
  cad::ObjectPtr<cad::Entity> ent(guide.id, cad::OpenMode::ForRead);
  auto* curve = cad::cast<cad::Curve>(ent.get());
  if (!curve) {
    SayWrongPick(guide.id, L"直线,弧线,多义线");
    return false;
  }
  Point3d endPoint;
  double length = 0;
  // length is the distance along the curve up to its end point, so it is the whole curve length.
  if (curve->getEndPoint(endPoint) != cad::Status::Ok || curve->getDistAtPoint(endPoint, length) != cad::Status::Ok)
    return false;
  PointList vertices;
  BulgeList bulges;
  GetEntityVertices(guide.id, vertices, bulges);
  if (vertices.size() < 2 || bulges.empty()) return false;
  // With more than two vertices only the first segment is laid along, so length is cut back to the
  // distance at the second vertex.
  if (vertices.size() > 2) {
    ui::AfxMessageBox(kLineOnlyFirstSegment);
    if (curve->getDistAtPoint(vertices[1], length) != cad::Status::Ok) return false;
  }
  // Refused as an answer would be: typed at the keyboard the next line is
  // asked for, in a script the command is refused.
  if (2 * lp.edge > length) {
    RefuseInBox(kLineMarginTooLarge);
    return false;
  }
  if (lp.count < 1) {
    ed::refuseReply(L"\n布置数量必须大于0。");
    return false;
  }
  // Example: length 1000, edge 100, count 5 gives (1000 - 200) / 4 = 200, so points fall at 100,
  // 300, 500, 700 and 900. A count of 1 lays one point at the edge distance.
  const double spacing = lp.count == 1 ? 0 : (length - 2 * lp.edge) / (lp.count - 1);
  for (int i = 0; i < lp.count; ++i) {
    Point3d p;
    // A distance the curve cannot resolve is skipped, so fewer than count points may come out.
    if (curve->getPointAtDist(lp.edge + i * spacing, p) == cad::Status::Ok) out.push_back(p);
  }
  return true;
}

void layAlong(const Guide& guide, const std::wstring& name) {
  LineParameters lp;
  // A refused entry has been said; the palette keeps it for correction.
  if (!RunDlgLine(kPaletteModeRead, 0, 0, &lp.count, &lp.edge, &lp.elevation, &lp.angle)) return;
  std::vector<Point3d> points;
  if (!pointsAlong(guide, lp, points)) return;
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PlacementStep step;
  for (const Point3d& p : points)
    PlacePointGjAt(name, number, Point3d(p.x, p.y, 0), lp.angle, lp.elevation, geom::Vector3d(0, 0, 0));
  step.keep();
}

// "D": a line or an arc drawn for laying along; false when none was drawn.
bool drawGuide(Guide& guide) {
  Point3d first, second;
  // Escape or any other answer that is not a point ends the drawing with no guide.
  if (ed::getPoint(nullptr, L"\n指定第一个点:", first) != ed::kNormal) return false;
  ed::initGet(0, L"A");
  const int rc = ed::getPoint(&first, L"\n指定下一个点[圆弧(A)]:", second);
  if (rc == ed::kNormal) {
    guide.id = AddLine(first, second, L"", nullptr);
    // drawn follows whether the line was really made, so a failed AddLine leaves nothing to erase.
    guide.drawn = !guide.id.isNull();
    return guide.drawn;
  }
  std::wstring word;
  if (rc != ed::kKeyword || ed::getInput(word) != ed::kNormal) return false;
  for (auto& ch : word) ch = wchar_t(std::towupper(ch));
  if (word != L"A") return false;
  BeginWatchCommand(L"arc");
  // The last entity is taken before the arc command, so a new arc shows as a different last
  // entity.
  const cad::ObjectId before = ed::entLast();
  ed::command({L"arc", first, L"\\"});
  const bool ended = WaitWatchedCommand(L"arc") == ed::kNormal;
  const cad::ObjectId last = ed::entLast();
  EndWatchCommand();
  // No arc is used when the command did not end normally or made no new entity.
  if (!ended || last.isNull() || last == before) return false;
  guide.id = last;
  guide.drawn = true;
  return true;
}

}  // namespace

void LayPointGjOnLine(const std::wstring& caption) {
  if (!LoadCurPointGj()) return;
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  PreparePointGjLayers(name);
  LineParameters lp;
  int x = 0, y = 0;
  GetDrawingViewOrigin(x, y);
  // The palette opens at the drawing view's origin with the defaults, and focus goes back to the
  // drawing so picking can start at once.
  RunDlgLine(kPaletteModeOpen, x, y, &lp.count, &lp.edge, &lp.elevation, &lp.angle, caption);
  FocusDrawingView();
  ed::registerFilterWinMsg(SwallowRightClick);
  for (;;) {
    ed::initGet(0, L"D");
    // The flag is reset before each pick, so a Finish left over from an earlier pick cannot end
    // the loop.
    g_pickWatchFlag = WatchedKey::None;
    ed::registerWatchWinMsg(WatchPickKeys);
    cad::ObjectId picked;
    Point3d at;
    const int rc = ed::entSel(L"\n选择直线或弧线[自行绘制(D)]:", picked, at);
    ed::removeWatchWinMsg(WatchPickKeys);
    if (rc == ed::kNormal) {
      if (picked.isNull()) continue;
      // A picked curve is not the engine's own, so the Guide leaves it in place afterwards.
      Guide guide{picked, false};
      layAlong(guide, name);
      continue;
    }
    if (rc == ed::kKeyword) {
      std::wstring word;
      // Keywords other than D simply ask again.
      if (ed::getInput(word) != ed::kNormal) continue;
      for (auto& ch : word) ch = wchar_t(std::towupper(ch));
      if (word != L"D") continue;
      Guide guide;
      if (drawGuide(guide)) layAlong(guide, name);
      continue;
    }
    // Only Cancel or a watched finish key leaves the loop. Any other result asks again.
    if (rc == ed::kCancel || g_pickWatchFlag == WatchedKey::Finish) break;
  }
  RunDlgLine(kPaletteModeClose, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ed::removeFilterWinMsg(SwallowRightClick);
}
