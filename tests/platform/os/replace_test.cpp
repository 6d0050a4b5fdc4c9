// Replacing files whole, their temporary files and what is left of them, and
// reading a mapped file that another program cuts short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/detail.h"
#include "platform/os/os.h"
#include "tests/platform/os/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A write that takes nothing and names no error fails the write (EIO)
// instead of being asked again for ever; short writes and signals are
// carried on.
int g_calls = 0;
ssize_t takesNothing(int, const void*, std::size_t, off_t) {
  ++g_calls;
  return g_calls > 1000 ? -1 : 0;
}
ssize_t twoBytesAtATimeWithASignal(int fd, const void* p, std::size_t n, off_t at) {
  if (++g_calls == 2) {
    errno = EINTR;
    return -1;
  }
  return ::pwrite(fd, p, std::min<std::size_t>(n, 2), at);
}

TEST(WriteAll, AWriteThatTakesNothingFailsAndShortWritesGoOn) {
  kivtest::TempDir dir;
  const fs::path f = dir.path() / "f";
  const int fd = ::open(f.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  g_calls = 0;
  errno = 0;
  EXPECT_FALSE(os::detail::writeAllAt(fd, "abc", 0, takesNothing));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(g_calls, 1);
  g_calls = 0;
  EXPECT_TRUE(os::detail::writeAllAt(fd, "hello", 1, twoBytesAtATimeWithASignal));
  ::close(fd);
  EXPECT_EQ(dir.read("f"), std::string("\0hello", 6));
}

// The writer a temporary file's name carries is read back beside the code
// that makes the name: this host's process, another host's, or no such name.
TEST(TempFiles, TheirNamesTellTheirWriter) {
  const fs::path target = "/x/1层.DB";
  const std::string mine = os::atomicTempPath(target).filename().string();
  const std::string pid = "." + std::to_string(::getpid()) + ".";
  const size_t at = mine.find(".kivtmp.");
  ASSERT_NE(at, std::string::npos);
  std::string otherHost = mine;
  otherHost.replace(at + 8, 8, "zzzzzzzz");
  struct Case {
    std::string name;
    bool parsed, thisHost;
    long pid;
  } cases[] = {
      {mine, true, true, long(::getpid())},
      {otherHost, true, false, long(::getpid())},
      // A scratch file's own save: the last mark names the writer.
      {os::atomicTempPath(os::atomicTempPath(target)).filename().string(), true, true, long(::getpid())},
      {"1层.DB.kivtmp", false, false, 0},
      {"1层.DB.tmp123.456", false, false, 0},
      {"1层.DB.kivtmp.ab.x12.3", false, false, 0},
      {"1层.DB.kivtmp.ab.0.3", false, false, 0},
      {"1层.DB.kivtmp.ab.12", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = os::tempFileWriter(c.name);
    ASSERT_EQ(w.has_value(), c.parsed);
    if (!w) continue;
    EXPECT_EQ(w->thisHost, c.thisHost);
    EXPECT_EQ(w->pid, c.pid);
  }
}

// On a folder several computers share, another host's temporary file (its
// process id means nothing here) stays; this host's dead writers' go.
TEST(TempFiles, OnlyThisHostsDeadWritersFilesGo) {
  kivtest::TempDir dir;
  const std::string mine = os::atomicTempPath(dir.path() / "A.DB").filename().string();
  const std::string pid = "." + std::to_string(::getpid()) + ".";
  std::string dead = mine, otherHost = mine;
  dead.replace(dead.find(pid), pid.size(), ".2147480000.");
  otherHost.replace(otherHost.find(".kivtmp.") + 8, 8, "zzzzzzzz");
  otherHost.replace(otherHost.find(pid), pid.size(), ".2147480000.");
  for (const std::string& n : {mine, dead, otherHost}) dir.write(n, "x");
  EXPECT_EQ(os::removeLeftoverTempFiles(dir.path()), 1);
  EXPECT_TRUE(fs::exists(dir.path() / mine));
  EXPECT_FALSE(fs::exists(dir.path() / dead));
  EXPECT_TRUE(fs::exists(dir.path() / otherHost));
}

// A work folder of a killed program notes where its temporary files lie
// (beside an archive's target): those go with the folder.
TEST(TempFiles, AKilledRunsNotedFoldersAreClearedWithItsWorkFolder) {
  kivtest::TempDir dir;
  const fs::path beside = dir.path() / "archives";
  fs::create_directories(beside);
  const pid_t child = ::fork();
  if (child == 0) {
    const fs::path work = os::makeWorkFolder(dir.path(), "P");
    const bool ok = !work.empty() && os::noteTempFolder(work, beside);
    std::ofstream(os::atomicTempPath(beside / "A.GCK")) << "half an archive";
    ::_exit(ok ? 0 : 1);  // killed: neither is removed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int leftFiles = 0;
  for (const auto& e : fs::directory_iterator(beside)) leftFiles += e.path().string().find(".kivtmp.") != std::string::npos;
  ASSERT_EQ(leftFiles, 1);
  EXPECT_EQ(os::removeLeftoverWorkFolders(dir.path()), 1);
  EXPECT_TRUE(fs::is_empty(beside));
  EXPECT_TRUE(fs::is_empty(dir.path() / "archives"));
}

// A file copied whole keeps the replaced file's permissions; a read-only
// target is refused, with its system error, and left as it was.
TEST(FileReplacement, CopiesKeepPermissionsAndRefuseAReadOnlyTarget) {
  kivtest::TempDir dir;
  const fs::path from = dir.write("new", "new bytes"), to = dir.write("old", "old");
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(os::copyFileAtomically(from, to)) << os::lastError();
  EXPECT_EQ(dir.read("old"), "new bytes");
  EXPECT_EQ(fs::status(to).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(to, fs::perms::owner_read);
  errno = 0;
  EXPECT_FALSE(os::copyFileAtomically(from, dir.path() / "old"));
  EXPECT_EQ(errno, EACCES);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  int temps = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) temps += e.path().string().find(".kivtmp") != std::string::npos;
  EXPECT_EQ(temps, 0);
}

// A mapped file cut short while it is read: the pages no longer in the file
// read as zeros, and the mapping says it was cut (the program is not
// stopped by SIGBUS). A file only rewritten in place is told changed.
TEST(MappedFile, ACutFileReadsAsZerosAndSaysSo) {
  kivtest::TempDir dir;
  const std::string bytes(1 << 20, 'x');
  const fs::path f = dir.write("f.DWG", bytes);
  const int fd = ::open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  {
    os::MappedFile m;
    ASSERT_TRUE(m.open(fd, st));
    ASSERT_EQ(m.text().size(), bytes.size());
    EXPECT_EQ(m.text()[10], 'x');
    EXPECT_FALSE(m.changed(fd));
    ASSERT_EQ(::truncate(f.c_str(), 4096), 0);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < m.text().size(); i += 4096) zeros += m.text()[i] == '\0';
    EXPECT_EQ(zeros, bytes.size() / 4096 - 1);
    EXPECT_TRUE(m.cut());
    EXPECT_TRUE(m.changed(fd));
  }
  {
    dir.write("f.DWG", bytes);
    ASSERT_EQ(::fstat(fd, &st), 0);
    os::MappedFile m;
    ASSERT_TRUE(m.open(fd, st));
    std::ofstream(f, std::ios::binary | std::ios::in | std::ios::out) << "y";
    struct timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
    ::utimensat(AT_FDCWD, f.c_str(), later, 0);
    EXPECT_FALSE(m.cut());
    EXPECT_TRUE(m.changed(fd));
  }
  ::close(fd);
}

// A lock wait the user set that means no time is refused with a message
// naming it; a good one, or none, is taken.
TEST(LockWait, ABadSettingIsRefusedNotReplaced) {
  struct Case {
    const char* value;  // null: unset
    int ms;
    bool refused;
  } cases[] = {{nullptr, 3000, false}, {"0", 0, false},        {"600000", 600000, false}, {"1500", 1500, false},
               {"600001", 3000, true}, {"3s", 3000, true},     {"", 3000, true},          {"-5", 3000, true},
               {" 10", 3000, true},    {"99999999999", 3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) ::setenv("KIV_LOCK_WAIT_MS", c.value, 1);
    else ::unsetenv("KIV_LOCK_WAIT_MS");
    EXPECT_EQ(os::lockWaitMs(), c.ms);
    const std::string why = os::lockWaitProblem();
    EXPECT_EQ(!why.empty(), c.refused) << why;
    if (c.refused) {
      EXPECT_NE(why.find("KIV_LOCK_WAIT_MS"), std::string::npos);
    }
  }
  ::unsetenv("KIV_LOCK_WAIT_MS");
}

}  // namespace
