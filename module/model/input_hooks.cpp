// The hooks of a linear run and the nested command runner (see
// input_hooks.h).
#include "module/model/input_hooks.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "module/model/draw_engine.h"
#include "module/toolkit/solid_mode.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/hostcmd.h"
#include "platform/editor/status.h"

// Runs the hooks of a linear run. A reactor tracks the start, end or cancel of one named host
// command, so a nested command can be fed pauses until it finishes; it is used as
// BeginWatchCommand, then WaitWatchedCommand, then EndWatchCommand. A cached copy of the lay
// window's start and end elevations belongs to one drawing and is refreshed from the window when
// polled. An input point filter shifts each picked point by the window library's offset. Two
// monitors draw previews from g_linearRun: a length label, offset crosses and a 3D rubber line for
// one line, and offset curves for each row of g_multiLineRows.
CInputReactor* g_commandWatcher = nullptr;
// Comma-separated rows; the multi-line monitor reads the fourth field (index 3) of each as that
// row's offset.
StringArray g_multiLineRows;

namespace {

// Both the watched name and each event's name pass through here, so matching ignores case.
std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = wchar_t(std::towupper(c));
  return s;
}

LayWindowState g_layWindow;

// The state, unless it belongs to another drawing than the current one.
LayWindowState& layWindow() {
  // A cache made in another drawing is dropped, which leaves known false until a value is set or
  // polled here.
  if (g_layWindow.db != ed::curDatabase()) g_layWindow = LayWindowState{};
  return g_layWindow;
}

// Field order is known, start, end, owning database.
void setLayWindow(double zs, double ze) { g_layWindow = {true, zs, ze, ed::curDatabase()}; }

}  // namespace

// ---------------------------------------------------------------------------
// Nested command runner
// ---------------------------------------------------------------------------

void CInputReactor::onEvent(const std::wstring& cmdName, int newState) {
  // Events of other commands leave the state alone, so only the watched command moves it.
  if (Upper(cmdName) == watchedName) state = newState;
}
void CInputReactor::commandWillStart(const std::wstring& cmdName) { onEvent(cmdName, kStarted); }
void CInputReactor::commandEnded(const std::wstring& cmdName) { onEvent(cmdName, kEnded); }
void CInputReactor::commandCancelled(const std::wstring& cmdName) { onEvent(cmdName, kCancelled); }

void BeginWatchCommand(const std::wstring& cmdName) {
  // Removes and deletes any earlier watcher, so at most one reactor is registered at a time.
  EndWatchCommand();
  g_commandWatcher = new CInputReactor;
  ed::addReactor(g_commandWatcher);
  g_commandWatcher->watchedName = Upper(cmdName);
}

int WaitWatchedCommand(const std::wstring&) {
  CInputReactor* w = g_commandWatcher;
  // If the command never reported its start (it was refused or never began), there is nothing to
  // wait for.
  if (!w || w->state == CInputReactor::kNotStarted) return ed::kCancel;
  for (;;) {
    if (w->state == CInputReactor::kEnded) return ed::kNormal;
    // A cancelled command is over whatever the last pause answered.
    if (w->state == CInputReactor::kCancelled) return ed::kCancel;
    // One more pause for the user's input to the running command. A pause
    // the host refuses can never move the command on: stop waiting.
    int status = ed::command({ed::CmdArg::pause()});
    // A failed pause while the command still runs ends the wait; if the state changed during the
    // pause, the next pass reads it.
    if (status != ed::kNormal && w->state == CInputReactor::kStarted) return ed::kCancel;
  }
}

void EndWatchCommand() {
  if (!g_commandWatcher) return;
  // The reactor is unregistered before deletion, so the host keeps no pointer to freed memory.
  ed::removeReactor(g_commandWatcher);
  delete g_commandWatcher;
  g_commandWatcher = nullptr;
}

// ---------------------------------------------------------------------------
// Lay window elevations
// ---------------------------------------------------------------------------

void OpenLayWindow(int x, int y, double elevation) {
  double start = elevation, end = elevation;
  winlib::LayLinearGj(winlib::kPaletteOpen, x, y, start, end);
  // The cache starts with both elevations equal to the given value.
  setLayWindow(elevation, elevation);
}

void CloseLayWindow() {
  double none1 = 0, none2 = 0;
  // The two zeros are only placeholders for the reference parameters of a close.
  winlib::LayLinearGj(winlib::kPaletteClose, 0, 0, none1, none2);
  ForgetLayWindowElevations();
}

bool ReadLayWindowElevations(double& zs, double& ze) {
  LayWindowState& state = layWindow();
  double s = state.zs, e = state.ze;
  // Values the window reports replace the cache; if the poll gives nothing, the cached values
  // stay.
  if (winlib::LayLinearGj(winlib::kPalettePoll, 0, 0, s, e)) setLayWindow(s, e);
  // Reads g_layWindow directly, which layWindow() above has already cleared if it came from
  // another drawing.
  if (!g_layWindow.known) return false;
  zs = g_layWindow.zs;
  ze = g_layWindow.ze;
  return true;
}

void CarryLayWindowElevations(double z) {
  // Sets both ends to z in the cache and the window, e.g. z = 3000 gives start 3000 and end 3000
  // for the next segment.
  setLayWindow(z, z);
  winlib::SetElevation(z, z);
}

LayWindowState LayWindowSnapshot() { return layWindow(); }

void RestoreLayWindow(const LayWindowState& state) {
  g_layWindow = state;
  // An unknown snapshot still overwrites the cache, which forgets the elevations, but leaves the
  // window as it is.
  if (state.known) winlib::SetElevation(state.zs, state.ze);
}

void ForgetLayWindowElevations() { g_layWindow = LayWindowState{}; }

// ---------------------------------------------------------------------------
// Filter
// ---------------------------------------------------------------------------

int CKivInputPointFilter::processInputPoint(const ed::InputPointContext& ctx, bool& changedPoint,
                                            geom::Point3d& newPoint, bool& displayOsnapGlyph, std::wstring&) {
  if (!ctx.pointComputed) return 0;
  double dx = 0, dy = 0;
  winlib::GetOffset(dx, dy);
  // With no offset the point is passed through unchanged; otherwise it is moved by the offset and
  // its z becomes 0.
  if (dx == 0 && dy == 0) return 0;
  changedPoint = true;
  displayOsnapGlyph = true;
  newPoint = geom::Point3d(ctx.computedPoint.x + dx, ctx.computedPoint.y + dy, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Single-line preview
// ---------------------------------------------------------------------------

int CKivInputPointMonitor::monitorInputPoint(const ed::InputPointContext& ctx, ed::ViewportDraw& draw, bool&,
                                             std::wstring&) {
  if (!ctx.pointComputed || active == 0) return 0;
  const auto& pts = g_linearRun.points;
  double dx = 0, dy = 0;
  winlib::GetOffset(dx, dy);
  double zs = 0, ze = 0, S = 0, E = 0, Zc = 0;
  if (ReadLayWindowElevations(zs, ze)) {
    S = zs;
    E = ze;
    // The first point of a run takes the start elevation and later points take the end. With no
    // known elevations, S, E and Zc stay 0, which turns off the raised cross and the rubber line
    // below.
    Zc = pts.empty() ? zs : ze;
  }
  const geom::Point3d& c = ctx.computedPoint;

  if (!pts.empty()) {
    const geom::Point3d L = pts.back();
    const geom::Point3d R = ctx.rawPoint;
    const geom::Vector3d dir = R - L;
    const geom::Vector3d perp = geom::Vector3d(dir.x, dir.y, dir.z).perpVector().normal();
    geom::Point3d pos((L.x + R.x) / 2, (L.y + R.y) / 2, 0);
    pos = pos + perp * 30.0;
    // The label is set 30 units off the segment's midpoint along the perpendicular. It shows the
    // 3D length from the last point at zs to the raw cursor at ze; for example, (0,0) to
    // (3000,4000) at equal elevations gives 5000 with two decimals.
    const double length = geom::Point3d(L.x, L.y, zs).distanceTo(geom::Point3d(R.x, R.y, ze));
    draw.subEntityTraits().setColor(7);
    draw.geometry().text(pos, geom::Vector3d(0, 0, 1), dir, 200, 1, 0, FormatNumber(length, 2));
  }

  if (dx != 0 || dy != 0) {
    const double s = 10 * GetPixelSize();
    // The cross at the run's elevation is drawn only in 3D floor mode, with a nonzero Zc and at
    // least two points.
    if (g_solidMode == SolidMode::Floor3d && Zc != 0 && pts.size() > 1) DrawOffsetCross(draw, c.x, c.y, Zc, s);
    DrawOffsetCross(draw, c.x, c.y, 0, s);
  }

  if (!pts.empty() && (S != 0 || E != 0) && g_solidMode == SolidMode::Floor3d) {
    const geom::Point3d& L = pts.back();
    draw.subEntityTraits().setColor(90);
    // The line ends at the cursor with the offset taken back off.
    geom::Point3d line[2] = {geom::Point3d(L.x, L.y, S), geom::Point3d(c.x - dx, c.y - dy, E)};
    draw.geometry().polyline(2, line);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Multi-line preview
// ---------------------------------------------------------------------------

int CKivMlineMonitor::monitorInputPoint(const ed::InputPointContext& ctx, ed::ViewportDraw& draw, bool&,
                                        std::wstring&) {
  if (!ctx.pointComputed || active == 0) return 0;
  const geom::Point3d& c = ctx.computedPoint;
  double dx = 0, dy = 0;
  winlib::GetOffset(dx, dy);
  if (dx != 0 || dy != 0) DrawOffsetCross(draw, c.x, c.y, 0, 10 * GetPixelSize());

  const auto& runPts = g_linearRun.points;
  const auto& runBulges = g_linearRun.bulges;
  const size_t n = runPts.size();
  // Bulges must pair one to one with points, or no guide is built.
  if (n == 0 || runBulges.size() != n) return 0;

  std::vector<double> offsets;
  for (const auto& row : g_multiLineRows) {
    StringArray fields;
    SplitToArray(row, L",", fields);
    double offset = 0;
    // One malformed row stops the whole preview and prints a message on each cursor move.
    if (fields.size() < 4 || !ReadWholeNumber(fields[3], offset)) {
      ed::printText(L"\n管线信息不正确");
      return 0;
    }
    offsets.push_back(offset);
  }

  // Only the last three run points at most are offset, which keeps each redraw small.
  const size_t k = std::min<size_t>(n, 3);
  std::vector<geom::Point3d> pts(runPts.end() - k, runPts.end());
  std::vector<double> bulges(runBulges.end() - k, runBulges.end());
  const geom::Point3d cursor(c.x - dx, c.y - dy, 0);
  double band = 0;
  // When the last input point differs from the last run point, the new segment follows the arc
  // through that point, the input point and the cursor; otherwise it is straight.
  if (!lastInputPoint.isEqualTo(runPts.back())) {
    geom::Point3d centre;
    double b = 0;
    GetArcFrom3Points(runPts.back(), lastInputPoint, cursor, centre, nullptr, &b);
    band = b;
  }
  pts.push_back(cursor);
  // The new bulge goes before the last one, so it applies to the segment ending at the cursor.
  // With three points, [b0,b1,b2] becomes [b0,b1,band,b2].
  bulges.insert(bulges.end() - 1, band);

  cad::Polyline2d guide(cad::Polyline2d::Type::Simple, pts, 0, false, 0, 0, bulges);
  const size_t v = std::min<size_t>(pts.size(), 3);

  draw.subEntityTraits().setColor(7);
  for (double d : offsets) {
    std::vector<geom::Point3d> rowPts;
    std::vector<double> rowBulges;
    // Offsets below 1 draw the guide itself.
    if (d < 1) {
      rowPts = pts;
      rowBulges = bulges;
    } else {
      std::vector<std::unique_ptr<cad::Entity>> curves;
      cad::Status st;
      try {
        st = guide.getOffsetCurves(d, curves);
      } catch (...) {
        st = cad::Status::InvalidInput;
      }
      // A failed offset, whether by status, exception or no curves, or a changed vertex count,
      // stops the drawing of this row and all later rows.
      if (st != cad::Status::Ok || curves.empty()) break;
      PointList cp;
      BulgeList cb;
      GetEntityVerticesOpen(curves.front().get(), cp, cb);
      if (cp.size() != pts.size()) break;
      rowPts.assign(cp.begin(), cp.end());
      rowBulges.assign(cb.begin(), cb.end());
    }
    std::vector<geom::Point3d> shown;
    std::vector<double> shownBulges;
    // Only the last v vertices (two segments at most) are drawn, flattened to z 0; a missing bulge
    // counts as straight.
    for (size_t i = rowPts.size() - v; i < rowPts.size(); ++i) {
      shown.emplace_back(rowPts[i].x, rowPts[i].y, 0);
      shownBulges.push_back(i < rowBulges.size() ? rowBulges[i] : 0.0);
    }
    draw.geometry().pline(shown, shownBulges);
  }
  return 0;
}
