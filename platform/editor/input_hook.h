// A watcher of the input queue: called with the script line of every token
// the queue hands out (the host's --echo shows the script's directives this
// way); and the report of an answer that failed where it was read. Kept apart
// from input.h so that its readers need not know them.
#pragma once

#include <functional>
#include <string>

#include "platform/editor/input.h"

namespace ed {

// Replaces the watcher; an empty function removes it.
void setInputReadHook(std::function<void(int line)> hook);

// A watcher of the prompts: called with the kind of the prompt reading
// ("point", "number", "pick", "selection", "keyword" for a keyword list
// alone, "text") and the script line of each token it reads (cadhost's
// .prompts writes them down, so that a test learns what each command asks).
// An empty function removes it.
void setPromptReadHook(std::function<void(const std::wstring& kind, int line)> hook);

// Reports a directive that failed where it was read: an answer that no
// window takes, or one its window refuses (a cell that cannot be edited, an
// item not in the list, a button the box does not have). Counted and
// reported as a failing immediate directive is; while stopAtDirectiveError
// is on, the rest of the input is dropped, so the reader's next read ends
// its work as Escape would and the script stops on this line.
void failDirective(const InputToken& t, const std::wstring& error);

}  // namespace ed
