// The database: ids and handles, opening rules, extended data, transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/cad/body3d.h"
#include "platform/cad/cad.h"
#include "platform/cad/undo.h"
#include "tests/platform/cad/drawing_helpers.h"

using namespace cad;

namespace {

using cadtest::addLayer;
using cadtest::addLine;

// Adds an empty block record with the given name to the block table, which is opened for write
// only for this call. A failed add is reported with EXPECT because ASSERT cannot be used in a
// function returning a value; the id then stays null.
ObjectId addBlock(Database& db, const wchar_t* name) {
  ObjectPtr<BlockTable> bt(db.blockTableId(), OpenMode::ForWrite);
  auto rec = std::make_unique<BlockRecord>();
  rec->setName(name);
  ObjectId id;
  EXPECT_EQ(bt->add(std::move(rec), &id), Status::Ok);
  return id;
}

// Two extended data groups: "编号" with one line, then attrGroup().
ValueChain attrGroup() { return xdataStrings(L"属性", {L"A", L"主键"}); }
// Gives five values in all: 编号 with N1, then the 属性 group. So the 属性 group starts at index 2, an
// offset that GroupViewsMatchTheCopiesWithoutCopying relies on.
ValueChain numberAndAttrs() {
  ValueChain both = xdataStrings(L"编号", {L"N1"});
  ValueChain attr = attrGroup();
  both.insert(both.end(), attr.begin(), attr.end());
  return both;
}

}  // namespace

TEST(Database, HandlesAreUpperHexAndResolveBackToIds) {
  Database db;
  ObjectId a = addLine(db), b = addLine(db, 20);
  EXPECT_NE(a, b);
  // The text is upper-case hex with no leading zero, and looking it up in lower case finds the
  // same object. Text that is not hex, or a handle no object in this drawing has, gives a null id.
  std::wstring text = a.handle().text();
  for (wchar_t c : text) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << int(c);
  EXPECT_NE(text.front(), L'0');
  EXPECT_EQ(db.getObjectId(text), a);
  std::wstring lower = text;
  for (auto& c : lower) c = wchar_t(std::towlower(c));
  EXPECT_EQ(db.getObjectId(lower), a);
  EXPECT_TRUE(db.getObjectId(L"XYZ").isNull());
  EXPECT_TRUE(db.getObjectId(L"FFFFFF").isNull());
  // The text of a handle reads back as that handle, at both ends of its range.
  for (std::uint64_t v : {0ull, 9ull, 10ull, 0x1Full, 0x20ull, 0xABCDEFull, 0x8000000000000000ull, ~0ull}) {
    // For each value the expected text is what printf's %llX gives. For example 0x1F gives "1F",
    // and ~0 gives sixteen F's, which with the terminator fits the 24-character buffer. Zero reads
    // as "0", the one value whose text begins with that digit.
    const Handle h(v);
    char want[24];
    std::snprintf(want, sizeof want, "%llX", static_cast<unsigned long long>(v));
    EXPECT_EQ(h.textUtf8(), want);
    EXPECT_EQ(h.text(), std::wstring(want, want + std::strlen(want)));
    // Parsing back is checked only for non-zero values; zero is left out of the round trip.
    if (v) {
      EXPECT_EQ(Handle::parse(h.text()), h);
    }
  }
}

// Kind tests are told by the object's kind: for an object of every kind,
// each class's test (bases included) answers as the class hierarchy does.
TEST(Database, KindTestsAgreeWithTheClassesForEveryKind) {
  std::vector<std::unique_ptr<DbObject>> objects;
  // A template lambda whose fold expression default-constructs one object of each listed class, in
  // list order.
  auto make = [&]<class... C>() { (objects.push_back(std::make_unique<C>()), ...); };
  make.template operator()<Line, Polyline, Polyline2d, Polyline3d, Circle, Arc, Ellipse, Spline, Text,
                           AttributeDefinition, Attribute, MText, BlockReference, Hatch, Solid2d, Region, PolygonMesh,
                           PolyfaceMesh, Solid3d, RasterImage, Body3d, PointEntity, UnknownEntity, Dictionary, Xrecord,
                           RasterImageDef, UnknownObject, LayerTable, LinetypeTable, TextStyleTable, RegAppTable,
                           BlockTable, LayerRecord, LinetypeRecord, TextStyleRecord, RegAppRecord, BlockRecord>();
  std::vector<Kind> kinds;
  for (const auto& o : objects) kinds.push_back(o->kind());
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  // Sorting and dropping repeats leaves one entry per distinct kind. The count must equal
  // Kind::BlockRecord plus one, which is every kind when the enumeration runs from zero to
  // BlockRecord without gaps.
  EXPECT_EQ(kinds.size(), std::size_t(Kind::BlockRecord) + 1) << "an object of every kind";

  // For one class T, every object's kind test and both cast overloads must answer as dynamic_cast
  // does. A null pointer is no kind of T and casts to null.
  auto agree = [&]<class T>() {
    for (const auto& o : objects) {
      const DbObject* c = o.get();
      const bool is = dynamic_cast<const T*>(c) != nullptr;
      EXPECT_EQ(isKindOf<T>(c), is) << kindName(o->kind()) << " as " << typeid(T).name();
      EXPECT_EQ(cast<T>(o.get()), dynamic_cast<T*>(o.get())) << kindName(o->kind());
      EXPECT_EQ(cast<T>(c), dynamic_cast<const T*>(c)) << kindName(o->kind());
    }
    EXPECT_EQ(cast<T>(static_cast<DbObject*>(nullptr)), nullptr);
    EXPECT_FALSE(isKindOf<T>(nullptr));
  };
  auto each = [&]<class... T>() { (agree.template operator()<T>(), ...); };
  // The base classes first, then each listed class, so that tests answered through a base are
  // covered as well as exact ones.
  each.template operator()<DbObject, Entity, Curve, SymbolTable, SymbolTableRecord>();
  each.template operator()<Line, Polyline, Polyline2d, Polyline3d, Circle, Arc, Ellipse, Spline, Text,
                           AttributeDefinition, Attribute, MText, BlockReference, Hatch, Solid2d, Region, PolygonMesh,
                           PolyfaceMesh, Solid3d, RasterImage, Body3d, PointEntity, UnknownEntity, Dictionary, Xrecord,
                           RasterImageDef, UnknownObject, LayerTable, LinetypeTable, TextStyleTable, RegAppTable,
                           BlockTable, LayerRecord, LinetypeRecord, TextStyleRecord, RegAppRecord, BlockRecord>();

  // Opening as a class takes the same test: an attribute definition opens as
  // a text and an entity, not as a curve or an attribute (and stays closed).
  Database db;
  auto def = std::make_unique<AttributeDefinition>();
  ObjectId id;
  ASSERT_EQ(db.appendToModelSpace(std::move(def), &id), Status::Ok);
  // Opening an attribute definition as Text succeeds and keeps its own kind. The explicit close
  // matters: without it the object would still be open for read when the write opens below are
  // tried.
  Text* text = nullptr;
  ASSERT_EQ(openObject(text, id, OpenMode::ForRead), Status::Ok);
  EXPECT_EQ(text->kind(), Kind::AttributeDefinition);
  text->close();
  Curve* curve = nullptr;
  // A refused open leaves the out pointer null.
  EXPECT_EQ(openObject(curve, id, OpenMode::ForWrite), Status::WrongObjectType);
  EXPECT_EQ(curve, nullptr);
  ObjectPtr<Attribute> attr(id, OpenMode::ForWrite);
  EXPECT_EQ(attr.status(), Status::WrongObjectType);
  ObjectPtr<Entity> entity(id, OpenMode::ForWrite);
  // The write open succeeds only if neither refused open left the object open.
  EXPECT_TRUE(entity.ok()) << "no open was left behind";
}

TEST(Database, OpenStatuses) {
  Database db;
  ObjectId id = addLine(db);
  DbObject* o = nullptr;
  // A null id is refused before any object is looked at. A type mismatch is refused without
  // leaving the line open, as the count of open objects shows.
  EXPECT_EQ(openObject(o, ObjectId(), OpenMode::ForRead), Status::NullObjectId);
  Circle* c = nullptr;
  EXPECT_EQ(openObject(c, id, OpenMode::ForRead), Status::WrongObjectType);
  EXPECT_EQ(db.numOpenObjects(), 0u);
  {
    ObjectPtr<Line> w(id, OpenMode::ForWrite);
    ASSERT_TRUE(w);
    // While one write open is held, a second open is refused in either mode.
    EXPECT_EQ(openObject(o, id, OpenMode::ForRead), Status::WasOpenForWrite);
    EXPECT_EQ(openObject(o, id, OpenMode::ForWrite), Status::WasOpenForWrite);
  }
  {
    ObjectPtr<Line> r(id, OpenMode::ForRead);
    // A reader blocks a write open, and its setters answer NotOpenForWrite. The reader itself can
    // still upgrade to write and then set.
    EXPECT_EQ(openObject(o, id, OpenMode::ForWrite), Status::WasOpenForRead);
    EXPECT_EQ(r->setStartPoint({1, 1}), Status::NotOpenForWrite);
    EXPECT_EQ(r->upgradeOpen(), Status::Ok);
    EXPECT_EQ(r->setStartPoint({1, 1}), Status::Ok);
  }
  EXPECT_EQ(db.numOpenObjects(), 0u);
  {
    ObjectPtr<Line> w(id, OpenMode::ForWrite);
    EXPECT_EQ(w->erase(), Status::Ok);
  }
  // Once the line is erased, a plain open answers WasErased. The id still compares equal to one
  // rebuilt from its raw value, and model space no longer lists it.
  EXPECT_EQ(openObject(o, id, OpenMode::ForRead), Status::WasErased);
  EXPECT_TRUE(id.isErased());
  EXPECT_EQ(id, ObjectId::fromRaw(id.raw()));  // still comparable
  EXPECT_EQ(db.modelSpaceEntities().size(), 0u);
  // The fourth argument opens the erased line anyway. erase(false) brings it back, and model space
  // lists it again.
  ASSERT_EQ(openObject(o, id, OpenMode::ForWrite, true), Status::Ok);
  EXPECT_EQ(o->erase(false), Status::Ok);
  o->close();
  EXPECT_EQ(db.modelSpaceEntities().size(), 1u);
}

// Ids outlive their database: opening answers InvalidObjectId, the id counts as erased, and its
// database is null rather than the destroyed drawing.
TEST(Database, IdsOfADestroyedDatabaseFailCleanly) {
  ObjectId id;
  {
    Database db;
    id = addLine(db);
  }
  DbObject* o = nullptr;
  EXPECT_EQ(openObject(o, id, OpenMode::ForRead), Status::InvalidObjectId);
  EXPECT_TRUE(id.isErased());
  EXPECT_EQ(id.database(), nullptr);
}

// Tables by slot and maps by drawing rest on what an id answers of itself.
TEST(Database, IdsTellTheirSlotAndDrawingAndOrderAsTheyWereMade) {
  // Both drawings start with the same records, so a first line gets the same slot in each. The
  // serial tells the drawings apart, so those ids still compare unequal.
  Database a, b;
  const ObjectId a1 = addLine(a), a2 = addLine(a, 20);
  const ObjectId b1 = addLine(b);
  // One drawing's ids share its serial; two drawings' never do.
  for (ObjectId id : {a.modelSpaceId(), a.layerZeroId(), a2}) EXPECT_EQ(id.databaseSerial(), a1.databaseSerial());
  EXPECT_NE(a1.databaseSerial(), b1.databaseSerial());
  EXPECT_NE(a1.databaseSerial(), 0u);
  EXPECT_EQ(ObjectId::kNull.databaseSerial(), 0u);
  // Slots are dense in the order of making, and may repeat across drawings.
  EXPECT_EQ(a2.slot(), a1.slot() + 1);
  EXPECT_EQ(b1.slot(), a1.slot());  // both drawings began with the same records
  EXPECT_NE(b1, a1);
  // Within a drawing a later id orders after an earlier one, and the null id orders before any
  // real one.
  EXPECT_LT(a1, a2);
  EXPECT_LT(ObjectId::kNull, a1);
  // An id comes back from its drawing and slot, also for a slot not made yet.
  EXPECT_EQ(a.modelSpaceId().atSlot(a2.slot()), a2);
  EXPECT_EQ(b1.atSlot(a2.slot()).databaseSerial(), b1.databaseSerial());
  // atSlot builds an id for a slot not yet used, and that id is not valid until an object is made
  // there. The erased a2 does not give its slot back, so the next line lands exactly on next.
  const ObjectId next = a2.atSlot(a2.slot() + 1);
  EXPECT_FALSE(next.isValid());
  // An erased object keeps its slot; the next one never takes it.
  {
    ObjectPtr<Line> line(a2, OpenMode::ForWrite);
    ASSERT_EQ(line->erase(), Status::Ok);
  }
  const ObjectId a3 = addLine(a, 40);
  EXPECT_EQ(a3, next);
  EXPECT_EQ(a3.slot(), a2.slot() + 1);
  // A drawing read in place, or gone, leaves its serial to no other drawing.
  const std::uint32_t before = a1.databaseSerial();
  // Reading the drawing's own text back into it gives it a new serial, yet a1 still answers the
  // old serial without consulting the drawing.
  ASSERT_EQ(a.readDxfText(a.dxfText()), Status::Ok);
  EXPECT_NE(a.modelSpaceId().databaseSerial(), before);
  ObjectId gone;
  {
    Database c;
    gone = addLine(c);
  }
  Database d;
  EXPECT_NE(gone.databaseSerial(), 0u);
  // A drawing made after another was destroyed never takes the destroyed one's serial.
  EXPECT_NE(addLine(d).databaseSerial(), gone.databaseSerial());
  EXPECT_EQ(a1.databaseSerial(), before);  // answered without the drawing
}

TEST(Database, DrawingsReadAndDestroyedOnAnotherThreadLeaveThisThreadsIdsAlone) {
  // This thread keeps using its drawing while another one makes, fills and
  // destroys drawings, as a drawing read ahead is.
  Database mine;
  std::vector<ObjectId> lines;
  // Line i starts at x = 20i, so the last of the 50 starts at 980, which is checked after the
  // other thread is done.
  for (int i = 0; i < 50; ++i) lines.push_back(addLine(mine, i * 20));
  std::atomic<bool> done{false};
  std::vector<ObjectId> gone;
  // The other thread builds 3000 drawings from a one-line DXF text and destroys each. At i = 0,
  // 1000 and 2000 it keeps a line id, three in all, to check later that those ids lost their
  // drawing.
  std::thread other([&] {
    for (int i = 0; i < 3000; ++i) {
      Database db(false);
      EXPECT_EQ(db.readDxfText("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n5\n21\n0\n0\nENDSEC\n0\nEOF\n"),
                Status::Ok);
      if (i % 1000 == 0) gone.push_back(addLine(db));
    }
    done = true;
  });
  size_t rounds = 0;
  // Runs at least one full round even if the other thread finishes first. Each round checks that
  // every id still resolves to this thread's drawing.
  while (!done || rounds == 0) {
    for (ObjectId id : lines) {
      ASSERT_EQ(id.database(), &mine);
      ASSERT_TRUE(id.isValid());
    }
    ++rounds;
  }
  other.join();
  // After the join, the kept ids of the destroyed drawings answer a null database.
  for (ObjectId id : gone) EXPECT_EQ(id.database(), nullptr);
  ObjectPtr<Line> line(lines.back(), OpenMode::ForRead);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->startPoint(), Point3d(980, 0));
}

// The layer is locked only after the line is put on it. From then on, write opens and upgrades are
// refused with OnLockedLayer, while reading still works.
TEST(Database, LockedLayerRefusesWriteOpenButAllowsRead) {
  Database db;
  ObjectId layer = addLayer(db, L"管线");
  ObjectId id = addLine(db);
  {
    ObjectPtr<Line> w(id, OpenMode::ForWrite);
    ASSERT_EQ(w->setLayer(L"管线"), Status::Ok);
  }
  {
    ObjectPtr<LayerRecord> l(layer, OpenMode::ForWrite);
    l->setIsLocked(true);
  }
  DbObject* o = nullptr;
  EXPECT_EQ(openObject(o, id, OpenMode::ForWrite), Status::OnLockedLayer);
  ObjectPtr<Line> r(id, OpenMode::ForRead);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->upgradeOpen(), Status::OnLockedLayer);
}

TEST(Database, LayerNamesAreCaseInsensitiveAndCurrentLayerCannotFreeze) {
  Database db;
  ObjectId l = addLayer(db, L"Pipe3D");
  // Layer names compare without regard to case, both in lookup and in the duplicate check. A name
  // with '<' is refused by setName itself, before any table sees it.
  EXPECT_EQ(db.layerId(L"PIPE3d"), l);
  ObjectPtr<LayerTable> t(db.layerTableId(), OpenMode::ForWrite);
  auto dup = std::make_unique<LayerRecord>();
  dup->setName(L"pipe3d");
  EXPECT_EQ(t->add(std::move(dup)), Status::DuplicateRecordName);
  auto bad = std::make_unique<LayerRecord>();
  EXPECT_EQ(bad->setName(L"a<b"), Status::InvalidSymbolName);
  t.close();
  EXPECT_EQ(db.setClayer(l), Status::Ok);
  ObjectPtr<LayerRecord> rec(l, OpenMode::ForWrite);
  // While the layer is current, freezing it and erasing it are both refused, each with its own
  // status.
  EXPECT_EQ(rec->setIsFrozen(true), Status::CannotFreezeCurrent);
  EXPECT_EQ(rec->erase(), Status::CannotBeErased);
}

// A name looked up once is answered again without a search; what happens to
// the record afterwards must show in the next answer.
TEST(Database, NameLookupsFollowRenamesErasesAndUndo) {
  Database db;
  ObjectId a = addLayer(db, L"给水");
  ObjectId b = addLayer(db, L"污水");
  EXPECT_EQ(db.layerId(L"给水"), a);
  EXPECT_EQ(db.layerId(L"污水"), b);
  {  // renamed: the old name is free, the new one finds it
    ObjectPtr<LayerRecord> rec(a, OpenMode::ForWrite);
    ASSERT_EQ(rec->setName(L"Supply"), Status::Ok);
  }
  // After the rename the old name finds nothing, and the new one is found in any case.
  EXPECT_TRUE(db.layerId(L"给水").isNull());
  EXPECT_EQ(db.layerId(L"SUPPLY"), a);
  {  // spelt anew in other letters: found under every spelling, the old one too
    ObjectPtr<LayerRecord> rec(a, OpenMode::ForWrite);
    // Respelling the same name in capitals must not leave the lookup answering for only one
    // spelling.
    ASSERT_EQ(rec->setName(L"SUPPLY"), Status::Ok);
  }
  for (const wchar_t* spelt : {L"Supply", L"SUPPLY", L"supply"}) EXPECT_EQ(db.layerId(spelt), a) << spelt;
  {  // another table's record of the same name is not this table's
    ObjectPtr<LinetypeTable> lts(db.linetypeTableId(), OpenMode::ForWrite);
    auto lt = std::make_unique<LinetypeRecord>();
    ASSERT_EQ(lt->setName(L"Supply"), Status::Ok);
    ASSERT_EQ(lts->add(std::move(lt)), Status::Ok);
  }
  // A linetype named Supply does not affect the layer lookup, and the linetype lookup does not
  // return the layer.
  EXPECT_EQ(db.layerId(L"Supply"), a);
  EXPECT_NE(db.linetypeId(L"Supply"), a);
  {  // erased: gone, and its name can be taken by a new record
    ObjectPtr<LayerRecord> rec(b, OpenMode::ForWrite);
    ASSERT_EQ(rec->erase(), Status::Ok);
  }
  // The erased record's name is free again. A new layer takes it, and the lookup answers with the
  // new id.
  EXPECT_TRUE(db.layerId(L"污水").isNull());
  ObjectId c = addLayer(db, L"污水");
  EXPECT_EQ(db.layerId(L"污水"), c);
  // Undone: a record made in the transaction is no longer found, the one
  // renamed in it is found by its old name again.
  auto& tm = db.transactionManager();
  ASSERT_NE(tm.startTransaction(), nullptr);
  ObjectId d = addLayer(db, L"风管");
  EXPECT_EQ(db.layerId(L"风管"), d);
  {
    ObjectPtr<LayerRecord> rec(c, OpenMode::ForWrite);
    ASSERT_EQ(rec->setName(L"Drain"), Status::Ok);
  }
  EXPECT_EQ(db.layerId(L"drain"), c);
  // Aborting erases d, which was made inside the transaction, and undoes the rename of c. So
  // "Drain" finds nothing and "污水" finds c again.
  ASSERT_EQ(tm.abortTransaction(), Status::Ok);
  EXPECT_TRUE(db.layerId(L"风管").isNull());
  EXPECT_TRUE(db.layerId(L"Drain").isNull());
  EXPECT_EQ(db.layerId(L"污水"), c);
  // Registering an application after the abort works as usual, and the registration shows at once.
  EXPECT_FALSE(db.isRegApp(L"编号"));
  ASSERT_EQ(db.registerApp(L"编号"), Status::Ok);
  EXPECT_TRUE(db.isRegApp(L"编号"));
}

TEST(Database, ModelSpaceListsItsEntitiesInOrderWithOrWithoutTheErased) {
  Database db;
  const ObjectId a = addLine(db), b = addLine(db, 10), c = addLine(db, 20);
  // The temporary pointer opens the middle line for write and closes at the end of the statement,
  // so the reads that follow see it erased.
  ASSERT_EQ(ObjectPtr<Line>(b, OpenMode::ForWrite)->erase(), Status::Ok);
  EXPECT_EQ(db.modelSpaceEntities(), (ObjectIdArray{a, c}));
  // With false, the list keeps erased entries in place: a, b, c in the order they were appended.
  EXPECT_EQ(db.modelSpaceEntities(false), (ObjectIdArray{a, b, c}));
  ObjectPtr<BlockRecord> ms(db.modelSpaceId(), OpenMode::ForRead);
  EXPECT_EQ(ms->entityIds(), (ObjectIdArray{a, c}));
  // The record's own count agrees: 2 without the erased line and 3 with it.
  EXPECT_EQ(ms->entityCount(), 2u);
  EXPECT_EQ(ms->entityCount(false), 3u);
}

TEST(Database, NewEntitiesTakeTheCurrentLayerAndStyle) {
  Database db;
  ObjectId l = addLayer(db, L"文字");
  db.setClayer(l);
  ObjectId id;
  // A new text takes the current layer "文字" and the drawing's current text style, neither of which
  // was set on the entity itself.
  ASSERT_EQ(db.appendToModelSpace(std::make_unique<Text>(Point3d(1, 2), L"标注"), &id), Status::Ok);
  ObjectPtr<Text> t(id, OpenMode::ForRead);
  EXPECT_EQ(t->layer(), L"文字");
  EXPECT_EQ(t->textStyle(), db.textstyle());
  auto bad = std::make_unique<Line>();
  bad->setLayer(L"没有");
  // An entity naming a layer the drawing lacks is refused at append with KeyNotFound.
  EXPECT_EQ(db.appendToModelSpace(std::move(bad)), Status::KeyNotFound);
}

TEST(XData, ReplacesOnlyTheAppsInTheChainAndRemovesBareApps) {
  Database db;
  for (auto app : {L"编号", L"属性", L"特殊"}) db.registerApp(app);
  ObjectId id = addLine(db);
  ObjectPtr<Line> e(id, OpenMode::ForWrite);
  const ValueChain attr = attrGroup();
  ASSERT_EQ(e->setXData(numberAndAttrs()), Status::Ok);
  // A chain naming only 编号 replaces that group and leaves 属性 as it was, with the groups kept in
  // their first order.
  ASSERT_EQ(e->setXData(xdataStrings(L"编号", {L"N2"})), Status::Ok);
  EXPECT_EQ(e->xData(L"编号"), xdataStrings(L"编号", {L"N2"}));
  EXPECT_EQ(e->xData(L"属性"), attr);
  EXPECT_EQ(e->xDataApps(), (std::vector<std::wstring>{L"编号", L"属性"}));
  // A bare application name removes its group, so only the 属性 group remains.
  ASSERT_EQ(e->setXData({{xd::kAppName, L"编号"}}), Status::Ok);
  EXPECT_TRUE(e->xData(L"编号").empty());
  EXPECT_EQ(e->xData(), attr);
}

// A group given alone takes the place of the group of its application (the
// name as given), or goes after the rest; the others stay as they were.
TEST(XData, AGroupGivenAloneReplacesItsOwnWhereItStands) {
  // start holds 10 values: 编号 with N1 (2), Mixed with four values of different codes (5), then 属性
  // with two strings (3). mixed below is the slice from index 2 to 7.
  const ValueChain start = [] {
    ValueChain c = xdataStrings(L"编号", {L"N1"});
    ValueChain mixed{{xd::kAppName, L"Mixed"}, {xd::kInt16, 3}, {xd::kReal, 2.5},
                     {xd::kPoint, Point3d(1, 2, 3)}, {xd::kString, L"m"}};
    ValueChain attr = attrGroup();
    c.insert(c.end(), mixed.begin(), mixed.end());
    c.insert(c.end(), attr.begin(), attr.end());
    return c;
  }();
  // big holds 60 strings of 250 characters, 15000 in all. Replacing it with another as big fits
  // only if the old group counts as gone, since together they would make 30000, more than the
  // 20000 that RefusesBadChainsAndLeavesDataUnchanged sees refused.
  const ValueChain big = xdataStrings(L"属性", std::vector<std::wstring>(60, std::wstring(250, L'x')));
  struct Case {
    const char* what;
    ValueChain have, given, expected;
  };
  // Joins several chains into one, in the order given.
  auto with = [&](std::initializer_list<ValueChain> parts) {
    ValueChain c;
    for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
    return c;
  };
  const ValueChain number = xdataStrings(L"编号", {L"N1"});
  const ValueChain mixed(start.begin() + 2, start.begin() + 7);
  const ValueChain mixedNew{{xd::kAppName, L"MIXED"}, {xd::kInt16, 4}, {xd::kReal, 2.5},
                            {xd::kPoint, Point3d(1, 2, 4)}, {xd::kString, L"m2"}};
  const ValueChain attr = attrGroup(), attrNew = xdataStrings(L"属性", {L"B", L"主键"});
  const ValueChain special = xdataStrings(L"特殊", {L"s"});
  // Names match in any case ("MIXED" and "mixed" both hit Mixed), but the stored spelling is the
  // one given. A group that is found keeps its place whatever its new length, and an absent one
  // goes last. When one application is given twice, only the later group counts, placed where the
  // old group stood.
  const Case cases[] = {
      {"same length, last group", start, attrNew, with({number, mixed, attrNew})},
      {"same length, middle group, name spelt otherwise", start, mixedNew, with({number, mixedNew, attr})},
      {"same values again", start, attr, start},
      {"longer, first group", start, xdataStrings(L"编号", {L"N2", L"N3"}),
       with({xdataStrings(L"编号", {L"N2", L"N3"}), mixed, attr})},
      {"shorter, middle group", start, ValueChain{{xd::kAppName, L"Mixed"}, {xd::kInt32, 7}},
       with({number, ValueChain{{xd::kAppName, L"Mixed"}, {xd::kInt32, 7}}, attr})},
      {"absent: goes last", start, special, with({start, special})},
      {"bare name: the group goes", start, ValueChain{{xd::kAppName, L"mixed"}}, with({number, attr})},
      {"bare name of an absent group", start, ValueChain{{xd::kAppName, L"特殊"}}, start},
      {"onto no data", {}, attr, attr},
      {"a big group replaced by another as big", with({number, big}), big, with({number, big})},
      {"two groups at once", start, with({special, attrNew}), with({number, mixed, attrNew, special})},
      {"every group onto no data", {}, start, start},
      {"one application twice: the later group counts", start,
       with({xdataStrings(L"属性", {L"X", L"Y", L"Z"}), special, attrNew}), with({number, mixed, attrNew, special})},
      {"an absent application twice", start, with({special, xdataStrings(L"特殊", {L"t", L"u"})}),
       with({start, xdataStrings(L"特殊", {L"t", L"u"})})},
      {"a bare name and a group at once", start, with({ValueChain{{xd::kAppName, L"编号"}}, special}),
       with({mixed, attr, special})},
      {"a big group replaced beside another group", with({number, big}), with({special, big}),
       with({number, big, special})},
      {"a bare name, then its group: the group goes last", start,
       with({ValueChain{{xd::kAppName, L"编号"}}, xdataStrings(L"编号", {L"N9"})}),
       with({mixed, attr, xdataStrings(L"编号", {L"N9"})})},
      {"two bare names, then their groups", start,
       with({ValueChain{{xd::kAppName, L"编号"}}, ValueChain{{xd::kAppName, L"属性"}}, xdataStrings(L"编号", {L"N9"}),
             attrNew}),
       with({mixed, xdataStrings(L"编号", {L"N9"}), attrNew})},
      {"a bare name spelt otherwise, then its group", start, with({ValueChain{{xd::kAppName, L"mixed"}}, mixedNew}),
       with({number, attr, mixedNew})},
      {"a group shortened in the middle beside one taken away", start,
       with({ValueChain{{xd::kAppName, L"Mixed"}, {xd::kInt32, 7}}, ValueChain{{xd::kAppName, L"编号"}}}),
       with({ValueChain{{xd::kAppName, L"Mixed"}, {xd::kInt32, 7}}, attr})},
  };
  Database db;
  for (auto app : {L"编号", L"属性", L"特殊", L"Mixed"}) db.registerApp(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectPtr<Line> e(addLine(db), OpenMode::ForWrite);
    // An empty have stands for an object without data, so no write is made before the one under
    // test.
    if (!c.have.empty()) {
      ASSERT_EQ(e->setXData(c.have), Status::Ok);
    }
    ASSERT_EQ(e->setXData(c.given), Status::Ok);
    EXPECT_EQ(e->xData(), c.expected) << "names compare as spelt";
  }
}

// A change refused for its size, or by an object open only for read, leaves
// the data and the undo step as they were.
TEST(XData, ARefusedGroupChangesNothing) {
  Database db;
  db.registerApp(L"属性");
  db.registerApp(L"编号");
  ObjectId id = addLine(db);
  // have is 50 strings of 250 characters, 12500 in all. Adding 20 more of 250 (5000) beside it
  // would make 17500, and that write is refused whole.
  const ValueChain have = xdataStrings(L"属性", std::vector<std::wstring>(50, std::wstring(250, L'x')));
  { ASSERT_EQ(ObjectPtr<Line>(id, OpenMode::ForWrite)->setXData(have), Status::Ok); }
  // The undo step opens after the setup write, so only the refused writes below could land in it.
  beginUndoStep(db, L"EDIT");
  {
    ObjectPtr<Line> e(id, OpenMode::ForWrite);
    EXPECT_EQ(e->setXData(xdataStrings(L"编号", std::vector<std::wstring>(20, std::wstring(250, L'y')))),
              Status::XDataSizeExceeded);
    EXPECT_EQ(e->xData(), have);
    // Several groups are counted as the data would be after all of them:
    // each fits beside what is there, not both.
    ValueChain two = xdataStrings(L"编号", std::vector<std::wstring>(10, std::wstring(250, L'y')));
    // Alone, 10 strings of 250 for 编号 make 15000 beside what is there, and 55 strings for 属性
    // replace 12500 with 13750. Together they make 2500 + 13750 = 16250, which is refused.
    const ValueChain more = xdataStrings(L"属性", std::vector<std::wstring>(55, std::wstring(250, L'z')));
    two.insert(two.end(), more.begin(), more.end());
    EXPECT_EQ(e->setXData(two), Status::XDataSizeExceeded);
    EXPECT_EQ(e->xData(), have);
  }
  {
    // Opened only for read, even a one-string group is refused with NotOpenForWrite.
    ObjectPtr<Line> e(id, OpenMode::ForRead);
    EXPECT_EQ(e->setXData(xdataStrings(L"属性", {L"z"})), Status::NotOpenForWrite);
    EXPECT_EQ(e->xData(), have);
  }
  // endUndoStep answers false when the step recorded nothing, which shows that the refusals left
  // no trace.
  EXPECT_FALSE(endUndoStep(db)) << "nothing was recorded";
}

TEST(XData, TextValuesReadTheSameShortOrLongAndCopiesKeepThem) {
  struct Case {
    const wchar_t* text;
  } cases[] = {{L""}, {L"1"}, {L"编号"}, {L"GS-"}, {L"GS-1"}, {L"材质=镀锌钢管"}};
  for (const auto& c : cases) {
    TypedValue v(xd::kString, std::wstring(c.text));
    TypedValue copy = v;
    // The original is overwritten with a real before the copy is read, so the copy cannot lean on
    // the original's text.
    v = TypedValue(xd::kReal, 2.0);  // the copy outlives the value it came from
    EXPECT_TRUE(copy.isString());
    EXPECT_EQ(copy.str(), c.text);
    EXPECT_EQ(copy.view(), c.text);
    EXPECT_EQ(copy, TypedValue(xd::kString, c.text));
    // One added character must make the values unequal at every length tried, the empty text
    // included.
    EXPECT_NE(copy, TypedValue(xd::kString, std::wstring(c.text) + L"x"));
  }
  // A value that is not text gives an empty view.
  EXPECT_TRUE(TypedValue(xd::kReal, 1.5).view().empty());
}

TEST(XData, ValuesOfEveryKindKeepTheirCodeThroughAssignmentsAndMoves) {
  // The code shares its word with the variant: no assignment of one kind
  // of value over another may touch it but through the code itself.
  const TypedValue kinds[] = {{},
                              {xd::kString, L"类型=斜管"},
                              {xd::kControl, L"{"},
                              {xd::kReal, -2.5},
                              {xd::kInt32, std::int64_t(-7)},
                              {xd::kPoint, Point3d(1, -2, 3)},
                              {xd::kInt16, 1}};
  for (const auto& a : kinds)
    for (const auto& b : kinds) {
      // Every ordered pair of kinds is tried, with b assigned over a both by copy and by move.
      TypedValue x = a;
      x = b;
      EXPECT_EQ(x.code, b.code);
      EXPECT_EQ(x, b);
      TypedValue y = a, z = b;
      y = std::move(z);
      EXPECT_EQ(y, b);
      // Assigning only a's variant must leave the code that b set, so the code is not rewritten
      // from the variant.
      x.value = a.value;  // the variant alone
      EXPECT_EQ(x.code, b.code);
    }
  // Erasing and inserting move values along the vector, and each value must keep its own code.
  // Removing index 1 and inserting it at 2 gives the order 0, 2, 1, 3, 4, 5, 6.
  ValueChain chain(std::begin(kinds), std::end(kinds));
  chain.erase(chain.begin() + 1);
  chain.insert(chain.begin() + 2, kinds[1]);
  const ValueChain expected = {kinds[0], kinds[2], kinds[1], kinds[3], kinds[4], kinds[5], kinds[6]};
  EXPECT_EQ(chain, expected);
  for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i].code, expected[i].code);
}

TEST(XData, StoredTextsOfTheSameContentAreKeptOnceWhileHeld) {
  Database db;
  db.registerApp(L"特殊");
  ObjectId a = addLine(db, 0), b = addLine(db, 10);
  // The counts below are taken relative to this starting size, so whatever else is pooled does not
  // matter.
  const std::size_t before = text_pool::size();  // the drawing's own texts counted
  {
    // Made apart, from separate strings, stored on two objects: one body.
    for (ObjectId id : {a, b}) {
      ObjectPtr<Line> l(id, OpenMode::ForWrite);
      ASSERT_EQ(l->setXData(xdataStrings(L"特殊", {std::wstring(L"类型=斜管-pool"), std::wstring(L"管径-pool")})),
                Status::Ok);
    }
    ObjectPtr<Line> la(a, OpenMode::ForRead), lb(b, OpenMode::ForRead);
    // Equal texts written separately to two objects end up at one address, while two different
    // texts keep two addresses.
    EXPECT_EQ(&la->xDataView()[1].str(), &lb->xDataView()[1].str());
    EXPECT_EQ(&la->xDataView()[2].str(), &lb->xDataView()[2].str());
    EXPECT_NE(&la->xDataView()[1].str(), &la->xDataView()[2].str());
    CompactText c(std::wstring(L"类型=斜管-pool"));
    // A CompactText of the same content joins the pooled body rather than making another.
    EXPECT_EQ(&c.str(), &la->xDataView()[1].str());
    // A value made for a moment stays out of the pool.
    TypedValue passing(xd::kString, std::wstring(L"类型=斜管-pool"));
    EXPECT_NE(&passing.str(), &c.str());
    EXPECT_EQ(passing, la->xDataView()[1]);
    // Only the two distinct contents were added, however many holders they have.
    EXPECT_EQ(text_pool::size(), before + 2);
  }
  // Removing the group from both lines drops the last holders, since c and passing already ended
  // with the scope.
  for (ObjectId id : {a, b}) ObjectPtr<Line>(id, OpenMode::ForWrite)->setXData({{xd::kAppName, L"特殊"}});
  // The last holder gone, the texts leave the pool; made again, they come back.
  EXPECT_EQ(text_pool::size(), before);
  // Making the text again adds it anew. again is still alive at the check, so the count is one
  // over the start.
  SharedText again = SharedText(std::wstring(L"类型=斜管-pool")).pooled();
  EXPECT_EQ(again.str(), L"类型=斜管-pool");
  EXPECT_EQ(text_pool::size(), before + 1);
}

// A fresh object takes its data as given; one that has data merges group
// by group. Both must end with the same data.
TEST(XData, AFreshObjectEndsWithTheDataAnObjectWithDataWouldHave) {
  Database db;
  for (auto app : {L"编号", L"属性", L"其他"}) db.registerApp(app);
  // str builds a text value of any code from a string literal.
  auto str = [](int code, const wchar_t* s) { return TypedValue(code, std::wstring(s)); };
  // The chains cover a real after a string, a group whose application has a value of another code,
  // a bare name followed by another group, and one application given twice.
  const ValueChain chains[] = {
      {str(xd::kAppName, L"编号"), str(xd::kString, L"12"), TypedValue(xd::kReal, 2.5)},
      {str(xd::kAppName, L"编号"), str(xd::kString, L"1"), str(xd::kAppName, L"属性"), TypedValue(xd::kInt16, 3)},
      {str(xd::kAppName, L"编号"), str(xd::kAppName, L"属性"), str(xd::kString, L"只有这组")},
      {str(xd::kAppName, L"编号"), str(xd::kString, L"先"), str(xd::kAppName, L"编号"), str(xd::kString, L"后")},
  };
  for (const ValueChain& chain : chains) {
    ObjectPtr<Line> fresh(addLine(db), OpenMode::ForWrite), had(addLine(db), OpenMode::ForWrite);
    // had starts with an unrelated group, takes the chain as a merge, and then loses that group,
    // so it ends with just what the chain leaves.
    ASSERT_EQ(had->setXData({str(xd::kAppName, L"其他"), str(xd::kString, L"旧")}), Status::Ok);
    ASSERT_EQ(fresh->setXData(chain), Status::Ok);
    ASSERT_EQ(had->setXData(chain), Status::Ok);
    ASSERT_EQ(had->setXData({str(xd::kAppName, L"其他")}), Status::Ok);
    EXPECT_EQ(fresh->xData(), had->xData());
    // Every chain leaves some data, so the comparison is never between two empty results.
    EXPECT_FALSE(fresh->xData().empty());
    // A chain given up to the object (taken whole when it has no room to
    // spare, value by value otherwise) ends the same, kept as the drawing
    // keeps data: texts pooled, names the applications' shared texts.
    for (std::size_t spare : {0, 3}) {
      SCOPED_TRACE(spare);
      ValueChain given(chain.begin(), chain.end());
      // With spare 0, reserve leaves the capacity as construction from the range gave it; with 3
      // it adds room for three more values. These are the two cases the comment above
      // distinguishes.
      given.reserve(given.size() + spare);
      ObjectPtr<Line> taking(addLine(db), OpenMode::ForWrite);
      ASSERT_EQ(taking->setXData(std::move(given)), Status::Ok);
      EXPECT_EQ(taking->xData(), had->xData());
      for (const TypedValue& v : taking->xDataView()) {
        if (!v.isString()) continue;
        const auto& text = std::get<SharedText>(v.value);
        // Application names must share the body of the application's own name text, and every
        // other text must be pooled.
        EXPECT_TRUE(v.code == xd::kAppName ? text.sharesBody(appNameText(v.view())) : text.isPooled());
      }
    }
  }
}

// Every text of the object's data kept as a drawing keeps it: application
// names shared, other texts pooled.
static void expectKeptAsADrawingKeeps(const DbObject& o) {
  for (const TypedValue& v : o.xDataView()) {
    if (!v.isString()) continue;
    const auto& text = std::get<SharedText>(v.value);
    EXPECT_TRUE(v.code == xd::kAppName ? text.sharesBody(appNameText(v.view())) : text.isPooled());
  }
}

// The write that takes the chain answers and keeps data as the copying
// write does, whatever the chain and whatever the object: the plain case
// of an object just made (each application once, each with values, no
// room to spare) and every other, refusals among them, which leave the
// chain as given.
TEST(XData, TheTakingWriteAnswersAndKeepsAsTheCopyingWrite) {
  Database db;
  for (auto app : {L"编号", L"属性", L"特殊"}) db.registerApp(app);
  auto str = [](int code, const std::wstring& s) { return TypedValue(code, s); };
  // Fresh lines, lines already holding a 特殊 group, and lines opened only for read.
  enum Object { Fresh, WithData, ReadOnly };
  struct Case {
    const char* what;
    std::function<ValueChain(const std::wstring& own)> chain;
    std::size_t spare;
    Object object;
  };
  // stamp carries the object's own handle text as a 属性 value, which is why the two lines' results
  // are compared with their handles swapped.
  auto stamp = [&](const std::wstring& own) {
    return ValueChain{str(xd::kAppName, L"编号"), str(xd::kString, L"DN15"), str(xd::kAppName, L"属性"),
                      str(xd::kString, own),      str(xd::kString, L"主键"), str(xd::kAppName, L"特殊"),
                      str(xd::kString, L"类型=斜管"), TypedValue(xd::kReal, 2.5)};
  };
  // The refusals include an unregistered application, a first value that is no application name, a
  // 256-character string and 80 strings of 250. The 20 strings of 250 '中' sit near the size limit.
  const std::vector<Case> cases = {
      {"a component's stamp", stamp, 0, Fresh},
      {"with room to spare", stamp, 2, Fresh},
      {"on an object with data", stamp, 0, WithData},
      {"open for read", stamp, 0, ReadOnly},
      {"an application twice",
       [&](const std::wstring&) {
         return ValueChain{str(xd::kAppName, L"编号"), str(xd::kString, L"先"), str(xd::kAppName, L"编号"),
                           str(xd::kString, L"后")};
       },
       0, Fresh},
      {"a name alone",
       [&](const std::wstring&) {
         return ValueChain{str(xd::kAppName, L"编号"), str(xd::kAppName, L"属性"), str(xd::kString, L"x")};
       },
       0, Fresh},
      {"a name alone at the end",
       [&](const std::wstring&) { return ValueChain{str(xd::kAppName, L"属性"), str(xd::kString, L"x"), str(xd::kAppName, L"编号")}; },
       0, Fresh},
      {"unregistered", [&](const std::wstring&) { return xdataStrings(L"未注册", {L"x"}); }, 0, Fresh},
      {"no application first", [&](const std::wstring&) { return ValueChain{str(xd::kString, L"x")}; }, 0, Fresh},
      {"string too long", [&](const std::wstring&) { return xdataStrings(L"编号", {std::wstring(256, L'a')}); }, 0, Fresh},
      {"near the limit",
       [&](const std::wstring&) { return xdataStrings(L"编号", std::vector<std::wstring>(20, std::wstring(250, L'中'))); },
       0, Fresh},
      {"over 16 KB",
       [&](const std::wstring&) { return xdataStrings(L"编号", std::vector<std::wstring>(80, std::wstring(250, L'x'))); },
       0, Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectId ids[2] = {addLine(db), addLine(db)};
    Status answers[2];
    ValueChain data[2];
    for (int way = 0; way < 2; ++way) {
      const std::wstring own = ids[way].handle().text();
      if (c.object == WithData) {
        ObjectPtr<Line> l(ids[way], OpenMode::ForWrite);
        ASSERT_EQ(l->setXData(xdataStrings(L"特殊", {L"旧"})), Status::Ok);
      }
      ObjectPtr<Line> l(ids[way], c.object == ReadOnly ? OpenMode::ForRead : OpenMode::ForWrite);
      ValueChain chain = c.chain(own);
      // shrink_to_fit followed by reserve gives the spare capacity the case asks for.
      // shrink_to_fit is only a request, so spare 0 may still leave room.
      chain.shrink_to_fit();
      chain.reserve(chain.size() + c.spare);
      const ValueChain asGiven = chain;
      answers[way] = way == 0 ? l->setXData(std::as_const(chain)) : l->setXData(std::move(chain));
      if (answers[way] != Status::Ok) {
        // When the taking write refuses, the chain must still hold every value, as the comparison
        // with the copy made beforehand shows.
        EXPECT_EQ(chain, asGiven) << "a refused chain is left as given";
      }
      data[way] = l->xData();
      expectKeptAsADrawingKeeps(*l);
    }
    // Both paths give the same status for every case, refusals included.
    EXPECT_EQ(answers[1], answers[0]);
    // The same data but for each object's own handle.
    ValueChain expected = data[0];
    for (TypedValue& v : expected)
      if (v.view() == ids[0].handle().text()) v = TypedValue(v.code, ids[1].handle().text());
    EXPECT_EQ(data[1], expected);
  }
}

// Handing over the whole data a write leaves gives the write's answer and
// data, refused or not, and an undo of either takes the object back.
TEST(XData, ReplacingTheWholeDataAnswersAndKeepsAsTheWrite) {
  Database db;
  for (auto app : {L"编号", L"属性", L"特殊"}) db.registerApp(app);
  auto str = [](int code, const std::wstring& s) { return TypedValue(code, s); };
  auto name = [&](const wchar_t* app) { return str(xd::kAppName, app); };
  // have holds three groups: 编号 with N1, 属性 with one text, and 特殊 with a text and a real.
  const ValueChain have = {name(L"编号"), str(xd::kString, L"N1"), name(L"属性"), str(xd::kString, L"管径=20"),
                           name(L"特殊"), str(xd::kString, L"类型=斜管"), TypedValue(xd::kReal, 2.5)};
  const ValueChain special(have.begin() + 4, have.end());
  auto cat = [](std::initializer_list<ValueChain> parts) {
    ValueChain c;
    for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
    return c;
  };
  const ValueChain number = {name(L"编号"), str(xd::kString, L"N2")}, attrs = {name(L"属性"), str(xd::kString, L"管径=25")};
  const ValueChain huge = xdataStrings(L"编号", std::vector<std::wstring>(80, std::wstring(250, L'x')));
  enum Object { Written, ReadOnly, Erased, NoData };
  struct Case {
    const char* what;
    Object object;
    ValueChain write;    // the general write's chain
    ValueChain replace;  // the data it leaves, handed over whole
    Status expected;
  };
  // In "its number only", the write names 编号 bare and then again with N2, so the group moves to
  // the end. The data left is have from index 2 on (属性 and 特殊), followed by 编号 N2, and that is
  // what replace is handed. "a run relabelled" works the same way for two groups, leaving special,
  // then number, then attrs.
  const std::vector<Case> cases = {
      {"a run relabelled", Written, cat({{name(L"编号"), name(L"属性")}, number, attrs}), cat({special, number, attrs}),
       Status::Ok},
      {"its number only", Written, cat({{name(L"编号")}, number}), cat({ValueChain(have.begin() + 2, have.end()), number}),
       Status::Ok},
      {"an object without data", NoData, cat({number, attrs}), cat({number, attrs}), Status::Ok},
      {"read-only open", ReadOnly, cat({{name(L"编号"), name(L"属性")}, number, attrs}), cat({special, number, attrs}),
       Status::NotOpenForWrite},
      {"an erased object", Erased, cat({{name(L"编号")}, number}), cat({ValueChain(have.begin() + 2, have.end()), number}),
       Status::Ok},
      {"an unregistered application", Written, xdataStrings(L"未注册", {L"x"}), cat({have, xdataStrings(L"未注册", {L"x"})}),
       Status::RegAppNotRegistered},
      {"too large", Written, cat({{name(L"编号")}, huge}), cat({ValueChain(have.begin() + 2, have.end()), huge}),
       Status::XDataSizeExceeded},
      {"a string too long", Written, xdataStrings(L"编号", {std::wstring(256, L'a')}),
       cat({ValueChain(have.begin() + 2, have.end()), xdataStrings(L"编号", {std::wstring(256, L'a')})}),
       Status::StringTooLong},
      {"an empty chain", Written, {}, {}, Status::BadXData},
      {"no application first", Written, {str(xd::kString, L"x")}, {str(xd::kString, L"x")}, Status::BadXData},
  };
  auto& tm = db.transactionManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectId ids[2] = {addLine(db), addLine(db)};
    Status answers[2];
    ValueChain data[2];
    for (int way = 0; way < 2; ++way) {
      // Every object except the NoData one first gets have, and the erased one is erased after
      // that.
      if (c.object != NoData) {
        ASSERT_EQ(ObjectPtr<Line>(ids[way], OpenMode::ForWrite)->setXData(have), Status::Ok);
      }
      if (c.object == Erased) {
        ASSERT_EQ(ObjectPtr<Line>(ids[way], OpenMode::ForWrite)->erase(), Status::Ok);
      }
      // Reading with the erased flag set lets the baseline be taken from the erased line too.
      const ValueChain before = ObjectPtr<Line>(ids[way], OpenMode::ForRead, true)->xData();
      // Each write runs in a transaction that is then aborted, and the abort must bring back
      // exactly the data read before it.
      ASSERT_NE(tm.startTransaction(), nullptr);
      {
        ObjectPtr<Line> l(ids[way], c.object == ReadOnly ? OpenMode::ForRead : OpenMode::ForWrite, true);
        ASSERT_TRUE(l);
        ValueChain chain = way == 0 ? c.write : c.replace;
        const ValueChain asGiven = chain;
        answers[way] = way == 0 ? l->setXData(std::move(chain)) : l->replaceXData(std::move(chain));
        if (answers[way] != Status::Ok) {
          EXPECT_EQ(chain, asGiven) << "a refused chain is left as given";
          EXPECT_EQ(l->xData(), before) << "a refused write changes nothing";
        }
        data[way] = l->xData();
        expectKeptAsADrawingKeeps(*l);
      }
      ASSERT_EQ(tm.abortTransaction(), Status::Ok);
      EXPECT_EQ(ObjectPtr<Line>(ids[way], OpenMode::ForRead, true)->xData(), before) << "undone";
    }
    // Both paths answer as the case expects, even where replace is handed data the write never
    // produced. An erased object opened with the flag takes the write.
    EXPECT_EQ(answers[0], c.expected);
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(data[1], data[0]);
  }
}

// What a replace is handed must be data as an object holds it: each
// application once and with values.
TEST(XData, ReplacingRefusesDataNoWriteLeaves) {
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  ObjectPtr<Line> l(addLine(db), OpenMode::ForWrite);
  const ValueChain have = xdataStrings(L"编号", {L"N1"});
  ASSERT_EQ(l->setXData(have), Status::Ok);
  auto str = [](int code, const std::wstring& s) { return TypedValue(code, s); };
  // The three chains name 编号 twice, give 属性 no values before 编号, and end on 属性 with no values.
  // Each is refused with BadXData, with the moved chain left intact and the data unchanged.
  for (const ValueChain& given :
       {ValueChain{str(xd::kAppName, L"编号"), str(xd::kString, L"a"), str(xd::kAppName, L"编号"), str(xd::kString, L"b")},
        ValueChain{str(xd::kAppName, L"属性"), str(xd::kAppName, L"编号"), str(xd::kString, L"a")},
        ValueChain{str(xd::kAppName, L"编号"), str(xd::kString, L"a"), str(xd::kAppName, L"属性")}}) {
    ValueChain chain = given;
    EXPECT_EQ(l->replaceXData(std::move(chain)), Status::BadXData);
    EXPECT_EQ(chain, given);
    EXPECT_EQ(l->xData(), have);
  }
}

// An object's own handle text is kept out of the pool (no other value is
// likely to hold it), whichever way the data is written; it reads back as
// given, and a text that only looks like a handle is pooled as any other.
TEST(XData, AnObjectsOwnHandleTextIsKeptOutOfThePool) {
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  const ObjectId other = addLine(db);
  const std::wstring otherText = other.handle().text();
  enum Way { Taken, Given, Replacing };
  for (Way way : {Taken, Given, Replacing}) {
    SCOPED_TRACE(int(way));
    const ObjectId id = addLine(db);
    const std::wstring own = id.handle().text();
    ASSERT_FALSE(own.empty());
    ObjectPtr<Line> l(id, OpenMode::ForWrite);
    // On the replacing path the line already holds 属性 with 旧, which the new 属性 group replaces.
    if (way == Replacing) { ASSERT_EQ(l->setXData(xdataStrings(L"属性", {L"旧"})), Status::Ok); }
    const std::size_t before = text_pool::size();
    // The own handle, another object's, and the own one in other spellings.
    auto make = [&] {
      // "0" + own and the other line's text with "-x" only look like handles, and 主键-own is plain
      // text. The 编号 group then carries the own handle once more.
      ValueChain c = xdataStrings(L"属性", {own, otherText + L"-x", L"0" + own, L"主键-own"});
      c.emplace_back(xd::kAppName, std::wstring(L"编号"));
      c.emplace_back(xd::kString, own);
      c.shrink_to_fit();
      return c;
    };
    const ValueChain expected = make();
    ValueChain chain = make();
    const Status s = way == Taken ? l->setXData(std::move(chain)) : l->setXData(chain);
    ASSERT_EQ(s, Status::Ok);
    EXPECT_EQ(l->xData(), expected);
    for (const TypedValue& v : l->xDataView())
      if (v.code != xd::kAppName) { EXPECT_TRUE(std::get<SharedText>(v.value).isPooled()) << v.str(); }
    // The other three texts are new to the pool, the own handle is not (and
    // "旧", replaced, has left it).
    EXPECT_EQ(text_pool::size(), before + 3 - (way == Replacing));
    // A copy taken out outlives the object's data.
    TypedValue held = l->xDataView()[1];
    // Removing both groups drops the object's copy of the own handle, but held still reads it
    // back.
    ASSERT_EQ(l->setXData({{xd::kAppName, L"属性"}, {xd::kAppName, L"编号"}}), Status::Ok);
    EXPECT_EQ(held.str(), own);
  }
}

TEST(XData, PooledTextsMadeAndDroppedOnManyThreadsStayWhole) {
  // Threads make, copy and drop texts of a few shared contents and many of
  // their own at once: every value keeps its characters, and when all are
  // gone the pool holds what it held before.
  const std::size_t before = text_pool::size();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Six threads run 40 rounds of 500 iterations each. Every iteration makes one of seven shared
  // contents (i % 7, DN0 to DN6) and one text unique to the thread, round and iteration.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 40; ++round) {
        std::vector<TypedValue> held;
        for (int i = 0; i < 500; ++i) {
          std::wstring shared = L"管径=DN" + std::to_wstring(i % 7) + L"-pool";
          std::wstring own = L"own-" + std::to_wstring(t) + L"-" + std::to_wstring(round * 1000 + i);
          held.emplace_back(xd::kString, SharedText(shared).pooled());
          held.emplace_back(xd::kString, SharedText(own).pooled());
          CompactText copy(shared);
          // A mismatch only increments wrong, because the check runs off the main thread; it is
          // reported after the join.
          if (copy.str() != shared || held[held.size() - 2].str() != shared || held.back().str() != own) ++wrong;
        }
        // Odd rounds drop the first half of what was held before the vector itself goes at the end
        // of the round, so texts are released in more than one order.
        if (round % 2) held.erase(held.begin(), held.begin() + std::ptrdiff_t(held.size() / 2));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every holder is gone after the join, so the pool must be back at its starting size.
  EXPECT_EQ(text_pool::size(), before);
}

TEST(XData, GroupViewsMatchTheCopiesWithoutCopying) {
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  ObjectId id = addLine(db);
  ObjectPtr<Line> e(id, OpenMode::ForWrite);
  const ValueChain both = numberAndAttrs();
  ASSERT_EQ(e->setXData(both), Status::Ok);
  // For each application, including a name with a trailing space and one the line does not have,
  // the view must hold the same values as the copy.
  for (const wchar_t* app : {L"编号", L"属性", L"编号 ", L"特殊"}) {
    auto view = e->xDataView(app);
    EXPECT_EQ(ValueChain(view.begin(), view.end()), e->xData(app));
  }
  auto all = e->xDataView();
  EXPECT_EQ(ValueChain(all.begin(), all.end()), both);
  // The 属性 view starts two values into the whole data, right after 编号 and N1, which shows it
  // points into the object's own storage.
  EXPECT_EQ(e->xDataView(L"属性").data(), e->xDataView().data() + 2);  // in place, not a copy
}

TEST(XData, RefusesBadChainsAndLeavesDataUnchanged) {
  Database db;
  db.registerApp(L"编号");
  ObjectId id = addLine(db);
  ObjectPtr<Line> e(id, OpenMode::ForWrite);
  ValueChain good = xdataStrings(L"编号", {L"keep"});
  ASSERT_EQ(e->setXData(good), Status::Ok);
  struct Case {
    const char* what;
    ValueChain chain;
    Status expected;
  };
  // Each case fails one check: registration, a first value that is no application name, string
  // length, brace balance, the value type for the code, and total size. After each refusal the
  // data is still good.
  std::vector<Case> cases = {
      {"unregistered", xdataStrings(L"未注册", {L"x"}), Status::RegAppNotRegistered},
      {"no app first", {{xd::kString, L"x"}}, Status::BadXData},
      {"string too long", xdataStrings(L"编号", {std::wstring(256, L'a')}), Status::StringTooLong},
      {"unbalanced brace", {{xd::kAppName, L"编号"}, {xd::kControl, L"{"}}, Status::BadXData},
      {"wrong value type", {{xd::kAppName, L"编号"}, {xd::kReal, L"1.0"}}, Status::BadXData},
      {"over 16 KB", xdataStrings(L"编号", std::vector<std::wstring>(80, std::wstring(250, L'x'))), Status::XDataSizeExceeded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e->setXData(c.chain), c.expected) << c.what;
    EXPECT_EQ(e->xData(), good) << c.what;
  }
  // A string of 255 '中' characters is accepted, while a string of 256 'a' characters is not.
  EXPECT_EQ(e->setXData(xdataStrings(L"编号", {std::wstring(255, L'中')})), Status::Ok);
}

// A pattern written with a text answers and keeps exactly as the chain it
// makes with that text, whatever the object, the pattern or the text.
TEST(XData, APatternWritesAsTheChainItMakes) {
  // stamp gives six values: 编号 with N1, then 属性 with an empty own place at index 3, 主键, and a
  // 16-bit integer. The texts are built as the drawing keeps them, with names shared and strings
  // pooled.
  auto stamp = [](const wchar_t* app = L"属性") {
    ValueChain c;
    c.emplace_back(xd::kAppName, appNameText(L"编号"));
    c.emplace_back(xd::kString, SharedText(L"N1").pooled());
    c.emplace_back(xd::kAppName, appNameText(app));
    c.emplace_back(xd::kString, L"");  // the own place
    c.emplace_back(xd::kString, SharedText(L"主键").pooled());
    c.emplace_back(xd::kInt16, 7);
    return c;
  };
  enum Object { Fresh, WithData, ReadOnly };
  struct Case {
    const char* what;
    ValueChain chain;
    std::size_t own;
    std::wstring text;  // "#": the object's own handle
    Object object;
  };
  // twice adds a second 编号 group at the end; big adds 86 strings of 60 '长' characters to the
  // stamp.
  ValueChain twice = stamp();
  twice.emplace_back(xd::kAppName, appNameText(L"编号"));
  twice.emplace_back(xd::kString, L"N2");
  ValueChain big = stamp();
  for (int i = 0; i < 86; ++i) big.emplace_back(xd::kString, std::wstring(60, L'长'));
  // Place 5 holds the integer and place 40 lies past the six values. The text "#" stands for the
  // writing object's own handle.
  const std::vector<Case> cases = {
      {"own handle", stamp(), 3, L"#", Fresh},
      {"another text", stamp(), 3, L"0" + std::wstring(L"ABC"), Fresh},
      {"over data", stamp(), 3, L"#", WithData},
      {"unregistered", stamp(L"未注册"), 3, L"#", Fresh},
      {"text too long", stamp(), 3, std::wstring(256, L'x'), Fresh},
      {"read open", stamp(), 3, L"#", ReadOnly},
      {"an application twice", twice, 3, L"#", Fresh},
      {"own place not a text record", stamp(), 5, L"#", Fresh},
      {"own place beyond", stamp(), 40, L"#", Fresh},
      {"size near the limit", big, 3, L"#", Fresh},
      {"size over the limit", big, 3, std::wstring(200, L'长'), Fresh},
  };
  for (const auto& c : cases) {
    Database db;
    for (auto app : {L"编号", L"属性"}) db.registerApp(app);
    const ObjectId a = addLine(db), b = addLine(db, 10);
    // Each case gets a new drawing with both applications registered, so no case sees another's
    // data.
    const XDataPattern pattern(c.chain, c.own);
    Status answers[2];
    ValueChain data[2];
    for (int k = 0; k < 2; ++k) {
      const ObjectId id = k == 0 ? a : b;
      if (c.object == WithData) {
        ObjectPtr<Line> l(id, OpenMode::ForWrite);
        ASSERT_EQ(l->setXData(xdataStrings(L"属性", {L"旧", L"更旧"})), Status::Ok);
      }
      ObjectPtr<Line> l(id, c.object == ReadOnly ? OpenMode::ForRead : OpenMode::ForWrite);
      const SharedText text(c.text == L"#" ? id.handle().text() : c.text);
      // Line a takes the pattern together with the text, and line b takes the chain that
      // pattern.with(text) gives. Both must answer alike and leave the same data.
      answers[k] = k == 0 ? l->setXData(pattern, SharedText(text)) : l->setXData(pattern.with(text));
      // Each object's own handle read as "#", to compare the two.
      data[k] = l->xData();
      // Each line's own handle is read as "#" so that the two lines' data can be compared.
      for (TypedValue& v : data[k])
        if (v.isString() && v.str() == id.handle().text()) v.value = SharedText(L"#");
      for (const TypedValue& v : l->xDataView()) {
        if (v.code != xd::kAppName && v.isString()) {
          EXPECT_TRUE(std::get<SharedText>(v.value).isPooled()) << c.what << " " << v.str();
        }
      }
    }
    EXPECT_EQ(answers[0], answers[1]) << c.what;
    EXPECT_EQ(data[0], data[1]) << c.what;
  }
  // The answers the cases stand for.
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  ObjectPtr<Line> l(addLine(db), OpenMode::ForWrite);
  // A pattern naming an unregistered application is refused whatever the text.
  EXPECT_EQ(l->setXData(XDataPattern(stamp(L"未注册"), 3), SharedText(L"1")), Status::RegAppNotRegistered);
  // A refused write leaves the text with its caller, on either path.
  const struct {
    XDataPattern pattern;
    std::wstring text;
    Status answer;
  } refused[] = {{XDataPattern(stamp(L"未注册"), 3), L"留下", Status::RegAppNotRegistered},
                 {XDataPattern(stamp(), 3), std::wstring(256, L'x'), Status::StringTooLong}};
  for (const auto& r : refused) {
    SharedText kept(r.text);
    // The text is moved into a refused write, yet the caller still holds it unchanged afterwards.
    EXPECT_EQ(l->setXData(r.pattern, std::move(kept)), r.answer);
    EXPECT_EQ(kept.view(), r.text);
  }
  EXPECT_EQ(l->setXData(XDataPattern(stamp(), 3), SharedText(std::wstring(256, L'x'))), Status::StringTooLong);
  EXPECT_EQ(l->setXData(XDataPattern(big, 3), SharedText(std::wstring(200, L'长'))), Status::XDataSizeExceeded);
  // Every write on this line so far was refused, so it still has no data.
  EXPECT_TRUE(l->xData().empty());
  const std::wstring own = l->objectId().handle().text();
  ASSERT_EQ(l->setXData(XDataPattern(stamp(), 3), SharedText(own)), Status::Ok);
  EXPECT_EQ(l->xDataView()[3].str(), own);
  // The own handle written through the pattern is stored, but it does not share the pool's body
  // for that content.
  EXPECT_FALSE(std::get<SharedText>(l->xDataView()[3].value).sharesBody(SharedText(own).pooled()));
}

// A text kept for ever is shared by every copy and by the pooled texts of
// its content, and stays when the copies go; one the pool held already is
// the pool's, and leaves with its last holder.
TEST(XData, TextsKeptForEverStayWhileCountedOnesGo) {
  const std::size_t before = text_pool::size();
  {
    // keptForever makes the text permanent. A thousand copies, a fresh CompactText and a pooled
    // SharedText of the same content all land on its body.
    const CompactText kept = CompactText::keptForever(L"长存-forever");
    std::vector<CompactText> copies(1000, kept);
    EXPECT_EQ(&copies.back().str(), &kept.str());
    EXPECT_EQ(&CompactText(std::wstring(L"长存-forever")).str(), &kept.str());
    EXPECT_EQ(&SharedText(std::wstring(L"长存-forever")).pooled().str(), &kept.str());
  }
  // After the scope the copies are gone, yet the kept text still counts as one entry in the pool.
  EXPECT_EQ(text_pool::size(), before + 1);
  EXPECT_EQ(CompactText::keptForever(L"长存-forever").str(), L"长存-forever");
  {
    const CompactText counted(std::wstring(L"暂存-forever"));
    // For content the pool already holds as a counted text, keptForever returns that body, which
    // stays counted. That gives two entries inside the scope and one again after it.
    const CompactText again = CompactText::keptForever(L"暂存-forever");
    EXPECT_EQ(&again.str(), &counted.str());
    EXPECT_EQ(text_pool::size(), before + 2);
  }
  EXPECT_EQ(text_pool::size(), before + 1);
  // An application's name (kept for ever) made pooled gives a text of the
  // same characters.
  EXPECT_EQ(appNameText(L"编号-forever").pooled().str(), L"编号-forever");
}

// A pattern's texts stay whole in the objects it wrote, whatever becomes of
// the pattern (copied, moved, assigned over, gone), and leave the pool with
// their last holder.
TEST(XData, PatternTextsLeaveThePoolWithTheirLastHolder) {
  Database db;
  for (auto app : {L"编号", L"属性"}) db.registerApp(app);
  std::vector<ObjectId> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(addLine(db, i));
  const std::size_t before = text_pool::size();
  // stamp gives 编号 with the number, then 属性 with the own place at index 3, followed by 主键-pattern.
  auto stamp = [](const wchar_t* number) {
    ValueChain c;
    c.emplace_back(xd::kAppName, appNameText(L"编号"));
    c.emplace_back(xd::kString, SharedText(std::wstring(number)).pooled());
    c.emplace_back(xd::kAppName, appNameText(L"属性"));
    c.emplace_back(xd::kString, L"");
    c.emplace_back(xd::kString, SharedText(L"主键-pattern").pooled());
    return c;
  };
  // ASSERT can be used here because the lambda returns void.
  auto write = [&](const XDataPattern& pattern, ObjectId id) {
    ObjectPtr<Line> l(id, OpenMode::ForWrite);
    ASSERT_EQ(l->setXData(pattern, SharedText(id.handle().text())), Status::Ok);
  };
  {
    XDataPattern first(stamp(L"N-pattern-1"), 3);
    write(first, ids[0]);
    XDataPattern copy = first;  // a copy writes on its own
    write(copy, ids[1]);
    XDataPattern moved = std::move(first);  // a moved pattern goes on
    write(moved, ids[2]);
    // Assigning a new pattern to moved after it has written must not disturb the texts already in
    // ids[2]. ids[3] then gets the second number.
    moved = XDataPattern(stamp(L"N-pattern-2"), 3);  // assigned over after writing
    write(moved, ids[3]);
    write(copy, ids[4]);
  }
  // The patterns gone, the objects keep their texts.
  const wchar_t* numbers[] = {L"N-pattern-1", L"N-pattern-1", L"N-pattern-1", L"N-pattern-2", L"N-pattern-1"};
  for (std::size_t i = 0; i < 5; ++i) {
    ObjectPtr<Line> l(ids[i], OpenMode::ForRead);
    const ValueChain expected = {{xd::kAppName, L"编号"},
                                 {xd::kString, numbers[i]},
                                 {xd::kAppName, L"属性"},
                                 {xd::kString, ids[i].handle().text()},
                                 {xd::kString, L"主键-pattern"}};
    EXPECT_EQ(l->xData(), expected) << i;
  }
  // The patterns added three pooled texts: N-pattern-1, N-pattern-2 and 主键-pattern. The handle
  // texts in the own place do not count.
  EXPECT_EQ(text_pool::size(), before + 3);
  // Removing both groups from the five lines drops the last holders, and the pool returns to its
  // starting size.
  for (std::size_t i = 0; i < 5; ++i)
    ASSERT_EQ(ObjectPtr<Line>(ids[i], OpenMode::ForWrite)->setXData({{xd::kAppName, L"编号"}, {xd::kAppName, L"属性"}}),
              Status::Ok);
  EXPECT_EQ(text_pool::size(), before);
}

// Chains of more groups than the write keeps in place: each group lands
// whole, on a fresh object and over data already there.
TEST(XData, ManyGroupsInOneChainEachLandWhole) {
  Database db;
  ValueChain chain;
  // Eleven groups, where group g has g % 3 + 1 strings, so one, two or three values follow each
  // name in turn.
  for (int g = 0; g < 11; ++g) {
    const std::wstring app = L"应用" + std::to_wstring(g);
    db.registerApp(app);
    chain.emplace_back(xd::kAppName, app);
    for (int k = 0; k <= g % 3; ++k) chain.emplace_back(xd::kString, app + L"-" + std::to_wstring(k));
  }
  const ObjectId id = addLine(db);
  ObjectPtr<Line> e(id, OpenMode::ForWrite);
  for (int round = 0; round < 2; ++round) {
    // The second round writes the same chain over identical data, and each group must be replaced
    // rather than doubled.
    ASSERT_EQ(e->setXData(chain), Status::Ok) << round;
    EXPECT_EQ(e->xData(), chain) << round;
    for (int g = 0; g < 11; ++g) {
      const std::wstring app = L"应用" + std::to_wstring(g);
      const auto group = e->xDataView(app);
      // The view counts the name too, so group g has 2 + g % 3 values, the last being the string
      // numbered g % 3.
      ASSERT_EQ(group.size(), std::size_t(2 + g % 3)) << round << " " << g;
      EXPECT_EQ(group.back().str(), app + L"-" + std::to_wstring(g % 3));
    }
  }
}

// Objects are written by the thousand naming the same applications: however
// a registration goes, the next write naming it is refused, also right after
// one that named it was taken.
TEST(XData, AWriteAfterARegistrationWentIsRefused) {
  auto chain = [] {
    ValueChain c;
    for (auto app : {L"编号", L"属性"}) {
      c.emplace_back(xd::kAppName, appNameText(app));
      c.emplace_back(xd::kString, L"x");
    }
    return c;
  };
  // Looks up the 属性 record in the application table.
  auto recordOf = [](Database& db) {
    ObjectPtr<RegAppTable> table(db.regAppTableId(), OpenMode::ForRead);
    return table->getAt(L"属性");
  };
  struct Case {
    const char* what;
    std::function<void(Database&)> takeAway;
  };
  // The registration is removed by erasing the record, renaming it, erasing it after a read open
  // upgraded to write, aborting the transaction that made it, or undoing the step that made it.
  const std::vector<Case> cases = {
      {"erased", [&](Database& db) { ObjectPtr<RegAppRecord>(recordOf(db), OpenMode::ForWrite)->erase(); }},
      {"renamed", [&](Database& db) { ObjectPtr<RegAppRecord>(recordOf(db), OpenMode::ForWrite)->setName(L"改名"); }},
      {"erased after a read open",
       [&](Database& db) {
         ObjectPtr<RegAppRecord> r(recordOf(db), OpenMode::ForRead);
         ASSERT_EQ(r->upgradeOpen(), Status::Ok);
         r->erase();
       }},
      {"registered in an aborted transaction", [](Database& db) { db.transactionManager().abortTransaction(); }},
      {"registered in an undone step", [](Database& db) { undoNewestStep(db); }},
  };
  for (const auto& c : cases) {
    Database db;
    db.registerApp(L"编号");
    const ObjectId first = addLine(db), second = addLine(db, 10), third = addLine(db, 20);
    const std::string what = c.what;
    // The case's label decides whether 属性 is registered inside a transaction or an undo step, so
    // that the removal can undo it.
    const bool inTransaction = what.ends_with("transaction"), inStep = what.ends_with("step");
    if (inTransaction) db.transactionManager().startTransaction();
    if (inStep) beginUndoStep(db, L"登记");
    db.registerApp(L"属性");
    if (inStep) endUndoStep(db);
    // A pattern that wrote before the registration went writes no more.
    const XDataPattern pattern(chain(), 1);
    {
      ObjectPtr<Line> e(first, OpenMode::ForWrite);
      // The plain write and the pattern write are both taken while the registration stands, so the
      // pattern has written once before the registration goes.
      ASSERT_EQ(e->setXData(chain()), Status::Ok) << what;
      ObjectPtr<Line> p(third, OpenMode::ForWrite);
      ASSERT_EQ(p->setXData(pattern, SharedText(L"y")), Status::Ok) << what;
    }
    c.takeAway(db);
    ObjectPtr<Line> e(second, OpenMode::ForWrite);
    // Once the registration is gone, the pattern write, the general write and the replace are all
    // refused, and the second line keeps no data.
    EXPECT_EQ(e->setXData(pattern, SharedText(L"y")), Status::RegAppNotRegistered) << what;
    EXPECT_EQ(e->setXData(chain()), Status::RegAppNotRegistered) << what;
    EXPECT_EQ(e->replaceXData(chain()), Status::RegAppNotRegistered) << what;
    EXPECT_TRUE(e->xData().empty()) << what;
  }
}

// A pattern writes in one drawing after another, one at a time or side by
// side: each drawing that lacks one of its applications refuses it, also one
// made where a drawing it wrote in was, with as many registrations made.
TEST(XData, APatternIsRefusedByEachDrawingThatLacksItsApplications) {
  ValueChain c;
  for (auto app : {L"编号", L"属性"}) {
    c.emplace_back(xd::kAppName, appNameText(app));
    c.emplace_back(xd::kString, L"x");
  }
  const XDataPattern pattern(c, 1);
  auto write = [&](Database& db) {
    ObjectPtr<Line> e(addLine(db), OpenMode::ForWrite);
    return e->setXData(pattern, SharedText(L"y"));
  };
  // Each round's drawing is made after the previous one is gone. Even rounds register 属性 and odd
  // rounds register 其他 instead, with the same number of registrations each time.
  for (int round = 0; round < 4; ++round) {
    Database db;
    const bool registers = round % 2 == 0;
    for (auto app : {L"编号", registers ? L"属性" : L"其他"}) db.registerApp(app);
    EXPECT_EQ(write(db), registers ? Status::Ok : Status::RegAppNotRegistered) << round;
  }
  // Two drawings alive side by side, one with 属性 and one without, are each written twice in turn.
  Database with, without;
  for (auto app : {L"编号", L"属性"}) with.registerApp(app);
  for (auto app : {L"编号", L"其他"}) without.registerApp(app);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(write(with), Status::Ok) << round;
    EXPECT_EQ(write(without), Status::RegAppNotRegistered) << round;
  }
}

TEST(Transactions, AbortRestoresEveryKindOfChange) {
  Database db;
  db.registerApp(L"编号");
  ObjectId kept = addLine(db);
  ObjectId erased = addLine(db, 50);
  ObjectId layer = addLayer(db, L"A");
  auto& tm = db.transactionManager();
  // Everything up to the abort is one transaction: a new line and layer, a change of current
  // layer, a geometry and data change, an erase, a layer's colour and state, and a registration.
  ASSERT_NE(tm.startTransaction(), nullptr);
  ObjectId created = addLine(db, 100);
  ObjectId newLayer = addLayer(db, L"B");
  db.setClayer(newLayer);
  {
    ObjectPtr<Line> e(kept, OpenMode::ForWrite);
    e->setEndPoint({99, 99});
    e->setXData(xdataStrings(L"编号", {L"T"}));
  }
  { ObjectPtr<Line> e(erased, OpenMode::ForWrite); e->erase(); }
  { ObjectPtr<LayerRecord> l(layer, OpenMode::ForWrite); l->setColor(Color::fromIndex(1)); l->setIsOff(true); }
  db.registerApp(L"临时");
  ASSERT_EQ(tm.abortTransaction(), Status::Ok);

  // The line made inside the transaction is erased, and its handle no longer resolves.
  EXPECT_TRUE(created.isErased());
  EXPECT_TRUE(db.getObjectId(created.handle()).isNull());
  EXPECT_TRUE(db.layerId(L"B").isNull());
  EXPECT_TRUE(newLayer.isErased());
  // The current layer returns to layer zero, the new layer goes, and the registration is undone.
  EXPECT_EQ(db.clayer(), db.layerZeroId());
  EXPECT_FALSE(db.isRegApp(L"临时"));
  ObjectPtr<Line> e(kept, OpenMode::ForRead);
  // The kept line's end point returns to (10,0), where addLine left it, and its data is empty
  // again.
  EXPECT_EQ(e->end(), Point3d(10, 0));
  EXPECT_TRUE(e->xData().empty());
  EXPECT_FALSE(erased.isErased());
  ObjectPtr<LayerRecord> l(layer, OpenMode::ForRead);
  // The layer's colour goes back to 7 and the layer is on again. The erased line is back in model
  // space beside the kept one.
  EXPECT_EQ(l->color().colorIndex(), 7);
  EXPECT_FALSE(l->isOff());
  EXPECT_EQ(db.modelSpaceEntities(), (ObjectIdArray{kept, erased}));
}

TEST(Transactions, NestedEndMergesIntoTheParentAndAbortGoesNewestFirst) {
  Database db;
  ObjectId id = addLine(db);
  auto& tm = db.transactionManager();
  tm.startTransaction();
  { ObjectPtr<Line> e(id, OpenMode::ForWrite); e->setEndPoint({1, 1}); }
  tm.startTransaction();
  { ObjectPtr<Line> e(id, OpenMode::ForWrite); e->setEndPoint({2, 2}); }
  ObjectId inner = addLine(db, 5);
  tm.startTransaction();
  { ObjectPtr<Line> e(id, OpenMode::ForWrite); e->setEndPoint({3, 3}); }
  EXPECT_EQ(tm.numActiveTransactions(), 3);
  // Aborting the innermost transaction undoes only the move to (3,3).
  tm.abortTransaction();  // back to (2,2)
  { ObjectPtr<Line> e(id, OpenMode::ForRead); EXPECT_EQ(e->end(), Point3d(2, 2)); }
  // Ending the middle transaction hands its changes, the move to (2,2) and the inner line, to the
  // outer one.
  tm.endTransaction();    // the inner change now belongs to the outer one
  EXPECT_FALSE(inner.isErased());
  // Aborting the outer transaction now undoes all of it: the end point goes back to (10,0) and the
  // inner line is erased.
  tm.abortTransaction();
  ObjectPtr<Line> e(id, OpenMode::ForRead);
  EXPECT_EQ(e->end(), Point3d(10, 0));
  EXPECT_TRUE(inner.isErased());
  EXPECT_EQ(tm.abortTransaction(), Status::NoActiveTransaction);
}

// The line is opened before the transaction begins, yet the change made after the start is still
// recorded, so the abort puts the start point back at (0,0).
TEST(Transactions, ChangesMadeOnObjectsOpenedBeforeTheStartAreRecorded) {
  Database db;
  ObjectId id = addLine(db);
  Line* e = nullptr;
  ASSERT_EQ(openObject(e, id, OpenMode::ForWrite), Status::Ok);
  db.transactionManager().startTransaction();
  e->setStartPoint({-5, -5});
  e->close();
  db.transactionManager().abortTransaction();
  ObjectPtr<Line> r(id, OpenMode::ForRead);
  EXPECT_EQ(r->start(), Point3d(0, 0));
}

TEST(Dictionaries, NamedObjectsExtensionDictionariesAndXrecords) {
  Database db;
  ObjectId line = addLine(db);
  // Seven values of different codes, which the Xrecord must hand back exactly as set.
  ValueChain data{{1, L"弯头"}, {10, Point3d(1, 2, 3)}, {40, 2.5}, {50, 0.5}, {62, 3}, {70, 1}, {90, 70000}};
  {
    ObjectPtr<Dictionary> nod(db.namedObjectsDictionaryId(), OpenMode::ForWrite);
    auto x = std::make_unique<Xrecord>();
    ASSERT_EQ(x->setFromRbChain(data), Status::Ok);
    ASSERT_EQ(nod->setAt(L"KIV_SETTINGS", std::move(x)), Status::Ok);
  }
  {
    ObjectPtr<Line> e(line, OpenMode::ForWrite);
    ASSERT_EQ(e->createExtensionDictionary(), Status::Ok);
    ObjectPtr<Dictionary> ext(e->extensionDictionary(), OpenMode::ForWrite);
    auto x1 = std::make_unique<Xrecord>();
    x1->setFromRbChain({{40, 1.0}});
    ObjectId first;
    ext->setAt(L"三通", std::move(x1), &first);
    auto x2 = std::make_unique<Xrecord>();
    x2->setFromRbChain({{40, 2.0}});
    // Setting the same key again replaces the entry: the first Xrecord is erased, and the
    // dictionary still has one entry.
    ext->setAt(L"三通", std::move(x2));  // replaces
    EXPECT_TRUE(first.isErased());
    EXPECT_EQ(ext->numEntries(), 1u);
  }
  ObjectPtr<Dictionary> nod(db.namedObjectsDictionaryId(), OpenMode::ForRead);
  // The named objects dictionary finds the key when it is spelt in lower case, and the record
  // gives back every value as set.
  ObjectPtr<Xrecord> x(nod->getAt(L"kiv_settings"), OpenMode::ForRead);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->data(), data);
  auto bad = std::make_unique<Xrecord>();
  // A point code given a string is refused with BadXData.
  EXPECT_EQ(bad->setFromRbChain({{10, L"not a point"}}), Status::BadXData);
}

TEST(Database, DeepCloneCopiesGeometryXDataAndAttributes) {
  Database db;
  db.registerApp(L"编号");
  ObjectId block = addBlock(db, L"user$阀门$1");
  ObjectId ref;
  {
    auto br = std::make_unique<BlockReference>(Point3d(5, 5), block);
    // The data is set on the reference before it goes into the drawing, with the application
    // already registered.
    br->setXData(xdataStrings(L"编号", {L"V1"}));
    ASSERT_EQ(db.appendToModelSpace(std::move(br), &ref), Status::Ok);
    ObjectPtr<BlockReference> w(ref, OpenMode::ForWrite);
    auto a = std::make_unique<Attribute>();
    a->setTag(L"NO");
    a->setTextString(L"1#");
    ASSERT_EQ(w->appendAttribute(std::move(a)), Status::Ok);
  }
  IdMapping map;
  // Clones into model space of the same drawing; the map then gives the copy's id for the
  // original.
  ASSERT_EQ(db.deepCloneObjects({ref}, db.modelSpaceId(), map), Status::Ok);
  ObjectId copy;
  ASSERT_TRUE(map.compute(ref, copy));
  ObjectPtr<BlockReference> c(copy, OpenMode::ForRead);
  EXPECT_EQ(c->position(), Point3d(5, 5));
  EXPECT_EQ(c->blockTableRecord(), block);
  EXPECT_EQ(c->xData(L"编号"), xdataStrings(L"编号", {L"V1"}));
  ASSERT_EQ(c->attributeIds().size(), 1u);
  ObjectPtr<BlockReference> orig(ref, OpenMode::ForRead);
  // The copy has its own attribute rather than the original's, and the copy is appended last in
  // model space.
  EXPECT_NE(c->attributeIds()[0], orig->attributeIds()[0]);
  EXPECT_EQ(db.modelSpaceEntities().back(), copy);
}

TEST(Color, PaletteAndTrueColour) {
  // Index 10 gives the same red as index 1, and index 21 gives (255,159,127).
  EXPECT_EQ(aciToRgb(1), (Rgb{255, 0, 0}));
  EXPECT_EQ(aciToRgb(7), (Rgb{255, 255, 255}));
  EXPECT_EQ(aciToRgb(10), (Rgb{255, 0, 0}));
  EXPECT_EQ(aciToRgb(21), (Rgb{255, 159, 127}));
  EXPECT_EQ(nearestAci({0, 255, 0}), 3);
  // Pure white set by RGB reports index 7 yet stays an RGB colour. Index 256 means ByLayer and
  // index 0 means ByBlock.
  Color c = Color::fromRgb(255, 255, 255);
  EXPECT_TRUE(c.isByRgb());
  EXPECT_EQ(c.colorIndex(), 7);
  EXPECT_TRUE(Color::fromIndex(256).isByLayer());
  EXPECT_TRUE(Color::fromIndex(0).isByBlock());
  // A colour reference keeps red in its low byte, so 0x0000FF has red 255.
  EXPECT_EQ(Rgb::fromColorRef(0x0000FF).r, 255);
}

// Undo of block records: the entity lists come back exactly (erased entries
// included) whatever mix of nested ends and aborts follows the appends.
TEST(Transactions, BlockListsComeBackAfterAppendsInNestedTransactions) {
  struct Case {
    const char* name;
    bool endInner, endOuter;
    std::size_t kept;  // entities of model space's list after both
  };
  // first and gone always stay in the list, outer stays when the outer transaction ends, and inner
  // stays only when both end. That gives 3, 2, 2 and 4.
  for (const Case& c : {Case{"abort inner, end outer", false, true, 3}, Case{"end inner, abort outer", true, false, 2},
                        Case{"abort both", false, false, 2}, Case{"end both", true, true, 4}}) {
    SCOPED_TRACE(c.name);
    Database db;
    ObjectId first = addLine(db);
    ObjectId gone = addLine(db, 10);
    { ObjectPtr<Line> e(gone, OpenMode::ForWrite); e->erase(); }
    auto& tm = db.transactionManager();
    tm.startTransaction();
    // The outer line's append and the model space comment both belong to the outer transaction.
    ObjectId outer = addLine(db, 20);
    {
      ObjectPtr<BlockRecord> ms(db.modelSpaceId(), OpenMode::ForWrite);
      ms->setComments(L"outer");
    }
    tm.startTransaction();
    ObjectId inner = addLine(db, 30);
    { ObjectPtr<Line> e(gone, OpenMode::ForWrite, true); e->erase(false); }
    c.endInner ? tm.endTransaction() : tm.abortTransaction();
    c.endOuter ? tm.endTransaction() : tm.abortTransaction();

    ObjectIdArray all{first, gone, outer, inner};
    all.resize(c.kept);
    ObjectPtr<BlockRecord> ms(db.modelSpaceId(), OpenMode::ForRead);
    EXPECT_EQ(ms->entityIds(false), all);
    EXPECT_EQ(ms->comments(), c.endOuter ? L"outer" : L"");
    EXPECT_EQ(gone.isErased(), !(c.endInner && c.endOuter));
    EXPECT_EQ(inner.isErased(), !(c.endInner && c.endOuter));
    EXPECT_EQ(outer.isErased(), !c.endOuter);
    // New appends after the abort go on after what was kept.
    ms.close();
    ObjectId later = addLine(db, 40);
    all.push_back(later);
    ObjectPtr<BlockRecord> again(db.modelSpaceId(), OpenMode::ForRead);
    // An append after the aborts goes right after the kept entries, with no gap where the undone
    // ones were.
    EXPECT_EQ(again->entityIds(false), all);
  }
}

TEST(Transactions, AbortOfAUserBlocksAppendsAndEraseOfItsEntity) {
  Database db;
  ObjectId block = addBlock(db, L"B");
  ObjectId kept;
  {
    ObjectPtr<BlockRecord> b(block, OpenMode::ForWrite);
    ASSERT_EQ(b->appendEntity(std::make_unique<Line>(Point3d(0, 0), Point3d(1, 0)), &kept), Status::Ok);
  }
  auto& tm = db.transactionManager();
  tm.startTransaction();
  ObjectId added;
  {
    ObjectPtr<BlockRecord> b(block, OpenMode::ForWrite);
    // The origin change, the new entity and the erase of the kept one all belong to the
    // transaction.
    b->setOrigin({5, 5});
    ASSERT_EQ(b->appendEntity(std::make_unique<Line>(Point3d(0, 0), Point3d(2, 0)), &added), Status::Ok);
  }
  { ObjectPtr<Line> e(kept, OpenMode::ForWrite); e->erase(); }
  ASSERT_EQ(tm.abortTransaction(), Status::Ok);
  ObjectPtr<BlockRecord> b(block, OpenMode::ForRead);
  // The abort leaves the block listing only kept, now unerased, with the origin back at (0,0) and
  // the appended line erased.
  EXPECT_EQ(b->entityIds(false), ObjectIdArray{kept});
  EXPECT_EQ(b->origin(), Point3d(0, 0));
  EXPECT_FALSE(kept.isErased());
  EXPECT_TRUE(added.isErased());
}

TEST(Database, ChangeLogNamesWhatWasCreatedWrittenOrRestored) {
  Database db;
  Database::ChangeCursor cursor;
  std::vector<ObjectId> ids;
  // A cursor that has seen nothing gets false, meaning the caller must look at everything rather
  // than at a list.
  EXPECT_FALSE(db.changesSince(cursor, ids));  // a new cursor: look at everything
  EXPECT_TRUE(ids.empty());
  ObjectId line = addLine(db);
  ASSERT_TRUE(db.changesSince(cursor, ids));
  EXPECT_NE(std::find(ids.begin(), ids.end(), line), ids.end());
  ids.clear();
  { ObjectPtr<Line> e(line, OpenMode::ForRead); }
  ASSERT_TRUE(db.changesSince(cursor, ids));
  EXPECT_TRUE(ids.empty());  // reading changes nothing
  auto& tm = db.transactionManager();
  tm.startTransaction();
  { ObjectPtr<Line> e(line, OpenMode::ForWrite); e->setEndPoint({5, 5}); }
  ObjectId temp = addLine(db, 9);
  ASSERT_TRUE(db.changesSince(cursor, ids));
  EXPECT_NE(std::find(ids.begin(), ids.end(), line), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), temp), ids.end());
  ids.clear();
  // After the abort the log names both objects again, the restored line and the undone one, so a
  // reader that saw them change learns they changed back.
  tm.abortTransaction();  // a reader that saw them must hear of the restore
  ASSERT_TRUE(db.changesSince(cursor, ids));
  EXPECT_NE(std::find(ids.begin(), ids.end(), line), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), temp), ids.end());
  ids.clear();
  ASSERT_EQ(db.readDxfText(db.dxfText()), Status::Ok);
  // After the drawing's text is read back in, the cursor gets false again, because its place in
  // the log no longer applies.
  EXPECT_FALSE(db.changesSince(cursor, ids));  // new contents
}

// The log names an object once for changes in a row, but a reader that took
// the first of them still hears of the next.
TEST(Database, ChangeLogTellsEveryReaderOfEachChangeAfterWhatItSaw) {
  Database db;
  ObjectId line = addLine(db);
  Database::ChangeCursor early, late;
  std::vector<ObjectId> ids;
  // early takes its place before any move.
  db.changesSince(early, ids);
  auto move = [&](double x) { ObjectPtr<Line>(line, OpenMode::ForWrite)->setEndPoint({x, 1}); };
  move(1);
  ASSERT_TRUE(db.changesSince(early, ids));
  EXPECT_EQ(ids, std::vector<ObjectId>{line});
  // late takes its place after move(1), so it sees only what follows.
  db.changesSince(late, ids);  // starts here
  move(2);
  move(3);
  for (auto* cursor : {&early, &late}) {
    ids.clear();
    ASSERT_TRUE(db.changesSince(*cursor, ids));
    // Each cursor gets the line once for the two moves in a row.
    EXPECT_EQ(ids, std::vector<ObjectId>{line});
  }
}
