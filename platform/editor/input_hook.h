// A watcher of the input queue: called with the script line of every token
// the queue hands out (the host's --echo shows the script's directives this
// way). Kept apart from input.h so that its readers need not know it.
#pragma once

#include <functional>

namespace ed {

// Replaces the watcher; an empty function removes it.
void setInputReadHook(std::function<void(int line)> hook);

}  // namespace ed
