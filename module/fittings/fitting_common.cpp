/*
 * Holds shared helpers for the fitting commands. A status-bar meter is set up on construction and
 * restored on destruction. A DrawingStep wraps one transaction of the current document: it is
 * aborted on destruction unless keep() ended it first. PipeRun answers plan-length, nearest-point,
 * direction, detour and bounding-box questions for a straight or arced run whose elevation changes
 * linearly along its plan length; ReadPipeRun fills one from an entity. FloorParams caches one
 * floor's parameter table per component name, parsed by ParamsByNumber.
 */
#include "module/fittings/fitting_common.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "module/model/component_types.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/geom/curves.h"

std::wstring CategoryTypeList(const std::wstring& categories) {
  StringArray types;
  ExpandGjCategories(categories, types);
  std::wstring out;
  JoinArray(types, L",", out);
  return out;
}

// ---------------------------------------------------------------------------
// MeterScope, DrawingStep
// ---------------------------------------------------------------------------

MeterScope::MeterScope(const wchar_t* label, int max) { ed::setStatusBarProgressMeter(label, 0, max); }
// Restoring in the destructor puts the status bar back on every exit path of a pass.
MeterScope::~MeterScope() { ed::restoreStatusBar(); }
void MeterScope::at(int pos) { ed::setStatusBarProgressMeterPos(pos); }

namespace {
// Null when there is no current document; the step then opens nothing, and keep() and the
// destructor do nothing.
cad::TransactionManager* stepTransactions() {
  ed::Document* doc = ed::curDoc();
  return doc ? doc->transactionManager() : nullptr;
}
}  // namespace

// open_ is set only once a transaction has actually started.
DrawingStep::DrawingStep() {
  if (cad::TransactionManager* tm = stepTransactions()) {
    tm->startTransaction();
    open_ = true;
  }
}

// Without keep(), the open transaction is aborted, undoing what was made, changed or erased since
// construction; with none active, nothing is aborted.
DrawingStep::~DrawingStep() {
  if (!open_) return;
  cad::TransactionManager* tm = stepTransactions();
  if (tm && tm->numActiveTransactions() > 0) tm->abortTransaction();
}

// open_ is cleared first, so the destructor no longer aborts after keep().
void DrawingStep::keep() {
  if (!open_) return;
  open_ = false;
  cad::TransactionManager* tm = stepTransactions();
  if (tm && tm->numActiveTransactions() > 0) tm->endTransaction();
}

// ---------------------------------------------------------------------------
// Component data
// ---------------------------------------------------------------------------

double DetourReach(double length, double detour) {
  // Uses the ellipse with foci S and E whose chord-sum is L + d: its half minor axis is sqrt(dL +
  // d*d)/2, plus a margin of 1. For L = 100 and d = 1 this is sqrt(101)/2 + 1, about 6.02.
  return std::sqrt(detour * length + detour * detour) / 2 + 1.0;
}

// ---------------------------------------------------------------------------
// PipeRun
// ---------------------------------------------------------------------------

namespace {
std::optional<geom::CircArc2d> planArc(const PipeRun& r) {
  return r.bulge == 0 ? std::nullopt : geom::CircArc2d::fromBulge(r.start.toPlan(), r.end.toPlan(), r.bulge);
}
}  // namespace

double PipeRun::planLength() const {
  if (auto arc = planArc(*this)) return arc->length();
  return start.toPlan().distanceTo(end.toPlan());
}

// d is clamped to the run, and a run of no plan length (a riser) answers its start. Elevation is
// linear in the fraction: from z 0 to 10 over a plan length of 50, d = 20 gives t = 0.4 and z = 4.
geom::Point3d PipeRun::pointAt(double d) const {
  const double len = planLength();
  const double t = len > 0 ? std::clamp(d / len, 0.0, 1.0) : 0.0;
  const double z = start.z + (end.z - start.z) * t;
  if (auto arc = planArc(*this)) {
    const geom::Point2d p = arc->pointAtDistance(t * len);
    return {p.x, p.y, z};
  }
  return {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t, z};
}

// On a straight run, the 3D distance to the nearest point is scaled to plan length. For a sloped
// run 50 long in space and 40 in plan, a nearest point 25 from the start answers 20; a riser
// answers 0.
double PipeRun::along(const geom::Point3d& p) const {
  if (auto arc = planArc(*this)) return arc->distanceAlong(p.toPlan());
  const geom::Point3d c = geom::LineSeg3d(start, end).closestPointTo(p);
  const double len = start.distanceTo(end);
  return len > 0 ? planLength() * start.distanceTo(c) / len : 0.0;
}

geom::Point3d PipeRun::closestPointTo(const geom::Point3d& p) const {
  if (!isArc()) return geom::LineSeg3d(start, end).closestPointTo(p);
  return pointAt(along(p));
}

geom::Vector3d PipeRun::directionInto(bool atStart) const {
  auto arc = planArc(*this);
  // For a straight run, the chord itself points into the run. For an arc, the plan tangent is
  // given the rise per plan length and is reversed at the end.
  if (!arc) return (atStart ? end - start : start - end).normal();
  const double len = arc->length();
  const geom::Vector2d t = arc->tangentAt(atStart ? 0.0 : len);
  const double rise = len > 0 ? (end.z - start.z) / len : 0.0;
  const geom::Vector3d v(t.x, t.y, rise);
  return (atStart ? v : -v).normal();
}

namespace {
// Zero for a point on the segment and never negative, by the triangle inequality.
double chordDetour(const geom::Point3d& s, const geom::Point3d& e, const geom::Point3d& p) {
  return p.distanceTo(s) + p.distanceTo(e) - s.distanceTo(e);
}
}  // namespace

double PipeRun::detour(const geom::Point3d& p) const {
  if (!isArc()) return chordDetour(start, end, p);
  // Along the arc: the detour over the nearer of the two chords that meet
  // at the arc's point nearest p; beyond the arc's ends, the distance to
  // the end (its chord is no pipe).
  const geom::Point3d c = closestPointTo(p);
  // A nearest point within 1e-9 of an end means p lies beyond the arc there.
  if (c.distanceTo(start) < 1e-9 || c.distanceTo(end) < 1e-9) return p.distanceTo(c);
  return std::min(chordDetour(start, c, p), chordDetour(c, end, p));
}

void PipeRun::box(geom::Point3d& lo, geom::Point3d& hi) const {
  lo = start;
  hi = end;
  if (auto arc = planArc(*this)) {
    const geom::Extents2d e = arc->extents();
    lo = {e.min.x, e.min.y, std::min(start.z, end.z)};
    hi = {e.max.x, e.max.y, std::max(start.z, end.z)};
  }
}

// False when the entity cannot be opened or yields no end points. Only a polyline with at least
// two vertices gives a bulge, taken at its first vertex; any other entity reads as straight.
bool ReadPipeRun(cad::ObjectId id, PipeRun& run) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent || !GetGjEndPoints3d(ent.get(), run.start, run.end)) return false;
  run.bulge = 0;
  if (auto* pl = cad::cast<cad::Polyline>(ent.get()); pl && pl->numVerts() >= 2) run.bulge = pl->bulgeAt(0);
  return true;
}

std::wstring FirstAttrLine(cad::ObjectId id) {
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(id, number, attrs);
  return attrs.empty() ? std::wstring() : attrs.front();
}

std::wstring LayerOf(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return ent ? ent->layer() : std::wstring();
}

// Everything from the first ":" on is dropped, so "12:ab" gives "12".
std::wstring ParamValue(const StringArray& lines, const std::wstring& name) {
  std::wstring v = GetAttrValue(lines, name);
  const auto colon = v.find(L':');
  if (colon != std::wstring::npos) v.erase(colon);
  return v;
}

// Rows without "=" are skipped; the number is the text before the first "=", and a later row with
// the same number is ignored.
std::unordered_map<std::wstring, StringArray> ParamsByNumber(const StringArray& rows) {
  std::unordered_map<std::wstring, StringArray> out;
  for (const std::wstring& row : rows) {
    const auto eq = row.find(L'=');
    if (eq == std::wstring::npos) continue;
    const std::wstring number = row.substr(0, eq);
    if (out.count(number)) continue;
    StringArray lines;
    SplitLines(row.substr(eq + 1), lines);
    out.emplace(number, std::move(lines));
  }
  return out;
}

// The whole table of a name is read once, with an empty number, and is cached even when it is
// empty. The returned pointer stays valid while this object lives, because unordered_map elements
// keep their addresses when the map grows.
const StringArray* FloorParams::of(const std::wstring& name, const std::wstring& number) {
  auto it = byName_.find(name);
  if (it == byName_.end()) {
    StringArray rows;
    ReadFloorGjParams(rows, floor_, name, L"", L"参数");
    it = byName_.emplace(name, ParamsByNumber(rows)).first;
  }
  auto row = it->second.find(number);
  return row == it->second.end() ? nullptr : &row->second;
}
