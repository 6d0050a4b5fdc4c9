#include "module/layout/through_pipe.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "module/layout/command_frame.h"
#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/layout/through_pipe_dialog.h"
#include "module/model/component_types.h"
#include "module/model/current_gj.h"
#include "module/model/floor_list.h"
#include "module/model/linear_entities.h"
#include "module/model/params.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/floor_drawings.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/offset_input.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/undo.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/status.h"
#include "platform/editor/sysvars.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"

namespace {

constexpr ColorRef kRed = 0x0000FF;  // RGB(255, 0, 0)
constexpr double kSamePlace = 10.0;

// Makes a database the working one for a scope (the helpers that take no
// database then act on it) and puts the previous one back after.
class WorkingDatabaseScope {
 public:
  explicit WorkingDatabaseScope(cad::Database* db) : saved_(cad::workingDatabase()) {
    if (db) cad::setWorkingDatabase(db);
  }
  ~WorkingDatabaseScope() { cad::setWorkingDatabase(saved_); }
  WorkingDatabaseScope(const WorkingDatabaseScope&) = delete;
  WorkingDatabaseScope& operator=(const WorkingDatabaseScope&) = delete;

 private:
  cad::Database* saved_;
};

struct ThroughRow {
  std::wstring name, number;
  double start = 0, end = 0;
};

bool parseThroughRow(const std::wstring& text, ThroughRow& row) {
  StringArray f;
  SplitString(text, L",", f);
  if (f.size() < 4) return false;
  row.name = f[0];
  row.number = f[1];
  if (!ReadWholeNumber(f[2], row.start) || !ReadWholeNumber(f[3], row.end)) return false;
  return !row.name.empty() && row.start < row.end;
}

// A pipe of the same layer in the same drawing within 10 in plan whose span
// overlaps: the new one is a duplicate.
bool duplicatesAnother(const std::wstring& name, cad::ObjectId id, cad::Database* db) {
  geom::Point3d p;
  {
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (!ref) return false;
    p = ref->position();
  }
  double z1 = 0, z2 = 0;
  GetGjSpecial(id, nullptr, &z1, &z2);
  cad::ObjectIdArray others;
  CollectIdsByLayerAndNumber(name, L"", others, db);
  for (cad::ObjectId other : others) {
    if (other == id) continue;
    std::wstring kind;
    double a = 0, b = 0;
    GetGjSpecial(other, &kind, &a, &b);
    if (kind != kGjKindThrough && kind != kGjKindRiser) continue;
    cad::ObjectPtr<cad::BlockReference> ref(other, cad::OpenMode::ForRead);
    if (!ref) continue;
    const geom::Point3d q = ref->position();
    if (q.planDistanceTo(p) > kSamePlace) continue;
    if (std::min(a, b) < std::max(z1, z2) && std::max(a, b) > std::min(z1, z2)) return true;
  }
  return false;
}

// Finds the record of (name, number) in an open table; the cursor stays on
// it. Otherwise false, with the cursor where a copy belongs: on the first
// record after the name's records, or at the end.
bool locateRecord(tablelib::Handle t, const std::wstring& name, const std::wstring& number) {
  if (!tablelib::Locate(t, L"构件名称", name)) {
    tablelib::Last(t);
    tablelib::Next(t);
    return false;
  }
  while (!tablelib::Eof(t) && tablelib::FieldAsString(t, L"构件名称") == name) {
    if (tablelib::FieldAsString(t, L"编号") == number) return true;
    tablelib::Next(t);
  }
  return false;
}

// Copies the source's current record into the target where locateRecord
// left it: every field both tables have, by name.
void copyRecord(tablelib::Handle source, tablelib::Handle target) {
  if (tablelib::Eof(target)) tablelib::Append(target);
  else {
    tablelib::Edit(target);
    tablelib::Insert(target);
  }
  const int n = tablelib::FieldCount(source);
  for (int i = 0; i < n; ++i) {
    const std::wstring field = tablelib::GetFieldName(source, i);
    if (tablelib::FindField(target, field))
      tablelib::WriteAsString(target, field, tablelib::FieldAsString(source, field));
  }
  tablelib::Post(target);
}

// The entities of a drawing file's text (DXF text, as this system writes
// it) by handle: where each one's records are, its own and those that
// belong to it (attributes, vertices, the sequence's end), with its kind and
// layer (only those asked for are kept); and where the entities' section
// ends.
struct StoredEntity {
  std::string kind, layer;
  std::size_t begin = 0, end = 0;
};
struct StoredEntities {
  std::map<std::string, StoredEntity> byHandle;
  std::size_t sectionEnd = std::string::npos;
};

// Walks the group pairs of a DXF text: fn(code, value, where the pair
// begins) for each until fn answers false or the text ends (or a code line
// is no number).
template <class Fn>
void forEachGroup(std::string_view text, std::size_t from, std::size_t until, Fn fn) {
  std::size_t at = from;
  auto line = [&](std::string_view& v) {
    if (at >= until) return false;
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos || nl > until) nl = until;
    v = text.substr(at, nl - at);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    at = nl + 1;
    return true;
  };
  for (;;) {
    const std::size_t start = at;
    std::string_view codeText, value;
    if (!line(codeText) || !line(value)) return;
    while (!codeText.empty() && codeText.front() == ' ') codeText.remove_prefix(1);
    int code = 0;
    const auto [end, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    if (ec != std::errc() || end != codeText.data() + codeText.size()) return;
    if (!fn(code, value, start)) return;
  }
}

StoredEntities storedEntities(std::string_view text, const std::set<std::string>& wanted) {
  StoredEntities out;
  bool inEntities = false, wantName = false, inGroup = false, subRecord = false;
  StoredEntity cur;
  std::string handle;
  auto finish = [&](std::size_t at) {
    if (inGroup && wanted.count(handle)) {
      cur.end = at;
      out.byHandle.emplace(handle, cur);
    }
    inGroup = false;
  };
  forEachGroup(text, 0, text.size(), [&](int code, std::string_view value, std::size_t at) {
    if (wantName) {
      wantName = false;
      inEntities = code == 2 && value == "ENTITIES";
      return true;
    }
    if (code == 0) {
      if (value == "SECTION") {
        finish(at);
        wantName = true;
        inEntities = false;
        return true;
      }
      if (!inEntities) return true;
      if (inGroup && (value == "ATTRIB" || value == "VERTEX" || value == "SEQEND")) {
        subRecord = true;
        return true;
      }
      finish(at);
      if (value == "ENDSEC") {
        out.sectionEnd = at;
        inEntities = false;
        return true;
      }
      inGroup = true;
      subRecord = false;
      cur = StoredEntity{std::string(value), {}, at, 0};
      handle.clear();
      return true;
    }
    if (inGroup && !subRecord) {
      if (code == 5 && handle.empty()) handle = value;
      else if (code == 8 && cur.layer.empty()) cur.layer = value;
    }
    return true;
  });
  finish(text.size());
  return out;
}

// An entity's records as they tell what it is: every group, but the own
// handles of the records that belong to it, which a save may give afresh
// (a body's mesh gets new ones at each save).
std::string entityText(std::string_view text, const StoredEntity& e) {
  std::string out;
  bool first = true;
  forEachGroup(text, e.begin, e.end, [&](int code, std::string_view value, std::size_t at) {
    if (code == 0 && at != e.begin) first = false;
    if (code == 5 && !first) return true;
    out += std::to_string(code);
    out += '\n';
    out += value;
    out += '\n';
    return true;
  });
  return out;
}

// The other floors' files the running command rewrites (drawings, their
// backups and component tables), for its undo step: each file's bytes
// before the command first wrote it and after it last did, the rows it
// added to each table and the entities it added to (or changed in) each
// drawing. U puts the first back on every floor when every file still
// holds what the command left and this program may write it now: under the
// folder's write lock and each floor drawing's own lock, held from the look
// to the last write, never while a take-off runs or into a project this
// program promised to leave alone. A file another program wrote since is
// judged by what the command wrote into it: a table (a floor switch seeding
// it with the library's rows) whose rows are still there as the command
// left them loses just those rows; a drawing (saved with something of the
// other program's) whose entities of the command are still there as the
// command saved them loses just those, and gets back those the command
// changed; the other program's work stays. A backup is the floor's
// previous save: one another save has written since is no longer the
// command's and is left as it is. Otherwise U takes back nothing and names
// each floor it could not restore, and the rows or entities that changed.
class FloorFilesUndo {
 public:
  // A row the command added to a floor's table (every field, as written):
  // it counts once the base point's step is whole (settled).
  struct Row {
    std::wstring name, number;
    std::vector<std::pair<std::wstring, std::wstring>> fields;
  };
  void rowAdded(const std::wstring& path, Row row) { pending_.emplace_back(path, std::move(row)); }
  // The entities of a floor's drawing the command added (by handle) and
  // those that were there that it opened to change or erased: call once the
  // drawing is saved. They count once the base point's step is whole.
  void drawn(const std::wstring& path, const std::vector<std::string>& added, const std::vector<std::string>& touched) {
    auto it = state_->files.find(path);
    if (it == state_->files.end() || !it->second.last || (added.empty() && touched.empty())) return;
    const File& file = it->second;
    const std::string_view saved = *file.last;
    std::set<std::string> wanted(added.begin(), added.end());
    wanted.insert(touched.begin(), touched.end());
    const StoredEntities now = storedEntities(saved, wanted);
    auto drawnAs = [&](const std::string& handle, Drawn& d) {
      auto e = now.byHandle.find(handle);
      if (e == now.byHandle.end()) return;
      d.kind = e->second.kind;
      d.layer = e->second.layer;
      d.after = entityText(saved, e->second);
    };
    for (const std::string& handle : added) {
      Drawn d;
      drawnAs(handle, d);
      if (d.after) pendingDrawn_.push_back({path, handle, std::move(d)});
    }
    // An entity that was there is the command's change when the drawing's
    // text before the command, as this system writes it, held it otherwise.
    std::optional<std::string> before;
    StoredEntities was;
    for (const std::string& handle : touched) {
      Drawn d;
      drawnAs(handle, d);
      if (file.drawn.count(handle)) {  // the command's own, from an earlier base point
        pendingDrawn_.push_back({path, handle, std::move(d)});
        continue;
      }
      if (!before) {
        cad::Database old(false);
        before = file.first && old.readDxfText(*file.first) == cad::Status::Ok ? old.dxfText() : std::string();
        was = storedEntities(*before, wanted);
      }
      auto e = was.byHandle.find(handle);
      if (e == was.byHandle.end()) continue;
      if (d.after && *d.after == entityText(*before, e->second)) continue;
      if (d.kind.empty()) {
        d.kind = e->second.kind;
        d.layer = e->second.layer;
      }
      d.before = before->substr(e->second.begin, e->second.end - e->second.begin);
      pendingDrawn_.push_back({path, handle, std::move(d)});
    }
  }
  void settled() {
    for (auto& [path, row] : pending_)
      if (auto it = state_->files.find(path); it != state_->files.end()) it->second.rows.push_back(std::move(row));
    pending_.clear();
    for (auto& p : pendingDrawn_) {
      auto it = state_->files.find(p.path);
      if (it == state_->files.end()) continue;
      auto [at, made] = it->second.drawn.try_emplace(p.handle, p.drawn);
      if (made) continue;
      // Drawn again by a later base point: as before the command, as now.
      at->second.after = p.drawn.after;
      if (!at->second.before && !at->second.after) it->second.drawn.erase(at);
    }
    pendingDrawn_.clear();
  }
  // Call before the file is written.
  void before(const std::wstring& floor, const std::wstring& path) {
    if (state_->files.count(path)) return;
    File& file = state_->files[path];
    file.floor = floor;
    file.path = path;
    file.first = os::readFile(path);
  }
  // Call after the file was written: the step takes it back from now on.
  void after(const std::wstring& path) {
    auto it = state_->files.find(path);
    if (it == state_->files.end()) return;
    File& file = it->second;
    file.last = os::readFile(path);
    if (registered_ || file.last == file.first) return;
    cad::Database* db = ed::curDatabase();
    if (!db) return;
    registered_ = cad::addUndoCompanion(*db, {[state = state_] { return state->check(); },
                                              [state = state_] { return state->takeBack(); },
                                              [state = state_] { state->release(); }});
  }
  // A step of the command was taken back: its files hold again what they
  // held before it, and U takes back from there.
  void refresh() {
    for (auto& [path, file] : state_->files) file.last = os::readFile(path);
    pending_.clear();
    pendingDrawn_.clear();
  }

 private:
  // An entity of a drawing the command added or changed: as the command
  // saved it (its text as entityText tells it; none when it erased it) and
  // its records as the drawing held them before (none when it added it).
  struct Drawn {
    std::string kind, layer;
    std::optional<std::string> after, before;
  };
  struct PendingDrawn {
    std::wstring path;
    std::string handle;
    Drawn drawn;
  };
  struct File {
    std::wstring floor, path;
    std::optional<std::string> first, last;
    std::vector<Row> rows;                // added to the table by the command
    std::map<std::string, Drawn> drawn;   // by handle: the drawing's entities the command added or changed
    bool rowsOnly = false;                // U takes out its rows (the table changed since)
    std::set<std::size_t> rowsUsed;       // of rows: still used by the floor's drawing kept, left in
    bool leftAlone = false;               // a backup another save wrote since: not the command's
    std::shared_ptr<cad::Database> kept;  // the drawing changed since, without the command's entities
  };
  static bool isDrawing(const std::wstring& path) { return os::toUpper(os::fileNameOf(path)).ends_with(L".DWG"); }
  static bool isBackup(const std::wstring& path) { return os::toUpper(os::fileNameOf(path)).ends_with(L".BAK"); }

  struct State {
    std::map<std::wstring, File> files;
    std::vector<os::FileLock> locks;  // held from a check that passed to the take-back

    // What a check took, let go.
    void release() {
      locks.clear();
      for (auto& [path, file] : files) file.kept.reset();
    }

    // Why the files cannot be put back (empty: they can, and the locks that
    // let this program write them are held).
    std::wstring check() {
      release();
      const std::wstring keep = L"，各楼层的贯通管都保留";
      const std::wstring project = ProjectFolderPath();
      const std::filesystem::path folder = os::nativePath(project);
      if (auto why = os::writesRefused(folder / "~undo")) return *why + keep;
      os::FileLock writing(os::folderWriteLockFile(folder), os::lockWaitMs(), "撤销贯通管");
      if (!writing.held()) return os::folderLockRefusal(writing, ShownPath(project)) + keep;
      const os::LockQuery run = os::lockState(os::projectRunLockFile(folder));
      if (run.refuses()) return os::takeoffLockRefusal(run) + keep;
      locks.push_back(std::move(writing));
      // Room for every file put back and for the journal that keeps the
      // files as they are until the last is back: all or none.
      std::uint64_t needed = 64 << 10;
      for (const auto& [path, file] : files)
        if (file.last != file.first) needed += (file.first ? file.first->size() : 0) + (file.last ? file.last->size() : 0);
      const std::optional<std::uint64_t> free = os::freeSpaceIn(folder);
      if (!free || *free < needed) {
        locks.clear();
        return (free ? L"磁盘空间不足(恢复需要 " + std::to_wstring((needed + 1023) / 1024) + L" KB，只剩 " +
                           std::to_wstring(*free / 1024) + L" KB)"
                     : L"无法得知磁盘的剩余空间(" + os::fromUtf8(os::lastError()) + L")") +
               L"，没有恢复任何楼层的文件" + keep + L"，腾出空间后可再撤销";
      }
      std::map<std::wstring, std::wstring> notRestored;  // floor: why
      for (auto& [path, file] : files) {
        if (file.last == file.first) continue;
        const std::filesystem::path native = os::nativePath(path);
        if (isDrawing(path)) {
          os::FileLock hold(ed::drawingLockFile(native), 0, "撤销贯通管");
          if (hold.busy()) {
            notRestored[file.floor] += L"图形已被" + os::holderText(hold.holder()) + L"打开；";
            continue;
          }
          if (!hold.held()) {
            notRestored[file.floor] += L"图形无法加锁(" + os::fromUtf8(hold.error()) + L")；";
            continue;
          }
          locks.push_back(std::move(hold));
        }
        file.rowsOnly = false;
        file.leftAlone = false;
        const std::optional<std::string> now = os::readFile(path);
        if (now == file.last) continue;
        if (isBackup(path)) {
          file.leftAlone = true;
          continue;
        }
        // A table is judged by the rows the command wrote into it, a
        // drawing by the entities.
        std::wstring changed;
        if (isDrawing(path)) {
          if (now) file.kept = withoutTheCommand(file, *now, changed);
          if (file.kept) continue;
        } else {
          changed = file.rows.empty() ? std::wstring() : changedRowsOf(file);
          if (!file.rows.empty() && changed.empty()) {
            file.rowsOnly = true;
            continue;
          }
        }
        notRestored[file.floor] +=
            os::fileNameOf(path) + L" 在此后已被改写" + (changed.empty() ? L"" : L"(" + changed + L")") + L"；";
      }
      // A row the command added stays while the floor's drawing, kept with
      // another program's work, still holds a component of it (another
      // program's through pipe of the same number found the row there and
      // wrote none).
      for (auto& [path, file] : files) {
        file.rowsUsed.clear();
        if (isDrawing(path) || isBackup(path) || file.rows.empty() || file.last == file.first) continue;
        const File* drawing = nullptr;
        for (const auto& [other, f] : files)
          if (f.kept && f.floor == file.floor) drawing = &f;
        if (!drawing) continue;
        file.rowsOnly = true;
        for (std::size_t i = 0; i < file.rows.size(); ++i) {
          cad::ObjectIdArray ids;
          CollectIdsByLayerAndNumber(file.rows[i].name, file.rows[i].number, ids, drawing->kept.get());
          if (!ids.empty()) file.rowsUsed.insert(i);
        }
      }
      if (notRestored.empty()) return {};
      release();
      std::wstring why = L"以下楼层无法恢复：";
      for (const auto& [floor, what] : notRestored) why += L"楼层“" + floor + L"”(" + what.substr(0, what.size() - 1) + L")；";
      return why.substr(0, why.size() - 1) + keep;
    }

    // The rows the command added that the table no longer holds as it
    // left them, named; empty when all are there, unchanged.
    static std::wstring changedRowsOf(const File& file) {
      tablelib::Table table(file.path);
      if (!table) return L"无法读取";
      std::wstring out;
      for (const Row& row : file.rows) {
        bool same = locateRecord(table, row.name, row.number);
        for (std::size_t i = 0; same && i < row.fields.size(); ++i)
          same = tablelib::FieldAsString(table, row.fields[i].first) == row.fields[i].second;
        if (!same) out += (out.empty() ? L"" : L"、") + row.name + L" " + row.number + L" 的记录已被改动或删除";
      }
      return out;
    }
    // Takes the command's rows out of a table another program wrote since
    // (or whose drawing U keeps with another program's work), but those the
    // floor's drawing still uses.
    static bool takeRowsOut(const File& file) {
      tablelib::Table table(file.path);
      if (!table) return false;
      for (std::size_t i = 0; i < file.rows.size(); ++i)
        if (!file.rowsUsed.count(i) && locateRecord(table, file.rows[i].name, file.rows[i].number) &&
            !tablelib::Delete(table))
          return false;
      return table.close();
    }
    // The drawing another program saved since (its text now), with the
    // entities the command added taken out and those it changed or erased
    // put back as they were; null when one of them is no longer as the
    // command saved it (each named in changed) or the drawing cannot be
    // read (changed says why).
    static std::shared_ptr<cad::Database> withoutTheCommand(const File& file, const std::string& now,
                                                            std::wstring& changed) {
      std::set<std::string> wanted;
      for (const auto& [handle, d] : file.drawn) wanted.insert(handle);
      const StoredEntities stored = storedEntities(now, wanted);
      // Each put back where it stands now; one the command erased, at the
      // end of the entities.
      std::vector<std::pair<std::size_t, std::size_t>> at;  // replaced, by each of back
      std::vector<const std::string*> back;
      for (const auto& [handle, d] : file.drawn) {
        auto e = stored.byHandle.find(handle);
        const bool same = e == stored.byHandle.end() ? !d.after : d.after && *d.after == entityText(now, e->second);
        if (!same) {
          changed += (changed.empty() ? L"" : L"、") + std::wstring(L"图层“") + os::fromUtf8(d.layer) + L"”上的 " +
                     os::fromUtf8(d.kind) + L"(句柄 " + os::fromUtf8(handle) + L")已被改动或删除";
          continue;
        }
        if (!d.before) continue;
        if (e != stored.byHandle.end()) at.emplace_back(e->second.begin, e->second.end);
        else if (stored.sectionEnd != std::string::npos) at.emplace_back(stored.sectionEnd, stored.sectionEnd);
        else {
          changed += (changed.empty() ? L"" : L"、") + std::wstring(L"图形中没有图元段");
          continue;
        }
        back.push_back(&*d.before);
      }
      if (!changed.empty()) return nullptr;
      std::string text = now;
      std::vector<std::size_t> order(at.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return at[a].first > at[b].first; });
      for (std::size_t i : order) text.replace(at[i].first, at[i].second - at[i].first, *back[i]);
      auto db = std::make_shared<cad::Database>(false);
      if (db->readDxfText(text) != cad::Status::Ok) {
        changed = L"无法读取(" + os::fromUtf8(db->lastFileError()) + L")";
        return nullptr;
      }
      for (const auto& [handle, d] : file.drawn) {
        if (d.before) continue;
        const std::optional<cad::Handle> h = cad::Handle::parse(handle);
        cad::ObjectPtr<cad::Entity> e(h ? db->getObjectId(*h) : cad::ObjectId(), cad::OpenMode::ForWrite);
        if (!e || e->erase() != cad::Status::Ok) {
          changed = os::fromUtf8(d.kind) + L"(句柄 " + os::fromUtf8(handle) + L")无法删除";
          return nullptr;
        }
      }
      return db;
    }

    // One step over the floors: a file that cannot be put back puts the
    // others back as the command left them, so the floors never disagree,
    // and U keeps its step (answering why) for a later U to take back.
    std::wstring takeBack() {
      ScopeExit unlock([this] { release(); });
      const std::wstring keep = L"，各楼层的贯通管都保留，可再撤销";
      os::StepJournal step(os::nativePath(ProjectFolderPath()), "撤销贯通管");
      if (!step.ok()) return L"各楼层的文件无法作为一步恢复(" + os::fromUtf8(step.error()) + L")" + keep;
      // Every file kept at once, before the first goes back: one flush.
      std::vector<std::filesystem::path> changed;
      for (const auto& [path, file] : files)
        if (file.last != file.first && !file.leftAlone) changed.push_back(os::nativePath(path));
      if (!step.keep(changed)) {
        const std::wstring why = os::fromUtf8(os::lastError());
        step.rollBack();
        return L"各楼层的文件无法恢复(" + why + L")" + keep;
      }
      for (const auto& [path, file] : files) {
        if (file.last == file.first || file.leftAlone) continue;
        const std::filesystem::path native = os::nativePath(path);
        std::wstring why;
        if (file.kept) {
          if (file.kept->saveAs(native) == cad::Status::Ok) continue;
          why = os::fromUtf8(file.kept->lastFileError());
        } else {
          const bool ok = file.rowsOnly ? takeRowsOut(file)
                          : file.first  ? os::replaceFileAtomically(native, *file.first)
                                        : os::deleteFile(path);
          if (ok) continue;
          why = os::fromUtf8(os::lastError());
        }
        const bool back = step.rollBack();
        return L"楼层“" + file.floor + L"”的 " + ShownPath(path) + L" 无法恢复(" + why + L")，" +
               (back ? L"各楼层的文件都保持贯通管布置后的样子" + keep
                     : L"其它楼层的文件也无法放回(" + os::fromUtf8(os::lastError()) + L")：再次打开工程时整体放回");
      }
      if (!step.commit()) return L"各楼层的文件无法恢复(" + os::fromUtf8(os::lastError()) + L")" + keep;
      for (const auto& [path, file] : files)
        if (file.leftAlone && file.last != file.first)
          ed::printText(L"\n楼层“" + file.floor + L"”的 " + ShownPath(path) + L" 在此后已被另一次保存改写，保留不动。");
      return {};
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::pair<std::wstring, Row>> pending_;  // the base point's rows, until its step is whole
  std::vector<PendingDrawn> pendingDrawn_;             // the base point's entities, likewise
  bool registered_ = false;
};

FloorFilesUndo* g_floorFilesUndo = nullptr;
// The latest base point's step was taken back (a file of it could not be
// written), as against one refused before it wrote anything.
bool g_stepTakenBack = false;

// One floor's drawing for the time of its work: the open drawing that stands
// for the floor, else the floor's file read into a side database.
struct FloorDrawing {
  std::unique_ptr<cad::Database> side;
  cad::Database* db = nullptr;
  std::wstring path;
  os::FileLock hold;  // the floor's file, held as an open drawing holds it
};

bool openFloorDrawing(const FloorBand& band, const std::wstring& currentFloor, FloorDrawing& out) {
  // A floor whose drawing is open is changed there, never in the file under it.
  if ((out.db = FloorDrawingInMemory(band.floor, currentFloor))) return true;
  out.path = FloorDrawingPath(band.floor);
  if (!os::isFile(out.path)) {
    ed::printText(L"\n找不到楼层图形，跳过: " + ShownPath(out.path));
    return false;
  }
  // A floor another program has open is its to write: left as it is.
  const std::filesystem::path native = os::nativePath(out.path);
  if (auto why = os::writesRefused(native)) {
    ed::printText(L"\n" + *why + L"，跳过: " + ShownPath(out.path));
    return false;
  }
  out.hold = os::FileLock(ed::drawingLockFile(native), 0, "穿越管");
  if (out.hold.busy()) {
    ed::printText(L"\n楼层图形已被" + os::holderText(out.hold.holder()) + L"打开，此楼层未画入，跳过: " + ShownPath(out.path));
    return false;
  }
  if (!out.hold.held()) {
    ed::printText(L"\n楼层图形无法加锁(" + os::fromUtf8(out.hold.error()) + L")，此楼层未画入，跳过: " + ShownPath(out.path));
    return false;
  }
  out.side = std::make_unique<cad::Database>(false);
  if (out.side->readDwgFile(native) != cad::Status::Ok) {
    // Never saved over: the file stays as it is.
    ed::printText(L"\n楼层图形无法读取，跳过: " + ShownPath(out.path));
    out.side.reset();
    return false;
  }
  out.db = out.side.get();
  return true;
}

// The floor's drawing is rewritten with a backup of the file as it was
// ("<floor>.BAK" beside it), as a save with backup makes one. The backup is
// part of the command's work: its U puts the backup back as it was too (an
// earlier one, or none), so that nothing of the command is left behind;
// a backup another save has written since holds that save's previous
// drawing, and U leaves it.
std::wstring backupPathOf(const std::wstring& drawingPath) {
  const std::wstring name = os::fileNameOf(drawingPath);
  return os::directoryOf(drawingPath) + L"\\" + name.substr(0, name.size() - 4) + L".BAK";
}

bool saveFloorDrawing(const std::wstring& floor, FloorDrawing& drawing) {
  if (!drawing.side) return true;
  const std::wstring backup = backupPathOf(drawing.path);
  if (g_floorFilesUndo) {
    g_floorFilesUndo->before(floor, drawing.path);
    g_floorFilesUndo->before(floor, backup);
  }
  ScopeExit taken([&] {
    if (!g_floorFilesUndo) return;
    g_floorFilesUndo->after(backup);
    g_floorFilesUndo->after(drawing.path);
  });
  // Without its backup the floor is not rewritten.
  auto failed = [&](const std::wstring& what, const std::string& why, int sysErrno) {
    const std::wstring cause = tablelib::SystemErrorWords(sysErrno);
    const std::wstring text = what + L"(" + (cause.empty() ? os::fromUtf8(why) : cause) + L"): " + ShownPath(drawing.path);
    ed::printText(L"\n" + text);
    ed::failActiveCommand(text);
    return false;
  };
  if (!os::copyFileAtomically(os::nativePath(drawing.path), os::nativePath(backup)))
    return failed(L"楼层图形的备份" + ShownPath(backup) + L"无法写入，此楼层的图形未保存", os::lastError(), errno);
  if (drawing.side->saveAs(os::nativePath(drawing.path)) != cad::Status::Ok)
    return failed(L"楼层图形保存失败", drawing.side->lastFileError(), 0);
  return true;
}

// Every row on one floor at the base point; a floor whose drawing file was
// saved is added to savedFloors. False when the floor's table could not be
// written: its drawing is then not saved either.
// The floors a base point's pipes reach that were laid into and skipped.
struct FloorTally {
  int laid = 0;
  StringArray skipped;
};

// The row the cursor is on, every field as the table holds it.
FloorFilesUndo::Row rowAsWritten(tablelib::Handle table, const ThroughRow& r) {
  FloorFilesUndo::Row row{r.name, r.number, {}};
  if (!locateRecord(table, r.name, r.number)) return row;
  const int n = tablelib::FieldCount(table);
  for (int i = 0; i < n; ++i) {
    const std::wstring field = tablelib::GetFieldName(table, i);
    row.fields.emplace_back(field, tablelib::FieldAsString(table, field));
  }
  return row;
}

bool layOnFloor(const FloorBand& band, const std::vector<ThroughRow>& rows, const geom::Point3d& base,
                tablelib::Handle source, const std::wstring& currentFloor, StringArray* savedFloors,
                FloorTally& tally, os::StepJournal& step) {
  bool onFloor = false;
  for (const ThroughRow& r : rows) onFloor = onFloor || SegmentOnFloor(r.start, r.end, band);
  if (!onFloor) return true;
  FloorDrawing drawing;
  if (!openFloorDrawing(band, currentFloor, drawing)) {
    tally.skipped.push_back(band.floor);
    return true;
  }
  ++tally.laid;
  const std::wstring tablePath = FloorGjTablePath(band.floor);
  // The floor's drawing and backup are kept by the step at once (one flush
  // to the disk), under the folder's write lock held to the floor's last
  // write; its table is kept as it is replaced, if it is (a table the rows
  // are already in is not written, and is left as it is).
  std::optional<tablelib::FolderWriteLock> writing;
  if (drawing.side) {
    writing.emplace(ProjectFolderPath(), "贯通管");
    if (writing->held()) step.keep({os::nativePath(drawing.path), os::nativePath(backupPathOf(drawing.path))});
  }
  // What the command draws into a floor's drawing file, for its U: the
  // entities made from the handle seed on, and those that were there that
  // it opens to change.
  cad::Database::ChangeCursor drawnSince;
  std::vector<cad::ObjectId> touched;
  const bool recordDrawn = g_floorFilesUndo && drawing.side;
  const std::uint64_t seed = recordDrawn ? drawing.db->handseed().value : 0;
  if (recordDrawn) drawing.db->changesSince(drawnSince, touched);
  if (g_floorFilesUndo && band.floor != currentFloor) g_floorFilesUndo->before(band.floor, tablePath);
  ScopeExit tableTaken([&] {
    if (g_floorFilesUndo) g_floorFilesUndo->after(tablePath);
  });
  tablelib::Table target(tablePath);
  {
    WorkingDatabaseScope working(drawing.db);
    for (const ThroughRow& r : rows) {
      if (!SegmentOnFloor(r.start, r.end, band)) continue;
      if (!locateRecord(source, r.name, r.number)) {
        ed::printText(L"\n当前楼层没有构件 " + r.name + L" " + r.number);
        continue;
      }
      if (target && band.floor != currentFloor && !locateRecord(target, r.name, r.number)) {
        copyRecord(source, target);
        if (g_floorFilesUndo) g_floorFilesUndo->rowAdded(tablePath, rowAsWritten(target, r));
      }
      double zs = 0, ze = 0;
      FloorRelativeSpan(r.start, r.end, band, zs, ze);
      if (!SpansStoreysAlike(r.start, r.end, band))
        ed::printText(L"\n贯通管 " + r.name + L" " + r.number + L" 只穿过[" + band.floor + L"]所代表的" +
                      std::to_wstring(band.count) + L"个相同层中的一部分：图中画出它在最低一层中的一段，工程量按" +
                      std::to_wstring(band.count) + L"层计算，与输入的标高不符。");
      cad::ObjectId id = CreateThroughPipeGj(r.name, r.number, geom::Point3d(base.x, base.y, zs),
                                             geom::Point3d(base.x, base.y, ze), drawing.db);
      DecorateThroughPipeGj(r.name, id, drawing.db);
      if (!id.isNull() && !id.isErased()) RefreshSolid3dOfEntity(r.name, id, drawing.db);
    }
  }
  // The rows go in before the drawing is saved, so that a floor's drawing
  // never holds a through pipe its table does not know.
  if (!target.close()) return false;
  if (!drawing.side) return true;
  std::vector<std::string> added, changed;
  if (recordDrawn) {
    touched.clear();
    drawing.db->changesSince(drawnSince, touched);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    const cad::ObjectId modelSpace = drawing.db->modelSpaceId();
    for (cad::ObjectId id : touched) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead, true);
      if (!e || e->ownerId() != modelSpace) continue;
      const cad::Handle h = id.handle();
      if (h.value < seed) changed.push_back(h.textUtf8());
      else if (!e->isErased()) added.push_back(h.textUtf8());
    }
  }
  if (!saveFloorDrawing(band.floor, drawing)) return false;
  if (recordDrawn) g_floorFilesUndo->drawn(drawing.path, added, changed);
  if (savedFloors) savedFloors->push_back(band.floor);
  return true;
}

// The dialog's floor rows "name||base||height||count" from a floor list read.
void floorLevelRowsOf(const FloorList& list, StringArray& rows) {
  rows.clear();
  for (const FloorEntry& f : list.rows) {
    if (f.name.empty()) continue;
    double height = 0, base = 0;
    FloorLevelsOf(list, f.name, height, base);
    rows.push_back(f.name + L"||" + PrecStr(base, 3) + L"||" + PrecStr(height, 3) + L"||" + std::to_wstring(f.count));
  }
}

}  // namespace

void ReadFloorLevelRows(StringArray& rows) {
  FloorList list;
  ReadFloorList(list);
  floorLevelRowsOf(list, rows);
}

bool ParseFloorLevelRow(const std::wstring& row, FloorBand& band) {
  StringArray f;
  SplitString(row, L"||", f);
  if (f.size() < 3 || f[0].empty()) return false;
  band.floor = f[0];
  if (!ReadWholeNumber(f[1], band.base) || !ReadWholeNumber(f[2], band.height)) return false;
  band.height = std::fabs(band.height);
  band.count = f.size() > 3 ? std::max(1, static_cast<int>(os::wholeFromText(f[3]).value_or(1))) : 1;
  return true;
}

bool SegmentOnFloor(double start, double end, const FloorBand& band) {
  return start < band.top() && end > band.base;
}

void FloorRelativeSpan(double start, double end, const FloorBand& band, double& zs, double& ze) {
  double base = band.base;
  if (band.count > 1 && band.height > 0) {
    const double k = std::floor((start - band.base) / band.height);
    base += std::clamp(k, 0.0, static_cast<double>(band.count - 1)) * band.height;
  }
  zs = std::max(0.0, start - base);
  ze = std::min(band.height, end - base);
}

bool SpansStoreysAlike(double start, double end, const FloorBand& band) {
  return band.count <= 1 || (start <= band.base && end >= band.top());
}

cad::ObjectId CreateThroughPipeGj(const std::wstring& name, const std::wstring& number, const geom::Point3d& start,
                                  const geom::Point3d& end, cad::Database* db) {
  if (std::fabs(end.z - start.z) < 1) return {};
  WorkingDatabaseScope working(db);
  const std::wstring block = VertGjBlockName(number);
  EnsureVertGjBlock(name, block, db, 0);
  cad::ObjectId id = InsertBlockRef(block, geom::Point3d(start.x, start.y, 0), 0, cad::Scale3d{1, 1, 1},
                                    geom::Vector3d(0, 0, 1), name, db);
  if (id.isNull()) return id;
  SetEntityColorRGB(id, kRed);
  const std::wstring kind = kGjKindThrough;
  if (!SetGjSpecial(&number, &kind, id, &start.z, &end.z)) {
    EraseEntity(id);
    return {};
  }
  return id;
}

void DecorateThroughPipeGj(const std::wstring& name, cad::ObjectId id, cad::Database* db) {
  if (id.isNull()) return;
  WorkingDatabaseScope working(db);
  if (g_checkGjOverlap && duplicatesAnother(name, id, db)) {
    EraseEntity(id);
    return;
  }
  LoadGjDefineByName(name, false);
  gjdeco::Look look;
  const std::wstring coordText = gjdeco::ReadLook(id, look);
  {
    cad::ObjectPtr<cad::Entity> ref(id, cad::OpenMode::ForRead);
    if (!ref) return;
    gjdeco::DecorateRiser(name, ref, coordText, look, true);
  }
  if (look.byLayer) return;
  // A through pipe's decorations are red like the pipe.
  cad::ObjectIdArray decorations;
  CollectIdsByLayerAndNumber(name + kEdgeLayerSuffix + L"," + name + kLabelLayerSuffix, look.number, decorations, db);
  for (cad::ObjectId d : decorations) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(d, number, attrs);
    if (!attrs.empty() && attrs.front() == look.owner) SetEntityColorRGB(d, kRed);
  }
}

bool LayThroughPipeAt(const StringArray& dialogRows, const StringArray& floorRows, const geom::Point3d& base,
                      StringArray* savedFloors) {
  const std::wstring currentFloor = winlib::CmbGetName(L"楼层");
  g_stepTakenBack = false;
  std::vector<ThroughRow> rows;
  for (const std::wstring& text : dialogRows) {
    ThroughRow r;
    if (parseThroughRow(text, r)) rows.push_back(r);
    else ed::printText(L"\n贯通管段无效: " + text);
  }
  if (rows.empty()) return true;
  tablelib::Table source(FloorGjTablePath(currentFloor));
  // The floors' drawings and tables change as one step: a program killed
  // inside it leaves a journal that puts them all back at the next open.
  os::StepJournal step(os::nativePath(ProjectFolderPath()), "贯通管");
  if (!step.ok()) {
    const std::wstring text = L"各楼层的文件无法作为一步写入(" + os::fromUtf8(step.error()) + L")，贯通管未布置";
    ed::printText(L"\n" + text);
    ed::failActiveCommand(text);
    return false;
  }
  FloorTally tally;
  const std::size_t savedBefore = savedFloors ? savedFloors->size() : 0;
  const auto tableFailuresBefore = tablelib::WriteFailureCount();
  // Any file of the step that cannot be written (a drawing, its backup, a
  // table) takes the whole step back: every floor as before this base point.
  auto undone = [&](std::wstring why, bool takenBack) {
    if (!takenBack) takenBack = step.rollBack();
    // A table that could not be written fails the command as every command
    // that loses a table write does (the shell names the table and takes
    // the command's work back); any other file, here.
    const bool tableLost = tablelib::WriteFailureCount() > tableFailuresBefore;
    g_stepTakenBack = !tableLost;
    if (!takenBack && why.empty()) why = os::fromUtf8(os::lastError());
    if (g_floorFilesUndo) g_floorFilesUndo->refresh();
    if (savedFloors) savedFloors->resize(std::min(savedFloors->size(), savedBefore));
    const std::wstring text = L"贯通管未能布置" + (why.empty() ? L"" : L"(" + why + L")") +
                              (takenBack ? L"：这一处所到各楼层的图形、备份和构件表都已恢复原样"
                                         : L"：各楼层的文件无法立即恢复，再次打开工程时整体放回");
    ed::printText(L"\n" + text + L"。");
    if (!tableLost) ed::failActiveCommand(text);
    return false;
  };
  for (const std::wstring& text : floorRows) {
    FloorBand band;
    if (ParseFloorLevelRow(text, band) && !layOnFloor(band, rows, base, source, currentFloor, savedFloors, tally, step))
      return undone({}, false);
  }
  if (!step.commit()) {
    // The step was taken back whole (the reason says so) or is left to the
    // next open.
    const std::string why = os::lastError();
    return undone(os::fromUtf8(why), why.ends_with("the whole step was taken back"));
  }
  if (g_floorFilesUndo) g_floorFilesUndo->settled();
  // Asked to lay, it laid nothing: every floor was skipped.
  if (tally.laid == 0 && !tally.skipped.empty()) {
    std::wstring names;
    JoinArray(tally.skipped, L"、", names);
    const std::wstring text = L"贯通管未布置：所到的楼层都被跳过(" + names + L")";
    ed::printText(L"\n" + text);
    ed::failActiveCommand(text);
    return false;
  }
  return true;
}

void LayThroughPipeGj() {
  const int echo = ed::getVarInt(L"CMDECHO").value_or(0);
  ScopeExit restoreEcho([echo] { ed::setVar(L"CMDECHO", echo); });
  ed::setVar(L"CMDECHO", 1);
  if (!LoadCurGjDefine()) return;
  // The floors stack as the take-off counts them and the 3D model shows them.
  FloorList list;
  ReadFloorList(list);
  if (!SayFloorListProblems(list, L"贯通管")) {
    ed::failActiveCommand(L"楼层表有误，贯通管未布置");
    return;
  }
  StringArray floorRows, dialogRows, saved;
  floorLevelRowsOf(list, floorRows);
  if (!RunThroughPipeDlg(dialogRows) || dialogRows.empty()) {
    ed::printText(L"\n未布置贯通管。");
    return;
  }
  // The other floors' files this command rewrites go back with its U.
  FloorFilesUndo undo;
  g_floorFilesUndo = &undo;
  ScopeExit forget([] { g_floorFilesUndo = nullptr; });
  int laid = 0;
  for (;;) {
    geom::Point3d base;
    if (GetPlainPointWithOffset(L"\n请选择基点:", base, L"") != ed::kNormal) {
      // Said also when the pipes went only into other floors' drawings.
      StringArray named;
      for (const std::wstring& f : saved)
        if (std::find(named.begin(), named.end(), f) == named.end()) named.push_back(f);
      std::wstring floors;
      JoinArray(named, L"、", floors);
      ed::printText(laid == 0 ? std::wstring(L"\n未布置贯通管。")
                              : L"\n已布置" + std::to_wstring(laid) + L"处贯通管" +
                                    (floors.empty() ? std::wstring() : L"，画入楼层: " + floors) + L"。");
      break;
    }
    // A file that could not be written ends the command: its base point's
    // step was taken back whole, and the command's work goes back with it
    // (the pipes drawn in open drawings, the other floors' files of the
    // base points before), so that no floor keeps a pipe the others lack.
    // Without an undo step the floors whose drawings were saved keep their
    // pieces, with their rows, and are named.
    if (!LayThroughPipeAt(dialogRows, floorRows, base, &saved)) {
      cad::Database* db = ed::curDatabase();
      if (g_stepTakenBack && db && cad::undoStepOpen(*db)) {
        std::wstring why;
        ed::printText(ed::undoActiveCommandWork(&why) ? L"\n贯通管命令的所有改动都已撤回。"
                                                      : L"\n贯通管命令之前各处的改动未能撤回(" + why + L")，请用 U 放弃此命令。");
      } else if (!saved.empty()) {
        std::wstring names;
        JoinArray(saved, L"、", names);
        ed::printText(L"\n这些楼层的图形已保存了贯通管(构件表中有它的记录): " + names);
      }
      break;
    }
    ++laid;
  }
}

void CmdThroughPipe() {
  if (const LayoutCommandRow* row = FindLayoutCommandRow(L"ThroughPipe")) PrepareGjCombos(row->types, row->defaultType);
  LayThroughPipeGj();
}
