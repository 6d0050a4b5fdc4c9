/*
 * Builds, on first use, a lookup from each component kind name to the calculator the type registry
 * assigns it. It then uses that lookup both to name the quantity a calculator produces and to pass
 * a kind to its calculator. Kinds the registry marks None are left out of the lookup, so they are
 * treated like unknown names.
 */
#include "module/takeoff/kind_dispatch.h"

#include <unordered_map>

namespace {

const std::unordered_map<std::wstring, KindCalculator>& calculatorByKind() {
  // Built once in a function-local static. Where the registry repeats a name, emplace keeps the
  // calculator of the first row.
  static const std::unordered_map<std::wstring, KindCalculator> map = [] {
    std::unordered_map<std::wstring, KindCalculator> m;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.calculator != KindCalculator::None) m.emplace(row.name, row.calculator);
    return m;
  }();
  return map;
}

}  // namespace

KindCalculator KindCalculatorOf(const std::wstring& name) {
  auto it = calculatorByKind().find(name);
  return it == calculatorByKind().end() ? KindCalculator::None : it->second;
}

std::wstring QuantityNameOf(const std::wstring& kind, const std::wstring& type) {
  switch (KindCalculatorOf(kind)) {
    // For example, kind 给水管 with any type gives 给水管长.
    case KindCalculator::LinearRun: return kind + L"长";
    case KindCalculator::Wire:
    case KindCalculator::WireConduit: return type + L"长";
    case KindCalculator::CountedItem: return type.empty() ? kind : type;
    case KindCalculator::SupportWeight:
    case KindCalculator::DuctArea: return kind;
    case KindCalculator::None: break;
  }
  return {};
}

// Only CalcWireQuantities and CalcWireConduitQuantities receive db.
void DispatchKindCalculator(const std::wstring& name, StringArray& doneKinds, cad::Database* db) {
  switch (KindCalculatorOf(name)) {
    case KindCalculator::LinearRun: CalcLinearRunQuantities(doneKinds, name); break;
    case KindCalculator::Wire: CalcWireQuantities(doneKinds, name, db); break;
    case KindCalculator::WireConduit: CalcWireConduitQuantities(doneKinds, name, db); break;
    case KindCalculator::CountedItem: CalcCountedItemQuantities(doneKinds, name); break;
    case KindCalculator::SupportWeight: CalcSupportWeightQuantities(doneKinds, name); break;
    case KindCalculator::DuctArea: CalcDuctAreaQuantities(doneKinds, name); break;
    case KindCalculator::None: break;
  }
}
