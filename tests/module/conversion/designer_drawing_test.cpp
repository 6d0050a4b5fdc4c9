// What designer drawings hold, through the pipe and duct conversions: arcs
// kept as arcs and measured along them, the nearest of two neighbouring
// labels, collinear duplicates counted once, duct sections read from their
// texts, and chosen numbers left to their rows' definitions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <tuple>

#include "module/conversion/conversion_dialogs.h"
#include "module/conversion/linear_conv.h"
#include "module/conversion/network_passes.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "platform/cad/database.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"
#include "platform/geom/spline.h"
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
  // A MULTILEADER as a drawing file gives it: its text standing at textAt,
  // one leader line from the arrow to the landing point there.
  cad::ObjectId multileader(const std::wstring& layer, const std::wstring& text, Point3d arrow, Point3d textAt) {
    auto n = [](double v) { return os::toUtf8(FormatNumber(v, 3)); };
    auto* e = new cad::UnknownEntity();
    e->dxfType = "MULTILEADER";
    e->tags = {{100, "AcDbMLeader"},     {300, "CONTEXT_DATA{"}, {40, "1.0"},         {41, "50"},
               {304, os::toUtf8(text)}, {12, n(textAt.x)},       {22, n(textAt.y)},    {32, "0"},
               {302, "LEADER{"},        {10, n(textAt.x)},       {20, n(textAt.y)},    {30, "0"},
               {304, "LEADER_LINE{"},   {10, n(arrow.x)},        {20, n(arrow.y)},     {30, "0"},
               {305, "}"},              {303, "}"},              {301, "}"},           {41, "8"}};
    cad::ObjectId id = AppendToModelSpace(e, layer, db_);
    if (!id.isNull()) e->close();
    return id;
  }
  // A LEADER through the points, the arrow first, naming its annotation
  // when one is given. raw: the groups of its points as written.
  cad::ObjectId leader(const std::wstring& layer, const std::vector<std::pair<std::string, std::string>>& raw,
                       cad::ObjectId annotation = {}) {
    auto* e = new cad::UnknownEntity();
    e->dxfType = "LEADER";
    e->tags = {{100, "AcDbLeader"}, {3, "Standard"}, {76, std::to_string(raw.size())}};
    for (const auto& [x, y] : raw) e->tags.insert(e->tags.end(), {{10, x}, {20, y}, {30, "0"}});
    if (!annotation.isNull()) e->tags.push_back({340, os::toUtf8(GetHandleText(annotation))});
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
      {"a size written D32 or 32mm gives no label: the run is numbered by its name, without a size of its own",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
         const cad::ObjectId b = d.lineOn(L"ZEB_给水", {0, 2000, 0}, {2000, 2000, 0});
         d.label(L"D32", {1000, 120, 0});
         d.label(L"32mm", {1000, 2120, 0});
         return std::vector<PipeRow>{{{a, b}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 给水管", 5000}},
       2,
       {{L"给水管 给水管", L""}}},
      {"a MULTILEADER on the supply's layer with its arrow on the drainage run labels the supply, not the drainage",
       [](DesignerDrawing& d) {
         const cad::ObjectId supply = d.lineOn(L"ZEB_给水", {0, 0, 0}, {4000, 0, 0});
         const cad::ObjectId drain = d.lineOn(L"ZEB_污水", {0, -150, 0}, {4000, -150, 0});
         d.labelOn(L"ZEB_污水", L"De110", {1000, -300, 0});
         d.multileader(L"ZEB_给水", L"DN50", {2000, -150, 0}, {2600, -700, 0});
         return std::vector<PipeRow>{{{supply}, L"ZEB_给水", L"给水管", kAutoNumber},
                                     {{drain}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"给水管 DN50", 4000}, {L"污水管 De110", 4000}},
       2,
       {{L"给水管 DN50", L"公称管径D_0(mm)=50"}, {L"污水管 De110", L"管道外径D(mm)=110"}}},
      {"a LEADER whose text stands on the supply's layer: the same",
       [](DesignerDrawing& d) {
         const cad::ObjectId supply = d.lineOn(L"ZEB_给水", {0, 0, 0}, {4000, 0, 0});
         const cad::ObjectId drain = d.lineOn(L"ZEB_污水", {0, -150, 0}, {4000, -150, 0});
         d.labelOn(L"ZEB_污水", L"De110", {1000, -300, 0});
         const cad::ObjectId note = d.labelOn(L"ZEB_给水", L"DN50", {2700, -700, 0});
         d.leader(L"ZEB_文字", {{"2000", "-150"}, {"2600", "-700"}}, note);
         return std::vector<PipeRow>{{{supply}, L"ZEB_给水", L"给水管", kAutoNumber},
                                     {{drain}, L"ZEB_污水", L"污水管", kAutoNumber}};
       },
       {{L"给水管 DN50", 4000}, {L"污水管 De110", 4000}},
       2,
       {{L"给水管 DN50", L"公称管径D_0(mm)=50"}, {L"污水管 De110", L"管道外径D(mm)=110"}}},
      {"full-width digits and letters read as ASCII: \"DN３２\" is DN32",
       [](DesignerDrawing& d) {
         const cad::ObjectId a = d.lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
         const cad::ObjectId b = d.lineOn(L"ZEB_给水", {0, 2000, 0}, {2000, 2000, 0});
         d.label(L"DN\uFF13\uFF12", {1000, 120, 0});
         d.label(L"\uFF24\uFF2E32", {1000, 2120, 0});
         return std::vector<PipeRow>{{{a, b}, L"ZEB_给水", L"给水管", kAutoNumber}};
       },
       {{L"给水管 DN32", 5000}},
       2,
       {{L"给水管 DN32", L"公称管径D_0(mm)=32"}}},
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
// tangent arcs within the tolerance, their lengths adding up to the
// curve's; a quarter circle drawn as a spline is one arc.
TEST_F(DesignerDrawing, SplinesAndEllipseArcsBecomeRunsAlongTheirCurves) {
  const cad::ObjectId spline = quarterSpline(L"ZEB_给水", 1500);
  const cad::ObjectId half = ellipse(L"ZEB_给水", {0, 5000, 0}, 2000, 0.5, 0, kPi);
  upLabel(L"DN20", {1500 + 40, 300, 0});
  const std::wstring said = convert({{{spline, half}, L"ZEB_给水", L"给水管", kAutoNumber}});
  std::map<std::wstring, double> lengths;
  std::map<std::wstring, std::size_t> runs;
  for (const GjSegment& s : runsOn(L"给水管")) {
    ++runs[s.number];
    lengths[s.number] += runLength(s.id);
  }
  // A quarter circle, and half an ellipse of axes 2000 and 1000 (its
  // length by numeric integration).
  double ellipseHalf = 0;
  for (int i = 0; i < 100000; ++i) {
    const double t = kPi * (i + 0.5) / 100000;
    ellipseHalf += std::hypot(2000 * std::sin(t), 1000 * std::cos(t)) * kPi / 100000;
  }
  EXPECT_EQ(runs[L"DN20"], 1u);
  EXPECT_GE(runs[L"给水管"], 2u);
  EXPECT_NEAR(lengths[L"DN20"], 1500 * kPi / 2, 1.0) << said;
  EXPECT_NEAR(lengths[L"给水管"], ellipseHalf, 2.0) << said;
  EXPECT_EQ(said.find(L"不是可转换的类型"), std::wstring::npos) << said;
}

// A basin reached by a supply and a drainage branch gets a riser of each
// service where its branch ends, from the branch down or up to the basin's
// connection; the branches keep their ends and the basin its place. A
// basin of one service is served the same way, so that a service converted
// alone gets the riser it gets with the others.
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
                        {{9000, 4850}, {800, 2800}}}));  // the lone basin: where its branch ends
  EXPECT_DOUBLE_EQ(runs[L"给水管"], 4850 + 4850);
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

// A drawing in metres scales every kind of label with it: a MULTILEADER
// (the only label of its run) and a text on a locked layer (which stays
// locked). A leader that cannot be scaled (a group of it damaged) is named
// with its layer, handle and place, and labels nothing at its old size,
// where it would point at the first run.
TEST_F(DesignerDrawing, InMetresEveryLabelIsScaledOrNamedAndLeftOut) {
  db_->setInsUnits(6);
  const cad::ObjectId c = lineOn(L"ZEB_给水", {0, 0, 0}, {3, 0, 0});
  const cad::ObjectId note = AddText({1, 0.575, 0}, L"DN65", 0.05, 0, 1.0, L"ZEB_文字", db_);
  const cad::ObjectId damaged = leader(L"ZEB_文字", {{"0.5", "0"}, {"1", "x"}}, note);
  const cad::ObjectId a = lineOn(L"ZEB_给水", {0, 2, 0}, {3, 2, 0});
  multileader(L"ZEB_文字", L"DN80", {1.5, 2, 0}, {2, 1.2, 0});
  const cad::ObjectId b = lineOn(L"ZEB_给水", {0, 4, 0}, {3, 4, 0});
  GetOrCreateLayer(L"ZEB_锁定", db_);
  AddText({1, 4.075, 0}, L"DN32", 0.05, 0, 1.0, L"ZEB_锁定", db_);
  SetLayerLocked(L"ZEB_锁定", true, db_);
  const std::size_t mark = ed::transcriptMark();  // the scaling is said when the conversion opens
  convert({{{c, a, b}, L"ZEB_给水", L"给水管", kAutoNumber}});
  const std::wstring said = ed::transcriptSince(mark);
  std::map<std::wstring, double> lengths;
  for (const GjSegment& s : runsOn(L"给水管")) lengths[s.number] += runLength(s.id);
  const std::map<std::wstring, double> want = {{L"给水管", 3000}, {L"DN80", 3000}, {L"DN32", 3000}};
  EXPECT_EQ(lengths.size(), want.size()) << os::toUtf8(said);
  for (const auto& [number, length] : want) EXPECT_NEAR(lengths[number], length, 1e-6) << os::toUtf8(number);
  bool locked = false;
  EXPECT_TRUE(GetLayerFlags(L"ZEB_锁定", nullptr, nullptr, &locked, db_) && locked);
  const std::wstring handle = GetHandleText(damaged);
  EXPECT_NE(said.find(L"图形单位为米，已按毫米换算，其中1个图元无法缩放，仍按原尺寸，不能用于转换:\n  LEADER 图层ZEB_文字 句柄" +
                      handle + L" (0.5,0)"),
            std::wstring::npos)
      << os::toUtf8(said);
  EXPECT_NE(said.find(L"1个标注仍按换算前的图形单位的尺寸，未用作标注(图层 句柄 位置):\n  图层ZEB_文字 句柄" + handle),
            std::wstring::npos)
      << os::toUtf8(said);
}

// Texts that are written as sizes but give no label the runs can use, and
// labels taken at another angle, are listed with what the runs got.
TEST_F(DesignerDrawing, UnusableSizesAndLabelsTakenBesideAreNamed) {
  const cad::ObjectId a = lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
  const cad::ObjectId b = lineOn(L"ZEB_给水", {0, 2000, 0}, {3000, 2000, 0});
  const cad::ObjectId c = lineOn(L"ZEB_给水", {6000, 0, 0}, {6000, 3000, 0});
  label(L"D32", {1000, 120, 0});
  label(L"DN7\"", {1000, 2120, 0});
  label(L"DN20", {6200, 1500, 0});
  const std::wstring said = convert({{{a, b, c}, L"ZEB_给水", L"给水管", kAutoNumber}});
  EXPECT_NE(said.find(L"2处管道旁的尺寸文字不是可读的管径标注"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,0)-(3000,0) \"D32\" → 编号给水管"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(0,2000)-(3000,2000) \"DN7\"\" → 编号给水管"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"1段管道旁的标注与管道方向不同"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"(6000,0)-(6000,3000) DN20"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"2段管道旁没有可读的管径标注"), std::wstring::npos) << said;
}

// A label that cannot be read as a size, beside a run or on a leader
// pointing at it, is named with its text, layer and handle, and its run is
// one without a label, named too: numbered by its component name, without
// a size line of the label's.
TEST_F(DesignerDrawing, ALabelThatIsNoSizeIsNamedAndItsRunHasNoLabel) {
  const struct {
    const wchar_t* written;
    const wchar_t* read;
    bool onLeader;
  } cases[] = {
      {L"DNxx", L"DNxx", false}, {L"DN 3 2", L"DN3 2", false}, {L"DN1e2", L"DN1e2", false},
      {L"de0", L"de0", false},   {L"DNxx", L"DNxx", true},
  };
  for (const auto& [written, read, onLeader] : cases) {
    SCOPED_TRACE(os::toUtf8(written) + (onLeader ? " on a leader" : ""));
    freshDrawing();
    DestroyFloorConvDialogs();
    const cad::ObjectId a = lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
    const cad::ObjectId text = onLeader ? multileader(L"ZEB_文字", written, {2000, 0, 0}, {2500, -800, 0})
                                        : label(written, {1000, 120, 0});
    const std::wstring said = convert({{{a}, L"ZEB_给水", L"给水管", kAutoNumber}});
    const GjSegmentArray runs = runsOn(L"给水管");
    ASSERT_EQ(runs.size(), 1u) << os::toUtf8(said);
    EXPECT_EQ(runs[0].number, L"给水管");
    EXPECT_EQ(sizeLine(runs[0].id, L"公称管径D_0(mm)"), L"");
    EXPECT_EQ(sizeLine(runs[0].id, L"管道外径D(mm)"), L"");
    EXPECT_NE(said.find(L"1段管道旁没有可读的管径标注"), std::wstring::npos) << os::toUtf8(said);
    EXPECT_NE(said.find(L"1处管道旁的尺寸文字不是可读的管径标注"), std::wstring::npos) << os::toUtf8(said);
    EXPECT_NE(said.find(L"(0,0)-(3000,0) \"" + std::wstring(read) + L"\" → 编号给水管"), std::wstring::npos)
        << os::toUtf8(said);
    EXPECT_NE(said.find(L"(图层ZEB_文字 句柄" + GetHandleText(text) + L")"), std::wstring::npos) << os::toUtf8(said);
  }
}

// Services that meet at a fixture stay apart: each gets its own riser where
// its branch ends, sized by its own label, whether the branches end apart
// or at one point, and whichever row is converted first.
TEST_F(DesignerDrawing, ServicesMeetingAtAFixtureKeepTheirOwnSizes) {
  struct Case {
    const char* what;
    Point3d drainEnd;  // where the drainage branch ends beside the basin
    bool drainFirst;
  } cases[] = {
      {"branches ending apart", {4850, 5100, 0}, false},
      {"branches ending apart, drainage converted first", {4850, 5100, 0}, true},
      {"branches ending at one point", {5000, 4850, 0}, false},
      {"branches ending at one point, drainage converted first", {5000, 4850, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshDrawing();
    DestroyFloorConvDialogs();
    fixture(L"洗脸盆", {5000, 5000, 0}, 800);
    const cad::ObjectId supply = lineOn(L"ZEB_给水", {5000, 0, 0}, {5000, 4850, 0});
    upLabel(L"DN25", {5080, 2000, 0});
    const cad::ObjectId drain = lineOn(L"ZEB_污水", {c.drainEnd.x - 2000, c.drainEnd.y, 0}, c.drainEnd);
    labelOn(L"ZEB_污水", L"de50", {c.drainEnd.x - 1000, c.drainEnd.y + 80, 0});
    std::vector<PipeRow> rows = {{{supply}, L"ZEB_给水", L"给水管", kAutoNumber},
                                 {{drain}, L"ZEB_污水", L"污水管", kAutoNumber}};
    std::vector<double> elevations = {2800, -400};
    if (c.drainFirst) {
      std::swap(rows[0], rows[1]);
      std::swap(elevations[0], elevations[1]);
    }
    convert(rows, elevations);
    // Each service's runs and risers by number: run length, and the riser
    // (place, bottom, top).
    for (const auto& [name, number, riserAt, bottom, top] :
         {std::tuple{L"给水管", L"DN25", Point3d(5000, 4850, 0), 800.0, 2800.0},
          std::tuple{L"污水管", L"de50", c.drainEnd, -400.0, 800.0}}) {
      int risers = 0;
      for (const GjSegment& s : runsOn(name)) {
        EXPECT_EQ(s.number, number) << os::toUtf8(name);
        if (planLength(s) >= 1) {
          EXPECT_NEAR(planLength(s), name == std::wstring(L"给水管") ? 4850 : 2000, 1e-6);
          continue;
        }
        ++risers;
        EXPECT_NEAR(s.start.x, riserAt.x, 1e-6);
        EXPECT_NEAR(s.start.y, riserAt.y, 1e-6);
        EXPECT_NEAR(std::min(s.start.z, s.end.z), bottom, 1e-6);
        EXPECT_NEAR(std::max(s.start.z, s.end.z), top, 1e-6);
      }
      EXPECT_EQ(risers, 1) << os::toUtf8(name);
    }
  }
}

// A WC, a basin and a sink, each reached by a supply and a drainage branch
// ending beside it: converting both services in one conversion, or one
// service at a time in either order, leaves the same drawing.
TEST_F(DesignerDrawing, TheOrderOfConversionDoesNotChangeTheDrawing) {
  struct Fixture {
    const wchar_t* type;
    Point3d at;
    double elevation;
  };
  const Fixture fixtures[] = {{L"大便器", {2000, 5000, 0}, 400}, {L"洗脸盆", {5000, 5000, 0}, 800},
                              {L"其它卫生器具", {8000, 5000, 0}, 800}};
  // The drawing and its rows: a supply main along y 2000 with a branch up
  // to 150 short of each fixture, a drainage main along y 8000 with a branch
  // down to 300 short of it.
  auto draw = [&](std::vector<PipeRow>& rows) {
    cad::ObjectIdArray supply, drain;
    supply.push_back(lineOn(L"ZEB_给水", {0, 2000, 0}, {9000, 2000, 0}));
    drain.push_back(lineOn(L"ZEB_污水", {0, 8000, 0}, {9000, 8000, 0}));
    for (const Fixture& f : fixtures) {
      fixture(f.type, f.at, f.elevation);
      supply.push_back(lineOn(L"ZEB_给水", {f.at.x, 2000, 0}, {f.at.x, f.at.y - 150, 0}));
      drain.push_back(lineOn(L"ZEB_污水", {f.at.x, 8000, 0}, {f.at.x, f.at.y + 300, 0}));
    }
    label(L"DN32", {1000, 2080, 0});
    labelOn(L"ZEB_污水", L"de110", {1000, 8080, 0});
    rows = {{supply, L"ZEB_给水", L"给水管", kAutoNumber}, {drain, L"ZEB_污水", L"污水管", kAutoNumber}};
  };
  // The pipes of the drawing (name, number, ends rounded to 0.001) and the
  // fixtures' places, sorted.
  auto snapshot = [&] {
    std::vector<std::wstring> out;
    auto r = [](double v) { return std::to_wstring(std::llround(v * 1000)); };
    auto p = [&](const Point3d& q) { return L"(" + r(q.x) + L"," + r(q.y) + L"," + r(q.z) + L")"; };
    for (const wchar_t* name : {L"给水管", L"污水管"})
      for (const GjSegment& s : runsOn(name)) {
        const std::wstring a = p(s.start), b = p(s.end);
        out.push_back(s.name + L" " + s.number + L" " + std::min(a, b) + std::max(a, b));
      }
    for (cad::ObjectId id : db_->modelSpaceEntities()) {
      Point3d at;
      if (IsPointGj(id, at)) out.push_back(L"fixture " + p(at));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<PipeRow> rows;
  draw(rows);
  convert(rows, {2800, -400});
  const std::vector<std::wstring> together = snapshot();
  EXPECT_EQ(std::count_if(together.begin(), together.end(),
                          [](const std::wstring& s) { return s.rfind(L"污水管 de110", 0) == 0; }),
            4 + 3 + 3)  // the main cut at three branches, three branches, three risers
      << [&] {
           std::string all;
           for (const std::wstring& line : together) all += os::toUtf8(line) + "\n";
           return all;
         }();
  for (bool drainFirst : {false, true}) {
    SCOPED_TRACE(drainFirst ? "drainage first" : "supply first");
    freshDrawing();
    DestroyFloorConvDialogs();
    draw(rows);
    const PipeRow first = rows[drainFirst ? 1 : 0], second = rows[drainFirst ? 0 : 1];
    convert({first}, {drainFirst ? -400.0 : 2800.0});
    DestroyFloorConvDialogs();
    convert({second}, {drainFirst ? 2800.0 : -400.0});
    EXPECT_EQ(snapshot(), together);
  }
}

// A vertical branch joined to a labelled main, with its own size written
// level 150 beside it: the label beside it is its own and wins over the
// main's; a run without a label of its own in reach still takes the main's.
TEST_F(DesignerDrawing, ARunsOwnLabelBesideItWinsOverTheMains) {
  const cad::ObjectId main = lineOn(L"ZEB_污水", {0, 0, 0}, {12000, 0, 0});
  const cad::ObjectId branch = lineOn(L"ZEB_污水", {6000, 0, 0}, {6000, 2500, 0});
  const cad::ObjectId bare = lineOn(L"ZEB_污水", {9000, 0, 0}, {9000, 2500, 0});
  labelOn(L"ZEB_污水", L"de110", {1000, 150, 0});
  AddText({6150, 1500, 0}, L"de50", 250, 0, 1.0, L"ZEB_污水", db_);
  const std::wstring said = convert({{{main, branch, bare}, L"ZEB_污水", L"污水管", kAutoNumber}}, {-400});
  std::map<std::wstring, double> lengths;
  for (const GjSegment& s : runsOn(L"污水管")) lengths[s.number] += planLength(s);
  EXPECT_EQ(lengths, (std::map<std::wstring, double>{{L"de110", 12000 + 2500}, {L"de50", 2500}})) << said;
  EXPECT_NE(said.find(L"(6000,0)-(6000,2500) de50"), std::wstring::npos) << said;
}

// The angle at which each run leaves its start and reaches its end, by the
// ends of the runs of a layer: along a curve every joint goes straight on.
double worstJointTurn(const GjSegmentArray& runs) {
  auto direction = [](const GjSegment& s, bool atEnd) {
    cad::ObjectPtr<cad::Polyline> pl(s.id, cad::OpenMode::ForRead);
    const double bulge = pl ? pl->bulgeAt(0) : 0.0;
    const double turn = 2 * std::atan(bulge);  // the tangent turns by this from the chord at the start
    const double chord = std::atan2(s.end.y - s.start.y, s.end.x - s.start.x);
    return atEnd ? chord + turn : chord - turn;
  };
  double worst = 0;
  for (const GjSegment& a : runs)
    for (const GjSegment& b : runs)
      if (&a != &b && a.end.distanceTo(b.start) < 1e-6 && a.start.planDistanceTo(a.end) >= 1 &&
          b.start.planDistanceTo(b.end) >= 1) {
        double d = std::remainder(direction(a, true) - direction(b, false), 2 * kPi);
        worst = std::max(worst, std::fabs(d));
      }
  return worst;
}

// A quarter ellipse and a spline branch, each ending at a sink, and a
// spline known only by its fit points: each is one bent pipe of tangent
// arcs (no corner along it), its length that of the curve within 1, counted
// as one run, its riser at its true end.
TEST_F(DesignerDrawing, CurvesBecomeOneBentPipeEach) {
  // The quarter ellipse from (0, 1000) to (2000, 0) about the origin, axes
  // 2000 and 1000; the spline a quarter circle of radius 1500 from (1500,
  // 0) to (0, 1500), moved to x 10000.
  const cad::ObjectId quarter = ellipse(L"ZEB_热水", {0, 0, 0}, 2000, 0.5, 0, kPi / 2);
  fixture(L"其它卫生器具", {-150, 1000, 0}, 800);  // 150 beyond the ellipse's end
  label(L"DN20", {1700, 700, 0});
  cad::ObjectId spline = quarterSpline(L"ZEB_给水", 1500);
  MoveEntity(spline, {10000, 0, 0});
  fixture(L"其它卫生器具", {10000 - 150, 1500, 0}, 800);
  label(L"DN25", {11400, 700, 0});
  // Fit points along a wave.
  auto* fitted = new cad::Spline();
  fitted->fitPoints = {{0, 5000, 0}, {1000, 5600, 0}, {2000, 5000, 0}, {3000, 4400, 0}, {4000, 5000, 0}};
  fitted->controlPoints.clear();
  fitted->knots.clear();
  const cad::ObjectId fit = AppendToModelSpace(fitted, L"ZEB_给水", db_);
  fitted->close();
  label(L"DN15", {2000, 5100, 0});
  const std::wstring said =
      convert({{{quarter}, L"ZEB_热水", L"热给水管", kAutoNumber}, {{spline, fit}, L"ZEB_给水", L"给水管", kAutoNumber}});
  // The curves' lengths: the ellipse's and the fitted spline's by fine
  // chords, the quarter circle's exactly.
  double ellipseQuarter = 0;
  for (int i = 0; i < 100000; ++i) {
    const double t = kPi / 2 * (i + 0.5) / 100000;
    ellipseQuarter += std::hypot(2000 * std::sin(t), 1000 * std::cos(t)) * kPi / 2 / 100000;
  }
  double fitLength = 0;
  {
    const std::vector<Point3d> fine = geom::flatten(geom::interpolateFitPoints({{0, 5000, 0}, {1000, 5600, 0}, {2000, 5000, 0},
                                                                       {3000, 4400, 0}, {4000, 5000, 0}}),
                                                    0.001);
    for (std::size_t i = 0; i + 1 < fine.size(); ++i) fitLength += fine[i].distanceTo(fine[i + 1]);
  }
  std::map<std::wstring, double> lengths;
  std::map<std::wstring, std::vector<Point3d>> risers;
  for (const wchar_t* name : {L"热给水管", L"给水管"}) {
    const GjSegmentArray runs = runsOn(name);
    EXPECT_LT(worstJointTurn(runs), 1e-6) << os::toUtf8(name);
    for (const GjSegment& s : runs) {
      if (planLength(s) < 1)
        risers[s.number].push_back(s.start);
      else
        lengths[s.number] += runLength(s.id);
    }
  }
  EXPECT_NEAR(lengths[L"DN20"], ellipseQuarter, 1.0) << said;
  EXPECT_NEAR(lengths[L"DN25"], 1500 * kPi / 2, 1.0) << said;
  EXPECT_NEAR(lengths[L"DN15"], fitLength, 1.0) << said;
  // Risers at the curves' true ends (the sinks lie beyond them).
  ASSERT_EQ(risers[L"DN20"].size(), 1u) << said;
  EXPECT_NEAR(risers[L"DN20"][0].x, 0, 1e-6);
  EXPECT_NEAR(risers[L"DN20"][0].y, 1000, 1e-6);
  ASSERT_EQ(risers[L"DN25"].size(), 1u) << said;
  EXPECT_NEAR(risers[L"DN25"][0].x, 10000, 1e-6);
  EXPECT_NEAR(risers[L"DN25"][0].y, 1500, 1e-6);
  // One run a curve in the summary.
  EXPECT_NE(said.find(L" DN15 1段 DN20 1段 DN25 1段; 立管 2根"), std::wstring::npos) << said;
  EXPECT_EQ(said.find(L"不是可转换的类型"), std::wstring::npos) << said;
}

// An old-style 2D polyline fitted to its vertices is the curve its fit
// makes: a cubic spline-fit on its vertices as the frame, or a curve fit
// through them; one bent pipe from its first vertex to its last.
TEST_F(DesignerDrawing, AFittedPolylineIsOneBentPipe) {
  const PointList frame = {{0, 0, 0}, {1000, 800, 0}, {2500, 800, 0}, {3500, 0, 0}, {5000, 0, 0}};
  for (const auto type : {cad::Polyline2d::Type::CubicSpline, cad::Polyline2d::Type::FitCurve}) {
    SCOPED_TRACE(int(type));
    freshDrawing();
    DestroyFloorConvDialogs();
    auto* e = new cad::Polyline2d(type, frame, 0, false, 0, 0, {});
    const cad::ObjectId pl = AppendToModelSpace(e, L"ZEB_给水", db_);
    e->close();
    const std::wstring said = convert({{{pl}, L"ZEB_给水", L"给水管", L"J1"}});
    const GjSegmentArray runs = runsOn(L"给水管");
    ASSERT_GE(runs.size(), 2u) << said;
    EXPECT_LT(worstJointTurn(runs), 1e-6);
    EXPECT_NE(said.find(L"转换出的管段(按编号): J1 1段"), std::wstring::npos) << said;
    // It runs from the first vertex to the last: a spline-fit inside its
    // frame (shorter than it), a curve fit through the vertices (longer).
    double length = 0;
    bool first = false, last = false;
    for (const GjSegment& s : runs) {
      length += runLength(s.id);
      first = first || s.start.planDistanceTo(frame.front()) < 1e-6;
      last = last || s.end.planDistanceTo(frame.back()) < 1e-6;
    }
    EXPECT_TRUE(first && last);
    double framed = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) framed += frame[i].distanceTo(frame[i + 1]);
    if (type == cad::Polyline2d::Type::CubicSpline) {
      EXPECT_GT(length, 5000);
      EXPECT_LT(length, framed);
    } else {
      EXPECT_GT(length, framed);
      EXPECT_LT(length, 1.2 * framed);
    }
  }
}

// An entity that cannot be converted is named by its kind and layer.
TEST_F(DesignerDrawing, EntitiesLeftUnconvertedAreNamedByKindAndLayer) {
  const cad::ObjectId good = lineOn(L"ZEB_给水", {0, 0, 0}, {3000, 0, 0});
  auto* empty = new cad::Spline();  // no control points and one fit point: no curve
  empty->controlPoints.clear();
  empty->knots.clear();
  empty->fitPoints = {{0, 1000, 0}};
  const cad::ObjectId bad = AppendToModelSpace(empty, L"ZEB_给水", db_);
  empty->close();
  const std::wstring said = convert({{{good, bad}, L"ZEB_给水", L"给水管", L"J1"}});
  EXPECT_NE(said.find(L"1个实体不是可转换的类型，未转换: SPLINE(图层ZEB_给水) 1个"), std::wstring::npos) << said;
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
      {L"DNa", LabelSize::Unreadable, 0},     {L"DN0", LabelSize::Unreadable, 0},
      {L"DNxx", LabelSize::Unreadable, 0},    {L"DN1e2", LabelSize::Unreadable, 0},
      {L"DN3 2", LabelSize::Unreadable, 0},   {L"DN32.5", LabelSize::Read, 32.5},
      {L"de1E+2", LabelSize::Unreadable, 0},  {L"DN50(H)", LabelSize::Read, 50},
      {L"DN32.", LabelSize::Read, 32},
  };
  for (const Case& c : cases) {
    double size = 0;
    EXPECT_EQ(ReadLabelSize(c.label, size), c.read) << os::toUtf8(c.label);
    if (c.read == LabelSize::Read) {
      EXPECT_DOUBLE_EQ(size, c.size) << os::toUtf8(c.label);
    }
  }
  for (const wchar_t* t : {L"32mm", L"D32", L"DN7\"", L"Dg25", L"DNxx", L"DN3 2", L"DN1e2"})
    EXPECT_TRUE(IsUnusableSizeText(t)) << os::toUtf8(t);
  for (const wchar_t* t : {L"DN25", L"de50", L"\u03A632", L"1-1/4\"", L"32", L"L=3000", L"i=0.003", L"1/100", L"J1"})
    EXPECT_FALSE(IsUnusableSizeText(t)) << os::toUtf8(t);
}

// Every way designers write a size reads as one label: the diameter signs
// and their control code as Φ, a blank after the prefix or sign dropped. A
// de size or a diameter sign gives an outer diameter.
TEST(LabelSizes, EveryWayOfWritingASizeReadsAsOneLabel) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"%%c25", L"\u03A625"},  {L"%%C400", L"\u03A6400"}, {L"\u00D8 25", L"\u03A625"}, {L"\u230025", L"\u03A625"},
      {L"\u03C625", L"\u03A625"}, {L"\u2205 32", L"\u03A632"}, {L"DN 25", L"DN25"},    {L"dn25", L"dn25"},
      {L"De 20", L"De20"},       {L" DN40 L=3m", L"DN40 L=3m"}, {L"L=3000", L"L=3000"}, {L"DN a", L"DN a"},
      {L"DN\uFF13\uFF12", L"DN32"}, {L"\uFF24\uFF2E32", L"DN32"}, {L"\uFF44\uFF45 \uFF11\uFF11\uFF10", L"de110"},
      {L"DN 3 2", L"DN3 2"},
  };
  for (const auto& [written, read] : cases) EXPECT_EQ(NormalizeSizeText(written), read) << os::toUtf8(written);
  for (const wchar_t* outer : {L"de25", L"De20", L"DE20", L"\u03A625"}) EXPECT_TRUE(IsOuterDiameterLabel(outer));
  for (const wchar_t* nominal : {L"DN25", L"dn25", L"1\u00BD\"", L"D25"}) EXPECT_FALSE(IsOuterDiameterLabel(nominal));
  double size = 0;
  EXPECT_EQ(ReadLabelSize(L"\u03A625", size), LabelSize::Read);
  EXPECT_DOUBLE_EQ(size, 25);
  EXPECT_EQ(ReadLabelSize(L"\u03A61\"", size), LabelSize::Unreadable);  // an outer diameter in inches
}

}  // namespace
