/*
 * Implements the command prompts: point, corner, distance, angle, integer, real, string and
 * keyword readers, plus the event reader beneath them. Each reader first takes its one-shot
 * settings (initGet keywords and flags, initRange, the command's checks) through takeInitGet, so
 * they apply only to that prompt. It then loops over events until it gets an acceptable reply,
 * Escape or Enter. Tokens come from the innermost argument feed of a nested command first, then
 * from the session queue. Keys, clicks and points are passed as window messages through the input
 * filters, which may swallow or turn them. A refused reply is said and asked again; in a script it
 * also refuses the running command, so the next read answers Escape.
 */
#include "platform/editor/prompts.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <numbers>
#include <utility>

#include "platform/editor/app.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/detail.h"
#include "platform/editor/document.h"
#include "platform/editor/editor.h"
#include "platform/editor/input_hook.h"
#include "platform/editor/selection.h"
#include "platform/editor/winmsg.h"
#include "platform/os/os.h"
#include "platform/os/number_text.h"

namespace ed {

namespace {

// One shared instance holds everything prompts remember between calls. initGet, range and the four
// checks belong to the next prompt only. feeds is a stack of argument token lists, and only the
// back (innermost) one is read. unitsPerPixel and aperture stay until resetPrompts.
struct PromptState {
  detail::InitGetState initGet;
  std::optional<detail::NumberRange> range;  // for the next prompt
  // The command's own checks for the next prompt.
  std::function<std::wstring(double)> numberCheck;
  std::function<std::wstring(const geom::Point3d&)> pointCheck;
  std::function<std::wstring(const std::wstring&)> textCheck;
  std::function<std::wstring(cad::ObjectId, const geom::Point3d&)> pickCheck;
  // Lets takeInitGet skip moving the four functions when the command set none.
  bool haveChecks = false;  // one of the four is set
  std::wstring lastKeyword;
  bool hasKeyword = false;
  std::vector<std::deque<InputToken>> feeds;
  double unitsPerPixel = 1.0;
  double aperture = 5.0;
};

PromptState& ps() {
  static PromptState s;
  return s;
}

std::wstring trim(const std::wstring& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::iswspace(s[a])) ++a;
  while (b > a && std::iswspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

namespace detail {
// A NaN coordinate fails too, since every comparison with NaN is false, so such a point counts as
// outside the drawing.
bool withinDrawing(const geom::Point3d& p) {
  return std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate && std::fabs(p.z) <= kMaxCoordinate;
}
const wchar_t* const kOutsideDrawing = L"\n点超出图形范围(各坐标须在±1000000000以内)。";
}  // namespace detail
using detail::kOutsideDrawing;
using detail::withinDrawing;

namespace {

// Inputs of a command run from code with CMDECHO 0 stay off the command
// line with its prompts.
void echo(const std::wstring& text) {
  // Text is echoed only when the host's echo option is on and no quiet prompt is open.
  // markPromptEnd then closes the prompt's line.
  if (hostOptions().echo && detail::quietPromptDepth() == 0) {
    printText(text);
    detail::markPromptEnd();
  }
}

std::wstring pointText(const geom::Point3d& p) {
  return os::numberText(p.x) + L"," + os::numberText(p.y) + L"," + os::numberText(p.z);
}

// World units become pixels by dividing by unitsPerPixel, and y is negated for screen space. With
// 0.5 units per pixel, world (10,4) becomes pixel (20,-8). A non-positive scale falls back to 1.
Msg makeMsg(unsigned message, std::uintptr_t w, const geom::Point3d& world) {
  Msg m;
  m.message = message;
  m.wParam = w;
  m.world = world;
  double u = ps().unitsPerPixel > 0 ? ps().unitsPerPixel : 1.0;
  m.pt.x = long(std::lround(world.x / u));
  m.pt.y = long(std::lround(-world.y / u));
  return m;
}

// What a message became after the filters: the kind of event it now stands
// for, or nullopt when it was swallowed.
enum class MsgOutcome { Swallowed, Escape, Enter, Space, RightClick, Click, Other };

// A message the filters drop gives Swallowed, and the caller reads the next token. Otherwise the
// kind is read from m after dispatch. For WM_CHAR, 13 is carriage return, 32 space, and 27 or 3
// (Ctrl+C) count as Escape.
MsgOutcome deliver(Msg m) {
  if (!dispatchInputMessage(m)) return MsgOutcome::Swallowed;
  switch (m.message) {
    case kWmKeyDown:
      if (m.wParam == kVkEscape || m.wParam == kVkCancel) return MsgOutcome::Escape;
      if (m.wParam == kVkReturn) return MsgOutcome::Enter;
      if (m.wParam == kVkSpace) return MsgOutcome::Space;
      return MsgOutcome::Other;
    case kWmChar:
      if (m.wParam == 13) return MsgOutcome::Enter;
      if (m.wParam == 32) return MsgOutcome::Space;
      if (m.wParam == 27 || m.wParam == 3) return MsgOutcome::Escape;
      return MsgOutcome::Other;
    case kWmRButtonDown:
    case kWmRButtonUp:
      return MsgOutcome::RightClick;
    case kWmLButtonDown:
    case kWmLButtonUp:
      return MsgOutcome::Click;
    default:
      return MsgOutcome::Other;
  }
}

// Passes a point through the current document's input point manager.
geom::Point3d trackPoint(const geom::Point3d& raw, const geom::Point3d* base, bool picking) {
  InputPointContext ctx;
  ctx.picking = picking;
  ctx.rawPoint = raw;
  ctx.computedPoint = raw;
  if (base) ctx.lastPoint = *base;
  ctx.apertureEntities = entitiesNear(raw, pickAperture());
  return curDoc()->inputPointManager().process(std::move(ctx));
}

// Set only while a PromptKindScope is alive. Outside any reader it is null, and the prompt read
// hook is not called.
const wchar_t*& promptKind() {
  static const wchar_t* kind = nullptr;
  return kind;
}
std::function<void(const std::wstring&, int)>& promptReadHook() {
  static std::function<void(const std::wstring&, int)> hook;
  return hook;
}

// An exhausted or absent feed falls through to the queue, so a nested command goes on reading the
// queue once its arguments run out. A pause directive in the feed is dropped here, so that read
// takes its one input from the queue instead. The prompt hook sees only script tokens, not hovers,
// and only inside a prompt scope.
std::optional<InputToken> nextToken() {
  auto& feeds = ps().feeds;
  if (!feeds.empty() && !feeds.back().empty()) {
    InputToken t = feeds.back().front();
    feeds.back().pop_front();
    if (!(t.kind == TokenKind::Directive && t.text == detail::kPauseDirective)) return t;
  }
  runIdleHook();
  std::optional<InputToken> t = nextInput();
  if (t && t->line > 0 && promptKind() && promptReadHook() && t->kind != TokenKind::Hover)
    promptReadHook()(promptKind(), t->line);
  return t;
}

// Click and Other leave e as the caller built it. Only the four signal outcomes rewrite its kind,
// so a filter that turns Enter into Escape decides the event.
detail::Event outcomeEvent(MsgOutcome o, detail::Event e) {
  switch (o) {
    case MsgOutcome::Escape: e.kind = detail::Event::Escape; break;
    case MsgOutcome::Enter: e.kind = detail::Event::Enter; break;
    case MsgOutcome::Space: e.kind = detail::Event::Space; break;
    case MsgOutcome::RightClick: e.kind = detail::Event::RightClick; break;
    default: break;
  }
  return e;
}

}  // namespace

void setPromptReadHook(std::function<void(const std::wstring& kind, int line)> hook) {
  promptReadHook() = std::move(hook);
}

namespace detail {

// Saves the enclosing kind and restores it on destruction, so a nested read restores the outer
// kind. An example is getDist asking for its second point.
PromptKindScope::PromptKindScope(const wchar_t* kind) : before_(promptKind()) { promptKind() = kind; }
PromptKindScope::~PromptKindScope() { promptKind() = before_; }

// For replies Space and a right click mean Enter. Callers wanting them apart use readEvent
// directly.
Event readReply(const ReadOptions& opt) {
  Event e = readEvent(opt);
  if (e.kind == Event::Space || e.kind == Event::RightClick) e.kind = Event::Enter;
  return e;
}

// Once the active command has been refused, every read answers Escape without touching the queue,
// so the rest of the script line is not consumed as answers.
Event readEvent(const ReadOptions& opt) {
  if (activeCommandRefused()) {
    Event e;
    e.kind = Event::Escape;
    return e;
  }
  for (;;) {
    auto t = nextToken();
    Event e;
    // The queue ran out: answered as Escape with ranOut set, and the active command is cancelled.
    if (!t) {
      e.kind = Event::Escape;
      e.ranOut = true;
      cancelActiveCommand();
      printText(L"*取消*");
      return e;
    }
    const geom::Point3d here = t->p1;
    // Enter, space, right click and Escape go to the windows first as this
    // message; false when a window swallowed it (the next token is read).
    auto signal = [&](unsigned message, std::uintptr_t w, Event::Kind kind) {
      MsgOutcome o = deliver(makeMsg(message, w, here));
      if (o == MsgOutcome::Swallowed) return false;
      e.kind = kind;
      e = outcomeEvent(o, e);
      return true;
    };
    switch (t->kind) {
      // Hovers only move the cursor for the filters and never end a read.
      case TokenKind::Hover: {
        geom::Point3d p = trackPoint(t->p1, opt.base, false);
        deliver(makeMsg(kWmMouseMove, 0, p));
        continue;
      }
      case TokenKind::ShiftDown:
      case TokenKind::ShiftUp: {
        bool down = t->kind == TokenKind::ShiftDown;
        setKeyDown(kVkShift, down);
        deliver(makeMsg(down ? kWmKeyDown : kWmKeyUp, kVkShift, here));
        continue;
      }
      // Both key down and key up go to the filters. Only an Escape, Enter or Space outcome of the
      // key down ends the read; any other key, a right click included, is consumed and the read
      // goes on.
      case TokenKind::Key: {
        int vk = virtualKeyFromName(t->text);
        MsgOutcome o = deliver(makeMsg(kWmKeyDown, std::uintptr_t(vk), here));
        deliver(makeMsg(kWmKeyUp, std::uintptr_t(vk), here));
        if (o == MsgOutcome::Escape || o == MsgOutcome::Enter || o == MsgOutcome::Space) {
          e = outcomeEvent(o, e);
          break;
        }
        continue;
      }
      case TokenKind::Enter:
        if (!signal(kWmChar, 13, Event::Enter)) continue;
        break;
      case TokenKind::Space: {
        // When getString allows spaces, the space is a text character and never reaches the
        // windows.
        if (opt.textSpaceIsChar) {
          e.kind = Event::Text;
          e.text = L" ";
          break;
        }
        if (!signal(kWmChar, 32, Event::Space)) continue;
        break;
      }
      case TokenKind::RightClick:
        if (!signal(kWmRButtonDown, kVkRButton, Event::RightClick)) continue;
        break;
      case TokenKind::Escape:
        if (!signal(kWmKeyDown, kVkEscape, Event::Escape)) continue;
        break;
      case TokenKind::Point: {
        // At getString and an arbitrary-input keyword prompt, a point line is the text as written,
        // unparsed.
        if (opt.typedPointIsText && !t->text.empty()) {
          e.kind = Event::Text;
          e.text = t->text;
          echo(t->text);
          break;
        }
        // A point beyond the drawing's range reaches the prompt as given,
        // to be refused there: no filter moves it into the range first.
        geom::Point3d p = withinDrawing(t->p1) ? trackPoint(t->p1, opt.base, true) : t->p1;
        MsgOutcome o = deliver(makeMsg(kWmLButtonDown, kVkLButton, p));
        if (o == MsgOutcome::Swallowed) continue;
        if (o != MsgOutcome::Click) {
          e = outcomeEvent(o, e);
          break;
        }
        e.kind = Event::Point;
        e.p1 = p;
        detail::setLastPoint(p);
        echo(pointText(p));
        break;
      }
      // A handle pick keeps the handle text and its point untracked; pickPoint resolves it later.
      // A pick at a point is tracked like a clicked point.
      case TokenKind::Pick: {
        e.kind = Event::Pick;
        if (!t->text.empty()) {
          e.byHandle = true;
          e.text = t->text;
          e.p1 = t->p1;
        } else {
          e.p1 = withinDrawing(t->p1) ? trackPoint(t->p1, opt.base, true) : t->p1;
        }
        MsgOutcome o = deliver(makeMsg(kWmLButtonDown, kVkLButton, e.p1));
        if (o == MsgOutcome::Swallowed) continue;
        if (o != MsgOutcome::Click) e = outcomeEvent(o, e);
        break;
      }
      // Window and crossing selections are not passed through the window filters.
      case TokenKind::Window:
      case TokenKind::Crossing:
        e.kind = t->kind == TokenKind::Window ? Event::Window : Event::Crossing;
        e.p1 = t->p1;
        e.p2 = t->p2;
        break;
      case TokenKind::Text:
        e.kind = Event::Text;
        e.text = t->text;
        echo(t->text);
        break;
      // The selection-set directive with an argument becomes a SelSet event naming the set. Any
      // other directive is offered to the answer router. A refusal is printed and reported through
      // failDirective, which under stop-at-error empties the queue. Either way the read goes on.
      case TokenKind::Directive:
        if (t->text == kSelSetDirective && !t->args.empty()) {
          e.kind = Event::SelSet;
          e.text = t->args[0];
          break;
        }
        {
          std::wstring error;
          if (!routeAnswer(*t, error)) {
            printText(L"\n** 此处不需要 " + t->text + L" ** " + error);
            failDirective(*t, error.empty() ? t->text + L": nothing here takes it" : error);
          }
        }
        continue;
      default:
        continue;
    }
    // Escape from any path, whether a token, a key or a filter outcome, cancels the active command
    // here once.
    if (e.kind == Event::Escape) {
      cancelActiveCommand();
      printText(L"*取消*");
    }
    return e;
  }
}

// Each nested command pushes its argument tokens and pops them when done. Popping an empty stack
// does nothing.
void pushArgFeed(std::deque<InputToken> tokens) { ps().feeds.push_back(std::move(tokens)); }
void popArgFeed() {
  if (!ps().feeds.empty()) ps().feeds.pop_back();
}
size_t argFeedDepth() { return ps().feeds.size(); }
// Unlike nextToken, a pause directive is returned as it is, and an empty feed gives nullopt
// instead of reading the queue.
std::optional<InputToken> argFeedFront() {
  auto& feeds = ps().feeds;
  if (feeds.empty() || feeds.back().empty()) return std::nullopt;
  InputToken t = feeds.back().front();
  feeds.back().pop_front();
  return t;
}

// Also clears hasKeyword, so getInput after this prompt reports only a keyword this prompt itself
// chose.
InitGetState takeInitGet() {
  // Moved out, and what stays behind emptied: the next prompt has none.
  InitGetState s;
  s.flags = std::exchange(ps().initGet.flags, 0);
  s.local = std::move(ps().initGet.local);
  s.global = std::move(ps().initGet.global);
  ps().initGet.local.clear();
  ps().initGet.global.clear();
  s.range = std::move(ps().range);
  if (ps().haveChecks) {
    s.numberCheck = std::exchange(ps().numberCheck, nullptr);
    s.pointCheck = std::exchange(ps().pointCheck, nullptr);
    s.textCheck = std::exchange(ps().textCheck, nullptr);
    s.pickCheck = std::exchange(ps().pickCheck, nullptr);
    ps().haveChecks = false;
  }
  ps().range.reset();
  ps().hasKeyword = false;
  return s;
}

// Returns the global word for a local one typed; empty means no match or more than one. The typed
// text is trimmed and upper-cased first. initGet gives global one entry per local word, which the
// indexing by i relies on.
std::wstring matchKeyword(const InitGetState& ig, const std::wstring& textIn) {
  std::wstring text = os::toUpper(trim(textIn));
  if (text.empty()) return {};
  // "_Word" names the global word itself, whatever the local ones are.
  if (text.size() > 1 && text[0] == L'_') {
    for (const std::wstring& g : ig.global)
      if (os::toUpper(g) == std::wstring_view(text).substr(1)) return g;
    return {};
  }
  // An exact match first, then the short forms and prefixes.
  for (size_t i = 0; i < ig.local.size(); ++i)
    if (os::toUpper(ig.local[i]) == text) return ig.global[i];
  // Capitals and digits of a mixed-case keyword form its short form. For "Reference" (short form
  // "R"), both "R" and "REF" match, since REF starts with R. For "eXit" only "X" matches: "EX" is
  // a prefix of EXIT but does not start with the short form. An all-caps or all-lowercase word
  // matches any prefix.
  int found = -1;
  for (size_t i = 0; i < ig.local.size(); ++i) {
    const std::wstring& kw = ig.local[i];
    std::wstring up = os::toUpper(kw);
    std::wstring abbrev;
    for (wchar_t c : kw)
      if (std::iswupper(c) || std::iswdigit(c)) abbrev += c;
    bool isPrefix = up.compare(0, text.size(), text) == 0 && text.size() <= up.size();
    bool ok = false;
    if (!abbrev.empty() && abbrev.size() < kw.size()) {
      // Mixed case: the capitals are the short form; longer prefixes also do.
      ok = text == abbrev || (isPrefix && text.size() >= abbrev.size() &&
                              up.compare(0, abbrev.size(), abbrev) == 0);
      if (!ok && text == abbrev) ok = true;
    } else {
      ok = isPrefix;
    }
    if (ok) {
      // A second keyword matching the same text makes the reply ambiguous, and none is chosen.
      if (found >= 0 && found != int(i)) return {};  // ambiguous
      found = int(i);
    }
  }
  return found >= 0 ? ig.global[found] : std::wstring();
}

void setLastKeyword(const std::wstring& kw) {
  ps().lastKeyword = kw;
  ps().hasKeyword = true;
}
void clearLastKeyword() { ps().hasKeyword = false; }

void resetPrompts() {
  ps().initGet = {};
  ps().range.reset();
  ps().numberCheck = nullptr;
  ps().pointCheck = nullptr;
  ps().textCheck = nullptr;
  ps().pickCheck = nullptr;
  ps().haveChecks = false;
  ps().hasKeyword = false;
  ps().lastKeyword.clear();
  ps().feeds.clear();
  ps().unitsPerPixel = 1.0;
  ps().aperture = 5.0;
}

}  // namespace detail

using detail::Event;

// Words are split on spaces, tabs and commas. The first word starting with "_" ends the local
// words; local word i pairs with the word at split + i, or with itself when there are too few. For
// "Yes No _Y N" local is {Yes, No} and global is {Y, N}. Global words beyond the local count are
// dropped. A list starting with "_" gives no keywords. Range and checks are left as they were.
int initGet(int flags, const std::wstring& keywords) {
  detail::InitGetState s;
  s.flags = flags;
  std::vector<std::wstring> words;
  std::wstring cur;
  for (wchar_t c : keywords) {
    if (c == L' ' || c == L'\t' || c == L',') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  // "L1 L2 _G1 G2": local words, then after the "_" the global ones.
  size_t split = words.size();
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i][0] == L'_') {
      split = i;
      break;
    }
  for (size_t i = 0; i < split; ++i) s.local.push_back(words[i]);
  for (size_t i = 0; i < s.local.size(); ++i) {
    size_t g = split + i;
    std::wstring gw = g < words.size() ? words[g] : s.local[i];
    if (!gw.empty() && gw[0] == L'_') gw.erase(0, 1);
    s.global.push_back(gw);
  }
  ps().initGet = s;
  return kNormal;
}

namespace {
// In a script, the running command refused for why (already said).
void refuseInScript(const std::wstring& why) {
  // Refuses only in a script, while a command runs and is not yet refused. Leading and trailing
  // whitespace such as the message's newline is stripped before the reason is recorded.
  if (!hostOptions().script || !isCommandActive() || activeCommandRefused()) return;
  size_t a = 0, b = why.size();
  while (a < b && std::iswspace(why[a])) ++a;
  while (b > a && std::iswspace(why[b - 1])) --b;
  refuseActiveCommands(why.substr(a, b - a));
}
}  // namespace

void refuseReply(const std::wstring& why) {
  printText(why);
  refuseInScript(why);
}

// Each setter marks haveChecks so takeInitGet hands the check to the next prompt.
void initNumberCheck(std::function<std::wstring(double)> check) {
  ps().numberCheck = std::move(check);
  ps().haveChecks = true;
}
void initPointCheck(std::function<std::wstring(const geom::Point3d&)> check) {
  ps().pointCheck = std::move(check);
  ps().haveChecks = true;
}
void initTextCheck(std::function<std::wstring(const std::wstring&)> check) {
  ps().textCheck = std::move(check);
  ps().haveChecks = true;
}
void initPickCheck(std::function<std::wstring(cad::ObjectId, const geom::Point3d&)> check) {
  ps().pickCheck = std::move(check);
  ps().haveChecks = true;
}

void initRange(double lo, double hi, const std::wstring& what, const std::wstring& unit) {
  ps().range = detail::NumberRange{lo, hi, what, unit};
}

// A non-finite value is always a fault. A value on either edge is inside the range.
std::wstring numberRangeFault(double v, double lo, double hi, const std::wstring& what, const std::wstring& unit) {
  // Every digit it takes to tell the value from the edge it passed.
  auto figure = [](double x) { return os::numberText(x); };
  if (!std::isfinite(v)) return what + L"不是有限的数";
  if (v >= lo && v <= hi) return {};
  return what + figure(v) + L"超出" + figure(lo) + unit + L"～" + figure(hi) + unit + L"，应是输入有误";
}

// A value exactly on an edge may come from typed digits past it that rounded to the edge's double.
// Comparing the typed text with the edge's text catches that. If the texts cannot be compared
// (value_or(0)), the value is taken as on the edge. The fault then names the trimmed text as
// typed.
std::wstring numberRangeFault(std::wstring_view typed, double v, double lo, double hi, const std::wstring& what,
                              const std::wstring& unit) {
  std::wstring fault = numberRangeFault(v, lo, hi, what, unit);
  if (!fault.empty() || (v != lo && v != hi)) return fault;
  // On an edge as a double: the digits typed may still lie past it.
  const bool past = (v == lo && os::compareNumberTexts(typed, os::numberText(lo)).value_or(0) < 0) ||
                    (v == hi && os::compareNumberTexts(typed, os::numberText(hi)).value_or(0) > 0);
  if (!past) return {};
  return what + trim(std::wstring(typed)) + L"超出" + os::numberText(lo) + unit + L"～" + os::numberText(hi) + unit +
         L"，应是输入有误";
}

// kError unless a keyword was set since the last takeInitGet, by a keyword match or an
// arbitrary-input reply.
int getInput(std::wstring& out) {
  if (!ps().hasKeyword) {
    out.clear();
    return kError;
  }
  out = ps().lastKeyword;
  return kNormal;
}

bool parseReal(const std::wstring& text, double& out) {
  const auto v = os::numberFromText(text);
  if (v) out = *v;
  return v.has_value();
}

// Two or three comma-separated numbers, z defaulting to 0: "1,2" gives (1,2,0). A trailing comma
// adds an empty part, which must itself parse.
bool parsePoint(const std::wstring& text, geom::Point3d& out) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : text) {
    if (c == L',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  if (parts.size() < 2 || parts.size() > 3) return false;
  double v[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i)
    if (!parseReal(parts[i], v[i])) return false;
  out = geom::Point3d(v[0], v[1], v[2]);
  return true;
}

namespace {

// Runs a transparent command typed at a prompt ("'zoom"); true when the
// text was one.
bool tryTransparent(const std::wstring& text) {
  // Needs the apostrophe and at least one more character. Returns true even when the command could
  // not run, so the caller prompts again instead of taking the text as its reply.
  if (text.size() < 2 || text[0] != L'\'') return false;
  // One that cannot run there (no such command, or none that runs inside
  // another) was said; in a script the lines after it were meant for it,
  // so the command whose prompt it was typed at is refused.
  const int r = runCommand(text);
  if (r == kReject || r == kError) refuseInScript(text + L": 不能在此提示下运行");
  return true;
}

// Parses typed point text, with "@dx,dy" relative to base.
bool typedPoint(const std::wstring& textIn, const geom::Point3d* base, geom::Point3d& out) {
  std::wstring text = trim(textIn);
  if (!text.empty() && text[0] == L'@') {
    geom::Point3d d;
    geom::Point3d b = base ? *base : geom::Point3d();
    if (text.size() == 1) {
      out = b;
      return true;
    }
    if (!parsePoint(text.substr(1), d)) return false;
    out = geom::Point3d(b.x + d.x, b.y + d.y, b.z + d.z);
    return true;
  }
  return parsePoint(text, out);
}

// Resolves a pick event to a point (a handle pick: the entity's reference point).
geom::Point3d pickPoint(const Event& e);

// Returns kKeyword when the text matched a keyword, and 0 when the text is not a keyword reply.
// Arbitrary input is taken as the keyword only when ig.any() is false.
int keywordResult(const detail::InitGetState& ig, const std::wstring& text) {
  std::wstring kw = detail::matchKeyword(ig, text);
  if (!kw.empty()) {
    detail::setLastKeyword(kw);
    return kKeyword;
  }
  if ((ig.flags & kArbitraryInput) && !ig.any()) {
    detail::setLastKeyword(text);
    return kKeyword;
  }
  return 0;
}

// Says what was wrong with a reply and asks again (in a script, the
// prompt's next read answers Escape).
void retry(const std::wstring& why, const std::wstring& text) {
  refuseReply(why);
  if (!activeCommandRefused()) prompt(text);
}

}  // namespace

namespace detail {
void retryReply(const std::wstring& why, const std::wstring& prompt) { retry(why, prompt); }
bool runTransparent(const std::wstring& text) { return tryTransparent(text); }
}  // namespace detail

namespace {

// Enter is an answer unless the kNoNull flag was given.
bool nullAllowed(const detail::InitGetState& ig) { return !(ig.flags & kNoNull); }

// The command's own check of an answer: true when it takes it, else its
// reason is said and the prompt asks again (see retry).
template <class T>
bool checked(const std::function<std::wstring(const T&)>& check, const T& v, const std::wstring& text) {
  if (!check) return true;
  const std::wstring why = check(v);
  if (why.empty()) return true;
  retry(L"\n" + why, text);
  return false;
}
bool checked(const std::function<std::wstring(double)>& check, double v, const std::wstring& text) {
  if (!check) return true;
  const std::wstring why = check(v);
  if (why.empty()) return true;
  retry(L"\n" + why, text);
  return false;
}

// Common point reader for getPoint and getCorner.
int readPoint(const geom::Point3d* base, const std::wstring& text, geom::Point3d& out,
              const detail::InitGetState& ig) {
  detail::PromptKindScope kind(L"point");
  prompt(text);
  detail::ReadOptions opt;
  opt.base = base;
  for (;;) {
    Event e = detail::readReply(opt);
    switch (e.kind) {
      case Event::Escape:
        return kCancel;
      case Event::Enter:  // or Space, or a right click
        if (nullAllowed(ig)) return kNone;
        retry(L"\n需要点或选项关键字。", text);
        continue;
      case Event::Point:
        if (!withinDrawing(e.p1)) {
          retry(kOutsideDrawing, text);
          continue;
        }
        if (!checked(ig.pointCheck, e.p1, text)) continue;
        out = e.p1;
        return kNormal;
      case Event::Pick: {
        const geom::Point3d p = pickPoint(e);
        if (!withinDrawing(p)) {
          retry(kOutsideDrawing, text);
          continue;
        }
        if (!checked(ig.pointCheck, p, text)) continue;
        out = p;
        detail::setLastPoint(out);
        return kNormal;
      }
      case Event::Text: {
        if (tryTransparent(e.text)) {
          prompt(text);
          continue;
        }
        geom::Point3d p;
        if (typedPoint(e.text, base, p)) {
          if (!withinDrawing(p)) {
            retry(kOutsideDrawing, text);
            continue;
          }
          const geom::Point3d q = trackPoint(p, base, true);
          if (!checked(ig.pointCheck, q, text)) continue;
          out = q;
          detail::setLastPoint(out);
          return kNormal;
        }
        if (int r = keywordResult(ig, e.text)) return r;
        retry(ig.any() ? L"\n需要点或选项关键字。" : L"\n点无效。", text);
        continue;
      }
      default:
        retry(L"\n点无效。", text);
        continue;
    }
  }
}

// Reads a number (or a point giving one through toNumber). A typed number
// lies within the range initRange gave, or else within the prompt's own
// (fallback); a refused one is said and asked for again.
template <class ToNumber>
int readNumber(const std::wstring& text, double& out, const detail::InitGetState& ig,
               const geom::Point3d* base, bool integer, const wchar_t* badText, ToNumber toNumber,
               const detail::NumberRange& fallback) {
  // A range given by initRange replaces the prompt's own fallback range for both typed and
  // point-given values.
  const detail::NumberRange& range = ig.range ? *ig.range : fallback;
  detail::PromptKindScope kind(L"number");
  prompt(text);
  detail::ReadOptions opt;
  opt.base = base;
  for (;;) {
    Event e = detail::readReply(opt);
    double v = 0;
    bool have = false, byPoints = false;
    switch (e.kind) {
      case Event::Escape:
        return kCancel;
      case Event::Enter:  // or Space, or a right click
        if (nullAllowed(ig)) return kNone;
        retry(L"\n需要输入值。", text);
        continue;
      case Event::Point:
      case Event::Pick: {
        geom::Point3d p = e.kind == Event::Pick ? pickPoint(e) : e.p1;
        if (!withinDrawing(p)) {
          retry(kOutsideDrawing, text);
          continue;
        }
        int r = toNumber(p, v);
        if (r == 0) {
          retry(badText, text);
          continue;
        }
        if (r != kNormal) return r;
        have = byPoints = true;
        break;
      }
      case Event::Text: {
        if (tryTransparent(e.text)) {
          prompt(text);
          continue;
        }
        if (trim(e.text).empty()) {  // nothing typed: as Enter
          if (nullAllowed(ig)) return kNone;
          retry(L"\n需要输入值。", text);
          continue;
        }
        if (parseReal(e.text, v)) {
          // A whole number; one beyond the range the command gave (a count
          // of 1..10000) is refused below, naming it.
          if (integer && (ig.range ? v != std::floor(v) : (v != std::floor(v) || std::fabs(v) > 32767))) {
            const double lo = ig.range ? std::max(std::ceil(range.lo), -32768.0) : -32768;
            const double hi = ig.range ? std::min(std::floor(range.hi), 32767.0) : 32767;
            retry(L"\n需要介于 " + os::numberText(lo) + L" 和 " + os::numberText(hi) + L" 之间的整数。", text);
            continue;
          }
          // A typed length may not exceed twice the coordinate limit, the largest distance between
          // two points inside the drawing.
          if (toNumber.isLength() && std::fabs(v) > 2 * kMaxCoordinate) {
            retry(L"\n距离超出图形范围(须在±2000000000以内)。", text);
            continue;
          }
          // The range applies to the number as typed, before typed() converts it; for angles that
          // is degrees.
          if (const std::wstring fault = numberRangeFault(e.text, v, range.lo, range.hi, range.what, range.unit);
              !fault.empty()) {
            retry(L"\n" + fault + L"。", text);
            continue;
          }
          have = true;
          // Adding 0.0 turns a typed -0 into +0, so a -0 reply is returned as +0.
          v += 0.0;  // "-0" is zero
          // Integer prompts skip the conversion; for getAngle, typed() turns degrees into radians.
          if (!integer) v = toNumber.typed(v);
          break;
        }
        geom::Point3d p;
        // Integer prompts never read a point. For getReal, NoPoint returns 0, so a typed point is
        // refused with the bad-reply text.
        if (!integer && typedPoint(e.text, base, p)) {
          if (!withinDrawing(p)) {
            retry(kOutsideDrawing, text);
            continue;
          }
          int r = toNumber(p, v);
          if (r == 0) {
            retry(badText, text);
            continue;
          }
          if (r != kNormal) return r;
          have = byPoints = true;
          break;
        }
        if (int r = keywordResult(ig, e.text)) return r;
        retry(badText, text);
        continue;
      }
      default:
        retry(badText, text);
        continue;
    }
    if (!have) continue;
    // A distance shown by two points keeps to the range the command gave,
    // as a typed one does.
    if (ig.range && toNumber.isLength() && byPoints) {
      if (const std::wstring fault = numberRangeFault(v, range.lo, range.hi, range.what, range.unit);
          !fault.empty()) {
        retry(L"\n" + fault + L"。", text);
        continue;
      }
    }
    // The zero and sign flags see the final value, whether typed or given by points. For angles
    // that value is in radians.
    if ((ig.flags & kNoZero) && v == 0) {
      retry(L"\n值必须非零。", text);
      continue;
    }
    if ((ig.flags & kNoNegative) && v < 0) {
      retry(L"\n值必须为正。", text);
      continue;
    }
    if (!checked(ig.numberCheck, v, text)) continue;
    out = v;
    return kNormal;
  }
}

// Used by getInt and getReal: a point is never a number, and returning 0 makes readNumber refuse
// it.
struct NoPoint {
  int operator()(const geom::Point3d&, double&) const { return 0; }
  double typed(double v) const { return v; }
  bool isLength() const { return false; }
};

}  // namespace

// With a null base, "@" offsets are taken from the origin.
int getPoint(const geom::Point3d* base, const std::wstring& text, geom::Point3d& out) {
  auto ig = detail::takeInitGet();
  return readPoint(base, text, out, ig);
}

int getCorner(const geom::Point3d& base, const std::wstring& text, geom::Point3d& out) {
  auto ig = detail::takeInitGet();
  return readPoint(&base, text, out, ig);
}

// Without a base, the point given becomes the first of two. A nested readPoint with empty settings
// asks for the second, where Enter returns kNone. kIgnoreZ measures in plan. Points (0,0,0) and
// (3,4,7) give 5 in plan, about 8.6 in space.
int getDist(const geom::Point3d* base, const std::wstring& text, double& out) {
  auto ig = detail::takeInitGet();
  struct ToDist {
    const geom::Point3d* base;
    bool plan;
    int operator()(const geom::Point3d& p, double& v) const {
      geom::Point3d b;
      if (base) {
        b = *base;
      } else {
        // The point is the first of two; ask for the second.
        geom::Point3d q;
        detail::InitGetState none;
        int r = readPoint(&p, L"\n指定第二点:", q, none);
        if (r != kNormal) return r == kNone ? kNone : r;
        b = p;
        v = plan ? b.planDistanceTo(q) : b.distanceTo(q);
        return kNormal;
      }
      v = plan ? b.planDistanceTo(p) : b.distanceTo(p);
      return kNormal;
    }
    double typed(double v) const { return v; }
    bool isLength() const { return true; }
  };
  return readNumber(text, out, ig, base, false, L"\n需要数值距离或两点。",
                    ToDist{base, (ig.flags & kIgnoreZ) != 0},
                    detail::NumberRange{-2 * kMaxCoordinate, 2 * kMaxCoordinate, L"距离", L""});
}

// The angle from base to point is taken with atan2 and moved into [0, 2π). A point straight below
// the base gives -π/2, returned as 3π/2. Typed values are degrees and are returned in radians.
int getAngle(const geom::Point3d* base, const std::wstring& text, double& out) {
  auto ig = detail::takeInitGet();
  struct ToAngle {
    const geom::Point3d* base;
    int operator()(const geom::Point3d& p, double& v) const {
      geom::Point3d b, q;
      if (base) {
        b = *base;
        q = p;
      } else {
        detail::InitGetState none;
        int r = readPoint(&p, L"\n指定第二点:", q, none);
        if (r != kNormal) return r;
        b = p;
      }
      double a = std::atan2(q.y - b.y, q.x - b.x);
      if (a < 0) a += 2 * std::numbers::pi;
      v = a;
      return kNormal;
    }
    double typed(double deg) const { return deg * std::numbers::pi / 180.0; }
    bool isLength() const { return false; }
  };
  return readNumber(text, out, ig, base, false, L"\n需要数值角度或两点。", ToAngle{base},
                    detail::NumberRange{-kMaxTypedDegrees, kMaxTypedDegrees, L"角度", L"度"});
}

// Enter (or Space without allowSpaces, or a right click) returns an empty string with kNormal,
// whatever kNoNull says. Without allowSpaces the text is cut at its first space or tab. No
// transparent commands are tried here.
int getString(bool allowSpaces, const std::wstring& text, std::wstring& out) {
  auto ig = detail::takeInitGet();
  detail::PromptKindScope kind(L"text");
  prompt(text);
  detail::ReadOptions opt;
  opt.textSpaceIsChar = allowSpaces;
  opt.typedPointIsText = true;
  for (;;) {
    Event e = detail::readReply(opt);
    switch (e.kind) {
      case Event::Escape:
        return kCancel;
      case Event::Enter:  // or Space, or a right click
        out.clear();
        return kNormal;
      case Event::Text: {
        std::wstring s = e.text;
        if (!allowSpaces) {
          auto sp = s.find_first_of(L" \t");
          if (sp != std::wstring::npos) s = s.substr(0, sp);
        }
        if (!checked(ig.textCheck, s, text)) continue;
        out = s;
        return kNormal;
      }
      default:
        // A click, a pick or a selection gives no text: refused like any
        // answer of the wrong kind, so that a script's next line is never
        // read as the text.
        retry(L"\n需要文字。", text);
        continue;
    }
  }
}

// The hook sees "text" only for a keyword prompt with no keywords and arbitrary input on. Only
// then is arbitrary text taken, typed coordinates included. The command's text check runs on the
// chosen global word.
int getKeyword(const std::wstring& text, std::wstring& out) {
  auto ig = detail::takeInitGet();
  detail::PromptKindScope kind(ig.any() || !(ig.flags & kArbitraryInput) ? L"keyword" : L"text");
  prompt(text);
  // Any text is the answer: coordinates typed are the text written, as at
  // getString.
  detail::ReadOptions opt;
  opt.typedPointIsText = !ig.any() && (ig.flags & kArbitraryInput);
  for (;;) {
    Event e = detail::readReply(opt);
    switch (e.kind) {
      case Event::Escape:
        return kCancel;
      case Event::Enter:  // or Space, or a right click
        if (nullAllowed(ig)) {
          out.clear();
          return kNone;
        }
        retry(L"\n无效选项关键字。", text);
        continue;
      case Event::Text: {
        if (tryTransparent(e.text)) {
          prompt(text);
          continue;
        }
        std::wstring kw = detail::matchKeyword(ig, e.text);
        if (kw.empty() && (ig.flags & kArbitraryInput) && !ig.any()) kw = e.text;
        if (!kw.empty()) {
          if (!checked(ig.textCheck, kw, text)) continue;
          out = kw;
          detail::setLastKeyword(kw);
          return kNormal;
        }
        retry(L"\n无效选项关键字。", text);
        continue;
      }
      default:
        retry(L"\n无效选项关键字。", text);
        continue;
    }
  }
}

// readNumber guarantees a whole value within int range, so the cast loses nothing.
int getInt(const std::wstring& text, int& out) {
  auto ig = detail::takeInitGet();
  double v = 0;
  int r = readNumber(text, v, ig, nullptr, true, L"\n需要整数值。", NoPoint{},
                     detail::NumberRange{-32768, 32767, L"整数", L""});
  if (r == kNormal) out = int(v);
  return r;
}

int getReal(const std::wstring& text, double& out) {
  auto ig = detail::takeInitGet();
  return readNumber(text, out, ig, nullptr, false, L"\n需要数值。", NoPoint{},
                    detail::NumberRange{-kMaxTypedNumber, kMaxTypedNumber, L"数值", L""});
}

double viewUnitsPerPixel() { return ps().unitsPerPixel; }
// Non-positive scales are ignored. pixelToWorld is the inverse of makeMsg's mapping: with 2 units
// per pixel, pixel (5,3) gives world (10,-6,0).
void setViewUnitsPerPixel(double u) {
  if (u > 0) ps().unitsPerPixel = u;
}
geom::Point3d pixelToWorld(long x, long y) {
  double u = ps().unitsPerPixel;
  return geom::Point3d(x * u, -y * u, 0);
}
double pickAperture() { return ps().aperture; }
// A non-positive aperture is ignored, and the previous one stays.
void setPickAperture(double u) {
  if (u > 0) ps().aperture = u;
}

namespace {
// A handle that names no entity falls back to the point the token carried.
geom::Point3d pickPoint(const Event& e) {
  if (!e.byHandle) return e.p1;
  cad::ObjectId id = idFromHandle(e.text);
  return id ? detail::entityReferencePoint(id) : e.p1;
}
}  // namespace

}  // namespace ed
