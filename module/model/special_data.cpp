// Component special data and the primary stamp.
#include "module/model/special_data.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string_view>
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

// Clears the object for a primary stamp: every application but the host's
// own goes, "构件" too (they describe the number the entity had, and would
// override the parameters of the number it is stamped for; callers that
// recreate a component from itself carry them over to the new entity).
// An object without extended data (a component just made) has nothing to
// clear. Then adds to the chain "编号" = [number] and "属性" = [own handle,
// "主键"] (the chain is written with WriteXdataChain).
bool stampPrimary(cad::DbObject* obj, const std::wstring& number, cad::ValueChain& chain, bool fresh) {
  std::wstring handle = obj->handle().text();
  if (handle.empty()) return false;
  if (!fresh) {
    ClearXdata(obj, L"");
    ClearXdataGroup(obj, kXdataExternalGj);
  }
  static const std::wstring primaryMark = kGjPrimaryMark;
  AppendXdataName(chain, kXdataNumber);
  appendStampItem(chain, number);
  AppendXdataName(chain, kXdataAttrs);
  // A handle's hex digits always fit one record: the text becomes it.
  chain.emplace_back(cad::xd::kString, std::move(handle));
  appendStampItem(chain, primaryMark);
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
  item += FormatNumber(number, 1);
  Held& h = held[next];
  next = (next + 1) % kHeld;
  h = {key, bits, cad::SharedText(std::move(item)).pooled()};
  return cad::TypedValue(cad::xd::kString, h.text);
}

// Writes the chain's groups, the special data being replaced by the items
// (none empty), in one write: the object takes all of them or none. The
// special data of an object that had any is cleared first, so that it
// follows the groups the chain holds.
bool writeSpecial(cad::DbObject* obj, cad::ValueChain& chain, std::initializer_list<SpecialItem> items,
                  bool fresh) {
  if (!fresh) ClearXdataGroup(obj, kXdataSpecial);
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
  return WriteXdataChain(obj, std::move(chain), obj->database());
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
  cad::ValueChain chain;
  // The three groups of a component's usual data, no room to spare: a
  // fresh object takes the chain itself.
  chain.reserve(number ? kStampedRecords : kSpecialRecords);
  if (number && !stampPrimary(obj, *number, chain, fresh)) return false;

  const std::wstring k = kind ? *kind : GetAttrValue(stored, kKindKey);
  const double z1 = startElev ? *startElev : RoundTo(ReadNumber(GetAttrValue(stored, kStartElevKey)), 1);
  const double z2 = endElev ? *endElev : RoundTo(ReadNumber(GetAttrValue(stored, kEndElevKey)), 1);
  return writeSpecial(
      obj, chain,
      {{kKindKey, k}, {kStartElevKey, z1}, {kEndElevKey, z2}}, fresh);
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

// The special data's records as its items when each one is a whole item as
// the line readers give it back: not empty, not continued, without line
// breaks or white space at its ends (the data as this module writes it).
// False otherwise: the caller reads the lines.
bool recordsAsItems(const cad::DbObject* obj, std::vector<std::wstring_view>& items) {
  for (const auto& v : obj->xDataView(kXdataSpecial)) {
    if (v.code != cad::xd::kString && v.code != cad::xd::kHandle) continue;
    const std::wstring& text = v.str();
    if (text.empty() || text.find_first_of(L"\r\n") != std::wstring::npos || text.ends_with(L"\\r") ||
        std::iswspace(static_cast<wint_t>(text.front())) || std::iswspace(static_cast<wint_t>(text.back())))
      return false;
    items.emplace_back(text);
  }
  return true;
}

void readGjSpecial(const StringArray& stored, std::wstring* kind, double* startElev, double* endElev) {
  readGjSpecial(std::vector<std::wstring_view>(stored.begin(), stored.end()), kind, startElev, endElev);
}

}  // namespace

void GetGjSpecial(cad::ObjectId id, std::wstring* kind, double* startElev, double* endElev) {
  StringArray stored;
  GetXdataLines(id, kXdataSpecial, stored);
  readGjSpecial(stored, kind, startElev, endElev);
}

void GetGjSpecial(const cad::DbObject* obj, std::wstring* kind, double* startElev, double* endElev) {
  // Read by the hundred thousand in a rebuild: straight from the records
  // where they are the items.
  std::vector<std::wstring_view> items;
  if (obj && recordsAsItems(obj, items)) return readGjSpecial(items, kind, startElev, endElev);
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
  std::wstring k;
  double z1 = 0, z2 = 0;
  GetGjSpecial(ent, &k, &z1, &z2);
  if (kind) *kind = k;
  if (startElev) *startElev = z1;
  if (endElev) *endElev = z2;
  if (auto* pl = cad::cast<cad::Polyline>(ent)) {
    if (pl->numVerts() == 0) return false;
    start = pl->startPoint();
    end = pl->endPoint();
  } else if (auto* ref = cad::cast<cad::BlockReference>(ent)) {
    start = end = ref->position();
  } else {
    return false;
  }
  if (k != kGjKindSloped && k != kGjKindRiser && k != kGjKindThrough) return false;
  start.z = z1;
  end.z = z2;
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
    WriteXdataChain(obj.get(), std::move(chain), obj->database());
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
