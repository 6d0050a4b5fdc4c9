// The shared rules of replacing a picked run (see run_edit.h).
#include "module/layout/run_edit.h"

#include <algorithm>
#include <limits>

#include "module/layout/command_frame.h"
#include "module/model/component_types.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/toolkit/curve_queries.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"

namespace runedit {

namespace {

// How far the pick lies from an entity in plan: the curve, or the insertion
// point of a riser block.
double distanceFrom(cad::ObjectId id, const geom::Point3d& p) {
  // Opened only for reading, for the length of this call.
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  // An entity that cannot be opened ranks as farthest, so any readable run beats it; SplitPicked
  // still takes it if it is the first run seen.
  if (!ent) return std::numeric_limits<double>::max();
  // A riser drawn as a block reference is measured from its insertion point, in plan only.
  if (auto* ref = cad::cast<const cad::BlockReference>(ent.get())) {
    const geom::Point3d at = ref->position();
    return at.planDistanceTo(p);
  }
  // The pick is flattened to z = 0 before measuring to the curve, so the run's own elevation does
  // not change the result.
  return GetPointToCurveDistance(geom::Point3d(p.x, p.y, 0), ent.get());
}

}  // namespace

// Sorts a pick into one run, the other runs and the decorations; returns false, with out left
// empty, when nothing picked is a run.
bool SplitPicked(const cad::ObjectIdArray& ids, const geom::Point3d& pickPoint, PickedRun& out) {
  // Reset first so a caller that reuses out, like the slope command's repeated checks, never keeps
  // ids from an earlier pick.
  out = PickedRun{};
  cad::ObjectIdArray runs;
  // An entity counts as a run when its attribute list has at least two entries; anything else is a
  // decoration to be erased with the run.
  for (cad::ObjectId id : ids) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    (attrs.size() >= 2 ? runs : out.decorations).push_back(id);
  }
  if (runs.empty()) return false;
  // The nearest run; on a tie the primary (whose stamp names itself).
  double best = std::numeric_limits<double>::max();
  bool bestPrimary = false;
  for (cad::ObjectId id : runs) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    // A run is primary when its first attribute is its own handle text; front() is safe because
    // only entities with two or more attributes reached this list.
    const bool primary = attrs.front() == GetHandleText(id);
    const double d = distanceFrom(id, pickPoint);
    // The first run is always taken; after that a run wins if it is nearer by more than 1e-6, or
    // within 1e-6 and primary when the best is not. With distances 5.0 for a secondary and
    // 5.0000004 for a primary, the primary wins.
    if (out.run.isNull() || d < best - 1e-6 || (d <= best + 1e-6 && primary && !bestPrimary)) {
      out.run = id;
      best = d;
      bestPrimary = primary;
    }
  }
  // Every run but the chosen one goes to others, keeping the pick order.
  for (cad::ObjectId id : runs)
    if (id != out.run) out.others.push_back(id);
  return true;
}

// Collects the extended data that should survive a rebuild; the number and special apps are
// skipped because the new run is given those anew.
CarriedData CaptureCarriedData(cad::ObjectId run) {
  CarriedData data;
  StringArray names, values;
  ReadAllXdata(run, names, values);
  for (const auto& app : names) {
    if (app == kXdataNumber || app == kXdataSpecial) continue;
    StringArray lines;
    GetXdataLines(run, app, lines);
    if (app == kXdataAttrs) {
      // Only attribute lines past the first two are carried: of five lines, the last three are
      // kept.
      if (lines.size() > 2) data.extraAttrs.assign(lines.begin() + 2, lines.end());
      continue;
    }
    // Apps that hold no lines are dropped.
    if (!lines.empty()) data.apps.emplace_back(app, std::move(lines));
  }
  return data;
}

// A null id, such as a failed create, is ignored.
void ApplyCarriedData(cad::ObjectId id, const CarriedData& data) {
  if (id.isNull()) return;
  for (const auto& [app, lines] : data.apps) {
    StringArray copy = lines;
    // Each carried app is cleared before it is written, so its lines replace what the new entity
    // had rather than adding to it.
    ClearXdata(id, app);
    SetXdataLines(id, app, copy, nullptr);
  }
  if (!data.extraAttrs.empty()) {
    // The extra attribute lines are written without clearing the attribute app first, unlike the
    // apps above.
    StringArray copy = data.extraAttrs;
    SetXdataLines(id, kXdataAttrs, copy, nullptr);
  }
}

// Erases the picked run together with its decorations, then makes each remaining run stand alone.
void ErasePickedRun(const std::wstring& name, const PickedRun& picked, DecorateGjCb decorate) {
  cad::ObjectIdArray gone = picked.decorations;
  gone.push_back(picked.run);
  EraseEntities(gone);
  // Held across the loop so the overlap check is off while the remaining runs are stamped and
  // decorated.
  OverlapCheckOff keepCopies;
  for (cad::ObjectId id : picked.others) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    // A run whose attributes cannot be read is left as it is.
    if (attrs.empty()) continue;
    // The first attribute becomes the run's own handle, which is what SplitPicked treats as
    // primary.
    attrs.front() = GetHandleText(id);
    ClearXdata(id, kXdataAttrs);
    SetXdataLines(id, kXdataAttrs, attrs, nullptr);
    if (decorate) decorate(name, id);
  }
}

// The first pick's run stays the run; the second's run is added to the decorations, so
// ErasePickedRun removes it too. Ids already present are not added again.
PickedRun MergePicked(const PickedRun& first, const PickedRun& second) {
  PickedRun both = first;
  auto add = [](cad::ObjectIdArray& to, cad::ObjectId id) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  };
  for (cad::ObjectId id : second.decorations) add(both.decorations, id);
  add(both.decorations, second.run);
  for (cad::ObjectId id : second.others) add(both.others, id);
  // Neither chosen run may stay among the others, or it would be kept and re-stamped after being
  // erased.
  std::erase_if(both.others, [&](cad::ObjectId id) { return id == first.run || id == second.run; });
  return both;
}

// Sets the global create and decorate callbacks for pipes before the engine runs, since the engine
// reads g_createGjCb and g_decorateGjCb.
void RunPipeEditor(const wchar_t* types, const wchar_t* defaultType, void (*engine)(const std::wstring& types)) {
  PrepareGjCombos(types, defaultType);
  const GjPair pair = LayoutPairOf(GjPairKind::Pipe);
  g_createGjCb = pair.create;
  g_decorateGjCb = pair.decorate;
  engine(types);
}

// Builds a run through the create callback, then applies the carried data, the decoration and the
// 3D solid refresh in that order; returns a null id when there is no callback or the create fails.
cad::ObjectId RemakeRun(CreateGjCb create, DecorateGjCb decorate, const std::wstring& name,
                        const std::wstring& number, const geom::Point3d& start, const geom::Point3d& end,
                        double bulge, int vertical, const CarriedData& data) {
  if (!create) return {};
  const cad::ObjectId id = create(name, number, start, end, bulge, vertical);
  if (id.isNull()) return id;
  ApplyCarriedData(id, data);
  if (decorate) decorate(name, id);
  RefreshSolid3dOfEntity(name, id, cad::workingDatabase());
  return id;
}

}  // namespace runedit
