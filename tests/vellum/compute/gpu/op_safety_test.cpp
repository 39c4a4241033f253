// The host-side admission of single ops: parameter bounds and formula replays,
// the Contrast midpoint, the inputs' shapes, and the word arenas that carry them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/image.hpp"

namespace {

using vellum::compute::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
namespace pg = vellum::compute::pool_gpu;
namespace rd = vellum::raster::dynamic;

// Builds a value-initialised op of type T, lets the lambda set only the fields a case is about,
// and returns it as a PipelineOp. Every other field keeps its default, so each case differs from
// the plain op in just the named parameter.
template <typename T>
PipelineOp with(auto set) {
    T op{};
    set(op);
    return op;
}

TEST(GpuOpSafety, BoundsAndReplaysDecideEachOp) {
    // Only the lambdas that read nan or inf capture by reference. The other lambdas capture
    // nothing.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        PipelineOp op;
        bool safe;
    };
    // The cases come in pairs placed on either side of a bound. Reduce takes 1 × 64 but refuses a
    // zero factor and 65. Median takes 15 but refuses 16 and 17. Box blur takes 64 but refuses 65.
    // Posterize takes 8 but refuses 0 and 9. Scale refuses both 0 and factors below 1/65536.
    // Values that are NaN, infinite, or past the float range are refused wherever they appear.
    const Case cases[] = {
        {"reduce 1x64", PipelineOp::Reduce{1, 64}, true},
        {"reduce 0x2", PipelineOp::Reduce{0, 2}, false},
        {"reduce 65x1", PipelineOp::Reduce{65, 1}, false},
        {"median 15", PipelineOp::MedianFilter{15}, true},
        {"median 16", PipelineOp::MedianFilter{16}, false},
        {"median 17", PipelineOp::MedianFilter{17}, false},
        {"rank 3", PipelineOp::RankFilter{3, 4}, true},
        {"gaussian 0", PipelineOp::GaussianBlur{0.0f}, true},
        {"gaussian nan", PipelineOp::GaussianBlur{std::nanf("")}, false},
        {"gaussian 5", PipelineOp::GaussianBlur{5.0f}, true},
        {"gaussian 200", PipelineOp::GaussianBlur{200.0f}, false},  // extended radius past 64
        {"box 64", PipelineOp::BoxBlur{64}, true},
        {"box 65", PipelineOp::BoxBlur{65}, false},
        {"box xy 4 passes", PipelineOp::BoxBlurXY{1.0f, 1.0f, 4}, false},
        {"box xy negative", PipelineOp::BoxBlurXY{-1.0f, 1.0f, 1}, false},
        {"box xy", PipelineOp::BoxBlurXY{2.5f, 0.0f, 3}, true},
        {"posterize 0", PipelineOp::Posterize{0}, false},
        {"posterize 8", PipelineOp::Posterize{8}, true},
        {"posterize 9", PipelineOp::Posterize{9}, false},
        {"autocontrast inf", with<PipelineOp::Autocontrast>([&](auto& o) { o.cutoff = inf; }), false},
        {"autocontrast past f32", with<PipelineOp::Autocontrast>([](auto& o) { o.cutoff = 1e39; }), false},
        {"autocontrast 5", with<PipelineOp::Autocontrast>([](auto& o) { o.cutoff = 5.0; }), true},
        {"noise nan", with<PipelineOp::EffectNoise>([&](auto& o) { o.sigma = nan; }), false},
        {"scale 0", with<PipelineOp::Scale>([](auto& o) { o.factor = 0.0; }), false},
        {"scale below 1/65536", with<PipelineOp::Scale>([](auto& o) { o.factor = 1e-6; }), false},
        {"scale 0.5", with<PipelineOp::Scale>([](auto& o) { o.factor = 0.5; }), true},
        {"contain 0 wide", with<PipelineOp::Contain>([](auto& o) { o.width = 0, o.height = 4; }), false},
        {"pad", with<PipelineOp::Pad>([](auto& o) { o.width = 3, o.height = 4; }), true},
        // Add's scale must be an exact float: 0.1 is not, whatever the replay gives.
        {"add by 0.1", with<PipelineOp::Add>([](auto& o) { o.scale = 0.1; }), false},
        {"add by 2", with<PipelineOp::Add>([](auto& o) { o.scale = 2.0, o.offset = 3.0; }), true},
        {"brightness 0", with<PipelineOp::Brightness>([](auto& o) { o.factor = 0.0; }), true},
        {"brightness -1", with<PipelineOp::Brightness>([](auto& o) { o.factor = -1.0; }), true},
        {"brightness 16843.01", with<PipelineOp::Brightness>([](auto& o) { o.factor = 16843.01; }), false},
        {"contrast 1.0005", with<PipelineOp::Contrast>([](auto& o) { o.factor = 1.0005; }), false},
        {"contrast 1.5", with<PipelineOp::Contrast>([](auto& o) { o.factor = 1.5; }), true},
        {"saturation -1", with<PipelineOp::ColorSaturation>([](auto& o) { o.factor = -1.0; }), false},
        {"blend inf", with<PipelineOp::BlendModule>([&](auto& o) { o.alpha = inf; }), false},
        {"blend half", with<PipelineOp::BlendModule>([](auto& o) { o.alpha = 0.5; }), true},
        {"composite offset", with<PipelineOp::AlphaComposite>([](auto& o) { o.dest_x = 1; }), false},
        {"composite", PipelineOp::AlphaComposite{}, true},
        {"rotate nan", with<PipelineOp::Rotate>([&](auto& o) { o.angle = nan; }), false},
        {"rotate centre inf", with<PipelineOp::Rotate>([&](auto& o) {
             // Only the x coordinate of the centre is infinite, so this case shows that each
             // coordinate is checked on its own.
             o.center = std::pair{inf, 1.0};
         }),
         false},
        {"rotate 30", with<PipelineOp::Rotate>([](auto& o) { o.angle = 30.0; }), true},
        {"band 3", PipelineOp::ExtractBand{3}, true},
        {"band 4", PipelineOp::ExtractBand{4}, false},
        {"invert", PipelineOp::Invert{}, true},
    };
    // Each op is judged alone by gpu_operation_is_safe. The streamed label names the failing case.
    for (const Case& c : cases) EXPECT_EQ(pg::gpu_operation_is_safe(c.op), c.safe) << c.what;
}

TEST(GpuOpSafety, TransformsAreBoundedByOutputAndCoefficients) {
    // Builds a Transform from a method number, an output size and a shared coefficient vector.
    // Admission depends on all three.
    auto transform = [](std::uint8_t method, std::uint32_t w, std::uint32_t h, std::vector<double> coeffs) {
        PipelineOp::Transform t;
        t.method = method, t.width = w, t.height = h;
        t.coefficients = std::make_shared<const std::vector<double>>(std::move(coeffs));
        return PipelineOp(t);
    };
    const std::vector<double> six(6, 1.0), eight(8, 1.0), twelve(12, 1.0);
    // For method 0, six finite coefficients are enough. Five coefficients, a coefficient past the
    // float range, or a zero output width are each refused.
    EXPECT_TRUE(pg::gpu_operation_is_safe(transform(0, 4, 4, six)));
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(0, 4, 4, {1, 2, 3, 4, 5})));
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(0, 4, 4, {1, 2, 3, 4, 5, 1e39})));  // past f32
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(0, 0, 4, six)));
    // Perspective outputs: 1606 x 1607 pixels pass, 1607 x 1607 do not.
    EXPECT_TRUE(pg::gpu_operation_is_safe(transform(1, 1606, 1607, eight)));
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(1, 1607, 1607, eight)));
    // Method 1 refuses six coefficients because it needs eight. Method 3 needs twelve and refuses
    // eight, so the coefficient count is checked for each method.
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(1, 4, 4, six)));
    EXPECT_TRUE(pg::gpu_operation_is_safe(transform(3, 4, 4, twelve)));
    EXPECT_FALSE(pg::gpu_operation_is_safe(transform(3, 4, 4, eight)));
}

TEST(GpuOpSafety, ValidationNamesTheFirstOpOutOfBounds) {
    // The Reduce at index 1 and the Posterize at index 2 both fail. The message names only Reduce,
    // which shows that validation stops at the first failing op in batch order.
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, PipelineOp::Reduce{0, 0}, PipelineOp::Posterize{0}};
    EXPECT_EQ(pg::validate_gpu_operations(ops), "GPU operation 'Reduce' exceeds the bounded shader safety limits");
    // When the batch is only the leading Invert, nothing fails and the result is nullopt.
    EXPECT_EQ(pg::validate_gpu_operations(std::span(ops).first(1)), std::nullopt);
}

// Builds an image of the given layout from raw bytes. Any tag other than L, LA or RGB falls
// through to RGBA8. Callers pass exactly w × h × channels bytes, because the from_raw result is
// dereferenced directly.
DynamicImage bytes_image(rd::DynamicTag tag, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes) {
    switch (tag) {
        case rd::DynamicTag::ImageLuma8: return DynamicImage(*rd::ImageLuma8::from_raw(w, h, std::move(bytes)));
        case rd::DynamicTag::ImageLumaA8: return DynamicImage(*rd::ImageLumaA8::from_raw(w, h, std::move(bytes)));
        case rd::DynamicTag::ImageRgb8: return DynamicImage(*rd::ImageRgb8::from_raw(w, h, std::move(bytes)));
        default: return DynamicImage(*rd::ImageRgba8::from_raw(w, h, std::move(bytes)));
    }
}

// gpu_contrast_mean reduces the image to one grey byte, rounded half up. For L, 10, 20 and 31
// average to 20.33, and adding 0.5 then flooring gives 20. For the two-pixel case, 10.5 rounds to
// 11. LA reads only the grey bytes 100 and 50, giving 75, and RGBA ignores its alpha. The modes P,
// 1 and RGBX, and an empty image, give no mean.
TEST(GpuContrastMean, LayoutsAndModes) {
    using rd::DynamicTag;
    struct Case {
        const char* what;
        DynamicImage image;
        vellum::compute::ModeText mode;
        std::optional<std::uint8_t> mean;
    };
    const Case cases[] = {
        {"L", bytes_image(DynamicTag::ImageLuma8, 3, 1, {10, 20, 31}), std::nullopt, 20},  // 20.33 + 0.5
        {"L rounds half up", bytes_image(DynamicTag::ImageLuma8, 2, 1, {10, 11}), "L", 11},
        {"LA reads the grey", bytes_image(DynamicTag::ImageLumaA8, 2, 1, {100, 0, 50, 255}), "LA", 75},
        // Grey of (255, 0, 0) is (19595 x 255 + 32768) >> 16 = 76.
        {"RGB grey", bytes_image(DynamicTag::ImageRgb8, 1, 1, {255, 0, 0}), std::nullopt, 76},
        {"RGBA ignores alpha", bytes_image(DynamicTag::ImageRgba8, 1, 1, {255, 0, 0, 0}), "RGBA", 76},
        // CMYK (0, 0, 0, 55): K' = 200, RGB (200, 200, 200), grey 200.
        {"CMYK", bytes_image(DynamicTag::ImageRgba8, 1, 1, {0, 0, 0, 55}), "CMYK", 200},
        {"CMYK full cyan", bytes_image(DynamicTag::ImageRgba8, 1, 1, {255, 0, 0, 0}), "CMYK", 179},
        {"P", bytes_image(DynamicTag::ImageLuma8, 1, 1, {5}), "P", std::nullopt},
        {"1", bytes_image(DynamicTag::ImageLuma8, 1, 1, {255}), "1", std::nullopt},
        {"RGBX", bytes_image(DynamicTag::ImageRgba8, 1, 1, {1, 2, 3, 4}), "RGBX", std::nullopt},
        {"empty", bytes_image(DynamicTag::ImageLuma8, 0, 0, {}), std::nullopt, std::nullopt},
    };
    // Each case's image and mode are checked against the expected mean, or nullopt where the mean
    // is refused.
    for (const Case& c : cases) EXPECT_EQ(pg::gpu_contrast_mean(c.image, c.mode), c.mean) << c.what;
}

// The image is 2 × 1 and all zeros. The midpoint is computed only when Contrast runs first, or
// when it follows exactly one non-palette PutPixel inside the image. In that case the put is
// replayed before averaging.
TEST(GpuContrastMean, OnlyAnExactPrefixKeepsTheMidpoint) {
    const DynamicImage l = bytes_image(rd::DynamicTag::ImageLuma8, 2, 1, {0, 0});
    PipelineOp::Contrast c;
    c.factor = 1.5;
    PipelineOp::PutPixel put;
    put.x = 1, put.value = 200;
    // palette_put differs from put only by setting flag to 1. That flag alone is enough to
    // withdraw the midpoint.
    PipelineOp::PutPixel palette_put = put;
    palette_put.flag = 1;
    // x = 2 lies one past the last column of a two-pixel-wide image, so this put lands outside it.
    PipelineOp::PutPixel outside = put;
    outside.x = 2;
    struct Case {
        const char* what;
        std::vector<PipelineOp> ops;
        std::optional<std::uint8_t> mean;
    };
    // The "two" case shows that a second Contrast in the batch also withdraws the mean. The "none"
    // case shows that a batch with no Contrast has no mean.
    const Case cases[] = {
        {"first", {c, PipelineOp::Invert{}}, 0},
        {"after a put", {put, c}, 100},  // the put is replayed: (0 + 200) / 2
        {"after a palette put", {palette_put, c}, std::nullopt},
        {"after a put outside", {outside, c}, std::nullopt},
        {"after another op", {PipelineOp::Invert{}, c}, std::nullopt},
        {"third", {put, put, c}, std::nullopt},
        {"two", {c, c}, std::nullopt},
        {"none", {PipelineOp::Invert{}}, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(pg::gpu_contrast_mean_after_exact_prefix(l, k.ops, std::nullopt), k.mean) << k.what;
}

// Returns a shared Luma8 image of w × h pixels with every byte set to fill. Sharing lets the tests
// tell images apart by object as well as by content.
std::shared_ptr<const DynamicImage> pixels(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
    return std::make_shared<const DynamicImage>(
        bytes_image(rd::DynamicTag::ImageLuma8, w, h, std::vector<std::uint8_t>(std::size_t{w} * h, fill)));
}

// The image is 4 × 3, passed as the last two arguments. The first slot of AuxiliaryImages holds
// the operand and the second holds the mask. An Add operand and an Autocontrast mask must each
// match the image size. A Paste image must match Paste's own 3 × 4 box instead. Paste,
// AlphaComposite and EffectSpread are refused when their input is missing, while Invert needs
// none.
TEST(GpuAuxiliaryInputs, ShapesFollowTheOp) {
    const auto same = pixels(4, 3, 1), other = pixels(3, 4, 1);
    PipelineOp::Paste paste;
    paste.width = 3, paste.height = 4;
    struct Case {
        const char* what;
        PipelineOp op;
        pg::AuxiliaryImages aux;
        bool safe;
    };
    const Case cases[] = {
        {"add of the image's size", PipelineOp::Add{}, {same, nullptr}, true},
        {"add of another size", PipelineOp::Add{}, {other, nullptr}, false},
        {"mask of the image's size", PipelineOp::Autocontrast{}, {nullptr, same}, true},
        {"mask of another size", PipelineOp::Autocontrast{}, {nullptr, other}, false},
        {"paste of its box", paste, {other, nullptr}, true},
        {"paste of the image's size", paste, {same, nullptr}, false},
        {"paste without its image", paste, {}, false},
        {"composite without its image", PipelineOp::AlphaComposite{}, {}, false},
        {"spread without its map", PipelineOp::EffectSpread{}, {}, false},
        {"invert", PipelineOp::Invert{}, {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(pg::gpu_auxiliary_shapes_are_safe(c.op, c.aux, 4, 3), c.safe) << c.what;
    // Layouts: a chop's operand in the image's own layout.
    const auto rgb = std::make_shared<const DynamicImage>(rd::ImageRgb8(4, 3));
    EXPECT_TRUE(
        pg::gpu_auxiliary_modes_are_safe_for_color(PipelineOp::Add{}, rd::DynamicTag::ImageRgb8, {rgb, nullptr}));
    EXPECT_FALSE(
        pg::gpu_auxiliary_modes_are_safe_for_color(PipelineOp::Add{}, rd::DynamicTag::ImageLuma8, {rgb, nullptr}));
}

TEST(GpuArena, SlicesStartAlignedAndTakeWholeBlocks) {
    // append_arena_slice returns the slice's byte offset and its byte size rounded up to whole
    // alignment blocks. Three words are 12 bytes, which rounds up to one 256-byte block, so the
    // arena grows to 64 words.
    std::vector<std::uint32_t> arena;
    const std::vector<std::uint32_t> three = {1, 2, 3};
    EXPECT_EQ(pg::append_arena_slice(arena, three, 256), (std::pair<std::uint64_t, std::uint64_t>{0, 256}));
    EXPECT_EQ(arena.size(), 64u);
    // An empty slice still takes one whole block, at offset 256.
    EXPECT_EQ(pg::append_arena_slice(arena, {}, 256), (std::pair<std::uint64_t, std::uint64_t>{256, 256}));
    const std::vector<std::uint32_t> seventy(70, 9);
    // Seventy words are 280 bytes, which take two blocks (512 bytes) starting at byte 512. The
    // arena now holds 1024 bytes, which is 256 words.
    EXPECT_EQ(pg::append_arena_slice(arena, seventy, 256), (std::pair<std::uint64_t, std::uint64_t>{512, 512}));
    EXPECT_EQ(arena.size(), 256u);
    // Padding words are zero. arena[3] is the first word after the three-word slice, and arena[128
    // + 69] is the last of the seventy, which start at word 128 (byte 512).
    EXPECT_EQ(arena[2], 3u);
    EXPECT_EQ(arena[3], 0u);
    EXPECT_EQ(arena[128 + 69], 9u);
    // An alignment of 0 or 1 byte packs word after word.
    std::vector<std::uint32_t> tight;
    // With alignment 0 the size is exactly 12 bytes. With alignment 1 the next slice starts right
    // at byte 12.
    EXPECT_EQ(pg::append_arena_slice(tight, three, 0), (std::pair<std::uint64_t, std::uint64_t>{0, 12}));
    EXPECT_EQ(pg::append_arena_slice(tight, three, 1), (std::pair<std::uint64_t, std::uint64_t>{12, 12}));
}

TEST(GpuArena, PackedTexelsAndCapacity) {
    // pack_rgba turns each texel into one little-endian word of R, G, B and A. In LA the grey is
    // copied into R, G and B. So (7, 200) becomes 0xC8070707, with 200 = 0xC8 in the top byte.
    const DynamicImage la = bytes_image(rd::DynamicTag::ImageLumaA8, 2, 1, {7, 200, 9, 1});
    auto words = pg::pack_rgba(la, 2);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::uint32_t>{0xC8070707u, 0x01090909u}));
    // The second argument is the buffer capacity in texels. A capacity of 1 cannot hold two
    // texels, so packing fails with the message checked below.
    auto small = pg::pack_rgba(la, 1);
    ASSERT_FALSE(small);
    EXPECT_EQ(*small.error().text(), "GPU buffer capacity 1 < image size 2");
    // An empty image is refused even when the capacity would be large enough.
    EXPECT_FALSE(pg::pack_rgba(bytes_image(rd::DynamicTag::ImageLuma8, 0, 0, {}), 8));
}

TEST(GpuArena, InputsSharedByObjectArePlacedOnceForTheBatch) {
    // mask and equal_pixels hold the same bytes but are different objects. once is used in a
    // single entry only.
    const auto mask = pixels(4, 4, 1), equal_pixels = pixels(4, 4, 1), once = pixels(4, 4, 2);
    // Each entry pairs one op's operand (first slot) with its mask (second slot). The mask object
    // appears in entries 0, 2 and 4.
    const std::vector<pg::AuxiliaryImages> aux = {
        {nullptr, mask}, {nullptr, equal_pixels}, {once, mask}, {nullptr, nullptr}, {nullptr, mask}};
    // tables[0] and tables[2] are equal in content. tables[3] is used once, and the empty tables
    // add nothing.
    const std::vector<std::vector<std::uint32_t>> tables = {std::vector<std::uint32_t>(256, 7),
                                                            {},
                                                            std::vector<std::uint32_t>(256, 7),
                                                            std::vector<std::uint32_t>(256, 8),
                                                            {}};
    // The last argument is the packing capacity in texels, as in pack_rgba. A capacity of 8 cannot
    // hold a 4 × 4 image, which is why the final check fails.
    auto cache = pg::build_auxiliary_cache(aux, tables, 64);
    ASSERT_TRUE(cache);
    // Only the mask object used three times is batch-wide; the equal copy and the
    // operand used once stay with their chunks.
    EXPECT_EQ(cache->image3_ranges.size(), 1u);
    ASSERT_TRUE(cache->image3_ranges.contains(mask.get()));
    EXPECT_EQ(cache->image3_ranges.at(mask.get()), (std::pair<std::uint64_t, std::uint64_t>{0, 256}));
    EXPECT_TRUE(cache->image2_ranges.empty());
    EXPECT_EQ(cache->image3_words.size(), 64u);
    // The mask's Luma byte 1 is copied into R, G and B, and its alpha is opaque.
    EXPECT_EQ(cache->image3_words[0], 0xff010101u);
    // Tables are shared by content: the one used twice is batch-wide.
    EXPECT_EQ(cache->table_ranges.size(), 1u);
    ASSERT_TRUE(cache->table_ranges.contains(tables[0]));
    // The 256 shared table words occupy 1024 bytes starting at byte 0.
    EXPECT_EQ(cache->table_ranges.at(tables[0]), (std::pair<std::uint64_t, std::uint64_t>{0, 1024}));
    EXPECT_EQ(cache->table_words.size(), 256u);
    // A packing error ends the batch.
    EXPECT_FALSE(pg::build_auxiliary_cache(aux, tables, 8));
}

}  // namespace
