// A step over several files: killed at any point, the next settle leaves
// every file as before the step or (once the journal went) as after it;
// a step under way is left to its program; and the lock question answers
// unavailable, never free, when it cannot be asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/os/os.h"
#include "platform/os/steps.h"
#include "tests/platform/os/tempdir.h"
#include "tests/support/lock_probe.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

Files filesIn(const fs::path& folder) {
  Files out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.front() == '~' || name.find(".kivtmp") != std::string::npos) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

// The step: two files rewritten (one twice), one made, one removed.
void runStep(const fs::path& folder, int killAfter) {
  int done = 0;
  auto point = [&] {
    if (++done == killAfter) ::kill(::getpid(), SIGKILL);
  };
  os::StepJournal step(folder, "test step");
  if (!step.ok()) ::_exit(3);
  point();
  if (!os::replaceFileAtomically(folder / "2.DB", "2 new")) ::_exit(4);
  point();
  if (!os::replaceFileAtomically(folder / "2.DWG", "2 drawing new")) ::_exit(4);
  point();
  if (!os::replaceFileAtomically(folder / "2.DB", "2 newer")) ::_exit(4);
  point();
  if (!os::replaceFileAtomically(folder / "3.BAK", "backup")) ::_exit(4);
  point();
  if (!step.keep(folder / "3.DWG") || !os::deleteFile(os::fromUtf8((folder / "3.DWG").string()))) ::_exit(4);
  point();
  if (!step.commit()) ::_exit(5);
  point();
}

TEST(StepJournal, AKillAtAnyPointLeavesEveryFileOldOrEveryFileNew) {
  const Files before = {{"2.DB", "2 old"}, {"2.DWG", "2 drawing"}, {"3.DWG", "3 drawing"}};
  const Files after = {{"2.DB", "2 newer"}, {"2.DWG", "2 drawing new"}, {"3.BAK", "backup"}};
  // The files kept as second names of their bytes, and as copies (a file
  // system without hard links).
  for (int kill = 1; kill <= 16; ++kill) {
    const bool byCopy = kill > 8;
    ::setenv("KIV_KEEP_BY_COPY", byCopy ? "1" : "0", 1);
    SCOPED_TRACE("killed at point " + std::to_string(kill - (byCopy ? 8 : 0)) + (byCopy ? ", kept by copy" : ""));
    kivtest::TempDir dir;
    for (const auto& [name, bytes] : before) dir.write(name, bytes);
    const pid_t child = ::fork();
    if (child == 0) {
      runStep(dir.path(), byCopy ? kill - 8 : kill);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    const os::SettledStep settled = os::settleStep(dir.path());
    const Files now = filesIn(dir.path());
    EXPECT_TRUE(now == before || now == after);
    EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().ends_with(".kept") || e.path().filename().string().ends_with(".none"))
          << e.path();
    if (settled.kind == os::SettledStep::RolledBack) {
      EXPECT_EQ(now, before);
      EXPECT_EQ(settled.what, "test step");
      EXPECT_NE(os::settledStepText(settled, L"P").find(L"已整体撤回"), std::wstring::npos);
    } else {
      EXPECT_EQ(settled.kind, os::SettledStep::None);
    }
  }
  ::unsetenv("KIV_KEEP_BY_COPY");
}

// A journal of the earlier form, which held the files' bytes, is still put
// back; one cut inside a record (the program died writing it) names only the
// files kept before, as the file of the cut record was never replaced.
std::string recordWithBytes(const std::string& name, const std::string& bytes) {
  auto put = [](std::string& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  std::string r = "F";
  put(r, name.size(), 4);
  r += name;
  r.push_back(1);
  put(r, 0644, 4);
  put(r, bytes.size(), 8);
  r += bytes;
  put(r, os::contentHash(r), 8);
  return r;
}

TEST(StepJournal, AJournalOfTheEarlierFormIsPutBackUpToARecordCutShort) {
  kivtest::TempDir dir;
  dir.write("a", "a new");
  dir.write("b", "b old");
  const std::string b = recordWithBytes("b", "b old but cut");
  dir.write("~step.journal", "KIVSTEP 1\nhost\n1\nearlier\n" + recordWithBytes("a", "a old") + b.substr(0, b.size() - 3));
  const os::SettledStep settled = os::settleStep(dir.path());
  EXPECT_EQ(settled.kind, os::SettledStep::RolledBack);
  EXPECT_EQ(settled.what, "earlier");
  EXPECT_EQ(settled.files, 1);
  EXPECT_EQ(dir.read("a"), "a old");
  EXPECT_EQ(dir.read("b"), "b old");
  EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
}

// The journal names no file: a killed step is put back from what it kept
// beside it, even when the journal's own words never reached the disk; what
// a step kept and left after its journal went (killed between) puts nothing
// back and goes with the next step.
TEST(StepJournal, WhatAStepKeptIsPutBackOnlyWhileItsJournalIsThere) {
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "journal emptied" : "journal whole");
    kivtest::TempDir dir;
    dir.write("a", "a old");
    const pid_t child = ::fork();
    if (child == 0) {
      os::StepJournal step(dir.path(), "kept");
      os::replaceFileAtomically(dir.path() / "a", "a new");
      os::replaceFileAtomically(dir.path() / "b", "b made");
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (emptied) fs::resize_file(os::stepJournalFile(dir.path()), 0);
    const os::SettledStep settled = os::settleStep(dir.path());
    EXPECT_EQ(settled.kind, os::SettledStep::RolledBack);
    EXPECT_EQ(settled.files, 2);
    EXPECT_EQ(settled.what, emptied ? "" : "kept");
    EXPECT_EQ(dir.read("a"), "a old");
    EXPECT_FALSE(fs::exists(dir.path() / "b"));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().filename().string(), "~step.a.kept");
  }

  kivtest::TempDir dir;
  dir.write("a", "a new");
  dir.write("b", "b");
  dir.write("~step.a.kept", "a stale");
  dir.write("~step.b.none", "");
  EXPECT_EQ(os::settleStep(dir.path()).kind, os::SettledStep::None);
  EXPECT_EQ(dir.read("a"), "a new");
  const pid_t child = ::fork();
  if (child == 0) {
    os::StepJournal step(dir.path(), "after stale");
    os::replaceFileAtomically(dir.path() / "a", "a newer");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const os::SettledStep settled = os::settleStep(dir.path());
  EXPECT_EQ(settled.kind, os::SettledStep::RolledBack);
  EXPECT_EQ(settled.files, 1);
  EXPECT_EQ(dir.read("a"), "a new");
  EXPECT_EQ(dir.read("b"), "b");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A step its program is still inside is not another's to put back; once
// that program is gone it is. In one program, rollBack puts the files back
// and the journal of a committed step is gone.
TEST(StepJournal, AStepUnderWayIsBusyAndOneEndedInItsProgramLeavesNoJournal) {
  kivtest::TempDir dir;
  dir.write("a", "old");
  const fs::path go = dir.path() / "go";
  const pid_t child = ::fork();
  if (child == 0) {
    os::StepJournal step(dir.path(), "under way");
    os::replaceFileAtomically(dir.path() / "a", "new");
    std::ofstream(dir.path() / "inside") << "";
    for (int i = 0; i < 1000 && !fs::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(::getpid(), SIGKILL);
  }
  for (int i = 0; i < 1000 && !fs::exists(dir.path() / "inside"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const os::SettledStep busy = os::settleStep(dir.path());
  EXPECT_EQ(busy.kind, os::SettledStep::Busy);
  EXPECT_EQ(busy.holder.pid, long(child));
  EXPECT_EQ(dir.read("a"), "new");
  std::ofstream(go) << "";
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(os::settleStep(dir.path()).kind, os::SettledStep::RolledBack);
  EXPECT_EQ(dir.read("a"), "old");

  {
    os::StepJournal step(dir.path(), "undone here");
    ASSERT_TRUE(step.ok());
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "a", "new"));
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "b", "made"));
    EXPECT_TRUE(fs::exists(os::stepJournalFile(dir.path())));
    EXPECT_EQ(os::settleStep(dir.path()).kind, os::SettledStep::None);  // this program's own step
    EXPECT_TRUE(step.rollBack());
  }
  EXPECT_EQ(dir.read("a"), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "b"));
  {
    os::StepJournal step(dir.path(), "whole");
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "a", "new"));
    EXPECT_TRUE(step.commit());
  }
  EXPECT_EQ(dir.read("a"), "new");
  EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
  EXPECT_FALSE(fs::exists(dir.path() / "~step.lock"));
  // A step never told to commit (an early return) is taken back.
  {
    os::StepJournal step(dir.path(), "left early");
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "a", "newer"));
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "c", "made"));
  }
  EXPECT_EQ(dir.read("a"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
  EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
}

// A step keeps only files of its own folder: a symbolic link to a file
// beside it is followed (the file is kept and put back), one to a file of
// another folder is refused, and so is a file of another folder given to
// keep; the refused file stays as it was.
TEST(StepJournal, KeepsOnlyFilesOfItsOwnFolder) {
  kivtest::TempDir dir, other;
  dir.write("a", "a old");
  other.write("far", "far old");
  fs::create_symlink("a", dir.path() / "near.lnk");
  fs::create_symlink(other.path() / "far", dir.path() / "far.lnk");
  {
    os::StepJournal step(dir.path(), "links");
    ASSERT_TRUE(step.ok()) << step.error();
    EXPECT_TRUE(os::replaceFileAtomically(dir.path() / "near.lnk", "a new"));
    EXPECT_EQ(dir.read("a"), "a new");
    EXPECT_FALSE(os::replaceFileAtomically(dir.path() / "far.lnk", "far new"));
    EXPECT_NE(os::lastError().find("another folder"), std::string::npos) << os::lastError();
    EXPECT_FALSE(step.keep(other.path() / "far"));
    EXPECT_NE(os::lastError().find("another folder"), std::string::npos) << os::lastError();
    EXPECT_TRUE(step.rollBack());
  }
  EXPECT_EQ(dir.read("a"), "a old");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "near.lnk"));
  EXPECT_EQ(other.read("far"), "far old");
  EXPECT_FALSE(fs::exists(other.path() / "~step.far.kept"));
}

// A step whose program died is settled by the first replacement of any
// file of its folder, in any program, before that file is written: the
// step's other files are put back, and the new file goes over the settled
// state. The folder's journal is looked at once per replacement.
TEST(StepJournal, AReplacementInTheFolderOfADeadStepSettlesItFirst) {
  kivtest::TempDir dir;
  dir.write("2.DWG", "2 old");
  dir.write("3.DWG", "3 old");
  dir.write("1.DWG", "1 old");
  const pid_t child = ::fork();
  if (child == 0) {
    os::StepJournal step(dir.path(), "two floors");
    os::replaceFileAtomically(dir.path() / "2.DWG", "2 new");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(dir.read("2.DWG"), "2 new");
  static std::wstring said;
  os::setStepNotice([](const std::wstring& text) { said = text; });
  EXPECT_TRUE(os::replaceFileAtomically(dir.path() / "1.DWG", "1 new"));
  os::setStepNotice(nullptr);
  EXPECT_EQ(dir.read("2.DWG"), "2 old");
  EXPECT_EQ(dir.read("1.DWG"), "1 new");
  EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
  EXPECT_NE(said.find(L"已整体撤回"), std::wstring::npos);
}

// Two users of one group in a folder with the sticky bit: the second may not
// rename over or remove the first one's files, so a step the first left is
// settled by writing the kept bytes into the floors, and what cannot be
// removed is named with its owner; the second user then writes in the
// folder, and every later settle finds the floors as before the step.
TEST(StepJournal, AStepInAStickyFolderIsSettledByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as two users";
  kivtest::TempDir dir;
  ::chmod(dir.path().c_str(), 01777);
  auto as = [](uid_t uid, auto&& work) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::umask(002);
      if (::setgid(4100) != 0 || ::setuid(uid) != 0) ::_exit(9);
      ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  };
  const fs::path folder = dir.path();
  int status = as(4101, [&] {
    for (const char* f : {"2.DWG", "3.DWG"}) std::ofstream(folder / f) << f << " old";
    os::StepJournal step(folder, "two floors");
    os::replaceFileAtomically(folder / "2.DWG", "2 new");
    os::replaceFileAtomically(folder / "4.BAK", "made");
    step.keep(folder / "3.DWG");
    ::kill(::getpid(), SIGKILL);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_EQ(dir.read("2.DWG"), "2 new");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first settle" : "a later settle");
    status = as(4102, [&] {
      const os::SettledStep s = os::settleStep(folder);
      const std::wstring text = os::settledStepText(s, L"P");
      const bool named = text.find(L"~step.journal") != std::wstring::npos && text.find(L"4.BAK") != std::wstring::npos;
      const bool kind = round == 0 ? s.kind == os::SettledStep::RolledBack : s.kind == os::SettledStep::Left;
      // The folder is this user's to write in now.
      return kind && named && os::replaceFileAtomically(folder / "5.DB", "by the second") ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.read("2.DWG"), "2.DWG old");
    EXPECT_EQ(dir.read("3.DWG"), "3.DWG old");
    EXPECT_EQ(dir.read("5.DB"), "by the second");
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder / "2.DWG").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4101u);
}

// A command's step holds the folder's write lock from its first file there
// to its end, so that no other program writes the folder between two of its
// writes; this program's own writers take the lock again at once.
TEST(CommandStep, HoldsTheFolderWriteLockFromItsFirstFileToItsEnd) {
  kivtest::TempDir dir;
  dir.write("a", "a old");
  const fs::path writeLock = os::folderWriteLockFile(dir.path());
  os::setStepFolders({dir.path()});
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "taken back");
    os::CommandStep step("写两个文件");
    EXPECT_FALSE(kivtest::lockTaken(writeLock));
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "a", commit ? "a new" : "a taken back"));
    EXPECT_TRUE(kivtest::lockTaken(writeLock));
    {
      os::FileLock again(writeLock, 0, "this program's writer");
      EXPECT_TRUE(again.held());
    }
    EXPECT_TRUE(kivtest::lockTaken(writeLock));
    ASSERT_TRUE(os::replaceFileAtomically(dir.path() / "b", commit ? "b new" : "b taken back"));
    ASSERT_TRUE(commit ? step.commit() : step.rollBack());
    EXPECT_FALSE(kivtest::lockTaken(writeLock));
    EXPECT_FALSE(fs::exists(writeLock));
  }
  os::setStepFolders({});
  EXPECT_EQ(dir.read("a"), "a new");
  EXPECT_EQ(dir.read("b"), "b new");
}

// Inside a command's step a file renamed over, one copied over and one
// renamed away are kept first as a replaced one is: killed at any write
// (KIV_KILL_AT_WRITE), the settle leaves every file as before or as after.
TEST(CommandStep, RenamesAndCopiesKilledAtAnyWriteAreAllOldOrAllNew) {
  const Files before = {{"b", "b old"}, {"c", "c old"}, {"d", "d old"}};
  const Files after = {{"b", "b new"}, {"c", "c new"}, {"e", "d old"}};
  kivtest::TempDir outside;
  const fs::path source = outside.write("c.src", "c new");
  bool ended = false;
  int undone = 0;
  for (int kill = 1; kill <= 16 && !ended; ++kill) {
    SCOPED_TRACE("killed at write " + std::to_string(kill));
    kivtest::TempDir dir;
    for (const auto& [name, bytes] : before) dir.write(name, bytes);
    auto named = [&dir](const char* name) { return os::fromUtf8((dir.path() / name).string()); };
    ::setenv("KIV_KILL_AT_WRITE", std::to_string(kill).c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
      os::setStepFolders({dir.path()});
      os::CommandStep step("renames and copies");
      const bool ok = os::replaceFileAtomically(dir.path() / "b.next", "b new") &&
                      os::renameFile(named("b.next"), named("b"), true) &&
                      os::copyFile(os::fromUtf8(source.string()), named("c")) &&
                      os::renameFile(named("d"), named("e"), false) && step.commit();
      ::_exit(ok ? 0 : 4);
    }
    ::unsetenv("KIV_KILL_AT_WRITE");
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ended = WIFEXITED(status);
    const os::SettledStep settled = os::settleStep(dir.path());
    undone += settled.kind == os::SettledStep::RolledBack;
    const Files now = filesIn(dir.path());
    EXPECT_TRUE(now == before || now == after) << now.size();
    if (settled.kind == os::SettledStep::RolledBack) {
      EXPECT_EQ(now, before);
    }
    EXPECT_FALSE(fs::exists(os::stepJournalFile(dir.path())));
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(undone, 2);
}

// The one lock question, as each kind of lock file answers it. As root may
// read any file, the unreadable lock file is asked by a child that gives up
// root: a 0733 folder (others may enter and make files, not list) holding
// the holder's 0600 lock file.
TEST(LockQuery, AnswersUnavailableWhereTheLockCannotBeAsked) {
  kivtest::TempDir dir;
  const fs::path lockFile = dir.path() / "~run.lock";
  EXPECT_EQ(os::lockState(lockFile).state, os::LockQuery::Free);
  {
    os::FileLock mine(lockFile, 0, "mine");
    EXPECT_EQ(os::lockState(lockFile).state, os::LockQuery::Mine);
    EXPECT_FALSE(os::lockState(lockFile).refuses());
  }
  fs::create_directory(lockFile);
  os::LockQuery folder = os::lockState(lockFile);
  EXPECT_EQ(folder.state, os::LockQuery::Unavailable);
  EXPECT_TRUE(folder.refuses());
  EXPECT_NE(os::takeoffLockRefusal(folder).find(L"无法得知"), std::wstring::npos);
  fs::remove(lockFile);

  if (::geteuid() != 0) GTEST_SKIP() << "the unreadable lock file needs another user";
  std::ofstream(lockFile) << "";
  ::chmod(lockFile.c_str(), 0600);
  ::chmod(dir.path().c_str(), 0733);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
    const os::LockQuery q = os::lockState(lockFile);
    // The old question answered "not held" here.
    ::_exit(q.state == os::LockQuery::Unavailable && q.error.find("~run.lock") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::chmod(dir.path().c_str(), 0755);
}

}  // namespace
