/*
 * Keeps the shared state of a writer run: a scope flag, a loaded flag, the shared rows and one
 * piece of pending row work. WriterRunScope turns sharing on and clears the rows.
 * QuantityRowsForWriter first runs any pending work, then reads 构件算量.DB into the shared rows once
 * per scope. The scope's end runs leftover work, flushes pending norm rows and frees the rows.
 */
#include "module/takeoff/qty_rows_cache.h"

#include <functional>
#include <utility>

#include "module/takeoff/result_tables.h"
#include "module/takeoff/writer_fields.h"

namespace {

// g_loaded is only true within a scope, once g_rows holds the table's rows.
bool g_shared = false;
bool g_loaded = false;
std::vector<QuantityRow> g_rows;

// The row work left behind, until the next reading of the shared rows.
std::function<void()> g_rowWork;

}  // namespace

void WaitForRowWork() {
  if (!g_rowWork) return;
  // g_rowWork is emptied before the call, so work that leaves or waits for row work does not run
  // itself again.
  const std::function<void()> work = std::exchange(g_rowWork, nullptr);
  work();
}

const std::vector<QuantityRow::Method>& QuantityRow::methodsOf(const std::wstring& kind) const {
  // Two calls with the same kind parse calc once; a different kind, or SetQuantityRowCalc, makes
  // the next call parse again.
  if (methodsValid_ && methodsKind_ == kind) return methods_;
  methodsKind_ = kind;
  methodsValid_ = true;
  methods_.clear();
  // A norm line begins with the kind and "="; its four parts are cut at the
  // separator (missing parts empty, further ones dropped).
  std::vector<std::wstring_view> lines, parts;
  writerio::LinesOf(calc, lines);
  const size_t markSize = kind.size() + 1;
  for (std::wstring_view l : lines) {
    // For kind "管", "管=x" passes (l[1] is '='), but "管道=x" does not.
    if (l.size() < markSize || l.compare(0, kind.size(), kind) != 0 || l[kind.size()] != L'=') continue;
    writerio::PiecesOf(l.substr(markSize), kCalcSep, parts);
    Method m;
    for (size_t i = 0; i < 4 && i < parts.size(); ++i) m[i] = parts[i];
    methods_.push_back(std::move(m));
  }
  return methods_;
}

void SetQuantityRowCalc(QuantityRow& row, std::wstring&& calc) {
  row.calc = std::move(calc);
  row.methodsValid_ = false;
  row.methods_.clear();
}

void ReadQuantityRows(tablelib::Handle t, std::vector<QuantityRow>& rows, bool normInputs) {
  rows.clear();
  // A negative record count reserves nothing.
  rows.reserve(static_cast<size_t>(std::max(0, tablelib::RecordCount(t))));
  for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) {
    QuantityRow& r = rows.emplace_back();
    tablelib::ReadFieldInto(t, L"标志", r.flag);
    tablelib::ReadFieldInto(t, L"构件名称", r.name);
    tablelib::ReadFieldInto(t, L"编号", r.number);
    tablelib::ReadFieldInto(t, L"说明", r.note);
    tablelib::ReadFieldInto(t, L"参数", r.params);
    if (normInputs) {
      tablelib::ReadFieldInto(t, L"工程量", r.quantity);
      tablelib::ReadFieldInto(t, L"定额", r.norm);
    }
    tablelib::ReadFieldInto(t, L"算式工程量", r.calc);
  }
}

WriterRunScope::WriterRunScope() {
  g_shared = true;
  g_loaded = false;
  g_rows.clear();
}

WriterRunScope::~WriterRunScope() {
  // A destructor must not throw, so the work's error is dropped and the flush below still runs.
  try {
    WaitForRowWork();
  } catch (...) {
    // Left by a run that stopped early, whose tables are not put in place.
  }
  FlushPendingNormQtyTable();
  g_shared = false;
  g_loaded = false;
  std::vector<QuantityRow>().swap(g_rows);
}

bool InWriterRun() { return g_shared; }

void LeaveRowWork(std::function<void()> work) {
  if (!g_shared) {
    work();
    return;
  }
  // Earlier work runs before the new work is stored, so at most one piece waits and the order is
  // kept.
  WaitForRowWork();
  g_rowWork = std::move(work);
}

std::vector<QuantityRow>& QuantityRowsForWriter(std::vector<QuantityRow>& storage) {
  if (g_shared) WaitForRowWork();
  std::vector<QuantityRow>& rows = g_shared ? g_rows : storage;
  if (!g_shared || !g_loaded) {
    tablelib::Table t(ProjectTablePath(L"构件算量.DB"));
    ReadQuantityRows(t, rows, false);
    // Outside a scope this stays false, so every call reads the table again.
    g_loaded = g_shared;
  }
  return rows;
}
