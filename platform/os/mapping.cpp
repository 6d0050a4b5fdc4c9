// Files mapped for reading, guarded against a truncation while they are read.
//
// A mapped page that is no longer in the file (another program cut the file
// short) raises SIGBUS when touched. The handler below looks the address up
// among the guarded mappings; inside one, it maps zero pages over the rest
// of that mapping and marks it cut, and the reader goes on to its end over
// zeros. Any other SIGBUS is handed to whatever handled it before.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/os/os.h"

namespace os {

namespace {

struct Guard {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
  std::atomic<bool> taken{false};
};
constexpr std::size_t kGuards = 64;
// What the handler reads: one object at namespace scope, since a signal
// handler has no other way to reach it.
struct SigbusState {
  std::array<Guard, kGuards> guards;
  std::uintptr_t pageMask = 0;
  struct sigaction previous {};  // the handler before this one
};
SigbusState g_sigbus;

void onSigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guard& g : g_sigbus.guards) {
    const std::uintptr_t b = g.begin.load(std::memory_order_acquire), e = g.end.load(std::memory_order_acquire);
    if (b == 0 || at < b || at >= e) continue;
    const std::uintptr_t page = at & ~g_sigbus.pageMask;
    if (::mmap(reinterpret_cast<void*>(page), e - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      g.cut.store(true, std::memory_order_release);
      return;  // the access is made again, now on zeros
    }
    break;
  }
  // Not a guarded page: as before this handler came.
  const struct sigaction& previous = g_sigbus.previous;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else {
    // The default action, when the access is made again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &dfl, nullptr);
  }
}

bool installHandler() {
  static const bool installed = [] {
    g_sigbus.pageMask = std::uintptr_t(::sysconf(_SC_PAGESIZE)) - 1;
    struct sigaction sa {};
    sa.sa_sigaction = onSigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_sigbus.previous) == 0;
  }();
  return installed;
}

int takeGuard(std::uintptr_t begin, std::uintptr_t end) {
  if (!installHandler()) return -1;
  for (std::size_t i = 0; i < kGuards; ++i) {
    Guard& g = g_sigbus.guards[i];
    bool expected = false;
    if (!g.taken.compare_exchange_strong(expected, true)) continue;
    g.cut.store(false);
    g.end.store(end, std::memory_order_release);
    g.begin.store(begin, std::memory_order_release);
    return int(i);
  }
  return -1;
}

void dropGuard(int i) {
  Guard& g = g_sigbus.guards[std::size_t(i)];
  g.begin.store(0, std::memory_order_release);
  g.end.store(0, std::memory_order_release);
  g.taken.store(false, std::memory_order_release);
}

std::int64_t mtimeNs(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

}  // namespace

MappedFile::~MappedFile() {
  if (guard_ >= 0) dropGuard(guard_);
  if (map_) ::munmap(map_, size_);
}

bool MappedFile::open(int fd, const struct stat& st) {
  size_ = std::size_t(st.st_size);
  mtimeNs_ = mtimeNs(st);
  if (size_ == 0) return true;
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map != MAP_FAILED) {
    const auto b = reinterpret_cast<std::uintptr_t>(map);
    guard_ = takeGuard(b, b + size_);
    if (guard_ >= 0) {
      map_ = map;
      text_ = std::string_view(static_cast<const char*>(map), size_);
      return true;
    }
    ::munmap(map, size_);
  }
  // No mapping or no guard: the bytes are read into memory.
  copy_.resize(size_);
  for (std::size_t got = 0; got < size_;) {
    const ssize_t n = ::pread(fd, copy_.data() + got, size_ - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      copy_.resize(got);  // cut short: changed() tells it
      break;
    }
    got += std::size_t(n);
  }
  text_ = copy_;
  return true;
}

bool MappedFile::cut() const {
  if (guard_ < 0) return copy_.size() < size_;
  return g_sigbus.guards[std::size_t(guard_)].cut.load(std::memory_order_acquire);
}

bool MappedFile::changed(int fd) const {
  struct stat now {};
  return cut() || ::fstat(fd, &now) != 0 || std::size_t(now.st_size) != size_ || mtimeNs(now) != mtimeNs_;
}

}  // namespace os
