// The tests' shorthand for a table's text: a header field without a type is
// a memo field, and a line may leave its last cells out. The table tool takes
// only the full form (every field typed, one cell per field), which
// fullTsv writes out.
#pragma once

#include <string>
#include <string_view>

namespace tsvtest {

inline std::string fullTsv(std::string_view text) {
  std::string out;
  size_t fields = 0;
  bool header = true;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (line.empty()) {
      out += cr ? "\r\n" : "\n";
      continue;
    }
    if (header) {
      header = false;
      for (size_t from = 0;;) {
        const size_t tab = line.find('\t', from);
        const std::string_view spec = line.substr(from, tab == std::string_view::npos ? tab : tab - from);
        out += spec;
        if (spec.find(':') == std::string_view::npos) out += ":ftMemo";
        ++fields;
        if (tab == std::string_view::npos) break;
        out += '\t';
        from = tab + 1;
      }
    } else {
      out += line;
      size_t cells = 1;
      for (char c : line) cells += c == '\t';
      for (; cells < fields; ++cells) out += '\t';
    }
    out += cr ? "\r\n" : "\n";
  }
  return out;
}

}  // namespace tsvtest
