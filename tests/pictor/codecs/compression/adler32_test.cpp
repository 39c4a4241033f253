// Adler-32: known sums, sums continued across calls, and the vector blocks against
// the portable loop on every length around the 16-byte blocks and the 5,552-byte
// reduction chunks.
#include "pictor/codecs/compression/adler32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

namespace adler32 = pictor::codecs::compression::adler32;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Adler32, KnownSums) {
    EXPECT_EQ(adler32::update(1, {}), 1u);
    EXPECT_EQ(adler32::update(1, bytes_of("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(adler32::update(1, bytes_of("abc")), 0x024D0127u);
    // 6,000 bytes of 0xFF cross a reduction chunk with the largest byte values.
    const std::vector<std::uint8_t> ff(6000, 0xFF);
    EXPECT_EQ(adler32::update(1, ff), adler32::update_portable(1, ff));
    EXPECT_EQ(adler32::update(adler32::update(1, std::span(ff).first(2500)), std::span(ff).subspan(2500)),
              adler32::update(1, ff));
}

TEST(Adler32, VectorBlocksEqualPortableLoop) {
    std::vector<std::uint8_t> data(3 * adler32::kChunk + 40);
    std::uint32_t state = 5;
    for (auto& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    // Start values include ones just below the modulus in both halves.
    const std::uint32_t starts[] = {1u, 0xFFF0FFF0u, 0x12345678u};
    constexpr std::size_t chunk = adler32::kChunk;
    const std::size_t lengths[] = {
        0, 1, 15, 16, 17, 31, 32, 33, 255, chunk - 1, chunk, chunk + 1, 2 * chunk + 16, 3 * chunk + 37};
    for (std::uint32_t start : starts) {
        for (std::size_t n : lengths) {
            for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {  // unaligned loads too
                if (offset + n > data.size()) continue;
                const auto part = std::span<const std::uint8_t>(data).subspan(offset, n);
                EXPECT_EQ(adler32::update(start, part), adler32::update_portable(start, part))
                    << "start " << start << ", length " << n << ", offset " << offset;
            }
        }
    }
}

}  // namespace
