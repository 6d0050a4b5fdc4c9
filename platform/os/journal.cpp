// The journal of a step over several files of one folder: the bytes of each
// file as they were, written and flushed before the file is replaced, so
// that a program killed inside the step leaves what puts it back.
//
// The journal is a header and one record per file:
//   "KIVSTEP 1\n" host "\n" process "\n" what "\n"
//   then per file: 'F', name length (4 bytes), name, existed (1 byte),
//   mode (4 bytes), size (8 bytes), the bytes, contentHash of all before it
//   in the record (8 bytes).
// A record cut short or whose hash does not match was being written when the
// program died: its file was not yet replaced, and it is not read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/os/detail.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace os {

namespace {

constexpr std::string_view kMagic = "KIVSTEP 1\n";

std::string folderKey(const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return p.lexically_normal().string();
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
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

// The whole records of a journal's text (header checked), in their order.
bool readJournal(std::string_view text, std::string& what, std::vector<Kept>& out) {
  // Cut inside its header (written with its first record, before anything
  // was replaced): nothing to put back.
  if (!text.starts_with(kMagic)) return kMagic.starts_with(text);
  std::size_t at = kMagic.size();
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

// Puts the kept files back, newest first; false with the reason in error at
// the first that cannot be (the journal then stays for a later try).
bool putBack(const fs::path& folder, const std::vector<Kept>& kept, std::string& error) {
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
  // A step of the folder ends: replacements there are no longer its.
  static void leave(const fs::path& folder) {
    StepRegistry& r = get();
    std::lock_guard guard(r.mutex);
    r.open.erase(folderKey(folder));
    --r.count;
  }
};

namespace detail {

// A test's kill inside a write: KIV_KILL_AT_WRITE=N ends the program, as a
// kill would, at the Nth point where a write reached the disk (a journal
// record flushed, a file renamed into place, a journal removed).
void writePoint() {
  static const long killAt = [] {
    const char* v = std::getenv("KIV_KILL_AT_WRITE");
    return v ? std::strtol(v, nullptr, 10) : 0L;
  }();
  if (killAt <= 0) return;
  static std::atomic<long> reached{0};
  if (++reached == killAt) ::kill(::getpid(), SIGKILL);
}

bool keepInOpenStep(const fs::path& target, bool& inStep) {
  inStep = false;
  StepRegistry& r = StepRegistry::get();
  if (r.count.load(std::memory_order_relaxed) == 0) return true;
  StepJournal* step = nullptr;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.open.find(folderKey(target.parent_path().empty() ? fs::path(".") : target.parent_path()));
    if (it == r.open.end()) return true;
    step = it->second;
  }
  inStep = true;
  return step->keep(target);
}

}  // namespace detail

StepJournal::StepJournal(const fs::path& folder, std::string_view what)
    : folder_(folder), journal_(stepJournalFile(folder)), what_(what) {
  if (auto why = writesRefused(journal_)) {
    error_ = toUtf8(*why);
    return;
  }
  lock_ = FileLock(folder / "~step.lock", lockWaitMs(), what);
  if (!lock_.held()) {
    error_ = lock_.busy() ? "another program is inside a step of " + folder.string()
                          : lock_.error();
    return;
  }
  // A step a killed program left is put back before a new one begins.
  if (fs::exists(journal_)) {
    const SettledStep left = settleStep(folder);
    if (left.kind == SettledStep::Failed) {
      error_ = left.error;
      return;
    }
  }
  StepRegistry& r = StepRegistry::get();
  std::lock_guard guard(r.mutex);
  if (!r.open.emplace(folderKey(folder), this).second) {
    error_ = "a step is already open in " + folder.string();
    return;
  }
  ++r.count;
  open_ = true;
}

StepJournal::~StepJournal() { commit(); }

bool StepJournal::keep(const fs::path& file) { return keep(std::vector<fs::path>{file}); }

bool StepJournal::keep(const std::vector<fs::path>& files) {
  if (!open_) return detail::fail(error_);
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
  std::string records;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    std::string entry = "F";
    putU32(entry, std::uint32_t(name.size()));
    entry += name;
    struct stat st {};
    const bool existed = ::stat(file.c_str(), &st) == 0;
    std::string bytes;
    if (existed) {
      auto read = readFile(os::fromUtf8(file.string()));
      if (!read) return detail::fail("cannot keep " + file.string() + " in the step's journal: " + lastError());
      bytes = std::move(*read);
    }
    entry.push_back(existed ? 1 : 0);
    putU32(entry, std::uint32_t(existed ? st.st_mode & 07777 : 0644));
    putU64(entry, bytes.size());
    entry += bytes;
    putU64(entry, contentHash(entry));
    records += entry;
  }
  bool made = false;
  if (fd_ < 0) {
    fd_ = ::open(journal_.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ < 0) return detail::fail("cannot write the step's journal " + journal_.string() + " (" + std::strerror(errno) + ")");
    const std::string header = std::string(kMagic) + hostName() + "\n" + std::to_string(::getpid()) + "\n" + what_ + "\n";
    records.insert(0, header);
    made = true;
  }
  const int err = detail::writeAllAt(fd_, records, end_) && ::fdatasync(fd_) == 0 ? 0 : errno;
  // The journal's name on the disk before the first file it guards changes.
  if (!err && made && !flushToDisk(folder_)) return false;
  if (err) {
    // Cut back to its whole records: nothing was replaced after them.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, off_t(end_));
    if (made) {
      ::close(fd_);
      fd_ = -1;
      ::unlink(journal_.c_str());
    }
    return detail::fail("cannot write the step's journal " + journal_.string() + " (" + std::strerror(err) + ")");
  }
  end_ += records.size();
  for (const fs::path& file : files) kept_.push_back(file.filename().string());
  detail::writePoint();
  return true;
}

bool StepJournal::commit() {
  if (!open_) return false;
  StepRegistry::leave(folder_);
  open_ = false;
  bool ok = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    // Every file the step replaced on the disk (their renames went unflushed)
    // before the journal that would undo them goes.
    ok = flushToDisk(folder_) && (::unlink(journal_.c_str()) == 0 || errno == ENOENT) && flushToDisk(folder_);
    if (!ok) detail::fail("cannot remove the step's journal " + journal_.string() + " (" + std::strerror(errno) + ")");
    detail::writePoint();
  }
  lock_.release();
  return ok;
}

bool StepJournal::rollBack() {
  if (!open_) return false;
  StepRegistry::leave(folder_);
  open_ = false;
  if (fd_ < 0) {
    lock_.release();
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  std::string what, error;
  std::vector<Kept> kept;
  const auto text = readFile(os::fromUtf8(journal_.string()));
  bool ok = text && readJournal(*text, what, kept) && putBack(folder_, kept, error);
  if (ok) ok = (::unlink(journal_.c_str()) == 0 || errno == ENOENT) && flushToDisk(folder_);
  if (!ok) detail::fail(error.empty() ? "cannot put the step back from " + journal_.string() : error);
  lock_.release();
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

SettledStep settleStep(const fs::path& folder) {
  SettledStep out;
  const fs::path journal = stepJournalFile(folder);
  std::error_code ec;
  if (!fs::exists(journal, ec) && !ec) return out;
  {
    // This process's own open step is no leftover.
    StepRegistry& r = StepRegistry::get();
    std::lock_guard guard(r.mutex);
    if (r.open.count(folderKey(folder))) return out;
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
  const auto text = readFile(os::fromUtf8(journal.string()));
  if (!text) {
    if (!fs::exists(journal, ec)) out.kind = SettledStep::None;  // settled by another program just now
    out.error = lastError();
    return out;
  }
  std::vector<Kept> kept;
  if (!readJournal(*text, out.what, kept)) {
    out.error = "the step's journal " + journal.string() + " is not one this program wrote";
    return out;
  }
  if (!putBack(folder, kept, out.error)) return out;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    out.error = "cannot remove the step's journal " + journal.string() + " (" + std::strerror(errno) + ")";
    return out;
  }
  flushToDisk(folder);
  out.kind = SettledStep::RolledBack;
  out.files = int(kept.size());
  return out;
}

std::wstring settledStepText(const SettledStep& step, std::wstring_view folder) {
  const std::wstring what = step.what.empty() ? L"" : L"(" + fromUtf8(step.what) + L")";
  switch (step.kind) {
    case SettledStep::None:
      return {};
    case SettledStep::RolledBack:
      return L"上次被中断的一步" + what + L"已整体撤回：" + std::wstring(folder) + L"中它改写的 " +
             std::to_wstring(step.files) + L" 个文件已恢复为它开始之前的样子";
    case SettledStep::Busy:
      return L"工程正忙：" + holderText(step.holder) + L"正在改写" + std::wstring(folder) + L"中几个楼层的文件(一步尚未完成)";
    case SettledStep::Failed:
      break;
  }
  return L"上次被中断的一步" + what + L"无法撤回(" + fromUtf8(step.error) + L")：" + std::wstring(folder) +
         L"中各楼层的文件可能彼此不一致，直到它被撤回(日志 " + fromUtf8(stepJournalFile(".").filename().string()) +
         L" 保留，再次打开工程时重试)";
}

}  // namespace os
