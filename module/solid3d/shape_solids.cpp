// The shape description interpreter.
#include "module/solid3d/shape_solids.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <cwctype>

#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/solid3d/body_helpers.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/points.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/body3d.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/editor/cmdline.h"
#include "platform/os/number_text.h"

using geom::Matrix3d;
using geom::Point3d;
using geom::Vector3d;

namespace {

const wchar_t* const kTooFew = L"\n参数不够!";

// Only ASCII letters are upper-cased; the Chinese keywords stay as written, so has() still matches
// them.
std::wstring upper(const std::wstring& s) {
  std::wstring r = s;
  for (wchar_t& c : r)
    if (c < 128) c = wchar_t(std::towupper(c));
  return r;
}

bool has(const std::wstring& s, const wchar_t* what) { return s.find(what) != std::wstring::npos; }

// The number a shape row's field starts with (a field may carry more after
// it); 0 for none.
double number(const std::wstring& s) { return ReadNumber(s); }

// The text before the first "..".
std::wstring beforeDots(const std::wstring& s) { return s.substr(0, s.find(L"..")); }

// Empty fields are kept: "a||b" split by "|" gives "a", "" and "b", and text with no separator,
// even empty text, gives one item, so v[0] below always exists.
StringArray split(const std::wstring& s, const wchar_t* sep) {
  StringArray out;
  std::wstring t = s;
  std::size_t at = 0, n = std::wcslen(sep);
  while (true) {
    std::size_t k = t.find(sep, at);
    out.push_back(t.substr(at, k == std::wstring::npos ? std::wstring::npos : k - at));
    if (k == std::wstring::npos) break;
    at = k + n;
  }
  return out;
}

// A point list: items by "|", in each item the text before ".."; "x,y[,z]"
// with an optional ":bulge".
void points(const std::wstring& text, PointList& pts, BulgeList& bulges) {
  pts.clear();
  bulges.clear();
  for (const std::wstring& raw : split(text, L"|")) {
    std::wstring item = beforeDots(raw);
    // Blank items are skipped, so a trailing "|" adds no point.
    if (item.find_first_not_of(L" \t") == std::wstring::npos) continue;
    double b = 0;
    if (std::size_t c = item.find(L':'); c != std::wstring::npos) {
      // The text after ":" is the bulge; the coordinates are what comes before it.
      b = number(item.substr(c + 1));
      item = item.substr(0, c);
    }
    StringArray v = split(item, L",");
    // Missing y or z values read as 0, so "5" is the point (5,0,0).
    Point3d p(number(v[0]), v.size() > 1 ? number(v[1]) : 0, v.size() > 2 ? number(v[2]) : 0);
    RoundPoint(p, 1);
    pts.push_back(p);
    bulges.push_back(b);
  }
}

// A base point of at least three values.
bool basePoint(const std::wstring& text, Point3d& p) {
  StringArray v = split(beforeDots(text), L",");
  if (v.size() < 3) return false;
  p = {number(v[0]), number(v[1]), number(v[2])};
  RoundPoint(p, 1);
  return true;
}

// Arcs every 10 degrees, all segments straight after.
void tessellate(PointList& pts, BulgeList& bulges) {
  PointList out;
  BulgeList outB;
  // 36 divisions of a full turn, so every arc is cut at 10 degrees.
  TessellateOutline(pts, bulges, out, outB, 36);
  pts = std::move(out);
  bulges.assign(pts.size(), 0);
}

// One description row: subtract marks a row taken from the body so far; axis and angle come from a
// "!!" prefix and turn that row's body.
struct Row {
  std::wstring text;     // upper-cased, after the rotation prefix
  bool subtract = false;
  Vector3d axis;
  double angle = 0;
};

enum class Outcome { Built, Skip, Stop, Bad };

}  // namespace

// The component's direction v tilts the twin: a vertical v lays it over 90 degrees about the plan
// perpendicular of the block's rotation; any other v tilts it by its own slope, so v=(1,0,1) gives
// t=atan2(1,1), 45 degrees, and a level v gives none.
Matrix3d ShapePlacement(cad::ObjectId id, const Matrix3d& blockTransform, double rotation, const Point3d& position) {
  double e = 0;
  Vector3d v;
  GetPointGjSpecial(id, nullptr, &e, &v);
  e += g_floorBaseElev;
  Vector3d k;
  double t = 0;
  if (!v.isZeroLength() && v.normal().cross(Vector3d(0, 0, 1)).length() < 0.01) {
    k = DirectionFromAngle(rotation, {0, 0, 1}).perpVector();
    t = geom::kPi / 2;
  } else {
    k = v.perpVector();
    if (v.z != 0) t = std::atan2(std::fabs(v.z), std::hypot(v.x, v.y));
  }
  // The twin stands at the component's elevation whatever height its
  // reference is inserted at: the reference's own z is taken out before the
  // elevation is added.
  const Point3d plan(position.x, position.y, 0);
  Matrix3d tilt;
  if (t != 0 && !k.isZeroLength()) tilt = Matrix3d::rotation(t, -k, plan);
  // Read right to left: the block transform, its own z removed, the tilt about the plan point,
  // then the elevation added.
  return Matrix3d::translation({0, 0, e}) * tilt * Matrix3d::translation({0, 0, -position.z}) * blockTransform;
}

namespace {

// The corners of a 3DFACE, which the drawing keeps as an entity it does not
// model: its points 10 to 13 (x), 20 to 23 (y), 30 to 33 (z), in world
// coordinates.
bool addFaceCorners(const cad::UnknownEntity& face, const Matrix3d& m, cad::Extents3d& ext) {
  if (face.dxfType != "3DFACE") return false;
  Point3d corners[4];
  bool seen[4] = {false, false, false, false};
  for (const cad::RawTag& tag : face.tags) {
    // Group code 12 gives axis 0 (x) of corner 2, code 31 axis 2 (z) of corner 1; codes such as 8
    // or 40 fall outside and are passed over.
    const int axis = tag.code / 10 - 1, corner = tag.code % 10;
    if (axis < 0 || axis > 2 || corner > 3) continue;
    const auto read = os::numberFromText(std::string_view(tag.value));
    if (!read) return false;  // a corner that is no number makes no face
    const double v = *read;
    (axis == 0 ? corners[corner].x : axis == 1 ? corners[corner].y : corners[corner].z) = v;
    seen[corner] = true;
  }
  // Only corners named by some tag go into the extents; a corner with no tags is not counted at
  // the origin.
  bool any = false;
  for (int i = 0; i < 4; ++i)
    if (seen[i]) {
      ext.add(m * corners[i]);
      any = true;
    }
  return any;
}

// The extents of a twin entity placed by m, whatever it holds: a block
// reference by the entities of its block (nested references, faces, meshes,
// bodies, lines), a 3DFACE by its corners, anything else as the drawing
// measures it. False when nothing of it can be measured.
bool addTwinExtents(const cad::Entity& ent, const Matrix3d& m, cad::Extents3d& ext, int depth) {
  if (const auto* ref = cad::cast<cad::BlockReference>(&ent)) {
    // Each nesting level adds one, so a block that contains itself stops after 16 levels instead
    // of recursing without end.
    if (depth > 16) return false;  // a block that holds itself
    cad::ObjectPtr<cad::BlockRecord> block(ref->blockTableRecord(), cad::OpenMode::ForRead);
    if (!block) return false;
    const Matrix3d placed = m * ref->blockTransform();
    bool any = false;
    for (cad::ObjectId id : block->entityIds()) {
      cad::ObjectPtr<cad::Entity> inner(id, cad::OpenMode::ForRead);
      // Attribute definitions are left out; the reference counts as measured once any inner entity
      // adds extents.
      if (inner && inner->kind() != cad::Kind::AttributeDefinition && addTwinExtents(*inner, placed, ext, depth + 1))
        any = true;
    }
    return any;
  }
  if (const auto* face = cad::cast<cad::UnknownEntity>(&ent)) return addFaceCorners(*face, m, ext);
  // The copy takes the transform so the twin itself is not moved by measuring it.
  std::unique_ptr<cad::DbObject> copy = ent.copy();
  auto* moved = static_cast<cad::Entity*>(copy.get());
  cad::Extents3d one;
  if (moved->transformBy(m) == cad::Status::Ok) {
    if (moved->getGeomExtents(one) != cad::Status::Ok || !one.isValid()) return false;
    ext.add(one);
    return true;
  }
  // A transform the entity cannot take: the corners of its own box, placed.
  if (ent.getGeomExtents(one) != cad::Status::Ok || !one.isValid()) return false;
  // Bits 0, 1 and 2 of i pick max or min for x, y and z: i=5 gives (max x, min y, max z).
  for (int i = 0; i < 8; ++i)
    ext.add(m * Point3d(i & 1 ? one.maxPoint.x : one.minPoint.x, i & 2 ? one.maxPoint.y : one.minPoint.y,
                        i & 4 ? one.maxPoint.z : one.minPoint.z));
  return true;
}

}  // namespace

// Only a component whose elevation is within 0.5 of the floor height is moved, as one piece, so
// that the top of all its twins meets the ceiling.
void HangFromCeiling(cad::ObjectId id, TwinList& twins) {
  if (twins.empty() || !(g_floorHeight > 0)) return;
  double e = 0;
  GetPointGjSpecial(id, nullptr, &e, nullptr);
  if (std::fabs(e - g_floorHeight) >= 0.5) return;
  cad::Extents3d all;
  for (const auto& t : twins)
    if (t) addTwinExtents(*t, Matrix3d(), all, 0);
  if (!all.isValid()) return;
  // With elevation 3000, base 0 and the twins' top at 3400, the twins move down 400.
  const Matrix3d lift = Matrix3d::translation({0, 0, e + g_floorBaseElev - all.maxPoint.z});
  for (auto& t : twins)
    if (t) t->transformBy(lift);
}

std::wstring InterpretShapeDescription(const std::wstring& description, const std::wstring& num,
                                       const std::wstring& key, TwinList& out) {
  out.clear();
  StringArray lines = split(description, L"\r\n");
  // A description needs a line with "..高" whose leading number is not 0; without one nothing is
  // built and no error is returned.
  const std::wstring* guard = nullptr;
  for (const std::wstring& l : lines)
    if (has(l, L"..高")) {
      guard = &l;
      break;
    }
  if (!guard || number(*guard) == 0) return L"";

  solid::Body held;
  TwinList flats;
  for (const std::wstring& line : lines) {
    Row row;
    row.text = upper(line);
    // The subtract mark is sought in the raw line, before upper-casing and the "!!" cut.
    row.subtract = has(line, L"差集");
    // Text before "!!" is a point list: its first point is the turning axis and that point's bulge
    // value the angle.
    if (std::size_t bang = row.text.find(L"!!"); bang != std::wstring::npos) {
      PointList p;
      BulgeList b;
      points(row.text.substr(0, bang), p, b);
      if (!p.empty()) {
        row.axis = p[0].asVector();
        row.angle = b[0];
      }
      row.text = row.text.substr(bang + 2);
    }
    const std::wstring& t = row.text;
    // The guard line is not drawn itself.
    if (has(t, L"..高") || t.empty()) continue;

    // A "..平面" row gives a flat polyline, with a hatch if asked, kept apart from the solid and
    // placed at its base point.
    if (has(t, L"..平面")) {
      std::size_t bar = t.find(L'|');
      if (bar == std::wstring::npos) continue;
      Point3d at;
      if (!basePoint(t.substr(0, bar), at)) continue;
      std::wstring rest = t.substr(bar + 1);
      PointList pts;
      BulgeList bulges;
      points(rest, pts, bulges);
      StringArray options = split(rest, L",");
      auto pl = MakePolyline(pts, bulges, false, 0);
      if (!pl) continue;
      StampTwin(pl.get(), num, key);
      double w = number(GetAttrValue(options, L"线宽"));
      // Widths up to 1 leave the line thin; above that the drawn width is five times the value.
      if (w > 1) pl->setConstantWidth(5 * w);
      pl->transformBy(Matrix3d::translation(at.asVector()));
      flats.push_back(std::move(pl));
      if (has(t, L"填充")) {
        auto hatch = std::make_unique<cad::Hatch>();
        hatch->setNormal({0, 0, 1});
        hatch->setElevation(0);
        std::wstring pattern = GetAttrValue(options, L"填充");
        hatch->setPattern(cad::Hatch::kPreDefined, pattern.empty() ? L"SOLID" : pattern);
        hatch->setAssociative(true);
        std::vector<geom::Point2d> loop;
        std::vector<double> loopBulges = bulges;
        for (const Point3d& p : pts) loop.push_back({p.x, p.y});
        // An open outline is closed for the hatch by repeating its first point and bulge.
        if (!IsEqualPointXY(pts.back(), pts.front(), 1.0)) {
          loop.push_back(loop.front());
          loopBulges.push_back(bulges.front());
        }
        if (hatch->appendLoop(cad::Hatch::kExternal, loop, loopBulges) == cad::Status::Ok) {
          hatch->evaluateHatch();
          StampTwin(hatch.get(), num, key);
          hatch->transformBy(Matrix3d::translation(at.asVector()));
          flats.push_back(std::move(hatch));
        }
      }
      continue;
    }

    solid::Body body;
    Point3d base;
    Point3d centre;
    const std::wstring values = beforeDots(t);
    // Too few parts, or a base point of fewer than three values.
    auto tooFew = [&](const StringArray& parts, std::size_t n) {
      return parts.size() < n || !basePoint(parts[0], base);
    };
    // A row with too few values is named and skipped; the rows after it are read.
    auto notEnough = [] { ed::printText(kTooFew); };
    if (has(t, L"..矩形")) {
      StringArray parts = split(values, L"|");
      if (tooFew(parts, 4)) {
        notEnough();
        continue;
      }
      double l = number(parts[1]), w = number(parts[2]), h = number(parts[3]);
      // The rectangle is centred on the base point, l along x and w along y, extruded h up.
      PointList rect{{-l / 2, -w / 2, 0}, {l / 2, -w / 2, 0}, {l / 2, w / 2, 0}, {-l / 2, w / 2, 0}};
      body = MakeExtrusionBody(rect, BulgeList(4, 0), h);
    } else if (has(t, L"..截面") && has(t, L"||")) {
      StringArray halves = split(values, L"||");
      StringArray parts = split(halves.size() > 1 ? halves[1] : L"", L"|");
      if (tooFew(parts, 4)) {
        notEnough();
        continue;
      }
      PointList pts, bottom;
      BulgeList bulges, bottomBulges;
      points(halves[0], pts, bulges);
      double h = number(parts[1]), d1 = number(parts[2]), d2 = number(parts[3]);
      // The outline is offset by d1 for the bottom; the section solid rises h and changes by d2-d1
      // on the way.
      OffsetOutline(pts, bulges, bottom, bottomBulges, d1);
      body = MakeSectionSolid({0, 0, 0}, bottom, bottomBulges, h, d2 - d1);
    } else if (has(t, L"..切面")) {
      StringArray parts = split(values, L"||");
      if (parts.size() < 3) continue;
      StringArray last = split(parts[2], L"|");
      if (tooFew(last, 2)) {
        notEnough();
        continue;
      }
      PointList a, b;
      BulgeList ab, bb;
      points(parts[0], a, ab);
      points(parts[1], b, bb);
      double h = number(last[1]);
      body = MakeTransitionSolid({0, 0, 0}, a, ab, b, bb, h);
      // The turn of a "..切面" row goes about its mid height, not its base.
      centre = Point3d(0, 0, h / 2);
    } else if (has(t, L"..圆形")) {
      StringArray parts = split(values, L"|");
      if (tooFew(parts, 4)) {
        notEnough();
        continue;
      }
      body = MakeConeBody({0, 0, 0}, number(parts[1]), number(parts[2]), number(parts[3]));
    } else if (has(t, L"..球缺")) {
      StringArray parts = split(values, L"|");
      if (tooFew(parts, 3)) {
        notEnough();
        continue;
      }
      body = MakeDomeBody({0, 0, 0}, number(parts[1]), number(parts[2]));
    } else if (has(t, L"..圆面")) {
      StringArray parts = split(values, L"||");
      if (parts.size() < 2) continue;
      StringArray last = split(parts[1], L"|");
      if (last.size() < 2) {
        ed::printText(L"\n参数不足");
        // Unlike the rows above, a short "..圆面" row ends the whole description with this error.
        return L"形状描述参数不足";
      }
      if (tooFew(last, 1)) {
        notEnough();
        continue;
      }
      double r = number(last[1]);
      if (r <= 0) {
        ed::printText(L"\n圆半径不能为零");
        return L"圆半径不能为零";
      }
      // The profile is a circle of radius r, two half arcs of bulge 1, flattened and then turned
      // counter-clockwise before sweeping.
      PointList path, prof{{-r, 0, 0}, {r, 0, 0}, {-r, 0, 0}};
      BulgeList pathB, profB{1, 1, 0};
      points(parts[0], path, pathB);
      tessellate(path, pathB);
      tessellate(prof, profB);
      if (!IsOutlineCounterClockwise(prof, profB)) ReverseOutline(prof, profB);
      if (path.size() < 2) return L"圆面的路径少于两点";
      body = MakePathSweepBody(prof, profB, path[1] - path[0], path);
      if (body.isNull()) return L"圆面扫掠失败";
    } else if (has(t, L"..多边形")) {
      StringArray parts = split(values, L"||");
      // A "..多边形" row takes its base point from its second part, not its first.
      if (parts.size() < 4 || !basePoint(parts[1], base)) continue;
      PointList path, prof;
      BulgeList pathB, profB;
      points(parts[0], path, pathB);
      points(parts[2], prof, profB);
      tessellate(path, pathB);
      tessellate(prof, profB);
      if (path.size() < 2 || prof.size() < 2) return L"多边形的路径或截面少于两点";
      body = MakePathSweepBody(prof, profB, path[1] - path[0], path);
      if (body.isNull()) return L"多边形扫掠失败";
    } else {
      continue;
    }
    if (body.isNull()) continue;
    // Each body is built at the origin and moved onto its base point before any turn.
    body.transformBy(Matrix3d::translation(base.asVector()));
    if (row.angle != 0 && !row.axis.isZeroLength())
      body.transformBy(Matrix3d::rotation(row.angle, row.axis, base + centre.asVector()));
    // The first body built is taken as it is, even when its row says subtract; each later one is
    // joined to or cut from it.
    if (held.isNull()) {
      held = std::move(body);
    } else if (!CombineBodiesWithRetry(held, body, row.subtract ? BodyOp::Subtraction : BodyOp::Union)) {
      return L"实体合并失败";
    }
  }
  // The solid, when there is one, comes before the flat entities in out.
  if (!held.isNull()) {
    auto e = std::make_unique<cad::Body3d>(std::move(held));
    StampTwin(e.get(), num, key);
    out.push_back(std::move(e));
  }
  for (auto& f : flats) out.push_back(std::move(f));
  return L"";
}

std::wstring MakeShapeSolids(const std::wstring&, cad::ObjectId id, const TypeRows& rows, TwinList& out) {
  out.clear();
  std::wstring num;
  StringArray attrs;
  GetGjNumberAndAttrs(id, num, attrs);
  if (num.empty() || attrs.size() < 2) return L"";
  std::wstring description = ComponentFigure(id, num, rows);
  if (description.empty()) return L"编号" + num + L"没有三维描述";
  Matrix3d transform;
  Point3d position;
  double rotation = 0;
  {
    cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
    if (ref.status() != cad::Status::Ok) return L"";
    transform = ref->blockTransform();
    position = ref->position();
    rotation = ref->rotation();
  }
  std::wstring why = InterpretShapeDescription(description, num, attrs[0], out);
  if (!why.empty()) {
    // Partial results are dropped, so a failed description leaves no twins.
    out.clear();
    return why;
  }
  Matrix3d place = ShapePlacement(id, transform, rotation, position);
  // Any twin that cannot take the placement clears the whole list.
  for (auto& e : out)
    if (e->transformBy(place) != cad::Status::Ok) {
      out.clear();
      return L"无法放置三维实体";
    }
  HangFromCeiling(id, out);
  return L"";
}
