// Every priced thing at its own size, end to end: cadhost runs scripts on a
// copy of the demo project whose first floor holds a drawing made here
// (ezdxf), and the floor table, 构件算量.DB and 001.DB are read back with
// sqlite3. Converted pipes take the outer diameter of their material's
// series (a "de" label its nominal size too), wire runs their section and
// conduit size from the circuit's names, pipe fittings their size and
// material and a price per size (no elbow where an arc meets its tangent),
// duct fittings are counted and the ducts keep their area through them, and
// a number the rebuild brings in shares its norm's row with the project's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const double kPi = 3.14159265;

// A sandbox whose first floor holds the drawing the Python lines draw into
// msp (ezdxf, layers made as they are named).
class PricedSizes : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = kivtest::HostMissing({"ezdxf", "sqlite3"}); !missing.empty())
      KIV_PART_MISSING() << missing;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  void drawing(const std::string& body) {
    root_ = kivtest::MakeDemoSandbox("kiv_priced_" + std::to_string(++runs_) + "_");
    std::ofstream(root_ / "make.py") << "import sys\nimport ezdxf\ndoc = ezdxf.new('R2007')\n"
                                        "doc.header['$INSUNITS'] = 4\n"
                                        "msp = doc.modelspace()\n"
                                        "def text(s, x, y):\n"
                                        "    msp.add_text(s, dxfattribs={'height': 250, 'layer': 'ZEB_文字'})"
                                        ".set_placement((x, y))\n"
                                     << body << "\ndoc.saveas(sys.argv[1], encoding='utf-8')\n";
    int status = -1;
    const std::string made =
        runShell("/usr/bin/python3 " + quoted(root_ / "make.py") + " " + quoted(project() / u8"1层.DWG"), &status);
    ASSERT_EQ(status, 0) << made;
  }
  // Runs the script on the first floor; the floor is switched to first.
  void host(const std::string& script) {
    std::ofstream(root_ / "run.scr") << ".combo 楼层 1层\nKivSwitchFloor\n" << script;
    int status = -1;
    const std::string out = runShell(kivtest::HostCommand(root_, root_ / "projects", root_ / "run.scr"),
                                     &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string sql(const fs::path& table, const std::string& query) {
    std::string out = runShell("sqlite3 -separator '|' " + quoted(project() / table) + " \"" + query + "\"");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // The floor table's parameter of a number.
  std::string param(const std::string& name, const std::string& number, const std::string& key) {
    const std::string params = sql(u8"1层.DB", "SELECT 参数 FROM records WHERE 构件名称='" + name + "' AND 编号='" +
                                                   number + "'");
    const auto at = params.find(key + "=");
    if (at == std::string::npos) return "";
    const auto from = at + key.size() + 1;
    return params.substr(from, params.find_first_of(":\r\n", from) - from);
  }
  // The summed results of the quantity lines of a number of the given item
  // type ("长度", "保温", "面积", ...) in 构件算量.DB.
  double quantity(const std::string& name, const std::string& number, const std::string& type) {
    std::istringstream in(sql(u8"构件算量.DB", "SELECT 工程量 FROM records WHERE 构件名称='" + name +
                                                  "' AND 编号='" + number + "'"));
    double total = 0;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> f;
      std::stringstream parts(line);
      for (std::string p; std::getline(parts, p, '=');) f.push_back(p);
      if (f.size() >= 8 && f[3] == type) total += std::stod(f.back());
    }
    return total;
  }
  fs::path project() const { return root_ / "projects" / u8"示例工程"; }
  // A query's single number; NaN when it gave none (no row, or several).
  static double number(const std::string& text) {
    if (text.empty() || text.find('\n') != std::string::npos) return std::nan("");
    return std::stod(text);
  }

  fs::path root_;
  int runs_ = 0;
};

// The conversion area around the whole test drawing, then the dialog's
// first page.
const char* const kPipeConvArea = "PipeConv\n.click 221\n.window -2000,-20000 20000,5000\n\n.click 1\n";

// Pipes converted from "DN" and "de" labels take the outer diameter of their
// type's material series; the insulation volume follows it.
TEST_F(PricedSizes, ConvertedPipesTakeTheirSeriesOuterDiameter) {
  drawing(
      "msp.add_line((0, 0), (6000, 0), dxfattribs={'layer': 'ZEB_热水'}); text('DN50', 1000, 100)\n"
      "msp.add_line((0, -3000), (5000, -3000), dxfattribs={'layer': 'ZEB_热水2'}); text('DN20', 1000, -2900)\n"
      "msp.add_line((0, -6000), (4000, -6000), dxfattribs={'layer': 'ZEB_给水'}); text('DN32', 1000, -5900)\n"
      "msp.add_line((0, -9000), (5000, -9000), dxfattribs={'layer': 'ZEB_污水'}); text('de110', 1000, -8900)\n");
  host(std::string(kPipeConvArea) +
       ".select 224 热给水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n"
       ".pick 3000,0\n.pick 3000,-3000\n.rclick\n"
       ".select 224 给水管\n.click 364\n.pick 2000,-6000\n.rclick\n"
       ".select 224 污水管\n.set 200 -400\n.set 201 -400\n.click 364\n.pick 2000,-9000\n.rclick\n"
       ".click 366\n.expect 转换结束\nGjRebuildAll\nZebTotalCur\n");
  struct Case {
    const char* name;
    const char* number;
    const char* nominal;
    const char* outer;
    double length;  // m
  } cases[] = {
      {"热给水管", "DN50", "50", "63", 6.0},  // PP-R by its de
      {"热给水管", "DN20", "20", "25", 5.0},
      {"给水管", "DN32", "32", "40", 4.0},
      {"污水管", "de110", "100", "110", 5.0},  // an outer diameter labelled: PVC-U de110 is DN100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.number);
    EXPECT_EQ(param(c.name, c.number, "公称管径D_0(mm)"), c.nominal);
    EXPECT_EQ(param(c.name, c.number, "管道外径D(mm)"), c.outer);
    EXPECT_NEAR(quantity(c.name, c.number, "长度"), c.length, 1e-9);
    if (std::string(c.name) == "热给水管") {
      // π·D·δ·L + π·δ²·L in m³, the library's 20 mm of insulation.
      const double d = std::stod(c.outer), delta = 20;
      EXPECT_NEAR(quantity(c.name, c.number, "保温"), kPi * d * delta * c.length / 1e6 + kPi * delta * delta * c.length / 1e6,
                  0.000006);
    }
  }
}

// The circuit conversion writes the wire section and the conduit size that
// the circuit's wire and conduit numbers name, and none where they name no
// size (the number's definition holds).
TEST_F(PricedSizes, CircuitRunsTakeTheirWireSectionAndConduitSize) {
  struct Case {
    const char* wire;
    const char* conduit;
    const char* section;   // the row's 截面(mm2)
    const char* size;      // the row's 导管规格(mm)
  } cases[] = {
      {"BV-4", "PC20", "4", "20"},
      {"ZR-BV-6", "SC32", "6", "32"},
      {"BV", "PC", "2.5", "20"},  // no size named: the library's definition
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wire) + "+" + c.conduit);
    // The demo's electrical design: a box, four lamps, a switch, two sockets.
    root_ = kivtest::MakeDemoSandbox("kiv_priced_circuit_");
    // With no conversion area yet, DeviceConv asks for one first.
    host(std::string("DeviceConv\n.click 221\n.window 33000,500 45000,8000\n\n.click 1\n"
                     ".select 223 设备、箱柜\n.select 224 配电箱\n.set 225 AL1\n.set 227 1500\n.click 229\n"
                     ".pick 34000,3150\n.rclick\n"
                     ".select 223 照明器具\n.select 224 点状灯具\n.set 225 D1\n.set 227 3900\n.click 229\n"
                     ".pick 37000,3150\n.rclick\n"
                     ".select 224 开关\n.set 225 K1\n.set 227 1300\n.click 229\n.pick 35000,6600\n.rclick\n"
                     ".click 366\n"
                     "PipeLineConv\n.click 364\n.pick 35500,3000\n.pick 36000,6500\n.rclick\n"
                     ".click 245\n.pick 35550,3200\n.rclick\n.click 270\n.expect 找到1个回路\n"
                     ".select 250 1\n.click 368\n.select 266 照明导线\n.set 262 ") +
         c.wire + "\n.set 264 2\n.select 267 导管\n.set 263 " + c.conduit +
         "\n.set 265 2800\n.check 275 1\n.click 240\n.click 366\n.expect 转换结束\nGjRebuildAll\nZebTotalCur\n");
    const std::string numbers =
        sql(u8"1层.DB", std::string("SELECT 编号 FROM records WHERE 构件名称='导线·导管' AND 编号 LIKE '%*") +
                            c.wire + "+" + c.conduit + "'");
    ASSERT_FALSE(numbers.empty());
    std::istringstream in(numbers);
    for (std::string number; std::getline(in, number);) {
      SCOPED_TRACE(number);
      EXPECT_EQ(param("导线·导管", number, "截面(mm2)"), c.section);
      EXPECT_EQ(param("导线·导管", number, "导管规格(mm)"), c.size);
    }
    // No conduit is priced at a size nobody named.
    EXPECT_EQ(sql(u8"001.DB", "SELECT count(*) FROM records WHERE Keep1 LIKE '%[15]'"), "0");
    EXPECT_NE(sql(u8"001.DB", std::string("SELECT count(*) FROM records WHERE Keep1 LIKE '管内穿线[") + c.section + "]'"),
              "0");
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

// FloorPFittings over two sizes of PP-R pipe: each fitting's row carries its
// size and its pipes' material, 001.DB prices the fittings per size, and an
// arc meeting the straight pieces at its tangents gets no elbow.
TEST_F(PricedSizes, PipeFittingsCarryTheirSizeAndMaterial) {
  // J1 (PP-R DN32): a straight piece, a quarter arc and a straight piece,
  // tangent to each other; J2 (PP-R DN25): an L.
  drawing(
      "msp.add_lwpolyline([(0, 0, 0, 0, 0), (4000, 0, 0, 0, 0.41421356237), (5000, 1000, 0, 0, 0), "
      "(5000, 4000, 0, 0, 0)], format='xyseb', dxfattribs={'layer': 'ZEB_给水'})\n"
      "msp.add_lwpolyline([(0, -5000), (4000, -5000), (4000, -2000)], dxfattribs={'layer': 'ZEB_给水2'})\n");
  host(std::string(kPipeConvArea) +
       ".select 224 给水管\n.set 225 J1\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 2000,0\n.rclick\n"
       ".set 225 J2\n.click 364\n.pick 2000,-5000\n.rclick\n"
       ".click 366\n.expect 转换结束\nGjRebuildAll\nFloorPFittings\nZebTotalCur\n");
  struct Case {
    const char* name;
    const char* number;
    const char* size;
    const char* priced;  // 001.DB's name of the norm row
    double count;
  } cases[] = {
      {"管道堵头", "管道堵头-32", "32", "管道堵头安装[32]", 2},
      {"管道堵头", "管道堵头-25", "25", "管道堵头安装[25]", 2},
      {"管道弯头", "管道弯头-25*25", "25", "管道弯头安装[25]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(param(c.name, c.number, "公称管径D_0(mm)"), c.size);
    EXPECT_EQ(param(c.name, c.number, "材质"), "PP-R管");
    EXPECT_EQ(number(sql(u8"001.DB", std::string("SELECT 标准工程量 FROM records WHERE Keep1='") + c.priced + "'")),
              c.count);
  }
  // The arc's two tangent points: no elbow of J1's size.
  EXPECT_EQ(sql(u8"1层.DB", "SELECT count(*) FROM records WHERE 构件名称='管道弯头' AND 编号 LIKE '%32%'"), "0");
  EXPECT_EQ(sql(u8"001.DB", "SELECT count(*) FROM records WHERE Keep1 LIKE '管道弯头安装%'"), "1");
}

// An L of ducts before and after DuctBend, and a run with a branch before
// and after DuctTee: the ducts' area is the same (measured along the centre
// line through the fitting), and the fitting is counted and priced.
TEST_F(PricedSizes, DuctFittingsAreCountedAndKeepTheDuctArea) {
  struct Case {
    const char* what;
    const char* lay;      // LayAirDuct points (runs ended by empty lines)
    const char* fitting;  // the fitting's command and picks
    const char* type;
    const char* number;
    double length;  // m of SF2 (400 x 250) along the centre line
  } cases[] = {
      {"bend", "0,0\n7000,0\n7000,6500\n\n", "DuctBend\n.pick 3000,0\n.pick 7000,3000\n", "弯头", "WT1", 13.5},
      {"tee", "0,10000\n8000,10000\n\n4000,13000\n4000,10000\n\n",
       "DuctTee\n.pick 4000,12000\n.pick 1000,10000\n\n", "三通", "ST1", 11.0},
  };
  const double perimeter = 2 * (0.4 + 0.25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawing("");
    host(std::string(".combo 分类 风管\n.combo 构件 送风管\n.combo 编号 SF2\nLayAirDuct\n.palette 3000 3000\n") +
         c.lay + ".esc\n.save\nZebTotalCur\n");
    const double before = quantity("送风管", "SF2", "面积");
    EXPECT_NEAR(before, c.length * perimeter, 0.002);
    host(std::string(".combo 分类 风管配件\n.combo 构件 ") + c.type + "\n.combo 编号 " + c.number + "\n" + c.fitting +
         ".save\nZebTotalCur\n");
    EXPECT_NEAR(quantity("送风管", "SF2", "面积"), before, 0.002);
    EXPECT_EQ(sql(u8"1层.DB", std::string("SELECT count(*) FROM records WHERE 构件名称='") + c.type + "' AND 编号='" +
                                  c.number + "'"),
              "1");
    EXPECT_EQ(sql(u8"构件算量.DB", std::string("SELECT 数量 FROM records WHERE 构件名称='") + c.type + "' AND 编号='" +
                                      c.number + "'"),
              "1");
    EXPECT_EQ(number(sql(u8"001.DB", std::string("SELECT 标准工程量 FROM records WHERE Keep1 LIKE '") + c.type +
                                         "安装%'")),
              1.0);
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

// A number the rebuild brings in (a converted DN32 给水管, a converted
// 800x400 送风管) beside the project's own numbers of the same norms (J1 of
// DN32, SF2): one 001.DB row per norm code and parameter, in the norm's one
// unit.
TEST_F(PricedSizes, ANewNumberSharesItsNormRowWithTheProjects) {
  drawing(
      "msp.add_line((0, -6000), (4000, -6000), dxfattribs={'layer': 'ZEB_给水'}); text('DN32', 1000, -5900)\n"
      "msp.add_line((0, -12000), (6000, -12000), dxfattribs={'layer': 'ZEB_风管'}); text('800x400', 1000, -11900)\n");
  host(std::string(kPipeConvArea) +
       ".select 224 给水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 2000,-6000\n.rclick\n"
       ".click 366\n.expect 转换结束\n"
       "AirDuctConv\n.select 224 送风管\n.set 225 自动识别\n.set 200 3200\n.set 201 3200\n.click 364\n"
       ".pick 3000,-12000\n.rclick\n.click 366\n.expect 转换结束\n"
       ".combo 分类 管道\n.combo 构件 给水管\n.combo 编号 J1\nLayPipe\n.palette 2800 2800\n0,3000\n3000,3000\n\n.esc\n"
       ".combo 分类 风管\n.combo 构件 送风管\n.combo 编号 SF2\nLayAirDuct\n.palette 3000 3000\n0,6000\n5000,6000\n\n.esc\n"
       "GjRebuildAll\nZebTotalCur\n");
  struct Case {
    const char* what;
    const char* name;
    const char* suffix;
    double standard;  // m or m2, both numbers together
  } cases[] = {
      {"pipe", "给水管安装", "[32]", 4.0 + 3.0},
      {"duct", "送风管制作安装", "[镀锌钢板]", 2 * (0.8 + 0.4) * 6.0 + 2 * (0.4 + 0.25) * 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rows = sql(u8"001.DB", std::string("SELECT 单位, 标准工程量 FROM records WHERE Keep1='") + c.name +
                                                 c.suffix + "'");
    ASSERT_EQ(rows.find('\n'), std::string::npos) << rows;  // one row
    const auto bar = rows.find('|');
    ASSERT_NE(bar, std::string::npos) << rows;
    EXPECT_EQ(rows.substr(0, bar), std::string(c.what) == "pipe" ? "10m" : "10m2");
    EXPECT_NEAR(std::stod(rows.substr(bar + 1)), c.standard, 0.002);
  }
}

// A 0.5 m hot branch (RJ1: PP-R DN25, de32, 20 mm of insulation) keeps its
// insulation, π·D·δ·L + π·δ²·L, though it is under 0.003 m³.
TEST_F(PricedSizes, AShortHotBranchKeepsItsInsulation) {
  drawing("");
  host(".combo 分类 管道\n.combo 构件 热给水管\n.combo 编号 RJ1\nLayPipe\n.palette 2800 2800\n0,0\n500,0\n\n.esc\n"
       ".save\nZebTotalCur\n");
  const double d = 32, delta = 20, length = 0.5;
  const double volume = kPi * d * delta * length / 1e6 + kPi * delta * delta * length / 1e6;  // 0.00163
  EXPECT_NEAR(quantity("热给水管", "RJ1", "保温"), volume, 0.000006);
  EXPECT_NEAR(number(sql(u8"001.DB", "SELECT 标准工程量 FROM records WHERE Keep1 LIKE '热给水管保温%'")), volume,
              0.00001);
}

// The demo's first floor converted as the demo converts it, then fitted
// before the rebuild or after it: the same fittings at their runs' sizes
// either way, priced alike, and none of size 0.
TEST_F(PricedSizes, FittingsBeforeTheRebuildKnowTheirRunsSizes) {
  const std::string convert =
      "PipeConv\n.click 221\n.window 13000,2500 29500,17500\n\n.click 1\n"
      ".select 224 给水管\n.set 225 自动识别\n.set 200 2800\n.set 201 2800\n.click 364\n.pick 20000,3000\n.rclick\n"
      ".select 224 污水管\n.set 225 自动识别\n.set 200 -400\n.set 201 -400\n.click 364\n.pick 20000,15500\n.rclick\n"
      ".select 224 给水管\n.set 225 自动识别\n.click 237\n.click 364\n.pick 13400,3000\n.rclick\n"
      ".click 366\n.expect 转换结束\n.save\n";
  const std::string fittingTypes = "('管道堵头','管道弯头','管道三通','管道四通')";
  std::vector<std::string> counted, priced;
  for (const char* order : {"GjRebuildAll\nFloorPFittings\n", "FloorPFittings\nGjRebuildAll\n"}) {
    SCOPED_TRACE(order);
    root_ = kivtest::MakeDemoSandbox("kiv_priced_order_");
    host(convert + order + "ZebTotalCur\n");
    const std::string numbers =
        sql(u8"1层.DB", "SELECT 编号 FROM records WHERE 构件名称 IN " + fittingTypes + " AND 编号 <> ''");
    EXPECT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.find("-0"), std::string::npos) << numbers;
    EXPECT_EQ(numbers.find("*0"), std::string::npos) << numbers;
    counted.push_back(sql(u8"构件算量.DB", "SELECT 构件名称, 编号, 数量 FROM records WHERE 构件名称 IN " + fittingTypes +
                                              " ORDER BY 构件名称, 编号"));
    priced.push_back(sql(u8"001.DB", "SELECT Keep1, 标准工程量 FROM records WHERE Keep1 LIKE '管道%安装[%' ORDER BY Keep1"));
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
  EXPECT_EQ(counted[0], counted[1]);
  EXPECT_EQ(priced[0], priced[1]);
  EXPECT_FALSE(priced[1].empty());
}

}  // namespace
