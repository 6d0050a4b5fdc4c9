#include "module/model/record_lines.h"

#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"

namespace {

constexpr std::wstring_view kMarker = kXdataContinuation;

bool isText(const cad::TypedValue& v) { return v.code == cad::xd::kString || v.code == cad::xd::kHandle; }

// Whether a record's text is a whole line: no line break in it, and it does
// not run on into the next record. A plain loop: a search for either of two
// characters would call a search of the pair for every character.
bool wholeLine(std::wstring_view text) {
  for (const wchar_t c : text)
    if (c == L'\r' || c == L'\n') return false;
  return text.size() < kMarker.size() || !SameShortText(text.substr(text.size() - kMarker.size()), kMarker);
}

// Whether the first and last lines of a group leave nothing to trim.
bool untrimmed(std::wstring_view head, std::wstring_view tail) {
  return !head.empty() && !tail.empty() && !IsWhite(head.front()) && !IsWhite(tail.back());
}

}  // namespace

bool ViewXdataLines(const cad::DbObject* obj, std::wstring_view app, std::vector<std::wstring_view>& lines) {
  lines.clear();
  if (!obj) return true;
  // Whether the lines of the group that began at `first` (none, or a first
  // and last line with nothing to trim) are what a read of it gives.
  auto wholeGroup = [&](size_t first) { return lines.size() == first || untrimmed(lines[first], lines.back()); };
  bool in = false;
  size_t first = 0;
  for (const cad::TypedValue& v : obj->xDataView()) {
    if (v.code == cad::xd::kAppName) {
      if (in && !wholeGroup(first)) return false;
      in = SameShortText(v.view(), app);
      first = lines.size();
      continue;
    }
    if (!in || !isText(v)) continue;
    const std::wstring_view text = v.view();
    if (!wholeLine(text)) return false;
    lines.push_back(text);
  }
  return !in || wholeGroup(first);
}

namespace {

// The record of the first line of the application's data, read in place:
// false when the reader must read it (the first group's records are not
// its lines, or it holds none); true with the record, or null when there is
// no group and so no line.
bool firstLineRecord(const cad::DbObject* obj, std::wstring_view app, const cad::TypedValue*& record) {
  record = nullptr;
  const auto all = obj->xDataView();
  size_t at = 0;
  while (at < all.size() && !(all[at].code == cad::xd::kAppName && SameShortText(all[at].view(), app))) ++at;
  if (at == all.size()) return true;
  const cad::TypedValue* first = nullptr;
  const cad::TypedValue* last = nullptr;
  for (++at; at < all.size() && all[at].code != cad::xd::kAppName; ++at) {
    if (!isText(all[at])) continue;
    if (!wholeLine(all[at].view())) return false;
    if (!first) first = &all[at];
    last = &all[at];
  }
  if (!first || !untrimmed(first->view(), last->view())) return false;
  record = first;
  return true;
}

}  // namespace

std::wstring FirstXdataLine(const cad::DbObject* obj, std::wstring_view app) {
  if (!obj) return {};
  const cad::TypedValue* record = nullptr;
  if (!firstLineRecord(obj, app, record)) return GetXdataFirstLine(obj, std::wstring(app));
  return record ? std::wstring(record->view()) : std::wstring();
}

const cad::TypedValue* FirstXdataLineRecord(const cad::DbObject* obj, std::wstring_view app) {
  const cad::TypedValue* record = nullptr;
  return obj && firstLineRecord(obj, app, record) ? record : nullptr;
}
