// Lines of the take-off's input tables that cannot be read: a rule item of the
// component library, a parameter line or a norm text line of a floor table,
// a row of the rule table. Each is named on the command line with its table,
// row and text, and counts as a failure of the run: dropping it would drop
// its quantity without a word.
#pragma once

#include <string>
#include <string_view>

#include "module/takeoff/quantity_table.h"

// Text damaged in the file: a character the table library could not decode
// (U+FFFD) or a control character other than tab and line breaks.
bool IsDamagedText(std::wstring_view text);

// Checks the lines of one field of one row; false (each bad line said and
// the run counted as failed) when one cannot be read. kind: how a line is
// read, see LineKind.
enum class LineKind {
  RuleItem,   // "flag=type=parameter=name=unit=formula": six or more "=" fields
  Parameter,  // "name=value"
  NormText,   // "[section]" or "key=value"
};
bool CheckFieldLines(const std::wstring& table, int row, const std::wstring& name, const std::wstring& field,
                     const std::wstring& text, LineKind kind);

// Every record of a floor's component table: its 参数 and 定额 lines.
bool CheckFloorGjTableLines(const std::wstring& table, const FloorGjTable& floorTable);
