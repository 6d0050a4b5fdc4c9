// Content hashes and file fingerprints: whether a file changed since it was
// seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/os/content_hash.h"
#include "platform/os/detail.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace os {

namespace detail {

namespace {
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL, P3 = 0x165667B19E3779F9ULL,
                        P4 = 0x85EBCA77C2B2AE63ULL, P5 = 0x27D4EB2F165667C5ULL;
// Every call in this file passes a count between 1 and 31, so neither shift reaches 64.
inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// Copies the 8 bytes with memcpy, so the pointer needs no alignment; the word takes the host's
// byte order, so hosts of different byte order hash the same bytes differently.
inline std::uint64_t load64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// Mixes one word into one accumulator; finish also uses it with an accumulator of 0 to mix its
// 8-byte tail words.
inline std::uint64_t round64(std::uint64_t acc, std::uint64_t w) { return rotl(acc + w * P2, 31) * P1; }
}  // namespace

// Gives the four lanes four different starting values from one seed; finish ignores the lanes when
// fewer than 32 bytes were fed in all.
void HashStream::reset(std::uint64_t seed) {
  seed_ = seed;
  v_[0] = seed + P1 + P2;
  v_[1] = seed + P2;
  v_[2] = seed;
  v_[3] = seed - P1;
  nbuf_ = 0;
  total_ = 0;
}

void HashStream::update(const char* data, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // Counts every byte, buffered ones too, so that finish's length term and its choice of formula
  // see the whole input.
  total_ += n;
  if (n == 0) return;
  // A partial buffer left by an earlier call is filled first; if it is still short, the bytes wait
  // for the next call; once full, it gives one word to each lane.
  if (nbuf_ > 0) {
    const std::size_t take = std::min(n, sizeof buf_ - nbuf_);
    std::memcpy(buf_ + nbuf_, p, take);
    nbuf_ += take;
    p += take;
    n -= take;
    if (nbuf_ < sizeof buf_) return;
    for (int i = 0; i < 4; ++i) v_[i] = round64(v_[i], load64(buf_ + 8 * i));
    nbuf_ = 0;
  }
  // The lanes stay in locals for the loop. Each 32-byte stripe gives one word to each lane. For
  // example, 70 bytes make two stripes, and the last 6 bytes go to the buffer.
  std::uint64_t a = v_[0], b = v_[1], c = v_[2], d = v_[3];
  for (; n >= 32; p += 32, n -= 32) {
    a = round64(a, load64(p));
    b = round64(b, load64(p + 8));
    c = round64(c, load64(p + 16));
    d = round64(d, load64(p + 24));
  }
  v_[0] = a, v_[1] = b, v_[2] = c, v_[3] = d;
  if (n > 0) std::memcpy(buf_, p, n);
  nbuf_ = n;
}

// Being const, it can be called mid-stream and the stream fed on. With a total of 13 bytes: h =
// seed + P5 + 13, then one 8-byte word, then 5 single bytes.
std::uint64_t HashStream::finish() const {
  std::uint64_t h = total_ >= 32 ? rotl(v_[0], 1) + rotl(v_[1], 7) + rotl(v_[2], 12) + rotl(v_[3], 18)
                                 : seed_ + P5;
  h += total_;
  std::size_t i = 0;
  for (; i + 8 <= nbuf_; i += 8) h = rotl(h ^ round64(0, load64(buf_ + i)), 27) * P1 + P4;
  for (; i < nbuf_; ++i) h = rotl(h ^ (buf_[i] * P5), 11) * P1;
  // These closing shift-xor and multiply steps spread each input bit over the whole result.
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

// Hashes the block hashes' own bytes, seeded with the total size, so the result depends on both;
// no blocks hash nothing with the seed 0.
std::uint64_t combineBlockHashes(const std::vector<std::uint64_t>& blocks, std::uint64_t size) {
  HashStream s(size);
  s.update(reinterpret_cast<const char*>(blocks.data()), blocks.size() * sizeof(std::uint64_t));
  return s.finish();
}

}  // namespace detail

// Callers that hash blocks themselves and call contentHashOfBlocks get contentHash's value only if
// both sides cut blocks at the same size.
static_assert(kContentHashBlock == detail::kHashBlock);

std::uint64_t contentBlockHash(std::string_view block) {
  detail::HashStream s;
  s.update(block.data(), block.size());
  return s.finish();
}

std::uint64_t contentHashOfBlocks(const std::vector<std::uint64_t>& blocks, std::uint64_t size) {
  return detail::combineBlockHashes(blocks, size);
}

// Two and a half blocks of bytes give three block hashes, the last one over half a block.
std::uint64_t contentHash(std::string_view bytes) {
  std::vector<std::uint64_t> blocks;
  blocks.reserve(bytes.size() / detail::kHashBlock + 1);
  for (std::size_t at = 0; at < bytes.size(); at += detail::kHashBlock)
    blocks.push_back(contentBlockHash(bytes.substr(at, detail::kHashBlock)));
  return detail::combineBlockHashes(blocks, bytes.size());
}

FileFingerprint fingerprintOf(const fs::path& file, bool withHash) {
  FileFingerprint f;
  // Uses fstat on the opened descriptor, so the stat and the reads see one file even if the name
  // is replaced meanwhile; an unopened or non-regular file returns before exists is set.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return f;
  }
  f.exists = true;
  f.device = std::uint64_t(st.st_dev);
  f.inode = std::uint64_t(st.st_ino);
  f.size = std::uint64_t(st.st_size);
  f.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (withHash) {
    // Read a block at a time, not mapped: a large drawing's bytes are not
    // added to the program's memory for its hash.
    std::vector<std::uint64_t> blocks;
    std::string block(detail::kHashBlock, '\0');
    std::uint64_t at = 0;
    detail::HashStream s;
    while (at < f.size) {
      // The last block is the shorter remainder. Reading stops at the size fstat gave, so bytes
      // appended later are not hashed.
      const std::size_t want = std::size_t(std::min<std::uint64_t>(detail::kHashBlock, f.size - at));
      std::size_t got = 0;
      while (got < want) {
        // Short reads go on at the next offset and EINTR retries; end of file or any other error
        // ends the loop.
        const ssize_t n = ::pread(fd, block.data() + got, want - got, off_t(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
      }
      if (got < want) {
        f.hash = 0;  // the file shrank while read: it matches nothing
        ::close(fd);
        return f;
      }
      // The same per-block hashing and size-seeded combining that contentHash does.
      s.reset();
      s.update(block.data(), want);
      blocks.push_back(s.finish());
      at += want;
    }
    f.hash = detail::combineBlockHashes(blocks, f.size);
  }
  ::close(fd);
  return f;
}

// A missing file on either side counts as unchanged. The same device, inode, size and time is
// trusted without reading; a different size is a change; otherwise the bytes are hashed and
// compared with seen.hash.
bool unchangedSince(const fs::path& file, const FileFingerprint& seen) {
  FileFingerprint now = fingerprintOf(file, false);
  if (!now.exists || !seen.exists) return true;
  if (now.device == seen.device && now.inode == seen.inode && now.size == seen.size && now.mtimeNs == seen.mtimeNs)
    return true;
  if (now.size != seen.size) return false;
  return fingerprintOf(file, true).hash == seen.hash;
}

std::wstring localTimeText(std::int64_t ns) {
  // Nanoseconds are cut to whole seconds in the local time zone; the 19-character text fits in 32.
  const std::time_t t = std::time_t(ns / 1000000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fromUtf8(buf);
}

}  // namespace os
