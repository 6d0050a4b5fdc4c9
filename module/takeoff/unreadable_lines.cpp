/*
 * Decides, line by line, whether the text of a table field can be read as its kind of line, and
 * reports each line that cannot as a run failure naming the table, the one-based row, the
 * component and the field. CheckFloorGjTableLines walks a floor's component records through
 * CheckFieldLines. CheckFieldLines trims each line, skips blank ones and asks isUnreadable.
 * isUnreadable tests for damaged characters first and then for the shape of the kind, using
 * formulaPairs for formulas.
 */
#include "module/takeoff/unreadable_lines.h"

#include "module/takeoff/result_tables.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/strings.h"

namespace {

// A formula whose references or brackets do not pair cannot be evaluated as
// written: "{name}", "[name]" and "(...)" each close in order, not nested
// within a reference.
bool formulaPairs(std::wstring_view formula) {
  // inRef holds the closing character awaited inside a reference, and 0 outside one; parentheses
  // inside a reference are passed over.
  wchar_t inRef = 0;
  int depth = 0;
  for (wchar_t c : formula) {
    if (inRef) {
      if (c == inRef) inRef = 0;
      else if (c == L'{' || c == L'[' || c == L'}' || c == L']') return false;
      continue;
    }
    if (c == L'{') inRef = L'}';
    else if (c == L'[') inRef = L']';
    else if (c == L'}' || c == L']') return false;
    else if (c == L'(') ++depth;
    else if (c == L')' && --depth < 0) return false;
  }
  return !inRef && depth == 0;
}

bool isUnreadable(std::wstring_view line, LineKind kind) {
  if (IsDamagedText(line)) return true;
  switch (kind) {
    case LineKind::RuleItem: {
      // The sixth field on is the formula (it may hold "=" itself).
      size_t fields = 1, formulaAt = 0;
      // fields reaches 6 at the fifth "=", so formulaAt points just after it: in
      // "a=b=c=d=e=x*(y+1)" the formula is "x*(y+1)", and any later "=" stays part of the formula.
      for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == L'=' && ++fields == 6) formulaAt = i + 1;
      return fields < 6 || !formulaPairs(line.substr(formulaAt));
    }
    case LineKind::Parameter:
      return line.find(L'=') == std::wstring_view::npos;
    case LineKind::NormText: {
      // line is never empty here, because CheckFieldLines skips blank lines after trimming them.
      if (line.front() == L'[' && line.back() == L']') return false;
      const size_t eq = line.find(L'=');
      if (eq == std::wstring_view::npos) return true;
      return line.substr(0, eq) == L"公式" && !formulaPairs(line.substr(eq + 1));
    }
  }
  return false;
}

}  // namespace

bool IsDamagedText(std::wstring_view text) {
  for (wchar_t c : text)
    if (c == L'\uFFFD' || (c < 0x20 && c != L'\t' && c != L'\r' && c != L'\n')) return true;
  return false;
}

bool CheckFieldLines(const std::wstring& table, int row, const std::wstring& name, const std::wstring& field,
                     const std::wstring& text, LineKind kind) {
  if (text.empty()) return true;
  StringArray lines;
  SplitLines(text, lines);
  bool ok = true;
  // Every bad line is reported, not only the first, and each one sets ok to false.
  for (const std::wstring& raw : lines) {
    const std::wstring line = TrimWhite(raw);
    if (line.empty() || !isUnreadable(line, kind)) continue;
    NoteRunFailure(L"\n无法读取" + ShownPath(table) + L"第" + std::to_wstring(row) + L"行[" + name + L"]的" + field + L"：\"" +
                   line + L"\"，此行的工程量无法计算。\n");
    ok = false;
  }
  return ok;
}

bool CheckFloorGjTableLines(const std::wstring& table, const FloorGjTable& floorTable) {
  bool ok = true;
  const bool hasParams = floorTable.fieldIndex(L"参数") >= 0, hasNorms = floorTable.fieldIndex(L"定额") >= 0;
  // The row numbers given to the messages are one-based, and a field the table does not have is
  // not checked at all.
  for (int r = 0; r < floorTable.recordCount(); ++r) {
    const std::wstring& name = floorTable.value(r, L"构件名称");
    if (hasParams && !CheckFieldLines(table, r + 1, name, L"参数", floorTable.value(r, L"参数"), LineKind::Parameter))
      ok = false;
    if (hasNorms && !CheckFieldLines(table, r + 1, name, L"定额", floorTable.value(r, L"定额"), LineKind::NormText))
      ok = false;
  }
  return ok;
}
