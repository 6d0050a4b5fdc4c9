// Pipe fittings at the junctions of pipe runs: a cap (堵头) at a free end, an
// elbow (弯头) where two ends meet, a tee (三通) where three meet and a cross
// (四通) where four meet; a tap at a pipe end adds an arm of its own.
//
// A fitting is a point component: a reference to the empty block "sys$" +
// type on the layer of its type (the discipline word + the fitting word, as
// 管道三通), numbered type "-" the arms' diameters joined by "*" (管道三通-
// 50*50*32), with one cross bar per arm on the type's "边线" layer as its
// figure. Two extended-data records carry the junction to the 3D model:
// - "图形参数" on the fitting: one item per arm, "%f,%f,%f,%f" of the arm's
//   unit direction (from the junction into the pipe) and its diameter;
// - "管件" on the pipes and taps: the handles of the fittings they meet.
#pragma once

#include <string>
#include <vector>

#include "platform/cad/ids.h"
#include "platform/geom/geom.h"

namespace cad {
class Database;
}
class FloorParams;

// The discipline words: plumbing pipes and HVAC water pipes.
inline constexpr const wchar_t* kPlumbingWord = L"管道";
inline constexpr const wchar_t* kWaterPipeWord = L"水管";

// A pipe's size as the fittings and the checks take it.
struct PipeSize {
  std::wstring number;
  double diameter = 0;    // nominal, mm; 0 when unknown
  std::wstring material;  // empty when unknown
};

// The size of a pipe on the layer (its component name): each value from the
// pipe's own data first, its "构件" lines, then its attribute lines (a
// converted run carries the sizes read from the drawing there until the
// rebuild writes them into its number's row), then its number's row of the
// floor; a run without a row takes the material of its type in the
// component library, as the rebuild will give it. False when the nominal
// diameter is nowhere, or not above 0.
bool ReadPipeSize(FloorParams& params, cad::ObjectId pipe, const std::wstring& layer, PipeSize& size);

// Names a pipe whose size is unknown on the command line (floor, name,
// number, handle), saying that it gets no fitting.
void ReportUnsizedPipe(const std::wstring& floor, cad::ObjectId pipe, const std::wstring& layer,
                       const std::wstring& number);

// Whether two pipe ends meeting at one point run on, one pipe going on into
// the other: of one size, their directions into the pipes (an arc's tangent)
// opposite within about 3 degrees. Such a meeting needs no fitting; ends of
// two sizes keep one, which joins the sizes (the fitting types have no
// reducer of their own).
bool PipeEndsRunOn(const geom::Vector3d& a, double da, const geom::Vector3d& b, double db);

// The fitting word of a junction of n arms (1 to 4), empty otherwise.
std::wstring FittingWord(std::size_t arms);

// Makes the fittings of the pipes (linear components of the discipline; other
// ids are passed over). Ends closer than or at 10 (3D) of pipes of one
// service (the component name, the layer) meet; pipes of two services never
// share a fitting, however near their ends. A junction with a pipe whose
// size is unknown (ReadPipeSize) gets no fitting, and that pipe is named
// on the command line. The fittings
// standing closer than 10 to an end of these pipes are replaced, with their
// cross bars. The end of another pipe of the discipline's types that reaches
// a junction of these pipes counts as an arm of it (that pipe is not
// redrawn; its link to the replaced fitting becomes one to the new). A
// junction of more than four arms gets no fitting. Answers how many
// fittings were made.
int GeneratePipeFittings(const std::wstring& word, cad::ObjectIdArray ids);

// One fitting at the point: the block reference, its cross bars and its
// data; the null id when the arms are not 1 to 4 (or the two lists differ in
// length) or the fitting cannot be written, in which case nothing is left.
cad::ObjectId CreatePipeFitting(const std::vector<geom::Vector3d>& directions, const std::vector<double>& diameters,
                                const std::wstring& word, cad::Database* db, const geom::Point3d& point);
