// The result tables tell one story, end to end through cadhost on copies of
// the demo project: every kind of the library is priced (a cable included),
// a run leaves no table of another rule set behind, the circuit tables count
// devices and wires over identical floors as 001.DB does, every formula of
// 工程量表.DB evaluates to its stored value, and under the bill rules a norm
// stands only under a bill item of its own component. The checks compare the
// tables with one another, not with figures copied from a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "module/takeoff/calc_items.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;
using kivtest::quoted;
using kivtest::runShell;

const fs::path kBuild = KIV_BINARY_DIR;
const fs::path kHost = kBuild / "bin" / "cadhost";

const std::string kSep = "\xEE\x80\xAF";  // U+E02F, between the parts of a computation line

bool haveHost() {
  return fs::exists(kHost) && fs::exists(kBuild / "bin" / "KivZeb.arx") && fs::exists(kBuild / "demo" / u8"示例工程") &&
         !runShell("command -v sqlite3").empty();
}

std::vector<std::string> splitOn(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + sep.size();
  }
}

bool startsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// A sandbox copy of the demo installation and project.
struct Sandbox {
  fs::path root, project;

  // The records of a table, each a list of the fields asked for (separated
  // by a byte no field holds).
  std::vector<std::vector<std::string>> rows(const std::string& table, const std::string& fields,
                                             const std::string& where = "") const {
    std::vector<std::vector<std::string>> out;
    const fs::path sql = root / "query.sql";
    std::ofstream(sql) << ".separator \"\\037\" \"\\036\"\nSELECT " << fields << " FROM records " << where
                       << " ORDER BY _ord;\n";
    const std::string text = runShell("sqlite3 " + quoted(project / table) + " < " + quoted(sql));
    for (const std::string& r : splitOn(text, "\x1e"))
      if (!r.empty() && r != "\n") out.push_back(splitOn(r, "\x1f"));
    return out;
  }
  size_t count(const std::string& table) const { return rows(table, "_ord").size(); }
  void sql(const fs::path& table, const std::string& statements) const {
    const fs::path file = root / "change.sql";
    std::ofstream(file) << statements;
    runShell("sqlite3 " + quoted(table) + " < " + quoted(file));
  }
  // A new number in a floor's component table, right after the row `after`
  // selects (the rows of a kind stand together): that row's kind, category
  // and parameters (params: an SQL expression over them) and the norm text
  // ("|" between its lines).
  void addNumber(const std::string& floor, const std::string& after, const std::string& number,
                 const std::string& params, const std::string& norm) const {
    sql(project / (floor + ".DB"),
        "CREATE TEMP TABLE t AS SELECT _ord AS o FROM records WHERE " + after +
            ";\nUPDATE records SET _ord=-(_ord+1) WHERE _ord>(SELECT o FROM t);\n"
            "UPDATE records SET _ord=-_ord WHERE _ord<0;\n"
            "INSERT INTO records(_ord,构件名称,编号,构件分类,参数,定额) SELECT o+1,构件名称,'" +
            number + "',构件分类," + params + ",replace('" + norm + "','|',char(13,10)) FROM records, t WHERE _ord=o;\n");
  }
  void ruleSet(const std::string& rules) const {
    const fs::path gc = project / "000.GC";
    std::ifstream in(gc);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const size_t at = s.find("工程量规则=");
    const size_t end = s.find('\n', at);
    s.replace(at, end - at, "工程量规则=" + rules);
    std::ofstream(gc) << s;
  }
  std::string run(const std::string& script, int* status) const {
    const fs::path file = root / "run.scr";
    std::ofstream(file) << script;
    return runShell(quoted(kHost) + " --suite " + quoted(root / "suite") + " --projects " + quoted(root / "projects") +
                        " --project 示例工程 --script " + quoted(file),
                    status);
  }
};

// The sum of the results (last "=" field) of the quantity lines of a row.
double lineResults(const std::string& lines) {
  double sum = 0;
  for (const std::string& l : splitOn(lines, "\r\n"))
    if (l.find('=') != std::string::npos) sum += std::atof(l.substr(l.rfind('=') + 1).c_str());
  return sum;
}

// Arithmetic of a stored formula: + - * / and brackets over numbers.
class Arithmetic {
 public:
  explicit Arithmetic(const std::string& text) : s_(text) {}
  double value() {
    const double v = sum();
    ok_ = ok_ && p_ == s_.size();
    return v;
  }
  bool ok() const { return ok_; }

 private:
  double sum() {
    double v = product();
    while (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) v = s_[p_++] == '+' ? v + product() : v - product();
    return v;
  }
  double product() {
    double v = factor();
    while (p_ < s_.size() && (s_[p_] == '*' || s_[p_] == '/')) v = s_[p_++] == '*' ? v * factor() : v / factor();
    return v;
  }
  double factor() {
    if (p_ < s_.size() && s_[p_] == '(') {
      ++p_;
      const double v = sum();
      if (p_ < s_.size() && s_[p_] == ')') ++p_;
      else ok_ = false;
      return v;
    }
    if (p_ < s_.size() && s_[p_] == '-') return ++p_, -factor();
    const char* begin = s_.c_str() + p_;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin) ok_ = false;
    p_ += static_cast<size_t>(end - begin);
    return v;
  }
  std::string s_;
  size_t p_ = 0;
  bool ok_ = true;
};

// The names the shipped library's formulas use, longest first: a stored
// formula holds each value followed by its name.
std::vector<std::string> libraryFormulaNames() {
  std::set<std::wstring> names;
  std::ifstream in(fs::path(KIV_SOURCE_DIR) / "demo" / "suite" / u8"系统文件" / u8"构件库.tsv");
  for (std::string line; std::getline(in, line);) {
    StringArray found;
    FormulaNames(os::fromUtf8(line), found);
    names.insert(found.begin(), found.end());
  }
  std::vector<std::string> out;
  for (const std::wstring& n : names) out.push_back(os::toUtf8(n));
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

// A numbered cable row DL1 from the library's template row of 电缆, with
// the library's norm.
void addCable(const Sandbox& s) {
  s.addNumber("1层", "构件名称='电缆' AND ifnull(编号,'')=''", "DL1", "参数",
              "[001]|标志=定额|类型=长度|编号=030220-011|名称=电缆敷设|单位=m");
}

// Two numbers of wire in conduit under one bill code, WL3 of 4 and WL4 of
// 2.5 mm2; no other component of the demo has a bill item.
void addBillWires(const Sandbox& s) {
  for (const char* n : {"WL3", "WL4"})
    s.addNumber("1层", "编号='WL2'", n,
                std::string("replace(参数,'截面(mm2)=2.5:','截面(mm2)=") + (n[2] == '3' ? "4" : "2.5") + ":')",
                "[001]|标志=项|类型=配线|编号=030217071|名称=管内穿线|单位=m|[002]|标志=定额|类型=配线|"
                "编号=030217-071|名称=管内穿线|单位=m|[003]|标志=定额|类型=导管|编号=030217-072|"
                "名称=导管敷设|单位=m");
}

const char* const kFloor1 = ".combo 楼层 1层\nKivSwitchFloor\n";

// Lays 6 m of WL3 and 8 m of WL4 at 2800.
const std::string billWires = std::string(kFloor1) +
                              ".combo 分类 管线\n.combo 构件 导线·导管\n.combo 编号 WL3\n"
                              "LayPipeLine\n.palette 2800 2800\n0,30000\n6000,30000\n\n.esc\n"
                              ".combo 编号 WL4\nLayPipeLine\n.palette 2800 2800\n0,31000\n8000,31000\n\n.esc\n";

// The cable DL1: 10 m at 3000 and a riser from 1500 to 3000 at the
// distribution box AL1 (5000,13000).
const char* const kCable =
    ".combo 分类 电缆桥架\n.combo 构件 电缆\n.combo 编号 DL1\n"
    "Cable_Hor\n.palette 3000 3000\n20000,30000\n30000,30000\n\n.esc\n"
    "Cable_Vert\n.palette 1500 3000\n5000,13000\n\n.esc\n";

const char* const kNormFamily[] = {"定额楼层明细", "定额构件做法汇总"};
const char* const kDisciplines[] = {"", "_电气", "_消防", "_给排水", "_暖通"};

std::vector<std::string> familyTables(bool bill) {
  std::vector<std::string> out;
  if (bill) return {"清单楼层明细.DB", "清单构件做法汇总.DB"};
  for (const char* t : kNormFamily)
    for (const char* d : kDisciplines) out.push_back(std::string(t) + d + ".DB");
  return out;
}

// The families' tables after a run: those of a family the run's rule set
// fills hold rows (the discipline tables may be empty), the others are
// their empty templates.
void expectFamilies(const Sandbox& s, bool bills, bool norms) {
  for (bool bill : {true, false})
    for (const std::string& t : familyTables(bill)) {
      if (!(bill ? bills : norms)) {
        EXPECT_EQ(s.count(t), 0u) << t;
      } else if (t.find('_') == std::string::npos) {
        EXPECT_GT(s.count(t), 0u) << t;
      }
    }
}

struct Step {
  std::function<void(const Sandbox&)> before;
  std::string script;
  int status;
  std::vector<std::string> said;  // on the command line
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::function<void(const Sandbox&)> check;
};

auto nothing = [](const Sandbox&) {};

TEST(EstimateTables, EveryTableTellsTheSameStory) {
  if (!haveHost()) KIV_PART_MISSING() << "cadhost, the plug-in, the demo data or sqlite3 missing";
  const std::string all = std::string(kFloor1) + "ZebTotalAll\n";
  std::vector<Case> cases = {
      {"a cable laid level and as a riser at a box is priced in every table",
       {{addCable, std::string(kFloor1) + kCable + "ZebTotalAll\n", 0, {}}},
       [](const Sandbox& s) {
         const auto cable = s.rows("构件算量.DB", "工程量", "WHERE 构件名称='电缆' AND 编号='DL1'");
         ASSERT_EQ(cable.size(), 1u);
         // Each run's line has a quantity: 10 m, and the riser's 1.5 m with
         // the box's reserve.
         for (const std::string& l : splitOn(cable[0][0], "\r\n"))
           EXPECT_GT(std::atof(l.substr(l.rfind('=') + 1).c_str()), 1.4) << l;
         const auto norm = s.rows("001.DB", "标准工程量", "WHERE 编号='030220-011' AND 标志='定额'");
         ASSERT_EQ(norm.size(), 1u);
         EXPECT_NEAR(std::atof(norm[0][0].c_str()), lineResults(cable[0][0]), 1e-4);
         EXPECT_GE(std::atof(norm[0][0].c_str()), 11.5);
         EXPECT_EQ(s.rows("工程量表.DB", "标准工程量", "WHERE 编号='030220-011'").size(), 1u);
       }},
      {"a library formula naming no calculator's quantity is named at open and fails the run",
       {{[](const Sandbox& s) {
           addCable(s);
           s.sql(s.root / "suite" / u8"系统文件" / u8"构件库.DB",
                 "UPDATE records SET 定额=replace(定额,'{长度长}','{电缆长}') WHERE 构件名称='电缆';");
         },
         std::string(kFloor1) + kCable + "ZebTotalAll\n", 1,
         {"构件库[电缆]的定额计算规则定额:长度的公式引用的{电缆长}", "[1层]电缆 DL1: 计算项[001]定额:长度的公式引用的{电缆长}",
          "工程量计算未能完成，原有的计算结果未改动。"}}},
       [](const Sandbox& s) {
         if (fs::exists(s.project / "001.DB")) {
           EXPECT_EQ(s.rows("001.DB", "_ord", "WHERE 编号='030220-011'").size(), 0u);
         }
       }},
      {"清单 then 定额: the bill tables go back to their templates",
       {{[](const Sandbox& s) {
           s.ruleSet("清单");
           addBillWires(s);
         },
         billWires + "ZebTotalAll\n", 0, {}},
        {[](const Sandbox& s) {
           expectFamilies(s, true, true);
           s.ruleSet("定额");
         },
         all, 0, {}}},
       [](const Sandbox& s) { expectFamilies(s, false, true); }},
      {"定额 then 纯清单: the norm tables and their discipline tables go back to their templates",
       {{addBillWires, billWires + "ZebTotalAll\n", 0, {}},
        {[](const Sandbox& s) {
           expectFamilies(s, false, true);
           s.ruleSet("纯清单");
         },
         billWires + "ZebTotalAll\n", 0, {}}},
       [](const Sandbox& s) { expectFamilies(s, true, false); }},
      {"identical floors: the circuit tables count devices and wires as 001.DB does",
       {{[](const Sandbox& s) { s.sql(s.project / "007.DB", "UPDATE records SET 相同层=2 WHERE 楼层='1层';"); },
         std::string(kFloor1) + "ZebTotalCur\n", 0, {}}},
       [](const Sandbox& s) {
         std::map<std::string, double> norms;
         for (const auto& r : s.rows("001.DB", "编号, Keep1, 标志, 标准工程量", "WHERE 标志 IN ('定额','项')"))
           norms[r[0] + "|" + r[1] + "|" + r[2]] = std::atof(r[3].c_str());
         for (const char* table : {"电气回路明细表.DB", "电气回路汇总表.DB"}) {
           SCOPED_TRACE(table);
           std::map<std::string, double> circuits;
           for (const auto& r : s.rows(table, "trim(编码), 名称, 标志, 工程量", "WHERE 标志 IN ('定额','项')"))
             circuits[r[0] + "|" + r[1] + "|" + r[2]] += std::atof(r[3].c_str());
           ASSERT_GE(circuits.size(), 3u);
           for (const auto& [key, sum] : circuits) EXPECT_NEAR(sum, norms[key], 1e-4) << key;
           // Lamps are among them.
           EXPECT_TRUE(std::any_of(circuits.begin(), circuits.end(),
                                   [](const auto& c) { return startsWith(c.first, "030218-011|"); }));
         }
       }},
      {"every formula of 工程量表.DB, continued or not, evaluates to its stored value",
       {{nothing, all, 0, {}}},
       [](const Sandbox& s) {
         const std::vector<std::string> names = libraryFormulaNames();
         std::string formula, longest;
         double value = 0;
         int evaluated = 0;
         auto check = [&] {
           if (formula.empty()) return;
           std::string text = formula;
           for (const std::string& n : names)
             for (size_t at; (at = text.find(n)) != std::string::npos;) text.erase(at, n.size());
           for (size_t at; (at = text.find(">0.3")) != std::string::npos;) text.erase(at, 4);
           Arithmetic a(text);
           double v = a.value();
           if (v < 0) v = 0;
           EXPECT_TRUE(a.ok()) << formula;
           EXPECT_NEAR(v, value, 1e-4) << formula;
           ++evaluated;
           if (formula.size() > longest.size()) longest = formula;
           formula.clear();
         };
         for (const auto& r : s.rows("工程量表.DB", "ifnull(名称,''), ifnull(标准工程量,0), ifnull(标志,'')")) {
           if (r[2] == "描述" && !formula.empty()) {
             formula += r[0];
             continue;
           }
           check();
           // A computation row: its 标志 is the component name and its label.
           if (r[2].find(':') != std::string::npos) {
             formula = r[0];
             value = std::atof(r[1].c_str());
           }
         }
         check();
         EXPECT_GT(evaluated, 20);
         // The longest formula is longer than the field and was kept whole.
         EXPECT_GT(os::fromUtf8(longest).size(), 100u) << longest;
       }},
      {"bill rules: each norm stands under a bill item of its own component, or apart",
       {{[](const Sandbox& s) {
           s.ruleSet("清单");
           addBillWires(s);
         },
         billWires + "ZebTotalAll\n", 0, {}}},
       [](const Sandbox& s) {
         // The bill items (code and name) of each component.
         std::map<std::string, std::set<std::string>> billsOf;
         for (const auto& r : s.rows("构件算量.DB", "构件名称, 编号, ifnull(算式工程量,'')", "WHERE ifnull(编号,'')<>''")) {
           std::set<std::string>& bills = billsOf[r[0] + "&" + r[1]];
           for (const std::string& l : splitOn(r[2], "\r\n"))
             if (startsWith(l, "项=")) {
               const auto p = splitOn(l.substr(4), kSep);
               bills.insert(p[0] + "|" + p[1]);
             }
         }
         std::string bill;  // the bill item the rows stand under; empty after a chapter row
         bool apart = false;
         int underBills = 0, alone = 0;
         std::set<std::string> billNames;
         for (const auto& r : s.rows("001.DB", "ifnull(编号,''), ifnull(Keep1,''), ifnull(标志,''), ifnull(名称,''), "
                                              "ifnull(算式工程量,'')")) {
           if (r[2] == "项") {
             EXPECT_FALSE(apart) << "a bill item after the norms without one: " << r[1];
             bill = r[0] + "|" + r[1];
             billNames.insert(r[1]);
           } else if (r[2] == "部") {
             bill.clear();
             apart = apart || r[3] == "未套清单项目的定额";
           } else if (r[2] == "定额") {
             EXPECT_FALSE(bill.empty() && !apart) << "a norm under no heading: " << r[0];
             // Each contribution names its component: "kind:handle=number…".
             for (const std::string& l : splitOn(r[4], "\r\n")) {
               if (l.empty() || l[0] == '=') continue;
               const size_t colon = l.find(':'), eq = l.find('=');
               const size_t end = std::min(l.find_first_of("=:", eq + 1), l.find(kSep));
               const std::string component = l.substr(0, colon) + "&" + l.substr(eq + 1, end - eq - 1);
               const std::set<std::string>& bills = billsOf[component];
               if (apart)
                 EXPECT_TRUE(bills.empty()) << r[0] << " of " << component;
               else
                 EXPECT_EQ(bills.count(bill), 1u) << r[0] << " of " << component << " under " << bill;
             }
             (apart ? alone : underBills)++;
           }
         }
         EXPECT_TRUE(apart);
         EXPECT_GE(underBills, 4);
         EXPECT_GE(alone, 10);
         EXPECT_EQ(billNames, (std::set<std::string>{"管内穿线[4]", "管内穿线[2.5]"}));
       }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox s;
    s.root = kivtest::MakeDemoSandbox("kiv_estimate_" + std::to_string(index++) + "_");
    s.project = s.root / "projects" / u8"示例工程";
    bool ran = true;
    for (const Step& step : c.steps) {
      step.before(s);
      int status = -1;
      const std::string out = s.run(step.script, &status);
      EXPECT_EQ(status, step.status) << out;
      for (const std::string& said : step.said) EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
      ran = ran && status == step.status;
    }
    if (ran) c.check(s);
    std::error_code ec;
    fs::remove_all(s.root, ec);
  }
}

}  // namespace
