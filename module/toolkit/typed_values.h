// What a user may type (or choose) where the value ends up in a table or a
// drawing: the one rule for a component number, and the range of a length
// (elevation, offset, height, spacing) that a building can have. A value that
// breaks them is refused where it is typed, with the reason, before anything
// is made of it.
#pragma once

#include <string>
#include <string_view>

namespace ui {
class Wnd;
}

// The width of the field 编号 of a floor's component table as the suite makes
// it ("编号:ftString:50"): a longer number would be cut in the table while
// the drawing keeps it whole, and the two would no longer meet.
inline constexpr std::size_t kGjNumberWidth = 50;

// Why number cannot be a component number, or empty when it can. A number is
// at most kGjNumberWidth characters and holds none of the separators of the
// forms it is stored in: "=" (number=parameters, handle=number), "|", ","
// and ";" (rows and cells of the dialogs' lists), line breaks, U+E02F (the
// result tables' item separator) and other control characters. Empty is a
// fault only when required. what names the field in the message ("编号",
// "导线编号").
std::wstring GjNumberFault(std::wstring_view number, bool required = true,
                           std::wstring_view what = L"编号");

// Elevations, offsets, heights and spacings are typed in millimetres; beyond
// ±1,000 m the value is a typing slip, not a building.
inline constexpr double kMaxTypedLength = 1e6;

// Why a typed length cannot be taken (not a finite number, or beyond
// ±kMaxTypedLength), or empty. what names the field ("标高").
std::wstring TypedLengthFault(double mm, std::wstring_view what = L"标高");

// A dialog's refusal of one field: when fault is not empty, says it on the
// command line, gives the control the focus with its text selected (the text
// itself stays as typed) and answers true; otherwise answers false.
bool RefuseField(ui::Wnd* dialog, int controlId, const std::wstring& fault);
