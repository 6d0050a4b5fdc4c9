#include "module/takeoff/result_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/table_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"

namespace {

// The work folders of the take-off and of the region take-off.
const wchar_t* const kWorkFolders[] = {L"~takeoff", L"~region"};
// In a work folder: the commit record and the folder the previous tables
// are moved into.
const wchar_t* const kRecord = L"~commit.txt";
const wchar_t* const kPrevious = L"~previous";
// In the project folder: the file the run lock is taken on.
const wchar_t* const kLockFile = L"~run.lock";

std::wstring g_resultFolder;

// A table file: name.DB or name.MB (any case).
bool isTableFile(const std::wstring& name) {
  if (name.size() < 4 || name[name.size() - 3] != L'.') return false;
  const std::wstring ext = os::toUpper(name.substr(name.size() - 2));
  return ext == L"DB" || ext == L"MB";
}

struct Move {
  bool replaces = false;  // a previous table stands in the project folder
  std::wstring name;
};

std::string recordText(const std::vector<Move>& moves) {
  std::string text;
  for (const Move& m : moves) text += (m.replaces ? "R\t" : "N\t") + os::toUtf8(m.name) + "\n";
  return text;
}

bool readRecord(const std::wstring& path, std::vector<Move>& moves) {
  const std::optional<std::string> text = os::readFile(path);
  if (!text) return false;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) return false;  // a record is written whole, so a cut one is not one
    const std::string line = text->substr(at, end - at);
    at = end + 1;
    if (line.size() < 3 || line[1] != '\t' || (line[0] != 'R' && line[0] != 'N')) return false;
    moves.push_back(Move{line[0] == 'R', os::fromUtf8(line.substr(2))});
  }
  return true;
}

// Puts the tables of the record in place, from where the moves stopped: each
// previous table goes into the work folder's previous folder, then the new
// one into the project folder. The record finishes or undoes these moves
// whole after a kill; a command's step, whose own settling would put some
// tables back while the record moves the others in, leaves them alone.
bool moveIn(const std::wstring& project, const std::wstring& work, const std::vector<Move>& moves) {
  const os::OwnRecordWrites byRecord;
  for (const Move& m : moves) {
    const std::wstring from = work + L"\\" + m.name, to = project + L"\\" + m.name,
                       previous = work + L"\\" + kPrevious + L"\\" + m.name;
    if (!os::isFile(from)) continue;  // moved in already
    if (m.replaces && os::exists(to) && !os::exists(previous) && !os::renameFile(to, previous, false)) return false;
    if (os::isFile(to + L"-journal")) os::deleteFile(to + L"-journal");
    if (!os::renameFile(from, to, true)) return false;
  }
  return true;
}

// Takes the moves back: each previous table returns; a table that had no
// previous one and was moved in goes.
bool moveBack(const std::wstring& project, const std::wstring& work, const std::vector<Move>& moves) {
  const os::OwnRecordWrites byRecord;
  bool ok = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const std::wstring from = work + L"\\" + it->name, to = project + L"\\" + it->name,
                       previous = work + L"\\" + kPrevious + L"\\" + it->name;
    if (os::isFile(previous))
      ok = os::renameFile(previous, to, true) && ok;
    else if (!it->replaces && !os::isFile(from) && os::isFile(to))
      ok = os::deleteFile(to) && ok;
  }
  return ok;
}

// Flushes a table of the work folder (or the folder) to the disk; false, with
// the message of a table that could not be written, when it cannot be.
bool flushed(const std::wstring& path, std::wstring& failure) {
  std::wstring cause;
  if (tablelib::Flush(path, cause)) return true;
  failure = L"\n无法写入" + ShownPath(path) + L"(" + cause + L")。\n";
  return false;
}

// This program's umask, read without changing it (022 when it cannot be).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8) & 0777);
  return 022;
}

// A result table about to go into the project folder gets the permissions
// the folder's other files get: those of the table it replaces, or, for a
// new one, a file's made here (0666 less the umask); group-writable with
// the folder's group where the folder is group-writable, so that whoever
// may write the project may take off again.
void giveProjectMode(const std::wstring& table, const std::wstring& replaced, const std::wstring& folder) {
  const std::filesystem::path file = os::nativePath(table);
  struct stat old {}, dir {};
  mode_t mode = ::stat(os::nativePath(replaced).c_str(), &old) == 0 ? mode_t(old.st_mode & 07777)
                                                                    : mode_t((0666 & ~currentUmask()) | S_IRUSR | S_IWUSR);
  if (::stat(os::nativePath(folder).c_str(), &dir) == 0 && (dir.st_mode & S_IWGRP)) {
    mode |= S_IRGRP | S_IWGRP;
    [[maybe_unused]] const int grouped = ::chown(file.c_str(), uid_t(-1), dir.st_gid);
  }
  ::chmod(file.c_str(), mode);
}

}  // namespace

ProjectRunLock::ProjectRunLock(const std::wstring& project)
    : lock_(os::nativePath(project + L"\\" + kLockFile), 0, "计算工程量") {
  if (lock_.busy())
    failure_ = ProjectBusyText(project, &lock_.holder());
  else if (!lock_.held())
    failure_ = L"\n无法在工程文件夹中建立锁文件 " + ShownPath(project + L"\\" + kLockFile) + L"(" + os::fromUtf8(lock_.error()) + L")。\n";
}

ProjectRunLock::~ProjectRunLock() = default;

std::wstring ProjectBusyText(const std::wstring& project, const os::LockHolder* holder) {
  const size_t slash = project.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? project : project.substr(slash + 1);
  const std::wstring who = holder && holder->pid > 0 ? os::holderText(*holder) : L"另一个程序";
  return L"\n工程[" + name + L"]正忙：" + who + L"正在计算它的工程量，请等它结束后再试。\n";
}

std::wstring ResultFolderPath() { return g_resultFolder.empty() ? ProjectFolderPath() : g_resultFolder; }

RunResultSet::RunResultSet(const wchar_t* name)
    : project_(ProjectFolderPath()), work_(project_ + L"\\" + name), lock_(project_) {
  if (!lock_.held()) return;
  SettleLeftResultSets(project_);
  os::removeDirectoryRecursive(work_);
  ready_ = !os::exists(work_) && os::createDirectories(work_) && os::createDirectory(work_ + L"\\" + kPrevious);
  if (!ready_) return;
  g_resultFolder = work_;
  // Nothing in the work folder has to survive a crash before the commit
  // record is written (the next open throws the folder away), so its tables
  // are flushed once, at the commit, not each time one is closed.
  SuiteCall(suitefn::KivRavn_DeferFlushUnder_W, work_.c_str());
}

RunResultSet::~RunResultSet() {
  if (!lock_.held()) return;
  if (ready_) SuiteCall(suitefn::KivRavn_DeferFlushUnder_W, nullptr);
  g_resultFolder.clear();
  // A record still here is one that could not be finished nor undone: the
  // previous tables it holds stay for the next open.
  if (!os::exists(work_ + L"\\" + kRecord)) os::removeDirectoryRecursive(work_);
}

bool RunResultSet::ready(std::wstring& failure) const {
  if (!lock_.held())
    failure = lock_.failure();
  else if (!ready_)
    failure = L"\n无法建立工作文件夹" + ShownPath(work_) + L"。\n";
  return ready_;
}

bool RunResultSet::commit(std::wstring& failure) {
  std::vector<Move> moves;
  const auto entries = os::listDirectory(work_);
  if (!entries) {
    failure = L"\n无法读取工作文件夹" + ShownPath(work_) + L"。\n";
    return false;
  }
  for (const os::DirEntry& e : *entries) {
    if (e.isDirectory || !isTableFile(e.name)) continue;
    const std::wstring to = project_ + L"\\" + e.name;
    if (os::exists(to) && !os::isFile(to)) {
      failure = L"\n无法写入" + ShownPath(to) + L"：那里是一个文件夹，不是表文件。\n";
      return false;
    }
    // A table this user may not write (another user's) is never replaced:
    // it stays its owner's, and no result table changes.
    if (os::exists(to) && ::access(os::nativePath(to).c_str(), W_OK) != 0) {
      failure = L"\n无法写入" + ShownPath(to) + L"(" + os::systemErrorWords(errno) +
                L"：它属于另一个用户，本用户不能写入)，原有的计算结果都保持不变。\n";
      return false;
    }
    // Nor one this user may not move aside (another user's, in a folder
    // with the sticky bit): its owner is named, and what to ask of them.
    if (os::exists(to))
      if (const auto owner = os::stickyOwnerOf(os::nativePath(to))) {
        failure = L"\n无法替换" + os::stickyRefusalText(os::nativePath(to), *owner) + L"。原有的计算结果都保持不变。\n";
        return false;
      }
    giveProjectMode(work_ + L"\\" + e.name, to, project_);
    moves.push_back(Move{os::exists(to), e.name});
  }
  // The tables reach the disk before the record that lets the next open
  // finish the moves does: a record must never name a table a crash could cut.
  for (const Move& m : moves)
    if (!flushed(work_ + L"\\" + m.name, failure)) return false;
  if (!flushed(work_, failure)) return false;
  if (!os::writeFile(work_ + L"\\" + kRecord, recordText(moves))) {
    failure = L"\n无法在" + ShownPath(work_) + L"中写入提交记录(" + os::fromUtf8(os::lastError()) + L")。\n";
    return false;
  }
  if (!moveIn(project_, work_, moves)) {
    failure = L"\n无法把新的计算结果放入" + ShownPath(project_) + L"(" + os::fromUtf8(os::lastError()) + L")。\n";
    if (moveBack(project_, work_, moves)) os::deleteFile(work_ + L"\\" + kRecord);
    return false;
  }
  os::deleteFile(work_ + L"\\" + kRecord);
  return true;
}

void SettleLeftResultSets(const std::wstring& project) {
  for (const wchar_t* name : kWorkFolders) {
    const std::wstring work = project + L"\\" + name, record = work + L"\\" + kRecord;
    if (!os::isDirectory(work)) continue;
    std::vector<Move> moves;
    if (os::isFile(record)) {
      if (readRecord(record, moves) && moveIn(project, work, moves)) {
        ed::printText(L"\n上次中断的计算已把新的计算结果全部放入工程。\n");
      } else if (moveBack(project, work, moves)) {
        ed::printText(L"\n上次中断的计算未能完成，原有的计算结果已恢复。\n");
      } else {
        ed::printText(L"\n上次中断的计算结果无法整理，请检查" + work + L"。\n");
        continue;  // the previous tables stay in the work folder
      }
    }
    os::removeDirectoryRecursive(work);
  }
  // Temporary files of writers of this computer that no longer run.
  os::removeLeftoverTempFiles(os::nativePath(project));
}
