// Undo steps of a drawing database and transactions set aside.
//
// From beginUndoStep to endUndoStep every change to the database, inside a
// transaction or not, is kept as one step (the editor makes one per command
// typed at the idle prompt). undoNewestStep takes the newest step back
// whole: objects it created vanish, objects it changed or erased, the header
// and the handle seed return to their state at its start, so that a save
// writes the file as it was before the step. A step that changed nothing is
// not kept; a file read drops every step.
//
// setAsideTransactions hides the open transactions of a database, so that
// the work done until bringBackTransactions belongs to none of them and
// outlives their abort (a command typed transparently inside another
// commits its own work). Meanwhile the transaction manager shows only the
// transactions started after the set-aside; bringBackTransactions ends
// those still open and shows the hidden ones again. Objects the hidden
// transactions hold stay open. Nests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cad/status.h"

namespace cad {

class Database;

void beginUndoStep(Database& db, std::wstring_view name);
bool endUndoStep(Database& db);  // true when the step was kept
bool undoStepOpen(const Database& db);
std::size_t numUndoSteps(const Database& db);
std::wstring newestUndoStepName(const Database& db);
// KeyNotFound when no step is kept; NotApplicable while a step or a
// transaction is open; WasOpenForWrite while an object the step holds is open.
Status undoNewestStep(Database& db);
void clearUndoSteps(Database& db);

void setAsideTransactions(Database& db);
void bringBackTransactions(Database& db);
int numSetAside(const Database& db);

}  // namespace cad
