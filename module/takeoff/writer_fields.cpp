/*
 * Cuts field text into lines and separator pieces as string views without copying, and reads a
 * leading number. The views point into the caller's text and are valid only while that text lives.
 */
#include "module/takeoff/writer_fields.h"

#include <algorithm>
#include <cwchar>

#include "module/toolkit/strings.h"
#include "module/toolkit/suite_call.h"

namespace writerio {

void LinesOf(std::wstring_view text, std::vector<std::wstring_view>& out) {
  out.clear();
  if (text.empty()) return;
  text = TrimWhiteView(text);
  for (size_t start = 0;;) {
    const size_t pos = text.find(L"\r\n", start);
    if (pos == std::wstring_view::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, pos - start));
    // start steps past both characters of "\r\n", so two pairs in a row give an empty line between
    // them.
    start = pos + 2;
  }
}

void PiecesOf(std::wstring_view text, wchar_t sep, std::vector<std::wstring_view>& out) {
  out.clear();
  if (text.empty()) return;
  text = TrimWhiteView(text);
  // The pieces are short: one walk over the characters.
  const wchar_t* const begin = text.data();
  const wchar_t* const end = begin + text.size();
  const wchar_t* start = begin;
  for (const wchar_t* p = begin; p != end; ++p)
    if (*p == sep) {
      out.emplace_back(start, static_cast<size_t>(p - start));
      start = p + 1;
    }
  // The piece after the last separator is always added, so "a,,b," gives "a", "", "b" and "".
  out.emplace_back(start, static_cast<size_t>(end - start));
}

double NumberOf(std::wstring_view text) { return ReadNumber(text); }

}  // namespace writerio
