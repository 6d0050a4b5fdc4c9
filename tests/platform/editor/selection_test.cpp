#include <algorithm>
#include <numbers>
#include <set>

#include "fixture.h"
#include "platform/os/os.h"

using namespace edtest;
using ed::TokenKind;

namespace {

TEST(Wildcard, HostPatterns) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
  };
  const Case cases[] = {
      {L"*", L"anything", true},     {L"管线*", L"管线给水", true},  {L"管线*", L"给水管线", false},
      {L"a?c", L"abc", true},        {L"a?c", L"ac", false},          {L"L#", L"L7", true},
      {L"L#", L"LX", false},         {L"@1", L"x1", true},            {L"@1", L"91", false},
      {L"a.b", L"a-b", true},        {L"a.b", L"a1b", false},         {L"~0", L"0", false},
      {L"~0", L"墙", true},          {L"[AB]x", L"bx", true},         {L"[~AB]x", L"Bx", false},
      {L"[a-c]1", L"B1", true},      {L"[a-c]1", L"d1", false},       {L"a`*b", L"a*b", true},
      {L"a`*b", L"axb", false},      {L"WALL,DOOR", L"door", true},   {L"WALL,DOOR", L"window", false},
      {L"W`,X", L"W,X", true},       {L"ABC", L"abc", true},          {L"", L"", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ed::matchWildcard(c.pattern, c.text), c.match)
        << os::toUtf8(c.pattern) << " vs " << os::toUtf8(c.text);
}

// A small drawing: three lines on two layers, a circle, an off layer.
class Selection : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    addLayer(L"给水");
    addLayer(L"排水");
    addLayer(L"隐藏");
    a = addLine(0, 0, 10, 0, L"给水");       // inside the window (−1,−1)..(21,11)
    b = addLine(15, 5, 40, 5, L"给水");      // crosses its right edge
    c = addLine(0, 50, 10, 50, L"排水");     // outside
    circle = addCircle(5, 5, 2, L"0");       // inside
    hidden = addLine(1, 1, 2, 2, L"隐藏");   // inside but its layer is off
    {
      cad::ObjectPtr<cad::LayerRecord> l(db().layerId(L"隐藏"), cad::OpenMode::ForWrite);
      l->setIsOff(true);
    }
    db().registerApp(L"编号");
    cad::ObjectPtr<cad::Entity> e(c, cad::OpenMode::ForWrite);
    e->setXData({cad::TypedValue(1001, L"编号"), cad::TypedValue(1000, L"G-1")});
    cad::ObjectPtr<cad::Entity> e2(circle, cad::OpenMode::ForWrite);
    e2->setColorIndex(3);
  }
  std::set<cad::ObjectId> select(const std::wstring& mode, std::vector<geom::Point3d> pts,
                                 const ed::SelFilter& f = {}) {
    ed::SelSet ss = 0;
    std::set<cad::ObjectId> out;
    if (ed::ssGet(mode, pts, f, ss) != ed::kNormal) return out;
    for (auto id : ed::ssIds(ss)) out.insert(id);
    ed::ssFree(ss);
    return out;
  }
  cad::ObjectId a, b, c, circle, hidden;
};

TEST_F(Selection, ModesSelectByGeometryInPlan) {
  using S = std::set<cad::ObjectId>;
  const geom::Point3d lo(-1, -1), hi(21, 11);
  EXPECT_EQ(select(L"W", {lo, hi}), (S{a, circle}));
  EXPECT_EQ(select(L"C", {lo, hi}), (S{a, b, circle}));
  EXPECT_EQ(select(L"WP", {{-1, -1}, {21, -1}, {21, 11}, {-1, 11}}), (S{a, circle}));
  EXPECT_EQ(select(L"CP", {{-1, -1}, {21, -1}, {21, 11}, {-1, 11}}), (S{a, b, circle}));
  // A triangle that only touches the first line's end.
  EXPECT_EQ(select(L"CP", {{9, -1}, {12, -1}, {12, 2}}), (S{a}));
  EXPECT_EQ(select(L"L", {}), (S{circle}));  // the last one that can be seen
  EXPECT_EQ(select(L"X", {}).size(), 5u);  // "X" sees every entity
}

// A window along the axes takes entities well inside it by their boxes; it
// must select what the same rectangle as a polygon (its first corner
// repeated, so tested point by point) selects, at its edges too.
TEST_F(Selection, WindowsAlongTheAxesAgreeWithTheSamePolygon) {
  // Lines on, just inside and just outside each edge of (0,0)-(100,50),
  // circles touching and within it, and more than a grid's worth of short
  // lines over and around it.
  for (double d : {0.0, 1e-9, -1e-9, 1e-6}) {
    addLine(d, 10, d, 40);
    addLine(100 - d, 10, 100 - d, 40);
    addLine(10, d, 90, d);
    addLine(10, 50 - d, 90, 50 - d);
  }
  addCircle(50, 25, 25);
  addCircle(50, 25, 24.999999);
  addCircle(20, 20, 5);
  for (int i = 0; i < 60; ++i) addLine(-20 + 2.3 * i, -10 + 1.1 * i, -15 + 2.3 * i, -8 + 1.3 * i);
  const std::vector<std::pair<geom::Point3d, geom::Point3d>> windows = {
      {{0, 0}, {100, 50}}, {{100, 50}, {0, 0}}, {{0, 50}, {100, 0}}, {{-1e-9, -1e-9}, {100, 50}},
      {{10, 5}, {60, 30}}, {{-1000, -1000}, {1000, 1000}}};
  for (const auto& [p, q] : windows) {
    const double x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
    const std::vector<geom::Point3d> polygon{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    EXPECT_EQ(select(L"W", {p, q}), select(L"WP", polygon)) << p.x << "," << p.y;
    EXPECT_EQ(select(L"C", {p, q}), select(L"CP", polygon)) << p.x << "," << p.y;
    EXPECT_EQ(select(L"WP", {polygon.begin(), polygon.end() - 1}), select(L"WP", polygon));
  }
}

// Curved shapes reach beyond their ends: a window along the axes bounds an
// arc by the points along it (a bulge either way round, an arc seen from
// below), and agrees with the same rectangle as a polygon.
TEST_F(Selection, CurvesBoundWindowsByThePointsAlongThem) {
  using S = std::set<cad::ObjectId>;
  auto polyline = [&](double bulge, double y) {
    auto pl = std::make_unique<cad::Polyline>();
    pl->addVertexAt(0, geom::Point2d(110, y), bulge);
    pl->addVertexAt(1, geom::Point2d(130, y));
    pl->addVertexAt(2, geom::Point2d(140, y));
    cad::ObjectId id;
    EXPECT_EQ(db().appendToModelSpace(std::move(pl), &id), cad::Status::Ok);
    return id;
  };
  const cad::ObjectId down = polyline(1, 40);   // dips to y = 30 between x 110 and 130
  const cad::ObjectId up = polyline(-1, 40);    // rises to y = 50
  cad::ObjectId below;
  {
    // Seen from below, the quarter from 0 to 90 degrees lies left of its centre.
    auto arc = std::make_unique<cad::Arc>(geom::Point3d(200, 40, 0), geom::Vector3d(0, 0, -1), 10, 0,
                                          std::numbers::pi / 2);
    EXPECT_EQ(db().appendToModelSpace(std::move(arc), &below), cad::Status::Ok);
  }
  EXPECT_EQ(select(L"W", {{105, 30.5}, {145, 49.5}}), S{});
  EXPECT_EQ(select(L"W", {{105, 29.5}, {145, 40.5}}), S{down});
  EXPECT_EQ(select(L"W", {{105, 39.5}, {145, 50.5}}), S{up});
  EXPECT_EQ(select(L"W", {{189.5, 39.5}, {200.5, 50.5}}), S{below});
  EXPECT_EQ(select(L"W", {{199.5, 39.5}, {210.5, 50.5}}), S{});
  EXPECT_EQ(select(L"C", {{119, 29}, {121, 31}}), S{down});
  const std::vector<std::pair<geom::Point3d, geom::Point3d>> windows = {
      {{105, 29.5}, {145, 40.5}}, {{105, 30.0001}, {145, 40.5}}, {{105, 39.5}, {145, 50.5}},
      {{105, 39.5}, {145, 49.9999}}, {{189.5, 39.5}, {200.5, 50.5}}, {{189.5, 40.0001}, {200.5, 50.5}},
      {{100, 20}, {250, 60}}};
  for (const auto& [p, q] : windows) {
    const std::vector<geom::Point3d> polygon{{p.x, p.y}, {q.x, p.y}, {q.x, q.y}, {p.x, q.y}, {p.x, p.y}};
    EXPECT_EQ(select(L"W", {p, q}), select(L"WP", polygon)) << p.x << "," << p.y;
    EXPECT_EQ(select(L"C", {p, q}), select(L"CP", polygon)) << p.x << "," << p.y;
  }
  EXPECT_EQ(ed::entityAt({120, 30.2, 0}, 0.5), down);
  EXPECT_EQ(ed::entityAt({120, 49.8, 0}, 0.5), up);
  EXPECT_EQ(ed::entityAt({190.2, 40, 0}, 0.5), below);
}

TEST_F(Selection, Filters) {
  using S = std::set<cad::ObjectId>;
  using TV = cad::TypedValue;
  EXPECT_EQ(select(L"X", {}, {TV(8, L"给水")}), (S{a, b}));
  EXPECT_EQ(select(L"X", {}, {TV(8, L"给*,排水")}), (S{a, b, c}));
  EXPECT_EQ(select(L"X", {}, {TV(0, L"CIRCLE")}), (S{circle}));
  EXPECT_EQ(select(L"X", {}, {TV(0, L"line"), TV(8, L"~给水")}), (S{c, hidden}));
  EXPECT_EQ(select(L"X", {}, {TV(62, 3)}), (S{circle}));
  EXPECT_EQ(select(L"X", {}, {TV(1001, L"编号")}), (S{c}));
  EXPECT_EQ(select(L"X", {}, {TV(-4, L"<OR"), TV(8, L"排水"), TV(0, L"CIRCLE"), TV(-4, L"OR>")}),
            (S{c, circle}));
  EXPECT_EQ(select(L"X", {}, {TV(-4, L"<NOT"), TV(0, L"LINE"), TV(-4, L"NOT>")}), (S{circle}));
  EXPECT_EQ(select(L"C", {{-1, -1}, {21, 11}}, {TV(8, L"给水")}), (S{a, b}));
  ed::SelSet ss = 0;
  EXPECT_EQ(ed::ssGet(L"X", {}, {TV(8, L"没有")}, ss), ed::kError);  // nothing: no set
  EXPECT_EQ(ss, 0);
  EXPECT_EQ(ed::liveSelectionSetCount(), 0);
}

// Entities of one type on one layer still differ in colour and data: a
// filter on those must look at each of them, and a renamed layer is seen by
// the next selection.
TEST_F(Selection, FiltersTellApartEntitiesOfOneTypeAndLayer) {
  using S = std::set<cad::ObjectId>;
  using TV = cad::TypedValue;
  {
    cad::ObjectPtr<cad::Entity> e(b, cad::OpenMode::ForWrite);
    e->setColorIndex(5);
    e->setXData({TV(1001, L"编号"), TV(1000, L"J-2")});
  }
  EXPECT_EQ(select(L"X", {}, {TV(0, L"LINE"), TV(8, L"给水"), TV(62, 5)}), (S{b}));
  EXPECT_EQ(select(L"X", {}, {TV(8, L"给水"), TV(1001, L"编号")}), (S{b}));
  EXPECT_EQ(select(L"X", {}, {TV(-4, L"<NOT"), TV(62, 5), TV(-4, L"NOT>"), TV(8, L"给水")}), (S{a}));
  EXPECT_EQ(select(L"X", {}, {TV(0, L"LINE"), TV(8, L"给水")}), (S{a, b}));
  {
    cad::ObjectPtr<cad::LayerRecord> l(db().layerId(L"给水"), cad::OpenMode::ForWrite);
    l->setName(L"中水");
  }
  EXPECT_EQ(select(L"X", {}, {TV(0, L"LINE"), TV(8, L"给水")}), S{});
  EXPECT_EQ(select(L"X", {}, {TV(0, L"LINE"), TV(8, L"中水")}), (S{a, b}));
  // The set lists the entities in drawing order.
  ed::SelSet ss = 0;
  ASSERT_EQ(ed::ssGet(L"X", {}, {TV(0, L"LINE")}, ss), ed::kNormal);
  EXPECT_EQ(ed::ssIds(ss), (std::vector<cad::ObjectId>{a, b, c, hidden}));
  ed::ssFree(ss);
}

TEST_F(Selection, InteractiveSetWithWindowPickAndRemove) {
  using S = std::set<cad::ObjectId>;
  feed({box(TokenKind::Window, -1, -1, 21, 11), pickHandle(c), text(L"R"), pickAt(5, 3),
        key(TokenKind::Enter)});
  EXPECT_EQ(select(L"", {}), (S{a, c}));
  EXPECT_EQ(ed::previousSelection().size(), 2u);
  EXPECT_EQ(select(L"P", {}), (S{a, c}));
  // A second window over the first adds nothing twice, and a pick then
  // takes the circle off what the windows took.
  feed({box(TokenKind::Window, -1, -1, 21, 11), box(TokenKind::Window, -1, -1, 21, 11), text(L"R"), pickAt(5, 3),
        key(TokenKind::Enter)});
  {
    ed::SelSet twice = 0;
    ASSERT_EQ(ed::ssGet(L"", {}, {}, twice), ed::kNormal);
    const std::vector<cad::ObjectId> ids = ed::ssIds(twice);
    EXPECT_EQ(ids, (std::vector<cad::ObjectId>{a}));  // the circle picked off
    ed::ssFree(twice);
  }
  // Escape cancels.
  feed({pickHandle(a), key(TokenKind::Escape)});
  ed::SelSet ss = 0;
  EXPECT_EQ(ed::ssGet(L"", {}, {}, ss), ed::kCancel);
}

TEST_F(Selection, SetOperationsAndPickfirst) {
  ed::SelSet ss = 0;
  ASSERT_EQ(ed::ssAdd({}, 0, ss), ed::kNormal);  // an empty set
  std::int32_t n = -1;
  EXPECT_EQ(ed::ssLength(ss, n), ed::kNormal);
  EXPECT_EQ(n, 0);
  ed::SelSet same = 0;
  EXPECT_EQ(ed::ssAdd(a, ss, same), ed::kNormal);
  EXPECT_EQ(ed::ssAdd(b, ss, same), ed::kNormal);
  EXPECT_EQ(ed::ssAdd(a, ss, same), ed::kNormal);  // no duplicates
  EXPECT_EQ(same, ss);
  ed::ssLength(ss, n);
  EXPECT_EQ(n, 2);
  cad::ObjectId id;
  EXPECT_EQ(ed::ssName(ss, 1, id), ed::kNormal);
  EXPECT_EQ(id, b);
  EXPECT_EQ(ed::ssName(ss, 2, id), ed::kError);
  EXPECT_EQ(ed::ssSetFirst(ss), ed::kNormal);
  EXPECT_EQ(ed::pickfirstIds(), (std::vector<cad::ObjectId>{a, b}));
  EXPECT_EQ(ed::liveSelectionSetCount(), 1);
  EXPECT_EQ(ed::ssFree(ss), ed::kNormal);
  EXPECT_EQ(ed::ssFree(ss), ed::kError);
  EXPECT_EQ(ed::liveSelectionSetCount(), 0);
  EXPECT_EQ(ed::ssLength(ss, n), ed::kError);
  ed::ssSetFirst(0);
  EXPECT_TRUE(ed::pickfirstIds().empty());
}

TEST_F(Selection, PickPrefersNearestAndSkipsOffLayers) {
  EXPECT_EQ(ed::entityAt({5, 0.5, 0}, 5), a);
  EXPECT_EQ(ed::entityAt({5, 3.2, 0}, 5), circle);  // nearer the circle than the line
  EXPECT_EQ(ed::entityAt({1.5, 1.5, 0}, 0.1), cad::ObjectId());  // only the hidden line there
  EXPECT_EQ(ed::idFromHandle(hidden.handle().text()), hidden);    // by handle it is found
}

// A set made from ids keeps each once, where it first came, and no null;
// ids of another drawing are kept apart from this drawing's of the same slot.
TEST_F(Selection, ASetFromIdsKeepsEachIdOnceInItsFirstPlace) {
  cad::Database other;
  cad::ObjectId elsewhere;
  ASSERT_EQ(other.appendToModelSpace(std::make_unique<cad::Line>(geom::Point3d(0, 0), geom::Point3d(1, 0)),
                                     &elsewhere),
            cad::Status::Ok);
  const cad::ObjectId none;
  struct Case {
    std::vector<cad::ObjectId> in, out;
  };
  const Case cases[] = {
      {{c, a, c, b, a}, {c, a, b}},
      {{none, b, none, b}, {b}},
      {{none, none}, {}},
      {{hidden, elsewhere, hidden, elsewhere, a}, {hidden, elsewhere, a}},
      {{elsewhere, elsewhere.atSlot(a.slot()), a, elsewhere}, {elsewhere, elsewhere.atSlot(a.slot()), a}},
  };
  for (const auto& k : cases) {
    ed::SelSet ss = ed::ssFromIds(k.in);
    EXPECT_EQ(ed::ssIds(ss), k.out);
    ed::ssFree(ss);
  }
}

}  // namespace
