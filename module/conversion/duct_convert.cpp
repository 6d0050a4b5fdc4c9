// The components of one group of duct source entities.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "module/conversion/linear_conv.h"
#include "module/conversion/source_curves.h"
#include "module/model/linear_entities.h"
#include "module/model/picking.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/progress.h"

namespace {

// The section of a duct as the drawing gives it.
struct Section {
  double b = 0, h = 0;
  bool round = false;  // a round duct of diameter b (= h)
};

// Moves a made duct by the translation and adds its size lines when the
// size came from the drawing; a duct whose lines cannot be written is erased
// again. True when it stays.
bool finishDuct(cad::ObjectId id, const geom::Vector3d& t, const Section* size) {
  if (id.isNull()) return false;
  {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
    if (ent) ent->transformBy(geom::Matrix3d::translation(t));
  }
  if (!size) return true;
  StringArray lines;
  GetXdataLines(id, kXdataAttrs, lines);
  lines.push_back(L"B=" + SizeText(size->b));
  lines.push_back(L"H=" + SizeText(size->h));
  // A round duct is measured and built by the round section figure, with
  // its diameter D.
  if (size->round) {
    lines.push_back(L"D=" + SizeText(size->b));
    lines.push_back(L"图形=圆形截面");
  }
  ClearXdata(id, kXdataAttrs);
  if (!SetXdataLines(id, kXdataAttrs, lines, nullptr)) {
    EraseEntity(id);
    return false;
  }
  return true;
}

// The section text beside a run (an arc searched along the arc).
bool sectionBeside(const DrawingTexts& texts, const geom::Point3d& p, const geom::Point3d& q, double bulge,
                   const std::wstring& layer, std::wstring& label, Section& section) {
  const PointList pts = LabelSearchPoints(p, q, bulge);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i)
    if (texts.ductSection(pts[i], pts[i + 1], 300.0, label, section.b, section.h, layer)) {
      section.round = IsRoundSectionText(label);
      return true;
    }
  return false;
}

// One duct run to make: its ends (source coordinates), bulge, number and
// the section the drawing gives it.
struct DuctRun {
  geom::Point3d p, q;
  double bulge = 0;
  std::wstring label;
  Section section;
  bool sized = false;
  // The nearest text beside it when that text gives no section: said with
  // the run's layer and source handle.
  std::wstring unreadText, layer, handle;
};

// The nearest text beside a run (along an arc, piece by piece).
std::wstring textBeside(const DrawingTexts& texts, const geom::Point3d& p, const geom::Point3d& q, double bulge,
                        const std::wstring& layer) {
  const PointList pts = LabelSearchPoints(p, q, bulge);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i)
    if (std::wstring text = texts.nearestText(pts[i], pts[i + 1], 300.0, layer); !text.empty()) return text;
  return L"";
}

}  // namespace

int BuildDuctGroup(CLinearConv* dlg, const cad::ObjectIdArray* ids, const std::wstring& name,
                   const std::wstring& number, int riser, double z1, double z2, int& skipped) {
  if (!ids) return 0;
  const geom::Vector3d t(dlg->targetX - dlg->sourceX, dlg->targetY - dlg->sourceY, 0);
  const bool automatic = number == kAutoNumber;
  // A chosen number brings its own size from its row of the floor table:
  // the ducts carry no size lines, so that a rebuild keeps the number's
  // definition. With "自动识别" the size comes from the section texts.
  std::unique_ptr<DrawingTexts> texts;
  if (automatic) texts = std::make_unique<DrawingTexts>();
  int made = 0;
  StringArray unsized;
  std::vector<DuctRun> runs;
  ed::setStatusBarProgressMeter(L"转换", 0, int(ids->size()));
  int index = 0;
  cad::ObjectIdArray outside;  // sources beyond the drawing's range
  for (cad::ObjectId src : *ids) {
    ed::setStatusBarProgressMeterPos(index++);
    PointList pts;
    BulgeList bulges;
    bool isCircle = false, isLinear = false;
    geom::Point3d centre;
    double radius = 0;
    std::wstring layer;
    {
      cad::ObjectPtr<cad::Entity> ent(src, cad::OpenMode::ForRead);
      if (!ent) {
        ++skipped;
        continue;
      }
      layer = ent->layer();
      if (auto* c = cad::cast<cad::Circle>(ent.get())) {
        isCircle = true;
        centre = c->center();
        radius = c->radius();
      }
      isLinear = GetRunSourceVertices(ent.get(), pts, bulges);
    }
    if (!SourceWithinDrawing(isCircle ? PointList{centre} : pts)) {
      outside.push_back(src);
      continue;
    }
    if (!riser) {
      if (!isLinear || pts.size() < 2) {
        ++skipped;
        continue;
      }
      // Every segment of a polyline becomes a duct, with its bulge; the
      // elevation runs from z1 to z2 along the whole outline.
      double total = 0;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        total += GetSegmentLength(pts[i], pts[i + 1], i < bulges.size() ? bulges[i] : 0.0);
      double along = 0;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const double bulge = i < bulges.size() ? bulges[i] : 0.0;
        const double len = GetSegmentLength(pts[i], pts[i + 1], bulge);
        const double za = total > 0 ? z1 + (z2 - z1) * along / total : z1;
        along += len;
        const double zb = total > 0 ? z1 + (z2 - z1) * along / total : z2;
        DuctRun run;
        run.p = geom::Point3d(pts[i].x, pts[i].y, za);
        run.q = geom::Point3d(pts[i + 1].x, pts[i + 1].y, zb);
        run.bulge = bulge;
        run.label = number;
        if (automatic) {
          run.label.clear();
          run.sized = sectionBeside(*texts, run.p, run.q, bulge, layer, run.label, run.section);
          if (!run.sized) {
            run.unreadText = textBeside(*texts, run.p, run.q, bulge, layer);
            if (!run.unreadText.empty()) {
              run.layer = layer;
              run.handle = GetHandleText(src);
            }
          }
        }
        runs.push_back(std::move(run));
      }
      continue;
    }
    if (!isCircle) {
      if (pts.size() < 2 || !IsEqualPoint(pts.front(), pts.back(), 1.0) || !GetOutlineCentroid(pts, bulges, centre)) {
        ++skipped;
        continue;
      }
      radius = centre.distanceTo(geom::Point3d(pts[0].x, pts[0].y, 0));
    }
    // A riser's size is its outline's, or a section text beside it.
    Section section{2 * radius, 2 * radius};
    const geom::Point3d p(centre.x, centre.y, z1), q(centre.x, centre.y, z2);
    std::wstring label = number;
    if (automatic) {
      label.clear();
      Section written;
      std::wstring sectionLabel;
      if (texts->ductSection(p, q, radius + 300, sectionLabel, written.b, written.h, layer)) {
        label = sectionLabel;
        section = written;
      } else {
        FindSegmentLabel(L"", p, q, radius + 300, label);
      }
    }
    section.round = automatic && IsRoundSectionText(label);
    const bool sized = automatic && section.b > 0 && section.h > 0;
    if (label.empty()) label = L"垂直" + name;
    cad::ObjectId id;
    CreateLinearGjEntity(id, name, label, p, q, 0.0, 1);
    if (finishDuct(id, t, sized ? &section : nullptr)) ++made;
  }
  ReportSourcesOutsideDrawing(outside);
  // A section on a leader names the run its arrow touches, before the texts
  // beside that run.
  if (automatic && !texts->leaderLabels().empty()) {
    const std::vector<LeaderLabel>& leaders = texts->leaderLabels();
    std::vector<RunEnds> ends;
    std::vector<double> bulges;
    for (const DuctRun& run : runs) {
      ends.push_back({run.p, run.q});
      bulges.push_back(run.bulge);
    }
    const std::vector<int> leaderOf = LeadersOfRuns(leaders, ends, bulges, 300.0, [&](std::size_t l) {
      double b = 0, h = 0;
      return ParseSectionText(leaders[l].text, b, h);
    });
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (leaderOf[i] < 0) continue;
      const std::wstring& text = leaders[std::size_t(leaderOf[i])].text;
      DuctRun& run = runs[i];
      std::size_t end = 0;
      if (!ParseSectionText(text, run.section.b, run.section.h, &end)) continue;
      run.label = text.substr(0, end);
      run.section.round = IsRoundSectionText(run.label);
      run.sized = true;
      run.unreadText.clear();
    }
  }
  // A section passes along its run: a duct without a text of its own takes
  // the one of the duct it continues, as pipes take their labels.
  if (automatic) {
    std::vector<RunEnds> ends;
    std::vector<std::size_t> labelled, queue;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ends.push_back({runs[i].p, runs[i].q});
      (runs[i].sized ? labelled : queue).push_back(i);
    }
    for (const LabelStep& step : PropagateAlongRuns(ends, labelled, queue)) {
      runs[step.run].label = runs[step.from].label;
      runs[step.run].section = runs[step.from].section;
      runs[step.run].sized = true;
    }
  }
  StringArray unread;
  for (DuctRun& run : runs) {
    // Without a section text the run takes the type's template row.
    if (automatic && !run.sized) run.label = name;
    cad::ObjectId id;
    CreateLinearGjEntity(id, name, run.label, run.p, run.q, run.bulge, 0);
    if (finishDuct(id, t, run.sized ? &run.section : nullptr)) {
      ++made;
      if (automatic && !run.sized) unsized.push_back(RunEndsText(run.p + t, run.q + t));
      // A text that gives no section is never passed over in silence, even
      // where the run took its neighbour's size.
      if (!run.unreadText.empty())
        unread.push_back(L"图层" + run.layer + L" 句柄" + run.handle + L" " + RunEndsText(run.p + t, run.q + t) +
                         L" \"" + run.unreadText + L"\" → 编号" + run.label);
    }
  }
  ed::restoreStatusBar();
  HighlightEntities(*ids, 0);
  PrintRunList(L"段" + name + L"旁最近的标注不能读作截面(如800x400、Φ400):", unread);
  PrintRunList(L"段" + name + L"旁没有可读的截面标注(如800x400、Φ400)，编号取构件名称，尺寸取构件库的默认值:", unsized);
  if (texts) texts->reportLeftAtOldSize();
  return made;
}
