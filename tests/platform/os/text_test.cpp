#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "platform/os/os.h"
#include "platform/os/utf8.h"

namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  const std::wstring cases[] = {L"", L"Tolm.dll", L"系统文件\\示例工程", L"é ß Ω", L"\U0001F600x"};
  for (const auto& w : cases) {
    EXPECT_TRUE(os::isValidUtf8(os::toUtf8(w)));
    EXPECT_EQ(os::fromUtf8(os::toUtf8(w)), w);
  }
  EXPECT_EQ(os::toUtf8(L"系"), "\xE7\xB3\xBB");
  EXPECT_EQ(os::toUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(DrawingCodePage, HeaderNamesMapToEncodingsIconvKnows) {
  const std::pair<const char*, const char*> cases[] = {
      {"ANSI_936", "GBK"},    {"ansi_936", "GBK"},       {"ANSI_950", "CP950"}, {"ANSI_932", "CP932"},
      {"ANSI_949", "CP949"},  {"ANSI_1252", "CP1252"},   {"ANSI_1250", "CP1250"}, {"ANSI_1361", "JOHAB"},
      {"DOS850", "CP850"},    {"ISO8859-5", "ISO-8859-5"}, {"BIG5", "BIG5"},    {"GB2312", "GBK"},
      {"MACINTOSH", "MACINTOSH"}, {"UTF8", "UTF-8"},
      {"", ""},  {"ANSI_", ""},  {"ANSI_93x", ""},  {"KLINGON", ""},
  };
  for (const auto& [name, encoding] : cases) {
    EXPECT_EQ(os::drawingCodePageEncoding(name), encoding) << name;
    if (*encoding) {
      EXPECT_TRUE(os::TextDecoder(encoding).ok()) << encoding;
    }
  }
}

TEST(DrawingCodePage, DecoderReadsManyTextsAndMarksWhatDoesNotDecode) {
  os::TextDecoder gbk("GBK");
  ASSERT_TRUE(gbk.ok());
  std::wstring out;
  // A trail byte may be '\\' or '^' in a double-byte page: it stays part of
  // its character.
  const std::string texts[] = {"ZEB_\xB8\xF8\xCB\xAE", "plain", "\x81\x5EJ"};
  for (const auto& t : texts) EXPECT_TRUE(gbk.decode(t, out)) << t;
  EXPECT_EQ(out, L"ZEB_给水plain" + *os::decode("\x81\x5E", "GBK") + L"J");
  EXPECT_EQ(out.size(), 4u + 2 + 5 + 2);
  out.clear();
  EXPECT_FALSE(gbk.decode("a\xFF\xFF" "b\xB8", out));  // an invalid pair, a cut one at the end
  EXPECT_EQ(out.front(), L'a');
  EXPECT_EQ(out.back(), L'\uFFFD');
  EXPECT_NE(out.find(L'b'), std::wstring::npos);
  os::TextDecoder sjis("CP932");
  out.clear();
  EXPECT_TRUE(sjis.decode("\x95\x5C", out));  // 表, whose second byte is a backslash
  EXPECT_EQ(out, L"表");
  os::TextDecoder none("NO-SUCH-PAGE");
  EXPECT_FALSE(none.ok());
  out.clear();
  EXPECT_TRUE(none.decode("ascii", out));
  EXPECT_FALSE(none.decode("\xB8", out));
  EXPECT_EQ(out, L"ascii\uFFFD");
}

TEST(Utf8, MalformedInputBecomesReplacementAndLosesNothingElse) {
  struct Case {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},          // invalid lead byte
      {"\xE7\xB3", L"\uFFFD\uFFFD"},        // truncated sequence
      {"\xC0\xAF", L"\uFFFD\uFFFD"},        // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // UTF-16 surrogate
      {"ok\xE7\xB3\xBB", L"ok系"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::fromUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(os::isValidUtf8(c.bytes), c.text.find(L'\uFFFD') == std::wstring::npos) << c.bytes;
  }
}

// Every writer of UTF-8 (whole texts, texts into a reused buffer, one
// character at a time) gives the same bytes: plain ASCII runs of many
// lengths next to characters of two, three and four bytes, and values
// without a scalar (surrogates, beyond U+10FFFF, negative) as U+FFFD.
TEST(Utf8, EveryWriterGivesTheSameBytesWhateverTheRunsAroundACharacter) {
  const struct {
    wchar_t wc;
    const char* utf8;
  } chars[] = {
      {0x7F, "\x7F"},         {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0x697C, "\xE6\xA5\xBC"},    {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"}, {static_cast<wchar_t>(-1), "\xEF\xBF\xBD"},
  };
  // On either side of 64 characters short texts take another way.
  const size_t runs[] = {0, 1, 3, 4, 5, 8, 9, 31, 32, 62, 63, 64, 65, 200};
  std::string reused = "room kept from an earlier, longer text";
  for (const auto& c : chars) {
    char one[4];
    EXPECT_EQ(std::string(one, os::putUtf8(c.wc, one)), c.utf8) << std::hex << static_cast<unsigned>(c.wc);
    for (size_t before : runs)
      for (size_t after : {size_t{0}, size_t{5}}) {
        const std::wstring wide = std::wstring(before, L'A') + c.wc + std::wstring(after, L'A') + c.wc;
        const std::string want = std::string(before, 'A') + c.utf8 + std::string(after, 'A') + c.utf8;
        ASSERT_EQ(os::toUtf8(wide), want) << std::hex << static_cast<unsigned>(c.wc) << " after " << before;
        os::toUtf8Into(wide, reused);
        ASSERT_EQ(reused, want) << std::hex << static_cast<unsigned>(c.wc) << " after " << before;
      }
  }
}

// Long texts of runs of every form, of every length and in every order (as
// the computation texts of a take-off mix numbers, names and marks): the
// whole text is the characters' bytes one after another, and decodes back.
TEST(Utf8, LongTextsOfMixedRunsAreTheirCharactersBytesInOrder) {
  const wchar_t kinds[][3] = {
      {L'A', L'7', L'='},    {0xE9, 0x3B1, 0x7FF},     {0x697C, 0x5C42, 0xFF1A},      {0x800, 0xD7FF, 0xE000},
      {0xFFFF, 0xFFFD, 0x4E00}, {0x10000, 0x1F600, 0x10FFFF}, {0xD800, 0xDFFF, 0x110000},
  };
  std::minstd_rand next(97);
  std::string reused;
  for (int text = 0; text < 200; ++text) {
    std::wstring wide;
    std::string want;
    const size_t runs = 1 + next() % 40;
    for (size_t r = 0; r < runs; ++r) {
      const auto& kind = kinds[next() % std::size(kinds)];
      for (size_t n = next() % 21; n > 0; --n) {
        const wchar_t wc = kind[next() % 3];
        char one[4];
        wide += wc;
        want.append(one, os::putUtf8(wc, one));
      }
    }
    ASSERT_EQ(os::toUtf8(wide), want) << "text " << text;
    os::toUtf8Into(wide, reused);
    ASSERT_EQ(reused, want) << "text " << text;
    // Decoded back into a buffer that takes it whole, or cut short; refused
    // with a byte that is never UTF-8 anywhere in it.
    const std::wstring decoded = os::fromUtf8(want);
    std::wstring buf(want.size() + 1, L'#');
    for (size_t capacity : {want.size(), want.size() / 2}) {
      const auto n = os::decodeUtf8(want, buf.data(), capacity);
      ASSERT_TRUE(n.has_value()) << "text " << text;
      ASSERT_EQ(*n, decoded.size()) << "text " << text;
      ASSERT_EQ(buf.substr(0, std::min(*n, capacity)), decoded.substr(0, capacity)) << "text " << text;
    }
    std::string bad = want;
    bad.insert(next() % (bad.size() + 1), 1, '\xFF');
    EXPECT_FALSE(os::decodeUtf8(bad, buf.data(), buf.size()).has_value()) << "text " << text;
  }
}

// Decoding into a caller's buffer: well-formed text whole or cut at the
// buffer's end (the full count answered either way), malformed text refused
// where fromUtf8 replaces.
TEST(Utf8, DecodesIntoABufferOrRefusesMalformedText) {
  const std::string text = "ok\xE7\xB3\xBB\xF0\x9F\x98\x80!";  // ok系😀!
  const std::wstring want = L"ok系\U0001F600!";
  for (size_t capacity : {size_t{0}, size_t{2}, size_t{3}, size_t{5}, size_t{9}}) {
    std::wstring buf(9, L'#');
    const auto n = os::decodeUtf8(text, buf.data(), capacity);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, want.size());
    const size_t kept = std::min(capacity, want.size());
    EXPECT_EQ(buf.substr(0, kept), want.substr(0, kept)) << capacity;
    EXPECT_EQ(buf.substr(kept), std::wstring(9 - kept, L'#')) << capacity;  // nothing past the capacity
  }
  for (const char* bad : {"a\xFF" "b", "\xE7\xB3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    wchar_t buf[8];
    EXPECT_FALSE(os::decodeUtf8(bad, buf, 8).has_value()) << bad;
    EXPECT_NE(os::fromUtf8(bad).find(L'\uFFFD'), std::wstring::npos) << bad;
  }
}

TEST(CodePage, GbkIsTheDefaultAndRoundTrips) {
  EXPECT_EQ(os::codePage(), "GBK");
  const std::string gbk = "\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE";  // 系统文件
  EXPECT_EQ(os::fromCodePage(gbk), L"系统文件");
  EXPECT_EQ(os::toCodePage(L"系统文件"), gbk);
  EXPECT_EQ(os::toCodePage(L"A1"), "A1");
}

TEST(CodePage, BadTextIsMarkedNotDropped) {
  // A character GBK cannot hold becomes '?'; a broken byte pair becomes U+FFFD.
  EXPECT_EQ(os::toCodePage(L"a\U0001F600b"), "a?b");
  std::wstring w = os::fromCodePage("x\xCF");
  EXPECT_EQ(w.substr(0, 1), L"x");
  EXPECT_NE(w.find(L'\uFFFD'), std::wstring::npos);
}

TEST(CodePage, UnknownNameIsRefusedAndOtherNamesWork) {
  EXPECT_FALSE(os::setCodePage("NO-SUCH-CODE-PAGE"));
  EXPECT_FALSE(os::lastError().empty());
  EXPECT_EQ(os::codePage(), "GBK");
  ASSERT_TRUE(os::setCodePage("ISO-8859-1"));
  EXPECT_EQ(os::fromCodePage("\xE9"), L"é");
  ASSERT_TRUE(os::setCodePage("GBK"));
  EXPECT_FALSE(os::decode("x", "NO-SUCH").has_value());
  EXPECT_EQ(os::encode(L"A", "UTF-16LE").value(), std::string("A\0", 2));
}

TEST(Case, UpperLowerAndCompare) {
  EXPECT_EQ(os::toUpper(L"/work/Tolm.dll"), L"/WORK/TOLM.DLL");
  EXPECT_EQ(os::toUpper(L"系统文件\\a"), L"系统文件\\A");
  EXPECT_EQ(os::toLower(L"ZEB.ARX"), L"zeb.arx");
  EXPECT_TRUE(os::iequals(L"KivZeb.arx", L"KIVZEB.ARX"));
  EXPECT_FALSE(os::iequals(L"Zeb.Arx", L"Zeb.Ar"));
}

TEST(Wildcard, Patterns) {
  struct Case {
    const wchar_t* name;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"A.DWG", L"*.dwg", true},    {L"a.dwg.bak", L"*.dwg", false}, {L"首层.DWG", L"*.DWG", true},
      {L"x", L"*.*", true},          {L"abc", L"a?c", true},          {L"ac", L"a?c", false},
      {L"aXbXc", L"a*b*c", true},    {L"aXbX", L"a*b*c", false},     {L"", L"*", true},
      {L"007.DB", L"0??.db", true},
  };
  for (const auto& c : cases) EXPECT_EQ(os::wildcardMatch(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
