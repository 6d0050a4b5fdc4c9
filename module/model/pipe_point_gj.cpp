// Point components on a pipe (see pipe_point_gj.h).
#include "module/model/pipe_point_gj.h"

#include <cmath>

#include "module/model/current_gj.h"
#include "module/model/linear_entities.h"
#include "module/model/pipe_outline.h"
#include "module/model/point_layout.h"
#include "module/model/point_steps.h"
#include "module/model/special_data.h"
#include "module/model/seams.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/points.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/xdata.h"
#include "module/toolkit/wrong_pick.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/editor/sysvars.h"

namespace {

using geom::Point3d;
using geom::Vector3d;

// What the engine keeps across the picks of one command.
struct OnPipeState {
  // The point component's name, read once from the name combo when the command starts and used for
  // every pick.
  std::wstring name;
  // Carries over from pick to pick; on a run laid without a service pipe it is replaced by the
  // run's elevation at the base point, and the next pick starts from that value.
  double elevation = 1000;
  // Nonzero when a vertical service pipe is drawn from the run up or down to the component;
  // LayServicePipe takes it and may change it.
  int servicePipe = 1;
  // Created and added to the input point manager by LayPointGjOnPipe, which removes and deletes it
  // after the pick loop.
  CGjInputPointMonitor* monitor = nullptr;
  int screenX = 0, screenY = 0;
};

// The picked run.
struct PickedRun {
  cad::ObjectId id;
  std::wstring type, number;
  double bulge = 0;
  Point3d start, end;
};

// Fails when the entity cannot be opened or has no end points. The type is the entity's layer, and
// the bulge comes from vertex 0 only, so a polyline's first segment decides whether the run counts
// as an arc.
bool readRun(cad::ObjectId id, PickedRun& run) {
  run.id = id;
  StringArray attrs;
  GetGjNumberAndAttrs(id, run.number, attrs);
  {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) return false;
    run.type = ent->layer();
    if (auto* pl = cad::cast<cad::Polyline>(ent.get()); pl && pl->numVerts() > 0) pl->getBulgeAt(0, run.bulge);
  }
  return GetGjEndPoints3d(id, run.start, run.end);
}

void onRiser(OnPipeState& st, const PickedRun& run) {
  // If the elevation dialog is declined, nothing is placed for this riser.
  if (!winlib::ChangeOneElev(1, st.screenX, st.screenY, st.elevation)) return;
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  const bool faucet = GjTypeLaidIn(st.name, gjlay::kTaps);
  // A component of a kind laid in kTaps gets a zero direction; every other kind points straight up
  // along the riser.
  const Vector3d direction = faucet ? Vector3d(0, 0, 0) : Vector3d(0, 0, 1);
  PlacementStep step;
  PlacePointGjAt(st.name, number, Point3d(run.start.x, run.start.y, 0), 0, st.elevation, direction);
  // keep() is reached only after the placement call; a return before it, as onRun makes on a null
  // id, leaves the step not kept.
  step.keep();
}

// A service pipe of the run's type from the run up or down to the component.
void drawServicePipe(const PickedRun& run, const Point3d& base, double onRun, double elevation) {
  LoadGjDefineByName(run.type, false);
  cad::ObjectId pipe;
  // A vertical pipe at the base's plan point, for example base (5,7), onRun 2400 and elevation
  // 3000, gives a pipe from (5,7,2400) to (5,7,3000).
  CreateLinearGjEntity(pipe, run.type, run.number, Point3d(base.x, base.y, onRun),
                       Point3d(base.x, base.y, elevation), 0, 1);
  // The create routine made nothing, so there is nothing to outline or give a solid.
  if (pipe.isNull()) return;
  DrawPipeOutline(run.type, pipe);
  RefreshSolid3dOfEntity(run.type, pipe, ed::curDatabase());
}

void onRun(OnPipeState& st, PickedRun& run, const cad::ObjectIdArray& highlighted) {
  std::wstring runNumber = run.number;
  winlib::LayServicePipe(1, st.screenX, st.screenY, st.elevation, nullptr, run.type.c_str(), runNumber,
                         st.servicePipe);
  // The plan direction: a component on a sloped run lies flat, turned along it.
  Vector3d along = run.end - run.start;
  along.z = 0;
  double angle = UprightGjAngle(AngleFromXAxis(along, Vector3d(0, 0, 1)));
  st.monitor->setAngle(angle);
  st.monitor->setState(1);

  // The filter snaps the cursor onto the run's plan chord, flattened to z 0, so the base point
  // always lies on the run. Any filter already registered is revoked first, and this one is
  // revoked and freed once the point is taken.
  auto* filter = new CInputPointFilter(Point3d(run.start.x, run.start.y, 0), Point3d(run.end.x, run.end.y, 0));
  ed::InputPointManager& ipm = ed::curDoc()->inputPointManager();
  if (ipm.currentPointFilter()) ipm.revokePointFilter();
  ipm.registerPointFilter(filter);
  FocusDrawingView();
  Point3d base;
  const int rc = ed::getPoint(nullptr, L"\n请选择布置基点", base);
  ipm.revokePointFilter();
  delete filter;
  st.monitor->setState(0);
  HighlightEntities(highlighted, 0);
  // On a cancelled pick, the same mode 4 call is made that the normal path makes after mode 2,
  // with no placement.
  if (rc != ed::kNormal) {
    winlib::LayServicePipe(4, 0, 0, st.elevation, nullptr, nullptr, runNumber, st.servicePipe);
    return;
  }
  // Replaces the end elevations taken from the end points with the run's own end elevations,
  // before the slope and elevation below are worked out.
  GetGjSpecial(run.id, nullptr, &run.start.z, &run.end.z);
  // On an arc, the angle follows the tangent at the base, at right angles to the radius from the
  // centre; a straight run keeps the chord angle set above.
  if (run.bulge != 0) {
    Point3d centre;
    GetSegmentArcCenter(run.start, run.end, run.bulge, centre);
    Vector3d radial = centre - base;
    radial.z = 0;
    angle = UprightGjAngle(AngleFromXAxis(radial.perpVector(), Vector3d(0, 0, 1)));
  }
  // Points from the lower end to the higher end; when both ends are level it runs from end to
  // start.
  const Vector3d direction = run.end.z > run.start.z ? run.end - run.start : run.start - run.end;
  // Ends more than 1 apart in z are interpolated at the base; otherwise the mean is used, so ends
  // at 2000 and 2000.5 give 2000.25.
  const double onRunElevation = std::fabs(run.start.z - run.end.z) > 1
                                    ? ElevationAlongRun(run.start, run.end, base)
                                    : (run.start.z + run.end.z) / 2;
  winlib::LayServicePipe(2, st.screenX, st.screenY, st.elevation, nullptr, nullptr, runNumber, st.servicePipe);
  winlib::LayServicePipe(4, 0, 0, st.elevation, nullptr, nullptr, runNumber, st.servicePipe);
  if (CommandRefused()) return;  // a refused elevation lays nothing
  if (!st.servicePipe) st.elevation = onRunElevation;

  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PlacementStep step;
  const cad::ObjectId id = PlacePointGjAt(st.name, number, Point3d(base.x, base.y, 0), angle, st.elevation, direction);
  if (id.isNull()) return;  // nothing of this placement stays
  // The pipe is drawn only after the component exists, and before the step is kept.
  if (st.servicePipe) drawServicePipe(run, base, onRunElevation, st.elevation);
  step.keep();
}

}  // namespace

// Projects the computed point onto the segment from start_ to end_, with t clamped to [0,1]. For
// start (0,0,0), end (10,0,0) and cursor (12,3,0), t is 1.2, clamped to 1, giving (10,0,0). A
// zero-length segment yields start_.
int CInputPointFilter::processInputPoint(const ed::InputPointContext& ctx, bool& changedPoint,
                                         geom::Point3d& newPoint, bool&, std::wstring&) {
  if (!ctx.pointComputed) return 0;
  const Point3d& p = ctx.computedPoint;
  const Vector3d seg = end_ - start_;
  const double len2 = seg.dot(seg);
  double t = len2 > 0 ? (p - start_).dot(seg) / len2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  newPoint = start_ + seg * t;
  changedPoint = true;
  return 0;
}

void LayPointGjOnPipe(const std::wstring& prompt, const std::wstring& runTypes) {
  OnPipeState st;
  // Returns before the monitor is made when no current point component loads.
  if (!LoadCurPointGj()) return;
  st.name = winlib::CmbGetName(winlib::kComboName);
  PreparePointGjLayers(st.name);
  ed::setVar(L"CMDECHO", 1);
  st.monitor = new CGjInputPointMonitor;
  ed::InputPointManager& ipm = ed::curDoc()->inputPointManager();
  ipm.addPointMonitor(st.monitor);
  st.monitor->SetLayers(runTypes, 0);

  for (;;) {
    cad::ObjectIdArray ids;
    double at[3] = {0, 0, 0};
    // The loop ends only here, so the monitor is always removed and deleted after it.
    if (!PickGjEntities(runTypes, ids, at, prompt)) break;
    cad::ObjectIdArray primary;
    // Only the first primary entity of the pick is used.
    FilterPrimaryGjIds(primary, ids);
    PickedRun run;
    // A pick with no primary entity, or one that cannot be read, is refused with a message and the
    // loop asks again.
    if (primary.empty() || !readRun(primary[0], run)) {
      HighlightEntities(ids, 0);
      ed::refuseReply(L"\n" + WrongPickText(ids.front(), runTypes));  // asked again at the keyboard
      continue;
    }
    GetDrawingViewOrigin(st.screenX, st.screenY);
    const double planLength = run.end.planDistanceTo(run.start);
    // A run shorter than 1 in plan counts as a riser.
    if (planLength < 1.0) {
      HighlightEntities(ids, 0);
      onRiser(st, run);
    } else {
      onRun(st, run, ids);
    }
    HighlightEntities(ids, 0);
  }

  ipm.removePointMonitor(st.monitor);
  delete st.monitor;
  ed::setVar(L"CMDECHO", 0);
  std::wstring none;
  // Issued once more at the end with an empty number.
  winlib::LayServicePipe(4, 0, 0, st.elevation, nullptr, nullptr, none, st.servicePipe);
}
