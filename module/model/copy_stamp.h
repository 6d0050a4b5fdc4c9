// Copies made with the host's copy commands (COPY, MIRROR keeping the
// source, -ARRAY) are components of their own. A copied entity carries the
// component data of its source, whose first attribute line names the
// source's primary entity; left so, the copy would be measured under the
// source's handle and taken along by every command that finds a component's
// entities by that line (breaking, fittings, elevation change, rebuild,
// erase). So each copy is stamped when it is made: a copied primary entity
// names itself, and a copied label, edge line or twin names the copy of its
// primary when that was copied with it (a decoration copied alone keeps
// naming the component it belongs to). Number, special data and the other
// attribute lines stay as they were copied.
#pragma once

namespace cad {
class IdMapping;
}

// Re-points the first attribute line of the copies of one copy operation.
void StampCopiedGj(const cad::IdMapping& mapping);

// Follows the host's copy commands from now on (once; the watch leaves at
// the module's unload).
void WatchHostCopies();
