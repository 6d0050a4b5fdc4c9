// The drawing's extents as a save writes them into its header.
#include <array>
#include <cmath>

#include "platform/cad/geomutil.h"
#include "platform/cad/dxf_kinds.h"

namespace cad {

using namespace gu;

namespace dxf {

namespace {
// The radians a reader finds in the degrees an angle is written with: most
// angles come back from their degrees as they are (then the writer's own
// search for the degrees is spared).
double storedAngle(double a) {
  if (a * kRadToDeg * kDegToRad == a) return a;
  return degreesOf(a) * kDegToRad;
}
}  // namespace

std::unique_ptr<DbObject> Writer::asStored(const Entity& e) {
  const auto angle = storedAngle;
  auto at = [&](const Vector3d& n, const Point3d& p, int which) {
    return isZAxis(n) ? p : ocsToWorld(n, keptOcs(e, n, p, which));
  };
  switch (e.kind()) {
    case Kind::Circle: {
      auto& c = static_cast<const Circle&>(e);
      const Point3d centre = at(c.normal(), c.center(), 0);
      if (centre == c.center()) return nullptr;
      auto out = e.copy();
      DbObject::Internal::setId(*out, {});
      static_cast<Circle&>(*out).setCenter(centre);
      return out;
    }
    case Kind::Arc: {
      auto& a = static_cast<const Arc&>(e);
      const Point3d centre = at(a.normal(), a.center(), 0);
      const double s = angle(a.startAngle()), f = angle(a.endAngle());
      if (centre == a.center() && s == a.startAngle() && f == a.endAngle()) return nullptr;
      auto out = e.copy();
      DbObject::Internal::setId(*out, {});
      auto& oa = static_cast<Arc&>(*out);
      oa.setCenter(centre);
      oa.setStartAngle(s);
      oa.setEndAngle(f);
      return out;
    }
    case Kind::Text:
    case Kind::AttributeDefinition:
    case Kind::Attribute: {
      auto& t = static_cast<const Text&>(e);
      const Point3d p = at(t.normal(), t.position(), 0);
      const Point3d q = t.isDefaultAlignment() ? p : at(t.normal(), t.alignmentPoint(), 1);
      const double r = angle(t.rotation()), o = angle(t.oblique());
      if (p == t.position() && q == t.alignmentPoint() && r == t.rotation() && o == t.oblique()) return nullptr;
      auto out = e.copy();
      DbObject::Internal::setId(*out, {});
      auto& ot = static_cast<Text&>(*out);
      ot.setPosition(p);
      ot.setAlignmentPoint(q);
      ot.setRotation(r);
      ot.setOblique(o);
      return out;
    }
    case Kind::BlockReference: {
      auto& b = static_cast<const BlockReference&>(e);
      const Point3d p = at(b.normal(), b.position(), 0);
      const double r = angle(b.rotation());
      if (p == b.position() && r == b.rotation()) return nullptr;
      auto out = e.copy();
      DbObject::Internal::setId(*out, {});
      auto& ob = static_cast<BlockReference&>(*out);
      ob.setPosition(p);
      ob.setRotation(r);
      return out;
    }
    case Kind::Solid2d: {
      auto& s = static_cast<const Solid2d&>(e);
      if (isZAxis(s.normal())) return nullptr;
      std::array<Point3d, 4> pts;
      bool same = true;
      for (int i = 0; i < 4; ++i) {
        Point3d p;
        s.getPointAt(i, p);
        pts[std::size_t(i)] = at(s.normal(), p, i);
        same = same && pts[std::size_t(i)] == p;
      }
      if (same) return nullptr;
      auto out = e.copy();
      DbObject::Internal::setId(*out, {});
      for (int i = 0; i < 4; ++i) static_cast<Solid2d&>(*out).setPointAt(i, pts[std::size_t(i)]);
      return out;
    }
    default: return nullptr;
  }
}

// The extents of what model space holds now (a body by its kept box, found
// from its faces' own geometry), as a reader of the save will find them
// (asStored); invalid when it holds nothing with extents.
Extents3d Writer::modelExtents() {
  Extents3d all;
  struct Stored final : BlockReference::EntityView {
    Writer& w;
    explicit Stored(Writer& writer) : w(writer) {}
    std::unique_ptr<DbObject> operator()(const Entity& x) const override { return w.asStored(x); }
  } view(*this);
  for (ObjectId id : entityList(required<BlockRecord>(d_.modelSpace, "model space"))) {
    const Entity* e = live(id) ? get<Entity>(id) : nullptr;
    if (!e) continue;
    const std::unique_ptr<DbObject> seen = asStored(*e);
    if (seen) e = static_cast<const Entity*>(seen.get());
    Extents3d one;
    const auto* b = cast<BlockReference>(e);
    if ((b ? b->getGeomExtents(one, &view) : e->getGeomExtents(one)) != Status::Ok) continue;
    if (!one.isValid()) continue;
    const Point3d& lo = one.minPoint;
    const Point3d& hi = one.maxPoint;
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
          std::isfinite(hi.y) && std::isfinite(hi.z))) [[unlikely]]
      throw WriteError{"the entity of handle " + id.handle().textUtf8() + " lies at a point that is not finite"};
    all.add(one);
  }
  return all;
}

}  // namespace dxf
}  // namespace cad
