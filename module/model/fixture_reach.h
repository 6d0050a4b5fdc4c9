#pragma once
// The reach of a fixture: the box of its block, and how far from the box's
// middle a run or a riser counts as reaching it. The conversion's riser pass
// stands risers by it and the fittings check accepts those risers by it, so
// both read it here.

#include <optional>

#include "module/model/records.h"

// A point component as a fixture: its insertion point, and as its box the
// extents of its block (a square of 600 about the insertion point, at
// elevation 0, when the block has none). Empty when id is no point
// component, or cannot be opened as a block reference.
std::optional<GjNode> ReadFixtureNode(cad::ObjectId id);

// The middle of a fixture's box.
geom::Point3d FixtureCentre(const GjNode& n);

// How far beyond its centre a fixture reaches: half its box's diagonal and
// kFixtureReachBeyondBox more (device_reach.h).
double FixtureReach(const GjNode& n);
