// The reader's quick way with plainly written reals must give exactly what
// std::from_chars gives, and leave every other form to it.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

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
  for (int i = 0; i < 400000; ++i) {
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
  EXPECT_GT(quick, 100000u);  // the common forms do take the quick way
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

}  // namespace
