// Popup menus, answered from the input queue.
#include <algorithm>

#include "platform/editor/input.h"
#include "platform/editor/input_hook.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/detail.h"

namespace ui {

namespace {
// Holds a copy of the items of the menu that TrackPopupMenu last ran. It is a function-local
// static, so it is built on first use; lastTrackedMenu gives read-only access to it.
std::vector<Menu::Item>& lastMenu() {
  static std::vector<Menu::Item> m;
  return m;
}
}  // namespace

const std::vector<Menu::Item>& lastTrackedMenu() { return lastMenu(); }

Menu::Menu() = default;
Menu::~Menu() = default;

// Marks the menu usable and empties it. Until this or CreateMenu runs, AppendMenu and InsertMenu
// answer false and TrackPopupMenu answers 0.
bool Menu::CreatePopupMenu() {
  created_ = true;
  items_.clear();
  return true;
}
bool Menu::CreateMenu() { return CreatePopupMenu(); }
bool Menu::DestroyMenu() {
  created_ = false;
  items_.clear();
  return true;
}

bool Menu::AppendMenu(unsigned flags, std::uintptr_t id, const std::wstring& text) {
  if (!created_) return false;
  Item it{flags, id, text, nullptr};
  // With mf::Popup the id argument carries the submenu pointer. The item's id is set to 0 so that
  // a by-command lookup never matches the popup itself.
  if (flags & mf::Popup) {
    it.sub = reinterpret_cast<Menu*>(id);
    it.id = 0;
  }
  items_.push_back(it);
  return true;
}
bool Menu::AppendMenu(unsigned flags, Menu* sub, const std::wstring& text) {
  return AppendMenu(flags | mf::Popup, reinterpret_cast<std::uintptr_t>(sub), text);
}
bool Menu::InsertMenu(unsigned pos, unsigned flags, std::uintptr_t id, const std::wstring& text) {
  if (!created_) return false;
  size_t at = items_.size();
  if (flags & mf::ByPosition) {
    // By position, -1 appends and a larger position is clamped to the end: pos 9 on 3 items
    // inserts at index 3.
    at = pos == unsigned(-1) ? items_.size() : std::min<size_t>(pos, items_.size());
  } else {
    // By command, the new item goes before the last item whose id matches; with no match it is
    // appended.
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].id == pos) at = i;
  }
  // mf::ByPosition only chooses how the position is read, so it is not stored in the item's flags.
  Item it{flags & ~mf::ByPosition, id, text, nullptr};
  if (flags & mf::Popup) {
    it.sub = reinterpret_cast<Menu*>(id);
    it.id = 0;
  }
  items_.insert(items_.begin() + std::ptrdiff_t(at), it);
  return true;
}
// By position, only this menu's own items are looked at. By command, this menu's plain items (not
// popups or separators) are searched first, then each submenu depth-first, so an id at this level
// wins over a nested one.
const Menu::Item* Menu::find(unsigned idOrPos, unsigned flags) const {
  if (flags & mf::ByPosition) return idOrPos < items_.size() ? &items_[idOrPos] : nullptr;
  for (auto& i : items_)
    if (!(i.flags & (mf::Popup | mf::Separator)) && i.id == idOrPos) return &i;
  for (auto& i : items_)
    if (i.sub)
      if (const Item* f = i.sub->find(idOrPos, flags)) return f;
  return nullptr;
}
Menu::Item* Menu::find(unsigned idOrPos, unsigned flags) {
  return const_cast<Item*>(static_cast<const Menu*>(this)->find(idOrPos, flags));
}
bool Menu::RemoveMenu(unsigned pos, unsigned flags) {
  const Item* it = find(pos, flags);
  if (!it) return false;
  // Only this menu's own items are erased. An item found inside a submenu does not match here, so
  // the call answers false.
  for (size_t i = 0; i < items_.size(); ++i)
    if (&items_[i] == it) {
      items_.erase(items_.begin() + std::ptrdiff_t(i));
      return true;
    }
  return false;
}
int Menu::EnableMenuItem(unsigned idOrPos, unsigned flags) {
  Item* it = find(idOrPos, flags);
  if (!it) return -1;
  // Answers the previous gray and disabled bits, or -1 when no item matches. Every other flag bit
  // of the item is kept.
  int old = int(it->flags & (mf::Grayed | mf::Disabled));
  it->flags = (it->flags & ~(mf::Grayed | mf::Disabled)) | (flags & (mf::Grayed | mf::Disabled));
  return old;
}
int Menu::CheckMenuItem(unsigned idOrPos, unsigned flags) {
  Item* it = find(idOrPos, flags);
  if (!it) return -1;
  int old = int(it->flags & mf::Checked);
  it->flags = (it->flags & ~mf::Checked) | (flags & mf::Checked);
  return old;
}
unsigned Menu::GetMenuState(unsigned idOrPos, unsigned flags) const {
  const Item* it = find(idOrPos, flags);
  return it ? it->flags : unsigned(-1);
}
unsigned Menu::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= int(items_.size())) return unsigned(-1);
  const Item& it = items_[size_t(pos)];
  if (it.flags & mf::Popup) return unsigned(-1);
  return unsigned(it.id);
}
std::wstring Menu::GetMenuString(unsigned idOrPos, unsigned flags) const {
  const Item* it = find(idOrPos, flags);
  return it ? it->text : std::wstring();
}
Menu* Menu::GetSubMenu(int pos) const {
  return pos >= 0 && pos < int(items_.size()) ? items_[size_t(pos)].sub : nullptr;
}

int Menu::TrackPopupMenu(unsigned flags, int, int, Wnd* owner, const Rect*) {
  if (!created_) return 0;
  // The snapshot is taken before the answer is read, so it holds the items even when the menu is
  // dismissed.
  lastMenu() = items_;
  if (owner && !(flags & tpm::NoNotify)) owner->SendMessage(wm::InitMenuPopup, 0, 0);
  auto t = ed::nextInput();
  if (!t) {
    print(L"Menu dismissed: no input");
    return 0;
  }
  if (t->kind == ed::TokenKind::Escape) return 0;
  if (t->kind != ed::TokenKind::Directive || t->text != L".menu" || t->args.empty()) {
    ed::inputQueue().pushFront(*t);  // not ours: leave it for the next reader
    print(L"Menu dismissed: no .menu answer");
    return 0;
  }
  std::wstring arg = t->args[0];
  unsigned id = 0;
  // A non-negative id is taken as the command. An integer outside that (negative or too large)
  // leaves id 0. Any other text is matched case-insensitively against this menu's own plain items;
  // the last match wins.
  if (auto n = parseId(arg); n && *n >= 0) {
    id = unsigned(*n);
  } else if (!parseInteger(arg)) {
    // A label chooses the item with that text.
    for (auto& it : items_)
      if (detail::iequalsW(it.text, arg) && !(it.flags & (mf::Popup | mf::Separator))) id = unsigned(it.id);
  }
  // When nothing matched, id stays 0, and this fails unless some item has id 0.
  const Item* it = find(id, mf::ByCommand);
  if (!it || (it->flags & (mf::Grayed | mf::Disabled | mf::Separator))) {
    print(L"Menu item " + arg + L" is not available");
    ed::failDirective(*t, L"menu item " + arg + L" is not available");
    return 0;
  }
  // The choice arrives as a posted command, handled when the queue is pumped.
  if (owner && !(flags & tpm::NoNotify) && !(flags & tpm::ReturnCmd))
    owner->PostMessage(wm::Command, MakeWParam(id, 0), 0);
  // With tpm::ReturnCmd the chosen id is the answer and no command is posted. Otherwise 1 means an
  // item was chosen.
  return (flags & tpm::ReturnCmd) ? int(id) : 1;
}

}  // namespace ui
