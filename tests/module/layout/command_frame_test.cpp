// The layout command frame over every row of the layout command table: the
// combos afterwards, the lay window's calls, the stored pair and the engine
// with its arguments, with recording engines; then the frame's own cases
// (start elevations, no number, bad parameters, the tray pair, the run loop,
// Escape and errors with the real engine).
#include "module/layout/command_frame.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "module/layout/layout_commands.h"
#include "module/layout/run_callbacks.h"
#include "module/model/input_hooks.h"
#include "module/model/project_tables.h"
#include "module/model/scope_guards.h"
#include "module/model/seams.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/ui/wnd.h"
#include "tests/module/shell/project_fixture.h"
#include "tests/support/saved_globals.h"

namespace {

using kivtest::ProjectSandbox;

const std::wstring kAcc = L"\n选择需要布置附件的管道:";

// The category table the support rows expand while the rows run.
const std::map<std::wstring, std::wstring> kFakeCategories = {
    {L"管道", L"给水管,污水管"}, {L"风管", L"送风管"}, {L"水管", L"热供水管,冷供水管"}};

// What a row should do by the frame's rules (command_frame.h): the recorded
// engine call ("" for none; "points@z" is the draw engine with the lay
// window opened at z, every default type's number N1 having 底标高=1200) and
// the pair it stores.
std::wstring engineOf(const LayoutCommandRow& r) {
  const std::wstring text = r.text, pick = r.pickList;
  switch (r.form) {
    // Only the start elevation decides the draw-by-points string. Zero rows open the lay window at
    // 0; every other row opens at the 1200 that SetUp gives each type's number N1 as its 底标高.
    case LayoutForm::DrawByPoints: return r.elevation == StartElevation::Zero ? L"points@0" : L"points@1200";
    case LayoutForm::Vertical: return L"vertical";
    case LayoutForm::FromLines: return L"lines";
    // Each string here has the same shape the matching recording fake pushes. For example, a
    // PointOnPipe row with text T and pick list P gives onPipe(T|P), which is exactly what
    // FakeOnPipe(T, P) records, so the test can compare the two with plain string equality.
    case LayoutForm::Connect: return L"connect(" + pick + L")";
    case LayoutForm::SinglePoint: return L"point";
    case LayoutForm::PointOnPipe: return L"onPipe(" + text + L"|" + pick + L")";
    case LayoutForm::Rectangle: return L"rect(" + text + L")";
    case LayoutForm::Fan: return L"fan(" + text + L")";
    case LayoutForm::AlongLine: return L"line(" + text + L")";
    // A support row's pick list must be exactly one key of kFakeCategories, and the expectation is
    // that key's expanded type list with an empty prompt after the bar. at() throws on any other
    // pick list, so a new support row needs a matching entry in kFakeCategories.
    case LayoutForm::SupportsAlongPipes: return L"supports(" + kFakeCategories.at(pick) + L"|)";
    case LayoutForm::SideOpening: return L"side()";
    case LayoutForm::SideOpeningsOnDuct: return L"sideOnDuct(" + text + L"|" + pick + L")";
    // These forms call none of the recorded engines, so they fall through to the empty string.
    case LayoutForm::CombosOnly:
    case LayoutForm::Nothing:
    case LayoutForm::OwnHandler: break;
  }
  return L"";
}
// The pair's name, as pairNamed() knows it: only the linear forms store one;
// the tray rows store the bridge pair while the combo shows 桥架.
std::wstring pairOf(const LayoutCommandRow& r) {
  // Only these four linear forms are expected to store a pair. Every other form expects none,
  // whatever its r.pair says.
  const std::set<LayoutForm> storing{LayoutForm::DrawByPoints, LayoutForm::Vertical, LayoutForm::FromLines,
                                     LayoutForm::Connect};
  if (!storing.count(r.form)) return L"";
  // Maps each pair kind to the key pairNamed() takes. TrayOrBridge maps to bridge because the tray
  // rows show 桥架 in the combo, and the tray test stores the bridge pair for it. None maps to the
  // empty key.
  static const std::map<GjPairKind, std::wstring> names = {
      {GjPairKind::None, L""},       {GjPairKind::Pipe, L"pipe"},   {GjPairKind::Run, L"run"},
      {GjPairKind::Cable, L"cable"}, {GjPairKind::Band, L"band"},   {GjPairKind::Tray, L"tray"},
      {GjPairKind::Bridge, L"bridge"}, {GjPairKind::CableTrench, L"trench"}, {GjPairKind::Duct, L"duct"},
      {GjPairKind::Groove, L"groove"}, {GjPairKind::TrayOrBridge, L"bridge"}};
  return names.at(r.pair);
}

// Hand-checked rows, one or more of every form, with the type lists spelled
// out: the command, its types and default type, the engine call and pair.
struct Expect {
  // One hand-written expectation: the command's name, its comma-separated type list, its default
  // type, and the engine string and pair name in the forms engineOf() and pairOf() produce.
  std::wstring command, types, defaultType, engine, pair;
};
// Type lists that several rows share. They are spelled out here so that the table's lists are
// compared against fixed text.
const std::wstring kPlumbing = L"给水管,热给水管,热回水管,污水管,废水管,雨水管,中水管,消防管,喷淋管,其它管道";
const std::wstring kWires = L"照明导线,动力导线,消防导线,其它导线,导管,线槽,导线·导管";
const std::wstring kDucts = L"送风管,新风管,回风管,排风管,除尘排烟管,其它风管,柔性风管";
const std::wstring kOpenings = L"送风口,新风口,回风口,排风口,排烟口,其它风口";
// Built once on first use and returned by reference. The rows and strings are compared field by
// field against the real command table in TheHandCheckedRowsHoldTheirListsAndRunTheirEngines.
const std::vector<Expect>& handChecked() {
  static const std::vector<Expect> e = {
      {L"LayPipe", kPlumbing, L"给水管", L"points@0", L"pipe"},
      {L"ServicePipe", L"给水管,热给水管,热回水管,消防管,喷淋管,其它管道", L"给水管",
       L"connect(喷淋头,普通水嘴,冷热水嘴,浴盆,洗脸盆,淋浴器,大便器,小便器,其它卫生器具,给排水设备,消防设备,其它设备)",
       L"pipe"},
      {L"DrainPipe", L"污水管,废水管,雨水管,中水管", L"污水管",
       L"connect(浴盆,洗脸盆,洗手盆,淋浴器,大便器,小便器,水箱,其它卫生器具)", L"pipe"},
      {L"LineToPipe", L"给水管,热给水管,热回水管,污水管,废水管,雨水管,中水管,消防管,喷淋管,软管道,其它管道", L"给水管",
       L"lines", L"pipe"},
      {L"MultiPipe", kPlumbing, L"给水管", L"", L""},
      {L"GPS_Acc", L"阀门,法兰,普通水嘴,冷热水嘴,喷头,排水附件,管道套管,管道仪器,管道补偿器", L"阀门", L"point", L""},
      {L"Faucet", L"普通水嘴,冷热水嘴", L"普通水嘴", L"onPipe(" + kAcc + L"|给水管,热给水管,热回水管,其它管道)", L""},
      {L"DrainAcc", L"排水附件", L"排水附件", L"onPipe(" + kAcc + L"|污水管,废水管,雨水管,中水管,其它管道)", L""},
      {L"ShowerRect", L"喷淋头", L"喷淋头", L"rect(矩形布喷头)", L""},
      {L"SanitaryEquip", L"浴盆,洗脸盆,淋浴器,大便器,小便器,其它卫生器具", L"浴盆", L"point", L""},
      {L"PipeSupport_Sel", L"管道支架", L"管道支架", L"supports(给水管,污水管|)", L""},
      {L"PipeGroove", L"管道沟槽", L"管道沟槽", L"points@0", L"groove"},
      {L"LayPipeLine", kWires, L"照明导线", L"points@1200", L"run"},
      {L"PipeLine_Sel", kWires, L"导线·导管", L"connect()", L"run"},
      {L"LineToPL", L"照明导线,动力导线,消防导线,其它导线,导管,线槽,软导管,导线·导管", L"照明导线", L"lines", L"run"},
      {L"BreakPipeLine", L"", L"", L"", L""},
      {L"Light", L"点状灯具,块状灯具,应急灯,其它电器具", L"点状灯具", L"point", L""},
      {L"LightSector", L"点状灯具,块状灯具,应急灯", L"点状灯具", L"fan(扇形布灯具)", L""},
      {L"Switch", L"开关,其它电器具", L"开关", L"point", L""},
      {L"DistriBox_Sel", L"配电箱,配电柜,配电盘", L"配电箱", L"onPipe(\n选择需要布置箱柜的管线:|" + kWires + L")", L""},
      {L"Bridge_Vert", L"桥架,托盘,组合式桥架", L"桥架", L"vertical", L"bridge"},
      {L"BridgeRotate", L"", L"", L"", L""},
      {L"Cable_Sel", L"电缆", L"电缆", L"connect()", L"cable"},
      {L"LightningBand", L"避雷带", L"避雷带", L"points@1200", L"band"},
      {L"EarthBus_Hor", L"接地母线", L"接地母线", L"points@1200", L"pipe"},
      {L"CableGroove", L"电缆沟槽", L"电缆沟槽", L"points@1200", L"trench"},
      {L"DQ_Support_Auto", L"电气支架", L"电气支架", L"line(选择要布置的管线)", L""},
      {L"LayWaterPipe", L"热供水管,热回水管(暖通),冷供水管,冷回水管,冷却水管,凝结水管,其它水管", L"热供水管",
       L"points@1200", L"pipe"},
      {L"ThroughWP", L"热供水管,热回水管(暖通),冷供水管,冷回水管,冷却水管,凝结水管,其它水管", L"热供水管", L"", L""},
      {L"LayAirDuct", kDucts, L"送风管", L"points@1200", L"duct"},
      {L"OpenningSector", kOpenings, L"送风口", L"fan(平布风口)", L""},
      {L"OpeningSide", kOpenings, L"送风口", L"side()", L""},
      {L"SideOnLine", kOpenings, L"送风口", L"sideOnDuct(\n选择要布置的管线：|" + kDucts + L")", L""},
      {L"Ventilate", L"空调机组,风机盘管,通风机,除尘设备,其它风设备", L"空调机组", L"point", L""},
      {L"OtherComponent", L"静压箱,消声器,过滤器", L"静压箱", L"onPipe(" + kAcc + L"|" + kDucts + L")", L""},
      {L"WaterHeatingE", L"冷水机组,锅炉,水泵,冷却塔,暖风机,其它暖设备", L"冷水机组", L"point", L""},
      {L"Coil", L"地暖盘管", L"地暖盘管", L"", L""},
      {L"NT_Valve", L"水阀,水法兰", L"水阀",
       L"onPipe(" + kAcc + L"|热供水管,热回水管(暖通),冷供水管,冷回水管,冷却水管,凝结水管,其它水管)", L""},
      {L"NT_Support", L"风管支架,水管支架", L"风管支架", L"point", L""},
      {L"PipeRack_Sel", L"水管支架", L"水管支架", L"supports(热供水管,冷供水管|)", L""},
      {L"NT_Groove", L"暖通管道沟槽", L"暖通管道沟槽", L"points@1200", L"groove"},
  };
  return e;
}

// Turns a name from pairOf() into the creator and decorator the frame is expected to leave in
// g_createGjCb and g_decorateGjCb. The empty name gives a value-initialised pair. band and trench
// take their creator and decorator from different families.
GjPair pairNamed(const std::wstring& name) {
  static const std::map<std::wstring, GjPair> pairs = {
      {L"", {}},
      {L"pipe", {&CreatePipeGj, &DecoratePipeGj}},
      {L"run", {&CreatePipeLineGj, &DecoratePipeLineGj}},
      {L"cable", {&CreateCableGj, &DecorateCableGj}},
      {L"band", {&CreatePipeGj, &DecorateCableGj}},
      {L"tray", {&CreateTrayGj, &DecorateTrayGj}},
      {L"bridge", {&CreateBridgeGj, &DecorateBridgeGj}},
      {L"trench", {&CreateGrooveGj, &DecorateTrayGj}},
      {L"duct", {&CreateDuctGj, &DecorateDuctGj}},
      {L"groove", {&CreateGrooveGj, &DecorateGrooveGj}},
  };
  // at() throws on a name not listed above, so a misspelt expectation fails loudly.
  return pairs.at(name);
}

// --- recording engines --------------------------------------------------------

std::vector<std::wstring>& calls() {
  // One call log shared by every fake, kept in a function-local static. Each test clears it before
  // the command it checks.
  static std::vector<std::wstring> c;
  return c;
}
// How many more times the draw engine answers true (another run).
int g_runsEndedWithEnter = 0;

// %g turns 1200 into "1200" and -450.5 into "-450.5", the spellings the expected "points@z"
// strings and openedAt() use.
std::wstring formatZ(double z) {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%g", z);
  return buf;
}

bool FakePoints() {
  // The -1 sentinels show up in the record if the lay window leaves the elevations unset.
  double zs = -1, ze = -1;
  ReadLayWindowElevations(zs, ze);
  // The suffix appears when no creator is stored. An expected bare "points@z" therefore also
  // proves the frame stored a pair before calling the engine.
  calls().push_back(L"points@" + formatZ(zs) + (g_createGjCb ? L"" : L" without a pair"));
  // Post-decrement. Starting from 2, the calls return true, true, then false, so the frame runs
  // the engine three times.
  if (g_runsEndedWithEnter-- <= 0) return false;
  // A run may leave another pair behind; the frame stores its own again.
  g_createGjCb = nullptr;
  return true;
}
// Answers false, which reads as no further run.
bool FakeMulti(const StringArray&) {
  calls().push_back(L"multi");
  return false;
}
void FakeVertical() { calls().push_back(L"vertical"); }
void FakeLines() { calls().push_back(L"lines"); }
void FakePoint() { calls().push_back(L"point"); }
void FakeConnect(const std::wstring& types) { calls().push_back(L"connect(" + types + L")"); }
void FakeOnPipe(const std::wstring& prompt, const std::wstring& types) {
  calls().push_back(L"onPipe(" + prompt + L"|" + types + L")");
}
void FakeRect(const std::wstring& caption) { calls().push_back(L"rect(" + caption + L")"); }
void FakeFan(const std::wstring& caption) { calls().push_back(L"fan(" + caption + L")"); }
void FakeLine(const std::wstring& caption) { calls().push_back(L"line(" + caption + L")"); }
void FakeSupports(const std::wstring& types, const std::wstring& prompt) {
  calls().push_back(L"supports(" + types + L"|" + prompt + L")");
}
void FakeSide() { calls().push_back(L"side()"); }
void FakeSideOnDuct(const std::wstring& prompt, const std::wstring& types) {
  calls().push_back(L"sideOnDuct(" + prompt + L"|" + types + L")");
}

// Starts from the default seams and replaces only these five. The seams not set here stay the real
// ones.
GjSeams fakeSeams() {
  GjSeams s = DefaultGjSeams();
  s.layLinearGjByPoints = &FakePoints;
  s.layMultiLinearGj = &FakeMulti;
  s.layVerticalGj = &FakeVertical;
  s.lineToGj = &FakeLines;
  s.layPointGj = &FakePoint;
  return s;
}

// A default-constructed engine set with all eight layout engines pointed at their fakes.
LayoutEngines fakeEngines() {
  LayoutEngines e;
  e.connect = &FakeConnect;
  e.pointOnPipe = &FakeOnPipe;
  e.rectangle = &FakeRect;
  e.fan = &FakeFan;
  e.alongLine = &FakeLine;
  e.supportsOnPipe = &FakeSupports;
  e.sideOpening = &FakeSide;
  e.sideOpeningsOnDuct = &FakeSideOnDuct;
  return e;
}

// Every engine of the frame replaced by its recording fake for the scope.
struct RecordingEngines {
  // The seams are built first and the engines second. Both replacements hold for as long as a
  // RecordingEngines lives.
  ScopedGjSeams seams{fakeSeams()};
  ScopedLayoutEngines engines{fakeEngines()};
};

// --- the sandbox ----------------------------------------------------------------

class CommandFrame : public ProjectSandbox {
 protected:
  void SetUp() override {
    ProjectSandbox::SetUp();
    // When the base sandbox skipped the test, none of the tables below are written.
    if (IsSkipped()) return;
    // Every type any row switches to is in the library (category 测试类),
    // with one number N1 on 1层 whose 底标高 is 1200; the pipe categories
    // expand into two types each.
    std::set<std::wstring> types;
    // *r.defaultType is non-zero only for a non-empty C string, so rows without a default type add
    // nothing.
    for (const auto& r : LayoutCommandRows())
      if (*r.defaultType) types.insert(r.defaultType);
    // Types the tests show in the combos that are no row's default type, for example 热给水管 in the
    // LayPipe case.
    for (const wchar_t* t : {L"热给水管", L"托盘", L"组合式桥架", L"软管道", L"软导管", L"电缆"}) types.insert(t);
    // Tab-separated tables with a typed header. Each library row gives a category, a name, a layer
    // named like the type and an empty colour.
    std::string library = "构件分类:ftString:50\t构件名称:ftString:50\t图层\t颜色\n";
    std::string floor = "构件名称:ftString:50\t编号:ftString:50\t构件分类:ftString:50\t参数\t坐标\n";
    for (const auto& t : types) {
      const std::string name = os::toUtf8(t);
      library += "测试类\t" + name + "\t" + name + "\t\n";
      floor += name + "\tN1\t测试类\t底标高=1200\t\n";
    }
    makeTable(suiteSystem() / u8"构件库.DB", library);
    // The project's floor list holds one floor, 1层, with a height of 3300 and an elevation of 0.
    makeTable(project() / "007.DB", "楼层:ftString:50\t层高:ftString:20\t标高:ftString:20\n1层\t3300\t0\n");
    makeTable(project() / u8"1层.DB", floor);
    // Matches the floor table, so 底标高=层高 resolves to 3300 in the elevation test.
    g_floorHeight = 3300;
    // Each test starts with no current linear component, an empty call log, no extra runs and no
    // stored pair.
    g_curLineGj = CurrentGj{};
    calls().clear();
    g_runsEndedWithEnter = 0;
    g_createGjCb = nullptr;
    g_decorateGjCb = nullptr;
  }
  void TearDown() override {
    ProjectSandbox::TearDown();
  }
  // The two globals are captured when the fixture is built, which is before SetUp clears them.
  kivtest::SavedGlobals globals_{g_createGjCb, g_decorateGjCb};

  void setCombo(const wchar_t* combo, const std::wstring& value) {
    // The setter is looked up by its exported name in the window library on every call.
    os::findFunction<KivPelk_SetCombo_W_fn>(g_hostWindowLib, "KivPelk_SetCombo_W")(combo, value.c_str());
  }
  // The combos as the user left them, and the window library's log from here.
  void show(const std::wstring& category, const std::wstring& type, const std::wstring& number) {
    setCombo(L"楼层", L"1层");
    setCombo(L"分类", category);
    setCombo(L"构件", type);
    setCombo(L"编号", number);
    // Marks where the library's log ends, so layWindowCalls() and the no-op test see only calls
    // made after the combos were set.
    logStart_ = log().size();
  }
  std::wstring combo(const wchar_t* name) {
    wchar_t buf[256] = {};
    // Reads at most 256 wide characters into a zeroed buffer.
    os::findFunction<KivPelk_GetCombo_W_fn>(g_hostWindowLib, "KivPelk_GetCombo_W")(name, buf, 256);
    return buf;
  }
  StringArray log() {
    // A buffer of 1 << 20 wide characters receives the whole log, which is then split into lines.
    std::vector<wchar_t> buf(1 << 20, L'\0');
    os::findFunction<KivPelk_CallLog_W_fn>(g_hostWindowLib, "KivPelk_CallLog_W")(buf.data(), int(buf.size()));
    StringArray lines;
    SplitLines(buf.data(), lines);
    return lines;
  }
  // The lay window's calls since show().
  std::wstring layWindowCalls() {
    const StringArray lines = log();
    std::wstring out;
    // A prefix test (rfind at 0) keeps the lay-window calls but drops those whose first argument
    // starts with 2. The result holds only the open and close calls that openedAt() spells out.
    for (size_t i = logStart_; i < lines.size(); ++i)
      if (lines[i].rfind(L"WinDll_LayLinearGj_W(", 0) == 0 && lines[i].rfind(L"WinDll_LayLinearGj_W(2", 0) != 0)
        out += lines[i] + L";";
    return out;
  }
  size_t sentGjType() {
    // Counts how many times "GjType\n" has been sent to the document manager. The empty-number
    // test expects exactly one more after a refused command.
    const auto& sent = ed::docManager().sentStrings();
    return size_t(std::count(sent.begin(), sent.end(), L"GjType\n"));
  }
  void run(const wchar_t* command) {
    const LayoutCommandRow* row = FindLayoutCommandRow(command);
    // The ASSERT ends only this helper. The test goes on after a name missing from the table.
    ASSERT_NE(row, nullptr) << os::toUtf8(command);
    RunLayoutCommand(*row);
  }

  size_t logStart_ = 0;
};

// Joins with ";". For example, {"points@1200", "points@1200"} gives "points@1200;points@1200", and
// an empty list gives "".
std::wstring joined(const std::vector<std::wstring>& items) {
  std::wstring out;
  for (const auto& s : items) out += (out.empty() ? L"" : L";") + s;
  return out;
}

// The lay window opened at the drawing view's client corner with both
// elevations at z, and closed.
std::wstring openedAt(const std::wstring& z) {
  // The client origin of the drawing view, converted to screen coordinates. When there is no view
  // it stays at 0,0.
  ui::Point corner(0, 0);
  if (ui::Wnd* view = ui::drawingView()) view->ClientToScreen(&corner);
  // The open call carries the corner and z twice, once for each elevation, and is followed by the
  // close call with four zeros.
  return L"WinDll_LayLinearGj_W(1," + std::to_wstring(corner.x) + L"," + std::to_wstring(corner.y) + L"," + z +
         L"," + z + L");WinDll_LayLinearGj_W(4,0,0,0,0);";
}

TEST_F(CommandFrame, EveryRowIsNamedOnce) {
  std::set<std::wstring> names;
  for (const auto& r : LayoutCommandRows()) EXPECT_TRUE(names.insert(r.name).second) << os::toUtf8(r.name);
  // The table must hold exactly 126 uniquely named rows. Every hand-checked command must be among
  // them, and an unknown name finds no row.
  EXPECT_EQ(names.size(), 126u) << "32 plumbing, 53 electrical and 41 HVAC commands";
  for (const auto& e : handChecked()) EXPECT_TRUE(names.count(e.command)) << os::toUtf8(e.command);
  EXPECT_EQ(FindLayoutCommandRow(L"NoSuchCommand"), nullptr);
}

// The rebuild families a pair's callbacks draw.
const std::map<GjPairKind, std::set<GjRebuild>>& familiesOfPair() {
  // A pair kind with the set of registry rebuild families its callbacks may draw. None is absent,
  // so at() is only called for rows with a pair.
  static const std::map<GjPairKind, std::set<GjRebuild>> m = {
      {GjPairKind::Pipe, {GjRebuild::Pipe}},
      {GjPairKind::Run, {GjRebuild::Wire, GjRebuild::Conduit}},
      {GjPairKind::Cable, {GjRebuild::Cable}},
      {GjPairKind::Band, {GjRebuild::Conduit}},
      {GjPairKind::Tray, {GjRebuild::Tray}},
      {GjPairKind::Bridge, {GjRebuild::Bridge}},
      {GjPairKind::TrayOrBridge, {GjRebuild::Tray, GjRebuild::Bridge}},
      {GjPairKind::CableTrench, {GjRebuild::CableGroove}},
      {GjPairKind::Duct, {GjRebuild::Duct}},
      {GjPairKind::Groove, {GjRebuild::Groove}},
  };
  return m;
}

// The forms whose types must all be point components in the registry.
bool placesPoints(LayoutForm form) {
  switch (form) {
    case LayoutForm::SinglePoint:
    case LayoutForm::PointOnPipe:
    case LayoutForm::Rectangle:
    case LayoutForm::Fan:
    case LayoutForm::AlongLine:
    case LayoutForm::SupportsAlongPipes:
    case LayoutForm::SideOpening:
    case LayoutForm::SideOpeningsOnDuct: return true;
    default: return false;
  }
}

// A type counts as a run when the registry knows it and its rebuild family is none of None, Point
// or Coil.
bool isRun(const std::wstring& type) {
  const GjTypeRow* row = FindGjType(type);
  return row && row->rebuild != GjRebuild::None && row->rebuild != GjRebuild::Point &&
         row->rebuild != GjRebuild::Coil;
}

// What every row's data must satisfy: its types are types of the registry,
// its default type is one of them, a pair draws the family the registry
// rebuilds each type with, a point form lays point components, and what it
// lets the user pick is a run, a category, or no run.
TEST(CommandFrameRows, EveryRowsTypesAreRegisteredAndOfTheFamilyItsFormSays) {
  for (const auto& r : LayoutCommandRows()) {
    SCOPED_TRACE(os::toUtf8(r.name));
    StringArray types;
    SplitToArray(r.types, L",", types);
    // A row has a default type exactly when its type list is non-empty, and the default must be
    // one of the listed types.
    EXPECT_EQ(types.empty(), !*r.defaultType);
    if (!types.empty()) {
      EXPECT_NE(std::find(types.begin(), types.end(), r.defaultType), types.end());
    }
    for (const std::wstring& t : types) {
      const GjTypeRow* row = FindGjType(t);
      ASSERT_NE(row, nullptr) << os::toUtf8(t);
      if (r.pair != GjPairKind::None) {
        EXPECT_TRUE(familiesOfPair().at(r.pair).count(row->rebuild)) << os::toUtf8(t);
      }
      if (placesPoints(r.form)) {
        EXPECT_EQ(row->rebuild, GjRebuild::Point) << os::toUtf8(t);
      }
    }
    StringArray picked;
    SplitToArray(r.pickList, L",", picked);
    for (const std::wstring& t : picked) {
      // The meaning of the pick list depends on the form. Support rows pick categories that expand
      // to at least one type. Connect rows pick registered components that are not runs. Every
      // other form picks runs.
      if (r.form == LayoutForm::SupportsAlongPipes) {
        EXPECT_FALSE(GjCategoryTypeList(t).empty()) << os::toUtf8(t);
      } else if (r.form == LayoutForm::Connect) {
        EXPECT_TRUE(FindGjType(t) && !isRun(t)) << os::toUtf8(t);
      } else {
        EXPECT_TRUE(isRun(t)) << os::toUtf8(t);
      }
    }
  }
}

TEST_F(CommandFrame, TheHandCheckedRowsHoldTheirListsAndRunTheirEngines) {
  for (const auto& e : handChecked()) {
    SCOPED_TRACE(os::toUtf8(e.command));
    const LayoutCommandRow* row = FindLayoutCommandRow(e.command);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->types, e.types);
    EXPECT_EQ(row->defaultType, e.defaultType);
    EXPECT_EQ(engineOf(*row), e.engine);
    EXPECT_EQ(pairOf(*row), e.pair);
  }
}

TEST_F(CommandFrame, EveryRowPreparesItsCombosStoresItsPairAndRunsItsEngine) {
  RecordingEngines recording;
  // The support rows expand a category into these types.
  const kivtest::SavedGlobals saved{g_gjCategories, g_gjCategoryTypes};
  g_gjCategories.clear();
  g_gjCategoryTypes.clear();
  for (const auto& [category, types] : kFakeCategories) {
    g_gjCategories.push_back(category);
    g_gjCategoryTypes.push_back(types);
  }
  for (const auto& r : LayoutCommandRows()) {
    SCOPED_TRACE(os::toUtf8(r.name));
    // A type of another list: the combos switch to the default type.
    show(L"其它类", L"无关构件", L"X9");
    calls().clear();
    g_createGjCb = nullptr;
    g_decorateGjCb = nullptr;
    run(r.name);

    // A row prepares its combos only when it has types and its form is not OwnHandler. The others
    // must leave 其它类, 无关构件 and X9 as they were.
    const bool prepares = *r.types && r.form != LayoutForm::OwnHandler;
    EXPECT_EQ(combo(L"分类"), prepares ? L"测试类" : L"其它类");
    EXPECT_EQ(combo(L"构件"), prepares ? std::wstring(r.defaultType) : L"无关构件");
    EXPECT_EQ(combo(L"编号"), prepares ? L"N1" : L"X9");
    const std::wstring engine = engineOf(r);
    EXPECT_EQ(joined(calls()), engine);
    const GjPair stored{g_createGjCb, g_decorateGjCb};
    EXPECT_TRUE(stored == pairNamed(pairOf(r))) << "the stored pair";
    const bool opensWindow = engine.rfind(L"points@", 0) == 0;
    // substr(7) strips "points@", leaving the z at which the lay window must have opened. Engines
    // of any other kind must not touch the lay window.
    EXPECT_EQ(layWindowCalls(), opensWindow ? openedAt(engine.substr(7)) : L"");
  }
}

TEST_F(CommandFrame, TheCommandFunctionsRunTheirRows) {
  RecordingEngines recording;
  show(L"测试类", L"给水管", L"N1");
  CmdLayPipe();
  CmdGPS_Acc();
  CmdOpenningSector();
  // Four command functions run in turn, and each appends its own record, in order, to the shared
  // log.
  CmdNT_EquipFoundation();
  EXPECT_EQ(joined(calls()), L"points@0;point;fan(平布风口);point");
}

TEST_F(CommandFrame, ATypeOfTheListKeepsTheCombos) {
  RecordingEngines recording;
  struct Case {
    const wchar_t *command, *shown, *after;
  };
  // A shown type that is in the command's list stays in the combo. One outside the list switches
  // the combo to the row's default type. For example, 软管道 stays for LineToPipe but becomes 给水管 for
  // LayPipe.
  const Case cases[] = {
      {L"LayPipe", L"热给水管", L"热给水管"},      {L"LayPipe", L"软管道", L"给水管"},
      {L"LineToPipe", L"软管道", L"软管道"},      {L"LayPipeLine", L"软导管", L"照明导线"},
      {L"LineToPL", L"软导管", L"软导管"},        {L"HosePipeLine", L"软导管", L"软导管"},
      {L"PipeLine_Sel", L"电缆", L"导线·导管"},   {L"Cable_Sel", L"电缆", L"电缆"},
      {L"LayWaterPipe", L"软水管", L"热供水管"},  {L"HoseWaterP", L"软水管", L"软水管"},
      {L"LayWaterPipe", L"热回水管(暖通)", L"热回水管(暖通)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(os::toUtf8(c.command) + " " + os::toUtf8(c.shown));
    show(L"测试类", c.shown, L"N1");
    run(c.command);
    EXPECT_EQ(combo(L"构件"), c.after);
  }
}

TEST_F(CommandFrame, TheTrayCommandsChooseTheirPairByTheComponentCombo) {
  RecordingEngines recording;
  for (const wchar_t* command : {L"Bridge_Hor", L"Bridge_Vert", L"LineToBridge"}) {
    for (const wchar_t* type : {L"托盘", L"桥架", L"组合式桥架"}) {
      SCOPED_TRACE(os::toUtf8(command) + " " + os::toUtf8(type));
      show(L"测试类", type, L"N1");
      run(command);
      const GjPair stored{g_createGjCb, g_decorateGjCb};
      // Only 托盘 stores the tray pair. 桥架 and 组合式桥架 store the bridge pair, and the combo keeps the
      // type the user chose.
      EXPECT_TRUE(stored == pairNamed(std::wstring(type) == L"托盘" ? L"tray" : L"bridge"));
      EXPECT_EQ(combo(L"构件"), type);
    }
  }
}

TEST_F(CommandFrame, AnEmptyNumberAsksForOneAndOpensNothing) {
  RecordingEngines recording;
  // Every draw-by-points row, and the tray risers, which load first.
  for (const auto& row : LayoutCommandRows()) {
    // Only the draw-by-points rows and the tray risers are checked, since these load the number
    // first.
    const bool loads = row.form == LayoutForm::DrawByPoints ||
                       (row.form == LayoutForm::Vertical && row.pair == GjPairKind::TrayOrBridge);
    if (!loads) continue;
    SCOPED_TRACE(os::toUtf8(row.name));
    show(L"测试类", row.defaultType, L"");
    calls().clear();
    const size_t before = sentGjType();
    RunLayoutCommand(row);
    // A refused command sends GjType once, and runs no engine, opens no window and stores no pair.
    EXPECT_EQ(sentGjType(), before + 1);
    EXPECT_TRUE(calls().empty()) << "no engine ran";
    EXPECT_EQ(layWindowCalls(), L"") << "the lay window never opened";
    EXPECT_EQ(g_createGjCb, nullptr) << "no pair was stored";
  }
}

TEST_F(CommandFrame, TheStartElevationComesFromTheNumbersBaseElevation) {
  RecordingEngines recording;
  struct Case {
    const char* what;
    std::wstring params;  // the number's 参数
    const wchar_t* command;
    std::wstring openedAt;  // "" when nothing opened
    std::wstring message;
  };
  // The second case writes the characters \r and \n literally into the field, and its 底标高 line is
  // still read. Refused numbers, such as ones with units, text, expressions or values beyond
  // ±1000000, lay nothing and print a message instead.
  const Case cases[] = {
      {"层高 is the floor height", L"底标高=层高", L"LayWaterPipe", L"3300", L""},
      {"a number", L"管径=20\\r\\n底标高=3000", L"LayWaterPipe", L"3000", L""},
      {"a number with a unit after it is no number", L"底标高=2800mm", L"LayAirDuct", L"",
       L"\n送风管编号N1的底标高“2800mm”不是数值，未布置\n"},
      {"a number beyond any building", L"底标高=3e6", L"LayAirDuct", L"",
       L"\n送风管编号N1的底标高3000000超出±1000000mm(±1000米)，应是输入有误，未布置\n"},
      {"a negative number", L"底标高=-450.5", L"LayAirDuct", L"-450.5", L""},
      {"no 底标高 line", L"管径=20", L"LayWaterPipe", L"0", L""},
      {"an empty 底标高", L"底标高=", L"NT_Groove", L"0", L""},
      {"LayPipe opens at 0 whatever the number says", L"底标高=3000", L"LayPipe", L"0", L""},
      {"PipeGroove opens at 0", L"底标高=层高", L"PipeGroove", L"0", L""},
      {"a text that is no number", L"底标高=吊顶下", L"LayWaterPipe", L"",
       L"\n热供水管编号N1的底标高“吊顶下”不是数值，未布置\n"},
      {"an expression is no number either", L"底标高=层高-100", L"LayAirDuct", L"",
       L"\n送风管编号N1的底标高“层高-100”不是数值，未布置\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LayoutCommandRow* row = FindLayoutCommandRow(c.command);
    ASSERT_NE(row, nullptr);
    // The floor table is rewritten for each case with only N1 of the row's default type, carrying
    // that case's 参数.
    makeTable(project() / u8"1层.DB",
              "构件名称:ftString:50\t编号:ftString:50\t构件分类:ftString:50\t参数\t坐标\n" +
                  os::toUtf8(row->defaultType) + "\tN1\t测试类\t" + os::toUtf8(c.params) + "\t\n");
    show(L"测试类", row->defaultType, L"N1");
    calls().clear();
    // Only what this command prints after the mark is compared with the expected message.
    const size_t mark = ed::transcriptMark();
    RunLayoutCommand(*row);
    if (c.openedAt.empty()) {
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(layWindowCalls(), L"");
    } else {
      EXPECT_EQ(joined(calls()), L"points@" + c.openedAt);
    }
    EXPECT_EQ(ed::transcriptSince(mark), c.message);
  }
}

TEST_F(CommandFrame, ANumberTheFloorDoesNotDefineLaysNothing) {
  RecordingEngines recording;
  // Run, riser, lines, connect and every point form refuse alike.
  for (const wchar_t* command : {L"LayPipe", L"LayWaterPipe", L"Pipe_Vert", L"LineToPipe", L"ServicePipe", L"Light",
                                 L"GPS_Acc", L"Switch_Sel", L"LightRect", L"LightSector", L"LightOnLine",
                                 L"PipeSupport_Sel", L"OpeningSide", L"SideOnLine"}) {
    SCOPED_TRACE(os::toUtf8(command));
    // N7 is not defined on the floor, so every one of these forms must print the same refusal and
    // run no engine.
    const LayoutCommandRow* row = FindLayoutCommandRow(command);
    show(L"测试类", row->defaultType, L"N7");
    calls().clear();
    const size_t mark = ed::transcriptMark();
    run(command);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(layWindowCalls(), L"");
    EXPECT_EQ(ed::transcriptSince(mark), L"\n本层构件表中没有" + std::wstring(row->defaultType) + L"的编号N7，未布置\n");
  }
}

TEST_F(CommandFrame, CoilsAndDownLeadsRefuseLikeTheOtherLayoutCommands) {
  RecordingEngines recording;
  // A coil number the floor does not define, and a down lead, whose type the
  // library does not know: the combos stay on the wire the user left.
  struct Case {
    void (*command)();
    const wchar_t *type, *number, *said;
  };
  // Coils and down leads refuse with the same message shape as the other layout commands. For a
  // down lead the message names 避雷引下线 without a number.
  for (const Case& c : {Case{&CmdCoil, L"地暖盘管", L"N7", L"地暖盘管的编号N7"},
                        Case{&CmdLineToCoil, L"地暖盘管", L"N7", L"地暖盘管的编号N7"},
                        Case{&CmdDownLead, L"导线·导管", L"WL2", L"避雷引下线的编号"}}) {
    SCOPED_TRACE(os::toUtf8(c.said));
    show(L"测试类", c.type, c.number);
    const size_t mark = ed::transcriptMark();
    // The model-space entity count before the command. The refusal must leave it unchanged.
    const size_t before = ed::curDatabase()->modelSpaceEntities().size();
    c.command();
    EXPECT_EQ(ed::transcriptSince(mark), L"\n本层构件表中没有" + std::wstring(c.said) + L"，未布置\n");
    EXPECT_EQ(ed::curDatabase()->modelSpaceEntities().size(), before);
  }
}

TEST_F(CommandFrame, RunsEndedWithEnterFollowOneAnotherInTheOpenWindowWithThePairRestored) {
  RecordingEngines recording;
  show(L"测试类", L"电缆", L"N1");
  // With 2, the engine asks for another run twice, giving three calls within one opening and
  // closing of the lay window.
  g_runsEndedWithEnter = 2;
  run(L"Cable_Hor");
  EXPECT_EQ(joined(calls()), L"points@1200;points@1200;points@1200");
  EXPECT_EQ(layWindowCalls(), openedAt(L"1200")) << "opened once, closed once";
  EXPECT_TRUE((GjPair{g_createGjCb, g_decorateGjCb} == pairNamed(L"cable")))
      << "stored again before every run, and kept after the command";
}

// Throws on every call, standing in for an engine that fails partway through.
bool ThrowingEngine() { throw std::runtime_error("engine failed"); }

TEST_F(CommandFrame, AnErrorInTheEngineStillClosesTheWindow) {
  GjSeams seams = fakeSeams();
  seams.layLinearGjByPoints = &ThrowingEngine;
  ScopedGjSeams fakes(seams);
  show(L"测试类", L"给水管", L"N1");
  // The exception reaches the test, yet the lay window's log still shows it opened at 0 and then
  // closed.
  EXPECT_THROW(run(L"LayPipe"), std::runtime_error);
  EXPECT_EQ(layWindowCalls(), openedAt(L"0"));
}

TEST_F(CommandFrame, EscapeWithTheRealEngineClosesTheWindowAndLeavesTheDrawingAlone) {
  show(L"测试类", L"给水管", L"N1");
  const size_t entities = ed::curDatabase()->modelSpaceEntities().size();
  // A run ended with Enter, then Escape at the next run's start point.
  points({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}});
  push(ed::TokenKind::Enter);
  push(ed::TokenKind::Escape);
  run(L"LayPipe");
  EXPECT_EQ(layWindowCalls(), openedAt(L"0"));
  // Both runs read their input, so nothing is left queued. The first run's entities stay, and the
  // pipe pair is still stored afterwards.
  EXPECT_TRUE(ed::inputQueue().empty()) << "both runs read their input";
  // The finished run stays; the Escape at the next start point adds nothing.
  EXPECT_GT(ed::curDatabase()->modelSpaceEntities().size(), entities);
  EXPECT_TRUE((GjPair{g_createGjCb, g_decorateGjCb} == pairNamed(L"pipe")));

  // Escape in the middle of a run.
  show(L"测试类", L"给水管", L"N1");
  // An Escape after two points of a HosePipe run still closes the window at 0. The combo shows 软管道
  // afterwards.
  points({{0, 0, 0}, {500, 0, 0}});
  push(ed::TokenKind::Escape);
  run(L"HosePipe");
  EXPECT_EQ(layWindowCalls(), openedAt(L"0"));
  EXPECT_EQ(combo(L"构件"), L"软管道");
}

TEST_F(CommandFrame, TheWaterHoseCommandTurnsItsLayerOnWithoutMakingIt) {
  RecordingEngines recording;
  cad::Database* db = ed::curDatabase();
  show(L"测试类", L"软水管", L"N1");
  run(L"HoseWaterP");
  bool off = true;
  // GetLayerFlags answers false for a missing layer, and running the command must not create the
  // layer.
  EXPECT_FALSE(GetLayerFlags(L"软水管", &off, nullptr, nullptr, db)) << "a missing layer is not made";
  EXPECT_EQ(joined(calls()), L"points@1200");

  // Once the layer exists and is turned off, running the command again turns it on.
  GetOrCreateLayer(L"软水管", db);
  SetLayerOff(L"软水管", true, db);
  run(L"HoseWaterP");
  ASSERT_TRUE(GetLayerFlags(L"软水管", &off, nullptr, nullptr, db));
  EXPECT_FALSE(off);
}

TEST_F(CommandFrame, CommandsThatDoNothingTouchNothing) {
  RecordingEngines recording;
  for (const auto& row : LayoutCommandRows()) {
    if (row.form != LayoutForm::Nothing && row.form != LayoutForm::OwnHandler) continue;
    SCOPED_TRACE(os::toUtf8(row.name));
    show(L"其它类", L"无关构件", L"X9");
    calls().clear();
    RunLayoutCommand(row);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(combo(L"构件"), L"无关构件");
    // An unchanged log size means these rows made no call of the window library at all.
    EXPECT_EQ(log().size(), logStart_) << "no call of the window library";
  }
}

TEST(BaseElevation, ReadsTheFloorHeightAWholeNumberOrRefuses) {
  double z = -1;
  // An empty value reads as 0, and 层高 reads as the floor height passed in.
  EXPECT_TRUE(ParseBaseElevation(L"", 3300, z));
  EXPECT_EQ(z, 0);
  EXPECT_TRUE(ParseBaseElevation(L"层高", 3300, z));
  EXPECT_EQ(z, 3300);
  // Leading spaces and an exponent are accepted, so "  1.5e3" gives 1500.
  EXPECT_TRUE(ParseBaseElevation(L"  1.5e3", 3300, z));
  EXPECT_EQ(z, 1500);
  z = 7;
  // A trailing space, trailing text, nan and 1e308 are refused. 1e308 lies beyond the ±1000000
  // range reported by the elevation test.
  EXPECT_FALSE(ParseBaseElevation(L"层高 ", 3300, z));
  EXPECT_FALSE(ParseBaseElevation(L"abc", 3300, z));
  EXPECT_FALSE(ParseBaseElevation(L"3000abc", 3300, z));
  EXPECT_FALSE(ParseBaseElevation(L"nan", 3300, z));
  EXPECT_FALSE(ParseBaseElevation(L"1e308", 3300, z));
  // Since z was set to 7 before the refusals, this shows that no refused call wrote to it.
  EXPECT_EQ(z, 7) << "left alone when refused";
}

}  // namespace

namespace {

struct Segment {
  geom::Point3d start, end;
};
std::vector<Segment>& segments() {
  static std::vector<Segment> s;
  return s;
}
// It has the creator's signature, but it only records the segment's two ends and returns a null
// id.
cad::ObjectId RecordSegment(const std::wstring&, const std::wstring&, const geom::Point3d& s,
                            const geom::Point3d& e, double, int) {
  segments().push_back({s, e});
  return cad::ObjectId();
}
void DecorateNothing(const std::wstring&, cad::ObjectId) {}

TEST_F(CommandFrame, TheWindowsElevationsCarryOnFromOneRunToTheNext) {
  show(L"测试类", L"给水管", L"N1");
  segments().clear();
  // Sets the window library's palette state before the run. The test then expects every segment at
  // 2800, although the run is started with 0.
  os::findFunction<KivPelk_SetPalette_fn>(g_hostWindowLib, "KivPelk_SetPalette")(2800, 2800, 0, 2);
  points({{0, 0, 0}, {1000, 0, 0}});
  push(ed::TokenKind::Enter);
  points({{0, 500, 0}, {1000, 500, 0}, {1000, 900, 0}});
  push(ed::TokenKind::Escape);
  // This calls the real draw loop directly, with the recording creator and a decorator that does
  // nothing.
  RunLinearGjByPoints(&RecordSegment, &DecorateNothing, 0);
  // There is one segment from the first run and two from the second run before its Escape, all
  // taking the window's elevations.
  ASSERT_EQ(segments().size(), 3u) << "Escape keeps the steps made before it";
  for (const auto& s : segments()) {
    EXPECT_EQ(s.start.z, 2800);
    EXPECT_EQ(s.end.z, 2800);
  }
  // The lay window still opens with the 0 that was passed in, and is closed once.
  EXPECT_EQ(layWindowCalls(), openedAt(L"0"));
  EXPECT_TRUE(ed::inputQueue().empty());
}

}  // namespace
