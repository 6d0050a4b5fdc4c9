// The floors of the conversion's end-to-end tests, in one list: each test
// file registers the drawings it converts (the Python text that draws the
// floor and the cadhost script that converts and measures it) beside their
// definitions, and the test of the ways a floor is sent converts every one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kivtest {

struct ConversionFloor {
  std::string name;   // unique among the floors
  std::string make;   // the Python text writing the drawing to argv[1]
  std::string script; // the cadhost script, "@ROOT@" standing for the sandbox
};

inline std::vector<ConversionFloor>& ConversionFloors() {
  static std::vector<ConversionFloor> floors;
  return floors;
}

// A namespace-scope registration: `const RegisteredFloor kX{"name", make, script};`
struct RegisteredFloor {
  RegisteredFloor(std::string name, std::string make, std::string script) {
    ConversionFloors().push_back({std::move(name), std::move(make), std::move(script)});
  }
};

}  // namespace kivtest
