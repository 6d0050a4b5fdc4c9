// Where a typed value that breaks the number rule (number_rule.h) is
// refused: on the command line, at a prompt, or in a dialog's field, with
// the reason, before anything is made of it.
#pragma once

#include <string>
#include <string_view>

#include "module/toolkit/number_rule.h"

namespace ui {
class Wnd;
}

// The 底标高 of a number where a command starts with it (BaseElevationFault):
// a value that cannot be used is said on the command line, naming name and
// number ("…的底标高“2800mm”不是数值，未布置"), and the running command
// fails. Answers whether z was set.
bool ReadBaseElevation(std::wstring_view name, std::wstring_view number, std::wstring_view value,
                       double floorHeight, double& z);

// A command that refuses to go on: says text on the command line and marks
// the running command as failed (a script stops with exit status 1).
void RefuseCommand(const std::wstring& text);

// A value refused in a message box once the prompts that gave it were
// taken (a palette's margins too large for the rectangle drawn): the box is
// shown and the refusal goes on as one at a prompt would: typed at the
// keyboard the command asks for its next step; in a script the command is
// refused (it fails on that line, and nothing it made stays).
void RefuseInBox(const std::wstring& text);
// The same without the box, for a refusal already said (a window's field):
// in a script the running command is refused with text; nothing else.
void RefuseInScript(const std::wstring& text);

// True once the running command was refused (RefuseCommand, or a palette's
// value refused): it must make nothing more, and its prompts answer Escape.
bool CommandRefused();

// A real asked for at a prompt, within [lo, hi]: a value outside is refused
// with the reason and asked for again. Answers the prompt's status (kNone for
// Enter: value unchanged).
int GetRealInRange(const std::wstring& prompt, double& value, double lo, double hi, std::wstring_view what,
                   std::wstring_view unit = L"");

// An elevation asked for at a prompt, within ±kMaxTypedLength mm (a value
// outside, or text that is no number, is refused with the reason and asked
// for again); Enter takes fallback. False on Escape.
bool AskElevation(const std::wstring& prompt, double fallback, double& out);

// A dialog's refusal of one field: when fault is not empty, says it on the
// command line, gives the control the focus with its text selected (the text
// itself stays as typed) and answers true; otherwise answers false.
bool RefuseField(ui::Wnd* dialog, int controlId, const std::wstring& fault);
