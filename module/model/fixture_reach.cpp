/*
 * Turns a point component's block reference into a GjNode whose box comes from the block's
 * geometric extents, then derives the box middle and a reach radius from it.
 */
#include "module/model/fixture_reach.h"

#include "module/model/device_reach.h"
#include "module/model/special_data.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"

std::optional<GjNode> ReadFixtureNode(cad::ObjectId id) {
  geom::Point3d pos;
  if (!IsPointGj(id, pos)) return std::nullopt;
  cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
  if (!ref) return std::nullopt;
  GjNode n;
  n.id = id;
  n.position = pos;
  cad::Extents3d ext;
  if (ref->getGeomExtents(ext) == cad::Status::Ok && ext.isValid()) {
    n.boxMin = ext.minPoint;
    n.boxMax = ext.maxPoint;
  } else {
    // An insertion point at (1000,2000) gives the fallback box (700,1700,0) to (1300,2300,0).
    n.boxMin = {pos.x - 300, pos.y - 300, 0};
    n.boxMax = {pos.x + 300, pos.y + 300, 0};
  }
  return n;
}

geom::Point3d FixtureCentre(const GjNode& n) { return n.boxMin + (n.boxMax - n.boxMin) * 0.5; }

// A 600 by 600 box has a diagonal of about 848.5, so its reach is about 424.3 plus
// kFixtureReachBeyondBox.
double FixtureReach(const GjNode& n) { return n.boxMin.distanceTo(n.boxMax) / 2 + kFixtureReachBeyondBox; }
