// The frame in-process: base directory, attach, resource scope, and the
// binding of the real suite libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "module/layout/command_frame.h"
#include "module/shell/command_table.h"
#include "module/toolkit/globals.h"
#include "module/shell/module.h"
#include "platform/editor/editor.h"
#include "tests/support/saved_globals.h"
#include "tests/support/missing_part.h"

namespace {

// The suite's library folder in the build tree. RealSuite makes it the only library search folder,
// and its path ends in the same 系统文件 component that BaseDirFromLibraryFolder cuts at.
const std::wstring kSystemDir = os::fromUtf8(KIV_BINARY_DIR "/suite/系统文件");

// The result is the path before the first 系统文件 component, upper-cased. For example, "D:\Est\系统文件"
// gives "D:\EST". The name must follow a separator: "D:\Est系统文件" gives "". A folder without it, or
// an empty folder, also gives "".
TEST(BaseDir, FolderBeforeSystemFolderUpperCased) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"D:\\Est\\系统文件", L"D:\\EST"},
      {L"\\work\\build\\suite\\系统文件", L"\\WORK\\BUILD\\SUITE"},
      {L"D:\\a\\系统文件\\b\\系统文件", L"D:\\A"},  // the first occurrence
      {L"D:\\Est\\Other", L""},
      {L"D:\\Est系统文件", L""},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BaseDirFromLibraryFolder(c.folder), c.want) << testing::PrintToString(std::wstring(c.folder));
}

// Two attaches leave attachCount at 1, so the second call changes nothing. The count lives in the
// process-wide g_arxModule.
TEST(Attach, OncePerProcess) {
  ModuleProcessAttach();
  ModuleProcessAttach();
  EXPECT_TRUE(g_arxModule.attached);
  EXPECT_EQ(g_arxModule.attachCount, 1);
}

TEST(ResourceScope, PushesTheModuleAndRestores) {
  ed::resetEditor();
  const int before = ed::docManager().resourceBalance();
  // token is a local int. SavedGlobals puts the old resourceInstance back, so the global does not
  // keep the address of token after the test returns.
  const kivtest::SavedGlobals saved{g_arxModule.resourceInstance};
  int token = 0;
  g_arxModule.resourceInstance = &token;
  {
    // The scope pushes g_arxModule.resourceInstance as the current resource handle, raising the
    // balance by one. Leaving the block brings the balance back to its value before the scope.
    ModuleResourceScope scope;
    EXPECT_EQ(ed::docManager().resourceBalance(), before + 1);
    EXPECT_EQ(ed::docManager().currentResourceHandle(), &token);
  }
  EXPECT_EQ(ed::docManager().resourceBalance(), before);
}

// Every globalName is registered once, and every row has a handler. GjRebuildAll and DwgRebuild
// point at the same function. Seven rows point at CmdNothing. The count of 189 must match the
// total that plugin_test finds across the three command groups.
TEST(CommandTable, RowsAreUniqueAndTheSharedHandlerIsShared) {
  std::set<std::wstring> names;
  const CommandEntry* t = CommandTable();
  CommandHandler rebuildAll = nullptr, dwgRebuild = nullptr;
  int nothing = 0;
  for (size_t i = 0; i < CommandTableSize(); ++i) {
    EXPECT_TRUE(names.insert(t[i].globalName).second) << testing::PrintToString(std::wstring(t[i].globalName));
    ASSERT_NE(t[i].handler, nullptr);
    if (std::wstring(t[i].globalName) == L"GjRebuildAll") rebuildAll = t[i].handler;
    if (std::wstring(t[i].globalName) == L"DwgRebuild") dwgRebuild = t[i].handler;
    if (t[i].handler == &CmdNothing) ++nothing;
  }
  EXPECT_EQ(CommandTableSize(), 189u);
  EXPECT_EQ(rebuildAll, dwgRebuild);
  EXPECT_EQ(nothing, 7);
}

// A row leaves out what it shares with most rows; the rows that say more are
// the table's telling rows, and every row has a local name to register.
TEST(CommandTable, OnlyTheTellingRowsDifferFromTheDefaults) {
  // Only rows that differ from the defaults go into these collections: local name equal to the
  // global name, group kGroupKivZeb, flags kModal. Each EXPECT therefore compares the full list of
  // exceptions, so a new row with a non-default value must be added here.
  std::map<std::wstring, std::wstring> local, group;
  std::set<std::wstring> transparent;
  const CommandEntry* t = CommandTable();
  for (size_t i = 0; i < CommandTableSize(); ++i) {
    const CommandEntry& e = t[i];
    // Asserted first because the next line builds a wstring from the local name.
    ASSERT_NE(LocalNameOf(e), nullptr);
    if (std::wstring(LocalNameOf(e)) != e.globalName) local[e.globalName] = LocalNameOf(e);
    if (std::wstring(e.group) != kGroupKivZeb) group[e.globalName] = e.group;
    if (e.flags != kModal) transparent.insert(e.globalName);
  }
  EXPECT_EQ(local, (std::map<std::wstring, std::wstring>{{L"DuctRotate", L"DuctRoate"}}));
  EXPECT_EQ(group, (std::map<std::wstring, std::wstring>{{L"OpeningRect", L"AcZeb"},
                                                         {L"OpenningSector", L"AcZeb"},
                                                         {L"OpeningSide", L"AcZeb"},
                                                         {L"SideOnLine", L"AcZeb"},
                                                         {L"Ventilate", L"AcZeb"},
                                                         {L"DuctFittings", L"KivXeb"}}));
  EXPECT_EQ(transparent,
            (std::set<std::wstring>{L"KivPickupElev", L"GPS_Acc", L"KivInputSnapAll", L"KivInputSnapPart"}));
}

// Every name in LayoutCommandRows must match a command table row whose handler is set.
TEST(CommandTable, EveryLayoutRowIsACommandWithAHandler) {
  std::set<std::wstring> commands;
  const CommandEntry* t = CommandTable();
  for (size_t i = 0; i < CommandTableSize(); ++i)
    if (t[i].handler) commands.insert(t[i].globalName);
  for (const LayoutCommandRow& row : LayoutCommandRows())
    EXPECT_TRUE(commands.count(row.name)) << testing::PrintToString(std::wstring(row.name));
}

// Binding with the suite's real libraries found by name.
class RealSuite : public testing::Test {
 protected:
  // Skipped when Tolm.dll was not built. Clearing the search folders and adding only kSystemDir
  // means the binding can find the suite's libraries in that one place.
  void SetUp() override {
    if (!os::isFile(kSystemDir + L"/Tolm.dll")) KIV_PART_MISSING() << "suite libraries not built";
    ed::resetEditor();
    os::clearLibrarySearchDirs();
    os::addLibrarySearchDir(kSystemDir);
  }
  // UnloadModule frees what InitSuiteBinding loaded. Clearing the search folders keeps the next
  // test from inheriting kSystemDir.
  void TearDown() override {
    UnloadModule();
    os::clearLibrarySearchDirs();
  }
};

// InitSuiteBinding sets all four library handles. g_baseDir is the build's suite folder in Windows
// form and upper-cased. 31 categories are read.
TEST_F(RealSuite, BaseDirectoryComesFromTheBaseLibrarysFolder) {
  size_t mark = ed::transcriptMark();
  InitSuiteBinding();
  EXPECT_NE(g_hostBaseLib, nullptr);
  EXPECT_NE(g_hostTableLib, nullptr);
  EXPECT_NE(g_hostWindowLib, nullptr);
  EXPECT_NE(g_hostEstimateLib, nullptr);
  const std::wstring suite = os::windowsPath(std::filesystem::path(KIV_BINARY_DIR "/suite"));
  EXPECT_EQ(g_baseDir, os::toUpper(suite));
  EXPECT_TRUE(os::isDirectory(g_baseDir));  // upper-cased, still found
  EXPECT_EQ(g_gjCategories.size(), 31u);
  // Only the absent sibling module is reported.
  std::wstring printed = ed::transcriptSince(mark);
  // Tolm.dll is found in kSystemDir, so it is never reported missing. Only Zeb.Arx is reported.
  EXPECT_EQ(printed.find(L"Tolm.dll"), std::wstring::npos) << printed;
  EXPECT_NE(printed.find(L"缺少 Zeb.Arx"), std::wstring::npos) << printed;

  // Unload frees the libraries and forgets their handles: later calls give
  // neutral answers instead of reaching freed code.
  UnloadModule();
  EXPECT_EQ(g_hostBaseLib, nullptr);
  EXPECT_EQ(g_hostTableLib, nullptr);
  // With the libraries freed, PrecStr returns an empty string instead of a formatted number.
  EXPECT_EQ(PrecStr(1.5, 1), L"");
}

// Hooks run in reverse order of registration: the second runs before the first. They run while
// g_hostBaseLib is still set, so PrecStr(2.5, 1) still formats to "2.5". A second UnloadModule
// adds nothing to order, so the hooks have been used up.
TEST_F(RealSuite, UnloadRunsTheTeardownHooksBeforeFreeingTheLibraries) {
  InitSuiteBinding();
  std::vector<std::wstring> order;
  AddUnloadHook([&] {
    order.push_back(L"first");
  });
  AddUnloadHook([&] {
    // The libraries are still there while the hooks run.
    order.push_back(g_hostBaseLib ? L"second with library" : L"second without library");
    order.push_back(PrecStr(2.5, 1));
  });
  UnloadModule();
  EXPECT_EQ(order, (std::vector<std::wstring>{L"second with library", L"2.5", L"first"}));
  UnloadModule();  // a second unload runs no hook again
  EXPECT_EQ(order.size(), 3u);
}

}  // namespace
