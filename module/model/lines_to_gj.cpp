// Lines to linear components: the pick loop and the conversion.
#include "module/model/lines_to_gj.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/draw_engine.h"
#include "module/model/linear_entities.h"
#include "module/model/project_tables.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/vocabulary.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/selection.h"
#include "platform/editor/status.h"
#include "platform/editor/winmsg.h"
#include "platform/ui/wnd.h"

namespace {

// Only lines and polylines count; an id that cannot be opened for read counts as not convertible,
// so the pick loop skips it without highlighting it.
bool isConvertible(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent) return false;
  return cad::isKindOf<cad::Polyline>(ent.get()) || cad::isKindOf<cad::Line>(ent.get());
}

// One component segment per segment of every picked entity, in the list's
// order, each from z1 to z2.
void convertPicked(const std::wstring& name, const cad::ObjectIdArray& picked, double z1, double z2) {
  for (cad::ObjectId id : picked) {
    PointList points;
    BulgeList bulges;
    GetEntityVertices(id, points, bulges);
    // A polyline of n vertices gives n - 1 segments; one vertex or none gives nothing. Every
    // segment runs from z1 to z2 on its own, so a three-segment polyline makes three segments that
    // each rise from z1 to z2.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      // The number is read from the number combo again for each segment made.
      const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
      const geom::Point3d start(points[i].x, points[i].y, z1);
      const geom::Point3d end(points[i + 1].x, points[i + 1].y, z2);
      // A line has no bulges, so a bulge list shorter than the segments makes the missing segments
      // straight (bulge 0).
      const double bulge = i < bulges.size() ? bulges[i] : 0.0;
      cad::ObjectId made;
      if (g_createGjCb) made = g_createGjCb(name, number, start, end, bulge, 0);
      if (g_decorateGjCb) g_decorateGjCb(name, made);
      RefreshSolid3dOfEntity(name, made, ed::curDatabase());
    }
  }
}

}  // namespace

bool LineToGjDefaultElevation(double& z) {
  const StringArray lines = GetGjParamLines(g_curLineGj, g_curLineGj.number);
  const std::wstring value = GetAttrValue(lines, L"底标高");
  return ReadBaseElevation(g_curLineGj.name, g_curLineGj.number, value, g_floorHeight, z);
}

void LineToGj() {
  // Without a loaded component definition the routine ends before any layer, window or prompt.
  if (!LoadCurGjDefine()) return;

  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  PrepareGjLayers(name, g_curLineGj, ed::curDatabase());

  // The client origin of the drawing view, in screen coordinates, places the elevation window;
  // with no view the window opens at screen 0,0.
  ui::Point screen(0, 0);
  ui::Wnd* view = ui::drawingView();
  if (view) view->ClientToScreen(&screen);

  double z1 = 0;
  if (!LineToGjDefaultElevation(z1)) return;
  // Both elevations open at the default, so a level run is the starting case; cancelling the
  // window ends the routine before any pick.
  double z2 = z1;
  if (!winlib::InputTwoElev(winlib::kPaletteOpen, screen.x, screen.y, z1, z2)) return;
  // Closes the palette on every way out of the routine, including each break in the loop below.
  ScopeExit closeWindow([] {
    double none1 = 0, none2 = 0;
    winlib::InputTwoElev(winlib::kPaletteClose, 0, 0, none1, none2);
  });

  cad::ObjectIdArray picked;
  // Used after Escape and after a conversion: it also empties the list, so the next round starts a
  // fresh list and the exit guard below finds nothing left to unhighlight.
  auto unhighlightPicked = [&picked] {
    HighlightEntities(picked, 0);
    picked.clear();
  };
  // Whatever ends the routine, nothing stays highlighted.
  ScopeExit unhighlight([&picked] { HighlightEntities(picked, 0); });
  for (;;) {
    if (view) view->SetFocus();
    // Reset before each prompt so that a Finish seen in the previous round does not convert again.
    g_clickWatchFlag = WatchedKey::None;
    ed::SelSet ss = 0;
    int rc;
    {
      ScopedWinMsgWatch watch(WatchClickProc);
      rc = ed::ssGetWithPrompts(L":S:$", kLineToGjSelectPrompt, L"", {}, ss);
    }
    // Escape drops the current list unconverted.
    if (rc == ed::kCancel) {
      if (ss) ed::ssFree(ss);
      unhighlightPicked();
      break;
    }
    if (g_clickWatchFlag == WatchedKey::Finish) {
      if (ss) ed::ssFree(ss);
      if (picked.empty()) break;
      // The elevations set in the window meanwhile. The window answers false
      // when it has no new values to give; the values it opened with (or
      // last gave) still hold then, so the conversion goes on with them.
      double newZ1 = z1, newZ2 = z2;
      if (winlib::InputTwoElev(winlib::kPalettePoll, screen.x, screen.y, newZ1, newZ2)) {
        z1 = newZ1;
        z2 = newZ2;
      }
      if (CommandRefused()) break;  // a refused elevation converts nothing
      convertPicked(name, picked, z1, z2);
      unhighlightPicked();
      continue;
    }
    // A left click on empty space prompts again without a message.
    if (g_clickWatchFlag == WatchedKey::LeftClick && rc == ed::kError) continue;  // nothing under the cursor
    std::int32_t length = 0;
    if (rc == ed::kNormal && ss && ed::ssLength(ss, length) == ed::kNormal && length > 0) {
      int added = 0;
      // A pick toggles: an id already in the list is removed and unhighlighted. With list {A}, a
      // selection of A and B leaves {B} and prints 1 added, 1 in all.
      for (std::int32_t i = length - 1; i >= 0; --i) {
        cad::ObjectId id;
        if (ed::ssName(ss, i, id) != ed::kNormal || !isConvertible(id)) continue;
        auto it = std::find(picked.begin(), picked.end(), id);
        if (it != picked.end()) {
          HighlightEntity(id, 0);
          picked.erase(it);
        } else {
          HighlightEntity(id, 1);
          picked.push_back(id);
          ++added;
        }
      }
      // Removals are not counted in the first figure, only new additions.
      ed::print(kLineToGjPickedFormat, added, static_cast<int>(picked.size()));
    }
    if (ss) ed::ssFree(ss);
  }
}
