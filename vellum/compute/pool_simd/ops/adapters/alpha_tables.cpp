/*
 * Premultiplies or unpremultiplies 8-bit pixels with alpha last by table lookup. Each table holds
 * f(colour, alpha) for all 65,536 pairs and is built on first use through a fork-safe once-cell.
 * map_colour looks up every colour byte in the table row of its pixel's alpha and copies the alpha
 * byte unchanged. premultiplied_copy cuts the image into 65,536-pixel chunks and hands them to the
 * pool when there are more than four.
 */
#include "vellum/compute/pool_simd/ops/adapters/alpha_tables.hpp"

#include <algorithm>
#include <array>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace pm = vellum::ops::premultiply;

// Entry a * 256 + c: f(c, a).
using PairTable = std::array<std::uint8_t, 65536>;

template <typename F>
PairTable pair_table(F f) {
    PairTable t{};
    // The alpha picks the row: colour 200 under alpha 128 sits at 128 * 256 + 200 = 32,968.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            t[a * 256 + c] = f(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
    return t;
}

const PairTable& premultiplied() {
    static constinit pictor::fork_safe::OnceValue<PairTable> cell;
    return cell.get([] { return pair_table(pm::premultiply_byte_f64); });
}

const PairTable& unpremultiplied() {
    static constinit pictor::fork_safe::OnceValue<PairTable> cell;
    return cell.get([] { return pair_table(pm::unpremultiply_byte); });
}

void map_colour(const PairTable& t, const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                std::size_t channels) noexcept {
    for (std::size_t i = 0; i < pixels; ++i, src += channels, dst += channels) {
        // The row offset is taken from the alpha before any colour byte is written, and the alpha
        // is copied last, so src and dst may be the same buffer.
        const std::size_t row = std::size_t{src[channels - 1]} * 256;
        for (std::size_t c = 0; c + 1 < channels; ++c) dst[c] = t[row + src[c]];
        dst[channels - 1] = src[channels - 1];
    }
}

}  // namespace

void premultiply_pixels_by_table(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                                 std::size_t channels) noexcept {
    map_colour(premultiplied(), src, dst, pixels, channels);
}

void unpremultiply_pixels_by_table(std::uint8_t* data, std::size_t pixels, std::size_t channels) noexcept {
    map_colour(unpremultiplied(), data, data, pixels, channels);
}

raster::samples::OverwriteVector<std::uint8_t> premultiplied_copy(std::span<const std::uint8_t> bytes,
                                                                  std::size_t channels) {
    auto out = raster::samples::for_overwrite<std::uint8_t>(bytes.size());
    const std::size_t pixels = bytes.size() / channels;
    constexpr std::size_t CHUNK = 65536;
    auto body = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) {
            // The last chunk is shorter: 150,000 pixels make three chunks, and the last one holds
            // 150,000 - 131,072 = 18,928 pixels.
            const std::size_t p0 = i * CHUNK, n = std::min(CHUNK, pixels - p0);
            premultiply_pixels_by_table(bytes.data() + p0 * channels, out.data() + p0 * channels, n, channels);
        }
    };
    const std::size_t chunks = (pixels + CHUNK - 1) / CHUNK;
    // Up to four chunks (262,144 pixels) run on the calling thread, without the pool.
    if (chunks <= 4)
        body(0, chunks);
    else
        compute::parallel::parallel_for(0, chunks, 1, body);
    return out;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
