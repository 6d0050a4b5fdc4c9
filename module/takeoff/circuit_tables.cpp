/*
 * Writes the electrical circuit tables from circuit rows that are sorted so that equal floors,
 * boxes, circuits, layers and numbers sit next to each other. Each table starts as a fresh
 * template copy. WriteCircuitRows then adds a level row wherever one of these values changes,
 * followed by the number's quantity items. A change at any level forces rows for every level below
 * it. WriteCircuitTables attributes the items first, writes the detail table from the unmerged
 * rows, and only then lets the summary merge the rows in place.
 */
#include "module/takeoff/circuit_tables.h"

#include <cerrno>

#include "module/takeoff/circuit_rows.h"
#include "module/takeoff/result_tables.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"

namespace {


// A fresh copy of the template pair (memo file first); 0 when the table
// cannot be had, which the command line is told.
tablelib::Handle freshTable(const std::wstring& name) {
  const std::wstring from = g_baseDir + L"\\系统文件\\" + name, to = ProjectTablePath(name);
  errno = 0;
  // A missing memo file counts as copied, but a failed copy of one that exists stops the table;
  // errno was cleared just before, so the cause named comes from these copies.
  bool ok = os::copyFile(from + L".MB", to + L".MB") || !os::isFile(from + L".MB");
  ok = ok && os::copyFile(from + L".DB", to + L".DB");
  if (!ok) {
    const std::wstring cause = WriteCauseWords(errno);
    NoteRunFailure(L"\n无法从" + ShownPath(from + L".DB") + L"复制[" + name + L"]表，此表未写入" +
                   (cause.empty() ? L"" : L"(" + cause + L")") + L"。\n");
    return 0;
  }
  return tablelib::OpenDb(to + L".DB");
}

// A row's reference is its layer and handle, e.g. "WL:1A2".
std::wstring reference(const CircuitRow& r) { return r.layer + L":" + r.handle; }

// The references of the rows from i on that agree with row i.
template <class Same>
std::wstring references(const std::vector<CircuitRow>& rows, size_t i, Same same) {
  StringArray refs;
  // The scan stops at the first row that disagrees, so only the contiguous group starting at row i
  // is gathered.
  for (size_t j = i; j < rows.size() && same(rows[i], rows[j]); ++j) refs.push_back(reference(rows[j]));
  std::wstring out;
  JoinLines(refs, out);
  return out;
}

// False when the row could not be stored.
bool appendRow(tablelib::Handle t, std::initializer_list<std::pair<const wchar_t*, std::wstring>> fields) {
  tablelib::Append(t);
  for (const auto& [field, text] : fields) tablelib::WriteAsString(t, field, text);
  // Only the post's result decides whether the row counts as stored.
  return tablelib::Post(t);
}

}  // namespace

bool WriteCircuitRows(tablelib::Handle t, const std::vector<CircuitRow>& rows, bool detail) {
  // prev starts empty, so the first row differs from it at every non-empty level and writes each
  // one.
  CircuitRow prev;
  StringArray parts;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CircuitRow& r = rows[i];
    bool higher = false;
    if (r.floor != prev.floor) {
      if (!appendRow(t, {{L"回路", r.floor}, {L"标志", L"楼层"}})) return false;
      // higher makes every lower level write its row again, even if its own value repeats the
      // previous row's.
      higher = true;
    }
    if (r.circuitKey != prev.circuitKey || higher) {
      // The key is layer,编号,handle; a box number may hold commas itself.
      const size_t first = r.circuitKey.find(L','), last = r.circuitKey.rfind(L',');
      // A key with fewer than two commas writes no box row.
      if (first != std::wstring::npos && last != first) {
        const std::wstring layer = r.circuitKey.substr(0, first);
        std::wstring refs = references(rows, i, [](const CircuitRow& a, const CircuitRow& b) {
          return a.floor == b.floor && a.circuitKey == b.circuitKey;
        });
        // The box's own handle, taken after the last comma, becomes one more reference line.
        refs += L"\r\n" + layer + L":" + r.circuitKey.substr(last + 1);
        if (!appendRow(t, {{L"回路", L"  " + layer + L":" + r.circuitKey.substr(first + 1, last - first - 1)},
                           {L"实体", refs},
                           {L"标志", L"配电箱"}}))
          return false;
        higher = true;
      }
    }
    // Only the detail table has the circuit level, grouped by key and ordinal.
    if (detail && (r.ordinal != prev.ordinal || higher)) {
      if (!appendRow(t, {{L"回路", L"    回路"},
                         {L"实体", references(rows, i,
                                              [](const CircuitRow& a, const CircuitRow& b) {
                                                return a.circuitKey == b.circuitKey && a.ordinal == b.ordinal;
                                              })},
                         {L"标志", L"回路"}}))
        return false;
      higher = true;
    }
    if (r.layer != prev.layer || higher) {
      if (!appendRow(t, {{L"编码", r.layer},
                         {L"实体", references(rows, i,
                                              [detail](const CircuitRow& a, const CircuitRow& b) {
                                                // Without detail the ordinal is ignored, so a layer
                                                // row collects its references across the whole box.
                                                return a.floor == b.floor && a.circuitKey == b.circuitKey &&
                                                       a.layer == b.layer && (!detail || a.ordinal == b.ordinal);
                                              })},
                         {L"标志", L"构件"}}))
        return false;
      higher = true;
    }
    if ((r.number != prev.number || higher) &&
        !appendRow(t, {{L"编码", L"  " + r.number}, {L"实体", reference(r)}, {L"标志", L"编号"}}))
      return false;
    for (const std::wstring& item : r.items) {
      SplitCircuitItem(item, parts);
      // An item that does not split into exactly five fields is left out without a note.
      if (parts.size() != 5) continue;
      if (!appendRow(t, {{L"编码", L"    " + parts[0]},
                         {L"名称", parts[1]},
                         {L"工程量", parts[2]},
                         {L"单位", parts[3]},
                         {L"标志", parts[4]}}))
        return false;
    }
    prev = r;
  }
  return true;
}

namespace circuits {

void WriteCircuitDetailTable(const std::vector<CircuitRow>& rows) {
  // When TakeoffProgress returns false, nothing is written.
  if (!TakeoffProgress(L"正在写入[电气回路明细]表...")) return;
  tablelib::Handle t = freshTable(L"电气回路明细表");
  if (!t) return;
  // A row that cannot be stored fails the table; its close says so and the
  // run counts the failure.
  WriteCircuitRows(t, rows, true);
  tablelib::Close(t);
}

void WriteCircuitSummaryTable(std::vector<CircuitRow>& rows) {
  if (!TakeoffProgress(L"正在写入[电气回路汇总]表...")) return;
  // The merge changes the caller's rows, so any later reader sees the merged rows.
  MergeCircuitRowsByKey(rows);
  tablelib::Handle t = freshTable(L"电气回路汇总表");
  if (!t) return;
  WriteCircuitRows(t, rows, false);
  tablelib::Close(t);
}

void WriteCircuitTables(std::vector<CircuitRow>& rows) {
  // The items must be attributed before either table is written; otherwise the number rows would
  // carry no quantity lines.
  circuits::AttributeCircuitQuantities(rows);
  circuits::WriteCircuitDetailTable(rows);
  circuits::WriteCircuitSummaryTable(rows);
}

}  // namespace circuits
