// Two programs on one project through cadhost: a program run in the
// background with its output in a file, the project's files by their bytes,
// and what programs leave behind while they write.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/module/takeoff/cadhost_run.h"

namespace kivtest {

namespace fs = std::filesystem;

inline std::string textOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A cadhost run in the background, its output in a file. The lock wait is
// short and the temporary directory the sandbox's own.
struct Program {
  pid_t pid = -1;
  fs::path log;
  int status = -2;
  void start(const fs::path& root, const std::string& name, const std::string& script) {
    log = root / (name + ".out");
    std::ofstream(root / (name + ".scr")) << script;
    const std::string cmd = "KIV_LOCK_WAIT_MS=400 TMPDIR=" + quoted(root / "tmp") + " exec " +
                            kivtest::HostCommand(root, root / "projects", root / (name + ".scr")) + " > " + quoted(log) +
                            " 2>&1";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waits (at most a minute) until its output holds the text, or it ended.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
      if (textOf(log).find(text) != std::string::npos) return true;
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid = -1;
        return textOf(log).find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int finish() {
    if (pid > 0) {
      int st = 0;
      ::waitpid(pid, &st, 0);
      status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      pid = -1;
    }
    return status;
  }
  void kill() {
    if (pid > 0) ::kill(pid, SIGKILL);
    finish();
  }
  std::string out() const { return textOf(log); }
};

// The files of the project by their bytes (the tables by their records).
inline std::map<std::string, std::string> filesOf(const fs::path& project) {
  std::map<std::string, std::string> out = kivtest::TablesOf(project);
  for (const auto& e : fs::directory_iterator(project))
    if (e.is_regular_file() && e.path().extension() != ".DB") out[e.path().filename().string()] = textOf(e.path());
  return out;
}

// What programs leave behind while they write: lock and temporary files.
inline std::string workFilesIn(const fs::path& folder) {
  std::string found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".kivtmp") != std::string::npos || name.find(".kivlock") != std::string::npos ||
        name.find(".kivwork.") != std::string::npos || name.find(".DB.tmp") != std::string::npos ||
        (name.front() == '~' && name.ends_with(".lock")))
      found += name + " ";
  }
  return found;
}

// Lines on 1层 with a coordinate of their own.
inline const std::string kOnFloor1 = ".combo 楼层 1层\nKivSwitchFloor\n";
// A water pipe run of number J1 on it.
inline const std::string kLayJ1 =
    ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nLayPipe\n.palette 2800 2800\n3000,3000\n10500,3000\n10500,7500\n\n"
    ".esc\n";
// A through pipe of 给水管 J2 from 1000 to 9000 at 50000,20000, laid from
// 1层: it reaches 2层 and 3层, whose drawings and tables it rewrites.
inline const std::string kThroughPipeJ2 =
    ".combo 构件 给水管\n.combo 编号 J2\nThroughPipe\n"
    ".click 2213 给水管/J2\n.click 2214\n.click 2212 1 3\n.click 2212 1 3\n.set 2212 1000\n"
    ".click 2212 1 4\n.click 2212 1 4\n.set 2212 9000\n.click 1\n50000,20000\n\n";
inline std::string lineAt(const char* x) { return std::string("LINE\n") + x + ",0\n" + x + ",500\n\n"; }


}  // namespace kivtest
