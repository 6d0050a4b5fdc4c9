#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/os/detail.h"
#include "platform/os/os.h"

namespace os {

namespace {

constexpr size_t kMappedFrom = size_t(1) << 20;
constexpr size_t kLargePage = size_t(2) << 20;

size_t roundToLargePages(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

// jemalloc's control, when the program's heap is jemalloc (the host
// programs link it; see host_heap.cpp).
extern "C" int mallctl(const char*, void*, std::size_t*, void*, std::size_t) __attribute__((weak));

bool heapKeepsFreedPages() {
  static const bool keeps = [] {
    if (!mallctl) return false;
    ssize_t decay = 0;
    unsigned arenas = 0;
    std::size_t decayLen = sizeof decay, arenasLen = sizeof arenas;
    return mallctl("opt.dirty_decay_ms", &decay, &decayLen, nullptr, 0) == 0 && decay < 0 &&
           mallctl("opt.narenas", &arenas, &arenasLen, nullptr, 0) == 0 && arenas == 1;
  }();
  return keeps;
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

LargeBlock::~LargeBlock() { release(); }

void LargeBlock::release() {
  if (mapped_) ::munmap(data_, capacity_);
  else std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

bool LargeBlock::reserve(size_t bytes, size_t keep) {
  if (bytes <= capacity_) return true;
  if (keep > capacity_) keep = capacity_;
  // From a heap that keeps freed pages, a large block too is taken from
  // the heap: it gets pages the heap holds already, touched, where a
  // mapping of its own would take fresh ones, each cleared by the kernel
  // and added to what the program holds at its peak (a take-off builds its
  // largest texts when the drawing is largest).
  if (bytes < kMappedFrom || (!mapped_ && heapKeepsFreedPages())) {
    void* grown = std::realloc(data_, bytes);
    if (!grown) {
      detail::setError("out of memory");
      return false;
    }
    data_ = grown;
    capacity_ = bytes;
    return true;
  }
  const size_t size = roundToLargePages(bytes);
  void* block = MAP_FAILED;
  if (mapped_) {
    // The pages already filled move along, without a copy.
    block = ::mremap(data_, capacity_, size, MREMAP_MAYMOVE);
  } else {
    block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED && keep > 0) std::memcpy(block, data_, keep);
  }
  if (block == MAP_FAILED) {
    detail::setError(std::strerror(errno));
    return false;
  }
  ::madvise(block, size, MADV_HUGEPAGE);  // a hint: without large pages the block still works
  if (!mapped_) std::free(data_);
  data_ = block;
  capacity_ = size;
  mapped_ = true;
  return true;
}

}  // namespace os
