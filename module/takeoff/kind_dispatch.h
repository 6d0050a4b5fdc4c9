// Which calculator computes which component kind, and the hand-over of one
// kind of the component library to its calculator.
#pragma once

#include <string>

#include "module/toolkit/strings.h"
#include "module/toolkit/type_registry.h"
#include "platform/cad/database.h"

// The calculators are named by the registry of types, which says which one
// measures each type.
using KindCalculator = GjCalculator;

// The calculator of a kind name (exact, case-sensitive); None for the grid
// axes and any name that is no component kind.
KindCalculator KindCalculatorOf(const std::wstring& name);

// The name under which the kind's calculator hands a calculation item of the
// type its quantity: the kind followed by "长" for linear runs, the type
// followed by "长" for wires and cables, the type (the kind when the type is
// empty) for counted items, the kind for pipe supports and ducts. Empty for a
// name of no calculator. Formulas name the quantity so ({给水管长},
// {配线长}, {个数}, {送风管}).
std::wstring QuantityNameOf(const std::wstring& kind, const std::wstring& type);

// Runs the calculator of the name on the current floor; a name of no
// calculator does nothing (and is not marked done). db is the floor's side
// database (null for the open drawing), which the wire calculators use.
void DispatchKindCalculator(const std::wstring& name, StringArray& doneKinds, cad::Database* db);

// The calculators (linear runs in linear_runs.cpp; the others in their own files).
void CalcLinearRunQuantities(StringArray& doneKinds, const std::wstring& name);
void CalcWireQuantities(StringArray& doneKinds, const std::wstring& name, cad::Database* db);
void CalcWireConduitQuantities(StringArray& doneKinds, const std::wstring& name, cad::Database* db);
void CalcCountedItemQuantities(StringArray& doneKinds, const std::wstring& name);
void CalcSupportWeightQuantities(StringArray& doneKinds, const std::wstring& name);
void CalcDuctAreaQuantities(StringArray& doneKinds, const std::wstring& name);
