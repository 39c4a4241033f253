// Median-cut quantiser (vellum::ops::quantize): colours are counted in a hash
// histogram that drops one bit of precision per channel whenever it holds more than
// 65,536 keys; the most populous box is split at the pixel-count median of its
// widest luma-weighted channel until the palette is full; each box gives the rounded
// mean of its pixels; pixels map to their nearest entry by a search bounded to the
// neighbours of their own box's entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vellum::ops::quantize {

// A box of reduced keys, bounds inclusive.
struct MedianCutBox {
    std::uint32_t count = 0;
    std::uint32_t volume = 0;
    std::uint8_t min_r = 0, max_r = 0, min_g = 0, max_g = 0, min_b = 0, max_b = 0;
    friend bool operator==(const MedianCutBox&, const MedianCutBox&) = default;
};

// One histogram entry: pixel count, sums of the full 8-bit channels, reduced key.
struct MedianCutEntry {
    std::uint64_t count = 0;
    std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    std::uint8_t r = 0, g = 0, b = 0;
};

// The split of `box` at its median: (upper box, lower box), or nothing.
std::optional<std::pair<MedianCutBox, MedianCutBox>> try_split(const MedianCutBox& box,
                                                               std::span<const MedianCutEntry> entries);

struct MedianCutResult {
    std::vector<std::uint8_t> indices;  // one per pixel
    std::vector<std::uint8_t> palette;  // RGB triples, min(c, 256) of them (1 when c is 0)
};

// `rgb` holds floor(len / 3) pixels. Never fails.
MedianCutResult median_cut_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors);

}  // namespace vellum::ops::quantize
