// The palette of RGB GIF frames with more than 256 colours: median-cut boxes averaged into at
// most 256 entries, each distinct colour mapped to its nearest entry by a search pruned around
// its own box's entry, and the entries no colour chose dropped.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/colour_cube.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::nearest {

// Distinct colours in order of first appearance with their pixel counts (saturating). The
// histogram is keyed by `pixel_hash`; since that hash is one-to-one on 24-bit colours, keying
// by the colour itself is the same, and a table of 2^24 slots makes each look-up one read. The
// table's zero pages are mapped on first touch, so small frames touch little of it. The table
// has the cube layout of pictor/colour_cube.hpp.
class NearestHistogram {
public:
    NearestHistogram();

    // Counts one pixel.
    void record(median_cut::Rgb colour);
    // The position of a recorded colour in `colours`.
    std::uint32_t position(median_cut::Rgb colour) const noexcept { return slots_.get()[key(colour)] - 1; }

    std::vector<median_cut::Rgb> colours;
    std::vector<std::uint32_t> counts;

private:
    static std::size_t key(median_cut::Rgb c) noexcept { return colour_cube::key(c.data()); }
    struct Free {
        void operator()(std::uint32_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint32_t, Free> slots_;  // position + 1; 0 = not seen
};

// Records one pixel. quantize_rgb_nearest finds the same colours with the same counts through
// a table of its own, which then also maps the pixels to their indices.
void record_rgb_nearest_color(NearestHistogram& histogram, median_cut::Rgb colour);

struct NearestResult {
    std::vector<std::uint8_t> palette;  // R, G, B per entry, at most 256 entries
    std::vector<std::uint8_t> indices;  // one per pixel
};

// `rgb` holds three bytes a pixel; a trailing partial pixel is ignored. Only the token fails.
std::expected<NearestResult, error::CodecError> quantize_rgb_nearest(std::span<const std::uint8_t> rgb,
                                                                     const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::nearest
