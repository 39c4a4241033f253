// The two inverse transforms of the lossy decoder: the Walsh-Hadamard transform of the Y2
// block (its outputs are the DC values of the 16 luma blocks) and the 4x4 inverse DCT, both
// in place on 16 values in raster order.
#pragma once

#include <cstdint>
#include <utility>

#include "pictor/codecs/webp/native/vp8_lanes.hpp"

namespace pictor::codecs::webp::native::vp8_transform {

void iwht4x4(std::int32_t* x) noexcept;
void idct4x4(std::int32_t* x) noexcept;

// The inverse DCT with 64-bit products, for blocks with a coefficient past kIdctSmall.
void idct4x4_wide_form(std::int32_t* x) noexcept;

namespace lanes_detail {

// With every input within +-kIdctSmall, the first pass's outputs stay within +-31,520 (at
// most 3.85 times the bound, plus rounding), so every product of both passes fits in 32 bits
// and the four-lane form below computes exactly what the 64-bit form computes.
inline constexpr std::int32_t kIdctSmall = 8191;

using vp8_lanes::I4;

[[gnu::always_inline]] inline I4 vmul_s(I4 v) noexcept { return (v * 35468) >> 16; }
[[gnu::always_inline]] inline I4 vmul_c(I4 v) noexcept { return v + ((v * 20091) >> 16); }

// One pass over four lanes: in[k] holds input k of every lane.
[[gnu::always_inline]] inline void vpass(const I4 (&in)[4], I4 (&out)[4]) noexcept {
    const I4 a1 = in[0] + in[2], b1 = in[0] - in[2];
    const I4 c1 = vmul_s(in[1]) - vmul_c(in[3]), d1 = vmul_c(in[1]) + vmul_s(in[3]);
    out[0] = a1 + d1;
    out[1] = b1 + c1;
    out[2] = b1 - c1;
    out[3] = a1 - d1;
}

}  // namespace lanes_detail

// idct4x4's body, for kernels that are cloned themselves (the token reader) to inline it
// instead of calling through the dispatcher once per block. Real pictures' blocks take the
// four-lane form (first pass with lane = column, a transposition, second pass with lane =
// row, and a transposition back); blocks with a coefficient past the bound take the 64-bit
// form.
// Either form, leaving the result in raster order or, with kColumns, column by column
// (x[4 k + r] is row r of column k: the order the residual adder works in, which saves the
// transposition back and the adder's own).
// With kDequantise, the block holds the coefficients' quantised values, multiplied here by
// `dc_factor` (value 0) and `ac_factor` (the others) first.
template <bool kColumns, bool kDequantise = false>
[[gnu::always_inline]] inline void idct4x4_ordered(std::int32_t* x, std::int32_t dc_factor = 1,
                                                   std::int32_t ac_factor = 1) noexcept {
    using namespace vp8_lanes;
    using namespace lanes_detail;
    I4 rows[4] = {load4(x), load4(x + 4), load4(x + 8), load4(x + 12)};
    if constexpr (kDequantise) {
        const I4 first{dc_factor, ac_factor, ac_factor, ac_factor};
        rows[0] *= first;
        for (int r = 1; r < 4; ++r) rows[r] *= ac_factor;
    }
    // Lanes outside the bound: v + kIdctSmall above 2 kIdctSmall when taken as unsigned.
    typedef std::uint32_t U4 __attribute__((vector_size(16)));
    U4 outside{};
    for (const I4& r : rows) outside |= (U4)((U4)r + static_cast<std::uint32_t>(kIdctSmall) > 2u * kIdctSmall);
    if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0) [[unlikely]] {
        if constexpr (kDequantise) {
            for (int r = 0; r < 4; ++r) store4(x + 4 * r, rows[r]);
        }
        idct4x4_wide_form(x);
        if constexpr (kColumns) {
            for (int r = 0; r < 4; ++r)
                for (int c = r + 1; c < 4; ++c) std::swap(x[4 * r + c], x[4 * c + r]);
        }
        return;
    }
    I4 mid[4];
    vpass(rows, mid);
    I4 cols[4], out[4];
    transpose4(mid, cols);
    vpass(cols, out);  // out[k]: column k, lane = row
    for (I4& o : out) o = (o + 4) >> 3;
    if constexpr (kColumns) {
        for (int k = 0; k < 4; ++k) store4(x + 4 * k, out[k]);
    } else {
        I4 result[4];
        transpose4(out, result);
        for (int r = 0; r < 4; ++r) store4(x + 4 * r, result[r]);
    }
}
[[gnu::always_inline]] inline void idct4x4_inline(std::int32_t* x) noexcept { idct4x4_ordered<false>(x); }

}  // namespace pictor::codecs::webp::native::vp8_transform
