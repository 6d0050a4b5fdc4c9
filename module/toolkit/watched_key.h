// What a window-message watch saw while a pick loop waited for the user.
// A loop sets its watch's state to None before it waits and reads it after
// the pick returns; each watch writes only the states it knows.
#pragma once

#include "platform/editor/winmsg.h"

enum class WatchedKey {
  None,       // nothing seen (or the Shift key let go)
  LeftClick,  // a left button press
  Finish,     // the user asked to end the loop (Enter, a right click, ...)
  ShiftHeld,  // the Shift key is down
};

// The keys the component and entity picks watch for: given the state so
// far, the state after the message. Enter or Space characters and right
// clicks give Finish, Shift down ShiftHeld, Shift up None; any other message
// (and a null one) keeps the state.
WatchedKey WatchedPickKeyState(const ed::Msg* msg, WatchedKey state);
