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

// What one source entity gives: its outline (pts, bulges), whether it is
// a circle (and its centre), a line or curve, one curve drawn whole.
struct SourceRead {
  bool isCircle = false, isLinear = false, oneCurve = false;
  cad::Kind kind = cad::Kind::UnknownEntity;
  Point3d centre;
};

// The row's run name and number: every run judged or made carries them.
struct RunName {
  const std::wstring& name;
  const std::wstring& number;
};

// The reading of the row's entities into the runs they offer: the source
// layer of the entity at hand, and the places of the layers named so far.
// The skipped entities, the source layers' names and the curves are noted
// in the network as they are read.
class OfferReader {
 public:
  explicit OfferReader(PipeNetwork& net) : net_(net), t_(net.translation()) {
    for (std::size_t i = 0; i < net.sourceLayerNames.size(); ++i)
      layerPlaces_.emplace(net.sourceLayerNames[i], std::uint32_t(i));
  }

  // The runs the row's entities offer, in the row's order: a riser at each
  // circle or closed outline, or a run for each piece of a line or curve.
  std::vector<RunOffer> read(const cad::ObjectIdArray& rowIds, bool riser, double startElev, double endElev,
                             Progress& progress);

 private:
  void offer(const Point3d& a, const Point3d& b, int vertical, double bulge) {
    offers_.push_back({a, b, vertical, bulge, sourceLayer_, false, {}});
  }
  void skipSource(const cad::Kind* kind);
  void noteSourceLayer(const cad::Entity& ent);
  bool readSource(cad::ObjectId id, PointList& pts, BulgeList& bulges, SourceRead& read);
  void offerOutline(const PointList& pts, const BulgeList& bulges, bool oneCurve, double startElev, double endElev);

  PipeNetwork& net_;
  const Vector3d t_;
  std::uint32_t sourceLayer_ = 0;
  cad::ObjectId sourceLayerId_;
  std::unordered_map<std::wstring, std::uint32_t> layerPlaces_;
  std::vector<RunOffer> offers_;
};

// Notes an entity left unconverted by its kind and layer (an entity that
// cannot be read by neither).
void OfferReader::skipSource(const cad::Kind* kind) {
  ++net_.skippedEntities;
  ++net_.skippedKinds[kind ? SourceKindText(*kind) + L"(图层" + net_.sourceLayerNames[sourceLayer_] + L")"
                           : std::wstring(L"无法读取的实体")];
}

// The source layer of an entity. Its name is read only when the entity's
// layer record is not the one before's (most source lines of a row share
// one).
void OfferReader::noteSourceLayer(const cad::Entity& ent) {
  const cad::ObjectId layerId = ent.layerId();
  if (!layerId.isNull() && layerId == sourceLayerId_) return;
  std::wstring layer = ent.layer();
  if (net_.sourceLayerNames.empty() || net_.sourceLayerNames[sourceLayer_] != layer) {
    const auto [place, added] = layerPlaces_.emplace(layer, std::uint32_t(net_.sourceLayerNames.size()));
    if (added) net_.sourceLayerNames.push_back(std::move(layer));
    sourceLayer_ = place->second;
  }
  sourceLayerId_ = layerId;
}

// Reads a source entity; false when it cannot be opened. The row's
// highlight goes as its entity is read, not in a second pass that opens
// every entity again.
bool OfferReader::readSource(cad::ObjectId id, PointList& pts, BulgeList& bulges, SourceRead& read) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  if (!ent) return false;
  ent->unhighlight();
  noteSourceLayer(*ent);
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
void OfferReader::offerOutline(const PointList& pts, const BulgeList& bulges, bool oneCurve, double startElev,
                               double endElev) {
  auto bulgeAt = [&](std::size_t i) { return i < bulges.size() ? bulges[i] : 0.0; };
  double total = 0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) total += GetSegmentLength(pts[i], pts[i + 1], bulgeAt(i));
  double along = 0;
  const std::size_t firstOffer = offers_.size();
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double len = GetSegmentLength(pts[i], pts[i + 1], bulgeAt(i));
    const double z0 = total > 0 ? startElev + (endElev - startElev) * along / total : startElev;
    along += len;
    const double z1 = total > 0 ? startElev + (endElev - startElev) * along / total : endElev;
    if (pts[i].planDistanceTo(pts[i + 1]) < 1e-9) continue;
    offer(moved({pts[i].x, pts[i].y, z0}, t_), moved({pts[i + 1].x, pts[i + 1].y, z1}, t_), 0, bulgeAt(i));
  }
  // The pieces of a curve are one bent pipe: where one meets the next is
  // no end of it.
  if (oneCurve && offers_.size() - firstOffer > 1) {
    const std::uint32_t curve = net_.curves++;
    for (std::size_t k = firstOffer; k < offers_.size(); ++k) {
      offers_[k].ofCurve = true;
      offers_[k].piece = {curve, k > firstOffer, k + 1 < offers_.size()};
    }
  }
}

std::vector<RunOffer> OfferReader::read(const cad::ObjectIdArray& rowIds, bool riser, double startElev,
                                        double endElev, Progress& progress) {
  offers_.reserve(rowIds.size());
  int index = 0;
  PointList pts;  // an entity's outline, read anew for each (the room kept)
  BulgeList bulges;
  cad::ObjectIdArray outside;  // sources beyond the drawing's range
  for (cad::ObjectId id : rowIds) {
    progress.at(index++);
    SourceRead read;
    if (!readSource(id, pts, bulges, read)) {
      skipSource(nullptr);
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
          skipSource(&read.kind);
          continue;
        }
      }
      const Point3d& c = read.centre;
      offer(moved({c.x, c.y, startElev}, t_), moved({c.x, c.y, endElev}, t_), 1, 0.0);
      continue;
    }
    if (!read.isLinear || pts.size() < 2) {
      skipSource(&read.kind);
      continue;
    }
    offerOutline(pts, bulges, read.oneCurve, startElev, endElev);
  }
  ReportSourcesOutsideDrawing(outside);
  return std::move(offers_);
}

// The two lists through the row: the drawing's runs and the new runs,
// shared by the judging (which takes runs out and adds the offers' runs,
// on its thread while the writer runs) and by the steps after the writing
// (which mend them where the writing stopped and give the made runs their
// ids).
struct RowLists {
  explicit RowLists(PipeNetwork& net) : all(std::move(net.allSegments)), made(newRunsIndex(net)) {}
  SegmentIndex all, made;
  std::size_t listedMade = 0;            // the new runs listed before the row
  std::vector<std::size_t> offerOfSlot;  // the offer of each new-runs slot from listedMade on
};

// The lists' arcs by slot, read before the judging (the table by id is
// written meanwhile); the judging adds the arcs of the runs it lists.
struct ListArcs {
  std::vector<double> all, made;
};

ListArcs readArcs(const PipeNetwork& net, const RowLists& lists) {
  ListArcs arcs;
  if (net.bulges.empty()) return arcs;
  arcs.all.resize(lists.all.slotCount(), 0.0);
  for (std::size_t slot = 0; slot < lists.all.slotCount(); ++slot) arcs.all[slot] = RunBulge(net, lists.all.at(slot).id);
  arcs.made.resize(lists.listedMade, 0.0);
  for (std::size_t slot = 0; slot < lists.listedMade; ++slot)
    arcs.made[slot] = RunBulge(net, lists.made.at(slot).id);
  return arcs;
}

// The overlap rule applied to an offer on the lists alone: its verdict.
OfferVerdicts::Verdict judgeOffer(const RunOffer& o, std::size_t k, const RunName& run, ListArcs& arcs,
                                  RowLists& lists) {
  SegmentIndex &all = lists.all, &made = lists.made;
  OfferVerdicts::Verdict v;
  const bool clear =
      RemoveOverlappedIndexed(all, o.a, o.b, o.bulge, arcs.all,
                              [&](std::size_t slot) { v.out.push_back({true, slot, all.at(slot).id, 0}); }) &&
      RemoveOverlappedIndexed(made, o.a, o.b, o.bulge, arcs.made, [&](std::size_t slot) {
        if (slot < lists.listedMade)
          v.out.push_back({false, slot, made.at(slot).id, 0});
        else
          v.out.push_back({false, slot, cad::ObjectId(), lists.offerOfSlot[slot - lists.listedMade]});
      });
  v.make = clear;
  if (clear && offerCanBeMade(o)) {
    v.slot = made.append(GjSegment(cad::ObjectId(), o.a, o.b, run.name, run.number));
    if (arcs.made.size() < v.slot + 1) arcs.made.resize(v.slot + 1, 0.0);
    arcs.made[v.slot] = o.bulge;
    lists.offerOfSlot.push_back(k);
  }
  return v;
}

// The verdicts on the offers in turn, handed over chunk by chunk until the
// writer stops the ring.
void judgeOffers(const std::vector<RunOffer>& offers, const RunName& run, ListArcs& arcs, RowLists& lists,
                 OfferVerdicts& verdicts) {
  os::ChunkRing& ring = verdicts.ring;
  constexpr std::size_t kChunk = OfferVerdicts::kChunk;
  try {
    std::size_t k = 0;
    for (; k < offers.size() && ring.waitForRoom(k / kChunk); ++k) {
      verdicts.verdicts[k] = judgeOffer(offers[k], k, run, arcs, lists);
      if ((k + 1) % kChunk == 0) ring.made((k + 1) / kChunk);
    }
    ring.made((k + kChunk - 1) / kChunk);
  } catch (...) {
    ring.end();
    throw;
  }
  ring.end();
}

void noteMade(PipeNetwork& net, cad::ObjectId id, const RunOffer& o) {
  if (o.bulge != 0.0) net.bulges[id] = o.bulge;
  if (o.ofCurve) net.curvePieces[id] = o.piece;
  net.made.insert(id);
  net.sourceLayers[id] = o.layer;
}

// What the writing of the judged runs did.
struct Written {
  std::vector<cad::ObjectId> madeFor;  // the run made for each offer
  std::size_t next = 0;                // the first offer not written
  // Whether a run came out otherwise than judged (one to be made was not):
  // the verdicts from there on are void. The run made against the verdict.
  bool astray = false;
  cad::ObjectId strayRun;
};

// Erases and makes the runs as the verdicts say, as they come, until one
// comes out otherwise than judged or the verdicts end.
Written writeJudged(const std::vector<RunOffer>& offers, const RunName& run, OfferVerdicts& verdicts,
                    PipeNetwork& net) {
  Written w;
  w.madeFor.resize(offers.size());
  for (; w.next < offers.size(); ++w.next) {
    if (!verdicts.ring.waitFor(w.next / OfferVerdicts::kChunk)) break;
    const RunOffer& o = offers[w.next];
    const OfferVerdicts::Verdict& v = verdicts.verdicts[w.next];
    for (const auto& out : v.out) EraseEntity(out.id.isNull() ? w.madeFor[out.offer] : out.id);
    if (!v.make) continue;
    const cad::ObjectId id = createRun(run.name, run.number, o.a, o.b, o.vertical, o.bulge);
    if (id.isNull() != (v.slot == OfferVerdicts::kNoSlot)) {
      w.astray = true;
      w.strayRun = id;
      break;
    }
    if (id.isNull()) continue;
    w.madeFor[w.next] = id;
    noteMade(net, id, o);
  }
  return w;
}

// The overlap rule judged on a second thread, ahead of this one, which
// erases and makes the runs as it says (no thread to be had: the verdicts
// first, then the writes).
Written judgeAndWrite(const std::vector<RunOffer>& offers, const RunName& run, ListArcs arcs, RowLists& lists,
                      OfferVerdicts& verdicts, PipeNetwork& net) {
  verdicts.verdicts.resize(offers.size());
  os::Worker worker;
  auto judge = [&] { judgeOffers(offers, run, arcs, lists, verdicts); };
  if (offers.empty() || !worker.start(judge)) judge();
  Written written;
  try {
    written = writeJudged(offers, run, verdicts, net);
  } catch (...) {
    verdicts.ring.stop();
    throw;
  }
  verdicts.ring.stop();
  worker.join();
  return written;
}

// The runs judged beyond where the writing stopped (at next) are taken
// back off the lists, the last first.
void takeBackJudged(const OfferVerdicts& verdicts, std::size_t next, RowLists& lists) {
  for (std::size_t k = verdicts.verdicts.size(); k-- > next;) {
    const OfferVerdicts::Verdict& v = verdicts.verdicts[k];
    if (v.slot != OfferVerdicts::kNoSlot) lists.made.remove(v.slot);
    if (k == next) break;  // the offer at hand has erased its runs
    for (auto out = v.out.rbegin(); out != v.out.rend(); ++out)
      (out->fromAll ? lists.all : lists.made).revive(out->slot);
  }
}

// After a run came out otherwise than judged: that run is listed, and the
// rest is judged as it is written.
void writeRestUnjudged(const std::vector<RunOffer>& offers, const Written& written, const RunName& run,
                       PipeNetwork& net, RowLists& lists) {
  if (!written.strayRun.isNull()) {
    const RunOffer& o = offers[written.next];
    noteMade(net, written.strayRun, o);
    lists.made.append(GjSegment(written.strayRun, o.a, o.b, run.name, run.number));
  }
  for (std::size_t k = written.next + 1; k < offers.size(); ++k) {
    const RunOffer& o = offers[k];
    if (!RemoveOverlappedIndexed(lists.all, o.a, o.b, o.bulge, &net.bulges) ||
        !RemoveOverlappedIndexed(lists.made, o.a, o.b, o.bulge, &net.bulges))
      continue;
    GjSegment seg(cad::ObjectId(), o.a, o.b, run.name, run.number);
    seg.id = createRun(seg, o.a, o.b, o.vertical, o.bulge);
    if (seg.id.isNull()) continue;
    noteMade(net, seg.id, o);
    lists.made.append(std::move(seg));
  }
}

}  // namespace

void RecognisePipeRuns(PipeNetwork& net, const cad::ObjectIdArray* rowIds, const std::wstring& name,
                       const std::wstring& number, bool riser, double startElev, double endElev) {
  if (!rowIds) return;
  const RunName run{name, number};
  RowLists lists(net);
  // Room for the runs of the row and as many again: auto-connect appends
  // up to one run for every run, and room made now spares it a move of the
  // whole list (room not written takes no memory).
  lists.made.reserve(2 * (lists.made.slotCount() + rowIds->size()));
  net.made.reserve(net.made.size() + rowIds->size());
  Progress progress(L"识别", int(rowIds->size()));
  // The row's entities are read first, into the runs they offer; the runs
  // are made afterwards, in the same order.
  const std::vector<RunOffer> offers = OfferReader(net).read(*rowIds, riser, startElev, endElev, progress);
  lists.listedMade = lists.made.slotCount();
  OfferVerdicts verdicts;
  const Written written = judgeAndWrite(offers, run, readArcs(net, lists), lists, verdicts, net);
  // The runs made take their ids.
  if (written.astray) takeBackJudged(verdicts, written.next, lists);
  for (std::size_t i = 0; i < lists.offerOfSlot.size(); ++i)
    if (lists.offerOfSlot[i] < written.next)
      lists.made.setId(lists.listedMade + i, written.madeFor[lists.offerOfSlot[i]]);
  if (written.astray) writeRestUnjudged(offers, written, run, net, lists);
  net.allSegments = lists.all.take();
  // The new runs' boxes wait for the next pass over them.
  keepBoxes(net, lists.made, net.newSegments);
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

