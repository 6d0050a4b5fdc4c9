// cadhost's start-up against python3's: an empty script run by cadhost with
// no project (the host, its libraries and its heap), and with the demo
// project opened (its plug-ins loaded as well), each against
// `/usr/bin/python3 -c pass`, the rounds alternating the three programs so
// that the load of a shared machine falls on all alike. Prints each one's
// median wall time and its ratio to python3's. --build adds another build
// folder's cadhost (and demo) to the rounds, to compare two builds.
//
//   bench_startup [--reps R] [--build DIR]...   (default 41 rounds)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../cadhost_bench.h"

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

// The wall time of a program run with its output thrown away; negative when
// it failed.
double timeRun(const std::vector<std::string>& args, const std::string& libDir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    if (!null) _exit(127);
    dup2(fileno(null), 1);
    dup2(fileno(null), 2);
    if (!libDir.empty()) setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 41;
  std::vector<fs::path> builds{KIV_BINARY_DIR};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--build") && i + 1 < argc) {
      builds.push_back(fs::absolute(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--reps R] [--build DIR]...\n", argv[0]);
      return 2;
    }
  }
  std::string tmpl = (fs::temp_directory_path() / "kiv-bench-startup-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  const fs::path script = root / "empty.scr";
  std::ofstream(script).close();
  // The programs of a round: python3, then per build cadhost bare and with
  // the demo project (a copy of the build's own).
  std::vector<std::vector<std::string>> runs{{"/usr/bin/python3", "-c", "pass"}};
  std::vector<std::string> libs{""}, names{"python3 -c pass"};
  for (size_t b = 0; b < builds.size(); ++b) {
    const fs::path box = root / ("build" + std::to_string(b));
    kivbench::freshDemoCopy(builds[b], box, builds[b] / "demo" / "示例工程" / "1层.DWG");
    const std::string cadhost = (builds[b] / "bin" / "cadhost").string(), lib = (builds[b] / "lib").string();
    runs.push_back({cadhost, "--script", script.string()});
    runs.push_back({cadhost, "--suite", (box / "suite").string(), "--projects", (box / "projects").string(),
                    "--project", "示例工程", "--script", script.string()});
    libs.insert(libs.end(), {lib, lib});
    names.push_back("cadhost, empty script (" + builds[b].string() + ")");
    names.push_back("cadhost, demo project, empty script (" + builds[b].string() + ")");
  }
  const size_t n = runs.size();
  std::vector<std::vector<double>> times(n);
  bool ok = true;
  // Each round starts one further along the list, so none always goes first.
  for (int r = 0; r < reps && ok; ++r)
    for (size_t k = 0; k < n && ok; ++k) {
      const size_t i = (size_t(r) + k) % n;
      times[i].push_back(timeRun(runs[i], libs[i]));
      ok = times[i].back() > 0;
    }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  const double p = median(times[0]);
  std::printf("start-up, medians of %d alternating rounds\n", reps);
  for (size_t i = 0; i < n; ++i)
    std::printf("  %-70s %8.2f ms  %.2fx python3\n", names[i].c_str(), median(times[i]) * 1e3, median(times[i]) / p);
  return 0;
}
