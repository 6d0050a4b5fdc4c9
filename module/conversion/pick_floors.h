// The floor conversion picks were made on, and the refusal to convert picks
// of another floor's drawing.
#pragma once

#include <string>

#include "platform/cad/ids.h"

// Remembers the current floor for the drawing of the picked entity. The
// dialogs stay open across a floor switch and the drawing picked in is
// closed by it, so the floor is kept by the drawing's identity, which
// outlives the drawing.
void RememberPickFloor(cad::ObjectId picked);
// True when every id lies in the working drawing. Otherwise says so once,
// naming the picks (what, e.g. "第1行的对象"), the floor they were picked on
// and the current floor, and answers false: nothing is to be converted.
bool PicksBelongToWorkingDrawing(const cad::ObjectIdArray& ids, const std::wstring& what);
