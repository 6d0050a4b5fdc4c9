/*
 * Holds one idle hook and resetEditor. runIdleHook uses a flag so that a hook reading input cannot
 * re-enter itself. resetEditor returns each editor part's global state to a fresh start.
 */
#include "platform/editor/editor.h"

#include "platform/editor/detail.h"

namespace ed {

namespace {
std::function<void()>& idleHook() {
  static std::function<void()> h;
  return h;
}
bool& inIdle() {
  static bool b = false;
  return b;
}
}  // namespace

void setIdleHook(std::function<void()> hook) { idleHook() = std::move(hook); }

void runIdleHook() {
  // The hook may itself read input (a dialog): do not re-enter it.
  if (!idleHook() || inIdle()) return;
  inIdle() = true;
  idleHook()();
  inIdle() = false;
}

void resetEditor() {
  docManager().reset();
  // groups() returns its vector by value, so removing each group leaves the loop's copy intact;
  // the host's own commands are then registered again.
  for (const auto& g : commandStack().groups()) commandStack().removeGroup(g);
  registerHostCommands();
  for (auto* r : reactors()) removeReactor(r);
  detail::resetWinMsgHooks();
  detail::resetPrompts();
  resetSysVars();
  resetSelection();
  resetViewState();
  restoreStatusBar();
  clearTranscript();
  clearCommandFailures();
  clearDirectiveError();
  inputQueue().clear();
  inputQueue().resetExhausted();
  idleHook() = nullptr;
}

}  // namespace ed
