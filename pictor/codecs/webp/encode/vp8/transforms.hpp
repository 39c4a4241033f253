// The encoder's 4x4 transforms: the forward DCT of a residual, the forward Walsh-Hadamard
// transform of a macroblock's sixteen luma DC terms, the inverse DCT added to a prediction
// (the decoder's own inverse transforms, so the encoder predicts from what a decoder rebuilds)
// and the weighted Hadamard measure of the spectral distortion.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

namespace pictor::codecs::webp::encode::vp8 {

using Block16 = std::array<std::int16_t, 16>;

inline constexpr std::array<std::int32_t, 16> kSpectralWeights = {38, 32, 20, 9, 32, 28, 17, 7,
                                                                  20, 17, 10, 4, 9,  7,  4, 2};

// Residual (row-major, -255..255) to coefficients (raster order of frequencies). Inline: the
// mode searches call it for every candidate block.
inline Block16 fdct4x4(const Block16& d) noexcept {
    std::array<std::int32_t, 16> t{};
    for (int r = 0; r < 4; ++r) {
        const std::int32_t d0 = d[4 * r], d1 = d[4 * r + 1], d2 = d[4 * r + 2], d3 = d[4 * r + 3];
        const std::int32_t a0 = d0 + d3, a1 = d1 + d2, a2 = d1 - d2, a3 = d0 - d3;
        t[4 * r] = (a0 + a1) * 8;
        t[4 * r + 1] = (a2 * 2217 + a3 * 5352 + 1812) >> 9;
        t[4 * r + 2] = (a0 - a1) * 8;
        t[4 * r + 3] = (a3 * 2217 - a2 * 5352 + 937) >> 9;
    }
    Block16 out{};
    for (int c = 0; c < 4; ++c) {
        const std::int32_t a0 = t[c] + t[12 + c], a1 = t[4 + c] + t[8 + c];
        const std::int32_t a2 = t[4 + c] - t[8 + c], a3 = t[c] - t[12 + c];
        out[c] = static_cast<std::int16_t>((a0 + a1 + 7) >> 4);
        out[4 + c] = static_cast<std::int16_t>(((a2 * 2217 + a3 * 5352 + 12000) >> 16) + (a3 != 0 ? 1 : 0));
        out[8 + c] = static_cast<std::int16_t>((a0 - a1 + 7) >> 4);
        out[12 + c] = static_cast<std::int16_t>((a3 * 2217 - a2 * 5352 + 51000) >> 16);
    }
    return out;
}

// The sixteen DC terms (block raster order) to the Y2 block.
Block16 fwht4x4(const Block16& dc) noexcept;
// The dequantised Y2 block to the sixteen DC terms.
Block16 iwht4x4(const Block16& y2) noexcept;
// Inverse DCT of `coeffs` added to the 4x4 prediction at `pred` (row stride `pred_stride`),
// clamped, written at `out` (row stride `out_stride`).
void idct_add4x4(const Block16& coeffs, const std::uint8_t* pred, int pred_stride, std::uint8_t* out,
                 int out_stride) noexcept;

// Weighted Hadamard sum of the 4x4 pixels at `p` (row stride `stride`).
inline std::uint32_t weighted_transform(const std::uint8_t* p, int stride) noexcept {
    std::array<std::int32_t, 16> t{};
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* row = p + r * stride;
        const std::int32_t a0 = row[0] + row[2], a1 = row[1] + row[3];
        const std::int32_t a2 = row[1] - row[3], a3 = row[0] - row[2];
        t[4 * r] = a0 + a1;
        t[4 * r + 1] = a3 + a2;
        t[4 * r + 2] = a3 - a2;
        t[4 * r + 3] = a0 - a1;
    }
    std::int32_t sum = 0;
    for (int c = 0; c < 4; ++c) {
        const std::int32_t a0 = t[c] + t[8 + c], a1 = t[4 + c] + t[12 + c];
        const std::int32_t a2 = t[4 + c] - t[12 + c], a3 = t[c] - t[8 + c];
        sum += kSpectralWeights[c] * std::abs(a0 + a1) + kSpectralWeights[4 + c] * std::abs(a3 + a2) +
               kSpectralWeights[8 + c] * std::abs(a3 - a2) + kSpectralWeights[12 + c] * std::abs(a0 - a1);
    }
    return static_cast<std::uint32_t>(sum);
}

// |W(a) - W(b)| >> 5 for each 4x4 block, summed over the 16x16 block (stride 16).
std::uint32_t transform_distortion_16x16(const std::uint8_t* a, const std::uint8_t* b) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
