#include "module/toolkit/floor_drawings.h"

#include <filesystem>

#include "module/toolkit/project_paths.h"
#include "platform/cad/database.h"
#include "platform/editor/document.h"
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

}  // namespace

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
  ed::Document* working = dm.curDocument();
  if (working && working->database() == cad::workingDatabase() &&
      isFloorDrawing(working, os::nativePath(ProjectFolderPath())))
    return nullptr;
  return cad::workingDatabase();
}
