// Reading a drawing file: table records of one name up to case, and the
// arrow blocks of dimension styles written before handles named them.
#include <algorithm>
#include <unordered_map>

#include "platform/cad/dxf_kinds.h"

namespace cad {

namespace dxf {

// A record of a modelled table whose name an earlier record of the table
// has, up to case ("standard" after "STANDARD"): left out, with one notice
// naming both. What names it by name finds the first, as names are found
// whatever their case; what names it by handle is pointed at the first
// (byFileHandle_, followMerged). True when left out.
bool Reader::sameNameAgain(const Record& r, const std::wstring& name) {
  const char* what = r.type == "LAYER" ? "layers" : r.type == "LTYPE" ? "linetypes" : r.type == "STYLE" ? "text styles"
                   : r.type == "APPID" ? "applications" : nullptr;
  if (!what) return false;
  std::wstring key(r.type.begin(), r.type.end());
  key += L'\n';
  key += foldName(name);
  const auto [first, added] = fileNames_.try_emplace(std::move(key), name);
  if (added) return false;
  notice(std::string("two ") + what + " named \"" + shownName(first->second) + "\" and \"" + shownName(name) +
             "\": the first was kept, and what names the second names it",
         r.line, r.handle);
  const std::unordered_map<std::wstring, ObjectId>* known =
      r.type == "LAYER" ? &layers_ : r.type == "LTYPE" ? &linetypes_ : r.type == "STYLE" ? &styles_ : nullptr;
  ObjectId survivor;
  if (known) {
    if (auto it = known->find(foldName(name)); it != known->end()) survivor = it->second;
  } else if (!namesEqual(name, kShapeApp)) {
    survivor = static_cast<SymbolTable*>(d_.slot(d_.regAppTable)->obj.get())->getAt(name);
  }
  if (r.handle && !survivor.isNull()) {
    reserveHandle(r.handle);
    byFileHandle_.set(r.handle, survivor);
    merged_.emplace_back(r.handle, survivor);
  }
  return true;
}

// The groups of kept records that name a record left out for its name
// (sameNameAgain) name the record kept instead, by its handle now.
void Reader::followMerged() {
  std::unordered_map<std::uint64_t, std::string> to;
  for (const auto& [h, id] : merged_) to[h] = d_.slot(id)->handle.textUtf8();
  auto mend = [&](std::vector<RawTag>& tags) {
    for (auto& t : tags) {
      if (t.code == 5 || t.code == 105 || valueTypeOf(t.code) != ValueType::Handle) continue;
      const auto h = Handle::parse(t.value);
      if (!h) continue;
      if (auto it = to.find(h->value); it != to.end()) t.value = it->second;
    }
  };
  for (auto& t : d_.keep.tables) {
    mend(t.head);
    for (auto& rec : t.records) mend(rec.tags);
  }
  for (auto& [slot, tags] : d_.keep.recordExtras) mend(tags);
  for (auto& k : d_.keep.shapeStyles) mend(k.tags);
  for (auto& sl : d_.slots) {
    if (sl.vanished || !sl.obj) continue;
    if (auto* u = cast<UnknownObject>(sl.obj.get())) mend(u->tags);
    else if (auto* e = cast<UnknownEntity>(sl.obj.get())) mend(e->tags);
  }
}

// The arrow blocks named by name (see readRaw) are named by the handles of
// their block records, as the file's dimension style gives them unless it
// names them so already; a name no block has is dropped with a notice.
void Reader::arrowBlocks() {
  for (const auto& a : arrows_) {
    auto& tags = d_.keep.tables[a.table].records[a.record].tags;
    const int code = 337 + a.code;  // 5, 6, 7: 342, 343, 344
    bool bad = false;
    const auto it = blocks_.find(foldName(decodeText(a.name, bad, true)));
    if (bad || it == blocks_.end()) {
      notice("the arrow block \"" + shown(a.name) + "\" of a dimension style names no block and was dropped", a.line,
             a.style);
      continue;
    }
    if (std::any_of(tags.begin(), tags.end(), [&](const RawTag& t) { return t.code == code; })) continue;
    // Before the extended data, which runs to the end of the record.
    const auto at = std::find_if(tags.begin(), tags.end(), [](const RawTag& t) { return t.code == 1001; });
    tags.insert(at, RawTag{code, d_.slot(it->second)->handle.textUtf8()});
  }
}

}  // namespace dxf
}  // namespace cad
