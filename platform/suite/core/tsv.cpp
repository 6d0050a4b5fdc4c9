/*
 * Reads and writes tables as tab-separated UTF-8 text. parseTsv takes the first non-blank line as
 * the header of name:type field specs and each later non-blank line as one record, with one cell
 * per field and backslash escapes undone by splitCells. Blob cells come from a file named after
 * '@' or from base64 text, and number cells must hold a whole finite number. readTsvFile feeds
 * parseTsv with a file's text and that file's folder. writeTsv goes the other way: escapeCell is
 * the inverse of splitCells, and a blob is written inline as base64 or to a file under blobDir
 * that the cell names by a relative '@' path.
 */
#include "platform/suite/core/tsv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os/os.h"
#include "platform/suite/core/text.h"

namespace suite {

namespace {

// The 64 base64 digits in value order: a 6-bit value indexes its digit, and a digit's offset in
// this string is its value.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Splits one line into cells, undoing the escapes.
bool splitCells(std::string_view line, std::vector<std::string>& cells, std::string& error) {
  // The list always starts with one cell, so "a\tb" gives two cells and a line ending in a tab
  // gives a trailing empty cell.
  cells.clear();
  cells.emplace_back();
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      cells.emplace_back();
    } else if (c == '\\') {
      if (i + 1 >= line.size()) {
        error = "backslash at the end of the line";
        return false;
      }
      char e = line[++i];
      switch (e) {
        case 't': cells.back().push_back('\t'); break;
        case 'r': cells.back().push_back('\r'); break;
        case 'n': cells.back().push_back('\n'); break;
        case '\\': cells.back().push_back('\\'); break;
        // "\e" stands for nothing; writeTsv emits it so that a record whose only cell is empty is
        // not a blank line, which parseTsv would skip.
        case 'e': break;
        default:
          error = std::string("unknown escape \\") + e;
          return false;
      }
    } else {
      cells.back().push_back(c);
    }
  }
  return true;
}

// The table file stores each field as a column beside its own order column
// "_ord", and its column names ignore the case of ASCII letters: a name that
// meets "_ord" or an earlier field that way cannot be stored. "" when the
// last field of the table is free of both.
// A number cell holds the number and nothing else (blanks around it
// aside): "3900mm" is not read as 3900, nor "1,5" as 1.
std::optional<double> wholeCellNumber(std::string_view c) {
  while (!c.empty() && (c.front() == ' ' || c.front() == '\r')) c.remove_prefix(1);
  while (!c.empty() && (c.back() == ' ' || c.back() == '\r')) c.remove_suffix(1);
  // from_chars accepts no leading '+', so it is dropped first; "+" alone leaves an empty text,
  // which is refused below.
  if (!c.empty() && c.front() == '+') c.remove_prefix(1);
  double v = 0;
  // from_chars also reads "inf" and "nan", which isfinite refuses. Example: " 2.5\r" trims to
  // "2.5" and gives 2.5, while for "3900mm" end stops at 'm' and the cell is refused.
  const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  if (c.empty() || ec != std::errc() || end != c.data() + c.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string columnClash(const Table& t, const std::string& name) {
  auto folded = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string key = folded(name);
  if (key == "_ord") return "field name \"" + name + "\" is taken by the table's own order column \"_ord\"";
  // The loop stops before the last field, which is the one just added, so a name is compared only
  // with earlier fields.
  for (size_t i = 0; i + 1 < t.fields.size(); ++i)
    if (folded(t.fields[i].name) == key)
      return "field \"" + name + "\" differs from field \"" + t.fields[i].name +
             "\" only in case; field names must differ in more than case";
  return {};
}

}  // namespace

std::string escapeCell(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string base64Encode(std::string_view in) {
  std::string out;
  // Each 3 input bytes become 4 digits, and a short last group is padded to 4, e.g. 4 bytes
  // reserve (4+2)/3*4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes remain: two give three digits and "=", one gives two digits and "==".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool base64Decode(std::string_view text, std::string& out) {
  out.clear();
  unsigned v = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : text) {
    // Padding is only counted; the digits already read have produced every whole byte.
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad) return false;
    const char* p = std::strchr(kB64, c);
    // strchr also finds the string's terminating zero, so a zero byte would match without the !c
    // test.
    if (!p || !c) return false;
    v = (v << 6) | static_cast<unsigned>(p - kB64);
    bits += 6;
    // Each digit adds 6 bits and a byte is emitted once 8 are held; the 2 or 4 bits left after the
    // last digit are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return pad <= 2;
}

bool parseTsv(std::string_view text, const std::filesystem::path& baseDir, Table& out,
              std::string& error) {
  // The table is reset first, so on failure out holds only what was read before the error.
  out = Table();
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!os::isValidUtf8(text)) {
    error = "the text is not UTF-8";
    return false;
  }
  size_t pos = 0;
  int lineNo = 0;
  bool header = true;
  std::vector<std::string> cells;
  // lineNo counts blank lines too, so messages name the line as it stands in the file.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string err;
    if (!splitCells(line, cells, err)) {
      error = "line " + std::to_string(lineNo) + ": " + err;
      return false;
    }
    if (header) {
      header = false;
      for (const std::string& spec : cells) {
        Field f;
        if (!parseFieldSpec(spec, f, err)) {
          error = "line " + std::to_string(lineNo) + ": " + err;
          return false;
        }
        // Every field names its type: a name alone would make a memo field
        // of what may be meant as a number, and text split at blanks instead
        // of tabs would pass as one field.
        if (spec.find(':') == std::string::npos) {
          error = "line " + std::to_string(lineNo) + ": field \"" + spec +
                  "\" has no type; the header names each field as name:type (" + f.name + ":ftMemo, " + f.name +
                  ":ftString:50, ...), separated by tabs";
          return false;
        }
        // The header is checked field by field, so the first duplicate or clash found is the one
        // reported.
        if (!out.addField(f)) {
          error = "line " + std::to_string(lineNo) + ": field \"" + f.name + "\" named twice";
          return false;
        }
        if (std::string why = columnClash(out, f.name); !why.empty()) {
          error = "line " + std::to_string(lineNo) + ": " + why;
          return false;
        }
      }
      continue;
    }
    // A line holds one cell per field: a line with fewer cells is most often
    // one whose cells are separated by blanks instead of tabs.
    if (cells.size() != out.fields.size()) {
      error = "line " + std::to_string(lineNo) + ": " + std::to_string(cells.size()) +
              (cells.size() == 1 ? " cell" : " cells") + " for " + std::to_string(out.fields.size()) +
              " fields (cells are separated by tabs)";
      return false;
    }
    // A record starts with every cell empty; empty blob and number cells stay that way through the
    // continue statements below.
    Record r(out.fields.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& c = cells[i];
      const Field& f = out.fields[i];
      if (f.type == FieldType::Blob) {
        if (c.empty()) continue;
        if (c[0] == '@') {
          std::wstring rel = widen(std::string_view(c).substr(1));
          // The blob name is read relative to baseDir, joined in Windows form and then turned into
          // a native path.
          auto full = os::nativePath(os::windowsPath(baseDir) + L"\\" + rel);
          // A name cut short by a zero byte, or naming a folder, would read
          // as an empty blob.
          if (rel.find(L'\0') != std::wstring::npos) {
            error = "line " + std::to_string(lineNo) + ": the blob file name in field \"" + f.name +
                    "\" holds a zero byte";
            return false;
          }
          std::error_code ec;
          std::ifstream in;
          // The file is opened only if it is a regular file, so a folder or a missing name leaves
          // in closed and is reported.
          if (std::filesystem::is_regular_file(full, ec)) in.open(full, std::ios::binary);
          if (!in.is_open()) {
            error = "line " + std::to_string(lineNo) + ": cannot read blob file " + full.string();
            return false;
          }
          std::ostringstream ss;
          ss << in.rdbuf();
          r[i] = ss.str();
        } else if (c.rfind("base64:", 0) == 0) {
          std::string bytes;
          // A cell of just "base64:" decodes to no bytes and gives a blob of zero bytes, not an
          // empty cell.
          if (!base64Decode(std::string_view(c).substr(7), bytes)) {
            error = "line " + std::to_string(lineNo) + ": bad base64 in field \"" + f.name + "\"";
            return false;
          }
          r[i] = std::move(bytes);
        } else {
          error = "line " + std::to_string(lineNo) + ": blob field \"" + f.name +
                  "\" needs @file or base64:";
          return false;
        }
        continue;
      }
      if (f.type == FieldType::Float || f.type == FieldType::Integer) {
        if (c.empty()) continue;
        const std::optional<double> v = wholeCellNumber(c);
        if (!v) {
          error = "line " + std::to_string(lineNo) + ": \"" + c + "\" is no number (field \"" + f.name + "\")";
          return false;
        }
        // A whole-number field would round a fraction: the table would hold
        // a value nobody typed.
        if (f.type == FieldType::Integer && std::isfinite(*v) && *v != std::round(*v)) {
          error = "line " + std::to_string(lineNo) + ": \"" + c + "\" is no whole number (field \"" + f.name + "\")";
          return false;
        }
        // convertNumber gives an empty cell when the value does not fit the field; that case is
        // reported as out of range.
        r[i] = out.convertNumber(static_cast<int>(i), *v);
        if (!r[i]) {
          error = "line " + std::to_string(lineNo) + ": \"" + c + "\" is out of range (field \"" + f.name + "\")";
          return false;
        }
        continue;
      }
      r[i] = out.convertText(static_cast<int>(i), c);
    }
    out.records.push_back(std::move(r));
  }
  // Still true only when the text had no non-blank line at all, e.g. an empty file.
  if (header) {
    error = "no header line";
    return false;
  }
  return true;
}

bool readTsvFile(const std::filesystem::path& file, Table& out, std::string& error) {
  auto text = os::readInput(file, kMaxTsvBytes);
  if (!text) {
    error = os::lastError();
    return false;
  }
  // A bare file name has an empty parent, so "." is used and its blob files are read from the
  // current folder.
  if (!parseTsv(*text, file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(), out,
                error)) {
    error = file.string() + ": " + error;
    return false;
  }
  return true;
}

bool writeTsv(const Table& t, std::ostream& out, const TsvWriteOptions& opt, std::string& error) {
  for (size_t i = 0; i < t.fields.size(); ++i) {
    if (i) out << '\t';
    // The header spec is escaped like any cell, so a tab inside it cannot split it into two
    // fields.
    out << escapeCell(fieldSpec(t.fields[i]));
  }
  out << '\n';
  size_t recNo = 0;
  for (const Record& r : t.records) {
    ++recNo;
    std::string line;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (i) line += '\t';
      static const Cell kEmpty;
      // A record shorter than the field list writes its missing cells as empty.
      const Cell& c = i < r.size() ? r[i] : kEmpty;
      if (!c) continue;
      if (t.fields[i].type == FieldType::Blob) {
        // An empty cell is no blob at all; a blob of no bytes (from an empty
        // file) is written so that it comes back as one.
        if (c->empty()) {
          line += "base64:";
          continue;
        }
        if (opt.blobDir.empty()) {
          line += "base64:" + base64Encode(*c);
          continue;
        }
        std::error_code ec;
        // A failure to make the folder is not checked here; it surfaces when the file write below
        // fails.
        std::filesystem::create_directories(opt.blobDir, ec);
        // The name joins record number and field name, e.g. record 3 of field "a/b" gives
        // "3-a_b.bin", with the separator characters replaced.
        std::string name = std::to_string(recNo) + "-" + t.fields[i].name + ".bin";
        for (char& ch : name)
          if (ch == '/' || ch == '\\' || ch == ':') ch = '_';
        std::ofstream f(opt.blobDir / name, std::ios::binary | std::ios::trunc);
        f.write(c->data(), static_cast<std::streamsize>(c->size()));
        if (!f) {
          error = "cannot write " + (opt.blobDir / name).string();
          return false;
        }
        // The path is made relative to refBase, so parseTsv finds the file when refBase is the
        // folder it is given as baseDir.
        std::filesystem::path rel = (opt.blobDir / name).lexically_relative(opt.refBase);
        line += "@" + escapeCell(rel.generic_string());
        continue;
      }
      line += escapeCell(*c);
    }
    // Only a one-field record with an empty cell gives an empty line; with more fields the tabs
    // keep it non-blank.
    if (line.empty()) line = "\\e";
    out << line << '\n';
  }
  // The stream is checked once at the end, so a failure anywhere in the writing is reported here.
  if (!out) {
    error = "write failed";
    return false;
  }
  return true;
}

}  // namespace suite
