// EXPLODE, the host's command that replaces block references by what their
// blocks hold (explode.cpp), and what it shares with the other host
// commands (hostcmd.cpp).
#pragma once

#include <memory>
#include <vector>

#include "platform/cad/database.h"

namespace ed {

// Adds an entity to the current drawing's model space the way every host
// command adds what it draws (hostcmd.cpp).
cad::Status appendHostEntity(std::unique_ptr<cad::Entity> ent, cad::ObjectId* id = nullptr);

// The EXPLODE command: asks for objects and replaces each block reference
// among them by its block's entities as the reference places them, one
// level deep. One undo step; Escape at the selection changes nothing.
void cmdExplode();

// What EXPLODE puts in place of one reference, not yet in the drawing: the
// block's entities carried by the reference's transform (contents on layer
// 0 and by-block colour, linetype and line weight take the reference's; what
// a mirror turned face down is turned face up again, texts readable in the
// box they occupy; a circle or arc under a non-uniform scale becomes an
// ellipse), then the reference's visible attributes as texts. source is the
// block entity or attribute each part comes from; a nested reference brings
// its attributes along. Empty reason when every part could be placed;
// otherwise the reason, and parts is left empty.
struct ExplodedPart {
  std::unique_ptr<cad::Entity> entity;
  cad::ObjectId source;
  std::vector<std::unique_ptr<cad::Attribute>> attributes;
};
std::wstring explodeReference(const cad::BlockReference& ref, std::vector<ExplodedPart>& parts);

}  // namespace ed
