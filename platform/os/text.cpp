// Text encodings and case mapping.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "platform/os/detail.h"
#include "platform/os/os.h"
#include "platform/os/utf8.h"

namespace os {

namespace {
thread_local std::string t_lastError;

std::mutex g_cpMutex;
std::string g_codePage = "GBK";

constexpr wchar_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at p[i] (of size bytes) into cp and answers its
// length in bytes; 0 when no well-formed sequence (shortest form, a scalar
// value) starts there.
[[gnu::always_inline]] inline size_t sequenceAt(const unsigned char* p, size_t size, size_t i, char32_t& cp) {
  const unsigned char c = p[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](size_t k) { return i + k < size && (p[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2) && !(c == 0xE0 && p[i + 1] < 0xA0) &&
      !(c == 0xED && p[i + 1] >= 0xA0)) {
    cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) && !(c == 0xF0 && p[i + 1] < 0x90) &&
      !(c == 0xF4 && p[i + 1] >= 0x90)) {
    cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
    return 4;
  }
  return 0;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The UTF-8 length of one wide character, without a branch: one byte, one
// more from U+0080, one more from U+0800, and one more for the planes above
// the first (U+10000..U+10FFFF); a value with no scalar (a surrogate, beyond
// U+10FFFF, a negative wchar_t) is U+FFFD, three bytes, which the sum gives too.
inline uint32_t utf8Bytes(wchar_t wc) {
  const uint32_t c = static_cast<uint32_t>(wc);
  return 1 + (c >= 0x80) + (c >= 0x800) + (c - 0x10000u <= 0xFFFFFu);
}

// The UTF-8 length of wide. The characters are summed in blocks of a fixed
// count, which the compiler turns into vector operations: a table's
// computation texts run to megabytes.
size_t utf8Size(std::wstring_view wide) {
  constexpr size_t kBlock = 64;
  const wchar_t* w = wide.data();
  const size_t size = wide.size();
  size_t n = 0, i = 0;
  for (; size - i >= kBlock; i += kBlock) {
    uint32_t block = 0;
    for (size_t k = 0; k < kBlock; ++k) block += utf8Bytes(w[i + k]);
    n += block;
  }
  for (; i < size; ++i) n += utf8Bytes(w[i]);
  return n;
}

// Whether a wide character takes three bytes: from U+0800 to U+FFFF, no
// surrogate (the Chinese of names, units and labels).
inline bool threeBytes(uint32_t c) { return c - 0x800u < 0xD800u - 0x800u || c - 0xE000u < 0x10000u - 0xE000u; }

// Writes the UTF-8 of wide at out (utf8Size(wide) bytes); answers its end.
// The texts of tables mix short runs of ASCII and of Chinese: each run is
// written in a loop of its own, so that a character is tested for its form
// once and not for every form before its own.
char* utf8At(std::wstring_view wide, char* out) {
  char* p = out;
  const wchar_t* w = wide.data();
  const wchar_t* const end = w + wide.size();
  while (w != end) {
    const uint32_t c = static_cast<uint32_t>(*w);
    if (c < 0x80) {
      // Plain ASCII (names, numbers, separators), four at a time while it lasts.
      while (end - w >= 4 && (static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) |
                              static_cast<uint32_t>(w[2]) | static_cast<uint32_t>(w[3])) < 0x80) {
        p[0] = static_cast<char>(w[0]);
        p[1] = static_cast<char>(w[1]);
        p[2] = static_cast<char>(w[2]);
        p[3] = static_cast<char>(w[3]);
        p += 4;
        w += 4;
      }
      while (w != end && static_cast<uint32_t>(*w) < 0x80) *p++ = static_cast<char>(*w++);
    } else if (threeBytes(c)) {
      uint32_t d = c;
      do {
        p[0] = static_cast<char>(0xE0 | (d >> 12));
        p[1] = static_cast<char>(0x80 | ((d >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (d & 0x3F));
        p += 3;
      } while (++w != end && threeBytes(d = static_cast<uint32_t>(*w)));
    } else {
      p = putUtf8(*w++, p);
    }
  }
  return p;
}

// Runs iconv over the whole input. With `lossy`, an undecodable input unit is
// skipped and `onBad` is appended to the output instead.
bool convert(const char* to, const char* from, std::string_view in, std::string& out,
             std::string_view onBad, bool* hadBad = nullptr) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    detail::setError(std::string("unknown encoding ") + from + " or " + to);
    return false;
  }
  out.clear();
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buf[4096];
  while (true) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t r = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft) : iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out.append(buf, outp - buf);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Flush any shift state, then stop.
        outp = buf;
        outLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &outp, &outLeft);
        out.append(buf, outp - buf);
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated tail): skip one unit and mark it.
    if (hadBad) *hadBad = true;
    out.append(onBad);
    size_t skip = 1;
    // Wide input is skipped a whole character at a time.
    if (std::string_view(from) == "WCHAR_T") skip = sizeof(wchar_t);
    if (skip > inLeft) skip = inLeft;
    inp += skip;
    inLeft -= skip;
    if (inLeft == 0) break;
  }
  iconv_close(cd);
  return true;
}

std::string wideBytes(std::wstring_view w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}
std::wstring fromWideBytes(const std::string& b) {
  return std::wstring(reinterpret_cast<const wchar_t*>(b.data()), b.size() / sizeof(wchar_t));
}
std::string replacementWide() {
  wchar_t r = kReplacement;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}
}  // namespace

namespace detail {
void setError(std::string message) { t_lastError = std::move(message); }
void clearError() { t_lastError.clear(); }
}  // namespace detail

const std::string& lastError() { return t_lastError; }

std::wstring fromUtf8(std::string_view s) {
  // At most one character a byte: decoded in place, then cut to size.
  std::wstring out(s.size(), L'\0');
  wchar_t* o = out.data();
  const unsigned char* p = bytesOf(s);
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const size_t len = sequenceAt(p, s.size(), i, cp);
    *o++ = len ? static_cast<wchar_t>(cp) : kReplacement;
    i += len ? len : 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

namespace {

// decodeUtf8 into a buffer that takes the whole text. The texts read from
// tables run to megabytes of ASCII and Chinese: runs of ASCII go eight bytes
// at a time, and a character of three bytes whose lead byte allows every
// continuation byte is decoded without the checks of the rarer forms.
std::optional<size_t> decodeWhole(const unsigned char* p, size_t size, wchar_t* out) {
  wchar_t* o = out;
  size_t i = 0;
  while (i < size) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      uint64_t block = 0;
      while (size - i >= 8 && (std::memcpy(&block, p + i, 8), (block & 0x8080808080808080ull) == 0)) {
        for (size_t k = 0; k < 8; ++k) o[k] = static_cast<wchar_t>(p[i + k]);
        o += 8;
        i += 8;
      }
      while (i < size && p[i] < 0x80) *o++ = static_cast<wchar_t>(p[i++]);
      continue;
    }
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && size - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      *o++ = static_cast<wchar_t>(((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu));
      i += 3;
      continue;
    }
    char32_t cp = 0;
    const size_t len = sequenceAt(p, size, i, cp);
    if (!len) return std::nullopt;
    *o++ = static_cast<wchar_t>(cp);
    i += len;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace

std::optional<size_t> decodeUtf8(std::string_view s, wchar_t* out, size_t capacity) {
  const unsigned char* p = bytesOf(s);
  // Every character takes one byte at least: the first capacity bytes, cut
  // where a character begins, fit the buffer and are decoded at once; the
  // rest, if any, is counted and written while there is room.
  size_t i = std::min(capacity, s.size());
  while (i > 0 && i < s.size() && (p[i] & 0xC0) == 0x80) --i;
  const std::optional<size_t> head = decodeWhole(p, i, out);
  if (!head) return std::nullopt;
  size_t n = *head;
  while (i < s.size()) {
    char32_t cp = p[i];
    size_t len = 1;
    if (cp >= 0x80 && !(len = sequenceAt(p, s.size(), i, cp))) return std::nullopt;
    if (n < capacity) out[n] = static_cast<wchar_t>(cp);
    ++n;
    i += len;
  }
  return n;
}

std::string toUtf8(std::wstring_view w) {
  std::string out;
  toUtf8Into(w, out);
  return out;
}

void toUtf8Into(std::wstring_view wide, std::string& out) {
  // Most texts (names, numbers, a line of a formula) are short: they are
  // written once onto the stack, at most four bytes a character, and copied.
  constexpr size_t kShort = 64;
  if (wide.size() <= kShort) {
    char buf[kShort * 4];
    out.assign(buf, utf8At(wide, buf));
    return;
  }
  // Every table write passes here: the text is measured first, so that a
  // text of many megabytes takes no more room than its own bytes. Room that
  // must grow is taken anew, not copied: the old bytes are overwritten.
  const size_t n = utf8Size(wide);
  if (out.capacity() < n) {
    std::string().swap(out);
    out.reserve(n);
  }
  out.resize(n);
  utf8At(wide, out.data());
}

bool isValidUtf8(std::string_view s) {
  const unsigned char* p = bytesOf(s);
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const size_t len = sequenceAt(p, s.size(), i, cp);
    if (!len) return false;
    i += len;
  }
  return true;
}

const std::string& codePage() {
  std::lock_guard lock(g_cpMutex);
  return g_codePage;
}

bool setCodePage(const std::string& name) {
  iconv_t cd = iconv_open("WCHAR_T", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return detail::fail("unknown code page " + name);
  iconv_close(cd);
  std::lock_guard lock(g_cpMutex);
  g_codePage = name;
  return true;
}

std::optional<std::wstring> decode(std::string_view bytes, const char* encoding) {
  std::string out;
  if (!convert("WCHAR_T", encoding, bytes, out, replacementWide())) return std::nullopt;
  return fromWideBytes(out);
}

std::optional<std::string> encode(std::wstring_view text, const char* encoding) {
  std::string out;
  if (!convert(encoding, "WCHAR_T", wideBytes(text), out, "?")) return std::nullopt;
  return out;
}

std::string drawingCodePageEncoding(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  auto numberAfter = [&](std::string_view prefix) -> std::string {
    if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) return {};
    std::string digits = n.substr(prefix.size());
    for (char c : digits)
      if (c < '0' || c > '9') return {};
    return digits;
  };
  if (std::string d = numberAfter("ANSI_"); !d.empty()) {
    // Windows' own names for its double-byte pages: iconv's CP936 lacks what
    // GBK has, and 1361 is Johab.
    if (d == "936") return "GBK";
    if (d == "1361") return "JOHAB";
    return "CP" + d;
  }
  if (std::string d = numberAfter("DOS"); !d.empty()) return "CP" + d;
  if (std::string d = numberAfter("ISO8859-"); !d.empty()) return "ISO-8859-" + d;
  if (n == "GB2312") return "GBK";
  if (n == "KSC5601") return "CP949";
  if (n == "BIG5" || n == "JOHAB" || n == "MACINTOSH") return n;
  if (n == "UTF8" || n == "UTF-8") return "UTF-8";
  if (n == "ASCII") return "CP1252";
  return {};
}

TextDecoder::TextDecoder(const std::string& encoding) : encoding_(encoding) {
  iconv_t cd = iconv_open("WCHAR_T", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    detail::setError("unknown encoding " + encoding);
    return;
  }
  cd_ = cd;
}

TextDecoder::~TextDecoder() {
  if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

bool TextDecoder::decode(std::string_view bytes, std::wstring& out) {
  // ASCII reads the same in every code page a drawing names: taken as it is,
  // and only what follows the first other byte goes through the converter.
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  out.append(bytes.begin(), bytes.begin() + std::ptrdiff_t(i));
  if (i == bytes.size()) return true;
  if (!cd_) {
    out.append(bytes.size() - i, kReplacement);
    return false;
  }
  iconv_t cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inp = const_cast<char*>(bytes.data() + i);
  std::size_t inLeft = bytes.size() - i;
  bool good = true;
  wchar_t buf[256];
  while (inLeft > 0) {
    char* outp = reinterpret_cast<char*>(buf);
    std::size_t outLeft = sizeof buf;
    std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, std::size_t(reinterpret_cast<wchar_t*>(outp) - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A sequence the code page does not hold, or one cut short at the end:
    // one byte is marked and skipped.
    good = false;
    out.push_back(kReplacement);
    ++inp;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return good;
}

std::wstring fromCodePage(std::string_view s) {
  std::string cp = codePage();
  auto r = decode(s, cp.c_str());
  if (r) return *r;
  // The code page was checked when set; fall back to Latin-1 rather than lose text.
  return std::wstring(s.begin(), s.end());
}

std::string toCodePage(std::wstring_view w) {
  std::string cp = codePage();
  auto r = encode(w, cp.c_str());
  return r ? *r : toUtf8(w);
}

std::wstring toUpper(std::wstring_view w) {
  std::wstring r(w);
  for (auto& c : r) c = static_cast<wchar_t>(std::towupper(c));
  return r;
}

std::wstring toLower(std::wstring_view w) {
  std::wstring r(w);
  for (auto& c : r) c = static_cast<wchar_t>(std::towlower(c));
  return r;
}

bool iequals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

bool wildcardMatch(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*.*" || pattern == L"*") return true;
  // Iterative matcher with backtracking to the last '*'.
  size_t n = 0, p = 0, starP = std::wstring_view::npos, starN = 0;
  auto same = [](wchar_t a, wchar_t b) { return a == b || std::towlower(a) == std::towlower(b); };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || same(pattern[p], name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace os
