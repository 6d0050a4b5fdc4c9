#include "module/conversion/drawing_units.h"

#include <algorithm>
#include <map>

#include "module/conversion/source_curves.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"

namespace {

// The names of the units by their $INSUNITS codes, and whether a drawing
// in that unit is scaled: the lengths a designer draws a floor in.
struct Unit {
  const wchar_t* name;
  bool scaled;
};

const std::map<int, Unit>& units() {
  static const std::map<int, Unit> known = {
      {1, {L"英寸", true}},   {2, {L"英尺", true}},   {3, {L"英里", false}},  {4, {L"毫米", true}},
      {5, {L"厘米", true}},   {6, {L"米", true}},     {7, {L"千米", false}},  {8, {L"微英寸", false}},
      {9, {L"密耳", false}},  {10, {L"码", false}},   {11, {L"埃", false}},   {12, {L"纳米", false}},
      {13, {L"微米", false}}, {14, {L"分米", true}},  {15, {L"十米", false}}, {16, {L"百米", false}},
      {17, {L"百万公里", false}}, {18, {L"天文单位", false}}, {19, {L"光年", false}}, {20, {L"秒差距", false}},
      {21, {L"美国测量英尺", false}}, {22, {L"美国测量英寸", false}}, {23, {L"美国测量码", false}},
      {24, {L"美国测量英里", false}},
  };
  return known;
}

// Whether the entity carries component data: the module writes components
// in millimetres whatever the drawing's unit says.
bool isComponentEntity(const cad::Entity& ent) {
  return !ent.xDataView(kXdataSpecial).empty() || !ent.xDataView(kXdataNumber).empty() ||
         !ent.xDataView(kXdataAttrs).empty();
}

// The application whose group marks an entity left at its old size; its
// one item is the unit it is drawn in.
constexpr const wchar_t* kXdataOldSize = L"原尺寸";

// Where an entity stands, for the command line: the middle of its extents,
// else (a kind whose extents are not known) its first point group.
std::wstring placeOf(const cad::Entity& ent) {
  cad::Extents3d ext;
  if (ent.getGeomExtents(ext) == cad::Status::Ok && ext.isValid())
    return L"(" + FormatNumber((ext.minPoint.x + ext.maxPoint.x) / 2, 3) + L"," +
           FormatNumber((ext.minPoint.y + ext.maxPoint.y) / 2, 3) + L")";
  if (const auto* u = cad::cast<cad::UnknownEntity>(&ent)) {
    std::wstring x, y;
    for (const cad::RawTag& t : u->tags) {
      if (t.code == 10 && x.empty()) x = os::fromUtf8(t.value);
      else if (t.code == 20 && !x.empty()) {
        y = os::fromUtf8(t.value);
        break;
      }
    }
    if (!y.empty()) return L"(" + x + L"," + y + L")";
  }
  return L"位置不明";
}

std::wstring kindOf(const cad::Entity& ent) {
  if (const auto* u = cad::cast<cad::UnknownEntity>(&ent))
    return os::fromUtf8(u->dxfType);
  return SourceKindText(ent.kind());
}

}  // namespace

double MillimetresPerUnit(int insunits) {
  if (insunits == 0) return 1;
  const auto it = units().find(insunits);
  if (it == units().end() || !it->second.scaled) return 0;
  return cad::millimetresPerUnit(insunits).value_or(0);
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
  // The unit is the whole drawing's: a locked layer's entities are scaled
  // with the others, and the layer locked again.
  StringArray layers, locked;
  GetLayerNames(layers, db);
  for (const std::wstring& layer : layers) {
    bool isLocked = false;
    if (GetLayerFlags(layer, nullptr, nullptr, &isLocked, db) && isLocked) {
      SetLayerLocked(layer, false, db);
      locked.push_back(layer);
    }
  }
  const std::wstring unit = UnitName(code);
  StringArray failed;
  for (cad::ObjectId id : db->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
    if (!ent) {
      failed.push_back(L"句柄" + GetHandleText(id) + L" 不能打开");
      continue;
    }
    if (isComponentEntity(*ent)) continue;
    if (ent->transformBy(scale) == cad::Status::Ok) continue;
    failed.push_back(kindOf(*ent) + L" 图层" + ent->layer() + L" 句柄" + ent->handle().text() + L" " + placeOf(*ent));
    StringArray mark{unit};
    WriteXdataLines(ent.get(), kXdataOldSize, mark, db);
  }
  for (const std::wstring& layer : locked) SetLayerLocked(layer, true, db);
  db->setInsUnits(4);
  ed::printText(L"\n图形单位为" + unit + L"，已按毫米换算");
  if (!failed.empty()) {
    ed::printText(L"，其中" + std::to_wstring(failed.size()) + L"个图元无法缩放，仍按原尺寸，不能用于转换:");
    const std::size_t shown = std::min<std::size_t>(failed.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) ed::printText(L"\n  " + failed[i]);
    if (shown < failed.size()) ed::printText(L"\n  ……另有" + std::to_wstring(failed.size() - shown) + L"个");
  }
  return factor;
}

bool IsLeftAtOldSize(const cad::Entity& ent) { return !ent.xDataView(kXdataOldSize).empty(); }
