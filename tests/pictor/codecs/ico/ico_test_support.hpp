// Helpers for the ICO tests: builders for icon bitmaps and ICO/CUR containers, and the
// expansion of decoded images to RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictor/types.hpp"
#include "tests/pictor/codecs/bmp/bmp_test_support.hpp"

namespace ico_test {

// The committed ICO and CUR fixtures.
inline const std::string kDir = std::string(VELLUM_TEST_DATA) + "/ico/";

using bmp_test::Bytes;
using bmp_test::put16;
using bmp_test::put32;

// A headerless icon DIB: 40-byte header with the height doubled, a colour table of 0xRRGGBB
// entries, the stored XOR rows (bottom-up, already padded) and the AND mask rows.
inline Bytes icon_dib(std::uint32_t width, std::uint32_t height, std::uint16_t bit_count, std::uint32_t colours_used,
                      const std::vector<std::uint32_t>& table, const Bytes& xor_rows, const Bytes& mask_rows) {
    Bytes b(40, 0);
    put32(b, 0, 40);
    put32(b, 4, width);
    put32(b, 8, 2 * height);
    put16(b, 12, 1);
    put16(b, 14, bit_count);
    put32(b, 32, colours_used);
    for (std::uint32_t c : table) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c >> 16));
        b.push_back(0);
    }
    bmp_test::append(b, xor_rows);
    bmp_test::append(b, mask_rows);
    return b;
}

struct Entry {
    std::uint8_t width = 0, height = 0;  // 0 means 256
    std::uint16_t field4 = 0, field6 = 0;  // planes and bit count, or the cursor hotspot
    Bytes payload;
};

// An ICO (type 1) or CUR (type 2) file with the payloads after the directory, in order.
inline Bytes container(std::uint16_t type, const std::vector<Entry>& entries) {
    Bytes b(6 + 16 * entries.size(), 0);
    put16(b, 2, type);
    put16(b, 4, static_cast<std::uint16_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(b.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t e = 6 + 16 * i;
        b[e] = entries[i].width;
        b[e + 1] = entries[i].height;
        put16(b, e + 4, entries[i].field4);
        put16(b, e + 6, entries[i].field6);
        put32(b, e + 8, static_cast<std::uint32_t>(entries[i].payload.size()));
        put32(b, e + 12, offset);
        offset += static_cast<std::uint32_t>(entries[i].payload.size());
    }
    for (const Entry& en : entries) bmp_test::append(b, en.payload);
    return b;
}

// The same file as an icon: the container type set to 1.
inline Bytes as_icon(Bytes cursor) {
    cursor[2] = 1;
    return cursor;
}

// RGBA bytes of a decoded image (palette images through their palette and its alpha).
inline Bytes to_rgba(const pictor::types::DecodedImage& img) {
    using pictor::types::ImageMode;
    Bytes out;
    const std::size_t n = std::size_t{img.width} * img.height;
    for (std::size_t i = 0; i < n; ++i) {
        switch (img.mode) {
            case ImageMode::Rgba8: out.insert(out.end(), &img.pixels[4 * i], &img.pixels[4 * i] + 4); break;
            case ImageMode::Rgb8:
                out.insert(out.end(), &img.pixels[3 * i], &img.pixels[3 * i] + 3);
                out.push_back(255);
                break;
            case ImageMode::P8: {
                const std::size_t e = img.pixels[i];
                out.insert(out.end(), &img.palette->rgb[3 * e], &img.palette->rgb[3 * e] + 3);
                out.push_back(e < img.palette->alpha.size() ? img.palette->alpha[e] : 255);
                break;
            }
            case ImageMode::L8: out.insert(out.end(), {img.pixels[i], img.pixels[i], img.pixels[i], 255}); break;
            case ImageMode::La8:
                out.insert(out.end(), {img.pixels[2 * i], img.pixels[2 * i], img.pixels[2 * i], img.pixels[2 * i + 1]});
                break;
            default: return {};
        }
    }
    return out;
}

// RGBA of a committed source: NAME.ppm for the colours and NAME.pgm for the alpha.
inline Bytes source_rgba(const std::string& name, std::uint32_t* width = nullptr) {
    const std::string dir = std::string(VELLUM_TEST_DATA) + "/ico/";
    const bmp_test::Pnm rgb = bmp_test::read_pnm(dir + name + ".ppm");
    const bmp_test::Pnm alpha = bmp_test::read_pnm(dir + name + ".pgm");
    if (width) *width = rgb.width;
    Bytes out;
    for (std::size_t i = 0; i < alpha.samples.size(); ++i) {
        out.insert(out.end(), &rgb.samples[3 * i], &rgb.samples[3 * i] + 3);
        out.push_back(alpha.samples[i]);
    }
    return out;
}

}  // namespace ico_test
