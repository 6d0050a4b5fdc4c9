/*
 * Keeps a table of typed fields and optional text cells in memory and stores it as an SQLite file:
 * a records table plus kiv_fields, which lists each field's name, type and size in order.
 * Conversions through the Table fit values to a field's type as they go in and come out.
 * openTableFile checks the layout, then runs a quick integrity check unless the file's identity
 * matches one already known sound. Saving writes a fresh file through replaceFile, so a failure
 * leaves the old file in place. Field lists are parsed from name:type:size lines and validated the
 * same way.
 */
#include "platform/suite/core/table.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/suite/core/files.h"
#include "platform/suite/core/text.h"

namespace suite {

// These are the names written to kiv_fields, and parseFieldType reads each of them back. The
// return after the switch covers a value outside the enumerators.
const char* fieldTypeName(FieldType t) {
  switch (t) {
    case FieldType::String: return "ftString";
    case FieldType::Memo: return "ftMemo";
    case FieldType::Float: return "ftFloat";
    case FieldType::Integer: return "ftInteger";
    case FieldType::Blob: return "ftBlob";
  }
  return "ftMemo";
}

// Matching ignores case, and several aliases map to each type: "FTBOOLEAN" and "int" both give
// Integer. An unknown name gives nullopt, which readLayout turns into Memo and parseFieldSpec
// leaves as part of the name.
std::optional<FieldType> parseFieldType(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "ftstring" || n == "ftwidestring" || n == "ftfixedchar" || n == "string") return FieldType::String;
  if (n == "ftmemo" || n == "ftwidememo" || n == "ftfmtmemo" || n == "memo" || n == "text")
    return FieldType::Memo;
  if (n == "ftfloat" || n == "ftcurrency" || n == "ftbcd" || n == "real" || n == "float" || n == "double")
    return FieldType::Float;
  if (n == "ftinteger" || n == "ftsmallint" || n == "ftword" || n == "ftlargeint" || n == "ftautoinc" ||
      n == "ftboolean" || n == "integer" || n == "int")
    return FieldType::Integer;
  if (n == "ftblob" || n == "ftgraphic" || n == "ftbytes" || n == "ftvarbytes" || n == "blob")
    return FieldType::Blob;
  return std::nullopt;
}

std::string sizeProblem(std::string_view name, FieldType type, long long size) {
  // Only String fields are checked. A size of 0 passes because callers later turn it into 255; a
  // negative size or one above kMaxFieldSize is reported.
  if (type != FieldType::String || (size >= 0 && size <= kMaxFieldSize)) return {};
  return "field \"" + std::string(name) + "\" declares size " + std::to_string(size) + "; sizes run from 1 to " +
         std::to_string(kMaxFieldSize);
}

namespace {

// The name as a message shows it: control characters as \xNN, the
// invisible mark as <U+FEFF>.
std::string printable(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The three-byte mark is tested before single bytes so that it shows as one marker.
    if (name.substr(i, 3) == "\xEF\xBB\xBF") {
      out += "<U+FEFF>";
      i += 2;
    } else if (c < 0x20 || c == 0x7F) {
      const char* hex = "0123456789ABCDEF";
      // The high nibble comes first, so byte 0x09 shows as "\x09".
      out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::string nameProblem(std::string_view name) {
  // Returns "" when the name is acceptable.
  if (name.empty()) return "empty field name";
  if (name.find("\xEF\xBB\xBF") != std::string_view::npos)
    return "field name \"" + printable(name) + "\" holds a byte-order mark (U+FEFF)";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "field name \"" + printable(name) + "\" holds a control character";
  return {};
}

int Table::findField(std::string_view name) const {
  // The index is a cache, rebuilt when its size no longer matches fields. This catches fields
  // added or removed directly; the const_cast allows the rebuild from a const lookup.
  if (index_.size() != fields.size()) const_cast<Table*>(this)->rebuildIndex();
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : it->second;
}

void Table::rebuildIndex() {
  index_.clear();
  for (size_t i = 0; i < fields.size(); ++i) index_.emplace(fields[i].name, static_cast<int>(i));
}

// Rejects empty and duplicate names. A String with size 0 or less gets 255 and every other type
// gets 0. Every record is then resized so its cells line up with the fields, with the new cells
// empty.
bool Table::addField(Field f) {
  if (f.name.empty() || findField(f.name) >= 0) return false;
  if (f.type == FieldType::String && f.size <= 0) f.size = 255;
  if (f.type != FieldType::String) f.size = 0;
  fields.push_back(std::move(f));
  rebuildIndex();
  for (auto& r : records) r.resize(fields.size());
  return true;
}

// String text is cut to the field size. Numeric fields take the leading number and reformat it,
// and number receives that parsed value even when the conversion itself fails, for example when it
// is outside the integer range. Memo and Blob are copied as given.
bool Table::convertTextInto(int field, std::string_view utf8, std::string& out, double* number) const {
  const Field& f = fields[field];
  switch (f.type) {
    case FieldType::String:
      out.assign(utf8);
      fitText(field, out);
      return true;
    case FieldType::Float:
    case FieldType::Integer: {
      auto v = parseNumberPrefix(utf8);
      if (v && number) *number = *v;
      return v && convertNumberInto(field, *v, out);
    }
    default:
      out.assign(utf8);
      return true;
  }
}

void Table::fitText(int field, std::string& utf8) const {
  const Field& f = fields[field];
  // A text of no more bytes than the size has no more characters either.
  if (f.type == FieldType::String && utf8.size() > static_cast<size_t>(f.size))
    utf8.resize(utf8Prefix(utf8, static_cast<size_t>(f.size)));
}

bool Table::convertNumberInto(int field, double v, std::string& out) const {
  const Field& f = fields[field];
  // Integer values are rounded half away from zero, so 2.5 becomes "3". The bound of ±9.2e18 stays
  // inside the long long range, so the cast cannot overflow.
  if (!std::isfinite(v)) return false;
  if (f.type == FieldType::Integer) {
    double r = std::round(v);
    if (r > 9.2e18 || r < -9.2e18) return false;
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r)).ptr;
    out.assign(buf, end);
    return true;
  }
  // Other types are formatted, and String output is cut back to the size at a character boundary.
  formatNumberInto(v, out);
  if (f.type == FieldType::String && out.size() > static_cast<size_t>(f.size))
    out.resize(utf8Prefix(out, static_cast<size_t>(f.size)));
  return true;
}

Cell Table::convertText(int field, std::string_view utf8) const {
  std::string out;
  if (!convertTextInto(field, utf8, out)) return std::nullopt;
  return out;
}

Cell Table::convertNumber(int field, double v) const {
  std::string out;
  if (!convertNumberInto(field, v, out)) return std::nullopt;
  return out;
}

std::string Table::cellText(int field, const Cell& c) const {
  // Empty cells and blobs both read as empty text.
  if (!c || fields[field].type == FieldType::Blob) return {};
  return *c;
}

double Table::cellNumber(int field, const Cell& c) const {
  // Takes the leading number of the text, or 0 when there is none.
  if (!c || fields[field].type == FieldType::Blob) return 0;
  return parseNumberPrefix(std::string_view(*c)).value_or(0);
}

// ---------------------------------------------------------------------------
// SQLite
// ---------------------------------------------------------------------------

namespace {

// Closes the connection on every exit. openTableFile passes ownership on by setting db to null.
struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close(db);
  }
};

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() {
    if (st) sqlite3_finalize(st);
  }
};

}  // namespace

// Doubles each embedded quote, so a"b becomes "a""b".
std::string quoteIdent(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += "\"\"";
    else q.push_back(c);
  }
  q += '"';
  return q;
}

namespace {

// These are the column types used in CREATE TABLE. String and Memo are both TEXT, so the
// difference between them exists only in kiv_fields.
const char* affinity(FieldType t) {
  switch (t) {
    case FieldType::String:
    case FieldType::Memo: return "TEXT";
    case FieldType::Float: return "REAL";
    case FieldType::Integer: return "INTEGER";
    case FieldType::Blob: return "BLOB";
  }
  return "TEXT";
}

// Used only for files without kiv_fields. The substring tests run in order with INT first:
// "BIGINT" gives Integer, "DOUBLE PRECISION" gives Float, and "VARCHAR" falls back to Memo.
FieldType typeFromDeclared(std::string decl) {
  for (auto& c : decl) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (decl.find("INT") != std::string::npos) return FieldType::Integer;
  if (decl.find("REAL") != std::string::npos || decl.find("FLOA") != std::string::npos ||
      decl.find("DOUB") != std::string::npos || decl.find("NUM") != std::string::npos)
    return FieldType::Float;
  if (decl.find("BLOB") != std::string::npos) return FieldType::Blob;
  return FieldType::Memo;
}

}  // namespace

// Extended result codes keep the primary code in the low byte, so masking with 0xFF catches every
// variant of SQLITE_FULL. fallback covers the case of no handle.
std::string dbError(sqlite3* db, const char* fallback) {
  if (!db) return fallback;
  const int sys = sqlite3_system_errno(db);
  if (sys == ENOSPC || sys == EDQUOT || (sqlite3_errcode(db) & 0xFF) == SQLITE_FULL)
    return "the disk is full (no space left on device)";
  return sqlite3_errmsg(db);
}

namespace {

bool exec(sqlite3* db, const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    error = msg ? msg : "sqlite error";
    sqlite3_free(msg);
    // A full disk replaces SQLite's own message with the plain wording that dbError gives.
    if (const std::string why = dbError(db); why.starts_with("the disk is full")) error = why;
    return false;
  }
  return true;
}

// Damage that reading alone does not show: a record stored over its
// neighbour reads as one record fewer, and the first write then spreads the
// damage until the whole table reads as malformed. Every page of the file is
// walked once (SQLite's quick check) before the table is handed out, so such
// a file is refused while it still is as it was. "" when the file is sound.
std::string damage(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // The argument 1 limits the answer to the first problem found.
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  std::string why;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    why = text ? text : "no answer";
    if (why == "ok") why.clear();
    // The answer begins with a heading line naming the database.
    const std::string_view heading = "*** in database main ***\n";
    if (why.rfind(heading, 0) == 0) why.erase(0, heading.size());
    // Only the first line of the answer is kept for the message.
    if (auto nl = why.find('\n'); nl != std::string::npos) why.resize(nl);
  } else if (rc != SQLITE_DONE) {
    why = dbError(db);
  }
  sqlite3_finalize(st);
  return why;
}

// The table files of this process known to be sound, each with the file's
// identity when it was known so: walked by the check at an open, or written
// whole by the library. A file still the same (the same inode, size and
// modification and change times) is not walked again; any write to it, or a
// file put in its place, changes its identity, and it is walked at its next
// open. (The identity is read after the file was last changed by the
// library, so a later change gets a change time of its own.)
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified = 0, changed = 0;  // nanoseconds
  // The defaulted comparison compares all five members.
  bool operator==(const FileIdentity&) const = default;
};

// Returns false for a missing path or one that is not a regular file. Times are in nanoseconds, so
// 2 s and 5 ns become 2000000005.
bool identityOf(const std::filesystem::path& file, FileIdentity& out) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.size = st.st_size;
  out.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  out.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

std::mutex g_soundMutex;
std::unordered_map<std::string, FileIdentity> g_sound;

void rememberSound(const std::filesystem::path& file, const FileIdentity& id) {
  std::lock_guard lock(g_soundMutex);
  // Entries are keyed by the path spelled as given, so the same file reached by another spelling
  // is walked again.
  g_sound[file.string()] = id;
}

bool knownSound(const std::filesystem::path& file, const FileIdentity& id) {
  std::lock_guard lock(g_soundMutex);
  auto it = g_sound.find(file.string());
  return it != g_sound.end() && it->second == id;
}

}  // namespace

void noteSoundTable(const std::filesystem::path& file) {
  FileIdentity id;
  if (identityOf(file, id)) rememberSound(file, id);
}

// missing tells callers that the file is absent, as distinct from every other failure.
bool openTableFile(const std::filesystem::path& file, sqlite3** db, TableLayout& layout, std::string& error,
                   bool& missing) {
  *db = nullptr;
  layout = TableLayout();
  std::error_code ec;
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  missing = !std::filesystem::exists(file, ec);
  if (missing || !std::filesystem::is_regular_file(file, ec)) {
    error = missing ? "no such table file" : "not a file";
    return false;
  }
  // Read and write when the file allows it: a rollback journal left by a
  // writer that was killed is then played back at the first read, and the
  // table reads as it was before that writer began.
  Db d;
  // Each connection is used by one thread at a time (a handle holds its own
  // lock for every call), so SQLite need not lock it again on every call.
  if (sqlite3_open_v2(file.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = dbError(d.db, "cannot open");
    return false;
  }
  // Waits up to five seconds for a lock held by another connection before SQLITE_BUSY.
  sqlite3_busy_timeout(d.db, 5000);
  int rc = readLayout(d.db, layout, error);
  if (rc != SQLITE_OK) {
    // The low byte of the extended code selects the readonly and cantopen families, the codes the
    // "journal cannot be played back" message is given for.
    if ((rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN)
      error = "an unfinished write left a journal that cannot be played back here (" + error + ")";
    else if (rc == SQLITE_NOTADB)
      error = "not a table file (" + error + ")";
    return false;
  }
  // The identity is read before the walk: a change made during it makes the
  // file walked again next time.
  FileIdentity id;
  const bool identified = identityOf(file, id);
  // The walk is skipped only when the identity can be read and matches the one remembered.
  if (!identified || !knownSound(file, id)) {
    if (std::string why = damage(d.db); !why.empty()) {
      error = "damaged: " + why;
      return false;
    }
    // The identity is remembered only if it could be read; otherwise the file is walked at every
    // open.
    if (identified) rememberSound(file, id);
  }
  *db = d.db;
  // Ownership passes to the caller, and nulling the pointer keeps Db from closing it.
  d.db = nullptr;
  return true;
}

// Returns an extended SQLite code for SQLite failures, SQLITE_NOTFOUND when there is no records
// table, and SQLITE_FORMAT for field problems; error is set whenever the result is not SQLITE_OK.
int readLayout(sqlite3* db, TableLayout& out, std::string& error) {
  out = TableLayout();
  int rc = SQLITE_OK;
  auto failed = [&](int code) {
    error = dbError(db);
    return code;
  };
  {
    Stmt s;
    // Checks for both tables with one query.
    if ((rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name IN ('records','kiv_fields')",
                                 -1, &s.st, nullptr)) != SQLITE_OK)
      return failed(sqlite3_extended_errcode(db));
    bool records = false;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
      std::string_view n = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0));
      if (n == "records") records = true;
      else out.hasFieldTable = true;
    }
    if (rc != SQLITE_DONE) return failed(sqlite3_extended_errcode(db));
    if (!records) {
      error = "not a table file (no table \"records\")";
      return SQLITE_NOTFOUND;
    }
  }
  std::vector<std::string> columns;
  {
    Stmt s;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(records)", -1, &s.st, nullptr) != SQLITE_OK)
      return failed(sqlite3_extended_errcode(db));
    while (sqlite3_step(s.st) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 1));
      const char* decl = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 2));
      std::string n = name ? name : "";
      // _ord is the order column that saveTable writes, not a field.
      if (n == "_ord") {
        out.hasOrd = true;
        continue;
      }
      columns.push_back(n);
      // Without kiv_fields the fields are the columns themselves, with types guessed from the
      // declared type and size 0.
      if (!out.hasFieldTable) out.fields.push_back(Field{n, typeFromDeclared(decl ? decl : ""), 0});
    }
  }
  // With kiv_fields, that table alone gives the fields and their order. columns only confirms that
  // each field has a column, and columns it does not list are ignored.
  if (out.hasFieldTable) {
    Stmt s;
    if (sqlite3_prepare_v2(db, "SELECT name, type, size FROM kiv_fields ORDER BY pos", -1, &s.st, nullptr) !=
        SQLITE_OK)
      return failed(sqlite3_extended_errcode(db));
    while (sqlite3_step(s.st) == SQLITE_ROW) {
      Field f;
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 1));
      f.name = name ? name : "";
      // Unknown type text becomes Memo.
      f.type = parseFieldType(type ? type : "").value_or(FieldType::Memo);
      const long long size = sqlite3_column_int64(s.st, 2);
      // A bad size rejects the file instead of being clamped.
      if (std::string why = sizeProblem(f.name, f.type, size); !why.empty()) {
        error = why;
        return SQLITE_FORMAT;
      }
      f.size = static_cast<int>(size);
      // Normalized the same way as in addField.
      if (f.type == FieldType::String && f.size <= 0) f.size = 255;
      if (f.type != FieldType::String) f.size = 0;
      if (std::find(columns.begin(), columns.end(), f.name) == columns.end()) {
        error = "field \"" + f.name + "\" has no column in records";
        return SQLITE_FORMAT;
      }
      // Two fields on one column: whatever is written into the first would
      // be overwritten by the second when the record is stored.
      if (std::any_of(out.fields.begin(), out.fields.end(), [&](const Field& g) { return g.name == f.name; })) {
        error = "field \"" + f.name + "\" is listed twice";
        return SQLITE_FORMAT;
      }
      out.fields.push_back(f);
    }
  }
  return SQLITE_OK;
}

std::string selectColumns(const std::vector<Field>& fields) {
  std::string sql;
  // Fields a and b"c give "a", "b""c".
  for (size_t i = 0; i < fields.size(); ++i) sql += (i ? ", " : "") + quoteIdent(fields[i].name);
  return sql;
}

namespace {
// Whether the text is one number and nothing else (blanks around it aside).
bool isOneNumber(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, n = s.size();
  while (i < n && blank(s[i])) ++i;
  while (n > i && blank(s[n - 1])) --n;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.')
    for (++i; i < n && digit(s[i]); ++i) ++digits;
  // At least one digit is needed before or after the point. " 12.5e3 " passes, while "." and "1e"
  // fail, and "2,5" stops at the comma.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == n || !digit(s[i])) return false;
    while (i < n && digit(s[i])) ++i;
  }
  return i == n;
}
}  // namespace

bool columnInto(sqlite3_stmt* st, int col, const Table& t, int field, std::string& out) {
  const int ct = sqlite3_column_type(st, col);
  // A NULL column gives false, which the caller turns into an empty cell.
  if (ct == SQLITE_NULL) return false;
  switch (t.fields[field].type) {
    case FieldType::Blob: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(st, col));
      // The length comes from column_bytes, so embedded zero bytes are kept.
      out.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
      return true;
    }
    case FieldType::Integer:
      if (ct == SQLITE_INTEGER) {
        char buf[32];
        // A stored integer is printed as stored, with no detour through double that could change
        // large values.
        out.assign(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, col)).ptr);
        return true;
      }
      if (ct == SQLITE_FLOAT) {
        // A fraction stored in a whole-number field is damage, not a value
        // to round: the reader is shown it as stored, so that it can say so.
        const double v = sqlite3_column_double(st, col);
        if (std::isfinite(v) && v != std::round(v)) {
          formatNumberInto(v, out);
          return true;
        }
        if (!std::isfinite(v)) {  // out of range: as SQLite writes it
          out.assign(columnText(st, col));
          return true;
        }
      }
      if (ct == SQLITE_TEXT) {
        // So is a text that is no whole number ("2,5", "两", "3层"): read by
        // its leading digits it would pass for one.
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        const std::string_view text = columnText(st, col);
        const double x = isOneNumber(text) ? parseNumberPrefix(text).value_or(none) : none;
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
        // "3层" is not one number, so it is kept as stored. "4.0" is a whole number and falls
        // through to conversion, which gives "4". Blank text also falls through to the ordinary
        // conversion.
        if (!blank && !(std::isfinite(x) && x == std::round(x))) {
          out.assign(text);
          return true;
        }
      }
      [[fallthrough]];
    case FieldType::Float:
      // Numeric values go through convertNumberInto and text through convertTextInto. Integer
      // values that fell through are rounded there.
      if (ct == SQLITE_INTEGER || ct == SQLITE_FLOAT) return t.convertNumberInto(field, sqlite3_column_double(st, col), out);
      return t.convertTextInto(field, columnText(st, col), out);
    default:
      // String and Memo are taken as the stored text.
      out.assign(columnText(st, col));
      return true;
  }
}

Cell columnCell(sqlite3_stmt* st, int col, const Table& t, int field) {
  std::string out;
  if (!columnInto(st, col, t, field, out)) return std::nullopt;
  return out;
}

std::string_view columnText(sqlite3_stmt* st, int col) {
  const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  // A null pointer gives an empty view. The view points into SQLite's buffer and is valid only
  // until the statement moves on.
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

// SQLITE_STATIC means c must outlive the step, which saveTable ensures by stepping while the
// record is alive. Integer uses strtoll's leading digits, so "12abc" binds 12 and "" binds 0. A
// null c binds NULL.
void bindCell(sqlite3_stmt* st, int col, FieldType type, const std::string* c) {
  if (!c) {
    sqlite3_bind_null(st, col);
    return;
  }
  switch (type) {
    case FieldType::Blob:
      sqlite3_bind_blob(st, col, c->data(), static_cast<int>(c->size()), SQLITE_STATIC);
      break;
    case FieldType::Float:
      sqlite3_bind_double(st, col, parseNumberPrefix(std::string_view(*c)).value_or(0));
      break;
    case FieldType::Integer:
      sqlite3_bind_int64(st, col, std::strtoll(c->c_str(), nullptr, 10));
      break;
    default:
      sqlite3_bind_text(st, col, c->data(), static_cast<int>(c->size()), SQLITE_STATIC);
  }
}

bool loadTable(const std::filesystem::path& file, Table& out, std::string& error) {
  // out is reset first. A table with no fields returns as empty without reading any records.
  out = Table();
  sqlite3* raw = nullptr;
  TableLayout layout;
  bool missing = false;
  if (!openTableFile(file, &raw, layout, error, missing)) return false;
  Db d;
  d.db = raw;
  out.fields = std::move(layout.fields);
  out.rebuildIndex();
  if (out.fields.empty()) return true;
  // Records come back in saved order by _ord; a file without it falls back to rowid.
  std::string sql = "SELECT " + selectColumns(out.fields) + " FROM records ORDER BY " + (layout.hasOrd ? "_ord" : "rowid");
  Stmt s;
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) {
    error = dbError(d.db);
    return false;
  }
  const int n = static_cast<int>(out.fields.size());
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    Record r(n);
    // The SELECT lists the fields in order, so column i is field i.
    for (int i = 0; i < n; ++i) r[i] = columnCell(s.st, i, out, i);
    out.records.push_back(std::move(r));
  }
  if (rc != SQLITE_DONE) {
    error = dbError(d.db);
    return false;
  }
  return true;
}

bool createLayout(sqlite3* db, const std::vector<Field>& fields, std::string& error) {
  // Dropping both tables first lets this run on a file that already has a layout. records gets
  // _ord as its integer primary key, followed by one column per field.
  if (!exec(db, "DROP TABLE IF EXISTS records; DROP TABLE IF EXISTS kiv_fields;"
                "CREATE TABLE kiv_fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                " type TEXT NOT NULL, size INTEGER NOT NULL)",
            error))
    return false;
  std::string create = "CREATE TABLE records(_ord INTEGER PRIMARY KEY";
  for (const Field& f : fields) create += ", " + quoteIdent(f.name) + " " + affinity(f.type);
  create += ")";
  if (!exec(db, create.c_str(), error)) return false;
  Stmt s;
  if (sqlite3_prepare_v2(db, "INSERT INTO kiv_fields VALUES(?,?,?,?)", -1, &s.st, nullptr) != SQLITE_OK) {
    error = dbError(db);
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    // pos is the field's index, the order that readLayout reads back.
    sqlite3_bind_int(s.st, 1, static_cast<int>(i));
    sqlite3_bind_text(s.st, 2, f.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.st, 3, fieldTypeName(f.type), -1, SQLITE_STATIC);
    sqlite3_bind_int(s.st, 4, f.type == FieldType::String ? f.size : 0);
    if (sqlite3_step(s.st) != SQLITE_DONE) {
      error = dbError(db);
      return false;
    }
    // Reset lets the statement run again; the next row's bindings replace these.
    sqlite3_reset(s.st);
  }
  return true;
}

std::string insertSql(const std::vector<Field>& fields) {
  // The extra leading placeholder is for _ord, so two fields give "INSERT INTO records VALUES(?,
  // ?, ?)".
  std::string sql = "INSERT INTO records VALUES(?";
  for (size_t i = 0; i < fields.size(); ++i) sql += ", ?";
  return sql + ")";
}

bool saveTable(const std::filesystem::path& file, const Table& t, std::string& error) {
  Db d;
  // Creates the file if it is absent, as it is for a fresh temporary file.
  if (sqlite3_open_v2(file.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    error = dbError(d.db, "cannot open");
    return false;
  }
  sqlite3_busy_timeout(d.db, 5000);
  // IMMEDIATE takes the write lock at the start. The whole layout and every record go into one
  // transaction, and any failure rolls it back.
  if (!exec(d.db, "BEGIN IMMEDIATE", error)) return false;
  auto fail = [&]() {
    std::string ignored;
    exec(d.db, "ROLLBACK", ignored);
    return false;
  };
  if (!createLayout(d.db, t.fields, error)) return fail();
  const std::string insert = insertSql(t.fields);
  {
    Stmt s;
    if (sqlite3_prepare_v2(d.db, insert.c_str(), -1, &s.st, nullptr) != SQLITE_OK) {
      error = dbError(d.db);
      return fail();
    }
    long long ord = 0;
    for (const Record& r : t.records) {
      // _ord counts from 1 in record order, and loadTable sorts by it.
      sqlite3_bind_int64(s.st, 1, ++ord);
      for (size_t i = 0; i < t.fields.size(); ++i) {
        // Bind indexes start at 1 and index 1 is _ord, so field i binds at i + 2.
        int col = static_cast<int>(i) + 2;
        // A short record binds NULL for its missing cells.
        bindCell(s.st, col, t.fields[i].type, i < r.size() && r[i] ? &*r[i] : nullptr);
      }
      if (sqlite3_step(s.st) != SQLITE_DONE) {
        error = dbError(d.db);
        return fail();
      }
      sqlite3_reset(s.st);
    }
  }
  if (!exec(d.db, "COMMIT", error)) return fail();
  return true;
}

bool replaceTableFile(const std::filesystem::path& file, const Table& t, std::string& error) {
  if (!replaceFile(
          file, [&](const std::filesystem::path& tmp, std::string& err) { return saveTable(tmp, t, err); }, error))
    return false;
  // The identity is read after the new file is in place, so the next open of this unchanged file
  // skips the walk.
  noteSoundTable(file);
  return true;
}

// ---------------------------------------------------------------------------
// Field lists
// ---------------------------------------------------------------------------

bool parseFieldSpec(std::string_view spec, Field& out, std::string& error) {
  // Trailing blanks and CR, and leading blanks, are trimmed before parsing.
  out = Field();
  std::string s(spec);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
  s = s.substr(a);
  // name[:type[:size]], read from the right so a name may hold ':'.
  std::string name = s;
  long long size = 0;
  std::optional<FieldType> type;
  // Read from the right: "a:b:ftString:40" gives name "a:b", String, 40, and "x:ftFloat" gives
  // Float. "t:abc" and "n:7" have no recognized type, so the whole text is the name.
  size_t c1 = s.rfind(':');
  if (c1 != std::string::npos) {
    std::string last = s.substr(c1 + 1);
    bool digits = !last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      size_t c2 = c1 == 0 ? std::string::npos : s.rfind(':', c1 - 1);
      if (c2 != std::string::npos) {
        type = parseFieldType(s.substr(c2 + 1, c1 - c2 - 1));
        if (type) {
          name = s.substr(0, c2);
          // Beyond 18 digits every size is out of range alike.
          size = last.size() > 18 ? std::numeric_limits<long long>::max() : std::stoll(last);
        }
      }
    } else if ((type = parseFieldType(last))) {
      name = s.substr(0, c1);
    }
  }
  if (name.empty()) {
    error = "empty field name in \"" + std::string(spec) + "\"";
    return false;
  }
  out.name = name;
  // A field without a type is Memo.
  out.type = type.value_or(FieldType::Memo);
  if (std::string why = nameProblem(name); !why.empty()) {
    error = why;
    return false;
  }
  if (std::string why = sizeProblem(name, out.type, size); !why.empty()) {
    error = why;
    return false;
  }
  // A String without a size gets 255; other types carry 0.
  out.size = out.type == FieldType::String ? (size > 0 ? static_cast<int>(size) : 255) : 0;
  return true;
}

std::string fieldSpec(const Field& f) {
  // The form that parseFieldSpec reads: {"w", String, 40} gives "w:ftString:40", and other types
  // leave out the size.
  std::string s = f.name + ":" + fieldTypeName(f.type);
  if (f.type == FieldType::String) s += ":" + std::to_string(f.size);
  return s;
}

bool parseFieldList(std::wstring_view text, std::vector<Field>& out, std::string& error) {
  out.clear();
  // A scratch Table detects repeated names through addField, and out receives the field as
  // addField normalized it. Blank lines are skipped. The first error stops the parse, and out
  // keeps the fields read before it.
  Table check;
  for (const std::wstring& line : splitLines(text)) {
    if (trim(line).empty()) continue;
    Field f;
    if (!parseFieldSpec(narrow(line), f, error)) return false;
    if (!check.addField(f)) {
      error = "field \"" + f.name + "\" named twice";
      return false;
    }
    out.push_back(check.fields.back());
  }
  return true;
}

}  // namespace suite
