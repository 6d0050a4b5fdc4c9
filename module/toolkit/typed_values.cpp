/*
 * Refuses unusable typed values where they arrive: a command's 底标高, a prompt, a message box or a
 * dialog field. RefuseCommand prints the reason and marks the running command refused, which
 * CommandRefused then reports; RefuseInBox and RefuseInScript mark it only in a script.
 */
#include "module/toolkit/typed_values.h"

#include "platform/editor/app.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

bool ReadBaseElevation(std::wstring_view name, std::wstring_view number, std::wstring_view value,
                       double floorHeight, double& z) {
  double read = 0;
  // z is written only when BaseElevationFault finds nothing; on a fault it keeps its old value.
  if (BaseElevationFault(value, floorHeight, read).empty()) {
    z = read;
    return true;
  }
  const std::wstring who = std::wstring(name) + L"编号" + std::wstring(number) + L"的";
  double typed = 0;
  // Text that still parses as a number is refused for its length (TypedLengthFault); any other
  // text is quoted as not a number.
  if (TypedNumberFault(value, typed, L"").empty())  // a number, beyond any building
    RefuseCommand(who + TypedLengthFault(typed, L"底标高") + L"，未布置");
  else
    RefuseCommand(who + L"底标高“" + std::wstring(value) + L"”不是数值，未布置");
  return false;
}

void RefuseCommand(const std::wstring& text) {
  ed::printText(L"\n" + text + L"\n");
  ed::refuseActiveCommand(text);
}

bool CommandRefused() { return ed::activeCommandRefused(); }

void RefuseInScript(const std::wstring& text) {
  // A command that was already refused keeps its first reason.
  if (ed::hostOptions().script && ed::isCommandActive() && !ed::activeCommandRefused())
    ed::refuseActiveCommands(text);
}

void RefuseInBox(const std::wstring& text) {
  ui::AfxMessageBox(text);
  RefuseInScript(text);
}

int GetRealInRange(const std::wstring& prompt, double& value, double lo, double hi, std::wstring_view what,
                   std::wstring_view unit) {
  ed::initRange(lo, hi, std::wstring(what), std::wstring(unit));
  return ed::getReal(prompt, value);
}

bool AskElevation(const std::wstring& prompt, double fallback, double& out) {
  out = fallback;
  const int rc = GetRealInRange(prompt, out, -kMaxTypedLength, kMaxTypedLength, L"标高", L"mm");
  // Enter (kNone) leaves out at fallback and counts as a success, the same as a typed value.
  return rc == ed::kNormal || rc == ed::kNone;
}

bool RefuseField(ui::Wnd* dialog, int controlId, const std::wstring& fault) {
  if (fault.empty()) return false;
  ed::printText(L"\n" + fault + L"\n");
  if (ui::Wnd* control = dialog ? dialog->GetDlgItem(controlId) : nullptr) {
    control->SetFocus();
    if (auto* edit = dynamic_cast<ui::Edit*>(control)) edit->SetSel(0, -1);
  }
  return true;
}
