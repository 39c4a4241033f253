#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

#include <bit>

namespace vellum::compute::pool_gpu {

using binary64_detail::ONE;
using binary64_detail::exponent_in_range;


// The guard is needed because shifting a 128-bit value by 128 or more is undefined in C++.
u128 u128_shl(u128 v, std::uint64_t s) noexcept { return s >= 128 ? 0 : v << s; }
u128 u128_shr(u128 v, std::uint64_t s) noexcept { return s >= 128 ? 0 : v >> s; }






namespace {
constexpr i128 I128_MIN = static_cast<i128>(ONE << 127);
u128 magnitude_of(i128 s) noexcept { return s < 0 ? u128{0} - static_cast<u128>(s) : static_cast<u128>(s); }
}  // namespace

std::optional<std::uint32_t> gpu_f64_integer_to_f32(i128 s, std::int64_t e_min) noexcept {
    if (s == 0) return 0u;
    if (s == I128_MIN) return std::nullopt;
    return gpu_f64_u128_integer_to_f32(magnitude_of(s), s < 0, e_min);
}

std::optional<std::uint32_t> gpu_i_f64_integer_to_i32(i128 s, std::int64_t e_min) noexcept {
    if (s == 0) return 0u;
    if (s == I128_MIN) return std::nullopt;
    if (!exponent_in_range(e_min)) return std::nullopt;
    const u128 m = magnitude_of(s);
    u128 q;
    if (e_min >= 0) {
        // The shifted magnitude must fit in 127 bits; any overflow here is refused, and the range
        // check below then bounds the value to i32.
        if (e_min >= 128 || u128_bit_length(m) + e_min > 127) return std::nullopt;
        q = m << e_min;
    } else if (-e_min >= 128) {
        q = 0;
    } else {
        const auto r = static_cast<std::uint32_t>(-e_min);
        q = m >> r;
        // Adding the bit just below the cut rounds halves away from zero, whatever the sign. For
        // example, m = 5 and e_min = -1 give q = 2, and bit 0 is set, so q becomes 3 (2.5 becomes
        // 3).
        if (((m >> (r - 1)) & 1) != 0) q += 1;
    }
    if (s > 0) {
        if (q >= (ONE << 31)) return std::nullopt;
        return static_cast<std::uint32_t>(q);
    }
    // Negatives may reach magnitude 2^31, so -2^31 is allowed; the result is stored as a two's
    // complement word.
    if (q > (ONE << 31)) return std::nullopt;
    return static_cast<std::uint32_t>(u128{0} - q);
}

}  // namespace vellum::compute::pool_gpu
