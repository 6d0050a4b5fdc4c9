#include "module/takeoff/run_floors.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "module/model/floor_list.h"
#include "module/model/project_tables.h"
#include "module/takeoff/calc_items.h"
#include "module/takeoff/linear_runs.h"
#include "module/takeoff/result_tables.h"
#include "module/takeoff/result_writers.h"
#include "module/takeoff/unreadable_lines.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/floor_drawings.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/table_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"
#include "platform/os/worker.h"

namespace {

void say(const std::wstring& text) { ed::printText(text); }

// A floor name is used as a file name and as a field of the run's floor list.
bool isUsableFloorName(const std::wstring& floor) {
  return !floor.empty() && floor != L"." && floor != L".." &&
         floor.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

// The drawing in memory that stands for a floor of the run: a floor whose
// drawing is open is measured from it, unsaved changes included. The working
// drawing stands for the current floor only when it is that floor's drawing
// (also when it was saved as another file since): another drawing (the
// empty start drawing) would measure it as empty.
// An open drawing this program may not save to its file (another program
// holds the file) is not the floor as saved: the floor is measured from its
// file, which the holder saves.
bool openReadOnly(const cad::Database* db) {
  for (ed::Document* doc : ed::docManager().documents())
    if (doc->database() == db) return doc->readOnly();
  return false;
}

cad::Database* runDrawingInMemory(const std::wstring& floor, const std::wstring& currentFloor) {
  cad::Database* db = FloorDrawingInMemory(floor, currentFloor);
  if (db && floor == currentFloor && db == cad::workingDatabase() &&
      !IsFloorDrawingFile(ed::docManager().curDocument()->fileName(), floor) && FloorDrawingSavedAs(floor).empty())
    return nullptr;
  if (db && openReadOnly(db)) return nullptr;
  return db;
}

// The drawing file of floor i of the run list; empty when a drawing in
// memory stands for the floor.
std::wstring drawingPathOf(size_t i, const std::wstring& currentFloor) {
  if (i >= g_runFloorList.size()) return {};
  const std::wstring floor = g_runFloorList[i].substr(0, g_runFloorList[i].find(L"||"));
  return runDrawingInMemory(floor, currentFloor) ? std::wstring() : FloorDrawingPath(floor);
}

RunDrawingReader::Impl* g_reader = nullptr;
int g_floorsMeasured = 0;

// A reserve rule the wire calculator can read: none, the device's width plus
// height, or a number of millimetres.
bool isReserveRule(const std::wstring& text) {
  const std::wstring t = TrimWhite(text);
  double v = 0;
  return t.empty() || t == L"宽+高" || t == L"高+宽" || ReadWholeNumber(t, v);
}

}  // namespace

bool StartRunResultSet(const wchar_t* workFolder, std::optional<RunResultSet>& set, std::wstring& failure) {
  const std::wstring project = ProjectFolderPath();
  if (auto why = os::writesRefused(os::nativePath(project) / "~run")) {
    failure = L"\n" + *why + L"：本程序不计算工程量，不写入任何表。\n";
    return false;
  }
  const tablelib::FolderWriteLock writing(project, "开始计算工程量");
  if (!writing.held()) {
    failure = L"\n" + writing.failure() + L"，未计算工程量。\n";
    return false;
  }
  // Never a project with a step over several floors half done: one a
  // killed program left is put back first; one under way refuses.
  const os::SettledStep step = os::settleStep(os::nativePath(project));
  const std::wstring said = os::settledStepText(step, ShownPath(project));
  if (step.kind == os::SettledStep::RolledBack || step.kind == os::SettledStep::Left) ed::printText(L"\n" + said + L"。\n");
  if (step.kind == os::SettledStep::Busy || step.kind == os::SettledStep::Failed) {
    failure = L"\n" + said + L"，未计算工程量。\n";
    return false;
  }
  set.emplace(workFolder);
  return set->ready(failure);
}

// One worker takes the jobs in order: reading a drawing, destroying one.
struct RunDrawingReader::Impl {
  struct Drawing {
    std::unique_ptr<cad::Database> db;
    cad::Status status = cad::Status::Ok;
  };
  struct Read {
    explicit Read(const std::wstring& p) : path(p) {}
    const std::wstring path;
    // Set by whichever comes first: the worker, which then reads the
    // drawing, or the floor loop, which gives the read up.
    std::atomic<bool> claimed{false};
    std::promise<Drawing> drawing;
    std::future<Drawing> done = drawing.get_future();
  };
  // A read (unless given up by then) or a drawing to destroy.
  struct Job {
    std::shared_ptr<Read> read;
    std::unique_ptr<cad::Database> discard;
  };

  os::JobQueue<Job> jobs;
  std::shared_ptr<Read> pending;  // the read asked for, while not taken
  os::Worker worker;

  Impl() { worker.start([this] { run(); }); }
  ~Impl() {
    // A read not under way is not made; one under way ends first.
    if (pending) pending->claimed.exchange(true);
    jobs.end();
  }

  void run() {
    std::vector<Job> taken;
    while (jobs.take(taken))
      for (Job& job : taken) {
        job.discard.reset();
        if (job.read && !job.read->claimed.exchange(true)) job.read->drawing.set_value(readDrawing(job.read->path));
      }
  }

  static Drawing readDrawing(const std::wstring& path) {
    Drawing d;
    try {
      d.db = std::make_unique<cad::Database>(false);
      d.status = d.db->readDwgFile(os::nativePath(path));
    } catch (...) {
      d.db.reset();  // read again when the floor is opened, where a failure is reported
    }
    return d;
  }

  // Reads path ahead. A read of another drawing that was not taken (its
  // floor was not computed) gives way, unless it is under way.
  void readAhead(const std::wstring& path) {
    if (path.empty() || (pending && pending->path == path)) return;
    if (pending && pending->claimed.exchange(true)) {
      if (pending->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      discard(pending->done.get().db);
    }
    pending = std::make_shared<Read>(path);
    jobs.give(Job{pending, nullptr});
  }

  // The drawing of path when it was read ahead (waiting for the read to end);
  // null when another one was, which is dropped, or when none was read.
  std::unique_ptr<cad::Database> take(const std::wstring& path, cad::Status& status) {
    const std::shared_ptr<Read> r = std::move(pending);
    if (!r || !r->claimed.exchange(true)) return nullptr;  // none asked for, or not begun
    Drawing d = r->done.get();
    if (r->path != path) {
      discard(std::move(d.db));
      return nullptr;
    }
    status = d.status;
    return std::move(d.db);
  }

  void discard(std::unique_ptr<cad::Database> db) {
    if (db) jobs.give(Job{nullptr, std::move(db)});
  }
};

RunDrawingReader::RunDrawingReader() : impl_(std::make_unique<Impl>()) {
  // Without a thread to be had, each drawing is read when its floor is opened.
  if (impl_->worker.started()) g_reader = impl_.get();
}
RunDrawingReader::~RunDrawingReader() {
  g_reader = nullptr;
  impl_.reset();
}

void RunDrawingDelete::operator()(cad::Database* db) const {
  if (g_reader)
    g_reader->discard(std::unique_ptr<cad::Database>(db));
  else
    delete db;
}

namespace {

std::wstring ruleSetAsWritten() {
  wchar_t buf[260] = {};
  SuiteCall(suitefn::Dll_ReadIni_W, (ProjectFolderPath() + L"\\000.GC").c_str(), L"工程档案", L"工程量规则", buf);
  buf[259] = L'\0';
  return buf;
}

}  // namespace

std::wstring RunRuleSet() {
  // A project file without the key (or with a value of no rule set) is
  // measured by the norms, as the floor tables were written.
  const std::wstring set = ruleSetAsWritten();
  return set == L"清单" || set == L"纯清单" ? set : L"定额";
}

bool CheckRunRuleSet() {
  const std::wstring set = ruleSetAsWritten();
  if (set.empty() || set == L"定额" || set == L"清单" || set == L"纯清单") return true;
  NoteRunFailure(L"\n" + ShownPath(ProjectFolderPath() + L"\\000.GC") + L"的工程量规则\"" + set +
                 L"\"不是定额、清单或纯清单，无法确定按哪种项目计算工程量。\n");
  return false;
}

bool LoadRunRules(const std::wstring& ruleSet, StringArray& libNames) {
  g_ruleNormValues.clear();
  g_ruleBillValues.clear();
  g_libRuleItems.clear();
  ForgetLibParamNames();
  ForgetRunReports();
  libNames.clear();
  bool readable = true;
  {
    const std::wstring path = ProjectRulePath(L".DB");
    tablelib::Table t(OpenRunInput(path));
    if (!t) return false;
    int row = 0;
    for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) {
      ++row;
      const std::wstring attr = tablelib::FieldAsString(t, L"属性"), norm = tablelib::FieldAsString(t, L"定额值"),
                         bill = tablelib::FieldAsString(t, L"清单值");
      // A rule whose name or values were damaged would be looked up under
      // another name, or give another value.
      if (IsDamagedText(attr + norm + bill) || (attr.empty() && !(norm + bill).empty())) {
        NoteRunFailure(L"\n无法读取 " + ShownPath(path) + L" 第" + std::to_wstring(row) + L"行：\"" + attr + L"=" + norm + L"|" + bill +
                       L"\"，此计算规则无法使用。\n");
        readable = false;
      }
      // A reserve in millimetres is read as a number or as the device's
      // width plus height; any other text would be read as 0 or as its first
      // number.
      if (attr.ends_with(L"(mm)")) {
        for (const auto& [field, value] : {std::pair{L"定额值", &norm}, std::pair{L"清单值", &bill}}) {
          if (isReserveRule(*value)) continue;
          NoteRunFailure(L"\n" + ShownPath(path) + L"第" + std::to_wstring(row) + L"行[" + attr + L"]的" + field + L"\"" + *value +
                         L"\"既不是数，也不是宽+高或高+宽，此计算规则无法使用。\n");
          readable = false;
        }
      }
      g_ruleNormValues.push_back(attr + L"=" + norm);
      g_ruleBillValues.push_back(attr + L"=" + bill);
    }
  }
  const std::wstring libPath = GjLibraryPath();
  tablelib::Table lib(OpenRunInput(libPath));
  if (!lib) return false;
  int row = 0;
  for (tablelib::First(lib); !tablelib::Eof(lib); tablelib::Next(lib)) {
    ++row;
    std::wstring name = tablelib::FieldAsString(lib, L"构件名称");
    if (!ruleSet.empty()) {
      const std::wstring rules = tablelib::FieldAsString(lib, ruleSet);
      if (!CheckFieldLines(libPath, row, name, ruleSet, rules, LineKind::RuleItem)) readable = false;
      AppendLibRuleItems(name, rules, g_libRuleItems);
    }
    RememberLibParamNames(name, tablelib::FieldAsString(lib, L"参数"));
    libNames.push_back(std::move(name));
  }
  return readable;
}

void ReportLibraryFormulaNames() {
  const std::wstring ruleSet = RunRuleSet();
  const std::wstring path = GjLibraryPath();
  if (ruleSet.empty() || !os::isFile(path)) return;
  tablelib::Table lib(path);
  StringArray problems;
  for (tablelib::First(lib); !tablelib::Eof(lib); tablelib::Next(lib)) {
    const std::wstring kind = tablelib::FieldAsString(lib, L"构件名称");
    LibraryRuleProblems(kind, tablelib::FieldAsString(lib, ruleSet), tablelib::FieldAsString(lib, L"参数"),
                        problems);
    for (const std::wstring& p : problems) {
      const size_t nl = p.find(L'\n');
      say(L"\n构件库[" + kind + L"]的" + ruleSet + L"计算规则" + p.substr(0, nl) + L"的公式引用的{" +
          p.substr(nl + 1) + L"}不是计算器提供的工程量，也不是构件的参数，套用此规则的构件无法计价。\n");
    }
  }
}

bool LoadRunFloorList(const std::wstring& currentFloor) {
  g_runFloorList.clear();
  g_floorsMeasured = 0;
  // Without its floor table the project has no floors to measure: a set
  // written from it would replace the results with empty ones.
  if (!os::isFile(FloorTablePath())) {
    NoteRunFailure(L"\n工程没有楼层表 " + ShownPath(FloorTablePath()) + L"，无法计算工程量。\n");
    return false;
  }
  {
    tablelib::Table t(OpenRunInput(FloorTablePath()));
    if (!t) return false;
  }
  FloorList list;
  ReadFloorList(list);
  // A count or height that breaks the rule would multiply or stack the
  // floor otherwise than the 3D model and the through pipes do.
  for (const std::wstring& p : list.problems) NoteRunFailure(L"\n" + p + L"\n");
  if (!list.problems.empty()) {
    NoteRunFailure(L"\n请改正楼层表" + ShownPath(FloorTablePath()) + L"后再计算工程量。\n");
    return false;
  }
  SayFloorElevNotes(list);
  for (const FloorEntry& row : list.rows) {
    const std::wstring& floor = row.name;
    if (g_totalMode != kTotalAll && floor != currentFloor) continue;
    if (!isUsableFloorName(floor)) {
      say(L"\n楼层名称[" + floor + L"]不能用作文件名，此楼层未计算。\n");
      continue;
    }
    // The result tables write a floor as "name=count".
    if (floor.find(L'=') != std::wstring::npos) {
      say(L"\n楼层名称[" + floor + L"]含有\"=\"，计算结果无法区分此楼层，此楼层未计算。\n");
      continue;
    }
    std::wstring entry = floor + L"||" + std::to_wstring(row.count);
    for (std::wstring v : {row.heightText, row.concrete, row.mortar}) {
      ReplaceAll(v, L"||", L"|");
      entry += L"||" + v;
    }
    g_runFloorList.push_back(entry);
  }
  return true;
}

FloorOpen OpenRunFloor(size_t i, const std::wstring& currentFloor, RunFloorScope& scope, std::wstring& floor) {
  // However this floor turns out, the next floor's drawing is read while it
  // is computed.
  struct ReadNext {
    size_t next;
    const std::wstring& currentFloor;
    ~ReadNext() {
      if (g_reader) g_reader->readAhead(drawingPathOf(next, currentFloor));
    }
  } readNext{i + 1, currentFloor};
  StringArray f;
  SplitString(g_runFloorList[i], L"||", f);
  f.resize(5);
  floor = f[0];
  g_floorBaseElev = 0;
  g_runFloorName = g_workFloorName = floor;
  g_floorHeight = std::fabs(os::numberFromText(f[2]).value_or(0.0));  // the floor list checked both
  g_runFloorCount = static_cast<int>(os::wholeFromText(f[1]).value_or(0));
  g_runConcreteGrade = f[3];
  g_runMortarGrade = f[4];

  const std::wstring tablePath = FloorGjTablePath(floor);
  if (!os::exists(tablePath)) {
    say(L"\n[" + floor + L"]没有构件表，此楼层未计算。\n");
    return FloorOpen::Skipped;
  }
  // A floor whose drawing is open is measured from it, unsaved changes
  // included; the others from their files.
  cad::Database* inMemory = runDrawingInMemory(floor, currentFloor);
  if (!inMemory) {
    const std::wstring dwg = FloorDrawingPath(floor);
    if (!os::exists(dwg) && floor == currentFloor) {
      // The open drawing is not this floor's, and it has none to read:
      // measuring it as empty would put wrong quantities into the set.
      NoteRunFailure(L"\n当前楼层[" + floor + L"]的楼层图形 " + ShownPath(dwg) + L" 不存在，当前图形也不是此楼层的图形，此楼层无法计算。\n");
      return FloorOpen::Failed;
    }
    if (!os::exists(dwg)) {
      say(L"\n[" + floor + L"]没有楼层图形，此楼层未计算。\n");
      return FloorOpen::Skipped;
    }
    // A floor another program holds, or that this program opened for
    // reading only, is measured as its file was last saved: said for each.
    const os::LockQuery lock = os::lockState(ed::drawingLockFile(os::nativePath(dwg)));
    const bool held = lock.refuses();
    const cad::Database* open = FloorDrawingInMemory(floor, currentFloor);
    if (held || (open && openReadOnly(open)))
      say(L"\n[" + floor + L"]的楼层图形" +
          (lock.state == os::LockQuery::Busy        ? L"已被" + os::holderText(lock.holder) + L"打开"
           : lock.state == os::LockQuery::Unavailable ? L"的锁无法查询(" + os::fromUtf8(lock.error) + L")"
                                                      : std::wstring(L"在本程序中只读打开")) +
          L"：按它最后保存的文件 " + ShownPath(dwg) + L"(保存于 " +
          os::localTimeText(os::fingerprintOf(os::nativePath(dwg), false).mtimeNs) + L")计算。\n");
    else if (floor == currentFloor)
      say(L"\n当前图形不是当前楼层[" + floor + L"]的图形：[" + floor + L"]按楼层图形 " + ShownPath(dwg) + L" 计算。\n");
    cad::Status status = cad::Status::Ok;
    if (g_reader) scope.sideDb.reset(g_reader->take(dwg, status).release());
    if (!scope.sideDb) {
      scope.sideDb.reset(new cad::Database(false));
      status = scope.sideDb->readDwgFile(os::nativePath(dwg));
    }
    if (status != cad::Status::Ok) {
      NoteRunFailure(L"\n[" + floor + L"]的楼层图形 " + ShownPath(dwg) + L" 无法读取(" +
                     os::fromUtf8(scope.sideDb->lastFileError()) + L")。\n");
      return FloorOpen::Failed;
    }
  }
  if (inMemory && floor == currentFloor) {
    const std::wstring savedAs = FloorDrawingSavedAs(floor);
    if (!savedAs.empty())
      say(L"\n当前楼层[" + floor + L"]的图形已另存为 " + ShownPath(savedAs) + L" ：按打开的图形计算，楼层图形 " +
          ShownPath(FloorDrawingPath(floor)) + L" 未更新。\n");
  }
  if (!scope.table.load(tablePath)) {
    NoteRunFailure(L"\n[" + floor + L"]的构件表 " + ShownPath(tablePath) + L" 无法读取(表已损坏或无法打开)。\n");
    return FloorOpen::Failed;
  }
  if (!CheckFloorGjTableLines(tablePath, scope.table)) return FloorOpen::Failed;
  if (g_runFloorCount < 1) {
    say(L"\n[" + floor + L"]的相同层数[" + f[1] + L"]无效，按1层计算。\n");
    g_runFloorCount = 1;
  }
  AppendFloorHeaderRow(floor, g_runFloorCount);
  g_floorGjTable = &scope.table;
  scope.buckets.database = scope.sideDb             ? scope.sideDb.get()
                           : inMemory == cad::workingDatabase() ? nullptr
                                                                : inMemory;
  g_gjBuckets = &scope.buckets;
  ++g_floorsMeasured;
  return FloorOpen::Opened;
}

int RunFloorsMeasured() { return g_floorsMeasured; }

bool CheckEstimateNotEmpty() {
  const long measured = MeasuredComponentCount();
  if (measured <= 0) return true;
  const std::wstring ruleSet = RunRuleSet();
  const bool norms = ruleSet == L"定额";
  if (RunEvaluatedItemsOf(norms ? L"定额" : L"项")) return true;
  const std::wstring components = L"计算了" + std::to_wstring(measured) + L"个构件，";
  if (norms) {
    NoteRunFailure(L"\n本工程的构件没有定额项目，工程量表为空：" + components +
                   L"但它们在构件表的定额栏中没有标志为定额、构件库也有其计算规则的项目。请为构件套用定额，"
                   L"或在工程档案(000.GC)中选择与构件所套项目相符的工程量规则。\n");
    return false;
  }
  NoteRunFailure(std::wstring(L"\n本工程的构件没有清单项目，") +
                 (RunEvaluatedItemsOf(L"定额") ? L"工程量表中只有未套清单项目的定额：" : L"工程量表为空：") +
                 components + L"但它们在构件表的定额栏中没有标志为\"项\"、构件库也有其" + ruleSet +
                 L"计算规则的清单项目。请为构件套用清单项目，或在工程档案(000.GC)中把工程量规则改为定额。\n");
  return false;
}

void SayRunSummary(const std::wstring& what, const std::wstring& normTable,
                   std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const PricedRowCounts rows = LastPricedRowCounts();
  wchar_t took[32];
  std::swprintf(took, 32, L"%.1f", seconds);
  say(L"\n" + what + L"完成：" + std::to_wstring(g_floorsMeasured) + L"个楼层，" +
      std::to_wstring(MeasuredComponentCount()) + L"个构件，" + normTable + L"中" + std::to_wstring(rows.norms) +
      L"条定额、" + std::to_wstring(rows.bills) + L"条清单项目，结果在" +
      os::fromUtf8(os::nativePath(ProjectFolderPath()).string()) + L"，用时" + took + L"秒。\n");
}

