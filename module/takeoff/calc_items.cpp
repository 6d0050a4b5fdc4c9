/*
 * Turns library rule lines and a record's 定额 INI sections into calculation items, and checks item
 * formulas for names that neither the kind's calculator nor any parameter supplies.
 * AppendLibRuleItems builds kind:flag:type:parameter=formula items, and BuildCalcItemsFrom gives
 * each INI section the first item with its kind:flag:type: prefix. CheckRecordFormulas keeps a
 * per-formula cache of names unknown to the library parameters that RememberLibParamNames stored,
 * so these must be remembered first. Without them, every name but the quantity stays unknown
 * unless the record's own parameters name it. ForgetLibParamNames clears the cache and the record
 * of what was reported.
 */
#include "module/takeoff/calc_items.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "module/takeoff/kind_dispatch.h"
#include "module/takeoff/result_tables.h"

#include "module/takeoff/takeoff_state.h"
#include "module/toolkit/suite_call.h"

namespace {

// The base library's in-memory INI readers write at most as much as the INI
// text holds, so a buffer of its length is always enough.
std::wstring iniSections(const std::wstring& ini) {
  // The buffer is zero-filled with one slot more than the text, so data() always ends at a
  // terminator.
  std::vector<wchar_t> buf(ini.size() + 1, L'\0');
  SuiteCall(suitefn::Dll_MemIniReadSec_W, ini.c_str(), buf.data());
  return buf.data();
}

std::wstring iniString(const std::wstring& ini, const std::wstring& section, const std::wstring& key) {
  std::vector<wchar_t> buf(ini.size() + 1, L'\0');
  SuiteCall(suitefn::Dll_MemIniReadString_W, ini.c_str(), section.c_str(), key.c_str(), buf.data());
  return buf.data();
}

}  // namespace

void AppendLibRuleItems(const std::wstring& kind, const std::wstring& ruleText, StringArray& out) {
  StringArray lines;
  SplitLines(ruleText, lines);
  for (const std::wstring& raw : lines) {
    std::wstring line = TrimWhite(raw);
    if (line.empty()) continue;
    StringArray f;
    SplitToArray(line, L"=", f);
    // A rule line needs six fields: "定额=体积=V=名||码=m3={V}" gives the item kind:定额:体积:V={V}.
    if (f.size() <= 5) continue;
    out.push_back(kind + L":" + f[0] + L":" + f[1] + L":" + f[2] + L"=" + f[5]);
  }
}

void BuildCalcItemsFrom(const std::wstring& kind, const std::wstring& normText, const StringArray& libItems,
                        StringArray& items) {
  items.clear();
  if (normText.empty()) return;
  StringArray sections;
  SplitLines(iniSections(normText), sections);
  for (const std::wstring& s : sections) {
    if (s.empty()) continue;
    std::wstring flag = iniString(normText, s, L"标志");
    // A section without 标志 matches the library's 定额 rules.
    if (flag.empty()) flag = L"定额";
    std::wstring type = iniString(normText, s, L"类型");
    std::wstring formula = iniString(normText, s, L"公式");
    std::wstring key = kind + L":" + flag + L":" + type + L":";
    for (const std::wstring& item : libItems) {
      // Only items whose kind:flag:type: prefix matches are considered; the check of f[2] also
      // requires the parameter field f[3] to exist.
      if (item.compare(0, key.size(), key) != 0) continue;
      size_t eq = item.find(L'=');
      if (eq == std::wstring::npos) continue;
      StringArray f;
      SplitToArray(item.substr(0, eq), L":", f);
      if (f.size() <= 3 || f[2] != type) continue;
      if (formula.empty())
        items.push_back(s + item.substr(item.find(L':')));
      else
        items.push_back(s + L":" + flag + L":" + type + L":" + f[3] + L"=" + formula);
      // The first match wins, so each section yields at most one item, and a section with no match
      // yields none.
      break;
    }
  }
}

void BuildCalcItems(const std::wstring& kind, StringArray& items) {
  items.clear();
  // Without a floor table there is no current record, so the items stay empty.
  if (!g_floorGjTable) return;
  BuildCalcItemsFrom(kind, g_floorGjTable->field(L"定额"), g_libRuleItems, items);
}

void FormulaNames(const std::wstring& formula, StringArray& names, bool optional) {
  names.clear();
  for (size_t i = 0; i < formula.size(); ++i) {
    const wchar_t open = formula[i];
    if (open != L'{' && open != L'[') continue;
    // The closing bracket must be of the same kind; an unclosed opening ends the scan. For
    // "{L}*{B}-[D]", optional gives L, B, D and otherwise only L, B.
    const size_t close = formula.find(open == L'{' ? L'}' : L']', i + 1);
    if (close == std::wstring::npos) break;
    std::wstring name = formula.substr(i + 1, close - i - 1);
    if ((optional || open == L'{') && TStrsIndexOf(names, name) < 0) names.push_back(std::move(name));
    i = close;
  }
}

void ParamNamesOf(const std::wstring& params, StringArray& names) {
  names.clear();
  StringArray lines;
  SplitLines(params, lines);
  for (const std::wstring& l : lines) {
    const size_t eq = l.find(L'=');
    // Lines without "=" or starting with "=" name nothing.
    if (eq != std::wstring::npos && eq != 0) names.push_back(l.substr(0, eq));
  }
}

void UnknownFormulaNames(const std::wstring& kind, const std::wstring& type, const std::wstring& formula,
                         const StringArray& params, StringArray& unknown, bool optional) {
  unknown.clear();
  const std::wstring quantity = QuantityNameOf(kind, type);
  // A kind with no calculator quantity is never computed, so nothing is reported for it.
  if (quantity.empty()) return;
  StringArray names;
  FormulaNames(formula, names, optional);
  for (const std::wstring& n : names)
    if (n != quantity && TStrsIndexOf(params, n) < 0) unknown.push_back(n);
}

void LibraryRuleProblems(const std::wstring& kind, const std::wstring& ruleText, const std::wstring& params,
                         StringArray& problems) {
  problems.clear();
  StringArray paramNames, items, unknown;
  ParamNamesOf(params, paramNames);
  AppendLibRuleItems(kind, ruleText, items);
  for (const std::wstring& item : items) {
    CalcItemParts parts;
    // kind:flag:type:parameter=formula; the kind carries no ":".
    if (!ParseCalcItem(item, parts)) continue;
    UnknownFormulaNames(kind, parts.type, parts.formula, paramNames, unknown);
    // Each problem reads e.g. "定额:体积\nL".
    for (const std::wstring& n : unknown) problems.push_back(parts.flag + L":" + parts.type + L"\n" + n);
  }
}

namespace {

// The parameter names of each kind's library row, as RememberLibParamNames stored them.
std::unordered_map<std::wstring, StringArray> g_libParamNames;
// Each kind\nnumber\nsection\nname already reported in this run.
std::unordered_set<std::wstring> g_reportedFormulaNames;
// Per kind, type and formula: its names unknown to the calculator and to the
// kind's library parameters.
std::unordered_map<std::wstring, StringArray> g_unknownByFormula;

}  // namespace

void ForgetLibParamNames() {
  g_libParamNames.clear();
  g_reportedFormulaNames.clear();
  g_unknownByFormula.clear();
}

void RememberLibParamNames(const std::wstring& kind, const std::wstring& params) {
  ParamNamesOf(params, g_libParamNames[kind]);
}

void CheckRecordFormulas(const std::wstring& kind, const std::wstring& number, const std::wstring& recordParams,
                         const std::vector<CalcItemParts>& parts) {
  static std::wstring key;
  StringArray own;
  bool ownRead = false;
  for (const CalcItemParts& item : parts) {
    key.assign(kind).append(1, L'\n').append(item.type).append(1, L'\n').append(item.formula);
    // The unknown names are computed once per kind, type and formula, counting only {name}
    // references.
    auto [it, fresh] = g_unknownByFormula.try_emplace(key);
    if (fresh) {
      static const StringArray none;
      auto lib = g_libParamNames.find(kind);
      // A kind with no remembered library row is checked against an empty parameter list.
      UnknownFormulaNames(kind, item.type, item.formula, lib == g_libParamNames.end() ? none : lib->second,
                          it->second, false);
    }
    for (const std::wstring& n : it->second) {
      // The record's own parameters are parsed only once some cached name needs checking.
      if (!ownRead) {
        ParamNamesOf(recordParams, own);
        ownRead = true;
      }
      if (TStrsIndexOf(own, n) >= 0) continue;
      // Each name is reported only once per kind, number and section; repeats fail the insert and
      // are skipped.
      if (!g_reportedFormulaNames.insert(kind + L"\n" + number + L"\n" + item.section + L"\n" + n).second) continue;
      NoteRunFailure(L"\n[" + g_runFloorName + L"]" + kind + L" " + number + L": 计算项[" + item.section + L"]" +
                     item.flag + L":" + item.type + L"的公式引用的{" + n +
                     L"}不是计算器提供的工程量，也不是构件的参数，此项无法计价。\n");
    }
  }
}
