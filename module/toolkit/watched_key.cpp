/*
 * Folds one window message into a pick loop's key state: Enter or Space characters and right
 * clicks end the loop, and Shift down or up sets or clears ShiftHeld.
 */
#include "module/toolkit/watched_key.h"

#include <cstdint>

WatchedKey WatchedPickKeyState(const ed::Msg* msg, WatchedKey state) {
  if (!msg) return state;
  if ((msg->message == ed::kWmChar && (msg->wParam == 13 || msg->wParam == 32)) ||
      msg->message == ed::kWmRButtonDown)
    return WatchedKey::Finish;
  if (msg->message == ed::kWmKeyDown && msg->wParam == static_cast<std::uintptr_t>(ed::kVkShift))
    return WatchedKey::ShiftHeld;
  if (msg->message == ed::kWmKeyUp && msg->wParam == static_cast<std::uintptr_t>(ed::kVkShift))
    return WatchedKey::None;
  return state;
}
