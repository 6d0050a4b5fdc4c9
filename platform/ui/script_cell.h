// Typing into a cell of a table control from a script (.cell ID ROW COL
// TEXT): the dialog sends the control this message with a ScriptCell in the
// lParam. A control with cells chooses the cell, edits it, types the text
// and ends the edit with Enter, with the notifications a person's typing
// brings, and answers 1; it answers 0 with the reason in error when it
// cannot. Controls without cells leave the message to the default window
// procedure, which answers 0.
#pragma once

#include <string>

#include "platform/ui/types.h"

namespace ui {

constexpr MsgId kScriptTypeIntoCell = 0x7102;

struct ScriptCell {
  int row = 0, col = 0;  // 0-based, fixed rows and columns counted
  std::wstring text;
  std::wstring error;
};

}  // namespace ui
