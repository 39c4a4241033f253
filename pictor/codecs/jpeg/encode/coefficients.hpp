// The component coefficient store of the general encoder path: a plane cut into 8x8 blocks,
// transformed and quantised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

using error::CodecError;

// 64 quantised coefficients in natural order (index 8 * row + column), not zig-zag.
using CoefficientBlock = std::array<std::int16_t, 64>;

// One component's quantised blocks (block (bx, by) at by * blocks_x + bx) with the frame and
// scan header fields of the component.
struct CompData {
    std::vector<CoefficientBlock> blocks;
    std::size_t blocks_x = 0;
    std::size_t blocks_y = 0;
    std::uint8_t h = 1;   // horizontal sampling factor
    std::uint8_t v = 1;   // vertical sampling factor
    std::uint8_t tq = 0;  // quantisation table id
    std::uint8_t id = 1;  // component id of SOF and SOS
    std::uint8_t td = 0;  // DC Huffman table id
    std::uint8_t ta = 0;  // AC Huffman table id
};

// What fdct_quantize returns: the blocks with their grid.
struct QuantizedPlane {
    std::vector<CoefficientBlock> blocks;
    std::size_t blocks_x = 0;
    std::size_t blocks_y = 0;
};

// Block (block_x, block_y) of a width x height plane (both >= 1), level-shifted by -128.
// Samples past the right or bottom edge repeat the last column or row.
std::array<std::int32_t, 64> load_fdct_samples(std::span<const std::uint8_t> plane, std::size_t width,
                                               std::size_t height, std::size_t block_x, std::size_t block_y) noexcept;

// The quantised blocks of a width x height plane (both >= 1): ceil(width / 8) per row,
// ceil(height / 8) rows. With a token: a unit before each block row and after each block.
std::expected<QuantizedPlane, CodecError> fdct_quantize(std::span<const std::uint8_t> plane, std::size_t width,
                                                        std::size_t height, const QuantDivisors& divisors,
                                                        const WorkBudgetToken* token);

}  // namespace pictor::codecs::jpeg::encode
