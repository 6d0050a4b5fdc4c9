// The pipe-network passes of the pipe and water-pipe conversions:
// recognition (source entities of one row into runs and risers),
// auto-connect (collinear runs of one name across small gaps), risers at
// fixtures, breaking at crossings, and diameters from the "DN"/"de" texts.
//
// The passes work on a PipeNetwork: the segment lists that the conversion
// dialog holds while it converts, its translation and its gap limit. Every
// pass keeps the order of its lists as the scans of the whole list would,
// but finds its candidates through a plan R-tree or an end-point grid, so
// that a pass costs n log n rather than n².
//
// The passes act only on components whose name is one of the converted rows'
// names (CollectLinearComponents), so pipes of other names and disciplines
// are never joined, cut, erased or relabelled; the diameter pass only
// relabels runs that this conversion made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "module/model/records.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/strings.h"
#include "platform/cad/ids.h"

enum class NetworkVariant { Pipe, Water };

class PlanBoxGrid;
class SegmentIndex;

// The plan boxes of one of a network's lists as a pass left them, for the
// next pass over that list: the list's first element, its size and a print
// of its ends tell that it is that list, unchanged. The boxes are filed
// under the slots of the pass's index: slots gives the slot of each place
// in the list (empty when they are the places). They are a grid, or the
// pass's whole index with its segments taken out (index), which answers the
// same queries.
struct KeptBoxes {
  const void* first = nullptr;
  std::size_t size = 0;
  std::uint64_t print = 0;
  std::shared_ptr<PlanBoxGrid> boxes;
  std::shared_ptr<SegmentIndex> index;
  std::vector<std::size_t> slots;
};

// Values by object id, filed in an array by the ids' slots: the objects of
// a drawing are numbered densely, and the runs a pass makes follow each
// other, so the passes file a value for every run they make without a table
// node each. The array begins at the slot of the first id filed; an id below
// it, far beyond it, or of another drawing whose slot holds an id already,
// is filed in a table beside.
template <class T>
class IdTable {
 public:
  // The value of the id; null when it has none.
  const T* find(cad::ObjectId id) const {
    const std::uint64_t place = slotOf(id) - base_;
    if (place < keys_.size() && keys_[place] == id) return &values_[place];
    if (other_.empty()) return nullptr;
    auto it = other_.find(id);
    return it == other_.end() ? nullptr : &it->second;
  }
  T* find(cad::ObjectId id) { return const_cast<T*>(std::as_const(*this).find(id)); }
  // The id's value, value-made when it has none.
  T& operator[](cad::ObjectId id) {
    if (keys_.empty() && other_.empty()) base_ = slotOf(id);
    const std::uint64_t place = slotOf(id) - base_;
    if (place < keys_.size() && keys_[place] == id) return values_[place];
    if (place < kMaxPlaces && (place >= keys_.size() || keys_[place].isNull()) &&
        (other_.empty() || !other_.count(id))) {
      if (place >= keys_.size()) {
        const std::size_t size = std::max<std::size_t>(std::size_t(place) + 1, keys_.size() + keys_.size() / 2);
        keys_.resize(size);
        values_.resize(size);
      }
      keys_[place] = id;
      values_[place] = T();
      ++count_;
      return values_[place];
    }
    auto [it, added] = other_.try_emplace(id);
    if (added) ++count_;
    return it->second;
  }
  void set(cad::ObjectId id, T value) { (*this)[id] = std::move(value); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { *this = IdTable(); }

 private:
  // Places beyond this are filed in the table beside.
  static constexpr std::uint64_t kMaxPlaces = std::uint64_t(1) << 26;
  // The id's slot in its drawing; the null id's lies beyond every array.
  static std::uint64_t slotOf(cad::ObjectId id) { return id.isNull() ? ~std::uint64_t(0) : id.slot(); }
  std::uint64_t base_ = 0;
  std::vector<cad::ObjectId> keys_;  // by place: the id filed there, null for none
  std::vector<T> values_;
  std::unordered_map<cad::ObjectId, T> other_;
  std::size_t count_ = 0;
};

struct PipeNetwork {
  NetworkVariant variant = NetworkVariant::Pipe;
  double sourceX = 0, sourceY = 0, targetX = 0, targetY = 0;
  double gapLimit = 1500.0;
  GjSegmentArray allSegments;
  GjSegmentArray newSegments;
  // How many runs at the end of allSegments are new runs that
  // AppendNewRuns moved there (newSegments is then empty); 0 when the new
  // runs are those of newSegments.
  std::size_t newAtEnd = 0;
  // Entities made by this conversion (runs, risers, pieces).
  std::unordered_set<cad::ObjectId> made;
  // The bulge of every arc run of the lists (runs not listed are straight).
  // An arc is joined and labelled by its ends and never cut or merged.
  std::unordered_map<cad::ObjectId, double> bulges;
  // The runs that are pieces of one curve of the drawing (a spline, an
  // ellipse arc, a fitted polyline), tangent arcs one after the other: one
  // bent pipe. Like an arc it is never joined or cut; the ends where one of
  // its pieces meets the next are no ends of the pipe.
  struct CurvePiece {
    std::uint32_t curve = 0;
    bool innerStart = false, innerEnd = false;
  };
  std::unordered_map<cad::ObjectId, CurvePiece> curvePieces;
  std::uint32_t curves = 0;
  // The risers of the drawing on other layers than the converted names':
  // the risers of other services, which the riser pass sees at fixtures.
  GjSegmentArray otherRisers;
  // The layer of the source entity each run of this conversion came from
  // (its place in sourceLayerNames, each name listed once): its labels are
  // looked for on that layer first.
  IdTable<std::uint32_t> sourceLayers;
  StringArray sourceLayerNames;
  // Counts for the closing report.
  int skippedEntities = 0;
  // The entities skipped, counted by their kind and layer.
  std::map<std::wstring, int> skippedKinds;
  int unlabelledRuns = 0;
  StringArray unlabelledEnds;  // the ends of those runs, as RunEndsText writes them
  // Runs that took a label written at another angle beside them, with it.
  StringArray besideLabels;
  // Runs beside a size text that gave them no label, with what they got.
  StringArray unusableLabels;
  // Runs labelled with an outer diameter no series gives a nominal size
  // (layer, handle, label): their nominal size says so and is not priced.
  StringArray unmappedSizes;
  KeptBoxes keptBoxes;

  geom::Vector3d translation() const { return {targetX - sourceX, targetY - sourceY, 0}; }
  void clear() {
    allSegments.clear();
    newSegments.clear();
    newAtEnd = 0;
    made.clear();
    bulges.clear();
    curvePieces.clear();
    curves = 0;
    otherRisers.clear();
    sourceLayers.clear();
    sourceLayerNames.clear();
    skippedEntities = unlabelledRuns = 0;
    skippedKinds.clear();
    unlabelledEnds.clear();
    besideLabels.clear();
    unusableLabels.clear();
    unmappedSizes.clear();
    keptBoxes = {};
  }
};

// The placeholder number of rows whose runs take their number from the
// drawing's texts.
inline constexpr const wchar_t* kAutoNumber = L"自动识别";

// The fixture categories of the riser pass.
const wchar_t* FixtureCategories(NetworkVariant v);

// Every linear component of the drawing (special type 斜管, 立管 or 贯通管)
// whose name is in names, appended to allSegments in model-space order; the
// risers of other names go to otherRisers.
void CollectLinearComponents(PipeNetwork& net, const StringArray& names);

// Moves the new runs of the recognition onto the end of allSegments, where
// auto-connect takes them as the new runs.
void AppendNewRuns(PipeNetwork& net);

// The passes, in the order the conversion runs them.
void RecognisePipeRuns(PipeNetwork& net, const cad::ObjectIdArray* rowIds, const std::wstring& name,
                       const std::wstring& number, bool riser, double startElev, double endElev);
void AutoConnectPipes(PipeNetwork& net);
void GenerateRisersAtFixtures(PipeNetwork& net);
class DrawingTexts;
// meanwhile: work of the drawing's that does not touch the runs, done while
// a second thread finds the crossings (without a thread, after them).
void BreakPipesAtIntersections(PipeNetwork& net, const std::function<void()>& meanwhile = {});
// texts: the drawing's texts when the caller made them already.
void ApplyDiameterAnnotations(PipeNetwork& net, const DrawingTexts* texts = nullptr);

// Index of the first segment with the id; -1 when none.
int FindSegmentIndex(const GjSegmentArray& segments, cad::ObjectId id);

// Ends of runs that lie within this distance meet: a label passes across
// such a joint. It is the gap up to which auto-connect leaves two collinear
// pieces apart, so that every gap is either joined or passed by the label.
inline constexpr double kJointReach = 10.0;

// A run by its two ends, for passing labels along runs, and its service: a
// label passes only between runs of one service.
struct RunEnds {
  geom::Point3d start, end;
  std::uint32_t service = 0;
};
// One label passed: the run takes the label of the run from.
struct LabelStep {
  std::size_t run, from;
};
// Passes labels from labelled runs (indices into runs, in the order they
// were labelled) to the queued ones (in the order they are visited) across
// joints: each run takes the label of its straightest labelled neighbour;
// runs that continue a labelled run straight take theirs before any run
// takes a label round a corner. The steps in the order they were taken;
// queued runs that no label reaches have none.
std::vector<LabelStep> PropagateAlongRuns(const std::vector<RunEnds>& runs, const std::vector<std::size_t>& labelled,
                                          const std::vector<std::size_t>& queue);

// The diameter of a label, as ReadLabelSize reads it; nothing when it
// gives no size or one that cannot be read.
bool DiameterOfLabel(const std::wstring& label, double& diameter);

// What a label gives a run: a size, no size (a text without a prefix that
// holds no number above 0), or a size written that cannot be read. After
// "DN", "de" or the diameter sign a size is a number above 0 written with
// digits and a point, with whatever is glued after it ("DN50(H)"), or an
// inch size with a nominal size (not after "de"); anything else there
// cannot be read: no digits ("DNxx"), an exponent ("DN1e2"), digits after
// a blank ("DN3 2").
enum class LabelSize { Read, None, Unreadable };
LabelSize ReadLabelSize(const std::wstring& label, double& diameter);

// An inch size as designers write it, after any "DN": "1-1/4\"", "1 1/4\"",
// "1½\"", "1/2", "2\"" (a whole number needs its inch mark, a fraction of
// halves, quarters, eighths or sixteenths not). The size in inches; false
// for any other text.
bool ParseInchSize(const std::wstring& text, double& inches);
// The nominal size (DN) of a size in inches: 1/2" 15, 3/4" 20, 1" 25,
// 1-1/4" 32, 1-1/2" 40, 2" 50, 2-1/2" 65, 3" 80, 4" 100, 5" 125, 6" 150,
// 8" 200, 10" 250, 12" 300; 0 for any other.
double NominalSizeOfInches(double inches);
// A text that is an inch size alone, without "DN": a label too.
bool IsBareInchLabel(const std::wstring& text);
// Where a label that starts at from ends in its text: at the first blank
// or "=", except a blank inside an inch size ("DN1 1/4\"") or between
// digits ("DN3 2", read whole as no size); npos at the end.
std::size_t LabelEnd(const std::wstring& text, std::size_t from);
// Where a label's size ends when its prefix (of the length head) is followed
// by a number: what is glued after the number ("DN50(H)", "de75h=3.2",
// "DN100底+3.600") is no part of the label; an inch size's fraction or mark
// is. The label's length when no number follows the prefix.
std::size_t SizeLabelEnd(const std::wstring& label, std::size_t head);
// A text written as a pipe size that gives the runs no size: a size with
// another sign or unit ("D32", "32mm"), or an inch size without a
// nominal size ("DN7\"").
bool IsUnusableSizeText(const std::wstring& text);

// The one sign a diameter is written with in the labels the conversions
// give: every other way of writing it is read as this one.
inline constexpr wchar_t kDiameterSign = L'\u03A6';
// A size text as the label searches read it: full-width digits and letters
// as their ASCII forms ("ＤＮ３２" as "DN32"), the diameter signs (φ, Ø, ø,
// ⌀, ∅ and the control code %%c or %%C) written as Φ, leading blanks and a
// blank between "DN", "de" or the sign and the number left out.
std::wstring NormalizeSizeText(const std::wstring& text);
// Whether a label gives an outer diameter: "de" in any case, or the
// diameter sign.
bool IsOuterDiameterLabel(const std::wstring& label);

// A size as the user writes it: at most five decimals, no trailing zeros
// ("25", "2.5").
std::wstring SizeText(double size);

// A run for the command line: its two ends in plan, "(x1,y1)-(x2,y2)".
std::wstring RunEndsText(const geom::Point3d& a, const geom::Point3d& b);
// Prints "\n<count><head>" and the runs below it, the first 10 and then
// how many more; nothing for no runs.
void PrintRunList(const std::wstring& head, const StringArray& runs);

// The bulge of a run in the network's lists (0 for a straight run).
double RunBulge(const PipeNetwork& net, cad::ObjectId id);
// Whether a run bends (an arc, or a piece of a curve): it is kept whole,
// never joined to another run or cut.
bool RunBends(const PipeNetwork& net, cad::ObjectId id);
// The pieces of curves that continue the piece before them: a curve counts
// as one run in the closing report.
std::unordered_set<cad::ObjectId> CurveContinuations(const PipeNetwork& net);
// "\n<n>个实体不是可转换的类型，未转换:" with the kinds and layers of the
// entities skipped; nothing when none was.
void ReportSkippedSources(const std::map<std::wstring, int>& kinds);

class LabelIndex;
struct LabelReach;

// Where the label searches beside one run look (the band around the run, or
// one a piece along an arc, and the texts that lie there), found once for
// every search beside that run (DrawingTexts::reaches).
class RunReaches {
 public:
  RunReaches();
  ~RunReaches();
  RunReaches(RunReaches&&) noexcept;
  RunReaches& operator=(RunReaches&&) noexcept;
  // Whether no text lies within reach of the run: every search beside it
  // finds nothing.
  bool noTexts() const;

 private:
  friend class DrawingTexts;
  std::vector<LabelReach> pieces_;
};

// A label on a leader (a MULTILEADER's text, a LEADER's annotation): it
// labels the run its arrow touches, before any plain text near that run.
struct LeaderLabel {
  std::vector<geom::Point3d> arrows;  // in plan
  // The leader's layer, and its annotation text's when that is another:
  // a leader labels only runs of the services of those layers, as a text
  // does.
  std::vector<std::wstring> layers;
  std::wstring text;                  // its first line, as size texts are read
  std::wstring pipeLabel;             // the pipe label the text gives; empty when none
  // For a text written as a size that gives no label (IsUnusableSizeText):
  // the leader's layer and handle ("图层… 句柄…"), to name it; else empty.
  std::wstring unusable;
};

// For each run (source places), the leader whose arrow touches it: each
// arrow goes to the run nearest to it in plan within reach (of those the
// leader is accepted for); a run touched by several arrows takes the
// nearest. -1 for a run no arrow touches. With takes, an arrow goes only
// to the runs takes allows for its leader.
std::vector<int> LeadersOfRuns(const std::vector<LeaderLabel>& leaders, const std::vector<RunEnds>& runs,
                               const std::vector<double>& bulges, double reach,
                               const std::function<bool(std::size_t leader)>& accept,
                               const std::function<bool(std::size_t leader, std::size_t run)>& takes = {});

// The TEXT entities of the drawing, indexed in plan once for the label
// searches of one conversion.
class DrawingTexts {
 public:
  // The labels on the drawing's leaders; their annotation texts label no
  // run as plain texts.
  const std::vector<LeaderLabel>& leaderLabels() const;
  // Names on the command line the texts and leaders left at their size in
  // another unit when the drawing was scaled to millimetres, which label
  // nothing; nothing when there are none.
  void reportLeftAtOldSize() const;
  DrawingTexts();
  ~DrawingTexts();
  DrawingTexts(const DrawingTexts&) = delete;
  DrawingTexts& operator=(const DrawingTexts&) = delete;
  // The reaches of the pipe label searches beside a run (an arc, bulge not
  // 0, is searched along the arc); the searches below take them in place of
  // the run.
  RunReaches reaches(const geom::Point3d& start, const geom::Point3d& end, double bulge) const;
  std::wstring pipeLabel(const RunReaches& run, const std::wstring& layer) const;
  std::wstring pipeLabelAnyAngle(const RunReaches& run, const std::wstring& layer, geom::Point3d& at) const;
  // where, when given, gets the text's layer and handle ("图层… 句柄…").
  std::wstring unusableSize(const RunReaches& run, const std::wstring& layer, std::wstring* where = nullptr) const;
  // The same label searches without a copy of the label: null when there
  // is none, else the label as the texts hold it, for as long as they are.
  // Like every search here they read only what was read of the drawing when
  // the texts were made, so one thread may search while another writes the
  // drawing; two threads may not search the same texts at once.
  // With take, only the texts it takes (by their places, see textLayer)
  // can give the label.
  using TextFilter = std::function<bool(std::size_t text)>;
  const std::wstring* findPipeLabel(const RunReaches& run, const std::wstring& layer,
                                    const TextFilter* take = nullptr) const;
  // lo and hi get the corners of the text's plan box.
  const std::wstring* findPipeLabelAnyAngle(const RunReaches& run, const std::wstring& layer, geom::Point3d& at,
                                            geom::Point3d* lo = nullptr, geom::Point3d* hi = nullptr,
                                            const TextFilter* take = nullptr) const;
  // How many texts there are: their places are 0 up to this.
  std::size_t textCount() const;
  // The layer and the plan box of a text by its place.
  const std::wstring& textLayer(std::size_t text) const;
  void textBox(std::size_t text, geom::Point3d& lo, geom::Point3d& hi) const;
  // The pipe label of a run: of the "DN" and "de" texts within 300 of it
  // and parallel to it, the nearest; on a tie the "DN" one. An arc (bulge
  // not 0) is searched along the arc. Empty when there is none. A text on
  // the run's own layer (its system) wins over a nearer one of another
  // layer; texts of other layers count only when the own layer has none
  // within reach. TEXT and MTEXT (by its plain text) are read alike.
  std::wstring pipeLabel(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                         const std::wstring& layer = std::wstring()) const;
  // The same label search with texts at any angle to the run (the own
  // layer first); at gets the text's place.
  std::wstring pipeLabelAnyAngle(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                                 const std::wstring& layer, geom::Point3d& at) const;
  // The nearest text within 300 of the run, at any angle, written as a size
  // that gives no label (IsUnusableSizeText); the own layer first.
  std::wstring unusableSize(const geom::Point3d& start, const geom::Point3d& end, double bulge,
                            const std::wstring& layer) const;
  // The nearest text within the half-width that reads as a duct section:
  // the text up to its first blank, and its width and height; the own
  // layer first as for pipes.
  bool ductSection(const geom::Point3d& start, const geom::Point3d& end, double halfWidth, std::wstring& label,
                   double& b, double& h, const std::wstring& layer = std::wstring()) const;
  // The nearest text parallel to the run within the half-width, whatever it
  // says (the own layer first); empty when there is none.
  std::wstring nearestText(const geom::Point3d& start, const geom::Point3d& end, double halfWidth,
                           const std::wstring& layer = std::wstring()) const;

 private:
  std::unique_ptr<LabelIndex> index_;
};

// The points a label search walks along a run: its two ends, or for an
// arc the ends of 32 pieces along the arc.
PointList LabelSearchPoints(const geom::Point3d& start, const geom::Point3d& end, double bulge);

// A duct section text read from its start: "800x400" (also with X, × or
// *) gives B 800 and H 400; a round size "Φ400" or "D400" gives B = H =
// 400. Whatever follows the size ends it ("1000x400(H)", "Φ630h=3.2");
// end, when given, gets the size's end. False for a text that does not
// begin with a size.
bool ParseSectionText(const std::wstring& text, double& b, double& h, std::size_t* end = nullptr);
// True for a round section text ("Φ250", "φ250", "D250").
bool IsRoundSectionText(const std::wstring& text);
