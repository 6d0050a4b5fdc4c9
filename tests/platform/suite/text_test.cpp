// The wide-to-UTF-8 conversion every table write goes through: plain ASCII
// runs of many lengths next to characters of two, three and four bytes, in
// short texts and long ones,
// and values without a scalar (surrogates, beyond U+10FFFF, negative), which
// become U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "platform/suite/core/text.h"

namespace {

// Each character's UTF-8 written out by hand.
std::string utf8Of(wchar_t wc) {
  switch (static_cast<unsigned>(wc)) {
    case 0x41: return "A";
    case 0x7F: return "\x7F";
    case 0x80: return "\xC2\x80";
    case 0x7FF: return "\xDF\xBF";
    case 0x800: return "\xE0\xA0\x80";
    case 0x697C: return "\xE6\xA5\xBC";  // 楼
    case 0xFFFF: return "\xEF\xBF\xBF";
    case 0x10000: return "\xF0\x90\x80\x80";
    case 0x10FFFF: return "\xF4\x8F\xBF\xBF";
    default: return "\xEF\xBF\xBD";  // U+FFFD
  }
}

TEST(SuiteText, NarrowIntoWritesEveryCharacterWhateverTheRunsAroundIt) {
  const wchar_t others[] = {0x7F, 0x80, 0x7FF, 0x800, 0x697C, 0xFFFF, 0x10000, 0x10FFFF,
                            0xD800, 0xDFFF, 0x110000, static_cast<wchar_t>(-1)};
  // Runs of every length up to nine, and texts on either side of 64
  // characters, where short texts take another way.
  const size_t runs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 60, 61, 62, 63, 64, 65};
  std::string out = "room kept from an earlier, longer text";
  for (wchar_t other : others)
    for (size_t before : runs)
      for (size_t after : runs) {
        const std::wstring wide = std::wstring(before, L'A') + other + std::wstring(after, L'A') + other;
        const std::string want =
            std::string(before, 'A') + utf8Of(other) + std::string(after, 'A') + utf8Of(other);
        suite::narrowInto(wide, out);
        ASSERT_EQ(out, want) << "U+" << std::hex << static_cast<unsigned>(other) << " after " << before
                             << " and " << after << " ASCII characters";
      }
  suite::narrowInto(L"", out);
  EXPECT_EQ(out, "");
  suite::narrowInto(std::wstring(13, L'x'), out);
  EXPECT_EQ(out, std::string(13, 'x'));
}

}  // namespace
