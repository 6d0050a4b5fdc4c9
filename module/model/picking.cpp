// Picking and selecting whole components.
#include "module/model/picking.h"

#include "module/model/scope_guards.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <set>
#include <unordered_map>

#include "module/model/project_tables.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "module/toolkit/wrong_pick.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/commands.h"
#include "platform/editor/prompts.h"
#include "platform/editor/selection.h"
#include "platform/editor/sysvars.h"

// Written by WatchPickKeys while a prompt runs and reset before each prompt; read after the prompt
// returns to tell Finish or a held Shift from a plain miss.
WatchedKey g_pickWatchFlag = WatchedKey::None;

namespace {

constexpr const wchar_t* kLayerField = L"图层";

// The layers that are neither off nor locked, as a comma list; layers the
// drawing lacks are left out.
std::wstring usableLayers(const StringArray& layers) {
  StringArray kept;
  for (const auto& name : layers) {
    bool off = false, locked = false;
    // GetLayerFlags fails for a layer the drawing lacks, so such names are skipped; duplicates are
    // kept once, in order of first appearance.
    if (!GetLayerFlags(name, &off, nullptr, &locked, nullptr)) continue;
    if (!off && !locked && std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
  }
  std::wstring joined;
  JoinArray(kept, L",", joined);
  return joined;
}

// The pick layers named by a list: its lines as layers, or the library
// layers of the component names of a comma list.
std::wstring pickLayers(const std::wstring& list, bool asLayers) {
  StringArray layers;
  if (asLayers) {
    SplitLines(list, layers);
  } else {
    // Here the list holds component names, and each name's layer field is read from the component
    // library.
    ReadGjLibraryField(layers, list, kLayerField);
  }
  return usableLayers(layers);
}

// The first attribute line identifies the component: entities that share it belong to one
// component, which is how CollectSameGjIds groups them. Empty for an entity without component
// attributes.
std::wstring firstAttr(cad::ObjectId id) {
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(id, number, attrs);
  return attrs.empty() ? std::wstring() : attrs.front();
}

// Upper-casing both sides makes the prefix match in FindSegmentLabel ignore case.
std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// What the selection loop keeps of each candidate.
struct Candidate {
  cad::ObjectId id;
  std::wstring first;   // first attribute line (empty: no component)
  std::wstring number;
  std::wstring layer;
};

}  // namespace

// The previous flag goes in with each message, so a state seen earlier in the same prompt carries
// on until a later message changes it.
void WatchPickKeys(const ed::Msg* msg) { g_pickWatchFlag = WatchedPickKeyState(msg, g_pickWatchFlag); }

int PickGj(const std::wstring& types, cad::ObjectIdArray& gjIds, cad::ObjectIdArray& sameNumberIds,
           cad::ObjectIdArray& layerIds, geom::Point3d& pickPoint, const std::wstring& prompt,
           bool typesAreLayers, const GjPickCheck& accept) {
  // Cleared up front, so a cancelled or keyword return leaves all three empty.
  gjIds.clear();
  sameNumberIds.clear();
  layerIds.clear();
  const std::wstring ask = prompt.empty() ? std::wstring(L"\n选择构件:") : prompt;

  // With types given, the candidates are collected once for all picks; without, they are collected
  // per pick from the picked entity's own layer.
  const std::wstring typeLayers = types.empty() ? std::wstring() : pickLayers(types, typesAreLayers);
  cad::ObjectIdArray typeCandidates;
  if (!typeLayers.empty()) CollectIdsByLayerAndNumber(typeLayers, L"", typeCandidates, nullptr);

  // Each pick gives its own results: the host's check of a pick fills the
  // out arrays, and a pick of no component of the types is refused there
  // (and asked for again at the keyboard).
  auto check = [&](cad::ObjectId picked) {
    // The host may check several picks in one prompt, so each check starts from empty arrays.
    gjIds.clear();
    sameNumberIds.clear();
    layerIds.clear();
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(picked, number, attrs);
    if (attrs.empty()) return WrongPickText(picked, types);
    cad::ObjectIdArray candidates;
    if (typeLayers.empty()) {
      std::wstring layer;
      GetEntityLayer(picked, layer);
      // The picked entity's layer name goes through pickLayers in the same way the types would, so
      // with typesAreLayers false it is looked up as a component name.
      const std::wstring layers = pickLayers(layer, typesAreLayers);
      if (!layers.empty()) CollectIdsByLayerAndNumber(layers, L"", candidates, nullptr);
    } else {
      candidates = typeCandidates;
    }
    // sameNumberIds gets every candidate with the picked number, gjIds only those that share the
    // picked first attribute, i.e. the same component; duplicates are skipped.
    for (cad::ObjectId c : candidates) {
      std::wstring cNumber;
      StringArray cAttrs;
      GetGjNumberAndAttrs(c, cNumber, cAttrs);
      if (cAttrs.empty() || cNumber != number) continue;
      if (!ContainsId(sameNumberIds, c)) sameNumberIds.push_back(c);
      if (cAttrs.front() == attrs.front() && !ContainsId(gjIds, c)) gjIds.push_back(c);
    }
    // layerIds holds all candidates, including any that carry no component attributes.
    layerIds = candidates;
    // A component that is not among the candidates, such as one on a layer outside the types, is
    // refused like a non-component.
    if (gjIds.empty()) {
      sameNumberIds.clear();
      layerIds.clear();
      return WrongPickText(picked, types);
    }
    return std::wstring();
  };
  for (;;) {
    g_pickWatchFlag = WatchedKey::None;
    cad::ObjectId picked;
    geom::Point3d point;
    int rc;
    {
      ScopedWinMsgWatch watch(WatchPickKeys);
      // The check runs inside entSel: a non-empty text makes the host refuse the pick and ask
      // again, and the accept callback, given the gjIds and the pick point, can refuse a pick the
      // check passed.
      ed::initPickCheck([&](cad::ObjectId hit, const geom::Point3d& at) {
        std::wstring why = check(hit);
        if (why.empty() && accept) why = accept(gjIds, at);
        if (!why.empty()) {
          gjIds.clear();
          sameNumberIds.clear();
          layerIds.clear();
        }
        return why;
      });
      rc = ed::entSel(ask, picked, point);
    }
    if (rc == ed::kCancel) return ed::kCancel;
    if (rc == ed::kKeyword) return ed::kKeyword;
    if (rc != ed::kNormal) {
      // A miss ends the pick as a cancel when Finish was pressed or the host refused the running
      // command; otherwise the prompt is asked again.
      if (g_pickWatchFlag == WatchedKey::Finish || ed::activeCommandRefused()) return ed::kCancel;
      continue;  // a miss: the host said so
    }
    pickPoint = point;
    // The picked component is returned highlighted.
    HighlightEntities(gjIds, 1);
    return ed::kNormal;
  }
}

bool SelectGjObjects(const std::wstring& layers, const std::wstring& number, const std::wstring& prompt,
                     bool sameLayer, bool sameNumber, int stopAfterFirst, cad::ObjectIdArray& ids) {
  const std::wstring ask = prompt.empty() ? std::wstring(L"\n选择对象:") : prompt;
  std::wstring layerList = layers;
  // With no layers given, every layer of the drawing that is neither off nor locked is searched.
  if (layerList.empty()) {
    StringArray all;
    GetLayerNames(all, nullptr);
    layerList = usableLayers(all);
  }

  // Candidates are collected once before the loop, so entities made while it runs are never taken.
  std::vector<Candidate> candidates;
  {
    cad::ObjectIdArray found;
    if (!layerList.empty()) CollectIdsByLayerAndNumber(layerList, L"", found, nullptr);
    for (cad::ObjectId id : found) {
      Candidate c;
      c.id = id;
      StringArray attrs;
      GetGjNumberAndAttrs(id, c.number, attrs);
      if (!attrs.empty()) c.first = attrs.front();
      GetEntityLayer(id, c.layer);
      candidates.push_back(std::move(c));
    }
  }

  // PICKADD is 0 during the loop and set to 1 afterwards on every path out of it; ids is not
  // cleared, so picks add to what the caller passed in.
  ed::setVar(L"PICKADD", 0);
  std::wstring refLayer, refNumber;
  bool haveRef = false;
  bool finished = false;
  for (;;) {
    g_pickWatchFlag = WatchedKey::None;
    ed::SelSet ss = 0;
    int rc;
    {
      ScopedWinMsgWatch watch(WatchPickKeys);
      rc = ed::ssGetWithPrompts(L":S:$", ask, L"", {}, ss);
    }
    if (rc == ed::kCancel) break;
    // Any other result without Finish, such as a miss, prompts again.
    if (rc != ed::kNormal) {
      if (g_pickWatchFlag == WatchedKey::Finish) {
        finished = true;
        break;
      }
      continue;
    }
    cad::ObjectIdArray members;
    SSToIds(ss, members);
    ed::ssFree(ss);

    struct Member {
      cad::ObjectId id;
      std::wstring first, number, layer;
    };
    // Members are walked in reverse, so picked.front() is the selection's last member, which sets
    // the reference below.
    std::vector<Member> picked;  // last member first
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      Member m;
      m.id = *it;
      StringArray attrs;
      GetGjNumberAndAttrs(m.id, m.number, attrs);
      if (attrs.empty()) continue;
      // With a number given, members of other numbers are ignored before they can become the
      // reference.
      if (!number.empty() && m.number != number) continue;
      m.first = attrs.front();
      GetEntityLayer(m.id, m.layer);
      picked.push_back(std::move(m));
    }

    // A member stands for its component: its layer is that of the
    // component's primary entity among the candidates (else its own), so a
    // label or edge line picked counts on the layer of its segment.
    auto componentLayer = [&](const Member& m) {
      for (const auto& c : candidates)
        if (c.id.handle().text() == m.first) return c.layer;
      return m.layer;
    };
    // The first pick that yields a component fixes the reference layer and number for every later
    // pick of this call.
    if (!haveRef && !picked.empty()) {
      const Member& m = picked.front();
      refLayer = componentLayer(m);
      refNumber = m.number;
      haveRef = true;
    }

    // seen collects the first attributes of accepted members; every candidate sharing one is then
    // taken, so picking one part of a component takes the whole component.
    std::set<std::wstring> seen;
    for (const auto& m : picked) {
      if (sameLayer && componentLayer(m) != refLayer) continue;
      if (sameNumber && m.number != refNumber) continue;
      seen.insert(m.first);
    }

    // Holding Shift turns the pick into removal: taken candidates leave ids and lose their
    // highlight.
    const bool removing = g_pickWatchFlag == WatchedKey::ShiftHeld;
    bool took = false;
    for (const auto& c : candidates) {
      if (c.first.empty() || !seen.count(c.first)) continue;
      if (sameLayer && c.layer != refLayer) continue;
      if (sameNumber && c.number != refNumber) continue;
      if (!number.empty() && c.number != number) continue;
      took = true;
      if (removing) {
        auto it = std::find(ids.begin(), ids.end(), c.id);
        if (it != ids.end()) {
          ids.erase(it);
          HighlightEntity(c.id, 0);
        }
      } else if (!ContainsId(ids, c.id)) {
        ids.push_back(c.id);
      }
    }
    // A pick that took nothing says what it was and what is wanted: the
    // host's refusal (in a script the command is refused there).
    if (!took && !members.empty())
      ed::refuseReply(L"\n" + WrongPickText(members.back(), sameLayer && haveRef ? refLayer : layers));
    HighlightEntities(ids, 1);
    // With stopAfterFirst 1 the first pick that leaves ids non-empty ends the call as finished.
    if (stopAfterFirst == 1 && !ids.empty()) {
      finished = true;
      break;
    }
  }
  ed::setVar(L"PICKADD", 1);
  // Ends that are not finished, such as Escape, remove the highlight; finished ends keep the
  // highlight, and ids keeps its content either way.
  if (!finished) HighlightEntities(ids, 0);
  return finished;
}

// out follows the candidates' order; seeds without a component are ignored, and no component among
// the seeds gives an empty out.
void CollectSameGjIds(const cad::ObjectIdArray& seeds, const cad::ObjectIdArray& candidates,
                      cad::ObjectIdArray& out) {
  out.clear();
  std::set<std::wstring> components;
  for (cad::ObjectId s : seeds) {
    std::wstring first = firstAttr(s);
    if (!first.empty()) components.insert(std::move(first));
  }
  if (components.empty()) return;
  for (cad::ObjectId c : candidates) {
    const std::wstring first = firstAttr(c);
    if (!first.empty() && components.count(first)) out.push_back(c);
  }
}

void CollectSameGjIdsOf(const cad::ObjectIdArray& candidates, cad::ObjectId seed, cad::ObjectIdArray& out) {
  CollectSameGjIds(cad::ObjectIdArray{seed}, candidates, out);
}

void EraseWholeGjs(const cad::ObjectIdArray& ids) {
  // Distinct layer names, compared whole: a name that merely contains
  // another ("热给水管" and "给水管") is a layer of its own.
  StringArray names;
  for (cad::ObjectId id : ids) {
    std::wstring layer;
    GetEntityLayer(id, layer);
    if (!layer.empty() && std::find(names.begin(), names.end(), layer) == names.end())
      names.push_back(layer);
  }
  if (names.empty()) return;
  std::wstring nameList;
  JoinArray(names, L",", nameList);
  StringArray layers;
  // The entities' layer names are read as component names in the library, and every entity on the
  // layers found that shares a first attribute with any given id is erased, so passing one entity
  // erases its whole component.
  ReadGjLibraryField(layers, nameList, kLayerField);
  if (layers.empty()) return;
  std::wstring layerList;
  JoinArray(layers, L",", layerList);
  cad::ObjectIdArray collected;
  CollectIdsByLayerAndNumber(layerList, L"", collected, nullptr);
  cad::ObjectIdArray doomed;
  CollectSameGjIds(ids, collected, doomed);
  EraseEntities(doomed);
}

void FindSegmentLabel(const std::wstring& prefix, const geom::Point3d& start, const geom::Point3d& end,
                      double halfWidth, std::wstring& out) {
  out.clear();
  const std::wstring head = upper(prefix);
  const geom::Point3d s(start.x, start.y, 0), e(end.x, end.y, 0);
  // Segments of length 1 or less have no direction; they are searched in a square of side 2 *
  // halfWidth around the start, and longer ones in a band of halfWidth on each side.
  const bool isLong = s.distanceTo(e) > 1;

  std::vector<geom::Point3d> polygon;
  if (isLong) {
    PointList band;
    BulgeList bulges;
    GetSegmentBandOutline(s, e, 0.0, halfWidth, halfWidth, band, bulges);
    // The band outline ends with a repeat of its first point, which is dropped; any other outline
    // size answers nothing.
    if (band.size() != 5) return;
    polygon.assign(band.begin(), band.end() - 1);
  } else {
    polygon = {geom::Point3d(s.x - halfWidth, s.y - halfWidth, 0), geom::Point3d(s.x + halfWidth, s.y - halfWidth, 0),
               geom::Point3d(s.x + halfWidth, s.y + halfWidth, 0), geom::Point3d(s.x - halfWidth, s.y + halfWidth, 0)};
  }
  cad::ObjectIdArray texts;
  {
    ed::SelSet ss = 0;
    // A crossing polygon, so texts that only touch the region are candidates too.
    if (ed::ssGet(L"CP", polygon, ed::SelFilter{cad::TypedValue(0, L"TEXT")}, ss) == ed::kNormal) {
      SSToIds(ss, texts);
      ed::ssFree(ss);
    }
  }

  const double parallelTol = std::sin(0.174532925);
  const geom::Vector3d direction = e - s;
  // best starts at halfWidth, so only texts nearer than that can win; on equal distance the
  // earlier text stays.
  double best = halfWidth;
  std::wstring winner;
  bool found = false;
  for (cad::ObjectId id : texts) {
    cad::ObjectPtr<cad::Text> text(id, cad::OpenMode::ForRead);
    if (!text) continue;
    const std::wstring string = text->textString();
    if (upper(string).compare(0, head.size(), head) != 0 || string.size() < head.size()) continue;
    // The centre of the text's extents is used when they are valid, else its insertion point.
    geom::Point3d at = text->position();
    cad::Extents3d ext;
    if (text->getGeomExtents(ext) == cad::Status::Ok && ext.isValid())
      at = geom::Point3d((ext.minPoint.x + ext.maxPoint.x) / 2, (ext.minPoint.y + ext.maxPoint.y) / 2,
                         (ext.minPoint.z + ext.maxPoint.z) / 2);
    double distance;
    if (isLong) {
      // For a long segment, texts whose direction is not parallel to it within the tolerance are
      // skipped, as is any text for which GetPerpFootOnSegment answers a negative distance.
      if (!IsParallel(DirectionFromAngle(text->rotation(), geom::Vector3d(0, 0, 1)), direction, parallelTol))
        continue;
      geom::Point3d foot;
      distance = GetPerpFootOnSegment(at, s, e, 0.0, foot);
      if (distance < 0) continue;
    } else {
      distance = at.distanceTo(s);
    }
    // Half the text height is taken off: with halfWidth 100, a text of height 60 whose centre lies
    // 120 away scores 90 and can win.
    distance -= text->height() / 2;
    if (distance < best) {
      best = distance;
      winner = string;
      found = true;
    }
  }
  if (!found) return;
  // The label is cut at the first blank or "=" after the prefix: with prefix "WL", "WL-1 DN100"
  // gives "WL-1". A cut right at the prefix ("WL=3") gives nothing, and no cut gives the whole
  // text.
  const std::size_t cut = winner.find_first_of(L" =", head.size());
  if (cut == head.size()) return;
  out = cut == std::wstring::npos ? winner : winner.substr(0, cut);
}
