/*
 * Implements the host's drawing, editing, undo, view and image commands, and the means of running
 * a command from code with arguments or from a "(command ...)" expression. Each command reads its
 * answers through the prompt functions and stops without a change on any answer it cannot use. New
 * entities reach model space through appendEntity, and existing ones are changed by opening them
 * for write. The view, the zoom history, the DRAWORDER list and the image records live in one
 * static HostState reached through hs(), and resetViewState replaces all of it at once.
 * registerHostCommands enters each command in the ACAD group; command() feeds argument tokens to a
 * nested run, and queueExpr puts a parsed expression in front of the input queue.
 */
#include "platform/editor/hostcmd.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cwctype>
#include <numbers>

#include "platform/cad/database.h"
#include "platform/cad/undo.h"
#include "platform/editor/copies.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/detail.h"
#include "platform/editor/document.h"
#include "platform/editor/explode.h"
#include "platform/editor/prompts.h"
#include "platform/editor/sysvars.h"
#include "platform/os/os.h"

namespace ed {

namespace {

using geom::Point3d;
using geom::Vector3d;

// One instance for the whole process, with no key per drawing: every command below reads and
// writes this same state.
struct HostState {
  // Changed by ZOOM, VPOINT, -VIEW and SHADEMODE, and returned by viewState().
  ViewState view;
  // Each zoomTo pushes the view it replaces; ZOOM Previous pops the newest one.
  std::vector<ViewState> zoomHistory;
  // The list DRAWORDER last built; it can keep ids of entities erased since, which drawOrder()
  // filters out.
  std::vector<cad::ObjectId> order;
  // One record per successful IMAGE attach, in attach order.
  std::vector<ImageAttachment> images;
};

// A function-local static, so the state is built on first use.
HostState& hs() {
  static HostState s;
  return s;
}

// Reads the objects of a "select objects" prompt (picks, windows, a set
// passed as an argument) until Enter. kNormal with at least one object.
int selectObjects(std::vector<cad::ObjectId>& ids) {
  SelSet ss = 0;
  // An empty first prompt text, then the prompts for adding and for removing objects.
  int r = ssGetWithPrompts(L"", L"\n选择对象: ", L"\n删除对象: ", {}, ss);
  if (r != kNormal) return r;
  // The ids are copied out before the set is freed, so they stay usable after ssFree.
  ids = ssIds(ss);
  ssFree(ss);
  return kNormal;
}

cad::Status appendEntity(std::unique_ptr<cad::Entity> ent, cad::ObjectId* id = nullptr) {
  cad::Database* db = curDatabase();
  // With no current drawing the entity is not added, and it is destroyed as the function returns.
  if (!db) return cad::Status::NullObjectId;
  return db->appendToModelSpace(std::move(ent), id);
}

// A result beyond the drawing's range (a SCALE, a copy, a mirror) is refused
// as the command ends, with its work taken back (see kDrawingRange): no
// command looks for itself.
bool transformAll(const std::vector<cad::ObjectId>& ids, const geom::Matrix3d& m) {
  // The loop does not stop at a failure, so every entity that can be transformed is; the message
  // is printed once for the whole set.
  bool all = true;
  for (auto id : ids) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
    if (!ent || ent->transformBy(m) != cad::Status::Ok) all = false;
  }
  if (!all) printText(L"\n有对象无法修改 (在锁定的图层上)。");
  return all;
}

// ---------------------------------------------------------------------------

void cmdQsave() {
  // quickSave has already printed its reason; this only marks the command as failed.
  if (quickSave() != kNormal) {
    failActiveCommand(L"QSAVE: 无法保存图形");
    return;
  }
  printText(L"\n图形已保存: " + curDoc()->fileName());
}

void cmdLine() {
  Point3d a;
  if (getPoint(nullptr, L"\n指定第一个点:", a) != kNormal) return;
  for (;;) {
    Point3d b;
    initGet(0, L"Undo _Undo");
    // Any answer other than a point ends the command, and the segments added so far stay in the
    // drawing.
    int r = getPoint(&a, L"\n指定下一点或 [放弃(U)]:", b);
    if (r != kNormal) return;
    // Each segment is added as soon as its end point is given, and the next one starts at that
    // point.
    appendEntity(std::make_unique<cad::Line>(a, b));
    a = b;
  }
}

void cmdCircle() {
  Point3d c;
  if (getPoint(nullptr, L"\n指定圆的圆心:", c) != kNormal) return;
  double r = 0;
  // The radius must be positive and Enter is not accepted; initRange caps a typed value at
  // kMaxTypedNumber.
  initGet(kNoZero | kNoNegative | kNoNull);
  initRange(0, kMaxTypedNumber, L"半径");
  if (getDist(&c, L"\n指定圆的半径:", r) != kNormal) return;
  appendEntity(std::make_unique<cad::Circle>(c, Vector3d(0, 0, 1), r));
}

void cmdErase() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  for (auto id : ids) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
    if (ent) ent->erase();
  }
}

// ARC through three points.
void cmdArc() {
  Point3d p1, p2, p3;
  if (getPoint(nullptr, L"\n指定圆弧的起点:", p1) != kNormal) return;
  if (getPoint(&p1, L"\n指定圆弧的第二个点:", p2) != kNormal) return;
  if (getPoint(&p2, L"\n指定圆弧的端点:", p3) != kNormal) return;
  double ax = p1.x, ay = p1.y, bx = p2.x, by = p2.y, cx = p3.x, cy = p3.y;
  // d is four times the signed area of the triangle in plan, so it is near zero when the three
  // points lie on one line.
  double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  if (std::fabs(d) < 1e-12) {
    printText(L"\n三点共线，无法画弧。");
    failActiveCommand(L"ARC: 三点共线");
    return;
  }
  // The circumcentre in plan. For p1 (1,0), p2 (0,1) and p3 (-1,0): d = 4, ux = (1 + 0 - 1) / 4 =
  // 0 and uy = (-1 + 2 - 1) / 4 = 0, so the centre is (0,0) and r = 1.
  double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
  double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
  // The centre takes p1's Z, so the arc lies at p1's elevation whatever Z the other two points
  // have.
  Point3d c(ux, uy, p1.z);
  double r = std::hypot(ax - ux, ay - uy);
  double a1 = std::atan2(ay - uy, ax - ux), a3 = std::atan2(cy - uy, cx - ux);
  // The sign of the cross product of p1→p2 and p1→p3 gives the turn. In the example it is 2,
  // counterclockwise, so the arc runs from angle 0 to π through (0,1); for a clockwise pick the
  // two angles are swapped.
  bool ccw = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0;
  auto arc = ccw ? std::make_unique<cad::Arc>(c, r, a1, a3) : std::make_unique<cad::Arc>(c, r, a3, a1);
  appendEntity(std::move(arc));
}

void cmdRotate() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  Point3d base;
  if (getPoint(nullptr, L"\n指定基点:", base) != kNormal) return;
  double angle = 0;
  if (getAngle(&base, L"\n指定旋转角度:", angle) != kNormal) return;
  // The rotation is about the Z axis through the base point.
  transformAll(ids, geom::Matrix3d::rotation(angle, Vector3d(0, 0, 1), base));
}

void cmdScale() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  Point3d base;
  if (getPoint(nullptr, L"\n指定基点:", base) != kNormal) return;
  double factor = 0;
  initGet(kNoZero | kNoNegative, L"Reference _Reference");
  initRange(kMinScale, kMaxScale, L"比例因子");
  int r = getDist(&base, L"\n指定比例因子或 [参照(R)]:", factor);
  // With Reference the factor is new length over old: a reference of 2 and a new length of 5 give
  // 2.5.
  if (r == kKeyword) {
    double ref = 0, now = 0;
    initGet(kNoZero | kNoNegative | kNoNull);
    if (getDist(nullptr, L"\n指定参照长度 <1>:", ref) != kNormal) return;
    initGet(kNoZero | kNoNegative | kNoNull);
    if (getDist(nullptr, L"\n指定新的长度:", now) != kNormal) return;
    factor = now / ref;
    // The factor the two lengths give keeps to the range of a typed one.
    if (const std::wstring fault = numberRangeFault(factor, kMinScale, kMaxScale, L"比例因子", L"");
        !fault.empty()) {
      printText(L"\n" + fault + L"。");
      failActiveCommand(L"SCALE: " + fault);
      return;
    }
  } else if (r != kNormal) {
    return;
  }
  transformAll(ids, geom::Matrix3d::scaling(factor, base));
}

// Only the polar array is made. Each copy after the first item is added on its own and is reported
// to the reactors.
void cmdArray() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  std::wstring kind;
  initGet(0, L"Rectangular Polar _Rectangular Polar");
  int r = getKeyword(L"\n输入阵列类型 [矩形(R)/环形(P)] <R>:", kind);
  if (r == kCancel) return;
  // Any answer other than Polar, the prompt's <R> default included, is refused.
  if (kind != L"Polar") {
    printText(L"\n只支持环形阵列。");
    failActiveCommand(L"-ARRAY: 只支持环形阵列");
    return;
  }
  Point3d center;
  if (getPoint(nullptr, L"\n指定阵列的中心点:", center) != kNormal) return;
  int n = 0;
  initGet(kNoZero | kNoNegative | kNoNull);
  initRange(1, kMaxCount, L"项目数目");
  if (getInt(L"\n输入阵列中项目的数目:", n) != kNormal) return;
  double fill = 360;
  initGet(kNoZero);
  initRange(-kMaxTypedDegrees, kMaxTypedDegrees, L"填充角度", L"度");
  r = getReal(L"\n指定填充角度(+=逆时针, -=顺时针) <360>:", fill);
  if (r == kCancel) return;
  std::wstring rot = L"Yes";
  initGet(0, L"Yes No _Yes No");
  r = getKeyword(L"\n是否旋转阵列中的对象? [是(Y)/否(N)] <Y>:", rot);
  if (r == kCancel) return;
  if (r == kNone) rot = L"Yes";
  // With fewer than two items there is nothing to copy; the selected objects are themselves item
  // 0.
  if (n < 2) return;
  // A full circle divides by n so the last item does not land on the first: 4 items over 360 are
  // 90 degrees apart. A partial fill divides by n - 1 so the last item sits at the fill's end: 4
  // items over 180 are 60 degrees apart, at 0, 60, 120 and 180.
  double step = std::fabs(std::fabs(fill) - 360) < 1e-9 ? fill / n : fill / (n - 1);
  // One mapping per item, as the host tells its reactors of each copy.
  for (int i = 1; i < n; ++i) {
    cad::IdMapping mapping;
    double a = step * i * std::numbers::pi / 180;
    geom::Matrix3d m = geom::Matrix3d::rotation(a, Vector3d(0, 0, 1), center);
    for (auto id : ids) {
      cad::ObjectPtr<cad::Entity> src(id, cad::OpenMode::ForRead);
      if (!src) continue;
      // The source is closed once the copy is made.
      auto copy = src->clone();
      src.close();
      // A clone that is not an entity is skipped, and it is destroyed with copy.
      auto* ent = dynamic_cast<cad::Entity*>(copy.get());
      if (!ent) continue;
      if (rot == L"Yes") {
        ent->transformBy(m);
      } else {
        // Without rotation the copy is only moved, by the path its source's reference point takes
        // around the centre, so it keeps its own direction.
        Point3d ref = detail::entityReferencePoint(id);
        Point3d moved = m * ref;
        ent->transformBy(geom::Matrix3d::translation(moved - ref));
      }
      // Ownership passes from copy to the unique_ptr built on the next lines.
      copy.release();
      cad::ObjectId copyId;
      if (appendEntity(std::unique_ptr<cad::Entity>(ent), &copyId) == cad::Status::Ok)
        mapping.assign({id, copyId, true, true});
    }
    // The reactors hear of a copy step only when at least one entity was added for that item.
    if (!mapping.pairs().empty()) fireEndDeepClone(mapping);
  }
}

// ---------------------------------------------------------------------------
// Editing: COPY, MOVE, MIRROR, STRETCH, U and UNDO. Each copy or edit is
// made in a transaction of its own, so that a U inside COPY takes back the
// newest copy; the command as a whole is one undo step of the drawing.

// Asks "指定基点或 [位移(D)] <位移>:" and the second point; gives the
// displacement. kNormal, or kCancel / kNone (nothing to do).
int askDisplacement(const wchar_t* secondPrompt, Vector3d& d) {
  Point3d base;
  initGet(0, L"Displacement _Displacement");
  int r = getPoint(nullptr, L"\n指定基点或 [位移(D)] <位移>:", base);
  // Enter or the Displacement keyword at the first prompt asks for the vector itself; Enter there
  // gives a zero displacement.
  if (r == kCancel) return kCancel;
  if (r == kNone || r == kKeyword) {
    Point3d v;
    r = getPoint(nullptr, L"\n指定位移 <0.0000, 0.0000, 0.0000>:", v);
    if (r == kCancel) return kCancel;
    d = r == kNormal ? Vector3d(v.x, v.y, v.z) : Vector3d();
    return kNormal;
  }
  if (r != kNormal) return r;
  Point3d second;
  r = getPoint(&base, secondPrompt, second);
  if (r == kCancel) return kCancel;
  // Enter: the base point is the displacement.
  d = r == kNormal ? second - base : Vector3d(base.x, base.y, base.z);
  return kNormal;
}

// A mirror in plan: in the vertical plane through the plan line a-b.
struct PlanMirror {
  // Kept at Z 0 by cmdMirror.
  Point3d a;
  double angle = 0;  // of the line a-b
  // A reflection in the vertical plane through the line a-b.
  geom::Matrix3d m;
  Point3d apply(const Point3d& p) const { return m * p; }
};

// Mirrors an entity in plan as the host does: what lies in plan stays in
// plan with its normal up (a polyline's vertices mirrored and its bulges
// turned, a block reference mirrored in its Y scale, so that a pipe's points
// read the same in plan and in the drawing's own coordinates), and a text
// stays readable, left to right and upright, unless MIRRTEXT is 1.
void mirrorEntity(cad::Entity* ent, const PlanMirror& pm) {
  // Only a polyline, or a block reference without attributes, whose normal is along Z (either way
  // up) is handled in plan below, and then only when the normal points up.
  const bool up = [&] {
    if (auto* pl = dynamic_cast<cad::Polyline*>(ent)) return pl->normal().isParallelTo(Vector3d(0, 0, 1));
    if (auto* br = dynamic_cast<cad::BlockReference*>(ent))
      return br->normal().isParallelTo(Vector3d(0, 0, 1)) && br->attributeIds().empty();
    return false;
  }();
  if (auto* pl = dynamic_cast<cad::Polyline*>(ent); pl && up && pl->normal().z > 0) {
    for (unsigned i = 0; i < pl->numVerts(); ++i) {
      // A vertex is stored as a 2D point, so only its plan position changes.
      Point3d p = pm.apply(pl->pointAt(i));
      pl->setPointAt(i, geom::Point2d(p.x, p.y));
      // A mirror turns each arc segment the other way, so the sign of its bulge flips.
      pl->setBulgeAt(i, -pl->bulgeAt(i));
    }
    return;
  }
  if (auto* br = dynamic_cast<cad::BlockReference*>(ent); br && up && br->normal().z > 0) {
    cad::Scale3d sc = br->scaleFactors();
    sc.sy = -sc.sy;
    br->setPosition(pm.apply(br->position()));
    // A reflection in a line at angle θ of a frame rotated by r equals a rotation by 2θ − r with Y
    // flipped. For example, a line along X (θ = 0) takes a rotation of 30 degrees to −30 degrees
    // with the Y scale negated.
    br->setRotation(std::remainder(2 * pm.angle - br->rotation(), 2 * std::numbers::pi));
    br->setScaleFactors(sc);
    return;
  }
  // Every other entity takes the full reflection matrix.
  ent->transformBy(pm.m);
  if (getVarInt(L"MIRRTEXT").value_or(0)) return;
  // The transform left the text's direction mirrored: turned half round
  // where that reads upside down.
  auto readable = [](double a) {
    // A direction reads upright when it points right (cos > 0), or straight up at exactly 90
    // degrees.
    double c = std::cos(a), sn = std::sin(a);
    return c > 1e-9 || (std::fabs(c) <= 1e-9 && sn > 0);
  };
  if (auto* t = dynamic_cast<cad::Text*>(ent)) {
    // A half turn is added first and taken back when the result would read upside down. If the
    // transform left a rotation of π, the sum 2π reads upright and is stored as 0.
    double a = t->rotation() + std::numbers::pi;
    if (!readable(a)) a -= std::numbers::pi;
    t->setRotation(std::remainder(a, 2 * std::numbers::pi));
  } else if (auto* mt = dynamic_cast<cad::MText*>(ent)) {
    double a = mt->rotation() + std::numbers::pi;
    if (!readable(a)) a -= std::numbers::pi;
    mt->setRotation(std::remainder(a, 2 * std::numbers::pi));
  }
}

// Copies the entities (with their extended data and attributes) and moves
// the copies by m, or mirrors them by the plan mirror; the copy reactors are
// told of the copies. False when nothing could be copied.
bool copyEntities(const std::vector<cad::ObjectId>& ids, const geom::Matrix3d& m, const PlanMirror* mirror) {
  cad::Database* db = curDatabase();
  if (!db) return false;
  cad::IdMapping mapping;
  // The whole selection is cloned into model space in one call; any failure there means no copy at
  // all.
  if (db->deepCloneObjects(ids, db->modelSpaceId(), mapping) != cad::Status::Ok) return false;
  bool any = false;
  for (const auto& pair : mapping.pairs()) {
    // Only the primary pairs are moved or mirrored; the other pairs are not opened here.
    if (!pair.isPrimary) continue;
    cad::ObjectPtr<cad::Entity> ent(pair.value, cad::OpenMode::ForWrite);
    if (!ent) continue;
    if (mirror)
      mirrorEntity(ent.get(), *mirror);
    else
      ent->transformBy(m);
    any = true;
  }
  if (any) fireEndDeepClone(mapping);
  return any;
}

void cmdCopy() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  printText(L"\n当前设置:  复制模式 = 多个");
  Point3d base;
  initGet(0, L"Displacement _Displacement");
  int r = getPoint(nullptr, L"\n指定基点或 [位移(D)] <位移>:", base);
  if (r == kCancel) return;
  // Each copy gets a transaction of its own, started by copyBy and left open. copies counts these
  // open transactions, so that Undo can abort the newest one and the end of the command can close
  // the rest.
  cad::TransactionManager& tm = curDatabase()->transactionManager();
  auto copyBy = [&](const Vector3d& d) {
    tm.startTransaction();
    // The transaction is started even when nothing is copied, and it is counted like any other.
    if (!copyEntities(ids, geom::Matrix3d::translation(d), nullptr)) printText(L"\n没有可复制的对象。");
  };
  int copies = 0;
  if (r == kNone || r == kKeyword) {
    Point3d v;
    r = getPoint(nullptr, L"\n指定位移 <0.0000, 0.0000, 0.0000>:", v);
    if (r == kCancel) return;
    copyBy(r == kNormal ? Vector3d(v.x, v.y, v.z) : Vector3d());
    // The displacement form makes exactly one copy and closes its one transaction.
    tm.endTransaction();
    return;
  }
  if (r != kNormal) return;
  for (;;) {
    Point3d second;
    if (copies == 0) {
      initGet(0, L"Array _Array");
      r = getPoint(&base, L"\n指定第二个点或 [阵列(A)] <使用第一个点作为位移>:", second);
    } else {
      initGet(0, L"Exit Undo _Exit Undo");
      r = getPoint(&base, L"\n指定第二个点或 [退出(E)/放弃(U)] <退出>:", second);
    }
    if (r == kCancel) {
      // Escape ends the command and keeps the copies made, as every command
      // that draws step by step keeps what it drew before the Escape.
      for (; copies > 0; --copies) tm.endTransaction();
      return;
    }
    if (r == kKeyword) {
      std::wstring kw;
      getInput(kw);
      if (kw == L"Undo") {
        if (copies > 0) {
          // Aborts only the newest open transaction, which holds the newest copy. With no copies
          // made, Undo does nothing and the prompt returns.
          tm.abortTransaction();
          --copies;
        }
        continue;
      }
      if (kw == L"Array") {
        printText(L"\n只支持逐个复制。");
        // The prompt is asked again after the message.
        continue;
      }
      break;  // Exit
    }
    // Enter before any copy uses the base point as the displacement; Enter after a copy simply
    // ends the command.
    if (r == kNone) {
      if (copies == 0) {
        copyBy(Vector3d(base.x, base.y, base.z));
        ++copies;
      }
      break;
    }
    if (r != kNormal) break;
    copyBy(second - base);
    ++copies;
  }
  // Ending every open transaction keeps all the copies not taken back.
  for (int i = 0; i < copies; ++i) tm.endTransaction();
}

void cmdMove() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  Vector3d d;
  if (askDisplacement(L"\n指定第二个点或 <使用第一个点作为位移>:", d) != kNormal) return;
  transformAll(ids, geom::Matrix3d::translation(d));
}

void cmdMirror() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  Point3d a, b;
  if (getPoint(nullptr, L"\n指定镜像线的第一点:", a) != kNormal) return;
  initGet(kNoNull);
  int r = getPoint(&a, L"\n指定镜像线的第二点:", b);
  if (r != kNormal) return;
  // The distance is measured in plan only, so two points that differ only in Z are refused.
  if (b.planDistanceTo(a) < 1e-9) {
    printText(L"\n镜像线的两点重合。");
    failActiveCommand(L"MIRROR: 镜像线的两点重合");
    return;
  }
  std::wstring erase = L"No";
  initGet(0, L"Yes No _Yes No");
  r = getKeyword(L"\n要删除源对象吗？[是(Y)/否(N)] <N>:", erase);
  if (r == kCancel) return;
  if (r == kNone) erase = L"No";
  // The mirror line lies in plan.
  PlanMirror pm;
  // The line is laid at Z 0; only its plan direction and position matter to the mirror.
  pm.a = Point3d(a.x, a.y, 0);
  pm.angle = std::atan2(b.y - a.y, b.x - a.x);
  pm.m = geom::Matrix3d::mirroringLine(pm.a, Point3d(b.x, b.y, 0));
  if (erase == L"Yes") {
    // The sources themselves are mirrored: they keep their handles, so what
    // names them (a component's own stamp, its labels) stays true.
    bool locked = false;
    for (auto id : ids) {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
      if (ent)
        mirrorEntity(ent.get(), pm);
      else
        locked = true;
    }
    if (locked) printText(L"\n有对象无法修改 (在锁定的图层上)。");
    return;
  }
  // The identity matrix is not used: mirrorEntity applies pm instead.
  if (!copyEntities(ids, geom::Matrix3d(), &pm)) printText(L"\n没有可镜像的对象。");
}

// The points that STRETCH looks at in an entity: vertices of lines and
// polylines (each moved when inside a window), the reference point of the
// others (the whole entity moves with it).
void stretchEntity(cad::ObjectId id, const std::vector<std::vector<Point3d>>& windows, const Vector3d& d,
                   bool& locked) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForWrite);
  // An entity that cannot be opened for write is counted as locked, and the caller prints one
  // message for all of them.
  if (!ent) {
    locked = true;
    return;
  }
  auto inside = [&](const Point3d& p) { return detail::insideWindows(p, windows); };
  if (auto* pl = dynamic_cast<cad::Polyline*>(ent.get())) {
    std::vector<unsigned> moved;
    for (unsigned i = 0; i < pl->numVerts(); ++i)
      if (inside(pl->pointAt(i))) moved.push_back(i);
    // When every vertex is inside, the whole polyline moves, Z included. Otherwise only the
    // vertices inside move, and in plan only, because the vertices are 2D.
    if (moved.size() == pl->numVerts()) {
      pl->transformBy(geom::Matrix3d::translation(d));
      return;
    }
    for (unsigned i : moved) {
      geom::Point2d q;
      pl->getPointAt(i, q);
      pl->setPointAt(i, geom::Point2d(q.x + d.x, q.y + d.y));
    }
    return;
  }
  if (auto* ln = dynamic_cast<cad::Line*>(ent.get())) {
    // The two ends are tested before either one moves, so moving the start cannot change the test
    // for the end.
    bool s = inside(ln->start()), e = inside(ln->end());
    if (s) ln->setStartPoint(ln->start() + d);
    if (e) ln->setEndPoint(ln->end() + d);
    return;
  }
  if (auto* p3 = dynamic_cast<cad::Polyline3d*>(ent.get())) {
    std::vector<Point3d> pts = p3->vertices();
    for (unsigned i = 0; i < pts.size(); ++i)
      if (inside(pts[i])) p3->setVertexAt(i, pts[i] + d);
    return;
  }
  // The entity is closed here, its reference point is read by id, and it is opened again only if
  // it has to move.
  ent.close();
  if (inside(detail::entityReferencePoint(id))) {
    cad::ObjectPtr<cad::Entity> again(id, cad::OpenMode::ForWrite);
    if (again) again->transformBy(geom::Matrix3d::translation(d));
  }
}

void cmdStretch() {
  printText(L"\n以交叉窗口或交叉多边形选择要拉伸的对象...");
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  // The windows come from the selection just made; a selection not made by a crossing window or
  // polygon leaves this empty.
  const auto windows = detail::lastSelectionWindows();
  if (windows.empty()) {
    printText(L"\n必须用交叉窗口或交叉多边形选择要拉伸的对象。");
    return;
  }
  Vector3d d;
  if (askDisplacement(L"\n指定第二个点或 <使用第一个点作为位移>:", d) != kNormal) return;
  bool locked = false;
  for (auto id : ids) stretchEntity(id, windows, d, locked);
  if (locked) printText(L"\n有对象无法修改 (在锁定的图层上)。");
}

// Takes back the newest n commands of the current drawing.
void undoSteps(int n) {
  cad::Database* db = curDatabase();
  if (!db) return;
  // Closes this command's own empty step first, so the first step taken back is the one before it.
  cad::endUndoStep(*db);  // this command's own, empty step
  for (int i = 0; i < n; ++i) {
    if (cad::numUndoSteps(*db) == 0) {
      printText(L"\n已放弃所有操作。");
      return;
    }
    std::wstring name = cad::newestUndoStepName(*db);
    std::wstring refusal;
    // A failure stops the loop; the steps already taken back stay taken back.
    cad::Status st = cad::undoNewestStep(*db, &refusal);
    if (st != cad::Status::Ok) {
      // The refusal text is preferred, and the status text is used only when no refusal text was
      // given.
      printText(L"\n无法放弃 " + name + L": " + (refusal.empty() ? os::fromUtf8(cad::statusText(st)) : refusal));
      failActiveCommand(L"U: 无法放弃 " + name);
      return;
    }
    printText(L"\n" + name);
  }
}

void cmdU() { undoSteps(1); }

void cmdUndo() {
  int n = 1;
  initGet(kNoZero | kNoNegative);
  initRange(1, kMaxCount, L"操作数目");
  int r = getInt(L"\n输入要放弃的操作数目 <1>:", n);
  if (r == kCancel) return;
  // Enter means one step.
  if (r == kNone) n = 1;
  if (r == kNormal || r == kNone) undoSteps(n);
}

void cmdDraworder() {
  std::vector<cad::ObjectId> ids;
  if (selectObjects(ids) != kNormal) return;
  std::wstring opt;
  initGet(0, L"Above Under Front Back _Above Under Front Back");
  int r = getKeyword(L"\n输入对象排序选项 [对象上(A)/对象下(U)/最前(F)/最后(B)] <最后>:", opt);
  if (r == kCancel) return;
  if (r == kNone) opt = L"Back";
  auto& order = hs().order;
  // Starts from the order in which things are drawn now, with erased entities dropped and new ones
  // added.
  order = drawOrder();
  for (auto id : ids) order.erase(std::remove(order.begin(), order.end(), id), order.end());
  // Later in the list is drawn on top. Front and Above put the selection at the end, and Back and
  // Under put it at the start; no reference object is asked for, and the selection keeps its own
  // order.
  if (opt == L"Front" || opt == L"Above") order.insert(order.end(), ids.begin(), ids.end());
  else order.insert(order.begin(), ids.begin(), ids.end());
}

void zoomTo(const Point3d& a, const Point3d& b) {
  auto& v = hs().view;
  // The view is saved before it changes, so that Previous can return to it.
  hs().zoomHistory.push_back(v);
  // The corners are put in order: a (5,1) with b (2,4) gives min (2,1) and max (5,4).
  v.min = Point3d(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  v.max = Point3d(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
  // zoomCount goes up with every zoom, including those that leave the view as it was.
  ++v.zoomCount;
}

void cmdZoom() {
  std::wstring opt;
  Point3d p;
  initGet(0, L"All Center Dynamic Extents Previous Scale Window Object _All Center Dynamic Extents Previous Scale Window Object");
  int r = getPoint(nullptr, L"\n指定窗口的角点，输入比例因子 (nX 或 nXP)，或者\n[全部(A)/中心(C)/动态(D)/范围(E)/上一个(P)/比例(S)/窗口(W)/对象(O)] <实时>:", p);
  // Enter, the <实时> default, ends the command without a zoom.
  if (r == kCancel || r == kNone) return;
  if (r == kNormal) {
    Point3d q;
    if (getCorner(p, L"\n指定对角点:", q) != kNormal) return;
    zoomTo(p, q);
    return;
  }
  getInput(opt);
  if (opt == L"Extents" || opt == L"All") {
    cad::Extents3d ext;
    if (cad::Database* db = curDatabase())
      for (auto id : db->modelSpaceEntities(false)) {  // an open refuses an erased one
        cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
        cad::Extents3d e;
        if (ent && ent->getGeomExtents(e) == cad::Status::Ok) ext.add(e);
      }
    // A drawing with no measurable extents leaves the view as it is, but the zoom is still
    // counted.
    if (ext.isValid()) zoomTo(ext.minPoint, ext.maxPoint);
    else ++hs().view.zoomCount;
  } else if (opt == L"Previous") {
    if (hs().zoomHistory.empty()) {
      printText(L"\n没有上一个视图。");
      return;
    }
    int count = hs().view.zoomCount;
    hs().view = hs().zoomHistory.back();
    // The restored view keeps counting up rather than taking its old count.
    hs().view.zoomCount = count + 1;
    hs().zoomHistory.pop_back();
  } else if (opt == L"Window") {
    Point3d a, b;
    if (getPoint(nullptr, L"\n指定第一个角点:", a) != kNormal) return;
    if (getCorner(a, L"\n指定对角点:", b) != kNormal) return;
    zoomTo(a, b);
  } else {
    ++hs().view.zoomCount;  // other options change nothing we keep
  }
}

void cmdImage() {
  std::wstring opt;
  initGet(0, L"? Detach Path Reload Unload Attach _? Detach Path Reload Unload Attach");
  int r = getKeyword(L"\n输入图像选项 [?/拆离(D)/路径(P)/重载(R)/卸载(U)/附着(A)] <附着>:", opt);
  if (r == kCancel) return;
  if (r == kNone) opt = L"Attach";
  if (opt != L"Attach") {
    printText(L"\n只支持附着。");
    return;
  }
  std::wstring path;
  if (getString(true, L"\n输入要附着的图像文件路径:", path) != kNormal || path.empty()) return;
  // A path typed in double quotes loses the quotes.
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
  Point3d at;
  if (getPoint(nullptr, L"\n指定插入点 <0,0>:", at) != kNormal) return;
  double width = 1;
  initGet(kNoZero | kNoNegative);
  initRange(kMinScale, kMaxScale, L"缩放比例因子");
  r = getDist(&at, L"\n指定缩放比例因子 <1>:", width);
  if (r == kCancel) return;
  if (r == kNone) width = 1;
  // A rotation within one turn either way; anything beyond is a typing slip
  // (and a huge one would turn the image's corners into no numbers at all).
  double angle = 0;
  initRange(-kMaxTypedDegrees, kMaxTypedDegrees, L"旋转角度", L"度");
  r = getAngle(&at, L"\n指定旋转角度 <0>:", angle);
  if (r == kCancel) return;
  if (r == kNone) angle = 0;
  cad::Database* db = curDatabase();
  auto def = std::make_unique<cad::RasterImageDef>();
  def->setSourceFileName(path);
  def->load();
  cad::ObjectId defId;
  {
    // Image definitions live in the "ACAD_IMAGE_DICT" dictionary.
    cad::ObjectPtr<cad::Dictionary> nod(db->namedObjectsDictionaryId(), cad::OpenMode::ForWrite);
    if (!nod) {
      failActiveCommand(L"IMAGE: 无法打开命名对象字典");
      return;
    }
    cad::ObjectId dictId = nod->getAt(L"ACAD_IMAGE_DICT");
    // The image dictionary is created the first time an image is attached.
    if (!dictId) nod->setAt(L"ACAD_IMAGE_DICT", std::make_unique<cad::Dictionary>(), &dictId);
    nod.close();
    cad::ObjectPtr<cad::Dictionary> dict(dictId, cad::OpenMode::ForWrite);
    // The key is the file name without folder or extension, made unique with a number: if "plan"
    // is taken, "plan_1" is tried next, then "plan_2".
    std::wstring key = os::fromUtf8(std::filesystem::path(os::toUtf8(path)).stem().string());
    if (key.empty()) key = L"IMAGE";
    std::wstring k = key;
    for (int i = 1; dict && dict->has(k); ++i) k = key + L"_" + std::to_wstring(i);
    // def is moved into the dictionary here, so it is read back by id below.
    if (!dict || dict->setAt(k, std::move(def), &defId) != cad::Status::Ok) {
      failActiveCommand(L"IMAGE: 无法加入图像定义");
      return;
    }
  }
  double aspect = 1;
  {
    cad::ObjectPtr<cad::RasterImageDef> d(defId, cad::OpenMode::ForRead);
    // Height over width of the loaded image; an image with no width keeps a ratio of 1.
    if (d && d->size().x > 0) aspect = d->size().y / d->size().x;
  }
  auto img = std::make_unique<cad::RasterImage>();
  img->setImageDefId(defId);
  // The typed factor sets the width and the ratio sets the height: a 200 by 100 image at factor 10
  // is placed 10 wide and 5 high.
  img->place(at, width, width * aspect);
  if (angle != 0) img->transformBy(geom::Matrix3d::rotation(angle, Vector3d(0, 0, 1), at));
  cad::ObjectId imgId;
  if (appendEntity(std::move(img), &imgId) != cad::Status::Ok) {
    failActiveCommand(L"IMAGE: 无法加入图像");
    return;
  }
  hs().images.push_back({defId, imgId, path});
}

void cmdVpoint() {
  Point3d p;
  initGet(0, L"Rotate _Rotate");
  int r = getPoint(nullptr, L"\n指定视点或 [旋转(R)] <显示指南针和三轴架>:", p);
  if (r != kNormal) return;
  Vector3d v(p.x, p.y, p.z);
  // A zero vector gives no direction, so the view is left as it is.
  if (v.isZeroLength()) return;
  hs().view.viewDir = v.normal();
  // The direction no longer matches a preset, so the preset's name is cleared.
  hs().view.namedView.clear();
}

void cmdView() {
  // The preset views; the other options of the prompt are not kept here.
  static const std::pair<const wchar_t*, Vector3d> presets[] = {
      {L"top", {0, 0, 1}},      {L"bottom", {0, 0, -1}},  {L"left", {-1, 0, 0}},    {L"right", {1, 0, 0}},
      {L"front", {0, -1, 0}},   {L"back", {0, 1, 0}},     {L"swiso", {-1, -1, 1}},  {L"seiso", {1, -1, 1}},
      {L"neiso", {1, 1, 1}},    {L"nwiso", {-1, 1, 1}},
  };
  std::wstring opt;
  // A word that names no preset is refused at the prompt like any other
  // keyword: asked again at the keyboard, the script failed on its line.
  initGet(0, L"top bottom left right front back swiso seiso neiso nwiso");
  if (getKeyword(L"\n输入选项 [?/删除(D)/正交(O)/恢复(R)/保存(S)/设置(E)/窗口(W)]:", opt) != kNormal) return;
  for (const auto& [name, dir] : presets)
    if (opt == name) {
      // Stored as a unit vector: the "neiso" direction (1,1,1) becomes about 0.577 in each axis.
      hs().view.viewDir = dir.normal();
      hs().view.namedView = L"_" + opt;
      return;
    }
}

void cmdShademode() {
  std::wstring opt;
  initGet(0, L"2D 3D Wireframe Hidden Flat Gouraud fLat+edges gOuraud+edges _2D 3D Wireframe Hidden Flat Gouraud fLat+edges gOuraud+edges");
  int r = getKeyword(L"\n输入选项 [二维线框(2D)/三维线框(3D)/消隐(H)/平面着色(F)/体着色(G)/带边框平面着色(L)/带边框体着色(O)] <二维线框>:", opt);
  if (r == kCancel) return;
  // Enter leaves the shade mode as it is.
  if (r == kNone) return;
  static const std::pair<const wchar_t*, const wchar_t*> codes[] = {
      {L"2D", L"2D"}, {L"3D", L"3D"}, {L"Wireframe", L"3D"}, {L"Hidden", L"H"}, {L"Flat", L"F"},
      {L"Gouraud", L"G"}, {L"fLat+edges", L"L"}, {L"gOuraud+edges", L"O"}};
  // Each keyword maps to the short code stored in the view; Wireframe and 3D map to the same code.
  for (const auto& [k, v] : codes)
    if (opt == k) hs().view.shadeMode = v;
}

// Turns an argument into the input token a prompt reads.
InputToken argToken(const CmdArg& a) {
  InputToken t;
  switch (a.kind) {
    case CmdArg::Str:
      // An empty string stands for pressing Enter.
      if (a.str.empty()) t.kind = TokenKind::Enter;
      else t.text = a.str;
      break;
    case CmdArg::Real:
      // Seventeen significant digits are enough for a double to read back as the same value.
      t.text = format(L"%.17g", a.real);
      break;
    case CmdArg::Int:
      t.text = std::to_wstring(a.integer);
      break;
    case CmdArg::Point:
      t.kind = TokenKind::Point;
      t.p1 = a.point;
      break;
    case CmdArg::Entity:
      t.kind = TokenKind::Pick;
      // An entity is passed as a pick by its handle text.
      t.text = a.id.handle().text();
      break;
    case CmdArg::SelectionSet:
      t.kind = TokenKind::Directive;
      t.text = detail::kSelSetDirective;
      // A selection set is passed as a directive carrying the set's number.
      t.args = {std::to_wstring(a.ss)};
      break;
    case CmdArg::Pause:
      t.kind = TokenKind::Directive;
      t.text = detail::kPauseDirective;
      break;
  }
  return t;
}

}  // namespace

cad::Status appendHostEntity(std::unique_ptr<cad::Entity> ent, cad::ObjectId* id) {
  return appendEntity(std::move(ent), id);
}

// A null string is taken as empty, which is passed as Enter.
CmdArg::CmdArg(const wchar_t* s) : CmdArg(std::wstring(s ? s : L"")) {}
CmdArg::CmdArg(std::wstring s) : kind(Str), str(std::move(s)) {
  // A lone backslash is the pause marker, the same one that parseCommandExpr makes from "pause".
  if (str == L"\\") kind = Pause;
}

int command(const std::vector<CmdArg>& args) {
  // The first argument names the command; the rest become its input, in order.
  if (args.empty()) return kNormal;
  std::deque<InputToken> feed;
  for (size_t i = 1; i < args.size(); ++i) feed.push_back(argToken(args[i]));
  const CmdArg& first = args[0];
  if (first.kind == CmdArg::Pause) {
    // A lone pause waits for one input.
    auto t = nextInput();
    return t ? kNormal : kCancel;
  }
  // Any first argument other than a name or a pause is an error.
  if (first.kind != CmdArg::Str) return kError;
  // With CMDECHO 0 the prompts of a command run from code stay off the
  // command line, as the host does.
  struct QuietPrompts {
    // The counter is raised for the life of this object, so it is lowered again on every way out
    // of command().
    bool on;
    explicit QuietPrompts(bool q) : on(q) {
      if (on) ++detail::quietPromptDepth();
    }
    ~QuietPrompts() {
      if (on) --detail::quietPromptDepth();
    }
  } quiet(getVarInt(L"CMDECHO").value_or(1) == 0);
  detail::pushArgFeed(std::move(feed));
  // The loop below runs only while this feed is still the current one.
  size_t depth = detail::argFeedDepth();
  int r = detail::runCommandNested(first.str, true);
  // Arguments left over after the command ended start the next command.
  while (r == kNormal && detail::argFeedDepth() == depth) {
    auto t = detail::argFeedFront();
    if (!t) break;
    // Enter between commands is passed over.
    if (t->kind == TokenKind::Enter) continue;
    // Anything left over that is not text cannot name a command, so the run stops with an error.
    if (t->kind != TokenKind::Text) {
      r = kError;
      break;
    }
    r = detail::runCommandNested(t->text, true);
  }
  // The feed pushed above is removed on every way out of this part.
  detail::popArgFeed();
  return r;
}

// Reads an expression such as (command "LINE" "0,0" "1,1" "") into {LINE, 0,0, 1,1, and an empty
// string}. A string may escape characters with a backslash, where \n means a newline; a word
// outside quotes is kept as it is, except pause, in any case, which becomes the pause marker.
bool parseCommandExpr(const std::wstring& exprIn, std::vector<std::wstring>& out) {
  out.clear();
  std::wstring e = exprIn;
  size_t a = e.find_first_not_of(L" \t\r\n");
  size_t b = e.find_last_not_of(L" \t\r\n");
  // The expression must start with "(" and end with ")", with only white space outside them.
  if (a == std::wstring::npos || e[a] != L'(' || e[b] != L')') return false;
  e = e.substr(a + 1, b - a - 1);
  size_t i = 0;
  auto skip = [&] {
    while (i < e.size() && std::iswspace(e[i])) ++i;
  };
  skip();
  size_t w = i;
  while (i < e.size() && !std::iswspace(e[i]) && e[i] != L'"') ++i;
  // The first word must be "command", in any case.
  if (os::toLower(e.substr(w, i - w)) != L"command") return false;
  for (;;) {
    skip();
    if (i >= e.size()) break;
    if (e[i] == L'"') {
      std::wstring s;
      ++i;
      while (i < e.size() && e[i] != L'"') {
        if (e[i] == L'\\' && i + 1 < e.size()) {
          ++i;
          s += e[i] == L'n' ? L'\n' : e[i];
        } else {
          s += e[i];
        }
        ++i;
      }
      // A string with no closing quote rejects the whole expression.
      if (i >= e.size()) return false;
      ++i;
      out.push_back(s);
    } else {
      size_t s0 = i;
      while (i < e.size() && !std::iswspace(e[i])) ++i;
      std::wstring atom = e.substr(s0, i - s0);
      if (os::toLower(atom) == L"pause") out.push_back(L"\\");
      else out.push_back(atom);
    }
  }
  // "(command)" with nothing after it is rejected.
  return !out.empty();
}

int queueExpr(const std::wstring& expr) {
  std::vector<std::wstring> parts;
  if (!parseCommandExpr(expr, parts)) {
    printText(L"\n; 错误: 不支持的表达式 " + expr);
    return kError;
  }
  // The expression runs at the next prompt: its values go in front of the
  // queue, the command name first.
  auto& q = inputQueue();
  // Pushing the parts to the front in reverse leaves them in their own order, the command name
  // first, ahead of whatever was already queued.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    InputToken t;
    // An empty part is passed as Enter.
    if (it->empty()) t.kind = TokenKind::Enter;
    else t.text = *it;
    q.pushFront(std::move(t));
  }
  return kNormal;
}

void registerHostCommands() {
  auto& cs = commandStack();
  struct Def {
    const wchar_t* global;
    const wchar_t* local;
    int flags;
    void (*fn)();
  };
  // The global and local names are the same in every entry, and IMAGE and -IMAGE run the same
  // function.
  static const Def defs[] = {
      {L"QSAVE", L"QSAVE", kCmdModal, cmdQsave},
      {L"LINE", L"LINE", kCmdModal, cmdLine},
      {L"CIRCLE", L"CIRCLE", kCmdModal, cmdCircle},
      {L"ERASE", L"ERASE", kCmdModal, cmdErase},
      {L"COPY", L"COPY", kCmdModal, cmdCopy},
      {L"MOVE", L"MOVE", kCmdModal, cmdMove},
      {L"MIRROR", L"MIRROR", kCmdModal, cmdMirror},
      {L"STRETCH", L"STRETCH", kCmdModal, cmdStretch},
      {L"U", L"U", kCmdModal, cmdU},
      {L"UNDO", L"UNDO", kCmdModal, cmdUndo},
      {L"ARC", L"ARC", kCmdModal, cmdArc},
      {L"ROTATE", L"ROTATE", kCmdModal, cmdRotate},
      {L"SCALE", L"SCALE", kCmdModal, cmdScale},
      {L"-ARRAY", L"-ARRAY", kCmdModal, cmdArray},
      {L"DRAWORDER", L"DRAWORDER", kCmdModal, cmdDraworder},
      {L"ZOOM", L"ZOOM", kCmdTransparent, cmdZoom},
      {L"IMAGE", L"IMAGE", kCmdModal, cmdImage},
      {L"-IMAGE", L"-IMAGE", kCmdModal, cmdImage},
      {L"VPOINT", L"VPOINT", kCmdModal, cmdVpoint},
      {L"-VIEW", L"-VIEW", kCmdModal, cmdView},
      {L"SHADEMODE", L"SHADEMODE", kCmdModal, cmdShademode},
      {L"EXPLODE", L"EXPLODE", kCmdModal, cmdExplode},
  };
  // A name already in the ACAD group is left as it is, so calling this twice adds nothing.
  for (const auto& d : defs)
    if (!cs.lookupInGroup(L"ACAD", d.global)) cs.addCommand(L"ACAD", d.global, d.local, d.flags, d.fn);
}

const ViewState& viewState() { return hs().view; }
// Clears the view, the zoom history, the DRAWORDER list and the image records together.
void resetViewState() { hs() = HostState{}; }

std::vector<cad::ObjectId> drawOrder() {
  // The order DRAWORDER left (live entities only), then entities it never
  // saw in model-space order: new entities are drawn on top.
  cad::Database* db = curDatabase();
  if (!db) return {};
  auto ms = db->modelSpaceEntities();
  std::vector<cad::ObjectId> out;
  // For example, a saved order {C, A} with model space {A, B, C, D} gives {C, A, B, D}.
  for (auto id : hs().order)
    if (std::find(ms.begin(), ms.end(), id) != ms.end()) out.push_back(id);
  for (auto id : ms)
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

const std::vector<ImageAttachment>& imageAttachments() { return hs().images; }

int quickSave() {
  Document* doc = curDoc();
  std::wstring error;
  // A drawing without a file name is refused before any save is tried.
  if (doc->fileName().empty()) {
    printText(L"\n图形未命名，无法快速保存。");
    return kError;
  }
  // The save's own error text is printed as it is.
  if (!docManager().saveDocument(doc, L"", error)) {
    printText(L"\n" + error);
    return kError;
  }
  return kNormal;
}

}  // namespace ed
