// The reaches of the module: every distance at which two things count as
// touching, named once here so that the conversion that places them, the
// take-off that measures them, the fittings that join them and the checks
// that look for loose ends agree. Drawing units (millimetres). "In plan"
// measures x and y only; "in space" measures in 3D with z the elevations of
// the special data.
#pragma once

// --- Wire and conduit runs and the devices they serve ---------------------
//
// The circuit conversion lays a run from a device starting kRunDeviceOffset
// past the device's insertion point (in the run's direction, in plan) and
// ends a run at a device that is not a lamp kRunDeviceOffset short of it;
// the vertical run to the device stands there. A lamp's run ends on its
// point.
inline constexpr double kRunDeviceOffset = 15.0;

// A run end closer than this (strictly, in space) to a device's or a box's
// point is on that device: the circuit tables follow a circuit through its
// devices by it. It is twice the offset, so that a run the conversion ended
// or started at a device is on it, whichever side of the device the run
// leaves, and a run that merely passes a device at a wall's thickness is
// not.
inline constexpr double kDeviceReach = 2 * kRunDeviceOffset;
static_assert(kRunDeviceOffset < kDeviceReach, "a run ended at a device must reach it");

// A vertical run enters a device, and its wire gets the device's reserved
// length in the take-off, when the device's insertion point lies closer than
// kRiserEntryReach to the run's insertion point in plan and the device's
// elevation closer than kRiserEntryElevReach to one of the run's two end
// elevations. Narrower than the device reach on purpose: the reserve is the
// wire that goes into the device's box, owed once, by the one vertical run
// standing at the device (the conversion stands it kRunDeviceOffset away;
// one more allows rounding), not by every run whose end lies on the
// device's circuit.
inline constexpr double kRiserEntryReach = kRunDeviceOffset + 1.0;
inline constexpr double kRiserEntryElevReach = 10.0;
static_assert(kRunDeviceOffset < kRiserEntryReach && kRiserEntryReach < kDeviceReach,
              "a riser entering a device is on the device's circuit");

// Two wire or conduit run ends closer than this (strictly, in space) touch:
// the circuit tables join them into one chain. The conversion and the
// layout end a run exactly on the next one's end; this allows the rounding
// of a drawing read back, while runs that merely come near each other (a
// crossing, a parallel run beside it) stay apart.
inline constexpr double kCircuitRunTouch = 3.0;
static_assert(kCircuitRunTouch < kDeviceReach, "runs touch only where they meet");

// --- Pipes, fixtures and fittings -----------------------------------------
//
// Pipe ends closer than or at this (in space) meet at a junction: the
// fittings join them, and the plumbing check takes such ends as joined.
// Fittings and taps closer than this (strictly) belong to the end, and a tap
// standing closer than this to a run cuts the run when pipes are broken.
inline constexpr double kPipeJunctionReach = 10.0;

// An end of a pipe run is no loose end when another run's end or a point
// component lies closer than this (strictly, in space): the plumbing check's
// reach. A riser reaches a fixture within this of the fixture's elevation.
inline constexpr double kLooseEndReach = 30.0;

// How far beyond half its box's diagonal a fixture reaches (FixtureReach):
// the conversion stands a fixture's risers within it, and the plumbing
// check accepts those risers by it, so it is the check's reach, that a riser
// at the edge of that reach is not a loose end.
inline constexpr double kFixtureReachBeyondBox = kLooseEndReach;

// A fitting of a swept pipe run (a cap, a bend of an arc run) closes the
// run's end when it stands closer than this (strictly) to the end: in plan
// for the arc a cap closes, in space for trimming a run at its fittings. The
// fitting commands place a fitting on the junction, so it is the junction
// reach.
inline constexpr double kFittingAtEndReach = kPipeJunctionReach;

// --- Conversion ------------------------------------------------------------
//
// A device the conversion would place closer than this (strictly, in plan)
// to a placed component of the same name is the same device drawn twice in
// the designer's drawing (a block and its circle, a copy on another layer),
// and is not converted again. A device's figure is about this wide.
inline constexpr double kDuplicateDeviceReach = 200.0;
