// Component data in extended entity data: pieces, continuation, readers and
// removal, on a real drawing database.
#include "module/toolkit/xdata.h"

#include <gtest/gtest.h>

namespace {

class XdataTest : public testing::Test {
 protected:
  // Runs before each test: db_ becomes the working database, so the toolkit calls here that pass
  // nullptr for the database work against it, and a fresh line is added so no group is left over
  // from another test.
  void SetUp() override {
    cad::setWorkingDatabase(&db_);
    line_ = addLine(db_);
  }
  // Clears the working database before db_, a member, is destroyed along with the fixture, so
  // nothing global still points at it.
  void TearDown() override { cad::setWorkingDatabase(nullptr); }

  // Appends a line from (0,0) to (1000,0) to the given database's model space and returns its id.
  // A failed append is reported with EXPECT because ASSERT cannot be used in a function that
  // returns a value; in that case the id stays null.
  static cad::ObjectId addLine(cad::Database& db) {
    cad::ObjectId id;
    EXPECT_EQ(db.appendToModelSpace(std::make_unique<cad::Line>(geom::Point3d(0, 0), geom::Point3d(1000, 0)),
                                    &id),
              cad::Status::Ok);
    return id;
  }
  // The raw string records of one application's group.
  std::vector<std::wstring> records(cad::ObjectId id, const std::wstring& app) {
    std::vector<std::wstring> out;
    // Reads the group straight off the object, below the toolkit readers. Records of every other
    // code are skipped, the application name record included.
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    for (const auto& v : obj->xData(app))
      if (v.code == cad::xd::kString) out.push_back(v.str());
    return out;
  }
  std::wstring value(cad::ObjectId id, const std::wstring& app) {
    StringArray names, values;
    ReadAllXdata(id, names, values);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == app) return values[i];
    return L"<none>";
  }

  cad::Database db_;
  cad::ObjectId line_;
};

// Builds n copies of one character, by default a CJK one, so that pieces of an exact length hold
// characters beyond ASCII.
std::wstring text(size_t n, wchar_t c = L'管') { return std::wstring(n, c); }

TEST_F(XdataTest, LongItemsAreCutIntoMarkedPiecesAndReadBackWhole) {
  struct Case {
    size_t length;
    size_t records;
  };
  // Each piece holds at most 250 characters of the item. So 250 fits one record, 251 needs two
  // (250 then 1), 500 needs two, 501 three and 1000 four. An empty item writes no record.
  const Case cases[] = {{0, 0}, {1, 1}, {250, 1}, {251, 2}, {500, 2}, {501, 3}, {600, 3}, {1000, 4}};
  for (const auto& c : cases) {
    // Starts every case from a line without the group, since writing again appends rather than
    // replaces.
    ClearXdata(line_, L"");
    std::wstring item;
    // The letters cycle from a to z, so a piece that is dropped or put back in the wrong place
    // shows in the comparison.
    for (size_t i = 0; i < c.length; ++i) item += static_cast<wchar_t>(L'a' + i % 26);
    StringArray lines{item};
    // For the empty item the writer's answer is not checked; for every other length it must report
    // success.
    ASSERT_TRUE(SetXdataLines(line_, kXdataAttrs, lines, nullptr) || c.length == 0);
    auto recs = records(line_, kXdataAttrs);
    ASSERT_EQ(recs.size(), c.records) << c.length;
    // Every record but the last holds 250 characters followed by the two-character marker, a
    // backslash and r, making 252.
    for (size_t i = 0; i + 1 < recs.size(); ++i) {
      EXPECT_EQ(recs[i].size(), 252u);
      EXPECT_EQ(recs[i].substr(250), L"\\r");
    }
    if (c.length == 0) {
      EXPECT_EQ(value(line_, kXdataAttrs), L"<none>");  // nothing to store, no group
      continue;
    }
    // The last record never carries the marker. In the one-character case the guard takes the
    // whole record instead of reading before its start.
    EXPECT_NE(recs.back().substr(recs.back().size() >= 2 ? recs.back().size() - 2 : 0), L"\\r");
    // The value reader joins the pieces into one item and ends it with CR LF. GetXdataLines below
    // also strips that ending and returns the single item.
    EXPECT_EQ(value(line_, kXdataAttrs), item + L"\r\n");
    StringArray back;
    GetXdataLines(line_, kXdataAttrs, back);
    EXPECT_EQ(back, StringArray{item});
  }
}

TEST_F(XdataTest, ItemEndingInTheMarkerReadsBackExactly) {
  // Items whose own text ends with backslash and r, short and long, between
  // other items: each must come back as it was, not joined to the next.
  const std::wstring shortItem = L"路径C:\\r";
  const std::wstring fullItem = text(248) + L"\\r";        // exactly 250 characters
  const std::wstring longItem = text(300) + L"\\r";        // last piece ends with the marker
  const std::wstring crossing = text(249) + L"\\r" + L"x";  // marker split across pieces
  // A lone marker item, with plain items on either side, checks that no item is joined to its
  // neighbour, whether it fits one piece or spans several.
  StringArray lines{shortItem, L"next", fullItem, longItem, crossing, L"\\r", L"end"};
  ASSERT_TRUE(SetXdataLines(line_, kXdataAttrs, lines, nullptr));
  // Whatever the writer does to keep these items apart, no record grows past the 252 characters of
  // a full piece.
  for (const auto& r : records(line_, kXdataAttrs)) EXPECT_LE(r.size(), 252u);
  StringArray back;
  GetXdataLines(line_, kXdataAttrs, back);
  EXPECT_EQ(back, (StringArray{shortItem, L"next", fullItem, longItem, crossing, L"\\r", L"end"}));
}

TEST_F(XdataTest, MultiLineTextCutBetweenCarriageReturnAndLineFeedReadsBackWhole) {
  // The 249 characters and the CR make exactly 250, a full piece, so the LF opens the second
  // record. The attributes come back as two lines only if the pieces are joined before the text is
  // split at CR LF.
  std::wstring attrText = text(249) + L"\r\n" + L"材质=钢";
  ASSERT_TRUE(SetGjXdata(line_, L"GJ-1", attrText, nullptr));
  auto recs = records(line_, kXdataAttrs);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].back(), L'r');  // the piece ends with CR then the marker
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(line_, number, attrs);
  EXPECT_EQ(number, L"GJ-1");
  EXPECT_EQ(attrs, (StringArray{text(249), L"材质=钢"}));
}

// Empty items at the end are dropped before writing, while those between others are stored as
// empty records and read back. In the joined value each stored item, empty or not, ends with CR
// LF.
TEST_F(XdataTest, TrailingEmptyItemsAreDroppedInnerOnesKept) {
  StringArray lines{L"a", L"", L"b", L"", L""};
  ASSERT_TRUE(SetXdataLines(line_, kXdataSpecial, lines, nullptr));
  EXPECT_EQ(lines, (StringArray{L"a", L"", L"b"}));  // the caller's list is trimmed too
  EXPECT_EQ(records(line_, kXdataSpecial), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_EQ(value(line_, kXdataSpecial), L"a\r\n\r\nb\r\n");
  StringArray back;
  GetXdataLines(line_, kXdataSpecial, back);
  EXPECT_EQ(back, (StringArray{L"a", L"", L"b"}));
}

// A list of only empty items trims to nothing, and an empty number with empty text writes nothing,
// so the line ends with no group at all.
TEST_F(XdataTest, EmptyListsAndNumbersCreateNothing) {
  StringArray empties{L"", L""};
  SetXdataLines(line_, kXdataFittingLinks, empties, nullptr);
  EXPECT_TRUE(empties.empty());
  SetGjXdata(line_, L"", L"", nullptr);
  StringArray names, values;
  ReadAllXdata(line_, names, values);
  EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
}

// A second write to the same application adds its items after those already there instead of
// replacing them.
TEST_F(XdataTest, WritingTwiceAppends) {
  StringArray first{L"h1"}, second{L"h2", L"h3"};
  SetXdataLines(line_, kXdataFittingLinks, first, nullptr);
  SetXdataLines(line_, kXdataFittingLinks, second, nullptr);
  StringArray back;
  GetXdataLines(line_, kXdataFittingLinks, back);
  EXPECT_EQ(back, (StringArray{L"h1", L"h2", L"h3"}));
}

// The number and each attribute come back without their outer spaces.
TEST_F(XdataTest, ReadersTrimTheEnds) {
  StringArray attrs{L"  管径=DN50", L"材质=钢  "};
  ASSERT_TRUE(SetGjXdataLines(line_, L"  B-2  ", attrs, nullptr));
  std::wstring number;
  StringArray back;
  GetGjNumberAndAttrs(line_, number, back);
  EXPECT_EQ(number, L"B-2");
  EXPECT_EQ(back, (StringArray{L"管径=DN50", L"材质=钢"}));

  // The value is trimmed as a whole: empty items in front are stored but do
  // not read back, inner ones do.
  StringArray special{L"", L"", L"  x", L"", L"y"};
  // Joined, the stored records give CR LF, CR LF, "  x", CR LF, CR LF, "y", CR LF. Trimmed as a
  // whole, this loses the two leading empty lines and the spaces before x, leaving x, an empty
  // line and y.
  ASSERT_TRUE(SetXdataLines(line_, kXdataSpecial, special, nullptr));
  EXPECT_EQ(records(line_, kXdataSpecial), (std::vector<std::wstring>{L"", L"", L"  x", L"", L"y"}));
  GetXdataLines(line_, kXdataSpecial, back);
  EXPECT_EQ(back, (StringArray{L"x", L"", L"y"}));
}

// Writes the group directly with a string, a real and a handle record. The joined value takes the
// string and the handle text, each ending in CR LF, and leaves out the real.
TEST_F(XdataTest, HandleRecordsReadLikeStrings) {
  {
    cad::ObjectPtr<cad::DbObject> obj(line_, cad::OpenMode::ForWrite);
    // The application is registered before the write because setXData refuses unregistered names.
    // The scope closes the object before value() opens it for read.
    db_.registerApp(kXdataExternalGj);
    ASSERT_EQ(obj->setXData({{cad::xd::kAppName, kXdataExternalGj},
                             {cad::xd::kString, L"名称=柱"},
                             {cad::xd::kReal, 2.5},
                             {cad::xd::kHandle, L"1F"}}),
              cad::Status::Ok);
  }
  EXPECT_EQ(value(line_, kXdataExternalGj), L"名称=柱\r\n1F\r\n");
}

TEST_F(XdataTest, ClearWithEmptyListKeepsAcadNamesAndExternalData) {
  // After clearing with an empty list, "ACAD", "XACADX" and "构件" are left, while "编号", "属性" and
  // "MyAcadTool" go. So a differently cased "Acad" inside a name does not keep that name.
  const StringArray apps = {L"ACAD", L"编号", L"属性", L"MyAcadTool", L"XACADX", L"构件"};
  for (const auto& app : apps) {
    StringArray v{L"v"};
    ASSERT_TRUE(SetXdataLines(line_, app, v, nullptr)) << testing::PrintToString(app);
  }
  ClearXdata(line_, L"");
  StringArray names, values;
  ReadAllXdata(line_, names, values);
  EXPECT_EQ(names, (StringArray{L"ACAD", L"XACADX", L"构件"}));
}

TEST_F(XdataTest, ClearByListTrimsOnlyTheWholeList) {
  struct Case {
    const wchar_t* list;
    StringArray left;
  };
  // Only the whole list is trimmed. In "编号, 属性" the second name keeps its leading space and so 属性
  // stays. A name that no group has removes nothing.
  const Case cases[] = {
      {L"  编号,属性  ", {L"特殊"}},
      {L"编号, 属性", {L"属性", L"特殊"}},  // " 属性" names no application
      {L"特殊", {L"编号", L"属性"}},
      {L"不存在", {L"编号", L"属性", L"特殊"}},
  };
  for (const auto& c : cases) {
    ClearXdata(line_, L"");
    StringArray attrs{L"a=1"}, special{L"s"};
    SetGjXdataLines(line_, L"N", attrs, nullptr);
    SetXdataLines(line_, kXdataSpecial, special, nullptr);
    ClearXdata(line_, c.list);
    StringArray names, values;
    ReadAllXdata(line_, names, values);
    EXPECT_EQ(names, c.left) << testing::PrintToString(std::wstring(c.list));
  }
}

// Each writer and reader is tried on a null id and on an erased line. The writers answer false,
// and the reader overwrites the stale outputs it was handed with empty ones.
TEST_F(XdataTest, ObjectsThatCannotBeOpenedGiveEmptyResults) {
  cad::ObjectId erased = addLine(db_);
  {
    cad::ObjectPtr<cad::DbObject> obj(erased, cad::OpenMode::ForWrite);
    obj->erase();
  }
  for (cad::ObjectId id : {cad::ObjectId(), erased}) {
    StringArray lines{L"x"};
    EXPECT_FALSE(SetXdataLines(id, kXdataAttrs, lines, nullptr));
    EXPECT_FALSE(SetGjXdata(id, L"1", L"a=1", nullptr));
    ClearXdata(id, L"");
    std::wstring number = L"stale";
    StringArray attrs{L"stale"};
    GetGjNumberAndAttrs(id, number, attrs);
    EXPECT_EQ(number, L"");
    EXPECT_TRUE(attrs.empty());
  }
}

// Passing the side database to the writer registers the application there and not in db_.
// Registering it again later answers Ok rather than refusing a duplicate.
TEST_F(XdataTest, SideDatabaseRegistersTheApplicationThere) {
  cad::Database side;
  cad::ObjectId id = addLine(side);
  EXPECT_FALSE(side.isRegApp(L"图形参数"));
  StringArray arms{L"0,0,100"};
  EXPECT_TRUE(SetXdataLines(id, kXdataFittingArms, arms, &side));
  EXPECT_TRUE(side.isRegApp(L"图形参数"));
  EXPECT_FALSE(db_.isRegApp(L"图形参数"));
  EXPECT_EQ(RegisterAppInDb(&side, L"图形参数"), cad::Status::Ok);  // already there
}

// A chain begun without registering its applications registers them in the
// object's database when it is written, and also when the object refuses it
// for another reason (as beginning each group would have), writing nothing.
TEST_F(XdataTest, ChainsBegunWithoutRegisteringRegisterTheirApplications) {
  struct Case {
    const char* what;
    bool side;     // the object in a database other than the working one
    size_t items;  // of 250 characters in the second group
    bool taken;
  };
  // The third case puts 80 items of 250 characters, 20000 in all, into the second group, more than
  // one object takes. So the write is refused and neither group lands, yet both names end up
  // registered.
  const Case cases[] = {{"working database", false, 1, true},
                        {"side database", true, 2, true},
                        {"too big for the object", false, 80, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    cad::Database side;
    cad::Database& db = c.side ? side : db_;
    const cad::ObjectId id = c.side ? addLine(side) : line_;
    // The index in the names gives each case applications not yet registered, so the case run on
    // db_ cannot see a registration made by an earlier one.
    const std::wstring first = L"链" + std::to_wstring(i), second = L"段" + std::to_wstring(i);
    StringArray one{L"1"}, many(c.items, text(250));
    cad::ValueChain chain;
    AppendXdataName(chain, first);
    AppendXdataItems(chain, one);
    AppendXdataName(chain, second);
    AppendXdataItems(chain, many);
    // Building the chain registers nothing; registration happens only inside WriteXdataChain.
    EXPECT_FALSE(db.isRegApp(first));
    {
      cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
      EXPECT_EQ(WriteXdataChain(obj.get(), std::move(chain), &db), c.taken);
    }
    EXPECT_TRUE(db.isRegApp(first) && db.isRegApp(second));
    // The names reach db_ only when the object lives there, never when it is in the side database.
    EXPECT_EQ(c.side, !db_.isRegApp(first));
    EXPECT_EQ(records(id, first), c.taken ? std::vector<std::wstring>{L"1"} : std::vector<std::wstring>{});
    EXPECT_EQ(records(id, second).size(), c.taken ? c.items : 0);
  }
}

TEST_F(XdataTest, OpenEntityWritersLeaveOpeningToTheCaller) {
  cad::ObjectPtr<cad::DbObject> obj(line_, cad::OpenMode::ForWrite);
  // The writer takes the caller's open object and leaves it open for write. The caller closes it,
  // and afterwards no open object is left.
  EXPECT_TRUE(SetGjXdataOpen(obj.get(), L"7", L"a=1\r\nb=2", nullptr));
  EXPECT_TRUE(obj->isWriteEnabled());
  obj.close();
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(line_, number, attrs);
  EXPECT_EQ(number, L"7");
  EXPECT_EQ(attrs, (StringArray{L"a=1", L"b=2"}));
  EXPECT_EQ(db_.numOpenObjects(), 0u);
}

// Records set by others read back as the application's value does, split
// into lines and trimmed as a whole, whatever their shape.
TEST_F(XdataTest, RawRecordsReadBackAsTheirValueSplitAndTrimmed) {
  struct Case {
    std::vector<std::wstring> records;
    StringArray lines;
  };
  // The records read as their joined value does. A record that itself holds CR LF gives two lines,
  // one ending with the marker is glued to the next ("a\\r" and "b" give "ab"), and blank or
  // whitespace-only ends vanish in the trim.
  const Case cases[] = {
      {{L"a", L"b c", L"", L"d"}, {L"a", L"b c", L"", L"d"}},
      {{L"a", L" "}, {L"a"}},
      {{L"a", L""}, {L"a"}},
      {{L" a", L"b "}, {L"a", L"b"}},
      {{L"", L"a"}, {L"a"}},
      {{L"a\r\nb", L"c"}, {L"a", L"b", L"c"}},
      {{L"a\\r", L"b"}, {L"ab"}},
      {{L"\t"}, {}},
      {{}, {}},
  };
  db_.registerApp(L"其它");
  for (const auto& c : cases) {
    cad::ValueChain chain{{cad::xd::kAppName, L"其它"}};
    for (const auto& r : c.records) chain.emplace_back(cad::xd::kString, r);
    {
      cad::ObjectPtr<cad::DbObject> obj(line_, cad::OpenMode::ForWrite);
      // The bare application name first removes any group left by the previous case, so each
      // case's records are written onto no data.
      ASSERT_EQ(obj->setXData({{cad::xd::kAppName, L"其它"}}), cad::Status::Ok);
      ASSERT_EQ(obj->setXData(chain), cad::Status::Ok);
    }
    // Preset to a stale line to show that the reader replaces its output instead of appending to
    // it.
    StringArray back{L"stale"};
    GetXdataLines(line_, L"其它", back);
    EXPECT_EQ(back, c.lines) << (c.records.empty() ? L"" : c.records.front());
    cad::ObjectPtr<cad::DbObject> obj(line_, cad::OpenMode::ForRead);
    // The first-line reader agrees with the full reader: it gives the first line, or empty text
    // when there are none.
    EXPECT_EQ(GetXdataFirstLine(obj.get(), L"其它"), c.lines.empty() ? L"" : c.lines.front())
        << (c.records.empty() ? L"" : c.records.front());
  }
}

}  // namespace
