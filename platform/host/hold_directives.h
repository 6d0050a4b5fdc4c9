// Directives that make a script wait, so that a test can run a second
// program on the same files while the first stands at a chosen point.
#pragma once

namespace host {

// ".waitfile FILE": says "waiting for FILE" on standard error and waits
// until FILE exists (at most a minute). ".holdwrite FILE": the next write
// (a drawing or file save once its first bytes are in its temporary file, a
// table at its first change with the project's write lock held) says "write
// held" on standard error and waits the same way.
void registerHoldDirectives();

}  // namespace host
