// What the benchmarks that run cadhost on copies of the demo share: their
// command line, and a fresh copy of the built demo installation and project
// with a floor drawing of their own as 1层.DWG.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kivbench {

// [--reps R] [--sizes N1,N2,...] [--keep]; false, after printing the usage,
// for anything else.
inline bool parseArgs(int argc, char** argv, int& reps, std::vector<int>& sizes, bool& keep) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
      sizes.clear();
      std::stringstream in(argv[++i]);
      for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::stoi(item));
    } else if (!std::strcmp(argv[i], "--keep")) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--reps R] [--sizes N1,N2,...] [--keep]\n", argv[0]);
      return false;
    }
  }
  return !sizes.empty();
}

// Replaces root/suite and root/projects with copies of the build's suite and
// demo project, the floor drawing copied over the project's 1层.DWG.
inline void freshDemoCopy(const std::filesystem::path& build, const std::filesystem::path& root,
                          const std::filesystem::path& floor) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(root / "suite", ec);
  fs::remove_all(root / "projects", ec);
  fs::create_directories(root / "projects");
  fs::copy(build / "suite", root / "suite", fs::copy_options::recursive);
  fs::copy(build / "demo" / "示例工程", root / "projects" / "示例工程", fs::copy_options::recursive);
  fs::copy_file(floor, root / "projects" / "示例工程" / "1层.DWG", fs::copy_options::overwrite_existing);
}

// Runs the build's cadhost on the copy under root with a script, in the
// folder cwd, its output in the log: the wall time and cadhost's processor
// time (user and system) in seconds, and where asked its user and system
// times apart and its peak resident memory in MB; false when cadhost failed. cadhost loads the build's own
// libraries, whichever build folder the modules were linked in.
inline bool timeCadhost(const std::filesystem::path& build, const std::filesystem::path& root,
                        const std::filesystem::path& script, const std::filesystem::path& log,
                        const std::filesystem::path& cwd, double& wall, double& cpu, double* peakMB = nullptr,
                        double* userSeconds = nullptr, double* systemSeconds = nullptr) {
  const std::string cadhost = (build / "bin" / "cadhost").string();
  const std::string lib = (build / "lib").string();
  const std::string suite = (root / "suite").string(), projects = (root / "projects").string();
  // The files the runs before this one wrote go to disk first: otherwise
  // their write-back lands on whichever run comes next, as system time that
  // swings several times over between rounds.
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    FILE* out = std::fopen(log.c_str(), "w");
    if (!out) _exit(127);
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
    setenv("LD_LIBRARY_PATH", lib.c_str(), 1);
    execl(cadhost.c_str(), cadhost.c_str(), "--suite", suite.c_str(), "--projects", projects.c_str(), "--project",
          "示例工程", "--script", script.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double user = double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec);
  const double system = double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
  cpu = user + system;
  if (userSeconds) *userSeconds = user;
  if (systemSeconds) *systemSeconds = system;
  if (peakMB) *peakMB = double(usage.ru_maxrss) / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kivbench
