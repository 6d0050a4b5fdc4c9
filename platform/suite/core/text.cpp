/*
 * Text helpers for the table code: copying wide text into caller buffers, counting and cutting
 * UTF-8 by characters, reading a leading number from text, printing numbers in fixed notation, and
 * splitting, joining and trimming lines. The number reader tries from_chars on the isolated number
 * text first and falls back to strtod only when that fails. formatNumber and formatPrec share
 * formatNumberInto, so both print numbers the same way.
 */
#include "platform/suite/core/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"
#include "platform/os/utf8.h"

namespace suite {

// Copies at most capacity - 1 characters plus a terminator but returns the whole length, so a
// caller sees a short buffer when the result is at least capacity: "hello" into capacity 3 writes
// "he" and returns 5.
size_t copyOut(std::wstring_view text, wchar_t* out, size_t capacity) {
  if (!out || capacity < 1) return text.size();
  size_t n = std::min(text.size(), capacity - 1);
  if (n) std::memcpy(out, text.data(), n * sizeof(wchar_t));
  out[n] = L'\0';
  return text.size();
}

// Every field read passes here: well-formed UTF-8 is decoded straight into
// the caller's buffer; anything else goes through widen, which replaces bad
// bytes.
size_t copyOutUtf8(std::string_view utf8, wchar_t* out, size_t capacity) {
  // With no buffer, only the widened length is reported and nothing is written.
  if (!out || capacity < 1) return widen(utf8).size();
  const std::optional<size_t> n = os::decodeUtf8(utf8, out, capacity - 1);
  if (!n) return copyOut(widen(utf8), out, capacity);
  out[std::min(*n, capacity - 1)] = L'\0';
  return *n;
}

// Counts each byte that is not a continuation byte (10xxxxxx), so each character counts once: "é"
// is two bytes and counts 1.
size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string cutUtf8(std::string_view s, size_t n) { return std::string(s.substr(0, utf8Prefix(s, n))); }

// Skips leading whitespace, takes one sign, then digits with an optional point; text after the
// number is ignored. The sign is applied after parsing, so from_chars never sees it.
std::optional<double> parseNumberPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  size_t start = i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  size_t numStart = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // A sign or a point without any digit, or text that does not start with a number, gives nullopt.
  if (digits == 0) return std::nullopt;
  size_t mantEnd = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    // The exponent is kept only when digits follow it: "3e+" reads as 3.
    if (expDigits) mantEnd = j;
  }
  (void)start;
  const std::string_view digitsText = s.substr(numStart, mantEnd - numStart);
  // The text is digits, a point and an exponent only: from_chars reads it as
  // strtod does, without a copy; strtod decides the rare numbers out of range.
  double quick = 0;
  auto [quickEnd, quickError] = std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), quick);
  if (quickError == std::errc() && quickEnd == digitsText.data() + digitsText.size() && std::isfinite(quick))
    return neg ? -quick : quick;
  // strtod needs a terminated text: short numbers (all real ones) are copied
  // onto the stack.
  char local[128];
  std::string heap;
  const char* text = local;
  if (digitsText.size() < sizeof local) {
    std::memcpy(local, digitsText.data(), digitsText.size());
    local[digitsText.size()] = '\0';
  } else {
    heap = std::string(digitsText);
    text = heap.c_str();
  }
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // A number too large to hold, such as "1e999", comes back infinite from strtod and gives
  // nullopt.
  if (!std::isfinite(v)) return std::nullopt;
  return neg ? -v : v;
}

std::optional<double> parseNumberPrefix(std::wstring_view s) {
  // Only ASCII can take part in a number; stop at the first other character.
  std::string a;
  a.reserve(std::min<size_t>(s.size(), 64));
  for (wchar_t c : s) {
    if (c > 0x7F) break;
    a.push_back(static_cast<char>(c));
    // The copied text is capped at 401 characters.
    if (a.size() > 400) break;
  }
  return parseNumberPrefix(std::string_view(a));
}

std::string formatNumber(double v) {
  std::string out;
  formatNumberInto(v, out);
  return out;
}

void formatNumberInto(double v, std::string& out) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Infinity, NaN, zero (also -0) and any to_chars failure all print "0"; fixed format never uses
  // an exponent, so 1e20 prints all 21 digits.
  if (!std::isfinite(v) || v == 0 || r.ec != std::errc()) out.assign(1, '0');
  else out.assign(buf, r.ptr);
}

// Returns the byte offset where character n (counting from 0) starts, which is the byte length of
// the first n characters; s.size() when s has n or fewer. For "aéb" and n = 2 it gives 3.
size_t utf8Prefix(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) return i;
  return s.size();
}

std::string formatPrec(double v) {
  if (!std::isfinite(v)) return "0";
  if (std::fabs(v) < 1e15) {
    // Values below 1e15 that lie within a relative 1e-9 of their rounding to 10 decimals take that
    // rounding, so 0.1 + 0.2 prints as 0.3.
    double r = std::round(v * 1e10) / 1e10;
    if (std::fabs(r - v) <= 1e-9 * std::max(1.0, std::fabs(v))) v = r;
  }
  std::string s = formatNumber(v);
  // At most 10 decimals.
  auto dot = s.find('.');
  if (dot != std::string::npos && s.size() - dot - 1 > 10) {
    s.resize(dot + 11);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A small negative value cut to zeros reads "-0", which becomes "0".
    if (s == "-0" || s.empty()) s = "0";
  }
  return s;
}

// Splits on "\n" and drops one "\r" before each break; a final newline adds no empty line, and
// empty text gives no lines: "a\r\nb\n" gives {"a", "b"}.
std::vector<std::wstring> splitLines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t nl = text.find(L'\n', i);
    if (nl == std::wstring_view::npos) {
      std::wstring_view l = text.substr(i);
      if (!l.empty() && l.back() == L'\r') l.remove_suffix(1);
      lines.emplace_back(l);
      break;
    }
    std::wstring_view l = text.substr(i, nl - i);
    if (!l.empty() && l.back() == L'\r') l.remove_suffix(1);
    lines.emplace_back(l);
    i = nl + 1;
  }
  return lines;
}

std::wstring joinLines(const std::vector<std::wstring>& lines) {
  std::wstring out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += L"\r\n";
    out += lines[i];
  }
  return out;
}

// Always yields at least one part: empty text gives {""}, and two separators in a row give an
// empty part between them.
std::vector<std::wstring> splitOn(std::wstring_view text, wchar_t sep) {
  std::vector<std::wstring> parts;
  size_t i = 0;
  for (;;) {
    size_t p = text.find(sep, i);
    if (p == std::wstring_view::npos) {
      parts.emplace_back(text.substr(i));
      return parts;
    }
    parts.emplace_back(text.substr(i, p - i));
    i = p + 1;
  }
}

// Besides ASCII whitespace, strips U+3000, the ideographic space.
std::wstring trim(std::wstring_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == L' ' || s[a] == L'\t' || s[a] == L'\r' || s[a] == L'\n' || s[a] == 0x3000)) ++a;
  while (b > a && (s[b - 1] == L' ' || s[b - 1] == L'\t' || s[b - 1] == L'\r' || s[b - 1] == L'\n' || s[b - 1] == 0x3000)) --b;
  return std::wstring(s.substr(a, b - a));
}

}  // namespace suite
