// Drawings holding what real files hold (xrecords with 102 groups, a
// dimension style naming its text style, hatch boundaries of every edge kind,
// an ellipse of ratio above 1, blocks, layer colours, object data through the
// 1000 range, complex linetypes, comments, handles of any size, angles and
// object coordinates as written), made with ezdxf: each is opened, saved,
// compared with ezdxf's reading of the original, and opened and saved again
// byte for byte the same. Malformed variants (a stated count one off) are
// read as ezdxf reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>

#include "platform/cad/cad.h"
#include "tests/platform/cad/dxf_test_support.h"
#include "tests/support/missing_part.h"

using namespace cad;
namespace fs = std::filesystem;

namespace {

fs::path tempDir() { return cadtest::scratchDir("cad_keep_tmp"); }

int runKeep(const std::vector<std::string>& args, std::string& out) {
  return cadtest::runPython("ezdxf_keep.py", {args.begin(), args.end()}, out);
}

bool mentions(const std::vector<std::string>& notices, const std::string& what) {
  for (const auto& n : notices)
    if (n.find(what) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& notices) {
  std::string r;
  for (const auto& n : notices) r += n + "\n";
  return r;
}

// Where two texts first differ, by line, with a few lines of each from there.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0, line = 1;
  while (i < a.size() && i < b.size() && a[i] == b[i]) line += a[i++] == '\n';
  if (i == a.size() && i == b.size()) return "";
  const std::size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t at = from == std::string::npos ? 0 : from + 1;
  return "line " + std::to_string(line) + ":\n" + a.substr(at, 120) + "\n---- became ----\n" + b.substr(at, 120);
}

template <class T>
ObjectPtr<T> firstOf(const Database& db) {
  for (ObjectId id : db.modelSpaceEntities()) {
    ObjectPtr<T> p(id, OpenMode::ForRead);
    if (p) return p;
  }
  return ObjectPtr<T>();
}

}  // namespace

TEST(DxfKeepWhole, RealFileContentsSurviveOpenAndSave) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python";
  struct Case {
    const char* name;
    const char* notice;  // a notice the load must give, or null for none
    std::function<void(const Database&)> check;
    bool exact = false;  // every number compared exactly
  };
  const Case cases[] = {
      {"xrecord102", nullptr, nullptr},
      {"dimstyle340", "group 340: \"Standard\" names a record; its handle was written", nullptr},
      {"hatch_circle", nullptr,
       [](const Database& db) {
         auto h = firstOf<Hatch>(db);
         ASSERT_TRUE(h);
         ASSERT_EQ(h->loops().size(), 1u);
         ASSERT_EQ(h->loops()[0].edges.size(), 1u);
         EXPECT_EQ(h->loops()[0].edges[0].type, Hatch::Edge::kArc);
         EXPECT_NEAR(h->area(), geom::kPi * 4, 1e-9);
       }},
      {"hatch_ellipse", nullptr,
       [](const Database& db) {
         auto h = firstOf<Hatch>(db);
         ASSERT_TRUE(h);
         ASSERT_EQ(h->loops().size(), 1u);
         EXPECT_EQ(h->loops()[0].edges[0].type, Hatch::Edge::kEllipse);
         EXPECT_NEAR(h->area(), geom::kPi * 17 * 0.5, 0.05);  // by chords
       }},
      {"hatch_spline", nullptr,
       [](const Database& db) {
         auto h = firstOf<Hatch>(db);
         ASSERT_TRUE(h);
         ASSERT_EQ(h->loops().size(), 1u);
         ASSERT_EQ(h->loops()[0].edges.size(), 2u);
         EXPECT_EQ(h->loops()[0].edges[0].type, Hatch::Edge::kSpline);
       }},
      {"hatch_two_loops", nullptr,
       [](const Database& db) {
         // One path closing two squares: two loops, the second continuing
         // the first's path; then a polyline path.
         auto h = firstOf<Hatch>(db);
         ASSERT_TRUE(h);
         ASSERT_EQ(h->loops().size(), 3u);
         EXPECT_FALSE(h->loops()[0].samePath);
         EXPECT_TRUE(h->loops()[1].samePath);
         EXPECT_TRUE(h->loops()[2].edges.empty());
         EXPECT_EQ(h->loops()[0].vertices.size(), 4u);
         EXPECT_EQ(h->loops()[1].vertices.size(), 4u);
       }},
      {"ellipse_ratio2", "ELLIPSE with a ratio above 1 written with its axes swapped",
       [](const Database& db) {
         auto e = firstOf<Ellipse>(db);
         ASSERT_TRUE(e);
         EXPECT_NEAR(e->radiusRatio(), 0.5, 1e-15);
         // The same curve: its ends where the file's parameters put them.
         auto at = [](double t) {
           return Point3d(1 - 20 * std::cos(t) + 40 * std::sin(t), 2 - 20 * std::cos(t) - 40 * std::sin(t), 0);
         };
         Point3d s, f;
         e->getStartPoint(s);
         e->getEndPoint(f);
         EXPECT_TRUE(s.isEqualTo(at(0.3), 1e-9)) << s.x << "," << s.y;
         EXPECT_TRUE(f.isEqualTo(at(2.0), 1e-9)) << f.x << "," << f.y;
       }},
      {"two_blocks", nullptr, nullptr},
      // Records written back as they were read: a TRACE stays one.
      {"trace", nullptr,
       [](const Database& db) {
         std::vector<bool> traces;
         for (ObjectId id : db.modelSpaceEntities())
           if (ObjectPtr<Solid2d> s(id, OpenMode::ForRead); s) traces.push_back(s->isTrace());
         EXPECT_EQ(traces, (std::vector<bool>{true, false}));
       },
       true},
      // A vertex of no width in a polyline of default widths keeps its own.
      {"zero_width_vertex", nullptr,
       [](const Database& db) {
         auto p = firstOf<Polyline2d>(db);
         ASSERT_TRUE(p);
         ASSERT_EQ(p->numVerts(), 3u);
         const double widths[][2] = {{0.5, 0.25}, {0, 0}, {0.5, 0.25}};
         for (unsigned i = 0; i < 3; ++i) {
           EXPECT_EQ(p->vertices()[i].startWidth, widths[i][0]) << i;
           EXPECT_EQ(p->vertices()[i].endWidth, widths[i][1]) << i;
         }
       },
       true},
      // A shape file's style without a handle is kept, with one, for the
      // SHAPE drawn from it.
      {"shape_style", "1 SHAPE record(s) of a kind we do not model were kept as they are",
       [](const Database& db) {
         const std::string text = db.dxfText();
         const std::size_t file = text.find("\nltypeshp.shx\n");
         ASSERT_NE(file, std::string::npos);
         const std::size_t record = text.rfind("\nSTYLE\n", file);
         ASSERT_NE(record, std::string::npos);
         EXPECT_TRUE(text.substr(record).starts_with("\nSTYLE\n  5\n")) << text.substr(record, 40);
       },
       true},
      // A dimension style's arrow blocks, named by name before 2000 (ezdxf
      // compares their names).
      {"dimstyle_arrows", nullptr, nullptr, true},
      // Two text styles of one name up to case: the first is kept, and the
      // text and the dimension style naming the second name it.
      {"case_twins", "two text styles named \"Standard\" and \"STANDARD\": the first was kept",
       [](const Database& db) {
         auto t = firstOf<Text>(db);
         ASSERT_TRUE(t);
         EXPECT_EQ(t->textStyle(), db.textStyleId(L"Standard"));
         const std::string text = db.dxfText(), rec = "\nAcDbTextStyleTableRecord\n";
         const std::size_t first = text.find(rec);
         EXPECT_NE(first, std::string::npos);
         EXPECT_EQ(text.find(rec, first + 1), std::string::npos);  // one text style
       },
       true},
      // The extents of a turned block's ellipse, saved twice alike.
      {"turned_block_ellipse", nullptr, nullptr, true},
      {"layer_colours", "layer \"ZERO_COLOUR\" of colour 0, which a layer cannot have, made colour 7",
       [](const Database& db) {
         ObjectPtr<LayerRecord> l(db.layerId(L"TRUE_COLOUR"), OpenMode::ForRead);
         ASSERT_TRUE(l);
         EXPECT_TRUE(l->color().isByRgb());
         EXPECT_EQ(l->color().rgb().packed(), 0x3366CCu);
         EXPECT_EQ(l->color().colorIndex(), 3);
       }},
      {"object_data", nullptr, nullptr, true},
      {"big_handles", nullptr,
       [](const Database& db) {
         auto l = firstOf<Line>(db);
         ASSERT_TRUE(l);
         EXPECT_EQ(l->handle().textUtf8(), "8000000000000001");
       },
       true},
      {"header_comment", nullptr, nullptr, true},
      {"complex_linetypes", nullptr, nullptr, true},
      {"meshes", nullptr, nullptr, true},
      {"numbers", nullptr,
       [](const Database& db) {
         auto b = firstOf<BlockReference>(db);
         ASSERT_TRUE(b);
         EXPECT_EQ(b->rotation(), 2 * geom::kPi);
       },
       true},
      // The handles the pointers name are compared by ezdxf (layouts, records).
      {"handleless_records", "block record without a handle given the one its block or layout names, 3 times",
       nullptr, true},
      // Names no user could type are kept as the file wrote them.
      {"odd_names", nullptr,
       [](const Database& db) {
         for (const wchar_t* name : {L"*LIGHTS", L" lead", L"trail ", L"A:B:C", L"why?"})
           EXPECT_FALSE(db.layerId(name).isNull()) << std::string(name, name + std::wcslen(name));  // ASCII names
         EXPECT_FALSE(db.blockId(L"2/2-directional valve").isNull());
         auto b = firstOf<BlockReference>(db);
         ASSERT_TRUE(b);
         EXPECT_EQ(b->blockName(), L"2/2-directional valve");
       },
       true},
      // Extended data on text styles, a layer, a linetype and a BLOCK.
      {"record_xdata", nullptr, nullptr, true},
      {"polyface_small_faces", nullptr,
       [](const Database& db) {
         auto m = firstOf<PolyfaceMesh>(db);
         ASSERT_TRUE(m);
         ASSERT_EQ(m->faces().size(), 3u);
         EXPECT_EQ(m->faces()[0], (PolyfaceMesh::Face{1, 2, 0, 0}));
         EXPECT_EQ(m->faces()[1], (PolyfaceMesh::Face{3, 0, 0, 0}));
         EXPECT_EQ(m->faces()[2], (PolyfaceMesh::Face{1, 2, -4, 0}));
       },
       true},
      // Curve- and spline-fit polylines: what is drawn is the fitted curve,
      // the frame rides along.
      {"spline_fit_polyline", nullptr,
       [](const Database& db) {
         auto p = firstOf<Polyline2d>(db);
         ASSERT_TRUE(p);
         ASSERT_EQ(p->numVerts(), 7u);
         EXPECT_TRUE(p->vertices()[6].position.isEqualTo(Point3d(9, 0.6, 0)));
         EXPECT_EQ(p->elevation(), 1.25);
       },
       true},
      {"smoothed_mesh_order", nullptr,
       [](const Database& db) {
         auto m = firstOf<PolygonMesh>(db);
         ASSERT_TRUE(m);
         ASSERT_EQ(m->vertices().size(), 9u);
         EXPECT_TRUE(m->vertices()[8].isEqualTo(Point3d(2, 2, 1)));
         ASSERT_TRUE(m->surface());
         EXPECT_EQ(m->surface()->vertices.size(), 6u);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path original = tempDir() / (std::string(c.name) + ".dxf");
    std::string out;
    ASSERT_EQ(runKeep({"make", c.name, original.string()}, out), 0) << out;
    Database db;
    ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
    if (c.notice) EXPECT_TRUE(mentions(db.lastFileNotices(), c.notice)) << joined(db.lastFileNotices());
    else EXPECT_EQ(joined(db.lastFileNotices()), "");
    if (c.check) c.check(db);
    const fs::path saved = tempDir() / (std::string(c.name) + ".DWG");
    ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
    out.clear();
    std::vector<std::string> compare{"compare", original.string(), saved.string()};
    if (c.exact) compare.push_back("exact");
    EXPECT_EQ(runKeep(compare, out), 0) << out;
    // Opened and saved again: the same bytes, and nothing to repair (the
    // records of kinds not modelled are named at every reading).
    Database back;
    ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
    std::vector<std::string> again;
    for (const auto& n : db.lastFileNotices())
      if (n.ends_with("were kept as they are")) again.push_back(n);
    EXPECT_EQ(joined(back.lastFileNotices()), joined(again));
    if (c.check) c.check(back);
    EXPECT_EQ(firstDifference(cadtest::slurp(saved), back.dxfText()), "");
  }
}

// A count the file states one off from the groups that follow it (vertices,
// edges, boundary paths, knots, control points): the groups win, as in
// ezdxf's reading, the record is named in a notice, and the save holds what
// ezdxf read from the malformed file.
TEST(DxfKeepWhole, StatedCountsGiveWayToTheGroups) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python (/usr/bin/python3)";
  for (const char* name : {"polyline_vertices_up", "polyline_vertices_down", "edges_up", "edges_down", "loops_up",
                           "loops_down", "knots_up", "control_up"}) {
    SCOPED_TRACE(name);
    const fs::path original = tempDir() / (std::string("variant_") + name + ".dxf");
    std::string out;
    ASSERT_EQ(runKeep({"variant", name, original.string()}, out), 0) << out;
    Database db;
    ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
    EXPECT_TRUE(mentions(db.lastFileNotices(), "held were read and the count repaired"))
        << joined(db.lastFileNotices());
    EXPECT_TRUE(mentions(db.lastFileNotices(), "line ")) << joined(db.lastFileNotices());
    const fs::path saved = tempDir() / (std::string("variant_") + name + ".DWG");
    ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
    out.clear();
    EXPECT_EQ(runKeep({"compare", original.string(), saved.string()}, out), 0) << out;
  }
}

// A smoothed polygon mesh keeps its control mesh and the surface fitted to
// it (kind, density, fitted vertices): the save holds what ezdxf reads from
// the original, and saved again is the same.
TEST(DxfKeepWhole, ASmoothedPolygonMeshKeepsItsControlMesh) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python (/usr/bin/python3)";
  const fs::path original = tempDir() / "smoothed_mesh.dxf";
  std::string out;
  ASSERT_EQ(runKeep({"make", "smoothed_mesh", original.string()}, out), 0) << out;
  Database db;
  ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
  EXPECT_EQ(joined(db.lastFileNotices()), "");
  auto m = firstOf<PolygonMesh>(db);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mSize(), 3);
  EXPECT_EQ(m->nSize(), 3);
  ASSERT_EQ(m->vertices().size(), 9u);
  EXPECT_TRUE(m->vertices()[8].isEqualTo(Point3d(2, 2, 4)));
  ASSERT_TRUE(m->surface());
  EXPECT_EQ(m->surface()->type, 6);
  EXPECT_EQ(m->surface()->mDensity, 2);
  EXPECT_EQ(m->surface()->nDensity, 2);
  ASSERT_EQ(m->surface()->vertices.size(), 4u);
  EXPECT_TRUE(m->surface()->vertices[3].isEqualTo(Point3d(2, 2, 0.5)));
  const fs::path saved = tempDir() / "smoothed_mesh.DWG";
  ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
  out.clear();
  EXPECT_EQ(runKeep({"compare", original.string(), saved.string(), "exact"}, out), 0) << out;
  Database back;
  ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
  EXPECT_EQ(firstDifference(cadtest::slurp(saved), back.dxfText()), "");
  // A changed control mesh no longer has the surface fitted to the old one.
  const ObjectId id = m->objectId();
  m = ObjectPtr<PolygonMesh>();
  ObjectPtr<PolygonMesh> w(id, OpenMode::ForWrite);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->set(2, 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}), Status::Ok);
  EXPECT_FALSE(w->surface());
}

// A block record without a handle whose block and layout name a number
// another record holds: it gets a new handle, its layout is pointed at it
// with a notice, and another reader finds each layout's block in the save.
TEST(DxfKeepWhole, ARecordWithoutAHandleTakesItsLayoutAlong) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python (/usr/bin/python3)";
  const fs::path original = tempDir() / "handleless_taken.dxf";
  std::string out;
  ASSERT_EQ(runKeep({"make", "handleless_taken", original.string()}, out), 0) << out;
  Database db;
  ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
  EXPECT_TRUE(mentions(db.lastFileNotices(), "block record without a handle given a new one, which its layout now names"))
      << joined(db.lastFileNotices());
  const fs::path saved = tempDir() / "handleless_taken.DWG";
  ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
  out.clear();
  EXPECT_EQ(runKeep({"layouts", saved.string()}, out), 0) << out;
  EXPECT_EQ(out, "Model *Model_Space\nLayout1 *Paper_Space\nerrors 0\n");
  Database back;
  ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
  EXPECT_EQ(joined(back.lastFileNotices()), "");
  EXPECT_EQ(firstDifference(cadtest::slurp(saved), back.dxfText()), "");
}

// Handles never run out: a drawing whose handles reach the top of the range,
// and an entities-only file that gives every entity the same handle, open
// (with one notice saying so), take new entities and save; no handle is
// written twice, and the save opens again and saves to the same bytes.
TEST(DxfKeepWhole, HandlesNeverRunOut) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python";
  const struct {
    const char* name;
    const char* notice;
    std::size_t entities;
  } cases[] = {
      {"top_handseed", "the file's handles reach the top of their range", 3},
      {"entities_only", "a handle an earlier record has was replaced by a fresh one, 3 times", 4},
  };
  auto handlesOf = [](const Database& db) {
    std::vector<std::string> r;
    for (ObjectId id : db.modelSpaceEntities()) r.push_back(id.handle().textUtf8());
    return r;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path original = tempDir() / (std::string(c.name) + ".dxf");
    std::string out;
    ASSERT_EQ(runKeep({"make", c.name, original.string()}, out), 0) << out;
    Database db;
    ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
    EXPECT_TRUE(mentions(db.lastFileNotices(), c.notice)) << joined(db.lastFileNotices());
    ASSERT_EQ(db.modelSpaceEntities().size(), c.entities);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(db.appendToModelSpace(std::make_unique<Line>(Point3d(i, 0), Point3d(i, 5))), Status::Ok);
    std::vector<std::string> hs = handlesOf(db);
    std::sort(hs.begin(), hs.end());
    EXPECT_EQ(std::adjacent_find(hs.begin(), hs.end()), hs.end()) << "two entities have one handle";
    const fs::path saved = tempDir() / (std::string(c.name) + ".DWG");
    ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
    out.clear();
    EXPECT_EQ(runKeep({"layouts", saved.string()}, out), 0) << out;
    Database back;
    ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
    EXPECT_EQ(handlesOf(back), handlesOf(db));
    EXPECT_EQ(firstDifference(cadtest::slurp(saved), back.dxfText()), "");
    // And it still takes more.
    ASSERT_EQ(back.appendToModelSpace(std::make_unique<Line>(Point3d(9, 0), Point3d(9, 5))), Status::Ok);
    Database third;
    ASSERT_EQ(third.readDxfText(back.dxfText()), Status::Ok) << third.lastFileError();
    EXPECT_EQ(third.modelSpaceEntities().size(), c.entities + 4);
  }
}

// A fitted polyline changed after it was read is written as the model holds
// it (the curve drawn, without the frame it no longer fits); one left alone
// keeps its frame and flags, on its layer as the drawing now names it. The
// save opens in ezdxf without a fault, and here again to the same bytes.
TEST(DxfKeepWhole, AFittedPolylineChangedIsWrittenAsTheModelHoldsIt) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python";
  const fs::path original = tempDir() / "fitted_edited.dxf";
  std::string out;
  ASSERT_EQ(runKeep({"make", "spline_fit_polyline", original.string()}, out), 0) << out;
  Database db;
  ASSERT_EQ(db.readDxfFile(original), Status::Ok) << db.lastFileError();
  const auto ids = db.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 3u);
  {
    ObjectPtr<Polyline2d> spline(ids[0], OpenMode::ForWrite);
    ASSERT_TRUE(spline);
    ASSERT_EQ(spline->setVertexAt(3, {{4.5, 5, 0}, 0, 0.5, 0.25}), Status::Ok);
    ObjectPtr<Polyline3d> spline3d(ids[2], OpenMode::ForWrite);
    ASSERT_TRUE(spline3d);
    ASSERT_EQ(spline3d->setLayer(L"0"), Status::Ok);
    ObjectPtr<LayerRecord> pipes(db.layerId(L"PIPES"), OpenMode::ForWrite);
    ASSERT_TRUE(pipes);
    ASSERT_EQ(pipes->setName(L"PIPES-NEW"), Status::Ok);
  }
  const fs::path saved = tempDir() / "fitted_edited.DWG";
  ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
  out.clear();
  EXPECT_EQ(runKeep({"polylines", saved.string()}, out), 0) << out;
  EXPECT_EQ(out,
            "PIPES-NEW 0 0 0,0,0,0,0,0,0\n"  // moved: the fitted curve, as drawn
            "PIPES-NEW 3 0 2,3,2,3,2\n"      // untouched: as read, on the renamed layer
            "0 8 0 32,32,32,32,32\n"         // moved to another layer: as drawn
            "errors 0\n");
  Database back;
  ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
  EXPECT_EQ(joined(back.lastFileNotices()), "");
  auto p = firstOf<Polyline2d>(back);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->numVerts(), 7u);
  EXPECT_TRUE(p->vertices()[3].position.isEqualTo(Point3d(4.5, 5, 0)));
  EXPECT_EQ(p->elevation(), 1.25);
  EXPECT_EQ(firstDifference(cadtest::slurp(saved), back.dxfText()), "");
}
