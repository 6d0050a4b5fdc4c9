#include "module/takeoff/linear_runs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cwchar>
#include <exception>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "module/takeoff/calc_items.h"
#include "module/takeoff/formula_eval.h"
#include "module/takeoff/kind_dispatch.h"
#include "module/takeoff/number_texts.h"
#include "module/takeoff/result_tables.h"
#include "module/toolkit/shown_path.h"
#include "module/takeoff/gj_buckets.h"
#include "module/takeoff/takeoff_state.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/os/number_text.h"
#include "platform/os/worker.h"

namespace {

using namespace std::string_view_literals;

// Parameter lines as named values, each value cut at its first ":" (the
// choices that follow it).
void paramLists(const std::wstring& text, StringArray& names, StringArray& values) {
  names.clear();
  values.clear();
  StringArray lines;
  SplitLines(text, lines);
  for (const std::wstring& line : lines) {
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    std::wstring v = line.substr(eq + 1);
    size_t colon = v.find(L':');
    if (colon != std::wstring::npos) v.erase(colon);
    names.push_back(line.substr(0, eq));
    values.push_back(v);
  }
}

// Calls f with each line of an application's value as the xdata line
// readers split it: the value trimmed of white space at both ends, then cut
// at every "\r\n" (nothing for a blank value).
template <class F>
void eachXdataLine(std::wstring_view value, F&& f) {
  value = TrimWhiteView(value);
  if (value.empty()) return;
  for (size_t start = 0;;) {
    const size_t at = value.find(L"\r\n", start);
    if (at == std::wstring_view::npos) {
      f(value.substr(start));
      return;
    }
    f(value.substr(start, at - start));
    start = at + 2;
  }
}

// The value of a line name=value when its name is key.
bool lineValue(std::wstring_view line, std::wstring_view key, std::wstring_view& value) {
  const size_t eq = line.find(L'=');
  if (eq == std::wstring_view::npos || line.substr(0, eq) != key) return false;
  value = line.substr(eq + 1);
  return true;
}

// Whether an item of an xdata group is a line as it stands: not empty, no
// line break in it, no white space at its ends, not going on in the next.
bool isPlainItem(std::wstring_view text, std::wstring_view marker) {
  if (text.empty() || text.ends_with(marker) || HasLineBreak(text)) return false;
  // Not empty: trimmed as it stands when neither end is white space.
  return !IsWhite(text.front()) && !IsWhite(text.back());
}

// What a run has named once: formulas that could not be evaluated and
// numbers without a record, each by floor, kind, number and item or number.
std::unordered_set<std::wstring>& runReports() {
  static std::unordered_set<std::wstring> reported;
  return reported;
}

// The item flags (定额, 项) of the items evaluated since the run began.
std::unordered_set<std::wstring>& runItemFlags() {
  static std::unordered_set<std::wstring> flags;
  return flags;
}

// Names a formula the base library could not evaluate for the current record
// (once per floor, kind, number and item) and fails the run: its quantity
// would be 0.
void reportFormulaFailure(const CalcItemParts& item, std::wstring_view handle, const std::wstring& expression) {
  const std::wstring& kind = g_floorGjTable->field(L"构件名称");
  const std::wstring& number = g_floorGjTable->field(L"编号");
  if (!runReports().insert(L"f\n" + g_runFloorName + L"\n" + kind + L"\n" + number + L"\n" + item.section).second)
    return;
  NoteRunFailure(L"\n[" + g_runFloorName + L"]" + kind + L" " + number + L"(图元" + std::wstring(handle) +
                 L"): 构件库[" + kind + L"]的计算项[" + item.section + L"]" + item.flag + L":" + item.type +
                 L"的公式\"" + item.formula + L"\"无法计算(" + expression +
                 L"：除以零、溢出或结果不是有限数)，此项无法计价。\n");
}

// Whether the library gives the kind any calculation rule of the rule set:
// a kind without one is not priced whatever its records.
bool kindIsPriced(const std::wstring& kind) {
  const std::wstring key = kind + L":";
  for (const std::wstring& item : g_libRuleItems)
    if (item.compare(0, key.size(), key) == 0) return true;
  return false;
}

// Names the measured components of the kind whose number has no record in
// the floor table (floor, kind, number, how many, the first handles): they
// would be left out of the estimate. The run fails unless the kind is not
// priced at all.
void reportNumbersWithoutRecord(const std::wstring& kind, const StringArray& numbers, const std::vector<GjData>& data) {
  constexpr size_t kHandlesShown = 3;
  const std::unordered_set<std::wstring> recorded(numbers.begin(), numbers.end());
  std::vector<std::wstring> order;
  std::unordered_map<std::wstring, std::pair<int, std::wstring>> missing;
  for (const GjData& d : data) {
    if (d.attrCount < 2 || d.number.empty() || recorded.count(d.number)) continue;
    auto [it, fresh] = missing.try_emplace(d.number, 0, std::wstring());
    if (fresh) order.push_back(d.number);
    auto& [count, handles] = it->second;
    if (static_cast<size_t>(count) < kHandlesShown) handles += (count ? L"、" : L"") + d.handle;
    else if (static_cast<size_t>(count) == kHandlesShown) handles += L"…";
    ++count;
  }
  if (order.empty()) return;
  const bool priced = kindIsPriced(kind);
  for (const std::wstring& number : order) {
    if (!runReports().insert(L"n\n" + g_runFloorName + L"\n" + kind + L"\n" + number).second) continue;
    const auto& [count, handles] = missing[number];
    const std::wstring text = L"\n[" + g_runFloorName + L"]" + kind + L" " + number + L": 图中有" +
                              std::to_wstring(count) + L"个构件(图元" + handles + L")的编号在构件表中没有行，";
    if (priced)
      NoteRunFailure(text + L"无法计价；请先运行GjRebuildAll把它们写入构件表。\n");
    else
      ed::printText(text + L"此类构件没有计算规则，不计价。\n");
  }
}

// A parameter that gives a size, a thickness, a section, a weight, an
// elevation or a count: its value goes into the arithmetic of the items.
bool isSizeParam(std::wstring_view name) {
  for (std::wstring_view unit : {L"(mm)"sv, L"(mm2)"sv, L"(kg)"sv, L"标高"sv})
    if (name.ends_with(unit)) return true;
  return name == L"B"sv || name == L"H"sv || name == L"D"sv || name == L"根数"sv || name == L"导线根数"sv;
}

// Whether a size value can be read as the items read it: a number, or a
// value that stands for none or for the floor's height.
bool isSizeValue(const std::wstring& value) {
  const std::wstring v = TrimWhite(value);
  double x = 0;
  return v.empty() || v == L"默认" || v == L"层高" || ReadWholeNumber(v, x);
}

// Names every size parameter of the current record whose value is no number
// (table, row, text), once per run, and fails the run: the item would read
// it as 0, or carry the text into the name of its norm.
void checkSizeParams(const StringArray& names, const StringArray& values) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!isSizeParam(names[i]) || isSizeValue(values[i])) continue;
    const std::wstring table = FloorGjTablePath(g_runFloorName);
    const std::wstring row = std::to_wstring(g_floorGjTable->current + 1);
    if (!runReports().insert(L"p\n" + table + L"\n" + row + L"\n" + names[i]).second) continue;
    NoteRunFailure(L"\n" + ShownPath(table) + L"第" + row + L"行[" + g_floorGjTable->field(L"构件名称") + L" " +
                   g_floorGjTable->field(L"编号") + L"]的参数\"" + names[i] + L"=" + values[i] +
                   L"\"不是数，此构件无法计价。\n");
  }
}

}  // namespace

void ForgetRunReports() {
  runReports().clear();
  runItemFlags().clear();
}

bool RunEvaluatedItemsOf(const std::wstring& flag) { return runItemFlags().count(flag) > 0; }

bool IsRunType(const std::wstring& type) { return type == L"斜管" || type == L"立管" || type == L"贯通管"; }

double MeasuredRunLength(const MeasuredGj& gj) {
  const GjData& d = *gj.data;
  // A region's stand-in for the parts of a cut run carries their length.
  if (g_gjBuckets && !g_gjBuckets->runLengths.empty()) {
    auto it = g_gjBuckets->runLengths.find(d.id);
    if (it != g_gjBuckets->runLengths.end()) return it->second;
  }
  return LinearRunLength(d.type, GetOutlineLength(gj.vertices, gj.bulges), d.startElev, d.endElev);
}

namespace {

// The data ReadGjDataOpen reads from an entity's extended data, into out
// as it was left clear. Touches nothing but its arguments and its own
// scratch, so that entities already open may be read on any thread.
void readGjXdata(std::span<const cad::TypedValue> xdata, GjData& out, TextNumbers* elevations) {
  // The groups of the applications, each read as the xdata line readers
  // read a value: its items (a record ending in the continuation marker goes
  // on in the next), trimmed, split into lines. Where an application has
  // several groups, their lines follow one another.
  enum class App { None, Number, Attrs, Special, Own };
  auto number = [elevations](std::wstring_view v) { return elevations ? elevations->of(v) : ReadNumber(v); };
  bool haveNumber = false, haveType = false, haveStart = false, haveEnd = false, haveElev = false;
  auto take = [&](App app, std::wstring_view line) {
    switch (app) {
      case App::None: break;
      case App::Number:
        if (!haveNumber) out.number.assign(line);
        haveNumber = true;
        break;
      case App::Attrs:
        if (out.attrCount++ == 0) out.handle.assign(line);
        break;
      case App::Special: {
        std::wstring_view v;
        if (!haveType && lineValue(line, L"类型"sv, v)) {
          out.type.assign(v);
          haveType = true;
        } else if (!haveStart && lineValue(line, L"起点标高"sv, v)) {
          out.startElev = number(v);
          haveStart = true;
        } else if (!haveEnd && lineValue(line, L"终点标高"sv, v)) {
          out.endElev = number(v);
          haveEnd = true;
        } else if (!haveElev && lineValue(line, L"标高"sv, v)) {
          out.elev = number(v);
          haveElev = true;
        }
        break;
      }
      case App::Own: out.own.emplace_back(line); break;
    }
  };
  // A group's items are its lines as they stand when none goes on in the
  // next, none holds a line break and none is empty or begins or ends with
  // white space (what the joining and trimming would change); any other
  // group is joined and split as the line readers do.
  thread_local std::vector<std::wstring_view> items;
  thread_local std::wstring value;
  bool plain = true;
  const std::wstring_view marker(kXdataContinuation);
  auto finish = [&](App app) {
    if (app == App::None) return;
    if (plain) {
      for (std::wstring_view item : items) take(app, item);
      return;
    }
    value.clear();
    for (std::wstring_view text : items) {
      if (text.size() >= marker.size() && text.substr(text.size() - marker.size()) == marker)
        value.append(text.substr(0, text.size() - marker.size()));
      else
        (value += text) += L"\r\n";
    }
    eachXdataLine(value, [&](std::wstring_view line) { take(app, line); });
  };
  App app = App::None;
  for (const cad::TypedValue& v : xdata) {
    if (v.code == cad::xd::kAppName) {
      finish(app);
      static const std::wstring_view numberApp(kXdataNumber), attrsApp(kXdataAttrs), specialApp(kXdataSpecial),
          ownApp(kXdataExternalGj);
      const std::wstring_view name = v.view();
      app = name == numberApp ? App::Number
            : name == attrsApp ? App::Attrs
            : name == specialApp ? App::Special
            : name == ownApp ? App::Own
                             : App::None;
      items.clear();
      plain = true;
    } else if (app != App::None && (v.code == cad::xd::kString || v.code == cad::xd::kHandle)) {
      const std::wstring_view text = v.view();
      if (plain) plain = isPlainItem(text, marker);
      items.push_back(text);
    }
  }
  finish(app);
}

// Whether an open entity is a block reference, and where it is inserted.
void readPlace(const cad::Entity& ent, GjData& out) {
  // (No class derives from a block reference: its kind says what it is.)
  if (ent.kind() == cad::Kind::BlockReference) {
    out.block = true;
    out.position = static_cast<const cad::BlockReference&>(ent).position();
  }
}

}  // namespace

void ReadGjDataOpen(const cad::Entity* ent, GjData& out, TextNumbers* elevations) {
  out.readable = ent != nullptr;
  out.block = false;
  out.position = {};
  out.number.clear();
  out.handle.clear();
  out.attrCount = 0;
  out.type.clear();
  out.startElev = out.endElev = out.elev = 0;
  out.own.clear();
  out.firstVertex = out.vertexCount = 0;
  if (!ent) return;
  readPlace(*ent, out);
  readGjXdata(ent->xDataView(), out, elevations);
}

void ReadGjData(cad::ObjectId id, GjData& out) {
  out.id = id;
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  ReadGjDataOpen(ent.get(), out);
}

void KindEntities::outlineOf(const GjData& gj, PointList& vertices, BulgeList& vertexBulges) const {
  vertices.assign(points.begin() + gj.firstVertex, points.begin() + gj.firstVertex + gj.vertexCount);
  vertexBulges.assign(bulges.begin() + gj.firstVertex, bulges.begin() + gj.firstVertex + gj.vertexCount);
}

double LinearRunLength(const std::wstring& type, double planLength, double startElev, double endElev) {
  double dz = endElev - startElev;
  if (type == L"斜管") return std::sqrt(dz * dz + planLength * planLength);
  if (type == L"立管" || type == L"贯通管") return std::fabs(dz);
  return 0;
}

namespace {

// Reads the extended data of a kind's entities into their GjData while the
// entities are still being opened: a worker takes chunks in order as they
// are opened, and the opening thread, once it has opened them all, takes
// the chunks left. Nothing is written into the drawing meanwhile, so the
// data read stays as it is; each entity is read by one thread.
class KindXdataReader {
 public:
  KindXdataReader(std::vector<GjData>& data, const std::vector<std::span<const cad::TypedValue>>& views)
      : data_(data), views_(views), chunks_((data.size() + kChunk - 1) / kChunk) {
    if (data.size() >= kLeastForWorker) worker_.start([this] {
        // A floor's runs come in a few elevations.
        TextNumbers elevations(ReadNumber);
        readChunks(elevations);
      });
  }
  // Left early (the opening failed): the worker reads no chunk not opened.
  ~KindXdataReader() { opened_.end(); }
  KindXdataReader(const KindXdataReader&) = delete;
  KindXdataReader& operator=(const KindXdataReader&) = delete;

  // Entities [0, n) are open and their views set.
  void opened(size_t n) {
    if (n % kChunk == 0 || n == data_.size()) opened_.made((n + kChunk - 1) / kChunk);
  }
  // Reads what the worker has not taken, then waits for it (passing on
  // what it threw).
  void finish() {
    opened_.made(chunks_);
    TextNumbers elevations(ReadNumber);
    readChunks(elevations);
    worker_.join();
  }

  static constexpr size_t kChunk = 512;
  // Fewer entities are read by the opening thread alone.
  static constexpr size_t kLeastForWorker = 4 * kChunk;

 private:
  void readChunks(TextNumbers& elevations) {
    for (;;) {
      const size_t c = next_.fetch_add(1, std::memory_order_relaxed);
      // The worker sleeps until its chunk is opened.
      if (c >= chunks_ || !opened_.waitFor(c)) return;
      const size_t begin = c * kChunk, end = std::min(data_.size(), begin + kChunk);
      for (size_t i = begin; i < end; ++i)
        if (data_[i].readable) readGjXdata(views_[i], data_[i], &elevations);
    }
  }

  std::vector<GjData>& data_;
  const std::vector<std::span<const cad::TypedValue>>& views_;
  const size_t chunks_;
  std::atomic<size_t> next_{0};
  // Chunks opened, taken by whichever thread comes first.
  os::ChunkRing opened_;
  os::Worker worker_;
};

}  // namespace

bool CollectKindEntities(StringArray& doneKinds, const std::wstring& kind, const GjFilterFn& filter,
                         std::vector<int>& records, KindEntities& entities) {
  StringArray numbers;
  FindFloorGjRecords(kind, numbers, records);
  doneKinds.push_back(kind);
  std::vector<GjData>& data = entities.data;
  data.clear();
  entities.points.clear();
  entities.bulges.clear();
  if (!g_gjBuckets) return false;
  int slot = GjKindSlot(kind);
  if (slot <= 0 || g_gjBuckets->slots[slot].empty()) return false;
  const std::vector<cad::ObjectId>& ids = g_gjBuckets->slots[slot];
  const size_t n = ids.size();
  // Every entity read, then those the calculator measures kept in order.
  data.resize(n);
  // Room for two vertices an entity (a run's outline), so that the lists
  // mostly do not move while they grow.
  entities.points.reserve(2 * n);
  entities.bulges.reserve(2 * n);
  PointList vertices;
  BulgeList bulges;
  std::vector<std::span<const cad::TypedValue>> views(n);
  {
    // One open per entity for its data and its outline; the data is read
    // by the reader as the entities are opened.
    KindXdataReader reader(data, views);
    for (size_t i = 0; i < n; ++i) {
      GjData& gj = data[i];
      gj.id = ids[i];
      cad::ObjectPtr<cad::Entity> ent(ids[i], cad::OpenMode::ForRead);
      gj.readable = static_cast<bool>(ent);
      if (ent) {
        readPlace(*ent, gj);
        views[i] = ent->xDataView();
        GetEntityVerticesOpen(ent.get(), vertices, bulges);
        gj.firstVertex = static_cast<uint32_t>(entities.points.size());
        gj.vertexCount = static_cast<uint32_t>(vertices.size());
        entities.points.insert(entities.points.end(), vertices.begin(), vertices.end());
        entities.bulges.insert(entities.bulges.end(), bulges.begin(), bulges.end());
      }
      reader.opened(i + 1);
    }
    reader.finish();
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!filter(data[i])) continue;
    if (kept != i) data[kept] = std::move(data[i]);
    ++kept;
  }
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(kept), data.end());
  reportNumbersWithoutRecord(kind, numbers, data);
  if (records.empty()) data.clear();
  return !data.empty();
}

void RecordCalcParts(const std::wstring& kind, std::vector<CalcItemParts>& parts) {
  StringArray items;
  BuildCalcItems(kind, items);
  const bool filterItems = g_totalMode == kTotal3d;
  const std::wstring itemFilter = g_total3dFilter + L":";
  parts.clear();
  for (const std::wstring& item : items) {
    if (filterItems && item.find(itemFilter) == std::wstring::npos) continue;
    parts.emplace_back();
    if (!ParseCalcItem(item, parts.back())) parts.pop_back();
  }
}

const std::vector<CalcItemParts>& RecordCalcItems::ofCurrentRecord() {
  const std::wstring& text = g_floorGjTable->field(L"定额");
  auto [it, fresh] = byNormText_.try_emplace(text);
  if (fresh) RecordCalcParts(kind_, it->second);
  CheckRecordFormulas(kind_, g_floorGjTable->field(L"编号"), g_floorGjTable->field(L"参数"), it->second);
  return it->second;
}

void RecordValueLists(StringArray& names, StringArray& values) {
  StringArray paramNames, paramValues;
  paramLists(g_floorGjTable->field(L"参数"), paramNames, paramValues);
  checkSizeParams(paramNames, paramValues);
  names.assign({L"", L""});
  values.assign({L"", L""});
  names.insert(names.end(), paramNames.begin(), paramNames.end());
  values.insert(values.end(), paramValues.begin(), paramValues.end());
}

void EvaluateItemsFor(const std::vector<CalcItemParts>& parts, const std::wstring& head, const GjQuantity& q,
                      const GjItemValueFn& itemValue, StringArray& names, StringArray& values,
                      QuantityLines& lines, ItemLineMemo* memo) {
  // An evaluation rewrites the head and turns negative values into "0" (for
  // good: the parameters stay the record's); the head and the quantity are
  // set again for each item. The texts keep their storage from item to item.
  static std::wstring line;
  // The head "label=…=location": the line is label=middle=location suffix.
  const size_t first = head.find(L'=');
  const size_t second = first == std::wstring::npos ? first : head.find(L'=', first + 1);
  const std::wstring_view label = std::wstring_view(head).substr(0, first);
  const std::wstring_view tail = first == std::wstring::npos
                                     ? std::wstring_view()
                                     : std::wstring_view(head).substr((second == std::wstring::npos ? first : second) + 1);
  if (memo && memo->byItem_.size() != parts.size()) {
    memo->byItem_.clear();
    memo->byItem_.resize(parts.size());
    memo->headFree_.resize(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) memo->headFree_[k] = parts[k].formula.find(L'=') == std::wstring::npos;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const CalcItemParts& item = parts[k];
    if (k == 0 || item.flag != parts[k - 1].flag) runItemFlags().insert(item.flag);
    // The quantity's name and text the item sees: set into the value lists
    // by the item's own function, else taken as they are (and set only for
    // an evaluation).
    if (itemValue) itemValue(item, q, names[1], values[1]);
    const std::wstring& valueName = itemValue ? names[1] : q.name;
    const std::wstring& valueText = itemValue ? values[1] : q.text;
    // The line depends on the head only through its label and location
    // when no reference of the formula can name the head: a head holds "=",
    // a reference holds none unless the formula does.
    ItemLineMemo::Entry* entry = nullptr;
    if (memo && first != std::wstring::npos && memo->headFree_[k]) {
      std::wstring& key = memo->key_;
      key.assign(valueName).append(1, L'\0').append(valueText);
      auto& known = memo->byItem_[k];
      auto it = known.find(key);
      if (it != known.end()) {
        const ItemLineMemo::Entry& e = it->second;
        if (e.none) continue;
        lines.add(label, L'=', e.middle, L'=', tail, e.suffix);
        continue;
      }
      // A record's quantities are few; a record of many keeps the last ones.
      if (known.size() >= 4096) known.clear();
      entry = &known[key];
    }
    names[0] = head;
    values[0].clear();
    if (!itemValue) {
      names[1] = q.name;
      values[1] = q.text;
    }
    const bool made = EvaluateCalcPartsLine(item, names, values, line);
    if (made) lines.add(line);
    if (std::wstring expression; FormulaEvaluationFailed(expression)) {
      reportFormulaFailure(item, label, expression);
      if (entry) memo->byItem_[k].erase(memo->key_);
      continue;
    }
    if (!entry) continue;
    // The new head names[0] is label=middle=location and begins the line.
    const std::wstring& newHead = names[0];
    entry->none = !made;
    if (made && newHead.size() >= label.size() + tail.size() + 2 && line.compare(0, newHead.size(), newHead) == 0) {
      entry->middle.assign(newHead, label.size() + 1, newHead.size() - label.size() - tail.size() - 2);
      entry->suffix.assign(line, newHead.size());
    } else if (made) {
      memo->byItem_[k].erase(memo->key_);
    }
  }
}

bool IsBlockReferenceOrUnreadable(const GjData& gj) { return !gj.readable || gj.block; }

void FloorGjParamLines(const std::wstring& kind, const std::wstring& number, StringArray& lines) {
  lines.clear();
  if (!g_floorGjTable) return;
  for (int r : g_floorGjTable->recordsOfKind(kind)) {
    if (g_floorGjTable->value(r, L"编号") != number) continue;
    StringArray names, values;
    paramLists(g_floorGjTable->value(r, L"参数"), names, values);
    for (size_t i = 0; i < names.size(); ++i) lines.push_back(names[i] + L"=" + values[i]);
    return;
  }
}

namespace {

// The spans of a region's stand-in for the parts of a cut run; null for any
// other entity.
const std::vector<std::pair<double, double>>* partSpans(cad::ObjectId id) {
  if (!g_gjBuckets || g_gjBuckets->runSpans.empty()) return nullptr;
  auto it = g_gjBuckets->runSpans.find(id);
  return it == g_gjBuckets->runSpans.end() ? nullptr : &it->second;
}

// The item lines of an entity measured at the given run length (mm).
void linesAtLength(double length, MeasuredGj& gj, const GjQuantityFn& quantity,
                   const std::vector<CalcItemParts>& parts, const std::wstring& head, const GjItemValueFn& itemValue,
                   StringArray& names, StringArray& values, StringArray& out) {
  double& stored = g_gjBuckets->runLengths[gj.data->id];
  const double kept = stored;
  stored = length;
  GjQuantity q;
  quantity(gj, q);
  stored = kept;
  QuantityLines lines;
  EvaluateItemsFor(parts, head, q, itemValue, names, values, lines);
  SplitLines(lines.text(), out);
}

double lineResult(const std::wstring& line) {
  return PricedNumber(std::wstring_view(line).substr(line.rfind(L'=') + 1), [&] { return L"算式" + line + L"的结果"; });
}

}  // namespace

// The lines of a region's part of a cut run: each line as the part's own
// length gives it, its result the run's rounded result up to each span's end
// less that up to its start, summed over the spans; so the parts of a run in
// regions that tile the floor add up to the run's result in every item.
void AddRunPartLines(const std::vector<std::pair<double, double>>& spans, MeasuredGj& gj, const GjData& data,
                  const KindEntities& entities, const GjQuantityFn& quantity, const std::vector<CalcItemParts>& parts,
                  const PartMeasure& m, const GjItemValueFn& itemValue, StringArray& names, StringArray& values,
                  QuantityLines& lines) {
  gj.data = &data;
  entities.outlineOf(data, gj.vertices, gj.bulges);
  StringArray own, upToEnd, upToStart;
  {
    QuantityLines ownLines;
    EvaluateItemsFor(parts, m.head, m.q, itemValue, names, values, ownLines);
    SplitLines(ownLines.text(), own);
  }
  std::vector<double> totals(own.size(), 0.0);
  for (const auto& [from, to] : spans) {
    linesAtLength(to, gj, quantity, parts, m.head, itemValue, names, values, upToEnd);
    linesAtLength(from, gj, quantity, parts, m.head, itemValue, names, values, upToStart);
    if (upToEnd.size() != own.size() || upToStart.size() != own.size()) return;
    for (size_t k = 0; k < own.size(); ++k) totals[k] += lineResult(upToEnd[k]) - lineResult(upToStart[k]);
  }
  std::wstring result;
  for (size_t k = 0; k < own.size(); ++k) {
    PrecStrTo(std::max(0.0, RoundTo(totals[k], 5)), 5, result);
    lines.add(own[k].substr(0, own[k].rfind(L'=') + 1) + result);
  }
}

void RunCalculatorSkeleton(StringArray& doneKinds, const std::wstring& kind, const GjFilterFn& filter,
                           const GjQuantityFn& quantity, const GjItemValueFn& itemValue) {
  // The kind's entities that the calculator measures, each read once, grouped
  // by number: a record reads only the entities of its number, in list order.
  std::vector<int> records;
  KindEntities entities;
  if (!CollectKindEntities(doneKinds, kind, filter, records, entities)) return;
  const std::vector<GjData>& data = entities.data;
  std::unordered_map<std::wstring, std::vector<size_t>> byNumber;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i].attrCount >= 2) byNumber[data[i].number].push_back(i);

  const AxisLocator& axes = FloorAxisLocator(*g_gjBuckets);

  // Measured once per entity, whatever the number of records naming it: the
  // measure is kept only where a later record names the entity again (most
  // numbers have one record; keeping every measure would hold a head and a
  // quantity text per entity for the whole kind).
  std::unordered_map<std::wstring, int> recordsLeft;
  for (int record : records) ++recordsLeft[g_floorGjTable->value(record, L"编号")];
  std::unordered_map<size_t, PartMeasure> kept;
  PartMeasure passing;
  MeasuredGj gj;

  RecordCalcItems items(kind);
  QuantityLines lines;
  StringArray names, values;
  ItemLineMemo memo;
  for (int record : records) {
    g_floorGjTable->current = record;
    const std::wstring& number = g_floorGjTable->field(L"编号");
    const bool again = --recordsLeft[number] > 0;
    const std::vector<CalcItemParts>& parts = items.ofCurrentRecord();
    lines.clear();
    int count = 0;
    auto group = byNumber.find(number);
    if (group != byNumber.end()) {
      RecordValueLists(names, values);
      memo.clear();
      for (size_t i : group->second) {
        auto known = kept.find(i);
        const bool fresh = known == kept.end();
        PartMeasure& m = !fresh ? known->second : again ? kept[i] : passing;
        if (fresh) {
          gj.data = &data[i];
          entities.outlineOf(data[i], gj.vertices, gj.bulges);
          for (std::wstring* t : {&m.q.name, &m.q.text, &m.q.normText, &m.q.billText}) t->clear();
          quantity(gj, m.q);
          (m.head = data[i].handle) += L"==";
          axes.appendLocation(gj.vertices, m.head);
        }
        if (const auto* spans = partSpans(data[i].id))
          AddRunPartLines(*spans, gj, data[i], entities, quantity, parts, m, itemValue, names, values, lines);
        else
          EvaluateItemsFor(parts, m.head, m.q, itemValue, names, values, lines, &memo);
        if (++count == 1) lines.expect(1, group->second.size() - 1);
      }
    }
    AppendQuantityRow(lines, count);
  }
}

void CalcLinearRunQuantities(StringArray& doneKinds, const std::wstring& name) {
  if (KindCalculatorOf(name) != KindCalculator::LinearRun) {
    doneKinds.push_back(name);
    return;
  }
  // An entity that cannot be read has no data: it would match no record.
  auto filter = [](const GjData& gj) { return IsRunType(gj.type); };
  const std::wstring lengthName = QuantityNameOf(name, L"");
  PrecTexts lengths(5);
  auto quantity = [&lengthName, &lengths](const MeasuredGj& gj, GjQuantity& q) {
    q.name = lengthName;
    q.text = lengths.of(MeasuredRunLength(gj) / 1000.0);
  };
  RunCalculatorSkeleton(doneKinds, name, filter, quantity);
}
