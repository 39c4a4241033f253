// Lazy pixel writes of the image model evaluated by the registered kernels: the
// written bytes read back through tobytes and getdata, copies made before a write
// never see it, and a long chain of writes on a palette-alpha image (each write
// nesting one more base) evaluates on a small stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../small_stack.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/image/pixel_access.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/ops/pixel_ops_register.hpp"

namespace {

using vellum::image::Bytes;
using vellum::image::Image;
namespace img = vellum::image;

Bytes bytes_of(const Image& image) {
    auto b = image.tobytes();
    EXPECT_TRUE(b.has_value()) << (b ? "" : *b.error().text());
    return b ? *b : Bytes{};
}

// A mode's image of 3 x 2 whose bytes all differ (byte i is 11 * i + 1).
Image patterned(const std::string& mode, std::size_t bytes_per_pixel) {
    Bytes raw(6 * bytes_per_pixel);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(11 * i + 1);
    auto im = Image::frombytes(mode, 3, 2, raw);
    EXPECT_TRUE(im.has_value()) << mode;
    return *im;
}

TEST(PixelWrites, EveryPixelOperationHasABuiltInCpuKernel) {
    for (const auto& b : vellum::ops::pixel_ops_register::pixel_ops_cpu_adapters()) {
        const auto entry = vellum::compute::registry::lookup(b.key);
        ASSERT_TRUE(entry.has_value()) << b.key;
        ASSERT_NE(*entry, nullptr) << b.key;
        EXPECT_EQ((*entry)->cpu.load(), b.adapter) << b.key;
    }
    EXPECT_EQ(vellum::ops::pixel_ops_register::pixel_ops_cpu_adapters().size(), 8u);
}

TEST(PixelWrites, PutpixelWritesTheModesChannelsAndReadsBack) {
    struct Case {
        const char* mode;
        std::size_t bpp;
        std::vector<std::uint8_t> stored;  // the bytes pixel (2, 1) holds afterwards
    };
    // Colour (10, 20, 30, 40) at (2, 1).
    const Case cases[] = {
        {"L", 1, {10}},
        {"LA", 2, {10, 40}},
        {"PA", 2, {10, 40}},
        {"RGB", 3, {10, 20, 30}},
        {"RGBA", 4, {10, 20, 30, 40}},
        {"CMYK", 4, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Image im = patterned(c.mode, c.bpp);
        const Image before = im.copy();
        Bytes want = bytes_of(im);
        ASSERT_TRUE(img::putpixel(im, 2, 1, 10, 20, 30, 40).has_value());
        std::copy(c.stored.begin(), c.stored.end(), want.begin() + static_cast<std::ptrdiff_t>(5 * c.bpp));
        EXPECT_EQ(bytes_of(im), want);
        EXPECT_EQ(im.mode(), c.mode);
        // getdata gives the same bytes, band by band too.
        const auto all = img::getdata(im, std::nullopt);
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(*all, want);
        const auto band0 = img::getdata(im, 0);
        ASSERT_TRUE(band0.has_value());
        EXPECT_EQ((*band0)[5], 10);
        // The copy made before the write still holds the old pixels.
        EXPECT_EQ(bytes_of(before), bytes_of(patterned(c.mode, c.bpp)));
    }
}

TEST(PixelWrites, PutpixelOnAPaletteImageWritesTheIndexAndKeepsThePalette) {
    Image im = *Image::new_palette_index(3, 2, 0);
    ASSERT_TRUE(img::putpixel_mode(im, 1, 1, 7, "P").has_value());
    EXPECT_EQ(bytes_of(im), (Bytes{0, 0, 0, 0, 7, 0}));
    EXPECT_EQ(im.mode(), "P");
}

TEST(PixelWrites, PutdataReplacesLeadingPixelsOnlyAndIgnoresTheSurplus) {
    struct Case {
        const char* mode;
        std::size_t bpp;
    };
    for (const Case& c : {Case{"L", 1}, Case{"LA", 2}, Case{"RGB", 3}, Case{"RGBA", 4}, Case{"PA", 2}}) {
        SCOPED_TRACE(c.mode);
        const Image original = patterned(c.mode, c.bpp);
        const Bytes old = bytes_of(original);
        for (const std::size_t len : {c.bpp * 2, old.size(), old.size() + 7}) {
            Image im = original;
            Bytes data(len);
            for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(250 - i);
            ASSERT_TRUE(img::putdata(im, data).has_value());
            Bytes want = old;
            std::copy_n(data.begin(), std::min(len, old.size()), want.begin());
            EXPECT_EQ(bytes_of(im), want) << "len " << len;
            EXPECT_EQ(bytes_of(original), old);
        }
    }
}

TEST(PixelWrites, PutalphaGivesAnAlphaBandAndKeepsAPalette) {
    struct Case {
        const char* mode;
        std::size_t bpp;
        const char* result_mode;
    };
    for (const Case& c : {Case{"L", 1, "LA"}, Case{"LA", 2, "LA"}, Case{"RGB", 3, "RGBA"}, Case{"RGBA", 4, "RGBA"}}) {
        SCOPED_TRACE(c.mode);
        Image im = patterned(c.mode, c.bpp);
        const Bytes old = bytes_of(im);
        const Image before = im.copy();
        ASSERT_TRUE(img::putalpha(im, 99).has_value());
        EXPECT_EQ(im.mode(), c.result_mode);
        const std::size_t colour = c.bpp == 1 || c.bpp == 2 ? 1 : 3;
        Bytes want;
        for (std::size_t p = 0; p < 6; ++p) {
            want.insert(want.end(), old.begin() + static_cast<std::ptrdiff_t>(p * c.bpp),
                        old.begin() + static_cast<std::ptrdiff_t>(p * c.bpp + colour));
            want.push_back(99);
        }
        EXPECT_EQ(bytes_of(im), want);
        EXPECT_EQ(bytes_of(before), old);
    }

    // A palette image keeps its indices and palette and gains the alpha.
    Image p = *Image::new_palette_index(2, 1, 3);
    ASSERT_TRUE(img::putpixel_mode(p, 1, 0, 5, "P").has_value());
    const auto palette = p.palette();
    ASSERT_TRUE(img::putalpha(p, 40).has_value());
    EXPECT_EQ(p.mode(), "PA");
    EXPECT_EQ(bytes_of(p), (Bytes{3, 40, 5, 40}));
    EXPECT_EQ(p.palette(), palette);
}

TEST(PixelWrites, PutalphaOnCmykGivesRgbWithTheAlpha) {
    Image im = *Image::frombytes("CMYK", 2, 1, Bytes{0, 255, 0, 0, 0, 0, 0, 255});
    ASSERT_TRUE(img::putalpha(im, 7).has_value());
    EXPECT_EQ(bytes_of(im), (Bytes{255, 0, 255, 7, 0, 0, 0, 7}));
}

TEST(PixelWrites, AWriteNeverReachesEarlierCopies) {
    Image a = *Image::new_("RGB", 2, 2, 0);
    const Image c0 = a.copy();
    ASSERT_TRUE(img::putpixel(a, 0, 0, 1, 2, 3, 255).has_value());
    const Image c1 = a.copy();
    const Image k1 = a.clone();
    ASSERT_TRUE(img::putpixel(a, 1, 1, 4, 5, 6, 255).has_value());
    Image b = c1;  // a write into a later copy of c1 leaves c1 alone too
    ASSERT_TRUE(img::putpixel(b, 1, 0, 7, 8, 9, 255).has_value());

    EXPECT_EQ(bytes_of(c0), Bytes(12, 0));
    EXPECT_EQ(bytes_of(c1), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(k1), bytes_of(c1));
    EXPECT_EQ(bytes_of(a), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5, 6}));
    EXPECT_EQ(bytes_of(b), (Bytes{1, 2, 3, 7, 8, 9, 0, 0, 0, 0, 0, 0}));
    // Reading a copy first and writing afterwards gives the same answers.
    ASSERT_TRUE(img::putpixel(a, 0, 1, 9, 9, 9, 255).has_value());
    EXPECT_EQ(bytes_of(c1), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(a), (Bytes{1, 2, 3, 0, 0, 0, 9, 9, 9, 4, 5, 6}));
}

TEST(PixelWrites, TheOtherPixelKindsEvaluateThroughThePipeline) {
    using vellum::pipeline::PipelineOp;
    using vellum::pipeline::PixelMode;
    // RGB 3 x 1: (1, 2, 3) (4, 5, 6) (7, 8, 9).
    const Image rgb = *Image::frombytes("RGB", 3, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto plane = std::make_shared<const vellum::pipeline::AlphaBand>(
        *vellum::pipeline::AlphaBand::from_raw(3, 1, {50, 60, 70}));
    struct Case {
        const char* name;
        PipelineOp op;
        const char* mode;
        Bytes want;
    };
    const Case cases[] = {
        {"Constant", PipelineOp::Constant{7}, "L", {7, 7, 7}},
        {"Offset", PipelineOp::Offset{1, 0}, "RGB", {7, 8, 9, 1, 2, 3, 4, 5, 6}},
        {"Offset back", PipelineOp::Offset{-4, 2}, "RGB", {4, 5, 6, 7, 8, 9, 1, 2, 3}},
        {"Duplicate", PipelineOp::Duplicate{}, "RGB", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"ExtractBand 1", PipelineOp::ExtractBand{1}, "L", {2, 5, 8}},
        {"ExtractBand 3", PipelineOp::ExtractBand{3}, "L", {255, 255, 255}},
        {"PutAlphaData", PipelineOp::PutAlphaData{PixelMode::RGB, plane}, "RGBA", {1, 2, 3, 50, 4, 5, 6, 60, 7, 8, 9, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image out = rgb.push_op(c.op);
        EXPECT_EQ(bytes_of(out), c.want);
        EXPECT_EQ(out.mode(), c.mode);
    }
    EXPECT_EQ(bytes_of(rgb), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // On a palette image the pipeline runs them on the indices and keeps the palette.
    Image p = *Image::new_palette_index(3, 1, 0);
    ASSERT_TRUE(img::putpixel_mode(p, 0, 0, 9, "P").has_value());
    const Image moved = p.push_op(PipelineOp::Offset{2, 0});
    EXPECT_EQ(bytes_of(moved), (Bytes{0, 0, 9}));
    EXPECT_EQ(moved.mode(), "P");
}

TEST(PixelWrites, HundredThousandChainedWritesOnAPaletteAlphaImageThenOneRead) {
    vellum_test::run_with_small_stack([] {
        constexpr int WRITES = 100000;
        constexpr std::uint32_t W = 8, H = 8;
        // A lazy start: writes on computed pixels would go straight into them.
        Image im = Image::new_("PA", W, H, 0)->push_op(vellum::pipeline::PipelineOp::Flip{});
        Bytes want(W * H * 2, 0);
        for (int i = 0; i < WRITES; ++i) {
            const auto x = static_cast<std::uint32_t>(i % W), y = static_cast<std::uint32_t>((i / W) % H);
            const auto index = static_cast<std::uint8_t>(i), alpha = static_cast<std::uint8_t>(i * 7 + 1);
            ASSERT_TRUE(img::putpixel(im, x, y, index, 0, 0, alpha).has_value()) << i;
            want[2 * (y * W + x)] = index;
            want[2 * (y * W + x) + 1] = alpha;
        }
        // Every write nested one more base.
        int depth = 0;
        for (const Image* cur = &im; const auto* p = cur->get_if<Image::Pipeline>(); cur = p->base.get()) ++depth;
        EXPECT_GE(depth, WRITES);
        EXPECT_EQ(bytes_of(im), want);
        EXPECT_EQ(im.mode(), "PA");
    }, 512 * 1024);
}

TEST(PixelWrites, WritesOnComputedPixelsGoInPlaceAndCopiesKeepTheirs) {
    Image im = *Image::new_("L", 4, 2, 1);
    ASSERT_TRUE(im.holds<Image::Materialized>());
    const Image before = im.clone();
    ASSERT_TRUE(img::putpixel(im, 1, 0, 9, 9, 9, 255).has_value());
    ASSERT_TRUE(img::putpixel(im, 3, 1, 7, 7, 7, 255).has_value());
    // Nothing queued: the writes went into the image's own (copied) pixels.
    EXPECT_TRUE(im.holds<Image::Materialized>());
    EXPECT_EQ(bytes_of(im), (Bytes{1, 9, 1, 1, 1, 1, 1, 7}));
    EXPECT_EQ(bytes_of(before), Bytes(8, 1));
    // The same bytes as the queued write on a lazy copy.
    Image queued = before.push_op(vellum::pipeline::PipelineOp::Duplicate{});
    ASSERT_TRUE(img::putpixel(queued, 1, 0, 9, 9, 9, 255).has_value());
    ASSERT_TRUE(img::putpixel(queued, 3, 1, 7, 7, 7, 255).has_value());
    EXPECT_TRUE(queued.holds<Image::Pipeline>());
    EXPECT_EQ(bytes_of(queued), bytes_of(im));
    EXPECT_EQ(queued.mode(), im.mode());
}

TEST(PixelWrites, ReadsBetweenPaletteAlphaWritesKeepTheChainShallow) {
    // Each write on a pending "PA" pipeline starts a new one on top of it; once the
    // pipeline's pixels are computed they stand in for it, so a write-read loop
    // keeps neither the older images nor their results.
    Image im = Image::new_("PA", 8, 8, 0)->push_op(vellum::pipeline::PipelineOp::Flip{});
    for (int i = 0; i < 1000; ++i) {
        const auto x = static_cast<std::uint32_t>(i % 8);
        ASSERT_TRUE(img::putpixel(im, x, 1, static_cast<std::uint8_t>(i), 0, 0, 200).has_value());
        ASSERT_EQ(bytes_of(im)[2 * (8 + x)], static_cast<std::uint8_t>(i));
    }
    int depth = 0;
    for (const Image* cur = &im; const auto* p = cur->get_if<Image::Pipeline>(); cur = p->base.get()) ++depth;
    EXPECT_LE(depth, 2);
    EXPECT_EQ(im.mode(), "PA");
}

}  // namespace
