// The reader's tokens: plainly written reals read the quick way must be
// exactly what std::from_chars gives; tags found ahead by a thread of their
// own must be those (and the faults those) the reader finds itself.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/cad/cad.h"

#include "platform/cad/dxf_reader.h"

namespace {

// What from_chars reads from the whole text, as bits; false when it does not.
bool viaFromChars(const std::string& s, std::uint64_t& bits) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  bits = std::bit_cast<std::uint64_t>(v);
  return true;
}

void expectSame(const std::string& s) {
  double quick = 0;
  if (!cad::dxf::plainReal(s, quick)) return;  // left to from_chars
  std::uint64_t bits = 0;
  ASSERT_TRUE(viaFromChars(s, bits)) << s;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(quick), bits) << s;
}

TEST(DxfNumbers, PlainRealsReadAsFromCharsDoes) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> wide(-1e7, 1e7), unit(-1, 1);
  char buf[64];
  std::size_t quick = 0;
  for (int i = 0; i < 100000; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = wide(rng); break;
      case 1: v = unit(rng); break;
      case 2: v = std::bit_cast<double>(rng()); break;
      default: v = double(std::int64_t(rng() % 2000001) - 1000000) / double(1 << (i % 11)); break;
    }
    // As the writer puts it (the shortest form), and with fixed places.
    std::string shortest(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    expectSame(shortest);
    std::snprintf(buf, sizeof buf, "%.*f", i % 23, v);
    expectSame(buf);
    double q;
    quick += cad::dxf::plainReal(shortest, q);
  }
  EXPECT_GT(quick, 25000u);  // the common forms do take the quick way
}

TEST(DxfNumbers, OtherFormsAreLeftToFromChars) {
  struct Case {
    const char* text;
    bool quick;
    double value;
  };
  const Case cases[] = {
      {"0", true, 0.0},
      {"-0", true, -0.0},
      {"-0.0", true, -0.0},
      {"12.5", true, 12.5},
      {"-3000.0", true, -3000.0},
      {"9007199254740992", true, 9007199254740992.0},
      {"0.123456789012345", true, 0.123456789012345},
      {"0.1234567890123456789", false, 0},  // 19 digits, beyond 2^53
      {"9007199254740993", false, 0},    // more than a double holds exactly
      {"0.12345678901234567890", false, 0},  // 20 digits
      {"1.00000000000000000000000", false, 0},
      {"1e5", false, 0},
      {"+1.5", false, 0},
      {" 1.5", false, 0},
      {"1.5 ", false, 0},
      {".5", false, 0},
      {"5.", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"1.5.2", false, 0},
      {"--1", false, 0},
      {"nan", false, 0},
  };
  for (const Case& c : cases) {
    double v = 99;
    EXPECT_EQ(cad::dxf::plainReal(c.text, v), c.quick) << c.text;
    if (c.quick) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
  }
}

// A group code reads the same whatever way of writing it takes the quick
// path (three characters right-aligned, four digits) and whichever the
// general one; a code line that is not a number fails, naming its line.
TEST(DxfTokens, GroupCodesReadAsWrittenInEveryForm) {
  struct Case {
    const char* line;
    int code;  // INT_MIN: the line is no group code
  };
  constexpr int kBad = std::numeric_limits<int>::min();
  const Case cases[] = {
      {"  5", 5},     {" 10", 10},    {"330", 330},     {"1001", 1001}, {"020", 20},   {"005", 5},
      {"000", 0},     {"0", 0},       {"5", 5},         {"10", 10},     {"   5", 5},   {"    330", 330},
      {"5  ", 5},     {" 10 ", 10},   {"\t5", 5},       {"  5\r", 5},   {"1001\r", 1001}, {"-3", -3},
      {" -3", -3},    {"+7", kBad},   {"10000", 10000}, {"01001", 1001}, {"5 5", kBad}, {"x10", kBad},
      {" 1x", kBad},  {"1 5", kBad},  {"10a0", kBad},   {"", kBad},     {"  ", kBad},  {"1.5", kBad},
  };
  for (const Case& c : cases) {
    for (const bool last : {false, true}) {  // the value line ends the text, or another tag follows
      const std::string text = std::string(c.line) + "\nA\n" + (last ? "" : "  0\nEOF\n");
      SCOPED_TRACE(text);
      cad::dxf::Tokens tok(text);
      cad::dxf::Tag t;
      if (c.code == kBad) {
        try {
          tok.next(t);
          ADD_FAILURE() << "read as " << t.code;
        } catch (const cad::dxf::BadFile& b) {
          EXPECT_EQ(b.message.rfind("line 1: a group code was expected", 0), 0u) << b.message;
        }
        continue;
      }
      try {
        ASSERT_TRUE(tok.next(t));
      } catch (const cad::dxf::BadFile& b) {
        ADD_FAILURE() << b.message;
        continue;
      }
      EXPECT_EQ(t.code, c.code);
      EXPECT_EQ(t.value, "A");
      EXPECT_EQ(t.line, 2u);
      if (!last) {
        ASSERT_TRUE(tok.next(t));
        EXPECT_EQ(t.code, 0);
        EXPECT_EQ(t.value, "EOF");
        EXPECT_EQ(t.line, 4u);
      }
    }
  }
  // Codes at the very end of the text: a code without its value fails.
  for (const char* text : {"  5\n", "1001\n", "5\n", "  5"}) {
    SCOPED_TRACE(text);
    cad::dxf::Tokens tok(text);
    cad::dxf::Tag t;
    EXPECT_THROW(tok.next(t), cad::dxf::BadFile);
  }
}

// A text of tags spanning several chunks, in the forms files hold them:
// codes right-aligned or not, CR LF line ends, reals plain and not, texts.
std::string manyTags(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const char* codes[] = {"  0\n", " 10\r\n", "10\n", "1000\n", " 40 \n", "\t5\n", "-3\n", "020\n"};
    text += codes[i % 8];
    switch (i % 5) {
      case 0: text += std::to_string(double(i) * 0.37); break;
      case 1: text += "文字" + std::to_string(i); break;
      case 2: text += std::to_string(i) + ".25\r"; break;
      case 3: text += "1e" + std::to_string(i % 30); break;
      default: text += ""; break;
    }
    text += "\n";
  }
  return text;
}

struct Found {
  std::vector<cad::dxf::Tag> tags;
  std::vector<std::size_t> lines;  // line() after each tag
  std::string fault;
};

Found findAll(std::string_view text, bool ahead) {
  Found f;
  cad::dxf::Tokens tok(text, false, ahead);
  try {
    cad::dxf::Tag t;
    while (tok.next(t)) {
      f.tags.push_back(t);
      f.lines.push_back(tok.line());
    }
  } catch (const cad::dxf::BadFile& b) {
    f.fault = b.message;
  }
  return f;
}

TEST(DxfTokens, TagsFoundAheadAreThoseFoundInPlace) {
  const std::string good = manyTags(3 * cad::dxf::TagsAhead::kTagsPerChunk + 17);
  std::string badCode = good, cutAfterCode = good, noLastNewline = good;
  badCode.insert(good.find("\n  0\n", good.size() / 2) + 1, "x1\nvalue\n");
  cutAfterCode.resize(good.rfind("  0\n") + 4);
  noLastNewline.pop_back();
  const std::string exactChunks = manyTags(2 * cad::dxf::TagsAhead::kTagsPerChunk);
  for (const std::string* text : std::vector<const std::string*>{&good, &badCode, &cutAfterCode, &noLastNewline, &exactChunks}) {
    const Found here = findAll(*text, false), ahead = findAll(*text, true);
    ASSERT_EQ(ahead.tags.size(), here.tags.size());
    EXPECT_EQ(ahead.fault, here.fault);
    EXPECT_EQ(ahead.lines, here.lines);
    for (std::size_t i = 0; i < here.tags.size(); ++i) {
      const cad::dxf::Tag &a = ahead.tags[i], &h = here.tags[i];
      ASSERT_EQ(a.code, h.code) << i;
      ASSERT_EQ(a.line, h.line) << i;
      ASSERT_EQ(a.value.data(), h.value.data()) << i;
      ASSERT_EQ(a.value.size(), h.value.size()) << i;
      // A real read ahead is the one the reader would read.
      double v = 0;
      if (!std::isnan(a.real)) {
        ASSERT_TRUE(cad::dxf::plainReal(a.value, v)) << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(a.real)) << i;
      }
    }
  }
  EXPECT_FALSE(findAll(badCode, true).fault.empty());
  EXPECT_FALSE(findAll(cutAfterCode, true).fault.empty());
}

TEST(DxfTokens, AReaderThatStopsEarlyLeavesNoThreadBehind) {
  const std::string text = manyTags(6 * cad::dxf::TagsAhead::kTagsPerChunk);
  for (std::size_t stopAt : {std::size_t(0), std::size_t(5), cad::dxf::TagsAhead::kTagsPerChunk + 1}) {
    cad::dxf::Tokens tok(text, false, true);
    cad::dxf::Tag t;
    for (std::size_t i = 0; i < stopAt; ++i) ASSERT_TRUE(tok.next(t));
  }  // each destroyed with its thread waiting for room, or still finding
}

// What a read of the text gives: its error, its notices and the drawing saved again.
std::string readResult(const std::string& text, bool ahead) {
  cad::Database db(false);
  std::vector<std::string> notices;
  std::string r;
  try {
    cad::dxf::Reader reader(db, text, notices, false, ahead);
    reader.run();
  } catch (const cad::dxf::BadFile& b) {
    r = "error: " + b.message + "\n";
  }
  for (const auto& n : notices) r += "notice: " + n + "\n";
  if (r.rfind("error: ", 0) != 0) r += db.dxfText();
  return r;
}

TEST(DxfTokens, ALargeDrawingReadsTheSameWithTagsFoundAhead) {
  using namespace cad;
  Database db;
  db.registerApp(L"编号");
  {
    ObjectPtr<BlockRecord> ms(db.modelSpaceId(), OpenMode::ForWrite);
    for (int i = 0; i < 6000; ++i) {
      ObjectId id;
      ms->appendEntity(std::make_unique<Line>(geom::Point3d(i * 0.1, i / 7.0, 0), geom::Point3d(i, 1e-3 * i, 3)), &id);
      Entity* e = nullptr;
      openObject(e, id, OpenMode::ForWrite);
      e->setXData(xdataStrings(L"编号", {L"GS-" + std::to_wstring(i), L"主键"}));
      e->close();
    }
  }
  const std::string text = db.dxfText();
  ASSERT_GT(text.size(), cad::dxf::kTagsAheadFrom / 2);
  // Grown past the size from which tags are found ahead by comments in front.
  std::string big = text;
  while (big.size() < cad::dxf::kTagsAheadFrom + 4096) big.insert(0, "999\na comment of the file\n");
  std::string badNumber = big, badCode = big, truncated = big.substr(0, big.size() * 3 / 4);
  badNumber.replace(badNumber.find("\n 20\n", big.size() * 2 / 3) + 5, 1, "x");
  badCode.replace(badCode.find("\n 20\n", big.size() / 3) + 1, 3, "2x0");
  for (const std::string* t : std::vector<const std::string*>{&big, &badNumber, &badCode, &truncated}) {
    const std::string here = readResult(*t, false), ahead = readResult(*t, true);
    EXPECT_EQ(ahead, here) << here.substr(0, 200);
  }
  EXPECT_EQ(readResult(big, true).find("error"), std::string::npos);
  EXPECT_EQ(readResult(badNumber, true).rfind("error: line ", 0), 0u);
  EXPECT_EQ(readResult(badCode, true).rfind("error: line ", 0), 0u);
}

}  // namespace
