// Reading data lines in place: where the lines are read so, they are what
// the line reader gives; where they cannot be, the reader is left to it.
#include "module/model/record_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "module/toolkit/xdata.h"
#include "tests/module/toolkit/drawing_fixture.h"

namespace {

using Chain = cad::ValueChain;

// Each case gets a fresh line, so the cases do not share extended data.
class RecordLinesTest : public tktest::DrawingTest {
 protected:
  // A line whose extended data is the chain (its applications registered).
  cad::ObjectId withData(const Chain& chain) {
    const cad::ObjectId id = line(0, 0, 100, 0);
    for (const auto& v : chain) {
      if (v.code == cad::xd::kAppName) {
        EXPECT_EQ(db().registerApp(v.view()), cad::Status::Ok);
      }
    }
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
    EXPECT_EQ(obj->setXData(chain), cad::Status::Ok);
    return id;
  }
};

cad::TypedValue app(const wchar_t* name) { return {cad::xd::kAppName, name}; }
cad::TypedValue text(const wchar_t* s) { return {cad::xd::kString, s}; }

// what is the trace label; inPlace is the result ViewXdataLines must give for the chain.
struct Case {
  const char* what;
  Chain chain;
  bool inPlace;
};

// The chains are made afresh for each test: their texts belong to the
// drawing's text pool.
std::vector<Case> cases() {
  // The group read is kXdataAttrs. The in-place view is refused when the lines it must give would
  // differ from the stored texts: a record holding a line break or ending in the backslash-r
  // marker, an empty first or last line, white space before the first line or after the last, or a
  // single empty record. Other groups, records that are not text, and endings only near the marker
  // leave it allowed.
  return {
      {"one line to a record, other groups around",
       {app(L"特殊"), text(L"类型=斜管"), app(L"属性"), text(L"1A"), text(L"主键"), text(L"管径=25"), app(L"编号"),
        text(L"DN20")},
       true},
      {"an empty line between others", {app(L"属性"), text(L"1A"), text(L""), text(L"主键")}, true},
      {"a handle record", {app(L"属性"), {cad::xd::kHandle, L"2B"}, text(L"主键")}, true},
      {"records that are not text", {app(L"属性"), {cad::xd::kReal, 2.5}, text(L"主键")}, true},
      {"no group of the application", {app(L"编号"), text(L"DN20")}, true},
      {"a group without text", {app(L"属性"), {cad::xd::kReal, 2.5}}, true},
      {"a record holding a line break", {app(L"属性"), text(L"1A\r\n主键")}, false},
      {"a line break late in a long record", {app(L"属性"), text(L"1A"), text(L"管径=25 主键=甲乙\n丙")}, false},
      {"a line break ending a long record", {app(L"属性"), text(L"管径=25 主键=甲乙\r"), text(L"1A")}, false},
      {"a record continued in the next", {app(L"属性"), text(L"管径=\\r"), text(L"25")}, false},
      {"an empty first line", {app(L"属性"), text(L""), text(L"主键")}, false},
      {"an empty last line", {app(L"属性"), text(L"1A"), text(L"")}, false},
      {"white space before the first line", {app(L"属性"), text(L" 1A"), text(L"主键")}, false},
      {"white space after the last line", {app(L"属性"), text(L"1A"), text(L"主键 ")}, false},
      // Endings that come near the continuation marker without being it.
      {"a line ending in a lone backslash", {app(L"属性"), text(L"1A\\"), text(L"主键")}, true},
      {"a line ending in backslash and capital R", {app(L"属性"), text(L"管径=\\R"), text(L"25")}, true},
      {"the marker inside a line", {app(L"属性"), text(L"a\\rb"), text(L"主键")}, true},
      {"a line ending in r", {app(L"属性"), text(L"1A"), text(L"管r")}, true},
      {"the marker after a slash", {app(L"属性"), text(L"1A/r"), text(L"主键")}, true},
      // Short records are kept inside the value: the same checks on them.
      {"a record that is the marker alone", {app(L"属性"), text(L"\\r"), text(L"主键")}, false},
      {"a short record continued", {app(L"属性"), text(L"1\\r"), text(L"A")}, false},
      {"a short record holding a line break", {app(L"属性"), text(L"1\n"), text(L"主键")}, false},
      {"a short last line with white space after", {app(L"属性"), text(L"1A"), text(L"2\t")}, false},
      {"a single empty record", {app(L"属性"), text(L"")}, false},
      {"a single line", {app(L"属性"), text(L"1A")}, true},
      {"white space inside the lines", {app(L"属性"), text(L"1 A"), text(L"主 键")}, true},
      // Which group is read.
      {"a name that begins with the application's",
       {app(L"属性表"), text(L"1A"), text(L"主键")},
       true},
      {"the application's name as a text record", {app(L"编号"), text(L"属性"), text(L"1A")}, true},
      {"the group after groups of bad lines",
       {app(L"特殊"), text(L"a\\r"), text(L""), app(L"编号"), text(L" 7"), app(L"属性"), text(L"1A"), text(L"主键")},
       true},
      {"the group before a group of bad lines",
       {app(L"属性"), text(L"1A"), text(L"主键"), app(L"编号"), text(L"x\\r"), text(L" ")},
       true},
      {"white space before a line that is not the first",
       {app(L"编号"), text(L"7"), app(L"属性"), text(L"1A"), text(L" 主键"), app(L"特殊"), text(L"x")},
       true},
      {"a bad line in the group among good groups",
       {app(L"编号"), text(L"7"), app(L"属性"), text(L"1A"), text(L"主键 "), app(L"特殊"), text(L"x")},
       false},
      // Records that are not text around and between the lines.
      {"text after the last line in records that are not text",
       {app(L"属性"), text(L"1A"), text(L"主键"), {cad::xd::kLayer, L" "}, {cad::xd::kReal, 1.5}},
       true},
      {"braces around the lines",
       {app(L"属性"), {cad::xd::kControl, L"{"}, text(L"1A"), text(L"主键"), {cad::xd::kControl, L"}"}},
       true},
      {"a bad line after records that are not text",
       {app(L"属性"), {cad::xd::kInt16, 3}, text(L"1A"), {cad::xd::kReal, 2.5}, text(L"主键\\r")},
       false},
  };
}

// GetXdataLines is the reference; the views are compared only when the in-place read succeeds, and
// left unchecked when it refuses.
TEST_F(RecordLinesTest, LinesReadInPlaceAreTheLinesTheReaderGives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const cad::ObjectId id = withData(c.chain);
    StringArray read;
    GetXdataLines(id, kXdataAttrs, read);
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    // Seeded with a stale entry, so a success that appends instead of replacing fails the
    // comparison.
    std::vector<std::wstring_view> views{L"left over"};
    // ASSERT stops the whole loop at the first case whose result differs.
    ASSERT_EQ(ViewXdataLines(obj.get(), kXdataAttrs, views), c.inPlace);
    if (c.inPlace) {
      EXPECT_EQ(StringArray(views.begin(), views.end()), read);
    }
  }
}

TEST_F(RecordLinesTest, TheFirstLineIsTheOneTheReaderGives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const cad::ObjectId id = withData(c.chain);
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    // With no group or no text, the first line must be the empty string, as the reader gives none.
    const std::wstring line = GetXdataFirstLine(obj.get(), kXdataAttrs);
    StringArray read;
    GetXdataLines(id, kXdataAttrs, read);
    EXPECT_EQ(read.empty() ? std::wstring() : read.front(), line);
    // A record given is the first text record of the group, holding the line.
    if (const cad::TypedValue* record = FirstXdataLineRecord(obj.get(), kXdataAttrs)) {
      EXPECT_EQ(record->view(), line);
      const auto group = obj->xDataView(kXdataAttrs);
      // begin() + 1 skips the group's application record; both string and handle records count as
      // text, as in the handle case.
      const auto firstText = std::find_if(group.begin() + 1, group.end(), [](const cad::TypedValue& v) {
        return v.code == cad::xd::kString || v.code == cad::xd::kHandle;
      });
      EXPECT_EQ(&*firstText, record);
    }
  }
}

}  // namespace
