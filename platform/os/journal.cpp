// The journal of a step over several files of one folder: each file as it
// was, kept beside it before it is replaced, so that a program killed inside
// the step leaves what puts it back.
//
// The journal "~step.journal" says that a step is under way; its text is the
// header "KIVSTEP 2\n" host "\n" process "\n" what "\n", words for the
// message only. Each file kept is a second name of its old bytes beside it,
// "~step.<name>.kept" (a hard link: the replacement's rename leaves the old
// file under it; a copy where no link can be made), or, for a file that did
// not exist, the empty mark "~step.<name>.none". The names of a batch, and
// the journal's with the first, reach the disk in one flush of the folder
// before any of their files is replaced; putting back is a rename per file.
//
// An earlier form kept the bytes inside the journal ("KIVSTEP 1\n", then per
// file: 'F', name length (4 bytes), name, existed (1 byte), mode (4 bytes),
// size (8 bytes), the bytes, contentHash of all before it in the record
// (8 bytes)); one such left by a killed program is still put back. A record
// cut short or whose hash does not match was being written when that program
// died: its file was not yet replaced, and it is not read.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/os/detail.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"

namespace fs = std::filesystem;

namespace os {

namespace {

constexpr std::string_view kMagic = "KIVSTEP 2\n";
constexpr std::string_view kMagicWithBytes = "KIVSTEP 1\n";
constexpr std::string_view kKeptPrefix = "~step.";
constexpr std::string_view kKept = ".kept", kNone = ".none", kPart = ".part";

// A folder by its device and node (one look, however it is spelt); by its
// resolved path where it cannot be looked at.
std::string folderKey(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return p.lexically_normal().string();
}

std::uint64_t getU(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + std::size_t(i)])) << (8 * i);
  return v;
}

struct Kept {
  std::string name;
  bool existed = false;
  mode_t mode = 0644;
  std::string bytes;
};

// The whole records of a journal of the earlier form (its header checked),
// in their order.
bool readJournalWithBytes(std::string_view text, std::string& what, std::vector<Kept>& out) {
  std::size_t at = kMagicWithBytes.size();
  std::string lines[3];
  for (auto& line : lines) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return true;
    line = std::string(text.substr(at, end - at));
    at = end + 1;
  }
  what = lines[2];
  while (at + 1 + 4 <= text.size() && text[at] == 'F') {
    const std::size_t start = at;
    const std::size_t nameLength = std::size_t(getU(text, at + 1, 4));
    std::size_t p = at + 5;
    if (nameLength > 4096 || p + nameLength + 1 + 4 + 8 > text.size()) break;
    Kept k;
    k.name = std::string(text.substr(p, nameLength));
    p += nameLength;
    k.existed = text[p] != 0;
    k.mode = mode_t(getU(text, p + 1, 4));
    const std::uint64_t size = getU(text, p + 5, 8);
    p += 13;
    if (size > text.size() - p || text.size() - p - size < 8) break;
    k.bytes = std::string(text.substr(p, std::size_t(size)));
    p += std::size_t(size);
    if (getU(text, p, 8) != contentHash(text.substr(start, p - start))) break;
    at = p + 8;
    // A name with a separator is no file of this folder.
    if (k.name.empty() || k.name.find('/') != std::string::npos || k.name == "." || k.name == "..") return false;
    out.push_back(std::move(k));
  }
  return true;
}

// Puts the files of a journal of the earlier form back, newest first; false
// with the reason in error at the first that cannot be (the journal then
// stays for a later try).
bool putBackBytes(const fs::path& folder, const std::vector<Kept>& kept, std::string& error) {
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const fs::path file = folder / it->name;
    if (!it->existed) {
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + file.string() + " (" + std::strerror(errno) + ")";
        return false;
      }
      continue;
    }
    // A file the step left read-only is written again as it was.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) ::chmod(file.c_str(), st.st_mode | S_IWUSR);
    if (!replaceFileAtomically(file, it->bytes)) {
      error = lastError();
      return false;
    }
    ::chmod(file.c_str(), it->mode & 07777);
  }
  if (!flushToDisk(folder)) {
    error = lastError();
    return false;
  }
  return true;
}

// The step's words ("what") in a journal's header; empty when the header is
// cut (its text is for the message only).
std::string whatOf(std::string_view text) {
  std::size_t at = kMagic.size();
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return {};
    if (line == 2) return std::string(text.substr(at, end - at));
    at = end + 1;
  }
  return {};
}

// The lines after a journal's header that tie the journals of one step over
// several folders: "step <token>" in each, "with <folder>" in every one but
// the first written, which names each of the others by "and <folder>".
struct Links {
  std::string token;
  fs::path with;
  std::vector<fs::path> parts;
};
Links linksOf(std::string_view text) {
  Links out;
  std::size_t at = kMagic.size();
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // a line cut short counts for nothing
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("step ")) out.token = std::string(line.substr(5));
    else if (line.starts_with("with ")) out.with = fs::path(std::string(line.substr(5)));
    else if (line.starts_with("and ")) out.parts.emplace_back(std::string(line.substr(4)));
  }
  return out;
}

fs::path keptPath(const fs::path& folder, std::string_view name, std::string_view kind) {
  return folder / (std::string(kKeptPrefix) + std::string(name) + std::string(kind));
}

// A file of the folder as a step kept it: its name, and how.
struct KeptName {
  std::string name;
  std::string_view kind;  // kKept, kNone or kPart (a copy never finished)
};

// The files kept in the folder by a step (in no particular order).
std::vector<KeptName> keptIn(const fs::path& folder) {
  std::vector<KeptName> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(kKeptPrefix)) continue;
    for (std::string_view kind : {kKept, kNone, kPart}) {
      if (entry.size() <= kKeptPrefix.size() + kind.size() || !entry.ends_with(kind)) continue;
      out.push_back({entry.substr(kKeptPrefix.size(), entry.size() - kKeptPrefix.size() - kind.size()), kind});
      break;
    }
  }
  return out;
}

// Removes what a step kept; the caller flushes the folder when it must.
void forgetKept(const fs::path& folder, const std::vector<KeptName>& kept) {
  for (const KeptName& k : kept) ::unlink(keptPath(folder, k.name, k.kind).c_str());
}

// Removes what a step kept of the files named, of either kind.
void forgetKept(const fs::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (::unlink(keptPath(folder, name, kKept).c_str()) != 0) ::unlink(keptPath(folder, name, kNone).c_str());
}

// Copies a file's bytes and mode under its kept name, whole before the name
// appears: for a folder where no second name can be made.
bool copyKept(const fs::path& file, const fs::path& kept, const struct stat& st, std::string& error) {
  fs::path part = kept;
  part.replace_extension(kPart.substr(1));
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = in < 0 ? -1 : ::open(part.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  int err = in < 0 || out < 0 ? errno : 0;
  std::string piece(std::size_t(1) << 20, '\0');
  for (std::uint64_t at = 0; !err;) {
    const ssize_t got = ::read(in, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    if (!detail::writeAllAt(out, std::string_view(piece.data(), std::size_t(got)), at)) err = errno;
    at += std::uint64_t(got);
  }
  if (!err && (::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0)) err = errno;
  if (out >= 0 && ::close(out) != 0 && !err) err = errno;
  if (in >= 0) ::close(in);
  if (!err && ::rename(part.c_str(), kept.c_str()) != 0) err = errno;
  if (!err) return true;
  ::unlink(part.c_str());
  error = "cannot keep " + file.string() + " as it was (" + std::strerror(err) + ")";
  return false;
}

// Keeps one file of the folder as it is now: a second name of its bytes (a
// copy where the file system makes none), or the mark that it did not exist.
bool keepOne(const fs::path& folder, const fs::path& file, std::string& error) {
  const std::string name = file.filename().string();
  const fs::path kept = keptPath(folder, name, kKept), none = keptPath(folder, name, kNone);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "cannot keep " + file.string() + " as it was (" + std::strerror(errno) + ")";
      return false;
    }
    const int fd = ::open(none.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::close(fd) != 0) {
      error = "cannot write the step's mark " + none.string() + " (" + std::strerror(errno) + ")";
      return false;
    }
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot keep " + file.string() + " as it was (not a regular file)";
    return false;
  }
  // KIV_KEEP_BY_COPY=1 (for tests) keeps as a folder without links would.
  const char* byCopy = std::getenv("KIV_KEEP_BY_COPY");
  if (byCopy && *byCopy == '1') return copyKept(file, kept, st, error);
  if (::link(file.c_str(), kept.c_str()) == 0) return true;
  if (errno == EEXIST && ::unlink(kept.c_str()) == 0 && ::link(file.c_str(), kept.c_str()) == 0) return true;
  // No second name here (a file system without them, too many of them):
  // the bytes themselves.
  if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EROFS) {
    error = "cannot keep " + file.string() + " as it was (" + std::strerror(errno) + ")";
    return false;
  }
  return copyKept(file, kept, st, error);
}

// Whether a file holds the same bytes as another (the same file, or equal).
bool sameBytes(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  const auto x = readFile(fromUtf8(a.string())), y = readFile(fromUtf8(b.string()));
  return x && y && *x == *y;
}

// Writes the kept bytes into the file itself: where this user may not
// rename over it (another user's file in a folder with the sticky bit) but
// may write it. The journal stays until it is done, so a write cut short
// is made again.
bool copyBackInPlace(const fs::path& from, const fs::path& file, std::string& error) {
  const auto bytes = readFile(fromUtf8(from.string()));
  const int fd = bytes ? ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
  int err = !bytes ? EIO : fd < 0 ? errno : 0;
  if (!err && (!detail::writeAllAt(fd, *bytes, 0) || ::fsync(fd) != 0)) err = errno;
  if (fd >= 0 && ::close(fd) != 0 && !err) err = errno;
  if (!err) return true;
  error = "cannot put " + file.string() + " back (" + std::strerror(err) + ")";
  return false;
}

// Who may remove a file of a folder this user may not remove it from.
std::string removerOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  const struct passwd* pw = ::getpwuid(st.st_uid);
  return pw ? std::string(pw->pw_name) : "uid " + std::to_string(st.st_uid);
}

bool notMine(int err) { return err == EPERM || err == EACCES; }

// What putting a step back did: files put back, and the files of the step
// this user may not remove (another user's, in a folder with the sticky
// bit), each with its owner.
struct PutBack {
  int files = 0;
  std::vector<std::pair<std::string, std::string>> left;
};

// Puts back every file the step kept: a kept file's name goes back over the
// file (a file never replaced is its own kept file: the kept name just goes,
// and it is not counted),
// one that did not exist is removed again; then the folder is flushed. The
// kept names are consumed as their files go back, so a settle cut short
// finishes at the next. Where this user may not rename or remove another
// user's file, the kept bytes are written into the file instead (nothing
// when it holds them already) and the names that cannot go are listed in
// done.left. False with the reason in error at the first file that cannot
// be put back (the journal then stays for a later try).
bool putBackKept(const fs::path& folder, const std::vector<KeptName>& kept, std::string& error, PutBack& done) {
  for (const KeptName& k : kept) {
    const fs::path file = folder / k.name, from = keptPath(folder, k.name, k.kind);
    bool removeFrom = true;
    struct stat a {}, b {};
    const bool neverReplaced = k.kind == kKept && ::stat(from.c_str(), &a) == 0 && ::stat(file.c_str(), &b) == 0 &&
                               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (neverReplaced) {
      // Its own kept name: nothing to put back, the name just goes.
    } else if (k.kind == kKept && ::rename(from.c_str(), file.c_str()) != 0) {
      const int err = errno;
      if (!notMine(err)) {
        error = "cannot put " + file.string() + " back (" + std::strerror(err) + ")";
        return false;
      }
      if (!sameBytes(from, file)) {
        if (!copyBackInPlace(from, file, error)) return false;
        ++done.files;
      }
    } else if (k.kind == kKept) {
      removeFrom = false;
      ++done.files;
    }
    if (k.kind == kNone && ::unlink(file.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      if (!notMine(err)) {
        error = "cannot remove " + file.string() + " (" + std::strerror(err) + ")";
        return false;
      }
      done.left.emplace_back(file.string(), removerOf(file));
    } else if (k.kind == kNone) {
      ++done.files;
    }
    if (removeFrom && ::unlink(from.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      if (!notMine(err)) {
        error = "cannot remove " + from.string() + " (" + std::strerror(err) + ")";
        return false;
      }
      done.left.emplace_back(from.string(), removerOf(from));
    }
  }
  if (!flushToDisk(folder)) {
    error = lastError();
    return false;
  }
  return true;
}

// Whether the folder's journal is that of the step with this token.
bool journalOfStep(const fs::path& folder, const std::string& token) {
  const auto text = readFile(fromUtf8(stepJournalFile(folder).string()));
  return text && text->starts_with(kMagic) && linksOf(*text).token == token;
}

// Puts back another folder of a step over several folders (its journal
// names the step's token; one of another step, or none, is left alone).
bool putBackPart(const fs::path& part, const std::string& token, std::string& error, PutBack& done) {
  const fs::path journal = stepJournalFile(part);
  std::error_code ec;
  if (!fs::exists(journal, ec)) return true;
  FileLock lock(part / "~step.lock", 0, "恢复中断的一步");
  if (!lock.held()) {
    error = lock.busy() ? "another program is inside a step of " + part.string() : lock.error();
    return false;
  }
  if (!journalOfStep(part, token)) return true;
  if (!putBackKept(part, keptIn(part), error, done)) return false;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove the step's journal " + journal.string() + " (" + std::strerror(errno) + ")";
    return false;
  }
  if (!flushToDisk(part)) {
    error = lastError();
    return false;
  }
  return true;
}

}  // namespace

// The open steps of this process, by folder.
struct StepRegistry {
  std::mutex mutex;
  std::map<std::string, StepJournal*> open;
  std::atomic<int> count{0};
  static StepRegistry& get() {
    static StepRegistry* r = new StepRegistry;
    return *r;
  }
  // The files each open step replaced whose new bytes it flushes at its end.
  std::map<const StepJournal*, std::vector<fs::path>> replaced;
  // Steps opened inside a command's step, and the command's journal each
  // joined; the command's own journals.
  std::map<const StepJournal*, StepJournal*> joined;
  std::map<const StepJournal*, bool> members;
  // How many entries the two maps hold: a step outside every command's
  // asks neither.
  std::atomic<int> tied{0};
  static void join(const StepJournal* step, StepJournal* outer) {
    StepRegistry& r = get();
    std::lock_guard guard(r.mutex);
    if (r.joined.emplace(step, outer).second) ++r.tied;
  }
  static StepJournal* joinedTo(const StepJournal* step) {
    StepRegistry& r = get();
    if (r.tied.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard guard(r.mutex);
    auto it = r.joined.find(step);
    return it == r.joined.end() ? nullptr : it->second;
  }
  static void markMember(const StepJournal* step) {
    StepRegistry& r = get();
    std::lock_guard guard(r.mutex);
    if (r.members.emplace(step, true).second) ++r.tied;
  }
  static bool isMember(const StepJournal* step) {
    StepRegistry& r = get();
    if (r.tied.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard guard(r.mutex);
    return r.members.count(step) > 0;
  }
  static void forget(const StepJournal* step) {
    StepRegistry& r = get();
    if (r.tied.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard guard(r.mutex);
    r.tied -= int(r.joined.erase(step) + r.members.erase(step));
    for (auto& [from, to] : r.joined)
      if (to == step) to = nullptr;
  }
  // What a command's step asks of its journals.
  static bool isOpen(const StepJournal* j) { return j->open_; }
  static bool written(const StepJournal* j) { return j->open_ && j->fd_ >= 0; }
  static const std::string& keyOf(const StepJournal* j) { return j->key_; }
  static const fs::path& folderOf(const StepJournal* j) { return j->folder_; }
  // Adds a line to a journal already written, on the disk at once.
  static bool addLine(StepJournal* j, const std::string& line);
  // The new files flushed and the folder too, the journal kept.
  static bool flushNew(StepJournal* j);
  // The journal goes without putting anything back: its step committed in
  // the folder of its first journal.
  static void finishCommitted(StepJournal* j);
  // A step of the folder ends: replacements there are no longer its. The
  // files it replaced, to be flushed.
  static std::vector<fs::path> leave(const StepJournal* step, const fs::path& folder) {
    StepRegistry& r = get();
    std::lock_guard guard(r.mutex);
    r.open.erase(folderKey(folder));
    --r.count;
    std::vector<fs::path> files;
    if (auto it = r.replaced.find(step); it != r.replaced.end()) {
      files = std::move(it->second);
      r.replaced.erase(it);
    }
    return files;
  }
};

namespace {
// Flushes the new bytes of the files a step replaced (one removed since has
// nothing to flush); false, with the reason recorded, at the first that
// cannot be.
bool flushReplaced(const std::vector<fs::path>& files) {
  // Every file's writing is begun before the first flush is waited for, so
  // that the file system commits them together rather than one at a time.
  std::vector<std::pair<int, const fs::path*>> open;
  bool ok = true;
  for (const fs::path& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) {
      ok = detail::fail("cannot flush " + file.string() + " to the disk (" + std::strerror(errno) + ")");
      break;
    }
#ifdef __linux__
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    open.emplace_back(fd, &file);
  }
  for (const auto& [fd, file] : open) {
    int err = ok && ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && ok && !err) err = errno;
    if (err) ok = detail::fail("cannot flush " + file->string() + " to the disk (" + std::strerror(err) + ")");
  }
  return ok;
}
}  // namespace

namespace {
std::atomic<WriteTrace> g_writeTrace{nullptr};
// OwnRecordWrites living on this thread.
thread_local int t_ownRecord = 0;
}  // namespace

void setWriteTrace(WriteTrace trace) { g_writeTrace.store(trace); }

OwnRecordWrites::OwnRecordWrites() { ++t_ownRecord; }
OwnRecordWrites::~OwnRecordWrites() { --t_ownRecord; }

namespace detail {

// A test's kill inside a write: KIV_KILL_AT_WRITE=N ends the program, as a
// kill would, at the Nth point where a write reached the disk (a journal
// record flushed, a file renamed into place, a journal removed);
// KIV_STOP_AT_WRITE=N stops it there instead (SIGSTOP), holding its locks,
// until it is let go on (SIGCONT).
// The settings are read afresh in a forked child, whose count starts at 0.
void writePoint() {
  static const auto at = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0L;
  };
  static std::atomic<long> readIn{0}, killAt{0}, stopAt{0}, reached{0};
  if (const long pid = long(::getpid()); readIn.load(std::memory_order_acquire) != pid) {
    killAt = at("KIV_KILL_AT_WRITE");
    stopAt = at("KIV_STOP_AT_WRITE");
    reached = 0;
    readIn.store(pid, std::memory_order_release);
  }
  if (killAt <= 0 && stopAt <= 0) return;
  const long n = ++reached;
  if (n == killAt) ::kill(::getpid(), SIGKILL);
  if (n == stopAt) ::kill(::getpid(), SIGSTOP);
}

bool keepInOpenStep(const fs::path& named, const fs::path& target, bool& inStep, bool flush) {
  inStep = false;
  StepRegistry& r = StepRegistry::get();
  const WriteTrace trace = g_writeTrace.load(std::memory_order_relaxed);
  if (t_ownRecord > 0) {
    if (trace) trace(target, WriteKeeper::OwnRecord);
    return true;
  }
  CommandStep* command = CommandStep::active();
  if (r.count.load(std::memory_order_relaxed) == 0 && !command) {
    if (trace) trace(target, WriteKeeper::None);
    return true;
  }
  StepJournal* step = nullptr;
  fs::path kept = named;
  fs::path namedIn = named.parent_path(), targetIn = target.parent_path();
  if (namedIn.empty()) namedIn = ".";
  if (targetIn.empty()) targetIn = ".";
  {
    // The step of the folder the file is named in (a symbolic link there
    // to a file of another folder is refused by its keep), else of the
    // folder the file lies in.
    std::lock_guard lock(r.mutex);
    auto it = r.open.find(folderKey(namedIn));
    if (it == r.open.end()) {
      kept = target;
      it = r.open.find(folderKey(targetIn));
    }
    if (it != r.open.end()) step = it->second;
  }
  // Else the running command's step, where the file lies in a step folder.
  if (!step && command) {
    std::string error;
    kept = named;
    step = command->journalFor(namedIn, error);
    if (!step && error.empty() && targetIn != namedIn) {
      kept = target;
      step = command->journalFor(targetIn, error);
    }
    if (!step && !error.empty()) return detail::fail("cannot write " + target.string() + ": " + error);
  }
  if (!step) {
    if (trace) trace(target, WriteKeeper::None);
    return true;
  }
  inStep = true;
  if (!step->keep(kept)) return false;
  if (trace) trace(target, WriteKeeper::Step);
  if (flush) {
    std::lock_guard lock(r.mutex);
    std::vector<fs::path>& files = r.replaced[step];
    if (std::find(files.begin(), files.end(), target) == files.end()) files.push_back(target);
  }
  return true;
}

bool keepBeforeDeletion(const fs::path& file) {
  bool inStep = false;
  return keepInOpenStep(file, file, inStep, false);
}

}  // namespace detail

namespace {
// Set while a command's step makes one of its journals.
thread_local bool t_makingMember = false;
}  // namespace

StepJournal::StepJournal(const fs::path& folder, std::string_view what)
    : folder_(folder), key_(folderKey(folder)), journal_(stepJournalFile(folder)), what_(what) {
  // Inside a command's step its files go into the command's journal.
  if (CommandStep* command = t_makingMember ? nullptr : CommandStep::active()) {
    std::string error;
    if (StepJournal* j = command->journalFor(folder, error)) {
      StepRegistry::join(this, j);
      open_ = true;
      return;
    }
    if (!error.empty()) {
      error_ = error;
      return;
    }
  }
  if (t_makingMember) StepRegistry::markMember(this);
  if (auto why = writesRefused(journal_)) {
    error_ = toUtf8(*why);
    return;
  }
  // Not opened: neither lock stays.
  auto refuse = [this](std::string why) {
    error_ = std::move(why);
    releaseLocks();
  };
  // The folder's writers wait for the step: until it ends no other program
  // writes a file of the folder between two of the step's writes (one of
  // this program takes the same lock at once, as every lock is counted
  // within a program). Taken before the step's own lock, in the order every
  // writer that then replaces a file of the folder takes the two.
  writing_ = FileLock(folderWriteLockFile(folder), lockWaitMs(), what);
  if (!writing_.held()) {
    refuse(toUtf8(folderLockRefusal(writing_, shownNativePath(folder))));
    return;
  }
  lock_ = FileLock(folder / "~step.lock", lockWaitMs(), what);
  if (!lock_.held()) {
    refuse(lock_.busy() ? "another program is inside a step of " + folder.string() : lock_.error());
    return;
  }
  // A step a killed program left is put back before a new one begins.
  if (fs::exists(journal_)) {
    const SettledStep left = settleStep(folder);
    if (left.kind == SettledStep::Failed) {
      refuse(left.error);
      return;
    }
  }
  // What a step kept and did not remove (its program was killed after its
  // journal went) goes, on the disk before this step's journal can name it.
  if (const auto stale = keptIn(folder); !stale.empty()) {
    forgetKept(folder, stale);
    if (!flushToDisk(folder)) {
      refuse(lastError());
      return;
    }
  }
  StepRegistry& r = StepRegistry::get();
  std::lock_guard guard(r.mutex);
  if (!r.open.emplace(key_, this).second) {
    refuse("a step is already open in " + folder.string());
    return;
  }
  ++r.count;
  open_ = true;
}

// A step left without its commit (an early return, an exception) did not
// finish: it is taken back.
StepJournal::~StepJournal() {
  if (open_) rollBack();
  StepRegistry::forget(this);
}

void StepJournal::releaseLocks() {
  lock_.release();
  writing_.release();
}

bool StepJournal::keep(const fs::path& file) { return keep(std::vector<fs::path>{file}); }

// The file of the step's folder a path names: a symbolic link is followed
// to the file it names, which must lie in the folder too; a file of another
// folder is refused (putting it back would write it into this one).
bool StepJournal::ownFile(const fs::path& named, fs::path& out) const {
  fs::path p = named;
  for (int hops = 0; hops < 40; ++hops) {
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (p.filename().empty() || folderKey(parent) != key_)
      return detail::fail("cannot keep " + named.string() + " in the step over " + folder_.string() +
                          (p == named ? ": it is a file of another folder"
                                      : ": it is a symbolic link to " + p.string() + ", a file of another folder") +
                          "; nothing of the step was written");
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = folder_ / p.filename();
      return true;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) return detail::fail("cannot read the symbolic link " + p.string() + " (" + ec.message() + ")");
    p = next.is_absolute() ? next : parent / next;
  }
  return detail::fail("cannot keep " + named.string() + " in the step: too many symbolic links");
}

bool StepJournal::keep(const std::vector<fs::path>& named) {
  if (StepJournal* outer = open_ ? StepRegistry::joinedTo(this) : nullptr) return outer->keep(named);
  if (!open_) return detail::fail(error_.empty() ? "the step over " + folder_.string() + " is no longer open" : error_);
  std::vector<fs::path> files;
  for (const fs::path& n : named) {
    fs::path f;
    if (!ownFile(n, f)) return false;
    files.push_back(std::move(f));
  }
  std::vector<fs::path> fresh;
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    bool kept = false;
    for (const std::string& k : kept_) kept = kept || k == name;
    for (const fs::path& g : fresh) kept = kept || g.filename().string() == name;
    if (!kept) fresh.push_back(f);
  }
  return fresh.empty() || record(fresh);
}

bool StepJournal::record(const std::vector<fs::path>& files) {
  if (fd_ < 0) {
    // Its name, flushed with the first files kept, says a step is under way.
    std::string links;
    if (StepRegistry::isMember(this)) {
      CommandStep* command = CommandStep::active();
      links = command ? command->linkLinesFor(this) : std::string();
      if (command && links.empty()) return detail::fail(lastError());
    }
    const std::string header =
        std::string(kMagic) + hostName() + "\n" + std::to_string(::getpid()) + "\n" + what_ + "\n" + links;
    fd_ = ::open(journal_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    end_ = 0;
    if (fd_ < 0 || !detail::writeAllAt(fd_, header, end_)) {
      const int err = errno;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      ::unlink(journal_.c_str());
      return detail::fail("cannot write the step's journal " + journal_.string() + " (" + std::strerror(err) + ")");
    }
    end_ = header.size();
    // The header on the disk before anything it guards changes.
    if (::fsync(fd_) != 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      ::unlink(journal_.c_str());
      return detail::fail("cannot write the step's journal " + journal_.string() + " (" + std::strerror(err) + ")");
    }
  }
  std::string error;
  std::vector<std::string> names;
  for (const fs::path& file : files) names.push_back(file.filename().string());
  // The journal and the files kept on the disk before the first file they
  // guard changes; until then none of them counts as kept, and a batch that
  // fails leaves none of its own behind.
  for (const fs::path& file : files) {
    if (keepOne(folder_, file, error)) continue;
    forgetKept(folder_, names);
    return detail::fail(error);
  }
  if (!flushToDisk(folder_)) {
    const std::string why = lastError();
    forgetKept(folder_, names);
    return detail::fail(why);
  }
  kept_.insert(kept_.end(), names.begin(), names.end());
  detail::writePoint();
  return true;
}

bool StepJournal::commit() {
  if (open_ && StepRegistry::joinedTo(this)) {
    // The command's end commits it.
    open_ = false;
    return true;
  }
  if (!open_) return detail::fail(error_.empty() ? "the step over " + folder_.string() + " is no longer open" : error_);
  const std::vector<fs::path> replaced = StepRegistry::leave(this, folder_);
  open_ = false;
  if (fd_ < 0) {  // nothing was kept: nothing changed
    releaseLocks();
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  // Every file the step replaced on the disk, bytes and names (neither was
  // flushed as it was written), before the journal that would undo them
  // goes; what it kept goes after. A step that cannot be made whole is
  // taken back.
  std::string why;
  if (!flushReplaced(replaced) || !flushToDisk(folder_)) why = lastError();
  else if (::unlink(journal_.c_str()) != 0 && errno != ENOENT)
    why = "cannot remove the step's journal " + journal_.string() + " (" + std::strerror(errno) + ")";
  if (!why.empty()) {
    std::string error;
    const bool back = putBack(error);
    releaseLocks();
    return detail::fail(why + (back ? "; the whole step was taken back" : "; the step cannot be taken back either (" + error +
                                                                              "): it is at the next open"));
  }
  // Once the journal's removal is on the disk, the step is whole after a
  // crash too; until then a crash takes it back whole.
  flushToDisk(folder_);
  detail::writePoint();
  forgetKept(folder_, kept_);
  releaseLocks();
  return true;
}

// Puts every file kept back and removes the journal; false with the reason
// in error when it cannot (the journal then stays for the next settle).
bool StepJournal::putBack(std::string& error) {
  PutBack done;
  const bool ok = putBackKept(folder_, keptIn(folder_), error, done) &&
                  (::unlink(journal_.c_str()) == 0 || errno == ENOENT) && flushToDisk(folder_);
  if (!ok && error.empty()) error = "cannot put the step back from " + journal_.string() + " (" + lastError() + ")";
  return ok;
}

bool StepJournal::rollBack() {
  if (open_ && StepRegistry::joinedTo(this)) {
    // A step taken back inside a command takes the command's whole step
    // back: the command fails with it.
    open_ = false;
    CommandStep* command = CommandStep::active();
    return !command || command->rollBack();
  }
  if (!open_) return detail::fail(error_.empty() ? "the step over " + folder_.string() + " is no longer open" : error_);
  StepRegistry::leave(this, folder_);
  open_ = false;
  bool ok = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    std::string error;
    ok = putBack(error);
    if (!ok) detail::fail(error);
  }
  releaseLocks();
  return ok;
}

std::optional<std::uint64_t> freeSpaceIn(const fs::path& folder) {
  struct statvfs vs {};
  if (::statvfs(folder.c_str(), &vs) != 0) {
    detail::fail("cannot ask the free space of " + folder.string() + " (" + std::strerror(errno) + ")");
    return std::nullopt;
  }
  return std::uint64_t(vs.f_bavail) * std::uint64_t(vs.f_frsize);
}

namespace {
// A settle under way on this thread: the writes it makes settle nothing.
thread_local bool t_settling = false;

// Journals this process found settled but could not remove (another
// user's, in a folder with the sticky bit), by what they were when seen:
// not settled again, nor said again, until they change.
struct LeftJournals {
  std::mutex mutex;
  std::map<std::string, std::string> seen;  // folder key: journal's identity
  static LeftJournals& get() {
    static LeftJournals* j = new LeftJournals;
    return *j;
  }
};
std::string identityOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

void sayOnStderr(const std::wstring& text) { std::fprintf(stderr, "%s\n", toUtf8(text).c_str()); }
std::atomic<void (*)(const std::wstring&)> g_stepNotice{sayOnStderr};
}  // namespace

void setStepNotice(void (*notice)(const std::wstring&)) { g_stepNotice.store(notice ? notice : sayOnStderr); }

SettledStep settleStep(const fs::path& folder) {
  SettledStep out;
  const fs::path journal = stepJournalFile(folder);
  std::error_code ec;
  if (!fs::exists(journal, ec) && !ec) return out;
  const std::string key = folderKey(folder);
  {
    // This process's own open step is no leftover.
    StepRegistry& r = StepRegistry::get();
    std::lock_guard guard(r.mutex);
    if (r.open.count(key)) return out;
  }
  FileLock lock(folder / "~step.lock", 0, "恢复中断的一步");
  if (lock.busy()) {
    out.kind = SettledStep::Busy;
    out.holder = lock.holder();
    return out;
  }
  out.kind = SettledStep::Failed;
  if (!lock.held()) {
    out.error = lock.error();
    return out;
  }
  if (auto why = writesRefused(journal)) {
    out.error = toUtf8(*why);
    return out;
  }
  const bool settling = t_settling;
  t_settling = true;
  struct Reset {
    bool was;
    ~Reset() { t_settling = was; }
  } reset{settling};
  struct stat seen {};
  const bool looked = ::stat(journal.c_str(), &seen) == 0;
  const auto text = readFile(os::fromUtf8(journal.string()));
  if (!text) {
    if (!fs::exists(journal, ec)) out.kind = SettledStep::None;  // settled by another program just now
    out.error = lastError();
    return out;
  }
  PutBack done;
  if (text->starts_with(kMagicWithBytes)) {
    // Left by an earlier form of this program: the bytes are in the journal.
    std::vector<Kept> kept;
    if (!readJournalWithBytes(*text, out.what, kept)) {
      out.error = "the step's journal " + journal.string() + " is not one this program wrote";
      return out;
    }
    if (!putBackBytes(folder, kept, out.error)) return out;
    done.files = int(kept.size());
  } else if (text->starts_with(kMagic) || kMagic.starts_with(*text) || kMagicWithBytes.starts_with(*text)) {
    // A header cut short still says a step was under way: what it kept is
    // beside it.
    out.what = whatOf(*text);
    const Links links = linksOf(*text);
    if (!links.with.empty() && !links.token.empty()) {
      // A journal of a step over several folders, not its first: the step
      // is whole once the first journal went, else put back from there.
      if (!journalOfStep(links.with, links.token)) {
        forgetKept(folder, keptIn(folder));
        ::unlink(journal.c_str());
        flushToDisk(folder);
        return SettledStep{};
      }
      SettledStep first = settleStep(links.with);
      if (first.kind == SettledStep::Busy || !fs::exists(journal, ec)) return first;
      if (first.kind == SettledStep::Failed) {
        out.error = first.error;
        return out;
      }
    }
    // The other folders of the step go back before this journal goes.
    if (!links.token.empty())
      for (const fs::path& part : links.parts)
        if (!putBackPart(part, links.token, out.error, done)) return out;
    if (!putBackKept(folder, keptIn(folder), out.error, done)) return out;
  } else {
    out.error = "the step's journal " + journal.string() + " is not one this program wrote";
    return out;
  }
  out.files = done.files;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    if (!notMine(err)) {
      out.error = "cannot remove the step's journal " + journal.string() + " (" + std::strerror(err) + ")";
      return out;
    }
    // Every file is as before the step; what this user may not remove
    // stays for its owner, and says nothing more to this process.
    done.left.emplace_back(journal.string(), removerOf(journal));
    if (looked) {
      LeftJournals& j = LeftJournals::get();
      std::lock_guard guard(j.mutex);
      j.seen[key] = identityOf(seen);
    }
  }
  flushToDisk(folder);
  // The folder's write lock the killed step held goes too (taken at once
  // and let go, unless a live program holds it now).
  FileLock(folderWriteLockFile(folder), 0).release();
  out.left = std::move(done.left);
  out.kind = out.files == 0 && !out.left.empty() ? SettledStep::Left : SettledStep::RolledBack;
  return out;
}

SettledStep settleLeftStepIn(const fs::path& folder) {
  if (t_settling) return {};
  const fs::path journal = stepJournalFile(folder.empty() ? fs::path(".") : folder);
  struct stat st {};
  if (::stat(journal.c_str(), &st) != 0) return {};
  {
    LeftJournals& j = LeftJournals::get();
    std::lock_guard guard(j.mutex);
    auto it = j.seen.find(folderKey(journal.parent_path()));
    if (it != j.seen.end() && it->second == identityOf(st)) return {};
  }
  const SettledStep step = settleStep(journal.parent_path());
  if (step.kind != SettledStep::None && step.kind != SettledStep::Busy)
    g_stepNotice.load()(settledStepText(step, fromUtf8(journal.parent_path().string())));
  return step;
}

std::wstring settledStepText(const SettledStep& step, std::wstring_view folder) {
  const std::wstring what = step.what.empty() ? L"" : L"(" + fromUtf8(step.what) + L")";
  std::wstring left;
  if (!step.left.empty()) {
    left = L"；本用户不能删除它留下的文件";
    for (std::size_t i = 0; i < step.left.size(); ++i)
      left += (i ? L"、" : L" ") + fromUtf8(step.left[i].first) +
              (step.left[i].second.empty() ? L"" : L"(属于用户 " + fromUtf8(step.left[i].second) + L")");
    left += L"，请由文件的主人或这个文件夹的主人删除它们(在此之前各楼层的文件照常可用)";
  }
  switch (step.kind) {
    case SettledStep::None:
      return {};
    case SettledStep::RolledBack:
      return L"上次被中断的一步" + what + L"已整体撤回：" + std::wstring(folder) + L"中它改写的 " +
             std::to_wstring(step.files) + L" 个文件已恢复为它开始之前的样子" + left;
    case SettledStep::Left:
      return L"上次被中断的一步" + what + L"已撤回：" + std::wstring(folder) + L"中各楼层的文件都与它开始之前相同" + left;
    case SettledStep::Busy:
      return L"工程正忙：" + holderText(step.holder) + L"正在改写" + std::wstring(folder) + L"中几个楼层的文件(一步尚未完成)";
    case SettledStep::Failed:
      break;
  }
  return L"上次被中断的一步" + what + L"无法撤回(" + fromUtf8(step.error) + L")：" + std::wstring(folder) +
         L"中各楼层的文件可能彼此不一致，直到它被撤回(日志 " + fromUtf8(stepJournalFile(".").filename().string()) +
         L" 保留，再次打开工程时重试)";
}

// ---------------------------------------------------------------------------
// A command's step
// ---------------------------------------------------------------------------

namespace {
struct StepFolders {
  std::mutex mutex;
  std::vector<std::string> keys;
  static StepFolders& get() {
    static StepFolders* f = new StepFolders;
    return *f;
  }
};
std::atomic<CommandStep*> g_commandStep{nullptr};
// The command's journals, opened from any thread that writes.
std::mutex g_commandMutex;

bool isStepFolder(const fs::path& folder) {
  StepFolders& f = StepFolders::get();
  std::lock_guard guard(f.mutex);
  if (f.keys.empty()) return false;
  return std::find(f.keys.begin(), f.keys.end(), folderKey(folder)) != f.keys.end();
}

std::string absoluteText(const fs::path& p) {
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return (ec ? p : a).lexically_normal().string();
}
}  // namespace

void setStepFolders(const std::vector<fs::path>& folders) {
  StepFolders& f = StepFolders::get();
  std::lock_guard guard(f.mutex);
  f.keys.clear();
  for (const fs::path& folder : folders)
    if (!folder.empty()) f.keys.push_back(folderKey(folder));
}

bool StepRegistry::addLine(StepJournal* j, const std::string& line) {
  if (!detail::writeAllAt(j->fd_, line, j->end_) || ::fsync(j->fd_) != 0)
    return detail::fail("cannot write the step's journal " + j->journal_.string() + " (" + std::strerror(errno) + ")");
  j->end_ += line.size();
  return true;
}

bool StepRegistry::flushNew(StepJournal* j) {
  std::vector<fs::path> files;
  {
    StepRegistry& r = get();
    std::lock_guard guard(r.mutex);
    if (auto it = r.replaced.find(j); it != r.replaced.end()) files = it->second;
  }
  return flushReplaced(files) && flushToDisk(j->folder_);
}

void StepRegistry::finishCommitted(StepJournal* j) {
  if (!j->open_) return;
  leave(j, j->folder_);
  j->open_ = false;
  if (j->fd_ >= 0) {
    ::close(j->fd_);
    j->fd_ = -1;
    ::unlink(j->journal_.c_str());
    flushToDisk(j->folder_);
    detail::writePoint();
    forgetKept(j->folder_, j->kept_);
  }
  j->releaseLocks();
}

CommandStep::CommandStep(std::string_view what) : what_(what) {
  static std::atomic<long> made{0};
  token_ = hostName() + "." + std::to_string(::getpid()) + "." + std::to_string(++made) + "." +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  CommandStep* none = nullptr;
  // One command's step at a time: a step made inside another's stays idle.
  if (!g_commandStep.compare_exchange_strong(none, this)) ended_ = true;
}

CommandStep::~CommandStep() {
  if (!ended_) rollBack();
  CommandStep* self = this;
  g_commandStep.compare_exchange_strong(self, nullptr);
}

CommandStep* CommandStep::active() { return g_commandStep.load(std::memory_order_acquire); }

bool CommandStep::wrote() const {
  std::lock_guard guard(g_commandMutex);
  for (const auto& j : journals_)
    if (StepRegistry::written(j.get())) return true;
  return false;
}

StepJournal* CommandStep::journalFor(const fs::path& folder, std::string& error) {
  if (ended_ || !isStepFolder(folder)) return nullptr;
  const std::string key = folderKey(folder);
  std::lock_guard guard(g_commandMutex);
  for (const auto& j : journals_)
    if (StepRegistry::isOpen(j.get()) && StepRegistry::keyOf(j.get()) == key) return j.get();
  t_makingMember = true;
  auto j = std::make_unique<StepJournal>(folder, what_);
  t_makingMember = false;
  if (!j->ok()) {
    error = j->error();
    return nullptr;
  }
  journals_.push_back(std::move(j));
  return journals_.back().get();
}

std::string CommandStep::linkLinesFor(StepJournal* j) {
  std::lock_guard guard(g_commandMutex);
  std::string lines = "step " + token_ + "\n";
  StepJournal* first = nullptr;
  for (StepJournal* w : written_)
    if (StepRegistry::written(w)) {
      first = w;
      break;
    }
  if (first) {
    // The first journal names this folder, on the disk before this
    // folder's first file is replaced.
    if (!StepRegistry::addLine(first, "and " + absoluteText(StepRegistry::folderOf(j)) + "\n")) return {};
    lines += "with " + absoluteText(StepRegistry::folderOf(first)) + "\n";
  }
  written_.push_back(j);
  return lines;
}

bool CommandStep::commit() {
  if (ended_) return true;
  ended_ = true;
  std::vector<StepJournal*> written;
  for (StepJournal* w : written_)
    if (StepRegistry::written(w)) written.push_back(w);
  for (const auto& j : journals_)
    if (StepRegistry::isOpen(j.get()) && !StepRegistry::written(j.get())) j->commit();  // only its lock goes
  if (written.empty()) return true;
  // Every new file of every folder on the disk; then the first journal
  // goes, which makes the step whole; then the others.
  for (StepJournal* w : written)
    if (!StepRegistry::flushNew(w)) {
      const std::string why = lastError();
      ended_ = false;
      rollBack();
      return detail::fail(why + "; the whole step was taken back");
    }
  if (!written.front()->commit()) {
    const std::string why = lastError();
    for (std::size_t i = 1; i < written.size(); ++i) written[i]->rollBack();
    return detail::fail(why);
  }
  for (std::size_t i = 1; i < written.size(); ++i) StepRegistry::finishCommitted(written[i]);
  return true;
}

bool CommandStep::rollBack() {
  StepJournal* first = nullptr;
  for (StepJournal* w : written_)
    if (StepRegistry::written(w)) {
      first = w;
      break;
    }
  bool ok = true;
  std::string why;
  // The others first: until the first journal goes, a kill puts them back
  // from there.
  for (auto it = journals_.rbegin(); it != journals_.rend(); ++it)
    if (StepRegistry::isOpen(it->get()) && it->get() != first && !(*it)->rollBack()) {
      ok = false;
      why = lastError();
    }
  if (first && StepRegistry::isOpen(first) && !first->rollBack()) {
    ok = false;
    why = lastError();
  }
  written_.clear();
  if (!ok) return detail::fail(why);
  return true;
}

}  // namespace os
