// Dialogs built from templates, data exchange and the scripted answers.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <functional>
#include <limits>

#include "platform/editor/input_hook.h"
#include "platform/os/number_text.h"
#include "platform/os/os.h"
#include "platform/ui/detail.h"
#include "platform/ui/script_cell.h"

namespace ui {

namespace {

// Thrown by Fail to unwind out of DoDataExchange at the first field that refuses its text.
// UpdateData catches it and returns false, so no DDX or DDV call after the failing one runs and no
// later member is overwritten.
struct DataExchangeFailure {};

// Dialogs inside DoModal, pushed in the order they were entered, so the innermost is at the back.
// currentDialog searches it from the back. Being a function-local static, it is built on its first
// call.
std::vector<Dialog*>& modalStack() {
  static std::vector<Dialog*> s;
  return s;
}
// Modeless dialogs in the order they were last shown (most recent first).
std::vector<Dialog*>& modeless() {
  static std::vector<Dialog*> s;
  return s;
}

// Removes every occurrence of d with erase-remove and does nothing when d is absent. Callers run
// it before inserting d again, so d appears at most once in the list.
void forgetModeless(Dialog* d) {
  auto& m = modeless();
  m.erase(std::remove(m.begin(), m.end(), d), m.end());
}

// Joins the words from index `from` on with single spaces. For {"5","a","b"} from 1 it gives "a
// b". When `from` is at or past the end it gives an empty text. Runs of blanks in the original
// answer are not kept.
std::wstring joinArgs(const std::vector<std::wstring>& a, size_t from) {
  std::wstring s;
  for (size_t i = from; i < a.size(); ++i) {
    if (i > from) s += L' ';
    s += a[i];
  }
  return s;
}

// A tree item by its text, or by a path of texts separated by '/' or '\'.
HTreeItem findTreeItem(TreeCtrl& t, const std::wstring& spec) {
  // Splits the spec at each '/' or '\'. "A/B" gives {"A","B"}; a trailing separator adds an empty
  // last part, which matches only an item with empty text.
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : spec) {
    if (c == L'/' || c == L'\\') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  // With a path, each part must match a direct child of the item found for the previous part,
  // starting from GetChildItem(nullptr). Within one level the first sibling with equal text wins,
  // and a part with no match gives nullptr at once.
  if (parts.size() > 1) {
    HTreeItem level = nullptr;
    for (auto& p : parts) {
      HTreeItem c = t.GetChildItem(level);
      while (c && t.GetItemText(c) != p) c = t.GetNextSiblingItem(c);
      if (!c) return nullptr;
      level = c;
    }
    return level;
  }
  // With one text, a depth-first walk visits each item before its children and then moves to its
  // next sibling. It returns the first item whose text matches, so a text that occurs twice
  // resolves to the one met first.
  std::function<HTreeItem(HTreeItem)> walk = [&](HTreeItem first) -> HTreeItem {
    for (HTreeItem c = first; c; c = t.GetNextSiblingItem(c)) {
      if (t.GetItemText(c) == spec) return c;
      if (HTreeItem f = walk(t.GetChildItem(c))) return f;
    }
    return nullptr;
  };
  return walk(t.GetRootItem());
}

// An item of a list by exact text first, then "#N" or N as an index.
int pickIndex(const std::wstring& spec, int count, const std::function<std::wstring(int)>& textOf) {
  // Exact text is tried before any index, so with items {"5","2"} the spec "2" gives 1, not 2.
  // Only then is a leading '#' dropped and the rest read as an index: with 3 items "#0" gives 0
  // and "#3" gives -1.
  for (int i = 0; i < count; ++i)
    if (textOf(i) == spec) return i;
  std::wstring s = spec;
  if (!s.empty() && s[0] == L'#') s.erase(0, 1);
  auto n = parseInteger(s);
  if (n && *n >= 0 && *n < count) return int(*n);
  return -1;
}

}  // namespace

namespace detail {
// Push when a modal loop starts; popModal removes every occurrence, so it can run more than once
// for the same dialog.
void pushModal(Dialog* d) { modalStack().push_back(d); }
void popModal(Dialog* d) {
  auto& s = modalStack();
  s.erase(std::remove(s.begin(), s.end(), d), s.end());
}
// Empties both registries without touching the dialogs they point to.
void resetDialogs() {
  modalStack().clear();
  modeless().clear();
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------
std::wstring formatDouble(double v) {
  // NaN is answered before formatting.
  if (std::isnan(v)) return L"nan";
  // Fifteen significant digits, as the host's data exchange shows a double:
  // 3000 reads "3000", 0.1 reads "0.1"; more digits only when needed to read
  // back the same value.
  wchar_t buf[64];
  // Fifteen significant digits are tried first. Where they do not read back as the same double,
  // seventeen are used, and seventeen are enough to read back any double. 1.0/3 gives
  // "0.333333333333333" at fifteen digits, which reads back differently, so it is written with
  // seventeen.
  std::swprintf(buf, 64, L"%.15g", v);
  // numberFromText returns an optional. A text it cannot read compares unequal and also falls back
  // to seventeen digits.
  if (os::numberFromText(std::wstring_view(buf)) != v) std::swprintf(buf, 64, L"%.17g", v);
  return buf;
}

std::optional<double> parseDouble(std::wstring_view s) { return os::numberFromText(s); }

std::optional<long long> parseInteger(std::wstring_view s) { return os::wholeFromText(s); }

// Ids outside the int range give nullopt rather than a wrapped number; "4294967296" is refused.
std::optional<int> parseId(std::wstring_view s) {
  auto v = parseInteger(s);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return int(*v);
}

// ---------------------------------------------------------------------------
// Data exchange
// ---------------------------------------------------------------------------
Wnd* DataExchange::PrepareCtrl(int id) {
  // Records the id so that Fail, failNamed and DDV_MaxChars act on the control most recently
  // prepared. A DDV call therefore has to follow the DDX call of its control. Returns null when
  // there is no dialog window or no such control, and every DDX function then does nothing.
  lastId_ = id;
  return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
}

// Puts focus on the last prepared control and selects all of an edit's text so the user can retype
// it, then throws. It does not return, so code after a call to Fail is reached only on success.
void DataExchange::Fail() {
  if (m_pDlgWnd)
    if (Wnd* c = m_pDlgWnd->GetDlgItem(lastId_)) {
      c->SetFocus();
      if (auto* e = dynamic_cast<Edit*>(c)) e->SetSel(0, -1);
    }
  throw DataExchangeFailure{};
}

// The label a dialog shows for a control: the nearest static text or group
// box caption before it among the dialog's controls, its colon and spacing
// left off; empty when there is none.
static std::wstring fieldLabel(DataExchange* dx, const Wnd* control) {
  // Without a dialog window there are no siblings to search, so the label is empty.
  if (!dx->m_pDlgWnd) return {};
  const std::vector<Wnd*> controls = dx->m_pDlgWnd->children();
  const auto at = std::find(controls.begin(), controls.end(), control);
  // Walks backwards through the dialog's children from the control's own position. A label that is
  // empty after its colons and blanks are stripped, such as ":", is passed over, and the search
  // goes on to an earlier label.
  for (auto it = at; it != controls.begin();) {
    Wnd* label = *--it;
    auto* box = dynamic_cast<Button*>(label);
    if (!dynamic_cast<Static*>(label) && !(box && box->typeOf() == bs::GroupBox)) continue;
    std::wstring text = detail::trim(label->GetWindowText());
    while (!text.empty() && (text.back() == L':' || text.back() == L'\uFF1A')) text.pop_back();
    // "角    度": the blanks only space the label out.
    std::erase_if(text, [](wchar_t ch) { return ch == L' ' || ch == L'\u3000'; });
    if (!text.empty()) return text;
  }
  return {};
}

namespace {
// Shows the warning box, then Fail throws, so failWith does not return to its caller.
void failWith(DataExchange* dx, const std::wstring& message) {
  MessageBox(dx->m_pDlgWnd, message, L"", mb::Ok | mb::IconWarning);
  dx->Fail();
}

// A field that refuses names itself, whatever the reason: the message of
// the gate after the field's label.
void failNamed(DataExchange* dx, const std::wstring& message) {
  // The label is joined to the message with a full-width colon: label "角度" and message M give
  // "角度：M". With no label the bare message is shown.
  const Wnd* control = dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(dx->lastControl()) : nullptr;
  const std::wstring label = control ? fieldLabel(dx, control) : std::wstring();
  failWith(dx, label.empty() ? message : label + L"：" + message);
}

// Shared by the integer overloads. Saving parses the text and accepts values from lo to hi
// inclusive. failNamed throws, so value is assigned only from a parsed value in range. Loading
// writes the value in decimal.
template <class T>
void ddxInteger(DataExchange* dx, int id, T& value, long long lo, long long hi) {
  Wnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    auto v = parseInteger(c->GetWindowText());
    if (!v || *v < lo || *v > hi) failNamed(dx, kMsgEnterInteger);
    value = T(*v);
  } else {
    c->SetWindowText(std::to_wstring(value));
  }
}
}  // namespace

void DDX_Text(DataExchange* dx, int id, std::wstring& value) {
  Wnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    value = c->GetWindowText();
  else
    c->SetWindowText(value);
}
// int and long both take the 32-bit signed range, and unsigned takes 0 to 4294967295. "-1" is
// refused for an unsigned member.
void DDX_Text(DataExchange* dx, int id, int& v) { ddxInteger(dx, id, v, -2147483648LL, 2147483647LL); }
void DDX_Text(DataExchange* dx, int id, unsigned& v) { ddxInteger(dx, id, v, 0, 4294967295LL); }
void DDX_Text(DataExchange* dx, int id, long& v) { ddxInteger(dx, id, v, -2147483648LL, 2147483647LL); }
// Saving first refuses text that is not a number, then any value whose magnitude exceeds
// kMaxFieldNumber. The second message quotes the trimmed text and falls back to a generic label
// when the field has none. Loading writes formatDouble's text, so a value written and read back
// again is unchanged.
void DDX_Text(DataExchange* dx, int id, double& value) {
  Wnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    const std::wstring text = c->GetWindowText();
    auto v = parseDouble(text);
    if (!v) failNamed(dx, kMsgEnterNumber);
    // No field of a drawing takes a value beyond the drawing's own range,
    // whatever narrower range its dialog checks after: the field is named,
    // its text stays for correction.
    if (std::fabs(*v) > kMaxFieldNumber) {
      std::wstring label = fieldLabel(dx, c);
      if (label.empty()) label = L"数值";
      failWith(dx, label + L"\"" + detail::trim(text) + L"\"超出图形范围(须在±2000000000以内)。");
    }
    value = *v;
  } else {
    c->SetWindowText(formatDouble(value));
  }
}
// Goes through the double overload, so the same checks apply. The member is narrowed and stored
// only when saving succeeds; a failure throws before the assignment.
void DDX_Text(DataExchange* dx, int id, float& value) {
  double d = value;
  DDX_Text(dx, id, d);
  if (dx->m_bSaveAndValidate) value = float(d);
}
// Saving stores GetCheck's reply as it is, and loading passes the member unchanged as SetCheck's
// parameter.
void DDX_Check(DataExchange* dx, int id, int& value) {
  Wnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    value = int(c->SendMessage(bm::GetCheck));
  else
    c->SendMessage(bm::SetCheck, WParam(value));
}
// The group runs in child order from the given control up to the next control with the Group
// style. The first control's own Group style starts the group rather than ending it. Controls that
// are not radio buttons are skipped without ending the group.
void DDX_Radio(DataExchange* dx, int id, int& value) {
  Wnd* first = dx->PrepareCtrl(id);
  if (!first || !dx->m_pDlgWnd) return;
  auto kids = dx->m_pDlgWnd->children();
  auto it = std::find(kids.begin(), kids.end(), first);
  std::vector<Button*> group;
  for (; it != kids.end(); ++it) {
    if (it != kids.begin() && *it != first && ((*it)->GetStyle() & ws::Group)) break;
    auto* b = dynamic_cast<Button*>(*it);
    if (b && (b->typeOf() == bs::RadioButton || b->typeOf() == bs::AutoRadioButton)) group.push_back(b);
  }
  // Saving gives the index of the last checked button, or -1 when none is checked. Loading checks
  // the button at that index and clears the rest, so an index out of range clears them all.
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (group[i]->GetCheck() == BST_CHECKED) value = int(i);
  } else {
    for (size_t i = 0; i < group.size(); ++i) group[i]->SetCheck(int(i) == value ? BST_CHECKED : BST_UNCHECKED);
  }
}
// When the control is not a combo box, dynamic_cast gives null and nothing is exchanged.
void DDX_CBIndex(DataExchange* dx, int id, int& index) {
  auto* c = dynamic_cast<ComboBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    index = c->GetCurSel();
  else
    c->SetCurSel(index);
}
// Saving takes the current text. Loading selects through SelectString. When that fails, an
// editable combo shows the text itself, while one without an edit field keeps its selection.
void DDX_CBString(DataExchange* dx, int id, std::wstring& value) {
  auto* c = dynamic_cast<ComboBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = c->currentText();
  } else if (c->SelectString(-1, value) == cb::Err && c->editField()) {
    c->SetWindowText(value);
  }
}
// Like DDX_CBString, but the item must equal the text as found by FindStringExact.
void DDX_CBStringExact(DataExchange* dx, int id, std::wstring& value) {
  auto* c = dynamic_cast<ComboBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = c->currentText();
    return;
  }
  int i = c->FindStringExact(-1, value);
  if (i >= 0)
    c->SetCurSel(i);
  else if (c->editField())
    c->SetWindowText(value);
}
void DDX_LBIndex(DataExchange* dx, int id, int& index) {
  auto* c = dynamic_cast<ListBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    index = c->GetCurSel();
  else
    c->SetCurSel(index);
}
// With nothing selected, saving gives an empty text.
void DDX_LBString(DataExchange* dx, int id, std::wstring& value) {
  auto* c = dynamic_cast<ListBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    value = c->GetCurSel() >= 0 ? c->GetText(c->GetCurSel()) : std::wstring();
  else
    c->SelectString(-1, value);
}
// Subclasses the dialog item only once. A control that already has a window is left alone, so a
// repeated UpdateData does not subclass it again. PrepareCtrl is still called so that a following
// DDV refers to this id.
void DDX_Control(DataExchange* dx, int id, Wnd& control) {
  if (control.m_hWnd || !dx->m_pDlgWnd) return;
  dx->PrepareCtrl(id);
  control.SubclassDlgItem(unsigned(id), dx->m_pDlgWnd);
}
// Checks only while saving, and names the field prepared last. The message gives lo and hi.
void DDV_MinMaxInt(DataExchange* dx, int value, int lo, int hi) {
  if (dx->m_bSaveAndValidate && (value < lo || value > hi))
    failNamed(dx, L"请输入一个介于 " + std::to_wstring(lo) + L" 和 " + std::to_wstring(hi) + L" 之间的整数。");
}
void DDV_MinMaxDouble(DataExchange* dx, double value, double lo, double hi) {
  if (dx->m_bSaveAndValidate && (value < lo || value > hi))
    failNamed(dx, L"请输入一个介于 " + formatDouble(lo) + L" 和 " + formatDouble(hi) + L" 之间的数字。");
}
// Saving counts wchar_t units against maxChars. Loading instead limits the edit prepared last, so
// the user cannot type past the limit.
void DDV_MaxChars(DataExchange* dx, const std::wstring& value, int maxChars) {
  if (dx->m_bSaveAndValidate) {
    if (int(value.size()) > maxChars) failNamed(dx, L"请输入不超过 " + std::to_wstring(maxChars) + L" 个字符。");
  } else if (auto* e = dynamic_cast<Edit*>(dx->m_pDlgWnd->GetDlgItem(dx->lastControl()))) {
    e->LimitText(maxChars);
  }
}

// ---------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------
Dialog::Dialog() = default;
Dialog::Dialog(unsigned templateId, Wnd* parent) : templateId_(templateId), parent_(parent) {}
// Removes the dialog from both registries so that openDialogs and currentDialog do not reach a
// destroyed dialog.
Dialog::~Dialog() {
  forgetModeless(this);
  detail::popModal(this);
}

bool Dialog::buildFromTemplate(const DialogTemplate& t, Wnd* parent) {
  templateId_ = t.id;
  font_ = LogFont{};
  // Points are turned into pixels at 96 per inch, negative for a character height: 9 points give
  // MulDiv(9, 96, 72) = 12, so lfHeight is -12.
  font_.lfHeight = -MulDiv(t.fontPoints, 96, 72);
  font_.lfFaceName = t.fontFace;
  fontObj_.CreateFontIndirect(&font_);
  Rect px = t.rect;
  MapDialogRect(&px);
  // The window starts hidden. DoModal and CreateIndirect show it after WM_INITDIALOG, and
  // CreateIndirect does so only if the template asks for it.
  unsigned style = t.style & ~ws::Visible;
  if (parent && (style & ws::Child)) {
    // A child dialog lives in the parent's client area.
  } else {
    style &= ~ws::Child;
    style |= ws::Popup;
  }
  Point origin = px.TopLeft();
  // A popup's template position is relative to the parent's client area and is turned into screen
  // coordinates. A child keeps client coordinates.
  if (parent && !(style & ws::Child)) parent->ClientToScreen(&origin);
  Rect r(origin, px.GetSize());
  if (!CreateEx(t.exStyle, class_name::Dialog, t.caption, style, r, parent, 0)) return false;
  // Grow the window so its client area has the template's size.
  Rect wr = windowRect(), cr = clientRect();
  int dw = wr.Width() - cr.Width(), dh = wr.Height() - cr.Height();
  SetWindowPos(HWND_TOP, 0, 0, px.Width() + dw, px.Height() + dh, swp::NoMove | swp::NoZOrder | swp::NoActivate);
  SetFont(&fontObj_, false);
  for (const ControlTemplate& c : t.controls) {
    Rect cr2 = c.rect;
    MapDialogRect(&cr2);
    // Every control is a child and is visible unless the template marks it hidden.
    unsigned cs = c.style | ws::Child | (c.hidden ? 0 : ws::Visible);
    std::wstring cls = c.className;
    // An unregistered class is reported and replaced by a plain window, so the dialog still builds
    // with all of its ids.
    if (!GetClassInfo(cls)) {
      print(L"Dialog " + std::to_wstring(t.id) + L": window class \"" + cls + L"\" is not registered; control " +
            std::to_wstring(c.id) + L" is a plain window");
      cls = class_name::Window;
    }
    std::wstring text = c.text;
    Hwnd h = CreateWindowEx(c.exStyle, cls, text, cs, cr2, m_hWnd, unsigned(c.id));
    Wnd* w = Wnd::FromHandle(h);
    if (!w) continue;
    w->SetFont(&fontObj_, false);
    if (auto* cb = dynamic_cast<ComboBox*>(w))
      for (auto& item : c.items) cb->AddString(item);
    if (auto* lbx = dynamic_cast<ListBox*>(w))
      for (auto& item : c.items) lbx->AddString(item);
    // For a bitmap or icon static the template text is read as a number. The image path found for
    // that number is set, and a text that is not a number leaves the static without an image.
    if (auto* st = dynamic_cast<Static*>(w); st && ((cs & ss::TypeMask) == ss::Bitmap || (cs & ss::TypeMask) == ss::Icon)) {
      if (auto n = parseInteger(c.text))
        if (auto p = findBitmapPath(unsigned(*n))) st->setImagePath(*p);
    }
    // Each default push button overwrites defId_, so the last one in the template becomes the
    // target of Enter.
    if (auto* b = dynamic_cast<Button*>(w); b && b->typeOf() == bs::DefPushButton) defId_ = c.id;
  }
  if (t.style & ds::Center) CenterWindow();
  return true;
}

// Dialog units use half the font's pixel height (at least 1) across and the full height down,
// dividing by 4 and 8. With a height of 12, bx is 6 and by is 12: left 8 becomes MulDiv(8, 6, 4) =
// 12 and top 16 becomes MulDiv(16, 12, 8) = 24.
void Dialog::MapDialogRect(Rect* r) const {
  if (!r) return;
  int h = FontPixelHeight(font_);
  int bx = std::max(1, h / 2), by = h;
  r->left = MulDiv(r->left, bx, 4);
  r->right = MulDiv(r->right, bx, 4);
  r->top = MulDiv(r->top, by, 8);
  r->bottom = MulDiv(r->bottom, by, 8);
}

// Returns -1 when the template is missing, the dialog already has a window or building fails.
// Otherwise it returns the result given to EndDialog, which starts as IDCANCEL. The loop reads
// scripted input one token at a time and runs until the dialog ends or its window is gone.
std::intptr_t Dialog::DoModal() {
  const DialogTemplate* t = findDialogTemplate(templateId_);
  if (!t) {
    print(L"Dialog template " + std::to_wstring(templateId_) + L" not found");
    return -1;
  }
  if (m_hWnd) return -1;
  modal_ = true;
  ended_ = false;
  result_ = IDCANCEL;
  // The owner is the parent's top-level window, or the parent itself when that yields none.
  Wnd* owner = parent_ ? parent_->GetTopLevelParent() : nullptr;
  if (!owner) owner = parent_;
  bool ownerEnabled = owner && owner->IsWindowEnabled();
  // Pushed before the window is built, so currentDialog already finds it during WM_INITDIALOG; it
  // is popped again if building fails.
  detail::pushModal(this);
  if (!buildFromTemplate(*t, owner)) {
    detail::popModal(this);
    modal_ = false;
    return -1;
  }
  if (owner) owner->EnableWindow(false);
  Hwnd h = m_hWnd;
  SendMessage(wm::InitDialog, 0, 0);
  // An OnInitDialog that ends the dialog keeps it from ever being shown.
  if (IsWindow(h) && !ended_) ShowWindow(sw::Show);
  std::wstring caption = t->caption.empty() ? std::to_wstring(templateId_) : t->caption;
  while (!ended_ && IsWindow(h)) {
    pumpMessages();
    if (ended_ || !IsWindow(h)) break;
    auto tok = ed::nextInput();
    // An empty input queue cancels the dialog, so a script cannot leave it waiting. The IDCANCEL
    // command gives the dialog's handler its say, and EndDialog follows only if that handler did
    // not end it.
    if (!tok) {
      print(L"Dialog \"" + caption + L"\" cancelled: no input");
      SendMessage(wm::Command, MakeWParam(IDCANCEL, bn::Clicked), 0);
      if (!ended_) EndDialog(IDCANCEL);
      break;
    }
    // Escape sends IDCANCEL and loops. An OnCancel that refuses keeps the dialog open for the next
    // token.
    if (tok->kind == ed::TokenKind::Escape) {
      SendMessage(wm::Command, MakeWParam(IDCANCEL, bn::Clicked), 0);
      continue;
    }
    // Enter clicks the default button as a user would, or sends its command when that id is not a
    // button.
    if (tok->kind == ed::TokenKind::Enter) {
      if (auto* b = dynamic_cast<Button*>(GetDlgItem(defId_)))
        b->userClick();
      else
        SendMessage(wm::Command, MakeWParam(unsigned(defId_), bn::Clicked), 0);
      continue;
    }
    if (tok->kind == ed::TokenKind::Directive && isDialogAnswer(tok->text)) {
      std::wstring err;
      // A refused answer is printed and reported on the directive, but the dialog stays open and
      // reads on.
      if (!applyAnswer(*tok, err)) {
        print(L"Dialog \"" + caption + L"\": " + err);
        ed::failDirective(*tok, L"dialog \"" + caption + L"\": " + err);
      }
      continue;
    }
    // Input meant for someone else: leave it and cancel, so nothing waits.
    ed::inputQueue().pushFront(*tok);
    // The token goes back to the front of the queue for whoever reads next. A directive is named
    // by its text, and other input is named by its text or "input".
    std::wstring what = tok->kind == ed::TokenKind::Directive ? tok->text : tok->text.empty() ? L"input" : tok->text;
    print(L"Dialog \"" + caption + L"\" cancelled: \"" + what + L"\" is not a dialog answer");
    SendMessage(wm::Command, MakeWParam(IDCANCEL, bn::Clicked), 0);
    if (!ended_) EndDialog(IDCANCEL);
    break;
  }
  detail::popModal(this);
  // The owner is re-enabled only if it was enabled before and still exists, so an owner that was
  // already disabled stays disabled.
  if (owner && ownerEnabled && IsWindow(owner->m_hWnd)) owner->EnableWindow(true);
  if (IsWindow(h)) {
    ShowWindow(sw::Hide);
    DestroyWindow();
  }
  modal_ = false;
  // Messages left by hiding and destroying the window are handled before the result is returned.
  pumpMessages();
  return result_;
}

bool Dialog::Create(unsigned templateId, Wnd* parent) {
  const DialogTemplate* t = findDialogTemplate(templateId);
  if (!t) {
    print(L"Dialog template " + std::to_wstring(templateId) + L" not found");
    return false;
  }
  return CreateIndirect(*t, parent);
}

// Refuses a second window for the same dialog. The dialog is added at the back of the modeless
// list, and a later show moves it to the front. The return tells whether the window survived
// WM_INITDIALOG.
bool Dialog::CreateIndirect(const DialogTemplate& t, Wnd* parent) {
  if (m_hWnd) return false;
  modal_ = false;
  ended_ = false;
  parent_ = parent;
  if (!buildFromTemplate(t, parent)) return false;
  forgetModeless(this);
  modeless().push_back(this);
  Hwnd h = m_hWnd;
  SendMessage(wm::InitDialog, 0, 0);
  if (IsWindow(h) && (t.style & ws::Visible)) ShowWindow(sw::Show);
  return IsWindow(h);
}

// Writes the members into the controls. Returning true lets WindowProc focus the first tab stop.
bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

// When a field is refused, the dialog stays open with focus on that field.
void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::DoDataExchange(DataExchange*) {}

// save true reads and validates controls into members, and false writes members into controls.
// Everything stops at the first DataExchangeFailure.
bool Dialog::UpdateData(bool save) {
  DataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
    return true;
  } catch (const DataExchangeFailure&) {
    return false;
  }
}

// Only records the result. The modal loop sees ended_ and destroys the window, while a modeless
// dialog is hidden and not destroyed.
void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (!modal_ && m_hWnd) ShowWindow(sw::Hide);
}

void Dialog::NextDlgCtrl() {
  if (Wnd* n = GetNextDlgTabItem(GetFocus(), false)) GotoDlgCtrl(n);
}
void Dialog::PrevDlgCtrl() {
  if (Wnd* n = GetNextDlgTabItem(GetFocus(), true)) GotoDlgCtrl(n);
}
// Selecting the whole text lets the next typing replace an edit's contents.
void Dialog::GotoDlgCtrl(Wnd* ctl) {
  if (!ctl) return;
  ctl->SetFocus();
  if (auto* e = dynamic_cast<Edit*>(ctl)) e->SetSel(0, -1);
}

// Hides the dialog while the editor takes input and remembers whether it was visible. A modal
// dialog re-enables its parent, and currentDialog skips the dialog until the command completes or
// is cancelled.
void Dialog::BeginEditorCommand() {
  editorCommand_ = true;
  wasVisible_ = IsWindowVisible();
  ShowWindow(sw::Hide);
  if (Wnd* o = GetParent(); o && modal_) o->EnableWindow(true);
}
// Disables the parent again. The dialog is shown again only when restore is set and it was visible
// before.
void Dialog::CompleteEditorCommand(bool restore) {
  editorCommand_ = false;
  if (Wnd* o = GetParent(); o && modal_) o->EnableWindow(false);
  if (restore && wasVisible_) ShowWindow(sw::Show);
}
void Dialog::CancelEditorCommand() {
  editorCommand_ = false;
  if (Wnd* o = GetParent(); o && modal_) o->EnableWindow(false);
  if (wasVisible_) ShowWindow(sw::Show);
}

// A later registration for the same key replaces the earlier one, and the same holds for the three
// registrations below.
void Dialog::onCommand(int id, std::function<void()> fn) { commands_[id] = std::move(fn); }
void Dialog::onCommandCode(int id, unsigned code, std::function<void()> fn) {
  commandCodes_[{id, code}] = std::move(fn);
}
void Dialog::onNotify(int id, int code, std::function<void(NotifyHeader*, LResult*)> fn) {
  notifies_[{id, code}] = std::move(fn);
}
void Dialog::onMessage(MsgId msg, std::function<LResult(WParam, LParam)> fn) { messages_[msg] = std::move(fn); }

// An onMessage handler for msg takes precedence over everything else, including the WM_INITDIALOG
// handling. WM_CLOSE is routed as IDCANCEL, so OnCancel decides. Showing a modeless dialog moves
// it to the front of the list that activeDialog uses.
LResult Dialog::WindowProc(MsgId msg, WParam wp, LParam lp) {
  if (auto it = messages_.find(msg); it != messages_.end()) return it->second(wp, lp);
  switch (msg) {
    case wm::InitDialog: {
      bool focus = OnInitDialog();
      if (focus && m_hWnd && !ended_)
        if (Wnd* first = GetNextDlgTabItem(nullptr)) GotoDlgCtrl(first);
      return focus ? 1 : 0;
    }
    case wm::Close: SendMessage(wm::Command, MakeWParam(IDCANCEL, bn::Clicked), 0); return 0;
    case wm::NcDestroy: {
      forgetModeless(this);
      LResult r = Wnd::WindowProc(msg, wp, lp);
      return r;
    }
    case wm::ShowWindow:
      if (wp && !modal_) {
        forgetModeless(this);
        modeless().insert(modeless().begin(), this);
      }
      break;
  }
  return Wnd::WindowProc(msg, wp, lp);
}

// Handlers are tried in this order: the base class, then handlers keyed by id and code, then
// id-only handlers for codes 0 and 1, then the IDOK and IDCANCEL defaults. Each handler is copied
// before it runs, so it stays alive even if it replaces its own map entry.
bool Dialog::OnCommand(WParam wp, LParam lp) {
  if (Wnd::OnCommand(wp, lp)) return true;
  int id = int(LoWord(wp));
  unsigned code = HiWord(wp);
  if (auto it = commandCodes_.find({id, code}); it != commandCodes_.end()) {
    auto fn = it->second;
    fn();
    return true;
  }
  if (code <= 1)
    if (auto it = commands_.find(id); it != commands_.end()) {
      auto fn = it->second;
      fn();
      return true;
    }
  if (code == bn::Clicked || code == 1) {
    if (id == IDOK) {
      OnOK();
      return true;
    }
    if (id == IDCANCEL) {
      OnCancel();
      return true;
    }
  }
  return false;
}

// Handlers are found by the sender's id and the notify code. The result starts at 0 and is written
// only when the caller passes a pointer.
bool Dialog::OnNotify(WParam wp, LParam lp, LResult* result) {
  if (Wnd::OnNotify(wp, lp, result)) return true;
  auto* hdr = reinterpret_cast<NotifyHeader*>(lp);
  if (!hdr) return false;
  if (auto it = notifies_.find({int(hdr->idFrom), hdr->code}); it != notifies_.end()) {
    auto fn = it->second;
    LResult r = 0;
    fn(hdr, &r);
    if (result) *result = r;
    return true;
  }
  return false;
}

// Handles key-downs aimed at this dialog or one of its controls. A control that answers
// WM_GETDLGCODE with WantAllKeys gets Return and Escape itself, and one that wants Tab gets Tab.
// Return clicks the focused push button, else the default button if it is enabled. Escape sends
// IDCANCEL with the cancel button's handle. Tab moves focus, backwards while Shift is held.
bool Dialog::PreTranslateMessage(Msg* m) {
  if (!m || m->message != wm::KeyDown || !m_hWnd) return false;
  Wnd* target = Wnd::FromHandle(m->hwnd);
  if (!target || (target != this && !IsChild(target))) return false;
  unsigned code = unsigned(ui::SendMessage(m->hwnd, wm::GetDlgCode, m->wParam, ToLParam(m)));
  switch (m->wParam) {
    case vk::Return: {
      if (code & dlgc::WantAllKeys) return false;
      auto* focusBtn = dynamic_cast<Button*>(Wnd::GetFocus());
      if (focusBtn && IsChild(focusBtn) && (focusBtn->typeOf() == bs::PushButton || focusBtn->typeOf() == bs::DefPushButton)) {
        focusBtn->userClick();
        return true;
      }
      Wnd* def = GetDlgItem(defId_);
      if (auto* b = dynamic_cast<Button*>(def)) {
        if (b->IsWindowEnabled()) b->userClick();
      } else {
        SendMessage(wm::Command, MakeWParam(unsigned(defId_), bn::Clicked), 0);
      }
      return true;
    }
    case vk::Escape:
      if (code & dlgc::WantAllKeys) return false;
      SendMessage(wm::Command, MakeWParam(IDCANCEL, bn::Clicked), ToLParam(SafeHwnd(GetDlgItem(IDCANCEL))));
      return true;
    case vk::Tab:
      if (code & (dlgc::WantTab | dlgc::WantAllKeys)) return false;
      // The high bit of GetKeyState's reply is set while the key is down.
      if (GetKeyState(vk::Shift) & 0x8000)
        PrevDlgCtrl();
      else
        NextDlgCtrl();
      return true;
  }
  return false;
}

void Dialog::PostNcDestroy() {
  forgetModeless(this);
  Wnd::PostNcDestroy();
}

namespace {

// One script answer to a dialog's control (".set ID TEXT", ".click ID …"):
// the answer's words, the control it names in each of the forms it may take,
// and where the reason goes when it cannot be given.
struct ControlAnswer {
  // The references point at the token's name, its arguments and the caller's error text, so an
  // answer lives only while applyAnswer runs. Each typed pointer is null unless the control has
  // that type.
  const std::wstring& name;
  const std::vector<std::wstring>& a;
  std::wstring value;  // the words after the id
  int id = 0;
  Wnd* c = nullptr;
  Edit* edit = nullptr;
  ComboBox* combo = nullptr;
  Button* button = nullptr;
  ListBox* lbox = nullptr;
  ListCtrl* list = nullptr;
  TreeCtrl* tree = nullptr;
  TabCtrl* tab = nullptr;
  std::wstring& error;

  // Stores the reason and returns false, so callers can write `return r.fail(…)` or `ok ||
  // r.fail(…)`.
  bool fail(std::wstring why) {
    error = std::move(why);
    return false;
  }
  // The value is required as a word after the id.
  bool needValue() { return a.size() >= 2 || fail(name + L" " + a[0] + L" needs a value"); }
};

// A check box or radio button set as a click of the user would set it.
bool setCheck(ControlAnswer& r, bool on) {
  // A control already in the wanted state is left alone. Auto types are toggled by the click
  // itself. Plain types get the state set first and are then clicked, so the dialog's handler sees
  // the new state. A radio button cannot be cleared directly.
  Button* button = r.button;
  unsigned ty = button->typeOf();
  bool radio = ty == bs::RadioButton || ty == bs::AutoRadioButton;
  bool isCheck = ty == bs::CheckBox || ty == bs::AutoCheckBox || ty == bs::ThreeState || ty == bs::Auto3State;
  if (!radio && !isCheck) return r.fail(r.name + L": control " + r.a[0] + L" is not a check box or radio button");
  if (radio && !on) return r.fail(r.name + L": a radio button is cleared by checking another of its group");
  if ((button->GetCheck() == BST_CHECKED) == on) return true;
  if (ty == bs::AutoCheckBox || ty == bs::AutoRadioButton || ty == bs::Auto3State) {
    button->userClick();
  } else {
    // Plain check boxes and radio buttons leave the state to the dialog.
    button->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    button->userClick();
  }
  return true;
}

bool answerSelect(ControlAnswer& r) {
  if (!r.needValue()) return false;
  const std::wstring& value = r.value;
  const std::wstring& id = r.a[0];
  // applyAnswer lets .select past its own disabled check, and the refusal is given here instead.
  if (!r.c->IsWindowEnabled()) return r.fail(L".select: control " + id + L" is disabled");
  if (ComboBox* combo = r.combo) {
    int i = pickIndex(value, combo->GetCount(), [&](int k) { return combo->GetLBText(k); });
    if (i < 0) return r.fail(L".select: no item \"" + value + L"\" in combo " + id);
    combo->userSelect(i);
    return true;
  }
  if (ListBox* lbox = r.lbox) {
    int i = pickIndex(value, lbox->GetCount(), [&](int k) { return lbox->GetText(k); });
    if (i < 0) return r.fail(L".select: no item \"" + value + L"\" in list " + id);
    lbox->userSelect(i);
    return true;
  }
  if (ListCtrl* list = r.list) {
    int i = pickIndex(value, list->GetItemCount(), [&](int k) { return list->GetItemText(k, 0); });
    if (i < 0) return r.fail(L".select: no row \"" + value + L"\" in list " + id);
    list->userClick(i, 0);
    return true;
  }
  if (TreeCtrl* tree = r.tree) {
    HTreeItem item = findTreeItem(*tree, value);
    if (!item) return r.fail(L".select: no item \"" + value + L"\" in tree " + id);
    tree->userClick(item);
    return true;
  }
  if (TabCtrl* tab = r.tab) {
    int i = pickIndex(value, tab->GetItemCount(), [&](int k) { return tab->GetItemText(k); });
    // A tab change that userSelect refuses counts as a failure, as a missing tab does.
    if (i < 0 || !tab->userSelect(i)) return r.fail(L".select: no tab \"" + value + L"\" in " + id);
    return true;
  }
  return r.fail(L".select: control " + id + L" has no items");
}

// A whole number for a progress bar or a scroll bar.
bool answerPosition(ControlAnswer& r, long long& n) {
  auto v = parseInteger(r.value);
  if (!v) return r.fail(L".set: \"" + r.value + L"\" is not a number");
  n = *v;
  return true;
}

// Controls are tried in this order: edit, combo, button, list box, tab or tree, list label,
// progress bar, scroll bar, then any other window. For a button "0" clears it and any other word
// checks it, so ".set 1001 1" checks control 1001.
bool answerSet(ControlAnswer& r) {
  const std::wstring& value = r.value;
  if (r.edit) return r.edit->userSetText(value) || r.fail(L".set: edit " + r.a[0] + L" is read-only");
  if (r.combo)
    return r.combo->userSetText(value) || r.fail(L".set: \"" + value + L"\" is not an item of combo " + r.a[0]);
  if (r.button) return r.needValue() && setCheck(r, value != L"0");
  if (r.lbox || r.tab || r.tree) return answerSelect(r);
  // A list control accepts .set only while one of its labels is being edited. The text goes into
  // that edit, and endEditLabel(false) then ends the editing.
  if (r.list) {
    Edit* e = r.list->GetEditControl();
    if (!e) return r.fail(L".set: list " + r.a[0] + L" has no label being edited");
    e->userSetText(value);
    r.list->endEditLabel(false);
    return true;
  }
  long long n = 0;
  if (auto* p = dynamic_cast<ProgressCtrl*>(r.c)) {
    if (!answerPosition(r, n)) return false;
    p->SetPos(int(n));
    return true;
  }
  if (auto* sbar = dynamic_cast<ScrollBar*>(r.c)) {
    if (!answerPosition(r, n)) return false;
    sbar->SetScrollPos(int(n));
    // After the position is set, the scroll is reported as a user's thumb drop so the dialog's
    // handler runs.
    sbar->userScroll(sb::ThumbPosition, int(n));
    return true;
  }
  r.c->SetWindowText(value);
  return true;
}

// .cell ID ROW COL TEXT
bool answerCell(ControlAnswer& r) {
  // The words are the id, row, column and text. ".cell 1005 2 3 12 mm" puts "12 mm" in row 2,
  // column 3. Negative or unreadable coordinates are refused. The control must answer
  // kScriptTypeIntoCell with 1, and otherwise its own error or a generic one is reported.
  const auto& a = r.a;
  if (a.size() < 4) return r.fail(L".cell " + a[0] + L" needs a row, a column and the text");
  auto row = parseInteger(a[1]), col = parseInteger(a[2]);
  if (!row || !col || *row < 0 || *col < 0)
    return r.fail(L".cell: \"" + a[1] + L" " + a[2] + L"\" is not a row and a column");
  ScriptCell cell;
  cell.row = int(*row);
  cell.col = int(*col);
  cell.text = joinArgs(a, 3);
  if (r.c->SendMessage(kScriptTypeIntoCell, 0, ToLParam(&cell)) != 1)
    return r.fail(L".cell " + a[0] + L": " + (cell.error.empty() ? L"the control has no cells" : cell.error));
  return true;
}

bool answerCheck(ControlAnswer& r) {
  const auto& a = r.a;
  if (TreeCtrl* tree = r.tree) {
    if (a.size() < 3) return r.fail(L".check " + a[0] + L" needs an item and 0 or 1");
    // The last word is the state and the words between the id and it name the item, so ".check
    // 1010 Layers/Walls 1" checks the item found by the path "Layers/Walls". The item is clicked
    // only when its state differs.
    std::wstring itemSpec = joinArgs(std::vector<std::wstring>(a.begin(), a.end() - 1), 1);
    HTreeItem item = findTreeItem(*tree, itemSpec);
    if (!item) return r.fail(L".check: no item \"" + itemSpec + L"\" in tree " + a[0]);
    bool on = a.back() != L"0";
    if (tree->GetCheck(item) != on) tree->userClickCheckBox(item);
    return true;
  }
  if (!r.button) return r.fail(L".check: control " + a[0] + L" is not a check box or radio button");
  return r.needValue() && setCheck(r, r.value != L"0");
}

// .click or .dblclick on a list, tree or list box: the item named.
bool answerItemClick(ControlAnswer& r, bool dbl) {
  // For a list control a[1] names the row, and an optional a[2] gives the subitem, taken as 0 when
  // it is not a number. A tree takes the whole value as its item text or path. answerClick calls
  // this only for a list, tree or list box, so the list box is set when the first two cases do not
  // apply.
  const auto& a = r.a;
  if (!r.needValue()) return false;
  if (ListCtrl* list = r.list) {
    int item = pickIndex(a[1], list->GetItemCount(), [&](int i) { return list->GetItemText(i, 0); });
    if (item < 0) return r.fail(r.name + L": no row " + a[1] + L" in list " + a[0]);
    int sub = a.size() > 2 ? int(parseInteger(a[2]).value_or(0)) : 0;
    if (dbl)
      list->userDoubleClick(item, sub);
    else
      list->userClick(item, sub);
    return true;
  }
  if (TreeCtrl* tree = r.tree) {
    HTreeItem item = findTreeItem(*tree, r.value);
    if (!item) return r.fail(r.name + L": no item \"" + r.value + L"\" in tree " + a[0]);
    if (dbl)
      tree->userDoubleClick(item);
    else
      tree->userClick(item);
    return true;
  }
  ListBox* lbox = r.lbox;
  int i = pickIndex(r.value, lbox->GetCount(), [&](int k) { return lbox->GetText(k); });
  if (i < 0) return r.fail(r.name + L": no item \"" + r.value + L"\" in list " + a[0]);
  return dbl ? lbox->userDoubleClick(i) : lbox->userSelect(i);
}

// ".fill TEXT": TEXT typed into every edit of the dialog a user can type in,
// as a tester tries one value in all its fields at once.
void fillEdits(Wnd& dialog, const std::wstring& text) {
  // Visits every descendant with an explicit stack. Only edits that are enabled, visible and
  // writable receive the text.
  std::vector<Wnd*> todo = dialog.children();
  while (!todo.empty()) {
    Wnd* w = todo.back();
    todo.pop_back();
    for (Wnd* c : w->children()) todo.push_back(c);
    auto* edit = dynamic_cast<Edit*>(w);
    if (edit && edit->IsWindowEnabled() && edit->IsWindowVisible() && !edit->isReadOnly()) edit->userSetText(text);
  }
}

// A hidden button is refused only while its parent is visible, so a button of a hidden dialog can
// still be clicked. .dblclick on a button falls through to the later cases and is refused there.
bool answerClick(Dialog& dialog, ControlAnswer& r) {
  bool dbl = r.name == L".dblclick";
  if (r.button && !dbl) {
    Button* button = r.button;
    if (!button->IsWindowVisible() && button->GetParent() && button->GetParent()->IsWindowVisible())
      return r.fail(L".click: button " + r.a[0] + L" is hidden");
    button->userClick();
    return true;
  }
  if (r.list || r.tree || r.lbox) return answerItemClick(r, dbl);
  if (dbl) return r.fail(L".dblclick: control " + r.a[0] + L" cannot be double-clicked");
  // Any other control: the command a click on it would send.
  dialog.SendMessage(wm::Command, MakeWParam(unsigned(r.id), bn::Clicked), ToLParam(r.c->m_hWnd));
  return true;
}

}  // namespace

bool Dialog::applyAnswer(const ed::InputToken& t, std::wstring& error) {
  const std::wstring& name = t.text;
  const auto& a = t.args;
  if (name == L".fill") {
    // For a modal dialog an Enter token goes to the front of the queue, so the DoModal loop
    // confirms the filled dialog next.
    fillEdits(*this, joinArgs(a, 0));
    // A modal dialog is then confirmed as Enter confirms it.
    if (modal_) ed::inputQueue().pushFront(ed::makeToken(ed::TokenKind::Enter));
    return true;
  }
  if (a.empty()) {
    error = name + L" needs a control id";
    return false;
  }
  auto idv = parseId(a[0]);
  if (!idv) {
    error = name + L": \"" + a[0] + L"\" is not a control id";
    return false;
  }
  Wnd* c = GetDlgItem(*idv);
  if (!c) {
    error = name + L": no control " + a[0];
    return false;
  }
  // Every answer except .select is refused on a disabled control.
  if (!c->IsWindowEnabled() && name != L".select") {
    error = name + L": control " + a[0] + L" is disabled";
    return false;
  }
  // The value is every word after the id, joined with spaces.
  ControlAnswer r{name, a, joinArgs(a, 1), *idv, c, dynamic_cast<Edit*>(c), dynamic_cast<ComboBox*>(c),
                  dynamic_cast<Button*>(c), dynamic_cast<ListBox*>(c), dynamic_cast<ListCtrl*>(c),
                  dynamic_cast<TreeCtrl*>(c), dynamic_cast<TabCtrl*>(c), error};
  if (name == L".set") return answerSet(r);
  if (name == L".cell") return answerCell(r);
  if (name == L".check") return answerCheck(r);
  if (name == L".click" || name == L".dblclick") return answerClick(*this, r);
  if (name == L".select") return answerSelect(r);
  error = L"unknown dialog answer " + name;
  return false;
}

// Modal dialogs are not included: the list only receives dialogs shown while not modal. The order
// is the order in which they were last shown.
std::vector<Dialog*> openDialogs() {
  std::vector<Dialog*> out;
  for (Dialog* d : modeless())
    if (d->m_hWnd && d->IsWindowVisible()) out.push_back(d);
  return out;
}

// Prefers the active window when it is one of the open modeless dialogs, and otherwise takes the
// one shown most recently.
Dialog* activeDialog() {
  auto open = openDialogs();
  if (Wnd* act = Wnd::GetActiveWindow())
    for (Dialog* d : open)
      if (d == act) return d;
  return open.empty() ? nullptr : open.front();
}

// The innermost modal dialog that has a window and is not lending input to the editor is
// preferred; otherwise the active modeless one is used.
Dialog* currentDialog() {
  for (auto it = modalStack().rbegin(); it != modalStack().rend(); ++it)
    if ((*it)->m_hWnd && !(*it)->inEditorCommand()) return *it;
  return activeDialog();
}

bool applyAnswer(const ed::InputToken& t, std::wstring& error) {
  Dialog* d = currentDialog();
  // .fill with no dialog open succeeds and does nothing.
  if (!d && t.text == L".fill") return true;  // a sweep's try where no dialog is open
  if (!d) {
    error = t.text + L": no dialog is open";
    return false;
  }
  return d->applyAnswer(t, error);
}

// The names must match exactly, and only these seven are answered by a dialog.
bool isDialogAnswer(const std::wstring& n) {
  return n == L".set" || n == L".fill" || n == L".click" || n == L".dblclick" || n == L".select" || n == L".check" || n == L".cell";
}

}  // namespace ui
