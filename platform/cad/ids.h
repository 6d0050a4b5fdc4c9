// Object ids and handles.
//
// An ObjectId is a process-wide value: it names one object of one database,
// stays comparable (and hashable) after the object is erased or even after
// its database is destroyed, and can be opened without naming the database.
// A Handle is the object's persistent number inside its database; its text is
// upper-case hexadecimal without leading zeros.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cad {

class Database;
class DbObject;

struct Handle {
  std::uint64_t value = 0;
  constexpr Handle() = default;
  constexpr explicit Handle(std::uint64_t v) : value(v) {}
  bool isNull() const { return value == 0; }
  std::wstring text() const;   // "1A2F"
  std::string textUtf8() const;
  // Parses hexadecimal text (either case, no prefix); nullopt when not hex.
  static std::optional<Handle> parse(std::wstring_view hex);
  static std::optional<Handle> parse(std::string_view hex);
  auto operator<=>(const Handle&) const = default;
};

class ObjectId {
 public:
  constexpr ObjectId() = default;
  static const ObjectId kNull;

  bool isNull() const { return raw_ == 0; }
  // True when the id resolves to an object of a live database (erased or not).
  bool isValid() const;
  // True when the object is erased, or vanished with an aborted transaction,
  // or its database is gone.
  bool isErased() const;
  Handle handle() const;         // null handle when not valid
  Database* database() const;    // null when the database is gone
  // The id's place in its database, for tables indexed by slot: the objects
  // of one database take the slots 0, 1, 2, ... in the order they are made,
  // and a slot is never given to another object of that database. Ids of
  // different databases may have the same slot (compare databaseSerial()
  // first). Meaningless for the null id.
  std::uint32_t slot() const { return std::uint32_t((raw_ & kSlotBits) - 1); }
  // Which database made the id, as a number: the same for every id of one
  // database, different for ids of any two databases of the process, and
  // still answered after the database is gone (a serial is never reused; a
  // database that reads a file in place takes a new one, as its objects are
  // new). 0 for the null id only.
  std::uint32_t databaseSerial() const { return std::uint32_t(raw_ >> kSlotWidth); }
  // The id of the given slot in the database of this (non-null) id; the
  // object there may be erased or not made yet.
  ObjectId atSlot(std::uint32_t slot) const { return fromRaw((raw_ & ~kSlotBits) | (std::uint64_t(slot) + 1)); }

  // The id as one number and back, for the platform's own storage. Module
  // code asks the questions above instead of taking the number apart.
  std::uint64_t raw() const { return raw_; }
  static ObjectId fromRaw(std::uint64_t r) { ObjectId i; i.raw_ = r; return i; }

  explicit operator bool() const { return raw_ != 0; }
  // Ids order by databaseSerial(), then by slot(): the ids of one database
  // in the order their objects were made. The null id comes first.
  auto operator<=>(const ObjectId&) const = default;

 private:
  static constexpr int kSlotWidth = 40;
  static constexpr std::uint64_t kSlotBits = (std::uint64_t(1) << kSlotWidth) - 1;
  std::uint64_t raw_ = 0;  // database serial in the high 24 bits, slot index + 1 below
};

using ObjectIdArray = std::vector<ObjectId>;

}  // namespace cad

template <>
struct std::hash<cad::ObjectId> {
  std::size_t operator()(const cad::ObjectId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.raw());
  }
};
template <>
struct std::hash<cad::Handle> {
  std::size_t operator()(const cad::Handle& h) const noexcept {
    return std::hash<std::uint64_t>()(h.value);
  }
};
