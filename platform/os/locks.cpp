// Locks between programs on lock files, with the holder's record in the
// file, and the folders this process promised not to write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/detail.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace os {

namespace {

struct Held {
  int fd = -1;
  int count = 0;
  bool recordOnly = false;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Held> held;                  // by lock file path
  std::map<std::string, std::wstring> refused;       // by folder
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The path a lock or folder is known by in this process.
std::string keyOf(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path parent = fs::weakly_canonical(abs.parent_path(), ec);
  return (ec ? abs : parent / abs.filename()).lexically_normal().string();
}

bool sameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::string recordText(std::string_view what) {
  return hostName() + "\n" + std::to_string(::getpid()) + "\n" +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count()) +
         "\n" + std::string(what) + "\n";
}

// False with errno set when the record cannot be written whole (a full
// disk): a lock whose file names nobody is not taken.
bool writeRecord(int fd, std::string_view what) {
  const std::string text = recordText(what);
  if (::ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

bool readRecord(int fd, LockHolder& h) {
  char buf[1024];
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return false;
  std::string text(buf, std::size_t(n));
  std::string lines[4];
  std::size_t at = 0;
  for (auto& line : lines) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  h.host = lines[0];
  h.pid = std::strtol(lines[1].c_str(), nullptr, 10);
  h.since = std::strtoll(lines[2].c_str(), nullptr, 10);
  h.what = lines[3];
  return h.pid > 0;
}

// A record that stands for a lock where the file system keeps none: a live
// process of this host, or any process of another host.
bool recordLive(const LockHolder& h) {
  if (h.pid <= 0) return false;
  if (h.host != hostName()) return true;
  return h.pid != long(::getpid()) && processAlive(h.pid);
}

bool noLocksHere(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// Whether another process holds the lock on the open lock file fd (opened
// for reading will do): 1 held, 0 not, -1 when the system cannot tell
// (errno set); h gets its record, marked when the record alone stands for
// the lock.
int heldByOther(int fd, const std::string& path, LockHolder& h) {
  const bool record = readRecord(fd, h);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK ? 1 : 0;
  if (!noLocksHere(errno)) return -1;
  if (!record || !recordLive(h)) return 0;
  h.recordOnly = true;
  h.lockFile = path;
  return 1;
}

// The permissions and group a new lock file takes: those of the data it
// guards ("X.DWG.kivlock" guards X.DWG, when there is one; any other lock
// file its folder), read and write bits only, and always the owner's (its
// own lock file left by a killed program is the owner's to take again).
struct DataMode {
  bool known = false;
  mode_t mode = 0666;
  gid_t gid = gid_t(-1);
};
DataMode dataModeOf(const std::string& lockPath) {
  struct stat st {};
  auto of = [&st] { return DataMode{true, mode_t((st.st_mode & 0666) | S_IRUSR | S_IWUSR), st.st_gid}; };
  if (lockPath.ends_with(".kivlock")) {
    const std::string data = lockPath.substr(0, lockPath.size() - 8);
    if (::stat(data.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return of();
  }
  std::string folder = fs::path(lockPath).parent_path().string();
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &st) == 0) return of();
  return {};
}

}  // namespace

const std::string& hostName() {
  static const std::string name = [] {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::string("localhost");
    return std::string(buf);
  }();
  return name;
}

bool processAlive(long pid) {
  if (pid <= 0) return false;
  if (pid == long(::getpid())) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::wstring holderText(const LockHolder& h) {
  if (h.pid <= 0) return L"另一个程序";
  std::wstring text = L"主机 " + fromUtf8(h.host) + L" 上的进程 " + std::to_wstring(h.pid);
  std::wstring about;
  if (h.since > 0) about = L"自 " + localTimeText(h.since * 1000000000) + L" 起";
  if (h.since > 0 && !h.what.empty()) about += L"，" + fromUtf8(h.what);
  // Here nothing tells whether a program of another host still runs: its
  // user, or whoever knows it ended, clears its record by hand.
  if (h.recordOnly && h.host != hostName() && !h.lockFile.empty())
    about += (about.empty() ? L"" : L"；") + std::wstring(L"若主机 ") + fromUtf8(h.host) +
             L" 上已没有这个程序在运行(例如它已崩溃)，删除锁文件 " + fromUtf8(h.lockFile) + L" 即可解除";
  if (!about.empty()) text += L"(" + about + L")";
  return text;
}

std::wstring takeoffBusyText(const LockHolder& runner) {
  return L"工程正忙：" + holderText(runner) + L"正在计算它的工程量";
}

std::wstring takeoffLockRefusal(const LockQuery& run) {
  if (run.state == LockQuery::Busy) return takeoffBusyText(run.holder);
  return L"无法得知是否有程序正在计算此工程的工程量(" + fromUtf8(run.error) + L")，本程序不写入它的文件";
}

std::wstring folderLockRefusal(const FileLock& lock, std::wstring_view folder) {
  if (lock.busy()) {
    const int ms = lockWaitMs();
    return L"工程正忙：" + holderText(lock.holder()) + L"正在写入" + std::wstring(folder) + L"中的文件，等待 " +
           std::to_wstring(ms / 1000) + (ms % 1000 ? L"." + std::to_wstring(ms % 1000 / 100) : L"") +
           L" 秒后仍未结束";
  }
  return L"无法取得" + std::wstring(folder) + L"的写入锁(" + fromUtf8(lock.error()) + L")，本程序不写入它的文件";
}

namespace {
constexpr long kMostLockWaitMs = 600000;
// KIV_LOCK_WAIT_MS read: unset (nullopt with no problem), a whole number of
// milliseconds from 0 to kMostLockWaitMs, or why not.
std::optional<int> lockWaitSetting(std::string* problem) {
  const char* v = std::getenv("KIV_LOCK_WAIT_MS");
  if (!v) return std::nullopt;
  const std::string text = v;
  bool digits = !text.empty() && text.size() <= 9;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  const long ms = digits ? std::strtol(v, nullptr, 10) : -1;
  if (ms >= 0 && ms <= kMostLockWaitMs) return int(ms);
  if (problem)
    *problem = "KIV_LOCK_WAIT_MS=\"" + text + "\" is not a whole number of milliseconds from 0 to " +
               std::to_string(kMostLockWaitMs) + " (how long a writer waits for a busy lock); set it so or unset it";
  return std::nullopt;
}
}  // namespace

int lockWaitMs() { return lockWaitSetting(nullptr).value_or(3000); }

std::string lockWaitProblem() {
  std::string problem;
  lockWaitSetting(&problem);
  return problem;
}

FileLock::FileLock(const fs::path& path, int waitMs, std::string_view what) : path_(keyOf(path)) {
  Registry& r = registry();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    {
      // One attempt at a time in this process: two threads never hold one
      // lock file through two descriptors (they would exclude each other).
      std::lock_guard lock(r.mutex);
      if (auto it = r.held.find(path_); it != r.held.end()) {
        ++it->second.count;
        held_ = true;
        recordOnly_ = it->second.recordOnly;
        return;
      }
      if (const int fd = attempt(what); fd >= 0) {
        r.held[path_] = Held{fd, 1, recordOnly_};
        held_ = true;
        return;
      }
      if (!error_.empty()) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      busy_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// One try at the lock: the descriptor that holds it, or -1 (holder_ then
// names who has it, or error_ why it cannot be taken).
int FileLock::attempt(std::string_view what) {
  for (int reopened = 0; reopened < 64; ++reopened) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      const DataMode data = dataModeOf(path_);
      fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, data.mode);
      if (fd < 0 && errno == EEXIST) continue;  // made by another program just now
      // Whatever the creator's umask: whoever may write the data may lock it.
      // The data's group too, where the creator belongs to it.
      if (fd >= 0 && data.known) {
        [[maybe_unused]] const int grouped = ::fchown(fd, uid_t(-1), data.gid);
        ::fchmod(fd, data.mode);
      }
    }
    if (fd < 0) {
      const int r = busyOrUnavailable(errno);
      if (r == kClearedTryAgain) continue;
      return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      error_ = "the lock file " + path_ + " is not a file";
      return -1;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool taken = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    const int err = taken ? 0 : errno;
    if (!taken && err == EINTR) {
      ::close(fd);
      continue;
    }
    if (!taken && noLocksHere(err)) {
      // No locks on this file system: the holder's record decides.
      LockHolder h;
      taken = !(readRecord(fd, h) && recordLive(h));
      recordOnly_ = taken;
      if (!taken) {
        h.recordOnly = true;
        h.lockFile = path_;
        holder_ = h;
      }
    } else if (!taken && (err == EAGAIN || err == EACCES)) {
      readRecord(fd, holder_);
    } else if (!taken) {
      error_ = "cannot lock " + path_ + " (" + std::strerror(err) + ")";
    }
    if (!taken) {
      ::close(fd);
      return -1;
    }
    // The file was removed by its last holder after it was opened here: the
    // lock is taken again on the file the path names now.
    if (sameFile(fd, path_)) {
      if (writeRecord(fd, what)) return fd;
      // Held, so the file is this program's to remove: no empty lock file
      // stays behind to name nobody.
      error_ = "cannot write the lock record to " + path_ + " (" + std::strerror(errno) + ")";
      ::unlink(path_.c_str());
      ::close(fd);
      return -1;
    }
    ::close(fd);
  }
  error_ = "the lock file " + path_ + " keeps being replaced";
  return -1;
}

// The lock file cannot be opened for writing (openErrno): opened for reading,
// it tells whether another program holds it (busy: holder_ says who). One
// nobody holds was left by a program that ended (another user's, whose file
// this user may not write): it is removed where the folder allows, and the
// lock is taken again (kClearedTryAgain); otherwise the lock is unavailable,
// and error_ names the file to delete and why.
int FileLock::busyOrUnavailable(int openErrno) {
  const std::string why = "cannot open the lock file " + path_ + " for writing (" + std::strerror(openErrno) + ")";
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = why;
    return -1;
  }
  struct stat st {};
  LockHolder h;
  int held = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    error_ = "the lock file " + path_ + " is not a file";
  else if ((held = heldByOther(fd, path_, h)) == 1)
    holder_ = h;
  else if (held < 0)
    error_ = why + "; whether another program holds it cannot be asked (" + std::strerror(errno) + ")";
  ::close(fd);
  if (held != 0) return -1;
  if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return kClearedTryAgain;
  error_ = why + "; no program holds it any more (" + (h.pid > 0 ? "left by process " + std::to_string(h.pid) + " of " + h.host : std::string("left by a program that ended")) +
           "), but this user may not remove it (" + std::strerror(errno) + "): delete " + path_ +
           " to clear it (its owner, or whoever may write the folder)";
  return -1;
}

FileLock::FileLock(FileLock&& o) noexcept { *this = std::move(o); }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this == &o) return *this;
  release();
  path_ = std::move(o.path_);
  held_ = o.held_;
  busy_ = o.busy_;
  recordOnly_ = o.recordOnly_;
  holder_ = std::move(o.holder_);
  error_ = std::move(o.error_);
  o.held_ = false;
  return *this;
}

void FileLock::release() {
  if (!held_) return;
  held_ = false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.held.find(path_);
  if (it == r.held.end() || --it->second.count > 0) return;
  // Removed while still held, so that no other program takes a lock on a
  // file that is no longer the lock file.
  if (sameFile(it->second.fd, path_)) ::unlink(path_.c_str());
  ::close(it->second.fd);
  r.held.erase(it);
}

bool holdsLock(const fs::path& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.held.count(keyOf(path)) > 0;
}

LockQuery lockState(const fs::path& path) {
  LockQuery q;
  if (holdsLock(path)) {
    q.state = LockQuery::Mine;
    return q;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return q;
    q.state = LockQuery::Unavailable;
    q.error = "cannot open the lock file " + path.string() + " (" + std::strerror(errno) + ")";
    return q;
  }
  struct stat st {};
  int held = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    q.state = LockQuery::Unavailable;
    q.error = "the lock file " + path.string() + " is not a file";
  } else if ((held = heldByOther(fd, path.string(), q.holder)) < 0) {
    q.state = LockQuery::Unavailable;
    q.error = "cannot ask the lock file " + path.string() + " (" + std::strerror(errno) + ")";
  } else {
    q.state = held ? LockQuery::Busy : LockQuery::Free;
  }
  ::close(fd);
  return q;
}

bool lockedByOther(const fs::path& path, LockHolder* holder) {
  const LockQuery q = lockState(path);
  if (q.state == LockQuery::Busy && holder) *holder = q.holder;
  return q.state == LockQuery::Busy;
}

int removeStaleLockFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool lockFile = (name.size() > 8 && name.ends_with(".kivlock")) ||
                          (name.size() > 6 && name.front() == '~' && name.ends_with(".lock"));
    std::error_code ec2;
    if (lockFile && it->is_regular_file(ec2)) found.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : found) {
    if (holdsLock(p)) continue;
    // Taken at once or not at all; released, the file goes.
    FileLock lock(p, 0);
    if (!lock.held()) continue;
    lock.release();
    ++removed;
  }
  return removed;
}

void refuseWritesIn(const fs::path& folder, std::wstring reason) {
  Registry& r = registry();
  const std::string key = keyOf(folder / ".");
  std::lock_guard lock(r.mutex);
  if (reason.empty())
    r.refused.erase(key);
  else
    r.refused[key] = std::move(reason);
}

namespace {
std::atomic<FileWriteRefusal> g_fileRefusal{nullptr};
}  // namespace

void setFileWriteRefusal(FileWriteRefusal refusal) { g_fileRefusal.store(refusal); }

std::optional<std::wstring> writesRefused(const fs::path& file) {
  Registry& r = registry();
  bool anyFolder = false;
  {
    std::lock_guard lock(r.mutex);
    anyFolder = !r.refused.empty();
  }
  if (anyFolder) {
    const std::string key = keyOf(file.parent_path() / ".");
    std::lock_guard lock(r.mutex);
    auto it = r.refused.find(key);
    if (it != r.refused.end()) return it->second;
  }
  // Asked with no lock of the registry held: the refusal may look at locks.
  const FileWriteRefusal refusal = g_fileRefusal.load();
  return refusal ? refusal(file) : std::nullopt;
}

}  // namespace os
