// Zeb.Arx: the suite's sibling module. It reports the open project's paths to
// the plug-in, registers the command group "Zeb" whose nine project and
// take-off commands the plug-in replaces, and the commands that the plug-in
// sends as strings but does not define itself (SwitchFloor, GjType,
// InputSnapAll, InputSnapPart, Solid3d, Solid2d), each with the least effect
// that makes sense without the rest of the suite.
#include "platform/suite/sibling/zeb_abi.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/editor/app.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/os/os.h"
#include "platform/suite/suite_abi.h"

namespace {

const wchar_t* const kGroup = L"Zeb";

// The commands the plug-in removes from this group and registers itself.
const wchar_t* const kReplacedCommands[] = {
    L"DaMain",     L"GjRebuildAll", L"DwgRebuild", L"GjRebuildCur", L"GjParaDisp",
    L"ZebTotalAll", L"ZebTotalCur", L"ZebTotalGj",  L"ZebTotal3d"};

std::vector<std::wstring>& callLog() {
  static std::vector<std::wstring> log;
  return log;
}

void record(const std::wstring& line) { callLog().push_back(line); }

// The window library, held from init to unload so that its combos keep their
// state while the sibling uses them.
os::ModuleHandle g_windowLib = nullptr;

std::filesystem::path systemDir() { return ed::hostOptions().suiteDir / u8"系统文件"; }

// The suite's working folder. As an installed suite does, the stand-in keeps
// the libraries the user changes (the colour manager writes the component
// library) apart from the installed ones: the working folder's 系统文件 holds
// a copy of each installed table (.DB with its .MB), made the first time a
// project opens, and the installation keeps the tables as installed, so that
// "恢复默认" has them to restore from. A copy once made is the user's: a
// later open never replaces it. When the folder cannot be made (an
// installation that may not be written), this is said and the installation
// serves as the working folder, as a suite with a single folder does.
std::filesystem::path workingSuiteDir() {
  namespace fs = std::filesystem;
  const fs::path install = ed::hostOptions().suiteDir, work = install / u8"用户";
  const fs::path from = install / u8"系统文件", to = work / u8"系统文件";
  std::error_code failed;
  fs::create_directories(to, failed);
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !failed && !ec && it != end; it.increment(ec)) {
    const std::wstring ext = os::toUpper(os::extensionOf(os::fromUtf8(it->path().filename().string())));
    std::error_code kind;
    if ((ext != L".DB" && ext != L".MB") || !it->is_regular_file(kind)) continue;
    const fs::path target = to / it->path().filename();
    if (fs::exists(target, kind)) continue;
    // Copied under another name and renamed: a copy cut short never stands
    // as the user's table.
    fs::path part = target;
    part += ".part";
    fs::copy_file(it->path(), part, fs::copy_options::overwrite_existing, failed);
    if (!failed) fs::rename(part, target, failed);
    if (failed) fs::remove(part, kind);
  }
  if (!failed) return work;
  static fs::path said;
  if (said != work) {
    said = work;
    ed::print(L"\n无法建立用户文件夹 %s (%s), 构件库等表的修改写入安装文件夹。\n",
              os::fromUtf8(work.string()).c_str(), os::fromUtf8(failed.message()).c_str());
  }
  return install;
}

os::ModuleHandle windowLib() {
  if (g_windowLib) return g_windowLib;
  if (auto h = os::moduleHandle(L"Pelk.dll")) return h;
  return nullptr;
}

// The text of a host combo, read through the window library's export.
std::wstring comboText(const wchar_t* combo) {
  auto get = os::findFunction<WinDll_CmbGetName_W_fn>(windowLib(), "WinDll_CmbGetName_W");
  if (!get) return {};
  wchar_t buf[128] = {};
  get(combo, buf);
  buf[127] = 0;
  return buf;
}

bool projectOpen() {
  const auto& o = ed::hostOptions();
  if (o.project.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(o.projectsDir / os::toUtf8(o.project), ec);
}

void copyOut(wchar_t* dst, const std::wstring& src) {
  if (!dst) return;
  size_t n = std::min<size_t>(src.size(), kZebPathCapacity - 1);
  std::wmemcpy(dst, src.data(), n);
  dst[n] = 0;
}

// Command handlers -----------------------------------------------------------

void cmdReplaced(const std::wstring& name) {
  record(name);
  ed::print(L"\n%s: Zeb 模块的命令已运行\n", name.c_str());
}

// Opens the drawing of the floor that the floor combo shows:
// "%s\%s\%s.DWG" of projects root, project and floor.
void cmdSwitchFloor() {
  std::wstring floor = comboText(L"楼层");
  record(L"SwitchFloor " + floor);
  if (!projectOpen()) {
    ed::print(L"\n没有打开的工程\n");
    ed::failActiveCommand(L"没有打开的工程");
    return;
  }
  if (floor.empty()) {
    ed::print(L"\n楼层未选定\n");
    ed::failActiveCommand(L"楼层未选定");
    return;
  }
  const auto& o = ed::hostOptions();
  std::wstring winPath = ed::format(L"%s\\%s\\%s.DWG", os::windowsPath(o.projectsDir).c_str(),
                                    o.project.c_str(), floor.c_str());
  std::filesystem::path native = os::nativePath(winPath);
  // Messages name the file as this system writes its paths.
  const std::wstring shown = os::fromUtf8(native.string());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(native, ec)) {
    ed::print(L"\n楼层图形不存在: %s\n", shown.c_str());
    ed::failActiveCommand(L"楼层图形不存在: " + shown);
    return;
  }
  auto& dm = ed::docManager();
  // One drawing per floor is open at a time: the floors left behind are
  // saved and closed first, so a floor's file is always what was drawn on it
  // and the commands that read or write other floors' files see it whole.
  // A floor that cannot be saved keeps the user where they are.
  ed::Document* target = nullptr;
  std::vector<ed::Document*> leaving;
  const std::filesystem::path folder = native.parent_path();
  for (ed::Document* doc : dm.documents()) {
    if (doc->fileName().empty()) continue;
    const std::filesystem::path file = os::nativePath(doc->fileName());
    std::error_code e2;
    if (std::filesystem::equivalent(file, native, e2)) {
      target = doc;
      continue;
    }
    std::error_code e3;
    if (std::filesystem::equivalent(file.parent_path(), folder, e3) &&
        os::iequals(os::fromUtf8(file.extension().string()), L".DWG"))
      leaving.push_back(doc);
  }
  for (ed::Document* doc : leaving) {
    std::wstring error;
    if (!dm.saveDocument(doc, L"", error)) {
      ed::print(L"\n楼层图形保存失败，未切换楼层: %s %s\n", doc->fileName().c_str(), error.c_str());
      ed::failActiveCommand(L"楼层图形保存失败: " + doc->fileName());
      return;
    }
  }
  if (target) {
    dm.activateDocument(target);
  } else {
    std::wstring error;
    if (!dm.openDocument(os::fromUtf8(native.string()), error)) {
      ed::print(L"\n楼层图形打不开: %s %s\n", shown.c_str(), error.c_str());
      ed::failActiveCommand(L"楼层图形打不开: " + shown);
      return;
    }
  }
  for (ed::Document* doc : leaving) dm.closeDocument(doc);
  ed::print(L"\n当前楼层: %s\n", floor.c_str());
}

// The suite's component-type window: here it only reports what it was asked.
void cmdGjType() {
  std::wstring name = comboText(L"构件"), number = comboText(L"编号");
  record(L"GjType " + name + L"," + number);
  ed::print(L"\n构件类型定义: %s %s\n", name.c_str(), number.empty() ? L"(无编号)" : number.c_str());
}

void cmdRecorded(const wchar_t* name, const wchar_t* message) {
  record(name);
  ed::print(L"\n%s\n", message);
}

}  // namespace

extern "C" {

int ZebArx_DaMain_W(wchar_t* installDir, wchar_t* suiteDir, wchar_t* unused,
                    wchar_t* projectsRoot, wchar_t* projectName) {
  record(L"ZebArx_DaMain_W");
  copyOut(unused, L"");
  if (!projectOpen()) {
    for (wchar_t* b : {installDir, suiteDir, projectsRoot, projectName}) copyOut(b, L"");
    return 0;
  }
  const auto& o = ed::hostOptions();
  copyOut(installDir, os::windowsPath(o.suiteDir));
  copyOut(suiteDir, os::windowsPath(workingSuiteDir()));
  copyOut(projectsRoot, os::windowsPath(o.projectsDir));
  copyOut(projectName, o.project);
  return 1;
}

int ZebArx_Rebuild_W(const wchar_t* type, const wchar_t* number, const wchar_t* extra) {
  auto s = [](const wchar_t* t) { return std::wstring(t ? t : L""); };
  record(L"ZebArx_Rebuild_W " + s(type) + L"," + s(number) + L"," + s(extra));
  return 1;
}

int ZebArx_CallLog_W(wchar_t* out, int capacity) {
  std::wstring text;
  for (const auto& line : callLog()) {
    if (!text.empty()) text += L"\r\n";
    text += line;
  }
  if (out && capacity > 0) {
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(capacity) - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = 0;
  }
  return static_cast<int>(text.size());
}

void ZebArx_ClearCallLog(void) { callLog().clear(); }

int acrxEntryPoint(int msg, void* /*appId*/) {
  auto& stack = ed::commandStack();
  if (msg == ed::kInitApp) {
    for (const wchar_t* name : kReplacedCommands) {
      std::wstring n = name;
      stack.addCommand(kGroup, n, n, ed::kCmdModal, [n] { cmdReplaced(n); });
    }
    stack.addCommand(kGroup, L"SwitchFloor", L"SwitchFloor", ed::kCmdModal, cmdSwitchFloor);
    stack.addCommand(kGroup, L"GjType", L"GjType", ed::kCmdTransparent, cmdGjType);
    stack.addCommand(kGroup, L"InputSnapAll", L"InputSnapAll", ed::kCmdTransparent,
                     [] { cmdRecorded(L"InputSnapAll", L"捕捉: 全部构件"); });
    stack.addCommand(kGroup, L"InputSnapPart", L"InputSnapPart", ed::kCmdTransparent,
                     [] { cmdRecorded(L"InputSnapPart", L"捕捉: 当前构件"); });
    stack.addCommand(kGroup, L"Solid3d", L"Solid3d", ed::kCmdModal,
                     [] { cmdRecorded(L"Solid3d", L"三维显示"); });
    stack.addCommand(kGroup, L"Solid2d", L"Solid2d", ed::kCmdModal,
                     [] { cmdRecorded(L"Solid2d", L"二维显示"); });
    // Bind the window library and tell it which project is open, so that its
    // combos list the project's floors before the plug-in asks for them.
    if (!g_windowLib) {
      g_windowLib = os::loadLibrary(L"Pelk.dll");
      if (!g_windowLib)
        g_windowLib = os::loadLibrary(os::windowsPath(systemDir() / u8"Pelk.dll"));
    }
    if (auto setProject =
            os::findFunction<KivPelk_SetProject_W_fn>(g_windowLib, "KivPelk_SetProject_W")) {
      const auto& o = ed::hostOptions();
      const bool open = projectOpen();
      std::wstring suite = os::windowsPath(open ? workingSuiteDir() : o.suiteDir),
                   root = os::windowsPath(o.projectsDir);
      setProject(suite.c_str(), root.c_str(), open ? o.project.c_str() : L"");
    }
  } else if (msg == ed::kUnloadApp) {
    stack.removeGroup(kGroup);
    if (g_windowLib) {
      os::freeLibrary(g_windowLib);
      g_windowLib = nullptr;
    }
  }
  return ed::kRetOk;
}

}  // extern "C"
