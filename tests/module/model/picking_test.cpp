// Picking whole components, the selection loop with Shift to remove,
// grouping by component, erasing whole components and finding the label
// text of a segment.
#include "module/model/picking.h"

#include <gtest/gtest.h>

#include <cmath>

#include "module/model/project_tables.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/editor/prompts.h"
#include "platform/editor/sysvars.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/module/toolkit/drawing_fixture.h"

namespace {

using ed::TokenKind;
using geom::Point3d;
using Ids = cad::ObjectIdArray;

// Two pipes of number 1 (the first with an edge line and a label), a pipe of
// number 2 and an entity without component data.
class PickingTest : public tktest::DrawingTest {
 protected:
  // pipe1 is its own primary, because its first attribute line is its own handle followed by 主键.
  // edge1 and label1 name pipe1's handle, so the three form one component. pipe1b shares number 1
  // but is a separate component, pipe2 has number 2, and plain carries no component data.
  void SetUp() override {
    DrawingTest::SetUp();
    pipe1 = line(0, 0, 1000, 0, L"给水管");
    stamp(pipe1, L"1", {pipe1.handle().text(), L"主键"});
    edge1 = line(0, 50, 1000, 50, L"给水管边线");
    stamp(edge1, L"1", {pipe1.handle().text(), L"边线"});
    label1 = AddText(Point3d(400, 200, 0), L"JL-1", 100, 0, 1, L"给水管名", nullptr);
    stamp(label1, L"1", {pipe1.handle().text()});
    pipe1b = line(0, 1000, 1000, 1000, L"给水管");
    stamp(pipe1b, L"1", {pipe1b.handle().text(), L"主键"});
    pipe2 = line(0, 2000, 1000, 2000, L"给水管");
    stamp(pipe2, L"2", {pipe2.handle().text(), L"主键"});
    plain = line(0, 3000, 1000, 3000, L"给水管");
  }
  // Clears the key-watch flag so a state left by one test cannot affect the next.
  void TearDown() override {
    g_pickWatchFlag = WatchedKey::None;
    DrawingTest::TearDown();
  }
  // An id that cannot be opened counts as not highlighted.
  static bool highlighted(cad::ObjectId id) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    return e && e->isHighlighted();
  }
  // The point is set to a sentinel before each pick. types is a CRLF-separated list in the same
  // form as allLayers.
  int pick(const std::wstring& types, bool asLayers) {
    point = Point3d(-1, -1, -1);
    return PickGj(types, gjIds, sameIds, layerIds, point, L"", asLayers);
  }
  const std::wstring allLayers = L"给水管\r\n给水管边线\r\n给水管名";
  cad::ObjectId pipe1, edge1, label1, pipe1b, pipe2, plain;
  Ids gjIds, sameIds, layerIds;
  Point3d point;
};

// Enter and Space as characters and a right-button press set Finish. Shift down sets ShiftHeld and
// Shift up clears it to None. Any other character, a left press, or Return sent as a key-down
// leaves the flag alone.
TEST_F(PickingTest, PickKeysWatch) {
  struct Case {
    unsigned message;
    std::uintptr_t wParam;
    WatchedKey flag;
  } cases[] = {
      // LeftClick: a state this watch never writes, so it shows what is kept.
      {ed::kWmChar, 13, WatchedKey::Finish},    {ed::kWmChar, 32, WatchedKey::Finish},
      {ed::kWmRButtonDown, 0, WatchedKey::Finish}, {ed::kWmKeyDown, ed::kVkShift, WatchedKey::ShiftHeld},
      {ed::kWmKeyUp, ed::kVkShift, WatchedKey::None}, {ed::kWmChar, 65, WatchedKey::LeftClick},
      {ed::kWmLButtonDown, 0, WatchedKey::LeftClick}, {ed::kWmKeyDown, ed::kVkReturn, WatchedKey::LeftClick},
  };
  for (const auto& c : cases) {
    // Each case starts from LeftClick, a state the watch never writes, so an unchanged flag shows
    // that the message was ignored.
    g_pickWatchFlag = WatchedKey::LeftClick;
    ed::Msg msg;
    msg.message = c.message;
    msg.wParam = c.wParam;
    WatchPickKeys(&msg);
    EXPECT_EQ(g_pickWatchFlag, c.flag) << c.message << " " << c.wParam;
  }
}

// Picking label1 gives its whole component in drawing order. sameIds adds pipe1b, which has the
// same number on the searched layers. layerIds holds every entity on those layers, including pipe2
// and plain, but only the picked component is highlighted.
TEST_F(PickingTest, PickingALabelGivesTheWholeComponent) {
  feed({pickHandle(label1)});
  ASSERT_EQ(pick(allLayers, true), ed::kNormal);
  EXPECT_EQ(gjIds, (Ids{pipe1, edge1, label1}));
  EXPECT_EQ(sameIds, (Ids{pipe1, edge1, label1, pipe1b}));
  EXPECT_EQ(layerIds, (Ids{pipe1, edge1, label1, pipe1b, pipe2, plain}));
  EXPECT_TRUE(highlighted(pipe1) && highlighted(edge1) && highlighted(label1));
  EXPECT_FALSE(highlighted(pipe1b));

  // Without types the picked entity's layer alone is searched.
  HighlightEntities(gjIds, 0);
  feed({pickHandle(label1)});
  ASSERT_EQ(pick(L"", true), ed::kNormal);
  EXPECT_EQ(gjIds, (Ids{label1}));
  EXPECT_EQ(layerIds, (Ids{label1}));

  // Layers all off or locked: the picked entity's layer instead.
  SetLayerLocked(L"给水管边线", true, nullptr);
  SetLayerOff(L"给水管名", true, nullptr);
  feed({pickHandle(pipe1)});
  ASSERT_EQ(pick(L"给水管边线\r\n给水管名", true), ed::kNormal);
  EXPECT_EQ(gjIds, (Ids{pipe1}));
  EXPECT_EQ(sameIds, (Ids{pipe1, pipe1b}));
  HighlightEntities(gjIds, 0);
}

// Enter, Space, right click and Escape each end with kCancel and an empty component, and Escape
// ends even with a pick still queued. An empty queue also cancels. A miss, or an entity with no
// data, makes the pick ask again. A label picked on the searched layer 给水管 yields only pipe1,
// because the label's own layer is not searched.
TEST_F(PickingTest, PickEndsOrAsksAgain) {
  struct Case {
    const char* what;
    std::vector<ed::InputToken> input;
    int result;
    Ids component;
  } cases[] = {
      {"Enter", {token(TokenKind::Enter)}, ed::kCancel, {}},
      {"Space", {token(TokenKind::Space)}, ed::kCancel, {}},
      {"right click", {token(TokenKind::RightClick)}, ed::kCancel, {}},
      {"Escape", {token(TokenKind::Escape), pickHandle(pipe2)}, ed::kCancel, {}},
      {"input runs out", {}, ed::kCancel, {}},
      {"beside everything, then a pipe", {pickAt(-9000, -9000), pickHandle(pipe2)}, ed::kNormal, {pipe2}},
      {"no component data, then Enter", {pickHandle(plain), token(TokenKind::Enter)}, ed::kCancel, {}},
      {"a label finds its pipe on the searched layers", {pickHandle(label1)}, ed::kNormal, {pipe1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the queue keeps leftover tokens of one case from feeding the next.
    ed::inputQueue().clear();
    feed(c.input);
    EXPECT_EQ(pick(L"给水管", true), c.result);
    EXPECT_EQ(gjIds, c.component);
    HighlightEntities(gjIds, 0);
  }
  ed::inputQueue().clear();
  // With Undo registered as a keyword, the text U ends the pick with kKeyword.
  ed::initGet(0, L"Undo");
  ed::InputToken u = token(TokenKind::Text);
  u.text = L"U";
  feed({u});
  EXPECT_EQ(pick(L"给水管", true), ed::kKeyword);
}

// The first pick adds component 1 and the second adds pipe2. The pick made with Shift held removes
// all of component 1, even though edge1 was the entity picked. Two empty spots form a window that
// selects nothing, and Enter finishes. The preset plain stays at the front because the selection
// is appended to ids.
TEST_F(PickingTest, SelectionAddsWholeComponentsAndShiftRemoves) {
  // An empty spot opens a window; one that selects nothing asks again.
  ed::setVar(L"PICKADD", 2);
  feed({pickHandle(label1), pickHandle(pipe2), token(TokenKind::ShiftDown), pickHandle(edge1),
        token(TokenKind::ShiftUp), pickAt(-9000, -9000), pickAt(-8000, -8000), token(TokenKind::Enter)});
  Ids ids{plain};
  EXPECT_TRUE(SelectGjObjects(L"", L"", L"", false, false, 0, ids));
  EXPECT_EQ(ids, (Ids{plain, pipe2}));
  EXPECT_FALSE(highlighted(pipe1) || highlighted(edge1) || highlighted(label1));
  EXPECT_TRUE(highlighted(pipe2));
  // The selection leaves PICKADD at 1, not at the 2 set before it.
  EXPECT_EQ(ed::getVarInt(L"PICKADD"), 1);
  HighlightEntities(ids, 0);

  // Escape cancels and removes the highlight.
  ids.clear();
  // Escape returns false, yet ids still holds the component members on the comma-separated layers.
  // edge1 is missing because its layer is not listed, and the highlight is removed.
  feed({pickHandle(pipe1), token(TokenKind::Escape)});
  EXPECT_FALSE(SelectGjObjects(L"给水管,给水管名", L"", L"", false, false, 0, ids));
  EXPECT_EQ(ids, (Ids{pipe1, label1}));
  EXPECT_FALSE(highlighted(pipe1));
}

// In the first case, number 1 rejects pipe2. In the second, only components sharing the first
// pick's number are taken. In the third, only entities on the layer of the first pick's primary
// are kept, so label1 yields just pipe1. In the fourth, stop 1 ends after one pick and leaves
// pipe1 unread.
TEST_F(PickingTest, SelectionKeepsToNumberAndLayer) {
  struct Case {
    const char* what;
    std::wstring number;
    bool sameLayer, sameNumber;
    int stop;
    std::vector<cad::ObjectId> picks;
    Ids want;
  } cases[] = {
      {"given number", L"1", false, false, 0, {pipe2, pipe1b}, {pipe1b}},
      {"same number as the first", L"", false, true, 0, {pipe1b, pipe2, label1}, {pipe1b, pipe1, edge1, label1}},
      {"same layer as the first's primary", L"", true, false, 0, {label1, pipe2}, {pipe1, pipe2}},
      {"stop after the first", L"", false, false, 1, {pipe2, pipe1}, {pipe2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ed::inputQueue().clear();
    for (cad::ObjectId id : c.picks) feed({pickHandle(id)});
    feed({token(TokenKind::Enter)});
    Ids ids;
    EXPECT_TRUE(SelectGjObjects(L"", c.number, L"", c.sameLayer, c.sameNumber, c.stop, ids));
    EXPECT_EQ(ids, c.want);
    HighlightEntities(ids, 0);
  }
}

// The output is replaced and follows the candidates' order. A candidate is kept only if it belongs
// to the component of one of the given entities, so plain and pipe1b drop out.
TEST_F(PickingTest, SameComponentNeverReturnsEntitiesWithoutData) {
  Ids out{plain};
  CollectSameGjIds(Ids{label1, plain, pipe2}, Ids{plain, pipe1, edge1, pipe1b, pipe2, label1}, out);
  EXPECT_EQ(out, (Ids{pipe1, edge1, pipe2, label1}));
  CollectSameGjIds(Ids{plain}, Ids{plain, pipe1}, out);
  EXPECT_TRUE(out.empty());
  // Keeps only the candidates in pipe1's component, in candidate order.
  CollectSameGjIdsOf(Ids{pipe1b, edge1, pipe1}, pipe1, out);
  EXPECT_EQ(out, (Ids{edge1, pipe1}));
}

// The segment lies at z 300 while the texts lie at z 0, so the search ignores height. The prefix
// matches in any case, and the result keeps the text's own case, cut at the first space or =. A
// cut right after the prefix gives an empty result. A text must lie parallel, where upside down
// counts, and within 300. out is emptied when nothing is found.
TEST_F(PickingTest, SegmentLabel) {
  const double pi = 3.14159265358979;
  struct Case {
    const char* what;
    std::wstring prefix, text;
    Point3d at;
    double rotation;
    std::wstring want;
  } cases[] = {
      {"beside, parallel", L"dn", L"DN100 L=3.0", {500, 100, 0}, 0, L"DN100"},
      {"own case kept", L"DN", L"dn25", {500, -100, 0}, 0, L"dn25"},
      {"upside down is parallel", L"DN", L"DN80=x", {500, 100, 0}, pi, L"DN80"},
      {"at 30 degrees", L"DN", L"DN100", {500, 100, 0}, pi / 6, L""},
      {"cut right after the prefix", L"DN", L"DN=100", {500, 100, 0}, 0, L""},
      {"other prefix", L"DN", L"DE100", {500, 100, 0}, 0, L""},
      {"too far", L"DN", L"DN100", {500, 600, 0}, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cad::ObjectId t = AddText(c.at, c.text, 50, c.rotation, 1, L"标注", nullptr);
    std::wstring out = L"stale";
    FindSegmentLabel(c.prefix, Point3d(0, 0, 300), Point3d(1000, 0, 300), 300, out);
    EXPECT_EQ(out, c.want);
    EraseEntity(t);
  }
  // The nearest wins; a short segment searches a square around its start.
  AddText(Point3d(500, 250, 0), L"DN150", 50, 0, 1, L"标注", nullptr);
  AddText(Point3d(500, 60, 0), L"DN50", 50, 0, 1, L"标注", nullptr);
  std::wstring out;
  FindSegmentLabel(L"DN", Point3d(0, 0, 0), Point3d(1000, 0, 0), 300, out);
  EXPECT_EQ(out, L"DN50");
  // A segment whose ends share x and y is searched in a square around its start. The 30-degree
  // text, 50 away, is accepted here.
  AddText(Point3d(3000, 3050, 0), L"DN20", 50, pi / 6, 1, L"标注", nullptr);
  FindSegmentLabel(L"DN", Point3d(3000, 3000, 0), Point3d(3000, 3000, 500), 300, out);
  EXPECT_EQ(out, L"DN20");
}

// Erasing whole components reads the component library for the layers.
class EraseWholeTest : public kivtest::ProjectSandbox {};

// The library table is tab-separated, and each layer list is CRLF-escaped. Erasing hot and cold
// removes their labels as well. keep also has number 1 but is its own primary, so it survives.
TEST_F(EraseWholeTest, ErasesEveryEntityOfTheComponentsOnExactLayers) {
  makeTable(suiteSystem() / u8"构件库.DB",
            "构件分类:ftString:50\t构件名称:ftString:50\t图层\n"
            "管道\t热给水管\t热给水管\\r\\n热给水管名\n"
            "管道\t给水管\t给水管\\r\\n给水管名\n");
  cad::Database& db = *ed::curDatabase();
  // Empty attrs make the new line its own primary. A single handle line makes it a member of that
  // handle's component.
  auto add = [&](const wchar_t* layer, const std::wstring& number, StringArray attrs, double y) {
    cad::ObjectId id = AddLine(Point3d(0, y, 0), Point3d(100, y, 0), layer, &db);
    if (attrs.empty()) attrs = {id.handle().text(), L"主键"};
    EXPECT_TRUE(SetGjXdataLines(id, number, attrs, &db));
    return id;
  };
  cad::ObjectId hot = add(L"热给水管", L"1", {}, 0);
  cad::ObjectId hotLabel = add(L"热给水管名", L"1", {hot.handle().text()}, 10);
  cad::ObjectId cold = add(L"给水管", L"1", {}, 20);
  cad::ObjectId coldLabel = add(L"给水管名", L"1", {cold.handle().text()}, 30);
  cad::ObjectId keep = add(L"给水管", L"1", {}, 40);
  EraseWholeGjs(Ids{hot, cold});
  EXPECT_TRUE(hot.isErased());
  EXPECT_TRUE(hotLabel.isErased());
  EXPECT_TRUE(cold.isErased());
  EXPECT_TRUE(coldLabel.isErased());
  EXPECT_FALSE(keep.isErased());
  // Every object opened during the erase has been closed again.
  EXPECT_EQ(db.numOpenObjects(), 0u);
}

// The edge line on 给水管边线 names pipe but is not in the expected result, because that layer is
// missing from the library's layer list for 给水管.
TEST_F(EraseWholeTest, PickByComponentNamesUsesTheLibraryLayers) {
  makeTable(suiteSystem() / u8"构件库.DB",
            "构件分类:ftString:50\t构件名称:ftString:50\t图层\n"
            "管道\t给水管\t给水管\\r\\n给水管名\n");
  cad::Database& db = *ed::curDatabase();
  cad::ObjectId pipe = AddLine(Point3d(0, 0, 0), Point3d(100, 0, 0), L"给水管", &db);
  StringArray mark{pipe.handle().text(), L"主键"};
  ASSERT_TRUE(SetGjXdataLines(pipe, L"1", mark, &db));
  cad::ObjectId label = AddText(Point3d(50, 50, 0), L"DN20", 10, 0, 1, L"给水管名", &db);
  ASSERT_TRUE(SetGjXdata(label, L"1", pipe.handle().text(), &db));
  cad::ObjectId edge = AddLine(Point3d(0, 5, 0), Point3d(100, 5, 0), L"给水管边线", &db);
  ASSERT_TRUE(SetGjXdata(edge, L"1", pipe.handle().text(), &db));
  struct Case {
    const wchar_t* types;
    cad::ObjectId picked;
    int result;
    Ids want;
  } cases[] = {
      {L"给水管", label, ed::kNormal, {pipe, label}},
      // Without types the picked entity's layer names the component.
      {L"", pipe, ed::kNormal, {pipe, label}},
      // A label layer names no component: nothing to search, ask again.
      {L"", label, ed::kCancel, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.want.size()));
    ed::inputQueue().clear();
    ed::InputToken t;
    t.kind = TokenKind::Pick;
    t.text = c.picked.handle().text();
    // The Pick token carries the handle text directly, so the picked entity is fixed without a
    // screen point.
    ed::inputQueue().push(t);
    Ids gj, same, layer;
    Point3d at;
    EXPECT_EQ(PickGj(c.types, gj, same, layer, at, L"", false), c.result);
    EXPECT_EQ(gj, c.want);
    HighlightEntities(gj, 0);
  }
}

}  // namespace
