/*
 * Builds a segment's three quantisation matrices (luma 4x4, luma DC, chroma) from the decoder's DC
 * and AC step tables at its quantiser index, then derives the rate-distortion lambdas from each
 * matrix's mean step. `fill` sets each position's step, reciprocal, bias and zero threshold, and
 * clears sharpening; `segment_matrices` then adds sharpening to the luma 4x4 matrix only.
 */
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

#include <algorithm>
#include <cassert>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

// Sharpening weights of the luma AC positions (raster order), times the AC step >> 11.
constexpr std::array<std::uint32_t, 16> kSharpenWeights = {0, 30, 60, 90, 30, 60, 90, 90, 60, 90, 90, 90, 90, 90, 90, 90};

// Example with step 4 and bias 96 << 9: iq is 131072 / 4 = 32768 and zthresh is (131071 - 49152) /
// 32768 = 2, so magnitude 2 gives (65536 + 49152) >> 17 = 0 and magnitude 3 gives 1.
void fill(QuantMatrix& m, std::uint16_t dc, std::uint16_t ac, std::uint32_t dc_bias, std::uint32_t ac_bias) {
    for (int i = 0; i < 16; ++i) {
        m.q[i] = i == 0 ? dc : ac;
        m.iq[i] = static_cast<std::uint16_t>((1U << 17) / m.q[i]);
        m.bias[i] = i == 0 ? dc_bias : ac_bias;
        m.zthresh[i] = m.iq[i] == 0 ? 0 : ((1U << 17) - 1 - m.bias[i]) / m.iq[i];
        m.sharpen[i] = 0;
    }
}

// Step averaged over one DC and fifteen AC positions, rounded: DC 4 and AC 8 give (4 + 120 + 8) >>
// 4 = 8.
std::int32_t mean_step(const QuantMatrix& m) { return (m.q[0] + 15 * m.q[1] + 8) >> 4; }

}  // namespace

std::uint16_t y2_ac_step(std::uint8_t index) noexcept {
    // Example: an AC step of 4 scales to 6 and is raised to the floor of 8.
    return static_cast<std::uint16_t>(std::max<std::uint32_t>(tables::kAcQLookup[index] * 155U / 100U, 8U));
}

SegmentMatrices segment_matrices(std::uint8_t index, std::int8_t uv_dc_delta, std::int8_t uv_ac_delta) noexcept {
    assert(index < 128);
    SegmentMatrices s;
    const std::uint16_t ac = tables::kAcQLookup[index];
    fill(s.y1, tables::kDcQLookup[index], ac, 96U << 9, 110U << 9);
    // Example: AC step 100 at a weight-90 position adds 9000 >> 11 = 4 to the magnitude.
    for (int i = 0; i < 16; ++i) s.y1.sharpen[i] = static_cast<std::uint16_t>((kSharpenWeights[i] * ac) >> 11);
    fill(s.y2, static_cast<std::uint16_t>(2 * tables::kDcQLookup[index]), y2_ac_step(index), 96U << 9, 108U << 9);
    // The chroma DC index stops at 117.
    const int uv_dc = std::clamp(index + uv_dc_delta, 0, 117);
    const int uv_ac = std::clamp(index + uv_ac_delta, 0, 127);
    fill(s.uv, tables::kDcQLookup[static_cast<std::size_t>(uv_dc)], tables::kAcQLookup[static_cast<std::size_t>(uv_ac)],
         110U << 9, 115U << 9);
    const std::int32_t m1 = mean_step(s.y1);
    const std::int32_t m2 = mean_step(s.y2);
    const std::int32_t mu = mean_step(s.uv);
    // Every lambda is at least 1, since small steps round to 0: with m1 = 8, (3 * 64) >> 7 = 1.
    s.lambda_i4 = std::max((3 * m1 * m1) >> 7, 1);
    s.lambda_i16 = std::max(3 * m2 * m2, 1);
    s.lambda_uv = std::max((3 * mu * mu) >> 6, 1);
    s.lambda_mode = std::max((m1 * m1) >> 7, 1);
    s.tlambda = std::max((50 * m1) >> 5, 1);
    s.lambda_trellis_i4 = std::max((7 * m1 * m1) >> 3, 1);
    s.lambda_trellis_i16 = std::max((m2 * m2) >> 2, 1);
    return s;
}

}  // namespace pictor::codecs::webp::encode::vp8
