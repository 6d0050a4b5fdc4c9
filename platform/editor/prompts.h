// Prompts: each reads the next input token (see input.h). An empty queue
// answers like Escape (kCancel). Point tokens pass through the input point
// manager (monitors, then the filter); keyboard and mouse tokens pass through
// the window-message filters and watches before the prompt returns.
//
// Results: kNormal (value given), kNone (Enter), kCancel (Escape), kKeyword
// (a keyword of the last initGet, or any text with kArbitraryInput; read it
// with getInput), kError (a failed pick).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/editor/status.h"
#include "platform/geom/geom.h"

namespace ed {

// Sets flags (kNoNull, kNoZero, kNoNegative, kArbitraryInput, ...) and
// keywords for the next prompt only. Keywords are separated by blanks; a
// keyword's capital letters are its short form ("Undo" answers "U", "u",
// "und", "undo"); a keyword without capitals must be typed whole or by a
// unique prefix. "L1 L2 _G1 G2" gives local words and, after "_", the global
// words getInput reports. With kArbitraryInput and no keywords any text is a
// keyword.
int initGet(int flags, const std::wstring& keywords = L"");

// The text of the last keyword (or arbitrary text) a prompt returned with
// kKeyword; the global form when the keyword had one. kNormal, or kError when
// the last prompt returned no keyword.
int getInput(std::wstring& out);

// The drawing's range: a point typed or clicked with a coordinate beyond
// +-kMaxCoordinate (a millimetre drawing of a million kilometres) is refused
// at the point prompts ("点超出图形范围"), and a typed distance beyond twice
// that at the distance prompt, so that no displacement or mirror made from
// them leaves the finite numbers.
inline constexpr double kMaxCoordinate = 1e9;
// The drawing's own range: what a command leaves in the drawing (a point
// moved by a displacement, a copy, a scaled or mirrored entity, an entity a
// module makes) stays within +-kDrawingRange on every axis, in every
// coordinate and length it stores (cad::storedGeometryWithin), else the
// command is refused as it ends and its work taken back. The same bound as
// a typed distance's and a dialog's number field's.
inline constexpr double kDrawingRange = 2 * kMaxCoordinate;

// A point. base (may be null) is the rubber band's start and the origin of
// "@dx,dy" relative input. Typed "x,y[,z]" is a point; other text is a
// keyword or re-prompts with "点无效。".
int getPoint(const geom::Point3d* base, const std::wstring& prompt, geom::Point3d& out);
// The other corner of a rectangle from base.
int getCorner(const geom::Point3d& base, const std::wstring& prompt, geom::Point3d& out);
// A distance: a typed number, or a point whose distance from base (or from a
// first point asked for when base is null) is taken.
int getDist(const geom::Point3d* base, const std::wstring& prompt, double& out);
// An angle in radians: a typed number in degrees, or a point whose direction
// from base (or a first point) is taken.
int getAngle(const geom::Point3d* base, const std::wstring& prompt, double& out);
// A string. With allowSpaces a text token is taken whole and Space is a
// character; without, a Space token (or the first blank) ends the reply.
// Enter gives kNormal with an empty string. Coordinates typed ("10,20", a
// script line that reads as a point) are text like any other; a click, a
// pick or a selection gives no text and is refused ("需要文字。") as any
// answer of the wrong kind is (refuseReply).
int getString(bool allowSpaces, const std::wstring& prompt, std::wstring& out);
// A keyword from the last initGet (with kArbitraryInput and no keywords,
// any text, typed coordinates among them, as at getString); anything else
// is refused ("无效选项关键字。").
int getKeyword(const std::wstring& prompt, std::wstring& out);
// Every number typed at a number prompt passes one gate: the whole text is a
// finite number ("12abc", "nan", "1,5" re-prompt) within a range, else the
// reason is said ("标高2e+06超出-1e+06mm～1e+06mm，应是输入有误。") and the
// prompt asks again. The range is the one initRange gave for the next prompt
// (lo..hi in the units typed: degrees at getAngle), or the prompt's own:
// getReal ±kMaxTypedNumber, getAngle ±kMaxTypedDegrees, getInt
// -32768..32767, getDist ±2*kMaxCoordinate. what names the value in the
// refusal, unit follows its figures ("mm", "度").
inline constexpr double kMaxTypedNumber = 1e6;
inline constexpr double kMaxTypedDegrees = 360;
// Counts (of copies, of components laid in one go) and scale factors.
inline constexpr int kMaxCount = 10000;
inline constexpr double kMinScale = 1e-6, kMaxScale = 1e6;
void initRange(double lo, double hi, const std::wstring& what = L"数值", const std::wstring& unit = L"");
// The refusal of v outside [lo, hi] (or not finite) in the gate's words, or
// empty when v lies within.
std::wstring numberRangeFault(double v, double lo, double hi, const std::wstring& what, const std::wstring& unit);
// The same for a number typed as text: one whose digits lie past an edge
// while it reads as the edge's double ("9.999999999999999e-7" at an edge of
// 0.000001) is refused as well, named by the digits typed.
std::wstring numberRangeFault(std::wstring_view typed, double v, double lo, double hi, const std::wstring& what,
                              const std::wstring& unit);

// A check of the command's own on the next prompt's answer, made by the
// host after its own (kind, range, flags): the reason to refuse the answer
// (without a line break), or empty to take it. The host says the reason and
// goes on as at any refusal (refuseReply): typed at the keyboard the prompt
// asks again, in a script the command is refused. For the next prompt only,
// like initGet; Enter, Escape and keywords are not checked. The number is
// the one the prompt gives back (radians at getAngle); the point the one
// after the input point filters; the text a getString reply or the keyword
// getKeyword gives. A pick's check is set with initPickCheck (selection.h).
void initNumberCheck(std::function<std::wstring(double)> check);
void initPointCheck(std::function<std::wstring(const geom::Point3d&)> check);
void initTextCheck(std::function<std::wstring(const std::wstring&)> check);

// Says why an answer was refused (why starts with its own line break). Typed
// at the keyboard the prompt then asks again; in a script (hostOptions().
// script) the running command is refused as well: it fails, cadhost exits 1,
// and every later prompt of it answers Escape, so that the script's next
// line is never taken as the answer. A prompt that refuses calls this;
// so does a command that asks again for a value of its own.
void refuseReply(const std::wstring& why);

// An integer, a real. Text that is no number re-prompts ("需要整数值。",
// "需要数值。"); kNoZero / kNoNegative values re-prompt too.
int getInt(const std::wstring& prompt, int& out);
int getReal(const std::wstring& prompt, double& out);

// How many pixels one drawing unit takes in the view (for pixel to world
// conversions): the view scale. Default 1 unit per pixel.
double viewUnitsPerPixel();
void setViewUnitsPerPixel(double units);
// Converts a view pixel position to drawing coordinates.
geom::Point3d pixelToWorld(long x, long y);

// The aperture (pick box half size) in drawing units.
double pickAperture();
void setPickAperture(double units);

// Parses "x,y" or "x,y,z" (blanks allowed around the numbers).
bool parsePoint(const std::wstring& text, geom::Point3d& out);
// Parses a whole number text; false for anything else.
bool parseReal(const std::wstring& text, double& out);

}  // namespace ed
