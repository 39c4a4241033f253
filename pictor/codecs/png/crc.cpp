/*
 * Computes PNG's CRC-32 eight input bytes per step, using eight 256-entry tables that are built at
 * compile time. A byte-at-a-time loop finishes any tail shorter than eight bytes.
 */
#include "pictor/codecs/png/crc.hpp"

#include <array>
#include <cstring>

namespace pictor::codecs::png::crc {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // t[0][n] is the register after shifting byte n through eight single-bit steps of the
        // reflected polynomial.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept {
    // The complement on entry and on exit lets callers chain raw results. A start of 0 becomes the
    // all-ones preset.
    std::uint32_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    while (n >= 8) {
        // Only the first four bytes meet the 32-bit register, which is XORed in little-endian
        // order. p[0] is the farthest from the end of the block, so it uses table 7, and p[7] uses
        // table 0.
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                      std::uint32_t{p[3]} << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace pictor::codecs::png::crc
