/*
 * Turns stored samples into raw byte layouts: one-byte bilevel samples become bit-packed rows,
 * most significant bit first, and 16-bit samples become byte pairs in either order. Each function
 * sizes its output from its input and fills it in one pass; pack_u16_le allocates and delegates to
 * pack_u16_le_into, which writes into a caller's buffer.
 */
#include "vellum/image/raw_pack.hpp"

#include <cassert>

namespace vellum::image::raw_pack {

std::vector<std::uint8_t> pack_bits(std::span<const std::uint8_t> samples, std::uint32_t width,
                                    std::uint32_t height) {
    const std::size_t row_bytes = static_cast<std::size_t>(packed_row_bytes(width));
    assert(samples.size() >= std::size_t{width} * height);
    // The buffer starts zeroed, so only set bits need an OR and a row's unused low bits stay 0.
    // Example: width 10 gives 2 bytes a row, and x = 9 sets 0x80 >> 1 = 0x40 in byte 1.
    std::vector<std::uint8_t> out(row_bytes * height, 0);
    const std::uint8_t* src = samples.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + std::size_t{y} * row_bytes;
        // Any nonzero sample sets its bit, so the sample's actual value is not kept.
        for (std::uint32_t x = 0; x < width; ++x, ++src)
            if (*src != 0) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    return out;
}

void pack_u16_le_into(std::span<const std::uint16_t> samples, std::uint8_t* out) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
    }
}

std::vector<std::uint8_t> pack_u16_le(std::span<const std::uint16_t> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    pack_u16_le_into(samples, out.data());
    return out;
}

std::vector<std::uint8_t> pack_u16_be(std::span<const std::uint16_t> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(samples[i] & 0xFF);
    }
    return out;
}

}  // namespace vellum::image::raw_pack
