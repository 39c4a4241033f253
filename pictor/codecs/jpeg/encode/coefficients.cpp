/*
 * Turns 8-bit sample planes into quantised 8x8 DCT coefficient blocks stored in raster order.
 * load_fdct_samples reads one block level-shifted by -128, repeating the last column and row past
 * the plane edge. With a token, fdct_quantize transforms one block at a time and checks
 * cancellation at each row and after each block. Without one, it packs four blocks
 * lane-interleaved, transforms them together, quantises all 256 values in one cloned pass, and
 * unpacks each lane into its block.
 */
#include "pictor/codecs/jpeg/encode/coefficients.hpp"

#include <algorithm>

#include "pictor/codecs/jpeg/encode/fdct.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::encode {

std::array<std::int32_t, 64> load_fdct_samples(std::span<const std::uint8_t> plane, std::size_t width,
                                               std::size_t height, std::size_t block_x, std::size_t block_y) noexcept {
    std::array<std::int32_t, 64> out;
    // Saturating index arithmetic: a block far past the plane still reads its last sample.
    const std::size_t x0 = block_x > (SIZE_MAX - 7) / 8 ? SIZE_MAX - 7 : 8 * block_x;
    const std::size_t y0 = block_y > (SIZE_MAX - 7) / 8 ? SIZE_MAX - 7 : 8 * block_y;
    // A block lying fully inside the plane skips the per-sample column clamp.
    const bool inside = x0 + 8 <= width && y0 + 8 <= height;
    for (std::size_t r = 0; r < 8; ++r) {
        // Rows past the bottom repeat the last row; for example, height 10 and block_y 1 read rows
        // 8, 9, 9, 9 and so on.
        const std::size_t y = std::min(y0 + r, height - 1);
        const std::uint8_t* row = plane.data() + y * width;
        if (inside) {
            for (std::size_t c = 0; c < 8; ++c) out[8 * r + c] = std::int32_t{row[x0 + c]} - 128;
        } else {
            for (std::size_t c = 0; c < 8; ++c) out[8 * r + c] = std::int32_t{row[std::min(x0 + c, width - 1)]} - 128;
        }
    }
    return out;
}

namespace {

void quantize_block(const std::int32_t* coefficients, std::size_t stride, const QuantDivisors& divisors,
                    CoefficientBlock& out) noexcept {
    // stride is the distance between successive coefficients in `coefficients`; the token path
    // passes 1 for a plain block.
    for (std::size_t k = 0; k < 64; ++k) out[k] = quantize(coefficients[k * stride], divisors, k);
}

// The 256 values of a packed group, each with its lane-repeated divisor and reciprocal.
PICTOR_CLONED(void, quantize_packed,
              (const std::int32_t* __restrict packed, const std::uint32_t* __restrict divisors,
               const std::uint32_t* __restrict reciprocals, std::int16_t* __restrict out),
              (packed, divisors, reciprocals, out), noexcept) {
    for (std::size_t i = 0; i < 256; ++i) out[i] = quantize_with(packed[i], divisors[i], reciprocals[i]);
}

}  // namespace

std::expected<QuantizedPlane, CodecError> fdct_quantize(std::span<const std::uint8_t> plane, std::size_t width,
                                                        std::size_t height, const QuantDivisors& divisors,
                                                        const WorkBudgetToken* token) {
    QuantizedPlane result;
    // The block grid rounds up, so partial edge blocks are filled by replication.
    result.blocks_x = (width + 7) / 8;
    result.blocks_y = (height + 7) / 8;
    result.blocks.resize(result.blocks_x * result.blocks_y);
    // The divisors repeated for the four lanes of the packed layout.
    struct {
        std::array<std::uint32_t, 256> divisors, reciprocals;
    } wide;
    // Packed value i is coefficient i / 4 of lane i % 4, so it takes divisor i / 4.
    for (std::size_t i = 0; i < 256; ++i) {
        wide.divisors[i] = divisors.divisors[i / 4];
        wide.reciprocals[i] = divisors.reciprocals[i / 4];
    }
    std::array<std::int32_t, 256> packed;
    for (std::size_t by = 0; by < result.blocks_y; ++by) {
        CoefficientBlock* row = result.blocks.data() + by * result.blocks_x;
        if (token != nullptr) {
            // One block at a time, so that the unit after each block is exact.
            PICTOR_TRY(error::check_cancelled(token));
            for (std::size_t bx = 0; bx < result.blocks_x; ++bx) {
                auto samples = load_fdct_samples(plane, width, height, bx, by);
                fdct::fdct_islow(samples);
                quantize_block(samples.data(), 1, divisors, row[bx]);
                PICTOR_TRY(error::check_cancelled(token));
            }
            continue;
        }
        // Four blocks per transform; a short last group repeats the row's last block.
        for (std::size_t bx = 0; bx < result.blocks_x; bx += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                // Lanes past the row's end reload its last block. For example, blocks_x 6 and bx 4
                // load blocks 4, 5, 5, 5; count is then 2, so only the first two lanes are stored.
                const auto samples = load_fdct_samples(plane, width, height,
                                                       std::min(bx + lane, result.blocks_x - 1), by);
                for (std::size_t k = 0; k < 64; ++k) packed[4 * k + lane] = samples[k];
            }
            fdct::fdct_islow_four_coefficient_major_packed(packed);
            // All 256 values in one pass, then back to one block per lane.
            std::array<std::int16_t, 256> q;
            quantize_packed(packed.data(), wide.divisors.data(), wide.reciprocals.data(), q.data());
            const std::size_t count = std::min<std::size_t>(4, result.blocks_x - bx);
            for (std::size_t lane = 0; lane < count; ++lane) {
                for (std::size_t k = 0; k < 64; ++k) row[bx + lane][k] = q[4 * k + lane];
            }
        }
    }
    return result;
}

}  // namespace pictor::codecs::jpeg::encode
