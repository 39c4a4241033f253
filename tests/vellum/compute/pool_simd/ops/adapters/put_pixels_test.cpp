// The vector put-alpha and put-data adapters against the CPU kernels
// (vellum/ops/pixel_ops.hpp): every kind of input on rows of many lengths (the
// partial blocks at the end of each row), CMYK over every (colour, black) byte
// pair, constant alphas and alpha planes, short and long data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../admission_fixtures.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/put_pixels.hpp"
#include "vellum/ops/pixel_ops.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
namespace adapters = vellum::compute::pool_simd::ops::adapters;
namespace pixel_ops = vellum::ops::pixel_ops;

// Each entry pairs the mode text given to admission with the storage variant for adm_fix::storage
// and the PixelMode code given to both the adapter and the CPU kernel.
struct Kind {
    const char* mode;
    int variant;
    PixelMode code;
};

// "RGBX" is passed with the RGBA code, so both kernels see the same code while the admission check
// sees different mode text.
const Kind KINDS[] = {
    {"L", 0, PixelMode::L},     {"P", 0, PixelMode::P},        {"LA", 1, PixelMode::LA},
    {"PA", 1, PixelMode::PA},   {"RGB", 2, PixelMode::RGB},    {"RGBA", 3, PixelMode::RGBA},
    {"RGBX", 3, PixelMode::RGBA}, {"CMYK", 3, PixelMode::CMYK},
};

// Every byte of the variant's storage comes from the low byte of one Mersenne Twister draw, so the
// same variant, size and seed always give the same image.
DynamicImage noise(int variant, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    DynamicImage img = adm_fix::storage(variant, w, h);
    std::mt19937 gen(seed);
    const auto bytes = img.as_bytes_mut();
    for (auto& b : *bytes) b = static_cast<std::uint8_t>(gen());
    return img;
}

// Copies the pixel bytes into a vector so gtest can compare both sides and print them on a
// mismatch.
std::vector<std::uint8_t> bytes_of(const DynamicImage& img) { return {img.as_bytes().begin(), img.as_bytes().end()}; }

TEST(SimdPutAlpha, EqualsTheCpuOnEveryKindAndRowLength) {
    // Widths 1 to 40 end rows on every partial vector block, and the two heights check that each
    // row is handled, not only the first.
    for (const Kind& k : KINDS)
        for (std::uint32_t w = 1; w <= 40; ++w)
            for (const std::uint32_t h : {1u, 3u}) {
                // The product is taken in 64 bits; for example 7x1 (7 pixels) is skipped, while
                // 3x3 (9 pixels) runs.
                if (std::uint64_t{w} * h < 8) continue;  // the smallest images stay on the CPU
                SCOPED_TRACE(std::string(k.mode) + " " + std::to_string(w) + "x" + std::to_string(h));
                // The seed changes with the shape, so each size gets different bytes.
                const DynamicImage img = noise(k.variant, w, h, w * 7 + h);
                const ModeText mode = adm_fix::m(k.mode);
                // The two end values, 1 and a middle value show whether any alpha is changed or
                // clamped on the way.
                for (const std::uint8_t a : {0, 1, 128, 255}) {
                    PipelineOp::PutAlpha op;
                    op.alpha = a;
                    op.source_mode = k.code;
                    const PipelineOp pop(op);
                    // Admission is asserted first, so a refused shape fails here and is not
                    // compared against the CPU with no adapter run.
                    ASSERT_TRUE(adapters::put_alpha_admits(pop, img, mode));
                    const auto got = adapters::simd_put_alpha(img, pop, mode);
                    ASSERT_TRUE(got) << got.error().to_string();
                    const DynamicImage want = pixel_ops::put_alpha(img, k.code, a);
                    // The result's tag is checked before its bytes because put-alpha can change
                    // the layout; in the example below, CMYK input comes out as RGB plus alpha.
                    ASSERT_EQ(got->tag(), want.tag());
                    ASSERT_EQ(bytes_of(*got), bytes_of(want)) << "alpha " << int{a};
                }
                PipelineOp::PutAlphaData op;
                op.source_mode = k.code;
                // The alpha plane has the image's size and takes a seed different from the
                // image's, so plane bytes and pixel bytes differ.
                auto plane = std::make_shared<vellum::pipeline::AlphaBand>(w, h);
                std::mt19937 gen(w + 100 * h);
                for (auto& b : plane->inner_pixels_mut()) b = static_cast<std::uint8_t>(gen());
                op.alpha = plane;
                const PipelineOp pop(op);
                ASSERT_TRUE(adapters::put_alpha_admits(pop, img, mode));
                const auto got = adapters::simd_put_alpha_data(img, pop, mode);
                ASSERT_TRUE(got) << got.error().to_string();
                const auto want = pixel_ops::put_alpha_data(img, k.code, *plane);
                // The CPU put_alpha_data returns a result that can fail, so it is checked before
                // it is dereferenced below.
                ASSERT_TRUE(want);
                ASSERT_EQ(bytes_of(*got), bytes_of(*want));
            }
}

TEST(SimdPutAlpha, CmykOverEveryColourAndBlackPair) {
    DynamicImage img = adm_fix::storage(3, 256, 256);
    auto px = *img.as_bytes_mut();
    // Over 256x256 pixels, byte 0 is i's low byte and byte 3 is i's high byte, so the first and
    // last bytes together take each of the 65536 pairs once; byte 1 is 255 minus byte 0, and byte
    // 2 is the low byte of 7i.
    for (std::size_t i = 0; i < 65536; ++i) {
        px[4 * i] = static_cast<std::uint8_t>(i);
        px[4 * i + 1] = static_cast<std::uint8_t>(255 - (i & 255));
        px[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
        px[4 * i + 3] = static_cast<std::uint8_t>(i >> 8);
    }
    PipelineOp::PutAlpha op;
    op.alpha = 200;
    op.source_mode = PixelMode::CMYK;
    // The adapter is called directly here, with no admission check first.
    const auto got = adapters::simd_put_alpha(img, PipelineOp(op), adm_fix::m("CMYK"));
    ASSERT_TRUE(got);
    EXPECT_EQ(bytes_of(*got), bytes_of(pixel_ops::put_alpha(img, PixelMode::CMYK, 200)));
}

TEST(SimdPutAlpha, Examples) {
    // CMYK (0, 255, 128, 0) becomes RGB (255, 0, 127) under the new alpha.
    DynamicImage img = adm_fix::storage(3, 4, 1);
    auto px = *img.as_bytes_mut();
    for (std::size_t i = 0; i < 4; ++i) px[4 * i] = 0, px[4 * i + 1] = 255, px[4 * i + 2] = 128, px[4 * i + 3] = 0;
    PipelineOp::PutAlpha op;
    op.alpha = 9;
    op.source_mode = PixelMode::CMYK;
    const auto got = adapters::simd_put_alpha(img, PipelineOp(op), adm_fix::m("CMYK"));
    ASSERT_TRUE(got);
    // All four pixels are equal, so each gives the same three colour bytes followed by the
    // constant alpha 9.
    const std::vector<std::uint8_t> want = {255, 0, 127, 9, 255, 0, 127, 9, 255, 0, 127, 9, 255, 0, 127, 9};
    EXPECT_EQ(bytes_of(*got), want);
}

TEST(SimdPutData, ShortAndLongDataEqualTheCpu) {
    struct Case {
        const char* mode;
        int variant;
        PixelMode code;
    };
    // "1" and "HSV" are in this list, but not in KINDS.
    const Case cases[] = {{"L", 0, PixelMode::L},     {"1", 0, PixelMode::One}, {"P", 0, PixelMode::P},
                          {"LA", 1, PixelMode::LA},   {"RGB", 2, PixelMode::RGB}, {"RGBA", 3, PixelMode::RGBA},
                          {"CMYK", 3, PixelMode::CMYK}, {"HSV", 2, PixelMode::HSV}};
    for (const Case& c : cases)
        for (const std::size_t extra : {0u, 1u, 17u}) {
            // A 9x3 image has 27 pixels, so its rows end in a partial block at every pixel size.
            const DynamicImage img = noise(c.variant, 9, 3, 5);
            const std::size_t full = img.as_bytes().size();
            // The lengths are empty, one byte, 15 bytes (shorter than every image here), exactly
            // the image's size, and longer than the image.
            for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, full, full + extra}) {
                SCOPED_TRACE(std::string(c.mode) + " data " + std::to_string(n));
                std::vector<std::uint8_t> data(n);
                // Byte i is the low byte of 31i+1, so data[0] is 1 and the values that follow
                // differ from their neighbours.
                for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 1);
                PipelineOp::PutData op;
                op.source_mode = c.code;
                op.data = std::make_shared<const std::vector<std::uint8_t>>(data);
                const PipelineOp pop(op);
                ASSERT_TRUE(adapters::put_data_admits(pop, img, adm_fix::m(c.mode)));
                const auto got = adapters::simd_put_data(img, pop, adm_fix::m(c.mode));
                ASSERT_TRUE(got);
                EXPECT_EQ(bytes_of(*got), bytes_of(pixel_ops::put_data(img, c.code, data)));
                // Short data changes the leading bytes only.
                const auto out = bytes_of(*got);
                const auto in = bytes_of(img);
                // For example, with n = 15, bytes 15 to full-1 must equal the input; when n is at
                // least full, the loop runs zero times.
                for (std::size_t i = std::min(n, full); i < full; ++i) ASSERT_EQ(out[i], in[i]) << i;
            }
        }
}

}  // namespace
