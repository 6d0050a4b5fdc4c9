// EXPLODE: each selected block reference gives way to its block's entities
// placed where the reference shows them.
#include "platform/editor/explode.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/copies.h"
#include "platform/editor/document.h"
#include "platform/editor/selection.h"
#include "platform/os/os.h"

namespace ed {

namespace {

using geom::Matrix3d;
using geom::Point3d;
using geom::Vector3d;

constexpr double kPi = std::numbers::pi;

double normAngle(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

// Whether n points straight down: what a mirror in plan leaves of a plan
// entity's normal.
bool faceDown(const Vector3d& n) { return n.z < 0 && std::fabs(n.x) < 1e-9 && std::fabs(n.y) < 1e-9; }

// A text along direction angle a reads left to right, upright.
bool readable(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return c > 1e-9 || (std::fabs(c) <= 1e-9 && s > 0);
}

Point3d middle(const Point3d& a, const Point3d& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

Point3d boxCentre(const cad::Text& t) {
  const auto b = t.boundingBox();
  return middle(b[0], b[2]);
}

Point3d extentsCentre(const cad::Entity& e) {
  cad::Extents3d ext;
  if (e.getGeomExtents(ext) != cad::Status::Ok || !ext.isValid()) return {};
  return middle(ext.minPoint, ext.maxPoint);
}

// A text made face down by a mirror: face up, reading left to right in the
// box the mirrored text takes.
void textFaceUp(cad::Text& t) {
  const Point3d before = boxCentre(t);
  const Vector3d dir = geom::directionFromAngle(t.rotation(), t.normal());
  double a = std::atan2(dir.y, dir.x);
  if (!readable(a)) a += kPi;
  t.setNormal(Vector3d::zAxis());
  t.setThickness(-t.thickness());
  t.setRotation(normAngle(a));
  const Vector3d shift = before - boxCentre(t);
  t.setPosition(t.position() + shift);
  t.setAlignmentPoint(t.alignmentPoint() + shift);
}

void mtextFaceUp(cad::MText& t) {
  const Point3d before = extentsCentre(t);
  const Vector3d dir = t.direction();
  double a = std::atan2(dir.y, dir.x);
  if (!readable(a)) a += kPi;
  t.setNormal(Vector3d::zAxis());
  t.setDirection(Vector3d(std::cos(a), std::sin(a), 0));
  t.setLocation(t.location() + (before - extentsCentre(t)));
}

// A nested reference made face down by a mirror: face up with its Y scale
// negative, placing its block exactly where it was.
void referenceFaceUp(cad::BlockReference& r) {
  const Matrix3d t = r.blockTransform();
  const Vector3d cx = t * Vector3d::xAxis(), cy = t * Vector3d::yAxis(), cz = t * Vector3d::zAxis();
  double sy = cy.length(), sz = cz.length();
  if (cx.x * cy.y - cx.y * cy.x < 0) sy = -sy;
  if (cz.z < 0) sz = -sz;
  r.setNormal(Vector3d::zAxis());
  r.setRotation(normAngle(std::atan2(cx.y, cx.x)));
  r.setScaleFactors({cx.length(), sy, sz});
}

// Turns an entity that a mirror left face down face up again, the same
// curve in the same place (a polyline's bulges change sign, an arc runs
// from its end point), so that it reads as if drawn in plan.
void faceUp(cad::Entity& e) {
  using K = cad::Kind;
  switch (e.kind()) {
    case K::Line: {
      auto& l = static_cast<cad::Line&>(e);
      if (!faceDown(l.normal())) return;
      l.setNormal(Vector3d::zAxis());
      l.setThickness(-l.thickness());
      return;
    }
    case K::Circle: {
      auto& c = static_cast<cad::Circle&>(e);
      if (!faceDown(c.normal())) return;
      c.setNormal(Vector3d::zAxis());
      c.setThickness(-c.thickness());
      return;
    }
    case K::Arc: {
      auto& a = static_cast<cad::Arc&>(e);
      if (!faceDown(a.normal())) return;
      Point3d s, f;
      a.getStartPoint(s);
      a.getEndPoint(f);
      const Point3d c = a.center();
      const double sweep = a.totalAngle();
      const double start = normAngle(std::atan2(f.y - c.y, f.x - c.x));
      a.setNormal(Vector3d::zAxis());
      a.setStartAngle(start);
      a.setEndAngle(normAngle(start + sweep));
      a.setThickness(-a.thickness());
      return;
    }
    case K::Ellipse: {
      auto& el = static_cast<cad::Ellipse&>(e);
      if (!faceDown(el.normal())) return;
      const double sweep = el.endParam() - el.startParam();
      const double p0 = normAngle(-el.endParam());
      el.set(el.center(), Vector3d::zAxis(), el.majorAxis(), el.radiusRatio(), p0, p0 + sweep);
      return;
    }
    case K::Polyline: {
      auto& pl = static_cast<cad::Polyline&>(e);
      if (!faceDown(pl.normal()) || pl.numVerts() == 0) return;
      std::vector<Point3d> world;
      for (unsigned i = 0; i < pl.numVerts(); ++i) world.push_back(pl.pointAt(i));
      pl.setNormal(Vector3d::zAxis());
      pl.setElevation(world.front().z);
      pl.setThickness(-pl.thickness());
      for (unsigned i = 0; i < pl.numVerts(); ++i) {
        pl.setPointAt(i, geom::Point2d(world[i].x, world[i].y));
        pl.setBulgeAt(i, -pl.bulgeAt(i));
      }
      return;
    }
    case K::Polyline2d: {
      auto& pl = static_cast<cad::Polyline2d&>(e);
      if (!faceDown(pl.normal()) || pl.numVerts() == 0) return;
      std::vector<Point3d> world;
      for (unsigned i = 0; i < pl.numVerts(); ++i) world.push_back(pl.vertexWorld(i));
      pl.setNormal(Vector3d::zAxis());
      pl.setElevation(world.front().z);
      pl.setThickness(-pl.thickness());
      for (unsigned i = 0; i < pl.numVerts(); ++i) {
        cad::Polyline2d::Vertex v = pl.vertices()[i];
        v.position = Point3d(world[i].x, world[i].y, 0);
        v.bulge = -v.bulge;
        pl.setVertexAt(i, v);
      }
      return;
    }
    case K::Text:
    case K::Attribute:
    case K::AttributeDefinition:
      if (faceDown(static_cast<cad::Text&>(e).normal())) textFaceUp(static_cast<cad::Text&>(e));
      return;
    case K::MText:
      if (faceDown(static_cast<cad::MText&>(e).normal())) mtextFaceUp(static_cast<cad::MText&>(e));
      return;
    case K::BlockReference:
      if (faceDown(static_cast<cad::BlockReference&>(e).normal()))
        referenceFaceUp(static_cast<cad::BlockReference&>(e));
      return;
    case K::Spline: {
      auto& sp = static_cast<cad::Spline&>(e);
      if (faceDown(sp.normal)) sp.normal = Vector3d::zAxis();
      return;
    }
    default:
      return;  // hatches, solids and the rest keep the normal the mirror gave them
  }
}

// The circle or arc of centre c, normal n, radius r from angle a0 through
// sweep, carried by m that does not keep it round: the ellipse it becomes
// (null when m flattens it to a line).
std::unique_ptr<cad::Ellipse> ellipseOf(const Point3d& c, const Vector3d& n, double r, double a0, double sweep,
                                        const Matrix3d& m) {
  const Matrix3d plane = geom::planeToWorld(n);
  const Vector3d a = m * (plane * Vector3d::xAxis() * r), b = m * (plane * Vector3d::yAxis() * r);
  // The parameter where a cos t + b sin t is longest: the major axis.
  const double t0 = 0.5 * std::atan2(2 * a.dot(b), a.dot(a) - b.dot(b));
  Vector3d major = a * std::cos(t0) + b * std::sin(t0);
  Vector3d minor = b * std::cos(t0) - a * std::sin(t0);
  const double lm = major.length(), ln = minor.length();
  if (!(lm > 0) || !(ln > 1e-12 * lm)) return nullptr;
  const Vector3d normal = major.cross(minor).normal();
  auto el = std::make_unique<cad::Ellipse>();
  const double start = normAngle(a0 - t0);
  if (el->set(m * c, normal, major, std::min(1.0, ln / lm), start, start + sweep) != cad::Status::Ok) return nullptr;
  return el;
}

// A text of the same string, style and placement as src (an attribute or
// an attribute definition), with its properties.
std::unique_ptr<cad::Text> plainText(const cad::Text& src) {
  auto t = std::make_unique<cad::Text>(src.position(), src.textString(), src.textStyle(), src.height(), src.rotation());
  t->setAlignmentPoint(src.alignmentPoint());
  t->setWidthFactor(src.widthFactor());
  t->setOblique(src.oblique());
  t->setHorizontalMode(src.horizontalMode());
  t->setVerticalMode(src.verticalMode());
  t->setNormal(src.normal());
  t->setThickness(src.thickness());
  t->setGenerationFlags(src.generationFlags());
  t->copyPropertiesFrom(src);
  return t;
}

// A part on layer 0 goes on the reference's layer; by-block colour,
// linetype and line weight become the reference's.
void inherit(cad::Entity& part, const cad::Entity& from, const cad::BlockReference& ref) {
  if (from.layer() == L"0") part.setLayer(ref.layerId());
  if (from.color().isByBlock()) part.setColor(ref.color());
  if (os::toLower(from.linetype()) == L"byblock") part.setLinetype(ref.linetype());
  if (from.lineWeight() == -2) part.setLineWeight(ref.lineWeight());
}

bool isMirror(const Matrix3d& m) {
  return (m * Vector3d::xAxis()).cross(m * Vector3d::yAxis()).dot(m * Vector3d::zAxis()) < 0;
}

std::wstring kindText(const cad::Entity& e) {
  if (e.kind() == cad::Kind::UnknownEntity) return os::fromUtf8(static_cast<const cad::UnknownEntity&>(e).dxfType);
  return os::fromUtf8(cad::dxfTypeName(e.kind()));
}

// One block entity placed by m (layer and by-block properties taken from
// ref); null with the reason when it cannot be placed exactly.
std::unique_ptr<cad::Entity> placeOne(const cad::Entity& src, const cad::BlockReference& ref, const Matrix3d& m,
                                      std::wstring& why) {
  auto part = std::unique_ptr<cad::Entity>(static_cast<cad::Entity*>(src.clone().release()));
  inherit(*part, src, ref);
  if (part->transformBy(m) != cad::Status::Ok) {
    // Only a uniform scale keeps a circle round: the host makes it an ellipse.
    std::unique_ptr<cad::Ellipse> el;
    if (src.kind() == cad::Kind::Circle) {
      const auto& c = static_cast<const cad::Circle&>(src);
      el = ellipseOf(c.center(), c.normal(), c.radius(), 0, 2 * kPi, m);
    } else if (src.kind() == cad::Kind::Arc) {
      const auto& a = static_cast<const cad::Arc&>(src);
      el = ellipseOf(a.center(), a.normal(), a.radius(), a.startAngle(), a.totalAngle(), m);
    }
    if (!el) {
      why = L"块内的" + kindText(src) + (src.kind() == cad::Kind::UnknownEntity || src.kind() == cad::Kind::Point ||
                                                  src.kind() == cad::Kind::RasterImage
                                              ? L"不能随块参照变换"
                                              : L"不能随该参照的缩放变换(非等比缩放下的圆弧段或斜切)");
      return nullptr;
    }
    el->copyPropertiesFrom(*part);
    part = std::move(el);
  }
  if (isMirror(m)) faceUp(*part);
  return part;
}

}  // namespace

std::wstring explodeReference(const cad::BlockReference& ref, std::vector<ExplodedPart>& parts) {
  parts.clear();
  cad::ObjectPtr<cad::BlockRecord> block(ref.blockTableRecord(), cad::OpenMode::ForRead);
  if (!block) return L"它的块不存在";
  const Matrix3d m = ref.blockTransform();
  const bool mirrored = isMirror(m);
  std::wstring why;
  for (cad::ObjectId id : block->entityIds()) {
    cad::ObjectPtr<cad::Entity> src(id, cad::OpenMode::ForRead);
    if (!src) continue;
    if (src->kind() == cad::Kind::AttributeDefinition) {
      // A constant attribute shows its text in every reference: it stays as
      // a text. The others show through the reference's own attributes.
      const auto& def = static_cast<const cad::AttributeDefinition&>(*src);
      if (!def.isConstant() || def.isInvisible()) continue;
      auto text = plainText(def);
      inherit(*text, def, ref);
      text->transformBy(m);
      if (mirrored) faceUp(*text);
      parts.push_back({std::move(text), id, {}});
      continue;
    }
    ExplodedPart part;
    part.source = id;
    part.entity = placeOne(*src, ref, m, why);
    if (!part.entity) {
      parts.clear();
      return why;
    }
    // A nested reference keeps its attributes, placed with it.
    if (src->kind() == cad::Kind::BlockReference)
      for (cad::ObjectId a : static_cast<const cad::BlockReference&>(*src).attributeIds()) {
        cad::ObjectPtr<cad::Attribute> attr(a, cad::OpenMode::ForRead);
        if (!attr) continue;
        auto copy = std::unique_ptr<cad::Attribute>(static_cast<cad::Attribute*>(attr->clone().release()));
        inherit(*copy, *attr, ref);
        if (copy->transformBy(m) != cad::Status::Ok) {
          parts.clear();
          return L"块内嵌套块参照的属性不能随该参照变换";
        }
        if (mirrored) faceUp(*copy);
        part.attributes.push_back(std::move(copy));
      }
    parts.push_back(std::move(part));
  }
  // The reference's own attributes, as they stand, become their texts.
  for (cad::ObjectId a : ref.attributeIds()) {
    cad::ObjectPtr<cad::Attribute> attr(a, cad::OpenMode::ForRead);
    if (!attr || attr->isInvisible()) continue;
    auto text = plainText(*attr);
    if (faceDown(text->normal()) && mirrored) faceUp(*text);
    parts.push_back({std::move(text), a, {}});
  }
  return {};
}

void cmdExplode() {
  SelSet ss = 0;
  if (ssGetWithPrompts(L"", L"\n选择对象: ", L"\n删除对象: ", {}, ss) != kNormal) return;
  const std::vector<cad::ObjectId> ids = ssIds(ss);
  ssFree(ss);
  cad::Database* db = curDatabase();
  if (!db) return;
  cad::TransactionManager& tm = db->transactionManager();
  int exploded = 0, refused = 0;
  std::vector<std::wstring> others;  // what is no block reference: type and handle
  for (cad::ObjectId id : ids) {
    std::vector<ExplodedPart> parts;
    std::wstring why, name;
    {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      if (ent->kind() != cad::Kind::BlockReference) {
        others.push_back(kindText(*ent) + L" " + id.handle().text());
        continue;
      }
      const auto& ref = static_cast<const cad::BlockReference&>(*ent);
      name = L"块参照 " + id.handle().text() + L"(块\"" + ref.blockName() + L"\")";
      why = explodeReference(ref, parts);
    }
    if (why.empty()) {
      // The reference and its parts change together or not at all.
      tm.startTransaction();
      cad::IdMapping mapping;
      cad::Status st = cad::Status::Ok;
      {
        cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForWrite);
        st = ref ? ref->erase() : ref.status();
      }
      for (auto& part : parts) {
        if (st != cad::Status::Ok) break;
        cad::ObjectId made;
        st = appendHostEntity(std::move(part.entity), &made);
        if (st != cad::Status::Ok) break;
        if (!part.attributes.empty()) {
          cad::ObjectPtr<cad::BlockReference> nested(made, cad::OpenMode::ForWrite);
          for (auto& a : part.attributes)
            if (st == cad::Status::Ok) st = nested ? nested->appendAttribute(std::move(a)) : nested.status();
        }
        mapping.assign({part.source, made, true, true});
      }
      if (st == cad::Status::Ok) {
        tm.endTransaction();
        if (!mapping.pairs().empty()) fireEndDeepClone(mapping);
        ++exploded;
        continue;
      }
      tm.abortTransaction();
      why = st == cad::Status::OnLockedLayer ? L"在锁定的图层上" : os::fromUtf8(cad::statusText(st));
    }
    printText(L"\n" + name + L"不能分解: " + why + L"。");
    ++refused;
  }
  if (!others.empty()) {
    std::wstring list;
    for (std::size_t i = 0; i < others.size() && i < 5; ++i) list += (i ? L"、" : L"") + others[i];
    if (others.size() > 5) list += L" 等";
    printText(L"\n" + std::to_wstring(others.size()) + L" 个对象不是块参照，不能分解: " + list + L"。");
  }
  printText(L"\n已分解 " + std::to_wstring(exploded) + L" 个块参照。");
  if (refused > 0) failActiveCommand(L"EXPLODE: " + std::to_wstring(refused) + L" 个块参照未分解");
}

}  // namespace ed
