// Side openings (see side_openings.h).
#include "module/model/side_openings.h"

#include <cmath>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/geom_helpers.h"
#include "module/model/params.h"
#include "module/model/point_blocks.h"
#include "module/model/point_layout.h"
#include "module/model/point_steps.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/model/seams.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/offset_input.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"

namespace {

using geom::Point3d;
using geom::Vector3d;


// The computed coordinate lines of the opening: its own parameter lines
// ("构件") when it carries them, else those of its number on the floor.
StringArray openingCoordLines(const std::wstring& name, const std::wstring& number, const StringArray& own) {
  // Reads the floor's parameters and coordinate formulas for the component name. The formulas are
  // then evaluated in one of two ways, and the resulting text is split into one coordinate line
  // per figure.
  const std::wstring floor = winlib::CmbGetName(winlib::kComboFloor);
  StringArray params, formulas, coords;
  ReadFloorGjParams(params, floor, name, L"", L"参数");
  ReadFloorGjField(formulas, floor, name, L"", L"坐标");
  std::wstring text;
  if (!own.empty()) {
    // When the opening carries its own parameter lines, the formulas are evaluated for this number
    // against those lines only.
    ComputeGjCoordsOf(formulas, number, own, text, 0);
  } else {
    // Otherwise every number of the floor is evaluated, and the text stored under this number is
    // taken from the result.
    ComputeGjCoords(formulas, params, coords, 0);
    text = GetAttrValue(coords, number);
  }
  StringArray lines;
  SplitLines(text, lines);
  return lines;
}

// Tags a decoration of the opening: number and primary handle, the block's
// visibility, ByLayer colour when the opening has its own parameters.
void tagDecoration(cad::ObjectId id, const std::wstring& number, const std::wstring& handle, bool visible,
                   bool own) {
  // The decoration gets the opening's number and the handle of its primary entity, so it is linked
  // back to the block it belongs to.
  SetGjXdata(id, number, handle, nullptr);
  SetEntityVisible(id, visible ? 1 : 0);
  if (own) SetEntityColorRGB(id, 0);
}

// True only when the id can still be opened for read.
bool isLive(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return bool(ent);
}

// One opening: block, special data, plan figure, side figure, 3D twin.
void placeOpening(const std::wstring& name, const std::wstring& number, const Point3d& at, double angle,
                  double elevation, const Vector3d& direction) {
  // If placement yields no entity, or one that can no longer be opened, no figure is drawn.
  const cad::ObjectId id = PlacePointGjAt(name, number, at, angle, elevation, direction);
  if (id.isNull() || !isLive(id)) return;
  DrawSideOpeningFigure(name, id, angle);
}

}  // namespace

void DrawSideOpeningFigure(const std::wstring& name, cad::ObjectId id, double angle) {
  if (id.isNull()) return;
  // A duplicate of an existing opening is removed again, and nothing is drawn for it.
  if (!CheckDuplicateInput(name, id, true)) {
    EraseEntity(id);
    return;
  }
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(id, number, attrs);
  // The first attribute is the primary handle. It stays empty when the entity has no attributes.
  const std::wstring handle = attrs.empty() ? std::wstring() : attrs[0];
  const bool visible = IsEntityVisible(id);
  cad::Extents3d box;
  {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    // When the block has no usable extents, the box collapses to the origin, and the figure is
    // anchored at (0,0).
    if (!ent || ent->getGeomExtents(box) != cad::Status::Ok || !box.isValid()) box.add(Point3d(0, 0, 0));
  }
  const double midX = (box.minPoint.x + box.maxPoint.x) / 2, topY = box.maxPoint.y;
  // Tracks the top of everything drawn, so the label can go above the tallest figure. It starts at
  // the block's top.
  double highest = topY;

  StringArray own;
  GetXdataLines(id, L"构件", own);
  cad::Database* db = ed::curDatabase();
  const std::wstring edgeLayer = name + kEdgeLayerSuffix;
  for (const std::wstring& line : openingCoordLines(name, number, own)) {
    std::vector<Point3d> points;
    std::vector<double> bulges;
    ParseCoordList(line, points, bulges);
    const cad::ObjectId pl = AddPolyline(points, bulges, false, 0, edgeLayer, db);
    if (pl.isNull()) continue;
    // The order matters. First the figure is stood up by turning plan Y into Z, so (0,50,0)
    // becomes (0,0,50). It is then turned by the angle about the origin, and only then moved to
    // (midX, topY), so both turns act as if about the anchor.
    RotateEntity(pl, geom::kPi / 2, Point3d(0, 0, 0), Vector3d(1, 0, 0));
    tagDecoration(pl, number, handle, visible, !own.empty());
    RotateEntity(pl, angle, Point3d(0, 0, 0), Vector3d(0, 0, 1));
    MoveEntity(pl, Vector3d(midX, topY, 0));
    {
      cad::ObjectPtr<cad::Entity> ent(pl, cad::OpenMode::ForRead);
      cad::Extents3d ext;
      if (ent && ent->getGeomExtents(ext) == cad::Status::Ok && ext.isValid() && ext.maxPoint.y > highest)
        highest = ext.maxPoint.y;
    }
    // A coordinate line containing this marker also gets a solid hatch on the edge layer, tagged
    // like the outline.
    if (line.find(L"kXEQ") != std::wstring::npos) {
      const cad::ObjectId hatch = AddSolidHatch(pl, edgeLayer, db);
      if (!hatch.isNull()) tagDecoration(hatch, number, handle, visible, !own.empty());
    }
  }
  // The label is centred 50 above the highest figure at text height 80. It is drawn unturned, then
  // turned about the anchor by the same angle as the figures.
  const cad::ObjectId label = AddText(Point3d(midX, highest + 50, 0), number, 80, 0, 1, name + kLabelLayerSuffix, db,
                                      cad::Text::kMid, cad::Text::kVertMid);
  if (label.isNull()) return;
  SetGjXdata(label, number, handle, nullptr);
  RotateEntity(label, angle, Point3d(midX, topY, 0), Vector3d(0, 0, 1));
  SetEntityVisible(label, visible ? 1 : 0);
  if (!own.empty()) SetEntityColorRGB(label, 0);
}

// The elevation box is called with 1 before the loop, 2 on each pass and 4 after the loop on every
// break. An early return before it is opened skips all three calls.
void LaySideOpening() {
  if (!LoadCurPointGj()) return;
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PreparePointGjLayers(name);
  double elevation = 0;
  if (!InitialPointGjElevation(number, elevation)) return;
  int x = 0, y = 0;
  GetDrawingViewOrigin(x, y);
  winlib::InputOneElev(1, x, y, elevation);
  FocusDrawingView();
  for (;;) {
    Point3d point;
    if (GetPlainPointWithOffset(L"\n请选择布置基点:", point, L"") != ed::kNormal) break;
    winlib::InputOneElev(2, 0, 0, elevation);
    if (CommandRefused()) break;  // a refused elevation lays nothing
    // Each picked point is its own PlacementStep. In the duct command, one step spans every
    // opening along a duct.
    PlacementStep step;
    // The base point is put at z 0, and the height travels separately as the elevation.
    placeOpening(name, number, Point3d(point.x, point.y, 0), 0, elevation, Vector3d(0, 0, 0));
    step.keep();
  }
  winlib::InputOneElev(4, 0, 0, elevation);
}

void LaySideOpeningsOnDuct(const std::wstring& prompt, const std::wstring& ductTypes) {
  if (!LoadCurPointGj()) return;
  const std::wstring name = winlib::CmbGetName(winlib::kComboName);
  const std::wstring number = winlib::CmbGetName(winlib::kComboNumber);
  PreparePointGjLayers(name);
  // The elevation box is reused here to hold the spacing, with a default of 2500.
  double spacing = 2500;
  int x = 0, y = 0;
  GetDrawingViewOrigin(x, y);
  winlib::InputOneElev(1, x, y, spacing);
  FocusDrawingView();
  for (;;) {
    cad::ObjectIdArray ids;
    double at[3] = {0, 0, 0};
    cad::ObjectIdArray primary;
    Point3d s, e;
    // A duct without a primary run, or one that is not drawn as a run, is
    // refused by the host with the pick.
    auto aRun = [&](const cad::ObjectIdArray& pick, const Point3d&) -> std::wstring {
      // The primary list is refilled on each call, so it always holds the duct of the latest pick.
      primary.clear();
      FilterPrimaryGjIds(primary, pick);
      cad::ObjectPtr<cad::Polyline> duct(primary.empty() ? cad::ObjectId() : primary[0], cad::OpenMode::ForRead);
      if (!duct) return L"所选风管不是水平或斜向的风管，无法布置侧风口。";
      s = duct->startPoint();
      e = duct->endPoint();
      return {};
    };
    if (!PickGjEntities(ductTypes, ids, at, prompt, aRun)) break;
    Point3d confirm;
    // Any answer other than a point clears the highlight. Cancel ends the command, and anything
    // else goes back to picking.
    if (const int rc = ed::getPoint(nullptr, L"\n", confirm); rc != ed::kNormal) {
      HighlightEntities(ids, 0);
      if (rc == ed::kCancel) break;  // Escape ends the command
      continue;
    }
    winlib::InputOneElev(2, 0, 0, spacing);
    HighlightEntities(ids, 0);
    if (CommandRefused()) break;  // a refused spacing lays nothing
    // An unusable spacing is refused, and the user picks again.
    if (!IsUsableSpacing(spacing)) {
      ed::refuseReply(kSideSpacingNotPositive);  // a script fails here
      continue;
    }
    double z1 = 0, z2 = 0;
    GetGjSpecial(primary[0], nullptr, &z1, &z2);
    // Stepped in plan; the elevation follows the duct's slope.
    Vector3d planDir(e.x - s.x, e.y - s.y, 0);
    const double length = planDir.length();
    // A duct with no plan length, such as a vertical one, gets no openings.
    if (length <= 0) continue;
    planDir = planDir * (1 / length);
    const Vector3d direction = Vector3d(e.x - s.x, e.y - s.y, z2 - z1).normal();
    const double angle = geom::kPi - planDir.angleTo(Vector3d(1, 0, 0));
    PlacementStep step;
    // Openings sit at half a spacing and then every spacing after. For length 6000 and spacing
    // 2500, d takes 1250 and 3750, then 6250 exceeds the length and the loop stops. The elevation
    // is interpolated linearly along the plan distance.
    for (double d = spacing / 2; length > d; d += spacing) {
      // If the current component cannot be loaded, the remaining openings are dropped. The
      // openings already placed are still kept in the step.
      if (!LoadCurPointGj()) break;
      const double z = z1 + (z2 - z1) * d / length;
      placeOpening(name, number, Point3d(s.x + planDir.x * d, s.y + planDir.y * d, 0), angle, z, direction);
    }
    step.keep();
  }
  winlib::InputOneElev(4, 0, 0, spacing);
}
