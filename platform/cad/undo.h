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
#include <functional>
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

// Work of the open step done outside the database (files written beside the
// drawing): check answers why it cannot be taken back (empty when it can),
// takeBack takes it back and answers why it could not after all (empty when
// it did: a write that failed leaves that work as it was, and the step is
// kept); abandon follows a check that passed when another companion's check
// refused the step (what the check took, it lets go). A step holding such
// work is kept even when the database did not change.
struct UndoCompanion {
  std::function<std::wstring()> check;
  std::function<std::wstring()> takeBack;
  std::function<void()> abandon;
};
// False when no step is open.
bool addUndoCompanion(Database& db, UndoCompanion companion);

// The newest step goes on as the open one (under the open step's name) when
// the open step has changed nothing yet and nothing was made between them:
// work done in two actions of one command is then taken back by one U.
// False, and nothing changes, otherwise.
bool joinNewestUndoStep(Database& db);

// True when the open step has drawn nothing: no entity made that still
// stands, none changed or erased, no work outside the database; only tables
// (a layer made, the current layer set) or other non-graphical objects
// changed. False with no open step.
bool openUndoStepDrewNothing(const Database& db);

// KeyNotFound when no step is kept; NotApplicable while a step or a
// transaction is open; WasOpenForWrite while an object the step holds is open;
// NotApplicable, with the reasons in refusal, when work of the step outside
// the database cannot be taken back (then nothing is), or when a companion's
// takeBack fails (the step is kept, the database's part untouched).
// Otherwise that work is taken back, newest first, and the database's part
// of the step.
Status undoNewestStep(Database& db, std::wstring* refusal = nullptr);
void clearUndoSteps(Database& db);

void setAsideTransactions(Database& db);
void bringBackTransactions(Database& db);
int numSetAside(const Database& db);

}  // namespace cad
