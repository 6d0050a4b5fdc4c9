// A command's files as one step, and the words of the messages that name a
// file or why it could not be written.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"

namespace os {

// A command's files as one step. While a command (or a modeless window's
// action) runs, every file of a step folder (setStepFolders: the project's,
// the installation's working folder) that it replaces or deletes is kept
// first by a StepJournal of that folder, opened at its first write there;
// a StepJournal a command opens itself in such a folder joins it. The
// command's end commits the step, or takes it back whole when the command
// failed. Each of its journals holds its folder's write lock from the first
// file written there to the step's end. Files renamed or copied over, and
// files renamed away, are kept as replaced and deleted ones are. A step over two folders is tied by its journals: the first one
// written names the others ("and <folder>"), which name it back ("with
// <folder>"), all with the step's token; the step is whole once that first
// journal goes, and a killed step is put back whole from any of its folders
// (settleStep).
class CommandStep {
 public:
  explicit CommandStep(std::string_view what);
  // A step neither committed nor taken back is taken back.
  ~CommandStep();
  CommandStep(const CommandStep&) = delete;
  CommandStep& operator=(const CommandStep&) = delete;
  // Whether a file was kept so far.
  bool wrote() const;
  // False, with the reason in lastError(), when the step could not be made
  // whole: it was then taken back (or is at the next open).
  bool commit();
  bool rollBack();
  // The running command's step (null when none runs).
  static CommandStep* active();
  // The command's name, as it was made.
  const std::string& what() const { return what_; }
  // The command's journal of a step folder, opened at the first call; null
  // for a folder that is no step folder, or (error set) that cannot be
  // opened.
  StepJournal* journalFor(const std::filesystem::path& folder, std::string& error);
  // The lines that tie a journal about to be written first to the journal
  // of this step written before it (empty, the reason recorded, when the
  // first cannot be told).
  std::string linkLinesFor(StepJournal* journal);

 private:
  std::string what_, token_;
  std::vector<std::unique_ptr<StepJournal>> journals_;
  std::vector<StepJournal*> written_;  // in the order their headers went
  bool ended_ = false;
};
// The folders whose files a command writes in one step (CommandStep).
void setStepFolders(const std::vector<std::filesystem::path>& folders);
// Writes made under their writer's own commit record (the take-off's result
// tables moved into the project folder, or back, as its record says): a
// kill between them is finished or undone whole from that record at the
// next open, so the command's step leaves them alone (keeping them as well
// would have two records put them back two ways, one of them half). While
// one lives on a thread, its renames and deletions there are not kept.
class OwnRecordWrites {
 public:
  OwnRecordWrites();
  ~OwnRecordWrites();
  OwnRecordWrites(const OwnRecordWrites&) = delete;
  OwnRecordWrites& operator=(const OwnRecordWrites&) = delete;
};
// What kept a file written (replaced, renamed or copied over, renamed away
// or deleted) as it was before: nothing, the step, or its writer's own
// record.
enum class WriteKeeper { None = 0, Step = 1, OwnRecord = 2 };
// Tests: called at every such write (null: no trace).
using WriteTrace = void (*)(const std::filesystem::path& file, WriteKeeper keeper);
void setWriteTrace(WriteTrace trace);

// A path as a message shows it, in the form of the system the program runs
// on (every separator '/', folders as they are on the disk), so that the
// user can copy it: every message that names a file takes it from here.
std::wstring shownPath(std::wstring_view winPath);
std::wstring shownNativePath(const std::filesystem::path& p);
// Why a file could not be written, in the words of the messages: "磁盘已满"
// for a full disk (ENOSPC, EDQUOT), "没有写入权限" for a refused write
// (EACCES, EPERM, EROFS), else the system's own words; empty for 0. Every
// message that names the cause of a failed write takes it from here.
std::wstring systemErrorWords(int sysErrno);
// The system's error number of the latest replacement that failed on this
// thread (a FileReplacement: a save, a table, a copy); 0 when none is known.
int lastWriteErrorNumber();
// The owner of a file this user may not move, replace or remove because its
// folder has the sticky bit (another user's file, in a folder that is not
// this user's either); nullopt when that is not so.
std::optional<std::string> stickyOwnerOf(const std::filesystem::path& file);
// That refusal in the user's words: the file, its owner, what to ask.
std::wstring stickyRefusalText(const std::filesystem::path& file, const std::string& owner);

}  // namespace os
