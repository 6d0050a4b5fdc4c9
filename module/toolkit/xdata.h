// Component data in the extended entity data of drawing entities.
//
// One storage scheme serves every kind of component data: an ordered list of
// text items stored under one application name. After the application record
// (1001) each item becomes one or more string records (1000):
// - an item of at most 250 characters is one record holding it unchanged (an
//   empty item gives an empty record);
// - a longer item is cut from its start into records of 250 characters
//   followed by the continuation marker "\r" (backslash, letter r), and a last
//   record of the 1 to 250 characters left, without marker;
// - an item whose last record would itself end with backslash and r is
//   written with the marker after it and an empty record following, so that
//   it reads back exactly (a reader drops the marker and the empty record
//   ends the item);
// - trailing empty items are not stored; empty items before the last
//   non-empty one are.
// Read back, an application's value is its items in order, each followed by
// "\r\n". Handle records (1005) read like string records; other codes are
// passed over.
//
// Operations that take an object id open the object, work and close it
// before they return; those that take an open object leave that to the
// caller. A database argument may be null, meaning the working database.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "module/toolkit/strings.h"
#include "platform/cad/database.h"

// The last few texts asked for, held: a record made of a held text takes no
// new text. Pooled texts are held as the drawing keeps them, so the drawing
// takes their records without looking them up again.
template <size_t N>
class HeldTexts {
 public:
  explicit HeldTexts(bool pooled) : pooled_(pooled) {}
  const cad::SharedText& get(const std::wstring& text) {
    for (const cad::SharedText& t : held_)
      if (t.view() == text) return t;
    cad::SharedText& slot = held_[next_];
    next_ = (next_ + 1) % N;
    slot = pooled_ ? cad::SharedText(text).pooled() : cad::SharedText(text);
    return slot;
  }

 private:
  std::array<cad::SharedText, N> held_;
  size_t next_ = 0;
  bool pooled_;
};

// The applications of component data.
inline constexpr const wchar_t* kXdataNumber = L"编号";       // the component number
inline constexpr const wchar_t* kXdataAttrs = L"属性";        // attribute lines
inline constexpr const wchar_t* kXdataSpecial = L"特殊";      // type and elevations
inline constexpr const wchar_t* kXdataFittingArms = L"图形参数";
inline constexpr const wchar_t* kXdataFittingLinks = L"管件";
inline constexpr const wchar_t* kXdataFloorHeating = L"地暖";
inline constexpr const wchar_t* kXdataExternalGj = L"构件";    // written outside the system
// The names of the groups read of every component as views, for the readers
// that take one: measured once here, not at each read.
inline constexpr std::wstring_view kXdataNumberApp = kXdataNumber, kXdataAttrsApp = kXdataAttrs,
                                   kXdataSpecialApp = kXdataSpecial;

// Whether the text holds a line break. Four characters at a time, without a
// branch among them (the compiler checks them together): every record of
// every component read is scanned whole.
inline bool HasLineBreak(std::wstring_view text) {
  const wchar_t* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    unsigned hit = 0;
    for (size_t k = 0; k < 4; ++k) hit |= unsigned{p[i + k] == L'\r'} | unsigned{p[i + k] == L'\n'};
    if (hit) return true;
  }
  for (; i < n; ++i)
    if (p[i] == L'\r' || p[i] == L'\n') return true;
  return false;
}

// Longest piece of an item in one record, and the marker that continues it.
constexpr size_t kXdataPieceChars = 250;
inline constexpr const wchar_t* kXdataContinuation = L"\\r";

// Appends the list to the application's group on an object open for write
// (the application is registered first when the object has no group of it).
// Removes the trailing empty items from the caller's list. True when the
// object accepted the new data.
bool WriteXdataLines(cad::DbObject* obj, const std::wstring& app, StringArray& lines,
                     cad::Database* db);
// The same by id; false when the entity cannot be opened for write.
bool SetXdataLines(cad::ObjectId id, const std::wstring& app, StringArray& lines,
                   cad::Database* db);
bool SetXdataString(cad::ObjectId id, const std::wstring& app, const std::wstring& text,
                    cad::Database* db);
// Appends a new group of the application holding the lines to a chain, to
// set several groups in one write (setXData replaces the groups it names).
// Registers the application; removes the trailing empty items of the list.
void AppendXdataGroup(cad::ValueChain& chain, const std::wstring& app, StringArray& lines,
                      cad::Database* db);
// Appends the records of the list's items to a chain (whose last group is
// the one they belong to); removes the trailing empty items of the list.
void AppendXdataItems(cad::ValueChain& chain, StringArray& lines);
// Begins a group of the application in a chain without registering it: the
// chain is then written with WriteXdataChain, which registers what it names
// only when the object does not take the chain as it is.
void AppendXdataName(cad::ValueChain& chain, const std::wstring& app);
// Sets the chain on an object open for write, its values taken. Where the
// object refuses it, every application the chain names is registered (as
// AppendXdataGroup would have done before) and, when the refusal was for an
// application not registered, the chain is set again. True when the object
// took it.
bool WriteXdataChain(cad::DbObject* obj, cad::ValueChain&& chain, cad::Database* db);
// The same, the applications registered in the object's own database.
bool WriteXdataChain(cad::DbObject* obj, cad::ValueChain&& chain);
// WriteXdataChain of the pattern's chain with the text in its own place.
bool WriteXdataPattern(cad::DbObject* obj, const cad::XDataPattern& pattern, cad::SharedText text);
// Stamps a component: "编号" = [number], then "属性" = the attribute lines.
// The result is that of the "属性" write (false when the entity cannot be
// opened for write).
bool SetGjXdataLines(cad::ObjectId id, const std::wstring& number, StringArray& attrs,
                     cad::Database* db);
bool SetGjXdataLines(cad::DbObject* obj, const std::wstring& number, StringArray& attrs,
                     cad::Database* db);
bool SetGjXdata(cad::ObjectId id, const std::wstring& number, const std::wstring& attrText,
                cad::Database* db);
bool SetGjXdataOpen(cad::DbObject* ent, const std::wstring& number, const std::wstring& attrText,
                    cad::Database* db);

// Removes applications from an object: those of the comma list (the whole
// list trimmed, the names not one by one), or with an empty list every
// application whose name does not contain "ACAD" — except "构件", which
// other modules of the suite write and this module only reads.
void ClearXdata(cad::ObjectId id, const std::wstring& apps);
void ClearXdata(cad::DbObject* obj, const std::wstring& apps);
// Removes one application's group, the name taken as given (not split).
void ClearXdataGroup(cad::DbObject* obj, const std::wstring& app);

// Registers the application name in the database when it is not there yet.
cad::Status RegisterAppInDb(cad::Database* db, const std::wstring& app);

// Every application group of the object in order: its name, and its value
// (items each followed by "\r\n"). Both arrays are emptied first.
void ReadAllXdata(cad::ObjectId id, StringArray& names, StringArray& values);
void ReadAllXdata(const cad::DbObject* obj, StringArray& names, StringArray& values);
// The two line readers take the application's value trimmed of white space
// at both ends before they split it (as SplitLines does): blanks before the
// first line and after the last one, and empty items before the first
// non-empty one, do not read back. Every reader of this data does the same,
// so positional lists must not begin with an empty item.
// number = first line of "编号"; attrs = all lines of "属性".
void GetGjNumberAndAttrs(cad::ObjectId id, std::wstring& number, StringArray& attrs);
// The first line of "编号" alone; empty when there is none.
std::wstring GetGjNumber(const cad::DbObject* obj);
std::wstring GetGjNumber(cad::ObjectId id);
// The lines of the application's value (trimmed at both ends, see above).
void GetXdataLines(cad::ObjectId id, const std::wstring& app, StringArray& lines);
void GetXdataLines(const cad::DbObject* obj, const std::wstring& app, StringArray& lines);
// The first of those lines alone; empty when there is none.
std::wstring GetXdataFirstLine(const cad::DbObject* obj, std::wstring_view app);
// Components are read by the hundred thousand, and data as the module
// writes it holds one line to a record; such lines are read in place.
// True with the lines GetXdataLines reads, as views of the records (valid
// while the object stays open and unchanged), where every group of the
// application holds one line to a record; false where the caller must read
// them with GetXdataLines.
bool ViewXdataLines(const cad::DbObject* obj, std::wstring_view app, std::vector<std::wstring_view>& lines);
// The record holding GetXdataFirstLine's line where its first group holds
// one line to a record; null where there is none or it must be read.
const cad::TypedValue* FirstXdataLineRecord(const cad::DbObject* obj, std::wstring_view app);
