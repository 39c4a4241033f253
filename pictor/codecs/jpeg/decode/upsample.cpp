#include "pictor/codecs/jpeg/decode/upsample.hpp"

#include <algorithm>
#include <cassert>

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::upsample {

namespace {

// One row doubled: even outputs lean on the left neighbour, odd ones on the right, with
// the edge samples standing in for the missing neighbours. The two edge samples are done
// apart, so the loop between them has no conditions and vectorises.
[[gnu::always_inline]] inline void h2v1_row(const std::uint8_t* s, std::size_t n, std::uint8_t* out) {
    const auto pair = [&](std::size_t x, unsigned left, unsigned right) {
        const unsigned c = 3u * s[x];
        out[2 * x] = static_cast<std::uint8_t>((c + left + 1) >> 2);
        out[2 * x + 1] = static_cast<std::uint8_t>((c + right + 2) >> 2);
    };
    if (n == 1) {
        pair(0, s[0], s[0]);
        return;
    }
    pair(0, s[0], s[1]);
    for (std::size_t x = 1; x + 1 < n; ++x) {
        const unsigned c = 3u * s[x];
        out[2 * x] = static_cast<std::uint8_t>((c + s[x - 1] + 1) >> 2);
        out[2 * x + 1] = static_cast<std::uint8_t>((c + s[x + 1] + 2) >> 2);
    }
    pair(n - 1, s[n - 2], s[n - 1]);
}

// One output row of the 2x2 filter from its near and far input rows (edges as above).
[[gnu::always_inline]] inline void h2v2_row(const std::uint8_t* near, const std::uint8_t* far, std::size_t n, std::uint32_t* sums,
              std::uint8_t* out) {
    for (std::size_t x = 0; x < n; ++x) sums[x] = 3u * near[x] + far[x];
    const auto pair = [&](std::size_t x, std::uint32_t left, std::uint32_t right) {
        const std::uint32_t c = 3 * sums[x];
        out[2 * x] = static_cast<std::uint8_t>((c + left + 8) >> 4);
        out[2 * x + 1] = static_cast<std::uint8_t>((c + right + 7) >> 4);
    };
    if (n == 1) {
        pair(0, sums[0], sums[0]);
        return;
    }
    pair(0, sums[0], sums[1]);
    for (std::size_t x = 1; x + 1 < n; ++x) {
        const std::uint32_t c = 3 * sums[x];
        out[2 * x] = static_cast<std::uint8_t>((c + sums[x - 1] + 8) >> 4);
        out[2 * x + 1] = static_cast<std::uint8_t>((c + sums[x + 1] + 7) >> 4);
    }
    pair(n - 1, sums[n - 2], sums[n - 1]);
}

}  // namespace

types::PixelBytes crop_component(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t width,
                                 std::size_t height) {
    types::PixelBytes out(width * height, 0);
    if (height == 0 || width == 0) return out;
    assert(plane.size() >= stride * (height - 1) + width);
    for (std::size_t r = 0; r < height; ++r) {
        std::copy_n(plane.data() + r * stride, width, out.data() + r * width);
    }
    return out;
}

// Compiled per instruction set (the row filters are lane arithmetic on small integers).
PICTOR_CLONED(void, upsample_row,
              (std::span<const std::uint8_t> plane, std::size_t stride, std::size_t width, std::size_t height,
               unsigned h, unsigned v, std::size_t y, std::uint8_t* out, std::uint32_t* sums),
              (plane, stride, width, height, h, v, y, out, sums)) {
    assert(width > 0 && height > 0 && y < height * v);
    assert(plane.size() >= stride * (height - 1) + width);
    const std::size_t sy = y / v;
    const std::uint8_t* row = plane.data() + sy * stride;
    if (h == 1 && v == 1) {
        std::copy_n(row, width, out);
    } else if (h == 2 && v == 1) {
        h2v1_row(row, width, out);
    } else if (h == 2 && v == 2) {
        // The upper output row leans on the row above, the lower one on the row below; the
        // edge rows stand in for themselves.
        const std::size_t far = (y % 2 == 0) ? (sy == 0 ? 0 : sy - 1) : (sy + 1 == height ? sy : sy + 1);
        h2v2_row(row, plane.data() + far * stride, width, sums, out);
    } else {
        for (std::size_t x = 0; x < width * h; ++x) out[x] = row[x / h];
    }
}

std::vector<std::uint8_t> fancy_upsample(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                                         unsigned h, unsigned v) {
    assert(plane.size() >= width * height);
    const std::size_t out_w = width * h;
    std::vector<std::uint8_t> out(out_w * height * v);
    if (width == 0 || height == 0) return out;
    std::vector<std::uint32_t> sums(width);
    for (std::size_t y = 0; y < height * v; ++y) {
        upsample_row(plane, width, width, height, h, v, y, out.data() + y * out_w, sums.data());
    }
    return out;
}

}  // namespace pictor::codecs::jpeg::decode::upsample
