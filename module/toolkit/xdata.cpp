#include "module/toolkit/xdata.h"

#include <algorithm>
#include <span>

namespace {

constexpr std::wstring_view kMarker = kXdataContinuation;

// The marker's two characters compared in place: a comparison call costs
// more than the two characters, and every record read is checked.
bool endsWithMarker(std::wstring_view s) {
  static_assert(kMarker.size() == 2);
  const size_t n = s.size();
  return n >= 2 && s[n - 2] == kMarker[0] && s[n - 1] == kMarker[1];
}

// The string records of one item.
void appendItemRecords(const std::wstring& item, cad::ValueChain& chain) {
  if (item.size() <= kXdataPieceChars && !endsWithMarker(item)) {  // the usual item: one record
    chain.emplace_back(cad::xd::kString, item);
    return;
  }
  size_t pos = 0;
  while (item.size() - pos > kXdataPieceChars) {
    chain.emplace_back(cad::xd::kString, item.substr(pos, kXdataPieceChars) + kXdataContinuation);
    pos += kXdataPieceChars;
  }
  std::wstring last = item.substr(pos);
  if (endsWithMarker(last)) {
    // Stored bare, the item's own ending would read as a continuation and
    // join the next item: mark it and end the item with an empty record.
    chain.emplace_back(cad::xd::kString, last + kXdataContinuation);
    chain.emplace_back(cad::xd::kString, std::wstring());
  } else {
    chain.emplace_back(cad::xd::kString, last);
  }
}

// The record naming an application in a chain to be set: the name's shared
// text, which the object then keeps as it is.
cad::TypedValue appNameRecord(const std::wstring& app) {
  return cad::TypedValue(cad::xd::kAppName, cad::appNameText(app));
}

bool registerForWrite(cad::Database* db, const std::wstring& app) {
  cad::Database* working = cad::workingDatabase();
  if (!db || db == working) return working && working->registerApp(app) == cad::Status::Ok;
  return RegisterAppInDb(db, app) == cad::Status::Ok;
}

// Adds a record's text to its application's value: a piece ending in the
// continuation marker runs on into the next record, any other ends an item.
void appendRecord(const cad::TypedValue& v, std::wstring& value) {
  const std::wstring& text = v.str();
  if (endsWithMarker(text)) {
    value.append(text, 0, text.size() - 2);
  } else {
    value += text;
    value += L"\r\n";
  }
}

// After a refusal of the chain: registers every application it names and,
// when the refusal was for an application not registered, sets it again.
bool retryRefused(cad::DbObject* obj, cad::ValueChain&& chain, cad::Status refusal, cad::Database* db) {
  for (const auto& v : chain)
    if (v.code == cad::xd::kAppName) registerForWrite(db, v.str());  // a failure shows in the set below
  return refusal == cad::Status::RegAppNotRegistered && obj->setXData(std::move(chain)) == cad::Status::Ok;
}

bool isTextRecord(const cad::TypedValue& v) { return v.code == cad::xd::kString || v.code == cad::xd::kHandle; }

// Whether a text record reads back as one whole line of its own.
bool isWholeLine(std::wstring_view text) { return !endsWithMarker(text) && !HasLineBreak(text); }

// Whether the first and last lines of a group leave nothing to trim: the
// value read back has no white space at either end.
bool untrimmedEnds(std::wstring_view head, std::wstring_view tail) {
  return !head.empty() && !tail.empty() && !IsWhite(head.front()) && !IsWhite(tail.back());
}

// Whether each text record of the group is one whole line as it reads back:
// no record continues into the next or holds a line break, and the value
// has no white space at either end to trim (its first and last records are
// not empty and neither begins, nor ends, with it). The usual group of
// component data is such; its lines are then its records.
bool recordsAreLines(std::span<const cad::TypedValue> group) {
  std::wstring_view head, tail;
  bool any = false;
  for (const auto& v : group) {
    if (!isTextRecord(v)) continue;
    // Read through views: a short text is read where the value holds it.
    const std::wstring_view text = v.view();
    if (!isWholeLine(text)) return false;
    if (!any) head = text;
    any = true;
    tail = text;
  }
  return !any || untrimmedEnds(head, tail);
}

// Application names are a few characters long: compared in place, shorter
// than a call to compare them.
bool sameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The index of the first record of the application's next group at or after
// from, or the chain's size where there is none.
size_t findGroup(std::span<const cad::TypedValue> all, std::wstring_view app, size_t from) {
  for (size_t b = from; b < all.size(); ++b)
    if (all[b].code == cad::xd::kAppName && sameName(all[b].view(), app)) return b;
  return all.size();
}

// The end of the group whose name record is at b: the next name record, or
// the chain's end.
size_t groupEnd(std::span<const cad::TypedValue> all, size_t b) {
  size_t e = b + 1;
  while (e < all.size() && all[e].code != cad::xd::kAppName) ++e;
  return e;
}

// Calls fn with the records of each group of the application in turn (the
// object's other groups are passed over unread: components are read by the
// hundred thousand), until fn answers false.
template <class Fn>
void forEachGroup(const cad::DbObject* obj, std::wstring_view app, Fn fn) {
  const auto all = obj->xDataView();
  for (size_t b = findGroup(all, app, 0); b < all.size(); b = findGroup(all, app, b)) {
    const size_t e = groupEnd(all, b);
    if (!fn(all.subspan(b + 1, e - b - 1))) return;
    b = e;
  }
}

// The lines of the groups of that application.
void readLines(const cad::DbObject* obj, std::wstring_view app, StringArray& out) {
  forEachGroup(obj, app, [&](std::span<const cad::TypedValue> group) {
    if (recordsAreLines(group)) {
      out.reserve(out.size() + static_cast<size_t>(std::count_if(group.begin(), group.end(), isTextRecord)));
      for (const auto& v : group)
        if (isTextRecord(v)) out.push_back(v.str());
    } else {
      std::wstring value;
      for (const auto& v : group)
        if (isTextRecord(v)) appendRecord(v, value);
      StringArray lines;
      SplitLines(TrimWhiteRight(value), lines);
      out.insert(out.end(), lines.begin(), lines.end());
    }
    return true;
  });
}

}  // namespace

void AppendXdataItems(cad::ValueChain& chain, StringArray& lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const auto& item : lines) appendItemRecords(item, chain);
}

bool WriteXdataLines(cad::DbObject* obj, const std::wstring& app, StringArray& lines,
                     cad::Database* db) {
  if (!obj) return false;
  cad::ValueChain chain = obj->xData(app);
  if (chain.empty()) {
    registerForWrite(db, app);  // a failure shows in the set below
    chain.emplace_back(cad::xd::kAppName, app);
  }
  AppendXdataItems(chain, lines);
  return obj->setXData(chain) == cad::Status::Ok;
}

void AppendXdataGroup(cad::ValueChain& chain, const std::wstring& app, StringArray& lines,
                      cad::Database* db) {
  registerForWrite(db, app);  // a failure shows when the chain is set
  chain.push_back(appNameRecord(app));
  AppendXdataItems(chain, lines);
}

void AppendXdataName(cad::ValueChain& chain, const std::wstring& app) { chain.push_back(appNameRecord(app)); }

bool WriteXdataChain(cad::DbObject* obj, cad::ValueChain&& chain, cad::Database* db) {
  // A refused chain is left as it was given.
  const cad::Status s = obj->setXData(std::move(chain));
  if (s == cad::Status::Ok) return true;
  return retryRefused(obj, std::move(chain), s, db);
}

bool WriteXdataChain(cad::DbObject* obj, cad::ValueChain&& chain) {
  const cad::Status s = obj->setXData(std::move(chain));
  if (s == cad::Status::Ok) return true;
  return retryRefused(obj, std::move(chain), s, obj->database());
}

bool WriteXdataPattern(cad::DbObject* obj, const cad::XDataPattern& pattern, cad::SharedText text) {
  // A refused write leaves the text given: the retry takes it.
  const cad::Status s = obj->setXData(pattern, std::move(text));
  if (s == cad::Status::Ok) return true;
  return retryRefused(obj, pattern.with(std::move(text)), s, obj->database());
}

bool SetXdataLines(cad::ObjectId id, const std::wstring& app, StringArray& lines,
                   cad::Database* db) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return false;
  return WriteXdataLines(obj.get(), app, lines, db);
}

bool SetXdataString(cad::ObjectId id, const std::wstring& app, const std::wstring& text,
                    cad::Database* db) {
  StringArray lines{text};
  return SetXdataLines(id, app, lines, db);
}

bool SetGjXdataLines(cad::ObjectId id, const std::wstring& number, StringArray& attrs,
                     cad::Database* db) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return false;
  return SetGjXdataLines(obj.get(), number, attrs, db);
}

bool SetGjXdataLines(cad::DbObject* obj, const std::wstring& number, StringArray& attrs,
                     cad::Database* db) {
  if (!obj) return false;
  StringArray num{number};
  // An object without either group (a decoration just made) takes both in
  // one write; where that write fails, one at a time as always.
  if (obj->xDataView(kXdataNumber).empty() && obj->xDataView(kXdataAttrs).empty()) {
    cad::ValueChain chain;
    chain.reserve(3 + attrs.size());
    AppendXdataName(chain, kXdataNumber);
    AppendXdataItems(chain, num);
    AppendXdataName(chain, kXdataAttrs);
    AppendXdataItems(chain, attrs);
    if (WriteXdataChain(obj, std::move(chain), db)) return true;
    num = {number};
  }
  WriteXdataLines(obj, kXdataNumber, num, db);
  return WriteXdataLines(obj, kXdataAttrs, attrs, db);
}

bool SetGjXdata(cad::ObjectId id, const std::wstring& number, const std::wstring& attrText,
                cad::Database* db) {
  StringArray attrs{attrText};
  return SetGjXdataLines(id, number, attrs, db);
}

bool SetGjXdataOpen(cad::DbObject* ent, const std::wstring& number, const std::wstring& attrText,
                    cad::Database* db) {
  StringArray attrs{attrText};
  return SetGjXdataLines(ent, number, attrs, db);
}

void ClearXdata(cad::ObjectId id, const std::wstring& apps) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (obj) ClearXdata(obj.get(), apps);
}

void ClearXdata(cad::DbObject* obj, const std::wstring& apps) {
  if (!obj) return;
  StringArray names;
  if (!apps.empty()) {
    SplitToArray(apps, L",", names);
  } else {
    for (const auto& v : obj->xDataView())
      if (v.code == cad::xd::kAppName) {
        const std::wstring& name = v.str();
        if (name.find(L"ACAD") == std::wstring::npos && name != kXdataExternalGj)
          names.push_back(name);
      }
  }
  for (const auto& name : names) ClearXdataGroup(obj, name);
}

void ClearXdataGroup(cad::DbObject* obj, const std::wstring& app) {
  // A group the object does not hold needs no write.
  if (obj && !obj->xDataView(app).empty()) obj->setXData({cad::TypedValue(cad::xd::kAppName, app)});
}

cad::Status RegisterAppInDb(cad::Database* db, const std::wstring& app) {
  if (!db) return cad::Status::InvalidInput;
  cad::ObjectPtr<cad::RegAppTable> table(db->regAppTableId(), cad::OpenMode::ForWrite);
  if (!table) return table.status();
  if (table->has(app)) return cad::Status::Ok;
  auto rec = std::make_unique<cad::RegAppRecord>();
  cad::Status s = rec->setName(app);
  if (s != cad::Status::Ok) return s;
  cad::RegAppRecord* raw = rec.get();
  s = table->add(rec.get());
  if (s != cad::Status::Ok) return s;  // the record is deleted with rec
  rec.release();
  raw->close();
  return cad::Status::Ok;
}

void ReadAllXdata(cad::ObjectId id, StringArray& names, StringArray& values) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
  ReadAllXdata(obj ? obj.get() : nullptr, names, values);
}

void ReadAllXdata(const cad::DbObject* obj, StringArray& names, StringArray& values) {
  names.clear();
  values.clear();
  if (!obj) return;
  for (const auto& v : obj->xDataView()) {
    if (v.code == cad::xd::kAppName) {
      names.push_back(v.str());
      values.emplace_back();
    } else if (isTextRecord(v) && !values.empty()) {
      appendRecord(v, values.back());
    }
  }
}

void GetGjNumberAndAttrs(cad::ObjectId id, std::wstring& number, StringArray& attrs) {
  number.clear();
  attrs.clear();
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
  if (!obj) return;
  number = GetGjNumber(obj.get());
  readLines(obj.get(), kXdataAttrs, attrs);
}

const cad::TypedValue* FirstXdataLineRecord(const cad::DbObject* obj, std::wstring_view app) {
  if (!obj) return nullptr;
  // Only the first group counts; its records are checked as they are met,
  // the first text record kept.
  const auto all = obj->xDataView();
  const size_t b = findGroup(all, app, 0);
  const cad::TypedValue* first = nullptr;
  std::wstring_view head, tail;
  for (size_t i = b + 1; i < all.size() && all[i].code != cad::xd::kAppName; ++i) {
    const cad::TypedValue& v = all[i];
    if (!isTextRecord(v)) continue;
    const std::wstring_view text = v.view();
    if (!isWholeLine(text)) return nullptr;
    if (!first) {
      first = &v;
      head = text;
    }
    tail = text;
  }
  return first && untrimmedEnds(head, tail) ? first : nullptr;
}

bool ViewXdataLines(const cad::DbObject* obj, std::wstring_view app, std::vector<std::wstring_view>& lines) {
  lines.clear();
  if (!obj) return true;
  // Each group's records are checked as they are taken: one pass over the
  // group, the views left in the caller's room.
  const auto all = obj->xDataView();
  for (size_t b = findGroup(all, app, 0); b < all.size(); b = findGroup(all, app, b)) {
    const size_t groupStart = lines.size();
    size_t i = b + 1;
    for (; i < all.size() && all[i].code != cad::xd::kAppName; ++i) {
      const cad::TypedValue& v = all[i];
      if (!isTextRecord(v)) continue;
      const std::wstring_view text = v.view();
      if (!isWholeLine(text)) {
        lines.resize(groupStart);  // the groups before it stay as they were read
        return false;
      }
      lines.push_back(text);
    }
    if (lines.size() > groupStart && !untrimmedEnds(lines[groupStart], lines.back())) {
      lines.resize(groupStart);
      return false;
    }
    b = i;
  }
  return true;
}

std::wstring GetXdataFirstLine(const cad::DbObject* obj, std::wstring_view app) {
  if (!obj) return {};
  // Read by the hundred thousand: where the first group's records are its
  // lines, its first record is the line, taken without reading the rest.
  if (const cad::TypedValue* first = FirstXdataLineRecord(obj, app)) return first->str();
  StringArray lines;
  readLines(obj, app, lines);
  return lines.empty() ? std::wstring() : lines.front();
}

std::wstring GetGjNumber(const cad::DbObject* obj) {
  static const std::wstring app = kXdataNumber;
  return GetXdataFirstLine(obj, app);
}

std::wstring GetGjNumber(cad::ObjectId id) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
  return GetGjNumber(obj.get());
}

void GetXdataLines(cad::ObjectId id, const std::wstring& app, StringArray& lines) {
  lines.clear();
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
  if (obj) readLines(obj.get(), app, lines);
}

void GetXdataLines(const cad::DbObject* obj, const std::wstring& app, StringArray& lines) {
  lines.clear();
  if (obj) readLines(obj, app, lines);
}
