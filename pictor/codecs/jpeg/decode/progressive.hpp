// Progressive (SOF2) decoding: every scan the parser recorded is decoded into one
// coefficient store per component (DC and AC first scans, their successive-approximation
// refinements, end-of-band runs, restart segments), and the stores are then turned into
// pixels, with DC-only files smoothed from the neighbouring DC values.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::decode::progressive {

// One component's coefficients over its padded block grid (whole MCUs): block (row r,
// column q) is entry r * blocks_x + q, 64 coefficients in zig-zag order each.
struct CoefficientStore {
    std::vector<std::int32_t> coefficients;
    // Per block, bit k set when coefficient k is non-zero: refinement over an end-of-band run
    // then visits only the coefficients that take a correction bit, so a few bytes of runs
    // cannot buy a walk over every position of every block.
    std::vector<std::uint64_t> nonzero;
    std::uint32_t blocks_x = 0;
    std::uint32_t blocks_y = 0;

    std::int32_t* block(std::size_t index) noexcept { return coefficients.data() + 64 * index; }
    const std::int32_t* block(std::size_t index) const noexcept { return coefficients.data() + 64 * index; }
};

// Every scan in file order into zeroed stores, one per frame component. Data that runs out
// ends its restart segment, not the decode; a scan whose data holds a foreign marker is
// skipped. Fails only on a missing or empty Huffman table, a DC category above 15, or the
// work budget.
std::expected<std::vector<CoefficientStore>, error::CodecError> decode_progressive_scans(
    const parser::JpegInfo& info, std::span<const std::uint8_t> bytes, const WorkBudgetToken* token);

// The whole decode: scans, then reconstruction into L8, Rgb8 or Cmyk8.
std::expected<types::DecodedImage, error::CodecError> progressive_reconstruct(const parser::JpegInfo& info,
                                                                              std::span<const std::uint8_t> bytes,
                                                                              const WorkBudgetToken* token);

// Whether a file holds DC scans only (no scan has Ss or Se above 0): its blocks are then
// rebuilt from their DC neighbourhoods.
bool dc_only(const parser::JpegInfo& info) noexcept;

// The smoothed block of a DC-only file, in natural order, before dequantisation: `dc` holds
// the 5 x 5 DC neighbourhood row by row (the block itself in the middle, edges already
// replicated), `quant` the component's table in natural order. Ten low-frequency positions
// get estimates; the other 54 stay 0.
std::array<std::int32_t, 64> smoothed_block(std::span<const std::int32_t, 25> dc,
                                            std::span<const std::int32_t, 64> quant) noexcept;

// Dequantises and transforms one block (natural order) into the plane at (x, y) when its DC
// product fits in 32 bits, and answers true; otherwise multiplies the block by the table in
// place with saturation and answers false, leaving the transform to the caller.
bool progressive_dequantize_block(std::span<std::int32_t, 64> work, std::span<const std::int32_t, 64> quant,
                                  std::span<std::int32_t, 64> workspace, std::span<std::uint8_t> plane,
                                  std::size_t stride, std::size_t x, std::size_t y, bool right_columns) noexcept;

}  // namespace pictor::codecs::jpeg::decode::progressive
