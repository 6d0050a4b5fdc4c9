// The 3D body entity and its DXF form.
#include "platform/cad/body3d.h"

#include <cctype>
#include <charconv>

#include "platform/cad/dxf_body3d.h"
#include "platform/cad/internal.h"

namespace cad {

Status Body3d::setBody(solid::Body body) {
  if (Status s = assertWriteEnabled(); s != Status::Ok) return s;
  body_ = std::move(body);
  faces_.reset();
  return Status::Ok;
}

const Solid3d::Body& Body3d::faces() const {
  if (!faces_) {
    auto f = std::make_shared<Solid3d::Body>();
    solid::FacetMesh m = body_.facets();
    f->vertices = std::move(m.vertices);
    f->faces = std::move(m.facets);
    faces_ = std::move(f);
  }
  return *faces_;
}

Status Body3d::transformBy(const Matrix3d& m) {
  if (Status s = assertWriteEnabled(); s != Status::Ok) return s;
  solid::Body moved = body_;
  try {
    moved.transformBy(m);
  } catch (const solid::ModelError&) {
    return Status::NotApplicable;
  }
  return setBody(std::move(moved));
}

Status Body3d::getGeomExtents(Extents3d& ext) const {
  ext = {};
  // The body's quick box, kept with the body: asked for by the drawing's
  // spatial index after every change and by every dump, so never the
  // modeller's slow smallest box.
  Point3d lo, hi;
  if (!body_.box(lo, hi)) return Status::NotApplicable;
  ext.add(lo);
  ext.add(hi);
  return Status::Ok;
}

namespace dxf {

namespace {

// The body's text goes into the marker in pieces that DXF can carry: line
// ends become ';' and no piece starts or ends with a space.
constexpr std::size_t kPiece = 240;

void appendText(ValueChain& marker, const std::string& text) {
  std::wstring all;
  all.reserve(text.size());
  for (char c : text) all.push_back(c == '\n' ? L';' : wchar_t(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = std::min(all.size(), at + kPiece);
    while (end < all.size() && end > at + 1 && (all[end - 1] == L' ' || all[end] == L' ')) --end;
    marker.emplace_back(1000, all.substr(at, end - at));
    at = end;
  }
}

}  // namespace

// The VERTEX records of a face mesh, written as the writer's own calls
// write them, with what every record repeats (its owner, layer and
// subclasses) made once: a body has hundreds of them.
class MeshRecords {
 public:
  MeshRecords(Writer& w, const Entity& e, const Place& at) : w_(w) {
    w.out_.swap(common_);
    w.handle(330, at.me);
    w.str(100, "AcDbEntity");
    if (at.paper) w.integer(67, 1);
    w.wstr(8, layerName(e));
    w.out_.swap(common_);
  }

  void vertex(const Point3d& p) {
    head();
    w_.out_ += "100\nAcDbVertex\n100\nAcDbPolyFaceMeshVertex\n";
    w_.point(10, p);
    w_.out_ += " 70\n192\n";
  }

  // A face record's location means nothing and is 0,0,0 by default: it is
  // left out (a quarter of the record's bytes after its head).
  void face(const std::vector<int>& corners) {
    head();
    w_.out_ += "100\nAcDbFaceRecord\n 70\n128\n";
    for (std::size_t i = 0; i < corners.size() && i < 4; ++i) w_.integer(71 + int(i), corners[i] + 1);
  }

 private:
  void head() {
    const std::uint64_t h = w_.fresh();
    w_.own(h);
    char hex[20];
    char* end = std::to_chars(hex, hex + sizeof hex, h, 16).ptr;
    for (char* c = hex; c != end; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    w_.out_ += "  0\nVERTEX\n  5\n";
    w_.out_.append(hex, end);
    w_.out_ += '\n';
    w_.out_ += common_;
  }

  Writer& w_;
  std::string common_;
};

// About (a little more than) the bytes of a face mesh's records.
std::size_t meshBytes(const Solid3d::Body& f) { return (f.vertices.size() + f.faces.size()) * 240 + 1024; }

// About the bytes the face meshes of all the drawing's bodies take. Asked
// for when the text must grow to take a body, so that it grows once for all
// of them instead of doubling again and again through hundreds of megabytes
// (room asked for and not used costs nothing until written).
std::size_t bodiesBytes(const Writer& w) {
  std::size_t total = 0;
  for (const Slot& s : w.d_.slots)
    if (s.obj && !s.vanished && !s.obj->isErased())
      if (auto* b = dynamic_cast<const Body3d*>(s.obj.get())) total += meshBytes(b->faces());
  return total;
}

void writeBody3d(Writer& w, const Entity& e, const Place& at) {
  auto& b = static_cast<const Body3d&>(e);
  const Solid3d::Body& f = b.faces();
  if (w.out_.capacity() - w.out_.size() < meshBytes(f)) w.out_.reserve(w.out_.size() + bodiesBytes(w));
  ValueChain marker;
  marker.emplace_back(1001, std::wstring(kShapeApp));
  marker.emplace_back(1000, std::wstring(L"Body3d"));
  appendText(marker, b.body().save());
  w.entityHead("POLYLINE", at.me, e, at.owner, at.paper);
  w.str(100, "AcDbPolyFaceMesh");
  w.integer(66, 1);
  w.point(10, {});
  w.integer(70, 64);
  w.integer(71, int(f.vertices.size()));
  w.integer(72, int(f.faces.size()));
  w.xdata(e, &marker);
  MeshRecords records(w, e, at);
  for (const Point3d& v : f.vertices) records.vertex(v);
  for (const auto& face : f.faces) records.face(face);
  w.seqend(at.me, e, at.paper);
}

std::unique_ptr<Entity> body3dFromMarker(Reader& rd, std::unique_ptr<Entity> e, const ValueChain& shape) {
  if (!dynamic_cast<PolyfaceMesh*>(e.get())) rd.fail("a body marker sits on the wrong entity");
  std::string text;
  for (std::size_t i = 2; i < shape.size(); ++i)
    for (wchar_t c : shape[i].str()) text.push_back(c == L';' ? '\n' : char(c));
  auto b = std::make_unique<Body3d>();
  try {
    b->setBody(solid::Body::load(text));
  } catch (const solid::ModelError&) {
    rd.fail("a body marker is damaged");
  }
  b->copyPropertiesFrom(*e);
  DbObject::Internal::layerId(*b) = e->layerId();
  DbObject::Internal::xdata(*b) = DbObject::Internal::xdata(*e);
  return b;
}

}  // namespace dxf

}  // namespace cad
