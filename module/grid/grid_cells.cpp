// The grid's cell model: counts, fixed parts, row heights and column widths,
// the cells themselves, item reads and writes, and the per-position drop-down
// item lists that restrict what a cell may hold.
#include <algorithm>

#include "module/grid/grid_ctrl.h"

// ---------------------------------------------------------------------------
// Counts
// ---------------------------------------------------------------------------

bool CGridCtrl::SetRowCount(int count) {
  // A negative count would leave the arrays and the count disagreeing.
  if (count < 0) return false;
  // Setting the count the grid already has changes nothing: no cell is emptied and nothing is
  // redrawn.
  if (count == rowCount) return true;
  // Fixed rows never outnumber the rows; shrinking a grid with 3 heading rows to 2 rows leaves 2
  // fixed rows.
  if (count < fixedRowCount) fixedRowCount = count;
  // A focus on a row that is about to go is dropped before its cell is released.
  if (focusCell.row >= count) SetFocusCell(-1, -1);

  // This loop runs only when shrinking. Each cell that goes is emptied first, so that its selected
  // bit leaves the selection map through SetItemState before the cell is freed.
  for (int r = count; r < rowCount; ++r) {
    GridRow& row = rows[r];
    for (int c = 0; c < int(row.size()); ++c) {
      if (row[c]) EmptyCell(row[c].get(), r, c);
      row[c].reset();
    }
  }
  // The old count marks where the new rows start, so that only they get fresh cells.
  const int oldCount = rowCount;
  rowCount = count;
  rows.resize(count);
  rowHeights.resize(count, defaultRowHeight);
  // Rows are made top to bottom, so each new cell sees the cell above it already made and copies
  // its format in CreateCell.
  for (int r = oldCount; r < count; ++r) {
    rowHeights[r] = defaultRowHeight;
    rows[r].resize(columnCount);
    for (int c = 0; c < columnCount; ++c) rows[r][c] = CreateCell(r, c);
  }
  // Scroll bars and painting are brought up to date only for a live window with redrawing on;
  // otherwise the next redraw has to do it.
  if (windowExists(this) && redrawEnabled) {
    UpdateScrollBars();
    Invalidate();
  }
  return true;
}

bool CGridCtrl::SetColumnCount(int count) {
  if (count < 0) return false;
  if (count == columnCount) return true;
  if (count < fixedColumnCount) fixedColumnCount = count;
  if (focusCell.col >= count) SetFocusCell(-1, -1);

  // When shrinking, every row loses the cells from the new count onward, each emptied first so
  // that the selection map drops it.
  for (int r = 0; r < rowCount; ++r) {
    GridRow& row = rows[r];
    for (int c = count; c < int(row.size()); ++c) {
      if (row[c]) EmptyCell(row[c].get(), r, c);
      row[c].reset();
    }
  }
  const int oldCount = columnCount;
  columnCount = count;
  // New columns get the default width; the widths are resized before the rows so that both agree
  // on the count.
  columnWidths.resize(count, defaultColumnWidth);
  for (int r = 0; r < rowCount; ++r) {
    rows[r].resize(count);
    // The new cells of row 0 start with the default format; the new cells of each lower row copy
    // the format of the same column one row up.
    for (int c = oldCount; c < count; ++c) rows[r][c] = CreateCell(r, c);
  }
  if (windowExists(this) && redrawEnabled) {
    UpdateScrollBars();
    Invalidate();
  }
  return true;
}

bool CGridCtrl::SetFixedRowCount(int count) {
  if (count < 0) return false;
  // Asking for more fixed rows than there are rows first grows the grid; for example 2 rows with 4
  // fixed gives 4 rows, all of them fixed.
  if (count > rowCount && !SetRowCount(count)) return false;
  // A focus inside the heading rows, or no focus at all, is cleared, because a fixed cell cannot
  // hold the focus.
  if (focusCell.row < count) SetFocusCell(-1, -1);
  fixedRowCount = count;
  if (windowExists(this) && redrawEnabled) Invalidate();
  return true;
}

bool CGridCtrl::SetFixedColumnCount(int count) {
  if (count < 0) return false;
  if (count > columnCount && !SetColumnCount(count)) return false;
  if (focusCell.col < count) SetFocusCell(-1, -1);
  fixedColumnCount = count;
  if (windowExists(this) && redrawEnabled) Invalidate();
  return true;
}

// Selection and focus are cleared first. A grid with no columns gets one, so that the new row has
// a cell to hold its text.
int CGridCtrl::AppendRow() {
  SetSelectedRange(-1, -1, -1, -1);
  SetFocusCell(-1, -1);
  if (columnCount <= 0) SetColumnCount(1);

  const int r = rowCount;
  rowHeights.push_back(0);
  rows.emplace_back();
  ++rowCount;
  rows[r].resize(columnCount);
  for (int c = 0; c < columnCount; ++c) rows[r][c] = CreateCell(r, c);
  // The new row's height is set only after its cells exist. It is the height of an empty line, not
  // the default row height.
  SetItemText(r, 0, L"");
  rowHeights[r] = textHeightOfEmpty();
  UpdateScrollBars();
  return r;
}

// This is the height of one line in the default font made semi-bold, plus the margin above and
// below; for example a 16-pixel extent with a 2-pixel margin gives 20. It answers 0 when the font
// or the device context cannot be had.
int CGridCtrl::textHeightOfEmpty() {
  ui::LogFont lf = defaultFont;
  lf.lfWeight = ui::fw::SemiBold;
  ui::Font font;
  if (!font.CreateFontIndirect(&lf)) return 0;
  int height = 0;
  if (windowExists(this)) {
    ui::DC* dc = GetDC();
    if (!dc) return 0;
    // The old font goes back into the context before it is released, so that the context is not
    // left holding the local font after it is destroyed.
    ui::Font* old = dc->SelectObject(&font);
    height = dc->GetTextExtent(L"").cy;
    dc->SelectObject(old);
    ReleaseDC(dc);
  } else {
    // Without a window the text is measured on a window context made with no window.
    ui::WindowDC dc(nullptr);
    ui::Font* old = dc.SelectObject(&font);
    height = dc.GetTextExtent(L"").cy;
    dc.SelectObject(old);
  }
  return height + 2 * cellMargin;
}

// Every cell is emptied before it is freed, and the selection map is then cleared outright. All
// four counts go to 0. The drop-down lists are keyed by position and are kept.
bool CGridCtrl::DeleteAllCells() {
  SetSelectedRange(-1, -1, -1, -1);
  SetFocusCell(-1, -1);
  columnWidths.clear();
  rowHeights.clear();
  for (int r = 0; r < int(rows.size()); ++r) {
    for (int c = 0; c < int(rows[r].size()); ++c) {
      if (rows[r][c]) EmptyCell(rows[r][c].get(), r, c);
      rows[r][c].reset();
    }
  }
  rows.clear();
  selectedCells.clear();
  focusCell = CCellID();
  rowCount = fixedRowCount = columnCount = fixedColumnCount = 0;
  UpdateScrollBars();
  return true;
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

CGridCell* CGridCtrl::GetCell(int row, int col) const {
  // Both the counts and the real sizes of the arrays are checked, so any position outside either
  // gives null rather than an out-of-range access.
  if (row < 0 || row >= rowCount || col < 0 || col >= columnCount) return nullptr;
  if (row >= int(rows.size()) || col >= int(rows[row].size())) return nullptr;
  return rows[row][col].get();
}

std::unique_ptr<CGridCell> CGridCtrl::CreateCell(int row, int col) {
  auto cell = std::make_unique<CGridCell>();
  // A new row takes the formats of the row above it, so rows appended under a
  // centred heading are centred too.
  if (row > 0) {
    // Only a cell that already exists above is copied from, so a cell of row 0, or one made before
    // the row above, keeps the default format.
    if (const CGridCell* above = GetCell(row - 1, col)) cell->format = above->format;
  }
  cell->font = defaultFont;
  return cell;
}

void CGridCtrl::EmptyCell(CGridCell* cell, int row, int col) {
  // The state is set to 0 through SetItemState so that the selection map drops the cell. The data,
  // image, colours, format and font are kept.
  SetItemState(row, col, 0);
  if (cell) cell->text.clear();
}

// Only the fields named in the mask are written. If a text is refused, the call returns before any
// other field is applied.
bool CGridCtrl::SetItem(const GridItem* item) {
  if (!item) return false;
  CGridCell* cell = GetCell(item->row, item->col);
  if (!cell) return false;
  if (item->mask & ITEM_TEXT) {
    // The list check applies only below the heading rows. SetItemComboList refuses fixed columns,
    // so those columns have no list to check.
    if (FindDropList(item->row, item->col) != -1 && item->row >= fixedRowCount) {
      const auto* items = DropListItems(item->row, item->col);
      if (!items || std::find(items->begin(), items->end(), item->text) == items->end()) return false;
    }
    cell->text = item->text;
  }
  if (item->mask & ITEM_DATA) cell->itemData = item->itemData;
  if (item->mask & ITEM_IMAGE) cell->image = item->image;
  // The state goes through SetItemState so that the selection map always
  // agrees with the cells' selected bits.
  if (item->mask & ITEM_STATE) SetItemState(item->row, item->col, item->state);
  if (item->mask & ITEM_FORMAT) cell->format = item->format;
  if (item->mask & ITEM_BKCOLOR) cell->bkColour = item->bkColour;
  if (item->mask & ITEM_FGCOLOR) cell->fgColour = item->fgColour;
  if (item->mask & ITEM_FONT) cell->font = item->font;
  return true;
}

bool CGridCtrl::GetItem(GridItem* item) const {
  if (!item) return false;
  const CGridCell* cell = GetCell(item->row, item->col);
  if (!cell) return false;
  if (item->mask & ITEM_TEXT) item->text = GetItemText(item->row, item->col);
  if (item->mask & ITEM_DATA) item->itemData = cell->itemData;
  if (item->mask & ITEM_IMAGE) item->image = cell->image;
  if (item->mask & ITEM_STATE) item->state = cell->state;
  if (item->mask & ITEM_FORMAT) item->format = cell->format;
  if (item->mask & ITEM_BKCOLOR) item->bkColour = cell->bkColour;
  if (item->mask & ITEM_FGCOLOR) item->fgColour = cell->fgColour;
  if (item->mask & ITEM_FONT) item->font = cell->font;
  return true;
}

// A list cell below the heading rows takes only one of its items; for example, with the items
// "PVC" and "PE", "PP" is refused and the cell keeps its text. Heading rows take any text.
bool CGridCtrl::SetItemText(int row, int col, const std::wstring& text) {
  // A list cell outside the heading rows holds only one of its items.
  if (row >= fixedRowCount) {
    if (const auto* items = DropListItems(row, col)) {
      if (std::find(items->begin(), items->end(), text) == items->end()) return false;
    }
  }
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->text = text;
  return true;
}

std::wstring CGridCtrl::GetItemText(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->text : std::wstring();
}

bool CGridCtrl::SetItemData(int row, int col, ui::LParam data) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  cell->itemData = data;
  return true;
}

ui::LParam CGridCtrl::GetItemData(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->itemData : 0;
}

bool CGridCtrl::SetItemState(int row, int col, unsigned state) {
  CGridCell* cell = GetCell(row, col);
  if (!cell) return false;
  // Selecting again overwrites the same entry of the map. Deselecting removes it only if the cell
  // was selected.
  const std::uint64_t key = selectionKey(row, col);
  const bool was = (cell->state & CELL_SELECTED) != 0;
  const bool now = (state & CELL_SELECTED) != 0;
  if (was && !now) selectedCells.erase(key);
  if (now) selectedCells[key] = CCellID(row, col);
  // The whole state is replaced, so a caller that wants to keep other bits ORs or masks against
  // GetItemState.
  cell->state = state;
  return true;
}

unsigned CGridCtrl::GetItemState(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->state : 0;
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  return cell ? cell->format : 0;
}

const ui::LogFont* CGridCtrl::GetItemFont(int row, int col) const {
  const CGridCell* cell = GetCell(row, col);
  // An invalid position answers the grid's default font, never null.
  return cell ? &cell->font : &defaultFont;
}

// ---------------------------------------------------------------------------
// Drop-down lists
// ---------------------------------------------------------------------------

bool CGridCtrl::SetItemComboList(int row, int col, const std::vector<std::wstring>& items) {
  // A fixed column never gets a list. The row is not checked, so a list can be set for a row that
  // will be appended later.
  if (col < fixedColumnCount) return false;
  // Lists are keyed by position and may be set before the row exists.
  const int i = FindDropList(row, col);
  if (i != -1) {
    // Setting a list again for a position replaces its items; positions never hold two lists.
    dropLists[i].items = items;
  } else {
    dropLists.push_back(_comboitem{row, col, items});
  }
  return true;
}

// This is a linear search that returns the first list whose row and column both match, or -1 when
// there is none.
int CGridCtrl::FindDropList(int row, int col) const {
  for (int i = 0; i < int(dropLists.size()); ++i) {
    if (dropLists[i].row == row && dropLists[i].col == col) return i;
  }
  return -1;
}

const std::vector<std::wstring>* CGridCtrl::DropListItems(int row, int col) const {
  const int i = FindDropList(row, col);
  return i == -1 ? nullptr : &dropLists[i].items;
}

void CGridCtrl::MarkModified(int row, int col) {
  // Row 0 and column 0 are never marked as modified, whatever the fixed counts; a paste into (0,
  // 3) leaves its state as it was.
  if (row > 0 && col > 0) {
    if (CGridCell* cell = GetCell(row, col)) cell->state |= CELL_MODIFIED;
  }
}

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

int CGridCtrl::GetRowHeight(int row) const {
  // -1 stands for a row outside the grid.
  if (row < 0 || row >= rowCount || row >= int(rowHeights.size())) return -1;
  return rowHeights[row];
}

int CGridCtrl::GetColumnWidth(int col) const {
  if (col < 0 || col >= columnCount || col >= int(columnWidths.size())) return -1;
  return columnWidths[col];
}

bool CGridCtrl::SetRowHeight(int row, int height) {
  // A negative height is refused. Nothing is redrawn here; the caller must repaint.
  if (row < 0 || row >= rowCount || row >= int(rowHeights.size()) || height < 0) return false;
  rowHeights[row] = height;
  return true;
}

bool CGridCtrl::SetColumnWidth(int col, int width) {
  if (col < 0 || col >= columnCount || col >= int(columnWidths.size()) || width < 0) return false;
  columnWidths[col] = width;
  return true;
}

// This sums the first fixedRowCount heights only; with heights 20, 18 and 18 and one fixed row it
// gives 20.
int CGridCtrl::FixedRowsHeight() const {
  int h = 0;
  for (int r = 0; r < fixedRowCount && r < int(rowHeights.size()); ++r) h += rowHeights[r];
  return h;
}

int CGridCtrl::FixedColumnsWidth() const {
  int w = 0;
  for (int c = 0; c < fixedColumnCount && c < int(columnWidths.size()); ++c) w += columnWidths[c];
  return w;
}

// This sums every row, the heading rows included.
int CGridCtrl::TotalHeight() const {
  int h = 0;
  for (int v : rowHeights) h += v;
  return h;
}

int CGridCtrl::TotalWidth() const {
  int w = 0;
  for (int v : columnWidths) w += v;
  return w;
}

bool CGridCtrl::IsValidCell(CCellID c) const {
  return c.row >= 0 && c.row < rowCount && c.col >= 0 && c.col < columnCount;
}

// A range is valid only when it is non-empty and both of its corners lie inside the grid.
bool CGridCtrl::IsValidRange(const CellRange& r) const {
  return r.minRow >= 0 && r.minCol >= 0 && r.maxRow >= 0 && r.maxCol >= 0 && r.maxRow < rowCount &&
         r.maxCol < columnCount && r.minRow <= r.maxRow && r.minCol <= r.maxCol;
}

// Headings go into row 0 from column 0 on, with their text and format. A heading for a column the
// grid lacks is refused by SetItem and dropped without notice.
void SetGridHeadings(CGridCtrl& grid, std::initializer_list<const wchar_t*> headings) {
  int c = 0;
  for (const wchar_t* text : headings) {
    GridItem item;
    item.row = 0;
    item.col = c++;
    item.mask = ITEM_TEXT | ITEM_FORMAT;
    item.format = 0x8025;  // DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS
    item.text = text;
    grid.SetItem(&item);
  }
}
