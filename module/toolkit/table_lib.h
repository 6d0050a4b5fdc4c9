// The suite's table library (Ravn.dll): the project's tables as cursors over
// records with named fields. Each function looks its export up by name at the
// call. Without the library every call gives a neutral answer: no handle, an
// empty table at its end (so read loops end at once), empty texts, false.
//
// Calling order: OpenDb; First/Next/Last or Locate; read; for a change Edit,
// Append or Insert, then one write per field, then Post; Close. Loops read
// First, then while not Eof: read, Next.
#pragma once

#include <limits>
#include <string>

#include "platform/os/os.h"

namespace tablelib {

using Handle = int;  // > 0; 0 means none

// Read the field's whole text, however long (a floor's quantity lines for
// tens of thousands of runs pass a million characters).
constexpr int kWholeField = std::numeric_limits<int>::max();
// Field and table names.
constexpr int kNameChars = 260;

Handle OpenDb(const std::wstring& path);
// False when the library could not write the table's changes (the table
// then stays as it was before it was opened).
bool Close(Handle h);
// The tables whose changes could not be written at their close, in order:
// a caller marks the count before its work and asks what failed since.
size_t WriteFailureCount();
std::wstring WriteFailureAt(size_t i);
// Why that table could not be written, in words for the command line: "磁盘已满"
// when the system said the disk is full, "没有写入权限" when it refused the
// write, else the system's or the library's own words.
std::wstring WriteFailureCauseAt(size_t i);
// The words for a system error number (0: empty).
std::wstring SystemErrorWords(int sysErrno);
// Flushes a file the library wrote (or a folder's entries) to the disk;
// false, with why in the words of WriteFailureCauseAt, when it cannot be.
bool Flush(const std::wstring& path, std::wstring& cause);

// The tables that could not be written since it was made: a command takes
// one before its work and asks after it whether any of its writes failed.
class WriteFailureMark {
 public:
  WriteFailureMark() : at_(WriteFailureCount()) {}
  bool failed() const { return WriteFailureCount() > at_; }
  // One line "\n无法写入PATH(CAUSE)。" per table that could not be written
  // since the mark, in order.
  std::wstring lines() const;

 private:
  size_t at_;
};
void First(Handle h);
void Next(Handle h);
void Last(Handle h);
// True when the table is empty or a move went past the last record.
bool Eof(Handle h);
int RecordCount(Handle h);
// The current record's number from 1 (0 on an empty table).
int RecNo(Handle h);
// Moves by distance records (negative: back), clamped to the first and last.
void MoveBy(Handle h, int distance);
// Moves to the first record whose field equals the value; false when none.
bool Locate(Handle h, const std::wstring& field, const std::wstring& value);
int FieldCount(Handle h);
std::wstring GetFieldName(Handle h, int index);
bool FindField(Handle h, const std::wstring& field);
// The field of the current record as text, at most maxChars - 1 characters
// (by default all of it).
std::wstring FieldAsString(Handle h, const std::wstring& field, int maxChars = kWholeField);
// The same into out, whose room is reused (for loops over many records).
void ReadFieldInto(Handle h, const wchar_t* field, std::wstring& out, int maxChars = kWholeField);
// The field of the record being edited or added takes the text.
void WriteAsString(Handle h, const std::wstring& field, const std::wstring& text);
void WriteAsString(Handle h, const wchar_t* field, const wchar_t* text);
inline void WriteAsString(Handle h, const wchar_t* field, const std::wstring& text) {
  WriteAsString(h, field, text.c_str());
}
void Edit(Handle h);
void Append(Handle h);
void Insert(Handle h);
// False when the record could not be stored (the table is then failed:
// Close answers false too).
bool Post(Handle h);
// Deletes the current record; the next one (or the new last) becomes current.
bool Delete(Handle h);
// The file's bytes become the field's content (a field that holds a drawing).
void LoadFromFile(Handle h, const std::wstring& field, const std::wstring& path);

// The write lock of a folder's tables (the project's write lock when the
// folder is the project's), which the table library takes by itself at a
// table's first change and holds to its close. Taken here around writes
// that do not go through a table (a table the suite makes, a file copied
// in) or that must see the tables unchanged from their reading on; nested
// takes within this program succeed at once. A busy lock is waited for a
// short time; failure() then names the holder. In a folder this program
// promised to leave alone (opened while busy) it is never held.
class FolderWriteLock {
 public:
  FolderWriteLock(const std::wstring& folder, const char* what);
  bool held() const { return lock_.held(); }
  const std::wstring& failure() const { return failure_; }
  // Held by its record alone: the folder's file system keeps no locks.
  bool recordOnly() const { return lock_.recordOnly(); }
  // For a command that must hold it: true when held; otherwise the failure
  // is said, the running command fails, and the answer is false.
  bool heldOrFail() const;

 private:
  os::FileLock lock_;
  std::wstring failure_;
};

// Opens a table and closes it when the scope ends.
class Table {
 public:
  explicit Table(const std::wstring& path) : h_(OpenDb(path)) {}
  // Takes over a handle already open (0: none).
  explicit Table(Handle h) : h_(h) {}
  ~Table() { Close(h_); }
  // Closes the table before the scope ends; false as Close.
  bool close() {
    const bool ok = Close(h_);
    h_ = 0;
    return ok;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  Handle handle() const { return h_; }
  operator Handle() const { return h_; }

 private:
  Handle h_;
};

}  // namespace tablelib
