// Writing the drawing's components into the current floor's component table.
#include "module/model/floor_table_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "module/model/pipe_series.h"
#include "module/model/record_lines.h"
#include "module/model/project_tables.h"
#include "platform/cad/read_ahead.h"
#include "module/model/scope_guards.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/xdata.h"
#include "module/toolkit/vocabulary.h"
#include "platform/cad/database.h"
#include "platform/cad/object.h"
#include "platform/editor/progress.h"
#include "platform/os/os.h"

namespace {

constexpr const wchar_t* kAxisType = L"轴网";
constexpr const wchar_t* kAxisNameType = L"轴网名";
constexpr const wchar_t* kFigureParam = L"图形";

// The largest text the window library returns for the rule items, and the
// longest mode value of the project file.
constexpr int kRuleTextChars = 40960;
constexpr int kIniValueChars = 256;

// The library field that holds the rule lines: the project's quantity-rule
// mode, 定额 unless the project file says 清单 or 纯清单.
std::wstring ReadRuleMode() {
  const std::wstring file = ProjectFolderPath() + L"\\000.GC";
  std::vector<wchar_t> out(kIniValueChars + 1, L'\0');
  SuiteCall(suitefn::Dll_ReadIni_W, file.c_str(), L"工程档案", L"工程量规则", out.data());
  out.back() = L'\0';
  const std::wstring mode = out.data();
  if (mode == L"清单" || mode == L"纯清单") return mode;
  return L"定额";
}

// The rule text to store, as the window library makes it of the items.
std::wstring RuleTextForRow(const std::wstring& items) {
  std::vector<wchar_t> out(kRuleTextChars + 1, L'\0');
  SuiteCall(suitefn::WinDll_GetDe_W, 0, items.c_str(), out.data());
  out.back() = L'\0';
  return out.data();
}

// Splits a line at its first "=": false when it holds none.
bool splitNameValue(const std::wstring& line, std::wstring& name, std::wstring& value) {
  const auto eq = line.find(L'=');
  if (eq == std::wstring::npos) return false;
  name = line.substr(0, eq);
  value = line.substr(eq + 1);
  return true;
}

// A parameter line that the entity's attribute line of the same name
// replaces; the list of choices after ":" in the old value stays.
std::wstring mergedLine(const std::wstring& attrLine, const std::wstring& oldValue) {
  const auto colon = oldValue.find(L':');
  if (colon == std::wstring::npos) return attrLine;
  return attrLine + L":" + oldValue.substr(colon + 1);
}

// Replaces each parameter line whose name one of the attribute lines holds.
void replaceKnownParams(StringArray& params, const StringArray& attrs) {
  for (auto& line : params) {
    std::wstring name, value;
    if (!splitNameValue(line, name, value)) name = line;
    const int i = TStrsIndexOfName(attrs, name);
    if (i >= 0 && i < static_cast<int>(attrs.size())) line = mergedLine(attrs[i], value);
  }
}

// Writes one field of the current row as its own edit.
void storeField(tablelib::Handle h, const std::wstring& field, const std::wstring& text) {
  tablelib::Edit(h);
  tablelib::WriteAsString(h, field, text);
  tablelib::Post(h);
}

// Names of parameter lines, with the lengths they come in (a bit for each
// length, the last for any of 63 characters or more): a text of no such
// length is known to be none of them without a search, as an entity's
// handle mostly is.
class ParamNames {
 public:
  void insert(std::wstring name) {
    lengths_ |= std::uint64_t{1} << std::min<size_t>(name.size(), 63);
    names_.insert(std::move(name));
  }
  bool contains(std::wstring_view text) const {
    return (lengths_ >> std::min<size_t>(text.size(), 63) & 1) != 0 && names_.count(text) != 0;
  }

 private:
  std::set<std::wstring, std::less<>> names_;
  std::uint64_t lengths_ = 0;
};

struct Run {
  tablelib::Handle graph = 0, library = 0, table = 0;
  std::wstring mode;
  bool wholeDrawing = false;
  // The type the library stands on (entities come type by type, and nothing
  // else moves the library), whether it has a row and its category.
  std::wstring libraryType;
  bool libraryFound = false;
  std::wstring category;
  // The rows of the table found by name and number so far: where each stands
  // and its 参数 as the table holds it. During a run rows are only added, and
  // only by this writer: a row found keeps its name and number and stays the
  // first of them, and an insert before it moves it down one.
  // Settled: the attribute lines after the first (settledBy) last left
  // params as they were. The merge depends only on params and the lines, and
  // a first line without "=" (the entity's handle) counts only where a
  // parameter line has its text for a name (paramNames), so lines that
  // differ from those only in such a first line leave params as they are
  // once more.
  struct KnownRow {
    int recNo = 0;
    std::wstring params;
    bool settled = false;
    StringArray settledBy;
    ParamNames paramNames;
  };
  // By name, then number: the entities come type by type, so the rows of
  // the type at hand are found once per type, and a number is looked up
  // without a key made of it.
  using KnownRows = std::map<std::wstring, KnownRow, std::less<>>;
  std::map<std::wstring, KnownRows, std::less<>> rows;
  void inserted(int recNo) {
    for (auto& [type, numbers] : rows)
      for (auto& [number, row] : numbers)
        if (row.recNo >= recNo) ++row.recNo;
  }
  // The known rows of the type at hand, whether the rebuild of every type
  // makes that type's runs again from themselves, and whether the type is
  // that of the grid's names.
  KnownRows* typeRows = nullptr;
  bool typeMadeAgain = false;
  bool typeIsAxisName = false;
  // The known row of the type at hand found last: the entities of a number
  // mostly come one after another. Rows are only added, so it stays.
  KnownRows* lastFoundIn = nullptr;
  KnownRows::iterator lastFound;
  KnownRows::iterator findRow(std::wstring_view number) {
    if (lastFoundIn == typeRows && lastFound->first == number) return lastFound;
    const auto it = typeRows->find(number);
    if (it != typeRows->end()) {
      lastFoundIn = typeRows;
      lastFound = it;
    }
    return it;
  }
  // The attribute lines of the entity at hand, read in place.
  std::vector<std::wstring_view> attrLines;
  // Where the graph library's item of a type and figure was found (its
  // record number; whether it was found at all): the library is only read,
  // so an item looked for again is the row found the first time.
  struct FigureRow {
    bool found = false;
    int recNo = 0;
  };
  std::map<std::pair<std::wstring, std::wstring>, FigureRow> figureRows;
  // The layer last asked whether it is locked, and its answer: the entities
  // of a type lie on its layer, and the writing locks none.
  mutable cad::ObjectId askedLayer;
  mutable bool askedLayerLocked = false;
  bool onLockedLayer(const cad::Entity& ent) const {
    if (askedLayer.isNull() || ent.layerId() != askedLayer) {
      askedLayerLocked = OnLockedLayer(ent);
      askedLayer = ent.layerId();
    }
    return askedLayerLocked;
  }
};

// An existing row takes the entity's values of the names it has; a row they
// leave as it is is not written again (the entities of a number mostly bring
// the values its first one brought). The cursor goes to the row only to write.
// Whether the first of the attribute lines plays no part in the merge into
// parameter lines of these names: it has no "=" (no value to give, no name
// to be found by other than a line of its whole text) and no line is so named.
template <class Lines>
bool inertFirstLine(const Lines& attrs, const ParamNames& paramNames) {
  if (attrs.empty()) return false;
  const std::wstring_view first = attrs.front();
  // Looked at for every entity: a plain loop rather than a search for any of
  // three characters, which searches the three for every character.
  const bool plain =
      std::none_of(first.begin(), first.end(), [](wchar_t c) { return c == L'=' || c == L'\r' || c == L'\n'; });
  return !first.empty() && plain && !paramNames.contains(first);
}

template <class Lines>
bool sameAfterFirst(const Lines& attrs, const StringArray& rest) {
  return !attrs.empty() && attrs.size() == rest.size() + 1 && std::equal(rest.begin(), rest.end(), attrs.begin() + 1);
}

// Whether the attribute lines leave the row as it is, known without a merge.
template <class Lines>
bool leavesRowAsItIs(const Run::KnownRow& row, const Lines& attrs) {
  return row.settled && sameAfterFirst(attrs, row.settledBy) && inertFirstLine(attrs, row.paramNames);
}

void updateKnownRow(tablelib::Handle table, Run::KnownRow& row, const StringArray& attrs) {
  if (leavesRowAsItIs(row, attrs)) return;
  StringArray params;
  SplitLines(row.params, params);
  replaceKnownParams(params, attrs);
  FollowPipeSeries(params, attrs);
  std::wstring paramText;
  JoinLines(params, paramText);
  if (paramText == row.params) {
    ParamNames names;
    SplitLines(row.params, params);
    for (const auto& line : params) names.insert(line.substr(0, line.find(L'=')));
    row.settled = inertFirstLine(attrs, names);
    if (row.settled) {
      row.settledBy.assign(attrs.begin() + 1, attrs.end());
      row.paramNames = std::move(names);
    }
    return;
  }
  tablelib::First(table);
  tablelib::MoveBy(table, row.recNo - 1);
  storeField(table, kFieldParams, paramText);
  row.params = tablelib::FieldAsString(table, kFieldParams);
  row.settled = false;
}

// Puts the graph library on the item of section t named figure, as
// LocateRuleItem does; false when there is none. An item found before is
// gone to again without a search.
bool locateFigure(Run& run, const std::wstring& t, const std::wstring& figure) {
  auto [it, fresh] = run.figureRows.try_emplace({t, figure});
  Run::FigureRow& row = it->second;
  if (!fresh && row.found && row.recNo > 0) {
    tablelib::First(run.graph);
    tablelib::MoveBy(run.graph, row.recNo - 1);
    return true;
  }
  if (!fresh && !row.found) return false;
  row.found = LocateRuleItem(run.graph, t, figure);
  row.recNo = row.found ? tablelib::RecNo(run.graph) : 0;
  return row.found;
}

// Fills a new or template row of type t for the entity (the row is current).
void fillRow(Run& run, const std::wstring& t, bool libraryFound, cad::ObjectId id,
             const StringArray& attrs) {
  const tablelib::Handle table = run.table;
  StringArray ruleLines, params;
  if (libraryFound) {
    SplitLines(tablelib::FieldAsString(run.library, run.mode), ruleLines);
    SplitLines(tablelib::FieldAsString(run.library, kFieldParams), params);
  }
  // Rule items. They carry their codes, names and units, so that a row made
  // here (a fitting, a number a conversion brought in) is priced under its
  // norm's name and unit like a row the user defined.
  if (run.wholeDrawing) {
    if (tablelib::FieldAsString(table, kFieldRules).empty())
      storeField(table, kFieldRules, RuleTextForRow(BuildRuleItems(ruleLines, true, true)));
  } else {
    storeField(table, kFieldRules, BuildRuleItems(ruleLines, true, true));
  }
  // Default parameters with the entity's values.
  replaceKnownParams(params, attrs);
  // The figure: from the graph library, else the entity's own figure data.
  const std::wstring figure = GetAttrValue(params, kFigureParam);
  if (run.graph > 0 && locateFigure(run, t, figure)) {
    StringArray graphParams;
    SplitLines(tablelib::FieldAsString(run.graph, kFieldParams), graphParams);
    params.insert(params.end(), graphParams.begin(), graphParams.end());
    tablelib::Edit(table);
    for (const wchar_t* field : {kFieldCoords, kFieldCoords3d, kFieldWidth, kFieldHeight, kFieldLabels})
      tablelib::WriteAsString(table, field, tablelib::FieldAsString(run.graph, field));
    tablelib::Post(table);
  } else {
    StringArray coords, labels;
    GetXdataLines(id, kFieldCoords, coords);
    GetXdataLines(id, kFieldLabels, labels);
    std::wstring coordText, labelText;
    JoinLines(coords, coordText);
    JoinLines(labels, labelText);
    tablelib::Edit(table);
    if (!coordText.empty()) tablelib::WriteAsString(table, kFieldCoords, coordText);
    if (!labelText.empty()) tablelib::WriteAsString(table, kFieldLabels, labelText);
    tablelib::WriteAsString(table, kFieldGrid, L"[COORD 0]");
    tablelib::WriteAsString(table, kFieldWidth, L"300");
    tablelib::WriteAsString(table, kFieldHeight, L"300");
    tablelib::Post(table);
    ClearXdata(id, kFieldCoords);
    ClearXdata(id, kFieldLabels);
  }
  // The attribute lines once more: known names replace, others are added.
  for (const auto& attr : attrs) {
    std::wstring name, value;
    if (!splitNameValue(attr, name, value)) continue;
    bool replaced = false;
    for (auto& line : params) {
      std::wstring pName, pValue;
      if (!splitNameValue(line, pName, pValue)) pName = line;
      if (pName == name) {
        line = mergedLine(attr, pValue);
        replaced = true;
        break;
      }
    }
    if (!replaced) params.push_back(attr);
  }
  FollowPipeSeries(params, attrs);
  std::wstring paramText;
  JoinLines(params, paramText);
  storeField(table, kFieldParams, paramText);
}

// Where the object's last application group starts when it is "属性"; npos
// when the data ends in another group or holds none.
size_t markGroupAt(const cad::DbObject& obj) {
  const auto xdata = obj.xDataView();
  for (size_t i = xdata.size(); i-- > 0;)
    if (xdata[i].code == cad::xd::kAppName) return xdata[i].view() == kXdataAttrs ? i : std::wstring::npos;
  return std::wstring::npos;
}

// Whether that group holds exactly the two string records of the mark: what
// the marking below would write again.
bool holdsMark(const cad::DbObject& obj, const StringArray& mark) {
  const size_t at = markGroupAt(obj);
  const auto xdata = obj.xDataView();
  if (at == std::wstring::npos || xdata.size() - at != 3) return false;
  for (size_t i = 0; i < 2; ++i)
    if (xdata[at + 1 + i].code != cad::xd::kString || xdata[at + 1 + i].view() != mark[i]) return false;
  return true;
}

// The primary marking: the entity's "属性" becomes its own handle and "主键"
// (attrs: its lines as read), the last group of its data. An entity already
// so marked is not opened for write, so it stays out of the undo step.
void markPrimary(cad::ObjectId id, const StringArray& attrs) {
  const std::wstring handle = id.handle().text();
  if (handle.empty()) return;
  StringArray mark{handle, L"主键"};
  if (attrs == mark) {
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    if (!obj || holdsMark(*obj, mark)) return;
  }
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return;
  // A last group is replaced where it stands; any other goes, and the mark
  // is added after the rest.
  if (markGroupAt(*obj) != std::wstring::npos) {
    cad::ValueChain chain;
    AppendXdataGroup(chain, kXdataAttrs, mark, id.database());
    obj->setXData(chain);
    return;
  }
  // In one write: the chain's groups are applied in order, so a bare group
  // of the application removes the one held and the full one after it goes
  // to the end. Should the object refuse that, in two writes as ever.
  cad::ValueChain chain;
  if (!obj->xDataView(kXdataAttrs).empty()) chain.emplace_back(cad::xd::kAppName, kXdataAttrs);
  StringArray lines = mark;
  AppendXdataGroup(chain, kXdataAttrs, lines, id.database());
  if (obj->setXData(chain) == cad::Status::Ok) return;
  ClearXdata(obj.get(), kXdataAttrs);
  WriteXdataLines(obj.get(), kXdataAttrs, mark, id.database());
}

// The markings held back while a HeldPrimaryMarks lives: the ids in the
// order held, and which are still held. A whole rebuild holds one per run,
// so they are kept in arrays: the ids held, in id order, each once, with
// whether each is still held, made from the order when first looked up.
class Held {
 public:
  void hold(cad::ObjectId id) {
    if (!indexed_) {
      order_.push_back(id);  // a second hold of an id is dropped when indexed
      return;
    }
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id);
    const auto at = it - sorted_.begin();
    if (it == sorted_.end() || *it != id) {
      sorted_.insert(it, id);
      still_.insert(still_.begin() + at, false);
    }
    if (still_[at]) return;
    still_[at] = true;
    order_.push_back(id);
  }

  // Whether the id is held; it is then held no longer.
  bool take(cad::ObjectId id) {
    const size_t at = find(id);
    if (at == kNone || !still_[at]) return false;
    still_[at] = false;
    return true;
  }

  // The ids still held, in the order held.
  template <class Fn>
  void forEachStill(Fn fn) {
    for (cad::ObjectId id : order_)
      if (const size_t at = find(id); at != kNone && still_[at]) fn(id);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // The ids are mostly looked up in id order (the rebuild walks model space,
  // and the scope's end walks the order held), so the one after the last
  // found is tried before a search.
  size_t find(cad::ObjectId id) {
    if (!indexed_) index();
    if (next_ < sorted_.size() && sorted_[next_] == id) return next_++;
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id);
    if (it == sorted_.end() || *it != id) return kNone;
    next_ = size_t(it - sorted_.begin()) + 1;
    return next_ - 1;
  }

  void index() {
    indexed_ = true;
    sorted_ = order_;
    sortRuns(sorted_);
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    sorted_.shrink_to_fit();
    still_.assign(sorted_.size(), true);
    if (sorted_.size() == order_.size()) return;
    // Each id once, where it was first held.
    std::vector<bool> seen(sorted_.size(), false);
    std::erase_if(order_, [&](cad::ObjectId id) {
      const size_t at = size_t(std::lower_bound(sorted_.begin(), sorted_.end(), id) - sorted_.begin());
      if (seen[at]) return true;
      seen[at] = true;
      return false;
    });
  }

  // The ids are held type by type, each type's in model-space order, which
  // is id order: a few ascending runs, merged one after the other rather
  // than sorted afresh. Many runs are sorted.
  static void sortRuns(std::vector<cad::ObjectId>& ids) {
    constexpr size_t kMergedRuns = 16;
    std::vector<size_t> ends;
    for (size_t i = 1; i < ids.size(); ++i)
      if (ids[i] < ids[i - 1]) {
        if (ends.size() == kMergedRuns) return std::sort(ids.begin(), ids.end());
        ends.push_back(i);
      }
    ends.push_back(ids.size());
    for (size_t r = 1; r < ends.size(); ++r)
      std::inplace_merge(ids.begin(), ids.begin() + std::ptrdiff_t(ends[r - 1]), ids.begin() + std::ptrdiff_t(ends[r]));
  }

  std::vector<cad::ObjectId> order_;
  std::vector<cad::ObjectId> sorted_;
  std::vector<bool> still_;
  size_t next_ = 0;  // where the next look-up is tried first
  bool indexed_ = false;
};
Held* g_held = nullptr;

// Whether the rebuild of every type makes the type's runs again from
// themselves through RebuildGjByName (their old entities go).
bool madeAgainFromItself(const std::wstring& type) {
  const GjTypeRow* row = FindGjType(type);
  if (!row || row->rebuildStep <= 0) return false;
  switch (row->rebuild) {
    case GjRebuild::Pipe:
    case GjRebuild::Cable:
    case GjRebuild::Bridge:
    case GjRebuild::Tray:
    case GjRebuild::Duct:
    case GjRebuild::Groove:
    case GjRebuild::CableGroove: return true;
    default: return false;
  }
}

// Whether the object's data leaves room for a marking (256 bytes). The
// stored size is counted only when a quick bound on it (a record takes at
// most 26 bytes and 4 a character) does not already answer: most
// components hold a few short records.
bool leavesRoomForMark(const cad::DbObject& obj) {
  constexpr size_t kRoom = cad::xd::kMaxBytesPerObject - 256;
  size_t bound = 0;
  // The lengths are told without reading the texts.
  for (const auto& v : obj.xDataView()) bound += 26 + 4 * v.textSize();
  return bound <= kRoom || obj.xDataSize() <= kRoom;
}

// Whether the marking of the object (open, with that many attribute lines)
// may be held back for the rebuild: the entity reads as a primary either way
// (two or more attribute lines), its layer lets the marking be written, and
// its data leaves room for it.
bool holdable(const Run& run, const cad::DbObject* obj, size_t attrLines) {
  if (!g_held || attrLines < 2 || !run.typeMadeAgain) return false;
  const auto* ent = cad::cast<cad::Entity>(obj);
  return ent && !run.onLockedLayer(*ent) && leavesRoomForMark(*ent);
}

// Marks the entity as primary, or holds the marking back where it may.
void markOrHold(const Run& run, cad::ObjectId id, const StringArray& attrs) {
  bool hold = false;
  if (g_held && attrs.size() >= 2 && run.typeMadeAgain) {
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    hold = obj && holdable(run, obj.get(), attrs.size());
  }
  if (hold)
    g_held->hold(id);
  else
    markPrimary(id, attrs);
}

// Puts the library on the row of type t. A type the library lacks gets no
// category, parameters or rule items rather than those of an unrelated
// component.
void standLibraryOn(Run& run, const std::wstring& t) {
  if (run.library <= 0 || run.libraryType == t) return;
  tablelib::First(run.library);
  run.libraryFound = tablelib::Locate(run.library, kFieldName, t);
  run.category = run.libraryFound ? tablelib::FieldAsString(run.library, kFieldCategory) : std::wstring();
  run.libraryType = t;
}

// What the writing reads of an entity before it comes to it: the record of
// its number and its attribute lines, both in place.
struct EntityRead {
  const cad::DbObject* obj = nullptr;  // the entity read, null for none
  const cad::TypedValue* numberRecord = nullptr;
  bool viewed = false;  // the attribute lines read in place (with a number record)
  size_t linesAt = 0, lineCount = 0;
};

struct EntityReadChunk {
  std::vector<EntityRead> entities;
  std::vector<std::wstring_view> lines;

  void clear() {
    entities.clear();
    lines.clear();
  }
};

// Reads an entity for the writing, on the worker of a long walk.
void readEntity(const cad::DbObject* obj, EntityReadChunk& chunk) {
  thread_local std::vector<std::wstring_view> lines;
  EntityRead& r = chunk.entities.emplace_back();
  r.obj = obj;
  if (!obj) return;
  r.numberRecord = FirstXdataLineRecord(obj, kXdataNumber);
  if (!r.numberRecord) return;
  r.viewed = ViewXdataLines(obj, kXdataAttrs, lines);
  r.linesAt = chunk.lines.size();
  r.lineCount = lines.size();
  chunk.lines.insert(chunk.lines.end(), lines.begin(), lines.end());
}

using EntityReader = cad::ReadAhead<EntityReadChunk, &readEntity>;

// Handles one entity collected under type t (the type run.typeRows and
// run.typeMadeAgain are of). ahead: what was read of the entity
// beforehand, from its chunk, if it was.
void writeEntity(Run& run, const std::wstring& t, cad::ObjectId id, const EntityReadChunk* chunk,
                 const EntityRead* ahead) {
  std::wstring number;
  StringArray attrs;
  // Read in one open with whether its marking may be held: the entity does
  // not change before the marking of a row already known.
  bool hold = false;
  {
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    if (!obj) return;
    // The number is the first line of its data: where the first group's
    // records are its lines, its first record, read without the rest.
    const cad::TypedValue* numberRecord = nullptr;
    bool viewed = false;
    if (ahead && ahead->obj == obj.get()) {
      numberRecord = ahead->numberRecord;
      viewed = ahead->viewed;
      if (numberRecord) {
        const auto lines = std::span(chunk->lines).subspan(ahead->linesAt, ahead->lineCount);
        run.attrLines.assign(lines.begin(), lines.end());
      }
    } else {
      numberRecord = FirstXdataLineRecord(obj.get(), kXdataNumber);
      viewed = numberRecord && ViewXdataLines(obj.get(), kXdataAttrs, run.attrLines);
    }
    if (numberRecord && viewed) {
      // Read in place. An entity of a known row that its lines leave as it
      // is (most are) is marked, or its marking held, without a copy.
      if (run.typeIsAxisName) return;
      const std::wstring_view numberLine = numberRecord->view();
      standLibraryOn(run, t);
      auto known = run.findRow(numberLine);
      if (known != run.typeRows->end() && leavesRowAsItIs(known->second, run.attrLines)) {
        if (holdable(run, obj.get(), run.attrLines.size())) {
          g_held->hold(id);
          return;
        }
        attrs.assign(run.attrLines.begin(), run.attrLines.end());
        obj.close();
        markPrimary(id, attrs);
        return;
      }
      number.assign(numberLine);
      attrs.assign(run.attrLines.begin(), run.attrLines.end());
    } else {
      number = GetGjNumber(obj.get());
      GetXdataLines(obj.get(), kXdataAttrs, attrs);
    }
    hold = !number.empty() && holdable(run, obj.get(), attrs.size());
  }
  if (number.empty() || run.typeIsAxisName) return;
  const tablelib::Handle table = run.table;

  standLibraryOn(run, t);
  const bool libraryFound = run.library > 0 && run.libraryFound;
  const std::wstring& category = run.category;

  auto known = run.findRow(number);
  if (known != run.typeRows->end()) {
    updateKnownRow(table, known->second, attrs);
    if (hold)
      g_held->hold(id);
    else
      markPrimary(id, attrs);
    return;
  }

  // The rows of t lie together. The row of the number wins over a template
  // row (empty 编号) before it, so a number never gets a second row; a new
  // row goes right after the rows of t, or at the end of the table.
  int templateAt = -1, numberAt = -1, count = 0;
  bool endOfTable = true;
  tablelib::First(table);
  if (tablelib::Locate(table, kFieldName, t)) {
    while (!tablelib::Eof(table)) {
      if (tablelib::FieldAsString(table, kFieldName) != t) {
        endOfTable = false;
        break;
      }
      const std::wstring rowNumber = tablelib::FieldAsString(table, kFieldNumber);
      if (rowNumber == number) {
        numberAt = count;
        break;
      }
      if (rowNumber.empty() && templateAt < 0) templateAt = count;
      ++count;
      tablelib::Next(table);
    }
  }
  auto moveTo = [&](int index) {
    tablelib::First(table);
    tablelib::Locate(table, kFieldName, t);
    for (int i = 0; i < index; ++i) tablelib::Next(table);
  };

  if (numberAt >= 0) {
    Run::KnownRow& row = (*run.typeRows)[number];
    row.recNo = tablelib::RecNo(table);
    row.params = tablelib::FieldAsString(table, kFieldParams);
    updateKnownRow(table, row, attrs);
  } else {
    if (templateAt >= 0) {
      moveTo(templateAt);
    } else if (endOfTable) {
      tablelib::Append(table);
      tablelib::Post(table);
    } else {
      tablelib::Insert(table);
      tablelib::Post(table);
      run.inserted(tablelib::RecNo(table));
    }
    tablelib::Edit(table);
    tablelib::WriteAsString(table, kFieldCategory, category);
    tablelib::WriteAsString(table, kFieldName, t);
    tablelib::WriteAsString(table, kFieldNumber, number);
    tablelib::Post(table);
    // The entity gives up its attribute lines only to a row that holds them.
    if (tablelib::FieldAsString(table, kFieldName) != t ||
        tablelib::FieldAsString(table, kFieldNumber) != number)
      return;
    if (t == kAxisType) return;
    fillRow(run, t, libraryFound, id, attrs);
  }

  markOrHold(run, id, attrs);
}

bool writeTypes(const StringArray& types, bool wholeDrawing) {
  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  // Without the floor's table nothing can be written, and the entities keep
  // their attribute lines.
  if (floor.empty() || !os::isFile(FloorGjTablePath(floor))) return true;
  Run run;
  run.wholeDrawing = wholeDrawing;
  run.mode = ReadRuleMode();
  // The tables stay open for the whole run and close on every way out.
  tablelib::Table graph(GraphLibraryPath()), library(GjLibraryPath()), table(FloorGjTablePath(floor));
  run.graph = graph.handle();
  run.library = library.handle();
  run.table = table.handle();

  std::vector<std::pair<std::wstring, cad::ObjectIdArray>> work;
  int total = 0;
  if (run.table > 0) {
    // Every type's layer in one walk of model space. The whole drawing's
    // writing comes before a rebuild that makes most of the drawing again:
    // an index of the collections would not outlive it.
    std::vector<cad::ObjectIdArray> lists = CollectIdsByLayerLists(types, nullptr, wholeDrawing);
    for (size_t i = 0; i < types.size(); ++i) {
      total += static_cast<int>(lists[i].size());
      work.emplace_back(types[i], std::move(lists[i]));
    }
  }
  ed::setStatusBarProgressMeter(L"写楼层", 0, total);
  ScopeExit restoreStatusBar([] { ed::restoreStatusBar(); });
  // A long walk is read ahead by a worker: the entities of distinct types'
  // layers are distinct, and each is changed only when the walk comes to it.
  std::vector<const cad::ObjectIdArray*> lists;
  if (std::set<std::wstring>(types.begin(), types.end()).size() == types.size())
    for (const auto& [t, ids] : work) lists.push_back(&ids);
  EntityReader reader(lists);
  size_t done = 0;
  for (const auto& [t, ids] : work) {
    run.typeRows = &run.rows[t];
    run.typeMadeAgain = madeAgainFromItself(t);
    run.typeIsAxisName = t == kAxisNameType;
    for (cad::ObjectId id : ids) {
      const size_t at = done++;
      ed::setStatusBarProgressMeterPos(static_cast<int>(at));
      const EntityReadChunk* chunk = reader.chunk(at);
      writeEntity(run, t, id, chunk, chunk ? &chunk->entities[at % EntityReader::kChunk] : nullptr);
    }
  }
  // The libraries are only read; the floor's table holds the run's work.
  return table.close();
}

}  // namespace

const StringArray& FloorTableGjTypes() { return GjFloorTableTypes(); }

std::wstring BuildRuleItems(const StringArray& libraryLines, bool withNumbers, bool withNamesAndUnits) {
  StringArray items;
  int index = 0;
  for (const auto& line : libraryLines) {
    if (line.empty() || line.find(L'=') == std::wstring::npos) continue;
    StringArray parts;
    SplitToArray(line, L"=", parts);
    if (parts.size() < 4) continue;
    wchar_t head[16];
    std::swprintf(head, sizeof head / sizeof head[0], L"[%03d]", ++index);
    items.push_back(head);
    items.push_back(L"标志=" + parts[0]);
    items.push_back(L"类型=" + parts[1]);
    if (withNumbers) {
      const std::wstring& p4 = parts[3];
      const auto bars = p4.find(L"||");
      if (bars != std::wstring::npos && bars > 0) {
        StringArray pieces;
        SplitToArray(p4, L"||", pieces);
        if (pieces.size() == 2) {
          items.push_back(L"编号=" + pieces[1]);
          if (withNamesAndUnits) {
            items.push_back(L"名称=" + pieces[0]);
            if (parts.size() > 4 && !parts[4].empty()) items.push_back(L"单位=" + parts[4]);
          }
        }
      }
    }
  }
  std::wstring text;
  JoinLines(items, text);
  return text;
}

HeldPrimaryMarks::HeldPrimaryMarks() {
  if (!g_held) {
    g_held = new Held;
    holds_ = true;
  }
}

HeldPrimaryMarks::~HeldPrimaryMarks() {
  if (!holds_) return;
  std::unique_ptr<Held> held(g_held);
  g_held = nullptr;
  held->forEachStill([](cad::ObjectId id) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    markPrimary(id, attrs);
  });
}

bool TakeHeldPrimaryMark(cad::ObjectId id) { return g_held && g_held->take(id); }

bool WriteAllGjToFloorTables() { return writeTypes(FloorTableGjTypes(), true); }

bool WriteGjToFloorTable(const std::wstring& types) {
  StringArray list;
  SplitToArray(types, L",", list);
  return writeTypes(list, false);
}
