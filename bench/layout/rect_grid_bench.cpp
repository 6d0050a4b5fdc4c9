// A rectangle of lamps laid in one go as LightRect lays them (the figure,
// component data, duplicate check and 3D refresh of each), 10 x 10, 50 x 50
// and 100 x 100 in the same 6 m square: the lamps grow denser with the
// count, and each new one is checked for a duplicate in its place. The time
// must grow in proportion to the count: compare the per_lamp figures (100 x
// 100 within 150 times the time of 10 x 10).
#include <benchmark/benchmark.h>

#include "bench/layout/demo_sandbox.h"
#include "module/model/current_gj.h"
#include "module/model/rect_fan_layout.h"

namespace {

kivbench::DemoSandbox& sandbox() {
  static kivbench::DemoSandbox box("rect_grid");
  static bool shown = [] {
    box.showFloor(L"1层");
    return true;
  }();
  (void)shown;
  return box;
}

void BM_LightRect(benchmark::State& state) {
  sandbox();
  const int side = int(state.range(0));
  std::vector<geom::Point3d> positions;
  RectGridPositions({0, 0, 0}, {6000, 6000, 0}, side, side, 0, 0, positions);
  for (auto _ : state) {
    state.PauseTiming();
    kivbench::freshDrawing();
    g_curPointGj = CurrentGj{};
    state.ResumeTiming();
    PlacePointGjGrid(L"点状灯具", L"D1", positions, 2800);
  }
  state.counters["per_lamp"] = benchmark::Counter(double(state.iterations()) * side * side,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LightRect)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
