/*
 * Out-of-line parts of the encoder's 4x4 transforms: the Walsh-Hadamard pair for the Y2 block, the
 * inverse DCT added to a prediction, and the 16x16 spectral distortion built from
 * weighted_transform.
 */
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"

#include <algorithm>
#include <cstdlib>

#include "pictor/codecs/webp/native/vp8_transform.hpp"

namespace pictor::codecs::webp::encode::vp8 {
Block16 fwht4x4(const Block16& dc) noexcept {
    std::array<std::int32_t, 16> t{};
    for (int r = 0; r < 4; ++r) {
        const std::int32_t d0 = dc[4 * r], d1 = dc[4 * r + 1], d2 = dc[4 * r + 2], d3 = dc[4 * r + 3];
        const std::int32_t a0 = d0 + d2, a1 = d1 + d3, a2 = d1 - d3, a3 = d0 - d2;
        t[4 * r] = a0 + a1;
        t[4 * r + 1] = a3 + a2;
        t[4 * r + 2] = a3 - a2;
        t[4 * r + 3] = a0 - a1;
    }
    Block16 y2{};
    for (int c = 0; c < 4; ++c) {
        const std::int32_t a0 = t[c] + t[8 + c], a1 = t[4 + c] + t[12 + c];
        const std::int32_t a2 = t[4 + c] - t[12 + c], a3 = t[c] - t[8 + c];
        // The column pass halves each output; e.g. sixteen DC terms of 1 give 4 at the start of
        // each row, then y2[0] = (8 + 8) >> 1 = 8 and every other term is 0.
        y2[c] = static_cast<std::int16_t>((a0 + a1) >> 1);
        y2[4 + c] = static_cast<std::int16_t>((a3 + a2) >> 1);
        y2[8 + c] = static_cast<std::int16_t>((a3 - a2) >> 1);
        y2[12 + c] = static_cast<std::int16_t>((a0 - a1) >> 1);
    }
    return y2;
}

Block16 iwht4x4(const Block16& y2) noexcept {
    std::array<std::int32_t, 16> x{};
    // Widened to 32 bits for the decoder's in-place inverse transform, then narrowed back.
    for (int i = 0; i < 16; ++i) x[i] = y2[i];
    native::vp8_transform::iwht4x4(x.data());
    Block16 out{};
    for (int i = 0; i < 16; ++i) out[i] = static_cast<std::int16_t>(x[i]);
    return out;
}

void idct_add4x4(const Block16& coeffs, const std::uint8_t* pred, int pred_stride, std::uint8_t* out,
                 int out_stride) noexcept {
    std::array<std::int32_t, 16> x{};
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        x[i] = coeffs[i];
        any = any || coeffs[i] != 0;
    }
    // An all-zero block skips the inverse transform; x stays zero and the output is the prediction
    // copied.
    if (any) native::vp8_transform::idct4x4(x.data());
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * out_stride + c] =
                static_cast<std::uint8_t>(std::clamp(pred[r * pred_stride + c] + x[4 * r + c], 0, 255));
        }
    }
}

std::uint32_t transform_distortion_16x16(const std::uint8_t* a, const std::uint8_t* b) noexcept {
    std::uint32_t total = 0;
    for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
            // Top-left of 4x4 block (bx, by) in the 16-wide buffer: by groups of 4 lines of 16,
            // plus bx steps of 4.
            const int off = by * 4 * 16 + bx * 4;
            const std::int64_t wa = weighted_transform(a + off, 16);
            const std::int64_t wb = weighted_transform(b + off, 16);
            total += static_cast<std::uint32_t>(std::llabs(wa - wb) >> 5);
        }
    }
    return total;
}

}  // namespace pictor::codecs::webp::encode::vp8
