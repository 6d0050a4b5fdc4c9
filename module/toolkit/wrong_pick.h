// What the pick routines say when a pick is not what the prompt asks for.
#pragma once

#include <string>

#include "platform/cad/ids.h"

// Says on the command line that a pick was not what the prompt asks for:
// "所选的是<what was picked>，应选择<wanted>。" The picked thing is named by
// its component name (its layer) or, when it is no component, by its kind
// ("直线", "块参照", ...); wanted is a comma list of component names or
// kinds (its items joined by "、"), or empty for any component.
void SayWrongPick(cad::ObjectId picked, const std::wstring& wanted);
// The same words without the line break, for a pick check the host says.
std::wstring WrongPickText(cad::ObjectId picked, const std::wstring& wanted);
