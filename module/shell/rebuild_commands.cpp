// GjRebuildCur, GjRebuildAll and DwgRebuild: the sibling module rebuilds its
// own components first (to its end), then the discipline rebuild routines
// rebuild ours.
#include "module/shell/rebuild_commands.h"

#include "module/model/floor_table_writer.h"
#include "module/model/seams.h"
#include "module/shell/command_table.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/suite_call.h"
#include "platform/editor/cmdline.h"

namespace {

// The sibling's rebuild of its own components of a type and number; three
// empty texts rebuild all of them. Its answer is not used.
void siblingRebuild(const std::wstring& type, const std::wstring& number) {
  SuiteCall(suitefn::ZebArx_Rebuild_W, 0, type.c_str(), number.c_str(), L"");
}

}  // namespace

// The floor's table is read and written more than once by a rebuild (its
// rows, then each type's rebuild): the folder's write lock is held from the
// first read to the last write, so that no other program's write to the
// table falls between and the table is one program's result.
void CmdGjRebuildCur() {
  const tablelib::FolderWriteLock writing(ProjectFolderPath(), "重建构件");
  if (!writing.heldOrFail()) return;
  const std::wstring type = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  siblingRebuild(type, number);
  // The completion is reported only over a rebuild that ran; otherwise the
  // rebuild has said why it did not.
  if (Seams().rebuildGjByType(type, number, cad::ObjectIdArray{})) ed::print(L"\n%s重建完成!\n", type.c_str());
}

void CmdGjRebuildAll() {
  const tablelib::FolderWriteLock writing(ProjectFolderPath(), "重建全部构件");
  if (!writing.heldOrFail()) return;
  // The runs the rebuild makes again are marked primary by it, not before.
  HeldPrimaryMarks held;
  // A table that could not be written stops the rebuild: the command then
  // takes its step back and says why.
  if (!WriteAllGjToFloorTables()) return;
  siblingRebuild(L"", L"");
  if (Seams().rebuildAllGjTypes()) ed::print(L"\n安装重建完成!\n");
}


