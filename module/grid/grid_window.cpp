// The grid window: construction and defaults, creation or subclassing, the
// grid font and the sizes derived from it, the geometry that maps rows and
// columns to pixels, scroll bars and scrolling, the mouse wheel, sizing to
// content, notifications to the owner, and destruction.
#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "module/grid/grid_ctrl.h"
#include "module/grid/inplace_editors.h"
#include "platform/os/number_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/script_cell.h"

namespace {

// Re-entry guard of the size handler, shared by every grid.
bool g_inGridSize = false;

// System colours cached in sysColours, in the order OnSysColorChange reads them: cell text, cell
// background, heading face and outer shadow.
constexpr int kSysColourIndex[4] = {ui::color::WindowText, ui::color::Window, ui::color::BtnFace,
                                    ui::color::BtnShadow};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

bool CGridCtrl::RegisterWindowClass() {
  // The class is registered only once; later grids find it and return true.
  if (ui::GetClassInfo(kClassName)) return true;
  ui::WindowClass wc;
  wc.name = kClassName;
  wc.style = ui::cs::VRedraw | ui::cs::HRedraw | ui::cs::DblClks;
  wc.cursor = ui::idc::Arrow;
  // The class background follows the platform's convention of a system colour index plus one.
  wc.background = ui::color::BtnFace + 1;
  return ui::RegisterWindowClass(wc);
}

int CGridCtrl::ReadWheelLines() {
  auto text = ui::registryValue(ui::hkey::CurrentUser, L"Control Panel\\Desktop", L"WheelScrollLines");
  // The value is read as text of at most 256 bytes.
  if (!text || text->size() * sizeof(wchar_t) > 256 * sizeof(wchar_t) || text->size() >= 256) return 3;
  // Converted as an unsigned 32-bit number, so "-1" reads as -1: a page per notch.
  const long long v = os::wholeFromText(*text).value_or(3);
  // Unparsable text reads as 3. The cast through 32 bits makes "4294967295" and "-1" both come out
  // as -1, the page-per-notch value that OnMouseWheel checks.
  return static_cast<int>(static_cast<std::uint32_t>(v));
}

CGridCtrl::CGridCtrl() {
  RegisterWindowClass();
  // OLE is started only if no one has started it yet; oleStarted records this, so that only this
  // grid's destructor shuts it down.
  if (!ui::oleInitialized()) {
    if (ui::OleInitialize()) {
      oleStarted = true;
    } else {
      ui::AfxMessageBox(L"OLE initialization failed. Make sure that the OLE libraries are the correct version",
                        ui::mb::Ok);
    }
  }
  // The snapshot is taken before the colours below are set, so OnSysColorChange can tell which
  // colours still follow the system.
  readSysColours();
  cellTextColour = ui::GetSysColor(ui::color::WindowText);
  cellBackColour = ui::GetSysColor(ui::color::Window);
  outerBackColour = ui::GetSysColor(ui::color::BtnShadow);
  fixedTextColour = ui::GetSysColor(ui::color::WindowText);
  fixedBackColour = ui::GetSysColor(ui::color::BtnFace);
  wheelLines = ReadWheelLines();
  // The default font is the system's message font.
  defaultFont = ui::GetNonClientMetrics().lfMessageFont;
  SetRowCount(0);
  SetColumnCount(0);
  SetFixedRowCount(0);
  SetFixedColumnCount(0);
  selectedCells.clear();
  keptSelection.clear();
}

CGridCtrl::~CGridCtrl() {
  DeleteAllCells();
  // The drop target is revoked only if it was registered.
  if (dropTarget.registered()) dropTarget.Revoke();
  titleTip.DestroyWindow();
  if (windowExists(this)) DestroyWindow();
  gridFont.DeleteObject();
  // OLE is shut down only by the grid that started it.
  if (oleStarted) ui::OleUninitialize();
  dropLists.clear();
}

void CGridCtrl::readSysColours() {
  for (int i = 0; i < 4; ++i) sysColours[i] = ui::GetSysColor(kSysColourIndex[i]);
}

bool CGridCtrl::Create(const ui::Rect& rect, ui::Wnd* parent) {
  const unsigned style = ui::ws::Child | ui::ws::Visible | ui::ws::Border | ui::ws::TabStop;
  if (!CreateEx(ui::ws_ex::ClientEdge, kClassName, L"", style, rect, parent, GRID_CONTROL_ID)) return false;
  // The window layer leaves this to the object for windows it creates.
  PreSubclassWindow();
  if (!dropTarget.registered()) dropTarget.Register(this);
  if (titleTipsEnabled) titleTip.Create(this);
  // PreSubclassWindow has already set the font, and through it the default sizes. The size lists
  // are then replaced, so every existing row and column takes those defaults.
  rowHeights.assign(rowCount, defaultRowHeight);
  columnWidths.assign(columnCount, defaultColumnWidth);
  UpdateScrollBars();
  return true;
}

void CGridCtrl::PreSubclassWindow() {
  ui::Wnd::PreSubclassWindow();
  ui::Font temp;
  temp.CreateFontIndirect(&defaultFont);
  // The SetFont message goes through WindowProc, which copies the font into gridFont via
  // applyFont; that is why the temporary font can be deleted right after.
  SendMessage(ui::wm::SetFont, ui::ToWParam(&temp), 0);
  temp.DeleteObject();
  UpdateScrollBars();
}

// The font of the grid: every cell takes it, and the margin and default sizes
// follow from its metrics.
void CGridCtrl::applyFont(const ui::LogFont& lf) {
  defaultFont = lf;
  for (auto& row : rows) {
    for (auto& cell : row) {
      // Every existing cell's font is replaced by the grid font.
      if (cell) cell->font = lf;
    }
  }
  gridFont.DeleteObject();
  gridFont.CreateFontIndirect(&defaultFont);
  // Without a DC, the margin and default sizes keep their earlier values.
  if (ui::DC* dc = GetDC()) {
    ui::Font* old = dc->SelectObject(&gridFont);
    ui::TextMetric tm;
    dc->GetTextMetrics(&tm);
    // The cell margin is the width of one space in the grid font.
    cellMargin = dc->GetTextExtent(L" ").cx;
    dc->SelectObject(old);
    ReleaseDC(dc);
    // With a text height of 16, no external leading and a margin of 4, new rows default to 16 + 0
    // + 8 = 24 pixels. Rows and columns that already exist keep their sizes.
    defaultRowHeight = tm.tmHeight + tm.tmExternalLeading + 2 * cellMargin;
    // Default columns hold twelve average characters: with an average width of 7 and a margin of
    // 4, that is 84 + 8 = 92 pixels.
    defaultColumnWidth = 12 * tm.tmAveCharWidth + 2 * cellMargin;
  }
  if (windowExists(this)) Invalidate();
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

ui::LResult CGridCtrl::NotifyParent(int row, int col, int code) {
  if (!windowExists(this)) return 0;
  // The owner is preferred and the parent is the fallback; without either, or without a window,
  // nothing is sent and 0 is returned.
  ui::Wnd* target = GetOwner();
  if (!target) target = GetParent();
  if (!target || !windowExists(target)) return 0;
  GridNotify n;
  n.hdr.hwndFrom = GetSafeHwnd();
  n.hdr.idFrom = unsigned(GetDlgCtrlID());
  n.hdr.code = code;
  n.row = row;
  n.col = col;
  // The owner's reply to the notification is returned unchanged.
  return target->SendMessage(ui::wm::Notify, ui::WParam(GetDlgCtrlID()), ui::ToLParam(&n));
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

int CGridCtrl::GetScrollPosition(int bar) const {
  // Without a window, the position is 0.
  if (!windowExists(this)) return 0;
  return GetScrollPos(bar);
}

CCellID CGridCtrl::FirstVisibleCell() const {
  CCellID id(fixedRowCount, fixedColumnCount);
  // Any position inside a row or column hides it whole: the grid scrolls in
  // whole rows and columns.
  const int hp = GetScrollPosition(ui::sb::Horz);
  if (hp > 0) {
    // With no fixed columns, 64-pixel columns and a position of 100: column 0 (64) and the partly
    // hidden column 1 are both skipped, so column 2 comes first. The walk never goes past the last
    // column.
    int sum = 0;
    while (id.col < columnCount - 1 && sum < hp) sum += GetColumnWidth(id.col++);
  }
  const int vp = GetScrollPosition(ui::sb::Vert);
  if (vp > 0) {
    int sum = 0;
    while (id.row < rowCount - 1 && sum < vp) sum += GetRowHeight(id.row++);
  }
  return id;
}

CCellID CGridCtrl::CellFromPoint(ui::Point p, bool allowFixed) const {
  CCellID id;
  const CCellID first = FirstVisibleCell();
  const int fixedW = FixedColumnsWidth();
  const int fixedH = FixedRowsHeight();

  // Points left of or above the window give -1.
  if (p.x < 0) {
    id.col = -1;
  } else if (p.x < fixedW) {
    id.col = -1;
    if (allowFixed) {
      int x = 0;
      for (int c = 0; c < fixedColumnCount; ++c) {
        x += GetColumnWidth(c);
        // A point on a boundary belongs to the column after it: with a first column 50 wide, x =
        // 49 is column 0 and x = 50 is column 1.
        if (x > p.x) { id.col = c; break; }
      }
    }
  } else {
    int x = fixedW;
    // Movable columns are counted from the first visible one, so the result depends on the scroll
    // position.
    int c = first.col;
    for (; c < columnCount; ++c) {
      x += GetColumnWidth(c);
      if (x > p.x) break;
    }
    // A point right of the last column gives -1.
    id.col = c < columnCount ? c : -1;
  }

  if (p.y < 0) {
    id.row = -1;
  } else if (p.y < fixedH) {
    id.row = -1;
    if (allowFixed) {
      int y = 0;
      for (int r = 0; r < fixedRowCount; ++r) {
        y += GetRowHeight(r);
        if (y > p.y) { id.row = r; break; }
      }
    }
  } else {
    int y = fixedH;
    int r = first.row;
    for (; r < rowCount; ++r) {
      y += GetRowHeight(r);
      if (y > p.y) break;
    }
    // A point below the last row gives -1.
    id.row = r < rowCount ? r : -1;
  }
  return id;
}

bool CGridCtrl::CellOrigin(int row, int col, ui::Point* out) const {
  if (!IsValidCell(row, col)) return false;
  const CCellID first = FirstVisibleCell();
  // Movable cells scrolled out of view have no origin; fixed cells always have one. Cells right of
  // or below the view still get an origin outside the client area.
  if (col >= fixedColumnCount && col < first.col) return false;
  if (row >= fixedRowCount && row < first.row) return false;
  ui::Point p;
  if (col < fixedColumnCount) {
    for (int c = 0; c < col; ++c) p.x += GetColumnWidth(c);
  } else {
    // Movable cells are placed after the fixed columns, counting only the columns from the first
    // visible one.
    p.x = FixedColumnsWidth();
    for (int c = first.col; c < col; ++c) p.x += GetColumnWidth(c);
  }
  if (row < fixedRowCount) {
    for (int r = 0; r < row; ++r) p.y += GetRowHeight(r);
  } else {
    p.y = FixedRowsHeight();
    for (int r = first.row; r < row; ++r) p.y += GetRowHeight(r);
  }
  if (out) *out = p;
  return true;
}

bool CGridCtrl::CellRect(int row, int col, ui::Rect* out) const {
  ui::Point o;
  if (!CellOrigin(row, col, &o)) return false;
  // The rectangle is inclusive, so its right edge is origin + width - 1.
  if (out) *out = ui::Rect(o.x, o.y, o.x + GetColumnWidth(col) - 1, o.y + GetRowHeight(row) - 1);
  return true;
}

bool CGridCtrl::TextRect(int row, int col, ui::Rect* out) const {
  ui::Rect r;
  if (!CellRect(row, col, &r)) return false;
  const CGridCell* cell = GetCell(row, col);
  // The text starts where DrawCell starts it, past the cell's image.
  if (cell && cell->image >= 0 && imageList) r.left += cellMargin + imageList->imageSize().cx + 1;
  if (out) *out = r;
  return true;
}

void CGridCtrl::VisibleRange(CellRange* out, ui::Rect* outEdges) const {
  const ui::Rect client = clientRect();
  const CCellID first = FirstVisibleCell();

  int bottom = FixedRowsHeight();
  int r = first.row;
  for (; r < rowCount; ++r) {
    bottom += GetRowHeight(r);
    // The walk stops at the first row that reaches the client's bottom, so a partly shown last row
    // is included.
    if (bottom >= client.bottom) break;
  }
  // If every row fits, r ends at rowCount and is clamped to the last row. With no rows this gives
  // -1.
  const int lastRow = std::min(r, rowCount - 1);

  int right = FixedColumnsWidth();
  int c = first.col;
  for (; c < columnCount; ++c) {
    right += GetColumnWidth(c);
    if (right >= client.right) break;
  }
  const int lastCol = std::min(c, columnCount - 1);

  if (out) *out = CellRange(first.row, first.col, lastRow, lastCol);
  // The edges are capped at the client area; OnDraw uses them to tell cell space from outer space.
  if (outEdges) *outEdges = ui::Rect(0, 0, std::min(right, client.right), std::min(bottom, client.bottom));
}

void CGridCtrl::FullyVisibleRange(CellRange* out) const {
  CellRange range;
  VisibleRange(&range);
  const ui::Rect client = clientRect();
  ui::Rect cell;
  // The last row is dropped when it runs past the client's bottom. A negative column is measured
  // at column 0.
  if (range.maxRow > 0 && CellRect(range.maxRow, range.minCol < 0 ? 0 : range.minCol, &cell) &&
      cell.bottom > client.bottom)
    --range.maxRow;
  if (range.maxCol > 0 && CellRect(range.minRow < 0 ? 0 : range.minRow, range.maxCol, &cell) &&
      cell.right > client.right)
    --range.maxCol;
  if (out) *out = range;
}

bool CGridCtrl::IsCellVisible(int row, int col) const {
  if (!windowExists(this)) return false;
  const CCellID first = FirstVisibleCell();
  if (row >= fixedRowCount && row < first.row) return false;
  if (col >= fixedColumnCount && col < first.col) return false;
  ui::Point o;
  if (!CellOrigin(row, col, &o)) return false;
  const ui::Rect client = clientRect();
  // Only the origin is checked, so a cell that is partly shown counts as visible.
  return o.x < client.right && o.y < client.bottom;
}

void CGridCtrl::EnsureCellVisible(int row, int col) {
  if (!IsValidCell(row, col)) return;
  CellRange range;
  VisibleRange(&range);
  const ui::WParam lineRight = ui::sb::LineRight, lineLeft = ui::sb::LineLeft;
  const ui::WParam lineDown = ui::sb::LineDown, lineUp = ui::sb::LineUp;
  if (col >= fixedColumnCount) {
    // Each line scroll moves by one row or column, so the view scrolls once per index between the
    // cell and the visible edge.
    for (int c = range.maxCol; c < col; ++c) SendMessage(ui::wm::HScroll, lineRight, 0);
    for (int c = range.minCol; c > col; --c) SendMessage(ui::wm::HScroll, lineLeft, 0);
  }
  if (row >= fixedRowCount) {
    for (int r = range.maxRow; r < row; ++r) SendMessage(ui::wm::VScroll, lineDown, 0);
    for (int r = range.minRow; r > row; --r) SendMessage(ui::wm::VScroll, lineUp, 0);
  }
  ui::Rect cell;
  const ui::Rect client = clientRect();
  if (CellRect(row, col, &cell)) {
    // A cell still partly cut off on the right or bottom gets one more line scroll.
    if (cell.right > client.right) SendMessage(ui::wm::HScroll, lineRight, 0);
    if (cell.bottom > client.bottom) SendMessage(ui::wm::VScroll, lineDown, 0);
  }
}

bool CGridCtrl::IsOverColumnBorder(ui::Point p) const {
  // Column borders can be grabbed only in the heading rows.
  if (p.y >= FixedRowsHeight()) return false;
  const CCellID id = CellFromPoint(p, true);
  ui::Point o;
  if (!CellOrigin(id.row, id.col, &o)) return false;
  // The left edge of a column is the border of the column before it, so column 0 has no left grip;
  // its right edge counts as well.
  if (p.x - o.x <= borderGrip && id.col != 0) return true;
  return o.x + GetColumnWidth(id.col) - p.x <= borderGrip;
}

bool CGridCtrl::IsOverRowBorder(ui::Point p) const {
  if (p.x >= FixedColumnsWidth()) return false;
  const CCellID id = CellFromPoint(p, true);
  ui::Point o;
  if (!CellOrigin(id.row, id.col, &o)) return false;
  // Row borders work the same way in the heading columns; row 0 has no top grip.
  if (p.y - o.y <= borderGrip && id.row != 0) return true;
  return o.y + GetRowHeight(id.row) - p.y <= borderGrip;
}

// ---------------------------------------------------------------------------
// Scroll bars and scrolling
// ---------------------------------------------------------------------------

void CGridCtrl::SetScrollPosition(int position, int bar) {
  if (!windowExists(this)) return;
  SetScrollPos(bar, position, true);
}

void CGridCtrl::UpdateScrollBars() {
  if (!redrawEnabled || !windowExists(this)) return;
  ui::Rect client = clientRect();
  const int fixedW = FixedColumnsWidth();
  const int fixedH = FixedRowsHeight();
  ui::Rect area(fixedW, fixedH, client.right, client.bottom);
  // With no movable area, the bars are left unchanged.
  if (area.IsRectEmpty()) return;
  CellRange visible;
  FullyVisibleRange(&visible);
  if (!IsValidRange(visible)) return;

  ui::ScrollInfo si;
  si.fMask = ui::sif::Page;
  // One page is the movable part of the client area.
  si.nPage = unsigned(std::max(0, client.Width() - fixedW));
  SetScrollInfo(ui::sb::Horz, &si, false);
  si.nPage = unsigned(std::max(0, client.Height() - fixedH));
  SetScrollInfo(ui::sb::Vert, &si, false);

  const int movableH = TotalHeight() - fixedH;
  const int movableW = TotalWidth() - fixedW;
  // If the movable rows are 500 pixels tall and 300 pixels are shown, the range is 0..499. Content
  // that fits gives a maximum of 0.
  vertScrollMax = client.Height() - fixedH < movableH ? movableH - 1 : 0;
  horzScrollMax = client.Width() - fixedW < movableW ? movableW - 1 : 0;
  SetScrollRange(ui::sb::Vert, 0, vertScrollMax, true);
  SetScrollRange(ui::sb::Horz, 0, horzScrollMax, true);
}

void CGridCtrl::hideTitleTip() {
  if (titleTip.GetSafeHwnd()) titleTip.Hide();
}

void CGridCtrl::takeFocus() {
  if (ui::Wnd::GetFocus() != this) SetFocus();
}

void CGridCtrl::OnHScroll(unsigned code, unsigned pos, ui::ScrollBar*) { handleScroll(true, code, pos); }

void CGridCtrl::OnVScroll(unsigned code, unsigned pos, ui::ScrollBar*) { handleScroll(false, code, pos); }

bool CGridCtrl::handleScroll(bool horizontal, unsigned code, unsigned pos) {
  if (!windowExists(this)) return false;
  // Scrolling takes the focus (which ends an in-place edit) and hides the tip.
  takeFocus();
  hideTitleTip();

  const int bar = horizontal ? ui::sb::Horz : ui::sb::Vert;
  const int p = GetScrollPos(bar);
  const int scrollMax = horizontal ? horzScrollMax : vertScrollMax;
  const ui::Rect client = clientRect();
  const int fixedExtent = horizontal ? FixedColumnsWidth() : FixedRowsHeight();
  const int clientExtent = horizontal ? client.right : client.bottom;
  const CCellID first = FirstVisibleCell();
  const int firstIndex = horizontal ? first.col : first.row;
  const int fixedCount = horizontal ? fixedColumnCount : fixedRowCount;
  auto sizeOf = [&](int i) { return horizontal ? GetColumnWidth(i) : GetRowHeight(i); };
  // The movable area (right of the fixed columns / below the fixed rows).
  ui::Rect movable = horizontal ? ui::Rect(fixedExtent, 0, client.right, client.bottom)
                                : ui::Rect(0, fixedExtent, client.right, client.bottom);

  switch (code) {
    case ui::sb::LineUp: {  // also LineLeft
      // Scrolling up needs a hidden movable row or column. The position drops by the size of the
      // one just before the first visible, and only the newly exposed strip next to the headings
      // is repainted.
      if (p > 0 && firstIndex > fixedCount) {
        const int w = sizeOf(firstIndex - 1);
        SetScrollPos(bar, std::max(0, p - w));
        if (horizontal) {
          ScrollWindow(w, 0, &movable);
          ui::Rect strip(fixedExtent, 0, fixedExtent + w, client.bottom);
          InvalidateRect(&strip);
        } else {
          ScrollWindow(0, w, &movable);
          ui::Rect strip(0, fixedExtent, client.right, fixedExtent + w);
          InvalidateRect(&strip);
        }
      }
      break;
    }
    case ui::sb::LineDown: {  // also LineRight
      if (p < scrollMax) {
        // Scrolling down moves by the size of the first visible row or column. If the position
        // does not change, nothing is moved.
        const int w = sizeOf(firstIndex);
        SetScrollPos(bar, p + w);
        if (GetScrollPos(bar) != p) {
          if (horizontal) {
            ui::Rect area(fixedExtent + w, 0, client.right, client.bottom);
            // The area moved starts past the row or column that leaves, and the strip freed at the
            // far edge is repainted.
            ScrollWindow(-w, 0, &area);
            ui::Rect strip(client.right - w, 0, client.right, client.bottom);
            InvalidateRect(&strip);
          } else {
            ui::Rect area(0, fixedExtent + w, client.right, client.bottom);
            ScrollWindow(0, -w, &area);
            ui::Rect strip(0, client.bottom - w, client.right, client.bottom);
            InvalidateRect(&strip);
          }
        }
      }
      break;
    }
    case ui::sb::PageUp:
      if (p > 0) {
        // A page is the movable client extent; the position is clamped to 0 here and to scrollMax
        // below, and the whole movable area is repainted.
        SetScrollPos(bar, std::max(0, p - (clientExtent - fixedExtent)));
        InvalidateRect(&movable);
      }
      break;
    case ui::sb::PageDown:
      if (p < scrollMax) {
        SetScrollPos(bar, std::min(scrollMax, p + clientExtent - fixedExtent));
        InvalidateRect(&movable);
      }
      break;
    case ui::sb::ThumbPosition:
    case ui::sb::ThumbTrack: {
      SetScrollPos(bar, int(pos));
      // Because the grid scrolls in whole rows and columns, a thumb move inside one row or column
      // changes nothing on screen and causes no repaint.
      if (!(FirstVisibleCell() == first)) InvalidateRect(&movable);
      break;
    }
    case ui::sb::Top:
      if (p > 0) {
        SetScrollPos(bar, 0);
        // Jumps to either end repaint the whole window.
        Invalidate();
      }
      break;
    case ui::sb::Bottom:
      if (p < scrollMax) {
        SetScrollPos(bar, scrollMax);
        Invalidate();
      }
      break;
    default:
      break;
  }
  return true;
}

bool CGridCtrl::OnMouseWheel(unsigned flags, int delta, ui::Point screenPoint) {
  if (wheelLines == -1) {
    // One notch is 120 units of delta, and a positive delta scrolls up. With a page per notch, two
    // notches up post two PageUp messages.
    const int n = delta / 120;
    for (int i = 0; i < n; ++i) PostMessage(ui::wm::VScroll, ui::sb::PageUp, 0);
    for (int i = 0; i < -n; ++i) PostMessage(ui::wm::VScroll, ui::sb::PageDown, 0);
  } else {
    // With 3 lines a notch, a delta of 240 posts 6 LineUp messages, and -120 posts 3 LineDown.
    // They are posted, so they run after this handler returns.
    const int n = wheelLines * delta / 120;
    for (int i = 0; i < n; ++i) PostMessage(ui::wm::VScroll, ui::sb::LineUp, 0);
    for (int i = 0; i < -n; ++i) PostMessage(ui::wm::VScroll, ui::sb::LineDown, 0);
  }
  Default();
  return true;
}

void CGridCtrl::OnSize(unsigned type, int cx, int cy) {
  // A size message that arrives while one is being handled, for any grid, is dropped.
  if (g_inGridSize) return;
  g_inGridSize = true;
  if (windowExists(this)) {
    takeFocus();
    Default();
    UpdateScrollBars();
  }
  g_inGridSize = false;
}

void CGridCtrl::OnSysColorChange() {
  Default();
  // Colours still taken from the system follow it; colours the caller chose stay.
  const ui::Color oldText = sysColours[0], oldWindow = sysColours[1], oldFace = sysColours[2],
                  oldShadow = sysColours[3];
  // Each colour is compared with the system value it was taken from. A colour the caller set, such
  // as a red cell background, does not match and is kept.
  if (cellTextColour == oldText) cellTextColour = ui::GetSysColor(ui::color::WindowText);
  if (cellBackColour == oldWindow) cellBackColour = ui::GetSysColor(ui::color::Window);
  if (outerBackColour == oldShadow) outerBackColour = ui::GetSysColor(ui::color::BtnShadow);
  if (fixedTextColour == oldText) fixedTextColour = ui::GetSysColor(ui::color::WindowText);
  if (fixedBackColour == oldFace) fixedBackColour = ui::GetSysColor(ui::color::BtnFace);
  // The snapshot is refreshed only after the comparisons, which need the old values.
  readSysColours();
}

// ---------------------------------------------------------------------------
// Sizing to content
// ---------------------------------------------------------------------------

ui::Size CGridCtrl::GetCellExtent(int row, int col, ui::DC* dc) {
  ui::LogFont lf = *GetItemFont(row, col);
  // Fixed cells are measured in semi-bold.
  if (isFixed(row, col)) lf.lfWeight = ui::fw::SemiBold;
  ui::Font font;
  font.CreateFontIndirect(&lf);
  ui::Font* old = dc->SelectObject(&font);
  ui::Size size = dc->GetTextExtent(GetItemText(row, col));
  dc->SelectObject(old);
  // Text 40×16 pixels with a margin of 4 needs 56×24.
  size.cx += 4 * cellMargin;
  size.cy += 2 * cellMargin;
  const CGridCell* cell = GetCell(row, col);
  if (imageList && cell && cell->image >= 0) {
    const ui::Size img = imageList->imageSize();
    size.cx += img.cx;
    // An image adds its width, and the cell is at least as tall as the image.
    size.cy = std::max(size.cy, img.cy);
  }
  return size;
}

bool CGridCtrl::AutoSizeColumn(int col) {
  if (col < 0 || col >= columnCount) return false;
  ui::DC* dc = GetDC();
  if (!dc) return false;
  int width = 0;
  // Every row counts, fixed ones too; with no rows the width becomes 0.
  for (int r = 0; r < rowCount; ++r) width = std::max(width, int(GetCellExtent(r, col, dc).cx));
  ReleaseDC(dc);
  columnWidths[col] = width;
  UpdateScrollBars();
  return true;
}

bool CGridCtrl::AutoSizeRow(int row) {
  if (row < 0 || row >= rowCount) return false;
  ui::DC* dc = GetDC();
  if (!dc) return false;
  int height = 0;
  for (int c = 0; c < columnCount; ++c) height = std::max(height, int(GetCellExtent(row, c, dc).cy));
  ReleaseDC(dc);
  // The row becomes as tall as its tallest cell.
  rowHeights[row] = height;
  UpdateScrollBars();
  return true;
}

void CGridCtrl::AutoSize() {
  ui::DC* dc = GetDC();
  if (!dc) return;
  // Every size starts at 0 and grows to the largest cell extent in its column or row.
  std::fill(columnWidths.begin(), columnWidths.end(), 0);
  std::fill(rowHeights.begin(), rowHeights.end(), 0);
  for (int r = 0; r < rowCount; ++r) {
    for (int c = 0; c < columnCount; ++c) {
      const ui::Size s = GetCellExtent(r, c, dc);
      columnWidths[c] = std::max(columnWidths[c], int(s.cx));
      rowHeights[r] = std::max(rowHeights[r], int(s.cy));
    }
  }
  ReleaseDC(dc);
  // With redrawing off, the new sizes take effect without updating the scroll bars or repainting.
  if (redrawEnabled) {
    UpdateScrollBars();
    Invalidate();
  }
}

// ---------------------------------------------------------------------------
// Messages without a handler of their own in the window layer
// ---------------------------------------------------------------------------

namespace {

// A script types into a cell as a person does: the cell is chosen, its editor
// opened, the text typed and the edit ended with Enter.
bool typeIntoCell(CGridCtrl& grid, ui::ScriptCell& cell) {
  const int row = cell.row, col = cell.col;
  const std::wstring where = std::to_wstring(row) + L"," + std::to_wstring(col);
  if (!grid.IsValidCell(row, col)) {
    cell.error = L"no cell " + where;
    return false;
  }
  // Headings are not typed into, as a person cannot.
  if (row < grid.GetFixedRowCount() || col < grid.GetFixedColumnCount() || !grid.IsCellEditable(row, col)) {
    cell.error = L"cell " + where + L" cannot be edited";
    return false;
  }
  // Focus, a single-cell selection and an Enter key open the cell's editor, as a person would.
  grid.SetFocusCell(row, col);
  grid.SetSelectedRange(row, col, row, col);
  grid.OnEditCell(row, col, ui::vk::Return);
  ui::Wnd* editor = grid.ActiveEditor();
  if (auto* edit = dynamic_cast<CInPlaceEdit*>(editor)) {
    // The text goes into the edit box, and an Enter character ends the edit.
    edit->userSetText(cell.text);
    edit->SendMessage(ui::wm::Char, ui::vk::Return, 0);
    return true;
  }
  if (auto* list = dynamic_cast<CInPlaceList*>(editor)) {
    // Text that is not an item of the list cancels the edit with Escape and reports an error.
    if (!list->userSetText(cell.text)) {
      list->endWithKey(ui::vk::Escape);
      cell.error = L"\"" + cell.text + L"\" is not an item of cell " + where;
      return false;
    }
    list->endWithKey(ui::vk::Return);
    return true;
  }
  // An editor of neither kind, or none at all, is reported as an error.
  cell.error = L"cell " + where + L" opened no editor";
  return false;
}

}  // namespace

ui::LResult CGridCtrl::WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::kScriptTypeIntoCell: {
      auto* cell = reinterpret_cast<ui::ScriptCell*>(lp);
      // lp carries the script cell; 1 means it was typed into, and 0 means failure, with the
      // reason in cell.error.
      return cell && typeIntoCell(*this, *cell) ? 1 : 0;
    }
    case ui::wm::SetFont: {
      // The grid keeps its own copy of the font: a caller's font object may
      // be gone after this message.
      const auto* font = reinterpret_cast<const ui::Font*>(wp);
      // A missing or invalid font is passed to the base handler unchanged.
      if (!font || !font->IsValid()) return ui::Wnd::WindowProc(msg, wp, lp);
      applyFont(font->logFont());
      // The default handler is given the grid's own font, not the caller's.
      return DefWindowProc(ui::wm::SetFont, ui::ToWParam(&gridFont), 0);
    }
    case ui::wm::GetFont:
      // The reply is the address of the grid's own font object.
      return reinterpret_cast<ui::LResult>(&gridFont);
    default:
      break;
  }
  return ui::Wnd::WindowProc(msg, wp, lp);
}
