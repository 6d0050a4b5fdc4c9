// Typed value chains: the group-coded values of extended data and xrecords.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cad/ids.h"
#include "platform/cad/status.h"
#include "platform/geom/geom.h"

namespace cad {

// Group codes of extended data.
namespace xd {
constexpr int kAppName = 1001;   // starts one application's group
constexpr int kString = 1000;    // at most 255 characters
constexpr int kControl = 1002;   // "{" or "}"
constexpr int kLayer = 1003;     // layer name
constexpr int kBinary = 1004;    // bytes, kept as hex text
constexpr int kHandle = 1005;    // handle text
constexpr int kPoint = 1010;     // 3D point (1011..1013 are points too)
constexpr int kReal = 1040;      // 1041 distance and 1042 scale are reals too
constexpr int kInt16 = 1070;
constexpr int kInt32 = 1071;
constexpr std::size_t kMaxString = 255;
constexpr std::size_t kMaxBytesPerObject = 16383;
}  // namespace xd

// What kind of value a group code carries (DXF rules).
enum class ValueType { None, String, Real, Int, Point, Handle };
ValueType valueTypeOf(int code);

// The body of a shared text: its count and its characters. The text never
// changes once made, so sharing is safe; the count is atomic, so copies may
// live in different threads. Texts kept in a drawing are pooled by content:
// storing a text whose characters a live pooled text already holds takes a
// reference to that one, so the many values that repeat across a drawing
// ("主键", "类型=斜管", a linetype name) are kept once. The pool is guarded.
struct TextRep {
  std::atomic<std::uint32_t> refs{1};
  bool pooled = false;
  // Kept by a drawing outside the pool: a text that no other value can
  // hold (an object's own handle), so looking for its like would be waste.
  bool alone = false;
  // Kept for the life of the program (an application's name): never
  // counted, so that copies of it, made for every object's data, cost no
  // atomic operation. Its count stays high, so that no one takes it for a
  // body that no other holds.
  bool forever = false;
  std::uint64_t hash = 0;
  std::wstring text;
};
namespace text_pool {
// The pooled body of non-empty text s, counted once more for the caller.
TextRep* acquire(std::wstring s);
// A body of its own for s (not pooled: a text made for a moment).
TextRep* single(std::wstring s);
// The pooled body of r's text, counted once more for the caller; a body
// of one's own that no other holds is pooled as it is.
TextRep* pooledOf(TextRep* r);
// A body of s kept for the life of the program (not pooled).
TextRep* forever(std::wstring s);
// The pooled body of non-empty s, counted once more for the caller; made
// here, it is kept for the life of the program (a text every entity takes).
TextRep* acquireForever(std::wstring s);
inline void retain(TextRep* r, std::uint32_t n = 1) {
  if (r && !r->forever) r->refs.fetch_add(n, std::memory_order_relaxed);
}
// Drops the caller's count; the last one takes the body out of the pool.
void dropLast(TextRep* r);
inline void release(TextRep* r, std::uint32_t n = 1) {
  if (r && !r->forever && r->refs.fetch_sub(n, std::memory_order_acq_rel) == n) dropLast(r);
}
// How many distinct texts the pool holds (for tests).
std::size_t size();
}  // namespace text_pool

// Wide text that copies share: a copy takes a reference, not the characters.
// A short text (a component number such as "12", an application name such
// as "编号") is also kept inside the value itself, so that reading it
// through view() touches no other memory.
class SharedText {
 public:
  SharedText() = default;  // the empty text
  explicit SharedText(std::wstring s);
  SharedText(const SharedText& o) noexcept : rep_(o.rep_), size_(o.size_) {
    std::memcpy(head_, o.head_, sizeof head_);
    text_pool::retain(rep_);
  }
  SharedText(SharedText&& o) noexcept : rep_(o.rep_), size_(o.size_) {
    std::memcpy(head_, o.head_, sizeof head_);
    o.rep_ = nullptr;
    o.size_ = 0;
  }
  SharedText& operator=(SharedText o) noexcept {
    std::swap(rep_, o.rep_);
    std::swap(size_, o.size_);
    std::swap(head_, o.head_);
    return *this;
  }
  ~SharedText() { text_pool::release(rep_); }

  const std::wstring& str() const;
  std::wstring_view view() const {
    return size_ <= kHead ? std::wstring_view(head_, size_) : std::wstring_view(rep_->text);
  }
  // The length, told without reading the body.
  std::size_t size() const { return size_; }
  bool operator==(const SharedText& o) const { return rep_ == o.rep_ || view() == o.view(); }
  // The same text with a pooled body: what a drawing keeps.
  SharedText pooled() const;
  // Whether the text is kept as a drawing keeps it (pooled, kept alone, or
  // empty).
  bool isPooled() const { return !rep_ || rep_->pooled || rep_->alone; }
  // Keeps the text as a drawing keeps a text that no other value can hold:
  // a body of its own that no other holds is marked so and kept as it is;
  // one held elsewhere too is copied to one of its own.
  void keepAlone();
  // Whether both share one body (the same text, known without reading it).
  bool sharesBody(const SharedText& o) const { return rep_ == o.rep_ && size_ == o.size_; }
  // The body, counted once more for the caller (null for the empty text),
  // and the text made of such a body, taking over that count.
  TextRep* retainedRep() const {
    text_pool::retain(rep_);
    return rep_;
  }
  static SharedText adopt(TextRep* rep);
  // A copy of o that takes over a count its caller holds on o's body
  // already (one of those text_pool::retain took ahead).
  static SharedText counted(const SharedText& o) noexcept {
    SharedText t;
    t.rep_ = o.rep_;
    t.size_ = o.size_;
    std::memcpy(t.head_, o.head_, sizeof t.head_);
    return t;
  }
  // The body with the text's count, the text left empty.
  TextRep* releaseRep() {
    TextRep* r = rep_;
    rep_ = nullptr;
    size_ = 0;
    return r;
  }

 private:
  static constexpr std::uint32_t kHead = 3;
  TextRep* rep_ = nullptr;
  std::uint32_t size_ = 0;
  wchar_t head_[kHead] = {};
};

// The same pooled text in one pointer, for the text fields of records kept
// by the hundred thousand (an entity's linetype, a text's string).
class CompactText {
 public:
  CompactText() = default;  // the empty text
  // Pooled unless asked otherwise (a text held for a moment).
  explicit CompactText(std::wstring s, bool pooled = true)
      : rep_(s.empty() ? nullptr : pooled ? text_pool::acquire(std::move(s)) : text_pool::single(std::move(s))) {}
  explicit CompactText(std::wstring_view s, bool pooled = true) : CompactText(std::wstring(s), pooled) {}
  // The pooled text of s, kept for the life of the program when the pool
  // holds none yet: a default every entity takes, copied without a count.
  static CompactText keptForever(std::wstring s) {
    CompactText t;
    if (!s.empty()) t.rep_ = text_pool::acquireForever(std::move(s));
    return t;
  }
  CompactText(const CompactText& o) noexcept : rep_(o.rep_) { text_pool::retain(rep_); }
  CompactText(CompactText&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  CompactText& operator=(CompactText o) noexcept {
    std::swap(rep_, o.rep_);
    return *this;
  }
  ~CompactText() { text_pool::release(rep_); }

  const std::wstring& str() const;
  std::wstring_view view() const { return rep_ ? std::wstring_view(rep_->text) : std::wstring_view(); }
  bool empty() const { return rep_ == nullptr; }
  void clear() { *this = CompactText(); }
  bool operator==(const CompactText& o) const { return rep_ == o.rep_ || view() == o.view(); }

 private:
  TextRep* rep_ = nullptr;
};

// One group-coded value. Strings are wide text (shared between copies of the
// value); handles are kept as text.
struct TypedValue {
  // The code sits in the bytes the variant leaves free after its index, so
  // that a value takes four words.
  [[no_unique_address]] std::variant<std::monostate, SharedText, double, std::int64_t, geom::Point3d> value;
  int code = 0;

  TypedValue() = default;
  TypedValue(int c, std::wstring s) : value(SharedText(std::move(s))), code(c) {}
  TypedValue(int c, const wchar_t* s) : value(SharedText(s)), code(c) {}
  TypedValue(int c, SharedText s) : value(std::move(s)), code(c) {}
  TypedValue(int c, double d) : value(d), code(c) {}
  TypedValue(int c, int i) : value(std::int64_t(i)), code(c) {}
  TypedValue(int c, std::int64_t i) : value(i), code(c) {}
  TypedValue(int c, const geom::Point3d& p) : value(p), code(c) {}

  bool isString() const { return std::holds_alternative<SharedText>(value); }
  bool isReal() const { return std::holds_alternative<double>(value); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(value); }
  bool isPoint() const { return std::holds_alternative<geom::Point3d>(value); }
  const std::wstring& str() const;     // empty string when not a string
  // The same without touching a short text's storage.
  std::wstring_view view() const {
    if (auto p = std::get_if<SharedText>(&value)) return p->view();
    return {};
  }
  // The length of a string's text (0 when not a string), told without
  // reading a long text's body.
  std::size_t textSize() const {
    if (auto p = std::get_if<SharedText>(&value)) return p->size();
    return 0;
  }
  double real() const;                 // ints convert; 0 otherwise
  std::int64_t integer() const;        // 0 when not an int
  geom::Point3d point() const;         // origin when not a point
  bool operator==(const TypedValue&) const = default;
};

// Drawings hold many of these: a string value is no larger than a point.
static_assert(sizeof(TypedValue) <= 32);

using ValueChain = std::vector<TypedValue>;

// The one shared text of an application name: the 1001 values of every
// object's extended data refer to it, so looking a group up by name reads one
// text that stays at hand rather than one per object. Application names are
// few (each is registered), so they are kept for the life of the program.
const SharedText& appNameText(std::wstring_view name);

// Builds an extended data group: {1001 app} then one 1000 string per line.
ValueChain xdataStrings(const std::wstring& app, const std::vector<std::wstring>& lines);

// Checks an extended data chain before it is stored: it must begin with 1001,
// use only 1000..1071 codes with values of the right type, keep strings within
// 255 characters and braces balanced.
Status checkXDataChain(const ValueChain& chain);
// The stored size of a chain in bytes, counted as the file format does.
std::size_t xdataSize(std::span<const TypedValue> chain);

// Extended data that many fresh objects take alike but for one text record
// each gives its own (a handle, say): the chain is checked and its groups
// looked over once, so that DbObject::setXData(pattern, text) writes each
// object's data in one pass. That write answers and keeps exactly as
// setXData of the chain with the text in its place would.
class XDataPattern {
 public:
  XDataPattern() = default;
  XDataPattern(const XDataPattern& o)
      : chain_(o.chain_), groups_(o.groups_), own_(o.own_), plain_(o.plain_), boundBesideOwn_(o.boundBesideOwn_),
        found_(o.found_) {}
  XDataPattern(XDataPattern&& o) noexcept
      : chain_(std::move(o.chain_)), groups_(std::move(o.groups_)), own_(o.own_), plain_(o.plain_),
        boundBesideOwn_(o.boundBesideOwn_), credit_(std::exchange(o.credit_, 0)), found_(o.found_) {}
  XDataPattern& operator=(XDataPattern o) noexcept {
    settleCredit();
    chain_.swap(o.chain_);
    groups_.swap(o.groups_);
    std::swap(own_, o.own_);
    std::swap(plain_, o.plain_);
    std::swap(boundBesideOwn_, o.boundBesideOwn_);
    std::swap(credit_, o.credit_);
    std::swap(found_, o.found_);
    return *this;
  }
  ~XDataPattern() { settleCredit(); }
  // own: the index of a string record (1000) of the chain, the place of
  // each object's text.
  XDataPattern(ValueChain chain, std::size_t own);
  const ValueChain& chain() const { return chain_; }
  std::size_t ownAt() const { return own_; }
  // The chain with the text in the own record's place.
  ValueChain with(SharedText text) const;

 private:
  friend class DbObject;
  ValueChain chain_;
  // The chain's groups as [begin, end) index ranges, found once for all
  // the objects it writes (a plain pattern's only).
  std::vector<std::pair<std::size_t, std::size_t>> groups_;
  std::size_t own_ = 0;
  // The chain passes the checks whatever text of at most kMaxString
  // characters takes the own place, each of its applications has one group
  // and each group values: a fresh object takes it as it stands.
  bool plain_ = false;
  // xdataSizeBound of the chain but for the own record.
  std::size_t boundBesideOwn_ = 0;
  // Counts taken ahead, in one operation for many objects, on each text of
  // the chain but the own record's: the objects it writes take one each
  // without an atomic operation of their own. Like the objects it writes,
  // a pattern is used by one thread at a time.
  mutable std::uint32_t credit_ = 0;
  // Gives back the counts not taken.
  void settleCredit() noexcept;
  // Takes one count on each text for an object's data.
  void spendCredit() const;
  // The registered texts of the chain's applications as found last, with
  // the database they were found in (by its serial, never given to another
  // one) and its count of the changes that may take a registration away at
  // the time: the objects of that database written while the count stands
  // take them without a look-up.
  struct FoundApps {
    static constexpr std::size_t kMost = 4;
    std::uint32_t serial = 0;  // 0: none found
    std::uint64_t changes = 0;
    const SharedText* names[kMost] = {};
  };
  mutable FoundApps found_;
};

}  // namespace cad
