/*
 * Registers two script directives that stall the host until a named file appears. .waitfile waits
 * at once; .holdwrite stores its path in g_writeGo under g_mutex and installs holdWrite as the
 * write hold, which reads that path and waits on it.
 */
#include "platform/host/hold_directives.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/editor/input.h"
#include "platform/os/os.h"

namespace host {

namespace {

std::mutex g_mutex;
std::filesystem::path g_writeGo;

void waitUntil(const std::filesystem::path& file, const char* what) {
  std::fprintf(stderr, "%s %s\n", what, file.string().c_str());
  std::fflush(stderr);
  std::error_code ec;
  // Polls every 10 ms at most 6000 times, about a minute, then returns whether or not the file
  // exists; an error from exists counts as absent.
  for (int i = 0; i < 6000 && !std::filesystem::exists(file, ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void holdWrite() {
  std::filesystem::path go;
  {
    std::lock_guard lock(g_mutex);
    // The path is copied under the lock so that the long wait holds no lock.
    go = g_writeGo;
  }
  waitUntil(go, "write held, waiting for");
}

bool oneFile(const ed::InputToken& t, std::wstring& error, std::filesystem::path& file) {
  if (t.args.empty()) {
    error = t.text + L" needs a file";
    return false;
  }
  std::wstring path;
  // Arguments are rejoined with single spaces, so "my" "file" gives "my file".
  for (size_t i = 0; i < t.args.size(); ++i) path += (i ? L" " : L"") + t.args[i];
  file = os::nativePath(path);
  return true;
}

}  // namespace

void registerHoldDirectives() {
  ed::registerDirective(L".waitfile", [](const ed::InputToken& t, std::wstring& error) {
    std::filesystem::path file;
    if (!oneFile(t, error, file)) return false;
    waitUntil(file, "waiting for");
    return true;
  });
  ed::registerDirective(L".holdwrite", [](const ed::InputToken& t, std::wstring& error) {
    std::filesystem::path file;
    if (!oneFile(t, error, file)) return false;
    {
      std::lock_guard lock(g_mutex);
      g_writeGo = file;
    }
    os::setWriteHold(holdWrite);
    return true;
  });
}

}  // namespace host
