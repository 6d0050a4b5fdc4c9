#include "platform/os/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <string>
#include <system_error>

namespace os {
namespace {

bool isBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether text is [+-] digits [. digits] [e [+-] digits], with at least one
// digit before the exponent.
template <class C>
bool isDecimal(std::basic_string_view<C> text) {
  size_t i = 0;
  const size_t e = text.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < e && isDigit(text[i])) ++i;
    return i - from;
  };
  if (i < e && (text[i] == C('+') || text[i] == C('-'))) ++i;
  size_t mantissa = digits();
  if (i < e && text[i] == C('.')) {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < e && (text[i] == C('e') || text[i] == C('E'))) {
    ++i;
    if (i < e && (text[i] == C('+') || text[i] == C('-'))) ++i;
    if (digits() == 0) return false;
  }
  return i == e;
}

template <class C>
std::optional<double> readNumber(std::basic_string_view<C> text) {
  size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  if (!isDecimal(text)) return std::nullopt;
  if (text[0] == C('+')) text.remove_prefix(1);  // the converter takes no '+'
  // ASCII from here on: narrowed onto the stack (a long text on the heap),
  // with a terminator for the C reader.
  char local[64];
  std::string heap;
  char* first = local;
  if (text.size() >= sizeof local) {
    heap.resize(text.size() + 1);
    first = heap.data();
  }
  for (size_t i = 0; i < text.size(); ++i) first[i] = static_cast<char>(text[i]);
  first[text.size()] = '\0';
  const char* last = first + text.size();
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large is no number a drawing holds; too small is a zero (or a
    // subnormal) as the C reader gives it.
    v = std::strtod(first, nullptr);
    if (!std::isfinite(v)) return std::nullopt;
  } else if (ec != std::errc() || end != last || !std::isfinite(v)) {
    return std::nullopt;
  }
  // A subnormal is below what any length or count can mean, and arithmetic
  // on it is slow and inexact: it reads as zero.
  if (std::fabs(v) < std::numeric_limits<double>::min()) return 0.0;
  return v + 0.0;  // "-0" is zero
}

// The exact number a decimal text writes: its sign, its significant digits
// (no leading or trailing zeros; none for zero) and the power of ten of the
// last of them. Nothing when the text is no decimal.
struct Decimal {
  bool negative = false;
  std::string digits;
  long long power = 0;
};

template <class C>
std::optional<Decimal> decimalOf(std::basic_string_view<C> text) {
  size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  if (!isDecimal(text)) return std::nullopt;
  Decimal d;
  size_t i = 0;
  if (text[i] == C('+') || text[i] == C('-')) d.negative = text[i++] == C('-');
  for (; i < text.size() && isDigit(text[i]); ++i)
    if (!d.digits.empty() || text[i] != C('0')) d.digits += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == C('.')) {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      if (!d.digits.empty() || text[i] != C('0')) d.digits += static_cast<char>(text[i]);
      --d.power;
    }
  }
  if (i < text.size()) {  // the exponent; past a few digits only its sign and size matter
    ++i;
    bool down = false;
    if (text[i] == C('+') || text[i] == C('-')) down = text[i++] == C('-');
    long long x = 0;
    for (; i < text.size(); ++i) x = std::min<long long>(x * 10 + (text[i] - C('0')), 1000000);
    d.power += down ? -x : x;
  }
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.power;
  }
  if (d.digits.empty()) d = Decimal{};
  return d;
}

// Read from the decimal text itself, not from the nearest double: a text is
// whole only when the number it writes is exactly one ("1.0000000000000001"
// and "1e-400" are not), within +-2^53.
template <class C>
std::optional<long long> readWhole(std::basic_string_view<C> text) {
  const auto d = decimalOf(text);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return 0;
  if (d->power < 0 || static_cast<long long>(d->digits.size()) + d->power > 16) return std::nullopt;
  unsigned long long v = 0;
  for (char c : d->digits) v = v * 10 + static_cast<unsigned>(c - '0');
  for (long long k = 0; k < d->power; ++k) v *= 10;
  constexpr unsigned long long kExact = 9007199254740992ULL;  // 2^53
  if (v > kExact) return std::nullopt;
  return d->negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

// The end of the decimal form that starts at text[at], or at when none does.
size_t decimalEnd(std::wstring_view text, size_t at) {
  size_t i = at;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && isDigit(text[i])) ++i;
    return i - from;
  };
  if (i < n && (text[i] == L'+' || text[i] == L'-')) ++i;
  size_t mantissa = digits();
  if (i < n && text[i] == L'.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return at;
  if (i < n && (text[i] == L'e' || text[i] == L'E')) {
    const size_t mark = i++;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) ++i;
    if (digits() == 0) i = mark;  // "5e" or "4E-": the number ends before the letter
  }
  return i;
}

}  // namespace

std::optional<double> numberAt(std::wstring_view text, size_t& at) {
  if (at > text.size()) return std::nullopt;
  const size_t end = decimalEnd(text, at);
  if (end == at) return std::nullopt;
  const auto v = readNumber(text.substr(at, end - at));
  if (v) at = end;
  return v;
}

std::optional<int> compareNumberTexts(std::wstring_view a, std::wstring_view b) {
  const auto x = decimalOf(a), y = decimalOf(b);
  if (!x || !y) return std::nullopt;
  auto sign = [](const Decimal& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; };
  if (sign(*x) != sign(*y)) return sign(*x) < sign(*y) ? -1 : 1;
  if (sign(*x) == 0) return 0;
  // The same sign: the larger magnitude has its leading digit at a higher
  // power of ten, or else the larger digits from the left.
  const long long lead = static_cast<long long>(x->digits.size()) + x->power;
  const long long leadY = static_cast<long long>(y->digits.size()) + y->power;
  int magnitude = lead != leadY ? (lead < leadY ? -1 : 1) : x->digits.compare(y->digits);
  magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
  return sign(*x) * magnitude;
}

std::wstring numberText(double v) {
  if (std::isnan(v)) return L"nan";
  if (std::isinf(v)) return v < 0 ? L"-inf" : L"inf";
  v += 0.0;  // no "-0"
  char buf[400];
  const double a = std::fabs(v);
  const bool fixed = a == 0 || (a >= 1e-6 && a < 1e16);
  const auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  return std::wstring(buf, res.ptr);
}

std::optional<double> numberFromText(std::wstring_view text) { return readNumber(text); }
std::optional<double> numberFromText(std::string_view text) { return readNumber(text); }
std::optional<long long> wholeFromText(std::wstring_view text) { return readWhole(text); }
std::optional<long long> wholeFromText(std::string_view text) { return readWhole(text); }

}  // namespace os
