// The operating-system layer: shared libraries loaded by file name, Windows-
// style paths mapped onto the file system, text encodings, files and folders,
// INI files and the local clock.
//
// Conventions for the whole layer:
// - Paths come in as wide text in Windows style: '\' or '/' separate the
//   components, an optional drive prefix "X:" is dropped, and every existing
//   component is matched case-insensitively (see nativePath).
// - Nothing throws across this API. Functions answer a bool, an optional or an
//   empty value; lastError() tells the reason of the latest failure on this
//   thread in words, for messages and tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Reason of the latest failing call on this thread (empty when none failed).
const std::string& lastError();

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// UTF-8 <-> wide (UTF-32 wchar_t). Malformed UTF-8 becomes U+FFFD per bad byte;
// wide characters that are not Unicode scalar values become U+FFFD.
std::wstring fromUtf8(std::string_view s);
std::string toUtf8(std::wstring_view w);
bool isValidUtf8(std::string_view s);

// The system code page of the 8-bit ("_A") entry points. "GBK" unless changed;
// any name iconv knows works. An unknown name is refused (false).
const std::string& codePage();
bool setCodePage(const std::string& name);

// System code page <-> wide. Bytes that do not decode become U+FFFD; characters
// the code page cannot hold become '?'.
std::wstring fromCodePage(std::string_view s);
std::string toCodePage(std::wstring_view w);
// Same with a named encoding (e.g. "GBK", "UTF-16LE"); nullopt when iconv does
// not know it.
std::optional<std::wstring> decode(std::string_view bytes, const char* encoding);
std::optional<std::string> encode(std::wstring_view text, const char* encoding);

// The iconv name of a drawing's code page as a drawing header names it
// ("ANSI_936" -> "GBK", "ANSI_1252" -> "CP1252", "DOS850" -> "CP850",
// "ISO8859-5" -> "ISO-8859-5", "BIG5", "MACINTOSH", ...; any case). Empty
// when the name follows none of those forms.
std::string drawingCodePageEncoding(std::string_view drawingCodePage);

// Decodes many 8-bit texts of one encoding, keeping one converter open: for
// a reader that meets thousands of texts. Not shared between threads.
class TextDecoder {
 public:
  // ok() is false when iconv does not know the encoding.
  explicit TextDecoder(const std::string& encoding);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;
  bool ok() const { return cd_ != nullptr; }
  const std::string& encoding() const { return encoding_; }
  // Appends the text of `bytes` to `out`. A byte sequence the encoding does
  // not hold becomes U+FFFD; false then (and without a converter).
  bool decode(std::string_view bytes, std::wstring& out);

 private:
  void* cd_ = nullptr;
  std::string encoding_;
};

// Case mapping as the host does for file names and keys (towupper/towlower on
// every character; CJK text is unchanged).
std::wstring toUpper(std::wstring_view w);
std::wstring toLower(std::wstring_view w);
bool iequals(std::wstring_view a, std::wstring_view b);
// Wildcard match of a name against a pattern with '*' and '?', case-insensitive
// ("*.*" and "*" match every name).
bool wildcardMatch(std::wstring_view name, std::wstring_view pattern);

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

// Maps a Windows-style path onto the file system. Separators '\' and '/' are
// both accepted, runs of them count as one, "." and ".." are applied, a drive
// prefix "X:" is dropped. Each component that exists under its parent with a
// different letter case is replaced by the name on disk (an exact match wins
// over a case-insensitive one); the first component that does not exist and
// everything after it are kept as given, so a file about to be created keeps
// its new name inside its case-resolved parent folder. A path not starting with
// a separator is relative to the current directory (and is returned relative).
std::filesystem::path nativePath(std::wstring_view winPath);
// The same, as UTF-8 text.
std::string nativePathUtf8(std::wstring_view winPath);
// A native path in the Windows style the module expects from the host: UTF-8
// decoded, every '/' turned into '\'. "/work/a/b.dll" -> "\work\a\b.dll".
std::wstring windowsPath(const std::filesystem::path& p);
// Splitting helpers on Windows-style text (either separator).
std::wstring fileNameOf(std::wstring_view winPath);   // "a\b\c.dll" -> "c.dll"
std::wstring directoryOf(std::wstring_view winPath);  // "a\b\c.dll" -> "a\b"
std::wstring extensionOf(std::wstring_view winPath);  // "c.Dll" -> ".Dll" ("" if none)

// ---------------------------------------------------------------------------
// Files and folders (all paths Windows style, resolved through nativePath)
// ---------------------------------------------------------------------------

bool exists(std::wstring_view path);  // a file or a folder
bool isFile(std::wstring_view path);
bool isDirectory(std::wstring_view path);
std::optional<std::uintmax_t> fileSize(std::wstring_view path);

// Copies a file; with failIfExists an existing target makes it fail, else the
// target is replaced whole (copyFileAtomically). Copying a file onto itself
// fails. Inside a command's step (os/steps.h) the target is kept first, as
// every file written is; so are the files deleteFile and renameFile remove.
bool copyFile(std::wstring_view from, std::wstring_view to, bool failIfExists = false);
bool deleteFile(std::wstring_view path);  // files only; a missing file fails
// Renames or moves a file or folder. With replace an existing target file is
// replaced; without it an existing target makes it fail.
bool renameFile(std::wstring_view from, std::wstring_view to, bool replace = false);

// One folder; fails when it exists or its parent does not.
bool createDirectory(std::wstring_view path);
// The folder and any missing parents; true when it already exists as a folder.
bool createDirectories(std::wstring_view path);
// Removes an empty folder; fails when it is missing, not a folder or not empty.
bool removeDirectory(std::wstring_view path);
// Removes a folder with everything in it.
bool removeDirectoryRecursive(std::wstring_view path);

struct DirEntry {
  std::wstring name;  // file name only, as on disk
  bool isDirectory = false;
  std::uintmax_t size = 0;  // 0 for folders
};
// The entries of a folder whose names match the wildcard pattern, sorted by
// name (byte order of the UTF-8 names), "." and ".." excluded. nullopt when the
// folder cannot be read.
std::optional<std::vector<DirEntry>> listDirectory(std::wstring_view path,
                                                   std::wstring_view pattern = L"*");

// Whole-file reading and writing (bytes as they are). writeFile writes to a
// temporary file beside the target and renames it over the target.
std::optional<std::string> readFile(std::wstring_view path);
bool writeFile(std::wstring_view path, std::string_view bytes);
// Reads an input given by the user (a script, a text to import) whole, with a
// bound: at most limit bytes. A folder or a device (/dev/zero, which never
// ends) is refused, and so is an input that holds more than limit bytes,
// which is read no further than the limit. readInputFrom reads an open
// descriptor (standard input, which may be a pipe or a terminal) to its end
// with the same bound; name is what the messages call it. nullopt with the
// reason in lastError() ("... is a folder", "... is a device, not a file",
// "... holds more than 256 MB", the system's error).
std::optional<std::string> readInput(const std::filesystem::path& file, std::size_t limit);
std::optional<std::string> readInputFrom(int fd, std::string_view name, std::size_t limit);
// The same on a native path, as a drawing or table save needs it: the bytes go
// to a temporary file of this save's own beside the target (atomicTempPath),
// the file and then its folder are flushed to disk before and
// after the rename, so that a crash leaves either the old file or the new one.
// A symbolic link is followed: the file it names is replaced (its temporary
// file beside that file), and the link stays. A read-only target (no write
// permission bit) is refused and left alone, as is a target that is a folder
// or anything else but a regular file (a device, a pipe). On failure the
// target is unchanged and the temporary file removed.
bool replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);
// The same replacement with the bytes given in pieces as they are made, so
// that a large file never needs to be whole in memory. The target is checked
// and the temporary file opened at once (ok() false when refused, the reason
// in lastError()); the pieces go straight to it, and commit() flushes it and
// renames it over the target. Until then the target is untouched; a
// replacement left uncommitted or whose writing failed removes its
// temporary file. Every failure is worded as replaceFileAtomically words it.
//
// This is the one way a file is replaced whole, whoever makes its bytes: a
// writer that fills the temporary file through its own path (a table
// engine) writes tempPath() and then commits. flush false leaves the file
// and the folder unflushed, for a writer that flushes them itself later.
class FileReplacement {
 public:
  explicit FileReplacement(const std::filesystem::path& target, bool flush = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  // Adds bytes at the end.
  bool append(std::string_view bytes);
  // Replaces length bytes already written at offset by bytes, moving what
  // follows when the two lengths differ.
  bool replace(std::uint64_t offset, std::size_t length, std::string_view bytes);
  // Flushes the file to disk and puts it in the target's place.
  bool commit();
  // The contentHash of the bytes written so far (of the file, once committed).
  std::uint64_t hash() const;
  // The target's path, symbolic links followed.
  const std::filesystem::path& target() const { return target_; }
  // The temporary file the new bytes go to (atomicTempPath's name).
  const std::filesystem::path& tempPath() const { return tmp_; }
  // The system's error of the failure that refused the replacement (EACCES
  // for a read-only target), 0 when none or not known.
  int errorNumber() const { return errno_; }

 private:
  struct Hashing;
  bool rehash(std::uint64_t offset, std::uint64_t length);
  bool refuse(std::string why, int err = 0);
  bool failed(int err);
  bool move(std::uint64_t from, std::int64_t by);
  std::filesystem::path named_, target_, tmp_;
  std::optional<std::filesystem::perms> perms_;  // the replaced file's
  int fd_ = -1;
  bool flush_ = true;
  std::uint64_t size_ = 0;
  std::string error_;  // why the replacement cannot be finished
  int errno_ = 0;
  std::unique_ptr<Hashing> hashing_;
};
// A test's hold inside a write: the next writer to reach its hold point (a
// FileReplacement once its first bytes are in its temporary file, a table at
// its first change, with the folder's write lock held) calls it once (null
// clears it).
void setWriteHold(void (*hold)());
void writeHoldPoint();

// Flushes a file, or a folder's entries, to the disk. A file system that
// cannot flush a folder at all (it answers EINVAL) is no failure. False with
// the reason in lastError() and errno set.
bool flushToDisk(const std::filesystem::path& path);
// Copies a file's bytes over the target by a FileReplacement (flushed or
// not, as there). False with the reason in lastError() and errno set.
bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to, bool flush = true);

// The name of every temporary file this system writes, whoever writes it (a
// drawing's save, a table's work copy, a scratch copy of a drawing; a run's
// folder of its own is a work folder, makeWorkFolder):
// "<target>.kivtmp.<host tag>.<process id>.<random>", so that no two saves,
// in one program or in several, on one computer or on several sharing a
// folder, ever share one, and a leftover tells whose it was.
std::filesystem::path atomicTempPath(const std::filesystem::path& target);
// Whose temporary file a name is, read back from the name atomicTempPath
// made: the writer's process and whether its host is this one. nullopt for
// any other name.
struct TempFileWriter {
  bool thisHost = false;
  long pid = 0;
};
std::optional<TempFileWriter> tempFileWriter(std::string_view fileName);
// Removes, in a folder, the temporary files of saves whose writer is gone: a
// temporary file of this host whose process no longer runs (and a bare
// "*.kivtmp", which no program writes any more). Another host's are left:
// its processes cannot be asked here. Answers how many went.
int removeLeftoverTempFiles(const std::filesystem::path& folder);

// Makes a new folder of this run's own in parent:
// "<prefix>.kivwork.<host tag>.<process id>.<random>" (mkdtemp); its native
// path, or empty with the reason in lastError().
std::filesystem::path makeWorkFolder(const std::filesystem::path& parent, std::string_view prefix);
// Notes in a work folder a folder where its run is about to put temporary
// files of its own (beside a target outside every folder that is cleared at
// an open); false, with the reason in lastError(), when it cannot.
bool noteTempFolder(const std::filesystem::path& work, const std::filesystem::path& folder);
// Removes the work folders in parent whose program, on this host, is gone,
// and first that program's temporary files in every folder they noted;
// answers how many folders went.
int removeLeftoverWorkFolders(const std::filesystem::path& parent);

// A file as it was seen: where it lives, its size, modification time and a
// hash of its bytes. Two fingerprints of one file tell whether another
// program wrote it in between.
struct FileFingerprint {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtimeNs = 0;  // since the epoch
  std::uint64_t hash = 0;    // contentHash of the bytes
};
// The hash of a file's bytes (64 KB blocks, each hashed, then combined with
// the length): fast, for telling a changed file, not for security.
std::uint64_t contentHash(std::string_view bytes);
// The fingerprint of a file now; withHash reads the whole file for the hash.
// exists false when there is no such file.
FileFingerprint fingerprintOf(const std::filesystem::path& file, bool withHash);
// True when the file is as the fingerprint saw it: the same size, time and
// place, or, where those differ, the same bytes (a copy written back, a
// touch). A file gone since counts as unchanged (nothing of it is lost).
bool unchangedSince(const std::filesystem::path& file, const FileFingerprint& seen);
// "2026-12-13 08:01:02", the local time of a time in nanoseconds since the
// epoch (as FileFingerprint::mtimeNs), for messages.
std::wstring localTimeText(std::int64_t nsSinceEpoch);

// ---------------------------------------------------------------------------
// Locks between programs
// ---------------------------------------------------------------------------
//
// A lock is an advisory lock (fcntl, open-file-description) on a lock file;
// the system releases it when its process ends, however it ends. The lock
// file holds the holder's record (host name, process id, since when, what it
// does), which names the holder in a busy message and stands in for the lock
// where the file system has no locks (some network shares): a record of a
// live process of this host, or of another host, then counts as held. The
// lock file is removed when its lock is released. Within one process a lock
// is counted: taking one already held by this process succeeds at once.
//
// A lock file is made with the permissions of the data it guards (the
// drawing for "X.DWG.kivlock", else the folder), so that whoever may write
// the data may lock it. A lock file this process cannot open for writing
// is opened for reading to learn whether someone holds it: then the lock is
// busy; otherwise it is unavailable, and the write it guards is refused.

struct LockHolder {
  std::string host;
  long pid = 0;
  std::int64_t since = 0;  // seconds since the epoch
  std::string what;
  // Only the record stands for the lock (the file system keeps no locks):
  // a record of another host stays until that program releases it, so the
  // holder's text says how to clear one its program left behind.
  bool recordOnly = false;
  std::string lockFile;
};
// The host's name, as holder records carry it.
const std::string& hostName();
// True when a process of this host with that id runs.
bool processAlive(long pid);
// The holder in words: "主机 H 上的进程 123(自 2026-12-13 08:01:02 起，what)";
// a record of another host that stands for the lock alone adds how to clear
// it when its program no longer runs.
std::wstring holderText(const LockHolder& h);

class FileLock {
 public:
  FileLock() = default;
  // Takes the lock on the lock file `path` (made when missing), waiting at
  // most waitMs for another holder to let go. `what` goes into the record.
  FileLock(const std::filesystem::path& path, int waitMs, std::string_view what = {});
  ~FileLock() { release(); }
  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The three answers of an attempt: held (by this process), busy (another
  // program holds it) or unavailable (it cannot be taken: the lock file
  // cannot be made or opened for writing, or the lock call fails). A caller
  // refuses its write unless held.
  bool held() const { return held_; }
  // Another program holds it (holder() says who, as its record has it).
  bool busy() const { return busy_; }
  bool unavailable() const { return !held_ && !busy_; }
  const LockHolder& holder() const { return holder_; }
  // Why it is unavailable.
  const std::string& error() const { return error_; }
  // Held by its record alone: the file system keeps no locks, so two
  // programs that both read no live record may both take it.
  bool recordOnly() const { return recordOnly_; }
  void release();

 private:
  static constexpr int kClearedTryAgain = -2;
  int attempt(std::string_view what);
  int busyOrUnavailable(int openErrno);
  std::string path_;
  bool held_ = false, busy_ = false, recordOnly_ = false;
  LockHolder holder_;
  std::string error_;
};
// Whether this process holds the lock on that lock file.
bool holdsLock(const std::filesystem::path& path);
// The state of a lock another program may hold, asked without taking it:
// free (no lock file, or one nobody holds), mine (this process holds it),
// busy (another program holds it: holder names it) or unavailable (the lock
// file is there but cannot be read or asked: error says why). Whoever asks
// before a write refuses on busy and on unavailable alike: a lock that
// cannot be asked is never taken for a free one.
struct LockQuery {
  enum State { Free, Mine, Busy, Unavailable } state = Free;
  LockHolder holder;
  std::string error;
  bool refuses() const { return state == Busy || state == Unavailable; }
};
LockQuery lockState(const std::filesystem::path& path);
// Busy in lockState's words (holder, when given, gets its record).
bool lockedByOther(const std::filesystem::path& path, LockHolder* holder = nullptr);
// The lock file of a folder's writers ("~write.lock"): every table of a
// project is written under it.
inline std::filesystem::path folderWriteLockFile(const std::filesystem::path& folder) {
  return folder / "~write.lock";
}
// The lock file a project's take-off holds while it runs ("~run.lock"):
// only a take-off takes it; others look whether it is held.
inline std::filesystem::path projectRunLockFile(const std::filesystem::path& folder) {
  return folder / "~run.lock";
}
// Why a write into a project is refused while its take-off runs (runner:
// the holder of its run lock).
std::wstring takeoffBusyText(const LockHolder& runner);
// Why a write into a project is refused when its run lock was asked
// (lockState of projectRunLockFile) and refuses: busy or unavailable.
std::wstring takeoffLockRefusal(const LockQuery& run);
// Why a write into the folder (as shown to the user) is refused when its
// write lock, taken with lockWaitMs(), was not held: busy or unavailable.
std::wstring folderLockRefusal(const FileLock& lock, std::wstring_view folder);
// Removes, in a folder, the lock files ("*.kivlock", "~*.lock") no program
// holds any more (left by a program that was killed); answers how many.
int removeStaleLockFiles(const std::filesystem::path& folder);
// How long a writer waits for a busy lock: KIV_LOCK_WAIT_MS, else 3 seconds.
int lockWaitMs();
// Why the KIV_LOCK_WAIT_MS set is refused (not a whole number of
// milliseconds from 0 to 600000); empty when it is unset or good. A program
// refuses to start with a bad one rather than wait some other time.
std::string lockWaitProblem();

// ---------------------------------------------------------------------------
// A step over several files of one folder
// ---------------------------------------------------------------------------
//
// A command that replaces several files of a folder as one unit (the floors'
// drawings and tables a through pipe is laid into, their U) opens a
// StepJournal there. From then until commit(), before any file of that
// folder is replaced (a FileReplacement's rename) or given to keep(), it is
// kept beside it (a second name "~step.<name>.kept", or the mark
// "~step.<name>.none") under the journal "~step.journal", flushed to the
// disk first; the step holds "~step.lock", and the folder's write lock
// (folderWriteLockFile), while it is open, so that no other program writes
// a file of the folder between two of its writes. A program killed
// in the step leaves the journal: settleStep, at the next idle open (and
// before a take-off reads the project), puts every file kept back, so the
// step is either whole or never happened. commit() removes the journal;
// rollBack() puts the files back itself. A journal that cannot be written
// refuses the replacement it would have guarded.
class StepJournal {
 public:
  StepJournal(const std::filesystem::path& folder, std::string_view what);
  // A step still open (never committed: an early return, an exception) is
  // taken back, as rollBack().
  ~StepJournal();
  StepJournal(const StepJournal&) = delete;
  StepJournal& operator=(const StepJournal&) = delete;
  // False when the step cannot be opened (its lock busy or unavailable, a
  // step of this process already open there): error() says why.
  bool ok() const { return open_; }
  const std::string& error() const { return error_; }
  // Records the file before a change made otherwise than by a replacement
  // (a deletion). False, with the reason in lastError(), when it cannot. A
  // symbolic link is followed to the file it names; a file of another
  // folder (or a link to one) is refused.
  bool keep(const std::filesystem::path& file);
  // Records several files at once (one flush to the disk for all): files
  // about to be replaced together, under the locks that keep other
  // programs from writing them meanwhile.
  bool keep(const std::vector<std::filesystem::path>& files);
  // The step is whole: every file it replaced is flushed and the journal
  // goes. False, with the reason in lastError(), when that cannot be done:
  // the step is then taken back whole (or, when even that fails, left to
  // the next settle), and the reason says which.
  bool commit();
  // Puts every file kept back as it was; the journal goes once all are.
  bool rollBack();

 private:
  friend struct StepRegistry;
  bool record(const std::vector<std::filesystem::path>& files);
  bool ownFile(const std::filesystem::path& named, std::filesystem::path& out) const;
  bool putBack(std::string& error);
  void releaseLocks();
  std::filesystem::path folder_;
  std::string key_;  // the folder, as the open steps know it
  std::filesystem::path journal_;
  std::string what_, error_;
  FileLock lock_;     // "~step.lock"
  FileLock writing_;  // the folder's write lock
  int fd_ = -1;
  std::uint64_t end_ = 0;
  std::vector<std::string> kept_;
  bool open_ = false;
};
// What an open found of a step another program left.
// Left: every file was already as before the step, but what the step left
// (its journal, kept files) is another user's that this user may not
// remove (a folder with the sticky bit): left names them.
struct SettledStep {
  enum Kind { None, RolledBack, Busy, Failed, Left } kind = None;
  std::string what;        // the step's own words, as it opened
  int files = 0;           // files put back
  LockHolder holder;       // Busy: who is inside the step
  std::string error;       // Failed: why it was not put back (the journal stays)
  // Files of the step this user may not remove, each with its owner's name.
  std::vector<std::pair<std::string, std::string>> left;
};
// Puts back a step a killed program left in the folder (see StepJournal).
// Where another user's file may not be renamed over or removed (a folder
// with the sticky bit), its kept bytes are written into it instead, and
// what cannot be removed is named (RolledBack or Left, with left).
SettledStep settleStep(const std::filesystem::path& folder);
// The check made before any file of a folder is read or replaced: one look
// for the folder's journal; a step a dead program left there is settled
// (settleStep) and what was done is said through the step notice. A step
// whose program still runs (Busy) is left alone. Answers what was found.
SettledStep settleLeftStepIn(const std::filesystem::path& folder);
// Where the step notices go (standard error unless set; null resets).
void setStepNotice(void (*notice)(const std::wstring&));
// What settleStep found, in the user's words (empty for None); folder as
// the messages show it.
std::wstring settledStepText(const SettledStep& step, std::wstring_view folder);
// The bytes free for this user in the folder's file system (nullopt when
// it cannot be asked): a step that must write n bytes asks first.
std::optional<std::uint64_t> freeSpaceIn(const std::filesystem::path& folder);
// The journal file of a folder's step.
inline std::filesystem::path stepJournalFile(const std::filesystem::path& folder) {
  return folder / "~step.journal";
}

// A folder this process promised not to write (a project it opened while
// another program was busy with it): every writer that asks gets the reason
// and writes nothing there. An empty reason lifts the promise.
void refuseWritesIn(const std::filesystem::path& folder, std::wstring reason);
// The reason when writes to this file (in a refused folder, or one the
// file refusal below refuses) are refused.
std::optional<std::wstring> writesRefused(const std::filesystem::path& file);
// A refusal of single files, asked by writesRefused after the folders':
// whoever knows which files go with a drawing opened for reading only (a
// floor's table beside its drawing) answers the reason, or nullopt. Set
// once at start-up; null removes it.
using FileWriteRefusal = std::optional<std::wstring> (*)(const std::filesystem::path& file);
void setFileWriteRefusal(FileWriteRefusal refusal);

// A file mapped for reading in place, guarded against the file being cut
// short while it is read (another program truncating it): the pages no
// longer in the file read as zeros instead of stopping the program
// (SIGBUS), and cut() says so. changed() tells a file whose size or time
// moved since it was mapped. Where no guard is free, the file is read into
// memory instead, which nothing can cut.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the open file's bytes (size as fstat gave it, st its fstat); the
  // descriptor stays the caller's and must stay open while the text is
  // read. False with errno set when it can be neither mapped nor read.
  bool open(int fd, const struct stat& st);
  std::string_view text() const { return text_; }
  // The text lies in a private mapping whose pages may be handed back once
  // read (they read again from the file).
  bool mapped() const { return guard_ >= 0; }
  // Part of the mapping was no longer in the file when it was read.
  bool cut() const;
  // The file now differs in size or time from the one mapped, or was cut.
  bool changed(int fd) const;

 private:
  void* map_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;
  std::string copy_;
  std::string_view text_;
  std::int64_t mtimeNs_ = 0;
};

// The folder for temporary files (TMPDIR or /tmp), in Windows style.
std::wstring tempDirectory();

// The running program's full path and the current directory, Windows style.
std::wstring programPath();
std::wstring currentDirectory();

// ---------------------------------------------------------------------------
// Local time
// ---------------------------------------------------------------------------

struct LocalTime {
  int year = 0, month = 0, day = 0;           // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;                          // 0 = Sunday
};
LocalTime localTime();
// Tests and scripts may fix the clock; nullopt returns to the real one.
void setFixedLocalTime(std::optional<LocalTime> t);

// ---------------------------------------------------------------------------
// Shared libraries
// ---------------------------------------------------------------------------

// An opaque handle of a loaded library. Null means "none".
struct Module;
using ModuleHandle = Module*;

// Loads a shared library by file name. A name with a folder is resolved with
// nativePath. A bare name ("Tolm.dll") is first looked up among the libraries
// already loaded (by base name, case-insensitively), then in the folders of
// addLibrarySearchDir (in the order added), then beside the running program,
// then in the current directory, each case-insensitively. Loading an already
// loaded file again answers the same handle and counts one more reference.
// Null when the file is missing or is no loadable library (see lastError()).
ModuleHandle loadLibrary(std::wstring_view fileName);
// Drops one reference; the library is unloaded when none remain. False for a
// handle that is not loaded.
bool freeLibrary(ModuleHandle h);
// The handle of an already loaded library by its base name ("Zeb.Arx") or
// full path, case-insensitively; does not load and counts no reference. An
// empty name answers the running program's handle.
ModuleHandle moduleHandle(std::wstring_view name);
// The running program's handle (never null; it is not a library and has no
// functions through findFunction).
ModuleHandle programModule();
// The exported function or object `name` of a loaded library; null when the
// handle is not loaded or the library has no such symbol.
void* findFunction(ModuleHandle h, const char* name);
template <class Fn>
Fn findFunction(ModuleHandle h, const char* name) {
  return reinterpret_cast<Fn>(findFunction(h, name));
}
// The full file name of a loaded library in Windows style (every separator
// '\'), e.g. "\work\build\suite\系统文件\Tolm.dll"; for programModule() or null
// the running program's path. Empty for a handle that is not loaded.
std::wstring moduleFileName(ModuleHandle h);
// The loaded library that contains the given code or data address (a library
// finds its own handle this way); null when it is none loaded by loadLibrary.
ModuleHandle moduleOfAddress(const void* address);
// Extra folders searched for bare library names (Windows style or native).
void addLibrarySearchDir(std::wstring_view dir);
void clearLibrarySearchDirs();
// Libraries currently loaded through loadLibrary (full file names as by
// moduleFileName, in load order).
std::vector<std::wstring> loadedLibraries();

// ---------------------------------------------------------------------------
// Large blocks
// ---------------------------------------------------------------------------

// Whether the program's heap keeps the pages freed on any thread, touched,
// for what any thread asks next: one arena for every thread, freed pages
// never given back (the host programs' heap, see host_heap.cpp). Such a heap
// serves a large buffer from pages it already holds; another heap hands out
// fresh ones, each cleared by the kernel on its first touch.
bool heapKeepsFreedPages();

// The memory of one large buffer that grows, such as a text of many
// megabytes. From a heap that keeps freed pages (the host programs'), all
// of it comes from the heap, from pages already touched; else, from a
// megabyte on, a block is mapped on its own, marked for large pages, and
// grown in place where it can (fewer faults); smaller blocks, from the heap.
class LargeBlock {
 public:
  LargeBlock() = default;
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  LargeBlock(LargeBlock&& other) noexcept;
  LargeBlock& operator=(LargeBlock&& other) noexcept;
  ~LargeBlock();

  void* data() const { return data_; }
  size_t capacity() const { return capacity_; }  // in bytes
  // Room for at least `bytes`, the first `keep` bytes kept; false, with the
  // block as it was, when the memory could not be had.
  bool reserve(size_t bytes, size_t keep);

 private:
  void release();
  void* data_ = nullptr;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

// ---------------------------------------------------------------------------
// INI files
// ---------------------------------------------------------------------------

// An INI file in memory. Section and key names match case-insensitively after
// trimming blanks; values are trimmed, and one pair of surrounding double
// quotes is removed on reading. The first of duplicate sections or keys wins.
// Lines starting with ';' or '#' are comments. Setting a key changes only its
// line; a new key goes after the last key of its section, a new section at the
// end; comments, blank lines and order stay as they were.
class IniFile {
 public:
  enum class Encoding { Utf8, Utf8Bom, CodePage, Utf16Le };

  IniFile() = default;
  // Reads the file: UTF-16LE with its byte-order mark, UTF-8 (with or without
  // a mark) when the bytes are valid UTF-8, else the system code page. False
  // when the file cannot be read; the object is then empty and a later save()
  // creates it (UTF-8).
  bool load(std::wstring_view path);
  // Parses text already in memory.
  void parse(std::wstring_view text);
  // Writes back in the encoding and line ending it was read with (UTF-8 and
  // "\r\n" for a new file); to the path it was loaded from unless one is given.
  bool save(std::wstring_view path = {}) const;

  std::optional<std::wstring> get(std::wstring_view section, std::wstring_view key) const;
  std::wstring get(std::wstring_view section, std::wstring_view key,
                   std::wstring_view fallback) const;
  void set(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  bool removeKey(std::wstring_view section, std::wstring_view key);
  bool removeSection(std::wstring_view section);
  bool hasSection(std::wstring_view section) const;
  std::vector<std::wstring> sections() const;
  std::vector<std::wstring> keys(std::wstring_view section) const;
  // All the file as text, lines joined with the file's line ending.
  std::wstring text() const;

  Encoding encoding() const { return encoding_; }
  void setEncoding(Encoding e) { encoding_ = e; }

 private:
  struct Line {
    std::wstring raw;      // the line as read (without its line ending)
    std::wstring section;  // section header name, when a header
    std::wstring key;      // key name, when a key line
    bool isSection = false;
    bool isKey = false;
  };
  int findSection(std::wstring_view section) const;
  int findKey(int sectionLine, std::wstring_view key) const;
  std::vector<Line> lines_;
  std::wstring path_;
  Encoding encoding_ = Encoding::Utf8;
  std::wstring eol_ = L"\r\n";
};

// One-call helpers in the manner of the host's profile functions.
std::wstring iniRead(std::wstring_view path, std::wstring_view section, std::wstring_view key,
                     std::wstring_view fallback = {});
// Writes one key, creating the file and the section as needed.
bool iniWrite(std::wstring_view path, std::wstring_view section, std::wstring_view key,
              std::wstring_view value);

}  // namespace os
