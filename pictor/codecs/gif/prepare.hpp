// Turns one frame into what a GIF image holds: a palette of at most 256 RGB entries, one
// index per pixel and, where some pixels are fully transparent, the index that stands for
// them. Indexed frames keep their palette, grey frames get a grey palette, RGB frames of at
// most 256 colours get an exact palette ordered by the median cut, RGB frames of more colours
// the nearest-colour quantiser, and RGBA frames the octree quantiser with its unused entries
// compacted away.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::prepare {

struct PreparedImage {
    std::vector<std::uint8_t> palette;  // R, G, B per entry, at most 256 entries
    std::vector<std::uint8_t> indices;  // one per pixel, row-major
    std::optional<std::uint8_t> transparency;
};

// The exact histogram of a frame of at most 256 colours: the colours in order of first
// appearance with their pixel counts (saturating), and a small hash index over them so that a
// lookup does not scan the list (the index changes no result, only the cost).
struct ExactHistogram {
    std::vector<median_cut::Rgb> colours;
    std::vector<std::uint32_t> counts;

    // The colour's position in `colours`, if it is there.
    std::optional<std::uint8_t> position(median_cut::Rgb colour) const noexcept;

private:
    friend bool record_rgb_color(ExactHistogram&, median_cut::Rgb);
    static constexpr std::size_t kSlots = 4096;  // 16 slots per colour at most
    std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(kSlots, 0);  // colour + 1; 0 = empty
    std::vector<std::uint8_t> slots_ = std::vector<std::uint8_t>(kSlots, 0);
};

// Counts one pixel of `colour`. False, with nothing changed, when the colour would be the
// 257th distinct one.
bool record_rgb_color(ExactHistogram& histogram, median_cut::Rgb colour);

// The last step of the RGBA path: a palette whose used entries are exactly its first k, with k
// above half the entries, is kept whole; any other is cut to its used entries in ascending
// order, with the indices and the transparent index renumbered (an unused transparent index
// reads 0). At most 256 entries.
std::expected<PreparedImage, error::CodecError> keep_or_compact_entries(PreparedImage image,
                                                                        const WorkBudgetToken* token);

// P8, L8 and L1 frames (colour type L8), Rgb8 and Rgba8 frames (colour types Rgb8, Rgba8).
// Other layouts fail with Unsupported "GIF cannot encode this image mode"; a P8 frame without
// a palette with Parameter "indexed GIF input requires a palette".
std::expected<PreparedImage, error::CodecError> prepare_image_with_token(const types::DecodedImage& image,
                                                                         const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::prepare
