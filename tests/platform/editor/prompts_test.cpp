#include <algorithm>
#include <functional>
#include <numbers>

#include "fixture.h"
#include "platform/cad/undo.h"
#include "platform/editor/detail.h"
#include "platform/editor/document.h"
#include "platform/editor/inputpoint.h"
#include "platform/os/os.h"

using namespace edtest;
using ed::TokenKind;

namespace {

class Prompts : public EditorTest {};

TEST_F(Prompts, KeywordMatching) {
  struct Case {
    const wchar_t* keywords;
    const wchar_t* typed;
    const wchar_t* expect;  // global keyword, or "" for no match
  };
  const Case cases[] = {
      {L"Undo Close", L"U", L"Undo"},       {L"Undo Close", L"u", L"Undo"},
      {L"Undo Close", L"undo", L"Undo"},    {L"Undo Close", L"clo", L"Close"},
      {L"Undo Close", L"x", L""},           {L"eXit Undo", L"X", L"eXit"},
      {L"eXit Undo", L"E", L""},            {L"A U", L"a", L"A"},
      {L"Left LIne", L"LI", L"LIne"},       {L"Left LIne", L"L", L"Left"},
      {L"撤销 关闭", L"关闭", L"关闭"},       {L"Yes No _Oui Non", L"n", L"Non"},
  };
  for (const auto& c : cases) {
    ed::initGet(0, c.keywords);
    auto ig = ed::detail::takeInitGet();
    EXPECT_EQ(ed::detail::matchKeyword(ig, c.typed), std::wstring(c.expect))
        << "keywords \"" << os::toUtf8(c.keywords) << "\" typed \"" << os::toUtf8(c.typed) << "\"";
  }
}

TEST_F(Prompts, PointResults) {
  geom::Point3d base(10, 10, 0), p;
  std::wstring kw;
  feed({point(1, 2), text(L"3,4,5"), text(L"@1,1"), key(TokenKind::Enter), key(TokenKind::Escape)});
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNormal);
  EXPECT_EQ(p, geom::Point3d(1, 2, 0));
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNormal);
  EXPECT_EQ(p, geom::Point3d(3, 4, 5));
  EXPECT_EQ(ed::getPoint(&base, L"\n点:", p), ed::kNormal);
  EXPECT_EQ(p, geom::Point3d(11, 11, 0));
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNone);
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kCancel);
  // An empty queue answers like Escape and is counted.
  int before = ed::inputQueue().exhaustedCount();
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kCancel);
  EXPECT_EQ(ed::inputQueue().exhaustedCount(), before + 1);
}

TEST_F(Prompts, InitGetHoldsForOnePromptOnly) {
  geom::Point3d p;
  std::wstring kw;
  feed({text(L"u"), text(L"u"), point(0, 0)});
  ed::initGet(0, L"Undo");
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kKeyword);
  ASSERT_EQ(ed::getInput(kw), ed::kNormal);
  EXPECT_EQ(kw, L"Undo");
  // The next prompt has no keywords: "u" is an invalid point, re-prompted.
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNormal);
  EXPECT_NE(ed::transcript().find(L"点无效"), std::wstring::npos);
}

TEST_F(Prompts, ArbitraryInputAndNoNull) {
  geom::Point3d p;
  std::wstring kw;
  // kNoNull: Enter re-prompts; 0x80 with no keywords: any text is a keyword.
  feed({key(TokenKind::Enter), text(L"甲乙 丙")});
  ed::initGet(ed::kNoNull | ed::kArbitraryInput, L"");
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kKeyword);
  ASSERT_EQ(ed::getInput(kw), ed::kNormal);
  EXPECT_EQ(kw, L"甲乙 丙");
  // A point still comes back as a point.
  feed({text(L"5,6")});
  ed::initGet(ed::kArbitraryInput, L"");
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNormal);
  EXPECT_EQ(p, geom::Point3d(5, 6, 0));
}

TEST_F(Prompts, NumbersRejectBadTextAndFlaggedValues) {
  int i = 0;
  double r = 0;
  feed({text(L"abc"), text(L"2.5"), text(L"0"), text(L"-3"), text(L"7")});
  ed::initGet(ed::kNoZero | ed::kNoNegative);
  EXPECT_EQ(ed::getInt(L"\n数:", i), ed::kNormal);
  EXPECT_EQ(i, 7);
  feed({key(TokenKind::Enter), text(L"1e3")});
  EXPECT_EQ(ed::getReal(L"\n数:", r), ed::kNone);
  EXPECT_EQ(ed::getReal(L"\n数:", r), ed::kNormal);
  EXPECT_DOUBLE_EQ(r, 1000);
}

TEST_F(Prompts, DistanceAndAngleFromPoints) {
  geom::Point3d base(0, 0, 0);
  double d = 0, a = 0;
  feed({point(3, 4), point(1, 1), point(4, 5), text(L"90"), point(0, 5)});
  EXPECT_EQ(ed::getDist(&base, L"\n距离:", d), ed::kNormal);
  EXPECT_DOUBLE_EQ(d, 5);
  // Without a base the first point asks for a second.
  EXPECT_EQ(ed::getDist(nullptr, L"\n距离:", d), ed::kNormal);
  EXPECT_DOUBLE_EQ(d, 5);
  EXPECT_EQ(ed::getAngle(&base, L"\n角度:", a), ed::kNormal);
  EXPECT_NEAR(a, std::numbers::pi / 2, 1e-12);
  EXPECT_EQ(ed::getAngle(&base, L"\n角度:", a), ed::kNormal);
  EXPECT_NEAR(a, std::numbers::pi / 2, 1e-12);
}

TEST_F(Prompts, StringWithAndWithoutSpaces) {
  std::wstring s;
  feed({text(L"a b"), text(L"a b"), key(TokenKind::Space), key(TokenKind::RightClick)});
  EXPECT_EQ(ed::getString(true, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"a b");
  EXPECT_EQ(ed::getString(false, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"a");
  EXPECT_EQ(ed::getString(false, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"");
  EXPECT_EQ(ed::getString(true, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"");
}

// Coordinates typed as a script line read as a point, but a prompt for any
// text takes them as the text written ("1,2" can name a room); a prompt with
// keywords still refuses them.
TEST_F(Prompts, TypedCoordinatesAreTextAtATextPrompt) {
  auto typed = [](const std::wstring& written, double x, double y) {
    ed::InputToken t = point(x, y);
    t.text = written;
    return t;
  };
  std::wstring s;
  feed({typed(L"1,2", 1, 2), typed(L"3, 4", 3, 4), typed(L"5,6", 5, 6), typed(L"7,8", 7, 8), text(L"p")});
  EXPECT_EQ(ed::getString(true, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"1,2");
  EXPECT_EQ(ed::getString(false, L"\n文字:", s), ed::kNormal);
  EXPECT_EQ(s, L"3,");
  ed::initGet(ed::kArbitraryInput);
  EXPECT_EQ(ed::getKeyword(L"\n名称:", s), ed::kNormal);
  EXPECT_EQ(s, L"5,6");
  ed::initGet(0, L"Polar Rectangular");
  EXPECT_EQ(ed::getKeyword(L"\n类型:", s), ed::kNormal);
  EXPECT_EQ(s, L"Polar") << "7,8 is no option";
  EXPECT_NE(ed::transcript().find(L"无效选项关键字"), std::wstring::npos);
}

TEST_F(Prompts, GetKeywordRepromptsOnWrongWord) {
  std::wstring kw;
  feed({text(L"Q"), text(L"p")});
  ed::initGet(0, L"Polar Rectangular");
  EXPECT_EQ(ed::getKeyword(L"\n类型:", kw), ed::kNormal);
  EXPECT_EQ(kw, L"Polar");
  EXPECT_NE(ed::transcript().find(L"无效选项关键字"), std::wstring::npos);
}

TEST_F(Prompts, CommandLineWindowTextAndFormat) {
  EXPECT_EQ(ed::commandWindowText().substr(0, 3), L"命令:");
  // Wide "%s" as the modules write it.
  EXPECT_EQ(ed::format(L"■%s=%d|%.2f|%c", L"层", 3, 1.5, L'甲'), L"■层=3|1.50|甲");
  ed::print(L"\n选中%d个，总计%d个", 2, 5);
  EXPECT_NE(ed::transcript().find(L"选中2个，总计5个"), std::wstring::npos);
}

// A command's own check of an answer, at each kind of prompt, goes through
// the host's gate: typed at the keyboard the reason is said and the prompt
// asks again; in a script the command is refused there, the next line is
// not read, what it drew is taken back and no undo step is left. So is a
// pick of nothing, and a point beyond the drawing's range that a point
// filter would have moved into it.
TEST_F(Prompts, ACommandsOwnCheckRefusesThroughTheGate) {
  struct Case {
    const char* name;
    std::function<int()> ask;  // sets the check and asks; kNormal when the good answer was taken
    ed::InputToken refused, good;
    const wchar_t* said;
  };
  cad::ObjectId target;
  const std::function<std::wstring(double)> positive = [](double v) {
    return v > 0 ? std::wstring() : std::wstring(L"须大于零");
  };
  const Case cases[] = {
      {"number", [&] {
         double v = 0;
         ed::initNumberCheck(positive);
         return ed::getReal(L"\n数:", v) == ed::kNormal && v == 2 ? ed::kNormal : ed::kError;
       },
       text(L"-1"), text(L"2"), L"须大于零"},
      {"point", [&] {
         geom::Point3d p;
         ed::initPointCheck([](const geom::Point3d& q) { return q.x < 0 ? std::wstring(L"须在右边") : std::wstring(); });
         return ed::getPoint(nullptr, L"\n点:", p) == ed::kNormal && p.x == 5 ? ed::kNormal : ed::kError;
       },
       point(-5, 0), point(5, 0), L"须在右边"},
      {"text", [&] {
         std::wstring s;
         ed::initTextCheck([](const std::wstring& t) { return t.size() > 3 ? std::wstring(L"太长") : std::wstring(); });
         return ed::getString(false, L"\n文字:", s) == ed::kNormal && s == L"ab" ? ed::kNormal : ed::kError;
       },
       text(L"abcdef"), text(L"ab"), L"太长"},
      // A text prompt given a click, a pick or a window: no text, refused
      // (it used to pass over them and take the next line).
      {"text given a click", [&] {
         std::wstring s;
         return ed::getString(true, L"\n文字:", s) == ed::kNormal && s == L"ab" ? ed::kNormal : ed::kError;
       },
       point(5, 0), text(L"ab"), L"需要文字"},
      {"text given a pick", [&] {
         std::wstring s;
         return ed::getString(false, L"\n文字:", s) == ed::kNormal && s == L"ab" ? ed::kNormal : ed::kError;
       },
       pickAt(510, 500), text(L"ab"), L"需要文字"},
      {"text given a window", [&] {
         std::wstring s;
         return ed::getString(true, L"\n文字:", s) == ed::kNormal && s == L"ab" ? ed::kNormal : ed::kError;
       },
       box(TokenKind::Window, 0, 0, 10, 10), text(L"ab"), L"需要文字"},
      {"any text given a pick", [&] {
         std::wstring s;
         ed::initGet(ed::kArbitraryInput);
         return ed::getKeyword(L"\n名称:", s) == ed::kNormal && s == L"ab" ? ed::kNormal : ed::kError;
       },
       pickAt(510, 500), text(L"ab"), L"无效选项关键字"},
      {"pick", [&] {
         cad::ObjectId id;
         geom::Point3d at;
         ed::initPickCheck([&](cad::ObjectId hit, const geom::Point3d&) {
           return hit == target ? std::wstring() : std::wstring(L"应选择圆");
         });
         return ed::entSel(L"\n选择:", id, at) == ed::kNormal && id == target ? ed::kNormal : ed::kError;
       },
       pickAt(50, 0), pickAt(510, 500), L"应选择圆"},
      {"pick of nothing", [&] {
         cad::ObjectId id;
         geom::Point3d at;
         int r = ed::entSel(L"\n选择:", id, at);
         if (r == ed::kError) r = ed::entSel(L"\n选择:", id, at);  // the command asks again at the keyboard
         return r == ed::kNormal && id == target ? ed::kNormal : ed::kError;
       },
       pickAt(-3000, -3000), pickAt(510, 500), L"未选择对象"},
      {"pick beyond the range", [&] {
         cad::ObjectId id;
         geom::Point3d at;
         return ed::entSel(L"\n选择:", id, at) == ed::kNormal && id == target ? ed::kNormal : ed::kError;
       },
       point(2e9, 0), pickAt(510, 500), L"点超出图形范围"},
  };
  for (const Case& c : cases) {
    for (const bool script : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (script ? " in a script" : " at the keyboard"));
      ed::resetEditor();
      addLine(0, 0, 100, 0);
      target = addCircle(500, 500, 10);
      ed::hostOptions().script = script;
      int result = 0;
      auto& cs = ed::commandStack();
      cs.addCommand(L"G", L"ASK", L"ASK", 0, [&] {
        addLine(0, 100, 100, 100);  // drawn before the prompt
        result = c.ask();
      });
      const std::string before = db().dxfText();
      const std::size_t steps = cad::numUndoSteps(db());
      const std::size_t said = ed::transcript().size();
      feed({c.refused, c.good});
      ed::runCommand(L"ASK");
      EXPECT_NE(ed::transcript().find(c.said, said), std::wstring::npos) << os::toUtf8(ed::transcript().substr(said));
      if (script) {
        EXPECT_NE(result, ed::kNormal);
        EXPECT_FALSE(ed::inputQueue().empty()) << "the next line is not taken";
        ASSERT_FALSE(ed::commandFailures().empty());
        EXPECT_EQ(db().dxfText(), before) << "what it drew is taken back";
        EXPECT_EQ(cad::numUndoSteps(db()), steps) << "no undo step is left";
      } else {
        EXPECT_EQ(result, ed::kNormal);
        EXPECT_TRUE(ed::commandFailures().empty());
        EXPECT_EQ(cad::numUndoSteps(db()), steps + 1);
      }
      ed::hostOptions().script = false;
      ed::clearCommandFailures();
      while (ed::nextInput()) {
      }
    }
  }
}

// A point filter does not move a point beyond the drawing's range into it:
// the point prompt refuses the point as given.
TEST_F(Prompts, APointBeyondTheRangeIsRefusedBeforeAnyFilterMovesIt) {
  struct Clamp : ed::InputPointFilter {
    int processInputPoint(const ed::InputPointContext& ctx, bool& changed, geom::Point3d& out, bool&,
                          std::wstring&) override {
      out = geom::Point3d(std::clamp(ctx.computedPoint.x, -10.0, 10.0), 0, 0);
      changed = true;
      return 0;
    }
  } clamp;
  ASSERT_TRUE(ed::curDoc()->inputPointManager().registerPointFilter(&clamp));
  geom::Point3d p;
  feed({point(1000000001, 0), point(50, 0)});
  EXPECT_EQ(ed::getPoint(nullptr, L"\n点:", p), ed::kNormal);
  EXPECT_EQ(p, geom::Point3d(10, 0, 0)) << "the second point, moved by the filter";
  EXPECT_NE(ed::transcript().find(L"点超出图形范围"), std::wstring::npos);
  ed::curDoc()->inputPointManager().revokePointFilter();
}

}  // namespace
