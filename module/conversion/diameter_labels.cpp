// Diameters from the annotations: the labels found beside and along the
// runs written as their numbers and size lines.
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

#include "module/conversion/network_index.h"
#include "module/conversion/network_shared.h"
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

// How far beside a run a label is looked for.
constexpr double kLabelReach = 300.0;

constexpr const wchar_t* kDiameterKey = L"公称管径D_0(mm)";

bool startsWith(std::wstring_view text, std::wstring_view head) { return text.substr(0, head.size()) == head; }

// The size lines of one labelling pass by the run's layer, its size and
// whether the size is an outer diameter: most runs of a drawing share a few
// layers and sizes, so the pipe series is read once for each, and so are
// the records the lines are written as.
class SizeLinesOf {
 public:
  struct Lines {
    StringArray lines;
    cad::ValueChain records;  // the lines as a group's records (no trailing empty line)
    // An outer diameter that no series gives a nominal size, on a type
    // whose library parameters hold a nominal size: its nominal size line
    // says so rather than leave the library's default standing (the
    // take-off names a size that is no number and prices nothing).
    bool unmapped = false;
  };
  const Lines& operator()(const std::wstring& layer, double size, bool outer) {
    auto [it, added] = known_.try_emplace(Key{layer, size, outer});
    if (added) {
      it->second.lines = PipeSizeLines(LibraryMaterialOf(layer), size, outer);
      static const std::wstring nominalKey = std::wstring(kDiameterKey) + L"=";
      it->second.unmapped = outer &&
                            std::none_of(it->second.lines.begin(), it->second.lines.end(),
                                         [](const std::wstring& l) { return startsWith(l, nominalKey); }) &&
                            libraryNominalSize(layer);
      if (it->second.unmapped)
        it->second.lines.insert(it->second.lines.begin(), nominalKey + L"外径" + SizeText(size) + L"无对应公称管径");
      StringArray copy = it->second.lines;
      AppendXdataItems(it->second.records, copy);
      // Held as the drawing keeps them: every run written takes them as
      // they are, without looking them up in the drawing's texts again.
      for (cad::TypedValue& v : it->second.records)
        if (auto* t = std::get_if<cad::SharedText>(&v.value)) *t = t->pooled();
    }
    return it->second;
  }
  // The same by the entity's layer: found by its layer record, the name
  // read only the first time the record comes with that size.
  const Lines& operator()(const cad::Entity& ent, double size, bool outer) {
    const cad::ObjectId layerId = ent.layerId();
    if (layerId.isNull()) return (*this)(ent.layer(), size, outer);
    // Runs one after another mostly share all three: the last answer first.
    const RecordKey key{layerId, size, outer};
    if (last_ && lastKey_.layer == key.layer && lastKey_.size == key.size && lastKey_.outer == key.outer)
      return *last_;
    auto [it, added] = byRecord_.try_emplace(key, nullptr);
    if (added) it->second = &(*this)(ent.layer(), size, outer);
    lastKey_ = key;
    last_ = it->second;
    return *it->second;
  }
  // The record of a label as a run's number: a few labels name most runs,
  // so the last ones are held as the drawing keeps them.
  const cad::SharedText& label(const std::wstring& text) { return labels_.get(text); }
  // The records that name the number and the attribute groups, made once.
  const cad::TypedValue numberName = nameRecord(kXdataNumber), attrsName = nameRecord(kXdataAttrs);

 private:
  // Whether the type's parameters in the component library give a nominal
  // size, the size a run without its own would be priced at.
  static bool libraryNominalSize(const std::wstring& type) {
    StringArray params;
    ReadGjLibraryField(params, type, L"参数");
    return !GetAttrValue(params, kDiameterKey).empty();
  }
  struct Key {
    std::wstring layer;
    double size;
    bool outer;
    bool operator<(const Key& o) const {
      if (int c = layer.compare(o.layer)) return c < 0;
      if (size != o.size) return size < o.size;
      return outer < o.outer;
    }
  };
  struct RecordKey {
    cad::ObjectId layer;
    double size;
    bool outer;
    bool operator<(const RecordKey& o) const {
      if (layer != o.layer) return layer < o.layer;
      if (size != o.size) return size < o.size;
      return outer < o.outer;
    }
  };
  static cad::TypedValue nameRecord(const wchar_t* app) {
    cad::ValueChain chain;
    AppendXdataName(chain, app);
    return chain.front();
  }
  std::map<Key, Lines> known_;  // its entries stay where they are
  std::map<RecordKey, const Lines*> byRecord_;
  RecordKey lastKey_{};
  const Lines* last_ = nullptr;
  HeldTexts<8> labels_{true};
};

// Whether every record of an attribute group (its records after the
// application name) reads back as one line and writes again as the same
// record: plain strings of one piece, none holding a line break or ending in
// the continuation marker, the first and the last not empty and without
// white space at the outer ends. The usual group of a component is such.
bool recordsWriteBackAsLines(std::span<const cad::TypedValue> records) {
  static const std::wstring_view continuation(kXdataContinuation);
  for (const auto& v : records) {
    if (v.code != cad::xd::kString) return false;
    const std::wstring_view text = v.view();
    if (text.size() > kXdataPieceChars || text.ends_with(continuation)) return false;
    for (wchar_t c : text)
      if (c == L'\r' || c == L'\n') return false;
  }
  if (records.empty()) return true;
  const std::wstring_view head = records.front().view(), tail = records.back().view();
  return !head.empty() && !tail.empty() && !std::iswspace(wint_t(head.front())) && !std::iswspace(wint_t(tail.back()));
}

// The number and the attribute groups of an object's data (each from its
// application's name on; empty when none), as xDataView finds them by name:
// the first group of each. Both names are written in characters that have
// no case, so a name matches only as it is written.
void groupsOf(std::span<const cad::TypedValue> data, std::span<const cad::TypedValue>& number,
              std::span<const cad::TypedValue>& attrs) {
  static const std::wstring_view numberApp(kXdataNumber), attrsApp(kXdataAttrs);
  number = attrs = {};
  for (std::size_t b = 0; b < data.size();) {
    std::size_t e = b + 1;
    while (e < data.size() && data[e].code != cad::xd::kAppName) ++e;
    if (data[b].code == cad::xd::kAppName) {
      const std::wstring_view app = data[b].view();
      if (number.empty() && app == numberApp) number = data.subspan(b, e - b);
      else if (attrs.empty() && app == attrsApp) attrs = data.subspan(b, e - b);
      if (!number.empty() && !attrs.empty()) break;
    }
    b = e;
  }
}

// What a label gives every run it is written on, read once a label: the
// record of the number (pooled, as the drawing keeps it) and whether the
// label is an outer diameter.
struct LabelRecord {
  cad::SharedText text;
  bool outer = false;
};

// Writes the label as the run's number and its diameter line (the other
// attribute lines and the special data stay). False when the write failed.
// The groups written are taken out and set again at the end of the run's
// data, the number first, in one write.
bool relabel(cad::ObjectId id, const std::wstring& label, const double* diameter, SizeLinesOf& sizeLines,
             bool* unmapped = nullptr, const LabelRecord* known = nullptr) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return false;
  // The attribute records kept, copied as they are when they read back as
  // lines one to one (texts shared, nothing parsed); otherwise the lines.
  static const std::wstring key = std::wstring(kDiameterKey) + L"=",
                            outerKey = std::wstring(kOuterDiameterParam) + L"=";
  auto keptLine = [](std::wstring_view line) { return !startsWith(line, key) && !startsWith(line, outerKey); };
  // A record shorter than either key is kept without reading its text (a
  // run's own handle text is read by nothing else here).
  static const std::size_t shortest = std::min(key.size(), outerKey.size());
  auto keptRecord = [&](const cad::TypedValue& v) { return v.textSize() < shortest || keptLine(v.view()); };
  // The number and attribute groups, found in one look over the data.
  std::span<const cad::TypedValue> group, numberGroup;
  groupsOf(obj->xDataView(), numberGroup, group);
  if (!diameter) group = {};
  std::size_t keptCount = 0;
  bool recordsKept = false;
  StringArray attrs;
  const SizeLinesOf::Lines* sizes = nullptr;
  if (diameter) {
    // The size lines follow the pipe series of the type's material: a "de"
    // label is an outer diameter, any other a nominal size.
    const bool outer = known ? known->outer : IsOuterDiameterLabel(label);
    if (const auto* ent = cad::cast<cad::Entity>(obj.get()))
      sizes = &sizeLines(*ent, *diameter, outer);
    else
      sizes = &sizeLines(std::wstring(), *diameter, outer);
    if (unmapped) *unmapped = sizes->unmapped;
    const auto records = group.empty() ? group : group.subspan(1);
    if (!group.empty() && recordsWriteBackAsLines(records)) {
      const cad::TypedValue* lastKept = nullptr;
      for (const auto& v : records)
        if (keptRecord(v)) {
          lastKept = &v;
          ++keptCount;
        }
      // The lines written are the kept ones and the size lines, trailing
      // empty lines left out: the size lines end the group as their records
      // do when their last line is not empty, the kept ones when there are
      // no size lines and the last kept one is not empty.
      recordsKept = sizes->lines.empty() ? !lastKept || !lastKept->view().empty() : !sizes->lines.back().empty();
    }
    if (!recordsKept) GetXdataLines(obj.get(), kXdataAttrs, attrs);
  }
  // The data the write leaves, built here and handed over whole: the run's
  // other groups as they stand, then its number and (with a diameter) its
  // attribute group. The general write, which takes the groups written away
  // and adds them again, leaves the same; it takes the run instead when its
  // data holds a second group of either, when a group written is empty (it
  // then only takes one away), and when the data handed over is refused (its
  // answers are the write's).
  const auto data = obj->xDataView();
  const std::span<const cad::TypedValue> attrsGroup = diameter ? group : std::span<const cad::TypedValue>();
  std::size_t keptValues = data.size() - numberGroup.size() - attrsGroup.size();
  cad::ValueChain chain;
  chain.reserve(keptValues + 2 + (diameter ? 1 + (recordsKept ? keptCount + sizes->records.size() : 0) : 0));
  bool whole = true;
  for (std::size_t b = 0; b < data.size() && whole;) {
    std::size_t e = b + 1;
    while (e < data.size() && data[e].code != cad::xd::kAppName) ++e;
    if (&data[b] != numberGroup.data() && &data[b] != attrsGroup.data()) {
      const std::wstring_view app = data[b].view();
      whole = app != sizeLines.numberName.view() && (!diameter || app != sizeLines.attrsName.view());
      chain.insert(chain.end(), data.begin() + std::ptrdiff_t(b), data.begin() + std::ptrdiff_t(e));
    }
    b = e;
  }
  if (!whole) {
    chain.clear();
    keptValues = 0;
  }
  // The general write's chain: the groups written are taken away first.
  auto generalChain = [&] {
    chain.erase(chain.begin(), chain.begin() + std::ptrdiff_t(keptValues));
    std::size_t names = 0;
    if (!numberGroup.empty()) chain.insert(chain.begin() + std::ptrdiff_t(names++), sizeLines.numberName);
    if (!attrsGroup.empty()) chain.insert(chain.begin() + std::ptrdiff_t(names++), sizeLines.attrsName);
    keptValues = 0;
  };
  const std::size_t numberAt = chain.size();
  // The applications are the run's own, registered when it was made: the
  // chain is handed over, and registered only if refused.
  chain.push_back(sizeLines.numberName);
  if (label.size() <= kXdataPieceChars && !label.ends_with(kXdataContinuation)) {
    if (!label.empty()) chain.emplace_back(cad::xd::kString, known ? known->text : sizeLines.label(label));
  } else {
    StringArray number{label};
    AppendXdataItems(chain, number);
  }
  const std::size_t attrsAt = chain.size();
  if (whole && attrsAt == numberAt + 1) whole = false;
  if (diameter) {
    if (recordsKept) {
      chain.push_back(group.front());
      for (const auto& v : group.subspan(1))
        if (keptRecord(v)) chain.push_back(v);
      chain.insert(chain.end(), sizes->records.begin(), sizes->records.end());
    } else {
      StringArray kept;
      for (const auto& line : attrs)
        if (keptLine(line)) kept.push_back(line);
      kept.insert(kept.end(), sizes->lines.begin(), sizes->lines.end());
      chain.push_back(sizeLines.attrsName);
      AppendXdataItems(chain, kept);
    }
  }
  if (diameter && whole && chain.size() == attrsAt + 1) whole = false;
  if (whole && obj->replaceXData(std::move(chain)) == cad::Status::Ok) return true;
  generalChain();
  return WriteXdataChain(obj.get(), std::move(chain), nullptr);
}

// The plan distance of a text's box from a run (along an arc, from its
// pieces).
double textDistanceToRun(const Point3d& lo, const Point3d& hi, const Point3d& a, const Point3d& b, double bulge) {
  if (bulge == 0.0) return planDistanceToBox(a, b, lo, hi);  // a straight run is its one piece
  const PointList pts = LabelSearchPoints(a, b, bulge);
  double best = -1;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dist = planDistanceToBox(pts[i], pts[i + 1], lo, hi);
    if (best < 0 || dist < best) best = dist;
  }
  return best;
}

// Whether a straight run lies surely farther than limit from a text's box:
// the gap between the run's box and the text's exceeds it by more than any
// rounding of the distance worked out in full could make up.
bool surelyFarther(const Point3d& lo, const Point3d& hi, const Point3d& a, const Point3d& b, double limit) {
  const double dx = std::max({lo.x - std::max(a.x, b.x), std::min(a.x, b.x) - hi.x, 0.0});
  const double dy = std::max({lo.y - std::max(a.y, b.y), std::min(a.y, b.y) - hi.y, 0.0});
  const double scale = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y), std::fabs(a.x),
                                 std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
  const double sure = limit + 1e-3 + 1e-9 * scale;
  return dx * dx + dy * dy > sure * sure;
}

// What the label searches of one pass find, handed from the thread that
// searches to the one that writes: the own labels come run by run, last
// run first, in chunks of kChunk runs (chunk c: the runs c * kChunk on
// from the last); the rest is read once the search has ended.
struct LabelSearch {
  static constexpr std::size_t kChunk = 64;
  void resize(std::size_t runs) {
    own.assign(runs, nullptr);
    unusableLeader.assign(runs, -1);
    labelled.assign(runs, false);
    reaches.resize(runs);
  }
  using Label = std::pair<std::size_t, const std::wstring*>;  // a run's place and its label
  // The own label of each run by its place in the list, once found (null:
  // none).
  std::vector<const std::wstring*> own;
  std::vector<bool> labelled;      // by an own label or one beside the run
  // The leader pointing at each run whose size cannot be read (-1: none):
  // the run searches the texts beside it as if there were none.
  std::vector<int> unusableLeader;
  std::vector<RunReaches> reaches;  // kept for the runs left without an own label
  std::vector<Label> beside;       // the labels taken beside the runs, in order
  std::size_t walked = 0;          // the runs the walk along the runs began with (0: no walk)
  std::vector<Label> passed;       // the labels passed along the runs, in order
  std::vector<std::size_t> queue;  // the runs left without a label
  os::ChunkRing ring;
};

// The size runs numbered by their component name get: the nominal size in
// that number's row of the floor's table, else in the library's defaults;
// empty when neither says.
std::wstring sizeOfNameRow(const std::wstring& name) {
  static const std::wstring key = std::wstring(kDiameterKey) + L"=";
  auto sizeIn = [&](const StringArray& items) -> std::wstring {
    for (const std::wstring& item : items) {
      StringArray lines;
      SplitString(item, L"\r\n", lines);
      for (const std::wstring& line : lines) {
        const std::size_t at = line.find(key);
        if (at != std::wstring::npos) return line.substr(at + key.size());
      }
    }
    return L"";
  };
  StringArray rows;
  ReadFloorGjParams(rows, winlib::CmbGetName(winlib::kComboFloor), name, name, L"参数");
  std::wstring size = sizeIn(rows);
  if (size.empty()) {
    StringArray library;
    ReadGjLibraryField(library, name, L"参数");
    size = sizeIn(library);
  }
  return size;
}

// Every run of the lists in source places, to tell which run a text lies
// nearest to: read once before the searches, which only read it.
struct EveryRun {
  std::vector<RunEnds> runs;
  std::vector<double> bulges;
  // The service (component name) of each, by its place among the names.
  std::vector<std::uint32_t> service;
  std::unordered_map<std::wstring, std::uint32_t> services;
  // Whether each was made by this conversion; the services of those.
  std::vector<bool> made;
  std::unordered_set<std::uint32_t> madeServices;
  // The services whose runs this conversion made from each source layer: a
  // text on such a layer labels only runs of those services.
  std::unordered_map<std::wstring, std::vector<std::uint32_t>> layerServices;
};

// What the label searches read: the runs that take labels (t moves them
// to their source places), the texts, and the network's source layers and
// arcs.
struct SearchInput {
  const GjSegmentArray& pending;
  const DrawingTexts& texts;
  const PipeNetwork& net;
  const Vector3d t;
};

const std::wstring& layerOf(const PipeNetwork& net, const GjSegment& s) {
  static const std::wstring kNoLayer;
  const std::uint32_t* layer = net.sourceLayers.find(s.id);
  return layer ? net.sourceLayerNames[*layer] : kNoLayer;
}

EveryRun listEveryRun(const PipeNetwork& net, const Vector3d& t) {
  EveryRun every;
  const GjSegmentArray& runs = net.allSegments;
  // The services of the made runs by their source layer's place.
  std::vector<std::vector<std::uint32_t>> servicesBySource;
  every.runs.reserve(runs.size());
  every.bulges.reserve(runs.size());
  every.service.reserve(runs.size());
  for (const GjSegment& s : runs) {
    every.runs.push_back({s.start - t, s.end - t});
    every.bulges.push_back(RunBulge(net, s.id));
    const auto [it, added] = every.services.try_emplace(s.name, std::uint32_t(every.services.size()));
    every.service.push_back(it->second);
  }
  // Which services' texts are whose matters only between services.
  if (every.services.size() < 2) return every;
  every.made.reserve(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const GjSegment& s = runs[r];
    const bool made = net.made.count(s.id) > 0;
    every.made.push_back(made);
    if (!made) continue;
    every.madeServices.insert(every.service[r]);
    if (const std::uint32_t* layer = net.sourceLayers.find(s.id)) {
      if (*layer >= servicesBySource.size()) servicesBySource.resize(*layer + 1);
      std::vector<std::uint32_t>& of = servicesBySource[*layer];
      if (std::find(of.begin(), of.end(), every.service[r]) == of.end()) of.push_back(every.service[r]);
    }
  }
  for (std::size_t layer = 0; layer < servicesBySource.size(); ++layer)
    if (!servicesBySource[layer].empty())
      every.layerServices[net.sourceLayerNames[layer]] = std::move(servicesBySource[layer]);
  return every;
}

// Which runs lie near a text, as the searches ask it on their thread: the
// runs' boxes are filed when a text at another angle is first taken, and
// the services nearest to each text kept once found.
class RunsNearTexts {
 public:
  RunsNearTexts(const EveryRun& every, const DrawingTexts& texts) : every_(every), texts_(texts) {}
  // The filter of a run's label searches: none while this conversion made
  // runs of one service, else the texts of the run's own service.
  std::optional<DrawingTexts::TextFilter> serviceFilter(const GjSegment& s);
  // Whether a leader may label a run of the service, as a text on its
  // layers may: not when one of them is a layer of other services' runs
  // only. Any leader while this conversion made runs of one service.
  bool leaderOfService(const LeaderLabel& leader, const std::wstring& service) const;
  // Whether another run of the name lies nearer to a text's box (lo-hi)
  // than the run a-b, at the distance own from it.
  bool otherRunNearer(const GjSegment& s, const Point3d& a, const Point3d& b, const Point3d& lo, const Point3d& hi,
                      double own);

 private:
  void fileEveryRun();
  std::span<const std::uint32_t> nearestServicesOf(std::size_t text);
  bool textOfService(std::size_t text, std::uint32_t service);

  const EveryRun& every_;
  const DrawingTexts& texts_;
  std::optional<PlanBoxGrid> boxes_;
  // The services of the runs made here nearest to each text looked at so
  // far: a text of no service's layer that lies nearer to another service's
  // run than to any of this one's labels none of this one. By the text's
  // place among the texts, where its list begins in nearestLists_ plus one
  // (0: not looked at yet); a list is its length and then its services.
  // Flat, as most texts near runs are looked at, each with a service or two.
  std::vector<std::uint32_t> nearestAt_;
  std::vector<std::uint32_t> nearestLists_;
  std::vector<std::uint32_t> nearest_;  // the list of the text at hand
};

void RunsNearTexts::fileEveryRun() {
  if (boxes_) return;
  std::vector<PlanBoxGrid::Rect> rects;
  rects.reserve(every_.runs.size());
  for (const RunEnds& r : every_.runs) rects.push_back(PlanBoxGrid::rectOf(r.start, r.end, 0.0));
  boxes_.emplace().fill(std::move(rects));
}

// The services of the runs that lie nearest to a text (more than one on a
// tie), among the runs within reach of its box, found once a text.
std::span<const std::uint32_t> RunsNearTexts::nearestServicesOf(std::size_t text) {
  if (nearestAt_.empty()) nearestAt_.assign(texts_.textCount(), 0);
  if (const std::uint32_t at = nearestAt_[text])
    return {nearestLists_.data() + at, nearestLists_[at - 1]};
  fileEveryRun();
  Point3d lo, hi;
  texts_.textBox(text, lo, hi);
  double best = -1;
  nearest_.clear();
  for (std::size_t r : boxes_->query(lo, hi, 2 * kLabelReach)) {
    if (!every_.made[r]) continue;
    const RunEnds& run = every_.runs[r];
    // A run that cannot come within the tie of the nearest so far changes
    // nothing: its distance is not worked out.
    if (best >= 0 && every_.bulges[r] == 0.0 && surelyFarther(lo, hi, run.start, run.end, best + 1e-6)) continue;
    const double d = textDistanceToRun(lo, hi, run.start, run.end, every_.bulges[r]);
    if (best < 0 || d < best - 1e-6) {
      best = d;
      nearest_.assign(1, every_.service[r]);
    } else if (d <= best + 1e-6 && std::find(nearest_.begin(), nearest_.end(), every_.service[r]) == nearest_.end()) {
      nearest_.push_back(every_.service[r]);
    }
  }
  nearestLists_.push_back(std::uint32_t(nearest_.size()));
  const std::size_t at = nearestLists_.size();
  nearestLists_.insert(nearestLists_.end(), nearest_.begin(), nearest_.end());
  nearestAt_[text] = std::uint32_t(at);
  return {nearestLists_.data() + at, nearest_.size()};
}

// Whether a text may label a run of the service, among the services this
// conversion made runs of: a text on a layer of the service's runs alone
// is the service's; one on a layer of other services' runs only is not;
// any other is not when it lies nearer to a run of another service than to
// any run of this one.
bool RunsNearTexts::textOfService(std::size_t text, std::uint32_t service) {
  const auto layer = every_.layerServices.find(texts_.textLayer(text));
  if (layer != every_.layerServices.end()) {
    const std::vector<std::uint32_t>& of = layer->second;
    if (std::find(of.begin(), of.end(), service) == of.end()) return false;
    if (of.size() == 1) return true;
  }
  const std::span<const std::uint32_t> nearest = nearestServicesOf(text);
  return nearest.empty() || std::find(nearest.begin(), nearest.end(), service) != nearest.end();
}

std::optional<DrawingTexts::TextFilter> RunsNearTexts::serviceFilter(const GjSegment& s) {
  if (every_.madeServices.size() < 2) return std::nullopt;
  const std::uint32_t service = every_.services.at(s.name);
  return DrawingTexts::TextFilter([this, service](std::size_t text) { return textOfService(text, service); });
}

bool RunsNearTexts::leaderOfService(const LeaderLabel& leader, const std::wstring& name) const {
  if (every_.madeServices.size() < 2) return true;
  const std::uint32_t service = every_.services.at(name);
  for (const std::wstring& layer : leader.layers) {
    const auto of = every_.layerServices.find(layer);
    if (of != every_.layerServices.end() && std::find(of->second.begin(), of->second.end(), service) == of->second.end())
      return false;
  }
  return true;
}

bool RunsNearTexts::otherRunNearer(const GjSegment& s, const Point3d& a, const Point3d& b, const Point3d& lo,
                                   const Point3d& hi, double own) {
  fileEveryRun();
  const std::uint32_t service = every_.services.at(s.name);
  for (std::size_t r : boxes_->query(lo, hi, own)) {
    const RunEnds& other = every_.runs[r];
    const bool same = other.start.distanceTo(a) < 1e-6 && other.end.distanceTo(b) < 1e-6;
    if (!same && every_.service[r] == service &&
        textDistanceToRun(lo, hi, other.start, other.end, every_.bulges[r]) < own - 1e-6)
      return true;
  }
  return false;
}

// Only the runs of this conversion that wait for a number of the drawing
// take labels: a run converted with a chosen number keeps it and carries
// no size of its own, which the number's row defines. The others leave
// the list.
GjSegmentArray takePending(PipeNetwork& net) {
  GjSegmentArray pending = std::move(net.allSegments);
  net.allSegments.clear();
  std::erase_if(pending, [&](const GjSegment& s) { return !net.made.count(s.id) || s.number != kAutoNumber; });
  return pending;
}

// The writing of labels onto runs: the size lines of the pass, the
// diameters of the labels read so far (a few labels name most runs), and
// the network's list of sizes no series maps.
class LabelWriter {
 public:
  explicit LabelWriter(PipeNetwork& net) : net_(net) {}
  // Writes a label as the run's number and, when it names a size, its
  // diameter; a run that cannot take it is erased. Whether the size is an
  // outer diameter no series maps (see listUnmapped).
  bool label(GjSegment& s, const std::wstring& text);
  // Lists a run labelled with an outer diameter no series maps.
  void listUnmapped(const GjSegment& s) {
    net_.unmappedSizes.push_back(layerOf(net_, s) + L" " + GetHandleText(s.id) + L" \"" + s.number + L"\"");
  }
  // Numbers a run by its component name, without a size.
  void nameByService(GjSegment& s) {
    relabel(s.id, s.name, nullptr, sizeLines_);
    s.number = s.name;
  }

 private:
  PipeNetwork& net_;
  SizeLinesOf sizeLines_;
  // By label: whether it names a size and the diameter, and its record.
  struct Known {
    bool hasDiameter = false;
    double diameter = 0;
    LabelRecord record;
  };
  std::unordered_map<std::wstring, Known> known_;
};

bool LabelWriter::label(GjSegment& s, const std::wstring& text) {
  // A label without a number names the run but gives it no size.
  auto [it, added] = known_.try_emplace(text);
  Known& known = it->second;
  if (added) {
    known.hasDiameter = DiameterOfLabel(text, known.diameter);
    known.record.outer = IsOuterDiameterLabel(text);
    known.record.text = cad::SharedText(text).pooled();
  }
  double d = known.diameter;
  bool unmapped = false;
  if (!relabel(s.id, text, known.hasDiameter ? &d : nullptr, sizeLines_, &unmapped, &known.record)) {
    EraseEntity(s.id);
    unmapped = false;
  }
  s.number = text;
  return unmapped;
}

// Own labels, last to first, searched beside the source lines. The
// reaches of a run left without one serve the searches below; a run with
// no text in reach has nothing more to find.
void searchOwnLabels(const SearchInput& in, RunsNearTexts& near, LabelSearch& found) {
  const GjSegmentArray& pending = in.pending;
  // A label on a leader names the run its arrow touches, before the texts
  // beside that run.
  const std::vector<LeaderLabel>& leaders = in.texts.leaderLabels();
  std::vector<int> leaderOf;
  if (!leaders.empty()) {
    std::vector<RunEnds> ends;
    std::vector<double> bulges;
    ends.reserve(pending.size());
    bulges.reserve(pending.size());
    for (const GjSegment& s : pending) {
      ends.push_back({s.start - in.t, s.end - in.t});
      bulges.push_back(RunBulge(in.net, s.id));
    }
    leaderOf = LeadersOfRuns(
        leaders, ends, bulges, kLabelReach,
        [&](std::size_t l) { return !leaders[l].pipeLabel.empty() || !leaders[l].unusable.empty(); },
        [&](std::size_t l, std::size_t r) { return near.leaderOfService(leaders[l], pending[r].name); });
  }
  for (std::size_t n = pending.size(); n-- > 0;) {
    const GjSegment& s = pending[n];
    RunReaches reach = in.texts.reaches(s.start - in.t, s.end - in.t, RunBulge(in.net, s.id));
    const auto take = near.serviceFilter(s);
    const LeaderLabel* pointing = !leaderOf.empty() && leaderOf[n] >= 0 ? &leaders[std::size_t(leaderOf[n])] : nullptr;
    if (pointing && pointing->pipeLabel.empty()) {
      found.unusableLeader[n] = leaderOf[n];
      pointing = nullptr;
    }
    const std::wstring* own = pointing ? &pointing->pipeLabel
                                       : in.texts.findPipeLabel(reach, layerOf(in.net, s), take ? &*take : nullptr);
    found.own[n] = own;
    if (own) found.labelled[n] = true;
    else if (!reach.noTexts()) found.reaches[n] = std::move(reach);
    if ((pending.size() - n) % LabelSearch::kChunk == 0) found.ring.made((pending.size() - n) / LabelSearch::kChunk);
  }
  found.ring.made((pending.size() + LabelSearch::kChunk - 1) / LabelSearch::kChunk);
}

// A run without a label along its direction (a vertical branch with its
// size written level beside it) takes the nearest label beside it at any
// angle, when no other run of its name lies nearer to that text (by the
// nearest point of the text's box).
void searchBesideLabels(const SearchInput& in, RunsNearTexts& near, LabelSearch& found) {
  for (std::size_t n = in.pending.size(); n-- > 0;) {
    if (found.labelled[n] || found.reaches[n].noTexts()) continue;
    const GjSegment& s = in.pending[n];
    const Point3d a = s.start - in.t, b = s.end - in.t;
    Point3d at, lo, hi;
    const auto take = near.serviceFilter(s);
    const std::wstring* beside =
        in.texts.findPipeLabelAnyAngle(found.reaches[n], layerOf(in.net, s), at, &lo, &hi, take ? &*take : nullptr);
    if (!beside) continue;
    const double own = textDistanceToRun(lo, hi, a, b, RunBulge(in.net, s.id));
    if (near.otherRunNearer(s, a, b, lo, hi, own)) continue;
    found.labelled[n] = true;
    found.beside.push_back({n, beside});
  }
}

// The labels passed along the runs from the labelled ones, between runs
// of one service (one name).
void passLabelsAlong(const GjSegmentArray& pending, LabelSearch& found) {
  std::vector<RunEnds> ends;
  ends.reserve(pending.size());
  std::unordered_map<std::wstring_view, std::uint32_t> services;
  for (const GjSegment& s : pending) {
    const auto [it, added] = services.try_emplace(s.name, std::uint32_t(services.size()));
    ends.push_back({s.start, s.end, it->second});
  }
  std::vector<std::size_t> first;
  for (std::size_t n = pending.size(); n-- > 0;)
    if (found.labelled[n]) first.push_back(n);
  // Every run's label so far: the walk passes them on.
  std::vector<const std::wstring*> given = found.own;
  for (const auto& [n, beside] : found.beside) given[n] = beside;
  std::vector<bool> done(pending.size(), false);
  found.walked = found.queue.size();
  for (const LabelStep& step : PropagateAlongRuns(ends, first, found.queue)) {
    const GjSegment& s = pending[step.run];
    static const std::wstring kSprinklerDrop = L"DN25";
    const bool drop = s.name == L"喷淋管" && s.start.planDistanceTo(s.end) < 1.0;
    given[step.run] = drop ? &kSprinklerDrop : given[step.from];
    found.passed.push_back({step.run, given[step.run]});
    done[step.run] = true;
  }
  std::erase_if(found.queue, [&](std::size_t run) { return done[run]; });
}

// The searches read only the runs' places and the texts, not the drawing:
// on a second thread, while this one writes the own labels they find.
void searchLabels(const SearchInput& in, EveryRun&& runs, LabelSearch& found) {
  try {
    {
      // Every run and its boxes serve the searches beside the runs alone:
      // given back before the walk along the runs, which asks as much again.
      const EveryRun every = std::move(runs);
      RunsNearTexts near(every, in.texts);
      searchOwnLabels(in, near, found);
      searchBesideLabels(in, near, found);
    }
    for (std::size_t n = 0; n < in.pending.size(); ++n)
      if (!found.labelled[n]) found.queue.push_back(n);
    if (found.queue.size() < in.pending.size() && !found.queue.empty()) passLabelsAlong(in.pending, found);
  } catch (...) {
    found.ring.end();
    throw;
  }
  found.ring.end();
}

// The searches on a second thread (none to be had: the searches first),
// the own labels written here onto the pending runs in the order they are
// found, as they come; unmapped gets, by run, whether its size is an outer
// diameter no series maps.
void searchAndWriteOwnLabels(const SearchInput& in, EveryRun&& every, GjSegmentArray& pending, LabelWriter& writer,
                             LabelSearch& found, std::vector<bool>& unmapped) {
  const std::size_t runs = pending.size();
  found.resize(runs);
  unmapped.assign(runs, false);
  os::Worker worker;
  auto search = [&] { searchLabels(in, std::move(every), found); };
  if (!worker.start(search)) search();
  for (std::size_t n = runs; n-- > 0;) {
    if (!found.ring.waitFor((runs - 1 - n) / LabelSearch::kChunk)) break;
    if (found.own[n]) unmapped[n] = writer.label(pending[n], *found.own[n]);
  }
  worker.join();
}

// Writes the labels taken beside the runs and passed along them, in one
// sweep over the runs from the last to the first, as the own labels were.
// A label gives a run's data a larger block and frees the one it had; the
// runs' blocks were mostly made in the order of the list, so the old
// blocks of a stretch, half of them freed by the own labels, are freed
// together and the next writes reuse them rather than fresh pages
// (written in the order found, they freed the rest of each stretch's
// blocks only at the end). The runs labelled beside are then listed for the
// user to check, and the sizes no series maps in the order the labels were
// found: own, beside, passed.
void writeFoundLabels(const LabelSearch& found, GjSegmentArray& pending, LabelWriter& writer, PipeNetwork& net,
                      std::vector<bool>& unmapped) {
  const std::size_t runs = pending.size();
  std::vector<const std::wstring*> label(runs, nullptr);
  for (const auto& list : {&found.beside, &found.passed})
    for (const auto& [n, text] : *list) label[n] = text;
  if (const std::size_t count = found.beside.size() + found.passed.size()) {
    Progress progress(L"识别标注", int(count));
    int written = 0;
    for (std::size_t n = runs; n-- > 0;)
      if (label[n]) {
        unmapped[n] = writer.label(pending[n], *label[n]);
        progress.at(++written);
      }
  }
  for (std::size_t n = runs; n-- > 0;)
    if (found.own[n] && unmapped[n]) writer.listUnmapped(pending[n]);
  net.besideLabels.clear();
  for (const auto& [n, beside] : found.beside) {
    const GjSegment& s = pending[n];
    if (unmapped[n]) writer.listUnmapped(s);
    net.besideLabels.push_back(RunEndsText(s.start, s.end) + L" " + s.number);
  }
  for (const auto& [n, passed] : found.passed)
    if (unmapped[n]) writer.listUnmapped(pending[n]);
}

// What a run without a label gets, said with it: its number and the size
// of that number's row, looked up once a component name.
class SizesByName {
 public:
  std::wstring gotByName(const GjSegment& s) {
    auto [it, added] = sizes_.try_emplace(s.name);
    if (added) it->second = sizeOfNameRow(s.name);
    return L"编号" + s.number + (it->second.empty() ? L"，管径取该编号构件表的参数" : L"，管径" + it->second);
  }

 private:
  std::map<std::wstring, std::wstring> sizes_;
};

// Runs that found no label keep a number of their own: the component name
// stands for the placeholder. Each is listed with what it got.
std::vector<bool> nameUnlabelledRuns(const LabelSearch& found, GjSegmentArray& pending, LabelWriter& writer,
                                     SizesByName& sizes, PipeNetwork& net) {
  net.unlabelledRuns = 0;
  net.unlabelledEnds.clear();
  std::vector<bool> unlabelled(pending.size(), false);
  for (std::size_t run : found.queue) {
    GjSegment& s = pending[run];
    if (s.number == kAutoNumber) writer.nameByService(s);
    unlabelled[run] = true;
    ++net.unlabelledRuns;
    net.unlabelledEnds.push_back(RunEndsText(s.start, s.end) + L" → " + sizes.gotByName(s));
  }
  return unlabelled;
}

// A size written beside a run that gives no label ("Φ32", "32mm", "DNxx",
// an inch size without a nominal size), or on a leader pointing at it, is
// named with its layer and handle and what the run got instead.
void listUnusableSizes(const SearchInput& in, const LabelSearch& found, const std::vector<bool>& unlabelled,
                       SizesByName& sizes, PipeNetwork& net) {
  net.unusableLabels.clear();
  const std::vector<LeaderLabel>& leaders = in.texts.leaderLabels();
  // One named size: the run, the text, what the run got and where the text is.
  auto name = [&](std::size_t n, const std::wstring& text, const std::wstring& where) {
    const GjSegment& s = in.pending[n];
    std::wstring got = unlabelled[n] ? sizes.gotByName(s) : L"编号" + s.number;
    double d = 0;
    if (!unlabelled[n] && DiameterOfLabel(s.number, d)) got += L"，管径" + SizeText(d);
    net.unusableLabels.push_back(RunEndsText(s.start, s.end) + L" \"" + text + L"\" → " + got + L" (" + where + L")");
  };
  for (std::size_t n = 0; n < in.pending.size(); ++n) {
    // A leader pointing at the run is named whatever the run took.
    if (const int l = found.unusableLeader[n]; l >= 0)
      name(n, leaders[std::size_t(l)].text, leaders[std::size_t(l)].unusable);
    if (found.labelled[n] || found.reaches[n].noTexts()) continue;
    std::wstring where;
    const std::wstring text = in.texts.unusableSize(found.reaches[n], layerOf(net, in.pending[n]), &where);
    if (!text.empty()) name(n, text, where);
  }
}

}  // namespace

void ApplyDiameterAnnotations(PipeNetwork& net, const DrawingTexts* drawingTexts) {
  ResetPipeSeriesCache();
  const Vector3d t = net.translation();
  EveryRun every = listEveryRun(net, t);
  GjSegmentArray pending = takePending(net);
  std::optional<DrawingTexts> ownTexts;
  const DrawingTexts& texts = drawingTexts ? *drawingTexts : ownTexts.emplace();
  const SearchInput in{pending, texts, net, t};
  LabelWriter writer(net);
  LabelSearch found;
  std::vector<bool> unmapped;
  searchAndWriteOwnLabels(in, std::move(every), pending, writer, found, unmapped);
  writeFoundLabels(found, pending, writer, net, unmapped);
  SizesByName sizes;
  const std::vector<bool> unlabelled = nameUnlabelledRuns(found, pending, writer, sizes, net);
  listUnusableSizes(in, found, unlabelled, sizes, net);
  std::vector<RunReaches>().swap(found.reaches);  // given back before the list is rebuilt
  GjSegmentArray left;
  for (std::size_t run : found.queue) left.push_back(std::move(pending[run]));
  net.allSegments = std::move(left);
}
