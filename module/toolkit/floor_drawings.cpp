#include "module/toolkit/floor_drawings.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "module/toolkit/module_scope.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "platform/cad/database.h"
#include "platform/editor/document.h"
#include "platform/editor/reactor.h"
#include "platform/os/os.h"

namespace {

// The same file, also when it was not saved yet (a drawing named after a
// floor's file before its first save).
bool sameFile(const std::wstring& a, const std::filesystem::path& b) {
  if (a.empty()) return false;
  const std::filesystem::path file = os::nativePath(a);
  if (file.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return std::filesystem::equivalent(file, b, ec);
}

// True when the document's file is a drawing in the project folder.
bool isFloorDrawing(const ed::Document* doc, const std::filesystem::path& folder) {
  if (!doc || doc->fileName().empty()) return false;
  const std::filesystem::path file = os::nativePath(doc->fileName());
  std::error_code ec;
  return std::filesystem::equivalent(file.parent_path(), folder, ec) &&
         os::iequals(os::fromUtf8(file.extension().string()), L".DWG");
}

// The drawings saved as another file: the database, the floor's drawing
// file it was, and the file its document was saved as.
struct SavedAway {
  const cad::Database* db;
  std::filesystem::path floorFile, savedAs;
};
std::vector<SavedAway> g_savedAway;

class SaveWatch : public ed::EditorReactor {
 public:
  void beginSave(const std::wstring& target) override {
    ed::Document* doc = ed::docManager().curDocument();
    if (!doc || doc->fileName().empty()) return;
    pending_ = {};
    const std::filesystem::path from = os::nativePath(doc->fileName());
    // A drawing saved as another file keeps standing for the floor it was.
    for (const SavedAway& s : g_savedAway)
      if (s.db == doc->database() && sameFile(doc->fileName(), s.savedAs)) pending_ = {s.db, s.floorFile, {}};
    if (!pending_.db && isFloorDrawing(doc, os::nativePath(ProjectFolderPath()))) pending_ = {doc->database(), from, {}};
    if (pending_.db && sameFile(target, pending_.floorFile)) pending_ = {};
  }
  void saveComplete(const std::wstring& target) override {
    if (!pending_.db) return;
    ed::Document* doc = ed::docManager().curDocument();
    if (!doc || doc->database() != pending_.db) return;
    std::erase_if(g_savedAway, [&](const SavedAway& s) { return s.db == pending_.db; });
    pending_.savedAs = os::nativePath(target);
    g_savedAway.push_back(pending_);
    pending_ = {};
  }

 private:
  SavedAway pending_{};
};

SaveWatch* g_saveWatch = nullptr;

// The entry of the working drawing when it is the floor's drawing saved as
// another file, still open under that file.
const SavedAway* savedAwayWorking(const std::wstring& floor) {
  ed::Document* doc = ed::docManager().curDocument();
  if (!doc || doc->database() != cad::workingDatabase()) return nullptr;
  const std::filesystem::path floorFile = os::nativePath(FloorDrawingPath(floor));
  for (const SavedAway& s : g_savedAway)
    if (s.db == doc->database() && sameFile(doc->fileName(), s.savedAs) &&
        s.floorFile.lexically_normal() == floorFile.lexically_normal())
      return &s;
  return nullptr;
}

}  // namespace

void WatchFloorDrawingSaves() {
  if (g_saveWatch) return;
  g_saveWatch = new SaveWatch;
  ed::addReactor(g_saveWatch);
  AddUnloadHook([] {
    ed::removeReactor(g_saveWatch);
    delete g_saveWatch;
    g_saveWatch = nullptr;
    g_savedAway.clear();
  });
}

std::wstring FloorDrawingSavedAs(const std::wstring& floor) {
  const SavedAway* s = savedAwayWorking(floor);
  return s ? os::fromUtf8(s->savedAs.string()) : std::wstring();
}

std::wstring FloorDrawingPath(const std::wstring& floor) { return ProjectFolderPath() + L"\\" + floor + L".DWG"; }

bool IsFloorDrawingFile(const std::wstring& file, const std::wstring& floor) {
  return sameFile(file, os::nativePath(FloorDrawingPath(floor)));
}

cad::Database* FloorDrawingInMemory(const std::wstring& floor, const std::wstring& currentFloor) {
  const std::filesystem::path file = os::nativePath(FloorDrawingPath(floor));
  auto& dm = ed::docManager();
  for (ed::Document* doc : dm.documents())
    if (sameFile(doc->fileName(), file)) return doc->database();
  if (floor != currentFloor) return nullptr;
  if (savedAwayWorking(floor)) return cad::workingDatabase();
  ed::Document* working = dm.curDocument();
  if (working && working->database() == cad::workingDatabase() &&
      isFloorDrawing(working, os::nativePath(ProjectFolderPath())))
    return nullptr;
  return cad::workingDatabase();
}

namespace {

std::thread::id g_mainThread;

// The reason a floor's table is not written by this program: the floor's
// drawing (beside it, of the same name) is open here for reading only.
// Only the thread of the drawings asks: the others write no floor table.
std::optional<std::wstring> readOnlyFloorTable(const std::filesystem::path& file) {
  if (std::this_thread::get_id() != g_mainThread || !os::iequals(os::fromUtf8(file.extension().string()), L".DB"))
    return std::nullopt;
  std::filesystem::path drawing = file;
  drawing.replace_extension(".DWG");
  for (ed::Document* doc : ed::docManager().documents()) {
    if (!doc->readOnly() || !sameFile(doc->fileName(), drawing)) continue;
    const std::filesystem::path native = os::nativePath(doc->fileName());
    // Its holder as a save of the drawing would name it now.
    const os::LockQuery held = os::lockState(ed::drawingLockFile(native));
    const std::wstring why =
        held.state == os::LockQuery::Busy
            ? L"图形" + os::fromUtf8(native.string()) + L"已被" + os::holderText(held.holder) + L"打开"
            : doc->readOnlyReason();
    return why + L"，本程序只读打开这个楼层，不写入它的构件表" + os::fromUtf8(file.filename().string());
  }
  return std::nullopt;
}

// An identity of the steps' lock file: a step (or a settle) that takes the
// lock writes its record there.
std::optional<std::string> stepLockSeen(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat((folder / "~step.lock").c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

void GuardReadOnlyFloors() {
  g_mainThread = std::this_thread::get_id();
  os::setFileWriteRefusal(&readOnlyFloorTable);
  AddUnloadHook([] { os::setFileWriteRefusal(nullptr); });
}

std::wstring OtherFloorsReader::steady() {
  const std::wstring project = ProjectFolderPath();
  const std::filesystem::path folder = os::nativePath(project);
  os::SettledStep step = os::settleLeftStepIn(folder);
  if (step.kind == os::SettledStep::Busy) {
    // Waited for as a writer waits for a lock: the step lets its lock go
    // when it ends, whole or taken back.
    bool ended = false;
    {
      os::FileLock wait(folder / "~step.lock", os::lockWaitMs(), "等待另一程序的一步完成");
      ended = wait.held();
      if (wait.busy()) step.holder = wait.holder();
    }
    if (ended) step = os::settleLeftStepIn(folder);
  }
  if (step.kind == os::SettledStep::Busy || step.kind == os::SettledStep::Failed)
    return os::settledStepText(step, ShownPath(project));
  const std::optional<std::string> now = stepLockSeen(folder);
  if (!seen_) {
    seen_ = now.value_or(std::string());
    return {};
  }
  // A lock file that went (removed by an open as left over) says nothing.
  if (now && *now != *seen_)
    return L"工程 " + ShownPath(project) + L" 的几个楼层的文件在本命令读取各楼层期间被另一个程序作为一步改写过";
  return {};
}

std::unique_ptr<cad::Database> OtherFloorsReader::read(const std::wstring& floor, std::wstring& why) {
  why = steady();
  if (!why.empty()) return nullptr;
  const std::wstring path = FloorDrawingPath(floor);
  auto db = std::make_unique<cad::Database>(false);
  if (db->readDwgFile(os::nativePath(path)) != cad::Status::Ok) {
    why = L"楼层图形 " + ShownPath(path) + L" 无法读取(" + os::fromUtf8(db->lastFileError()) + L")";
    return nullptr;
  }
  // A step that began while the file was read may have replaced it.
  why = steady();
  if (!why.empty()) return nullptr;
  return db;
}
