// Painting: the background of the client area, the fixed and normal cells in
// their order, the raised or sunken look of the headings, the focus,
// selection and drop-target highlighting, the grid lines, and the redrawing
// of single cells after a change.
#include <algorithm>

#include "module/grid/grid_ctrl.h"
#include "module/grid/mem_dc.h"

// ---------------------------------------------------------------------------
// CMemDC
// ---------------------------------------------------------------------------

CMemDC::CMemDC(ui::DC* real) : real_(real) {
  // A printer DC is drawn on directly; returning here leaves isMemory_ unset, so the destructor
  // copies nothing.
  if (real->IsPrinting()) return;
  real->GetClipBox(&rect_);
  // An empty clip box has nothing to buffer, so drawing goes straight to the real DC.
  if (rect_.IsRectEmpty()) return;
  if (!CreateCompatibleDC(real)) return;
  // The bitmap covers only the clip box, not the whole window; if it cannot be made, drawing falls
  // back to the real DC.
  if (!bitmap_.CreateCompatibleBitmap(real, rect_.Width(), rect_.Height())) return;
  oldBitmap_ = SelectObject(&bitmap_);
  // Window coordinates are shifted so the clip box's top-left lands on pixel (0,0) of the bitmap.
  // For a clip box (100,50)-(300,150) the bitmap is 200×100, and drawing at (100,50) writes its
  // first pixel.
  SetWindowOrg(rect_.left, rect_.top);
  isMemory_ = true;
}

CMemDC::~CMemDC() {
  if (!isMemory_) return;
  // The origin is reset first so that source point (0,0) of the blit is the bitmap's top-left
  // corner, which is copied back to the clip box's place on the real DC.
  SetWindowOrg(0, 0);
  real_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, 0, 0, ui::rop::SrcCopy);
  // The previous bitmap is put back so that bitmap_ is no longer selected into this DC when it is
  // destroyed.
  SelectObject(oldBitmap_);
}

// ---------------------------------------------------------------------------
// Paint messages
// ---------------------------------------------------------------------------

void CGridCtrl::OnPaint() {
  ui::PaintDC dc(this);
  if (bufferedPaint) {
    // mem goes out of scope at the end of this block, after OnDraw, and its destructor copies the
    // finished picture to the screen.
    CMemDC mem(&dc);
    OnDraw(mem.target());
  } else {
    OnDraw(&dc);
  }
}

// Reports the background as erased without drawing anything; OnDraw fills every part of the clip
// box itself.
bool CGridCtrl::OnEraseBkgnd(ui::DC*) { return true; }

void CGridCtrl::OnDraw(ui::DC* dc) {
  ui::Rect clip;
  if (dc->GetClipBox(&clip) == ui::rgn::Error) return;

  CellRange range;
  ui::Rect edges;
  VisibleRange(&range, &edges);
  // R and B are the right and bottom of the drawn cells, capped at the client area; anything
  // beyond them is outer background.
  const int R = edges.right, B = edges.bottom;
  const int W = FixedColumnsWidth(), H = FixedRowsHeight();

  // Background.
  if (clip.left < W && clip.top < B) {
    ui::Rect r;
    // The strip of fixed columns, from the clip's left edge to W and down to B, gets the heading
    // colour.
    if (r.IntersectRect(ui::Rect(clip.left, clip.top, W, B), clip)) dc->FillSolidRect(r, fixedBackColour);
  }
  // The strip of fixed rows, right of the fixed columns and up to R, gets the heading colour; it
  // starts at W - 1 so it overlaps the fixed columns by one pixel.
  if (clip.top < H && W < clip.right && clip.left < R) dc->FillSolidRect(ui::Rect(W - 1, clip.top, R, H), fixedBackColour);
  {
    ui::Rect r;
    if (r.IntersectRect(ui::Rect(0, 0, R, B), clip)) {
      // The cell area starts below the fixed rows and right of the fixed columns, so the cell
      // colour never covers the headings.
      r.top = std::max(r.top, H);
      r.left = std::max(r.left, W);
      if (!r.IsRectEmpty()) dc->FillSolidRect(r, cellBackColour);
    }
  }
  // Space right of the last drawn column, and below the last drawn row, gets outerBackColour.
  if (R < clip.right) dc->FillSolidRect(ui::Rect(R, clip.top, clip.right, clip.bottom), outerBackColour);
  if (B < clip.bottom && clip.left < R) dc->FillSolidRect(ui::Rect(clip.left, B, R, clip.bottom), outerBackColour);

  // The top-left corner.
  int y = 0;
  for (int r = 0; r < fixedRowCount; ++r) {
    const int h = GetRowHeight(r);
    int x = 0;
    for (int c = 0; c < fixedColumnCount; ++c) {
      const int w = GetColumnWidth(c);
      // Cell rectangles are inclusive: a 64-pixel column at x = 0 spans 0..63, and the next one
      // starts at 64.
      DrawFixedCell(dc, r, c, ui::Rect(x, y, x + w - 1, y + h - 1), false);
      x += w;
    }
    y += h;
  }

  // Walks the visible rows (or columns) from the fixed edge, skipping those
  // outside the clip box.
  auto forRows = [&](auto&& fn) {
    int top = H;
    // Negative indices are never visited; minRow..maxRow comes from VisibleRange.
    for (int r = range.minRow; r >= 0 && r <= range.maxRow; ++r) {
      const int h = GetRowHeight(r);
      const int bottom = top + h - 1;
      // Rows lie further down as r grows, so the first row starting below the clip box ends the
      // walk.
      if (top > clip.bottom) break;
      // A row that is only partly inside the clip box is still drawn whole.
      if (bottom >= clip.top) fn(r, top, bottom);
      top += h;
    }
  };
  auto forCols = [&](auto&& fn) {
    int left = W;
    for (int c = range.minCol; c >= 0 && c <= range.maxCol; ++c) {
      const int w = GetColumnWidth(c);
      const int right = left + w - 1;
      if (left > clip.right) break;
      if (right >= clip.left) fn(c, left, right);
      left += w;
    }
  };

  // Fixed columns of the visible rows.
  forRows([&](int r, int top, int bottom) {
    int x = 0;
    for (int c = 0; c < fixedColumnCount; ++c) {
      const int w = GetColumnWidth(c);
      DrawFixedCell(dc, r, c, ui::Rect(x, top, x + w - 1, bottom), false);
      x += w;
    }
  });
  // Fixed rows over the visible columns.
  forCols([&](int c, int left, int right) {
    int yy = 0;
    for (int r = 0; r < fixedRowCount; ++r) {
      const int h = GetRowHeight(r);
      DrawFixedCell(dc, r, c, ui::Rect(left, yy, right, yy + h - 1), false);
      yy += h;
    }
  });
  // The normal cells.
  forRows([&](int r, int top, int bottom) {
    // Every visible row is crossed with every visible column; cells outside the clip box in either
    // direction are skipped.
    forCols([&](int c, int left, int right) { DrawCell(dc, r, c, ui::Rect(left, top, right, bottom), false); });
  });

  // Grid lines over the normal cells; the headings draw their own edges.
  ui::Pen pen;
  // A width of 0 gives a one-pixel pen.
  if (pen.CreatePen(ui::ps::Solid, 0, lineColour)) {
    ui::Pen* old = dc->SelectObject(&pen);
    if (lineMode == GRID_LINES_VERT || lineMode == GRID_LINES_BOTH) {
      int x = W;
      for (int c = range.minCol; c >= 0 && c <= range.maxCol; ++c) {
        x += GetColumnWidth(c);
        // Each vertical line sits on the last pixel of its column. With W = 50 and a first column
        // 64 wide, x becomes 114 and the line is drawn at x = 113, the column's inclusive right
        // edge.
        dc->MoveTo(x - 1, H);
        dc->LineTo(x - 1, B);
      }
    }
    if (lineMode == GRID_LINES_HORZ || lineMode == GRID_LINES_BOTH) {
      int yy = H;
      for (int r = range.minRow; r >= 0 && r <= range.maxRow; ++r) {
        yy += GetRowHeight(r);
        // Horizontal lines run from the fixed columns to R, on the last pixel row of each row.
        dc->MoveTo(W, yy - 1);
        dc->LineTo(R, yy - 1);
      }
    }
    dc->SelectObject(old);
    dc->SelectStockObject(ui::stock::NullPen);
  }
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

bool CGridCtrl::DrawFixedCell(ui::DC* dc, int row, int col, ui::Rect rect, bool erase) {
  // With redrawing off nothing is drawn and false is returned; RedrawCell passes this result on.
  if (!redrawEnabled) return false;
  GridItem item;
  item.row = row;
  item.col = col;
  item.mask = ITEM_TEXT | ITEM_IMAGE | ITEM_FORMAT | ITEM_BKCOLOR | ITEM_FGCOLOR;
  // A cell that GetItem cannot supply is not drawn.
  if (!GetItem(&item)) return false;

  // When printing, the background fill is skipped.
  if (!dc->IsPrinting()) {
    const ui::Color bk = item.bkColour == GRID_DEFAULT_COLOUR ? fixedBackColour : item.bkColour;
    dc->FillSolidRect(rect, bk);
  }
  const ui::Color fg = item.fgColour == GRID_DEFAULT_COLOUR ? fixedTextColour : item.fgColour;
  dc->SetTextColor(fg);
  // The font and background mode selected after this point are undone by RestoreDC at the end; the
  // text colour is set before it.
  const int saved = dc->SaveDC();
  ui::Font font;
  font.CreateFontIndirect(GetItemFont(row, col));
  dc->SelectObject(&font);

  // Headings of the focus cell's row and column look pressed in.
  const bool headsFocus = IsValidCell(focusCell) && (focusCell.row == row || focusCell.col == col);
  // Raised look: a light line along the top and left, a dark line along the right and bottom; the
  // text area then shrinks by one pixel on each side to stay inside those lines.
  if (!headsFocus) {
    ui::Pen light(ui::ps::Solid, 1, ui::GetSysColor(ui::color::BtnHighlight));
    ui::Pen dark(ui::ps::Solid, 1, ui::GetSysColor(ui::color::DkShadow3D));
    ui::Pen* old = dc->SelectObject(&light);
    dc->MoveTo(rect.right, rect.top);
    dc->LineTo(rect.left, rect.top);
    dc->LineTo(rect.left, rect.bottom);
    dc->SelectObject(&dark);
    dc->MoveTo(rect.right, rect.top);
    dc->LineTo(rect.right, rect.bottom);
    dc->LineTo(rect.left, rect.bottom);
    dc->SelectObject(old);
    rect.DeflateRect(1, 1);
  } else {
    ui::Rect edge = rect;
    // The cell rectangle is inclusive, so one is added to its right and bottom before the sunken
    // edge is drawn around the whole cell.
    edge.right += 1;
    edge.bottom += 1;
    dc->DrawEdge(&edge, ui::bdr::SunkenInner, ui::bf::Rect);
    rect.DeflateRect(1, 1);
  }

  dc->SetBkMode(ui::bkmode::Transparent);
  rect.left += cellMargin;
  rect.right -= cellMargin;
  if (imageList && item.image >= 0) {
    imageList->Draw(dc, item.image, rect.TopLeft(), ui::ild::Normal);
    // The text starts right of the image: with a margin of 4 and 16-pixel images, left moves by 4
    // + 16 + 1 = 21 pixels beyond the first margin.
    rect.left += cellMargin + imageList->imageSize().cx + 1;
  }
  dc->DrawText(item.text, &rect, item.format);
  dc->RestoreDC(saved);
  return true;
}

bool CGridCtrl::DrawCell(ui::DC* dc, int row, int col, ui::Rect rect, bool erase) {
  if (!redrawEnabled) return false;
  GridItem item;
  item.row = row;
  item.col = col;
  item.mask = ITEM_TEXT | ITEM_IMAGE | ITEM_STATE | ITEM_FORMAT | ITEM_BKCOLOR | ITEM_FGCOLOR;
  if (!GetItem(&item)) return false;

  const ui::Color bk = item.bkColour == GRID_DEFAULT_COLOUR ? cellBackColour : item.bkColour;
  ui::Color fg = item.fgColour == GRID_DEFAULT_COLOUR ? cellTextColour : item.fgColour;
  const int saved = dc->SaveDC();
  dc->SetBkMode(ui::bkmode::Transparent);
  const bool printing = dc->IsPrinting();

  // Focus wins over selection. The focused cell is filled one pixel inside its rectangle, so a
  // one-pixel border of what was drawn there before stays around the highlight. Nothing is
  // highlighted when printing.
  if ((item.state & CELL_FOCUSED) && !printing) {
    rect.DeflateRect(1, 1);
    dc->FillSolidRect(rect, ui::GetSysColor(ui::color::Highlight));
    fg = ui::GetSysColor(ui::color::HighlightText);
  } else if ((item.state & CELL_SELECTED) && !printing) {
    ui::Rect fill = rect;
    // One is added so the fill reaches the inclusive right and bottom pixels. That covers the spot
    // where OnDraw later draws the grid lines, or where RedrawCell redraws them.
    fill.right += 1;
    fill.bottom += 1;
    dc->FillSolidRect(fill, ui::GetSysColor(ui::color::Highlight));
    fg = ui::GetSysColor(ui::color::HighlightText);
  } else {
    ui::Rect fill = rect;
    fill.right += 1;
    fill.bottom += 1;
    dc->FillSolidRect(fill, bk);
  }
  dc->SetTextColor(fg);

  // A drop target gets a black outline; the null brush keeps the rectangle from painting over the
  // cell's interior. When the cell is also focused, the outline follows the deflated rectangle.
  if ((item.state & CELL_DROPTARGET) && !printing) {
    ui::Pen* oldPen = dc->SelectObject(static_cast<ui::Pen*>(ui::GetStockObject(ui::stock::BlackPen)));
    ui::Brush* oldBrush = dc->SelectObject(static_cast<ui::Brush*>(ui::GetStockObject(ui::stock::NullBrush)));
    dc->Rectangle(rect);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
  }

  ui::Font font;
  font.CreateFontIndirect(GetItemFont(row, col));
  dc->SelectObject(&font);
  rect.left += cellMargin;
  rect.right -= cellMargin;
  if (imageList && item.image >= 0) {
    imageList->Draw(dc, item.image, rect.TopLeft(), ui::ild::Normal);
    rect.left += cellMargin + imageList->imageSize().cx + 1;
  }
  dc->DrawText(item.text, &rect, item.format);
  dc->RestoreDC(saved);
  return true;
}

bool CGridCtrl::RedrawCell(int row, int col, ui::DC* dc) {
  // Hidden cells and a grid with redrawing off are left alone and return false.
  if (!redrawEnabled || !IsCellVisible(row, col)) return false;
  ui::Rect rect;
  if (!CellRect(row, col, &rect)) return false;

  bool own = false;
  // Without a caller's DC the window's DC is borrowed; own makes sure it is released at the end.
  if (!dc) {
    dc = GetDC();
    if (!dc) {
      // If no DC is available, the cell's area is invalidated instead, widened by one because the
      // rectangle is inclusive, and the cell is drawn at the next paint. That still counts as
      // success.
      ui::Rect inv(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
      InvalidateRect(&inv, true);
      return true;
    }
    own = true;
  }
  bool result;
  if (isFixed(row, col)) {
    result = DrawFixedCell(dc, row, col, rect, true);
  } else {
    result = DrawCell(dc, row, col, rect, true);
    // DrawCell's fill covers this cell's bottom and right grid lines, so they are drawn again
    // here, matching the lines OnDraw would draw.
    ui::Pen pen(ui::ps::Solid, 0, lineColour);
    ui::Pen* old = dc->SelectObject(&pen);
    if (lineMode == GRID_LINES_HORZ || lineMode == GRID_LINES_BOTH) {
      dc->MoveTo(rect.left, rect.bottom);
      // The end point of LineTo is not drawn, so one is added to reach the inclusive corner pixel.
      dc->LineTo(rect.right + 1, rect.bottom);
    }
    if (lineMode == GRID_LINES_VERT || lineMode == GRID_LINES_BOTH) {
      dc->MoveTo(rect.right, rect.top);
      dc->LineTo(rect.right, rect.bottom + 1);
    }
    dc->SelectObject(old);
  }
  if (own) ReleaseDC(dc);
  return result;
}

bool CGridCtrl::InvalidateCell(CCellID c) {
  if (!windowExists(this) || !redrawEnabled || !IsCellVisible(c.row, c.col)) return false;
  ui::Rect rect;
  if (!CellRect(c.row, c.col, &rect)) return false;
  // The inclusive cell rectangle becomes the exclusive rectangle that InvalidateRect takes.
  rect.right += 1;
  rect.bottom += 1;
  InvalidateRect(&rect, true);
  return true;
}
