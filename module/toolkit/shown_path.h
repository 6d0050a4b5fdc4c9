// A path as the command line shows it: the project's paths are kept in the
// Windows style the suite's libraries take; a message shows them in the form
// of the system the program runs on, so that the user can copy them.
#pragma once

#include <string>

#include "platform/os/os.h"
#include "platform/os/steps.h"

inline std::wstring ShownPath(const std::wstring& winPath) { return os::shownPath(winPath); }
