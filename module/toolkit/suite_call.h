// Calls into the suite's libraries and the sibling modules.
//
// The module handles are bound once at start-up (InitSuiteBinding in the
// shell) and stay until unload. Every call looks the exported function up by
// name in the handle at the moment of the call and calls it at once; no
// function pointer is kept between calls, so a library that is replaced or
// freed is never called through a stale pointer. (The loaded library keeps
// the names it has resolved, and they go with it when it is freed, so a
// repeated lookup costs no symbol search.)
//
// A library or sibling module that is not there, or a function that it does
// not export, gives the caller's neutral result instead of a call through a
// null pointer; the command line says once which library (or function) is
// missing, so the user learns why a feature does nothing.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "platform/os/os.h"
#include "platform/suite/sibling/zeb_abi.h"
#include "platform/suite/suite_abi.h"

// The six module handles; each is null when its module is absent.
extern os::ModuleHandle g_siblingArx;       // Zeb.Arx (looked up, never freed)
extern os::ModuleHandle g_siblingConvArx;   // ZebConv.Arx (looked up, never freed)
extern os::ModuleHandle g_hostBaseLib;      // Tolm.dll
extern os::ModuleHandle g_hostTableLib;     // Ravn.dll
extern os::ModuleHandle g_hostWindowLib;    // Pelk.dll
extern os::ModuleHandle g_hostEstimateLib;  // Kwor.dll (bound and freed, never called)

enum class SuiteModule { Base, Table, Window, Estimate, Sibling, SiblingConv };

// The file name of a suite module ("Tolm.dll", "Zeb.Arx", ...).
const wchar_t* SuiteModuleFileName(SuiteModule m);
// The current handle of a suite module (one of the globals above).
os::ModuleHandle SuiteModuleHandle(SuiteModule m);

// Looks the function up now. Null when the module or the function is missing;
// the first miss of each module (and of each function of a loaded module) is
// reported on the command line.
void* FindSuiteFunction(SuiteModule m, const char* name);

// Forgets which misses were already reported (start-up binds afresh).
void ResetSuiteMissReports();

// One exported function of a suite library or sibling module: the module
// that holds it, its name, and its type Fn (the `<name>_fn` pointer type of
// the suite's interface header). The module's exports are declared once, in
// namespace suitefn below, and called through SuiteCall.
template <class Fn>
struct SuiteExport {
  SuiteModule module;
  const char* name;
  // Looks the function up now (FindSuiteFunction): null when it cannot be
  // reached. For a caller that does without it in its own way, or calls it
  // several times in a row.
  Fn find() const { return reinterpret_cast<Fn>(FindSuiteFunction(module, name)); }
};

// Calls the export now; answers `neutral` when it cannot be reached:
//   int ok = SuiteCall(suitefn::Dll_ExpressMath_W, 0, text, out, 0);
template <class R, class... P, class... A>
  requires(!std::is_void_v<R>)
R SuiteCall(const SuiteExport<R (*)(P...)>& fn, std::type_identity_t<R> neutral, A&&... args) {
  auto f = fn.find();
  if (!f) return neutral;
  return f(std::forward<A>(args)...);
}

// Calls an export that answers nothing; answers whether it was reached.
template <class... P, class... A>
bool SuiteCall(const SuiteExport<void (*)(P...)>& fn, A&&... args) {
  auto f = fn.find();
  if (!f) return false;
  f(std::forward<A>(args)...);
  return true;
}

// The progress window of the base library (Dll_ProgressWin_W under the
// caption): op 0 opens it (a = 1, b = steps, c = 1), op 2 shows the message
// and position c, op 4 closes it. False when the user cancelled; without
// the base library nothing is shown and nothing is cancelled.
bool ProgressWin(const wchar_t* caption, const std::wstring& message, int a, int b, int c, int op);

// Every export of the suite that the module calls, each with the type that
// the suite's interface header gives it.
#define KIV_SUITE_EXPORT(lib, fn) inline constexpr SuiteExport<::fn##_fn> fn{SuiteModule::lib, #fn};

namespace suitefn {

// Tolm.dll: the base library.
KIV_SUITE_EXPORT(Base, Dll_InitVar)
KIV_SUITE_EXPORT(Base, Dll_ExtractFileDir_W)
KIV_SUITE_EXPORT(Base, Dll_CopyFiles_W)
KIV_SUITE_EXPORT(Base, Dll_ZipDir_W)
KIV_SUITE_EXPORT(Base, Dll_UnZipFile_W)
KIV_SUITE_EXPORT(Base, Dll_PrecStr_W)
KIV_SUITE_EXPORT(Base, Dll_ExpressMath_W)
KIV_SUITE_EXPORT(Base, Dll_TStrsIndexOf_W)
KIV_SUITE_EXPORT(Base, Dll_TStrsIndexOfName_W)
KIV_SUITE_EXPORT(Base, Dll_TStrsIndexOfNames_W)
KIV_SUITE_EXPORT(Base, Dll_ReadIni_W)
KIV_SUITE_EXPORT(Base, Dll_MemIniReadSec_W)
KIV_SUITE_EXPORT(Base, Dll_MemIniRead_W)
KIV_SUITE_EXPORT(Base, Dll_MemIniReadString_W)
KIV_SUITE_EXPORT(Base, Dll_ProgressWin_W)
KIV_SUITE_EXPORT(Base, Dll_DbCreateStru_W)
KIV_SUITE_EXPORT(Base, Dll_OffsetWin)
KIV_SUITE_EXPORT(Base, Dll_InputWinShow_W)

// Ravn.dll: the table library.
KIV_SUITE_EXPORT(Table, DbDll_OpenDb_W)
KIV_SUITE_EXPORT(Table, DbDll_Close)
KIV_SUITE_EXPORT(Table, DbDll_First)
KIV_SUITE_EXPORT(Table, DbDll_Next)
KIV_SUITE_EXPORT(Table, DbDll_Last)
KIV_SUITE_EXPORT(Table, DbDll_MoveBy)
KIV_SUITE_EXPORT(Table, DbDll_Eof)
KIV_SUITE_EXPORT(Table, DbDll_RecNo)
KIV_SUITE_EXPORT(Table, DbDll_RecordCount)
KIV_SUITE_EXPORT(Table, DbDll_Locate_W)
KIV_SUITE_EXPORT(Table, DbDll_FieldCount)
KIV_SUITE_EXPORT(Table, DbDll_GetFieldName_W)
KIV_SUITE_EXPORT(Table, DbDll_FindField_W)
KIV_SUITE_EXPORT(Table, DbDll_FieldByName_AsStringN_W)
KIV_SUITE_EXPORT(Table, DbDll_FieldByName_SaveToFile_W)
KIV_SUITE_EXPORT(Table, DbDll_FieldByName_LoadFromFile_W)
KIV_SUITE_EXPORT(Table, DbDll_WriteByName_AsString_W)
KIV_SUITE_EXPORT(Table, DbDll_Edit)
KIV_SUITE_EXPORT(Table, DbDll_Append)
KIV_SUITE_EXPORT(Table, DbDll_Insert)
KIV_SUITE_EXPORT(Table, DbDll_Post)
KIV_SUITE_EXPORT(Table, DbDll_Delete)
KIV_SUITE_EXPORT(Table, KivRavn_LastWriteError_W)
KIV_SUITE_EXPORT(Table, KivRavn_AppendRecords_W)
KIV_SUITE_EXPORT(Table, KivRavn_DeferFlushUnder_W)
KIV_SUITE_EXPORT(Table, KivRavn_Flush_W)

// Pelk.dll: the window library.
KIV_SUITE_EXPORT(Window, WinDll_InitVar_W)
KIV_SUITE_EXPORT(Window, WinDll_CmbGetName_W)
KIV_SUITE_EXPORT(Window, WinDll_CmbFloor_W)
KIV_SUITE_EXPORT(Window, WinDll_CmbGjType_W)
KIV_SUITE_EXPORT(Window, WinDll_CmbGjName_W)
KIV_SUITE_EXPORT(Window, WinDll_CmbGjBh_W)
KIV_SUITE_EXPORT(Window, WinDll_SetElevation_W)
KIV_SUITE_EXPORT(Window, WinDll_GetOffset_W)
KIV_SUITE_EXPORT(Window, WinDll_Tooltip_W)
KIV_SUITE_EXPORT(Window, WinDll_TBarBtnStatus_W)
KIV_SUITE_EXPORT(Window, WinDll_GjPicture_A)
KIV_SUITE_EXPORT(Window, WinDll_GjPicture_W)
KIV_SUITE_EXPORT(Window, WinDll_TotalRule_W)
KIV_SUITE_EXPORT(Window, WinDll_PieceLoad_W)
KIV_SUITE_EXPORT(Window, WinDll_PieceMain_W)
KIV_SUITE_EXPORT(Window, WinDll_LayLinearGj_W)
KIV_SUITE_EXPORT(Window, WinDll_InputTwoElev_W)
KIV_SUITE_EXPORT(Window, WinDll_InputOneElev_W)
KIV_SUITE_EXPORT(Window, WinDll_ChangeOneElev_W)
KIV_SUITE_EXPORT(Window, WinDll_ChangeTwoElev_W)
KIV_SUITE_EXPORT(Window, WinDll_LayServicePipe_W)
KIV_SUITE_EXPORT(Window, WinDll_MathCoord_W)
KIV_SUITE_EXPORT(Window, WinDll_GetDe_W)
KIV_SUITE_EXPORT(Window, WinDll_SelectDuctPipe_W)
KIV_SUITE_EXPORT(Window, WinDll_GjType_W)
KIV_SUITE_EXPORT(Window, WinDll_TotalShow_W)

// Zeb.Arx: the sibling module.
KIV_SUITE_EXPORT(Sibling, ZebArx_DaMain_W)
KIV_SUITE_EXPORT(Sibling, ZebArx_Rebuild_W)

}  // namespace suitefn

#undef KIV_SUITE_EXPORT
