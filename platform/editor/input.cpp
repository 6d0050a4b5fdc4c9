/*
 * Implements the session's single input queue and the host-directive machinery around it. Readers
 * call nextInput(), which pulls tokens from the queue and runs any immediate directive it meets
 * through its registered handler. It returns the first other token, including answer directives,
 * which go to the caller. Registries, the last error, its line, the failure count, the
 * stop-at-error switch, the read hook, the window counter and the answer router are each held in a
 * function-local static. They are shared by every caller and live for the whole run.
 */
#include "platform/editor/input.h"

#include "platform/editor/input_hook.h"

#include <utility>

namespace ed {

void InputQueue::push(InputToken t) { tokens_.push_back(std::move(t)); }

void InputQueue::pushFront(InputToken t) { tokens_.push_front(std::move(t)); }

namespace {

std::function<void(int)>& readHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

void setInputReadHook(std::function<void(int line)> hook) { readHook() = std::move(hook); }

// An empty queue bumps the exhausted counter on every such read, so tests can see how often a
// reader ran dry. The read hook fires only for tokens that carry a script line (line > 0).
std::optional<InputToken> InputQueue::next() {
  if (tokens_.empty()) {
    ++exhausted_;
    return std::nullopt;
  }
  InputToken t = std::move(tokens_.front());
  tokens_.pop_front();
  lastLine_ = t.line;
  if (t.line > 0 && readHook()) readHook()(t.line);
  return t;
}

InputQueue& inputQueue() {
  static InputQueue q;
  return q;
}

namespace {
std::map<std::wstring, DirectiveHandler>& immediate() {
  static std::map<std::wstring, DirectiveHandler> m;
  return m;
}
std::map<std::wstring, bool>& answers() {
  static std::map<std::wstring, bool> m;
  return m;
}
std::wstring& directiveError() {
  static std::wstring e;
  return e;
}
int& directiveErrors() {
  static int n = 0;
  return n;
}
int& failedDirectiveLine() {
  static int n = 0;
  return n;
}
bool& stopAtError() {
  static bool on = false;
  return on;
}
}  // namespace

void registerDirective(const std::wstring& name, DirectiveHandler handler) {
  immediate()[name] = std::move(handler);
}
void unregisterDirective(const std::wstring& name) { immediate().erase(name); }
bool isImmediateDirective(const std::wstring& name) { return immediate().count(name) != 0; }
namespace {
std::function<size_t()>& windowCounter() {
  static std::function<size_t()> count;
  return count;
}
}  // namespace

void setOpenWindowCount(std::function<size_t()> count) { windowCounter() = std::move(count); }
size_t openWindowCount() { return windowCounter() ? windowCounter()() : 0; }

void registerAnswerDirective(const std::wstring& name) { answers()[name] = true; }
bool isKnownDirective(const std::wstring& name) {
  return isImmediateDirective(name) || answers().count(name) != 0;
}

// Clearing the queue while stopAtError is on makes the reader's next read find it empty. That read
// ends the reader's work as Escape would, and counts as an exhaustion.
void failDirective(const InputToken& t, const std::wstring& error) {
  directiveError() = error;
  failedDirectiveLine() = t.line;
  ++directiveErrors();
  if (stopAtError()) inputQueue().clear();
}

// Immediate directives are consumed here and never reach the caller, whether they succeed or fail.
// Answer directives (known but not immediate) and unregistered names are returned like any other
// token.
std::optional<InputToken> nextInput() {
  for (;;) {
    auto t = inputQueue().next();
    if (!t) return t;
    if (t->kind == TokenKind::Directive) {
      auto it = immediate().find(t->text);
      if (it != immediate().end()) {
        std::wstring err;
        if (!it->second(*t, err)) {
          failDirective(*t, err);
          // failDirective has already emptied the queue, so nullopt here matches what the next
          // read would give.
          if (stopAtError()) return std::nullopt;
        }
        continue;
      }
    }
    return t;
  }
}
const std::wstring& lastDirectiveError() { return directiveError(); }
int directiveErrorLine() { return failedDirectiveLine(); }
// std::exchange stores the new setting and returns the old one, so a caller can restore it after
// its run.
bool setStopAtDirectiveError(bool on) { return std::exchange(stopAtError(), on); }

namespace {
DirectiveHandler& answerRouter() {
  static DirectiveHandler r;
  return r;
}
}  // namespace

void setAnswerRouter(DirectiveHandler router) { answerRouter() = std::move(router); }

// With no router installed, every answer directive read outside a dialog fails with this message.
bool routeAnswer(const InputToken& t, std::wstring& error) {
  if (!answerRouter()) {
    error = L"no window takes " + t.text;
    return false;
  }
  return answerRouter()(t, error);
}
int directiveErrorCount() { return directiveErrors(); }
void clearDirectiveError() { directiveError().clear(); }

}  // namespace ed
