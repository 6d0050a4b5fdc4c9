// Component special data and the primary stamp.
#include "module/model/special_data.h"

#include <array>
#include <memory>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"

namespace {

constexpr const wchar_t* kKindKey = L"类型";
constexpr const wchar_t* kStartElevKey = L"起点标高";
constexpr const wchar_t* kEndElevKey = L"终点标高";
constexpr const wchar_t* kElevKey = L"标高";
constexpr const wchar_t* kRotationKey = L"旋转";
// The records of the special data (its name and three items), and those of
// a primary stamp's two groups before it (number; handle and mark).
constexpr size_t kSpecialRecords = 4;
constexpr size_t kStampedRecords = 2 + 3 + kSpecialRecords;

// A record of a text that stamps repeat from component to component
// ("主键", a floor's numbers and kinds), held as the drawing
// keeps it.
cad::TypedValue repeatedRecord(const std::wstring& text) {
  static HeldTexts<16> held(true);
  return cad::TypedValue(cad::xd::kString, held.get(text));
}

// An item as its records: one held record when it fits one record (as
// AppendXdataItems would store it), the pieces AppendXdataItems makes
// otherwise. An empty item ends a group and is not stored.
void appendStampItem(cad::ValueChain& chain, const std::wstring& item) {
  if (item.empty()) return;
  if (item.size() <= kXdataPieceChars && !item.ends_with(kXdataContinuation)) {
    chain.push_back(repeatedRecord(item));
  } else {
    StringArray one{item};
    AppendXdataItems(chain, one);
  }
}

// Adds to the chain "编号" = [number] and "属性" = [handle, "主键"]; answers
// where the handle's record stands.
size_t appendStamp(cad::ValueChain& chain, const std::wstring& number, std::wstring handle) {
  static const std::wstring primaryMark = kGjPrimaryMark;
  AppendXdataName(chain, kXdataNumber);
  appendStampItem(chain, number);
  AppendXdataName(chain, kXdataAttrs);
  // A handle's hex digits always fit one record: the text becomes it.
  const size_t at = chain.size();
  chain.emplace_back(cad::xd::kString, std::move(handle));
  appendStampItem(chain, primaryMark);
  return at;
}

// Clears the object for a primary stamp: every application but the host's
// own goes, "构件" too (they describe the number the entity had, and would
// override the parameters of the number it is stamped for; callers that
// recreate a component from itself carry them over to the new entity).
// An object without extended data (a component just made) has nothing to
// clear. Then adds the stamp to the chain (the chain is written with
// WriteXdataChain).
bool stampPrimary(cad::DbObject* obj, const std::wstring& number, cad::ValueChain& chain, bool fresh) {
  std::wstring handle = obj->handle().text();
  if (handle.empty()) return false;
  if (!fresh) {
    ClearXdata(obj, L"");
    ClearXdataGroup(obj, kXdataExternalGj);
  }
  appendStamp(chain, number, std::move(handle));
  return true;
}

// An item of the special data: key=text, or key=a number with one decimal.
struct SpecialItem {
  SpecialItem(const wchar_t* k, std::wstring_view v) : key(k), text(v) {}
  SpecialItem(const wchar_t* k, double z) : key(k), number(z), isNumber(true) {}
  const wchar_t* key;
  std::wstring_view text;
  double number = 0;
  bool isNumber = false;
};

// The record of key=number with one decimal. A floor's components share a
// few elevations: the last records made are held by key and number (its
// bits, so that -0 keeps its own text), and answer without formatting.
cad::TypedValue numberRecord(const wchar_t* key, double number) {
  struct Held {
    const wchar_t* key = nullptr;
    std::uint64_t bits = 0;
    cad::SharedText text;
  };
  constexpr size_t kHeld = 16;
  thread_local std::array<Held, kHeld> held;
  thread_local size_t next = 0;
  const auto bits = std::bit_cast<std::uint64_t>(number);
  for (const Held& h : held)
    if (h.key == key && h.bits == bits) return cad::TypedValue(cad::xd::kString, h.text);
  std::wstring item = key;
  item += L'=';
  // A zero is stored "0.0" whatever its sign (a typed "-0", or -0.04): an
  // item "标高=-0.0" reads as a fault.
  item += FormatNumber(RoundTo(number, 1) + 0.0, 1);
  Held& h = held[next];
  next = (next + 1) % kHeld;
  h = {key, bits, cad::SharedText(std::move(item)).pooled()};
  return cad::TypedValue(cad::xd::kString, h.text);
}

// Adds the special data's group of the items (none empty) to the chain.
void appendSpecial(cad::ValueChain& chain, std::initializer_list<SpecialItem> items) {
  AppendXdataName(chain, kXdataSpecial);
  // Each item is made in the one buffer: its record is a held text.
  thread_local std::wstring item;
  for (const SpecialItem& it : items) {
    if (it.isNumber) {
      chain.push_back(numberRecord(it.key, it.number));
      continue;
    }
    item.assign(it.key);
    item += L'=';
    item.append(it.text);
    appendStampItem(chain, item);
  }
}

// Writes the chain's groups, the special data being replaced by the items
// (none empty), in one write: the object takes all of them or none. The
// special data of an object that had any is cleared first, so that it
// follows the groups the chain holds.
bool writeSpecial(cad::DbObject* obj, cad::ValueChain& chain, std::initializer_list<SpecialItem> items,
                  bool fresh) {
  if (!fresh) ClearXdataGroup(obj, kXdataSpecial);
  appendSpecial(chain, items);
  return WriteXdataChain(obj, std::move(chain));
}

// The whole data of a linear component just made, but for its handle's
// record (left empty): the number's stamp and the special data. Components
// are made by the thousand one after another with the same number, kind and
// elevations, so the last few are held as patterns, each written to a new
// component with its handle in one pass. A floor's runs take turns among a
// dozen or so numbers and elevations, and each of them is held; the caller
// shares the pattern it is given, which outlives the ring's turn.
struct FreshChain {
  std::wstring number, kind;
  std::uint64_t z1 = 0, z2 = 0;
  std::shared_ptr<const cad::XDataPattern> pattern;  // null: not made
};

std::shared_ptr<const cad::XDataPattern> freshChain(const std::wstring& number, const std::wstring& kind, double z1,
                                                    double z2) {
  constexpr size_t kHeld = 16;
  thread_local std::array<FreshChain, kHeld> held;
  thread_local size_t next = 0, last = 0;
  // By the bits of the elevations, so that -0 keeps its own text.
  const auto b1 = std::bit_cast<std::uint64_t>(z1), b2 = std::bit_cast<std::uint64_t>(z2);
  auto same = [&](const FreshChain& f) {
    return f.pattern && f.z1 == b1 && f.z2 == b2 && f.number == number && f.kind == kind;
  };
  // Runs come mostly in a row of one number: the last one found first.
  if (same(held[last])) return held[last].pattern;
  for (size_t i = 0; i < kHeld; ++i)
    if (same(held[i])) {
      last = i;
      return held[i].pattern;
    }
  last = next;
  FreshChain& f = held[next];
  next = (next + 1) % kHeld;
  f.pattern = nullptr;
  f.number = number;
  f.kind = kind;
  f.z1 = b1;
  f.z2 = b2;
  cad::ValueChain chain;
  chain.reserve(kStampedRecords);
  const size_t handleAt = appendStamp(chain, number, std::wstring());
  appendSpecial(chain, {{kKindKey, kind}, {kStartElevKey, z1}, {kEndElevKey, z2}});
  f.pattern = std::make_shared<const cad::XDataPattern>(std::move(chain), handleAt);
  return f.pattern;
}

}  // namespace

bool SetGjSpecial(const std::wstring* number, const std::wstring* kind, cad::ObjectId id,
                  const double* startElev, const double* endElev) {
  if (id.isNull()) return false;
  // Opened once for write: an entity that cannot be is neither stripped nor
  // stamped.
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  return obj && SetGjSpecial(number, kind, obj.get(), startElev, endElev);
}

bool SetGjSpecial(const std::wstring* number, const std::wstring* kind, cad::DbObject* obj,
                  const double* startElev, const double* endElev) {
  // A component just made holds no extended data: nothing to read or clear.
  const bool fresh = obj->xDataView().empty();
  StringArray stored;
  if (!fresh) GetXdataLines(obj, kXdataSpecial, stored);
  std::wstring storedKind;
  if (!kind) storedKind = GetAttrValue(stored, kKindKey);
  const std::wstring& k = kind ? *kind : storedKind;
  const double z1 = startElev ? *startElev : RoundTo(ReadNumber(GetAttrValue(stored, kStartElevKey)), 1);
  const double z2 = endElev ? *endElev : RoundTo(ReadNumber(GetAttrValue(stored, kEndElevKey)), 1);
  if (fresh && number) {
    // A component just made: nothing to clear, its whole data in one write.
    std::wstring handle = obj->handle().text();
    if (handle.empty()) return false;
    const std::shared_ptr<const cad::XDataPattern> held = freshChain(*number, k, z1, z2);
    const cad::XDataPattern& pattern = *held;
    // The handle's text goes to the write with no other holder, so that the
    // entity keeps it as it is rather than a copy of it. A refused write
    // (it changes nothing) goes again the way that registers what it needs.
    if (obj->setXData(pattern, cad::SharedText(std::move(handle))) == cad::Status::Ok) return true;
    return WriteXdataPattern(obj, pattern, cad::SharedText(obj->handle().text()));
  }
  // The three groups of a component's usual data, no room to spare.
  cad::ValueChain chain;
  chain.reserve(number ? kStampedRecords : kSpecialRecords);
  if (number && !stampPrimary(obj, *number, chain, fresh)) return false;
  return writeSpecial(obj, chain, {{kKindKey, k}, {kStartElevKey, z1}, {kEndElevKey, z2}}, fresh);
}

namespace {

// The value of the first item named key ("key=value"); empty when none.
std::wstring_view itemValue(const std::vector<std::wstring_view>& items, std::wstring_view key) {
  for (std::wstring_view item : items) {
    const size_t eq = item.find(L'=');
    if (eq != std::wstring_view::npos && item.substr(0, eq) == key) return item.substr(eq + 1);
  }
  return {};
}

void readGjSpecial(const std::vector<std::wstring_view>& items, std::wstring* kind, double* startElev,
                   double* endElev) {
  if (kind) *kind = std::wstring(itemValue(items, kKindKey));
  if (startElev) *startElev = ReadNumber(itemValue(items, kStartElevKey));
  if (endElev) *endElev = ReadNumber(itemValue(items, kEndElevKey));
}

bool isWhole(std::wstring_view text) {
  if (text.empty() || text.ends_with(std::wstring_view(kXdataContinuation)) || std::iswspace(static_cast<wint_t>(text.front())) ||
      std::iswspace(static_cast<wint_t>(text.back())))
    return false;
  for (wchar_t c : text)
    if (c == L'\r' || c == L'\n') return false;
  return true;
}

// What one record of the special data reads as when it is a whole item as
// the line readers give it back: not empty, not continued, without line
// breaks or white space at its ends (the data as this module writes it).
struct RecordItem {
  enum Key : unsigned char { Other, Kind, Start, End };
  bool whole = false;
  Key key = Other;
  std::size_t valueAt = 0;  // where the value begins, after "="
  double number = 0;        // the value read as a number (an elevation)
};

RecordItem parseRecord(std::wstring_view text) {
  RecordItem r;
  r.whole = isWhole(text);
  const size_t eq = text.find(L'=');
  if (!r.whole || eq == std::wstring_view::npos) return r;
  const std::wstring_view key = text.substr(0, eq);
  r.valueAt = eq + 1;
  if (key == kKindKey) {
    r.key = RecordItem::Kind;
  } else if (key == kStartElevKey || key == kEndElevKey) {
    r.key = key == kStartElevKey ? RecordItem::Start : RecordItem::End;
    r.number = ReadNumber(text.substr(r.valueAt));
  }
  return r;
}

// A rebuild reads the special data of every component, and a floor's
// components share a few texts of it (their kinds and elevations), each kept
// once by the drawing: what a text reads as is held by the characters the
// drawing keeps (the held copy keeps them from going), so a text met again
// is not parsed again. The place of a text is a hash of where its
// characters lie, in sets of two, so that two texts in use together do not
// keep pushing each other out however the heap happened to place them.
class HeldRecordItems {
 public:
  RecordItem of(const cad::SharedText& text) {
    const std::wstring_view view = text.view();
    // A text of a few characters is kept in the value itself: read at once.
    if (view.size() <= 3) return parseRecord(view);
    const auto at = std::uint64_t(reinterpret_cast<std::uintptr_t>(view.data())) * 0x9E3779B97F4A7C15ull;
    Held* set = &held_[std::size_t(at >> (64 - kSetBits)) * 2];
    auto holds = [&](const Held& h) { return h.text.view().data() == view.data() && h.text.view().size() == view.size(); };
    if (holds(set[0])) return set[0].item;
    // The one met last stays first; a text not held takes the other place.
    if (!holds(set[1])) set[1] = {text, parseRecord(view)};
    std::swap(set[0], set[1]);
    return set[0].item;
  }

 private:
  struct Held {
    cad::SharedText text;
    RecordItem item;
  };
  static constexpr int kSetBits = 5;
  std::array<Held, std::size_t(2) << kSetBits> held_;
};

// The special data straight from its records where each one is a whole
// item: the first item of each key counts. False otherwise: the caller reads
// the lines.
bool readRecords(const cad::DbObject* obj, std::wstring* kind, double* startElev, double* endElev) {
  std::wstring_view kindText;
  double numbers[2] = {0.0, 0.0};
  bool haveKind = false, haveNumber[2] = {false, false};
  thread_local HeldRecordItems held;
  HeldRecordItems& items = held;
  for (const auto& v : obj->xDataView(kXdataSpecial)) {
    if (v.code != cad::xd::kString && v.code != cad::xd::kHandle) continue;
    const auto* text = std::get_if<cad::SharedText>(&v.value);
    if (!text) return false;
    const RecordItem r = items.of(*text);
    if (!r.whole) return false;
    if (r.key == RecordItem::Kind && !haveKind) {
      haveKind = true;
      kindText = text->view().substr(r.valueAt);
    } else if (r.key == RecordItem::Start || r.key == RecordItem::End) {
      const size_t i = r.key == RecordItem::Start ? 0 : 1;
      if (!haveNumber[i]) numbers[i] = r.number;
      haveNumber[i] = true;
    }
  }
  if (kind) kind->assign(kindText);
  if (startElev) *startElev = numbers[0];
  if (endElev) *endElev = numbers[1];
  return true;
}

void readGjSpecial(const StringArray& stored, std::wstring* kind, double* startElev, double* endElev) {
  readGjSpecial(std::vector<std::wstring_view>(stored.begin(), stored.end()), kind, startElev, endElev);
}

}  // namespace

void GetGjSpecial(cad::ObjectId id, std::wstring* kind, double* startElev, double* endElev) {
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForRead);
  GetGjSpecial(obj.get(), kind, startElev, endElev);
}

void GetGjSpecial(const cad::DbObject* obj, std::wstring* kind, double* startElev, double* endElev) {
  // Read by the hundred thousand in a rebuild: straight from the records
  // where they are the items.
  if (obj && readRecords(obj, kind, startElev, endElev)) return;
  StringArray stored;
  GetXdataLines(obj, kXdataSpecial, stored);
  readGjSpecial(stored, kind, startElev, endElev);
}

std::wstring GetGjKind(cad::ObjectId id) {
  std::wstring kind;
  GetGjSpecial(id, &kind, nullptr, nullptr);
  return kind;
}

bool GetGjEndPoints3d(cad::ObjectId id, geom::Point3d& start, geom::Point3d& end) {
  // Read access is enough to take the ends, so a segment on a locked layer
  // still gives its points.
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return ent && GetGjEndPoints3d(ent.get(), start, end);
}

bool GetGjEndPoints3d(const cad::Entity* ent, geom::Point3d& start, geom::Point3d& end, std::wstring* kind,
                      double* startElev, double* endElev) {
  // The kind is read straight into the caller's text when one is given.
  std::wstring own;
  std::wstring& k = kind ? *kind : own;
  double z1 = 0, z2 = 0;
  GetGjSpecial(ent, &k, &z1, &z2);
  if (startElev) *startElev = z1;
  if (endElev) *endElev = z2;
  return GjRunEnds(ent, IsGjRunKind(k), z1, z2, start, end);
}

bool IsGjRunKind(std::wstring_view kind) {
  static constexpr std::wstring_view sloped = kGjKindSloped, riser = kGjKindRiser, through = kGjKindThrough;
  return kind == sloped || kind == riser || kind == through;
}

bool GjRunEnds(const cad::Entity* ent, bool runKind, double startElev, double endElev, geom::Point3d& start,
               geom::Point3d& end) {
  if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    if (pl->numVerts() == 0) return false;
    start = pl->startPoint();
    end = pl->endPoint();
  } else if (auto* ref = cad::cast<cad::BlockReference>(ent)) {
    start = end = ref->position();
  } else {
    return false;
  }
  if (!runKind) return false;
  start.z = startElev;
  end.z = endElev;
  return true;
}

bool SetPointGjSpecial(const std::wstring* number, cad::ObjectId id, const double* elev,
                       const geom::Vector3d* rotation) {
  if (id.isNull()) return false;
  // Opened once for write: an entity that cannot be is neither stripped nor
  // stamped.
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return false;
  const bool fresh = obj->xDataView().empty();
  StringArray stored;
  if (!fresh) GetXdataLines(obj.get(), kXdataSpecial, stored);
  cad::ValueChain chain;
  chain.reserve(number ? kStampedRecords : kSpecialRecords);
  if (number && !stampPrimary(obj.get(), *number, chain, fresh)) return false;

  const double z = elev ? *elev : RoundTo(ReadNumber(GetAttrValue(stored, kElevKey)), 1);
  std::wstring rotText;
  if (rotation) {
    wchar_t buf[128];
    std::swprintf(buf, sizeof buf / sizeof buf[0], L"%f,%f,%f", RoundTo(rotation->x, 1),
                  RoundTo(rotation->y, 1), RoundTo(rotation->z, 1));
    rotText = buf;
  } else {
    rotText = GetAttrValue(stored, kRotationKey);
  }
  return writeSpecial(obj.get(), chain,
                      {{kKindKey, kGjKindPoint}, {kElevKey, z}, {kRotationKey, rotText}}, fresh);
}

void GetPointGjSpecial(cad::ObjectId id, std::wstring* kind, double* elev, geom::Vector3d* rotation) {
  StringArray stored;
  GetXdataLines(id, kXdataSpecial, stored);
  if (kind) *kind = GetAttrValue(stored, kKindKey);
  if (elev) *elev = ReadNumber(GetAttrValue(stored, kElevKey));
  if (rotation) {
    StringArray parts;
    SplitString(GetAttrValue(stored, kRotationKey), L",", parts);
    if (parts.size() == 3) {
      rotation->x = ReadNumber(parts[0]);
      rotation->y = ReadNumber(parts[1]);
      rotation->z = ReadNumber(parts[2]);
    }
  }
}

bool IsPointGj(cad::ObjectId id, geom::Point3d& position) {
  {
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) return false;
    position = ref->position();
  }
  std::wstring kind;
  double z = 0;
  GetPointGjSpecial(id, &kind, &z, nullptr);
  if (kind != kGjKindPoint) return false;
  position.z = z;
  return true;
}

void StampGjPrimary(cad::ObjectId id, const std::wstring& number) {
  if (id.isNull()) return;
  cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
  if (!obj) return;
  cad::ValueChain chain;
  if (stampPrimary(obj.get(), number, chain, obj->xDataView().empty()))
    WriteXdataChain(obj.get(), std::move(chain));
}

void FilterPrimaryGjIds(cad::ObjectIdArray& out, const cad::ObjectIdArray& in) {
  out.clear();
  for (cad::ObjectId id : in) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (attrs.empty()) continue;
    const std::wstring handle = GetHandleText(id);
    if (!handle.empty() && attrs.front() == handle) out.push_back(id);
  }
}
