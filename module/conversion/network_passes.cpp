// The pipe-network passes' shared pieces (making a run, the boxes kept from
// pass to pass) and the network's small helpers: size labels read, run texts
// printed, the components of the converted names collected. Each pass has a
// file of its own.
#include "module/conversion/network_passes.h"

#include <algorithm>
#include <cwctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <iterator>
#include <map>
#include <span>
#include <string_view>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "module/conversion/network_shared.h"
#include "module/conversion/network_index.h"
#include "module/conversion/source_curves.h"
#include "module/model/component_types.h"
#include "module/model/linear_entities.h"
#include "module/model/pipe_series.h"
#include "module/model/picking.h"
#include "module/model/project_tables.h"
#include "module/model/special_data.h"
#include "module/toolkit/bulge.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/points.h"
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/tables.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"
#include "platform/editor/selection.h"
#include "platform/geom/cells.h"
#include "platform/geom/curves.h"
#include "platform/os/number_text.h"

using namespace netpass;

namespace netpass {

cad::ObjectId createRun(const std::wstring& name, const std::wstring& number, const Point3d& a, const Point3d& b,
                        int vertical, double bulge) {
  cad::ObjectId id;
  CreateLinearGjEntity(id, name, number, a, b, vertical ? 0.0 : bulge, vertical);
  return id;
}

cad::ObjectId createRun(const GjSegment& like, const Point3d& a, const Point3d& b, int vertical, double bulge) {
  return createRun(like.name, like.number, a, b, vertical, bulge);
}

}  // namespace netpass

namespace {

// A print of a list's ends, to tell a list kept with its boxes unchanged.
std::uint64_t printOfEnds(const GjSegmentArray& list) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  };
  for (const GjSegment& s : list)
    for (const Point3d* p : {&s.start, &s.end}) {
      mix(p->x);
      mix(p->y);
      mix(p->z);
    }
  return h;
}

}  // namespace

namespace netpass {

// Keeps the boxes a pass's index made of a list for the next pass over it.
void keepBoxes(PipeNetwork& net, SegmentIndex& index, GjSegmentArray& list) {
  net.keptBoxes = {};
  std::vector<std::size_t> slots;
  PlanBoxGrid boxes = index.take(list, slots);
  if (list.empty()) return;
  net.keptBoxes = {list.data(), list.size(), printOfEnds(list), std::make_shared<PlanBoxGrid>(std::move(boxes)),
                   nullptr, std::move(slots)};
}

// The same for an index whose runs are filed by their lines: the index
// itself is kept, its segments moved out, rather than its boxes filed in a
// grid anew.
void keepIndex(PipeNetwork& net, SegmentIndex&& index, GjSegmentArray& list) {
  net.keptBoxes = {};
  std::vector<std::size_t> slots;
  index.takeSegments(list, slots);
  if (list.empty()) return;
  net.keptBoxes = {list.data(), list.size(), printOfEnds(list), nullptr,
                   std::make_shared<SegmentIndex>(std::move(index)), std::move(slots)};
}

// The boxes kept of this list, when they are its boxes (they are then given
// up, and the caller has them); false otherwise.
bool takeKeptBoxes(PipeNetwork& net, const GjSegmentArray& list, KeptBoxes& out) {
  KeptBoxes& kept = net.keptBoxes;
  if ((!kept.boxes && !kept.index) || list.empty() || kept.first != list.data() || kept.size != list.size() ||
      kept.print != printOfEnds(list))
    return false;
  out = std::move(kept);
  kept = {};
  return true;
}

// The kept boxes of this list for an index of it, when they are filed under
// its places; nothing otherwise.
std::optional<PlanBoxGrid> keptBoxesOf(PipeNetwork& net, const GjSegmentArray& list) {
  KeptBoxes kept;
  if (!takeKeptBoxes(net, list, kept) || !kept.boxes || !kept.slots.empty()) return std::nullopt;
  return std::optional<PlanBoxGrid>(std::move(*kept.boxes));
}

// A run made from another keeps the other's source layer.
void inheritLayer(PipeNetwork& net, cad::ObjectId from, cad::ObjectId to) {
  if (const std::uint32_t* layer = net.sourceLayers.find(from)) net.sourceLayers.set(to, *layer);
}

}  // namespace netpass

const wchar_t* FixtureCategories(NetworkVariant v) {
  return GjFixtureCategories(v == NetworkVariant::Pipe ? GjDiscipline::Plumbing : GjDiscipline::Hvac);
}

int FindSegmentIndex(const GjSegmentArray& segments, cad::ObjectId id) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].id == id) return int(i);
  return -1;
}

bool DiameterOfLabel(const std::wstring& label, double& diameter) {
  return ReadLabelSize(label, diameter) == LabelSize::Read;
}

namespace {

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isInchMark(wchar_t c) { return c == L'"' || c == L'\u2033' || c == L'\u201D'; }

// The value of a vulgar fraction character (½ ¼ ¾), 0 for any other.
double vulgarFraction(wchar_t c) {
  switch (c) {
    case L'\u00BD': return 0.5;
    case L'\u00BC': return 0.25;
    case L'\u00BE': return 0.75;
    default: return 0;
  }
}

// Reads digits at i; false when there are none.
bool readWhole(const std::wstring& t, std::size_t& i, long& value) {
  const std::size_t start = i;
  value = 0;
  while (i < t.size() && isDigit(t[i]) && i - start < 6) value = value * 10 + (t[i++] - L'0');
  return i > start && !(i < t.size() && isDigit(t[i]));
}

// A fraction of an inch "a/b" at i (b 2, 4, 8 or 16); false when there is
// none.
bool readFraction(const std::wstring& t, std::size_t& i, double& value) {
  std::size_t j = i;
  long a = 0, b = 0;
  if (!readWhole(t, j, a) || j >= t.size() || t[j] != L'/') return false;
  ++j;
  if (!readWhole(t, j, b) || (b != 2 && b != 4 && b != 8 && b != 16)) return false;
  value = double(a) / double(b);
  i = j;
  return true;
}

// The part of a label after "DN", "de" (either case) or the diameter sign,
// or the label.
std::wstring afterPrefix(const std::wstring& label) {
  if (!label.empty() && label[0] == kDiameterSign) return label.substr(1);
  if (label.size() >= 2) {
    const wchar_t a = wchar_t(std::towupper(label[0])), b = wchar_t(std::towupper(label[1]));
    if ((a == L'D' && b == L'N') || (a == L'D' && b == L'E')) return label.substr(2);
  }
  return label;
}

// A full-width digit or Latin letter (U+FF10-FF19, FF21-FF3A, FF41-FF5A):
// its ASCII form is 0xFEE0 below it.
bool fullWidthAlnum(wchar_t c) {
  return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// Whether digits follow the blanks at i: a token of digits alone up to the
// end, a blank or "=" ("DN3 2": the blank lies inside the size's digits).
bool digitsAfterBlanks(const std::wstring& t, std::size_t i) {
  if (i >= t.size() || t[i] != L' ') return false;
  while (i < t.size() && t[i] == L' ') ++i;
  const std::size_t start = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  return i > start && (i == t.size() || t[i] == L' ' || t[i] == L'=');
}

// The signs designers write for a diameter: Φ, φ, Ø, ø, ⌀ and ∅.
bool isDiameterSign(wchar_t c) {
  return c == L'\u03A6' || c == L'\u03C6' || c == L'\u00D8' || c == L'\u00F8' || c == L'\u2300' || c == L'\u2205';
}

}  // namespace

bool IsOuterDiameterLabel(const std::wstring& label) {
  return (label.size() >= 2 && std::towupper(label[0]) == L'D' && std::towupper(label[1]) == L'E') ||
         (!label.empty() && label[0] == kDiameterSign);
}

std::wstring NormalizeSizeText(const std::wstring& text) {
  // Most texts of a drawing need nothing: a blank first, a percent sign, a
  // diameter sign, a full-width digit or letter or a blank after a prefix
  // is what asks for more.
  const bool plain = std::none_of(text.begin(), text.end(), [](wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'%' || isDiameterSign(c) || fullWidthAlnum(c);
  });
  if (plain) return text;
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  for (; i < text.size(); ++i) {
    // Full-width digits and letters ("ＤＮ３２") read as their ASCII forms.
    if (fullWidthAlnum(text[i])) {
      out += wchar_t(text[i] - 0xFEE0);
      continue;
    }
    // The control code of the diameter sign, as most drawings store it.
    if (text[i] == L'%' && i + 2 < text.size() && text[i + 1] == L'%' && (text[i + 2] == L'c' || text[i + 2] == L'C')) {
      out += kDiameterSign;
      i += 2;
    } else if (isDiameterSign(text[i])) {
      out += kDiameterSign;
    } else {
      out += text[i];
    }
  }
  // A blank between the sign or prefix and the number is dropped: "DN 25"
  // reads as "DN25", "Φ 400" as "Φ400".
  std::size_t head = 0;
  if (!out.empty() && out[0] == kDiameterSign) head = 1;
  else if (out.size() >= 2 && std::towupper(out[0]) == L'D' && (std::towupper(out[1]) == L'N' || std::towupper(out[1]) == L'E'))
    head = 2;
  if (head > 0) {
    std::size_t j = head;
    while (j < out.size() && out[j] == L' ') ++j;
    if (j > head && j < out.size() && isDigit(out[j])) out.erase(head, j - head);
  }
  return out;
}

namespace {

}  // namespace

bool ParseInchSize(const std::wstring& text, double& inches) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  double value = 0, part = 0;
  bool fraction = false;
  long whole = 0;
  if (readFraction(text, i, part)) {
    value = part;
    fraction = true;
  } else if (readWhole(text, i, whole)) {
    value = double(whole);
    if (i < text.size() && vulgarFraction(text[i]) > 0) {
      value += vulgarFraction(text[i++]);
      fraction = true;
    } else if (i + 1 < text.size() && (text[i] == L'-' || text[i] == L' ')) {
      std::size_t j = i + 1;
      if (readFraction(text, j, part)) {
        value += part;
        fraction = true;
        i = j;
      }
    }
  } else if (i < text.size() && vulgarFraction(text[i]) > 0) {
    value = vulgarFraction(text[i++]);
    fraction = true;
  } else {
    return false;
  }
  bool mark = false;
  if (i < text.size() && isInchMark(text[i])) {
    mark = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == L'\'' && text[i + 1] == L'\'') {
    mark = true;
    i += 2;
  }
  // A number that goes on (a decimal point, more letters) is no inch size.
  if (!mark && i < text.size() && (text[i] == L'.' || std::iswalnum(wint_t(text[i])))) return false;
  if (!mark && !fraction) return false;
  if (!(value > 0)) return false;
  inches = value;
  return true;
}

double NominalSizeOfInches(double inches) {
  static const std::pair<double, double> table[] = {{0.5, 15},  {0.75, 20}, {1, 25},   {1.25, 32}, {1.5, 40},
                                                    {2, 50},    {2.5, 65},  {3, 80},   {4, 100},   {5, 125},
                                                    {6, 150},   {8, 200},   {10, 250}, {12, 300}};
  for (const auto& [in, dn] : table)
    if (std::fabs(inches - in) < 1e-9) return dn;
  return 0;
}

LabelSize ReadLabelSize(const std::wstring& label, double& diameter) {
  double inches = 0;
  if (ParseInchSize(afterPrefix(label), inches)) {
    const double dn = NominalSizeOfInches(inches);
    if (dn <= 0 || IsOuterDiameterLabel(label)) return LabelSize::Unreadable;
    diameter = dn;
    return LabelSize::Read;
  }
  // A size is a number of digits right after the prefix, with its decimal
  // fraction written out ("de2.5"): what is glued after it ends it
  // ("DN50(H)"), but an exponent or more digits after a blank make it no
  // size ("DN1e2", "DN3 2"), as do no digits ("DNxx") and 0.
  const std::wstring rest = afterPrefix(label);
  if (rest.size() == label.size()) {
    // No prefix: a number the label holds, as a run's number gives it.
    auto digit = label.find_first_of(L"0123456789");
    if (digit == std::wstring::npos) return LabelSize::None;
    const double d = os::numberAt(label, digit).value_or(0.0);
    if (!(d > 0)) return LabelSize::None;
    diameter = d;
    return LabelSize::Read;
  }
  std::size_t i = 0;
  double whole = 0;
  while (i < rest.size() && isDigit(rest[i]) && whole < 1e9) whole = whole * 10 + (rest[i++] - L'0');
  if (i == 0 || whole <= 0 || (i < rest.size() && isDigit(rest[i]))) return LabelSize::Unreadable;
  if (i + 1 < rest.size() && rest[i] == L'.' && isDigit(rest[i + 1])) {
    double unit = 1;
    for (++i; i < rest.size() && isDigit(rest[i]); ++i) whole += (rest[i] - L'0') * (unit /= 10);
  }
  if (i < rest.size()) {
    const wchar_t c = rest[i];
    const std::size_t e = i + 1 < rest.size() && (rest[i + 1] == L'+' || rest[i + 1] == L'-') ? i + 2 : i + 1;
    const bool exponent = (c == L'e' || c == L'E') && e < rest.size() && isDigit(rest[e]);
    if (exponent || digitsAfterBlanks(rest, i)) return LabelSize::Unreadable;
  }
  diameter = whole;
  return LabelSize::Read;
}

bool IsBareInchLabel(const std::wstring& text) {
  double inches = 0;
  return !text.empty() && (isDigit(text[0]) || vulgarFraction(text[0]) > 0) &&
         ParseInchSize(text.substr(0, LabelEnd(text, 0)), inches);
}

std::size_t LabelEnd(const std::wstring& text, std::size_t from) {
  std::size_t cut = text.find_first_of(L" =", from);
  if (cut == std::wstring::npos || text[cut] != L' ' || cut == from) return cut;
  // "DN3 2": digits on both sides of a blank are one size written wrongly,
  // read whole (and then as no size).
  if (isDigit(text[cut - 1]) && digitsAfterBlanks(text, cut)) {
    std::size_t j = cut;
    while (j < text.size() && text[j] == L' ') ++j;
    while (j < text.size() && isDigit(text[j])) ++j;
    return j == text.size() ? std::wstring::npos : j;
  }
  // "DN1 1/4\"": the fraction after the blank belongs to the size.
  std::size_t j = cut + 1;
  double part = 0;
  if (cut > 0 && isDigit(text[cut - 1]) && readFraction(text, j, part)) {
    if (j < text.size() && isInchMark(text[j])) ++j;
    return text.find_first_of(L" =", j);
  }
  return cut;
}

std::size_t SizeLabelEnd(const std::wstring& label, std::size_t head) {
  if (head == 0 || head >= label.size() || !isDigit(label[head])) return label.size();
  std::size_t at = head;
  if (!os::numberAt(label, at)) return label.size();
  if (at >= label.size()) return at;
  const wchar_t c = label[at];
  // "DN1-1/4", "DN1 1/4\"", "DN1½", "DN2\"": the rest of an inch size.
  if (c == L'-' || c == L'/' || c == L' ' || c == L'\'' || isInchMark(c) || vulgarFraction(c) > 0) return label.size();
  return at;
}

bool IsUnusableSizeText(const std::wstring& text) {
  const std::wstring token = text.substr(0, LabelEnd(text, 0));
  if (token.empty()) return false;
  double size = 0;
  const bool prefixed = afterPrefix(token).size() < token.size();
  if (prefixed || IsBareInchLabel(token)) return ReadLabelSize(token, size) == LabelSize::Unreadable;
  // Another sign before the number: Φ, φ, ∅, "D" or "Dg" (either case);
  // or a number in millimetres ("32mm").
  std::size_t i = 0;
  if (token[0] == kDiameterSign) {
    i = 1;
  } else if (std::towupper(token[0]) == L'D') {
    i = token.size() > 1 && std::towupper(token[1]) == L'G' ? 2 : 1;
  }
  const std::size_t numberAt = i;
  while (i < token.size() && (isDigit(token[i]) || token[i] == L'.')) ++i;
  if (i == numberAt || !isDigit(token[numberAt])) return false;
  const std::wstring unit = token.substr(i);
  if (unit == L"mm" || unit == L"MM") return true;
  return numberAt > 0 && unit.empty();
}

std::wstring SizeText(double size) {
  std::wstring text = FormatNumber(size, 5);
  if (text.find(L'.') != std::wstring::npos) {
    while (!text.empty() && text.back() == L'0') text.pop_back();
    if (!text.empty() && text.back() == L'.') text.pop_back();
  }
  return text;
}

std::wstring RunEndsText(const geom::Point3d& a, const geom::Point3d& b) {
  return L"(" + FormatNumber(a.x, 0) + L"," + FormatNumber(a.y, 0) + L")-(" + FormatNumber(b.x, 0) + L"," +
         FormatNumber(b.y, 0) + L")";
}

void PrintRunList(const std::wstring& head, const StringArray& runs) {
  if (runs.empty()) return;
  ed::printText(L"\n" + std::to_wstring(runs.size()) + head);
  const std::size_t shown = std::min<std::size_t>(runs.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) ed::printText(L"\n  " + runs[i]);
  if (shown < runs.size()) ed::printText(L"\n  ……另有" + std::to_wstring(runs.size() - shown) + L"段");
}

double RunBulge(const PipeNetwork& net, cad::ObjectId id) {
  auto it = net.bulges.find(id);
  return it == net.bulges.end() ? 0.0 : it->second;
}

bool RunBends(const PipeNetwork& net, cad::ObjectId id) {
  return RunBulge(net, id) != 0.0 || (!net.curvePieces.empty() && net.curvePieces.count(id));
}

std::unordered_set<cad::ObjectId> CurveContinuations(const PipeNetwork& net) {
  std::unordered_set<cad::ObjectId> out;
  for (const auto& [id, piece] : net.curvePieces)
    if (piece.innerStart) out.insert(id);
  return out;
}

void ReportSkippedSources(const std::map<std::wstring, int>& kinds) {
  int total = 0;
  std::wstring what;
  for (const auto& [kind, count] : kinds) {
    total += count;
    what += L" " + kind + L" " + std::to_wstring(count) + L"个";
  }
  if (total > 0) ed::printText(L"\n" + std::to_wstring(total) + L"个实体不是可转换的类型，未转换:" + what);
}

void CollectLinearComponents(PipeNetwork& net, const StringArray& names) {
  ed::SelSet ss = 0;
  if (ed::ssGet(L"X", {}, {}, ss) != ed::kNormal) return;
  const cad::ObjectIdArray ids = ed::ssIds(ss);  // the whole set at once
  ed::ssFree(ss);
  auto named = [&](const std::wstring& layer) { return std::find(names.begin(), names.end(), layer) != names.end(); };
  // Whether a layer is one of the names, found once a layer record.
  std::unordered_map<cad::ObjectId, bool> layerNamed;
  for (cad::ObjectId id : ids) {
    std::wstring layer;
    {
      cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
      if (!ent) continue;
      const cad::ObjectId layerId = ent->layerId();
      bool isNamed;
      if (layerId.isNull()) {
        layer = ent->layer();
        isNamed = named(layer);
      } else {
        const auto [it, added] = layerNamed.try_emplace(layerId, false);
        if (added) it->second = named(ent->layer());
        isNamed = it->second;
        if (isNamed) layer = ent->layer();
      }
      if (!isNamed) {
        // A riser of another service (a riser is a block reference) is
        // listed apart: the riser pass sees it at its fixture.
        if (!cad::cast<cad::BlockReference>(ent.get())) continue;
        if (layer.empty()) layer = ent->layer();
        ent.close();
        Point3d s, e;
        if (GetGjKind(id) != L"立管" || !GetGjEndPoints3d(id, s, e)) continue;
        net.otherRisers.emplace_back(id, s, e, layer, std::wstring());
        continue;
      }
    }
    const std::wstring kind = GetGjKind(id);
    if (kind != L"斜管" && kind != L"立管" && kind != L"贯通管") continue;
    Point3d s, e;
    if (!GetGjEndPoints3d(id, s, e)) continue;
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    if (kind == L"斜管") {
      cad::ObjectPtr<cad::Polyline> pl(id, cad::OpenMode::ForRead);
      if (pl && pl->numVerts() >= 2) {
        const double bulge = pl->bulgeAt(0);
        if (bulge != 0.0) net.bulges[id] = bulge;
      }
    }
    net.allSegments.emplace_back(id, s, e, layer, number);
  }
}

