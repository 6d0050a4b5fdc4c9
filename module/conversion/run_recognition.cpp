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
  std::vector<Verdict> verdicts;
  os::ChunkRing ring;
};

// Whether the run of an offer can be made at all: a riser needs a height.
bool offerCanBeMade(const RunOffer& o) { return !o.vertical || std::fabs(o.b.z - o.a.z) >= 1; }

// The index of the new runs, on the boxes kept of them when there are.
SegmentIndex newRunsIndex(PipeNetwork& net) {
  std::optional<PlanBoxGrid> boxes = keptBoxesOf(net, net.newSegments);
  return SegmentIndex(std::move(net.newSegments), std::move(boxes));
}

// What the steps of one row's recognition share: the row, the lists'
// indexes, the runs the row's entities offer, and what the overlap rule
// makes of them.
struct RowRecognition {
  RowRecognition(PipeNetwork& n, const std::wstring& runName, const std::wstring& runNumber)
      : net(n), name(runName), number(runNumber), t(n.translation()), all(std::move(n.allSegments)),
        made(newRunsIndex(n)) {}
  PipeNetwork& net;
  const std::wstring& name;
  const std::wstring& number;
  const Vector3d t;
  SegmentIndex all, made;
  // The source layer of the runs offered now, its layer record when known,
  // and the places of the layers named so far.
  std::uint32_t sourceLayer = 0;
  cad::ObjectId sourceLayerId;
  std::unordered_map<std::wstring, std::uint32_t> layerPlaces;
  // The row's entities are read first, into the runs they offer; the runs
  // are made afterwards, in the same order.
  std::vector<RunOffer> offers;
  // The new runs listed before the row, the lists' arcs by slot, and the
  // offer of each new-runs slot from listedMade on.
  std::size_t listedMade = 0;
  std::vector<double> allArcs, madeArcs;
  std::vector<std::size_t> offerOfSlot;
  OfferVerdicts verdicts;
  std::vector<cad::ObjectId> madeFor;  // the run made for each offer
  std::size_t next = 0;                // the first offer not written
  // Whether a run came out otherwise than judged (one to be made was not):
  // the verdicts from there on are void. The run made against the verdict.
  bool astray = false;
  cad::ObjectId strayRun;
};

void offer(RowRecognition& row, const Point3d& a, const Point3d& b, int vertical, double bulge) {
  row.offers.push_back({a, b, vertical, bulge, row.sourceLayer, false, {}});
}

// Notes an entity left unconverted by its kind and layer (an entity that
// cannot be read by neither).
void skipSource(RowRecognition& row, const cad::Kind* kind) {
  PipeNetwork& net = row.net;
  ++net.skippedEntities;
  ++net.skippedKinds[kind ? SourceKindText(*kind) + L"(图层" + net.sourceLayerNames[row.sourceLayer] + L")"
                          : std::wstring(L"无法读取的实体")];
}

// The source layer of an entity. Its name is read only when the entity's
// layer record is not the one before's (most source lines of a row share
// one).
void noteSourceLayer(RowRecognition& row, const cad::Entity& ent) {
  PipeNetwork& net = row.net;
  const cad::ObjectId layerId = ent.layerId();
  if (!layerId.isNull() && layerId == row.sourceLayerId) return;
  std::wstring layer = ent.layer();
  if (net.sourceLayerNames.empty() || net.sourceLayerNames[row.sourceLayer] != layer) {
    const auto [place, added] = row.layerPlaces.emplace(layer, std::uint32_t(net.sourceLayerNames.size()));
    if (added) net.sourceLayerNames.push_back(std::move(layer));
    row.sourceLayer = place->second;
  }
  row.sourceLayerId = layerId;
}

// What one source entity gives: its outline (pts, bulges), whether it is
// a circle (and its centre), a line or curve, one curve drawn whole.
struct SourceRead {
  bool isCircle = false, isLinear = false, oneCurve = false;
  cad::Kind kind = cad::Kind::UnknownEntity;
  Point3d centre;
};

// Reads a source entity; false when it cannot be opened. The row's
// highlight goes as its entity is read, not in a second pass that opens
// every entity again.
bool readSource(RowRecognition& row, cad::ObjectId id, PointList& pts, BulgeList& bulges, SourceRead& read) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent) return false;
  ent->unhighlight();
  noteSourceLayer(row, *ent);
  if (auto* c = cad::cast<cad::Circle>(ent.get())) {
    read.isCircle = true;
    read.centre = c->center();
  }
  read.isLinear = GetRunSourceVertices(ent.get(), pts, bulges, &read.oneCurve);
  read.kind = ent->kind();
  return true;
}

// The runs of an outline, one a piece. The elevation runs from the start
// to the end elevation along the whole outline, so that the pieces of a
// polyline join without steps. An arc piece keeps its bulge and is
// measured along the arc.
void offerOutline(RowRecognition& row, const PointList& pts, const BulgeList& bulges, bool oneCurve,
                  double startElev, double endElev) {
  const Vector3d& t = row.t;
  std::vector<RunOffer>& offers = row.offers;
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
    offer(row, moved({pts[i].x, pts[i].y, z0}, t), moved({pts[i + 1].x, pts[i + 1].y, z1}, t), 0, bulgeAt(i));
  }
  // The pieces of a curve are one bent pipe: where one meets the next is
  // no end of it.
  if (oneCurve && offers.size() - firstOffer > 1) {
    const std::uint32_t curve = row.net.curves++;
    for (std::size_t k = firstOffer; k < offers.size(); ++k) {
      offers[k].ofCurve = true;
      offers[k].piece = {curve, k > firstOffer, k + 1 < offers.size()};
    }
  }
}

// The runs the row's entities offer, in the row's order: a riser at each
// circle or closed outline, or a run for each piece of a line or curve.
void readOffers(RowRecognition& row, const cad::ObjectIdArray& rowIds, bool riser, double startElev, double endElev,
                Progress& progress) {
  row.offers.reserve(rowIds.size());
  int index = 0;
  PointList pts;  // an entity's outline, read anew for each (the room kept)
  BulgeList bulges;
  cad::ObjectIdArray outside;  // sources beyond the drawing's range
  for (cad::ObjectId id : rowIds) {
    progress.at(index++);
    SourceRead read;
    if (!readSource(row, id, pts, bulges, read)) {
      skipSource(row, nullptr);
      continue;
    }
    if (!SourceWithinDrawing(read.isCircle ? PointList{read.centre} : pts)) {
      outside.push_back(id);
      continue;
    }
    if (riser) {
      if (!read.isCircle) {
        if (pts.size() < 2 || !IsEqualPoint(pts.front(), pts.back(), 1.0) ||
            !GetOutlineCentroid(pts, bulges, read.centre)) {
          skipSource(row, &read.kind);
          continue;
        }
      }
      const Point3d& c = read.centre;
      offer(row, moved({c.x, c.y, startElev}, row.t), moved({c.x, c.y, endElev}, row.t), 1, 0.0);
      continue;
    }
    if (!read.isLinear || pts.size() < 2) {
      skipSource(row, &read.kind);
      continue;
    }
    offerOutline(row, pts, bulges, read.oneCurve, startElev, endElev);
  }
  ReportSourcesOutsideDrawing(outside);
}

// The lists' arcs, read by slot: the table by id is written meanwhile.
void readArcs(RowRecognition& row) {
  row.listedMade = row.made.slotCount();
  if (row.net.bulges.empty()) return;
  row.allArcs.resize(row.all.slotCount(), 0.0);
  for (std::size_t slot = 0; slot < row.all.slotCount(); ++slot)
    row.allArcs[slot] = RunBulge(row.net, row.all.at(slot).id);
  row.madeArcs.resize(row.listedMade, 0.0);
  for (std::size_t slot = 0; slot < row.listedMade; ++slot)
    row.madeArcs[slot] = RunBulge(row.net, row.made.at(slot).id);
}

// The overlap rule applied to offer k on the lists alone.
void judgeOffer(RowRecognition& row, std::size_t k) {
  SegmentIndex &all = row.all, &made = row.made;
  const RunOffer& o = row.offers[k];
  OfferVerdicts::Verdict& v = row.verdicts.verdicts[k];
  const bool clear =
      RemoveOverlappedIndexed(all, o.a, o.b, o.bulge, row.allArcs,
                              [&](std::size_t slot) { v.out.push_back({true, slot, all.at(slot).id, 0}); }) &&
      RemoveOverlappedIndexed(made, o.a, o.b, o.bulge, row.madeArcs, [&](std::size_t slot) {
        if (slot < row.listedMade)
          v.out.push_back({false, slot, made.at(slot).id, 0});
        else
          v.out.push_back({false, slot, cad::ObjectId(), row.offerOfSlot[slot - row.listedMade]});
      });
  v.make = clear;
  if (clear && offerCanBeMade(o)) {
    v.slot = made.append(GjSegment(cad::ObjectId(), o.a, o.b, row.name, row.number));
    if (row.madeArcs.size() < v.slot + 1) row.madeArcs.resize(v.slot + 1, 0.0);
    row.madeArcs[v.slot] = o.bulge;
    row.offerOfSlot.push_back(k);
  }
}

// The verdicts on the offers in turn, handed over chunk by chunk until the
// writer stops the ring.
void judgeOffers(RowRecognition& row) {
  os::ChunkRing& ring = row.verdicts.ring;
  constexpr std::size_t kChunk = OfferVerdicts::kChunk;
  try {
    std::size_t k = 0;
    for (; k < row.offers.size() && ring.waitForRoom(k / kChunk); ++k) {
      judgeOffer(row, k);
      if ((k + 1) % kChunk == 0) ring.made((k + 1) / kChunk);
    }
    ring.made((k + kChunk - 1) / kChunk);
  } catch (...) {
    ring.end();
    throw;
  }
  ring.end();
}

void noteMade(RowRecognition& row, cad::ObjectId id, const RunOffer& o) {
  PipeNetwork& net = row.net;
  if (o.bulge != 0.0) net.bulges[id] = o.bulge;
  if (o.ofCurve) net.curvePieces[id] = o.piece;
  net.made.insert(id);
  net.sourceLayers[id] = o.layer;
}

// Erases and makes the runs as the verdicts say, as they come, until one
// comes out otherwise than judged or the verdicts end.
void writeJudged(RowRecognition& row) {
  for (; row.next < row.offers.size(); ++row.next) {
    if (!row.verdicts.ring.waitFor(row.next / OfferVerdicts::kChunk)) break;
    const RunOffer& o = row.offers[row.next];
    const OfferVerdicts::Verdict& v = row.verdicts.verdicts[row.next];
    for (const auto& out : v.out) EraseEntity(out.id.isNull() ? row.madeFor[out.offer] : out.id);
    if (!v.make) continue;
    const cad::ObjectId id = createRun(row.name, row.number, o.a, o.b, o.vertical, o.bulge);
    if (id.isNull() != (v.slot == OfferVerdicts::kNoSlot)) {
      row.astray = true;
      row.strayRun = id;
      break;
    }
    if (id.isNull()) continue;
    row.madeFor[row.next] = id;
    noteMade(row, id, o);
  }
}

// The overlap rule judged on a second thread, ahead of this one, which
// erases and makes the runs as it says (no thread to be had: the verdicts
// first, then the writes).
void judgeAndWrite(RowRecognition& row) {
  row.verdicts.verdicts.resize(row.offers.size());
  row.madeFor.resize(row.offers.size());
  os::Worker worker;
  if (row.offers.empty() || !worker.start([&row] { judgeOffers(row); })) judgeOffers(row);
  try {
    writeJudged(row);
  } catch (...) {
    row.verdicts.ring.stop();
    throw;
  }
  row.verdicts.ring.stop();
  worker.join();
}

// The runs judged beyond where the writing stopped are taken back off the
// lists, the last first.
void takeBackJudged(RowRecognition& row) {
  for (std::size_t k = row.offers.size(); k-- > row.next;) {
    const OfferVerdicts::Verdict& v = row.verdicts.verdicts[k];
    if (v.slot != OfferVerdicts::kNoSlot) row.made.remove(v.slot);
    if (k == row.next) break;  // the offer at hand has erased its runs
    for (auto out = v.out.rbegin(); out != v.out.rend(); ++out) (out->fromAll ? row.all : row.made).revive(out->slot);
  }
}

// After a run came out otherwise than judged: that run is listed, and the
// rest is judged as it is written.
void writeRestUnjudged(RowRecognition& row) {
  PipeNetwork& net = row.net;
  if (!row.strayRun.isNull()) {
    const RunOffer& o = row.offers[row.next];
    noteMade(row, row.strayRun, o);
    row.made.append(GjSegment(row.strayRun, o.a, o.b, row.name, row.number));
  }
  for (std::size_t k = row.next + 1; k < row.offers.size(); ++k) {
    const RunOffer& o = row.offers[k];
    if (!RemoveOverlappedIndexed(row.all, o.a, o.b, o.bulge, &net.bulges) ||
        !RemoveOverlappedIndexed(row.made, o.a, o.b, o.bulge, &net.bulges))
      continue;
    GjSegment seg(cad::ObjectId(), o.a, o.b, row.name, row.number);
    seg.id = createRun(seg, o.a, o.b, o.vertical, o.bulge);
    if (seg.id.isNull()) continue;
    noteMade(row, seg.id, o);
    row.made.append(std::move(seg));
  }
}

}  // namespace

void RecognisePipeRuns(PipeNetwork& net, const cad::ObjectIdArray* rowIds, const std::wstring& name,
                       const std::wstring& number, bool riser, double startElev, double endElev) {
  if (!rowIds) return;
  RowRecognition row(net, name, number);
  // Room for the runs of the row and as many again: auto-connect appends
  // up to one run for every run, and room made now spares it a move of the
  // whole list (room not written takes no memory).
  row.made.reserve(2 * (row.made.slotCount() + rowIds->size()));
  net.made.reserve(net.made.size() + rowIds->size());
  Progress progress(L"识别", int(rowIds->size()));
  for (std::size_t i = 0; i < net.sourceLayerNames.size(); ++i)
    row.layerPlaces.emplace(net.sourceLayerNames[i], std::uint32_t(i));
  readOffers(row, *rowIds, riser, startElev, endElev, progress);
  readArcs(row);
  judgeAndWrite(row);
  // The runs made take their ids.
  if (row.astray) takeBackJudged(row);
  for (std::size_t i = 0; i < row.offerOfSlot.size(); ++i)
    if (row.offerOfSlot[i] < row.next) row.made.setId(row.listedMade + i, row.madeFor[row.offerOfSlot[i]]);
  if (row.astray) writeRestUnjudged(row);
  net.allSegments = row.all.take();
  // The new runs' boxes wait for the next pass over them.
  keepBoxes(net, row.made, net.newSegments);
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

