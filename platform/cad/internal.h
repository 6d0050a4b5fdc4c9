// Private to the kiv_cad library: the database's storage and the undo log.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cad/database.h"
#include "platform/os/os.h"
#include "platform/cad/undo.h"

namespace os {
class FileReplacement;
}

namespace cad {

struct Slot {
  std::unique_ptr<DbObject> obj;
  Handle handle;
  int readers = 0;
  bool writer = false;
  bool vanished = false;  // created in an aborted transaction
  // Some log's entry for this slot is the object itself (see SnapshotEntry::self).
  bool selfSnapshot = false;
  // An erased entity that gave its extended data up to an undo step's entry
  // (Database::Impl::releaseErased): unerased, it takes the data back.
  bool released = false;
  // An entity made and erased within the open undo step, outside any
  // transaction that could bring it back: its data went with the erase,
  // and it stays erased (Database::Impl::dropMadeAndErased).
  bool dropped = false;
};

// An object's extended data kept aside in one block of bytes, shared by
// counting: an undo step keeps one for every entity a command relabels or
// erases, by the hundred thousand, and reads it back only on undo. Each
// value is its group code and kind in two bytes, then its payload; a text
// is a counted pointer to its body.
class PackedXData {
 public:
  PackedXData() = default;
  explicit PackedXData(const ValueChain& chain);
  // The same taking the chain's texts (their counts move, the chain's
  // texts are left empty): for data about to go.
  explicit PackedXData(ValueChain&& chain);
  PackedXData(const PackedXData& o) : block_(o.block_) {
    if (block_) ++block_->refs;
  }
  PackedXData(PackedXData&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  PackedXData& operator=(PackedXData o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~PackedXData() { reset(); }
  void reset();
  explicit operator bool() const { return block_ != nullptr; }
  bool operator==(const PackedXData& o) const { return block_ == o.block_; }
  ValueChain chain() const;

 private:
  struct Block {
    std::uint32_t refs;
    std::uint32_t size;  // bytes after the head
  };
  template <class F>
  void forEachValue(F f) const;
  template <class Chain>
  void pack(Chain& chain);
  Block* block_ = nullptr;
};

// What a drawing file held that the database does not model, kept so that a
// save writes it back as it came: header variables, classes, whole tables
// (viewports, views, coordinate systems, dimension styles) and the record
// data of modelled tables beyond what the records hold.
struct FileKeep {
  struct Var {
    std::string name;  // "$LUNITS"
    std::vector<RawTag> tags;
  };
  std::vector<Var> header;
  std::vector<std::vector<RawTag>> classes;  // each CLASS's tags
  struct Record {
    std::string type;
    std::vector<RawTag> tags;  // everything after the type, handle included
  };
  struct Table {
    std::string name;               // "VPORT"
    std::vector<RawTag> head;       // the TABLE record's tags after the type
    std::vector<Record> records;
  };
  std::vector<Table> tables;
  // Tags of modelled table records that the writer does not make itself
  // (a layer's plot style, a block record's layout and units), by slot.
  std::unordered_map<std::uint32_t, std::vector<RawTag>> recordExtras;
  // The handles of the records written with an object, as the file gave
  // them, by slot: a block's BLOCK and ENDBLK, a polyline's VERTEX records
  // and SEQEND, a block reference's SEQEND. 0 where the file gave none.
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> subHandles;
  std::uint64_t shapeApp = 0;  // the handle of our own application's record
  // The extended data of BLOCK records (the record a block begins with), by
  // the block record's slot.
  std::unordered_map<std::uint32_t, ValueChain> blockXData;
  // The object coordinates of entities on an oblique extrusion as the file
  // wrote them (groups 10 to 13: a text's insertion and alignment points, a
  // circle's centre, a block reference's position, a filled shape's
  // corners), by slot: written again while the entity's points are still
  // those they gave, so that a save neither moves them by a rounding nor
  // moves the drawing's extents computed from them.
  struct Ocs {
    Point3d pts[4];
  };
  std::unordered_map<std::uint32_t, Ocs> ocs;
  // The unnamed STYLE records of shape files (which complex linetypes name
  // by handle), as read, their handle first: written after the text styles.
  std::vector<Record> shapeStyles;
  // Entities whose groups say more than the model holds (a fitted
  // polyline's frame and flags, a smoothed mesh's vertex order), as read,
  // by slot: written from them while the entity is as read (the first change
  // drops its entry; slots are never reused),
  // by the model once it changed. The groups that name other records are
  // written from the drawing: the handles and owners, the extension
  // dictionary and extended data, the layer and linetype.
  struct Whole {
    // The text a save writes of the entity and of the records read with it
    // (vertices, sequence end), each from its "  0" group on, without the
    // groups written from the drawing; where those go (their kinds in order).
    enum class Fill : std::uint8_t { Head, SubHead, Layer, Linetype, XData };
    struct Hole {
      std::uint32_t at;
      Fill fill;
    };
    std::string text;
    std::vector<Hole> holes;
    bool paper = false;  // it says it lies in paper space
  };
  std::unordered_map<std::uint32_t, Whole> whole;
  bool empty() const {
    return header.empty() && classes.empty() && tables.empty() && recordExtras.empty() && subHandles.empty() &&
           !shapeApp && shapeStyles.empty() && blockXData.empty() && ocs.empty() && whole.empty();
  }
  // Every handle the kept records and sub-records have (a save writes them
  // unless a record holds the number by then).
  std::unordered_set<std::uint64_t> handles() const;
};

// The state of one object as a transaction or an undo step first saw it.
// A command records every object it makes or changes, by the hundred
// thousand: the record is kept small.
struct SnapshotEntry {
  SnapshotEntry(std::uint32_t index, std::uint32_t slotCount, bool self)
      : index(index), slotCount(slotCount), self_(self) {
    if (self_) new (&xdata_) PackedXData();
    else new (&whole_) std::shared_ptr<const DbObject>();
  }
  SnapshotEntry(const SnapshotEntry& o) : SnapshotEntry(o.index, o.slotCount, o.self_) { copyState(o); }
  SnapshotEntry(SnapshotEntry&& o) noexcept : SnapshotEntry(o.index, o.slotCount, o.self_) { moveState(o); }
  SnapshotEntry& operator=(SnapshotEntry o) noexcept {
    destroyState();
    index = o.index, entityCount = o.entityCount, slotCount = o.slotCount, self_ = o.self_;
    if (self_) new (&xdata_) PackedXData();
    else new (&whole_) std::shared_ptr<const DbObject>();
    moveState(o);
    return *this;
  }
  ~SnapshotEntry() { destroyState(); }

  std::uint32_t index;
  // A block record's snapshot leaves its entity list out: the list only
  // ever grows, so its length at the snapshot is all a roll-back needs.
  std::uint32_t entityCount = 0;
  // How many slots the database had: objects added to a list later were
  // created later.
  std::uint32_t slotCount = 0;
  // The state is an erased entity whose data an undo step holds (Slot::released).
  bool released = false;

  // An entity whose first change the log saw was its erase or its extended
  // data is not copied: until it changes otherwise, the object in its slot
  // is that state but for the erased mark and the extended data, which the
  // entry then holds alone (empty: the data did not change). A roll-back
  // unerases it and puts the data back. Any other change first gives every
  // such entry a whole copy (Database::Impl::ownSnapshots).
  bool self() const { return self_; }
  // The whole state (not self). Null: created while the log was open.
  // Shared between a transaction and the undo step that saw the object at
  // the same moment.
  const std::shared_ptr<const DbObject>& snapshot() const { return self_ ? kNoSnapshot : whole_; }
  // The extended data before the entry's first change (self).
  const PackedXData& xdata() const { return self_ ? xdata_ : kNoXData; }
  void setXData(PackedXData data) {
    if (self_) xdata_ = std::move(data);
  }
  // The entry takes a whole state and stands no more for the object itself.
  void setSnapshot(std::shared_ptr<const DbObject> whole) {
    destroyState();
    self_ = false;
    new (&whole_) std::shared_ptr<const DbObject>(std::move(whole));
  }

 private:
  static inline const std::shared_ptr<const DbObject> kNoSnapshot;
  static inline const PackedXData kNoXData;
  void copyState(const SnapshotEntry& o) {
    entityCount = o.entityCount, released = o.released;
    if (self_) xdata_ = o.xdata_;
    else whole_ = o.whole_;
  }
  void moveState(SnapshotEntry& o) {
    entityCount = o.entityCount, released = o.released;
    if (self_) xdata_ = std::move(o.xdata_);
    else whole_ = std::move(o.whole_);
  }
  void destroyState() {
    if (self_) xdata_.~PackedXData();
    else whole_.~shared_ptr();
  }
  bool self_;
  // One or the other, as self_ tells: a log holds hundreds of thousands.
  union {
    std::shared_ptr<const DbObject> whole_;
    PackedXData xdata_;
  };
};

static_assert(sizeof(SnapshotEntry) <= 32);

// A log's entries, in the order made. In blocks: a log of a few hundred
// thousand entries never holds its entries twice while it grows.
using SnapshotEntries = std::deque<SnapshotEntry>;

// Where in a log each recorded slot's entry is (slot index -> position):
// open addressing in one array, no allocation per entry.
class RecordedIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t find(std::uint32_t index) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = start(index, mask);; i = (i + 1) & mask) {
      const std::uint64_t v = slots_[i];
      if (v == 0) return kNone;
      if (std::uint32_t(v >> 32) == index + 1) return std::uint32_t(v);
    }
  }
  bool contains(std::uint32_t index) const { return find(index) != kNone; }
  // The index must not be there yet.
  void insert(std::uint32_t index, std::size_t pos) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    place(slots_, (std::uint64_t(index) + 1) << 32 | std::uint32_t(pos));
    ++size_;
  }

 private:
  static std::size_t start(std::uint32_t index, std::size_t mask) {
    return std::size_t((std::uint64_t(index) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  static void place(std::vector<std::uint64_t>& slots, std::uint64_t v) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = start(std::uint32_t(v >> 32) - 1, mask);
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = v;
  }
  void grow() {
    std::vector<std::uint64_t> bigger(slots_.empty() ? 16 : slots_.size() * 2, 0);
    for (std::uint64_t v : slots_)
      if (v) place(bigger, v);
    slots_.swap(bigger);
  }
  std::vector<std::uint64_t> slots_;  // (index + 1) << 32 | position; 0 is empty
  std::size_t size_ = 0;
};

// The database's handles (handle -> slot index). A drawing numbers its
// objects from 1 up with few gaps, and new objects take the next numbers:
// handles below a bound are found by place among slot indexes, four bytes a
// handle, kept in blocks so that growing never copies them nor holds them
// twice; a handle far beyond the others (a file may hold any) goes to open
// addressing in two flat arrays beside it.
class HandleIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t find(std::uint64_t h) const {
    if (h < directSize_) return direct(h);
    if (keys_.empty()) return kNone;
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = start(h, mask);; i = (i + 1) & mask) {
      if (keys_[i] == h) return values_[i];
      if (keys_[i] == 0) return kNone;
    }
  }
  bool contains(std::uint64_t h) const { return find(h) != kNone; }
  // Sets (or replaces) the slot index of a handle.
  void set(std::uint64_t h, std::uint32_t index) {
    if (h >= directSize_ && h < directBound()) extendDirect(h);
    if (h < directSize_) {
      size_ += direct(h) == kNone;
      direct(h) = index;
      return;
    }
    if ((far_ + 1) * 4 > keys_.size() * 3) rehash(keys_.empty() ? 16 : keys_.size() * 2);
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = start(h, mask);
    while (keys_[i] != 0 && keys_[i] != h) i = (i + 1) & mask;
    if (keys_[i] == 0) ++size_, ++far_;
    keys_[i] = h;
    values_[i] = index;
  }
  void erase(std::uint64_t h) {
    if (h < directSize_) {
      size_ -= direct(h) != kNone;
      direct(h) = kNone;
      return;
    }
    if (keys_.empty()) return;
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = start(h, mask);
    while (keys_[i] != h) {
      if (keys_[i] == 0) return;
      i = (i + 1) & mask;
    }
    // Later entries of the run move back into the hole, so that every
    // probe still meets its key before an empty place.
    for (std::size_t j = (i + 1) & mask; keys_[j] != 0; j = (j + 1) & mask) {
      const std::size_t home = start(keys_[j], mask);
      if (((j - home) & mask) < ((j - i) & mask)) continue;
      keys_[i] = keys_[j];
      values_[i] = values_[j];
      i = j;
    }
    keys_[i] = 0;
    --size_, --far_;
  }
  std::size_t size() const { return size_; }
  // Room for n handles numbered from 1 up.
  void reserve(std::size_t n) { blocks_.reserve((n >> kBlockBits) + 1); }
  // Calls f(handle, index) for every entry, in no particular order.
  template <class F>
  void forEach(F f) const {
    for (std::size_t h = 0; h < directSize_; ++h)
      if (direct(h) != kNone) f(std::uint64_t(h), direct(h));
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != 0) f(keys_[i], values_[i]);
  }

 private:
  // The array reaches a handle while at least half its places would be
  // taken (and always the first few thousand).
  std::uint64_t directBound() const { return 2 * std::uint64_t(size_ + 1) + 4096; }
  static constexpr unsigned kBlockBits = 14;
  static constexpr std::size_t kBlockMask = (std::size_t(1) << kBlockBits) - 1;
  std::uint32_t direct(std::uint64_t h) const { return blocks_[h >> kBlockBits][h & kBlockMask]; }
  std::uint32_t& direct(std::uint64_t h) { return blocks_[h >> kBlockBits][h & kBlockMask]; }
  void extendDirect(std::uint64_t h) {
    while (blocks_.size() <= (h >> kBlockBits)) {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlockMask + 1));
      std::fill_n(blocks_.back().get(), kBlockMask + 1, kNone);
    }
    directSize_ = blocks_.size() << kBlockBits;
    if (far_ == 0) return;
    // Handles the array now reaches leave the far table for it.
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> values;
    keys.swap(keys_);
    values.swap(values_);
    size_ -= far_;
    far_ = 0;
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] != 0) set(keys[k], values[k]);
  }
  static std::size_t start(std::uint64_t h, std::size_t mask) {
    return std::size_t((h * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  void rehash(std::size_t cap) {
    std::vector<std::uint64_t> keys(cap, 0);
    std::vector<std::uint32_t> values(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] == 0) continue;
      std::size_t i = start(keys_[k], mask);
      while (keys[i] != 0) i = (i + 1) & mask;
      keys[i] = keys_[k];
      values[i] = values_[k];
    }
    keys_.swap(keys);
    values_.swap(values);
  }
  // By handle, in blocks (directSize_ places); kNone: no such handle.
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::size_t directSize_ = 0;
  std::vector<std::uint64_t> keys_;    // handles beyond the blocks; 0: an empty place
  std::vector<std::uint32_t> values_;
  std::size_t size_ = 0;  // handles in all
  std::size_t far_ = 0;   // handles in keys_
};

// A list that grows in blocks of a fixed size: growing never copies what it
// holds nor holds it twice, and no more than one block is ever unused.
// Emptying it keeps the blocks for what comes next.
template <class T, std::size_t kBlockBits = 14>
class BlockList {
 public:
  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() {
    clear();
    for (T* block : blocks_) std::allocator<T>().deallocate(block, kMask + 1);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return blocks_[i >> kBlockBits][i & kMask]; }
  T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & kMask]; }
  const T& back() const { return (*this)[size_ - 1]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(T v) {
    // Blocks are bare room (no count before them): a block takes a size
    // the allocator has, and places are made as they are taken.
    if ((size_ >> kBlockBits) == blocks_.size()) blocks_.push_back(std::allocator<T>().allocate(kMask + 1));
    ::new (static_cast<void*>(&(*this)[size_])) T(std::move(v));
    ++size_;
  }
  // Keeps the blocks for what comes next.
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
    size_ = 0;
  }

  template <class L, class V>
  class Iter {
   public:
    Iter(L* list, std::size_t i) : list_(list), i_(i) {}
    V& operator*() const { return (*list_)[i_]; }
    V* operator->() const { return &(*list_)[i_]; }
    Iter& operator++() { return ++i_, *this; }
    bool operator==(const Iter& o) const { return i_ == o.i_; }
    bool operator!=(const Iter& o) const { return i_ != o.i_; }

   private:
    L* list_;
    std::size_t i_;
  };
  Iter<BlockList, T> begin() { return {this, 0}; }
  Iter<BlockList, T> end() { return {this, size_}; }
  Iter<const BlockList, const T> begin() const { return {this, 0}; }
  Iter<const BlockList, const T> end() const { return {this, size_}; }

 private:
  static constexpr std::size_t kMask = (std::size_t(1) << kBlockBits) - 1;
  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

// One undo step: the first state of everything changed while it was open.
// What it created needs no entry: those objects are the slots from
// firstSlot to endSlot.
struct UndoStep {
  std::wstring name;
  std::uint32_t firstSlot = 0;
  std::uint32_t endSlot = 0;  // set when the step closes
  SnapshotEntries entries;
  RecordedIndex recorded;
  DatabaseHeader header;
  std::uint64_t nextHandle = 0;
  // The change count at the start, and whether the drawing then was as its
  // file has it: taken back whole, it is so again and needs no save.
  std::uint64_t editsAtBegin = 0;
  bool asFileAtBegin = false;
  std::vector<UndoCompanion> companions;  // work outside the database, oldest first
};

// A name another program wrote, which a drawing read from its file keeps as
// it was: not empty, at most 2049 characters, valid Unicode without control
// characters. What users type and commands make must also be valid
// (isValidSymbolName); a name read need not be, since it is written back as
// read.
bool isReadableSymbolName(std::wstring_view name);

struct Database::Impl {
  Database* self = nullptr;
  std::uint32_t serial = 0;
  // In blocks of 4096: found by shifts and masks, never moved.
  BlockList<Slot, 12> slots;
  HandleIndex byHandle;
  std::uint64_t nextHandle = 1;
  // Once the numbers above the seed are spent (a seed at the top of the
  // range), new objects take the lowest numbers no object and no kept
  // record holds, searched from here; the kept records' numbers are found
  // once (see freeHandle).
  std::uint64_t lowFree = 1;
  std::optional<std::unordered_set<std::uint64_t>> keptHandles;
  std::uint64_t freeHandle();
  // A record's name as a file gives it (see isReadableSymbolName).
  static void setNameRaw(SymbolTableRecord& r, std::wstring_view n) { r.name_ = std::wstring(n); }
  DatabaseHeader header;
  ObjectId layerTable, linetypeTable, textStyleTable, regAppTable, blockTable, nod;
  ObjectId modelSpace, paperSpace, layerZero, continuous, byLayerLt, byBlockLt, standardStyle;
  std::unique_ptr<TransactionManager> tm;
  std::vector<std::string> notices;
  std::string error;
  std::filesystem::path fileName;
  // The file as it was read or last saved, and the count of changes then:
  // a save over the file checks no other program wrote it since, and a
  // drawing with no change since needs no save.
  os::FileFingerprint fileSeen;
  // The contentHash of the text this storage was read from, when the
  // reader made it as it read (a large text): the file need not be read
  // again for its fingerprint.
  std::optional<std::uint64_t> textHash;
  std::uint64_t edits = 0, editsAtFile = 0;
  FileKeep keep;
  // Slots created, opened for write or restored by an abort, in that order,
  // for Database::changesSince. A fresh log (a new id) starts when this one
  // grows long; readers of the old one then look at everything again.
  // The same slot twice in a row is logged once, unless a reader has seen
  // the first (changeLogSeen: how much of the log readers have taken).
  BlockList<std::uint32_t> changeLog;
  std::size_t changeLogSeen = 0;
  std::uint64_t changeLogId = newChangeLogId();
  // The undo step being recorded (open from beginUndoStep to endUndoStep)
  // and the steps kept, oldest first.
  std::unique_ptr<UndoStep> openStep;
  std::vector<std::unique_ptr<UndoStep>> undoSteps;
  // Transactions set aside: the stack's length at each set-aside, innermost
  // last. The manager shows only the transactions above the last floor.
  std::vector<std::size_t> asideFloors;
  std::size_t transactionFloor() const { return asideFloors.empty() ? 0 : asideFloors.back(); }
  // The slot count at each set-aside, and the slots created while
  // transactions were set aside ([begin, end), kept while a transaction is
  // open): they belong to none of the hidden transactions, though they lie
  // past where those started.
  std::vector<std::uint32_t> asideSlots;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asideRanges;
  // Whether the object in the slot was created since a transaction that
  // started at firstSlot began (by it or by the transactions it holds).
  bool createdSince(std::uint32_t firstSlot, std::uint32_t index) const {
    if (index < firstSlot) return false;
    for (auto [b, e] : asideRanges)
      if (index >= b && index < e) return false;
    return true;
  }

  // The applications found registered lately, by their shared names
  // (appNameText): objects are written by the hundred thousand naming the
  // same few applications (see registeredApp in database.cpp).
  struct FoundApp {
    const SharedText* name = nullptr;
    ObjectId record;
  };
  std::array<FoundApp, 8> foundApps{};
  std::size_t nextFoundApp = 0;
  // Counts the changes that may take a registration away: write opens of
  // the application table and its records, and roll-backs. The applications
  // of the last few chains written are kept with the count they were found
  // at (by their shared names, appNameText): a chain naming the same ones
  // while the count stands needs no look-up (see ChainApps in database.cpp).
  std::uint64_t regAppChanges = 0;
  struct ChainAppsSeen {
    static constexpr std::size_t kMost = 4;
    std::array<const SharedText*, kMost> names{};
    std::size_t count = 0;
    std::uint64_t changes = 0;
  };
  std::array<ChainAppsSeen, 4> appsSeen{};
  std::size_t nextAppsSeen = 0;

  static std::uint64_t newChangeLogId();
  void logChange(std::uint32_t index);
  Slot* slot(ObjectId id);
  ObjectId idOf(std::uint32_t index) const;
  // Stores a non-resident object; it gets the given handle (or the next free
  // one) and becomes open for write when openForWrite. Records the creation
  // in the innermost transaction.
  ObjectId add(std::unique_ptr<DbObject> obj, ObjectId owner, Handle h = Handle(), bool openForWrite = false);
  Transaction* innermost() const;
  // Records obj's state in the innermost transaction, once per transaction,
  // and, when it is about to change (not merely opened for write), in the
  // open undo step, once per step: an object a command only opened for write
  // makes no undo step.
  // What a change touches: an entity's erase (of one not erased yet) or its
  // extended data alone need no copy of the whole entity (SnapshotEntry::self).
  enum class Change { Any, Erase, XData };
  void recordChange(std::uint32_t index, bool changing = true, Change change = Change::Any);
  // Gives the entries that stand for the slot's object itself (self) a whole
  // copy of their state before the object changes otherwise (all but those
  // that hold the extended data when only that changes).
  void ownSnapshots(std::uint32_t index, Change change = Change::Any);
  // Rolls the database back to the states a log holds: what it created (the
  // slots given, in ascending order) vanishes, the rest takes its snapshot.
  void rollBack(SnapshotEntries& entries, const std::vector<std::uint32_t>& created);
  void recordHeader();
  // On the close of a write open: an erased entity whose state before the
  // open undo step the step holds lets its extended data go.
  void releaseErased(std::uint32_t index);
  // On an unerase: a released entity takes back the extended data it had
  // before the step that erased it.
  void restoreReleased(std::uint32_t index);
  // On the close of a write open: an erased entity the open undo step made
  // (so that taking the step back makes it vanish) lets its extended data
  // go, unless an open transaction holds it; it can no longer be unerased.
  void dropMadeAndErased(std::uint32_t index);
  void buildStandard();
};

// An id holds its database's serial above the slot index (from 1).
constexpr int kIndexBits = 40;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;
// Inline: every open, close and look-up of an object passes here.
[[gnu::always_inline]] inline Slot* Database::Impl::slot(ObjectId id) {
  if (id.isNull() || (id.raw() >> kIndexBits) != serial) return nullptr;
  std::uint64_t i = (id.raw() & kIndexMask);
  if (i == 0 || i > slots.size()) return nullptr;
  return &slots[std::size_t(i - 1)];
}

// Live databases by serial number (from 1); a destroyed database leaves a
// null entry so that its ids resolve to nothing. A database may be made or
// destroyed on one thread while ids are resolved on another (a drawing read
// ahead): the entries lie in blocks that never move, and only adding one
// takes the lock. Made before any code runs and with nothing to undo at
// exit: databases owned by other static objects (the document manager)
// close after the library's statics are gone.
class DatabaseRegistry {
 public:
  std::uint32_t add(Database::Impl* d) {
    std::lock_guard lock(mutex_);
    const std::uint64_t serial = next_++;
    if (serial >= kBlocks * kBlockSize) throw std::length_error("too many drawings in one session");
    std::atomic<Database::Impl*>* block = blocks_[serial / kBlockSize].load(std::memory_order_acquire);
    if (!block) {
      block = new std::atomic<Database::Impl*>[kBlockSize]();
      blocks_[serial / kBlockSize].store(block, std::memory_order_release);
    }
    block[serial % kBlockSize].store(d, std::memory_order_release);
    return static_cast<std::uint32_t>(serial);
  }
  Database::Impl* get(std::uint64_t serial) const {
    if (serial >= kBlocks * kBlockSize) return nullptr;
    const std::atomic<Database::Impl*>* block = blocks_[serial / kBlockSize].load(std::memory_order_acquire);
    return block ? block[serial % kBlockSize].load(std::memory_order_acquire) : nullptr;
  }
  void remove(std::uint64_t serial) {
    if (serial >= kBlocks * kBlockSize) return;
    if (std::atomic<Database::Impl*>* block = blocks_[serial / kBlockSize].load(std::memory_order_acquire))
      block[serial % kBlockSize].store(nullptr, std::memory_order_release);
  }

 private:
  // The serial fills the bits of an id above the slot index.
  static constexpr std::uint64_t kBlockSize = 4096;
  static constexpr std::uint64_t kBlocks = (std::uint64_t(1) << (64 - kIndexBits)) / kBlockSize;
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::atomic<std::atomic<Database::Impl*>*> blocks_[kBlocks] = {};
};
static_assert(std::is_trivially_destructible_v<DatabaseRegistry>);
extern constinit DatabaseRegistry g_databases;

// Resolves an id to its database's storage (null when the database is gone).
// Inline, as the slot look-up: every open and close starts here.
[[gnu::always_inline]] inline Database::Impl* implOf(ObjectId id) {
  if (id.isNull()) return nullptr;
  return g_databases.get(id.raw() >> kIndexBits);
}
inline std::uint32_t slotIndexOf(ObjectId id) { return std::uint32_t((id.raw() & kIndexMask) - 1); }
inline Slot* slotOf(ObjectId id) {
  auto* d = implOf(id);
  return d ? d->slot(id) : nullptr;
}
// Access to the private fields of objects for the library's own code.
struct DbObject::Internal {
  static void setId(DbObject& o, ObjectId id) { o.id_ = id; }
  static void setOwner(DbObject& o, ObjectId id) { o.owner_ = id; }
  static void setExtDict(DbObject& o, ObjectId id) { o.extDict_ = id; }
  static void setErased(DbObject& o, bool e) { o.erased_ = e; }
  static ValueChain& xdata(DbObject& o) { return o.xdata_; }
  static const ValueChain& xdata(const DbObject& o) { return o.xdata_; }
  static ObjectId& layerId(Entity& e) { return e.layerId_; }
  static CompactText& pendingLayer(Entity& e) { return e.pendingLayer_; }
  static void setColorRaw(Entity& e, const Color& c) { e.color_ = c; }
  static void setLinetypeRaw(Entity& e, std::wstring lt) { e.linetype_ = CompactText(std::move(lt)); }
  static void setLtScaleRaw(Entity& e, double s) { e.ltScale_ = s; }
  static void setLineWeightRaw(Entity& e, int w) { e.lineWeight_ = w; }
  static void setVisibleRaw(Entity& e, bool v) { e.visible_ = v; }
};

// The owning overloads of the append calls: add(raw) appends the new object;
// on success the owner keeps it and it is closed (unless it was resident
// already), on failure the caller's pointer keeps it.
template <class T, class Add>
Status appendOwned(std::unique_ptr<T>& obj, Add add) {
  if (!obj) return Status::InvalidInput;
  T* raw = obj.get();
  bool wasResident = raw->isDatabaseResident();
  if (Status s = add(raw); s != Status::Ok) return s;
  obj.release();
  if (!wasResident) raw->close();
  return Status::Ok;
}

// Decodes UTF-8 as os::fromUtf8 does (invalid sequences give U+FFFD) and
// sets *bad when given and there was one; the text is kept no larger than
// it needs. Text goes the other way through os::toUtf8.
std::wstring fromUtf8(std::string_view s, bool* bad = nullptr);

// Reading and writing DXF text; the reader fills a fresh database. The
// writer refuses (BadFile, with the reason in error) a database that cannot be
// written as a file that loads again.
// mapped: text is a private read-only mapping of a file (its pages may be
// handed back to the kernel as the reader passes them).
Status readDxfInto(Database& db, std::string_view text, std::vector<std::string>& notices, std::string& error,
                   bool mapped = false);
Status writeDxf(const Database& db, std::string& out, std::string& error);
// The same text written into a file as it is made, a megabyte or so at a
// time, so that it is never whole in memory; FileAccessError when the file
// cannot take it (the reason in os::lastError()). The file holds the same
// bytes the text would.
Status writeDxf(const Database& db, os::FileReplacement& file, std::string& error);

}  // namespace cad
