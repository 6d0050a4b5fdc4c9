// What a leader read from a drawing says and where it points: the arrow
// heads, the vertices of each leader line and the text. MULTILEADER and
// LEADER records are kept as they came (UnknownEntity); this reads their
// groups, and moves and scales them with the drawing.
#pragma once

#include <string>
#include <vector>

#include "platform/cad/entities.h"

namespace cad {

struct LeaderNote {
  // Each leader line, its arrow head first (a MULTILEADER's line ends at its
  // landing point, which is the line's last vertex here).
  std::vector<std::vector<Point3d>> lines;
  // A MULTILEADER's text, its formatting codes taken out (empty for a
  // LEADER, whose text is its annotation) and where the text stands.
  std::wstring text;
  Point3d textAt;
  bool hasTextAt = false;
  // A LEADER's associated annotation (group 340) as its handle's hex text;
  // empty when it names none.
  std::wstring annotation;
  // The arrow heads: the first vertex of every line.
  std::vector<Point3d> arrows() const;
};

// True for a kept MULTILEADER or LEADER whose lines could be read.
bool ReadLeaderNote(const Entity& entity, LeaderNote& out);

// Moves and scales a kept MULTILEADER or LEADER by m, group by group: its
// points, and its lengths and sizes by the scale (a drawing in metres
// scaled to millimetres keeps its leaders on their runs). Only a uniform
// scale without a turn or a mirror, with any move, is applied; its proxy
// picture, which would show it where it was, is dropped. NotApplicable,
// with nothing changed, for any other transform or kind, or when a group
// it would change cannot be read.
Status TransformLeader(UnknownEntity& leader, const Matrix3d& m);

}  // namespace cad
