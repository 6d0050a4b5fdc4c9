// Connecting components with a run (see connect_gj.h).
#include "module/model/connect_gj.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "module/model/current_gj.h"
#include "module/model/draw_engine.h"
#include "module/model/linear_entities.h"
#include "module/model/picking.h"
#include "module/model/point_steps.h"
#include "module/model/project_tables.h"
#include "module/model/records.h"
#include "module/model/special_data.h"
#include "module/model/seams.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/offset_input.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/wrong_pick.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/editor/winmsg.h"

namespace {

using geom::Point3d;

constexpr int kNodeComponent = 1;
constexpr int kNodePoint = 2;
constexpr int kNodeFixture = 10;
constexpr double kFixtureGap = 15;

struct Node {
  Point3d point;
  int kind = kNodePoint;
  cad::ObjectIdArray ids;
};

// What the command works in, set at its start: the component's name, the
// layers that hold fixtures and where the window shows.
struct ConnectSetup {
  std::wstring name;
  StringArray fixtureLayers;
  int screenX = 0, screenY = 0;
};

// What the combo and the window answer, read again for each leg: the run's
// number, the risers' number (the window's number buffer), the elevation E
// and whether risers are drawn.
struct LegAnswers {
  std::wstring number, numberText;
  double elevation = 0;
  int riserSwitch = 1;
};

// What the run has drawn and picked so far.
struct ConnectRun {
  GjSegmentArray segments;  // existing risers and sloped runs of this system
  // Per open leg: its transaction and the segment list before it.
  std::vector<GjSegmentArray> legLog;
  std::vector<Node> nodes;
};

cad::TransactionManager* transactions() {
  ed::Document* doc = ed::curDoc();
  return doc ? doc->transactionManager() : nullptr;
}

bool isSegmentKind(const std::wstring& kind) {
  return kind == kGjKindSloped || kind == kGjKindRiser || kind == kGjKindThrough;
}

// The risers and runs of the same component name and number already drawn.
GjSegmentArray collectSegments(const std::wstring& name, const std::wstring& number) {
  GjSegmentArray segments;
  cad::ObjectIdArray ids;
  CollectIdsByLayerAndNumber(name, number, ids, nullptr);
  for (cad::ObjectId id : ids) {
    std::wstring kind;
    GetGjSpecial(id, &kind, nullptr, nullptr);
    Point3d s, e;
    if (isSegmentKind(kind) && GetGjEndPoints3d(id, s, e)) segments.emplace_back(id, s, e, L"", L"");
  }
  return segments;
}

bool initialElevation(const std::wstring& number, double& z) {
  const std::wstring value = GetAttrValue(GetGjParamLines(g_curLineGj, number), L"底标高");
  return ReadBaseElevation(g_curLineGj.name, number, value, g_floorHeight, z);
}

void readWindow(int x, int y, LegAnswers& answers) {
  winlib::LayServicePipe(2, x, y, answers.elevation, nullptr, nullptr, answers.numberText, answers.riserSwitch);
}

void endLegs(std::vector<GjSegmentArray>& legLog) {
  cad::TransactionManager* tm = transactions();
  for (; !legLog.empty(); legLog.pop_back())
    if (tm && tm->numActiveTransactions() > 0) tm->endTransaction();
}

// A component picked as a node: the first primary entity must be a block
// reference; its elevation is the node's z (which becomes E).
bool nodeFromPick(const StringArray& fixtureLayers, const cad::ObjectIdArray& picked, Node& node) {
  HighlightEntities(picked, 1);
  cad::ObjectIdArray primary;
  FilterPrimaryGjIds(primary, picked);
  std::wstring layer;
  Point3d at;
  if (!primary.empty()) {
    cad::ObjectPtr<cad::BlockReference> ref(primary[0], cad::OpenMode::ForRead);
    if (ref) {
      at = ref->position();
      layer = ref->layer();
    } else {
      primary.clear();
    }
  }
  if (primary.empty()) {
    HighlightEntities(picked, 0);
    if (!picked.empty()) SayWrongPick(picked.front(), L"点状构件");
    return false;
  }
  double elev = 0;
  GetPointGjSpecial(primary[0], nullptr, &elev, nullptr);
  node.point = Point3d(at.x, at.y, elev);
  node.kind = TStrsIndexOf(fixtureLayers, layer) >= 0 ? kNodeFixture : kNodeComponent;
  node.ids = picked;
  return true;
}

// Makes one segment of the component through the layout callbacks; a
// riser made joins the segments drawn.
void makeSegment(const std::wstring& name, const std::wstring& number, const Point3d& s, const Point3d& e,
                 int vertical, GjSegmentArray& segments) {
  if (!g_createGjCb) return;
  const cad::ObjectId id = g_createGjCb(name, number, s, e, 0, vertical);
  if (g_decorateGjCb) g_decorateGjCb(name, id);
  RefreshSolid3dOfEntity(name, id, ed::curDatabase());
  if (vertical && !id.isNull()) segments.emplace_back(id, s, e, L"", L"");
}

void makeRiser(const std::wstring& name, const LegAnswers& answers, const Point3d& at, double from, double to,
               GjSegmentArray& segments) {
  if (!answers.riserSwitch || std::fabs(from - to) < 1) return;
  const Point3d s(at.x, at.y, from), e(at.x, at.y, to);
  if (!RemoveOverlappedSegments(segments, s, e)) return;
  makeSegment(name, answers.numberText, s, e, 1, segments);
}

void makeLeg(const ConnectSetup& setup, const LegAnswers& answers, const Node& from, const Node& to,
             ConnectRun& run) {
  if (cad::TransactionManager* tm = transactions()) tm->startTransaction();
  run.legLog.push_back(run.segments);
  geom::Vector3d d(to.point.x - from.point.x, to.point.y - from.point.y, 0);
  const double length = d.length();
  if (length > 0) d = d * (1 / length);
  Point3d a(from.point.x, from.point.y, 0), b(to.point.x, to.point.y, 0);
  if (from.kind == kNodeFixture) a = a + d * kFixtureGap;
  if (to.kind == kNodeFixture) b = b - d * kFixtureGap;
  const double elevation = answers.elevation;
  makeRiser(setup.name, answers, a, from.point.z, elevation, run.segments);
  if (Point3d(a.x, a.y, 0).distanceTo(Point3d(b.x, b.y, 0)) >= 1)
    makeSegment(setup.name, answers.number, Point3d(a.x, a.y, elevation), Point3d(b.x, b.y, elevation), 0,
                run.segments);
  makeRiser(setup.name, answers, b, elevation, to.point.z, run.segments);
}

// "U": takes back the newest leg. True when the run ends (only the first
// node was left).
bool undoLeg(ConnectRun& run) {
  if (!run.legLog.empty()) {
    if (cad::TransactionManager* tm = transactions(); tm && tm->numActiveTransactions() > 0) tm->abortTransaction();
    run.segments = std::move(run.legLog.back());
    run.legLog.pop_back();
  }
  if (run.nodes.size() <= 1) {
    if (!run.nodes.empty()) HighlightEntities(run.nodes.back().ids, 0);
    run.nodes.clear();
    return true;
  }
  HighlightEntities(run.nodes.back().ids, 0);
  run.nodes.pop_back();
  HighlightEntities(run.nodes.back().ids, 1);
  return false;
}

std::wstring upperWord() {
  std::wstring word;
  if (ed::getInput(word) != ed::kNormal) return {};
  for (auto& ch : word) ch = wchar_t(std::towupper(ch));
  return word;
}

enum class Ask { Node, Again, EndRun, EndCommand };

// One node prompt: the first (no previous node) or a next one. A node
// picked or pointed at gives E (answers); "U" takes back a leg of the run.
Ask askNode(const ConnectSetup& setup, const std::wstring& types, LegAnswers& answers, ConnectRun& run,
            Node& node) {
  const bool first = run.nodes.empty();
  ed::initGet(0, first ? L"P" : L"P U");
  cad::ObjectIdArray gjIds, sameIds, layerIds;
  Point3d at;
  const int rc = PickGj(types, gjIds, sameIds, layerIds, at,
                        first ? L"\n选择第一个构件[指定一个点(P)]:" : L"\n选择下一个构件[指定一个点(P)/回退(U)]:", false);
  if (rc == ed::kNormal) {
    if (!nodeFromPick(setup.fixtureLayers, gjIds, node)) return Ask::Again;
    answers.elevation = node.point.z;
    return Ask::Node;
  }
  if (rc == ed::kCancel) return first ? Ask::EndCommand : Ask::EndRun;
  if (rc != ed::kKeyword) return Ask::Again;
  const std::wstring word = upperWord();
  if (word == L"U" && !first) return undoLeg(run) ? Ask::EndRun : Ask::Again;
  if (word != L"P") return Ask::Again;
  for (;;) {
    ed::initGet(0, L"G");
    Point3d p;
    const Point3d base = first ? Point3d() : Point3d(run.nodes.back().point.x, run.nodes.back().point.y, 0);
    const int prc = ed::getPoint(first ? nullptr : &base,
                                 first ? L"\n指定基点[选择第一个构件(G)]:" : L"\n指定基点[选择下一个构件(G)]:", p);
    if (prc == ed::kNormal) {
      readWindow(setup.screenX, setup.screenY, answers);
      node.point = Point3d(p.x, p.y, answers.elevation);
      node.kind = kNodePoint;
      node.ids.clear();
      return Ask::Node;
    }
    if (prc == ed::kKeyword) {
      if (upperWord() == L"G") return Ask::Again;
      continue;
    }
    // Escape or Enter at the point: back to the node prompt (the first
    // node's point prompt ends the command, as its pick prompt does).
    return first ? Ask::EndCommand : Ask::Again;
  }
}

}  // namespace

void ConnectGjByPipe(const std::wstring& types) {
  ConnectSetup setup;
  LegAnswers answers;
  ConnectRun run;
  const std::wstring category = winlib::CmbGetName(winlib::kComboCategory);
  setup.name = winlib::CmbGetName(winlib::kComboName);
  answers.number = winlib::CmbGetName(winlib::kComboNumber);
  answers.numberText = answers.number;
  SplitToArray(kFixtureLayers, L",", setup.fixtureLayers);
  LoadCurGjDefine();
  run.segments = collectSegments(setup.name, answers.number);
  PrepareGjLayers(setup.name, g_curLineGj, ed::curDatabase());
  GetDrawingViewOrigin(setup.screenX, setup.screenY);
  if (!initialElevation(answers.number, answers.elevation)) return;
  winlib::LayServicePipe(1, setup.screenX, setup.screenY, answers.elevation, category.c_str(), setup.name.c_str(),
                         answers.numberText, answers.riserSwitch);
  FocusDrawingView();
  ed::registerFilterWinMsg(SwallowRightClick);

  for (bool running = true; running;) {
    Node node;
    switch (askNode(setup, types, answers, run, node)) {
      case Ask::Again:
        continue;
      case Ask::EndCommand:
        running = false;
        continue;
      case Ask::EndRun:
        if (!run.nodes.empty()) HighlightEntities(run.nodes.back().ids, 0);
        run.nodes.clear();
        endLegs(run.legLog);
        continue;
      case Ask::Node:
        break;
    }
    if (run.nodes.empty()) {
      run.nodes.push_back(node);
      continue;
    }
    HighlightEntities(run.nodes.back().ids, 0);
    answers.number = winlib::CmbGetName(winlib::kComboNumber);
    answers.numberText = answers.number;
    readWindow(0, 0, answers);
    if (CommandRefused()) break;  // a refused elevation or number lays nothing
    makeLeg(setup, answers, run.nodes.back(), node, run);
    run.nodes.push_back(node);
  }

  ed::removeFilterWinMsg(SwallowRightClick);
  if (!run.nodes.empty()) HighlightEntities(run.nodes.back().ids, 0);
  endLegs(run.legLog);
  std::wstring none;
  winlib::LayServicePipe(4, 0, 0, answers.elevation, nullptr, nullptr, none, answers.riserSwitch);
}
