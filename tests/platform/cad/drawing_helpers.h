// Small drawings for the database tests: a line along x and a new layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/cad/cad.h"

namespace cadtest {

// A line from (x, 0) to (x + 10, 0) in model space.
inline cad::ObjectId addLine(cad::Database& db, double x = 0) {
  cad::ObjectId id;
  EXPECT_EQ(db.appendToModelSpace(std::make_unique<cad::Line>(cad::Point3d(x, 0), cad::Point3d(x + 10, 0)), &id),
            cad::Status::Ok);
  return id;
}

// A layer of the name added to the layer table.
inline cad::ObjectId addLayer(cad::Database& db, const wchar_t* name) {
  cad::ObjectPtr<cad::LayerTable> t(db.layerTableId(), cad::OpenMode::ForWrite);
  auto rec = std::make_unique<cad::LayerRecord>();
  EXPECT_EQ(rec->setName(name), cad::Status::Ok);
  cad::ObjectId id;
  EXPECT_EQ(t->add(std::move(rec), &id), cad::Status::Ok);
  return id;
}

}  // namespace cadtest
