// The body modeller on the exact-geometry kernel.
#include "platform/solid/body.h"
#include "platform/solid/kernel_api.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_GTransform.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeHalfSpace.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <ElCLib.hxx>
#include <ElSLib.hxx>
#include <IMeshTools_Parameters.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <BndLib_Add3dCurve.hxx>
#include <BndLib_AddSurface.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <Poly_HArray1OfTriangle.hxx>
#include <Poly_Triangulation.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_GTrsf.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace solid {

// A body built from cones, rings and tubes alone (a pipe, a cap, an elbow
// of equal arms, a round pipe along a level or a climbing arc) keeps how it
// was made: its text is then these parts, a few numbers each, instead of
// the modeller's whole description, and reading it back makes the same
// parts again.
//
// A tube is a round section swept along an arc that climbs: the arc lifted
// onto a sloping plane, an arc of an ellipse whose points are origin +
// axis cos u + start sin u for u from 0 to angle (axis and start are not
// unit vectors, nor square to each other unless the arc is level).
struct Part {
  enum Kind { kCone, kRing, kTube } kind = kCone;
  Point3d origin;   // a cone's base centre, a ring's or a tube's centre
  Vector3d axis;    // a cone's axis (its length the height), a ring's unit axis, a tube's u = 0 arm
  Vector3d start;   // a ring's unit direction to its first section (across the axis), a tube's u = 90° arm
  double a = 0;     // a cone's base radius, a ring's bend radius
  double b = 0;     // a cone's top radius, a ring's or a tube's section radius
  double angle = 0; // a ring's turn about its axis, a tube's turn along its arc
  // A tube's path point, and its unit tangent, at u.
  Point3d at(double u) const { return origin + axis * std::cos(u) + start * std::sin(u); }
  Vector3d tangent(double u) const { return (start * std::cos(u) - axis * std::sin(u)).normal(); }
};

struct Body::Impl {
  std::vector<Part> parts;  // empty unless the body is made of cones and rings alone
  // The modeller's body; for a body of parts, made from them when first
  // asked for (their facets, box and text need no modeller).
  const TopoDS_Shape& shape() const;
  mutable TopoDS_Shape made;
  mutable std::once_flag madeOnce;
  // The text a modeller's body was loaded from, saved again as it is: the
  // modeller marks the shapes it meshes or measures (their flags are part
  // of the text), and a body nobody changed must save to the same text.
  std::string text;
  // The quick box, found on first use.
  mutable std::once_flag boxOnce;
  mutable bool boxed = false;
  mutable double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

namespace {

// Adds the time from its making to its end to the modeller's time.
class ModelTime {
 public:
  ModelTime() : t0_(std::chrono::steady_clock::now()) {}
  ~ModelTime() { Stats().modelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count(); }
  ModelTime(const ModelTime&) = delete;
  ModelTime& operator=(const ModelTime&) = delete;

 private:
  std::chrono::steady_clock::time_point t0_;
};

std::atomic<int> g_failures{0};

// Throws when a test asked for a failure.
void checkInjected(const char* what) {
  int n = g_failures.load();
  while (n > 0) {
    if (g_failures.compare_exchange_weak(n, n - 1)) throw ModelError(std::string(what) + ": failure injected");
  }
}

gp_Pnt P(const Point3d& p) { return gp_Pnt(p.x, p.y, p.z); }
gp_Vec V(const Vector3d& v) { return gp_Vec(v.x, v.y, v.z); }
gp_Dir D(const Vector3d& v) {
  if (v.isZeroLength()) throw ModelError("zero direction");
  return gp_Dir(v.x, v.y, v.z);
}

// Runs a kernel step; its exceptions become ModelError.
template <class F>
auto guarded(const char* what, F&& f) -> decltype(f()) {
  ModelTime timed;
  checkInjected(what);
  try {
    return f();
  } catch (const ModelError&) {
    throw;
  } catch (const Standard_Failure& e) {
    throw ModelError(std::string(what) + ": " + (e.GetMessageString() ? e.GetMessageString() : "kernel failure"));
  }
}

// The centre of the arc from a to b (apart) with bulge (not 0) about n.
Point3d arcCentre(const Point3d& a, const Point3d& b, double bulge, const Vector3d& n) {
  Vector3d chord = b - a;
  double c = chord.length();
  double theta = geom::sweepFromBulge(bulge);
  double r = c / (2 * std::sin(std::fabs(theta) / 2));
  Vector3d u = chord / c;
  Vector3d left = n.normal().cross(u);  // centre side of a counter-clockwise arc
  double h = r * std::cos(theta / 2);   // signed: beyond a half turn the centre crosses the chord
  Point3d mid = a + chord * 0.5;
  return bulge > 0 ? mid + left * h : mid - left * h;
}

// The point at fraction t of the arc from a to b with bulge about n.
Point3d arcPoint(const Point3d& a, const Point3d& b, double bulge, const Vector3d& n, double t) {
  Vector3d chord = b - a;
  if (bulge == 0 || chord.length() == 0) return a + chord * t;
  Matrix3d rot = Matrix3d::rotation(geom::sweepFromBulge(bulge) * t, n, arcCentre(a, b, bulge, n));
  return rot * a;
}

TopoDS_Edge makeEdge(const Point3d& a, const Point3d& b, double bulge, const Vector3d& n) {
  if (bulge == 0) return BRepBuilderAPI_MakeEdge(P(a), P(b)).Edge();
  Point3d m = arcPoint(a, b, bulge, n, 0.5);
  Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(P(a), P(m), P(b)).Value();
  return BRepBuilderAPI_MakeEdge(arc).Edge();
}

bool samePoint(const Point3d& a, const Point3d& b) { return (a - b).length() < 1e-6; }

TopoDS_Wire makeWire(const Profile& p) {
  std::size_t n = p.vertices.size();
  if (n < 2) throw ModelError("an outline needs two vertices");
  std::size_t count = p.closed ? n : n - 1;
  BRepBuilderAPI_MakeWire w;
  for (std::size_t i = 0; i < count; ++i) {
    const Point3d& a = p.vertices[i];
    const Point3d& b = p.vertices[(i + 1) % n];
    if (samePoint(a, b)) continue;
    double bulge = i < p.bulges.size() ? p.bulges[i] : 0;
    w.Add(makeEdge(a, b, bulge, p.normal));
    if (!w.IsDone()) throw ModelError("an outline does not join up");
  }
  if (!w.IsDone()) throw ModelError("an outline has no edge");
  return w.Wire();
}

TopoDS_Face makeFace(const Profile& p) {
  if (!p.closed) throw ModelError("a face needs a closed outline");
  BRepBuilderAPI_MakeFace f(makeWire(p), Standard_True);
  if (!f.IsDone()) throw ModelError("an outline is not flat");
  return f.Face();
}

// The profile with edge i split into pieces[i] equal parts.
Profile splitEdges(const Profile& p, const std::vector<int>& pieces) {
  Profile r;
  r.normal = p.normal;
  r.closed = p.closed;
  std::size_t n = p.vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point3d& a = p.vertices[i];
    const Point3d& b = p.vertices[(i + 1) % n];
    double bulge = i < p.bulges.size() ? p.bulges[i] : 0;
    int k = i < pieces.size() ? std::max(1, pieces[i]) : 1;
    double piece = bulge == 0 ? 0 : geom::bulgeFromSweep(geom::sweepFromBulge(bulge) / k);
    for (int j = 0; j < k; ++j) {
      r.vertices.push_back(j == 0 ? a : arcPoint(a, b, bulge, p.normal, double(j) / k));
      r.bulges.push_back(piece);
    }
  }
  return r;
}

// The profile without repeated vertices (a closing vertex equal to the first
// one included), so that its edges are counted as the modeller makes them.
Profile cleaned(const Profile& p) {
  Profile r;
  r.normal = p.normal;
  r.closed = p.closed;
  for (std::size_t i = 0; i < p.vertices.size(); ++i) {
    if (!r.vertices.empty() && samePoint(r.vertices.back(), p.vertices[i])) {
      r.bulges.back() = i < p.bulges.size() ? p.bulges[i] : 0;
      continue;
    }
    r.vertices.push_back(p.vertices[i]);
    r.bulges.push_back(i < p.bulges.size() ? p.bulges[i] : 0);
  }
  if (r.closed && r.vertices.size() > 1 && samePoint(r.vertices.front(), r.vertices.back())) {
    r.vertices.pop_back();
    r.bulges.pop_back();
  }
  return r;
}

gp_Trsf similarity(const Matrix3d& m, bool& ok) {
  gp_Trsf t;
  ok = false;
  Vector3d cx(m.m[0][0], m.m[1][0], m.m[2][0]), cy(m.m[0][1], m.m[1][1], m.m[2][1]),
      cz(m.m[0][2], m.m[1][2], m.m[2][2]);
  double s = cx.length();
  if (s < 1e-12) return t;
  const double tol = 1e-9 * s * s;
  if (std::fabs(cy.length() - s) > 1e-9 * s || std::fabs(cz.length() - s) > 1e-9 * s) return t;
  if (std::fabs(cx.dot(cy)) > tol || std::fabs(cx.dot(cz)) > tol || std::fabs(cy.dot(cz)) > tol) return t;
  try {
    t.SetValues(m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3], m.m[2][0],
                m.m[2][1], m.m[2][2], m.m[2][3]);
    ok = true;
  } catch (const Standard_Failure&) {
  }
  return t;
}

TopoDS_Shape transformed(const TopoDS_Shape& s, const Matrix3d& m) {
  bool ok = false;
  gp_Trsf t = similarity(m, ok);
  // A move, turn or uniform scale: the shape is placed anew, its geometry
  // shared (bodies never change in place).
  if (ok) return BRepBuilderAPI_Transform(s, t, Standard_False).Shape();
  gp_GTrsf g;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) g.SetValue(r + 1, c + 1, m.m[std::size_t(r)][std::size_t(c)]);
    g.SetValue(r + 1, 4, m.m[std::size_t(r)][3]);
  }
  BRepBuilderAPI_GTransform gt(s, g, Standard_True);
  if (!gt.IsDone()) throw ModelError("the matrix cannot be applied");
  return gt.Shape();
}

template <class Op>
TopoDS_Shape boolean(const TopoDS_Shape& a, const TopoDS_Shape& b, const char* what) {
  auto t0 = std::chrono::steady_clock::now();
  TopoDS_Shape r = guarded(what, [&] {
    Op op(a, b);
    if (!op.IsDone() || op.HasErrors()) throw ModelError(std::string(what) + " failed");
    return op.Shape();
  });
  Stats().count++;
  Stats().seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

bool hasSolid(const TopoDS_Shape& s) {
  if (s.IsNull()) return false;
  TopExp_Explorer ex(s, TopAbs_SOLID);
  return ex.More();
}

}  // namespace

int Profile::edgeCount() const {
  Profile c = cleaned(*this);
  int n = int(c.vertices.size());
  if (n < 2) return 0;
  return closed ? n : n - 1;
}

Body::Body() = default;
Body::~Body() = default;
Body::Body(const Body&) = default;
Body& Body::operator=(const Body&) = default;
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::Body(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

static Body fromShape(const TopoDS_Shape& s, std::vector<Part> parts = {});

namespace {

TopoDS_Shape coneShape(const Point3d& base, const Vector3d& axis, double r1, double r2) {
  double h = axis.length();
  if (h <= 0 || r1 < 0 || r2 < 0 || (r1 <= 0 && r2 <= 0)) throw ModelError("cone: bad size");
  gp_Ax2 ax(P(base), D(axis));
  if (std::fabs(r1 - r2) < 1e-9) return BRepPrimAPI_MakeCylinder(ax, r1, h).Shape();
  return BRepPrimAPI_MakeCone(ax, r1, r2, h).Shape();
}

// A ring about the axis through centre from the unit direction x (across
// the axis) counter-clockwise by angle.
TopoDS_Shape ringShape(const Point3d& centre, const Vector3d& axis, const Vector3d& x, double bend, double r,
                       double angle) {
  if (!(r > 0) || bend < r || !(angle > 0)) throw ModelError("torus: bad size");
  return BRepPrimAPI_MakeTorus(gp_Ax2(P(centre), D(axis), D(x)), bend, r, std::min(angle, 2 * M_PI)).Shape();
}

// The least radius of a tube's path: the ellipse's, at the ends of its
// longer axis (its half axes found from the two arms).
double tubeBend(const Part& p) {
  const double uu = p.axis.dot(p.axis), ww = p.start.dot(p.start), uw = p.axis.dot(p.start);
  const double mean = (uu + ww) / 2, spread = std::sqrt(std::max(0.0, (uu - ww) * (uu - ww) / 4 + uw * uw));
  const double longer = std::sqrt(mean + spread), shorter = std::sqrt(std::max(0.0, mean - spread));
  return longer > 0 ? shorter * shorter / longer : 0;
}

// The exact body of a tube: the unit circle's arc carried onto the path by
// an affine map (the kernel keeps the curve exact), the section swept along
// it.
TopoDS_Shape tubeShape(const Part& p) {
  const Vector3d n = p.axis.cross(p.start).normal();
  TopoDS_Edge unit = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 1.0),
                                             0.0, p.angle)
                         .Edge();
  gp_GTrsf map;
  const Vector3d columns[3] = {p.axis, p.start, n};
  for (int c = 0; c < 3; ++c) {
    map.SetValue(1, c + 1, columns[c].x);
    map.SetValue(2, c + 1, columns[c].y);
    map.SetValue(3, c + 1, columns[c].z);
  }
  map.SetValue(1, 4, p.origin.x);
  map.SetValue(2, 4, p.origin.y);
  map.SetValue(3, 4, p.origin.z);
  BRepBuilderAPI_GTransform path(unit, map, Standard_True);
  if (!path.IsDone()) throw ModelError("arc sweep: the path cannot be placed");
  BRepOffsetAPI_MakePipeShell pipe(BRepBuilderAPI_MakeWire(TopoDS::Edge(path.Shape())).Wire());
  pipe.SetMode(Standard_False);
  pipe.Add(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(P(p.at(0)), D(p.tangent(0))), p.b)).Edge())
               .Wire());
  pipe.Build();
  if (!pipe.IsDone() || !pipe.MakeSolid()) throw ModelError("arc sweep failed");
  return pipe.Shape();
}

// Throws unless the modeller can make the part.
void checkPart(const Part& p) {
  if (p.kind == Part::kTube) {
    if (!(p.b > 0) || !(p.angle > 0) || !(p.angle < 2 * M_PI) || !(tubeBend(p) >= p.b))
      throw ModelError("arc sweep: bad size");
    if (p.axis.cross(p.start).isZeroLength()) throw ModelError("zero direction");
    return;
  }
  if (p.kind == Part::kCone) {
    if (!(p.axis.length() > 0) || !(p.a >= 0) || !(p.b >= 0) || (p.a <= 0 && p.b <= 0))
      throw ModelError("cone: bad size");
    return;
  }
  if (!(p.b > 0) || !(p.a >= p.b) || !(p.angle > 0)) throw ModelError("torus: bad size");
  if (p.axis.isZeroLength() || p.start.isZeroLength()) throw ModelError("zero direction");
}

TopoDS_Shape partShape(const Part& p) {
  if (p.kind == Part::kTube) return tubeShape(p);
  return p.kind == Part::kCone ? coneShape(p.origin, p.axis, p.a, p.b)
                               : ringShape(p.origin, p.axis, p.start, p.a, p.b, p.angle);
}

TopoDS_Shape partsShape(const std::vector<Part>& parts) {
  if (parts.size() == 1) return partShape(parts.front());
  BRep_Builder b;
  TopoDS_Compound all;
  b.MakeCompound(all);
  for (const Part& p : parts) b.Add(all, partShape(p));
  return all;
}

// The parts moved by a move, turn or uniform scale without mirroring; false
// for any other matrix.
bool movedParts(std::vector<Part>& parts, const Matrix3d& m) {
  const Vector3d cx(m.m[0][0], m.m[1][0], m.m[2][0]), cy(m.m[0][1], m.m[1][1], m.m[2][1]),
      cz(m.m[0][2], m.m[1][2], m.m[2][2]);
  const double s = cx.length();
  if (!(s > 1e-12) || cx.cross(cy).dot(cz) <= 0) return false;
  const double tol = 1e-9 * s * s;
  if (std::fabs(cy.length() - s) > 1e-9 * s || std::fabs(cz.length() - s) > 1e-9 * s) return false;
  if (std::fabs(cx.dot(cy)) > tol || std::fabs(cx.dot(cz)) > tol || std::fabs(cy.dot(cz)) > tol) return false;
  auto turn = [&](const Vector3d& v) { return cx * v.x + cy * v.y + cz * v.z; };
  for (Part& p : parts) {
    p.origin = m * p.origin;
    p.a *= s;
    p.b *= s;
    if (p.kind == Part::kCone) {
      p.axis = turn(p.axis);
    } else if (p.kind == Part::kTube) {
      p.axis = turn(p.axis);
      p.start = turn(p.start);
    } else {
      p.axis = turn(p.axis).normal();
      p.start = turn(p.start).normal();
    }
  }
  return true;
}

constexpr std::string_view kPartsHead = "KivBody 1";

// The parts as text: a head line, then a line a part, its numbers the
// shortest that read back as the same.
std::string partsText(const std::vector<Part>& parts) {
  std::string t(kPartsHead);
  char buf[32];
  auto put = [&](double v) {
    if (v == 0) v = 0;
    t += ' ';
    t.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  for (const Part& p : parts) {
    t += p.kind == Part::kCone ? "\ncone" : p.kind == Part::kRing ? "\nring" : "\ntube";
    for (double v : {p.origin.x, p.origin.y, p.origin.z, p.axis.x, p.axis.y, p.axis.z}) put(v);
    if (p.kind != Part::kCone)
      for (double v : {p.start.x, p.start.y, p.start.z}) put(v);
    if (p.kind != Part::kTube) put(p.a);
    put(p.b);
    if (p.kind != Part::kCone) put(p.angle);
  }
  t += '\n';
  return t;
}

// The parts of partsText's text; false unless it is such a text.
bool readParts(const std::string& text, std::vector<Part>& parts) {
  if (text.compare(0, kPartsHead.size(), kPartsHead) != 0) return false;
  std::istringstream in(text.substr(kPartsHead.size()));
  in.imbue(std::locale::classic());
  for (std::string kind; in >> kind;) {
    Part p;
    if (kind == "cone") {
      p.kind = Part::kCone;
      in >> p.origin.x >> p.origin.y >> p.origin.z >> p.axis.x >> p.axis.y >> p.axis.z >> p.a >> p.b;
    } else if (kind == "ring") {
      p.kind = Part::kRing;
      in >> p.origin.x >> p.origin.y >> p.origin.z >> p.axis.x >> p.axis.y >> p.axis.z >> p.start.x >> p.start.y >>
          p.start.z >> p.a >> p.b >> p.angle;
    } else if (kind == "tube") {
      p.kind = Part::kTube;
      in >> p.origin.x >> p.origin.y >> p.origin.z >> p.axis.x >> p.axis.y >> p.axis.z >> p.start.x >> p.start.y >>
          p.start.z >> p.b >> p.angle;
    } else {
      throw ModelError("load: damaged body text");
    }
    if (!in) throw ModelError("load: damaged body text");
    parts.push_back(p);
  }
  if (parts.empty()) throw ModelError("load: damaged body text");
  return true;
}

}  // namespace

const TopoDS_Shape& Body::Impl::shape() const {
  if (!parts.empty())
    std::call_once(madeOnce, [&] {
      if (!made.IsNull()) return;
      ModelTime timed;
      try {
        made = partsShape(parts);
      } catch (const Standard_Failure&) {
      } catch (const ModelError&) {
      }
    });
  return made;
}

static Body fromParts(std::vector<Part> parts) {
  for (const Part& p : parts) checkPart(p);
  return fromShape(TopoDS_Shape(), std::move(parts));
}

Body Body::cone(const Point3d& base, const Vector3d& axis, double r1, double r2) {
  return guarded("cone", [&] { return fromParts({Part{Part::kCone, base, axis, {}, r1, r2, 0}}); });
}

Body Body::sphere(const Point3d& centre, double radius) {
  return fromShape(guarded("sphere", [&] {
    if (radius <= 0) throw ModelError("sphere: bad radius");
    return BRepPrimAPI_MakeSphere(P(centre), radius).Shape();
  }));
}

Body Body::torus(const Point3d& centre, const Vector3d& axis, const Vector3d& start, double bend, double r,
                 double angle) {
  return guarded("torus", [&] {
    Part p{Part::kRing, centre, {}, {}, bend, r, std::min(angle, 2 * M_PI)};
    if (axis.isZeroLength()) throw ModelError("zero direction");
    p.axis = axis.normal();
    Vector3d x = start - p.axis * start.dot(p.axis);
    p.start = x.isZeroLength() ? x : x.normal();
    return fromParts({p});
  });
}

Body Body::extrusion(const Profile& profile, const Vector3d& v) {
  return fromShape(guarded("extrusion", [&] {
    if (v.isZeroLength()) throw ModelError("extrusion: zero length");
    BRepPrimAPI_MakePrism prism(makeFace(cleaned(profile)), V(v));
    if (!prism.IsDone()) throw ModelError("extrusion failed");
    return prism.Shape();
  }));
}

Body Body::face(const Profile& profile) {
  return fromShape(guarded("face", [&] { return TopoDS_Shape(makeFace(cleaned(profile))); }));
}

Body Body::sweep(const Profile& profile, const std::vector<Point3d>& path, double endScale,
                 const std::vector<double>& pathBulges, const Vector3d& pathNormal) {
  return fromShape(guarded("sweep", [&] {
    std::vector<Point3d> pts;
    std::vector<double> bulges;
    for (std::size_t i = 0; i < path.size(); ++i) {
      double b = i < pathBulges.size() ? pathBulges[i] : 0;
      if (!pts.empty() && samePoint(pts.back(), path[i])) {
        bulges.back() = b;
        continue;
      }
      pts.push_back(path[i]);
      bulges.push_back(b);
    }
    if (pts.size() < 2) throw ModelError("sweep: the path has no length");
    Profile moved = cleaned(profile);
    for (Point3d& v : moved.vertices) v = v + pts.front().asVector();
    if (std::fabs(endScale - 1) < 1e-12) {
      Profile spine;
      spine.vertices = pts;
      spine.bulges = bulges;
      spine.normal = pathNormal;
      spine.closed = false;
      BRepOffsetAPI_MakePipeShell pipe(makeWire(spine));
      pipe.SetMode(Standard_False);
      pipe.SetTransitionMode(BRepBuilderAPI_RightCorner);
      pipe.Add(makeWire(moved));
      pipe.Build();
      if (!pipe.IsDone() || !pipe.MakeSolid()) throw ModelError("sweep failed");
      return pipe.Shape();
    }
    // A changing section: sections at every path point, turned with the
    // path and scaled about it, lofted one to the next.
    BRepOffsetAPI_ThruSections loft(Standard_True, Standard_False);
    double total = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) total += (pts[i] - pts[i - 1]).length();
    Vector3d first = (pts[1] - pts[0]).normal();
    double run = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) run += (pts[i] - pts[i - 1]).length();
      Vector3d in = i > 0 ? (pts[i] - pts[i - 1]).normal() : first;
      Vector3d out = i + 1 < pts.size() ? (pts[i + 1] - pts[i]).normal() : in;
      Vector3d tangent = (in + out).isZeroLength() ? in : (in + out).normal();
      Matrix3d turn;
      Vector3d axis = first.cross(tangent);
      if (axis.length() > 1e-12) turn = Matrix3d::rotation(std::atan2(axis.length(), first.dot(tangent)), axis);
      double k = 1 + (endScale - 1) * run / total;
      Matrix3d place = Matrix3d::translation(pts[i].asVector()) * Matrix3d::scaling(k) * turn *
                       Matrix3d::translation(-pts[0].asVector());
      Profile sec = moved;
      for (Point3d& v : sec.vertices) v = place * v;
      sec.normal = turn * moved.normal;
      loft.AddWire(makeWire(sec));
    }
    loft.Build();
    if (!loft.IsDone()) throw ModelError("sweep failed");
    return loft.Shape();
  }));
}

Body Body::loft(const Profile& start, const Profile& end, const MorphingMap& map) {
  return fromShape(guarded("loft", [&] {
    Profile a = cleaned(start), b = cleaned(end);
    if (!map.isNull()) {
      std::vector<int> pa(a.vertices.size(), 0), pb(b.vertices.size(), 0);
      // Each edge is split into as many pieces as the edges it is paired with.
      std::vector<std::vector<int>> toB(a.vertices.size()), toA(b.vertices.size());
      for (auto [i, j] : map.pairs)
        if (i >= 0 && j >= 0 && i < int(pa.size()) && j < int(pb.size())) {
          toB[std::size_t(i)].push_back(j);
          toA[std::size_t(j)].push_back(i);
        }
      for (std::size_t i = 0; i < pa.size(); ++i) pa[i] = std::max<int>(1, int(toB[i].size()));
      for (std::size_t j = 0; j < pb.size(); ++j) pb[j] = std::max<int>(1, int(toA[j].size()));
      // An edge paired with several on the other side is split; the others keep one piece.
      for (std::size_t i = 0; i < pa.size(); ++i)
        if (toB[i].size() > 1)
          for (int j : toB[i]) pb[std::size_t(j)] = 1;
      a = splitEdges(a, pa);
      b = splitEdges(b, pb);
    }
    BRepOffsetAPI_ThruSections loft(Standard_True, Standard_True);
    loft.AddWire(makeWire(a));
    loft.AddWire(makeWire(b));
    loft.Build();
    if (!loft.IsDone()) throw ModelError("loft failed");
    return loft.Shape();
  }));
}

Body Body::revolve(const Profile& profile, const Point3d& axisPoint, const Vector3d& axisDir, double angle) {
  return fromShape(guarded("revolve", [&] {
    BRepPrimAPI_MakeRevol rev(makeFace(cleaned(profile)), gp_Ax1(P(axisPoint), D(axisDir)), angle);
    if (!rev.IsDone()) throw ModelError("revolve failed");
    return rev.Shape();
  }));
}

Body Body::sweepArc(const Profile& profile, const Point3d& a, const Point3d& b, double bulge) {
  std::vector<Part> ring;
  TopoDS_Shape made = guarded("arc sweep", [&] {
    const Vector3d up(0, 0, 1);
    const Point3d a0(a.x, a.y, 0), b0(b.x, b.y, 0);
    const double c = (b0 - a0).length();
    if (bulge == 0 || !(c > 0)) throw ModelError("arc sweep: not an arc");
    const double angle = geom::sweepFromBulge(std::fabs(bulge));
    const Point3d centre = arcCentre(a0, b0, bulge, up);
    // The plan direction at the start, and the height's rise along it.
    Vector3d along = up.cross(a0 - centre).normal();
    if (bulge < 0) along = -along;
    const Vector3d slope = (b0 - a0) * ((b.z - a.z) / (c * c));
    Vector3d start = along + up * slope.dot(along);
    Profile placed = cleaned(profile);
    Matrix3d place = geom::planeToWorld(a, start.normal());
    for (Point3d& v : placed.vertices) v = place * v;
    placed.normal = (place * profile.normal).normal();
    // A round section about the path: its radius, else 0.
    const Profile local = cleaned(profile);
    const double r = local.vertices.size() == 2 && local.bulges.size() == 2 &&
                             std::fabs(std::fabs(local.bulges[0]) - 1) < 1e-12 && local.bulges[0] == local.bulges[1] &&
                             (local.vertices[0].asVector() + local.vertices[1].asVector()).length() < 1e-9 &&
                             std::fabs(local.vertices[0].z) < 1e-12
                         ? local.vertices[0].asVector().length()
                         : 0.0;
    const double bend = (a0 - centre).length();
    if (slope.isZeroLength()) {
      // A round section: a ring, kept as its part (its box and facets come
      // from its numbers; the modeller makes it when asked for).
      if (r > 0 && bend >= r) {
        ring = {Part{Part::kRing, Point3d(centre.x, centre.y, a.z), bulge > 0 ? up : -up, (a0 - centre).normal(),
                     bend, r, angle}};
        return TopoDS_Shape();  // made from the part when asked for
      }
      BRepPrimAPI_MakeRevol rev(makeFace(placed), gp_Ax1(gp_Pnt(centre.x, centre.y, a.z), D(bulge > 0 ? up : -up)),
                                angle);
      if (!rev.IsDone()) throw ModelError("arc sweep failed");
      return rev.Shape();
    }
    // A round section along a path no steeper than 45 degrees and bending
    // nowhere tighter than the section: a tube, kept as its part likewise.
    // Its path is the level arc lifted onto the sloping plane through a.
    if (r > 0 && slope.length() <= 1) {
      const Vector3d x = (a0 - centre).normal(), y = (bulge > 0 ? up : -up).cross(x);
      const double base = a.z + slope.dot(centre - a0);
      Part tube{Part::kTube,  Point3d(centre.x, centre.y, base), (x + up * slope.dot(x)) * bend,
                (y + up * slope.dot(y)) * bend, 0, r, angle};
      if (tubeBend(tube) >= r) {
        ring = {tube};
        return TopoDS_Shape();
      }
    }
    // The level arc lifted onto the sloping plane through a along the chord:
    // an affine map, under which the kernel keeps the curve exact.
    TopoDS_Edge level = makeEdge(a0, b0, bulge, up);
    gp_GTrsf lift;
    lift.SetValue(3, 1, slope.x);
    lift.SetValue(3, 2, slope.y);
    lift.SetValue(3, 4, a.z - slope.x * a.x - slope.y * a.y);
    BRepBuilderAPI_GTransform lifted(level, lift, Standard_True);
    if (!lifted.IsDone()) throw ModelError("arc sweep: the path cannot be lifted");
    BRepOffsetAPI_MakePipeShell pipe(BRepBuilderAPI_MakeWire(TopoDS::Edge(lifted.Shape())).Wire());
    pipe.SetMode(Standard_False);
    pipe.Add(makeWire(placed));
    pipe.Build();
    if (!pipe.IsDone() || !pipe.MakeSolid()) throw ModelError("arc sweep failed");
    return pipe.Shape();
  });
  return fromShape(made, std::move(ring));
}

Body Body::compound(const std::vector<Body>& parts) {
  // Parts all made of cones and rings keep theirs.
  std::vector<Part> kept;
  for (const Body& part : parts)
    if (!part.isNull()) {
      if (part.impl_->parts.empty()) {
        kept.clear();
        break;
      }
      kept.insert(kept.end(), part.impl_->parts.begin(), part.impl_->parts.end());
    }
  if (!kept.empty()) return guarded("compound", [&] { return fromParts(std::move(kept)); });
  return fromShape(guarded("compound", [&] {
    BRep_Builder b;
    TopoDS_Compound all;
    b.MakeCompound(all);
    int n = 0;
    for (const Body& part : parts)
      if (!part.isNull()) {
        b.Add(all, part.impl_->shape());
        ++n;
      }
    if (n == 0) throw ModelError("compound: no part");
    return TopoDS_Shape(all);
  }));
}

static Body fromShape(const TopoDS_Shape& s, std::vector<Part> parts) {
  auto impl = std::make_shared<Body::Impl>();
  impl->made = s;
  impl->parts = std::move(parts);
  return Body(std::move(impl));
}

Body& Body::operator+=(const Body& other) {
  if (other.isNull()) return *this;
  if (isNull()) return *this = other;
  *this = fromShape(boolean<BRepAlgoAPI_Fuse>(impl_->shape(), other.impl_->shape(), "union"));
  return *this;
}

Body& Body::operator*=(const Body& other) {
  if (isNull()) return *this;
  if (other.isNull()) return *this = Body();
  *this = fromShape(boolean<BRepAlgoAPI_Common>(impl_->shape(), other.impl_->shape(), "intersection"));
  return *this;
}

Body& Body::operator-=(const Body& other) {
  if (isNull() || other.isNull()) return *this;
  *this = fromShape(boolean<BRepAlgoAPI_Cut>(impl_->shape(), other.impl_->shape(), "subtraction"));
  return *this;
}

void Body::cut(const Point3d& point, const Vector3d& normal) {
  if (isNull()) return;
  TopoDS_Shape half = guarded("plane cut", [&] {
    TopoDS_Face plane = BRepBuilderAPI_MakeFace(gp_Pln(P(point), D(normal))).Face();
    return BRepPrimAPI_MakeHalfSpace(plane, P(point + normal.normal())).Solid();
  });
  *this = fromShape(boolean<BRepAlgoAPI_Cut>(impl_->shape(), half, "plane cut"));
}

void Body::transformBy(const Matrix3d& m) {
  if (isNull()) return;
  std::vector<Part> parts = impl_->parts;
  if (!parts.empty() && movedParts(parts, m)) {
    *this = guarded("transform", [&] { return fromParts(std::move(parts)); });
    return;
  }
  *this = fromShape(guarded("transform", [&] { return transformed(impl_->shape(), m); }));
}


bool Body::isNull() const {
  if (impl_ && !impl_->parts.empty()) return false;  // cones and rings always have edges
  return !impl_ || impl_->shape().IsNull() || edgeCount() == 0;
}

int Body::edgeCount() const {
  if (!impl_ || impl_->shape().IsNull()) return 0;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(impl_->shape(), TopAbs_EDGE, edges);
  return edges.Extent();
}

int Body::faceCount() const {
  if (!impl_ || impl_->shape().IsNull()) return 0;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(impl_->shape(), TopAbs_FACE, faces);
  return faces.Extent();
}

double Body::volume() const {
  ModelTime timed;
  if (!impl_ || !hasSolid(impl_->shape())) return 0;
  GProp_GProps props;
  BRepGProp::VolumeProperties(impl_->shape(), props);
  return std::fabs(props.Mass());
}

double Body::area() const {
  if (!impl_ || impl_->shape().IsNull()) return 0;
  GProp_GProps props;
  BRepGProp::SurfaceProperties(impl_->shape(), props);
  return props.Mass();
}

bool Body::extents(Point3d& lo, Point3d& hi) const {
  ModelTime timed;
  if (isNull()) return false;
  Bnd_Box box;
  BRepBndLib::AddOptimal(impl_->shape(), box, Standard_False, Standard_False);
  if (box.IsVoid()) return false;
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  lo = {x0, y0, z0};
  hi = {x1, y1, z1};
  return true;
}

namespace {

// The box of a torus face that goes all round its section circle, between
// the angles u0 and u1 about the axis: along each world axis the extreme
// lies where the centre circle reaches farthest that way (for a ring whose
// centre circle is at least as large as its section, h(g) = R g +- r
// sqrt(g^2 + k^2) grows with g), so it is found exactly, without search.
// The least and the greatest of A cos t + B sin t for t from t0 to t1.
std::pair<double, double> cosineRange(double A, double B, double t0, double t1) {
  auto within = [&](double a) {
    double d = std::fmod(a - t0, 2 * M_PI);
    if (d < 0) d += 2 * M_PI;
    return d <= t1 - t0 + 1e-12;
  };
  const double rho = std::hypot(A, B), phi = std::atan2(B, A);
  const double g0 = A * std::cos(t0) + B * std::sin(t0), g1 = A * std::cos(t1) + B * std::sin(t1);
  return {within(phi + M_PI) ? -rho : std::min(g0, g1), within(phi) ? rho : std::max(g0, g1)};
}

void addTorusBox(const gp_Torus& t, double u0, double u1, Bnd_Box& b) {
  const gp_Ax3& ax = t.Position();
  const gp_XYZ c = ax.Location().XYZ(), x = ax.XDirection().XYZ(), y = ax.YDirection().XYZ(),
               z = ax.Direction().XYZ();
  const double R = t.MajorRadius(), r = t.MinorRadius();
  double lo[3], hi[3];
  for (int i = 1; i <= 3; ++i) {
    const double k = z.Coord(i);
    const auto [gmin, gmax] = cosineRange(x.Coord(i), y.Coord(i), u0, u1);
    hi[i - 1] = c.Coord(i) + R * gmax + r * std::sqrt(gmax * gmax + k * k);
    lo[i - 1] = c.Coord(i) + R * gmin - r * std::sqrt(gmin * gmin + k * k);
  }
  b.Update(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

// The box of a face of any other surface: along each axis, the farthest of
// its points on a grid over its parameter range, looked at again on a finer
// grid over the cells around it, and widened by what the surface can bulge
// between two neighbouring points there (an eighth of its second difference).
void addSampledBox(const BRepAdaptor_Surface& s, Bnd_Box& b) {
  const double u0 = s.FirstUParameter(), u1 = s.LastUParameter(), v0 = s.FirstVParameter(), v1 = s.LastVParameter();
  struct Grid {
    int n;
    double ua, ub, va, vb;
    std::vector<gp_XYZ> pts;
    double u(int i) const { return ua + (ub - ua) * i / n; }
    double v(int j) const { return va + (vb - va) * j / n; }
    const gp_XYZ& at(int i, int j) const { return pts[std::size_t(i * (n + 1) + j)]; }
  };
  auto grid = [&](int n, double ua, double ub, double va, double vb) {
    Grid g{n, ua, ub, va, vb, {}};
    g.pts.reserve(std::size_t((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) g.pts.push_back(s.Value(g.u(i), g.v(j)).XYZ());
    return g;
  };
  // The farthest point of a grid along the signed axis, and its bulge there.
  auto farthest = [](const Grid& g, int k, double sign, int& bi, int& bj) {
    double best = -1e300;
    for (int i = 0; i <= g.n; ++i)
      for (int j = 0; j <= g.n; ++j)
        if (const double c = sign * g.at(i, j).Coord(k); c > best) best = c, bi = i, bj = j;
    const int i = std::clamp(bi, 1, g.n - 1), j = std::clamp(bj, 1, g.n - 1);
    const double du = g.at(i - 1, j).Coord(k) - 2 * g.at(i, j).Coord(k) + g.at(i + 1, j).Coord(k);
    const double dv = g.at(i, j - 1).Coord(k) - 2 * g.at(i, j).Coord(k) + g.at(i, j + 1).Coord(k);
    return best + std::max(std::fabs(du), std::fabs(dv)) / 8;
  };
  const Grid coarse = grid(24, u0, u1, v0, v1);
  double lo[3], hi[3];
  for (int k = 1; k <= 3; ++k)
    for (double sign : {1.0, -1.0}) {
      int bi = 0, bj = 0;
      farthest(coarse, k, sign, bi, bj);
      const Grid fine = grid(8, coarse.u(std::max(bi - 1, 0)), coarse.u(std::min(bi + 1, coarse.n)),
                             coarse.v(std::max(bj - 1, 0)), coarse.v(std::min(bj + 1, coarse.n)));
      const double reach = farthest(fine, k, sign, bi, bj);
      (sign > 0 ? hi : lo)[k - 1] = sign * reach;
    }
  b.Update(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

// The box of an edge: a line by its ends, a circle's arc exactly (along
// each axis its farthest point, where the arc reaches it, else an end),
// other curves by the modeller's box of the curve.
void addEdgeBox(const TopoDS_Edge& e, Bnd_Box& b) {
  BRepAdaptor_Curve c(e);
  const double t0 = c.FirstParameter(), t1 = c.LastParameter();
  switch (c.GetType()) {
    case GeomAbs_Line:
      b.Add(c.Value(t0));
      b.Add(c.Value(t1));
      return;
    case GeomAbs_Circle: {
      const gp_Circ circle = c.Circle();
      const gp_XYZ o = circle.Location().XYZ(), x = circle.XAxis().Direction().XYZ(),
                   y = circle.YAxis().Direction().XYZ();
      const double r = circle.Radius();
      double lo[3], hi[3];
      for (int i = 1; i <= 3; ++i) {
        const auto [gmin, gmax] = cosineRange(x.Coord(i), y.Coord(i), t0, t1);
        hi[i - 1] = o.Coord(i) + r * gmax;
        lo[i - 1] = o.Coord(i) + r * gmin;
      }
      b.Update(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
      return;
    }
    default:
      BndLib_Add3dCurve::AddOptimal(c, 0, b);
      return;
  }
}

// The box of one face from its own geometry: a plane by its edges, a
// cylinder or cone by its end circles, a ring by its centre circle; other
// surfaces by their points.
void addFaceBox(const TopoDS_Face& f, Bnd_Box& b) {
  BRepAdaptor_Surface s(f, Standard_True);
  switch (s.GetType()) {
    case GeomAbs_Plane:
      for (TopExp_Explorer e(f, TopAbs_EDGE); e.More(); e.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        addEdgeBox(edge, b);
      }
      return;
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
      BndLib_AddSurface::Add(s, 0, b);
      return;
    case GeomAbs_Torus: {
      const gp_Torus t = s.Torus();
      if (t.MajorRadius() >= t.MinorRadius() && s.LastVParameter() - s.FirstVParameter() >= 2 * M_PI - 1e-9) {
        addTorusBox(t, s.FirstUParameter(), s.LastUParameter(), b);
        return;
      }
      break;
    }
    default:
      break;
  }
  addSampledBox(s, b);
}

// The box of a tube, exactly: along a direction e the section at u reaches
// its centre's reach plus its radius times the sine of the angle between
// e and the path there. Along each world axis the farthest of these over
// the path is found among samples and then narrowed down by golden
// section about the best one (to a few hundred-millionths of the turn,
// where the reach changes by far less than a millionth of a unit).
void addTubeBox(const Part& p, Bnd_Box& b) {
  constexpr int kSamples = 32;
  // reach(u)[k]: the centre's coordinate k and the section's reach across k.
  struct Reach {
    double centre[3], across[3];
  };
  auto reachAt = [&](double u) {
    const double cu = std::cos(u), su = std::sin(u);
    const Point3d c = p.origin + p.axis * cu + p.start * su;
    const Vector3d t = (p.start * cu - p.axis * su).normal();
    Reach r{{c.x, c.y, c.z}, {}};
    const double tk[3] = {t.x, t.y, t.z};
    for (int k = 0; k < 3; ++k) r.across[k] = p.b * std::sqrt(std::max(0.0, 1 - tk[k] * tk[k]));
    return r;
  };
  std::array<Reach, kSamples + 1> samples;
  for (int i = 0; i <= kSamples; ++i) samples[std::size_t(i)] = reachAt(p.angle * i / kSamples);
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k)
    for (double side : {1.0, -1.0}) {
      auto reach = [&](const Reach& r) { return side * r.centre[k] + r.across[k]; };
      int best = 0;
      for (int i = 1; i <= kSamples; ++i)
        if (reach(samples[std::size_t(i)]) > reach(samples[std::size_t(best)])) best = i;
      double most = reach(samples[std::size_t(best)]);
      double u0 = p.angle * std::max(0, best - 1) / kSamples, u1 = p.angle * std::min(kSamples, best + 1) / kSamples;
      const double g = (std::sqrt(5.0) - 1) / 2;
      double x1 = u1 - g * (u1 - u0), x2 = u0 + g * (u1 - u0), f1 = reach(reachAt(x1)), f2 = reach(reachAt(x2));
      for (int i = 0; i < 32; ++i)
        if (f1 < f2) {
          u0 = x1, x1 = x2, f1 = f2;
          x2 = u0 + g * (u1 - u0), f2 = reach(reachAt(x2));
        } else {
          u1 = x2, x2 = x1, f2 = f1;
          x1 = u1 - g * (u1 - u0), f1 = reach(reachAt(x1));
        }
      most = std::max({most, f1, f2});
      (side > 0 ? hi[k] : lo[k]) = side * most;
    }
  b.Update(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

// The box of a part from its own numbers: a cone's by its end circles, a
// ring's as its face's (its end discs lie within it), a tube's from its
// path.
void addPartBox(const Part& p, Bnd_Box& b) {
  if (p.kind == Part::kTube) {
    addTubeBox(p, b);
    return;
  }
  if (p.kind == Part::kRing) {
    addTorusBox(gp_Torus(gp_Ax3(P(p.origin), D(p.axis), D(p.start)), p.a, p.b), 0, p.angle, b);
    return;
  }
  const Vector3d n = p.axis.normal();
  for (const auto& [c, r] : {std::pair{p.origin, p.a}, std::pair{p.origin + p.axis, p.b}}) {
    const double reach[3] = {r * std::sqrt(std::max(0.0, 1 - n.x * n.x)), r * std::sqrt(std::max(0.0, 1 - n.y * n.y)),
                             r * std::sqrt(std::max(0.0, 1 - n.z * n.z))};
    b.Update(c.x - reach[0], c.y - reach[1], c.z - reach[2], c.x + reach[0], c.y + reach[1], c.z + reach[2]);
  }
}

}  // namespace

bool Body::box(Point3d& lo, Point3d& hi) const {
  if (!impl_ || (impl_->parts.empty() && impl_->shape().IsNull())) return false;
  const Impl& d = *impl_;
  std::call_once(d.boxOnce, [&] {
    ModelTime timed;
    if (isNull()) return;
    Bnd_Box b;
    try {
      if (!d.parts.empty()) {
        for (const Part& p : d.parts) addPartBox(p, b);
      } else {
        for (TopExp_Explorer ex(d.shape(), TopAbs_FACE); ex.More(); ex.Next())
          addFaceBox(TopoDS::Face(ex.Current()), b);
      }
    } catch (const Standard_Failure&) {
      b.SetVoid();
      BRepBndLib::Add(d.shape(), b, Standard_False);
    }
    if (b.IsVoid()) return;
    b.SetGap(0);
    b.Get(d.lo[0], d.lo[1], d.lo[2], d.hi[0], d.hi[1], d.hi[2]);
    d.boxed = true;
  });
  if (!d.boxed) return false;
  lo = {d.lo[0], d.lo[1], d.lo[2]};
  hi = {d.hi[0], d.hi[1], d.hi[2]};
  return true;
}

Mesh Body::mesh(double deflection) const {
  ModelTime timed;
  Mesh out;
  if (isNull()) return out;
  TopoDS_Shape s = impl_->shape();
  try {
    BRepMesh_IncrementalMesh(s, deflection, Standard_False, 0.35, Standard_True);
  } catch (const Standard_Failure&) {
    return out;
  }
  for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& f = TopoDS::Face(ex.Current());
    TopLoc_Location loc;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(f, loc);
    if (tri.IsNull()) continue;
    int base = int(out.vertices.size());
    gp_Trsf t = loc.Transformation();
    Handle(TColgp_HArray1OfPnt) nodes = tri->MapNodeArray();
    Handle(Poly_HArray1OfTriangle) triangles = tri->MapTriangleArray();
    if (nodes.IsNull() || triangles.IsNull()) continue;
    for (int i = nodes->Lower(); i <= nodes->Upper(); ++i) {
      gp_Pnt p = nodes->Value(i).Transformed(t);
      out.vertices.push_back({p.X(), p.Y(), p.Z()});
    }
    bool reversed = f.Orientation() == TopAbs_REVERSED;
    for (int i = triangles->Lower(); i <= triangles->Upper(); ++i) {
      int a, b, c;
      triangles->Value(i).Get(a, b, c);
      if (reversed) std::swap(b, c);
      out.triangles.push_back({base + a - 1, base + b - 1, base + c - 1});
    }
  }
  return out;
}

namespace {

// Segments for a turn of angle on a circle of the radius, each chord within
// the deviation of the circle and turning by step at most.
int segmentsFor(double angle, double radius, double deviation, double step = kFacetAngle) {
  angle = std::fabs(angle);
  int n = int(std::ceil(angle / step - 1e-9));
  if (deviation > 0 && radius > deviation / 2) {
    const double turn = 2 * std::acos(std::max(-1.0, 1 - deviation / radius));
    n = std::max(n, int(std::ceil(angle / turn - 1e-9)));
  }
  return std::max(n, 1);
}

// How far out the corners of a regular polygon of n sides stand, in radii
// of the circle of the same area.
double equalArea(int n) {
  const double a = 2 * M_PI / n;
  return std::sqrt(a / std::sin(a));
}

// The points of an edge in its own direction, a circle turning by step at
// most from one to the next; false unless a line or a circle.
bool edgePoints(const TopoDS_Edge& e, std::vector<gp_Pnt>& pts, double step) {
  pts.clear();
  BRepAdaptor_Curve c(e);
  const double t0 = c.FirstParameter(), t1 = c.LastParameter();
  switch (c.GetType()) {
    case GeomAbs_Line:
      pts = {c.Value(t0), c.Value(t1)};
      return true;
    case GeomAbs_Circle: {
      const gp_Circ circle = c.Circle();
      const double r = circle.Radius();
      const int n = segmentsFor(t1 - t0, r, kFacetDeviation * 2 * r, step);
      const gp_XYZ o = circle.Location().XYZ();
      if (std::fabs(t1 - t0 - 2 * M_PI) >= 1e-9) {
        for (int i = 0; i <= n; ++i) pts.push_back(c.Value(t0 + (t1 - t0) * i / n));
        return true;
      }
      // A whole circle becomes the polygon of the same area, so that the
      // facets hold the body's volume, starting from its highest point (or,
      // level, from the one farthest along x): circles that coincide, where
      // the parts of a bend meet, have the same corners.
      const gp_XYZ axis = circle.Axis().Direction().XYZ();
      gp_XYZ towards = std::fabs(axis.Z()) > 0.999 ? gp_XYZ(1, 0, 0) : gp_XYZ(0, 0, 1);
      towards -= axis * towards.Dot(axis);
      const double start = ElCLib::Parameter(circle, gp_Pnt(o + towards.Normalized() * r));
      const double k = equalArea(n);
      for (int i = 0; i <= n; ++i) pts.push_back(gp_Pnt(o + (c.Value(start + 2 * M_PI * i / n).XYZ() - o) * k));
      return true;
    }
    default:
      return false;
  }
}

// The corners edgePoints makes of a whole circle, counter-clockwise about n.
std::vector<Point3d> circlePoints(const Point3d& o, const Vector3d& n, double r, double step) {
  const int k = segmentsFor(2 * M_PI, r, kFacetDeviation * 2 * r, step);
  const Vector3d axis = n.normal();
  Vector3d towards = std::fabs(axis.z) > 0.999 ? Vector3d(1, 0, 0) : Vector3d(0, 0, 1);
  towards = (towards - axis * towards.dot(axis)).normal();
  const Vector3d side = axis.cross(towards);
  const double reach = r * equalArea(k);
  std::vector<Point3d> pts;
  for (int i = 0; i < k; ++i) {
    const double t = 2 * M_PI * i / k;
    pts.push_back(o + (towards * std::cos(t) + side * std::sin(t)) * reach);
  }
  return pts;
}

double angleIn(double a) {
  a = std::fmod(a, 2 * M_PI);
  if (a < 0) a += 2 * M_PI;
  return a > 2 * M_PI - 1e-9 ? 0 : a;
}

// The facets of a body made from its faces' own geometry: every circle is
// divided the same way wherever it bounds a face, so neighbouring faces
// share their corners.
class Facetter {
 public:
  FacetMesh out;

  // A compact body (a fitting: a cap, an elbow, a coupling), no longer
  // across its box than kCompactLength times the diameter of its largest
  // whole circle, is small beside the runs it joins: its circles turn by
  // kCompactAngle and its bends by kCompactBendAngle at most. Both ways of
  // making facets (from parts, from faces) measure it alike.
  void measure(double longest, double widest) {
    if (widest > 0 && longest <= kCompactLength * 2 * widest) {
      circleStep_ = kCompactAngle;
      bendStep_ = kCompactBendAngle;
    }
  }

  // Flat round faces that lie back to back on another (where the parts of a
  // bend meet) are inside the body: they make no facets.
  void skipInnerDiscs(const TopoDS_Shape& shape) {
    std::unordered_map<std::array<long long, 7>, std::vector<TopoDS_Face>, DiscHash> discs;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& f = TopoDS::Face(ex.Current());
      BRepAdaptor_Surface s(f, Standard_True);
      if (s.GetType() != GeomAbs_Plane) continue;
      TopTools_IndexedMapOfShape edges;
      TopExp::MapShapes(f, TopAbs_EDGE, edges);
      if (edges.Extent() != 1) continue;
      BRepAdaptor_Curve c(TopoDS::Edge(edges(1)));
      if (c.GetType() != GeomAbs_Circle) continue;
      const gp_Circ circle = c.Circle();
      gp_XYZ n = circle.Axis().Direction().XYZ();
      if (n.X() < -1e-9 || (std::fabs(n.X()) <= 1e-9 && (n.Y() < -1e-9 || (std::fabs(n.Y()) <= 1e-9 && n.Z() < 0)))) n.Reverse();
      auto q = [](double v, double unit) { return std::llround(v / unit); };
      const gp_XYZ o = circle.Location().XYZ();
      discs[{q(o.X(), 1e-3), q(o.Y(), 1e-3), q(o.Z(), 1e-3), q(circle.Radius(), 1e-3), q(n.X(), 1e-6), q(n.Y(), 1e-6),
             q(n.Z(), 1e-6)}]
          .push_back(f);
    }
    for (const auto& [key, faces] : discs)
      if (faces.size() == 2)
        for (const TopoDS_Face& f : faces) inner_.Add(f);
  }

  // False when a face is of a kind it does not make.
  bool face(const TopoDS_Face& f) {
    if (inner_.Contains(f)) return true;
    BRepAdaptor_Surface s(f, Standard_True);
    const bool reversed = f.Orientation() == TopAbs_REVERSED;
    switch (s.GetType()) {
      case GeomAbs_Plane: return plane(f, s.Plane(), reversed);
      case GeomAbs_Cylinder: return revolved(f, s, s.Cylinder().Position(), reversed);
      case GeomAbs_Cone: return revolved(f, s, s.Cone().Position(), reversed);
      case GeomAbs_Torus: return ring(f, s, reversed);
      default: return false;
    }
  }

  // The facets of cones and rings from their own numbers, divided as
  // face() divides the modeller's faces of the same parts (and without the
  // discs where two parts meet back to back); false for parts it does not
  // make (a cone's apex, a ring all round or thinner than its section).
  bool parts(const std::vector<Part>& parts) {
    struct Disc {
      std::vector<Point3d> pts;  // counter-clockwise about the normal
      std::vector<int> at;       // their vertices
      Vector3d normal;           // the circle's axis
      bool outward;              // the body lies behind the normal's side
      std::array<long long, 7> key;
    };
    std::vector<Disc> discs;
    auto disc = [&](const Point3d& o, const Vector3d& n, double r, bool outward) {
      Vector3d k = n;
      if (k.x < -1e-9 || (std::fabs(k.x) <= 1e-9 && (k.y < -1e-9 || (std::fabs(k.y) <= 1e-9 && k.z < 0)))) k = -k;
      auto q = [](double v, double unit) { return std::llround(v / unit); };
      Disc d{circlePoints(o, n, r, circleStep_), {}, n, outward,
             {q(o.x, 1e-3), q(o.y, 1e-3), q(o.z, 1e-3), q(r, 1e-3), q(k.x, 1e-6), q(k.y, 1e-6), q(k.z, 1e-6)}};
      // Each corner is looked up once, for the disc, the band beside it and
      // the ring or cone it bounds.
      for (const Point3d& c : d.pts) d.at.push_back(corner(c));
      discs.push_back(std::move(d));
      return discs.size() - 1;
    };
    for (const Part& p : parts) {
      if (p.kind == Part::kCone) {
        if (!(p.a > 0) || !(p.b > 0)) return false;
        const Vector3d n = p.axis.normal();
        const std::size_t da = disc(p.origin, n, p.a, false), db = disc(p.origin + p.axis, n, p.b, true);
        const std::vector<int>&a = discs[da].at, &b = discs[db].at;
        if (a.size() != b.size()) return false;
        const std::size_t m = a.size();
        for (std::size_t k = 0; k < m; ++k) facet({a[k], a[(k + 1) % m], b[(k + 1) % m], b[k]});
        continue;
      }
      if (p.kind == Part::kTube) {
        auto corners = [&](const Point3d& o, const Vector3d& n, double r, bool outward) {
          return discs[disc(o, n, r, outward)].at;
        };
        if (!tube(p, corners)) return false;
        continue;
      }
      if (p.angle >= 2 * M_PI - 1e-6 || p.a < p.b) return false;
      const gp_Ax3 ax(P(p.origin), D(p.axis), D(p.start));
      const Vector3d y = p.axis.cross(p.start);
      auto radial = [&](double u) { return p.start * std::cos(u) + y * std::sin(u); };
      auto tangent = [&](double u) { return y * std::cos(u) - p.start * std::sin(u); };
      // A point's angle about the section circle at u, as ring() measures it.
      auto vOf = [&](const Point3d& q, double u) {
        const Vector3d d = q - (p.origin + radial(u) * p.a);
        return angleIn(std::atan2(d.dot(p.axis), d.dot(radial(u))));
      };
      auto ringAt = [&](std::size_t d, double u) {
        Ring r;
        for (std::size_t k = 0; k < discs[d].pts.size(); ++k) r.pts.emplace_back(vOf(discs[d].pts[k], u), discs[d].at[k]);
        return sorted(std::move(r));
      };
      const Ring first = ringAt(disc(p.origin + radial(0) * p.a, tangent(0), p.b, false), 0);
      const Ring last = ringAt(disc(p.origin + radial(p.angle) * p.a, tangent(p.angle), p.b, true), p.angle);
      const int m = bendSegments(p.angle, p.a + p.b, p.b);
      const double section = p.b * equalArea(int(first.pts.size())) * sectionGrowth(p.angle, m);
      const std::size_t from = out.facets.size();
      Ring prev = first;
      for (int j = 1; j < m; ++j) {
        const double u = p.angle * j / m;
        Ring next;
        for (const auto& [v, k] : first.pts) next.pts.emplace_back(v, corner(ElSLib::TorusValue(u, v, ax, p.a, section)));
        band(prev, next);
        prev = std::move(next);
      }
      band(prev, last);
      orient(from, false, [&](const Point3d& c) {
        const Vector3d d = c - p.origin;
        const Vector3d plan = d - p.axis * d.dot(p.axis);
        return p.origin + (plan.isZeroLength() ? p.start : plan.normal()) * p.a;
      });
    }
    // Each disc that does not meet another back to back: a fan of quads
    // from its first corner, facing out.
    for (const Disc& d : discs) {
      if (std::count_if(discs.begin(), discs.end(), [&](const Disc& e) { return e.key == d.key; }) == 2) continue;
      std::vector<int> poly = d.at;
      if (!d.outward) std::reverse(poly.begin(), poly.end());
      const std::size_t m = poly.size();
      for (std::size_t i = 1; i + 1 < m; i += 2)
        facet(i + 2 < m ? std::vector<int>{poly[0], poly[i], poly[i + 1], poly[i + 2]}
                        : std::vector<int>{poly[0], poly[i], poly[i + 1]});
    }
    return true;
  }

  // A tube's facets, divided as a ring's: its end discs (made by disc,
  // which gives a disc's place in discs, then its vertices) and rings
  // between them, each a circle across the path turning from the point of
  // it highest up, so that neighbouring rings match corner for corner.
  // False where a ring would stand on end.
  template <class MakeDisc>
  bool tube(const Part& p, MakeDisc&& disc) {
    const int m = bendSegments(p.angle, std::max(p.axis.length(), p.start.length()) + p.b, p.b);
    for (int j = 0; j <= m; ++j)
      if (std::fabs(p.tangent(p.angle * j / m).z) > 0.99) return false;
    std::vector<int> prev = disc(p.at(0), p.tangent(0), p.b, false);
    const std::vector<int> last = disc(p.at(p.angle), p.tangent(p.angle), p.b, true);
    const double section = p.b * sectionGrowth(p.angle, m);
    for (int j = 1; j <= m; ++j) {
      std::vector<int> next;
      if (j == m) {
        next = last;
      } else {
        const double u = p.angle * j / m;
        for (const Point3d& c : circlePoints(p.at(u), p.tangent(u), section, circleStep_)) next.push_back(corner(c));
      }
      if (next.size() != prev.size()) return false;
      const std::size_t k = prev.size();
      for (std::size_t i = 0; i < k; ++i) facet({prev[i], prev[(i + 1) % k], next[(i + 1) % k], next[i]});
      prev = std::move(next);
    }
    return true;
  }

  // The segments of a bend of the angle on the radius (out to the section's
  // edge) for a section of radius r: as many as its turn needs, and two at
  // least where one straight piece would lose more than a hundredth of it.
  int bendSegments(double angle, double radius, double r) const {
    int m = segmentsFor(angle, radius, kFacetDeviation * 2 * r, bendStep_);
    if (m == 1 && std::sin(angle) / angle < 0.99) m = 2;
    return m;
  }
  // How much larger than the end sections the sections between are: a
  // piece between two sections a turn of angle / m apart holds sin(x) / x
  // of its bend's volume, and the larger sections between give it back.
  static double sectionGrowth(double angle, int m) {
    const double keep = std::sin(angle / m) / (angle / m);
    return m > 1 ? std::sqrt((m / keep - 1) / (m - 1)) : 1;
  }

  int corner(const Point3d& p) { return corner(gp_Pnt(p.x, p.y, p.z)); }

  // A corner, the same vertex as an equal one given before.
  int corner(const gp_Pnt& p) {
    const std::array<long long, 3> k{std::llround(p.X() * 1000), std::llround(p.Y() * 1000),
                                     std::llround(p.Z() * 1000)};
    // An open table of the vertices by their rounded numbers, at most half
    // full: a body has tens to thousands of corners, each asked for a few
    // times.
    if (2 * (keys_.size() + 1) > slots_.size()) {
      std::vector<int> bigger(std::max<std::size_t>(64, 2 * slots_.size()), -1);
      for (std::size_t i = 0; i < keys_.size(); ++i) bigger[place(bigger, keys_[i])] = int(i);
      slots_ = std::move(bigger);
    }
    const std::size_t at = place(slots_, k);
    if (slots_[at] < 0) {
      slots_[at] = int(keys_.size());
      keys_.push_back(k);
      out.vertices.push_back({double(k[0]) / 1000, double(k[1]) / 1000, double(k[2]) / 1000});
    }
    return slots_[at];
  }

 private:
  using Key = std::array<long long, 3>;
  // The slot of a key in a table: where it is, or the empty one it goes to.
  std::size_t place(const std::vector<int>& slots, const Key& k) const {
    using U = unsigned long long;
    const std::size_t mask = slots.size() - 1;
    std::size_t i = std::size_t((U(k[0]) * 73856093ULL ^ U(k[1]) * 19349663ULL ^ U(k[2]) * 83492791ULL) *
                                0x9E3779B97F4A7C15ULL >> 20) & mask;
    while (slots[i] >= 0 && keys_[std::size_t(slots[i])] != k) i = (i + 1) & mask;
    return i;
  }
  std::vector<Key> keys_;  // by vertex
  std::vector<int> slots_;  // a vertex or -1; a power of two long
  struct DiscHash {
    std::size_t operator()(const std::array<long long, 7>& k) const {
      std::size_t h = 0;
      for (long long v : k) h = h * 1000003ULL ^ static_cast<unsigned long long>(v);
      return h;
    }
  };
  TopTools_IndexedMapOfShape inner_;
  double circleStep_ = kFacetAngle, bendStep_ = kBendAngle;

  // Points of a circle about a frame's axis, by their angle about it.
  struct Ring {
    double level = 0;
    std::vector<std::pair<double, int>> pts;  // (angle, vertex)
  };

  void facet(std::vector<int> f) {
    f.erase(std::unique(f.begin(), f.end()), f.end());
    while (f.size() > 1 && f.front() == f.back()) f.pop_back();
    if (f.size() >= 3) out.facets.push_back(std::move(f));
  }

  Vector3d newell(const std::vector<int>& f) const {
    Vector3d n;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const Point3d& a = out.vertices[std::size_t(f[i])];
      const Point3d& b = out.vertices[std::size_t(f[(i + 1) % f.size()])];
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
  }

  // Turns the facets from `first` on when they face the wrong way: they
  // should face away from the axis point `from` gives for a corner (the one
  // farthest from it: a corner lies on the face, a facet's middle may not),
  // unless inward.
  template <class From>
  void orient(std::size_t first, bool inward, From from) {
    if (first >= out.facets.size()) return;
    const std::vector<int>& f = out.facets[first];
    Vector3d off;
    for (int k : f) {
      const Point3d& p = out.vertices[std::size_t(k)];
      if (const Vector3d a = p - from(p); a.length() > off.length()) off = a;
    }
    const bool away = newell(f).dot(off) > 0;
    if (away == !inward) return;
    for (std::size_t i = first; i < out.facets.size(); ++i) std::reverse(out.facets[i].begin(), out.facets[i].end());
  }

  // The band between two closed rings: quads where they match point for
  // point, else triangles walking both by angle.
  void band(const Ring& a, const Ring& b) {
    const std::size_t na = a.pts.size(), nb = b.pts.size();
    if (na == 0 || nb == 0) return;
    auto A = [&](std::size_t k) { return a.pts[k % na].second; };
    auto B = [&](std::size_t k) { return b.pts[k % nb].second; };
    bool matched = na == nb && na > 1;
    for (std::size_t k = 0; matched && k < na; ++k) matched = std::fabs(a.pts[k].first - b.pts[k].first) < 1e-6;
    if (matched) {
      for (std::size_t k = 0; k < na; ++k) facet({A(k), A(k + 1), B(k + 1), B(k)});
      return;
    }
    if (na == 1 || nb == 1) {
      // A cone's apex: a fan to the other ring.
      if (na == 1)
        for (std::size_t k = 0; k < nb && nb > 1; ++k) facet({A(0), B(k + 1), B(k)});
      else
        for (std::size_t k = 0; k < na; ++k) facet({A(k), A(k + 1), B(0)});
      return;
    }
    auto ta = [&](std::size_t k) { return k < na ? a.pts[k].first : a.pts[k - na].first + 2 * M_PI; };
    auto tb = [&](std::size_t k) { return k < nb ? b.pts[k].first : b.pts[k - nb].first + 2 * M_PI; };
    std::size_t i = 0, j = 0;
    while (i < na || j < nb) {
      if (j >= nb || (i < na && ta(i + 1) <= tb(j + 1))) {
        facet({A(i), A(i + 1), B(j)});
        ++i;
      } else {
        facet({A(i), B(j + 1), B(j)});
        ++j;
      }
    }
  }

  static Ring sorted(Ring r) {
    std::sort(r.pts.begin(), r.pts.end());
    r.pts.erase(std::unique(r.pts.begin(), r.pts.end(),
                            [](const auto& x, const auto& y) { return x.second == y.second; }),
                r.pts.end());
    while (r.pts.size() > 1 && r.pts.front().second == r.pts.back().second) r.pts.pop_back();
    return r;
  }

  // A flat face of one outline that is convex: a fan of quads.
  bool plane(const TopoDS_Face& f, const gp_Pln& pln, bool reversed) {
    int wires = 0;
    for (TopExp_Explorer w(f, TopAbs_WIRE); w.More(); w.Next()) ++wires;
    if (wires != 1) return false;
    std::vector<int> poly;
    std::vector<gp_Pnt> pts;
    for (BRepTools_WireExplorer ex(BRepTools::OuterWire(f), f); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = ex.Current();
      // A revolved disc's seam runs out to its centre and back: no outline.
      if (BRep_Tool::Degenerated(e) || BRep_Tool::IsClosed(e, f)) continue;
      if (!edgePoints(e, pts, circleStep_)) return false;
      if (ex.Orientation() == TopAbs_REVERSED) std::reverse(pts.begin(), pts.end());
      for (const gp_Pnt& p : pts) {
        const int k = corner(p);
        if (poly.empty() || poly.back() != k) poly.push_back(k);
      }
    }
    while (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    if (poly.size() < 3) return true;
    gp_Dir n = pln.Axis().Direction();
    if (!pln.Position().Direct()) n.Reverse();
    if (reversed) n.Reverse();
    const Vector3d outward(n.X(), n.Y(), n.Z());
    if (newell(poly).dot(outward) < 0) std::reverse(poly.begin(), poly.end());
    const std::size_t m = poly.size();
    for (std::size_t i = 0; i < m; ++i) {
      const Point3d& a = out.vertices[std::size_t(poly[i])];
      const Point3d& b = out.vertices[std::size_t(poly[(i + 1) % m])];
      const Point3d& c = out.vertices[std::size_t(poly[(i + 2) % m])];
      const Vector3d u = b - a, v = c - b;
      if (u.cross(v).dot(outward) < -1e-9 * (u.length() * v.length() + 1e-12)) return false;
    }
    for (std::size_t i = 1; i + 1 < m; i += 2)
      facet(i + 2 < m ? std::vector<int>{poly[0], poly[i], poly[i + 1], poly[i + 2]}
                      : std::vector<int>{poly[0], poly[i], poly[i + 1]});
    return true;
  }

  // The circles that bound a face, as rings about the frame's axis (the
  // seam and a cone's apex aside); false for any other edge.
  bool boundaryRings(const TopoDS_Face& f, std::vector<Ring>& rings,
                     const std::function<double(const gp_Pnt&)>& angleOf,
                     const std::function<double(const gp_Pnt&)>& levelOf) {
    std::vector<gp_Pnt> pts;
    for (TopExp_Explorer ex(f, TopAbs_EDGE); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
      if (BRep_Tool::IsClosed(e, f)) continue;
      if (BRep_Tool::Degenerated(e)) {
        pts = {BRep_Tool::Pnt(TopExp::FirstVertex(e))};
      } else if (!edgePoints(e, pts, circleStep_)) {
        return false;
      }
      const double level = levelOf(pts.front());
      Ring* r = nullptr;
      for (Ring& q : rings)
        if (std::fabs(q.level - level) < 1e-6 * (1 + std::fabs(level))) r = &q;
      if (!r) {
        rings.push_back({level, {}});
        r = &rings.back();
      }
      for (const gp_Pnt& p : pts) r->pts.emplace_back(pts.size() == 1 ? 0.0 : angleOf(p), corner(p));
    }
    for (Ring& r : rings) r = sorted(std::move(r));
    std::sort(rings.begin(), rings.end(), [](const Ring& x, const Ring& y) { return x.level < y.level; });
    return true;
  }

  // A cylinder or cone all round: the band between its end circles.
  bool revolved(const TopoDS_Face& f, const BRepAdaptor_Surface& s, const gp_Ax3& ax, bool reversed) {
    if (s.LastUParameter() - s.FirstUParameter() < 2 * M_PI - 1e-6) return false;
    const gp_XYZ o = ax.Location().XYZ(), x = ax.XDirection().XYZ(), y = ax.YDirection().XYZ(),
                 z = ax.Direction().XYZ();
    std::vector<Ring> rings;
    if (!boundaryRings(
            f, rings, [&](const gp_Pnt& p) { return angleIn(std::atan2((p.XYZ() - o).Dot(y), (p.XYZ() - o).Dot(x))); },
            [&](const gp_Pnt& p) { return (p.XYZ() - o).Dot(z); }))
      return false;
    if (rings.size() != 2) return false;
    const std::size_t first = out.facets.size();
    band(rings[0], rings[1]);
    const Vector3d axis(z.X(), z.Y(), z.Z());
    const Point3d origin(o.X(), o.Y(), o.Z());
    orient(first, ax.Direct() == reversed, [&](const Point3d& c) { return origin + axis * (c - origin).dot(axis); });
    return true;
  }

  // A ring all round its section between two section circles: the rings its
  // turn needs between them.
  bool ring(const TopoDS_Face& f, const BRepAdaptor_Surface& s, bool reversed) {
    const gp_Torus t = s.Torus();
    const double u0 = s.FirstUParameter(), u1 = s.LastUParameter();
    if (s.LastVParameter() - s.FirstVParameter() < 2 * M_PI - 1e-6 || u1 - u0 >= 2 * M_PI - 1e-6) return false;
    const gp_Ax3& ax = t.Position();
    const gp_XYZ o = ax.Location().XYZ(), x = ax.XDirection().XYZ(), y = ax.YDirection().XYZ(),
                 z = ax.Direction().XYZ();
    const double R = t.MajorRadius(), r = t.MinorRadius();
    auto uOf = [&](const gp_Pnt& p) { return std::atan2((p.XYZ() - o).Dot(y), (p.XYZ() - o).Dot(x)); };
    auto vOf = [&](const gp_Pnt& p) {
      const double u = uOf(p);
      const gp_XYZ radial = x * std::cos(u) + y * std::sin(u);
      const gp_XYZ d = p.XYZ() - (o + radial * R);
      return angleIn(std::atan2(d.Dot(z), d.Dot(radial)));
    };
    // The two section circles, by how far round they stand from u0.
    std::vector<Ring> rings;
    if (!boundaryRings(f, rings, vOf, [&](const gp_Pnt& p) { return angleIn(uOf(p) - u0); }))
      return false;
    if (rings.size() != 2 || rings[0].pts.empty()) return false;
    // A piece between two rings Δ apart holds sin Δ / Δ of the ring's
    // volume: the rings between the section circles are a little larger so
    // that the facets hold it all (with two pieces at least, where one would
    // lose more than 1 %).
    int m = segmentsFor(u1 - u0, R + r, kFacetDeviation * 2 * r, bendStep_);
    if (m == 1 && std::sin(u1 - u0) / (u1 - u0) < 0.99) m = 2;
    const double keep = std::sin((u1 - u0) / m) / ((u1 - u0) / m);
    const double grow = m > 1 ? std::sqrt((m / keep - 1) / (m - 1)) : 1;
    const std::size_t first = out.facets.size();
    // The rings between are divided as the section circles are.
    const double section = r * equalArea(int(rings[0].pts.size())) * grow;
    Ring prev = rings[0];
    for (int j = 1; j < m; ++j) {
      const double u = u0 + (u1 - u0) * j / m;
      Ring next;
      for (const auto& [v, k] : rings[0].pts)
        next.pts.emplace_back(v, corner(ElSLib::TorusValue(u, v, ax, R, section)));
      band(prev, next);
      prev = std::move(next);
    }
    band(prev, rings[1]);
    orient(first, ax.Direct() == reversed, [&](const Point3d& c) {
      const gp_Pnt p(c.x, c.y, c.z);
      const double u = uOf(p);
      const gp_XYZ centre = o + (x * std::cos(u) + y * std::sin(u)) * R;
      return Point3d(centre.X(), centre.Y(), centre.Z());
    });
    return true;
  }
};

}  // namespace

namespace {

// The radius of the largest whole circle among the parts, or bounding the
// shape's faces.
double widestCircle(const std::vector<Part>& parts) {
  double r = 0;
  for (const Part& p : parts) r = std::max({r, p.b, p.kind == Part::kCone ? p.a : 0.0});
  return r;
}
double widestCircle(const TopoDS_Shape& shape) {
  double r = 0;
  for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
    if (c.GetType() == GeomAbs_Circle && std::fabs(c.LastParameter() - c.FirstParameter() - 2 * M_PI) < 1e-9)
      r = std::max(r, c.Circle().Radius());
  }
  return r;
}

}  // namespace

FacetMesh Body::facets() const {
  ModelTime timed;
  if (isNull()) return {};
  Point3d lo, hi;
  const double longest = box(lo, hi) ? std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) : 0;
  if (!impl_->parts.empty()) {
    Facetter f;
    f.measure(longest, widestCircle(impl_->parts));
    if (f.parts(impl_->parts)) return std::move(f.out);
  }
  {
    Facetter f;
    bool made = true;
    try {
      f.measure(longest, widestCircle(impl_->shape()));
      f.skipInnerDiscs(impl_->shape());
      for (TopExp_Explorer ex(impl_->shape(), TopAbs_FACE); made && ex.More(); ex.Next())
        made = f.face(TopoDS::Face(ex.Current()));
    } catch (const Standard_Failure&) {
      made = false;
    }
    if (made) return std::move(f.out);
  }
  // Other surfaces: the modeller's triangles, to the same measures (the
  // deviation taken of the body's smallest size).
  double size = 1;
  if (box(lo, hi)) size = std::max(1e-3, std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}));
  TopoDS_Shape s = impl_->shape();
  IMeshTools_Parameters p;
  p.Deflection = kFacetDeviation * size;
  p.Angle = kFacetAngle;
  p.InParallel = Standard_False;
  Facetter f;
  try {
    BRepMesh_IncrementalMesh(s, p);
  } catch (const Standard_Failure&) {
    return {};
  }
  for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    TopLoc_Location loc;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
    if (tri.IsNull()) continue;
    const gp_Trsf t = loc.Transformation();
    std::vector<int> at(std::size_t(tri->NbNodes()) + 1);
    for (int i = 1; i <= tri->NbNodes(); ++i) at[std::size_t(i)] = f.corner(tri->Node(i).Transformed(t));
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int i = 1; i <= tri->NbTriangles(); ++i) {
      int a, b, c;
      tri->Triangle(i).Get(a, b, c);
      if (reversed) std::swap(b, c);
      const int A = at[std::size_t(a)], B = at[std::size_t(b)], C = at[std::size_t(c)];
      if (A != B && B != C && A != C) f.out.facets.push_back({A, B, C});
    }
  }
  // A body whose faces the modeller turned inside out: its facets face out.
  const auto& v = f.out.vertices;
  double signedVolume = 0;
  for (const auto& t : f.out.facets)
    signedVolume += v[std::size_t(t[0])].asVector().dot(v[std::size_t(t[1])].asVector().cross(v[std::size_t(t[2])].asVector()));
  if (signedVolume < 0)
    for (auto& t : f.out.facets) std::reverse(t.begin(), t.end());
  return std::move(f.out);
}

std::string Body::save() const {
  if (isNull()) return {};
  if (!impl_->parts.empty()) return partsText(impl_->parts);
  if (!impl_->text.empty()) return impl_->text;
  std::ostringstream os;
  BRepTools::Write(impl_->shape(), os, Standard_False, Standard_False, TopTools_FormatVersion_VERSION_1);
  return os.str();
}

Body Body::load(const std::string& text) {
  if (text.empty()) return Body();
  std::vector<Part> parts;
  TopoDS_Shape s = guarded("load", [&] {
    if (readParts(text, parts)) {
      for (const Part& p : parts) checkPart(p);
      return TopoDS_Shape();
    }
    std::istringstream is(text);
    TopoDS_Shape read;
    BRep_Builder b;
    BRepTools::Read(read, is, b);
    if (read.IsNull()) throw ModelError("load: damaged body text");
    return read;
  });
  if (!parts.empty()) return fromShape(s, std::move(parts));
  auto impl = std::make_shared<Body::Impl>();
  impl->made = s;
  impl->text = text;
  return Body(std::move(impl));
}

void FailNextOperations(int n) { g_failures = n; }

BooleanStats& Stats() {
  static BooleanStats s;
  return s;
}

namespace {

// What the facade calls. Everything in this library but its entry is
// hidden, so these reach this library's own definitions even though the
// facade defines Body's members under the same names.
const kernel::Api kApi = {
    kernel::kApiVersion,
    [](const Profile& p) { return p.edgeCount(); },
    &Body::cone,
    &Body::sphere,
    &Body::torus,
    &Body::extrusion,
    &Body::face,
    &Body::sweep,
    &Body::loft,
    &Body::revolve,
    &Body::sweepArc,
    &Body::compound,
    [](Body& b, const Body& o) { b += o; },
    [](Body& b, const Body& o) { b *= o; },
    [](Body& b, const Body& o) { b -= o; },
    [](Body& b, const Point3d& p, const Vector3d& n) { b.cut(p, n); },
    [](Body& b, const Matrix3d& m) { b.transformBy(m); },
    [](const Body& b) { return b.isNull(); },
    [](const Body& b) { return b.edgeCount(); },
    [](const Body& b) { return b.faceCount(); },
    [](const Body& b) { return b.volume(); },
    [](const Body& b) { return b.area(); },
    [](const Body& b, Point3d& lo, Point3d& hi) { return b.extents(lo, hi); },
    [](const Body& b, Point3d& lo, Point3d& hi) { return b.box(lo, hi); },
    [](const Body& b, double deflection) { return b.mesh(deflection); },
    [](const Body& b) { return b.facets(); },
    [](const Body& b) { return b.save(); },
    &Body::load,
    &FailNextOperations,
    &Stats,
};

}  // namespace

}  // namespace solid

extern "C" __attribute__((visibility("default"))) const solid::kernel::Api* kiv_solid_kernel_api() {
  return &solid::kApi;
}
