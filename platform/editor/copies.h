// Copy reactors: told when the host's copy commands (COPY, MIRROR keeping
// the source, -ARRAY) made copies of entities, as the host tells its editor
// reactors at the end of a deep clone. The mapping pairs each source with
// its copy; the copies already stand where the command put them, inside the
// command's transaction.
#pragma once

namespace cad {
class IdMapping;
}

namespace ed {

class CopyReactor {
 public:
  virtual ~CopyReactor() = default;
  virtual void endDeepClone(const cad::IdMapping& mapping) = 0;
};

// Called in the order added; adding one twice has no effect, removing one
// that is not there is harmless.
void addCopyReactor(CopyReactor* r);
void removeCopyReactor(CopyReactor* r);
void fireEndDeepClone(const cad::IdMapping& mapping);

}  // namespace ed
