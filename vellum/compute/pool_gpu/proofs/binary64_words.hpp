// The host twin of the shaders' software binary64 library (shaders/lib/binary64.wgsl):
// the same functions on the same u32 words, so that a shader result can be predicted
// on the host and the library checked against the device word for word.
#pragma once

#include <array>
#include <cstdint>

namespace vellum::compute::pool_gpu::b64 {

using U128 = std::array<std::uint32_t, 4>;  // [0] lowest word

inline constexpr std::uint32_t FINITE = 0, INF = 1, NAN_KIND = 2;

struct B64 {
    std::uint32_t lo = 0, hi = 0;
    std::int32_t exp = 0;
    std::uint32_t neg = 0, kind = FINITE;
    friend bool operator==(const B64&, const B64&) = default;
};

struct U128Sum {
    U128 v;
    std::uint32_t carry;
};

std::array<std::uint32_t, 2> mul32(std::uint32_t a, std::uint32_t b);
bool is_zero128(const U128& a);
bool eq128(const U128& a, const U128& b);
bool lt128(const U128& a, const U128& b);
U128Sum add128(const U128& a, const U128& b);
U128 sub128(const U128& a, const U128& b);
U128 shl128(const U128& a, std::uint32_t s);
U128 shr128(const U128& a, std::uint32_t s);
std::uint32_t bitlen128(const U128& a);
U128 shr128_even(const U128& a, std::uint32_t s);
U128 mul_sig_mant(std::uint32_t sig, std::uint32_t mlo, std::uint32_t mhi);
U128 scale(const U128& m, std::int32_t k);
B64 round(const U128& m, std::int32_t s, std::uint32_t neg);
U128 align(const U128& m, std::int32_t ex, std::int32_t e_min);
B64 add_product(const B64& state, const U128& p, std::int32_t e, std::uint32_t neg, bool separate);
std::uint32_t to_f32(const U128& m, std::uint32_t neg, std::int32_t e_min);
B64 from_bits(std::uint32_t lo, std::uint32_t hi);
std::array<std::uint32_t, 2> to_bits(const B64& v);

}  // namespace vellum::compute::pool_gpu::b64
