// Undo steps and transactions set aside: a step taken back leaves the
// drawing's file text exactly as before it; work done while the open
// transactions are set aside outlives their abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/cad/cad.h"
#include "platform/cad/undo.h"
#include "tests/platform/cad/drawing_helpers.h"

using namespace cad;

namespace {

using cadtest::addLayer;
using cadtest::addLine;

void moveLine(ObjectId id, double dx) {
  ObjectPtr<Line> l(id, OpenMode::ForWrite);
  ASSERT_TRUE(l);
  l->transformBy(Matrix3d::translation(Vector3d(dx, 0, 0)));
}

// A drawing with a line on a layer of its own and xdata, as a start.
struct Drawing {
  Database db;
  ObjectId line;
  Drawing() {
    addLayer(db, L"管道");
    line = addLine(db, 0);
    db.registerApp(L"属性");
    ObjectPtr<Line> l(line, OpenMode::ForWrite);
    l->setLayer(L"管道");
    l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"2A"))});
  }
};

TEST(UndoSteps, EachKindOfChangeIsTakenBackToTheSameFileText) {
  struct Case {
    const char* name;
    std::function<void(Drawing&)> change;
  };
  const Case cases[] = {
      {"create", [](Drawing& d) { addLine(d.db, 50); }},
      {"modify", [](Drawing& d) { moveLine(d.line, 7); }},
      {"erase", [](Drawing& d) { ObjectPtr<Line>(d.line, OpenMode::ForWrite)->erase(); }},
      {"xdata", [](Drawing& d) {
         ObjectPtr<Line> l(d.line, OpenMode::ForWrite);
         l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"9F"))});
       }},
      {"xdata changed, then erased (the erased line lets its data go)", [](Drawing& d) {
         {
           ObjectPtr<Line> l(d.line, OpenMode::ForWrite);
           l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"9F"))});
         }
         ObjectPtr<Line>(d.line, OpenMode::ForWrite)->erase();
         ObjectPtr<Line> gone(d.line, OpenMode::ForRead, true);
         EXPECT_TRUE(gone->xData().empty());
       }},
      {"thousands of lines made, moved and erased, some twice, in a transaction", [](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         std::vector<ObjectId> made;
         for (int i = 0; i < 3000; ++i) made.push_back(addLine(d.db, 100 + i));
         for (int i = 0; i < 3000; i += 2) moveLine(made[i], 1);
         for (int i = 0; i < 3000; i += 3) moveLine(made[i], 2);
         for (int i = 0; i < 3000; i += 5) ObjectPtr<Line>(made[i], OpenMode::ForWrite)->erase();
         moveLine(d.line, 4);
         tm.endTransaction();
       }},
      {"new layer made current", [](Drawing& d) { ASSERT_EQ(d.db.setClayer(addLayer(d.db, L"新层")), Status::Ok); }},
      {"inside committed and aborted transactions", [](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         addLine(d.db, 20);
         tm.startTransaction();
         moveLine(d.line, 3);
         tm.abortTransaction();
         moveLine(d.line, 5);
         tm.endTransaction();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    const std::string before = d.db.dxfText();
    beginUndoStep(d.db, L"EDIT");
    c.change(d);
    ASSERT_TRUE(endUndoStep(d.db));
    ASSERT_NE(d.db.dxfText(), before);
    EXPECT_EQ(newestUndoStepName(d.db), L"EDIT");
    ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
    EXPECT_EQ(d.db.dxfText(), before) << "handle seed included";
    EXPECT_EQ(numUndoSteps(d.db), 0u);
    // The drawing goes on as usual: a new line takes the next handle again.
    addLine(d.db, 90);
  }
}

TEST(UndoSteps, StepsGoBackNewestFirstAndAnEmptyStepIsNotKept) {
  Drawing d;
  const std::string start = d.db.dxfText();
  beginUndoStep(d.db, L"FIRST");
  moveLine(d.line, 10);
  ASSERT_TRUE(endUndoStep(d.db));
  const std::string afterFirst = d.db.dxfText();
  beginUndoStep(d.db, L"SECOND");
  addLine(d.db, 30);
  moveLine(d.line, 10);
  ASSERT_TRUE(endUndoStep(d.db));
  // Opening for write alone (as readers of end points do) changes nothing.
  beginUndoStep(d.db, L"NOTHING");
  { ObjectPtr<Line> l(d.line, OpenMode::ForWrite); }
  { ObjectPtr<Line> l(d.line, OpenMode::ForRead); }
  EXPECT_FALSE(endUndoStep(d.db));
  ASSERT_EQ(numUndoSteps(d.db), 2u);

  // Refused while a transaction or an object of the step is open.
  d.db.transactionManager().startTransaction();
  EXPECT_EQ(undoNewestStep(d.db), Status::NotApplicable);
  d.db.transactionManager().endTransaction();
  {
    ObjectPtr<Line> l(d.line, OpenMode::ForRead);
    EXPECT_EQ(undoNewestStep(d.db), Status::WasOpenForWrite);
  }

  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  EXPECT_EQ(d.db.dxfText(), afterFirst);
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  EXPECT_EQ(d.db.dxfText(), start);
  EXPECT_EQ(undoNewestStep(d.db), Status::KeyNotFound);
}

// Work outside the drawing goes with its step: kept even when the drawing
// did not change, refused whole (drawing included) while its check says
// why, taken back newest first with the drawing's part otherwise.
TEST(UndoSteps, WorkOutsideTheDrawingGoesBackWithItsStep) {
  Drawing d;
  const std::string start = d.db.dxfText();
  std::vector<std::string> log;
  std::wstring why, failing;
  EXPECT_FALSE(addUndoCompanion(d.db, {}));  // no step open
  beginUndoStep(d.db, L"FILES");
  addUndoCompanion(d.db, {[] { return std::wstring(); }, [&] {
    log.push_back("a");
    return std::wstring();
  }, {}});
  ASSERT_TRUE(endUndoStep(d.db)) << "kept for its outside work alone";
  beginUndoStep(d.db, L"BOTH");
  moveLine(d.line, 10);
  addUndoCompanion(d.db, {[&] { return why; }, [&] {
    log.push_back("b");
    return std::wstring();
  }, {}});
  addUndoCompanion(d.db, {[] { return std::wstring(); }, [&] {
    log.push_back("c");
    return failing;
  }, {}});
  ASSERT_TRUE(endUndoStep(d.db));
  const std::string moved = d.db.dxfText();

  why = L"2层 changed";
  std::wstring refusal;
  EXPECT_EQ(undoNewestStep(d.db, &refusal), Status::NotApplicable);
  EXPECT_EQ(refusal, L"2层 changed");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(d.db.dxfText(), moved) << "nothing is taken back";
  why.clear();
  // A take-back whose write fails keeps the whole step for a later U.
  failing = L"disk full";
  EXPECT_EQ(undoNewestStep(d.db, &refusal), Status::NotApplicable);
  EXPECT_EQ(refusal, L"disk full");
  EXPECT_EQ(d.db.dxfText(), moved) << "the drawing's part stays with the step";
  EXPECT_EQ(numUndoSteps(d.db), 2u);
  failing.clear();
  log.clear();
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(d.db.dxfText(), start);
}

// An action joins the newest step when it has changed nothing yet and
// nothing came between them; one U then takes back both.
TEST(UndoSteps, AnActionJoinsTheNewestStepOnlyWhenNothingCameBetween) {
  Drawing d;
  const std::string start = d.db.dxfText();
  beginUndoStep(d.db, L"SPLIT");
  moveLine(d.line, 10);
  ASSERT_TRUE(endUndoStep(d.db));
  beginUndoStep(d.db, L"CONVERT");
  ASSERT_TRUE(joinNewestUndoStep(d.db));
  addLine(d.db, 30);
  ASSERT_TRUE(endUndoStep(d.db));
  ASSERT_EQ(numUndoSteps(d.db), 1u);
  EXPECT_EQ(newestUndoStepName(d.db), L"CONVERT");
  beginUndoStep(d.db, L"LATE");
  moveLine(d.line, 5);
  EXPECT_FALSE(joinNewestUndoStep(d.db)) << "the open step changed something already";
  ASSERT_TRUE(endUndoStep(d.db));
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  EXPECT_EQ(d.db.dxfText(), start);
}

TEST(UndoSteps, AFileReadDropsTheSteps) {
  Drawing d;
  beginUndoStep(d.db, L"EDIT");
  moveLine(d.line, 1);
  endUndoStep(d.db);
  Database other;
  addLine(other, 5);
  ASSERT_EQ(d.db.readDxfText(other.dxfText()), Status::Ok);
  EXPECT_EQ(numUndoSteps(d.db), 0u);
  EXPECT_EQ(undoNewestStep(d.db), Status::KeyNotFound);
}

// The outer command's step transaction holds a segment; a transparent
// command adds a line, a layer and changes the segment's neighbour while the
// step is set aside. Aborting the step removes its own work only.
TEST(SetAsideTransactions, WorkDoneMeanwhileOutlivesTheAbort) {
  Drawing d;
  auto& tm = d.db.transactionManager();
  tm.startTransaction();
  ObjectId segment = addLine(d.db, 100);
  ASSERT_EQ(tm.numActiveTransactions(), 1);

  setAsideTransactions(d.db);
  EXPECT_EQ(tm.numActiveTransactions(), 0);
  EXPECT_EQ(tm.abortTransaction(), Status::NoActiveTransaction) << "the hidden step is out of reach";
  ObjectId layer = addLayer(d.db, L"阀门");
  ObjectId valve = addLine(d.db, 200);
  tm.startTransaction();  // the transparent command's own step, left open
  ObjectId more = addLine(d.db, 300);
  bringBackTransactions(d.db);
  EXPECT_EQ(tm.numActiveTransactions(), 1);

  ASSERT_EQ(tm.abortTransaction(), Status::Ok);
  EXPECT_TRUE(segment.isErased());
  for (ObjectId id : {valve, more, layer}) {
    DbObject* o = nullptr;
    ASSERT_EQ(openObject(o, id, OpenMode::ForRead), Status::Ok);
    o->close();
  }
  const auto ms = d.db.modelSpaceEntities();
  EXPECT_EQ(std::count(ms.begin(), ms.end(), valve), 1) << "still listed in model space";
  EXPECT_EQ(std::count(ms.begin(), ms.end(), more), 1);
  EXPECT_EQ(std::count(ms.begin(), ms.end(), segment), 0);
  EXPECT_EQ(d.db.layerId(L"阀门"), layer) << "still listed in the layer table";
  // A saved file reads back with all of it.
  Database again;
  ASSERT_EQ(again.readDxfText(d.db.dxfText()), Status::Ok);
  EXPECT_EQ(again.modelSpaceEntities().size(), ms.size());
}

// An erased entity that let its data go comes back whole: by an undo of
// the step exactly, by an unerase with the data it had before the step, and
// by an aborted transaction with that transaction's state.
TEST(UndoSteps, AnErasedEntityThatLetItsDataGoComesBackWithData) {
  auto xdataOf = [](ObjectId id) {
    ObjectPtr<Line> l(id, OpenMode::ForRead, true);
    return l->xData(L"属性");
  };
  auto eraseWithNewData = [](Drawing& d) {
    {
      ObjectPtr<Line> l(d.line, OpenMode::ForWrite);
      l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"9F"))});
    }
    ObjectPtr<Line>(d.line, OpenMode::ForWrite)->erase();
  };
  {
    Drawing d;
    const ValueChain before = xdataOf(d.line);
    beginUndoStep(d.db, L"EDIT");
    eraseWithNewData(d);
    ASSERT_TRUE(endUndoStep(d.db));
    EXPECT_TRUE(xdataOf(d.line).empty());
    { ObjectPtr<Line>(d.line, OpenMode::ForWrite, true)->erase(false); }
    EXPECT_FALSE(d.line.isErased());
    EXPECT_EQ(xdataOf(d.line), before) << "the state before the step";
  }
  {
    Drawing d;
    const ValueChain before = xdataOf(d.line);
    beginUndoStep(d.db, L"EDIT");
    auto& tm = d.db.transactionManager();
    tm.startTransaction();
    eraseWithNewData(d);
    ASSERT_EQ(tm.abortTransaction(), Status::Ok);
    EXPECT_FALSE(d.line.isErased());
    EXPECT_EQ(xdataOf(d.line), before);
    // The entity's data after an abort is its own again: an unerase after
    // a later erase in the step takes back nothing stale.
    ObjectPtr<Line>(d.line, OpenMode::ForWrite)->erase();
    { ObjectPtr<Line>(d.line, OpenMode::ForWrite, true)->erase(false); }
    EXPECT_EQ(xdataOf(d.line), before);
    endUndoStep(d.db);
  }
  {
    // Outside an undo step an erased entity keeps everything.
    Drawing d;
    eraseWithNewData(d);
    EXPECT_EQ(xdataOf(d.line).size(), 2u);
  }
}

// An entity a step made and erased again goes with the step whatever
// happens: its data is let go at the erase and it stays erased. A
// transaction that saw it before the erase still brings it back whole.
TEST(UndoSteps, AnEntityMadeAndErasedInTheStepLetsItsDataGoForGood) {
  auto xdataOf = [](ObjectId id) {
    ObjectPtr<Line> l(id, OpenMode::ForRead, true);
    return l->xData(L"属性");
  };
  auto made = [](Drawing& d) {
    const ObjectId id = addLine(d.db, 5);
    ObjectPtr<Line> l(id, OpenMode::ForWrite);
    l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"3B"))});
    return id;
  };
  {
    Drawing d;
    const std::string before = d.db.dxfText();
    beginUndoStep(d.db, L"CONVERT");
    const ObjectId id = made(d);
    ObjectPtr<Line>(id, OpenMode::ForWrite)->erase();
    EXPECT_TRUE(xdataOf(id).empty());
    EXPECT_EQ(ObjectPtr<Line>(id, OpenMode::ForWrite, true)->erase(false), Status::WasErased);
    EXPECT_TRUE(id.isErased());
    ASSERT_TRUE(endUndoStep(d.db));
    ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
    EXPECT_EQ(d.db.dxfText(), before);
  }
  {
    // Made before the transaction, erased inside it: the abort gives it back with its data.
    Drawing d;
    beginUndoStep(d.db, L"CONVERT");
    const ObjectId id = made(d);
    auto& tm = d.db.transactionManager();
    tm.startTransaction();
    ObjectPtr<Line>(id, OpenMode::ForWrite)->erase();
    ASSERT_EQ(tm.abortTransaction(), Status::Ok);
    EXPECT_FALSE(id.isErased());
    EXPECT_EQ(xdataOf(id).size(), 2u);
    endUndoStep(d.db);
  }
  {
    // Outside an undo step nothing takes it back: it keeps everything.
    Drawing d;
    const ObjectId id = made(d);
    ObjectPtr<Line>(id, OpenMode::ForWrite)->erase();
    EXPECT_EQ(xdataOf(id).size(), 2u);
    { ObjectPtr<Line>(id, OpenMode::ForWrite, true)->erase(false); }
    EXPECT_FALSE(id.isErased());
  }
}

// An entity erased or given new data as the first change a step or
// transaction sees of it is its own record of the state before (no copy of
// it is kept): every way back must still give the drawing byte for byte,
// also when the entity changes again, in the same step or a later one.
TEST(UndoSteps, ErasedOrNewDataEntitiesComeBackByteForByteHoweverTheyChangeAfter) {
  auto eraseLine = [](Drawing& d) { ObjectPtr<Line>(d.line, OpenMode::ForWrite)->erase(); };
  auto moveErased = [](Drawing& d, double dx) {
    ObjectPtr<Line> l(d.line, OpenMode::ForWrite, true);
    l->transformBy(Matrix3d::translation(Vector3d(dx, 0, 0)));
    l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"9F"))});
  };
  auto unerase = [](Drawing& d) { ObjectPtr<Line>(d.line, OpenMode::ForWrite, true)->erase(false); };
  auto newData = [](Drawing& d, const wchar_t* value) {
    ObjectPtr<Line> l(d.line, OpenMode::ForWrite, true);
    l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(value)),
                 TypedValue(xd::kString, std::wstring(L"主键"))});
  };
  struct Case {
    const char* name;
    std::function<void(Drawing&)> step;
  };
  const Case cases[] = {
      {"erased", eraseLine},
      {"new data", [&](Drawing& d) { newData(d, L"1"); }},
      {"new data twice, then moved", [&](Drawing& d) { newData(d, L"1"), newData(d, L"2"), moveLine(d.line, 2); }},
      {"new data, then erased", [&](Drawing& d) { newData(d, L"1"), eraseLine(d); }},
      {"new data, erased, unerased, new data", [&](Drawing& d) {
         newData(d, L"1"), eraseLine(d), unerase(d), newData(d, L"3");
       }},
      {"erased, then new data", [&](Drawing& d) { eraseLine(d), newData(d, L"1"); }},
      {"new data in a transaction that aborts, then new data", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         newData(d, L"1");
         tm.startTransaction();
         newData(d, L"2");
         tm.endTransaction();
         tm.abortTransaction();
         newData(d, L"3");
       }},
      {"new data, then more in a transaction that aborts", [&](Drawing& d) {
         newData(d, L"1");
         const std::string first = d.db.dxfText();
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         newData(d, L"2");
         moveLine(d.line, 1);
         tm.abortTransaction();
         EXPECT_EQ(d.db.dxfText(), first);
       }},
      {"erased, changed while erased", [&](Drawing& d) { eraseLine(d), moveErased(d, 3); }},
      {"erased, unerased and moved", [&](Drawing& d) { eraseLine(d), unerase(d), moveLine(d.line, 4); }},
      {"erased twice over", [&](Drawing& d) { eraseLine(d), unerase(d), eraseLine(d); }},
      {"erased in a transaction that commits", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         tm.startTransaction();
         eraseLine(d);
         tm.endTransaction();
         tm.endTransaction();
       }},
      {"erased in an aborted transaction, then moved and erased", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         eraseLine(d);
         tm.abortTransaction();
         EXPECT_FALSE(d.line.isErased());
         moveLine(d.line, 6);
         eraseLine(d);
       }},
      {"erased, then changed in a transaction that aborts", [&](Drawing& d) {
         eraseLine(d);
         const std::string erased = d.db.dxfText();
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         unerase(d);
         moveLine(d.line, 8);
         tm.abortTransaction();
         EXPECT_TRUE(d.line.isErased());
         EXPECT_EQ(d.db.dxfText(), erased);
       }},
      {"erased, then new data in a transaction that aborts (opened before it)", [&](Drawing& d) {
         eraseLine(d);
         ObjectPtr<Line> l(d.line, OpenMode::ForWrite, true);
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"1"))});
         tm.abortTransaction();
         EXPECT_TRUE(d.line.isErased());
       }},
      {"erased in a transaction that aborts: the data is back at once", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         eraseLine(d);
         tm.abortTransaction();
         EXPECT_FALSE(d.line.isErased());
         EXPECT_EQ(ObjectPtr<Line>(d.line, OpenMode::ForRead)->xData(L"属性").size(), 2u);
         eraseLine(d);
       }},
      {"erased through a transaction's open", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         Transaction* t = tm.startTransaction();
         DbObject* o = nullptr;
         ASSERT_EQ(t->getObject(o, d.line, OpenMode::ForWrite), Status::Ok);
         o->erase();
         tm.endTransaction();
       }},
  };
  for (const Case& c : cases)
   for (bool later : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (later ? ", then a later step" : ""));
    Drawing d;
    const std::string before = d.db.dxfText();
    beginUndoStep(d.db, L"ERASE");
    c.step(d);
    ASSERT_TRUE(endUndoStep(d.db));
    const std::string after = d.db.dxfText();
    if (later) {
      // A later step brings the line back and changes it: undone, the line
      // is as this step left it.
      beginUndoStep(d.db, L"LATER");
      if (d.line.isErased()) unerase(d);
      moveLine(d.line, 11);
      ASSERT_TRUE(endUndoStep(d.db));
      ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
      EXPECT_EQ(d.db.dxfText(), after);
    }
    ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
    EXPECT_EQ(d.db.dxfText(), before);
    EXPECT_FALSE(d.line.isErased());
    ObjectPtr<Line> l(d.line, OpenMode::ForRead);
    EXPECT_EQ(l->xData(L"属性").size(), 2u);
    EXPECT_EQ(l->startPoint(), Point3d(0, 0));
  }
}


// What a step keeps of an entity's data before a change of that data alone
// gives back every kind of value as it was: texts short and long, numbers,
// points, handles and braces, whatever way the step then goes back.
TEST(UndoSteps, DataOfEveryKindComesBackAsItWasBeforeTheStep) {
  const ValueChain rich = {
      TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"2A")),
      TypedValue(xd::kString, std::wstring(L"公称管径D_0(mm)=20")), TypedValue(xd::kControl, std::wstring(L"{")),
      TypedValue(xd::kReal, 2800.5), TypedValue(xd::kInt16, 7), TypedValue(xd::kInt32, std::int64_t(-123456)),
      TypedValue(xd::kPoint, Point3d(1.5, -2, 3)), TypedValue(xd::kHandle, std::wstring(L"1F")),
      TypedValue(xd::kControl, std::wstring(L"}")), TypedValue(xd::kString, std::wstring())};
  const ValueChain plain = {TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"9F"))};
  auto setData = [](ObjectId id, const ValueChain& chain) {
    ObjectPtr<Line> l(id, OpenMode::ForWrite, true);
    ASSERT_EQ(l->setXData(chain), Status::Ok);
  };
  auto erase = [](ObjectId id, bool yes) { ObjectPtr<Line>(id, OpenMode::ForWrite, true)->erase(yes); };
  struct Case {
    const char* name;
    std::function<void(Drawing&)> step;
    bool undo;  // false: the step's own way back (an abort, an unerase)
  };
  const Case cases[] = {
      {"new data, undone", [&](Drawing& d) { setData(d.line, plain); }, true},
      {"new data, erased, undone", [&](Drawing& d) { setData(d.line, plain), erase(d.line, true); }, true},
      {"new data, erased, unerased", [&](Drawing& d) { setData(d.line, plain), erase(d.line, true), erase(d.line, false); },
       false},
      {"new data, then moved, undone", [&](Drawing& d) { setData(d.line, plain), moveLine(d.line, 5); }, true},
      {"new data in a transaction that aborts", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         setData(d.line, plain);
         tm.abortTransaction();
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    setData(d.line, rich);
    const std::string before = d.db.dxfText();
    beginUndoStep(d.db, L"EDIT");
    c.step(d);
    ASSERT_TRUE(endUndoStep(d.db) || !c.undo);
    if (c.undo) {
      ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
    }
    ObjectPtr<Line> l(d.line, OpenMode::ForRead);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->xData(), rich);
    l.close();
    if (c.undo) {
      EXPECT_EQ(d.db.dxfText(), before);
    }
  }
}

// An entity erased in a step keeps its data only in the step's record:
// whatever comes after (later steps that see it erased, undone or not, the
// steps dropped, a save), an unerase gives the data back as it was, and the
// drawing's text does not show where the data is kept.
TEST(UndoSteps, AnEntityThatLetItsDataGoTakesItBackHoweverLaterStepsGo) {
  const ValueChain rich = {
      TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"公称管径D_0(mm)=20")),
      TypedValue(xd::kReal, 2800.5), TypedValue(xd::kInt32, std::int64_t(-123456)),
      TypedValue(xd::kPoint, Point3d(1.5, -2, 3)), TypedValue(xd::kHandle, std::wstring(L"1F"))};
  auto erase = [](ObjectId id, bool yes) { ObjectPtr<Line>(id, OpenMode::ForWrite, true)->erase(yes); };
  auto moveErased = [](ObjectId id) {
    ObjectPtr<Line>(id, OpenMode::ForWrite, true)->transformBy(Matrix3d::translation(Vector3d(3, 0, 0)));
  };
  auto step = [](Database& db, const std::function<void()>& f) {
    beginUndoStep(db, L"LATER");
    f();
    return endUndoStep(db);
  };
  struct Case {
    const char* name;
    std::function<void(Drawing&)> after;  // then the line is unerased (unless it is already)
    bool moved;                           // the line stays moved
  };
  const Case cases[] = {
      {"unerased at once", [](Drawing&) {}, false},
      {"unerased in a later step", [&](Drawing& d) { step(d.db, [&] { erase(d.line, false); }); }, false},
      {"moved while erased in a later step, which is undone", [&](Drawing& d) {
         ASSERT_TRUE(step(d.db, [&] { moveErased(d.line); }));
         ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
       }, false},
      {"moved while erased in a later step", [&](Drawing& d) { step(d.db, [&] { moveErased(d.line); }); }, true},
      {"moved while erased outside any step", [&](Drawing& d) { moveErased(d.line); }, true},
      {"the steps dropped", [&](Drawing& d) { clearUndoSteps(d.db); }, false},
      {"moved in a later step, the steps dropped", [&](Drawing& d) {
         step(d.db, [&] { moveErased(d.line); });
         clearUndoSteps(d.db);
       }, true},
      {"unerased and erased again in a transaction that aborts", [&](Drawing& d) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         erase(d.line, false);
         erase(d.line, true);
         tm.abortTransaction();
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    { ObjectPtr<Line>(d.line, OpenMode::ForWrite)->setXData(rich); }
    const std::string before = d.db.dxfText();
    // The same erase outside a step keeps the data where it was: the text
    // written is the same.
    std::string erasedText;
    {
      Drawing kept;
      { ObjectPtr<Line>(kept.line, OpenMode::ForWrite)->setXData(rich); }
      erase(kept.line, true);
      erasedText = kept.db.dxfText();
    }
    ASSERT_TRUE(step(d.db, [&] { erase(d.line, true); }));
    EXPECT_TRUE(ObjectPtr<Line>(d.line, OpenMode::ForRead, true)->xData().empty()) << "the data went";
    EXPECT_EQ(d.db.dxfText(), erasedText);
    c.after(d);
    if (d.line.isErased()) erase(d.line, false);
    ObjectPtr<Line> l(d.line, OpenMode::ForRead);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->xData(), rich);
    EXPECT_EQ(l->startPoint(), Point3d(c.moved ? 3 : 0, 0));
    l.close();
    if (!c.moved) {
      EXPECT_EQ(d.db.dxfText(), before);
    }
  }
}

}  // namespace

// Objects a step or transaction creates are known by where their slots lie,
// not by a record each: every way back must take exactly those away (not
// what work set aside made meanwhile, nor what came after a step closed),
// however they changed after.
TEST(CreatedObjects, GoWithTheStepOrTransactionThatMadeThem) {
  struct Outcome {
    std::vector<ObjectId> gone, kept;
    // The drawing is as before the case: its whole text after an undo, its
    // entities after an abort (which leaves the handle seed where it went).
    enum { Text, Entities, Changed } same = Text;
  };
  auto entitiesOf = [](const std::string& text) {
    const std::size_t at = text.find("ENTITIES\n");
    return text.substr(at, text.find("ENDSEC\n", at) - at);
  };
  struct Case {
    const char* name;
    std::function<void(Drawing&, Outcome&)> run;
  };
  auto eraseLine = [](ObjectId id) { ObjectPtr<Line>(id, OpenMode::ForWrite)->erase(); };
  // A line made in an outer transaction and one in an inner one, which
  // moves the first.
  auto nested = [](Drawing& d) {
    auto& tm = d.db.transactionManager();
    tm.startTransaction();
    ObjectId a = addLine(d.db, 20);
    tm.startTransaction();
    ObjectId b = addLine(d.db, 30);
    moveLine(a, 5);
    return std::pair{a, b};
  };
  const Case cases[] = {
      {"made, moved, given data and erased in one step, then undone", [&](Drawing& d, Outcome& o) {
         beginUndoStep(d.db, L"EDIT");
         ObjectId a = addLine(d.db, 20), b = addLine(d.db, 30);
         moveLine(a, 4);
         {
           ObjectPtr<Line> l(b, OpenMode::ForWrite);
           l->setXData({TypedValue(xd::kAppName, std::wstring(L"属性")), TypedValue(xd::kString, std::wstring(L"3C"))});
         }
         eraseLine(b);
         moveLine(d.line, 2);
         ASSERT_TRUE(endUndoStep(d.db));
         ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
         o.gone = {a, b};
       }},
      {"a step made nothing but lines", [&](Drawing& d, Outcome& o) {
         beginUndoStep(d.db, L"EDIT");
         o.gone = {addLine(d.db, 20), addLine(d.db, 30)};
         ASSERT_TRUE(endUndoStep(d.db)) << "kept though no entry records a change";
         ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
       }},
      {"a line made after the step closed outlives its undo", [&](Drawing& d, Outcome& o) {
         beginUndoStep(d.db, L"EDIT");
         o.gone = {addLine(d.db, 20)};
         ASSERT_TRUE(endUndoStep(d.db));
         o.kept = {addLine(d.db, 40)};
         ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
         o.same = Outcome::Changed;
       }},
      {"inner transaction aborted, then the outer", [&](Drawing& d, Outcome& o) {
         auto& tm = d.db.transactionManager();
         auto [a, b] = nested(d);
         moveLine(b, 5);
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         EXPECT_TRUE(b.isErased());
         EXPECT_FALSE(a.isErased());
         EXPECT_EQ(ObjectPtr<Line>(a, OpenMode::ForRead)->start(), Point3d(20, 0)) << "moved back";
         ObjectId c = addLine(d.db, 40);
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         o.gone = {a, b, c};
         o.same = Outcome::Entities;
       }},
      {"inner transaction committed, outer aborted", [&](Drawing& d, Outcome& o) {
         auto& tm = d.db.transactionManager();
         auto [a, b] = nested(d);
         eraseLine(a);
         moveLine(d.line, 1);
         ASSERT_EQ(tm.endTransaction(), Status::Ok);
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         o.gone = {a, b};
         o.same = Outcome::Entities;
       }},
      {"aborts inside a step, then the step undone", [&](Drawing& d, Outcome& o) {
         auto& tm = d.db.transactionManager();
         beginUndoStep(d.db, L"EDIT");
         ObjectId a = addLine(d.db, 20);
         tm.startTransaction();
         ObjectId b = addLine(d.db, 30);
         moveLine(a, 1);
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         tm.startTransaction();
         ObjectId c = addLine(d.db, 40);
         ASSERT_EQ(tm.endTransaction(), Status::Ok);
         ASSERT_TRUE(endUndoStep(d.db));
         ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
         o.gone = {a, b, c};
       }},
      {"work set aside (twice over) outlives the hidden transactions' abort", [&](Drawing& d, Outcome& o) {
         auto& tm = d.db.transactionManager();
         tm.startTransaction();
         ObjectId own = addLine(d.db, 20);
         setAsideTransactions(d.db);
         ObjectId aside = addLine(d.db, 30);
         tm.startTransaction();
         ObjectId middle = addLine(d.db, 40);
         setAsideTransactions(d.db);
         ObjectId inner = addLine(d.db, 50);
         tm.startTransaction();  // left open: ended by the bring-back
         ObjectId innerOpen = addLine(d.db, 60);
         bringBackTransactions(d.db);
         ObjectId middleLater = addLine(d.db, 70);
         moveLine(inner, 1);  // a change the middle transaction takes back
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         EXPECT_EQ(ObjectPtr<Line>(inner, OpenMode::ForRead)->start(), Point3d(50, 0));
         bringBackTransactions(d.db);
         ObjectId later = addLine(d.db, 80);
         moveLine(aside, 3);
         ASSERT_EQ(tm.abortTransaction(), Status::Ok);
         EXPECT_EQ(ObjectPtr<Line>(aside, OpenMode::ForRead)->start(), Point3d(30, 0));
         o.gone = {own, middle, middleLater, later};
         o.kept = {aside, inner, innerOpen};
         o.same = Outcome::Changed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    const std::string before = d.db.dxfText();
    Outcome o;
    c.run(d, o);
    if (::testing::Test::HasFatalFailure()) return;
    const auto ms = d.db.modelSpaceEntities();
    for (ObjectId id : o.gone) {
      EXPECT_TRUE(id.isErased());
      EXPECT_FALSE(id.isValid());
      EXPECT_TRUE(d.db.getObjectId(id.handle()).isNull());
      EXPECT_EQ(std::count(ms.begin(), ms.end(), id), 0);
    }
    for (ObjectId id : o.kept) {
      EXPECT_FALSE(id.isErased());
      EXPECT_EQ(d.db.getObjectId(id.handle()), id);
      EXPECT_EQ(std::count(ms.begin(), ms.end(), id), 1);
    }
    if (o.same == Outcome::Text) {
      EXPECT_EQ(d.db.dxfText(), before);
    }
    if (o.same == Outcome::Entities) {
      EXPECT_EQ(entitiesOf(d.db.dxfText()), entitiesOf(before));
    }
    EXPECT_EQ(d.db.numOpenObjects(), 0u);
  }
}

// Readers of the change log see a roll-back's objects newest first, each
// creation among the changes where it came.
TEST(CreatedObjects, ARollBackLogsItsObjectsNewestFirst) {
  Drawing d;
  auto& tm = d.db.transactionManager();
  const ObjectId ms = d.db.modelSpaceId();
  Database::ChangeCursor cursor;
  std::vector<ObjectId> seen;
  d.db.changesSince(cursor, seen);
  tm.startTransaction();
  ObjectId a = addLine(d.db, 20);
  moveLine(d.line, 1);
  ObjectId b = addLine(d.db, 30);
  seen.clear();
  ASSERT_TRUE(d.db.changesSince(cursor, seen));
  ASSERT_EQ(tm.abortTransaction(), Status::Ok);
  seen.clear();
  ASSERT_TRUE(d.db.changesSince(cursor, seen));
  EXPECT_EQ(seen, (std::vector<ObjectId>{b, d.line, a, ms}));

  beginUndoStep(d.db, L"EDIT");
  ObjectId c = addLine(d.db, 40);
  moveLine(d.line, 1);
  ObjectId e = addLine(d.db, 50);
  ASSERT_TRUE(endUndoStep(d.db));
  d.db.changesSince(cursor, seen);
  ASSERT_EQ(undoNewestStep(d.db), Status::Ok);
  seen.clear();
  ASSERT_TRUE(d.db.changesSince(cursor, seen));
  EXPECT_EQ(seen, (std::vector<ObjectId>{e, d.line, c, ms}));
}
