// Reading the geometry record of an air-duct fitting (the layouts are told
// where the fitting commands write them): the take-off measures ducts
// through their fittings by it, the 3D model builds the fittings from it.
#pragma once

#include <string>

#include "platform/cad/ids.h"
#include "platform/cad/values.h"

// The chain stored under the key (the fitting's type name) in the fitting's
// extension dictionary; false when the fitting, its dictionary or the entry
// is missing.
bool ReadDuctFittingGeom(const std::wstring& key, cad::ObjectId fitting, cad::ValueChain& chain);
