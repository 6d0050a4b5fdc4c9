// What a user may type (or choose) where the value ends up in a table or a
// drawing: the one rule for a component number, the whole text as the
// number, and the range of a length (elevation, offset, height, spacing)
// and of the other numbers that a building can have. Only the rule: the
// places that refuse a value (the command line, a dialog) are in
// typed_values.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/editor/prompts.h"

// The width of the field 编号 of a floor's component table as the suite makes
// it ("编号:ftString:50"): a longer number would be cut in the table while
// the drawing keeps it whole, and the two would no longer meet.
inline constexpr std::size_t kGjNumberWidth = 50;

// Why number cannot be a component number, or empty when it can. A number is
// at most kGjNumberWidth characters and holds none of the separators of the
// forms it is stored in: "=" (number=parameters, handle=number), "|", ","
// and ";" (rows and cells of the dialogs' lists), line breaks, U+E02F (the
// result tables' item separator) and other control characters, nor begins or
// ends with a blank. Empty is a
// fault only when required. what names the field in the message ("编号",
// "导线编号").
std::wstring GjNumberFault(std::wstring_view number, bool required = true,
                           std::wstring_view what = L"编号");

// Elevations, offsets, heights and spacings are typed in millimetres; beyond
// ±1,000 m the value is a typing slip, not a building.
inline constexpr double kMaxTypedLength = ed::kMaxTypedNumber;

// Why a typed length cannot be taken (not a finite number, or beyond
// ±kMaxTypedLength), or empty. what names the field ("标高").
std::wstring TypedLengthFault(double mm, std::wstring_view what = L"标高");

// The ranges of the other numbers typed, each from what a building holds:
// a pipe's slope is at most 1 (45 degrees) either way; an angle or a rotation
// typed in degrees lies within one turn either way; one layout command lays
// at most kMaxLaidComponents components (a storey of 100 m by 100 m with one
// on every square metre), and no row, column or count exceeds that either.
inline constexpr double kMaxTypedSlope = 1.0;
inline constexpr double kMaxTypedDegrees = ed::kMaxTypedDegrees;
inline constexpr int kMaxLaidComponents = 10000;

// Why a typed number cannot be taken: not finite, or outside [lo, hi]; empty
// when it can. what names the field, unit follows the figures ("mm", "度").
std::wstring TypedRangeFault(double v, double lo, double hi, std::wstring_view what,
                             std::wstring_view unit = L"");
// The same for a count: a whole number from lo to hi.
std::wstring TypedCountFault(long long n, long long lo, long long hi, std::wstring_view what);

// A number is the whole of what was typed (blanks around it aside): "12abc",
// "1,5", "0x10", "nan" and "inf" are no numbers. Answers why text is not a
// finite number (what names the field), or empty with the value in v.
std::wstring TypedNumberFault(std::wstring_view text, double& v, std::wstring_view what);

// A count written as text (a table's cell, a field): the whole text a whole
// number from lo to hi ("2.5", "2x", "1e308" are no counts). Answers why
// not, naming what and the text, or empty with n set.
std::wstring CountTextFault(std::wstring_view text, long long lo, long long hi, long long& n, std::wstring_view what);

// The 底标高 of a number as the layout commands start with it: empty is 0,
// "层高" the floor height, otherwise a whole number within the typed length
// range. Answers why the value cannot be used, or empty with z set.
std::wstring BaseElevationFault(std::wstring_view value, double floorHeight, double& z);
