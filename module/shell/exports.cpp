// The functions the suite's other modules call by name (see exports.h).
#include "module/shell/exports.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "module/model/draw_engine.h"
#include "module/model/picking.h"
#include "module/model/vertical_gj.h"
#include "module/toolkit/command_strings.h"
#include "module/model/seams.h"
#include "module/toolkit/open_project.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/window_lib.h"
#include "module/toolkit/collect.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/layers.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/editor/document.h"
#include "platform/editor/hostcmd.h"
#include "platform/editor/selection.h"
#include "platform/editor/status.h"
#include "platform/editor/sysvars.h"
#include "platform/os/os.h"
#include "platform/ui/wnd.h"

namespace {

// Text of the system code page as wide text; null stays empty.
std::wstring wideOf(const char* text) { return text ? os::fromCodePage(text) : std::wstring(); }
// A null wide pointer becomes empty text, as with the narrow overload; other text is taken
// unchanged.
std::wstring wideOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Posts a key-down with the given key code to the drawing view and answers 1 when the post went
// through, 0 when there is no drawing view or the post failed.
int postKeyToDrawingView(unsigned key) {
  ui::Wnd* view = ui::drawingView();
  if (!view) return 0;
  return ui::PostMessage(view->GetSafeHwnd(), ui::wm::KeyDown, key, 0) ? 1 : 0;
}

// Answers 1 only when a main frame exists and it was brought to the foreground.
int showMainFrame() {
  ui::Wnd* frame = ui::mainFrame();
  return frame && frame->SetForegroundWindow() ? 1 : 0;
}

void focusMainFrame() {
  if (ui::Wnd* frame = ui::mainFrame()) frame->SetFocus();
}

// The text is queued to the current document, not run at once; with no current document nothing is
// queued and 0 is answered.
int queueText(const std::wstring& text) {
  ed::Document* doc = ed::curDoc();
  if (!doc) return 0;
  return ed::docManager().sendStringToExecute(doc, text, true, false, true) ? 1 : 0;
}

// Copies text (units of CharT) into the caller's buffer of capacity units;
// answers the length of the whole text.
template <typename CharT>
int copyOut(const std::basic_string<CharT>& text, CharT* buffer, int capacity) {
  // A null buffer or a capacity of 0 or less writes nothing, so a caller can ask for the length
  // first. Otherwise at most capacity-1 units are copied and always terminated: text of 10 units
  // into capacity 4 copies 3, puts the terminator at buffer[3] and answers 10, so an answer of
  // capacity or more means the text was cut.
  if (buffer && capacity > 0) {
    const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(capacity) - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = CharT(0);
  }
  return int(text.size());
}

// The exports that work on the project's components and tables: without a
// project they do nothing and say so in one line.
bool projectOpenFor(const wchar_t* exportName) {
  // The message names the export that was refused, so each _A and _W variant passes its own name.
  if (ProjectIsOpen()) return true;
  ed::printText(L"\n" + NoProjectMessage(exportName) + L"\n");
  return false;
}

void rebuild(const std::wstring& type, const std::wstring& number, const std::wstring& handles) {
  // An empty type rebuilds every component type, and number and handles are then ignored.
  if (type.empty()) {
    Seams().rebuildAllGjTypes();
    return;
  }
  cad::ObjectIdArray ids;
  StringArray pieces;
  // Handles are colon-separated: "1A:2B::" gives two lookups, the empty pieces are skipped and
  // handles that resolve to no object are dropped. Without a working database ids stays empty, but
  // the rebuild by type still runs.
  SplitToArray(handles, L":", pieces);
  if (cad::Database* db = cad::workingDatabase()) {
    for (const std::wstring& piece : pieces) {
      if (piece.empty()) continue;
      cad::ObjectId id = db->getObjectId(piece);
      if (!id.isNull()) ids.push_back(id);
    }
  }
  Seams().rebuildGjByType(type, number, ids);
}

void rotatePickedGjs() {
  cad::ObjectIdArray ids;
  // Picks repeat until the user cancels; each pick's components are added, including those of the
  // pick that ended in cancel, since the insert comes before the break.
  for (;;) {
    cad::ObjectIdArray gjIds, sameIds, layerIds;
    geom::Point3d at;
    const int rc = PickGj(L"", gjIds, sameIds, layerIds, at, L"", false);
    ids.insert(ids.end(), gjIds.begin(), gjIds.end());
    if (rc == ed::kCancel) break;
  }
  if (!ids.empty()) {
    ed::SelSet ss = 0;
    IdsToSS(ids, ss);
    // The reactor goes in before ROTATE starts so the wait can see that command end, and comes out
    // whether or not ROTATE started normally.
    InstallEditorReactor(L"ROTATE");
    if (ed::command({L"ROTATE", ed::CmdArg::selection(ss), L""}) == ed::kNormal) WaitForWatchedCommand(L"ROTATE");
    RemoveEditorReactor();
    ed::ssFree(ss);
  }
  // Runs after the rotate, and also when nothing was picked.
  HighlightEntities(ids, 0);
}

// The library layers ("图层" lines) of the component types.
StringArray libraryLayersOf(const StringArray& types) {
  StringArray layers;
  tablelib::Table table(GjLibraryPath());
  if (!table) return layers;
  // The whole library table is scanned; every row whose 构件名称 is one of the types adds its
  // non-empty 图层 lines, so a layer listed by two rows appears twice. No table gives no layers.
  for (tablelib::First(table); !tablelib::Eof(table); tablelib::Next(table)) {
    if (TStrsIndexOf(types, tablelib::FieldAsString(table, L"构件名称")) < 0) continue;
    StringArray lines;
    SplitLines(tablelib::FieldAsString(table, L"图层"), lines);
    for (const std::wstring& l : lines)
      if (!l.empty()) layers.push_back(l);
  }
  return layers;
}

void showGjs(const std::wstring& text) {
  StringArray lines, types, handles;
  SplitLines(text, lines);
  // Each line reads "type:h1,h2,..."; lines without a colon are skipped and pieces after the
  // second are ignored. "梁:1a,2B" adds type 梁 once and handles 1A and 2B, upper-cased so that case
  // does not matter in the match below.
  for (const std::wstring& line : lines) {
    StringArray pieces;
    SplitToArray(line, L":", pieces);
    if (pieces.size() < 2) continue;
    if (TStrsIndexOf(types, pieces[0]) < 0) types.push_back(pieces[0]);
    StringArray hs;
    SplitToArray(pieces[1], L",", hs);
    for (const std::wstring& h : hs) handles.push_back(os::toUpper(h));
  }
  const StringArray layers = libraryLayersOf(types);
  cad::Database* db = cad::workingDatabase();

  StringArray drawingLayers;
  GetLayerNames(drawingLayers, db);
  // Turns on the drawing's layers that are library layers of these types, leaving alone any whose
  // name holds 轴网.
  for (const std::wstring& name : drawingLayers)
    if (name.find(L"轴网") == std::wstring::npos && TStrsIndexOf(layers, name) >= 0) SetLayerOff(name, false, db);

  cad::ObjectIdArray candidates, selected;
  if (!layers.empty()) {
    std::wstring layerList;
    JoinArray(layers, L",", layerList);
    // Without library layers there are no candidates, so nothing is selected or zoomed to.
    CollectIdsByLayerAndNumber(layerList, L"", candidates, db);
  }
  for (cad::ObjectId id : candidates) {
    std::wstring number;
    StringArray attrs;
    GetGjNumberAndAttrs(id, number, attrs);
    // A candidate is chosen when its first attribute, upper-cased, is one of the given handles.
    if (!attrs.empty() && TStrsIndexOf(handles, os::toUpper(attrs[0])) >= 0) selected.push_back(id);
  }

  // The box of what can be read (entities on locked layers count too).
  cad::Extents3d box;
  // The box grows in x and y only; its z values come from the first readable extents.
  for (cad::ObjectId id : selected) {
    cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
    cad::Extents3d ext;
    if (!ent || ent->getGeomExtents(ext) != cad::Status::Ok || !ext.isValid()) continue;
    if (!box.isValid()) {
      box = ext;
    } else {
      box.minPoint.x = std::min(box.minPoint.x, ext.minPoint.x);
      box.minPoint.y = std::min(box.minPoint.y, ext.minPoint.y);
      box.maxPoint.x = std::max(box.maxPoint.x, ext.maxPoint.x);
      box.maxPoint.y = std::max(box.maxPoint.y, ext.maxPoint.y);
    }
  }
  if (box.isValid()) {
    geom::Point3d& lo = box.minPoint;
    geom::Point3d& hi = box.maxPoint;
    // A margin of 300 drawing units on each side: x from 0 to 1000 becomes -300 to 1300.
    lo.x -= 300, lo.y -= 300, hi.x += 300, hi.y += 300;
    wchar_t zoom[256];
    std::swprintf(zoom, 256, L"zoom\nw\n%f,%f,%f\n%f,%f,%f\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    QueueLispCommand(zoom);  // sets CMDECHO 0
  }

  // With nothing selected a null set is handed to ssSetFirst, and only a real set is freed.
  ed::SelSet ss = 0;
  if (!selected.empty()) IdsToSS(selected, ss);
  ed::ssSetFirst(ss);
  if (ss) ed::ssFree(ss);
}

}  // namespace

extern "C" {

// Each _A/_W pair shares one body; the variants differ only where text passes in or out.
int ZebKivArx_CadEnter_A() { return postKeyToDrawingView(13); }
int ZebKivArx_CadEnter_W() { return postKeyToDrawingView(13); }
int ZebKivArx_CadCancel_A() { return postKeyToDrawingView(3); }
int ZebKivArx_CadCancel_W() { return postKeyToDrawingView(3); }
int ZebKivArx_ShowWindow_A() { return showMainFrame(); }
int ZebKivArx_ShowWindow_W() { return showMainFrame(); }
void ZebKivArx_CadSetFocus_A() { focusMainFrame(); }
void ZebKivArx_CadSetFocus_W() { focusMainFrame(); }

// Unlike the wide variant this one answers nothing; null text queues nothing.
void ZebKivArx_sendStringToExecute_A(const char* text) {
  if (text) queueText(wideOf(text));
}
int ZebKivArx_sendStringToExecute_W(const wchar_t* text) { return text ? queueText(text) : 0; }

unsigned char ZebKivArx_IsCmdRun_A() { return IsAcadBusy() ? 1 : 0; }
unsigned char ZebKivArx_IsCmdRun_W() { return IsAcadBusy() ? 1 : 0; }

int ZebKivArx_GetCmdText_A(char* buffer, int capacity) {
  std::wstring text;
  GetCmdLineText(text);
  // The narrow variant converts to the code page before copying, so its answer counts code-page
  // units, not wide characters.
  return copyOut(os::toCodePage(text), buffer, capacity);
}
int ZebKivArx_GetCmdText_W(wchar_t* buffer, int capacity) {
  std::wstring text;
  GetCmdLineText(text);
  return copyOut(text, buffer, capacity);
}

void ZebKivArx_Rebuild_A(const char* type, const char* number, const char* handles) {
  if (projectOpenFor(L"ZebKivArx_Rebuild_A")) rebuild(wideOf(type), wideOf(number), wideOf(handles));
}
void ZebKivArx_Rebuild_W(const wchar_t* type, const wchar_t* number, const wchar_t* handles) {
  if (projectOpenFor(L"ZebKivArx_Rebuild_W")) rebuild(wideOf(type), wideOf(number), wideOf(handles));
}

// The narrow variant forwards to the wide one, so a missing project is reported under the _W name.
int ZebKivArx_CreateVerticalGj_A(int where) { return ZebKivArx_CreateVerticalGj_W(where); }
int ZebKivArx_CreateVerticalGj_W(int where) {
  if (!projectOpenFor(L"ZebKivArx_CreateVerticalGj_W")) return 0;
  // The answer reflects the linear run as it stood before this call, not after CreateVerticalGj.
  const bool inProgress = g_linearRun.active && !g_linearRun.points.empty();
  CreateVerticalGj(where);
  return inProgress ? 1 : 0;
}

unsigned char ZebKivArx_PickupElev_A(double* elevation) { return ZebKivArx_PickupElev_W(elevation); }
unsigned char ZebKivArx_PickupElev_W(double* elevation) {
  if (!projectOpenFor(L"ZebKivArx_PickupElev_W")) return 0;
  // The elevation is in and out: its value is the starting value (0 for a null pointer) and it is
  // overwritten only when the pick succeeded.
  double value = elevation ? *elevation : 0;
  if (!PickupElev(value)) return 0;
  if (elevation) *elevation = value;
  return 1;
}

void ZebKivArx_GjRotate_A() {
  if (projectOpenFor(L"ZebKivArx_GjRotate_A")) rotatePickedGjs();
}
void ZebKivArx_GjRotate_W() {
  if (projectOpenFor(L"ZebKivArx_GjRotate_W")) rotatePickedGjs();
}

// The second and fourth arguments are accepted and ignored.
int ZebKivArx_GraphicSystem_A(int w1, int, int w3, int, int w5) { return winlib::GjPicture_A(w1, w3, w5); }
int ZebKivArx_GraphicSystem_W(int w1, int, int w3, int, int w5) { return winlib::GjPicture_W(w1, w3, w5); }

void ZebKivArx_DispEnt_A(const char* text) {
  if (projectOpenFor(L"ZebKivArx_DispEnt_A")) showGjs(wideOf(text));
}
// Null text becomes empty text, which selects nothing and skips the zoom.
void ZebKivArx_DispEnt_W(const wchar_t* text) {
  if (projectOpenFor(L"ZebKivArx_DispEnt_W")) showGjs(wideOf(text));
}

}  // extern "C"
