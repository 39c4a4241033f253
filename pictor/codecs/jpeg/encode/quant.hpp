// Quantisation tables scaled from the quality, and the divisors every encoder path quantises with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pictor::codecs::jpeg::encode {

// 64 entries in natural (row-major) order.
using QuantTable = std::array<std::uint16_t, 64>;

// For one table q: divisors[k] = 8 * q[k] (the forward DCT's output scale) and
// reciprocals[k] = ceil(2^32 / divisors[k]).
struct QuantDivisors {
    std::array<std::uint32_t, 64> divisors{};
    std::array<std::uint32_t, 64> reciprocals{};
};

// The quality the tables use: 75 when absent, 1 for 0, at most 100.
std::uint32_t effective_quality(std::optional<std::uint8_t> quality) noexcept;

// A base table (natural order) scaled for an effective quality 1..100: each entry
// clamp((base * s + 50) / 100, 1, 255), s = 5000 / q below 50, else 200 - 2q.
QuantTable scaled_quant_table(const std::array<std::uint8_t, 64>& base, std::uint32_t quality) noexcept;

QuantDivisors quant_divisors(const QuantTable& table) noexcept;

// sign(c) * floor((|c| + d / 2) / d) for the divisor d at natural position k: c / d rounded to
// the nearest integer, halves away from zero. The reciprocal gives the quotient to within one.
// The same with the divisor and reciprocal given; |c| stays far below 2^31 (the transform of
// 8-bit samples gives at most 8192), so every step fits 32 bits but the estimate's product.
inline std::int16_t quantize_with(std::int32_t c, std::uint32_t d, std::uint32_t reciprocal) noexcept {
    const std::uint32_t magnitude = c < 0 ? 0U - static_cast<std::uint32_t>(c) : static_cast<std::uint32_t>(c);
    const std::uint32_t a = magnitude + d / 2;
    auto m = static_cast<std::uint32_t>((std::uint64_t{a} * reciprocal) >> 32);
    m -= m * d > a ? 1U : 0U;
    m += (m + 1) * d <= a ? 1U : 0U;
    const auto v = static_cast<std::int32_t>(m);
    return static_cast<std::int16_t>(c < 0 ? -v : v);
}
inline std::int16_t quantize(std::int32_t c, const QuantDivisors& q, std::size_t k) noexcept {
    return quantize_with(c, q.divisors[k], q.reciprocals[k]);
}

}  // namespace pictor::codecs::jpeg::encode
