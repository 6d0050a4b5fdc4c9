// The one reading of a number written as text, for everything that takes a
// number from a person or from a table: a prompt's answer, a dialog's or a
// palette's field, a cell of a project's or the library's table, a
// component's stored value. The rule: the whole text is the number, blanks
// around it aside; a finite decimal (sign, digits, point, exponent), so no
// hexadecimal, no "inf" or "nan", no separators ("1,5"), no full-width
// digits and nothing after the digits ("12abc"); "-0" reads as 0. A whole
// number is such a number without a fraction ("2.5" is none). The range a
// value may take is the caller's: it knows what the number is.
//
// File-format readers (the drawing reader, the archive and database layers)
// keep their own fast paths; they too look at the whole field.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The number the whole text is, or nothing.
std::optional<double> numberFromText(std::wstring_view text);
std::optional<double> numberFromText(std::string_view text);

// The whole number the whole text is ("12", "+3", "1e3", "4.0"), within
// ±2^53 where every whole number is exact, or nothing.
std::optional<long long> wholeFromText(std::wstring_view text);
std::optional<long long> wholeFromText(std::string_view text);

// The shortest text that reads back as exactly v ("1000000001", "0.1",
// "-2.5"; "1e+300" beyond 1e16, "1e-07" below 1e-6): for a number shown back
// to a person, which must not read as a neighbour (a value one beyond the
// edge of its range as the edge itself). Not finite: "inf", "-inf", "nan".
std::wstring numberText(double v);

// Compares the exact numbers two texts write (each one numberFromText
// reads): -1, 0 or 1. Two texts that read as one double still compare by
// their digits: "9.999999999999999e-7" lies below "0.000001" although both
// read as the double 1e-6, so a range's edge written by numberText tells a
// text just past it. Nothing when either is no number.
std::optional<int> compareNumberTexts(std::wstring_view a, std::wstring_view b);

// The number written at text[at] where it is one part of a text ("DN25",
// "BV-4+PC20", "400x200"): the longest run of the decimal form there (sign,
// digits, point, exponent), read as above; at is moved past it. Nothing,
// with at unmoved, when no digit starts there.
std::optional<double> numberAt(std::wstring_view text, size_t& at);

}  // namespace os
