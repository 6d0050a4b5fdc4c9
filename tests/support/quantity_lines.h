// Reading the quantity lines a take-off writes into 构件算量.DB
// ("...=长度=...=value", one a line).
#pragma once

#include <sstream>
#include <string>

namespace kivtest {

// The sum of the results ("...=value" at the end of each line) of the
// quantity lines of one kind ("长度", "面积").
inline double sumOf(const std::string& lines, const std::string& kind) {
  double total = 0;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("=" + kind + "=") == std::string::npos) continue;
    total += std::stod(line.substr(line.rfind('=') + 1));
  }
  return total;
}

}  // namespace kivtest
