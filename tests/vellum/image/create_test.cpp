// Image creation and raw bytes: Image::new_, frombytes, tobytes and friends.
#include <gtest/gtest.h>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"

namespace {

using vellum::error::VlmError;
using vellum::image::Bytes;
using vellum::image::Image;
using vellum::image::vellum_band_count;
using vellum::raster::dynamic::DynamicTag;

// Wraps Image::new_ so that a refusal is reported along with the mode and the error text.
Image make(std::string_view mode, std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
    auto img = Image::new_(mode, w, h, fill);
    EXPECT_TRUE(img.has_value()) << mode << ": " << (img ? "" : img.error().to_string());
    return std::move(*img);
}

// Gives empty bytes on failure, so a failed tobytes shows up as a mismatch in the comparison that
// follows.
Bytes tobytes(const Image& img) {
    auto b = img.tobytes();
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().to_string());
    return b.value_or(Bytes{});
}

TEST(ImageNew, FillsEveryModeFromThePackedColour) {
    struct Case {
        const char* mode;
        DynamicTag layout;
        // The fill is read low byte first: the first channel takes 0x10, then 0xEE, 0xFF and 0x80.
        // Sixteen-bit modes use the low two bytes as the sample 0xEE10, stored low byte first
        // except in I;16B. "I" and "F" keep the four fill bytes as they are.
        Bytes pixel;  // raw bytes of one pixel for fill 0x80FFEE10
        bool named;
    };
    const std::uint32_t fill = 0x80FFEE10;  // bytes 0x10, 0xEE, 0xFF, 0x80
    for (const Case& c : {
             Case{"L", DynamicTag::ImageLuma8, {0x10}, false},
             Case{"LA", DynamicTag::ImageLumaA8, {0x10, 0x80}, false},
             Case{"PA", DynamicTag::ImageLumaA8, {0x10, 0x80}, true},
             Case{"RGB", DynamicTag::ImageRgb8, {0x10, 0xEE, 0xFF}, false},
             Case{"HSV", DynamicTag::ImageRgb8, {0x10, 0xEE, 0xFF}, true},
             Case{"YCbCr", DynamicTag::ImageRgb8, {0x10, 0xEE, 0xFF}, true},
             Case{"RGBA", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, false},
             Case{"RGBa", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, true},
             Case{"RGBX", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, true},
             Case{"CMYK", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, true},
             Case{"I", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, true},
             Case{"F", DynamicTag::ImageRgba8, {0x10, 0xEE, 0xFF, 0x80}, true},
             Case{"I;16", DynamicTag::ImageLuma16, {0x10, 0xEE}, true},
             Case{"I;16L", DynamicTag::ImageLuma16, {0x10, 0xEE}, true},
             Case{"I;16N", DynamicTag::ImageLuma16, {0x10, 0xEE}, true},
             Case{"I;16B", DynamicTag::ImageLuma16, {0xEE, 0x10}, true},
         }) {
        const Image img = make(c.mode, 3, 2, fill);
        EXPECT_EQ(img.mode(), c.mode);
        // Only modes stored in a layout whose own mode differs carry an explicit name. L, LA, RGB
        // and RGBA map straight onto their layouts and have none.
        EXPECT_EQ(img.explicit_mode().has_value(), c.named) << c.mode;
        EXPECT_EQ(img.size(), (vellum::image::Size{3, 2}));
        auto px = img.materialized_shared();
        ASSERT_TRUE(px);
        EXPECT_EQ((*px)->tag(), c.layout) << c.mode;
        Bytes expect;
        // 3 x 2 is six pixels, each with the same bytes.
        for (int i = 0; i < 6; ++i) expect.insert(expect.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(tobytes(img), expect) << c.mode;
    }
}

TEST(ImageNew, BilevelStoresByte0UnchangedAndPacksBits) {
    const Image img = make("1", 10, 1, 0x33);
    auto px = img.materialized_shared();
    ASSERT_TRUE(px);
    // The fill byte is stored as given in the unpacked buffer, and tobytes_unpacked returns it
    // unchanged.
    EXPECT_EQ((*px)->as_bytes()[0], 0x33);  // not forced to 0 or 255
    // When packed, each of the 10 nonzero pixels becomes a set bit, most significant first: 8 bits
    // give 0xFF and the last 2 give 0xC0, with the rest of the row padded with zeros.
    EXPECT_EQ(tobytes(img), (Bytes{0xFF, 0xC0}));
    EXPECT_EQ(img.tobytes_unpacked(), Bytes(10, 0x33));
}

TEST(ImageNew, PaletteModeKeepsTheFillAsItsOnlyColour) {
    const Image img = make("P", 4, 3, 0x00332211);
    ASSERT_TRUE(img.holds<Image::Indexed>());
    EXPECT_EQ(img.mode(), "P");
    // The low three fill bytes become the single palette entry, red first, and every one of the 4
    // x 3 pixels indexes entry 0.
    EXPECT_EQ(img.palette(), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(img.palette_alpha(), Bytes{});
    EXPECT_EQ(img.image_info(), std::nullopt);
    EXPECT_EQ(tobytes(img), Bytes(12, 0));
}

TEST(ImageNew, RefusesUnknownModesAndTooManyPixels) {
    // Mode names must match exactly, case included. "La" has a band count (see NamesAndCounts),
    // but new_ still refuses it.
    for (const char* bad : {"La", "LAB", "rgb", "", "I;16X"}) {
        auto r = Image::new_(bad, 2, 2, 0);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), VlmError::value_error("unrecognized image mode"));
    }
    for (const char* mode : {"L", "RGBA", "P", "I;16"}) {
        // 16385 x 16384 is 268451840, just over the 268435456 limit, and it is refused for every
        // layout, palette included.
        auto r = Image::new_(mode, 16385, 16384, 0);
        ASSERT_FALSE(r) << mode;
        EXPECT_EQ(r.error(), vellum::checked_dims::max_pixels_error(16385ull * 16384));
    }
    // 65535 x 65535 is also over the limit, so the palette-index constructor fails with a
    // dimension error.
    auto pal = Image::new_palette_index(65535, 65535, 1);
    ASSERT_FALSE(pal);
    EXPECT_EQ(pal.error().kind(), VlmError::Kind::DimensionError);
}

TEST(ImageNew, AllocationsAreCountedWhenTelemetryIsOn) {
    namespace compute = vellum::compute;
    compute::set_pipeline_telemetry_enabled(true);  // clears this thread's stores
    compute::reset_execution_stores();
    ASSERT_TRUE(Image::new_("RGB", 2, 3, 0));
    // One buffer of 2 x 3 pixels at 3 bytes each: 18 bytes.
    EXPECT_EQ(compute::pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{1, 18}));
    ASSERT_TRUE(Image::new_("I;16", 2, 3, 0));
    // 2 x 3 sixteen-bit samples add 12 bytes, bringing the total to 30.
    EXPECT_EQ(compute::pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{2, 30}));
    ASSERT_TRUE(Image::new_("P", 2, 3, 0));  // a palette image records nothing
    ASSERT_TRUE(Image::frombytes("1", 9, 2, Bytes(4)));  // the unpacked bilevel buffer
    // The bilevel image is counted at one byte per unpacked pixel: 9 x 2 adds 18 bytes to reach
    // 48. The palette image added nothing.
    EXPECT_EQ(compute::pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{3, 48}));
    compute::set_pipeline_telemetry_enabled(false);
    ASSERT_TRUE(Image::new_("RGB", 2, 3, 0));
    // With telemetry off, the counters keep their last values instead of resetting.
    EXPECT_EQ(compute::pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{3, 48}));
}

TEST(ImageNew, ZeroSizesGiveEmptyImages) {
    for (const char* mode : {"L", "RGB", "P", "I;16B", "1"}) {
        // A zero width gives empty bytes in every layout, packed bilevel included, whatever the
        // fill.
        const Image img = make(mode, 0, 5, 0xFFFFFFFF);
        EXPECT_EQ(img.size(), (vellum::image::Size{0, 5})) << mode;
        EXPECT_EQ(tobytes(img), Bytes{}) << mode;
    }
}

TEST(ImageFromBytes, RoundTripsEveryMode) {
    struct Case {
        const char* mode;
        // "1" packs each row of 5 into one byte, giving 3; other modes take 1, 2, 3 or 4 bytes a
        // pixel over 15 pixels.
        std::size_t bytes;  // for 5 x 3
    };
    for (const Case& c : {Case{"1", 3}, Case{"L", 15}, Case{"P", 15}, Case{"LA", 30}, Case{"PA", 30},
                          Case{"RGB", 45}, Case{"HSV", 45}, Case{"YCbCr", 45}, Case{"RGBA", 60},
                          Case{"RGBa", 60}, Case{"RGBX", 60}, Case{"CMYK", 60}, Case{"I", 60}, Case{"F", 60},
                          Case{"I;16", 30}, Case{"I;16L", 30}, Case{"I;16N", 30}, Case{"I;16B", 30}}) {
        Bytes data(c.bytes);
        // i * 37 + 11, truncated to a byte, gives a different value at each nearby position, so a
        // misplaced byte is noticed.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        if (c.mode == std::string_view("1"))  // width 5: the low 3 bits of each row stay clear
            for (auto& b : data) b &= 0xF8;
        auto img = Image::frombytes(c.mode, 5, 3, data);
        ASSERT_TRUE(img) << c.mode;
        EXPECT_EQ(img->mode(), c.mode);
        EXPECT_EQ(tobytes(*img), data) << c.mode;
    }
}

TEST(ImageFromBytes, SixteenBitByteOrders) {
    const Bytes be = {0x12, 0x34};
    auto img = Image::frombytes("I;16B", 1, 1, be);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->tobytes(), be);
    // The sample is held as 0x1234 whatever byte order it came in, so asking for I;16 or I;16L
    // gives it low byte first.
    EXPECT_EQ(img->tobytes_formatted("I;16"), (Bytes{0x34, 0x12}));
    EXPECT_EQ(img->tobytes_formatted("I;16L"), (Bytes{0x34, 0x12}));
    auto px = img->materialized_shared();
    ASSERT_TRUE(px);
    EXPECT_EQ((*px)->get_if<vellum::raster::dynamic::ImageLuma16>()->as_raw()[0], 0x1234);
    // Image::new_ with the same sample.
    const Image made = make("I;16B", 1, 1, 0xABCD1234);
    EXPECT_EQ(made.tobytes(), be);
    EXPECT_EQ(made.tobytes_formatted("I;16"), (Bytes{0x34, 0x12}));
    const Image little = make("I;16", 1, 1, 0x1234);
    EXPECT_EQ(little.tobytes_formatted("I;16B"), be);
}

TEST(ImageFromBytes, BilevelRowsAndUnpackedForm) {
    // width 10, two rows of two bytes each.
    const Bytes data = {0b10100000, 0b01000000, 0b00000001, 0b10000000};
    auto img = Image::frombytes("1", 10, 2, data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->tobytes(), data);
    const Bytes unpacked = {255, 0, 255, 0, 0, 0, 0, 0, 0, 255,  //
                            0, 0, 0, 0, 0, 0, 0, 255, 255, 0};
    EXPECT_EQ(img->tobytes_unpacked(), unpacked);
    // Trailing bits set in the input do not survive the round trip.
    auto noisy = Image::frombytes("1", 10, 2, Bytes{0xA0, 0x7F, 0x01, 0xBF});
    ASSERT_TRUE(noisy);
    EXPECT_EQ(noisy->tobytes(), data);
}

TEST(ImageFromBytes, Errors) {
    // 2 x 2 RGB needs 12 bytes, so 11 is refused.
    auto short_data = Image::frombytes("RGB", 2, 2, Bytes(11));
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error(), VlmError::value_error("not enough image data"));
    Bytes thirteen(13);
    thirteen[11] = 9;
    thirteen[12] = 99;
    // Extra data is accepted and cut off: byte 11 (9) is the last one kept, and byte 12 is
    // dropped.
    auto longer = Image::frombytes("RGB", 2, 2, thirteen);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->tobytes()->size(), 12u);
    EXPECT_EQ(longer->tobytes()->back(), 9);
    EXPECT_EQ(Image::frombytes("LAB", 1, 1, Bytes(3)).error(), VlmError::value_error("unrecognized image mode"));
    // Zero sizes: the data is not looked at; unknown modes still fail first.
    auto empty = Image::frombytes("RGBA", 0, 7, Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), (vellum::image::Size{0, 7}));
    EXPECT_EQ(empty->mode(), "RGBA");
    // The mode is checked even when there are no pixels to read.
    EXPECT_FALSE(Image::frombytes("La", 0, 0, Bytes{}));
    // The 64-bit byte count of 4 bytes a pixel at the largest sizes overflows.
    auto huge = Image::frombytes("RGBA", 0xFFFFFFFFu, 0xFFFFFFFFu, Bytes{});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), VlmError::dimension_error("image buffer size overflow"));
    // Enough data for more than the pixel limit is refused by the limit check; the
    // limit check runs only after the length check.
    auto too_short = Image::frombytes("L", 16385, 16384, Bytes(10));
    EXPECT_EQ(too_short.error(), VlmError::value_error("not enough image data"));
}

TEST(ImageFromBytes, PaletteModeHasAnEmptyPalette) {
    auto img = Image::frombytes("P", 2, 1, Bytes{3, 4});
    ASSERT_TRUE(img);
    ASSERT_TRUE(img->holds<Image::Indexed>());
    EXPECT_EQ(img->palette(), Bytes{});
    EXPECT_EQ(img->palette_alpha(), Bytes{});
    // Indexed data is returned as is: the requested format does not convert the index bytes.
    EXPECT_EQ(img->tobytes_formatted("RGB"), (Bytes{3, 4}));  // index bytes whatever the mode
}

TEST(ImageFromLumaMask, TakesTheMaskOrRefusesAWrongLength) {
    // The data must be exactly width x height bytes. The result is an L image with no explicit
    // mode, like new_ with "L".
    auto img = Image::from_luma_mask(2, 2, Bytes{1, 2, 3, 4});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mode(), "L");
    EXPECT_EQ(img->explicit_mode(), std::nullopt);
    EXPECT_EQ(img->tobytes(), (Bytes{1, 2, 3, 4}));
    auto bad = Image::from_luma_mask(2, 2, Bytes{1, 2, 3});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), VlmError::value_error("mask byte length mismatch: expected 4, got 3"));
}

TEST(ImageNewPaletteIndex, EveryIndexEqual) {
    auto img = Image::new_palette_index(3, 2, 7);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mode(), "P");
    EXPECT_EQ(img->palette(), Bytes{});
    EXPECT_EQ(img->palette_alpha(), Bytes{});
    EXPECT_EQ(img->tobytes(), Bytes(6, 7));
    // The palette image is also given an 8-bit grey layout holding the same index bytes, here six
    // 7s.
    auto px = img->materialized_shared();  // the grey copy of the index bytes
    ASSERT_TRUE(px);
    EXPECT_EQ((*px)->tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ((*px)->as_bytes()[5], 7);
    EXPECT_EQ(img->materialized_shared()->get(), px->get());  // computed once
}

TEST(ImageBands, NamesAndCounts) {
    EXPECT_EQ(make("YCbCr", 1, 1, 0).getbands(), (std::vector<std::string>{"Y", "Cb", "Cr"}));
    EXPECT_EQ(make("I;16B", 1, 1, 0).getbands(), (std::vector<std::string>{"I"}));
    EXPECT_EQ(make("PA", 1, 1, 0).getbands(), (std::vector<std::string>{"P", "A"}));
    EXPECT_EQ(make("RGBa", 1, 1, 0).getbands(), (std::vector<std::string>{"R", "G", "B", "a"}));
    EXPECT_EQ(make("1", 1, 1, 0).getbands(), (std::vector<std::string>{"1"}));
    // Modes the constructors refuse still have band names when an image reads so.
    auto lab = Image::from_dynamic(vellum::raster::dynamic::ImageRgb8(1, 1), std::string("LAB"));
    EXPECT_EQ(lab.getbands(), (std::vector<std::string>{"L", "A", "B"}));
    auto odd = Image::from_dynamic(vellum::raster::dynamic::ImageRgb8(1, 1), std::string("XYZ"));
    // A name with no known bands gives an empty list.
    EXPECT_EQ(odd.getbands(), std::vector<std::string>{});
    for (const char* one : {"1", "L", "P", "I", "F", "I;16", "I;16L", "I;16B", "I;16N"})
        EXPECT_EQ(vellum_band_count(one), 1u) << one;
    for (const char* two : {"LA", "La", "PA"}) EXPECT_EQ(vellum_band_count(two), 2u) << two;
    for (const char* three : {"RGB", "HSV", "LAB", "YCbCr"}) EXPECT_EQ(vellum_band_count(three), 3u) << three;
    // vellum_band_count gives 4 for CMYK and also for any name it does not know, the empty string
    // and lower-case "rgb" included.
    for (const char* four : {"RGBA", "CMYK", "XYZ", "rgb", ""}) EXPECT_EQ(vellum_band_count(four), 4u) << four;
}

}  // namespace
