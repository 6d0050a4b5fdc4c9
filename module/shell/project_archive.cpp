// KivSaveAs: packs the open project into one archive file (".GCK") that the
// user names. The drawing is saved first; the project's files are copied into
// a work folder of this run's own in the temporary directory, the copy is
// packed by the base library beside it, and the archive is put in the chosen
// place whole (an existing one replaced only once the user said so in the
// save dialog); the work folder goes, whether or not the user confirmed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "module/shell/command_table.h"
#include "module/toolkit/floor_drawings.h"
#include "module/toolkit/globals.h"
#include "module/model/model_services.h"
#include "module/shell/project_open.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/table_lib.h"
#include "platform/cad/database.h"
#include "platform/editor/commands.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/hostcmd.h"
#include "platform/suite/suite_abi.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kFailed = 0;

// "(cause)" for the system's error of a failed copy or pack, empty when the
// library left none.
std::wstring causeInBrackets(int sysErrno) {
  const std::wstring words = tablelib::SystemErrorWords(sysErrno);
  return words.empty() ? std::wstring() : L"(" + words + L")";
}

void failArchive(const std::wstring& text) {
  ed::printText(L"\n" + text + L"\n");
  ed::failActiveCommand(text);
}

// Files of the project that are no part of it: the locks of the programs
// that have it open, the temporary files of saves under way and what a
// step under way keeps (its journal, the files as they were).
bool isWorkFile(const std::wstring& name) {
  const std::wstring upper = os::toUpper(name);
  return upper.ends_with(L".KIVLOCK") || (upper.starts_with(L"~") && upper.ends_with(L".LOCK")) ||
         upper.find(L".KIVTMP") != std::wstring::npos || upper.find(L".DB.TMP") != std::wstring::npos ||
         upper.find(L".MB.TMP") != std::wstring::npos || upper.starts_with(L"~STEP.");
}

// True when path names the project folder or a place inside it.
bool insideProject(const std::wstring& path) {
  std::error_code ec;
  const fs::path project = fs::weakly_canonical(os::nativePath(ProjectFolderPath()), ec);
  if (ec) return false;
  fs::path p = fs::weakly_canonical(os::nativePath(path), ec);
  for (; !ec && !p.empty(); p = p.parent_path()) {
    if (p == project) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

// Why the archive cannot be written at path, in words, or empty when it can:
// a folder, a name longer than the file system takes, a folder that is not
// there, or a place the user may not write to. Nothing of the file system
// throws here.
std::wstring archiveTargetFault(const std::wstring& path) {
  const fs::path target = os::nativePath(path);
  const std::string utf8 = target.string();
  constexpr std::size_t kMaxName = 255, kMaxPath = 4095;  // bytes, as Linux file systems take them
  if (!target.has_filename()) return L"没有给出文件名";
  // ".." leaves the folder the path names (a relative name is taken in the
  // folder the program runs in, and stays there). Looked for in the text
  // as given: the native form has resolved it already.
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t to = std::min(path.find_first_of(L"/\\", from), path.size());
    if (path.compare(from, to - from, L"..") == 0 && to - from == 2) return L"路径中不能含有\"..\"";
    from = to + 1;
  }
  if (const std::string stem = target.filename().string(); stem.front() == '.')
    return L"没有给出文件名(\"" + target.filename().wstring() + L"\"只有扩展名)";
  if (target.filename().string().size() > kMaxName)
    return L"文件名过长(" + std::to_wstring(target.filename().string().size()) + L"字节，最多" +
           std::to_wstring(kMaxName) + L"字节)";
  if (utf8.size() > kMaxPath) return L"路径过长";
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (fs::is_directory(st)) return L"这是一个文件夹，不是文件";
  if (fs::exists(st) && !fs::is_regular_file(st)) return L"这不是一个普通文件";
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) return L"所在文件夹不存在";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return L"没有在所在文件夹中写入的权限";
  if (fs::exists(st) && ::access(target.c_str(), W_OK) != 0) return L"文件不可写";
  return {};
}

// Copies the project's files (not its folders, locks or temporary files)
// into the work folder, under the project's write lock so that no set of
// tables is copied halfway through another program's writes. A project this
// program may not write (a read-only folder) is only read: it is copied
// without taking the lock, which it cannot make there, unless another
// program holds that lock now.
bool copyProject(const fs::path& copy) {
  const fs::path folder = os::nativePath(ProjectFolderPath());
  std::optional<tablelib::FolderWriteLock> writing;
  if (::access(folder.c_str(), W_OK) == 0) {
    writing.emplace(ProjectFolderPath(), "打包工程");
    if (!writing->held()) {
      failArchive(L"工程文件未复制：" + writing->failure() + L"，未保存工程库文件。");
      return false;
    }
  } else if (const os::LockQuery q = os::lockState(os::folderWriteLockFile(folder)); q.refuses()) {
    failArchive(L"工程文件未复制：" +
                (q.state == os::LockQuery::Busy
                     ? L"工程正忙：" + os::holderText(q.holder) + L"正在写入" + ShownPath(ProjectFolderPath()) + L"中的文件"
                     : L"无法得知是否有程序正在写入" + ShownPath(ProjectFolderPath()) + L"中的文件(" + os::fromUtf8(q.error) + L")") +
                L"，未保存工程库文件。");
    return false;
  }
  // Never the floors of another program's unfinished step, nor some
  // floors before a step and some after it.
  OtherFloorsReader floors;
  auto steady = [&floors] {
    const std::wstring why = floors.steady();
    if (!why.empty()) failArchive(L"工程文件未复制：" + why + L"，未保存工程库文件。");
    return why.empty();
  };
  if (!steady()) return false;
  const auto entries = os::listDirectory(ProjectFolderPath());
  if (!entries) {
    failArchive(L"工程文件夹" + ShownPath(ProjectFolderPath()) + L"无法读取，未保存工程库文件。");
    return false;
  }
  for (const os::DirEntry& e : *entries) {
    if (e.isDirectory || isWorkFile(e.name)) continue;
    const std::wstring from = ProjectFolderPath() + L"\\" + e.name;
    const std::wstring to = os::windowsPath(copy) + L"\\" + e.name;
    errno = 0;
    if (SuiteCall(suitefn::Dll_CopyFiles_W, kFailed, from.c_str(), to.c_str(), 1) == kFailed) {
      // An archive of a partial copy would look whole and miss files.
      failArchive(L"工程文件" + ShownPath(from) + L"复制失败" + causeInBrackets(errno) + L",未保存工程库文件。");
      return false;
    }
  }
  return steady();
}

// Packs the copy into the work folder, then puts the archive in place whole.
// False (the failure said) when it is not there.
bool packInto(const fs::path& work, const fs::path& copy, const std::wstring& chosen) {
  const std::wstring packed = os::windowsPath(work) + L"\\" + os::fileNameOf(chosen);
  const std::wstring pattern = os::windowsPath(copy) + L"\\*.*";
  errno = 0;
  if (SuiteCall(suitefn::Dll_ZipDir_W, kFailed, packed.c_str(), pattern.c_str()) == kFailed) {
    failArchive(L"工程库文件保存失败" + causeInBrackets(errno) + L": " + chosen);
    return false;
  }
  const fs::path target = os::nativePath(chosen);
  const fs::path beside = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The archive's temporary file lies beside its target: noted first, so
  // that the next open removes it should this program be killed meanwhile.
  if (!os::noteTempFolder(work, beside)) {
    failArchive(L"工程库文件保存失败(" + os::fromUtf8(os::lastError()) + L"): " + chosen);
    return false;
  }
  errno = 0;
  if (!os::copyFileAtomically(os::nativePath(packed), target)) {
    const std::wstring why = os::fromUtf8(os::lastError());
    failArchive(L"工程库文件保存失败" + causeInBrackets(errno) + L": " + chosen + (why.empty() ? L"" : L" (" + why + L")"));
    return false;
  }
  // The archive's own folder keeps no temporary files of killed saves.
  os::removeLeftoverTempFiles(beside);
  return true;
}

}  // namespace

std::wstring ArchiveStamp(const os::LocalTime& t) {
  return ed::format(L"%2d_%2d_%2d", t.hour, t.minute, t.second);
}

std::filesystem::path ArchiveWorkParent() { return os::nativePath(os::tempDirectory()); }

void RemoveLeftArchiveWorkFolders() { os::removeLeftoverWorkFolders(ArchiveWorkParent()); }

void CmdKivSaveAs() {
  // Without a project every path would start at the root of the file system:
  // nothing is copied, packed or deleted then.
  if (g_projectName.empty() || g_projectRoot.empty()) {
    ed::print(L"\n没有打开的工程,不能保存工程库文件。\n");
    return;
  }
  const std::wstring stamp = ArchiveStamp(os::localTime());
  RemoveLeftArchiveWorkFolders();

  // The drawing is saved first, so that the archive holds what is drawn. A
  // drawing open for reading only, or one whose file or folder this program
  // may not write (a read-only project), with nothing changed is packed as
  // its file has it.
  ed::Document* doc = ed::curDoc();
  auto mayNotWrite = [](const std::wstring& file) {
    const fs::path p = os::nativePath(file);
    return ::access(p.c_str(), W_OK) != 0 || ::access(p.parent_path().c_str(), W_OK) != 0;
  };
  const bool unchangedCopy = doc && (doc->readOnly() || (!doc->fileName().empty() && mayNotWrite(doc->fileName()))) &&
                             !doc->database()->changedSinceFile();
  if (!unchangedCopy) {
    ed::command({L"qsave"});
    if (doc && !doc->fileName().empty() && doc->database()->changedSinceFile()) {
      failArchive(L"当前图形未能保存" + (doc->readOnly() ? L"(" + doc->readOnlyReason() + L")" : std::wstring()) +
                  L",未保存工程库文件。");
      return;
    }
  }

  // A folder of this run's own: two archives, of one project or of two,
  // never share one.
  const fs::path work = os::makeWorkFolder(ArchiveWorkParent(), os::toUtf8(g_projectName + L"_" + stamp));
  if (work.empty()) {
    failArchive(L"无法建立工作文件夹(" + os::fromUtf8(os::lastError()) + L"),未保存工程库文件。");
    return;
  }
  const fs::path copy = work / "files";
  if (os::createDirectory(os::windowsPath(copy)) && copyProject(copy)) {
    std::wstring chosen;
    const std::wstring suggested = ProjectFolderPath() + L".GCK";
    if (!AskArchivePath(suggested, chosen)) {
      ed::printText(L"\n未选择保存位置，未保存工程库文件。\n");
    } else if (chosen.find_first_not_of(L" \t") == std::wstring::npos) {
      // An empty name is an answer, not a cancel: no file can take it.
      failArchive(L"工程库文件名为空，未保存工程库文件。");
    } else if (const std::wstring fault = archiveTargetFault(chosen); !fault.empty()) {
      failArchive(L"工程库文件不能保存到" + chosen + L"：" + fault + L"，未保存工程库文件。");
    } else {
      if (insideProject(chosen))
        failArchive(L"工程库文件不能保存在工程文件夹中(会覆盖或混入工程的文件): " + chosen + L",未保存工程库文件。");
      else if (packInto(work, copy, chosen))
        ed::printText(L"\n工程库文件已保存: " + chosen + L"\n");
    }
  } else if (!os::isDirectory(os::windowsPath(copy))) {
    failArchive(L"无法建立工作文件夹" + ShownPath(os::windowsPath(copy)) + L",未保存工程库文件。");
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}
