/*
 * Reads the project's 007.DB floor table into FloorEntry rows, checks each named row against the
 * count, height and unique-name rule, and stacks the named floors into base elevations. The stack
 * is first built in table order; when a basement follows an above-ground floor, it is rebuilt in
 * 标高 order if every 标高 reads and agrees with the new bases. Problems make the list unusable, while
 * 标高 disagreements only add notes. FloorLevelsOf, SayFloorListProblems, SayFloorElevNotes and
 * ReportFloorList all work from a FloorList that ReadFloorList has filled.
 */
#include "module/model/floor_list.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <unordered_map>

#include "module/toolkit/project_paths.h"
#include "module/toolkit/table_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"

namespace {

constexpr int kMostIdenticalFloors = 200;
// A 标高 this close to the stack agrees with it.
constexpr double kElevTolerance = 0.5;

// 相同层: digits only, 1 to 200.
bool identicalCount(const std::wstring& text, int& n) {
  // The trimmed text may hold at most three digits, and value_or(0) turns a failed read into 0,
  // which the range check refuses: "007" reads as 7, while "1000" fails on length.
  const std::wstring t = TrimWhite(text);
  if (t.empty() || t.size() > 3) return false;
  for (wchar_t c : t)
    if (c < L'0' || c > L'9') return false;
  n = static_cast<int>(os::wholeFromText(t).value_or(0));
  return n >= 1 && n <= kMostIdenticalFloors;
}

std::wstring numberText(double v) {
  // Trailing zeros and a bare point are dropped only when PrecStr's text holds a point, so 3.500
  // becomes 3.5 and 12.000 becomes 12.
  std::wstring s = PrecStr(v, 3);
  if (s.find(L'.') != std::wstring::npos) {
    while (!s.empty() && s.back() == L'0') s.pop_back();
    if (!s.empty() && s.back() == L'.') s.pop_back();
  }
  return s;
}

std::wstring rowText(const FloorEntry& f) {
  return L"007.DB第" + std::to_wstring(f.row) + L"行[" + f.name + L"]的";
}

// The bottom of the stack: every basement (层高 below 0) below 0.
double stackBase(const std::vector<FloorEntry>& rows, const std::vector<size_t>& order,
                 const std::vector<double>& signedHeight) {
  // The stack starts below 0 by the full height of every basement: one basement of 层高 -4 and
  // another of -3 counted twice start it at -10.
  double start = 0;
  for (size_t i : order)
    if (signedHeight[i] < 0) start += rows[i].count * signedHeight[i];
  return start;
}

// Each floor's base, the floors stacked in that order from start up.
void stackUp(std::vector<FloorEntry>& rows, const std::vector<size_t>& order, double start) {
  // Heights here are |层高|, so from a start of -10, rows B2(-4×1), B1(-3×2) and F1(3×1) get bases
  // -10, -6 and 0.
  for (size_t i : order) {
    rows[i].base = start;
    start += rows[i].count * rows[i].height;
  }
}

// The first basement that stands above a floor in that order, and that floor.
std::pair<const FloorEntry*, const FloorEntry*> basementAbove(const std::vector<FloorEntry>& rows,
                                                              const std::vector<size_t>& order,
                                                              const std::vector<double>& signedHeight) {
  // A row whose 层高 failed to read holds 0 here and counts as neither a floor nor a basement.
  const FloorEntry* floor = nullptr;
  for (size_t i : order) {
    if (signedHeight[i] > 0 && !floor) floor = &rows[i];
    if (signedHeight[i] < 0 && floor) return {&rows[i], floor};
  }
  return {nullptr, nullptr};
}

}  // namespace

const FloorEntry* FloorList::find(const std::wstring& floor) const {
  // Nameless rows are skipped, and among duplicate names the earliest row wins.
  for (const FloorEntry& f : rows)
    if (!f.name.empty() && f.name == floor) return &f;
  return nullptr;
}

void ReadFloorList(FloorList& out) {
  // The list is reset first, so a missing file or a table without fields leaves readable false and
  // no rows.
  out = FloorList{};
  const std::wstring path = FloorTablePath();
  if (!os::isFile(path)) return;
  tablelib::Table t(path);
  if (tablelib::FieldCount(t) <= 0) return;
  out.readable = true;
  const bool hasCount = tablelib::FindField(t, L"相同层");
  const bool hasElev = tablelib::FindField(t, L"标高");
  // The numbering counts every row, nameless ones included, so messages point at the table's own
  // rows.
  int row = 0;
  for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) {
    FloorEntry f;
    f.row = ++row;
    f.name = tablelib::FieldAsString(t, L"楼层");
    f.countText = hasCount ? tablelib::FieldAsString(t, L"相同层") : L"1";
    f.heightText = tablelib::FieldAsString(t, L"层高");
    f.elevText = hasElev ? tablelib::FieldAsString(t, L"标高") : L"";
    f.concrete = tablelib::FieldAsString(t, L"砼强度等级");
    f.mortar = tablelib::FieldAsString(t, L"砌筑砂浆");
    out.rows.push_back(std::move(f));
  }

  // The rule, row by row; a row without a name is no floor.
  std::unordered_map<std::wstring, int> firstRow;
  std::vector<double> signedHeight(out.rows.size(), 0.0);
  for (size_t i = 0; i < out.rows.size(); ++i) {
    FloorEntry& f = out.rows[i];
    if (f.name.empty()) continue;
    if (!identicalCount(f.countText, f.count)) {
      out.problems.push_back(rowText(f) + L"相同层\"" + f.countText + L"\"不是1到" +
                             std::to_wstring(kMostIdenticalFloors) + L"之间的整数。");
      // A bad count still stacks as 1, so later bases stay defined while the problem makes the
      // list unusable.
      f.count = 1;
    }
    double h = 0;
    if (!ReadWholeNumber(f.heightText, h) || h == 0) {
      out.problems.push_back(rowText(f) + L"层高\"" + f.heightText + L"\"不是不等于0的数。");
      // A bad or zero height stacks as 0.
      h = 0;
    }
    signedHeight[i] = h;
    f.height = std::fabs(h);
    // try_emplace keeps the first row's number, so every later repeat is reported against that
    // first row.
    auto [it, fresh] = firstRow.try_emplace(f.name, f.row);
    if (!fresh)
      out.problems.push_back(L"007.DB中楼层[" + f.name + L"]出现了两次(第" + std::to_wstring(it->second) + L"行和第" +
                             std::to_wstring(f.row) + L"行)。");
  }

  // The stack: the basements below 0, then every floor in table order
  // (bottom to top), or, where a basement is listed above a floor, in the
  // order of their 标高 when those stack so.
  std::vector<size_t> order;
  for (size_t i = 0; i < out.rows.size(); ++i)
    if (!out.rows[i].name.empty()) order.push_back(i);
  const double start = stackBase(out.rows, order, signedHeight);
  // Bases are stacked even when there are problems; only the reordering and the 标高 notes below
  // wait for a clean list.
  stackUp(out.rows, order, start);
  if (!out.problems.empty()) return;
  if (const auto [basement, floor] = basementAbove(out.rows, order, signedHeight); basement) {
    std::vector<double> elev(out.rows.size(), 0.0);
    bool stacks = true;
    // Every named floor needs a readable 标高; if one is missing, the table order stays and the
    // problem is reported.
    for (size_t i : order) stacks = stacks && ReadWholeNumber(TrimWhite(out.rows[i].elevText), elev[i]);
    if (stacks) {
      // stable_sort keeps table order among equal 标高. Each restacked base must then lie within 0.5
      // of its 标高, and the new order must no longer list a basement above a floor.
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return elev[a] < elev[b]; });
      stackUp(out.rows, order, start);
      for (size_t i : order) stacks = stacks && std::fabs(elev[i] - out.rows[i].base) <= kElevTolerance;
      stacks = stacks && !basementAbove(out.rows, order, signedHeight).first;
    }
    if (!stacks) {
      stackUp(out.rows, order, start);
      out.problems.push_back(rowText(*basement) + L"层高为负(地下层)，却列在地上楼层[" + floor->name + L"]之后，" +
                             L"楼层表的标高也排不出各楼层的上下次序：请把楼层自下而上列出(地下层在前)，或给每个楼层填上标高。");
      return;
    }
    out.elevNotes.push_back(L"007.DB的楼层未按自下而上的次序列出：工程量计算、全楼三维和贯通管按各楼层的标高叠放它们。");
    return;
  }
  // With table order kept, any non-empty 标高 that fails to read or lies more than 0.5 from its base
  // gets a note: 标高 3.8 against base 3 says 3 is used.
  for (const FloorEntry& f : out.rows) {
    if (f.name.empty() || TrimWhite(f.elevText).empty()) continue;
    double e = 0;
    if (ReadWholeNumber(f.elevText, e) && std::fabs(e - f.base) <= kElevTolerance) continue;
    out.elevNotes.push_back(rowText(f) + L"标高\"" + f.elevText + L"\"与其下各楼层层高×相同层叠放出的标高" +
                            numberText(f.base) + L"不符：工程量计算、全楼三维和贯通管都按" + numberText(f.base) +
                            L"计算，楼层表的标高未用。");
  }
}

bool FloorLevelsOf(const FloorList& list, const std::wstring& floor, double& height, double& base) {
  height = 0;
  base = 0;
  const FloorEntry* f = list.find(floor);
  if (!f) return false;
  // A broken list falls back to the row's texts: a 层高 of -3 gives height 3, and an unreadable 标高
  // gives base 0.
  if (list.usable()) {
    height = f->height;
    base = f->base;
    return true;
  }
  // The rule is broken: the row's own values, a text that is no number as 0.
  auto number = [](const std::wstring& text) { return os::numberFromText(text).value_or(0.0); };
  height = std::fabs(number(f->heightText));
  base = number(f->elevText);
  return true;
}

bool SayFloorListProblems(const FloorList& list, const std::wstring& what) {
  if (list.problems.empty()) return true;
  for (const std::wstring& p : list.problems) ed::printText(L"\n" + p);
  ed::printText(L"\n" + what + L"需要正确的楼层表，未进行。\n");
  return false;
}

void SayFloorElevNotes(const FloorList& list) {
  for (const std::wstring& n : list.elevNotes) ed::printText(L"\n" + n + L"\n");
}

// With problems, ReadFloorList returns before writing any notes, so notes are printed only for a
// clean list.
void ReportFloorList() {
  FloorList list;
  ReadFloorList(list);
  for (const std::wstring& p : list.problems) ed::printText(L"\n" + p);
  if (!list.problems.empty()) ed::printText(L"\n楼层表改正之前，工程量计算、全楼三维和贯通管都不会进行。\n");
  SayFloorElevNotes(list);
}
