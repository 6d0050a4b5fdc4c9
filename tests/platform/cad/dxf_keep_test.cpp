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
#include "platform/cad/leaders.h"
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
    // The original's entities share handles, which the save replaces.
    bool fresh = false;
    const char* encoding = nullptr;  // the original's bytes, for ezdxf (none: as its header says)
    // What ezdxf says of the save's leaders (see ezdxf_keep.py leaders),
    // where it cannot read the original: it keeps one record of a handle.
    const char* leaders = nullptr;
  };
  // The texts of model space's TEXT entities, each with its layer.
  auto texts = [](const Database& db) {
    std::vector<std::wstring> r;
    for (ObjectId id : db.modelSpaceEntities())
      if (ObjectPtr<Text> t(id, OpenMode::ForRead); t) r.push_back(t->layer() + L"|" + t->textString());
    return r;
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
      // R12 files that name no code page: each read in the one page all
      // its bytes show, said once, with the line of the first such byte.
      {"r12_utf8", "the drawing names no code page; its texts were read in UTF-8, which their bytes show",
       [&](const Database& db) {
         EXPECT_EQ(texts(db), (std::vector<std::wstring>{L"4xØ 18|café", L"4xØ 18|4xØ 18", L"4xØ 18|给水管 DN25"}));
       },
       false, false, "utf-8"},
      // "水" alone is CB AE, which UTF-8 reads as another character: read
      // with the file's other texts, in GB2312.
      {"r12_gb2312", "its texts were read in ANSI_936",
       [&](const Database& db) {
         EXPECT_FALSE(db.layerId(L"水").isNull());
         EXPECT_EQ(texts(db), (std::vector<std::wstring>{L"水|给水管", L"水|水", L"水|DN25"}));
       },
       false, false, "gbk"},
      {"r12_cp1252", "its texts were read in ANSI_1252",
       [&](const Database& db) {
         EXPECT_EQ(texts(db), (std::vector<std::wstring>{L"BEMAßUNG|Schranktür", L"BEMAßUNG|BEMAßUNG",
                                                          L"BEMAßUNG|4xØ 18"}));
       },
       false, false, "cp1252"},
      // An R12 file's tables name nothing by handle: entities of one handle
      // take fresh ones.
      {"r12_shared_handles", "a handle an earlier record has was replaced by a fresh one, 2 times",
       [](const Database& db) {
         ASSERT_EQ(db.modelSpaceEntities().size(), 3u);
         EXPECT_NE(db.modelSpaceEntities()[0].handle(), db.modelSpaceEntities()[1].handle());
       },
       false, true},
      {"trailing_blanks", nullptr,
       [](const Database& db) {
         EXPECT_TRUE(firstOf<Circle>(db));
         EXPECT_EQ(db.modelSpaceEntities().size(), 3u);
       }},
      // A leader names its text by a handle an earlier text has too: it
      // keeps naming its own, by the fresh handle that text takes.
      {"leader_shared_handle", "which several records had; it names the nearest of them",
       [](const Database& db) {
         const auto ids = db.modelSpaceEntities();
         ASSERT_EQ(ids.size(), 4u);
         ObjectPtr<Entity> leader(ids[2], OpenMode::ForRead);
         ObjectPtr<MText> dn50(ids[3], OpenMode::ForRead);
         ASSERT_TRUE(leader && dn50);
         EXPECT_EQ(dn50->contents(), L"DN50");
         LeaderNote note;
         ASSERT_TRUE(ReadLeaderNote(*leader, note));
         EXPECT_EQ(note.annotation, dn50->handle().text());
       },
       false, true, nullptr, "LEADER DN50\nerrors 0\n"},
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
    if (c.fresh) compare.push_back("fresh");
    if (c.encoding) compare.push_back(std::string("encoding=") + c.encoding);
    if (c.leaders) {
      EXPECT_EQ(runKeep({"leaders", saved.string()}, out), 0) << out;
      EXPECT_EQ(out, c.leaders);
    } else {
      EXPECT_EQ(runKeep(compare, out), 0) << out;
    }
    // Opened and saved again: the same bytes, and nothing to repair (the
    // records of kinds not modelled are named at every reading).
    Database back;
    ASSERT_EQ(back.readDxfFile(saved), Status::Ok) << back.lastFileError();
    std::vector<std::string> again;
    for (const auto& n : db.lastFileNotices())
      if (n.find("were kept as they are") != std::string::npos) again.push_back(n);
    EXPECT_EQ(joined(back.lastFileNotices()), joined(again));
    if (c.check) c.check(back);
    EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), back.dxfText()), "");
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
  EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), back.dxfText()), "");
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
  EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), back.dxfText()), "");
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
    EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), back.dxfText()), "");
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
  EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), back.dxfText()), "");
}

// A kept record naming one erased since (a leader whose text was erased)
// names none in the save: no saved record names a handle that nothing
// holds. The save opens again and saves to the same bytes; undone, the
// leader names its text again.
TEST(DxfKeepWhole, AReferenceToAnErasedRecordIsWrittenAsNone) {
  const std::string text =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nLEADER\n  5\n31\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n  3\nStandard\n 73\n0\n 76\n2\n"
      " 10\n10\n 20\n0\n 30\n0\n 10\n15\n 20\n5\n 30\n0\n340\n2F\n"
      "  0\nMTEXT\n  5\n2F\n100\nAcDbEntity\n  8\n0\n100\nAcDbMText\n 10\n15\n 20\n5\n 30\n0\n 40\n2.5\n 71\n1\n"
      "  1\nDN50\n  0\nENDSEC\n  0\nEOF\n";
  Database db;
  ASSERT_EQ(db.readDxfText(text), Status::Ok) << db.lastFileError();
  const auto ids = db.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 2u);
  auto pointer = [](const std::string& saved) {
    const auto at = saved.find("AcDbLeader\n");
    const auto p = saved.find("\n340\n", at);
    return p == std::string::npos ? std::string("none") : saved.substr(p + 5, saved.find('\n', p + 5) - p - 5);
  };
  EXPECT_EQ(pointer(db.dxfText()), "2F");
  {
    ObjectPtr<MText> m(ids[1], OpenMode::ForWrite);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->erase(), Status::Ok);
  }
  const std::string saved = db.dxfText();
  EXPECT_EQ(pointer(saved), "0");
  EXPECT_EQ(saved.find("\n2F\n"), std::string::npos) << "a record still names the erased text";
  Database back;
  ASSERT_EQ(back.readDxfText(saved), Status::Ok) << back.lastFileError();
  EXPECT_EQ(cadtest::firstDifference(saved, back.dxfText()), "");
  {
    ObjectPtr<MText> m(ids[1], OpenMode::ForWrite, true);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->erase(false), Status::Ok);
  }
  EXPECT_EQ(pointer(db.dxfText()), "2F");
}

// In a file of entities alone whose records share a handle, a leader names
// the text its file meant: of the records that had the handle it names, the
// one nearest it (of two as near, the later: a leader's text is made after
// it), by the handle that record now has.
TEST(DxfKeepWhole, ALeaderNamesTheTextItsFileMeant) {
  auto mtext = [](const char* handle, const char* text) {
    return "  0\nMTEXT\n  5\n" + std::string(handle) +
           "\n100\nAcDbEntity\n  8\n0\n100\nAcDbMText\n 10\n15\n 20\n5\n 30\n0\n 40\n2.5\n 71\n1\n  1\n" + text + "\n";
  };
  const std::string leader =
      "  0\nLEADER\n  5\n31\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n  3\nStandard\n 73\n0\n 76\n2\n"
      " 10\n10\n 20\n0\n 30\n0\n 10\n15\n 20\n5\n 30\n0\n340\n2F\n";
  const std::string line = "  0\nLINE\n  5\n30\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n10\n 21\n0\n 31\n0\n";
  const struct {
    const char* what;
    std::string entities;
  } cases[] = {
      {"the later text nearer", mtext("2F", "DN25") + line + leader + mtext("2F", "DN50")},
      {"the earlier text nearer", mtext("2F", "DN50") + leader + line + mtext("2F", "DN25")},
      {"two as near", mtext("2F", "DN25") + leader + mtext("2F", "DN50")},
      {"one text of that handle", leader + mtext("2F", "DN50")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Database db;
    ASSERT_EQ(db.readDxfText("  0\nSECTION\n  2\nENTITIES\n" + c.entities + "  0\nENDSEC\n  0\nEOF\n"), Status::Ok)
        << db.lastFileError();
    auto note = [](const Database& d) {
      for (ObjectId id : d.modelSpaceEntities()) {
        ObjectPtr<Entity> e(id, OpenMode::ForRead);
        LeaderNote n;
        if (e && ReadLeaderNote(*e, n)) {
          ObjectPtr<MText> m(d.getObjectId(n.annotation), OpenMode::ForRead);
          return m ? m->contents() : std::wstring(L"nothing");
        }
      }
      return std::wstring(L"no leader");
    };
    EXPECT_EQ(note(db), L"DN50");
    Database back;
    ASSERT_EQ(back.readDxfText(db.dxfText()), Status::Ok) << back.lastFileError();
    EXPECT_EQ(note(back), L"DN50");
    EXPECT_EQ(cadtest::firstDifference(db.dxfText(), back.dxfText()), "");
  }
}
