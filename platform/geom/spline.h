// Free-form curves as points along them: a NURBS curve (the spline of a
// drawing) evaluated and cut into chords that stay within a tolerance of it,
// a cubic through given points for splines known only by those, and an
// ellipse arc cut the same way.
#pragma once

#include <vector>

#include "platform/geom/geom.h"

namespace geom {

struct Nurbs3d {
  int degree = 3;
  std::vector<double> knots;      // controlPoints.size() + degree + 1 of them, never decreasing
  std::vector<Point3d> controlPoints;
  std::vector<double> weights;    // empty, or one per control point (all 1: a plain B-spline)

  // Whether the data describe a curve that can be evaluated.
  bool isValid() const;
  // The point at parameter u (clamped to the knots' valid range).
  Point3d pointAt(double u) const;
  double startParam() const { return knots[std::size_t(degree)]; }
  double endParam() const { return knots[knots.size() - 1 - std::size_t(degree)]; }
};

// Points along the curve from its start to its end, each chord between two
// of them within `tolerance` of the curve; empty for an invalid curve.
std::vector<Point3d> flatten(const Nurbs3d& curve, double tolerance);

// The cubic curve through the given points (parameters by chord length,
// knots averaged), or, for two or three points, the curve of lower degree.
// Points repeated in a row count once. Invalid (no control points) when
// fewer than two distinct points are given.
Nurbs3d interpolate(const std::vector<Point3d>& through);

// The curve CAD programs draw through a spline's fit points: a cubic
// through them with chord-length parameters, the inner parameters as its
// knots, and the given end tangents (their directions; the curve's own
// first derivatives at the ends are as long as its polygon through the
// points). A tangent not given, or of no length, is estimated from the five
// points about that end. Points repeated in a row count once. Invalid when
// fewer than two distinct points are given.
Nurbs3d interpolateFitPoints(const std::vector<Point3d>& through, const Vector3d* startTangent = nullptr,
                             const Vector3d* endTangent = nullptr);

// Points along the ellipse arc centre + major cos(t) + minor sin(t), t from
// t0 to t1 (t1 > t0), the chords within `tolerance` of it.
std::vector<Point3d> flattenEllipse(const Point3d& centre, const Vector3d& major, const Vector3d& minor, double t0,
                                    double t1, double tolerance);

}  // namespace geom
