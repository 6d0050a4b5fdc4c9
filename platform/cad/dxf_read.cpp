// Reading DXF text into a fresh database. Any structural fault fails the
// whole read with a message; records of kinds we do not model are kept
// (entities, objects) or skipped (table records) with a notice.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cad/geomutil.h"
#include "platform/cad/dxf_kinds.h"
#include "platform/os/utf8.h"

namespace cad {

namespace dxf {

using namespace gu;

// ---------------------------------------------------------------- texts

void Reader::detectTextForm() {
  std::string version, page;
  try {
    Tokens scan(tok_.text_);  // a second look, which hands no page back
    Tag t;
    while (scan.next(t) && t.code == 999) {}
    if (t.code == 0 && t.value == "SECTION" && scan.next(t) && t.code == 2 &&
        Tokens::trimmedWord(t.value) == "HEADER") {
      std::string_view var;
      while (scan.next(t) && t.code != 0 && (version.empty() || page.empty())) {
        if (t.code == 9) var = t.value;
        else if (var == "$ACADVER" && t.code == 1) version = std::string(t.value);
        else if (var == "$DWGCODEPAGE" && t.code == 3) page = std::string(t.value);
      }
    }
  } catch (const BadFile&) {
    // The reading proper names the fault.
  }
  if (!version.empty() && version >= "AC1021") return;
  charEscapes_ = true;
  const bool named = !page.empty();
  if (!named) page = guessCodePage();
  if (!page.empty()) {
    std::string enc = os::drawingCodePageEncoding(page);
    if (enc == "UTF-8") return;
    if (!enc.empty()) codePage_ = std::make_unique<os::TextDecoder>(enc);
    if (!codePage_ || !codePage_->ok()) {
      codePage_.reset();
      notices_.push_back("the drawing's code page \"" + shown(page) + "\" is unknown; its texts were read in " +
                         os::codePage());
    }
  }
  if (!codePage_) codePage_ = std::make_unique<os::TextDecoder>(os::codePage());
  form_ = TextForm::CodePage;
}

// The one code page of a file that names none, from all of its bytes above
// ASCII at once: UTF-8 when every run of such bytes is UTF-8; else GB2312
// (936) or a Western page (1252), as charset detectors tell them: in GB2312
// every byte above ASCII is one of a pair of bytes from A1 up, while in a
// Western page a letter above ASCII mostly stands alone between ASCII
// letters ("SCHRANKTÜR", "BEMAßUNG"): each run counts for the one it fits.
// Empty when there is no such byte. One notice, at the first such byte,
// says which page was taken. The text is passed over once, many bytes at a
// time where they are ASCII.
std::string Reader::guessCodePage() {
  const std::string_view text = tok_.text_;
  const char* const b = text.data();
  const std::size_t n = text.size();
  std::size_t pairs = 0, single = 0, first = std::string_view::npos;
  bool utf8 = true;
  auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(b[i])); };
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // A byte-order mark says UTF-8 but is no text of the drawing.
  for (std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; i < n;) {
    // Thirty-two bytes at a time, or eight, up to the next byte above ASCII.
#if defined(__SSE2__)
    if (i + 32 <= n) {
      const auto* at = reinterpret_cast<const __m128i*>(b + i);
      const std::uint32_t m = std::uint32_t(_mm_movemask_epi8(_mm_loadu_si128(at))) |
                              std::uint32_t(_mm_movemask_epi8(_mm_loadu_si128(at + 1))) << 16;
      if (!m) {
        i += 32;
        continue;
      }
      i += std::size_t(std::countr_zero(m));
    } else
#endif
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      const std::uint64_t m = w & kHigh;
      if (!m) {
        i += 8;
        continue;
      }
      i += std::size_t(std::endian::native == std::endian::little ? std::countr_zero(m) : std::countl_zero(m)) >> 3;
    } else if (byte(i) < 0x80) {
      ++i;
      continue;
    }
    if (first == std::string_view::npos) first = i;
    // The run of such bytes: GB2312 when it is pairs of bytes from A1 up
    // (the first of each up to F7).
    std::size_t j = i;
    unsigned gb = 1;
    for (;;) {
      if (j + 1 >= n || byte(j + 1) < 0x80) {
        gb = 0;
        ++j;
        break;
      }
      gb &= unsigned(byte(j) - 0xA1u <= 0xF7u - 0xA1u) & unsigned(byte(j + 1) - 0xA1u <= 0xFEu - 0xA1u);
      j += 2;
      if (j >= n || byte(j) < 0x80) break;
    }
    utf8 = utf8 && os::isValidUtf8(text.substr(i, j - i));
    if (gb) pairs += (j - i) / 2;
    else ++single;
    i = j;
  }
  if (first == std::string_view::npos) return {};
  const std::string page = utf8 ? "UTF-8" : single > pairs ? "ANSI_1252" : "ANSI_936";
  const std::size_t line = 1 + std::size_t(std::count(b, b + first, '\n'));
  notices_.push_back("line " + std::to_string(line) + ": the drawing names no code page; its texts were read in " +
                     page + ", which their bytes show");
  return page;
}

std::string Reader::encodingName() const { return form_ == TextForm::Utf8 ? "UTF-8" : codePage_->encoding(); }

std::wstring Reader::decodeBytes(std::string_view v, bool& bad) {
  // Well-formed UTF-8 of a usual length is decoded once, straight into a
  // buffer, and the text made at its size; other texts as below.
  constexpr std::size_t kShort = 256;
  if (form_ == TextForm::Utf8 && v.size() <= kShort) {
    wchar_t chars[kShort];
    if (const auto n = os::decodeUtf8(v, chars, kShort)) return std::wstring(chars, *n);
  }
  if (form_ == TextForm::Utf8) return fromUtf8(v, &bad);
  std::wstring r;
  r.reserve(v.size());
  if (!codePage_->decode(v, r)) bad = true;
  return r;
}

std::wstring Reader::decodeText(std::string_view v, bool& bad, bool chars) {
  std::wstring r = decodeBytes(v, bad);
  // In UTF-8 '^' and '\\' are single bytes that no other character's bytes
  // contain: UTF-8 whose bytes hold neither has no escape to undo.
  auto holds = [&](char c) { return !v.empty() && std::memchr(v.data(), c, v.size()); };
  if (form_ == TextForm::Utf8 && !holds('^') && !(chars && holds('\\'))) return r;
  if (r.find(L'^') != std::wstring::npos) {
    // ^ followed by @ to _ is a control character, "^ " the caret itself.
    std::size_t o = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      wchar_t c = r[i];
      if (c == L'^' && i + 1 < r.size()) {
        wchar_t n = r[i + 1];
        if (n == L' ') { ++i; }
        else if (n >= L'@' && n <= L'_') { c = wchar_t(n - 64); ++i; }
      }
      r[o++] = c;
    }
    r.resize(o);
  }
  if (chars && r.find(L'\\') != std::wstring::npos) undoCharEscapes(r);
  return r;
}

namespace {
// The value of `n` hexadecimal digits at s[i], or -1.
long hexAt(const std::wstring& s, std::size_t i, std::size_t n) {
  if (i + n > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + n; ++k) {
    wchar_t c = s[k];
    int d = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}
}  // namespace

// \U+XXXX names a character by its code (two in a row a pair of surrogates);
// \M+nXXXX a double-byte character of an East Asian code page n (1 Japanese,
// 2 traditional Chinese, 3 Korean Wansung, 4 Korean Johab, 5 simplified
// Chinese). A doubled backslash stays as it is: it escapes a backslash, not
// a character. What decodes to nothing is left as it stands.
void Reader::undoCharEscapes(std::wstring& s) {
  static const char* const kPages[5] = {"CP932", "CP950", "CP949", "JOHAB", "GBK"};
  std::wstring r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != L'\\' || i + 2 >= s.size()) {
      r += s[i];
      continue;
    }
    const wchar_t kind = s[i + 1];
    if (kind == L'\\') {
      r += L"\\\\";
      ++i;
      continue;
    }
    if ((kind == L'U' || kind == L'u') && s[i + 2] == L'+') {
      long c = hexAt(s, i + 3, 4);
      std::size_t used = 7;
      if (c >= 0xD800 && c < 0xDC00 && i + 14 <= s.size() && s[i + 7] == L'\\' &&
          (s[i + 8] == L'U' || s[i + 8] == L'u') && s[i + 9] == L'+') {
        long low = hexAt(s, i + 10, 4);
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          used = 14;
        }
      }
      if (c > 0 && !(c >= 0xD800 && c < 0xE000)) {
        r += wchar_t(c);
        i += used - 1;
        continue;
      }
    } else if ((kind == L'M' || kind == L'm') && s[i + 2] == L'+' && i + 8 <= s.size() && s[i + 3] >= L'1' &&
               s[i + 3] <= L'5') {
      long code = hexAt(s, i + 4, 4);
      auto& page = mbcsPages_[s[i + 3] - L'1'];
      if (!page) page = std::make_unique<os::TextDecoder>(kPages[s[i + 3] - L'1']);
      std::wstring ch;
      const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
      if (code >= 0 && page->decode(code > 0xFF ? std::string_view(bytes, 2) : std::string_view(bytes + 1, 1), ch) &&
          ch.size() == 1) {
        r += ch;
        i += 7;
        continue;
      }
    }
    r += s[i];
  }
  s = std::move(r);
}

// ---------------------------------------------------------------- tags found ahead

TagsAhead::TagsAhead(std::string_view text) : textSize_(text.size()) {
  blockHashes_.reserve(text.size() / os::kContentHashBlock + 1);
  if (!worker_.start([this, text] { find(text); }))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TagsAhead::~TagsAhead() {
  ring_.stop();
  try {
    worker_.join();
  } catch (...) {  // a fault is kept in its chunk; nothing else throws
  }
}

namespace {

// Leaves kWarmBlocks blocks of touched memory free in the heap: taken and
// touched (a page already touched costs one store, not a fault), then freed.
// The kernel clears a fresh page on its first touch, which on a large load
// costs the reader as much as all its parsing: done here, on the finder's
// spare time, the reader's records find their pages cleared already.
constexpr std::size_t kWarmBlock = std::size_t(1) << 20, kWarmBlocks = 4;
void warmHeap() {
  std::array<void*, kWarmBlocks> blocks{};
  for (void*& b : blocks) {
    b = std::malloc(kWarmBlock);
    if (b)
      for (std::size_t at = 0; at < kWarmBlock; at += 4096) static_cast<volatile char*>(b)[at] = 0;
  }
  for (void* b : blocks) std::free(b);
}

}  // namespace

void TagsAhead::find(std::string_view text) {
  Tokens here(text);
  const bool warm = os::heapKeepsFreedPages();
  for (std::size_t k = 0;; ++k) {
    // With every chunk full, the reader is the slower: the time is spent
    // warming the heap for its records, while much text is left (none is
    // warmed that the rest of the load would not use).
    if (warm && k >= given_.load(std::memory_order_relaxed) + kChunks &&
        text.size() - here.pos_ >= 2 * kWarmBlocks * kWarmBlock)
      warmHeap();
    if (!ring_.waitForRoom(k)) return ring_.end();
    Chunk& c = chunks_[k % kChunks];
    c.count = 0;
    c.last = false;
    c.fault = nullptr;
    try {
      while (c.count < kTagsPerChunk) {
        Tag& t = c.tags[c.count];
        if (!here.readHere(t)) {
          c.last = true;
          break;
        }
        // Reals are read here too, while the reader is busy with earlier
        // tags; not the handles every record gives (5, 330), which are
        // read as hexadecimal.
        if (const unsigned char first = t.value.empty() ? 0 : static_cast<unsigned char>(t.value[0]);
            ((first >= '0' && first <= '9') || first == '-') && t.code != 5 && t.code != 330) {
          double v;
          if (plainReal(t.value, v)) t.real = v;
        }
        ++c.count;
      }
    } catch (...) {
      c.fault = std::current_exception();
      c.last = true;
    }
    c.end = here.pos_;
    // The text's blocks are hashed as the finder passes them, while their
    // pages are at hand (the reader hands them back behind itself).
    if (!c.last) {
      hashBlocks(text, here.pos_);
    } else if (!c.fault) {
      hashBlocks(text, text.size());
      hashedWhole_ = true;
    }
    ring_.made(k + 1);
    if (c.last) return;
  }
}

void TagsAhead::hashBlocks(std::string_view text, std::size_t end) {
  while (hashed_ < end && (hashed_ + os::kContentHashBlock <= end || end == text.size())) {
    const std::string_view block = text.substr(hashed_, os::kContentHashBlock);
    blockHashes_.push_back(os::contentBlockHash(block));
    hashed_ += block.size();
  }
}

bool TagsAhead::nextChunk(std::size_t& pos) {
  if (chunk_) {
    if (chunk_->last) {
      if (chunk_->fault) std::rethrow_exception(chunk_->fault);
      return false;
    }
    // The chunk goes back to be filled again; the next is the one after it.
    pos = chunk_->end;
    ring_.letGo(++taken_);
    given_.store(taken_, std::memory_order_relaxed);
  }
  // The finder ends only after a last chunk, or when stopped.
  if (!ring_.waitFor(taken_)) return false;
  chunk_ = &chunks_[taken_ % kChunks];
  at_ = 0;
  size_ = chunk_->count;
  if (size_ == 0) return nextChunk(pos);  // a last chunk that holds no tag
  return true;
}

// ---------------------------------------------------------------- records

// True once an xrecord's data has begun (after its subclass marker): its
// 102 groups are data then, not groups of an application.
static bool xrecordData(const Record& r) {
  if (r.type != "XRECORD") return false;
  for (const Tag& t : r.tags)
    if (t.code == 100 && t.value == "AcDbXrecord") return true;
  return false;
}

void Reader::readRecord(Record& r, bool objectData) {
  r.tags.clear();
  r.xdata.clear();
  r.reactors.clear();
  r.handle = r.owner = r.xdict = 0;
  r.line = tok_.line();
  bool ended = true;
  // Each tag is taken in place (see nextInPlace) and copied once, into the
  // record.
  while (const Tag* at = tok_.nextInPlace()) {
    const Tag& t = *at;
    // Most groups are data: codes above 5 and below the extended data,
    // other than those taken apart below (102, 105, 330).
    if (const int c = t.code; c > 5 && c < 1000 && c != 102 && c != 105 && c != 330) [[likely]] {
      r.tags.push_back(t);
      continue;
    }
    if (t.code == 0 || t.code == -1) {
      tok_.putBack(t);
      ended = t.code == -1;
      break;
    }
    if (t.code >= 1000 && (!objectData || t.code == 1001)) {
      // Extended data runs to the end of the record.
      r.xdata.push_back(t);
      while (const Tag* x = tok_.nextInPlace()) {
        if (x->code == 0 || x->code == -1) {
          tok_.putBack(*x);
          ended = x->code == -1;
          break;
        }
        r.xdata.push_back(*x);
      }
      break;
    }
    if ((t.code == 5 || t.code == 105) && r.handle == 0) { r.handle = hnum(t); continue; }
    if (t.code == 330 && r.owner == 0 && r.tags.empty()) { r.owner = hnum(t); continue; }
    if (t.code == 102 && !xrecordData(r)) {
      const std::string_view v = t.value;  // in the text: it outlives the tag
      Tag g;
      if (v == "{ACAD_XDICTIONARY") {
        while (tok_.next(g) && !(g.code == 102)) if (g.code == 360) r.xdict = hnum(g);
        continue;
      }
      if (v == "{ACAD_REACTORS") {
        while (tok_.next(g) && !(g.code == 102)) if (g.code == 330) r.reactors.push_back(hnum(g));
        continue;
      }
      if (!v.empty() && v[0] == '{') {
        while (tok_.next(g) && !(g.code == 102)) {}
        continue;
      }
    }
    r.tags.push_back(t);
  }
  if (ended) fail("the file ends inside a " + shown(r.type) + " record");
}

// Gives a standard object whose number a record of the file takes a number
// no object holds, until the file's records are all read and it is numbered
// above them (see finish). Any number may be a file's: the one chosen is
// only one no object holds now.
void Reader::moveAside(std::uint32_t slot) {
  std::uint64_t h = 0xFFFFFFF00000ull + slot;
  while (d_.byHandle.find(h) != HandleIndex::kNone) h += std::uint64_t(1) << 32;
  d_.slots[slot].handle = Handle(h);
  d_.byHandle.set(h, slot);
}

void Reader::rekey(ObjectId id, std::uint64_t h) {
  Slot* s = d_.slot(id);
  if (const ObjectId had = byFileHandle_.find(h); (!had.isNull() && had != id) || rawHandles_.count(h))
    fail("duplicate handle " + Handle(h).textUtf8());
  if (d_.byHandle.find(s->handle.value) == slotIndexOf(id)) d_.byHandle.erase(s->handle.value);
  if (std::uint32_t other = d_.byHandle.find(h); other != HandleIndex::kNone && other != slotIndexOf(id)) {
    d_.byHandle.erase(h);
    moveAside(other);
  }
  s->handle = Handle(h);
  d_.byHandle.set(h, slotIndexOf(id));
  byFileHandle_.set(h, id);
  stdIndex_.erase(slotIndexOf(id));
}

ObjectId Reader::place(std::unique_ptr<DbObject> obj, const Record& r, ObjectId owner) {
  if (r.handle && (byFileHandle_.contains(r.handle) || rawHandles_.count(r.handle))) {
    if (structured_) fail("duplicate handle " + Handle(r.handle).textUtf8() + " (" + shown(r.type) + ")");
    // A file in which nothing names a record by its handle but entities
    // (some programs give every entity the same handle; an R12 file's tables
    // name nothing so): a handle met again is replaced by a fresh one.
    notice("a handle an earlier record has was replaced by a fresh one", r.line, r.handle);
    if (!replaced_) replaced_ = Replaced{r.line, r.handle, r.type};
    Record fresh;
    fresh.type = r.type;
    fresh.xdict = r.xdict;
    fresh.line = r.line;
    const ObjectId first = byFileHandle_.find(r.handle);
    const ObjectId id = place(std::move(obj), fresh, owner);
    if (!first.isNull()) {  // (a record kept as it is may hold the number: it keeps it)
      auto& holders = sharedHandles_[r.handle];
      if (holders.empty()) holders.push_back(first);
      holders.push_back(id);
    }
    return id;
  }
  if (std::uint32_t idx = r.handle ? d_.byHandle.find(r.handle) : HandleIndex::kNone; idx != HandleIndex::kNone) {
    // A standard object still holds that number: move it out of the way.
    d_.byHandle.erase(r.handle);
    moveAside(idx);
  }
  ObjectId id = d_.add(std::move(obj), owner, Handle(r.handle), true);
  if (r.handle) byFileHandle_.set(r.handle, id);
  if (r.xdict) xdictRefs_.push_back({id, r.xdict, r.line});
  return id;
}

void Reader::header() {
  Tag t;
  std::string var;
  FileKeep::Var* var_ = nullptr;
  while (tok_.next(t)) {
    if (t.code == 0) {
      if (t.value == "ENDSEC") return;
      fail("unexpected " + shown(t.value) + " in the header");
    }
    if (t.code == 9) {
      var = std::string(t.value);
      var_ = &d_.keep.header.emplace_back(FileKeep::Var{var, {}});
      continue;
    }
    if (!var_) fail("a header variable name was expected");
    // The variables the database holds must be good; others are only copied.
    if (var == "$ACADVER" && t.code == 1) version_ = std::string(t.value);
    else if (var == "$HANDSEED" && t.code == 5) handseed_ = hnum(t);
    else if (var == "$CLAYER" && t.code == 8) clayer_ = wtext(t, "$CLAYER", 0);
    else if (var == "$TEXTSTYLE" && t.code == 7) textstyle_ = wtext(t, "$TEXTSTYLE", 0);
    else if (var == "$CELTYPE" && t.code == 6) celtype_ = wtext(t, "$CELTYPE", 0);
    else if (var == "$DIMTXSTY" && t.code == 7) dimtxsty_ = wtext(t, "$DIMTXSTY", 0);
    else if (var == "$LTSCALE" && t.code == 40) ltscale_ = num(t);
    else if (var == "$INSUNITS" && t.code == 70) d_.header.insunits = inum32(t);
    try {
      // The seed names no record: it is no reference to keep new handles above.
      if (var == "$HANDSEED" && t.code == 5) var_->tags.push_back({t.code, std::string(t.value)});
      else var_->tags.push_back(kept(t));
    } catch (const dxf::BadFile& b) {
      notices_.push_back(b.message + "; header variable " + shown(var) + " was dropped");
      d_.keep.header.pop_back();
      var_ = nullptr;
      while (tok_.peek().code != 9 && tok_.peek().code != 0 && tok_.peek().code != -1) tok_.next(t);
    }
  }
  fail("the file ends inside the header");
}

// A handle group that names its record instead (a text style written by
// name where its handle belongs): the handle of the record named, or 0.
std::uint64_t Reader::namedHandle(const Tag& t) {
  std::unordered_map<std::wstring, ObjectId>* names = t.code == 340 ? &styles_
                                                      : t.code >= 345 && t.code <= 347 ? &linetypes_ : nullptr;
  if (!names || t.value.empty()) return 0;
  bool bad = false;
  auto it = names->find(foldName(decodeText(t.value, bad, true)));
  return bad || it == names->end() ? 0 : d_.slot(it->second)->handle.value;
}

// Drops the groups of a record whose values are not what their group codes
// say, each with a notice naming it; a handle group naming a record by its
// name gets that record's handle. The record and its other values stay.
void Reader::dropBadGroups(Record& r) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < r.tags.size(); ++i) {
    Tag& t = r.tags[i];
    try {
      switch (valueTypeOf(t.code)) {
        case ValueType::Point:
        case ValueType::Real: num(t); break;
        case ValueType::Int: inum(t); break;
        case ValueType::Handle: hnum(t); break;
        default: break;
      }
    } catch (const BadFile& b) {
      if (valueTypeOf(t.code) != ValueType::Handle || !namedHandle(t)) {
        notice(b.message.substr(b.message.find(": ") + 2) + "; the group was dropped", t.line, r.handle);
        continue;
      }
      // The name stands in the file's text: the handle's text is kept beside
      // the record, which outlives the tag's view of it.
      resolvedNames_.push_back(Handle(namedHandle(t)).textUtf8());
      notice("group " + std::to_string(t.code) + ": \"" + shown(t.value) + "\" names a record; its handle was written",
             t.line, r.handle);
      t.value = resolvedNames_.back();
      t.real = std::numeric_limits<double>::quiet_NaN();
    }
    r.tags[o++] = t;
  }
  r.tags.resize(o);
}

bool Reader::readRaw(std::vector<RawTag>& out, std::string_view type) {
  Tag t;
  std::string bad;
  // A dimension style has its handle in 105; before 2000 it names its arrow
  // blocks in 5, 6 and 7, which later versions name by handle in 342 to
  // 344: put aside, since they would be taken for handles, and named by
  // handle once the blocks are read (arrowBlocks).
  const bool oldDimStyle = type == "DIMSTYLE";
  std::uint64_t own = 0;
  while (tok_.peek().code != 0 && tok_.peek().code != -1) {
    tok_.next(t);
    if (!bad.empty()) continue;
    if (oldDimStyle && t.code >= 5 && t.code <= 7) {
      if (!t.value.empty()) arrows_.push_back({t.code, std::string(t.value), t.line, own, 0, 0});
      continue;
    }
    const bool ownHandle = t.code == 5 || t.code == 105;
    try {
      out.push_back(kept(t));
    } catch (const dxf::BadFile& b) {
      // A bad handle of the record's own leaves nothing to keep it by;
      // another bad group goes alone, or is mended when it names a record.
      if (ownHandle) {
        bad = b.message;
        continue;
      }
      if (valueTypeOf(t.code) == ValueType::Handle) {
        if (const std::uint64_t h = namedHandle(t)) {
          out.push_back({t.code, Handle(h).textUtf8()});
          notice(shown(type.empty() ? std::string_view("record") : type) + " group " + std::to_string(t.code) +
                     ": \"" + shown(t.value) + "\" names a record; its handle was written",
                 t.line, own);
          continue;
        }
      }
      notice(b.message.substr(b.message.find(": ") + 2) + "; the group was dropped", t.line, own);
      continue;
    }
    if (ownHandle) {
      own = Handle::parse(t.value)->value;
      if (own == 0) bad = "line " + std::to_string(t.line) + ": handle 0, which no record can have";
    }
  }
  if (tok_.peek().code == -1) fail("the file ends inside a record");
  if (!bad.empty()) {
    // Data we would only copy: dropped rather than written back damaged.
    notices_.push_back(bad + "; the " + shown(type.empty() ? std::string_view("") : type) +
                       (type.empty() ? "" : " ") + "record was dropped");
    out.clear();
    return false;
  }
  for (const auto& k : out)
    if (k.code == 5 || k.code == 105) reserveHandle(Handle::parse(k.value)->value);
  return true;
}

void Reader::reserveHandle(std::uint64_t h) {
  if (byFileHandle_.contains(h) || !rawHandles_.insert(h).second) fail("duplicate handle " + Handle(h).textUtf8());
}

void Reader::classes() {
  Tag t;
  while (tok_.next(t)) {
    if (t.code != 0) fail("a class was expected");
    if (t.value == "ENDSEC") return;
    if (!readRaw(d_.keep.classes.emplace_back())) d_.keep.classes.pop_back();
  }
  fail("the file ends inside the classes");
}

void Reader::keepExtras(ObjectId id, const Record& r, std::initializer_list<int> modelled) {
  std::vector<RawTag> extras;
  for (const auto& t : r.tags)
    if (t.code != 100 && std::find(modelled.begin(), modelled.end(), t.code) == modelled.end())
      extras.push_back(kept(t));
  if (!extras.empty()) d_.keep.recordExtras[slotIndexOf(id)] = std::move(extras);
}

void Reader::skipSection() {
  Tag t;
  while (tok_.next(t))
    if (t.code == 0 && t.value == "ENDSEC") return;
  fail("the file ends inside a section");
}

ObjectId Reader::styleFor(const Tag* t, std::uint64_t handle) {
  // No group 7 is kept as an empty name: a group 7 that is empty names the
  // standard style too.
  const std::string_view raw = t ? t->value : std::string_view();
  if (const ObjectId* hit = styleHits_.find(raw)) return *hit;
  const std::size_t before = noticesGiven_;
  const std::wstring s = t ? wtext(*t, "text", handle) : std::wstring();
  auto it = styles_.find(foldName(s.empty() ? std::wstring(kStandardStyle) : s));
  const ObjectId id = it == styles_.end() ? d_.standardStyle : it->second;
  if (noticesGiven_ == before) styleHits_.add(raw, id);
  return id;
}

ObjectId Reader::layerFor(const std::wstring& name, std::size_t line, std::uint64_t handle) {
  std::wstring key = foldName(name.empty() ? L"0" : name);
  auto it = layers_.find(key);
  if (it != layers_.end()) return it->second;
  if (!isReadableSymbolName(name)) fail("invalid layer name \"" + shownName(name) + "\"");
  // A layer the tables do not list: made, as the host does.
  auto rec = std::make_unique<LayerRecord>();
  Database::Impl::setNameRaw(*rec, name);
  Record made;
  made.type = "LAYER";
  const ObjectId id = place(std::move(rec), made, d_.layerTable);
  static_cast<SymbolTable*>(d_.slot(d_.layerTable)->obj.get())->recordsMutable().push_back(id);
  d_.slot(id)->writer = false;
  layers_[key] = id;
  notice("layer \"" + shownName(name) + "\" was missing from the layer table and was added", line, handle);
  return id;
}

// A TABLE record: the tables we model are rekeyed to the file's handles;
// the others (viewports, views, coordinate systems, dimension styles) are
// kept as they are, in `raw` (or in `dropped` when their head is damaged,
// so that their records go with it).
void Reader::tableHead(FileKeep::Table*& raw, FileKeep::Table& dropped) {
  if (tok_.peek().code != 2) fail("a table name was expected");
  const std::string table(Tokens::trimmedWord(tok_.peek().value));
  plainTable_ = table == "LAYER" || table == "LTYPE" || table == "STYLE" || table == "VIEW";
  ObjectId tid = table == "LAYER" ? d_.layerTable : table == "LTYPE" ? d_.linetypeTable
               : table == "STYLE" ? d_.textStyleTable : table == "APPID" ? d_.regAppTable
               : table == "BLOCK_RECORD" ? d_.blockTable : ObjectId();
  if (tid.isNull()) {
    raw = &d_.keep.tables.emplace_back(FileKeep::Table{table, {}, {}});
    const bool read = readRaw(raw->head);
    if (read && !plainTable_ && namesByHandle(raw->head)) setStructured();
    if (!read) {
      d_.keep.tables.pop_back();
      raw = &dropped;
      return;
    }
    // Written back with its name as it is compared.
    for (auto& g : raw->head)
      if (g.code == 2) {
        g.value = table;
        break;
      }
    return;
  }
  raw = nullptr;
  Record r;
  r.type = "TABLE";
  readRecord(r);
  if (!plainTable_ && namesByHandle(r)) setStructured();
  if (!r.handle) return;
  if ((byFileHandle_.contains(r.handle) || rawHandles_.count(r.handle)) && !structured_) {
    // The table keeps a number of its own, as a record would (see place).
    notice("a handle an earlier record has was replaced by a fresh one", r.line, r.handle);
    if (!replaced_) replaced_ = Replaced{r.line, r.handle, r.type};
    return;
  }
  rekey(tid, r.handle);
}

// An owner, pointer or dictionary group of a record: other than its own
// handle, a group whose value names a record by handle.
bool Reader::namesByHandle(const Record& r) {
  if (r.owner || r.xdict || !r.reactors.empty()) return true;
  for (const Tag& t : r.tags)
    if (t.code != 5 && t.code != 105 && valueTypeOf(t.code) == ValueType::Handle) return true;
  return false;
}

bool Reader::namesByHandle(const std::vector<RawTag>& tags) {
  for (const RawTag& t : tags)
    if ((t.code != 5 && t.code != 105 && valueTypeOf(t.code) == ValueType::Handle) ||
        (t.code == 102 && t.value.starts_with("{ACAD_")))
      return true;
  return false;
}

void Reader::tables() {
  Tag t;
  Record r;
  FileKeep::Table* raw = nullptr;  // a table kept as it is
  FileKeep::Table droppedTable;
  while (tok_.next(t)) {
    if (t.code != 0) fail("a record was expected in the tables");
    if (t.value == "ENDSEC") {
      // The applications the records' extended data names are registered
      // by the table of applications, which may come after them.
      for (const auto& [id, x] : tableXData_) applyXData(*d_.slot(id)->obj, x, nullptr);
      tableXData_.clear();
      return;
    }
    if (t.value == "TABLE") {
      tableHead(raw, droppedTable);
      continue;
    }
    if (t.value == "ENDTAB") {
      r.type = "ENDTAB";
      readRecord(r);
      raw = nullptr;
      continue;
    }
    if (raw) {
      auto& rec = raw->records.emplace_back(FileKeep::Record{std::string(t.value), {}});
      const std::size_t arrows = arrows_.size();
      const bool read = readRaw(rec.tags, rec.type);
      if (read && !plainTable_ && !structured_ && namesByHandle(rec.tags)) setStructured();
      if (!read || raw == &droppedTable) {
        raw->records.pop_back();
        arrows_.resize(arrows);
      }
      for (std::size_t i = arrows; i < arrows_.size(); ++i) {
        arrows_[i].table = std::size_t(raw - d_.keep.tables.data());
        arrows_[i].record = raw->records.size() - 1;
      }
      continue;
    }
    r.type = std::string(t.value);
    readRecord(r);
    if (!plainTable_ && !structured_ && namesByHandle(r)) setStructured();
    dropBadGroups(r);
    std::wstring name;
    int flags = 0;
    for (const auto& x : r.tags) {
      if (x.code == 2) name = wname(x, r.type.c_str(), r.handle);
      else if (x.code == 70) flags = inum32(x);
    }
    if (!name.empty() && sameNameAgain(r, name)) continue;
    if (r.type == "LAYER") layerRecord(r, name, flags);
    else if (r.type == "LTYPE") linetypeRecord(r, name);
    else if (r.type == "STYLE") styleRecord(r, name, flags);
    else if (r.type == "APPID") appIdRecord(r, name);
    else if (r.type == "BLOCK_RECORD") blockRecordEntry(r, name);
    else ++skipped_[r.type];
  }
  fail("the file ends inside the tables");
}

void Reader::layerRecord(const Record& r, const std::wstring& name, int flags) {
  const ObjectId standard = namesEqual(name, L"0") ? d_.layerZero : ObjectId();
  std::unique_ptr<LayerRecord> fresh;
  LayerRecord* l = openRecord(r, name, standard, layers_, "layer", fresh);
  int ci = 7;
  long long rgb = -1;
  for (const auto& x : r.tags) {
    switch (x.code) {
      case 62: ci = inum32(x); break;
      case 420: rgb = inum(x); break;
      case 6: l->setLinetype(wtext(x, "linetype", r.handle)); break;
      case 290: l->setIsPlottable(inum(x) != 0); break;
      case 370: l->setLineWeight(inum32(x)); break;
      default: break;
    }
  }
  l->setIsOff(ci < 0);
  l->setIsFrozen((flags & 1) != 0);
  l->setIsLocked((flags & 4) != 0);
  l->setVPDFLT((flags & 2) != 0);
  // A layer's colour is one of 1..255 (negative when the layer is off):
  // another is made white, and said so.
  if (std::abs(ci) < 1 || std::abs(ci) > 255) {
    notice("layer \"" + shownName(name) + "\" of colour " + std::to_string(ci) +
               ", which a layer cannot have, made colour 7",
           r.line, r.handle);
    ci = ci < 0 ? -7 : 7;
  }
  if (rgb >= 0) l->setColor(Color::fromRgb(Rgb::fromPacked(std::uint32_t(rgb)), std::abs(ci)));
  else l->setColor(Color::fromIndex(std::abs(ci)));
  const ObjectId id = storeRecord(r, standard, std::move(fresh), d_.layerTable);
  tableXData(id, r);
  keepExtras(id, r, {2, 70, 62, 420, 6, 290, 370});
  layers_[foldName(name)] = id;
  layerHits_.clear();
}

void Reader::linetypeRecord(const Record& r, const std::wstring& name) {
  if (!isReadableSymbolName(name)) failAt(r.line, r.handle, "invalid linetype name \"" + shownName(name) + "\"");
  ObjectId id = namesEqual(name, L"ByBlock") ? d_.byBlockLt : namesEqual(name, L"ByLayer") ? d_.byLayerLt
              : namesEqual(name, kContinuous) ? d_.continuous : ObjectId();
  if (!id.isNull()) {
    if (r.handle) rekey(id, r.handle);
  } else {
    if (linetypes_.count(foldName(name))) failAt(r.line, r.handle, "duplicate linetype \"" + shownName(name) + "\"");
    auto rec = std::make_unique<LinetypeRecord>();
    Database::Impl::setNameRaw(*rec, name);
    std::vector<double> dashes;
    for (const auto& x : r.tags) {
      if (x.code == 3) rec->setDescription(wtext(x, "linetype description", r.handle));
      else if (x.code == 49) dashes.push_back(num(x));
    }
    rec->setDashes(dashes);
    id = place(std::move(rec), r, d_.linetypeTable);
    static_cast<SymbolTable*>(d_.slot(d_.linetypeTable)->obj.get())->recordsMutable().push_back(id);
    // The pattern as the file gives it: its flags, alignment, length and the
    // elements of each dash (texts and shapes with their style, scale,
    // rotation and offsets), written back while the dashes stay as read.
    keepExtras(id, r, {2, 3});
  }
  tableXData(id, r);
  linetypes_[foldName(name)] = id;
}

// The record of a shape file (unnamed, flag 1), which complex linetypes name
// by handle and shapes need for their file: kept as read. One without a
// handle (a file before handles) is given a new one when the file's are
// known (finish).
void Reader::shapeStyleRecord(const Record& r) {
  if (r.handle) reserveHandle(r.handle);
  FileKeep::Record& k = d_.keep.shapeStyles.emplace_back(FileKeep::Record{"STYLE", {}});
  k.tags.reserve(r.tags.size() + r.xdata.size() + 1);
  k.tags.push_back({5, r.handle ? Handle(r.handle).textUtf8() : std::string()});
  for (const Tag& t : r.tags) k.tags.push_back(kept(t));
  for (const Tag& t : r.xdata) k.tags.push_back(kept(t));
}

void Reader::styleRecord(const Record& r, const std::wstring& name, int flags) {
  if (name.empty()) {
    if (flags & 1) shapeStyleRecord(r);
    else notice("a STYLE record without a name was dropped", r.line, r.handle);
    return;
  }
  const ObjectId standard = namesEqual(name, kStandardStyle) ? d_.standardStyle : ObjectId();
  std::unique_ptr<TextStyleRecord> fresh;
  TextStyleRecord* s = openRecord(r, name, standard, styles_, "text style", fresh);
  for (const auto& x : r.tags) {
    switch (x.code) {
      case 40: s->setTextSize(std::max(0.0, num(x))); break;
      case 41: if (num(x) > 0) s->setXScale(num(x)); break;
      case 50: s->setObliquingAngle(num(x) * kDegToRad); break;
      case 3: s->setFileName(wtext(x, "font file", r.handle)); break;
      case 4: s->setBigFontFileName(wtext(x, "big font file", r.handle)); break;
      default: break;
    }
  }
  // The font, from our own application's data, is the style's; the data of
  // other applications (an annotative flag, an add-on's settings) is kept.
  Record others;
  others.handle = r.handle;
  others.line = r.line;
  for (std::size_t i = 0; i < r.xdata.size(); ++i) {
    if (r.xdata[i].code == 1001 && r.xdata[i].value == "ACAD" && i + 1 < r.xdata.size() && r.xdata[i + 1].code == 1000 &&
        (i + 2 == r.xdata.size() || r.xdata[i + 2].code == 1001 ||
         (r.xdata[i + 2].code == 1071 && (i + 3 == r.xdata.size() || r.xdata[i + 3].code == 1001)))) {
      int bits = 0;
      if (i + 2 < r.xdata.size() && r.xdata[i + 2].code == 1071) bits = inum32(r.xdata[i + 2]);
      s->setFont(wtext(r.xdata[i + 1], "font face", r.handle), (bits & 0x2000000) != 0, (bits & 0x1000000) != 0,
                 (bits >> 8) & 0xFF, bits & 0xFF);
      i += i + 2 < r.xdata.size() && r.xdata[i + 2].code == 1071 ? 2 : 1;
      continue;
    }
    others.xdata.push_back(r.xdata[i]);
  }
  const ObjectId id = storeRecord(r, standard, std::move(fresh), d_.textStyleTable);
  tableXData(id, others);
  keepExtras(id, r, {2, 40, 41, 50, 3, 4});
  styles_[foldName(name)] = id;
  styleHits_.clear();
}

void Reader::appIdRecord(const Record& r, const std::wstring& name) {
  if (namesEqual(name, kShapeApp)) {
    d_.keep.shapeApp = r.handle;
    return;
  }
  if (!isReadableSymbolName(name)) failAt(r.line, r.handle, "invalid application name \"" + shownName(name) + "\"");
  ObjectId existing = db_.isRegApp(name) ? static_cast<SymbolTable*>(d_.slot(d_.regAppTable)->obj.get())->getAt(name) : ObjectId();
  if (!existing.isNull()) {
    if (r.handle) rekey(existing, r.handle);
    tableXData(existing, r);
    return;
  }
  auto rec = std::make_unique<RegAppRecord>();
  Database::Impl::setNameRaw(*rec, name);
  ObjectId id = place(std::move(rec), r, d_.regAppTable);
  static_cast<SymbolTable*>(d_.slot(d_.regAppTable)->obj.get())->recordsMutable().push_back(id);
  tableXData(id, r);
}

void Reader::blockRecordEntry(const Record& r, const std::wstring& name) {
  if (!isReadableSymbolName(name)) failAt(r.line, r.handle, "invalid block name \"" + shownName(name) + "\"");
  ObjectId id = namesEqual(name, kModelSpace) ? d_.modelSpace : namesEqual(name, kPaperSpace) ? d_.paperSpace : ObjectId();
  if (!id.isNull()) {
    if (r.handle) rekey(id, r.handle);
  } else {
    if (blocks_.count(foldName(name))) failAt(r.line, r.handle, "duplicate block \"" + shownName(name) + "\"");
    auto rec = std::make_unique<BlockRecord>();
    Database::Impl::setNameRaw(*rec, name);
    id = place(std::move(rec), r, d_.blockTable);
    static_cast<SymbolTable*>(d_.slot(d_.blockTable)->obj.get())->recordsMutable().push_back(id);
  }
  tableXData(id, r);
  keepExtras(id, r, {2});
  blocks_[foldName(name)] = id;
  if (!r.handle) {
    std::uint64_t layout = 0;
    for (const auto& x : r.tags)
      if (x.code == 340) layout = hnum(x);
    handlelessBySlot_[slotIndexOf(id)] = handleless_.size();
    handleless_.push_back({id, 0, layout, r.line});
  }
}

// The group of a LAYOUT that names its block record (the 330 of its own
// part), or null.
RawTag* Reader::layoutPointer(std::uint64_t layout) {
  const ObjectId at = byFileHandle_.find(layout);
  if (at.isNull()) return nullptr;
  auto* u = cast<UnknownObject>(d_.slot(at)->obj.get());
  if (!u || u->dxfType != "LAYOUT") return nullptr;
  bool own = false;
  for (auto& t : u->tags) {
    if (t.code == 100) own = t.value == "AcDbLayout";
    else if (own && t.code == 330) return &t;
  }
  return nullptr;
}

// A block record without a handle takes the one its BLOCK or its layout
// names for it, so that every pointer of the file finds it. One that number
// cannot be (another record holds it, or nothing names one) is numbered
// with the new records, and its layout is pointed at it (relinkLayouts).
void Reader::giveRecordHandles() {
  for (const auto& h : handleless_) {
    std::uint64_t named = h.blockOwner;
    if (const RawTag* back = named ? nullptr : layoutPointer(h.layout))
      if (auto v = Handle::parse(back->value)) named = v->value;
    if (named && !byFileHandle_.contains(named) && !rawHandles_.count(named)) {
      rekey(h.id, named);
      notice("block record without a handle given the one its block or layout names", h.line, named);
    }
  }
}

// A layout of a block record that had no handle, whose pointer back names
// no block record, names the record again.
void Reader::relinkLayouts() {
  for (const auto& h : handleless_) {
    RawTag* back = h.layout ? layoutPointer(h.layout) : nullptr;
    if (!back) continue;
    auto v = Handle::parse(back->value);
    const ObjectId named = v ? byFileHandle_.find(v->value) : ObjectId();
    if (!named.isNull() && d_.slot(named)->obj->kind() == Kind::BlockRecord) continue;
    back->value = h.id.handle().textUtf8();
    notice("block record without a handle given a new one, which its layout now names", h.line,
           h.id.handle().value);
  }
}

void Reader::applyXData(DbObject& o, const Record& r, ValueChain* shape) {
  if (r.xdata.empty()) return;
  ValueChain chain = xdataChain(r, shape);
  if (!chain.empty()) {
    // Stored as read: the per-object limits guard the program's own writes.
    DbObject::Internal::xdata(o) = std::move(chain);
  }
}

ValueChain Reader::xdataChain(const Record& r, ValueChain* shape) {
  // One value per group, a point's y and z groups folded into its x: the chain
  // is kept with the object, so it is sized exactly.
  std::size_t values = 0;
  for (const Tag& t : r.xdata) values += !(t.code >= 1020 && t.code <= 1033);
  ValueChain chain;
  chain.reserve(values);
  ValueChain* target = &chain;
  for (std::size_t i = 0; i < r.xdata.size(); ++i) {
    const Tag& t = r.xdata[i];
    if (t.code == 1001) {
      const SharedText* known = knownApp(t.value);
      SharedText app = known ? *known : appNameText(wname(t, "application", r.handle));
      // Only other applications are kept among the known ones.
      bool isShape = !known && namesEqual(app.str(), kShapeApp);
      target = isShape ? shape : &chain;
      if (!target) { target = nullptr; continue; }
      target->emplace_back(1001, app);
      if (!isShape && !known) {
        if (!db_.isRegApp(app.str())) {
          if (db_.registerApp(app.str()) != Status::Ok) {
            // A name no user could type, kept as the file wrote it.
            if (!isReadableSymbolName(app.str())) fail("invalid application name in extended data");
            auto rec = std::make_unique<RegAppRecord>();
            Database::Impl::setNameRaw(*rec, app.str());
            Record made;
            made.type = "APPID";
            const ObjectId id = place(std::move(rec), made, d_.regAppTable);
            static_cast<SymbolTable*>(d_.slot(d_.regAppTable)->obj.get())->recordsMutable().push_back(id);
            d_.slot(id)->writer = false;
            ++d_.regAppChanges;
          }
          notice("application \"" + shownName(app.str()) + "\" was not registered and was added", t.line, r.handle);
        }
        knownApps_.emplace(std::string(t.value), app);
      }
      continue;
    }
    if (!target) continue;
    if (t.code >= 1010 && t.code <= 1013) {
      Point3d p{num(t), 0, 0};
      if (i + 1 < r.xdata.size() && r.xdata[i + 1].code == t.code + 10) p.y = num(r.xdata[++i]);
      if (i + 1 < r.xdata.size() && r.xdata[i + 1].code == t.code + 20) p.z = num(r.xdata[++i]);
      target->emplace_back(t.code, p);
    } else if (t.code >= 1040 && t.code <= 1042) {
      target->emplace_back(t.code, num(t));
    } else if (t.code == 1070 || t.code == 1071) {
      target->emplace_back(t.code, std::int64_t(inum(t)));
    } else if (t.code >= 1000 && t.code <= 1005) {
      if (t.code == 1005)
        if (auto h = Handle::parse(t.value)) noteReference(h->value);
      target->emplace_back(t.code, sharedText(t, "extended data", r.handle));
    } else {
      notice("extended data group " + std::to_string(t.code) + " skipped", t.line, r.handle);
    }
  }
  return chain;
}

void Reader::common(Entity& e, const Record& r) {
  Tag layerTag{8, std::uint32_t(r.line), "0"};
  std::optional<int> index;
  long long rgb = -1;
  for (const auto& t : r.tags) {
    switch (t.code) {
      case 8: layerTag = t; break;
      case 6: DbObject::Internal::setLinetypeRaw(e, wname(t, "linetype", r.handle)); break;
      case 62: index = inum32(t); break;
      case 420: rgb = inum(t); break;
      case 370: DbObject::Internal::setLineWeightRaw(e, inum32(t)); break;
      case 48: if (num(t) > 0) DbObject::Internal::setLtScaleRaw(e, num(t)); break;
      case 60: DbObject::Internal::setVisibleRaw(e, inum(t) == 0); break;
      default: break;
    }
  }
  if (rgb >= 0) DbObject::Internal::setColorRaw(e, Color::fromRgb(Rgb::fromPacked(std::uint32_t(rgb)), index.value_or(0)));
  else if (index) DbObject::Internal::setColorRaw(e, Color::fromIndex(*index));
  // Runs of entities on one layer are common: the last lookup is kept.
  if (layerTag.value != lastLayerRaw_ || lastLayerId_.isNull()) {
    if (const ObjectId* hit = layerHits_.find(layerTag.value)) {
      lastLayerId_ = *hit;
    } else {
      const std::size_t before = noticesGiven_;
      lastLayerId_ = layerFor(wname(layerTag, "layer", r.handle), layerTag.line, r.handle);
      if (noticesGiven_ == before) layerHits_.add(layerTag.value, lastLayerId_);
    }
    lastLayerRaw_.assign(layerTag.value);
  }
  DbObject::Internal::layerId(e) = lastLayerId_;
}

// Collects the 10/20/30-style points of a record's tags.
struct Pts {
  explicit Pts(const TagList& tags) : tags_(tags) {}
  const TagList& tags_;
};

std::unique_ptr<Entity> Reader::entity(Record& r, std::vector<std::unique_ptr<Attribute>>* attrs) {
  if (attrs) {  // an entity of its own, not an attribute read inside one
    subs_.clear();
    extras_.clear();
    ocsRead_.reset();
    whole_.reset();
    wholeLoss_.clear();
    buildingOk_ = false;
    noticesBefore_ = noticesGiven_;
  }
  readRecord(r);
  Fields f{*this, r, attrs};
  f.index(attrs ? entityFields_ : innerFields_);
  if (const EntityKind* k = kindForType(r.type)) {
    auto e = k->read(f);
    // A record its kind repaired is written as repaired.
    if (whole_ && noticesGiven_ != noticesBefore_) whole_.reset();
    return e;
  }
  auto u = std::make_unique<UnknownEntity>();
  u->dxfType = r.type;
  for (const auto& t : r.tags) u->tags.push_back(kept(t));
  ++unknownCount_;
  ++skipped_[r.type];
  unknownTypes_.insert(r.type);
  return u;
}

void Reader::beginWhole(const Record& r) {
  building_.text.clear();
  building_.holes.clear();
  building_.paper = false;
  buildingOk_ = true;
  keepRecord(r.type, r, true);
}

void Reader::keepSub(const char* type, const Record& sub) {
  if (buildingOk_) keepRecord(type, sub, false);
}

// One record: its type, the head the drawing gives, its groups but for the
// last layer and linetype (those the reader took), given by the drawing
// too; the entity's own extended data after its groups.
void Reader::keepRecord(std::string_view type, const Record& r, bool own) {
  using Fill = FileKeep::Whole::Fill;
  FileKeep::Whole& w = building_;
  groupText(w.text, 0, type);
  w.holes.push_back({std::uint32_t(w.text.size()), own ? Fill::Head : Fill::SubHead});
  const Tag *layer = nullptr, *linetype = nullptr;
  for (const Tag& t : r.tags) {
    if (t.code == 8) layer = &t;
    else if (t.code == 6 && own) linetype = &t;
  }
  std::string decoded;
  try {
    for (const Tag& t : r.tags) {
      if (&t == layer || &t == linetype) {
        w.holes.push_back({std::uint32_t(w.text.size()), &t == layer ? Fill::Layer : Fill::Linetype});
        continue;
      }
      if (valueTypeOf(t.code) == ValueType::Handle) {
        buildingOk_ = false;
        return;
      }
      groupText(w.text, t.code, keptValue(t, decoded));
      if (own && t.code == 67 && inum(t) == 1) w.paper = true;
    }
  } catch (const BadFile&) {
    buildingOk_ = false;  // a group the model does not read, whose value is not what its code says
    return;
  }
  if (own) w.holes.push_back({std::uint32_t(w.text.size()), Fill::XData});
  if (w.text.size() >= std::numeric_limits<std::uint32_t>::max()) buildingOk_ = false;
}

void Reader::keepWhole(std::string lost) {
  wholeLoss_ = std::move(lost);
  if (!buildingOk_) return;
  buildingOk_ = false;
  whole_ = std::move(building_);
  building_ = FileKeep::Whole();
  if (whole_->text.capacity() > whole_->text.size() + whole_->text.size() / 8) whole_->text.shrink_to_fit();
  whole_->holes.shrink_to_fit();
}

void Reader::appendTo(ObjectId block, std::unique_ptr<Entity> e, const Record& r,
                      std::vector<std::unique_ptr<Attribute>>* attrs) {
  common(*e, r);
  ValueChain shape;
  applyXData(*e, r, &shape);
  // Our markers: a kind written as a viewer-friendly stand-in.
  bool marked = false;
  if (shape.size() >= 2)
    if (const EntityKind* k = kindForMarker(shape[1].str())) {
      e = k->fromMarker(*this, std::move(e), shape);
      marked = true;
    }
  bool isInsert = e->kind() == Kind::BlockReference;
  bool isImage = e->kind() == Kind::RasterImage;
  bool isHatch = e->kind() == Kind::Hatch;
  ObjectId id = place(std::move(e), r, block);
  static_cast<BlockRecord*>(d_.slot(block)->obj.get())->entitiesMutable().push_back(id);
  if (!subs_.empty()) {
    d_.keep.subHandles[slotIndexOf(id)] = subs_;
    subs_.clear();
  }
  if (!extras_.empty()) d_.keep.recordExtras[slotIndexOf(id)] = std::move(extras_);
  extras_.clear();
  if (ocsRead_) d_.keep.ocs[slotIndexOf(id)] = *ocsRead_;
  ocsRead_.reset();
  if (whole_ && !marked) {
    d_.keep.whole[slotIndexOf(id)] = std::move(*whole_);
  } else if (!wholeLoss_.empty()) {
    notice(wholeLoss_, r.line, r.handle);
  }
  whole_.reset();
  wholeLoss_.clear();
  if (isInsert) {
    insertRefs_.back().ref = id;
    if (attrs) {
      auto* br = static_cast<BlockReference*>(d_.slot(id)->obj.get());
      for (std::size_t k = 0; k < attrs->size(); ++k) {
        Record ar;
        ar.type = "ATTRIB";
        ar.handle = attrHandles_[k];
        ar.xdict = attrXdicts_[k];
        ObjectId aid = place(std::move((*attrs)[k]), ar, id);
        br->attributeIdsMutable().push_back(aid);
        if (k < attrOcs_.size() && attrOcs_[k]) d_.keep.ocs[slotIndexOf(aid)] = *attrOcs_[k];
      }
      attrs->clear();
    }
  }
  attrHandles_.clear();
  attrXdicts_.clear();
  attrOcs_.clear();
  if (isImage && !imageRefs_.empty() && imageRefs_.back().img.isNull()) imageRefs_.back().img = id;
  if (isHatch)
    for (auto& hr : hatchRefs_)
      if (hr.hatch.isNull()) hr.hatch = id;
}

void Reader::entitiesSection() {
  Tag t;
  std::vector<std::unique_ptr<Attribute>> attrs;
  Record r;  // reused: its vectors keep their capacity
  while (tok_.next(t)) {
    if (t.code != 0) fail("an entity was expected");
    if (t.value == "ENDSEC") return;
    r.type.assign(t.value);
    auto e = entity(r, &attrs);
    if (!e) continue;
    bool paper = false;
    for (const auto& x : r.tags)
      if (x.code == 67 && inum(x) == 1) paper = true;
    appendTo(paper ? d_.paperSpace : d_.modelSpace, std::move(e), r, &attrs);
  }
  fail("the file ends inside the entities");
}

void Reader::blocksSection() {
  Tag t;
  std::vector<std::unique_ptr<Attribute>> attrs;
  ObjectId current;
  Record r;  // reused: its vectors keep their capacity
  while (tok_.next(t)) {
    if (t.code != 0) fail("a block was expected");
    if (t.value == "ENDSEC") return;
    r.type.assign(t.value);
    if (t.value == "BLOCK") {
      readRecord(r);
      if (!structured_ && namesByHandle(r)) setStructured();
      std::wstring name;
      Point3d base;
      std::wstring comments;
      for (const auto& x : r.tags) {
        if (x.code == 2) name = wname(x, "block", r.handle);
        else if (x.code == 10) base.x = num(x);
        else if (x.code == 20) base.y = num(x);
        else if (x.code == 30) base.z = num(x);
        else if (x.code == 4) comments = wtext(x, "block comments", r.handle);
      }
      if (!isReadableSymbolName(name)) fail("invalid block name \"" + shownName(name) + "\"");
      auto it = blocks_.find(foldName(name));
      if (it == blocks_.end()) {
        auto rec = std::make_unique<BlockRecord>();
        Database::Impl::setNameRaw(*rec, name);
        Record br;
        br.type = "BLOCK_RECORD";
        ObjectId id = place(std::move(rec), br, d_.blockTable);
        static_cast<SymbolTable*>(d_.slot(d_.blockTable)->obj.get())->recordsMutable().push_back(id);
        it = blocks_.emplace(foldName(name), id).first;
      }
      current = it->second;
      if (r.owner)
        if (auto h = handlelessBySlot_.find(slotIndexOf(current)); h != handlelessBySlot_.end())
          handleless_[h->second].blockOwner = r.owner;
      auto* b = static_cast<BlockRecord*>(d_.slot(current)->obj.get());
      b->setOrigin(base);
      b->setComments(comments);
      d_.keep.subHandles[slotIndexOf(current)] = {r.handle, 0};
      if (!r.xdata.empty()) {
        if (ValueChain x = xdataChain(r, nullptr); !x.empty()) d_.keep.blockXData[slotIndexOf(current)] = std::move(x);
      }
      continue;
    }
    if (t.value == "ENDBLK") {
      readRecord(r);
      if (!structured_ && namesByHandle(r)) setStructured();
      if (!current.isNull()) d_.keep.subHandles[slotIndexOf(current)].resize(2);
      if (!current.isNull()) d_.keep.subHandles[slotIndexOf(current)][1] = r.handle;
      current = {};
      continue;
    }
    if (current.isNull()) {
      // It belongs to no block: dropped, as a careful reader drops it.
      readRecord(r);
      notice("an entity outside any block was dropped", r.line, r.handle);
      continue;
    }
    auto e = entity(r, &attrs);
    if (!e) continue;
    appendTo(current, std::move(e), r, &attrs);
  }
  fail("the file ends inside the blocks");
}

std::unique_ptr<DbObject> Reader::object(Record& r, ObjectId&) {
  readRecord(r, r.type != "DICTIONARY" && r.type != "IMAGEDEF");
  if (r.type == "DICTIONARY") {
    auto d = std::make_unique<Dictionary>();
    return d;
  }
  if (r.type == "XRECORD") {
    auto x = std::make_unique<Xrecord>();
    ValueChain chain;
    const auto& T = r.tags;
    std::size_t i = 0;
    // Data follows the subclass marker and the cloning flag.
    while (i < T.size() && !(T[i].code == 100 && T[i].value == "AcDbXrecord")) ++i;
    i = i < T.size() ? i + 1 : 0;  // a file without the marker: data from the start
    if (i < T.size() && T[i].code == 280) ++i;
    for (; i < T.size(); ++i) {
      const Tag& t = T[i];
      ValueType vt = valueTypeOf(t.code);
      switch (vt) {
        case ValueType::Point: {
          Point3d p{num(t), 0, 0};
          if (i + 1 < T.size() && T[i + 1].code == t.code + 10) p.y = num(T[++i]);
          if (i + 1 < T.size() && T[i + 1].code == t.code + 20) p.z = num(T[++i]);
          chain.emplace_back(t.code, p);
          break;
        }
        case ValueType::Real: chain.emplace_back(t.code, num(t)); break;
        case ValueType::Int: chain.emplace_back(t.code, std::int64_t(inum(t))); break;
        case ValueType::String:
        case ValueType::Handle:
          if (auto h = Handle::parse(t.value)) noteReference(h->value);
          chain.emplace_back(t.code, sharedText(t, "xrecord", r.handle));
          break;
        case ValueType::None:
          notice("xrecord group " + std::to_string(t.code) + " skipped", t.line, r.handle);
          break;
      }
    }
    if (x->setFromRbChain(chain) != Status::Ok)
      throw BadFile{at(r.line, r.handle) + "an xrecord holds a group that would end its record"};
    return x;
  }
  if (r.type == "IMAGEDEF") {
    auto def = std::make_unique<RasterImageDef>();
    double sx = 1, sy = 1, rx = 1, ry = 1;
    for (const auto& t : r.tags) {
      switch (t.code) {
        case 1: def->setSourceFileName(wtext(t, "image file", r.handle)); break;
        case 10: sx = num(t); break;
        case 20: sy = num(t); break;
        case 11: rx = num(t); break;
        case 21: ry = num(t); break;
        default: break;
      }
    }
    if (sx > 0 && sy > 0) def->setSize({sx, sy});
    def->setResolution({rx, ry});
    return def;
  }
  auto u = std::make_unique<UnknownObject>();
  u->dxfType = r.type;
  u->tags.reserve(r.tags.size());
  for (const auto& t : r.tags) {
    if (t.code != 5 && t.code != 105) {
      u->tags.push_back(kept(t));
      continue;
    }
    // The record's own handle is read already: a 5 group after it is the
    // object's own data (a text, as in a filter's "*"), kept as it stands.
    Tag text = t;
    text.code = 1;
    u->tags.push_back({t.code, kept(text).value});
  }
  return u;
}

void Reader::objectsSection() {
  Tag t;
  Record r;  // reused: its vectors keep their capacity
  while (tok_.next(t)) {
    if (t.code != 0) fail("an object was expected");
    if (t.value == "ENDSEC") return;
    r.type.assign(t.value);
    if (!structured_) setStructured();  // objects are owned, and dictionaries name them, by handle
    ObjectId dummy;
    auto o = object(r, dummy);
    bool loaded = false;
    if (r.type == "IMAGEDEF")
      for (const auto& x : r.tags) if (x.code == 280 && inum(x) != 0) loaded = true;
    if (auto* def = cast<RasterImageDef>(o.get())) def->markLoaded(loaded);
    ObjectId id;
    if (!nodSeen_ && r.type == "DICTIONARY") {
      // The named objects dictionary.
      id = d_.nod;
      if (r.handle) rekey(id, r.handle);
      if (r.xdict) xdictRefs_.push_back({id, r.xdict, r.line});
    } else {
      id = place(std::move(o), r, ObjectId());
      if (r.owner) ownerRefs_.push_back({id, r.owner});
    }
    nodSeen_ = true;
    applyXData(*d_.slot(id)->obj, r, nullptr);
    if (r.type == "DICTIONARY") {
      std::wstring key;
      for (const auto& x : r.tags) {
        if (x.code == 3) key = wtext(x, "dictionary key", r.handle);
        else if ((x.code == 350 || x.code == 360) && !key.empty()) {
          dictRefs_.push_back({id, key, hnum(x), x.line});
          key.clear();
        }
      }
    }
  }
  fail("the file ends inside the objects");
}

void Reader::resolveOwnership() {
  auto resolve = [&](std::uint64_t h) -> ObjectId {
    return byFileHandle_.find(h);
  };
  std::unordered_map<std::uint32_t, std::uint64_t> fileOwner;  // object -> the owner handle it names
  for (const auto& ref : ownerRefs_) fileOwner[slotIndexOf(ref.obj)] = ref.h;
  std::unordered_set<std::uint32_t> owned;
  auto ownable = [&](ObjectId target) {
    Kind k = d_.slot(target)->obj->kind();
    return target != d_.nod &&
           (k == Kind::Dictionary || k == Kind::Xrecord || k == Kind::RasterImageDef || k == Kind::UnknownObject);
  };
  // True when the target names its claimant as owner in the file.
  auto ownClaim = [&](ObjectId target, ObjectId claimant) {
    auto it = fileOwner.find(slotIndexOf(target));
    return it != fileOwner.end() && it->second == claimant.handle().value;
  };
  struct Claim {
    ObjectId target;
    bool keep = false;
  };
  std::vector<Claim> entryClaims(dictRefs_.size()), xdictClaims(xdictRefs_.size());
  for (std::size_t i = 0; i < dictRefs_.size(); ++i) {
    const auto& ref = dictRefs_[i];
    ObjectId target = resolve(ref.h);
    std::string key = shownName(ref.key);
    if (target.isNull()) notice("dictionary entry \"" + key + "\" points at nothing and was dropped", ref.line, ref.dict.handle().value);
    else if (target == ref.dict || !ownable(target))
      notice("dictionary entry \"" + key + "\" names an object no dictionary may own and was dropped", ref.line,
             ref.dict.handle().value);
    else entryClaims[i].target = target;
  }
  for (std::size_t i = 0; i < xdictRefs_.size(); ++i) {
    const auto& ref = xdictRefs_[i];
    ObjectId target = resolve(ref.h);
    if (target.isNull() || target == ref.obj || !ownable(target) || d_.slot(target)->obj->kind() != Kind::Dictionary)
      notice("an extension dictionary reference was dropped", ref.line, ref.obj.handle().value);
    else xdictClaims[i].target = target;
  }
  // Claims the file confirms from the owned side first, then the others in file order.
  auto take = [&](Claim& c, ObjectId claimant, bool confirmedOnly) {
    if (c.target.isNull() || c.keep) return;
    if (confirmedOnly && !ownClaim(c.target, claimant)) return;
    if (owned.insert(slotIndexOf(c.target)).second) c.keep = true;
  };
  for (bool confirmedOnly : {true, false}) {
    for (std::size_t i = 0; i < xdictRefs_.size(); ++i) take(xdictClaims[i], xdictRefs_[i].obj, confirmedOnly);
    for (std::size_t i = 0; i < dictRefs_.size(); ++i) take(entryClaims[i], dictRefs_[i].dict, confirmedOnly);
  }
  for (std::size_t i = 0; i < dictRefs_.size(); ++i) {
    const auto& ref = dictRefs_[i];
    const Claim& c = entryClaims[i];
    if (c.target.isNull()) continue;
    if (!c.keep) {
      notice("dictionary entry \"" + shownName(ref.key) + "\" names an object owned elsewhere and was dropped", ref.line,
             ref.dict.handle().value);
      continue;
    }
    auto* d = static_cast<Dictionary*>(d_.slot(ref.dict)->obj.get());
    d->entriesMutable().push_back({ref.key, c.target});
    DbObject::Internal::setOwner(*d_.slot(c.target)->obj, ref.dict);
  }
  for (std::size_t i = 0; i < xdictRefs_.size(); ++i) {
    const Claim& c = xdictClaims[i];
    if (c.target.isNull()) continue;
    if (!c.keep) {
      notice("an extension dictionary owned elsewhere was dropped", xdictRefs_[i].line, xdictRefs_[i].obj.handle().value);
      continue;
    }
    DbObject::Internal::setExtDict(*d_.slot(xdictRefs_[i].obj)->obj, c.target);
    DbObject::Internal::setOwner(*d_.slot(c.target)->obj, xdictRefs_[i].obj);
  }
  // Other objects keep the owner they name, when it exists.
  for (const auto& ref : ownerRefs_) {
    if (owned.count(slotIndexOf(ref.obj))) continue;
    ObjectId o = resolve(ref.h);
    if (!o.isNull()) DbObject::Internal::setOwner(*d_.slot(ref.obj)->obj, o);
  }
}

// The record a reference from `from` to handle h means: the one that has
// it, or of several records that had it in the file, the one nearest the
// record that names it; of two as near, the later (a leader's text follows
// the leader, as it is made after it).
ObjectId Reader::meant(std::uint64_t h, ObjectId from) const {
  const auto it = sharedHandles_.find(h);
  if (it == sharedHandles_.end() || from.isNull()) return byFileHandle_.find(h);
  ObjectId best;
  std::uint32_t bestGap = ~std::uint32_t(0);
  const std::uint32_t at = slotIndexOf(from);
  for (const ObjectId o : it->second) {
    if (o == from) continue;
    const std::uint32_t i = slotIndexOf(o), gap = i > at ? i - at : at - i;
    if (gap <= bestGap) {
      best = o;
      bestGap = gap;
    }
  }
  return best;
}

// The references kept records give (a LEADER's annotation and other
// pointer groups) to a handle several records had, pointed at the record
// each means, by the number it now has: a record given a fresh number is
// named by it, and the one that kept the number by the reference no more.
void Reader::resolveSharedHandles() {
  for (std::uint32_t i = 0; i < d_.slots.size(); ++i) {
    Slot& s = d_.slots[i];
    auto* u = s.vanished ? nullptr : cast<UnknownEntity>(s.obj.get());
    if (!u) continue;
    for (RawTag& t : u->tags) {
      if (t.code == 5 || t.code == 105 || valueTypeOf(t.code) != ValueType::Handle) continue;
      const auto h = Handle::parse(t.value);
      if (!h || !sharedHandles_.count(h->value)) continue;
      const ObjectId o = meant(h->value, d_.idOf(i));
      if (o.isNull() || o.handle().value == h->value) continue;
      const std::string now = o.handle().textUtf8();
      notices_.push_back("handle " + s.handle.textUtf8() + ": group " + std::to_string(t.code) + " names " + t.value +
                         ", which several records had; it names the nearest of them, now " + now);
      t.value = now;
    }
  }
}

void Reader::finish() {
  resolveOwnership();
  for (const auto& ref : insertRefs_) {
    if (ref.ref.isNull()) continue;
    auto it = blocks_.find(foldName(ref.name));
    ObjectId b;
    if (it == blocks_.end()) {
      if (!isReadableSymbolName(ref.name)) fail("an INSERT names an invalid block");
      auto rec = std::make_unique<BlockRecord>();
      Database::Impl::setNameRaw(*rec, ref.name);
      Record br;
      br.type = "BLOCK_RECORD";
      b = place(std::move(rec), br, d_.blockTable);
      static_cast<SymbolTable*>(d_.slot(d_.blockTable)->obj.get())->recordsMutable().push_back(b);
      blocks_[foldName(ref.name)] = b;
      notice("block \"" + shownName(ref.name) + "\" was missing and was added empty", ref.line, ref.ref.handle().value);
    } else {
      b = it->second;
    }
    static_cast<BlockReference*>(d_.slot(ref.ref)->obj.get())->blockIdMutable() = b;
  }
  for (const auto& ref : imageRefs_) {
    if (ref.img.isNull()) continue;
    ObjectId def = meant(ref.h, ref.img);
    if (def.isNull() || d_.slot(def)->obj->kind() != Kind::RasterImageDef) {
      notice("an image without its definition", ref.line, ref.img.handle().value);
      continue;
    }
    auto* im = static_cast<RasterImage*>(d_.slot(ref.img)->obj.get());
    Vector2d sz = im->imageSize();
    im->setImageDefId(def);
    im->setImageSize(sz);
  }
  for (const auto& ref : hatchRefs_) {
    if (ref.hatch.isNull()) continue;
    auto* h = static_cast<Hatch*>(d_.slot(ref.hatch)->obj.get());
    if (ref.loop >= h->loops().size()) continue;
    ObjectIdArray ids;
    for (auto hh : ref.hs) {
      ObjectId s = meant(hh, ref.hatch);
      if (!s.isNull()) ids.push_back(s);
    }
    h->loopsMutable()[ref.loop].sources = ids;
  }
  // Header values.
  if (!clayer_.empty()) {
    auto it = layers_.find(foldName(clayer_));
    if (it != layers_.end() && !static_cast<LayerRecord*>(d_.slot(it->second)->obj.get())->isFrozen()) d_.header.clayer = it->second;
  }
  if (!textstyle_.empty()) {
    auto it = styles_.find(foldName(textstyle_));
    if (it != styles_.end()) d_.header.textstyle = it->second;
  }
  if (!celtype_.empty()) {
    auto it = linetypes_.find(foldName(celtype_));
    if (it != linetypes_.end() && it->second != d_.byLayerLt) d_.header.celtype = it->second;
  }
  if (!dimtxsty_.empty() && styles_.count(foldName(dimtxsty_))) d_.header.dimtxsty = dimtxsty_;
  if (ltscale_ > 0) d_.header.ltscale = ltscale_;
  giveRecordHandles();
  // The handles of records written with others stay theirs when no record
  // of its own has them and they are not given twice.
  std::uint64_t next = std::max<std::uint64_t>(handseed_, 1);
  {
    std::unordered_set<std::uint64_t> seen;
    auto keep = [&](std::uint64_t& h) {
      if (!h) return;
      if (byFileHandle_.contains(h) || rawHandles_.count(h) || !seen.insert(h).second) h = 0;
      else next = std::max(next, above(h));
    };
    keep(d_.keep.shapeApp);
    for (auto& [slot, hs] : d_.keep.subHandles)
      for (auto& h : hs) keep(h);
  }
  // Standard objects the file did not name get numbers above the file's.
  byFileHandle_.forEach([&](std::uint64_t h, ObjectId) { next = std::max(next, above(h)); });
  for (std::uint64_t h : rawHandles_) next = std::max(next, above(h));
  next = std::max(next, referenced_);
  // A number no record of the file has: counting up from the seed, then,
  // once the top of the range is reached, the lowest free numbers.
  const bool nearTop = next == 0 || next > ~std::uint64_t(0) - (std::uint64_t(1) << 20);
  std::optional<std::unordered_set<std::uint64_t>> kept;
  std::uint64_t low = 1;
  auto held = [&](std::uint64_t h) {
    if (!kept) kept = d_.keep.handles();
    return h == 0 || byFileHandle_.contains(h) || rawHandles_.count(h) || d_.byHandle.contains(h) || kept->count(h);
  };
  auto number = [&]() -> std::uint64_t {
    if (!nearTop || (next != 0 && !held(next))) {
      const std::uint64_t h = next;
      next = above(h);
      return h;
    }
    while (held(low)) ++low;
    return low++;
  };
  for (std::uint32_t i = 0; i < d_.slots.size(); ++i) {
    Slot& s = d_.slots[i];
    if (s.vanished) continue;
    if (byFileHandle_.find(s.handle.value) != d_.idOf(i)) {
      if (d_.byHandle.find(s.handle.value) == i) d_.byHandle.erase(s.handle.value);
      s.handle = Handle(number());
      d_.byHandle.set(s.handle.value, i);
    }
  }
  for (auto& k : d_.keep.shapeStyles)
    if (k.tags.front().value.empty()) k.tags.front().value = Handle(number()).textUtf8();
  if (!merged_.empty()) followMerged();
  if (!arrows_.empty()) arrowBlocks();
  d_.nextHandle = next == 0 ? ~std::uint64_t(0) : next;
  if (!sharedHandles_.empty()) resolveSharedHandles();
  if (nearTop)
    notices_.push_back("the file's handles reach the top of their range: new records take the free numbers below");
  relinkLayouts();
  for (const auto& [type, n] : skipped_) {
    // Leaders are kept as they came too, but they are read: their arrows
    // and texts label what they point at, and they move and scale.
    if (unknownTypes_.count(type) && (type == "LEADER" || type == "MULTILEADER"))
      notices_.push_back(std::to_string(n) + " " + shown(type) +
                         " record(s) were kept as they are: their arrows and texts are read as labels");
    else
      notices_.push_back(std::to_string(n) + " " + shown(type) + " record(s) of a kind we do not model " +
                         (unknownTypes_.count(type) ? "were kept as they are" : "were skipped"));
  }
}

void Reader::flushNotices() {
  constexpr std::size_t kNamed = 8;  // the records named in a counted notice
  for (const auto& g : noticeGroups_) {
    if (g.where.size() == 1) {
      notices_.push_back(at(g.where[0].first, g.where[0].second) + g.kind);
      continue;
    }
    std::string m = g.kind + ", " + std::to_string(g.where.size()) + " times:";
    for (std::size_t i = 0; i < g.where.size() && i < kNamed; ++i) {
      const auto& [line, handle] = g.where[i];
      m += i ? ", " : " ";
      if (handle) m += Handle(handle).textUtf8() + " (line " + std::to_string(line) + ")";
      else m += "line " + std::to_string(line);
    }
    if (g.where.size() > kNamed) m += ", ...";
    notices_.push_back(std::move(m));
  }
  noticeGroups_.clear();
  noticeKinds_.clear();
}

void Reader::run() {
  for (auto& sl : d_.slots) sl.writer = true;  // the reader fills objects through their setters
  // A record takes a few hundred bytes of text: sizing the handle maps for
  // that up front spares rehashing them again and again while they grow.
  detectTextForm();
  std::size_t expected = tok_.size() / 256;
  byFileHandle_.reserve(expected);
  d_.byHandle.reserve(d_.byHandle.size() + expected);
  Tag t;
  bool sawEof = false;
  bool any = false;
  while (tok_.next(t)) {
    if (t.code == 999) continue;
    if (t.code != 0) fail("a section was expected");
    if (t.value == "EOF") { sawEof = true; break; }
    if (t.value != "SECTION") fail("a section was expected, found \"" + shown(t.value) + "\"");
    if (!tok_.next(t) || t.code != 2) fail("a section name was expected");
    any = true;
    const std::string name(Tokens::trimmedWord(t.value));
    if (name == "HEADER") header();
    else if (name == "TABLES") tables();
    else if (name == "BLOCKS") blocksSection();
    else if (name == "ENTITIES") entitiesSection();
    else if (name == "OBJECTS") objectsSection();
    else if (name == "CLASSES") classes();
    else skipSection();
  }
  if (!any) fail("not a drawing file");
  if (!sawEof) fail("the file is truncated (no EOF)");
  finish();
}

}  // namespace dxf

namespace {
// What a drawing file in a binary form is, and what the user can do about
// it; null for text.
const char* binaryDrawing(std::string_view text) {
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (text.starts_with("AC") && digit(2) && digit(3) && digit(4) && digit(5) &&
      (text.size() == 6 || (text[6] != '\n' && text[6] != '\r')))
    return "二进制DWG图形，请在CAD中另存为DXF";
  if (text.starts_with("AutoCAD Binary DXF")) return "二进制DXF图形，请在CAD中另存为文本(ASCII)格式的DXF";
  if (text.starts_with("AutoCAD DXB")) return "DXB二进制图形，请在CAD中导入后另存为DXF";
  return nullptr;
}
}  // namespace

Status readDxfInto(Database& db, std::string_view text, std::vector<std::string>& notices, std::string& error,
                   bool mapped) {
  if (const char* binary = binaryDrawing(text)) {
    error = binary;
    return Status::BadFile;
  }
  std::optional<dxf::Reader> r;
  try {
    r.emplace(db, text, notices, mapped);
    r->run();
    r->flushNotices();
    db.impl().textHash = r->tok_.contentHash();
  } catch (const dxf::BadFile& b) {
    error = b.message;
    if (r) r->flushNotices();
    return Status::BadFile;
  } catch (const std::exception& ex) {
    error = ex.what();
    return Status::BadFile;
  }
  // Every object starts closed.
  for (auto& s : db.impl().slots) {
    s.writer = false;
    s.readers = 0;
  }
  return Status::Ok;
}

}  // namespace cad
