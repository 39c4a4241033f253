/*
 * Fills the fixed 256 x 256 gradient for a mode and wraps it as an image. gradient_layout picks
 * the sample layout from the mode text. Each fill twin writes every row as 16-byte blocks of a
 * value derived from the row index and returns how many blocks it wrote, either through memcpy of
 * a prepared block or through SSE2 stores. simd_linear_gradient_generate chains these, records the
 * block count, then builds an image of 1 or 4 channels from the bytes.
 */
#include "vellum/compute/pool_simd/ops/adapters/linear_gradient.hpp"

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

using Block = std::uint8_t[GRADIENT_BLOCK_BYTES];

// This is 256 bytes for the one-byte layouts and 1,024 for the four-byte ones.
std::size_t row_bytes(GradientLayout layout) noexcept { return GRADIENT_SIDE * gradient_bytes_per_pixel(layout); }

std::size_t image_bytes(GradientLayout layout) noexcept { return row_bytes(layout) * GRADIENT_SIDE; }

// The little-endian 4-byte sample of row value y.
std::uint32_t sample_word(GradientLayout layout, std::uint32_t y) noexcept {
    // Int32 stores y itself. Float32 stores the bit pattern of y as a float, so y = 1 gives
    // 0x3F800000.
    if (layout == GradientLayout::Int32) return y;
    const float f = static_cast<float>(y);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// One block of row y, as the portable twin builds it.
void row_block(GradientLayout layout, std::uint32_t y, Block& block) noexcept {
    switch (layout) {
        // Row 0 is all zeros; every other row is all 255.
        case GradientLayout::Bilevel: std::memset(block, y == 0 ? 0 : 255, sizeof block); break;
        case GradientLayout::Byte: std::memset(block, static_cast<int>(y), sizeof block); break;
        case GradientLayout::Int32:
        case GradientLayout::Float32: {
            const std::uint32_t w = sample_word(layout, y);
            // The bytes are split out least significant first, so the block is little-endian
            // whatever the host's byte order.
            const std::uint8_t le[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                        static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
            // A 16-byte block holds four copies of the 4-byte sample.
            for (std::size_t i = 0; i < sizeof block; i += 4) std::memcpy(block + i, le, 4);
            break;
        }
    }
}

}  // namespace

std::optional<GradientLayout> gradient_layout(std::string_view mode) noexcept {
    if (mode == "1") return GradientLayout::Bilevel;
    if (mode == "L" || mode == "P") return GradientLayout::Byte;
    if (mode == "I") return GradientLayout::Int32;
    if (mode == "F") return GradientLayout::Float32;
    return std::nullopt;
}

std::size_t gradient_bytes_per_pixel(GradientLayout layout) noexcept {
    return layout == GradientLayout::Int32 || layout == GradientLayout::Float32 ? 4 : 1;
}

std::uint64_t fill_linear_gradient_portable(GradientLayout layout, std::span<std::uint8_t> out) noexcept {
    // The caller must pass exactly 256 rows of the layout's size; nothing else bounds the writes.
    assert(out.size() == image_bytes(layout));
    const std::size_t row = row_bytes(layout);
    std::uint64_t blocks = 0;
    for (std::uint32_t y = 0; y < GRADIENT_SIDE; ++y) {
        Block block;
        row_block(layout, y, block);
        std::uint8_t* dst = out.data() + y * row;
        // The row size is a multiple of 16, so the blocks end exactly at the row end. For
        // four-byte layouts that is 64 blocks a row, 16,384 in all.
        for (std::size_t x = 0; x < row; x += GRADIENT_BLOCK_BYTES, ++blocks)
            std::memcpy(dst + x, block, GRADIENT_BLOCK_BYTES);
    }
    return blocks;
}

#if defined(__SSE2__)
std::uint64_t fill_linear_gradient_sse2(GradientLayout layout, std::span<std::uint8_t> out) noexcept {
    assert(out.size() == image_bytes(layout));
    const std::size_t row = row_bytes(layout);
    std::uint64_t blocks = 0;
    for (std::uint32_t y = 0; y < GRADIENT_SIDE; ++y) {
        __m128i v;
        switch (layout) {
            case GradientLayout::Bilevel: v = _mm_set1_epi8(static_cast<char>(y == 0 ? 0 : 0xFF)); break;
            case GradientLayout::Byte: v = _mm_set1_epi8(static_cast<char>(y)); break;
            // x86 stores each 32-bit lane little-endian, so these bytes match row_block's for
            // Int32 and Float32.
            case GradientLayout::Int32: v = _mm_set1_epi32(static_cast<int>(y)); break;
            case GradientLayout::Float32: v = _mm_castps_si128(_mm_set1_ps(static_cast<float>(y))); break;
            // Only a value outside the four enumerators gets here, and it writes zeros.
            default: v = _mm_setzero_si128(); break;
        }
        std::uint8_t* dst = out.data() + y * row;
        for (std::size_t x = 0; x < row; x += GRADIENT_BLOCK_BYTES, ++blocks)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), v);
    }
    return blocks;
}
#endif

std::uint64_t fill_linear_gradient(GradientLayout layout, std::span<std::uint8_t> out) noexcept {
#if defined(__SSE2__)
    // The SSE2 twin is chosen at build time, never at run time.
    return fill_linear_gradient_sse2(layout, out);
#else
    return fill_linear_gradient_portable(layout, out);
#endif
}

error::VlmResult<raster::dynamic::DynamicImage> simd_linear_gradient_generate(std::string_view mode) {
    const auto layout = gradient_layout(mode);
    if (!layout)
        return std::unexpected(error::VlmError::not_implemented_error(
            "SIMD LinearGradient is unsupported for the validated image layout/parameters"));
    // Every byte is written by the fill, so the buffer is not zeroed first.
    auto bytes = raster::samples::for_overwrite<std::uint8_t>(image_bytes(*layout));
    // The count is recorded as vector blocks; there is no scalar tail to record.
    const std::uint64_t blocks = fill_linear_gradient(*layout, bytes);
    record_pipeline_operation_vector_blocks(blocks);
    const auto channels = static_cast<std::uint8_t>(gradient_bytes_per_pixel(*layout));
    // The channel count equals the bytes per pixel, so "I" and "F" come back as four byte channels
    // per 4-byte sample.
    return image_utils::raw_bytes_to_image_with_empty(GRADIENT_SIDE, GRADIENT_SIDE, std::move(bytes), channels, true);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
