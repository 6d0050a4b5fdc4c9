// The floor list by its one rule: the stack of storeys, what breaks the rule
// and the 标高 that disagree with the stack.
#include "module/model/floor_list.h"

#include "module/model/project_tables.h"
#include "tests/module/shell/project_fixture.h"

namespace {

using kivtest::ProjectSandbox;

const char* const kHeader = "楼层:ftString:50\t层高:ftString:20\t标高:ftString:20\t相同层:ftString:20\n";

class FloorListTest : public ProjectSandbox {
 protected:
  FloorList read(const std::string& rows) {
    makeTable(project() / "007.DB", std::string(kHeader) + rows);
    FloorList list;
    ReadFloorList(list);
    return list;
  }
};

// Two basements below 0, each counted its times; a floor of three storeys
// lifts every floor above it.
TEST_F(FloorListTest, TheFloorsStackFromTheLowestBasementUp) {
  const FloorList list = read(
      "B2\t-3000\t-6000\t1\nB1\t-3000\t-3000\t1\n1F\t3600\t0\t1\n2F\t3000\t3600\t3\nRF\t3000\t12600\t1\n");
  ASSERT_TRUE(list.usable());
  const struct {
    const wchar_t* floor;
    double base, height;
    int count;
  } want[] = {{L"B2", -6000, 3000, 1}, {L"B1", -3000, 3000, 1}, {L"1F", 0, 3600, 1},
              {L"2F", 3600, 3000, 3},  {L"RF", 12600, 3000, 1}};
  for (const auto& w : want) {
    const FloorEntry* f = list.find(w.floor);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->base, w.base) << f->row;
    EXPECT_EQ(f->height, w.height);
    EXPECT_EQ(f->count, w.count);
  }
  EXPECT_TRUE(list.elevNotes.empty());
}

TEST_F(FloorListTest, WhatBreaksTheRuleIsNamedWithRowFloorFieldAndValue) {
  const struct {
    const char* rows;
    const wchar_t* said;
  } cases[] = {
      {"1F\t3600\t0\t2.5\n", L"007.DB第1行[1F]的相同层\"2.5\"不是1到200之间的整数。"},
      {"1F\t3600\t0\t1e9\n", L"[1F]的相同层\"1e9\""},
      {"1F\t3600\t0\t0\n", L"[1F]的相同层\"0\""},
      {"1F\t3600\t0\t201\n", L"[1F]的相同层\"201\""},
      {"1F\t3600\t0\t\n", L"[1F]的相同层\"\""},
      {"1F\t0\t0\t1\n", L"[1F]的层高\"0\"不是不等于0的数。"},
      {"1F\t3.6m\t0\t1\n", L"[1F]的层高\"3.6m\""},
      {"1F\t3600\t0\t1\n2F\t3000\t3600\t1\n1F\t3600\t6600\t1\n", L"007.DB中楼层[1F]出现了两次(第1行和第3行)。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const FloorList list = read(c.rows);
    EXPECT_FALSE(list.usable());
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_NE(list.problems[0].find(c.said), std::wstring::npos) << os::toUtf8(list.problems[0]);
  }
}

// A 标高 off the stack is named with the value used; the layout commands'
// levels come from the stack, or from 标高 where the list breaks its rule.
TEST_F(FloorListTest, AnElevationOffTheStackIsNamedAndTheStackIsUsed) {
  FloorList list = read("1F\t3900\t0\t1\n2F\t3300\t3900\t3\n3F\t3300\t7200\t1\n");
  ASSERT_EQ(list.elevNotes.size(), 1u);
  EXPECT_NE(list.elevNotes[0].find(L"[3F]的标高\"7200\"与其下各楼层层高×相同层叠放出的标高13800不符"),
            std::wstring::npos);
  double height = 0, base = 0;
  LoadFloorLevels(L"3F", height, base);
  EXPECT_EQ(base, 13800);
  EXPECT_EQ(height, 3300);
  list = read("1F\t3900\t0\t1\n2F\t3300\t3900\t0\n3F\t3300\t7200\t1\n");
  EXPECT_TRUE(list.elevNotes.empty());  // no stack to compare with
  LoadFloorLevels(L"3F", height, base);
  EXPECT_EQ(base, 7200);
}

// A basement listed above a floor: the floors stack by their 标高 when
// every floor has one and they stack so (said once); otherwise the table
// breaks the rule and names the basement and the floor.
TEST_F(FloorListTest, ABasementListedAboveAFloorStacksBy标高OrIsRefused) {
  const struct {
    const char* rows;
    bool usable;
    std::vector<std::pair<const wchar_t*, double>> bases;
    const wchar_t* said;
  } cases[] = {
      {"1F\t3600\t0\t1\nB1\t-3000\t-3000\t1\n2F\t3000\t3600\t1\n", true,
       {{L"B1", -3000}, {L"1F", 0}, {L"2F", 3600}}, L"按各楼层的标高叠放"},
      {"2F\t3000\t3600\t1\n1F\t3600\t0\t1\nB1\t-3000\t-6000\t2\n", true,
       {{L"B1", -6000}, {L"1F", 0}, {L"2F", 3600}}, L"按各楼层的标高叠放"},
      {"1F\t3600\t0\t1\nB1\t-3000\t\t1\n2F\t3000\t3600\t1\n", false, {},
       L"007.DB第2行[B1]的层高为负(地下层)，却列在地上楼层[1F]之后"},
      {"1F\t3600\t0\t1\nB1\t-3000\t-2000\t1\n2F\t3000\t3600\t1\n", false, {}, L"[B1]的层高为负"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const FloorList list = read(c.rows);
    EXPECT_EQ(list.usable(), c.usable);
    for (const auto& [floor, base] : c.bases) {
      const FloorEntry* f = list.find(floor);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->base, base) << os::toUtf8(floor);
    }
    const StringArray& said = c.usable ? list.elevNotes : list.problems;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.said), std::wstring::npos) << os::toUtf8(said[0]);
  }
}

}  // namespace
