// Locks between programs, a save's own temporary file and file fingerprints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/os.h"
#include "tests/platform/os/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The hash a replacement keeps as it writes is the hash of the file it
// leaves, whatever it rewrote on the way: in place, longer or shorter, in
// the first block, across a block's end or in the block being filled.
TEST(FileReplacementHash, IsTheHashOfTheFileLeftAfterEveryKindOfRewrite) {
  kivtest::TempDir dir;
  constexpr std::size_t B = std::size_t(64) << 10;
  struct Case {
    std::size_t size, offset, length, with;  // rewrite length bytes at offset with `with` bytes
  };
  const Case cases[] = {{10, 2, 3, 3},         {B - 1, 5, 4, 4},      {B, 5, 4, 9},          {B + 5, B - 2, 4, 4},
                        {3 * B + 7, 5, 8, 2},  {3 * B + 7, 5, 2, 20}, {3 * B, 2 * B + 3, 1, 1}, {2 * B + 9, 2 * B + 1, 3, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.offset) + " " + std::to_string(c.length) + "->" +
                 std::to_string(c.with));
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = char('a' + (i * 7 + i / 13) % 26);
    const fs::path target = dir.path() / "t.DWG";
    os::FileReplacement file(target);
    ASSERT_TRUE(file.ok());
    // Given in uneven pieces, as a drawing's text comes.
    for (std::size_t at = 0; at < bytes.size(); at += 40000) ASSERT_TRUE(file.append(bytes.substr(at, 40000)));
    const std::string with(c.with, '#');
    ASSERT_TRUE(file.replace(c.offset, c.length, with));
    bytes.replace(c.offset, c.length, with);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(slurp(target), bytes);
    EXPECT_EQ(file.hash(), os::contentHash(bytes));
    EXPECT_EQ(os::fingerprintOf(target, true).hash, os::contentHash(bytes));
  }
}

TEST(Fingerprint, TellsAChangedFileFromOneWrittenBackTheSame) {
  kivtest::TempDir dir;
  const fs::path f = dir.write("a.DWG", "one drawing");
  const os::FileFingerprint seen = os::fingerprintOf(f, true);
  EXPECT_TRUE(os::unchangedSince(f, seen));
  // Written again with the same bytes (a new file in its place): unchanged.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(os::replaceFileAtomically(f, "one drawing"));
  EXPECT_TRUE(os::unchangedSince(f, seen));
  // Other bytes of the same length: changed.
  ASSERT_TRUE(os::replaceFileAtomically(f, "two drawing"));
  EXPECT_FALSE(os::unchangedSince(f, seen));
}

// Two saves of one file never share a temporary file, and what a killed
// writer of this host left is removed, while a live writer's stays.
TEST(TempFiles, AreEachSavesOwnAndLeftoversOfTheDeadGo) {
  kivtest::TempDir dir;
  const fs::path target = dir.path() / "f.DWG";
  EXPECT_NE(os::atomicTempPath(target), os::atomicTempPath(target));
  const std::string mine = os::atomicTempPath(target).filename().string();
  std::string dead = mine;
  const std::string pid = "." + std::to_string(::getpid()) + ".";
  dead.replace(dead.find(pid), pid.size(), ".2147480000.");
  std::ofstream(dir.path() / mine) << "live";
  std::ofstream(dir.path() / dead) << "dead";
  std::ofstream(dir.path() / "f.DWG.kivtmp") << "old name";
  EXPECT_EQ(os::removeLeftoverTempFiles(dir.path()), 2);
  EXPECT_TRUE(fs::exists(dir.path() / mine));
  EXPECT_FALSE(fs::exists(dir.path() / dead));
}

// A child process holds the lock: this one waits its bounded time, is told
// who holds it, and gets it once the child is gone; released, the lock
// file goes. Within one process the lock is counted.
TEST(FileLock, NamesTheHolderAndIsFreedWhenItsProcessEnds) {
  kivtest::TempDir dir;
  const fs::path lockFile = dir.path() / "~write.lock";
  const fs::path go = dir.path() / "go";
  const pid_t child = ::fork();
  if (child == 0) {
    os::FileLock held(lockFile, 0, "test");
    std::ofstream(dir.path() / "held") << "";
    for (int i = 0; i < 1000 && !fs::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_exit(held.held() ? 0 : 1);
  }
  for (int i = 0; i < 1000 && !fs::exists(dir.path() / "held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    const auto start = std::chrono::steady_clock::now();
    os::FileLock busy(lockFile, 100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(busy.busy());
    EXPECT_FALSE(busy.held());
    EXPECT_EQ(busy.holder().pid, long(child));
    EXPECT_EQ(busy.holder().what, "test");
    os::LockHolder h;
    EXPECT_TRUE(os::lockedByOther(lockFile, &h));
    EXPECT_NE(os::holderText(h).find(std::to_wstring(child)), std::wstring::npos);
  }
  std::ofstream(go) << "";
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  {
    os::FileLock mine(lockFile, 0);
    ASSERT_TRUE(mine.held());
    os::FileLock again(lockFile, 0);
    EXPECT_TRUE(again.held());
    EXPECT_TRUE(os::holdsLock(lockFile));
    EXPECT_FALSE(os::lockedByOther(lockFile));
  }
  EXPECT_FALSE(fs::exists(lockFile));
  EXPECT_FALSE(os::holdsLock(lockFile));
}

// Answers of a lock that another user's program holds, or that no one can
// take: a lock file this user cannot open for writing is opened for reading
// to learn whether someone holds it (busy); one that cannot be opened at all
// is unavailable, with the reason. As root may open any file, the user
// without rights is a child that gives up root (or this process itself when
// it is not root), and a folder in the lock file's place stands for a lock
// file no one can open for writing.
TEST(FileLock, AnswersBusyOrUnavailableWhenItsFileCannotBeWritten) {
  kivtest::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path lockFile = dir.path() / "~write.lock";
  // Answers 0 held, 1 busy, 2 unavailable, as a user who may not write the
  // lock file sees it.
  auto answer = [&](const fs::path& file) {
    auto code = [&] {
      os::FileLock lock(file, 50);
      return lock.held() ? 0 : lock.busy() ? 1 : lock.unavailable() && !lock.error().empty() ? 2 : 3;
    };
    if (::geteuid() != 0) return code();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? code() : 4);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Held by another process, which makes its lock file read-only.
  const fs::path go = dir.path() / "go";
  const pid_t holder = ::fork();
  if (holder == 0) {
    os::FileLock held(lockFile, 0, "test");
    fs::permissions(lockFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(dir.path() / "held") << "";
    for (int i = 0; i < 1000 && !fs::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_exit(held.held() ? 0 : 1);
  }
  for (int i = 0; i < 1000 && !fs::exists(dir.path() / "held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(answer(lockFile), 1);
  std::ofstream(go) << "";
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Not held and not writable, left by a program that ended: cleared where
  // the folder lets this user remove it, and taken.
  std::ofstream(lockFile) << "";
  fs::permissions(lockFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(answer(lockFile), 0);
  EXPECT_FALSE(fs::exists(lockFile));
  // Where it does not (a sticky folder keeps others' files): unavailable,
  // the error naming the file to delete.
  std::ofstream(lockFile) << "";
  fs::permissions(lockFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ::chmod(dir.path().c_str(), 01777);
  if (::geteuid() == 0) EXPECT_EQ(answer(lockFile), 2);
  ::chmod(dir.path().c_str(), 0777);
  fs::remove(lockFile);
  // A folder in its place, whoever asks.
  fs::create_directory(lockFile);
  os::FileLock none(lockFile, 0);
  EXPECT_TRUE(none.unavailable());
  EXPECT_NE(none.error().find("~write.lock"), std::string::npos) << none.error();
  EXPECT_NE(os::folderLockRefusal(none, L"F").find(L"无法取得F的写入锁"), std::wstring::npos);
  EXPECT_FALSE(os::lockedByOther(lockFile));
}

// Whoever may write the data may lock it: a new lock file takes the data's
// read and write bits, whatever the creator's umask.
TEST(FileLock, FileTakesThePermissionsOfTheDataItGuards) {
  kivtest::TempDir dir;
  const mode_t was = ::umask(077);
  const fs::path folder = dir.path() / "shared";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0775);
  const fs::path drawing = folder / "1层.DWG";
  std::ofstream(drawing) << "drawing";
  ::chmod(drawing.c_str(), 0640);
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  {
    os::FileLock tables(os::folderWriteLockFile(folder), 0), floor(fs::path(drawing) += ".kivlock", 0);
    ASSERT_TRUE(tables.held() && floor.held());
    EXPECT_EQ(modeOf(os::folderWriteLockFile(folder)), 0664);
    EXPECT_EQ(modeOf(fs::path(drawing) += ".kivlock"), 0640);
  }
  ::umask(was);
}

// Where only the record stands for a lock, a record of another host names
// the lock file whose removal clears it once that program no longer runs.
TEST(FileLock, ARecordOfAnotherHostSaysHowToClearIt) {
  os::LockHolder h{"other-host", 4242, 1765000000, "写表 1层.DB", true, "/p/~write.lock"};
  const std::wstring text = os::holderText(h);
  EXPECT_NE(text.find(L"other-host"), std::wstring::npos);
  EXPECT_NE(text.find(L"删除锁文件 /p/~write.lock"), std::wstring::npos) << os::toUtf8(text);
  h.recordOnly = false;  // a lock the system keeps: released with its process
  EXPECT_EQ(os::holderText(h).find(L"删除锁文件"), std::wstring::npos);
}

}  // namespace
