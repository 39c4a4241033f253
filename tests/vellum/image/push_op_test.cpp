// Image::push_op: the mode, palette and sharing of the new pipeline image.
#include <gtest/gtest.h>

#include "vellum/image.hpp"
#include "vellum/image/palette_ops.hpp"

namespace {

using vellum::image::Bytes;
using vellum::image::Image;
using vellum::image::ImageRef;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;

Image make_small(std::string_view mode, std::uint32_t w = 4, std::uint32_t h = 4, std::uint32_t fill = 0) {
    return *Image::new_(mode, w, h, fill);
}

// A "P" image whose palette holds two colours and whose palette alpha holds one entry.
Image palette_image() {
    Image::Indexed ix;
    ix.indices = vellum::raster::dynamic::ImageLuma8(4, 4);
    ix.palette = Bytes{1, 2, 3, 4, 5, 6};
    ix.palette_alpha = Bytes{128};
    return Image(std::move(ix));
}

const Image::Pipeline& pipe(const Image& img) {
    const auto* p = img.get_if<Image::Pipeline>();
    EXPECT_NE(p, nullptr);
    return *p;
}

TEST(PushOp, OnAMaterializedImageStartsAPipeline) {
    const Image rgb = make_small("HSV");
    const Image out = rgb.push_op(PipelineOp::Invert{});
    const auto& p = pipe(out);
    EXPECT_EQ(p.explicit_mode, "HSV");  // carried over off the palette route
    EXPECT_EQ(p.ops.len(), 1u);
    EXPECT_TRUE(p.base->holds<Image::Materialized>());
    EXPECT_EQ(p.format, std::nullopt);
    EXPECT_EQ(p.locked_backend, std::nullopt);
    EXPECT_EQ(pipe(rgb.push_op(PipelineOp::Convert{.mode = ConvertMode::L})).explicit_mode, std::nullopt);
    EXPECT_EQ(pipe(rgb.push_op(PipelineOp::Grayscale{})).explicit_mode, std::nullopt);
    EXPECT_EQ(pipe(rgb.push_op(PipelineOp::Constant{})).explicit_mode, std::nullopt);
    EXPECT_EQ(pipe(rgb.push_op(PipelineOp::ExtractBand{})).explicit_mode, std::nullopt);
}

TEST(PushOp, OffRouteAppendsToTheSameBaseAndSharesOlderNodes) {
    const Image first = make_small("RGB").push_op(PipelineOp::Resize{.width = 2, .height = 2});
    const Image a = first.push_op(PipelineOp::Flip{});
    const Image b = first.push_op(PipelineOp::Mirror{});
    EXPECT_EQ(pipe(a).base.get(), pipe(first).base.get());
    EXPECT_EQ(pipe(a).ops.head->parent.get(), pipe(first).ops.head.get());
    EXPECT_EQ(pipe(b).ops.head->parent.get(), pipe(first).ops.head.get());
    EXPECT_NE(pipe(a).ops.head.get(), pipe(b).ops.head.get());
    EXPECT_EQ(pipe(a).ops.len(), 2u);
    // Fresh cells: nothing is shared with the parent pipeline.
    EXPECT_NE(pipe(a).result.get(), pipe(first).result.get());
    EXPECT_NE(pipe(a).size_cell.get(), pipe(first).size_cell.get());
    const auto ops = pipe(a).ops.flattened();
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[0].kind(), vellum::pipeline::OpKind::Resize);
    EXPECT_EQ((*ops)[1].kind(), vellum::pipeline::OpKind::Flip);
}

TEST(PushOp, NodesKeepOneSmallPredictionEachNotCopiesOfOlderOperations) {
    Image img = make_small("RGB");
    constexpr int N = 2000;
    for (int i = 0; i < N; ++i) {
        img = img.push_op(PipelineOp::Transpose{.method = static_cast<std::uint8_t>(i % 7)});
        (void)img.size();  // each step asks, as a loop reading `size` does
    }
    // Every node holds its own size prediction, filled from its parent's.
    std::size_t memos = 0;
    for (const auto* n = pipe(img).ops.head.get(); n != nullptr && !n->op.is_root(); n = n->parent.get()) {
        const auto* m = n->size_memo().get();
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->has_value());
        ++memos;
    }
    EXPECT_EQ(memos, static_cast<std::size_t>(N));
    // Flattening builds a new array each time rather than keeping one per node.
    EXPECT_NE(pipe(img).ops.flattened().get(), pipe(img).ops.flattened().get());
}

TEST(PushOp, PrefixOfAnEvaluatedModeKeepingPipeline) {
    const Image resized = make_small("RGB").push_op(PipelineOp::Resize{.width = 2, .height = 2});
    const auto& rp = pipe(resized);
    // Not evaluated yet: nothing to reuse.
    EXPECT_EQ(pipe(resized.push_op(PipelineOp::Invert{})).ops.prefix, nullptr);
    (void)resized.materialized_shared();  // fills the result cell (value or error)
    ASSERT_TRUE(rp.result->is_filled());
    const Image inverted = resized.push_op(PipelineOp::Invert{});
    EXPECT_EQ(pipe(inverted).ops.prefix.get(), rp.result.get());
    EXPECT_EQ(pipe(inverted).ops.prefix_len, 1u);
    // A mode-changing operation records none.
    EXPECT_EQ(pipe(resized.push_op(PipelineOp::Convert{.mode = ConvertMode::L})).ops.prefix, nullptr);
    // The prefix is carried to later mode-keeping pushes that cannot improve on it.
    const Image again = inverted.push_op(PipelineOp::Flip{});
    EXPECT_EQ(pipe(again).ops.prefix.get(), rp.result.get());
    EXPECT_EQ(pipe(again).ops.prefix_len, 1u);
    // Once the list holds a mode-changing operation, no prefix applies.
    const Image converted = resized.push_op(PipelineOp::Convert{.mode = ConvertMode::RGB});
    (void)converted.materialized_shared();
    EXPECT_EQ(pipe(converted.push_op(PipelineOp::Flip{})).ops.prefix, nullptr);
}

TEST(PushOp, OnAnIndexedImage) {
    const Image p = palette_image();
    // A safe kind keeps "P" and copies palette and palette alpha, over a new base.
    const Image t = p.push_op(PipelineOp::Transpose{.method = 2});
    EXPECT_EQ(pipe(t).explicit_mode, "P");
    EXPECT_EQ(pipe(t).palette, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(pipe(t).palette_alpha, Bytes{128});
    EXPECT_TRUE(pipe(t).base->holds<Image::Indexed>());
    EXPECT_EQ(t.mode(), "P");
    // Equalize needs colours: no explicit mode, no palette.
    const Image e = p.push_op(PipelineOp::Equalize{});
    EXPECT_EQ(pipe(e).explicit_mode, std::nullopt);
    EXPECT_EQ(pipe(e).palette, std::nullopt);
    EXPECT_EQ(pipe(e).palette_alpha, std::nullopt);
    // A channel operation keeps "P" with an empty palette.
    const Image added = p.push_op(PipelineOp::Add{.other = std::make_shared<const Image>(p)});
    EXPECT_EQ(pipe(added).explicit_mode, "P");
    EXPECT_EQ(pipe(added).palette, Bytes{});
    EXPECT_EQ(pipe(added).palette_alpha, std::nullopt);
    // PutAlpha from a "P" source gives "PA".
    const Image pa = p.push_op(PipelineOp::PutAlpha{.alpha = 9, .source_mode = PixelMode::P});
    EXPECT_EQ(pipe(pa).explicit_mode, "PA");
    EXPECT_EQ(pa.mode(), "PA");
    // Merge and ExtractBand: no mode and no palette even though safe.
    const Image band = p.push_op(PipelineOp::ExtractBand{});
    EXPECT_EQ(pipe(band).explicit_mode, std::nullopt);
    EXPECT_EQ(pipe(band).palette, std::nullopt);
}

TEST(PushOp, OnAPalettePipeline) {
    // A "P" pipeline keeps appending while operations are safe...
    const Image p1 = palette_image().push_op(PipelineOp::Flip{});
    const Image p2 = p1.push_op(PipelineOp::Resize{.filter = 0, .width = 8, .height = 8});
    EXPECT_EQ(pipe(p2).base.get(), pipe(p1).base.get());
    EXPECT_EQ(pipe(p2).ops.len(), 2u);
    EXPECT_EQ(pipe(p2).explicit_mode, "P");
    EXPECT_EQ(pipe(p2).palette, (Bytes{1, 2, 3, 4, 5, 6}));
    // ...and starts over on itself for an unsafe one.
    const Image blurred = p2.push_op(PipelineOp::Resize{.filter = 2, .width = 8, .height = 8});
    EXPECT_EQ(pipe(blurred).ops.len(), 1u);
    EXPECT_TRUE(pipe(blurred).base->holds<Image::Pipeline>());
    EXPECT_EQ(pipe(*pipe(blurred).base).ops.len(), 2u);
    EXPECT_EQ(pipe(blurred).explicit_mode, std::nullopt);
    // Geometric kinds are safe on "P" images though they fail the operation rules.
    const Image contained = p2.push_op(PipelineOp::Contain{.filter = 3, .width = 2, .height = 2});
    EXPECT_EQ(pipe(contained).explicit_mode, "P");
    EXPECT_EQ(pipe(contained).ops.len(), 3u);
    // A "PA" pipeline nests a new base for every operation.
    const Image pa = p2.push_op(PipelineOp::PutAlpha{.alpha = 1, .source_mode = PixelMode::P});
    EXPECT_EQ(pipe(pa).ops.len(), 1u);  // single-P cut
    const Image pa2 = pa.push_op(PipelineOp::PutPixel{.flag = 1, .x = 0, .y = 0, .value = 3});
    EXPECT_EQ(pipe(pa2).explicit_mode, "PA");
    EXPECT_EQ(pipe(pa2).ops.len(), 1u);
    EXPECT_EQ(pipe(*pipe(pa2).base).result.get(), pipe(pa).result.get());  // a clone of it
    // PutPixel without the palette flag on "PA" is still safe for "PA" images.
    EXPECT_EQ(pipe(pa.push_op(PipelineOp::PutPixel{.flag = 0})).explicit_mode, "PA");
    // Filters are safe on "PA" but not on "P".
    EXPECT_EQ(pipe(pa.push_op(PipelineOp::Filter3x3{})).explicit_mode, "PA");
    EXPECT_EQ(pipe(p2.push_op(PipelineOp::Filter3x3{})).explicit_mode, std::nullopt);
}

TEST(PushOp, PaletteSafety) {
    const Image p = palette_image();
    const Image rgb = make_small("RGB");
    const Image pa_mat = make_small("PA");
    auto ref = [](const Image& i) { return std::make_shared<const Image>(i); };
    struct Case {
        PipelineOp op;
        bool on_p;
        bool on_pa;
    };
    const Case cases[] = {
        {PipelineOp::Resize{.filter = 0}, true, true},
        {PipelineOp::Resize{.filter = 1}, false, false},
        {PipelineOp::Thumbnail{.filter = 0}, true, true},
        {PipelineOp::Rotate{.fill = std::nullopt}, true, true},
        {PipelineOp::Rotate{.fill = 0xFF}, true, true},  // image rule for Rotate
        {PipelineOp::Transform{.method = 0, .filter = 0, .palette_fill = true}, true, true},
        {PipelineOp::Transform{.method = 1}, true, true},
        {PipelineOp::PutPixel{.flag = 1}, true, true},
        {PipelineOp::PutPixel{.flag = 0}, false, true},
        {PipelineOp::PutData{.source_mode = PixelMode::PA}, true, true},
        {PipelineOp::PutData{.source_mode = PixelMode::RGB}, false, false},
        {PipelineOp::PutAlphaData{.source_mode = PixelMode::P}, true, true},
        {PipelineOp::CompositeModule{.other = ref(p)}, true, true},
        {PipelineOp::CompositeModule{.other = ref(rgb)}, false, false},
        {PipelineOp::Filter5x5{}, false, true},
        {PipelineOp::GaussianBlur{}, false, false},
        {PipelineOp::Fit{}, true, true},
        {PipelineOp::LogicalAnd{}, false, false},
        {PipelineOp::Multiply{}, true, true},
        {PipelineOp::InvertChops{}, true, true},
        {PipelineOp::Convert{}, false, false},
        {PipelineOp::Equalize{}, false, false},
        {PipelineOp::RemapPalette{}, true, true},
        {PipelineOp::DrawEllipse{}, true, true},
        {PipelineOp::Paste{}, true, true},
        {PipelineOp::Brightness{}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.is_palette_safe_op_for_source(c.op), c.on_p) << c.op.key();
        EXPECT_EQ(pa_mat.is_palette_safe_op_for_source(c.op), c.on_pa) << c.op.key();
    }
    // An opened palette file is never safe for the kinds that need the image rule.
    Image::Source src;
    src.info = pictor::types::ImageInfo{};
    src.info->mode = pictor::types::ImageMode::P8;
    const Image source(std::move(src));
    EXPECT_TRUE(source.is_palette_route());
    EXPECT_FALSE(source.is_palette_safe_op_for_source(PipelineOp::Rotate{.fill = 1}));
    EXPECT_TRUE(source.is_palette_safe_op_for_source(PipelineOp::Crop{}));
    EXPECT_FALSE(rgb.is_palette_route());
}

TEST(PushOp, SourceImagesAndLocks) {
    Image::Source src;
    src.info = pictor::types::ImageInfo{};
    src.info->mode = pictor::types::ImageMode::P8;
    src.info->palette = pictor::types::ImagePalette{{9, 8, 7}, {}};
    src.format = pictor::types::ImageFormat::Gif;
    const Image source(std::move(src));
    const Image flipped = source.push_op(PipelineOp::Flip{});
    EXPECT_EQ(pipe(flipped).explicit_mode, "P");
    EXPECT_EQ(pipe(flipped).palette, (Bytes{9, 8, 7}));
    EXPECT_EQ(pipe(flipped).palette_alpha, Bytes{});
    EXPECT_EQ(flipped.source_format(), std::nullopt);
    EXPECT_EQ(pipe(flipped).base->source_format(), pictor::types::ImageFormat::Gif);

    // A lock is carried by every later push.
    Image::Pipeline locked = pipe(make_small("RGB").push_op(PipelineOp::Flip{}));
    locked.locked_backend = vellum::compute::Backend::Simd;
    const Image locked_img(std::move(locked));
    EXPECT_EQ(locked_img.push_op(PipelineOp::Mirror{}).locked_backend(), vellum::compute::Backend::Simd);
    // Also when a palette pipeline starts over on itself.
    Image::Pipeline pal = pipe(palette_image().push_op(PipelineOp::Flip{}));
    pal.locked_backend = vellum::compute::Backend::Cpu;
    const Image pal_img(std::move(pal));
    const Image cut = pal_img.push_op(PipelineOp::GaussianBlur{.radius = 1});
    EXPECT_EQ(pipe(cut).ops.len(), 1u);
    EXPECT_EQ(cut.locked_backend(), vellum::compute::Backend::Cpu);
}

}  // namespace

namespace {

// The bytes an image evaluates to.
Bytes evaluated(const Image& img) {
    auto px = img.materialized_shared();
    EXPECT_TRUE(px);
    if (!px) return {};
    const auto b = (*px)->as_bytes();
    return Bytes(b.begin(), b.end());
}

PipelineOp rect(std::int32_t x) {
    PipelineOp::DrawRectangle r;
    r.x0 = x, r.y0 = 0, r.x1 = x, r.y1 = 1;
    r.fill = 200;
    r.width = 1;
    return r;
}

TEST(PushOp, ReplacingReusesOnlyCellsNothingElseHoldsOrFilled) {
    // Alone and never asked: the new image takes the old one's cells.
    Image img = make_small("L").push_op(rect(0));
    const auto* cell = pipe(img).result.get();
    const auto* size = pipe(img).size_cell.get();
    img = std::move(img).push_op_replacing(rect(1));
    EXPECT_EQ(pipe(img).result.get(), cell);
    EXPECT_EQ(pipe(img).size_cell.get(), size);
    EXPECT_FALSE(pipe(img).result->is_filled());

    // A clone holds them: they stay with the clone, which still shows its own pixels.
    const Image before = img;
    img = std::move(img).push_op_replacing(rect(2));
    EXPECT_NE(pipe(img).result.get(), pipe(before).result.get());
    EXPECT_NE(pipe(img).size_cell.get(), pipe(before).size_cell.get());
    EXPECT_NE(pipe(img).mode_cell.get(), pipe(before).mode_cell.get());
    EXPECT_EQ(pipe(before).ops.len(), 2u);
    EXPECT_EQ(pipe(img).ops.len(), 3u);

    // Filled: a new, empty result cell, and the old pixels seed it as push_op's do.
    (void)img.size();
    const Bytes drawn3 = evaluated(img);
    const auto* filled = pipe(img).result.get();
    img = std::move(img).push_op_replacing(rect(3));
    EXPECT_NE(pipe(img).result.get(), filled);
    EXPECT_FALSE(pipe(img).result->is_filled());
    EXPECT_EQ(pipe(img).ops.prefix.get(), filled);
    EXPECT_EQ(pipe(img).ops.prefix_len, 3u);

    // The same pixels, mode and size as the images push_op builds.
    const Image plain = make_small("L").push_op(rect(0)).push_op(rect(1)).push_op(rect(2)).push_op(rect(3));
    EXPECT_EQ(evaluated(img), evaluated(plain));
    EXPECT_EQ(pipe(img).explicit_mode, pipe(plain).explicit_mode);
    EXPECT_EQ(img.mode(), plain.mode());
    EXPECT_EQ(img.size(), plain.size());
    EXPECT_NE(evaluated(before), drawn3);
}

TEST(PushOp, ReplacingOnThePaletteRouteMakesNewCells) {
    Image img = palette_image().push_op(rect(0));
    const auto* cell = pipe(img).result.get();
    const Image plain = img.push_op(rect(1));
    img = std::move(img).push_op_replacing(rect(1));
    EXPECT_NE(pipe(img).result.get(), cell);
    EXPECT_EQ(pipe(img).explicit_mode, pipe(plain).explicit_mode);
    EXPECT_EQ(pipe(img).palette, pipe(plain).palette);
    EXPECT_EQ(evaluated(img), evaluated(plain));
}

}  // namespace

namespace {

vellum::raster::dynamic::DynamicImage grey_ramp(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return *vellum::raster::dynamic::ImageLuma8::from_raw(w, h, std::move(bytes));
}

TEST(PushOp, AComputedPipelineStandsInForItsOperations) {
    // The next push starts on the computed pixels (shared, not copied), with the
    // mode the image reports, instead of running the list again.
    const Image grey = make_small("RGB", 4, 4, 0x102030).push_op(PipelineOp::Convert{.mode = ConvertMode::L});
    const auto computed = grey.materialized_shared();
    ASSERT_TRUE(computed);
    const Image flipped = grey.push_op(PipelineOp::Flip{});
    EXPECT_EQ(pipe(flipped).ops.len(), 1u);
    const auto* base = pipe(flipped).base->get_if<Image::Materialized>();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->pixels.get(), computed->get());
    EXPECT_EQ(flipped.mode(), "L");
    // Not computed yet: the operation joins the list.
    const Image lazy = make_small("RGB").push_op(PipelineOp::Convert{.mode = ConvertMode::L});
    EXPECT_EQ(pipe(lazy.push_op(PipelineOp::Flip{})).ops.len(), 2u);

    // A computed "P" pipeline stands in as its indices and palette.
    const Image p = palette_image().push_op(PipelineOp::Flip{});
    ASSERT_TRUE(p.materialized_shared());
    const Image mirrored = p.push_op(PipelineOp::Mirror{});
    const auto* ix = pipe(mirrored).base->get_if<Image::Indexed>();
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->palette, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ix->palette_alpha, Bytes{128});
    EXPECT_EQ(pipe(mirrored).explicit_mode, "P");

    // A list seeded by computed pixels keeps them when a mode-changing operation
    // follows: the new image starts on that list's image, which reads them.
    const Image resized = make_small("RGB").push_op(PipelineOp::Resize{.width = 2, .height = 2});
    ASSERT_TRUE(resized.materialized_shared());
    const Image seeded = resized.push_op(PipelineOp::Flip{});
    ASSERT_EQ(pipe(seeded).ops.prefix_len, 1u);
    const Image converted = seeded.push_op(PipelineOp::Convert{.mode = ConvertMode::L});
    EXPECT_EQ(pipe(converted).ops.len(), 1u);
    ASSERT_TRUE(pipe(converted).base->holds<Image::Pipeline>());
    EXPECT_EQ(pipe(*pipe(converted).base).ops.prefix.get(), pipe(resized).result.get());

    // A spread draws from the random generator: what follows it works on the
    // pixels the image showed, not on a second draw.
    const Image spread = Image::from_dynamic(grey_ramp(16, 8)).push_op(PipelineOp::EffectSpread{.distance = 3});
    const Bytes shown = evaluated(spread);
    const Image rgb = spread.push_op(PipelineOp::Convert{.mode = ConvertMode::RGB});
    const Image from_shown = Image::from_dynamic(*spread.materialized_shared().value()).push_op(
        PipelineOp::Convert{.mode = ConvertMode::RGB});
    EXPECT_EQ(evaluated(rgb), evaluated(from_shown));
    EXPECT_EQ(evaluated(spread), shown);
}

// A "PA" image of 4 x 1 pixels: indices 0..3, alphas 10, 20, 30, 40.
Image palette_alpha_image() {
    Image::Materialized m;
    m.explicit_mode = "PA";
    m.palette = Bytes{100, 101, 102, 110, 111, 112, 120, 121, 122, 130, 131, 132};
    m.pixels = std::make_shared<const vellum::raster::dynamic::DynamicImage>(
        *vellum::raster::dynamic::ImageLumaA8::from_raw(4, 1, {0, 10, 1, 20, 2, 30, 3, 40}));
    m.codec_mode = pictor::types::ImageMode::La8;
    return Image(std::move(m));
}

TEST(PushOp, AListOnAPaletteBaseKeepsHowItsOperationsRun) {
    // A band of a "PA" image is its index or alpha bytes only while every
    // operation runs on the indices: an inversion after it starts over on the band.
    const Image alpha = palette_alpha_image().push_op(PipelineOp::ExtractBand{.band = 1});
    const Image inverted = alpha.push_op(PipelineOp::Invert{});
    EXPECT_EQ(pipe(inverted).ops.len(), 1u);
    EXPECT_TRUE(pipe(inverted).base->holds<Image::Pipeline>());
    EXPECT_EQ(evaluated(inverted), (Bytes{245, 235, 225, 215}));
    EXPECT_EQ(evaluated(alpha), (Bytes{10, 20, 30, 40}));
    // An operation safe for the indices keeps the list.
    const Image flipped = palette_alpha_image().push_op(PipelineOp::ExtractBand{.band = 1}).push_op(PipelineOp::Flip{});
    EXPECT_EQ(pipe(flipped).ops.len(), 2u);
    EXPECT_EQ(evaluated(flipped), (Bytes{10, 20, 30, 40}));

    // "P" declared by a front end over a grey image's list (a palette remap):
    // that list runs on the grey bytes, so an operation reading indices starts over.
    Image remapped = make_small("L", 4, 4, 1).push_op(PipelineOp::RemapPalette{
        .dest_map = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 0})});
    remapped.get_if_mut<Image::Pipeline>()->explicit_mode = "P";
    remapped.get_if_mut<Image::Pipeline>()->palette = Bytes{9, 9, 9, 7, 7, 7};
    const Image composited = remapped.push_op(PipelineOp::CompositeModule{
        .other = std::make_shared<const Image>(palette_image()),
        .mask = std::make_shared<const Image>(make_small("L", 4, 4, 128))});
    EXPECT_EQ(pipe(composited).explicit_mode, "P");
    EXPECT_EQ(pipe(composited).ops.len(), 1u);
    EXPECT_EQ(pipe(composited).base->explicit_mode(), "P");

    // An opened palette file: a filled turn is safe for "P" pixels but not for the
    // undecoded file's, so it does not join a list that starts on the file.
    Image::Source src;
    src.info = pictor::types::ImageInfo{};
    src.info->mode = pictor::types::ImageMode::P8;
    src.info->palette = pictor::types::ImagePalette{{9, 8, 7}, {}};
    const Image cropped = Image(std::move(src)).push_op(PipelineOp::Crop{});
    const Image turned = cropped.push_op(PipelineOp::Rotate{.fill = 1});
    EXPECT_EQ(pipe(turned).ops.len(), 1u);
    EXPECT_EQ(pipe(turned).explicit_mode, "P");
}

// A paste of a paletteless "P" image of 4 x 1 pixels (indices 7 to 10) at the origin.
PipelineOp paste_indices() {
    Image::Indexed ix;
    ix.indices = *vellum::raster::dynamic::ImageLuma8::from_raw(4, 1, {7, 8, 9, 10});
    return PipelineOp::Paste{.width = 4, .height = 1, .source = std::make_shared<const Image>(Image(std::move(ix)))};
}

TEST(PushOp, APaletteListJoinsOnlyWhereItEndsInTheModeItReports) {
    // A band of a "PA" image runs as "L" from the band on, on the indices; a remap
    // declares "P" over it. A paste after the remap starts over on the remapped
    // image, so it pastes into "P" pixels: it copies the indices instead of
    // reading the pasted image's (empty) palette as for grey pixels.
    const std::vector<std::uint8_t> order{3, 2, 1, 0};
    for (const std::uint8_t band : {std::uint8_t{0}, std::uint8_t{1}}) {
        const Image remapped =
            *vellum::image::remap_palette_with_source(palette_alpha_image().push_op(PipelineOp::ExtractBand{band}),
                                                      order, std::nullopt);
        EXPECT_EQ(pipe(remapped).ops.len(), 2u);
        const Image pasted = remapped.push_op(paste_indices());
        EXPECT_EQ(pipe(pasted).ops.len(), 1u) << int(band);
        EXPECT_EQ(pipe(pasted).explicit_mode, "P");
        EXPECT_EQ(evaluated(pasted), (Bytes{7, 8, 9, 10})) << int(band);
    }
    // On a "P" base the remap keeps the mode the list runs in: the paste joins it.
    const Image remapped = *vellum::image::remap_palette_with_source(palette_image(), order, std::nullopt);
    const Image pasted = remapped.push_op(paste_indices());
    EXPECT_EQ(pipe(pasted).ops.len(), 2u);
    Bytes want(16, 3);  // index 0 moved to 3, the first row pasted over
    for (std::size_t i = 0; i < 4; ++i) want[i] = static_cast<std::uint8_t>(7 + i);
    EXPECT_EQ(evaluated(pasted), want);

    // Which operations leave the mode of index values as it is.
    const auto other = std::make_shared<const Image>(palette_image());
    const std::pair<PipelineOp, bool> cases[] = {
        {PipelineOp::Flip{}, true},
        {paste_indices(), true},
        {PipelineOp::RemapPalette{}, true},
        {PipelineOp::Transform{}, true},
        {PipelineOp::AlphaComposite{.other = other}, true},
        {PipelineOp::ExtractBand{}, false},
        {PipelineOp::Merge{}, false},
        {PipelineOp::CompositeModule{.other = other}, false},
        {PipelineOp::PutAlpha{.source_mode = PixelMode::P}, false},
        {PipelineOp::Convert{}, false},
    };
    for (const auto& [op, keeps] : cases) {
        EXPECT_EQ(vellum::image::keeps_index_mode(op), keeps) << op.key();
        const auto list = vellum::image::PipelineOps::empty().append(PipelineOp::Flip{}).append(op);
        EXPECT_EQ(list.keeps_index_mode(), keeps) << op.key();
        EXPECT_EQ(list.append(PipelineOp::Flip{}).keeps_index_mode(), keeps) << op.key();
    }
}

TEST(PushOp, AlphaKeepsOnlyAModeItsResultCanBe) {
    const auto with_alpha = [](const Image& img, PixelMode code) {
        return pipe(img.push_op(PipelineOp::PutAlpha{.alpha = 84, .source_mode = code})).explicit_mode;
    };
    EXPECT_EQ(with_alpha(make_small("RGBa"), PixelMode::RGBA), "RGBa");
    EXPECT_EQ(with_alpha(make_small("RGBX"), PixelMode::RGBA), "RGBX");
    EXPECT_EQ(with_alpha(make_small("RGBA"), PixelMode::RGBA), std::nullopt);
    EXPECT_EQ(with_alpha(make_small("CMYK"), PixelMode::CMYK), std::nullopt);
    EXPECT_EQ(with_alpha(palette_image(), PixelMode::P), "PA");
    // An explicit "RGB" or "L" (a front end states the mode it makes) gains a
    // band: the layout names the result.
    const Image rgb = Image::from_dynamic(make_small("RGB").materialized_shared().value()->clone(), "RGB");
    EXPECT_EQ(with_alpha(rgb, PixelMode::RGB), std::nullopt);
    EXPECT_EQ(rgb.push_op(PipelineOp::PutAlpha{.alpha = 1, .source_mode = PixelMode::RGB}).mode(), "RGBA");
    const Image grey = Image::from_dynamic(grey_ramp(2, 2), "L");
    EXPECT_EQ(grey.push_op(PipelineOp::PutAlpha{.alpha = 1, .source_mode = PixelMode::L}).mode(), "LA");
}

}  // namespace
