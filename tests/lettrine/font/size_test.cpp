// Active sizes: from a character size, a pixel size and a size request, kept
// in step with the per-face scale state; copies of a face size apart.
#include "face_fixture.hpp"

#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using lettrine::font::Font;
using lettrine::font::SizeMetrics;
using lettrine::font::SizeRequest;
using lettrine_test::Bytes;
using lettrine_test::minimal_face;

Font open_face(std::uint32_t upem, float size = 12, std::uint32_t head_flags = 0) {
    auto f = minimal_face(upem);
    f.set("head", lettrine_test::head_table(upem, head_flags));
    auto font = Font::memory_face(f.build(), 0, size);
    EXPECT_TRUE(font) << font.error().display();
    return std::move(*font);
}

TEST(SizeMetrics, FromCharacterSizes) {
    const Font font = open_face(2048);
    struct Case {
        std::int32_t w, h;
        std::uint16_t ppem_x, ppem_y;
        std::int32_t x_scale, y_scale;
    };
    const Case cases[] = {
        {12 * 64, 12 * 64, 12, 12, 24576, 24576},  // (768 * 65536 + 1024) / 2048
        {31, 31, 1, 1, 2048, 2048},                // under half a pixel: ppem 1, scales from 64
        {0, 10 * 64, 10, 10, 20480, 20480},        // a zero dimension takes the other
    };
    for (const auto& c : cases) {
        auto m = SizeMetrics::try_from_char_size(c.w, c.h, font.data());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->x_ppem, c.ppem_x);
        EXPECT_EQ(m->y_ppem, c.ppem_y);
        EXPECT_EQ(m->x_scale, c.x_scale);
        EXPECT_EQ(m->y_scale, c.y_scale);
    }
    EXPECT_EQ(font.size_metrics.x_scale, 24576);
    EXPECT_EQ(font.size_metrics.x_size, 768);
    // hhea 800 / -200 / 90 at 12 px: ceil, floor and round of the scaled values.
    EXPECT_EQ(font.size_metrics.ascender, 320);
    EXPECT_EQ(font.size_metrics.descender, -128);
    EXPECT_EQ(font.size_metrics.height, 384);
}

TEST(SizeMetrics, InvalidCharacterSizesFallBackToOnePixel) {
    const Font font = open_face(2048);
    EXPECT_FALSE(SizeMetrics::try_from_char_size(65536 * 64 - 32, 64, font.data()));
    const SizeMetrics one = SizeMetrics::from_pixel_size(1, 1, font.data());
    EXPECT_EQ(SizeMetrics::from_char_size(65536 * 64 - 32, 64, font.data()), one);
    // A scale beyond 32 bits (upem 16 at 65,535 ppem) is invalid too, and an
    // opened face falls back the same way; a pixel size saturates instead.
    const Font small_upem = open_face(16, 65535);
    EXPECT_EQ(small_upem.size_metrics.x_ppem, 1);
    EXPECT_EQ(SizeMetrics::from_pixel_size(65535, 65535, small_upem.data()).x_scale,
              std::numeric_limits<std::int32_t>::max());
    // round(char_size * 64) saturates; NaN is 0 (then ppem 1).
    EXPECT_EQ(lettrine::font::char_size_26_6(1e30f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(lettrine::font::char_size_26_6(std::nanf("")), 0);
    EXPECT_EQ(lettrine::font::char_size_26_6(10.5f / 64), 11);  // half away from zero
    const Font nan_size = open_face(1000, std::nanf(""));
    EXPECT_EQ(nan_size.size_metrics.x_ppem, 1);
}

TEST(SizeRequest, OutcomesAndGridScales) {
    Font font = open_face(2048, 12, 0x8);
    // Nominal 11.5 px: ppem 12 by rounding, own scales from 736, grid scales from 12.
    EXPECT_EQ(font.request_size({736, 736, 0, 0, 0}), 4);
    EXPECT_EQ(font.size_metrics.x_ppem, 12);
    EXPECT_EQ(font.size_metrics.y_scale, (736 * 65536 + 1024) / 2048);
    EXPECT_EQ(font.scale.grid_y_scale, (12 << 22) / 2048);
    EXPECT_EQ(font.scale.y_scale, font.size_metrics.y_scale);
    EXPECT_EQ(font.char_size, 12.0f);
    const SizeMetrics before = font.size_metrics;
    struct Case {
        SizeRequest request;
        int outcome;
    };
    const Case refused[] = {
        {{0, 20, 0, 0, 0}, 2},                  // a glyf face at 0 ppem
        {{std::int64_t{1} << 40, 0, 0, 0, 0}, 1},  // beyond 32 bits
        {{65536 * 64, 65536 * 64, 0, 0, 0}, 1},  // 65,536 ppem
    };
    for (const auto& c : refused) {
        EXPECT_EQ(font.request_size(c.request), c.outcome);
        EXPECT_EQ(font.size_metrics, before);
    }
    // Real dimensions of a face whose hhea ascender equals its descender.
    auto flat = minimal_face();
    flat.set("hhea", lettrine_test::hhea_table(0, 0, 0));
    auto flat_font = Font::memory_face(flat.build(), 0, 12);
    ASSERT_TRUE(flat_font);
    EXPECT_EQ(flat_font->request_size({640, 640, 0, 0, 1}), 0);
    // A bounding-box request and a resolution: 10 pt at 144 dpi is 20 px.
    EXPECT_EQ(font.request_size({640, 640, 144, 144, 0}), 4);
    EXPECT_EQ(font.size_metrics.y_ppem, 20);
    EXPECT_EQ(font.size_metrics.y_resolution, 144u);
}

TEST(SizeRequest, ResetToUndefined) {
    Font font = open_face(1000, 12);
    font.reset_size_to_undefined();
    EXPECT_EQ(font.size_metrics, SizeMetrics{});
    EXPECT_EQ(font.char_size, 0.0f);
    EXPECT_EQ(font.scale.x_scale, 0);
    EXPECT_EQ(font.scale.max_ppem, 0);
    EXPECT_EQ(font.scale.x_ratio, 0x10000);
    EXPECT_EQ(font.scale.y_ratio, 0x10000);
}

TEST(SizeRequest, CopiesShareTablesButNotTheSize) {
    Font a = open_face(1000, 12);
    const lettrine::tables::ScaleState a_scale = a.scale;
    Font b = a;
    ASSERT_EQ(&a.data(), &b.data());
    EXPECT_EQ(b.request_size({40 * 64, 20 * 64, 0, 0, 0}), 4);
    // The size change copied nothing of the per-face record: both copies
    // still read the same parsed tables, file bytes and outline cache.
    EXPECT_EQ(&a.data(), &b.data());
    EXPECT_EQ(a.font_data.use_count(), b.font_data.use_count());
    // The original keeps its size and scale state; the copy has its own.
    EXPECT_EQ(a.size_metrics.y_ppem, 12);
    EXPECT_EQ(a.scale.max_ppem, 12);
    EXPECT_EQ(a.scale.x_scale, a_scale.x_scale);
    EXPECT_EQ(a.scale.y_ratio, a_scale.y_ratio);
    EXPECT_EQ(b.scale.max_ppem, 40);
    EXPECT_EQ(b.scale.y_ratio, 0x8000);
    EXPECT_NE(a.autohint_globals, b.autohint_globals);
    EXPECT_NE(a.bytecode_contexts.slots[0], b.bytecode_contexts.slots[0]);
    // An outline cached through one copy is there for the other.
    const std::size_t cached = a.data().cached_outline_count();
    ASSERT_TRUE(b.data().load_glyph_outline(1));
    EXPECT_EQ(a.data().cached_outline_count(), cached + 1);
    // Resetting the copy leaves the original alone too.
    b.reset_size_to_undefined();
    EXPECT_EQ(b.scale.max_ppem, 0);
    EXPECT_EQ(a.scale.max_ppem, 12);
}

}  // namespace
