// The library's attach and detach, the entry point with its init and unload
// work, and the binding of the suite.
#include <filesystem>
#include <string>
#include <vector>

#include "module/layout/command_frame.h"
#include "module/layout/rebuild_gj.h"
#include "module/model/copy_stamp.h"
#include "module/toolkit/floor_drawings.h"
#include "module/shell/command_table.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/layer_state.h"
#include "module/toolkit/open_project.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/table_lib.h"
#include "module/shell/module.h"
#include "module/toolkit/window_lib.h"
#include "platform/editor/app.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/status.h"
#include "platform/os/os.h"
#include "platform/suite/suite_abi.h"

#define KIV_EXPORT __attribute__((visibility("default")))

namespace {

void* ownModule() {
  return os::moduleOfAddress(reinterpret_cast<const void*>(&acrxEntryPoint));
}

// A module that the host has already loaded (the sibling modules). The
// library layer knows the ones it loaded itself; a module the host loaded by
// other means is bound through its file, which only adds a reference.
os::ModuleHandle findLoadedModule(const wchar_t* name) {
  if (os::ModuleHandle h = os::moduleHandle(name)) return h;
  for (const auto& m : ed::loadedModules())
    if (os::iequals(m.name, name)) return os::loadLibrary(os::fromUtf8(m.path.string()));
  return nullptr;
}

// A suite library by its bare name, as the host's library search finds it;
// failing that, in the suite's system folder that the host was started with.
os::ModuleHandle loadSuiteLibrary(const wchar_t* name) {
  if (os::ModuleHandle h = os::loadLibrary(name)) return h;
  const auto& suite = ed::hostOptions().suiteDir;
  if (suite.empty()) return nullptr;
  return os::loadLibrary(os::fromUtf8((suite / u8"系统文件").string()) + L"/" + name);
}

void freeSuiteLibrary(os::ModuleHandle& h) {
  if (h) os::freeLibrary(h);
  h = nullptr;
}

// A command needs an open project when its row says so, or when it is a
// layout command whose engine lays components of the floor's tables.
bool needsProject(const CommandEntry& e) {
  if (e.needsProject) return true;
  const LayoutCommandRow* row = FindLayoutCommandRow(e.globalName);
  return row && row->form != LayoutForm::Nothing && *row->types;
}

// Runs a command's work. Should a table it wrote not have been written (a
// full disk, no permission) and the command not have failed on its own, it
// fails here: the command line names each table and why, and the drawing
// goes back to how it was before the command, so that it holds no component
// its floor's table does not know. (Each table that could not be written
// stays as it was.)
void runFailingOnLostWrites(const std::wstring& name, const CommandHandler& handler) {
  const tablelib::WriteFailureMark mark;
  const size_t failures = ed::commandFailures().size();
  handler();
  if (!mark.failed() || ed::commandFailures().size() > failures) return;
  std::wstring why;
  const bool restored = ed::undoActiveCommandWork(&why);
  std::wstring text = mark.lines() + L"\n" + name + L"未能完成，";
  text += restored ? L"图形已恢复到命令之前。" : L"图形未能恢复到命令之前(" + why + L")，请用 U 放弃此命令。";
  ed::printText(text + L"\n");
  ed::failActiveCommand(name + L": 无法写入" + ShownPath(tablelib::WriteFailureAt(tablelib::WriteFailureCount() - 1)));
}

// The handler of a command: without a project one that needs it says so
// and counts as failed; a table it could not write fails it.
ed::CommandFn guardedHandler(const CommandEntry& e) {
  const std::wstring name = e.globalName;
  const CommandHandler handler = e.handler;
  if (!needsProject(e)) return [name, handler] { runFailingOnLostWrites(name, handler); };
  // A layout command cancelled before it draws leaves the current layer and
  // the layers' colours as it found them.
  const bool layout = FindLayoutCommandRow(name) != nullptr;
  return [name, handler, layout] {
    if (ProjectIsOpen()) {
      if (!layout) return runFailingOnLostWrites(name, handler);
      KeepLayersWhenNothingDrawn keep;
      return runFailingOnLostWrites(name, handler);
    }
    const std::wstring message = NoProjectMessage(name);
    ed::printText(L"\n" + message + L"\n");
    ed::failActiveCommand(message);
  };
}

}  // namespace

// ---------------------------------------------------------------------------
// Attach and detach
// ---------------------------------------------------------------------------

void ModuleProcessAttach() {
  if (!g_dllInstance) g_dllInstance = ownModule();
  if (g_arxModule.attached) return;  // attached once per process
  g_arxModule.attached = true;
  g_arxModule.resourceInstance = g_dllInstance;
  ++g_arxModule.attachCount;
}

void ModuleProcessDetach() {
  if (!g_arxModule.attached) return;
  g_arxModule.attached = false;
}

__attribute__((constructor)) static void onLibraryAttach() { ModuleProcessAttach(); }
__attribute__((destructor)) static void onLibraryDetach() { ModuleProcessDetach(); }

// ---------------------------------------------------------------------------
// Suite binding
// ---------------------------------------------------------------------------

void* HostMainWindow() {
  // The headless host has no main frame window of its own; the libraries
  // accept a null window.
  return nullptr;
}

std::wstring BaseDirFromLibraryFolder(const std::wstring& folder) {
  std::wstring upper = os::toUpper(folder);
  size_t pos = upper.find(L"\\系统文件");
  if (pos == std::wstring::npos) return {};
  return upper.substr(0, pos);
}

void InitSuiteBinding() {
  ResetSuiteMissReports();

  g_siblingArx = findLoadedModule(L"Zeb.Arx");
  g_siblingConvArx = findLoadedModule(L"ZebConv.Arx");

  g_hostBaseLib = loadSuiteLibrary(L"Tolm.dll");
  g_hostTableLib = loadSuiteLibrary(L"Ravn.dll");
  g_hostWindowLib = loadSuiteLibrary(L"Pelk.dll");
  g_hostEstimateLib = loadSuiteLibrary(L"Kwor.dll");

  // Say at once which of the modules that the commands call is missing; the
  // calls into it then give neutral answers and stay silent.
  for (SuiteModule m : {SuiteModule::Base, SuiteModule::Table, SuiteModule::Window,
                        SuiteModule::Sibling})
    if (!SuiteModuleHandle(m)) FindSuiteFunction(m, "");

  // The base directory: the base library's folder, upper-cased, cut before
  // "\系统文件". Without the base library there is no folder to read.
  g_baseDir.clear();
  if (g_hostBaseLib) {
    std::wstring file = os::moduleFileName(g_hostBaseLib);
    std::vector<wchar_t> dir(file.size() + 261, L'\0');
    if (SuiteCall(suitefn::Dll_ExtractFileDir_W, file.c_str(), dir.data())) {
      dir.back() = L'\0';
      g_baseDir = BaseDirFromLibraryFolder(dir.data());
    }
  }

  if (g_hostBaseLib) SuiteCall(suitefn::Dll_InitVar, HostMainWindow());
  if (g_hostWindowLib) winlib::InitVar(HostMainWindow(), g_baseDir);

  BuildGjCategoryTable();
}

// ---------------------------------------------------------------------------
// Init and unload
// ---------------------------------------------------------------------------

void RegisterCommands() {
  ed::CommandStack& stack = ed::commandStack();
  for (const wchar_t* name : kReplacedSiblingCommands) stack.removeCommand(kSiblingGroup, name);

  const CommandEntry* table = CommandTable();
  for (size_t i = 0; i < CommandTableSize(); ++i) {
    const CommandEntry& e = table[i];
    stack.addCommand(e.group, e.globalName, LocalNameOf(e),
                     e.flags == kTransparent ? ed::kCmdTransparent : ed::kCmdModal,
                     guardedHandler(e));
  }

  InitSuiteBinding();
  // The rebuild commands and the exported rebuild reach the discipline
  // rebuild routines through the component model's seams.
  InstallRebuildSeams();
  // Copies made in the host are stamped as components of their own.
  WatchHostCopies();
  // A floor's drawing saved as another file still stands for its floor.
  WatchFloorDrawingSaves();
  // A floor open here for reading only has none of its files written.
  GuardReadOnlyFloors();

  // The background drawing of the installation. Without a base directory the
  // name would point at the root of the file system: nothing is opened then.
  if (!g_baseDir.empty()) {
    std::wstring back = g_baseDir + L"\\BACK.DWG";
    if (os::isFile(back)) {
      // The installation's drawing, shared by every program of the
      // installation and never saved: opened for reading only, without a
      // hold on its file (another program holding it is no news), by
      // promising for the time of the open to write nothing beside it.
      const std::filesystem::path native = os::nativePath(back);
      const bool promised = !os::writesRefused(native);
      if (promised) os::refuseWritesIn(native.parent_path(), L"安装的背景图形，本程序不保存它");
      std::wstring error;
      ed::docManager().openDocument(os::fromUtf8(native.string()), error);
      if (promised) os::refuseWritesIn(native.parent_path(), L"");
    }
  }

  // Open the project as if the user had typed DaMain.
  if (ed::runCommand(L"DaMain") == ed::kReject) CmdDaMain();
}

void UnloadModule() {
  // Whatever could still call into the suite goes first.
  RunUnloadHooks();

  freeSuiteLibrary(g_hostBaseLib);
  freeSuiteLibrary(g_hostTableLib);
  freeSuiteLibrary(g_hostWindowLib);
  freeSuiteLibrary(g_hostEstimateLib);

  ed::CommandStack& stack = ed::commandStack();
  stack.removeGroup(kGroupKivZeb);
  stack.removeGroup(kGroupAcZeb);
  stack.removeGroup(kGroupKivXeb);
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

extern "C" KIV_EXPORT int acrxEntryPoint(int msg, void* appId) {
  switch (msg) {
    case 1:  // init
      if (!g_dllInstance) g_dllInstance = ownModule();
      if (!g_dllInstance) g_dllInstance = appId;
      if (!g_arxModule.resourceInstance) g_arxModule.resourceInstance = g_dllInstance;
      RegisterCommands();
      break;
    case 2:  // unload
      UnloadModule();
      break;
    default:
      break;
  }
  return 0;
}

extern "C" KIV_EXPORT int acrxGetApiVersion() { return 0x120000; }
