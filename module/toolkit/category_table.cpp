// The component categories of the suite with their types, and the numbered
// point types, both taken from the registry of types (type_registry.h).
#include "module/toolkit/type_registry.h"
#include "module/toolkit/vocabulary.h"

StringArray g_gjCategories;
StringArray g_gjCategoryTypes;
StringArray g_numberedPointTypes;

void BuildGjCategoryTable() {
  g_gjCategories.clear();
  g_gjCategoryTypes.clear();
  for (const GjCategoryRow& row : GjCategoryRows()) {
    g_gjCategories.emplace_back(row.name);
    g_gjCategoryTypes.push_back(GjCategoryTypeList(row.name));
  }
  g_numberedPointTypes.clear();
  for (const GjTypeRow& row : GjTypeRows())
    if (row.numbered) g_numberedPointTypes.emplace_back(row.name);
}
