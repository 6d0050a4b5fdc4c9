/*
 * Dialogs behind the picture commands: a file-open dialog that previews the chosen picture, a
 * dialog that asks for a real length, and a modeless list of the drawing's picture entities whose
 * check boxes decide, on OK, which pictures are visible. The three services at the end open them,
 * each inside a UiResourceScope. Only one list dialog lives at a time. g_viewImagesDlg points to
 * it from creation until PostNcDestroy, where the object deletes itself. Closing it therefore
 * always goes through DestroyWindow, or through a plain delete when it has no window.
 */
#include "module/model/image_dialogs.h"

#include "module/model/module_resources.h"
#include "module/toolkit/typed_values.h"
#include "module/toolkit/module_scope.h"
#include "module/toolkit/picture_layer.h"
#include "module/toolkit/collect.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

// The one open list dialog, or null; PostNcDestroy resets it, and OpenViewImagesDialog refuses to
// open a second one while it is set.
CViewImages* g_viewImagesDlg = nullptr;

namespace {

using namespace image_ids;

constexpr int kPathChars = 260;
// Counts live PreviewSession objects; g_nextPreviewToken gives each session its own nonzero
// number.
int g_previewSessions = 0;
unsigned long g_nextPreviewToken = 0;

// Splits only at '\\': "C:\\pics\\a.jpg" gives "a.jpg", and a path without a backslash comes back
// whole.
std::wstring afterLastBackslash(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

ui::LResult OnAcadKeepFocus(ui::WParam, ui::LParam) { return 1; }

// Registers a handler that answers 1 to the keep-focus message, for any dialog that calls this.
void AnswerKeepFocus(ui::Dialog& dlg) { dlg.onMessage(ui::wm::KeepFocus, OnAcadKeepFocus); }

PreviewSession::PreviewSession() : token_(++g_nextPreviewToken) { ++g_previewSessions; }
PreviewSession::~PreviewSession() {
  // Only a session with a nonzero token takes itself off the count.
  if (token_) --g_previewSessions;
}
int PreviewSession::sessions() { return g_previewSessions; }

// Answers false, drawing nothing, when the control or its window is missing, the path is empty,
// the file does not load or no DC is available.
bool DrawPicturePreview(ui::Wnd* control, const std::wstring& path) {
  if (!control || !control->m_hWnd || path.empty()) return false;
  ui::Bitmap picture;
  if (!picture.LoadFromFile(path)) return false;
  ui::Rect client;
  control->GetClientRect(&client);
  ui::DC* dc = control->GetDC();
  if (!dc) return false;
  // Stretched over the whole area, whatever the picture's proportions.
  dc->DrawImage(ui::Rect(0, 0, client.Width(), client.Height()), picture.path());
  // The DC is released only after drawing; the early returns above happen before it is taken.
  control->ReleaseDC(dc);
  return true;
}

// ---------------------------------------------------------------------------
// CFileDialogEx
// ---------------------------------------------------------------------------

CFileDialogEx::CFileDialogEx()
    : ui::FileDialog(true, L"", L"",
                     ui::ofn::OverwritePrompt | ui::ofn::HideReadOnly | ui::ofn::Explorer |
                         ui::ofn::EnableHook | ui::ofn::EnableTemplate,
                     L".JPG .JPEG|*.jpg;*.jpeg|.STL|*.stl|所有文件 |*.*||", nullptr) {
  m_ofn.lpstrTitle = L"打开图片预览对话框";
  m_ofn.templateId = kFilePreviewTemplate;
}

// Places the dialog around the screen's centre, shifted left by 64 and up by 65. With a 1920-wide
// screen and a 600-wide dialog, x = 960 - 300 - 64 = 596.
void CFileDialogEx::OnHookInitDialog(ui::Wnd* hookWnd) {
  if (!hookWnd) return;
  hookWnd->SetDlgItemText(kFilePreviewArea, L"\n\n\n\n    图象文件进行预览！");
  ui::Wnd* dialog = hookWnd->GetParent();
  if (!dialog) return;
  ui::Rect r;
  dialog->GetWindowRect(&r);
  const int x = ui::GetSystemMetrics(ui::sm::CxScreen) / 2 - r.Width() / 2 - 64;
  const int y = ui::GetSystemMetrics(ui::sm::CyScreen) / 2 - r.Height() / 2 - 65;
  dialog->SetWindowPos(static_cast<const ui::Wnd*>(nullptr), x, y, 0, 0, ui::swp::NoSize | ui::swp::NoZOrder);
}

void CFileDialogEx::OnSelectionChange(const std::wstring& path) {
  // Empty paths and paths of 260 characters or more get no preview.
  if (path.empty() || path.size() >= size_t(kPathChars)) return;
  // Selecting a folder leaves the last preview in place.
  if (os::isDirectory(path)) return;
  DrawPicturePreview(previewArea_, path);
}

void CFileDialogEx::OnFileNameChange() { OnSelectionChange(GetPathName()); }

// ---------------------------------------------------------------------------
// CDlgScal
// ---------------------------------------------------------------------------

CDlgScal::CDlgScal() : ui::Dialog(kScaleTemplate, nullptr) {}

// On load the edit just shows length. On save the typed value must lie in ±1e9; otherwise the
// field is refused and the exchange fails.
void CDlgScal::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    ui::DDX_Text(dx, kLengthEdit, length);
    return;
  }
  // The real length of the distance picked lies within the drawing (±1e9),
  // so that the picture keeps finite corners; the command refuses one that
  // is not above 0.
  double typed = length;
  ui::DDX_Text(dx, kLengthEdit, typed);
  if (RefuseField(this, kLengthEdit, TypedRangeFault(typed, -1e9, 1e9, L"长度"))) dx->Fail();
  length = typed;
}

// ---------------------------------------------------------------------------
// CViewImages
// ---------------------------------------------------------------------------

CViewImages::CViewImages() : ui::Dialog(kViewTemplate, nullptr) {
  AnswerKeepFocus(*this);
  onNotify(kViewTree, ui::nm::Click, [this](ui::NotifyHeader*, ui::LResult*) { OnTreeClick(); });
  onNotify(kViewTree, ui::nm::DblClk, [this](ui::NotifyHeader*, ui::LResult* result) {
    OnTreeDblClick();
    if (result) *result = 1;  // the double click is ours
  });
  // Commands from the preview area are taken and ignored.
  onCommand(kViewPreviewArea, [] {});
}

CViewImages::~CViewImages() = default;

void CViewImages::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  ui::DDX_Control(dx, kViewTree, tree_);
}

bool CViewImages::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  fillList();
  return true;
}

// Lists every picture entity on the picture layer, including those with an empty number, in
// selection order, all unchecked. Tree rows hold only the file name, so pictures from the same
// file share one name and are later toggled together.
void CViewImages::fillList() {
  OpenPictureLayer();
  cad::ObjectIdArray ids;
  SelectIdsByLayerAndNumber(kPictureLayerName, L"", ids);
  entries_.clear();
  for (cad::ObjectId id : ids) {
    cad::ObjectPtr<cad::DbObject> obj(id, cad::OpenMode::ForWrite);
    if (!obj || !IsPictureObject(obj.get())) continue;
    cad::ObjectPtr<cad::RasterImageDef> def(static_cast<cad::RasterImage*>(obj.get())->imageDefId(),
                                            cad::OpenMode::ForWrite);
    if (!def) continue;
    ImageEntry e;
    e.id = id;
    e.path = def->sourceFileName();
    e.fileName = afterLastBackslash(e.path);
    entries_.push_back(e);
    ui::HTreeItem item = tree_.InsertItem(e.fileName, ui::TVI_ROOT, ui::TVI_LAST);
    tree_.SetCheck(item, false);
  }
  // The layer is closed again once the list has been read, as OnOK also does.
  ClosePictureLayer();
}

void CViewImages::preview(const ImageEntry& e) {
  if (e.path.empty()) {
    ed::printText(L"\n没有图片!");
    return;
  }
  DrawPicturePreview(GetDlgItem(kViewPreviewArea), e.path);
}

// Unchecking clears the state of every entry of that name and invalidates the area to erase the
// picture. Checking sets state 1 on each of them. With previewEach each one is drawn in turn,
// leaving the last one showing; without it only the last is drawn.
void CViewImages::applyToggle(const std::wstring& text, bool wasChecked, bool previewEach) {
  if (wasChecked) {
    for (auto& e : entries_)
      if (e.fileName == text) e.state = 0;
    if (ui::Wnd* area = GetDlgItem(kViewPreviewArea)) area->Invalidate();
    return;
  }
  const ImageEntry* last = nullptr;
  for (auto& e : entries_) {
    if (e.fileName != text) continue;
    e.state = 1;
    last = &e;
    if (previewEach) preview(e);
  }
  // No entry has this name: for example, the click missed every item and the text stayed empty.
  if (!last) {
    ed::printText(L"\n没有图片!");
    return;
  }
  if (!previewEach) preview(*last);
}

void CViewImages::OnTreeClick() {
  // The message position is in screen coordinates; HitTest needs client ones.
  ui::Point p = ui::GetMessagePos();
  tree_.ScreenToClient(&p);
  unsigned flags = 0;
  ui::HTreeItem item = tree_.HitTest(p, &flags);
  bool wasChecked = false;
  std::wstring text;
  if (item) {
    tree_.SelectItem(item);
    // wasChecked is the state before the click, whichever part of the item was hit.
    wasChecked = tree_.GetCheck(item);
    // A click on the box itself is toggled by the control after this call.
    if (flags & (ui::tvht::OnItemLabel | ui::tvht::OnItemIcon)) tree_.SetCheck(item, !wasChecked);
    text = tree_.GetItemText(item);
  }
  applyToggle(text, wasChecked, false);
}

void CViewImages::OnTreeDblClick() {
  ui::HTreeItem item = tree_.GetSelectedItem();
  bool wasChecked = false;
  std::wstring text;
  if (item) {
    wasChecked = tree_.GetCheck(item);
    // A double click toggles the selected item itself, since the control does not toggle a box on
    // double click.
    tree_.SetCheck(item, !wasChecked);
    text = tree_.GetItemText(item);
  }
  applyToggle(text, wasChecked, true);
}

void CViewImages::OnOK() {
  OpenPictureLayer();
  for (const auto& e : entries_) {
    cad::ObjectPtr<cad::Entity> ent(e.id, cad::OpenMode::ForWrite);
    if (!ent || !IsPictureObject(ent.get())) continue;
    // Entries set to state 1 become visible; every other picture in the list is hidden.
    ent->setVisibility(e.state == 1, true);
  }
  ClosePictureLayer();
  // DestroyWindow ends in PostNcDestroy, which deletes this object, so nothing may touch members
  // after this call.
  DestroyWindow();
}

void CViewImages::OnCancel() { DestroyWindow(); }

void CViewImages::PostNcDestroy() {
  g_viewImagesDlg = nullptr;
  ui::Dialog::PostNcDestroy();
  // The dialog is modeless and created with new, so it frees itself here after clearing the global
  // pointer.
  delete this;
}

// ---------------------------------------------------------------------------
// The services the picture commands call
// ---------------------------------------------------------------------------

bool ChoosePictureFile(std::wstring& path) {
  UiResourceScope resources;
  CFileDialogEx dlg;
  if (dlg.DoModal() != ui::IDOK) return false;
  path = dlg.GetPathName();
  // A cancelled dialog and an empty path both answer false.
  return !path.empty();
}

bool AskRealLength(double& length) {
  UiResourceScope resources;
  CDlgScal dlg;
  if (dlg.DoModal() != ui::IDOK) return false;
  // length is only written on OK, already checked against the range by DoDataExchange.
  length = dlg.length;
  return true;
}

void OpenViewImagesDialog() {
  if (g_viewImagesDlg) {
    ed::printText(L"\ng_Image不为NULL");
    return;
  }
  // The unload hook is added once. It resets hooked, so after a reload the next opening adds it
  // again.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    AddUnloadHook([] {
      CloseViewImagesDialog();
      hooked = false;
    });
  }
  UiResourceScope resources;
  auto* dlg = new CViewImages;
  if (!dlg->Create(kViewTemplate, nullptr)) {
    // A dialog whose window could not be created never reaches the global and is freed here.
    delete dlg;
    ed::printText(L"\n控制图片显示对话框无法打开。");
    return;
  }
  g_viewImagesDlg = dlg;
  // Moves the dialog to the top-left corner of the drawing view when there is one.
  if (ui::Wnd* view = ui::drawingView()) {
    ui::Rect r;
    view->GetWindowRect(&r);
    dlg->SetWindowPos(static_cast<const ui::Wnd*>(nullptr), r.left, r.top, 0, 0,
                      ui::swp::NoSize | ui::swp::NoZOrder);
  }
  dlg->ShowWindow(ui::sw::Show);
}

void CloseViewImagesDialog() {
  // With a window, destroying it leads to PostNcDestroy, which clears the pointer and deletes the
  // object; a dialog without a window is deleted directly.
  if (g_viewImagesDlg && g_viewImagesDlg->m_hWnd) g_viewImagesDlg->DestroyWindow();
  else if (g_viewImagesDlg) {
    delete g_viewImagesDlg;
    g_viewImagesDlg = nullptr;
  }
}
