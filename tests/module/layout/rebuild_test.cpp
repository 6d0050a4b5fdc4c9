// Component rebuild: the dispatch by type, the rebuild of every type, the
// families' routines, the data a rebuild keeps and the components it leaves.
#include "module/layout/rebuild_gj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "module/layout/heating_coil.h"
#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/model/floor_table_writer.h"
#include "module/model/pipe_outline.h"
#include "module/model/point_blocks.h"
#include "module/model/point_steps.h"
#include "module/model/seams.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/type_registry.h"
#include "platform/cad/undo.h"
#include "platform/editor/progress.h"
#include "tests/module/layout/rebuild_fixture.h"

namespace {

using geom::Point3d;
using rebuildtest::RebuildSandbox;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

// The routine of each family of the registry of types.
GjRebuildFn routineOf(GjRebuild family) {
  // None maps to nullptr, which matches what FindGjRebuild returns for a type that is not rebuilt.
  // at() throws for a family missing from the map, so the test fails instead of comparing against
  // a default.
  static const std::map<GjRebuild, GjRebuildFn> routines = {
      {GjRebuild::None, nullptr},
      {GjRebuild::Pipe, &RebuildPipeGj},
      {GjRebuild::Wire, &RebuildWireGj},
      {GjRebuild::Conduit, &RebuildConduitGj},
      {GjRebuild::Cable, &RebuildCableGj},
      {GjRebuild::Bridge, &RebuildBridgeGj},
      {GjRebuild::Tray, &RebuildTrayGj},
      {GjRebuild::Duct, &RebuildDuctGj},
      {GjRebuild::Groove, &RebuildGrooveGj},
      {GjRebuild::CableGroove, &RebuildCableGrooveGj},
      {GjRebuild::Coil, &RebuildCoilGj},
      {GjRebuild::Point, &RebuildPointGjs},
  };
  return routines.at(family);
}

TEST(RebuildDispatch, EveryTypeGoesToTheRoutineOfItsFamilyAndNoOtherNameIsRebuilt) {
  size_t rebuilt = 0;
  for (const GjTypeRow& row : GjTypeRows()) {
    // The type name, converted to UTF-8, is streamed as the failure message so that a mismatch
    // names the row.
    EXPECT_EQ(FindGjRebuild(row.name), routineOf(row.rebuild)) << os::toUtf8(row.name);
    if (row.rebuild != GjRebuild::None) ++rebuilt;
  }
  // The count of rebuilt rows is pinned, so adding or removing a rebuilt row in the registry
  // changes this total.
  EXPECT_EQ(rebuilt, 119u + 3u);
  // Hand-checked: the types whose family is not their category's kin, and
  // names that no row spells.
  const std::pair<const wchar_t*, GjRebuildFn> cases[] = {
      {L"接地母线", &RebuildPipeGj},    {L"避雷带", &RebuildConduitGj},  {L"导线·导管", &RebuildWireGj},
      {L"托盘", &RebuildTrayGj},         {L"组合式桥架", &RebuildBridgeGj}, {L"喷头", &RebuildPointGjs},
      {L"应急灯", &RebuildPointGjs},     {L"避雷引下线", &RebuildPointGjs}, {L"地暖盘管", &RebuildCoilGj},
      {L"", nullptr},                    {L"轴网", nullptr},               {L"管道弯头", nullptr},
      {L"弯头", nullptr},                {L"来回弯", nullptr},             {L"给水管 ", nullptr},
      {L"其他导线", nullptr},
  };
  // Lookups are exact: the empty name, a name with a trailing space and names no row spells all
  // give nullptr, and for each of these RebuildGjByType returns false.
  for (const auto& [type, fn] : cases) {
    EXPECT_EQ(FindGjRebuild(type), fn) << os::toUtf8(type);
    if (!fn) {
      EXPECT_FALSE(RebuildGjByType(type, L"", {})) << os::toUtf8(type);
    }
  }
}

TEST(RebuildDispatch, TheRebuildOfAllTakesEveryRebuiltTypeOnceInItsOrder) {
  size_t n = 0;
  // The count comes back through the out-parameter and must match the step table both in size and,
  // group by group, in its comma-separated type list.
  const GjRebuildGroup* order = GjRebuildOrder(n);
  ASSERT_EQ(n, GjRebuildSteps().size());
  ASSERT_EQ(n, 23u);
  std::vector<std::wstring> all;
  int last = 0;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(order[i].types, GjRebuildSteps()[i].types);
    StringArray types;
    SplitToArray(order[i].types, L",", types);
    for (const auto& t : types) {
      EXPECT_NE(FindGjRebuild(t), nullptr) << os::toUtf8(t);
      all.push_back(t);
    }
    // Meter values rise strictly from group to group, never take the value 105, and end at 120.
    EXPECT_GT(order[i].meter, last);
    EXPECT_NE(order[i].meter, 105);
    last = order[i].meter;
  }
  EXPECT_EQ(last, 120);
  // Every type the dispatch knows, once.
  std::set<std::wstring> dispatched;
  for (const GjTypeRow& row : GjTypeRows())
    if (FindGjRebuild(row.name)) dispatched.insert(row.name);
  // Set equality alone would allow a type to appear twice; the size check that follows rules that
  // out.
  EXPECT_EQ(std::set<std::wstring>(all.begin(), all.end()), dispatched);
  EXPECT_EQ(all.size(), dispatched.size());
  // Hand-checked: the three places where the order differs from the
  // category table's.
  auto at = [&](const wchar_t* t) { return std::find(all.begin(), all.end(), t) - all.begin(); };
  EXPECT_LT(at(L"法兰"), at(L"阀门"));
  EXPECT_LT(at(L"排水附件"), at(L"普通水嘴"));
  EXPECT_LT(at(L"暖通设备基础"), at(L"暖通检查井"));
  EXPECT_EQ(all.front(), L"给水管");
  EXPECT_EQ(all.back(), L"暖通管道沟槽");
}

// ---------------------------------------------------------------------------
// A floor of components
// ---------------------------------------------------------------------------

class RebuildTest : public RebuildSandbox {
 protected:
  // Each helper creates the primary entity and then decorates it, so every component laid this way
  // already has its label before a rebuild.
  cad::ObjectId pipe(const wchar_t* number, Point3d s, Point3d e, int vertical = 0) {
    const cad::ObjectId id = CreatePipeGj(L"给水管", number, s, e, 0, vertical);
    DecoratePipeGj(L"给水管", id);
    return id;
  }
  cad::ObjectId conduit(const wchar_t* number, Point3d s, Point3d e) {
    const cad::ObjectId id = CreatePipeLineGj(L"导管", number, s, e, 0, 0);
    DecoratePipeLineGj(L"导管", id);
    return id;
  }
  cad::ObjectId valve(const wchar_t* number, Point3d at) {
    return PlacePointGjAt(L"阀门", number, at, 0, 1000, geom::Vector3d(0, 0, 0));
  }

  // Pipes (one with data of its own), conduits, valves and coils of both
  // kinds, each with its decorations.
  void layFloor() {
    // The first pipe is the one that later receives extra attribute lines, its own parameters and
    // another application's data.
    const cad::ObjectId first = pipe(L"J1", {0, 0, 0}, {3000, 0, 0});
    pipe(L"J1", {3000, 0, 0}, {3000, 2000, 0});
    // The final argument marks this pipe as vertical, running from z 0 to 3000.
    pipe(L"J1", {5000, 0, 0}, {5000, 0, 3000}, 1);
    // Wire counts in the attribute lines, own parameters, another
    // application's data.
    StringArray extra{L"根数=2"}, own{L"管径=32"}, foreign{L"来源=导入"};
    SetXdataLines(first, kXdataAttrs, extra, nullptr);
    SetXdataLines(first, kXdataExternalGj, own, nullptr);
    SetXdataLines(first, L"外部", foreign, nullptr);
    conduit(L"G1", {0, 1000, 0}, {2000, 1000, 0});
    conduit(L"G2", {0, 1500, 0}, {2000, 1500, 0});
    valve(L"F1", {500, 500, 0});
    valve(L"F1", {1500, 500, 0});
    // Coil input is queued before the command runs: two points, then Escape to end the picking,
    // and CmdCoil consumes them. A polyline with bulge 0.3 on its first segment is then picked and
    // turned into a coil.
    show(L"地暖盘管", L"DN1");
    points({{0, 3000, 0}, {1000, 3800, 0}});
    escape();
    CmdCoil();
    pick(AddPolyline({{3000, 3000, 0}, {4000, 3000, 0}, {4000, 4000, 0}}, {0.3, 0}, false, 0, L"0", nullptr));
    CmdLineToCoil();
  }

  // primaries holds one key per primary entity built from dataOf plus geometry; a multiset keeps
  // equal keys apart. decorationIds records identities, so a test can check that the old
  // decorations were erased.
  struct Snapshot {
    std::multiset<std::wstring> primaries;        // data and geometry of each
    std::map<std::wstring, int> decorationsByLayer;
    std::set<cad::ObjectId> decorationIds;
  };
  // Points are written to 3 decimals and bulges to 6, so two entities with the same vertices
  // produce the same text key.
  static std::wstring geometryOf(cad::ObjectId id) {
    std::wstring g;
    for (const Point3d& p : vertices(id)) g += ed::format(L"(%.3f,%.3f)", p.x, p.y);
    for (double b : bulgesOf(id)) g += ed::format(L"[%.6f]", b);
    return g;
  }
  static Snapshot snapshot() {
    Snapshot s;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      const StringArray attrs = attrsOf(id);
      // Two or more attribute lines mark a primary (its handle, then more lines). Exactly one line
      // marks a decoration, whose line is its owner's handle. Entities with no attribute lines are
      // not counted at all.
      if (attrs.size() >= 2) {
        s.primaries.insert(dataOf(id) + L"@" + geometryOf(id));
      } else if (attrs.size() == 1) {
        std::wstring layer;
        GetEntityLayer(id, layer);
        ++s.decorationsByLayer[layer];
        s.decorationIds.insert(id);
      }
    }
    return s;
  }
  // Every decoration names a live primary entity by its handle.
  static void expectDecorationsOwned() {
    // Handles of all primaries are gathered in a first pass, so a decoration can be checked
    // however the entities are ordered.
    std::set<std::wstring> handles;
    for (cad::ObjectId id : db().modelSpaceEntities())
      if (attrsOf(id).size() >= 2) handles.insert(GetHandleText(id));
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      const StringArray attrs = attrsOf(id);
      if (attrs.size() == 1) {
        EXPECT_TRUE(handles.count(attrs.front())) << textOf(id);
      }
    }
  }
  std::vector<cad::ObjectId> decorationsOf(cad::ObjectId primary) {
    std::vector<cad::ObjectId> out;
    const std::wstring handle = GetHandleText(primary);
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      const StringArray attrs = attrsOf(id);
      // A decoration belongs to a primary when its single attribute line equals the primary's
      // handle text.
      if (attrs.size() == 1 && attrs.front() == handle) out.push_back(id);
    }
    return out;
  }
};

TEST_F(RebuildTest, RebuildOfAllKeepsEveryComponentWithItsDataAndDrawsFreshDecorations) {
  layFloor();
  const Snapshot before = snapshot();
  // 3 pipes, 2 conduits, 2 valves and 2 coils make the 9 primaries.
  ASSERT_EQ(before.primaries.size(), 9u);
  ASSERT_FALSE(before.decorationIds.empty());

  RebuildAllGjTypes();
  const Snapshot after = snapshot();
  EXPECT_EQ(after.primaries, before.primaries);
  EXPECT_EQ(after.decorationsByLayer, before.decorationsByLayer);
  // Equal primaries and equal decoration counts per layer, with every old decoration id dead, mean
  // the decorations were drawn afresh rather than left in place.
  for (cad::ObjectId id : before.decorationIds) EXPECT_FALSE(alive(id));
  expectDecorationsOwned();
  EXPECT_EQ(g_checkGjOverlap, 1);
  EXPECT_FALSE(ed::progressState().shown);

  // Again: nothing doubles.
  RebuildAllGjTypes();
  const Snapshot again = snapshot();
  EXPECT_EQ(again.primaries, before.primaries);
  EXPECT_EQ(again.decorationsByLayer, before.decorationsByLayer);
}

TEST_F(RebuildTest, ASavedFloorReadsTheSameToAnotherReaderAfterARebuildOfAll) {
  layFloor();
  const fs::path before = root_ / "before.dxf", after = root_ / "after.dxf";
  ASSERT_EQ(db().saveAs(before), cad::Status::Ok);
  RebuildAllGjTypes();
  ASSERT_EQ(db().saveAs(after), cad::Status::Ok);
  std::string out;
  // The script under the source tree compares the two saved drawings and prints a keyword for each
  // check that passes. Stderr is merged into the output so that a failure shows the script's own
  // text, and a nonzero exit fails the test with that output.
  const std::string cmd = "/usr/bin/python3 '" + std::string(KIV_SOURCE_DIR) + "/tests/module/layout/rebuild_dxf.py' '" +
                          before.string() + "' '" + after.string() + "' 2>&1";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;
  }
  for (const char* word : {"same-primaries", "same-decorations", "fresh-decorations", "owner-ok"})
    EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
}

// The floor-table writer's primary marking, held back for the rebuild that
// follows it, leaves the drawing as marking first would, and one undo step
// takes either back to the drawing as it was, byte for byte. The floor: runs
// made again (one with attribute lines of its own), a riser that cannot be,
// a run whose number the definition cannot draw, conduits and valves.
TEST_F(RebuildTest, HeldPrimaryMarkingLeavesTheDrawingAsMarkingFirst) {
  layFloor();
  // A vertical pipe whose two special elevations are both set to 3000, so it becomes the flat
  // riser the description names.
  const cad::ObjectId flat = pipe(L"J1", {7000, 0, 3000}, {7000, 0, 3500}, 1);
  const double z = 3000;
  ASSERT_TRUE(SetGjSpecial(nullptr, nullptr, flat, &z, &z));
  // J9 has no row on the floor table, so this is the run whose number cannot be drawn.
  const cad::ObjectId undrawable = pipe(L"J9", {0, -2000, 0}, {3000, -2000, 0});
  StringArray extra{L"管径=50"};
  SetXdataLines(undrawable, kXdataAttrs, extra, nullptr);

  const fs::path table = project() / u8"1层.DB", tableBefore = root_ / "table-before.db";
  // Each pass starts from the same floor table, because WriteAllGjToFloorTables writes into it.
  fs::copy_file(table, tableBefore);
  auto bytes = [&](const char* name) {
    const fs::path file = root_ / name;
    EXPECT_EQ(db().saveAs(file), cad::Status::Ok);
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes("before.dxf");
  std::map<bool, std::string> rebuilt;
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "marked first");
    fs::copy_file(tableBefore, table, fs::copy_options::overwrite_existing);
    cad::beginUndoStep(db(), L"rebuild");
    {
      std::optional<HeldPrimaryMarks> marks;
      if (held) marks.emplace();
      WriteAllGjToFloorTables();
      RebuildAllGjTypes();
    }
    ASSERT_TRUE(cad::endUndoStep(db()));
    rebuilt[held] = bytes(held ? "held.dxf" : "marked.dxf");
    EXPECT_TRUE(alive(flat));
    // The flat riser survives both passes with its handle and the 主键 line as its only attribute
    // lines.
    EXPECT_EQ(attrsOf(flat), (StringArray{GetHandleText(flat), L"主键"}));
    ASSERT_EQ(cad::undoNewestStep(db()), cad::Status::Ok);
    // Undoing the one step must restore the drawing's saved bytes exactly, in both passes.
    EXPECT_EQ(bytes("undone.dxf"), before);
  }
  EXPECT_NE(rebuilt[false], before);
  // The held pass must save the same bytes as the pass that marked first, while both must differ
  // from the drawing before.
  EXPECT_EQ(rebuilt[true], rebuilt[false]);
}

// Whatever types the drawing has, the rebuild of every type leaves the
// current definitions those of the last linear and point types of its order,
// as loaded from the floor.
TEST_F(RebuildTest, RebuildOfAllEndsWithTheDefinitionsOfTheLastTypesOfItsOrder) {
  // Walks the order once; the last type handled by the point or coil routine becomes lastPoint,
  // and every other last type becomes lastLinear.
  size_t count = 0;
  const GjRebuildGroup* order = GjRebuildOrder(count);
  std::wstring lastLinear, lastPoint;
  for (size_t i = 0; i < count; ++i) {
    StringArray types;
    SplitToArray(order[i].types, L",", types);
    for (const std::wstring& t : types) {
      const GjRebuildFn fn = FindGjRebuild(t);
      (fn == &RebuildPointGjs || fn == &RebuildCoilGj ? lastPoint : lastLinear) = t;
    }
  }
  auto fields = [](const CurrentGj& gj) {
    return std::make_tuple(gj.name, gj.params, gj.coordFormulas, gj.coords, gj.colour, gj.labelColour);
  };
  // The empty-drawing pass shows that the end definitions do not depend on which types are
  // present.
  for (bool laid : {false, true}) {
    SCOPED_TRACE(laid ? "a floor of components" : "an empty drawing");
    if (laid) layFloor();
    // Both definitions are reset so that whatever they hold after the rebuild came from the
    // rebuild.
    g_curLineGj = CurrentGj{};
    g_curPointGj = CurrentGj{};
    RebuildAllGjTypes();
    const CurrentGj line = g_curLineGj, point = g_curPointGj;
    // Loading the expected types by name yields the reference definitions to compare with the ones
    // the rebuild left.
    LoadGjDefineByName(lastLinear, true);
    LoadPointGjByName(lastPoint, L"", true);
    EXPECT_EQ(fields(line), fields(g_curLineGj));
    EXPECT_EQ(fields(point), fields(g_curPointGj));
  }
}

TEST_F(RebuildTest, RebuildOfOneNumberLeavesTheOtherNumbers) {
  const cad::ObjectId g1 = conduit(L"G1", {0, 0, 0}, {2000, 0, 0});
  const cad::ObjectId g2 = conduit(L"G2", {0, 500, 0}, {2000, 500, 0});
  const auto g1Labels = decorationsOf(g1), g2Labels = decorationsOf(g2);
  ASSERT_EQ(g1Labels.size(), 1u);
  // Only G1's single label is replaced by a new one; G2 keeps its exact decoration ids.
  ASSERT_TRUE(RebuildGjByType(L"导管", L"G1", {}));
  EXPECT_FALSE(alive(g1Labels[0]));
  EXPECT_EQ(decorationsOf(g1).size(), 1u);
  EXPECT_EQ(decorationsOf(g2), g2Labels);
}

TEST_F(RebuildTest, ConduitsKeepTheirEntitiesAndCopiesBecomeComponentsOfTheirOwn) {
  const cad::ObjectId g1 = conduit(L"G1", {0, 0, 0}, {2000, 0, 0});
  // A host copy: its first attribute line still names the original.
  cad::ObjectId copy;
  CreateLinearGjEntity(copy, L"导管", L"G1", {0, 800, 0}, {2000, 800, 0}, 0, 0);
  ClearXdata(copy, kXdataAttrs);
  // The copy's first line carries the original's handle. After the rebuild it must carry its own
  // handle and keep 根数=3, so it owns its own label.
  StringArray copied{GetHandleText(g1), L"主键", L"根数=3"};
  SetXdataLines(copy, kXdataAttrs, copied, nullptr);
  // Drawn by hand on the label layer.
  const cad::ObjectId stray = AddLine({0, 0, 0}, {10, 10, 0}, L"导管名", nullptr);

  ASSERT_TRUE(RebuildGjByType(L"导管", L"", {}));
  EXPECT_TRUE(alive(g1));
  EXPECT_TRUE(alive(copy));
  // A line on the label layer with no owner is erased by the rebuild.
  EXPECT_FALSE(alive(stray));
  EXPECT_EQ(attrsOf(copy), (StringArray{GetHandleText(copy), L"主键", L"根数=3"}));
  EXPECT_EQ(decorationsOf(g1).size(), 1u);
  EXPECT_EQ(decorationsOf(copy).size(), 1u);
  EXPECT_EQ(g_checkGjOverlap, 1);
}

TEST_F(RebuildTest, ListedComponentsTakeTheirOldDecorationsAlong) {
  // A pipe remade by its callbacks, a valve redrawn in place.
  const cad::ObjectId p1 = pipe(L"J1", {0, 0, 0}, {3000, 0, 0});
  const cad::ObjectId p2 = pipe(L"J1", {0, 1000, 0}, {3000, 1000, 0});
  const cad::ObjectId v1 = valve(L"F1", {500, 2000, 0});
  const cad::ObjectId v2 = valve(L"F1", {2500, 2000, 0});
  const auto p2Labels = decorationsOf(p2), v2Labels = decorationsOf(v2), v1Labels = decorationsOf(v1);
  ASSERT_EQ(decorationsOf(p1).size(), 1u);

  // Listing an id in the third argument sends its decorations along with it: p1 is remade, yet
  // there are still 2 pipes and 2 labels, and p2's labels keep their ids.
  ASSERT_TRUE(RebuildGjByType(L"给水管", L"", {p1}));
  ASSERT_TRUE(RebuildGjByType(L"阀门", L"", {v1}));
  EXPECT_EQ(onLayer(L"给水管").size(), 2u);
  EXPECT_EQ(onLayer(L"给水管名").size(), 2u);
  EXPECT_EQ(decorationsOf(p2), p2Labels);
  EXPECT_EQ(decorationsOf(v2), v2Labels);
  for (cad::ObjectId id : v1Labels) EXPECT_FALSE(alive(id));
  EXPECT_EQ(decorationsOf(v1).size(), v1Labels.size());
  expectDecorationsOwned();
}

TEST_F(RebuildTest, RemadePipesKeepTheirOwnData) {
  const cad::ObjectId p = pipe(L"J1", {0, 0, 0}, {3000, 0, 0});
  StringArray extra{L"根数=2"}, own{L"管径=32"}, foreign{L"来源=导入"};
  SetXdataLines(p, kXdataAttrs, extra, nullptr);
  SetXdataLines(p, kXdataExternalGj, own, nullptr);
  SetXdataLines(p, L"外部", foreign, nullptr);
  const std::wstring before = dataOf(p);
  ASSERT_TRUE(RebuildGjByType(L"给水管", L"", {}));
  const auto pipes = onLayer(L"给水管");
  ASSERT_EQ(pipes.size(), 1u);
  // The pipe is remade as a new entity, yet its data, apart from the handle line, is unchanged,
  // and its first attribute line names the new handle.
  EXPECT_NE(pipes[0], p);
  EXPECT_EQ(dataOf(pipes[0]), before);
  EXPECT_EQ(attrsOf(pipes[0]), (StringArray{GetHandleText(pipes[0]), L"主键", L"根数=2"}));
}

TEST_F(RebuildTest, RunsOfAlternatingNumbersAreEachRemadeWithTheirOwn) {
  // Adds a J2 row beside J1 so that both numbers can be drawn.
  makeTable(project() / u8"1层.DB", std::string(rebuildtest::kFloor1) + "给水管\tJ2\t管道\t管径=32\t\n");
  // The numbers alternate J1, J2, J2, J1, J2 at y 0 to 4000; geometry is the key used to recover
  // which number each remade pipe had.
  const wchar_t* const numbers[] = {L"J1", L"J2", L"J2", L"J1", L"J2"};
  std::map<std::wstring, std::wstring> laid;  // geometry -> number
  for (int i = 0; i < 5; ++i) {
    const cad::ObjectId id = pipe(numbers[i], {0, 1000.0 * i, 0}, {2000, 1000.0 * i, 0});
    laid[geometryOf(id)] = numbers[i];
  }
  RebuildAllGjTypes();
  const auto pipes = onLayer(L"给水管");
  ASSERT_EQ(pipes.size(), 5u);
  for (cad::ObjectId id : pipes) {
    EXPECT_EQ(GetGjNumber(id), laid[geometryOf(id)]) << geometryOf(id);
    const auto labels = decorationsOf(id);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(textOf(labels[0]), laid[geometryOf(id)]);
    EXPECT_EQ(GetGjNumber(labels[0]), laid[geometryOf(id)]);
  }
}

TEST_F(RebuildTest, ComponentsTheDefinitionCannotDrawAreLeftWithAMessage) {
  const cad::ObjectId good = valve(L"F1", {500, 500, 0});
  const cad::ObjectId noNumber = valve(L"F9", {1500, 500, 0});  // no row on the floor
  const cad::ObjectId bad = valve(L"F2", {2500, 500, 0});       // its width is no number
  const cad::ObjectId noPipe = pipe(L"J9", {0, 0, 0}, {3000, 0, 0});
  const auto goodLabels = decorationsOf(good), noNumberLabels = decorationsOf(noNumber),
             badLabels = decorationsOf(bad), noPipeLabels = decorationsOf(noPipe);
  const size_t mark = ed::transcriptMark();
  RebuildAllGjTypes();
  const std::wstring said = ed::transcriptSince(mark);
  // Each undrawable component produces a message, and its entities and labels stay untouched; only
  // the valve whose number can be drawn, F1, gets new labels.
  EXPECT_NE(said.find(L"阀门 F9 在构件表中没有定义"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"阀门 F2 的截面坐标"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"给水管 J9 在构件表中没有定义"), std::wstring::npos) << said;
  EXPECT_TRUE(alive(noPipe));
  EXPECT_EQ(decorationsOf(noNumber), noNumberLabels);
  EXPECT_EQ(decorationsOf(bad), badLabels);
  EXPECT_EQ(decorationsOf(noPipe), noPipeLabels);
  for (cad::ObjectId id : goodLabels) EXPECT_FALSE(alive(id));
  EXPECT_EQ(decorationsOf(good).size(), goodLabels.size());
}

// A number is judged once, by its first primary entity, yet every entity of
// it goes by that judgement: a decoration that comes before any primary of
// its number as well as a second primary.
TEST_F(RebuildTest, AnUndrawableNumberIsSaidOnceAndLeavesEveryEntityOfIt) {
  // A J9 label laid before any J9 pipe, to show it follows the judgement made later on the first
  // primary.
  const cad::ObjectId early = AddLine({0, 1000, 0}, {500, 1000, 0}, L"给水管名", nullptr);
  ASSERT_TRUE(SetGjXdata(early, L"J9", L"1F", nullptr));
  const cad::ObjectId first = pipe(L"J9", {0, 0, 0}, {3000, 0, 0});
  const cad::ObjectId second = pipe(L"J9", {0, -2000, 0}, {3000, -2000, 0});
  const cad::ObjectId good = pipe(L"J1", {0, 2000, 0}, {3000, 2000, 0});
  const auto firstLabels = decorationsOf(first), secondLabels = decorationsOf(second);
  const size_t mark = ed::transcriptMark();
  RebuildAllGjTypes();
  const std::wstring said = ed::transcriptSince(mark);
  const std::wstring message = L"给水管 J9 在构件表中没有定义";
  const size_t at = said.find(message);
  EXPECT_NE(at, std::wstring::npos) << said;
  // A search starting one character past the first hit must find no second copy of the message.
  EXPECT_EQ(said.find(message, at + 1), std::wstring::npos) << said;
  for (cad::ObjectId id : {early, first, second}) EXPECT_TRUE(alive(id));
  EXPECT_EQ(decorationsOf(first), firstLabels);
  EXPECT_EQ(decorationsOf(second), secondLabels);
  // The J1 pipe is remade as a new entity, so its old id is gone.
  EXPECT_FALSE(alive(good));
}

TEST_F(RebuildTest, WhatCannotBeMadeAgainIsNamedAndLeft) {
  // A run drawn on the valve layer with a valve's number, a flat riser (its
  // two elevations the same: the create routine makes nothing of it) and a
  // primary line on a conduit layer.
  cad::ObjectId stray;
  // A linear entity made on the valve type, which the valve rebuild cannot make again.
  CreateLinearGjEntity(stray, L"阀门", L"F1", {0, 3000, 0}, {1000, 3000, 0}, 0, 0);
  const cad::ObjectId riser = pipe(L"J1", {5000, 0, 3000}, {5000, 0, 3500}, 1);
  {
    const double z = 3000;
    ASSERT_TRUE(SetGjSpecial(nullptr, nullptr, riser, &z, &z));
  }
  const cad::ObjectId line = AddLine({0, 5000, 0}, {800, 5000, 0}, L"导管", nullptr);
  StampGjPrimary(line, L"G1");
  ASSERT_FALSE(stray.isNull());
  const size_t mark = ed::transcriptMark();
  RebuildAllGjTypes();
  const std::wstring said = ed::transcriptSince(mark);
  for (cad::ObjectId id : {stray, riser, line}) {
    EXPECT_TRUE(alive(id));
    // Each entity left in place is named by its handle in the message.
    EXPECT_NE(said.find(L"(句柄 " + GetHandleText(id) + L")无法重建,已原样保留"), std::wstring::npos) << said;
  }
  EXPECT_NE(said.find(L"阀门 F1 的实体"), std::wstring::npos) << said;
}

TEST_F(RebuildTest, AFigureSharedByManyComponentsIsDrawnOncePerRebuild) {
  std::vector<cad::ObjectId> valves;
  for (int i = 0; i < 5; ++i) valves.push_back(valve(L"F1", {1000.0 * i, 0, 0}));
  const std::wstring block = blockOf(valves[0]);
  auto count = [&](bool skipErased) {
    // skipErased selects between live entities only and all entities, erased ones included, in the
    // figure's block.
    cad::ObjectPtr<cad::BlockRecord> b(db().blockId(block), cad::OpenMode::ForRead);
    return b ? b->entityIds(skipErased).size() : 0u;
  };
  const size_t live = count(true), all = count(false);
  ASSERT_GT(live, 0u);
  ASSERT_TRUE(RebuildGjByType(L"阀门", L"", {}));
  EXPECT_EQ(count(true), live);
  // One new copy of the figure, the old one erased: not one per valve.
  EXPECT_EQ(count(false), all + live);
  for (cad::ObjectId v : valves) EXPECT_EQ(blockOf(v), block);
}

// The 3D refresh of what a rebuild made or kept.
std::vector<std::pair<std::wstring, size_t>> g_refreshes;
// Records the type and the number of ids for each refresh call; counts are summed per type
// afterwards.
void recordRefresh(const std::wstring& type, const cad::ObjectIdArray& ids, cad::Database*) {
  g_refreshes.emplace_back(type, ids.size());
}

TEST_F(RebuildTest, EveryFamilyRefreshesTheTwinsOfWhatItRebuilt) {
  GjSeams fakes = Seams();
  fakes.refreshSolid3dOfType = &recordRefresh;
  ScopedGjSeams scoped(fakes);
  layFloor();
  g_refreshes.clear();
  RebuildAllGjTypes();
  std::map<std::wstring, size_t> byType;
  for (auto& [type, n] : g_refreshes) byType[type] += n;
  // Matches the floor laid: 3 pipes, 2 conduits, 2 valves and 2 coils.
  EXPECT_EQ(byType[L"给水管"], 3u);
  EXPECT_EQ(byType[L"导管"], 2u);
  EXPECT_EQ(byType[L"阀门"], 2u);
  EXPECT_EQ(byType[L"地暖盘管"], 2u);
}

TEST_F(RebuildTest, TheInstalledSeamsRunTheRebuild) {
  ScopedGjSeams scoped(DefaultGjSeams());
  // After installation, the seams route rebuild calls to the rebuild code. A type that is not
  // rebuilt, 轴网, returns false, while rebuilding every type returns true.
  InstallRebuildSeams();
  const cad::ObjectId v = valve(L"F1", {500, 500, 0});
  const auto labels = decorationsOf(v);
  EXPECT_TRUE(Seams().rebuildGjByType(L"阀门", L"", {}));
  for (cad::ObjectId id : labels) EXPECT_FALSE(alive(id));
  EXPECT_FALSE(Seams().rebuildGjByType(L"轴网", L"", {}));
  EXPECT_TRUE(Seams().rebuildAllGjTypes());
}

}  // namespace
