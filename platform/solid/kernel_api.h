// The table through which the body modeller's facade (body_facade.cpp, in
// libkiv_solid) reaches its implementation on the exact-geometry kernel
// (body.cpp, in libkiv_solid_kernel, loaded on first use). Private to the
// two libraries.
#pragma once

#include "platform/solid/body.h"

namespace solid::kernel {

// Bumped whenever the table changes: a kernel library of another build is
// refused rather than called through the wrong slots.
inline constexpr int kApiVersion = 1;

struct Api {
  int version;
  int (*profileEdgeCount)(const Profile&);
  Body (*cone)(const Point3d&, const Vector3d&, double, double);
  Body (*sphere)(const Point3d&, double);
  Body (*torus)(const Point3d&, const Vector3d&, const Vector3d&, double, double, double);
  Body (*extrusion)(const Profile&, const Vector3d&);
  Body (*face)(const Profile&);
  Body (*sweep)(const Profile&, const std::vector<Point3d>&, double, const std::vector<double>&, const Vector3d&);
  Body (*loft)(const Profile&, const Profile&, const MorphingMap&);
  Body (*revolve)(const Profile&, const Point3d&, const Vector3d&, double);
  Body (*sweepArc)(const Profile&, const Point3d&, const Point3d&, double);
  Body (*compound)(const std::vector<Body>&);
  void (*unite)(Body&, const Body&);
  void (*intersect)(Body&, const Body&);
  void (*subtract)(Body&, const Body&);
  void (*cut)(Body&, const Point3d&, const Vector3d&);
  void (*transformBy)(Body&, const Matrix3d&);
  bool (*isNull)(const Body&);
  int (*edgeCount)(const Body&);
  int (*faceCount)(const Body&);
  double (*volume)(const Body&);
  double (*area)(const Body&);
  bool (*extents)(const Body&, Point3d&, Point3d&);
  bool (*box)(const Body&, Point3d&, Point3d&);
  Mesh (*mesh)(const Body&, double);
  FacetMesh (*facets)(const Body&);
  std::string (*save)(const Body&);
  Body (*load)(const std::string&);
  void (*failNextOperations)(int);
  BooleanStats& (*stats)();
};

}  // namespace solid::kernel

// The kernel library's one exported symbol: its table.
extern "C" const solid::kernel::Api* kiv_solid_kernel_api();
#define KIV_SOLID_KERNEL_ENTRY "kiv_solid_kernel_api"
