/*
 * Keeps the editor's system variables in one table keyed by upper-case name, built from defaults
 * on first use and restored by resetSysVars. getVar and setVar upper-case the name they are given,
 * so lookups ignore case. A few variables read through to live editor state (active commands,
 * current layer, text style, drawing name and folder) instead of the stored value. setVar checks
 * the read-only flag, the value's type and an integer's range before it stores anything. The typed
 * getters are built on getVar and give nullopt for an unknown name or a value of the wrong type.
 */
#include "platform/editor/sysvars.h"

#include <map>

#include "platform/editor/commands.h"
#include "platform/editor/detail.h"
#include "platform/editor/status.h"
#include "platform/os/os.h"

namespace ed {

namespace {

// The bounds are inclusive and are only tested for int values; real, string and point variables
// keep the defaults unused.
struct Var {
  SysValue value;
  bool readOnly = false;
  int minInt = -32768, maxInt = 32767;  // range of an integer variable
};

// Each helper writes one entry, and a later write replaces an earlier one, which is how UNDOCTL
// below keeps its range but becomes read-only.
std::map<std::wstring, Var> defaults() {
  std::map<std::wstring, Var> m;
  auto i = [&](const wchar_t* n, int v, int lo = -32768, int hi = 32767) {
    m[n] = Var{SysValue(v), false, lo, hi};
  };
  auto r = [&](const wchar_t* n, double v) { m[n] = Var{SysValue(v)}; };
  auto s = [&](const wchar_t* n, const wchar_t* v, bool ro = false) {
    m[n] = Var{SysValue(std::wstring(v)), ro};
  };
  auto p = [&](const wchar_t* n, geom::Point3d v) { m[n] = Var{SysValue(v)}; };
  i(L"CMDECHO", 1, 0, 1);
  i(L"PICKADD", 1, 0, 2);
  i(L"PICKFIRST", 1, 0, 1);
  i(L"PICKAUTO", 1, 0, 7);
  i(L"PICKBOX", 3, 0, 50);
  i(L"APERTURE", 10, 1, 50);
  i(L"SHORTCUTMENU", 11, 0, 31);
  i(L"MBUTTONPAN", 1, 0, 1);
  i(L"OSMODE", 4133, 0, 32767);
  i(L"ORTHOMODE", 0, 0, 1);
  i(L"SNAPMODE", 0, 0, 1);
  i(L"GRIDMODE", 0, 0, 1);
  i(L"FILEDIA", 1, 0, 1);
  i(L"CMDDIA", 1, 0, 1);
  i(L"EXPERT", 0, 0, 5);
  i(L"HIGHLIGHT", 1, 0, 1);
  i(L"LUNITS", 2, 1, 5);
  i(L"LUPREC", 4, 0, 8);
  i(L"AUNITS", 0, 0, 4);
  i(L"AUPREC", 0, 0, 8);
  i(L"INSUNITS", 4, 0, 20);
  i(L"PDMODE", 0, -32768, 32767);
  i(L"ATTDIA", 0, 0, 1);
  i(L"ATTREQ", 1, 0, 1);
  i(L"DRAGMODE", 2, 0, 2);
  i(L"DIMZIN", 0, 0, 15);
  i(L"OSNAPCOORD", 2, 0, 2);
  i(L"SDI", 0, 0, 3);
  i(L"TILEMODE", 1, 0, 1);
  i(L"UCSICON", 3, 0, 3);
  i(L"UNDOCTL", 5, 0, 63);
  i(L"MIRRTEXT", 0, 0, 1);
  r(L"DIMSCALE", 1.0);
  r(L"LTSCALE", 1.0);
  r(L"CELTSCALE", 1.0);
  r(L"TEXTSIZE", 2.5);
  r(L"ELEVATION", 0.0);
  r(L"THICKNESS", 0.0);
  r(L"ANGBASE", 0.0);
  r(L"VIEWSIZE", 1000.0);
  r(L"PDSIZE", 0.0);
  s(L"CLAYER", L"0");
  s(L"TEXTSTYLE", L"Standard");
  s(L"DIMTXSTY", L"Standard");
  s(L"DIMSTYLE", L"ISO-25");
  s(L"CELTYPE", L"BYLAYER");
  s(L"CECOLOR", L"BYLAYER");
  s(L"CMDNAMES", L"", true);
  s(L"DWGNAME", L"Drawing1.dwg", true);
  s(L"DWGPREFIX", L"", true);
  s(L"PRODUCT", L"cadhost", true);
  s(L"ACADVER", L"17.2s", true);
  s(L"LOGINNAME", L"user", true);
  p(L"LASTPOINT", {0, 0, 0});
  p(L"VIEWCTR", {500, 500, 0});
  p(L"UCSORG", {0, 0, 0});
  p(L"INSBASE", {0, 0, 0});
  m[L"CMDACTIVE"] = Var{SysValue(0), true};
  m[L"UNDOCTL"].readOnly = true;
  return m;
}

// A function-local static, so the table is built on its first use, and every function in this file
// reads and changes the same table.
std::map<std::wstring, Var>& vars() {
  static std::map<std::wstring, Var> m = defaults();
  return m;
}

// Upper-cased names joined by an apostrophe in activeCommands order; for example, "line" then
// "zoom" give LINE'ZOOM, and none active gives an empty string.
std::wstring joinActive() {
  std::wstring out;
  for (const auto& n : activeCommands()) {
    if (!out.empty()) out += L"'";
    out += os::toUpper(n);
  }
  return out;
}

}  // namespace

int getVar(const std::wstring& nameIn, SysValue& out) {
  std::wstring name = os::toUpper(nameIn);
  auto it = vars().find(name);
  // Mirrored variables must also have a table entry; an unknown name leaves out unchanged.
  if (it == vars().end()) return kError;
  // Variables that mirror other state.
  if (name == L"CMDNAMES") {
    out = joinActive();
  } else if (name == L"CMDACTIVE") {
    out = isCommandActive() ? 1 : 0;
  } else if (name == L"CLAYER") {
    out = detail::currentLayer();
  } else if (name == L"TEXTSTYLE") {
    std::wstring s = detail::currentTextStyle();
    // An empty current style falls back to the stored value, which setVar updates only after the
    // editor accepts a style.
    out = s.empty() ? std::get<std::wstring>(it->second.value) : s;
  } else if (name == L"DWGNAME") {
    out = detail::currentDrawingName();
  } else if (name == L"DWGPREFIX") {
    out = detail::currentDrawingFolder();
  } else {
    out = it->second.value;
  }
  return kNormal;
}

int setVar(const std::wstring& nameIn, const SysValue& value) {
  std::wstring name = os::toUpper(nameIn);
  auto it = vars().find(name);
  if (it == vars().end()) return kError;
  Var& v = it->second;
  if (v.readOnly) return kError;
  SysValue nv = value;
  // Only int to real is widened, so setVar(L"LTSCALE", 2) stores 2.0; a real given to an int
  // variable fails the index test below.
  if (std::holds_alternative<double>(v.value) && std::holds_alternative<int>(nv))
    nv = double(std::get<int>(nv));
  if (nv.index() != v.value.index()) return kError;
  // For example, PICKBOX has the range 0..50, so 51 gives kError and the old value stays.
  if (auto* i = std::get_if<int>(&nv))
    if (*i < v.minInt || *i > v.maxInt) return kError;
  // CLAYER stores nothing here, because getVar reads it back from the editor; a layer the editor
  // refuses gives kError.
  if (name == L"CLAYER") {
    if (!detail::setCurrentLayer(std::get<std::wstring>(nv))) return kError;
    return kNormal;
  }
  if (name == L"TEXTSTYLE") {
    if (!detail::setCurrentTextStyle(std::get<std::wstring>(nv))) return kError;
  }
  v.value = nv;
  return kNormal;
}

std::optional<int> getVarInt(const std::wstring& name) {
  SysValue v;
  if (getVar(name, v) != kNormal) return std::nullopt;
  // getVarInt gives no value for a real variable, while getVarReal below widens an int.
  if (auto* i = std::get_if<int>(&v)) return *i;
  return std::nullopt;
}

std::optional<double> getVarReal(const std::wstring& name) {
  SysValue v;
  if (getVar(name, v) != kNormal) return std::nullopt;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int>(&v)) return double(*i);
  return std::nullopt;
}

std::optional<std::wstring> getVarString(const std::wstring& name) {
  SysValue v;
  if (getVar(name, v) != kNormal) return std::nullopt;
  if (auto* s = std::get_if<std::wstring>(&v)) return *s;
  return std::nullopt;
}

std::vector<std::wstring> sysVarNames() {
  std::vector<std::wstring> out;
  // The names come out in the map's key order, sorted by character value.
  for (const auto& [k, v] : vars()) out.push_back(k);
  return out;
}

// Only the table is reset; the layer and text style the editor holds keep their state.
void resetSysVars() { vars() = defaults(); }

namespace detail {
// This write skips setVar's read-only and type checks. LASTPOINT always exists in defaults, so
// operator[] finds it and does not insert an entry.
void setLastPoint(const geom::Point3d& p) { vars()[L"LASTPOINT"].value = p; }
}  // namespace detail

}  // namespace ed
