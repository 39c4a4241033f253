// The Paste and AlphaComposite kernels and the colour rules of the paste front
// end where Python cannot reach them: wrong records, masks and sources smaller
// than the queued region, wide layouts, destination modes outside the colour
// table, and the composite formula's worked examples.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/paste.hpp"
#include "vellum/ops/paste_kernels.hpp"
#include "vellum/ops/paste_region.hpp"
#include "vellum/ops/paste_register.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;
namespace pk = vellum::ops::paste_kernels;
namespace ps = vellum::ops::paste;

// Returns an empty string when the error carries no text, so a comparison fails on the message
// instead of dereferencing nothing.
std::string text_of(const vellum::error::VlmError& e) { return e.text() ? std::string(*e.text()) : std::string(); }

// A w × h single-channel image with every sample v, wrapped in a shared Image because the Paste
// record holds its source and mask that way.
std::shared_ptr<const Image> luma_image(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    return std::make_shared<const Image>(Image::from_dynamic(DynamicImage(ImageLuma8::from_pixel(w, h, {{v}}))));
}

// Each adapter that paste_cpu_adapters lists must be the CPU kernel the registry holds under that
// adapter's key.
TEST(PasteKernels, AreRegisteredAndRefuseOtherRecords) {
    for (const auto& b : vellum::ops::paste_register::paste_cpu_adapters()) {
        const auto entry = vellum::compute::registry::lookup(b.key);
        ASSERT_TRUE(entry.has_value() && *entry != nullptr) << b.key;
        EXPECT_EQ((*entry)->cpu.load(), b.adapter) << b.key;
    }
    const DynamicImage in(ImageLuma8(2, 2));
    // An InvertChops record stands for any record of the wrong kind; each kernel refuses it with a
    // message that names the record it expects.
    const PipelineOp other = PipelineOp::InvertChops{};
    auto p = pk::cpu_paste(in, other, std::nullopt);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(text_of(p.error()), "expected Paste op");
    auto a = pk::cpu_alpha_composite(in, other, std::nullopt);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(text_of(a.error()), "expected AlphaComposite op");
}

TEST(PasteKernels, ClipsToAMaskSmallerThanTheSource) {
    const DynamicImage in(ImageLuma8::from_pixel(4, 4, {{0}}));
    PipelineOp::Paste op;
    op.x = 1;
    op.y = 1;
    op.width = op.height = 3;
    op.source = luma_image(3, 3, 200);
    op.mask = luma_image(2, 1, 255);  // smaller than the 3 x 3 source
    // The 2 × 1 mask narrows the 3 × 3 region, so only destination pixels (1, 1) and (2, 1), bytes
    // 5 and 6 of the 4 × 4 row-major result, take the source's 200.
    auto out = pk::cpu_paste(in, op, std::nullopt);
    ASSERT_TRUE(out.has_value());
    const std::vector<std::uint8_t> got(out->as_bytes().begin(), out->as_bytes().end());
    const std::vector<std::uint8_t> want = {0, 0, 0, 0, 0, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, want);
}

TEST(PasteKernels, WideLayoutsComeBackInTheirEightBitLayout) {
    // 16-bit RGB destination, no mask: the 8-bit RGB layout, not RGBA.
    const DynamicImage rgb16(ImageRgb16::from_pixel(2, 1, {{65535, 0, 0}}));
    PipelineOp::Paste op;
    op.source = std::make_shared<const Image>(
        Image::from_dynamic(DynamicImage(ImageRgb8::from_pixel(1, 1, {{1, 2, 3}}))));
    // The source pixel lands at (0, 0) as 1, 2, 3, and the other pixel's 16-bit red of 65535
    // scales to 8-bit 255.
    auto out = pk::cpu_paste(rgb16, op, std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->tag(), DynamicTag::ImageRgb8);
    const std::vector<std::uint8_t> got(out->as_bytes().begin(), out->as_bytes().end());
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 255, 0, 0}));

    // 16-bit grey+alpha background composites into 8-bit grey+alpha.
    const DynamicImage la16(ImageLumaA16::from_pixel(1, 1, {{0, 65535}}));
    PipelineOp::AlphaComposite ac;
    ac.other = std::make_shared<const Image>(
        Image::from_dynamic(DynamicImage(ImageLumaA8::from_pixel(1, 1, {{255, 128}}))));
    // An opaque 16-bit destination under a foreground of grey 255 at alpha 128: the grey moves
    // from 0 to 128 and the alpha stays 255, the same result as the second composite_pixel case.
    auto comp = pk::cpu_alpha_composite(la16, ac, std::nullopt);
    ASSERT_TRUE(comp.has_value());
    EXPECT_EQ(comp->tag(), DynamicTag::ImageLumaA8);
    const std::vector<std::uint8_t> got2(comp->as_bytes().begin(), comp->as_bytes().end());
    EXPECT_EQ(got2, (std::vector<std::uint8_t>{128, 255}));
}

// composite_pixel blends s over d in place for 4 channels. A transparent destination takes the
// source as it is, opaque black under half-alpha red becomes 128, 0, 0, 255, a source with alpha 0
// leaves d alone, and an opaque source replaces d.
TEST(PasteKernels, CompositePixelWorkedExamples) {
    struct Case {
        std::array<std::uint8_t, 4> d, s, want;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},
        {{0, 0, 0, 255}, {255, 0, 0, 128}, {128, 0, 0, 255}},
        {{9, 8, 7, 6}, {1, 1, 1, 0}, {9, 8, 7, 6}},
        {{9, 8, 7, 6}, {1, 2, 3, 255}, {1, 2, 3, 255}},
    };
    for (const auto& c : cases) {
        auto d = c.d;
        pk::composite_pixel(d.data(), c.s.data(), 4);
        EXPECT_EQ(d, c.want);
    }
}

TEST(PasteFront, ColourRulesOutsidePythonsReach) {
    auto bad = ps::PasteSource::byte(1).solid_color("LAB");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(text_of(bad.error()), "unsupported paste destination mode LAB");
    EXPECT_EQ(text_of(ps::byte_color(256).error()), "im must be Image or color");
    EXPECT_EQ(*ps::byte_color(255), 255);
    // 1000 does not fit a byte, yet it gives a Byte source: its low byte 232 (1000 − 3·256) is
    // widened by 257 to the 16-bit grey 59,624.
    const auto s = ps::paste_scalar_source(1000, "I;16B");
    EXPECT_EQ(s.tag(), ps::PasteSource::Tag::Byte);
    EXPECT_EQ(std::get<ps::Gray16>(*s.solid_color("I;16B")).value, 232 * 257);
    // A negative value keeps the Int tag, and a list that mixes signs keeps the Ints2 tag, instead
    // of becoming Byte.
    EXPECT_EQ(ps::paste_scalar_source(-1, "L").tag(), ps::PasteSource::Tag::Int);
    EXPECT_EQ(ps::paste_scalar_source(255, "L").tag(), ps::PasteSource::Tag::Byte);
    const std::int64_t mixed[] = {1, -1};
    EXPECT_EQ(ps::PasteSource::components(mixed).tag(), ps::PasteSource::Tag::Ints2);
    // 2147483648 is one past the int32 maximum and −2147483649 is one below its minimum, so each
    // is refused with its own message.
    EXPECT_EQ(text_of(ps::coordinate(2147483648LL).error()), "signed integer is greater than maximum");
    EXPECT_EQ(text_of(ps::coordinate(-2147483649LL).error()), "signed integer is less than minimum");
}

TEST(PasteRegion, ClipSaturatesAtEveryPosition) {
    using vellum::ops::paste_region::clip;
    // At (−2, −2) the first two columns and rows of the source are skipped, and a 2 × 2 overlap
    // remains at the destination's origin.
    const auto a = clip(3, 3, 4, 4, -2, -2);
    EXPECT_EQ((std::array{a.sx0, a.sy0, a.dx0, a.dy0, a.cw, a.ch}), (std::array<std::uint32_t, 6>{2, 2, 0, 0, 2, 2}));
    // Each position here lies wholly outside, including both int64 extremes where adding a size
    // would overflow, and each must clip to width 0.
    for (std::int64_t p : {INT64_MIN, std::int64_t{-4}, std::int64_t{3}, INT64_MAX}) {
        const auto c = clip(3, 3, 4, 4, p, 0);
        EXPECT_EQ(c.cw, 0u) << p;
    }
}

}  // namespace
