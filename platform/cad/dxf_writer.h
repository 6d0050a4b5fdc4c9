// The DXF writer's output primitives and state, shared by the writing code
// and the entity kinds (dxf_kinds.cpp). Private to the kiv_cad library.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cad/geomutil.h"
#include "platform/cad/internal.h"
#include "platform/os/os.h"
#include "platform/os/utf8.h"

#include <sys/mman.h>

namespace cad {

extern const wchar_t* const kShapeApp;

namespace dxf {

using namespace gu;

inline constexpr double kRadToDeg = 180.0 / geom::kPi;

// The shortest decimal of 15 to 17 significant digits near v (and v itself
// last) for which `same` holds: a value kept in another form than the file's
// (radians for degrees, world for object coordinates) is written back as the
// text it most likely had, when that text gives the very same value read.
template <class Same>
double shortestWith(double v, Same same) {
  char buf[40];
  for (int digits = 15; digits <= 17; ++digits) {
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits).ptr;
    double c = 0;
    std::from_chars(buf, end, c);
    if (same(c)) return c;
  }
  return v;
}

// Degrees for an angle held in radians, such that the reader (degrees times
// pi/180) gets the same radians back: 240.0 stays 240.0, not
// 239.99999999999997.
inline double degreesOf(double rad) {
  constexpr double kDegToRad = geom::kPi / 180.0;
  const double d = rad * kRadToDeg;
  const double whole = std::nearbyint(d);
  if (whole * kDegToRad == rad || !std::isfinite(d)) return whole * kDegToRad == rad ? whole : d;
  // Fifteen significant digits, told without text: the integer of the digits
  // over a power of ten is one correctly rounded division, the very double
  // the decimal reads as.
  static constexpr double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The places after the point that leave 15 significant digits: 14 less
  // the magnitude of d, told by comparing with the powers of ten (an angle
  // has a few digits before the point), not by a logarithm.
  const double size = std::fabs(d);
  int places = 14;
  if (size >= 1) {
    while (places >= 0 && size >= kTens[15 - places]) --places;
  } else {
    for (places = 15; places <= 22 && size * kTens[places - 14] < 1;) ++places;
  }
  if (places >= 0 && places <= 22) {
    const double digits = std::nearbyint(d * kTens[places]);
    if (std::fabs(digits) < 9007199254740992.0) {
      const double c = digits / kTens[places];
      if (c * kDegToRad == rad) return c;
    }
  }
  // A value the program made: its degrees, or a neighbour of them, give
  // the same radians back, without text.
  if (d * kDegToRad == rad) return d;
  for (const double c : {std::nextafter(d, HUGE_VAL), std::nextafter(d, -HUGE_VAL)})
    if (c * kDegToRad == rad) return c;
  return shortestWith(d, [&](double c) { return c * kDegToRad == rad; });
}

// Text values may not hold line breaks: control characters are written in
// caret form (^J), and a caret itself as "^ ".
inline std::string escapeText(const std::string& s) {
  std::string r;
  bool needs = false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || c == '^') { needs = true; break; }
  if (!needs) return s;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32) { r += '^'; r += char(u + 64); }
    else if (c == '^') r += "^ ";
    else r += c;
  }
  return r;
}

// A real as written into buf (room for 40 characters), its length answered:
// the shortest text that reads back as the same number (std::to_chars), with
// a decimal point kept so that readers see a real; never "-0".
inline int realText(char* buf, double v) {
  if (v == 0) v = 0;
  // A whole number well within the exact range is written as its digits and
  // ".0", unless the exponent form is shorter ("1e+06" for 1000000): that
  // is to_chars' choice, a tie going to the digits. Told here without its
  // search for the shortest digits, which whole numbers need not.
  if (v > -1e15 && v < 1e15) {
    const auto whole = static_cast<long long>(v);
    if (static_cast<double>(whole) == v && whole != 0) {
      unsigned long long m = whole < 0 ? 0 - static_cast<unsigned long long>(whole) : static_cast<unsigned long long>(whole);
      int zeros = 0;
      while (m % 10 == 0) {
        m /= 10;
        ++zeros;
      }
      int significant = 0;
      for (; m != 0; m /= 10) ++significant;
      // d[.ddd]e+XX: the exponent is below 15, two digits.
      const int exponentForm = significant + (significant > 1 ? 1 : 0) + 4;
      if (significant + zeros <= exponentForm) {
        char* end = std::to_chars(buf, buf + 40, whole).ptr;
        *end++ = '.';
        *end++ = '0';
        return int(end - buf);
      }
    }
  }
  int n = int(std::to_chars(buf, buf + 40, v).ptr - buf);
  if (!std::memchr(buf, '.', std::size_t(n)) && !std::memchr(buf, 'e', std::size_t(n)) &&
      !std::memchr(buf, 'n', std::size_t(n)) && !std::memchr(buf, 'i', std::size_t(n))) {
    buf[n++] = '.';
    buf[n++] = '0';
  }
  return n;
}

// A group code as written: right-aligned in three columns, then the line end.
struct CodeText {
  char text[6];
  std::uint8_t size;
};
inline constexpr std::array<CodeText, 1072> kCodeTexts = [] {
  std::array<CodeText, 1072> t{};
  for (int c = 0; c < int(t.size()); ++c) {
    char digits[4];
    int n = 0;
    for (int v = c; n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);
    CodeText& e = t[std::size_t(c)];
    int k = 0;
    for (int pad = n; pad < 3; ++pad) e.text[k++] = ' ';
    while (n > 0) e.text[k++] = digits[--n];
    e.text[k++] = '\n';
    e.size = std::uint8_t(k);
  }
  return t;
}();

// A group as the writer writes it (see Writer::str), added to out.
inline void groupText(std::string& out, int c, std::string_view v) {
  if (c >= 0 && c < int(kCodeTexts.size())) {
    const CodeText& t = kCodeTexts[std::size_t(c)];
    out.append(t.text, t.size);
  } else {
    char buf[16];
    const auto n = std::size_t(std::to_chars(buf, buf + sizeof buf, c).ptr - buf);
    if (n < 3) out.append(3 - n, ' ');
    out.append(buf, n);
    out += '\n';
  }
  out.append(v);
  out += '\n';
}

// A database that cannot be written as a file that loads again.
struct WriteError {
  std::string message;
};

// The text of a large drawing is tens of megabytes filled once from start to
// end: backing it with huge pages spares a page fault every 4 KB. Only a
// hint; the kernel may ignore it.
inline void adviseHugePages(char* p, std::size_t n) {
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The file the text goes to could not take a piece of it.
struct FileFailed {};

class Writer {
 public:  // the entity kinds write through it
  // With a file, the text goes to it a piece at a time (out_ holds the piece
  // being made); without, out_ holds it all.
  explicit Writer(const Database& db, os::FileReplacement* file = nullptr) : db_(db), d_(db.impl()), file_(file) {
    next_ = d_.nextHandle;
    // About 300 bytes an object: the text grows without copying.
    out_.reserve(file_ ? 2 * kPiece : std::max<std::size_t>(1 << 20, d_.slots.size() * 320));
    adviseHugePages(out_.data(), out_.capacity());
    // A bit a handle up to well beyond those in use and the fresh ones the
    // writing may add (as long as the handles are not far sparser than the
    // objects); a set only for the handles beyond.
    constexpr std::uint64_t margin = std::uint64_t(1) << 16;
    writtenBound_ = std::min<std::uint64_t>(16 * (next_ + margin), 64 * (d_.slots.size() + margin));
    written_.assign(std::size_t(std::min<std::uint64_t>(next_ + 1024, writtenBound_)), false);
  }

  void run();
  std::string take() { return std::move(out_); }

  // A piece is sent to the file when a record begins past this size: small
  // enough to stay in the processor's cache, large enough that the calls
  // writing it cost nothing.
  static constexpr std::size_t kPiece = std::size_t(1) << 20;

  const Database& db_;
  const Database::Impl& d_;
  os::FileReplacement* const file_;
  std::uint64_t sent_ = 0;  // the bytes of the text already in the file
  std::string out_;
  std::uint64_t next_;
  char buf_[64];
  std::uint64_t seedAt_ = std::string::npos;  // the handle seed's place in the whole text
  std::size_t seedWidth_ = 0;
  bool bodiesSeen_ = false;  // a 3D body was written
  std::uint64_t meshRecords_ = 0;  // the records the bodies' face meshes take
  std::uint64_t owned_ = 0;  // the handle of the record being written

  // A number for a record the writing makes: counting up from the seed,
  // where every number is free; once the top of the range is reached, the
  // lowest numbers no record written or to be written holds.
  std::uint64_t fresh() {
    if (next_ >= d_.nextHandle && next_ != 0 && next_ != ~std::uint64_t(0)) [[likely]] return next_++;
    return spare();
  }
  std::optional<std::unordered_set<std::uint64_t>> keptHandles_;
  std::uint64_t low_ = 1;
  std::uint64_t spare() {
    if (!keptHandles_) keptHandles_ = d_.keep.handles();
    while (low_ == 0 || written(low_) || d_.byHandle.contains(low_) || keptHandles_->count(low_)) ++low_;
    return low_++;
  }
  // Whether a record with the handle was written already.
  bool written(std::uint64_t h) const {
    if (h < writtenBound_) return h < written_.size() && written_[std::size_t(h)];
    return writtenBeyond_.count(h) != 0;
  }
  // The handle a file gave a record written with another (kept[i]), while it
  // is free; a fresh one otherwise.
  std::uint64_t keptOr(const std::vector<std::uint64_t>* kept, std::size_t i) {
    const std::uint64_t h = kept && i < kept->size() ? (*kept)[i] : 0;
    return h && !written(h) ? h : fresh();
  }
  const std::vector<std::uint64_t>* keptSubs(ObjectId id) const {
    auto it = d_.keep.subHandles.find(slotIndexOf(id));
    return it == d_.keep.subHandles.end() ? nullptr : &it->second;
  }
  // The kept handles of the entity being written (subsOf_), taken in turn
  // by its vertices and sequence end; looked up at its first such record.
  const std::vector<std::uint64_t>* subs_ = nullptr;
  ObjectId subsOf_;
  std::size_t subAt_ = 0;
  std::uint64_t subHandle() {
    if (!subsOf_.isNull()) {
      subs_ = keptSubs(subsOf_);
      subsOf_ = ObjectId();
    }
    return keptOr(subs_, subAt_++);
  }
  // The records still to come will take about n fresh handles. The handle
  // seed, written in the header and patched at the end, gets the width it
  // will then have while the text is still short: patching it moves nothing
  // unless the guess was wrong. A seed already sent to the file is left as it
  // is until then.
  void expectHandles(std::uint64_t n) {
    if (seedAt_ == std::string::npos || seedAt_ < sent_) return;
    std::size_t width = 1;
    while (width < 16 && ((next_ + n) >> (4 * width)) != 0) ++width;
    if (width <= seedWidth_) return;
    out_.replace(std::size_t(seedAt_ - sent_), seedWidth_, width, '0');
    seedWidth_ = width;
  }
  // Sends the text made so far to the file.
  void send() {
    if (!file_->append(out_)) throw FileFailed{};
    sent_ += out_.size();
    out_.clear();
  }
  // Every record's own handle goes through here: no handle is written twice.
  void own(std::uint64_t h) {
    owned_ = h;
    bool again;
    if (h < writtenBound_) {
      if (h >= written_.size()) written_.resize(std::max<std::size_t>(std::size_t(h) + 1, 2 * written_.size()));
      again = written_[std::size_t(h)];
      written_[std::size_t(h)] = true;
    } else {
      again = !writtenBeyond_.insert(h).second;
    }
    if (h == 0 || again) throw WriteError{"handle " + Handle(h).textUtf8() + " would be written twice"};
  }
  void ownHandle(int c, std::uint64_t h) {
    own(h);
    handle(c, h);
  }
  // Tags kept from a file, as they came (their own handles are checked).
  void raw(const std::vector<RawTag>& tags) {
    for (const auto& t : tags) {
      if (t.code == 5 || t.code == 105) {
        auto hv = Handle::parse(t.value);
        own(hv ? hv->value : 0);
      }
      str(t.code, t.value);
    }
  }
  const std::vector<RawTag>* extrasOf(const DbObject& o) const {
    auto it = d_.keep.recordExtras.find(slotIndexOf(o.objectId()));
    return it == d_.keep.recordExtras.end() ? nullptr : &it->second;
  }
  // A standard object the file layout needs; its absence stops the save.
  template <class T>
  const T& required(ObjectId id, const char* what) const {
    const T* o = get<T>(id);
    if (!o || o->isErased()) throw WriteError{std::string("the drawing has no ") + what};
    return *o;
  }
  // Group codes right-aligned in three columns, as other writers do; the
  // codes of the format's range come ready made.
  void code(int c) {
    char* end = codeInto(buf_, c);
    out_.append(buf_, std::size_t(end - buf_));
  }
  // The code's text put at p (at most 13 bytes): the end of it answered. A
  // group is made whole in a buffer and added to the text at once, which
  // costs far less than adding its pieces one by one.
  static char* codeInto(char* p, int c) {
    if (c >= 0 && c < int(kCodeTexts.size())) [[likely]] {
      const CodeText& t = kCodeTexts[std::size_t(c)];
      std::memcpy(p, t.text, sizeof t.text);
      return p + t.size;
    }
    char digits[16];
    const auto n = std::size_t(std::to_chars(digits, digits + sizeof digits, c).ptr - digits);
    for (std::size_t pad = n; pad < 3; ++pad) *p++ = ' ';
    std::memcpy(p, digits, n);
    p += n;
    *p++ = '\n';
    return p;
  }
  void str(int c, std::string_view v) {
    if (c == 0 && out_.size() >= kPiece && file_) send();
    if (v.size() <= sizeof buf_ - 14) {
      char* p = codeInto(buf_, c);
      std::memcpy(p, v.data(), v.size());
      p += v.size();
      *p++ = '\n';
      out_.append(buf_, std::size_t(p - buf_));
      return;
    }
    code(c);
    out_.append(v);
    out_ += '\n';
  }
  // A text in UTF-8 (a character that is no Unicode scalar value as U+FFFD)
  // with escapeText's caret forms, made in place: the bytes of str(c,
  // escapeText(os::toUtf8(v))). Only ASCII characters give bytes below 32 or a
  // caret, so the escaping is told character by character.
  void wstr(int c, std::wstring_view v) {
    if (c == 0 && out_.size() >= kPiece && file_) send();
    // A short text is made with its code in a buffer of the stack; a long
    // one in the text itself, with room for the longest form (four bytes a
    // character) and the line end, cut to what was written.
    char local[256];
    if (v.size() <= (sizeof local - 14) / 4) {
      char* const p = utf8Line(codeInto(local, c), v);
      out_.append(local, std::size_t(p - local));
      return;
    }
    code(c);
    const std::size_t at = out_.size();
    out_.resize(at + 4 * v.size() + 1);
    char* const begin = out_.data() + at;
    out_.resize(at + std::size_t(utf8Line(begin, v) - begin));
  }
  // The bytes of wstr's text and its line end, put at p: the end answered.
  static char* utf8Line(char* p, std::wstring_view v) {
    for (wchar_t wc : v) {
      const auto u = static_cast<char32_t>(wc);
      if (u < 32) {
        *p++ = '^';
        *p++ = char(u + 64);
      } else if (u == '^') {
        *p++ = '^';
        *p++ = ' ';
      } else if (u < 0x80) {
        *p++ = char(u);
      } else {
        p = os::putUtf8(wc, p);
      }
    }
    *p++ = '\n';
    return p;
  }
  void integer(int c, long long v) {
    char* end = std::to_chars(codeInto(buf_, c), buf_ + sizeof buf_, v).ptr;
    *end++ = '\n';
    out_.append(buf_, std::size_t(end - buf_));
  }
  void real(int c, double v) {
    // "inf" or "nan" would make a file that no reader takes back: the whole
    // save fails instead, and the file saved before stays.
    if (!std::isfinite(v)) [[unlikely]]
      throw WriteError{"the record of handle " + Handle(owned_).textUtf8() + " holds a number that is not finite (" +
                       (std::isnan(v) ? "nan" : "inf") + ") at group code " + std::to_string(c)};
    char* p = codeInto(buf_, c);
    p += realText(p, v);
    *p++ = '\n';
    out_.append(buf_, std::size_t(p - buf_));
  }
  void point(int c, const Point3d& p, bool z = true) {
    real(c, p.x);
    real(c + 10, p.y);
    if (z) real(c + 20, p.z);
  }
  void vec(int c, const Vector3d& v) { point(c, Point3d(v.x, v.y, v.z)); }
  // In upper-case hexadecimal digits, no leading zeros.
  void handle(int c, std::uint64_t h) {
    char* p = codeInto(buf_, c);
    int digits = 1;
    while (digits < 16 && (h >> (4 * digits)) != 0) ++digits;
    for (int i = 0; i < digits; ++i) *p++ = "0123456789ABCDEF"[(h >> (4 * (digits - 1 - i))) & 15];
    *p++ = '\n';
    out_.append(buf_, std::size_t(p - buf_));
  }
  // An extrusion, a unit vector: the reader keeps a vector of unit length as
  // it reads it (Vector3d::unit), so its parts are written exactly.
  void normal(const Vector3d& n) {
    if (isZAxis(n)) return;
    vec(210, n);
  }
  // Object coordinates of a point held in world coordinates, as the shortest
  // texts that the reader turns back into the same world point: a point of
  // an oblique plane does not drift at each save.
  Point3d ocsPoint(const Vector3d& n, const Point3d& world) {
    Point3d q = worldToOcs(n, world);
    if (isZAxis(n)) return q;
    const double scale = std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
    if (!(scale > 0) || !std::isfinite(scale)) return q;
    // Digits counted from the largest part: a part near zero beside large
    // ones is a rounding left by the transform.
    const int top = int(std::floor(std::log10(scale)));
    char buf[64];
    for (int digits = 15; digits <= 17; ++digits) {
      const int places = std::max(0, digits - 1 - top);
      if (places > 40) break;
      Point3d c;
      for (int k = 0; k < 3; ++k) {
        const double v = k == 0 ? q.x : k == 1 ? q.y : q.z;
        const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places).ptr;
        double r = 0;
        std::from_chars(buf, end, r);
        (k == 0 ? c.x : k == 1 ? c.y : c.z) = r;
      }
      const Point3d back = ocsToWorld(n, c);
      if (back.x == world.x && back.y == world.y && back.z == world.z) return c;
    }
    return q;
  }

  // Object coordinates of the entity's point `which` (group 10 + which): those
  // the file gave, while they still give the entity's world point, else the
  // shortest that do (ocsPoint).
  Point3d keptOcs(const Entity& e, const Vector3d& n, const Point3d& world, int which) {
    if (!d_.keep.ocs.empty())
      if (auto k = d_.keep.ocs.find(slotIndexOf(e.objectId())); k != d_.keep.ocs.end()) {
        const Point3d& read = k->second.pts[which];
        const Point3d back = ocsToWorld(n, read);
        if (back.x == world.x && back.y == world.y && back.z == world.z) return read;
      }
    return ocsPoint(n, world);
  }

  std::uint64_t h(ObjectId id) const { return id.handle().value; }
  template <class T>
  const T* get(ObjectId id) const {
    Slot* s = const_cast<Database::Impl&>(d_).slot(id);
    if (!s || s->vanished) return nullptr;
    return cast<T>(static_cast<const DbObject*>(s->obj.get()));
  }
  // A block's entity list as it is, erased entities included (pass them
  // over with live()): the list is read, not copied.
  static const ObjectIdArray& entityList(const BlockRecord& b) {
    return const_cast<BlockRecord&>(b).entitiesMutable();
  }
  bool live(ObjectId id) const {
    Slot* s = const_cast<Database::Impl&>(d_).slot(id);
    return s && !s->vanished && !s->obj->isErased();
  }
  // A group of a record kept as read. A reference among them to a record
  // erased since is written as none: no saved record names a handle that
  // nothing holds.
  void keptGroup(const RawTag& t) {
    if (t.code >= 320 && valueTypeOf(t.code) == ValueType::Handle)
      if (const auto h = Handle::parse(t.value); h && h->value != 0)
        if (const ObjectId id = db_.getObjectId(*h); !id.isNull() && !live(id)) return str(t.code, "0");
    str(t.code, t.value);
  }
  const std::wstring& styleName(ObjectId id) const {
    static const std::wstring standard(kStandardStyle);
    auto* s = get<TextStyleRecord>(id);
    return s ? s->name() : standard;
  }

  void header();
  bool modelledVar(std::string_view name, std::string_view fileValue);
  Extents3d modelExtents();
  std::unique_ptr<DbObject> asStored(const Entity& e);
  bool extentsVar(std::string_view name);
  std::optional<Extents3d> extents_;
  void classes();
  void tables();
  void tableHead(const char* name, std::uint64_t handle, int count, const char* subclass = nullptr);
  void recordHead(const char* type, const DbObject& o, std::uint64_t table, const char* subclass);
  template <class R>
  std::vector<const R*> records(ObjectId table, const char* what) const;
  void extras(const DbObject& o, std::initializer_list<std::pair<int, const char*>> defaults);
  const std::vector<RawTag>* keptPattern(const LinetypeRecord& l) const;
  void linetypePattern(const LinetypeRecord& l, const std::vector<RawTag>& kept);
  void blocks();
  void blockEntities(const BlockRecord& b, bool paper);
  void entities();
  void objects();
  void madeUpObjects();
  void xdata(const DbObject& o, const ValueChain* extra = nullptr);
  void extDictRef(const DbObject& o);
  void entityHead(const char* type, std::uint64_t handle, const Entity& e, std::uint64_t owner, bool paper);
  void entity(const Entity& e, std::uint64_t owner, bool paper);
  // Writes an entity from the groups it was read from while it is as read
  // (see FileKeep::Whole); false when it is not, for the model to write.
  bool asRead(const Entity& e, std::uint64_t me, std::uint64_t owner, bool paper);
  void textBody(const Text& t, int vertCode);
  void seqend(std::uint64_t owner, const Entity& e, bool paper);
  void vertexHead(std::uint64_t owner, const Entity& e, bool paper, const char* sub);
  void subHead(const char* type, std::uint64_t owner, bool paper, const std::wstring& layer);
  void vertices(std::uint64_t owner, const Entity& e, bool paper, const std::vector<Point3d>& pts, const char* sub,
                int flags);
  void circleBody(const Entity& e, const Point3d& center, const Vector3d& n, double radius, double thickness);
  template <class A>
  void attributeBody(const A& a, const char* sub, const std::wstring* prompt);
  void object(const DbObject& o, std::uint64_t owner);
  void values(const ValueChain& chain);

  std::uint64_t groupDict_ = 0, layoutDict_ = 0, modelLayout_ = 0, paperLayout_ = 0, imageDict_ = 0;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> imageReactors_;  // def -> images
  std::vector<ObjectId> looseImageDefs_;
  // The handles of the records written so far.
  std::vector<bool> written_;
  std::uint64_t writtenBound_ = 0;
  std::unordered_set<std::uint64_t> writtenBeyond_;
  std::unordered_set<std::uint32_t> objectsDone_;  // slots of the objects written so far
  bool makeLayouts_ = false;                       // the drawing has no layout dictionary of its own
  void objectTree(ObjectId id, std::uint64_t owner);
  const FileKeep::Table* keptTable(const char* name) const {
    for (const auto& t : d_.keep.tables)
      if (t.name == name) return &t;
    return nullptr;
  }
  // Writes a kept table; false when the file had none of that name.
  bool keptTableOut(const char* name) {
    const FileKeep::Table* t = keptTable(name);
    if (!t) return false;
    str(0, "TABLE");
    raw(t->head);
    for (const auto& r : t->records) {
      str(0, r.type);
      raw(r.tags);
    }
    str(0, "ENDTAB");
    return true;
  }
};

// The layer name written for an entity: "0" when it names none.
inline const std::wstring& layerName(const Entity& e) {
  static const std::wstring zero(L"0");
  const std::wstring& layer = e.layer();
  return layer.empty() ? zero : layer;
}

}  // namespace dxf
}  // namespace cad
