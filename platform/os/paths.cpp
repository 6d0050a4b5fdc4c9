// Windows-style paths on the POSIX file system.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/detail.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"

namespace fs = std::filesystem;

namespace os {

namespace {
bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// The name on disk of `comp` inside folder `dir`: the exact name when it
// exists, else the first (in byte order) whose name equals it ignoring case.
std::optional<std::string> findOnDisk(const fs::path& dir, const std::wstring& comp) {
  std::error_code ec;
  std::string exact = toUtf8(comp);
  if (fs::exists(dir / exact, ec)) return exact;
  std::optional<std::string> best;
  // An error opening or reading the folder ends the loop, which then answers nullopt.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // When several names match ignoring case, the smallest in byte order wins.
    if (iequals(fromUtf8(name), comp) && (!best || name < *best)) best = name;
  }
  return best;
}
}  // namespace

// Splits the path on either separator and drops empty components, so "a\\\\b" gives two. A drive
// letter or a leading separator makes the result rooted at "/". Components are matched against the
// disk one by one until one is missing. For example, "C:\\Foo\\bar" with only "/foo" on disk gives
// "/foo/bar", where "bar" is looked up inside "/foo".
fs::path nativePath(std::wstring_view winPath) {
  std::vector<std::wstring> comps;
  size_t i = 0;
  bool absolute = false;
  // Drop a drive prefix "X:".
  if (winPath.size() >= 2 && winPath[1] == L':' &&
      ((winPath[0] >= L'A' && winPath[0] <= L'Z') || (winPath[0] >= L'a' && winPath[0] <= L'z'))) {
    i = 2;
    absolute = true;
  }
  if (i < winPath.size() && isSep(winPath[i])) absolute = true;
  while (i < winPath.size()) {
    while (i < winPath.size() && isSep(winPath[i])) ++i;
    size_t j = i;
    while (j < winPath.size() && !isSep(winPath[j])) ++j;
    if (j > i) comps.emplace_back(winPath.substr(i, j - i));
    i = j;
  }
  // Only an empty relative input gives an empty path; "C:" or "\\" gives "/".
  if (comps.empty() && !absolute) return {};

  fs::path base = absolute ? fs::path("/") : fs::path(".");
  std::vector<std::string> out;  // resolved components
  bool resolving = true;
  std::vector<bool> resolvedFlags;
  for (const auto& c : comps) {
    if (c == L".") continue;
    if (c == L"..") {
      // A ".." removes the previous component. On a rooted path, a ".." at the root is dropped; on
      // a relative one it is kept, so "..\\x" gives "../x".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        resolvedFlags.pop_back();
        // Resolution may go on once we are back inside resolved folders.
        resolving = resolvedFlags.empty() || resolvedFlags.back();
      } else if (!absolute) {
        out.push_back("..");
        // The kept ".." counts as resolved, so the next component is still looked up on disk,
        // inside "./..".
        resolvedFlags.push_back(true);
      }
      continue;
    }
    if (resolving) {
      fs::path dir = base;
      // The folder to search is rebuilt from the components kept so far, including any "..".
      for (const auto& o : out) dir /= o;
      if (auto name = findOnDisk(dir, c)) {
        out.push_back(*name);
        resolvedFlags.push_back(true);
        continue;
      }
      // Nothing below a missing folder can be found, so every later component is kept as given.
      resolving = false;
    }
    out.push_back(toUtf8(c));
    resolvedFlags.push_back(false);
  }
  fs::path result = absolute ? fs::path("/") : fs::path();
  for (const auto& o : out) result /= o;
  // A relative path whose components all cancel, such as "a\\..", becomes ".".
  if (result.empty()) result = ".";
  return result;
}

std::string nativePathUtf8(std::wstring_view winPath) { return nativePath(winPath).string(); }

std::wstring shownPath(std::wstring_view winPath) { return fromUtf8(nativePath(winPath).string()); }
std::wstring shownNativePath(const fs::path& p) { return fromUtf8(p.string()); }

std::optional<std::string> stickyOwnerOf(const fs::path& file) {
  struct stat st {}, dir {};
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // lstat reads the owner of a link itself, not of its target. Either stat failing answers
  // nullopt.
  if (::lstat(file.c_str(), &st) != 0 || ::stat(folder.c_str(), &dir) != 0) return std::nullopt;
  const uid_t me = ::geteuid();
  // Without the sticky bit, or for root, the file's owner or the folder's owner, nothing blocks
  // the move.
  if (!(dir.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || dir.st_uid == me) return std::nullopt;
  const struct passwd* pw = ::getpwuid(st.st_uid);
  // With no account entry for the owner, the numeric uid is named instead.
  return pw ? std::string(pw->pw_name) : "uid " + std::to_string(st.st_uid);
}

std::wstring stickyRefusalText(const fs::path& file, const std::string& owner) {
  const std::wstring who = fromUtf8(owner);
  return shownNativePath(file) + L"：它属于用户 " + who +
         L"，它所在的文件夹设有粘滞位，只有文件的主人或文件夹的主人能移动、替换或删除它：请用户 " + who +
         L" 删除或移走它(或由其本人执行此操作)";
}

std::wstring systemErrorWords(int sysErrno) {
  switch (sysErrno) {
    case 0: return {};
    case ENOSPC:
    case EDQUOT: return L"磁盘已满";
    case EACCES:
    case EPERM:
    case EROFS: return L"没有写入权限";
    default: return fromUtf8(std::strerror(sysErrno));
  }
}

// Only separators change; no drive letter is added, so "/tmp/a" gives "\\tmp\\a".
std::wstring windowsPath(const fs::path& p) {
  std::wstring w = fromUtf8(p.string());
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

std::wstring fileNameOf(std::wstring_view p) {
  size_t k = p.find_last_of(L"\\/");
  // A path ending in a separator has an empty file name.
  return std::wstring(k == std::wstring_view::npos ? p : p.substr(k + 1));
}

std::wstring directoryOf(std::wstring_view p) {
  size_t k = p.find_last_of(L"\\/");
  if (k == std::wstring_view::npos) return {};
  // A separator at the start is kept: "\\a" gives "\\" and not an empty folder.
  if (k == 0) return std::wstring(p.substr(0, 1));
  return std::wstring(p.substr(0, k));
}

std::wstring extensionOf(std::wstring_view p) {
  std::wstring name = fileNameOf(p);
  size_t k = name.find_last_of(L'.');
  // A name starting with its only dot, such as ".profile", has no extension. Otherwise the last
  // dot and what follows are returned: "a.tar.gz" gives ".gz".
  if (k == std::wstring::npos || k == 0) return {};
  return name.substr(k);
}

std::wstring programPath() {
  std::error_code ec;
  // On any error, such as no /proc, the answer is an empty string.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::wstring() : windowsPath(p);
}

std::wstring currentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::wstring() : windowsPath(p);
}

}  // namespace os
