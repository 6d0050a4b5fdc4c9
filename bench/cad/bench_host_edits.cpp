// The host's own editing commands over a drawing of 10,000 entities (lines,
// polylines, circles): MOVE, ROTATE, SCALE and MIRROR each take every
// entity by a crossing window, as a command typed at the idle prompt does,
// its closing line and its look at what it left included.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/commands.h"
#include "platform/editor/editor.h"
#include "platform/editor/input.h"

namespace {

ed::InputToken text(const std::wstring& s) {
  ed::InputToken t;
  t.text = s;
  return t;
}
ed::InputToken enter() {
  ed::InputToken t;
  t.kind = ed::TokenKind::Enter;
  return t;
}
ed::InputToken all() {
  ed::InputToken t;
  t.kind = ed::TokenKind::Crossing;
  t.p1 = geom::Point3d(-1e6, -1e6, 0);
  t.p2 = geom::Point3d(1e6, 1e6, 0);
  return t;
}

void makeDrawing(int n) {
  ed::resetEditor();
  cad::Database& db = *ed::curDatabase();
  for (int i = 0; i < n; ++i) {
    const double x = (i % 100) * 100.0, y = (i / 100) * 100.0;
    std::unique_ptr<cad::Entity> e;
    switch (i % 3) {
      case 0:
        e = std::make_unique<cad::Line>(geom::Point3d(x, y, 0), geom::Point3d(x + 50, y + 20, 0));
        break;
      case 1: {
        auto pl = std::make_unique<cad::Polyline>();
        for (unsigned k = 0; k < 4; ++k) pl->addVertexAt(k, geom::Point2d(x + 10.0 * k, y + (k % 2) * 10.0));
        e = std::move(pl);
        break;
      }
      default:
        e = std::make_unique<cad::Circle>(geom::Point3d(x, y, 0), geom::Vector3d(0, 0, 1), 15);
        break;
    }
    db.appendToModelSpace(std::move(e));
  }
}

void run(const std::wstring& command, std::initializer_list<ed::InputToken> input) {
  for (const auto& t : input) ed::inputQueue().push(t);
  ed::runCommand(command);
}

void BM_HostEdits(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  makeDrawing(n);
  for (auto _ : state) {
    run(L"MOVE", {all(), enter(), text(L"0,0"), text(L"10,10")});
    run(L"ROTATE", {all(), enter(), text(L"0,0"), text(L"90")});
    run(L"SCALE", {all(), enter(), text(L"0,0"), text(L"0.5")});
    run(L"MIRROR", {all(), enter(), text(L"0,0"), text(L"0,1"), text(L"Y")});
    // Back where it began, so that every round sees the same drawing.
    run(L"MIRROR", {all(), enter(), text(L"0,0"), text(L"0,1"), text(L"Y")});
    run(L"SCALE", {all(), enter(), text(L"0,0"), text(L"2")});
    run(L"ROTATE", {all(), enter(), text(L"0,0"), text(L"-90")});
    run(L"MOVE", {all(), enter(), text(L"0,0"), text(L"-10,-10")});
  }
  state.counters["entities"] = n;
}
BENCHMARK(BM_HostEdits)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
