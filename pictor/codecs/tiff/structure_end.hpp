// How far a TIFF file's own structure reaches, the end of the furthest
// directory, out-of-line value, strip or tile that its page chain points at,
// and which bytes below that end are strip and tile data only. Bytes after the
// end (padding, appended junk) belong to no page; data bytes mean nothing to a
// reader of the file's tags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pictor::codecs::tiff::structure_end {

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct StructureMap {
    // What structure_end returns.
    std::uint64_t end = 0;
    // The bytes below `end` that strips and tiles of any directory (pages and the
    // directories their tags point at) cover and that no header, directory,
    // out-of-line tag value or thumbnail shares: sorted, disjoint, not touching. A
    // value that runs past the file's end is absent and shares nothing.
    std::vector<Range> data_only;
};

// The end (at most data.size()) of what the directories of `data` reference,
// following the page chain for at most kMaxPages directories; none when the
// header cannot be read. Damaged directories end the walk, so the result
// never falls short of what a reader of the file can reach.
std::optional<std::uint64_t> structure_end(std::span<const std::uint8_t> data);

// The end as structure_end gives it, with the data-only ranges. Bounded: at most
// kMaxPages pages and kMaxSubDirectories other directories are read, and at most
// kMaxDataEntries strip and tile entries; a walk that reaches that bound ends with
// the end at data.size() (nothing after it is known not to be needed). Ranges are
// held merged; when more than kMaxRanges disjoint ranges of either kind remain,
// no data range is reported.
std::optional<StructureMap> structure_map(std::span<const std::uint8_t> data);

inline constexpr std::uint32_t kMaxPages = 4096;
inline constexpr std::uint32_t kMaxSubDirectories = 4096;
inline constexpr std::uint64_t kMaxDataEntries = std::uint64_t{1} << 22;
inline constexpr std::size_t kMaxRanges = std::size_t{1} << 18;

}  // namespace pictor::codecs::tiff::structure_end
