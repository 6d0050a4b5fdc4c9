// The steps the take-off and the region take-off share: the rule lists and
// the library's kind names, the run's floor list, opening one floor of the
// list (its drawing and component table) and putting a finished result table
// in place of the project's.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "module/takeoff/result_set.h"
#include "module/takeoff/takeoff_state.h"
#include "module/toolkit/strings.h"
#include "platform/cad/database.h"

// Starts a run's result set (set, made in the work folder workFolder): false,
// with the message in failure, when this program promised to write nothing
// into the project (opened while a take-off ran), when the folder's write
// lock cannot be taken, or when the set is not ready (another take-off runs).
// The set is made under the folder's write lock, which a project open holds
// while it looks whether a take-off runs and settles what a killed one left.
bool StartRunResultSet(const wchar_t* workFolder, std::optional<RunResultSet>& set, std::wstring& failure);

// The project's rule set (工程量规则 of 000.GC): "清单" or "纯清单" as
// written, "定额" for any other value and for a missing key.
std::wstring RunRuleSet();
// False, with the failure said and counted, when 工程量规则 is written but is
// none of 定额, 清单 and 纯清单: measuring it by the norms would price
// another estimate than the one asked for.
bool CheckRunRuleSet();

// Fills the rule lists of the run state from the project's rule table and the
// library's rule items of ruleSet; libNames gets the library's kind names in
// order. False, with the failure said and counted, when the rule table or the
// library is there but cannot be read.
bool LoadRunRules(const std::wstring& ruleSet, StringArray& libNames);

// Names on the command line every formula of the library's rule items for
// the project's rule set that names a quantity no calculator provides for
// its kind and no parameter of the kind (kind, item, name): an item whose
// term would come to 0. Called when the project opens.
void ReportLibraryFormulaNames();

// The floors of the run (every floor, or the current one unless g_totalMode
// is kTotalAll), each "name||相同层||层高||砼强度等级||砌筑砂浆"; a name that
// cannot name a file is left out with a message. False, with the failure said
// and counted, when the floor table is missing or cannot be read.
bool LoadRunFloorList(const std::wstring& currentFloor);

// While it lives, the floor drawings of a run are read one floor ahead on a
// worker thread, while the current floor is computed, and a floor's drawing is
// destroyed there when the floor is done. Without one every drawing is read
// when its floor is opened.
class RunDrawingReader {
 public:
  RunDrawingReader();
  ~RunDrawingReader();
  RunDrawingReader(const RunDrawingReader&) = delete;
  RunDrawingReader& operator=(const RunDrawingReader&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Destroys a floor drawing of a run: on the reader's worker while a
// RunDrawingReader lives.
struct RunDrawingDelete {
  void operator()(cad::Database* db) const;
};

// What one floor of a run holds while it is processed; the floor's table and
// per-kind lists are released however the floor ends, before its drawing.
struct RunFloorScope {
  std::unique_ptr<cad::Database, RunDrawingDelete> sideDb;  // null: the floor is the working drawing
  FloorGjTable table;
  GjBuckets buckets;
  ~RunFloorScope() {
    g_floorGjTable = nullptr;
    g_gjBuckets = nullptr;
  }
};

// Opens floor i of the run list: sets the run state of the floor, reads its
// drawing (unless it is currentFloor) and its component table, and appends its
// header row. A floor without a component table or (another floor) without a
// drawing is skipped with a message naming it, and the run goes on; a floor
// whose table or drawing is there but cannot be read fails the run (said and
// counted).
enum class FloorOpen { Opened, Skipped, Failed };
FloorOpen OpenRunFloor(size_t i, const std::wstring& currentFloor, RunFloorScope& scope, std::wstring& floor);

// The floors of the run list opened and measured so far in this run.
int RunFloorsMeasured();

// After the writers of a run that measured components: false, with the
// failure said and counted, when no measured component carries an item of
// the rule set's kind (norms for 定额, bill items for 清单 and 纯清单): the
// estimate would be empty of them. An estimate empty because nothing was
// measured is no failure.
bool CheckEstimateNotEmpty();

// The one line that ends a run that put its tables in place: floors
// measured, components, norm and bill rows of normTable, the project
// folder and the time taken since start.
void SayRunSummary(const std::wstring& what, const std::wstring& normTable,
                   std::chrono::steady_clock::time_point start);
