#include "vellum/image/open_source.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>

#include "test_kernels.hpp"
#include "vellum/format.hpp"

namespace {

using namespace test_kernels;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using vellum::image::Image;
using vellum::raster::dynamic::ImageLuma16;

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VELLUM_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Names = std::optional<std::vector<std::string>>;

class OpenSource : public EngineTest {};

TEST_F(OpenSource, FormatNames) {
    const std::pair<const char*, ImageFormat> ok[] = {
        {"jpg", ImageFormat::Jpeg}, {"JFIF", ImageFormat::Jpeg}, {"Jpe", ImageFormat::Jpeg},
        {"apng", ImageFormat::Png}, {"GIF", ImageFormat::Gif},   {"bmp", ImageFormat::Bmp},
        {"WebP", ImageFormat::WebP}, {"tif", ImageFormat::Tiff}, {"cur", ImageFormat::Ico},
        {"avifs", ImageFormat::Avif},
    };
    for (const auto& [name, fmt] : ok) EXPECT_EQ(vellum::format::parse_format_str(name), fmt) << name;
    for (const char* bad : {"xyz", "jpeg ", "", "pn"}) {
        auto r = vellum::format::parse_format_str(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), VlmError::unknown_format(std::string("Unsupported format: ") + bad));
    }
    EXPECT_EQ(vellum::format::parse_format_str("xyz").error().to_string(), "unknown format: Unsupported format: xyz");
}

TEST_F(OpenSource, FormatsListDecidesWhichFilesOpen) {
    const auto jpeg = fixture("formats/gray.jpg");
    ASSERT_FALSE(jpeg.empty());
    auto opened = vellum::image::open_bytes_with_formats(jpeg, Names{{"Jpg"}});
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_TRUE(opened->holds<Image::Source>());
    EXPECT_EQ(opened->source_format(), ImageFormat::Jpeg);
    EXPECT_EQ(opened->size(), (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
    EXPECT_TRUE(vellum::image::open_bytes_with_formats(jpeg, std::nullopt));

    const VlmError memory = VlmError::unidentified_image_error("memory");
    EXPECT_EQ(vellum::image::open_bytes_with_formats(jpeg, Names{{"PNG"}}).error(), memory);
    EXPECT_EQ(vellum::image::open_bytes_with_formats(jpeg, Names{std::vector<std::string>{}}).error(), memory);
    EXPECT_EQ(vellum::image::open_bytes_with_formats(jpeg, Names{{"PNG", "xyz"}}).error(),
              VlmError::unknown_format("Unsupported format: xyz"));
    EXPECT_EQ(vellum::image::open_bytes_with_formats({1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt).error(), memory);
    EXPECT_EQ(vellum::image::open_bytes_with_formats({}, std::nullopt).error(), memory);
}

TEST_F(OpenSource, DecodedOnceAndPixelsMatchTheFile) {
    const auto bmp = fixture("bmp/rgb_24.bmp");
    auto img = vellum::image::open_bytes_with_formats(bmp, Names{{"bmp"}});
    ASSERT_TRUE(img) << img.error().to_string();
    auto px = img->materialized_shared();
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_EQ((*px)->tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ((*px)->dimensions(), img->size().value());
    // A copy shares the decoded cell: the same pixels, not a second decode.
    EXPECT_EQ(img->clone().materialized_shared()->get(), px->get());
}

TEST_F(OpenSource, DecodedPixelsAreHeldOnceAndAnotherCellDecodesAgain) {
    for (const char* name : {"bmp/rgb_24.bmp", "formats/rgb.tif"}) {
        auto img = vellum::image::open_bytes_with_formats(fixture(name), std::nullopt);
        ASSERT_TRUE(img) << name;
        auto px = img->materialized_shared();
        ASSERT_TRUE(px) << name;
        // The record keeps the decoding's outcome, not a second copy of its pixels.
        const auto& src = *img->get_if<Image::Source>();
        const auto* stored = src.source->decoded.get();
        ASSERT_NE(stored, nullptr);
        ASSERT_TRUE(stored->has_value()) << name;
        EXPECT_TRUE((**stored)->pixels.empty()) << name;
        // A fresh pixel cell over the same record decodes once more, to the same pixels.
        Image::Source again = src;
        again.decoded = vellum::image::new_result_cell();
        auto second = Image(std::move(again)).materialized_shared();
        ASSERT_TRUE(second) << name;
        EXPECT_NE(second->get(), px->get());
        EXPECT_EQ(bytes_of(*second), bytes_of(*px)) << name;
    }
}

// A WebP still decoder hands over pixels it wrote in full without zeroing them first; through
// the opening road into the image's buffer, two different poisons of every new array give the
// same pixels (RGB, RGBA with an alpha plane, lossless).
TEST_F(OpenSource, WebpPixelsAreWrittenInFullUnderPoison) {
    for (const char* name : {"formats/lossy.webp", "formats/alpha.webp", "formats/lossless.webp"}) {
        std::vector<std::vector<std::uint8_t>> got;
        for (int poison : {0x00, 0xFF}) {
            struct Poisoned {
                explicit Poisoned(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
                ~Poisoned() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
            } poisoned(poison);
            auto img = vellum::image::open_bytes_with_formats(fixture(name), Names{{"webp"}});
            ASSERT_TRUE(img) << name;
            auto px = img->materialized_shared();
            ASSERT_TRUE(px) << name << ": " << px.error().to_string();
            got.push_back(bytes_of(*px));
        }
        ASSERT_FALSE(got[0].empty()) << name;
        EXPECT_EQ(got[0], got[1]) << name;
    }
}

// rgb.tif: its one strip is the 15 bytes at 8, its directory follows at 24.
constexpr std::size_t kRgbTifStrip = 8, kRgbTifStripBytes = 15;

std::vector<std::uint8_t> without_strip(std::vector<std::uint8_t> tif) {
    std::fill_n(tif.begin() + kRgbTifStrip, kRgbTifStripBytes, 0);
    return tif;
}

TEST_F(OpenSource, TiffExifIsTheFileStructureSharedByDerivedImages) {
    const auto tif = fixture("formats/rgb.tif");
    auto img = vellum::image::open_bytes_with_formats(tif, std::nullopt);
    ASSERT_TRUE(img);
    const auto exif = img->exif_metadata();
    ASSERT_TRUE(exif);
    // The file, its strip read as zeros.
    EXPECT_EQ(*exif, without_strip(tif));
    EXPECT_TRUE(exif->shares_storage_with(*img->exif_metadata()));  // cut once
    Image loaded = *img;
    ASSERT_TRUE(vellum::image::load(loaded));
    ASSERT_FALSE(loaded.holds<Image::Source>());  // the pixels and header now, no file
    const Image inverted = loaded.push_op(PipelineOp::Invert{});
    for (const Image* derived : {static_cast<const Image*>(&loaded), &inverted}) {
        const auto e = derived->exif_metadata();
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->shares_storage_with(*exif));
        EXPECT_EQ(derived->getexif(), without_strip(tif));
    }
}

TEST_F(OpenSource, TruncatedFileFailsOnFirstAccessAndKeepsTheError) {
    auto bmp = fixture("bmp/rgb_24.bmp");
    ASSERT_GT(bmp.size(), 80u);
    bmp.resize(bmp.size() - 60);  // header intact, pixel rows cut
    auto img = vellum::image::open_bytes_with_formats(bmp, std::nullopt);
    ASSERT_TRUE(img) << img.error().to_string();
    auto first = img->materialized_shared();
    ASSERT_FALSE(first);
    const auto& src = *img->get_if<Image::Source>();
    ASSERT_TRUE(src.source->decoded.is_filled());
    const auto* stored = src.source->decoded.get();

    // Another image over the same record, with a fresh pixel cell: the codec result is
    // read from the record, not decoded again.
    Image::Source again = src;
    again.decoded = vellum::image::new_result_cell();
    auto second = Image(std::move(again)).materialized_shared();
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error(), second.error());
    EXPECT_EQ(src.source->decoded.get(), stored);
    auto third = img->materialized_shared();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), first.error());
}

DecodedImage decoded(ImageMode mode, ColorType color, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
    DecodedImage d;
    d.mode = mode;
    d.color_type = color;
    d.width = w;
    d.height = h;
    d.pixels.assign(px.begin(), px.end());
    return d;
}

TEST_F(OpenSource, DecodedPixelsToBuffers) {
    using vellum::image::decoded_to_dynamic;
    // Bilevel rows are bit-packed, most significant bit first.
    auto bilevel = decoded_to_dynamic(decoded(ImageMode::L1, ColorType::L8, 9, 1, {0x80, 0x80}));
    ASSERT_TRUE(bilevel);
    EXPECT_EQ(bytes_of(*bilevel), (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0, 0, 0, 255}));

    auto cmyk = decoded_to_dynamic(decoded(ImageMode::Cmyk8, ColorType::Cmyk8, 1, 1, {1, 2, 3, 4}));
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->tag(), DynamicTag::ImageRgba8);

    auto l16 = decoded_to_dynamic(decoded(ImageMode::L16, ColorType::L16, 2, 1, {0x34, 0x12, 0xFF, 0x00}));
    ASSERT_TRUE(l16);
    EXPECT_EQ(l16->get_if<vellum::raster::dynamic::ImageLuma16>()->as_raw(), (std::vector<std::uint16_t>{0x1234, 0xFF}));

    const std::pair<DecodedImage, VlmError> failures[] = {
        {decoded(ImageMode::L1, ColorType::L8, 9, 2, {0, 0, 0}), VlmError::dimension_error("invalid packed bilevel buffer")},
        {decoded(ImageMode::P8, ColorType::L8, 3, 3, {0, 1}), VlmError::dimension_error("invalid indexed buffer")},
        {decoded(ImageMode::F32, ColorType::L32F, 2, 1, {0, 0, 0, 0}), VlmError::dimension_error("invalid four-byte buffer")},
        // Every layout's byte count is checked, not only the packed and scalar ones.
        {decoded(ImageMode::Rgb8, ColorType::Rgb8, 2, 2, {1, 2, 3}), VlmError::dimension_error("invalid decoded pixel buffer")},
        {decoded(ImageMode::Rgba16, ColorType::Rgba8, 1, 1, std::vector<std::uint8_t>(8)),
         VlmError::value_error("unsupported decoded mode Rgba16")},
    };
    for (const auto& [d, err] : failures) {
        auto r = decoded_to_dynamic(d);
        ASSERT_FALSE(r) << pictor::types::debug_name(d.mode);
        EXPECT_EQ(r.error(), err);
    }
    auto with_palette = decoded(ImageMode::Rgb8, ColorType::Rgb8, 1, 1, {1, 2, 3});
    with_palette.palette = pictor::types::ImagePalette{{0, 0, 0}, {}};
    EXPECT_EQ(decoded_to_dynamic(with_palette).error(), VlmError::value_error("unsupported decoded mode Rgb8"));
}

TEST_F(OpenSource, WhatTheEncoderReceives) {
    // Each mode reaches the encoder in the layout it means, never as the storage of
    // another mode: (mode, stored bytes of a 2 x 1 image) -> (layout, bytes handed over).
    struct Case {
        const char* mode;
        DynamicImage stored;
        ImageMode layout;
        ColorType colour;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 200, 100, 50, 128};
    const Case cases[] = {
        {"CMYK", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::Cmyk8, ColorType::Cmyk8, eight},
        {"I", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::I32, ColorType::L32I, eight},
        {"F", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::F32, ColorType::L32F, eight},
        {"RGBA", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::Rgba8, ColorType::Rgba8, eight},
        {"RGBX", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::Rgb8, ColorType::Rgb8,
         {1, 2, 3, 200, 100, 50}},
        // Unpremultiplied: min(255, c * 255 / a), alpha kept.
        {"RGBa", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), ImageMode::Rgba8, ColorType::Rgba8,
         {63, 127, 191, 4, 255, 199, 99, 128}},
        {"1", DynamicImage(*ImageLuma8::from_raw(2, 1, {255, 0})), ImageMode::L1, ColorType::L8, {0x80}},
        {"I;16B", DynamicImage(*ImageLuma16::from_raw(2, 1, {0x1234, 0xABCD})), ImageMode::L16, ColorType::L16,
         {0x34, 0x12, 0xCD, 0xAB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Image image = Image::from_dynamic(c.stored, std::string(c.mode));
        auto enc = vellum::image::decoded_for_encoding(image);
        ASSERT_TRUE(enc) << enc.error().to_string();
        EXPECT_EQ(enc->mode, c.layout);
        EXPECT_EQ(enc->color_type, c.colour);
        EXPECT_EQ(enc->pixels, c.bytes);
        EXPECT_TRUE(enc->validate());
    }
    // Modes no codec layout carries are refused instead of being written as RGB.
    for (const char* mode : {"HSV", "YCbCr", "LAB"}) {
        const Image image = Image::from_dynamic(DynamicImage(ImageRgb8(1, 1)), std::string(mode));
        auto enc = vellum::image::decoded_for_encoding(image);
        ASSERT_FALSE(enc) << mode;
        EXPECT_EQ(enc.error(), VlmError::os_error(std::string("cannot write mode ") + mode));
    }

    // A "P" image without a palette cannot be encoded.
    const Image p_no_palette = Image::from_dynamic(DynamicImage(ImageLuma8(2, 2)), std::string("P"));
    auto none = vellum::image::decoded_for_encoding(p_no_palette);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), VlmError::palette_error("P-mode pipeline has no retained palette"));

    // A palette image: indices and the palette padded to 256 entries.
    const auto bmp = fixture("bmp/c200_8.bmp");
    auto img = vellum::image::open_bytes_with_formats(bmp, std::nullopt);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->image_info()->mode, ImageMode::P8);
    auto pal = vellum::image::decoded_for_encoding(*img);
    ASSERT_TRUE(pal) << pal.error().to_string();
    EXPECT_EQ(pal->mode, ImageMode::P8);
    EXPECT_EQ(pal->palette->rgb.size(), 768u);
    EXPECT_EQ(pal->pixels.size(), std::size_t{img->size()->first} * img->size()->second);
}

TEST_F(OpenSource, SharedForEncodingReadsStoredLayoutsInPlace) {
    // The same image as decoded_for_encoding; the pixels are the image's own buffer where
    // its stored bytes already are the layout, and converted into a buffer of their own where
    // they are not.
    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 200, 100, 50, 128};
    const bool little = std::endian::native == std::endian::little;
    struct Case {
        const char* mode;
        DynamicImage stored;
        bool in_place;
    };
    const Case cases[] = {
        {"L", DynamicImage(*ImageLuma8::from_raw(4, 2, eight)), true},
        {"LA", DynamicImage(*ImageLumaA8::from_raw(2, 2, eight)), true},
        {"RGB", DynamicImage(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 4, 5, 6})), true},
        {"RGBA", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), true},
        {"CMYK", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), true},
        {"I", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), true},
        {"F", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), true},
        {"I;16", DynamicImage(*ImageLuma16::from_raw(2, 1, {0x1234, 0xABCD})), little},
        {"I;16B", DynamicImage(*ImageLuma16::from_raw(2, 1, {0x1234, 0xABCD})), little},
        {"RGBX", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), false},
        {"RGBa", DynamicImage(*ImageRgba8::from_raw(2, 1, eight)), false},
        {"La", DynamicImage(*ImageLumaA8::from_raw(2, 2, eight)), false},
        {"1", DynamicImage(*ImageLuma8::from_raw(2, 1, {255, 0})), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::optional<Image> image = Image::from_dynamic(c.stored, std::string(c.mode));
        auto own = vellum::image::decoded_for_encoding(*image);
        auto shared = vellum::image::shared_for_encoding(*image);
        ASSERT_TRUE(own && shared);
        EXPECT_FALSE(own->shared_pixels.owner);
        EXPECT_EQ(*shared, *own);
        EXPECT_EQ(static_cast<bool>(shared->shared_pixels.owner), c.in_place);
        auto stored = image->materialized_shared();
        ASSERT_TRUE(stored);
        EXPECT_EQ(shared->pixel_bytes().data() == (*stored)->as_bytes().data(), c.in_place);
        // The shared pixels keep the buffer alive after the image is gone.
        stored->reset();
        image.reset();
        EXPECT_TRUE(std::ranges::equal(shared->pixel_bytes(), own->pixels));
    }
}

TEST_F(OpenSource, LoadReplacesLazyImagesInPlace) {
    attach_cpu_set();
    auto img = vellum::image::open_bytes_with_formats(fixture("bmp/rgb_24.bmp"), std::nullopt);
    ASSERT_TRUE(img);
    Image source = *img;
    ASSERT_TRUE(vellum::image::load(source));
    ASSERT_TRUE(source.holds<Image::Materialized>());
    EXPECT_EQ(source.source_format(), ImageFormat::Bmp);
    EXPECT_TRUE(source.image_info());

    Image pipeline = img->push_op(PipelineOp::Invert{});
    ASSERT_TRUE(vellum::image::load(pipeline));
    ASSERT_TRUE(pipeline.holds<Image::Materialized>());
    EXPECT_EQ(bytes_of(pipeline.get_if<Image::Materialized>()->pixels),
              bytes_of(*invert_bytes(**img->materialized_shared())));
    EXPECT_TRUE(pipeline.image_info());  // header of the innermost base

    Image p = Image::from_dynamic(DynamicImage(ImageLuma8(2, 2)), std::string("P")).push_op(PipelineOp::Flip{});
    ASSERT_EQ(p.explicit_mode(), std::optional<std::string>("P"));
    ASSERT_FALSE(p.get_if<Image::Pipeline>()->palette);
    auto r = vellum::image::load(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VlmError::palette_error("P-mode pipeline has no retained palette"));
}

// A palette image loads into its own index bytes the same way whether it decodes them
// straight there (no copy shares its pixel cell) or copies them out of pixels already
// decoded and shared; a failed decode is kept in the cell like any other.
TEST_F(OpenSource, PaletteImagesLoadTheSameByEitherRoute) {
    const auto bmp = fixture("bmp/c200_8.bmp");
    auto opened = vellum::image::open_bytes_with_formats(bmp, std::nullopt);
    ASSERT_TRUE(opened);
    const std::vector<std::uint8_t> indices = bytes_of(*opened->materialized_shared());

    struct Route {
        const char* name;
        bool shared, decoded_first;
    };
    for (const Route& r : {Route{"alone", false, false}, Route{"cell shared", true, false},
                           Route{"already decoded", false, true}}) {
        SCOPED_TRACE(r.name);
        Image img = *vellum::image::open_bytes_with_formats(bmp, std::nullopt);
        std::optional<Image> other;
        if (r.shared) other = img;
        if (r.decoded_first) {
            ASSERT_TRUE(img.materialized_shared());
        }
        ASSERT_TRUE(vellum::image::load(img));
        const auto* ix = img.get_if<Image::Indexed>();
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->indices.as_raw(), indices);
        ASSERT_TRUE(ix->palette);
        EXPECT_EQ(ix->palette->size(), 768u);
        EXPECT_EQ(img.source_format(), ImageFormat::Bmp);
        ASSERT_TRUE(img.image_info());
        EXPECT_EQ(img.image_info()->mode, ImageMode::P8);
        if (other) {
            EXPECT_EQ(bytes_of(*other->materialized_shared()), indices);
        }
    }

    auto cut = bmp;
    cut.resize(cut.size() - 100);  // header and palette intact, index rows cut
    Image broken = *vellum::image::open_bytes_with_formats(cut, std::nullopt);
    const auto* cell = broken.get_if<Image::Source>()->decoded.get();  // not shared: the direct route
    auto failed = vellum::image::load(broken);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(cell->is_filled());
    ASSERT_FALSE(*cell->get());
    EXPECT_EQ(cell->get()->error(), failed.error());
    EXPECT_TRUE(broken.holds<Image::Source>());
    auto again = vellum::image::load(broken);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), failed.error());
}

// What a view that can drop its pages was asked to drop, in order.
std::vector<std::pair<const std::uint8_t*, std::size_t>> released;
void record_release(std::span<const std::uint8_t> range) noexcept { released.emplace_back(range.data(), range.size()); }

// Bytes held as a view (as a mapped file is): once decoded, the whole view's pages are
// given back; the EXIF block of such a TIFF is one copy of its structure without its
// strip, made once and shared by every image derived from the file, and the pages of
// what it keeps are given back as they are copied.
TEST_F(OpenSource, ViewedBytesAreGivenBackAfterUse) {
    auto tif = fixture("formats/rgb.tif");
    const std::size_t structure = tif.size();
    tif.resize(structure + 5000, 0);  // padding after the file's structure
    auto storage = std::make_shared<const std::vector<std::uint8_t>>(tif);
    const std::span<const std::uint8_t> view(*storage);
    released.clear();
    auto bytes = std::make_shared<const vellum::image::EncodedBytes>(view, storage, record_release);
    auto img = vellum::image::open_encoded_with_formats(bytes, std::nullopt);
    ASSERT_TRUE(img);

    ASSERT_TRUE(img->materialized_shared());
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], std::make_pair(view.data(), view.size()));

    released.clear();
    const auto exif = img->exif_metadata();
    ASSERT_TRUE(exif);
    EXPECT_EQ(*exif, without_strip({tif.begin(), tif.begin() + structure}));
    // The header before the strip, and everything from the strip's end to the structure's.
    const decltype(released) kept = {{view.data(), kRgbTifStrip},
                                     {view.data() + kRgbTifStrip + kRgbTifStripBytes,
                                      structure - kRgbTifStrip - kRgbTifStripBytes}};
    EXPECT_EQ(released, kept);

    released.clear();
    Image loaded = *img;
    ASSERT_TRUE(vellum::image::load(loaded));
    const Image inverted = img->push_op(PipelineOp::Invert{});
    for (const Image* derived : {static_cast<const Image*>(&loaded), &inverted}) {
        const auto e = derived->exif_metadata();
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->shares_storage_with(*exif));  // the one copy, shared
    }
    EXPECT_EQ(img->getexif(), exif->bytes());
    EXPECT_TRUE(released.empty());  // nothing copied from the view again
}

}  // namespace
