/*
 * Compares the SIMD 3D colour lookup adapter with the CPU kernel. lut builds a cubic table op with
 * equal edges, random_table fills it mostly with values in [-0.3, 1.3) plus occasional ±10, and
 * noise makes RGB or RGBA images from one shared generator, so each table and image depends on the
 * order of earlier draws. The tests cover random tables through simd_diff::simd_matches_cpu, the
 * rounding of constant tables near 255, and the adapter's refusals.
 */
#include "vellum/compute/pool_simd/ops/adapters/color3dlut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../differential.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/ops/color3dlut.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

PipelineOp lut(std::uint32_t size, std::uint32_t channels, PixelMode src, PixelMode dst, std::vector<double> table) {
    PipelineOp::Color3DLut l;
    l.size1 = l.size2 = l.size3 = size;
    l.channels = channels;
    l.source_mode = src;
    l.target_mode = dst;
    // The table is held through a shared pointer to const, so copies of the op share one table.
    l.table = std::make_shared<const std::vector<double>>(std::move(table));
    return l;
}

std::vector<double> random_table(std::uint32_t size, std::uint32_t channels, std::mt19937& g) {
    std::uniform_real_distribution<double> d(-0.3, 1.3);
    // size³ × channels entries, for example 17³ × 3 = 14739.
    std::vector<double> t(std::size_t{size} * size * size * channels);
    for (auto& v : t) {
        // Picks 0 and 1 out of 16 give 10 and -10, so about one value in eight lies far outside
        // 0..1.
        const auto pick = g() % 16;
        v = pick == 0 ? 10.0 : pick == 1 ? -10.0 : d(g);
    }
    return t;
}

DynamicImage noise(std::size_t channels, std::uint32_t w, std::uint32_t h, std::mt19937& g) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * channels);
    for (auto& v : b) v = static_cast<std::uint8_t>(g());
    // Any channel count other than 3 builds RGBA storage; the CMYK combos use it under the "CMYK"
    // mode text.
    if (channels == 3) return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
}

// Grids of 2, 17 and 65 points with values beyond 0..1 (±10 included), every
// source and target, 3- and 4-channel tables, on both row sets, against the CPU.
TEST(SimdColor3DLut, RandomTablesMatchTheCpu) {
    std::mt19937 g(3);
    struct Combo {
        std::size_t in;
        PixelMode src;
        PixelMode dst;
        std::uint32_t channels;
    };
    const Combo combos[] = {
        {3, PixelMode::RGB, PixelMode::RGB, 3},   {3, PixelMode::RGB, PixelMode::RGBA, 3},
        {3, PixelMode::RGB, PixelMode::RGBA, 4},  {4, PixelMode::RGBA, PixelMode::RGBA, 3},
        {4, PixelMode::CMYK, PixelMode::CMYK, 3}, {4, PixelMode::RGBA, PixelMode::CMYK, 4},
    };
    // Vector rows run first, then scalar rows are forced; the switch is reset after the loop.
    for (const bool scalar : {false, true}) {
        vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(scalar);
        for (const std::uint32_t size : {2u, 17u, 65u})
            for (const Combo& c : combos) {
                const PipelineOp op = lut(size, c.channels, c.src, c.dst, random_table(size, c.channels, g));
                const ModeText mode = c.src == PixelMode::RGB ? "RGB" : c.src == PixelMode::RGBA ? "RGBA" : "CMYK";
                for (const std::uint32_t w : {8u, 17u, 61u}) {
                    const DynamicImage img = noise(c.in, w, 3, g);
                    EXPECT_TRUE(simd_diff::simd_matches_cpu({op}, img, mode))
                        << "size " << size << " channels " << c.channels << " w " << w << (scalar ? " scalar" : "");
                }
            }
    }
    vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(false);
}

// A table of one value everywhere interpolates to that value exactly; its
// fixed-point form z gives (z + 8) >> 4, clamped: z = 4071 is 254, 4072 to 4087
// are 255, and beyond stays 255.
TEST(SimdColor3DLut, RoundingAtTheTopOfTheRange) {
    // z runs across 4080 = 255 × 16. (z + 8) >> 4 gives 4079 >> 4 = 254 for z = 4071, 4080 >> 4 =
    // 255 for z = 4072, and 4108 >> 4 = 256 for z = 4100, which std::min clamps to 255.
    for (int z = 4060; z <= 4100; ++z) {
        const double v = z / 4080.0;
        ASSERT_EQ(vellum::ops::color3dlut::table_entry_to_i16(v), z);
        // 24 values fill a 2×2×2 grid of 3 channels.
        const PipelineOp op = lut(2, 3, PixelMode::RGB, PixelMode::RGB, std::vector<double>(24, v));
        std::mt19937 g(static_cast<unsigned>(z));
        const DynamicImage img = noise(3, 9, 1, g);
        const auto out = ad::simd_color3dlut(img, op, std::string("RGB"));
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        const int want = std::min(255, (z + 8) >> 4);
        for (const std::uint8_t b : out->as_bytes()) ASSERT_EQ(b, want) << z;
    }
}

TEST(SimdColor3DLut, RefusesWhatAdmissionRefuses) {
    std::mt19937 g(4);
    // Fewer than 8 pixels, a table that does not match its grid, a source mode
    // that disagrees with the image's.
    const PipelineOp ok = lut(2, 3, PixelMode::RGB, PixelMode::RGB, std::vector<double>(24, 0.5));
    // One value short of the 24 that a 2-point, 3-channel grid needs.
    const PipelineOp short_table = lut(2, 3, PixelMode::RGB, PixelMode::RGB, std::vector<double>(23, 0.5));
    // 7×1 is 7 pixels, under the 8-pixel minimum.
    EXPECT_FALSE(ad::simd_color3dlut(noise(3, 7, 1, g), ok, std::string("RGB")).has_value());
    EXPECT_FALSE(ad::simd_color3dlut(noise(3, 9, 1, g), short_table, std::string("RGB")).has_value());
    EXPECT_FALSE(ad::simd_color3dlut(noise(3, 9, 1, g), ok, std::string("HSV")).has_value());
    // More table channels than the target has bands.
    const PipelineOp wide = lut(2, 4, PixelMode::RGBA, PixelMode::RGB, std::vector<double>(32, 0.5));
    EXPECT_FALSE(ad::simd_color3dlut(noise(4, 9, 1, g), wide, std::string("RGBA")).has_value());
    // An RGB-source table applied to an image labelled "RGBA"; the refusal text is checked word
    // for word.
    const auto out = ad::simd_color3dlut(noise(4, 9, 1, g), ok, std::string("RGBA"));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().to_string(), "SIMD Color3DLut is unsupported for the validated image layout/parameters");
}

}  // namespace
