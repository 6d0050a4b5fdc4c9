// Collecting by number, and by layer alone, between changes of the drawing:
// every change made since the last collection (renumbering, a new layer,
// erasing and unerasing, new entities, an entity open for write, an aborted
// transaction) shows in the next one, in model-space order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "drawing_fixture.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/xdata.h"

namespace {

using Ids = cad::ObjectIdArray;

// Lines a and c carry number 1 on layer 甲 and b carries 2 on 乙; plain is on 甲 without a number,
// and paper is numbered 1 on 甲 in paper space, so it never appears and collections cover model
// space only.
class CollectNumberTest : public tktest::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    a = numbered(0, L"甲", L"1");
    b = numbered(1, L"乙", L"2");
    c = numbered(2, L"甲", L"1");
    plain = line(0, 300, 10, 300, L"甲");
    paper = append(std::make_unique<cad::Line>(geom::Point3d(0, 0), geom::Point3d(5, 5)), L"甲",
                   db().paperSpaceId());
    stamp(paper, L"1", {L"FF", L"主键"});
  }
  // A 10-unit line at height 100 * k, stamped with the number and its own handle text; k orders
  // the lines down model space.
  cad::ObjectId numbered(int k, const std::wstring& layer, const std::wstring& number) {
    cad::ObjectId id = line(0, 100.0 * k, 10, 100.0 * k, layer);
    stamp(id, number, {id.handle().text(), L"主键"});
    return id;
  }
  // Clears the number data first, so the entity carries only the new number.
  void renumber(cad::ObjectId id, const std::wstring& number) {
    ClearXdata(id, kXdataNumber);
    StringArray lines{number};
    ASSERT_TRUE(SetXdataLines(id, kXdataNumber, lines, nullptr));
  }
  // Gathers into a fresh array; passing nullptr as the drawing collects from the fixture's
  // drawing, as EachDrawingKeepsItsOwn shows.
  Ids collect(const std::wstring& layers, const std::wstring& numbers) {
    Ids ids;
    CollectIdsByLayerAndNumber(layers, numbers, ids, nullptr);
    return ids;
  }
  cad::ObjectId a, b, c, plain, paper;
};

// A number listed twice gives each entity once, the listed order never matters, spaces around
// numbers are not trimmed (so " 1 , 2" matches nothing), and an unknown layer gives nothing.
TEST_F(CollectNumberTest, NumbersListedInAnyOrderGiveModelSpaceOrder) {
  const struct {
    const wchar_t* layers;
    const wchar_t* numbers;
    std::vector<int> expected;  // indexes into a, b, c
  } cases[] = {
      {L"", L"1", {0, 2}},         {L"", L"2,1", {0, 1, 2}},   {L"", L"1,1", {0, 2}},
      {L"甲", L"1,2", {0, 2}},     {L"乙,甲", L"2", {1}},      {L"", L"3", {}},
      {L"", L" 1 , 2", {}},        {L"丙", L"1", {}},
  };
  const cad::ObjectId all[] = {a, b, c};
  for (const auto& k : cases) {
    Ids expected;
    for (int i : k.expected) expected.push_back(all[i]);
    EXPECT_EQ(collect(k.layers, k.numbers), expected) << k.layers << " | " << k.numbers;
  }
  // The collection appends after what the array already holds, without clearing it.
  Ids kept{plain};
  CollectIdsByLayerAndNumber(L"", L"1", kept, nullptr);
  EXPECT_EQ(kept, (Ids{plain, a, c})) << "appends to what the array held";
}

TEST_F(CollectNumberTest, EveryChangeSinceTheLastCollectionShows) {
  ASSERT_EQ(collect(L"", L"1"), (Ids{a, c}));

  renumber(c, L"2");
  EXPECT_EQ(collect(L"", L"1"), (Ids{a}));
  EXPECT_EQ(collect(L"", L"2"), (Ids{b, c}));

  {
    cad::ObjectPtr<cad::Entity> e(a, cad::OpenMode::ForWrite);
    e->setLayer(L"乙");
  }
  EXPECT_EQ(collect(L"乙", L"1"), (Ids{a}));
  EXPECT_EQ(collect(L"甲", L"1"), Ids{});

  {
    cad::ObjectPtr<cad::Entity> e(b, cad::OpenMode::ForWrite);
    e->erase();
  }
  EXPECT_EQ(collect(L"", L"2"), (Ids{c}));
  {
    // The third argument opens the erased b so it can be unerased.
    cad::ObjectPtr<cad::Entity> e(b, cad::OpenMode::ForWrite, true);
    e->erase(false);
  }
  EXPECT_EQ(collect(L"", L"2"), (Ids{b, c}));

  // d comes after c in model space, so it is collected last.
  cad::ObjectId d = numbered(5, L"甲", L"1");
  EXPECT_EQ(collect(L"", L"1,2"), (Ids{a, b, c, d}));

  // Open for write: left out as the walk leaves it out; seen as it is once closed.
  {
    cad::ObjectPtr<cad::Entity> e(c, cad::OpenMode::ForWrite);
    EXPECT_EQ(collect(L"", L"2"), (Ids{b}));
    ASSERT_EQ(e->setXData(cad::xdataStrings(kXdataNumber, {L"3"})), cad::Status::Ok);
    EXPECT_EQ(collect(L"", L"3"), Ids{});
  }
  EXPECT_EQ(collect(L"", L"3"), (Ids{c}));
  EXPECT_EQ(collect(L"", L"2"), (Ids{b}));
}

// Changes inside the transaction are collected at once; the abort undoes both the renumbering of a
// and the new d.
TEST_F(CollectNumberTest, AnAbortedTransactionLeavesTheNumbersAsBefore) {
  ASSERT_EQ(collect(L"", L"1"), (Ids{a, c}));
  auto& tm = db().transactionManager();
  ASSERT_NE(tm.startTransaction(), nullptr);
  renumber(a, L"9");
  cad::ObjectId d = numbered(5, L"甲", L"1");
  EXPECT_EQ(collect(L"", L"9"), (Ids{a}));
  EXPECT_EQ(collect(L"", L"1"), (Ids{c, d}));
  ASSERT_EQ(tm.abortTransaction(), cad::Status::Ok);
  EXPECT_EQ(collect(L"", L"9"), Ids{});
  EXPECT_EQ(collect(L"", L"1"), (Ids{a, c}));
}

// Model space's entities on the layers, found by opening each in turn: what
// a collection by layer alone must give.
Ids walkByLayer(cad::Database& db, const std::vector<std::wstring>& layers) {
  Ids out;
  cad::ObjectPtr<cad::BlockRecord> space(db.modelSpaceId(), cad::OpenMode::ForRead);
  for (cad::ObjectId id : space->entitiesMutable()) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    if (e && std::find(layers.begin(), layers.end(), e->layer()) != layers.end()) out.push_back(id);
  }
  return out;
}

// The steps change the drawing cumulatively, and after each one every layer list, the unknown 丁
// included, must match the walk.
TEST_F(CollectNumberTest, ByLayerAloneAgreesWithAWalkAfterEveryChange) {
  auto& tm = db().transactionManager();
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"as drawn", [] {}},
      {"a layer changed", [&] { cad::ObjectPtr<cad::Entity>(a, cad::OpenMode::ForWrite)->setLayer(L"乙"); }},
      {"erased", [&] { cad::ObjectPtr<cad::Entity>(b, cad::OpenMode::ForWrite)->erase(); }},
      {"unerased", [&] { cad::ObjectPtr<cad::Entity>(b, cad::OpenMode::ForWrite, true)->erase(false); }},
      {"new entities", [&] {
         numbered(5, L"乙", L"1");
         line(0, 700, 5, 700, L"丙");
       }},
      {"moved back", [&] { cad::ObjectPtr<cad::Entity>(a, cad::OpenMode::ForWrite)->setLayer(L"甲"); }},
      {"aborted", [&] {
         ASSERT_NE(tm.startTransaction(), nullptr);
         cad::ObjectPtr<cad::Entity>(c, cad::OpenMode::ForWrite)->setLayer(L"丙");
         line(0, 800, 5, 800, L"甲");
         ASSERT_EQ(collect(L"丙", L""), walkByLayer(db(), {L"丙"}));
         ASSERT_EQ(tm.abortTransaction(), cad::Status::Ok);
       }},
  };
  const std::vector<std::vector<std::wstring>> lists = {{L"甲"}, {L"乙"}, {L"甲", L"乙"}, {L"丙", L"甲"}, {L"丁"}};
  for (const auto& step : steps) {
    step.change();
    for (const auto& layers : lists) {
      std::wstring text;
      // Joins the layer names with commas, the form the collection takes.
      for (const auto& l : layers) text += (text.empty() ? L"" : L",") + l;
      EXPECT_EQ(collect(text, L""), walkByLayer(db(), layers)) << step.what;
    }
  }
  // Open for write: left out as the walk leaves it out; seen once closed.
  {
    cad::ObjectPtr<cad::Entity> e(c, cad::OpenMode::ForWrite);
    EXPECT_EQ(collect(L"甲", L""), (Ids{a, plain}));
    e->setLayer(L"乙");
  }
  EXPECT_EQ(collect(L"甲", L""), (Ids{a, plain}));
  const Ids onB = collect(L"乙", L"");
  EXPECT_EQ(onB, walkByLayer(db(), {L"乙"}));
  EXPECT_NE(std::find(onB.begin(), onB.end(), c), onB.end());
}

// Each list is collected through the index and by walking, and both must match a walk of its
// layers; an empty list gives nothing.
TEST_F(CollectNumberTest, ListsCollectedTogetherAgreeWithAWalkOfEach) {
  const std::vector<std::wstring> lists = {L"甲", L"乙,甲", L"丁", L"", L"丙,乙"};
  // Through the index and by a walk of model space alike.
  auto agree = [&](const char* what) {
    for (const bool walk : {false, true}) {
      const std::vector<Ids> got = CollectIdsByLayerLists(lists, nullptr, walk);
      ASSERT_EQ(got.size(), lists.size()) << what;
      for (size_t i = 0; i < lists.size(); ++i) {
        StringList layers;
        SplitToList(lists[i], L",", layers);
        EXPECT_EQ(got[i], lists[i].empty() ? Ids{} : walkByLayer(db(), {layers.begin(), layers.end()}))
            << what << ": " << lists[i] << (walk ? " (walked)" : "");
      }
    }
  };
  line(0, 900, 5, 900, L"丙");
  agree("from the index");
  cad::ObjectPtr<cad::Entity>(b, cad::OpenMode::ForWrite)->erase();
  // Releasing the index makes the next collection build it again from the drawing.
  ReleaseCollectIndex(nullptr);
  agree("after the index was let go");
  EXPECT_EQ(collect(L"", L"1"), (Ids{a, c})) << "collections go on after the release";
  // Model space out of creation order (as a file may hold it; the index,
  // made again, sees that): the index cannot tell its order, a walk does.
  {
    // Reversing model space's entity order; after the index is built again, both modes must still
    // follow the reversed walk.
    cad::ObjectPtr<cad::BlockRecord> space(db().modelSpaceId(), cad::OpenMode::ForWrite);
    Ids& order = space->entitiesMutable();
    std::reverse(order.begin(), order.end());
  }
  ReleaseCollectIndex(nullptr);
  agree("model space out of creation order");
}

// A second database with its own numbered line: collecting there finds only that line, and the
// working drawing still gives a and c.
TEST_F(CollectNumberTest, EachDrawingKeepsItsOwn) {
  cad::Database other;
  other.registerApp(kXdataNumber);
  other.registerApp(kXdataAttrs);
  cad::ObjectId there;
  ASSERT_EQ(other.appendToModelSpace(std::make_unique<cad::Line>(geom::Point3d(0, 0), geom::Point3d(1, 1)), &there),
            cad::Status::Ok);
  {
    cad::ObjectPtr<cad::Entity> e(there, cad::OpenMode::ForWrite);
    StringArray lines{L"1"};
    ASSERT_TRUE(WriteXdataLines(e.get(), kXdataNumber, lines, &other));
  }
  Ids ids;
  CollectIdsByLayerAndNumber(L"", L"1", ids, &other);
  EXPECT_EQ(ids, (Ids{there}));
  EXPECT_EQ(collect(L"", L"1"), (Ids{a, c}));
}

}  // namespace
