// The linework a designer draws runs with, as the linear conversions read
// it: lines, arcs, lightweight and 2D polylines with their bulges, and
// splines, ellipse arcs and fitted 2D polylines followed by tangent arcs.
#pragma once

#include <string>

#include "module/toolkit/entities.h"
#include "platform/cad/object.h"


// How far a chord or an arc may stray from the spline or ellipse it stands
// for.
inline constexpr double kCurveChordTolerance = 1.0;

// The host class names of run linework ("AcDbLine", "AcDb2dPolyline",
// "AcDbSpline", ...).
bool IsLineworkClass(const std::wstring& className);

// The vertices of a source entity drawn as a run, with the bulge of the
// segment from each: a line or an arc gives its two ends, a polyline (of
// either kind) its vertices (a closed one as a ring). A spline (by its
// control points, or by its fit points alone), an ellipse arc or a 2D
// polyline fitted to its vertices gives the ends of tangent arcs along its
// curve, each within the tolerance of it, each leaving the one before along
// its end direction: one bent pipe, with no corner along it; oneCurve is
// then set. False for any other entity, and for a spline whose data make no
// curve.
bool GetRunSourceVertices(const cad::Entity* ent, PointList& points, BulgeList& bulges, bool* oneCurve = nullptr);

// The kind of a source entity as the command line names it: its name in a
// drawing exchange file ("LINE", "SPLINE", "ELLIPSE", "INSERT", ...).
std::wstring SourceKindText(cad::Kind kind);

// Whether every point lies within the drawing's range (each coordinate
// within +-ed::kMaxCoordinate, as the prompts take them): a source beyond
// it (a coordinate of 1e20, say) belongs to no building and is not
// converted.
bool SourceWithinDrawing(const PointList& points);

// Names on the command line the source entities left unconverted for lying
// beyond the drawing's range; nothing when there are none.
void ReportSourcesOutsideDrawing(const cad::ObjectIdArray& ids);

// The points of a spline along its curve (a rational B-spline of its
// degree, knots, weights and control points, or the cubic through its fit
// points when it has no control points), its chords within the tolerance;
// empty when its data do not make a curve.
PointList FlattenSpline(const cad::Entity* spline, double tolerance = kCurveChordTolerance);
