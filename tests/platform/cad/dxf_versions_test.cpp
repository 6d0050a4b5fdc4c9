// Drawings as designers send them: DXF versions from R12 to R2018, texts in
// the code page the header names with their character escapes, binary
// drawings named for what they are, old-style polylines, splines and
// ellipses as points along them, and the drawing units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/cad/cad.h"
#include "platform/os/os.h"

using namespace cad;

namespace {

std::string gbk(const wchar_t* text) { return *os::encode(text, "GBK"); }

// A small drawing file as another program writes it. Before 2000 (R12) no
// record has a handle or a subclass marker; later ones have both.
struct File {
  std::string version;    // $ACADVER; empty: no header at all
  std::string codePage;   // $DWGCODEPAGE; empty: none
  std::vector<std::string> layers;  // names as the file's bytes
  std::string entities;   // the records of the ENTITIES section
  std::string extraHeader = {};
  std::string extraTables = {};

  bool modern() const { return !version.empty() && version > "AC1009"; }
  std::string text() const {
    std::string t;
    int handle = 0x100;
    auto head = [&](const char* type, const char* subclass) {
      t += std::string("  0\n") + type + "\n";
      if (!modern()) return;
      char h[16];
      std::snprintf(h, sizeof h, "%X", handle++);
      t += std::string("  5\n") + h + "\n100\n" + subclass + "\n";
    };
    if (!version.empty()) {
      t += "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n" + version + "\n";
      if (!codePage.empty()) t += "  9\n$DWGCODEPAGE\n  3\n" + codePage + "\n";
      t += extraHeader;
      t += "  0\nENDSEC\n";
      t += "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n" + std::to_string(layers.size()) + "\n";
      for (const auto& l : layers) {
        head("LAYER", "AcDbSymbolTableRecord\n100\nAcDbLayerTableRecord");
        t += "  2\n" + l + "\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n";
      }
      t += "  0\nENDTAB\n" + extraTables + "  0\nENDSEC\n";
    }
    t += "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
    return t;
  }
};

std::string textRecord(const std::string& layer, const std::string& content) {
  return "  0\nTEXT\n  8\n" + layer + "\n 10\n0\n 20\n0\n 30\n0\n 40\n250\n  1\n" + content + "\n";
}

std::string lineRecord(const std::string& layer) {
  return "  0\nLINE\n  8\n" + layer + "\n 10\n0\n 20\n0\n 30\n0\n 11\n1000\n 21\n0\n 31\n0\n";
}

// What a drawing's model space holds, as text: "layer|text" per entity.
std::vector<std::wstring> contents(Database& db) {
  std::vector<std::wstring> r;
  for (ObjectId id : db.modelSpaceEntities()) {
    ObjectPtr<Entity> e(id, OpenMode::ForRead);
    std::wstring s = e->layer();
    if (auto* t = cast<Text>(e.get())) s += L"|" + t->textString();
    if (auto* m = cast<MText>(e.get())) s += L"|" + m->contents();
    r.push_back(s);
  }
  return r;
}

TEST(DxfVersions, TextsComeInTheCodePageTheHeaderNames) {
  const std::string caretTrail = "\x81\x5E" "J";  // a GBK character whose second byte is '^'
  const std::wstring caretChar = *os::decode("\x81\x5E", "GBK");
  struct Case {
    const char* what;
    File file;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"R2000 in GBK",
       {"AC1015", "ANSI_936", {gbk(L"ZEB_给水")},
        textRecord(gbk(L"ZEB_给水"), gbk(L"DN50给水管")) + textRecord(gbk(L"ZEB_给水"), caretTrail)},
       {L"ZEB_给水|DN50给水管", L"ZEB_给水|" + caretChar + L"J"}},
      {"R12 with character escapes",
       {"AC1009", "ansi_1252", {"ZEB_\\U+7ED9\\U+6C34"},
        textRecord("ZEB_\\U+7ed9\\U+6c34", "\\U+7ED9\\M+5CBAE DN25 \\U+D83D\\U+DE00") + lineRecord("ZEB_\\U+7ED9\\U+6C34")},
       {L"ZEB_给水|给水 DN25 \U0001F600", L"ZEB_给水"}},
      {"R2004 in Big5", {"AC1018", "ANSI_950", {*os::encode(L"給水", "BIG5")}, lineRecord(*os::encode(L"給水", "BIG5"))},
       {L"給水"}},
      {"R2000 in Shift-JIS, a backslash as second byte",
       {"AC1015", "ANSI_932", {"0"}, textRecord("0", "\x95\x5CU+0041")}, {L"0|表U+0041"}},
      {"R2000 in the Western page", {"AC1015", "ANSI_1252", {"Caf\xE9"}, lineRecord("Caf\xE9")}, {L"Café"}},
      {"R2010 in UTF-8, escapes in texts kept", {"AC1024", "ANSI_936", {"ZEB_给水"},
        textRecord("ZEB_给水", "给水\\U+0041")}, {L"ZEB_给水|给水\\U+0041"}},
      {"R2018", {"AC1032", "ANSI_936", {"ZEB_给水"}, textRecord("ZEB_给水", "DN32")}, {L"ZEB_给水|DN32"}},
      {"entities only, in the system code page", {"", "", {}, textRecord(gbk(L"ZEB_排水"), gbk(L"de110"))},
       {L"ZEB_排水|de110"}},
      {"entities only, in UTF-8", {"", "", {}, textRecord("ZEB_排水", "de75")}, {L"ZEB_排水|de75"}},
  };
  for (const auto& c : cases) {
    Database db(false);
    ASSERT_EQ(db.readDxfText(c.file.text()), Status::Ok) << c.what << ": " << db.lastFileError();
    EXPECT_EQ(contents(db), c.expected) << c.what;
    // Written back in our own version, as UTF-8, and read again the same.
    std::string saved = db.dxfText();
    EXPECT_TRUE(os::isValidUtf8(saved)) << c.what;
    EXPECT_NE(saved.find("$ACADVER\n  1\nAC10"), std::string::npos) << c.what;
    EXPECT_GE(saved.substr(saved.find("$ACADVER\n  1\n") + 13, 6), "AC1021") << c.what;
    Database back(false);
    ASSERT_EQ(back.readDxfText(saved), Status::Ok) << c.what << ": " << back.lastFileError();
    EXPECT_EQ(contents(back), c.expected) << c.what;
  }
}

TEST(DxfVersions, RecordsKeptAsTheyCameAreWrittenBackAsUtf8) {
  File f{"AC1015", "ANSI_936", {"0"},
         "  0\nWIPEOUT\n  5\n2A\n100\nAcDbEntity\n  8\n0\n  1\n" + gbk(L"说明") + "\n"};
  f.extraHeader = "  9\n$PROJECTNAME\n  1\n" + gbk(L"办公楼") + "\n";
  Database db(false);
  ASSERT_EQ(db.readDxfText(f.text()), Status::Ok) << db.lastFileError();
  std::string saved = db.dxfText();
  EXPECT_NE(saved.find("说明"), std::string::npos);
  EXPECT_NE(saved.find("办公楼"), std::string::npos);
  EXPECT_TRUE(os::isValidUtf8(saved));
  // An R12 dimension style names its arrow blocks where later versions have
  // a handle: the style is kept (without them), not dropped.
  File r12{"AC1009", "ANSI_936", {"0"}, lineRecord("0")};
  r12.extraTables = "  0\nTABLE\n  2\nDIMSTYLE\n 70\n1\n  0\nDIMSTYLE\n105\n2B\n  2\nStandard\n 70\n0\n"
                    "  3\n\n  4\n\n  5\n\n  6\n\n  7\n\n 40\n1.0\n  0\nENDTAB\n";
  Database old(false);
  ASSERT_EQ(old.readDxfText(r12.text()), Status::Ok) << old.lastFileError();
  EXPECT_EQ(old.lastFileNotices(), std::vector<std::string>());
  saved = old.dxfText();
  EXPECT_NE(saved.find("DIMSTYLE\n105\n2B\n  2\nStandard"), std::string::npos);
  Database back(false);
  EXPECT_EQ(back.readDxfText(saved), Status::Ok) << back.lastFileError();
}

// A file that names no code page is read in one page, chosen from all its
// bytes above ASCII at once, and says so in one notice at the line of the
// first such byte. A text whose bytes are UTF-8 too ("水", CB AE) is read in
// the page of the file's other texts, never in one of its own.
TEST(DxfVersions, AFileThatNamesNoCodePageIsReadInTheOnePageItsBytesShow) {
  const std::string water = gbk(L"水");
  ASSERT_TRUE(os::isValidUtf8(water));
  struct Case {
    const char* what;
    File file;
    std::vector<std::wstring> expected;
    const char* page;  // named by the notice; null: no notice
  } cases[] = {
      {"R12 in UTF-8", {"AC1009", "", {"0"}, textRecord("0", "café") + textRecord("0", "4xØ 18") +
                                             textRecord("0", "给水管 DN25")},
       {L"0|café", L"0|4xØ 18", L"0|给水管 DN25"}, "UTF-8"},
      {"R12 in GB2312", {"AC1009", "", {water}, textRecord(water, gbk(L"给水管")) + textRecord(water, water)},
       {L"水|给水管", L"水|水"}, "ANSI_936"},
      {"R12 in cp1252", {"AC1009", "", {"0"}, textRecord("0", "Schrankt\xFCr") + textRecord("0", "4x\xD8 18")},
       {L"0|Schranktür", L"0|4xØ 18"}, "ANSI_1252"},
      {"entities only, UTF-8 beside GB2312", {"", "", {}, textRecord("0", water) + textRecord("0", gbk(L"给水管"))},
       {L"0|水", L"0|给水管"}, "ANSI_936"},
      {"R12 in ASCII", {"AC1009", "", {"0"}, textRecord("0", "DN25")}, {L"0|DN25"}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = c.file.text();
    Database db(false);
    ASSERT_EQ(db.readDxfText(text), Status::Ok) << c.what << ": " << db.lastFileError();
    EXPECT_EQ(contents(db), c.expected) << c.what;
    std::vector<std::string> expected;
    if (c.page) {
      const auto first = std::find_if(text.begin(), text.end(), [](char b) { return b & 0x80; });
      expected.push_back("line " + std::to_string(1 + std::count(text.begin(), first, '\n')) +
                         ": the drawing names no code page; its texts were read in " + c.page +
                         ", which their bytes show");
    }
    EXPECT_EQ(db.lastFileNotices(), expected) << c.what;
  }
}

// Records of one handle take fresh ones while nothing in the file can name
// a record by handle: R12 tables, and tables of layers, linetypes, text
// styles and views of any version, name nothing so. A file whose other
// records name records by handle (an owner, a pointer, a dictionary) is
// refused, at the line of the record that repeats a handle, whichever comes
// first.
TEST(DxfVersions, RepeatedHandlesAreReplacedWhereNothingNamesARecordByHandle) {
  auto line = [](const char* handle, double y) {
    return "  0\nLINE\n  5\n" + std::string(handle) + "\n  8\n0\n 10\n0\n 20\n" + std::to_string(y) +
           "\n 30\n0\n 11\n1\n 21\n0\n 31\n0\n";
  };
  const std::string twoOf90 = line("90", 0) + line("90", 1);
  const std::string objects =
      "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n330\n0\n  3\nACAD_GROUP\n350\nD\n"
      "  0\nDICTIONARY\n  5\nD\n330\nC\n  0\nENDSEC\n";
  const std::string blockRecords =
      "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n 70\n1\n  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n"
      "100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n  2\n*Model_Space\n  0\nENDTAB\n";
  File r12{"AC1009", "", {"0", "PIPES"}, twoOf90};
  File layerTable{"AC1015", "", {"0", "PIPES"}, line("100", 0) + line("90", 1) + line("90", 2)};
  File ownedRecords = layerTable;
  ownedRecords.extraTables = blockRecords;
  auto withObjects = [&](std::string text) { return text.insert(text.rfind("  0\nEOF\n"), objects); };
  const std::string r12Text = r12.text();
  const std::size_t secondLine = 2 + std::count(r12Text.begin(), r12Text.begin() + r12Text.rfind("  0\nLINE"), '\n');
  struct Case {
    const char* what;
    std::string text;
    std::size_t entities;  // 0: refused
    std::string message;   // the notice, or the refusal
  } cases[] = {
      {"R12 with its tables", r12Text, 2, "a handle an earlier record has was replaced by a fresh one"},
      {"a layer's handle and entities' in a later version", layerTable.text(), 3,
       "a handle an earlier record has was replaced by a fresh one, 2 times"},
      {"block records own by handle", ownedRecords.text(), 0, "duplicate handle 100 (LINE)"},
      {"objects after the entities", withObjects(r12Text), 0,
       "line " + std::to_string(secondLine) + ": duplicate handle 90 (LINE)"},
  };
  for (const auto& c : cases) {
    Database db(false);
    const Status st = db.readDxfText(c.text);
    if (!c.entities) {
      EXPECT_EQ(st, Status::BadFile) << c.what;
      EXPECT_NE(db.lastFileError().find(c.message), std::string::npos) << c.what << ": " << db.lastFileError();
      continue;
    }
    ASSERT_EQ(st, Status::Ok) << c.what << ": " << db.lastFileError();
    const auto ids = db.modelSpaceEntities();
    ASSERT_EQ(ids.size(), c.entities) << c.what;
    std::set<std::string> handles;
    for (ObjectId id : ids) handles.insert(id.handle().textUtf8());
    EXPECT_EQ(handles.size(), ids.size()) << c.what;
    std::string notices;
    for (const auto& n : db.lastFileNotices()) notices += n + "\n";
    EXPECT_NE(notices.find(c.message), std::string::npos) << c.what << ": " << notices;
    Database back(false);
    ASSERT_EQ(back.readDxfText(db.dxfText()), Status::Ok) << c.what << ": " << back.lastFileError();
    EXPECT_EQ(back.dxfText(), db.dxfText()) << c.what;
  }
}

TEST(DxfVersions, AnUnknownCodePageIsNamedAndTheSystemPageReads) {
  File f{"AC1015", "ANSI_12345", {gbk(L"给水")}, lineRecord(gbk(L"给水"))};
  Database db(false);
  ASSERT_EQ(db.readDxfText(f.text()), Status::Ok) << db.lastFileError();
  EXPECT_EQ(contents(db), std::vector<std::wstring>{L"给水"});
  bool named = false;
  for (const auto& n : db.lastFileNotices()) named = named || n.find("ANSI_12345") != std::string::npos;
  EXPECT_TRUE(named);
}

// Bytes that are no text never reach a message; a drawing in a binary form
// is named with what to do.
TEST(DxfVersions, BinaryDrawingsAreNamedAndNoRawByteIsShown) {
  auto bytes = [](std::string head, int n) {
    for (int i = 0; i < n; ++i) head.push_back(char((i * 37 + 1) & 0xFF));
    return head;
  };
  struct Case {
    const char* what;
    std::string content;
    std::string says;  // empty: only that no raw byte is shown
  } cases[] = {
      {"binary DWG", bytes(std::string("AC1032\0\0\0\0\0\x1F\x01", 13), 200), "二进制DWG图形，请在CAD中另存为DXF"},
      {"old binary DWG", bytes("AC1015", 200), "二进制DWG图形，请在CAD中另存为DXF"},
      {"DXB", bytes(std::string("AutoCAD DXB 1.0\r\n\x1A\0", 19), 100), "DXB"},
      {"binary DXF", bytes(std::string("AutoCAD Binary DXF\r\n\x1A\0", 22), 100), "二进制DXF图形"},
      {"control bytes for a group code", "  0\nSECTION\n\x01\x02\x1B[31m\xFF\n", "\\x1B"},
      {"control bytes in a value", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n\x07\x9B" "1\n  0\nENDSEC\n  0\nEOF\n",
       "\\x07"},
      {"a record type of control bytes", "  0\nSECTION\n  2\nENTITIES\n  0\nLI\x1BNE\n", "\\x1B"},
  };
  for (const auto& c : cases) {
    Database db;
    EXPECT_EQ(db.readDxfText(c.content), Status::BadFile) << c.what;
    const std::string& e = db.lastFileError();
    EXPECT_NE(e.find(c.says), std::string::npos) << c.what << ": " << e;
    EXPECT_TRUE(os::isValidUtf8(e)) << c.what;
    for (unsigned char ch : e) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.what << ": " << e;
  }
}

TEST(DxfVersions, TwoDimensionalPolylinesKeepBulgesAndWidths) {
  // A half circle of radius 500 from (0,0) to (1000,0), then a straight
  // 1000 up; default widths 50 on the vertices without their own.
  const std::string vertices =
      "  0\nVERTEX\n  8\nZEB_W\n 10\n0\n 20\n0\n 30\n0\n 42\n1.0\n"
      "  0\nVERTEX\n  8\nZEB_W\n 10\n1000\n 20\n0\n 30\n0\n 40\n20\n 41\n30\n"
      "  0\nVERTEX\n  8\nZEB_W\n 10\n1000\n 20\n1000\n 30\n0\n  0\nSEQEND\n  8\nZEB_W\n";
  for (const char* version : {"AC1009", "AC1015"}) {
    File f{version, "ANSI_936", {"ZEB_W"},
           "  0\nPOLYLINE\n  8\nZEB_W\n 66\n1\n 10\n0\n 20\n0\n 30\n0\n 40\n50\n 41\n50\n" + vertices +
               "  0\nPOLYLINE\n  8\nZEB_W\n 66\n1\n 70\n8\n"
               "  0\nVERTEX\n  8\nZEB_W\n 10\n0\n 20\n0\n 30\n0\n 70\n32\n"
               "  0\nVERTEX\n  8\nZEB_W\n 10\n0\n 20\n0\n 30\n3000\n 70\n32\n  0\nSEQEND\n  8\nZEB_W\n"};
    Database db(false);
    ASSERT_EQ(db.readDxfText(f.text()), Status::Ok) << version << ": " << db.lastFileError();
    ASSERT_EQ(db.modelSpaceEntities().size(), 2u) << version;
    ObjectPtr<Polyline2d> p(db.modelSpaceEntities()[0], OpenMode::ForRead);
    ASSERT_TRUE(p) << version;
    EXPECT_STREQ(p->className(), "Polyline2d");
    EXPECT_EQ(p->defaultStartWidth(), 50);
    ASSERT_EQ(p->numVerts(), 3u);
    ASSERT_EQ(p->numSegments(), 2u);
    EXPECT_EQ(p->segType(0), SegType::Arc);
    EXPECT_EQ(p->segType(1), SegType::Line);
    double b = 0, sw = 0, ew = 0;
    ASSERT_EQ(p->getBulgeAt(0, b), Status::Ok);
    EXPECT_EQ(b, 1.0);
    ASSERT_EQ(p->getWidthsAt(0, sw, ew), Status::Ok);
    EXPECT_EQ(sw, 50);
    ASSERT_EQ(p->getWidthsAt(1, sw, ew), Status::Ok);
    EXPECT_EQ(sw, 20);
    EXPECT_EQ(ew, 30);
    ArcSegment arc;
    ASSERT_EQ(p->getArcSegAt(0, arc), Status::Ok);
    EXPECT_NEAR(arc.radius, 500, 1e-9);
    EXPECT_TRUE(arc.center.isEqualTo({500, 0, 0}));
    LineSegment line;
    ASSERT_EQ(p->getLineSegAt(1, line), Status::Ok);
    EXPECT_TRUE(line.end.isEqualTo({1000, 1000, 0}));
    double len = 0;
    ASSERT_EQ(p->getLength(len), Status::Ok);
    EXPECT_NEAR(len, 500 * geom::kPi + 1000, 1e-6);
    // The same run as a lightweight polyline.
    auto lw = p->toLightweight();
    double lwLen = 0;
    ASSERT_EQ(lw->getLength(lwLen), Status::Ok);
    EXPECT_NEAR(lwLen, len, 1e-9);
    EXPECT_EQ(lw->bulgeAt(0), 1.0);
    EXPECT_EQ(lw->layer(), L"ZEB_W");
    ObjectPtr<Polyline3d> p3(db.modelSpaceEntities()[1], OpenMode::ForRead);
    ASSERT_TRUE(p3) << version;
    EXPECT_TRUE(p3->endPoint().isEqualTo({0, 0, 3000}));
  }
}

// The largest distance from points along the exact curve to the chords.
double worstGap(const std::vector<Point3d>& chords, const std::function<Point3d(double)>& exact) {
  double worst = 0;
  for (int i = 0; i <= 2000; ++i) {
    Point3d q = exact(i / 2000.0);
    double best = 1e300;
    for (std::size_t k = 0; k + 1 < chords.size(); ++k) {
      Vector3d d = chords[k + 1] - chords[k];
      double t = std::clamp((q - chords[k]).dot(d) / d.dot(d), 0.0, 1.0);
      best = std::min(best, q.distanceTo(chords[k] + d * t));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(DxfVersions, SplinesAndEllipsesGivePointsAlongTheirCurveWithinTheTolerance) {
  // A cubic Bezier (four control points, clamped knots), a rational quarter
  // circle of radius 1000, a spline known only by fit points, and half an
  // ellipse.
  const std::string bezier =
      "  0\nSPLINE\n  8\nZEB_S\n 70\n8\n 71\n3\n 72\n8\n 73\n4\n"
      " 40\n0\n 40\n0\n 40\n0\n 40\n0\n 40\n1\n 40\n1\n 40\n1\n 40\n1\n"
      " 10\n0\n 20\n0\n 30\n0\n 10\n1000\n 20\n2000\n 30\n0\n 10\n3000\n 20\n-2000\n 30\n0\n 10\n4000\n 20\n0\n 30\n0\n";
  const std::string quarter =
      "  0\nSPLINE\n  8\nZEB_S\n 70\n12\n 71\n2\n 72\n6\n 73\n3\n"
      " 40\n0\n 40\n0\n 40\n0\n 40\n1\n 40\n1\n 40\n1\n 41\n1\n 41\n0.7071067811865476\n 41\n1\n"
      " 10\n1000\n 20\n0\n 30\n0\n 10\n1000\n 20\n1000\n 30\n0\n 10\n0\n 20\n1000\n 30\n0\n";
  const std::string fitOnly =
      "  0\nSPLINE\n  8\nZEB_S\n 70\n8\n 71\n3\n 74\n5\n"
      " 11\n0\n 21\n0\n 31\n0\n 11\n1000\n 21\n500\n 31\n0\n 11\n2000\n 21\n0\n 31\n0\n"
      " 11\n3000\n 21\n-500\n 31\n0\n 11\n4000\n 21\n0\n 31\n0\n";
  const std::string ellipse =
      "  0\nELLIPSE\n  8\nZEB_S\n 10\n0\n 20\n0\n 30\n0\n 11\n2000\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n3.141592653589793\n";
  // Knots that do not fit the control points: no curve.
  const std::string broken =
      "  0\nSPLINE\n  8\nZEB_S\n 70\n8\n 71\n3\n 72\n2\n 73\n4\n 40\n0\n 40\n1\n"
      " 10\n0\n 20\n0\n 30\n0\n 10\n1\n 20\n0\n 30\n0\n 10\n2\n 20\n0\n 30\n0\n 10\n3\n 20\n0\n 30\n0\n";
  File f{"AC1015", "ANSI_936", {"ZEB_S"}, bezier + quarter + fitOnly + ellipse + broken};
  Database db(false);
  ASSERT_EQ(db.readDxfText(f.text()), Status::Ok) << db.lastFileError();
  ObjectIdArray ids = db.modelSpaceEntities();
  ASSERT_EQ(ids.size(), 5u);
  {
    ObjectPtr<Curve> bad(ids[4], OpenMode::ForRead);
    std::vector<Point3d> none;
    EXPECT_EQ(bad->getSamplePoints(1, none), Status::DegenerateGeometry);
    EXPECT_TRUE(none.empty());
  }
  const double tol = 1.0;
  auto samples = [&](ObjectId id) {
    ObjectPtr<Curve> c(id, OpenMode::ForRead);
    std::vector<Point3d> pts;
    EXPECT_EQ(c->getSamplePoints(tol, pts), Status::Ok);
    return pts;
  };
  auto bez = [](double t) {
    double u = 1 - t;
    return Point3d(3 * u * u * t * 1000 + 3 * u * t * t * 3000 + t * t * t * 4000,
                   3 * u * u * t * 2000 - 3 * u * t * t * 2000, 0);
  };
  std::vector<Point3d> b = samples(ids[0]);
  ASSERT_GE(b.size(), 3u);
  EXPECT_TRUE(b.front().isEqualTo({0, 0, 0}));
  EXPECT_TRUE(b.back().isEqualTo({4000, 0, 0}));
  EXPECT_LE(worstGap(b, bez), tol);
  std::vector<Point3d> q = samples(ids[1]);
  for (const auto& p : q) EXPECT_NEAR(p.distanceTo({0, 0, 0}), 1000, 1e-6);
  EXPECT_LE(worstGap(q, [](double t) { return Point3d(1000 * std::cos(t * geom::kPi / 2), 1000 * std::sin(t * geom::kPi / 2), 0); }), tol);
  std::vector<Point3d> fit = samples(ids[2]);
  ASSERT_GE(fit.size(), 5u);
  for (Point3d through : {Point3d(0, 0, 0), Point3d(1000, 500, 0), Point3d(2000, 0, 0), Point3d(3000, -500, 0), Point3d(4000, 0, 0)})
    EXPECT_LE(worstGap(fit, [&](double) { return through; }), tol) << through.x;
  std::vector<Point3d> e = samples(ids[3]);
  EXPECT_TRUE(e.front().isEqualTo({2000, 0, 0}));
  EXPECT_TRUE(e.back().isEqualTo({-2000, 0, 0}));
  EXPECT_LE(worstGap(e, [](double t) { return Point3d(2000 * std::cos(t * geom::kPi), 1000 * std::sin(t * geom::kPi), 0); }), tol);
  // A spline's length and ends follow its curve, not its control frame.
  ObjectPtr<Curve> s(ids[1], OpenMode::ForRead);
  double len = 0;
  ASSERT_EQ(s->getLength(len), Status::Ok);
  EXPECT_NEAR(len, 500 * geom::kPi, 0.01);
  // A coarser tolerance gives fewer points; a finer one more.
  std::vector<Point3d> coarse, fine;
  ObjectPtr<Curve> c0(ids[0], OpenMode::ForRead);
  ASSERT_EQ(c0->getSamplePoints(50, coarse), Status::Ok);
  ASSERT_EQ(c0->getSamplePoints(0.01, fine), Status::Ok);
  EXPECT_LT(coarse.size(), b.size());
  EXPECT_GT(fine.size(), b.size());
  EXPECT_LE(worstGap(fine, bez), 0.01);
}

TEST(DxfVersions, DrawingUnitsAreReadAndKept) {
  struct Case {
    std::string header;
    int units;
  } cases[] = {{"  9\n$INSUNITS\n 70\n6\n", 6}, {"  9\n$INSUNITS\n 70\n1\n", 1}, {"  9\n$INSUNITS\n 70\n0\n", 0}, {"", 4}};
  for (const auto& c : cases) {
    File f{"AC1015", "ANSI_936", {"0"}, lineRecord("0")};
    f.extraHeader = c.header;
    Database db(false);
    ASSERT_EQ(db.readDxfText(f.text()), Status::Ok) << db.lastFileError();
    EXPECT_EQ(db.insUnits(), c.units) << c.header;
    Database back(false);
    ASSERT_EQ(back.readDxfText(db.dxfText()), Status::Ok);
    EXPECT_EQ(back.insUnits(), c.units) << c.header;
  }
  Database fresh;
  EXPECT_EQ(fresh.insUnits(), 4);
  EXPECT_EQ(fresh.setInsUnits(21), Status::InvalidInput);
  EXPECT_EQ(fresh.setInsUnits(5), Status::Ok);
  EXPECT_EQ(fresh.insUnits(), 5);
  EXPECT_EQ(millimetresPerUnit(6), 1000.0);
  EXPECT_EQ(millimetresPerUnit(5), 10.0);
  EXPECT_EQ(millimetresPerUnit(14), 100.0);
  EXPECT_EQ(millimetresPerUnit(1), 25.4);
  EXPECT_EQ(millimetresPerUnit(2), 304.8);
  EXPECT_EQ(millimetresPerUnit(4), 1.0);
  EXPECT_FALSE(millimetresPerUnit(0));
  EXPECT_FALSE(millimetresPerUnit(21));
  EXPECT_FALSE(millimetresPerUnit(-1));
}

}  // namespace
