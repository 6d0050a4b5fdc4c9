/*
 * Copies with the host's copy commands are stamped by a reactor that passes each finished deep
 * clone's id mapping to StampCopiedGj. That function first maps every copied source's handle to
 * its copy, then rewrites each copy's first attribute line that names a copied source. The one
 * reactor lives in a shared pointer that the unload hook removes and deletes.
 */
#include "module/model/copy_stamp.h"

#include <unordered_map>

#include "module/toolkit/layers.h"
#include "module/toolkit/module_scope.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/editor/copies.h"

namespace {

class CopyWatch : public ed::CopyReactor {
 public:
  void endDeepClone(const cad::IdMapping& mapping) override { StampCopiedGj(mapping); }
};

CopyWatch* g_copyWatch = nullptr;

}  // namespace

void StampCopiedGj(const cad::IdMapping& mapping) {
  // The handle of each copied entity to its copy.
  std::unordered_map<std::wstring, cad::ObjectId> copyOf;
  for (const auto& pair : mapping.pairs())
    if (pair.isPrimary) copyOf[GetHandleText(pair.key)] = pair.value;
  for (const auto& pair : mapping.pairs()) {
    if (!pair.isPrimary) continue;
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(pair.value, number, attrs);
    if (attrs.empty()) continue;
    auto it = copyOf.find(attrs.front());
    // A line naming an entity outside this copy operation is left as it was.
    if (it == copyOf.end()) continue;
    attrs.front() = GetHandleText(it->second);
    cad::ObjectPtr<cad::DbObject> obj(pair.value, cad::OpenMode::ForWrite);
    if (!obj) continue;
    // The group is replaced where it stands, so the copy's data keeps its order.
    cad::ValueChain chain;
    AppendXdataGroup(chain, kXdataAttrs, attrs, obj->database());
    obj->setXData(chain);
  }
}

void WatchHostCopies() {
  // A second call returns here, so the host never gets two reactors.
  if (g_copyWatch) return;
  g_copyWatch = new CopyWatch;
  ed::addCopyReactor(g_copyWatch);
  AddUnloadHook([] {
    ed::removeCopyReactor(g_copyWatch);
    delete g_copyWatch;
    g_copyWatch = nullptr;
  });
}
