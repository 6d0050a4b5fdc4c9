// Through pipes on a copy of the demo project: the dialog's rows, the part of
// the pipe in each crossed floor's drawing and the record in each floor's
// table; a floor drawing that cannot be read is left as it was.
#include "module/layout/through_pipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "module/layout/layout_commands.h"
#include "module/layout/list_edit.h"
#include "module/layout/rebuild_gj.h"
#include "module/layout/through_pipe_dialog.h"
#include "module/model/linear_entities.h"
#include "module/model/special_data.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/sysvars.h"
#include "platform/ui/ui.h"
#include "tests/module/layout/layout_fixture.h"

#include "tests/support/cadhost_harness.h"

namespace {

namespace fs = std::filesystem;
using geom::Point3d;


struct Part {
  std::wstring floor;
  double zs, ze;
};

class ThroughPipes : public kivtest::DemoLayoutSandbox {
 protected:
  void SetUp() override {
    DemoLayoutSandbox::SetUp();
    if (IsSkipped()) return;
    g_throughRowsPipe.clear();
    g_throughRowsWater.clear();
    // The remembered dialog rows are global and outlive a test, so they are cleared here;
    // otherwise the chain of an earlier test would be offered again and the rows checked below
    // would carry its segments.
    showFloor(L"地下1层");
    showCategory(L"管道");
    combo(L"构件", L"消防管");
    combo(L"编号", L"XH1");
  }
  // Three segments of 消防管 XH1 chained by the dialog, the first starting
  // in the basement at -4200 and the last ending at the top of 3层 (10500).
  void basementToThirdFloor() {
    // Each add appends a 3000-long row chained onto the previous row's end, so three adds give
    // 0..3000, 3000..6000 and 6000..9000 (the deletion test below ends with 0..9000 from these
    // defaults); the edits then move the outer ends to -4200 and 10500.
    for (int i = 0; i < 3; ++i) {
      directive(L".click", {L"2213", L"消防管/XH1"});
      directive(L".click", {L"2214"});
    }
    // Rows are named by their labels 1, 2, 3.
    directive(L".click", {L"2212", L"1", L"3"});  // one click opens the first start
    directive(L".set", {L"2212", L"-4200"});
    directive(L".click", {L"2212", L"3", L"4"});
    directive(L".click", {L"2212", L"3", L"4"});  // the second click opens the last end
    directive(L".set", {L"2212", L"10500"});
    // Control 1 accepts the rows and closes the dialog; the Escape test uses control 2 to cancel
    // it instead.
    directive(L".click", {L"1"});
  }

  // The through pipes of a drawing: floor-relative spans, in order.
  static std::vector<std::pair<double, double>> pipesIn(cad::Database* db) {
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(L"消防管", L"XH1", ids, db);
    std::vector<std::pair<double, double>> spans;
    for (cad::ObjectId id : ids) {
      std::wstring kind;
      double a = 0, b = 0;
      GetGjSpecial(id, &kind, &a, &b);
      if (kind == L"贯通管") spans.emplace_back(a, b);
    }
    return spans;
  }
  // A drawing that cannot be read is recorded as a failure naming the floor.
  std::vector<std::pair<double, double>> pipesInFile(const std::string& floor) {
    cad::Database side(false);
    EXPECT_EQ(side.readDwgFile(project() / (floor + ".DWG")), cad::Status::Ok) << floor;
    return pipesIn(&side);
  }
  // How many records of 消防管 XH1 the floor's table holds.
  int records(const std::string& floor) {
    // The column comes back as text with one value per line, so each "XH1\n" is one record; the
    // search restarts one character past each hit.
    const std::string rows = column(project() / (floor + ".DB"), "编号");
    int n = 0;
    for (size_t p = rows.find("XH1\n"); p != std::string::npos; p = rows.find("XH1\n", p + 1)) ++n;
    return n;
  }
};

using Spans = std::vector<std::pair<double, double>>;

TEST_F(ThroughPipes, BasementToThirdFloorLandsInEachCrossedFloor) {
  // The table must start without the record, so the one counted afterwards is the command's own.
  ASSERT_EQ(records("2层"), 0);
  // CMDECHO is set to 0 here so the check at the end can tell that the command restores whatever
  // value it found.
  ed::setVar(L"CMDECHO", 0);
  basementToThirdFloor();
  point(Point3d(1000, 2000, 0));
  push(ed::TokenKind::Enter);
  CmdThroughPipe();

  // The rows keep the typed ends, which are absolute elevations, while each drawing below holds
  // floor-relative spans.
  EXPECT_EQ(g_throughRowsPipe, (StringArray{L"消防管,XH1,-4200,3000", L"消防管,XH1,3000,6000",
                                            L"消防管,XH1,6000,10500"}));
  // The basement band is -4200..0, so the first segment -4200..3000 is clipped to it and measured
  // from its base, giving 0..4200.
  EXPECT_EQ(pipesIn(ed::curDatabase()), (Spans{{0, 4200}}));
  EXPECT_EQ(pipesInFile("1层"), (Spans{{0, 3000}, {3000, 3900}}));
  // With 2层 spanning 3900..7200, segment 3000..6000 clips to 3900..6000, that is 0..2100, and
  // segment 6000..10500 clips to 6000..7200, that is 2100..3300.
  EXPECT_EQ(pipesInFile("2层"), (Spans{{0, 2100}, {2100, 3300}}));
  EXPECT_EQ(pipesInFile("3层"), (Spans{{0, 3300}}));
  for (const char* floor : {"1层", "2层", "3层"}) {
    EXPECT_TRUE(fs::exists(project() / (std::string(floor) + ".BAK"))) << floor;
    // A floor that takes two parts of the pipe still holds one record of XH1.
    EXPECT_EQ(records(floor), 1) << floor;
  }
  EXPECT_EQ(ed::getVarInt(L"CMDECHO"), 0);  // as it was before the command
}

// The command is one undo step with the other floors' files: U puts every
// file back; when one of the pipes it drew into them was changed since (its
// layer, here), U takes back nothing and names that floor.
TEST_F(ThroughPipes, UTakesTheOtherFloorsBackOrRefusesNamingTheFloor) {
  // A file that cannot be opened reads as an empty string.
  auto bytes = [&](const std::string& file) {
    std::ifstream in(project() / file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const char* files[] = {"1层.DWG", "1层.DB", "2层.DWG", "2层.DB", "3层.DWG", "3层.DB"};
  // Both passes run on the same project; the second relies on the first having put every file
  // back, which the final loop checks.
  for (bool changedSince : {true, false}) {
    SCOPED_TRACE(changedSince ? "2层 changed since" : "nothing changed since");
    std::map<std::string, std::string> before;
    for (const char* f : files) before[f] = bytes(f);
    basementToThirdFloor();
    point(Point3d(1000, 2000, 0));
    push(ed::TokenKind::Enter);
    {
      // The scope makes the command and everything it writes into the other floors one undo step
      // for U.
      ed::UndoStepScope step(L"ThroughPipe");
      CmdThroughPipe();
    }
    ASSERT_EQ(pipesInFile("2层"), (Spans{{0, 2100}, {2100, 3300}}));
    const std::string saved = bytes("2层.DWG");
    if (changedSince) {
      // The search starts after the ENTITIES marker so that a layer name in the drawing's tables
      // is not hit; the first entity on 消防管 there is moved to layer 0 and the file rewritten.
      const std::string layer = "\n  8\n消防管\n";
      std::string text = saved;
      const std::size_t at = text.find(layer, text.find("\nENTITIES\n"));
      ASSERT_NE(at, std::string::npos);
      text.replace(at, layer.size(), "\n  8\n0\n");
      std::ofstream(project() / "2层.DWG", std::ios::binary | std::ios::trunc) << text;
    }
    // Only what U prints after this mark is searched, not the output of the command itself.
    const std::size_t mark = ed::transcriptMark();
    ed::runCommand(L"U");
    if (changedSince) {
      EXPECT_NE(ed::transcriptSince(mark).find(L"楼层“2层”"), std::wstring::npos) << os::toUtf8(ed::transcriptSince(mark));
      EXPECT_EQ(pipesIn(ed::curDatabase()), (Spans{{0, 4200}})) << "nothing is taken back";
      EXPECT_EQ(pipesInFile("3层"), (Spans{{0, 3300}}));
      EXPECT_NE(ed::transcriptSince(mark).find(L"已被改动或删除"), std::wstring::npos) << os::toUtf8(ed::transcriptSince(mark));
      // Put the file as the command left it: U takes everything back now.
      std::ofstream(project() / "2层.DWG", std::ios::binary | std::ios::trunc) << saved;
      ed::runCommand(L"U");
    }
    EXPECT_TRUE(pipesIn(ed::curDatabase()).empty());
    // Drawings and tables alike must equal their bytes from before the command.
    for (const char* f : files) EXPECT_TRUE(bytes(f) == before[f]) << f << " as before";
  }
}

TEST_F(ThroughPipes, PipeIsAStampedRedBlockWithLabelAndOutline) {
  basementToThirdFloor();
  point(Point3d(500, 500, 0));
  push(ed::TokenKind::Enter);
  CmdThroughPipe();
  cad::ObjectIdArray all;
  // All XH1 entities are gathered, so that both the pipe and its label are counted.
  CollectIdsByLayerAndNumber(L"", L"XH1", all, nullptr);
  int pipes = 0, labels = 0;
  for (cad::ObjectId id : all) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    ASSERT_TRUE(ent);
    if (ent->layer() == L"消防管") {
      ++pipes;
      // The pipe carries two attributes, the second being 主键; the label carries one.
      EXPECT_EQ(attrs.size(), 2u);
      EXPECT_EQ(attrs.at(1), L"主键");
      EXPECT_EQ(ent->color().rgb().r, 255);
    } else if (ent->layer() == L"消防管名") {
      ++labels;
      EXPECT_EQ(attrs.size(), 1u);
      EXPECT_EQ(ent->color().rgb().r, 255);
    }
  }
  EXPECT_EQ(pipes, 1);
  EXPECT_EQ(labels, 1);
}

TEST_F(ThroughPipes, ARebuildKeepsAThroughPipeRedAndOfItsKind) {
  basementToThirdFloor();
  point(Point3d(500, 500, 0));
  push(ed::TokenKind::Enter);
  CmdThroughPipe();
  ASSERT_EQ(pipesIn(ed::curDatabase()), (Spans{{0, 4200}}));
  // Pass 0 rebuilds every type and pass 1 only 消防管; after either, the through pipe must keep its
  // kind and its RGB red.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "all types" : "the type");
    if (pass == 0)
      RebuildAllGjTypes();
    else
      ASSERT_TRUE(RebuildGjByType(L"消防管", L"", {}));
    EXPECT_EQ(pipesIn(ed::curDatabase()), (Spans{{0, 4200}})) << "still one through pipe, not a riser";
    cad::ObjectIdArray all;
    // The filter lists two layers separated by a comma, so anything not on 消防管 is the label.
    CollectIdsByLayerAndNumber(L"消防管,消防管名", L"XH1", all, nullptr);
    int pipes = 0, labels = 0;
    for (cad::ObjectId id : all) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      ASSERT_TRUE(ent);
      (ent->layer() == L"消防管" ? pipes : labels) += 1;
      EXPECT_TRUE(ent->color().isByRgb()) << ent->layer();
      EXPECT_EQ(ent->color().rgb().r, 255) << ent->layer();
      EXPECT_EQ(ent->color().rgb().g, 0) << ent->layer();
    }
    EXPECT_EQ(pipes, 1);
    EXPECT_EQ(labels, 1);
  }
}

TEST_F(ThroughPipes, UnreadableFloorDrawingIsSkippedAndNeverSavedOver) {
  const fs::path broken = project() / u8"2层.DWG";
  { std::ofstream(broken, std::ios::binary | std::ios::trunc) << "0\nSECTION\n2\nENTITIES\nnot a drawing"; }
  // Size is compared afterwards: a skipped floor is neither written nor backed up.
  const auto before = fs::file_size(broken);
  fs::remove(project() / u8"3层.DWG");  // missing: skipped too
  basementToThirdFloor();
  point(Point3d(1000, 2000, 0));
  push(ed::TokenKind::Enter);
  CmdThroughPipe();
  EXPECT_EQ(fs::file_size(broken), before);
  EXPECT_FALSE(fs::exists(project() / u8"2层.BAK"));
  EXPECT_FALSE(fs::exists(project() / u8"3层.DWG"));
  EXPECT_EQ(pipesInFile("1层"), (Spans{{0, 3000}, {3000, 3900}}));  // later floors still done
  const std::wstring line = ed::transcript();
  EXPECT_NE(line.find(L"楼层图形无法读取，跳过"), std::wstring::npos);
  EXPECT_NE(line.find(L"找不到楼层图形，跳过"), std::wstring::npos);
}

TEST_F(ThroughPipes, EscapeAtTheBasePointOrCancelLeavesEverythingAsItWas) {
  // The write time of 1层's drawing shows whether any floor drawing was touched.
  const auto before = fs::last_write_time(project() / u8"1层.DWG");
  basementToThirdFloor();
  // The dialog was accepted by the helper, so this Escape answers the base-point prompt; the
  // second call is cancelled in the dialog itself.
  push(ed::TokenKind::Escape);
  CmdThroughPipe();
  directive(L".click", {L"2"});
  CmdThroughPipe();
  EXPECT_TRUE(pipesIn(ed::curDatabase()).empty());
  EXPECT_EQ(fs::last_write_time(project() / u8"1层.DWG"), before);
  EXPECT_EQ(records("2层"), 0);
}

TEST_F(ThroughPipes, DeletingARowKeepsTheChainClosedAndRowsAreRemembered) {
  for (int i = 0; i < 3; ++i) {
    directive(L".click", {L"2213", L"消防管/XH1"});
    directive(L".click", {L"2214"});
  }
  directive(L".click", {L"2212", L"2"});
  // Deleting the middle row joins its neighbours, so the third row now starts at 3000 where the
  // first ends.
  directive(L".click", {L"2215"});  // the middle row goes
  directive(L".click", {L"2212", L"1"});
  // The last row keeps its end 9000 and takes the deleted first row's start 0, giving 0..9000.
  directive(L".click", {L"2215"});  // then the first: its start stays
  directive(L".click", {L"1"});
  push(ed::TokenKind::Escape);
  CmdThroughPipe();
  // Escape at the base point still leaves the rows remembered for the next call.
  EXPECT_EQ(g_throughRowsPipe, (StringArray{L"消防管,XH1,0,9000"}));
  // Offered again: one more add chains onto the remembered row.
  directive(L".click", {L"2213", L"消防管/XH1"});
  // The added row chains onto the remembered end: 9000 to 9000 + 3000.
  directive(L".click", {L"2214"});
  directive(L".click", {L"1"});
  push(ed::TokenKind::Escape);
  CmdThroughPipe();
  EXPECT_EQ(g_throughRowsPipe, (StringArray{L"消防管,XH1,0,9000", L"消防管,XH1,9000,12000"}));
}

// A segment that only touches the band at its base (0..3000 against base 3000) is not on the
// floor; one starting below the base (-500..1000) is clipped to 0..1000.
TEST(ThroughPipeFloors, SegmentsAreCutToEachFloorsBand) {
  const struct {
    double start, end, base, height;
    bool on;
    double zs, ze;
  } cases[] = {
      {0, 3000, 0, 3000, true, 0, 3000},      {0, 3000, 3000, 3000, false, 0, 0},
      {3000, 9000, 3000, 3000, true, 0, 3000}, {3000, 9000, 6000, 3000, true, 0, 3000},
      {-500, 1000, 0, 3000, true, 0, 1000},   {-4200, 3000, -4200, 4200, true, 0, 4200},
  };
  for (const auto& c : cases) {
    FloorBand band{L"F", c.base, c.height};
    EXPECT_EQ(SegmentOnFloor(c.start, c.end, band), c.on) << c.start << " " << c.end << " " << c.base;
    if (!c.on) continue;
    // -1 marks an output that FloorRelativeSpan did not write.
    double zs = -1, ze = -1;
    FloorRelativeSpan(c.start, c.end, band, zs, ze);
    EXPECT_EQ(zs, c.zs);
    EXPECT_EQ(ze, c.ze);
  }
  FloorBand band;
  // The row holds fields separated by "||": name, base and height, plus an optional storey count
  // that defaults to 1.
  ASSERT_TRUE(ParseFloorLevelRow(L"1层||0||-3900", band));
  EXPECT_EQ(band.height, 3900);  // a negative height counts by its size
  EXPECT_EQ(band.count, 1);
}

// A floor that stands for three storeys spans all three; its drawing holds
// the part of the lowest storey the segment crosses, which is the pipe as
// typed only when it runs through the whole band.
TEST(ThroughPipeFloors, AFloorOfIdenticalStoreysSpansThemAll) {
  FloorBand band;
  // Base 3900, storey height 3300, three storeys: the top is 3900 + 3 × 3300 = 13800.
  ASSERT_TRUE(ParseFloorLevelRow(L"2层||3900||3300||3", band));
  EXPECT_EQ(band.count, 3);
  EXPECT_EQ(band.top(), 13800);
  // For 8000..9000, the crossed storey is the second one, 7200..10500, so the span is 8000 − 7200
  // = 800 to 1800; 13800..17100 and 0..3900 only touch the band's ends and are off the floor.
  const struct {
    double start, end;
    bool on, alike;
    double zs, ze;
  } cases[] = {
      {3900, 13800, true, true, 0, 3300},   {0, 20000, true, true, 0, 3300},
      {3900, 10500, true, false, 0, 3300},  {8000, 9000, true, false, 800, 1800},
      {13800, 17100, false, false, 0, 0},   {0, 3900, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    EXPECT_EQ(SegmentOnFloor(c.start, c.end, band), c.on);
    if (!c.on) continue;
    EXPECT_EQ(SpansStoreysAlike(c.start, c.end, band), c.alike);
    double zs = -1, ze = -1;
    FloorRelativeSpan(c.start, c.end, band, zs, ze);
    EXPECT_EQ(zs, c.zs);
    EXPECT_EQ(ze, c.ze);
  }
}

}  // namespace

namespace {

// The built host on a copy of the demo installation and project: a script
// lays a through pipe from the basement to the 3rd floor.
TEST(ThroughPipeHost, ScriptLaysAPipeFromTheBasementToTheThirdFloor) {
  const fs::path build = KIV_BINARY_DIR;
  if (!fs::exists(build / "bin" / "cadhost") || !fs::exists(build / "bin" / "KivZeb.arx") ||
      !fs::exists(build / "demo" / u8"示例工程"))
    KIV_PART_MISSING() << "cadhost, the plug-in or the demo data not built";
  // The process id keeps concurrent runs apart, and the removal clears what an earlier run with
  // the same id left behind.
  const fs::path root = fs::temp_directory_path() / ("kiv_through_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "projects");
  kivtest::CopyInstallation(root / "suite");
  fs::copy(build / "demo" / u8"示例工程", root / "projects" / u8"示例工程", fs::copy_options::recursive);
  // The script repeats the fixture's dialog steps, gives the base point 1000,2000 and an empty
  // line for Enter, then saves the basement drawing so it can be read back below.
  std::ofstream(root / "run.scr") << ".combo 楼层 地下1层\nKivSwitchFloor\n.combo 构件 消防管\n.combo 编号 XH1\n"
                                     "ThroughPipe\n"
                                     ".click 2213 消防管/XH1\n.click 2214\n.click 2213 消防管/XH1\n.click 2214\n"
                                     ".click 2213 消防管/XH1\n.click 2214\n"
                                     ".click 2212 1 3\n.set 2212 -4200\n"
                                     ".click 2212 3 4\n.click 2212 3 4\n.set 2212 10500\n.click 1\n"
                                     "1000,2000\n\n.save\n";
  // Paths are quoted for the shell, and error output is merged so that a failure shows what the
  // host printed.
  const std::string cmd = "'" + (build / "bin" / "cadhost").string() + "' --suite '" + (root / "suite").string() +
                          "' --projects '" + (root / "projects").string() + "' --project 示例工程 --script '" +
                          (root / "run.scr").string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  const fs::path project = root / "projects" / u8"示例工程";
  const std::vector<std::pair<std::string, Spans>> expected = {
      {"地下1层", {{0, 4200}}}, {"1层", {{0, 3000}, {3000, 3900}}}, {"2层", {{0, 2100}, {2100, 3300}}},
      {"3层", {{0, 3300}}}};
  // Each floor, the basement included, is read back and its through pipes are compared with the
  // spans the in-process test expects.
  for (const auto& [floor, spans] : expected) {
    cad::Database side(false);
    ASSERT_EQ(side.readDwgFile(project / (floor + ".DWG")), cad::Status::Ok) << floor;
    cad::ObjectIdArray ids;
    CollectIdsByLayerAndNumber(L"消防管", L"XH1", ids, &side);
    Spans found;
    for (cad::ObjectId id : ids) {
      std::wstring kind;
      double a = 0, b = 0;
      GetGjSpecial(id, &kind, &a, &b);
      if (kind == L"贯通管") found.emplace_back(a, b);
    }
    EXPECT_EQ(found, spans) << floor << "\n" << out;
    // The sqlite3 shell prints the count followed by a newline, hence the expected "1\n".
    const std::string sql = "sqlite3 '" + (project / (floor + ".DB")).string() +
                            "' \"SELECT count(*) FROM records WHERE 构件名称='消防管' AND 编号='XH1'\"";
    std::string count;
    if (FILE* p = ::popen(sql.c_str(), "r")) {
      char buf[64];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) count.append(buf, n);
      ::pclose(p);
    }
    EXPECT_EQ(count, "1\n") << floor;
  }
  // The error code keeps a failed clean-up from throwing at the end of the test.
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
