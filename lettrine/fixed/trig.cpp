/*
 * Integer CORDIC on 16.16 degrees. Rotation normalises the vector so its top bit is at bit 29,
 * turns it by quarter turns and then the arctangent steps, removes the gain and shifts back. The
 * angle of a vector uses the same steps to drive y to 0, summing the turns. Unit vectors and
 * tangents rotate fixed start vectors.
 */
#include "lettrine/fixed/trig.hpp"

#include "lettrine/fixed.hpp"

#include <bit>
#include <iterator>

namespace lettrine::fixed {

namespace {

constexpr int kSteps = static_cast<int>(std::size(kCordicArctan));

// Inverse of the gain of the 22 steps, as a 0.32 fraction.
constexpr std::uint64_t kInverseGain = 0xDBD95B16u;

// Negating in unsigned arithmetic gives 2^63 for INT64_MIN, which no int64 can hold.
constexpr std::uint64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Shifts the vector so that its larger magnitude has its top bit at bit 29;
// returns the shift (positive: moved left). The whole 64-bit magnitudes are
// looked at, so no input leaves the CORDIC range.
int normalise(LongVector& v) noexcept {
    // The OR has the same top bit as the larger magnitude; callers never pass (0, 0). Example:
    // magnitudes 100 and 7 give top 6, shift 23.
    const std::uint64_t m = magnitude(v.x) | magnitude(v.y);
    const int top = 63 - std::countl_zero(m);
    const int shift = 29 - top;
    if (shift >= 0) {
        v.x = wrap_shl64(v.x, shift);
        v.y = wrap_shl64(v.y, shift);
    } else {
        v.x >>= -shift;
        v.y >>= -shift;
    }
    return shift;
}

std::int64_t scale_down(std::int64_t v) noexcept {
    // Scales the magnitude by the 0.32 fraction, drops the 32 fraction bits and restores the sign,
    // so v and -v give opposite results.
    const std::uint64_t s = (magnitude(v) * kInverseGain + 0x40000000u) >> 32;
    return v < 0 ? -static_cast<std::int64_t>(s) : static_cast<std::int64_t>(s);
}

std::int64_t undo_normalise(std::int64_t v, int shift) noexcept {
    // Divides by 2^shift rounding half away from zero: 5 with shift 1 gives 3, -5 gives -3.
    if (shift > 0) return (v + (std::int64_t{1} << (shift - 1)) - (v < 0 ? 1 : 0)) >> shift;
    return wrap_shl64(v, -shift);
}

// Rotates v by `angle` through whole quarter turns and the 22 steps,
// without the gain correction. Four quarter turns are exact, so the angle
// is first reduced to one turn.
void pseudo_rotate(LongVector& v, std::int64_t angle) noexcept {
    // % keeps the angle's sign, leaving it in (-360, +360); the loops then bring it into [-45,
    // +45] by exact 90-degree turns.
    angle %= kAngle360;
    while (angle < -kAngle45) {
        v = {v.y, -v.x};
        angle += kAngle90;
    }
    while (angle > kAngle45) {
        v = {-v.y, v.x};
        angle -= kAngle90;
    }
    for (int i = 1; i <= kSteps; ++i) {
        const std::int64_t b = std::int64_t{1} << (i - 1);
        const std::int64_t dy = (v.y + b) >> i;
        const std::int64_t dx = (v.x + b) >> i;
        // A negative residual turns clockwise; each step moves the residual toward 0 by that
        // step's arctangent.
        if (angle < 0) {
            v.x += dy;
            v.y -= dx;
            angle += kCordicArctan[i - 1];
        } else {
            v.x -= dy;
            v.y += dx;
            angle -= kCordicArctan[i - 1];
        }
    }
}

}  // namespace

std::int64_t lt_mul_fix_long(std::int64_t a, std::int64_t b) noexcept {
    const __int128 p = static_cast<__int128>(a) * b;
    const __int128 r = (p + 0x8000 - (p < 0 ? 1 : 0)) >> 16;
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(r));
}

LongVector lt_vector_rotate_long(std::int64_t length, std::int64_t angle) noexcept {
    if (angle == 0) return {length, 0};
    if (length == 0) return {0, 0};
    LongVector v{length, 0};
    const int shift = normalise(v);
    pseudo_rotate(v, angle);
    return {undo_normalise(scale_down(v.x), shift), undo_normalise(scale_down(v.y), shift)};
}

std::int64_t lt_vector_angle_long(LongVector v) noexcept {
    if (v.x == 0 && v.y == 0) return 0;
    normalise(v);
    std::int64_t angle = 0;
    // First turns the vector into the quarter around +x, starting the angle at the turn it undid.
    if (v.y > v.x) {
        if (v.y > -v.x) {
            angle = kAngle90;
            v = {v.y, -v.x};
        } else {
            angle = v.y > 0 ? kAngle180 : -kAngle180;
            v = {-v.x, -v.y};
        }
    } else if (v.y < -v.x) {
        angle = -kAngle90;
        v = {-v.y, v.x};
    }
    for (int i = 1; i <= kSteps; ++i) {
        const std::int64_t b = std::int64_t{1} << (i - 1);
        const std::int64_t dy = (v.y + b) >> i;
        const std::int64_t dx = (v.x + b) >> i;
        if (v.y > 0) {
            v.x += dy;
            v.y -= dx;
            angle += kCordicArctan[i - 1];
        } else {
            v.x -= dy;
            v.y += dx;
            angle -= kCordicArctan[i - 1];
        }
    }
    // Rounds to a multiple of 16 symmetrically: 23 gives 16, 24 gives 32, -24 gives -32.
    return angle >= 0 ? (angle + 8) & ~std::int64_t{15} : -((8 - angle) & ~std::int64_t{15});
}

LongVector lt_vector_unit_long(std::int64_t angle) noexcept {
    // The start length carries the inverse gain in 24 fraction bits, so no scale_down is needed;
    // dropping 8 bits with rounding leaves 16.16.
    LongVector v{static_cast<std::int64_t>(kInverseGain >> 8), 0};
    pseudo_rotate(v, angle);
    return {(v.x + 0x80) >> 8, (v.y + 0x80) >> 8};
}

std::int64_t lt_tan_long(std::int64_t angle) noexcept {
    LongVector v{std::int64_t{1} << 24, 0};
    pseudo_rotate(v, angle);
    // The gain scales x and y alike and cancels in y/x; x = 0 gives 0x7FFFFFFF with the sign of y.
    return lt_mul_div_long(v.y, 0x10000, v.x);
}

std::int64_t lt_angle_diff(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t d = wrapping_sub(b, a) % kAngle360;
    if (d > kAngle180) d -= kAngle360;
    if (d <= -kAngle180) d += kAngle360;
    return d;
}

}  // namespace lettrine::fixed
