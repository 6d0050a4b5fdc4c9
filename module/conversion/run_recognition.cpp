// Recognition: the source entities of one row made into runs and risers,
// the overlap rule applied on a second thread while the runs are made.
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
#include "module/conversion/segment_index.h"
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

Point3d moved(const Point3d& p, const Vector3d& t) { return {p.x + t.x, p.y + t.y, p.z + t.z}; }

// A run recognition offers, in the order the row's entities give them, with
// the place of its source layer.
struct RunOffer {
  Point3d a, b;
  int vertical = 0;
  double bulge = 0.0;
  std::uint32_t layer = 0;
  // A piece of a curve: its curve and its inner ends.
  bool ofCurve = false;
  PipeNetwork::CurvePiece piece;
};

// What the overlap rule makes of the offers, worked out on a second thread
// on the lists alone while this one writes the drawing: the runs each offer
// takes out (a listed one by its id, one made for an earlier offer by that
// offer), whether the run is to be made, and the slot the made run takes
// when it is. The runs are assumed made: the writer checks that they are.
// The verdicts are handed over in chunks of kChunk offers, chunk c holding
// offers c * kChunk on; the writer stops the judging short (it has gone
// astray, or failed) by stopping the ring.
struct OfferVerdicts {
  struct TakenOut {
    bool fromAll;       // of the drawing's list, else of the new runs
    std::size_t slot;   // its slot there
    cad::ObjectId id;   // a listed run's id; null for a run made for an offer
    std::size_t offer;  // that offer
  };
  static constexpr std::size_t kNoSlot = ~std::size_t(0);
  struct Verdict {
    std::vector<TakenOut> out;
    bool make = false;           // both lists let the run be made
    std::size_t slot = kNoSlot;  // the new runs' slot it was given
  };

  static constexpr std::size_t kChunk = 64;
  explicit OfferVerdicts(std::size_t offers) : verdicts(offers) {}
  std::vector<Verdict> verdicts;
  os::ChunkRing ring;
};

// Whether the run of an offer can be made at all: a riser needs a height.
bool offerCanBeMade(const RunOffer& o) { return !o.vertical || std::fabs(o.b.z - o.a.z) >= 1; }

}  // namespace

void RecognisePipeRuns(PipeNetwork& net, const cad::ObjectIdArray* rowIds, const std::wstring& name,
                       const std::wstring& number, bool riser, double startElev, double endElev) {
  if (!rowIds) return;
  const Vector3d t = net.translation();
  std::optional<PlanBoxGrid> madeBoxes = keptBoxesOf(net, net.newSegments);
  SegmentIndex all(std::move(net.allSegments)), made(std::move(net.newSegments), std::move(madeBoxes));
  // Room for the runs of the row and as many again: auto-connect appends
  // up to one run for every run, and room made now spares it a move of the
  // whole list (room not written takes no memory).
  made.reserve(2 * (made.slotCount() + rowIds->size()));
  net.made.reserve(net.made.size() + rowIds->size());
  Progress progress(L"识别", int(rowIds->size()));
  // The source layer of the runs made now, and the layers named so far.
  std::uint32_t sourceLayer = 0;
  cad::ObjectId sourceLayerId;  // the layer record of sourceLayer's name, when known
  std::unordered_map<std::wstring, std::uint32_t> layerPlaces;
  for (std::size_t i = 0; i < net.sourceLayerNames.size(); ++i) layerPlaces.emplace(net.sourceLayerNames[i], std::uint32_t(i));
  // The row's entities are read first, into the runs they offer; the runs
  // are made afterwards, in the same order.
  std::vector<RunOffer> offers;
  offers.reserve(rowIds->size());
  auto offer = [&](const Point3d& a, const Point3d& b, int vertical, double bulge) {
    offers.push_back({a, b, vertical, bulge, sourceLayer, false, {}});
  };
  int index = 0;
  PointList pts;  // an entity's outline, read anew for each (the room kept)
  BulgeList bulges;
  // Notes an entity left unconverted by its kind and layer (an entity
  // that cannot be read by neither).
  auto skip = [&](const cad::Kind* kind) {
    ++net.skippedEntities;
    ++net.skippedKinds[kind ? SourceKindText(*kind) + L"(图层" + net.sourceLayerNames[sourceLayer] + L")"
                            : std::wstring(L"无法读取的实体")];
  };
  cad::ObjectIdArray outside;  // sources beyond the drawing's range
  for (cad::ObjectId id : *rowIds) {
    progress.at(index++);
    bool isCircle = false, isLinear = false, oneCurve = false;
    cad::Kind kind = cad::Kind::UnknownEntity;
    Point3d centre;
    {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) {
        skip(nullptr);
        continue;
      }
      // The row's highlight goes as its entity is read, not in a second
      // pass that opens every entity again.
      ent->unhighlight();
      // The layer's name is read only when the entity's layer record is
      // not the one before's (most source lines of a row share one).
      const cad::ObjectId layerId = ent->layerId();
      if (layerId.isNull() || layerId != sourceLayerId) {
        std::wstring layer = ent->layer();
        if (net.sourceLayerNames.empty() || net.sourceLayerNames[sourceLayer] != layer) {
          const auto [place, added] = layerPlaces.emplace(layer, std::uint32_t(net.sourceLayerNames.size()));
          if (added) net.sourceLayerNames.push_back(std::move(layer));
          sourceLayer = place->second;
        }
        sourceLayerId = layerId;
      }
      if (auto* c = cad::cast<cad::Circle>(ent.get())) {
        isCircle = true;
        centre = c->center();
      }
      isLinear = GetRunSourceVertices(ent.get(), pts, bulges, &oneCurve);
      kind = ent->kind();
    }
    if (!SourceWithinDrawing(isCircle ? PointList{centre} : pts)) {
      outside.push_back(id);
      continue;
    }
    if (riser) {
      if (!isCircle) {
        if (pts.size() < 2 || !IsEqualPoint(pts.front(), pts.back(), 1.0) ||
            !GetOutlineCentroid(pts, bulges, centre)) {
          skip(&kind);
          continue;
        }
      }
      offer(moved({centre.x, centre.y, startElev}, t), moved({centre.x, centre.y, endElev}, t), 1, 0.0);
      continue;
    }
    if (!isLinear || pts.size() < 2) {
      skip(&kind);
      continue;
    }
    // The elevation runs from the start to the end elevation along the
    // whole outline, so that the pieces of a polyline join without steps.
    // An arc piece keeps its bulge and is measured along the arc.
    auto bulgeAt = [&](std::size_t i) { return i < bulges.size() ? bulges[i] : 0.0; };
    double total = 0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) total += GetSegmentLength(pts[i], pts[i + 1], bulgeAt(i));
    double along = 0;
    const std::size_t firstOffer = offers.size();
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double len = GetSegmentLength(pts[i], pts[i + 1], bulgeAt(i));
      const double z0 = total > 0 ? startElev + (endElev - startElev) * along / total : startElev;
      along += len;
      const double z1 = total > 0 ? startElev + (endElev - startElev) * along / total : endElev;
      if (pts[i].planDistanceTo(pts[i + 1]) < 1e-9) continue;
      offer(moved({pts[i].x, pts[i].y, z0}, t), moved({pts[i + 1].x, pts[i + 1].y, z1}, t), 0, bulgeAt(i));
    }
    // The pieces of a curve are one bent pipe: where one meets the next is
    // no end of it.
    if (oneCurve && offers.size() - firstOffer > 1) {
      const std::uint32_t curve = net.curves++;
      for (std::size_t k = firstOffer; k < offers.size(); ++k) {
        offers[k].ofCurve = true;
        offers[k].piece = {curve, k > firstOffer, k + 1 < offers.size()};
      }
    }
  }
  ReportSourcesOutsideDrawing(outside);
  // The overlap rule needs only the lists: a second thread applies it to
  // the offers in turn, ahead of this one, which erases and makes the runs
  // as it says. The lists' arcs are read by slot: the table by id is
  // written here meanwhile.
  const std::size_t listedMade = made.slotCount();
  std::vector<double> allArcs, madeArcs;
  if (!net.bulges.empty()) {
    allArcs.resize(all.slotCount(), 0.0);
    for (std::size_t slot = 0; slot < all.slotCount(); ++slot) allArcs[slot] = RunBulge(net, all.at(slot).id);
    madeArcs.resize(listedMade, 0.0);
    for (std::size_t slot = 0; slot < listedMade; ++slot) madeArcs[slot] = RunBulge(net, made.at(slot).id);
  }
  std::vector<std::size_t> offerOfSlot;  // by new-runs slot from listedMade on
  OfferVerdicts verdicts(offers.size());
  os::ChunkRing& ring = verdicts.ring;
  auto judge = [&] {
    try {
      std::size_t k = 0;
      for (; k < offers.size() && ring.waitForRoom(k / OfferVerdicts::kChunk); ++k) {
        const RunOffer& o = offers[k];
        OfferVerdicts::Verdict& v = verdicts.verdicts[k];
        const bool clear =
            RemoveOverlappedIndexed(all, o.a, o.b, o.bulge, allArcs,
                                    [&](std::size_t slot) { v.out.push_back({true, slot, all.at(slot).id, 0}); }) &&
            RemoveOverlappedIndexed(made, o.a, o.b, o.bulge, madeArcs, [&](std::size_t slot) {
              if (slot < listedMade)
                v.out.push_back({false, slot, made.at(slot).id, 0});
              else
                v.out.push_back({false, slot, cad::ObjectId(), offerOfSlot[slot - listedMade]});
            });
        v.make = clear;
        if (clear && offerCanBeMade(o)) {
          v.slot = made.append(GjSegment(cad::ObjectId(), o.a, o.b, name, number));
          if (madeArcs.size() < v.slot + 1) madeArcs.resize(v.slot + 1, 0.0);
          madeArcs[v.slot] = o.bulge;
          offerOfSlot.push_back(k);
        }
        if ((k + 1) % OfferVerdicts::kChunk == 0) ring.made((k + 1) / OfferVerdicts::kChunk);
      }
      ring.made((k + OfferVerdicts::kChunk - 1) / OfferVerdicts::kChunk);
    } catch (...) {
      ring.end();
      throw;
    }
    ring.end();
  };
  std::vector<cad::ObjectId> madeFor(offers.size());  // the run made for each offer
  auto noteMade = [&](cad::ObjectId id, const RunOffer& o) {
    if (o.bulge != 0.0) net.bulges[id] = o.bulge;
    if (o.ofCurve) net.curvePieces[id] = o.piece;
    net.made.insert(id);
    net.sourceLayers[id] = o.layer;
  };
  std::size_t next = 0;  // the first offer not written
  // Whether a run came out otherwise than judged (one to be made was not):
  // the verdicts from there on are void. The run made against the verdict.
  bool astray = false;
  cad::ObjectId strayRun;
  os::Worker worker;
  if (offers.empty() || !worker.start(judge)) judge();  // no thread: the verdicts first, then the writes
  try {
    for (; next < offers.size(); ++next) {
      if (!ring.waitFor(next / OfferVerdicts::kChunk)) break;
      const RunOffer& o = offers[next];
      const OfferVerdicts::Verdict& v = verdicts.verdicts[next];
      for (const auto& out : v.out) EraseEntity(out.id.isNull() ? madeFor[out.offer] : out.id);
      if (!v.make) continue;
      const cad::ObjectId id = createRun(name, number, o.a, o.b, o.vertical, o.bulge);
      if (id.isNull() != (v.slot == OfferVerdicts::kNoSlot)) {
        astray = true;
        strayRun = id;
        break;
      }
      if (id.isNull()) continue;
      madeFor[next] = id;
      noteMade(id, o);
    }
  } catch (...) {
    ring.stop();
    throw;
  }
  ring.stop();
  worker.join();
  // The runs made take their ids; those judged beyond where the writing
  // stopped are taken back off the lists, the last first.
  if (astray) {
    for (std::size_t k = offers.size(); k-- > next;) {
      const OfferVerdicts::Verdict& v = verdicts.verdicts[k];
      if (v.slot != OfferVerdicts::kNoSlot) made.remove(v.slot);
      if (k == next) break;  // the offer at hand has erased its runs
      for (auto out = v.out.rbegin(); out != v.out.rend(); ++out) (out->fromAll ? all : made).revive(out->slot);
    }
  }
  for (std::size_t i = 0; i < offerOfSlot.size(); ++i)
    if (offerOfSlot[i] < next) made.setId(listedMade + i, madeFor[offerOfSlot[i]]);
  if (astray) {
    if (!strayRun.isNull()) {
      const RunOffer& o = offers[next];
      noteMade(strayRun, o);
      made.append(GjSegment(strayRun, o.a, o.b, name, number));
    }
    // The rest is judged as it is written.
    for (std::size_t k = next + 1; k < offers.size(); ++k) {
      const RunOffer& o = offers[k];
      if (!RemoveOverlappedIndexed(all, o.a, o.b, o.bulge, &net.bulges) ||
          !RemoveOverlappedIndexed(made, o.a, o.b, o.bulge, &net.bulges))
        continue;
      GjSegment seg(cad::ObjectId(), o.a, o.b, name, number);
      seg.id = createRun(seg, o.a, o.b, o.vertical, o.bulge);
      if (seg.id.isNull()) continue;
      noteMade(seg.id, o);
      made.append(std::move(seg));
    }
  }
  net.allSegments = all.take();
  // The new runs' boxes wait for the next pass over them.
  keepBoxes(net, made, net.newSegments);
}

void AppendNewRuns(PipeNetwork& net) {
  net.newAtEnd += net.newSegments.size();
  if (net.allSegments.empty()) {  // the drawing had no run of the names: the new list is the whole list
    net.allSegments = std::move(net.newSegments);
    net.newSegments = GjSegmentArray();
    return;
  }
  net.allSegments.insert(net.allSegments.end(), std::make_move_iterator(net.newSegments.begin()),
                         std::make_move_iterator(net.newSegments.end()));
  net.newSegments.clear();
}

