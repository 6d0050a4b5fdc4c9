#include "module/model/record_lines.h"

#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"

bool ViewXdataLines(const cad::DbObject* obj, std::wstring_view app, std::vector<std::wstring_view>& lines) {
  lines.clear();
  if (!obj) return true;
  static constexpr std::wstring_view kMarker = kXdataContinuation;
  // Whether the lines of the group that began at `first` (none, or a first
  // and last line with nothing to trim) are what a read of it gives.
  auto wholeGroup = [&](size_t first) {
    if (lines.size() == first) return true;
    const std::wstring_view head = lines[first], tail = lines.back();
    return !head.empty() && !tail.empty() && !IsWhite(head.front()) && !IsWhite(tail.back());
  };
  bool in = false;
  size_t first = 0;
  for (const cad::TypedValue& v : obj->xDataView()) {
    if (v.code == cad::xd::kAppName) {
      if (in && !wholeGroup(first)) return false;
      in = SameShortText(v.view(), app);
      first = lines.size();
      continue;
    }
    if (!in || (v.code != cad::xd::kString && v.code != cad::xd::kHandle)) continue;
    const std::wstring_view text = v.view();
    // A plain loop: a search for either of two characters would call a
    // search of the pair for every character.
    for (const wchar_t c : text)
      if (c == L'\r' || c == L'\n') return false;
    if (text.size() >= kMarker.size() && SameShortText(text.substr(text.size() - kMarker.size()), kMarker)) return false;
    lines.push_back(text);
  }
  return !in || wholeGroup(first);
}
