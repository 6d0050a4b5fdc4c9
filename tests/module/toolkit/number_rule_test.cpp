// The rule of a component number and the typed range of a length: which
// texts and values are refused, and that the reason names the character or
// the width.
#include "module/toolkit/number_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

TEST(GjNumberFault, RefusesSeparatorsWidthAndEmpty) {
  struct Case {
    std::wstring number;
    bool required;
    const wchar_t* named;  // a part of the reason; null: the number is sound
  };
  const Case cases[] = {
      {L"J1", true, nullptr},
      {L"DN25 给水", true, nullptr},
      {L"SC-32(暗敷)", true, nullptr},
      {std::wstring(50, L'编'), true, nullptr},
      {L"", false, nullptr},
      {L"", true, L"编号不能为空"},
      {L"J=9", true, L"编号不能含有\"=\""},
      {L"J|9", true, L"\"|\""},
      {L"BV,4", true, L"\",\""},
      {L"BV;2.5", true, L"\";\""},
      {L"J\r\n9", true, L"换行符"},
      {L"J9\r", true, L"换行符"},
      {L"J\t9", true, L"制表符"},
      {L"J\uE02F9", true, L"U+E02F"},
      {std::wstring(L"J") + wchar_t(0x1B), true, L"控制字符U+001B"},
      {std::wstring(51, L'J'), true, L"编号最长50个字符"},
      {std::wstring(300, L'J') + L"\r", true, L"换行符"},
  };
  for (const Case& c : cases) {
    const std::wstring fault = GjNumberFault(c.number, c.required);
    if (!c.named) {
      EXPECT_TRUE(fault.empty()) << c.number.size();
    } else {
      EXPECT_NE(fault.find(c.named), std::wstring::npos) << c.number.size() << " " << fault.size();
    }
  }
  EXPECT_EQ(GjNumberFault(L"BV,4", true, L"导线编号").rfind(L"导线编号不能含有\",\"", 0), 0u);
}

TEST(TypedLengthFault, RefusesBeyondAThousandMetres) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double ok : {0.0, 3900.0, -3000.0, 1e6, -1e6}) EXPECT_TRUE(TypedLengthFault(ok).empty()) << ok;
  for (double bad : {1e6 + 1, -1e6 - 1, 1e12, 1e308, inf, -inf, std::nan("")})
    EXPECT_FALSE(TypedLengthFault(bad).empty()) << bad;
  const std::wstring fault = TypedLengthFault(1e12, L"起点标高");
  EXPECT_EQ(fault.rfind(L"起点标高1000000000000超出±1000000mm", 0), 0u);
}

}  // namespace

namespace {

// The width the rule allows is the width of the floor tables' field 编号,
// as the demo project's tables (made like the suite makes them) declare it.
TEST(GjNumberFault, TheWidthIsTheFloorTablesField) {
  std::ifstream in(std::filesystem::path(KIV_SOURCE_DIR) / "demo" / "projects" / u8"示例工程" / u8"1层.tsv");
  std::string header;
  ASSERT_TRUE(std::getline(in, header));
  EXPECT_NE(header.find("\t编号:ftString:" + std::to_string(kGjNumberWidth) + "\t"), std::string::npos) << header;
}

}  // namespace

namespace {

// A number is the whole of what was typed; a range and a count say the
// figures they were held to.
TEST(TypedNumbers, TheWholeTextIsTheNumberWithinItsRange) {
  struct Case {
    const wchar_t* text;
    bool number;
    double value;
  };
  const Case cases[] = {
      {L"12", true, 12},        {L" -3.5e2 ", true, -350}, {L"+0.004", true, 0.004}, {L"12abc", false, 0},
      {L"3000mm", false, 0},    {L"abc", false, 0},        {L"", false, 0},          {L"nan", false, 0},
      {L"inf", false, 0},       {L"0x10", false, 0},       {L"1,5", false, 0},       {L"1e999", false, 0},
      {L"1e308", true, 1e308},
  };
  for (const Case& c : cases) {
    double v = -1;
    const std::wstring fault = TypedNumberFault(c.text, v, L"坡度");
    EXPECT_EQ(fault.empty(), c.number) << testing::PrintToString(std::wstring(c.text));
    if (c.number) EXPECT_EQ(v, c.value);
    else EXPECT_EQ(fault, std::wstring(L"坡度\"") + c.text + L"\"不是一个数");
  }
  EXPECT_TRUE(TypedRangeFault(1, -1, 1, L"坡度").empty());
  EXPECT_EQ(TypedRangeFault(1e308, -1, 1, L"坡度"), L"坡度1e+308超出-1～1，应是输入有误");
  EXPECT_EQ(TypedRangeFault(400, -360, 360, L"角度", L"度"), L"角度400超出-360度～360度，应是输入有误");
  EXPECT_FALSE(TypedRangeFault(std::nan(""), -1, 1, L"坡度").empty());
  EXPECT_TRUE(TypedCountFault(kMaxLaidComponents, 1, kMaxLaidComponents, L"行数").empty());
  EXPECT_EQ(TypedCountFault(100000, 1, kMaxLaidComponents, L"行数").rfind(L"行数100000超出1～10000", 0), 0u);
  EXPECT_FALSE(TypedCountFault(0, 1, kMaxLaidComponents, L"数量").empty());
}

TEST(TypedNumbers, BaseElevationIsEmptyTheFloorHeightOrAWholeNumber) {
  struct Case {
    const wchar_t* value;
    bool usable;
    double z;
  };
  const Case cases[] = {{L"", true, 0},         {L"层高", true, 3300},   {L" 2800 ", true, 2800},
                        {L"3000abc", false, 0}, {L"层高-100", false, 0}, {L"1e7", false, 0},
                        {L"nan", false, 0}};
  for (const Case& c : cases) {
    double z = -1;
    EXPECT_EQ(BaseElevationFault(c.value, 3300, z).empty(), c.usable) << testing::PrintToString(std::wstring(c.value));
    EXPECT_EQ(z, c.usable ? c.z : -1) << "left alone when refused";
  }
}

}  // namespace
