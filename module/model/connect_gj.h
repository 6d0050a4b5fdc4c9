// Connecting point components already in the drawing (sanitary fixtures,
// sprinkler heads, lamps, switches, boxes) or points the user gives, node
// after node, with a linear component run. Each leg between two nodes is a
// horizontal segment at the elevation of the suite's connect-by-pipe window
// and, while its riser switch is on, a riser at each end to the node's own
// elevation; a leg is one step that "U" takes back. A riser that would lie on
// an existing riser of the same component name and number is not made (a
// shorter one of that system lying on it is replaced); risers of other
// systems are never compared or erased.
#pragma once

#include <string>

#include "module/toolkit/type_registry.h"

// The fixture layers: legs stop 15 short of a fixture's insertion point.
inline const wchar_t* const kFixtureLayers = GjLaidTypes(gjlay::kConnectedFixtures);

// types: comma list of the component types that may be picked (empty: any
// component). The create and decorate callbacks of the command make the
// entities.
void ConnectGjByPipe(const std::wstring& types);
