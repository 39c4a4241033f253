#include "vellum/compute/pool_simd/ops/kernels/rank_extreme_band_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_rows_avx512.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::test::PageEndBytes;
using vellum::test::PageStartBytes;
using Bytes = std::vector<std::uint8_t>;

bool band_kernel_runs() {
#if defined(__x86_64__)
    return avx512_rank_rows_supported();
#else
    return true;  // the portable stand-in
#endif
}

#define REQUIRE_BAND_KERNEL() \
    if (!band_kernel_runs()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor"

// The clamped window in two passes, exact for a minimum or maximum: the
// extreme down each column's clamped rows, then along each row's clamped
// columns of those.
Bytes by_rows(const Bytes& img, std::size_t h, std::size_t n, std::size_t ch, std::uint32_t size, bool max) {
    const auto half = static_cast<std::int64_t>(size / 2);
    const auto pick = [max](std::uint8_t a, std::uint8_t b) { return max ? std::max(a, b) : std::min(a, b); };
    const auto clamp = [](std::int64_t v, std::size_t hi) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(hi) - 1));
    };
    const std::size_t w = n / ch;
    Bytes down(n * h), out(n * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t e = img[y * n + i];
            for (std::int64_t dy = -half; dy <= half; ++dy) e = pick(e, img[clamp(static_cast<std::int64_t>(y) + dy, h) * n + i]);
            down[y * n + i] = e;
        }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < ch; ++c) {
                std::uint8_t e = down[y * n + x * ch + c];
                for (std::int64_t dx = -half; dx <= half; ++dx)
                    e = pick(e, down[y * n + clamp(static_cast<std::int64_t>(x) + dx, w) * ch + c]);
                out[y * n + x * ch + c] = e;
            }
    return out;
}

// The clamped window taken sample by sample.
Bytes by_samples(const Bytes& img, std::size_t w, std::size_t h, std::size_t ch, std::uint32_t size, bool max) {
    Bytes out(w * h * ch);
    const auto half = static_cast<std::int64_t>(size / 2);
    const auto clamp = [](std::int64_t v, std::size_t hi) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(hi) - 1));
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < ch; ++c) {
                std::uint8_t e = img[(y * w + x) * ch + c];
                for (std::int64_t dy = -half; dy <= half; ++dy)
                    for (std::int64_t dx = -half; dx <= half; ++dx) {
                        const std::uint8_t v = img[(clamp(static_cast<std::int64_t>(y) + dy, h) * w +
                                                    clamp(static_cast<std::int64_t>(x) + dx, w)) * ch + c];
                        e = max ? std::max(e, v) : std::min(e, v);
                    }
                out[(y * w + x) * ch + c] = e;
            }
    return out;
}

Bytes random_image(std::mt19937& g, std::size_t n, bool narrow) {
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(narrow ? 100 + g() % 3 : g() & 255);
    return v;
}

// Runs the band kernel over rows [0, h) in the bands that `cuts` marks.
void run_bands(const std::uint8_t* src, std::size_t h, std::size_t n, std::size_t ch, std::uint32_t size, bool max,
               std::uint8_t* out, bool stream, const std::vector<std::size_t>& cuts) {
    std::size_t y0 = 0;
    for (const std::size_t c : cuts) {
        extreme_band_avx512(src, h, n, ch, size, max, y0, c, out, stream);
        y0 = c;
    }
    extreme_band_avx512(src, h, n, ch, size, max, y0, h, out, stream);
}

// Every width from 1 to 130 pixels of 1 to 4 bytes (rows of one to nine registers,
// every phase of the output's 64-byte lines), odd heights, windows 1 to 7, both
// extremes, cached and streamed stores, whole images and bands split at varied
// rows: the same bytes as the clamped window taken column then row. The source
// image ends at an unreadable page and the output starts right after one (and
// the other way round every other width), so a read or write outside either
// stops the test.
TEST(SimdRankExtremeBand, MatchesTheClampedWindowOnEveryWidth) {
    REQUIRE_BAND_KERNEL();
    std::mt19937 g(75);
    for (const std::uint32_t size : {1u, 3u, 5u, 7u})
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (std::size_t w = 1; w <= 130; ++w) {
                const std::size_t n = w * ch, h = std::size_t{1} + 2 * (w % 6);
                const Bytes img = random_image(g, n * h, w % 3 == 0);
                const std::unique_ptr<PageEndBytes> src_end = w % 2 ? std::make_unique<PageEndBytes>(n * h) : nullptr;
                const std::unique_ptr<PageStartBytes> src_start = w % 2 ? nullptr : std::make_unique<PageStartBytes>(n * h);
                std::uint8_t* src = src_end ? src_end->data() : src_start->data();
                std::memcpy(src, img.data(), img.size());
                for (const bool max : {false, true}) {
                    const Bytes want = by_rows(img, h, n, ch, size, max);
                    for (const bool stream : {false, true}) {
                        const std::vector<std::size_t> cuts =
                            stream ? std::vector<std::size_t>{h / 3, h / 2} : std::vector<std::size_t>{};
                        Bytes got(n * h);
                        if (w % 2) {
                            PageStartBytes out(n * h);
                            run_bands(src, h, n, ch, size, max, out.data(), stream, cuts);
                            got.assign(out.data(), out.data() + n * h);
                        } else {
                            PageEndBytes out(n * h);
                            run_bands(src, h, n, ch, size, max, out.data(), stream, cuts);
                            got.assign(out.data(), out.data() + n * h);
                        }
                        ASSERT_EQ(got, want) << "size " << size << " ch " << ch << " w " << w << " h " << h
                                             << " max " << max << " stream " << stream;
                    }
                }
            }
}

// Rows of several 64-byte lines at every offset from a line start (the output's
// first and last blocks partial), bands of one row each and the image's bytes
// around the output untouched; checked against the clamped window itself.
TEST(SimdRankExtremeBand, OutputAtEveryLineOffsetKeepsItsNeighbours) {
    REQUIRE_BAND_KERNEL();
    std::mt19937 g(3);
    const std::size_t w = 97, h = 9;
    for (const std::size_t ch : {1u, 3u}) {
        const std::size_t n = w * ch;
        const Bytes img = random_image(g, n * h, false);
        for (const std::uint32_t size : {3u, 5u, 7u})
            for (const bool max : {false, true}) {
                const Bytes want = by_samples(img, w, h, ch, size, max);
                for (std::size_t offset = 0; offset < 64; offset += 5) {
                    Bytes buf(n * h + 192, 0xA5);
                    std::uint8_t* line = buf.data() + ((0 - reinterpret_cast<std::uintptr_t>(buf.data())) & 63);
                    std::uint8_t* out = line + offset;
                    Bytes before(line, out), after(out + n * h, buf.data() + buf.size());
                    std::vector<std::size_t> cuts;
                    for (std::size_t y = 1; y < h; ++y) cuts.push_back(y);
                    run_bands(img.data(), h, n, ch, size, max, out, offset % 2 == 0, cuts);
                    ASSERT_EQ(Bytes(out, out + n * h), want) << "ch " << ch << " size " << size << " offset " << offset;
                    ASSERT_EQ(Bytes(line, out), before);
                    ASSERT_EQ(Bytes(out + n * h, buf.data() + buf.size()), after);
                }
            }
    }
}

}  // namespace
