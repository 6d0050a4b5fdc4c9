// Internal links between the editor's parts (not for other layers).
#pragma once

#include <string>

#include "platform/geom/geom.h"

namespace ed::detail {

// The current layer and text style of the current database (dbglue.cpp).
std::wstring currentLayer();
bool setCurrentLayer(const std::wstring& name);
std::wstring currentTextStyle();
bool setCurrentTextStyle(const std::wstring& name);
std::wstring currentDrawingName();
std::wstring currentDrawingFolder();

// Where prompts record the last point given (the LASTPOINT variable).
void setLastPoint(const geom::Point3d& p);

// While above 0 (a command run from code with CMDECHO 0) prompts are only
// remembered, not printed (cmdline.cpp).
int& quietPromptDepth();

// Marks the end of the prompt area in the transcript: the answer echoed to a
// prompt belongs to the prompt, not to what the command said (cmdline.cpp).
void markPromptEnd();
// Ends the transcript's current line for whatever is printed next (the idle
// prompt with the command's name typed at it): a text that does not begin
// with its own line break is given one.
void endLineHere();
// True when nothing but prompts, their echoed answers and blanks was printed
// since mark: a command that ends so has not said how it ended.
bool silentSince(size_t mark);
// True when the only word since mark after the last prompt is the host's
// "*取消*" on the prompt's line: a command ended by Escape at a prompt.
bool cancelledAtPromptSince(size_t mark);

// Resets of the parts' global state (editor.cpp calls them).
void resetWinMsgHooks();
void resetPrompts();
void resetDocuments();

}  // namespace ed::detail

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/cad/ids.h"
#include "platform/editor/input.h"

namespace ed::detail {

// One input event after the window-message hooks and the input point
// manager have seen it.
struct Event {
  enum Kind { Point, Text, Enter, Escape, Space, RightClick, Pick, Window, Crossing, SelSet, Key } kind = Escape;
  std::wstring text;      // Text; Pick by handle; Key name
  geom::Point3d p1, p2;   // Point, Pick by point, Window/Crossing corners
  bool byHandle = false;  // Pick given by handle text
  bool ranOut = false;    // Escape because the queue was empty
};

struct ReadOptions {
  const geom::Point3d* base = nullptr;  // the prompt's base point (for the point manager)
  bool textSpaceIsChar = false;         // getString(allowSpaces): Space is text
  // A text prompt: coordinates typed as a script line ("10,20") are the
  // text written, not a point (see getString).
  bool typedPointIsText = false;
};

// Reads the next event for a prompt (arguments of a nested host command
// first). Escape marks the running command cancelled.
Event readEvent(const ReadOptions& opt = {});
// readEvent, with the replies that give nothing (Enter, Space, a right
// click) all told as Enter.
Event readReply(const ReadOptions& opt = {});

// Arguments of nested host commands: a stack of token lists; a token of kind
// Directive with text ".pause" reads one token from the queue.
void pushArgFeed(std::deque<InputToken> tokens);
void popArgFeed();
size_t argFeedDepth();
// Takes the next argument of the innermost feed (nullopt when none left).
std::optional<InputToken> argFeedFront();

// The initGet state for the current prompt (taken once per prompt).
struct NumberRange {
  double lo = 0, hi = 0;
  std::wstring what, unit;  // named in the refusal
};
struct InitGetState {
  int flags = 0;
  std::vector<std::wstring> local, global;
  std::optional<NumberRange> range;  // from initRange
  // The command's own checks (initNumberCheck, ...): one per kind of answer.
  std::function<std::wstring(double)> numberCheck;
  std::function<std::wstring(const geom::Point3d&)> pointCheck;
  std::function<std::wstring(const std::wstring&)> textCheck;
  std::function<std::wstring(cad::ObjectId, const geom::Point3d&)> pickCheck;
  bool any() const { return !local.empty(); }
};
InitGetState takeInitGet();
// The kind of prompt reading while it lives (for the prompt watcher of
// input_hook.h); nests.
class PromptKindScope {
 public:
  explicit PromptKindScope(const wchar_t* kind);
  ~PromptKindScope();
  PromptKindScope(const PromptKindScope&) = delete;
  PromptKindScope& operator=(const PromptKindScope&) = delete;

 private:
  const wchar_t* before_;
};
// The gate's parts the pick prompts share with the others (prompts.cpp):
// says why a reply was refused and asks again (in a script, refuses the
// command: the prompt's next read answers Escape); runs a transparent
// command typed at a prompt ("'zoom"), true when the text was one; whether
// a point lies within the drawing's range, and the refusal of one beyond.
void retryReply(const std::wstring& why, const std::wstring& prompt);
bool runTransparent(const std::wstring& text);
bool withinDrawing(const geom::Point3d& p);
extern const wchar_t* const kOutsideDrawing;
// Matches text against the keywords; the global keyword or empty.
std::wstring matchKeyword(const InitGetState& ig, const std::wstring& text);
void setLastKeyword(const std::wstring& kw);
void clearLastKeyword();

// A point that stands for an entity (start point, centre, position...).
geom::Point3d entityReferencePoint(cad::ObjectId id);

// Runs a command; with allowNested a modal command may start inside
// another (the host's own commands run by command()).
int runCommandNested(const std::wstring& name, bool allowNested);

// The windows and polygons (plan outlines, z 0) through which the last
// interactive selection added objects, in the order given (STRETCH moves
// what lies inside them); and whether a point lies, in plan, inside one.
std::vector<std::vector<geom::Point3d>> lastSelectionWindows();
bool insideWindows(const geom::Point3d& p, const std::vector<std::vector<geom::Point3d>>& windows);

// Selection set tokens (hostcmd passes a set as an argument).
constexpr wchar_t kSelSetDirective[] = L".selset";
constexpr wchar_t kPauseDirective[] = L".pause";

}  // namespace ed::detail
