// os::contentHash a block at a time, for bytes hashed as they come (a reader
// that hashes the text it reads, rather than read the file again for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace os {

// The hash of each kContentHashBlock bytes in order (the last block may be
// shorter), then contentHashOfBlocks of those hashes and the length, give
// contentHash of the bytes.
inline constexpr std::size_t kContentHashBlock = std::size_t(64) << 10;
std::uint64_t contentBlockHash(std::string_view block);
std::uint64_t contentHashOfBlocks(const std::vector<std::uint64_t>& blocks, std::uint64_t size);

}  // namespace os
