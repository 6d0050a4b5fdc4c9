// The one-pass reader of a component's data, checked against the xdata line
// readers every other part of the module uses, and the number texts the
// take-off keeps in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>

#include "module/takeoff/formula_eval.h"
#include "module/takeoff/gj_buckets.h"
#include "module/takeoff/linear_runs.h"
#include "module/takeoff/number_texts.h"
#include "module/takeoff/takeoff_state.h"
#include "module/takeoff/writer_fields.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "tests/module/takeoff/takeoff_fixture.h"

namespace kivtest {
namespace {

using GjDataRead = TakeoffProject;

// A run stamped with the given groups (an empty list writes no group).
cad::ObjectId stampedRun(cad::Database* db, const StringArray& number, const StringArray& attrs,
                         const StringArray& special, const StringArray& own) {
  auto pl = std::make_unique<cad::Polyline>();
  pl->addVertexAt(0, geom::Point2d(0, 0), 0.5);
  pl->addVertexAt(1, geom::Point2d(1000, 0));
  cad::ObjectId id;
  EXPECT_EQ(db->appendToModelSpace(std::move(pl), &id), cad::Status::Ok);
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
  const std::pair<const wchar_t*, const StringArray*> groups[] = {
      {kXdataNumber, &number}, {kXdataAttrs, &attrs}, {kXdataSpecial, &special}, {kXdataExternalGj, &own}};
  for (const auto& [app, lines] : groups) {
    StringArray copy = *lines;
    if (!copy.empty()) {
      EXPECT_TRUE(WriteXdataLines(ent.get(), app, copy, db));
    }
  }
  return id;
}

TEST_F(GjDataRead, ReadsWhatTheLineReadersRead) {
  cad::Database* db = working();
  const std::wstring longParam = L"说明=" + std::wstring(600, L'长');
  struct Case {
    StringArray number, attrs, special, own;
  } cases[] = {
      {{L"J1"}, {L"1A", L"主键"}, {L"类型=斜管", L"起点标高=2800.0", L"终点标高=-150"}, {}},
      // Elevations as the library's reader takes them: signs, exponents,
      // blanks, trailing text, long and empty texts.
      {{L"J2"}, {L"2B"}, {L"类型=立管", L"起点标高=+12.5", L"终点标高=1e3"}, {}},
      {{L"J3"}, {L"3C", L"主键", L"x"}, {L"类型=贯通管", L"起点标高= 7", L"终点标高=12abc"}, {}},
      {{L"J4"}, {}, {L"类型=斜管", L"起点标高=3.", L"终点标高=.5"}, {}},
      {{L"  J5  "}, {L"5E"}, {L"起点标高=123456789012345678901234567890123456789012345678901234567890123456.5",
                              L"终点标高=", L"类型=斜管"}, {}},
      {{L"J6"}, {L"6F"}, {L"类型=点构件", L"标高=-0", L"终点标高=0.1", L"终点标高=99"}, {L"B=630", longParam}},
      {{}, {}, {}, {}},
      {{L"", L"J8"}, {L"", L"8A"}, {L"=斜管", L"类型"}, {}},
      // Items that are not lines as they stand: a line break inside an
      // item, white space at an item's ends (kept inside the text, trimmed
      // at its ends), an item of white space only after plain ones.
      {{L"J9", L"  "}, {L"9A", L"主键", L"x\r\ny"}, {L"类型=斜管 ", L"\t起点标高=4", L"终点标高=5\r\n标高=6"}, {}},
      {{L"J10\r\nJ11"}, {L"\tA0"}, {L"类型=立管", L"起点标高=1", L"终点标高=2 "}, {L"B=1", L"H=2\r\nL=3", L" "}},
      // A break among the last characters of a long item, or alone.
      {{L"J12"}, {L"C1"}, {L"类型=斜管", L"起点标高=1\n", L"终点标高=22\r"}, {L"B=1", L"\r", L"H=2"}},
  };
  // Elevations read through a reader kept over every case give the same.
  TextNumbers elevations(ReadNumber);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.empty() ? L"" : c.number[0]);
    const cad::ObjectId id = stampedRun(db, c.number, c.attrs, c.special, c.own);
    GjData gj;
    ReadGjData(id, gj);
    std::wstring number;
    StringArray attrs, special, own;
    GetGjNumberAndAttrs(id, number, attrs);
    GetXdataLines(id, kXdataSpecial, special);
    GetXdataLines(id, kXdataExternalGj, own);
    auto number_of = [&](const wchar_t* key) { return std::wcstod(GetAttrValue(special, key).c_str(), nullptr); };
    EXPECT_TRUE(gj.readable);
    EXPECT_FALSE(gj.block);
    EXPECT_EQ(gj.number, number);
    EXPECT_EQ(gj.attrCount, attrs.size());
    EXPECT_EQ(gj.handle, attrs.empty() ? L"" : attrs[0]);
    EXPECT_EQ(gj.type, GetAttrValue(special, L"类型"));
    // Bit for bit: the same double, the sign of a zero included.
    EXPECT_EQ(std::signbit(gj.startElev), std::signbit(number_of(L"起点标高")));
    EXPECT_EQ(gj.startElev, number_of(L"起点标高"));
    EXPECT_EQ(gj.endElev, number_of(L"终点标高"));
    EXPECT_EQ(gj.elev, number_of(L"标高"));
    EXPECT_EQ(std::signbit(gj.elev), std::signbit(number_of(L"标高")));
    EXPECT_EQ(gj.own, own);
    for (int pass = 0; pass < 2; ++pass) {
      GjData kept;
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      ReadGjDataOpen(ent.get(), kept, &elevations);
      for (auto [a, b] : {std::pair{kept.startElev, gj.startElev}, {kept.endElev, gj.endElev}, {kept.elev, gj.elev}}) {
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::signbit(a), std::signbit(b));
      }
      EXPECT_EQ(kept.type, gj.type);
    }
  }
}

// A kind of many entities is read while it is opened, partly on a worker:
// each entity reads as it reads alone, in list order, an erased one as one
// that did not open.
TEST_F(GjDataRead, ManyEntitiesOfAKindReadAsEachAlone) {
  cad::Database* db = working();
  const int slot = GjKindSlot(L"给水管");
  ASSERT_GT(slot, 0);
  GjBuckets buckets;
  std::vector<cad::ObjectId>& ids = buckets.slots[slot];
  const wchar_t* const types[] = {L"斜管", L"立管", L"贯通管", L"点构件"};
  for (int i = 0; i < 5000; ++i) {
    const std::wstring n = std::to_wstring(i);
    StringArray special{std::wstring(L"类型=") + types[i % 4], L"起点标高=" + n, L"终点标高=-" + n + L".5"};
    if (i % 7 == 0) special[1] = L" 起点标高=" + std::to_wstring(i % 3) + L"\r\n标高=" + n;
    ids.push_back(stampedRun(db, {L"J" + std::to_wstring(i % 13)}, {L"H" + n, L"主键"}, special,
                             i % 11 == 0 ? StringArray{L"B=" + n} : StringArray{}));
  }
  for (int i = 100; i < 5000; i += 997) {
    cad::ObjectPtr<cad::Entity> gone(ids[i], cad::OpenMode::ForWrite);
    ASSERT_EQ(gone->erase(), cad::Status::Ok);
  }
  std::vector<GjData> seen;
  auto filter = [&seen](const GjData& gj) {
    seen.push_back(gj);
    return false;
  };
  GjBuckets* const before = g_gjBuckets;
  g_gjBuckets = &buckets;
  StringArray done;
  std::vector<int> records;
  KindEntities entities;
  EXPECT_FALSE(CollectKindEntities(done, L"给水管", filter, records, entities));
  g_gjBuckets = before;
  ASSERT_EQ(seen.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    GjData alone;
    ReadGjData(ids[i], alone);
    const GjData& gj = seen[i];
    EXPECT_EQ(gj.id, ids[i]);
    EXPECT_EQ(gj.readable, alone.readable);
    EXPECT_EQ(gj.number, alone.number);
    EXPECT_EQ(gj.handle, alone.handle);
    EXPECT_EQ(gj.attrCount, alone.attrCount);
    EXPECT_EQ(gj.type, alone.type);
    EXPECT_EQ(gj.startElev, alone.startElev);
    EXPECT_EQ(gj.endElev, alone.endElev);
    EXPECT_EQ(gj.elev, alone.elev);
    EXPECT_EQ(gj.own, alone.own);
    if (::testing::Test::HasFailure()) break;
  }
}

// The kept texts and numbers are those of the formatter and the reader, for
// a value seen again, for 0 beside -0, and after the memo has been filled
// past its bound by other values and started anew.
TEST_F(GjDataRead, KeptNumberTextsAreTheFormattersOwn) {
  const double values[] = {0.0, -0.0, 1.0 / 3, 2.5, 1e-7, -1e-7, 123456.789, -3.14159265, 1e120, 0.000005};
  PrecTexts texts(5);
  TextNumbers numbers;
  std::wstring expected;
  auto check = [&](double x) {
    PrecStrTo(x, 5, expected);
    ASSERT_EQ(texts.of(x), expected) << x;
    ASSERT_EQ(std::signbit(numbers.of(expected)), std::signbit(writerio::NumberOf(expected))) << expected;
    ASSERT_EQ(numbers.of(expected), writerio::NumberOf(expected)) << expected;
  };
  for (int round = 0; round < 2; ++round)
    for (double x : values) check(x);
  for (int i = 0; i < 10000; ++i) check(i * 0.001 + 0.0004);
  for (double x : values) check(x);
  // A text read as a number names its number only: "1e3" and "1000" alike.
  EXPECT_EQ(numbers.of(L"1e3"), 1000.0);
  EXPECT_EQ(numbers.of(L"1000"), 1000.0);
  EXPECT_EQ(numbers.of(L"7abc"), 7.0);
  EXPECT_EQ(numbers.of(L""), 0.0);
}

}  // namespace
}  // namespace kivtest
