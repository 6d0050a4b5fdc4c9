/*
 * Keeps two process-wide lists of listener pointers, editor reactors and copy reactors, and fires
 * each event to every listed listener in the order it was added. Adding ignores null and a pointer
 * already listed; removing drops it wherever it is. Each firing walks a copy of its list and skips
 * listeners removed meanwhile, so a callback may add or remove listeners; one added during a
 * firing hears only later events. The lists never delete a listener.
 */
#include "platform/editor/reactor.h"

#include "platform/editor/copies.h"

#include <algorithm>

namespace ed {

namespace {
// A function-local static, built on the first call, so a listener may register before any other
// code here has run.
std::vector<EditorReactor*>& list() {
  static std::vector<EditorReactor*> v;
  return v;
}

// Calls f on a copy of the list, skipping reactors removed meanwhile, so a
// reactor may remove itself (or another) from inside its callback.
template <class F>
void each(F f) {
  auto copy = list();
  for (EditorReactor* r : copy) {
    auto& cur = list();
    if (std::find(cur.begin(), cur.end(), r) == cur.end()) continue;
    f(r);
  }
}
}  // namespace

void addReactor(EditorReactor* r) {
  if (!r) return;
  auto& v = list();
  if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
}

void removeReactor(EditorReactor* r) {
  auto& v = list();
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

std::vector<EditorReactor*> reactors() { return list(); }

void fireCommandWillStart(const std::wstring& n) {
  each([&](EditorReactor* r) { r->commandWillStart(n); });
}
void fireCommandEnded(const std::wstring& n) {
  each([&](EditorReactor* r) { r->commandEnded(n); });
}
void fireCommandCancelled(const std::wstring& n) {
  each([&](EditorReactor* r) { r->commandCancelled(n); });
}
void fireCommandFailed(const std::wstring& n) {
  each([&](EditorReactor* r) { r->commandFailed(n); });
}
void fireBeginSave(const std::wstring& f) {
  each([&](EditorReactor* r) { r->beginSave(f); });
}
void fireSaveComplete(const std::wstring& f) {
  each([&](EditorReactor* r) { r->saveComplete(f); });
}

}  // namespace ed

// ---------------------------------------------------------------------------
// Copy reactors

namespace ed {

namespace {
std::vector<CopyReactor*>& copyList() {
  static std::vector<CopyReactor*> v;
  return v;
}
}  // namespace

void addCopyReactor(CopyReactor* r) {
  auto& v = copyList();
  if (r && std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
}

void removeCopyReactor(CopyReactor* r) {
  auto& v = copyList();
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

// The same copy-and-recheck walk as each, over the copy reactor list.
void fireEndDeepClone(const cad::IdMapping& mapping) {
  auto copy = copyList();
  for (CopyReactor* r : copy)
    if (std::find(copyList().begin(), copyList().end(), r) != copyList().end()) r->endDeepClone(mapping);
}

}  // namespace ed
