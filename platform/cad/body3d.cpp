// The 3D body entity and its DXF form.
#include "platform/cad/body3d.h"

#include <charconv>
#include <cmath>
#include <cstring>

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
// subclasses) made once: a body has hundreds of them. Each record is put
// together in a buffer of its own and added to the text at once.
class MeshRecords {
 public:
  MeshRecords(Writer& w, const Entity& e, const Place& at) : w_(w) {
    w.out_.swap(common_);
    w.handle(330, at.me);
    w.str(100, "AcDbEntity");
    if (at.paper) w.integer(67, 1);
    w.wstr(8, layerName(e));
    w.out_.swap(common_);
    vertexTail_ = common_ + "100\nAcDbVertex\n100\nAcDbPolyFaceMeshVertex\n";
    faceTail_ = common_ + "100\nAcDbFaceRecord\n 70\n128\n";
  }

  void vertex(const Point3d& p) {
    if (!thousandths(p.x) || !thousandths(p.y) || !thousandths(p.z)) {
      head(common_);
      w_.out_ += "100\nAcDbVertex\n100\nAcDbPolyFaceMeshVertex\n";
      w_.point(10, p);
      w_.out_ += " 70\n192\n";
      return;
    }
    char* c = head(vertexTail_);
    c = put(c, " 10\n");
    c = coordinate(c, p.x);
    c = put(c, " 20\n");
    c = coordinate(c, p.y);
    c = put(c, " 30\n");
    c = coordinate(c, p.z);
    c = put(c, " 70\n192\n");
    done(c);
  }

  // A face record's location means nothing and is 0,0,0 by default: it is
  // left out (a quarter of the record's bytes after its head).
  void face(const std::vector<int>& corners) {
    char* c = head(faceTail_);
    for (std::size_t i = 0; i < corners.size() && i < 4; ++i) {
      c = put(c, i == 0 ? " 71\n" : i == 1 ? " 72\n" : i == 2 ? " 73\n" : " 74\n");
      c = std::to_chars(c, c + 12, corners[i] + 1).ptr;
      *c++ = '\n';
    }
    done(c);
  }

 private:
  // The record's type, a fresh handle (new by construction: not checked
  // against those written) and what follows it alike in every record; the
  // text's end, where the rest of the record goes.
  char* head(const std::string& same) {
    const std::uint64_t h = w_.fresh();
    char* c = put(rec_, "  0\nVERTEX\n  5\n");
    int digits = 1;
    while (digits < 16 && (h >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) *c++ = "0123456789ABCDEF"[(h >> (4 * i)) & 15];
    *c++ = '\n';
    done(c);
    w_.out_ += same;
    return rec_;
  }
  void done(const char* end) { w_.out_.append(rec_, std::size_t(end - rec_)); }
  template <std::size_t N>
  static char* put(char* c, const char (&text)[N]) {
    std::memcpy(c, text, N - 1);
    return c + N - 1;
  }

  // A corner's coordinate is a whole number of thousandths (the facets are
  // made so). The writer's shortest text for it is then its fixed decimals
  // without trailing zeros (".0" for a whole number), unless it is a whole
  // number of six digits or more, which may be shorter with an exponent:
  // all but those are written here without the general conversion.
  static bool thousandths(double v) {
    if (!(std::fabs(v) < 1e9)) return false;
    const double k = std::nearbyint(v * 1000);
    return k / 1000 == v;
  }
  static char* coordinate(char* c, double v) {
    long long k = std::llround(v * 1000);
    if (k % 1000 == 0 && (k >= 100000000 || k <= -100000000)) {
      char* start = c;
      c = std::to_chars(c, c + 32, v).ptr;
      if (!std::memchr(start, '.', std::size_t(c - start)) && !std::memchr(start, 'e', std::size_t(c - start))) {
        *c++ = '.';
        *c++ = '0';
      }
      *c++ = '\n';
      return c;
    }
    if (k < 0) {
      *c++ = '-';
      k = -k;
    }
    c = std::to_chars(c, c + 24, k / 1000).ptr;
    *c++ = '.';
    int frac = int(k % 1000);
    if (frac == 0) {
      *c++ = '0';
    } else {
      int digits = 3;
      while (frac % 10 == 0) {
        frac /= 10;
        --digits;
      }
      for (int i = digits - 1; i >= 0; --i, frac /= 10) c[i] = char('0' + frac % 10);
      c += digits;
    }
    *c++ = '\n';
    return c;
  }

  Writer& w_;
  std::string common_, vertexTail_, faceTail_;
  char rec_[160];
};

// About (a little more than) the bytes of a face mesh's records.
std::size_t meshBytes(const Solid3d::Body& f) { return (f.vertices.size() + f.faces.size()) * 240 + 1024; }

// The bytes and records (each a fresh handle) the face meshes of all the
// drawing's bodies take.
struct Meshes {
  std::size_t bytes = 0, records = 0;
};
Meshes allMeshes(const Writer& w) {
  Meshes all;
  for (const Slot& s : w.d_.slots)
    if (s.obj && !s.vanished && !s.obj->isErased())
      if (auto* b = cast<Body3d>(s.obj.get())) {
        all.bytes += meshBytes(b->faces());
        all.records += b->faces().vertices.size() + b->faces().faces.size() + 1;
      }
  return all;
}

void writeBody3d(Writer& w, const Entity& e, const Place& at) {
  auto& b = static_cast<const Body3d&>(e);
  const Solid3d::Body& f = b.faces();
  // At the first body, the text grows once for all of them instead of
  // doubling again and again through hundreds of megabytes (room asked for
  // and not used costs nothing until written), and the handle seed gets
  // the width their records will give it.
  if (!w.bodiesSeen_ || w.out_.capacity() - w.out_.size() < meshBytes(f)) {
    const Meshes all = allMeshes(w);
    if (w.out_.capacity() - w.out_.size() < all.bytes) w.out_.reserve(w.out_.size() + all.bytes);
    if (!w.bodiesSeen_) w.expectHandles(all.records);
    w.bodiesSeen_ = true;
  }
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
  if (!cast<PolyfaceMesh>(e.get())) rd.fail("a body marker sits on the wrong entity");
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
