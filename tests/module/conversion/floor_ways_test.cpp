// One conversion, whatever the file: every floor of the conversion's
// end-to-end tests (floor_register.h) is converted as drawn and then three
// other ways a designer may send the same floor, and every table of the
// project must hold the same rows:
//   metres - the drawing in metres (one drawn in metres is its own copy);
//   r12    - the drawing written R12;
//   block  - its curves moved into a block, exploded by the script first.
// floor_ways.py writes the copies. Rows are compared in any order, with
// handles and last-bit differences of numbers set aside (normalised()). A
// floor registered in any test file joins this test without a line here.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/conversion/drawn_floor_fixture.h"
#include "tests/module/conversion/floor_register.h"

namespace {

namespace fs = std::filesystem;

const char* const kWays[] = {"metres", "r12", "block"};
// Ends each row sqlite3 prints: fields of many lines hold line breaks.
const std::string kRowEnd = "<<row>>";

// Ways known to differ, each with its reason: the way is still converted
// and compared, its difference is printed rather than failed, and once it
// converts alike the entry fails the test so that it is taken out.
struct Known {
  const char* floor;
  const char* way;
  const char* reason;
};
const Known kKnownDifferences[] = {
    // What the copy cannot hold.
    {"labelled_forms", "r12", "R12 has no leaders: their texts stand away from the runs they label"},
    {"labelled_floor", "r12", "R12 has no splines, and a fit-point spline has no polyline of the reader's own curve"},
    {"metres_floor", "r12", "R12 has no drawing unit: a floor in metres reads as millimetres"},
};

const char* knownReason(const std::string& floor, const std::string& way) {
  for (const Known& k : kKnownDifferences)
    if (floor == k.floor && way == k.way) return k.reason;
  return nullptr;
}

// A row as the copies can be compared: every component's handle (after a
// name and ":", or starting a line of quantities "51=001=...") written "#"
// and a list of them by its count (a copy's records get other handles);
// every number field written to 4 decimals (a copy's coordinates divided
// and multiplied back differ in the last bits); the lines of a field of
// many lines, one a component, in order (a copy may make its components in
// another order).
std::string normalised(const std::string& raw) {
  static const std::regex afterName("([:\\r\\n])([0-9A-F]+(?:,[0-9A-F]+)*)(?=[=|\\r\\n]|$)");
  static const std::regex startingQuantities("(^|[|])[0-9A-F]+(?==[0-9]{3}=)");
  std::string row;
  std::size_t from = 0;
  for (std::sregex_iterator m(raw.begin(), raw.end(), afterName), end; m != end; ++m) {
    const std::string list = (*m)[2].str();
    row += raw.substr(from, std::size_t(m->position()) - from) + (*m)[1].str() + "#" +
           std::to_string(std::count(list.begin(), list.end(), ',') + 1);
    from = std::size_t(m->position() + m->length());
  }
  row = std::regex_replace(row + raw.substr(from), startingQuantities, "$1#1");
  std::string out;
  for (std::size_t i = 0; i <= row.size();) {
    const std::size_t bar = std::min(row.find('|', i), row.size());
    const std::string field = row.substr(i, bar - i);
    char* end = nullptr;
    const double v = field.empty() ? 0 : std::strtod(field.c_str(), &end);
    if (!field.empty() && end == field.c_str() + field.size() && std::isfinite(v)) {
      char text[64];
      std::snprintf(text, sizeof text, "%.4f", v == 0 ? 0.0 : v);
      out += text;
    } else if (field.find('\n') != std::string::npos) {
      std::vector<std::string> lines;
      std::istringstream in(field);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) out += line + "\n";
    } else {
      out += field;
    }
    if (bar < row.size()) out += '|';
    i = bar + 1;
  }
  return out;
}

// Per database and table, its rows.
using Tables = std::map<std::string, std::vector<std::string>>;

class FloorWays : public kivtest::DrawnFloor, public ::testing::WithParamInterface<std::string> {
 protected:
  // The floor's Python text, writing the drawing of the way.
  static std::string makeFor(const kivtest::ConversionFloor& floor, const std::string& way) {
    if (way.empty()) return floor.make;
    const fs::path ways = fs::path(KIV_SOURCE_DIR) / "tests" / "module" / "conversion" / "floor_ways.py";
    return "import sys\n_kiv_target = sys.argv[1]\nsys.argv[1] = _kiv_target + '.drawn.dxf'\n" + floor.make +
           "\nimport subprocess\nsubprocess.run(['/usr/bin/python3', " + kivtest::quoted(ways) + ", '" + way +
           "', sys.argv[1], _kiv_target], check=True)\n";
  }
  // The script of the way. A floor in metres is brought to millimetres when
  // it is switched to, so its script picks in millimetres as drawn. The block
  // of curves is exploded once the floor is open.
  static std::string scriptFor(const kivtest::ConversionFloor& floor, const std::string& way) {
    if (way != "block") return floor.script;
    const std::string open = "KivSwitchFloor\n";
    std::string script = floor.script;
    const std::size_t at = script.find(open);
    const std::string explode = "EXPLODE\nL\n\n.expect 已分解 1 个块参照\n";
    if (at == std::string::npos) return explode + script;
    return script.insert(at + open.size(), explode);
  }
  // What differs between the tables of the drawing as drawn and of a copy:
  // empty when every table holds the same rows.
  static std::string compare(const Tables& drawn, const Tables& copy, const std::string& way) {
    std::string differences;
    for (const auto& [table, rows] : drawn) {
      const auto other = copy.find(table);
      if (other == copy.end()) {
        differences += table + ": missing\n";
        continue;
      }
      // The same rows in any order.
      std::vector<std::string> a = rows, b = other->second, onlyA, onlyB;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a == b) continue;
      differences += table + ":\n";
      std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
      std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
      for (const std::string& r : onlyA) differences += "  drawn: " + r + "\n";
      for (const std::string& r : onlyB) differences += "  " + way + ": " + r + "\n";
    }
    for (const auto& [table, rows] : copy)
      if (!drawn.count(table)) differences += table + ": only in the copy\n";
    return differences;
  }
  // Every table of every database of the project: its rows, normalised.
  Tables tables() {
    Tables out;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(project)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      if (ext == ".DB") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::istringstream names(sql(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
      for (std::string table; std::getline(names, table);) {
        std::vector<std::string>& rows = out[file.filename().string() + " " + table];
        // Every column but the rows' order and running numbers: a copy may
        // make its components in another order.
        std::string columns;
        std::istringstream info(sql(file, "SELECT name FROM pragma_table_info('" + table + "')"));
        for (std::string column; std::getline(info, column);)
          if (column != "_ord" && column != "序号") columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
        if (columns.empty()) continue;
        // Rows end in a separator of their own: memo fields hold line breaks.
        const std::string all =
            kivtest::runShell("sqlite3 -batch -newline '" + std::string(kRowEnd) + "' " + kivtest::quoted(file) +
                              " 'SELECT " + columns + " FROM \"" + table + "\"'");
        for (std::size_t at = 0, next; (next = all.find(kRowEnd, at)) != std::string::npos; at = next + kRowEnd.size())
          rows.push_back(normalised(all.substr(at, next - at)));
      }
    }
    return out;
  }
};

TEST_P(FloorWays, EveryWayGivesTheSameRows) {
  const auto& floors = kivtest::ConversionFloors();
  const auto floor = std::find_if(floors.begin(), floors.end(), [](const auto& f) { return f.name == GetParam(); });
  ASSERT_NE(floor, floors.end());
  run(makeFor(*floor, ""), floor->script, "kiv_ways_");
  if (IsSkipped() || HasFatalFailure()) return;
  const auto drawn = tables();
  ASSERT_FALSE(drawn.empty());
  TearDown();
  root.clear();
  for (const char* way : kWays) {
    SCOPED_TRACE(way);
    const char* known = knownReason(floor->name, way);
    // A known difference: its failures to run are held back and counted as
    // the difference.
    ::testing::TestPartResultArray held;
    std::string differences;
    {
      std::unique_ptr<::testing::ScopedFakeTestPartResultReporter> holding;
      if (known)
        holding = std::make_unique<::testing::ScopedFakeTestPartResultReporter>(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &held);
      run(makeFor(*floor, way), scriptFor(*floor, way), std::string("kiv_ways_") + way + "_");
      if (HasFatalFailure()) return;
      if (held.size() == 0) differences = compare(drawn, tables(), way);
      else differences = "the copy did not convert: " + std::string(held.GetTestPartResult(0).message());
    }
    if (known) {
      if (differences.empty())
        ADD_FAILURE() << floor->name << " " << way << " converts alike now: take it out of kKnownDifferences";
      else
        std::printf("[ known    ] %s %s differs (%s):\n%s\n", floor->name.c_str(), way, known,
                    differences.substr(0, 600).c_str());
    } else {
      EXPECT_EQ(differences, "") << floor->name << " " << way << "\n" << out;
    }
    TearDown();
    root.clear();
  }
}

std::vector<std::string> floorNames() {
  std::vector<std::string> names;
  for (const auto& f : kivtest::ConversionFloors()) names.push_back(f.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Floors, FloorWays, ::testing::ValuesIn(floorNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
