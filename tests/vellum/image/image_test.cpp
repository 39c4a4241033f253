// The image object: states, clones, shared cells and answers given without pixels.
#include "vellum/image.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;
using vellum::image::Bytes;
using vellum::image::Image;
using vellum::image::Size;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;

// Dereferences the result of new_ unchecked, so the mode and size passed in must be ones it
// accepts; the fill value is 0.
Image make(std::string_view mode, std::uint32_t w = 10, std::uint32_t h = 10) { return *Image::new_(mode, w, h, 0); }

// When no header is given the record holds a default ImageInfo. The bytes move into a shared
// EncodedBytes, so copies of the image share one record.
Image source(std::optional<ImageInfo> info, Bytes bytes, std::optional<ImageFormat> format) {
    Image::Source s;
    s.info = info;
    s.source = std::make_shared<const vellum::image::SourceRecord>(
        info.value_or(ImageInfo{}), std::make_shared<const vellum::image::EncodedBytes>(std::move(bytes)));
    s.format = format;
    return Image(std::move(s));
}

ImageInfo header(ImageMode mode, std::uint32_t w, std::uint32_t h) {
    ImageInfo info;
    info.mode = mode;
    info.width = w;
    info.height = h;
    return info;
}

// Eight threads race on one cell. The initializer runs once, and every thread receives the error
// it stored.
TEST(ImageOnceCell, FillsOnceAndHandsOutTheStoredError) {
    vellum::image::Cell<int> cell;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            auto r = cell.get_or_init([&]() -> std::expected<int, vellum::error::VlmError> {
                ++runs;
                return std::unexpected(vellum::error::VlmError::io_error("broken"));
            });
            EXPECT_EQ(r.error().to_string(), "broken");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(cell.is_filled());
    // A later call with an initializer that would succeed still gets the stored error and runs
    // nothing, so a failed fill is final.
    auto again = cell.get_or_init([&]() -> std::expected<int, vellum::error::VlmError> {
        ++runs;
        return 1;
    });
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(runs.load(), 1);
}

TEST(ImageObject, MaterializedAnswers) {
    const Image img = make("CMYK", 3, 2);
    EXPECT_EQ(img.mode(), "CMYK");
    EXPECT_EQ(img.explicit_mode(), "CMYK");
    EXPECT_EQ(img.size(), (Size{3, 2}));
    EXPECT_EQ(img.palette(), std::nullopt);
    EXPECT_EQ(img.format_name(), std::nullopt);
    EXPECT_EQ(img.getexif(), Bytes{});
    EXPECT_EQ(img.exif_metadata(), std::nullopt);
    // The held 16-bit grey layout alone gives the mode "I;16" and the codec mode L16.
    const Image plain = Image::from_dynamic(vellum::raster::dynamic::ImageLuma16(2, 2));
    EXPECT_EQ(plain.mode(), "I;16");
    EXPECT_EQ(plain.get_if<Image::Materialized>()->codec_mode, ImageMode::L16);
    // The tag passed in does not change the answer, which follows the pixels actually held.
    EXPECT_EQ(plain.mode_from_materialized(vellum::raster::dynamic::DynamicTag::ImageRgb8), "I;16");
}

TEST(ImageObject, CloneSharesHandlesAndCopyDropsTheFormat) {
    Image::Materialized m;
    m.pixels = std::make_shared<const vellum::raster::dynamic::DynamicImage>(vellum::raster::dynamic::ImageRgb8(2, 2));
    m.codec_mode = ImageMode::Rgb8;
    m.format = ImageFormat::Png;
    m.exif = Bytes{1, 2};
    const Image png(std::move(m));
    const Image c = png.clone();
    // clone shares the pixel handle rather than duplicating the pixels.
    EXPECT_EQ(c.get_if<Image::Materialized>()->pixels.get(), png.get_if<Image::Materialized>()->pixels.get());
    EXPECT_EQ(c.format_name(), "PNG");
    // copy loses the format name but keeps the EXIF bytes.
    const Image cp = png.copy();
    EXPECT_EQ(cp.format_name(), std::nullopt);
    EXPECT_EQ(png.format_name(), "PNG");
    EXPECT_EQ(cp.getexif(), (Bytes{1, 2}));

    // push_op turns the image into a Pipeline state. Its clone shares the result, size and mode
    // cells, the base, and the head of the op list, so an evaluation by one is seen by both.
    const Image pipe = png.push_op(PipelineOp::Flip{});
    const Image pc = pipe.clone();
    const auto& a = *pipe.get_if<Image::Pipeline>();
    const auto& b = *pc.get_if<Image::Pipeline>();
    EXPECT_EQ(a.result.get(), b.result.get());
    EXPECT_EQ(a.size_cell.get(), b.size_cell.get());
    EXPECT_EQ(a.mode_cell.get(), b.mode_cell.get());
    EXPECT_EQ(a.base.get(), b.base.get());
    EXPECT_EQ(a.ops.head.get(), b.ops.head.get());
    // A pipeline answers header and EXIF questions for its innermost base.
    EXPECT_EQ(pipe.getexif(), (Bytes{1, 2}));
    EXPECT_EQ(pipe.format_name(), std::nullopt);
}

// The header answers size, mode and format, so the decode cell stays empty; an Rgba16 header
// reports "RGBA" and no explicit mode.
TEST(ImageObject, SourceWithHeaderAnswersWithoutDecoding) {
    ImageInfo info = header(ImageMode::Rgba16, 640, 480);
    const Image img = source(info, Bytes{1, 2, 3}, ImageFormat::Png);
    EXPECT_EQ(img.size(), (Size{640, 480}));
    EXPECT_EQ(img.mode(), "RGBA");
    EXPECT_EQ(img.explicit_mode(), std::nullopt);
    EXPECT_EQ(img.format_name(), "PNG");
    EXPECT_EQ(img.image_info(), info);
    EXPECT_FALSE(img.get_if<Image::Source>()->decoded->is_filled());
    // Predictions over it stay without decoding too.
    const Image r = img.push_op(PipelineOp::Reduce{.x_factor = 3, .y_factor = 0});
    EXPECT_EQ(r.size(), (Size{214, 480}));
    EXPECT_EQ(r.mode(), "RGBA");
    EXPECT_EQ(r.image_info(), info);
    EXPECT_FALSE(img.get_if<Image::Source>()->decoded->is_filled());
    EXPECT_FALSE(r.get_if<Image::Pipeline>()->result->is_filled());
}

// With no header, size() must decode, so the test only requires that every answer agrees with the
// decode, whether it succeeds or fails.
TEST(ImageObject, SourceWithoutHeaderAsksForPixelsOnceForAllCopies) {
    const Image img = source(std::nullopt, Bytes{0xFF, 0xD8}, std::nullopt);
    const Image copy = img.copy();
    auto size = img.size();
    const auto& cell = *img.get_if<Image::Source>()->decoded;
    ASSERT_TRUE(cell.is_filled());
    // The copy shares the cell, so it gets the same answer without asking again.
    EXPECT_EQ(copy.get_if<Image::Source>()->decoded.get(), &cell);
    auto px = copy.materialized_shared();
    // Success or failure must match between the size and the pixels fetched through the copy.
    ASSERT_EQ(size.has_value(), px.has_value());
    if (!px) {
        EXPECT_EQ(size.error(), px.error());
        EXPECT_EQ(copy.mode().error(), px.error());
        // A pipeline over it reports the same failure for size and mode.
        const Image pipe = copy.push_op(PipelineOp::Flip{});
        EXPECT_EQ(pipe.size().error(), px.error());
        EXPECT_EQ(pipe.mode().error(), px.error());
    } else {
        EXPECT_EQ(*size, (*px)->dimensions());
    }
}

// A 4x4 RGB header over a JPEG cut off inside its frame header: the header still answers size and
// mode, but decoding fails.
TEST(ImageObject, FailingDecodeIsReportedToEveryCopy) {
    const Image img = source(header(ImageMode::Rgb8, 4, 4), Bytes{0xFF, 0xD8, 0xFF, 0xC0}, ImageFormat::Jpeg);
    const Image before = img.copy();
    EXPECT_EQ(img.size(), (Size{4, 4}));  // the header answers
    EXPECT_EQ(img.mode(), "RGB");
    const auto px = img.materialized_shared();
    ASSERT_FALSE(px.has_value());
    const Image after = img.clone();
    // A copy made before the decode shares the same cell, so the failure reaches it without a
    // second attempt.
    EXPECT_EQ(before.get_if<Image::Source>()->decoded.get(), img.get_if<Image::Source>()->decoded.get());
    EXPECT_EQ(before.materialized_shared().error(), px.error());
    EXPECT_EQ(after.materialized_shared().error(), px.error());
    EXPECT_EQ(img.tobytes().error(), px.error());
    EXPECT_EQ(after.tobytes_unpacked().error(), px.error());
}

// Resize to 10x20, then transpose method 2 swaps the sides to 20x10. A 45-degree expanding
// rotation of 100x100 gives 100·√2 ≈ 141.4, reported as 142. A vertical reduce by 3 turns 10 into
// 4.
TEST(ImageObject, PredictionsWithoutEvaluation) {
    const Image base = make("RGB", 100, 100);
    const Image t = base.push_op(PipelineOp::Resize{.width = 10, .height = 20})
                        .push_op(PipelineOp::Transpose{.method = 2});
    EXPECT_EQ(t.size(), (Size{20, 10}));
    const Image rot = base.push_op(PipelineOp::Rotate{.expand = true, .angle = 45.0});
    EXPECT_EQ(rot.size(), (Size{142, 142}));
    const Image red = make("L", 10, 10).push_op(PipelineOp::Reduce{.x_factor = 0, .y_factor = 3});
    EXPECT_EQ(red.size(), (Size{10, 4}));
    for (const Image* img : {&t, &rot, &red}) EXPECT_FALSE(img->get_if<Image::Pipeline>()->result->is_filled());

    // Invert keeps the mode LA set by Convert. PutAlpha with an L source after Grayscale also
    // gives LA, and Flip keeps YCbCr, all without evaluating.
    const Image conv = base.push_op(PipelineOp::Convert{.mode = ConvertMode::LA}).push_op(PipelineOp::Invert{});
    EXPECT_EQ(conv.mode(), "LA");
    const Image grey = base.push_op(PipelineOp::Grayscale{}).push_op(PipelineOp::PutAlpha{.source_mode = PixelMode::L});
    EXPECT_EQ(grey.mode(), "LA");
    const Image keep = make("YCbCr").push_op(PipelineOp::Flip{});
    EXPECT_EQ(keep.mode(), "YCbCr");
    EXPECT_FALSE(conv.get_if<Image::Pipeline>()->result->is_filled());
    EXPECT_FALSE(grey.get_if<Image::Pipeline>()->result->is_filled());
}

// A negative border, a 6-pixel crop of both sides of a 10-pixel image, and a crop with x1 below x0
// each leave the size prediction filled with an empty "unknown" value, so size() falls back to
// running the pipeline.
TEST(ImageObject, UnknownPredictionsFallBackToEvaluation) {
    const Image base = make("RGB", 10, 10);
    for (const PipelineOp& op : {PipelineOp(PipelineOp::Expand{.border = -1}),
                                 PipelineOp(PipelineOp::CropBorder{.border = 6}),
                                 PipelineOp(PipelineOp::Crop{.x0 = 5, .y0 = 0, .x1 = 2, .y1 = 3})}) {
        const Image img = base.push_op(op);
        const auto size = img.size();
        const auto& p = *img.get_if<Image::Pipeline>();
        ASSERT_TRUE(p.size_cell->is_filled());
        EXPECT_FALSE(p.size_cell->get()->value().has_value()) << op.key();  // "unknown"
        ASSERT_TRUE(p.result->is_filled()) << op.key();                     // so it evaluated
        const auto px = img.materialized_shared();
        ASSERT_EQ(size.has_value(), px.has_value());
        if (size) EXPECT_EQ(*size, (*px)->dimensions());
        else EXPECT_EQ(size.error(), px.error());
    }
    // The mode after Transform cannot be predicted, so mode() evaluates; the size is still
    // predicted as 2x2.
    const Image unknown_mode = base.push_op(PipelineOp::Transform{.width = 2, .height = 2});
    const auto mode = unknown_mode.mode();
    EXPECT_TRUE(unknown_mode.get_if<Image::Pipeline>()->result->is_filled());
    EXPECT_EQ(unknown_mode.size(), (Size{2, 2}));  // the size is still predicted
    (void)mode;
}

TEST(ImageObject, PaletteAnswersByState) {
    ImageInfo info = header(ImageMode::P8, 4, 4);
    // Nine RGB bytes give three palette entries; the alpha list covers only the first two entries.
    info.palette = pictor::types::ImagePalette{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 255}};
    const Image src = source(info, Bytes{}, ImageFormat::Gif);
    EXPECT_EQ(src.mode(), "P");
    EXPECT_EQ(src.palette(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(src.palette_alpha(), (Bytes{0, 255}));
    EXPECT_EQ(src.extract_palette(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(src.is_palette_route());

    // An indexed image padded to 768 bytes hands on the header's 9-byte palette...
    Image::Indexed ix;
    // Four-by-four grey indices hold the palette positions.
    ix.indices = vellum::raster::dynamic::ImageLuma8(4, 4);
    ix.info = info;
    Bytes padded = info.palette->rgb;
    // Pads the nine palette bytes with zeros up to 768 bytes.
    padded.resize(768, 0);
    ix.palette = padded;
    const Image indexed(ix);
    EXPECT_EQ(indexed.mode(), "P");
    EXPECT_EQ(indexed.palette()->size(), 768u);
    EXPECT_EQ(indexed.extract_palette(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(indexed.push_op(PipelineOp::Flip{}).get_if<Image::Pipeline>()->palette,
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // ...but not when a padding byte is set.
    ix.palette->back() = 1;
    // With a nonzero final byte the padding is no longer all zeros, so all 768 bytes are returned.
    EXPECT_EQ(Image(ix).extract_palette()->size(), 768u);
}

TEST(ImageObject, ExifOfSources) {
    // The APP1 length of 0x0A leaves an eight-byte payload: the EXIF header plus "II".
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x0A, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0xFF, 0xD9};
    const Image j = source(header(ImageMode::Rgb8, 1, 1), jpeg, ImageFormat::Jpeg);
    EXPECT_EQ(j.getexif(), (Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}));
    EXPECT_EQ(j.push_op(PipelineOp::Flip{}).push_op(PipelineOp::Mirror{}).getexif(),
              (Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}));
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // For a TIFF source the whole 8-byte file comes back as the EXIF block.
    EXPECT_EQ(source(header(ImageMode::Rgb8, 1, 1), tiff, ImageFormat::Tiff).getexif(), tiff);
    // The same JPEG bytes labelled PNG give no EXIF, so the format decides which scanner runs.
    EXPECT_EQ(source(header(ImageMode::Rgb8, 1, 1), jpeg, ImageFormat::Png).exif_metadata(), std::nullopt);
}

TEST(ImageObject, AssignmentReplacesTheState) {
    Image a = make("L", 2, 2);
    const Image b = make("RGB", 3, 3).push_op(PipelineOp::Flip{});
    // Assignment replaces the whole state, turning a Materialized image into a Pipeline and then
    // back into a Materialized one.
    a = b;
    EXPECT_TRUE(a.holds<Image::Pipeline>());
    EXPECT_EQ(a.size(), (Size{3, 3}));
    a = make("LA", 1, 1);
    EXPECT_EQ(a.mode(), "LA");
}

}  // namespace
