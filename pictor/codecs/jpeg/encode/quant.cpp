/*
 * Turns an optional quality into 1..100, scales a base table by it, and derives each entry's
 * divisor and rounded-up reciprocal for the quantisers.
 */
#include "pictor/codecs/jpeg/encode/quant.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::encode {

std::uint32_t effective_quality(std::optional<std::uint8_t> quality) noexcept {
    const std::uint32_t raw = quality.value_or(75);
    if (raw == 0) return 1;
    return std::min<std::uint32_t>(raw, 100);
}

QuantTable scaled_quant_table(const std::array<std::uint8_t, 64>& base, std::uint32_t quality) noexcept {
    const std::uint32_t q = std::clamp<std::uint32_t>(quality, 1, 100);
    // Quality 50 gives scale 100, so the base table is kept; quality 25 gives 200, doubling every
    // entry; quality 90 gives 20.
    const std::uint32_t scale = q < 50 ? 5000 / q : 200 - 2 * q;
    QuantTable table{};
    for (std::size_t k = 0; k < 64; ++k) {
        table[k] = static_cast<std::uint16_t>(std::clamp<std::uint32_t>((base[k] * scale + 50) / 100, 1, 255));
    }
    return table;
}

QuantDivisors quant_divisors(const QuantTable& table) noexcept {
    QuantDivisors q;
    for (std::size_t k = 0; k < 64; ++k) {
        const std::uint32_t d = 8U * std::max<std::uint32_t>(table[k], 1);
        q.divisors[k] = d;
        // Since d is at least 8, the result fits 32 bits: d = 8 gives 2^29.
        q.reciprocals[k] = static_cast<std::uint32_t>((std::uint64_t{d} + (std::uint64_t{1} << 32) - 1) / d);
    }
    return q;
}

}  // namespace pictor::codecs::jpeg::encode
