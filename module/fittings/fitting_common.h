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
