// Maximum-coverage quantiser and k-means refinement (vellum::ops::quantize). The
// palette is chosen by farthest-point selection over the image's distinct colours
// (first the colour farthest from the mean, then each colour farthest from all
// chosen so far), in the visiting order of MaxCoverageHash, which therefore decides
// ties; pixels map to their nearest entry by a bounded neighbour search; k-means
// passes then move pixels between entries and re-average the palette.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vellum::ops::quantize {

// The colour table that decides the palette's visiting order: chains of distinct
// colours, colour (r, g, b) in chain h mod size with
// h = r * 463 ^ g * 2,577,664 ^ b * 4,259,643,392 (32-bit wrapping), each chain in
// ascending colour order. It starts with 11 chains and, whenever it holds more than
// three entries per chain, grows to the smallest admissible size (v mod 16 in
// {1, 3, 7, 9, 11, 13}) of at least 2 * size + 1; it never shrinks below 11. Its
// final shape depends only on the number of distinct colours.
std::uint32_t maxcoverage_chain_count(std::uint64_t distinct);
std::uint32_t maxcoverage_chain_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t chains);

// The distinct colours of `rgb` (packed r << 16 | g << 8 | b) in the table's
// visiting order: chain by chain, ascending colour within a chain.
std::vector<std::uint32_t> maxcoverage_visit_order(std::span<const std::uint8_t> rgb);

struct MaxCoverageResult {
    std::vector<std::uint8_t> indices;  // one per pixel
    std::vector<std::uint8_t> palette;  // RGB triples
};

// `rgb` holds floor(len / 3) pixels; `colors` gives K = min(colors, 256), 1 for 0;
// `kmeans` > 0 refines with threshold kmeans - 1. Never fails.
MaxCoverageResult maxcoverage_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors,
                                           std::uint32_t kmeans);

// Refinement passes: each pass moves every pixel to the entry nearest it (searched
// from its current entry; the first pixel of a colour decides for the whole pass),
// and while more than `threshold` pixels moved the palette is re-averaged and
// another pass runs (at most 1,000 passes). `palette` holds RGB triples, one
// index per pixel.
void kmeans_refine(std::span<const std::uint8_t> rgb, std::vector<std::uint8_t>& palette,
                   std::vector<std::uint32_t>& indices, std::uint32_t threshold);

// The cap on k-means passes.
inline constexpr std::uint32_t KMEANS_MAX_PASSES = 1000;

}  // namespace vellum::ops::quantize
