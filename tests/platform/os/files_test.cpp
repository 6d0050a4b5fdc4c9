/*
 * Tests the os file layer against a fresh temporary folder for each test. Paths are given as wide
 * strings with backslashes, and names are matched whatever their case. The fixture builds those
 * paths, while `TempDir` writes and reads the same files through UTF-8 paths with forward slashes,
 * so each result is checked from outside the layer. The cases cover lookup, copy, rename and
 * delete, folders, listing, whole-file and piecewise replacement, bounded input and a local time
 * that can be fixed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os/os.h"
#include "tests/platform/os/tempdir.h"

namespace {

// The narrow path string is taken as UTF-8 and widened, so Chinese names reach the os calls
// unchanged.
std::wstring W(const std::filesystem::path& p) { return os::fromUtf8(p.string()); }

class Files : public ::testing::Test {
 protected:
  // `t` must stay declared before `root`, since members are built in declaration order and `root`
  // reads `t.path()`.
  kivtest::TempDir t;
  std::wstring root = W(t.path());
  // For example, `at(L"工程\\首层.dwg")` gives `root` followed by `\工程\首层.dwg`.
  std::wstring at(const std::wstring& rel) { return root + L"\\" + rel; }
};

TEST_F(Files, ExistsAndKinds) {
  // The name is written with an upper-case extension and looked up in lower case below.
  t.write("工程/首层.DWG", "0");
  EXPECT_TRUE(os::exists(at(L"工程\\首层.dwg")));
  EXPECT_TRUE(os::isFile(at(L"工程\\首层.dwg")));
  EXPECT_FALSE(os::isDirectory(at(L"工程\\首层.dwg")));
  EXPECT_TRUE(os::isDirectory(at(L"工程")));
  EXPECT_FALSE(os::exists(at(L"工程\\二层.dwg")));
  // The one-byte file "0" gives size 1, and a missing file gives an empty optional, not zero.
  EXPECT_EQ(os::fileSize(at(L"工程\\首层.DWG")).value(), 1u);
  EXPECT_FALSE(os::fileSize(at(L"missing")).has_value());
}

TEST_F(Files, CopyHonoursFailIfExists) {
  t.write("a.txt", "new");
  t.write("b.txt", "old");
  // With fail-if-exists set, an existing target named in another case is refused and keeps its
  // bytes.
  EXPECT_FALSE(os::copyFile(at(L"A.TXT"), at(L"B.TXT"), true));
  EXPECT_EQ(t.read("b.txt"), "old");
  EXPECT_TRUE(os::copyFile(at(L"A.TXT"), at(L"B.TXT"), false));
  EXPECT_EQ(t.read("b.txt"), "new");
  EXPECT_TRUE(os::copyFile(at(L"a.txt"), at(L"C.txt")));
  EXPECT_EQ(t.read("C.txt"), "new");
  // The same file named in another case counts as itself, so the copy fails and the bytes stay.
  EXPECT_FALSE(os::copyFile(at(L"a.txt"), at(L"A.txt")));  // onto itself
  EXPECT_EQ(t.read("a.txt"), "new");
  EXPECT_FALSE(os::copyFile(at(L"missing"), at(L"d.txt")));
  EXPECT_FALSE(os::lastError().empty());
  // A missing parent folder is not created for the target.
  EXPECT_FALSE(os::copyFile(at(L"a.txt"), at(L"nodir\\d.txt")));
}

TEST_F(Files, DeleteAndRename) {
  t.write("a.txt", "1");
  t.write("b.txt", "2");
  // Without the replace flag an existing target is refused. With it, the bytes land in the
  // existing b.txt, which is reached through B.TXT.
  EXPECT_FALSE(os::renameFile(at(L"a.txt"), at(L"B.TXT")));  // target exists
  EXPECT_TRUE(os::renameFile(at(L"a.txt"), at(L"B.TXT"), true));
  EXPECT_FALSE(os::exists(at(L"a.txt")));
  EXPECT_EQ(t.read("b.txt"), "1");
  EXPECT_TRUE(os::renameFile(at(L"b.txt"), at(L"c.txt")));
  EXPECT_TRUE(os::deleteFile(at(L"C.TXT")));
  EXPECT_FALSE(os::deleteFile(at(L"c.txt")));
  std::filesystem::create_directory(t.path() / "d");
  // `deleteFile` takes only files, and the folder survives.
  EXPECT_FALSE(os::deleteFile(at(L"d")));  // folders are not files
  EXPECT_TRUE(os::isDirectory(at(L"d")));
}

TEST_F(Files, FolderCreateAndRemove) {
  // `createDirectory` makes one level only.
  EXPECT_FALSE(os::createDirectory(at(L"x\\y")));  // parent missing
  EXPECT_TRUE(os::createDirectories(at(L"x\\y\\z")));
  // Calling `createDirectories` again on existing folders succeeds. The case-sensitive
  // `std::filesystem` check shows that no second "X" tree was made.
  EXPECT_TRUE(os::createDirectories(at(L"X\\Y\\Z")));  // already there, in another case
  EXPECT_FALSE(std::filesystem::exists(t.path() / "X"));
  EXPECT_FALSE(os::createDirectory(at(L"x")));  // exists
  t.write("x/y/z/f.txt", "1");
  // Only an empty folder can be removed this way.
  EXPECT_FALSE(os::removeDirectory(at(L"x\\y\\z")));  // not empty
  EXPECT_TRUE(os::exists(at(L"x\\y\\z\\f.txt")));
  EXPECT_TRUE(os::removeDirectoryRecursive(at(L"X")));
  EXPECT_FALSE(os::exists(at(L"x")));
  // A folder that is gone fails both removals, and so does a file.
  EXPECT_FALSE(os::removeDirectory(at(L"x")));
  EXPECT_FALSE(os::removeDirectoryRecursive(at(L"x")));
  t.write("f.txt", "1");
  EXPECT_FALSE(os::removeDirectory(at(L"f.txt")));
}

TEST_F(Files, ListFolderSortedAndFiltered) {
  t.write("b.DWG", "12");
  t.write("a.dwg", "1");
  t.write("c.txt", "");
  std::filesystem::create_directory(t.path() / "sub.dwg");
  // Entries include the empty file and the folder, sorted so that a.dwg comes first.
  auto all = os::listDirectory(root);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].name, L"a.dwg");
  // The pattern matches without regard to case and also takes the folder sub.dwg, giving a.dwg,
  // b.DWG, sub.dwg. The `size` field of b.DWG is 2, from its bytes "12".
  auto dwg = os::listDirectory(root, L"*.DWG");
  ASSERT_TRUE(dwg);
  ASSERT_EQ(dwg->size(), 3u);
  EXPECT_EQ((*dwg)[1].name, L"b.DWG");
  EXPECT_EQ((*dwg)[1].size, 2u);
  EXPECT_TRUE((*dwg)[2].isDirectory);
  EXPECT_FALSE(os::listDirectory(at(L"missing")).has_value());
}

TEST_F(Files, WholeFileReadWrite) {
  // The explicit length keeps the embedded NUL, so three bytes go out and come back.
  EXPECT_TRUE(os::writeFile(at(L"数据.bin"), std::string("a\0b", 3)));
  EXPECT_EQ(os::readFile(at(L"数据.BIN")).value(), std::string("a\0b", 3));
  EXPECT_TRUE(os::writeFile(at(L"数据.BIN"), "replaced"));
  EXPECT_EQ(t.read("数据.bin"), "replaced");
  // After an overwrite the folder holds only the one file.
  EXPECT_EQ(os::listDirectory(root)->size(), 1u);  // no temporary left behind
  EXPECT_FALSE(os::writeFile(at(L"nodir\\x"), "x"));
  EXPECT_FALSE(os::readFile(at(L"missing")).has_value());
}

// A save onto a link writes the file the link names, whole, and the link
// stays; one onto a device or a folder is refused and leaves it alone.
TEST_F(Files, ReplacingFollowsLinksAndRefusesWhatIsNoRegularFile) {
  namespace fs = std::filesystem;
  const fs::path drawing = t.write("elsewhere/3层.DWG", "old");
  fs::create_directories(t.path() / "project");
  // A relative link target is resolved from the link's own folder.
  fs::create_symlink("../elsewhere/3层.DWG", t.path() / "project" / "3层.DWG");  // relative
  fs::create_symlink(t.path() / "project" / "3层.DWG", t.path() / "chain.DWG");  // a link to a link
  // This link is dangling: replacing through it creates new.DWG where it points.
  fs::create_symlink(t.path() / "elsewhere" / "new.DWG", t.path() / "dangling.DWG");
  struct Case { fs::path named, written; const char* bytes; } cases[] = {
      {t.path() / "project" / "3层.DWG", drawing, "saved through the link"},
      {t.path() / "chain.DWG", drawing, "saved through two links"},
      {t.path() / "dangling.DWG", t.path() / "elsewhere" / "new.DWG", "made where the link points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.string());
    ASSERT_TRUE(os::replaceFileAtomically(c.named, c.bytes)) << os::lastError();
    EXPECT_TRUE(fs::is_symlink(c.named));
    EXPECT_EQ(t.read(c.written.lexically_relative(t.path()).string()), c.bytes);
  }
  // Two entries means only 3层.DWG and new.DWG: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path() / "elsewhere"), {}), 2);  // no temporary left
  fs::create_symlink("/dev/null", t.path() / "null.DWG");
  // A device, a link to a device and a folder are each refused, and each sets an error.
  for (const fs::path& refused : {fs::path("/dev/null"), t.path() / "null.DWG", t.path() / "project"}) {
    SCOPED_TRACE(refused.string());
    EXPECT_FALSE(os::replaceFileAtomically(refused, "x"));
    EXPECT_FALSE(os::lastError().empty());
  }
  // After the loop the error is the one for the last case, the folder "project".
  EXPECT_NE(os::lastError().find("is a folder"), std::string::npos) << os::lastError();
  EXPECT_FALSE(os::replaceFileAtomically("/dev/null", "x"));
  EXPECT_NE(os::lastError().find("not a regular file"), std::string::npos) << os::lastError();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // The refusals leave the device and the link untouched.
  EXPECT_TRUE(fs::is_symlink(t.path() / "null.DWG"));
}

// A replacement written in pieces: the target keeps its old bytes until the
// commit; a replace of bytes already written moves what follows when the
// lengths differ (here across more than the piece a move takes at a time, to
// either side), as std::string::replace would; one left uncommitted leaves
// the target and no temporary file.
TEST_F(Files, ReplacementsWrittenInPiecesChangeTheTargetOnlyWhenCommitted) {
  const std::filesystem::path target = t.write("层.DWG", "old");
  std::string want;
  {
    os::FileReplacement file(target);
    ASSERT_TRUE(file.ok()) << os::lastError();
    // 300000 lines make the content far longer than a single move step, so every edit must shift a
    // large tail.
    for (int i = 0; i < 300000; ++i) {
      const std::string piece = std::to_string(i) + "\n";
      ASSERT_TRUE(file.append(piece));
      want += piece;
    }
    // Worked sizes: the first edit grows the content by 13−1=12 bytes and the second shrinks it by
    // 20−8=12. So `want.size()-3`, taken before any edit runs, still names the last three bytes.
    struct Edit { std::uint64_t at; std::size_t length; const char* with; } edits[] = {
        {4, 1, "wider by four"}, {10, 20, "narrower"}, {want.size() - 3, 3, "at the end"}, {7, 0, "inserted"},
        {0, 6, ""}};
    for (const auto& e : edits) {
      ASSERT_TRUE(file.replace(e.at, e.length, e.with));
      want.replace(e.at, e.length, e.with);
      EXPECT_EQ(file.size(), want.size());
    }
    // The range is refused because it starts at size−2 and runs for 3 bytes, ending at size+1.
    EXPECT_FALSE(file.replace(want.size() - 2, 3, "x")) << "beyond the end";
    EXPECT_EQ(t.read("层.DWG"), "old");
  }
  // Destruction without a commit leaves the old bytes, and only the target remains in the folder.
  EXPECT_EQ(t.read("层.DWG"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1) << "the temporary file went";

  want.clear();
  os::FileReplacement file(target);
  for (int i = 0; i < 300000; ++i) want += std::to_string(i) + "\n";
  // Splitting the append at byte 1000 checks that pieces join in order.
  ASSERT_TRUE(file.append(std::string_view(want).substr(0, 1000)));
  ASSERT_TRUE(file.append(std::string_view(want).substr(1000)));
  ASSERT_TRUE(file.replace(2, 1, "two"));
  want.replace(2, 1, "two");
  ASSERT_TRUE(file.commit()) << os::lastError();
  EXPECT_TRUE(t.read("层.DWG") == want);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);
}

// Input given by the user is read whole up to a bound; a folder and an input
// with no end are refused with the reason.
TEST_F(Files, InputIsReadWithABound) {
  t.write("s.scr", std::string(1000, 'x'));
  // A limit equal to the file's length is accepted, while 999 below is refused.
  EXPECT_EQ(os::readInput(t.path() / "s.scr", 1000).value(), std::string(1000, 'x'));
  struct Case { std::filesystem::path file; size_t limit; const char* reason; } cases[] = {
      {t.path() / "s.scr", 999, "holds more than 999 bytes"},
      {"/dev/zero", std::size_t(1) << 20, "/dev/zero is a device, not a file"},
      {t.path(), 1000, "is a folder"},
      {t.path() / "missing.scr", 1000, "No such file"},
      {"/dev/null", 1000, "/dev/null is a device, not a file"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(os::readInput(c.file, c.limit).has_value()) << c.file;
    EXPECT_NE(os::lastError().find(c.reason), std::string::npos) << os::lastError();
  }
  // Standard input with no end stops at the bound.
  const int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  // Reading a descriptor to /dev/zero never meets an end, so it stops at 1<<20 bytes and reports
  // that bound as 1 MB.
  EXPECT_FALSE(os::readInputFrom(zero, "standard input", std::size_t(1) << 20).has_value());
  ::close(zero);
  EXPECT_EQ(os::lastError(), "standard input holds more than 1 MB");
}

TEST_F(Files, TheTemporaryFolderIsAFolder) { EXPECT_TRUE(os::isDirectory(os::tempDirectory())); }

TEST(LocalTime, RealAndFixed) {
  os::LocalTime now = os::localTime();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.dayOfWeek >= 0 && now.dayOfWeek <= 6);
  // Among the initialisers, 2024 is the year and 7 is the minute, as the checks below show.
  os::LocalTime fixed{2024, 3, 5, 14, 7, 9, 0, 2};
  os::setFixedLocalTime(fixed);
  EXPECT_EQ(os::localTime().minute, 7);
  EXPECT_EQ(os::localTime().year, 2024);
  // Passing `nullopt` returns `localTime` to the real clock.
  os::setFixedLocalTime(std::nullopt);
  EXPECT_GE(os::localTime().year, 2020);
}

}  // namespace
