// The duct calculator: an air duct is measured by its sheet surface, the
// perimeter of its cross-section times its run length. The section outline
// comes from the coordinate formula of the duct's number, evaluated with the
// duct's own parameters when it carries them.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "module/model/duct_fitting_record.h"
#include "module/model/params.h"
#include "module/takeoff/gj_buckets.h"
#include "module/takeoff/kind_dispatch.h"
#include "module/takeoff/linear_runs.h"
#include "module/takeoff/takeoff_state.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"

// The perimeter of a section outline text in millimetres; 0 for an empty
// outline. An outline whose last point is not its first is closed: a duct's
// section is always a closed figure.
double DuctSectionPerimeter(const std::wstring& outline) {
  std::wstring first = outline.substr(0, outline.find(L"\r\n"));
  PointList points;
  BulgeList bulges;
  ParseCoordList(first, points, bulges);
  if (points.size() < 2) return 0;
  const geom::Point3d& a = points.front();
  const geom::Point3d& b = points.back();
  if (a.planDistanceTo(b) > 1e-9) {
    points.push_back(a);
    bulges.push_back(0);
  }
  return GetOutlineLength(points, bulges);
}

namespace {

// One arm of a duct fitting: the end of the duct it joins and the length of
// the centre line from there to the fitting's centre, which the duct's
// length takes in, so that ducts are measured along their centre line
// through their fittings.
struct FittingArm {
  geom::Point3d end;
  double length = 0;
  bool vertical = false;  // a riser's end: matched in 3D
  bool used = false;
};


// The arms of the floor's duct fittings (the types built as duct fittings,
// in the registry's order), from their geometry records.
std::vector<FittingArm> DuctFittingArms() {
  std::vector<FittingArm> arms;
  if (!g_gjBuckets) return arms;
  for (const GjTypeRow& row : GjTypeRows()) {
    if (row.twin != GjTwin::DuctFitting) continue;
    const wchar_t* const kind = row.name;
    const int slot = GjKindSlot(kind);
    if (slot < 0) continue;
    for (cad::ObjectId id : g_gjBuckets->slots[std::size_t(slot)]) {
      geom::Point3d x;
      {
        cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
        if (!ref) continue;
        x = ref->position();
      }
      cad::ValueChain c;
      if (!ReadDuctFittingGeom(kind, id, c)) continue;
      auto point = [&](std::size_t i) { return c[i].point(); };
      auto toCentre = [&](std::size_t i) { arms.push_back({point(i), point(i).planDistanceTo(x)}); };
      const std::wstring k = kind;
      if (k == L"弯头" && c.size() >= 12 && c[10].integer() == 1) {
        // A riser elbow: the duct starts one duct height from the riser's
        // axis, the riser one duct height above or below the duct.
        geom::Point3d s = point(0), e = point(1);
        const geom::Point3d p = point(3);
        const double h = c[8].real(), z = c[11].real();
        if (e.planDistanceTo(p) < s.planDistanceTo(p)) std::swap(s, e);
        const double len = s.planDistanceTo(e);
        if (len < 1e-9) continue;
        const geom::Point3d pn(p.x + (e.x - s.x) / len * h, p.y + (e.y - s.y) / len * h, z);
        arms.push_back({pn, h});
        arms.push_back({geom::Point3d(p.x, p.y, c[9].integer() == 0 ? z - h : z + h), h, true});
      } else if (k == L"弯头" && c.size() >= 12) {
        toCentre(0), toCentre(1);
      } else if (k == L"三通" && c.size() >= 14) {
        toCentre(9), toCentre(10), toCentre(11);
      } else if (k == L"四通" && c.size() >= 11) {
        for (std::size_t i = 0; i < 4; ++i) toCentre(i);
      } else if (c.size() >= 8) {
        // A reducer or an offset bend: half its straight length to each duct.
        const double half = point(0).distanceTo(point(1)) / 2;
        arms.push_back({point(0), half});
        arms.push_back({point(1), half});
      }
    }
  }
  std::sort(arms.begin(), arms.end(), [](const FittingArm& a, const FittingArm& b) { return a.end.x < b.end.x; });
  return arms;
}

// The length of the fitting arms that end at one of the duct's two ends;
// each arm counts for one duct only.
double ArmLengthAt(std::vector<FittingArm>& arms, const geom::Point3d& s, const geom::Point3d& e) {
  constexpr double reach = 1.0;
  double total = 0;
  for (const geom::Point3d& p : {s, e}) {
    auto it = std::lower_bound(arms.begin(), arms.end(), p.x - reach,
                               [](const FittingArm& a, double x) { return a.end.x < x; });
    for (; it != arms.end() && it->end.x <= p.x + reach; ++it) {
      if (it->used) continue;
      const bool meets = it->vertical ? it->end.distanceTo(p) < reach : it->end.planDistanceTo(p) < reach;
      if (!meets) continue;
      it->used = true;
      total += it->length;
      break;
    }
  }
  return total;
}

}  // namespace

void CalcDuctAreaQuantities(StringArray& doneKinds, const std::wstring& name) {
  if (KindCalculatorOf(name) != KindCalculator::DuctArea) {
    doneKinds.push_back(name);
    return;
  }
  // The formulas and the precomputed outlines of the kind's numbers, made
  // at the first duct measured.
  StringArray formulas, outlines;
  bool prepared = false;
  auto prepare = [&] {
    prepared = true;
    StringArray params;
    for (int r : g_floorGjTable->recordsOfKind(name)) {
      const std::wstring& number = g_floorGjTable->value(r, L"编号");
      const std::wstring& formula = g_floorGjTable->value(r, L"坐标");
      if (!formula.empty() && GetAttrValue(formulas, number).empty()) formulas.push_back(number + L"=" + formula);
      StringArray lines;
      FloorGjParamLines(name, number, lines);
      std::wstring joined;
      JoinLines(lines, joined);
      params.push_back(number + L"=" + joined);
    }
    ComputeGjCoords(formulas, params, outlines, 0);
  };
  std::unordered_set<std::wstring> named;
  const std::wstring quantityName = QuantityNameOf(name, L"");
  // The section of a number's ducts without parameters of their own:
  // perimeter and its text, worked out at the number's first duct.
  struct Section {
    double perimeter = 0;
    std::wstring text;
  };
  std::unordered_map<std::wstring, Section> sections;
  Section own;
  std::wstring lengthText;
  std::vector<FittingArm> arms;
  bool armsRead = false;
  auto filter = [](const GjData& gj) { return IsRunType(gj.type); };
  auto quantity = [&](const MeasuredGj& gj, GjQuantity& q) {
    if (!prepared) prepare();
    const std::wstring& number = gj.data->number;
    const Section* section;
    if (!gj.data->own.empty()) {
      std::wstring outline;
      ComputeGjCoordsOf(formulas, number, gj.data->own, outline, 0);
      own.perimeter = DuctSectionPerimeter(outline);
      PrecStrTo(own.perimeter / 1000.0, 5, own.text);
      section = &own;
    } else {
      auto [it, fresh] = sections.try_emplace(number);
      if (fresh) {
        it->second.perimeter = DuctSectionPerimeter(GetAttrValue(outlines, number));
        PrecStrTo(it->second.perimeter / 1000.0, 5, it->second.text);
      }
      section = &it->second;
    }
    const double s = section->perimeter;
    // A duct without a section is counted with area 0; the rest of the kind
    // is still measured.
    if (s <= 0 && named.insert(number).second)
      ed::printText(L"\n[" + g_runFloorName + L"]" + name + L" " + number + L": 没有截面(坐标)，面积按0计算。\n");
    // The duct's own length, and for a whole duct the arms of the fittings
    // at its ends (a region's part of a cut duct keeps its own length).
    double length = MeasuredRunLength(gj);
    const bool part = g_gjBuckets && g_gjBuckets->runLengths.count(gj.data->id);
    if (!part && (gj.data->block || !gj.vertices.empty())) {
      if (!armsRead) arms = DuctFittingArms(), armsRead = true;
      geom::Point3d s = gj.data->block ? gj.data->position : gj.vertices.front();
      geom::Point3d e = gj.data->block ? gj.data->position : gj.vertices.back();
      s.z = gj.data->startElev;
      e.z = gj.data->endElev;
      if (!arms.empty()) length += ArmLengthAt(arms, s, e);
    }
    PrecStrTo(length / 1000.0, 5, lengthText);
    q.name = quantityName;
    // The value is the product of perimeter and length, so that the formula
    // evaluation reads it as arithmetic and the line shows its derivation.
    q.text.reserve(section->text.size() + lengthText.size() + 3);
    ((((q.text = L"(") += section->text) += L"*") += lengthText) += L")";
  };
  RunCalculatorSkeleton(doneKinds, name, filter, quantity);
}
