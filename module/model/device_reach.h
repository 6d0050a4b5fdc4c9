// Where wire and conduit runs meet the devices they serve.
//
// The circuit conversion lays a run from a device starting kRunDeviceOffset
// past the device's insertion point (in the run's direction) and ends a run
// at a device that is not a lamp kRunDeviceOffset short of it; the vertical
// run to the device stands there. A lamp's run ends on its point.
//
// The circuit tables follow a circuit through its devices by kDeviceReach:
// a run end closer than it (strictly, in 3D, z the elevations) to a device's
// or a box's point is on that device. The reach is twice the offset, so that
// a run the conversion ended or started at a device is on it, whichever side
// of the device the run leaves, and a run that merely passes a device at a
// wall's thickness is not.
#pragma once

inline constexpr double kRunDeviceOffset = 15.0;
inline constexpr double kDeviceReach = 2 * kRunDeviceOffset;
static_assert(kRunDeviceOffset < kDeviceReach, "a run ended at a device must reach it");
