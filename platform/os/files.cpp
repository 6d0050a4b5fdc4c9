// Files, folders, temporary names and the local clock.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/os/detail.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"

namespace fs = std::filesystem;

namespace os {

using detail::fail;

namespace {
// The error number of the latest replacement of this thread (0: none failed).
thread_local int t_replacementErrno = 0;
}  // namespace

int lastWriteErrorNumber() { return t_replacementErrno; }


namespace {
std::string describe(std::wstring_view path, const char* what, const std::error_code& ec = {}) {
  std::string m = std::string(what) + ": " + toUtf8(shownPath(path));
  if (ec) m += " (" + ec.message() + ")";
  return m;
}
}  // namespace

bool exists(std::wstring_view path) {
  std::error_code ec;
  return fs::exists(nativePath(path), ec);
}

bool isFile(std::wstring_view path) {
  std::error_code ec;
  return fs::is_regular_file(nativePath(path), ec);
}

bool isDirectory(std::wstring_view path) {
  std::error_code ec;
  return fs::is_directory(nativePath(path), ec);
}

std::optional<std::uintmax_t> fileSize(std::wstring_view path) {
  std::error_code ec;
  auto n = fs::file_size(nativePath(path), ec);
  if (ec) {
    fail(describe(path, "no file size", ec));
    return std::nullopt;
  }
  return n;
}

namespace {
// A file of a folder is about to change otherwise than by a replacement:
// a step a dead program left there is settled first (false when it cannot
// be, the reason recorded).
bool settledBefore(const fs::path& file, std::wstring_view shown) {
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const SettledStep left = settleLeftStepIn(dir);
  if (left.kind != SettledStep::Failed) return true;
  return fail(toUtf8(shown) + ": " + toUtf8(settledStepText(left, fromUtf8(dir.string()))));
}
}  // namespace

bool copyFile(std::wstring_view from, std::wstring_view to, bool failIfExists) {
  fs::path src = nativePath(from), dst = nativePath(to);
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) return fail(describe(from, "no such file"));
  if (fs::exists(dst, ec)) {
    if (failIfExists) return fail(describe(to, "target exists"));
    if (fs::equivalent(src, dst, ec)) return fail(describe(to, "copy onto itself"));
    if (fs::is_directory(dst, ec)) return fail(describe(to, "target is a folder"));
    // Replaced whole, never written over in place: a step keeps the old
    // file as a second name of its bytes, which an in-place copy would
    // overwrite too.
    return copyFileAtomically(src, dst, false);
  }
  // A new file: a step marks it as one that did not exist.
  bool inStep = false;
  if (!settledBefore(dst, to) || !detail::keepInOpenStep(dst, dst, inStep, true)) return false;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fail(describe(to, "cannot copy to", ec));
    errno = ec.value();  // the caller may name the cause (a full disk)
    return false;
  }
  detail::writePoint();
  return true;
}

bool deleteFile(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return fail(describe(path, "no such file"));
  if (fs::is_directory(st)) return fail(describe(path, "is a folder"));
  if (!settledBefore(p, path)) return false;
  if (!detail::keepBeforeDeletion(p)) return false;
  if (!fs::remove(p, ec)) return fail(describe(path, "cannot delete", ec));
  return true;
}

bool renameFile(std::wstring_view from, std::wstring_view to, bool replace) {
  fs::path src = nativePath(from), dst = nativePath(to);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(src, ec))) return fail(describe(from, "no such file"));
  if (fs::exists(dst, ec) && !fs::equivalent(src, dst, ec)) {
    if (!replace) return fail(describe(to, "target exists"));
    if (fs::is_directory(dst, ec)) return fail(describe(to, "target is a folder"));
  }
  if (!settledBefore(dst, to)) return false;
  // Inside a step the file renamed over is kept first (and its new bytes
  // flushed at the step's end), and so is the name that goes. (A folder is
  // no file a step keeps.)
  bool inStep = false;
  if (!fs::is_directory(fs::symlink_status(src, ec)) &&
      (!detail::keepInOpenStep(dst, dst, inStep, true) || !detail::keepBeforeDeletion(src)))
    return false;
  fs::rename(src, dst, ec);
  if (!ec) {
    detail::writePoint();
    return true;
  }
  // In a folder with the sticky bit another user's file is its owner's to
  // move: the refusal names that user.
  std::string why = describe(to, "cannot rename to", ec);
  if (ec.value() == EPERM || ec.value() == EACCES)
    for (const fs::path* p : {&src, &dst})
      if (const auto owner = stickyOwnerOf(*p)) {
        why += ": " + toUtf8(stickyRefusalText(*p, *owner));
        break;
      }
  return fail(why);
}

bool createDirectory(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (fs::exists(p, ec)) return fail(describe(path, "already exists"));
  if (!fs::create_directory(p, ec)) return fail(describe(path, "cannot create folder", ec));
  return true;
}

bool createDirectories(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (fs::is_directory(p, ec)) return true;
  fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p, ec)) return fail(describe(path, "cannot create folder", ec));
  return true;
}

bool removeDirectory(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(p, ec))) return fail(describe(path, "no such folder"));
  if (!fs::is_empty(p, ec)) return fail(describe(path, "folder not empty"));
  if (!fs::remove(p, ec)) return fail(describe(path, "cannot remove folder", ec));
  return true;
}

bool removeDirectoryRecursive(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(p, ec))) return fail(describe(path, "no such folder"));
  fs::remove_all(p, ec);
  if (ec) return fail(describe(path, "cannot remove folder", ec));
  return true;
}

std::optional<std::vector<DirEntry>> listDirectory(std::wstring_view path, std::wstring_view pattern) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (!fs::is_directory(p, ec)) {
    fail(describe(path, "no such folder"));
    return std::nullopt;
  }
  std::vector<std::pair<std::string, DirEntry>> found;
  fs::directory_iterator it(p, ec), end;
  if (ec) {
    fail(describe(path, "cannot read folder", ec));
    return std::nullopt;
  }
  for (; !ec && it != end; it.increment(ec)) {
    std::string raw = it->path().filename().string();
    DirEntry e;
    e.name = fromUtf8(raw);
    if (!wildcardMatch(e.name, pattern)) continue;
    std::error_code ec2;
    e.isDirectory = it->is_directory(ec2);
    if (!e.isDirectory) {
      auto sz = it->file_size(ec2);
      e.size = ec2 ? 0 : sz;
    }
    found.emplace_back(std::move(raw), std::move(e));
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<DirEntry> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::optional<std::string> readFile(std::wstring_view path) {
  fs::path p = nativePath(path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) {
    fail(describe(path, "no such file"));
    return std::nullopt;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    fail(describe(path, "cannot open"));
    return std::nullopt;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    fail(describe(path, "cannot read"));
    return std::nullopt;
  }
  return data;
}

namespace {
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMB = std::size_t(1) << 20;
  if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
  return std::to_string(bytes) + " bytes";
}
}  // namespace

std::optional<std::string> readInputFrom(int fd, std::string_view name, std::size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    fail(std::string(name) + " is a folder");
    return std::nullopt;
  }
  std::string data;
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(std::min<std::size_t>(std::size_t(st.st_size), limit) + 1);
  char buf[1 << 16];
  for (;;) {
    // One byte beyond the limit tells an input of exactly limit bytes from a
    // longer one.
    const std::size_t room = std::min(sizeof buf, limit + 1 - data.size());
    ssize_t n = ::read(fd, buf, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail("cannot read " + std::string(name) + " (" + std::strerror(errno) + ")");
      return std::nullopt;
    }
    if (n == 0) return data;
    data.append(buf, std::size_t(n));
    if (data.size() > limit) {
      fail(std::string(name) + " holds more than " + sizeText(limit));
      return std::nullopt;
    }
  }
}

std::optional<std::string> readInput(const fs::path& file, std::size_t limit) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::error_code ec;
    fail(fs::is_directory(file, ec) ? file.string() + " is a folder"
                                    : "cannot read " + file.string() + " (" + std::strerror(errno) + ")");
    return std::nullopt;
  }
  // A named device is no input a user writes (/dev/zero would only end at
  // the bound); standard input, which may be a terminal, is read as it is.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    fail(file.string() + " is a device, not a file");
    return std::nullopt;
  }
  auto data = readInputFrom(fd, file.string(), limit);
  ::close(fd);
  return data;
}

bool writeFile(std::wstring_view path, std::string_view bytes) {
  return replaceFileAtomically(nativePath(path), bytes);
}

namespace detail {
bool writeAllAt(int fd, std::string_view bytes, std::uint64_t at, PositionedWrite write) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size(), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing and names no error would be asked again
      // for ever: the file takes no more.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
    at += std::uint64_t(n);
  }
  return true;
}
}  // namespace detail

namespace {
using detail::writeAllAt;
// Reads exactly n bytes at an offset of a file.
bool readAllAt(int fd, char* to, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    ssize_t got = ::pread(fd, to, n, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    to += got;
    n -= std::size_t(got);
    at += std::uint64_t(got);
  }
  return true;
}
std::string describeNative(const fs::path& p, const char* what, int err = 0) {
  std::string m = std::string(what) + ": " + p.string();
  if (err) m += std::string(" (") + std::strerror(err) + ")";
  return m;
}
// Flushes a folder's entries (a rename into it) to the disk. A file system
// that cannot flush a folder (it answers EINVAL) keeps its entries its own
// way: no error; any other failure is, with errno set.
bool syncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}
// The file a path names: a symbolic link is followed, link after link, to the
// path it ends at (which may not exist yet). False after too many links.
bool followLinks(const fs::path& path, fs::path& out) {
  out = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(out, ec))) return true;
    fs::path next = fs::read_symlink(out, ec);
    if (ec) return false;
    out = next.is_absolute() ? next : out.parent_path() / next;
  }
  return false;
}
}  // namespace

namespace {
// The host's part of a temporary file's name: short and safe in a file name,
// whatever the host's name holds.
const std::string& hostTag() {
  static const std::string tag = [] {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08x",
                  static_cast<unsigned>(detail::HashStream(0).finish() ^ contentHash(hostName())));
    return std::string(buf);
  }();
  return tag;
}
constexpr const char* kTempMark = ".kivtmp";
}  // namespace

fs::path atomicTempPath(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::uint64_t state = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                     (std::uint64_t(::getpid()) << 32) ^ std::uint64_t(counter++) * 0x9E3779B97F4A7C15ULL;
  // splitmix64: a fresh random part for every temporary file.
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  char tail[80];
  std::snprintf(tail, sizeof tail, "%s.%s.%ld.%012llx", kTempMark, hostTag().c_str(), static_cast<long>(::getpid()),
                static_cast<unsigned long long>(z & 0xFFFFFFFFFFFFULL));
  fs::path tmp = target;
  tmp += tail;
  return tmp;
}

namespace {
constexpr const char* kWorkMark = ".kivwork.";
// The writer a name "...<mark><tag>.<pid>.<rest>" carries (the last mark in
// the name counts); nullopt when it is not such a name.
std::optional<TempFileWriter> writerIn(std::string_view name, std::string_view mark) {
  const size_t at = name.rfind(mark);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + mark.size());
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  TempFileWriter w;
  w.thisHost = rest.substr(0, dot) == hostTag();
  rest.remove_prefix(dot + 1);
  const size_t end = rest.find('.');
  if (end == 0 || end == std::string_view::npos || end > 18) return std::nullopt;
  for (char c : rest.substr(0, end)) {
    if (c < '0' || c > '9') return std::nullopt;
    w.pid = w.pid * 10 + (c - '0');
  }
  if (w.pid <= 0) return std::nullopt;
  return w;
}
// The process of this host that wrote the named file or folder when it is
// gone; 0 when it runs, is another host's, or the name is no such name.
long deadWriterOf(std::string_view name, std::string_view mark) {
  const auto w = writerIn(name, mark);
  return w && w->thisHost && !processAlive(w->pid) ? w->pid : 0;
}
// The note in a work folder of the folders where its run puts temporary
// files of its own (beside an archive's target, say).
constexpr const char* kTempFoldersNote = "~temp-folders";
}  // namespace

std::optional<TempFileWriter> tempFileWriter(std::string_view fileName) {
  return writerIn(fileName, std::string(kTempMark) + ".");
}

fs::path makeWorkFolder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / std::string(prefix)).string() + kWorkMark + hostTag() + "." +
                        std::to_string(::getpid()) + ".XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    fail("cannot make a work folder in " + parent.string() + " (" + std::strerror(errno) + ")");
    return {};
  }
  return fs::path(pattern);
}

bool noteTempFolder(const fs::path& work, const fs::path& folder) {
  std::error_code ec;
  const fs::path where = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  const std::string line = (ec ? folder : where).string() + "\n";
  const fs::path note = work / kTempFoldersNote;
  const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fail(describeNative(note, "cannot write", errno));
  const bool ok = detail::writeAllAt(fd, line, std::uint64_t(::lseek(fd, 0, SEEK_END)));
  const int err = errno;
  ::close(fd);
  return ok || fail(describeNative(note, "cannot write", err));
}

int removeLeftoverWorkFolders(const fs::path& parent) {
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (deadWriterOf(it->path().filename().string(), kWorkMark) && it->is_directory(ec2)) gone.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : gone) {
    // The temporary files its run left elsewhere go first.
    std::ifstream note(p / kTempFoldersNote);
    for (std::string folder; std::getline(note, folder);)
      if (!folder.empty()) removeLeftoverTempFiles(folder);
    std::error_code ec2;
    if (fs::remove_all(p, ec2) != static_cast<std::uintmax_t>(-1) && !ec2) ++removed;
  }
  return removed;
}

int removeLeftoverTempFiles(const fs::path& folder) {
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t at = name.rfind(kTempMark);
    if (at == std::string::npos || at == 0) continue;
    // The fixed name of earlier saves (no writer uses it now), or a file of
    // a writer of this host that no longer runs; another host's files are
    // its own to clear, whatever their process ids say here.
    const bool gone = at + std::strlen(kTempMark) == name.size() || deadWriterOf(name, std::string(kTempMark) + ".");
    std::error_code ec2;
    if (gone && it->is_regular_file(ec2) && fs::remove(it->path(), ec2)) ++removed;
  }
  return removed;
}


// The hash of the bytes written: the hashes of the whole blocks, and the
// block being filled.
struct FileReplacement::Hashing {
  std::vector<std::uint64_t> blocks;
  detail::HashStream current;
  void feed(const char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t room = detail::kHashBlock - std::size_t(current.length());
      const std::size_t take = std::min(room, n);
      current.update(p, take);
      p += take;
      n -= take;
      if (take == room) {
        blocks.push_back(current.finish());
        current.reset();
      }
    }
  }
};

FileReplacement::FileReplacement(const fs::path& named, bool flush) : named_(named), flush_(flush) {
  t_replacementErrno = 0;
  std::error_code ec;
  // Saving onto a link writes the file it names; replacing the link itself
  // would leave that file as it was.
  if (!followLinks(named, target_)) {
    refuse(describeNative(named, "too many symbolic links at"));
    return;
  }
  // A step over several files a dead program left in the folder is settled
  // before any of them is replaced: this file is then written over the
  // state the step was taken back to, never over half of it. One that
  // cannot be settled refuses the replacement, naming it.
  {
    const fs::path here = named.parent_path(), there = target_.parent_path();
    for (const fs::path* dir : {&here, &there}) {
      if (dir == &there && there == here) break;
      const SettledStep left = settleLeftStepIn(dir->empty() ? fs::path(".") : *dir);
      if (left.kind == SettledStep::Failed) {
        refuse("cannot write " + target_.string() + ": " + toUtf8(settledStepText(left, fromUtf8(dir->string()))));
        return;
      }
    }
  }
  auto st = fs::status(target_, ec);
  if (fs::is_directory(st)) {
    refuse(describeNative(target_, "is a folder"));
    return;
  }
  if (fs::exists(st)) {
    // A device or a pipe would be replaced by an ordinary file.
    if (!fs::is_regular_file(st)) {
      refuse(describeNative(target_, "not a regular file (a device, a pipe or a socket), not written"));
      return;
    }
    if ((st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
        fs::perms::none) {
      refuse(describeNative(target_, "the file is read-only"), EACCES);
      return;
    }
    // Another user's file this user may not write is not taken over by a
    // rename in a folder both may write: it stays its owner's.
    if (::access(target_.c_str(), W_OK) != 0 && errno == EACCES) {
      refuse(describeNative(target_, "this user may not write the file (it is another user's)"), EACCES);
      return;
    }
    perms_ = st.permissions() & fs::perms::mask;
  }
  fs::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec)) {
    refuse(describeNative(target_, "no such folder for"));
    return;
  }
  // The fixed name earlier saves used: a leftover of one interrupted.
  fs::path legacy = target_;
  legacy += kTempMark;
  ::unlink(legacy.c_str());
  // Read and write: a replace that changes a length moves what follows.
  for (int attempt = 0; attempt < 4 && fd_ < 0; ++attempt) {
    tmp_ = atomicTempPath(target_);
    fd_ = ::open(tmp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    refuse(describeNative(target_, "cannot write", err), err);
    return;
  }
  hashing_ = std::make_unique<Hashing>();
}

std::uint64_t FileReplacement::hash() const {
  if (!hashing_) return contentHash({});
  std::vector<std::uint64_t> blocks = hashing_->blocks;
  if (hashing_->current.length() > 0) blocks.push_back(hashing_->current.finish());
  return detail::combineBlockHashes(blocks, size_);
}

// Bytes from offset on were rewritten in place: the blocks they touch are
// hashed again from the file (all from the first one on when what followed
// moved).
bool FileReplacement::rehash(std::uint64_t offset, std::uint64_t length) {
  Hashing& h = *hashing_;
  const std::uint64_t B = detail::kHashBlock;
  const std::uint64_t first = offset / B, last = length == 0 ? first : (offset + length - 1) / B;
  std::string piece(std::size_t(B), '\0');
  // Whole blocks inside the change, one at a time.
  std::uint64_t b = first;
  for (; b <= last && b < h.blocks.size() && (b + 1) * B <= size_; ++b) {
    if (!readAllAt(fd_, piece.data(), std::size_t(B), b * B)) return false;
    detail::HashStream s;
    s.update(piece.data(), std::size_t(B));
    h.blocks[std::size_t(b)] = s.finish();
  }
  if (b > last) return true;
  // The block being filled (and, after a move, every block after the change).
  h.blocks.resize(std::size_t(b));
  h.current.reset();
  for (std::uint64_t at = b * B; at < size_;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(B, size_ - at));
    if (!readAllAt(fd_, piece.data(), n, at)) return false;
    h.feed(piece.data(), n);
    at += n;
  }
  return true;
}

FileReplacement::~FileReplacement() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
}

bool FileReplacement::refuse(std::string why, int err) {
  error_ = std::move(why);
  errno_ = err;
  t_replacementErrno = err;
  return fail(error_);
}

// Gives up: the temporary file goes, and every later call fails the same way.
bool FileReplacement::failed(int err) {
  if (fd_ < 0) return fail(error_);
  ::close(fd_);
  ::unlink(tmp_.c_str());
  fd_ = -1;
  return refuse(describeNative(target_, "cannot write", err), err);
}

namespace {
std::atomic<void (*)()> g_writeHold{nullptr};
}  // namespace

void setWriteHold(void (*hold)()) { g_writeHold.store(hold); }

void writeHoldPoint() {
  if (!g_writeHold.load(std::memory_order_relaxed)) return;
  if (void (*hold)() = g_writeHold.exchange(nullptr)) hold();
}

bool FileReplacement::append(std::string_view bytes) {
  if (fd_ < 0) return failed(0);
  if (!writeAllAt(fd_, bytes, size_)) return failed(errno);
  size_ += bytes.size();
  hashing_->feed(bytes.data(), bytes.size());
  writeHoldPoint();
  return true;
}

// Moves the bytes from an offset to the end by some bytes towards the end
// (or the start), a piece at a time, each piece before it is overwritten.
bool FileReplacement::move(std::uint64_t from, std::int64_t by) {
  std::string piece(std::size_t(1) << 20, '\0');
  const std::uint64_t end = size_;
  for (std::uint64_t done = 0; done < end - from;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), end - from - done));
    // Towards the end: the last piece first.
    const std::uint64_t at = by > 0 ? end - done - n : from + done;
    if (!readAllAt(fd_, piece.data(), n, at) ||
        !writeAllAt(fd_, std::string_view(piece.data(), n), at + std::uint64_t(by)))
      return false;
    done += n;
  }
  if (by < 0 && ::ftruncate(fd_, off_t(end + std::uint64_t(by))) != 0) return false;
  size_ = end + std::uint64_t(by);
  return true;
}

bool FileReplacement::replace(std::uint64_t offset, std::size_t length, std::string_view bytes) {
  if (fd_ < 0) return failed(0);
  if (offset + length > size_) return failed(EINVAL);
  const std::int64_t by = std::int64_t(bytes.size()) - std::int64_t(length);
  if (by != 0 && !move(offset + length, by)) return failed(errno);
  if (!writeAllAt(fd_, bytes, offset)) return failed(errno);
  // What moved is hashed again to the end; else only the blocks rewritten.
  if (!rehash(offset, by != 0 ? size_ - offset : bytes.size())) return failed(errno);
  return true;
}

namespace {
// Tests: KIV_FAIL_WRITE="<file name>[:n]" makes the nth replacement (the
// first when n is not given) of a file of that name (any case) fail as on a
// full disk, once, after its bytes were written and before it is put in
// place, as a write that reaches the disk last would.
bool injectedWriteFailure(const fs::path& target) {
  static const std::pair<std::wstring, long> setting = [] {
    const char* v = std::getenv("KIV_FAIL_WRITE");
    if (!v || !*v) return std::pair<std::wstring, long>{};
    std::string text = v;
    long nth = 1;
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
      nth = std::strtol(text.c_str() + colon + 1, nullptr, 10);
      text.resize(colon);
    }
    return std::pair<std::wstring, long>{toUpper(fromUtf8(text)), nth};
  }();
  if (setting.first.empty() || toUpper(fromUtf8(target.filename().string())) != setting.first) return false;
  static std::atomic<long> seen{0};
  return ++seen == setting.second;
}
}  // namespace

bool FileReplacement::commit() {
  if (fd_ < 0) return failed(0);
  int err = 0;
  const char* what = "cannot write";
  // Inside a step over several files the old file is kept first, and the
  // new one is flushed with the others at the step's end.
  bool inStep = false;
  if (!detail::keepInOpenStep(named_, target_, inStep, flush_)) {
    const int keepErr = errno ? errno : EIO;
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
    return refuse(lastError(), keepErr);
  }
  if (injectedWriteFailure(target_)) {
    err = ENOSPC;
  } else if (flush_ && !inStep && ::fsync(fd_) != 0) {
    err = errno;
  } else if (perms_ && ::fchmod(fd_, static_cast<mode_t>(*perms_)) != 0) {
    err = errno;
    what = "cannot give the new file the permissions of the old one";
  }
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err && ::rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp_.c_str());
    return refuse(describeNative(target_, what, err), err);
  }
  detail::writePoint();
  error_ = describeNative(target_, "already written");
  const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  if (flush_ && !inStep && !syncFolder(dir)) {
    err = errno;
    return refuse(describeNative(target_, "written, but its folder cannot be flushed to the disk (a crash may lose it)", err),
                  err);
  }
  return true;
}

bool replaceFileAtomically(const fs::path& named, std::string_view bytes) {
  FileReplacement file(named);
  return file.append(bytes) && file.commit();
}

bool flushToDisk(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    if (syncFolder(path)) return true;
    const int err = errno;
    fail(describeNative(path, "cannot flush the folder to the disk", err));
    errno = err;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int err = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
  if (fd >= 0 && ::close(fd) != 0 && !err) err = errno;
  if (!err) return true;
  fail(describeNative(path, "cannot flush", err));
  errno = err;
  return false;
}

bool copyFileAtomically(const fs::path& from, const fs::path& to, bool flush) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    const int err = errno;
    fail(describeNative(from, "cannot read", err));
    errno = err;
    return false;
  }
  FileReplacement file(to, flush);
  std::string piece(std::size_t(1) << 20, '\0');
  int readErr = 0;
  while (file.ok()) {
    const ssize_t got = ::read(in, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readErr = errno;
    if (got <= 0 || !file.append(std::string_view(piece.data(), std::size_t(got)))) break;
  }
  ::close(in);
  if (readErr) {
    fail(describeNative(from, "cannot read", readErr));
    errno = readErr;
    return false;  // the replacement, never committed, removes its file
  }
  if (file.commit()) return true;
  errno = file.errorNumber();
  return false;
}

std::wstring tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return windowsPath(dir);
}

namespace {
std::mutex g_clockMutex;
std::optional<LocalTime> g_fixedTime;
}  // namespace

LocalTime localTime() {
  {
    std::lock_guard lock(g_clockMutex);
    if (g_fixedTime) return *g_fixedTime;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  r.dayOfWeek = tm.tm_wday;
  return r;
}

void setFixedLocalTime(std::optional<LocalTime> t) {
  std::lock_guard lock(g_clockMutex);
  g_fixedTime = t;
}

}  // namespace os
