// EXPLODE: a block reference gives way to its block's entities where the
// reference shows them, whatever its mirror, rotation and scale; U takes it
// back whole and Escape leaves nothing.
#include <cmath>
#include <numbers>
#include <string>

#include "fixture.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"

using namespace edtest;
using ed::TokenKind;
using geom::Matrix3d;
using geom::Point3d;
using geom::Vector3d;

namespace {

constexpr double kPi = std::numbers::pi;

// Fixture for the tests below: makeBlock must run before insert, because insert builds on block_
// and copies its attribute from def_.
class Explode : public EditorTest {
 public:
  // Block "B": a line on layer 0 in colour by block, a polyline of width 3
  // (its first piece an arc when bulged), an arc, a circle, a text, a
  // reference of block "IN" (a line) on layer 0, turned, and an attribute
  // definition. The reference stands on layer "R" in colour 3 with the
  // attribute "WL1".
  void makeBlock(bool bulged) {
    // Layers P, T and R are made first so that the setLayer calls below name existing layers; R is
    // the reference's layer, which parts drawn on layer 0 take when exploded.
    for (const wchar_t* l : {L"P", L"T", L"R"}) addLayer(l);
    // The inner block is made before B so that B's nested reference can point to it.
    inner_ = addBlock(L"IN");
    {
      // Scoped so that the inner record is closed before B is opened for write.
      cad::ObjectPtr<cad::BlockRecord> b(inner_, cad::OpenMode::ForWrite);
      b->appendEntity(std::make_unique<cad::Line>(Point3d(0, 0, 0), Point3d(10, 0, 0)));
    }
    block_ = addBlock(L"B");
    cad::ObjectPtr<cad::BlockRecord> b(block_, cad::OpenMode::ForWrite);
    auto line = std::make_unique<cad::Line>(Point3d(0, 0, 0), Point3d(100, 0, 0));
    line->setLayer(L"0");
    line->setColor(cad::Color::byBlock());
    b->appendEntity(std::move(line));
    auto pl = std::make_unique<cad::Polyline>();
    // A bulge of 0.5 on vertex 0 turns the first piece into an arc; every vertex has start and end
    // width 3, which the explode test later reads back at vertex 1.
    pl->addVertexAt(0, geom::Point2d(0, 20), bulged ? 0.5 : 0, 3, 3);
    pl->addVertexAt(1, geom::Point2d(60, 20), 0, 3, 3);
    pl->addVertexAt(2, geom::Point2d(100, 40), 0, 3, 3);
    pl->setLayer(L"P");
    b->appendEntity(std::move(pl));
    auto arc = std::make_unique<cad::Arc>(Point3d(50, 60, 0), 10, kPi / 6, 2 * kPi / 3);
    arc->setLayer(L"P");
    b->appendEntity(std::move(arc));
    auto circle = std::make_unique<cad::Circle>(Point3d(80, 60, 0), Vector3d(0, 0, 1), 5);
    circle->setLayer(L"P");
    b->appendEntity(std::move(circle));
    auto text = std::make_unique<cad::Text>(Point3d(10, 5, 0), L"DN25", cad::ObjectId(), 4.0);
    text->setLayer(L"T");
    b->appendEntity(std::move(text));
    auto nested = std::make_unique<cad::BlockReference>(Point3d(20, 80, 0), inner_);
    nested->setLayer(L"0");
    // Turned within a stretched reference it would be sheared: not then.
    if (bulged) nested->setRotation(kPi / 4);
    // Without the rotation the nested reference is only moved, so even a stretched outer transform
    // composes with it without shear.
    b->appendEntity(std::move(nested));
    auto def = std::make_unique<cad::AttributeDefinition>();
    def->setTag(L"NO");
    def->setPosition(Point3d(0, -10, 0));
    def->setHeight(3);
    // def_ receives the definition's id, which insert reads to build each reference's attribute.
    b->appendEntity(std::move(def), &def_);
  }
  // The EXPECT marks a failed add, but the id is returned either way.
  cad::ObjectId addBlock(const wchar_t* name) {
    cad::ObjectPtr<cad::BlockTable> bt(db().blockTableId(), cad::OpenMode::ForWrite);
    auto rec = std::make_unique<cad::BlockRecord>();
    rec->setName(name);
    cad::ObjectId id;
    EXPECT_EQ(bt->add(std::move(rec), &id), cad::Status::Ok);
    return id;
  }
  // The attribute is built from def_ through the reference's own blockTransform, so it stands
  // where the reference shows the definition.
  cad::ObjectId insert(const Point3d& at, double rotation, cad::Scale3d scale) {
    auto ref = std::make_unique<cad::BlockReference>(at, block_);
    ref->setLayer(L"R");
    ref->setColorIndex(3);
    ref->setRotation(rotation);
    ref->setScaleFactors(scale);
    cad::ObjectId id;
    EXPECT_EQ(db().appendToModelSpace(std::move(ref), &id), cad::Status::Ok);
    // The reference is opened again after it is appended, so the attribute can be attached to it.
    cad::ObjectPtr<cad::BlockReference> r(id, cad::OpenMode::ForWrite);
    cad::ObjectPtr<cad::AttributeDefinition> def(def_, cad::OpenMode::ForRead);
    auto a = std::make_unique<cad::Attribute>();
    a->setAttributeFromBlock(*def, r->blockTransform());
    a->setTextString(L"WL1");
    r->appendAttribute(std::move(a));
    return id;
  }
  // These ids come back in the block's order; the explode test pairs them one for one with the
  // model space entities it finds.
  std::vector<cad::ObjectId> blockEntities() {
    cad::ObjectPtr<cad::BlockRecord> b(block_, cad::OpenMode::ForRead);
    return b->entityIds();
  }

  cad::ObjectId inner_, block_, def_;
};

// Samples `from`, maps each sample through m and returns the largest gap to the closest point on
// `to`. A result near 0 says only that the mapped `from` lies on `to`, so callers check both ways.
double farthest(const cad::Curve& from, const cad::Curve& to, const Matrix3d& m) {
  std::vector<Point3d> pts;
  EXPECT_EQ(from.getSamplePoints(0.01, pts), cad::Status::Ok);
  double worst = 0;
  for (const auto& p : pts) {
    Point3d q;
    EXPECT_EQ(to.getClosestPointTo(m * p, q), cad::Status::Ok);
    worst = std::max(worst, q.distanceTo(m * p));
  }
  return worst;
}

// The midpoint of the diagonal between box corners 0 and 2. It is compared instead of the
// insertion point, which alignment or mirroring can move.
Point3d centre(const cad::Text& t) {
  auto b = t.boundingBox();
  return Point3d((b[0].x + b[2].x) / 2, (b[0].y + b[2].y) / 2, (b[0].z + b[2].z) / 2);
}

// True only when the normal points along +Z, within 1e-12 on x and y.
bool up(const Vector3d& n) { return std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && n.z > 0; }

// Compares all 16 entries of the 4x4 matrices with a tolerance of 1e-9.
bool nearMatrix(const Matrix3d& a, const Matrix3d& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-9) return false;
  return true;
}

// For each case: a fresh editor and block, one reference at (1000,500), then EXPLODE. Each part is
// compared with its block entity mapped through the reference's transform, and finally U must
// restore the drawing exactly.
TEST_F(Explode, EachPartStandsWhereTheReferenceShowedIt) {
  struct Case {
    const char* name;
    double rotation;
    cad::Scale3d scale;
  };
  const Case cases[] = {
      {"plain", 0, {1, 1, 1}},
      {"mirrored in X", 0, {-1, 1, 1}},
      {"mirrored in Y and turned", kPi / 6, {1, -1, 1}},
      {"rotated a quarter", kPi / 2, {1, 1, 1}},
      {"scaled twice", 0, {2, 2, 2}},
      {"stretched in X (circles become ellipses)", 0.3, {2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ed::resetEditor();
    // Mirrors count as uniform: {-1,1,1} gives |1-1| = 0. {2,1,1} gives 1, so the block is built
    // without the bulge or the nested rotation.
    const bool uniform = std::fabs(std::fabs(c.scale.sx) - std::fabs(c.scale.sy)) < 1e-12;
    makeBlock(uniform);
    const cad::ObjectId ref = insert(Point3d(1000, 500, 0), c.rotation, c.scale);
    Matrix3d m;
    {
      cad::ObjectPtr<cad::BlockReference> r(ref, cad::OpenMode::ForRead);
      m = r->blockTransform();
    }
    // Snapshot taken before exploding; U must bring back this exact text.
    const std::string before = db().dxfText();
    const size_t mark = ed::transcriptMark();
    // The reference is picked by its handle, and Enter ends the selection.
    feed({pickHandle(ref), key(TokenKind::Enter)});
    ASSERT_EQ(ed::runCommand(L"EXPLODE"), ed::kNormal);
    EXPECT_NE(ed::transcriptSince(mark).find(L"已分解 1 个块参照"), std::wstring::npos) << ed::transcriptSince(mark);
    EXPECT_TRUE(ed::commandFailures().empty());
    const auto made = db().modelSpaceEntities();
    const auto sources = blockEntities();
    // Every block entity but the attribute definition, then the attribute.
    ASSERT_EQ(made.size(), sources.size() - 1 + 1);
    // `i + 1 < size` skips the last part, the attribute text. Since the definition is the block's
    // last entity, made[i] matches sources[i] for the rest.
    for (size_t i = 0; i + 1 < made.size(); ++i) {
      cad::ObjectPtr<cad::Entity> part(made[i], cad::OpenMode::ForRead);
      cad::ObjectPtr<cad::Entity> src(sources[i], cad::OpenMode::ForRead);
      ASSERT_TRUE(part && src);
      SCOPED_TRACE(cad::dxfTypeName(src->kind()));
      EXPECT_EQ(part->layer(), src->layer() == L"0" ? L"R" : src->layer()) << "layer 0 takes the reference's";
      // A by-block colour must become the reference's colour index 3.
      if (src->color().isByBlock()) {
        EXPECT_EQ(part->colorIndex(), 3);
      }
      if (auto* curve = dynamic_cast<const cad::Curve*>(src.get())) {
        auto* out = dynamic_cast<const cad::Curve*>(part.get());
        ASSERT_NE(out, nullptr);
        // The same curve: each one's points lie on the other (an ellipse's
        // closest points are approximate: its ends are checked instead).
        if (part->kind() != cad::Kind::Ellipse) {
          EXPECT_LT(farthest(*curve, *out, m), 1e-6);
        } else {
          Point3d s0, s1, e0, e1;
          curve->getStartPoint(s0);
          curve->getEndPoint(s1);
          out->getStartPoint(e0);
          out->getEndPoint(e1);
          EXPECT_LT(std::min(e0.distanceTo(m * s0) + e1.distanceTo(m * s1), e0.distanceTo(m * s1) + e1.distanceTo(m * s0)),
                    1e-6);
        }
        // The inverse maps the part back into block space. The tolerance grows with |sx|, for
        // example 2e-6 when scaled twice.
        EXPECT_LT(farthest(*out, *curve, m.inverse()), 1e-6 * std::max(1.0, std::fabs(c.scale.sx)));
        if (src->kind() == cad::Kind::Circle || src->kind() == cad::Kind::Arc) {
          // An arc or circle keeps its kind only under uniform scale; when stretched it must
          // become an ellipse.
          EXPECT_EQ(part->kind(), uniform ? src->kind() : cad::Kind::Ellipse);
        }
      }
      if (auto* pl = dynamic_cast<const cad::Polyline*>(part.get())) {
        EXPECT_TRUE(up(pl->normal())) << "flat in plan, as if drawn so";
        double w0 = 0, w1 = 0;
        pl->getWidthsAt(1, w0, w1);
        // Under uniform scale the width scales by |sx|, for example 3 × 2 = 6. Stretched, it stays
        // 3.
        EXPECT_NEAR(w0, uniform ? 3 * std::fabs(c.scale.sx) : 3, 1e-9);
      }
      if (auto* arc = dynamic_cast<const cad::Arc*>(part.get())) {
        EXPECT_TRUE(up(arc->normal()));
      }
      if (part->kind() == cad::Kind::Text) {
        auto& t = static_cast<const cad::Text&>(*part);
        EXPECT_EQ(t.textString(), L"DN25");
        EXPECT_TRUE(up(t.normal()));
        // Rejects angles whose cosine and sine are both non-positive (π/2 to 3π/2 inclusive, less
        // the open quarter from π/2 to π), so mirrored text is not left upside down.
        EXPECT_TRUE(std::cos(t.rotation()) > 0 || std::sin(t.rotation()) > 0) << "readable";
        EXPECT_LT(centre(t).distanceTo(m * centre(static_cast<const cad::Text&>(*src))), 1e-6) << "in its box";
      }
      if (part->kind() == cad::Kind::BlockReference) {
        auto& nested = static_cast<const cad::BlockReference&>(*part);
        // The nested reference still names IN: one call explodes only one level.
        EXPECT_EQ(nested.blockTableRecord(), inner_) << "one level per call";
        // The nested reference's transform must be the outer transform composed with its own.
        EXPECT_TRUE(nearMatrix(nested.blockTransform(), m * static_cast<const cad::BlockReference&>(*src).blockTransform()));
        EXPECT_TRUE(up(nested.normal()));
      }
    }
    {
      // The last part is the attribute. The ObjectPtr<Text> is false unless that part is a text.
      cad::ObjectPtr<cad::Text> attr(made.back(), cad::OpenMode::ForRead);
      ASSERT_TRUE(attr) << "the attribute becomes a text";
      EXPECT_EQ(attr->textString(), L"WL1");
    }
    EXPECT_EQ(ed::runCommand(L"U"), ed::kNormal);
    EXPECT_EQ(db().dxfText(), before) << "U brings the reference back and takes the parts away";
    // Every ObjectPtr in this pass was scoped, so none may be left open.
    EXPECT_EQ(db().numOpenObjects(), 0u);
  }
}

// Cancelling at selection, a mixed selection, and a stretched reference whose polyline has an arc
// piece.
TEST_F(Explode, EscapeLeavesNothingAndWhatCannotBeExplodedIsNamed) {
  makeBlock(true);
  const cad::ObjectId ref = insert(Point3d(0, 0, 0), 0, {1, 1, 1});
  const cad::ObjectId line = addLine(0, -100, 50, -100);
  const std::string before = db().dxfText();
  // Escape at the selection prompt cancels the command before anything changes.
  feed({pickHandle(ref), key(TokenKind::Escape)});
  EXPECT_EQ(ed::runCommand(L"EXPLODE"), ed::kCancel);
  EXPECT_EQ(db().dxfText(), before);

  // A line among the objects is named and left; the reference explodes.
  size_t mark = ed::transcriptMark();
  // The line is picked first, and the command carries on to the reference after naming the line.
  feed({pickHandle(line), pickHandle(ref), key(TokenKind::Enter)});
  EXPECT_EQ(ed::runCommand(L"EXPLODE"), ed::kNormal);
  std::wstring said = ed::transcriptSince(mark);
  EXPECT_NE(said.find(L"1 个对象不是块参照，不能分解: LINE " + line.handle().text()), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"已分解 1 个块参照"), std::wstring::npos) << said;
  EXPECT_TRUE(ed::commandFailures().empty());
  // U takes back the explode, so the drawing, line included, matches the snapshot again.
  ed::runCommand(L"U");
  EXPECT_EQ(db().dxfText(), before);

  // A stretched reference whose polyline has an arc piece cannot be placed
  // exactly: it stays whole, named, and the command fails.
  const cad::ObjectId stretched = insert(Point3d(0, 500, 0), 0, {2, 1, 1});
  const std::string withStretched = db().dxfText();
  mark = ed::transcriptMark();
  feed({pickHandle(stretched), key(TokenKind::Enter)});
  // The return value is not checked; the failure shows in commandFailures instead.
  ed::runCommand(L"EXPLODE");
  said = ed::transcriptSince(mark);
  EXPECT_NE(said.find(L"块参照 " + stretched.handle().text() + L"(块\"B\")不能分解"), std::wstring::npos) << said;
  EXPECT_NE(said.find(L"已分解 0 个块参照"), std::wstring::npos) << said;
  EXPECT_EQ(db().dxfText(), withStretched);
  // Exactly one failure, for the one reference that could not be exploded.
  EXPECT_EQ(ed::commandFailures().size(), 1u);
}

}  // namespace
