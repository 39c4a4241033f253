// Compile-time checks of the standard JPEG tables: a typing slip in any of them stops the build.
#include "pictor/codecs/jpeg/tables.hpp"

#include <cstddef>

namespace pictor::codecs::jpeg::tables {
namespace {

constexpr bool zigzag_orders_are_inverse() {
    for (std::size_t k = 0; k < 64; ++k) {
        if (kZigzag[k] >= 64 || kZigzagPosition[kZigzag[k]] != k) return false;
    }
    return true;
}

constexpr bool entries_in_byte_range(const std::array<std::uint8_t, 64>& table) {
    for (const auto v : table) {
        if (v == 0) return false;
    }
    return true;
}

constexpr std::size_t code_count(const HuffmanDefinition& definition) {
    std::size_t n = 0;
    for (const auto b : definition.bits) n += b;
    return n;
}

// Σ BITS[L]·2^(16−L) below 2^16: the code space is never full, so no code is all 1-bits.
constexpr bool leaves_all_ones_free(const HuffmanDefinition& definition) {
    std::size_t kraft = 0;
    for (std::size_t len = 1; len <= 16; ++len) kraft += std::size_t{definition.bits[len - 1]} << (16 - len);
    return kraft < 65536;
}

static_assert(zigzag_orders_are_inverse());
static_assert(entries_in_byte_range(kLuminanceQuant) && entries_in_byte_range(kChrominanceQuant));
static_assert(code_count(kDcLuminance) == kDcLuminance.values.size());
static_assert(code_count(kDcChrominance) == kDcChrominance.values.size());
static_assert(code_count(kAcLuminance) == kAcLuminance.values.size());
static_assert(code_count(kAcChrominance) == kAcChrominance.values.size());
static_assert(leaves_all_ones_free(kDcLuminance) && leaves_all_ones_free(kDcChrominance) &&
              leaves_all_ones_free(kAcLuminance) && leaves_all_ones_free(kAcChrominance));

}  // namespace
}  // namespace pictor::codecs::jpeg::tables
