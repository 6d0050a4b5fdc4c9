// Replacing files as one step, so that a failure (a full disk, a killed
// process) leaves either the old file or the new one, never a part. Every
// replacement here is an os::FileReplacement: one temporary-name scheme and
// one commit for the tables and the drawings alike.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/os.h"

namespace suite {

// A file the writer fills through its path (a table written by SQLite):
// a fresh temporary file beside the target (os::atomicTempPath), put in
// place by commit (flushed unless deferFlushUnder says otherwise, the
// target's stale rollback journal removed, renamed, the folder flushed).
// Left uncommitted, or failing, the temporary file and its journal go and
// the target stays as it was.
class TableReplacement {
 public:
  explicit TableReplacement(const std::filesystem::path& target);
  ~TableReplacement();
  TableReplacement(const TableReplacement&) = delete;
  TableReplacement& operator=(const TableReplacement&) = delete;

  // False when the target cannot be replaced (error says why).
  bool ok() const { return file_.ok(); }
  const std::string& error() const { return error_; }
  // The system's error of a failure (0 when not known).
  int errorNumber() const { return file_.errorNumber(); }
  const std::filesystem::path& path() const { return file_.tempPath(); }
  bool commit(std::string& error);

 private:
  os::FileReplacement file_;
  std::string error_;
};

// Writes the new content with write(tmp) into a TableReplacement's file and
// commits it. On failure the target is as before, no temporary file is
// left, and error says why.
bool replaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::filesystem::path& tmp, std::string& error)>& write,
                 std::string& error);

// Files replaced directly in this folder (the path spelled as here) from now
// on are renamed in place just as atomically, but neither they nor the folder
// are flushed to the disk: their writer flushes them later itself
// (flushToDisk), before anything relies on them surviving a crash. One folder
// for the whole process, whichever thread replaces; empty: none.
void deferFlushUnder(const std::filesystem::path& folder);

// Flushes a file, or a folder's entries, to the disk. False, with error
// naming the file or folder, when it cannot be.
bool flushToDisk(const std::filesystem::path& path, std::string& error);

// Copies a file's bytes over the target that way.
bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Removes the journal files SQLite keeps beside a table ("-journal", "-wal").
// False when one exists and cannot be removed.
bool removeTableJournal(const std::filesystem::path& table, std::string& error);

}  // namespace suite
