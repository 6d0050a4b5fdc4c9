// The UTF-8 codec's buffer forms, for the writers and readers that every
// text of a table or a drawing passes through: into a text the caller
// reuses, one character at a time, and straight into a caller's buffer.
// The whole-text forms, os::fromUtf8 and os::toUtf8, are in os.h; all of
// them treat bad input alike: malformed UTF-8 is U+FFFD per bad byte, a wide
// value that is no Unicode scalar value (a surrogate, beyond U+10FFFF,
// negative) is U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// toUtf8 into a text the caller reuses: no allocation once it is large
// enough, and a long text takes no more room than its own bytes.
void toUtf8Into(std::wstring_view w, std::string& out);

// The UTF-8 of one wide character written at p, 1 to 4 bytes; answers the
// end. For writers that treat some ASCII characters their own way.
inline char* putUtf8(wchar_t wc, char* p) {
  char32_t c = static_cast<char32_t>(wc);
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
    return p;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
  return p;
}

// Well-formed UTF-8 decoded straight into a caller's buffer: writes at most
// capacity characters of s at out and answers how many characters s holds
// (more than capacity when cut). nullopt when s is not well-formed UTF-8
// (fromUtf8 then gives the text with its replacements); out then holds an
// unspecified part of it.
std::optional<std::size_t> decodeUtf8(std::string_view s, wchar_t* out, std::size_t capacity);

}  // namespace os
