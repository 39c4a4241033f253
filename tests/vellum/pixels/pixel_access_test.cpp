// Pixel reads and writes: bytes of all pixels and of one band, the packing of
// written values, lazy writes as operations, eager writes into the storage (never
// seen by clones), the byte-string fast path and single-pixel writes into palette
// images.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "vellum/image/pixel_access.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::image;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb16;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Builds an Image from flat samples of layout B, optionally tagging it with a mode name that can
// differ from the storage layout. The from_raw result is dereferenced directly, so callers must
// pass exactly width × height × channels samples.
template <typename B>
Image image_of(std::uint32_t w, std::uint32_t h, std::vector<typename B::Subpixel> samples,
               std::optional<std::string> mode = std::nullopt) {
    return Image::from_dynamic(DynamicImage(*B::from_raw(w, h, std::move(samples))), std::move(mode));
}

// Copies the materialized pixel bytes out, so later writes to the image cannot change the returned
// value. A missing materialization is recorded as a test failure.
Bytes stored_bytes(const Image& img) {
    const auto px = img.materialized_shared();
    EXPECT_TRUE(px.has_value());
    const auto b = (*px)->as_bytes();
    return Bytes(b.begin(), b.end());
}

// Same as stored_bytes, but it expects 16-bit grey storage and returns its samples. Any other
// layout is recorded as a failure through the null check.
std::vector<std::uint16_t> samples16(const Image& img) {
    const auto px = img.materialized_shared();
    EXPECT_TRUE(px.has_value());
    const auto* b = (*px)->get_if<ImageLuma16>();
    EXPECT_NE(b, nullptr);
    return std::vector<std::uint16_t>(b->inner_pixels().begin(), b->inner_pixels().end());
}

// A lazy copy of an image: pixel writes on it are queued as operations (writes on
// computed pixels go straight into them).
Image lazy(const Image& img) { return img.push_op(PipelineOp::Duplicate{}); }

using vellum_test::last_op;

// Reads the 32-bit pixel at index i as little-endian signed bytes. For example, FE FF FF FF gives
// -2.
std::int32_t i32_at(const Bytes& b, std::size_t i) {
    return static_cast<std::int32_t>(std::uint32_t{b[4 * i]} | std::uint32_t{b[4 * i + 1]} << 8 |
                                     std::uint32_t{b[4 * i + 2]} << 16 | std::uint32_t{b[4 * i + 3]} << 24);
}

// A 16 x 16 "P" image whose pixels use every index of a full palette.
Image full_palette_image(std::optional<Bytes> alpha = std::nullopt, bool every_index = true) {
    Image::Indexed ix;
    std::vector<std::uint8_t> idx(256);
    // When every_index is false, the indices repeat 0..7, which leaves 8..255 unused for the
    // free-index cases in PaletteImages.
    for (std::size_t i = 0; i < 256; ++i) idx[i] = every_index ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(i % 8);
    ix.indices = *ImageLuma8::from_raw(16, 16, idx);
    Bytes pal(768);
    // Entry i is (i, 1, 2), so all 256 entries differ by red, and 768 bytes fill the palette. A
    // colour such as (9, 9, 9) is therefore absent.
    for (std::size_t i = 0; i < 256; ++i) pal[3 * i] = static_cast<std::uint8_t>(i), pal[3 * i + 1] = 1, pal[3 * i + 2] = 2;
    ix.palette = pal;
    ix.palette_alpha = std::move(alpha);
    return Image(std::move(ix));
}

// ---- reads ---------------------------------------------------------------------------------

TEST(GetData, BandsAndLayouts) {
    // LA pixels interleave grey and alpha, (10, 20) and (30, 40), so band 1 is the alpha bytes 20
    // and 40. Indices 2, -1 and INT32_MIN are all out of range.
    const Image la = image_of<ImageLumaA8>(2, 1, {10, 20, 30, 40});
    EXPECT_EQ(getdata(la, std::nullopt).value(), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(getdata(la, 1).value(), (Bytes{20, 40}));
    for (std::int32_t bad : {2, -1, INT32_MIN})
        EXPECT_EQ(getdata(la, bad).error(), VlmError::value_error("band index out of range")) << bad;

    // Band 2 of RGB is blue: 3 from the first pixel and 6 from the second.
    const Image rgb = image_of<ImageRgb8>(2, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(getdata(rgb, 2).value(), (Bytes{3, 6}));

    // "I" pixels come out as their four stored bytes; it has one band.
    const Image i = image_of<ImageRgba8>(1, 1, {1, 2, 3, 4}, "I");
    // In "I" mode over four-byte storage, a whole-image read returns all four bytes. Band 0 yields
    // only the first byte, and band 1 does not exist.
    EXPECT_EQ(getdata(i, std::nullopt).value(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(getdata(i, 0).value(), (Bytes{1}));
    EXPECT_EQ(getdata(i, 1).error(), VlmError::value_error("band index out of range"));

    // 16-bit layouts are narrowed: grey to one byte a pixel, RGB band through RGBA.
    const Image l16 = image_of<ImageLuma16>(2, 1, {0xFFFF, 7}, "I;16");
    // Grey I;16 values are limited to 255, so 0xFFFF gives 255 and 7 stays 7. RGB16 samples are
    // scaled instead: 0x0101 (257) becomes 1.
    EXPECT_EQ(getdata(l16, std::nullopt).value(), (Bytes{255, 7}));
    const Image rgb16 = image_of<ImageRgb16>(1, 1, {0xFFFF, 0, 0x0101});
    EXPECT_EQ(getdata(rgb16, std::nullopt).value(), (Bytes{255, 0, 1}));
    EXPECT_EQ(getdata(rgb16, 2).value(), (Bytes{1}));
}

// LAB keeps L and flips the top bit of a and b, so 128↔0 and 0↔128, 255 becomes 127, and 127
// becomes 255.
TEST(GetData, LabShiftsItsColourBands) {
    const Image lab = image_of<ImageRgb8>(2, 1, {50, 128, 0, 7, 255, 127}, "LAB");
    EXPECT_EQ(getdata(lab, std::nullopt).value(), (Bytes{50, 0, 128, 7, 127, 255}));
    EXPECT_EQ(getdata(lab, 0).value(), (Bytes{50, 7}));
    EXPECT_EQ(getdata(lab, 1).value(), (Bytes{0, 127}));
    EXPECT_EQ(getdata(lab, 2).value(), (Bytes{128, 255}));
}

// ---- packing -------------------------------------------------------------------------------

TEST(PutdataBytes, ScalarsPackedAndTuples) {
    using V = PutdataValue;
    // NaN reaches the clamping paths. The expected results are 255 for L and 0 for I.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        PixelMode mode;
        PutdataValue value;
        double scale, offset;
        Bytes want;
    };
    // Scalars are scaled, offset, truncated and clamped. For P, 10×2+1.5 = 21.5 gives 21; for I,
    // -2.7 gives -2 (FE FF FF FF) and 3e10 saturates to 0x7FFFFFFF. Packed ints are split low byte
    // first, and LA takes bytes 0 and 3. Tuples ignore scale and offset, fill a missing alpha with
    // 255, clamp each element, and drop extras for HSV.
    const Case cases[] = {
        {PixelMode::L, V::scalar(300.7), 1, 0, {255}},
        {PixelMode::L, V::scalar(-3), 1, 0, {0}},
        {PixelMode::L, V::scalar(nan), 1, 0, {255}},
        {PixelMode::L, V::scalar(12.9), 1, 0, {12}},
        {PixelMode::P, V::scalar(10), 2, 1.5, {21}},
        {PixelMode::One, V::scalar(254.99), 1, 0, {254}},
        {PixelMode::I, V::scalar(-2.7), 1, 0, {0xFE, 0xFF, 0xFF, 0xFF}},
        {PixelMode::I, V::scalar(3.0e10), 1, 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {PixelMode::I, V::scalar(nan), 1, 0, {0, 0, 0, 0}},
        {PixelMode::I, V::scalar(5), -1, 0.5, {0xFC, 0xFF, 0xFF, 0xFF}},  // -4.5 truncates to -4
        {PixelMode::F, V::scalar(1.5), 1, 0, {0, 0, 0xC0, 0x3F}},
        {PixelMode::F, V::scalar(1e300), 1, 0, {0, 0, 0x80, 0x7F}},  // +inf
        {PixelMode::F, V::scalar(-3.40282350e38), 1, 0, {0xFF, 0xFF, 0x7F, 0xFF}},  // rounds to -max
        {PixelMode::F, V::scalar(-3.4028235677973366e38), 1, 0, {0, 0, 0x80, 0xFF}},  // the tie: -inf
        {PixelMode::LA, V::packed(0x40302010), 1, 0, {0x10, 0x40}},
        {PixelMode::RGB, V::packed(0x40302010), 1, 0, {0x10, 0x20, 0x30}},
        {PixelMode::CMYK, V::packed(-1), 1, 0, {255, 255, 255, 255}},
        {PixelMode::RGBA, V::tuple({1, 2, 3}), 9, 9, {1, 2, 3, 255}},
        {PixelMode::RGBA, V::tuple({-5, 300, 7, 8}), 1, 0, {0, 255, 7, 8}},
        {PixelMode::HSV, V::tuple({1, 2, 3, 4}), 1, 0, {1, 2, 3}},
        {PixelMode::PA, V::tuple({static_cast<__int128>(1) << 100, -(static_cast<__int128>(1) << 100)}), 1, 0, {255, 0}},
    };
    for (const Case& c : cases) {
        // Each case is passed as a one-element span, so the expected bytes are exactly one pixel.
        const auto r = putdata_bytes(c.mode, std::span<const PutdataValue>(&c.value, 1), c.scale, c.offset);
        ASSERT_TRUE(r.has_value()) << static_cast<int>(c.mode) << ": " << r.error();
        EXPECT_EQ(*r, c.want) << static_cast<int>(c.mode);
    }
}

TEST(PutdataBytes, Refusals) {
    using V = PutdataValue;
    struct Case {
        PixelMode mode;
        PutdataValue value;
        const char* msg;
    };
    // Multi-band modes reject plain scalars, and scalar modes reject packed ints and tuples. Tuple
    // lengths must match the mode's allowed counts: one or two for LA, and one, three or four for
    // RGB and CMYK.
    const Case cases[] = {
        {PixelMode::RGB, V::scalar(1), "color must be int or tuple"},
        {PixelMode::LA, V::scalar(1), "color must be int or tuple"},
        {PixelMode::L, V::packed(1), "sequence must be flattened"},
        {PixelMode::F, V::packed(1), "sequence must be flattened"},
        {PixelMode::I, V::tuple({1}), "sequence must be flattened"},
        {PixelMode::LA, V::tuple({1, 2, 3}), "color must be int, or tuple of one or two elements"},
        {PixelMode::RGB, V::tuple({1, 2}), "color must be int, or tuple of one, three or four elements"},
        {PixelMode::CMYK, V::tuple({1, 2, 3, 4, 5}), "color must be int, or tuple of one, three or four elements"},
    };
    for (const Case& c : cases) {
        const auto r = putdata_bytes(c.mode, std::span<const PutdataValue>(&c.value, 1), 1, 0);
        ASSERT_FALSE(r.has_value()) << c.msg;
        EXPECT_EQ(r.error(), VlmError::type_error(c.msg));
    }
}

TEST(PutdataValueKind, ByMode) {
    struct Case {
        const char* mode;
        PutdataValueKind kind;
    };
    // Every image uses RGB8 storage, so the kind depends only on the mode name. Single-band modes
    // give {false, 1}, and multi-band modes give {true, band count}: 2 for LA and PA, 3 for YCbCr,
    // 4 for RGBX and CMYK.
    const Case cases[] = {{"L", {false, 1}}, {"I;16B", {false, 1}}, {"F", {false, 1}}, {"LA", {true, 2}},
                          {"PA", {true, 2}}, {"YCbCr", {true, 3}},  {"RGBX", {true, 4}}, {"CMYK", {true, 4}}};
    for (const Case& c : cases) {
        const Image img = image_of<ImageRgb8>(1, 1, {0, 0, 0}, c.mode);
        EXPECT_EQ(putdata_value_kind(img).value(), c.kind) << c.mode;
    }
    EXPECT_EQ(putdata_value_kind(image_of<ImageRgb8>(1, 1, {0, 0, 0}, "LAB")).error(),
              VlmError::value_error("unsupported putdata mode: LAB"));
}

// ---- lazy writes ----------------------------------------------------------------------------

TEST(Putdata, InputsBecomeOneOperation) {
    Image rgb = image_of<ImageRgb8>(2, 1, {0, 0, 0, 0, 0, 0});
    const Image before = rgb;
    // The packed 0x030201 splits low byte first into 1, 2, 3. The write becomes a PutData op on
    // rgb.
    ASSERT_TRUE(putdata_input(rgb, {PutdataInput::Integers{{0x030201, 0x060504}}}, 1, 0).has_value());
    const auto* op = last_op(rgb).get_if<PipelineOp::PutData>();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->source_mode, PixelMode::RGB);
    EXPECT_EQ(*op->data, (Bytes{1, 2, 3, 4, 5, 6}));
    // The copy made before the write still holds its zero pixels, so queueing the op did not touch
    // shared storage.
    EXPECT_TRUE(before.holds<Image::Materialized>());
    EXPECT_EQ(stored_bytes(before), (Bytes{0, 0, 0, 0, 0, 0}));

    Image rgb2 = before;
    // Floats into RGB are refused before any op is pushed, which the holds check on the next line
    // confirms.
    EXPECT_EQ(putdata_input(rgb2, {PutdataInput::Floats{{1.0}}}, 1, 0).error(),
              VlmError::type_error("color must be int or tuple"));
    EXPECT_TRUE(rgb2.holds<Image::Materialized>());

    // Integers into a scalar mode are numbers: scale and offset apply.
    Image l = image_of<ImageLuma8>(3, 1, {0, 0, 0});
    // Scale 2 maps 1→2, 100→200 and 200→400, which clamps to 255.
    ASSERT_TRUE(putdata_input(l, {PutdataInput::Integers{{1, 100, 200}}}, 2, 0).has_value());
    EXPECT_EQ(*last_op(l).as<PipelineOp::PutData>().data, (Bytes{2, 200, 255}));

    Image small = image_of<ImageLuma8>(1, 1, {0});
    // Two entries for a one-pixel image are refused.
    EXPECT_EQ(putdata_input(small, {PutdataInput::Integers{{1, 2}}}, 1, 0).error(),
              VlmError::type_error("too many data entries"));
    Image lab = image_of<ImageRgb8>(1, 1, {0, 0, 0}, "LAB");
    EXPECT_EQ(putdata(lab, Bytes{1}).error(), VlmError::value_error("unsupported putdata mode: LAB"));
}

TEST(Putpixel, LazyOperationsByMode) {
    struct Case {
        const char* mode;
        std::uint8_t flag;
        std::uint32_t value;
    };
    // The op value packs four channels low byte first. L and RGBa copy the grey 200 (0xC8) into
    // three channels with alpha 255, and RGB puts 200 in red with alpha 255. P is the only mode
    // with flag 1.
    const Case cases[] = {
        {"LA", 0, 200},                 // (200, 0, 0, 0)
        {"RGB", 0, 0xFF0000C8},         // (200, 0, 0, 255)
        {"CMYK", 0, 200},               // (200, 0, 0, 0)
        {"L", 0, 0xFFC8C8C8},           // (200, 200, 200, 255)
        {"RGBa", 0, 0xFFC8C8C8},
        {"P", 1, 0xFFC8C8C8},           // the index itself
    };
    for (const Case& c : cases) {
        // lazy() makes pixel writes queue PutPixel ops instead of touching storage.
        Image img = lazy(image_of<ImageRgba8>(2, 2, Bytes(16, 0)));
        ASSERT_TRUE(putpixel_mode(img, 1, 1, 200, c.mode).has_value()) << c.mode;
        const auto& op = last_op(img).as<PipelineOp::PutPixel>();
        EXPECT_EQ(op.flag, c.flag) << c.mode;
        EXPECT_EQ(op.x, 1);
        EXPECT_EQ(op.y, 1);
        EXPECT_EQ(op.value, c.value) << c.mode;
    }
    Image img = lazy(image_of<ImageRgb8>(2, 1, Bytes(6, 0)));
    // The x past the width, the y past the height, and UINT32_MAX are each rejected by both entry
    // points.
    for (auto [x, y] : {std::pair{2u, 0u}, {0u, 1u}, {UINT32_MAX, 0u}}) {
        EXPECT_EQ(putpixel(img, x, y, 1, 2, 3, 4).error(), VlmError::index_error("image index out of range"));
        EXPECT_EQ(putpixel_mode(img, x, y, 1, "P").error(), VlmError::index_error("image index out of range"));
    }
    // Bytes for other modes: numbers truncate and clamp.
    ASSERT_TRUE(putpixel_mode_scalar(img, 0, 0, "L", 300.0).has_value());
    EXPECT_EQ(last_op(img).as<PipelineOp::PutPixel>().value, 0xFFFFFFFFu);
    Image img2 = lazy(image_of<ImageRgb8>(2, 1, Bytes(6, 0)));
    ASSERT_TRUE(putpixel_mode_scalar(img2, 0, 0, "L", -3.0).has_value());
    EXPECT_EQ(last_op(img2).as<PipelineOp::PutPixel>().value, 0xFF000000u);
}

TEST(Putpixel, PaletteImages) {
    // An existing colour: its index, palette unchanged.
    Image full = full_palette_image();
    // (7, 1, 2) matches palette entry 7, so the op carries index 7 in three channels with alpha
    // 255 and flag 1.
    ASSERT_TRUE(putpixel(full, 0, 0, 7, 1, 2, 255).has_value());
    EXPECT_EQ(last_op(full).as<PipelineOp::PutPixel>().value, 0xFF070707u);
    EXPECT_EQ(last_op(full).as<PipelineOp::PutPixel>().flag, 1);

    // A full palette whose pixels use every index.
    Image used = full_palette_image();
    // Every entry has green 1, so (9, 9, 9) is new, and all 256 indices are in use, so there is
    // nowhere to put it.
    EXPECT_EQ(putpixel(used, 0, 0, 9, 9, 9, 255).error(), VlmError::value_error("cannot allocate more than 256 colors"));
    // Non-opaque is refused before the palette is looked at.
    EXPECT_EQ(putpixel(used, 0, 0, 9, 9, 9, 128).error(),
              VlmError::value_error("cannot add non-opaque RGBA color to RGB palette"));
    EXPECT_TRUE(used.holds<Image::Indexed>());

    // Indices 8 to 255 are free: the highest takes the colour.
    Image some = full_palette_image(std::nullopt, false);
    // Only indices 0..7 are used, so index 255 takes the colour. The op value is 0xFFFFFFFF,
    // palette bytes 765..767 become 9, 9, 9, and entry 254 keeps (254, 1, 2).
    ASSERT_TRUE(putpixel(some, 3, 2, 9, 9, 9, 255).has_value());
    EXPECT_EQ(last_op(some).as<PipelineOp::PutPixel>().value, 0xFFFFFFFFu);
    const Bytes pal = some.palette().value();
    EXPECT_EQ(pal.size(), 768u);
    EXPECT_EQ(Bytes(pal.begin() + 765, pal.end()), (Bytes{9, 9, 9}));
    EXPECT_EQ(Bytes(pal.begin() + 762, pal.begin() + 765), (Bytes{254, 1, 2}));

    // A palette with room: the colour is appended.
    Image::Indexed ix;
    // Indices default to 0 and the palette has a single entry. Adding (1, 2, 3) appends it as
    // index 1, so the value is 0xFF010101 and the palette grows to six bytes.
    ix.indices = ImageLuma8(2, 1);
    ix.palette = Bytes{5, 5, 5};
    Image small(std::move(ix));
    ASSERT_TRUE(putpixel(small, 1, 0, 1, 2, 3, 255).has_value());
    EXPECT_EQ(last_op(small).as<PipelineOp::PutPixel>().value, 0xFF010101u);
    EXPECT_EQ(small.palette(), (Bytes{5, 5, 5, 1, 2, 3}));
}

TEST(Putpixel, FullPaletteWithSingleTransparentAlphaSkipsIndexZero) {
    // Every index but 0 used; a palette alpha of exactly [0] keeps index 0 reserved.
    auto make = [](std::optional<Bytes> alpha) {
        Image::Indexed ix;
        // Pixels use indices 1..255, so only index 0 is free. The palette is 256 entries of (3, 3,
        // 3).
        std::vector<std::uint8_t> idx(255);
        for (std::size_t i = 0; i < 255; ++i) idx[i] = static_cast<std::uint8_t>(i + 1);
        ix.indices = *ImageLuma8::from_raw(255, 1, idx);
        ix.palette = Bytes(768, 3);
        ix.palette_alpha = std::move(alpha);
        return Image(std::move(ix));
    };
    // A palette alpha of exactly one 0 byte keeps index 0 off limits, so the write fails. With two
    // alpha bytes, index 0 is taken, giving 0xFF000000.
    Image reserved = make(Bytes{0});
    EXPECT_EQ(putpixel(reserved, 0, 0, 9, 9, 9, 255).error(), VlmError::value_error("cannot allocate more than 256 colors"));
    Image open = make(Bytes{0, 0});
    ASSERT_TRUE(putpixel(open, 0, 0, 9, 9, 9, 255).has_value());
    EXPECT_EQ(last_op(open).as<PipelineOp::PutPixel>().value, 0xFF000000u);
}

// ---- eager writes ----------------------------------------------------------------------------

TEST(EagerWrites, ClonesNeverSeeThem) {
    // A materialized "I" image is written eagerly. -2.7 truncates to -2 in pixel 1's bytes, and
    // the earlier clone keeps eight zero bytes.
    Image img = image_of<ImageRgba8>(2, 1, Bytes(8, 0), "I");
    const Image before = img.clone();
    ASSERT_TRUE(putpixel_mode_scalar(img, 1, 0, "I", -2.7).has_value());
    EXPECT_EQ(i32_at(stored_bytes(img), 1), -2);
    EXPECT_EQ(stored_bytes(before), Bytes(8, 0));

    // The second write goes in place; a clone taken in between keeps its pixels.
    const Image middle = img.clone();
    ASSERT_TRUE(putdata_value_at(img, 0, PutdataValue::scalar(7), 1, 0).has_value());
    EXPECT_EQ(i32_at(stored_bytes(img), 0), 7);
    EXPECT_EQ(i32_at(stored_bytes(middle), 0), 0);
    EXPECT_EQ(i32_at(stored_bytes(middle), 1), -2);

    // Writes with no other holder keep working on the image's own copy.
    ASSERT_TRUE(putdata_value_at(img, 1, PutdataValue::scalar(9), 1, 0).has_value());
    EXPECT_EQ(i32_at(stored_bytes(img), 1), 9);
    EXPECT_EQ(i32_at(stored_bytes(middle), 1), -2);

    // "F" pixels hold the float.
    Image f = image_of<ImageRgba8>(1, 1, Bytes(4, 0), "F");
    ASSERT_TRUE(putpixel_mode_scalar(f, 0, 0, "F", 1.5).has_value());
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(i32_at(stored_bytes(f), 0))), 1.5f);
}

TEST(EagerWrites, SixteenBitSamples) {
    // putpixel_l16 writes the raw 16-bit sample. x = 3 is one past the three-pixel width and is
    // refused.
    Image img = image_of<ImageLuma16>(3, 1, {0, 0, 0}, "I;16");
    const Image before = img.clone();
    ASSERT_TRUE(putpixel_l16(img, 2, 0, 0xABCD).has_value());
    EXPECT_EQ(samples16(img), (std::vector<std::uint16_t>{0, 0, 0xABCD}));
    EXPECT_EQ(samples16(before), (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_EQ(putpixel_l16(img, 3, 0, 1).error(), VlmError::index_error("image index out of range"));
    ASSERT_TRUE(putpixel_mode(img, 0, 0, 77, "I;16").has_value());
    EXPECT_EQ(samples16(img)[0], 77);

    // putdata into the "I;16" family clamps to 16 bits; a non-number stops the loop
    // with the earlier pixels written.
    const std::vector<PutdataValue> values = {PutdataValue::scalar(70000), PutdataValue::scalar(-1),
                                              PutdataValue::packed(5)};
    EXPECT_EQ(putdata_values(img, values, 1, 0).error(), VlmError::type_error("sequence must be flattened"));
    EXPECT_EQ(samples16(img), (std::vector<std::uint16_t>{65535, 0, 0xABCD}));
    EXPECT_EQ(samples16(before), (std::vector<std::uint16_t>{0, 0, 0}));
}

TEST(EagerWrites, IndexedImagesAndErrors) {
    Image::Indexed ix;
    ix.indices = ImageLuma8(2, 1);
    ix.palette = Bytes{};
    Image p(std::move(ix));
    // Indexed images keep a cached grey copy. Materializing it here ensures the later write
    // replaces that cache rather than filling it.
    ASSERT_TRUE(p.materialized_shared().has_value());  // fill the cached grey copy
    const Image before = p.clone();
    // Writing 42 at pixel 1 stores the index. The cache then reads 0, 42, while the clone keeps 0,
    // 0.
    ASSERT_TRUE(putdata_value_at(p, 1, PutdataValue::scalar(42), 1, 0).has_value());
    EXPECT_EQ(stored_bytes(p), (Bytes{0, 42}));  // the cache was replaced
    EXPECT_EQ(stored_bytes(before), (Bytes{0, 0}));

    // Index 2 is past the two pixels and is reported as too many entries.
    EXPECT_EQ(putdata_value_at(p, 2, PutdataValue::scalar(1), 1, 0).error(), VlmError::type_error("too many data entries"));
    // Storage that does not match the mode's layout.
    Image odd = image_of<ImageRgb8>(1, 1, {0, 0, 0}, "L");
    EXPECT_EQ(putdata_value_at(odd, 0, PutdataValue::scalar(1), 1, 0).error(),
              VlmError::internal_error("putdata L storage mismatch"));
    Image odd_rgba = image_of<ImageRgb8>(1, 1, {0, 0, 0}, "CMYK");
    EXPECT_EQ(putdata_value_at(odd_rgba, 0, PutdataValue::packed(1), 1, 0).error(),
              VlmError::internal_error("putdata RGBA storage mismatch"));
    Image rgb = image_of<ImageRgb8>(1, 1, {0, 0, 0});
    ASSERT_TRUE(putdata_value_at(rgb, 0, PutdataValue::tuple({1, 2, 3}), 1, 0).has_value());
    EXPECT_EQ(stored_bytes(rgb), (Bytes{1, 2, 3}));
}

TEST(FastPath, SixteenBitAndByteModes) {
    Image l16 = image_of<ImageLuma16>(4, 1, {9, 9, 9, 9}, "I;16");
    const Image before = l16.clone();
    // In I;16 the bytes 1, 2 are read little-endian into sample 0 as 0x0201. The rest of the image
    // is zeroed, and the clone keeps its 9s.
    EXPECT_EQ(putdata_bytes_fast_path(l16, Bytes{1, 2}, 2, 1, 0).value(), true);
    EXPECT_EQ(samples16(l16), (std::vector<std::uint16_t>{0x0201, 0, 0, 0}));
    EXPECT_EQ(samples16(before), (std::vector<std::uint16_t>{9, 9, 9, 9}));

    Image l16b = image_of<ImageLuma16>(4, 1, {9, 9, 9, 9}, "I;16B");
    // I;16B reads the scaled pair 2, 4 big-endian as 0x0204.
    EXPECT_EQ(putdata_bytes_fast_path(l16b, Bytes{1, 2}, 2, 2, 0).value(), true);  // scaled: 2, 4
    EXPECT_EQ(samples16(l16b), (std::vector<std::uint16_t>{0x0204, 0, 0, 0}));

    // Rows: input row r fills the first half of sample row r's bytes.
    Image two_rows = image_of<ImageLuma16>(2, 2, {0, 0, 0, 0}, "I;16");
    // The row length is 2 bytes, so bytes 1, 2 fill sample 0 of row 0 and bytes 3, 4 fill sample 0
    // of row 1. The second sample of each row is zeroed.
    EXPECT_EQ(putdata_bytes_fast_path(two_rows, Bytes{1, 2, 3, 4}, 4, 1, 0).value(), true);
    EXPECT_EQ(samples16(two_rows), (std::vector<std::uint16_t>{0x0201, 0, 0x0403, 0}));

    // A count of 5 exceeds the four pixels of l16.
    EXPECT_EQ(putdata_bytes_fast_path(l16, Bytes(5, 1), 5, 1, 0).error(), VlmError::type_error("too many data entries"));

    Image rgb = image_of<ImageRgb8>(1, 1, {0, 0, 0});
    // RGB is not handled by the fast path. The false result leaves the image untouched and still
    // materialized.
    EXPECT_EQ(putdata_bytes_fast_path(rgb, Bytes{1}, 1, 1, 0).value(), false);
    EXPECT_TRUE(rgb.holds<Image::Materialized>());

    // Byte modes: items beyond the bytes are 0.
    Image l = image_of<ImageLuma8>(3, 1, {5, 5, 5});
    // In L mode the fast path queues a PutData op, padding the single byte 7 with zeros to the
    // count of 3.
    EXPECT_EQ(putdata_bytes_fast_path(l, Bytes{7}, 3, 1, 0).value(), true);
    EXPECT_EQ(*last_op(l).as<PipelineOp::PutData>().data, (Bytes{7, 0, 0}));
    // A count above the pixel count is refused before anything is built.
    Image l2 = image_of<ImageLuma8>(3, 1, {5, 5, 5});
    EXPECT_EQ(putdata_bytes_fast_path(l2, Bytes{7}, UINT64_MAX, 1, 0).error(),
              VlmError::type_error("too many data entries"));
}

TEST(L16Mode, Names) {
    // Only these four I;16 spellings count. The signed "I;16S" and other modes do not.
    for (const char* m : {"I;16", "I;16L", "I;16B", "I;16N"}) EXPECT_TRUE(is_l16_mode(m)) << m;
    for (const char* m : {"I;16S", "I", "I;32", "L"}) EXPECT_FALSE(is_l16_mode(m)) << m;
}

}  // namespace
