#include "platform/suite/core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace suite {

namespace fs = std::filesystem;

namespace {

std::string reason(const fs::path& p, const char* what, int err) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(err);
}

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  bool close() {
    int r = ::close(fd);
    fd = -1;
    return r == 0;
  }
};

// On failure errno stays the system's error of the open or the flush.
bool syncFile(const fs::path& p, std::string& error) {
  Fd f{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0 || ::fsync(f.fd) != 0) {
    const int e = errno;
    f.close();
    error = reason(p, "cannot flush", e);
    errno = e;
    return false;
  }
  return true;
}

// Makes the rename itself durable; a folder that cannot be synced (some file
// systems refuse) is no error, the data already is.
void syncFolder(const fs::path& dir) {
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

std::mutex g_deferMutex;
fs::path g_deferFolder;

// Whether the replacement of target is flushed now (not deferred).
bool flushNow(const fs::path& target) {
  std::lock_guard lock(g_deferMutex);
  return g_deferFolder.empty() || target.parent_path().lexically_normal() != g_deferFolder;
}

}  // namespace

void deferFlushUnder(const fs::path& folder) {
  std::lock_guard lock(g_deferMutex);
  g_deferFolder = folder.empty() ? fs::path() : folder.lexically_normal();
}

// Removes a temporary file and its journal; false, for the caller's return.
static bool discard(const fs::path& tmp) {
  std::error_code ec;
  std::string ignored;
  fs::remove(tmp, ec);
  removeTableJournal(tmp, ignored);
  return false;
}

bool removeTableJournal(const fs::path& table, std::string& error) {
  for (const char* suffix : {"-journal", "-wal"}) {
    fs::path j = table;
    j += suffix;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(j, ec))) continue;
    if (!fs::remove(j, ec) || ec) {
      error = "cannot remove the stale journal " + j.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

fs::path temporaryPathFor(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path tmp = target;
  // The process id and a random part: no two writers, in one program or in
  // several, share one.
  thread_local std::uint64_t state =
      std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (std::uint64_t(::getpid()) << 32);
  state = state * 6364136223846793005ULL + 1442695040888963407ULL + counter++;
  tmp += ".tmp" + std::to_string(::getpid()) + "." + std::to_string((state >> 20) % 1000000000000ULL);
  discard(tmp);
  return tmp;
}

bool commitReplacement(const fs::path& tmp, const fs::path& target, std::string& error) {
  const bool flush = flushNow(target);
  std::error_code ec;
  if ((flush && !syncFile(tmp, error)) || !removeTableJournal(target, error)) return discard(tmp);
  fs::rename(tmp, target, ec);
  if (ec) {
    error = "cannot replace " + target.string() + ": " + ec.message();
    return discard(tmp);
  }
  if (flush) syncFolder(target.parent_path());
  return true;
}

bool flushToDisk(const fs::path& path, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    syncFolder(path);
    return true;
  }
  return syncFile(path, error);
}

bool replaceFile(const fs::path& target, const std::function<bool(const fs::path&, std::string&)>& write,
                 std::string& error) {
  fs::path tmp = temporaryPathFor(target);
  if (!write(tmp, error)) return discard(tmp);
  return commitReplacement(tmp, target, error);
}

bool copyFileAtomically(const fs::path& from, const fs::path& to, std::string& error) {
  return replaceFile(
      to,
      [&](const fs::path& tmp, std::string& err) {
        Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0) {
          err = reason(from, "cannot read", errno);
          return false;
        }
        Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
        if (out.fd < 0) {
          err = reason(tmp, "cannot create", errno);
          return false;
        }
        char buf[1 << 16];
        for (;;) {
          ssize_t got = ::read(in.fd, buf, sizeof buf);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) {
            err = reason(from, "cannot read", errno);
            return false;
          }
          if (got == 0) break;
          for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out.fd, buf + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
              err = reason(to, "cannot write", errno);
              return false;
            }
            done += put;
          }
        }
        if ((flushNow(to) && ::fsync(out.fd) != 0) || !out.close()) {
          err = reason(to, "cannot write", errno);
          return false;
        }
        return true;
      },
      error);
}

}  // namespace suite
