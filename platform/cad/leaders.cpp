#include "platform/cad/leaders.h"

#include <charconv>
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

}  // namespace cad
