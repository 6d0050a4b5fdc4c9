// A sandbox floor for the coil and rebuild tests: a library and a first
// floor with coils, valves, conduits and pipes, the host combos, and readers
// of what a command left in the drawing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/linear_entities.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/input.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/saved_globals.h"

namespace rebuildtest {

using geom::Point3d;

// The library table: a tab-separated header whose first two fields carry a type and width, then
// one row per component type giving category, name, layer and colour entries; the coil row lists
// two entries, one for its own layer and one for its name layer.
inline const char* const kLibrary =
    "构件分类:ftString:50\t构件名称:ftString:50\t图层\t颜色\n"
    "水暖设备\t地暖盘管\t地暖盘管\t地暖盘管=32767\\r\\n地暖盘管名=255\n"
    "管道附件\t阀门\t阀门\t阀门=65280\n"
    "管线\t导管\t导管\t导管=255\n"
    "管道\t给水管\t给水管\t给水管=16711680\n";
// One floor, 1层, with height 3000 and elevation 0; the tests that read floor levels get them from
// this row.
inline const char* const kFloors =
    "楼层:ftString:50\t层高:ftString:20\t标高:ftString:20\n"
    "1层\t3000\t0\n";
// DN2's base elevation and F2's section width are no numbers; G1's section
// is 20 wide.
inline const char* const kFloor1 =
    "构件名称:ftString:50\t编号:ftString:50\t构件分类:ftString:50\t参数\t坐标\n"
    "地暖盘管\tDN1\t水暖设备\t底标高=50\t\n"
    "地暖盘管\tDN2\t水暖设备\t底标高=abc\t\n"
    "阀门\tF1\t管道附件\t图形=阀门\t-60,-40|60,-40|60,40\n"
    "阀门\tF2\t管道附件\t图形=阀门\\r\\n宽=abc\t-宽/2,0|宽/2,0\n"
    "导管\tG1\t管线\t管径=20\t0,0|20,0\n"
    "导管\tG2\t管线\t管径=32\t0,0|32,0\n"
    "给水管\tJ1\t管道\t管径=25\t\n";

// Each test gets freshly written tables and reset current definitions, so a table one test
// rewrites, or a definition it loads, does not carry into the next.
class RebuildSandbox : public kivtest::ProjectSandbox {
 protected:
  void SetUp() override {
    ProjectSandbox::SetUp();
    // When the base sandbox skipped the test, nothing is written and no host call is made.
    if (IsSkipped()) return;
    makeTable(suiteSystem() / u8"构件库.DB", kLibrary);
    makeTable(project() / "007.DB", kFloors);
    makeTable(project() / u8"1层.DB", kFloor1);
    // Cleared so that no definition loaded by an earlier test is still current when this one
    // starts.
    g_curPointGj = CurrentGj{};
    g_curLineGj = CurrentGj{};
    // Overlap checking is switched on here; the rebuild tests later expect it to be back at 1
    // after a rebuild.
    g_checkGjOverlap = 1;
    show(L"地暖盘管", L"DN1");
    LoadCurFloorLevels();
  }
  void TearDown() override {
    // Drops input tokens a test queued but no command consumed, before the base teardown runs.
    ed::inputQueue().clear();
    ProjectSandbox::TearDown();
  }

  void show(const std::wstring& name, const std::wstring& number) {
    // The host's combo setter is looked up by name on every call; a failed ASSERT here returns
    // from this helper only, and the test itself goes on.
    auto set = os::findFunction<KivPelk_SetCombo_W_fn>(g_hostWindowLib, "KivPelk_SetCombo_W");
    ASSERT_NE(set, nullptr);
    set(L"楼层", L"1层");
    set(L"构件", name.c_str());
    set(L"编号", number.c_str());
  }
  // The value the user types into the open elevation window.
  void typeInWindow(double v) {
    os::findFunction<KivPelk_SetPalette_fn>(g_hostWindowLib, "KivPelk_SetPalette")(v, 0, 0, 1);
  }
  bool windowOpen() {
    double v[3] = {};
    // A nonzero return from the palette reader is taken as the window being open; the three values
    // it reads are discarded.
    return os::findFunction<KivPelk_GetPalette_fn>(g_hostWindowLib, "KivPelk_GetPalette")(v) != 0;
  }
  static void escape() { push(ed::TokenKind::Escape); }

  static cad::Database& db() { return *ed::curDatabase(); }
  // Scans every model-space entity and opens each for reading; an id that does not open is skipped
  // rather than compared.
  static std::vector<cad::ObjectId> onLayer(const std::wstring& layer) {
    std::vector<cad::ObjectId> out;
    for (cad::ObjectId id : db().modelSpaceEntities()) {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      if (e && e->layer() == layer) out.push_back(id);
    }
    return out;
  }
  static int entityCount() { return int(db().modelSpaceEntities().size()); }
  static StringArray xdata(cad::ObjectId id, const std::wstring& app) {
    StringArray lines;
    GetXdataLines(id, app, lines);
    return lines;
  }
  static StringArray attrsOf(cad::ObjectId id) { return xdata(id, kXdataAttrs); }
  // Both vertex readers call GetEntityVertices, and each keeps only one of the two lists it fills.
  static std::vector<Point3d> vertices(cad::ObjectId id) {
    PointList pts;
    BulgeList bulges;
    GetEntityVertices(id, pts, bulges);
    return pts;
  }
  static BulgeList bulgesOf(cad::ObjectId id) {
    PointList pts;
    BulgeList bulges;
    GetEntityVertices(id, pts, bulges);
    return bulges;
  }
  // A block reference gives its position; failing that, a text gives its alignment point; anything
  // else gives the default point.
  static Point3d positionOf(cad::ObjectId id) {
    cad::ObjectPtr<cad::BlockReference> r(id, cad::OpenMode::ForRead);
    if (r) return r->position();
    cad::ObjectPtr<cad::Text> t(id, cad::OpenMode::ForRead);
    return t ? t->alignmentPoint() : Point3d();
  }
  static std::wstring textOf(cad::ObjectId id) {
    cad::ObjectPtr<cad::Text> t(id, cad::OpenMode::ForRead);
    return t ? t->textString() : L"";
  }
  static std::wstring blockOf(cad::ObjectId id) {
    cad::ObjectPtr<cad::BlockReference> r(id, cad::OpenMode::ForRead);
    return r ? r->blockName() : L"";
  }
  // True only when the id opens for reading as an entity; the tests use a false result to tell
  // that a decoration was erased.
  static bool alive(cad::ObjectId id) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    return bool(e);
  }

  // A component's data as a rebuild must keep it: layer, number, every
  // application but the handle in the first attribute line.
  static std::wstring dataOf(cad::ObjectId id) {
    // The attribute application loses everything before its first "\r\n", which is the handle
    // line, so "1A2\r\n主键" becomes "\r\n主键". With no line break, find returns npos, min clamps it
    // to the size, and the value becomes empty. The map sorts by application name so reading order
    // does not matter. The result reads "layer|app:value|app:value".
    StringArray apps, values;
    ReadAllXdata(id, apps, values);
    std::map<std::wstring, std::wstring> sorted;
    for (size_t i = 0; i < apps.size(); ++i) {
      std::wstring v = values[i];
      if (apps[i] == kXdataAttrs) v = v.substr(std::min(v.size(), v.find(L"\r\n")));
      sorted[apps[i]] = v;
    }
    std::wstring layer;
    GetEntityLayer(id, layer);
    std::wstring out = layer;
    for (auto& [app, v] : sorted) out += L"|" + app + L":" + v;
    return out;
  }

  // Built as a member, so it captures these four globals when the fixture is constructed, before
  // SetUp overwrites them.
  kivtest::SavedGlobals globals_{g_checkGjOverlap, g_floorHeight, g_curPointGj, g_curLineGj};
};

}  // namespace rebuildtest
