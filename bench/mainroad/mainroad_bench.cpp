// The main road through cadhost on a designer's floor of 8,000, 40,000 and
// 80,000 labelled pipe runs (make_floor.py draws it): open the floor, convert
// its supply and drainage runs (PipeConv over a window of the whole floor,
// numbers read from the labels) and save, rebuild every component
// (GjRebuildAll) and save, and take the quantities off (ZebTotalAll).
//
// Each size runs four scripts, each one step longer than the one before, on
// a fresh copy of the demo installation and project with the floor drawn as
// 1层.DWG; a step's time is the difference between the script that ends with
// it and the one before, so opening the floor (the first script alone) is
// what every later step is measured net of. The reference is a fifth script:
// open the converted drawing (as the conversion saved it) and save it, the
// plain reading and writing of the drawing the road works on; every step is
// shown as a ratio against it. A sixth script opens the project as the
// conversion left it (the converted drawing and the floor tables it wrote)
// and runs GjRebuildAll and .save alone: its peak memory is the rebuild's
// own, apart from what the conversion in the same process left behind.
//
// Every script is run --reps times (default 3), the rounds interleaving
// sizes, builds, the reference and the scripts, so that the load of a shared
// machine falls on all of them alike; the median of each is kept, and the
// spread (largest over least) is shown beside it. The same table follows for
// cadhost's processor time (user and system), which the load of other
// programs disturbs less than the wall time, then for its user and its
// system time apart, and each step's share of system time in its processor
// time: the kernel's part, mostly clearing the fresh pages a step touches.
// The peak resident memory of the reference and of the rebuild's script
// close the report; with a second build, each step's times against the
// first build's, as ratios of the medians.
//
//   bench_mainroad [--reps R] [--sizes 8000,40000,80000] [--build DIR]... [--keep]
//
// --build runs the installation of another build folder (its bin, lib, suite
// and demo) as well, alternating with this one, to compare two builds in one
// session; each gets its own tables. --keep leaves the sandbox folders (their
// paths are printed) to run a script again by hand, e.g. under perf; the
// last script run in each is the whole road.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../cadhost_bench.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KIV_SOURCE_DIR;

// The rooms are 12 x 9 m on a square grid (see make_floor.py); the window
// takes the whole floor with a margin.
std::string wholeFloorWindow(int runs) {
  const int rooms = (runs + 9) / 10;
  int cols = 1;
  while (cols * cols < rooms) ++cols;
  const int rows = (rooms + cols - 1) / cols;
  return "-1000,-1000 " + std::to_string(cols * 12000 + 1000) + "," + std::to_string(rows * 9000 + 1000);
}

const char* const kOpen = ".combo 楼层 1层\nKivSwitchFloor\n";

// The conversion: the whole floor as the area, then the supply runs (one
// piece of the first room picked: a pick gathers the lines and polylines of
// its layer) and the drainage runs (the same), all numbered from their
// labels.
std::string convertScript(int runs) {
  return "PipeConv\n"
         ".click 221\n"
         ".window " + wholeFloorWindow(runs) + "\n"
         "\n"
         ".click 1\n"
         ".select 224 给水管\n"
         ".set 225 自动识别\n"
         ".set 200 2800\n"
         ".set 201 2800\n"
         ".click 364\n"
         ".pick 1500,3400\n"
         ".rclick\n"
         ".select 224 污水管\n"
         ".set 225 自动识别\n"
         ".set 200 -400\n"
         ".set 201 -400\n"
         ".click 364\n"
         ".pick 9000,6000\n"
         ".rclick\n"
         ".click 366\n"
         ".expect 转换结束\n"
         ".save\n";
}

// Scripts 0..3 run the first 1..4 steps; script 4 is the reference, script
// 5 the rebuild alone on the converted project.
const char* const kScriptNames[] = {"open",      "PipeConv+save", "GjRebuildAll+save", "ZebTotalAll",
                                    "reference", "rebuild alone"};
constexpr int kSteps = 4;
constexpr int kReference = kSteps;
constexpr int kRebuildAlone = kSteps + 1;
constexpr int kScripts = kSteps + 2;

std::string script(int runs, int index) {
  if (index == kReference) return std::string(kOpen) + ".save\n";
  if (index == kRebuildAlone) return std::string(kOpen) + "GjRebuildAll\n.save\n";
  std::string s = kOpen;
  if (index >= 1) s += convertScript(runs);
  if (index >= 2) s += "GjRebuildAll\n.save\n";
  if (index >= 3) s += "ZebTotalAll\n";
  return s;
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct Sample {
  double wall = 0, cpu = 0, peakMB = 0, user = 0, sys = 0;
};

// One build's installation on one size's floor: a sandbox of its own, a
// fresh copy of the installation and project for every run.
struct Sandbox {
  fs::path build, root, floor;
  int runs = 0;

  // The project as the script of `index` starts it: the drawn floor, for
  // the reference the floor as the conversion saved it, for the rebuild
  // alone the whole project as the conversion left it.
  void freshCopy(int index) const {
    kivbench::freshDemoCopy(build, root, index == kReference ? root / "converted.dwg" : floor);
    if (index == kRebuildAlone) {
      const fs::path project = root / "projects" / "示例工程";
      fs::remove_all(project);
      fs::copy(root / "converted-project", project, fs::copy_options::recursive);
    }
  }
  // Runs a script on a fresh copy: wall and processor time in seconds and
  // cadhost's peak resident memory. Stops the benchmark when cadhost fails.
  Sample time(int index) const {
    freshCopy(index);
    const fs::path scr = root.parent_path() / ("script" + std::to_string(index) + ".scr");
    const fs::path log = root / ("script" + std::to_string(index) + ".log");
    Sample s;
    if (!kivbench::timeCadhost(build, root, scr, log, fs::current_path(), s.wall, s.cpu, &s.peakMB, &s.user,
                                 &s.sys)) {
      std::fprintf(stderr, "cadhost failed on %d runs, script %s; its output: %s\n", runs, kScriptNames[index],
                   log.c_str());
      std::exit(1);
    }
    return s;
  }
  // The converted drawing the reference opens: a run of the conversion,
  // which also warms the caches before the rounds.
  void prepare() {
    fs::create_directories(root);
    time(1);
    fs::copy_file(root / "projects" / "示例工程" / "1层.DWG", root / "converted.dwg",
                  fs::copy_options::overwrite_existing);
    std::error_code ec;
    fs::remove_all(root / "converted-project", ec);
    fs::copy(root / "projects" / "示例工程", root / "converted-project", fs::copy_options::recursive);
  }
};

// One size: the floor drawing and the scripts made once, a sandbox per build.
struct Floor {
  int runs = 0;
  fs::path root;
  std::vector<Sandbox> boxes;

  void make(const std::vector<fs::path>& builds) {
    std::string tmpl = (fs::temp_directory_path() / ("kiv-bench-mainroad-" + std::to_string(runs) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    run("/usr/bin/python3 " + quoted(kSource / "bench" / "mainroad" / "make_floor.py") + " " + std::to_string(runs) +
        " " + quoted(root / "floor.dwg"));
    for (int i = 0; i < kScripts; ++i)
      std::ofstream(root / ("script" + std::to_string(i) + ".scr")) << script(runs, i);
    for (size_t b = 0; b < builds.size(); ++b) {
      boxes.push_back(Sandbox{builds[b], root / ("build" + std::to_string(b)), root / "floor.dwg", runs});
      boxes.back().prepare();
    }
  }
  void remove() const {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

std::vector<int> parseSizes(const char* text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::stoi(item));
  return sizes;
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

// times[f][b][i]: every round's figure of script i, build b, floor f.
using Times = std::vector<std::vector<std::vector<std::vector<double>>>>;

// The table of one measure for one build: each step's net time (the median
// of the script that ends with it less that of the script before; the open
// alone for the first) with the spread of its script's rounds, its ratio to
// the reference of the same size, the growth from each size to the next and,
// for three sizes or more, from the first to the last; then the road (the steps after the open) and the reference.
void report(const char* title, const std::vector<Floor>& floors, const Times& times, size_t b) {
  const size_t nf = floors.size();
  std::vector<std::vector<double>> net(nf, std::vector<double>(kScripts));
  std::vector<double> ref(nf);
  for (size_t f = 0; f < nf; ++f) {
    const auto& t = times[f][b];
    ref[f] = median(t[kReference]);
    for (int s = 0; s < kSteps; ++s) net[f][s] = median(t[s]) - (s == 0 ? 0 : median(t[s - 1]));
  }
  std::printf("\n%s, %s\n%-18s", title, floors.front().boxes[b].build.c_str(), "step");
  for (const Floor& fl : floors) std::printf("  %8d runs: s (spread) / ref", fl.runs);
  for (size_t f = 1; f < nf; ++f) std::printf("  growth %d/%d", floors[f].runs, floors[f - 1].runs);
  if (nf > 2) std::printf("  growth %d/%d", floors.back().runs, floors.front().runs);
  std::printf("\n");
  auto row = [&](const char* name, auto netOf, auto spreadOf) {
    std::printf("%-18s", name);
    for (size_t f = 0; f < nf; ++f)
      std::printf("  %11.3f s (x%.2f) %6.2fx", netOf(f), spreadOf(f), netOf(f) / ref[f]);
    for (size_t f = 1; f < nf; ++f) std::printf("  %15.2fx", netOf(f) / netOf(f - 1));
    if (nf > 2) std::printf("  %15.2fx", netOf(nf - 1) / netOf(0));
    std::printf("\n");
  };
  auto spread = [&](size_t f, int s) {
    const auto& t = times[f][b][s];
    return *std::max_element(t.begin(), t.end()) / *std::min_element(t.begin(), t.end());
  };
  for (int s = 0; s < kSteps; ++s)
    row(kScriptNames[s], [&](size_t f) { return net[f][s]; }, [&](size_t f) { return spread(f, s); });
  row("road (net of open)", [&](size_t f) { return net[f][1] + net[f][2] + net[f][3]; },
      [&](size_t f) { return spread(f, kSteps - 1); });
  row(kScriptNames[kReference], [&](size_t f) { return ref[f]; }, [&](size_t f) { return spread(f, kReference); });
  // The rebuild alone net of the reference: GjRebuildAll and the save of
  // the rebuilt drawing over that of the converted one.
  row("rebuild alone-ref", [&](size_t f) { return median(times[f][b][kRebuildAlone]) - ref[f]; },
      [&](size_t f) { return spread(f, kRebuildAlone); });
}

// Each step's system time as a share of its processor time (the medians of
// its script and the one before, net).
void reportSystemShare(const std::vector<Floor>& floors, const Times& cpu, const Times& sys, size_t b) {
  std::printf("\nsystem time / processor time, %s\n%-18s", floors.front().boxes[b].build.c_str(), "step");
  for (const Floor& fl : floors) std::printf("  %8d runs", fl.runs);
  std::printf("\n");
  auto net = [&](const Times& t, size_t f, int s) {
    return median(t[f][b][s]) - (s == 0 ? 0 : median(t[f][b][s - 1]));
  };
  for (int s = 0; s < kSteps; ++s) {
    std::printf("%-18s", kScriptNames[s]);
    for (size_t f = 0; f < floors.size(); ++f) {
      const double c = net(cpu, f, s);
      std::printf("  %12.1f%%", c > 0 ? 100.0 * net(sys, f, s) / c : 0.0);
    }
    std::printf("\n");
  }
  std::printf("%-18s", kScriptNames[kReference]);
  for (size_t f = 0; f < floors.size(); ++f)
    std::printf("  %12.1f%%", 100.0 * median(sys[f][b][kReference]) / median(cpu[f][b][kReference]));
  std::printf("\n");
}

// Build b against the first build: each step's net wall, processor, user
// and system time (medians of the same alternating rounds) as a ratio.
void reportAgainst(const std::vector<Floor>& floors, const std::vector<const Times*>& measures, size_t b) {
  std::printf("\n%s against %s (ratio of the medians; wall, processor, user, system)\n%-18s",
              floors.front().boxes[b].build.c_str(), floors.front().boxes[0].build.c_str(), "step");
  for (const Floor& fl : floors) std::printf("  %30d runs", fl.runs);
  std::printf("\n");
  auto net = [&](const Times& t, size_t f, size_t build, int s) {
    return median(t[f][build][s]) - (s == 0 ? 0 : median(t[f][build][s - 1]));
  };
  auto row = [&](const char* name, auto value) {
    std::printf("%-18s", name);
    for (size_t f = 0; f < floors.size(); ++f) {
      std::printf("  ");
      for (size_t m = 0; m < measures.size(); ++m) {
        const double other = value(*measures[m], f, size_t(0));
        std::printf(" %6.3fx", other > 0 ? value(*measures[m], f, b) / other : 0.0);
      }
    }
    std::printf("\n");
  };
  for (int s = 0; s < kSteps; ++s)
    row(kScriptNames[s], [&](const Times& t, size_t f, size_t build) { return net(t, f, build, s); });
  row("road (net of open)", [&](const Times& t, size_t f, size_t build) {
    return net(t, f, build, 1) + net(t, f, build, 2) + net(t, f, build, 3);
  });
  row(kScriptNames[kReference],
      [&](const Times& t, size_t f, size_t build) { return median(t[f][build][kReference]); });
}

void reportMemory(const std::vector<Floor>& floors, const Times& peak, size_t b) {
  std::printf("\npeak resident memory (MB), %s\n", floors.front().boxes[b].build.c_str());
  for (size_t f = 0; f < floors.size(); ++f) {
    const double ref = median(peak[f][b][kReference]), rebuild = median(peak[f][b][2]),
                 alone = median(peak[f][b][kRebuildAlone]), converted = median(peak[f][b][1]);
    std::printf("  %8d runs: reference %.0f, up to PipeConv %.0f (%.2fx), up to GjRebuildAll %.0f (%.2fx), "
                "rebuild alone %.0f (%.2fx), whole road %.0f\n",
                floors[f].runs, ref, converted, converted / ref, rebuild, rebuild / ref, alone, alone / ref,
                median(peak[f][b][kSteps - 1]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  bool keep = false;
  std::vector<int> sizes{8000, 40000, 80000};
  std::vector<fs::path> builds{KIV_BINARY_DIR};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc)
      sizes = parseSizes(argv[++i]);
    else if (!std::strcmp(argv[i], "--build") && i + 1 < argc)
      builds.push_back(fs::absolute(argv[++i]));
    else if (!std::strcmp(argv[i], "--keep"))
      keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--reps R] [--sizes N1,N2,...] [--build DIR]... [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) return 2;
  std::vector<Floor> floors;
  for (int n : sizes) {
    floors.push_back(Floor{n, {}, {}});
    floors.back().make(builds);
  }
  Times wall(floors.size(), std::vector<std::vector<std::vector<double>>>(
                                builds.size(), std::vector<std::vector<double>>(kScripts))),
      cpu = wall, peak = wall, user = wall, sys = wall;
  // The reference first in each round, so that a kept sandbox ends with the
  // whole road. The builds take turns in going first: a run that starts
  // right after another one freed its memory gets pages the kernel hands
  // out cheaply, while the first of a pair pays for fresh ones, which on
  // some virtual machines costs several times the work of the step. Each
  // build goes first in turn (with three builds or more, taking turns
  // between the ends only would leave the middle ones never first).
  const int order[] = {kReference, kRebuildAlone, 0, 1, 2, 3};
  for (int r = 0; r < reps; ++r)
    for (size_t f = 0; f < floors.size(); ++f)
      for (int i : order)
        for (size_t k = 0; k < builds.size(); ++k) {
          const size_t b = (k + size_t(r)) % builds.size();
          const Sample s = floors[f].boxes[b].time(i);
          wall[f][b][i].push_back(s.wall);
          cpu[f][b][i].push_back(s.cpu);
          peak[f][b][i].push_back(s.peakMB);
          user[f][b][i].push_back(s.user);
          sys[f][b][i].push_back(s.sys);
          std::fprintf(stderr, "round %d: %d runs, build %zu, %s: %.3f s (user %.3f s, system %.3f s, %.0f MB)\n",
                       r + 1, floors[f].runs, b, kScriptNames[i], s.wall, s.user, s.sys, s.peakMB);
        }
  for (size_t b = 0; b < builds.size(); ++b) {
    report("wall time", floors, wall, b);
    report("processor time", floors, cpu, b);
    report("user time", floors, user, b);
    report("system time", floors, sys, b);
    reportSystemShare(floors, cpu, sys, b);
    reportMemory(floors, peak, b);
  }
  for (size_t b = 1; b < builds.size(); ++b) reportAgainst(floors, {&wall, &cpu, &user, &sys}, b);
  for (const Floor& fl : floors) {
    if (keep)
      std::printf("kept: %s\n", fl.root.c_str());
    else
      fl.remove();
  }
  return 0;
}
