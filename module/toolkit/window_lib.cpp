/*
 * Wraps the window library's suite functions, each passing its arguments through SuiteCall.
 * Wrappers that get typed numbers back first copy them into local arrays. takeTyped then checks
 * every changed value against the typed length rule and writes them all to the caller only if
 * every one passes; otherwise it refuses the running command. LayServicePipe checks a changed
 * component number in the same way before its elevation.
 */
#include "module/toolkit/window_lib.h"

#include <algorithm>
#include <array>
#include <vector>

#include "module/toolkit/number_rule.h"
#include "module/toolkit/suite_call.h"
#include "module/toolkit/typed_values.h"
#include "platform/editor/cmdline.h"
#include "platform/suite/suite_abi.h"

namespace winlib {

namespace {

constexpr unsigned char kNo = 0;

// The values a palette or window answered with (answered: it said they are
// new) go to the caller's variables only when every changed one lies in the
// typed range; otherwise the reason is said, the caller keeps its values, the
// answer is false and the running command is refused (RefuseCommand): it
// makes nothing more, least of all with the values it had before.
template <std::size_t N>
bool takeTyped(bool answered, const std::array<double, N>& typed, const std::array<double*, N>& out) {
  // With no answer, the caller's variables stay as they were and nothing is refused.
  if (!answered) return false;
  // Only changed values are checked, so an unchanged value that is already out of range passes.
  // The first bad value ends the check.
  for (std::size_t i = 0; i < N; ++i)
    if (typed[i] != *out[i])
      if (const std::wstring fault = TypedLengthFault(typed[i]); !fault.empty()) {
        RefuseCommand(fault + L"，未采用");
        return false;
      }
  // The writes come only after the whole check, so the caller never sees part of an answer.
  for (std::size_t i = 0; i < N; ++i) *out[i] = typed[i];
  return true;
}

}  // namespace

void InitVar(void* mainWindow, const std::wstring& baseDir) {
  SuiteCall(suitefn::WinDll_InitVar_W, mainWindow, baseDir.c_str());
}

std::wstring CmbGetName(const std::wstring& combo) {
  // The library writes at most 100 characters; the buffer has room to spare.
  std::vector<wchar_t> buf(261, L'\0');
  SuiteCall(suitefn::WinDll_CmbGetName_W, combo.c_str(), buf.data());
  // The last slot is forced to zero, so the string ends inside the buffer whatever the library
  // wrote.
  buf.back() = L'\0';
  return buf.data();
}

void CmbFloor(const std::wstring& floor) { SuiteCall(suitefn::WinDll_CmbFloor_W, floor.c_str(), 0); }
void CmbGjType(const std::wstring& category) { SuiteCall(suitefn::WinDll_CmbGjType_W, category.c_str()); }
void CmbGjName(const std::wstring& name) { SuiteCall(suitefn::WinDll_CmbGjName_W, name.c_str()); }
void CmbGjBh(const std::wstring& number) { SuiteCall(suitefn::WinDll_CmbGjBh_W, number.c_str()); }

void SetElevation(double start, double end) { SuiteCall(suitefn::WinDll_SetElevation_W, start, end); }

bool GetOffset(double& dx, double& dy) {
  std::array typed{0.0, 0.0};
  // dx and dy start at zero rather than at the caller's values, so a missing or refused answer
  // leaves no offset.
  dx = dy = 0.0;
  const bool answered = SuiteCall(suitefn::WinDll_GetOffset_W, kNo, &typed[0], &typed[1]) != 0;
  return takeTyped(answered, typed, std::array{&dx, &dy});
}

void Tooltip(int mode, const wchar_t* text) { SuiteCall(suitefn::WinDll_Tooltip_W, mode, text); }

int TBarBtnStatus(const std::wstring& key) { return SuiteCall(suitefn::WinDll_TBarBtnStatus_W, 0, key.c_str()); }

int GjPicture_A(int w1, int w3, int w5) { return SuiteCall(suitefn::WinDll_GjPicture_A, 0, w1, w3, w5); }
int GjPicture_W(int w1, int w3, int w5) { return SuiteCall(suitefn::WinDll_GjPicture_W, 0, w1, w3, w5); }
void TotalRule() { SuiteCall(suitefn::WinDll_TotalRule_W); }
void PieceLoad() { SuiteCall(suitefn::WinDll_PieceLoad_W); }
void PieceMain(int mode) { SuiteCall(suitefn::WinDll_PieceMain_W, mode); }

bool LayLinearGj(int mode, int x, int y, double& start, double& end) {
  // The current values seed the call, so a field left untouched compares equal and skips the range
  // check.
  std::array typed{start, end};
  return takeTyped(SuiteCall(suitefn::WinDll_LayLinearGj_W, kNo, mode, x, y, &typed[0], &typed[1]) != 0, typed,
                   std::array{&start, &end});
}
bool InputTwoElev(int mode, int x, int y, double& first, double& second) {
  std::array typed{first, second};
  return takeTyped(SuiteCall(suitefn::WinDll_InputTwoElev_W, kNo, mode, x, y, &typed[0], &typed[1]) != 0, typed,
                   std::array{&first, &second});
}
bool InputOneElev(int mode, int x, int y, double& value) {
  std::array typed{value};
  return takeTyped(SuiteCall(suitefn::WinDll_InputOneElev_W, kNo, mode, x, y, &typed[0]) != 0, typed,
                   std::array{&value});
}
bool ChangeOneElev(int mode, int x, int y, double& value) {
  std::array typed{value};
  return takeTyped(SuiteCall(suitefn::WinDll_ChangeOneElev_W, kNo, mode, x, y, &typed[0]) != 0, typed,
                   std::array{&value});
}
bool ChangeTwoElev(int x, int y, double& start, double& end) {
  std::array typed{start, end};
  return takeTyped(SuiteCall(suitefn::WinDll_ChangeTwoElev_W, kNo, 1, x, y, &typed[0], &typed[1]) != 0, typed,
                   std::array{&start, &end});
}
bool LayServicePipe(int mode, int x, int y, double& elevation, const wchar_t* category,
                    const wchar_t* name, std::wstring& number, int& flag) {
  // The library writes the new number in place. The buffer therefore holds the old number,
  // zero-padded to at least 261 slots with a terminator after the text: a 5-character number gives
  // max(6, 261) = 261 slots.
  std::vector<wchar_t> buf(number.begin(), number.end());
  buf.resize(std::max<size_t>(buf.size() + 1, 261), L'\0');
  std::array typed{elevation};
  bool r =
      SuiteCall(suitefn::WinDll_LayServicePipe_W, kNo, mode, x, y, &typed[0], category, name, buf.data(), &flag) != 0;
  buf.back() = L'\0';
  // The number is checked only when the call answered and the text changed. It is checked before
  // the elevation, so a bad number is reported first.
  if (r && number != buf.data())
    if (const std::wstring fault = GjNumberFault(buf.data(), false); !fault.empty()) {
      RefuseCommand(fault + L"，未采用");
      return false;
    }
  // number is written only after both checks pass, so any refusal leaves both number and elevation
  // unchanged.
  if (!takeTyped(r, typed, std::array{&elevation})) return false;
  number = buf.data();
  return true;
}

}  // namespace winlib
