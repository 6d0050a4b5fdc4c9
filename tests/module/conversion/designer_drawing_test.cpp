// What designer drawings hold, through the pipe and duct conversions: arcs
// kept as arcs and measured along them, the nearest of two neighbouring
// labels, collinear duplicates counted once, duct sections read from their
// texts, and chosen numbers left to their rows' definitions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "module/conversion/conversion_dialogs.h"
#include "module/conversion/linear_conv.h"
#include "module/conversion/network_passes.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"
#include "tests/module/conversion/network_fixture.h"

namespace {

using geom::Point3d;
constexpr double kPi = std::numbers::pi;

class DesignerDrawing;

// One row of a pipe conversion: the source entities, the row's name and
// number.
struct PipeRow {
  cad::ObjectIdArray ids;
  std::wstring layer, name, number;
};

struct PipeCase {
  const char* what;
  std::function<std::vector<PipeRow>(DesignerDrawing&)> draw;
  // Length per "name number", the count of runs, and the diameter line per
  // "name number" ("" = none).
  std::map<std::wstring, double> lengths;
  std::size_t runs;
  std::map<std::wstring, std::wstring> diameters;
};

class DesignerDrawing : public convtest::DialogDrawing {
 public:
  void runPipeCase(const PipeCase& c);
  // Converts the rows, each at its elevation (2800 when not given), with
  // the whole drawing as the area; what the command line said.
  std::wstring convert(const std::vector<PipeRow>& rows, const std::vector<double>& elevations = {});

  cad::ObjectId lineOn(const std::wstring& layer, Point3d a, Point3d b) { return line(layer, a, b); }
  // A label text of height 50 whose box centre lies at the point.
  cad::ObjectId label(const std::wstring& s, Point3d centre) { return labelOn(L"ZEB_文字", s, centre); }
  cad::ObjectId labelOn(const std::wstring& layer, const std::wstring& s, Point3d centre) {
    return AddText({centre.x, centre.y - 25, 0}, s, 50, 0, 1.0, layer, db_);
  }
  // A label written upwards (turned by 90 degrees) beside a vertical run,
  // its box centred near the point.
  cad::ObjectId upLabel(const std::wstring& s, Point3d centre) {
    return AddText({centre.x + 25, centre.y, 0}, s, 50, kPi / 2, 1.0, L"ZEB_文字", db_);
  }
  // A multiline text of height 50, its first line's box around the point.
  cad::ObjectId mtext(const std::wstring& s, Point3d centre) {
    auto* m = new cad::MText();
    m->setContents(s);
    m->setTextHeight(50);
    m->setLocation({centre.x - 50, centre.y + 25, 0});
    cad::ObjectId id = AppendToModelSpace(m, L"ZEB_文字", db_);
    if (!id.isNull()) m->close();
    return id;
  }
  cad::ObjectId bulged(const std::wstring& layer, const PointList& pts, const BulgeList& bulges) {
    return AddPolyline(pts, bulges, false, kDefaultWidth, layer, db_);
  }
  cad::ObjectId arc(const std::wstring& layer, Point3d centre, double r, double a0, double a1) {
    auto* e = new cad::Arc(centre, r, a0, a1);
    cad::ObjectId id = AppendToModelSpace(e, layer, db_);
    if (!id.isNull()) e->close();
    return id;
  }
  // The length of a run along its arc (a riser: 0).
  static double runLength(cad::ObjectId id) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    if (!pl || pl->numVerts() < 2) return 0;
    return GetSegmentLength(pl->pointAt(0), pl->pointAt(1), pl->bulgeAt(0));
  }
  // An old-style 2D polyline (a POLYLINE entity) with its bulges.
  cad::ObjectId oldPolyline(const std::wstring& layer, const PointList& pts, const BulgeList& bulges) {
    auto* e = new cad::Polyline2d(cad::Polyline2d::Type::Simple, pts, 0, false, 0, 0, bulges);
    cad::ObjectId id = AppendToModelSpace(e, layer, db_);
    if (!id.isNull()) e->close();
    return id;
  }
  // A quarter circle of radius r about the origin from (r, 0) to (0, r),
  // as the exact rational quadratic spline.
  cad::ObjectId quarterSpline(const std::wstring& layer, double r) {
    auto* e = new cad::Spline();
    e->degree = 2;
    e->knots = {0, 0, 0, 1, 1, 1};
    e->weights = {1, std::sqrt(0.5), 1};
    e->controlPoints = {{r, 0, 0}, {r, r, 0}, {0, r, 0}};
    cad::ObjectId id = AppendToModelSpace(e, layer, db_);
    if (!id.isNull()) e->close();
    return id;
  }
  cad::ObjectId ellipse(const std::wstring& layer, Point3d centre, double a, double ratio, double p0, double p1) {
    auto* e = new cad::Ellipse(centre, {0, 0, 1}, {a, 0, 0}, ratio, p0, p1);
    cad::ObjectId id = AppendToModelSpace(e, layer, db_);
    if (!id.isNull()) e->close();
    return id;
  }
  static double bulgeOf(cad::ObjectId id) {
    cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
    return pl ? pl->bulgeAt(0) : 0.0;
  }
  // The last attribute line of a run when it is a size line, else "".
  static std::wstring sizeLine(cad::ObjectId id, const std::wstring& key) {
    const StringArray attrs = attrsOf(id);
    for (const auto& a : attrs)
      if (a.rfind(key + L"=", 0) == 0) return a;
    return L"";
  }
};

std::wstring DesignerDrawing::convert(const std::vector<PipeRow>& rows, const std::vector<double>& elevations) {
  cad::ObjectIdArray area = db_->modelSpaceEntities();
  CPipeConv* dlg = open(g_pipeConvDlg, &ShowPipeConv, area);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PipeRow& r = rows[i];
    dlg->gjName = r.name;
    dlg->gjNumber = r.number;
    dlg->startElev = dlg->endElev = i < elevations.size() ? elevations[i] : 2800;
    dlg->UpdateData(false);
    dlg->AddRow(r.ids, r.layer, L"256");
    const int at = dlg->rowList.GetItemCount() - 1;
    dlg->rowList.SetItemText(at, linear_ids::kColName, r.name);
    dlg->rowList.SetItemText(at, linear_ids::kColNumber, r.number);
  }
  const std::size_t mark = ed::transcriptMark();
  dlg->OnConvert();
  return ed::transcriptSince(mark);
}

void DesignerDrawing::runPipeCase(const PipeCase& c) {
  SCOPED_TRACE(c.what);
  convert(c.draw(*this));
  std::map<std::wstring, double> lengths;
  std::size_t runs = 0;
  std::map<std::wstring, std::wstring> diameters;
  for (const wchar_t* name : {L"给水管", L"污水管"})
    for (const GjSegment& s : runsOn(name)) {
      ++runs;
      const std::wstring key = s.name + L" " + s.number;
      lengths[key] += runLength(s.id);
      // A nominal size, or for a "de" label whose material has no series
      // here the outer diameter alone.
      diameters[key] = sizeLine(s.id, L"公称管径D_0(mm)");
      if (diameters[key].empty()) diameters[key] = sizeLine(s.id, L"管道外径D(mm)");
    }
  EXPECT_EQ(runs, c.runs);
  ASSERT_EQ(lengths.size(), c.lengths.size());
  for (const auto& [key, want] : c.lengths) EXPECT_NEAR(lengths[key], want, 0.01) << key;
  for (const auto& [key, want] : c.diameters) EXPECT_EQ(diameters[key], want) << key;
}

// A drainage main drawn as two collinear lines, "de110" once at its start,
// a de75 branch meeting its first line in the middle (which cuts it) and a
// de50 branch at its far end, both at right angles. The rows hold the lines
// in drawing order or reversed.
std::vector<PipeRow> mainAndBranches(DesignerDrawing& d, bool reversed) {
  cad::ObjectIdArray ids = {d.lineOn(L"ZEB_污水", {0, 0, 0}, {8000, 0, 0}),
                            d.lineOn(L"ZEB_污水", {8000, 0, 0}, {16000, 0, 0}),
                            d.lineOn(L"ZEB_污水", {4000, 0, 0}, {4000, 3000, 0}),
                            d.lineOn(L"ZEB_污水", {16000, 0, 0}, {16000, 4000, 0})};
  d.label(L"de110", {1000, 150, 0});
  d.upLabel(L"de75", {4150, 1500, 0});
  d.upLabel(L"de50", {16150, 2000, 0});
  if (reversed) std::reverse(ids.begin(), ids.end());
  return {{ids, L"ZEB_污水", L"污水管", kAutoNumber}};
}

TEST_F(DesignerDrawing, PipeDrawingsBecomeTheirQuantities) {
  const PipeCase cases[] = {
      {"a polyline with a semicircle: the arc stays an arc, labelled through the straight piece it continues",
       [](DesignerDrawing& d) {
         const cad::ObjectId pl =
             d.bulged(L"ZEB_给水", {{0, 0, 0}, {4000, 0, 0}, {8000, 0, 0}}, {0.0, 1.0, 0.0});
         d.label(L"DN25", {2000, 120, 0});
         return std::vector<PipeRow>{{{pl}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN25", 4000 + 2000 * kPi}},
       2,
       {{L"给水管 DN25", L"公称管径D_0(mm)=25"}}},
      {"an ARC entity: one arc run measured along the arc, labelled beside it",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.arc(L"ZEB_给水", {0, 0, 0}, 1000, 0, kPi / 2);
         d.label(L"DN20", {150, 1100, 0});
         return std::vector<PipeRow>{{{a}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN20", 1000 * kPi / 2}},
       1,
       {{L"给水管 DN20", L"公称管径D_0(mm)=20"}}},
      {"two neighbouring labels: each pipe takes the nearer one, whatever its kind",
       [](DesignerDrawing& d) {
         const cad::ObjectId supply = d.lineOn(L"ZEB_给水", {0, 200, 0}, {4000, 200, 0});
         const cad::ObjectId drain = d.lineOn(L"ZEB_污水", {0, 0, 0}, {4000, 0, 0});
         d.label(L"DN25", {1000, 125, 0});  // 75 from the supply, 125 from the drainage
         d.label(L"de110", {1000, -105, 0});
         return std::vector<PipeRow>{{{supply}, L"ZEB_给水", L"给水管", kAutoNumber},
                                     {{drain}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"给水管 DN25", 4000}, {L"污水管 de110", 4000}},
       2,
       {{L"给水管 DN25", L"公称管径D_0(mm)=25"}, {L"污水管 de110", L"管道外径D(mm)=110"}}},
      {"two overlapping collinear lines: one run, the overlap counted once, the label of either",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {4000, 0, 0});
         const cad::ObjectId b = d.lineOn(L"ZEB_给水", {2000, 0, 0}, {6000, 0, 0});
         d.label(L"DN25", {1000, 120, 0});
         return std::vector<PipeRow>{{{a, b}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN25", 6000}},
       1,
       {{L"给水管 DN25", L"公称管径D_0(mm)=25"}}},
      {"main and branches drawn forward: the main's label passes along the main before it turns into a branch",
       [](DesignerDrawing& d) { return mainAndBranches(d, false); },
       {{L"污水管 de110", 16000}, {L"污水管 de75", 3000}, {L"污水管 de50", 4000}},
       5,
       {{L"污水管 de110", L"管道外径D(mm)=110"}, {L"污水管 de50", L"管道外径D(mm)=50"}}},
      {"main and branches drawn backward: the same",
       [](DesignerDrawing& d) { return mainAndBranches(d, true); },
       {{L"污水管 de110", 16000}, {L"污水管 de75", 3000}, {L"污水管 de50", 4000}},
       5,
       {{L"污水管 de110", L"管道外径D(mm)=110"}, {L"污水管 de50", L"管道外径D(mm)=50"}}},
      {"two systems' labels: the drainage takes its own de75 150 below it, not the supply's DN32 100 above it",
       [](DesignerDrawing& d) {
         const cad::ObjectId supply = d.lineOn(L"ZEB_给水", {0, 27000, 0}, {16000, 27000, 0});
         const cad::ObjectId drain = d.lineOn(L"ZEB_污水", {0, 26600, 0}, {16000, 26600, 0});
         d.labelOn(L"ZEB_给水", L"DN32", {2000, 26700, 0});
         d.labelOn(L"ZEB_污水", L"de75", {2000, 26450, 0});
         return std::vector<PipeRow>{{{supply}, L"ZEB_给水", L"给水管", kAutoNumber},
                                     {{drain}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"给水管 DN32", 16000}, {L"污水管 de75", 16000}},
       2,
       {{L"给水管 DN32", L"公称管径D_0(mm)=32"}, {L"污水管 de75", L"管道外径D(mm)=75"}}},
      {"an MTEXT label is read by its plain text",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {4000, 0, 0});
         d.mtext(L"{\\fSimSun;DN20}", {1000, 120, 0});
         return std::vector<PipeRow>{{{a}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN20", 4000}},
       1,
       {{L"给水管 DN20", L"公称管径D_0(mm)=20"}}},
      {"an old-style POLYLINE with a semicircle: converted like a lightweight polyline, its bulge kept",
       [](DesignerDrawing& d) {
         const cad::ObjectId pl =
             d.oldPolyline(L"ZEB_给水", {{0, 0, 0}, {4000, 0, 0}, {8000, 0, 0}}, {0.0, 1.0, 0.0});
         d.label(L"DN25", {2000, 120, 0});
         return std::vector<PipeRow>{{{pl}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN25", 4000 + 2000 * kPi}},
       2,
       {{L"给水管 DN25", L"公称管径D_0(mm)=25"}}},
      {"a level label beside a vertical branch: the branch takes it, the main's label stays the main's",
       [](DesignerDrawing& d) {
         const cad::ObjectId main = d.lineOn(L"ZEB_污水", {0, 0, 0}, {8000, 0, 0});
         const cad::ObjectId branch = d.lineOn(L"ZEB_污水", {4000, 0, 0}, {4000, 3000, 0});
         d.label(L"de110", {1000, 150, 0});
         d.label(L"de50", {4200, 2000, 0});  // written level, 200 beside the vertical branch
         return std::vector<PipeRow>{{{main, branch}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"污水管 de110", 8000}, {L"污水管 de50", 3000}},
       3,
       {{L"污水管 de110", L"管道外径D(mm)=110"}, {L"污水管 de50", L"管道外径D(mm)=50"}}},
      {"a level label between a main and a vertical branch, nearer the main: the branch does not take it",
       [](DesignerDrawing& d) {
         const cad::ObjectId main = d.lineOn(L"ZEB_污水", {0, 0, 0}, {8000, 0, 0});
         const cad::ObjectId branch = d.lineOn(L"ZEB_污水", {4000, 0, 0}, {4000, 3000, 0});
         d.label(L"de110", {4250, 100, 0});  // 100 above the main, 250 beside the branch
         return std::vector<PipeRow>{{{main, branch}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"污水管 de110", 11000}},
       3,
       {{L"污水管 de110", L"管道外径D(mm)=110"}}},
      {"inch sizes: DN1-1/4\", 1½\" and DN1 1/4\" read as their nominal sizes, never cut",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
         const cad::ObjectId b = d.lineOn(L"ZEB_给水", {0, 2000, 0}, {2000, 2000, 0});
         const cad::ObjectId c = d.lineOn(L"ZEB_给水", {0, 4000, 0}, {1000, 4000, 0});
         d.label(L"DN1-1/4\"", {1000, 120, 0});
         d.label(L"1\u00BD\"", {1000, 2120, 0});
         d.label(L"DN1 1/4\"", {500, 4120, 0});
         return std::vector<PipeRow>{{{a, b, c}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN1-1/4\"", 3000}, {L"给水管 1\u00BD\"", 2000}, {L"给水管 DN1 1/4\"", 1000}},
       3,
       {{L"给水管 DN1-1/4\"", L"公称管径D_0(mm)=32"},
        {L"给水管 1\u00BD\"", L"公称管径D_0(mm)=40"},
        {L"给水管 DN1 1/4\"", L"公称管径D_0(mm)=32"}}},
      {"a size written Φ32 or 32mm gives no label: the run is numbered by its name, without a size of its own",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
         const cad::ObjectId b = d.lineOn(L"ZEB_给水", {0, 2000, 0}, {2000, 2000, 0});
         d.label(L"\u03A632", {1000, 120, 0});
         d.label(L"32mm", {1000, 2120, 0});
         return std::vector<PipeRow>{{{a, b}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 给水管", 5000}},
       2,
       {{L"给水管 给水管", L""}}},
      {"a chosen number beside a label: the number stays and no size line is written",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
         d.label(L"DN25", {1000, 120, 0});
         return std::vector<PipeRow>{{{a}, L"ZEB_给水", L"给水管", L"J1"}};
       },
       {{L"给水管 J1", 3000}},
       1,
       {{L"给水管 J1", L""}}},
  };
  for (const PipeCase& c : cases) {
    freshDrawing();
    DestroyFloorConvDialogs();
    runPipeCase(c);
  }
  // A DN40 run in two collinear pieces, the label beside the first: every
  // gap is either joined (above 10) or passed by the label (up to 10).
  for (const double gap : {0.0, 3.0, 5.0, 7.0, 10.0, 10.5}) {
    const bool joined = gap > 10;
    const PipeCase c{"two collinear pieces with a gap",
                     [gap](DesignerDrawing& d) {
                       const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
                       const cad::ObjectId b = d.lineOn(L"ZEB_给水", {3000 + gap, 0, 0}, {6000, 0, 0});
                       d.label(L"DN40", {1000, 120, 0});
                       return std::vector<PipeRow>{{{a, b}, L"ZEB_给水", L"给水管", kAutoNumber}};
                     },
                     {{L"给水管 DN40", joined ? 6000.0 : 6000.0 - gap}},
                     joined ? 1u : 2u,
                     {{L"给水管 DN40", L"公称管径D_0(mm)=40"}}};
    SCOPED_TRACE(gap);
    freshDrawing();
    DestroyFloorConvDialogs();
    runPipeCase(c);
  }
  // The arc of the first case keeps its bulge (checked on its own drawing).
  freshDrawing();
  DestroyFloorConvDialogs();
  const cad::ObjectId a = arc(L"ZEB_给水", {0, 0, 0}, 1000, 0, kPi);
  CPipeConv* dlg = open(g_pipeConvDlg, &ShowPipeConv, {a});
  dlg->AddRow({a}, L"ZEB_给水", L"256");
  dlg->rowList.SetItemText(0, linear_ids::kColName, L"给水管");
  dlg->rowList.SetItemText(0, linear_ids::kColNumber, kAutoNumber);
  dlg->OnConvert();
  const GjSegmentArray runs = runsOn(L"给水管");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(bulgeOf(runs[0].id), 1.0, 1e-9);
  EXPECT_NEAR(runLength(runs[0].id), 1000 * kPi, 0.01);
}

TEST_F(DesignerDrawing, ArcsAreNeitherCutNorCutAtTheirChords) {
  // A straight run crossing the chord of a semicircle (not the arc itself)
  // stays whole, and so does the arc.
  const cad::ObjectId semicircle = bulged(L"ZEB_给水", {{0, 0, 0}, {4000, 0, 0}}, {-1.0, 0.0});
  const cad::ObjectId across = line(L"ZEB_给水", {2000, 1000, 0}, {2000, -500, 0});
  CPipeConv* dlg = open(g_pipeConvDlg, &ShowPipeConv, {semicircle, across});
  dlg->AddRow({semicircle, across}, L"ZEB_给水", L"256");
  dlg->rowList.SetItemText(0, linear_ids::kColName, L"给水管");
  dlg->rowList.SetItemText(0, linear_ids::kColNumber, L"J1");
  dlg->OnConvert();
  const GjSegmentArray runs = runsOn(L"给水管");
  ASSERT_EQ(runs.size(), 2u);
  double total = 0;
  for (const GjSegment& s : runs) total += runLength(s.id);
  EXPECT_NEAR(total, 2000 * kPi + 1500, 0.01);
}

struct DuctCase {
  const wchar_t* text;  // the text beside the duct ("" = none)
  const wchar_t* number;
  const wchar_t* chosen;  // the row's number
  std::wstring b, h;      // the size lines ("" = none)
  std::wstring d;         // a round duct's diameter line ("" = a rectangular one or none)
};

TEST_F(DesignerDrawing, DuctsTakeTheirSectionFromTheNearestSectionText) {
  const DuctCase cases[] = {
      {L"800x400", L"800x400", kAutoNumber, L"B=800", L"H=400", L""},
      {L"800×400", L"800×400", kAutoNumber, L"B=800", L"H=400", L""},
      {L"800X400", L"800X400", kAutoNumber, L"B=800", L"H=400", L""},
      {L"630*320 h=2.8m", L"630*320", kAutoNumber, L"B=630", L"H=320", L""},
      {L"Φ400", L"Φ400", kAutoNumber, L"B=400", L"H=400", L"D=400"},
      {L"D250", L"D250", kAutoNumber, L"B=250", L"H=250", L"D=250"},
      {L"Φ212.5", L"Φ212.5", kAutoNumber, L"B=212.5", L"H=212.5", L"D=212.5"},
      {L"DN150", L"送风管", kAutoNumber, L"", L"", L""},  // a pipe label is no section
      {L"", L"送风管", kAutoNumber, L"", L"", L""},
      {L"800x400", L"SF1", L"SF1", L"", L"", L""},  // a chosen number keeps its row's size
  };
  for (const DuctCase& c : cases) {
    SCOPED_TRACE(c.text);
    freshDrawing();
    DestroyFloorConvDialogs();
    const cad::ObjectId duct = line(L"ZEB_风管", {0, 0, 0}, {4000, 0, 0});
    const std::wstring text = c.text;
    if (!text.empty()) label(text, {1500, 200, 0});
    CAirDuctConv* dlg = open(g_airDuctConvDlg, &ShowAirDuctConv, {duct});
    dlg->AddRow({duct}, L"ZEB_风管", L"256");
    dlg->rowList.SetItemText(0, linear_ids::kColName, L"送风管");
    dlg->rowList.SetItemText(0, linear_ids::kColNumber, c.chosen);
    const std::size_t mark = ed::transcriptMark();
    dlg->OnConvert();
    const GjSegmentArray ducts = runsOn(L"送风管");
    ASSERT_EQ(ducts.size(), 1u);
    EXPECT_EQ(ducts[0].number, c.number);
    EXPECT_EQ(sizeLine(ducts[0].id, L"B"), c.b);
    EXPECT_EQ(sizeLine(ducts[0].id, L"H"), c.h);
    // A round section is measured and built by the round section figure.
    EXPECT_EQ(sizeLine(ducts[0].id, L"D"), c.d);
    EXPECT_EQ(sizeLine(ducts[0].id, L"图形"), c.d.empty() ? L"" : L"图形=圆形截面");
    const bool unsized = std::wstring(c.chosen) == kAutoNumber && c.b.empty();
    EXPECT_EQ(ed::transcriptSince(mark).find(L"没有可读的截面标注") != std::wstring::npos, unsized);
  }
}

TEST_F(DesignerDrawing, DuctSectionsPassAlongTheirRuns) {
  // An L-shaped polyline 6 m + 4 m with "800x400" beside its first segment,
  // a straight 8 m duct in two pieces labelled "Φ250" on the second, and an
  // unlabelled duct apart: the sections pass along each run, corners
  // included; only the lone duct is named unsized, with its ends.
  const cad::ObjectId ell = polyline(L"ZEB_风管", {{0, 0, 0}, {6000, 0, 0}, {6000, 4000, 0}});
  label(L"800x400", {2000, 300, 0});
  const cad::ObjectId r1 = line(L"ZEB_风管", {0, -3000, 0}, {3000, -3000, 0});
  const cad::ObjectId r2 = line(L"ZEB_风管", {3000, -3000, 0}, {8000, -3000, 0});
  label(L"Φ250", {6000, -2800, 0});
  const cad::ObjectId lone = line(L"ZEB_风管", {0, -9000, 0}, {2000, -9000, 0});
  CAirDuctConv* dlg = open(g_airDuctConvDlg, &ShowAirDuctConv, {ell, r1, r2, lone});
  dlg->AddRow({ell, r1, r2, lone}, L"ZEB_风管", L"256");
  dlg->rowList.SetItemText(0, linear_ids::kColName, L"送风管");
  dlg->rowList.SetItemText(0, linear_ids::kColNumber, kAutoNumber);
  const std::size_t mark = ed::transcriptMark();
  dlg->OnConvert();
  std::map<std::wstring, double> lengths;
  for (const GjSegment& s : runsOn(L"送风管")) {
    lengths[s.number] += runLength(s.id);
    if (s.number == L"800x400") {
      EXPECT_EQ(sizeLine(s.id, L"B"), L"B=800");
    }
    if (s.number == L"Φ250") {
      EXPECT_EQ(sizeLine(s.id, L"D"), L"D=250");
    }
  }
  EXPECT_EQ(lengths, (std::map<std::wstring, double>{{L"800x400", 10000}, {L"Φ250", 8000}, {L"送风管", 2000}}));
  const std::wstring said = ed::transcriptSince(mark);
  EXPECT_NE(said.find(L"1段送风管旁没有可读的截面标注"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,-9000)-(2000,-9000)"), std::wstring::npos) << said;
}

// A source line no building has (a coordinate of 1e20, beyond the
// drawing's range) is not converted: it is named by its handle and stays
// as it was, the rest of its row converting; pipes and ducts alike.
TEST_F(DesignerDrawing, SourcesBeyondTheDrawingsRangeAreNamedAndLeft) {
  const cad::ObjectId pipe = line(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
  const cad::ObjectId far = line(L"ZEB_给水", {1e20, 0, 0}, {1e20, 5000, 0});
  std::wstring said = convert({{{pipe, far}, L"ZEB_给水", L"给水管", L"J1"}});
  const GjSegmentArray pipes = runsOn(L"给水管");
  ASSERT_EQ(pipes.size(), 1u) << said;
  EXPECT_DOUBLE_EQ(runLength(pipes[0].id), 3000);
  EXPECT_NE(said.find(L"1个实体的坐标超出图形范围(各坐标须在±1000000000以内)，未转换(句柄 " + GetHandleText(far) + L")"),
            std::wstring::npos)
      << said;
  EXPECT_EQ(said.find(L"不是可转换的类型"), std::wstring::npos) << said;
  EXPECT_FALSE(far.isErased());

  freshDrawing();
  DestroyFloorConvDialogs();
  const cad::ObjectId duct = line(L"ZEB_风管", {0, 0, 0}, {4000, 0, 0});
  const cad::ObjectId farDuct = line(L"ZEB_风管", {0, -2e10, 0}, {4000, -2e10, 0});
  CAirDuctConv* dlg = open(g_airDuctConvDlg, &ShowAirDuctConv, {duct, farDuct});
  dlg->AddRow({duct, farDuct}, L"ZEB_风管", L"256");
  dlg->rowList.SetItemText(0, linear_ids::kColName, L"送风管");
  dlg->rowList.SetItemText(0, linear_ids::kColNumber, L"SF1");
  const std::size_t mark = ed::transcriptMark();
  dlg->OnConvert();
  said = ed::transcriptSince(mark);
  EXPECT_EQ(runsOn(L"送风管").size(), 1u) << said;
  EXPECT_NE(said.find(L"(句柄 " + GetHandleText(farDuct) + L")"), std::wstring::npos) << said;
  EXPECT_EQ(said.find(L"不是可转换的类型"), std::wstring::npos) << said;
  EXPECT_FALSE(farDuct.isErased());
}

TEST_F(DesignerDrawing, UnlabelledPipesAreNamedWithTheirEndsUpToTen) {
  // 50 copies of an unlabelled supply line: the count, ten of them by their
  // ends, and how many more.
  cad::ObjectIdArray ids;
  for (int i = 0; i < 50; ++i) ids.push_back(lineOn(L"ZEB_给水", {0, 1000.0 * i, 0}, {3000, 1000.0 * i, 0}));
  CPipeConv* dlg = open(g_pipeConvDlg, &ShowPipeConv, ids);
  dlg->AddRow(ids, L"ZEB_给水", L"256");
  dlg->rowList.SetItemText(0, linear_ids::kColName, L"给水管");
  dlg->rowList.SetItemText(0, linear_ids::kColNumber, kAutoNumber);
  const std::size_t mark = ed::transcriptMark();
  dlg->OnConvert();
  const std::wstring said = ed::transcriptSince(mark);
  const std::size_t head = said.find(L"50段管道旁没有可读的管径标注");
  ASSERT_NE(head, std::wstring::npos) << said;
  std::size_t listed = 0;
  for (std::size_t at = said.find(L"\n  (", head); at != std::wstring::npos; at = said.find(L"\n  (", at + 1)) ++listed;
  EXPECT_EQ(listed, 10u) << said;
  EXPECT_NE(said.find(L"……另有40段", head), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,0)-(3000,0)", head), std::wstring::npos) << said;
}

// Splines and ellipse arcs on a picked layer are runs along their curves:
// chords within the tolerance, their lengths adding up to the curve's.
TEST_F(DesignerDrawing, SplinesAndEllipseArcsBecomeRunsAlongTheirCurves) {
  const cad::ObjectId spline = quarterSpline(L"ZEB_给水", 1500);
  const cad::ObjectId half = ellipse(L"ZEB_给水", {0, 5000, 0}, 2000, 0.5, 0, kPi);
  upLabel(L"DN20", {1500 + 40, 300, 0});
  const std::wstring said = convert({{{spline, half}, L"ZEB_给水", L"给水管", kAutoNumber}});
  std::map<std::wstring, double> lengths;
  std::size_t runs = 0;
  for (const GjSegment& s : runsOn(L"给水管")) {
    ++runs;
    lengths[s.number] += runLength(s.id);
  }
  // A quarter circle, and half an ellipse of axes 2000 and 1000 (its
  // length by numeric integration).
  double ellipseHalf = 0;
  for (int i = 0; i < 100000; ++i) {
    const double t = kPi * (i + 0.5) / 100000;
    ellipseHalf += std::hypot(2000 * std::sin(t), 1000 * std::cos(t)) * kPi / 100000;
  }
  EXPECT_GT(runs, 8u);
  EXPECT_NEAR(lengths[L"DN20"], 1500 * kPi / 2, 1.0) << said;
  EXPECT_NEAR(lengths[L"给水管"], ellipseHalf, 2.0) << said;
  EXPECT_EQ(said.find(L"不是可转换的类型"), std::wstring::npos) << said;
}

// A basin reached by a supply and a drainage branch gets a riser of each
// service where its branch ends, from the branch down or up to the basin's
// connection; the branches keep their ends and the basin its place. A
// basin of one service takes its branch's end, as before.
TEST_F(DesignerDrawing, AFixtureGetsARiserOfEveryServiceThatReachesIt) {
  const cad::ObjectId basin = fixture(L"洗脸盆", {5000, 5000, 0}, 800);
  const cad::ObjectId supply = lineOn(L"ZEB_给水", {5000, 0, 0}, {5000, 4850, 0});
  const cad::ObjectId drain = lineOn(L"ZEB_污水", {4000, 5100, 0}, {4850, 5100, 0});
  const cad::ObjectId lone = fixture(L"洗脸盆", {9000, 5000, 0}, 800);
  const cad::ObjectId single = lineOn(L"ZEB_给水", {9000, 0, 0}, {9000, 4850, 0});
  convert({{{supply, single}, L"ZEB_给水", L"给水管", L"J1"}, {{drain}, L"ZEB_污水", L"污水管", L"W1"}},
          {2800, -400});
  // The risers by their plan place: (bottom, top).
  std::map<std::pair<long, long>, std::pair<double, double>> risers;
  std::map<std::wstring, double> runs;
  for (const wchar_t* name : {L"给水管", L"污水管"})
    for (const GjSegment& s : runsOn(name)) {
      if (planLength(s) < 1) {
        risers[{std::lround(s.start.x), std::lround(s.start.y)}] = {std::min(s.start.z, s.end.z),
                                                                   std::max(s.start.z, s.end.z)};
        continue;
      }
      runs[s.name] += planLength(s);
    }
  using Key = std::pair<long, long>;
  EXPECT_EQ(risers, (std::map<Key, std::pair<double, double>>{
                        {{5000, 4850}, {800, 2800}},   // the supply from its branch down to the basin
                        {{4850, 5100}, {-400, 800}},   // the drainage up to it
                        {{9000, 5000}, {800, 2800}}}));  // the lone basin: its branch led to it
  EXPECT_DOUBLE_EQ(runs[L"给水管"], 4850 + 5000);
  EXPECT_DOUBLE_EQ(runs[L"污水管"], 850);
  Point3d at;
  ASSERT_TRUE(IsPointGj(basin, at));
  EXPECT_EQ(at, Point3d(5000, 5000, 800));
  ASSERT_TRUE(IsPointGj(lone, at));
  EXPECT_EQ(at, Point3d(9000, 5000, 800));
}

// A drawing in metres or inches is scaled to millimetres once, when a
// conversion opens on it, and says so; its lengths, label reach and text
// heights are then those of a drawing in millimetres.
TEST_F(DesignerDrawing, DrawingsInMetresOrInchesAreScaledToMillimetres) {
  struct Units {
    int code;
    double unit;  // millimetres per unit
    const wchar_t* said;
    const wchar_t* label;
    const wchar_t* number;
    const wchar_t* diameter;
  };
  const Units cases[] = {
      {6, 1000, L"图形单位为米，已按毫米换算", L"DN25", L"DN25", L"公称管径D_0(mm)=25"},
      {1, 25.4, L"图形单位为英寸，已按毫米换算", L"DN1-1/4\"", L"DN1-1/4\"", L"公称管径D_0(mm)=32"},
      {5, 10, L"图形单位为厘米，已按毫米换算", L"DN25", L"DN25", L"公称管径D_0(mm)=25"},
  };
  for (const Units& u : cases) {
    SCOPED_TRACE(u.code);
    freshDrawing();
    DestroyFloorConvDialogs();
    db_->setInsUnits(u.code);
    // A 3 m supply line with its label 0.1 m above it, 0.05 m high.
    const double k = 1 / u.unit;
    const cad::ObjectId a = lineOn(L"ZEB_给水", {0, 0, 0}, {3000 * k, 0, 0});
    AddText({1000 * k, 100 * k, 0}, u.label, 50 * k, 0, 1.0, L"ZEB_文字", db_);
    const std::size_t mark = ed::transcriptMark();
    const std::wstring said = convert({{{a}, L"ZEB_给水", L"给水管", kAutoNumber}});
    const std::wstring all = ed::transcriptSince(mark);
    EXPECT_EQ(db_->insUnits(), 4);
    const GjSegmentArray runs = runsOn(L"给水管");
    ASSERT_EQ(runs.size(), 1u) << all;
    EXPECT_NEAR(runLength(runs[0].id), 3000, 1e-6);
    EXPECT_EQ(runs[0].number, u.number) << all;
    EXPECT_EQ(sizeLine(runs[0].id, L"公称管径D_0(mm)"), u.diameter);
    const std::size_t first = all.find(u.said);
    EXPECT_NE(first, std::wstring::npos) << all;
    // Once: a second conversion on the drawing says nothing of its unit.
    DestroyFloorConvDialogs();
    const cad::ObjectId b = lineOn(L"ZEB_给水", {0, 5000, 0}, {1000, 5000, 0});
    EXPECT_EQ(convert({{{b}, L"ZEB_给水", L"给水管", kAutoNumber}}).find(L"图形单位"), std::wstring::npos);
  }
}

// Texts that are written as sizes but give no label the runs can use, and
// labels taken at another angle, are listed with what the runs got.
TEST_F(DesignerDrawing, UnusableSizesAndLabelsTakenBesideAreNamed) {
  const cad::ObjectId a = lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
  const cad::ObjectId b = lineOn(L"ZEB_给水", {0, 2000, 0}, {3000, 2000, 0});
  const cad::ObjectId c = lineOn(L"ZEB_给水", {6000, 0, 0}, {6000, 3000, 0});
  label(L"\u03A632", {1000, 120, 0});
  label(L"DN7\"", {1000, 2120, 0});
  label(L"DN20", {6200, 1500, 0});
  const std::wstring said = convert({{{a, b, c}, L"ZEB_给水", L"给水管", kAutoNumber}});
  EXPECT_NE(said.find(L"2处管道旁的尺寸文字不是可读的管径标注"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,0)-(3000,0) \"\u03A632\" → 编号给水管"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,2000)-(3000,2000) \"DN7\"\" → 编号给水管"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"1段管道旁的标注与管道方向不同"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(6000,0)-(6000,3000) DN20"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"2段管道旁没有可读的管径标注"), std::wstring::npos) << said;
}

// How labels read as sizes: inch sizes by their nominal sizes, or not at all.
TEST(LabelSizes, InchSizesReadAsNominalSizesOrAsUnreadable) {
  struct Case {
    const wchar_t* label;
    LabelSize read;
    double size;
  };
  const Case cases[] = {
      {L"DN25", LabelSize::Read, 25},         {L"de110", LabelSize::Read, 110},
      {L"DN1-1/4\"", LabelSize::Read, 32},    {L"1-1/4\"", LabelSize::Read, 32},
      {L"DN1\u00BD\"", LabelSize::Read, 40},  {L"DN1/2\"", LabelSize::Read, 15},
      {L"3/4", LabelSize::Read, 20},          {L"DN2\"", LabelSize::Read, 50},
      {L"2-1/2\"", LabelSize::Read, 65},      {L"DN6\"", LabelSize::Read, 150},
      {L"DN1 1/4\"", LabelSize::Read, 32},    {L"DN7\"", LabelSize::Unreadable, 0},
      {L"DN3/8\"", LabelSize::Unreadable, 0}, {L"de1-1/4\"", LabelSize::Unreadable, 0},
      {L"DNa", LabelSize::None, 0},           {L"DN0", LabelSize::None, 0},
  };
  for (const Case& c : cases) {
    double size = 0;
    EXPECT_EQ(ReadLabelSize(c.label, size), c.read) << os::toUtf8(c.label);
    if (c.read == LabelSize::Read) {
      EXPECT_DOUBLE_EQ(size, c.size) << os::toUtf8(c.label);
    }
  }
  for (const wchar_t* t : {L"\u03A632", L"32mm", L"D32", L"DN7\"", L"\u03C625"})
    EXPECT_TRUE(IsUnusableSizeText(t)) << os::toUtf8(t);
  for (const wchar_t* t : {L"DN25", L"de50", L"1-1/4\"", L"32", L"L=3000", L"i=0.003", L"1/100", L"J1"})
    EXPECT_FALSE(IsUnusableSizeText(t)) << os::toUtf8(t);
}

}  // namespace
