#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/os/number_text.h"
#include "platform/os/os.h"

namespace {

struct NumberCase {
  std::wstring text;
  std::optional<double> number;
  std::optional<long long> whole;
};

// One table for every reader: prompts, fields, table cells and component
// values all come through these two calls.
TEST(NumberText, ReadsTheWholeTextAsAFiniteDecimalOrNothing) {
  const std::wstring manyDigits(10000, L'9');
  const std::wstring tinyFraction = L"0." + std::wstring(9998, L'0') + L"1";
  const NumberCase cases[] = {
      {L"2800", 2800.0, 2800},
      {L"-150.5", -150.5, std::nullopt},
      {L"+3", 3.0, 3},
      {L".5", 0.5, std::nullopt},
      {L"4.", 4.0, 4},
      {L"4.0", 4.0, 4},
      {L"1e3", 1000.0, 1000},
      {L"2.5E-1", 0.25, std::nullopt},
      {L" 12 ", 12.0, 12},
      {L"\t12\r\n", 12.0, 12},
      {L"-0", 0.0, 0},
      {L"1e-400", 0.0, std::nullopt},  // below the smallest double: zero, and no whole number
      {tinyFraction, 0.0, std::nullopt},
      {L"4e-320", 0.0, std::nullopt},  // a subnormal reads as zero
      {L"-2.5e-310", 0.0, std::nullopt},
      {L"9007199254740992", 9007199254740992.0, 9007199254740992LL},
      {L"-9007199254740992", -9007199254740992.0, -9007199254740992LL},
      {L"9007199254740993", 9007199254740992.0, std::nullopt},  // 2^53 + 1: no double holds it
      {L"1.0000000000000001", 1.0, std::nullopt},
      {L"12.50e1", 125.0, 125},
      {L"1200e-2", 12.0, 12},
      {L"0.000e99999999999", 0.0, 0},
      {L"1e99999999999", std::nullopt, std::nullopt},
      {L"1e-99999999999", 0.0, std::nullopt},
      {L"00042", 42.0, 42},
      {L"", std::nullopt, std::nullopt},
      {L"   ", std::nullopt, std::nullopt},
      {L"1,5", std::nullopt, std::nullopt},
      {L"10,000", std::nullopt, std::nullopt},
      {L"0x10", std::nullopt, std::nullopt},
      {L"12abc", std::nullopt, std::nullopt},
      {L"12 3", std::nullopt, std::nullopt},
      {L"nan", std::nullopt, std::nullopt},
      {L"-inf", std::nullopt, std::nullopt},
      {L"infinity", std::nullopt, std::nullopt},
      {L"1e308", 1e308, std::nullopt},  // finite: the caller's range refuses it
      {L"1e309", std::nullopt, std::nullopt},
      {manyDigits, std::nullopt, std::nullopt},
      {L"\uFF11\uFF12", std::nullopt, std::nullopt},  // full-width digits
      {L"１2", std::nullopt, std::nullopt},
      {L".", std::nullopt, std::nullopt},
      {L"-", std::nullopt, std::nullopt},
      {L"1e", std::nullopt, std::nullopt},
      {L"e5", std::nullopt, std::nullopt},
      {L"--1", std::nullopt, std::nullopt},
      {L"1.2.3", std::nullopt, std::nullopt},
      {L"1e16", 1e16, std::nullopt},  // beyond the exact whole numbers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " characters: "
                                    << std::string(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 20)));
    const auto v = os::numberFromText(std::wstring_view(c.text));
    ASSERT_EQ(v.has_value(), c.number.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.number);
      EXPECT_FALSE(std::signbit(*v) && *v == 0) << "-0 reads as 0";
    }
    EXPECT_EQ(os::wholeFromText(std::wstring_view(c.text)), c.whole);
    // The narrow form (tables read from UTF-8 files) follows the same rule.
    std::string narrow;
    bool ascii = true;
    for (wchar_t ch : c.text) {
      if (ch > 0x7F) ascii = false;
      narrow += static_cast<char>(ch);
    }
    if (ascii) {
      EXPECT_EQ(os::numberFromText(std::string_view(narrow)), v);
      EXPECT_EQ(os::wholeFromText(std::string_view(narrow)), c.whole);
    }
  }
}

}  // namespace

namespace {

// A number shown back keeps every digit that tells it from its neighbours:
// one beyond a range's edge never reads as the edge.
TEST(NumberText, WritesTheShortestTextThatReadsBack) {
  const std::pair<double, std::wstring> cases[] = {
      {1000001, L"1000001"},        {1e6, L"1000000"},      {1000000001, L"1000000001"},
      {-2.5, L"-2.5"},              {0.1, L"0.1"},          {-0.0, L"0"},
      {2e9 + 0.5, L"2000000000.5"}, {1e300, L"1e+300"},     {1e-7, L"1e-07"},
      {std::nextafter(1e6, 2e6), L"1000000.0000000001"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(os::numberText(v), text);
    EXPECT_EQ(os::numberFromText(os::numberText(v)), v + 0.0);
  }
}

}  // namespace

namespace {

// Two texts compare by the numbers their digits write, not by the doubles
// they read as: a text past a range's edge that rounds onto the edge's
// double still lies past it.
TEST(NumberText, ComparesTheNumbersTheDigitsWrite) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int order;
  };
  const Case cases[] = {
      {L"9.999999999999999e-7", L"0.000001", -1}, {L"1000000.00000000001", L"1000000", 1},
      {L"10000.0000000000001", L"10000", 1},      {L"1e6", L"1000000.000", 0},
      {L" +0.0 ", L"-0", 0},                       {L"-1000000.00000000001", L"-1000000", -1},
      {L"0.5", L"5e-1", 0},                        {L"-3", L"2", -1},
      {L"00120", L"1.2e2", 0},                     {L"99", L"100", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::compareNumberTexts(c.a, c.b), c.order) << os::toUtf8(c.a) << " " << os::toUtf8(c.b);
    EXPECT_EQ(os::compareNumberTexts(c.b, c.a), -c.order);
  }
  EXPECT_EQ(os::compareNumberTexts(L"12abc", L"12"), std::nullopt);
}

}  // namespace
