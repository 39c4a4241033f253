// The GIF encoder's palette quantisers for RGB frames as they were before they were made fast,
// kept whole and unoptimised so that the tests can require the library's versions to give the
// same bytes: the median-cut leaves (a full re-partition of three sorted lists per cut), the
// nearest-colour quantiser (a per-pixel histogram look-up and a search per distinct colour) and
// the RGB frame preparation that picks between the exact palette and the nearest-colour path.
// Each takes the same work-budget token and checks it as often, so tests can compare ticks too.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/work_budget_token.hpp"

namespace gif_reference {

using pictor::codecs::gif::median_cut::Rgb;
using Leaves = std::vector<std::vector<std::uint32_t>>;

std::expected<Leaves, pictor::codecs::error::CodecError> median_cut_leaves(std::span<const Rgb> colours,
                                                                           std::span<const std::uint32_t> counts,
                                                                           std::size_t max_colours,
                                                                           const pictor::WorkBudgetToken* token);

struct Quantized {
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> indices;
};

std::expected<Quantized, pictor::codecs::error::CodecError> quantize_rgb_nearest(std::span<const std::uint8_t> rgb,
                                                                                 const pictor::WorkBudgetToken* token);

// The palette and indices of an Rgb8 frame: exact (at most 256 colours) or nearest-colour.
std::expected<Quantized, pictor::codecs::error::CodecError> prepare_rgb(std::span<const std::uint8_t> rgb,
                                                                        const pictor::WorkBudgetToken* token);

}  // namespace gif_reference
