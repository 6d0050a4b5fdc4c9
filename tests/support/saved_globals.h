// Puts back the module's globals that a test changes. A fixture holds one as
// a member naming the globals its tests set,
//
//   kivtest::SavedGlobals saved_{g_checkGjOverlap, g_floorHeight};
//
// and a test body one of its own; the values are copied when it is made and
// assigned back, last named first, when it goes out of scope: after the
// fixture's TearDown, and also when a failed assertion ends the test early.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kivtest {

class SavedGlobals {
 public:
  template <class... T>
  explicit SavedGlobals(T&... globals) {
    (keep(globals), ...);
  }
  SavedGlobals(const SavedGlobals&) = delete;
  SavedGlobals& operator=(const SavedGlobals&) = delete;
  ~SavedGlobals() {
    for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
  }

 private:
  template <class T>
  void keep(T& global) {
    restores_.emplace_back([&global, saved = global]() { global = saved; });
  }

  std::vector<std::function<void()>> restores_;
};

}  // namespace kivtest
