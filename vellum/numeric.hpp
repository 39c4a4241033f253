// The image core uses the codec library's number helpers; see pictor/numeric.hpp.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "pictor/numeric.hpp"

namespace vellum::numeric {
using namespace pictor::numeric;

// keep + other, except that where both are NaN the result is keep's NaN made
// quiet. An addition instruction returns the NaN of one operand by their order,
// and the compiler may swap the operands of a commutative addition (differently
// per build and per instruction set), so sums whose NaN words must agree between
// backends choose the NaN explicitly.
template <std::floating_point T>
inline T add_keeping_nan(T keep, T other) noexcept {
    if (keep != keep && other != other) {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        constexpr Bits quiet = Bits{1} << (std::numeric_limits<T>::digits - 2);
        return std::bit_cast<T>(static_cast<Bits>(std::bit_cast<Bits>(keep) | quiet));
    }
    return keep + other;
}
}  // namespace vellum::numeric
