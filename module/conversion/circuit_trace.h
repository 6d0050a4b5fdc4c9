// Tracing of electrical circuits in an imported drawing.
//
// The wiring (curves of the picked wiring layers) is cut into straight
// two-point pieces, at its vertices and where a lamp sits on it; then every
// run of pieces is followed from one device to the next, across junctions
// within the connection distance and straight gaps up to the merge
// distance. Each run becomes a traced circuit: [end device or null, the
// pieces in order, end device or null] (an end may hold two devices).
//
// Devices are the point components of the categories "设备、箱柜" (boxes and
// cabinets) and "照明器具" (lamps, switches, sockets). They were converted
// into target space, the wiring lies in source space: the tracing maps the
// devices back by the conversion area's shift.
//
// The crossing selections of the tracing go through a spatial index over
// the wiring pieces and device entities only; membership tests use hash
// sets, and runs are followed with a loop, not recursion.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "module/toolkit/strings.h"
#include "platform/cad/ids.h"
#include "platform/geom/geom.h"

using TracedCircuit = cad::ObjectIdArray;

// What one tracing found: the circuits and the devices and pieces they
// are made of. The circuit dialog's step 2 keeps it for its later steps
// (the rows, the circuit monitor, 转换), which run as commands of their own
// while the dialog is open; it goes with the dialog.
struct TracedWiring {
  std::vector<TracedCircuit> circuits;  // taken by the rows made of them
  cad::ObjectIdArray deviceEntities;    // every entity of every device
  cad::ObjectIdArray devicePrimaries;   // parallel: the device's primary entity
  StringArray primaryHandles;           // handle texts of the distinct primaries
  cad::ObjectIdArray untracedPieces;    // pieces not taken into a circuit
  cad::ObjectIdArray pieces;            // every piece after cutting
  geom::Vector3d shift;                 // target minus source of the conversion area
  std::unordered_map<cad::ObjectId, cad::ObjectId> primaryOf;  // device entity to its primary, first kept

  // The primary device of a device entity (null when it is none).
  cad::ObjectId devicePrimaryOf(cad::ObjectId entity) const;
  bool isDeviceEntity(cad::ObjectId id) const { return primaryOf.count(id) > 0; }
  bool isPrimaryDevice(cad::ObjectId id) const;
  // The device entities that share the number of one of the ids.
  cad::ObjectIdArray sameNumberIds(const cad::ObjectIdArray& ids) const;
};

// Ascending distance from the reference (stable among equals).
void SortPointsByDistance(std::vector<geom::Point3d>* points, const geom::Point3d& reference);

struct CircuitTraceOptions {
  double merge = 1500.0;   // the longest straight gap a run may jump
  double connect = 50.0;   // wire ends and devices within this touch
  geom::Vector3d shift;    // target minus source of the conversion area
};

struct CircuitTraceResult {
  bool ok = false;
  std::wstring message;  // why nothing was traced
  TracedWiring traced;   // empty when nothing was traced
  // Each wiring entity that was cut, with the pieces that replace it.
  std::vector<std::pair<cad::ObjectId, cad::ObjectIdArray>> replaced;
};

// Cuts the wiring and traces its circuits. Fails with a message (and
// changes nothing) when there is no wiring or fewer than two devices.
CircuitTraceResult TraceCircuits(const cad::ObjectIdArray& wiring, const CircuitTraceOptions& options);
