// Duct-fitting meshes.
#include "module/solid3d/duct_fitting_meshes.h"

#include <algorithm>
#include <cmath>

#include "module/model/project_tables.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"

using geom::Matrix3d;
using geom::Point3d;
using geom::Vector3d;

namespace {


// Gives, for each fitting type, the least number of items its geometry record must hold;
// MakeDuctFittingMeshes refuses a shorter record.
struct Layout {
  const wchar_t* type;
  std::size_t items;
};
const Layout kLayouts[] = {{L"弯头", 12}, {L"三通", 14}, {L"四通", 11}, {L"大小头", 8}, {L"来回弯", 9}};

// The record's items, 1-based; points raised by the base elevation.
class Items {
 public:
  // Holds a reference to the chain, which must outlive it. Indexes are 1-based, so pt(1) reads the
  // chain's first item.
  Items(const cad::ValueChain& chain, double base) : chain_(chain), base_(base) {}
  Point3d pt(std::size_t i) const {
    Point3d p = chain_[i - 1].point();
    p.z += base_;
    return p;
  }
  // A direction is not raised by the base elevation; only pt and elev add base.
  Vector3d vec(std::size_t i) const { return chain_[i - 1].point().asVector(); }
  double num(std::size_t i) const { return chain_[i - 1].real(); }
  double elev(std::size_t i) const { return chain_[i - 1].real() + base_; }

 private:
  const cad::ValueChain& chain_;
  double base_;
};

// A duct corner at top (+1) or bottom (-1) of its section.
Point3d level(const Point3d& p, double half, int side) { return {p.x, p.y, p.z + side * half}; }

// count points of the plan arc from s to e with the bulge (turning about the
// arc's centre), both ends included; z and heights are the caller's.
std::vector<Point3d> arcSamples(const Point3d& s, const Point3d& e, double bulge, int count) {
  std::vector<Point3d> out;
  Point3d c;
  // Both branches divide by count−1, so count must be at least 2.
  GetSegmentArcCenter(s, e, bulge, c);
  double theta = geom::sweepFromBulge(bulge);
  for (int k = 0; k < count; ++k) {
    // With bulge 0, the points are spread evenly along the chord. Otherwise s is turned about the
    // arc centre, at s's height, through the bulge's sweep in count−1 equal steps. For count 16
    // and a quarter-turn sweep, each step is 6 degrees.
    if (bulge == 0) {
      out.push_back(s + (e - s) * (double(k) / (count - 1)));
      continue;
    }
    Matrix3d r = Matrix3d::rotation(theta * k / (count - 1), {0, 0, 1}, {c.x, c.y, s.z});
    out.push_back(r * s);
  }
  return out;
}

// A row of points, each raised or lowered by its own half-height.
std::vector<Point3d> shifted(const std::vector<Point3d>& pts, const std::vector<double>& half, int side) {
  std::vector<Point3d> r;
  for (std::size_t i = 0; i < pts.size(); ++i) r.push_back(level(pts[i], half[i], side));
  return r;
}

std::vector<double> ramp(double from, double to, std::size_t n) {
  std::vector<double> r;
  // Gives n evenly spaced values, both ends included: ramp(0, 1, 3) is 0, 0.5, 1. The value of n
  // must be at least 2.
  for (std::size_t i = 0; i < n; ++i) r.push_back(from + (to - from) * double(i) / double(n - 1));
  return r;
}

void addMesh(TwinList& out, const std::vector<std::vector<Point3d>>& rows) {
  std::vector<Point3d> all;
  for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
  // The rows become one mesh of rows.size() by first-row-length vertices; every row must be as
  // long as the first, and rows must not be empty.
  out.push_back(std::make_unique<cad::PolygonMesh>(int(rows.size()), int(rows.front().size()), all));
}

std::wstring bendMesh(const Items& it, TwinList& out) {
  Point3d t1 = it.pt(1), t2 = it.pt(2);
  double a = it.num(3);
  Vector3d u1 = it.vec(4), u2 = it.vec(5);
  double w1 = it.num(6), w2 = it.num(7), h1 = it.num(8), h2 = it.num(9);
  double b = geom::bulgeFromSweep(a);
  // Item 3 is the sweep angle; item 10 equal to 1 negates the bulge, turning the bend the other
  // way.
  if (it.num(10) == 1) b = -b;
  Vector3d q1 = u1.perpVector(), q2 = u2.perpVector();
  Point3d s1 = t1 + q1 * (w1 / 2), e1 = t2 - q2 * (w2 / 2);
  Point3d s2 = t1 - q1 * (w1 / 2), e2 = t2 + q2 * (w2 / 2);
  // Walked counter-clockwise: from the T1 end, or from the T2 end for a right turn.
  bool fromT1 = b > 0;
  // A negative bulge is walked from the T2 end with the bulge negated, so arcSamples always turns
  // by a positive sweep; the heights then start at h2.
  std::vector<Point3d> arc1 = fromT1 ? arcSamples(s1, e1, b, 16) : arcSamples(e1, s1, -b, 16);
  std::vector<Point3d> arc2 = fromT1 ? arcSamples(s2, e2, b, 16) : arcSamples(e2, s2, -b, 16);
  double hs = fromT1 ? h1 : h2, he = fromT1 ? h2 : h1;
  std::vector<double> half;
  // Half-heights run from hs/2 to he/2 over the 16 samples, with a step of (he−hs)/30. For hs=200
  // and he=400, they go 100, 106.67 … 200.
  for (int k = 0; k < 16; ++k) half.push_back(hs / 2 + k * (he - hs) / 30);
  auto top1 = shifted(arc1, half, 1), bot1 = shifted(arc1, half, -1);
  auto top2 = shifted(arc2, half, 1), bot2 = shifted(arc2, half, -1);
  // The rows run top, bottom, other bottom, other top, and top again; repeating top1 closes the
  // tube.
  addMesh(out, {top1, bot1, bot2, top2, top1});
  return L"";
}

std::wstring riserElbowMesh(const Items& it, TwinList& out) {
  Point3d s = it.pt(1), e = it.pt(2), p = it.pt(4);
  double w = it.num(7), h = it.num(9), z = it.elev(12);
  int f = int(it.num(10));
  Vector3d d(e.x - s.x, e.y - s.y, 0);
  // A zero plan direction or a non-positive height is answered as an error text, with no mesh.
  if (d.isZeroLength() || h <= 0) return L"立管弯头的方向或高度为0";
  d = d.normal();
  // Item 10 sets the bend: 0 gives sg −1, 1 keeps sg +1 and flips the rotation axis, and any other
  // value gives sg +1 with the axis unchanged.
  double sg = f == 0 ? -1 : 1;
  Vector3d side = d.cross(Vector3d(0, 0, 1));
  if (f == 1) side = -side;
  Point3d base(p.x, p.y, z);
  // The bend centre o lies h along d from the base point and h above it (sg +1) or below it. The
  // inner start lies h/2 from o and the outer one 3h/2. For h=100 and sg=+1, they start 50 and −50
  // relative to the base height.
  Point3d o = base + d * h + Vector3d(0, 0, sg * h);
  auto arc = [&](const Point3d& first) {
    std::vector<Point3d> pts;
    // Sixteen points turn a quarter turn about the side axis through o, in 15 steps of 6 degrees.
    for (int k = 0; k < 16; ++k) pts.push_back(Matrix3d::rotation(geom::kPi / 2 / 15 * k, side, o) * first);
    return pts;
  };
  auto inner = arc(base + d * h + Vector3d(0, 0, sg * h / 2));
  auto outer = arc(base + d * h + Vector3d(0, 0, -sg * h / 2));
  auto moved = [](std::vector<Point3d> pts, const Vector3d& v) {
    for (Point3d& q : pts) q = q + v;
    return pts;
  };
  // Each arc is spread w/2 either way along the axis into four rows; repeating r1 closes the
  // section.
  auto r1 = moved(inner, side * (w / 2));
  addMesh(out, {r1, moved(inner, side * (-w / 2)), moved(outer, side * (-w / 2)), moved(outer, side * (w / 2)), r1});
  return L"";
}

std::wstring teeMesh(const Items& it, TwinList& out) {
  Vector3d v1 = it.vec(1), v2 = it.vec(2), v3 = it.vec(3);
  double w1 = it.num(4), w2 = it.num(5), w3 = it.num(6);
  // When item 9 is not positive, the third port takes the second port's height.
  double hA = it.num(7), hB = it.num(8), hC = it.num(9) > 0 ? it.num(9) : it.num(8);
  Point3d pa = it.pt(10), pb = it.pt(11), pc = it.pt(12);
  Vector3d qa = v1.perpVector(), qb = v2.perpVector(), qc = v3.perpVector();
  Point3d aP = pa + qa * (w1 / 2), aM = pa - qa * (w1 / 2);
  Point3d bP = pb + qb * (w2 / 2), bM = pb - qb * (w2 / 2);
  Point3d cP = pc + qc * (w3 / 2), cM = pc - qc * (w3 / 2);
  auto lv = [](const Point3d& q, double hh, int side) { return level(q, hh / 2, side); };
  // Three side walls each join one port's plus corner to the next port's minus corner: a to b, b
  // to c, c to a.
  addMesh(out, {{lv(aP, hA, 1), lv(bM, hB, 1)}, {lv(aP, hA, -1), lv(bM, hB, -1)}});
  addMesh(out, {{lv(bP, hB, 1), lv(cM, hC, 1)}, {lv(bP, hB, -1), lv(cM, hC, -1)}});
  addMesh(out, {{lv(cP, hC, 1), lv(aM, hA, 1)}, {lv(cP, hC, -1), lv(aM, hA, -1)}});
  // Each cap is a 3 by 2 mesh through the three corner pairs, drawn once at the top and once at
  // the bottom.
  for (int side : {1, -1})
    addMesh(out, {{lv(aP, hA, side), lv(bM, hB, side)},
                  {lv(aM, hA, side), lv(bP, hB, side)},
                  {lv(cP, hC, side), lv(cM, hC, side)}});
  return L"";
}

std::wstring crossMesh(const Items& it, TwinList& out) {
  Point3d qa = it.pt(1), qb = it.pt(2), qc = it.pt(3), qd = it.pt(4);
  double b = it.num(7), w1 = it.num(8), w2 = it.num(9), h1 = it.num(10), h2 = it.num(11);
  // When item 11 is not positive, the second duct takes the first duct's height.
  if (h2 <= 0) h2 = h1;
  Vector3d d1 = qa - qb, d2 = qc - qd;
  if (d1.isZeroLength() || d2.isZeroLength()) return L"四通的端点重合";
  Vector3d q1 = d1.normal().perpVector(), q2 = d2.normal().perpVector();
  // Each arc runs from a corner of one duct to a corner of the other: its
  // z and half-height pass from the one duct's to the other's.
  struct Corner {
    Point3d p;
    double half;
  };
  auto arc = [&](Corner s, Corner e) {
    std::vector<Point3d> pts = arcSamples(s.p, e.p, b, 16);
    std::vector<double> half;
    for (int k = 0; k < 16; ++k) {
      // Both z and half-height move linearly from the start corner's values to the end corner's,
      // with t stepping by 1/15.
      double t = k / 15.0;
      pts[std::size_t(k)].z = s.p.z + (e.p.z - s.p.z) * t;
      half.push_back(s.half + (e.half - s.half) * t);
    }
    return std::make_pair(pts, half);
  };
  auto a1 = arc({qa - q1 * (w1 / 2), h1 / 2}, {qc + q2 * (w2 / 2), h2 / 2});
  auto a2 = arc({qc - q2 * (w2 / 2), h2 / 2}, {qb - q1 * (w1 / 2), h1 / 2});
  auto a3 = arc({qb + q1 * (w1 / 2), h1 / 2}, {qd - q2 * (w2 / 2), h2 / 2});
  auto a4 = arc({qd + q2 * (w2 / 2), h2 / 2}, {qa + q1 * (w1 / 2), h1 / 2});
  // Each corner arc becomes a two-row wall between its raised and lowered samples.
  for (const auto* a : {&a1, &a2, &a3, &a4})
    addMesh(out, {shifted(a->first, a->second, 1), shifted(a->first, a->second, -1)});
  for (int side : {1, -1}) {
    // A cap strip of 32 points per row: a1 then a2 on one side, and a4 then a3, both reversed, on
    // the other, so the two rows run the same way.
    std::vector<Point3d> row1 = shifted(a1.first, a1.second, side), r2 = shifted(a2.first, a2.second, side);
    row1.insert(row1.end(), r2.begin(), r2.end());
    std::vector<Point3d> row2 = shifted(a4.first, a4.second, side), r3 = shifted(a3.first, a3.second, side);
    std::reverse(row2.begin(), row2.end());
    std::reverse(r3.begin(), r3.end());
    row2.insert(row2.end(), r3.begin(), r3.end());
    addMesh(out, {row1, row2});
  }
  return L"";
}

std::wstring reducerMesh(const Items& it, TwinList& out) {
  Point3d p1 = it.pt(1), p2 = it.pt(2);
  Vector3d q1 = it.vec(3).perpVector(), q2 = it.vec(4).perpVector();
  double w1 = it.num(5), w2 = it.num(6), h1 = it.num(7), h2 = it.num(8);
  Point3d aP = p1 + q1 * (w1 / 2), aM = p1 - q1 * (w1 / 2), bP = p2 + q2 * (w2 / 2), bM = p2 - q2 * (w2 / 2);
  std::vector<Point3d> r1{level(aP, h1 / 2, 1), level(bM, h2 / 2, 1)};
  // Four edges run from port 1 to port 2; repeating r1 closes the 5 by 2 mesh.
  addMesh(out, {r1,
                {level(aP, h1 / 2, -1), level(bM, h2 / 2, -1)},
                {level(aM, h1 / 2, -1), level(bP, h2 / 2, -1)},
                {level(aM, h1 / 2, 1), level(bP, h2 / 2, 1)},
                r1});
  return L"";
}

std::wstring offsetBendMesh(const Items& it, TwinList& out) {
  Point3d p1 = it.pt(1), p2 = it.pt(2);
  Vector3d u = it.vec(3);
  double w1 = it.num(5), w2 = it.num(6), h1 = it.num(7), h2 = it.num(8);
  if (u.isZeroLength()) return L"来回弯的方向为0";
  // The perpendicular is normalized here, so half-widths are measured in true lengths.
  Vector3d q = u.perpVector().normal();
  Point3d aP = p1 + q * (w1 / 2), aM = p1 - q * (w1 / 2), bP = p2 + q * (w2 / 2), bM = p2 - q * (w2 / 2);
  double len = (p2 - p1).length();
  auto folded = [&](const Vector3d& v) {
    if (v.isZeroLength()) return 0.0;
    // Gives the angle between v and u folded into 0 to π/2, so 120 degrees becomes 60.
    double a = std::acos(std::clamp(v.normal().dot(u.normal()), -1.0, 1.0));
    return std::min(a, geom::kPi - a);
  };
  double al1 = folded(aP - bP), al2 = folded(aM - bM);
  // Sides parallel to u mean the ports are not offset sideways; an error text is answered, with no
  // mesh.
  if (al1 < 1e-9 || al2 < 1e-9) return L"来回弯没有横向偏移";
  double t1 = std::tan(al1 / 2), t2 = std::tan(al2 / 2);
  // This simplifies to len/2 + w1·sin(al1). For len 1000, w1 400 and al1 30 degrees, j is 700. The
  // same j is used for both sides.
  double j = 2 * std::sin(al1) * (len / 4 / std::sin(al1) + w1 / 2);
  Vector3d toP1 = p1 - p2;
  // Set when, seen from p2, p1 lies more than about a right angle away from q.
  bool flag = !toP1.isZeroLength() && std::acos(std::clamp(toP1.normal().dot(q), -1.0, 1.0)) > 1.570796325;
  auto along = [&](const Point3d& from, const Point3d& to) {
    Vector3d v(to.x - from.x, to.y - from.y, 0);
    // Moves j in plan from one corner toward the other; when both coincide in plan, from is
    // answered unchanged.
    return v.isZeroLength() ? from : from + v.normal() * j;
  };
  Point3d m1 = flag ? along(bP, aP) : along(aP, bP);
  Point3d m2 = flag ? along(aM, bM) : along(bM, aM);
  double sg = flag ? 1 : -1;
  // B+ ... M1 is the arc M1 -> B+ walked back, M1 ... A+ the arc A+ -> M1 walked back.
  std::vector<Point3d> side1 = arcSamples(m1, bP, -sg * t1, 16);
  std::reverse(side1.begin(), side1.end());
  std::vector<Point3d> tail1 = arcSamples(aP, m1, sg * t1, 16);
  std::reverse(tail1.begin(), tail1.end());
  side1.insert(side1.end(), tail1.begin(), tail1.end());
  std::vector<Point3d> side2 = arcSamples(bM, m2, sg * t2, 16), tail2 = arcSamples(m2, aM, -sg * t2, 16);
  side2.insert(side2.end(), tail2.begin(), tail2.end());
  // Each side is two 16-point arcs, 32 points in all; half-height and z run from the p2 end to the
  // p1 end.
  std::vector<double> half = ramp(h2 / 2, h1 / 2, 32), zs = ramp(p2.z, p1.z, 32);
  for (std::size_t i = 0; i < 32; ++i) side1[i].z = side2[i].z = zs[i];
  auto top1 = shifted(side1, half, 1), bot1 = shifted(side1, half, -1);
  auto top2 = shifted(side2, half, 1), bot2 = shifted(side2, half, -1);
  // Four walls, each a two-row mesh between neighbouring edges of the section.
  addMesh(out, {top1, bot1});
  addMesh(out, {bot1, bot2});
  addMesh(out, {bot2, top2});
  addMesh(out, {top2, top1});
  return L"";
}

}  // namespace

std::wstring MakeDuctFittingMeshes(const std::wstring& type, const cad::ValueChain& record, double baseElev,
                                   TwinList& out) {
  // The output is emptied first, so a refused record leaves no meshes.
  out.clear();
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts)
    if (type == l.type) layout = &l;
  // A type not in the table answers an empty text with no meshes, which the caller treats as no
  // error.
  if (!layout) return L"";
  if (record.size() < layout->items) return L"管件的几何记录不全";
  Items it(record, baseElev);
  // Item 11 equal to 1 chooses the riser elbow over the plan bend.
  if (type == L"弯头") return it.num(11) == 1 ? riserElbowMesh(it, out) : bendMesh(it, out);
  if (type == L"三通") return teeMesh(it, out);
  if (type == L"四通") return crossMesh(it, out);
  if (type == L"大小头") return reducerMesh(it, out);
  // Only 来回弯 is left, since the table check above passed.
  return offsetBendMesh(it, out);
}

void BuildDuctFittingSolids(const std::wstring& type, const cad::ObjectIdArray& ids) {
  bool known = false;
  for (const Layout& l : kLayouts) known = known || type == l.type;
  if (!known || ids.empty()) return;
  // The meshes go on a layer named after the type plus the twin suffix, made if missing.
  GetOrCreateLayer(type + kTwinLayerSuffix, nullptr);
  for (cad::ObjectId id : ids) {
    std::wstring num;
    StringArray attrs;
    GetGjNumberAndAttrs(id, num, attrs);
    cad::ValueChain record;
    std::wstring why;
    cad::ObjectId dict;
    {
      cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
      // The entity is read in its own scope, so it is closed before its dictionary is opened.
      if (e.status() == cad::Status::Ok) dict = e->extensionDictionary();
    }
    if (attrs.empty()) {
      why = L"缺少属性";
    } else if (dict.isNull()) {
      why = L"没有几何记录";
    } else {
      cad::ObjectPtr<cad::Dictionary> d(dict, cad::OpenMode::ForRead);
      // The geometry record is stored under the type's name; a missing entry leaves record empty.
      cad::ObjectId rec = d.status() == cad::Status::Ok ? d->getAt(type) : cad::ObjectId();
      cad::ObjectPtr<cad::Xrecord> x(rec, cad::OpenMode::ForRead);
      if (x.status() == cad::Status::Ok) record = x->rbChain();
      if (record.empty()) why = L"没有几何记录";
    }
    TwinList meshes;
    if (why.empty()) why = MakeDuctFittingMeshes(type, record, g_floorBaseElev, meshes);
    if (!why.empty()) {
      // The number and handle name the fitting that was skipped, and the loop goes on with the
      // next id.
      ed::print(L"\n%s %s(%s) 未生成三维实体: %s", type.c_str(), num.c_str(), GetHandleText(id).c_str(), why.c_str());
      continue;
    }
    for (auto& m : meshes) {
      // Each mesh carries the component's number and its first attribute.
      StampTwin(m.get(), num, attrs[0]);
      cad::Entity* raw = m.release();
      // Released to hand ownership to model space; the entity is closed only when appending gave
      // an id.
      if (!AppendToModelSpace(raw, L"", nullptr).isNull()) raw->close();
    }
  }
}
