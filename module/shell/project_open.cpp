// DaMain: opens the project that the sibling module reports, sets the path
// globals, gives the project its rule table, reads the current floor's levels
// and copies the library's installation rows into the floor's component table
// the first time that floor is opened; then re-points the project's pictures.
#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "module/shell/command_table.h"
#include "module/conversion/conversion_dialogs.h"
#include "module/conversion/drawing_units.h"
#include "module/toolkit/globals.h"
#include "module/model/floor_list.h"
#include "module/model/model_services.h"
#include "module/model/project_tables.h"
#include "module/shell/project_open.h"
#include "module/takeoff/result_set.h"
#include "module/takeoff/run_floors.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"
#include "platform/editor/sysvars.h"
#include "platform/suite/sibling/zeb_abi.h"
#include "platform/suite/suite_abi.h"

namespace {

constexpr size_t kPathChars = 260;
constexpr const wchar_t* kPictureLayer = L"轴网";
constexpr const wchar_t* kCategoryField = L"构件分类";
// The library fields copied into a floor's table: the first two, which hold
// the category and the component name.
constexpr int kSeedFieldCount = 2;

}  // namespace

int SeedProjectRuleTables() {
  int copied = 0;
  for (const wchar_t* ext : {L".DB", L".MB"}) {
    const std::wstring target = ProjectRulePath(ext);
    // The project's own rule table holds the user's rules: it is never
    // replaced by the template.
    if (os::exists(target)) continue;
    const std::wstring source = RuleTemplatePath(ext);
    if (!os::isFile(source)) continue;
    const tablelib::FolderWriteLock writing(ProjectFolderPath(), "复制计算规则表");
    if (!writing.held()) {
      ed::printText(L"\n计算规则表未复制到工程中：" + writing.failure() + L"。\n");
      break;
    }
    if (os::exists(target)) continue;
    if (SuiteCall(suitefn::Dll_CopyFiles_W, static_cast<unsigned char>(0), source.c_str(), target.c_str(), 1)) ++copied;
  }
  return copied;
}

bool CheckFloorGjTable(const std::wstring& floor) {
  const std::wstring path = FloorGjTablePath(floor);
  if (floor.empty() || !os::exists(path)) return true;
  tablelib::Table table(path);
  if (tablelib::FieldCount(table) > 0) return true;
  ed::printText(L"\n[" + floor + L"]的构件表 " + ShownPath(path) + L" 无法读取(表已损坏或无法打开)，此楼层的构件表未改动。\n");
  return false;
}

namespace {

// The fields of a floor's component table, as the suite makes one.
constexpr const wchar_t* kFloorGjTableFields =
    L"构件名称:ftString:50\r\n编号:ftString:50\r\n构件分类:ftString:50\r\n参数\r\n定额\r\n坐标\r\n三维坐标\r\n"
    L"标注\r\n图形宽:ftString:20\r\n图形高:ftString:20\r\n网格\r\n钢筋参数\r\n说明\r\n标志:ftString:20";

// A floor name names a file of the project folder.
bool isFileFloorName(const std::wstring& floor) {
  return !floor.empty() && floor != L"." && floor != L".." &&
         floor.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

bool createFloorGjTable(const std::wstring& floor, const std::wstring& path) {
  if (SuiteCall(suitefn::Dll_DbCreateStru_W, static_cast<unsigned char>(0), path.c_str(), kFloorGjTableFields) != 0)
    return true;
  ed::printText(L"\n无法为[" + floor + L"]建立构件表 " + ShownPath(path) + L"。\n");
  return false;
}

}  // namespace

bool SeedFloorGjTable(const std::wstring& floor) {
  if (!isFileFloorName(floor)) return false;
  // While a run of another program writes the project, its tables are left
  // alone (the floor is seeded at a later open or switch); so are they in a
  // project opened while busy.
  if (os::writesRefused(os::nativePath(FloorGjTablePath(floor)))) return false;
  const std::wstring path = FloorGjTablePath(floor);
  // A table seeded already is only read.
  if (os::exists(path)) {
    tablelib::Table seen(path);
    if (tablelib::FieldCount(seen) >= 1 && tablelib::Locate(seen, kCategoryField, kInstallSectionMarker)) return false;
  }
  // The table is made, looked at again and seeded as one write, under the
  // folder's write lock; the take-off's own lock is only looked at.
  const tablelib::FolderWriteLock writing(ProjectFolderPath(), "写楼层构件表");
  if (TakeoffRunLockOf(ProjectFolderPath()).refuses()) return false;
  if (!writing.held()) {
    ed::printText(L"\n[" + floor + L"]的构件表未补入构件库的安装构件：" + writing.failure() + L"。\n");
    return false;
  }
  // A floor new to the project gets its table here.
  if (!os::exists(path) && !createFloorGjTable(floor, path)) return false;
  tablelib::Table table(path);
  if (tablelib::FieldCount(table) < 1) return false;
  // A table that already holds the section stays; an empty one (a new
  // floor's) is seeded like one with rows.
  if (tablelib::Locate(table, kCategoryField, kInstallSectionMarker)) return false;

  tablelib::Table library(GjLibraryPath());
  if (library.handle() <= 0) return false;
  if (!tablelib::Locate(library, kCategoryField, kInstallSectionMarker)) return false;

  // The fields to copy: the library's first ones, by name, where the floor
  // table has a field of that name.
  std::vector<std::wstring> fields;
  const int n = std::min(tablelib::FieldCount(library), kSeedFieldCount);
  for (int i = 0; i < n; ++i) {
    std::wstring name = tablelib::GetFieldName(library, i);
    if (!name.empty() && tablelib::FindField(table, name)) fields.push_back(name);
  }

  int appended = 0;
  bool stored = true;
  tablelib::Last(table);
  // From the marker row through the last row of the library, each once.
  while (stored && !tablelib::Eof(library)) {
    tablelib::Append(table);
    for (const auto& f : fields) tablelib::WriteAsString(table, f, tablelib::FieldAsString(library, f));
    stored = tablelib::Post(table);
    ++appended;
    tablelib::Next(library);
  }
  if (!table.close() || !stored) {
    ed::printText(L"\n无法把构件库的安装构件写入[" + floor + L"]的构件表 " + ShownPath(path) + L"，此表未改动。\n");
    return false;
  }
  return appended > 0;
}

int SeedNewFloorGjTables() {
  StringArray floors;
  {
    tablelib::Table t(FloorTablePath());
    for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) floors.push_back(tablelib::FieldAsString(t, L"楼层"));
  }
  int seeded = 0;
  for (const std::wstring& floor : floors) {
    if (!isFileFloorName(floor)) continue;
    const std::wstring path = FloorGjTablePath(floor);
    if (os::exists(path)) {
      tablelib::Table t(path);
      if (tablelib::FieldCount(t) < 1 || tablelib::RecordCount(t) > 0) continue;
    }
    if (SeedFloorGjTable(floor)) ++seeded;
  }
  return seeded;
}

void RelinkProjectImages() {
  GetOrCreateLayer(kPictureLayer, nullptr);
  bool locked = false;
  if (GetLayerFlags(kPictureLayer, nullptr, nullptr, &locked, nullptr) && locked) {
    SetLayerLocked(kPictureLayer, false, nullptr);
    SetLayerOff(kPictureLayer, false, nullptr);
  }
  cad::ObjectIdArray ids;
  SelectIdsByLayerAndNumber(kPictureLayer, L"", ids);
  if (ids.empty()) return;

  const std::wstring folder = ProjectFolderPath();
  for (cad::ObjectId id : ids) {
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
    if (!obj || obj->kind() != cad::Kind::RasterImage) continue;
    cad::ObjectId defId = static_cast<cad::RasterImage*>(obj.get())->imageDefId();
    obj.close();
    cad::ObjectPtr<cad::RasterImageDef> def(defId, cad::OpenMode::ForWrite);
    if (!def) continue;
    const std::wstring& source = def->sourceFileName();
    size_t slash = source.find_last_of(L'\\');
    std::wstring name = slash == std::wstring::npos ? source : source.substr(slash + 1);
    std::wstring target = folder + L"\\" + name;
    if (!name.empty() && os::isFile(target)) {
      def->setSourceFileName(target);
      def->load();
    } else {
      ed::print(L"\n图片不在当前工程目录下,请检查!");
    }
  }
  ed::print(L"\n修改完成!");
  SetLayerLocked(kPictureLayer, true, nullptr);
}

bool CheckProjectFloorTable() {
  const std::wstring path = FloorTablePath();
  std::wstring why;
  if (!os::isFile(path)) {
    why = L"没有楼层表 " + ShownPath(path);
  } else {
    tablelib::Table table(path);
    if (!tablelib::FindField(table, L"楼层")) why = L"的楼层表 " + ShownPath(path) + L" 无法读取(表已损坏或无法打开)";
  }
  if (why.empty()) return true;
  const std::wstring text = L"工程 " + ShownPath(ProjectFolderPath()) + L" " + why + L"，此工程不能计算工程量，它的表未改动";
  ed::printText(L"\n" + text + L"。\n");
  ed::failActiveCommand(text);
  return false;
}

bool OpenFloorDrawing(const std::wstring& floor) {
  if (!isFileFloorName(floor)) return false;
  const std::wstring path = ProjectFolderPath() + L"\\" + floor + L".DWG";
  if (!os::isFile(path)) return false;
  const std::filesystem::path native = os::nativePath(path);
  auto& dm = ed::docManager();
  for (ed::Document* doc : dm.documents()) {
    std::error_code ec;
    if (!doc->fileName().empty() && std::filesystem::equivalent(os::nativePath(doc->fileName()), native, ec))
      return dm.activateDocument(doc);
  }
  std::wstring error;
  if (dm.openDocument(os::fromUtf8(native.string()), error)) {
    BringDrawingToMillimetres(cad::workingDatabase());
    return true;
  }
  ed::printText(L"\n[" + floor + L"]的楼层图形 " + ShownPath(path) + L" 无法打开(" + error + L")。\n");
  return false;
}

void CmdDaMain() {
  // Five buffers of 260 characters: installation folder, suite folder, (not
  // used), projects root, project name. Room to spare keeps a careless writer
  // inside them.
  std::vector<std::vector<wchar_t>> b(5, std::vector<wchar_t>(kPathChars + 1, L'\0'));
  int open = SuiteCall(suitefn::ZebArx_DaMain_W, 0, b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data());
  if (open == 0) return;
  for (auto& v : b) v.back() = L'\0';

  g_baseDir = b[0].data();
  g_systemDir = std::wstring(b[1].data()) + L"\\系统文件";
  g_projectRoot = b[3].data();
  g_tempDir = g_baseDir + L"\\TMP";
  g_projectName = b[4].data();

  // A take-off killed while it put its result tables in place is finished
  // (or undone) before anything reads them. While a take-off of another
  // program runs, its work folders are its own: the project opens for
  // reading, and nothing of it is written (no rule table, no library rows).
  const bool idle = SettleProjectAtOpen();
  DestroyConvArea();
  // A project without readable floors is opened for looking only.
  const bool measurable = CheckProjectFloorTable();
  if (idle && measurable) SeedProjectRuleTables();
  if (measurable) ReportLibraryFormulaNames();
  if (measurable) ReportFloorList();
  ReportUnregisteredLibraryTypes();
  if (measurable) ReportUnstorableGjNumbers();

  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  LoadCurFloorLevels();
  // Whatever runs first (a take-off, a rebuild) works on the floor the
  // combo shows.
  OpenFloorDrawing(floor);
  const bool seeded = idle && measurable && CheckFloorGjTable(floor) && SeedFloorGjTable(floor);
  // Floors new to 007.DB (no table, or an empty one) get the library's rows.
  if (idle && measurable) SeedNewFloorGjTables();
  if (!seeded) return;

  // The floor's table gained the library's rows: let the combos read them.
  winlib::CmbFloor(winlib::CmbGetName(winlib::kComboFloor));
  winlib::CmbGjType(winlib::CmbGetName(winlib::kComboCategory));
  RelinkProjectImages();
  ed::setVar(L"MBUTTONPAN", 1);
}

os::LockQuery TakeoffRunLockOf(const std::wstring& project) {
  return os::lockState(os::projectRunLockFile(os::nativePath(project)));
}

namespace {
// A step another program left, settled where this program read or wrote a
// file of its folder (not only at the open), is said on the command line.
void sayStepSettled(const std::wstring& text) { ed::printText(L"\n" + text + L"。\n"); }
}  // namespace

bool SettleProjectAtOpen() {
  os::setStepNotice(&sayStepSettled);
  const std::wstring project = ProjectFolderPath();
  const std::filesystem::path folder = os::nativePath(project);
  // A command writes the project's files and the installation's working
  // tables (用户/系统文件) in one step.
  const std::filesystem::path library = os::nativePath(g_systemDir);
  os::setStepFolders({folder, library});
  // Under the folder's write lock, which a take-off also takes to start:
  // no take-off starts between the look at its lock and the settling.
  const tablelib::FolderWriteLock writing(project, "打开工程");
  const os::LockQuery run = TakeoffRunLockOf(project);
  if (run.refuses()) {
    // A project opened while a take-off runs (or while no one can tell) is
    // this program's to read only, until it opens the project again: no
    // table, drawing or other file of it is written (every writer asks,
    // os::writesRefused).
    const bool busy = run.state == os::LockQuery::Busy;
    ed::printText((busy ? ProjectBusyText(project, &run.holder) : L"\n" + os::takeoffLockRefusal(run) + L"。\n") +
                  L"工程已打开，但本程序不改动它的表和图形，直到再次打开它。\n");
    os::refuseWritesIn(folder, L"工程 " + ShownPath(project) +
                                   (busy ? L" 打开时正在计算工程量" : L" 打开时无法得知是否正在计算工程量") +
                                   L"，本程序只读打开它(再次打开工程后才能写入)");
    return false;
  }
  os::refuseWritesIn(folder, L"");
  // A step a killed program left is put back whole before anything reads
  // the floors or the working tables.
  if (const std::wstring said = os::settledStepText(os::settleStep(library), ShownPath(g_systemDir)); !said.empty())
    ed::printText(L"\n" + said + L"。\n");
  if (const std::wstring said = os::settledStepText(os::settleStep(folder), ShownPath(project)); !said.empty())
    ed::printText(L"\n" + said + L"。\n");
  if (!writing.held()) {
    ed::printText(L"\n" + writing.failure() + L"：上次中断的计算结果和遗留的临时文件(若有)未整理。\n");
    return true;
  }
  // Said once per project: where the file system keeps no locks, a lock is
  // only a record, and two programs may both take it.
  static std::set<std::wstring> warned;
  if (writing.recordOnly() && warned.insert(project).second)
    ed::printText(L"\n工程 " + ShownPath(project) + L" 所在的文件系统不支持文件锁：请勿让两个程序同时写入此工程。\n");
  SettleLeftResultSets(project);
  RemoveProjectLeftovers();
  return true;
}

void RemoveProjectLeftovers() {
  const std::filesystem::path folder = os::nativePath(ProjectFolderPath());
  os::removeLeftoverTempFiles(folder);
  os::removeStaleLockFiles(folder);
  // So are those a killed program left beside the working tables.
  if (!g_systemDir.empty()) {
    const std::filesystem::path library = os::nativePath(g_systemDir);
    os::removeLeftoverTempFiles(library);
    os::removeStaleLockFiles(library);
  }
  // The installation's temporary folder (a figure's scratch drawing) and
  // the archives' work folders, with what each noted beside its target.
  if (!g_tempDir.empty()) os::removeLeftoverTempFiles(os::nativePath(g_tempDir));
  RemoveLeftArchiveWorkFolders();
}

void ReportUnregisteredLibraryTypes() {
  const std::wstring path = GjLibraryPath();
  if (!os::isFile(path)) return;
  tablelib::Table library(path);
  if (library.handle() <= 0) return;
  StringArray names;
  for (tablelib::First(library); !tablelib::Eof(library); tablelib::Next(library))
    names.push_back(tablelib::FieldAsString(library, kFieldName));
  const StringArray missing = UnregisteredGjTypes(names);
  if (missing.empty()) return;
  std::wstring list;
  JoinArray(missing, L"、", list);
  ed::printText(L"\n构件库中的构件" + list + L"不在本程序的构件类型表中：不能布置、重建、计算工程量，也不生成三维。\n");
}
