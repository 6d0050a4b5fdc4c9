#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/os/number_text.h"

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
      {L"1e-400", 0.0, 0},  // below the smallest double: zero, as the C reader gives it
      {tinyFraction, 0.0, 0},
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
