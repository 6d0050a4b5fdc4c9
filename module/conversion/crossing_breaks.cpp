// Breaking at crossings: runs of one name cut where they cross.
#include "module/conversion/network_passes.h"

#include <algorithm>
#include <cwctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <iterator>
#include <map>
#include <span>
#include <string_view>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "module/conversion/network_shared.h"
#include "module/conversion/network_index.h"
#include "module/conversion/source_curves.h"
#include "module/model/component_types.h"
#include "module/model/linear_entities.h"
#include "module/model/pipe_series.h"
#include "module/model/picking.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/selection.h"
#include "platform/geom/cells.h"
#include "platform/geom/curves.h"
#include "platform/os/worker.h"

using namespace netpass;

namespace {

// The attribute lines of a component beyond its primary stamp (the handle
// and "主键"): what a re-made piece must carry on.
StringArray extraAttrs(cad::ObjectId id) {
  StringArray lines;
  GetXdataLines(id, kXdataAttrs, lines);
  if (lines.size() <= 2) return {};
  return StringArray(lines.begin() + 2, lines.end());
}

void appendAttrs(cad::ObjectId id, const StringArray& extra) {
  if (extra.empty()) return;
  StringArray lines = extra;
  SetXdataLines(id, kXdataAttrs, lines, nullptr);
}

// Closest points of two 3D segments; false when they are parallel.
bool closestOnSegments(const Point3d& p1, const Point3d& q1, const Point3d& p2, const Point3d& q2, Point3d& c1,
                       Point3d& c2) {
  const Vector3d d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  if (a < 1e-12 || e < 1e-12) return false;
  const double c = d1.dot(r), b = d1.dot(d2);
  const double denom = a * e - b * b;
  if (denom <= 1e-12 * a * e) return false;  // parallel: no single crossing
  double s = std::clamp((b * f - c * e) / denom, 0.0, 1.0);
  double t = (b * s + f) / e;
  if (t < 0) {
    t = 0;
    s = std::clamp(-c / a, 0.0, 1.0);
  } else if (t > 1) {
    t = 1;
    s = std::clamp((b - c) / a, 0.0, 1.0);
  }
  c1 = p1 + d1 * s;
  c2 = p2 + d2 * t;
  return true;
}

// A crossing on a run, and how far along the run it lies.
struct Cut {
  double along;
  Point3d at;
};

Cut cutOn(const GjSegment& run, const Point3d& at) { return {(at - run.start).dot(run.end - run.start), at}; }

// The run's points with its crossings in order along it; a crossing within
// 1 of the start, the end or the crossing before it adds nothing, so a run
// touched at its end is not cut there.
std::vector<Point3d> cutPoints(const GjSegment& run, std::vector<Cut>& cuts) {
  std::vector<Point3d> pts{run.start};
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.along < b.along; });
  for (const Cut& c : cuts)
    if (c.at.distanceTo(pts.back()) >= 1.0 && c.at.distanceTo(run.end) >= 1.0) pts.push_back(c.at);
  pts.push_back(run.end);
  return pts;
}

}  // namespace

void BreakPipesAtIntersections(PipeNetwork& net, const std::function<void()>& meanwhile) {
  GjSegmentArray& runs = net.allSegments;
  const double tol = net.variant == NetworkVariant::Pipe ? 10.0 : 1e-10;
  std::vector<std::vector<Cut>> cuts(runs.size());
  Progress progress(L"相交打断", int(2 * runs.size()));
  // Each crossing pair once: run n meets every other run of its name still
  // in the test, then leaves it. Runs leave from the last on, so those still
  // in are the ones before n, and after it only runs without an entity,
  // which the loop passes over and never takes out.
  // The boxes auto-connect left, when the list is still its list; the
  // slots they are filed under turn into places.
  KeptBoxes kept;
  PlanBoxGrid made;
  const PlanBoxGrid* index = &made;
  const bool keptAny = takeKeptBoxes(net, runs, kept);
  if (keptAny && kept.boxes) index = kept.boxes.get();
  // The crossings are found from the runs' places alone, not the drawing:
  // with work for the drawing to do meanwhile, a second thread finds them.
  auto findCuts = [&] {
    if (!keptAny) made = PlanBoxesOf(runs);
    // The place of each kept slot, by slot (every slot a query answers
    // is one of them).
    std::vector<std::uint32_t> placeOf;
    if (!kept.slots.empty()) {
      placeOf.assign(kept.slots.back() + 1, 0);
      for (std::size_t i = 0; i < kept.slots.size(); ++i) placeOf[kept.slots[i]] = std::uint32_t(i);
    }
    auto near = [&](const GjSegment& r) {
      std::vector<std::size_t> hits =
          kept.index ? kept.index->query(r.start, r.end, tol) : index->query(r.start, r.end, tol);
      if (!placeOf.empty())
        for (std::size_t& h : hits) h = placeOf[h];
      return hits;
    };
    for (std::size_t n = runs.size(); n-- > 0;) {
      const GjSegment& ri = runs[n];
      if (ri.id.isNull()) continue;
      // An arc or a curve is not cut, and its chord is no pipe to cut
      // another run at.
      if (RunBends(net, ri.id)) continue;
      for (std::size_t j : near(ri)) {
        if (j == n || (j > n && !runs[j].id.isNull())) continue;
        const GjSegment& rj = runs[j];
        if (rj.name != ri.name || RunBends(net, rj.id)) continue;
        Point3d ci, cj;
        if (!closestOnSegments(ri.start, ri.end, rj.start, rj.end, ci, cj)) continue;
        if (ci.distanceTo(cj) > tol) continue;
        cuts[n].push_back(cutOn(ri, ci));
        cuts[j].push_back(cutOn(rj, cj));
      }
    }
    // The index is given back here, beside the work meanwhile.
    kept = {};
    made = PlanBoxGrid();
  };
  // No thread to be had: the crossings first, then the work meanwhile.
  os::Worker worker;
  if (!meanwhile || !worker.start(findCuts)) findCuts();
  if (meanwhile) meanwhile();
  worker.join();
  if (!runs.empty()) progress.at(int(runs.size() - 1));
  std::size_t total = 0;
  for (const auto& c : cuts) total += c.size() + 1;
  if (total == runs.size()) {  // no crossing at all: every run stays, the list as it is
    for (std::size_t i = 0; i < runs.size(); ++i) progress.at(int(runs.size() + i));
    return;
  }
  GjSegmentArray out;
  out.reserve(total);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    progress.at(int(runs.size() + i));
    GjSegment& r = runs[i];
    const std::vector<Point3d> points = cuts[i].empty() ? std::vector<Point3d>() : cutPoints(r, cuts[i]);
    if (points.size() <= 2) {  // no crossing inside: the run stays as it is
      out.push_back(std::move(r));
      continue;
    }
    std::wstring kind;
    GetGjSpecial(r.id, &kind, nullptr, nullptr);
    const StringArray extra = extraAttrs(r.id);
    // The pieces go straight to the result; a failure takes them back.
    const std::size_t first = out.size();
    bool failed = false;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      const Point3d& a = points[k];
      const Point3d& b = points[k + 1];
      const cad::ObjectId id = createRun(r, a, b, a.planDistanceTo(b) < 1.0 ? 1 : 0);
      if (id.isNull()) {
        if (a.distanceTo(b) >= 1.0) failed = true;
        continue;
      }
      appendAttrs(id, extra);
      if (kind == L"贯通管") SetGjSpecial(nullptr, &kind, id, nullptr, nullptr);
      out.emplace_back(id, a, b, r.name, r.number);
    }
    if (failed) {  // keep the whole run rather than lose a part of it
      for (std::size_t p = first; p < out.size(); ++p) EraseEntity(out[p].id);
      out.resize(first);
      out.push_back(std::move(r));
      continue;
    }
    const bool wasMade = net.made.erase(r.id) > 0;
    EraseEntity(r.id);
    if (wasMade)
      for (std::size_t p = first; p < out.size(); ++p) {
        net.made.insert(out[p].id);
        inheritLayer(net, r.id, out[p].id);
      }
  }
  runs = std::move(out);
}

