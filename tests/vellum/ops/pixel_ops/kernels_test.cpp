// The pixel operation kernels called directly: the worked examples, each kernel's
// table over the storage layouts, the refusals, and the wrong-kind test of every
// adapter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/pixel_ops.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::error::VlmError;
using vellum::pipeline::AlphaBand;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
namespace po = vellum::ops::pixel_ops;
using Kind = VlmError::Kind;

// A buffer of layout B whose samples all differ.
template <typename B>
DynamicImage make(std::uint32_t w, std::uint32_t h) {
    B b(w, h);
    auto px = b.inner_pixels_mut();
    // Samples are filled in flat row-major order. Integer layouts get i·7 + 3 truncated to the
    // sample type, so 8-bit sample 37 gives 262, which is stored as 6. Float layouts get i/4 − 1,
    // that is −1, −0.75, −0.5 and so on.
    for (std::size_t i = 0; i < px.size(); ++i) {
        using S = typename B::Subpixel;
        if constexpr (std::is_floating_point_v<S>)
            px[i] = static_cast<S>(i) * 0.25f - 1.0f;
        else
            px[i] = static_cast<S>(i * 7 + 3);
    }
    return DynamicImage(std::move(b));
}

std::vector<DynamicImage> every_layout(std::uint32_t w, std::uint32_t h) {
    // Ten layouts: grey, grey+alpha, RGB and RGBA at 8 and at 16 bits, then float RGB and float
    // RGBA.
    return {make<ImageLuma8>(w, h),  make<ImageLumaA8>(w, h),  make<ImageRgb8>(w, h),   make<ImageRgba8>(w, h),
            make<ImageLuma16>(w, h), make<ImageLumaA16>(w, h), make<ImageRgb16>(w, h),  make<ImageRgba16>(w, h),
            make<ImageRgb32F>(w, h), make<ImageRgba32F>(w, h)};
}

template <typename B>
DynamicImage from_samples(std::uint32_t w, std::uint32_t h, std::vector<typename B::Subpixel> s) {
    // If a test's own sample list does not fit the size, it shows up here as a failed EXPECT.
    auto b = B::from_raw(w, h, std::move(s));
    EXPECT_TRUE(b.has_value());
    return DynamicImage(std::move(*b));
}

// Copies the raw bytes so that results compare with EXPECT_EQ and print on failure.
std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    auto b = img.as_bytes();
    return {b.begin(), b.end()};
}

// Checks the kind and the whole message. The ASSERTs return only from this helper, so the calling
// test goes on to its next case.
void expect_error(const vellum::error::VlmResult<DynamicImage>& r, Kind kind, const std::string& text) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), kind);
    ASSERT_NE(r.error().text(), nullptr);
    EXPECT_EQ(*r.error().text(), text);
}

// ---- the frame --------------------------------------------------------------------------

TEST(PixelOpsFrame, EveryAdapterRefusesAnotherKindNamingItsOwnKey) {
    // One adapter, the key its refusal message must name, and a record of its own kind that it
    // must accept.
    struct Case {
        vellum::compute::registry::CpuKernelAdapter adapter;
        const char* key;
        PipelineOp own;
    };
    // Each record only has to be accepted by its own adapter on the 2 × 2 grey image. Default
    // fields do for most, but PutAlphaData needs a plane of that same 2 × 2 size.
    const Case cases[] = {
        {&po::cpu_constant, "Constant", PipelineOp{PipelineOp::Constant{7}}},
        {&po::cpu_offset, "Offset", PipelineOp{PipelineOp::Offset{1, 0}}},
        {&po::cpu_duplicate, "Duplicate", PipelineOp{PipelineOp::Duplicate{}}},
        {&po::cpu_put_pixel, "PutPixel", PipelineOp{PipelineOp::PutPixel{}}},
        {&po::cpu_put_data, "PutData", PipelineOp{PipelineOp::PutData{}}},
        {&po::cpu_put_alpha, "PutAlpha", PipelineOp{PipelineOp::PutAlpha{}}},
        {&po::cpu_put_alpha_data, "PutAlphaData",
         PipelineOp{PipelineOp::PutAlphaData{PixelMode::L, std::make_shared<const AlphaBand>(2, 2)}}},
        {&po::cpu_extract_band, "ExtractBand", PipelineOp{PipelineOp::ExtractBand{0}}},
    };
    const DynamicImage img = make<ImageLuma8>(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Its own kind runs; the Flip record and every other pixel kind are refused.
        EXPECT_TRUE(c.adapter(img, c.own, std::nullopt).has_value());
        // A Flip record is refused with a ValueError whose text is built from the adapter's own
        // key, for example "expected Offset op".
        expect_error(c.adapter(img, PipelineOp{PipelineOp::Flip{}}, std::nullopt), Kind::ValueError,
                     std::string("expected ") + c.key + " op");
        // Every ordered pair of two different adapters is tried, 8 × 7 = 56 refusals in all; only
        // the failure is checked here, not its message.
        for (const Case& other : cases) {
            if (other.adapter != c.adapter) {
                EXPECT_FALSE(c.adapter(img, other.own, std::nullopt).has_value()) << other.key;
            }
        }
    }
}

// mode_is needs an exact match of the whole text: a longer mode such as "I;16", an empty text or
// no mode at all never counts as "I".
TEST(PixelOpsFrame, ModeTestComparesTheWholeText) {
    using vellum::ops::kernel_frame::mode_is;
    EXPECT_TRUE(mode_is(std::string("I"), "I"));
    EXPECT_FALSE(mode_is(std::string("I;16"), "I"));
    EXPECT_FALSE(mode_is(std::string(""), "I"));
    EXPECT_FALSE(mode_is(std::nullopt, "I"));
    EXPECT_FALSE(mode_is(std::string("F"), "I"));
}

// ---- Constant and Duplicate ---------------------------------------------------------------

TEST(PixelOpsConstant, FillsAGreyPlaneOfTheInputSizeOverEveryLayout) {
    // Whatever the input layout, the result is an 8-bit grey plane of the input's size; 3 × 2
    // gives six bytes of 7.
    for (const DynamicImage& in : every_layout(3, 2)) {
        SCOPED_TRACE(tag_name(in.tag()));
        const auto r = po::cpu_constant(in, PipelineOp{PipelineOp::Constant{7}}, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tag(), DynamicTag::ImageLuma8);
        EXPECT_EQ(r->dimensions(), in.dimensions());
        EXPECT_EQ(bytes_of(*r), std::vector<std::uint8_t>(6, 7));
    }
    // A 0 × 5 input keeps its 0 × 5 size, so an empty width is not turned into an empty height as
    // well.
    EXPECT_EQ(po::constant_image(DynamicImage(ImageRgb8(0, 5)), 9).dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 5}));
}

TEST(PixelOpsDuplicate, IsAnEqualCopyOverEveryLayout) {
    for (const DynamicImage& in : every_layout(3, 2)) {
        const auto r = po::cpu_duplicate(in, PipelineOp{PipelineOp::Duplicate{}}, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, in) << tag_name(in.tag());
        // Equal bytes alone would not show a copy; a different data pointer shows the result has
        // storage of its own.
        EXPECT_NE(r->as_bytes().data(), in.as_bytes().data());  // its own storage
    }
}

// ---- Offset -----------------------------------------------------------------------------

// Output pixel (x, y) is input pixel ((x - xo) mod W, (y - yo) mod H), non-negative.
std::vector<std::uint8_t> offset_reference(const DynamicImage& in, std::int64_t xo, std::int64_t yo) {
    const std::int64_t w = in.width(), h = in.height();
    const std::size_t px = std::size_t{in.channel_count()} * in.bytes_per_sample();
    const auto src = in.as_bytes();
    std::vector<std::uint8_t> out(src.size());
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // The second modulo lifts C++'s negative remainder. For x = 0, xo = 1 and w = 3, (0 −
            // 1) % 3 is −1; adding 3 gives 2, so output pixel 0 takes input pixel 2.
            const std::int64_t sx = ((x - xo) % w + w) % w, sy = ((y - yo) % h + h) % h;
            // Whole pixels of px = channels × bytes-per-sample bytes are copied, so 16-bit and
            // float samples move intact.
            std::memcpy(&out[(y * w + x) * px], &src[(sy * w + sx) * px], px);
        }
    return out;
}

TEST(PixelOpsOffset, OneRowWorkedExamples) {
    const DynamicImage row = from_samples<ImageLuma8>(3, 1, {10, 20, 30});
    struct Case {
        std::int32_t xo, yo;
        std::vector<std::uint8_t> want;
    };
    // Shifts act modulo the size: on width 3, 4 acts as 1, and −4 and 2 both act as −1. With
    // height 1, any vertical shift such as 7 or −1 changes nothing.
    const Case cases[] = {
        {1, 0, {30, 10, 20}}, {-1, 0, {20, 30, 10}}, {3, 1, {10, 20, 30}},  {0, 0, {10, 20, 30}},
        {4, 0, {30, 10, 20}}, {-4, 7, {20, 30, 10}}, {2, -1, {20, 30, 10}},
    };
    for (const Case& c : cases) {
        const auto r = po::cpu_offset(row, PipelineOp{PipelineOp::Offset{c.xo, c.yo}}, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(bytes_of(*r), c.want) << c.xo << "," << c.yo;
    }
}

TEST(PixelOpsOffset, MovesWholePixelsOfEveryLayoutWithWrapAround) {
    // The int32 extremes check that the kernel reduces the shift without overflow; the reference
    // works in 64 bits, where x − INT32_MIN fits.
    const std::pair<std::int32_t, std::int32_t> offsets[] = {
        {0, 0}, {1, 0}, {0, 1}, {2, 3}, {-1, -2}, {5, 5}, {-6, 11}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX},
    };
    for (const DynamicImage& in : every_layout(5, 3))
        for (const auto& [xo, yo] : offsets) {
            SCOPED_TRACE(std::string(tag_name(in.tag())) + " " + std::to_string(xo) + "," + std::to_string(yo));
            // The logical mode does not change the result ("I;16B" included).
            for (const auto& mode : {std::optional<std::string>{}, std::optional<std::string>{"I;16B"}}) {
                const auto r = po::cpu_offset(in, PipelineOp{PipelineOp::Offset{xo, yo}}, mode);
                ASSERT_TRUE(r.has_value());
                EXPECT_EQ(r->tag(), in.tag());
                EXPECT_EQ(r->dimensions(), in.dimensions());
                EXPECT_EQ(bytes_of(*r), offset_reference(in, xo, yo));
            }
        }
}

TEST(PixelOpsOffset, SixteenBitSamplesMoveWholeAndKeepEveryRowByte) {
    // Width 4, one step right: the samples rotate; none is split or zeroed.
    const DynamicImage in = from_samples<ImageLuma16>(4, 2, {0x0102, 0x0304, 0x0506, 0x0708, 1, 2, 3, 4});
    const auto r = po::cpu_offset(in, PipelineOp{PipelineOp::Offset{1, 0}}, std::string("I;16B"));
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->holds<ImageLuma16>());
    // Samples are compared, not bytes, so the check holds whatever byte order the buffer uses in
    // memory.
    EXPECT_EQ(r->get_if<ImageLuma16>()->as_raw(),
              (std::vector<std::uint16_t>{0x0708, 0x0102, 0x0304, 0x0506, 4, 1, 2, 3}));
}

TEST(PixelOpsOffset, EmptyInputsComeBackEmptyInTheirLayout) {
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {0, 4}, {4, 0}}) {
        const DynamicImage in(ImageRgba16(w, h));
        // offset_image is called directly, without a record. An image empty in either direction
        // comes back empty, in the same layout and size, for any shift.
        const DynamicImage out = po::offset_image(in, 3, -2);
        EXPECT_EQ(out.tag(), DynamicTag::ImageRgba16);
        EXPECT_EQ(out.dimensions(), in.dimensions());
        EXPECT_TRUE(out.as_bytes().empty());
    }
}

// ---- PutPixel ---------------------------------------------------------------------------

TEST(PixelOpsPutPixel, WritesTheChannelsOfEachEightBitLayout) {
    struct Case {
        DynamicImage in;
        std::vector<std::uint8_t> written;
    };
    // Packs four channels low byte first, 10 in bits 0–7 and 40 in bits 24–31. Each layout stores
    // as many channels as it has, and grey+alpha takes the first and the last.
    const std::uint32_t colour = 10 | 20 << 8 | 30 << 16 | 40u << 24;
    const Case cases[] = {
        {make<ImageLuma8>(3, 2), {10}},
        {make<ImageLumaA8>(3, 2), {10, 40}},
        {make<ImageRgb8>(3, 2), {10, 20, 30}},
        {make<ImageRgba8>(3, 2), {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tag_name(c.in.tag()));
        const std::vector<std::uint8_t> before = bytes_of(c.in);
        const auto r =
            po::cpu_put_pixel(c.in, PipelineOp{PipelineOp::PutPixel{.flag = 0, .x = 2, .y = 1, .value = colour}},
                              std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tag(), c.in.tag());
        std::vector<std::uint8_t> want = before;
        // Pixel (2, 1) of a 3-wide image is pixel 5, so its bytes start at 5 × channels, for
        // example byte 15 for RGB.
        const std::size_t at = (1 * 3 + 2) * c.written.size();
        std::copy(c.written.begin(), c.written.end(), want.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(bytes_of(*r), want);
        EXPECT_EQ(bytes_of(c.in), before);  // the input is untouched
    }
}

TEST(PixelOpsPutPixel, RefusesWideLayoutsAndPositionsOutsideTheImage) {
    for (const DynamicImage& in : every_layout(3, 2)) {
        SCOPED_TRACE(tag_name(in.tag()));
        // (0, 0) lies inside every 3 × 2 image, so a refusal there comes from the layout: any
        // layout whose samples are wider than one byte gets NotImplementedError.
        const auto r = po::op_put_pixel(in, 0, 0, 0xFFFFFFFF);
        if (in.bytes_per_sample() != 1) {
            expect_error(r, Kind::NotImplementedError, "putpixel not supported for this image type");
            continue;
        }
        EXPECT_TRUE(r.has_value());
        // x = 3 and y = 2 are one past the last column and the last row of the 3 × 2 image.
        expect_error(po::op_put_pixel(in, 3, 0, 1), Kind::IndexError, "image index out of range");
        expect_error(po::op_put_pixel(in, 0, 2, 1), Kind::IndexError, "image index out of range");
        // Negative positions can reach the kernel only through a record's int32 fields, and they
        // fail with the same IndexError as positions past the edge.
        for (const auto& [x, y] : {std::pair<std::int32_t, std::int32_t>{-1, 0}, {0, -1}, {INT32_MIN, INT32_MIN}})
            expect_error(po::cpu_put_pixel(in, PipelineOp{PipelineOp::PutPixel{.flag = 0, .x = x, .y = y}},
                                           std::nullopt),
                         Kind::IndexError, "image index out of range");
    }
    // An empty image has no valid position, so even (0, 0) is out of range.
    expect_error(po::op_put_pixel(DynamicImage(ImageLuma8(0, 0)), 0, 0, 1), Kind::IndexError,
                 "image index out of range");
}

// ---- PutData ----------------------------------------------------------------------------

TEST(PixelOpsPutData, ConvertsByLayoutAndReplacesOnlyTheLeadingBytes) {
    // A 2 x 2 RGB input: grey forms, the RGB form and the RGBA form differ.
    const DynamicImage in = make<ImageRgb8>(2, 2);
    struct Case {
        PixelMode layout;
        DynamicTag tag;
        std::vector<std::uint8_t> converted;
    };
    const Case cases[] = {
        {PixelMode::L, DynamicTag::ImageLuma8, bytes_of(DynamicImage(in.to_luma8()))},
        {PixelMode::P, DynamicTag::ImageLuma8, bytes_of(DynamicImage(in.to_luma8()))},
        {PixelMode::One, DynamicTag::ImageLuma8, bytes_of(DynamicImage(in.to_luma8()))},
        {PixelMode::RGB, DynamicTag::ImageRgb8, bytes_of(in)},
        {PixelMode::YCbCr, DynamicTag::ImageRgb8, bytes_of(in)},
        {PixelMode::HSV, DynamicTag::ImageRgb8, bytes_of(in)},
        {PixelMode::LA, DynamicTag::ImageLumaA8, bytes_of(DynamicImage(in.to_luma_alpha8()))},
        {PixelMode::PA, DynamicTag::ImageLumaA8, bytes_of(DynamicImage(in.to_luma_alpha8()))},
        {PixelMode::RGBA, DynamicTag::ImageRgba8, bytes_of(DynamicImage(in.to_rgba8()))},
        {PixelMode::CMYK, DynamicTag::ImageRgba8, bytes_of(DynamicImage(in.to_rgba8()))},
        {PixelMode::I, DynamicTag::ImageRgba8, bytes_of(DynamicImage(in.to_rgba8()))},
        {PixelMode::F, DynamicTag::ImageRgba8, bytes_of(DynamicImage(in.to_rgba8()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        const std::size_t full = c.converted.size();
        // Fewer bytes than the image holds, exactly as many, and more.
        for (const std::size_t len : {std::size_t{0}, std::size_t{3}, full, full + 5}) {
            std::vector<std::uint8_t> data(len);
            for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(200 + i);
            const auto op = PipelineOp{PipelineOp::PutData{
                c.layout, std::make_shared<const std::vector<std::uint8_t>>(data)}};
            const auto r = po::cpu_put_data(in, op, std::nullopt);
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->tag(), c.tag);
            EXPECT_EQ(r->dimensions(), in.dimensions());
            std::vector<std::uint8_t> want = c.converted;
            // Only the first min(len, full) bytes are replaced. L on 2 × 2 has full = 4, so len 9
            // writes 200–203 and drops the other 5, while len 0 returns the converted form as it
            // is.
            std::copy_n(data.begin(), std::min(len, full), want.begin());
            EXPECT_EQ(bytes_of(*r), want) << "len " << len;
        }
    }
}

TEST(PixelOpsPutData, ARefusedLayoutOrNoDataStaysInsideTheBuffer) {
    const DynamicImage in = make<ImageLuma16>(2, 2);
    // The front ends refuse the "other" code; were it queued, it writes at most one
    // byte per pixel into the RGBA form.
    const auto data = std::make_shared<const std::vector<std::uint8_t>>(100, 9);
    const auto r = po::cpu_put_data(in, PipelineOp{PipelineOp::PutData{PixelMode::Other, data}}, std::nullopt);
    ASSERT_TRUE(r.has_value());
    std::vector<std::uint8_t> want = bytes_of(DynamicImage(in.to_rgba8()));
    // The image has 2 × 2 pixels, so the first 4 bytes take the data's 9 and the rest of the RGBA
    // form stays as it was.
    std::fill_n(want.begin(), 4, 9);
    EXPECT_EQ(bytes_of(*r), want);

    // A record with no data returns the converted form unchanged.
    const auto none = po::cpu_put_data(in, PipelineOp{PipelineOp::PutData{PixelMode::L, nullptr}}, std::nullopt);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(bytes_of(*none), bytes_of(DynamicImage(in.to_luma8())));
}

// ---- PutAlpha and PutAlphaData ------------------------------------------------------------

TEST(PixelOpsPutAlpha, TheFirstMatchingRowDecidesColourAndLayout) {
    // CMYK (0, 255, 0, 0) is magenta's complement: red 255, green 0, blue 255.
    const DynamicImage cmyk = from_samples<ImageRgba8>(2, 1, {0, 255, 0, 0, 0, 0, 0, 255});
    const DynamicImage grey = from_samples<ImageLuma8>(2, 1, {5, 6});
    const DynamicImage grey_alpha = from_samples<ImageLumaA8>(2, 1, {5, 1, 6, 2});
    const DynamicImage rgb = from_samples<ImageRgb8>(2, 1, {1, 2, 3, 4, 5, 6});
    const DynamicImage rgba = from_samples<ImageRgba8>(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // 16-bit samples 0 and 65535 become 8-bit 0 and 255, which the 16-bit grey case expects
    // repeated across its RGBA colour channels.
    const DynamicImage wide = from_samples<ImageLuma16>(2, 1, {0, 65535});
    struct Case {
        const char* name;
        const DynamicImage& in;
        PixelMode layout;
        DynamicTag tag;
        std::vector<std::uint8_t> want;  // with alpha 77
    };
    // The layout code's own row fixes the output form, and the 77 replaces whatever alpha the
    // input had, as with alphas 4 and 8 in the RGBA case.
    const Case cases[] = {
        {"CMYK", cmyk, PixelMode::CMYK, DynamicTag::ImageRgba8, {255, 0, 255, 77, 0, 0, 0, 77}},
        {"P", grey, PixelMode::P, DynamicTag::ImageLumaA8, {5, 77, 6, 77}},
        {"PA", grey_alpha, PixelMode::PA, DynamicTag::ImageLumaA8, {5, 77, 6, 77}},
        {"L", grey, PixelMode::L, DynamicTag::ImageLumaA8, {5, 77, 6, 77}},
        {"LA", grey_alpha, PixelMode::LA, DynamicTag::ImageLumaA8, {5, 77, 6, 77}},
        {"RGB", rgb, PixelMode::RGB, DynamicTag::ImageRgba8, {1, 2, 3, 77, 4, 5, 6, 77}},
        {"RGBA", rgba, PixelMode::RGBA, DynamicTag::ImageRgba8, {1, 2, 3, 77, 5, 6, 7, 77}},
        // The input's layout decides when the code names no row of its own.
        {"grey under another code", grey, PixelMode::RGB, DynamicTag::ImageLumaA8, {5, 77, 6, 77}},
        {"16-bit grey", wide, PixelMode::Other, DynamicTag::ImageRgba8, {0, 0, 0, 77, 255, 255, 255, 77}},
    };
    // A 2 × 1 plane of all 77 must reproduce each PutAlpha result exactly through the per-pixel
    // path.
    const auto plane = std::make_shared<const AlphaBand>(*AlphaBand::from_raw(2, 1, {77, 77}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = po::cpu_put_alpha(c.in, PipelineOp{PipelineOp::PutAlpha{77, c.layout}}, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tag(), c.tag);
        EXPECT_EQ(bytes_of(*r), c.want);
        // A plane of one value gives the same result as the constant.
        const auto d = po::cpu_put_alpha_data(c.in, PipelineOp{PipelineOp::PutAlphaData{c.layout, plane}},
                                              std::nullopt);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(*d, *r);
    }
}

TEST(PixelOpsPutAlphaData, TakesEachPixelsAlphaFromThePlaneInRowMajorOrder) {
    const DynamicImage rgb = make<ImageRgb8>(3, 2);
    // The plane's values run from 9 down to 4 in row-major order, so pixel i of the 3 × 2 image
    // gets alpha 9 − i while its colour bytes stay.
    const auto plane = std::make_shared<const AlphaBand>(*AlphaBand::from_raw(3, 2, {9, 8, 7, 6, 5, 4}));
    const auto r = po::cpu_put_alpha_data(rgb, PipelineOp{PipelineOp::PutAlphaData{PixelMode::RGB, plane}},
                                          std::nullopt);
    ASSERT_TRUE(r.has_value());
    const auto src = bytes_of(rgb);
    std::vector<std::uint8_t> want;
    for (std::size_t i = 0; i < 6; ++i) want.insert(want.end(), {src[3 * i], src[3 * i + 1], src[3 * i + 2],
                                                                 static_cast<std::uint8_t>(9 - i)});
    EXPECT_EQ(bytes_of(*r), want);

    // make fills grey+alpha samples with 7i + 3, so the grey bytes at even i are 3, 17, 31, 45, 59
    // and 73; the alphas at odd i, 10, 24 and so on, are replaced by 9 down to 4.
    const auto pa = po::put_alpha_data(make<ImageLumaA8>(3, 2), PixelMode::PA, *plane);
    ASSERT_TRUE(pa.has_value());
    EXPECT_EQ(bytes_of(*pa), (std::vector<std::uint8_t>{3, 9, 17, 8, 31, 7, 45, 6, 59, 5, 73, 4}));
}

TEST(PixelOpsPutAlphaData, APlaneOfAnotherSizeOrNoneIsRefused) {
    const DynamicImage rgb = make<ImageRgb8>(3, 2);
    // These sizes differ from 3 × 2 in width, in height, in both, by being empty, or only in
    // shape: 6 × 1 has the same six pixels and is still refused.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{2, 2}, {3, 1}, {2, 3}, {0, 0}, {6, 1}})
        expect_error(po::put_alpha_data(rgb, PixelMode::RGB, AlphaBand(w, h)), Kind::ValueError,
                     "images do not match");
    // A missing plane gives the same ValueError as a plane of the wrong size.
    expect_error(po::cpu_put_alpha_data(rgb, PipelineOp{PipelineOp::PutAlphaData{PixelMode::RGB, nullptr}},
                                        std::nullopt),
                 Kind::ValueError, "images do not match");
}

// ---- ExtractBand ------------------------------------------------------------------------

TEST(PixelOpsExtractBand, TakesOneBandOfTheRgbaFormOrTheGreyAlphaBands) {
    const DynamicImage la = from_samples<ImageLumaA8>(2, 1, {1, 2, 3, 4});
    const DynamicImage rgb = from_samples<ImageRgb8>(2, 1, {1, 2, 3, 4, 5, 6});
    const DynamicImage rgba = from_samples<ImageRgba8>(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    const DynamicImage grey = from_samples<ImageLuma8>(2, 1, {1, 2});
    struct Case {
        const char* name;
        const DynamicImage& in;
        std::uint8_t band;
        std::vector<std::uint8_t> want;
    };
    // LA uses its own two bands, and any other input uses its RGBA form. A band past the last acts
    // as the last, so LA 7 and RGBA 200 give alpha. Grey's RGBA form repeats the grey in bands
    // 0–2, and band 3 of grey or RGB is alpha 255.
    const Case cases[] = {
        {"LA 0", la, 0, {1, 3}},        {"LA 1", la, 1, {2, 4}},        {"LA 7", la, 7, {2, 4}},
        {"RGB 0", rgb, 0, {1, 4}},      {"RGB 2", rgb, 2, {3, 6}},      {"RGB 3", rgb, 3, {255, 255}},
        {"RGBA 3", rgba, 3, {4, 8}},    {"RGBA 200", rgba, 200, {4, 8}}, {"RGBA 1", rgba, 1, {2, 6}},
        {"L 0", grey, 0, {1, 2}},       {"L 2", grey, 2, {1, 2}},       {"L 3", grey, 3, {255, 255}},
    };
    for (const Case& c : cases) {
        const auto r = po::cpu_extract_band(c.in, PipelineOp{PipelineOp::ExtractBand{c.band}}, std::nullopt);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->tag(), DynamicTag::ImageLuma8) << c.name;
        EXPECT_EQ(bytes_of(*r), c.want) << c.name;
    }
    // A 16-bit input goes through its 8-bit RGBA form.
    const DynamicImage wide = from_samples<ImageRgb16>(1, 1, {0, 257, 65535});
    // 257 is 8-bit 1 widened to 16 bits (1 × 257), so band 1 of the 8-bit RGBA form is 1.
    EXPECT_EQ(bytes_of(po::extract_band(wide, 1)), std::vector<std::uint8_t>{1});
}

}  // namespace
