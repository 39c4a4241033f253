// What the 512-bit row kernels share: the processor check and the masks of a
// register's first lanes. The kernels themselves are compiled with function-level
// target attributes in files that hold only portable stand-ins off x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

// True where the processor has AVX-512 F, BW, VL and VBMI (byte permutes across a
// whole register). Asked each time (bits the C runtime read at load), so no static
// is built on first use.
inline bool avx512_vbmi_processor() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}

// The mask of the first n lanes of a register of 64, 16 or 8 lanes (every lane
// from the lane count up).
constexpr std::uint64_t first_lanes_of_64(std::size_t n) noexcept {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}
constexpr std::uint16_t first_lanes_of_16(std::size_t n) noexcept {
    return static_cast<std::uint16_t>(n >= 16 ? 0xFFFFu : (1u << n) - 1u);
}
constexpr std::uint8_t first_lanes_of_8(std::size_t n) noexcept {
    return static_cast<std::uint8_t>(n >= 8 ? 0xFFu : (1u << n) - 1u);
}

}  // namespace vellum::compute::pool_simd::ops::kernels
