// Drawing files: round trips of every kind, damaged input, and checks
// against an independent reader and writer (ezdxf).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <limits>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cad/body3d.h"
#include "platform/cad/cad.h"
#include "platform/cad/dxf_writer.h"
#include "platform/cad/leaders.h"
#include "tests/platform/cad/dxf_test_support.h"
#include "tests/support/missing_part.h"

using namespace cad;
namespace fs = std::filesystem;

namespace {

fs::path tempDir() { return cadtest::scratchDir("cad_tmp"); }
using cadtest::slurp;

template <class T>
T* first(Database& db, std::vector<ObjectPtr<Entity>>& keep) {
  for (ObjectId id : db.modelSpaceEntities()) {
    keep.emplace_back(id, OpenMode::ForRead);
    if (auto* t = cast<T>(keep.back().get())) return t;
  }
  return nullptr;
}

// A drawing with one entity of each kind, tables, extended data, an
// extension dictionary and xrecords.
void fill(Database& db) {
  db.registerApp(L"编号");
  db.loadLineTypeFile(L"DASHED");
  ObjectId layer, block, style;
  {
    ObjectPtr<LayerTable> lt(db.layerTableId(), OpenMode::ForWrite);
    auto l = std::make_unique<LayerRecord>();
    l->setName(L"给水3D");
    l->setColor(Color::fromRgb(10, 20, 30));
    l->setIsLocked(true);
    l->setLinetype(L"DASHED");
    lt->add(std::move(l), &layer);
    ObjectPtr<TextStyleTable> st(db.textStyleTableId(), OpenMode::ForWrite);
    auto s = std::make_unique<TextStyleRecord>();
    s->setName(L"marlfont001");
    s->setFileName(L"simplex.shx");
    s->setBigFontFileName(L"hztxt.shx");
    s->setTextSize(10);
    s->setFont(L"宋体", false, false, 134, 49);
    st->add(std::move(s), &style);
    ObjectPtr<BlockTable> bt(db.blockTableId(), OpenMode::ForWrite);
    auto b = std::make_unique<BlockRecord>();
    b->setName(L"sys$给水·1");
    bt->add(std::move(b), &block);
    ObjectPtr<BlockRecord> br(block, OpenMode::ForWrite);
    br->appendEntity(std::make_unique<PointEntity>(Point3d(0, 0, 0)));
    auto ad = std::make_unique<AttributeDefinition>();
    ad->setTag(L"NO");
    ad->setPrompt(L"编号");
    br->appendEntity(std::move(ad));
  }
  db.setTextstyle(style);
  auto add = [&](std::unique_ptr<Entity> e) {
    ObjectId id;
    EXPECT_EQ(db.appendToModelSpace(std::move(e), &id), Status::Ok);
    return id;
  };
  auto pl = std::make_unique<Polyline>();
  pl->addVertexAt(0, {0, 0}, 0.5, 1, 2);
  pl->addVertexAt(1, {100, 0});
  pl->addVertexAt(2, {100, 50});
  pl->setClosed(true);
  pl->setElevation(3);
  pl->setColor(Color::fromIndex(3));
  pl->setXData(xdataStrings(L"编号", {L"WL-1", L"中文 含空格 "}));
  ObjectId plId = add(std::move(pl));
  auto line = std::make_unique<Line>(Point3d(1, 2, 3), Point3d(4, 5, 6));
  line->setLinetype(L"DASHED");
  line->setLinetypeScale(10);
  line->setVisibility(false);
  add(std::move(line));
  add(std::make_unique<Polyline2d>(Polyline2d::Type::Simple, std::vector<Point3d>{{0, 0}, {5, 0}, {5, 5}}, 2.0, true,
                                   0, 0, std::vector<double>{0, 0.3, 0}));
  add(std::make_unique<Polyline3d>(Polyline3d::Type::Simple, std::vector<Point3d>{{0, 0, 0}, {1, 2, 3}}, false));
  add(std::make_unique<Circle>(Point3d(1, 1, 0), Vector3d(1, 0, 0), 4));
  add(std::make_unique<Arc>(Point3d(10, 0, 0), Vector3d(0, 0, -1), 5, 0.25, 2.0));
  add(std::make_unique<Ellipse>(Point3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(10, 0, 0), 0.5, 0, 3));
  auto text = std::make_unique<Text>(Point3d(5, 6), L"给水管 DN100", ObjectId(), 120, 0.3);
  text->setHorizontalMode(Text::kMid);
  text->setVerticalMode(Text::kVertMid);
  text->setAlignmentPoint({5, 6, 0});
  add(std::move(text));
  auto mt = std::make_unique<MText>();
  mt->setContents(L"第一行\\P" + std::wstring(200, L'长'));
  mt->setLocation({1, 1, 0});
  add(std::move(mt));
  auto ref = std::make_unique<BlockReference>(Point3d(30, 40, 0), block);
  ref->setRotation(0.5);
  ref->setScaleFactors({2, 3, 1});
  ObjectId refId = add(std::move(ref));
  {
    ObjectPtr<BlockReference> r(refId, OpenMode::ForWrite);
    auto a = std::make_unique<Attribute>();
    a->setTag(L"NO");
    a->setTextString(L"V-1");
    r->appendAttribute(std::move(a));
  }
  auto h = std::make_unique<Hatch>();
  h->setAssociative(true);
  ObjectId hatchId = add(std::move(h));
  {
    ObjectPtr<Hatch> hw(hatchId, OpenMode::ForWrite);
    EXPECT_EQ(hw->appendLoop(Hatch::kExternal, ObjectIdArray{plId}), Status::Ok);
  }
  add(std::make_unique<Solid2d>(Point3d(0, 0), Point3d(1, 0), Point3d(0, 1), Point3d(1, 1)));
  auto reg = std::make_unique<Region>();
  reg->setLoops({{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 0.2, 0}}, {{{20, 0, 0}, {30, 0, 0}, {30, 5, 0}}, {}}});
  add(std::move(reg));
  add(std::make_unique<PolygonMesh>(2, 2, std::vector<Point3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}));
  auto pf = std::make_unique<PolyfaceMesh>();
  pf->set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 3, 0}, {1, 2, -4, 0}});
  add(std::move(pf));
  auto solid = std::make_unique<Solid3d>();
  Solid3d::Body body;  // a unit cube: six quadrilaterals and one pentagon-free body
  body.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  body.faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  solid->setBody(body);
  add(std::move(solid));
  ObjectId defId;
  {
    auto def = std::make_unique<RasterImageDef>();
    def->setSourceFileName(L"C:\\图片\\底图.png");
    def->setSize({640, 480});
    db.addObject(std::move(def), db.namedObjectsDictionaryId(), &defId);
  }
  auto img = std::make_unique<RasterImage>();
  img->setImageDefId(defId);
  img->place({0, 0, 0}, 640, 480);
  add(std::move(img));
  add(std::make_unique<PointEntity>(Point3d(7, 8, 9)));
  {
    ObjectPtr<Polyline> p(plId, OpenMode::ForWrite);
    p->createExtensionDictionary();
    ObjectPtr<Dictionary> ext(p->extensionDictionary(), OpenMode::ForWrite);
    auto x = std::make_unique<Xrecord>();
    x->setFromRbChain({{1, L"弯头"}, {10, Point3d(1, 2, 3)}, {40, 2.5}, {50, 0.1}, {62, 3}, {70, 1}, {90, 100000}});
    ext->setAt(L"弯头", std::move(x));
  }
  ObjectPtr<LayerRecord> l(layer, OpenMode::ForWrite);  // lock last: entities on it stay writable above
}

}  // namespace

TEST(Dxf, EveryKindSurvivesARoundTrip) {
  Database db;
  fill(db);
  fs::path file = tempDir() / "roundtrip.DWG";
  ASSERT_EQ(db.saveAs(file), Status::Ok) << db.lastFileError();
  Database back(false);
  ASSERT_EQ(back.readDxfFile(file), Status::Ok) << back.lastFileError();

  ObjectIdArray a = db.modelSpaceEntities(), b = back.modelSpaceEntities();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ObjectPtr<Entity> x(a[i], OpenMode::ForRead), y(b[i], OpenMode::ForRead);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->kind(), y->kind()) << i;
    EXPECT_EQ(a[i].handle(), b[i].handle()) << x->className();
    EXPECT_EQ(x->layer(), y->layer()) << x->className();
    EXPECT_EQ(x->color(), y->color()) << x->className();
    EXPECT_EQ(x->visible(), y->visible()) << x->className();
    EXPECT_EQ(x->xData(), y->xData()) << x->className();
    Extents3d ex, ey;
    if (x->getGeomExtents(ex) == Status::Ok) {
      ASSERT_EQ(y->getGeomExtents(ey), Status::Ok) << x->className();
      EXPECT_TRUE(ex.minPoint.isEqualTo(ey.minPoint, 1e-9) && ex.maxPoint.isEqualTo(ey.maxPoint, 1e-9)) << x->className();
    }
  }
  // Details the extents do not show.
  std::vector<ObjectPtr<Entity>> keep;
  auto* pl = first<Polyline>(back, keep);
  ASSERT_NE(pl, nullptr);
  double w0, w1;
  pl->getWidthsAt(0, w0, w1);
  EXPECT_EQ(w1, 2);
  EXPECT_EQ(pl->xData(L"编号"), xdataStrings(L"编号", {L"WL-1", L"中文 含空格 "}));
  ObjectPtr<Dictionary> ext(pl->extensionDictionary(), OpenMode::ForRead);
  ASSERT_TRUE(ext);
  ObjectPtr<Xrecord> x(ext->getAt(L"弯头"), OpenMode::ForRead);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->data()[6], TypedValue(90, 100000));
  EXPECT_EQ(x->data()[1], TypedValue(10, Point3d(1, 2, 3)));
  auto* text = first<Text>(back, keep);
  EXPECT_EQ(text->textString(), L"给水管 DN100");
  EXPECT_EQ(text->horizontalMode(), Text::kMid);
  EXPECT_EQ(back.textStyleId(L"marlfont001"), text->textStyle());
  auto* mt = first<MText>(back, keep);
  EXPECT_EQ(mt->contents(), L"第一行\\P" + std::wstring(200, L'长'));
  auto* br = first<BlockReference>(back, keep);
  EXPECT_EQ(br->blockName(), L"sys$给水·1");
  EXPECT_EQ(br->scaleFactors(), (Scale3d{2, 3, 1}));
  ASSERT_EQ(br->attributeIds().size(), 1u);
  ObjectPtr<Attribute> attr(br->attributeIds()[0], OpenMode::ForRead);
  EXPECT_EQ(attr->textString(), L"V-1");
  auto* hatch = first<Hatch>(back, keep);
  ASSERT_EQ(hatch->numLoops(), 1);
  EXPECT_EQ(hatch->loops()[0].sources, ObjectIdArray{pl->objectId()});
  auto* solid = first<Solid3d>(back, keep);
  EXPECT_EQ(solid->body().faces.size(), 6u);
  EXPECT_NEAR(solid->volume(), 1.0, 1e-12);
  auto* region = first<Region>(back, keep);
  EXPECT_EQ(region->loops().size(), 2u);
  auto* img = first<RasterImage>(back, keep);
  ObjectPtr<RasterImageDef> def(img->imageDefId(), OpenMode::ForRead);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->sourceFileName(), L"C:\\图片\\底图.png");
  ObjectPtr<LayerRecord> layer(back.layerId(L"给水3d"), OpenMode::ForRead);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->color(), Color::fromRgb(10, 20, 30));
  EXPECT_EQ(layer->linetype(), L"DASHED");
  ObjectPtr<TextStyleRecord> style(back.textStyleId(L"marlfont001"), OpenMode::ForRead);
  EXPECT_EQ(style->bigFontFileName(), L"hztxt.shx");
  EXPECT_EQ(style->font().face, L"宋体");
  EXPECT_EQ(style->font().charset, 134);
  // Writing the read drawing again gives the same entities section, up to
  // the numbers of vertex and sequence-end records (made afresh on each save).
  auto body = [](const std::string& s) {
    std::size_t from = s.find("ENTITIES\n") + 9;
    std::istringstream in(s.substr(from, s.find("OBJECTS") - from));
    std::string code, value, out;
    while (std::getline(in, code) && std::getline(in, value))
      if (code != "  5" && code != "330") out += code + "\n" + value + "\n";
    return out;
  };
  EXPECT_EQ(body(db.dxfText()), body(back.dxfText()));
  // Opened and saved unchanged, our own drawing is the same file.
  EXPECT_EQ(back.dxfText(), slurp(file));
}

// A file of several megabytes: the reader hands back the pages it has passed
// and shares repeated texts, and every value still comes back as written.
TEST(Dxf, ALargeFileReadsBackEveryExtendedDataValue) {
  constexpr int kLines = 20000;
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  std::vector<ObjectId> ids;
  for (int i = 0; i < kLines; ++i) {
    auto line = std::make_unique<Line>(Point3d(i, 0), Point3d(i, 10));
    ASSERT_EQ(line->setXData(xdataStrings(L"编号", {L"GS-" + std::to_wstring(i)})), Status::Ok);
    ValueChain attrs = xdataStrings(L"属性", {L"主键", i % 2 ? L"管径=DN100" : L"材质=镀锌钢管", L"7"});
    attrs.emplace_back(xd::kReal, 0.5 * i);
    ASSERT_EQ(line->setXData(attrs), Status::Ok);
    ObjectId id;
    ASSERT_EQ(db.appendToModelSpace(std::move(line), &id), Status::Ok);
    ids.push_back(id);
  }
  fs::path file = tempDir() / "large.dxf";
  ASSERT_EQ(db.saveAs(file), Status::Ok);
  ASSERT_GT(fs::file_size(file), 3u << 20);  // well past the first pages handed back
  Database back(false);
  ASSERT_EQ(back.readDxfFile(file), Status::Ok) << back.lastFileError();
  ObjectIdArray loaded = back.modelSpaceEntities();
  ASSERT_EQ(loaded.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    ObjectPtr<Entity> a(ids[i], OpenMode::ForRead), b(loaded[i], OpenMode::ForRead);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->xData(), a->xData()) << "entity " << i;
  }
}

// Each entity's groups are its own however many records came before: a
// group only the first entity gives (thickness, colour, normal) must not
// turn up in a later one, also past 65,536 entities, where the reader's
// bookkeeping of which groups a record holds starts over.
TEST(Dxf, GroupsOfOneEntityDoNotReachLaterOnes) {
  constexpr int kLines = 65536 * 2 + 3;
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < kLines; ++i) {
    const std::string at = std::to_string(i + 1);
    text += "0\nLINE\n8\n0\n";
    if (i == 0) text += "39\n5\n62\n1\n";
    text += "10\n" + at + "\n20\n" + at + "\n30\n" + at + "\n11\n" + at + "\n21\n7\n31\n" + at + "\n";
    if (i == 0) text += "210\n0\n220\n1\n230\n0\n";
  }
  text += "0\nENDSEC\n0\nEOF\n";
  Database db(false);
  ASSERT_EQ(db.readDxfText(text), Status::Ok) << db.lastFileError();
  const ObjectIdArray loaded = db.modelSpaceEntities();
  ASSERT_EQ(loaded.size(), std::size_t(kLines));
  for (int i = 0; i < kLines; ++i) {
    ObjectPtr<Line> l(loaded[std::size_t(i)], OpenMode::ForRead);
    ASSERT_TRUE(l);
    const bool own = i == 0;
    ASSERT_EQ(l->thickness(), own ? 5.0 : 0.0) << "entity " << i;
    ASSERT_EQ(l->colorIndex(), own ? 1 : 256) << "entity " << i;
    ASSERT_EQ(l->normal().y, own ? 1.0 : 0.0) << "entity " << i;
    ASSERT_EQ(l->normal().z, own ? 0.0 : 1.0) << "entity " << i;
    ASSERT_EQ(l->start().x, i + 1.0) << "entity " << i;
    ASSERT_EQ(l->end().y, 7.0) << "entity " << i;
  }
}

// A save over the drawing's own file checks that no other program wrote it
// since it was read, by the bytes when the file's time changed: a file only
// touched is saved over, one rewritten (same size, other bytes) is not. Both
// for a small file and for one large enough that its tags are found ahead
// (and its bytes hashed as they are read).
TEST(Dxf, ASaveOverTheFileReadTellsATouchFromARewrite) {
  for (const int lines : {10, 20000}) {
    for (const bool rewritten : {false, true}) {
      SCOPED_TRACE(std::to_string(lines) + (rewritten ? " lines, rewritten" : " lines, touched"));
      Database db;
      db.registerApp(L"编号");
      for (int i = 0; i < lines; ++i) {
        auto line = std::make_unique<Line>(Point3d(i, 0), Point3d(i, 10));
        ASSERT_EQ(line->setXData(xdataStrings(L"编号", {L"GS-" + std::to_wstring(i)})), Status::Ok);
        ASSERT_EQ(db.appendToModelSpace(std::move(line)), Status::Ok);
      }
      const fs::path file = tempDir() / "touched.dxf";
      ASSERT_EQ(db.saveAs(file), Status::Ok);
      if (lines > 10) {
        ASSERT_GT(fs::file_size(file), 2u << 20);
      }
      Database back(false);
      ASSERT_EQ(back.readDxfFile(file), Status::Ok) << back.lastFileError();
      std::string bytes;
      {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
      }
      if (rewritten) {
        // Another program's save: the same size, one name changed.
        const auto at = bytes.rfind("GS-");
        ASSERT_NE(at, std::string::npos);
        bytes[at] = 'H';
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      }
      fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
      if (!rewritten) {
        EXPECT_EQ(back.saveAs(file), Status::Ok) << back.lastFileError();
        continue;
      }
      EXPECT_EQ(back.saveAs(file), Status::FileAccessError);
      std::ifstream in(file, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);  // the other program's save stays
    }
  }
}

TEST(Dxf, DamagedInputFailsAndLeavesTheDatabaseAsItWas) {
  Database good;
  fill(good);
  std::string text = good.dxfText();
  std::string dupHandle = text;
  {
    // Give the second model space entity the first one's handle.
    std::string h1 = good.modelSpaceEntities()[0].handle().textUtf8();
    std::string h2 = good.modelSpaceEntities()[1].handle().textUtf8();
    auto pos = dupHandle.find("\n  5\n" + h2 + "\n");
    dupHandle.replace(pos, 6 + h2.size(), "\n  5\n" + h1);
  }
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"not a drawing", "hello\nworld\n"},
      {"truncated", text.substr(0, text.size() / 2)},
      {"no group code", "  0\nSECTION\nxx\nHEADER\n"},
      {"bad number", [&] { std::string t = text; t.replace(t.find("\n 40\n") + 5, 1, "x"); return t; }()},
      {"duplicate handle", dupHandle},
  };
  fs::path file = tempDir() / "damaged.dxf";
  for (const auto& c : cases) {
    Database db;
    ObjectId keep;
    db.appendToModelSpace(std::make_unique<Line>(Point3d(0, 0), Point3d(1, 1)), &keep);
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(db.readDxfFile(file), Status::BadFile) << c.what;
    EXPECT_FALSE(db.lastFileError().empty()) << c.what;
    EXPECT_EQ(db.modelSpaceEntities(), ObjectIdArray{keep}) << c.what;
    EXPECT_FALSE(keep.isErased()) << c.what;
  }
  Database db;
  EXPECT_EQ(db.readDxfFile(tempDir() / "no such file.dwg"), Status::FileNotFound);
}

// Records in the blocks section before any BLOCK (a point, a polyline with
// its vertices) belong to no block: dropped with a notice naming each, as
// ezdxf drops them; the drawing opens whole otherwise.
TEST(Dxf, EntitiesOutsideAnyBlockAreDroppedWithANotice) {
  Database good;
  fill(good);
  std::string text = good.dxfText();
  const std::string head = "  0\nSECTION\n  2\nBLOCKS\n";
  const auto at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + head.size(),
              "  0\nPOINT\n  5\nABC0\n  8\n0\n 10\n1\n 20\n2\n 30\n0\n"
              "  0\nPOLYLINE\n  5\nABC1\n  8\n0\n 66\n1\n 70\n8\n"
              "  0\nVERTEX\n  5\nABC2\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 70\n32\n  0\nSEQEND\n  5\nABC3\n  8\n0\n");
  const fs::path file = tempDir() / "outside_blocks.dxf";
  std::ofstream(file, std::ios::binary) << text;
  Database db;
  ASSERT_EQ(db.readDxfFile(file), Status::Ok) << db.lastFileError();
  std::string notices;
  for (const auto& n : db.lastFileNotices()) notices += n + "\n";
  EXPECT_NE(notices.find("an entity outside any block was dropped, 4 times: ABC0"), std::string::npos) << notices;
  EXPECT_EQ(db.modelSpaceEntities().size(), good.modelSpaceEntities().size());
  EXPECT_EQ(db.dxfText(), good.dxfText());
}

// A name whose bytes are not valid in the file's encoding opens as a text
// does: the bytes replaced (by '_', which a name may hold), with a notice
// naming the record; the entities on the layer stay on it.
TEST(Dxf, NamesNotValidInTheirEncodingAreReadWithANotice) {
  Database good;
  fill(good);
  ObjectId line;
  good.appendToModelSpace(std::make_unique<Line>(Point3d(0, 0), Point3d(1, 1)), &line);
  {
    ObjectPtr<Entity> e(line, OpenMode::ForWrite);
    e->setLayer(L"给水3D");
  }
  std::string utf8 = good.dxfText();
  for (std::size_t at; (at = utf8.find("给水3D")) != std::string::npos;)
    utf8.replace(at, std::string("给水3D").size(), "\xff\xfe");
  const std::string gbk =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_936\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\nA\xff" "B\n 70\n0\n 62\n7\n"
      "  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nA\xff" "B\n"
      " 10\n0\n 20\n0\n 11\n1\n 21\n1\n  0\nENDSEC\n  0\nEOF\n";
  const struct {
    const char* what;
    const std::string& text;
    const wchar_t* layer;
    const char* notice;
  } cases[] = {
      {"UTF-8", utf8, L"__", "invalid UTF-8 in LAYER name \"\\xFF\\xFE\" read as \"__\""},
      {"GBK", gbk, L"A_B", "invalid GBK in LAYER name \"A\\xFFB\" read as \"A_B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Database db;
    ASSERT_EQ(db.readDxfText(c.text), Status::Ok) << db.lastFileError();
    std::string notices;
    for (const auto& n : db.lastFileNotices()) notices += n + "\n";
    EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
    EXPECT_NE(notices.find("line "), std::string::npos) << notices;
    const ObjectId layer = db.layerId(c.layer);
    ASSERT_FALSE(layer.isNull()) << notices;
    bool onIt = false;
    for (ObjectId id : db.modelSpaceEntities()) {
      ObjectPtr<Entity> e(id, OpenMode::ForRead);
      onIt = onIt || (e && e->layerId() == layer);
    }
    EXPECT_TRUE(onIt);
  }
}

TEST(Dxf, UnknownEntityKindsAreKeptWithANotice) {
  Database db;
  db.appendToModelSpace(std::make_unique<Line>(Point3d(0, 0), Point3d(1, 1)));
  std::string text = db.dxfText();
  std::string unknown = "  0\nWIPEOUT\n  5\nABC\n330\n1F\n100\nAcDbEntity\n  8\n0\n 10\n1.5\n";
  text.insert(text.find("  0\nENDSEC", text.find("ENTITIES")) + 1, unknown);
  Database back;
  ASSERT_EQ(back.readDxfText(text), Status::Ok) << back.lastFileError();
  ASSERT_EQ(back.modelSpaceEntities().size(), 2u);
  ObjectPtr<UnknownEntity> u(back.modelSpaceEntities()[1], OpenMode::ForRead);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->dxfType, "WIPEOUT");
  bool noticed = false;
  for (const auto& n : back.lastFileNotices()) noticed = noticed || n.find("WIPEOUT") != std::string::npos;
  EXPECT_TRUE(noticed);
  EXPECT_NE(back.dxfText().find("WIPEOUT"), std::string::npos);
}

// A MULTILEADER and a LEADER read from a file are kept as they came, said
// to be read as labels, and move and scale group by group: their points,
// text heights and sizes with the drawing, their directions kept. A turn
// or a non-uniform scale, or a damaged group, changes nothing.
TEST(Dxf, LeadersMoveAndScaleWithTheirGroups) {
  const std::string text =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nMULTILEADER\n  5\n2F\n  8\nL\n100\nAcDbMLeader\n300\nCONTEXT_DATA{\n 40\n1.0\n 10\n4.5\n 20\n-11.9\n 30\n0\n"
      " 41\n0.25\n304\nDN65\n 12\n4.5\n 22\n-11.8\n 32\n0\n 13\n1\n 23\n0\n 33\n0\n302\nLEADER{\n 10\n4.49\n 20\n-11.9\n"
      " 30\n0\n 11\n1\n 21\n0\n 31\n0\n 40\n0.008\n304\nLEADER_LINE{\n 10\n3\n 20\n-12\n 30\n0\n305\n}\n303\n}\n301\n}\n"
      " 41\n0.008\n 42\n0.004\n 10\n1\n 20\n1\n 30\n1\n 45\n1\n"
      "  0\nLEADER\n  5\n30\n  8\nL\n100\nAcDbLeader\n 40\n0.25\n 10\n7\n 20\n-12.5\n 30\n0\n 10\n8.2\n 20\n-12\n 30\n0\n"
      "211\n1\n221\n0\n231\n0\n  0\nENDSEC\n  0\nEOF\n";
  Database db;
  ASSERT_EQ(db.readDxfText(text), Status::Ok) << db.lastFileError();
  int said = 0;
  for (const auto& n : db.lastFileNotices())
    said += n.find("record(s) were kept as they are: their arrows and texts are read as labels") != std::string::npos;
  EXPECT_EQ(said, 2);
  const ObjectIdArray ids = db.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 2u);
  auto groups = [&](ObjectId id) {
    ObjectPtr<UnknownEntity> u(id, OpenMode::ForRead);
    return u ? u->tags : std::vector<RawTag>{};
  };
  auto value = [&](ObjectId id, int code, int nth = 0) {
    for (const RawTag& t : groups(id))
      if (t.code == code && nth-- == 0) return t.value;
    return std::string();
  };
  const std::vector<RawTag> before[2] = {groups(ids[0]), groups(ids[1])};
  // Neither a non-uniform scale nor a turn applies.
  for (const Matrix3d& m : {Matrix3d::scaling(1000, 1000, 1), Matrix3d::rotation(0.5, Vector3d(0, 0, 1), Point3d())})
    for (int i = 0; i < 2; ++i) {
      ObjectPtr<Entity> e(ids[i], OpenMode::ForWrite);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->transformBy(m), Status::NotApplicable);
      EXPECT_EQ(cast<UnknownEntity>(e.get())->tags, before[i]);
    }
  // Scaled by 1000 about the origin, then moved by (10, 20).
  for (ObjectId id : ids) {
    ObjectPtr<Entity> e(id, OpenMode::ForWrite);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->transformBy(Matrix3d::scaling(1000)), Status::Ok);
    EXPECT_EQ(e->transformBy(Matrix3d::translation(Vector3d(10, 20, 0))), Status::Ok);
  }
  LeaderNote note;
  {
    ObjectPtr<Entity> ml(ids[0], OpenMode::ForRead);
    ASSERT_TRUE(ml && ReadLeaderNote(*ml, note));
  }
  ASSERT_EQ(note.arrows().size(), 1u);
  EXPECT_LT(note.arrows()[0].distanceTo(Point3d(3010, -11980, 0)), 1e-9);
  EXPECT_LT(note.textAt.distanceTo(Point3d(4510, -11780, 0)), 1e-9);
  EXPECT_EQ(note.text, L"DN65");
  // The text height, dogleg and arrow head scaled; the text's direction and
  // the block scale of a leader without block content kept.
  EXPECT_EQ(value(ids[0], 41), "250");
  EXPECT_EQ(value(ids[0], 13), "1");
  EXPECT_EQ(value(ids[0], 40, 1), "8");
  EXPECT_EQ(value(ids[0], 42), "4");
  EXPECT_EQ(value(ids[0], 10, 3), "1");
  {
    ObjectPtr<Entity> l(ids[1], OpenMode::ForRead);
    ASSERT_TRUE(l && ReadLeaderNote(*l, note));
  }
  ASSERT_EQ(note.lines.size(), 1u);
  ASSERT_EQ(note.lines[0].size(), 2u);
  EXPECT_LT(note.lines[0][0].distanceTo(Point3d(7010, -12480, 0)), 1e-9);
  EXPECT_LT(note.lines[0][1].distanceTo(Point3d(8210, -11980, 0)), 1e-9);
  EXPECT_EQ(value(ids[1], 40), "250");
  EXPECT_EQ(value(ids[1], 211), "1");
  // What the save writes reads back the same.
  Database back;
  ASSERT_EQ(back.readDxfText(db.dxfText()), Status::Ok) << back.lastFileError();
  ASSERT_EQ(back.modelSpaceEntities().size(), 2u);
  EXPECT_EQ(groups(back.modelSpaceEntities()[1]), groups(ids[1]));
  // A damaged point group: nothing changes.
  {
    ObjectPtr<UnknownEntity> l(ids[1], OpenMode::ForWrite);
    ASSERT_TRUE(l);
    for (RawTag& t : l->tags)
      if (t.code == 20) t.value = "x";
    const std::vector<RawTag> damaged = l->tags;
    EXPECT_EQ(l->transformBy(Matrix3d::scaling(2)), Status::NotApplicable);
    EXPECT_EQ(l->tags, damaged);
  }
}

// An entity of a kind we do not model names its layer and linetype as the
// drawing names them after reading: bytes of a name that did not decode
// (read as '_'), or a layer renamed since, are what its save names, so the
// saved drawing opens again with the entity where it was.
TEST(Dxf, AnUnknownEntityNamesItsLayerAsTheDrawingDoes) {
  const std::string gbk =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_936\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nA\xff" "B\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n"
      "  0\nWIPEOUT\n  8\nA\xff" "B\n  6\nD\xff" "D\n 10\n1.5\n  0\nENDSEC\n  0\nEOF\n";
  const struct {
    const char* what;
    const wchar_t* rename;  // the layer's new name, or null
    const wchar_t* layer;   // the layer both entities are on after the round trip
  } cases[] = {{"undecodable bytes", nullptr, L"A_B"}, {"renamed layer", L"Renamed", L"Renamed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Database db;
    ASSERT_EQ(db.readDxfText(gbk), Status::Ok) << db.lastFileError();
    if (c.rename) {
      ObjectPtr<LayerRecord> l(db.layerId(L"A_B"), OpenMode::ForWrite);
      ASSERT_TRUE(l);
      ASSERT_EQ(l->setName(c.rename), Status::Ok);
    }
    const std::string saved = db.dxfText();
    Database back;
    ASSERT_EQ(back.readDxfText(saved), Status::Ok) << back.lastFileError();
    const ObjectId layer = back.layerId(c.layer);
    ASSERT_FALSE(layer.isNull());
    ASSERT_EQ(back.modelSpaceEntities().size(), 2u);
    for (ObjectId id : back.modelSpaceEntities()) {
      ObjectPtr<Entity> e(id, OpenMode::ForRead);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->layerId(), layer) << e->className();
    }
    ObjectPtr<UnknownEntity> u(back.modelSpaceEntities()[1], OpenMode::ForRead);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->linetype(), L"D_D");
    ObjectPtr<SymbolTable> layers(back.layerTableId(), OpenMode::ForRead), before(db.layerTableId(), OpenMode::ForRead);
    ASSERT_TRUE(layers && before);
    EXPECT_EQ(layers->names(), before->names());
    EXPECT_EQ(back.dxfText(), saved);
  }
}

// A record dropped at load is named with what is wrong with it.
TEST(Dxf, DroppedRecordsNameTheirReason) {
  auto faceMesh = [](const char* face) {
    std::string t = "  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n64\n 71\n3\n 72\n1\n";
    for (int i = 0; i < 3; ++i)
      t += "  0\nVERTEX\n  8\n0\n 10\n" + std::to_string(i) + "\n 20\n0\n 30\n0\n 70\n192\n";
    return t + "  0\nVERTEX\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 70\n128\n" + face + "  0\nSEQEND\n  8\n0\n";
  };
  const struct {
    std::string entity;
    const char* notice;
  } cases[] = {
      {"  0\nARC\n  8\n0\n 10\n1\n 20\n1\n 40\n0.0\n 50\n0\n 51\n90\n", "ARC of radius 0 skipped"},
      {"  0\nCIRCLE\n  8\n0\n 10\n1\n 20\n1\n", "CIRCLE with no radius skipped"},
      {"  0\nCIRCLE\n  8\n0\n 10\n1\n 20\n1\n 40\n-2\n", "CIRCLE of negative radius skipped"},
      {faceMesh(" 71\n1\n 72\n9\n"), "a polyface mesh whose faces name a missing vertex was dropped"},
      {faceMesh(" 71\n1\n 73\n2\n"), "a polyface mesh with a face whose corners leave a gap was dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    Database db;
    ASSERT_EQ(db.readDxfText("  0\nSECTION\n  2\nENTITIES\n" + c.entity + "  0\nENDSEC\n  0\nEOF\n"), Status::Ok)
        << db.lastFileError();
    EXPECT_TRUE(db.modelSpaceEntities().empty());
    std::string notices;
    for (const auto& n : db.lastFileNotices()) notices += n + "\n";
    EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
  }
}

// A fitted polyline's frame and a smoothed mesh's vertex order are kept as
// read where the file writes subclass markers, as a save does (a layer the
// tables lack, added, changes nothing of that); read from a file without
// them, the model keeps what it can and says what it did not.
TEST(Dxf, WhatAFittedPolylineOrSmoothedMeshLosesIsTold) {
  auto polyline = [](bool markers, const char* head, const std::vector<std::pair<const char*, int>>& verts) {
    const std::string entity = markers ? "100\nAcDbEntity\n" : "";
    std::string t = "  0\nPOLYLINE\n  5\n20\n" + entity + "  8\n" + (markers ? "PIPES" : "0") + "\n" +
                    (markers ? "100\nAcDb2dPolyline\n" : "") + " 66\n1\n" + head;
    int h = 0x21;
    for (const auto& [xy, flags] : verts) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", h++);
      t += "  0\nVERTEX\n  5\n" + std::string(hex) + "\n" + entity + "  8\n0\n" +
           (markers ? "100\nAcDbVertex\n100\nAcDb2dVertex\n" : "") + xy + " 30\n0\n 70\n" + std::to_string(flags) + "\n";
    }
    return t + "  0\nSEQEND\n  5\n30\n" + entity + "  8\n0\n";
  };
  const std::vector<std::pair<const char*, int>> fit = {
      {" 10\n0\n 20\n0\n", 16}, {" 10\n3\n 20\n4\n", 16}, {" 10\n6\n 20\n0\n", 16},
      {" 10\n0\n 20\n0\n", 8},  {" 10\n3\n 20\n2\n", 8},  {" 10\n6\n 20\n0\n", 8}};
  const std::vector<std::pair<const char*, int>> mesh = {
      {" 10\n0\n 20\n0\n", 80}, {" 10\n0.5\n 20\n0.5\n", 72}, {" 10\n1\n 20\n0\n", 80},
      {" 10\n0\n 20\n1\n", 80}, {" 10\n0.2\n 20\n0.2\n", 72}, {" 10\n1\n 20\n1\n", 80}};
  const char* fitHead = " 70\n4\n 75\n6\n";
  const char* meshHead = " 70\n20\n 71\n2\n 72\n2\n 73\n2\n 74\n2\n 75\n5\n";
  const struct {
    bool markers;
    const char* head;
    const std::vector<std::pair<const char*, int>>& verts;
    const char* notice;  // or null: kept as read
  } cases[] = {
      {false, fitHead, fit, "a curve- or spline-fit polyline was read as the curve it draws"},
      {false, meshHead, mesh, "the fitted vertices of a smoothed polygon mesh lay among its control vertices"},
      {true, fitHead, fit, nullptr},
      {true, meshHead, mesh, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + (c.markers ? " with markers" : ""));
    const std::string text = "  0\nSECTION\n  2\nENTITIES\n" + polyline(c.markers, c.head, c.verts) +
                             "  0\nENDSEC\n  0\nEOF\n";
    Database db;
    ASSERT_EQ(db.readDxfText(text), Status::Ok) << db.lastFileError();
    ASSERT_EQ(db.modelSpaceEntities().size(), 1u);
    std::string notices;
    for (const auto& n : db.lastFileNotices()) notices += n + "\n";
    if (c.notice) {
      EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
      continue;
    }
    EXPECT_EQ(notices, "line 12, handle 20: layer \"PIPES\" was missing from the layer table and was added\n");
    // Every vertex with its flags, in the file's order.
    const std::string saved = db.dxfText();
    std::string flags;
    for (std::size_t at = saved.find("AcDbVertex"); at != std::string::npos; at = saved.find("AcDbVertex", at + 1)) {
      const std::size_t value = saved.find("\n 70\n", at) + 5;
      flags += saved.substr(value, saved.find('\n', value) - value) + ",";
    }
    std::string expected;
    for (const auto& v : c.verts) expected += std::to_string(v.second) + ",";
    EXPECT_EQ(flags, expected) << saved;
  }
}

TEST(Dxf, SaveReplacesTheOldFileAtomically) {
  Database db;
  fs::path file = tempDir() / "atomic.DWG";
  std::ofstream(file) << "old";
  ASSERT_EQ(db.saveAs(file), Status::Ok);
  EXPECT_NE(slurp(file).find("AC1021"), std::string::npos);
  EXPECT_FALSE(fs::exists(file.string() + ".kivtmp"));
  EXPECT_EQ(db.saveAs(tempDir() / "no dir" / "x.dwg"), Status::FileAccessError);
}

// A number that is not finite (a line moved to infinity, a NaN radius) makes
// no file: the save fails naming the record and the number, and the file
// saved before stays as it was; the text of the drawing is refused too.
TEST(Dxf, ASaveRefusesNumbersThatAreNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    Database db;
    ObjectId id;
    ASSERT_EQ(db.appendToModelSpace(std::make_unique<Line>(geom::Point3d(0, 0, 0), geom::Point3d(100, 0, 0)), &id),
              Status::Ok);
    fs::path file = tempDir() / "finite.DWG";
    ASSERT_EQ(db.saveAs(file), Status::Ok);
    const std::string good = slurp(file);
    {
      ObjectPtr<Line> l(id, OpenMode::ForWrite);
      ASSERT_TRUE(l);
      l->setEndPoint(geom::Point3d(bad, 0, 0));
    }
    EXPECT_EQ(db.saveAs(file), Status::BadFile);
    EXPECT_NE(db.lastFileError().find("handle " + id.handle().textUtf8() + " "), std::string::npos)
        << db.lastFileError();
    EXPECT_EQ(slurp(file), good);
    EXPECT_EQ(db.dxfText(), "");
  }
}

// A save sends the text to the file a piece at a time: the file holds the very
// bytes of the drawing's text, whether the handle seed in the header is
// patched in the piece still being made, in place in the file, or in the file
// where the records after the header carried it past the width the header
// gave it (what follows it moves).
TEST(Dxf, SavedFilesHoldTheDrawingsTextByteForByte) {
  auto lines = [](Database& db, int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(db.appendToModelSpace(std::make_unique<Line>(Point3d(i, 0, 0), Point3d(i, 1.5, 0))), Status::Ok);
  };
  struct Case {
    const char* what;
    std::function<void(Database&)> draw;
    std::size_t seedWidth;  // the seed's digits
  } cases[] = {
      {"one of each kind", fill, 2},
      {"lines for many pieces", [&](Database& db) { lines(db, 40000); }, 4},
      {"the vertices of a 3D polyline carry the seed three digits wider",
       [](Database& db) {
         std::vector<Point3d> pts;
         for (int i = 0; i < 70000; ++i) pts.emplace_back(i * 0.5, i % 7, 1);
         ASSERT_EQ(db.appendToModelSpace(std::make_unique<Polyline3d>(Polyline3d::Type::Simple, pts, false)),
                   Status::Ok);
       },
       5},
      {"bodies after a megabyte of lines, their records a digit more than the lines'",
       [&](Database& db) {
         lines(db, 10000);
         for (int i = 0; i < 1000; ++i)
           ASSERT_EQ(db.appendToModelSpace(
                         std::make_unique<Body3d>(solid::Body::cone({3000.0 * i, 0, 0}, {0, 0, 100}, 16, 16))),
                     Status::Ok);
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Database db;
    c.draw(db);
    const std::string text = db.dxfText();
    const std::size_t at = text.find("$HANDSEED\n  5\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find('\n', at + 14) - (at + 14), c.seedWidth);
    const fs::path file = tempDir() / "pieces.dwg";
    ASSERT_EQ(db.saveAs(file), Status::Ok) << db.lastFileError();
    const std::string saved = slurp(file);
    EXPECT_EQ(saved.size(), text.size());
    EXPECT_TRUE(saved == text);
  }
}

// Texts are written in UTF-8, a character that is no Unicode scalar value as
// U+FFFD, control characters in caret form and a caret as "^ "; in a text's
// string and in extended data alike.
TEST(Dxf, TextsAreWrittenInUtf8WithControlCharactersInCaretForm) {
  struct Case {
    std::wstring text;
    std::string written;
  } cases[] = {
      {L"DN100", "DN100"},
      {L"给水管 DN100", "\xE7\xBB\x99\xE6\xB0\xB4\xE7\xAE\xA1 DN100"},
      {L"a^b", "a^ b"},
      {L"^", "^ "},
      {std::wstring(L"tab\tline\nend") + wchar_t(0) + L"|" + wchar_t(31), "tab^Iline^Jend^@|^_"},
      {L"\u00e9\u07ff\u0800\uffff", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::wstring(1, wchar_t(0x1F600)) + wchar_t(0x10FFFF), "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {std::wstring(1, wchar_t(0xD800)) + wchar_t(0xDFFF) + wchar_t(0x110000) + wchar_t(-1) + L"^",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD^ "},
      {std::wstring(L"\x7f"), "\x7f"},
  };
  Database db;
  ASSERT_EQ(db.registerApp(L"说明"), Status::Ok);
  for (const auto& c : cases) {
    auto text = std::make_unique<Text>();
    ASSERT_EQ(text->setTextString(c.text), Status::Ok);
    ASSERT_EQ(text->setXData(ValueChain{{1001, L"说明"}, {1000, c.text}}), Status::Ok);
    ASSERT_EQ(db.appendToModelSpace(std::move(text)), Status::Ok);
  }
  const std::string file = db.dxfText();
  std::size_t at = file.find("ENTITIES\n");
  ASSERT_NE(at, std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    for (const char* code : {"  1\n", "1000\n"}) {
      const std::string line = std::string(code) + c.written + "\n";
      const std::size_t found = file.find(line, at);
      ASSERT_NE(found, std::string::npos) << code;
      at = found + line.size();
    }
  }
}

// Reals are written in the shortest form that reads back (to_chars' choice
// between digits and exponent form) with a decimal point kept; whole numbers
// take a shorter way that must come to the same text.
TEST(Dxf, RealsAreWrittenInTheShortestFormThatReadsBack) {
  auto general = [](double v) {
    if (v == 0) v = 0;
    char buf[64];
    int n = int(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
    std::string s(buf, std::size_t(n));
    if (s.find_first_of(".ein") == std::string::npos) s += ".0";
    return s;
  };
  auto written = [](double v) {
    char buf[64];
    return std::string(buf, std::size_t(dxf::realText(buf, v)));
  };
  std::vector<double> values = {0.0, -0.0, 1, -1, 9, 10, 2800, -400, 10000, 100000, -100000, 120000, 1000000,
                                1080000, 1200000, 10000000, 12000000, 123456789012345, 999999999999999,
                                1e14, -1e14, 1e15, 1e16, 9007199254740993.0, 0.5, -2.25, 1e-7, 1500.0000000001,
                                std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
  // Whole numbers of every length, with and without trailing zeros.
  for (long long m : {1LL, 7LL, 12LL, 35LL, 101LL, 4096LL, 99999LL})
    for (long long scale = 1; scale <= 100000000000000LL / m; scale *= 10) {
      values.push_back(double(m * scale));
      values.push_back(-double(m * scale));
    }
  for (double v : values) EXPECT_EQ(written(v), general(v)) << v;
  EXPECT_EQ(written(-0.0), "0.0");
  EXPECT_EQ(written(1000000), "1e+06");
  EXPECT_EQ(written(10000), "10000.0");
}

// A save that runs out of room (the file size limit stands in for a full
// disk) after pieces went to the file says so and leaves the old file whole,
// with no temporary file beside it.
TEST(Dxf, ASaveCutShortLeavesTheOldFile) {
  const fs::path dir = tempDir() / "full";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "floor.dwg";
  std::ofstream(file) << "old";
  Database db;
  for (int i = 0; i < 40000; ++i)
    ASSERT_EQ(db.appendToModelSpace(std::make_unique<Line>(Point3d(i, 0, 0), Point3d(i, 1, 0))), Status::Ok);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{3 << 20, 3 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool said = db.saveAs(file) == Status::FileAccessError &&
                      db.lastFileError() == "cannot write: " + file.string() + " (File too large)";
    _exit(said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut save is reported as the system says it";
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no temporary file is left";
}

// The independent reader: runs ezdxf's audit on a file we write.
TEST(Dxf, FilesWePassTheIndependentAudit) {
  if (!fs::exists("/usr/bin/python3")) KIV_PART_MISSING() << "no system python";
  Database db;
  fill(db);
  fs::path file = tempDir() / "audit.dxf";
  ASSERT_EQ(db.saveAs(file), Status::Ok);
  std::string cmd = "/usr/bin/python3 " + std::string(KIV_SOURCE_DIR) + "/tests/platform/cad/ezdxf_audit.py '" +
                    file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int rc = pclose(p);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("errors 0"), std::string::npos) << out;
  EXPECT_NE(out.find("entities " + std::to_string(db.modelSpaceEntities().size())), std::string::npos) << out;
}

// The independent writer: a drawing ezdxf made reads with its content intact.
TEST(Dxf, ReadsADrawingWrittenByAnotherProgram) {
  Database db;
  ASSERT_EQ(db.readDxfFile(fs::path(KIV_SOURCE_DIR) / "tests/fixtures/cad/ezdxf_drawing.dxf"), Status::Ok)
      << db.lastFileError();
  ObjectIdArray ids = db.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 12u);
  std::vector<ObjectPtr<Entity>> keep;
  auto* pl = first<Polyline>(db, keep);
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->layer(), L"管线");
  EXPECT_EQ(pl->numVerts(), 3u);
  EXPECT_DOUBLE_EQ(pl->bulgeAt(0), 0.5);
  EXPECT_EQ(pl->xData(L"属性"), xdataStrings(L"属性", {L"1A", L"主键", L"管径=DN100"}));
  EXPECT_EQ(pl->xData(L"特殊").size(), 4u);
  auto* text = first<Text>(db, keep);
  EXPECT_EQ(text->textString(), L"给水管 DN100");
  EXPECT_DOUBLE_EQ(text->height(), 120);
  auto* mt = first<MText>(db, keep);
  EXPECT_EQ(mt->text(), L"第一行\n第二行");
  auto* br = first<BlockReference>(db, keep);
  EXPECT_EQ(br->blockName(), L"阀门");
  EXPECT_NEAR(br->rotation(), geom::kPi / 6, 1e-12);
  EXPECT_EQ(br->attributeIds().size(), 1u);
  auto* circle = first<Circle>(db, keep);
  EXPECT_EQ(circle->layer(), L"设备");
  ObjectPtr<LayerRecord> layer(db.layerId(L"设备"), OpenMode::ForRead);
  EXPECT_TRUE(layer->isLocked());
  EXPECT_EQ(layer->color().colorIndex(), 1);
  ObjectPtr<Dictionary> nod(db.namedObjectsDictionaryId(), OpenMode::ForRead);
  ObjectPtr<Xrecord> x(nod->getAt(L"KIV_TEST"), OpenMode::ForRead);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->data()[0], TypedValue(1, L"弯头"));
  EXPECT_EQ(x->data()[3], TypedValue(10, Point3d(1, 2, 3)));
  // And what we write from it passes the audit too.
  fs::path file = tempDir() / "from_ezdxf.dxf";
  ASSERT_EQ(db.saveAs(file), Status::Ok);
  std::string cmd = "/usr/bin/python3 " + std::string(KIV_SOURCE_DIR) + "/tests/platform/cad/ezdxf_audit.py '" +
                    file.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}
