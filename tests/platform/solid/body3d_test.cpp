// The 3D body entity in a drawing and in a saved file.
#include "platform/cad/body3d.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/cad/database.h"
#include "platform/cad/tables.h"

namespace fs = std::filesystem;
using namespace cad;

namespace {

// Builds a closed square of side w in the z = 0 plane, with one corner at the origin and four
// straight edges (every bulge 0).
solid::Profile square(double w) {
  solid::Profile p;
  p.vertices = {{0, 0, 0}, {w, 0, 0}, {w, w, 0}, {0, w, 0}};
  p.bulges.assign(4, 0);
  return p;
}

// Runs the checker script on the saved file through the shell, with the path in single quotes and
// stderr merged into stdout, and appends everything it prints to out. Returns -1 when the pipe
// cannot be opened, and otherwise the pclose status, which is 0 only when the script exits with 0.
int runPython(const fs::path& file, std::string& out) {
  std::string cmd = "/usr/bin/python3 " + std::string(KIV_SOURCE_DIR) + "/tests/platform/solid/check_bodies.py '" +
                    file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p);
}

}  // namespace

// The box runs from z 0 to 300, and the cone on its top reaches z 500; moved by 1000 in x, its
// extents become min x 1000 and max z 500, as checked below.
TEST(Body3d, SavedAsAMeshAndReadBackAsTheSameBody) {
  Database db;
  // The application name is registered first, so that the 1001 group in the extended data below
  // names a known application.
  ASSERT_EQ(db.registerApp(L"编号"), Status::Ok);
  solid::Body b = solid::Body::sphere({0, 0, 500}, 500);
  b.cut({0, 0, 100}, {0, 0, 1});
  solid::Body box = solid::Body::extrusion(square(200), {0, 0, 300});
  box += solid::Body::cone({100, 100, 300}, {0, 0, 200}, 50, 0);
  auto e1 = std::make_unique<Body3d>(b);
  auto e2 = std::make_unique<Body3d>(box);
  e2->setColorIndex(1);
  ObjectId id1, id2;
  ASSERT_EQ(db.appendToModelSpace(std::move(e1), &id1), Status::Ok);
  ASSERT_EQ(db.appendToModelSpace(std::move(e2), &id2), Status::Ok);
  {
    ObjectPtr<Body3d> e(id2, OpenMode::ForWrite);
    ASSERT_EQ(e.status(), Status::Ok);
    ASSERT_EQ(e->transformBy(Matrix3d::translation({1000, 0, 0})), Status::Ok);
    ASSERT_EQ(e->setXData({{1001, std::wstring(L"编号")}, {1000, std::wstring(L"箱-1")}}), Status::Ok);
  }
  // The process id in the directory name keeps concurrent runs of the test from sharing files.
  fs::path dir = fs::temp_directory_path() / ("kiv_body3d_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "bodies.dxf";
  ASSERT_EQ(db.saveAs(file), Status::Ok);

  Database back;
  ASSERT_EQ(back.readDxfFile(file), Status::Ok) << back.lastFileError();
  ObjectIdArray ids = back.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 2u);
  // The wanted volumes come from the bodies as built in memory, in the order they were appended,
  // so read-back entity i is matched against the body appended i-th.
  const double want[] = {b.volume(), box.volume()};
  for (std::size_t i = 0; i < 2; ++i) {
    ObjectPtr<Body3d> e(ids[i], OpenMode::ForRead);
    ASSERT_EQ(e.status(), Status::Ok);
    EXPECT_NEAR(e->body().volume(), want[i], want[i] * 1e-9);
  }
  ObjectPtr<Body3d> moved(ids[1], OpenMode::ForRead);
  Extents3d ext;
  ASSERT_EQ(moved->getGeomExtents(ext), Status::Ok);
  EXPECT_NEAR(ext.minPoint.x, 1000, 1e-6);
  EXPECT_NEAR(ext.maxPoint.z, 500, 1e-6);
  EXPECT_EQ(moved->colorIndex(), 1);
  ValueChain x = moved->xData(L"编号");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[1].str(), L"箱-1");

  // Checks the file with the script only where the interpreter exists. The script prints, for each
  // mesh, its layer, vertex count and face count, and two meshes are expected.
  if (fs::exists("/usr/bin/python3")) {
    std::string out;
    ASSERT_EQ(runPython(file, out), 0) << out;
    std::istringstream lines(out);
    std::string layer;
    int verts = 0, faces = 0, meshes = 0;
    while (lines >> layer >> verts >> faces) {
      ++meshes;
      EXPECT_GT(verts, 10);
      EXPECT_GT(faces, 10);
    }
    EXPECT_EQ(meshes, 2) << out;
  }
  fs::remove_all(dir);
}

TEST(Body3d, FacesFollowTheBody) {
  // A 10 by 10 by 10 box; after scaling by 2, the top corners lie at z 20.
  Body3d e(solid::Body::extrusion(square(10), {0, 0, 10}));
  const Solid3d::Body& f = e.faces();
  EXPECT_EQ(f.faces.size(), 6u);  // a quad per side on eight shared corners
  EXPECT_EQ(f.vertices.size(), 8u);
  ASSERT_EQ(e.transformBy(Matrix3d::scaling(2)), Status::Ok);
  double zmax = 0;
  for (const auto& p : e.faces().vertices) zmax = std::max(zmax, p.z);
  EXPECT_NEAR(zmax, 20, 1e-9);
  Body3d empty;
  EXPECT_TRUE(empty.isNull());
  Extents3d ext;
  // A body holding nothing has no extents, so the call reports NotApplicable.
  EXPECT_EQ(empty.getGeomExtents(ext), Status::NotApplicable);
}

// Corners are written by the mesh's own records, not the writer's general
// conversion of reals: wherever a body lies (fractions, negatives, whole
// numbers that read shorter with an exponent, beyond where corners are
// written specially), each coordinate is the text the general conversion
// gives, and the handle seed patched into the header is the next handle.
TEST(Body3d, MeshCornersAreWrittenAsAnyRealAndTheSeedFollowsTheRecords) {
  Database db;
  const Point3d places[] = {{0, 0, 0},          {-0.5, 123.456, -7},   {100000, -250000, 3},
                            {99999.9995, 1e5, -1e5}, {1.5e6, 2.25e7, 0.001}, {1.2e9, -3e9, 12.5}};
  // Places 240 cones in all, six places with 40 cones each, spaced 3000 apart in x.
  for (const Point3d& at : places)
    for (int i = 0; i < 40; ++i)  // enough records to carry the seed past a digit
      ASSERT_EQ(db.appendToModelSpace(std::make_unique<Body3d>(
                    solid::Body::cone({at.x + 3000.0 * i, at.y, at.z}, {0, 0, 100}, 16, 16))),
                Status::Ok);
  const std::string text = db.dxfText();
  ASSERT_FALSE(text.empty());
  std::istringstream in(text);
  std::string code, value, type;
  std::uint64_t maxHandle = 0, seed = 0;
  int corners = 0;
  bool seedNext = false;
  // The DXF text alternates a group-code line with a value line, and type keeps the value of the
  // most recent group 0.
  while (std::getline(in, code) && std::getline(in, value)) {
    const int c = std::stoi(code);
    if (c == 0) type = value;
    if (c == 5 && seedNext) seed = std::stoull(value, nullptr, 16);
    else if (c == 5) maxHandle = std::max<std::uint64_t>(maxHandle, std::stoull(value, nullptr, 16));
    // Set only for the pair straight after "$HANDSEED", so the handle group that follows is read
    // as the seed rather than as a record's handle.
    seedNext = c == 9 && value == "$HANDSEED";
    if (type != "VERTEX" || (c != 10 && c != 20 && c != 30)) continue;
    char want[64];
    // Expected text is the shortest round-trip form. For example, 3 gives "3" and then gains ".0",
    // while 100000 gives "1e+05" and is kept as it is.
    char* end = std::to_chars(want, want + 40, std::strtod(value.c_str(), nullptr)).ptr;
    if (std::string_view(want, std::size_t(end - want)).find_first_of(".e") == std::string_view::npos) {
      *end++ = '.';
      *end++ = '0';
    }
    EXPECT_EQ(value, std::string(want, end)) << "code " << c;
    ++corners;
  }
  // The 240 cones must carry more than 240 × 28 corners × 3 coordinates − 1, that is, at least
  // 20160 checked values.
  EXPECT_GT(corners, 6 * 40 * 28 * 3 - 1);
  // The seed must be one past the largest handle written in any record.
  EXPECT_EQ(seed, maxHandle + 1);
}
