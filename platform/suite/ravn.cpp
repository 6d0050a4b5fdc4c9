// Ravn.dll: the table library. Each handle is a cursor over one table file.
// Reads walk the file through one SQLite statement, so a handle holds the
// record it stands on, never the table. The first change copies the file to a
// work file beside it and every change is written through into that copy;
// Close renames the copy over the table. The file on disk is thus always the
// old table or the new one, whole: a killed writer leaves the old table and
// no journal. Rules in README.md.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/os.h"
#include "platform/suite/core/files.h"
#include "platform/suite/core/table.h"
#include "platform/suite/core/text.h"
#include "platform/suite/suite_abi.h"

#define KIV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using suite::Cell;
using suite::FieldType;

constexpr int kMaxRead = 1024000;  // the largest buffer any caller passes

// A notice is said once; its repeats are counted and said, with their
// count, when the library is unloaded (a missing table read by every
// component of a floor would otherwise bury every other line).
struct Notices {
  std::mutex mutex;
  std::vector<std::string> order;
  std::unordered_map<std::string, size_t> repeats;
  ~Notices() {
    for (const std::string& text : order)
      if (const size_t n = repeats[text]; n > 0)
        std::fprintf(stderr, "Ravn.dll: %s (said %zu more times)\n", text.c_str(), n);
  }
};
Notices g_notices;

void notice(const std::string& text) {
  {
    std::lock_guard lock(g_notices.mutex);
    auto [it, first] = g_notices.repeats.try_emplace(text, 0);
    if (!first) {
      ++it->second;
      return;
    }
    g_notices.order.push_back(text);
  }
  std::fprintf(stderr, "Ravn.dll: %s\n", text.c_str());
}

// Why the latest table of this thread could not be written: the system's
// error number (0 when none is known) and the words of the failure.
thread_local int t_writeErrno = 0;
thread_local std::string t_writeError;

// Tests and scripts: the first change of a table of this file name (any
// case) fails as on a full disk, once.
// Likewise the first flush of a file of that name (KivRavn_Flush_W).
std::mutex g_failMutex;
std::string g_failWriteName, g_failFlushName;

bool takeInjected(std::string& name, const std::filesystem::path& file) {
  std::lock_guard lock(g_failMutex);
  if (name.empty() || os::toUpper(os::fromUtf8(file.filename().string())) != os::toUpper(os::fromUtf8(name)))
    return false;
  name.clear();
  return true;
}
bool takeInjectedFailure(const std::filesystem::path& file) { return takeInjected(g_failWriteName, file); }

// The system's error behind SQLite's latest failure on db.
int systemErrno(sqlite3* db) {
  if (!db) return 0;
  if (const int e = sqlite3_system_errno(db)) return e;
  switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL: return ENOSPC;
    case SQLITE_READONLY: return EROFS;
    case SQLITE_PERM: return EACCES;
    default: return 0;
  }
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  error = msg ? msg : sqlite3_errmsg(db);
  if (const std::string why = suite::dbError(db); why.starts_with("the disk is full")) error = why;
  sqlite3_free(msg);
  return false;
}

struct Cursor {
  // Held for each call on the handle; closed once the handle is closed.
  std::mutex mutex;
  bool closed = false;
  std::filesystem::path file;
  sqlite3* db = nullptr;       // the table file, the work copy once changed, or a private temporary table
  std::unique_ptr<suite::TableReplacement> work;  // the work copy (none until the first change)
  bool missing = false;        // no readable file: an empty table that is never written
  // The file the table was opened from, as it was then: its work copy may
  // be made by copying the file only while the path still names it, and a
  // change is written only while no other program has changed it.
  struct Opened {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime {}, ctime {};
    // The same file (device and inode).
    bool sameNode(const struct stat& now) const { return now.st_dev == device && now.st_ino == inode; }
    // The same file with the same size and modification time.
    bool unchanged(const struct stat& now) const {
      return sameNode(now) && now.st_size == size && now.st_mtim.tv_sec == mtime.tv_sec &&
             now.st_mtim.tv_nsec == mtime.tv_nsec;
    }
    // Nor its change time moved either (nothing at all was done to it).
    bool untouched(const struct stat& now) const {
      return unchanged(now) && now.st_ctim.tv_sec == ctime.tv_sec && now.st_ctim.tv_nsec == ctime.tv_nsec;
    }
  } opened;
  // Read from the table file itself (not from a private copy of it).
  bool inPlace = false;
  // The file's data version as this connection saw it before it counted
  // the records (-1: unknown). A commit by any other connection since,
  // in this process or another, changes it, however close in time.
  sqlite3_int64 dataVersion = -1;
  // The folder's write lock, held from the first change to Close.
  os::FileLock writeLock;
  bool dirty = false;
  bool failed = false;  // a change could not be written: Close keeps the old table
  int failedErrno = 0;  // the system's error of that failure (0: not known)
  std::string failure;
  // The first failure of a change: said once, kept for Close's answer.
  void fail(const std::string& err, int sysErrno) {
    if (failed) return;
    notice("cannot write table " + file.string() + ": " + err + "; it stays as it was");
    failed = true;
    failedErrno = sysErrno;
    failure = err;
  }
  suite::Table meta;    // the fields (no records): text and number conversions
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>()(s); }
  };
  std::unordered_map<std::wstring, int, NameHash, std::equal_to<>> names;

  long long count = 0;
  long long cur = 0;  // index of the current record (valid when count > 0)
  bool eof = true;
  bool bof = true;
  enum class State { Browse, Edit, Insert } state = State::Browse;
  // The record being changed: each field's value and whether it has one.
  // The strings keep their room from record to record.
  std::vector<std::string> values;
  std::vector<unsigned char> present;
  // A number field written as text or number also keeps the number, so that
  // storing it does not read its text again.
  std::vector<double> numbers;
  std::vector<unsigned char> numbered;
  std::string utf8;  // the text being written into a number field, as UTF-8
  long long insertAt = 0;
  bool modified = false;
  int readLimit = kMaxRead;

  // Prepared once per connection. scan reads the records from a position on,
  // in order; scanAt is the record number it stands on (0: none).
  sqlite3_stmt* scan = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* shiftOut = nullptr;
  sqlite3_stmt* shiftBack = nullptr;
  long long scanAt = 0;

  // Records appended at the end wait here and are stored together, many
  // rows to one statement (rowsPerInsert of them, prepared when first
  // needed); whatever reads or changes stored records, and Close, stores
  // them first. Entries past pendingCount keep their room for the next ones.
  struct PendingRecord {
    std::vector<std::string> values;
    std::vector<unsigned char> present, numbered;
    std::vector<double> numbers;
  };
  std::vector<PendingRecord> pending;
  size_t pendingCount = 0;
  // The bytes of the waiting records' values: records with large texts
  // are stored sooner, so that the waiting ones never hold much memory and
  // their room is taken again by the next records.
  size_t pendingBytes = 0;
  static constexpr size_t kPendingBytes = 256 * 1024;
  long long pendingFrom = 0;  // record number of the first waiting record
  // In a table of the library's own layout, whose record number is the
  // row's key, the waiting records go in after the last one numbered by
  // SQLite (the largest number plus one, which is the next record number:
  // the numbers run 1..count), so that no insert looks its number up first;
  // each statement's last number is checked against the one the records
  // take. Elsewhere each record is given its number. appendOne stores a
  // record on its own, insertMany rowsPerInsert of them.
  int keyedOrd = -1;  // whether the record number is the row's key (-1: not known yet)
  sqlite3_stmt* appendOne = nullptr;
  sqlite3_stmt* insertMany = nullptr;
  size_t rowsPerInsert = 0;
  std::string scratch;  // the text of a number field being read
  // The searches of Locate on a text field, prepared when a field is first
  // searched and kept with the connection: [0] finds a text, [1] an empty
  // field. A search then costs a bind and a step.
  std::vector<std::array<sqlite3_stmt*, 2>> finders;

  ~Cursor() { drop(); }

  // Lets the table go unchanged: the work copy, if any, is thrown away.
  void drop() {
    writeLock.release();
    finalize();
    if (db) sqlite3_close(db);
    db = nullptr;
    work.reset();  // the work copy goes
  }

  void finalize() {
    for (sqlite3_stmt** s : {&scan, &insert, &update, &remove, &shiftOut, &shiftBack, &appendOne, &insertMany}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    keyedOrd = -1;
    for (auto& pair : finders)
      for (sqlite3_stmt*& st : pair) sqlite3_finalize(st);
    finders.clear();
    scanAt = 0;
  }

  // Takes over another cursor's connection to the same file, with its
  // statements, fields, record count and the identity of the file it read;
  // the other is left with none.
  void adopt(Cursor& from) {
    db = std::exchange(from.db, nullptr);
    inPlace = from.inPlace;
    for (auto [mine, theirs] : {std::pair{&scan, &from.scan}, {&insert, &from.insert}, {&update, &from.update},
                                {&remove, &from.remove}, {&shiftOut, &from.shiftOut},
                                {&shiftBack, &from.shiftBack}, {&appendOne, &from.appendOne},
                                {&insertMany, &from.insertMany}})
      *mine = std::exchange(*theirs, nullptr);
    rowsPerInsert = from.rowsPerInsert;
    keyedOrd = from.keyedOrd;
    finders = std::move(from.finders);
    from.finders.clear();
    meta = std::move(from.meta);
    count = from.count;
    opened = from.opened;
    dataVersion = from.dataVersion;
    scanAt = std::exchange(from.scanAt, 0);  // the record the scan stands on, if any
  }

  bool prepare(std::string& error) {
    const std::string cols = suite::selectColumns(meta.fields);
    std::string set;
    for (size_t i = 0; i < meta.fields.size(); ++i)
      set += (i ? ", " : "") + suite::quoteIdent(meta.fields[i].name) + " = ?" + std::to_string(i + 1);
    const std::string sqlScan =
        "SELECT _ord" + (cols.empty() ? "" : ", " + cols) + " FROM records WHERE _ord >= ?1 ORDER BY _ord";
    const std::string sqlUpdate = set.empty() ? "UPDATE records SET _ord = _ord WHERE _ord = ?1"
                                              : "UPDATE records SET " + set + " WHERE _ord = ?" +
                                                    std::to_string(meta.fields.size() + 1);
    const std::string sqlInsert = suite::insertSql(meta.fields);
    const std::pair<sqlite3_stmt**, const char*> all[] = {
        {&scan, sqlScan.c_str()},
        {&insert, sqlInsert.c_str()},
        {&update, sqlUpdate.c_str()},
        {&remove, "DELETE FROM records WHERE _ord = ?1"},
        // Record numbers move in two steps, through negative numbers, so
        // that no number is taken twice on the way.
        {&shiftOut, "UPDATE records SET _ord = -(_ord + ?2) WHERE _ord >= ?1"},
        {&shiftBack, "UPDATE records SET _ord = -_ord WHERE _ord < 0"},
    };
    for (const auto& [st, sql] : all)
      if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
      }
    return true;
  }

  // Puts the scan on the current record; false on an empty table.
  bool seek() {
    if (count == 0 || !scan) return false;
    if (pendingCount > 0) storePending();
    const long long ord = cur + 1;
    if (scanAt == ord) return true;
    if (scanAt == 0 || scanAt + 1 != ord) {
      sqlite3_reset(scan);
      sqlite3_bind_int64(scan, 1, ord);
    }
    if (sqlite3_step(scan) != SQLITE_ROW || sqlite3_column_int64(scan, 0) != ord) {
      sqlite3_reset(scan);
      scanAt = 0;
      return false;
    }
    scanAt = ord;
    return true;
  }

  // Before the table changes the scan lets go of its record. A scan on no
  // record (scanAt 0) is reset already: records appended one after another
  // need no call each.
  void release() {
    if (scan && scanAt != 0) sqlite3_reset(scan);
    scanAt = 0;
  }

  // Callers read and write a record's fields in the same order record after
  // record: the field after the last one found is tried first.
  std::vector<std::wstring> wideNames;
  int guess = 0;
  static bool sameName(const std::wstring& known, const wchar_t* name) {
    size_t i = 0;
    while (i < known.size() && known[i] == name[i]) ++i;
    return i == known.size() && name[i] == L'\0';
  }
  int field(const wchar_t* name) {
    if (!name) return -1;
    const int n = static_cast<int>(wideNames.size());
    if (guess >= n) guess = 0;
    if (n > 0 && sameName(wideNames[guess], name)) return guess++;
    auto it = names.find(std::wstring_view(name));
    if (it == names.end()) return -1;
    guess = it->second + 1;
    return it->second;
  }

  bool hasRecord() const { return state != State::Browse || count > 0; }

  // The field's text in the record reads see: the one being changed, else
  // the current one.
  std::string_view text(int f) {
    if (state != State::Browse)
      return !present[f] || meta.fields[f].type == FieldType::Blob ? std::string_view() : std::string_view(values[f]);
    if (!seek()) return {};
    const int col = f + 1;
    const int ct = sqlite3_column_type(scan, col);
    const FieldType type = meta.fields[f].type;
    if (ct == SQLITE_NULL || type == FieldType::Blob) return {};
    if (type == FieldType::String || type == FieldType::Memo) return suite::columnText(scan, col);
    const bool has = suite::columnInto(scan, col, meta, f, scratch);
    return has ? std::string_view(scratch) : std::string_view();
  }

  double number(int f) {
    if (state != State::Browse)
      return present[f] && meta.fields[f].type != FieldType::Blob
                 ? suite::parseNumberPrefix(std::string_view(values[f])).value_or(0)
                 : 0;
    if (!seek()) return 0;
    const int col = f + 1;
    const int ct = sqlite3_column_type(scan, col);
    const FieldType type = meta.fields[f].type;
    if (ct == SQLITE_NULL || type == FieldType::Blob) return 0;
    if (type == FieldType::Float && ct == SQLITE_FLOAT) return sqlite3_column_double(scan, col);
    return meta.cellNumber(f, suite::columnCell(scan, col, meta, f));
  }

  std::string bytes(int f) {
    if (state != State::Browse) return present[f] ? values[f] : std::string();
    if (!seek()) return {};
    return suite::columnCell(scan, f + 1, meta, f).value_or(std::string());
  }

  // Every table of a folder is written under the folder's write lock, taken
  // at the first change and held to Close, so that one program at a time
  // writes the project's tables and each starts from the file on disk:
  // a table another program replaced since this one read it is not written
  // (its changes would be lost), nor is any table of a project another
  // program is computing, or of a folder this program promised to leave.
  bool takeWriteLock() {
    if (auto why = os::writesRefused(file)) {
      fail(os::toUtf8(*why), 0);
      return false;
    }
    const std::filesystem::path folder = file.parent_path();
    os::FileLock lock(os::folderWriteLockFile(folder), os::lockWaitMs(), "写表 " + file.filename().string());
    if (!lock.held()) {
      fail(os::toUtf8(os::folderLockRefusal(lock, os::fromUtf8(folder.string()))), 0);
      return false;
    }
    if (const os::LockQuery run = os::lockState(os::projectRunLockFile(folder)); run.refuses()) {
      fail(os::toUtf8(os::takeoffLockRefusal(run)), 0);
      return false;
    }
    // A step a dead program left is settled before the look below: a table
    // it put back is one changed since this program read it.
    if (os::settleLeftStepIn(folder).kind == os::SettledStep::Failed) {
      fail("a step over several files of " + folder.string() + " cannot be taken back; nothing is written there", 0);
      return false;
    }
    struct stat now {};
    if (::stat(file.c_str(), &now) == 0 &&
        !opened.unchanged(now)) {
      const std::int64_t ns = std::int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
      fail(os::toUtf8(L"表" + os::fromUtf8(file.string()) + L"在 " + os::localTimeText(ns) +
                      L" 被另一个程序改动过(本程序读入它之后)，本程序的改动未写入"),
           0);
      return false;
    }
    writeLock = std::move(lock);
    return true;
  }

  // The first change: the table is copied to a work file beside it, which
  // takes every change from now on and is put in place at Close.
  bool writable() {
    if (failed) return false;
    if (missing || work) return true;
    if (takeInjectedFailure(file)) {
      fail(std::strerror(ENOSPC), ENOSPC);
      return false;
    }
    if (!takeWriteLock()) return false;
    os::writeHoldPoint();
    std::string err;
    auto replacement = std::make_unique<suite::TableReplacement>(file);
    if (!replacement->ok()) {
      fail(replacement->error(), replacement->errorNumber());
      return false;
    }
    const std::filesystem::path& w = replacement->path();
    release();
    // A table read from its own file (no write-ahead log beside it) is
    // copied as a file, in large blocks; else page by page through SQLite.
    std::error_code ec;
    const char* from = sqlite3_db_filename(db, "main");
    struct stat now {};
    const bool plainFile = from && *from && std::filesystem::equivalent(from, file, ec) &&
                           ::stat(file.c_str(), &now) == 0 && opened.sameNode(now) &&
                           !std::filesystem::exists(std::filesystem::path(from).string() + "-wal", ec);
    bool copied = plainFile && std::filesystem::copy_file(file, w, std::filesystem::copy_options::overwrite_existing, ec);
    int sysErrno = plainFile && !copied ? ec.value() : 0;
    if (copied) {
      // The copy takes the table's permissions; the work file must be writable.
      std::filesystem::permissions(w, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
      copied = !ec;
    }
    // A part copied is not a table: emptied (the replacement's own file stays
    // the one it flushes and renames), it is made again page by page below.
    if (plainFile && !copied) std::filesystem::resize_file(w, 0, ec);
    sqlite3* copy = nullptr;
    errno = 0;
    bool ok = sqlite3_open_v2(w.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK;
    // SQLite opens a file it may not open for writing for reading instead:
    // the cause is the failed open's (a full disk), not a read-only table.
    if (ok && sqlite3_db_readonly(copy, "main") == 1) {
      ok = false;
      int openErrno = errno == ENOENT ? 0 : errno;
      if (!openErrno) {
        const int fd = ::open(w.c_str(), O_RDWR | O_CLOEXEC);
        openErrno = fd < 0 ? errno : EIO;
        if (fd >= 0) ::close(fd);
      }
      sysErrno = openErrno;
      err = "cannot open the work file " + w.string() + " for writing (" + std::strerror(openErrno) + ")";
    }
    if (ok && !copied) {
      sqlite3_backup* b = sqlite3_backup_init(copy, "main", db, "main");
      ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
      if (sqlite3_backup_finish(b) != SQLITE_OK) ok = false;
    }
    // The work file needs no journal of its own: when anything fails it is
    // thrown away, and the table is untouched.
    ok = ok && exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN EXCLUSIVE", err);
    if (ok) {
      finalize();
      sqlite3_close(db);
      db = copy;
      work = std::move(replacement);
      ok = prepare(err);
      if (ok) return true;
    }
    if (err.empty()) err = suite::dbError(copy, "cannot create the work file");
    if (const int e = sysErrno ? 0 : systemErrno(copy)) sysErrno = e;
    if (db != copy) sqlite3_close(copy);
    fail(err, sysErrno);
    return false;
  }

  bool step(sqlite3_stmt* st) {
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    if (!ok) fail(suite::dbError(db), systemErrno(db));
    sqlite3_reset(st);
    return ok;
  }

  // Moves the numbers of the records from `from` on by delta.
  bool shift(long long from, long long delta) {
    sqlite3_bind_int64(shiftOut, 1, from);
    sqlite3_bind_int64(shiftOut, 2, delta);
    return step(shiftOut) && step(shiftBack);
  }

  void bindRecord(sqlite3_stmt* st, int first, const std::vector<std::string>& v,
                  const std::vector<unsigned char>& has, const std::vector<double>& num,
                  const std::vector<unsigned char>& isNum) {
    for (size_t i = 0; i < meta.fields.size(); ++i) {
      const int col = first + static_cast<int>(i);
      const FieldType type = meta.fields[i].type;
      if (has[i] && isNum[i] && type == FieldType::Float)
        sqlite3_bind_double(st, col, num[i]);
      else if (has[i] && isNum[i] && type == FieldType::Integer)
        sqlite3_bind_int64(st, col, static_cast<long long>(std::round(num[i])));  // as its text reads
      else
        suite::bindCell(st, col, meta.fields[i].type, has[i] ? &v[i] : nullptr);
    }
  }
  void bindRecord(sqlite3_stmt* st, int first) { bindRecord(st, first, values, present, numbers, numbered); }

  // Rows of one multi-row insert: as many as fit the statement's parameter
  // limit, at most 64; 1 means every record is stored on its own.
  size_t batchRows() {
    if (rowsPerInsert == 0) {
      const size_t perRow = meta.fields.size() + 1;
      const size_t limit = static_cast<size_t>(std::max(1, sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
      rowsPerInsert = std::clamp<size_t>(limit / perRow, 1, 64);
    }
    return rowsPerInsert;
  }

  // Whether the records table is the one the library's layout makes
  // (createLayout), whose record number is the key of its rows.
  bool ordIsKey() {
    if (keyedOrd < 0) {
      keyedOrd = 0;
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'records'", -1, &st,
                             nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        const std::string_view sql = suite::columnText(st, 0);
        constexpr std::string_view own = "CREATE TABLE records(_ord INTEGER PRIMARY KEY";
        keyedOrd = sql.starts_with(own) && sql.size() > own.size() && (sql[own.size()] == ',' || sql[own.size()] == ')');
      }
      sqlite3_finalize(st);
    }
    return keyedOrd == 1;
  }

  // The insert of `rows` waiting records: "(NULL, ?, ...)" for each where
  // SQLite numbers them, else "(?, ?, ...)".
  std::string appendSql(size_t rows) {
    std::string one = ordIsKey() ? "(NULL" : "(?";
    for (size_t i = 0; i < meta.fields.size(); ++i) one += ", ?";
    one += ")";
    std::string sql = "INSERT INTO records VALUES" + one;
    for (size_t r = 1; r < rows; ++r) sql += ", " + one;
    return sql;
  }

  // The multi-row insert, prepared when a full batch first waits (a table
  // of fewer records never needs it); null, and every record stored on its
  // own from then on, when it cannot be prepared.
  sqlite3_stmt* batchInsert() {
    if (insertMany || batchRows() <= 1) return insertMany;
    if (sqlite3_prepare_v3(db, appendSql(rowsPerInsert).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insertMany,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(insertMany);
      insertMany = nullptr;
      rowsPerInsert = 1;
    }
    return insertMany;
  }

  // The single-record append, prepared at its first use; null when it
  // cannot be (the table then fails, as a failed insert would).
  sqlite3_stmt* singleAppend() {
    if (!appendOne &&
        sqlite3_prepare_v3(db, appendSql(1).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &appendOne, nullptr) != SQLITE_OK) {
      sqlite3_finalize(appendOne);
      appendOne = nullptr;
      fail(suite::dbError(db), systemErrno(db));
    }
    return appendOne;
  }

  // Takes the record being inserted at the end into the waiting records.
  void holdForStoring() {
    if (pendingCount == pending.size()) pending.emplace_back();
    PendingRecord& p = pending[pendingCount++];
    p.values.swap(values);
    p.present.swap(present);
    for (size_t i = 0; i < p.values.size() && i < p.present.size(); ++i)
      if (p.present[i]) pendingBytes += p.values[i].size();
    p.numbers.swap(numbers);
    p.numbered.swap(numbered);
    if (pendingCount == 1) pendingFrom = count + 1;
    ++count;
  }

  // Stores the waiting records; false when they cannot be written (the
  // table then stays as it was at Close, as after any failed write).
  bool storePending() {
    if (pendingCount == 0) return true;
    release();
    const size_t batch = pendingCount >= batchRows() && batchInsert() ? batchRows() : 1;
    const bool numbered = ordIsKey();
    const int perRow = static_cast<int>(meta.fields.size()) + (numbered ? 0 : 1);
    bool ok = true;
    for (size_t done = 0; ok && done < pendingCount;) {
      const size_t rows = batch > 1 && pendingCount - done >= batch ? batch : 1;
      sqlite3_stmt* st = rows > 1 ? insertMany : singleAppend();
      if (!st) {
        ok = false;
        break;
      }
      for (size_t r = 0; r < rows; ++r) {
        const PendingRecord& p = pending[done + r];
        int first = static_cast<int>(r) * perRow + 1;
        if (!numbered) sqlite3_bind_int64(st, first++, pendingFrom + static_cast<long long>(done + r));
        bindRecord(st, first, p.values, p.present, p.numbers, p.numbered);
      }
      ok = step(st);
      done += rows;
      // The numbers SQLite gave are the records' own, or the table is failed.
      if (ok && numbered && sqlite3_last_insert_rowid(db) != pendingFrom + static_cast<long long>(done) - 1) {
        fail("records numbered out of order", 0);
        ok = false;
      }
    }
    pendingCount = 0;
    pendingBytes = 0;
    return ok;
  }

  void post() {
    if (state == State::Browse) return;
    release();
    if (writable()) {
      const int n = static_cast<int>(meta.fields.size());
      if (state == State::Insert && insertAt + 1 > count) {
        // At the end: stored with the next ones.
        holdForStoring();
        cur = insertAt;
        if (pendingCount >= batchRows() || pendingBytes >= kPendingBytes) storePending();
      } else if (!storePending()) {
        // The waiting records could not be stored: the table is failed.
      } else if (state == State::Edit) {
        bindRecord(update, 1);
        sqlite3_bind_int64(update, n + 1, cur + 1);
        step(update);
      } else {
        const long long ord = insertAt + 1;
        if (ord > count || shift(ord, 1)) {
          sqlite3_bind_int64(insert, 1, ord);
          bindRecord(insert, 2);
          if (step(insert)) {
            ++count;
            cur = insertAt;
          }
        }
      }
      dirty = true;
    }
    state = State::Browse;
    modified = false;
    eof = count == 0;
    bof = count == 0;
  }

  void cancel() {
    state = State::Browse;
    modified = false;
  }

  // Leaving the record being changed by any other call: kept when written to.
  void settle() {
    if (state == State::Browse) return;
    if (modified) post();
    else cancel();
  }

  void first() {
    settle();
    cur = 0;
    eof = bof = count == 0;
  }
  void last() {
    settle();
    cur = std::max(0LL, count - 1);
    eof = bof = count == 0;
  }
  int moveBy(int n) {
    settle();
    if (count == 0) {
      eof = bof = true;
      return 0;
    }
    if (n == 0) return 0;
    const long long target = cur + n;
    long long moved;
    if (target >= count) {  // past the last record: stay on it, at the end
      moved = count - 1 - cur;
      cur = count - 1;
      eof = true;
      bof = false;
    } else if (target < 0) {  // before the first: stay on it, at the beginning
      moved = -cur;
      cur = 0;
      bof = true;
      eof = false;
    } else {
      moved = n;
      cur = target;
      eof = bof = false;
    }
    return static_cast<int>(moved);
  }

  void beginChange(State s) {
    settle();
    state = s;
    modified = false;
    const size_t n = meta.fields.size();
    values.resize(n);
    present.assign(n, 0);
    numbers.resize(n);
    numbered.assign(n, 0);
    if (s != State::Edit || !seek()) return;
    for (size_t i = 0; i < n; ++i)
      present[i] = suite::columnInto(scan, static_cast<int>(i) + 1, meta, static_cast<int>(i), values[i]) ? 1 : 0;
  }

  // The search of text field f for a text (or, empty, for an empty field);
  // null when it cannot be prepared.
  sqlite3_stmt* finder(int f, bool empty) {
    if (finders.size() < meta.fields.size()) finders.resize(meta.fields.size(), {nullptr, nullptr});
    sqlite3_stmt*& st = finders[static_cast<size_t>(f)][empty ? 1 : 0];
    if (st) return st;
    const std::string col = suite::quoteIdent(meta.fields[f].name);
    const std::string sql = "SELECT _ord FROM records WHERE " + (empty ? col + " IS NULL OR " + col + " = ''" : col + " = ?1") +
                            " ORDER BY _ord LIMIT 1";
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      st = nullptr;
    }
    return st;
  }

  // Number of the first record whose field reads as the text, 0 when none.
  long long find(int f, const std::string& want) {
    storePending();
    const FieldType type = meta.fields[f].type;
    if (type == FieldType::String || type == FieldType::Memo) {
      // Text is stored as written: SQLite compares it byte for byte.
      sqlite3_stmt* st = finder(f, want.empty());
      if (!st) return 0;
      long long ord = 0;
      if (!want.empty()) sqlite3_bind_text(st, 1, want.data(), static_cast<int>(want.size()), SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) ord = sqlite3_column_int64(st, 0);
      sqlite3_reset(st);
      if (!want.empty()) sqlite3_clear_bindings(st);
      return ord;
    }
    for (cur = 0; cur < count; ++cur)
      if (text(f) == want) return cur + 1;
    return 0;
  }
};

// The open handles. The lock guards the map only: each cursor has its own,
// so that threads working on different tables do not wait for each other.
std::mutex g_mutex;
std::map<int, std::shared_ptr<Cursor>> g_cursors;
int g_nextHandle = 1;

// The data version of a connection's database file (PRAGMA data_version),
// -1 when it cannot be read.
sqlite3_int64 dataVersionOf(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_int64 v = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

// The connections of tables read and closed unchanged, kept so that the
// next open of a file still the same (device, inode, size, modification and
// change times) takes one over instead of opening the file, reading its
// layout, counting its records and preparing its statements again: commands
// read the same tables over and over. A file changed or put in its place
// since is opened afresh.
// A forked process takes none over nor keeps its own: a connection is not
// to be used on both sides of a fork.
constexpr size_t kKeptConnections = 8;
std::mutex g_keptMutex;
std::vector<std::unique_ptr<Cursor>> g_kept;
const pid_t g_keepingProcess = ::getpid();

// Gives the cursor a kept connection to its file; false when none fits.
bool takeKept(Cursor& c) {
  if (::getpid() != g_keepingProcess) return false;
  struct stat now {};
  if (::stat(c.file.c_str(), &now) != 0) return false;
  std::unique_ptr<Cursor> found;
  std::vector<std::unique_ptr<Cursor>> stale;  // closed once the lock is let go
  {
    std::lock_guard lock(g_keptMutex);
    // Of the connections to this path, the first to the file as it is now
    // is taken and those to an earlier state of it go.
    for (auto it = g_kept.begin(); it != g_kept.end();) {
      Cursor& k = **it;
      if (k.file.native() != c.file.native() || (found && k.opened.untouched(now))) {
        ++it;
        continue;
      }
      if (k.opened.untouched(now))
        found = std::move(*it);
      else
        stale.push_back(std::move(*it));
      it = g_kept.erase(it);
    }
  }
  // The file's times can miss a commit made in the same clock tick, or
  // between the count and the look at the file: the connection's data
  // version does not.
  if (!found || found->dataVersion < 0 || dataVersionOf(found->db) != found->dataVersion) return false;
  c.adopt(*found);
  return true;
}

// Keeps the connection of a cursor closed unchanged (the oldest kept one
// goes when there are too many).
void keepConnection(Cursor& c) {
  auto kept = std::make_unique<Cursor>();
  kept->file = c.file;
  c.release();
  kept->adopt(c);
  // Its cache of the file's pages is let go: only what the next open would
  // have to make again is kept.
  sqlite3_db_release_memory(kept->db);
  std::unique_ptr<Cursor> oldest;  // closed once the lock is let go
  std::lock_guard lock(g_keptMutex);
  g_kept.push_back(std::move(kept));
  if (g_kept.size() > kKeptConnections) {
    oldest = std::move(g_kept.front());
    g_kept.erase(g_kept.begin());
  }
}

// The handle a thread used last, so that a run of calls on one handle skips
// the map. In the thread's static block (the library is loaded at run time):
// one lookup per call must not go through the dynamic thread storage.
struct LastCursor {
  int handle = 0;
  std::shared_ptr<Cursor> cursor;
};
thread_local LastCursor t_last __attribute__((tls_model("initial-exec")));

// The cursor of a handle, locked for one call; null when the handle is not
// open.
class Use {
 public:
  explicit Use(int h) {
    if (h != t_last.handle || !t_last.cursor) {
      std::lock_guard lock(g_mutex);
      auto it = g_cursors.find(h);
      t_last.handle = h;
      t_last.cursor = it == g_cursors.end() ? nullptr : it->second;
    }
    if (!t_last.cursor) return;
    lock_ = std::unique_lock(t_last.cursor->mutex);
    if (!t_last.cursor->closed) c_ = t_last.cursor.get();
  }
  Cursor* get() const { return c_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Cursor* c_ = nullptr;
};

// A table file in the library's own layout with record numbers 1..N is read
// in place; any other (made by hand, numbers with gaps) is first copied in
// that layout into a private temporary table.
bool openCursor(Cursor& c, sqlite3* file, const suite::TableLayout& layout, std::string& error) {
  c.meta.fields = layout.fields;
  c.meta.rebuildIndex();
  bool inPlace = layout.standard();
  if (inPlace) {
    c.dataVersion = dataVersionOf(file);
    sqlite3_stmt* st = nullptr;
    inPlace = sqlite3_prepare_v2(file, "SELECT count(*), ifnull(min(_ord), 1), ifnull(max(_ord), 0) FROM records", -1,
                                 &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 1) == 1 &&
              sqlite3_column_int64(st, 0) == sqlite3_column_int64(st, 2);
    if (inPlace) c.count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  if (inPlace) {
    c.db = file;
    c.inPlace = true;
    return c.prepare(error);
  }
  sqlite3* tmp = nullptr;
  std::string sql = "INSERT INTO main.records SELECT row_number() OVER (ORDER BY " +
                    std::string(layout.hasOrd ? "_ord" : "rowid") + ")" +
                    (layout.fields.empty() ? "" : ", " + suite::selectColumns(layout.fields)) + " FROM src.records";
  sqlite3_stmt* attach = nullptr;
  bool ok = sqlite3_open_v2("", &tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            suite::createLayout(tmp, layout.fields, error) &&
            sqlite3_prepare_v2(tmp, "ATTACH DATABASE ?1 AS src", -1, &attach, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(attach, 1, c.file.c_str(), -1, SQLITE_STATIC);
    ok = sqlite3_step(attach) == SQLITE_DONE && exec(tmp, sql.c_str(), error);
    c.count = sqlite3_changes64(tmp);
    std::string ignored;
    exec(tmp, "DETACH DATABASE src", ignored);
  }
  sqlite3_finalize(attach);
  sqlite3_close(file);
  if (ok) {
    c.db = tmp;
    return c.prepare(error);
  }
  if (error.empty()) error = suite::dbError(tmp, "cannot make a temporary table");
  sqlite3_close(tmp);
  return false;
}

// capacity is the caller's room when it says it (the N variant), else the
// largest any caller passes: only then does the handle's read limit apply.
void readString(int h, const wchar_t* field, wchar_t* out, long capacity, bool callerSized) {
  Use use(h);
  Cursor* c = use.get();
  if (!out || capacity < 1) return;
  out[0] = L'\0';
  if (!c) return;
  int f = c->field(field);
  if (f < 0 || !c->hasRecord()) return;
  const suite::Field& fd = c->meta.fields[f];
  long long cap = callerSized ? capacity : std::min<long long>(capacity, c->readLimit);
  if (fd.type == FieldType::String) cap = std::min<long long>(cap, fd.size + 1LL);
  suite::copyOutUtf8(c->text(f), out, static_cast<size_t>(cap));
}

// Writes into the record being changed; false when none is or no such field.
// convert(value buffer) fills the field's value and answers whether it has one.
// A number the conversion read goes into number (NaN: none).
template <class Convert>
bool writeCell(Cursor* c, int f, Convert convert) {
  if (!c || c->state == Cursor::State::Browse || f < 0) return false;
  double number = std::numeric_limits<double>::quiet_NaN();
  c->present[f] = convert(c->values[f], number) ? 1 : 0;
  c->numbers[f] = number;
  c->numbered[f] = number == number ? 1 : 0;
  c->modified = true;
  return true;
}

}  // namespace

KIV_EXPORT int DbDll_OpenDb_W(const wchar_t* path) {
  auto c = std::make_unique<Cursor>();
  std::wstring p(suite::wview(path));
  c->file = os::nativePath(p);
  std::string err;
  sqlite3* file = nullptr;
  suite::TableLayout layout;
  bool missing = p.empty();
  if (p.empty()) err = "no path";
  // A step over several tables a dead program left in the folder is
  // settled first: the table is read as the step left it whole.
  if (!p.empty()) os::settleLeftStepIn(c->file.parent_path().empty() ? std::filesystem::path(".") : c->file.parent_path());
  const bool kept = !p.empty() && takeKept(*c);
  bool ok = kept || (!p.empty() && suite::openTableFile(c->file, &file, layout, err, missing) &&
                     openCursor(*c, file, layout, err));
  if (ok && !kept) {
    struct stat now {};
    if (::stat(c->file.c_str(), &now) == 0)
      c->opened = {now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim};
  }
  if (!ok) {
    // An empty table with no fields in a private temporary database.
    c->finalize();
    if (c->db) sqlite3_close(c->db);
    c->db = nullptr;
    layout = suite::TableLayout();
    c->count = 0;
    c->missing = true;
    c->meta = suite::Table();
    std::string ignored;
    if (sqlite3_open_v2("", &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        !suite::createLayout(c->db, {}, ignored) || !c->prepare(ignored))
      notice("cannot make an empty table: " + ignored);
    // The table named as this system writes its paths.
    const std::string shown = p.empty() ? std::string("\"\"") : c->file.string();
    notice((missing ? "table " + shown + " does not exist" : "table " + shown + " cannot be read (" + err + ")") +
           "; it reads as an empty table and is not written");
  }
  for (size_t i = 0; i < c->meta.fields.size(); ++i) {
    c->wideNames.push_back(suite::widen(c->meta.fields[i].name));
    c->names.emplace(c->wideNames.back(), static_cast<int>(i));
  }
  c->eof = c->bof = c->count == 0;
  std::lock_guard lock(g_mutex);
  int h = g_nextHandle++;
  if (g_nextHandle <= 0) g_nextHandle = 1;
  g_cursors[h] = std::move(c);
  return h;
}

KIV_EXPORT unsigned char DbDll_Close(int h) {
  std::shared_ptr<Cursor> c;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_cursors.find(h);
    if (it == g_cursors.end()) return 0;
    c = std::move(it->second);
    g_cursors.erase(it);
  }
  if (t_last.handle == h) t_last = LastCursor();
  // A call on the handle under way on another thread ends first; later ones
  // find it closed.
  std::lock_guard lock(c->mutex);
  c->closed = true;
  c->settle();
  // A table whose changes could not be written answers so, whether or not
  // any change reached it: changes made to a table that could not be read
  // go nowhere.
  if (c->dirty && c->missing) c->fail("the table could not be read, so its changes are not kept", 0);
  if (!c->failed && !c->dirty) {
    if (c->inPlace && !c->missing && !c->work && c->db && ::getpid() == g_keepingProcess)
      keepConnection(*c);
    else
      c->drop();
    return 1;
  }
  auto failedClose = [&] {
    t_writeErrno = c->failedErrno;
    t_writeError = c->failure;
    c->drop();
    return static_cast<unsigned char>(0);
  };
  if (c->failed || !c->storePending()) return failedClose();
  c->finalize();
  std::string err;
  bool ok = exec(c->db, "COMMIT", err);
  int sysErrno = ok ? 0 : systemErrno(c->db);
  if (sqlite3_close(c->db) != SQLITE_OK && ok) {
    ok = false;
    err = "cannot close the work file";
  }
  c->db = nullptr;
  if (ok) {
    errno = 0;
    if (c->work->commit(err)) {
      c->work.reset();
      c->writeLock.release();
      suite::noteSoundTable(c->file);
      return 1;
    }
    sysErrno = errno;
  }
  c->fail(err, sysErrno);
  return failedClose();
}

// Why the latest DbDll_Close of this thread that answered 0 could not write
// its table: the system's error number (0 when not known) and the words.
KIV_EXPORT int KivRavn_LastWriteError_W(wchar_t* out, int capacity) {
  if (out && capacity > 0) suite::copyOutUtf8(t_writeError, out, static_cast<size_t>(capacity));
  return t_writeErrno;
}

KIV_EXPORT void KivRavn_FailNextWrite_W(const wchar_t* fileName) {
  std::lock_guard lock(g_failMutex);
  g_failWriteName = fileName ? os::toUtf8(fileName) : std::string();
}

KIV_EXPORT void KivRavn_FailNextFlush_W(const wchar_t* fileName) {
  std::lock_guard lock(g_failMutex);
  g_failFlushName = fileName ? os::toUtf8(fileName) : std::string();
}

KIV_EXPORT void KivRavn_DeferFlushUnder_W(const wchar_t* folder) {
  suite::deferFlushUnder(folder && *folder ? os::nativePath(folder) : std::filesystem::path());
}

KIV_EXPORT unsigned char KivRavn_Flush_W(const wchar_t* path) {
  const std::filesystem::path file = os::nativePath(suite::wview(path));
  std::string err;
  errno = 0;
  if (!file.empty() && !takeInjected(g_failFlushName, file) && suite::flushToDisk(file, err)) return 1;
  t_writeErrno = file.empty() ? 0 : errno ? errno : EIO;
  t_writeError = file.empty() ? std::string("no path") : err.empty() ? "cannot flush " + file.string() : err;
  return 0;
}

KIV_EXPORT void DbDll_First(int h) {
  Use use(h);
  if (Cursor* c = use.get()) c->first();
}
KIV_EXPORT void DbDll_Last(int h) {
  Use use(h);
  if (Cursor* c = use.get()) c->last();
}
KIV_EXPORT void DbDll_Next(int h) {
  Use use(h);
  if (Cursor* c = use.get()) c->moveBy(1);
}
KIV_EXPORT void DbDll_Prior(int h) {
  Use use(h);
  if (Cursor* c = use.get()) c->moveBy(-1);
}
KIV_EXPORT int DbDll_MoveBy(int h, int distance) {
  Use use(h);
  Cursor* c = use.get();
  return c ? c->moveBy(distance) : 0;
}
KIV_EXPORT unsigned char DbDll_Eof(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 1;
  if (c->state != Cursor::State::Browse) return 0;
  return c->eof || c->count == 0 ? 1 : 0;
}
KIV_EXPORT unsigned char DbDll_Bof(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 1;
  if (c->state != Cursor::State::Browse) return 0;
  return c->bof || c->count == 0 ? 1 : 0;
}
KIV_EXPORT int DbDll_RecNo(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  if (c->state == Cursor::State::Insert) return static_cast<int>(c->insertAt + 1);
  return c->count == 0 ? 0 : static_cast<int>(c->cur + 1);
}
KIV_EXPORT int DbDll_RecordCount(int h) {
  Use use(h);
  Cursor* c = use.get();
  return c ? static_cast<int>(c->count) : 0;
}

KIV_EXPORT unsigned char DbDll_Locate_W(int h, const wchar_t* field, const wchar_t* value) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  c->settle();
  int f = c->field(field);
  long long found = f >= 0 ? c->find(f, suite::narrow(suite::wview(value))) : 0;
  if (found > 0) {
    c->cur = found - 1;
    c->eof = c->bof = false;
    return 1;
  }
  // Not found: as after a search that walked past the end.
  c->cur = std::max(0LL, c->count - 1);
  c->eof = true;
  return 0;
}

KIV_EXPORT unsigned char DbDll_FindFirst(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  c->first();
  return c->count == 0 ? 0 : 1;
}
KIV_EXPORT unsigned char DbDll_FindNext(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  c->moveBy(1);
  return c->eof || c->count == 0 ? 0 : 1;
}

KIV_EXPORT int DbDll_FieldCount(int h) {
  Use use(h);
  Cursor* c = use.get();
  return c ? static_cast<int>(c->meta.fields.size()) : 0;
}
KIV_EXPORT void DbDll_GetFieldName_W(int h, int index, wchar_t* out) {
  Use use(h);
  if (!out) return;
  out[0] = L'\0';
  Cursor* c = use.get();
  if (!c || index < 0 || index >= static_cast<int>(c->meta.fields.size())) return;
  suite::copyOutUtf8(c->meta.fields[index].name, out, 260);
}
KIV_EXPORT unsigned char DbDll_FindField_W(int h, const wchar_t* name) {
  Use use(h);
  Cursor* c = use.get();
  return c && c->field(name) >= 0 ? 1 : 0;
}

KIV_EXPORT void DbDll_FieldByName_AsString_W(int h, const wchar_t* field, wchar_t* out) {
  readString(h, field, out, kMaxRead, false);
}
KIV_EXPORT void DbDll_FieldByName_AsStringN_W(int h, const wchar_t* field, wchar_t* out, int capacity) {
  readString(h, field, out, capacity, true);
}
KIV_EXPORT void DbDll_SetReadLimit(int h, int capacity) {
  Use use(h);
  if (Cursor* c = use.get()) c->readLimit = std::clamp(capacity, 1, kMaxRead);
}
KIV_EXPORT void DbDll_FieldByName_AsFloat_W(int h, const wchar_t* field, double* out) {
  Use use(h);
  if (!out) return;
  *out = 0;
  Cursor* c = use.get();
  if (!c) return;
  int f = c->field(field);
  if (f < 0 || !c->hasRecord()) return;
  *out = c->number(f);
}
KIV_EXPORT void DbDll_FieldByName_AsInteger_W(int h, const wchar_t* field, int* out) {
  double v = 0;
  DbDll_FieldByName_AsFloat_W(h, field, &v);
  if (!out) return;
  if (v > 2147483647.0 || v < -2147483648.0) v = 0;
  *out = static_cast<int>(v);
}

KIV_EXPORT unsigned char DbDll_FieldByName_SaveToFile_W(int h, const wchar_t* field, const wchar_t* path) {
  std::string bytes;
  {
    Use use(h);
    Cursor* c = use.get();
    if (!c) return 0;
    int f = c->field(field);
    if (f < 0 || !c->hasRecord()) return 0;
    bytes = c->bytes(f);
  }
  return os::writeFile(suite::wview(path), bytes) ? 1 : 0;
}
KIV_EXPORT unsigned char DbDll_FieldByName_LoadFromFile_W(int h, const wchar_t* field, const wchar_t* path) {
  auto bytes = os::readFile(suite::wview(path));
  if (!bytes) return 0;
  Use use(h);
  Cursor* c = use.get();
  return c && writeCell(c, c->field(field), [&](std::string& v, double&) {
           v = std::move(*bytes);
           return true;
         })
             ? 1
             : 0;
}

namespace {

// Writes a text into field f of the record being changed.
bool writeText(Cursor* c, int f, const wchar_t* text) {
  const FieldType type = c->meta.fields[f].type;
  if (type == FieldType::Float || type == FieldType::Integer) {
    suite::narrowInto(suite::wview(text), c->utf8);
    return writeCell(c, f, [&](std::string& v, double& n) { return c->meta.convertTextInto(f, c->utf8, v, &n); });
  }
  // A text goes straight into the record's value: a computation text of many
  // megabytes is not copied on the way.
  return writeCell(c, f, [&](std::string& v, double&) {
    suite::narrowInto(suite::wview(text), v);
    c->meta.fitText(f, v);
    return true;
  });
}

// writeText for a record appended in bulk, which nothing reads before it is
// stored: a float field keeps only the number it reads as, which is what is
// stored, and its text is not made.
bool appendText(Cursor* c, int f, const wchar_t* text) {
  if (c->meta.fields[f].type != FieldType::Float) return writeText(c, f, text);
  suite::narrowInto(suite::wview(text), c->utf8);
  const std::optional<double> v = suite::parseNumberPrefix(c->utf8);
  return writeCell(c, f, [&](std::string& s, double& n) {
    s.clear();
    if (!v || !std::isfinite(*v)) return false;
    n = *v;
    return true;
  });
}

}  // namespace

KIV_EXPORT unsigned char DbDll_WriteByName_AsString_W(int h, const wchar_t* field, const wchar_t* text) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  int f = c->field(field);
  if (f < 0) return 0;
  return writeText(c, f, text) ? 1 : 0;
}

// Each record as DbDll_Append, a DbDll_WriteByName_AsString_W per text and
// DbDll_Post would store it, under one lock and with the fields looked up
// once: a writer of a hundred thousand small records makes a few hundred
// calls instead of a million.
KIV_EXPORT unsigned char KivRavn_AppendRecords_W(int h, int fieldCount, const wchar_t* const* fields,
                                                 int recordCount, const wchar_t* const* cells) {
  Use use(h);
  Cursor* c = use.get();
  if (!c || fieldCount < 0 || recordCount < 0 || (fieldCount > 0 && (!fields || (recordCount > 0 && !cells))))
    return 0;
  std::vector<int> index(static_cast<size_t>(fieldCount));
  for (int i = 0; i < fieldCount; ++i) index[i] = c->field(fields[i]);
  bool stored = true;
  for (int r = 0; r < recordCount; ++r) {
    c->beginChange(Cursor::State::Insert);
    c->insertAt = c->count;
    const wchar_t* const* record = cells + static_cast<size_t>(r) * static_cast<size_t>(fieldCount);
    for (int i = 0; i < fieldCount; ++i)
      if (index[i] >= 0 && record[i] && *record[i]) appendText(c, index[i], record[i]);
    c->post();
    if (c->failed) stored = false;
  }
  return stored ? 1 : 0;
}
KIV_EXPORT unsigned char DbDll_WriteByName_AsFloat_W(int h, const wchar_t* field, double value) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  int f = c->field(field);
  if (f < 0) return 0;
  return writeCell(c, f, [&](std::string& v, double& n) {
           n = value;
           return c->meta.convertNumberInto(f, value, v);
         })
             ? 1
             : 0;
}
KIV_EXPORT unsigned char DbDll_WriteByName_AsInteger_W(int h, const wchar_t* field, int value) {
  return DbDll_WriteByName_AsFloat_W(h, field, static_cast<double>(value));
}

KIV_EXPORT unsigned char DbDll_Edit(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  if (c->state == Cursor::State::Edit) return 1;  // already editing the current record
  c->settle();
  if (c->count == 0) return 0;
  c->beginChange(Cursor::State::Edit);
  return 1;
}
KIV_EXPORT unsigned char DbDll_Append(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  c->beginChange(Cursor::State::Insert);
  c->insertAt = c->count;
  return 1;
}
KIV_EXPORT unsigned char DbDll_Insert(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  c->beginChange(Cursor::State::Insert);
  c->insertAt = c->count == 0 ? 0 : c->cur;
  return 1;
}
KIV_EXPORT unsigned char DbDll_Post(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c || c->state == Cursor::State::Browse) return 0;
  c->post();
  return c->failed ? 0 : 1;
}
KIV_EXPORT unsigned char DbDll_Cancel(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c || c->state == Cursor::State::Browse) return 0;
  c->cancel();
  return 1;
}
KIV_EXPORT unsigned char DbDll_Delete(int h) {
  Use use(h);
  Cursor* c = use.get();
  if (!c) return 0;
  if (c->state != Cursor::State::Browse) {
    // Deleting a record not yet stored drops it.
    bool wasInsert = c->state == Cursor::State::Insert;
    c->cancel();
    if (wasInsert) return 1;
  }
  if (c->count == 0) return 0;
  c->release();
  if (!c->writable()) return 0;
  if (!c->storePending()) return 0;
  sqlite3_bind_int64(c->remove, 1, c->cur + 1);
  if (!c->step(c->remove) || (c->cur + 2 <= c->count && !c->shift(c->cur + 2, -1))) return 0;
  --c->count;
  c->dirty = true;
  if (c->cur >= c->count) c->cur = std::max(0LL, c->count - 1);
  c->eof = c->bof = c->count == 0;
  return 1;
}
