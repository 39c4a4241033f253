#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vellum/ops/combine_kernels.hpp"
#include "vellum/ops/paste_kernels.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct CompositeSet {
    std::string name;
    const CompositeRows* rows;
};

std::vector<CompositeSet> composite_sets() {
    std::vector<CompositeSet> s = {{"scalar", &scalar_composite_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_composite_rows()});
#endif
    return s;
}

// The 16-bit paste sample of the CPU: ((255 - w)·d + w·s + 127) / 255.
std::uint16_t mix16_model(std::uint32_t w, std::uint32_t s, std::uint32_t d) {
    return static_cast<std::uint16_t>(((255 - w) * d + w * s + 127) / 255);
}

// Every (a, b) byte pair under each weight of a grid that covers the ends, the
// middle and a spread of the rest, as one-band rows and as 3- and 4-band rows
// (one weight a pixel).
TEST(SimdCompositeRows, MixOverEveryBytePairAndAWeightGrid) {
    std::vector<std::uint8_t> a(65536), b(65536), w(65536), out(65536);
    for (std::size_t i = 0; i < 65536; ++i) {
        a[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i);
    }
    std::vector<unsigned> weights = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255};
    for (unsigned m = 3; m < 255; m += 7) weights.push_back(m);
    for (const auto& [name, rows] : composite_sets())
        for (const unsigned m : weights)
            for (const std::size_t channels : {1u, 3u, 4u}) {
                SCOPED_TRACE(name + " weight " + std::to_string(m) + " bands " + std::to_string(channels));
                const std::size_t pixels = 65536 / channels;
                std::fill(w.begin(), w.end(), static_cast<std::uint8_t>(m));
                rows->mix(a.data(), b.data(), w.data(), out.data(), pixels, channels);
                for (std::size_t i = 0; i < pixels * channels; ++i)
                    ASSERT_EQ(out[i], vellum::ops::combine_kernels::composite_sample(m, a[i], b[i]))
                        << "a " << int{a[i]} << " b " << int{b[i]};
            }
}

// Each pixel its own weight: the weight of pixel i must reach all its bands.
TEST(SimdCompositeRows, MixSpreadsEachPixelsWeightOverItsBands) {
    std::mt19937 gen(11);
    for (const auto& [name, rows] : composite_sets())
        for (const std::size_t channels : {1u, 2u, 3u, 4u})
            for (const std::size_t pixels : {1u, 5u, 16u, 63u, 64u, 65u, 200u}) {
                SCOPED_TRACE(name + " bands " + std::to_string(channels) + " pixels " + std::to_string(pixels));
                std::vector<std::uint8_t> a(pixels * channels), b(a.size()), w(pixels);
                for (auto& x : a) x = static_cast<std::uint8_t>(gen());
                for (auto& x : b) x = static_cast<std::uint8_t>(gen());
                for (auto& x : w) x = static_cast<std::uint8_t>(gen());
                std::vector<std::uint8_t> out = b;  // in place on b, as the paste runs
                rows->mix(a.data(), out.data(), w.data(), out.data(), pixels, channels);
                for (std::size_t i = 0; i < a.size(); ++i)
                    ASSERT_EQ(out[i], vellum::ops::combine_kernels::composite_sample(w[i / channels], a[i], b[i])) << i;
            }
}

TEST(SimdCompositeRows, Mix16OverSampledValuesAndEveryWeight) {
    std::vector<std::uint16_t> vals = {0, 1, 2, 127, 128, 255, 256, 32767, 32768, 32896, 65279, 65534, 65535};
    std::mt19937 gen(5);
    for (int i = 0; i < 19; ++i) vals.push_back(static_cast<std::uint16_t>(gen()));
    std::vector<std::uint16_t> s, d;
    std::vector<std::uint8_t> w;
    for (const auto x : vals)
        for (const auto y : vals)
            for (unsigned m = 0; m < 256; ++m) {
                s.push_back(x);
                d.push_back(y);
                w.push_back(static_cast<std::uint8_t>(m));
            }
    std::vector<std::uint16_t> out(s.size());
    for (const auto& [name, rows] : composite_sets()) {
        SCOPED_TRACE(name);
        rows->mix16(s.data(), d.data(), w.data(), out.data(), s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(out[i], mix16_model(w[i], s[i], d[i])) << "s " << s[i] << " d " << d[i] << " w " << int{w[i]};
    }
}

// Every 16-bit source value under the end weights and a few middle ones, over a
// permutation of the background values: the sums reach every multiple of 255
// plus 127 up to the largest, where a shortcut for the division by 255 would slip.
TEST(SimdCompositeRows, Mix16OverEverySampleValue) {
    std::vector<std::uint16_t> s(65536), d(65536), out(65536);
    std::vector<std::uint8_t> w(65536);
    for (std::size_t i = 0; i < 65536; ++i) {
        s[i] = static_cast<std::uint16_t>(i);
        d[i] = static_cast<std::uint16_t>(i * 40503u);
    }
    for (const auto& [name, rows] : composite_sets())
        for (const unsigned m : {0u, 1u, 2u, 127u, 128u, 200u, 253u, 254u, 255u}) {
            SCOPED_TRACE(name + " weight " + std::to_string(m));
            std::fill(w.begin(), w.end(), static_cast<std::uint8_t>(m));
            rows->mix16(s.data(), d.data(), w.data(), out.data(), s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                ASSERT_EQ(out[i], mix16_model(m, s[i], d[i])) << "s " << s[i] << " d " << d[i];
        }
}

// Every (source alpha, background alpha) pair with random colours, for
// grey+alpha and RGBA pixels, against the CPU's pixel.
TEST(SimdCompositeRows, OverEveryAlphaPairEqualsTheCpuPixel) {
    std::mt19937 gen(3);
    for (const std::size_t n : {2u, 4u}) {
        std::vector<std::uint8_t> d(65536 * n), s(65536 * n);
        for (std::size_t i = 0; i < 65536; ++i) {
            for (std::size_t k = 0; k + 1 < n; ++k) {
                d[i * n + k] = static_cast<std::uint8_t>(gen());
                s[i * n + k] = static_cast<std::uint8_t>(gen());
            }
            s[i * n + n - 1] = static_cast<std::uint8_t>(i >> 8);
            d[i * n + n - 1] = static_cast<std::uint8_t>(i);
        }
        std::vector<std::uint8_t> want = d;
        for (std::size_t i = 0; i < 65536; ++i)
            vellum::ops::paste_kernels::composite_pixel(&want[i * n], &s[i * n], n);
        for (const auto& [name, rows] : composite_sets()) {
            SCOPED_TRACE(name + " bands " + std::to_string(n));
            std::vector<std::uint8_t> out(d.size());
            rows->over(d.data(), s.data(), out.data(), 65536, n);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], want[i]) << "pixel " << i / n << " sA " << (i / n >> 8) << " dA " << (i / n & 255);
            // In place on the background as well.
            std::vector<std::uint8_t> in_place = d;
            rows->over(in_place.data(), s.data(), in_place.data(), 65536, n);
            ASSERT_EQ(in_place, want);
        }
    }
}

// Rows of every short length at the very end of their buffers: nothing is read
// or written past them (the sanitizers see a read; the guard bytes a write).
TEST(SimdCompositeRows, ShortRowsStayInsideTheirBuffers) {
    std::mt19937 gen(9);
    for (const auto& [name, rows] : composite_sets())
        for (std::size_t pixels = 1; pixels <= 40; ++pixels)
            for (const std::size_t n : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(name + " pixels " + std::to_string(pixels) + " bands " + std::to_string(n));
                std::vector<std::uint8_t> a(pixels * n), b(pixels * n), w(pixels);
                for (auto& x : a) x = static_cast<std::uint8_t>(gen());
                for (auto& x : b) x = static_cast<std::uint8_t>(gen());
                for (auto& x : w) x = static_cast<std::uint8_t>(gen());
                std::vector<std::uint8_t> out(pixels * n + 16, 0xA5);
                rows->mix(a.data(), b.data(), w.data(), out.data(), pixels, n);
                for (std::size_t i = pixels * n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
                if (n == 2 || n == 4) {
                    std::vector<std::uint8_t> o2(pixels * n + 16, 0x5A);
                    rows->over(b.data(), a.data(), o2.data(), pixels, n);
                    std::vector<std::uint8_t> want = b;
                    for (std::size_t i = 0; i < pixels; ++i)
                        vellum::ops::paste_kernels::composite_pixel(&want[i * n], &a[i * n], n);
                    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(o2[i], want[i]);
                    for (std::size_t i = want.size(); i < o2.size(); ++i) ASSERT_EQ(o2[i], 0x5A);
                }
                if (n == 1) {
                    std::vector<std::uint16_t> s16(pixels), d16(pixels), o16(pixels + 8, 0x1234);
                    for (auto& x : s16) x = static_cast<std::uint16_t>(gen());
                    for (auto& x : d16) x = static_cast<std::uint16_t>(gen());
                    rows->mix16(s16.data(), d16.data(), w.data(), o16.data(), pixels);
                    for (std::size_t i = 0; i < pixels; ++i) ASSERT_EQ(o16[i], mix16_model(w[i], s16[i], d16[i]));
                    for (std::size_t i = pixels; i < o16.size(); ++i) ASSERT_EQ(o16[i], 0x1234);
                }
            }
}

// Multiply then Screen in one pass over every (a, b) pair, against the CPU's two
// sample rules one after the other.
TEST(SimdCompositeRows, MultiplyThenScreenOverEveryBytePair) {
    std::vector<std::uint8_t> a(65536), b(65536), out(65536);
    for (std::size_t i = 0; i < 65536; ++i) {
        a[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto& [name, rows] : composite_sets()) {
        SCOPED_TRACE(name);
        rows->multiply_screen(a.data(), b.data(), out.data(), out.size());
        for (std::size_t i = 0; i < 65536; ++i) {
            const unsigned m = unsigned{a[i]} * b[i] / 255;
            const unsigned want = 255 - (255 - m) * (255u - b[i]) / 255;
            ASSERT_EQ(out[i], want) << "a " << int{a[i]} << " b " << int{b[i]};
        }
        // Rows of every short length touch nothing past their end.
        for (std::size_t n = 1; n <= 33; ++n) {
            std::vector<std::uint8_t> o(n + 16, 0xC3);
            rows->multiply_screen(a.data() + 1000, b.data() + 1000, o.data(), n);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(o[i], out[1000 + i]);
            for (std::size_t i = n; i < o.size(); ++i) ASSERT_EQ(o[i], 0xC3);
        }
    }
}

// The put-alpha rows against byte models on every short length and a long row,
// with a constant alpha and with a plane; nothing is written past the output.
TEST(SimdCompositeRows, PutAlphaRowsMoveTheBytes) {
    struct Kind {
        PutAlphaRow kind;
        std::size_t in, out;
    };
    const Kind kinds[] = {{PutAlphaRow::GreyToGreyAlpha, 1, 2}, {PutAlphaRow::GreyAlpha, 2, 2},
                          {PutAlphaRow::RgbToRgba, 3, 4},       {PutAlphaRow::Rgba, 4, 4},
                          {PutAlphaRow::CmykToRgba, 4, 4}};
    // The colour of a CMYK sample x under black k, as the CPU converts it.
    auto cmyk = [](unsigned x, unsigned k) {
        const unsigned inv = 255 - k, t = inv * x + 128;
        const int v = static_cast<int>(inv) - static_cast<int>((t + (t >> 8)) >> 8);
        return static_cast<std::uint8_t>(v < 0 ? 0 : v);
    };
    std::mt19937 gen(21);
    for (const auto& [name, rows] : composite_sets())
        for (const Kind& k : kinds)
            for (std::size_t pixels = 1; pixels <= 70; pixels += pixels < 40 ? 1 : 29)
                for (const bool with_plane : {false, true}) {
                    SCOPED_TRACE(name + " kind " + std::to_string(static_cast<int>(k.kind)) + " pixels " +
                                 std::to_string(pixels) + (with_plane ? " plane" : " constant"));
                    std::vector<std::uint8_t> in(pixels * k.in), plane(pixels);
                    for (auto& x : in) x = static_cast<std::uint8_t>(gen());
                    for (auto& x : plane) x = static_cast<std::uint8_t>(gen());
                    std::vector<std::uint8_t> out(pixels * k.out + 16, 0x99);
                    rows->put_alpha(k.kind, in.data(), with_plane ? plane.data() : nullptr, 77, out.data(), pixels);
                    for (std::size_t i = 0; i < pixels; ++i) {
                        const std::uint8_t a = with_plane ? plane[i] : 77;
                        const std::uint8_t* p = &in[i * k.in];
                        const std::uint8_t* o = &out[i * k.out];
                        ASSERT_EQ(o[k.out - 1], a) << i;
                        for (std::size_t c = 0; c + 1 < k.out; ++c) {
                            const std::uint8_t want = k.kind == PutAlphaRow::CmykToRgba ? cmyk(p[c], p[3]) : p[c];
                            ASSERT_EQ(o[c], want) << i << " " << c;
                        }
                    }
                    for (std::size_t i = pixels * k.out; i < out.size(); ++i) ASSERT_EQ(out[i], 0x99);
                }
}

// The documented samples.
TEST(SimdCompositeRows, ExampleSamples) {
    for (const auto& [name, rows] : composite_sets()) {
        SCOPED_TRACE(name);
        // An opaque-white overlay at half alpha over a transparent background.
        const std::uint8_t bg[2] = {17, 0}, fg[2] = {255, 128};
        std::uint8_t o[2];
        rows->over(bg, fg, o, 1, 2);
        EXPECT_EQ(o[0], 255);
        EXPECT_EQ(o[1], 128);
        // An overlay of alpha 0 keeps every background byte, colour included.
        const std::uint8_t bg4[4] = {1, 2, 3, 0}, fg4[4] = {200, 100, 50, 0};
        std::uint8_t o4[4];
        rows->over(bg4, fg4, o4, 1, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(o4, o4 + 4), std::vector<std::uint8_t>(bg4, bg4 + 4));
        // 65,535 through weight 128 onto 0 gives 32,896.
        const std::uint16_t s = 65535, d = 0;
        const std::uint8_t m = 128;
        std::uint16_t o16 = 0;
        rows->mix16(&s, &d, &m, &o16, 1);
        EXPECT_EQ(o16, 32896);
        // Multiply then Screen: (a, b) -> result.
        const std::uint8_t ma[4] = {255, 0, 0, 255}, mb[4] = {255, 0, 200, 128};
        std::uint8_t mo[4];
        rows->multiply_screen(ma, mb, mo, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(mo, mo + 4), (std::vector<std::uint8_t>{255, 0, 200, 192}));
    }
}

}  // namespace
