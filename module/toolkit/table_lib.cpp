#include "module/toolkit/table_lib.h"

#include "module/toolkit/shown_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"
#include "platform/suite/suite_abi.h"

namespace tablelib {

namespace {

// The path of each open handle, so that a table whose changes could not be
// written can be named; and the tables that could not be written.
struct OpenTables {
  std::mutex mutex;
  std::unordered_map<Handle, std::wstring> paths;
  struct Failure {
    std::wstring path;
    int sysErrno = 0;
    std::wstring words;
  };
  std::vector<Failure> failed;
};
OpenTables& openTables() {
  static OpenTables* t = new OpenTables;
  return *t;
}

}  // namespace

Handle OpenDb(const std::wstring& path) {
  const Handle h = SuiteCall(suitefn::DbDll_OpenDb_W, 0, path.c_str());
  if (h > 0) {
    OpenTables& t = openTables();
    std::lock_guard lock(t.mutex);
    t.paths[h] = path;
  }
  return h;
}

namespace {
// Why this thread's latest write of the library failed: the system's error
// number (0 when not known) and the library's words.
int lastWriteError(std::wstring& words) {
  std::vector<wchar_t> buf(1024, L'\0');
  const int sysErrno = SuiteCall(suitefn::KivRavn_LastWriteError_W, 0, buf.data(), static_cast<int>(buf.size()));
  words = buf.data();
  return sysErrno;
}

std::wstring causeWords(int sysErrno, const std::wstring& words) {
  std::wstring cause = SystemErrorWords(sysErrno);
  if (cause.empty()) cause = words.empty() ? L"原因不明" : words;
  return cause;
}
}  // namespace

bool Close(Handle h) {
  if (h <= 0) return true;
  const bool ok = SuiteCall(suitefn::DbDll_Close, static_cast<unsigned char>(0), h) != 0;
  // The cause is the closing thread's: asked before anything else runs here.
  int sysErrno = 0;
  std::wstring words;
  if (!ok) sysErrno = lastWriteError(words);
  OpenTables& t = openTables();
  std::lock_guard lock(t.mutex);
  auto it = t.paths.find(h);
  if (it == t.paths.end()) return ok;
  if (!ok) t.failed.push_back({it->second, sysErrno, words});
  t.paths.erase(it);
  return ok;
}

size_t WriteFailureCount() {
  OpenTables& t = openTables();
  std::lock_guard lock(t.mutex);
  return t.failed.size();
}

std::wstring WriteFailureAt(size_t i) {
  OpenTables& t = openTables();
  std::lock_guard lock(t.mutex);
  return i < t.failed.size() ? t.failed[i].path : std::wstring();
}

std::wstring SystemErrorWords(int sysErrno) { return os::systemErrorWords(sysErrno); }

std::wstring WriteFailureCauseAt(size_t i) {
  OpenTables& t = openTables();
  std::lock_guard lock(t.mutex);
  if (i >= t.failed.size()) return {};
  const OpenTables::Failure& f = t.failed[i];
  return causeWords(f.sysErrno, f.words);
}

bool Flush(const std::wstring& path, std::wstring& cause) {
  if (SuiteCall(suitefn::KivRavn_Flush_W, static_cast<unsigned char>(0), path.c_str())) return true;
  std::wstring words;
  const int sysErrno = lastWriteError(words);
  cause = causeWords(sysErrno, words);
  return false;
}

std::wstring WriteFailureMark::lines() const {
  std::wstring out;
  for (size_t i = at_, n = WriteFailureCount(); i < n; ++i)
    out += L"\n无法写入" + ShownPath(WriteFailureAt(i)) + L"(" + WriteFailureCauseAt(i) + L")。";
  return out;
}

FolderWriteLock::FolderWriteLock(const std::wstring& folder, const char* what) {
  const std::filesystem::path native = os::nativePath(folder);
  if (auto why = os::writesRefused(native / "x")) {
    failure_ = *why;
    return;
  }
  lock_ = os::FileLock(os::folderWriteLockFile(native), os::lockWaitMs(), what);
  if (!lock_.held()) failure_ = os::folderLockRefusal(lock_, ShownPath(folder));
}

bool FolderWriteLock::heldOrFail() const {
  if (held()) return true;
  ed::printText(L"\n" + failure_ + L"，命令未执行。\n");
  ed::failActiveCommand(failure_);
  return false;
}

void First(Handle h) { SuiteCall(suitefn::DbDll_First, h); }
void Next(Handle h) { SuiteCall(suitefn::DbDll_Next, h); }
void Last(Handle h) { SuiteCall(suitefn::DbDll_Last, h); }

bool Eof(Handle h) { return SuiteCall(suitefn::DbDll_Eof, static_cast<unsigned char>(1), h) != 0; }

int RecordCount(Handle h) { return SuiteCall(suitefn::DbDll_RecordCount, 0, h); }
int RecNo(Handle h) { return SuiteCall(suitefn::DbDll_RecNo, 0, h); }
void MoveBy(Handle h, int distance) { SuiteCall(suitefn::DbDll_MoveBy, 0, h, distance); }

bool Locate(Handle h, const std::wstring& field, const std::wstring& value) {
  return SuiteCall(suitefn::DbDll_Locate_W, static_cast<unsigned char>(0), h, field.c_str(), value.c_str()) != 0;
}

int FieldCount(Handle h) { return SuiteCall(suitefn::DbDll_FieldCount, 0, h); }

std::wstring GetFieldName(Handle h, int index) {
  std::vector<wchar_t> buf(kNameChars + 1, L'\0');
  SuiteCall(suitefn::DbDll_GetFieldName_W, h, index, buf.data());
  buf.back() = L'\0';
  return buf.data();
}

bool FindField(Handle h, const std::wstring& field) {
  return SuiteCall(suitefn::DbDll_FindField_W, static_cast<unsigned char>(0), h, field.c_str()) != 0;
}

void ReadFieldInto(Handle h, const wchar_t* field, std::wstring& out, int maxChars) {
  maxChars = std::max(maxChars, 1);
  // One buffer, kept from call to call (a run reads hundreds of thousands of
  // fields) and grown only when a text filled it; the library copies only
  // the text, whatever the room, and the room is never cleared beforehand.
  // A text that fills the room is read again with the room of the longest
  // usual text, and beyond that with the room the last longer text took, or
  // twice the room, until it fits or the caller's bound is reached.
  constexpr int kUsualRoom = 1024000;
  struct Room {
    std::unique_ptr<wchar_t[]> chars = std::make_unique_for_overwrite<wchar_t[]>(4096);
    int size = 4096;
    void make(int n) {
      chars = std::make_unique_for_overwrite<wchar_t[]>(static_cast<size_t>(n));
      size = n;
    }
  };
  thread_local Room room;
  thread_local int longRoom = 0;  // the room the last text longer than usual fitted in
  int cap = std::min(maxChars, room.size);
  for (;;) {
    if (room.size < cap) room.make(cap);
    room.chars[0] = L'\0';
    if (!SuiteCall(suitefn::DbDll_FieldByName_AsStringN_W, h, field, room.chars.get(), cap)) {
      out.clear();
      return;
    }
    room.chars[static_cast<size_t>(cap) - 1] = L'\0';
    const size_t n = std::wcslen(room.chars.get());
    if (n < static_cast<size_t>(cap) - 1 || cap == maxChars) {
      out.assign(room.chars.get(), n);
      // Room for a rare longer text is not kept for the thread's life.
      if (room.size > kUsualRoom) {
        longRoom = cap;
        room.make(kUsualRoom);
      }
      return;
    }
    if (cap < kUsualRoom) cap = std::min(maxChars, kUsualRoom);
    else if (cap == kUsualRoom && longRoom > cap) cap = std::min(maxChars, longRoom);
    else cap = cap > maxChars / 2 ? maxChars : cap * 2;
  }
}

std::wstring FieldAsString(Handle h, const std::wstring& field, int maxChars) {
  std::wstring out;
  ReadFieldInto(h, field.c_str(), out, maxChars);
  return out;
}

void WriteAsString(Handle h, const wchar_t* field, const wchar_t* text) {
  SuiteCall(suitefn::DbDll_WriteByName_AsString_W, static_cast<unsigned char>(0), h, field, text);
}

void WriteAsString(Handle h, const std::wstring& field, const std::wstring& text) {
  WriteAsString(h, field.c_str(), text.c_str());
}

void Edit(Handle h) { SuiteCall(suitefn::DbDll_Edit, static_cast<unsigned char>(0), h); }
void Append(Handle h) { SuiteCall(suitefn::DbDll_Append, static_cast<unsigned char>(0), h); }
void Insert(Handle h) { SuiteCall(suitefn::DbDll_Insert, static_cast<unsigned char>(0), h); }
bool Post(Handle h) { return SuiteCall(suitefn::DbDll_Post, static_cast<unsigned char>(0), h) != 0; }
bool Delete(Handle h) { return SuiteCall(suitefn::DbDll_Delete, static_cast<unsigned char>(0), h) != 0; }

void LoadFromFile(Handle h, const std::wstring& field, const std::wstring& path) {
  SuiteCall(suitefn::DbDll_FieldByName_LoadFromFile_W, static_cast<unsigned char>(0), h, field.c_str(), path.c_str());
}

}  // namespace tablelib
