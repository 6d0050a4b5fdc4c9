#include "module/toolkit/typed_values.h"

#include <cmath>
#include <cwchar>

#include "module/toolkit/strings.h"
#include "platform/editor/cmdline.h"
#include "platform/ui/controls.h"
#include "platform/ui/wnd.h"

namespace {

// How a forbidden character is named in a message.
std::wstring characterName(wchar_t c) {
  switch (c) {
    case L'\r':
    case L'\n': return L"换行符";
    case L'\t': return L"制表符";
    case L'\uE02F': return L"分隔符U+E02F";
    default: break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    wchar_t buf[16];
    std::swprintf(buf, std::size(buf), L"控制字符U+%04X", unsigned(c));
    return buf;
  }
  return std::wstring(L"\"") + c + L"\"";
}

bool isSeparator(wchar_t c) {
  return c == L'=' || c == L'|' || c == L',' || c == L';' || c == L'\uE02F' || c < 0x20 ||
         (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::wstring GjNumberFault(std::wstring_view number, bool required, std::wstring_view what) {
  const std::wstring field(what);
  if (number.empty()) return required ? field + L"不能为空" : std::wstring();
  for (wchar_t c : number)
    if (isSeparator(c)) return field + L"不能含有" + characterName(c) + L"(表中用它分隔各项)";
  if (number.size() > kGjNumberWidth)
    return field + L"最长" + std::to_wstring(kGjNumberWidth) + L"个字符(输入了" + std::to_wstring(number.size()) +
           L"个)";
  return {};
}

std::wstring TypedLengthFault(double mm, std::wstring_view what) {
  const std::wstring field(what);
  if (!std::isfinite(mm)) return field + L"不是有限的数";
  if (std::fabs(mm) > kMaxTypedLength) {
    wchar_t typed[32];
    std::swprintf(typed, std::size(typed), L"%.6g", mm);
    return field + typed + L"超出±" + FormatNumber(kMaxTypedLength, 0) + L"mm(±1000米)，应是输入有误";
  }
  return {};
}

bool RefuseField(ui::Wnd* dialog, int controlId, const std::wstring& fault) {
  if (fault.empty()) return false;
  ed::printText(L"\n" + fault + L"\n");
  if (ui::Wnd* control = dialog ? dialog->GetDlgItem(controlId) : nullptr) {
    control->SetFocus();
    if (auto* edit = dynamic_cast<ui::Edit*>(control)) edit->SetSel(0, -1);
  }
  return true;
}
