// The entity kinds of drawing files: for each, how its DXF record is read
// into the database and how it is written back, side by side, and the one
// table the reader and the writer dispatch through.
#include "platform/cad/dxf_kinds.h"

#include "platform/cad/dxf_body3d.h"

namespace cad::dxf {

namespace {

// The opening every writer shares: the record's head, with the DXF type, the
// handle, the owner and the space it is written in.
void head(Writer& w, const char* dxfType, const Entity& e, const Place& at) {
  w.entityHead(dxfType, at.me, e, at.owner, at.paper);
}

// The same, handing back the entity as the kind the writer writes.
template <typename T>
const T& head(Writer& w, const char* dxfType, const Entity& e, const Place& at) {
  head(w, dxfType, e, at);
  // The cast is unchecked: it relies on the writer having been chosen by the entity's kind, as
  // each kKinds row pairs one Kind with the writer that handles it.
  return static_cast<const T&>(e);
}

// ---------------------------------------------------------------- Lines.

std::unique_ptr<Entity> readLine(Fields& f) {
  // The start comes from group 10 and the end from group 11, taken as the file gives them, with no
  // OCS-to-world conversion as circles, texts and inserts get.
  auto l = std::make_unique<Line>(f.pt(10), f.pt(11));
  l->setNormal(f.nrm());
  l->setThickness(f.get(39));
  return l;
}

void writeLine(Writer& w, const Entity& e, const Place& at) {
  auto& l = head<Line>(w, "LINE", e, at);
  w.str(100, "AcDbLine");
  // A zero thickness writes no 39 group, so readLine's f.get(39) meets an absent group on the way
  // back.
  if (l.thickness() != 0) w.real(39, l.thickness());
  w.point(10, l.start());
  w.point(11, l.end());
  w.normal(l.normal());
  // Extended data goes last, after every geometry group of the record.
  w.xdata(e);
}

// ---------------------------------------------------------------- Lightweight polylines.

// A count the file states beside the groups it counts: the groups win, and
// a count that disagrees is told (the save writes the count of what was read).
void countRepaired(Fields& f, const char* what, const char* of, std::int64_t stated, std::size_t held) {
  // Equal counts pass silently. For a stated 5 with 4 vertices held, one notice is given and the 4
  // held are what the entity gets.
  if (stated == std::int64_t(held)) return;
  f.rd.notice(std::string(what) + " states a count of " + of + " other than it holds; the " + of +
                  " held were read and the count repaired",
              f.r.line, f.r.handle);
}

std::unique_ptr<Entity> readLwPolyline(Fields& f) {
  const auto& T = f.r.tags;
  auto p = std::make_unique<Polyline>();
  Vector3d n = f.nrm();
  p->setNormal(n);
  p->setElevation(f.get(38));
  p->setThickness(f.get(39));
  int flags = f.geti(70);
  // Bit 1 of group 70 is the closed flag; the other bits are not read here.
  p->setClosed(flags & 1);
  // The constant width 43 becomes every vertex's start and end width, so a vertex with no 40 or 41
  // of its own takes it.
  double cw = f.get(43);
  std::vector<Polyline::Vertex>& v = f.rd.lwVertices_;  // its room kept from one polyline to the next
  // The buffer still holds the previous polyline's vertices, so it must be emptied before this
  // record's are gathered.
  v.clear();
  for (std::size_t i = 0; i < T.size(); ++i) {
    const Tag& t = T[i];
    // Each 10 opens a new vertex, and the 20, 40, 41 and 42 after it fill the last one opened.
    // Groups before the first 10 (38, 39, 43, 70, 90) fall to the empty check. For 10 1, 20 2, 42
    // 0.5, 10 3, 20 4 there are two vertices: (1,2) with bulge 0.5, then (3,4).
    if (t.code == 10) v.push_back({{Reader::num(t), 0}, 0, cw, cw});
    else if (v.empty()) continue;
    else if (t.code == 20) v.back().pt.y = Reader::num(t);
    else if (t.code == 40) v.back().startWidth = Reader::num(t);
    else if (t.code == 41) v.back().endWidth = Reader::num(t);
    else if (t.code == 42) v.back().bulge = Reader::num(t);
  }
  // The width is set as constant only when group 43 is present, so a polyline without one keeps
  // its per-vertex widths.
  if (f.has(43)) p->setConstantWidth(cw);
  // Group 90 is the stated vertex count. It is checked against the vertices actually gathered, and
  // those are used either way.
  if (f.has(90)) countRepaired(f, "an LWPOLYLINE", "vertices", f.rd.inum(*f.find(90)), v.size());
  // Vertices are appended in file order, each at the next index.
  for (unsigned i = 0; i < v.size(); ++i) p->addVertexAt(i, v[i].pt, v[i].bulge, v[i].startWidth, v[i].endWidth);
  return p;
}

void writePolyline(Writer& w, const Entity& e, const Place& at) {
  auto& p = head<Polyline>(w, "LWPOLYLINE", e, at);
  w.str(100, "AcDbPolyline");
  // The count is taken from the model itself, so it always matches the vertex groups written
  // below.
  w.integer(90, p.numVerts());
  w.integer(70, (p.isClosed() ? 1 : 0) | 128);
  double cw = 0;
  // When the polyline has a constant width it goes out as 43, and no vertex writes its own widths.
  bool constant = p.getConstantWidth(cw) == Status::Ok;
  if (constant) w.real(43, cw);
  if (p.elevation() != 0) w.real(38, p.elevation());
  if (p.thickness() != 0) w.real(39, p.thickness());
  for (const auto& v : p.vertices()) {
    w.real(10, v.pt.x);
    w.real(20, v.pt.y);
    // Widths are written only without a constant width and when one of them is nonzero; a vertex
    // with both at 0 writes neither.
    if (!constant && (v.startWidth != 0 || v.endWidth != 0)) {
      w.real(40, v.startWidth);
      w.real(41, v.endWidth);
    }
    // A zero bulge is left out, and the reader leaves a vertex without a 42 at bulge 0.
    if (v.bulge != 0) w.real(42, v.bulge);
  }
  w.normal(p.normal());
  w.xdata(e);
}

// ---------------------------------------------------------------- Old-style polylines: 2D and 3D polylines, polygon and face meshes (a 3D solid is written as a face mesh with its marker).

struct PolyVertex {
  Point3d p;
  // Start width, end width and bulge. The widths start from the POLYLINE's 40 and 41 until the
  // VERTEX's own groups override them.
  double sw, ew, b;
  // The VERTEX record's group 70. Bit 16 marks a frame vertex and 8 a fitted one, 64 a mesh point
  // and 128 a face record, as the tests below read them.
  int flags;
  // Groups 71 to 74 of a face record: its corners' vertex numbers, counted from 1, with a sign,
  // and 0 where a group is absent.
  int idx[4];
};

// A polygon mesh of M by N vertices. A smoothed one (flag 4) holds its
// control vertices (vertex flag 16) and the fitted surface (flag 8): both
// are kept, the surface with its kind and density; `interleaved` tells
// that the fitted vertices lay among the control vertices, which the model
// holds apart. A count the vertices do not fill is repaired from the
// vertices held where they make whole rows; the mesh is dropped, with a
// notice, where they do not.
std::unique_ptr<Entity> polygonMesh(Fields& f, int flags, const std::vector<PolyVertex>& verts, bool& interleaved) {
  std::vector<Point3d> pts;
  std::optional<PolygonMesh::Surface> surface;
  // Flag 4 makes the mesh smoothed: the surface takes its kind from 75 and its densities from 73
  // and 74, in that order, with no vertices yet and first false.
  if (flags & 4) surface = PolygonMesh::Surface{f.geti(75), f.geti(73), f.geti(74), {}, false};
  int changes = 0;  // between control and fitted vertices, in the file's order
  for (std::size_t i = 0; i < verts.size(); ++i) {
    const PolyVertex& v = verts[i];
    // A vertex is fitted only in a smoothed mesh, and only when it has flag 8 without 16; every
    // other vertex is a control vertex.
    const bool fitted = surface && (v.flags & 8) && !(v.flags & 16);
    // Counts the switches between control and fitted vertices in file order. Control, control,
    // fitted, fitted gives 1, and so does fitted before control. Control, fitted, control gives 2.
    if (i && fitted != (surface && (verts[i - 1].flags & 8) && !(verts[i - 1].flags & 16))) ++changes;
    if (!fitted) {
      pts.push_back(v.p);
      continue;
    }
    // Set once, at the first fitted vertex: true only when that vertex is the file's very first
    // one, meaning the fitted vertices came before the control ones.
    if (surface->vertices.empty()) surface->first = i == 0;
    surface->vertices.push_back(v.p);
  }
  interleaved = changes > 1;
  // Interleaved fitted vertices are put after the control vertices, which is where
  // writePolygonMesh writes them when first is false.
  if (interleaved) surface->first = false;
  int M = f.geti(71), N = f.geti(72);
  const int held = int(pts.size());
  // The product is taken in 64 bits so that large stated sizes cannot overflow int. For M 3 and N
  // 4 with 15 vertices held, 15 % 3 == 0 gives N 5. With 14 held, neither 3 nor 4 divides it, the
  // counts stay as stated, and set fails below.
  if (std::int64_t(M) * N != held) {
    if (M > 0 && held % M == 0) N = held / M;
    else if (N > 0 && held % N == 0) M = held / N;
    // The notice quotes the stated product, not the repaired M and N.
    countRepaired(f, "a polygon mesh", "vertices", std::int64_t(f.geti(71)) * f.geti(72), pts.size());
  }
  auto m = std::make_unique<PolygonMesh>();
  // Flag 1 closes the mesh in M and flag 32 in N, the same bits writePolygonMesh sets.
  if (m->set(M, N, pts, flags & 1, flags & 32) != Status::Ok) {
    f.rd.notice("a polygon mesh whose vertices make no M by N grid was dropped", f.r.line, f.r.handle);
    return nullptr;
  }
  // The surface is attached only after the grid is accepted. An unsmoothed mesh gets an empty
  // optional.
  m->setSurface(std::move(surface));
  return m;
}

// A POLYLINE and its VERTEX records: a 2D or 3D polyline, a polygon mesh
// or a face mesh. What the model does not hold, a fitted polyline's frame
// (vertex flag 16) and flags, the tangents of its vertices, a smoothed
// mesh's vertex order, stays in the groups as read (see Reader::keepWhole):
// the model holds the curve as drawn, the fitted vertices.
std::unique_ptr<Entity> readPolyline(Fields& f) {
  int flags = f.geti(70);
  Vector3d n = f.nrm();
  // The elevation is the z of the POLYLINE's 10 point, which writePolyline2d writes as (0, 0,
  // elevation).
  double elev = f.get(30);
  using V = PolyVertex;
  std::vector<V> verts;
  // A curve- or spline-fit polyline (its flags, its smooth type), whose
  // vertices the fit made or framed, with their tangents.
  bool fitted = false;
  // Only a polyline that is neither a polygon mesh (16) nor a polyface mesh (64) can be curve- or
  // spline-fit.
  if (!(flags & (16 | 64))) {
    const Tag* smooth = f.find(75);
    try {
      // Fit bits 2 or 4 in group 70, or a nonzero smooth type in 75, mark the polyline as fitted.
      fitted = (flags & 6) || (smooth && Reader::inum(*smooth) != 0);
    } catch (const BadFile&) {
      // Reader::inum throws BadFile on a value it cannot read. The polyline is then treated as
      // fitted, so its groups may be kept as they came rather than failing the read.
      fitted = true;  // a value we do not read, kept as it came if it may be
    }
  }
  // The groups are kept for a fitted polyline or a smoothed mesh alone, and
  // only in the layout a save writes (subclass markers).
  const bool mayKeep = (fitted || (flags & 20) == 20) && !(flags & 64) && f.has(100);
  // Begun before any VERTEX is read, so that keepSub can add each sub-record to what is kept with
  // this polyline.
  if (mayKeep) f.rd.beginWhole(f.r);
  Tag t;
  // Takes the VERTEX records that follow the POLYLINE by peeking at group 0 without consuming it,
  // and stops at the first record of any other type.
  while (f.rd.tok_.peek().code == 0 && f.rd.tok_.peek().value == "VERTEX") {
    f.rd.tok_.next(t);
    // The same Record is reused for every vertex, so its type must be set again before each
    // readRecord.
    Record& vr = f.rd.vertexRecord_;
    vr.type = "VERTEX";
    f.rd.readRecord(vr);
    f.rd.subs_.push_back(vr.handle);
    if (mayKeep) f.rd.keepSub("VERTEX", vr);
    // The vertex widths start as the polyline's default widths. A vertex without its own 40 or 41
    // takes them, which writePolyline2d relies on when it leaves out a width equal to the default.
    V v{{}, f.get(40), f.get(41), 0, 0, {0, 0, 0, 0}};
    for (const auto& x : vr.tags) {
      switch (x.code) {
        case 10: v.p.x = Reader::num(x); break;
        case 20: v.p.y = Reader::num(x); break;
        case 30: v.p.z = Reader::num(x); break;
        case 40: v.sw = Reader::num(x); break;
        case 41: v.ew = Reader::num(x); break;
        case 42: v.b = Reader::num(x); break;
        case 70: v.flags = Reader::inum32(x); break;
        // Groups 71 to 74 fill idx[0] to idx[3].
        case 71: case 72: case 73: case 74: v.idx[x.code - 71] = Reader::inum32(x); break;
        default: break;
      }
    }
    verts.push_back(v);
  }
  // Unlike the SEQEND after an INSERT's attributes, this one is required: a POLYLINE that lacks it
  // is reported through fail.
  if (f.rd.tok_.peek().code == 0 && f.rd.tok_.peek().value == "SEQEND") {
    f.rd.tok_.next(t);
    Record& sr = f.rd.seqendRecord_;
    sr.type = "SEQEND";
    f.rd.readRecord(sr);
    f.rd.subs_.push_back(sr.handle);
    if (mayKeep) f.rd.keepSub("SEQEND", sr);
  } else {
    f.rd.fail("a POLYLINE lacks its SEQEND");
  }
  if (fitted) {
    static const std::string lost =
        "a curve- or spline-fit polyline was read as the curve it draws; its frame and fit flags were not kept";
    // When the groups were kept, the loss text goes to keepWhole; otherwise the same text becomes
    // a plain notice with the record's line and handle.
    if (mayKeep) f.rd.keepWhole(lost);
    else f.rd.notice(lost, f.r.line, f.r.handle);
  }
  if (flags & 64) {
    std::vector<Point3d> pts;
    std::vector<PolyfaceMesh::Face> faces;
    for (const auto& v : verts) {
      // The 64 test comes first, so a point record that also carries 128 (writeFaceMesh writes its
      // points with 192) counts as a point and never as a face.
      if (v.flags & 64) pts.push_back(v.p);
      else if (v.flags & 128) faces.push_back({v.idx[0], v.idx[1], v.idx[2], v.idx[3]});
    }
    // Group 71 states the vertex count and 72 the face count, each checked against what was
    // gathered.
    countRepaired(f, "a polyface mesh", "vertices", f.geti(71), pts.size());
    countRepaired(f, "a polyface mesh", "faces", f.geti(72), faces.size());
    auto m = std::make_unique<PolyfaceMesh>();
    if (m->set(pts, faces) != Status::Ok) {
      // Named by what is wrong: a face naming a vertex the mesh lacks, or
      // a face whose corners do not begin with its first (a face of 1 or 2
      // corners is whole).
      bool missing = false;
      // A corner is missing when its size is past the vertex count. With 4 points, 5 or -5 is
      // missing, while 0 (no corner) and ±4 are not.
      for (const auto& face : faces)
        for (int i : face) missing = missing || i < -int(pts.size()) || i > int(pts.size());
      f.rd.notice(missing ? "a polyface mesh whose faces name a missing vertex was dropped"
                          : "a polyface mesh with a face whose corners leave a gap was dropped",
                  f.r.line, f.r.handle);
      return nullptr;
    }
    return m;
  } else if (flags & 16) {
    bool interleaved = false;
    auto m = polygonMesh(f, flags, verts, interleaved);
    if (interleaved) {
      static const std::string lost =
          "the fitted vertices of a smoothed polygon mesh lay among its control vertices; they were put after them";
      if (mayKeep) f.rd.keepWhole(lost);
      else f.rd.notice(lost, f.r.line, f.r.handle);
    }
    return m;
  } else if (flags & 8) {
    std::vector<Point3d> pts;
    for (const auto& v : verts) if (!(v.flags & 16)) pts.push_back(v.p);
    return std::make_unique<Polyline3d>(Polyline3d::Type::Simple, pts, flags & 1);
  } else {
    auto p = std::make_unique<Polyline2d>();
    p->setNormal(n);
    p->setElevation(elev);
    p->setClosed(flags & 1);
    p->setDefaultWidths(f.get(40), f.get(41));
    p->setThickness(f.get(39));
    // Only the x and y of each vertex are kept, with z 0. The polyline's elevation stands for the
    // height, and frame vertices are skipped.
    for (const auto& v : verts)
      if (!(v.flags & 16)) p->appendVertex({{v.p.x, v.p.y, 0}, v.b, v.sw, v.ew});
    return p;
  }
}

void writePolyline2d(Writer& w, const Entity& e, const Place& at) {
  auto& p = head<Polyline2d>(w, "POLYLINE", e, at);
  w.str(100, "AcDb2dPolyline");
  // Group 66 set to 1 tells a reader that VERTEX records and a SEQEND follow.
  w.integer(66, 1);
  // The elevation rides as the z of group 10, which readPolyline reads back from group 30.
  w.point(10, {0, 0, p.elevation()});
  if (p.thickness() != 0) w.real(39, p.thickness());
  w.integer(70, p.isClosed() ? 1 : 0);
  if (p.defaultStartWidth() != 0) w.real(40, p.defaultStartWidth());
  if (p.defaultEndWidth() != 0) w.real(41, p.defaultEndWidth());
  // Maps the polyline type to group 75: type 2 writes 5, type 3 writes 6, and every other type
  // writes 0. readPolyline treats any nonzero 75 as fitted.
  w.integer(75, int(p.polyType()) == 0 ? 0 : int(p.polyType()) == 2 ? 5 : int(p.polyType()) == 3 ? 6 : 0);
  w.normal(p.normal());
  w.xdata(e);
  for (const auto& v : p.vertices()) {
    w.vertexHead(at.me, e, at.paper, "AcDb2dVertex");
    // Every vertex is written with the polyline's elevation as its z, whatever z the vertex has.
    w.point(10, {v.position.x, v.position.y, p.elevation()});
    // A width the vertex does not take from the polyline: a reader gives
    // a vertex without one the polyline's.
    if (v.startWidth != p.defaultStartWidth()) w.real(40, v.startWidth);
    if (v.endWidth != p.defaultEndWidth()) w.real(41, v.endWidth);
    if (v.bulge != 0) w.real(42, v.bulge);
    // Each vertex is written with flags 0, so none is read back as a frame vertex.
    w.integer(70, 0);
  }
  w.seqend(at.me, e, at.paper);
}

void writePolyline3d(Writer& w, const Entity& e, const Place& at) {
  auto& p = head<Polyline3d>(w, "POLYLINE", e, at);
  w.str(100, "AcDb3dPolyline");
  w.integer(66, 1);
  w.point(10, {});
  // Bit 8 is what readPolyline tests to rebuild a 3D polyline, and bit 1 makes it closed.
  w.integer(70, 8 | (p.isClosed() ? 1 : 0));
  w.xdata(e);
  // Each vertex record carries flags 32; readPolyline drops a vertex only for bit 16, so all of
  // them come back.
  w.vertices(at.me, e, at.paper, p.vertices(), "AcDb3dPolylineVertex", 32);
  w.seqend(at.me, e, at.paper);
}

void writePolygonMesh(Writer& w, const Entity& e, const Place& at) {
  auto& p = head<PolygonMesh>(w, "POLYLINE", e, at);
  w.str(100, "AcDbPolygonMesh");
  w.integer(66, 1);
  w.point(10, {});
  const auto& surface = p.surface();
  // The bits are the ones polygonMesh reads: 16 mesh, 4 smoothed, 1 closed in M, 32 closed in N.
  w.integer(70, 16 | (surface ? 4 : 0) | (p.isMClosed() ? 1 : 0) | (p.isNClosed() ? 32 : 0));
  w.integer(71, p.mSize());
  w.integer(72, p.nSize());
  // Densities and kind are written only for a smoothed mesh, in the groups polygonMesh reads them
  // from.
  if (surface) {
    w.integer(73, surface->mDensity);
    w.integer(74, surface->nDensity);
    w.integer(75, surface->type);
  }
  w.xdata(e);
  const char* sub = "AcDbPolygonMeshVertex";
  // Fitted vertices carry 8 and control vertices 16 when the mesh is smoothed, which polygonMesh
  // tells apart again. The fitted vertices come before the control vertices when the file had them
  // first, and after them otherwise.
  if (surface && surface->first) w.vertices(at.me, e, at.paper, surface->vertices, sub, 64 | 8);
  w.vertices(at.me, e, at.paper, p.vertices(), sub, surface ? 64 | 16 : 64);
  if (surface && !surface->first) w.vertices(at.me, e, at.paper, surface->vertices, sub, 64 | 8);
  w.seqend(at.me, e, at.paper);
}

void writeFaceMesh(Writer& w, const Entity& e, const Place& at) {
  std::vector<Point3d> verts;
  std::vector<PolyfaceMesh::Face> faces;
  ValueChain marker;
  if (e.kind() == Kind::PolyfaceMesh) {
    auto& p = static_cast<const PolyfaceMesh&>(e);
    verts = p.vertices();
    faces = p.faces();
  } else {
    auto& s = static_cast<const Solid3d&>(e);
    const auto& b = s.body();
    verts = b.vertices;
    // The marker keeps the solid's real faces: for each, its corner count and then its 0-based
    // corners. solidFromMarker rebuilds the body from these, whatever the mesh faces below look
    // like.
    marker.emplace_back(1001, std::wstring(kShapeApp));
    marker.emplace_back(1000, std::wstring(L"Solid3d"));
    for (const auto& f : b.faces) {
      marker.emplace_back(1071, int(f.size()));
      for (int i : f) marker.emplace_back(1071, i);
      // Faces of more than four corners become fans; inner edges are hidden.
      std::size_t n = f.size();
      if (n <= 4) {
        PolyfaceMesh::Face face{};
        // Corners are shifted to count from 1. Unused slots stay 0, so a triangle writes no 74
        // group.
        for (std::size_t j = 0; j < n; ++j) face[j] = f[j] + 1;
        faces.push_back(face);
        continue;
      }
      // A face of n corners becomes n−2 triangles around its first corner. A corner's sign is
      // negated when the edge from it is inner. For corners 0..4 this gives {1,2,−3}, {−1,3,−4}
      // and {−1,4,5}.
      for (std::size_t i = 1; i + 1 < n; ++i) {
        PolyfaceMesh::Face face{f[0] + 1, f[i] + 1, f[i + 1] + 1, 0};
        if (i > 1) face[0] = -face[0];
        if (i + 1 < n - 1) face[2] = -face[2];
        faces.push_back(face);
      }
    }
  }
  // The head is written only after the vertices and faces are gathered, once both kinds share one
  // path.
  head(w, "POLYLINE", e, at);
  w.str(100, "AcDbPolyFaceMesh");
  w.integer(66, 1);
  w.point(10, {});
  // Flag 64 is what readPolyline tests to rebuild a polyface mesh.
  w.integer(70, 64);
  w.integer(71, int(verts.size()));
  w.integer(72, int(faces.size()));
  // Only a solid has a marker; for a plain polyface mesh null is passed.
  w.xdata(e, marker.empty() ? nullptr : &marker);
  w.vertices(at.me, e, at.paper, verts, "AcDbPolyFaceMeshVertex", 192);
  for (const auto& f : faces) {
    w.subHead("VERTEX", at.me, at.paper, layerName(e));
    w.str(100, "AcDbFaceRecord");
    w.point(10, {});
    w.integer(70, 128);
    for (int i = 0; i < 4; ++i)
      if (f[std::size_t(i)] != 0) w.integer(71 + i, f[std::size_t(i)]);
  }
  w.seqend(at.me, e, at.paper);
}

// ---------------------------------------------------------------- Circles and arcs.

std::unique_ptr<Entity> readCircleOrArc(Fields& f) {
  const std::string& type = f.r.type;
  Vector3d n = f.nrm();
  // The center is stored in world coordinates, converted from the OCS of the entity's normal.
  Point3d c = ocsToWorld(n, f.pt(10));
  // Along the Z axis OCS and world coincide, so the file's OCS point is held in ocsRead_ only for
  // any other normal.
  if (!isZAxis(n)) f.rd.ocsRead_ = FileKeep::Ocs{{f.pt(10)}};
  double rad = f.get(40);
  // !(rad > 0) also catches a NaN radius. The notice tells which case applied: no 40 group, radius
  // 0, or another value that is not positive.
  if (!(rad > 0)) {
    f.rd.notice(type + (!f.has(40) ? " with no radius" : rad == 0 ? " of radius 0" : " of negative radius") + " skipped",
                f.r.line, f.r.handle);
    return nullptr;
  }
  if (type == "CIRCLE") {
    auto ci = std::make_unique<Circle>(c, n, rad);
    ci->setThickness(f.get(39));
    return ci;
  } else {
    // Angles are read in degrees and stored in radians. writeArc turns them back with degreesOf.
    auto a = std::make_unique<Arc>(c, n, rad, f.get(50) * kDegToRad, f.get(51) * kDegToRad);
    a->setThickness(f.get(39));
    return a;
  }
}

void writeCircle(Writer& w, const Entity& e, const Place& at) {
  auto& c = head<Circle>(w, "CIRCLE", e, at);
  w.circleBody(e, c.center(), c.normal(), c.radius(), c.thickness());
  w.xdata(e);
}

void writeArc(Writer& w, const Entity& e, const Place& at) {
  auto& a = head<Arc>(w, "ARC", e, at);
  w.circleBody(e, a.center(), a.normal(), a.radius(), a.thickness());
  w.str(100, "AcDbArc");
  w.real(50, degreesOf(a.startAngle()));
  w.real(51, degreesOf(a.endAngle()));
  w.xdata(e);
}

// ---------------------------------------------------------------- Ellipses.

std::unique_ptr<Entity> readEllipse(Fields& f) {
  auto el = std::make_unique<Ellipse>();
  Vector3d major = f.pt(11).asVector();
  const Vector3d n = f.nrm();
  // The defaults are a ratio of 1 and a whole turn, from 0 to 2π.
  double ratio = f.get(40, 1), p0 = f.get(41, 0), p1 = f.get(42, 2 * geom::kPi);
  if (ratio > 1 && !major.isZeroLength()) {
    // The minor axis is the longer: the same curve with the axes swapped,
    // each point's parameter a quarter turn less.
    major = n.cross(major) * ratio;
    ratio = 1 / ratio;
    const bool whole = p0 == 0 && p1 == 2 * geom::kPi;
    if (!whole) {
      p0 -= geom::kPi / 2;
      p1 -= geom::kPi / 2;
      // A start pushed below 0 moves both ends up a turn. Start 0.5, end 2 become −1.07 and 0.43,
      // then 5.21 and 6.71.
      if (p0 < 0) {
        p0 += 2 * geom::kPi;
        p1 += 2 * geom::kPi;
      }
    }
    f.rd.notice("ELLIPSE with a ratio above 1 written with its axes swapped", f.r.line, f.r.handle);
  }
  // The center is taken as read, in world terms. set refuses a degenerate shape, and the ellipse
  // is then skipped with a notice.
  if (el->set(f.pt(10), n, major, ratio, p0, p1) != Status::Ok) {
    f.rd.notice("degenerate ELLIPSE skipped", f.r.line, f.r.handle);
    return nullptr;
  }
  return el;
}

void writeEllipse(Writer& w, const Entity& e, const Place& at) {
  auto& el = head<Ellipse>(w, "ELLIPSE", e, at);
  w.str(100, "AcDbEllipse");
  w.point(10, el.center());
  w.vec(11, el.majorAxis());
  w.vec(210, el.normal());
  w.real(40, el.radiusRatio());
  w.real(41, el.startParam());
  w.real(42, el.endParam());
  w.xdata(e);
}

// ---------------------------------------------------------------- Splines.

std::unique_ptr<Entity> readSpline(Fields& f) {
  const auto& T = f.r.tags;
  auto s = std::make_unique<Spline>();
  s->normal = f.nrm();
  s->flags = f.geti(70);
  // The degree defaults to 3 when group 71 is absent.
  s->degree = f.geti(71, 3);
  for (std::size_t i = 0; i < T.size(); ++i) {
    const Tag& t = T[i];
    // Groups are taken in file order. Each 10 or 11 opens a point, and the 20/30 or 21/31 after it
    // fill that point's y and z; a y or z before any point is ignored. Tangents come from 12/22/32
    // and 13/23/33.
    if (t.code == 40) s->knots.push_back(Reader::num(t));
    else if (t.code == 41) s->weights.push_back(Reader::num(t));
    else if (t.code == 10) s->controlPoints.push_back({Reader::num(t), 0, 0});
    else if (t.code == 20 && !s->controlPoints.empty()) s->controlPoints.back().y = Reader::num(t);
    else if (t.code == 30 && !s->controlPoints.empty()) s->controlPoints.back().z = Reader::num(t);
    else if (t.code == 11) s->fitPoints.push_back({Reader::num(t), 0, 0});
    else if (t.code == 21 && !s->fitPoints.empty()) s->fitPoints.back().y = Reader::num(t);
    else if (t.code == 31 && !s->fitPoints.empty()) s->fitPoints.back().z = Reader::num(t);
    else if (t.code == 12) s->startTangent.x = Reader::num(t);
    else if (t.code == 22) s->startTangent.y = Reader::num(t);
    else if (t.code == 32) s->startTangent.z = Reader::num(t);
    else if (t.code == 13) s->endTangent.x = Reader::num(t);
    else if (t.code == 23) s->endTangent.y = Reader::num(t);
    else if (t.code == 33) s->endTangent.z = Reader::num(t);
  }
  // Groups 72, 73 and 74 state the knot, control point and fit point counts. Each is checked
  // against what was gathered and repaired with a notice when it differs.
  if (f.has(72)) countRepaired(f, "a SPLINE", "knots", f.rd.inum(*f.find(72)), s->knots.size());
  if (f.has(73)) countRepaired(f, "a SPLINE", "control points", f.rd.inum(*f.find(73)), s->controlPoints.size());
  if (f.has(74)) countRepaired(f, "a SPLINE", "fit points", f.rd.inum(*f.find(74)), s->fitPoints.size());
  return s;
}

void writeSpline(Writer& w, const Entity& e, const Place& at) {
  auto& s = head<Spline>(w, "SPLINE", e, at);
  w.str(100, "AcDbSpline");
  w.vec(210, s.normal);
  w.integer(70, s.flags);
  w.integer(71, s.degree);
  // The counts are written from the vectors themselves, so they match the groups that follow.
  w.integer(72, int(s.knots.size()));
  w.integer(73, int(s.controlPoints.size()));
  w.integer(74, int(s.fitPoints.size()));
  for (double k : s.knots) w.real(40, k);
  for (double weight : s.weights) w.real(41, weight);
  for (const auto& p : s.controlPoints) w.point(10, p);
  for (const auto& p : s.fitPoints) w.point(11, p);
  // A tangent left at zero is not written, so a spline read without 12 or 13 groups writes none
  // back.
  if (!s.startTangent.isZeroLength(0)) w.vec(12, s.startTangent);
  if (!s.endTangent.isZeroLength(0)) w.vec(13, s.endTangent);
  w.xdata(e);
}

// ---------------------------------------------------------------- Texts, attribute definitions and attributes.

std::unique_ptr<Entity> readText(Fields& f) {
  const std::string& type = f.r.type;
  std::unique_ptr<Text> tx;
  if (type == "TEXT") tx = std::make_unique<Text>();
  else if (type == "ATTDEF") tx = std::make_unique<AttributeDefinition>();
  else tx = std::make_unique<Attribute>();
  Vector3d n = f.nrm();
  tx->setNormal(n);
  // Each field read once, in the order the checks of their values are made.
  const Point3d at = f.pt(10);
  tx->setPosition(ocsToWorld(n, at));
  const bool aligned = f.has(11);
  const Point3d alignAt = aligned ? f.pt(11) : at;
  // Without group 11 the alignment point is the insertion point, in world terms.
  tx->setAlignmentPoint(aligned ? ocsToWorld(n, alignAt) : tx->position());
  // Cleared first, so an OCS held from an earlier record cannot stand for this one when the normal
  // is the Z axis.
  f.rd.ocsRead_.reset();
  // Both the position and the alignment point are held as read, in that order.
  if (!isZAxis(n)) f.rd.ocsRead_ = FileKeep::Ocs{{at, alignAt}};
  // A height of 0 or less leaves the text's own height; the same holds for a width factor of 0 or
  // less.
  if (const double h = f.get(40); h > 0) tx->setHeight(h);
  tx->setTextString(f.text(1));
  tx->setRotation(f.get(50) * kDegToRad);
  if (const double wf = f.get(41, 1); wf > 0) tx->setWidthFactor(wf);
  tx->setOblique(f.get(51) * kDegToRad);
  tx->setGenerationFlags(f.geti(71));
  // A TEXT takes its vertical mode from 73, an ATTDEF or ATTRIB from 74. Modes outside 0–5 or 0–3
  // are ignored.
  int hm = f.geti(72), vm = f.geti(type == "TEXT" ? 73 : 74);
  if (hm >= 0 && hm <= 5) tx->setHorizontalMode(hm);
  if (vm >= 0 && vm <= 3) tx->setVerticalMode(vm);
  tx->setThickness(f.get(39));
  tx->setTextStyle(f.styleOf());
  // The definition is tested first; only a record of another class falls to the Attribute branch.
  if (auto* ad = cast<AttributeDefinition>(tx.get())) {
    ad->setTag(f.text(2));
    ad->setPrompt(f.text(3));
    ad->setAttributeFlags(f.geti(70));
  } else if (auto* at = cast<Attribute>(tx.get())) {
    at->setTag(f.text(2));
    at->setAttributeFlags(f.geti(70));
  }
  return tx;
}

void writeText(Writer& w, const Entity& e, const Place& at) {
  // The 73 passed here matches the group readText takes a TEXT's vertical mode from.
  w.textBody(head<Text>(w, "TEXT", e, at), 73);
  w.xdata(e);
}

void writeAttributeDefinition(Writer& w, const Entity& e, const Place& at) {
  auto& a = head<AttributeDefinition>(w, "ATTDEF", e, at);
  // Only a definition passes its prompt; writeAttribute passes null.
  w.attributeBody(a, "AcDbAttributeDefinition", &a.prompt());
  w.xdata(e);
}

void writeAttribute(Writer& w, const Entity& e, const Place& at) {
  auto& a = head<Attribute>(w, "ATTRIB", e, at);
  w.attributeBody(a, "AcDbAttribute", nullptr);
  w.xdata(e);
}

// ---------------------------------------------------------------- Multiline texts.

std::unique_ptr<Entity> readMText(Fields& f) {
  const auto& T = f.r.tags;
  auto m = std::make_unique<MText>();
  Vector3d n = f.nrm();
  m->setNormal(n);
  m->setLocation(f.pt(10));
  // A height of 0 or less leaves the MText's own height.
  if (f.get(40) > 0) m->setTextHeight(f.get(40));
  m->setWidth(f.get(41));
  int att = f.geti(71, 1);
  // Group 71 defaults to 1, and values outside 1–9 are ignored.
  if (att >= 1 && att <= 9) m->setAttachment(att);
  std::string contents;
  std::size_t line = f.r.line;
  // All 3 groups come first, then the 1 groups, each in file order: 3 "abc", 3 "def", 1 "gh" gives
  // "abcdefgh". The line kept for messages is the last 1 group's.
  for (const auto& t : T) if (t.code == 3) contents += std::string(t.value);
  for (const auto& t : T)
    if (t.code == 1) {
      contents += std::string(t.value);
      line = t.line;
    }
  m->setContents(f.rd.wtext(contents, "MTEXT", line, f.r.handle));
  // A direction in group 11 wins over a rotation in 50. An 11 of zero length sets neither, and 50
  // is then not read.
  if (f.has(11)) { Vector3d d = f.pt(11).asVector(); if (!d.isZeroLength()) m->setDirection(d); }
  else if (f.has(50)) m->setRotation(f.get(50) * kDegToRad);
  // The line spacing factor defaults to 1, and a value of 0 or less is ignored.
  if (f.get(44, 1) > 0) m->setLineSpacingFactor(f.get(44, 1));
  m->setTextStyle(f.styleOf());
  return m;
}

void writeMText(Writer& w, const Entity& e, const Place& at) {
  auto& m = head<MText>(w, "MTEXT", e, at);
  w.str(100, "AcDbMText");
  w.point(10, m.location());
  w.real(40, m.textHeight());
  w.real(41, m.width());
  w.integer(71, m.attachment());
  w.integer(72, 1);
  std::string text = escapeText(os::toUtf8(m.contents()));
  // Long contents go in pieces of 250 bytes (not splitting a character).
  std::size_t pos = 0;
  // Pieces go out while more than 250 bytes remain, so a remainder of exactly 250 bytes goes whole
  // into group 1. For 600 ASCII bytes: two 3 groups of 250, then a 1 group of 100.
  while (text.size() - pos > 250) {
    std::size_t cut = pos + 250;
    while (cut > pos && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    w.str(3, std::string_view(text).substr(pos, cut - pos));
    pos = cut;
  }
  // The remainder goes in group 1, which readMText appends after all the 3 groups.
  w.str(1, std::string_view(text).substr(pos));
  w.wstr(7, w.styleName(m.textStyle()));
  w.normal(m.normal());
  // The direction is always written, so readMText takes it and never needs a rotation in 50.
  w.vec(11, m.direction());
  w.integer(73, 1);
  w.real(44, m.lineSpacingFactor());
  w.xdata(e);
}

// ---------------------------------------------------------------- Block references with their attributes.

std::unique_ptr<Entity> readInsert(Fields& f) {
  auto b = std::make_unique<BlockReference>();
  Vector3d n = f.nrm();
  b->setNormal(n);
  b->setPosition(ocsToWorld(n, f.pt(10)));
  // Held in a local because every attribute read below resets ocsRead_. It is set back at the end.
  const Point3d atRead = f.pt(10);  // kept once its attributes are read
  Scale3d s{f.get(41, 1), f.get(42, 1), f.get(43, 1)};
  // Each zero scale becomes 1 on its own axis, (2,0,3) becoming (2,1,3), with one notice.
  if (s.sx == 0 || s.sy == 0 || s.sz == 0) { f.rd.notice("INSERT with a zero scale corrected", f.r.line, f.r.handle); s = {s.sx ? s.sx : 1, s.sy ? s.sy : 1, s.sz ? s.sz : 1}; }
  b->setScaleFactors(s);
  b->setRotation(f.get(50) * kDegToRad);
  // Read as the BLOCK it names is read (bytes that do not decode alike).
  const Tag* nameTag = f.find(2);
  std::wstring name = nameTag ? f.rd.wname(*nameTag, "block", f.r.handle) : std::wstring();
  if (name.empty()) f.rd.fail("an INSERT names no block");
  // The name is resolved when the whole file is read (blocks may follow).
  f.rd.insertRefs_.push_back({ObjectId(), name, f.r.line});
  // Attributes are read only when group 66 is nonzero and the caller gave a list to hold them.
  if (f.get(66) != 0 && f.attrs) {
    Tag t;
    while (f.rd.tok_.peek().code == 0 && f.rd.tok_.peek().value == "ATTRIB") {
      f.rd.tok_.next(t);
      Record& ar = f.rd.attribRecord_;
      ar.type = "ATTRIB";
      // Records through the ATTRIB row of kKinds, which makes an Attribute. A null result leaves
      // it out, and the loop goes on to the next record.
      auto a = f.rd.entity(ar, nullptr);
      if (!a) continue;
      f.rd.common(*a, ar);
      f.rd.applyXData(*a, ar, nullptr);
      f.attrs->push_back(std::unique_ptr<Attribute>(static_cast<Attribute*>(a.release())));
      // The handles, extension dictionaries and OCS lists grow together with f.attrs, one entry
      // per attribute, so the same index names the same attribute in each.
      f.rd.attrHandles_.push_back(ar.handle);
      f.rd.attrXdicts_.push_back(ar.xdict);
      f.rd.attrOcs_.push_back(f.rd.ocsRead_);
      // Reset so the next attribute, or the insert itself, does not take this attribute's OCS.
      f.rd.ocsRead_.reset();
    }
    // Here the SEQEND is optional: when it is absent, nothing is read and no notice is given.
    if (f.rd.tok_.peek().code == 0 && f.rd.tok_.peek().value == "SEQEND") {
      f.rd.tok_.next(t);
      Record& sr = f.rd.seqendRecord_;
      sr.type = "SEQEND";
      f.rd.readRecord(sr);
      f.rd.subs_.push_back(sr.handle);
    }
  }
  if (!isZAxis(n)) f.rd.ocsRead_ = FileKeep::Ocs{{atRead}};
  return b;
}

void writeInsert(Writer& w, const Entity& e, const Place& at) {
  auto& b = static_cast<const BlockReference&>(e);
  std::vector<const Attribute*> attrs;
  for (ObjectId a : b.attributeIds())
    if (auto* attr = w.get<Attribute>(a); attr && w.live(a)) attrs.push_back(attr);
  // Thrown before any group is written, so no partial record is left behind.
  if (b.blockName().empty()) throw WriteError{"block reference " + Handle(at.me).textUtf8() + " names no block"};
  head(w, "INSERT", e, at);
  w.str(100, "AcDbBlockReference");
  // Group 66 is written only when attributes follow, the condition readInsert tests.
  if (!attrs.empty()) w.integer(66, 1);
  w.wstr(2, b.blockName());
  w.point(10, w.keptOcs(e, b.normal(), b.position(), 0));
  const Scale3d& s = b.scaleFactors();
  // A scale of 1 is left out, the default readInsert gives an absent 41, 42 or 43.
  if (s.sx != 1) w.real(41, s.sx);
  if (s.sy != 1) w.real(42, s.sy);
  if (s.sz != 1) w.real(43, s.sz);
  if (b.rotation() != 0) w.real(50, degreesOf(b.rotation()));
  w.normal(b.normal());
  w.xdata(e);
  if (!attrs.empty()) {
    // Each attribute is written as a full entity, with this insert's handle, before the SEQEND.
    for (auto* a : attrs) w.entity(*a, at.me, at.paper);
    w.seqend(at.me, e, at.paper);
  }
}

// ---------------------------------------------------------------- Hatches.

// A spline edge's groups, in the order the format gives them, from T[i]
// (after its edge type); false when they are not all there.
bool readSplineEdge(Fields& f, const TagList& T, std::size_t& i, Hatch::Edge& e) {
  auto is = [&](int code) { return i < T.size() && T[i].code == code; };
  // Reads x from code and y from code + 10, consuming both. It returns false when either group is
  // not next.
  auto point = [&](int code, Point2d& p) {
    if (!is(code)) return false;
    p.x = Reader::num(T[i++]);
    if (!is(code + 10)) return false;
    p.y = Reader::num(T[i++]);
    return true;
  };
  // Degree 94 and the counts 95 and 96 are required in this order, while rational 73 and periodic
  // 74 are optional between them.
  if (!is(94)) return false;
  e.degree = Reader::inum32(T[i++]);
  if (is(73)) e.rational = Reader::inum(T[i++]) != 0;
  if (is(74)) e.periodic = Reader::inum(T[i++]) != 0;
  if (!is(95)) return false;
  const std::int64_t knots = Reader::inum(T[i++]);
  if (!is(96)) return false;
  const std::int64_t control = Reader::inum(T[i++]);
  // The knots and control points the groups hold, whatever the counts say.
  while (is(40)) e.knots.push_back(Reader::num(T[i++]));
  while (is(10)) {
    Point2d p;
    if (!point(10, p)) return false;
    e.control.push_back(p);
    // A weight is taken only right after a control point's x and y.
    if (is(42)) e.weights.push_back(Reader::num(T[i++]));
  }
  countRepaired(f, "a HATCH spline edge", "knots", knots, e.knots.size());
  countRepaired(f, "a HATCH spline edge", "control points", control, e.control.size());
  // Weights must be absent or one per control point; 4 control points with 3 weights make the edge
  // unreadable.
  if (!e.weights.empty() && e.weights.size() != e.control.size()) return false;
  // Files before 2010 state no fit points, and the path's count of source
  // objects (97 too) may follow: a 97 is the fit point count when its points
  // are there and more of the edge or the path comes after them.
  if (is(97)) {
    const std::size_t back = i;
    const std::int64_t fit = Reader::inum(T[i++]);
    // A negative count, or one larger than the whole tag list, is refused at once, before any
    // point is read.
    bool ok = fit >= 0 && std::size_t(fit) <= T.size();
    for (std::int64_t k = 0; ok && k < fit; ++k) {
      Point2d p;
      ok = point(11, p);
      if (ok) e.fit.push_back(p);
    }
    // For 97 2 then two 11/21 points then 12, the fit points stay. For 97 1 followed by 330, the
    // point fails, i rewinds, and the 97 is left for the path's source count.
    if (ok && (is(12) || is(13) || is(72) || is(97))) {
      e.fitCount = true;
    } else {
      e.fit.clear();
      i = back;
    }
  }
  Point2d p;
  if (is(12)) {
    if (!point(12, p)) return false;
    e.startTangent = p;
  }
  if (is(13)) {
    if (!point(13, p)) return false;
    e.endTangent = p;
  }
  // The edge needs degree 1 or more and at least two points, control and fit together.
  return e.degree >= 1 && e.control.size() + e.fit.size() >= 2;
}

std::unique_ptr<Entity> readHatch(Fields& f) {
  const auto& T = f.r.tags;
  auto h = std::make_unique<Hatch>();
  h->setNormal(f.nrm());
  h->setElevation(f.get(30));
  std::wstring pattern = f.text(2);
  int patternType = f.geti(76, 1);
  // A pattern type outside 0–2 becomes 1, and an empty name becomes SOLID.
  h->setPattern(patternType >= 0 && patternType <= 2 ? patternType : 1, pattern.empty() ? L"SOLID" : pattern);
  h->setAssociative(f.get(71) != 0);
  if (f.get(41, 1) > 0) h->setPatternScale(f.get(41, 1));
  h->setPatternAngle(f.get(52) * kDegToRad);
  // The hatch style (odd parity, outermost, ignore islands), which the
  // database does not model, is kept beside it.
  if (const Tag* style = f.find(75)) f.rd.extras_.push_back(f.rd.kept(*style));
  std::size_t i = 0;
  while (i < T.size() && T[i].code != 91) ++i;
  // The paths are those the groups hold, whatever count the file states.
  const std::int64_t loops = i < T.size() ? Reader::inum(T[i++]) : 0;
  std::int64_t found = 0;
  for (;; ++found) {
    while (i < T.size() && T[i].code != 92) ++i;
    // Each 92 group starts a path; the loop ends when none is left.
    if (i >= T.size()) break;
    Hatch::Loop loop;
    loop.type = Reader::inum32(T[i++]);
    std::vector<std::uint64_t> srcs;
    std::vector<Hatch::Loop> pathLoops;
    if (loop.type & Hatch::kPolyline) {
      bool bul = false;
      std::int64_t n = 0;
      // Skips to the first vertex, noting the has-bulge flag 72 and the stated count 93 on the
      // way.
      while (i < T.size() && T[i].code != 10 && T[i].code != 97 && T[i].code != 92) {
        if (T[i].code == 72) bul = Reader::inum(T[i]) != 0;
        if (T[i].code == 93) n = Reader::inum(T[i]);
        ++i;
      }
      while (i < T.size() && T[i].code == 10) {
        Point2d p{Reader::num(T[i]), 0};
        ++i;
        if (i < T.size() && T[i].code == 20) p.y = Reader::num(T[i++]);
        double bu = 0;
        if (i < T.size() && T[i].code == 42) bu = Reader::num(T[i++]);
        loop.vertices.push_back(p);
        // A 42 read when 72 was 0 is consumed but stored as 0.
        loop.bulges.push_back(bul ? bu : 0);
      }
      countRepaired(f, "a HATCH boundary path", "vertices", n, loop.vertices.size());
    } else {
      // A path of edges: each edge as the file holds it.
      std::int64_t edges = 0;
      if (i < T.size() && T[i].code == 93) edges = Reader::inum(T[i++]);
      std::vector<Hatch::Edge> path;
      bool whole = true;
      std::size_t held = 0;
      while (whole && i < T.size() && T[i].code == 72) {
        ++held;
        Hatch::Edge e;
        e.type = Reader::inum32(T[i++]);
        if (e.type == Hatch::Edge::kSpline) {
          whole = readSplineEdge(f, T, i, e);
        } else if (e.type >= Hatch::Edge::kLine && e.type <= Hatch::Edge::kEllipse) {
          // Its groups run to the next edge or the end of the path.
          e.start = 0;
          e.end = 360;
          bool ccwSeen = false;
          for (; i < T.size() && T[i].code != 72 && T[i].code != 97 && T[i].code != 92; ++i) {
            const Tag& t = T[i];
            switch (t.code) {
              case 10: e.p0.x = Reader::num(t); break;
              case 20: e.p0.y = Reader::num(t); break;
              case 11: e.p1.x = Reader::num(t); break;
              case 21: e.p1.y = Reader::num(t); break;
              case 40: e.radius = Reader::num(t); break;
              case 50: e.start = Reader::num(t); break;
              case 51: e.end = Reader::num(t); break;
              case 73: e.ccw = Reader::inum(t) != 0; ccwSeen = true; break;
              default: break;
            }
          }
          // An arc or ellipse without 73 is counter-clockwise.
          if (e.type != Hatch::Edge::kLine && !ccwSeen) e.ccw = true;
          // An arc needs a positive radius. An ellipse needs a positive value in 40 and an axis in
          // 11 that is not (0,0).
          if (e.type == Hatch::Edge::kArc && !(e.radius > 0)) whole = false;
          if (e.type == Hatch::Edge::kEllipse && (!(e.radius > 0) || (e.p1.x == 0 && e.p1.y == 0))) whole = false;
        } else {
          whole = false;
        }
        if (whole) path.push_back(std::move(e));
      }
      // The edge count is checked only when every edge was read.
      if (whole) countRepaired(f, "a HATCH boundary path", "edges", edges, held);
      if (!whole || path.empty()) {
        // One bad edge drops the whole path, and i moves to its 97 or the next path.
        f.rd.notice("a HATCH boundary path with an edge we cannot read was dropped", f.r.line, f.r.handle);
        while (i < T.size() && T[i].code != 97 && T[i].code != 92) ++i;
      } else {
        // A path of edges may come back as several loops; writeHatch joins those marked samePath
        // into one path again.
        pathLoops = Hatch::edgeLoops(loop.type, std::move(path));
      }
    }
    while (i < T.size() && T[i].code != 97 && T[i].code != 92) ++i;
    // Up to 97 source handles are read, stopping early at the first group that is not 330.
    int ns = i < T.size() && T[i].code == 97 ? Reader::inum32(T[i++]) : 0;
    for (int k = 0; k < ns && i < T.size() && T[i].code == 330; ++k) srcs.push_back(Reader::hnum(T[i++]));
    // The index of the first loop this path adds, used to tie its sources to it.
    const std::size_t at = h->loops().size();
    if (loop.type & Hatch::kPolyline) {
      // The polyline bit is cleared from the type the loop is stored with; writeHatch sets it
      // again.
      if (h->appendLoop(loop.type & ~Hatch::kPolyline, loop.vertices, loop.bulges) != Status::Ok)
        f.rd.notice("a HATCH boundary path without area was dropped", f.r.line, f.r.handle);
    } else {
      for (auto& l : pathLoops) h->loopsMutable().push_back(std::move(l));
    }
    // Sources are recorded only when the path added a loop, and are resolved later.
    if (!srcs.empty() && h->loops().size() > at) f.rd.hatchRefs_.push_back({ObjectId(), at, srcs});
  }
  countRepaired(f, "a HATCH", "boundary paths", loops, std::size_t(found));
  return h;
}

void writeEdge(Writer& w, const Hatch::Edge& e) {
  w.integer(72, e.type);
  if (e.type == Hatch::Edge::kSpline) {
    w.integer(94, e.degree);
    w.integer(73, e.rational ? 1 : 0);
    w.integer(74, e.periodic ? 1 : 0);
    w.integer(95, std::int64_t(e.knots.size()));
    w.integer(96, std::int64_t(e.control.size()));
    for (double k : e.knots) w.real(40, k);
    for (std::size_t i = 0; i < e.control.size(); ++i) {
      w.real(10, e.control[i].x);
      w.real(20, e.control[i].y);
      // A weight is written after each control point while weights last.
      if (i < e.weights.size()) w.real(42, e.weights[i]);
    }
    // Group 97 goes out when the file stated a fit count, even a count of 0, or when fit points
    // are held.
    if (e.fitCount || !e.fit.empty()) {
      w.integer(97, std::int64_t(e.fit.size()));
      for (const auto& p : e.fit) {
        w.real(11, p.x);
        w.real(21, p.y);
      }
    }
    if (e.startTangent) {
      w.real(12, e.startTangent->x);
      w.real(22, e.startTangent->y);
    }
    if (e.endTangent) {
      w.real(13, e.endTangent->x);
      w.real(23, e.endTangent->y);
    }
    return;
  }
  w.real(10, e.p0.x);
  w.real(20, e.p0.y);
  // An arc writes no 11; a line stops after its two points.
  if (e.type != Hatch::Edge::kArc) {
    w.real(11, e.p1.x);
    w.real(21, e.p1.y);
  }
  if (e.type == Hatch::Edge::kLine) return;
  w.real(40, e.radius);
  w.real(50, e.start);
  w.real(51, e.end);
  w.integer(73, e.ccw ? 1 : 0);
}

void writeHatch(Writer& w, const Entity& e, const Place& at) {
  auto& ht = head<Hatch>(w, "HATCH", e, at);
  w.str(100, "AcDbHatch");
  w.point(10, {0, 0, ht.elevation()});
  w.vec(210, ht.normal());
  w.wstr(2, ht.patternName());
  w.integer(70, ht.isSolidFill() ? 1 : 0);
  // One source that no longer exists makes the whole hatch non-associative.
  bool assoc = ht.associative();
  for (const auto& l : ht.loops())
    for (ObjectId s : l.sources) assoc = assoc && w.live(s);
  w.integer(71, assoc ? 1 : 0);
  const auto& loops = ht.loops();
  int paths = 0;
  // Loops continuing a path are not counted: loops A, B (samePath), C make 91 = 2.
  for (const auto& l : loops) paths += l.samePath ? 0 : 1;
  w.integer(91, paths);
  for (std::size_t li = 0; li < loops.size(); ++li) {
    const auto& l = loops[li];
    if (l.samePath) continue;  // written with the path it continues
    if (!l.edges.empty()) {
      std::size_t last = li + 1;
      while (last < loops.size() && loops[last].samePath) ++last;
      std::size_t n = 0;
      for (std::size_t k = li; k < last; ++k) n += loops[k].edges.size();
      w.integer(92, l.type & ~Hatch::kPolyline);
      w.integer(93, std::int64_t(n));
      for (std::size_t k = li; k < last; ++k)
        for (const auto& edge : loops[k].edges) writeEdge(w, edge);
    } else {
    w.integer(92, l.type | Hatch::kPolyline);
    bool bulges = false;
    for (double bu : l.bulges) bulges = bulges || bu != 0;
    // The bulge flag is 1 only when some bulge is nonzero. Only then are 42 groups written, 0 for
    // a vertex past the bulges held.
    w.integer(72, bulges ? 1 : 0);
    w.integer(73, 1);
    w.integer(93, int(l.vertices.size()));
    for (std::size_t i = 0; i < l.vertices.size(); ++i) {
      w.real(10, l.vertices[i].x);
      w.real(20, l.vertices[i].y);
      if (bulges) w.real(42, i < l.bulges.size() ? l.bulges[i] : 0);
    }
    }
    int n = 0;
    // When associative, every source exists, so the count is the number of sources. Otherwise 0 is
    // written with no handles.
    for (ObjectId s : l.sources) n += (assoc && w.live(s)) ? 1 : 0;
    w.integer(97, n);
    if (assoc)
      for (ObjectId s : l.sources) w.handle(330, w.h(s));
  }
  std::string_view style = "1";
  if (const auto* kept = w.extrasOf(e))
    for (const auto& t : *kept)
      if (t.code == 75) style = t.value;
  w.str(75, style);
  w.integer(76, ht.patternType());
  // Pattern angle, scale and the groups after them are written only for a pattern fill.
  if (!ht.isSolidFill()) {
    w.real(52, degreesOf(ht.patternAngle()));
    w.real(41, ht.patternScale());
    w.integer(77, 0);
    w.integer(78, 0);
  }
  w.integer(98, 0);
  w.xdata(e);
}

// ---------------------------------------------------------------- Filled triangles and quadrilaterals.

std::unique_ptr<Entity> readSolid(Fields& f) {
  Vector3d n = f.nrm();
  auto s = std::make_unique<Solid2d>(ocsToWorld(n, f.pt(10)), ocsToWorld(n, f.pt(11)), ocsToWorld(n, f.pt(12)),
                                     f.has(13) ? ocsToWorld(n, f.pt(13)) : ocsToWorld(n, f.pt(12)));
  s->setNormal(n);
  s->setThickness(f.get(39));
  s->setTrace(f.r.type == "TRACE");
  // The file's four OCS corners are held, the fourth again the third when 13 is absent.
  if (!isZAxis(n)) f.rd.ocsRead_ = FileKeep::Ocs{{f.pt(10), f.pt(11), f.pt(12), f.has(13) ? f.pt(13) : f.pt(12)}};
  return s;
}

void writeSolid(Writer& w, const Entity& e, const Place& at) {
  // The TRACE flag from readSolid picks the record type.
  auto& s = head<Solid2d>(w, static_cast<const Solid2d&>(e).isTrace() ? "TRACE" : "SOLID", e, at);
  w.str(100, "AcDbTrace");
  for (int i = 0; i < 4; ++i) {
    Point3d p;
    s.getPointAt(i, p);
    // Each corner goes through keptOcs with its index, 0 to 3.
    w.point(10 + i, w.keptOcs(e, s.normal(), p, i));
  }
  if (s.thickness() != 0) w.real(39, s.thickness());
  w.normal(s.normal());
  w.xdata(e);
}

// ---------------------------------------------------------------- Raster images.

std::unique_ptr<Entity> readImage(Fields& f) {
  const auto& T = f.r.tags;
  auto im = std::make_unique<RasterImage>();
  im->setOrientation(f.pt(10), f.pt(11).asVector(), f.pt(12).asVector());
  // The size is set only when both 13 and 23 are positive.
  if (f.get(13) > 0 && f.get(23) > 0) im->setImageSize({f.get(13), f.get(23)});
  // Display options default to 7 when group 70 is absent.
  im->setDisplayOptions(f.geti(70, 7));
  for (const auto& t : T)
    if (t.code == 340) f.rd.imageRefs_.push_back({ObjectId(), Reader::hnum(t), t.line});
  return im;
}

void writeImage(Writer& w, const Entity& e, const Place& at) {
  auto& im = head<RasterImage>(w, "IMAGE", e, at);
  w.str(100, "AcDbRasterImage");
  w.integer(90, 0);
  w.point(10, im.origin());
  w.vec(11, im.uVector());
  w.vec(12, im.vVector());
  w.real(13, im.imageSize().x);
  w.real(23, im.imageSize().y);
  // A definition that no longer exists is written as handle 0.
  w.handle(340, w.live(im.imageDefId()) ? w.h(im.imageDefId()) : 0);
  w.integer(70, im.displayOptions());
  w.integer(280, 0);
  w.integer(281, 50);
  w.integer(282, 50);
  w.integer(283, 0);
  w.integer(71, 1);
  w.integer(91, 2);
  // Two boundary corners, (−0.5,−0.5) and size minus 0.5: for 640 by 480, (639.5, 479.5).
  w.real(14, -0.5);
  w.real(24, -0.5);
  w.real(14, im.imageSize().x - 0.5);
  w.real(24, im.imageSize().y - 0.5);
  w.xdata(e);
}

// ---------------------------------------------------------------- Points.

std::unique_ptr<Entity> readPoint(Fields& f) {
  auto p = std::make_unique<PointEntity>(f.pt(10));
  p->setNormal(f.nrm());
  p->setThickness(f.get(39));
  return p;
}

void writePoint(Writer& w, const Entity& e, const Place& at) {
  auto& p = head<PointEntity>(w, "POINT", e, at);
  w.str(100, "AcDbPoint");
  w.point(10, p.position());
  if (p.thickness() != 0) w.real(39, p.thickness());
  w.normal(p.normal());
  w.xdata(e);
}

// ---------------------------------------------------------------- Regions: written as a closed polyline of the outer loop with the loops in a marker.

void writeRegion(Writer& w, const Entity& e, const Place& at) {
  // Shown as a closed polyline of its outer loop; the loops ride in the marker.
  auto& r = static_cast<const Region&>(e);
  ValueChain marker{{1001, std::wstring(kShapeApp)}, {1000, std::wstring(L"Region")}};
  // The normal rides in the marker, and then each loop: its vertex count, then a 1010 point and a
  // 1040 bulge per vertex.
  marker.emplace_back(1010, Point3d(r.normal().x, r.normal().y, r.normal().z));
  for (const auto& l : r.loops()) {
    marker.emplace_back(1071, int(l.vertices.size()));
    for (std::size_t i = 0; i < l.vertices.size(); ++i) {
      marker.emplace_back(1010, l.vertices[i]);
      marker.emplace_back(1040, i < l.bulges.size() ? l.bulges[i] : 0.0);
    }
  }
  head(w, "LWPOLYLINE", e, at);
  w.str(100, "AcDbPolyline");
  // The first loop is the outer one. A region with no loops writes a closed polyline of 0
  // vertices.
  const Region::Loop* outer = r.loops().empty() ? nullptr : &r.loops().front();
  w.integer(90, outer ? int(outer->vertices.size()) : 0);
  w.integer(70, 1);
  if (outer) {
    Point3d o0 = worldToOcs(r.normal(), outer->vertices.front());
    // The elevation comes from the first vertex's OCS z, and only x and y are written for each
    // vertex.
    if (o0.z != 0) w.real(38, o0.z);
    for (std::size_t i = 0; i < outer->vertices.size(); ++i) {
      Point3d o = worldToOcs(r.normal(), outer->vertices[i]);
      w.real(10, o.x);
      w.real(20, o.y);
      double bu = i < outer->bulges.size() ? outer->bulges[i] : 0;
      if (bu != 0) w.real(42, bu);
    }
  }
  w.normal(r.normal());
  w.xdata(e, &marker);
}

std::unique_ptr<Entity> regionFromMarker(Reader& rd, std::unique_ptr<Entity> e, const ValueChain& shape) {
  auto reg = std::make_unique<Region>();
  reg->copyPropertiesFrom(*e);
  DbObject::Internal::layerId(*reg) = e->layerId();
  DbObject::Internal::xdata(*reg) = DbObject::Internal::xdata(*e);
  std::vector<Region::Loop> loops;
  // Index 2 skips the application name and the "Region" text the marker begins with.
  std::size_t i = 2;
  if (i < shape.size() && shape[i].code == 1010) {
    Point3d n = shape[i++].point();
    reg->setNormal(Vector3d(n.x, n.y, n.z));
  }
  while (i < shape.size() && shape[i].code == 1071) {
    int n = int(shape[i++].integer());
    Region::Loop l;
    // A loop stops early when fewer than two values remain.
    for (int k = 0; k < n && i + 1 < shape.size(); ++k) {
      l.vertices.push_back(shape[i++].point());
      l.bulges.push_back(shape[i++].real());
    }
    loops.push_back(std::move(l));
  }
  // Loops that setLoops refuses fail the read.
  if (reg->setLoops(std::move(loops)) != Status::Ok) rd.fail("a region marker is damaged");
  return reg;
}

// ---------------------------------------------------------------- 3D solids: read back from the face mesh's marker.

std::unique_ptr<Entity> solidFromMarker(Reader& rd, std::unique_ptr<Entity> e, const ValueChain& shape) {
  auto* pf = cast<PolyfaceMesh>(e.get());
  if (!pf) rd.fail("a solid marker sits on the wrong entity");
  Solid3d::Body b;
  // The points come from the mesh, and the faces from the marker with their 0-based corners, so
  // the fans written for large faces are not used.
  b.vertices = pf->vertices();
  std::size_t i = 2;
  while (i < shape.size()) {
    int n = int(shape[i++].integer());
    std::vector<int> f;
    // Each face is its count and then that many corners; a short marker ends the face early.
    for (int k = 0; k < n && i < shape.size(); ++k) f.push_back(int(shape[i++].integer()));
    b.faces.push_back(std::move(f));
  }
  auto s = std::make_unique<Solid3d>();
  s->copyPropertiesFrom(*e);
  DbObject::Internal::layerId(*s) = e->layerId();
  DbObject::Internal::xdata(*s) = DbObject::Internal::xdata(*e);
  // A body that setBody refuses fails the read.
  if (s->setBody(std::move(b)) != Status::Ok) rd.fail("a solid marker is damaged");
  return s;
}

// ---------------------------------------------------------------- Entities of kinds we do not model, kept as they came.

void writeUnknown(Writer& w, const Entity& e, const Place& at) {
  auto& u = static_cast<const UnknownEntity&>(e);
  w.str(0, u.dxfType);
  w.ownHandle(5, at.me);
  w.extDictRef(e);
  w.handle(330, at.owner);
  // The layer and linetype are named as the drawing names them now: the
  // record's own groups may hold the bytes the file had, which the reader
  // read as another name (undecodable bytes), or a name since changed.
  // The reader takes the last of each; that one is written from the entity.
  std::size_t layerAt = u.tags.size(), linetypeAt = u.tags.size();
  for (std::size_t i = 0; i < u.tags.size(); ++i) {
    if (u.tags[i].code == 8) layerAt = i;
    else if (u.tags[i].code == 6) linetypeAt = i;
  }
  for (std::size_t i = 0; i < u.tags.size(); ++i) {
    const RawTag& t = u.tags[i];
    if (i == layerAt) w.wstr(8, layerName(e));
    else if (i == linetypeAt) w.wstr(6, e.linetype());
    else w.keptGroup(t);
  }
  w.xdata(e);
}

// Every entity kind: the DXF types read into it, how it is read and written,
// and the marker that turns a read stand-in into it. A new kind is one unit
// above and one row here.
const EntityKind kKinds[] = {
    {Kind::Line, {"LINE"}, readLine, writeLine},
    {Kind::Polyline, {"LWPOLYLINE"}, readLwPolyline, writePolyline},
    {Kind::Polyline2d, {"POLYLINE"}, readPolyline, writePolyline2d},
    {Kind::Polyline3d, {}, nullptr, writePolyline3d},
    {Kind::PolygonMesh, {}, nullptr, writePolygonMesh},
    {Kind::PolyfaceMesh, {}, nullptr, writeFaceMesh},
    {Kind::Circle, {"CIRCLE"}, readCircleOrArc, writeCircle},
    {Kind::Arc, {"ARC"}, readCircleOrArc, writeArc},
    {Kind::Ellipse, {"ELLIPSE"}, readEllipse, writeEllipse},
    {Kind::Spline, {"SPLINE"}, readSpline, writeSpline},
    {Kind::Text, {"TEXT"}, readText, writeText},
    {Kind::AttributeDefinition, {"ATTDEF"}, readText, writeAttributeDefinition},
    {Kind::Attribute, {"ATTRIB"}, readText, writeAttribute},
    {Kind::MText, {"MTEXT"}, readMText, writeMText},
    {Kind::BlockReference, {"INSERT"}, readInsert, writeInsert},
    {Kind::Hatch, {"HATCH"}, readHatch, writeHatch},
    {Kind::Solid2d, {"SOLID", "TRACE"}, readSolid, writeSolid},
    {Kind::Region, {}, nullptr, writeRegion, L"Region", regionFromMarker},
    {Kind::RasterImage, {"IMAGE"}, readImage, writeImage},
    {Kind::Point, {"POINT"}, readPoint, writePoint},
    {Kind::Solid3d, {}, nullptr, writeFaceMesh, L"Solid3d", solidFromMarker},
    {Kind::Body3d, {}, nullptr, writeBody3d, L"Body3d", body3dFromMarker},
    {Kind::UnknownEntity, {}, nullptr, writeUnknown},
};

}  // namespace

const EntityKind* kindForType(std::string_view dxfType) {
  // The types as views, measured once and filed by their first character:
  // a drawing asks for every record.
  struct Type {
    std::string_view name;
    const EntityKind* kind;
  };
  // Built once, on the first call. Each type's first byte picks a bucket, so "LINE" and
  // "LWPOLYLINE" share 'L'.
  static const std::array<std::vector<Type>, 256> types = [] {
    std::array<std::vector<Type>, 256> r;
    for (const auto& k : kKinds)
      for (const char* t : k.types)
        if (t) r[static_cast<unsigned char>(t[0])].push_back({t, &k});
    return r;
  }();
  // An empty type has no first byte to look up and matches nothing.
  if (dxfType.empty()) return nullptr;
  for (const Type& t : types[static_cast<unsigned char>(dxfType[0])])
    if (t.name == dxfType) return t.kind;
  return nullptr;
}

const EntityKind* kindFor(Kind kind) {
  // A linear search through the rows, returning the first row for the kind.
  for (const auto& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

const EntityKind* kindForMarker(std::wstring_view marker) {
  // Only rows with a marker take part, the Region, Solid3d and Body3d rows.
  for (const auto& k : kKinds)
    if (k.marker && marker == k.marker) return &k;
  return nullptr;
}

}  // namespace cad::dxf
