// What the pick routines say when a pick is not what the prompt asks for.
#pragma once

#include <functional>
#include <string>

#include "platform/cad/database.h"
#include "platform/cad/ids.h"
#include "platform/geom/geom.h"

// Says on the command line that a pick was not what the prompt asks for:
// "所选的是<what was picked>，应选择<wanted>。" The picked thing is named by
// its component name (its layer) or, when it is no component, by its kind
// ("直线", "块参照", ...); wanted is a comma list of component names or
// kinds (its items joined by "、"), or empty for any component.
void SayWrongPick(cad::ObjectId picked, const std::wstring& wanted);
// The same words without the line break, for a pick check the host says.
std::wstring WrongPickText(cad::ObjectId picked, const std::wstring& wanted);

// A command's own check of a picked component, made by the host as part of
// the pick (ed::initPickCheck) once the pick routine took it as a component:
// the component's entities and the pick point; the reason to refuse the
// pick (without a line break), or empty to take it. Typed at the keyboard a
// refused pick asks again; in a script it refuses the command on its line.
using GjPickCheck = std::function<std::wstring(const cad::ObjectIdArray& ids, const geom::Point3d& at)>;
