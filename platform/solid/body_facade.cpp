// The body modeller as its callers link it: every operation goes through
// the table of the kernel library (libkiv_solid_kernel.so, beside this
// library), loaded when the first body is made. Most commands never make
// one, and the exact-geometry kernel's own libraries are then never loaded:
// a program starts without them.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/solid/body.h"
#include "platform/solid/kernel_api.h"

namespace solid {

namespace {

std::mutex g_loadMutex;
std::atomic<const kernel::Api*> g_api{nullptr};

// The kernel library's path: beside the library this code is in.
std::string kernelPath() {
  Dl_info info{};
  const std::string name = "libkiv_solid_kernel.so";
  if (!::dladdr(reinterpret_cast<void*>(&kernelPath), &info) || !info.dli_fname) return name;
  return (std::filesystem::path(info.dli_fname).parent_path() / name).string();
}

// The kernel's table, the library loaded on the first call. A library that
// cannot be loaded throws ModellerUnavailable (each call tries again): the
// command that asked for a body fails with the reason.
const kernel::Api& api() {
  if (const kernel::Api* table = g_api.load(std::memory_order_acquire)) return *table;
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (const kernel::Api* table = g_api.load(std::memory_order_acquire)) return *table;
  const std::string path = kernelPath();
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    throw ModellerUnavailable("the body modeller cannot be loaded: " + std::string(why ? why : path));
  }
  auto entry = reinterpret_cast<decltype(&kiv_solid_kernel_api)>(::dlsym(lib, KIV_SOLID_KERNEL_ENTRY));
  const kernel::Api* table = entry ? entry() : nullptr;
  if (!table || table->version != kernel::kApiVersion) {
    ::dlclose(lib);
    throw ModellerUnavailable("the body modeller cannot be loaded: " + path + " is of another build");
  }
  // Kept loaded to the end: bodies hold the kernel's data and code.
  g_api.store(table, std::memory_order_release);
  return *table;
}

// A body that is not null was made by the kernel, so it is loaded.
const kernel::Api& loaded() { return *g_api.load(std::memory_order_acquire); }

}  // namespace

int Profile::edgeCount() const { return api().profileEdgeCount(*this); }

Body::Body() = default;
Body::~Body() = default;
Body::Body(const Body&) = default;
Body& Body::operator=(const Body&) = default;
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::Body(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Body Body::cone(const Point3d& base, const Vector3d& axis, double r1, double r2) {
  return api().cone(base, axis, r1, r2);
}
Body Body::sphere(const Point3d& centre, double radius) { return api().sphere(centre, radius); }
Body Body::torus(const Point3d& centre, const Vector3d& axis, const Vector3d& start, double bend, double r,
                 double angle) {
  return api().torus(centre, axis, start, bend, r, angle);
}
Body Body::extrusion(const Profile& profile, const Vector3d& v) { return api().extrusion(profile, v); }
Body Body::face(const Profile& profile) { return api().face(profile); }
Body Body::sweep(const Profile& profile, const std::vector<Point3d>& path, double endScale,
                 const std::vector<double>& pathBulges, const Vector3d& pathNormal) {
  return api().sweep(profile, path, endScale, pathBulges, pathNormal);
}
Body Body::loft(const Profile& start, const Profile& end, const MorphingMap& map) {
  return api().loft(start, end, map);
}
Body Body::revolve(const Profile& profile, const Point3d& axisPoint, const Vector3d& axisDir, double angle) {
  return api().revolve(profile, axisPoint, axisDir, angle);
}
Body Body::sweepArc(const Profile& profile, const Point3d& a, const Point3d& b, double bulge) {
  return api().sweepArc(profile, a, b, bulge);
}
Body Body::compound(const std::vector<Body>& parts) { return api().compound(parts); }

// Null bodies are answered here; a body that is not null was made by the
// loaded kernel.
Body& Body::operator+=(const Body& other) {
  if (impl_ || other.impl_) api().unite(*this, other);
  return *this;
}
Body& Body::operator*=(const Body& other) {
  if (impl_ || other.impl_) api().intersect(*this, other);
  return *this;
}
Body& Body::operator-=(const Body& other) {
  if (impl_ || other.impl_) api().subtract(*this, other);
  return *this;
}
void Body::cut(const Point3d& point, const Vector3d& normal) {
  if (impl_) loaded().cut(*this, point, normal);
}
void Body::transformBy(const Matrix3d& m) {
  if (impl_) loaded().transformBy(*this, m);
}

bool Body::isNull() const { return !impl_ || loaded().isNull(*this); }
int Body::edgeCount() const { return impl_ ? loaded().edgeCount(*this) : 0; }
int Body::faceCount() const { return impl_ ? loaded().faceCount(*this) : 0; }
double Body::volume() const { return impl_ ? loaded().volume(*this) : 0; }
double Body::area() const { return impl_ ? loaded().area(*this) : 0; }
bool Body::extents(Point3d& lo, Point3d& hi) const { return impl_ ? loaded().extents(*this, lo, hi) : false; }
bool Body::box(Point3d& lo, Point3d& hi) const { return impl_ ? loaded().box(*this, lo, hi) : false; }
Mesh Body::mesh(double deflection) const { return impl_ ? loaded().mesh(*this, deflection) : Mesh{}; }
FacetMesh Body::facets() const { return impl_ ? loaded().facets(*this) : FacetMesh{}; }
std::string Body::save() const { return impl_ ? loaded().save(*this) : std::string(); }
Body Body::load(const std::string& text) { return text.empty() ? Body() : api().load(text); }

void FailNextOperations(int n) { api().failNextOperations(n); }
BooleanStats& Stats() { return api().stats(); }

}  // namespace solid
