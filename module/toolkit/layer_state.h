// The layer state a command finds, kept for the case that it draws nothing.
#pragma once

#include <utility>
#include <vector>

#include "platform/cad/color.h"
#include "platform/cad/database.h"

// Notes the working drawing's current layer and the colour of each of its
// layers. When the scope ends and the command inside has made, changed or
// erased no entity of that drawing (it was cancelled before drawing), the
// current layer and those colours are put back as they were. Layers the
// command made stay, as do their colours; so does everything when anything
// was drawn.
class KeepLayersWhenNothingDrawn {
 public:
  KeepLayersWhenNothingDrawn();
  ~KeepLayersWhenNothingDrawn();
  KeepLayersWhenNothingDrawn(const KeepLayersWhenNothingDrawn&) = delete;
  KeepLayersWhenNothingDrawn& operator=(const KeepLayersWhenNothingDrawn&) = delete;

 private:
  bool somethingDrawn();

  cad::Database* db_ = nullptr;
  cad::ObjectId clayer_;
  std::vector<std::pair<cad::ObjectId, cad::Color>> colours_;
  cad::Database::ChangeCursor cursor_;
};
