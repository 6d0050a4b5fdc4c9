// The drawing's texts filed for the label searches beside runs, the size
// and section texts read, and labels passed along connected runs.
#include "module/conversion/network_passes.h"

#include <algorithm>
#include <cwctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <iterator>
#include <limits>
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

#include "module/conversion/drawing_units.h"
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
#include "module/toolkit/point_grid.h"
#include "module/toolkit/points.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/leaders.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/selection.h"
#include "platform/geom/curves.h"
#include "platform/os/number_text.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using namespace netpass;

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
// crosses the box): the least of the distances of either end from each
// edge and of each corner from the segment. Each distance is the length of
// the gap from a point to its foot on a segment; only the gaps whose
// squares come near the least are measured in full (std::hypot, the costly
// step), the others lie surely farther and cannot be the least. Squares
// that are not finite, or too small to tell apart, have every gap measured.
double netpass::planDistanceToBox(const Point3d& s, const Point3d& e, const Point3d& lo, const Point3d& hi) {
  auto inside = [&](const Point3d& p) { return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y; };
  if (inside(s) || inside(e)) return 0.0;
  auto cross = [](const Point3d& o, const Point3d& a, const Point3d& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  const Point3d corners[4] = {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
  // The segment crossing an edge crosses the box.
  for (int k = 0; k < 4; ++k) {
    const Point3d& a = corners[k];
    const Point3d& b = corners[(k + 1) % 4];
    if (cross(s, e, a) * cross(s, e, b) <= 0 && cross(a, b, s) * cross(a, b, e) <= 0) return 0.0;
  }
  // The gaps, in the order their lengths are compared: p to its foot on a-b.
  struct Gap {
    double x, y;
  };
  auto gap = [](const Point3d& p, const Point3d& a, const Point3d& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return Gap{p.x - a.x - dx * u, p.y - a.y - dy * u};
  };
  // Both ends from the first edge, then for each corner in turn the corner
  // from the segment and both ends from the edge the corner begins.
  Gap gaps[12];
  std::size_t n = 0;
  gaps[n++] = gap(s, corners[0], corners[1]);
  gaps[n++] = gap(e, corners[0], corners[1]);
  for (int k = 0; k < 4; ++k) {
    const Point3d& a = corners[k];
    const Point3d& b = corners[(k + 1) % 4];
    gaps[n++] = gap(a, s, e);
    if (k == 0) continue;  // both ends from the first edge are in already
    gaps[n++] = gap(s, a, b);
    gaps[n++] = gap(e, a, b);
  }
  double squares[12];
  double least = std::numeric_limits<double>::infinity();
  bool plain = true;  // every square finite and of a size the test below tells apart
  for (std::size_t i = 0; i < n; ++i) {
    squares[i] = gaps[i].x * gaps[i].x + gaps[i].y * gaps[i].y;
    if (!(squares[i] <= std::numeric_limits<double>::max())) plain = false;
    least = std::min(least, squares[i]);
  }
  if (!(least >= 1e-200)) plain = false;
  // A square beyond this bound is the square of a gap longer than the least
  // by far more than any rounding of either: its length is not the least.
  const double bound = least * (1 + 1e-9);
  double best = 0;
  bool first = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (plain && squares[i] > bound) continue;
    const double d = std::hypot(gaps[i].x, gaps[i].y);
    if (first || d < best) best = d;
    first = false;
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
    if (ed::ssGet(L"X", {}, {cad::TypedValue(0, L"TEXT,MTEXT,MULTILEADER,LEADER")}, ss) != ed::kNormal) return;
    const cad::ObjectIdArray ids = ed::ssIds(ss);  // the whole set at once
    ed::ssFree(ss);
    std::vector<PlanBoxGrid::Box> boxes;
    boxes.reserve(ids.size());
    entries_.reserve(ids.size());
    ids_.reserve(ids.size());
    std::wstring read;  // the text of the entity at hand
    // The reading of a TEXT's string as the drawing writes it, while the
    // texts are read.
    std::unordered_map<std::wstring, Readings::value_type*> asWritten;
    std::vector<cad::LeaderNote> notes;
    std::vector<std::wstring> noteLayers;  // beside notes
    std::vector<cad::ObjectId> noteIds;
    double lastRotation = 0;
    Vector3d lastDirection;
    bool haveDirection = false;
    for (cad::ObjectId id : ids) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      // An entity left at its size in another unit when the drawing was
      // scaled labels nothing: it is named instead.
      if (IsLeftAtOldSize(*ent)) {
        cad::Extents3d ext;
        cad::LeaderNote note;
        std::wstring place;
        if (ent->getGeomExtents(ext) == cad::Status::Ok && ext.isValid())
          place = L" " + RunEndsText(ext.minPoint, ext.maxPoint);
        else if (cad::ReadLeaderNote(*ent, note) && !note.arrows().empty())
          place = L" (" + FormatNumber(note.arrows().front().x, 0) + L"," + FormatNumber(note.arrows().front().y, 0) +
                  L")";
        oldSize_.push_back(L"图层" + ent->layer() + L" 句柄" + ent->handle().text() + place);
        continue;
      }
      if (cad::isKindOf<cad::UnknownEntity>(ent.get())) {
        cad::LeaderNote note;
        if (cad::ReadLeaderNote(*ent, note)) {
          notes.push_back(std::move(note));
          noteLayers.push_back(ent->layer());
          noteIds.push_back(id);
        }
        continue;
      }
      Entry e;
      Readings::value_type* reading = nullptr;
      // A multiline text is read by its plain text, its first line.
      if (auto* text = cad::cast<cad::Text>(ent.get())) {
        // Most texts repeat a few sizes: a text as written finds its
        // reading without being written anew.
        const std::wstring& written = text->textString();
        auto known = asWritten.find(written);
        if (known == asWritten.end()) known = asWritten.emplace(written, reading_(NormalizeSizeText(written))).first;
        reading = known->second;
        e.height = text->height();
        e.rotation = text->rotation();
        e.at = text->position();
      } else if (auto* mtext = cad::cast<cad::MText>(ent.get())) {
        read = mtext->text();
        read.resize(std::min(read.size(), read.find_first_of(L"\r\n")));
        reading = reading_(NormalizeSizeText(read));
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
      // Most texts of a drawing share a few angles: the direction of the
      // last one serves the next at the very same angle.
      if (!haveDirection || std::memcmp(&lastRotation, &e.rotation, sizeof(double)) != 0) {
        lastRotation = e.rotation;
        lastDirection = DirectionFromAngle(e.rotation, Vector3d(0, 0, 1));
        haveDirection = true;
      }
      e.direction = lastDirection;
      entries_.push_back(e);
      ids_.push_back(id);
    }
    boxes_.add(boxes, 0);
    if (!notes.empty()) readLeaders(notes, noteLayers, noteIds, ids_);
  }

  const StringArray& leftAtOldSize() const { return oldSize_; }

  const std::vector<LeaderLabel>& leaders() const { return leaders_; }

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

  // The nearest text of the reach, on the layer when one is given; null
  // when there is none.
  const std::wstring* nearestAnyText(const Reach& r, const std::wstring* layer, double& distance) const {
    const Entry* winner = nearest([&](const Entry& t) { return !layer || t.layer == layer; }, r, distance);
    return winner ? winner->text : nullptr;
  }

  // The leaders' labels: a MULTILEADER's own text; a LEADER's annotation
  // (its associated TEXT or MTEXT), else the text at its last vertex. A
  // text that is a leader's annotation labels no run of itself.
  void readLeaders(const std::vector<cad::LeaderNote>& notes, const std::vector<std::wstring>& layers,
                   const std::vector<cad::ObjectId>& noteIds, const std::vector<cad::ObjectId>& entryIds) {
    std::unordered_map<cad::ObjectId, std::size_t> entryOf;
    const auto* doc = ed::docManager().curDocument();
    const cad::Database* db = doc ? doc->database() : nullptr;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      const cad::LeaderNote& note = notes[n];
      LeaderLabel l;
      l.layers.push_back(layers[n]);
      l.arrows = note.arrows();
      for (Point3d& p : l.arrows) p.z = 0;
      const Entry* annotation = nullptr;
      if (!note.text.empty()) {
        std::wstring first = note.text.substr(0, note.text.find_first_of(L"\r\n"));
        l.text = NormalizeSizeText(first);
      } else {
        if (!note.annotation.empty() && db) {
          if (entryOf.empty())
            for (std::size_t i = 0; i < entryIds.size(); ++i) entryOf.emplace(entryIds[i], i);
          const auto it = entryOf.find(db->getObjectId(note.annotation));
          if (it != entryOf.end()) annotation = &entries_[it->second];
        }
        if (!annotation && !note.lines.empty() && !note.lines.front().empty()) {
          const Point3d last(note.lines.front().back().x, note.lines.front().back().y, 0);
          double best = kLeaderTextReach;
          for (std::size_t i : boxes_.query(last, last, kLeaderTextReach)) {
            const Point3d lo = boxLo(entries_[i]), hi = boxHi(entries_[i]);
            const double d = std::hypot(std::max({lo.x - last.x, 0.0, last.x - hi.x}),
                                        std::max({lo.y - last.y, 0.0, last.y - hi.y}));
            if (d <= best) best = d, annotation = &entries_[i];
          }
        }
        if (!annotation) continue;
        l.text = *annotation->text;
        if (*annotation->layer != l.layers.front()) l.layers.push_back(*annotation->layer);
        Entry& own = entries_[std::size_t(annotation - entries_.data())];
        own.heads = own.usable = 0;
        own.leaderText = true;
      }
      if (l.text.empty() || l.arrows.empty()) continue;
      const Labels labels = readLabels(l.text);
      for (std::size_t h = 0; h < std::size(kLabelHeads); ++h)
        if (labels.usable & (1u << h)) {
          l.pipeLabel = labels.labels[h];
          break;
        }
      // A size written that cannot be read is named where the leader points.
      if (l.pipeLabel.empty() && IsUnusableSizeText(l.text))
        l.unusable = L"图层" + layers[n] + L" 句柄" + GetHandleText(noteIds[n]);
      leaders_.push_back(std::move(l));
    }
  }

  // The nearest text within reach, at any angle, that is written as a size
  // but gives no label the runs can use ("Φ32", "32mm", an inch size
  // without a nominal size); empty when there is none.
  // where gets its layer and handle.
  std::wstring unusableSize(const Reach& reach, const std::wstring* layer = nullptr,
                            std::wstring* where = nullptr) const {
    double best = 0;
    const Entry* winner = nearest(
        [&](const Entry& t) { return (!layer || *t.layer == *layer) && IsUnusableSizeText(*t.text); }, reach, best,
        true);
    if (winner && where)
      *where = L"图层" + *winner->layer + L" 句柄" + GetHandleText(ids_[std::size_t(winner - entries_.data())]);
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
    std::size_t sizeEnd = 0;
    if (!ParseSectionText(*winner->text, b, h, &sizeEnd)) return false;
    label = winner->text->substr(0, sizeEnd);
    return true;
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
      if (t.leaderText || !accept(t)) continue;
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
                               Point3d* hi = nullptr, const DrawingTexts::TextFilter* take = nullptr) const {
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
        if (take && !(*take)(index)) continue;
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
  // them: "DN", "de", none for a bare inch size, and the diameter sign (an
  // outer diameter as "de" is).
  static constexpr std::wstring_view kLabelHeads[] = {L"DN", L"DE", L"", L"\u03A6"};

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
    bool leaderText = false;  // a leader's annotation: it labels through its leader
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
        label.resize(SizeLabelEnd(label, head.size()));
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
 public:
  std::size_t size() const { return entries_.size(); }
  const std::wstring& layerAt(std::size_t text) const { return *entries_[text].layer; }
  Point3d boxLoAt(std::size_t text) const { return boxLo(entries_[text]); }
  Point3d boxHiAt(std::size_t text) const { return boxHi(entries_[text]); }

 private:
  static Point3d boxLo(const Entry& t) { return {t.box.min_corner().get<0>(), t.box.min_corner().get<1>(), 0}; }
  static Point3d boxHi(const Entry& t) { return {t.box.max_corner().get<0>(), t.box.max_corner().get<1>(), 0}; }
  // How far from a leader's last vertex its text may stand.
  static constexpr double kLeaderTextReach = 300.0;
  std::vector<Entry> entries_;
  std::vector<cad::ObjectId> ids_;  // of the entries
  std::vector<LeaderLabel> leaders_;
  StringArray oldSize_;  // the texts and leaders left at their old size, named
  std::unordered_set<std::wstring> layers_;  // of the texts
  // The labels of each distinct text, read once: most texts of a drawing
  // repeat a few sizes.
  using Readings = std::unordered_map<std::wstring, Labels>;
  Readings readings_;
  // The reading of a text as read, made the first time.
  Readings::value_type* reading_(std::wstring read) {
    auto [reading, added] = readings_.try_emplace(std::move(read));
    if (added) reading->second = readLabels(reading->first);
    return &*reading;
  }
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
  std::vector<Reach> pieces;
  if (bulge == 0.0) {  // a straight run is its one piece
    pieces.push_back(reach(start, end, 300.0));
    return pieces;
  }
  const PointList pts = LabelSearchPoints(start, end, bulge);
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

const std::wstring* DrawingTexts::findPipeLabel(const RunReaches& run, const std::wstring& layer,
                                                const TextFilter* take) const {
  // A layer without texts has no label of its own to give.
  return index_->runLabel(run.pieces_, index_->heldLayer(layer), false, nullptr, nullptr, nullptr, take);
}

const std::wstring* DrawingTexts::findPipeLabelAnyAngle(const RunReaches& run, const std::wstring& layer,
                                                        Point3d& at, Point3d* lo, Point3d* hi,
                                                        const TextFilter* take) const {
  return index_->runLabel(run.pieces_, index_->heldLayer(layer), true, &at, lo, hi, take);
}

std::size_t DrawingTexts::textCount() const { return index_->size(); }

const std::wstring& DrawingTexts::textLayer(std::size_t text) const { return index_->layerAt(text); }

void DrawingTexts::textBox(std::size_t text, Point3d& lo, Point3d& hi) const {
  lo = index_->boxLoAt(text);
  hi = index_->boxHiAt(text);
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

std::wstring DrawingTexts::unusableSize(const RunReaches& run, const std::wstring& layer, std::wstring* where) const {
  const bool own = !layer.empty() && index_->hasLayer(layer);
  for (const auto& piece : run.pieces_) {
    if (own)
      if (std::wstring found = index_->unusableSize(piece, &layer, where); !found.empty()) return found;
    if (std::wstring any = index_->unusableSize(piece, nullptr, where); !any.empty()) return any;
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

std::wstring DrawingTexts::nearestText(const Point3d& start, const Point3d& end, double halfWidth,
                                      const std::wstring& layer) const {
  const LabelIndex::Reach r = index_->reach(start, end, halfWidth);
  double d = 0;
  if (const std::wstring* own = index_->heldLayer(layer))
    if (const std::wstring* t = index_->nearestAnyText(r, own, d)) return *t;
  const std::wstring* t = index_->nearestAnyText(r, nullptr, d);
  return t ? *t : std::wstring();
}

const std::vector<LeaderLabel>& DrawingTexts::leaderLabels() const { return index_->leaders(); }

void DrawingTexts::reportLeftAtOldSize() const {
  const StringArray& left = index_->leftAtOldSize();
  if (left.empty()) return;
  ed::printText(L"\n" + std::to_wstring(left.size()) +
                L"个标注仍按换算前的图形单位的尺寸，未用作标注(图层 句柄 位置):");
  const std::size_t shown = std::min<std::size_t>(left.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) ed::printText(L"\n  " + left[i]);
  if (shown < left.size()) ed::printText(L"\n  ……另有" + std::to_wstring(left.size() - shown) + L"个");
}

std::vector<int> LeadersOfRuns(const std::vector<LeaderLabel>& leaders, const std::vector<RunEnds>& runs,
                               const std::vector<double>& bulges, double reach,
                               const std::function<bool(std::size_t leader)>& accept,
                               const std::function<bool(std::size_t leader, std::size_t run)>& takes) {
  std::vector<int> of(runs.size(), -1);
  if (leaders.empty() || runs.empty()) return of;
  std::vector<double> nearest(runs.size(), 0.0);
  PlanBoxGrid boxes;
  boxes.reserve(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // An arc's box is that of its points along the arc.
    const PointList pts = LabelSearchPoints(runs[r].start, runs[r].end, r < bulges.size() ? bulges[r] : 0.0);
    Point3d lo = pts.front(), hi = lo;
    for (const Point3d& p : pts) {
      lo = Point3d(std::min(lo.x, p.x), std::min(lo.y, p.y), 0);
      hi = Point3d(std::max(hi.x, p.x), std::max(hi.y, p.y), 0);
    }
    boxes.add(lo, hi, r);
  }
  for (std::size_t l = 0; l < leaders.size(); ++l) {
    if (!accept(l)) continue;
    for (const Point3d& arrow : leaders[l].arrows) {
      double best = reach;
      std::size_t winner = runs.size();
      for (std::size_t r : boxes.query(arrow, arrow, reach)) {
        if (takes && !takes(l, r)) continue;
        const PointList pts = LabelSearchPoints(runs[r].start, runs[r].end, r < bulges.size() ? bulges[r] : 0.0);
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
          const double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y, len2 = dx * dx + dy * dy;
          const double u =
              len2 > 0 ? std::clamp(((arrow.x - pts[i].x) * dx + (arrow.y - pts[i].y) * dy) / len2, 0.0, 1.0) : 0.0;
          const double d = std::hypot(arrow.x - pts[i].x - dx * u, arrow.y - pts[i].y - dy * u);
          if (d < best) best = d, winner = r;
        }
      }
      if (winner == runs.size()) continue;
      if (of[winner] < 0 || best < nearest[winner]) {
        of[winner] = int(l);
        nearest[winner] = best;
      }
    }
  }
  return of;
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

bool ParseSectionText(const std::wstring& text, double& b, double& h, std::size_t* end) {
  const std::wstring token = text.substr(0, text.find(L' '));
  if (token.empty()) return false;
  auto number = [&](std::size_t at, double& v, std::size_t& next) {
    if (at >= token.size() || !std::iswdigit(token[at])) return false;
    next = at;
    v = os::numberAt(token, next).value_or(0.0);
    return v > 0;
  };
  std::size_t next = 0;
  // A round duct: "Φ400" (either case of the letter) or "D400".
  if (token[0] == L'Φ' || token[0] == L'φ' || token[0] == L'D') {
    double d;
    if (!number(1, d, next)) return false;
    b = h = d;
    if (end) *end = next;
    return true;
  }
  // A rectangular one: "800x400", "800X400", "800×400", "800*400".
  double w, v;
  if (!number(0, w, next) || next >= token.size()) return false;
  const wchar_t sep = token[next];
  if (sep != L'x' && sep != L'X' && sep != L'×' && sep != L'*') return false;
  std::size_t last = 0;
  if (!number(next + 1, v, last)) return false;
  b = w;
  h = v;
  if (end) *end = last;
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
  // The run ends in plan cells four times as wide as the joint reach: the
  // points within reach of one lie in the one or two cells its reach spans
  // along each axis.
  PointGrid ends(4 * kJointReach, PointGrid::Cells::Plan);
  ends.reserve(2 * (labelled.size() + queue.size()));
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
    for (const Point3d& p : {runs[run].start, runs[run].end}) {
      // A little over the reach, so that rounding loses no point the
      // distance test takes, and never beyond the cells next to p's own.
      const double over = kJointReach * 1.001 + std::max(std::fabs(p.x), std::fabs(p.y)) * 1e-12;
      const double reach = over < 4 * kJointReach ? over : 4 * kJointReach;  // NaN: the widest
      ends.visit(p, reach, [&](std::size_t other, const Point3d& q) {
        if (runs[other].service == runs[run].service && touch(p, q)) found.push_back(std::uint32_t(other));
      });
    }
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

