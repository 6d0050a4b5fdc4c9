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

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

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

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using geom::Point3d;
using geom::Vector3d;

constexpr const wchar_t* kDiameterKey = L"公称管径D_0(mm)";
// Runs join when they lie on one line within 5 degrees (this is its sine)
// and 1.0 of each other, as the geometry library's collinearity test has it.
constexpr double kJoinAngleSine = 0.0871557427;
constexpr double kJoinLineDistance = 1.0;


Point3d moved(const Point3d& p, const Vector3d& t) { return {p.x + t.x, p.y + t.y, p.z + t.z}; }

// Progress on the status bar for the time of one pass.
class Progress {
 public:
  Progress(const wchar_t* label, int max) { ed::setStatusBarProgressMeter(label, 0, max); }
  ~Progress() { ed::restoreStatusBar(); }
  void at(int pos) { ed::setStatusBarProgressMeterPos(pos); }
};

cad::ObjectId createRun(const std::wstring& name, const std::wstring& number, const Point3d& a, const Point3d& b,
                        int vertical, double bulge = 0.0) {
  cad::ObjectId id;
  CreateLinearGjEntity(id, name, number, a, b, vertical ? 0.0 : bulge, vertical);
  return id;
}

cad::ObjectId createRun(const GjSegment& like, const Point3d& a, const Point3d& b, int vertical,
                        double bulge = 0.0) {
  return createRun(like.name, like.number, a, b, vertical, bulge);
}

// The plan reach along which two collinear runs share their line: the
// length of the overlap of b on a (0 or less when they do not overlap).
double sharedLength(const Point3d& as, const Point3d& ae, const Point3d& bs, const Point3d& be) {
  const Vector3d d = ae - as;
  const double len = d.length();
  if (len < 1e-9) return 0;
  const Vector3d u = d * (1.0 / len);
  const double t0 = (bs - as).dot(u), t1 = (be - as).dot(u);
  return std::min(len, std::max(t0, t1)) - std::max(0.0, std::min(t0, t1));
}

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

// The size lines of one labelling pass by the run's layer, its size and
// whether the size is an outer diameter: most runs of a drawing share a few
// layers and sizes, so the pipe series is read once for each, and so are
// the records the lines are written as.
class SizeLinesOf {
 public:
  struct Lines {
    StringArray lines;
    cad::ValueChain records;  // the lines as a group's records (no trailing empty line)
  };
  const Lines& operator()(const std::wstring& layer, double size, bool outer) {
    auto [it, added] = known_.try_emplace(Key{layer, size, outer});
    if (added) {
      it->second.lines = PipeSizeLines(LibraryMaterialOf(layer), size, outer);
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

bool startsWith(std::wstring_view text, std::wstring_view head) { return text.substr(0, head.size()) == head; }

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

// Writes the label as the run's number and its diameter line (the other
// attribute lines and the special data stay). False when the write failed.
// The groups written are taken out and set again at the end of the run's
// data, the number first, in one write.
bool relabel(cad::ObjectId id, const std::wstring& label, const double* diameter, SizeLinesOf& sizeLines) {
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
    const bool outer = label.size() > 2 && std::towlower(label[0]) == L'd' && std::towlower(label[1]) == L'e';
    if (const auto* ent = cad::cast<cad::Entity>(obj.get()))
      sizes = &sizeLines(*ent, *diameter, outer);
    else
      sizes = &sizeLines(std::wstring(), *diameter, outer);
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
    if (!label.empty()) chain.emplace_back(cad::xd::kString, sizeLines.label(label));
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

// A print of a list's ends, to tell a list kept with its boxes unchanged.
std::uint64_t printOfEnds(const GjSegmentArray& list) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  };
  for (const GjSegment& s : list)
    for (const Point3d* p : {&s.start, &s.end}) {
      mix(p->x);
      mix(p->y);
      mix(p->z);
    }
  return h;
}

// Keeps the boxes a pass's index made of a list for the next pass over it.
void keepBoxes(PipeNetwork& net, SegmentIndex& index, GjSegmentArray& list) {
  net.keptBoxes = {};
  std::vector<std::size_t> slots;
  PlanBoxGrid boxes = index.take(list, slots);
  if (list.empty()) return;
  net.keptBoxes = {list.data(), list.size(), printOfEnds(list), std::make_shared<PlanBoxGrid>(std::move(boxes)),
                   nullptr, std::move(slots)};
}

// The same for an index whose runs are filed by their lines: the index
// itself is kept, its segments moved out, rather than its boxes filed in a
// grid anew.
void keepIndex(PipeNetwork& net, SegmentIndex&& index, GjSegmentArray& list) {
  net.keptBoxes = {};
  std::vector<std::size_t> slots;
  index.takeSegments(list, slots);
  if (list.empty()) return;
  net.keptBoxes = {list.data(), list.size(), printOfEnds(list), nullptr,
                   std::make_shared<SegmentIndex>(std::move(index)), std::move(slots)};
}

// The boxes kept of this list, when they are its boxes (they are then given
// up, and the caller has them); false otherwise.
bool takeKeptBoxes(PipeNetwork& net, const GjSegmentArray& list, KeptBoxes& out) {
  KeptBoxes& kept = net.keptBoxes;
  if ((!kept.boxes && !kept.index) || list.empty() || kept.first != list.data() || kept.size != list.size() ||
      kept.print != printOfEnds(list))
    return false;
  out = std::move(kept);
  kept = {};
  return true;
}

// The kept boxes of this list for an index of it, when they are filed under
// its places; nothing otherwise.
std::optional<PlanBoxGrid> keptBoxesOf(PipeNetwork& net, const GjSegmentArray& list) {
  KeptBoxes kept;
  if (!takeKeptBoxes(net, list, kept) || !kept.boxes || !kept.slots.empty()) return std::nullopt;
  return std::optional<PlanBoxGrid>(std::move(*kept.boxes));
}

// A run made from another keeps the other's source layer.
void inheritLayer(PipeNetwork& net, cad::ObjectId from, cad::ObjectId to) {
  if (const std::uint32_t* layer = net.sourceLayers.find(from)) net.sourceLayers.set(to, *layer);
}

}  // namespace

const wchar_t* FixtureCategories(NetworkVariant v) {
  return GjFixtureCategories(v == NetworkVariant::Pipe ? GjDiscipline::Plumbing : GjDiscipline::Hvac);
}

int FindSegmentIndex(const GjSegmentArray& segments, cad::ObjectId id) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].id == id) return int(i);
  return -1;
}

bool DiameterOfLabel(const std::wstring& label, double& diameter) {
  return ReadLabelSize(label, diameter) == LabelSize::Read;
}

namespace {

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isInchMark(wchar_t c) { return c == L'"' || c == L'\u2033' || c == L'\u201D'; }

// The value of a vulgar fraction character (½ ¼ ¾), 0 for any other.
double vulgarFraction(wchar_t c) {
  switch (c) {
    case L'\u00BD': return 0.5;
    case L'\u00BC': return 0.25;
    case L'\u00BE': return 0.75;
    default: return 0;
  }
}

// Reads digits at i; false when there are none.
bool readWhole(const std::wstring& t, std::size_t& i, long& value) {
  const std::size_t start = i;
  value = 0;
  while (i < t.size() && isDigit(t[i]) && i - start < 6) value = value * 10 + (t[i++] - L'0');
  return i > start && !(i < t.size() && isDigit(t[i]));
}

// A fraction of an inch "a/b" at i (b 2, 4, 8 or 16); false when there is
// none.
bool readFraction(const std::wstring& t, std::size_t& i, double& value) {
  std::size_t j = i;
  long a = 0, b = 0;
  if (!readWhole(t, j, a) || j >= t.size() || t[j] != L'/') return false;
  ++j;
  if (!readWhole(t, j, b) || (b != 2 && b != 4 && b != 8 && b != 16)) return false;
  value = double(a) / double(b);
  i = j;
  return true;
}

// The part of a label after "DN" or "de" (either case), or the label.
std::wstring afterPrefix(const std::wstring& label) {
  if (label.size() >= 2) {
    const wchar_t a = wchar_t(std::towupper(label[0])), b = wchar_t(std::towupper(label[1]));
    if ((a == L'D' && b == L'N') || (a == L'D' && b == L'E')) return label.substr(2);
  }
  return label;
}

bool isDeLabel(const std::wstring& label) {
  return label.size() >= 2 && std::towupper(label[0]) == L'D' && std::towupper(label[1]) == L'E';
}

}  // namespace

bool ParseInchSize(const std::wstring& text, double& inches) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  double value = 0, part = 0;
  bool fraction = false;
  long whole = 0;
  if (readFraction(text, i, part)) {
    value = part;
    fraction = true;
  } else if (readWhole(text, i, whole)) {
    value = double(whole);
    if (i < text.size() && vulgarFraction(text[i]) > 0) {
      value += vulgarFraction(text[i++]);
      fraction = true;
    } else if (i + 1 < text.size() && (text[i] == L'-' || text[i] == L' ')) {
      std::size_t j = i + 1;
      if (readFraction(text, j, part)) {
        value += part;
        fraction = true;
        i = j;
      }
    }
  } else if (i < text.size() && vulgarFraction(text[i]) > 0) {
    value = vulgarFraction(text[i++]);
    fraction = true;
  } else {
    return false;
  }
  bool mark = false;
  if (i < text.size() && isInchMark(text[i])) {
    mark = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == L'\'' && text[i + 1] == L'\'') {
    mark = true;
    i += 2;
  }
  // A number that goes on (a decimal point, more letters) is no inch size.
  if (!mark && i < text.size() && (text[i] == L'.' || std::iswalnum(wint_t(text[i])))) return false;
  if (!mark && !fraction) return false;
  if (!(value > 0)) return false;
  inches = value;
  return true;
}

double NominalSizeOfInches(double inches) {
  static const std::pair<double, double> table[] = {{0.5, 15},  {0.75, 20}, {1, 25},   {1.25, 32}, {1.5, 40},
                                                    {2, 50},    {2.5, 65},  {3, 80},   {4, 100},   {5, 125},
                                                    {6, 150},   {8, 200},   {10, 250}, {12, 300}};
  for (const auto& [in, dn] : table)
    if (std::fabs(inches - in) < 1e-9) return dn;
  return 0;
}

LabelSize ReadLabelSize(const std::wstring& label, double& diameter) {
  double inches = 0;
  if (ParseInchSize(afterPrefix(label), inches)) {
    const double dn = NominalSizeOfInches(inches);
    if (dn <= 0 || isDeLabel(label)) return LabelSize::Unreadable;
    diameter = dn;
    return LabelSize::Read;
  }
  const auto digit = label.find_first_of(L"0123456789");
  if (digit == std::wstring::npos) return LabelSize::None;
  const double d = std::wcstod(label.c_str() + digit, nullptr);
  if (!(d > 0)) return LabelSize::None;
  diameter = d;
  return LabelSize::Read;
}

bool IsBareInchLabel(const std::wstring& text) {
  double inches = 0;
  return !text.empty() && (isDigit(text[0]) || vulgarFraction(text[0]) > 0) &&
         ParseInchSize(text.substr(0, LabelEnd(text, 0)), inches);
}

std::size_t LabelEnd(const std::wstring& text, std::size_t from) {
  const std::size_t cut = text.find_first_of(L" =", from);
  if (cut == std::wstring::npos || text[cut] != L' ' || cut == from) return cut;
  // "DN1 1/4\"": the fraction after the blank belongs to the size.
  std::size_t j = cut + 1;
  double part = 0;
  if (cut > 0 && isDigit(text[cut - 1]) && readFraction(text, j, part)) {
    if (j < text.size() && isInchMark(text[j])) ++j;
    return text.find_first_of(L" =", j);
  }
  return cut;
}

bool IsUnusableSizeText(const std::wstring& text) {
  const std::wstring token = text.substr(0, LabelEnd(text, 0));
  if (token.empty()) return false;
  double size = 0;
  const bool prefixed = afterPrefix(token).size() < token.size();
  if (prefixed || IsBareInchLabel(token)) return ReadLabelSize(token, size) == LabelSize::Unreadable;
  // Another sign before the number: Φ, φ, ∅, "D" or "Dg" (either case);
  // or a number in millimetres ("32mm").
  std::size_t i = 0;
  if (token[0] == L'\u03A6' || token[0] == L'\u03C6' || token[0] == L'\u2205') {
    i = 1;
  } else if (std::towupper(token[0]) == L'D') {
    i = token.size() > 1 && std::towupper(token[1]) == L'G' ? 2 : 1;
  }
  const std::size_t numberAt = i;
  while (i < token.size() && (isDigit(token[i]) || token[i] == L'.')) ++i;
  if (i == numberAt || !isDigit(token[numberAt])) return false;
  const std::wstring unit = token.substr(i);
  if (unit == L"mm" || unit == L"MM") return true;
  return numberAt > 0 && unit.empty();
}

std::wstring SizeText(double size) {
  std::wstring text = FormatNumber(size, 5);
  if (text.find(L'.') != std::wstring::npos) {
    while (!text.empty() && text.back() == L'0') text.pop_back();
    if (!text.empty() && text.back() == L'.') text.pop_back();
  }
  return text;
}

std::wstring RunEndsText(const geom::Point3d& a, const geom::Point3d& b) {
  return L"(" + FormatNumber(a.x, 0) + L"," + FormatNumber(a.y, 0) + L")-(" + FormatNumber(b.x, 0) + L"," +
         FormatNumber(b.y, 0) + L")";
}

void PrintRunList(const std::wstring& head, const StringArray& runs) {
  if (runs.empty()) return;
  ed::printText(L"\n" + std::to_wstring(runs.size()) + head);
  const std::size_t shown = std::min<std::size_t>(runs.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) ed::printText(L"\n  " + runs[i]);
  if (shown < runs.size()) ed::printText(L"\n  ……另有" + std::to_wstring(runs.size() - shown) + L"段");
}

double RunBulge(const PipeNetwork& net, cad::ObjectId id) {
  auto it = net.bulges.find(id);
  return it == net.bulges.end() ? 0.0 : it->second;
}

bool RunBends(const PipeNetwork& net, cad::ObjectId id) {
  return RunBulge(net, id) != 0.0 || (!net.curvePieces.empty() && net.curvePieces.count(id));
}

std::unordered_set<cad::ObjectId> CurveContinuations(const PipeNetwork& net) {
  std::unordered_set<cad::ObjectId> out;
  for (const auto& [id, piece] : net.curvePieces)
    if (piece.innerStart) out.insert(id);
  return out;
}

void ReportSkippedSources(const std::map<std::wstring, int>& kinds) {
  int total = 0;
  std::wstring what;
  for (const auto& [kind, count] : kinds) {
    total += count;
    what += L" " + kind + L" " + std::to_wstring(count) + L"个";
  }
  if (total > 0) ed::printText(L"\n" + std::to_wstring(total) + L"个实体不是可转换的类型，未转换:" + what);
}

void CollectLinearComponents(PipeNetwork& net, const StringArray& names) {
  ed::SelSet ss = 0;
  if (ed::ssGet(L"X", {}, {}, ss) != ed::kNormal) return;
  const cad::ObjectIdArray ids = ed::ssIds(ss);  // the whole set at once
  ed::ssFree(ss);
  auto named = [&](const std::wstring& layer) { return std::find(names.begin(), names.end(), layer) != names.end(); };
  // Whether a layer is one of the names, found once a layer record.
  std::unordered_map<cad::ObjectId, bool> layerNamed;
  for (cad::ObjectId id : ids) {
    std::wstring layer;
    {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      const cad::ObjectId layerId = ent->layerId();
      bool isNamed;
      if (layerId.isNull()) {
        layer = ent->layer();
        isNamed = named(layer);
      } else {
        const auto [it, added] = layerNamed.try_emplace(layerId, false);
        if (added) it->second = named(ent->layer());
        isNamed = it->second;
        if (isNamed) layer = ent->layer();
      }
      if (!isNamed) {
        // A riser of another service (a riser is a block reference) is
        // listed apart: the riser pass sees it at its fixture.
        if (!cad::cast<cad::BlockReference>(ent.get())) continue;
        if (layer.empty()) layer = ent->layer();
        ent.close();
        Point3d s, e;
        if (GetGjKind(id) != L"立管" || !GetGjEndPoints3d(id, s, e)) continue;
        net.otherRisers.emplace_back(id, s, e, layer, std::wstring());
        continue;
      }
    }
    const std::wstring kind = GetGjKind(id);
    if (kind != L"斜管" && kind != L"立管" && kind != L"贯通管") continue;
    Point3d s, e;
    if (!GetGjEndPoints3d(id, s, e)) continue;
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (kind == L"斜管") {
      cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
      if (pl && pl->numVerts() >= 2) {
        const double bulge = pl->bulgeAt(0);
        if (bulge != 0.0) net.bulges[id] = bulge;
      }
    }
    net.allSegments.emplace_back(id, s, e, layer, number);
  }
}

// ---------------------------------------------------------------------------
// Recognition
// ---------------------------------------------------------------------------

namespace {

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

// ---------------------------------------------------------------------------
// Auto-connect
// ---------------------------------------------------------------------------

namespace {

// The slots of the runs that may join A: every run that lies on A's line
// and comes within the gap limit of it (or shares a stretch of it) is among
// them. Such a run starts within 1 of the line and runs along it within 5
// degrees; for a level run along a plan axis its box then meets the strip
// of the line from the gap limit before A to the gap limit after it, 1 to
// either side (its start is within 1 of the line, and it reaches that
// stretch of the line's length), so only that strip is looked at. For any
// other run, the box of A grown by the gap limit.
std::vector<std::size_t> joinCandidates(const SegmentIndex& all, const GjSegment& a, double gapLimit) {
  const bool level = a.start.z == a.end.z;
  const bool alongX = a.start.y == a.end.y && a.start.x != a.end.x;
  const bool alongY = a.start.x == a.end.x && a.start.y != a.end.y;
  if (!level || !(alongX || alongY)) return all.queryAlong(a.start, a.end, gapLimit);
  // Room for rounding on every side.
  constexpr double kSlack = 2.0;
  const double reach = gapLimit + kSlack;
  Point3d p = a.start, q = a.end;
  if (alongX) {
    p.x = std::min(a.start.x, a.end.x) - reach;
    q.x = std::max(a.start.x, a.end.x) + reach;
  } else {
    p.y = std::min(a.start.y, a.end.y) - reach;
    q.y = std::max(a.start.y, a.end.y) + reach;
  }
  return all.queryAlong(p, q, kSlack);
}

}  // namespace

void AutoConnectPipes(PipeNetwork& net) {
  // The queue holds places of runs: below base one of held (the new runs
  // kept apart), from base on a slot of all (less base). New runs that are
  // the end of the list, as the conversion hands them over, wait by their
  // slots there rather than as a second copy.
  const bool moved = net.newAtEnd > 0 && net.newSegments.empty();
  const std::size_t count = moved ? std::min(net.newAtEnd, net.allSegments.size()) : net.newSegments.size();
  const bool atEnd = moved || (count <= net.allSegments.size() &&
                               std::equal(net.newSegments.begin(), net.newSegments.end(),
                                          net.allSegments.end() - std::ptrdiff_t(count)));
  net.newAtEnd = 0;
  GjSegmentArray held;
  if (!atEnd) held = std::move(net.newSegments);
  net.newSegments = {};
  // The runs along the plan axes are found by their lines: joining a line's
  // pieces one by one then costs a few look-ups a join, not a walk along the
  // run it has grown to. The boxes recognition kept are not needed.
  net.keptBoxes = {};
  // Every join takes at least one run out of the list and appends one: room
  // for as many appends as there are runs keeps the list from moving.
  const std::size_t room = 2 * net.allSegments.size();
  SegmentIndex all(std::move(net.allSegments), SegmentIndex::ByLines{&net.bulges, room});
  const std::size_t base = held.size();
  auto runAt = [&](std::size_t place) -> const GjSegment& { return place < base ? held[place] : all.at(place - base); };
  // The queue: the places in turn from head on; a joined run is appended.
  std::vector<std::size_t> queue;
  queue.reserve(2 * count);
  std::size_t head = 0;
  for (std::size_t i = 0; i < count; ++i) queue.push_back(atEnd ? all.slotCount() - count + i : i);
  // The queue's entries by id, to take a joined B out of it: how often each
  // id waits in the queue, and how many of its entries are to be passed over.
  struct Waiting {
    int queued = 0, dropped = 0;
  };
  IdTable<Waiting> waiting;
  for (std::size_t place : queue) ++waiting[runAt(place).id].queued;
  // When no id is listed twice, a run of the list is found by the slot it
  // was read from, without the index's map by id (the runs appended are new
  // entities: the ids stay apart).
  bool idsApart = true;
  {
    IdTable<char> listed;
    for (std::size_t slot = 0; slot < all.slotCount() && idsApart; ++slot) {
      char& seen = listed[all.at(slot).id];
      idsApart = !seen;
      seen = 1;
    }
  }
  // The first live slot of the id, known to be the slot read from when
  // read from the list.
  auto slotOf = [&](cad::ObjectId id, std::size_t readFrom, bool fromList) -> long {
    if (idsApart && fromList) return all.alive(readFrom) && all.at(readFrom).id == id ? long(readFrom) : -1;
    return all.find(id);
  };
  Progress progress(L"自动连接", int(queue.size()));
  const int total = int(queue.size());
  const bool pipe = net.variant == NetworkVariant::Pipe;
  while (head < queue.size()) {
    // Appending to all may move its list: A is not read after the append
    // below.
    const std::size_t aPlace = queue[head++];
    const GjSegment& a = runAt(aPlace);
    Waiting& w = waiting[a.id];
    --w.queued;
    progress.at(total - int(queue.size() - head));
    if (w.dropped > 0) {
      --w.dropped;
      continue;
    }
    if (a.id.isErased()) continue;  // a join before took it away
    if (all.size() == 0) continue;
    // An arc or a curve keeps its ends: it is never joined into a straight run.
    if (RunBends(net, a.id)) continue;
    const auto slots = joinCandidates(all, a, net.gapLimit);
    const geom::LineSeg3d aLine(a.start, a.end);
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      const std::size_t slot = *it;
      if (!all.alive(slot)) continue;
      // Read before the list changes: B's slot is only taken out, never moved.
      const GjSegment& b = all.at(slot);
      // The cheap test first: most runs near A are not on its line.
      if (b.id == a.id || !aLine.isColinearWithin({b.start, b.end}, kJoinAngleSine, kJoinLineDistance)) continue;
      if (b.name != a.name || RunBends(net, b.id)) continue;
      // Collinear runs that share a stretch of their line are one pipe
      // drawn twice: they merge end to end whatever the gap rule says, so
      // the shared stretch counts once.
      const bool overlapping = sharedLength(a.start, a.end, b.start, b.end) > 1.0;
      // The ends the gap lies between, then (for a pair that joins) the
      // ends of the joined run.
      Point3d ja, jb, p, q;
      const bool anyEnds = pipe || overlapping;
      if (anyEnds) {
        const Point3d pairs[4][2] = {{a.start, b.start}, {a.start, b.end}, {a.end, b.start}, {a.end, b.end}};
        double best = -1;
        for (const auto& pr : pairs) {
          const double d = pr[0].distanceTo(pr[1]);
          if (best < 0 || d < best) {
            best = d;
            ja = pr[0];
            jb = pr[1];
          }
        }
      } else {
        ja = a.end.distanceTo(b.start) > a.start.distanceTo(b.start) ? a.start : a.end;
        jb = b.end.distanceTo(ja) > b.start.distanceTo(ja) ? b.start : b.end;
      }
      const double gap = ja.distanceTo(jb);
      if (!overlapping && !(gap > 10.0 && gap < net.gapLimit)) continue;
      if (anyEnds) {
        const Point3d pts[4] = {a.start, a.end, b.start, b.end};
        const int order[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        double far = -1;
        for (const auto& o : order) {
          const double d = pts[o[0]].distanceTo(pts[o[1]]);
          if (d > far) {
            far = d;
            p = pts[o[0]];
            q = pts[o[1]];
          }
        }
      } else {
        p = a.end.distanceTo(b.start) < a.start.distanceTo(b.start) ? a.start : a.end;
        q = b.end.distanceTo(p) < b.start.distanceTo(p) ? b.start : b.end;
      }
      const int vertical = p.planDistanceTo(q) < 1.0 ? 1 : 0;
      // The joined run keeps A's number, or B's when A still waits for a
      // label of the drawing.
      GjSegment joined(cad::ObjectId(), p, q, a.name, a.number == kAutoNumber ? b.number : a.number);
      if (pipe || overlapping) {
        // A kinked join need not cover A and B by the overlap rule: make the
        // new run first and erase the two it replaces explicitly.
        joined.id = createRun(joined, p, q, vertical);
        if (joined.id.isNull()) continue;
        for (cad::ObjectId old : {a.id, b.id}) {
          long s = slotOf(old, old == b.id ? slot : aPlace - base, old == b.id || aPlace >= base);
          if (s >= 0) all.remove(std::size_t(s));
          EraseEntity(old);
        }
        RemoveOverlappedIndexed(all, p, q, 0.0, &net.bulges);  // third runs lying on the join
      } else {
        joined.id = createRun(joined, p, q, vertical);
        if (joined.id.isNull()) continue;
        all.remove(slot);
        EraseEntity(b.id);
        long s = slotOf(a.id, aPlace - base, aPlace >= base);
        if (s >= 0) all.remove(std::size_t(s));
        EraseEntity(a.id);
      }
      // B leaves the queue when it is still waiting there.
      if (Waiting* wb = waiting.find(b.id); wb && wb->queued > 0) {
        ++wb->dropped;
        --wb->queued;
      }
      net.made.insert(joined.id);
      inheritLayer(net, a.id, joined.id);
      const cad::ObjectId joinedId = joined.id;
      queue.push_back(base + all.append(std::move(joined)));
      ++waiting[joinedId].queued;
      break;
    }
  }
  // The index waits for the crossings.
  keepIndex(net, std::move(all), net.allSegments);
  net.newSegments.clear();
}

// ---------------------------------------------------------------------------
// Risers at fixtures
// ---------------------------------------------------------------------------

namespace {

struct Fixture {
  GjNode node;
  // The services (component names) whose runs reach the fixture or whose
  // risers serve it already, and those of them served.
  std::vector<std::wstring> services, served;
  bool isServed(const std::wstring& name) const {
    return std::find(served.begin(), served.end(), name) != served.end();
  }
  void add(std::vector<std::wstring>& list, const std::wstring& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
};

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using FixtureValue = std::pair<BBox, std::size_t>;

}  // namespace

void GenerateRisersAtFixtures(PipeNetwork& net) {
  StringArray types;
  ExpandGjCategories(FixtureCategories(net.variant), types);
  // The fixtures: the entities on each type's layer, type after type, each
  // type's in drawing order.
  auto selectOnLayer = [](const std::wstring& pattern, cad::ObjectIdArray& out) {
    ed::SelSet ss = 0;
    if (ed::ssGet(L"X", {}, {cad::TypedValue(8, pattern)}, ss) != ed::kNormal) return;
    cad::ObjectIdArray some;
    SSToIds(ss, some);
    ed::ssFree(ss);
    out.insert(out.end(), some.begin(), some.end());
  };
  cad::ObjectIdArray ids;
  for (const auto& type : types) SetLayerOff(type, false, nullptr);
  const bool plainNames = std::all_of(types.begin(), types.end(), [](const std::wstring& type) {
    return !type.empty() && type.find_first_of(L"*?#@.~[]`,") == std::wstring::npos;
  });
  // A drawing without a layer of any fixture type holds no fixture: the pass
  // then looks at nothing (no walk over the drawing, no index of the runs).
  cad::Database* db = ed::curDatabase();
  const bool anyLayer = !plainNames || std::any_of(types.begin(), types.end(), [&](const std::wstring& type) {
                          return !db || !db->layerId(type).isNull();
                        });
  if (!anyLayer) {
    Progress progress(L"生成立管", int(net.allSegments.size()));
    return;
  }
  if (plainNames && !types.empty()) {
    // One walk over the drawing for every type (a pattern of alternatives),
    // its entities then sorted out type by type.
    cad::ObjectIdArray candidates;
    selectOnLayer(JoinCommaList(types), candidates);
    // Each candidate's layer read once, filed under the types of that name
    // (names compare as the selection compares them, letters in any case).
    std::unordered_map<std::wstring, std::vector<std::size_t>> typesNamed;
    for (std::size_t t = 0; t < types.size(); ++t) typesNamed[cad::foldName(types[t])].push_back(t);
    std::vector<cad::ObjectIdArray> ofType(types.size());
    for (cad::ObjectId id : candidates) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      auto it = typesNamed.find(cad::foldName(ent->layer()));
      if (it == typesNamed.end()) continue;
      for (std::size_t t : it->second) ofType[t].push_back(id);
    }
    std::wstring lastFound;
    for (std::size_t t = 0; t < types.size(); ++t) {
      ids.insert(ids.end(), ofType[t].begin(), ofType[t].end());
      if (!ofType[t].empty()) lastFound = types[t];
    }
    // The previous selection stays what a selection per type leaves: the
    // last type's that found something.
    if (!lastFound.empty()) {
      cad::ObjectIdArray again;
      selectOnLayer(lastFound, again);
    }
  } else {
    for (const auto& type : types) selectOnLayer(type, ids);
  }
  // The entities of each fixture component (block, edge lines, labels) by
  // the handle of its primary entity, to move a fixture whole.
  std::unordered_map<std::wstring, cad::ObjectIdArray> parts;
  {
    StringArray layers;
    for (const auto& type : types)
      for (const wchar_t* suffix : {L"", kEdgeLayerSuffix, kLabelLayerSuffix}) layers.push_back(type + suffix);
    cad::ObjectIdArray all;
    if (!layers.empty()) CollectIdsByLayerAndNumber(JoinCommaList(layers), L"", all, nullptr);
    for (cad::ObjectId id : all) {
      std::wstring number;
      StringArray attrs;
      GetGjNumberAndAttrs(id, number, attrs);
      if (!attrs.empty()) parts[attrs.front()].push_back(id);
    }
  }
  std::vector<Fixture> fixtures;
  for (cad::ObjectId id : ids) {
    Point3d pos;
    if (!IsPointGj(id, pos)) continue;
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) continue;
    Fixture f;
    f.node.id = id;
    f.node.position = pos;
    cad::Extents3d ext;
    if (ref->getGeomExtents(ext) == cad::Status::Ok && ext.isValid()) {
      f.node.boxMin = ext.minPoint;
      f.node.boxMax = ext.maxPoint;
    } else {
      f.node.boxMin = {pos.x - 300, pos.y - 300, 0};
      f.node.boxMax = {pos.x + 300, pos.y + 300, 0};
    }
    fixtures.push_back(f);
  }
  if (fixtures.empty()) {
    Progress progress(L"生成立管", int(net.allSegments.size()));
    return;
  }
  // Fixtures by insertion point, and by the reach of their boxes.
  std::vector<FixtureValue> atPoint, reach;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const GjNode& n = fixtures[i].node;
    atPoint.emplace_back(BBox(BPoint(n.position.x, n.position.y), BPoint(n.position.x, n.position.y)), i);
    const Point3d c = n.boxMin + (n.boxMax - n.boxMin) * 0.5;
    const double r = n.boxMin.distanceTo(n.boxMax) / 2 + 30.0;
    reach.emplace_back(BBox(BPoint(c.x - r, c.y - r), BPoint(c.x + r, c.y + r)), i);
  }
  bgi::rtree<FixtureValue, bgi::rstar<16>> pointTree(atPoint.begin(), atPoint.end());
  bgi::rtree<FixtureValue, bgi::rstar<16>> reachTree(reach.begin(), reach.end());
  auto queryFixtures = [&](const auto& tree, double x0, double y0, double x1, double y1) {
    std::vector<FixtureValue> hits;
    tree.query(bgi::intersects(BBox(BPoint(std::min(x0, x1), std::min(y0, y1)), BPoint(std::max(x0, x1), std::max(y0, y1)))),
               std::back_inserter(hits));
    std::vector<std::size_t> out;
    for (const auto& h : hits) out.push_back(h.second);
    std::sort(out.begin(), out.end());
    return out;
  };

  // Fixtures that already have a riser of a service, of the converted
  // names or of any other: each riser serves the first fixture that its
  // service has not served and whose insertion point lies within 100 of its
  // ends, or else the nearest such fixture it stands beside where a branch
  // ends, one of its ends at the fixture's elevation.
  auto centreOf = [](const GjNode& n) { return n.boxMin + (n.boxMax - n.boxMin) * 0.5; };
  for (const GjSegmentArray* list : {&net.allSegments, &net.otherRisers})
    for (const GjSegment& s : *list) {
      if (s.start.planDistanceTo(s.end) >= 1.0) continue;
      Fixture* serves = nullptr;
      for (std::size_t i :
           queryFixtures(pointTree, s.start.x - 100, s.start.y - 100, s.start.x + 100, s.start.y + 100)) {
        Fixture& f = fixtures[i];
        const Point3d& p = f.node.position;
        if (f.isServed(s.name) || !(p.distanceTo(s.start) < 100.0 || p.distanceTo(s.end) < 100.0)) continue;
        serves = &f;
        break;
      }
      if (!serves) {
        double nearest = 0;
        for (std::size_t i : queryFixtures(reachTree, s.start.x, s.start.y, s.start.x, s.start.y)) {
          Fixture& f = fixtures[i];
          const GjNode& n = f.node;
          if (f.isServed(s.name) || (std::fabs(s.start.z - n.position.z) >= 1.0 && std::fabs(s.end.z - n.position.z) >= 1.0))
            continue;
          const Point3d c = centreOf(n);
          const double d = std::hypot(s.start.x - c.x, s.start.y - c.y);
          if (d > n.boxMin.distanceTo(n.boxMax) / 2 + 30.0 || (serves && d >= nearest)) continue;
          serves = &f;
          nearest = d;
        }
      }
      if (!serves) continue;
      serves->add(serves->served, s.name);
      serves->add(serves->services, s.name);
    }
  // The plan point of a run nearest to a fixture's centre, when the fixture
  // lies within reach of the run.
  auto reachOf = [](const GjNode& n, const Point3d& ls, const Point3d& le, Point3d& k) {
    const Point3d centre = n.boxMin + (n.boxMax - n.boxMin) * 0.5;
    const Point3d c0(centre.x, centre.y, 0);
    const Vector3d dir = le - ls;
    const double u = std::clamp((c0 - ls).dot(dir) / dir.dot(dir), 0.0, 1.0);
    k = ls + dir * u;
    return c0.distanceTo(k) <= n.boxMin.distanceTo(n.boxMax) / 2 + 30.0;
  };
  // The services that reach each fixture (a basin's supply and drainage, a
  // hot and a cold supply). Each service's riser stands where its own run
  // ends, as drawn, so that the services stay apart and a service converted
  // on its own gets the riser it gets with the others. A fixture beside the
  // middle of a run moves onto the run only when no other service reaches
  // it.
  for (const GjSegment& s : net.allSegments) {
    if (s.start.planDistanceTo(s.end) < 1.0) continue;
    const Point3d ls(s.start.x, s.start.y, 0), le(s.end.x, s.end.y, 0);
    for (std::size_t i : queryFixtures(reachTree, ls.x, ls.y, le.x, le.y)) {
      Point3d k;
      if (reachOf(fixtures[i].node, ls, le, k)) fixtures[i].add(fixtures[i].services, s.name);
    }
  }

  SegmentIndex all(std::move(net.allSegments)), risers;
  Progress progress(L"生成立管", int(all.slotCount()));
  const std::size_t runs = all.slotCount();
  for (std::size_t slot = 0; slot < runs; ++slot) {
    progress.at(int(slot));
    if (!all.alive(slot)) continue;
    const GjSegment original = all.at(slot);
    const double length = original.start.planDistanceTo(original.end);
    if (length < 1.0) continue;
    const Point3d ls(original.start.x, original.start.y, 0), le(original.end.x, original.end.y, 0);
    for (std::size_t i : queryFixtures(reachTree, ls.x, ls.y, le.x, le.y)) {
      Fixture& fixture = fixtures[i];
      if (fixture.isServed(original.name) || !all.alive(slot)) continue;
      const GjNode& n = fixture.node;
      Point3d k;
      if (!reachOf(n, ls, le, k)) continue;
      const Point3d& np = n.position;
      const bool shared = fixture.services.size() > 1;
      // The ends where a piece of a curve meets the next are no ends of the
      // pipe: a fixture there waits for the curve's own end.
      const PipeNetwork::CurvePiece* piece = nullptr;
      if (!net.curvePieces.empty())
        if (auto it = net.curvePieces.find(original.id); it != net.curvePieces.end()) piece = &it->second;
      Point3d rs, re;
      int where;  // 0 start, 1 end, 2 middle
      if (k.distanceTo(ls) < 10.0) {
        if (piece && piece->innerStart) continue;
        where = 0;
        rs = original.start;
        re = Point3d(rs.x, rs.y, np.z);
      } else if (k.distanceTo(le) < 10.0) {
        if (piece && piece->innerEnd) continue;
        where = 1;
        re = original.end;
        rs = Point3d(re.x, re.y, np.z);
      } else {
        where = 2;
        const double zk = original.start.z + (original.end.z - original.start.z) * k.distanceTo(ls) / length;
        rs = {k.x, k.y, zk};
        re = {k.x, k.y, np.z};
      }
      // An arc or a curve meets a fixture only at its ends.
      if (where == 2 && RunBends(net, original.id)) continue;
      if (!RemoveOverlappedIndexed(all, rs, re, 0.0, &net.bulges) ||
          !RemoveOverlappedIndexed(risers, rs, re, 0.0, &net.bulges))
        continue;
      GjSegment riser(cad::ObjectId(), rs, re, original.name, original.number);
      riser.id = createRun(riser, rs, re, 1);
      if (!riser.id.isNull()) {
        net.made.insert(riser.id);
        inheritLayer(net, original.id, riser.id);
        risers.append(riser);
      }
      if (where == 2 && !shared && !riser.id.isNull()) {
        // The fixture moves onto the run with its edge lines and labels.
        const Vector3d offset(k.x - np.x, k.y - np.y, 0);
        auto whole = parts.find(GetHandleText(n.id));
        if (whole == parts.end())
          MoveEntity(n.id, offset);
        else
          for (cad::ObjectId part : whole->second) MoveEntity(part, offset);
      }
      fixture.add(fixture.served, original.name);
    }
  }
  net.allSegments = all.take();
  GjSegmentArray made = risers.take();
  net.allSegments.insert(net.allSegments.end(), made.begin(), made.end());
}

// ---------------------------------------------------------------------------
// Breaking at crossings
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Diameters from the annotations
// ---------------------------------------------------------------------------

namespace {

// End points of runs, in a grid of cells four times as wide as the joint
// reach: the points within reach of one lie in the one or two cells its
// reach spans along each axis, fewer cells to look in than the nine about
// a cell as wide as the reach. A cell gives its runs latest first; near()
// gives every run with a point in those cells, in no particular order.
class EndGrid {
 public:
  // Room for this many points before the table grows.
  explicit EndGrid(std::size_t points) { cells_.reserve(points, points); }
  void add(const Point3d& p, std::size_t run) { cells_.add(cell(p.x), cell(p.y), std::uint32_t(run)); }
  template <class F>
  void near(const Point3d& p, F&& f) const {
    long x0, x1, y0, y1;
    span(p.x, x0, x1);
    span(p.y, y0, y1);
    for (long x = x0; x <= x1; ++x)
      for (long y = y0; y <= y1; ++y) cells_.forEach(x, y, [&](std::uint32_t run) { f(std::size_t(run)); });
  }

 private:
  static constexpr double kCell = 4 * kJointReach;
  static long cell(double v) { return long(geom::cellIndex(v, kCell)); }
  // The cells along one axis that the reach about v meets: a little over
  // the reach, so that rounding loses no point the distance test takes,
  // and never beyond the cells next to v's own.
  static void span(double v, long& lo, long& hi) {
    const long at = cell(v);
    if (!std::isfinite(v)) {
      lo = hi = at;
      return;
    }
    const double reach = kJointReach * 1.001 + std::fabs(v) * 1e-12;
    lo = std::max(cell(v - reach), at - 1);
    hi = std::min(cell(v + reach), at + 1);
  }
  PlanCellChains cells_;
};

}  // namespace

namespace {
using LabelPoint = bg::model::point<double, 2, bg::cs::cartesian>;
}  // namespace

// The band of the half-width around a run and the texts whose boxes meet
// its box, in the order they were read: what the searches beside one run
// share.
struct LabelReach {
  Point3d s, e;  // the run in plan
  double halfWidth = 0;
  bool isLong = false;
  bg::model::polygon<LabelPoint> band;
  std::vector<std::size_t> texts;  // places in the texts read, ascending
};

RunReaches::RunReaches() = default;
RunReaches::~RunReaches() = default;
RunReaches::RunReaches(RunReaches&&) noexcept = default;
RunReaches& RunReaches::operator=(RunReaches&&) noexcept = default;

bool RunReaches::noTexts() const {
  return std::all_of(pieces_.begin(), pieces_.end(), [](const LabelReach& r) { return r.texts.empty(); });
}

// The plan distance of the segment s-e from the box lo-hi (0 when it
// crosses the box).
static double planDistanceToBox(const Point3d& s, const Point3d& e, const Point3d& lo, const Point3d& hi) {
  auto inside = [&](const Point3d& p) { return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y; };
  if (inside(s) || inside(e)) return 0.0;
  auto toSegment = [](const Point3d& p, const Point3d& a, const Point3d& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - dx * u, p.y - a.y - dy * u);
  };
  auto cross = [](const Point3d& o, const Point3d& a, const Point3d& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  const Point3d corners[4] = {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
  double best = std::min(toSegment(s, corners[0], corners[1]), toSegment(e, corners[0], corners[1]));
  for (int k = 0; k < 4; ++k) {
    const Point3d& a = corners[k];
    const Point3d& b = corners[(k + 1) % 4];
    // The segment crossing an edge crosses the box.
    if (cross(s, e, a) * cross(s, e, b) <= 0 && cross(a, b, s) * cross(a, b, e) <= 0) return 0.0;
    best = std::min({best, toSegment(a, s, e), toSegment(s, a, b), toSegment(e, a, b)});
  }
  return best;
}

// The TEXT entities of the drawing in a plan grid, to find the label
// beside a run as FindSegmentLabel does (the nearest text crossing the band
// of the half-width around the run, beginning with the prefix in any case,
// parallel within 10 degrees, by distance minus half its height) without a
// crossing selection over the whole drawing per run.
class LabelIndex {
  using BPoint = LabelPoint;
  using BBox = bg::model::box<BPoint>;

 public:
  LabelIndex() {
    ed::SelSet ss = 0;
    if (ed::ssGet(L"X", {}, {cad::TypedValue(0, L"TEXT,MTEXT")}, ss) != ed::kNormal) return;
    const cad::ObjectIdArray ids = ed::ssIds(ss);  // the whole set at once
    ed::ssFree(ss);
    std::vector<PlanBoxGrid::Box> boxes;
    boxes.reserve(ids.size());
    entries_.reserve(ids.size());
    std::wstring read;  // the text of the entity at hand
    for (cad::ObjectId id : ids) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      Entry e;
      // A multiline text is read by its plain text, its first line.
      if (auto* text = cad::cast<cad::Text>(ent.get())) {
        read = text->textString();
        e.height = text->height();
        e.rotation = text->rotation();
        e.at = text->position();
      } else if (auto* mtext = cad::cast<cad::MText>(ent.get())) {
        read = mtext->text();
        read.resize(std::min(read.size(), read.find_first_of(L"\r\n")));
        e.height = mtext->textHeight();
        e.rotation = mtext->rotation();
        e.at = mtext->location();
      } else {
        continue;
      }
      // The entries point at the one reading of their text and the one
      // name of their layer.
      const std::wstring& layer = ent->layer();
      auto knownLayer = layers_.find(layer);
      if (knownLayer == layers_.end()) knownLayer = layers_.insert(layer).first;
      e.layer = &*knownLayer;
      const auto [reading, added] = readings_.try_emplace(read);
      if (added) reading->second = readLabels(read);
      e.text = &reading->first;
      e.read = &reading->second;
      e.heads = reading->second.heads;
      e.usable = reading->second.usable;
      cad::Extents3d ext;
      if (ent->getGeomExtents(ext) == cad::Status::Ok && ext.isValid()) {
        e.at = Point3d((ext.minPoint.x + ext.maxPoint.x) / 2, (ext.minPoint.y + ext.maxPoint.y) / 2, 0);
        e.box = BBox(BPoint(ext.minPoint.x, ext.minPoint.y), BPoint(ext.maxPoint.x, ext.maxPoint.y));
      } else {
        e.box = BBox(BPoint(e.at.x, e.at.y), BPoint(e.at.x, e.at.y));
      }
      const BPoint& lo = e.box.min_corner();
      const BPoint& hi = e.box.max_corner();
      boxes.push_back({Point3d(lo.get<0>(), lo.get<1>(), 0), Point3d(hi.get<0>(), hi.get<1>(), 0), 0.0});
      e.direction = DirectionFromAngle(e.rotation, Vector3d(0, 0, 1));
      entries_.push_back(e);
    }
    boxes_.add(boxes, 0);
  }

  // Whether any text lies on the layer.
  bool hasLayer(const std::wstring& layer) const { return layers_.count(layer) > 0; }
  // The layer's name as the texts on it hold it; null when there are none
  // (or no layer is named).
  const std::wstring* heldLayer(const std::wstring& layer) const {
    if (layer.empty()) return nullptr;
    const auto held = layers_.find(layer);
    return held == layers_.end() ? nullptr : &*held;
  }

  using Reach = LabelReach;
  Reach reach(const Point3d& start, const Point3d& end, double halfWidth) const;

  // The nearest text within reach, at any angle, that is written as a size
  // but gives no label the runs can use ("Φ32", "32mm", an inch size
  // without a nominal size); empty when there is none.
  std::wstring unusableSize(const Reach& reach, const std::wstring* layer = nullptr) const {
    double best = 0;
    const Entry* winner = nearest(
        [&](const Entry& t) { return (!layer || *t.layer == *layer) && IsUnusableSizeText(*t.text); }, reach, best,
        true);
    return winner ? *winner->text : std::wstring();
  }

  // The nearest text within reach that reads as a duct section, with its
  // sizes (see ParseSectionText); false when there is none.
  bool section(const Point3d& start, const Point3d& end, double halfWidth, std::wstring& label, double& b,
               double& h, double& distance, const std::wstring* layer = nullptr) const {
    const Entry* winner = nearest(
        [&](const Entry& t) {
          double w, v;
          return (!layer || *t.layer == *layer) && ParseSectionText(*t.text, w, v);
        },
        reach(start, end, halfWidth), distance);
    if (!winner) return false;
    label = winner->text->substr(0, winner->text->find(L' '));
    return ParseSectionText(*winner->text, b, h);
  }

 private:
  struct Entry;

 public:
  // The nearest accepted text of the reach whose box meets the band,
  // parallel to the run within 10 degrees (any text for a run shorter than
  // 1), by distance minus half its height; null when none is nearer than
  // the half-width.
  template <class Accept>
  const Entry* nearest(Accept&& accept, const Reach& r, double& bestOut, bool anyAngle = false) const {
    const Vector3d direction = r.e - r.s;
    double best = r.halfWidth;
    const Entry* winner = nullptr;
    for (std::size_t index : r.texts) {
      const Entry& t = entries_[index];
      if (!accept(t)) continue;
      double distance;
      if (!distanceOf(t, r, direction, anyAngle, distance)) continue;
      if (distance < best) {
        best = distance;
        winner = &t;
      }
    }
    bestOut = best;
    return winner;
  }

  // The reaches of a run's label search: one along a straight run, one a
  // piece along an arc.
  std::vector<Reach> runReaches(const Point3d& start, const Point3d& end, double bulge) const;

  // The label of a run: of the "DN", "de" and bare inch texts within its
  // reaches the nearest (on a tie "DN", then "de"), piece by piece along an
  // arc; labels whose size cannot be read are passed over. With a layer, the
  // label of the texts on that layer when they give one, else of all texts.
  // With anyAngle, texts at any angle to the run; at gets the winner's place.
  // Each text of a reach is looked at once for every prefix and both. The
  // layer is the name heldLayer gives. Null when there is none; the label
  // is held as long as the index.
  const std::wstring* runLabel(const std::vector<Reach>& pieces, const std::wstring* layer = nullptr,
                               bool anyAngle = false, Point3d* at = nullptr, Point3d* lo = nullptr,
                               Point3d* hi = nullptr) const {
    constexpr std::size_t kHeads = std::size(kLabelHeads);
    struct Choice {
      const std::wstring* label = nullptr;
      double best = 0;
      const Entry* text = nullptr;
    };
    Choice choices[2];  // of the layer's texts, of all texts
    for (const Reach& piece : pieces) {
      const Vector3d direction = piece.e - piece.s;
      // The nearest text of each prefix: on the layer, and of all.
      const Entry* winner[2][kHeads] = {};
      double best[2][kHeads];
      for (auto& b : best) std::fill(std::begin(b), std::end(b), piece.halfWidth);
      for (std::size_t index : piece.texts) {
        const Entry& t = entries_[index];
        if (!t.heads) continue;
        double distance;
        if (!distanceOf(t, piece, direction, anyAngle, distance)) continue;
        const bool onLayer = layer && t.layer == layer;
        for (std::size_t h = 0; h < kHeads; ++h) {
          if (!(t.heads & (1u << h))) continue;
          if (distance < best[1][h]) best[1][h] = distance, winner[1][h] = &t;
          if (onLayer && distance < best[0][h]) best[0][h] = distance, winner[0][h] = &t;
        }
      }
      for (int which = layer ? 0 : 1; which < 2; ++which) {
        Choice& c = choices[which];
        for (std::size_t h = 0; h < kHeads; ++h) {
          const Entry* w = winner[which][h];
          if (!w || !(w->usable & (1u << h))) continue;
          if (!c.label || best[which][h] < c.best) {
            c.label = &w->read->labels[h];
            c.best = best[which][h];
            c.text = w;
          }
        }
      }
    }
    const Choice& chosen = layer && choices[0].label ? choices[0] : choices[1];
    if (chosen.label) {
      if (at) *at = chosen.text->at;
      if (lo) *lo = boxLo(*chosen.text);
      if (hi) *hi = boxHi(*chosen.text);
    }
    return chosen.label;
  }

 private:
  // The prefixes of pipe labels, upper case, in the order a tie keeps
  // them: "DN", "de", and none for a bare inch size.
  static constexpr std::wstring_view kLabelHeads[] = {L"DN", L"DE", L""};

  // What a text gives as a pipe label.
  struct Labels {
    unsigned heads = 0;  // bit h: the text begins a label with kLabelHeads[h]
    // With bit h of heads: the label the text gives after that prefix, up
    // to LabelEnd (empty when nothing follows the prefix), and in usable
    // bit h whether it is one a run can take (not empty, not the
    // placeholder, its size not unreadable).
    std::wstring labels[std::size(kLabelHeads)];
    unsigned usable = 0;
  };

  // A text of the drawing: its text, its layer's name and its labels are
  // the ones held for every text of the same.
  struct Entry {
    const std::wstring* text = nullptr;
    const std::wstring* layer = nullptr;
    const Labels* read = nullptr;
    unsigned heads = 0, usable = 0;  // as read gives them, held beside the place
    double height = 0, rotation = 0;
    Vector3d direction;  // of its rotation, worked out once for every run that looks at it
    Point3d at;
    BBox box;
  };

  // The labels of a text: for each prefix it begins with in any case (an
  // empty prefix takes a bare inch size), what follows up to LabelEnd.
  static Labels readLabels(const std::wstring& text) {
    std::wstring upper = text;
    for (wchar_t& c : upper) c = wchar_t(std::towupper(c));
    Labels out;
    for (std::size_t h = 0; h < std::size(kLabelHeads); ++h) {
      const std::wstring_view head = kLabelHeads[h];
      const bool starts = head.empty() ? IsBareInchLabel(text)
                                       : upper.compare(0, head.size(), head) == 0 && text.size() >= head.size();
      if (!starts) continue;
      out.heads |= 1u << h;
      std::wstring& label = out.labels[h];
      if (text.size() != head.size()) {
        const std::size_t cut = LabelEnd(text, head.size());
        if (cut != head.size()) label = cut == std::wstring::npos ? text : text.substr(0, cut);
      }
      double size = 0;
      if (!label.empty() && label != kAutoNumber && ReadLabelSize(label, size) != LabelSize::Unreadable)
        out.usable |= 1u << h;
    }
    return out;
  }

  // How far the text lies from the run of the reach (distance minus half
  // its height), when its box meets the band and, for a run of a length,
  // it is parallel to the run within 10 degrees (or anyAngle) and beside it.
  static bool distanceOf(const Entry& t, const Reach& r, const Vector3d& direction, bool anyAngle,
                         double& distance) {
    if (!bg::intersects(r.band, t.box)) return false;
    if (r.isLong) {
      static const double parallelTol = std::sin(0.174532925);
      const bool parallel = IsParallel(t.direction, direction, parallelTol);
      if (!anyAngle && !parallel) return false;
      Point3d foot;
      distance = GetPerpFootOnSegment(t.at, r.s, r.e, 0.0, foot);
      if (!parallel) {
        // A text at another angle (a level size beside a vertical branch)
        // lies as far from the run as the nearest point of its box.
        const double boxDistance = planDistanceToBox(r.s, r.e, boxLo(t), boxHi(t));
        if (distance < 0 || boxDistance < distance - t.height / 2) {
          distance = boxDistance;
          return true;
        }
      }
      if (distance < 0) return false;
    } else {
      distance = t.at.distanceTo(r.s);
    }
    distance -= t.height / 2;
    return true;
  }
  static Point3d boxLo(const Entry& t) { return {t.box.min_corner().get<0>(), t.box.min_corner().get<1>(), 0}; }
  static Point3d boxHi(const Entry& t) { return {t.box.max_corner().get<0>(), t.box.max_corner().get<1>(), 0}; }
  std::vector<Entry> entries_;
  std::unordered_set<std::wstring> layers_;  // of the texts
  // The labels of each distinct text, read once: most texts of a drawing
  // repeat a few sizes.
  std::unordered_map<std::wstring, Labels> readings_;
  PlanBoxGrid boxes_;  // the texts' boxes by their places in entries_
};

LabelIndex::Reach LabelIndex::reach(const Point3d& start, const Point3d& end, double halfWidth) const {
  Reach r;
  r.s = Point3d(start.x, start.y, 0);
  r.e = Point3d(end.x, end.y, 0);
  r.halfWidth = halfWidth;
  r.isLong = r.s.distanceTo(r.e) > 1;
  r.band.outer().reserve(5);
  if (r.isLong) {
    const Vector3d d = (r.e - r.s).normal();
    const Vector3d n(-d.y * halfWidth, d.x * halfWidth, 0);
    for (const Point3d& p : {r.s + n, r.s - n, r.e - n, r.e + n, r.s + n}) bg::append(r.band.outer(), BPoint(p.x, p.y));
  } else {
    for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}})
      bg::append(r.band.outer(), BPoint(r.s.x + dx * halfWidth, r.s.y + dy * halfWidth));
  }
  bg::correct(r.band);
  // The band's box: the least and greatest coordinates of its corners.
  BPoint lo = r.band.outer().front(), hi = lo;
  for (const BPoint& p : r.band.outer()) {
    lo = BPoint(std::min(lo.get<0>(), p.get<0>()), std::min(lo.get<1>(), p.get<1>()));
    hi = BPoint(std::max(hi.get<0>(), p.get<0>()), std::max(hi.get<1>(), p.get<1>()));
  }
  r.texts = boxes_.query(Point3d(lo.get<0>(), lo.get<1>(), 0), Point3d(hi.get<0>(), hi.get<1>(), 0), 0.0);
  return r;
}

std::vector<LabelIndex::Reach> LabelIndex::runReaches(const Point3d& start, const Point3d& end, double bulge) const {
  const PointList pts = LabelSearchPoints(start, end, bulge);
  std::vector<Reach> pieces;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) pieces.push_back(reach(pts[i], pts[i + 1], 300.0));
  return pieces;
}

DrawingTexts::DrawingTexts() : index_(std::make_unique<LabelIndex>()) {}
DrawingTexts::~DrawingTexts() = default;

RunReaches DrawingTexts::reaches(const Point3d& start, const Point3d& end, double bulge) const {
  RunReaches run;
  run.pieces_ = index_->runReaches(start, end, bulge);
  return run;
}

const std::wstring* DrawingTexts::findPipeLabel(const RunReaches& run, const std::wstring& layer) const {
  // A layer without texts has no label of its own to give.
  return index_->runLabel(run.pieces_, index_->heldLayer(layer));
}

const std::wstring* DrawingTexts::findPipeLabelAnyAngle(const RunReaches& run, const std::wstring& layer,
                                                        Point3d& at, Point3d* lo, Point3d* hi) const {
  return index_->runLabel(run.pieces_, index_->heldLayer(layer), true, &at, lo, hi);
}

std::wstring DrawingTexts::pipeLabel(const RunReaches& run, const std::wstring& layer) const {
  const std::wstring* found = findPipeLabel(run, layer);
  return found ? *found : std::wstring();
}

std::wstring DrawingTexts::pipeLabel(const Point3d& start, const Point3d& end, double bulge,
                                     const std::wstring& layer) const {
  return pipeLabel(reaches(start, end, bulge), layer);
}

std::wstring DrawingTexts::pipeLabelAnyAngle(const RunReaches& run, const std::wstring& layer, Point3d& at) const {
  const std::wstring* found = findPipeLabelAnyAngle(run, layer, at);
  return found ? *found : std::wstring();
}

std::wstring DrawingTexts::pipeLabelAnyAngle(const Point3d& start, const Point3d& end, double bulge,
                                             const std::wstring& layer, Point3d& at) const {
  return pipeLabelAnyAngle(reaches(start, end, bulge), layer, at);
}

std::wstring DrawingTexts::unusableSize(const RunReaches& run, const std::wstring& layer) const {
  const bool own = !layer.empty() && index_->hasLayer(layer);
  for (const auto& piece : run.pieces_) {
    if (own)
      if (std::wstring found = index_->unusableSize(piece, &layer); !found.empty()) return found;
    if (std::wstring any = index_->unusableSize(piece); !any.empty()) return any;
  }
  return L"";
}

std::wstring DrawingTexts::unusableSize(const Point3d& start, const Point3d& end, double bulge,
                                        const std::wstring& layer) const {
  return unusableSize(reaches(start, end, bulge), layer);
}

bool DrawingTexts::ductSection(const Point3d& start, const Point3d& end, double halfWidth, std::wstring& label,
                               double& b, double& h, const std::wstring& layer) const {
  double d = 0;
  if (!layer.empty() && index_->hasLayer(layer) && index_->section(start, end, halfWidth, label, b, h, d, &layer))
    return true;
  return index_->section(start, end, halfWidth, label, b, h, d);
}

PointList LabelSearchPoints(const geom::Point3d& start, const geom::Point3d& end, double bulge) {
  if (bulge == 0.0) return {start, end};
  PointList pts;
  BulgeList bulges;
  TessellateSegment(start, end, bulge, pts, bulges, 32);
  return pts;
}

bool IsRoundSectionText(const std::wstring& text) {
  double b, h;
  return !text.empty() && (text[0] == L'Φ' || text[0] == L'φ' || text[0] == L'D') && ParseSectionText(text, b, h);
}

bool ParseSectionText(const std::wstring& text, double& b, double& h) {
  const std::wstring token = text.substr(0, text.find(L' '));
  if (token.empty()) return false;
  auto number = [&](std::size_t at, double& v, std::size_t& next) {
    if (at >= token.size() || !std::iswdigit(token[at])) return false;
    wchar_t* stop = nullptr;
    v = std::wcstod(token.c_str() + at, &stop);
    next = std::size_t(stop - token.c_str());
    return v > 0;
  };
  std::size_t next = 0;
  // A round duct: "Φ400" (either case of the letter) or "D400".
  if (token[0] == L'Φ' || token[0] == L'φ' || token[0] == L'D') {
    double d;
    if (!number(1, d, next) || next != token.size()) return false;
    b = h = d;
    return true;
  }
  // A rectangular one: "800x400", "800X400", "800×400", "800*400".
  double w, v;
  if (!number(0, w, next) || next >= token.size()) return false;
  const wchar_t sep = token[next];
  if (sep != L'x' && sep != L'X' && sep != L'×' && sep != L'*') return false;
  std::size_t last = 0;
  if (!number(next + 1, v, last) || last != token.size()) return false;
  b = w;
  h = v;
  return true;
}

namespace {

double unsignedAngle(const Vector3d& u, const Vector3d& v) {
  const double lu = u.length(), lv = v.length();
  if (lu < 1e-12 || lv < 1e-12) return 0;
  return std::acos(std::clamp(u.dot(v) / (lu * lv), -1.0, 1.0));
}

}  // namespace

std::vector<LabelStep> PropagateAlongRuns(const std::vector<RunEnds>& runs, const std::vector<std::size_t>& labelled,
                                          const std::vector<std::size_t>& queue) {
  std::vector<LabelStep> steps;
  if (labelled.empty() || queue.empty()) return steps;
  constexpr std::uint32_t kNone = ~std::uint32_t(0);
  // The labelled runs in the order they got their labels: a tie between
  // two neighbours keeps the earlier one. annotatedAt gives a run's first
  // place in that order (kNone while it has no label).
  std::vector<std::uint32_t> annotatedAt(runs.size(), kNone);
  std::uint32_t annotatedCount = 0;
  auto annotate = [&](std::size_t run) {
    if (annotatedAt[run] == kNone) annotatedAt[run] = annotatedCount;
    ++annotatedCount;
  };
  for (std::size_t run : labelled) annotate(run);
  std::vector<std::size_t> order(runs.size(), 0);  // position in the cycle
  std::vector<bool> waiting(runs.size(), false);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    order[queue[q]] = q;
    waiting[queue[q]] = true;
  }
  auto touch = [](const Point3d& a, const Point3d& b) { return a.distanceTo(b) <= kJointReach; };
  // The runs that meet each queued run at a joint of their ends (itself
  // among them), found once: a label is only ever passed between them, and
  // each queued run is looked at again whenever one of them takes a label.
  EndGrid ends(2 * (labelled.size() + queue.size()));
  for (const std::vector<std::size_t>* list : {&labelled, &queue})
    for (std::size_t run : *list) {
      ends.add(runs[run].start, run);
      ends.add(runs[run].end, run);
    }
  std::vector<std::uint32_t> neighbourFrom(runs.size(), 0), neighbourTo(runs.size(), 0);
  std::vector<std::uint32_t> neighbours;
  neighbours.reserve(4 * queue.size());
  std::vector<std::uint32_t> found;  // one buffer for every run
  for (std::size_t run : queue) {
    if (neighbourTo[run] > neighbourFrom[run]) continue;  // queued twice
    found.clear();
    for (const Point3d& p : {runs[run].start, runs[run].end})
      ends.near(p, [&](std::size_t other) {
        if (runs[other].service == runs[run].service && (touch(p, runs[other].start) || touch(p, runs[other].end)))
          found.push_back(std::uint32_t(other));
      });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    neighbourFrom[run] = std::uint32_t(neighbours.size());
    neighbours.insert(neighbours.end(), found.begin(), found.end());
    neighbourTo[run] = std::uint32_t(neighbours.size());
  }
  // The straightest labelled neighbour of a run at a joint of its ends:
  // the angle between the two away from the joint (180 degrees a straight
  // continuation); on a tie the one labelled first.
  auto bestOf = [&](std::size_t run, std::size_t& from) {
    const RunEnds& s = runs[run];
    double best = 0;
    std::uint32_t bestAt = kNone;
    for (std::uint32_t k = neighbourFrom[run]; k < neighbourTo[run]; ++k) {
      const std::size_t other = neighbours[k];
      const std::uint32_t at = annotatedAt[other];
      if (at == kNone) continue;
      const RunEnds& A = runs[other];
      bool atStart, atAStart;
      if (touch(s.start, A.start)) atStart = true, atAStart = true;
      else if (touch(s.start, A.end)) atStart = true, atAStart = false;
      else if (touch(s.end, A.start)) atStart = false, atAStart = true;
      else atStart = false, atAStart = false;
      const Vector3d u = atStart ? s.end - s.start : s.start - s.end;
      const Vector3d v = atAStart ? A.end - A.start : A.start - A.end;
      const double angle = unsignedAngle(u, v);
      if (angle > best || (angle == best && bestAt != kNone && at < bestAt)) {
        best = angle;
        bestAt = at;
        from = other;
      }
    }
    return best;
  };
  // A label passes along a run before it turns into a branch: the runs that
  // continue a labelled one straight are labelled first, in cyclic order;
  // only when none is left does the run with the straightest turn take its
  // label, and the straight walk goes on from there. So the result does not
  // depend on the order the runs were drawn in.
  constexpr double kStraight = geom::kPi - 0.0872664625;  // within 5 degrees of a straight line
  // The straight ones by cycle position, as bits: the next at or after the
  // cursor is found a word at a time.
  std::vector<std::uint64_t> straight((queue.size() + 63) / 64, 0);
  std::size_t straightCount = 0;
  auto addStraight = [&](std::size_t pos) {
    std::uint64_t& word = straight[pos / 64];
    const std::uint64_t bit = std::uint64_t(1) << (pos % 64);
    if (!(word & bit)) ++straightCount;
    word |= bit;
  };
  auto takeStraight = [&](std::size_t from) {
    std::size_t w = from / 64;
    std::uint64_t word = w < straight.size() ? straight[w] & (~std::uint64_t(0) << (from % 64)) : 0;
    while (!word) {
      if (++w >= straight.size()) w = 0;
      word = straight[w];
    }
    const std::size_t pos = w * 64 + std::size_t(__builtin_ctzll(word));
    straight[w] &= ~(std::uint64_t(1) << (pos % 64));
    --straightCount;
    return pos;
  };
  // The turning ones, steepest turn last: (-angle, cycle position), least
  // first. An entry whose run has another key by now (or none) is stale and
  // passed over when it comes up.
  using Turn = std::pair<double, std::size_t>;
  std::priority_queue<Turn, std::vector<Turn>, std::greater<Turn>> turning;
  std::vector<double> turningKey(runs.size(), 0.0);  // a run's live key in turning, 0 when absent
  auto schedule = [&](std::size_t run) {
    if (!waiting[run]) return;
    std::size_t from = 0;
    const double angle = bestOf(run, from);
    if (angle <= 0) return;
    turningKey[run] = 0.0;
    if (angle >= kStraight) {
      addStraight(order[run]);
    } else {
      turningKey[run] = -angle;
      turning.push({-angle, order[run]});
    }
  };
  for (std::size_t run : queue) schedule(run);
  std::size_t cursor = 0;
  while (straightCount > 0 || !turning.empty()) {
    std::size_t pos;
    if (straightCount > 0) {
      pos = takeStraight(cursor < queue.size() ? cursor : 0);
      cursor = pos + 1;
    } else {
      const Turn top = turning.top();
      turning.pop();
      pos = top.second;
      if (turningKey[queue[pos]] != top.first) continue;
    }
    const std::size_t run = queue[pos];
    if (!waiting[run]) continue;
    turningKey[run] = 0.0;
    std::size_t from = 0;
    if (bestOf(run, from) <= 0) continue;
    steps.push_back({run, from});
    waiting[run] = false;
    annotate(run);
    for (std::uint32_t k = neighbourFrom[run]; k < neighbourTo[run]; ++k)
      if (waiting[neighbours[k]]) schedule(neighbours[k]);
  }
  return steps;
}

namespace {

// The plan distance of a text's box from a run (along an arc, from its
// pieces).
double textDistanceToRun(const Point3d& lo, const Point3d& hi, const Point3d& a, const Point3d& b, double bulge) {
  const PointList pts = LabelSearchPoints(a, b, bulge);
  double best = -1;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dist = planDistanceToBox(pts[i], pts[i + 1], lo, hi);
    if (best < 0 || dist < best) best = dist;
  }
  return best;
}

// What the label searches of one pass find, in the order the labels are
// written, handed from the thread that searches to the one that writes:
// the own labels come run by run, last run first, in chunks of kChunk
// runs (chunk c: the runs c * kChunk on from the last); the rest is read
// once the search has ended.
struct LabelSearch {
  static constexpr std::size_t kChunk = 64;
  explicit LabelSearch(std::size_t runs) : own(runs, nullptr), labelled(runs, false), reaches(runs) {}
  using Label = std::pair<std::size_t, const std::wstring*>;  // a run's place and its label
  // The own label of each run by its place in the list, once found (null:
  // none).
  std::vector<const std::wstring*> own;
  std::vector<bool> labelled;      // by an own label or one beside the run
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

}  // namespace

void ApplyDiameterAnnotations(PipeNetwork& net, const DrawingTexts* drawingTexts) {
  ResetPipeSeriesCache();
  SizeLinesOf sizeLines;
  const Vector3d t = net.translation();
  // Every run of the lists in source places, to tell which run a text lies
  // nearest to; their boxes are filed when a text at another angle is
  // first taken.
  std::vector<RunEnds> everyRun;
  std::vector<double> everyBulge;
  std::vector<std::wstring_view> everyName;
  everyRun.reserve(net.allSegments.size());
  everyBulge.reserve(net.allSegments.size());
  everyName.reserve(net.allSegments.size());
  for (const GjSegment& s : net.allSegments) {
    everyRun.push_back({s.start - t, s.end - t});
    everyBulge.push_back(RunBulge(net, s.id));
    everyName.push_back(s.name);
  }
  std::optional<PlanBoxGrid> everyBox;
  // Only the runs of this conversion that wait for a number of the drawing
  // take labels: a run converted with a chosen number keeps it and carries
  // no size of its own, which the number's row defines. The others leave
  // the list.
  GjSegmentArray pending = std::move(net.allSegments);
  net.allSegments.clear();
  std::erase_if(pending, [&](const GjSegment& s) { return !net.made.count(s.id) || s.number != kAutoNumber; });

  std::optional<DrawingTexts> ownTexts;
  const DrawingTexts& texts = drawingTexts ? *drawingTexts : ownTexts.emplace();
  static const std::wstring kNoLayer;
  auto layerOf = [&](const GjSegment& s) -> const std::wstring& {
    const std::uint32_t* layer = net.sourceLayers.find(s.id);
    return layer ? net.sourceLayerNames[*layer] : kNoLayer;
  };
  // The diameters of the labels given, read once a label: a few labels
  // name most runs.
  std::unordered_map<std::wstring, std::pair<bool, double>> diameters;
  auto label = [&](GjSegment& s, const std::wstring& text) {
    // A label without a number names the run but gives it no size.
    auto [known, added] = diameters.try_emplace(text);
    if (added) known->second.first = DiameterOfLabel(text, known->second.second);
    const bool hasDiameter = known->second.first;
    double d = known->second.second;
    if (!relabel(s.id, text, hasDiameter ? &d : nullptr, sizeLines)) EraseEntity(s.id);
    s.number = text;
  };
  // The searches read only the runs' places and the texts read above, not
  // the drawing: they run on a second thread while this one writes the
  // labels they find, in the order they were found, as they come.
  LabelSearch found(pending.size());
  auto search = [&] {
    try {
      // Own labels, last to first, searched beside the source lines. The
      // reaches of a run left without one serve the searches below; a run
      // with no text in reach has nothing more to find.
      for (std::size_t n = pending.size(); n-- > 0;) {
        const GjSegment& s = pending[n];
        RunReaches reach = texts.reaches(s.start - t, s.end - t, RunBulge(net, s.id));
        const std::wstring* own = texts.findPipeLabel(reach, layerOf(s));
        found.own[n] = own;
        if (own) found.labelled[n] = true;
        else if (!reach.noTexts()) found.reaches[n] = std::move(reach);
        if ((pending.size() - n) % LabelSearch::kChunk == 0) found.ring.made((pending.size() - n) / LabelSearch::kChunk);
      }
      found.ring.made((pending.size() + LabelSearch::kChunk - 1) / LabelSearch::kChunk);
      // A run without a label along its direction (a vertical branch with
      // its size written level beside it) takes the nearest label beside it
      // at any angle, when no other run lies nearer to that text.
      for (std::size_t n = pending.size(); n-- > 0;) {
        if (found.labelled[n] || found.reaches[n].noTexts()) continue;
        const GjSegment& s = pending[n];
        const Point3d a = s.start - t, b = s.end - t;
        const double bulge = RunBulge(net, s.id);
        Point3d at, lo, hi;
        const std::wstring* beside = texts.findPipeLabelAnyAngle(found.reaches[n], layerOf(s), at, &lo, &hi);
        if (!beside) continue;
        // The text is the run's own when no other run of its name lies
        // nearer to it (by the nearest point of the text's box).
        const double own = textDistanceToRun(lo, hi, a, b, bulge);
        if (!everyBox) {
          std::vector<PlanBoxGrid::Box> boxes;
          boxes.reserve(everyRun.size());
          for (const RunEnds& r : everyRun) boxes.push_back({r.start, r.end, 0.0});
          everyBox.emplace().add(boxes, 0);
        }
        bool nearer = false;
        for (std::size_t r : everyBox->query(lo, hi, own)) {
          const RunEnds& other = everyRun[r];
          const bool same = other.start.distanceTo(a) < 1e-6 && other.end.distanceTo(b) < 1e-6;
          if (!same && everyName[r] == s.name &&
              textDistanceToRun(lo, hi, other.start, other.end, everyBulge[r]) < own - 1e-6) {
            nearer = true;
            break;
          }
        }
        if (nearer) continue;
        found.labelled[n] = true;
        found.beside.push_back({n, beside});
      }
      for (std::size_t n = 0; n < pending.size(); ++n)
        if (!found.labelled[n]) found.queue.push_back(n);
      // The labels passed along the runs from the labelled ones.
      if (found.queue.size() < pending.size() && !found.queue.empty()) {
        // A label passes only between runs of one service (one name).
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
    } catch (...) {
      found.ring.end();
      throw;
    }
    found.ring.end();
  };
  os::Worker worker;
  if (!worker.start(search)) search();  // no thread to be had: the searches first, then the labels
  for (std::size_t n = pending.size(); n-- > 0;) {
    if (!found.ring.waitFor((pending.size() - 1 - n) / LabelSearch::kChunk)) break;
    if (found.own[n]) label(pending[n], *found.own[n]);
  }
  worker.join();
  // The labels taken beside a run are listed for the user to check.
  net.besideLabels.clear();
  for (const auto& [n, beside] : found.beside) {
    GjSegment& s = pending[n];
    label(s, *beside);
    net.besideLabels.push_back(RunEndsText(s.start, s.end) + L" " + s.number);
  }
  if (found.walked) {
    Progress progress(L"识别标注", int(found.walked));
    int count = 0;
    for (const auto& [run, passed] : found.passed) {
      label(pending[run], *passed);
      progress.at(++count);
    }
  }
  std::vector<std::size_t> queue = std::move(found.queue);
  const std::vector<bool>& labelled = found.labelled;
  std::vector<RunReaches>& reaches = found.reaches;
  // Runs that found no label keep a number of their own: the component name
  // stands for the placeholder.
  // What such a run gets, said with it: its number and the size of that
  // number's row.
  std::map<std::wstring, std::wstring> nameSizes;
  auto gotByName = [&](const GjSegment& s) {
    auto [it, added] = nameSizes.try_emplace(s.name);
    if (added) it->second = sizeOfNameRow(s.name);
    return L"编号" + s.number + (it->second.empty() ? L"，管径取该编号构件表的参数" : L"，管径" + it->second);
  };
  net.unlabelledRuns = 0;
  net.unlabelledEnds.clear();
  std::vector<bool> unlabelled(pending.size(), false);
  for (std::size_t run : queue) {
    GjSegment& s = pending[run];
    if (s.number == kAutoNumber) {
      relabel(s.id, s.name, nullptr, sizeLines);
      s.number = s.name;
    }
    unlabelled[run] = true;
    ++net.unlabelledRuns;
    net.unlabelledEnds.push_back(RunEndsText(s.start, s.end) + L" → " + gotByName(s));
  }
  // A size written beside a run that gives no label ("Φ32", "32mm", an inch
  // size without a nominal size) is named with what the run got instead.
  net.unusableLabels.clear();
  for (std::size_t n = 0; n < pending.size(); ++n) {
    const GjSegment& s = pending[n];
    if (labelled[n] || reaches[n].noTexts()) continue;
    const std::wstring text = texts.unusableSize(reaches[n], layerOf(s));
    if (text.empty()) continue;
    std::wstring got = unlabelled[n] ? gotByName(s) : L"编号" + s.number;
    double d = 0;
    if (!unlabelled[n] && DiameterOfLabel(s.number, d)) got += L"，管径" + SizeText(d);
    net.unusableLabels.push_back(RunEndsText(s.start, s.end) + L" \"" + text + L"\" → " + got);
  }
  std::vector<RunReaches>().swap(reaches);  // given back before the list is rebuilt
  GjSegmentArray left;
  for (std::size_t run : queue) left.push_back(std::move(pending[run]));
  net.allSegments = std::move(left);
}
