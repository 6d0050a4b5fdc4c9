// Tracing the electrical circuits of a floor: wire and conduit runs that touch
// end to end form a chain, the devices on the chain's runs belong to it, and
// the distribution box the chain arrives at closes it.
//
// Runs touch when two of their ends lie closer than kCircuitRunTouch; a device or a box is
// on a run when its position lies closer than kDeviceReach to one of the
// run's ends (both strict, in 3D with z the elevations). Runs with an end on
// a box are the box-side runs: they join a chain last, after its other runs.
//
// A chain grows from the last run not yet taken; the next run to join is
// always the one of the highest list index that touches a run of the chain or
// lies at a device of the chain. Every run that joins brings the free devices
// at its ends, so a circuit passes through any number of devices: a run the
// conversion started beside a lamp carries the circuit on to the next one. A
// box-side run joins when it touches a run of the chain that is not itself a
// box-side run, or lies at a device of the chain. A box-side run left over
// once every other run has been traced (a single wire from a box to a device)
// is a circuit of its own. A chain that reaches no box gives no circuit: its
// runs, and the devices no circuit took, are the loose ones.
#pragma once

#include <vector>

#include "module/model/device_reach.h"
#include "module/model/records.h"
#include "platform/cad/ids.h"

// A run or a device that no circuit holds: its entity, and the name (its
// layer) and number its segment or node carries.
struct LooseCircuitPart {
  cad::ObjectId id;
  std::wstring name, number;
};

// The circuits of the given runs, devices and boxes: one id list per circuit,
// its runs and devices in the order they joined, the closing box last. The
// output is emptied first. loose, when given, receives the runs and devices
// that are in no circuit: the runs in list order, then the devices.
void TraceCircuitGeometry(const GjSegmentArray& runs, const GjNodeArray& devices, const GjNodeArray& boxes,
                          std::vector<cad::ObjectIdArray>& circuits,
                          std::vector<LooseCircuitPart>* loose = nullptr);

// The same from entity ids: runs are the ids that have 3D end points (斜管,
// 立管, 贯通管), devices and boxes the ids that are point components; other
// ids are left out.
// The loose parts carry their layers and numbers. Without a box nothing is
// read and nothing is a circuit: the caller knows every run and device is
// loose.
void TraceCircuits(const cad::ObjectIdArray& runIds, const cad::ObjectIdArray& deviceIds,
                   const cad::ObjectIdArray& boxIds, std::vector<cad::ObjectIdArray>& circuits,
                   std::vector<LooseCircuitPart>* loose = nullptr);
