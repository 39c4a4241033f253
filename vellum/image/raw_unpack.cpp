/*
 * Reads raw byte layouts back into samples: packed bilevel rows become one byte a pixel, 255 for a
 * set bit and 0 for a clear one, and byte pairs become 16-bit samples in either order. Because
 * unpacking yields 255, packing and then unpacking keeps only whether each sample was zero.
 */
#include "vellum/image/raw_unpack.hpp"

#include <cassert>

#include "vellum/image/raw_pack.hpp"

namespace vellum::image::raw_unpack {

std::vector<std::uint8_t> unpack_bits(std::span<const std::uint8_t> packed, std::uint32_t width,
                                      std::uint32_t height) {
    const std::size_t row_bytes = static_cast<std::size_t>(raw_pack::packed_row_bytes(width));
    assert(packed.size() >= row_bytes * height);
    std::vector<std::uint8_t> out(std::size_t{width} * height);
    std::uint8_t* dst = out.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts at y * row_bytes, so a row's padding bits are skipped rather than read
        // as the next row's pixels; with width 3, the low 5 bits of each row byte are never read.
        const std::uint8_t* row = packed.data() + std::size_t{y} * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x)
            *dst++ = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
    }
    return out;
}

std::vector<std::uint16_t> unpack_u16_le(std::span<const std::uint8_t> bytes, std::size_t count) {
    // An odd trailing byte does not count toward `count`.
    assert(bytes.size() / 2 >= count);
    std::vector<std::uint16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<std::uint16_t> unpack_u16_be(std::span<const std::uint8_t> bytes, std::size_t count) {
    assert(bytes.size() / 2 >= count);
    std::vector<std::uint16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return out;
}

}  // namespace vellum::image::raw_unpack
