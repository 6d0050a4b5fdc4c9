// The shared steps of the air-duct fitting commands.
#include "module/fittings/duct_frame.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "module/fittings/duct_fitting_geom.h"
#include "module/fittings/fitting_common.h"
#include "module/model/floor_table_writer.h"
#include "module/layout/run_callbacks.h"
#include "module/model/component_types.h"
#include "module/model/geom_helpers.h"
#include "module/model/params.h"
#include "module/model/picking.h"
#include "module/model/point_blocks.h"
#include "module/model/project_tables.h"
#include "module/model/seams.h"
#include "module/model/special_data.h"
#include "module/toolkit/wrong_pick.h"
#include "module/toolkit/command_strings.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/os/number_text.h"

// Implements the shared steps of the duct fitting commands. A command fills a DuctFittingJob from
// the combos and picks its ducts through PickDuct, whose checks call DuctDataFault. It reads ends
// and cut points with the plan helpers, then opens a FittingEdit and draws through RedrawDuct,
// InsertDuctFitting, DrawDuctFittingFigure and WriteFittingRecord before committing and calling
// RefreshAfterFitting. The job holds the floor's parameter, formula and coordinate rows, loaded by
// the first DuctDataFault call, and its destructor clears every pick's highlight.
const std::wstring& DuctPick::key() const {
  // A static empty string keeps the returned reference valid when attrs is empty.
  static const std::wstring kNone;
  return attrs.empty() ? kNone : attrs.front();
}

DuctFittingJob::~DuctFittingJob() {
  // Clearing here covers every way a command ends, early returns included.
  for (DuctPick& duct : ducts) HighlightEntities(duct.picked, 0);
}

bool PrepareDuctFitting(const std::wstring& type, DuctFittingJob& job) {
  job.type = type;
  PrepareGjCombos(type, type);
  job.number = winlib::CmbGetName(winlib::kComboNumber);
  job.name = winlib::CmbGetName(winlib::kComboName);
  // Without a fitting number nothing is picked; the host is sent GjType instead.
  if (job.number.empty()) {
    SendCommandToAcad(L"GjType\n");
    return false;
  }
  job.floor = winlib::CmbGetName(winlib::kComboFloor);
  return true;
}

void DropPick(DuctPick& duct) {
  HighlightEntities(duct.picked, 0);
  // Resetting to a default DuctPick also zeroes width, height, kind and elevations, so a new
  // pick's check starts from nothing.
  duct = DuctPick{};
}

namespace {

// The air-duct types as one comma-joined list, as PickGj takes its layers.
std::wstring ductTypes() {
  StringArray list;
  ExpandGjCategories(L"风管", list);
  std::wstring joined;
  JoinArray(list, L",", joined);
  return joined;
}

}  // namespace

int PickDuct(const std::wstring& prompt, DuctPick& duct, const DuctCheck& check) {
  // The previous pick is dropped first so its highlight never outlives a new pick.
  DropPick(duct);
  cad::ObjectIdArray sameNumber, onLayers;
  geom::Point3d at;
  // A component without a primary entity (a label alone), or one the
  // command's check refuses, is refused by the host with the pick.
  auto aDuct = [&](const cad::ObjectIdArray& ids, const geom::Point3d&) -> std::wstring {
    cad::ObjectIdArray primaries;
    FilterPrimaryGjIds(primaries, ids);
    if (primaries.empty()) return WrongPickText(ids.front(), L"风管");
    // Of several primaries only the first is taken.
    duct.primary = primaries.front();
    GetEntityLayer(duct.primary, duct.layer);
    GetGjNumberAndAttrs(duct.primary, duct.number, duct.attrs);
    return check ? check(duct) : std::wstring();
  };
  // The pick searches the layers of the air-duct types (ducts, their edge
  // lines and labels), so that an edge line or label picked on top of a
  // duct still gives the whole duct.
  const int rc = PickGj(ductTypes(), duct.picked, sameNumber, onLayers, at, prompt, false, aDuct);
  if (rc != ed::kNormal) {
    DropPick(duct);
    // Enter, Space or a right click finish the picks; Escape cancels.
    return rc == ed::kCancel && g_pickWatchFlag == WatchedKey::Finish ? ed::kNone : ed::kCancel;
  }
  return ed::kNormal;
}

std::wstring CheckWords(const wchar_t* said) {
  std::wstring words = said ? said : L"";
  while (!words.empty() && words.front() == L'\n') words.erase(0, 1);
  return words;
}

std::wstring NeedHorizontalFault(const DuctPick& duct) {
  return duct.kind == kKindSloped ? std::wstring() : CheckWords(kNeedHorizontal);
}

int PickFirstDuct(DuctFittingJob& job, bool acceptRiser) {
  auto usable = [&](DuctPick& d) -> std::wstring {
    if (std::wstring why = DuctDataFault(job, d); !why.empty()) return why;
    // The section check comes first, so a duct without a size is refused for that before its kind
    // is looked at.
    if (d.kind == kKindSloped || (acceptRiser && d.kind == kKindRiser)) return {};
    return CheckWords(kNeedHorizontal);
  };
  // kNone (Enter at the first pick) is turned into kCancel, so the command ends.
  return PickDuct(kPickDuctPrompt, job.ducts[0], usable) == ed::kNormal ? ed::kNormal : ed::kCancel;
}

int PickSecondDuct(DuctFittingJob& job, const SecondPickWords& words, const DuctCheck& also) {
  const DuctPick& d1 = job.ducts[0];
  // The first duct picked again is refused before it is highlighted: its
  // highlight stays the first pick's.
  auto usable = [&](DuctPick& d) -> std::wstring {
    // The type is compared by layer, which is the duct's component name.
    if (words.otherType && d.layer != d1.layer) return CheckWords(words.otherType);
    // The key is the primary handle, so the first duct picked again through its label or edge line
    // is still caught.
    if (d.key() == d1.key()) return CheckWords(words.sameDuct);
    if (std::wstring why = DuctDataFault(job, d); !why.empty()) return why;
    return also ? also(d) : std::wstring();
  };
  return PickDuct(kPickOtherDuctPrompt, job.ducts[1], usable) == ed::kNormal ? ed::kNormal : ed::kCancel;
}

bool ReadDuctData(DuctFittingJob& job, DuctPick& duct) {
  const std::wstring why = DuctDataFault(job, duct);
  if (why.empty()) return true;
  // Any fault prints kNoSection, whatever words DuctDataFault gave.
  ed::print(kNoSection);
  return false;
}

std::wstring DuctDataFault(DuctFittingJob& job, DuctPick& duct) {
  // Loaded once per job from the first checked duct's layer; later ducts reuse these rows.
  if (!job.dataLoaded) {
    ReadFloorGjParams(job.params, job.floor, duct.layer, L"", L"参数");
    ReadFloorGjField(job.formulas, job.floor, duct.layer, L"", L"坐标");
    ComputeGjCoords(job.formulas, job.params, job.coords, 0);
    job.dataLoaded = true;
  }
  StringArray own;
  GetXdataLines(duct.primary, kXdataExternalGj, own);
  std::wstring coordText;
  // The duct's own external-data lines, when present, give its coordinates; otherwise the floor's
  // coordinate row for its number does.
  if (!own.empty())
    ComputeGjCoordsOf(job.formulas, duct.number, own, coordText, 0);
  else
    coordText = GetAttrValue(job.coords, duct.number);
  std::vector<geom::Point3d> points;
  std::vector<double> values;
  ParseCoordList(coordText, points, values);
  GetOutlineSize(points, values, duct.width, duct.height);
  if (duct.width <= 0 || duct.height <= 0) {
    // No section figure for the number: the size parameters B and H.
    StringArray lines = own;
    // The fallback reads the duct's own lines or, failing those, the floor's parameter row for its
    // number, cut at the colon.
    if (lines.empty()) SplitLines(GetAttrValue(job.params, duct.number), lines);
    TrimAttrValuesAtColon(lines);
    // Unreadable or missing B or H becomes 0, which fails the size test below.
    duct.width = os::numberFromText(GetAttrValue(lines, L"B")).value_or(0.0);
    duct.height = os::numberFromText(GetAttrValue(lines, L"H")).value_or(0.0);
  }
  // The kind and elevations are read even when the size test then fails.
  GetGjSpecial(duct.primary, &duct.kind, &duct.startElev, &duct.endElev);
  if (duct.width > 0 && duct.height > 0) return {};
  return CheckWords(kNoSection);
}

bool ReadDuctEnds(DuctPick& duct) {
  cad::ObjectPtr<cad::Polyline> pl(duct.primary, cad::OpenMode::ForRead);
  if (!pl || pl->numVerts() < 2) return false;
  geom::Point2d s, e;
  pl->getPointAt(0, s);
  pl->getPointAt(pl->numVerts() - 1, e);
  // Plan points only: z is 0 here, and elevations stay in startElev and endElev.
  duct.start = geom::Point3d(s.x, s.y, 0);
  duct.end = geom::Point3d(e.x, e.y, 0);
  return true;
}

geom::Vector3d PlanDir(const geom::Point3d& a, const geom::Point3d& b) {
  return geom::Vector3d(b.x - a.x, b.y - a.y, 0).normal();
}

geom::Point3d AtElevation(const geom::Point3d& p, double z) { return geom::Point3d(p.x, p.y, z); }

void FarEndToward(const geom::Point3d& a, const geom::Point3d& b, const geom::Point3d& p, geom::Point3d& far,
                  geom::Vector3d& dir) {
  // b is taken only when it is farther by more than 0.001, so ties go to a.
  far = p.planDistanceTo(b) - p.planDistanceTo(a) > 0.001 ? b : a;
  dir = PlanDir(far, p);
}

bool CutPoint(const geom::Point3d& x, const geom::Point3d& far, double t, geom::Point3d& out) {
  const double length = x.planDistanceTo(far);
  // Example: x to far 2000, t 500 gives the point 500 from x; t 1999.5 exceeds 1999 and fails.
  if (t > length - 1.0) return false;
  const geom::Vector3d d = PlanDir(x, far);
  out = geom::Point3d(x.x + d.x * t, x.y + d.y * t, x.z);
  return true;
}

bool IntersectDucts(const DuctPick& d1, const DuctPick& d2, geom::Point3d& x, int& mode) {
  cad::ObjectPtr<cad::Entity> a(d1.primary, cad::OpenMode::ForRead);
  cad::ObjectPtr<cad::Entity> b(d2.primary, cad::OpenMode::ForRead);
  if (!a || !b) return false;
  // Ducts in one line (or parallel) have no corner, whatever the modes say.
  const geom::Vector3d u = PlanDir(d1.start, d1.end), v = PlanDir(d2.start, d2.end);
  // Zero-length ducts are refused here too; the parallel test uses a tolerance of 1e-4.
  if (u.isZeroLength() || v.isZeroLength() || u.isParallelTo(v, 1e-4)) return false;
  const cad::Intersect modes[] = {cad::Intersect::OnBothOperands, cad::Intersect::ExtendThis,
                                  cad::Intersect::ExtendArg, cad::Intersect::ExtendBoth};
  // The first mode giving a point wins, and only that result's first point is used.
  for (int m = 0; m < 4; ++m) {
    std::vector<geom::Point3d> points;
    if (a->intersectWith(*b, modes[m], points) == cad::Status::Ok && !points.empty()) {
      x = points.front();
      mode = m;
      return true;
    }
  }
  return false;
}

bool IsPointOnDuct(const geom::Point3d& p, const geom::Point3d& s, const geom::Point3d& e) {
  if (IsEqualPointXY(p, s, 1.0) || IsEqualPointXY(p, e, 1.0)) return true;
  const double length = s.planDistanceTo(e);
  if (length < 1e-9) return false;
  const geom::Vector3d d = PlanDir(s, e);
  // along is the projection on the duct and across the distance off its line. Example: s (0,0), e
  // (1000,0), p (500,0.5) gives along 500 and across 0.5, so p is on the duct.
  const double along = (p.x - s.x) * d.x + (p.y - s.y) * d.y;
  const double across = std::fabs((p.x - s.x) * d.y - (p.y - s.y) * d.x);
  return across < 1.0 && along > -1.0 && along < length + 1.0;
}

bool TurnsClockwise(const geom::Point3d& a, const geom::Point3d& b, const geom::Point3d& c) {
  // The sign of the cross product of b - a and c - b; for a (0,0), b (1,0), c (1,-1) it is -1,
  // clockwise.
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < 0;
}

FittingEdit::FittingEdit() {
  ed::Document* doc = ed::curDoc();
  cad::TransactionManager* tm = doc ? doc->transactionManager() : nullptr;
  cad::Database* db = ed::curDatabase();
  // Without a document or database nothing starts and ok() stays false, so callers return
  // untouched.
  if (!tm || !db) return;
  // The current layer is saved because the fitting insert makes another layer current.
  savedLayer_ = db->clayer();
  tm->startTransaction();
  started_ = true;
}

FittingEdit::~FittingEdit() {
  if (!started_) return;
  ed::curDoc()->transactionManager()->abortTransaction();
  if (cad::Database* db = ed::curDatabase(); db && !savedLayer_.isNull()) db->setClayer(savedLayer_);
}

void FittingEdit::commit() {
  if (!started_) return;
  ed::curDoc()->transactionManager()->endTransaction();
  // After commit the destructor does nothing, so the fitting's layer stays current.
  started_ = false;
}

cad::ObjectId RedrawDuct(const std::wstring& name, const std::wstring& number, const geom::Point3d& start,
                         const geom::Point3d& end) {
  const cad::ObjectId id = CreateDuctGj(name, number, start, end, 0, 0);
  if (!id.isNull()) DecorateDuctGj(name, id);
  // The decoration's duplicate check may have taken the piece away again.
  cad::ObjectPtr<cad::Entity> check(id, cad::OpenMode::ForRead);
  // Reopening tells whether the piece still exists after decoration.
  return check ? id : cad::ObjectId();
}

cad::ObjectId InsertDuctFitting(const DuctFittingJob& job, const geom::Point3d& position, double elevation) {
  EnsureGjBlockDef(job.name, job.number, 0);
  const cad::ObjectId b = InsertBlockRef(job.number, position, 0, cad::Scale3d{1, 1, 1}, geom::Vector3d(0, 0, 1),
                                         job.name, nullptr);
  if (b.isNull()) return b;
  const geom::Vector3d noTurn(0, 0, 0);
  // The fitting is marked as a point component at the elevation with a zero turn vector.
  if (!SetPointGjSpecial(&job.number, b, &elevation, &noTurn)) return cad::ObjectId();
  // A repeated fitting returns null; the caller's uncommitted edit then removes the inserted
  // reference.
  if (!CheckDuplicateInput(job.name, b, true)) return cad::ObjectId();
  return b;
}

bool DrawDuctFittingFigure(const DuctFittingJob& job, cad::ObjectId fitting, const PointList& points,
                           const BulgeList& bulges, bool closed, const geom::Point3d& anchor,
                           const geom::Vector3d& direction, double labelWidth) {
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(fitting, number, attrs);
  const std::wstring owner = attrs.empty() ? L"" : attrs.front();
  const cad::ObjectId outline = AddPolyline(points, bulges, closed, 0.0, job.name + kEdgeLayerSuffix, nullptr);
  if (outline.isNull()) return false;
  SetGjXdata(outline, number, owner, nullptr);
  SetEntityVisible(outline, 1);
  double angle = AngleFromXAxis(direction, geom::Vector3d(0, 0, 1));
  // Directions pointing leftwards are turned by pi so the label reads rightwards; a direction of
  // (-1,0), at pi, becomes 2 pi.
  if (angle >= kFitHalfPi && angle < 4.7123889750000005) angle += geom::kPi;
  const double d = labelWidth * 0.5 + 200.0;
  // The label sits d to the left of the reading direction; labelWidth 500 at angle 0 puts it 450
  // above the anchor.
  const geom::Point3d at(anchor.x - std::sin(angle) * d, anchor.y + std::cos(angle) * d, anchor.z);
  const cad::ObjectId label =
      AddText(at, number, 200.0, angle, 1.0, job.name + kLabelLayerSuffix, nullptr, cad::Text::kMid, cad::Text::kVertMid);
  SetGjXdata(label, number, owner, nullptr);
  SetEntityVisible(label, 1);
  // The fitting's own layer stays current, as after the insert.
  GetOrCreateLayer(job.name, nullptr);
  return true;
}

bool WriteFittingRecord(const DuctFittingJob& job, cad::ObjectId fitting, const cad::ValueChain& chain) {
  return WriteDuctFittingGeom(job.name, fitting, chain);
}

bool FinishDuctFitting(const DuctFittingJob& job, cad::ObjectId fitting, const PointList& points,
                       const BulgeList& bulges, const geom::Point3d& anchor, const geom::Vector3d& direction,
                       const cad::ValueChain& chain) {
  if (DrawDuctFittingFigure(job, fitting, points, bulges, false, anchor, direction, job.ducts[0].width) &&
      WriteFittingRecord(job, fitting, chain))
    return true;
  ed::print(kFittingFailed);
  return false;
}

void RefreshAfterFitting(const std::vector<std::pair<std::wstring, cad::ObjectId>>& items) {
  // A fitting made here gets its number's row in the floor table, as the
  // pipe fittings do, so that it is counted and priced.
  StringArray fittingTypes, made;
  SplitToArray(CategoryTypeList(L"风管配件"), L",", fittingTypes);
  for (const auto& item : items)
    if (std::find(fittingTypes.begin(), fittingTypes.end(), item.first) != fittingTypes.end() &&
        std::find(made.begin(), made.end(), item.first) == made.end())
      made.push_back(item.first);
  if (!made.empty()) {
    std::wstring types;
    JoinArray(made, L",", types);
    // A failed floor-table write also skips the 3D refresh of every item.
    if (!WriteGjToFloorTable(types)) return;  // the command takes its step back
  }
  for (const auto& [name, id] : items) RefreshSolid3dOfEntity(name, id, ed::curDatabase());
}
