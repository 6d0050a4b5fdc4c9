// Locks between programs, a save's own temporary file and file fingerprints.
#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
