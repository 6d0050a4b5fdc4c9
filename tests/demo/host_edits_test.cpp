// Editing the demo's first floor in the host, through the built cadhost on a
// fresh copy of the installation and project: COPY, MOVE, MIRROR and STRETCH
// of a run, a riser, a fixture and a duct, each measured and then taken back
// with U; a copied run through the commands that rebuild its original; a
// transparent valve inside a pipe run and inside a lamp layout taken back
// with the outer step; the support spacing typed into the dialog's grid.
// Drawings are read back with ezdxf, the quantity table with sqlite3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cadhost_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KIV_SOURCE_DIR;
using kivtest::quoted;
using kivtest::runShell;

std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One component entity of a saved drawing (drawing_facts.py).
struct Fact {
  std::string layer, handle, type, key, number, start;  // start: the 起点标高 or 标高 of its special data
  std::vector<std::pair<double, double>> points;
  bool at(double x, double y) const {
    for (const auto& [px, py] : points)
      if (std::abs(px - x) < 0.5 && std::abs(py - y) < 0.5) return true;
    return false;
  }
  double length() const {
    double l = 0;
    for (size_t i = 1; i < points.size(); ++i)
      l += std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
    return l;
  }
};

std::vector<Fact> facts(const fs::path& dxf, const std::string& layers) {
  // The cases save the same drawing before their edit, byte for byte: a
  // drawing already read for these layers is not read again.
  static std::map<std::pair<std::string, std::string>, std::vector<Fact>> read;
  std::pair<std::string, std::string> key{fileText(dxf), layers};
  if (const auto it = read.find(key); it != read.end()) return it->second;
  std::istringstream in(runShell("/usr/bin/python3 " + quoted(kSource / "tests" / "demo" / "drawing_facts.py") +
                                 " " + quoted(dxf) + " " + layers));
  std::vector<Fact> out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string part; std::getline(ls, part, '\t');) f.push_back(part);
    if (f.size() < 6) continue;
    Fact fact{f[0], f[1], f[2], f[3], f[4], f[5], {}};
    for (size_t i = 6; i < f.size(); ++i) {
      const size_t comma = f[i].find(',');
      fact.points.emplace_back(std::stod(f[i].substr(0, comma)), std::stod(f[i].substr(comma + 1)));
    }
    out.push_back(fact);
  }
  read.emplace(std::move(key), out);
  return out;
}

std::vector<Fact> where(const std::vector<Fact>& all, const std::function<bool(const Fact&)>& keep) {
  std::vector<Fact> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), keep);
  return out;
}

// The text of a script's output from a marker line to the next command.
std::string section(const std::string& out, const std::string& name) {
  const std::string open = "@@" + name + "@@";
  size_t a = out.find(open);
  if (a == std::string::npos) return "";
  a += open.size();
  size_t b = out.find("命令:", a);
  return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

class HostEdits : public kivtest::HostSandbox {
 protected:
  HostEdits() : HostSandbox({"ezdxf", "sqlite3"}) {}
  // A fresh sandbox per script.
  void fresh(const std::string& tag) {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    root_ = kivtest::MakeDemoSandbox("kiv_host_edits_" + tag + "_");
  }

  fs::path floor() const { return project() / u8"1层.DWG"; }
  // Saves the open floor to path, then back under its own name (which the
  // take-off reads).
  std::string snapshot(const std::string& name) const {
    return ".saveas " + (root_ / (name + ".dxf")).string() + "\n.saveas " + floor().string() + "\n";
  }
  // Takes off and prints the quantity rows under a marker.
  std::string quantities(const std::string& marker) const {
    return "ZebTotalAll\n.echo @@" + marker + "@@\n.table " + (project() / u8"构件算量.DB").string() +
           " 构件名称,编号,数量,工程量\n";
  }
  std::string sql(const std::string& query) const {
    return runShell("sqlite3 -separator '|' " + quoted(project() / u8"构件算量.DB") + " \"" + query + "\"");
  }
};

const std::string kFirstFloor = ".combo 楼层 1层\nKivSwitchFloor\n";
// The run J1 from (1500,9000) to (10500,9000), its riser at (1500,1500), a
// wash basin XL1 at (16000,7500) and the supply duct SF1 from (2000,16000)
// to (20000,16000).
const std::string kPickFour = ".pick 9D\n.pick 9A\n.pick 106\n.pick BB\n\n";
const std::string kLayers = "给水管,洗脸盆,送风管";

TEST_F(HostEdits, EachEditIsMeasuredAndUTakesItBackExactly) {
  struct Case {
    const char* name;
    std::string edit;
    std::function<void(const std::vector<Fact>& before, const std::vector<Fact>& edited, const std::string& out)> check;
  };
  auto count = [](const std::vector<Fact>& fs, const std::string& layer) {
    return std::count_if(fs.begin(), fs.end(), [&](const Fact& f) { return f.layer == layer; });
  };
  auto byHandle = [](const std::vector<Fact>& fs, const std::string& h) {
    for (const Fact& f : fs)
      if (f.handle == h) return f;
    return Fact{};
  };
  const std::vector<Case> cases = {
      {"copy", "COPY\n" + kPickFour + "0,0\n0,30000\n\n",
       [&](const auto& before, const auto& edited, const std::string& out) {
         EXPECT_EQ(count(edited, "给水管"), count(before, "给水管") + 2);
         EXPECT_EQ(count(edited, "洗脸盆"), count(before, "洗脸盆") + 1);
         EXPECT_EQ(count(edited, "送风管"), count(before, "送风管") + 1);
         // Each copy is a component of its own: its first attribute line is its own handle.
         for (const Fact& f : edited) {
           if (!f.points.empty() && f.points[0].second > 25000) {
             EXPECT_EQ(f.key, f.handle) << f.layer;
           }
         }
         EXPECT_NE(section(out, "edited").find("洗脸盆 编号=XL1 数量=3"), std::string::npos) << section(out, "edited");
       }},
      {"move", "MOVE\n" + kPickFour + "0,0\n0,30000\n",
       [&](const auto& before, const auto& edited, const std::string& out) {
         EXPECT_EQ(count(edited, "给水管"), count(before, "给水管"));
         EXPECT_TRUE(byHandle(edited, "9D").at(10500, 39000));
         EXPECT_TRUE(byHandle(edited, "106").at(16000, 37500));
         EXPECT_EQ(byHandle(edited, "9D").key, "9D");
         EXPECT_NE(section(out, "edited").find("洗脸盆 编号=XL1 数量=2"), std::string::npos);
       }},
      {"mirror keeping the source", "MIRROR\n" + kPickFour + "0,25000\n10000,25000\n\n",
       [&](const auto& before, const auto& edited, const std::string& out) {
         EXPECT_EQ(count(edited, "洗脸盆"), count(before, "洗脸盆") + 1);
         const auto mirrored = where(edited, [](const Fact& f) { return f.at(16000, 42500); });
         ASSERT_EQ(mirrored.size(), 1u);
         EXPECT_EQ(mirrored[0].key, mirrored[0].handle);
         EXPECT_NE(section(out, "edited").find("洗脸盆 编号=XL1 数量=3"), std::string::npos);
       }},
      {"mirror erasing the source", "MIRROR\n" + kPickFour + "0,25000\n10000,25000\nY\n",
       [&](const auto& before, const auto& edited, const std::string&) {
         EXPECT_EQ(count(edited, "洗脸盆"), count(before, "洗脸盆"));
         EXPECT_TRUE(byHandle(edited, "106").at(16000, 42500)) << "mirrored in place, keeping its handle";
       }},
      {"stretch", "STRETCH\n.crossing 10000,8500 11000,9500\n.crossing 1400,1400 1600,1600\n"
                  ".crossing 15500,7000 16500,8000\n.crossing 19500,15500 20500,16500\n\n0,0\n1000,0\n",
       [&](const auto& before, const auto& edited, const std::string& out) {
         EXPECT_EQ(count(edited, "给水管"), count(before, "给水管"));
         EXPECT_DOUBLE_EQ(byHandle(edited, "9D").length(), 10000) << "one end moved by 1000";
         EXPECT_TRUE(byHandle(edited, "9D").at(11500, 9000));
         EXPECT_TRUE(byHandle(edited, "9A").at(2500, 1500)) << "the riser moves whole";
         EXPECT_TRUE(byHandle(edited, "106").at(17000, 7500));
         EXPECT_DOUBLE_EQ(byHandle(edited, "BB").length(), 19000);
         EXPECT_NE(section(out, "edited"), section(out, "before")) << "the take-off measures the new lengths";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("edit");
    int status = -1;
    const std::string out = run(kFirstFloor + snapshot("before") + quantities("before") + c.edit + snapshot("edited") +
                                    quantities("edited") + "U\n" + snapshot("after") + quantities("after"),
                                status);
    ASSERT_EQ(status, 0) << out;
    const auto before = facts(root_ / "before.dxf", kLayers), edited = facts(root_ / "edited.dxf", kLayers);
    ASSERT_FALSE(before.empty()) << out;
    c.check(before, edited, out);
    EXPECT_EQ(fileText(root_ / "after.dxf"), fileText(root_ / "before.dxf")) << "U leaves the drawing as it was";
    EXPECT_FALSE(section(out, "before").empty()) << out;
    EXPECT_EQ(section(out, "after"), section(out, "before")) << "and the quantities as they were";
  }
}

// A run copied in the host is a component of its own: the fittings break
// its original at the tees and leave the copy whole, the copy's elevation
// changes alone, a rebuild keeps both, and the take-off measures each piece
// once under its own handle.
TEST_F(HostEdits, ACopiedRunLivesThroughFittingsElevationAndRebuild) {
  fresh("copy");
  int status = -1;
  const std::string out = run(kFirstFloor + "COPY\n.pick 9D\n\n0,0\n0,20000\n\n"
                                  "FloorPFittings\n"
                                  "KivChangeElev\n.pick 6000,29000\n\n.palette 3000 3000\n"
                                  "GjRebuildAll\n.save\nZebTotalAll\n",
                              status);
  ASSERT_EQ(status, 0) << out;
  const auto pipes = where(facts(floor(), "给水管"), [](const Fact& f) { return f.type == "LWPOLYLINE"; });
  const auto original = where(pipes, [](const Fact& f) { return f.points.size() == 2 && f.points[0].second == 9000 &&
                                                                f.points[1].second == 9000; });
  const auto copies = where(pipes, [](const Fact& f) { return f.points.size() == 2 && f.points[0].second == 29000; });
  double along = 0;
  for (const Fact& f : original) along += f.length();
  EXPECT_EQ(along, 9000) << "the original is whole, in pieces at its tees";
  EXPECT_GE(original.size(), 3u);
  ASSERT_EQ(copies.size(), 1u) << out;
  EXPECT_EQ(copies[0].length(), 9000);
  EXPECT_EQ(copies[0].key, copies[0].handle);
  EXPECT_EQ(copies[0].number, "J1");
  EXPECT_EQ(copies[0].start, "3000.0") << "raised alone";
  for (const Fact& f : original) EXPECT_EQ(f.start, "2800.0");
  // Every J1 piece is measured, each under its own handle and as often as
  // the others; no line carries another piece's handle.
  std::map<std::string, int> lines;
  std::istringstream rows(sql("SELECT 工程量 FROM records WHERE 构件名称='给水管' AND 编号='J1';"));
  for (std::string line; std::getline(rows, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) ++lines[line.substr(0, eq)];
  }
  std::set<std::string> handles;
  for (const Fact& f : where(facts(floor(), "给水管"), [](const Fact& f) { return f.number == "J1"; }))
    handles.insert(f.handle);
  ASSERT_FALSE(lines.empty()) << out;
  EXPECT_TRUE(lines.count(copies[0].handle)) << "the copy is measured under its own handle";
  const int each = lines.begin()->second;
  for (const auto& [label, n] : lines) {
    EXPECT_TRUE(handles.count(label)) << label << " is no J1 entity of the drawing";
    EXPECT_EQ(n, each) << label;
  }
}

// A valve laid transparently on the first segment of a pipe run while the
// second segment's step is open, then U in the run: the second segment goes,
// the valve stays; the same inside a lamp layout, where
// the valve goes onto the floor's own run J1.
TEST_F(HostEdits, UInsideARunTakesBackTheRunsStepNotATransparentValve) {
  struct Case {
    const char* name;
    std::string script;
    double goneX, goneY;    // where the outer step's component was
    const char* goneLayer;
    double valveX, valveY;
  };
  const Case cases[] = {
      {"LayPipe", ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nLayPipe\n.palette 2800 2800\n"
                  "60000,30000\n61000,30000\n62000,30000\n'GPS_Acc\n60500,30000\n.esc\nU\n.esc\n",
       62000, 30000, "给水管", 60500, 30000},
      {"Light", ".combo 分类 照明器具\n.combo 构件 点状灯具\n.combo 编号 D1\nLight\n"
                "50000,30000\n'GPS_Acc\n6000,9000\n.esc\nU\n.esc\n",
       50000, 30000, "点状灯具", 6000, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("valve");
    int status = -1;
    const std::string out = run(kFirstFloor + c.script + ".save\n", status);
    ASSERT_EQ(status, 0) << out;
    const auto all = facts(floor(), std::string(c.goneLayer) + ",阀门");
    EXPECT_TRUE(where(all, [&](const Fact& f) { return f.layer == c.goneLayer && f.at(c.goneX, c.goneY); }).empty())
        << out;
    EXPECT_EQ(where(all, [&](const Fact& f) { return f.layer == "阀门" && f.at(c.valveX, c.valveY); }).size(), 1u)
        << out;
  }
}

// The demo's circuit conversion (its devices converted first), then one U:
// the wiring that step 1 cut at the lamps goes back whole with the runs,
// and the drawing saves as it was before PipeLineConv, byte for byte.
TEST_F(HostEdits, OneUTakesTheCircuitConversionBackWhole) {
  fresh("circuit");
  const std::string demo = fileText(kSource / "demo" / "demo.scr");
  const std::size_t devices = demo.find("DeviceConv\n"), circuits = demo.find("PipeLineConv\n");
  const std::size_t end = demo.find(".expect 转换结束\n", circuits);
  ASSERT_TRUE(devices != std::string::npos && circuits != std::string::npos && end != std::string::npos);
  // In a fresh session the device conversion opens on its area dialog:
  // the demo's click on "修改区域" (363), made where an area was chosen
  // before, goes.
  std::string deviceConv = demo.substr(devices, circuits - devices);
  const std::size_t modify = deviceConv.find(".click 363\n");
  if (modify != std::string::npos) deviceConv.erase(modify, std::string(".click 363\n").size());
  int status = -1;
  const std::string out = run(kFirstFloor + deviceConv + snapshot("before") +
                                  demo.substr(circuits, end - circuits) + "U\n" + snapshot("after"),
                              status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("转换结束"), std::string::npos) << out;
  const std::string before = fileText(root_ / "before.dxf");
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(fileText(root_ / "after.dxf") == before) << "one U leaves the drawing as before PipeLineConv\n" << out;
}

// The support spacing typed into the dialog's grid: the supports of J1's run
// along y = 9000 stand 1500 apart, not at the default 2500.
TEST_F(HostEdits, TheSupportSpacingIsTypedIntoTheGrid) {
  fresh("support");
  // The floor defines the support ZJ1 (as the component type dialog would),
  // in the row after the library's template row of 管道支架.
  int status = -1;
  runShell("sqlite3 " + quoted(project() / u8"1层.DB") +
               " \"UPDATE records SET _ord=-_ord WHERE _ord>40; UPDATE records SET _ord=1-_ord WHERE _ord<0; "
               "INSERT INTO records (_ord, 构件名称, 编号, 构件分类, 参数, 定额, 坐标, 三维坐标, 标注, 图形宽, 图形高) "
               "SELECT 41, 构件名称, 'ZJ1', 构件分类, 参数, 定额, 坐标, 三维坐标, 标注, 图形宽, 图形高 FROM records "
               "WHERE _ord=40 AND 构件名称='管道支架';\"",
           &status);
  ASSERT_EQ(status, 0);
  // A cell that is not there, and the heading, are refused with the reason,
  // and the script stops there (the dialog cancelled, nothing drawn).
  for (const auto& [cell, why] : {std::pair<std::string, std::string>{"99 1", ".cell 311: no cell 99,1"},
                                  {"0 1", ".cell 311: cell 0,1 cannot be edited"}}) {
    const std::string refused = run(kFirstFloor + "PipeSupport_Auto\n.cell 311 " + cell + " 1500\n.click 1\n", status);
    EXPECT_EQ(status, 1) << refused;
    EXPECT_NE(refused.find(why), std::string::npos) << refused;
  }
  const std::string out = run(kFirstFloor + "PipeSupport_Auto\n.cell 311 1 1 1500\n.click 1\n.save\n", status);
  ASSERT_EQ(status, 0) << out;
  std::vector<double> xs;
  for (const Fact& f : facts(floor(), "管道支架"))
    if (!f.points.empty() && f.points[0].second == 9000) xs.push_back(f.points[0].first);
  std::sort(xs.begin(), xs.end());
  ASSERT_EQ(xs.size(), 7u) << out;  // 1500 to 10500: J1's row is the first
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 1500, 0.5);
}

}  // namespace
