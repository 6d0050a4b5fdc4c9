// Locks between programs on lock files, with the holder's record in the
// file, and the folders this process promised not to write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

void writeRecord(int fd, std::string_view what) {
  const std::string text = recordText(what);
  if (::ftruncate(fd, 0) != 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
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
  if (h.since > 0) text += L"(自 " + localTimeText(h.since * 1000000000) + L" 起";
  if (h.since > 0 && !h.what.empty()) text += L"，" + fromUtf8(h.what);
  if (h.since > 0) text += L")";
  return text;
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
        return;
      }
      if (const int fd = attempt(what); fd >= 0) {
        r.held[path_] = Held{fd, 1};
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
// names who has it, or error_ why the lock file could not be made).
int FileLock::attempt(std::string_view what) {
  for (int reopened = 0; reopened < 64; ++reopened) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      error_ = "cannot make the lock file " + path_ + " (" + std::strerror(errno) + ")";
      return -1;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool taken = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    const int err = taken ? 0 : errno;
    if (!taken && noLocksHere(err)) {
      // No locks on this file system: the holder's record decides.
      LockHolder h;
      taken = !(readRecord(fd, h) && recordLive(h));
      if (!taken) holder_ = h;
    } else if (!taken) {
      readRecord(fd, holder_);
    }
    if (!taken) {
      ::close(fd);
      return -1;
    }
    // The file was removed by its last holder after it was opened here: the
    // lock is taken again on the file the path names now.
    if (sameFile(fd, path_)) {
      writeRecord(fd, what);
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

FileLock::FileLock(FileLock&& o) noexcept { *this = std::move(o); }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this == &o) return *this;
  release();
  path_ = std::move(o.path_);
  held_ = o.held_;
  busy_ = o.busy_;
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

bool lockedByOther(const fs::path& path, LockHolder* holder) {
  if (holdsLock(path)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  LockHolder h;
  const bool record = readRecord(fd, h);
  bool locked;
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0)
    locked = fl.l_type != F_UNLCK;
  else
    locked = noLocksHere(errno) && record && recordLive(h);
  ::close(fd);
  if (locked && holder) *holder = h;
  return locked;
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

std::optional<std::wstring> writesRefused(const fs::path& file) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (r.refused.empty()) return std::nullopt;
  }
  const std::string key = keyOf(file.parent_path() / ".");
  std::lock_guard lock(r.mutex);
  auto it = r.refused.find(key);
  if (it == r.refused.end()) return std::nullopt;
  return it->second;
}

}  // namespace os
