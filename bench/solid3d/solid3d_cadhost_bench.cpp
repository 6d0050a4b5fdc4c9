// The 3D model of a floor through cadhost, as a user meets its cost: floors
// of N straight runs, N arc runs (quarter circles of 1500), N climbing arc
// runs (the same arcs ending 100, 150 or 200 lower than they start) and N
// fitted L runs (two pipes, their elbow and a cap at either free end), each opened,
// built (KivSolid3d), then drawn (.render at 800 x 600 and at 80 x 60) or
// saved (.saveas).
//
// Every floor is a fresh copy of the demo installation and project with the
// floor drawn as 1层.DWG (made here, with the pipes' number J1 of the demo's
// component table). A step's time is the script that ends with it less the
// script that only opens the floor in the same round. The rounds interleave
// floors and scripts so that the load of a shared machine falls on all of
// them alike; each figure is the median of its rounds, in wall time and in cadhost's
// processor time (user and system), which the load of other programs
// disturbs less. Beside the times: each kind against
// the straight runs of the same N, the growth from the first N to the last,
// and the bytes each twin adds to the saved drawing.
//
//   bench_solid3d_cadhost [--reps R] [--sizes 300,1500] [--build DIR]... [--keep]
//
// --build runs the installation of another build folder (its bin, lib, suite
// and demo) on the same floors as well, alternating with this one, to compare
// two builds in one session; each gets its own tables.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../cadhost_bench.h"
#include "module/model/special_data.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/tables.h"
#include "platform/editor/editor.h"

namespace {

namespace fs = std::filesystem;
using geom::Point3d;
using geom::Vector3d;


enum Kind { kStraight, kArc, kClimbingArc, kFittedL, kKinds };
const char* const kKindNames[] = {"straight", "arc", "climb arc", "fitted L"};

enum Step { kOpen, kBuild3d, kRender, kRenderSmall, kSave, kSavePlan, kSteps };
const char* const kStepNames[] = {"open", "KivSolid3d", "+ .render 800x600", "+ .render 80x60", "+ .saveas",
                                  "plan .saveas"};

std::string script(Step s) {
  std::string t = ".combo 楼层 1层\nKivSwitchFloor\n";
  if (s == kSavePlan) return t + ".saveas plan.dxf\n";
  if (s == kOpen) return t;
  t += "KivSolid3d\n";
  if (s == kRender) t += ".render big.png 800 600\n";
  if (s == kRenderSmall) t += ".render small.png 80 60\n";
  if (s == kSave) t += ".saveas model.dxf\n";
  return t;
}

void primary(cad::ObjectId id, const std::wstring& number) {
  StringArray attrs{GetHandleText(id), L"主键"};
  SetGjXdataLines(id, number, attrs, nullptr);
}

// The floor of n runs of a kind, saved as a drawing file; answers the
// number of components that get a twin.
int drawFloor(Kind kind, int n, const fs::path& file) {
  ed::resetEditor();
  cad::Database& db = *ed::curDatabase();
  for (const wchar_t* name : {L"sys$管道弯头", L"sys$管道堵头"}) {
    cad::ObjectPtr<cad::BlockTable> t(db.blockTableId(), cad::OpenMode::ForWrite);
    auto rec = std::make_unique<cad::BlockRecord>();
    rec->setName(name);
    t->add(std::move(rec));
  }
  for (const wchar_t* layer : {L"给水管", L"管道弯头", L"管道堵头"}) GetOrCreateLayer(layer, nullptr);
  auto fitting = [&](const Point3d& at, const wchar_t* type, StringArray arms) {
    cad::ObjectId id =
        InsertBlockRef(std::wstring(L"sys$") + type, at, 0, cad::Scale3d{}, Vector3d(0, 0, 1), type, nullptr);
    primary(id, std::wstring(type) + L"-32");
    SetXdataLines(id, L"图形参数", arms, nullptr);
    return id;
  };
  auto pipe = [&](const Point3d& a, const Point3d& b, double bulge, const std::vector<cad::ObjectId>& fittings,
                  double drop = 0) {
    cad::ObjectId p = AddPolyline({a, b}, {bulge, 0}, false, 0, L"给水管", nullptr);
    primary(p, L"J1");
    std::wstring k = L"斜管";
    double z = 2800, end = z - drop;
    SetGjSpecial(nullptr, &k, p, &z, &end);
    StringArray links;
    for (cad::ObjectId id : fittings) links.push_back(GetHandleText(id));
    if (!links.empty()) SetXdataLines(p, L"管件", links, nullptr);
  };
  const int cols = int(std::ceil(std::sqrt(double(n))));
  for (int i = 0; i < n; ++i) {
    const double x = (i % cols) * 5000.0, y = (i / cols) * 5000.0;
    switch (kind) {
      case kStraight: pipe({x, y, 0}, {x + 3000, y, 0}, 0, {}); break;
      case kArc: pipe({x, y, 0}, {x + 1500, y + 1500, 0}, std::tan(M_PI / 8), {}); break;
      case kClimbingArc: pipe({x, y, 0}, {x + 1500, y + 1500, 0}, std::tan(M_PI / 8), {}, 100 + 50 * (i % 3)); break;
      case kFittedL: {
        cad::ObjectId e = fitting({x + 3000, y, 2800}, L"管道弯头", {L"-1,0,0,32", L"0,1,0,32"});
        cad::ObjectId c0 = fitting({x, y, 2800}, L"管道堵头", {L"1,0,0,32"});
        cad::ObjectId c1 = fitting({x + 3000, y + 3000, 2800}, L"管道堵头", {L"0,-1,0,32"});
        pipe({x, y, 0}, {x + 3000, y, 0}, 0, {c0, e});
        pipe({x + 3000, y, 0}, {x + 3000, y + 3000, 0}, 0, {e, c1});
        break;
      }
      case kKinds: break;
    }
  }
  if (db.saveAs(file) != cad::Status::Ok) {
    std::fprintf(stderr, "cannot save %s\n", file.c_str());
    std::exit(1);
  }
  return kind == kFittedL ? 5 * n : n;
}

struct Floor {
  Kind kind;
  int runs = 0, twins = 0;
  fs::path root;

  void make() {
    std::string tmpl = (fs::temp_directory_path() / "kiv-bench-solid3d-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    twins = drawFloor(kind, runs, root / "floor.dwg");
    for (int s = 0; s < kSteps; ++s) std::ofstream(root / ("step" + std::to_string(s) + ".scr")) << script(Step(s));
  }
  // The wall time and processor time of a script on a fresh copy of a
  // build's installation, run in the floor's folder.
  std::pair<double, double> time(const fs::path& build, Step s) const {
    kivbench::freshDemoCopy(build, root, root / "floor.dwg");
    const fs::path scr = root / ("step" + std::to_string(int(s)) + ".scr"), log = root / "cadhost.log";
    double seconds = 0, cpu = 0;
    if (!kivbench::timeCadhost(build, root, scr, log, root, seconds, cpu)) {
      std::fprintf(stderr, "cadhost of %s failed on %d %s runs, script %s; its output: %s\n", build.c_str(), runs,
                   kKindNames[kind], kStepNames[s], log.c_str());
      std::exit(1);
    }
    return {seconds, cpu};
  }
  std::uintmax_t bytes(const char* name) const {
    std::error_code ec;
    const auto n = fs::file_size(root / name, ec);
    return ec ? 0 : n;
  }
};

double median(std::vector<double> t);

// The table of one measure: each step's median net of opening the floor,
// against the straight runs of the same N, with the bytes per twin; then the
// growth from the first N to the last.
void report(const char* title, const std::vector<Floor>& floors, const std::vector<std::vector<std::vector<double>>>& times,
            const std::vector<int>& sizes, int reps, const std::vector<std::uintmax_t>& modelBytes,
            const std::vector<std::uintmax_t>& planBytes) {
  std::vector<std::vector<double>> net(floors.size(), std::vector<double>(kSteps));
  for (size_t f = 0; f < floors.size(); ++f)
    for (int s = 0; s < kSteps; ++s)
      if (s == kOpen) {
        net[f][std::size_t(s)] = median(times[f][std::size_t(s)]);
      } else {
        // Each round's step less the same round's opening: a change of the
        // machine's load between rounds falls on both.
        std::vector<double> d;
        for (size_t r = 0; r < times[f][std::size_t(s)].size(); ++r)
          d.push_back(times[f][std::size_t(s)][r] - times[f][kOpen][r]);
        net[f][std::size_t(s)] = median(d);
      }
  std::printf("\n%s: median of %d rounds, net of opening the floor (seconds; x: against straight runs of the same N)\n",
              title, reps);
  std::printf("%-6s %-9s", "N", "kind");
  for (int s = 0; s < kSteps; ++s) std::printf(" %20s", kStepNames[s]);
  std::printf(" %14s\n", "bytes/twin");
  for (size_t f = 0; f < floors.size(); ++f) {
    const size_t straight = f - size_t(floors[f].kind);
    std::printf("%-6d %-9s", floors[f].runs, kKindNames[floors[f].kind]);
    for (int s = 0; s < kSteps; ++s) {
      const double t = net[f][std::size_t(s)], ref = net[straight][std::size_t(s)];
      std::printf(" %10.3f (x%6.2f)", t, ref > 0 ? t / ref : 0.0);
    }
    const double perTwin = floors[f].twins > 0 ? (double(modelBytes[f]) - double(planBytes[f])) / floors[f].twins : 0;
    std::printf(" %14.0f\n", perTwin);
  }
  if (sizes.size() > 1) {
    std::printf("growth %d -> %d runs (x%.1f runs):\n", sizes.front(), sizes.back(), double(sizes.back()) / sizes.front());
    for (int k = 0; k < kKinds; ++k) {
      const size_t a = size_t(k), b = (sizes.size() - 1) * kKinds + size_t(k);
      std::printf("  %-9s", kKindNames[k]);
      for (int s = 1; s < kSavePlan; ++s)
        std::printf("  %s x%.1f", kStepNames[s],
                    net[a][std::size_t(s)] > 0 ? net[b][std::size_t(s)] / net[a][std::size_t(s)] : 0.0);
      std::printf("\n");
    }
  }
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  bool keep = false;
  std::vector<int> sizes{300, 1500};
  // --build DIR is taken out here; the rest is the benchmarks' common line.
  std::vector<fs::path> builds{KIV_BINARY_DIR};
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--build") && i + 1 < argc)
      builds.push_back(fs::absolute(argv[++i]));
    else
      rest.push_back(argv[i]);
  }
  if (!kivbench::parseArgs(int(rest.size()), rest.data(), reps, sizes, keep)) {
    std::fprintf(stderr, "  and [--build DIR]... to run another build's installation as well\n");
    return 2;
  }
  std::vector<Floor> floors;  // by size, then kind
  for (int n : sizes)
    for (int k = 0; k < kKinds; ++k) {
      floors.push_back(Floor{Kind(k), n, 0, {}});
      floors.back().make();
    }
  // wall[b][f][s], cpu[b][f][s]: every round of script s on floor f with build b.
  using Times = std::vector<std::vector<std::vector<double>>>;
  std::vector<Times> wall(builds.size(), Times(floors.size(), std::vector<std::vector<double>>(kSteps))), cpu = wall;
  using Bytes = std::vector<std::uintmax_t>;
  std::vector<Bytes> modelBytes(builds.size(), Bytes(floors.size())), planBytes = modelBytes;
  for (int r = 0; r < reps; ++r)
    for (int s = 0; s < kSteps; ++s)
      for (size_t f = 0; f < floors.size(); ++f)
        for (size_t b = 0; b < builds.size(); ++b) {
          const auto [w, c] = floors[f].time(builds[b], Step(s));
          wall[b][f][std::size_t(s)].push_back(w);
          cpu[b][f][std::size_t(s)].push_back(c);
          if (s == kSave) modelBytes[b][f] = floors[f].bytes("model.dxf");
          if (s == kSavePlan) planBytes[b][f] = floors[f].bytes("plan.dxf");
          std::fprintf(stderr, "round %d: build %zu, %d %s runs, %s: %.3f s (processor %.3f s)\n", r + 1, b,
                       floors[f].runs, kKindNames[floors[f].kind], kStepNames[s], w, c);
        }
  for (size_t b = 0; b < builds.size(); ++b) {
    std::printf("\n== %s\n", builds[b].c_str());
    for (const auto& [title, times] :
         {std::pair<const char*, const Times*>{"wall time", &wall[b]}, {"processor time", &cpu[b]}})
      report(title, floors, *times, sizes, reps, modelBytes[b], planBytes[b]);
  }
  for (const Floor& fl : floors) {
    std::error_code ec;
    if (keep)
      std::printf("kept: %s\n", fl.root.c_str());
    else
      fs::remove_all(fl.root, ec);
  }
  return 0;
}
