// Internal helpers shared by the files of the os layer.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace os::detail {

void setError(std::string message);
void clearError();
// Returns false after recording the message: `return fail("...")`.
inline bool fail(std::string message) {
  setError(std::move(message));
  return false;
}

// The hash of contentHash: the bytes in blocks of kHashBlock, each block
// hashed by a HashStream, the block hashes then hashed with the length.
constexpr std::size_t kHashBlock = std::size_t(64) << 10;
class HashStream {
 public:
  explicit HashStream(std::uint64_t seed = 0) { reset(seed); }
  void reset(std::uint64_t seed = 0);
  void update(const char* p, std::size_t n);
  std::uint64_t finish() const;
  std::uint64_t length() const { return total_; }

 private:
  std::uint64_t v_[4]{};
  unsigned char buf_[32]{};
  std::size_t nbuf_ = 0;
  std::uint64_t total_ = 0, seed_ = 0;
};
std::uint64_t combineBlockHashes(const std::vector<std::uint64_t>& blocks, std::uint64_t size);

// Writes all bytes at an offset of a file through write (pwrite), retrying
// short writes and signals. False with errno set when a write fails, or EIO
// when one takes nothing without naming an error.
using PositionedWrite = ssize_t (*)(int fd, const void* bytes, std::size_t n, off_t at);
bool writeAllAt(int fd, std::string_view bytes, std::uint64_t at, PositionedWrite write = ::pwrite);

// Before a file is replaced: kept by the step open in its folder, if any
// (false, with the reason recorded, when it cannot be); inStep tells whether
// one is open. The step's commit then flushes the new file (when flush is
// asked) and the folder, once for every file replaced in it: a kill before
// puts the old file back, whatever the new one holds.
// named is the path the file was given by, target the file it names
// (symbolic links followed).
bool keepInOpenStep(const std::filesystem::path& named, const std::filesystem::path& target, bool& inStep, bool flush);
// The same before a file is deleted.
bool keepBeforeDeletion(const std::filesystem::path& file);
// A point where a write reached the disk (a test may end the program there).
void writePoint();

}  // namespace os::detail
