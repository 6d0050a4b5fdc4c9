// The floor list of the project (007.DB) as every command that works over
// floors reads it: the take-off and the region take-off, the 3D model of all
// floors, through pipes and the floor switch. One rule for all of them:
//
// - 相同层 is a whole number from 1 to 200 (a table without the field counts
//   every floor once);
// - 层高 is a number other than 0 (below 0 for a basement);
// - a floor name stands once.
//
// The building stands as one vertical stack: the basements (层高 below 0)
// below elevation 0, each counted 相同层 times, then every floor in table
// order, each 相同层 storeys of |层高| high. A floor's base is the base of its
// lowest storey in that stack; the 标高 of 007.DB is only compared with it.
// A table that lists a basement above a floor is stacked in the order of
// its 标高 when every floor has one and they stack so (a note says so);
// otherwise it breaks the rule.
#pragma once

#include <string>
#include <vector>

#include "module/toolkit/strings.h"

struct FloorEntry {
  std::wstring name;
  int row = 0;        // its row in 007.DB, from 1
  int count = 1;      // 相同层
  double height = 0;  // |层高|
  double base = 0;    // the base of its lowest storey in the stack
  std::wstring countText, heightText, elevText, concrete, mortar;
};

struct FloorList {
  // Every row of the table, in table order (a row without a name included:
  // it is no floor and stands in no stack).
  std::vector<FloorEntry> rows;
  // What breaks the rule, one message each (row, floor, field and value).
  StringArray problems;
  // Where 标高 disagrees with the stack, one message each.
  StringArray elevNotes;
  // The table is there and could be read.
  bool readable = false;

  bool usable() const { return readable && problems.empty(); }
  // The first row of the floor; null when the table lacks it.
  const FloorEntry* find(const std::wstring& floor) const;
};

// Reads 007.DB by the rule above. A missing or unreadable table reads as
// not readable, with no rows.
void ReadFloorList(FloorList& out);

// The floor's height (|层高|) and base elevation: the base of the stack when
// the list keeps the rule, else its 标高 as written (a layout command on a
// project whose floor list breaks the rule keeps working); 0 and 0 for a
// floor the table lacks.
bool FloorLevelsOf(const FloorList& list, const std::wstring& floor, double& height, double& base);

// The list's problems said on the command line, each on its line; then, when
// there were any, "<what>需要正确的楼层表，未进行。" False when there were
// problems (the caller refuses to run).
bool SayFloorListProblems(const FloorList& list, const std::wstring& what);
// The 标高 notes said on the command line.
void SayFloorElevNotes(const FloorList& list);
// When a project opens: the floor list's problems (and that the take-off and
// the 3D model of all floors wait for them to be mended) and its 标高 notes.
void ReportFloorList();
