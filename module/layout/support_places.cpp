/*
 * Indexes a layer's point components by place, so that a duplicate can be refused without
 * searching the whole drawing. The constructor reads each point component's block name and
 * position. FinishPointGj calls taken before it builds a figure and add after it, which keeps the
 * index in step with what has been placed.
 */
#include "module/layout/support_places.h"

#include <algorithm>

#include "module/model/linear_entities.h"
#include "module/model/point_blocks.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/tables.h"

PointGjPlaces::PointGjPlaces(const std::wstring& layer) {
  cad::ObjectIdArray ids;
  CollectIdsByLayerAndNumber(layer, L"", ids, nullptr);
  for (cad::ObjectId id : ids) {
    geom::Point3d p;
    if (!IsPointGj(id, p)) continue;
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) continue;
    cad::ObjectPtr<cad::BlockRecord> block(ref->blockTableRecord(), cad::OpenMode::ForRead);
    if (block) add(block->name(), p);
  }
}

bool PointGjPlaces::taken(const std::wstring& blockName, const geom::Point3d& p, double anyBlockWithin) const {
  bool taken = false;
  // The search radius is the larger of the same-place rule and anyBlockWithin, so that both tests
  // see every candidate. For example, an anyBlockWithin of 25 searches within 25.
  grid_.visit(p, std::max(kSamePlaceWithin, anyBlockWithin), [&](std::size_t i, const geom::Point3d& q) {
    const double d = q.distanceTo(p);
    if ((blocks_[i] == blockName && InSamePlace(d)) || d < anyBlockWithin) taken = true;
  });
  return taken;
}

void PointGjPlaces::add(const std::wstring& blockName, const geom::Point3d& p) {
  // The grid slot is the next index of blocks_, so the push that follows keeps each slot pointing
  // at its block name.
  grid_.add(p, blocks_.size());
  blocks_.push_back(blockName);
}

bool FinishPointGj(PointGjPlaces& places, const std::wstring& type, const std::wstring& number, cad::ObjectId id,
                   const geom::Point3d& at) {
  const std::wstring block = PointGjBlockDefName(type, number);
  // The test runs only when g_checkGjOverlap is 1. A duplicate is erased and never added to the
  // index.
  if (g_checkGjOverlap == 1 && places.taken(block, at)) {
    EraseEntity(id);
    return false;
  }
  {
    // Checked above against the index; the figure itself needs no search.
    OverlapCheckOff off;
    RebuildPointGjFigure(type, id);
  }
  RefreshSolid3dOfEntity(type, id, nullptr);
  // The component is remembered only after its figure is rebuilt, so later calls that share these
  // places see it.
  places.add(block, at);
  return true;
}
