// Entity properties, setters, transforms, extents and explode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cad/geomutil.h"
#include "platform/cad/internal.h"
#include "platform/cad/leaders.h"
#include "platform/geom/region.h"
#include "platform/os/os.h"

#define KIV_WRITE                                              \
  if (Status s_ = assertWriteEnabled(); s_ != Status::Ok) \
  return s_

namespace cad {

using namespace gu;

// Grows the box one axis at a time, so each coordinate of the box spans every point added so far.
void Extents3d::add(const Point3d& p) {
  minPoint = {std::min(minPoint.x, p.x), std::min(minPoint.y, p.y), std::min(minPoint.z, p.z)};
  maxPoint = {std::max(maxPoint.x, p.x), std::max(maxPoint.y, p.y), std::max(maxPoint.z, p.z)};
}
// Boxes that are not valid add nothing. Otherwise adding the two opposite corners is enough,
// because the box is axis-aligned.
void Extents3d::add(const Extents3d& e) {
  if (!e.isValid()) return;
  add(e.minPoint);
  add(e.maxPoint);
}

// A readable name for each Kind. The "?" after the switch is reached only for a value outside the
// listed enumerators.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Line: return "Line";
    case Kind::Polyline: return "Polyline";
    case Kind::Polyline2d: return "Polyline2d";
    case Kind::Polyline3d: return "Polyline3d";
    case Kind::Circle: return "Circle";
    case Kind::Arc: return "Arc";
    case Kind::Ellipse: return "Ellipse";
    case Kind::Spline: return "Spline";
    case Kind::Text: return "Text";
    case Kind::AttributeDefinition: return "AttributeDefinition";
    case Kind::Attribute: return "Attribute";
    case Kind::MText: return "MText";
    case Kind::BlockReference: return "BlockReference";
    case Kind::Hatch: return "Hatch";
    case Kind::Solid2d: return "Solid2d";
    case Kind::Region: return "Region";
    case Kind::PolygonMesh: return "PolygonMesh";
    case Kind::PolyfaceMesh: return "PolyfaceMesh";
    case Kind::Solid3d: return "Solid3d";
    case Kind::Body3d: return "Body3d";
    case Kind::RasterImage: return "RasterImage";
    case Kind::Point: return "Point";
    case Kind::UnknownEntity: return "UnknownEntity";
    case Kind::Dictionary: return "Dictionary";
    case Kind::Xrecord: return "Xrecord";
    case Kind::RasterImageDef: return "RasterImageDef";
    case Kind::UnknownObject: return "UnknownObject";
    case Kind::LayerTable: return "LayerTable";
    case Kind::LinetypeTable: return "LinetypeTable";
    case Kind::TextStyleTable: return "TextStyleTable";
    case Kind::RegAppTable: return "RegAppTable";
    case Kind::BlockTable: return "BlockTable";
    case Kind::LayerRecord: return "LayerRecord";
    case Kind::LinetypeRecord: return "LinetypeRecord";
    case Kind::TextStyleRecord: return "TextStyleRecord";
    case Kind::RegAppRecord: return "RegAppRecord";
    case Kind::BlockRecord: return "BlockRecord";
  }
  return "?";
}

// The DXF type code written for each kind. Several kinds share POLYLINE, and Region is written as
// LWPOLYLINE. The symbol tables and the unknown kinds fall to the default and get an empty name.
const char* dxfTypeName(Kind k) {
  switch (k) {
    case Kind::Line: return "LINE";
    case Kind::Polyline: return "LWPOLYLINE";
    case Kind::Polyline2d: case Kind::Polyline3d: case Kind::PolygonMesh: case Kind::PolyfaceMesh:
      return "POLYLINE";
    case Kind::Solid3d: return "POLYLINE";
    case Kind::Body3d: return "POLYLINE";
    case Kind::Circle: return "CIRCLE";
    case Kind::Arc: return "ARC";
    case Kind::Ellipse: return "ELLIPSE";
    case Kind::Spline: return "SPLINE";
    case Kind::Text: return "TEXT";
    case Kind::AttributeDefinition: return "ATTDEF";
    case Kind::Attribute: return "ATTRIB";
    case Kind::MText: return "MTEXT";
    case Kind::BlockReference: return "INSERT";
    case Kind::Hatch: return "HATCH";
    case Kind::Solid2d: return "SOLID";
    case Kind::Region: return "LWPOLYLINE";
    case Kind::RasterImage: return "IMAGE";
    case Kind::Point: return "POINT";
    case Kind::Dictionary: return "DICTIONARY";
    case Kind::Xrecord: return "XRECORD";
    case Kind::RasterImageDef: return "IMAGEDEF";
    case Kind::LayerRecord: return "LAYER";
    case Kind::LinetypeRecord: return "LTYPE";
    case Kind::TextStyleRecord: return "STYLE";
    case Kind::RegAppRecord: return "APPID";
    case Kind::BlockRecord: return "BLOCK_RECORD";
    default: return "";
  }
}

// ---------------------------------------------------------------- helpers

double gu::determinant(const Matrix3d& m) {
  // Cofactor expansion along the first row of the 3×3 part. A negative result means the map
  // reverses orientation (a mirror): scaling(1,1,-1) gives -1. Solid3d::transformBy relies on that
  // sign.
  const auto& a = m.m;
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}
// Carries the three unit axes through m. The map is uniform when their images have equal lengths
// and are pairwise perpendicular, within tol. Rotations and mirrors pass. A zero matrix fails
// because of the lx > 0 test. Example: scaling(2,2,2) gives three images of length 2, so the
// result is true and *scale is 2. *scale receives lx even when the answer is false.
bool gu::isUniformScale(const Matrix3d& m, double* scale) {
  Vector3d x = m * Vector3d::xAxis(), y = m * Vector3d::yAxis(), z = m * Vector3d::zAxis();
  double lx = x.length(), ly = y.length(), lz = z.length();
  if (scale) *scale = lx;
  // The tolerance is relative once lengths exceed 1, so large scale factors are not rejected for
  // rounding alone.
  double tol = 1e-9 * std::max(1.0, lx);
  return std::fabs(lx - ly) < tol && std::fabs(lx - lz) < tol && std::fabs(x.dot(y)) < tol * lx &&
         std::fabs(x.dot(z)) < tol * lx && std::fabs(y.dot(z)) < tol * lx && lx > 0;
}
// Builds two in-plane axes of n, carries them through m and crosses the images. This gives the
// normal of the carried plane even under a non-uniform scale, where m * n would no longer be
// perpendicular to it. If the plane collapses (parallel images, as under a projection), n is
// returned unchanged.
Vector3d gu::transformNormal(const Matrix3d& m, const Vector3d& n) {
  Matrix3d p = geom::planeToWorld(n);
  Vector3d ax = p * Vector3d::xAxis(), ay = p * Vector3d::yAxis();
  Vector3d r = (m * ax).cross(m * ay).normal();
  return r.isZeroLength(1e-14) ? n : r;
}
// The first or the last of n points as at(i) gives them: the start or end
// point of a vertex list (an open one's end is its last vertex, a closed
// one's its first). DegenerateGeometry when there are none.
template <class At>
static Status listEnd(unsigned n, bool last, At at, Point3d& p) {
  if (n == 0) return Status::DegenerateGeometry;
  p = at(last ? n - 1 : 0);
  return Status::Ok;
}
// The same end-point rule for a plain vector of world points.
static Status listEnd(const std::vector<Point3d>& pts, bool last, Point3d& p) {
  return listEnd(unsigned(pts.size()), last, [&](unsigned i) { return pts[i]; }, p);
}

// Only a uniform scale keeps arcs round: a planar shape with arcs (bulges)
// refuses any other transform.
template <class V>
static bool anyBulge(const std::vector<V>& verts) {
  return std::any_of(verts.begin(), verts.end(), [](const V& v) { return v.bulge != 0; });
}
template <class L>
static bool anyLoopArc(const std::vector<L>& loops) {
  // The loop form of anyBulge: true as soon as any loop holds a non-zero bulge.
  for (const auto& l : loops)
    for (double b : l.bulges)
      if (b != 0) return true;
  return false;
}

// A point of the plane of normal `from` (x, y at elevation z) carried through
// m, in the coordinates of the plane of normal `to`.
static Point3d mapInPlane(const Matrix3d& m, const Vector3d& from, const Vector3d& to, double x, double y,
                          double z) {
  return worldToOcs(to, m * ocsToWorld(from, Point3d(x, y, z)));
}
// The 3D overload writes z = 0 because a planar vertex keeps its height in the polyline's
// elevation, not in the point.
static void setXY(Point2d& p, const Point3d& o) { p = {o.x, o.y}; }
static void setXY(Point3d& p, const Point3d& o) { p = {o.x, o.y, 0}; }

// Carries a planar polyline's vertices (position member pos, in the plane of
// normal at elevation) through m so that it stays planar: normal becomes the
// carried normal and elevation the new plane's (the first vertex's, or the
// carried origin's when there is none). Widths scale by k unless k is 0.
template <class V, class P>
static void transformPlanar(std::vector<V>& verts, P V::*pos, const Matrix3d& m, double k, Vector3d& normal,
                            double& elevation) {
  // The new normal is needed first: mapInPlane expresses each carried point in the coordinates of
  // the new plane.
  Vector3d nn = transformNormal(m, normal);
  // With no vertices, the new elevation is the height of the carried plane origin. Otherwise the
  // first vertex sets it below, since every carried vertex lies in the new plane.
  double z = verts.empty() ? mapInPlane(m, normal, nn, 0, 0, elevation).z : 0;
  for (std::size_t i = 0; i < verts.size(); ++i) {
    V& v = verts[i];
    Point3d o = mapInPlane(m, normal, nn, (v.*pos).x, (v.*pos).y, elevation);
    setXY(v.*pos, o);
    if (i == 0) z = o.z;
    // k == 0 is how callers say "keep the widths", used for non-uniform maps of outlines without
    // bulges.
    if (k != 0) { v.startWidth *= k; v.endWidth *= k; }
  }
  elevation = z;
  normal = nn;
}

// Angle of a world direction in the plane of normal n.
static double ocsAngle(const Vector3d& n, const Vector3d& worldDir) {
  // The direction is taken into the plane's coordinates and its angle from that plane's x axis is
  // normalised with normAngle. Any out-of-plane part of the direction is ignored.
  Vector3d v = worldToOcs(n, worldDir);
  return normAngle(std::atan2(v.y, v.x));
}

// ---------------------------------------------------------------- entity

const std::wstring& Entity::layer() const {
  // A live layer id wins and its record supplies the name. With no id, or a vanished record, the
  // pending name stored by setLayer or copyPropertiesFrom is returned.
  if (!layerId_.isNull()) {
    Slot* s = slotOf(layerId_);
    if (s && !s->vanished) return static_cast<SymbolTableRecord*>(s->obj.get())->name();
  }
  return pendingLayer_.str();
}

// Built once and kept for the life of the program, so callers may hold the reference.
const CompactText& Entity::byLayerText() {
  static const CompactText text = CompactText::keptForever(L"ByLayer");
  return text;
}

// Inside a database, the name must resolve to an existing layer or KeyNotFound is returned before
// any change. Outside one, any non-empty name is stored as pending and the id is cleared, so
// layer() reports that name.
Status Entity::setLayer(std::wstring_view name, bool) {
  if (name.empty()) return Status::InvalidInput;
  if (Database* db = database()) {
    ObjectId l = db->layerId(name);
    if (l.isNull()) return Status::KeyNotFound;
    KIV_WRITE;
    layerId_ = l;
    return Status::Ok;
  }
  pendingLayer_ = CompactText(name, false);
  layerId_ = {};
  return Status::Ok;
}

// The id must name a live LayerRecord and, when this entity belongs to a database, one in the same
// database. Clearing the pending name leaves the id as the only source for layer().
Status Entity::setLayer(ObjectId id, bool) {
  Slot* s = slotOf(id);
  if (!s || s->vanished || s->obj->kind() != Kind::LayerRecord) return Status::InvalidInput;
  if (Database* db = database(); db && id.database() != db) return Status::WrongDatabase;
  KIV_WRITE;
  layerId_ = id;
  pendingLayer_.clear();
  return Status::Ok;
}

Status Entity::setColor(const Color& c, bool) { return writeField(color_, c); }
// A ByLayer colour takes the layer record's colour. White is the fallback when the layer cannot be
// resolved. Any other colour gives its own rgb.
Rgb Entity::effectiveRgb() const {
  if (color_.isByLayer()) {
    Slot* s = slotOf(layerId_);
    if (s && !s->vanished) return static_cast<LayerRecord*>(s->obj.get())->color().rgb();
    return {255, 255, 255};
  }
  return color_.rgb();
}
// ByLayer and ByBlock are always accepted. Other names must exist in the linetype table when the
// entity is in a database. Outside a database, any non-empty name is stored.
Status Entity::setLinetype(std::wstring_view name, bool) {
  if (name.empty()) return Status::InvalidInput;
  if (Database* db = database(); db && !namesEqual(name, L"ByLayer") && !namesEqual(name, L"ByBlock") &&
                                 db->linetypeId(name).isNull())
    return Status::KeyNotFound;
  KIV_WRITE;
  linetype_ = CompactText(name);
  return Status::Ok;
}
// A non-positive scale, or NaN (which fails s > 0), returns InvalidInput.
Status Entity::setLinetypeScale(double s, bool) { return writeFieldIf(s > 0, Status::InvalidInput, ltScale_, s); }
Status Entity::setLineWeight(int w) { return writeField(lineWeight_, w); }
Status Entity::setVisibility(bool v, bool) { return writeField(visible_, v); }

// The source's layer id is shared when this entity has no database or the same one. While this
// entity is not database-resident, the layer name is stored too, so layer() can still answer.
// Otherwise only the name is carried across. Colour, linetype, scale, weight and visibility are
// copied as they are.
void Entity::copyPropertiesFrom(const Entity& o) {
  if (!o.layerId_.isNull() && (database() == nullptr || o.database() == database())) {
    layerId_ = o.layerId_;
    if (!isDatabaseResident()) pendingLayer_ = CompactText(o.layer(), false);
  } else {
    pendingLayer_ = CompactText(o.layer(), false);
  }
  color_ = o.color_;
  linetype_ = o.linetype_;
  ltScale_ = o.ltScale_;
  lineWeight_ = o.lineWeight_;
  visible_ = o.visible_;
}

// Kinds without their own transform report NotApplicable.
Status Entity::transformBy(const Matrix3d&) { return Status::NotApplicable; }
Status UnknownEntity::transformBy(const Matrix3d& m) {
  // Of unknown entities, only leaders and multileaders are transformed, through TransformLeader.
  // The rest are left alone.
  if (dxfType != "LEADER" && dxfType != "MULTILEADER") return Status::NotApplicable;
  KIV_WRITE;
  return TransformLeader(*this, m);
}

// ---------------------------------------------------------------- simple curves

Status Line::setStartPoint(const Point3d& p) { return writeField(start_, p); }
Status Line::setEndPoint(const Point3d& p) { return writeField(end_, p); }
Status Line::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Line::setThickness(double t) { return writeField(thickness_, t); }
// A line stays a line under any affine map, so both ends are carried directly and no matrix is
// refused.
Status Line::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  start_ = m * start_;
  end_ = m * end_;
  normal_ = transformNormal(m, normal_);
  return Status::Ok;
}

Status Circle::setCenter(const Point3d& c) { return writeField(center_, c); }
Status Circle::setRadius(double r) { return writeFieldIf(r > 0, Status::DegenerateGeometry, radius_, r); }
Status Circle::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Circle::setThickness(double t) { return writeField(thickness_, t); }
Status Circle::getStartPoint(Point3d& p) const {
  p = center_ + ocsToWorld(normal_, Vector3d(radius_, 0, 0));
  return Status::Ok;
}
Status Circle::getEndPoint(Point3d& p) const { return getStartPoint(p); }
// A non-uniform scale would turn the circle into an ellipse, so it is refused before any change.
// The radius grows by k, which stays positive under a mirror.
Status Circle::transformBy(const Matrix3d& m) {
  double k;
  if (!isUniformScale(m, &k)) return Status::NotApplicable;
  KIV_WRITE;
  center_ = m * center_;
  normal_ = transformNormal(m, normal_);
  radius_ *= k;
  return Status::Ok;
}

Status Arc::setCenter(const Point3d& c) { return writeField(center_, c); }
Status Arc::setRadius(double r) { return writeFieldIf(r > 0, Status::DegenerateGeometry, radius_, r); }
Status Arc::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Arc::setStartAngle(double a) { return writeField(start_, a); }
Status Arc::setEndAngle(double a) { return writeField(end_, a); }
Status Arc::setThickness(double t) { return writeField(thickness_, t); }
// The counter-clockwise sweep from start to end. When the angles differ but normalise to the same
// value (0 and 2π), the arc is a full turn. Equal angles give 0.
double Arc::totalAngle() const {
  double s = normAngle(end_ - start_);
  return s == 0 && end_ != start_ ? kTwoPi : s;
}
Status Arc::getStartPoint(Point3d& p) const {
  p = center_ + ocsToWorld(normal_, Vector3d(radius_ * std::cos(start_), radius_ * std::sin(start_), 0));
  return Status::Ok;
}
Status Arc::getEndPoint(Point3d& p) const {
  p = center_ + ocsToWorld(normal_, Vector3d(radius_ * std::cos(end_), radius_ * std::sin(end_), 0));
  return Status::Ok;
}
// The sweep is kept and the start angle is recomputed from the carried start point, measured in
// the carried plane. The end angle is the start plus the old sweep.
Status Arc::transformBy(const Matrix3d& m) {
  double k;
  if (!isUniformScale(m, &k)) return Status::NotApplicable;
  // Read before any field changes, because these points come from the old centre, normal and
  // angles.
  Point3d s = startPoint(), e = endPoint();
  KIV_WRITE;
  // Taken while start_ and end_ still hold the old angles.
  double sweep = totalAngle();
  center_ = m * center_;
  normal_ = transformNormal(m, normal_);
  radius_ *= k;
  start_ = ocsAngle(normal_, (m * s) - center_);
  end_ = normAngle(start_ + sweep);
  (void)e;
  return Status::Ok;
}

// Perpendicular to the major axis in the ellipse's plane. Its length is ratio_ times the major
// axis length, because normal_ is a unit vector perpendicular to major_.
Vector3d Ellipse::minorAxis() const { return normal_.cross(major_) * ratio_; }
// The major axis must be non-zero, the ratio in (0, 1], and the normal non-zero. The normal is
// stored as a unit vector, the major axis as given (its length is the semi-major radius), and the
// parameters are not normalised.
Status Ellipse::set(const Point3d& c, const Vector3d& n, const Vector3d& majorAxis, double ratio, double p0, double p1) {
  if (majorAxis.isZeroLength() || !(ratio > 0 && ratio <= 1) || n.isZeroLength()) return Status::DegenerateGeometry;
  KIV_WRITE;
  center_ = c;
  normal_ = n.unit();
  major_ = majorAxis;
  ratio_ = ratio;
  p0_ = p0;
  p1_ = p1;
  return Status::Ok;
}
// t = 0 is the end of the major axis and t = π/2 the end of the minor axis.
Point3d Ellipse::pointAtParam(double t) const { return center_ + major_ * std::cos(t) + minorAxis() * std::sin(t); }
// Closed when the parameter span normalises to zero or is exactly one full turn.
bool Ellipse::isClosed() const { return std::fabs(normAngle(p1_ - p0_)) < 1e-12 || std::fabs(p1_ - p0_ - kTwoPi) < 1e-12; }
Status Ellipse::getStartPoint(Point3d& p) const { p = pointAtParam(p0_); return Status::Ok; }
Status Ellipse::getEndPoint(Point3d& p) const { p = pointAtParam(p1_); return Status::Ok; }
// Both axes are carried and the normal is rebuilt from them, so a mirror stays consistent with the
// axes. The ratio is unchanged because only uniform scales get here.
Status Ellipse::transformBy(const Matrix3d& m) {
  double k;
  if (!isUniformScale(m, &k)) return Status::NotApplicable;
  KIV_WRITE;
  center_ = m * center_;
  // The minor axis is derived from major_, so it must be computed before major_ is overwritten.
  Vector3d minor = m * minorAxis();
  major_ = m * major_;
  normal_ = major_.cross(minor).normal();
  return Status::Ok;
}

// Control points give the ends when present. Otherwise fit points do.
Status Spline::getStartPoint(Point3d& p) const {
  return listEnd(controlPoints.empty() ? fitPoints : controlPoints, false, p);
}
// An open spline ends at its last point and a closed one at its first.
Status Spline::getEndPoint(Point3d& p) const {
  return listEnd(controlPoints.empty() ? fitPoints : controlPoints, !isClosed(), p);
}
// The stored NURBS data is used when it forms a valid curve. Otherwise the fit points are
// interpolated with the stored end tangents.
geom::Nurbs3d Spline::curve() const {
  geom::Nurbs3d c{degree, knots, controlPoints, weights};
  if (c.isValid()) return c;
  return geom::interpolateFitPoints(fitPoints, &startTangent, &endTangent);
}
// Any matrix is accepted: the control and fit points are carried one by one, and the tangents and
// normal follow.
Status Spline::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : controlPoints) p = m * p;
  for (auto& p : fitPoints) p = m * p;
  startTangent = m * startTangent;
  endTangent = m * endTangent;
  normal = transformNormal(m, normal);
  return Status::Ok;
}

// ---------------------------------------------------------------- polylines

// The arc of a bulge segment in a polyline's plane.
static ArcSegment arcSegment(const Vector3d& normal, double elevation, const Point2d& a, const Point2d& b,
                             double bulge) {
  // The angles are stored counter-clockwise. For a clockwise sweep the start is a0 + sweep: with
  // a0 = π/2 and sweep = -π/2, startAngle is 0, endAngle is π/2 and clockwise is true.
  Seg s = bulgeSeg(normal, elevation, a, b, bulge);
  ArcSegment seg;
  seg.center = s.c;
  seg.radius = s.r;
  seg.start = s.p0;
  seg.end = s.p1;
  seg.clockwise = s.sweep < 0;
  seg.normal = normal;
  seg.startAngle = normAngle(s.sweep > 0 ? s.a0 : s.a0 + s.sweep);
  seg.endAngle = normAngle(s.sweep > 0 ? s.a0 + s.sweep : s.a0);
  return seg;
}

// The kind of a segment between two vertices of a polyline of n vertices.
static SegType segTypeOf(std::size_t n, unsigned i, unsigned segments, const Point2d& a, const Point2d& b,
                         double bulge) {
  // The vertex count is tested before the index, so a one-vertex polyline is a Point for every i.
  if (n == 0) return SegType::Empty;
  if (n == 1) return SegType::Point;
  if (i >= segments) return SegType::Empty;
  if (a.isEqualTo(b)) return SegType::Coincident;
  return bulge == 0 ? SegType::Line : SegType::Arc;
}

// i may equal the vertex count, which appends. A negative width means "use the constant width":
// with constWidth_ 0.5, sw = -1 stores 0.5.
Status Polyline::addVertexAt(unsigned i, const Point2d& pt, double bulge, double sw, double ew) {
  if (i > verts_.size()) return Status::OutOfRange;
  KIV_WRITE;
  Vertex v{pt, bulge, sw < 0 ? constWidth_ : sw, ew < 0 ? constWidth_ : ew};
  // Most runs are two-point: room for both at the first, one allocation.
  if (verts_.capacity() == 0) verts_.reserve(2);
  verts_.insert(verts_.begin() + i, v);
  return Status::Ok;
}
Status Polyline::removeVertexAt(unsigned i) { return eraseItem(verts_, i); }
// With reuse, the list is only truncated to n and never grown. Without reuse, it is emptied
// whatever n is.
Status Polyline::reset(bool reuse, unsigned n) {
  KIV_WRITE;
  if (!reuse) verts_.clear();
  else if (n < verts_.size()) verts_.resize(n);
  return Status::Ok;
}
Status Polyline::getPointAt(unsigned i, Point2d& pt) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  pt = verts_[i].pt;
  return Status::Ok;
}
// The 2D vertex is lifted to the elevation in the polyline's plane, then carried to world
// coordinates.
Status Polyline::getPointAt(unsigned i, Point3d& pt) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  pt = ocsToWorld(normal_, Point3d(verts_[i].pt.x, verts_[i].pt.y, elevation_));
  return Status::Ok;
}
// An out-of-range index leaves p as default-constructed, because getPointAt does not write it.
Point3d Polyline::pointAt(unsigned i) const {
  Point3d p;
  getPointAt(i, p);
  return p;
}
Status Polyline::setPointAt(unsigned i, const Point2d& pt) {
  if (i >= verts_.size()) return Status::OutOfRange;
  return writeField(verts_[i].pt, pt);
}
Status Polyline::getBulgeAt(unsigned i, double& b) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  b = verts_[i].bulge;
  return Status::Ok;
}
double Polyline::bulgeAt(unsigned i) const { return i < verts_.size() ? verts_[i].bulge : 0; }
Status Polyline::setBulgeAt(unsigned i, double b) {
  if (i >= verts_.size()) return Status::OutOfRange;
  return writeField(verts_[i].bulge, b);
}
Status Polyline::getWidthsAt(unsigned i, double& s, double& e) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  s = verts_[i].startWidth;
  e = verts_[i].endWidth;
  return Status::Ok;
}
Status Polyline::setWidthsAt(unsigned i, double s, double e) {
  if (i >= verts_.size()) return Status::OutOfRange;
  if (s < 0 || e < 0) return Status::InvalidInput;
  KIV_WRITE;
  verts_[i].startWidth = s;
  verts_[i].endWidth = e;
  return Status::Ok;
}
// With no vertices, the result is constWidth_. Otherwise every vertex's start and end width must
// equal the first vertex's start width, or NotApplicable is returned.
Status Polyline::getConstantWidth(double& w) const {
  w = constWidth_;
  for (const auto& v : verts_)
    if (v.startWidth != verts_.front().startWidth || v.endWidth != verts_.front().startWidth) return Status::NotApplicable;
  if (!verts_.empty()) w = verts_.front().startWidth;
  return Status::Ok;
}
// The widths of every existing vertex are overwritten too, not only the default used by later
// inserts.
Status Polyline::setConstantWidth(double w) {
  if (w < 0) return Status::InvalidInput;
  KIV_WRITE;
  constWidth_ = w;
  for (auto& v : verts_) v.startWidth = v.endWidth = w;
  return Status::Ok;
}
Status Polyline::setClosed(bool c) { return writeField(closed_, c); }
Status Polyline::setElevation(double z) { return writeField(elevation_, z); }
Status Polyline::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Polyline::setThickness(double t) { return writeField(thickness_, t); }
// A closed polyline has as many segments as vertices, the last wrapping to vertex 0. An open one
// has one fewer. Example: 4 vertices give 4 segments closed and 3 open.
unsigned Polyline::numSegments() const {
  if (verts_.size() < 2) return 0;
  return unsigned(verts_.size()) - (closed_ ? 0 : 1);
}
SegType Polyline::segType(unsigned i) const {
  // Out of range, dummy points are passed so that segTypeOf answers from the counts alone (Empty,
  // or Point for one vertex).
  if (verts_.size() < 2 || i >= numSegments()) return segTypeOf(verts_.size(), i, numSegments(), {}, {}, 0);
  return segTypeOf(verts_.size(), i, numSegments(), verts_[i].pt, verts_[(i + 1) % verts_.size()].pt, verts_[i].bulge);
}
Status Polyline::getLineSegAt(unsigned i, LineSegment& seg) const {
  if (i >= numSegments()) return Status::OutOfRange;
  seg.start = pointAt(i);
  seg.end = pointAt((i + 1) % numVerts());
  return Status::Ok;
}
// The wrap (i + 1) % size lets the closing segment of a closed polyline be an arc too.
Status Polyline::getArcSegAt(unsigned i, ArcSegment& seg) const {
  if (i >= numSegments()) return Status::OutOfRange;
  if (segType(i) != SegType::Arc) return Status::WrongObjectType;
  seg = arcSegment(normal_, elevation_, verts_[i].pt, verts_[(i + 1) % verts_.size()].pt, verts_[i].bulge);
  return Status::Ok;
}
Status Polyline::getStartPoint(Point3d& p) const {
  return listEnd(numVerts(), false, [&](unsigned i) { return pointAt(i); }, p);
}
Status Polyline::getEndPoint(Point3d& p) const {
  // Closed polylines end where they start, so the first vertex is returned.
  return listEnd(numVerts(), !closed_, [&](unsigned i) { return pointAt(i); }, p);
}
// Bulged outlines need a uniform scale. Otherwise k = 0 is passed so that widths are kept, and the
// constant width scales only together with the vertex widths.
Status Polyline::transformBy(const Matrix3d& m) {
  double k;
  bool uniform = isUniformScale(m, &k);
  if (!uniform && anyBulge(verts_)) return Status::NotApplicable;
  KIV_WRITE;
  transformPlanar(verts_, &Vertex::pt, m, uniform ? k : 0, normal_, elevation_);
  if (uniform) constWidth_ *= k;
  return Status::Ok;
}

Polyline2d::Polyline2d(Type t, const std::vector<Point3d>& pts, double elevation, bool closed, double dsw,
                       double dew, const std::vector<double>& bulges)
    : type_(t), closed_(closed), elevation_(elevation), defStartW_(dsw), defEndW_(dew) {
  // Bulges missing at the end of the list become 0. Every vertex takes the default start and end
  // widths.
  for (std::size_t i = 0; i < pts.size(); ++i)
    verts_.push_back({pts[i], i < bulges.size() ? bulges[i] : 0.0, dsw, dew});
}
Status Polyline2d::setPolyType(Type t) { return writeField(type_, t); }
Status Polyline2d::appendVertex(const Vertex& v) { KIV_WRITE; verts_.push_back(v); return Status::Ok; }
Status Polyline2d::setVertexAt(unsigned i, const Vertex& v) { return writeItem(verts_, i, v); }
Status Polyline2d::removeVertexAt(unsigned i) { return eraseItem(verts_, i); }
// Out of range gives a default point rather than an error. The getters below check the index
// first.
Point3d Polyline2d::vertexWorld(unsigned i) const {
  if (i >= verts_.size()) return {};
  return ocsToWorld(normal_, Point3d(verts_[i].position.x, verts_[i].position.y, elevation_));
}
Status Polyline2d::setClosed(bool c) { return writeField(closed_, c); }
Status Polyline2d::setElevation(double z) { return writeField(elevation_, z); }
Status Polyline2d::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Polyline2d::setDefaultWidths(double s, double e) { KIV_WRITE; defStartW_ = s; defEndW_ = e; return Status::Ok; }
Status Polyline2d::setThickness(double t) { return writeField(thickness_, t); }
static Point2d planPoint(const Polyline2d::Vertex& v) { return {v.position.x, v.position.y}; }
Status Polyline2d::getPointAt(unsigned i, Point3d& pt) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  pt = vertexWorld(i);
  return Status::Ok;
}
Status Polyline2d::getBulgeAt(unsigned i, double& b) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  b = verts_[i].bulge;
  return Status::Ok;
}
Status Polyline2d::getWidthsAt(unsigned i, double& s, double& e) const {
  if (i >= verts_.size()) return Status::OutOfRange;
  s = verts_[i].startWidth;
  e = verts_[i].endWidth;
  return Status::Ok;
}
unsigned Polyline2d::numSegments() const {
  if (verts_.size() < 2) return 0;
  return unsigned(verts_.size()) - (closed_ ? 0 : 1);
}
SegType Polyline2d::segType(unsigned i) const {
  if (verts_.size() < 2 || i >= numSegments()) return segTypeOf(verts_.size(), i, numSegments(), {}, {}, 0);
  return segTypeOf(verts_.size(), i, numSegments(), planPoint(verts_[i]), planPoint(verts_[(i + 1) % verts_.size()]),
                   verts_[i].bulge);
}
Status Polyline2d::getLineSegAt(unsigned i, LineSegment& seg) const {
  if (i >= numSegments()) return Status::OutOfRange;
  seg.start = vertexWorld(i);
  seg.end = vertexWorld((i + 1) % numVerts());
  return Status::Ok;
}
Status Polyline2d::getArcSegAt(unsigned i, ArcSegment& seg) const {
  if (i >= numSegments()) return Status::OutOfRange;
  if (segType(i) != SegType::Arc) return Status::WrongObjectType;
  seg = arcSegment(normal_, elevation_, planPoint(verts_[i]), planPoint(verts_[(i + 1) % verts_.size()]), verts_[i].bulge);
  return Status::Ok;
}
// Properties come first, then each vertex is appended in order (i always equals the current count,
// so each insert appends), with its bulge and stored widths.
std::unique_ptr<Polyline> Polyline2d::toLightweight() const {
  auto p = std::make_unique<Polyline>();
  p->copyPropertiesFrom(*this);
  p->setNormal(normal_);
  p->setElevation(elevation_);
  p->setThickness(thickness_);
  p->setClosed(closed_);
  for (unsigned i = 0; i < verts_.size(); ++i)
    p->addVertexAt(i, planPoint(verts_[i]), verts_[i].bulge, verts_[i].startWidth, verts_[i].endWidth);
  return p;
}
Status Polyline2d::getStartPoint(Point3d& p) const {
  return listEnd(numVerts(), false, [&](unsigned i) { return vertexWorld(i); }, p);
}
Status Polyline2d::getEndPoint(Point3d& p) const {
  return listEnd(numVerts(), !closed_, [&](unsigned i) { return vertexWorld(i); }, p);
}
// Same rule as Polyline. The default widths are not scaled here.
Status Polyline2d::transformBy(const Matrix3d& m) {
  double k;
  bool uniform = isUniformScale(m, &k);
  if (!uniform && anyBulge(verts_)) return Status::NotApplicable;
  KIV_WRITE;
  transformPlanar(verts_, &Vertex::position, m, uniform ? k : 0, normal_, elevation_);
  return Status::Ok;
}

Status Polyline3d::setPolyType(Type t) { return writeField(type_, t); }
Status Polyline3d::appendVertex(const Point3d& p) { KIV_WRITE; pts_.push_back(p); return Status::Ok; }
Status Polyline3d::setVertexAt(unsigned i, const Point3d& p) { return writeItem(pts_, i, p); }
Status Polyline3d::removeVertexAt(unsigned i) { return eraseItem(pts_, i); }
Status Polyline3d::setClosed(bool c) { return writeField(closed_, c); }
Status Polyline3d::getStartPoint(Point3d& p) const { return listEnd(pts_, false, p); }
Status Polyline3d::getEndPoint(Point3d& p) const { return listEnd(pts_, !closed_, p); }
// A 3D polyline has no plane or bulges, so any matrix applies to its points directly.
Status Polyline3d::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : pts_) p = m * p;
  return Status::Ok;
}

// ---------------------------------------------------------------- text

Text::Text(const Point3d& pos, std::wstring_view text, ObjectId style, double height, double rotation)
    : position_(pos), align_(pos), text_(text), height_(height > 0 ? height : 2.5), rotation_(rotation), style_(style) {}

Status Text::setPosition(const Point3d& p) { return writeField(position_, p); }
Status Text::setAlignmentPoint(const Point3d& p) { return writeField(align_, p); }
Status Text::setTextString(std::wstring_view s) { return writeField(text_, CompactText(s)); }
Status Text::setHeight(double h) { return writeFieldIf(h > 0, Status::InvalidInput, height_, h); }
Status Text::setRotation(double a) { return writeField(rotation_, a); }
Status Text::setWidthFactor(double w) { return writeFieldIf(w > 0, Status::InvalidInput, widthFactor_, w); }
Status Text::setOblique(double a) { return writeField(oblique_, a); }
// Horizontal modes run 0 to 5 and vertical modes 0 to 3. Anything else returns InvalidInput.
Status Text::setHorizontalMode(int m) { return writeFieldIf(m >= 0 && m <= 5, Status::InvalidInput, horz_, m); }
Status Text::setVerticalMode(int m) { return writeFieldIf(m >= 0 && m <= 3, Status::InvalidInput, vert_, m); }
// A null id is accepted and clears the style. A non-null one must name a TextStyleRecord.
Status Text::setTextStyle(ObjectId s) {
  if (!s.isNull()) {
    Slot* sl = slotOf(s);
    if (!sl || sl->obj->kind() != Kind::TextStyleRecord) return Status::InvalidInput;
  }
  KIV_WRITE;
  style_ = s;
  return Status::Ok;
}
namespace {
// The same value to the last bit (a negative zero is not a zero here: it is
// written back as it was read).
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Bit-exact (0, 0, 1): a negative zero in x or y does not count as the default.
bool isUpZ(const Vector3d& v) { return sameBits(v.x, 0.0) && sameBits(v.y, 0.0) && sameBits(v.z, 1.0); }
}  // namespace

// When rare_ has not been made and n is exactly the default, nothing is stored but write access is
// still checked and its status returned. Every other vector, including a zero one, goes to
// writeUnitVector.
Status Text::setNormal(const Vector3d& n) {
  // Up the Z axis, the default, takes no room of its own.
  if (!rare_.made() && !n.isZeroLength() && isUpZ(n)) return assertWriteEnabled();
  return writeUnitVector(rare_.edit().normal, n);
}
Status Text::setThickness(double t) {
  // Only a bit-exact 0.0 is left unstored, so a negative zero creates rare_ to keep its sign.
  if (!rare_.made() && sameBits(t, 0.0)) return assertWriteEnabled();
  return writeField(rare_.edit().thickness, t);
}
Status Text::setGenerationFlags(int f) { return writeField(genFlags_, f); }

// An estimate of the advance width: each character counts 0.7 of the height, and each one in the
// listed wide ranges counts 1.0, all times the width factor. Example: "AB" at height 2.5 and
// factor 1 gives 1.4 × 2.5 = 3.5.
static double textWidth(const std::wstring& s, double height, double widthFactor) {
  double w = 0;
  for (wchar_t c : s) {
    auto u = std::uint32_t(c);
    // Below the first wide block (digits, Latin letters, signs): narrow,
    // without the tests of every block.
    if (u < 0x1100) {
      w += 0.7;
      continue;
    }
    bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                (u >= 0xFFE0 && u <= 0xFFE6) || u >= 0x20000;
    w += wide ? 1.0 : 0.7;
  }
  return w * height * widthFactor;
}

// The corners run lower-left, lower-right, upper-right, upper-left. Default alignment anchors the
// baseline start at position_. Other alignments anchor at align_ and shift by the estimated width
// and the height. Example: right alignment with w = 3.5 gives x0 = -3.5.
std::array<Point3d, 4> Text::boundingBox() const {
  double w = textWidth(text_.str(), height_, widthFactor_), h = height_;
  double x0 = 0, y0 = 0;  // lower-left of the box relative to the anchor, in text axes
  Point3d anchor = position_;
  if (!isDefaultAlignment()) {
    anchor = align_;
    switch (horz_) {
      case kCenter: case kMid: x0 = -w / 2; break;
      case kRight: x0 = -w; break;
      default: break;
    }
    // Aligned and fit text span from position_, so that anchor and a zero offset replace the
    // horizontal choice above.
    if (horz_ == kAligned || horz_ == kFit) { anchor = position_; x0 = 0; }
    switch (vert_) {
      case kBottom: y0 = 0; break;
      case kVertMid: y0 = -h / 2; break;
      case kTop: y0 = -h; break;
      default: y0 = 0; break;
    }
    // Middle alignment on the baseline is centred vertically as well.
    if (horz_ == kMid && vert_ == kBase) y0 = -h / 2;
  }
  // Without rare_ data, get() supplies the default normal.
  const Vector3d& normal = rare_.get().normal;
  Vector3d ax = ocsToWorld(normal, Vector3d(std::cos(rotation_), std::sin(rotation_), 0));
  Vector3d ay = normal.cross(ax).normal();
  auto at = [&](double x, double y) { return anchor + ax * x + ay * y; };
  return {at(x0, y0), at(x0 + w, y0), at(x0 + w, y0 + h), at(x0, y0 + h)};
}

// Extents are the axis-aligned box of the four rotated corners.
Status Text::getGeomExtents(Extents3d& ext) const {
  ext = {};
  for (const auto& p : boundingBox()) ext.add(p);
  return Status::Ok;
}
// The reading direction and the up direction are carried separately. Their carried lengths give
// the new height (from up) and the width factor change (from the ratio). Example: scaling(2,1,1)
// at rotation 0 leaves the height and doubles the width factor.
Status Text::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  const Vector3d normal = rare_.get().normal;
  Vector3d dir = ocsToWorld(normal, Vector3d(std::cos(rotation_), std::sin(rotation_), 0));
  Vector3d up = normal.cross(dir);
  Vector3d nd = m * dir, nu = m * up;
  position_ = m * position_;
  align_ = m * align_;
  const Vector3d moved = transformNormal(m, normal);
  // The normal is stored only when storage already exists or the carried normal differs from the
  // default.
  if (rare_.made() || !isUpZ(moved)) rare_.edit().normal = moved;
  rotation_ = ocsAngle(moved, nd);
  double sy = nu.length();
  if (sy > 0) height_ *= sy;
  double sx = nd.length();
  // The width factor changes only when the ratio leaves 1 by more than 1e-9, so uniform maps keep
  // the stored value exactly.
  if (sy > 0 && std::fabs(sx / sy - 1) > 1e-9) widthFactor_ *= sx / sy;
  return Status::Ok;
}
// Single-line text has no simpler entities to explode into.
Status Text::explode(std::vector<std::unique_ptr<Entity>>&) const { return Status::NotApplicable; }

Status AttributeDefinition::setTag(std::wstring_view t) { return writeField(tag_, std::wstring(t)); }
Status AttributeDefinition::setPrompt(std::wstring_view p) { return writeField(prompt_, std::wstring(p)); }
// Bit 1 of the attribute flags is "invisible" and bit 2 is "constant". The other bits are kept.
Status AttributeDefinition::setInvisible(bool v) { return writeField(flags_, v ? flags_ | 1 : flags_ & ~1); }
Status AttributeDefinition::setConstant(bool v) { return writeField(flags_, v ? flags_ | 2 : flags_ & ~2); }
Status AttributeDefinition::setAttributeFlags(int f) { return writeField(flags_, f); }

Status Attribute::setTag(std::wstring_view t) { return writeField(tag_, std::wstring(t)); }
Status Attribute::setInvisible(bool v) { return writeField(flags_, v ? flags_ | 1 : flags_ & ~1); }
Status Attribute::setAttributeFlags(int f) { return writeField(flags_, f); }
// The definition's text part is copied into a temporary, with its id cleared, and carried by the
// block transform bt. Assigning the Text part also overwrites identity fields, so this attribute's
// id, owner, extension dictionary and xdata are saved first and restored after. Tag and flags then
// come from the definition.
Status Attribute::setAttributeFromBlock(const AttributeDefinition& def, const Matrix3d& bt) {
  KIV_WRITE;
  Attribute tmp;
  static_cast<Text&>(tmp) = static_cast<const Text&>(def);
  DbObject::Internal::setId(tmp, {});
  tmp.transformBy(bt);
  ObjectId id = objectId(), owner = ownerId(), ext = extensionDictionary();
  ValueChain xd = DbObject::Internal::xdata(*this);
  static_cast<Text&>(*this) = static_cast<const Text&>(tmp);
  DbObject::Internal::setId(*this, id);
  DbObject::Internal::setOwner(*this, owner);
  DbObject::Internal::setExtDict(*this, ext);
  DbObject::Internal::xdata(*this) = std::move(xd);
  tag_ = def.tag();
  flags_ = def.attributeFlags();
  return Status::Ok;
}

Status MText::setLocation(const Point3d& p) { return writeField(location_, p); }
Status MText::setContents(std::wstring_view s) { return writeField(contents_, std::wstring(s)); }
std::wstring MText::text() const {
  std::wstring r;
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    wchar_t c = contents_[i];
    if (c == L'\\' && i + 1 < contents_.size()) {
      wchar_t k = contents_[i + 1];
      if (k == L'P') { r += L'\n'; ++i; continue; }
      if (k == L'\\' || k == L'{' || k == L'}') { r += k; ++i; continue; }
      if (k == L'~') { r += L' '; ++i; continue; }
      // Codes with an argument run to ';'.
      if (std::wstring_view(L"ACFfHQTWpc").find(k) != std::wstring_view::npos) {
        // Without a ';' the code cannot be skipped whole, so the backslash is dropped below and
        // the code letters stay as text.
        auto semi = contents_.find(L';', i);
        if (semi != std::wstring::npos) { i = semi; continue; }
      }
      if (std::wstring_view(L"LlOoKkN").find(k) != std::wstring_view::npos) { ++i; continue; }
      if (k == L'S') {
        auto semi = contents_.find(L';', i);
        if (semi != std::wstring::npos) {
          // j starts past the backslash and the S.
          for (std::size_t j = i + 2; j < semi; ++j)
            if (contents_[j] != L'^' && contents_[j] != L'#') r += contents_[j];
            else r += L'/';
          i = semi;
          continue;
        }
      }
      continue;
    }
    // Unescaped braces only group formatting, so they are dropped.
    if (c == L'{' || c == L'}') continue;
    r += c;
  }
  return r;
}
Status MText::setTextHeight(double h) { return writeFieldIf(h > 0, Status::InvalidInput, height_, h); }
Status MText::setWidth(double w) { return writeField(width_, w); }
// The angle of the direction vector measured in the normal's plane.
double MText::rotation() const { return ocsAngle(normal_, direction_); }
// Builds the direction from the angle in the normal's plane. Only the direction is stored, so
// rotation() reads it back.
Status MText::setRotation(double a) {
  KIV_WRITE;
  direction_ = ocsToWorld(normal_, Vector3d(std::cos(a), std::sin(a), 0));
  return Status::Ok;
}
Status MText::setDirection(const Vector3d& d) { return writeUnitVector(direction_, d); }
Status MText::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status MText::setAttachment(int a) { return writeFieldIf(a >= 1 && a <= 9, Status::InvalidInput, attachment_, a); }
Status MText::setTextStyle(ObjectId s) { return writeField(style_, s); }
Status MText::setLineSpacingFactor(double f) { return writeField(spacing_, f); }
// The width is the widest estimated line, raised to width_ when that is set. The height counts the
// lines plus 0.667 × spacing for each gap: 3 lines at height 2 and spacing 1 give 2 × (3 + 2 ×
// 0.667) = 8.668. Attachments 1 to 9 read row by row (top, middle, bottom) and left to right: 5
// centres the box on the location.
Status MText::getGeomExtents(Extents3d& ext) const {
  std::wstring t = text();
  int lines = 1;
  double w = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == L'\n') {
      w = std::max(w, textWidth(t.substr(start, i - start), height_, 1.0));
      if (i < t.size()) ++lines;
      start = i + 1;
    }
  }
  if (width_ > 0) w = std::max(w, width_);
  double h = height_ * (lines + (lines - 1) * 0.667 * spacing_);
  int col = (attachment_ - 1) % 3, row = (attachment_ - 1) / 3;
  double x0 = col == 0 ? 0 : col == 1 ? -w / 2 : -w;
  double y1 = row == 0 ? 0 : row == 1 ? h / 2 : h;  // top edge relative to the location
  Vector3d ax = direction_.normal(), ay = normal_.cross(ax).normal();
  ext = {};
  for (double x : {x0, x0 + w})
    for (double y : {y1, y1 - h}) ext.add(location_ + ax * x + ay * y);
  return Status::Ok;
}
// The new height comes from the carried up vector's length and the width from the carried
// direction's length. The direction is stored normalised. Example: a uniform scale of 3 triples
// both.
Status MText::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  Vector3d nd = m * direction_;
  Vector3d up = m * normal_.cross(direction_);
  location_ = m * location_;
  normal_ = transformNormal(m, normal_);
  double k = up.length();
  height_ *= k;
  width_ *= nd.length();
  direction_ = nd.normal();
  return Status::Ok;
}
// Each line becomes a Text whose baseline is one height below its line top, with lines spaced (1 +
// 0.667 × spacing) heights apart. Each line is placed horizontally by its own estimated width
// rather than by the box width.
Status MText::explode(std::vector<std::unique_ptr<Entity>>& out) const {
  std::wstring t = text();
  std::size_t start = 0;
  int line = 0;
  Vector3d ax = direction_.normal(), ay = normal_.cross(ax).normal();
  // Each line sits where the extents put it: the attachment point names the
  // corner, edge middle or centre of the text's box that the location is.
  int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), L'\n'));
  double h = height_ * (lines + (lines - 1) * 0.667 * spacing_);
  int col = (attachment_ - 1) % 3, row = (attachment_ - 1) / 3;
  double top = row == 0 ? 0 : row == 1 ? h / 2 : h;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == L'\n') {
      std::wstring piece = t.substr(start, i - start);
      double w = textWidth(piece, height_, 1.0);
      double x = col == 0 ? 0 : col == 1 ? -w / 2 : -w;
      double y = top - height_ * (1 + line * (1 + 0.667 * spacing_));
      auto tx = std::make_unique<Text>(location_ + ax * x + ay * y, piece, style_, height_, rotation());
      tx->setNormal(normal_);
      tx->copyPropertiesFrom(*this);
      out.push_back(std::move(tx));
      ++line;
      start = i + 1;
    }
  }
  return Status::Ok;
}

// ---------------------------------------------------------------- block references

Status BlockReference::setBlockTableRecord(ObjectId b) {
  Slot* s = slotOf(b);
  if (!s || s->vanished || s->obj->kind() != Kind::BlockRecord) return Status::InvalidInput;
  KIV_WRITE;
  block_ = b;
  return Status::Ok;
}
// An empty name, kept for the life of the program, when the block cannot be resolved.
const std::wstring& BlockReference::blockName() const {
  static const std::wstring none;
  Slot* s = slotOf(block_);
  return s && !s->vanished ? static_cast<BlockRecord*>(s->obj.get())->name() : none;
}
Status BlockReference::setPosition(const Point3d& p) { return writeField(position_, p); }
Status BlockReference::setRotation(double a) { return writeField(rotation_, a); }
// Zero factors are refused. Negative factors, which mirror, are allowed.
Status BlockReference::setScaleFactors(const Scale3d& s) {
  return writeFieldIf(s.sx != 0 && s.sy != 0 && s.sz != 0, Status::InvalidInput, scale_, s);
}
Status BlockReference::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
// The product maps a block point into the world: shift the block origin to 0, scale, rotate about
// the OCS z axis, carry into the plane of normal_, then move to position_. Example: origin
// (1,0,0), scale 2, position (10,0,0): block point (3,0,0) goes to (2,0,0), then (4,0,0), then
// (14,0,0).
Matrix3d BlockReference::blockTransform() const {
  Point3d origin;
  if (Slot* s = slotOf(block_); s && !s->vanished) origin = static_cast<BlockRecord*>(s->obj.get())->origin();
  // The factors in their order, those that are the identity left out (most
  // references lie in plan, unscaled, their block based at its origin): a
  // product with the identity is the other factor, and the extents of every
  // reference are found at every save.
  Matrix3d m = Matrix3d::translation(position_.asVector());
  if (normal_.x != 0 || normal_.y != 0 || normal_.z != 1) m = m * geom::planeToWorld(normal_);
  if (rotation_ != 0) m = m * Matrix3d::rotation(rotation_, Vector3d::zAxis());
  if (scale_.sx != 1 || scale_.sy != 1 || scale_.sz != 1) m = m * Matrix3d::scaling(scale_.sx, scale_.sy, scale_.sz);
  if (origin.x != 0 || origin.y != 0 || origin.z != 0) m = m * Matrix3d::translation(-origin.asVector());
  return m;
}
// Undoes blockTransform. The origin shift is put back first, the images of the axes give the
// scales, their cross gives the normal, and the angle of the x image in that plane gives the
// rotation. A z image pointing against the normal makes the z scale negative. Images that are too
// short, or sheared x and y images, are refused before any change.
Status BlockReference::setBlockTransform(const Matrix3d& mIn) {
  Point3d origin;
  if (Slot* s = slotOf(block_); s && !s->vanished) origin = static_cast<BlockRecord*>(s->obj.get())->origin();
  Matrix3d m = mIn * Matrix3d::translation(origin.asVector());
  Vector3d cx = m * Vector3d::xAxis(), cy = m * Vector3d::yAxis(), cz = m * Vector3d::zAxis();
  double sx = cx.length(), sy = cy.length(), sz = cz.length();
  if (sx < 1e-14 || sy < 1e-14 || sz < 1e-14) return Status::DegenerateGeometry;
  Vector3d n = cx.cross(cy).normal();
  if (std::fabs(cx.dot(cy)) > 1e-9 * sx * sy) return Status::NotApplicable;  // shear
  KIV_WRITE;
  normal_ = n;
  scale_ = {sx, sy, cz.dot(n) < 0 ? -sz : sz};
  rotation_ = ocsAngle(n, cx);
  position_ = m * Point3d(0, 0, 0);
  return Status::Ok;
}

// The attribute must not be in a database yet, and this reference must be. A null layer id is
// filled from the pending name, else from this reference's layer, and finally from the header's
// current layer. A null style gets the header's text style. After d->add, the database holds the
// object.
Status BlockReference::appendAttribute(Attribute* attr, ObjectId* id) {
  if (!attr) return Status::InvalidInput;
  if (attr->isDatabaseResident()) return Status::AlreadyInDb;
  if (objectId().isNull()) return Status::NotInDatabase;
  KIV_WRITE;
  auto* d = implOf(objectId());
  auto& pending = DbObject::Internal::pendingLayer(*attr);
  ObjectId& lid = DbObject::Internal::layerId(*attr);
  if (lid.isNull()) {
    lid = pending.empty() ? layerId() : d->self->layerId(pending.view());
    if (lid.isNull()) lid = d->header.clayer;
  }
  pending.clear();
  if (attr->textStyle().isNull()) attr->setTextStyle(d->header.textstyle);
  ObjectId nid = d->add(std::unique_ptr<DbObject>(attr), objectId(), Handle(), true);
  attributes_.push_back(nid);
  if (id) *id = nid;
  return Status::Ok;
}
// Routes through appendOwned to the pointer overload above.
Status BlockReference::appendAttribute(std::unique_ptr<Attribute> attr, ObjectId* id) {
  return appendOwned(attr, [&](Attribute* a) { return appendAttribute(a, id); });
}

// The combined matrix is tested for shear before KIV_WRITE, so a refused transform changes
// nothing. Attributes, which are stored in world coordinates, are carried by m alone. Each one has
// its change recorded and is made writable for the call, then its previous writer flag is
// restored.
Status BlockReference::transformBy(const Matrix3d& m) {
  Matrix3d nt = m * blockTransform();
  // Check the result first so that a failed transform changes nothing.
  Vector3d cx = nt * Vector3d::xAxis(), cy = nt * Vector3d::yAxis();
  if (std::fabs(cx.dot(cy)) > 1e-9 * cx.length() * cy.length()) return Status::NotApplicable;
  KIV_WRITE;
  if (Status s = setBlockTransform(nt); s != Status::Ok) return s;
  for (ObjectId a : attributes_) {
    Slot* s = slotOf(a);
    if (!s || s->vanished) continue;
    auto* d = implOf(a);
    d->recordChange(slotIndexOf(a));
    bool w = s->writer;
    s->writer = true;
    static_cast<Attribute*>(s->obj.get())->transformBy(m);
    s->writer = w;
  }
  return Status::Ok;
}

Status BlockReference::getGeomExtents(Extents3d& ext) const { return getGeomExtents(ext, nullptr); }

// The block's entities, except attribute definitions, are copied with their ids cleared and
// carried by blockTransform. When as is given, it may substitute the entity shown, and nested
// references recurse with the same view. Live attributes add their own extents. An unresolved
// block, or one contributing nothing, gives the insertion point alone.
Status BlockReference::getGeomExtents(Extents3d& ext, const EntityView* as) const {
  ext = {};
  Slot* bs = slotOf(block_);
  if (!bs || bs->vanished) {
    ext.add(position_);
    return Status::Ok;
  }
  auto* block = static_cast<BlockRecord*>(bs->obj.get());
  Matrix3d bt = blockTransform();
  bool any = false;
  for (ObjectId id : block->entityIds(true)) {
    Slot* s = slotOf(id);
    const Entity* e = static_cast<Entity*>(s->obj.get());
    if (e->kind() == Kind::AttributeDefinition) continue;
    const std::unique_ptr<DbObject> seen = as ? (*as)(*e) : nullptr;
    if (seen) e = static_cast<const Entity*>(seen.get());
    auto c = e->copy();
    auto* ce = static_cast<Entity*>(c.get());
    DbObject::Internal::setId(*ce, {});
    Extents3d ee;
    if (ce->transformBy(bt) == Status::Ok) {
      const auto* inner = as ? cast<BlockReference>(ce) : nullptr;
      if ((inner ? inner->getGeomExtents(ee, as) : ce->getGeomExtents(ee)) != Status::Ok) continue;
    } else {
      // A transform the entity cannot take (a non-uniform scale of an arc):
      // the corners of its own box, transformed.
      Extents3d own;
      if (e->getGeomExtents(own) != Status::Ok) continue;
      // The eight corners of the entity's own box: bits 1, 2 and 4 of i pick max over min for x, y
      // and z. For i = 5 that is (max x, min y, max z).
      for (int i = 0; i < 8; ++i)
        ee.add(bt * Point3d(i & 1 ? own.maxPoint.x : own.minPoint.x, i & 2 ? own.maxPoint.y : own.minPoint.y,
                            i & 4 ? own.maxPoint.z : own.minPoint.z));
    }
    ext.add(ee);
    any = true;
  }
  for (ObjectId a : attributes_) {
    Slot* s = slotOf(a);
    if (!s || s->vanished || s->obj->isErased()) continue;
    Extents3d ee;
    const auto* attr = static_cast<const Entity*>(s->obj.get());
    const std::unique_ptr<DbObject> seen = as ? (*as)(*attr) : nullptr;
    if (seen) attr = static_cast<const Entity*>(seen.get());
    if (attr->getGeomExtents(ee) == Status::Ok) { ext.add(ee); any = true; }
  }
  if (!any) ext.add(position_);
  return Status::Ok;
}

// Clones of the block's entities are carried into the world. Entities on layer 0 take this
// reference's layer, and ByBlock colours take its colour. Entities whose transform fails are left
// out while the rest go on, and the result is then NotApplicable. Visible attributes become plain
// Text with id, owner, extension dictionary and xdata cleared.
Status BlockReference::explode(std::vector<std::unique_ptr<Entity>>& out) const {
  Slot* bs = slotOf(block_);
  if (!bs || bs->vanished) return Status::InvalidInput;
  auto* block = static_cast<BlockRecord*>(bs->obj.get());
  Matrix3d bt = blockTransform();
  Status result = Status::Ok;
  for (ObjectId id : block->entityIds(true)) {
    auto* e = static_cast<Entity*>(slotOf(id)->obj.get());
    if (e->kind() == Kind::AttributeDefinition) continue;
    auto c = std::unique_ptr<Entity>(static_cast<Entity*>(e->clone().release()));
    // Entities on layer 0 and by-block properties take the reference's.
    if (namesEqual(e->layer(), L"0")) DbObject::Internal::layerId(*c) = layerId();
    if (e->color().isByBlock()) DbObject::Internal::setColorRaw(*c, color());
    if (c->transformBy(bt) != Status::Ok) {
      result = Status::NotApplicable;
      continue;
    }
    out.push_back(std::move(c));
  }
  for (ObjectId a : attributes_) {
    Slot* s = slotOf(a);
    if (!s || s->vanished || s->obj->isErased()) continue;
    auto* attr = static_cast<Attribute*>(s->obj.get());
    if (attr->isInvisible()) continue;
    auto t = std::make_unique<Text>();
    static_cast<Text&>(*t) = static_cast<const Text&>(*attr);
    DbObject::Internal::setId(*t, {});
    DbObject::Internal::setOwner(*t, {});
    DbObject::Internal::setExtDict(*t, {});
    DbObject::Internal::xdata(*t).clear();
    out.push_back(std::move(t));
  }
  return result;
}

// The reference is erased first, and a failure there leaves the attributes untouched. The change
// is recorded as an Erase only for attributes that were not already erased, and as Any otherwise
// (including un-erase).
Status BlockReference::erase(bool yes) {
  if (Status s = Entity::erase(yes); s != Status::Ok) return s;
  for (ObjectId a : attributes_) {
    Slot* s = slotOf(a);
    if (!s || s->vanished) continue;
    implOf(a)->recordChange(slotIndexOf(a), true,
                           yes && !s->obj->isErased() ? Database::Impl::Change::Erase : Database::Impl::Change::Any);
    DbObject::Internal::setErased(*s->obj, yes);
  }
  return Status::Ok;
}

// ---------------------------------------------------------------- hatch

Status Hatch::setPattern(int type, std::wstring_view name) {
  // Pattern types 0 to 2 with a non-empty name. The solid flag follows a name equal to SOLID under
  // namesEqual.
  if (type < 0 || type > 2 || name.empty()) return Status::InvalidInput;
  KIV_WRITE;
  patternType_ = type;
  patternName_ = std::wstring(name);
  solid_ = namesEqual(name, L"SOLID");
  return Status::Ok;
}
Status Hatch::setPatternAngle(double a) { return writeField(angle_, a); }
Status Hatch::setPatternScale(double s) { return writeFieldIf(s > 0, Status::InvalidInput, scale_, s); }
Status Hatch::setAssociative(bool a) { return writeField(associative_, a); }
Status Hatch::setElevation(double z) { return writeField(elevation_, z); }
Status Hatch::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
// The bulges are padded with zeros or cut to the vertex count. A last point repeating the first is
// dropped with its bulge. Example: a square given as 5 points keeps 4. Two points with no arc
// enclose nothing and are refused.
Status Hatch::appendLoop(int type, const std::vector<Point2d>& vertices, const std::vector<double>& bulges) {
  std::vector<Point2d> v = vertices;
  std::vector<double> b = bulges;
  b.resize(v.size(), 0.0);
  if (v.size() > 1 && v.front().isEqualTo(v.back(), 1e-9)) {
    v.pop_back();
    b.pop_back();
  }
  if (v.size() < 2 || (v.size() == 2 && b[0] == 0 && b[1] == 0)) return Status::InvalidInput;
  KIV_WRITE;
  Loop l;
  l.type = type | kPolyline;
  l.vertices = std::move(v);
  l.bulges = std::move(b);
  loops_.push_back(std::move(l));
  return Status::Ok;
}
// Only a single closed boundary is taken. A Polyline counts as closed by its flag or by coincident
// ends. A Circle becomes two half-circle bulges of 1. A Polyline2d must carry the closed flag.
// Vertices are expressed in the hatch's plane. On any refusal, the loop built so far is discarded.
Status Hatch::appendLoop(int type, const ObjectIdArray& ids) {
  if (ids.empty()) return Status::InvalidInput;
  Loop l;
  l.type = type;
  l.sources = ids;
  // One closed boundary entity makes the loop (several pieces are not joined).
  if (ids.size() != 1) return Status::InvalidInput;
  Slot* s = slotOf(ids[0]);
  if (!s || s->vanished || s->obj->isErased()) return Status::InvalidInput;
  const DbObject* o = s->obj.get();
  auto toHatch = [&](const Point3d& w) {
    Point3d p = worldToOcs(normal_, w);
    return Point2d(p.x, p.y);
  };
  if (auto* pl = cast<Polyline>(o)) {
    if (pl->numVerts() < 2) return Status::InvalidInput;
    bool closed = pl->isClosed() || pl->pointAt(0).isEqualTo(pl->pointAt(pl->numVerts() - 1), 1e-9);
    if (!closed) return Status::InvalidInput;
    // Seen from the opposite side, an arc turns the other way, so bulges change sign when the
    // polyline's normal opposes the hatch's.
    double flip = pl->normal().dot(normal_) < 0 ? -1 : 1;
    for (unsigned i = 0; i < pl->numVerts(); ++i) {
      l.vertices.push_back(toHatch(pl->pointAt(i)));
      l.bulges.push_back(pl->bulgeAt(i) * flip);
    }
    // Closed by coincident ends: the repeated last vertex would make a zero-length segment.
    if (!pl->isClosed()) { l.vertices.pop_back(); l.bulges.pop_back(); }
  } else if (auto* c = cast<Circle>(o)) {
    Point3d cc = worldToOcs(normal_, c->center());
    l.vertices = {{cc.x - c->radius(), cc.y}, {cc.x + c->radius(), cc.y}};
    l.bulges = {1, 1};
  } else if (auto* p2 = cast<Polyline2d>(o)) {
    if (!p2->isClosed() || p2->numVerts() < 2) return Status::InvalidInput;
    for (unsigned i = 0; i < p2->numVerts(); ++i) {
      l.vertices.push_back(toHatch(p2->vertexWorld(i)));
      l.bulges.push_back(p2->vertices()[i].bulge);
    }
  } else {
    return Status::InvalidInput;
  }
  KIV_WRITE;
  l.type |= kPolyline;
  loops_.push_back(std::move(l));
  return Status::Ok;
}
namespace {
// A point of a B-spline (de Boor), weights applied when given.
Point2d splinePoint(const Hatch::Edge& e, double t) {
  // Finds the span k with knots[k] ≤ t, starting from the degree and stopping at n − 1, so t equal
  // to the last knot evaluates at the curve's end. The p + 1 points are blended in homogeneous
  // form and divided by the weight at the end. A zero knot gap gives a blend factor of 0. Callers
  // check that knots.size() == n + degree + 1.
  const int p = e.degree;
  const std::size_t n = e.control.size();
  std::size_t k = std::size_t(p);
  while (k + 1 < n && t >= e.knots[k + 1]) ++k;
  struct H { double x, y, w; };
  std::vector<H> d(std::size_t(p) + 1);
  for (int j = 0; j <= p; ++j) {
    const std::size_t i = k - std::size_t(p) + std::size_t(j);
    const double w = e.rational && i < e.weights.size() ? e.weights[i] : 1.0;
    d[std::size_t(j)] = {e.control[i].x * w, e.control[i].y * w, w};
  }
  for (int r = 1; r <= p; ++r)
    for (int j = p; j >= r; --j) {
      const std::size_t i = k - std::size_t(p) + std::size_t(j);
      const double den = e.knots[i + std::size_t(p) + 1 - std::size_t(r)] - e.knots[i];
      const double a = den == 0 ? 0 : (t - e.knots[i]) / den;
      H& c = d[std::size_t(j)];
      const H& b = d[std::size_t(j) - 1];
      c = {(1 - a) * b.x + a * c.x, (1 - a) * b.y + a * c.y, (1 - a) * b.w + a * c.w};
    }
  const H& h = d[std::size_t(p)];
  return h.w == 0 ? Point2d(h.x, h.y) : Point2d(h.x / h.w, h.y / h.w);
}

// An edge's outline from its start: vertices with the bulge of the piece
// each begins (its end is where the next edge starts).
void outlineEdge(const Hatch::Edge& e, std::vector<Point2d>& v, std::vector<double>& b) {
  // Angles are in degrees, and clockwise edges store them negated, hence the sign flips. The sweep
  // lies in (0, 360]: start 0, end 360 gives 360. Arcs over 180° are split in two so each piece
  // fits one bulge. Ellipses are sampled in straight pieces, one per 5° with at least 4 (72 for a
  // whole turn). Splines are sampled at 8 pieces per span, or fall back to their fit or control
  // points.
  constexpr double kDeg = geom::kPi / 180;
  switch (e.type) {
    case Hatch::Edge::kLine:
      v.push_back(e.p0);
      b.push_back(0);
      return;
    case Hatch::Edge::kArc: {
      double sweep = std::fmod(e.end - e.start, 360.0);
      if (sweep <= 0) sweep += 360;
      const double s = (e.ccw ? e.start : -e.start) * kDeg, dir = e.ccw ? 1 : -1;
      // A whole circle is two halves: one bulge cannot say it.
      const int pieces = sweep > 180 ? 2 : 1;
      for (int i = 0; i < pieces; ++i) {
        const double a = s + dir * sweep * kDeg * i / pieces;
        v.push_back({e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)});
        b.push_back(dir * geom::bulgeFromSweep(sweep * kDeg / pieces));
      }
      return;
    }
    case Hatch::Edge::kEllipse: {
      double sweep = std::fmod(e.end - e.start, 360.0);
      if (sweep <= 0) sweep += 360;
      // p1 is the major-axis vector and radius the ratio, so the minor axis is p1 turned a quarter
      // turn and scaled.
      const Point2d minor{-e.p1.y * e.radius, e.p1.x * e.radius};
      const double s = (e.ccw ? e.start : -e.start) * kDeg, dir = e.ccw ? 1 : -1;
      const int pieces = std::max(4, int(std::ceil(sweep / 5)));
      for (int i = 0; i < pieces; ++i) {
        const double t = s + dir * sweep * kDeg * i / pieces;
        v.push_back({e.p0.x + e.p1.x * std::cos(t) + minor.x * std::sin(t),
                     e.p0.y + e.p1.y * std::cos(t) + minor.y * std::sin(t)});
        b.push_back(0);
      }
      return;
    }
    default: {
      const std::size_t n = e.control.size();
      const bool evaluable = e.degree >= 1 && n > std::size_t(e.degree) && e.knots.size() == n + std::size_t(e.degree) + 1;
      if (!evaluable) {
        for (const Point2d& p : e.fit.empty() ? e.control : e.fit) {
          v.push_back(p);
          b.push_back(0);
        }
        return;
      }
      const double t0 = e.knots[std::size_t(e.degree)], t1 = e.knots[n];
      const int pieces = int(8 * (n - std::size_t(e.degree)));
      for (int i = 0; i < pieces; ++i) {
        v.push_back(splinePoint(e, t0 + (t1 - t0) * i / pieces));
        b.push_back(0);
      }
      return;
    }
  }
}
}  // namespace

namespace {
// Where an edge ends.
Point2d edgeEnd(const Hatch::Edge& e) {
  // The end point of the same parametrisation outlineEdge uses, so an edge's end can be compared
  // with another edge's first outline point.
  constexpr double kDeg = geom::kPi / 180;
  switch (e.type) {
    case Hatch::Edge::kLine: return e.p1;
    case Hatch::Edge::kArc: {
      const double a = (e.ccw ? e.end : -e.end) * kDeg;
      return {e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)};
    }
    case Hatch::Edge::kEllipse: {
      const double t = (e.ccw ? e.end : -e.end) * kDeg;
      return {e.p0.x + e.p1.x * std::cos(t) - e.p1.y * e.radius * std::sin(t),
              e.p0.y + e.p1.y * std::cos(t) + e.p1.x * e.radius * std::sin(t)};
    }
    default: {
      const std::size_t n = e.control.size();
      if (e.degree >= 1 && n > std::size_t(e.degree) && e.knots.size() == n + std::size_t(e.degree) + 1)
        return splinePoint(e, e.knots[n]);
      const auto& pts = e.fit.empty() ? e.control : e.fit;
      return pts.empty() ? Point2d() : pts.back();
    }
  }
}
}  // namespace

// Example: eight lines tracing two squares one after the other give two loops, the second marked
// samePath. The last edge never closes a loop early, so any trailing edges always make the last
// loop. The kPolyline bit is cleared because these loops keep edges, and their outlines are built
// once at the end.
std::vector<Hatch::Loop> Hatch::edgeLoops(int type, std::vector<Edge> edges) {
  // A loop closes where an edge ends at the loop's first point: the edges
  // after it make the next loop of the same path.
  std::vector<Loop> loops;
  Loop cur;
  cur.type = type & ~kPolyline;
  Point2d first;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (cur.edges.empty()) {
      std::vector<Point2d> v;
      std::vector<double> b;
      outlineEdge(edges[i], v, b);
      first = v.empty() ? Point2d() : v.front();
    }
    cur.edges.push_back(std::move(edges[i]));
    const Point2d end = edgeEnd(cur.edges.back());
    // The tolerance grows with the first point's distance from the origin, so far-off drawings
    // still close.
    const double tol = 1e-9 * (1 + std::fabs(first.x) + std::fabs(first.y));
    if (i + 1 < edges.size() && end.isEqualTo(first, tol)) {
      loops.push_back(std::move(cur));
      cur = Loop();
      cur.type = loops.back().type;
      cur.samePath = true;
    }
  }
  if (!cur.edges.empty()) loops.push_back(std::move(cur));
  for (Loop& l : loops) outlineEdges(l);
  return loops;
}

// Rebuilds the vertex and bulge outline from the edges, replacing any previous outline.
void Hatch::outlineEdges(Loop& loop) {
  loop.vertices.clear();
  loop.bulges.clear();
  for (const Edge& e : loop.edges) outlineEdge(e, loop.vertices, loop.bulges);
}

// Negative indices are out of range before the unsigned conversion.
Status Hatch::removeLoopAt(int i) { return i < 0 ? Status::OutOfRange : eraseItem(loops_, unsigned(i)); }
// The shoelace area of the chords plus each bulge's circular segment, with radius d(1 + b²)/(4|b|)
// and area r²/2 × (θ − sin θ). Example: the circle loop (−1,0), (1,0) with bulges 1, 1 has zero
// chord area and two segments of π/2, giving π. Positive bulges add area for counter-clockwise
// loops.
static double loopArea(const std::vector<Point2d>& v, const std::vector<double>& b) {
  double a = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Point2d& p = v[i];
    const Point2d& q = v[(i + 1) % v.size()];
    a += (p.x * q.y - q.x * p.y) / 2;
    double bu = i < b.size() ? b[i] : 0;
    if (bu != 0) {
      double d = p.distanceTo(q);
      double sweep = geom::sweepFromBulge(bu);
      double r = d * (1 + bu * bu) / (4 * std::fabs(bu));
      double seg = r * r / 2 * (std::fabs(sweep) - std::sin(std::fabs(sweep)));
      a += bu > 0 ? seg : -seg;
    }
  }
  return a;
}
// Each loop counts by its absolute area, so its direction does not matter. External loops and the
// first loop add, the rest subtract. Example: an outer loop of 100 with a hole of 20 gives 80.
double Hatch::area() const {
  double a = 0;
  for (const auto& l : loops_) a += std::fabs(loopArea(l.vertices, l.bulges)) * ((l.type & kExternal) || &l == &loops_.front() ? 1 : -1);
  return std::fabs(a);
}
// Fails when there are no loops, or when any loop has fewer than 2 vertices or encloses (almost)
// no area.
Status Hatch::evaluateHatch() {
  if (loops_.empty()) return Status::DegenerateGeometry;
  for (const auto& l : loops_)
    if (l.vertices.size() < 2 || std::fabs(loopArea(l.vertices, l.bulges)) < 1e-12) return Status::DegenerateGeometry;
  return Status::Ok;
}
// Each segment, including the closing one from the last vertex back to the first, adds its line or
// arc extents in the hatch's plane.
Status Hatch::getGeomExtents(Extents3d& ext) const {
  if (loops_.empty()) return Status::NotApplicable;
  ext = {};
  for (const auto& l : loops_)
    for (std::size_t i = 0; i < l.vertices.size(); ++i)
      segExtents(bulgeSeg(normal_, elevation_, l.vertices[i], l.vertices[(i + 1) % l.vertices.size()],
                          i < l.bulges.size() ? l.bulges[i] : 0),
                 ext);
  return Status::Ok;
}
// Curved boundaries (bulges, arc or ellipse edges) need a uniform scale. Outline loops map vertex
// by vertex, while edge loops map each edge and then rebuild their outline. The pattern scale
// follows k when uniform.
Status Hatch::transformBy(const Matrix3d& m) {
  double k;
  bool uniform = isUniformScale(m, &k);
  bool curved = anyLoopArc(loops_);
  for (const auto& l : loops_)
    for (const auto& e : l.edges) curved = curved || e.type == Edge::kArc || e.type == Edge::kEllipse;
  if (!uniform && curved) return Status::NotApplicable;
  Vector3d nn = transformNormal(m, normal_);
  KIV_WRITE;
  double z = mapInPlane(m, normal_, nn, 0, 0, elevation_).z;
  auto map = [&](const Point2d& p) {
    Point3d o = mapInPlane(m, normal_, nn, p.x, p.y, elevation_);
    return Point2d(o.x, o.y);
  };
  const Point2d o0 = map({0, 0});
  auto mapVec = [&](const Point2d& v) {
    const Point2d p = map(v);
    return Point2d(p.x - o0.x, p.y - o0.y);
  };
  // Whether the plane's turning sense is reversed (a mirror).
  const Point2d ex = mapVec({1, 0}), ey = mapVec({0, 1});
  // The sign of the 2D determinant of the carried plane axes tells whether the map mirrors within
  // the plane.
  const bool mirrored = ex.x * ey.y - ex.y * ey.x < 0;
  constexpr double kDeg = geom::kPi / 180;
  for (auto& l : loops_) {
    if (l.edges.empty()) {
      for (auto& v : l.vertices) {
        Point3d o = mapInPlane(m, normal_, nn, v.x, v.y, elevation_);
        v = {o.x, o.y};
        z = o.z;
      }
      continue;
    }
    for (auto& e : l.edges) {
      switch (e.type) {
        case Edge::kLine: e.p0 = map(e.p0); e.p1 = map(e.p1); break;
        case Edge::kArc: {
          // The start's direction carried; the sweep stays, the sense turns with a mirror.
          double sweep = std::fmod(e.end - e.start, 360.0);
          if (sweep <= 0) sweep += 360;
          const double a = (e.ccw ? e.start : -e.start) * kDeg;
          const Point2d d = mapVec({std::cos(a), std::sin(a)});
          e.p0 = map(e.p0);
          e.radius *= k;
          e.ccw = e.ccw != mirrored;
          double s0 = std::atan2(d.y, d.x) / kDeg * (e.ccw ? 1 : -1);
          s0 = std::fmod(s0, 360.0);
          if (s0 < 0) s0 += 360;
          e.start = s0;
          e.end = s0 + sweep;
          break;
        }
        case Edge::kEllipse:
          // Parameters follow the axes; a mirror turns the sense alone.
          e.p0 = map(e.p0);
          // p1 is an axis vector, so only the linear part applies. The ratio in radius is
          // unchanged under a uniform scale.
          e.p1 = mapVec(e.p1);
          if (mirrored) e.ccw = !e.ccw;
          break;
        default:
          for (auto& p : e.control) p = map(p);
          for (auto& p : e.fit) p = map(p);
          if (e.startTangent) e.startTangent = mapVec(*e.startTangent);
          if (e.endTangent) e.endTangent = mapVec(*e.endTangent);
          break;
      }
    }
    outlineEdges(l);
    // Edge loops take their height from the carried plane origin, which lies in the new plane just
    // as their points do.
    if (!l.vertices.empty()) z = mapInPlane(m, normal_, nn, 0, 0, elevation_).z;
  }
  elevation_ = z;
  normal_ = nn;
  if (uniform) scale_ *= k;
  return Status::Ok;
}

// ---------------------------------------------------------------- other entities

Status Solid2d::getPointAt(int i, Point3d& p) const {
  // Corners are numbered 0 to 3.
  if (i < 0 || i > 3) return Status::OutOfRange;
  p = pts_[std::size_t(i)];
  return Status::Ok;
}
Status Solid2d::setPointAt(int i, const Point3d& p) {
  if (i < 0 || i > 3) return Status::OutOfRange;
  KIV_WRITE;
  pts_[std::size_t(i)] = p;
  return Status::Ok;
}
Status Solid2d::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status Solid2d::setThickness(double t) { return writeField(thickness_, t); }
Status Solid2d::setTrace(bool trace) { return writeField(trace_, trace); }
// Corners are plain world points, so any matrix applies.
Status Solid2d::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : pts_) p = m * p;
  normal_ = transformNormal(m, normal_);
  return Status::Ok;
}

// Every loop is checked for at least 2 vertices before any change. Bulges are padded with zeros or
// cut to the vertex count. Vertices are world points.
Status Region::setLoops(std::vector<Loop> loops) {
  for (auto& l : loops) {
    if (l.vertices.size() < 2) return Status::DegenerateGeometry;
    l.bulges.resize(l.vertices.size(), 0.0);
  }
  KIV_WRITE;
  loops_ = std::move(loops);
  return Status::Ok;
}
Status Region::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
namespace gu {
// Each loop is closed and expressed in the plane of n. The height of the first vertex of the first
// non-empty loop is the elevation.
std::vector<geom::Polyline2d> planLoops(const std::vector<Region::Loop>& loops, const Vector3d& n,
                                        double* elevation) {
  std::vector<geom::Polyline2d> out;
  for (const auto& l : loops) {
    geom::Polyline2d p;
    p.closed = true;
    for (const auto& v : l.vertices) {
      Point3d o = worldToOcs(n, v);
      if (elevation && out.empty() && p.points.empty()) *elevation = o.z;
      p.points.push_back({o.x, o.y});
    }
    p.bulges = l.bulges;
    out.push_back(std::move(p));
  }
  return out;
}
// Lifts plane loops back to world points at one common elevation.
std::vector<Region::Loop> worldLoops(const std::vector<geom::Polyline2d>& loops, const Vector3d& n, double elevation) {
  std::vector<Region::Loop> out;
  for (const auto& p : loops) {
    Region::Loop l;
    for (int i = 0; i < p.vertexCount(); ++i) {
      l.vertices.push_back(ocsToWorld(n, Point3d(p.points[i].x, p.points[i].y, elevation)));
      l.bulges.push_back(p.bulgeAt(i));
    }
    out.push_back(std::move(l));
  }
  return out;
}
}  // namespace gu

// Both are measured on the loops expressed in the region's own plane.
double Region::area() const { return geom::regionArea(planLoops(loops_, normal_)); }
double Region::perimeter() const { return geom::regionPerimeter(planLoops(loops_, normal_)); }
// Two non-empty regions must share a plane: normals parallel within 1e-9, and every vertex of
// other at this region's height within a relative tolerance. An empty side takes the other's
// normal and elevation. A failed boolean returns DegenerateGeometry before any change.
Status Region::booleanOper(BoolOp op, Region& other) {
  if (&other == this) return Status::InvalidInput;
  if (!isNull() && !other.isNull()) {
    // Both must lie in one plane (either normal direction).
    if (std::fabs(std::fabs(normal_.dot(other.normal_)) - 1) > 1e-9) return Status::NotApplicable;
    double z = 0;
    planLoops(loops_, normal_, &z);
    for (const auto& l : other.loops_)
      for (const auto& v : l.vertices)
        if (std::fabs(worldToOcs(normal_, v).z - z) > 1e-9 * std::max(1.0, v.asVector().length()))
          return Status::NotApplicable;
  }
  Vector3d n = isNull() ? other.normal_ : normal_;
  double z = 0;
  auto a = planLoops(loops_, n, &z);
  // The elevation comes from other only when this region is empty, since then a has no vertices to
  // give it.
  auto b = planLoops(other.loops_, n, isNull() ? &z : nullptr);
  geom::RegionOp gop = op == BoolOp::Unite       ? geom::RegionOp::Unite
                       : op == BoolOp::Intersect ? geom::RegionOp::Intersect
                                                 : geom::RegionOp::Subtract;
  auto result = geom::regionBoolean(a, b, gop);
  if (!result) return Status::DegenerateGeometry;
  KIV_WRITE;
  normal_ = n;
  loops_ = worldLoops(*result, n, z);
  // The other operand is used up, as the host does.
  if (other.isWriteEnabled()) other.loops_.clear();
  return Status::Ok;
}
// When arrangeFaces finds several faces, each becomes its own Region. faces holds the first loop
// index of each face, so face f spans up to the next start. A single face explodes into one Line
// or Arc per segment.
Status Region::explode(std::vector<std::unique_ptr<Entity>>& out) const {
  double z = 0;
  std::vector<std::size_t> faces;
  auto loops = geom::arrangeFaces(planLoops(loops_, normal_, &z), &faces);
  if (faces.size() > 1) {
    for (std::size_t f = 0; f < faces.size(); ++f) {
      std::size_t end = f + 1 < faces.size() ? faces[f + 1] : loops.size();
      auto r = std::make_unique<Region>();
      r->normal_ = normal_;
      r->loops_ = worldLoops({loops.begin() + std::ptrdiff_t(faces[f]), loops.begin() + std::ptrdiff_t(end)}, normal_, z);
      r->copyPropertiesFrom(*this);
      out.push_back(std::move(r));
    }
    return Status::Ok;
  }
  for (const auto& l : loops) {
    for (int i = 0; i < l.segmentCount(); ++i) {
      Seg s = bulgeSeg(normal_, z, l.points[i], l.points[(i + 1) % l.vertexCount()], l.bulgeAt(i));
      std::unique_ptr<Entity> e;
      if (!s.arc) {
        e = std::make_unique<Line>(s.p0, s.p1);
      } else {
        double a0 = s.sweep > 0 ? s.a0 : s.a0 + s.sweep;
        // Arcs are stored counter-clockwise, so a clockwise sweep starts at its far end.
        e = std::make_unique<Arc>(s.c, normal_, s.r, normAngle(a0), normAngle(a0 + std::fabs(s.sweep)));
      }
      e->copyPropertiesFrom(*this);
      out.push_back(std::move(e));
    }
  }
  return Status::Ok;
}
// Vertices are world points and are carried directly. Bulges are kept, which is why a non-uniform
// scale of arcs is refused.
Status Region::transformBy(const Matrix3d& m) {
  if (!isUniformScale(m) && anyLoopArc(loops_)) return Status::NotApplicable;
  KIV_WRITE;
  for (auto& l : loops_)
    for (auto& p : l.vertices) p = m * p;
  normal_ = transformNormal(m, normal_);
  return Status::Ok;
}

// At least 2 × 2 vertices and exactly m × n of them. Any stored surface is dropped whenever the
// vertices are replaced.
Status PolygonMesh::set(int m, int n, const std::vector<Point3d>& v, bool mc, bool nc) {
  if (m < 2 || n < 2 || v.size() != std::size_t(m) * std::size_t(n)) return Status::InvalidInput;
  KIV_WRITE;
  m_ = m;
  n_ = n;
  verts_ = v;
  mClosed_ = mc;
  nClosed_ = nc;
  surface_.reset();
  return Status::Ok;
}
// The stored surface's vertices move with the mesh so the two stay together.
Status PolygonMesh::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : verts_) p = m * p;
  if (surface_)
    for (auto& p : surface_->vertices) p = m * p;
  return Status::Ok;
}
Status PolygonMesh::setSurface(std::optional<Surface> s) {
  KIV_WRITE;
  surface_ = std::move(s);
  return Status::Ok;
}

// Indices are 1-based and 0 means "no corner". A negative index still names vertex |i| but hides
// the edge it starts. Corners must come first: {1,2,3,0} is a triangle, while {1,0,2,0} and faces
// starting with 0 are refused.
Status PolyfaceMesh::set(std::vector<Point3d> v, std::vector<Face> f) {
  for (const auto& face : f)
    for (int i : face)
      if (i < -int(v.size()) || i > int(v.size())) return Status::InvalidInput;
  // A face has 1 to 4 corners, the first ones of its four (a face of 1 or 2
  // corners is a point or an edge).
  for (const auto& face : f)
    for (std::size_t i = 0; i < 3; ++i)
      if (face[i] == 0 && face[i + 1] != 0) return Status::InvalidInput;
  for (const auto& face : f)
    if (face[0] == 0) return Status::InvalidInput;
  KIV_WRITE;
  verts_ = std::move(v);
  faces_ = std::move(f);
  return Status::Ok;
}
Status PolyfaceMesh::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : verts_) p = m * p;
  return Status::Ok;
}
// Corners are counted up to the first 0. One corner gives a point. Two give a single line. Three
// or four give a closed outline whose edges from negative indices are skipped. Example: {1,−2,3,0}
// yields 1→2 and 3→1.
Status PolyfaceMesh::explode(std::vector<std::unique_ptr<Entity>>& out) const {
  for (const auto& f : faces_) {
    int n = 0;
    while (n < 4 && f[std::size_t(n)] != 0) ++n;
    if (n == 1) {
      auto p = std::make_unique<PointEntity>(verts_[std::size_t(std::abs(f[0]) - 1)]);
      p->copyPropertiesFrom(*this);
      out.push_back(std::move(p));
      continue;
    }
    // An edge (2 corners) is one line, not one there and back.
    for (int i = 0; i < (n == 2 ? 1 : n); ++i) {
      int a = f[std::size_t(i)], b = f[std::size_t((i + 1) % n)];
      if (a < 0) continue;
      auto l = std::make_unique<Line>(verts_[std::size_t(std::abs(a) - 1)], verts_[std::size_t(std::abs(b) - 1)]);
      l->copyPropertiesFrom(*this);
      out.push_back(std::move(l));
    }
  }
  return Status::Ok;
}

// Every face needs at least 3 vertices, all indexing the vertex list, before any change.
Status Solid3d::setBody(Body b) {
  for (const auto& f : b.faces) {
    if (f.size() < 3) return Status::InvalidInput;
    for (int i : f)
      if (i < 0 || i >= int(b.vertices.size())) return Status::InvalidInput;
  }
  KIV_WRITE;
  body_ = std::move(b);
  return Status::Ok;
}
// Sums the signed volumes of tetrahedra from the origin to each triangle of every face's fan. For
// a closed, consistently wound surface this is the enclosed volume, and the absolute value makes
// the winding direction irrelevant.
double Solid3d::volume() const {
  double v = 0;
  for (const auto& f : body_.faces)
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
      const Point3d& a = body_.vertices[std::size_t(f[0])];
      const Point3d& b = body_.vertices[std::size_t(f[i])];
      const Point3d& c = body_.vertices[std::size_t(f[i + 1])];
      v += a.asVector().dot(b.asVector().cross(c.asVector())) / 6;
    }
  return std::fabs(v);
}
// A mirror reverses orientation, so each face's order is reversed to keep its winding facing the
// same way relative to the solid.
Status Solid3d::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  for (auto& p : body_.vertices) p = m * p;
  if (determinant(m) < 0)
    for (auto& f : body_.faces) std::reverse(f.begin(), f.end());
  return Status::Ok;
}

Status RasterImageDef::setSourceFileName(std::wstring_view p) { return writeField(source_, std::wstring(p)); }
// Only the presence of the file is checked. The flag is set without reading any image data.
Status RasterImageDef::load() {
  // Source names come Windows style from the module (backslashes, any case).
  if (!os::isFile(source_)) return Status::FileNotFound;
  KIV_WRITE;
  loaded_ = true;
  return Status::Ok;
}
Status RasterImageDef::unload() { return writeField(loaded_, false); }
// Both pixel counts must be positive.
Status RasterImageDef::setSize(const Vector2d& px) {
  return writeFieldIf(px.x > 0 && px.y > 0, Status::InvalidInput, size_, px);
}
Status RasterImageDef::setResolution(const Vector2d& r) { return writeField(pixelSize_, r); }

// A null id is accepted. A non-null one must be a RasterImageDef, whose pixel size is then copied.
Status RasterImage::setImageDefId(ObjectId d) {
  if (!d.isNull()) {
    Slot* s = slotOf(d);
    if (!s || s->obj->kind() != Kind::RasterImageDef) return Status::InvalidInput;
  }
  KIV_WRITE;
  def_ = d;
  if (Slot* s = slotOf(d)) size_ = static_cast<RasterImageDef*>(s->obj.get())->size();
  return Status::Ok;
}
// u and v are per-pixel vectors (extents multiply them by the pixel counts) and must be non-zero.
Status RasterImage::setOrientation(const Point3d& o, const Vector3d& u, const Vector3d& v) {
  if (u.isZeroLength(1e-14) || v.isZeroLength(1e-14)) return Status::DegenerateGeometry;
  KIV_WRITE;
  origin_ = o;
  u_ = u;
  v_ = v;
  return Status::Ok;
}
Status RasterImage::setImageSize(const Vector2d& px) {
  return writeFieldIf(px.x > 0 && px.y > 0, Status::InvalidInput, size_, px);
}
// Lays the image flat along x and y. Per-pixel vectors are the width and height divided by the
// pixel counts: 1000 pixels across a width of 50 gives 0.05. The pixel size must already be
// positive.
Status RasterImage::place(const Point3d& o, double width, double height) {
  if (!(width > 0) || !(height > 0)) return Status::InvalidInput;
  KIV_WRITE;
  origin_ = o;
  u_ = {width / size_.x, 0, 0};
  v_ = {0, height / size_.y, 0};
  return Status::Ok;
}
Status RasterImage::setDisplayOptions(int f) { return writeField(display_, f); }
// The four corners of the parallelogram spanned by the image's width and height vectors.
Status RasterImage::getGeomExtents(Extents3d& ext) const {
  ext = {};
  Vector3d w = u_ * size_.x, h = v_ * size_.y;
  ext.add(origin_);
  ext.add(origin_ + w);
  ext.add(origin_ + h);
  ext.add(origin_ + w + h);
  return Status::Ok;
}
// An affine map keeps a parallelogram a parallelogram, so origin and pixel vectors carry directly.
Status RasterImage::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  origin_ = m * origin_;
  u_ = m * u_;
  v_ = m * v_;
  return Status::Ok;
}

Status PointEntity::setPosition(const Point3d& p) { return writeField(pos_, p); }
Status PointEntity::setNormal(const Vector3d& n) { return writeUnitVector(normal_, n); }
Status PointEntity::setThickness(double t) { return writeField(thickness_, t); }
// The point is carried and the normal follows the plane through transformNormal.
Status PointEntity::transformBy(const Matrix3d& m) {
  KIV_WRITE;
  pos_ = m * pos_;
  normal_ = transformNormal(m, normal_);
  return Status::Ok;
}

}  // namespace cad
