#include "module/fittings/fitting_common.h"

#include <algorithm>
#include <cmath>

#include "module/model/component_types.h"
#include "module/model/project_tables.h"
#include "module/toolkit/xdata.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/editor/document.h"
#include "platform/editor/progress.h"

std::wstring CategoryTypeList(const std::wstring& categories) {
  StringArray types;
  ExpandGjCategories(categories, types);
  std::wstring out;
  JoinArray(types, L",", out);
  return out;
}

// ---------------------------------------------------------------------------
// MeterScope, DrawingStep
// ---------------------------------------------------------------------------

MeterScope::MeterScope(const wchar_t* label, int max) { ed::setStatusBarProgressMeter(label, 0, max); }
MeterScope::~MeterScope() { ed::restoreStatusBar(); }
void MeterScope::at(int pos) { ed::setStatusBarProgressMeterPos(pos); }

namespace {
cad::TransactionManager* stepTransactions() {
  ed::Document* doc = ed::curDoc();
  return doc ? doc->transactionManager() : nullptr;
}
}  // namespace

DrawingStep::DrawingStep() {
  if (cad::TransactionManager* tm = stepTransactions()) {
    tm->startTransaction();
    open_ = true;
  }
}

DrawingStep::~DrawingStep() {
  if (!open_) return;
  cad::TransactionManager* tm = stepTransactions();
  if (tm && tm->numActiveTransactions() > 0) tm->abortTransaction();
}

void DrawingStep::keep() {
  if (!open_) return;
  open_ = false;
  cad::TransactionManager* tm = stepTransactions();
  if (tm && tm->numActiveTransactions() > 0) tm->endTransaction();
}

// ---------------------------------------------------------------------------
// Component data
// ---------------------------------------------------------------------------

double DetourReach(double length, double detour) {
  return std::sqrt(detour * length + detour * detour) / 2 + 1.0;
}

std::wstring FirstAttrLine(cad::ObjectId id) {
  std::wstring number;
  StringArray attrs;
  GetGjNumberAndAttrs(id, number, attrs);
  return attrs.empty() ? std::wstring() : attrs.front();
}

std::wstring LayerOf(cad::ObjectId id) {
  cad::ObjectPtr<cad::Entity> ent(id, cad::OpenMode::ForRead);
  return ent ? ent->layer() : std::wstring();
}

std::wstring ParamValue(const StringArray& lines, const std::wstring& name) {
  std::wstring v = GetAttrValue(lines, name);
  const auto colon = v.find(L':');
  if (colon != std::wstring::npos) v.erase(colon);
  return v;
}

std::unordered_map<std::wstring, StringArray> ParamsByNumber(const StringArray& rows) {
  std::unordered_map<std::wstring, StringArray> out;
  for (const std::wstring& row : rows) {
    const auto eq = row.find(L'=');
    if (eq == std::wstring::npos) continue;
    const std::wstring number = row.substr(0, eq);
    if (out.count(number)) continue;
    StringArray lines;
    SplitLines(row.substr(eq + 1), lines);
    out.emplace(number, std::move(lines));
  }
  return out;
}

const StringArray* FloorParams::of(const std::wstring& name, const std::wstring& number) {
  auto it = byName_.find(name);
  if (it == byName_.end()) {
    StringArray rows;
    ReadFloorGjParams(rows, floor_, name, L"", L"参数");
    it = byName_.emplace(name, ParamsByNumber(rows)).first;
  }
  auto row = it->second.find(number);
  return row == it->second.end() ? nullptr : &row->second;
}
