// Pipe labels and riser outlines, and the rebuild of linear components of a
// name (and number) through a kind's own create and decorate routines.
#include "module/model/pipe_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/linear_entities.h"
#include "module/model/special_data.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "tests/module/toolkit/drawing_fixture.h"
#include "tests/support/saved_globals.h"

namespace {

using geom::Point3d;
constexpr double kPi = std::numbers::pi;

struct Label {
  cad::ObjectId id;
  std::wstring text;
  Point3d at;
  double rotation = 0;
  std::wstring number, attr;
};

cad::ObjectId CreatePipe(const std::wstring& name, const std::wstring& number, const Point3d& s, const Point3d& e,
                         double bulge, int vertical) {
  cad::ObjectId id;
  CreateLinearGjEntity(id, name, number, s, e, bulge, vertical);
  return id;
}

class PipeOutlineTest : public tktest::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_checkGjOverlap = 1;
    // Loaded already: the unforced loads keep it (the name is the key).
    g_curLineGj = CurrentGj{};
    g_curLineGj.name = L"给水管";
    g_curLineGj.coords = {L"DN100=-50,-100|50,-100|50,100|-50,100"};
  }
  void TearDown() override {
    DrawingTest::TearDown();
  }
  std::vector<Label> labels(const std::wstring& layer = L"给水管名") {
    std::vector<Label> out;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      Label l;
      {
        cad::ObjectPtr<cad::Text> t(id, cad::OpenMode::ForRead);
        if (!t || t->layer() != layer) continue;
        EXPECT_EQ(t->height(), 120.0);
        EXPECT_EQ(t->horizontalMode(), cad::Text::kMid);
        EXPECT_EQ(t->verticalMode(), cad::Text::kVertMid);
        l.id = id;
        l.text = t->textString();
        l.at = t->alignmentPoint();
        l.rotation = t->rotation();
      }
      StringArray attrs;
      GetGjNumberAndAttrs(id, l.number, attrs);
      EXPECT_EQ(attrs.size(), 1u);
      if (!attrs.empty()) l.attr = attrs.front();
      out.push_back(l);
    }
    return out;
  }
  int live(const std::wstring& layer) {
    int n = 0;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (e && e->layer() == layer) ++n;
    }
    return n;
  }
  static void expectNear(const Point3d& a, const Point3d& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
  }
  kivtest::SavedGlobals globals_{g_checkGjOverlap, g_curLineGj};
};

TEST_F(PipeOutlineTest, EverySegmentOfARunGetsAnUprightLabelOnItsLeft) {
  // A run of three segments: east, north, west; z1 2900, z2 3100.
  auto pl = std::make_unique<cad::Polyline>();
  const Point3d v[] = {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}};
  for (unsigned i = 0; i < 4; ++i) pl->addVertexAt(i, geom::Point2d(v[i].x, v[i].y));
  cad::ObjectId run = append(std::move(pl), L"给水管");
  stamp(run, L"JL-1", {run.handle().text(), L"主键"});
  const std::wstring kind = L"斜管";
  const double z1 = 2900, z2 = 3100;
  ASSERT_TRUE(SetGjSpecial(nullptr, &kind, run, &z1, &z2));
  g_checkGjOverlap = 0;
  DrawPipeOutline(L"给水管", run);

  const auto got = labels();
  ASSERT_EQ(got.size(), 3u);
  struct Expect {
    Point3d at;
    double rotation;
  } expect[] = {
      {{500, 120, 3000}, 0},              // east: above
      {{1120, 300, 3000}, 1.5 * kPi},    // north: at a right angle it is turned too
      {{500, 720, 3000}, 2 * kPi},        // west: turned upright, above
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, L"JL-1");
    EXPECT_EQ(got[i].number, L"JL-1");
    EXPECT_EQ(got[i].attr, run.handle().text());
    expectNear(got[i].at, expect[i].at);
    EXPECT_NEAR(got[i].rotation, expect[i].rotation, 1e-7);
  }
}

TEST_F(PipeOutlineTest, EastToWestLabelsLikeWestToEast) {
  g_checkGjOverlap = 0;
  cad::ObjectId we = CreatePipe(L"给水管", L"JL-1", Point3d(0, 0, 0), Point3d(1000, 0, 0), 0, 0);
  cad::ObjectId ew = CreatePipe(L"给水管", L"JL-1", Point3d(1000, 5000, 0), Point3d(0, 5000, 0), 0, 0);
  DrawPipeOutline(L"给水管", we);
  DrawPipeOutline(L"给水管", ew);
  const auto got = labels();
  ASSERT_EQ(got.size(), 2u);
  expectNear(got[0].at, Point3d(500, 120, 0));
  expectNear(got[1].at, Point3d(500, 5120, 0));
  EXPECT_NEAR(std::cos(got[0].rotation), std::cos(got[1].rotation), 1e-6);
  EXPECT_NEAR(std::sin(got[0].rotation), std::sin(got[1].rotation), 1e-6);
}

TEST_F(PipeOutlineTest, RiserOutlineAndLabelFollowTheBlockTransform) {
  g_checkGjOverlap = 0;
  struct Case {
    double rotation;
    Point3d labelAt;
  } cases[] = {
      {0, {2000, 1220, 1500}},
      {kPi / 2, {1780, 1000, 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    cad::ObjectId riser = CreatePipe(L"给水管", L"DN100", Point3d(2000, 1000, 0), Point3d(2000, 1000, 3000), 0, 1);
    ASSERT_FALSE(riser.isNull());
    {
      cad::ObjectPtr<cad::BlockReference> ref(riser, cad::OpenMode::ForWrite);
      ASSERT_TRUE(ref);
      ref->setRotation(c.rotation);
    }
    DrawPipeOutline(L"给水管", riser);
    const auto got = labels();
    ASSERT_EQ(got.size(), 1u);
    expectNear(got[0].at, c.labelAt);
    EXPECT_NEAR(got[0].rotation, c.rotation, 1e-6);
    // The 100 x 200 figure, closed, moved onto the riser.
    int outlines = 0;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
      if (!pl || pl->layer() != L"给水管边线") continue;
      ++outlines;
      EXPECT_TRUE(pl->isClosed());
      cad::Extents3d ext;
      ASSERT_EQ(pl->getGeomExtents(ext), cad::Status::Ok);
      const double w = c.rotation == 0 ? 100 : 200;
      EXPECT_NEAR(ext.maxPoint.x - ext.minPoint.x, w, 1e-6);
      EXPECT_NEAR((ext.maxPoint.x + ext.minPoint.x) / 2, 2000, 1e-6);
      EXPECT_NEAR((ext.maxPoint.y + ext.minPoint.y) / 2, 1000, 1e-6);
      std::wstring n;
      StringArray attrs;
      GetGjNumberAndAttrs(id, n, attrs);
      EXPECT_EQ(n, L"DN100");
    }
    EXPECT_EQ(outlines, 1);
    EraseEntities(db().modelSpaceEntities());
  }
}

// A label takes the run's number and first attribute line exactly as
// SetGjXdataOpen writes them onto a fresh entity, however the run holds
// them: one record each, a number of several records or lines, a line
// that ends like a continued record, a number of one or no characters.
TEST_F(PipeOutlineTest, ALabelsDataIsTheStampOfItsRunsNumberAndFirstLine) {
  g_checkGjOverlap = 0;
  const std::wstring longNumber(300, L'J');
  struct Case {
    const char* what;
    StringArray numberLines;  // the run's 编号 lines
    std::wstring attrAfter;   // the run's first 属性 line: its handle and this
  } cases[] = {
      {"one record each", {L"JL-1"}, L""},
      {"a number of several records", {longNumber}, L""},
      {"a number of two lines", {L"J1", L"J2"}, L""},
      {"a number ending like a continued record", {L"JL\\r"}, L""},
      {"a one-character number", {L"7"}, L""},
      {"no number", {}, L""},
      {"a first line ending like a continued record", {L"JL-2"}, L"\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    auto pl = std::make_unique<cad::Polyline>();
    pl->addVertexAt(0, geom::Point2d(0, 0));
    pl->addVertexAt(1, geom::Point2d(1000, 0));
    const cad::ObjectId run = append(std::move(pl), L"给水管");
    StringArray numberLines = c.numberLines, attrs{run.handle().text() + c.attrAfter, L"主键"};
    if (!numberLines.empty()) {
      ASSERT_TRUE(SetXdataLines(run, kXdataNumber, numberLines, nullptr));
    }
    ASSERT_TRUE(SetXdataLines(run, kXdataAttrs, attrs, nullptr));
    const std::wstring kind = kGjKindSloped;
    const double z = 0;
    ASSERT_TRUE(SetGjSpecial(nullptr, &kind, run, &z, &z));
    DrawPipeOutline(L"给水管", run);
    const auto got = labels();
    ASSERT_EQ(got.size(), 1u);

    std::wstring number, first;
    {
      cad::ObjectPtr<cad::Entity> ent(run, cad::OpenMode::ForRead);
      number = GetGjNumber(ent.get());
      first = GetXdataFirstLine(ent.get(), kXdataAttrs);
    }
    const cad::ObjectId expected = append(std::make_unique<cad::Text>(), L"给水管名");
    {
      cad::ObjectPtr<cad::Entity> ent(expected, cad::OpenMode::ForWrite);
      ASSERT_TRUE(SetGjXdataOpen(ent.get(), number, first, nullptr));
    }
    auto data = [](cad::ObjectId id) {
      std::vector<std::pair<int, std::wstring>> records;
      cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
      for (const auto& v : obj->xDataView()) records.emplace_back(v.code, v.str());
      return records;
    };
    EXPECT_EQ(data(got[0].id), data(expected));
  }
}

TEST_F(PipeOutlineTest, DuplicateSegmentIsErasedWithoutLabel) {
  cad::ObjectId first = CreatePipe(L"给水管", L"JL-1", Point3d(0, 0, 0), Point3d(1000, 0, 0), 0, 0);
  DrawPipeOutline(L"给水管", first);
  cad::ObjectId again = CreatePipe(L"给水管", L"JL-1", Point3d(1000, 0, 0), Point3d(0, 0, 0), 0, 0);
  DrawPipeOutline(L"给水管", again);
  DrawPipeOutline(L"给水管", cad::ObjectId());
  EXPECT_EQ(live(L"给水管"), 1);
  EXPECT_EQ(labels().size(), 1u);
}

TEST_F(PipeOutlineTest, RebuildByNumberKeepsOtherNumbersAndMakesCopiesPrimary) {
  g_checkGjOverlap = 0;
  cad::ObjectId one = CreatePipe(L"给水管", L"1", Point3d(0, 0, 100), Point3d(1000, 0, 200), 0, 0);
  cad::ObjectId copy = CreatePipe(L"给水管", L"1", Point3d(0, 3000, 0), Point3d(1000, 3000, 0), 0, 0);
  cad::ObjectId two = CreatePipe(L"给水管", L"2", Point3d(0, 6000, 0), Point3d(1000, 6000, 0), 0, 0);
  // The copy still names the entity it was copied from.
  stamp(copy, L"1", {one.handle().text(), L"主键"});
  StringArray ownLines{L"管径=DN65"};
  ASSERT_TRUE(SetXdataLines(one, kXdataExternalGj, ownLines, nullptr));
  for (cad::ObjectId id : {one, copy, two}) DrawPipeOutline(L"给水管", id);
  g_checkGjOverlap = 1;
  ASSERT_EQ(labels().size(), 3u);

  RebuildGjByName(L"给水管", L"1", &CreatePipe, &DrawPipeOutline, {});
  EXPECT_EQ(g_checkGjOverlap, 1);
  EXPECT_EQ(live(L"给水管"), 3);
  EXPECT_EQ(labels().size(), 3u);
  // Number 2 and its label are the very same entities.
  {
    cad::ObjectPtr<cad::Entity> e(two, cad::OpenMode::ForRead);
    EXPECT_TRUE(e);
  }
  for (cad::ObjectId old : {one, copy}) {
    cad::ObjectPtr<cad::Entity> e(old, cad::OpenMode::ForRead);
    EXPECT_FALSE(e) << "the old segment is gone";
  }
  // Every new segment is primary, keeps its number and its elevations.
  int ones = 0;
  for (cad::ObjectId id : db().modelSpaceEntities()) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    if (!pl || pl->layer() != L"给水管") continue;
    pl.close();
    std::wstring n;
    StringArray attrs;
    GetGjNumberAndAttrs(id, n, attrs);
    ASSERT_FALSE(attrs.empty());
    EXPECT_EQ(attrs.front(), id.handle().text());
    if (n != L"1") continue;
    ++ones;
    Point3d s, e;
    ASSERT_TRUE(GetGjEndPoints3d(id, s, e));
    StringArray carried;
    GetXdataLines(id, kXdataExternalGj, carried);
    if (s.y == 0) {
      EXPECT_EQ(s, Point3d(0, 0, 100));
      EXPECT_EQ(e, Point3d(1000, 0, 200));
      EXPECT_EQ(carried, ownLines) << "a component made again from itself keeps its own lines";
    } else {
      EXPECT_TRUE(carried.empty());
    }
  }
  EXPECT_EQ(ones, 2);
  for (const Label& l : labels()) {
    std::wstring n;
    StringArray attrs;
    GetGjNumberAndAttrs(l.id, n, attrs);
    EXPECT_EQ(l.text, n);
  }

  // An empty number rebuilds all: nothing of the old entities is left.
  const auto before = db().modelSpaceEntities();
  RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
  EXPECT_EQ(live(L"给水管"), 3);
  EXPECT_EQ(labels().size(), 3u);
  for (cad::ObjectId old : before) {
    cad::ObjectPtr<cad::Entity> e(old, cad::OpenMode::ForRead);
    EXPECT_FALSE(e);
  }
}

// What a segment held beyond its stamp comes over to its new entity as it
// stood: the attribute lines after the stamp, every other group in its
// order, its own colour (it has no "构件" lines, which would make it
// ByLayer); its label carries the number, the new handle and the colour.
TEST_F(PipeOutlineTest, ARebuiltSegmentKeepsItsDataInItsOrder) {
  g_checkGjOverlap = 0;
  cad::ObjectId old = CreatePipe(L"给水管", L"1", Point3d(0, 0, 100), Point3d(1000, 0, 100), 0, 0);
  StringArray extra{L"管径=DN65", L"根数=2"}, own{L"a=1", L"b=2"}, other{L"x"};
  ASSERT_TRUE(SetXdataLines(old, kXdataAttrs, extra, nullptr));
  ASSERT_TRUE(SetXdataLines(old, L"另一", own, nullptr));
  ASSERT_TRUE(SetXdataLines(old, L"其它", other, nullptr));
  const cad::Color red = cad::Color::fromIndex(1);
  {
    cad::ObjectPtr<cad::Entity> e(old, cad::OpenMode::ForWrite);
    ASSERT_TRUE(e);
    e->setColor(red, true);
  }
  g_checkGjOverlap = 1;

  RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
  cad::ObjectId made;
  for (cad::ObjectId id : db().modelSpaceEntities()) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    if (pl && pl->layer() == L"给水管") made = id;
  }
  ASSERT_FALSE(made.isNull());
  ASSERT_NE(made, old);
  {
    cad::ObjectPtr<cad::Entity> e(made, cad::OpenMode::ForRead);
    EXPECT_EQ(e->xDataApps(), (std::vector<std::wstring>{L"编号", L"属性", L"特殊", L"另一", L"其它"}));
    EXPECT_EQ(e->color(), red);
  }
  std::wstring number;
  StringArray attrs, lines;
  GetGjNumberAndAttrs(made, number, attrs);
  EXPECT_EQ(number, L"1");
  EXPECT_EQ(attrs, (StringArray{made.handle().text(), L"主键", L"管径=DN65", L"根数=2"}));
  GetXdataLines(made, L"另一", lines);
  EXPECT_EQ(lines, own);
  GetXdataLines(made, L"其它", lines);
  EXPECT_EQ(lines, other);
  const auto made_labels = labels();
  ASSERT_EQ(made_labels.size(), 1u);
  EXPECT_EQ(made_labels[0].number, L"1");
  EXPECT_EQ(made_labels[0].attr, made.handle().text());
  cad::ObjectPtr<cad::Entity> label(made_labels[0].id, cad::OpenMode::ForRead);
  EXPECT_EQ(label->xDataApps(), (std::vector<std::wstring>{L"编号", L"属性"}));
  EXPECT_EQ(label->color(), red);
}

// A remade run's label stands at the middle of the elevations the new run
// holds, whether the run keeps the kind it is made with or takes its old
// kind (a through pipe) back.
TEST_F(PipeOutlineTest, ARebuiltRunIsLabelledAtItsOwnElevations) {
  g_checkGjOverlap = 0;
  struct Case {
    const wchar_t* kind;  // nullptr: as made
    double z1, z2, labelZ;
  };
  for (const Case& c : {Case{nullptr, 2900, 3100, 3000}, Case{kGjKindThrough, 1000.04, 1500, 1250}}) {
    SCOPED_TRACE(c.kind ? "through" : "sloped");
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    cad::ObjectId old = CreatePipe(L"给水管", L"1", Point3d(0, 0, c.z1), Point3d(1000, 0, c.z2), 0, 0);
    ASSERT_FALSE(old.isNull());
    if (c.kind) {
      const std::wstring kind = c.kind;
      ASSERT_TRUE(SetGjSpecial(nullptr, &kind, old, nullptr, nullptr));
    }
    RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
    const auto made = labels();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].at.z, c.labelZ, 1e-9);
    std::wstring kind;
    GetGjSpecial(made[0].attr.empty() ? cad::ObjectId() : db().getObjectId(made[0].attr), &kind, nullptr, nullptr);
    EXPECT_EQ(kind, c.kind ? c.kind : kGjKindSloped);
  }
}

// The numbers a caller lends with the list it hands the rebuild are taken
// for the list's entities, one for each; a list of another length is not
// theirs, and the numbers are read from the entities.
TEST_F(PipeOutlineTest, LentNumbersAreTakenOnlyForTheirOwnList) {
  g_checkGjOverlap = 0;
  const std::wstring lentA = L"A", lentB = L"B";
  struct Case {
    const char* what;
    std::vector<const std::wstring*> numbers;
    bool taken;
  };
  for (const Case& c : {Case{"one for each", {&lentA, &lentB}, true}, Case{"one short", {&lentA}, false},
                        Case{"none", {}, false}}) {
    SCOPED_TRACE(c.what);
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    const cad::ObjectIdArray ids{CreatePipe(L"给水管", L"1", Point3d(0, 0, 0), Point3d(1000, 0, 0), 0, 0),
                                 CreatePipe(L"给水管", L"2", Point3d(0, 500, 0), Point3d(1000, 500, 0), 0, 0)};
    RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, ids, c.numbers.empty() ? nullptr : &c.numbers);
    std::map<double, std::wstring> numberAtY;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      {
        cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
        if (!pl || pl->layer() != L"给水管") continue;
      }
      Point3d s, e;
      ASSERT_TRUE(GetGjEndPoints3d(id, s, e));
      std::wstring n;
      StringArray attrs;
      GetGjNumberAndAttrs(id, n, attrs);
      numberAtY[s.y] = n;
    }
    EXPECT_EQ(numberAtY, (std::map<double, std::wstring>{{0.0, c.taken ? lentA : L"1"}, {500.0, c.taken ? lentB : L"2"}}));
    std::vector<std::wstring> labelled;
    for (const Label& l : labels()) labelled.push_back(l.text);
    std::sort(labelled.begin(), labelled.end());
    EXPECT_EQ(labelled, c.taken ? (std::vector<std::wstring>{lentA, lentB}) : (std::vector<std::wstring>{L"1", L"2"}));
  }
}

// Every run of a rebuild is labelled on the label layer, made current as
// each label goes on it; on a locked layer the labels are left bare.
TEST_F(PipeOutlineTest, RebuiltLabelsOnALockedLayerAreLeftBare) {
  g_checkGjOverlap = 0;
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "open");
    for (cad::ObjectId id : db().modelSpaceEntities()) EraseEntity(id);
    for (int i = 0; i < 3; ++i) CreatePipe(L"给水管", L"1", Point3d(0, 500.0 * i, 0), Point3d(1000, 500.0 * i, 0), 0, 0);
    const cad::ObjectId layer = GetOrCreateLayer(L"给水管名", nullptr);
    SetLayerLocked(L"给水管名", locked, nullptr);
    RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
    int count = 0;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      {
        cad::ObjectPtr<cad::Text> t(id, cad::OpenMode::ForRead);
        if (!t || t->layerId() != layer) continue;
      }
      ++count;
      std::wstring number;
      StringArray attrs;
      GetGjNumberAndAttrs(id, number, attrs);
      EXPECT_EQ(number, locked ? L"" : L"1");
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(db().clayer(), layer);
    SetLayerLocked(L"给水管名", false, nullptr);
  }
}

// Runs of two names labelled in turn, alone and then by the rebuild of each
// name: every label lies on its own name's label layer, as many as before.
TEST_F(PipeOutlineTest, LabelsOfTwoNamesInTurnLieOnEachNamesLabelLayer) {
  g_checkGjOverlap = 0;
  const std::wstring names[] = {L"给水管", L"排水管"};
  for (int i = 0; i < 4; ++i) {
    const std::wstring& name = names[i % 2];
    DrawPipeOutline(name, CreatePipe(name, L"1", Point3d(0, 500.0 * i, 0), Point3d(1000, 500.0 * i, 0), 0, 0));
  }
  auto expectTwoEach = [&] {
    EXPECT_EQ(labels(L"给水管名").size(), 2u);
    EXPECT_EQ(labels(L"排水管名").size(), 2u);
  };
  expectTwoEach();
  for (const std::wstring& name : names) RebuildGjByName(name, L"", &CreatePipe, &DrawPipeOutline, {});
  expectTwoEach();
}

}  // namespace

namespace {

// A rebuild labels runs of many numbers, one after another, each label as
// the run's own decoration would draw it alone: more numbers than a rebuild
// keeps labels of, coming back in turn, in every direction, in a drawing
// whose current text style is one of its own.
TEST_F(PipeOutlineTest, RebuiltLabelsAreTheLabelsEachRunWouldBeGivenAlone) {
  g_checkGjOverlap = 0;
  const cad::ObjectId style = GetOrCreateTextStyle(L"宋体样式", L"宋体", L"");
  ASSERT_FALSE(style.isNull());
  ASSERT_EQ(db().setTextstyle(style), cad::Status::Ok);
  constexpr int kNumbers = 20;
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n < kNumbers; ++n) {
      const double a = 0.7 * (n + round * kNumbers);
      const Point3d s(5000.0 * n, 3000.0 * round, 100.0 * n);
      CreatePipe(L"给水管", std::to_wstring(n + 1), s,
                 Point3d(s.x + 1000 * std::cos(a), s.y + 1000 * std::sin(a), 100.0 * n + 50 * round), 0, 0);
    }
  RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
  std::vector<cad::ObjectId> runs;
  for (cad::ObjectId id : db().modelSpaceEntities()) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    if (pl) runs.push_back(id);
  }
  ASSERT_EQ(runs.size(), 2u * kNumbers);
  // Each run labelled once more, outside a rebuild: its label is made afresh.
  for (cad::ObjectId run : runs) DrawPipeOutline(L"给水管", run);
  std::map<std::wstring, std::vector<cad::ObjectId>> byRun;
  for (const Label& l : labels()) byRun[l.attr].push_back(l.id);
  ASSERT_EQ(byRun.size(), runs.size());
  for (const auto& [run, ids] : byRun) {
    SCOPED_TRACE(run);
    ASSERT_EQ(ids.size(), 2u);
    cad::ObjectPtr<cad::Text> rebuilt(ids[0], cad::OpenMode::ForRead), alone(ids[1], cad::OpenMode::ForRead);
    ASSERT_TRUE(rebuilt && alone);
    EXPECT_EQ(rebuilt->textString(), alone->textString());
    EXPECT_EQ(rebuilt->position(), alone->position());
    EXPECT_EQ(rebuilt->alignmentPoint(), alone->alignmentPoint());
    EXPECT_EQ(rebuilt->rotation(), alone->rotation());
    EXPECT_EQ(rebuilt->height(), alone->height());
    EXPECT_EQ(rebuilt->widthFactor(), alone->widthFactor());
    EXPECT_EQ(rebuilt->oblique(), alone->oblique());
    EXPECT_EQ(rebuilt->horizontalMode(), alone->horizontalMode());
    EXPECT_EQ(rebuilt->verticalMode(), alone->verticalMode());
    EXPECT_EQ(rebuilt->textStyle(), alone->textStyle());
    EXPECT_EQ(rebuilt->textStyle(), style);
    EXPECT_EQ(rebuilt->normal(), alone->normal());
    EXPECT_EQ(rebuilt->generationFlags(), alone->generationFlags());
    EXPECT_EQ(rebuilt->layerId(), alone->layerId());
    EXPECT_EQ(rebuilt->color(), alone->color());
    EXPECT_EQ(rebuilt->visible(), alone->visible());
  }
}

}  // namespace

namespace {

// One entity of the pipes' layers as a rebuild leaves it; a text of its data
// that names an object of the drawing reads "#", so that copies compare.
struct Seen {
  cad::Kind kind{};
  std::wstring layer, text;
  cad::Color colour;
  geom::Point3d low, high;
  cad::ValueChain data;
  bool made = false;  // by the rebuild
  bool operator==(const Seen&) const = default;
};

// A long list of runs is read ahead of its rebuild (on a second thread):
// each run, whatever it holds, is made again, or left and named, as it is
// in a short list. The cases are laid down once, then as many times over as
// a long list takes, all on the same spot, and every copy must end as the
// one alone.
TEST_F(PipeOutlineTest, ALongRebuildMakesEachRunAsAShortOneDoes) {
  g_checkGjOverlap = 0;
  const std::wstring number = L"DN100";
  auto pipe = [&](const Point3d& s, const Point3d& e, int vertical = 0) {
    cad::ObjectId id = CreatePipe(L"给水管", number, s, e, 0, vertical);
    EXPECT_FALSE(id.isNull());
    return id;
  };
  auto setKind = [](cad::ObjectId id, const wchar_t* kind, double z1, double z2) {
    const std::wstring k = kind;
    EXPECT_TRUE(SetGjSpecial(nullptr, &k, id, &z1, &z2));
  };
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a run", [&] { pipe({0, 0, 100}, {1000, 0, 200}); }},
      {"a through pipe", [&] { setKind(pipe({0, 500, 0}, {0, 1500, 0}), kGjKindThrough, 1000, 1500); }},
      {"a riser", [&] { pipe({2000, 1000, 0}, {2000, 1000, 3000}, 1); }},
      {"data to carry and a colour of its own",
       [&] {
         cad::ObjectId id = pipe({0, 0, 100}, {0, 800, 100});
         StringArray attrs{id.handle().text(), L"主键", L"管径=DN65"}, other{L"a=1", L"b=2"};
         stamp(id, number, attrs);
         EXPECT_TRUE(SetXdataLines(id, L"另一", other, nullptr));
         cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForWrite);
         e->setColor(cad::Color::fromIndex(1), true);
       }},
      {"attribute lines not whole records",
       [&] {
         cad::ObjectId id = pipe({300, 0, 0}, {300, 900, 0});
         stamp(id, number, {id.handle().text(), L"主键", L" 根数=2 "});
       }},
      {"a copy naming another entity",
       [&] {
         cad::ObjectId id = pipe({0, 0, 0}, {700, 700, 0});
         stamp(id, number, {db().modelSpaceId().handle().text(), L"主键"});
       }},
      {"a kind not made again", [&] { setKind(pipe({0, 0, 0}, {500, 0, 0}), L"其它", 0, 0); }},
      {"a run without vertices",
       [&] {
         cad::ObjectId id = append(std::make_unique<cad::Polyline>(), L"给水管");
         stamp(id, number, {id.handle().text(), L"主键"});
         setKind(id, kGjKindSloped, 0, 100);
       }},
      {"a label",
       [&] {
         cad::ObjectId id = append(std::make_unique<cad::Text>(), L"给水管名");
         stamp(id, number, {db().modelSpaceId().handle().text()});
       }},
  };
  // The entities the rebuild left, then those it made.
  auto seen = [&](const std::vector<cad::ObjectId>& before) {
    std::vector<Seen> out;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (!e || !e->layer().starts_with(L"给水管")) continue;
      Seen s{e->kind(), e->layer(), L"", e->color(), {}, {}, e->xData(),
             std::find(before.begin(), before.end(), id) == before.end()};
      if (auto* t = cad::cast<cad::Text>(e.get())) s.text = t->textString();
      cad::Extents3d ext;
      if (e->getGeomExtents(ext) == cad::Status::Ok) {
        s.low = ext.minPoint;
        s.high = ext.maxPoint;
      }
      for (cad::TypedValue& v : s.data)
        if (v.isString() && !db().getObjectId(v.view()).isNull()) v = cad::TypedValue(v.code, L"#");
      out.push_back(std::move(s));
    }
    std::stable_partition(out.begin(), out.end(), [](const Seen& s) { return !s.made; });
    return out;
  };
  // What the rebuild says of runs it leaves, each without the handle it names.
  auto said = [](const std::wstring& out) {
    std::vector<std::wstring> lines;
    for (size_t at = out.find(L"无法重建"); at != std::wstring::npos; at = out.find(L"无法重建", at + 1)) {
      const size_t begin = out.rfind(L'\n', at) + 1;
      lines.push_back(out.substr(begin, out.find(L"句柄", begin) - begin));
    }
    return lines;
  };
  auto rebuild = [&](size_t copies, std::vector<Seen>& after, std::vector<std::wstring>& message) {
    EraseEntities(db().modelSpaceEntities());
    for (size_t i = 0; i < copies; ++i)
      for (const auto& c : cases) c.second();
    const auto before = db().modelSpaceEntities();
    const size_t mark = ed::transcriptMark();
    RebuildGjByName(L"给水管", L"", &CreatePipe, &DrawPipeOutline, {});
    after = seen(before);
    message = said(ed::transcriptSince(mark));
  };
  std::vector<Seen> one, many;
  std::vector<std::wstring> oneSaid, manySaid;
  rebuild(1, one, oneSaid);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(oneSaid.size(), 2u) << "a kind not made again and a run without vertices are left";
  constexpr size_t kCopies = 300;
  rebuild(kCopies, many, manySaid);
  ASSERT_EQ(many.size(), kCopies * one.size());
  ASSERT_EQ(manySaid.size(), kCopies * oneSaid.size());
  // Each copy's entities left, in turn, then each copy's entities made.
  const size_t left = std::count_if(one.begin(), one.end(), [](const Seen& s) { return !s.made; });
  for (size_t i = 0; i < many.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t k = i < kCopies * left ? i % left : left + (i - kCopies * left) % (one.size() - left);
    ASSERT_TRUE(many[i] == one[k]);
  }
  for (size_t i = 0; i < manySaid.size(); ++i) ASSERT_EQ(manySaid[i], oneSaid[i % oneSaid.size()]) << i;
}

}  // namespace
