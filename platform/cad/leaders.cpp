#include "platform/cad/leaders.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/os/os.h"

namespace cad {

namespace {

bool readDouble(const std::string& s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  if (b < e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p != b;
}

// A point from its 1x, 2x and 3x groups, set one coordinate at a time.
void setCoordinate(Point3d& p, int code, double v) {
  switch (code / 10) {
    case 1: p.x = v; break;
    case 2: p.y = v; break;
    default: p.z = v; break;
  }
}

bool readMultiLeader(const UnknownEntity& u, LeaderNote& out) {
  // The context data holds the text (304) and its place (12); each LEADER{
  // section its landing point (10) and LEADER_LINE{ sections with their
  // vertices (10), the arrow head first.
  enum class In { Top, Context, Leader, Line } in = In::Top;
  std::vector<Point3d> line;
  Point3d landing;
  bool hasLanding = false;
  std::vector<std::vector<Point3d>> leaderLines;  // of the leader being read
  bool textRead = false;
  for (const RawTag& t : u.tags) {
    const std::string_view v(t.value);
    if (t.code == 300 && v == "CONTEXT_DATA{") { in = In::Context; continue; }
    if (t.code == 301 && v == "}") { in = In::Top; continue; }
    if (in == In::Context && t.code == 302 && v == "LEADER{") {
      in = In::Leader;
      hasLanding = false;
      leaderLines.clear();
      continue;
    }
    if (in == In::Leader && t.code == 303 && v == "}") {
      for (auto& l : leaderLines) {
        if (hasLanding && (l.empty() || l.back().distanceTo(landing) > 1e-9)) l.push_back(landing);
        if (!l.empty()) out.lines.push_back(std::move(l));
      }
      if (leaderLines.empty() && hasLanding) out.lines.push_back({landing});
      in = In::Context;
      continue;
    }
    if (in == In::Leader && t.code == 304 && v == "LEADER_LINE{") { in = In::Line; line.clear(); continue; }
    if (in == In::Line && t.code == 305 && v == "}") {
      leaderLines.push_back(std::move(line));
      line.clear();
      in = In::Leader;
      continue;
    }
    double d = 0;
    switch (in) {
      case In::Context:
        if (t.code == 304 && !textRead) {
          MText m;
          m.setContents(os::fromUtf8(t.value));
          out.text = m.text();
          textRead = true;
        } else if ((t.code == 12 || t.code == 22 || t.code == 32) && readDouble(t.value, d)) {
          setCoordinate(out.textAt, t.code, d);
          out.hasTextAt = true;
        }
        break;
      case In::Leader:
        if ((t.code == 10 || t.code == 20 || t.code == 30) && readDouble(t.value, d)) {
          setCoordinate(landing, t.code, d);
          hasLanding = true;
        }
        break;
      case In::Line:
        if (t.code == 10 && readDouble(t.value, d)) {
          line.push_back(Point3d(d, 0, 0));
        } else if ((t.code == 20 || t.code == 30) && !line.empty() && readDouble(t.value, d)) {
          setCoordinate(line.back(), t.code, d);
        }
        break;
      case In::Top:
        break;
    }
  }
  return !out.lines.empty();
}

bool readLeader(const UnknownEntity& u, LeaderNote& out) {
  std::vector<Point3d> line;
  for (const RawTag& t : u.tags) {
    double d = 0;
    if (t.code == 10 && readDouble(t.value, d)) {
      line.push_back(Point3d(d, 0, 0));
    } else if ((t.code == 20 || t.code == 30) && !line.empty() && readDouble(t.value, d)) {
      setCoordinate(line.back(), t.code, d);
    } else if (t.code == 340 && out.annotation.empty()) {
      out.annotation = os::fromUtf8(t.value);
    }
  }
  if (line.empty()) return false;
  out.lines.push_back(std::move(line));
  return true;
}

}  // namespace

std::vector<Point3d> LeaderNote::arrows() const {
  std::vector<Point3d> out;
  for (const auto& l : lines)
    if (!l.empty()) out.push_back(l.front());
  return out;
}

bool ReadLeaderNote(const Entity& entity, LeaderNote& out) {
  out = LeaderNote();
  const auto* u = cast<UnknownEntity>(&entity);
  if (!u) return false;
  if (u->dxfType == "MULTILEADER") return readMultiLeader(*u, out);
  if (u->dxfType == "LEADER") return readLeader(*u, out);
  return false;
}

namespace {

// How a group of a kept leader changes under a scale k and a move t.
enum class Change { Keep, X, Y, Z, Length };

// A point's x, y and z groups (10, 20, 30 for base 10) are moved and
// scaled; a length's group is scaled.
Change pointGroup(int code, std::initializer_list<int> bases) {
  for (int b : bases) {
    if (code == b) return Change::X;
    if (code == b + 10) return Change::Y;
    if (code == b + 20) return Change::Z;
  }
  return Change::Keep;
}
bool oneOf(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (code == c) return true;
  return false;
}

// A LEADER: its vertices (10); its text's height and width (40, 41) and the
// offsets of its last vertex from its block and its annotation (212, 213).
Change leaderChange(int code) {
  if (oneOf(code, {40, 41, 212, 222, 232, 213, 223, 233})) return Change::Length;
  return pointGroup(code, {10});
}

// A MULTILEADER's groups by where they stand: its points are the content's
// base, the text's and the block's places, the plane's origin (10, 12, 15,
// 110 of the context data), each leader's landing point and breaks (10, 12,
// 13) and the vertices and breaks of its lines (10, 11, 12); its sizes the
// scale, text height, arrow head, landing gap, text width and height,
// column sizes and block scale of the context (40, 41, 140, 145, 43, 44,
// 142, 143, 144, 16), each leader's dogleg (40), and outside the context
// the dogleg, the arrow head, the scale and, with block content, the block
// scale (41, 42, 45, 10). Directions, angles and factors stay.
class MultiLeaderChanges {
 public:
  // The change of the next group; matrix gets the place of a block
  // transform value (47) in its 4 by 4 matrix, -1 for any other.
  Change next(const RawTag& t, int& matrix) {
    matrix = -1;
    const std::string_view v(t.value);
    if (t.code == 300 && v == "CONTEXT_DATA{") in_ = In::Context;
    else if (t.code == 301 && v == "}") in_ = In::Top;
    else if (in_ == In::Context && t.code == 302 && v == "LEADER{") in_ = In::Leader;
    else if (in_ == In::Leader && t.code == 303 && v == "}") in_ = In::Context;
    else if (in_ == In::Leader && t.code == 304 && v == "LEADER_LINE{") in_ = In::Line;
    else if (in_ == In::Line && t.code == 305 && v == "}") in_ = In::Leader;
    else return change(t, matrix);
    return Change::Keep;
  }

 private:
  Change change(const RawTag& t, int& matrix) {
    switch (in_) {
      case In::Top:
        if (oneOf(t.code, {41, 42, 45})) return Change::Length;
        if (block_ && oneOf(t.code, {10, 20, 30})) return Change::Length;
        return Change::Keep;
      case In::Context:
        if (t.code == 296) block_ = t.value.find('1') != std::string::npos;
        if (t.code == 47) {
          matrix = matrixAt_++ % 16;
          return Change::Keep;
        }
        if (oneOf(t.code, {40, 41, 140, 145, 43, 44, 142, 143, 144, 16, 26, 36})) return Change::Length;
        return pointGroup(t.code, {10, 12, 15, 110});
      case In::Leader:
        if (t.code == 40) return Change::Length;
        return pointGroup(t.code, {10, 12, 13});
      case In::Line:
        return pointGroup(t.code, {10, 11, 12});
    }
    return Change::Keep;
  }
  enum class In { Top, Context, Leader, Line } in_ = In::Top;
  bool block_ = false;  // the context holds block content
  int matrixAt_ = 0;
};

// The number a whole group holds (blanks around it aside).
std::optional<double> wholeDouble(const std::string& s) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
  if (b < e && *b == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string numberText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0);
  return std::string(buf, r.ptr);
}

}  // namespace

Status TransformLeader(UnknownEntity& u, const Matrix3d& m) {
  const bool multi = u.dxfType == "MULTILEADER";
  if (!multi && u.dxfType != "LEADER") return Status::NotApplicable;
  // Only k times the identity, and a move.
  const Vector3d x = m * Vector3d::xAxis(), y = m * Vector3d::yAxis(), z = m * Vector3d::zAxis();
  const double k = x.x;
  const double tol = 1e-12 * std::fabs(k);
  if (!(k > 0) || !std::isfinite(k) || std::fabs(y.y - k) > tol || std::fabs(z.z - k) > tol ||
      std::fabs(x.y) > tol || std::fabs(x.z) > tol || std::fabs(y.x) > tol || std::fabs(y.z) > tol ||
      std::fabs(z.x) > tol || std::fabs(z.y) > tol)
    return Status::NotApplicable;
  const Point3d t = m * Point3d(0, 0, 0);
  std::vector<RawTag> out;
  out.reserve(u.tags.size());
  MultiLeaderChanges changes;
  for (std::size_t i = 0; i < u.tags.size(); ++i) {
    const RawTag& tag = u.tags[i];
    // The proxy picture (310, after its size in 92 or 160) would show the
    // leader where it was.
    if (tag.code == 310) continue;
    if ((tag.code == 92 || tag.code == 160) && i + 1 < u.tags.size() && u.tags[i + 1].code == 310) continue;
    int matrix = -1;
    const Change c = multi ? changes.next(tag, matrix) : leaderChange(tag.code);
    if (c == Change::Keep && matrix < 0) {
      out.push_back(tag);
      continue;
    }
    const std::optional<double> v = wholeDouble(tag.value);
    if (!v) return Status::NotApplicable;
    double w = *v;
    switch (c) {
      case Change::X: w = k * w + t.x; break;
      case Change::Y: w = k * w + t.y; break;
      case Change::Z: w = k * w + t.z; break;
      case Change::Length: w = k * w; break;
      case Change::Keep: {
        // The block's transform: its turn and scale scaled, its move moved.
        const int row = matrix / 4, col = matrix % 4;
        if (row < 3 && col < 3) w = k * w;
        else if (row < 3) w = k * w + (row == 0 ? t.x : row == 1 ? t.y : t.z);
        break;
      }
    }
    if (!std::isfinite(w)) return Status::NotApplicable;
    out.push_back({tag.code, numberText(w)});
  }
  u.tags = std::move(out);
  return Status::Ok;
}

}  // namespace cad
