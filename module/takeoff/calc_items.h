// Calculation items: the library says per kind and rule set how each type of
// quantity is computed (flag=type=parameter=name||code=unit=formula lines);
// a component record names in its 定额 text (INI form, one section per norm
// or bill item) the items that apply to it. The two joined give one item
// text per section: section:flag:type:parameter=formula.
#pragma once

#include <string>
#include <vector>

#include "module/takeoff/formula_eval.h"
#include "module/toolkit/strings.h"

// The library items of one library row: kind:f0:f1:f2=f5 for every rule line
// of more than 5 "="-fields (each line trimmed first). Appended to out.
void AppendLibRuleItems(const std::wstring& kind, const std::wstring& ruleText, StringArray& out);

// The items of a record whose 定额 text is given, matched against the rule
// items (first match of kind:flag:type: wins; a section without 标志 is
// "定额"; the section's 公式 overrides the library's formula).
void BuildCalcItemsFrom(const std::wstring& kind, const std::wstring& normText, const StringArray& libItems,
                        StringArray& items);
// The same for the current record of the floor table and g_libRuleItems.
void BuildCalcItems(const std::wstring& kind, StringArray& items);

// The names a formula refers to, {name} and [name] (with optional, else
// {name} only), each once, in order.
void FormulaNames(const std::wstring& formula, StringArray& names, bool optional = true);
// The names of parameter lines (name=value, "\r\n" between them).
void ParamNamesOf(const std::wstring& params, StringArray& names);
// The names of an item's formula that are neither the quantity the kind's
// calculator provides for the item's type (QuantityNameOf) nor one of the
// parameter names: a term naming one of them would silently come to 0.
// Without optional, only the {name} references count: a [name] is a
// deduction or addition that applies only where the value is there. Kinds of
// no calculator are never computed and give none.
void UnknownFormulaNames(const std::wstring& kind, const std::wstring& type, const std::wstring& formula,
                         const StringArray& params, StringArray& unknown, bool optional = true);
// The unknown names of every rule line of a library row's rule text (the
// kind's parameter text giving the parameter names), each as the line's
// flag:type, "\n", the name.
void LibraryRuleProblems(const std::wstring& kind, const std::wstring& ruleText, const std::wstring& params,
                         StringArray& problems);

// The library's parameter names per kind for the run's checks (LoadRunRules
// fills them; forgetting them also forgets what the run has reported).
void ForgetLibParamNames();
void RememberLibParamNames(const std::wstring& kind, const std::wstring& params);
// Names on the command line, once per run and kind, number, item and name,
// each {name} of the items' formulas that no calculator provides and no
// parameter of the record or of the kind's library row names, and marks the
// run failed: such a term would price the item 0. recordParams: the
// record's 参数 text.
void CheckRecordFormulas(const std::wstring& kind, const std::wstring& number, const std::wstring& recordParams,
                         const std::vector<CalcItemParts>& parts);
