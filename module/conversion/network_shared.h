// What the pipe-network passes share among their files: the progress of a
// pass on the status bar, making a run, and the plan boxes one pass keeps
// of a list for the next pass over it.
#pragma once

#include <optional>
#include <string>

#include "module/conversion/network_passes.h"
#include "module/conversion/network_index.h"
#include "platform/editor/progress.h"

namespace netpass {

using geom::Point3d;
using geom::Vector3d;

// Progress on the status bar for the time of one pass.
class Progress {
 public:
  Progress(const wchar_t* label, int max) { ed::setStatusBarProgressMeter(label, 0, max); }
  ~Progress() { ed::restoreStatusBar(); }
  void at(int pos) { ed::setStatusBarProgressMeterPos(pos); }
};

// A run of the name and number (a riser when vertical), as made for the
// drawing; null when it could not be made.
cad::ObjectId createRun(const std::wstring& name, const std::wstring& number, const Point3d& a, const Point3d& b,
                        int vertical, double bulge = 0.0);
cad::ObjectId createRun(const GjSegment& like, const Point3d& a, const Point3d& b, int vertical,
                        double bulge = 0.0);

// Keeps the boxes a pass's index made of a list for the next pass over it.
void keepBoxes(PipeNetwork& net, SegmentIndex& index, GjSegmentArray& list);
// The same for an index whose runs are filed by their lines: the index
// itself is kept, its segments moved out.
void keepIndex(PipeNetwork& net, SegmentIndex&& index, GjSegmentArray& list);
// The boxes kept of this list, when they are its boxes (they are then given
// up, and the caller has them); false otherwise.
bool takeKeptBoxes(PipeNetwork& net, const GjSegmentArray& list, KeptBoxes& out);
// The kept boxes of this list for an index of it, when they are filed under
// its places; nothing otherwise.
std::optional<PlanBoxGrid> keptBoxesOf(PipeNetwork& net, const GjSegmentArray& list);
// A run made from another keeps the other's source layer.
void inheritLayer(PipeNetwork& net, cad::ObjectId from, cad::ObjectId to);

// The plan distance of the segment s-e from the box lo-hi (0 when it
// crosses the box).
double planDistanceToBox(const Point3d& s, const Point3d& e, const Point3d& lo, const Point3d& hi);

}  // namespace netpass
