#include "module/conversion/source_curves.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "module/toolkit/bulge.h"
#include "module/toolkit/layers.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/prompts.h"
#include "platform/cad/entities.h"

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

PointList FlattenSpline(const cad::Entity* ent, double tolerance) {
  const auto* s = cad::cast<cad::Spline>(ent);
  if (!s) return {};
  const int p = s->degree;
  const std::vector<Point3d>& ctrl = s->controlPoints;
  const std::vector<double>& knots = s->knots;
  const std::size_t n = ctrl.size();
  if (p < 1 || n < std::size_t(p) + 1 || knots.size() != n + std::size_t(p) + 1) return {};
  for (std::size_t i = 0; i + 1 < knots.size(); ++i)
    if (!(knots[i] <= knots[i + 1])) return {};
  const bool rational = s->weights.size() == n;
  if (rational && std::any_of(s->weights.begin(), s->weights.end(), [](double w) { return !(w > 0); })) return {};
  const double lo = knots[std::size_t(p)], hi = knots[n];
  if (!(hi > lo)) return {};
  // De Boor's algorithm in homogeneous coordinates.
  auto at = [&](double t) {
    t = std::clamp(t, lo, hi);
    std::size_t k = std::size_t(p);
    while (k + 1 < n && knots[k + 1] <= t) ++k;
    struct H {
      double x, y, z, w;
    };
    std::vector<H> d(std::size_t(p) + 1);
    for (int j = 0; j <= p; ++j) {
      const std::size_t i = k - std::size_t(p) + std::size_t(j);
      const double w = rational ? s->weights[i] : 1.0;
      d[std::size_t(j)] = {ctrl[i].x * w, ctrl[i].y * w, ctrl[i].z * w, w};
    }
    for (int r = 1; r <= p; ++r)
      for (int j = p; j >= r; --j) {
        const std::size_t i = k - std::size_t(p) + std::size_t(j);
        const double den = knots[i + std::size_t(p) + 1 - std::size_t(r)] - knots[i];
        const double a = den > 0 ? (t - knots[i]) / den : 0.0;
        H& dj = d[std::size_t(j)];
        const H& dp = d[std::size_t(j) - 1];
        dj = {(1 - a) * dp.x + a * dj.x, (1 - a) * dp.y + a * dj.y, (1 - a) * dp.z + a * dj.z,
              (1 - a) * dp.w + a * dj.w};
      }
    const H& r = d[std::size_t(p)];
    return Point3d(r.x / r.w, r.y / r.w, r.z / r.w);
  };
  std::vector<double> breaks;
  for (std::size_t i = std::size_t(p); i <= n; ++i)
    if (breaks.empty() || knots[i] > breaks.back()) breaks.push_back(knots[i]);
  return followCurve(at, breaks, tolerance);
}

bool GetRunSourceVertices(const cad::Entity* ent, PointList& points, BulgeList& bulges) {
  points.clear();
  bulges.clear();
  if (!ent) return false;
  if (cad::isKindOf<cad::Line>(ent) || cad::isKindOf<cad::Arc>(ent) || cad::isKindOf<cad::Polyline>(ent) ||
      cad::isKindOf<cad::Polyline2d>(ent)) {
    GetEntityVerticesOpen(ent, points, bulges);
    return true;
  }
  PointList pts;
  if (cad::isKindOf<cad::Spline>(ent)) {
    pts = FlattenSpline(ent);
    if (pts.empty()) return false;
  } else if (const auto* el = cad::cast<cad::Ellipse>(ent)) {
    double p0 = el->startParam(), p1 = el->endParam();
    if (p1 <= p0) p1 += 2 * geom::kPi;
    // Quarters at most, so that each piece bends one way.
    const int pieces = std::max(1, int(std::ceil((p1 - p0) / (geom::kPi / 2) - 1e-9)));
    std::vector<double> breaks;
    for (int i = 0; i <= pieces; ++i) breaks.push_back(p0 + (p1 - p0) * i / pieces);
    pts = followCurve([el](double t) { return el->pointAtParam(t); }, breaks, kCurveChordTolerance);
  } else {
    return false;
  }
  for (const Point3d& q : pts)
    if (points.empty() || q.distanceTo(points.back()) > 1e-9) {
      points.push_back(q);
      bulges.push_back(0.0);
    }
  return true;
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
