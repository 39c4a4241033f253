// Small GIF stream builders for the GIF tests: LZW code packing, sub-block framing and whole
// files assembled block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pictor/test_support.hpp"

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

// Codes packed least-significant bit first, each in the width a decoder of minimum code size m
// reads it: m + 1 bits after a clear code, one more each time the next free code reaches a
// power of two (up to 12 bits).
inline Bytes pack_codes(unsigned m, const std::vector<unsigned>& codes) {
    const unsigned clear = 1u << m;
    unsigned next = clear + 2, width = m + 1;
    bool first = true;
    Bytes out;
    std::uint64_t acc = 0;
    unsigned bits = 0;
    for (unsigned code : codes) {
        acc |= std::uint64_t{code} << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (code == clear) {
            next = clear + 2;
            width = m + 1;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
    }
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

// Data cut into sub-blocks of at most `size` bytes, with the zero terminator.
inline Bytes sub_blocks(const Bytes& data, std::size_t size = 255) {
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += size) {
        const std::size_t n = std::min(size, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

// LZW of indices below 2^m that uses root codes only: valid for any decoder however the
// dictionary grows, since a root code never depends on it.
inline Bytes lzw_roots(unsigned m, const Bytes& indices) {
    const unsigned clear = 1u << m;
    std::vector<unsigned> codes{clear};
    codes.insert(codes.end(), indices.begin(), indices.end());
    codes.push_back(clear + 1);
    return pack_codes(m, codes);
}

// A GIF file assembled piece by piece.
struct GifFile {
    Bytes bytes;

    GifFile(std::uint16_t w, std::uint16_t h, const Bytes& global_table = {}, std::uint8_t background = 0,
            const char* version = "GIF89a") {
        bytes.assign(version, version + 6);
        pictor_test::append_le16(bytes, w);
        pictor_test::append_le16(bytes, h);
        std::uint8_t packed = 0;
        if (!global_table.empty()) packed = static_cast<std::uint8_t>(0x80 | size_field(global_table.size()));
        bytes.push_back(packed);
        bytes.push_back(background);
        bytes.push_back(0);
        append_table(global_table);
    }

    static std::uint8_t size_field(std::size_t table_bytes) {
        std::uint8_t f = 0;
        while ((std::size_t{3} << (f + 1)) < table_bytes) ++f;
        return f;
    }
    void append_table(const Bytes& table) {
        if (table.empty()) return;
        bytes.insert(bytes.end(), table.begin(), table.end());
        const std::size_t full = std::size_t{3} << (size_field(table.size()) + 1);
        bytes.resize(bytes.size() + (full - table.size()), 0);
    }

    GifFile& control(bool transparent, std::uint8_t index, std::uint16_t delay = 0, std::uint8_t size = 4,
                     std::uint8_t terminator = 0) {
        bytes.insert(bytes.end(), {0x21, 0xF9, size, static_cast<std::uint8_t>(transparent ? 1 : 0)});
        pictor_test::append_le16(bytes, delay);
        bytes.push_back(index);
        bytes.push_back(terminator);
        return *this;
    }
    GifFile& extension(std::uint8_t label, const Bytes& body) {
        bytes.push_back(0x21);
        bytes.push_back(label);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    // An image whose data is already compressed with minimum code size m.
    GifFile& image_lzw(std::uint16_t left, std::uint16_t top, std::uint16_t w, std::uint16_t h, unsigned m,
                       const Bytes& lzw, const Bytes& local_table = {}, bool interlaced = false) {
        bytes.push_back(0x2C);
        pictor_test::append_le16(bytes, left);
        pictor_test::append_le16(bytes, top);
        pictor_test::append_le16(bytes, w);
        pictor_test::append_le16(bytes, h);
        std::uint8_t packed = interlaced ? 0x40 : 0;
        if (!local_table.empty()) packed |= static_cast<std::uint8_t>(0x80 | size_field(local_table.size()));
        bytes.push_back(packed);
        append_table(local_table);
        bytes.push_back(static_cast<std::uint8_t>(m));
        const Bytes blocks = sub_blocks(lzw);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        return *this;
    }
    // An image of the given indices (each below 2^m), coded with root codes only.
    GifFile& image(std::uint16_t left, std::uint16_t top, std::uint16_t w, std::uint16_t h, const Bytes& indices,
                   unsigned m = 8, const Bytes& local_table = {}, bool interlaced = false) {
        return image_lzw(left, top, w, h, m, lzw_roots(m, indices), local_table, interlaced);
    }
    GifFile& trailer() {
        bytes.push_back(0x3B);
        return *this;
    }
};

}  // namespace gif_test
