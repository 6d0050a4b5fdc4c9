// The component quantity table 构件算量.DB and the floor's component table as
// the calculators see them.
//
// 构件算量.DB holds per floor a header row (构件名称 "■floor=count", 标志
// "楼层"), one row per computed component record (a copy of the record, 数量 =
// the entities measured, 工程量 = the quantity lines joined by "\r\n") and an
// empty separator row. A quantity line has eight fields separated by "=":
// label, section, flag, type, parameter, location, expression, result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "module/toolkit/strings.h"
#include "module/toolkit/table_lib.h"

// A floor's component table "<project>\<floor>.DB", read whole once per
// floor: the calculators look records up by kind and copy them without going
// back to the file. The current record stands for the table cursor of the
// record the calculator computes.
class FloorGjTable {
 public:
  // False when the table cannot be read (a damaged file has no fields).
  bool load(const std::wstring& path);
  const StringArray& fields() const { return fields_; }
  int recordCount() const { return static_cast<int>(rows_.size()); }
  // -1 when the table lacks the field.
  int fieldIndex(const std::wstring& field) const;
  const std::wstring& value(int record, const std::wstring& field) const;
  // The records whose 构件名称 is the kind and whose 编号 is not empty, in table order.
  const std::vector<int>& recordsOfKind(const std::wstring& kind) const;

  int current = 0;
  const std::wstring& field(const std::wstring& name) const { return value(current, name); }

 private:
  StringArray fields_;
  std::unordered_map<std::wstring, int> index_;
  std::vector<StringArray> rows_;
  std::unordered_map<std::wstring, std::vector<int>> byKind_;
};

// The 编号 and record numbers (from 0) of the records of the floor table
// whose 构件名称 is one of the names (a comma list) and whose 编号 is not
// empty, in table order.
void FindFloorGjRecords(const std::wstring& names, StringArray& numbers, std::vector<int>& records);

// Makes h the run's quantity table (g_quantityTable) and reads its fields.
void BindQuantityTable(tablelib::Handle h);
// The components measured (the counts of the rows appended) since the
// quantity table was bound.
long MeasuredComponentCount();

// The quantity lines of one row, joined by "\r\n" as they are made (one
// text that keeps its storage from row to row).
class QuantityLines {
 public:
  void clear() {
    text_.clear();
    count_ = 0;
  }
  void add(const std::wstring& line) {
    if (count_++ > 0) text_ += L"\r\n";
    text_ += line;
  }
  // A line made of its parts (texts and characters), put straight into the
  // text.
  template <class... Parts>
  void add(const Parts&... parts) {
    if (count_++ > 0) text_.append(L"\r\n", 2);
    (append(parts), ...);
  }
  // Room for `more` further entities of the size of those added so far
  // (the lines of `entities` entities): a record of a hundred thousand
  // entities then takes its text in one block instead of growing it
  // block after block, each a fresh copy of the last.
  void expect(size_t entities, size_t more) {
    if (entities == 0 || text_.empty()) return;
    const size_t each = (text_.size() + entities - 1) / entities + 2;
    text_.reserve(text_.size() + each * more);
  }
  const std::wstring& text() const { return text_; }

 private:
  void append(wchar_t c) { text_.push_back(c); }
  void append(std::wstring_view s) { text_.append(s); }

  std::wstring text_;
  size_t count_ = 0;
};

// One record for g_quantityTable: the fields written, in order, with their
// texts (the field names outlive the record: literals or the table's own).
using QuantityCells = std::vector<std::pair<const wchar_t*, std::wstring>>;
// Appends the record and posts it (through the row queue while one lives).
void AppendQuantityCells(QuantityCells&& cells);

// While it lives, the records appended to g_quantityTable are written on a
// worker thread, in the order they were appended, while the floor loop
// computes the next ones; finish() (or the destructor) waits until every one
// is written, before the table is closed. The table must stay bound and open
// meanwhile.
class QuantityRowQueue {
 public:
  QuantityRowQueue();
  ~QuantityRowQueue();
  QuantityRowQueue(const QuantityRowQueue&) = delete;
  QuantityRowQueue& operator=(const QuantityRowQueue&) = delete;
  // Waits for the records; passes on what their writing threw.
  void finish();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Appends a component row to g_quantityTable: every field of the quantity
// table that the floor table also has is copied from the floor table's current
// record (标志 only when it is no header mark, 算式工程量 never), then 数量 =
// count and 工程量 = the lines joined by "\r\n"; the row is posted.
void AppendQuantityRow(const StringArray& lines, int count);
void AppendQuantityRow(const QuantityLines& lines, int count);

// Appends the floor header row "■floor=count" / 楼层, or the empty separator row.
void AppendFloorHeaderRow(const std::wstring& floor, int count);
void AppendSeparatorRow();
