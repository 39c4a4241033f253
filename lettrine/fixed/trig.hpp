// Integer trigonometry on 16.16 degrees (0x10000 is one degree) by CORDIC
// with a 22-step arctangent table: rotating a vector, the angle of a
// vector, unit vectors and tangents of an angle, plus the 64-bit 16.16
// multiply and the wrapping vector arithmetic the stroker works in.
// Everything is exact integer arithmetic, so results are the same on every
// platform; no input can make it overflow a signed type.
#pragma once

#include <cstdint>

namespace lettrine::fixed {

inline constexpr std::int64_t kAngle45 = 0x2D0000;
inline constexpr std::int64_t kAngle90 = 0x5A0000;
inline constexpr std::int64_t kAngle180 = 0xB40000;
inline constexpr std::int64_t kAngle360 = 0x1680000;

// Entry i - 1 is round(atan(2^-i) in degrees * 65536), i = 1..22: the turn
// of CORDIC step i.
inline constexpr std::int64_t kCordicArctan[22] = {1740967, 919879, 466945, 234379, 117304, 58666, 29335, 14668,
                                                   7334,    3667,   1833,   917,    458,    229,   115,   57,
                                                   29,      14,     7,      4,      2,      1};

// A 64-bit vector (26.6 coordinates or 16.16 factors). Sums and differences
// wrap like the two's-complement values they stand for.
struct LongVector {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const LongVector&, const LongVector&) = default;
};

constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr LongVector operator+(LongVector a, LongVector b) noexcept {
    return {wrapping_add(a.x, b.x), wrapping_add(a.y, b.y)};
}
constexpr LongVector operator-(LongVector a, LongVector b) noexcept {
    return {wrapping_sub(a.x, b.x), wrapping_sub(a.y, b.y)};
}

// 16.16 multiply of 64-bit values: (a*b + 0x8000 - [a*b < 0]) >> 16, the
// product taken exactly and the result keeping its low 64 bits.
std::int64_t lt_mul_fix_long(std::int64_t a, std::int64_t b) noexcept;

// The vector of length `length` at `angle`: (length, 0) when the angle is
// 0, (0, 0) when the length is 0.
LongVector lt_vector_rotate_long(std::int64_t length, std::int64_t angle) noexcept;

// The angle of (x, y), rounded to a multiple of 16; 0 for (0, 0).
std::int64_t lt_vector_angle_long(LongVector v) noexcept;

// (cos, sin) of `angle` in 16.16.
LongVector lt_vector_unit_long(std::int64_t angle) noexcept;

// tan(angle) in 16.16.
std::int64_t lt_tan_long(std::int64_t angle) noexcept;

// b - a brought into (-180, +180] degrees.
std::int64_t lt_angle_diff(std::int64_t a, std::int64_t b) noexcept;

}  // namespace lettrine::fixed
