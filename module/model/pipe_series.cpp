// Pipe series read from the installation's table.
#include "module/model/pipe_series.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "module/model/project_tables.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/table_lib.h"
#include "platform/editor/cmdline.h"
#include "platform/os/number_text.h"

namespace {

struct SeriesRow {
  // Only rows whose nominal and outer sizes are both above 0 are stored.
  double nominal, outer;
};

// Rows by material, read once per table path.
struct SeriesCache {
  std::wstring path;
  bool loaded = false;
  // Keyed by material name, with rows kept in table order.
  std::map<std::wstring, std::vector<SeriesRow>> rows;
  // Cleared only by ResetPipeSeriesCache; a table reload keeps it.
  std::map<std::wstring, std::wstring> materials;  // by library path and type
};

SeriesCache& cache() {
  static SeriesCache c;
  return c;
}

// Reloads when nothing is loaded yet or the table path has changed. A table whose handle is not
// positive leaves the cache loaded but empty until the path changes or the cache is reset. Returns
// null for a material that has no rows.
const std::vector<SeriesRow>* rowsOf(const std::wstring& material) {
  SeriesCache& c = cache();
  const std::wstring path = PipeSeriesPath();
  if (!c.loaded || c.path != path) {
    c.rows.clear();
    c.path = path;
    c.loaded = true;
    tablelib::Table t(path);
    if (t.handle() > 0) {
      int row = 0;
      for (tablelib::First(t); !tablelib::Eof(t); tablelib::Next(t)) {
        // A 1-based row number, used only in the message.
        ++row;
        const std::wstring material = tablelib::FieldAsString(t, kMaterialParam);
        // A size that is no number leaves its row out, said once per load:
        // "32abc" is not read as 32.
        auto size = [&](const wchar_t* field) {
          const std::wstring text = tablelib::FieldAsString(t, field);
          const auto v = os::numberFromText(text);
          // A blank field is 0 without any message, and either size at 0 drops the row.
          if (!v && !TrimWhite(text).empty())
            ed::printText(L"\n" + ShownPath(path) + L"第" + std::to_wstring(row) + L"行[" + material + L"]的" + field +
                          L"\"" + text + L"\"不是数，此行未用。\n");
          return v.value_or(0.0);
        };
        const double dn = size(L"公称管径"), de = size(L"外径");
        if (dn > 0 && de > 0) c.rows[material].push_back({dn, de});
      }
    }
  }
  auto it = c.rows.find(material);
  return it == c.rows.end() ? nullptr : &it->second;
}

// Sizes within 0.001 of each other count as equal.
bool same(double a, double b) { return std::fabs(a - b) < 0.001; }

// A size as a parameter value: no trailing zeros.
std::wstring sizeText(double v) {
  std::wstring text = FormatNumber(v, 3);
  while (!text.empty() && text.back() == L'0') text.pop_back();
  if (!text.empty() && text.back() == L'.') text.pop_back();
  return text;
}

// The value before a list of choices.
std::wstring plainValue(const std::wstring& value) { return value.substr(0, value.find(L':')); }

bool hasName(const StringArray& lines, const std::wstring& name) {
  // The key includes '=', so a name does not match a longer name that merely begins with it.
  const std::wstring key = name + L"=";
  for (const auto& l : lines)
    if (l.compare(0, key.size(), key) == 0) return true;
  return false;
}

// Sets the value of an existing line, keeping its choices; false when the
// lines hold no line of that name.
bool setValue(StringArray& lines, const std::wstring& name, const std::wstring& value) {
  const std::wstring key = name + L"=";
  for (auto& l : lines) {
    if (l.compare(0, key.size(), key) != 0) continue;
    const std::wstring old = l.substr(key.size());
    const auto colon = old.find(L':');
    // Only the first matching line changes; for example "name=32:a,b" set to 40 becomes
    // "name=40:a,b".
    l = key + value + (colon == std::wstring::npos ? L"" : old.substr(colon));
    return true;
  }
  return false;
}

}  // namespace

std::wstring PipeSeriesPath() { return g_systemDir + L"\\管材系列.DB"; }

void ResetPipeSeriesCache() { cache() = SeriesCache{}; }

namespace {

// The other size of the series row whose nominal size (or outer diameter)
// is the given one.
bool seriesLookup(const std::wstring& material, double value, bool byOuter, double& other) {
  // Uses the first row in table order that matches within 0.001.
  if (const auto* rows = rowsOf(material))
    for (const SeriesRow& r : *rows)
      if (same(byOuter ? r.outer : r.nominal, value)) {
        other = byOuter ? r.nominal : r.outer;
        return true;
      }
  return false;
}

}  // namespace

bool SeriesOuterDiameter(const std::wstring& material, double nominal, double& outer) {
  return seriesLookup(material, nominal, false, outer);
}

bool SeriesNominalSize(const std::wstring& material, double outer, double& nominal) {
  return seriesLookup(material, outer, true, nominal);
}

// Tries the material's own series first. Failing that, it searches every material and succeeds
// only if all rows with this outer diameter agree on one nominal size; if one says 25 and another
// 32, it returns false. On false, nominal is left untouched.
bool DeNominalSize(const std::wstring& material, double outer, double& nominal) {
  if (SeriesNominalSize(material, outer, nominal)) return true;
  // Called only to fill cache().rows; its result is discarded.
  rowsOf(material);  // the table read, whatever the material
  bool found = false;
  double agreed = 0;
  for (const auto& [other, rows] : cache().rows)
    for (const SeriesRow& r : rows) {
      if (!same(r.outer, outer)) continue;
      if (found && !same(r.nominal, agreed)) return false;
      agreed = r.nominal;
      found = true;
    }
  if (found) nominal = agreed;
  return found;
}

// Yields one or two lines. A size given as outer diameter may be matched across materials through
// DeNominalSize, while a nominal size is matched only in the material's own series.
StringArray PipeSizeLines(const std::wstring& material, double size, bool isOuter) {
  const std::wstring nominalKey = std::wstring(kNominalSizeParam) + L"=";
  const std::wstring outerKey = std::wstring(kOuterDiameterParam) + L"=";
  double other = 0;
  if (isOuter) {
    if (DeNominalSize(material, size, other)) return {nominalKey + sizeText(other), outerKey + sizeText(size)};
    return {outerKey + sizeText(size)};
  }
  if (SeriesOuterDiameter(material, size, other)) return {nominalKey + sizeText(size), outerKey + sizeText(other)};
  return {nominalKey + sizeText(size)};
}

// Keyed by library path and type, so empty results are cached as well.
std::wstring LibraryMaterialOf(const std::wstring& type) {
  auto& known = cache().materials;
  const std::wstring key = GjLibraryPath() + L"|" + type;
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  StringArray params;
  ReadGjLibraryField(params, type, L"参数");
  return known[key] = plainValue(GetAttrValue(params, kMaterialParam));
}

void FollowPipeSeries(StringArray& params, const StringArray& attrs) {
  const bool nominalSet = hasName(attrs, kNominalSizeParam), outerSet = hasName(attrs, kOuterDiameterParam);
  // Only one size set in attrs is followed; with both or neither set, params stay as they are.
  if (nominalSet == outerSet) return;
  const std::wstring material = plainValue(GetAttrValue(params, kMaterialParam));
  if (nominalSet) {
    double od = 0;
    // setValue changes an existing line only, so params with no outer-diameter line get none
    // added.
    if (SeriesOuterDiameter(material, ReadNumber(plainValue(GetAttrValue(params, kNominalSizeParam))), od))
      setValue(params, kOuterDiameterParam, sizeText(od));
  } else {
    double dn = 0;
    if (SeriesNominalSize(material, ReadNumber(plainValue(GetAttrValue(params, kOuterDiameterParam))), dn))
      setValue(params, kNominalSizeParam, sizeText(dn));
  }
}
