// The cell index of the grids and indexes that file coordinates by cell.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace geom {

// The cell of size `cell` that holds v, floor(v / cell). The index is held to
// +-2^52, so that a far or infinite coordinate falls into an edge cell (NaN
// into cell 0) instead of overflowing the conversion; the callers test the
// real distance of what they find.
inline std::int64_t cellIndex(double v, double cell) {
  constexpr double kEdge = 4503599627370496.0;  // 2^52
  const double c = std::floor(v / cell);
  return c == c ? static_cast<std::int64_t>(std::clamp(c, -kEdge, kEdge)) : 0;
}

}  // namespace geom
