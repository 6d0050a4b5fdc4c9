#include "module/conversion/drawing_units.h"

#include <map>

#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"

namespace {

struct Unit {
  const wchar_t* name;
  double millimetres;  // 0: not scaled
};

// The units of $INSUNITS by their codes.
const std::map<int, Unit>& units() {
  static const std::map<int, Unit> known = {
      {1, {L"英寸", 25.4}},  {2, {L"英尺", 304.8}}, {3, {L"英里", 0}},     {4, {L"毫米", 1}},
      {5, {L"厘米", 10}},    {6, {L"米", 1000}},    {7, {L"千米", 0}},     {8, {L"微英寸", 0}},
      {9, {L"密耳", 0}},     {10, {L"码", 0}},      {11, {L"埃", 0}},      {12, {L"纳米", 0}},
      {13, {L"微米", 0}},    {14, {L"分米", 100}},  {15, {L"十米", 0}},    {16, {L"百米", 0}},
      {17, {L"百万公里", 0}}, {18, {L"天文单位", 0}}, {19, {L"光年", 0}},   {20, {L"秒差距", 0}},
      {21, {L"美国测量英尺", 0}}, {22, {L"美国测量英寸", 0}}, {23, {L"美国测量码", 0}}, {24, {L"美国测量英里", 0}},
  };
  return known;
}

// Whether the entity carries component data: the module writes components
// in millimetres whatever the drawing's unit says.
bool isComponentEntity(const cad::Entity& ent) {
  return !ent.xDataView(kXdataSpecial).empty() || !ent.xDataView(kXdataNumber).empty() ||
         !ent.xDataView(kXdataAttrs).empty();
}

}  // namespace

double MillimetresPerUnit(int insunits) {
  if (insunits == 0) return 1;
  const auto it = units().find(insunits);
  return it == units().end() ? 0 : it->second.millimetres;
}

std::wstring UnitName(int insunits) {
  const auto it = units().find(insunits);
  return it == units().end() ? std::wstring() : it->second.name;
}

double BringDrawingToMillimetres(cad::Database* db) {
  if (!db) return 1;
  const int code = db->insUnits();
  const double factor = MillimetresPerUnit(code);
  if (factor == 1) return 1;
  if (factor == 0) {
    // Said once: the drawing is then marked as millimetres.
    const std::wstring name = UnitName(code);
    ed::printText(L"\n图形单位为" + (name.empty() ? L"代码" + std::to_wstring(code) : name) +
                  L"，不能按毫米换算，图中尺寸按毫米读取");
    db->setInsUnits(4);
    return 1;
  }
  const geom::Matrix3d scale = geom::Matrix3d::scaling(factor, geom::Point3d(0, 0, 0));
  int failed = 0;
  for (cad::ObjectId id : db->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
    if (!ent || isComponentEntity(*ent)) continue;
    if (ent->transformBy(scale) != cad::Status::Ok) ++failed;
  }
  db->setInsUnits(4);
  ed::printText(L"\n图形单位为" + UnitName(code) + L"，已按毫米换算");
  if (failed > 0)
    ed::printText(L"，其中" + std::to_wstring(failed) + L"个图元无法缩放，仍按原尺寸，不能用于转换");
  return factor;
}
