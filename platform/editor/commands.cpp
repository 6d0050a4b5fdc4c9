#include "platform/editor/commands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/undo.h"
#include "platform/editor/app.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/detail.h"
#include "platform/editor/document.h"
#include "platform/editor/input.h"
#include "platform/editor/prompts.h"
#include "platform/editor/reactor.h"
#include "platform/editor/status.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"

namespace ed {

namespace {

struct Frame {
  std::wstring name;
  bool cancelled = false;
  bool failed = false;
  bool refused = false;  // it refused to go on: its prompts answer Escape
};

struct RunState {
  std::vector<Frame> frames;
  std::vector<CommandFailure> failures;
};

RunState& run() {
  static RunState s;
  return s;
}

std::wstring upper(const std::wstring& s) { return os::toUpper(s); }

// Strips the prefixes a typed command name may carry: "'" (transparent),
// "_" (global name), "." (the host's own definition), in any order.
std::wstring bareName(const std::wstring& name, bool* transparent) {
  size_t i = 0;
  while (i < name.size() && (name[i] == L'\'' || name[i] == L'_' || name[i] == L'.')) {
    if (name[i] == L'\'' && transparent) *transparent = true;
    ++i;
  }
  std::wstring s = name.substr(i);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r')) s.pop_back();
  return s;
}

// Every open drawing's database (a command may open or switch drawings).
std::vector<cad::Database*> openDatabases() {
  std::vector<cad::Database*> out;
  for (Document* d : docManager().documents())
    if (d && d->database()) out.push_back(d->database());
  return out;
}

// One undo step per command typed at the idle prompt (or action of a
// modeless window there), in every open drawing: what the command and the
// commands it runs change is taken back by one U. Steps begun inside
// another's belong to it.
int& undoStepDepth() {
  static int depth = 0;
  return depth;
}
// The name of the steps open (the outermost command's).
std::wstring& undoStepName() {
  static std::wstring name;
  return name;
}
// The files a command (or a modeless window's action) writes are one step
// too (os::CommandStep): whole when it ends, taken back whole when it
// failed.
struct FileStep {
  std::unique_ptr<os::CommandStep> step;
  size_t failures = 0;  // the failures counted when it began
  std::wstring name;
};
FileStep& fileStep() {
  static FileStep s;
  return s;
}
void endFileStep() {
  FileStep& s = fileStep();
  if (!s.step) return;
  const std::unique_ptr<os::CommandStep> step = std::move(s.step);
  if (run().failures.size() > s.failures) {
    // A failed command's files go back, and its drawing work with them, so
    // that the drawing holds nothing its files do not know.
    if (!step->wrote()) return;
    if (!step->rollBack())
      printText(L"\n" + s.name + L"改写的文件未能全部恢复(" + os::fromUtf8(os::lastError()) +
                L")，再次打开工程时恢复。");
    undoActiveCommandWork();
    return;
  }
  if (step->commit()) return;
  const std::wstring why = os::fromUtf8(os::lastError());
  std::wstring undoWhy;
  const bool restored = undoActiveCommandWork(&undoWhy);
  printText(L"\n" + why + L"\n" + s.name + L"未能完成，它改写的文件都已恢复原样，" +
            (restored ? L"图形已恢复到命令之前。" : L"图形未能恢复到命令之前(" + undoWhy + L")，请用 U 放弃此命令。"));
  CommandFailure f;
  f.command = s.name;
  f.message = s.name + L": " + why;
  f.line = inputQueue().lastLine();
  run().failures.push_back(f);
}

void beginUndoSteps(const std::wstring& name) {
  if (undoStepDepth()++ > 0) return;
  undoStepName() = name;
  for (cad::Database* db : openDatabases()) cad::beginUndoStep(*db, name);
  FileStep& s = fileStep();
  s.step = std::make_unique<os::CommandStep>(os::toUtf8(name));
  s.failures = run().failures.size();
  s.name = name;
}
// A command cancelled or failed before it drew anything is no step: what
// it set up for drawing (layers made, the current layer) is taken back with
// it, so that U takes back the step before it and no empty layer is left.
void endUndoSteps(bool dropWhenNothingDrawn = false) {
  if (undoStepDepth() == 1) endFileStep();
  if (undoStepDepth() == 0 || --undoStepDepth() > 0) return;
  for (cad::Database* db : openDatabases()) {
    const bool nothingDrawn = dropWhenNothingDrawn && cad::openUndoStepDrewNothing(*db);
    if (cad::endUndoStep(*db) && nothingDrawn) cad::undoNewestStep(*db);
  }
}

// A command typed transparently inside another commits its own work: the
// outer command's open transactions (its undoable steps) are set aside while
// it runs, so that undoing such a step leaves the transparent work alone.
void setAsideTransactions(std::vector<cad::Database*>& dbs) {
  dbs = openDatabases();
  for (cad::Database* db : dbs) cad::setAsideTransactions(*db);
}
void bringBackTransactions(const std::vector<cad::Database*>& dbs) {
  const auto open = openDatabases();
  for (cad::Database* db : dbs)
    if (std::find(open.begin(), open.end(), db) != open.end()) cad::bringBackTransactions(*db);
}

}  // namespace

// What a command changed in the drawing it started in, for the closing line
// of a command that ended without saying how: entities new, changed and
// erased since it began, or else the records (layers, blocks, ...) changed.
class DrawingChanges {
 public:
  DrawingChanges() : db_(cad::workingDatabase()) {
    if (!db_) return;
    seed_ = db_->handseed();
    std::vector<cad::ObjectId> ignored;
    db_->changesSince(cursor_, ignored);
  }
  // Whether an entity the command made or changed stores geometry beyond
  // the drawing's range (or no number at all): its centres, radii,
  // vertices, insertion points and extents (cad::storedGeometryWithin).
  // Every command passes here as it ends, so this one look covers what the
  // host's own editing and every module's command add or change. Where the
  // change log restarted (very many changes), every entity of the drawing
  // is looked at.
  bool leftTheRange() {
    if (!db_ || cad::workingDatabase() != db_) return false;
    const std::vector<cad::ObjectId>* ids = changed();
    std::vector<cad::ObjectId> all;
    if (!ids) {
      all = db_->allObjects(true);
      ids = &all;
    }
    auto beyond = [](const geom::Point3d& p) {
      return !(std::fabs(p.x) <= kDrawingRange && std::fabs(p.y) <= kDrawingRange && std::fabs(p.z) <= kDrawingRange);
    };
    // A block reference is looked at through its block's box, taken once
    // per block: the box's corners where the reference puts them.
    std::map<cad::ObjectId, cad::Extents3d> blockBoxes;
    auto boxOf = [&](cad::ObjectId block) -> const cad::Extents3d& {
      auto [it, made] = blockBoxes.try_emplace(block);
      if (!made) return it->second;
      cad::ObjectPtr<cad::BlockRecord> rec(block, cad::OpenMode::ForRead);
      if (!rec) return it->second;
      for (cad::ObjectId part : rec->entityIds(true)) {
        cad::ObjectPtr<cad::Entity> e(part, cad::OpenMode::ForRead);
        cad::Extents3d pe;
        if (e && e->kind() != cad::Kind::AttributeDefinition && e->getGeomExtents(pe) == cad::Status::Ok &&
            pe.isValid())
          it->second.add(pe);
      }
      return it->second;
    };
    for (cad::ObjectId id : *ids) {
      cad::ObjectPtr<cad::Entity> ent;
      if (ent.open(id, cad::OpenMode::ForRead) != cad::Status::Ok) continue;  // erased, or no entity
      if (!cad::storedGeometryWithin(*ent, kDrawingRange)) return true;
      if (auto* ref = cad::cast<cad::BlockReference>(ent.get())) {
        const cad::Extents3d& box = boxOf(ref->blockTableRecord());
        if (!box.isValid()) continue;
        const geom::Matrix3d m = ref->blockTransform();
        for (int corner = 0; corner < 8; ++corner)
          if (beyond(m * geom::Point3d(corner & 1 ? box.maxPoint.x : box.minPoint.x,
                                       corner & 2 ? box.maxPoint.y : box.minPoint.y,
                                       corner & 4 ? box.maxPoint.z : box.minPoint.z)))
            return true;
      }
    }
    return false;
  }

  // anyObject: whether an object of the drawing changed (or another drawing
  // became current). takenBack: the command failed or was cancelled, so that
  // a step of its that drew nothing is dropped with what else it changed.
  std::wstring summary(bool* anyObject = nullptr, bool takenBack = false) {
    if (anyObject) *anyObject = true;
    // A command that opened or switched drawings names the one now current.
    if (!db_ || cad::workingDatabase() != db_) {
      Document* doc = docManager().curDocument();
      return doc ? L"当前图形: " + doc->fileName() : std::wstring(L"未打开图形。");
    }
    // The change log restarts after very many changes (or a file read): the
    // drawing changed, by how much is no longer known.
    const std::vector<cad::ObjectId>* ids = changed();
    if (!ids) return L"图形已改变。";
    int made = 0, modified = 0, erased = 0, records = 0;
    for (cad::ObjectId id : *ids) {
      cad::ObjectPtr<cad::DbObject> obj;
      if (obj.open(id, cad::OpenMode::ForRead, true) != cad::Status::Ok) continue;
      if (!cad::isKindOf<cad::Entity>(obj.get())) {
        ++records;  // layers, blocks, styles, dictionaries
        continue;
      }
      const bool isNew = id.handle() >= seed_;
      if (id.isErased()) {
        if (!isNew) ++erased;
      } else {
        ++(isNew ? made : modified);
      }
    }
    if (made + modified + erased == 0 && anyObject) *anyObject = false;
    // A failed command's records (the layers it prepared) go back with its
    // step: it claims no change.
    if (made + modified + erased == 0 && takenBack && cad::openUndoStepDrewNothing(*db_)) records = 0;
    if (made + modified + erased == 0)
      return records == 0 ? L"未改变图形。" : L"未改变图形中的对象，修改了" + std::to_wstring(records) + L"项图层等记录。";
    std::wstring text;
    auto add = [&](int n, const wchar_t* what) {
      if (n == 0) return;
      text += (text.empty() ? L"" : L"，") + std::wstring(what) + std::to_wstring(n) + L"个对象";
    };
    add(made, L"新建");
    add(modified, L"修改");
    add(erased, L"删除");
    return text + L"。";
  }

 private:
  // The objects changed since the command began, each once, read from the
  // change log once; null when the log restarted.
  const std::vector<cad::ObjectId>* changed() {
    if (!read_) {
      read_ = true;
      known_ = db_->changesSince(cursor_, changed_);
      keepEachOnce();
    }
    return known_ ? &changed_ : nullptr;
  }

  // Leaves each id of changed_ once, in the ids' order. The log of a long
  // command holds up to twice as many entries as the drawing has objects:
  // the ids, all of one drawing, are marked by slot in a set of bits and
  // taken back in slot order, which is their order, instead of sorted
  // (an id of another drawing, which the log never holds, falls back to the
  // sort).
  void keepEachOnce() {
    if (changed_.empty()) return;
    const cad::ObjectId first = changed_.front();
    std::uint32_t top = 0;
    for (cad::ObjectId id : changed_) {
      if (id.isNull() || id.databaseSerial() != first.databaseSerial()) {
        std::sort(changed_.begin(), changed_.end());
        changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
        return;
      }
      top = std::max(top, id.slot());
    }
    std::vector<std::uint64_t> marks(top / 64 + 1);
    for (cad::ObjectId id : changed_) marks[id.slot() / 64] |= std::uint64_t(1) << (id.slot() % 64);
    // No more ids come back than went in: the vector's room is reused.
    changed_.clear();
    for (std::size_t w = 0; w < marks.size(); ++w)
      for (std::uint64_t bits = marks[w]; bits; bits &= bits - 1)
        changed_.push_back(first.atSlot(std::uint32_t(w * 64 + std::countr_zero(bits))));
  }

  cad::Database* db_ = nullptr;
  cad::Handle seed_;
  cad::Database::ChangeCursor cursor_;
  bool read_ = false, known_ = false;
  std::vector<cad::ObjectId> changed_;
};

bool CommandStack::addCommand(const std::wstring& group, const std::wstring& globalName,
                              const std::wstring& localName, int flags, CommandFn fn) {
  if (group.empty() || globalName.empty() || !fn) return false;
  auto g = std::find_if(groups_.begin(), groups_.end(),
                        [&](const Group& x) { return os::iequals(x.name, group); });
  if (g == groups_.end()) {
    groups_.push_back(Group{group, {}});
    g = groups_.end() - 1;
  }
  for (const auto& c : g->cmds)
    if (os::iequals(c.globalName, globalName)) return false;
  CommandInfo info;
  info.group = g->name;
  info.globalName = globalName;
  info.localName = localName.empty() ? globalName : localName;
  info.flags = flags;
  info.fn = std::move(fn);
  info.builtIn = os::iequals(group, L"ACAD");
  g->cmds.push_back(std::move(info));
  return true;
}

bool CommandStack::removeCommand(const std::wstring& group, const std::wstring& globalName) {
  for (auto& g : groups_) {
    if (!os::iequals(g.name, group)) continue;
    auto it = std::find_if(g.cmds.begin(), g.cmds.end(),
                           [&](const CommandInfo& c) { return os::iequals(c.globalName, globalName); });
    if (it == g.cmds.end()) return false;
    g.cmds.erase(it);
    return true;
  }
  return false;
}

bool CommandStack::removeGroup(const std::wstring& group) {
  auto it = std::find_if(groups_.begin(), groups_.end(),
                         [&](const Group& x) { return os::iequals(x.name, group); });
  if (it == groups_.end()) return false;
  groups_.erase(it);
  return true;
}

const CommandInfo* CommandStack::lookup(const std::wstring& name) const {
  std::wstring prefix = name.substr(0, std::min(name.size(), name.find_first_not_of(L"'._")));
  bool global = prefix.find(L'_') != std::wstring::npos;
  std::wstring n = bareName(name, nullptr);
  if (n.empty()) return nullptr;
  // Later groups take precedence: search from the newest group down.
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
    for (const auto& c : g->cmds)
      if (os::iequals(c.globalName, n)) return &c;
  if (!global)
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
      for (const auto& c : g->cmds)
        if (os::iequals(c.localName, n)) return &c;
  return nullptr;
}

const CommandInfo* CommandStack::lookupInGroup(const std::wstring& group,
                                               const std::wstring& globalName) const {
  for (const auto& g : groups_) {
    if (!os::iequals(g.name, group)) continue;
    for (const auto& c : g.cmds)
      if (os::iequals(c.globalName, globalName)) return &c;
  }
  return nullptr;
}

std::vector<CommandInfo> CommandStack::commands() const {
  std::vector<CommandInfo> out;
  for (const auto& g : groups_)
    for (const auto& c : g.cmds) out.push_back(c);
  return out;
}

std::vector<std::wstring> CommandStack::groups() const {
  std::vector<std::wstring> out;
  for (const auto& g : groups_) out.push_back(g.name);
  return out;
}

CommandStack& commandStack() {
  static CommandStack s;
  return s;
}

std::wstring unknownCommandMessage(const std::wstring& name) {
  return L"未知命令“" + upper(bareName(name, nullptr)) + L"”。按 F1 查看帮助。";
}

bool isCommandActive() { return !run().frames.empty(); }

std::vector<std::wstring> activeCommands() {
  std::vector<std::wstring> out;
  for (const auto& f : run().frames) out.push_back(f.name);
  return out;
}

void cancelActiveCommand() {
  if (!run().frames.empty()) run().frames.back().cancelled = true;
}

void failActiveCommand(const std::wstring& message) {
  auto& r = run();
  CommandFailure f;
  f.command = r.frames.empty() ? L"" : r.frames.back().name;
  f.message = message;
  f.line = inputQueue().lastLine();
  r.failures.push_back(f);
  if (!r.frames.empty()) r.frames.back().failed = true;
}

void refuseActiveCommand(const std::wstring& message) {
  failActiveCommand(message);
  if (!run().frames.empty()) run().frames.back().refused = true;
}

void refuseActiveCommands(const std::wstring& message) {
  refuseActiveCommand(message);
  for (auto& f : run().frames) f.refused = true;
}

bool activeCommandRefused() { return !run().frames.empty() && run().frames.back().refused; }

const std::vector<CommandFailure>& commandFailures() { return run().failures; }
void clearCommandFailures() { run().failures.clear(); }

bool undoActiveCommandWork(std::wstring* why) {
  if (undoStepDepth() == 0) return true;
  bool whole = true;
  for (cad::Database* db : openDatabases()) {
    if (!cad::undoStepOpen(*db)) continue;
    // The step is closed to be taken back as U would, and opened again for
    // what the command does after; a step that changed nothing is not kept,
    // so an older command's is never touched.
    if (cad::endUndoStep(*db)) {
      const cad::Status st = cad::undoNewestStep(*db);
      if (st != cad::Status::Ok) {
        whole = false;
        if (why) *why = os::fromUtf8(cad::statusText(st));
      }
    }
    cad::beginUndoStep(*db, undoStepName());
  }
  return whole;
}

UndoStepScope::UndoStepScope(const std::wstring& name) { beginUndoSteps(name); }

bool joinUndoStepOf(const std::wstring& name) {
  bool joined = false;
  for (cad::Database* db : openDatabases())
    if (cad::undoStepOpen(*db) && cad::newestUndoStepName(*db) == name && cad::joinNewestUndoStep(*db)) joined = true;
  return joined;
}
UndoStepScope::~UndoStepScope() { endUndoSteps(); }

namespace detail {
int runCommandNested(const std::wstring& typed, bool allowNested) {
  bool transparent = false;
  std::wstring bare = bareName(typed, &transparent);
  if (bare.empty()) return kNone;
  const CommandInfo* info = commandStack().lookup(typed);
  if (!info) {
    printText(L"\n" + unknownCommandMessage(typed));
    if (isCommandActive()) return kError;
    CommandFailure f;
    f.command = upper(bare);
    f.message = unknownCommandMessage(typed);
    f.line = inputQueue().lastLine();
    run().failures.push_back(f);
    return kError;
  }
  if (!allowNested && isCommandActive() && !(info->flags & kCmdTransparent)) {
    printText(L"\n** 不能透明地调用此命令 **");
    return kReject;
  }
  // Copy what we need: the handler may remove its own command.
  std::wstring name = info->globalName;
  CommandFn fn = info->fn;
  bool outermost = !isCommandActive();
  // Typed at a prompt of another command (not run by it).
  bool transparentInside = !outermost && !allowNested;
  if (outermost) beginUndoSteps(name);
  std::vector<cad::Database*> asideIn;
  if (transparentInside) setAsideTransactions(asideIn);

  auto& r = run();
  r.frames.push_back(Frame{name});
  int exhaustedBefore = inputQueue().exhaustedCount();
  // A command run by another speaks through it; one typed ends with a line
  // saying what it did, its own or, when it said nothing, what it changed.
  // One that hands its work to commands it queued leaves the word to them.
  const bool closes = outermost || transparentInside;
  const size_t said = transcriptMark();
  std::optional<DrawingChanges> changes;
  if (closes) changes.emplace();
  const size_t windowsBefore = closes ? openWindowCount() : 0;
  fireCommandWillStart(name);
  bool threw = false;
  try {
    fn();
  } catch (const std::exception& e) {
    threw = true;
    failActiveCommand(L"命令 " + name + L" 出错: " + os::fromUtf8(e.what()));
    printText(L"\n" + r.failures.back().message);
  } catch (...) {
    threw = true;
    failActiveCommand(L"命令 " + name + L" 出错");
    printText(L"\n" + r.failures.back().message);
  }
  // A result beyond the drawing's range refuses the command: its work is
  // taken back whole, and it fails (cadhost exits 1).
  bool outOfRange = false;
  if (closes && !threw && changes->leftTheRange()) {
    outOfRange = true;
    printText(L"\n结果超出图形范围，对象未修改。");
    refuseActiveCommands(name + L": 结果超出图形范围(须在±" + os::numberText(kDrawingRange) + L"以内)，对象未修改");
    std::wstring why;
    if (outermost && !undoActiveCommandWork(&why)) printText(L"\n无法放弃: " + why);
  }
  // A command refused in a script (a refused answer at one of its prompts,
  // or a value it could not use) leaves nothing it did: its work is taken
  // back and no undo step stays, so that the script's failure names the
  // line and the drawing is as before the command.
  if (outermost && !threw && !outOfRange && r.frames.back().refused && hostOptions().script) {
    std::wstring why;
    if (!undoActiveCommandWork(&why)) printText(L"\n无法放弃: " + why);
  }
  if (closes && !threw && !outOfRange && !docManager().hasPendingStrings()) {
    const bool takenBack = outermost && (r.frames.back().failed || r.frames.back().cancelled);
    // Escape at a prompt ends many commands that repeat their work: what
    // they kept is said after the host's "*取消*".
    if (detail::silentSince(said)) {
      if (openWindowCount() > windowsBefore)
        printText(L"\n" + name + L": 已打开窗口，在窗口中继续。");
      else
        printText(L"\n" + name + L": " + changes->summary(nullptr, takenBack));
    } else if (detail::cancelledAtPromptSince(said)) {
      bool changed = true;
      const std::wstring what = changes->summary(&changed);
      if (changed) printText(L"\n" + name + L": " + what);
    }
  }
  Frame frame = r.frames.back();
  r.frames.pop_back();
  bool ranOut = inputQueue().exhaustedCount() > exhaustedBefore;
  if (ranOut && !frame.failed) {
    CommandFailure f;
    f.command = name;
    f.message = L"input ran out inside the command " + name;
    f.line = inputQueue().lastLine();
    r.failures.push_back(f);
    frame.failed = true;
  }
  // A command typed at a prompt of another that failed (it could do
  // nothing) leaves the lines meant for it unanswered: the interrupted
  // command asks again, and, the script failed, answers Escape without
  // reading, so that none of them is taken as its own.
  if (transparentInside && frame.failed && !r.frames.empty()) {
    r.frames.back().failed = true;
    r.frames.back().refused = true;
  }
  int result = kNormal;
  if (threw) {
    fireCommandFailed(name);
    result = kError;
  } else if (frame.cancelled || ranOut) {
    fireCommandCancelled(name);
    result = kCancel;
  } else {
    fireCommandEnded(name);
  }
  if (transparentInside) bringBackTransactions(asideIn);
  if (outermost) endUndoSteps(result == kCancel || frame.failed);
  if (outermost) docManager().runPendingStrings();
  return result;
}

}  // namespace detail

int runCommand(const std::wstring& typed) { return detail::runCommandNested(typed, false); }

}  // namespace ed
