/*
 * Shared state and helpers for the writers of one take-off run's result tables. BeginRunChecks
 * clears the cancel and failure flags and records how many table-library write failures already
 * exist. Writers then note failures or a cancel, CheckRunWrites reports only the write failures
 * that came after that point, and EndRun says the outcome. Templates are extracted or copied into
 * ResultFolderPath, which is the run's work folder while one lives. The 001.DB rows are read, kept
 * in memory for later writers, then taken or forgotten, and JoinedLines holds each row's
 * computation lines in one growable block.
 */
#include "module/takeoff/result_tables.h"

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <cwchar>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "module/takeoff/result_set.h"
#include "module/takeoff/takeoff_state.h"
#include "module/takeoff/writer_fields.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/window_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"

// ReadNormQtyTable reads the fees in this order, so NormQtyRow::fees[i] always belongs to
// kFeeFields[i].
const wchar_t* const kFeeFields[8] = {L"定额人工费", L"定额材料费", L"定额机械费", L"综合费",
                                      L"管理费",     L"附加费",     L"其他费",     L"主材费"};

namespace {

// The base library's in-memory INI readers write at most as much as the INI
// text holds, so a buffer of its length is always enough.
std::wstring memIni(const std::wstring& ini, const std::wstring* section) {
  // The buffer starts zero-filled with one slot beyond the INI length, so a reader that writes
  // less still leaves a terminated string.
  std::vector<wchar_t> buf(ini.size() + 1, L'\0');
  if (section)
    SuiteCall(suitefn::Dll_MemIniRead_W, ini.c_str(), section->c_str(), buf.data());
  else
    SuiteCall(suitefn::Dll_MemIniReadSec_W, ini.c_str(), buf.data());
  // Forcing the last slot to zero means data() stops inside the buffer even if the reader filled
  // every slot.
  buf.back() = L'\0';
  return buf.data();
}

// These are atomic because NoteRunFailure may be called from any thread; the mutex below only
// serializes the printing.
std::atomic<bool> g_runCancelled{false}, g_runFailed{false};
// An index into the table library's write-failure list; failures below it have already been said,
// or came before BeginRunChecks.
size_t g_writeFailuresSeen = 0;
std::mutex g_sayMutex;

std::vector<NormQtyRow> g_runRows;
// Valid separates "no rows kept" from "an empty set kept", and pending counts only while rows are
// valid.
bool g_runRowsValid = false;
bool g_runRowsPending = false;

}  // namespace

// Both constructors start from empty members and delegate to assignment.
JoinedLines::JoinedLines(const JoinedLines& other) { *this = other; }

JoinedLines::JoinedLines(JoinedLines&& other) noexcept { *this = std::move(other); }

JoinedLines& JoinedLines::operator=(const JoinedLines& other) {
  if (this == &other) return *this;
  // Resetting the length and appending the other's text copies it into this object's own block,
  // growing it as needed. Even an empty source grows it to 64 characters. ends_ can be copied as
  // is because the offsets are the same.
  length_ = 0;
  ends_ = other.ends_;
  append(other.text());
  return *this;
}

JoinedLines& JoinedLines::operator=(JoinedLines&& other) noexcept {
  if (this == &other) return *this;
  block_ = std::move(other.block_);
  // The moved-from object is left with length 0 and no line ends, so it reports empty().
  length_ = std::exchange(other.length_, 0);
  ends_ = std::move(other.ends_);
  other.ends_.clear();
  return *this;
}

JoinedLines::~JoinedLines() = default;

void JoinedLines::grow(size_t cap) {
  // The second argument is the number of bytes in use (text plus terminator), or 0 when nothing is
  // stored yet. A failed reserve throws std::bad_alloc.
  if (!block_.reserve(cap * sizeof(wchar_t), length_ ? (length_ + 1) * sizeof(wchar_t) : 0)) throw std::bad_alloc();
}

void JoinedLines::reserve(size_t chars, size_t lines) {
  // The +1 leaves room for the terminating zero that append always writes.
  if (chars + 1 > capacity()) grow(chars + 1);
  ends_.reserve(lines);
}

void JoinedLines::append(std::wstring_view s) {
  // Growth is at least 64 characters, doubles the capacity, or takes exactly what is needed,
  // whichever is largest. For example, with capacity 64 and length 60, appending 10 characters
  // needs 71, so the block grows to 128.
  if (length_ + s.size() + 1 > capacity()) grow(std::max<size_t>({64, capacity() * 2, length_ + s.size() + 1}));
  wchar_t* text = data();
  std::wmemcpy(text + length_, s.data(), s.size());
  length_ += s.size();
  text[length_] = L'\0';
}

void JoinedLines::push_back(std::wstring_view line) {
  // The separator goes before every line but the first, and each end is recorded after its line.
  // For "ab" then "c" the text is "ab\r\nc" and ends are {2,5}, so operator[](1) starts at 2+2=4.
  if (!ends_.empty()) append(L"\r\n");
  append(line);
  ends_.push_back(length_);
}

std::wstring FloatFieldText(double v) {
  wchar_t buf[64];
  // %.15g writes up to 15 significant digits with no trailing zeros, so 0.5 gives "0.5" and 1e20
  // gives "1e+20".
  std::swprintf(buf, 64, L"%.15g", v);
  return buf;
}

void NormTextSections(const std::wstring& ini, StringArray& sections) {
  sections.clear();
  if (ini.empty()) return;
  StringArray lines;
  // Blank lines from the section list are dropped.
  SplitLines(memIni(ini, nullptr), lines);
  for (std::wstring& s : lines)
    if (!s.empty()) sections.push_back(std::move(s));
}

void NormTextSectionLines(const std::wstring& ini, const std::wstring& section, StringArray& lines) {
  lines.clear();
  SplitLines(memIni(ini, &section), lines);
}

bool RunFloorAt(size_t i, std::wstring& floor, int& count) {
  if (i >= g_runFloorList.size() || g_runFloorList[i].empty()) return false;
  StringArray f;
  SplitString(g_runFloorList[i], L"||", f);
  // Resizing to two parts gives an entry without "||" an empty count text. For example, "3F||2"
  // gives floor "3F" and count 2, while "3F" alone counts 1.
  f.resize(2);
  floor = f[0];
  count = static_cast<int>(os::wholeFromText(f[1]).value_or(1));
  if (count < 1) count = 1;
  return true;
}

std::wstring FloorHeaderText(const std::wstring& floor, int count) {
  return L"■" + floor + L"=" + std::to_wstring(count);
}

std::wstring ProjectTablePath(const std::wstring& name) { return ResultFolderPath() + L"\\" + name; }

void BeginRunChecks() {
  g_runCancelled = false;
  g_runFailed = false;
  // Write failures the library recorded before this run are skipped by CheckRunWrites.
  g_writeFailuresSeen = tablelib::WriteFailureCount();
}

void NoteRunFailure(const std::wstring& message) {
  g_runFailed = true;
  std::lock_guard lock(g_sayMutex);
  ed::printText(message);
}

void NotePricedNumberFault(std::wstring_view text, const std::wstring& where) {
  NoteRunFailure(L"\n" + where + L"\"" + std::wstring(text) + L"\"不是一个数，无法计算工程量。\n");
}

void NoteRunCancel() { g_runCancelled = true; }
bool RunCancelled() { return g_runCancelled; }
bool RunFailed() { return g_runFailed; }

void CheckRunWrites() {
  const size_t n = tablelib::WriteFailureCount();
  // Advancing the shared counter means repeated calls say each new write failure exactly once.
  for (; g_writeFailuresSeen < n; ++g_writeFailuresSeen)
    NoteRunFailure(L"\n无法写入" + ShownPath(tablelib::WriteFailureAt(g_writeFailuresSeen)) + L"(" +
                   tablelib::WriteFailureCauseAt(g_writeFailuresSeen) + L")。\n");
}

void EndRun(const std::wstring& what) {
  std::wstring text;
  // A cancel is reported in preference to a failure. A run with neither prints nothing and leaves
  // the command unfailed.
  if (RunCancelled())
    text = what + L"已取消，原有的计算结果未改动。";
  else if (RunFailed())
    text = what + L"未能完成，原有的计算结果未改动。";
  else
    return;
  ed::printText(L"\n" + text + L"\n");
  ed::failActiveCommand(text);
}

tablelib::Handle OpenRunInput(const std::wstring& path) {
  const tablelib::Handle h = tablelib::OpenDb(path);
  // A missing file is returned as opened (an empty table). A file that exists but shows no fields
  // is treated as unreadable, closed, and returned as 0.
  if (!os::exists(path) || tablelib::FieldCount(h) > 0) return h;
  tablelib::Close(h);
  NoteRunFailure(L"\n无法读取 " + ShownPath(path) + L"(表已损坏或无法打开)。\n");
  return 0;
}

namespace {
// The system's error of the latest template that could not be written
// (0: none, or the template itself could not be had), and where it went.
thread_local int t_templateErrno = 0;
thread_local std::wstring t_templateFolder;

}  // namespace

std::wstring WriteCauseWords(int sysErrno) {
  // Only these errors are attributed to the target (full disk, quota, refused or read-only write).
  // Any other error yields empty words, so the callers fall back to their other message.
  const bool writeCause = sysErrno == ENOSPC || sysErrno == EDQUOT || sysErrno == EACCES || sysErrno == EPERM ||
                          sysErrno == EROFS;
  return writeCause ? tablelib::SystemErrorWords(sysErrno) : std::wstring();
}

bool UnzipTemplate(const std::wstring& name, const std::wstring& folder) {
  const std::wstring archive = g_baseDir + L"\\GZK.ZIP";
  auto unzip = [&](const std::wstring& member) {
    // errno is cleared first so that a stale value is never recorded; on success the recorded
    // error is 0.
    errno = 0;
    const bool ok = SuiteCall(suitefn::Dll_UnZipFile_W, static_cast<unsigned char>(0), archive.c_str(), member.c_str(),
                              folder.c_str()) != 0;
    t_templateErrno = ok ? 0 : errno;
    t_templateFolder = folder;
    return ok;
  };
  // Only the .DB member decides the result; the .MB member may be absent from the archive.
  if (!unzip(name + L".DB")) return false;
  unzip(name + L".MB");
  return true;
}

std::wstring TemplateMissingText(const std::wstring& name) {
  if (const std::wstring cause = WriteCauseWords(t_templateErrno); !cause.empty())
    return L"\n无法把" + name + L".DB的模板写入 " + ShownPath(t_templateFolder) + L"(" + cause + L")，此表未写入。\n";
  return L"\n无法从 " + ShownPath(g_baseDir + L"\\GZK.ZIP") + L" 取出" + name + L".DB的模板，此表未写入。\n";
}

namespace {
// The message of a template copy that failed with the system's error.
std::wstring copyFailureText(const std::wstring& from, const std::wstring& to, int sysErrno) {
  const std::wstring cause = WriteCauseWords(sysErrno);
  return L"\n无法把模板" + ShownPath(from) + L"复制为" + ShownPath(to) + (cause.empty() ? L"" : L"(" + cause + L")") + L"，此表未写入。\n";
}
}  // namespace

bool ExtractTemplate(const std::wstring& name) {
  if (UnzipTemplate(name, ResultFolderPath())) return true;
  NoteRunFailure(TemplateMissingText(name));
  return false;
}

bool CopyTemplate(const std::wstring& templ, const std::wstring& target) {
  const std::wstring from = g_baseDir + L"\\系统文件\\" + templ, to = ProjectTablePath(target);
  // errno is cleared so copyFailureText gets the copy's own error; 0 yields a message without
  // cause words.
  errno = 0;
  if (!os::copyFile(from + L".DB", to + L".DB")) {
    NoteRunFailure(copyFailureText(from + L".DB", to + L".DB", errno));
    return false;
  }
  // The result of the .MB copy does not change the return value.
  if (os::isFile(from + L".MB")) os::copyFile(from + L".MB", to + L".MB");
  return true;
}

bool TakeoffProgress(const std::wstring& message) {
  // A false return from the progress window is taken as the user's cancel.
  if (ProgressWin(L"工程量计算", message, 1, 1, 0, 2)) return true;
  NoteRunCancel();
  return false;
}

std::wstring TakenComponentName() {
  // A single name is taken only in the kTotalCurGj and kTotal3d modes; in every other mode the
  // empty name takes every row.
  if (g_totalMode != kTotalCurGj && g_totalMode != kTotal3d) return {};
  return winlib::CmbGetName(winlib::kComboName);
}

std::wstring CodeKey(const std::wstring& code) {
  // A letter prefix such as "A-" of "A-0101" or "D" of "D11-011" is left out,
  // so that the chapter and item numbers decide the order.
  size_t p = 0;
  while (p < code.size() && !(code[p] >= L'0' && code[p] <= L'9')) ++p;
  // "A-0101" gives "0101", "D11-011" gives "11-011", and "0101" stays itself. A code with no digit
  // gives an empty key.
  return p == 0 ? code : code.substr(p);
}

const std::vector<NormQtyRow>* NormQtyRowsOfRun() { return g_runRowsValid ? &g_runRows : nullptr; }

void ForgetNormQtyRows() {
  g_runRows.clear();
  g_runRowsValid = false;
  g_runRowsPending = false;
}

bool NormQtyRowsPending() { return g_runRowsValid && g_runRowsPending; }
void SetNormQtyRowsPending(bool pending) { g_runRowsPending = pending; }

std::vector<NormQtyRow> TakeNormQtyRows() {
  // Moving out and then forgetting clears the moved-from vector and both flags.
  std::vector<NormQtyRow> rows = std::move(g_runRows);
  ForgetNormQtyRows();
  return rows;
}

// Kept for the writers that follow in the run.
void KeepNormQtyRows(std::vector<NormQtyRow>&& rows) {
  g_runRows = std::move(rows);
  g_runRowsValid = true;
  g_runRowsPending = false;
}

void ReadNormQtyTable(std::vector<NormQtyRow>& rows) {
  rows.clear();
  std::vector<std::wstring_view> lines;
  // ProjectTablePath reads from the work folder while a run's result set lives.
  tablelib::Table t(ProjectTablePath(L"001.DB"));
  for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) {
    NormQtyRow r;
    r.code = tablelib::FieldAsString(t, L"编号");
    r.name = tablelib::FieldAsString(t, L"名称");
    r.keep1 = tablelib::FieldAsString(t, L"Keep1");
    r.unit = tablelib::FieldAsString(t, L"单位");
    r.note = tablelib::FieldAsString(t, L"附注信息");
    r.material = tablelib::FieldAsString(t, L"材料");
    r.kind = tablelib::FieldAsString(t, L"标志");
    for (const wchar_t* f : kFeeFields) r.fees.push_back(tablelib::FieldAsString(t, f));
    r.standardUnit = tablelib::FieldAsString(t, L"标准单位");
    const std::wstring sq = tablelib::FieldAsString(t, L"标准工程量"), q = tablelib::FieldAsString(t, L"工程量");
    // Only a non-empty 标准工程量 marks the row as having a quantity; 工程量 does not count.
    r.hasQuantity = !sq.empty();
    auto where = [&](const wchar_t* field) {
      // The text is built only when a number is faulty. At that point rows.size() is the number of
      // rows already read, so the third row is named "第3行".
      return [&, field] { return L"001.DB第" + std::to_wstring(rows.size() + 1) + L"行[" + r.code + L"]" + field; };
    };
    r.standardQty = PricedNumber(sq, where(L"标准工程量"));
    r.quantity = PricedNumber(q, where(L"工程量"));
    const std::wstring calc = tablelib::FieldAsString(t, L"算式工程量");
    // push_back copies each view's characters into the row's block, so the views into calc do not
    // outlive it.
    writerio::LinesOf(calc, lines);
    for (std::wstring_view l : lines) r.lines.push_back(l);
    rows.push_back(std::move(r));
  }
}

void InsertChapterRows(std::vector<NormQtyRow>& rows, const std::wstring& kind, const StringArray& names,
                       const StringArray& codes) {
  StringArray unused = names;
  StringArray keys;
  for (const std::wstring& c : codes) keys.push_back(CodeKey(c));
  size_t start = 0;
  while (start < rows.size() && kind == L"项" && rows[start].kind != L"项") ++start;
  std::vector<NormQtyRow> out(std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.begin() + static_cast<long>(start)));
  out.reserve(rows.size() + names.size());
  for (size_t i = start; i < rows.size(); ++i) {
    NormQtyRow& row = rows[i];
    if (row.kind == kind && !row.code.empty()) {
      // The row's code and the library's are compared by their keys, so that
      // letter-prefixed codes on both sides meet.
      const std::wstring key = CodeKey(row.code);
      // The row's chapter is the first library entry whose range holds it
      // (a chapter comes before its own items in the library).
      for (size_t j = 0; j + 1 < keys.size() && j + 1 < unused.size(); ++j) {
        // The last library entry has no upper bound and never matches. With keys "01","02","03",
        // the key "0203" gives the piece "02", which lies in ["02","03"), so names[1] goes before
        // that row.
        const std::wstring piece = key.substr(0, keys[j].size());
        if (!(keys[j] <= piece && piece < keys[j + 1])) continue;
        // A chapter already inserted stops the search, so each chapter row appears once, before
        // its first matching row.
        if (unused[j].empty()) break;
        NormQtyRow chapter;
        chapter.name = unused[j];
        chapter.kind = L"部";
        chapter.inserted = true;
        out.push_back(std::move(chapter));
        // Clearing the name marks this chapter as used.
        unused[j].clear();
        break;
      }
    }
    out.push_back(std::move(row));
  }
  rows = std::move(out);
}
