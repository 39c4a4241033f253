// A tiny PNG writer for the decoder tests, independent of the library: bitwise CRC-32,
// zlib streams of stored blocks, forward row filters, Adam7 pass extraction, and the
// expected decoded pixels of a raster of raw samples.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/pictor/test_support.hpp"

namespace png_test {

using pictor_test::Bytes;

inline std::uint32_t crc32(const Bytes& data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// PNG's fields are big-endian.
inline void put32(Bytes& out, std::uint32_t v) { pictor_test::append_be32(out, v); }

inline Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Big-endian 32-bit values one after another.
inline Bytes u32s(std::initializer_list<std::uint32_t> v) {
    Bytes out;
    for (auto x : v) put32(out, x);
    return out;
}

// A chunk: length, type, payload, CRC (deliberately wrong with `bad_crc`).
inline Bytes chunk(const std::string& type, const Bytes& payload, bool bad_crc = false) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(payload.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), payload.begin(), payload.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body) ^ (bad_crc ? 1u : 0u));
    return out;
}

// The end chunk every test file closes with.
inline const Bytes kIend = chunk("IEND", {});

inline Bytes signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color_type,
                  std::uint8_t interlace = 0, std::uint8_t filter_method = 0) {
    Bytes p;
    put32(p, w);
    put32(p, h);
    p.push_back(depth);
    p.push_back(color_type);
    p.push_back(0);
    p.push_back(filter_method);
    p.push_back(interlace);
    return chunk("IHDR", p);
}

inline std::uint32_t adler32(const Bytes& d) {
    std::uint32_t a = 1, b = 0;
    for (auto x : d) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of stored blocks holding `raw` (blocks of at most `block` bytes).
inline Bytes zlib_stored(const Bytes& raw, std::size_t block = 65535) {
    Bytes z = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(block, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw));
    return z;
}

inline int channels_of(int color_type) {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

// Raw samples of an image at its bit depth (indices for palette images).
struct Raster {
    std::uint32_t w = 0, h = 0;
    int color_type = 0, depth = 8, channels = 1;
    std::vector<std::uint16_t> s;  // row-major, channels adjacent
    std::uint16_t at(std::uint32_t x, std::uint32_t y, int j) const { return s[(std::size_t{y} * w + x) * channels + j]; }
};

inline Raster random_raster(std::uint32_t w, std::uint32_t h, int color_type, int depth, std::uint32_t seed,
                            int palette_entries = 0) {
    Raster r;
    r.w = w, r.h = h, r.color_type = color_type, r.depth = depth, r.channels = channels_of(color_type);
    std::mt19937 rng(seed);
    const std::uint32_t range = color_type == 3 && palette_entries ? palette_entries : (1u << depth);
    r.s.resize(std::size_t{w} * h * r.channels);
    for (auto& v : r.s) {
        // Mostly smooth with noise, so that all filters see varied neighbours, plus extremes.
        const std::uint32_t k = rng() % 16;
        v = static_cast<std::uint16_t>(k == 0 ? 0 : k == 1 ? range - 1 : rng() % range);
    }
    return r;
}

// Bytes of the pixels x0, x0 + dx, ... (count of them) of row y, packed at the depth.
inline Bytes pack_row(const Raster& r, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, std::uint32_t count) {
    const std::size_t bits = std::size_t(count) * r.channels * r.depth;
    Bytes out((bits + 7) / 8, 0);
    std::size_t q = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int j = 0; j < r.channels; ++j, ++q) {
            const std::uint16_t v = r.at(x0 + i * dx, y, j);
            if (r.depth == 16) {
                out[2 * q] = static_cast<std::uint8_t>(v >> 8);
                out[2 * q + 1] = static_cast<std::uint8_t>(v);
            } else if (r.depth == 8) {
                out[q] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = q * r.depth;
                out[bit / 8] |= static_cast<std::uint8_t>(v << (8 - r.depth - bit % 8));
            }
        }
    }
    return out;
}

// What row filter `type` (0..4) predicts from the bytes to the left (a), above (b) and above
// to the left (c); the filtered byte is the raw one minus this.
inline int prediction(int type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        }
        default: return 0;
    }
}

// Forward filter of one row (type 0..4) given the previous unfiltered row (or empty).
inline Bytes filter_row(int type, const Bytes& cur, const Bytes& prev, std::size_t d) {
    Bytes out(cur.size());
    for (std::size_t i = 0; i < cur.size(); ++i) {
        const int a = i >= d ? cur[i - d] : 0;
        const int b = prev.empty() ? 0 : prev[i];
        const int c = (i >= d && !prev.empty()) ? prev[i - d] : 0;
        out[i] = static_cast<std::uint8_t>(cur[i] - prediction(type, a, b, c));
    }
    return out;
}

struct PassSpec {
    std::uint32_t xs, ys, dx, dy;
};
inline const std::array<PassSpec, 7> kPasses = {{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

// The filtered image data (filter byte before each row), filter types cycling from
// `first_filter` (or all equal to `only_filter` when it is 0..4).
inline Bytes filtered_data(const Raster& r, bool interlace, int first_filter = 0, int only_filter = -1) {
    const std::size_t bits = std::size_t(r.channels) * r.depth;
    const std::size_t d = bits < 9 ? 1 : (bits + 7) / 8;
    Bytes out;
    int f = first_filter;
    auto one_pass = [&](std::uint32_t xs, std::uint32_t ys, std::uint32_t dx, std::uint32_t dy) {
        const std::uint32_t pw = xs >= r.w ? 0 : (r.w - xs + dx - 1) / dx;
        const std::uint32_t ph = ys >= r.h ? 0 : (r.h - ys + dy - 1) / dy;
        if (pw == 0 || ph == 0) return;
        Bytes prev;
        for (std::uint32_t k = 0; k < ph; ++k) {
            const Bytes cur = pack_row(r, ys + k * dy, xs, dx, pw);
            const int type = only_filter >= 0 ? only_filter : (f++ % 5);
            out.push_back(static_cast<std::uint8_t>(type));
            const Bytes fr = filter_row(type, cur, prev, d);
            out.insert(out.end(), fr.begin(), fr.end());
            prev = cur;
        }
    };
    if (!interlace) {
        one_pass(0, 0, 1, 1);
    } else {
        for (const auto& p : kPasses) one_pass(p.xs, p.ys, p.dx, p.dy);
    }
    return out;
}

// The decoder's expected output bytes for a raster (layouts of the codec library).
inline Bytes expected_pixels(const Raster& r) {
    Bytes out;
    if (r.color_type == 0 && r.depth == 1) {
        const std::size_t stride = (r.w + 7) / 8;
        out.assign(stride * r.h, 0);
        for (std::uint32_t y = 0; y < r.h; ++y)
            for (std::uint32_t x = 0; x < r.w; ++x)
                if (r.at(x, y, 0)) out[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        return out;
    }
    for (std::uint32_t y = 0; y < r.h; ++y) {
        for (std::uint32_t x = 0; x < r.w; ++x) {
            if (r.depth == 16) {
                if (r.color_type == 0) {
                    out.push_back(static_cast<std::uint8_t>(r.at(x, y, 0)));
                    out.push_back(static_cast<std::uint8_t>(r.at(x, y, 0) >> 8));
                } else if (r.color_type == 4) {
                    const auto g = static_cast<std::uint8_t>(r.at(x, y, 0) >> 8);
                    out.insert(out.end(), {g, g, g, static_cast<std::uint8_t>(r.at(x, y, 1) >> 8)});
                } else {
                    for (int j = 0; j < r.channels; ++j) out.push_back(static_cast<std::uint8_t>(r.at(x, y, j) >> 8));
                }
            } else if (r.color_type == 0 && r.depth < 8) {
                out.push_back(static_cast<std::uint8_t>(r.at(x, y, 0) * 255 / ((1 << r.depth) - 1)));
            } else {
                for (int j = 0; j < r.channels; ++j) out.push_back(static_cast<std::uint8_t>(r.at(x, y, j)));
            }
        }
    }
    return out;
}

// A whole file: signature, IHDR, the given chunks before the image data, IDAT chunks
// (the zlib stream split in `idat_parts` pieces), IEND.
inline Bytes png_file(const Raster& r, bool interlace, const Bytes& zlib_stream, const Bytes& before_idat = {},
                      int idat_parts = 1) {
    Bytes f = signature();
    const Bytes h = ihdr(r.w, r.h, static_cast<std::uint8_t>(r.depth), static_cast<std::uint8_t>(r.color_type),
                         interlace ? 1 : 0);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), before_idat.begin(), before_idat.end());
    const std::size_t part = (zlib_stream.size() + idat_parts - 1) / idat_parts;
    for (std::size_t at = 0; at < zlib_stream.size(); at += part) {
        const Bytes c = chunk("IDAT", Bytes(zlib_stream.begin() + static_cast<std::ptrdiff_t>(at),
                                            zlib_stream.begin() + static_cast<std::ptrdiff_t>(std::min(zlib_stream.size(), at + part))));
        f.insert(f.end(), c.begin(), c.end());
    }
    const Bytes e = chunk("IEND", {});
    f.insert(f.end(), e.begin(), e.end());
    return f;
}

}  // namespace png_test
