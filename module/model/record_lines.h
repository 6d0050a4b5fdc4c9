// Reading an application's data lines in place.
//
// The line readers of the extended data copy every line out of its records.
// Data as the module writes it holds one line to a record; where each group
// of the application is so, its lines are the records' own texts, and are
// read here without a copy. Components are read so by the hundred thousand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cad/object.h"

// Texts compared character by character: application names and markers are
// a few characters long, shorter than a call to compare them.
inline bool SameShortText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// True with the lines GetXdataLines reads of the object's application, as
// views of its records (valid while the object stays open and unchanged),
// when every group of the application holds one line to a record: no record
// holds a line break or ends in the continuation marker, and neither the
// first nor the last line of a group is empty or begins (ends) with white
// space. False otherwise: the caller reads the lines with GetXdataLines.
bool ViewXdataLines(const cad::DbObject* obj, std::wstring_view app, std::vector<std::wstring_view>& lines);

// GetXdataFirstLine, read in place where the first group of the application
// holds one line to a record and a line.
std::wstring FirstXdataLine(const cad::DbObject* obj, std::wstring_view app);

// The record of that first line where it is read so: the first text record
// of the application's first group, whose text is the line. Null where the
// object has no such group or the line must be read by GetXdataFirstLine.
const cad::TypedValue* FirstXdataLineRecord(const cad::DbObject* obj, std::wstring_view app);
