#include "platform/cad/values.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cad {

ValueType valueTypeOf(int code) {
  if (code < 0) return ValueType::None;
  if (code <= 4 || (code >= 6 && code <= 9)) return ValueType::String;
  if (code == 5 || code == 105) return ValueType::Handle;
  if (code >= 10 && code <= 39) return ValueType::Point;  // x of a point (y, z follow in files)
  if (code >= 40 && code <= 59) return ValueType::Real;
  if (code >= 60 && code <= 99) return ValueType::Int;
  if (code == 100 || code == 102) return ValueType::String;
  if (code >= 110 && code <= 139) return ValueType::Point;
  if (code >= 140 && code <= 149) return ValueType::Real;
  if (code >= 160 && code <= 179) return ValueType::Int;
  if (code >= 210 && code <= 239) return ValueType::Point;
  if (code >= 270 && code <= 289) return ValueType::Int;
  if (code >= 290 && code <= 299) return ValueType::Int;
  if (code >= 300 && code <= 309) return ValueType::String;
  if (code >= 310 && code <= 319) return ValueType::String;  // binary as hex text
  if (code >= 320 && code <= 369) return ValueType::Handle;
  if (code >= 370 && code <= 389) return ValueType::Int;
  if (code >= 390 && code <= 399) return ValueType::Handle;
  if (code >= 400 && code <= 409) return ValueType::Int;
  if (code >= 410 && code <= 419) return ValueType::String;
  if (code >= 420 && code <= 429) return ValueType::Int;
  if (code >= 430 && code <= 439) return ValueType::String;
  if (code >= 440 && code <= 459) return ValueType::Int;
  if (code >= 460 && code <= 469) return ValueType::Real;
  if (code >= 470 && code <= 481) return ValueType::String;
  if (code == 999) return ValueType::String;
  if (code >= 1000 && code <= 1009) return code == 1005 ? ValueType::Handle : ValueType::String;
  if (code >= 1010 && code <= 1039) return ValueType::Point;
  if (code >= 1040 && code <= 1059) return ValueType::Real;
  if (code >= 1060 && code <= 1071) return ValueType::Int;
  return ValueType::None;
}

namespace {
const std::wstring& emptyText() {
  static const std::wstring empty;
  return empty;
}
}  // namespace

namespace text_pool {
namespace {

// The pool: open-addressed tables of bodies, split by hash so that threads
// making texts at once seldom wait on one another. A slot holds a body's
// address with 16 bits of its hash in the top bits (unused by addresses),
// so that a probe reads the body only when those match. An empty slot is
// 0; a slot whose body went holds kGone until the table is laid out anew.
constexpr std::uint64_t kGone = 1;
constexpr std::size_t kShards = 16;
constexpr std::size_t kMinSlots = 64;

std::uint64_t tagOf(std::uint64_t hash) { return (hash >> 44 & 0xFFFF) << 48; }
std::uint64_t slotOf(TextRep* r) { return std::uint64_t(reinterpret_cast<std::uintptr_t>(r)) | tagOf(r->hash); }
TextRep* repOf(std::uint64_t slot) { return reinterpret_cast<TextRep*>(std::uintptr_t(slot & ((1ull << 48) - 1))); }

struct Shard {
  std::mutex mutex;
  std::vector<std::uint64_t> slots;
  std::size_t used = 0;  // live bodies and gone marks
  std::size_t live = 0;

  // Lays the live bodies out afresh in a table at most half full.
  void rebuild() {
    std::size_t n = kMinSlots;
    while (n < live * 2) n *= 2;
    std::vector<std::uint64_t> fresh(n, 0);
    for (std::uint64_t v : slots) {
      if (v == 0 || v == kGone) continue;
      std::size_t i = repOf(v)->hash & (n - 1);
      while (fresh[i]) i = (i + 1) & (n - 1);
      fresh[i] = v;
    }
    slots.swap(fresh);
    used = live;
  }
};

Shard& shardOf(std::uint64_t hash) {
  // Never destroyed: texts held by static objects go at exit, after it would.
  static Shard* const shards = new Shard[kShards];
  return shards[hash >> 60 & (kShards - 1)];
}

TextRep* make(std::wstring s, std::uint64_t hash) {
  // Kept for long: no room beyond the characters.
  if (s.capacity() > s.size() + 4) s.shrink_to_fit();
  auto* r = new TextRep;
  r->pooled = true;
  r->hash = hash;
  r->text = std::move(s);
  return r;
}

}  // namespace

TextRep* single(std::wstring s) {
  if (s.capacity() > s.size() + 4) s.shrink_to_fit();
  auto* r = new TextRep;
  r->text = std::move(s);
  return r;
}

namespace {
// Marks a body no other holds yet as kept for ever. The bodies so kept are
// listed where nothing frees the list, so that they stay reachable to the
// end of the program (a leak checker takes an unreachable one for a leak).
TextRep* keepForever(TextRep* r) {
  r->forever = true;
  r->refs.store(std::uint32_t(1) << 30, std::memory_order_relaxed);
  static std::mutex mutex;
  static auto* kept = new std::vector<TextRep*>;
  std::lock_guard lock(mutex);
  kept->push_back(r);
  return r;
}
}  // namespace

TextRep* forever(std::wstring s) { return keepForever(single(std::move(s))); }

namespace {
// The pooled body of s counted once more, or, when the pool has none, the
// one made() gives (counted for the caller) put in its place.
template <class Made>
TextRep* acquireWith(std::wstring_view s, std::uint64_t hash, Made made) {
  const std::uint64_t tag = tagOf(hash);
  Shard& sh = shardOf(hash);
  std::lock_guard lock(sh.mutex);
  if (sh.slots.empty()) sh.slots.assign(kMinSlots, 0);
  const std::size_t mask = sh.slots.size() - 1;
  std::size_t i = hash & mask, gone = SIZE_MAX;
  for (; sh.slots[i]; i = (i + 1) & mask) {
    const std::uint64_t v = sh.slots[i];
    if (v == kGone) {
      if (gone == SIZE_MAX) gone = i;
      continue;
    }
    if ((v & ~((1ull << 48) - 1)) != tag) continue;
    TextRep* r = repOf(v);
    if (r->hash != hash || r->text != s) continue;
    if (r->forever) return r;  // never counted
    // A body whose last holder is letting it go is not taken back: a new
    // one takes its slot, and the old one, no longer found, just goes.
    std::uint32_t n = r->refs.load(std::memory_order_relaxed);
    while (n != 0 && !r->refs.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {}
    if (n != 0) return r;
    r = made();
    sh.slots[i] = slotOf(r);
    return r;
  }
  TextRep* r = made();
  ++sh.live;
  if (gone != SIZE_MAX) {
    sh.slots[gone] = slotOf(r);
    return r;
  }
  sh.slots[i] = slotOf(r);
  if (++sh.used * 4 > sh.slots.size() * 3) sh.rebuild();
  return r;
}
}  // namespace

TextRep* acquire(std::wstring s) {
  const std::uint64_t hash = std::hash<std::wstring_view>()(s);
  const std::wstring_view view = s;
  return acquireWith(view, hash, [&] { return make(std::move(s), hash); });
}

TextRep* acquireForever(std::wstring s) {
  const std::uint64_t hash = std::hash<std::wstring_view>()(s);
  const std::wstring_view view = s;
  return acquireWith(view, hash, [&] { return keepForever(make(std::move(s), hash)); });
}

TextRep* pooledOf(TextRep* r) {
  if (r->pooled) {
    retain(r);
    return r;
  }
  const std::uint64_t hash = std::hash<std::wstring_view>()(r->text);
  return acquireWith(r->text, hash, [&] {
    // A body no other value holds becomes the pooled one itself.
    if (r->refs.load(std::memory_order_acquire) != 1) return make(r->text, hash);
    r->pooled = true;
    r->hash = hash;
    retain(r);
    return r;
  });
}

void dropLast(TextRep* r) {
  if (!r->pooled) {
    delete r;
    return;
  }
  {
    Shard& sh = shardOf(r->hash);
    std::lock_guard lock(sh.mutex);
    const std::size_t mask = sh.slots.size() - 1;
    const std::uint64_t mine = slotOf(r);
    for (std::size_t i = r->hash & mask; sh.slots[i]; i = (i + 1) & mask) {
      if (sh.slots[i] != mine) continue;
      sh.slots[i] = kGone;
      --sh.live;
      break;
    }
  }
  delete r;
}

std::size_t size() {
  std::size_t n = 0;
  for (std::size_t k = 0; k < kShards; ++k) {
    Shard& sh = shardOf(std::uint64_t(k) << 60);
    std::lock_guard lock(sh.mutex);
    n += sh.live;
  }
  return n;
}

}  // namespace text_pool

SharedText::SharedText(std::wstring s) {
  if (s.empty()) return;
  size_ = std::uint32_t(std::min<std::size_t>(s.size(), UINT32_MAX));
  std::copy(s.begin(), s.begin() + std::min<std::size_t>(s.size(), kHead), head_);
  rep_ = text_pool::single(std::move(s));
}

SharedText SharedText::adopt(TextRep* rep) {
  SharedText t;
  if (!rep) return t;
  t.rep_ = rep;
  t.size_ = std::uint32_t(std::min<std::size_t>(rep->text.size(), UINT32_MAX));
  std::copy(rep->text.begin(), rep->text.begin() + std::min<std::size_t>(rep->text.size(), kHead), t.head_);
  return t;
}

SharedText SharedText::pooled() const {
  if (!rep_ || rep_->pooled) return *this;
  SharedText t = *this;
  text_pool::release(t.rep_);
  t.rep_ = text_pool::pooledOf(rep_);
  return t;
}

void SharedText::keepAlone() {
  if (!rep_ || rep_->pooled || rep_->alone) return;
  if (rep_->refs.load(std::memory_order_acquire) != 1) *this = SharedText(rep_->text);
  rep_->alone = true;
}

const std::wstring& SharedText::str() const { return rep_ ? rep_->text : emptyText(); }
const std::wstring& CompactText::str() const { return rep_ ? rep_->text : emptyText(); }

namespace {
// The kept text of an application name (its map entry never moves).
const SharedText& lookUpAppName(std::wstring_view name) {
  static std::mutex mutex;
  static std::unordered_map<std::wstring, SharedText> names;
  std::lock_guard lock(mutex);
  auto it = names.find(std::wstring(name));
  if (it == names.end())
    it = names.emplace(std::wstring(name), SharedText::adopt(text_pool::forever(std::wstring(name)))).first;
  return it->second;
}
}  // namespace

const SharedText& appNameText(std::wstring_view name) {
  // Objects are given the data of the same few applications in turn (a
  // component's number, attributes and special data): the last few names
  // answer without the lock.
  constexpr std::size_t kRecent = 8;
  thread_local const SharedText* recent[kRecent] = {};
  thread_local std::size_t next = 0;
  for (const SharedText* t : recent)
    if (t && t->view() == name) return *t;
  const SharedText& t = lookUpAppName(name);
  recent[next] = &t;
  next = (next + 1) % kRecent;
  return t;
}

const std::wstring& TypedValue::str() const {
  if (auto p = std::get_if<SharedText>(&value)) return p->str();
  return emptyText();
}
double TypedValue::real() const {
  if (auto p = std::get_if<double>(&value)) return *p;
  if (auto p = std::get_if<std::int64_t>(&value)) return double(*p);
  return 0;
}
std::int64_t TypedValue::integer() const {
  if (auto p = std::get_if<std::int64_t>(&value)) return *p;
  return 0;
}
geom::Point3d TypedValue::point() const {
  if (auto p = std::get_if<geom::Point3d>(&value)) return *p;
  return {};
}

ValueChain xdataStrings(const std::wstring& app, const std::vector<std::wstring>& lines) {
  ValueChain c;
  c.reserve(lines.size() + 1);
  c.emplace_back(xd::kAppName, app);
  for (const auto& l : lines) c.emplace_back(xd::kString, l);
  return c;
}

// Whether a value of extended data (code 1000..1071) is of its code's type
// (valueTypeOf's rules, told without its table: every object written is
// checked).
static bool xdataTypeFits(const TypedValue& v) {
  if (v.code <= 1009) return v.isString();  // texts, and handles kept as text
  if (v.code <= 1039) return v.isPoint();
  if (v.code <= 1059) return v.isReal() || v.isInt();
  return v.isInt();
}

Status checkXDataChain(const ValueChain& chain) {
  if (chain.empty() || chain.front().code != xd::kAppName) return Status::BadXData;
  int depth = 0;
  for (const auto& v : chain) {
    // The usual value, a text record, told first.
    if (v.code == xd::kString) {
      if (!v.isString()) return Status::BadXData;
      if (v.textSize() > xd::kMaxString) return Status::StringTooLong;
      continue;
    }
    if (v.code < 1000 || v.code > 1071) return Status::BadXData;
    if (!xdataTypeFits(v)) return Status::BadXData;
    if (v.code == xd::kAppName) {
      if (depth != 0 || v.textSize() == 0) return Status::BadXData;
      continue;
    }
    if (v.textSize() > xd::kMaxString) return Status::StringTooLong;
    if (v.code == xd::kControl) {
      if (v.view() == L"{") ++depth;
      else if (v.view() == L"}") { if (--depth < 0) return Status::BadXData; }
      else return Status::BadXData;
    }
    if (v.code == xd::kInt16 && (v.integer() < -32768 || v.integer() > 32767)) return Status::BadXData;
    if (v.code == xd::kInt32 && (v.integer() < INT32_MIN || v.integer() > INT32_MAX)) return Status::BadXData;
  }
  return depth == 0 ? Status::Ok : Status::BadXData;
}

static std::size_t utf8Length(const std::wstring& s) {
  std::size_t n = 0;
  for (wchar_t c : s) {
    auto u = std::uint32_t(c);
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
  }
  return n;
}

std::size_t xdataSize(std::span<const TypedValue> chain) {
  std::size_t n = 0;
  for (const auto& v : chain) {
    n += 2;  // the group code
    if (v.code == xd::kAppName) n += 2;  // stored as a table reference
    else if (v.isString()) n += 3 + utf8Length(v.str());
    else if (v.isPoint()) n += 24;
    else if (v.code == xd::kInt16) n += 2;
    else if (v.code == xd::kInt32) n += 4;
    else n += 8;
  }
  return n;
}

}  // namespace cad
