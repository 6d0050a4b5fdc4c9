#include "module/conversion/source_curves.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>

#include "module/toolkit/bulge.h"
#include "module/toolkit/layers.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/prompts.h"
#include "platform/cad/entities.h"
#include "platform/geom/spline.h"

namespace {

using geom::Point3d;

// The distance of p from the chord a-b.
double offChord(const Point3d& p, const Point3d& a, const Point3d& b) {
  const geom::Vector3d d = b - a;
  const double len = d.length();
  if (len < 1e-12) return p.distanceTo(a);
  return (p - a).cross(d).length() / len;
}

// Chords along a curve from t0 to t1, halved until the curve's middle
// between two ends lies within the tolerance of their chord; every piece is
// halved at least minDepth times, so that a curve turning back within a
// piece is not taken for its chord. The points after the first are added.
void follow(const std::function<Point3d(double)>& at, double t0, const Point3d& p0, double t1, const Point3d& p1,
            double tolerance, int depth, int minDepth, PointList& out) {
  const double tm = (t0 + t1) / 2;
  const Point3d pm = at(tm);
  constexpr int kMaxDepth = 12;
  if (depth >= kMaxDepth || (depth >= minDepth && offChord(pm, p0, p1) <= tolerance)) {
    out.push_back(p1);
    return;
  }
  follow(at, t0, p0, tm, pm, tolerance, depth + 1, minDepth, out);
  follow(at, tm, pm, t1, p1, tolerance, depth + 1, minDepth, out);
}

PointList followCurve(const std::function<Point3d(double)>& at, const std::vector<double>& breaks, double tolerance) {
  PointList out;
  if (breaks.size() < 2) return out;
  Point3d p = at(breaks.front());
  out.push_back(p);
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const Point3d q = at(breaks[i + 1]);
    follow(at, breaks[i], p, breaks[i + 1], q, tolerance, 0, 2, out);
    p = q;
  }
  return out;
}

}  // namespace

bool IsLineworkClass(const std::wstring& className) {
  return className == L"AcDbLine" || className == L"AcDbPolyline" || className == L"AcDbArc" ||
         className == L"AcDb2dPolyline" || className == L"AcDbSpline" || className == L"AcDbEllipse";
}

namespace {

// A free-form curve as its point by parameter and the parameters at which
// it may turn sharply (a spline's knots, an ellipse's quarters); false for
// an entity that is none, or a spline whose data make no curve.
struct FreeCurve {
  std::function<Point3d(double)> at;
  std::vector<double> breaks;
};

// A spline's curve: its control points when they make one, else the curve
// drawn through its fit points (a spline may be written with fit points
// alone).
bool splineCurve(const cad::Spline& s, geom::Nurbs3d& out) {
  out = s.curve();
  return out.isValid();
}

bool freeCurveOf(const cad::Entity* ent, FreeCurve& out) {
  if (const auto* s = cad::cast<cad::Spline>(ent)) {
    auto curve = std::make_shared<geom::Nurbs3d>();
    if (!splineCurve(*s, *curve)) return false;
    const std::size_t p = std::size_t(curve->degree), n = curve->controlPoints.size();
    out.breaks.clear();
    for (std::size_t i = p; i <= n; ++i)
      if (out.breaks.empty() || curve->knots[i] > out.breaks.back()) out.breaks.push_back(curve->knots[i]);
    out.at = [curve](double t) { return curve->pointAt(t); };
    return out.breaks.size() >= 2;
  }
  if (const auto* el = cad::cast<cad::Ellipse>(ent)) {
    double p0 = el->startParam(), p1 = el->endParam();
    if (p1 <= p0) p1 += 2 * geom::kPi;
    // Quarters at most, so that each piece bends one way.
    const int pieces = std::max(1, int(std::ceil((p1 - p0) / (geom::kPi / 2) - 1e-9)));
    out.breaks.clear();
    for (int i = 0; i <= pieces; ++i) out.breaks.push_back(p0 + (p1 - p0) * i / pieces);
    const Point3d centre = el->center();
    const geom::Vector3d major = el->majorAxis(), minor = el->minorAxis();
    out.at = [centre, major, minor](double t) { return centre + major * std::cos(t) + minor * std::sin(t); };
    return true;
  }
  return false;
}

// Points along a curve, close enough together and to the curve that an
// arc within the tolerance of every one of them stays within about the
// tolerance of the curve between them.
PointList densePoints(const FreeCurve& c, double tolerance) {
  PointList coarse = followCurve(c.at, c.breaks, tolerance / 20);
  // Long chords (a nearly straight stretch) are cut into pieces of at most
  // 50, each point taken on the chord: the curve strays from it by less
  // than a twentieth of the tolerance.
  PointList out;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    if (i > 0) {
      const Point3d& a = coarse[i - 1];
      const int pieces = int(std::min(1000.0, std::ceil(a.distanceTo(coarse[i]) / 50.0)));
      for (int k = 1; k < pieces; ++k) out.push_back(a + (coarse[i] - a) * (double(k) / pieces));
    }
    out.push_back(coarse[i]);
  }
  return out;
}

// The plan direction of a curve at its start.
geom::Vector2d startDirection(const FreeCurve& c) {
  const double t0 = c.breaks.front(), t1 = c.breaks.back();
  const Point3d p0 = c.at(t0);
  for (double h = 1e-7; h <= 1.0; h *= 10) {
    const Point3d q = c.at(t0 + (t1 - t0) * h);
    const geom::Vector2d d(q.x - p0.x, q.y - p0.y);
    if (d.length() > 1e-9) return d.normal();
  }
  return {};
}

// An arc in plan from a with the unit direction t there, to b: its turn
// (the signed angle from t to the chord, half the arc's angle).
double arcTurn(const Point3d& a, const geom::Vector2d& t, const Point3d& b) {
  const geom::Vector2d d(b.x - a.x, b.y - a.y);
  return std::atan2(t.cross(d), t.dot(d));
}

// How far p lies from that arc (a straight piece when the turn is 0).
double offArc(const Point3d& a, const geom::Vector2d& t, const Point3d& b, double turn, const Point3d& p) {
  const geom::Vector2d ab(b.x - a.x, b.y - a.y), ap(p.x - a.x, p.y - a.y);
  if (std::fabs(turn) < 1e-9) {
    const double l2 = ab.dot(ab);
    const double u = l2 > 0 ? std::clamp(ap.dot(ab) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(ap.x - ab.x * u, ap.y - ab.y * u);
  }
  const double r = ab.length() / (2 * std::sin(std::fabs(turn)));
  const geom::Vector2d n = turn > 0 ? t.perp() : t.perp() * -1.0;
  const geom::Vector2d c(a.x + n.x * r, a.y + n.y * r);
  const geom::Vector2d ca(a.x - c.x, a.y - c.y), cp(p.x - c.x, p.y - c.y);
  // The angle of p from a about the centre, in the arc's sense.
  double along = std::atan2(ca.cross(cp), ca.dot(cp));
  if (turn < 0) along = -along;
  if (along < -1e-9) along += 2 * geom::kPi;
  if (along <= 2 * std::fabs(turn) + 1e-9) return std::fabs(cp.length() - r);
  return std::min(std::hypot(p.x - a.x, p.y - a.y), std::hypot(p.x - b.x, p.y - b.y));
}

// Tangent arcs along the points of a curve: each arc leaves where the one
// before ends, along its end direction, and reaches the farthest point up
// to which every point lies within the tolerance of it, turning a quarter at
// most. The ends of the arcs, and the bulge of the arc from each.
void fitTangentArcs(const PointList& dense, geom::Vector2d t, double tolerance, PointList& points, BulgeList& bulges) {
  points.assign(1, dense.front());
  bulges.clear();
  auto fits = [&](std::size_t from, std::size_t to) {
    const double turn = arcTurn(dense[from], t, dense[to]);
    if (std::fabs(turn) > geom::kPi / 4 + 1e-12) return false;
    for (std::size_t k = from + 1; k < to; ++k)
      if (offArc(dense[from], t, dense[to], turn, dense[k]) > tolerance) return false;
    return true;
  };
  std::size_t from = 0;
  while (from + 1 < dense.size()) {
    // The farthest point that fits: doubled out, then halved back.
    std::size_t good = from + 1, step = 1;
    while (good + step < dense.size() && fits(from, good + step)) {
      good += step;
      step *= 2;
    }
    for (std::size_t bad = std::min(good + step, dense.size()); bad - good > 1;) {
      const std::size_t mid = good + (bad - good) / 2;
      if (fits(from, mid)) good = mid;
      else bad = mid;
    }
    points.push_back(dense[good]);
    if (good == from + 1 && !fits(from, good)) {
      // The curve turns back on itself (a cusp): a straight piece, and the
      // arcs go on along it.
      bulges.push_back(0.0);
      t = geom::Vector2d(dense[good].x - dense[from].x, dense[good].y - dense[from].y).normal();
    } else {
      const double turn = arcTurn(dense[from], t, dense[good]);
      bulges.push_back(std::fabs(turn) < 1e-9 ? 0.0 : std::tan(turn / 2));
      t = t.rotated(2 * turn);
    }
    from = good;
  }
  bulges.push_back(0.0);
}

// The tangent arcs of a free-form curve; false when it is none.
bool curveArcs(const FreeCurve& c, PointList& points, BulgeList& bulges) {
  PointList dense = densePoints(c, kCurveChordTolerance);
  PointList distinct;
  for (const Point3d& q : dense)
    if (distinct.empty() || q.distanceTo(distinct.back()) > 1e-9) distinct.push_back(q);
  if (distinct.size() < 2) return false;
  const geom::Vector2d t = startDirection(c);
  if (t.length() == 0) return false;
  fitTangentArcs(distinct, t, kCurveChordTolerance, points, bulges);
  return true;
}

// A 2D polyline fitted to its vertices (curve-fit or spline-fit) as the
// curve it stands for: arcs through the vertices when they carry them,
// else the spline of its kind on the vertices as its frame, or for a
// curve fit the cubic through them.
bool fittedPolylineCurve(const cad::Polyline2d& pl, FreeCurve& out, bool& hasArcs) {
  hasArcs = false;
  std::vector<Point3d> verts;
  for (unsigned i = 0; i < pl.numVerts(); ++i) {
    double b = 0;
    pl.getBulgeAt(i, b);
    if (b != 0 && (i + 1 < pl.numVerts() || pl.isClosed())) hasArcs = true;
    verts.push_back(pl.vertexWorld(i));
  }
  if (pl.isClosed() && !verts.empty()) verts.push_back(verts.front());
  if (hasArcs) return false;
  auto curve = std::make_shared<geom::Nurbs3d>();
  if (pl.polyType() == cad::Polyline2d::Type::FitCurve) {
    *curve = geom::interpolate(verts);
  } else {
    const int p = pl.polyType() == cad::Polyline2d::Type::QuadSpline ? 2 : 3;
    const std::size_t n = verts.size();
    const int degree = int(std::min<std::size_t>(std::size_t(p), n > 0 ? n - 1 : 0));
    curve->degree = degree;
    curve->controlPoints = verts;
    curve->knots.assign(std::size_t(degree) + 1, 0.0);
    const std::size_t inner = n > std::size_t(degree) + 1 ? n - std::size_t(degree) - 1 : 0;
    for (std::size_t i = 1; i <= inner; ++i) curve->knots.push_back(double(i));
    curve->knots.insert(curve->knots.end(), std::size_t(degree) + 1, double(inner + 1));
  }
  if (!curve->isValid()) return false;
  out.breaks.clear();
  const std::size_t p = std::size_t(curve->degree), n = curve->controlPoints.size();
  for (std::size_t i = p; i <= n; ++i)
    if (out.breaks.empty() || curve->knots[i] > out.breaks.back()) out.breaks.push_back(curve->knots[i]);
  out.at = [curve](double t) { return curve->pointAt(t); };
  return out.breaks.size() >= 2;
}

}  // namespace

PointList FlattenSpline(const cad::Entity* ent, double tolerance) {
  FreeCurve c;
  if (!cad::isKindOf<cad::Spline>(ent) || !freeCurveOf(ent, c)) return {};
  return followCurve(c.at, c.breaks, tolerance);
}

bool GetRunSourceVertices(const cad::Entity* ent, PointList& points, BulgeList& bulges, bool* oneCurve) {
  points.clear();
  bulges.clear();
  if (oneCurve) *oneCurve = false;
  if (!ent) return false;
  if (const auto* pl = cad::cast<cad::Polyline2d>(ent); pl && pl->polyType() != cad::Polyline2d::Type::Simple) {
    FreeCurve c;
    bool hasArcs = false;
    if (fittedPolylineCurve(*pl, c, hasArcs)) {
      if (!curveArcs(c, points, bulges)) return false;
      if (oneCurve) *oneCurve = true;
      return true;
    }
    // Fitted with its arcs drawn: those arcs are the curve.
    GetEntityVerticesOpen(ent, points, bulges);
    if (oneCurve) *oneCurve = hasArcs;
    return true;
  }
  if (cad::isKindOf<cad::Line>(ent) || cad::isKindOf<cad::Arc>(ent) || cad::isKindOf<cad::Polyline>(ent) ||
      cad::isKindOf<cad::Polyline2d>(ent)) {
    GetEntityVerticesOpen(ent, points, bulges);
    return true;
  }
  FreeCurve c;
  if (!freeCurveOf(ent, c) || !curveArcs(c, points, bulges)) {
    points.clear();
    bulges.clear();
    return false;
  }
  if (oneCurve) *oneCurve = true;
  return true;
}

std::wstring SourceKindText(cad::Kind kind) {
  switch (kind) {
    case cad::Kind::Line: return L"LINE";
    case cad::Kind::Polyline: return L"LWPOLYLINE";
    case cad::Kind::Polyline2d:
    case cad::Kind::Polyline3d:
    case cad::Kind::PolygonMesh:
    case cad::Kind::PolyfaceMesh: return L"POLYLINE";
    case cad::Kind::Circle: return L"CIRCLE";
    case cad::Kind::Arc: return L"ARC";
    case cad::Kind::Ellipse: return L"ELLIPSE";
    case cad::Kind::Spline: return L"SPLINE";
    case cad::Kind::Text: return L"TEXT";
    case cad::Kind::MText: return L"MTEXT";
    case cad::Kind::BlockReference: return L"INSERT";
    case cad::Kind::Hatch: return L"HATCH";
    case cad::Kind::Solid2d: return L"SOLID";
    case cad::Kind::Point: return L"POINT";
    default: break;
  }
  const std::string name = cad::kindName(kind);
  std::wstring out;
  for (char c : name) out += wchar_t(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SourceWithinDrawing(const PointList& points) {
  return std::all_of(points.begin(), points.end(), [](const Point3d& p) {
    return std::fabs(p.x) <= ed::kMaxCoordinate && std::fabs(p.y) <= ed::kMaxCoordinate &&
           std::fabs(p.z) <= ed::kMaxCoordinate;
  });
}

void ReportSourcesOutsideDrawing(const cad::ObjectIdArray& ids) {
  if (ids.empty()) return;
  std::wstring handles;
  for (cad::ObjectId id : ids) handles += (handles.empty() ? L"" : L", ") + GetHandleText(id);
  ed::print(L"\n%d个实体的坐标超出图形范围(各坐标须在±1000000000以内)，未转换(句柄 %s)", int(ids.size()),
            handles.c_str());
}
