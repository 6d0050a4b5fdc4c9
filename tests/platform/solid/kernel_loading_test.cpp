// The modeller's kernel library is loaded by the first body made, from
// beside the library callers link; where it is missing, making a body fails
// with the reason instead of a failed operation on a body.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/solid/body.h"

namespace fs = std::filesystem;

namespace {

fs::path facadePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&solid::FailNextOperations), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

bool kernelLoaded() {
  const fs::path kernel = facadePath().parent_path() / "libkiv_solid_kernel.so";
  void* h = dlopen(kernel.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// In a process of its own (the test program run again for this test alone),
// so that no body made by another test has loaded the kernel already.
void checkLoadedOnlyByTheFirstBody() {
  if (kernelLoaded()) std::exit(2);
  solid::Body none, copy = none;
  copy += none;
  copy.transformBy(geom::Matrix3d::translation({1, 2, 3}));
  geom::Point3d lo, hi;
  if (!copy.isNull() || copy.volume() != 0 || copy.extents(lo, hi) || !copy.save().empty() ||
      !solid::Body::load("").isNull() || kernelLoaded())
    std::exit(3);
  solid::Body cone = solid::Body::cone({0, 0, 0}, {0, 0, 10}, 2, 2);
  if (!kernelLoaded() || cone.isNull()) std::exit(4);
  std::exit(0);
}

}  // namespace

TEST(SolidKernelLoading, NullBodiesNeedNoKernelAndTheFirstBodyLoadsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkLoadedOnlyByTheFirstBody(), testing::ExitedWithCode(0), "");
}

TEST(SolidKernelLoading, AMissingKernelFailsWithItsReasonEveryTime) {
  // A copy of the facade in a folder without the kernel library beside it.
  const fs::path dir = fs::temp_directory_path() / ("kiv_solid_facade_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "libkiv_solid.so";
  fs::copy_file(facadePath(), copy, fs::copy_options::overwrite_existing);
  void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Cone = solid::Body (*)(const geom::Point3d&, const geom::Vector3d&, double, double);
  auto cone = reinterpret_cast<Cone>(dlsym(lib, "_ZN5solid4Body4coneERKN4geom7Point3dERKNS1_8Vector3dEdd"));
  ASSERT_NE(cone, nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      cone({0, 0, 0}, {0, 0, 10}, 2, 2);
      ADD_FAILURE() << "a body was made without the kernel";
    } catch (const solid::ModelError&) {
      ADD_FAILURE() << "taken for a failed operation";
    } catch (const solid::ModellerUnavailable& e) {
      EXPECT_NE(std::string(e.what()).find("the body modeller cannot be loaded"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("libkiv_solid_kernel.so"), std::string::npos) << e.what();
    }
  }
  dlclose(lib);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
