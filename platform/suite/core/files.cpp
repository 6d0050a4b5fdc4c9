#include "platform/suite/core/files.h"

#include <cerrno>
#include <mutex>

#include "platform/os/steps.h"

namespace suite {

namespace fs = std::filesystem;

namespace {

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

TableReplacement::TableReplacement(const fs::path& target) : file_(target, flushNow(target)) {
  if (!file_.ok()) error_ = os::lastError();
}

TableReplacement::~TableReplacement() {
  // The file itself goes with file_; a journal the writer left beside it here.
  std::string ignored;
  if (!file_.tempPath().empty()) removeTableJournal(file_.tempPath(), ignored);
}

bool TableReplacement::commit(std::string& error) {
  if (!file_.ok()) {
    error = error_.empty() ? os::lastError() : error_;
    return false;
  }
  if (!removeTableJournal(file_.tempPath(), error) || !removeTableJournal(file_.target(), error)) return false;
  if (file_.commit()) return true;
  error = error_ = os::lastError();
  errno = file_.errorNumber();
  return false;
}

bool flushToDisk(const fs::path& path, std::string& error) {
  if (os::flushToDisk(path)) return true;
  const int err = errno;
  error = os::lastError();
  errno = err;
  return false;
}

bool replaceFile(const fs::path& target, const std::function<bool(const fs::path&, std::string&)>& write,
                 std::string& error) {
  // The cause is the failed write's: the temporary file's removal as the
  // replacement ends may set another error number.
  int err = 0;
  {
    TableReplacement file(target);
    if (!file.ok()) {
      error = file.error();
      err = file.errorNumber();
    } else if (write(file.path(), error) && file.commit(error)) {
      return true;
    } else {
      err = file.errorNumber() ? file.errorNumber() : errno;
    }
  }
  errno = err;
  return false;
}

bool copyFileAtomically(const fs::path& from, const fs::path& to, std::string& error) {
  // A table's copy: its stale journal goes at the commit, as for any table.
  // The copy's own error is the cause (the temporary file's removal after
  // it may set another).
  int copyErrno = 0;
  const bool ok = replaceFile(
      to,
      [&](const fs::path& tmp, std::string& err) {
        std::error_code ec;
        fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          err = "cannot copy " + os::toUtf8(os::shownNativePath(from)) + " to " + os::toUtf8(os::shownNativePath(to)) + ": " +
                ec.message();
          copyErrno = ec.value();
        }
        return !ec;
      },
      error);
  if (!ok && copyErrno) errno = copyErrno;
  return ok;
}

}  // namespace suite
