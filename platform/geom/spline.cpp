// NURBS evaluation (de Boor's algorithm in homogeneous coordinates), global
// cubic interpolation through points, and cutting curves into chords within
// a tolerance by bisecting wherever a piece strays from its chord.
#include "platform/geom/spline.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace geom {

namespace {

// Distance from p to the segment a-b.
double distanceToChord(const Point3d& p, const Point3d& a, const Point3d& b) {
  Vector3d d = b - a;
  double l2 = d.dot(d);
  double t = l2 > 0 ? std::clamp((p - a).dot(d) / l2, 0.0, 1.0) : 0.0;
  return p.distanceTo(a + d * t);
}

// Appends the points after `a` up to and including the end of [u0, u1],
// bisecting while a piece strays more than tol from its chord. The quarter
// points are checked too, so that an S-bend whose middle lies on the chord
// is still cut. Bisection stops 16 levels down and once a million points are
// made: data with wildly uneven weights cannot make the cut unbounded.
constexpr std::size_t kMaxPoints = std::size_t(1) << 20;
void cutPiece(const std::function<Point3d(double)>& at, double u0, const Point3d& a, double u1, const Point3d& b,
              double tol, int depth, std::vector<Point3d>& out) {
  const double um = (u0 + u1) / 2;
  const Point3d m = at(um);
  double dev = distanceToChord(m, a, b);
  if (dev <= tol) dev = std::max(distanceToChord(at((u0 + um) / 2), a, b), distanceToChord(at((um + u1) / 2), a, b));
  if (dev > tol && depth < 16 && out.size() < kMaxPoints) {
    cutPiece(at, u0, a, um, m, tol, depth + 1, out);
    cutPiece(at, um, m, u1, b, tol, depth + 1, out);
    return;
  }
  out.push_back(b);
}

// The whole range cut: first into the given breaks, each of those into
// `pieces` equal parts, then bisected as needed.
std::vector<Point3d> cutRange(const std::function<Point3d(double)>& at, const std::vector<double>& breaks, int pieces,
                              double tol) {
  std::vector<Point3d> out;
  if (breaks.size() < 2) return out;
  out.push_back(at(breaks.front()));
  for (std::size_t s = 0; s + 1 < breaks.size(); ++s)
    for (int k = 0; k < pieces; ++k) {
      double u0 = breaks[s] + (breaks[s + 1] - breaks[s]) * k / pieces;
      double u1 = k + 1 == pieces ? breaks[s + 1] : breaks[s] + (breaks[s + 1] - breaks[s]) * (k + 1) / pieces;
      cutPiece(at, u0, out.back(), u1, at(u1), tol, 0, out);
    }
  return out;
}

// The span of u: knots[k] <= u < knots[k + 1], with u at the end in the last
// non-empty span. `last` is the index of the last control point.
std::size_t findSpan(const std::vector<double>& U, int p, std::size_t last, double u) {
  if (u >= U[last + 1]) {
    std::size_t k = last;
    while (k > std::size_t(p) && U[k] >= U[last + 1]) --k;
    return k;
  }
  auto it = std::upper_bound(U.begin() + p, U.begin() + std::ptrdiff_t(last) + 1, u);
  return std::size_t(it - U.begin()) - 1;
}

// The p + 1 basis functions not zero at u in span k.
void basisFunctions(const std::vector<double>& U, int p, std::size_t k, double u, double* N) {
  double left[8], right[8];
  N[0] = 1;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - U[k + 1 - std::size_t(j)];
    right[j] = U[k + std::size_t(j)] - u;
    double saved = 0;
    for (int r = 0; r < j; ++r) {
      double den = right[r + 1] + left[j - r];
      double temp = den != 0 ? N[r] / den : 0;
      N[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    N[j] = saved;
  }
}

double curveSize(const std::vector<Point3d>& pts) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const auto& p : pts) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
  }
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

// A tolerance no finer than a billionth of the curve's size: finer would
// only multiply the points.
double usableTolerance(double tol, double size) { return std::max(tol, size * 1e-9 + 1e-300); }

}  // namespace

bool Nurbs3d::isValid() const {
  const std::size_t n = controlPoints.size();
  if (degree < 1 || degree > 7 || n < std::size_t(degree) + 1 || knots.size() != n + std::size_t(degree) + 1) return false;
  if (!weights.empty() && weights.size() != n) return false;
  for (double w : weights)
    if (!(w > 0) || !std::isfinite(w)) return false;
  for (std::size_t i = 0; i < knots.size(); ++i)
    if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
  for (const auto& p : controlPoints)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return startParam() < endParam();
}

Point3d Nurbs3d::pointAt(double u) const {
  const int p = degree;
  u = std::clamp(u, startParam(), endParam());
  const std::size_t k = findSpan(knots, p, controlPoints.size() - 1, u);
  double d[8][4];
  for (int j = 0; j <= p; ++j) {
    const std::size_t i = k - std::size_t(p) + std::size_t(j);
    const double w = weights.empty() ? 1.0 : weights[i];
    d[j][0] = controlPoints[i].x * w;
    d[j][1] = controlPoints[i].y * w;
    d[j][2] = controlPoints[i].z * w;
    d[j][3] = w;
  }
  for (int r = 1; r <= p; ++r)
    for (int j = p; j >= r; --j) {
      const std::size_t i = k - std::size_t(p) + std::size_t(j);
      const double den = knots[i + std::size_t(p - r) + 1] - knots[i];
      const double a = den != 0 ? (u - knots[i]) / den : 0;
      for (int c = 0; c < 4; ++c) d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
    }
  return {d[p][0] / d[p][3], d[p][1] / d[p][3], d[p][2] / d[p][3]};
}

std::vector<Point3d> flatten(const Nurbs3d& c, double tolerance) {
  if (!c.isValid()) return {};
  std::vector<double> breaks;
  for (double k : c.knots)
    if (k >= c.startParam() && k <= c.endParam() && (breaks.empty() || k > breaks.back())) breaks.push_back(k);
  const double tol = usableTolerance(tolerance, curveSize(c.controlPoints));
  return cutRange([&](double u) { return c.pointAt(u); }, breaks, 4, tol);
}

Nurbs3d interpolate(const std::vector<Point3d>& through) {
  std::vector<Point3d> Q;
  for (const auto& p : through)
    if (Q.empty() || !p.isEqualTo(Q.back())) Q.push_back(p);
  Nurbs3d c;
  if (Q.size() < 2) return c;
  const std::size_t m = Q.size(), n = m - 1;
  const int p = int(std::min<std::size_t>(3, n));
  // Parameters by chord length.
  std::vector<double> ub(m, 0.0);
  double total = 0;
  for (std::size_t k = 1; k < m; ++k) total += Q[k].distanceTo(Q[k - 1]);
  for (std::size_t k = 1; k < m; ++k) ub[k] = ub[k - 1] + Q[k].distanceTo(Q[k - 1]) / total;
  ub[n] = 1;
  // Knots averaged over the parameters.
  c.degree = p;
  c.knots.assign(std::size_t(p) + 1, 0.0);
  for (std::size_t j = 1; j + std::size_t(p) <= n; ++j) {
    double s = 0;
    for (std::size_t i = j; i < j + std::size_t(p); ++i) s += ub[i];
    c.knots.push_back(s / p);
  }
  c.knots.insert(c.knots.end(), std::size_t(p) + 1, 1.0);
  // The banded system: row k holds the basis functions at ub[k], in the
  // columns k - p to k + p (kept as offsets from k - p).
  const std::size_t width = 2 * std::size_t(p) + 1;
  std::vector<double> A(m * width, 0.0);
  auto at = [&](std::size_t r, std::size_t col) -> double& { return A[r * width + (col + std::size_t(p) - r)]; };
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t span = findSpan(c.knots, p, n, ub[k]);
    double N[8];
    basisFunctions(c.knots, p, span, ub[k], N);
    for (int j = 0; j <= p; ++j) {
      const std::size_t col = span - std::size_t(p) + std::size_t(j);
      if (col + std::size_t(p) >= k && col <= k + std::size_t(p)) at(k, col) = N[j];
    }
  }
  // Gaussian elimination without pivoting: the matrix is totally positive,
  // for which that is stable, and its fill stays within the band.
  std::vector<Point3d> P = Q;
  for (std::size_t col = 0; col < m; ++col) {
    const double piv = at(col, col);
    if (piv == 0) return Nurbs3d{};
    for (std::size_t r = col + 1; r <= std::min(n, col + std::size_t(p)); ++r) {
      const double f = at(r, col) / piv;
      if (f == 0) continue;
      for (std::size_t k = col; k <= std::min(n, col + std::size_t(p)); ++k) at(r, k) -= f * at(col, k);
      P[r] = P[r] - (P[col] - Point3d()) * f;
    }
  }
  for (std::size_t r = m; r-- > 0;) {
    Vector3d s = P[r] - Point3d();
    for (std::size_t k = r + 1; k <= std::min(n, r + std::size_t(p)); ++k) s = s - (P[k] - Point3d()) * at(r, k);
    P[r] = Point3d() + s / at(r, r);
  }
  c.controlPoints = std::move(P);
  return c;
}

namespace {

// The tangent directions at the two ends of a curve through the points
// (three or more), each from the five chords about its end, the missing
// ones beyond the ends carried on as the chords before them change: the
// weights of the two chords at the end follow how sharply the chords turn
// on either side of it.
void estimateEndTangents(const std::vector<Point3d>& P, Vector3d& start, Vector3d& end) {
  const std::size_t N = P.size();
  // q[j + 1] holds the chord q_j = P[j] - P[j - 1], for j from -1 to N + 1.
  std::vector<Vector3d> q(N + 3);
  auto at = [&](long j) -> Vector3d& { return q[std::size_t(j + 1)]; };
  for (long j = 1; j < long(N); ++j) at(j) = P[std::size_t(j)] - P[std::size_t(j - 1)];
  at(0) = at(1) * 2 - at(2);
  at(long(N)) = at(long(N) - 1) * 2 - at(long(N) - 2);
  at(long(N) + 1) = at(long(N)) * 2 - at(long(N) - 1);
  at(-1) = at(0) * 2 - at(1);
  auto tangent = [&](long k) {
    const double v1 = at(k - 1).cross(at(k)).length(), v2 = at(k + 1).cross(at(k + 2)).length();
    const double alpha = v1 + v2 > 0 ? v1 / (v1 + v2) : 0.5;
    return at(k) * (1 - alpha) + at(k + 1) * alpha;
  };
  start = tangent(0);
  end = tangent(long(N) - 1);
}

// Solves A x = b for a matrix whose rows hold their few entries from
// column lo on, by elimination with partial pivoting among the next rows
// (the rows of an interpolation reach no further than a few columns either
// side of the diagonal). False for a singular matrix.
struct SparseRow {
  std::size_t lo = 0;
  std::vector<double> v;
  double get(std::size_t c) const { return c >= lo && c - lo < v.size() ? v[c - lo] : 0.0; }
  void add(std::size_t c, double x) {
    if (c < lo) {
      v.insert(v.begin(), lo - c, 0.0);
      lo = c;
    }
    if (c - lo >= v.size()) v.resize(c - lo + 1, 0.0);
    v[c - lo] += x;
  }
};
bool solveBanded(std::vector<SparseRow>& A, std::vector<Vector3d>& b) {
  const std::size_t m = A.size();
  constexpr std::size_t kWindow = 8;
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < std::min(m, col + kWindow); ++r)
      if (std::fabs(A[r].get(col)) > std::fabs(A[pivot].get(col))) pivot = r;
    if (A[pivot].get(col) == 0) return false;
    std::swap(A[col], A[pivot]);
    std::swap(b[col], b[pivot]);
    const double piv = A[col].get(col);
    for (std::size_t r = col + 1; r < std::min(m, col + kWindow); ++r) {
      const double f = A[r].get(col) / piv;
      if (f == 0) continue;
      for (std::size_t c = col; c < A[col].lo + A[col].v.size(); ++c) A[r].add(c, -f * A[col].get(c));
      b[r] = b[r] - b[col] * f;
    }
  }
  for (std::size_t r = m; r-- > 0;) {
    Vector3d s = b[r];
    for (std::size_t c = r + 1; c < A[r].lo + A[r].v.size(); ++c) s = s - b[c] * A[r].get(c);
    b[r] = s / A[r].get(r);
  }
  return true;
}

}  // namespace

Nurbs3d interpolateFitPoints(const std::vector<Point3d>& through, const Vector3d* startTangent,
                             const Vector3d* endTangent) {
  std::vector<Point3d> Q;
  for (const auto& p : through)
    if (Q.empty() || !p.isEqualTo(Q.back())) Q.push_back(p);
  if (Q.size() < 2) return {};
  const std::size_t n = Q.size() - 1;
  constexpr int p = 3;
  // Parameters by chord length; the length of the chords is the length of
  // the end derivatives.
  std::vector<double> t(n + 1, 0.0);
  double total = 0;
  for (std::size_t k = 1; k <= n; ++k) total += Q[k].distanceTo(Q[k - 1]);
  if (!(total > 0) || !std::isfinite(total)) return {};
  for (std::size_t k = 1; k <= n; ++k) t[k] = t[k - 1] + Q[k].distanceTo(Q[k - 1]) / total;
  t[n] = 1;
  Vector3d d0 = Q[1] - Q[0], d1 = Q[n] - Q[n - 1];
  if (n >= 2) estimateEndTangents(Q, d0, d1);
  if (startTangent && !startTangent->isZeroLength(0)) d0 = *startTangent;
  if (endTangent && !endTangent->isZeroLength(0)) d1 = *endTangent;
  d0 = d0.normal() * total;
  d1 = d1.normal() * total;
  Nurbs3d c;
  c.degree = p;
  c.knots.assign(p + 1, 0.0);
  for (std::size_t k = 1; k < n; ++k) c.knots.push_back(t[k]);
  c.knots.insert(c.knots.end(), p + 1, 1.0);
  const std::size_t count = n + 3;
  // The rows: the curve through each point, and after the first and before
  // the last the end derivatives, P1 - P0 = d0 u4 / 3 and so at the end.
  std::vector<SparseRow> A;
  std::vector<Vector3d> b;
  A.reserve(count);
  b.reserve(count);
  for (std::size_t k = 0; k <= n; ++k) {
    if (k == n) {
      A.push_back({n + 1, {-1.0, 1.0}});
      b.push_back(d1 * ((1.0 - c.knots[c.knots.size() - p - 2]) / p));
    }
    const std::size_t span = findSpan(c.knots, p, count - 1, t[k]);
    double N[8];
    basisFunctions(c.knots, p, span, t[k], N);
    A.push_back({span - p, std::vector<double>(N, N + p + 1)});
    b.push_back(Q[k] - Point3d());
    if (k == 0) {
      A.push_back({0, {-1.0, 1.0}});
      b.push_back(d0 * (c.knots[p + 1] / p));
    }
  }
  if (!solveBanded(A, b)) return {};
  for (const Vector3d& v : b) c.controlPoints.push_back(Point3d() + v);
  if (!c.isValid()) return {};
  return c;
}

std::vector<Point3d> flattenEllipse(const Point3d& centre, const Vector3d& major, const Vector3d& minor, double t0,
                                    double t1, double tolerance) {
  if (!(t1 > t0)) return {};
  const double tol = usableTolerance(tolerance, major.length() + minor.length());
  const int quarters = std::max(1, int(std::ceil((t1 - t0) / (kPi / 4) - 1e-9)));
  std::vector<double> breaks;
  for (int i = 0; i <= quarters; ++i) breaks.push_back(i == quarters ? t1 : t0 + (t1 - t0) * i / quarters);
  return cutRange([&](double t) { return centre + major * std::cos(t) + minor * std::sin(t); }, breaks, 1, tol);
}

}  // namespace geom
