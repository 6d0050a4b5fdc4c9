// The DXF form of the 3D body entity (a polyface mesh with the body's text
// in our marker). Private to the kiv_cad library.
#pragma once

#include "platform/cad/dxf_kinds.h"

namespace cad::dxf {

// The bytes and records (each a fresh handle) the face meshes of all the
// drawing's bodies take.
struct Meshes {
  std::size_t bytes = 0, records = 0;
};
Meshes allMeshes(const Writer& w);

void writeBody3d(Writer& w, const Entity& e, const Place& at);
std::unique_ptr<Entity> body3dFromMarker(Reader& rd, std::unique_ptr<Entity> e, const ValueChain& shape);

}  // namespace cad::dxf
