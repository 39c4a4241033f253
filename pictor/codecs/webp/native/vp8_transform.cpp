#include "pictor/codecs/webp/native/vp8_transform.hpp"

#include "pictor/codecs/webp/native/vp8_lanes.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8_transform {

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
inline std::int64_t mul_c(std::int64_t v) noexcept { return v + ((v * 20091) >> 16); }

}  // namespace

// With every input within +-kSmall, the first pass's outputs stay within +-31,520 (at most
// 3.85 times the bound, plus rounding), so every product of both passes fits in 32 bits and
// the four-lane form below computes exactly what the 64-bit form computes.
namespace {

constexpr std::int32_t kSmall = 8191;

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

// Real pictures' blocks take the four-lane form (first pass with lane = column, a
// transposition, second pass with lane = row, and a transposition back); blocks with a
// coefficient past the bound take the 64-bit form.
PICTOR_CLONED(void, idct4x4, (std::int32_t* x), (x), noexcept) {
    using namespace vp8_lanes;
    const I4 rows[4] = {load4(x), load4(x + 4), load4(x + 8), load4(x + 12)};
    // Lanes outside the bound: v + kSmall above 2 kSmall when taken as unsigned.
    typedef std::uint32_t U4 __attribute__((vector_size(16)));
    U4 outside{};
    for (const I4& r : rows) outside |= (U4)((U4)r + static_cast<std::uint32_t>(kSmall) > 2u * kSmall);
    if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0) {
        idct4x4_wide(x);
        return;
    }
    I4 mid[4];
    vpass(rows, mid);
    I4 cols[4], out[4], result[4];
    transpose4(mid, cols);
    vpass(cols, out);
    for (I4& o : out) o = (o + 4) >> 3;
    transpose4(out, result);
    for (int r = 0; r < 4; ++r) store4(x + 4 * r, result[r]);
}

}  // namespace pictor::codecs::webp::native::vp8_transform
