// The DXF reader's tokens, records and state, shared by the reading code and
// the entity kinds (dxf_kinds.cpp). Private to the kiv_cad library.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <bit>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/cad/geomutil.h"
#include "platform/cad/internal.h"
#include "platform/os/content_hash.h"
#include "platform/os/os.h"
#include "platform/os/worker.h"

namespace cad {

extern const wchar_t* const kShapeApp;

namespace dxf {

inline constexpr double kDegToRad = geom::kPi / 180.0;

struct Tag {
  int code = 0;
  std::uint32_t line = 0;  // the line of the value
  std::string_view value;
  // The value as a real when it is plainly written and was read as one in
  // advance (see plainReal); NaN otherwise.
  double real = std::numeric_limits<double>::quiet_NaN();
};

struct BadFile {
  std::string message;
};

// A piece of the file for a message: at most `max` bytes of it, with what is
// not printable UTF-8 (control characters, the bytes of a binary file or of
// text in a code page) written as \xNN, so that no raw byte reaches a terminal.
inline std::string shown(std::string_view v, std::size_t max = 40) {
  std::string r;
  std::size_t i = 0;
  while (i < v.size() && i < max) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool printable = len && i + len <= v.size() && os::isValidUtf8(v.substr(i, len)) && c >= 0x20 && c != 0x7F;
    // The C1 controls, U+0080 to U+009F.
    if (printable && c == 0xC2 && static_cast<unsigned char>(v[i + 1]) < 0xA0) printable = false;
    if (printable) {
      r.append(v.substr(i, len));
      i += len;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    r += "\\x";
    r += kHex[c >> 4];
    r += kHex[c & 15];
    ++i;
  }
  if (i < v.size()) r += "...";
  return r;
}

// A real written the plain way, [-]digits[.digits] with at most 19 digits
// in all, whose digits fit a double exactly and whose fraction has at most 22
// places: then one correctly rounded division (or none) gives the nearest
// double, the very number std::from_chars gives. False for every other form
// (exponents, blanks, a '+', more digits), which from_chars reads.
inline bool plainReal(std::string_view s, double& out) {
  static constexpr double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t m = 0;
  const char* const first = p;
  while (p < end && static_cast<unsigned char>(*p - '0') < 10) m = m * 10 + std::uint64_t(*p++ - '0');
  std::size_t whole = std::size_t(p - first), places = 0;
  if (whole == 0 || whole > 19) return false;
  if (p < end) {
    if (*p != '.') return false;
    ++p;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10 && whole + places < 19) {
      m = m * 10 + std::uint64_t(*p++ - '0');
      ++places;
    }
    if (places == 0 || p != end) return false;
  }
  if (m > (std::uint64_t(1) << 53) || places > 22) return false;
  const double v = places ? double(m) / kTens[places] : double(m);
  out = negative ? -v : v;
  return true;
}

// Tags found ahead by a thread of their own, in a ring of chunks: for a large
// text the reader takes tags while the next are found. The tags, their
// order, their lines and the fault that ends the text (with its message) are
// those the reader would find itself; a fault is raised when the reader
// comes to it, and not at all when the reader stops before.
class TagsAhead {
 public:
  static constexpr std::size_t kChunks = 4, kTagsPerChunk = 8192;
  explicit TagsAhead(std::string_view text);
  ~TagsAhead();  // stops the thread
  // The text's os::contentHash, made by the finder's thread as it went,
  // once the reader has taken the last chunk and the text had no fault;
  // none before.
  std::optional<std::uint64_t> contentHash() const {
    if (!chunk_ || !chunk_->last || chunk_->fault || !hashedWhole_) return std::nullopt;
    return os::contentHashOfBlocks(blockHashes_, textSize_);
  }
  TagsAhead(const TagsAhead&) = delete;
  TagsAhead& operator=(const TagsAhead&) = delete;
  // The next tag; false at the end of the text. `pos` is where the text
  // read so far ends, as far as the chunks handed back tell.
  bool take(Tag& t, std::size_t& pos) {
    if (at_ == size_ && !nextChunk(pos)) return false;
    t = chunk_->tags[at_++];
    return true;
  }
  // The same, in place: the tag stays valid until the next is taken.
  const Tag* take(std::size_t& pos) {
    if (at_ == size_ && !nextChunk(pos)) return nullptr;
    return &chunk_->tags[at_++];
  }

 private:
  struct Chunk {
    // Room for kTagsPerChunk tags, made once and filled again and again;
    // `count` of them hold the chunk's tags.
    std::unique_ptr<Tag[]> tags = std::make_unique<Tag[]>(kTagsPerChunk);
    std::size_t count = 0;
    std::size_t end = 0;  // where its last tag ends in the text
    bool last = false;    // the text ends (or fails) with it
    std::exception_ptr fault;
  };
  bool nextChunk(std::size_t& pos);
  void find(std::string_view text);
  // The finder's: the hashes of the text's blocks before hashed_ (room for
  // all of them made beforehand); hashedWhole_ once they cover the text.
  // The reader looks at them only after the last chunk is made.
  void hashBlocks(std::string_view text, std::size_t end);
  std::vector<std::uint64_t> blockHashes_;
  std::size_t hashed_ = 0, textSize_ = 0;
  bool hashedWhole_ = false;
  std::array<Chunk, kChunks> chunks_;
  os::ChunkRing ring_{kChunks};
  const Chunk* chunk_ = nullptr;
  std::size_t taken_ = 0;  // chunks handed back
  std::atomic<std::size_t> given_{0};  // taken_, as the finder sees it
  std::size_t at_ = 0, size_ = 0;
  os::Worker worker_;
};

// From this size on a text's tags are found ahead.
inline constexpr std::size_t kTagsAheadFrom = std::size_t(1) << 20;

class Tokens {
 public:
  // mapped: the text is a private read-only mapping of the file, whose pages
  // may be handed back once read. ahead: its tags are found by a thread of
  // their own (see TagsAhead).
  explicit Tokens(std::string_view t, bool mapped = false, bool ahead = false) : text_(t), mapped_(mapped) {
    if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    if (ahead) {
      try {
        ahead_ = std::make_unique<TagsAhead>(text_);
      } catch (const std::system_error&) {
        // No thread to be had: the tags are found here, as for a small text.
      }
    }
  }
  bool next(Tag& t) {
    if (hasPeek_) { t = peek_; hasPeek_ = false; return true; }
    return readData(t);
  }
  const Tag& peek() {
    if (!hasPeek_) {
      if (!readData(peek_)) peek_ = Tag{-1, 0, {}};
      hasPeek_ = true;
    }
    return peek_;
  }
  // next() without a copy: the tag in place, valid until the next tag is
  // taken or put back; null at the end.
  const Tag* nextInPlace() {
    if (hasPeek_) {
      hasPeek_ = false;
      return &peek_;
    }
    if (ahead_) {
      while (const Tag* t = ahead_->take(pos_)) {
        line_ = t->line;
        if (mapped_ && pos_ > dropped_ + 2 * kDropStep) dropBehind();
        if (t->code != 999) [[likely]] return t;
      }
      return nullptr;
    }
    return readData(here_) ? &here_ : nullptr;
  }
  // The next tag that is not a comment: a 999 group may stand anywhere in a
  // file and carries nothing a record holds.
  bool readData(Tag& t) {
    while (read(t))
      if (t.code != 999) [[likely]] return true;
    return false;
  }
  std::size_t line() const { return line_; }
  std::size_t size() const { return text_.size(); }
  // The text's os::contentHash when the tags were found ahead and the
  // reader came to the end of the text; none otherwise.
  std::optional<std::uint64_t> contentHash() const { return ahead_ ? ahead_->contentHash() : std::nullopt; }

  // A line without its line break; the value of a group `code` 0 (a
  // record's type, SECTION, ENDSEC, EOF: a structure word) without the
  // blanks some programs leave after it, too. Both are found by one look
  // at the line's last character.
  bool readLine(std::string_view& out, int code = -1) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    const std::size_t rest = text_.size() - pos_;
    const std::size_t len = lineLength(start, rest);
    out = std::string_view(start, len);
    if (!out.empty() && static_cast<unsigned char>(out.back()) <= ' ') [[unlikely]] out = lineEnd(out, code);
    pos_ += len + (len < rest ? 1 : 0);
    ++line_;
    return true;
  }
  // Where the first '\n' of s is (or n). Most lines of a drawing are a few
  // bytes long: eight at a time are searched in a register before the
  // library's search takes over.
  static std::size_t lineLength(const char* s, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kNl = kOnes * '\n', kHigh = kOnes * 0x80;
    std::size_t i = 0;
    for (int words = 0; words < 4 && i + 8 <= n; ++words, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t x = w ^ kNl;
        // The lowest byte flagged is the first '\n' (a borrow only marks bytes above one).
        if (const std::uint64_t m = (x - kOnes) & ~x & kHigh) return i + std::size_t(std::countr_zero(m) >> 3);
      } else {
        break;
      }
    }
    const void* nl = std::memchr(s + i, '\n', n - i);
    return nl ? std::size_t(static_cast<const char*>(nl) - s) : n;
  }
  // The pages of a mapped file well behind the reader go back to the kernel,
  // so a load does not keep the whole file resident beside what it built.
  // Touched again they read again from the file: nothing is lost.
  static constexpr std::size_t kDropStep = std::size_t(1) << 20;
  void dropBehind() {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t end = (pos_ - kDropStep) / page * page;
    if (end > dropped_) ::madvise(const_cast<char*>(text_.data()) + dropped_, end - dropped_, MADV_DONTNEED);
    dropped_ = end;
  }
  // False for text in pages already handed back.
  bool resident(const char* p) const { return !mapped_ || p >= text_.data() + dropped_; }
  bool read(Tag& t) {
    if (ahead_) {
      if (!ahead_->take(t, pos_)) return false;
      line_ = t.line;
      if (mapped_ && pos_ > dropped_ + 2 * kDropStep) dropBehind();
      return true;
    }
    return readHere(t);
  }
  // A tag found by this thread.
  bool readHere(Tag& t) {
    if (mapped_ && pos_ > dropped_ + 2 * kDropStep) dropBehind();
    // The common form: a group code of digits, right-aligned with spaces,
    // on a line of its own. Anything else takes the general way below,
    // which also names what is wrong.
    const char* const b = text_.data();
    const std::size_t n = text_.size();
    std::size_t q = pos_;
    int code = 0;
    if (const int quick = quickCode(b + q, n - q); quick >= 0) {
      // Three characters or four digits, then '\n': what the loop below
      // finds, from one look at each character.
      code = quick & 0xFFFF;
      pos_ = q + std::size_t(quick >> 16);
      ++line_;
    } else {
      while (q < n && b[q] == ' ') ++q;
      const std::size_t digits = q;
      while (q < n && q - digits < 9 && static_cast<unsigned char>(b[q] - '0') < 10) code = code * 10 + (b[q++] - '0');
      if (q > digits && q < n && (b[q] == '\n' || (b[q] == '\r' && q + 1 < n && b[q + 1] == '\n'))) {
        pos_ = q + (b[q] == '\r' ? 2 : 1);
        ++line_;
      } else if (!readCode(code)) {
        return false;
      }
    }
    std::string_view v;
    if (!readLine(v, code)) throw BadFile{"line " + std::to_string(line_) + ": the file ends after a group code"};
    t.code = code;
    t.line = std::uint32_t(line_);
    t.value = v;
    t.real = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // A structure word without trailing blanks.
  static std::string_view trimmedWord(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  }
  // A line that ends in a control character or a blank, as readLine keeps
  // it: out of the way of the usual line.
  [[gnu::noinline]] static std::string_view lineEnd(std::string_view v, int code) {
    if (v.back() == '\r') v.remove_suffix(1);
    return code == 0 ? trimmedWord(v) : v;
  }
  // The group code at s (n bytes on) when it is written the usual way:
  // right-aligned in three characters ("  5", " 10", "330") or four digits
  // ("1001"), then '\n'. The code, with the length of its line and '\n'
  // above bit 16; -1 for any other form.
  static int quickCode(const char* s, std::size_t n) {
    if (n < 4) return -1;
    const unsigned d0 = unsigned(static_cast<unsigned char>(s[0])) - '0',
                   d1 = unsigned(static_cast<unsigned char>(s[1])) - '0',
                   d2 = unsigned(static_cast<unsigned char>(s[2])) - '0';
    if (d2 >= 10) return -1;
    if (s[3] == '\n') {
      if (d1 < 10) {
        if (d0 < 10) return 4 << 16 | int(d0 * 100 + d1 * 10 + d2);
        return s[0] == ' ' ? 4 << 16 | int(d1 * 10 + d2) : -1;
      }
      return s[0] == ' ' && s[1] == ' ' ? 4 << 16 | int(d2) : -1;
    }
    if (n < 5 || s[4] != '\n' || d0 >= 10 || d1 >= 10) return -1;
    const unsigned d3 = unsigned(static_cast<unsigned char>(s[3])) - '0';
    return d3 < 10 ? 5 << 16 | int(d0 * 1000 + d1 * 100 + d2 * 10 + d3) : -1;
  }
  // A group code in any form the file may hold: blanks around it, a
  // sign; false at the end of the text.
  bool readCode(int& code) {
    std::string_view c;
    if (!readLine(c)) return false;
    while (!c.empty() && (c.front() == ' ' || c.front() == '\t')) c.remove_prefix(1);
    while (!c.empty() && (c.back() == ' ' || c.back() == '\t')) c.remove_suffix(1);
    auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), code);
    if (ec != std::errc() || p != c.data() + c.size())
      throw BadFile{"line " + std::to_string(line_) + ": a group code was expected, found \"" + shown(c) + "\""};
    return true;
  }
  // Gives back a tag just taken with next(): the next call takes it again.
  void putBack(const Tag& t) {
    peek_ = t;
    hasPeek_ = true;
  }
  std::string_view text_;
  bool mapped_ = false;
  std::size_t dropped_ = 0;  // the mapping's pages before this went back
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  Tag peek_;
  bool hasPeek_ = false;
  Tag here_;  // the tag nextInPlace found here
  std::unique_ptr<TagsAhead> ahead_;
};

// A name or text of the file, decoded, for a message.
inline std::string shownName(std::wstring_view name) { return shown(os::toUtf8(name), 256); }

// The data tags of a record, in order. Records are read one after another
// into the same list: its room stays, and a tag is added with one test and
// one copy, in line.
class TagList {
 public:
  void clear() { size_ = 0; }
  void push_back(const Tag& t) {
    if (size_ == room_.size()) [[unlikely]] grow();
    room_[size_++] = t;
  }
  // Keeps the first n (n no more than held).
  void resize(std::size_t n) { size_ = std::min(n, size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Tag& operator[](std::size_t i) { return room_[i]; }
  const Tag& operator[](std::size_t i) const { return room_[i]; }
  Tag* begin() { return room_.data(); }
  Tag* end() { return room_.data() + size_; }
  const Tag* begin() const { return room_.data(); }
  const Tag* end() const { return room_.data() + size_; }

 private:
  void grow() { room_.resize(std::max<std::size_t>(16, room_.size() * 2)); }
  std::vector<Tag> room_;  // its first size_ tags are the list's
  std::size_t size_ = 0;
};

// One record (entity or object): its tags, split into the parts we read.
struct Record {
  std::string type;
  TagList tags;               // data tags, without 5, 330, 102 groups and extended data
  std::uint64_t handle = 0;
  std::uint64_t owner = 0;
  std::uint64_t xdict = 0;
  std::vector<std::uint64_t> reactors;
  std::vector<Tag> xdata;     // from the first 1001
  std::size_t line = 0;
};

// The records read by the handles the file gives them (file handle ->
// object): a HandleIndex of their slot indexes, since a file numbers its
// records from 1 up with few gaps. No record has handle 0.
class FileHandles {
 public:
  explicit FileHandles(const Database::Impl& d) : d_(d) {}
  bool contains(std::uint64_t h) const { return h != 0 && index_.contains(h); }
  // The object of the handle; null for none.
  ObjectId find(std::uint64_t h) const {
    const std::uint32_t i = h != 0 ? index_.find(h) : HandleIndex::kNone;
    return i == HandleIndex::kNone ? ObjectId() : d_.idOf(i);
  }
  void set(std::uint64_t h, ObjectId id) { index_.set(h, slotIndexOf(id)); }
  void reserve(std::size_t n) { index_.reserve(n); }
  // Calls f(handle, object) for every entry, in no particular order.
  template <class F>
  void forEach(F f) const {
    index_.forEach([&](std::uint64_t h, std::uint32_t i) { f(h, d_.idOf(i)); });
  }

 private:
  const Database::Impl& d_;
  HandleIndex index_;
};

// Where the first tag of each small group code stands in a record (its place
// plus one), for the record being read. Each record takes a new round: an
// entry of an earlier round reads as none, so the table is not cleared from
// record to record, only when the rounds wrap.
struct FieldIndex {
  static constexpr int kIndexed = 256;
  std::array<std::uint32_t, kIndexed> at{};
  std::uint32_t round = 0;
  void next() {
    if (++round == 0x10000) {
      at.fill(0);
      round = 1;
    }
  }
  void set(int code, std::size_t i) { at[std::size_t(code)] = round << 16 | std::uint32_t(i + 1); }
  // The place plus one of the first tag with the code; 0 for none.
  std::size_t place(int code) const {
    const std::uint32_t e = at[std::size_t(code)];
    return e >> 16 == round ? e & 0xFFFF : 0;
  }
};

class Reader {
 public:  // the entity kinds read through it
  // ahead: whether the tags are found by a thread of their own; by default
  // for a large text.
  Reader(Database& db, std::string_view text, std::vector<std::string>& notices, bool mapped = false,
         std::optional<bool> ahead = std::nullopt)
      : db_(db), d_(db.impl()), byFileHandle_(db.impl()), tok_(text, mapped, ahead.value_or(text.size() >= kTagsAheadFrom)), notices_(notices) {
    // The standard records exist before the file names them (or does not).
    layers_[foldName(kLayerZero)] = d_.layerZero;
    styles_[foldName(kStandardStyle)] = d_.standardStyle;
    linetypes_[foldName(L"ByBlock")] = d_.byBlockLt;
    linetypes_[foldName(L"ByLayer")] = d_.byLayerLt;
    linetypes_[foldName(kContinuous)] = d_.continuous;
    blocks_[foldName(kModelSpace)] = d_.modelSpace;
    blocks_[foldName(kPaperSpace)] = d_.paperSpace;
  }
  void run();

  Database& db_;
  Database::Impl& d_;
  FileHandles byFileHandle_;
  Tokens tok_;
  std::vector<std::string>& notices_;
  std::unordered_map<std::wstring, ObjectId> layers_, styles_, linetypes_, blocks_;
  // Block records the file gives no handle, with the handles that point at
  // them there: the owner their BLOCK names and the layout they name (its
  // pointer back names the record). See giveRecordHandles.
  struct Handleless { ObjectId id; std::uint64_t blockOwner, layout; std::size_t line; };
  std::vector<Handleless> handleless_;
  std::unordered_map<std::uint32_t, std::size_t> handlelessBySlot_;
  std::unordered_map<std::uint32_t, int> stdIndex_;  // standard objects waiting for a file handle
  std::uint64_t handseed_ = 0;
  std::wstring clayer_, textstyle_, celtype_, dimtxsty_;
  double ltscale_ = 1;
  std::string version_;
  int unknownCount_ = 0;
  std::unordered_map<std::string, int> skipped_;

  // References resolved at the end.
  // Each with the line that names the reference, for a notice.
  struct DictRef { ObjectId dict; std::wstring key; std::uint64_t h; std::size_t line; };
  std::vector<DictRef> dictRefs_;
  struct XDictRef { ObjectId obj; std::uint64_t h; std::size_t line; };
  std::vector<XDictRef> xdictRefs_;
  struct OwnerRef { ObjectId obj; std::uint64_t h; };
  std::vector<OwnerRef> ownerRefs_;
  struct InsertRef { ObjectId ref; std::wstring name; std::size_t line; };
  std::vector<InsertRef> insertRefs_;
  struct ImageRef { ObjectId img; std::uint64_t h; std::size_t line; };
  std::vector<ImageRef> imageRefs_;
  struct HatchRef { ObjectId hatch; std::size_t loop; std::vector<std::uint64_t> hs; };
  std::vector<HatchRef> hatchRefs_;
  ObjectId rootDict_;
  std::vector<std::uint64_t> attrHandles_, attrXdicts_;
  // The object coordinates of the entity being read (see FileKeep::ocs),
  // and those of the attributes of the block reference being read.
  std::optional<FileKeep::Ocs> ocsRead_;
  std::vector<std::optional<FileKeep::Ocs>> attrOcs_;
  std::set<std::string> unknownTypes_;
  std::string lastLayerRaw_;
  ObjectId lastLayerId_;
  // Names an entity gives by their bytes (layers, text styles), with what
  // they named when that took no notice: a drawing's entities name the same
  // few, so most are found here without being decoded and folded again. A
  // name's record does not change once found (a table's records are read
  // before any entity names them, and the cache is emptied when one is).
  struct NameHit {
    std::string raw;
    ObjectId id;
  };
  struct NameHits {
    std::array<NameHit, 8> hits;
    std::size_t next = 0;
    const ObjectId* find(std::string_view raw) const {
      for (const NameHit& h : hits)
        if (!h.id.isNull() && h.raw == raw) return &h.id;
      return nullptr;
    }
    void add(std::string_view raw, ObjectId id) {
      NameHit& h = hits[next++ % hits.size()];
      h.raw.assign(raw);
      h.id = id;
    }
    void clear() { hits = {}; }
  };
  NameHits layerHits_, styleHits_;
  // The text style a TEXT or MTEXT names by its group 7 (null for none).
  ObjectId styleFor(const Tag* t, std::uint64_t handle);
  std::unordered_map<std::string, SharedText> knownApps_;  // raw name -> registered name
  // The last few of them found: each record names the same few in turn.
  std::array<const std::pair<const std::string, SharedText>*, 4> recentApps_{};
  std::size_t nextRecentApp_ = 0;
  const SharedText* knownApp(std::string_view raw) {
    for (const auto* e : recentApps_)
      if (e && e->first == raw) return &e->second;
    auto it = knownApps_.find(std::string(raw));
    if (it == knownApps_.end()) return nullptr;
    recentApps_[nextRecentApp_++ % recentApps_.size()] = &*it;
    return &it->second;
  }
  // The field indexes of the entity being read and of an attribute read
  // inside it (see Fields).
  FieldIndex entityFields_, innerFields_;
  std::vector<Polyline::Vertex> lwVertices_;  // the vertices of the LWPOLYLINE being read
  // Records read inside another (attributes, vertices, sequence ends): kept,
  // so that their tags reuse the room of the last.
  Record attribRecord_, vertexRecord_, seqendRecord_;
  std::unordered_set<std::uint64_t> rawHandles_;  // handles of records kept as they are
  std::vector<std::uint64_t> subs_;  // handles of the records read with the entity being read (see FileKeep)
  std::vector<RawTag> extras_;       // groups of the entity being read that its kind keeps beside it
  // The entity being read as its groups say it, when they say more than its
  // kind models (see FileKeep::Whole), and what is lost should it not be
  // kept so (a notice, or empty). Kept only for an entity its kind gave no
  // notice about (noticesGiven_ as it began): one it repaired is written
  // as repaired. (Its layer and linetype are the drawing's either way.)
  std::optional<FileKeep::Whole> whole_;
  std::string wholeLoss_;
  std::size_t noticesBefore_ = 0;
  // The entity being read as its groups say it, while it is read: begun
  // with the entity's own record, the records read with it (vertices,
  // sequence end) added in turn; false in `building_` once a group cannot
  // be kept (see keepWhole).
  FileKeep::Whole building_;
  bool buildingOk_ = false;
  void beginWhole(const Record& r);
  void keepSub(const char* type, const Record& sub);
  void keepRecord(std::string_view type, const Record& r, bool own);
  // Asks that the entity begun with beginWhole be written from its groups
  // while unchanged; `lost` (when not empty) is told if it cannot be. It
  // cannot when a group names a record by handle (a save may renumber it)
  // or does not read as its code says.
  void keepWhole(std::string lost);
  // One above the highest handle a kept value names. A reference may name
  // no record (a damaged file); the handles given to new records start above
  // it, or such a reference would come to name one of them.
  std::uint64_t referenced_ = 0;
  void noteReference(std::uint64_t h) { referenced_ = std::max(referenced_, above(h)); }
  // The number after a handle (0 for the last of all, which has none: new
  // numbers count up below it).
  static std::uint64_t above(std::uint64_t h) { return h == ~std::uint64_t(0) ? 0 : h + 1; }
  bool nodSeen_ = false;
  // A record that names another by its handle where the reader cannot tell
  // which of two records of one handle it means was read: an owner, pointer
  // or dictionary group outside the entities (objects, a block's head and
  // end, a table other than those of layers, linetypes, text styles and
  // views, which nothing names by handle). A handle two records have is
  // refused then; until then it is replaced by a fresh one (see place), and
  // the first so replaced is refused when such a group comes after it.
  bool structured_ = false;
  struct Replaced { std::size_t line; std::uint64_t handle; std::string type; };
  std::optional<Replaced> replaced_;
  void setStructured() {
    structured_ = true;
    if (replaced_)
      failAt(replaced_->line, 0, "duplicate handle " + Handle(replaced_->handle).textUtf8() + " (" +
                                     shown(replaced_->type) + ")");
  }
  static bool namesByHandle(const Record& r);
  static bool namesByHandle(const std::vector<RawTag>& tags);
  // The records that had each handle several records of the file had, in
  // the order read (the first keeps the handle). A reference the file gives
  // (a LEADER's annotation, a hatch's boundary) to such a handle means the
  // one of them nearest the record that gives it; see meant.
  std::unordered_map<std::uint64_t, std::vector<ObjectId>> sharedHandles_;
  ObjectId meant(std::uint64_t h, ObjectId from) const;
  void resolveSharedHandles();
  [[noreturn]] void fail(const std::string& m) { throw BadFile{"line " + std::to_string(tok_.line()) + ": " + m}; }
  // Where a record is, for a message: "line L, handle H: " (no handle when it has none).
  static std::string at(std::size_t line, std::uint64_t handle) {
    std::string r = "line " + std::to_string(line);
    if (handle) r += ", handle " + Handle(handle).textUtf8();
    return r + ": ";
  }
  // A refusal that names the record at fault rather than where the reader stands.
  [[noreturn]] static void failAt(std::size_t line, std::uint64_t handle, const std::string& m) {
    throw BadFile{at(line, handle) + m};
  }
  // A notice about one record. Notices of one kind are gathered and told
  // once, with the handles and lines of the records they concern (see
  // flushNotices), so that a file with hundreds of the same repair gives
  // one line a user can read.
  struct NoticeGroup {
    std::string kind;
    std::vector<std::pair<std::size_t, std::uint64_t>> where;  // line, handle
  };
  std::vector<NoticeGroup> noticeGroups_;
  std::unordered_map<std::string, std::size_t> noticeKinds_;
  std::size_t noticesGiven_ = 0;
  void notice(const std::string& kind, std::size_t line, std::uint64_t handle) {
    ++noticesGiven_;
    auto [it, fresh] = noticeKinds_.emplace(kind, noticeGroups_.size());
    if (fresh) noticeGroups_.push_back({kind, {}});
    noticeGroups_[it->second].where.emplace_back(line, handle);
  }
  void flushNotices();
  // How the file's texts are written: UTF-8 (2007 and later, and files in
  // our own version) or a code page ($DWGCODEPAGE of an earlier version).
  // A file that names none is read in the one page all its bytes show
  // (guessCodePage), the same for every text.
  enum class TextForm { Utf8, CodePage };
  TextForm form_ = TextForm::Utf8;
  std::unique_ptr<os::TextDecoder> codePage_;
  // Texts of files before 2007 may name characters their code page lacks as
  // \U+XXXX, or double-byte characters of another page as \M+nXXXX.
  bool charEscapes_ = false;
  std::unique_ptr<os::TextDecoder> mbcsPages_[5];
  // Reads $ACADVER and $DWGCODEPAGE ahead, before any text is decoded.
  void detectTextForm();
  std::string guessCodePage();
  std::string encodingName() const;
  // The bytes of a text in the file's encoding as wide text; bad when a
  // byte did not decode (it becomes U+FFFD).
  std::wstring decodeBytes(std::string_view v, bool& bad);
  // A text of the file: its bytes decoded, then the caret escapes of control
  // characters and, with `chars`, the character escapes undone.
  std::wstring decodeText(std::string_view v, bool& bad, bool chars);
  void undoCharEscapes(std::wstring& s);
  // A text of the file; bytes that do not decode are replaced, with a
  // notice naming the record (its first line, its handle).
  std::wstring wtext(std::string_view v, const char* what, std::size_t line, std::uint64_t handle) {
    bool bad = false;
    std::wstring r = decodeText(v, bad, charEscapes_);
    if (bad) notice("invalid " + encodingName() + " in " + what + " replaced", line, handle);
    return r;
  }
  std::wstring wtext(const Tag& t, const char* what, std::uint64_t handle) {
    return wtext(t.value, what, t.line, handle);
  }
  // Texts of extended data and xrecords repeat from record to record ("主键",
  // "管径=DN100"): a small cache by the file's bytes makes each such text once
  // and lets the values share it. A text enters the cache the second time it
  // is seen (its hash is noted the first time), so that texts met only once
  // (a component's number, an object's own handle) neither push out those
  // that repeat nor cost a look at the text they would replace. The cache
  // stays small however many distinct texts a file has.
  struct CachedText {
    std::string_view raw;
    SharedText text;
  };
  static constexpr std::size_t kTextCache = 1024, kSeenTexts = 4096;
  std::vector<CachedText> textCache_ = std::vector<CachedText>(kTextCache);
  std::vector<std::size_t> seenTexts_ = std::vector<std::size_t>(kSeenTexts);
  // The hash of a text's bytes for the cache: most texts are short, and
  // are mixed from at most two words of their bytes; longer ones are hashed
  // by the library. Its low bits pick the cache's place, its bits above 12
  // the place where its first sight is noted.
  static std::size_t textHash(std::string_view v) {
    const std::size_t n = v.size();
    if (n > 16) return std::hash<std::string_view>()(v);
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
      std::memcpy(&a, v.data(), 8);
      std::memcpy(&b, v.data() + n - 8, 8);
    } else if (n > 0) {
      std::memcpy(&a, v.data(), n);
    }
    // Two rounds of a multiply and a shift (the finalizer of MurmurHash3).
    std::uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(n) << 56);
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return std::size_t(h ^ (h >> 33));
  }
  SharedText sharedText(const Tag& t, const char* what, std::uint64_t handle) {
    const std::string_view v = t.value;
    const std::size_t hash = textHash(v);
    CachedText& c = textCache_[hash % kTextCache];
    // An entry whose bytes lie in pages already handed back is not compared
    // (that would read them in again): it is simply replaced.
    if (c.raw.data() && tok_.resident(c.raw.data()) && c.raw == v) {
      c.raw = v;  // the latest place: it stays in the pages the reader still holds
      return c.text;
    }
    bool bad = false;
    SharedText text(decodeText(v, bad, charEscapes_));
    // A text that needed repair is made afresh each time, each with its notice.
    if (bad) {
      notice("invalid " + encodingName() + " in " + what + " replaced", t.line, handle);
      return text;
    }
    std::size_t& seen = seenTexts_[(hash >> 12) % kSeenTexts];
    if (seen == hash) {
      c.text = text;
      c.raw = v;
    } else {
      seen = hash;
    }
    return text;
  }
  // A name: a character escape is undone whatever the version, since a name
  // cannot hold a backslash. Bytes that do not decode are replaced, as in a
  // text, by '_' (a name may not hold U+FFFD): the drawing opens, and the
  // notice names the record.
  std::wstring wname(const Tag& t, const char* what, std::uint64_t handle) {
    bool bad = false;
    std::wstring r = decodeText(t.value, bad, true);
    if (bad) {
      std::replace(r.begin(), r.end(), L'\uFFFD', L'_');
      notice("invalid " + encodingName() + " in " + what + " name \"" + shown(t.value) + "\" read as \"" +
                 shownName(r) + "\"",
             t.line, handle);
    }
    return r;
  }
  [[noreturn]] static void badValue(const Tag& t, const char* expected) {
    throw BadFile{"line " + std::to_string(t.line) + ": group " + std::to_string(t.code) + ": " + expected +
                  " was expected, found \"" + shown(t.value) + "\""};
  }
  // A real value; infinities and NaN are refused.
  static double num(const Tag& t) {
    if (!std::isnan(t.real)) return t.real;
    double v = 0;
    if (plainReal(t.value, v)) return v;
    std::string_view s = t.value;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) badValue(t, "a number");
    return v;
  }
  // A whole number within the range of its group code's type (16, 32 or 64
  // bits; unsigned values of the width are accepted too).
  static std::int64_t inum(const Tag& t) {
    double v = num(t);
    int c = t.code;
    double lo = -9.2e18, hi = 9.2e18;
    if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
        (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070)) {
      lo = -32768;
      hi = 65535;
    } else if ((c >= 90 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 449) || c == 1071) {
      lo = -2147483648.0;
      hi = 4294967295.0;
    }
    if (!(v >= lo && v <= hi)) badValue(t, "a whole number in range");
    return std::llround(v);
  }
  static int inum32(const Tag& t) { return int(inum(t)); }
  // A tag kept to be written back as it came: its value must be what its
  // group code says, so that the saved file reads again.
  // Texts in a code page are kept as UTF-8, the form they are written in.
  RawTag kept(const Tag& t) {
    std::string decoded;
    return {t.code, std::string(keptValue(t, decoded))};
  }
  // The value of such a tag, checked, in the form it is written in (the
  // tag's own bytes, or `decoded` holding them as UTF-8).
  std::string_view keptValue(const Tag& t, std::string& decoded) {
    switch (valueTypeOf(t.code)) {
      case ValueType::Point:
      case ValueType::Real: num(t); break;
      case ValueType::Int: inum(t); break;
      case ValueType::Handle: noteReference(hnum(t)); break;
      default: break;
    }
    if (form_ != TextForm::Utf8) {
      bool bad = false;
      for (unsigned char c : t.value)
        if (c >= 0x80) return decoded = os::toUtf8(decodeBytes(t.value, bad));
    }
    return t.value;
  }
  static std::uint64_t hnum(const Tag& t) {
    // Most handles are a few hexadecimal digits and nothing else.
    if (!t.value.empty() && t.value.size() <= 16) {
      std::uint64_t v = 0;
      bool plain = true;
      for (const char c : t.value) {
        const unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0')
                         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10) : 16u;
        if (d == 16) {
          plain = false;
          break;
        }
        v = v * 16 + d;
      }
      if (plain) return v;
    }
    auto h = Handle::parse(t.value);
    if (!h) badValue(t, "a handle");
    return h->value;
  }

  void expectSectionEnd(const Tag& t) {
    (void)t;
  }
  // objectData: the record is an object whose data we keep without
  // modelling it (an xrecord, an object of a kind we do not know): groups
  // of the 1000 range are its own data up to the first 1001, where its
  // extended data begins.
  void readRecord(Record& r, bool objectData = false);
  ObjectId place(std::unique_ptr<DbObject> obj, const Record& r, ObjectId owner);
  void header();
  void tables();
  void tableHead(FileKeep::Table*& raw, FileKeep::Table& dropped);
  // The table being read names nothing by handle (see structured_).
  bool plainTable_ = false;
  void layerRecord(const Record& r, const std::wstring& name, int flags);
  void linetypeRecord(const Record& r, const std::wstring& name);
  void styleRecord(const Record& r, const std::wstring& name, int flags);
  void shapeStyleRecord(const Record& r);
  // Table records of one name up to case (see sameNameAgain): each name of
  // the file's modelled tables as its first record writes it, by table and
  // folded name; the handles of the records left out, with the record
  // kept in their place.
  bool sameNameAgain(const Record& r, const std::wstring& name);
  std::unordered_map<std::wstring, std::wstring> fileNames_;
  std::vector<std::pair<std::uint64_t, ObjectId>> merged_;
  void followMerged();
  // The arrow blocks a dimension style names (groups 5 to 7 before 2000),
  // by the place of its kept record: named by handle once the blocks are
  // read (see arrowBlocks).
  struct ArrowName { int code; std::string name; std::size_t line; std::uint64_t style; std::size_t table, record; };
  std::vector<ArrowName> arrows_;
  void arrowBlocks();
  void appIdRecord(const Record& r, const std::wstring& name);
  void blockRecordEntry(const Record& r, const std::wstring& name);
  RawTag* layoutPointer(std::uint64_t layout);
  void giveRecordHandles();
  void relinkLayouts();
  void blocksSection();
  void entitiesSection();
  void objectsSection();
  void skipSection();
  void classes();
  // Reads the tags of a record kept as it is (its handles are reserved).
  bool readRaw(std::vector<RawTag>& out, std::string_view type = {});
  std::uint64_t namedHandle(const Tag& t);
  void dropBadGroups(Record& r);
  std::deque<std::string> resolvedNames_;  // texts of handles put in for names (see dropBadGroups)
  void reserveHandle(std::uint64_t h);
  // Keeps the tags of a modelled table record that are not in `modelled`.
  void keepExtras(ObjectId id, const Record& r, std::initializer_list<int> modelled);
  // Reads one entity starting at its type tag (already consumed into r.type);
  // follows VERTEX/ATTRIB sequences. Returns the entity or null when skipped.
  std::unique_ptr<Entity> entity(Record& r, std::vector<std::unique_ptr<Attribute>>* attrs);
  void common(Entity& e, const Record& r);
  void applyXData(DbObject& o, const Record& r, ValueChain* shape);
  // The extended data of a table record, applied at the end of the tables.
  std::vector<std::pair<ObjectId, Record>> tableXData_;
  void tableXData(ObjectId id, const Record& r) {
    if (r.xdata.empty()) return;
    Record x;
    x.handle = r.handle;
    x.line = r.line;
    x.xdata = r.xdata;
    tableXData_.emplace_back(id, std::move(x));
  }
  ValueChain xdataChain(const Record& r, ValueChain* shape);
  void appendTo(ObjectId block, std::unique_ptr<Entity> e, const Record& r,
                std::vector<std::unique_ptr<Attribute>>* attrs);
  ObjectId layerFor(const std::wstring& name, std::size_t line, std::uint64_t handle);
  std::unique_ptr<DbObject> object(Record& r, ObjectId& dictOut);
  void finish();
  // Gives every dictionary entry and extension dictionary reference of the
  // file an owner, repairing what would not load again: an object claimed
  // twice keeps its first (or its own recorded) owner, and entries naming
  // the dictionary itself, the named objects dictionary, tables, records or
  // entities are dropped, each with a notice.
  void resolveOwnership();
  void rekey(ObjectId id, std::uint64_t h);
  void moveAside(std::uint32_t slot);
  // The table record a LAYER or STYLE record of the file fills: the
  // standard one of its name, or a fresh one (refused when the name is
  // invalid or taken).
  template <class R>
  R* openRecord(const Record& r, const std::wstring& name, ObjectId standard,
                const std::unordered_map<std::wstring, ObjectId>& known, const char* what, std::unique_ptr<R>& fresh) {
    if (!isReadableSymbolName(name)) failAt(r.line, r.handle, std::string("invalid ") + what + " name \"" + shownName(name) + "\"");
    if (!standard.isNull()) {
      d_.slot(standard)->writer = true;
      return static_cast<R*>(d_.slot(standard)->obj.get());
    }
    if (known.count(foldName(name))) failAt(r.line, r.handle, std::string("duplicate ") + what + " \"" + shownName(name) + "\"");
    fresh = std::make_unique<R>();
    Database::Impl::setNameRaw(*fresh, name);
    return fresh.get();
  }
  // Puts a record filled after openRecord in its table (or keeps the
  // standard one, with the file's handle); its id.
  template <class R>
  ObjectId storeRecord(const Record& r, ObjectId standard, std::unique_ptr<R> fresh, ObjectId table) {
    if (fresh) {
      const ObjectId id = place(std::move(fresh), r, table);
      static_cast<SymbolTable*>(d_.slot(table)->obj.get())->recordsMutable().push_back(id);
      return id;
    }
    d_.slot(standard)->writer = false;
    if (r.handle) rekey(standard, r.handle);
    return standard;
  }
};

// The fields of one entity record, as the entity kinds read them.
struct Fields {
  Reader& rd;
  Record& r;
  std::vector<std::unique_ptr<Attribute>>* attrs;  // where a block reference's attributes go (or null)
  // The first tag of each small group code, so that a kind reading a dozen
  // fields does not walk the record for each (see FieldIndex); null while
  // the record is walked instead.
  FieldIndex* first = nullptr;
  void index(FieldIndex& at) {
    if (r.tags.size() >= 0xFFFF) return;  // a record that large is walked
    at.next();
    for (std::size_t i = r.tags.size(); i-- > 0;)
      if (const int c = r.tags[i].code; c >= 0 && c < FieldIndex::kIndexed) at.set(c, i);
    first = &at;
  }
  // The first tag with the code, or null.
  const Tag* find(int code) const {
    if (first && code >= 0 && code < FieldIndex::kIndexed) {
      const std::size_t at = first->place(code);
      return at ? &r.tags[at - 1u] : nullptr;
    }
    for (const auto& t : r.tags) if (t.code == code) return &t;
    return nullptr;
  }
  double get(int code, double def = 0) const {
    const Tag* t = find(code);
    return t ? Reader::num(*t) : def;
  }
  // A whole number of the record (checked against its group code's range).
  int geti(int code, int def = 0) const {
    const Tag* t = find(code);
    return t ? Reader::inum32(*t) : def;
  }
  bool has(int code) const { return find(code) != nullptr; }
  Point3d pt(int code) const { return Point3d(get(code), get(code + 10), get(code + 20)); }
  Vector3d nrm() const {
    const Tag *x = find(210), *y = find(220), *z = find(230);
    if (!x && !y && !z) return Vector3d(0, 0, 1);  // the usual: none given
    Vector3d n(x ? Reader::num(*x) : 0, y ? Reader::num(*y) : 0, z ? Reader::num(*z) : 1);
    return n.isZeroLength() ? Vector3d(0, 0, 1) : n.unit();
  }
  std::wstring text(int code) const {
    const Tag* t = find(code);
    return t ? rd.wtext(*t, "text", r.handle) : std::wstring();
  }
  ObjectId styleOf() const { return rd.styleFor(find(7), r.handle); }
};

}  // namespace dxf
}  // namespace cad
