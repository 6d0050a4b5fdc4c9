// The length unit of a designer's drawing. Components are drawn and
// measured in millimetres; a drawing whose header ($INSUNITS) says metres,
// centimetres, decimetres, inches or feet is scaled to millimetres before
// anything reads a length from it.
#pragma once

#include <string>

namespace cad {
class Database;
class Entity;
}

// Millimetres per drawing unit for the units a drawing is scaled from
// (inches, feet, centimetres, metres, decimetres); 1 for millimetres and
// for a drawing without a unit; 0 for any other unit.
double MillimetresPerUnit(int insunits);
// The unit's name as the command line says it ("米"); empty when it has none.
std::wstring UnitName(int insunits);

// Scales the drawing's own entities (model space, components excepted: the
// module writes those in millimetres) about the origin to millimetres and
// sets its unit to millimetres, saying so once on the command line
// ("\n图形单位为米，已按毫米换算"). Entities on locked layers are scaled
// too (the layers stay locked). An entity that cannot be scaled is named
// with its kind, layer, handle and place and marked as left at its old
// size (IsLeftAtOldSize): no conversion reads it. A unit that cannot be
// scaled is named and the drawing is left as it is, read as millimetres.
// Answers the factor applied (1 when nothing was scaled).
double BringDrawingToMillimetres(cad::Database* db);

// Whether the entity was left at its size in another unit when its drawing
// was scaled to millimetres: it cannot label anything.
bool IsLeftAtOldSize(const cad::Entity& ent);
