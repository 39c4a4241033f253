// How far a TIFF file's own structure reaches: the end of the furthest
// directory, out-of-line value, strip or tile that its page chain points at.
// Bytes after it (padding, appended junk) belong to no page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pictor::codecs::tiff::structure_end {

// The end (at most data.size()) of what the directories of `data` reference,
// following the page chain for at most kMaxPages directories; none when the
// header cannot be read. Damaged directories end the walk, so the result
// never falls short of what a reader of the file can reach.
std::optional<std::uint64_t> structure_end(std::span<const std::uint8_t> data);

inline constexpr std::uint32_t kMaxPages = 4096;

}  // namespace pictor::codecs::tiff::structure_end
