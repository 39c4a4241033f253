#include "pictor/codecs/jpeg/decode/idct.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pictor::codecs::jpeg::decode::idct {

namespace {

// Additions saturate at the 32-bit limits; products and left shifts keep the low 32 bits
// (computed in unsigned arithmetic, so a large coefficient wraps as the fixed-point
// arithmetic expects instead of overflowing).
inline std::int32_t add(std::int32_t a, std::int32_t b) noexcept {
    const std::int64_t s = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
inline std::int32_t sub(std::int32_t a, std::int32_t b) noexcept {
    const std::int64_t s = std::int64_t{a} - b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
inline std::int32_t mul(std::int32_t a, std::int32_t c) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(c));
}
inline std::int32_t shl13(std::int32_t a) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << 13);
}

struct Out8 {
    std::int32_t o[8];
};

// The one-dimensional transform of eight inputs.
inline Out8 transform(std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4,
                      std::int32_t i5, std::int32_t i6, std::int32_t i7) noexcept {
    // Even part.
    std::int32_t z1 = mul(add(i2, i6), 4433);
    const std::int32_t t2 = add(z1, mul(i6, -15137));
    const std::int32_t t3 = add(z1, mul(i2, 6270));
    const std::int32_t t0 = shl13(add(i0, i4));
    const std::int32_t t1 = shl13(sub(i0, i4));
    const std::int32_t t10 = add(t0, t3);
    const std::int32_t t13 = sub(t0, t3);
    const std::int32_t t11 = add(t1, t2);
    const std::int32_t t12 = sub(t1, t2);
    // Odd part.
    std::int32_t a0 = i7, a1 = i5, a2 = i3, a3 = i1;
    z1 = add(a0, a3);
    std::int32_t z2 = add(a1, a2);
    std::int32_t z3 = add(a0, a2);
    std::int32_t z4 = add(a1, a3);
    const std::int32_t z5 = mul(add(z3, z4), 9633);
    a0 = mul(a0, 2446);
    a1 = mul(a1, 16819);
    a2 = mul(a2, 25172);
    a3 = mul(a3, 12299);
    z1 = mul(z1, -7373);
    z2 = mul(z2, -20995);
    z3 = add(mul(z3, -16069), z5);
    z4 = add(mul(z4, -3196), z5);
    a0 = add(add(a0, z1), z3);
    a1 = add(add(a1, z2), z4);
    a2 = add(add(a2, z2), z3);
    a3 = add(add(a3, z1), z4);
    return Out8{{add(t10, a3), add(t11, a2), add(t12, a1), add(t13, a0), sub(t13, a0), sub(t12, a1), sub(t11, a2),
                 sub(t10, a3)}};
}

// Pass 1 over the columns 0..columns-1 into the workspace (row k, column u at 8k + u); the
// other columns are taken as zero.
inline void columns_pass(const std::int32_t* in, std::int32_t* ws, int columns) noexcept {
    for (int u = 0; u < columns; ++u) {
        const Out8 r = transform(in[u], in[8 + u], in[16 + u], in[24 + u], in[32 + u], in[40 + u], in[48 + u],
                                 in[56 + u]);
        for (int k = 0; k < 8; ++k) ws[8 * k + u] = add(r.o[k], 1024) >> 11;
    }
    for (int u = columns; u < 8; ++u) {
        for (int k = 0; k < 8; ++k) ws[8 * k + u] = 0;
    }
}

inline std::uint8_t descale_sample(std::int32_t o) noexcept {
    const std::int32_t s = add(o, 131072) >> 18;
    if (s < -128) return 0;
    if (s > 127) return 255;
    return static_cast<std::uint8_t>(s + 128);
}

// Pass 2 over the rows; sample (row, column) handed to `put`.
template <class Put>
inline void rows_pass(const std::int32_t* ws, Put put) noexcept {
    for (int row = 0; row < 8; ++row) {
        const std::int32_t* w = ws + 8 * row;
        const Out8 r = transform(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        for (int k = 0; k < 8; ++k) put(row, k, descale_sample(r.o[k]));
    }
}

inline void write_plane(const std::int32_t* ws, std::span<std::uint8_t> plane, std::size_t stride, std::size_t x,
                        std::size_t y) noexcept {
    assert(plane.size() >= (y + 7) * stride + x + 8);
    rows_pass(ws, [&](int row, int col, std::uint8_t s) {
        plane[(y + static_cast<std::size_t>(row)) * stride + x + static_cast<std::size_t>(col)] = s;
    });
}

}  // namespace

void jpeg_idct_islow(Block coefficients, Block workspace) noexcept {
    columns_pass(coefficients.data(), workspace.data(), 8);
    rows_pass(workspace.data(), [&](int row, int col, std::uint8_t s) { coefficients[8 * row + col] = s; });
}

void jpeg_idct_islow_dequantized_to_u8_safe(ConstBlock coefficients, ConstBlock table, Block workspace,
                                            std::span<std::uint8_t> plane, std::size_t stride, std::size_t x,
                                            std::size_t y, bool right_columns) noexcept {
    std::int32_t dq[64];
    for (int i = 0; i < 64; ++i) dq[i] = mul(coefficients[i], table[i]);
    columns_pass(dq, workspace.data(), right_columns ? 8 : 4);
    write_plane(workspace.data(), plane, stride, x, y);
}

void jpeg_idct_islow_to_u8_safe(ConstBlock coefficients, Block workspace, std::span<std::uint8_t> plane,
                                std::size_t stride, std::size_t x, std::size_t y) noexcept {
    columns_pass(coefficients.data(), workspace.data(), 8);
    write_plane(workspace.data(), plane, stride, x, y);
}

std::uint8_t dc_only_sample(std::int32_t dq) noexcept {
    const std::int32_t t = add(static_cast<std::int32_t>(static_cast<std::uint32_t>(dq) << 15), 0x20000);
    const std::int32_t s = t >> 18;
    if (s < -128) return 0;
    if (s > 127) return 255;
    return static_cast<std::uint8_t>(s + 128);
}

}  // namespace pictor::codecs::jpeg::decode::idct
