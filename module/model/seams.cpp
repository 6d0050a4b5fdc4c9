// The seams table of the component model (see seams.h).
#include "module/model/seams.h"

#include "module/model/draw_engine.h"
#include "module/model/lines_to_gj.h"
#include "module/model/multi_line.h"
#include "module/model/point_layout.h"
#include "module/model/vertical_gj.h"
#include "platform/editor/cmdline.h"

namespace {

void NoRefreshOfEntity(const std::wstring&, cad::ObjectId, cad::Database*) {}
void NoRefreshOfType(const std::wstring&, const cad::ObjectIdArray&, cad::Database*) {}

// The layout commands install the rebuild when the module loads; a rebuild
// asked for before that is a fault of the caller and is said as one.
bool RebuildSeamMissing(const wchar_t* seam) {
  ed::print(L"\n内部错误: 重建入口 %s 未安装\n", seam);
  return false;
}

bool RebuildOfTypeMissing(const std::wstring&, const std::wstring&, const cad::ObjectIdArray&) {
  return RebuildSeamMissing(L"rebuildGjByType");
}

bool RebuildOfAllMissing() { return RebuildSeamMissing(L"rebuildAllGjTypes"); }

}  // namespace

GjSeams DefaultGjSeams() {
  GjSeams s;
  s.layLinearGjByPoints = &LayLinearGjByPoints;
  s.layMultiLinearGj = &LayMultiLinearGj;
  s.layVerticalGj = &LayVerticalGj;
  s.lineToGj = &LineToGj;
  s.layPointGj = &LayPointGj;
  s.refreshSolid3dOfEntity = &NoRefreshOfEntity;
  s.refreshSolid3dOfType = &NoRefreshOfType;
  s.rebuildGjByType = &RebuildOfTypeMissing;
  s.rebuildAllGjTypes = &RebuildOfAllMissing;
  return s;
}

GjSeams& Seams() {
  static GjSeams seams = DefaultGjSeams();
  return seams;
}
