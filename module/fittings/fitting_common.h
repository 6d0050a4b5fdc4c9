// Shared by the pipe-fitting commands, the elevation change, the adaption and
// the checks: the status-bar meter, an all-or-nothing drawing step, and small
// readers of component data. The indexes that keep their passes from
// comparing every pipe with every other are the toolkit's (PointGrid,
// SegmentBoxIndex).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "module/toolkit/strings.h"
#include "platform/cad/ids.h"
#include "platform/geom/geom.h"

// The types of the listed categories joined with ",".
std::wstring CategoryTypeList(const std::wstring& categories);

// The status-bar meter for the time of a pass.
class MeterScope {
 public:
  MeterScope(const wchar_t* label, int max);
  ~MeterScope();
  MeterScope(const MeterScope&) = delete;
  MeterScope& operator=(const MeterScope&) = delete;
  void at(int pos);
};

// A change of the working drawing that stands whole or not at all: what is
// made, changed or erased between construction and keep() is rolled back
// when the object goes without keep().
class DrawingStep {
 public:
  DrawingStep();
  ~DrawingStep();
  DrawingStep(const DrawingStep&) = delete;
  DrawingStep& operator=(const DrawingStep&) = delete;
  void keep();

 private:
  bool open_ = false;
};

// How far from the axis of a straight segment of that length a point may lie
// whose detour |PS| + |PE| - |SE| is at most the given one.
double DetourReach(double length, double detour);

// A pipe run as the fitting passes see it: its 3D ends (elevations as z) and
// the bulge of its plan figure (0 for a straight run and a riser). An arc
// rises or falls evenly along its length, like a straight run.
struct PipeRun {
  geom::Point3d start, end;
  double bulge = 0;
  bool isArc() const { return bulge != 0; }
  // The plan length: of the arc, or of the chord.
  double planLength() const;
  // The point at the plan length d from the start, with its elevation.
  geom::Point3d pointAt(double d) const;
  // The plan length from the start to the point of the run nearest p.
  double along(const geom::Point3d& p) const;
  // The point of the run nearest p (in plan for an arc, in space for a
  // straight run), with its elevation.
  geom::Point3d closestPointTo(const geom::Point3d& p) const;
  // The unit direction from an end into the run: along it, and for an arc
  // along its tangent at that end. Zero for a run of no length.
  geom::Vector3d directionInto(bool atStart) const;
  // The detour |PS| + |PE| - |SE| of a point off a straight run; for an arc
  // the least such detour over the chords S-C and C-E, C the arc's point
  // nearest p (|PC| when C is an end of the arc).
  double detour(const geom::Point3d& p) const;
  // Two corners of a box that holds the whole run.
  void box(geom::Point3d& lo, geom::Point3d& hi) const;
};
// The run of a linear component; false for anything else.
bool ReadPipeRun(cad::ObjectId id, PipeRun& run);

// The first "属性" line of an entity (the handle of its component's primary
// entity); empty when it has none.
std::wstring FirstAttrLine(cad::ObjectId id);
// The layer of an entity; empty when it cannot be opened.
std::wstring LayerOf(cad::ObjectId id);
// The value of a name in parameter lines, the text after the first ":" cut.
std::wstring ParamValue(const StringArray& lines, const std::wstring& name);
// The parameter lines of the component numbers of one floor's component
// table, read once per component name (ReadFloorGjParams, values cut at
// their first ":").
class FloorParams {
 public:
  explicit FloorParams(std::wstring floor) : floor_(std::move(floor)) {}
  // The lines of the first row of the number under the name; null when the
  // table has none.
  const StringArray* of(const std::wstring& name, const std::wstring& number);

 private:
  std::wstring floor_;
  std::unordered_map<std::wstring, std::unordered_map<std::wstring, StringArray>> byName_;
};

// The parameter lines of the component numbers, from rows of number "="
// lines (ReadFloorGjParams): the first row of a number wins.
std::unordered_map<std::wstring, StringArray> ParamsByNumber(const StringArray& rows);
