/*
 * Provides fixed-point helpers: 16.16 division, a rounded 64-bit multiply-divide, the length of a
 * vector, and a vector's unit direction with its length. Signs are split off with magnitude and
 * put back with with_sign, which work in unsigned arithmetic. The length routine scales the
 * vector, rotates it onto the +x axis step by step, and removes the gain of that rotation. The
 * normalizer refines a first length estimate with Newton-style steps.
 */
#include "lettrine/fixed.hpp"

#include <bit>

namespace lettrine::fixed {

namespace {

// The negation is unsigned, so the most negative value gives 2^63 without signed overflow.
constexpr std::uint64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

constexpr std::int64_t with_sign(std::uint64_t m, bool negative) noexcept {
    const std::uint64_t v = negative ? std::uint64_t{0} - m : m;
    return static_cast<std::int64_t>(v);
}

// Arithmetic shift right of a signed 64-bit value (defined in C++20).
constexpr std::int64_t sar(std::int64_t v, int n) noexcept { return v >> n; }

}  // namespace

// Rounds half away from zero. For example div_fix(1, 2) = (65536 + 1) / 2 = 32768, which is 0.5.
// Division by 0 gives ±0x7FFFFFFF, signed by a and b; a quotient too large for 32 bits wraps.
std::int32_t div_fix(std::int32_t a, std::int32_t b) noexcept {
    const bool negative = (a < 0) != (b < 0);
    if (b == 0) return negative ? -0x7FFFFFFF : 0x7FFFFFFF;
    const std::uint64_t ua = magnitude(a);
    const std::uint64_t ub = magnitude(b);
    const std::uint64_t q = (ua * 65536 + ub / 2) / ub;
    return wrap32(with_sign(q, negative));
}

std::int64_t lt_mul_div_long(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    // For c = 0 only the signs of a and b choose the sign of the saturated result.
    if (c == 0) return ((a < 0) != (b < 0)) ? -0x7FFFFFFF : 0x7FFFFFFF;
    const std::uint64_t uc = magnitude(c);
    const std::uint64_t q = (magnitude(a) * magnitude(b) + uc / 2) / uc;  // wraps as unsigned
    return with_sign(q, negative);
}

// When a vector lies on an axis, its length is the magnitude of the other coordinate, with no
// iteration.
std::int64_t lt_vector_length_long(std::int64_t x, std::int64_t y) noexcept {
    if (x == 0) return static_cast<std::int64_t>(magnitude(y));
    if (y == 0) return static_cast<std::int64_t>(magnitude(x));

    // Shifts the low 32 bits of the magnitudes so their top set bit lands at bit 29. For (3, 4), m
    // = 7 and z = 29, so both values shift left by 27; the final step shifts the length back by
    // the same amount, with rounding.
    const auto m = static_cast<std::uint32_t>(magnitude(x) | magnitude(y));
    const int z = m == 0 ? 32 : std::countl_zero(m);
    if (z >= 2) {
        x = wrap_shl64(x, z - 2);
        y = wrap_shl64(y, z - 2);
    } else {
        x = sar(x, 2 - z);
        y = sar(y, 2 - z);
    }

    // Rotate by a multiple of 90 degrees into the quadrant around +x.
    if (y > x) {
        if (y > -x) {
            const std::int64_t t = y;
            y = -x;
            x = t;
        } else {
            x = -x;
            y = -y;
        }
    } else if (y < -x) {
        const std::int64_t t = -y;
        y = x;
        x = t;
    }

    // Each of the 22 steps turns the vector toward the x axis by a smaller angle, choosing the
    // direction from the sign of y. The shifts are rounded, and x grows toward the length times
    // the rotation's gain.
    for (int i = 1; i <= 22; ++i) {
        const std::int64_t half = std::int64_t{1} << (i - 1);
        const std::int64_t dx = sar(x + half, i);
        const std::int64_t dy = sar(y + half, i);
        if (y > 0) {
            x += dy;
            y -= dx;
        } else {
            x -= dy;
            y += dx;
        }
    }

    // Undo the CORDIC gain.
    const std::uint64_t scaled = (magnitude(x) * 0xDBD95B16ull + (std::uint64_t{1} << 30)) >> 32;
    std::int64_t len = with_sign(scaled, x < 0);
    if (z <= 2) return wrap_shl64(len, 2 - z);
    return sar(len + (std::int64_t{1} << (z - 3)), z - 2);
}

// An axis-aligned input gives an exact unit vector. For (0, -5) the result is (0, -0x10000) with
// length 5; (0, 0) gives all zeros.
NormLen lt_vector_norm_len(std::int32_t x, std::int32_t y) noexcept {
    if (x == 0) {
        const std::int32_t ny = y > 0 ? 0x10000 : (y < 0 ? -0x10000 : 0);
        return {0, ny, wrap32(static_cast<std::int64_t>(magnitude(y)))};
    }
    if (y == 0) {
        const std::int32_t nx = x > 0 ? 0x10000 : -0x10000;
        return {nx, 0, wrap32(static_cast<std::int64_t>(magnitude(x)))};
    }

    auto ux = static_cast<std::uint32_t>(magnitude(x));
    auto uy = static_cast<std::uint32_t>(magnitude(y));
    // The larger magnitude plus half the smaller one is a quick first guess at the length; the
    // shift s scales both magnitudes by a power of two based on it.
    auto estimate = [](std::uint32_t a, std::uint32_t b) {
        return a > b ? a + (b >> 1) : b + (a >> 1);
    };
    std::uint32_t e = estimate(ux, uy);
    const int lz = std::countl_zero(e);
    int s = lz - 16;
    if (e < (0xAAAAAAAAu >> lz)) s += 1;
    if (s > 0) {
        ux <<= s;
        uy <<= s;
        e = estimate(ux, uy);
    } else {
        ux >>= -s;
        uy >>= -s;
        e >>= -s;
    }

    // Newton steps toward b = 1/length - 1 in 16.16, from below.
    std::int64_t b = 0x10000 - static_cast<std::int64_t>(e);
    std::int64_t nx = 0;
    std::int64_t ny = 0;
    for (;;) {
        nx = ux + sar(b * ux, 16);
        ny = uy + sar(b * uy, 16);
        const auto q = static_cast<std::int32_t>(static_cast<std::uint32_t>(nx * nx + ny * ny));
        const std::int64_t u = sar(q > 0 ? 0x1FF - std::int64_t{q} : -std::int64_t{q}, 9);
        const std::int64_t w = u * sar(b + 0x10000, 8);
        if (w < 0x10000) break;
        b += sar(w, 16);
    }

    const std::uint32_t dot =
        static_cast<std::uint32_t>(nx) * ux + static_cast<std::uint32_t>(ny) * uy;  // wraps at one
    std::int32_t length = static_cast<std::int32_t>(dot) / 65536 + 0x10000;
    // Removes the earlier scaling: a left scale is undone by a rounded right shift, a right scale
    // by a left shift.
    if (s > 0) {
        length = wrap32((std::int64_t{length} + (std::int64_t{1} << (s - 1))) >> s);
    } else {
        length = wrap32(wrap_shl64(length, -s));
    }
    // The refinement works on magnitudes only; the input signs are put back on the unit vector
    // here.
    const auto snx = x < 0 ? -nx : nx;
    const auto sny = y < 0 ? -ny : ny;
    return {wrap32(snx), wrap32(sny), length};
}

}  // namespace lettrine::fixed
