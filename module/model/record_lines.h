// Reading an application's data lines in place: the toolkit's readers
// (ViewXdataLines, FirstXdataLineRecord), and a comparison of the short
// texts that name groups and markers.
#pragma once

#include <string_view>

#include "module/toolkit/xdata.h"

// Texts compared character by character: application names and markers are
// a few characters long, shorter than a call to compare them.
inline bool SameShortText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
