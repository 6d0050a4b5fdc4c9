// The database's storage, ids and handles, opening and closing, transactions.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cad/entities.h"
#include "platform/cad/internal.h"
#include "platform/cad/undo.h"
#include "platform/os/os.h"

namespace cad {

namespace {

std::atomic<Database*> g_working{nullptr};

}  // namespace

const ObjectId ObjectId::kNull{};

constinit DatabaseRegistry g_databases;

ObjectId Database::Impl::idOf(std::uint32_t index) const {
  return ObjectId::fromRaw((std::uint64_t(serial) << kIndexBits) | (std::uint64_t(index) + 1));
}

// ---------------------------------------------------------------- ids

bool ObjectId::isValid() const {
  Slot* s = slotOf(*this);
  return s && !s->vanished;
}
bool ObjectId::isErased() const {
  Slot* s = slotOf(*this);
  return !s || s->vanished || s->obj->isErased();
}
Handle ObjectId::handle() const {
  Slot* s = slotOf(*this);
  return s ? s->handle : Handle();
}
Database* ObjectId::database() const {
  auto* d = implOf(*this);
  return d ? d->self : nullptr;
}

// Upper-case hexadecimal digits without leading zeros ("0" for zero): every
// component stamped writes its own handle.
template <class C>
static std::basic_string<C> hexText(std::uint64_t v) {
  C buf[16];
  C* p = buf + 16;
  do {
    const unsigned d = unsigned(v & 15);
    *--p = C(d < 10 ? '0' + d : 'A' + d - 10);
    v >>= 4;
  } while (v);
  return std::basic_string<C>(p, buf + 16);
}
std::wstring Handle::text() const { return hexText<wchar_t>(value); }
std::string Handle::textUtf8() const { return hexText<char>(value); }
template <class S>
static std::optional<Handle> parseHex(S s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (auto c : s) {
    int d;
    if (c >= '0' && c <= '9') d = int(c - '0');
    else if (c >= 'a' && c <= 'f') d = int(c - 'a') + 10;
    else if (c >= 'A' && c <= 'F') d = int(c - 'A') + 10;
    else return std::nullopt;
    v = v * 16 + std::uint64_t(d);
  }
  return Handle(v);
}
std::optional<Handle> Handle::parse(std::wstring_view hex) { return parseHex(hex); }
std::optional<Handle> Handle::parse(std::string_view hex) { return parseHex(hex); }

// ---------------------------------------------------------------- text

std::wstring fromUtf8(std::string_view s, bool* bad) {
  if (bad && !os::isValidUtf8(s)) *bad = true;
  std::wstring w = os::fromUtf8(s);
  // The conversion reserves a character per byte; texts outside ASCII keep
  // far less, and a drawing holds hundreds of thousands of them.
  if (w.capacity() > w.size() + 4) w.shrink_to_fit();
  return w;
}

// ---------------------------------------------------------------- opening

Status openObject(DbObject*& obj, ObjectId id, OpenMode mode, bool openErased) {
  obj = nullptr;
  if (id.isNull()) return Status::NullObjectId;
  auto* d = implOf(id);
  Slot* s = d ? d->slot(id) : nullptr;
  if (!s) return Status::InvalidObjectId;
  if (s->vanished) return Status::WasErased;
  if (s->obj->isErased() && !openErased) return Status::WasErased;
  if (mode == OpenMode::ForWrite) {
    if (s->writer) return Status::WasOpenForWrite;
    if (s->readers > 0) return Status::WasOpenForRead;
    const Kind kind = s->obj->kind();
    if (isEntityKind(kind)) {
      Slot* ls = d->slot(static_cast<Entity*>(s->obj.get())->layerId());
      if (ls && !ls->vanished) {
        auto* layer = static_cast<LayerRecord*>(ls->obj.get());
        if (layer->isLocked()) return Status::OnLockedLayer;
      }
    } else if (kind == Kind::RegAppRecord || kind == Kind::RegAppTable) {
      ++d->regAppChanges;
    }
    s->writer = true;
    d->logChange(slotIndexOf(id));
    d->recordChange(slotIndexOf(id), false);
  } else if (mode == OpenMode::ForRead) {
    if (s->writer) return Status::WasOpenForWrite;
    ++s->readers;
  }
  obj = s->obj.get();
  return Status::Ok;
}

DbObject::~DbObject() = default;

std::unique_ptr<DbObject> DbObject::clone() const {
  auto c = copy();
  c->id_ = {};
  c->owner_ = {};
  c->extDict_ = {};
  c->erased_ = false;
  if (auto* br = cast<BlockReference>(c.get())) br->attributeIdsMutable().clear();
  return c;
}

Database* DbObject::database() const { return id_.database(); }

bool DbObject::isReadEnabled() const {
  if (id_.isNull()) return true;
  Slot* s = slotOf(id_);
  return s && (s->writer || s->readers > 0);
}
bool DbObject::isWriteEnabled() const {
  if (id_.isNull()) return true;
  Slot* s = slotOf(id_);
  return s && s->writer;
}
OpenMode DbObject::openMode() const {
  return isWriteEnabled() ? OpenMode::ForWrite : isReadEnabled() ? OpenMode::ForRead : OpenMode::ForNotify;
}

Status DbObject::close() {
  if (id_.isNull()) return Status::Ok;
  auto* d = implOf(id_);
  Slot* s = d ? d->slot(id_) : nullptr;
  if (!s) return Status::InvalidObjectId;
  if (s->writer) {
    s->writer = false;
    if (erased_) d->releaseErased(slotIndexOf(id_));
  } else if (s->readers > 0) {
    --s->readers;
  } else {
    return Status::NotOpenForRead;
  }
  return Status::Ok;
}

Status DbObject::upgradeOpen() {
  if (id_.isNull()) return Status::Ok;
  auto* d = implOf(id_);
  Slot* s = d ? d->slot(id_) : nullptr;
  if (!s) return Status::InvalidObjectId;
  if (s->writer) return Status::Ok;
  if (s->readers != 1) return s->readers == 0 ? Status::NotOpenForRead : Status::WasOpenForRead;
  if (auto* e = cast<Entity>(this)) {
    Slot* ls = d->slot(e->layerId());
    if (ls && !ls->vanished && static_cast<LayerRecord*>(ls->obj.get())->isLocked()) return Status::OnLockedLayer;
  } else if (kind() == Kind::RegAppRecord || kind() == Kind::RegAppTable) {
    ++d->regAppChanges;
  }
  s->readers = 0;
  s->writer = true;
  d->logChange(slotIndexOf(id_));
  d->recordChange(slotIndexOf(id_), false);
  return Status::Ok;
}

Status DbObject::downgradeOpen() {
  if (id_.isNull()) return Status::Ok;
  Slot* s = slotOf(id_);
  if (!s) return Status::InvalidObjectId;
  if (!s->writer) return Status::NotOpenForWrite;
  s->writer = false;
  s->readers = 1;
  return Status::Ok;
}

// The write check of a change to the object of id, recorded as that change.
static Status writeCheck(ObjectId id, Database::Impl::Change change) {
  if (id.isNull()) return Status::Ok;
  auto* d = implOf(id);
  Slot* s = d ? d->slot(id) : nullptr;
  if (!s) return Status::InvalidObjectId;
  if (!s->writer) return Status::NotOpenForWrite;
  // Its extended data and its erasure are written from the object either
  // way; any other change ends what the file's groups say of it.
  if (change == Database::Impl::Change::Any && !d->keep.whole.empty()) [[unlikely]]
    d->keep.whole.erase(slotIndexOf(id));
  d->recordChange(slotIndexOf(id), true, change);
  return Status::Ok;
}

Status DbObject::assertWriteEnabled(bool erasing) {
  return writeCheck(id_, erasing ? Database::Impl::Change::Erase : Database::Impl::Change::Any);
}

Status DbObject::erase(bool yes) {
  if (Status s = assertWriteEnabled(yes && !erased_); s != Status::Ok) return s;
  if (yes && !id_.isNull()) {
    auto* d = implOf(id_);
    if (id_ == d->layerZero || id_ == d->header.clayer || id_ == d->modelSpace || id_ == d->paperSpace ||
        id_ == d->continuous || id_ == d->byLayerLt || id_ == d->byBlockLt || id_ == d->nod ||
        id_ == d->layerTable || id_ == d->linetypeTable || id_ == d->textStyleTable ||
        id_ == d->regAppTable || id_ == d->blockTable || id_ == d->standardStyle || id_ == d->header.textstyle)
      return Status::CannotBeErased;
  }
  if (!yes && erased_ && !id_.isNull()) {
    if (slotOf(id_)->dropped) return Status::WasErased;
    implOf(id_)->restoreReleased(slotIndexOf(id_));
  }
  erased_ = yes;
  return Status::Ok;
}

// ---------------------------------------------------------------- extended data

namespace {
// Splits a chain into its application groups: [begin, end) index ranges.
std::vector<std::pair<std::size_t, std::size_t>> groups(const ValueChain& c) {
  std::vector<std::pair<std::size_t, std::size_t>> g;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].code == xd::kAppName) {
      if (!g.empty()) g.back().second = i;
      g.push_back({i, c.size()});
    }
  }
  return g;
}

// namesEqual for application names, which objects compare by the hundred
// thousand: characters that are equal, or that no case folding changes
// (ideographs and Hangul syllables) and differ, are told without it.
bool appNamesEqual(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const wchar_t x = a[i], y = b[i];
    if (x == y) continue;
    auto caseless = [](wchar_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3); };
    if (caseless(x) || caseless(y)) return false;
    return namesEqual(a.substr(i), b.substr(i));
  }
  return true;
}
}  // namespace

std::span<const TypedValue> DbObject::xDataView(std::wstring_view app) const {
  const std::size_t n = xdata_.size();
  for (std::size_t b = 0; b < n; ++b) {
    if (xdata_[b].code != xd::kAppName || !appNamesEqual(xdata_[b].view(), app)) continue;
    std::size_t e = b + 1;
    while (e < n && xdata_[e].code != xd::kAppName) ++e;
    return std::span<const TypedValue>(xdata_.data() + b, e - b);
  }
  return {};
}
ValueChain DbObject::xData(std::wstring_view app) const {
  auto group = xDataView(app);
  return ValueChain(group.begin(), group.end());
}
ValueChain DbObject::xData() const { return xdata_; }
std::vector<std::wstring> DbObject::xDataApps() const {
  std::vector<std::wstring> r;
  for (auto [b, e] : groups(xdata_)) r.push_back(xdata_[b].str());
  return r;
}
std::size_t DbObject::xDataSize() const { return xdataSize(xdata_); }

namespace {
// Where app's group lies in a chain: [begin, end); begin == end == size when absent.
std::pair<std::size_t, std::size_t> groupOf(const ValueChain& c, std::wstring_view app) {
  const std::size_t n = c.size();
  for (std::size_t b = 0; b < n; ++b) {
    if (c[b].code != xd::kAppName || !appNamesEqual(c[b].view(), app)) continue;
    std::size_t e = b + 1;
    while (e < n && c[e].code != xd::kAppName) ++e;
    return {b, e};
  }
  return {n, n};
}
// Whether t is the text of handle h: upper-case hexadecimal without leading
// zeros (Handle::text), told without making that text.
bool isHandleText(std::wstring_view t, std::uint64_t h) {
  if (t.empty() || t.size() > 16 || t[0] == L'0') return false;
  std::uint64_t v = 0;
  for (wchar_t c : t) {
    unsigned digit;
    if (c >= L'0' && c <= L'9') digit = unsigned(c - L'0');
    else if (c >= L'A' && c <= L'F') digit = unsigned(c - L'A' + 10);
    else return false;
    v = v << 4 | digit;
  }
  return v == h;
}

// A text as the object keeps it. Its own handle's text (the mark of a
// primary entity) is kept alone: hardly any other value holds it, so the
// pool would only look for its like in vain and take it out again when it
// goes. Any other text is pooled. own: the object's handle value (0: none).
[[gnu::noinline]] void keepFreshText(SharedText& t, std::uint64_t own) {
  if (own && isHandleText(t.view(), own)) t.keepAlone();
  else t = t.pooled();
}
// Most texts written are kept already (a pattern's, an application's name):
// told without a call.
inline void keepText(SharedText& t, std::uint64_t own) {
  if (!t.isPooled()) keepFreshText(t, own);
}

// A value as the object keeps it: texts as keepText keeps them, and a text
// equal to the one it replaces keeps that one (kept already).
void keepValue(TypedValue& kept, const TypedValue& given, std::uint64_t own) {
  if (auto* t = std::get_if<SharedText>(&given.value)) {
    if (kept.code == given.code)
      if (auto* old = std::get_if<SharedText>(&kept.value); old && *old == *t) return;
    kept.code = given.code;
    if (t->isPooled() || !own || !isHandleText(t->view(), own)) {
      kept.value = t->pooled();
      return;
    }
    kept.value = *t;
    std::get<SharedText>(kept.value).keepAlone();
    return;
  }
  kept = given;
}

// Adds the group given (1001 first, values after it) after the data's,
// named by its application's shared text.
void appendGroup(ValueChain& data, const SharedText& name, std::span<const TypedValue> given, std::uint64_t own) {
  data.emplace_back(xd::kAppName, name);
  for (std::size_t k = 1; k < given.size(); ++k) keepValue(data.emplace_back(), given[k], own);
}

// Replaces the group of given's application (1001 first; a 1001 alone takes
// the group away) where it stands in data, or adds it at the end when data has
// none: the rest of the data stays where it is, and values that do not change
// keep their texts.
void replaceGroup(ValueChain& data, const SharedText& appName, std::span<const TypedValue> given,
                  std::uint64_t own) {
  const std::wstring_view app = given[0].view();
  const auto [ob, oe] = groupOf(data, app);
  const std::size_t had = oe - ob, size = given.size() > 1 ? given.size() : 0;
  if (had == 0) {
    if (size > 0) appendGroup(data, appName, given, own);
    return;
  }
  const auto at = data.begin() + std::ptrdiff_t(ob);
  if (size < had) data.erase(at + std::ptrdiff_t(size), at + std::ptrdiff_t(had));
  else if (size > had) data.insert(at + std::ptrdiff_t(had), size - had, TypedValue());
  if (size == 0) return;
  // Application names are shared by every object that carries them.
  TypedValue& name = data[ob];
  if (name.code != xd::kAppName || name.view() != app) name = TypedValue(xd::kAppName, appName);
  for (std::size_t k = 1; k < size; ++k) keepValue(data[ob + k], given[k], own);
}

// At least xdataSize of the chain, counted without reading the characters
// (a character takes at most four bytes, a value not a text at most 26).
std::size_t xdataSizeBound(std::span<const TypedValue> chain) {
  std::size_t n = 0;
  for (const auto& v : chain) n += 26 + 4 * v.textSize();
  return n;
}
}  // namespace

namespace {
// The application groups of a chain as [begin, end) index ranges, held in
// place for the few groups a write names.
class GroupRanges {
 public:
  // Plain, so that the room held in place is not filled before it is used.
  struct Range {
    std::size_t first, second;
  };
  // One pass: the ranges go in place until more than kInline are found,
  // then all of them in more_.
  explicit GroupRanges(const ValueChain& c) {
    const std::size_t size = c.size();
    std::size_t k = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (c[i].code != xd::kAppName) continue;
      if (k < kInline) {
        if (k) inline_[k - 1].second = i;
        inline_[k] = {i, size};
      } else {
        if (k == kInline) more_.assign(inline_, inline_ + kInline);
        more_.back().second = i;
        more_.push_back({i, size});
      }
      ++k;
    }
    ranges_ = std::span<const Range>(k > kInline ? more_.data() : inline_, k);
  }
  // Ranges found before, as a chain's were.
  explicit GroupRanges(std::span<const std::pair<std::size_t, std::size_t>> found) {
    const std::size_t k = found.size();
    Range* to = inline_;
    if (k > kInline) {
      more_.resize(k);
      to = more_.data();
    }
    for (std::size_t i = 0; i < k; ++i) to[i] = {found[i].first, found[i].second};
    ranges_ = std::span<const Range>(to, k);
  }
  GroupRanges(const GroupRanges&) = delete;
  GroupRanges& operator=(const GroupRanges&) = delete;
  std::size_t size() const { return ranges_.size(); }
  const Range& operator[](std::size_t i) const { return ranges_[i]; }
  auto begin() const { return ranges_.begin(); }
  auto end() const { return ranges_.end(); }

 private:
  static constexpr std::size_t kInline = 8;
  Range inline_[kInline];
  std::vector<Range> more_;
  std::span<const Range> ranges_;
};
}  // namespace

namespace {
// Writes the groups of a chain over an object's data as replaceGroup does,
// one after the other, but in one pass into data made afresh: groups taken
// away or resized in the middle of the data then move nothing twice, and
// the data takes no room beyond its values. For chains in which each
// application's group of values, if any, is its last (groups that take
// it away may come before it); false, the data untouched, for others and
// when the data can be written in place (nothing taken away, no group
// changing its size, room enough). old: the data's groups.
template <class AppText>
bool rewriteGroups(ValueChain& data, const GroupRanges& old, const ValueChain& chain, const GroupRanges& parts,
                   AppText appText, std::uint64_t own) {
  const std::size_t groups = parts.size();
  for (std::size_t i = 0; i < groups; ++i) {
    const auto [b, e] = parts[i];
    if (e - b < 2) continue;
    for (std::size_t j = i + 1; j < groups; ++j)
      if (appNamesEqual(chain[b].view(), chain[parts[j].first].view())) return false;
  }
  // What becomes of each group of the data: kept, taken away, or the
  // chain's group of that number; then the chain's groups added at the end.
  // Objects carry a few groups: more go the other way.
  constexpr std::size_t kMost = 8;
  if (old.size() > kMost || groups > kMost) return false;
  constexpr std::size_t kKept = SIZE_MAX, kGone = SIZE_MAX - 1;
  std::array<std::size_t, kMost> fate, added;
  fate.fill(kKept);
  std::size_t addedCount = 0;
  bool moves = false;
  for (std::size_t i = 0; i < groups; ++i) {
    const auto [b, e] = parts[i];
    const std::wstring_view app = chain[b].view();
    std::size_t at = 0;
    while (at < old.size() && (fate[at] != kKept || !appNamesEqual(data[old[at].first].view(), app))) ++at;
    if (at == old.size()) {
      if (e - b > 1) added[addedCount++] = i;
      continue;
    }
    fate[at] = e - b > 1 ? i : kGone;
    moves = moves || e - b != old[at].second - old[at].first;
  }
  std::size_t size = old.size() ? old[0].first : data.size();
  for (std::size_t g = 0; g < old.size(); ++g)
    if (fate[g] != kGone)
      size += fate[g] == kKept ? old[g].second - old[g].first : parts[fate[g]].second - parts[fate[g]].first;
  for (std::size_t a = 0; a < addedCount; ++a) size += parts[added[a]].second - parts[added[a]].first;
  if (!moves && size <= data.capacity()) return false;
  ValueChain out;
  out.reserve(size);
  for (std::size_t k = 0; k < (old.size() ? old[0].first : data.size()); ++k) out.push_back(std::move(data[k]));
  // A group of the chain in the place of the data's [ob, oe) (empty: none).
  auto put = [&](std::size_t i, std::size_t ob, std::size_t oe) {
    const auto [b, e] = parts[i];
    const std::wstring_view app = chain[b].view();
    if (ob < oe && data[ob].code == xd::kAppName && data[ob].view() == app) out.push_back(std::move(data[ob]));
    else out.emplace_back(xd::kAppName, appText(i));
    for (std::size_t k = 1; k < e - b; ++k) {
      TypedValue& v = ob + k < oe ? out.emplace_back(std::move(data[ob + k])) : out.emplace_back();
      keepValue(v, chain[b + k], own);
    }
  };
  for (std::size_t g = 0; g < old.size(); ++g) {
    if (fate[g] == kGone) continue;
    if (fate[g] == kKept)
      for (std::size_t k = old[g].first; k < old[g].second; ++k) out.push_back(std::move(data[k]));
    else
      put(fate[g], old[g].first, old[g].second);
  }
  for (std::size_t a = 0; a < addedCount; ++a) put(added[a], 0, 0);
  data = std::move(out);
  return true;
}
}  // namespace

namespace {
// Whether the application is registered in the database (its table holds a
// record of that name, not erased): its shared text (appNameText) when it
// is, else null. Objects are written by the hundred thousand naming the
// same few applications: the record found last for each name answers again
// while it is still the table's, not erased and of that name; otherwise the
// table is asked.
const SharedText* registeredApp(Database::Impl& d, std::wstring_view app) {
  // Told apart by their first characters mostly, without a call to compare.
  auto same = [app](std::wstring_view name) {
    return name.size() == app.size() && (app.empty() || (name[0] == app[0] && name == app));
  };
  for (const Database::Impl::FoundApp& f : d.foundApps) {
    if (!f.name || !same(f.name->view())) continue;
    Slot* s = d.slot(f.record);
    if (s && !s->vanished && !s->obj->isErased() && s->obj->ownerId() == d.regAppTable &&
        namesEqual(static_cast<const SymbolTableRecord*>(s->obj.get())->name(), app))
      return f.name;
    break;
  }
  Slot* t = d.slot(d.regAppTable);
  const ObjectId record = t ? static_cast<const SymbolTable*>(t->obj.get())->getAt(app) : ObjectId();
  if (record.isNull()) return nullptr;
  const SharedText* name = &appNameText(app);
  d.foundApps[d.nextFoundApp] = {name, record};
  d.nextFoundApp = (d.nextFoundApp + 1) % d.foundApps.size();
  return name;
}

// The registered texts of a chain's applications, the first kNamed of them
// kept (one look-up of each name; a name given again asks the table once),
// and the object's handle value. RegAppNotRegistered when the drawing lacks
// one; an object in no database asks nothing.
struct ChainApps {
  static constexpr std::size_t kNamed = 8;
  const SharedText* named[kNamed] = {};
  std::uint64_t own = 0;

  Status lookUp(ObjectId id, const ValueChain& chain, const GroupRanges& parts) {
    if (id.isNull()) return Status::Ok;
    Database::Impl* d = implOf(id);
    if (Slot* s = d ? d->slot(id) : nullptr) own = s->handle.value;
    if (d && seenAgain(*d, chain, parts)) return Status::Ok;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::wstring_view app = chain[parts[i].first].view();
      const SharedText* name = nullptr;
      for (std::size_t j = 0; j < std::min(i, kNamed) && !name; ++j)
        if (chain[parts[j].first].view() == app) name = named[j];
      if (!name) name = d ? registeredApp(*d, app) : nullptr;
      if (!name) return Status::RegAppNotRegistered;
      if (i < kNamed) named[i] = name;
    }
    if (d) remember(*d, chain, parts);
    return Status::Ok;
  }
  // As above for the chain of a pattern: the texts it found last answer
  // again for an object of the same database while no registration can
  // have gone since; what is found anew is kept in it.
  template <class Found>
  Status lookUp(ObjectId id, const ValueChain& chain, const GroupRanges& parts, Found& found) {
    if (id.isNull()) return Status::Ok;
    Database::Impl* d = implOf(id);
    const std::size_t count = parts.size();
    if (d && count <= Found::kMost && found.serial == d->serial && found.changes == d->regAppChanges) {
      if (Slot* s = d->slot(id)) own = s->handle.value;
      for (std::size_t i = 0; i < count; ++i) named[i] = found.names[i];
      return Status::Ok;
    }
    const Status s = lookUp(id, chain, parts);
    if (s != Status::Ok || !d || count > Found::kMost) return s;
    found.serial = d->serial;
    found.changes = d->regAppChanges;
    for (std::size_t i = 0; i < count; ++i) found.names[i] = named[i];
    return s;
  }
  // The text group i's application (its 1001 value: name) is kept under.
  const SharedText& text(std::size_t i, const TypedValue& name) const {
    return i < kNamed && named[i] ? *named[i] : appNameText(name.view());
  }

 private:
  using Seen = Database::Impl::ChainAppsSeen;
  // Whether the chain names the applications of one of the last chains
  // found, by their shared names, in the same order, while no registration
  // can have gone since: they are found as they were.
  bool seenAgain(const Database::Impl& d, const ValueChain& chain, const GroupRanges& parts) {
    for (const Seen& seen : d.appsSeen) {
      if (seen.count == 0 || seen.count != parts.size() || seen.changes != d.regAppChanges) continue;
      std::size_t i = 0;
      for (; i < seen.count; ++i) {
        const auto* name = std::get_if<SharedText>(&chain[parts[i].first].value);
        if (!name || !name->sharesBody(*seen.names[i])) break;
      }
      if (i < seen.count) continue;
      for (i = 0; i < seen.count; ++i) named[i] = seen.names[i];
      return true;
    }
    return false;
  }
  // Keeps the applications just found for the next chains, when the chain
  // named each by its shared name.
  void remember(Database::Impl& d, const ValueChain& chain, const GroupRanges& parts) const {
    if (parts.size() > Seen::kMost) return;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto* name = std::get_if<SharedText>(&chain[parts[i].first].value);
      if (!name || !name->sharesBody(*named[i])) return;
    }
    Seen& seen = d.appsSeen[d.nextAppsSeen];
    d.nextAppsSeen = (d.nextAppsSeen + 1) % d.appsSeen.size();
    for (std::size_t i = 0; i < parts.size(); ++i) seen.names[i] = named[i];
    seen.count = parts.size();
    seen.changes = d.regAppChanges;
  }
};
}  // namespace

Status DbObject::setXData(const ValueChain& chain) { return writeXData(chain, nullptr); }
Status DbObject::setXData(ValueChain&& chain) { return writeXData(chain, &chain); }

// taken: the chain itself when its values may be taken.
Status DbObject::writeXData(const ValueChain& chain, ValueChain* taken) {
  if (Status s = checkXDataChain(chain); s != Status::Ok) return s;
  const GroupRanges parts(chain);
  ChainApps apps;
  if (Status s = apps.lookUp(id_, chain, parts); s != Status::Ok) return s;
  const std::uint64_t own = apps.own;
  auto appText = [&](std::size_t i) -> const SharedText& { return apps.text(i, chain[parts[i].first]); };
  // Each group replaces its application's group where it stands, in turn;
  // a later group of the same application replaces an earlier one, so only
  // the last of each counts in what the data becomes.
  const std::span<const TypedValue> all(xdata_), given(chain);
  auto lastOfItsApp = [&](std::size_t i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      if (appNamesEqual(chain[parts[i].first].view(), chain[parts[j].first].view())) return false;
    return true;
  };
  // The data's groups, found once for all the chain's.
  const GroupRanges old(xdata_);
  auto oldGroupOf = [&](std::wstring_view app) -> GroupRanges::Range {
    for (const auto& r : old)
      if (appNamesEqual(xdata_[r.first].view(), app)) return r;
    return {xdata_.size(), xdata_.size()};
  };
  std::size_t count = xdata_.size(), bound = xdataSizeBound(all);
  bool distinct = true;  // no application has two groups
  bool whole = true;     // every group holds values (none only takes one away)
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [b, e] = parts[i];
    if (e - b < 2) whole = false;
    if (!lastOfItsApp(i)) {
      distinct = false;
      continue;
    }
    const auto [ob, oe] = oldGroupOf(chain[b].view());
    count -= oe - ob;
    if (e - b > 1) {
      count += e - b;
      bound += xdataSizeBound(given.subspan(b, e - b));
    }
  }
  if (bound > xd::kMaxBytesPerObject) {
    std::size_t size = xdataSize(all);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!lastOfItsApp(i)) continue;
      const auto [b, e] = parts[i];
      const auto [ob, oe] = oldGroupOf(chain[b].view());
      size -= xdataSize(all.subspan(ob, oe - ob));
      if (e - b > 1) size += xdataSize(given.subspan(b, e - b));
    }
    if (size > xd::kMaxBytesPerObject) return Status::XDataSizeExceeded;
  }
  if (Status s = writeCheck(id_, Database::Impl::Change::XData); s != Status::Ok) return s;
  if (xdata_.empty() && distinct) {
    // Data of a fresh object (the common case): the groups as given, one
    // after the other, each named by its application's shared text and
    // its texts pooled.
    if (taken && whole && taken->size() == taken->capacity()) {
      // The chain becomes the data (it takes no more room than the data).
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto [b, e] = parts[i];
        SharedText& name = std::get<SharedText>((*taken)[b].value);
        if (const SharedText& kept = appText(i); !name.sharesBody(kept)) name = kept;
        for (std::size_t k = b + 1; k < e; ++k)
          if (auto* t = std::get_if<SharedText>(&(*taken)[k].value)) keepText(*t, own);
      }
      xdata_ = std::move(*taken);
      return Status::Ok;
    }
    // Kept for long: no room beyond what the data takes.
    if (count > xdata_.capacity()) xdata_.reserve(count);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto [b, e] = parts[i];
      if (e - b < 2) continue;
      if (!taken) {
        appendGroup(xdata_, appText(i), given.subspan(b, e - b), own);
        continue;
      }
      xdata_.emplace_back(xd::kAppName, appText(i));
      for (std::size_t k = b + 1; k < e; ++k) {
        TypedValue& v = xdata_.emplace_back(std::move((*taken)[k]));
        if (auto* t = std::get_if<SharedText>(&v.value)) keepText(*t, own);
      }
    }
    return Status::Ok;
  }
  if (rewriteGroups(xdata_, old, chain, parts, appText, own)) return Status::Ok;
  if (count > xdata_.capacity()) xdata_.reserve(count);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [b, e] = parts[i];
    replaceGroup(xdata_, appText(i), given.subspan(b, e - b), own);
  }
  return Status::Ok;
}

XDataPattern::XDataPattern(ValueChain chain, std::size_t own) : chain_(std::move(chain)), own_(own) {
  if (own_ >= chain_.size() || chain_[own_].code != xd::kString) return;
  // Checked with the own record empty: any text within kMaxString passes
  // the same way.
  ValueChain probe = chain_;
  probe[own_].value = SharedText();
  if (checkXDataChain(probe) != Status::Ok) return;
  const GroupRanges parts(chain_);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].second - parts[i].first < 2) return;
    for (std::size_t j = 0; j < i; ++j)
      if (appNamesEqual(chain_[parts[j].first].view(), chain_[parts[i].first].view())) return;
  }
  const std::span<const TypedValue> all(chain_);
  boundBesideOwn_ = xdataSizeBound(all.first(own_)) + xdataSizeBound(all.subspan(own_ + 1));
  groups_.reserve(parts.size());
  for (const auto& r : parts) groups_.emplace_back(r.first, r.second);
  plain_ = true;
}

ValueChain XDataPattern::with(SharedText text) const {
  ValueChain chain = chain_;
  if (own_ < chain.size()) chain[own_].value = std::move(text);
  return chain;
}

Status DbObject::setXData(const XDataPattern& pattern, SharedText&& text) {
  // A fresh object and a plain pattern whose text keeps every check and
  // the size as they are: the write's answers are those of the lookup of
  // the applications and of the write open alone.
  if (!xdata_.empty() || !pattern.plain_ || text.size() > xd::kMaxString ||
      pattern.boundBesideOwn_ + 26 + 4 * text.size() > xd::kMaxBytesPerObject) {
    // A refused chain is left as given: its text goes back to the caller.
    ValueChain chain = pattern.chain_;
    const bool placed = pattern.own_ < chain.size();
    if (placed) chain[pattern.own_].value = std::move(text);
    const Status s = setXData(std::move(chain));
    if (s != Status::Ok && placed) text = std::move(std::get<SharedText>(chain[pattern.own_].value));
    return s;
  }
  const ValueChain& chain = pattern.chain_;
  const GroupRanges parts(pattern.groups_);
  ChainApps apps;
  if (Status s = apps.lookUp(id_, chain, parts, pattern.found_); s != Status::Ok) return s;
  if (Status s = writeCheck(id_, Database::Impl::Change::XData); s != Status::Ok) return s;
  // As a fresh object takes a chain (writeXData): named by the shared
  // texts of the applications, its texts kept, no room to spare. The
  // chain's texts take the counts the pattern took ahead.
  pattern.spendCredit();
  xdata_.reserve(chain.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [b, e] = parts[i];
    xdata_.emplace_back(xd::kAppName, apps.text(i, chain[b]));
    for (std::size_t k = b + 1; k < e; ++k) {
      TypedValue* v;
      if (k == pattern.own_)
        v = &xdata_.emplace_back(xd::kString, std::move(text));
      else if (const auto* given = std::get_if<SharedText>(&chain[k].value))
        v = &xdata_.emplace_back(chain[k].code, SharedText::counted(*given));
      else
        v = &xdata_.emplace_back(chain[k]);
      if (auto* t = std::get_if<SharedText>(&v->value)) keepText(*t, apps.own);
    }
  }
  return Status::Ok;
}

void XDataPattern::spendCredit() const {
  if (credit_ == 0) {
    // Enough for the objects of a run of components, few enough that the
    // counts stay far from their limit.
    constexpr std::uint32_t kAhead = 4096;
    for (std::size_t k = 0; k < chain_.size(); ++k)
      if (const auto* t = std::get_if<SharedText>(&chain_[k].value); t && k != own_) {
        text_pool::retain(t->retainedRep(), kAhead - 1);
      }
    credit_ = kAhead;
  }
  --credit_;
}

void XDataPattern::settleCredit() noexcept {
  if (credit_ == 0) return;
  for (std::size_t k = 0; k < chain_.size(); ++k)
    if (const auto* t = std::get_if<SharedText>(&chain_[k].value); t && k != own_) {
      // With one count more for the moment: the chain's own keeps the body.
      text_pool::release(t->retainedRep(), credit_ + 1);
    }
  credit_ = 0;
}

Status DbObject::replaceXData(ValueChain&& chain) {
  if (Status s = checkXDataChain(chain); s != Status::Ok) return s;
  const GroupRanges parts(chain);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].second - parts[i].first < 2) return Status::BadXData;
    for (std::size_t j = 0; j < i; ++j)
      if (appNamesEqual(chain[parts[j].first].view(), chain[parts[i].first].view())) return Status::BadXData;
  }
  ChainApps apps;
  if (Status s = apps.lookUp(id_, chain, parts); s != Status::Ok) return s;
  if (xdataSizeBound(chain) > xd::kMaxBytesPerObject && xdataSize(chain) > xd::kMaxBytesPerObject)
    return Status::XDataSizeExceeded;
  if (Status s = writeCheck(id_, Database::Impl::Change::XData); s != Status::Ok) return s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [b, e] = parts[i];
    SharedText& name = std::get<SharedText>(chain[b].value);
    const SharedText& kept = apps.text(i, chain[b]);
    if (!name.sharesBody(kept)) name = kept;
    for (std::size_t k = b + 1; k < e; ++k)
      if (auto* t = std::get_if<SharedText>(&chain[k].value)) keepText(*t, apps.own);
  }
  // Kept for long: no room beyond what the data takes.
  if (chain.size() == chain.capacity()) {
    xdata_ = std::move(chain);
  } else {
    ValueChain exact;
    exact.reserve(chain.size());
    for (TypedValue& v : chain) exact.push_back(std::move(v));
    xdata_ = std::move(exact);
    chain.clear();
  }
  return Status::Ok;
}

Status DbObject::createExtensionDictionary() {
  if (id_.isNull()) return Status::NotInDatabase;
  if (!extDict_.isNull() && !extDict_.isErased()) return Status::Ok;
  if (Status s = assertWriteEnabled(); s != Status::Ok) return s;
  auto* d = implOf(id_);
  auto dict = std::make_unique<Dictionary>();
  ObjectId did = d->add(std::move(dict), id_);
  extDict_ = did;
  return Status::Ok;
}

// ---------------------------------------------------------------- transactions

struct Transaction::Impl {
  Database::Impl* db = nullptr;
  SnapshotEntries entries;
  RecordedIndex recorded;
  // The slot count at the start: objects created since need no entry.
  std::uint32_t firstSlot = 0;
  DatabaseHeader header;
  bool headerChanged = false;
  std::vector<ObjectId> opened;  // opened through the transaction: closed at its end
};

Transaction::Transaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transaction::~Transaction() = default;

Status Transaction::getObject(DbObject*& obj, ObjectId id, OpenMode mode, bool openErased) {
  obj = nullptr;
  Slot* s = slotOf(id);
  // An object this transaction already holds is handed out again, upgraded when needed.
  if (s && std::find(impl_->opened.begin(), impl_->opened.end(), id) != impl_->opened.end()) {
    if (s->vanished || (s->obj->isErased() && !openErased)) return Status::WasErased;
    if (mode == OpenMode::ForWrite && !s->writer) {
      Status st = s->obj->upgradeOpen();
      if (st != Status::Ok) return st;
    }
    obj = s->obj.get();
    return Status::Ok;
  }
  Status st = openObject(obj, id, mode, openErased);
  if (st == Status::Ok) impl_->opened.push_back(id);
  return st;
}
Status Transaction::addNewlyOpenedObject(DbObject* obj) {
  if (!obj || obj->objectId().isNull()) return Status::NotInDatabase;
  if (!obj->isReadEnabled()) return Status::NotOpenForRead;
  impl_->opened.push_back(obj->objectId());
  return Status::Ok;
}
std::size_t Transaction::numRecorded() const {
  const Database::Impl& d = *impl_->db;
  std::size_t n = impl_->entries.size();
  for (std::uint32_t i = impl_->firstSlot; i < d.slots.size(); ++i)
    n += !d.slots[i].vanished && d.createdSince(impl_->firstSlot, i);
  return n;
}

// ---------------------------------------------------------------- packed extended data

namespace {
// A value's head: its group code above three bits of kind; a code that does
// not fit (none of extended data's) follows the head whole.
constexpr unsigned kKindBits = 3;
constexpr std::uint16_t kCodeEscape = 0xFFFF >> kKindBits;
constexpr std::size_t kPayload[] = {0, sizeof(TextRep*), sizeof(double), sizeof(std::int64_t), sizeof(geom::Point3d)};
static_assert(std::variant_size_v<decltype(TypedValue::value)> == std::size(kPayload));

bool codeFits(int code) { return code >= 0 && code < kCodeEscape; }
template <class T>
void put(unsigned char*& at, const T& x) {
  std::memcpy(at, &x, sizeof(T));
  at += sizeof(T);
}
template <class T>
T take(const unsigned char*& at) {
  T x;
  std::memcpy(&x, at, sizeof(T));
  at += sizeof(T);
  return x;
}
void putValue(unsigned char*&, std::monostate) {}
void putValue(unsigned char*& at, const SharedText& t) { put(at, t.retainedRep()); }
void putValue(unsigned char*& at, SharedText& t) { put(at, t.releaseRep()); }
template <class T>
void putValue(unsigned char*& at, const T& x) { put(at, x); }
}  // namespace

// Chain const: the texts are counted once more; else they move over.
template <class Chain>
void PackedXData::pack(Chain& chain) {
  std::size_t n = 0;
  for (const TypedValue& v : chain)
    n += sizeof(std::uint16_t) + (codeFits(v.code) ? 0 : sizeof(int)) + kPayload[v.value.index()];
  block_ = static_cast<Block*>(::operator new(sizeof(Block) + n));
  block_->refs = 1;
  block_->size = std::uint32_t(n);
  unsigned char* at = reinterpret_cast<unsigned char*>(block_ + 1);
  for (auto& v : chain) {
    const bool fits = codeFits(v.code);
    put(at, std::uint16_t((fits ? v.code : kCodeEscape) << kKindBits | int(v.value.index())));
    if (!fits) put(at, v.code);
    std::visit([&](auto& x) { putValue(at, x); }, v.value);
  }
}

PackedXData::PackedXData(const ValueChain& chain) { pack(chain); }
PackedXData::PackedXData(ValueChain&& chain) { pack(chain); }

template <class F>
void PackedXData::forEachValue(F f) const {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(block_ + 1);
  const unsigned char* end = at + block_->size;
  while (at < end) {
    const auto head = take<std::uint16_t>(at);
    const int code = (head >> kKindBits) == kCodeEscape ? take<int>(at) : int(head >> kKindBits);
    const unsigned kind = head & ((1u << kKindBits) - 1);
    f(code, kind, at);
    at += kPayload[kind];
  }
}

void PackedXData::reset() {
  if (!block_) return;
  if (--block_->refs == 0) {
    forEachValue([](int, unsigned kind, const unsigned char* at) {
      if (kind == 1) text_pool::release(take<TextRep*>(at));
    });
    ::operator delete(block_);
  }
  block_ = nullptr;
}

ValueChain PackedXData::chain() const {
  ValueChain out;
  if (!block_) return out;
  forEachValue([&](int code, unsigned kind, const unsigned char* at) {
    TypedValue& v = out.emplace_back();
    v.code = code;
    switch (kind) {
      case 1: {
        TextRep* text = take<TextRep*>(at);
        text_pool::retain(text);
        v.value = SharedText::adopt(text);
        break;
      }
      case 2: v.value = take<double>(at); break;
      case 3: v.value = take<std::int64_t>(at); break;
      case 4: v.value = take<geom::Point3d>(at); break;
      default: break;
    }
  });
  return out;
}

// Block records are snapshot without their entity lists (a list can hold
// every entity of the drawing, and every append records its block).
static SnapshotEntry snapshotOf(std::uint32_t index, DbObject& obj, std::size_t slotCount) {
  SnapshotEntry e(index, std::uint32_t(slotCount), false);
  auto* block = obj.kind() == Kind::BlockRecord ? static_cast<BlockRecord*>(&obj) : nullptr;
  if (!block) {
    e.setSnapshot(obj.copy());
    return e;
  }
  ObjectIdArray& list = block->entitiesMutable();
  ObjectIdArray held;
  held.swap(list);
  try {
    e.setSnapshot(obj.copy());
  } catch (...) {
    held.swap(list);
    throw;
  }
  held.swap(list);
  e.entityCount = std::uint32_t(list.size());
  return e;
}

// Whether an id listed by an owner after its snapshot stays listed when the
// owner is rolled back: only objects created after the snapshot by work that
// is not being rolled back (a transparent command's, which commits its own).
static bool keptAfterRollBack(ObjectId id, const SnapshotEntry& e) {
  Slot* s = slotOf(id);
  return s && !s->vanished && slotIndexOf(id) >= e.slotCount;
}

template <class List, class IdOf>
static void keepLater(List& restored, const List& before, const SnapshotEntry& e, IdOf idOf) {
  for (const auto& item : before) {
    ObjectId id = idOf(item);
    if (!keptAfterRollBack(id, e)) continue;
    bool listed = false;
    for (const auto& r : restored)
      if (idOf(r) == id) { listed = true; break; }
    if (!listed) restored.push_back(item);
  }
}

static void restoreSnapshot(DbObject& obj, const SnapshotEntry& e) {
  if (auto* block = obj.kind() == Kind::BlockRecord ? static_cast<BlockRecord*>(&obj) : nullptr) {
    ObjectIdArray list;
    list.swap(block->entitiesMutable());
    ObjectIdArray kept(list.begin(), list.begin() + std::ptrdiff_t(std::min<std::size_t>(e.entityCount, list.size())));
    for (std::size_t i = e.entityCount; i < list.size(); ++i)
      if (keptAfterRollBack(list[i], e)) kept.push_back(list[i]);
    obj.assignFrom(*e.snapshot());
    kept.swap(block->entitiesMutable());
    return;
  }
  if (auto* table = cast<SymbolTable>(&obj)) {
    ObjectIdArray before = table->recordsMutable();
    obj.assignFrom(*e.snapshot());
    keepLater(table->recordsMutable(), before, e, [](ObjectId id) { return id; });
    return;
  }
  if (auto* dict = cast<Dictionary>(&obj)) {
    std::vector<Dictionary::Entry> before = dict->entriesMutable();
    obj.assignFrom(*e.snapshot());
    keepLater(dict->entriesMutable(), before, e, [](const Dictionary::Entry& x) { return x.id; });
    return;
  }
  obj.assignFrom(*e.snapshot());
}

void Database::Impl::rollBack(SnapshotEntries& entries, const std::vector<std::uint32_t>& created) {
  // Records may vanish or take back another name or state.
  ++regAppChanges;
  // What was created vanishes first, so that the owners restored next know
  // what to leave out of their lists.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    Slot& s = slots[*it];
    s.vanished = true;
    DbObject::Internal::setErased(*s.obj, true);
    if (byHandle.find(s.handle.value) == *it) byHandle.erase(s.handle.value);
  }
  // Newest first, each creation where it came among the changes (an entry
  // follows the objects created before it was made).
  auto c = created.rbegin();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    for (; c != created.rend() && *c >= it->slotCount; ++c) logChange(*c);
    Slot& slot = slots[it->index];
    if (it->snapshot()) {
      if (slot.selfSnapshot) ownSnapshots(it->index);
      restoreSnapshot(*slot.obj, *it);
      slot.released = it->released;
    } else if (it->self()) {
      DbObject::Internal::setErased(*slot.obj, false);
      if (it->xdata()) DbObject::Internal::xdata(*slot.obj) = it->xdata().chain();
      slot.released = false;
    }
    logChange(it->index);
  }
  for (; c != created.rend(); ++c) logChange(*c);
}

void Database::Impl::releaseErased(std::uint32_t index) {
  if (!openStep) return;
  const std::uint32_t at = openStep->recorded.find(index);
  if (at == RecordedIndex::kNone) {
    if (index >= openStep->firstSlot) dropMadeAndErased(index);
    return;
  }
  SnapshotEntry& entry = openStep->entries[at];
  Slot& slot = slots[index];
  DbObject& obj = *slot.obj;
  ValueChain& xdata = DbObject::Internal::xdata(obj);
  if (xdata.empty() || !isEntityKind(obj.kind())) return;
  if (entry.self() && !entry.xdata()) {
    // Erased before anything else changed it: the entity is its own record
    // and its data is still the data from before. The data goes into one
    // packed block that every record standing for the entity itself takes
    // (none of them saw the data change, or it would hold it already), so
    // that the live values can go.
    PackedXData packed(std::move(xdata));  // the live values go below
    auto give = [&](SnapshotEntries& entries, const RecordedIndex& recorded) {
      const std::uint32_t i = recorded.find(index);
      if (i != RecordedIndex::kNone && entries[i].self() && !entries[i].xdata()) entries[i].setXData(packed);
    };
    give(openStep->entries, openStep->recorded);
    for (auto& step : undoSteps) give(step->entries, step->recorded);
    if (tm)
      for (auto& t : tm->stack_) give(t->impl_->entries, t->impl_->recorded);
  } else if (!entry.self() && !entry.snapshot()) {
    return;
  }
  slot.released = true;
  ValueChain().swap(xdata);
}

void Database::Impl::dropMadeAndErased(std::uint32_t index) {
  if (tm)
    for (auto& t : tm->stack_)
      if (t->impl_->recorded.contains(index)) return;
  Slot& slot = slots[index];
  slot.dropped = true;
  ValueChain().swap(DbObject::Internal::xdata(*slot.obj));
}

void Database::Impl::restoreReleased(std::uint32_t index) {
  Slot& slot = slots[index];
  if (!slot.released) return;
  slot.released = false;
  // The data is in the entry of the step that took it, the newest that
  // holds the entity in a state not released: newer steps that hold it saw
  // it released.
  auto dataIn = [&](const UndoStep& step, ValueChain& data) {
    const std::uint32_t at = step.recorded.find(index);
    if (at == RecordedIndex::kNone) return false;
    const SnapshotEntry& e = step.entries[at];
    if (e.released || (!e.self() && !e.snapshot())) return false;
    data = e.self() ? e.xdata().chain() : DbObject::Internal::xdata(*e.snapshot());
    return true;
  };
  ValueChain& xdata = DbObject::Internal::xdata(*slot.obj);
  if (openStep && dataIn(*openStep, xdata)) return;
  for (auto it = undoSteps.rbegin(); it != undoSteps.rend(); ++it)
    if (dataIn(**it, xdata)) return;
}

static void closeOpened(Transaction::Impl& t) {
  for (auto it = t.opened.rbegin(); it != t.opened.rend(); ++it) {
    Slot* s = slotOf(*it);
    if (!s) continue;
    if (s->writer) s->writer = false;
    else if (s->readers > 0) --s->readers;
  }
  t.opened.clear();
}

Transaction* TransactionManager::startTransaction() {
  auto impl = std::make_unique<Transaction::Impl>();
  impl->db = &db_->impl();
  impl->header = db_->impl().header;
  if (stack_.empty()) db_->impl().asideRanges.clear();
  impl->firstSlot = std::uint32_t(db_->impl().slots.size());
  stack_.push_back(std::make_unique<Transaction>(std::move(impl)));
  return stack_.back().get();
}

Status TransactionManager::endTransaction() {
  const std::size_t floor = db_->impl().transactionFloor();
  if (stack_.size() <= floor) return Status::NoActiveTransaction;
  std::unique_ptr<Transaction> t = std::move(stack_.back());
  stack_.pop_back();
  auto& ti = *t->impl_;
  closeOpened(ti);
  // The outermost shown transaction commits for good, also above a floor.
  if (stack_.size() > floor) {
    auto& parent = *stack_.back()->impl_;
    const Database::Impl& d = db_->impl();
    for (auto& e : ti.entries) {
      if (d.createdSince(parent.firstSlot, e.index) || parent.recorded.contains(e.index)) continue;
      parent.recorded.insert(e.index, parent.entries.size());
      parent.entries.push_back(std::move(e));
    }
  }
  return Status::Ok;
}

Status TransactionManager::abortTransaction() {
  if (stack_.size() <= db_->impl().transactionFloor()) return Status::NoActiveTransaction;
  std::unique_ptr<Transaction> t = std::move(stack_.back());
  stack_.pop_back();
  auto& ti = *t->impl_;
  closeOpened(ti);
  auto& d = db_->impl();
  // Objects created since it started, but for those its aborted inner
  // transactions took back already.
  std::vector<std::uint32_t> created;
  for (std::uint32_t i = ti.firstSlot; i < d.slots.size(); ++i)
    if (!d.slots[i].vanished && d.createdSince(ti.firstSlot, i)) created.push_back(i);
  d.rollBack(ti.entries, created);
  d.header = ti.header;
  return Status::Ok;
}

int TransactionManager::numActiveTransactions() const {
  return int(stack_.size() - std::min(stack_.size(), db_->impl().transactionFloor()));
}
Transaction* TransactionManager::topTransaction() const {
  return numActiveTransactions() > 0 ? stack_.back().get() : nullptr;
}
void TransactionManager::endAll() {
  while (numActiveTransactions() > 0) endTransaction();
}
void TransactionManager::abortAll() {
  while (numActiveTransactions() > 0) abortTransaction();
}

void setAsideTransactions(Database& db) {
  auto& d = db.impl();
  d.asideFloors.push_back(std::size_t(d.tm->numActiveTransactions()) + d.transactionFloor());
  d.asideSlots.push_back(std::uint32_t(d.slots.size()));
}

void bringBackTransactions(Database& db) {
  auto& d = db.impl();
  if (d.asideFloors.empty()) return;
  d.tm->endAll();
  d.asideFloors.pop_back();
  const std::uint32_t from = d.asideSlots.back(), to = std::uint32_t(d.slots.size());
  d.asideSlots.pop_back();
  if (to > from) d.asideRanges.emplace_back(from, to);
}

int numSetAside(const Database& db) { return int(db.impl().asideFloors.size()); }

Transaction* Database::Impl::innermost() const {
  // The manager's topTransaction, told here: every open for write asks.
  if (!tm || tm->stack_.size() <= transactionFloor()) return nullptr;
  return tm->stack_.back().get();
}

void Database::Impl::recordChange(std::uint32_t index, bool changing, Change change) {
  Slot& slot = slots[index];
  // An open for write changes nothing yet: entries standing for the object
  // itself stay so until a change that is not its erase or its data.
  if (slot.selfSnapshot && changing && change != Change::Erase) ownSnapshots(index, change);
  Transaction* t = innermost();
  // Nothing records it: no transaction is open, and no undo step wants it
  // (an open for write alone, or an object the step made).
  if (!t && (!changing || !openStep || index >= openStep->firstSlot)) return;
  auto entry = [&] {
    // (A self entry stands for an entity that was not erased.)
    const bool self = change != Change::Any && !slot.obj->isErased() && isEntityKind(slot.obj->kind());
    if (!self) {
      SnapshotEntry e = snapshotOf(index, *slot.obj, slots.size());
      e.released = slot.released;
      return e;
    }
    slot.selfSnapshot = true;
    SnapshotEntry e(index, std::uint32_t(slots.size()), true);
    if (change == Change::XData) e.setXData(PackedXData(DbObject::Internal::xdata(*slot.obj)));
    return e;
  };
  SnapshotEntry* inTransaction = nullptr;
  if (t) {
    auto& ti = *t->impl_;
    if (!createdSince(ti.firstSlot, index) && !ti.recorded.contains(index)) {
      ti.recorded.insert(index, ti.entries.size());
      ti.entries.push_back(entry());
      inTransaction = &ti.entries.back();
    }
  }
  if (!changing || !openStep || index >= openStep->firstSlot || openStep->recorded.contains(index)) return;
  openStep->recorded.insert(index, openStep->entries.size());
  // Seen by both at the same moment: one snapshot serves them.
  openStep->entries.push_back(inTransaction ? *inTransaction : entry());
}

void Database::Impl::ownSnapshots(std::uint32_t index, Change change) {
  Slot& slot = slots[index];
  slot.selfSnapshot = false;
  std::vector<SnapshotEntry*> selves;
  auto look = [&](SnapshotEntries& entries, const RecordedIndex& recorded) {
    const std::uint32_t at = recorded.find(index);
    if (at == RecordedIndex::kNone || !entries[at].self()) return;
    // An entry holding the data stays as it is while only the data changes.
    if (change == Change::XData && entries[at].xdata()) slot.selfSnapshot = true;
    else selves.push_back(&entries[at]);
  };
  if (openStep) look(openStep->entries, openStep->recorded);
  for (auto& step : undoSteps) look(step->entries, step->recorded);
  if (tm)
    for (auto& t : tm->stack_) look(t->impl_->entries, t->impl_->recorded);
  // Entries made at the same moment share one copy; those holding the data
  // differ in it.
  std::shared_ptr<const DbObject> whole;
  std::vector<std::pair<PackedXData, std::shared_ptr<const DbObject>>> withData;
  for (SnapshotEntry* e : selves) {
    std::shared_ptr<const DbObject>* made = &whole;
    if (e->xdata()) {
      auto same = std::find_if(withData.begin(), withData.end(), [&](const auto& w) { return w.first == e->xdata(); });
      if (same == withData.end()) same = withData.insert(withData.end(), {e->xdata(), nullptr});
      made = &same->second;
    }
    if (!*made) {
      std::unique_ptr<DbObject> before = slot.obj->copy();
      DbObject::Internal::setErased(*before, false);
      if (e->xdata()) DbObject::Internal::xdata(*before) = e->xdata().chain();
      *made = std::move(before);
    }
    e->setSnapshot(*made);
  }
}

// ---------------------------------------------------------------- undo steps

void beginUndoStep(Database& db, std::wstring_view name) {
  auto& d = db.impl();
  auto step = std::make_unique<UndoStep>();
  step->name = std::wstring(name);
  step->header = d.header;
  step->nextHandle = d.nextHandle;
  step->firstSlot = std::uint32_t(d.slots.size());
  step->editsAtBegin = d.edits;
  step->asFileAtBegin = d.edits == d.editsAtFile;
  d.openStep = std::move(step);
}

bool endUndoStep(Database& db) {
  auto& d = db.impl();
  std::unique_ptr<UndoStep> step = std::move(d.openStep);
  if (!step) return false;
  step->endSlot = std::uint32_t(d.slots.size());
  if (step->entries.empty() && step->endSlot == step->firstSlot && step->header == d.header &&
      step->companions.empty())
    return false;
  d.undoSteps.push_back(std::move(step));
  return true;
}

bool addUndoCompanion(Database& db, UndoCompanion companion) {
  auto& d = db.impl();
  if (!d.openStep) return false;
  d.openStep->companions.push_back(std::move(companion));
  return true;
}

bool joinNewestUndoStep(Database& db) {
  auto& d = db.impl();
  if (!d.openStep || d.undoSteps.empty()) return false;
  const UndoStep& open = *d.openStep;
  const UndoStep& newest = *d.undoSteps.back();
  if (!open.entries.empty() || !open.companions.empty() || open.firstSlot != d.slots.size() ||
      !(open.header == d.header) || newest.endSlot != open.firstSlot)
    return false;
  std::wstring name = std::move(d.openStep->name);
  d.openStep = std::move(d.undoSteps.back());
  d.undoSteps.pop_back();
  d.openStep->name = std::move(name);
  return true;
}

bool openUndoStepDrewNothing(const Database& db) {
  const auto& d = db.impl();
  if (!d.openStep || !d.openStep->companions.empty()) return false;
  auto entity = [&](std::uint32_t i) { return dynamic_cast<const Entity*>(d.slots[i].obj.get()); };
  for (const auto& e : d.openStep->entries)
    if (entity(e.index)) return false;
  for (std::uint32_t i = d.openStep->firstSlot; i < std::uint32_t(d.slots.size()); ++i)
    if (const Entity* made = entity(i); made && !made->isErased() && !d.slots[i].vanished) return false;
  return true;
}

bool undoStepOpen(const Database& db) { return db.impl().openStep != nullptr; }
std::size_t numUndoSteps(const Database& db) { return db.impl().undoSteps.size(); }
std::wstring newestUndoStepName(const Database& db) {
  const auto& d = db.impl();
  return d.undoSteps.empty() ? std::wstring() : d.undoSteps.back()->name;
}

Status undoNewestStep(Database& db, std::wstring* refusal) {
  auto& d = db.impl();
  if (d.undoSteps.empty()) return Status::KeyNotFound;
  if (d.openStep || !d.asideFloors.empty() || (d.tm && d.tm->numActiveTransactions() > 0)) return Status::NotApplicable;
  const UndoStep& newest = *d.undoSteps.back();
  auto open = [&](std::uint32_t i) { return d.slots[i].writer || d.slots[i].readers > 0; };
  for (const auto& e : newest.entries)
    if (open(e.index)) return Status::WasOpenForWrite;
  for (std::uint32_t i = newest.firstSlot; i < newest.endSlot; ++i)
    if (open(i)) return Status::WasOpenForWrite;
  std::wstring why;
  for (const UndoCompanion& c : newest.companions) {
    const std::wstring one = c.check ? c.check() : std::wstring();
    if (!one.empty()) why += (why.empty() ? L"" : L"; ") + one;
  }
  if (!why.empty()) {
    for (const UndoCompanion& c : newest.companions)
      if (c.abandon) c.abandon();
    if (refusal) *refusal = why;
    return Status::NotApplicable;
  }
  for (auto it = newest.companions.rbegin(); it != newest.companions.rend(); ++it) {
    const std::wstring failed = it->takeBack ? it->takeBack() : std::wstring();
    if (failed.empty()) continue;
    // The step stays whole for a later U: the companions not yet taken back
    // let go of what their checks took.
    for (auto rest = std::next(it); rest != newest.companions.rend(); ++rest)
      if (rest->abandon) rest->abandon();
    if (refusal) *refusal = failed;
    return Status::NotApplicable;
  }
  std::unique_ptr<UndoStep> step = std::move(d.undoSteps.back());
  d.undoSteps.pop_back();
  std::vector<std::uint32_t> created(step->endSlot - step->firstSlot);
  for (std::uint32_t k = 0; k < created.size(); ++k) created[k] = step->firstSlot + k;
  d.rollBack(step->entries, created);
  d.header = step->header;
  d.nextHandle = step->nextHandle;
  // Back to what the file holds (no save came between): no change to save.
  if (step->asFileAtBegin && d.editsAtFile == step->editsAtBegin) d.edits = d.editsAtFile;
  return Status::Ok;
}

void clearUndoSteps(Database& db) {
  auto& d = db.impl();
  // Erased entities whose data only the steps held take it back.
  for (std::uint32_t i = 0; i < d.slots.size(); ++i)
    if (d.slots[i].released) d.restoreReleased(i);
  d.openStep.reset();
  d.undoSteps.clear();
}

// ---------------------------------------------------------------- change log

std::uint64_t Database::Impl::newChangeLogId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

void Database::Impl::logChange(std::uint32_t index) {
  ++edits;
  // Restarted when it outgrows the drawing: a reader that lags that far
  // behind rebuilds for about the cost of reading the log.
  if (changeLog.size() >= 4096 + 2 * slots.size()) {
    changeLog.clear();
    changeLogSeen = 0;
    changeLogId = newChangeLogId();
  }
  if (changeLog.size() > changeLogSeen && changeLog.back() == index) return;
  changeLog.push_back(index);
}

bool Database::changesSince(ChangeCursor& cursor, std::vector<ObjectId>& ids) const {
  auto& d = *impl_;
  d.changeLogSeen = d.changeLog.size();
  if (cursor.log != d.changeLogId || cursor.pos > d.changeLog.size()) {
    cursor = {d.changeLogId, d.changeLog.size()};
    return false;
  }
  for (std::size_t i = cursor.pos; i < d.changeLog.size(); ++i) ids.push_back(d.idOf(d.changeLog[i]));
  cursor.pos = d.changeLog.size();
  return true;
}

// ---------------------------------------------------------------- mapping

bool IdMapping::compute(ObjectId key, ObjectId& value) const {
  for (const auto& p : pairs_)
    if (p.key == key) { value = p.value; return true; }
  return false;
}
void IdMapping::assign(const Pair& p) { pairs_.push_back(p); }

// ---------------------------------------------------------------- database

std::unordered_set<std::uint64_t> FileKeep::handles() const {
  std::unordered_set<std::uint64_t> r;
  auto add = [&](const std::vector<RawTag>& tags) {
    for (const auto& t : tags)
      if (t.code == 5 || t.code == 105)
        if (auto h = Handle::parse(t.value)) r.insert(h->value);
  };
  for (const auto& c : classes) add(c);
  for (const auto& t : tables) {
    add(t.head);
    for (const auto& rec : t.records) add(rec.tags);
  }
  for (const auto& s : shapeStyles) add(s.tags);
  for (const auto& [slot, hs] : subHandles) r.insert(hs.begin(), hs.end());
  if (shapeApp) r.insert(shapeApp);
  r.erase(0);
  return r;
}

std::uint64_t Database::Impl::freeHandle() {
  // Every number from the seed up is free, but for the last of all, which
  // a record of the file may have.
  if (nextHandle != 0 && nextHandle != ~std::uint64_t(0)) [[likely]] return nextHandle;
  if (!keptHandles) keptHandles = keep.handles();
  if (nextHandle != 0 && !byHandle.contains(nextHandle) && !keptHandles->count(nextHandle)) return nextHandle;
  while (lowFree == 0 || byHandle.contains(lowFree) || keptHandles->count(lowFree)) ++lowFree;
  return lowFree++;
}

ObjectId Database::Impl::add(std::unique_ptr<DbObject> obj, ObjectId owner, Handle h, bool openForWrite) {
  if (h.isNull() || byHandle.contains(h.value)) h = Handle(freeHandle());
  if (h.value >= nextHandle && h.value != ~std::uint64_t(0)) nextHandle = h.value + 1;
  std::uint32_t index = std::uint32_t(slots.size());
  slots.push_back(Slot{});
  Slot& s = slots.back();
  ObjectId id = idOf(index);
  DbObject::Internal::setId(*obj, id);
  DbObject::Internal::setOwner(*obj, owner);
  s.obj = std::move(obj);
  s.handle = h;
  s.writer = openForWrite;
  byHandle.set(h.value, index);
  // The open transactions and undo step know it as created by where its
  // slot lies.
  logChange(index);
  return id;
}

namespace {
template <class T>
T* raw(Database::Impl& d, ObjectId id) {
  Slot* s = d.slot(id);
  return s ? static_cast<T*>(s->obj.get()) : nullptr;
}
}  // namespace

void Database::Impl::buildStandard() {
  auto addTable = [&](std::unique_ptr<DbObject> t) { return add(std::move(t), ObjectId()); };
  blockTable = addTable(std::make_unique<BlockTable>());
  layerTable = addTable(std::make_unique<LayerTable>());
  textStyleTable = addTable(std::make_unique<TextStyleTable>());
  linetypeTable = addTable(std::make_unique<LinetypeTable>());
  regAppTable = addTable(std::make_unique<RegAppTable>());
  nod = add(std::make_unique<Dictionary>(), ObjectId());
  auto addRec = [&](ObjectId table, std::unique_ptr<SymbolTableRecord> r, const wchar_t* name) {
    r->name_ = name;
    ObjectId id = add(std::move(r), table);
    raw<SymbolTable>(*this, table)->records_.push_back(id);
    return id;
  };
  modelSpace = addRec(blockTable, std::make_unique<BlockRecord>(), kModelSpace);
  paperSpace = addRec(blockTable, std::make_unique<BlockRecord>(), kPaperSpace);
  layerZero = addRec(layerTable, std::make_unique<LayerRecord>(), kLayerZero);
  byBlockLt = addRec(linetypeTable, std::make_unique<LinetypeRecord>(), L"ByBlock");
  byLayerLt = addRec(linetypeTable, std::make_unique<LinetypeRecord>(), L"ByLayer");
  auto cont = std::make_unique<LinetypeRecord>();
  cont->setDescription(L"Solid line");
  continuous = addRec(linetypeTable, std::move(cont), kContinuous);
  standardStyle = addRec(textStyleTable, std::make_unique<TextStyleRecord>(), kStandardStyle);
  addRec(regAppTable, std::make_unique<RegAppRecord>(), L"ACAD");
  header.clayer = layerZero;
  header.textstyle = standardStyle;
}

Database::Database(bool) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->serial = g_databases.add(impl_.get());
  impl_->tm.reset(new TransactionManager(this));
  impl_->buildStandard();
}

Database::~Database() {
  Database* self = this;
  g_working.compare_exchange_strong(self, nullptr);
  g_databases.remove(impl_->serial);
}

ObjectId Database::getObjectId(Handle h) const {
  const std::uint32_t index = impl_->byHandle.find(h.value);
  if (index == HandleIndex::kNone) return {};
  return impl_->idOf(index);
}
Status Database::getObjectId(ObjectId& id, bool, Handle h) const {
  id = getObjectId(h);
  return id.isNull() ? Status::KeyNotFound : Status::Ok;
}
ObjectId Database::getObjectId(std::wstring_view hex) const {
  auto h = Handle::parse(hex);
  return h ? getObjectId(*h) : ObjectId();
}
Handle Database::handseed() const { return Handle(impl_->nextHandle); }

ObjectId Database::layerTableId() const { return impl_->layerTable; }
ObjectId Database::linetypeTableId() const { return impl_->linetypeTable; }
ObjectId Database::textStyleTableId() const { return impl_->textStyleTable; }
ObjectId Database::regAppTableId() const { return impl_->regAppTable; }
ObjectId Database::blockTableId() const { return impl_->blockTable; }
ObjectId Database::namedObjectsDictionaryId() const { return impl_->nod; }
ObjectId Database::modelSpaceId() const { return impl_->modelSpace; }
ObjectId Database::paperSpaceId() const { return impl_->paperSpace; }
ObjectId Database::layerZeroId() const { return impl_->layerZero; }
ObjectId Database::continuousLinetypeId() const { return impl_->continuous; }

const DatabaseHeader& Database::header() const { return impl_->header; }

void Database::Impl::recordHeader() {
  // The header is saved whole at each transaction's start; nothing to do per change.
}

Status Database::setClayer(ObjectId layerId) {
  auto* l = raw<LayerRecord>(*impl_, layerId);
  if (!l || l->kind() != Kind::LayerRecord || l->isErased()) return Status::InvalidInput;
  if (l->isFrozen()) return Status::InvalidInput;
  impl_->header.clayer = layerId;
  return Status::Ok;
}
Status Database::setTextstyle(ObjectId styleId) {
  auto* s = raw<DbObject>(*impl_, styleId);
  if (!s || s->kind() != Kind::TextStyleRecord || s->isErased()) return Status::InvalidInput;
  impl_->header.textstyle = styleId;
  return Status::Ok;
}
Status Database::setDimtxsty(std::wstring_view name) {
  if (textStyleId(name).isNull()) return Status::KeyNotFound;
  impl_->header.dimtxsty = std::wstring(name);
  return Status::Ok;
}
Status Database::setLtscale(double s) {
  if (!(s > 0)) return Status::InvalidInput;
  impl_->header.ltscale = s;
  return Status::Ok;
}
Status Database::setInsUnits(int units) {
  if (units < 0 || units > 20) return Status::InvalidInput;
  impl_->header.insunits = units;
  return Status::Ok;
}

std::optional<double> millimetresPerUnit(int insUnits) {
  // Indexed by the $INSUNITS value; 0 (no units) has none.
  static constexpr double kMillimetres[] = {
      0,       25.4,    304.8,   1609344.0, 1,       10,      1000,    1e6,     25.4e-6, 0.0254, 914.4,
      1e-7,    1e-6,    1e-3,    100,       1e4,     1e5,     1e12,    1.495978707e14, 9.4607304725808e18,
      3.0856775814913673e19};
  if (insUnits <= 0 || insUnits >= int(std::size(kMillimetres))) return std::nullopt;
  return kMillimetres[insUnits];
}

Status Database::setCeltype(ObjectId lt) {
  auto* s = raw<DbObject>(*impl_, lt);
  if (!lt.isNull() && (!s || s->kind() != Kind::LinetypeRecord)) return Status::InvalidInput;
  impl_->header.celtype = lt;
  return Status::Ok;
}

static ObjectId lookup(const Database::Impl& d, ObjectId table, std::wstring_view name) {
  Slot* s = const_cast<Database::Impl&>(d).slot(table);
  if (!s) return {};
  return static_cast<SymbolTable*>(s->obj.get())->getAt(name);
}
ObjectId Database::layerId(std::wstring_view n) const { return lookup(*impl_, impl_->layerTable, n); }
ObjectId Database::blockId(std::wstring_view n) const { return lookup(*impl_, impl_->blockTable, n); }
ObjectId Database::textStyleId(std::wstring_view n) const { return lookup(*impl_, impl_->textStyleTable, n); }
ObjectId Database::linetypeId(std::wstring_view n) const { return lookup(*impl_, impl_->linetypeTable, n); }
bool Database::isRegApp(std::wstring_view n) const { return !lookup(*impl_, impl_->regAppTable, n).isNull(); }

Status Database::registerApp(std::wstring_view name) {
  if (isRegApp(name)) return Status::Ok;
  if (!isValidSymbolName(name)) return Status::InvalidSymbolName;
  auto* table = raw<SymbolTable>(*impl_, impl_->regAppTable);
  impl_->recordChange(slotIndexOf(impl_->regAppTable));
  ++impl_->regAppChanges;
  auto rec = std::make_unique<RegAppRecord>();
  rec->name_ = std::wstring(name);
  ObjectId id = impl_->add(std::move(rec), impl_->regAppTable);
  table->records_.push_back(id);
  return Status::Ok;
}

namespace {
struct LinetypeDef {
  const wchar_t* name;
  const wchar_t* description;
  std::vector<double> dashes;
};
// Metric lengths (millimetres) of the common linetypes.
const std::vector<LinetypeDef>& builtinLinetypes() {
  static const std::vector<LinetypeDef> defs = {
      {L"BORDER", L"Border __ __ . __ __ . __ __ . __ __ . __ __ .", {12.7, -6.35, 12.7, -6.35, 0, -6.35}},
      {L"BORDER2", L"Border (.5x) __.__.__.__.__.__.__.__.__.__.__.", {6.35, -3.175, 6.35, -3.175, 0, -3.175}},
      {L"BORDERX2", L"Border (2x) ____  ____  .  ____  ____  .  ___", {25.4, -12.7, 25.4, -12.7, 0, -12.7}},
      {L"CENTER", L"Center ____ _ ____ _ ____ _ ____ _ ____ _ ____", {31.75, -6.35, 6.35, -6.35}},
      {L"CENTER2", L"Center (.5x) ___ _ ___ _ ___ _ ___ _ ___ _ ___", {19.05, -3.175, 3.175, -3.175}},
      {L"CENTERX2", L"Center (2x) ________  __  ________  __  _____", {63.5, -12.7, 12.7, -12.7}},
      {L"DASHDOT", L"Dash dot __ . __ . __ . __ . __ . __ . __ . __", {12.7, -6.35, 0, -6.35}},
      {L"DASHDOT2", L"Dash dot (.5x) _._._._._._._._._._._._._._._.", {6.35, -3.175, 0, -3.175}},
      {L"DASHDOTX2", L"Dash dot (2x) ____  .  ____  .  ____  .  ___", {25.4, -12.7, 0, -12.7}},
      {L"DASHED", L"Dashed __ __ __ __ __ __ __ __ __ __ __ __ __ _", {12.7, -6.35}},
      {L"DASHED2", L"Dashed (.5x) _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _", {6.35, -3.175}},
      {L"DASHEDX2", L"Dashed (2x) ____  ____  ____  ____  ____  ___", {25.4, -12.7}},
      {L"DIVIDE", L"Divide ____ . . ____ . . ____ . . ____ . . ____", {12.7, -6.35, 0, -6.35, 0, -6.35}},
      {L"DIVIDE2", L"Divide (.5x) __..__..__..__..__..__..__..__.._", {6.35, -3.175, 0, -3.175, 0, -3.175}},
      {L"DIVIDEX2", L"Divide (2x) ________  .  .  ________  .  .  _", {25.4, -12.7, 0, -12.7, 0, -12.7}},
      {L"DOT", L"Dot . . . . . . . . . . . . . . . . . . . . . . . .", {0, -6.35}},
      {L"DOT2", L"Dot (.5x) ........................................", {0, -3.175}},
      {L"DOTX2", L"Dot (2x) .  .  .  .  .  .  .  .  .  .  .  .  .  .", {0, -12.7}},
      {L"HIDDEN", L"Hidden __ __ __ __ __ __ __ __ __ __ __ __ __ __", {6.35, -3.175}},
      {L"HIDDEN2", L"Hidden (.5x) _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _", {3.175, -1.5875}},
      {L"HIDDENX2", L"Hidden (2x) ____ ____ ____ ____ ____ ____ ____", {12.7, -6.35}},
      {L"PHANTOM", L"Phantom ______  __  __  ______  __  __  ______", {31.75, -6.35, 6.35, -6.35, 6.35, -6.35}},
      {L"PHANTOM2", L"Phantom (.5x) ___ _ _ ___ _ _ ___ _ _ ___ _ _", {15.875, -3.175, 3.175, -3.175, 3.175, -3.175}},
      {L"PHANTOMX2", L"Phantom (2x) ____________    ____    ____    _", {63.5, -12.7, 12.7, -12.7, 12.7, -12.7}},
  };
  return defs;
}
}  // namespace

Status Database::loadLineTypeFile(std::wstring_view name, std::wstring_view) {
  bool all = name == L"*";
  bool found = false;
  for (const auto& def : builtinLinetypes()) {
    if (!all && !namesEqual(def.name, name)) continue;
    found = true;
    if (!linetypeId(def.name).isNull()) {
      if (!all) return Status::DuplicateRecordName;
      continue;
    }
    auto* table = raw<SymbolTable>(*impl_, impl_->linetypeTable);
    impl_->recordChange(slotIndexOf(impl_->linetypeTable));
    auto rec = std::make_unique<LinetypeRecord>();
    rec->name_ = def.name;
    rec->setDescription(def.description);
    rec->setDashes(def.dashes);
    ObjectId id = impl_->add(std::move(rec), impl_->linetypeTable);
    table->records_.push_back(id);
  }
  return found ? Status::Ok : Status::KeyNotFound;
}

Status Database::appendToModelSpace(std::unique_ptr<Entity> ent, ObjectId* id) {
  BlockRecord* ms = nullptr;
  if (Status s = openObject(ms, impl_->modelSpace, OpenMode::ForWrite); s != Status::Ok) return s;
  Status s = ms->appendEntity(std::move(ent), id);
  ms->close();
  return s;
}

Status Database::addObject(std::unique_ptr<DbObject> obj, ObjectId ownerId, ObjectId* id) {
  if (!obj) return Status::InvalidInput;
  if (obj->isDatabaseResident()) return Status::AlreadyInDb;
  if (!ownerId.isNull() && !impl_->slot(ownerId)) return Status::WrongDatabase;
  for (const auto& app : obj->xDataApps())
    if (!isRegApp(app)) return Status::RegAppNotRegistered;
  ObjectId nid = impl_->add(std::move(obj), ownerId);
  if (id) *id = nid;
  return Status::Ok;
}

ObjectIdArray Database::modelSpaceEntities(bool skipErased) const {
  return raw<BlockRecord>(*impl_, impl_->modelSpace)->entityIds(skipErased);
}

ObjectIdArray Database::allObjects(bool skipErased) const {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> v;
  v.reserve(impl_->byHandle.size());
  impl_->byHandle.forEach([&](std::uint64_t h, std::uint32_t i) { v.emplace_back(h, i); });
  std::sort(v.begin(), v.end());
  ObjectIdArray r;
  r.reserve(v.size());
  for (auto [h, i] : v) {
    const Slot& s = impl_->slots[i];
    if (s.vanished || (skipErased && s.obj->isErased())) continue;
    r.push_back(impl_->idOf(i));
  }
  return r;
}
std::size_t Database::numObjects() const { return impl_->byHandle.size(); }
std::size_t Database::numOpenObjects() const {
  std::size_t n = 0;
  for (const auto& s : impl_->slots) n += (s.writer || s.readers > 0) ? 1 : 0;
  return n;
}
std::vector<ObjectId> Database::openObjectIds() const {
  std::vector<ObjectId> r;
  for (std::uint32_t i = 0; i < impl_->slots.size(); ++i)
    if (impl_->slots[i].writer || impl_->slots[i].readers > 0) r.push_back(impl_->idOf(i));
  return r;
}

TransactionManager& Database::transactionManager() { return *impl_->tm; }

const std::vector<std::string>& Database::lastFileNotices() const { return impl_->notices; }
const std::string& Database::lastFileError() const { return impl_->error; }
const std::filesystem::path& Database::fileName() const { return impl_->fileName; }

// ---------------------------------------------------------------- files

Status Database::readDxfText(std::string_view text) { return readText(text, false); }

Status Database::readText(std::string_view text, bool mapped, const std::function<bool(std::string&)>& intact) {
  Database fresh(false);
  std::vector<std::string> notices;
  std::string error;
  Status s = readDxfInto(fresh, text, notices, error, mapped);
  // A text whose source changed while it was read is refused, whatever the
  // reader made of it.
  if (intact && !intact(error)) s = Status::FileAccessError;
  if (s != Status::Ok) {
    impl_->error = error;
    impl_->notices = std::move(notices);
    return s;
  }
  // Every transaction goes, also those set aside: their objects go with the
  // old storage.
  impl_->asideFloors.clear();
  if (impl_->tm) impl_->tm->abortAll();
  // Swap storage: this database takes the fresh one's objects (and its
  // serial, so the new ids resolve to this database); the old storage dies
  // with `fresh`.
  std::swap(impl_, fresh.impl_);
  impl_->self = this;
  fresh.impl_->self = &fresh;
  std::swap(impl_->tm, fresh.impl_->tm);
  impl_->tm->db_ = this;
  fresh.impl_->tm->db_ = &fresh;
  Database* stale = &fresh;
  g_working.compare_exchange_strong(stale, this);
  // The reader logged every object it made in a log no reader has seen
  // (its id is new): emptied, it keeps its room for the changes to come.
  impl_->changeLog.clear();
  impl_->changeLogSeen = 0;
  impl_->notices = std::move(notices);
  impl_->error.clear();
  return Status::Ok;
}

Status Database::readDxfFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A step over several drawings a dead program left in the folder is
  // settled first: the drawing is read as the step left it whole.
  os::settleLeftStepIn(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
  if (!std::filesystem::is_regular_file(path, ec)) {
    impl_->error = "no such file: " + path.string();
    return Status::FileNotFound;
  }
  // The text is mapped, not copied: the reader parses it in place. A file
  // cut short or rewritten while it is read (by another program) is no
  // drawing: refused, whatever the reader made of it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    impl_->error = "cannot open " + path.string();
    return Status::FileAccessError;
  }
  const std::size_t size = std::size_t(st.st_size);
  Status s = Status::Ok;
  {
    os::MappedFile text;
    if (!text.open(fd, st)) {
      ::close(fd);
      impl_->error = "cannot read " + path.string();
      return Status::FileAccessError;
    }
    s = readText(text.text(), text.mapped(), [&](std::string& why) {
      if (!text.changed(fd)) return true;
      why = "the file was cut or rewritten by another program while it was read; nothing of it was taken";
      return false;
    });
  }
  ::close(fd);
  if (s == Status::Ok) {
    // The file as read: its place, size and time from the descriptor read,
    // its hash read again (a file replaced in between matches nothing).
    // The hash is the text's, made as it was read when the reader did.
    os::FileFingerprint& seen = impl_->fileSeen;
    seen = os::fingerprintOf(path, !impl_->textHash);
    if (impl_->textHash) seen.hash = *impl_->textHash;
    if (seen.device != std::uint64_t(st.st_dev) || seen.inode != std::uint64_t(st.st_ino) || seen.size != size)
      seen.hash = 0;
    seen.exists = true;
    seen.device = std::uint64_t(st.st_dev);
    seen.inode = std::uint64_t(st.st_ino);
    seen.size = size;
    seen.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    impl_->editsAtFile = impl_->edits;
  }
  if (s == Status::Ok) impl_->fileName = path;
  else impl_->error = path.string() + ": " + impl_->error;
  return s;
}

bool Database::changedSinceFile() const { return impl_->edits != impl_->editsAtFile; }

std::string Database::dxfText() const {
  std::string text;
  if (writeDxf(*this, text, impl_->error) != Status::Ok) text.clear();
  return text;
}

Status Database::saveAs(const std::filesystem::path& path) const {
  // The text goes to the file as it is made; the old file stays until the
  // new one is whole.
  os::FileReplacement file(path);
  // Another program's save of this drawing's own file since it was read is
  // not overwritten.
  std::error_code ec;
  if (file.ok() && impl_->fileSeen.exists && !impl_->fileName.empty() &&
      std::filesystem::equivalent(file.target(), impl_->fileName, ec) &&
      !os::unchangedSince(file.target(), impl_->fileSeen)) {
    const os::FileFingerprint now = os::fingerprintOf(file.target(), false);
    impl_->error = "cannot save " + path.string() + ": the file was changed by another program at " +
                   os::toUtf8(os::localTimeText(now.mtimeNs)) + ", after this drawing was read from it or saved; not overwritten";
    return Status::FileAccessError;
  }
  Status s = file.ok() ? writeDxf(*this, file, impl_->error) : Status::FileAccessError;
  if (s == Status::BadFile) {
    impl_->error = "cannot save " + path.string() + ": " + impl_->error;
    return s;
  }
  if (s != Status::Ok || !file.commit()) {
    impl_->error = os::lastError();
    return Status::FileAccessError;
  }
  impl_->error.clear();
  impl_->fileName = path;
  impl_->fileSeen = os::fingerprintOf(file.target(), false);
  impl_->fileSeen.hash = file.hash();
  impl_->editsAtFile = impl_->edits;
  return Status::Ok;
}

// ---------------------------------------------------------------- working database

Database* workingDatabase() { return g_working.load(); }
void setWorkingDatabase(Database* db) { g_working.store(db); }

}  // namespace cad
