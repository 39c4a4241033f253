/*
 * Inverse transforms of the lossy decoder, done in place on 16 values: a Walsh-Hadamard transform
 * and a DCT. Each runs a column pass and then a row pass, rounding only in the row pass. The DCT's
 * entry points are a wide form, computed in 64 bits, and a per-instruction-set cloned form.
 */
#include "pictor/codecs/webp/native/vp8_transform.hpp"

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8_transform {

// Columns first, then rows with (v + 3) >> 3. A lone x[0] of 8 spreads to x[0], x[4], x[8] and
// x[12] in the column pass. Each row then gives (8 + 3) >> 3 = 1 in all four places, so all 16
// outputs are 1.
void iwht4x4(std::int32_t* x) noexcept {
    for (int i = 0; i < 4; ++i) {
        const std::int32_t a1 = x[i] + x[12 + i];
        const std::int32_t b1 = x[4 + i] + x[8 + i];
        const std::int32_t c1 = x[4 + i] - x[8 + i];
        const std::int32_t d1 = x[i] - x[12 + i];
        x[i] = a1 + b1;
        x[4 + i] = c1 + d1;
        x[8 + i] = a1 - b1;
        x[12 + i] = d1 - c1;
    }
    for (int r = 0; r < 4; ++r) {
        std::int32_t* e = x + 4 * r;
        const std::int32_t a1 = e[0] + e[3];
        const std::int32_t b1 = e[1] + e[2];
        const std::int32_t c1 = e[1] - e[2];
        const std::int32_t d1 = e[0] - e[3];
        e[0] = (a1 + b1 + 3) >> 3;
        e[1] = (c1 + d1 + 3) >> 3;
        e[2] = (a1 - b1 + 3) >> 3;
        e[3] = (d1 - c1 + 3) >> 3;
    }
}

namespace {

// The two multipliers: sin(pi/8) * sqrt(2) and cos(pi/8) * sqrt(2) - 1 in 16-bit fixed point,
// products in 64 bits so no coefficient a hostile stream can reach overflows.
inline std::int64_t mul_s(std::int64_t v) noexcept { return (v * 35468) >> 16; }
// The multiplier is above 1, so only its fraction is a product, and v itself is added back.
inline std::int64_t mul_c(std::int64_t v) noexcept { return v + ((v * 20091) >> 16); }

// Even and odd column terms are combined without rounding. The row pass adds 4 before shifting by
// 3. Each pass's results are narrowed back to 32 bits before the next pass reads them.
void idct4x4_wide(std::int32_t* x) noexcept {
    for (int i = 0; i < 4; ++i) {
        const std::int64_t a1 = std::int64_t{x[i]} + x[8 + i];
        const std::int64_t b1 = std::int64_t{x[i]} - x[8 + i];
        const std::int64_t c1 = mul_s(x[4 + i]) - mul_c(x[12 + i]);
        const std::int64_t d1 = mul_c(x[4 + i]) + mul_s(x[12 + i]);
        x[i] = static_cast<std::int32_t>(a1 + d1);
        x[4 + i] = static_cast<std::int32_t>(b1 + c1);
        x[8 + i] = static_cast<std::int32_t>(b1 - c1);
        x[12 + i] = static_cast<std::int32_t>(a1 - d1);
    }
    for (int r = 0; r < 4; ++r) {
        std::int32_t* e = x + 4 * r;
        const std::int64_t a1 = std::int64_t{e[0]} + e[2];
        const std::int64_t b1 = std::int64_t{e[0]} - e[2];
        const std::int64_t c1 = mul_s(e[1]) - mul_c(e[3]);
        const std::int64_t d1 = mul_c(e[1]) + mul_s(e[3]);
        e[0] = static_cast<std::int32_t>((a1 + d1 + 4) >> 3);
        e[1] = static_cast<std::int32_t>((b1 + c1 + 4) >> 3);
        e[2] = static_cast<std::int32_t>((b1 - c1 + 4) >> 3);
        e[3] = static_cast<std::int32_t>((a1 - d1 + 4) >> 3);
    }
}

}  // namespace

// Names the 64-bit form outside this file so it can be called next to the cloned idct4x4.
void idct4x4_wide_form(std::int32_t* x) noexcept { idct4x4_wide(x); }

PICTOR_CLONED(void, idct4x4, (std::int32_t* x), (x), noexcept) { idct4x4_inline(x); }

}  // namespace pictor::codecs::webp::native::vp8_transform
