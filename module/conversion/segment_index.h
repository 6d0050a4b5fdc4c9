// The network passes' ordered segment list and its plan indexes live in
// network_index.h; the name is kept only for the diameter-label files, which
// include it until they move onto that header.
#pragma once

#include "module/conversion/network_index.h"
