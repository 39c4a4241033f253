// The palette of RGB GIF frames with more than 256 colours: median-cut boxes averaged into at
// most 256 entries, each distinct colour mapped to its nearest entry by a search pruned around
// its own box's entry, and the entries no colour chose dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::nearest {

// Distinct colours in order of first appearance with their pixel counts (saturating), keyed by
// `pixel_hash`. The hash is one-to-one on 24-bit colours, so the key never merges two colours.
class NearestHistogram {
public:
    NearestHistogram();

    // Counts one pixel.
    void record(median_cut::Rgb colour);
    // The position of the colour keyed by this colour's hash; the colour must have been recorded.
    std::uint32_t position(median_cut::Rgb colour) const noexcept;

    std::vector<median_cut::Rgb> colours;
    std::vector<std::uint32_t> counts;

private:
    void grow();
    // Open addressing over the hash: keys_ holds hash + 1 in 64 bits (0 = empty).
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t mask_ = 0;
};

// Records one pixel (the histogram step of the quantiser).
void record_rgb_nearest_color(NearestHistogram& histogram, median_cut::Rgb colour);

struct NearestResult {
    std::vector<std::uint8_t> palette;  // R, G, B per entry, at most 256 entries
    std::vector<std::uint8_t> indices;  // one per pixel
};

// `rgb` holds three bytes a pixel; a trailing partial pixel is ignored. Only the token fails.
std::expected<NearestResult, error::CodecError> quantize_rgb_nearest(std::span<const std::uint8_t> rgb,
                                                                     const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::nearest
