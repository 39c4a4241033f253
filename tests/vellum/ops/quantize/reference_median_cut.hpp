// The image core's median-cut quantiser as it was before it was made fast, kept whole so that
// the tests can require the library's version to give the same palette and indices: a slot
// table histogram, a sort of the box's entries per cut, and a nearest-entry search per pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vellum/ops/quantize/median_cut.hpp"

namespace quantize_reference {

std::optional<std::pair<vellum::ops::quantize::MedianCutBox, vellum::ops::quantize::MedianCutBox>> try_split(
    const vellum::ops::quantize::MedianCutBox& box, std::span<const vellum::ops::quantize::MedianCutEntry> entries);

vellum::ops::quantize::MedianCutResult median_cut_quantize_rgb(std::span<const std::uint8_t> rgb,
                                                               std::uint32_t colors);

}  // namespace quantize_reference
