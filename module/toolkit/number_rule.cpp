/*
 * Each check builds a message that names the field from what, or returns empty when the value
 * passes, so callers test for emptiness. The first fault found is the one reported: GjNumberFault
 * tests emptiness, then separators, then outer blanks, then width. BaseElevationFault handles its
 * two special spellings itself, then chains TypedNumberFault and TypedLengthFault, and sets z only
 * when both pass.
 */
#include "module/toolkit/number_rule.h"

#include <cmath>
#include <cwchar>
#include <iterator>

#include "module/toolkit/strings.h"
#include "platform/editor/prompts.h"
#include "platform/os/number_text.h"

namespace {

// How a forbidden character is named in a message.
std::wstring characterName(wchar_t c) {
  switch (c) {
    case L'\r':
    case L'\n': return L"换行符";
    case L'\t': return L"制表符";
    case L'\uE02F': return L"分隔符U+E02F";
    default: break;
  }
  // The C0 and C1 control ranges are named by code, for example U+0007 as 控制字符U+0007; any other
  // character is shown in quotes.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    wchar_t buf[16];
    std::swprintf(buf, std::size(buf), L"控制字符U+%04X", unsigned(c));
    return buf;
  }
  return std::wstring(L"\"") + c + L"\"";
}

bool isSeparator(wchar_t c) {
  // Covers the same control ranges as characterName, so every separator found gets a readable
  // name.
  return c == L'=' || c == L'|' || c == L',' || c == L';' || c == L'\uE02F' || c < 0x20 ||
         (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::wstring GjNumberFault(std::wstring_view number, bool required, std::wstring_view what) {
  const std::wstring field(what);
  if (number.empty()) return required ? field + L"不能为空" : std::wstring();
  // Characters are tested in order, and the first separator found is the one named.
  for (wchar_t c : number)
    if (isSeparator(c)) return field + L"不能含有" + characterName(c) + L"(表中用它分隔各项)";
  // "J1 " is not J1: the table would find no row of it, and a block named
  // after it would be refused.
  if (IsWhite(number.front()) || IsWhite(number.back())) return field + L"前后不能有空格";
  // size counts wchar_t units. Exactly kGjNumberWidth passes; one more is refused with the typed
  // count, e.g. 51.
  if (number.size() > kGjNumberWidth)
    return field + L"最长" + std::to_wstring(kGjNumberWidth) + L"个字符(输入了" + std::to_wstring(number.size()) +
           L"个)";
  return {};
}

std::wstring TypedLengthFault(double mm, std::wstring_view what) {
  const std::wstring field(what);
  if (!std::isfinite(mm)) return field + L"不是有限的数";
  // The limit itself is accepted; only values strictly beyond ±kMaxTypedLength are refused.
  if (std::fabs(mm) > kMaxTypedLength)  // with every digit that tells it from the edge
    return field + os::numberText(mm) + L"超出±" + os::numberText(kMaxTypedLength) + L"mm(±1000米)，应是输入有误";
  return {};
}

std::wstring TypedRangeFault(double v, double lo, double hi, std::wstring_view what, std::wstring_view unit) {
  return ed::numberRangeFault(v, lo, hi, std::wstring(what), std::wstring(unit));
}

std::wstring TypedCountFault(long long n, long long lo, long long hi, std::wstring_view what) {
  // Both ends are inclusive. The message always cites kMaxLaidComponents, whatever lo and hi are.
  if (n >= lo && n <= hi) return {};
  return std::wstring(what) + std::to_wstring(n) + L"超出" + std::to_wstring(lo) + L"～" + std::to_wstring(hi) +
         L"，一次布置不能超过" + std::to_wstring(kMaxLaidComponents) + L"个构件";
}

std::wstring TypedNumberFault(std::wstring_view text, double& v, std::wstring_view what) {
  // v is written only on success and is left untouched on failure.
  if (const auto n = os::numberFromText(text)) {
    v = *n;
    return {};
  }
  return std::wstring(what) + L"\"" + std::wstring(text) + L"\"不是一个数";
}

std::wstring CountTextFault(std::wstring_view text, long long lo, long long hi, long long& n, std::wstring_view what) {
  const auto whole = os::wholeFromText(text);
  // n is written only when the whole number lies within lo to hi.
  if (!whole) return std::wstring(what) + L"\"" + std::wstring(text) + L"\"不是整数";
  if (*whole < lo || *whole > hi)
    return std::wstring(what) + L"\"" + std::wstring(text) + L"\"超出" + std::to_wstring(lo) + L"～" +
           std::to_wstring(hi);
  n = *whole;
  return {};
}

std::wstring BaseElevationFault(std::wstring_view value, double floorHeight, double& z) {
  if (value.empty()) {
    z = 0;
    return {};
  }
  if (value == L"层高") {  // the word exactly: "层高 " or "层高-100" is no number either
    z = floorHeight;
    return {};
  }
  double v = 0;
  std::wstring fault = TypedNumberFault(value, v, L"底标高");
  // The length check runs only on a parsed number; on any fault z keeps its old value.
  if (fault.empty()) fault = TypedLengthFault(v, L"底标高");
  if (fault.empty()) z = v;
  return fault;
}
