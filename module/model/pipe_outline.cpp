// Pipe labels, riser outlines and the rebuild of linear components.
#include "module/model/pipe_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/floor_table_writer.h"
#include "module/model/linear_entities.h"
#include "module/model/params.h"
#include "platform/cad/read_ahead.h"
#include "module/model/record_lines.h"
#include "module/model/scope_guards.h"
#include "module/model/special_data.h"
#include "module/model/seams.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "module/toolkit/vocabulary.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"

namespace {

constexpr double kLabelHeight = 120.0;
constexpr double kLabelGap = 120.0;
constexpr const wchar_t* kXdataParams = L"构件";

// What every decoration of a segment shares with it.
struct SegmentLook {
  std::wstring number;
  // The first 属性 line of the segment; empty where the records are shared
  // (the line is then the attribute record's text).
  std::wstring attrText;
  bool visible = true;
  cad::Color colour;
  // The segment's own records of the number and of that line, when each is
  // one whole record: a decoration's records share their texts.
  cad::SharedText numberRecord, attrRecord;
  bool recordsShared = false;
};

// The text of the first text record of the object's group of app, when that
// record holds exactly the text.
bool firstRecordText(const cad::DbObject* obj, const std::wstring& app, const std::wstring& text,
                     cad::SharedText& out) {
  for (const auto& v : obj->xDataView(app)) {
    if (v.code != cad::xd::kString && v.code != cad::xd::kHandle) continue;
    const auto* t = std::get_if<cad::SharedText>(&v.value);
    if (!t || t->view() != text) return false;
    out = *t;
    return true;
  }
  return false;
}

// Whether a line is stored as one record of its own text.
bool oneRecord(std::wstring_view line) {
  static constexpr std::wstring_view continuation = kXdataContinuation;
  return !line.empty() && line.size() <= kXdataPieceChars && !line.ends_with(continuation);
}

// The data a fresh decoration of a number takes, as SetGjXdataOpen writes
// it: the number's record, then the 属性 line, each the segment's own
// record, the line's the place of each decoration's own. A rebuild labels
// runs of a dozen or so numbers by the hundred thousand: the last few
// numbers' patterns are held, each checked once; the pattern given stays
// until the ring's next turn (the next call that makes one). Null when the
// number is not stored as one record.
const cad::XDataPattern* labelPattern(const cad::SharedText& numberRecord) {
  struct Held {
    cad::SharedText number;
    std::unique_ptr<const cad::XDataPattern> pattern;  // null: not one record
  };
  constexpr size_t kHeld = 16;
  struct Ring {
    std::array<Held, kHeld> held;
    size_t next = 0;
  };
  thread_local Ring ring;
  for (const Held& h : ring.held)
    if (h.number.size() != 0 && h.number.sharesBody(numberRecord)) return h.pattern.get();
  // The names' records, made once: an application's name text is kept for
  // the life of the program.
  static const cad::TypedValue numberName(cad::xd::kAppName, cad::appNameText(kXdataNumber));
  static const cad::TypedValue attrsName(cad::xd::kAppName, cad::appNameText(kXdataAttrs));
  Held& h = ring.held[ring.next];
  ring.next = (ring.next + 1) % kHeld;
  h.number = numberRecord;
  h.pattern = nullptr;
  if (!oneRecord(numberRecord.view())) return nullptr;
  cad::ValueChain chain;
  chain.reserve(4);
  chain.push_back(numberName);
  chain.emplace_back(cad::xd::kString, numberRecord);
  chain.push_back(attrsName);
  chain.emplace_back(cad::xd::kString, cad::SharedText());
  h.pattern = std::make_unique<const cad::XDataPattern>(std::move(chain), 3);
  return h.pattern.get();
}

// A fresh decoration's number and 属性 line in one write, as SetGjXdataOpen
// writes them, the records taking the segment's texts; false when that is
// not the case or the write fails.
bool giveSharedStamp(cad::Entity* ent, const SegmentLook& look) {
  if (!look.recordsShared || look.number.empty() || !ent->xDataView().empty() || !oneRecord(look.attrRecord.view()))
    return false;
  const cad::XDataPattern* pattern = labelPattern(look.numberRecord);
  return pattern && WriteXdataPattern(ent, *pattern, look.attrRecord);
}

// A decoration's data, visibility and colour, given while it is open for
// write: a decoration is made by the hundred thousand.
void giveLook(cad::Entity* ent, const SegmentLook& look) {
  if (!giveSharedStamp(ent, look))
    SetGjXdataOpen(ent, look.number, look.recordsShared ? std::wstring(look.attrRecord.view()) : look.attrText,
                   nullptr);
  // A fresh decoration mostly has the segment's visibility and colour
  // already (both as made): set only where they differ.
  if (ent->visible() != look.visible) ent->setVisibility(look.visible, true);
  if (!(ent->color() == look.colour)) ent->setColor(look.colour, true);
}

void giveLook(cad::ObjectId id, const SegmentLook& look) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
  if (ent) giveLook(ent.get(), look);
}

// The label layer a rebuild labels on, found (or made) with its first label
// and known after: its id and whether it is locked. Nothing a rebuild does
// between two labels makes, removes or locks a layer.
struct KnownLabelLayer {
  // The component name whose label layer it is: the rebuild's own, which
  // outlives it (every label of a rebuild names it).
  const std::wstring* name = nullptr;
  cad::Database* db = nullptr;
  cad::ObjectId id;
  bool locked = false;
};

// A label as MakeText makes it.
std::unique_ptr<cad::Text> makeLabelText(const geom::Point3d& at, const std::wstring& number, double rotation) {
  return MakeText(at, number, kLabelHeight, rotation, 1, cad::Text::kMid, cad::Text::kVertMid);
}

// The labels of the last few numbers a rebuild labelled, each made once
// outside the drawing: a label of such a number is a copy of it, placed and
// turned, which shares its text rather than making and pooling the text
// again (a rebuild labels runs of a dozen or so numbers by the hundred
// thousand). A mould may also hold the layer and the text style its labels
// take (those of the rebuild's label layer and of the drawing), so that no
// label is given them one by one; null ids for a mould without.
class LabelMoulds {
 public:
  std::unique_ptr<cad::Text> make(const geom::Point3d& at, const std::wstring& number, double rotation,
                                  cad::ObjectId layer, cad::ObjectId style) {
    auto fits = [&](const Mould& m) {
      return m.text && m.layer == layer && m.style == style && m.number == number;
    };
    // The runs of a number mostly follow one another: the last mould used
    // is tried first.
    Mould* found = last_ < kMoulds && fits(moulds_[last_]) ? &moulds_[last_] : nullptr;
    if (!found)
      for (Mould& m : moulds_)
        if (fits(m)) {
          found = &m;
          break;
        }
    if (!found) {
      found = &moulds_[next_];
      next_ = (next_ + 1) % kMoulds;
      found->text = makeLabelText(geom::Point3d(), number, 0);
      found->number = number;
      // What the mould cannot take, each label is given as it always was
      // (the mould then answers for none: it is made afresh).
      found->layer = !layer.isNull() && found->text->setLayer(layer) == cad::Status::Ok ? layer : cad::ObjectId();
      found->style =
          !style.isNull() && found->text->setTextStyle(style) == cad::Status::Ok ? style : cad::ObjectId();
    }
    last_ = size_t(found - moulds_.data());
    std::unique_ptr<cad::DbObject> copy = found->text->clone();
    auto* text = cad::cast<cad::Text>(copy.get());
    if (!text) return makeLabelText(at, number, rotation);
    copy.release();
    std::unique_ptr<cad::Text> label(text);
    label->setPosition(at);
    label->setAlignmentPoint(at);
    label->setRotation(rotation);
    return label;
  }

 private:
  struct Mould {
    std::wstring number;
    std::unique_ptr<cad::Text> text;
    cad::ObjectId layer, style;  // what the mould holds of each, or null
  };
  static constexpr size_t kMoulds = 16;
  std::array<Mould, kMoulds> moulds_;
  size_t next_ = 0;
  size_t last_ = kMoulds;  // the mould used last (made), kMoulds for none
};

// What one rebuild's labels reuse from label to label: the label layer and
// the labels' moulds.
struct RebuildLabels {
  KnownLabelLayer layer;
  LabelMoulds moulds;
};

// The label is given its look in the open that appends it; labels: the
// rebuild's, or null outside a rebuild.
void addLabel(const std::wstring& name, const geom::Point3d& at, double rotation, const SegmentLook& look,
              RebuildLabels* labels) {
  KnownLabelLayer* known = labels ? &labels->layer : nullptr;
  cad::Database* db = cad::workingDatabase();
  const bool onKnown = known && db && known->db == db && known->name == &name;
  // A label on the known layer is cast in a mould of that layer and of the
  // text style the drawing gives a text without one.
  std::unique_ptr<cad::Text> text =
      !labels ? makeLabelText(at, look.number, rotation)
      : onKnown ? labels->moulds.make(at, look.number, rotation, known->id, db->textstyle())
                : labels->moulds.make(at, look.number, rotation, cad::ObjectId(), cad::ObjectId());
  cad::Text* raw = text.get();
  bool locked = false;
  if (onKnown) {
    // On the layer, made current, as the append by the layer's name does.
    if (raw->layerId() != known->id) raw->setLayer(known->id);
    db->setClayer(known->id);
    if (AppendToModelSpace(std::move(text), std::wstring(), db).isNull()) return;
    locked = known->locked;
  } else {
    const std::wstring layer = name + kLabelLayerSuffix;
    if (AppendToModelSpace(std::move(text), layer, nullptr).isNull()) return;
    locked = OnLockedLayer(*raw);
    if (known && db && !raw->layerId().isNull() && raw->layerId() == db->layerId(layer))
      *known = {&name, db, raw->layerId(), locked};
  }
  if (!locked) giveLook(raw, look);
  raw->close();
}

// Whether the object holds a group of the application.
bool holdsGroup(const cad::DbObject* obj, std::wstring_view app) {
  for (const auto& v : obj->xDataView())
    if (v.code == cad::xd::kAppName && SameShortText(v.view(), app)) return true;
  return false;
}

// What a segment gives its decorations and its shape, read in one open.
struct SegmentRead {
  SegmentLook look;
  StringArray paramLines;
  bool isRun = false, isRiser = false;
  geom::Matrix3d blockTransform;
  geom::Point3d position;
  double rotation = 0;
  double z1 = 0, z2 = 0;
  // A run's vertices: its ends where it is an open run of one segment (most
  // are), read without lists, else the list.
  geom::Point3d ends[2];
  unsigned endCount = 0;
  bool byEnds = false;
  PointList vertices;
  std::span<const geom::Point3d> runVertices() const {
    return byEnds ? std::span<const geom::Point3d>(ends, endCount) : std::span<const geom::Point3d>(vertices);
  }
};

// Reads the segment (open) as its decorations need it; elevations: its
// elevations when they are known already, else null (they are read);
// holdsParams likewise whether it holds parameter lines of its own.
void readSegment(const cad::Entity* ent, const double* elevations, const bool* holdsParams, SegmentRead& r) {
  SegmentLook& look = r.look;
  look.attrText.clear();
  look.numberRecord = cad::SharedText();
  look.attrRecord = cad::SharedText();
  r.paramLines.clear();
  r.isRun = r.isRiser = r.byEnds = false;
  r.endCount = 0;
  r.vertices.clear();
  // Where the number and the first line are each the first record of
  // their group, read so; those records are then what the decorations
  // share.
  const cad::TypedValue* numberRecord = FirstXdataLineRecord(ent, kXdataNumberApp);
  const cad::TypedValue* attrRecord = numberRecord ? FirstXdataLineRecord(ent, kXdataAttrsApp) : nullptr;
  const auto* numberText = numberRecord ? std::get_if<cad::SharedText>(&numberRecord->value) : nullptr;
  const auto* attrText = attrRecord ? std::get_if<cad::SharedText>(&attrRecord->value) : nullptr;
  if (numberText && attrText) {
    look.number = numberText->view();
    look.numberRecord = *numberText;
    look.attrRecord = *attrText;
    look.recordsShared = true;
  } else {
    look.number = GetXdataFirstLine(ent, kXdataNumber);
    look.attrText = GetXdataFirstLine(ent, kXdataAttrs);
    look.recordsShared = firstRecordText(ent, kXdataNumber, look.number, look.numberRecord) &&
                         firstRecordText(ent, kXdataAttrs, look.attrText, look.attrRecord);
  }
  look.visible = ent->visible();
  // Most segments hold no parameter lines of their own: looked for first.
  if (holdsParams ? *holdsParams : holdsGroup(ent, kXdataParams)) GetXdataLines(ent, kXdataParams, r.paramLines);
  look.colour = ent->color();
  if (elevations) {
    r.z1 = elevations[0];
    r.z2 = elevations[1];
  } else {
    GetGjSpecial(ent, nullptr, &r.z1, &r.z2);
  }
  if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    r.isRun = true;
    const unsigned n = pl->numVerts();
    if (n <= 2 && !pl->isClosed()) {
      for (unsigned i = 0; i < n; ++i) r.ends[i] = pl->pointAt(i);
      r.endCount = n;
      r.byEnds = true;
    } else {
      BulgeList bulges;
      GetEntityVerticesOpen(ent, r.vertices, bulges);
    }
  } else if (auto* ref = cad::cast<cad::BlockReference>(ent)) {
    r.isRiser = true;
    r.blockTransform = ref->blockTransform();
    r.position = ref->position();
    r.rotation = ref->rotation();
  }
}

bool isStampGroup(std::wstring_view app) {
  return SameShortText(app, kXdataNumberApp) || SameShortText(app, kXdataAttrsApp) ||
         SameShortText(app, kXdataSpecialApp);
}

// Calls fn with each record of the object's groups of special data (their
// name records among them), in order, and named with the name of each of
// its groups: one walk of the data answers what else it holds.
template <class Fn, class Named>
void forEachSpecialRecord(const cad::DbObject* obj, Fn fn, Named named) {
  bool in = false;
  for (const cad::TypedValue& v : obj->xDataView()) {
    if (v.code == cad::xd::kAppName) {
      const std::wstring_view app = v.view();
      named(app);
      in = SameShortText(app, kXdataSpecialApp);
    }
    if (in) fn(v);
  }
}

// A record of an object's special data as a plain value, its text (if it
// is one) in a buffer beside it.
struct SpecialRecord {
  cad::TypedValue value;  // a text's code alone
  bool text = false;
  size_t at = 0, size = 0;
  bool is(const cad::TypedValue& v, std::wstring_view texts) const {
    if (!text) return v == value;
    const auto* t = std::get_if<cad::SharedText>(&v.value);
    return t && v.code == value.code && t->view() == texts.substr(at, size);
  }
};

// Appends the object's records of special data to records, their texts to
// texts; true when the object holds a group beyond its number, attribute
// lines and special data (most hold none, and need not be read whole).
bool appendSpecialRecords(const cad::DbObject* obj, std::vector<SpecialRecord>& records, std::wstring& texts) {
  bool toCarry = false;
  forEachSpecialRecord(
      obj,
      [&](const cad::TypedValue& v) {
        SpecialRecord& r = records.emplace_back();
        if (const auto* t = std::get_if<cad::SharedText>(&v.value)) {
          r.value.code = v.code;
          r.text = true;
          r.at = texts.size();
          texts.append(t->view());
          r.size = texts.size() - r.at;
        } else {
          r.value = v;
        }
      },
      [&](std::wstring_view app) { toCarry = toCarry || !isStampGroup(app); });
  return toCarry;
}

// The records of an object's special data, kept to be told apart from
// another object's: the same records read as the same kind and elevations.
// Kept as plain values, their texts copied into one buffer, so that keeping
// them shares no text with the object (which may go meanwhile) and the room
// is reused from object to object; or taken as read ahead, elsewhere.
class SpecialRecords {
 public:
  // Keeps the object's records; true when the object holds a group beyond
  // its number, attribute lines and special data.
  bool keep(const cad::DbObject* obj) {
    records_.clear();
    texts_.clear();
    const bool toCarry = appendSpecialRecords(obj, records_, texts_);
    kept_ = records_;
    keptTexts_ = texts_;
    return toCarry;
  }
  // Keeps records read elsewhere, which stay as they are while kept.
  void take(std::span<const SpecialRecord> records, std::wstring_view texts) {
    kept_ = records;
    keptTexts_ = texts;
  }

  // Whether the object's special data is the kept records, one for one;
  // holdsParams: whether the object holds parameter lines of its own.
  bool heldBy(const cad::DbObject* obj, bool& holdsParams) const {
    static constexpr std::wstring_view params = kXdataParams;
    size_t i = 0;
    bool same = true;
    holdsParams = false;
    forEachSpecialRecord(
        obj,
        [&](const cad::TypedValue& v) {
          same = same && i < kept_.size() && kept_[i].is(v, keptTexts_);
          ++i;
        },
        [&](std::wstring_view app) { holdsParams = holdsParams || SameShortText(app, params); });
    return same && i == kept_.size() && !kept_.empty();
  }

 private:
  std::vector<SpecialRecord> records_;
  std::wstring texts_;
  std::span<const SpecialRecord> kept_;
  std::wstring_view keptTexts_;
};

// What the rebuild reads of an old run's extended data before it makes the
// run again: its attribute lines, its records of special data, its kind
// and elevations. The lines, records and kind lie in its chunk.
struct OldRunRead {
  const cad::DbObject* obj = nullptr;  // the entity read, null for none
  bool viewed = false;                 // the attribute lines read in place
  bool toCarry = false;                // a group beyond the stamp's held
  bool runKind = false;                // IsGjRunKind of its kind
  size_t linesAt = 0, lineCount = 0, recordsAt = 0, recordCount = 0, kindAt = 0, kindSize = 0;
  double start = 0, end = 0;
};

struct OldRunChunk {
  std::vector<OldRunRead> runs;
  std::vector<std::wstring_view> lines;
  std::vector<SpecialRecord> records;
  std::wstring texts;  // the records' texts and the kinds

  void clear() {
    runs.clear();
    lines.clear();
    records.clear();
    texts.clear();
  }
  std::span<const std::wstring_view> linesOf(const OldRunRead& r) const {
    return std::span(lines).subspan(r.linesAt, r.lineCount);
  }
  std::span<const SpecialRecord> recordsOf(const OldRunRead& r) const {
    return std::span(records).subspan(r.recordsAt, r.recordCount);
  }
  std::wstring_view kindOf(const OldRunRead& r) const { return std::wstring_view(texts).substr(r.kindAt, r.kindSize); }
};

// Reads an old run for the rebuild, on the worker of a long list.
void readOldRun(const cad::DbObject* obj, OldRunChunk& chunk) {
  thread_local std::vector<std::wstring_view> lines;
  thread_local std::wstring kind;
  OldRunRead& r = chunk.runs.emplace_back();
  r.obj = obj;
  if (!obj) return;
  r.viewed = ViewXdataLines(obj, kXdataAttrsApp, lines);
  r.linesAt = chunk.lines.size();
  r.lineCount = lines.size();
  chunk.lines.insert(chunk.lines.end(), lines.begin(), lines.end());
  r.recordsAt = chunk.records.size();
  r.toCarry = appendSpecialRecords(obj, chunk.records, chunk.texts);
  r.recordCount = chunk.records.size() - r.recordsAt;
  kind.clear();
  GetGjSpecial(obj, &kind, &r.start, &r.end);
  r.kindAt = chunk.texts.size();
  r.kindSize = kind.size();
  chunk.texts += kind;
  r.runKind = IsGjRunKind(kind);
}

using OldRunReader = cad::ReadAhead<OldRunChunk, &readOldRun>;

// Gives a remade primary entity (open for write) what its old entity
// carried beyond the create stamp: the attribute lines after the first two
// (wire counts, sizes) and every other application (its own "构件" lines
// among them). All of it goes in one write; should the entity refuse that,
// group by group, so that what it can take it still takes.
void carryGjData(cad::DbObject* obj, const StringArray& attrs, const StringArray& apps, const StringArray& values) {
  std::vector<std::pair<std::wstring, StringArray>> groups;
  if (attrs.size() > 2) groups.emplace_back(kXdataAttrs, StringArray(attrs.begin() + 2, attrs.end()));
  for (size_t i = 0; i < apps.size() && i < values.size(); ++i) {
    if (isStampGroup(apps[i])) continue;
    StringArray lines;
    SplitLines(values[i], lines);
    if (!lines.empty()) groups.emplace_back(apps[i], std::move(lines));
  }
  if (groups.empty()) return;
  if (groups.size() > 1) {
    cad::ValueChain chain;
    std::unordered_set<std::wstring> named;
    bool single = true;
    for (auto& [app, lines] : groups) {
      single = single && named.insert(app).second;
      const auto held = obj->xDataView(app);
      if (held.empty()) {
        StringArray copy = lines;
        AppendXdataGroup(chain, app, copy, nullptr);
      } else {
        chain.insert(chain.end(), held.begin(), held.end());
        StringArray copy = lines;
        AppendXdataItems(chain, copy);
      }
    }
    if (single && obj->setXData(chain) == cad::Status::Ok) return;
  }
  for (auto& [app, lines] : groups) WriteXdataLines(obj, app, lines, nullptr);
}

}  // namespace

void ReportGjNotRebuilt(const std::wstring& name, const std::wstring& number, cad::ObjectId id) {
  ed::print(L"\n%s %s 的实体(句柄 %s)无法重建,已原样保留\n", name.c_str(), number.c_str(), GetHandleText(id).c_str());
}

namespace {

// The decoration of a segment; lent: what the rebuild read of the segment
// in the open that finished it, or null (the segment is read here); labels:
// the rebuild's, or null outside a rebuild.
void drawPipeOutline(const std::wstring& name, cad::ObjectId id, const SegmentRead* lent, RebuildLabels* labels) {
  if (id.isNull()) return;
  if (g_checkGjOverlap == 1 && !CheckGjOverlap(name, id)) {
    EraseEntity(id);
    return;
  }
  // A rebuild loaded the definition before its first run, and nothing it
  // does from run to run loads another.
  if (!labels) LoadGjDefineByName(name, false);

  // What the segment gives its decorations and its shape, read in one open
  // (or in the rebuild's open that finished it).
  SegmentRead own;
  const SegmentRead* read = lent;
  if (!read) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    if (!ent) return;
    readSegment(ent.get(), nullptr, nullptr, own);
    read = &own;
  }
  const StringArray& paramLines = read->paramLines;
  const double z1 = read->z1, z2 = read->z2;
  const std::span<const geom::Point3d> runVertices = read->runVertices();
  const bool isRun = read->isRun, isRiser = read->isRiser;
  const geom::Matrix3d& blockTransform = read->blockTransform;
  const geom::Point3d& position = read->position;
  const double rotation = read->rotation;
  // A component with parameter lines of its own is drawn ByLayer, and its
  // decorations with it.
  SegmentLook byLayer;
  if (!paramLines.empty()) {
    byLayer = read->look;
    SetEntityColorRGB(id, 0);
    GetEntityColor(id, byLayer.colour);
  }
  const SegmentLook& look = paramLines.empty() ? read->look : byLayer;
  const double labelZ = (z1 + z2) / 2;

  if (isRun) {
    for (size_t i = 0; i + 1 < runVertices.size(); ++i) {
      const geom::Point3d mid = GetSegmentMidPoint(runVertices[i], runVertices[i + 1], 0);
      double a = AngleFromXAxis(runVertices[i + 1] - runVertices[i], geom::Vector3d(0, 0, 1));
      // Turned half round so that no label reads upside down.
      if (a >= 1.570796325 && a < 4.712388975) a += geom::kPi;
      addLabel(name, geom::Point3d(mid.x - std::sin(a) * kLabelGap, mid.y + std::cos(a) * kLabelGap, labelZ), a,
               look, labels);
    }
    return;
  }
  if (!isRiser) return;

  std::wstring coordText;
  if (paramLines.empty())
    coordText = GetAttrValue(g_curLineGj.coords, look.number);
  else
    ComputeGjCoordsOf(g_curLineGj.coordFormulas, look.number, paramLines, coordText, 0);
  StringArray coordLines;
  SplitLines(coordText, coordLines);
  double h = 0;
  for (const std::wstring& line : coordLines) {
    std::vector<geom::Point3d> points;
    std::vector<double> values;
    ParseCoordList(line, points, values);
    cad::ObjectId outline = AddPolyline(points, values, true, 0, name + kEdgeLayerSuffix, nullptr);
    if (outline.isNull()) continue;
    giveLook(outline, look);
    cad::ObjectPtr<cad::Entity> ent(outline, cad::OpenMode::ForWrite);
    if (!ent) continue;
    cad::Extents3d ext;
    if (ent->getGeomExtents(ext) == cad::Status::Ok && ext.isValid()) h = std::max(h, ext.maxPoint.y);
    ent->transformBy(blockTransform);
  }
  addLabel(name,
           geom::Point3d(position.x - std::sin(rotation) * (h + kLabelGap),
                         position.y + std::cos(rotation) * (h + kLabelGap), labelZ),
           rotation, look, labels);
}

// The entities a rebuild walks: the list as given (work is ids), or what
// the layers hold when none is (gathered into collected). The labels and
// outlines of listed components that lie outside the list go now, or the
// new ones would stand beside them.
const cad::ObjectIdArray& rebuildList(const std::wstring& name, const std::wstring& number,
                                      const cad::ObjectIdArray& ids, cad::ObjectIdArray& collected) {
  if (g_wholeLayersListed) return ids;  // all the layers hold: nothing to collect or add
  if (ids.empty()) {
    CollectIdsByLayerAndNumber(name + L"," + name + kLabelLayerSuffix + L"," + name + kEdgeLayerSuffix, number,
                               collected, nullptr);
    return collected;
  }
  // A decoration in the list goes with the list's own (every entity of it
  // with fewer than two 属性 lines does), so only those outside it are read.
  cad::ObjectIdArray decorations;
  CollectIdsByLayerAndNumber(name + kLabelLayerSuffix + L"," + name + kEdgeLayerSuffix, L"", decorations, nullptr);
  const std::unordered_set<cad::ObjectId> inWork(ids.begin(), ids.end());
  std::unordered_set<std::wstring> listed;
  for (cad::ObjectId id : decorations) {
    if (inWork.count(id)) continue;
    if (listed.empty())
      for (cad::ObjectId w : ids) listed.insert(GetHandleText(w));
    std::wstring num;
    StringArray attrs;
    GetGjNumberAndAttrs(id, num, attrs);
    if (attrs.size() < 2 && !attrs.empty() && listed.count(attrs.front())) EraseEntity(id);
  }
  return ids;
}

// The attribute lines of the old entity, as its open reads them.
struct OldAttrLines {
  // Read in place where they can be (views), else copied (copies); kept
  // from entity to entity, so that their texts reuse the room the last
  // one's took. The views are the entity's records (or the worker's copy
  // of them): valid while the entity is at hand.
  std::vector<std::wstring_view> views;
  StringArray copies;
  // How many lines the entity reads as; whether they are a primary marking
  // held back (then they are its handle and the mark, and are made only
  // should the entity be stamped so); whether they are its two lines of the
  // primary stamp, read in place.
  size_t count = 0;
  bool heldMark = false, stampViewed = false;

  // Ready for the next entity: the room stays.
  void clear() {
    copies.clear();
    count = 0;
    heldMark = stampViewed = false;
  }
};

// What the new entity is made from and given, as the old entity's open
// reads it.
struct OldMaking {
  // Its special data, as read (the worker's records, when it read them, are
  // valid while the entity is at hand).
  SpecialRecords special;
  // Every group it holds, read only when it holds one beyond the stamp.
  StringArray apps, values;
  // Its kind: as the worker read it (valid while the entity is at hand),
  // else read here into ownKind.
  std::wstring_view kind;
  std::wstring ownKind;
  cad::Color colour;
  double bulge = 0, start = 0, end = 0;  // start, end: its elevations
  int vertical = -1;
  geom::Point3d startPoint, endPoint;
  bool hasEnds = false;

  // Ready for the next entity: the texts keep their room.
  void clear() {
    apps.clear();
    values.clear();
    kind = {};
    ownKind.clear();
    colour = cad::Color();
    bulge = start = end = 0;
    vertical = -1;
    startPoint = endPoint = geom::Point3d();
    hasEnds = false;
  }
};

// What the rebuild read of the entity at hand: readOldEntity's result, one
// for the whole walk so that the texts of each reuse the room of the last.
struct OldEntity {
  cad::ObjectId id;
  // Open for read until it goes: a run made again is erased in this open
  // once its new entity is made.
  cad::ObjectPtr<cad::Entity> ptr;
  // A label, outline or edge line erased in the open that read it.
  bool erased = false;
  // Its number: the caller's, lent for the whole rebuild, else as read.
  const std::wstring* lentNumber = nullptr;
  std::wstring readNumber;
  OldAttrLines attrs;
  OldMaking making;

  const std::wstring& number() const { return lentNumber ? *lentNumber : readNumber; }
};

// The rebuild of one name: the name and its family's routines, which no
// step changes. Shared because every step after the reading acts for the
// family: remakeOld makes the entity again (name, create), leaveOld names
// what it leaves (name), decorateNew decorates (name, decorate, outlines);
// carryOldData is given outlines, to read the new run for its outline.
struct RebuildContext {
  const std::wstring& name;
  const CreateGjCb create;
  const DecorateGjCb decorate;
  // The pipes' own decoration, drawn here, takes what the open that
  // finishes each new run reads of it.
  const bool outlines = decorate == &DrawPipeOutline;
};

// What the open that finished the new entity read of it: for the pipes'
// outline (read, when made), and the kind it was made with. One for the
// whole walk, so that its texts reuse the room.
struct NewEntityRead {
  SegmentRead read;
  bool made = false;
  std::wstring kind;

  // The read shares texts with the run: let go before the next is made.
  void letGo() {
    if (!made) return;
    read.look.numberRecord = cad::SharedText();
    read.look.attrRecord = cad::SharedText();
  }
};

// The attribute lines of the old entity (open), read in place where they
// can be, or as the worker read them (ahead, in chunk); true when read in
// place. Sets how many lines it reads as.
bool readOldAttrs(const cad::Entity* ent, const OldRunChunk* chunk, const OldRunRead* ahead, OldAttrLines& out) {
  bool viewed = false;
  if (ahead) {
    viewed = ahead->viewed;
    const auto aheadLines = chunk->linesOf(*ahead);
    out.views.assign(aheadLines.begin(), aheadLines.end());
  } else {
    viewed = ViewXdataLines(ent, kXdataAttrsApp, out.views);
  }
  if (!viewed) GetXdataLines(ent, kXdataAttrs, out.copies);
  out.count = viewed ? out.views.size() : out.copies.size();
  return viewed;
}

// The number of the old entity (open, a primary or a copy), into num.
void readOldNumber(const cad::Entity* ent, std::wstring& num) {
  if (const cad::TypedValue* record = FirstXdataLineRecord(ent, kXdataNumberApp))
    num.assign(record->view());
  else
    num = GetXdataFirstLine(ent, kXdataNumber);
}

// A primary marking held back reads as written (the entity goes, or is
// stamped primary should it be left); else the lines read in place are
// copied, but for the two of the primary stamp, which the create routine
// writes afresh: those are copied only should the entity be left as it is.
void takeHeldMarking(cad::ObjectId id, bool viewed, OldAttrLines& lines) {
  if (TakeHeldPrimaryMark(id)) {
    lines.heldMark = true;
    lines.count = 2;
    lines.copies.clear();
  } else if (viewed && lines.count > 2) {
    lines.copies.assign(lines.views.begin(), lines.views.end());
  } else if (viewed && lines.count == 2) {
    lines.stampViewed = true;
  }
}

// What the new entity is made from and given, read of the old one (open):
// its special data (kept in the walk that answers whether there is more to
// carry), the groups to carry, its colour, bulge, end points, kind and
// elevations.
void readOldMaking(const cad::Entity* ent, const OldRunChunk* chunk, const OldRunRead* ahead, OldMaking& out) {
  bool toCarry = false;
  if (ahead) {
    out.special.take(chunk->recordsOf(*ahead), chunk->texts);
    toCarry = ahead->toCarry;
  } else {
    toCarry = out.special.keep(ent);
  }
  if (toCarry) ReadAllXdata(ent, out.apps, out.values);
  out.colour = ent->color();
  if (const auto* poly = cad::cast<cad::Polyline>(ent)) {
    poly->getBulgeAt(0, out.bulge);
    out.vertical = 0;
  } else if (cad::isKindOf<cad::BlockReference>(ent)) {
    out.vertical = 1;
  }
  if (ahead) {
    out.kind = chunk->kindOf(*ahead);
    out.start = ahead->start;
    out.end = ahead->end;
    out.hasEnds = GjRunEnds(ent, ahead->runKind, ahead->start, ahead->end, out.startPoint, out.endPoint);
  } else {
    out.hasEnds = GetGjEndPoints3d(ent, out.startPoint, out.endPoint, &out.ownKind, &out.start, &out.end);
    out.kind = out.ownKind;
  }
}

// Reads the old entity `at` of the walk, id, in one open (left open for
// read): its number (lent, or read) and attribute lines, its data for the
// new entity, its colour and shape. A label, an outline or an edge line
// (fewer than two attribute lines) goes in this open, its number unread.
// reader: what a worker read ahead of the walk, or null; asking it for
// entity `at` lets go what it read of the entities before.
void readOldEntity(cad::ObjectId id, const std::wstring* lentNumber, OldRunReader* reader, size_t at,
                   OldEntity& out) {
  out.id = id;
  out.erased = false;
  out.lentNumber = nullptr;
  out.readNumber.clear();
  out.attrs.clear();
  out.making.clear();
  out.ptr.open(id, cad::OpenMode::ForRead);
  if (!out.ptr) return;
  const cad::Entity* ent = out.ptr.get();
  // What the worker read of the entity, if it did.
  const OldRunChunk* chunk = reader ? reader->chunk(at) : nullptr;
  const OldRunRead* ahead = chunk ? &chunk->runs[at % OldRunReader::kChunk] : nullptr;
  if (ahead && ahead->obj != ent) ahead = nullptr;
  const bool viewed = readOldAttrs(ent, chunk, ahead, out.attrs);
  if (out.attrs.count < 2) {
    out.erased = out.ptr.get()->upgradeOpen() == cad::Status::Ok && out.ptr->erase() == cad::Status::Ok;
    return;
  }
  out.lentNumber = lentNumber;
  if (!lentNumber) readOldNumber(ent, out.readNumber);
  takeHeldMarking(id, viewed, out.attrs);
  readOldMaking(ent, chunk, ahead, out.making);
}

// Leaves the old entity (closed) as it is, named on the command line. A
// copy still naming the entity it was copied from becomes primary: stamped
// so.
void leaveOld(const RebuildContext& c, const OldEntity& old) {
  const OldAttrLines& lines = old.attrs;
  StringArray attrs;
  if (lines.heldMark)
    attrs = {std::wstring(), kGjPrimaryMark};
  else if (lines.stampViewed)
    attrs.assign(lines.views.begin(), lines.views.end());
  else
    attrs = lines.copies;
  attrs.front() = old.id.handle().text();
  ClearXdata(old.id, kXdataAttrs);
  SetXdataLines(old.id, kXdataAttrs, attrs, nullptr);
  ReportGjNotRebuilt(c.name, old.number(), old.id);
}

// The old entity made again through the create routine (a copy made again
// is stamped primary by it); the null id when it cannot be made.
cad::ObjectId remakeOld(const RebuildContext& c, const OldEntity& old) {
  const OldMaking& m = old.making;
  if (!m.hasEnds || m.vertical < 0 || !c.create) return {};
  return c.create(c.name, old.number(), m.startPoint, m.endPoint, m.bulge, m.vertical);
}

// Erases the old entity, once made again, in the open that read it if it
// can, and closes that open.
void eraseOld(OldEntity& old) {
  if (old.ptr.get()->upgradeOpen() == cad::Status::Ok) {
    old.ptr->erase();
    old.ptr.close();
  } else {
    old.ptr.close();
    EraseEntity(old.id);
  }
}

// The component is made again from itself: its data stays with it (the
// create stamp starts the new entity with its number, its primary stamp
// and its elevations only), and so do its kind (a through pipe stays one)
// and a colour of its own. The new entity is opened for write only when
// there is something to give it; in that open, what the pipes' outline
// takes of it is read (outlines), into out.
void carryOldData(const OldEntity& old, bool outlines, cad::ObjectId newId, NewEntityRead& out) {
  const OldMaking& m = old.making;
  const StringArray& attrs = old.attrs.copies;
  out.kind.clear();
  double newStart = 0, newEnd = 0;
  bool kindKept = false;
  out.made = false;
  {
    const bool carries = attrs.size() > 2 || std::any_of(m.apps.begin(), m.apps.end(), [](const std::wstring& app) {
                           return !isStampGroup(app);
                         });
    const bool recoloured = !m.colour.isByLayer();
    cad::ObjectPtr<cad::Entity> ent(newId, carries || recoloured ? cad::OpenMode::ForWrite : cad::OpenMode::ForRead);
    if (ent) {
      if (carries) carryGjData(ent.get(), attrs, m.apps, m.values);
      // Made with the kind and elevations the old entity held, the new
      // one mostly holds the same records: they read the same.
      bool holdsParams = false;
      if (m.special.heldBy(ent.get(), holdsParams)) {
        kindKept = true;
        newStart = m.start;
        newEnd = m.end;
      } else {
        GetGjSpecial(ent.get(), &out.kind, &newStart, &newEnd);
      }
      if (recoloured) ent->setColor(m.colour, true);
      if (outlines) {
        const double elevations[2] = {newStart, newEnd};
        readSegment(ent.get(), elevations, &holdsParams, out.read);
        out.made = true;
      }
    } else {
      GetGjSpecial(newId, &out.kind, nullptr, nullptr);
    }
  }
  if (!m.kind.empty() && !kindKept && m.kind != out.kind) {
    const std::wstring kind(m.kind);
    SetGjSpecial(nullptr, &kind, newId, nullptr, nullptr);
    out.made = false;  // written again: the decoration reads the run
  }
}

// Decorates the new entity; the pipes' outline takes what was read of it
// (read, when made) and labels with the rebuild's labels.
void decorateNew(const RebuildContext& c, cad::ObjectId newId, const NewEntityRead& read, RebuildLabels& labels) {
  if (c.outlines)
    drawPipeOutline(c.name, newId, read.made ? &read.read : nullptr, &labels);
  else if (c.decorate)
    c.decorate(c.name, newId);
}

}  // namespace

void DrawPipeOutline(const std::wstring& name, cad::ObjectId id) { drawPipeOutline(name, id, nullptr, nullptr); }

void RebuildGjByName(const std::wstring& name, const std::wstring& number, CreateGjCb create,
                     DecorateGjCb decorate, const cad::ObjectIdArray& ids,
                     const std::vector<const std::wstring*>* numbers) {
  LoadGjDefineByName(name, true);
  SetLayerColorRGB(name, g_curLineGj.colour, nullptr);
  SetLayerColorRGB(name + kLabelLayerSuffix, g_curLineGj.labelColour, nullptr);

  cad::ObjectIdArray collected;
  const cad::ObjectIdArray& work = rebuildList(name, number, ids, collected);
  // The numbers lent are those of the list given, one for each.
  if (numbers && (&work != &ids || numbers->size() != work.size())) numbers = nullptr;
  cad::ObjectIdArray made;
  {
    OverlapCheckOff rebuilding;
    const RebuildContext c{name, create, decorate};
    RebuildLabels labels;
    // A long list that nothing but this walk changes (each entity of it
    // once) is read ahead by a worker.
    std::optional<OldRunReader> reader;
    const cad::ObjectIdArray* const lists[] = {&work};
    if (g_wholeLayersListed || ids.empty()) reader.emplace(lists);
    OldEntity old;
    NewEntityRead newRead;
    for (size_t at = 0; at < work.size(); ++at) {
      readOldEntity(work[at], numbers ? (*numbers)[at] : nullptr, reader ? &*reader : nullptr, at, old);
      if (old.attrs.count < 2) {
        // A label, an outline or an edge line.
        old.ptr.close();
        if (!old.erased) EraseEntity(old.id);
        continue;
      }
      // The new entity is made before the old one goes: what cannot be
      // made again stays as it is, named on the command line.
      const cad::ObjectId newId = remakeOld(c, old);
      if (newId.isNull()) {
        old.ptr.close();
        leaveOld(c, old);
        continue;
      }
      eraseOld(old);
      carryOldData(old, c.outlines, newId, newRead);
      made.push_back(newId);
      decorateNew(c, newId, newRead, labels);
      newRead.letGo();
    }
  }
  RefreshSolid3dOfType(name, made, cad::workingDatabase());
}
