/*
 * Tests the encoder's entry: `prepare_pixels` turning each supported image mode into RGB or RGBA
 * bytes, and `encode_with_token` refusing bad options, modes, sizes and short pixel buffers.
 * Further tests check the choice between the plain and VP8X forms, metadata that the external
 * webpmux tool reads back, and identical bytes with and without a work budget token. A budget that
 * runs short must end in a budget error.
 */
#include "pictor/codecs/webp/encode/front.hpp"

#include <gtest/gtest.h>

#include "pictor/codecs/webp/decode.hpp"
#include "tests/pictor/codecs/webp/webp_tools.hpp"
#include "tests/pictor/test_support.hpp"

namespace enc = pictor::codecs::webp::encode;
using pictor::types::ImageMode;
using pictor_test::image_of;
using webp_test::Bytes;

namespace {

// Holds its own copy of the converted pixels, plus the layout that `prepare_pixels` chose.
struct Prepared {
    Bytes data;
    enc::PixelLayout layout;
};

Prepared prepared(const pictor::types::DecodedImage& image) {
    auto p = enc::prepare_pixels(image, nullptr);
    EXPECT_TRUE(p.has_value());
    // A failed conversion is recorded by the expectation and yields an empty value, so later
    // checks fail instead of reading through an empty result.
    if (!p) return {};
    return {Bytes(p->data.begin(), p->data.end()), p->layout};
}

}  // namespace

TEST(WebpEncodeFront, PixelConversions) {
    using L = enc::PixelLayout;
    // Bilevel width 10: two bytes a row, the six low bits of the second ignored.
    auto p = prepared(image_of(ImageMode::L1, 10, 1, {0b10000001, 0b01111111}));
    // Bits are read most significant first. 0b10000001 makes pixels 0 and 7 white and 1..6 black.
    // The top bits 0 and 1 of the second byte make pixel 8 black and pixel 9 white.
    EXPECT_EQ(p.layout, L::Rgb);
    EXPECT_EQ(p.data[0], 255);
    EXPECT_EQ(p.data[3], 0);
    EXPECT_EQ(p.data[7 * 3], 255);
    EXPECT_EQ(p.data[8 * 3], 0);
    EXPECT_EQ(p.data[9 * 3], 255);
    // Ten pixels of three bytes each.
    EXPECT_EQ(p.data.size(), 30U);

    // Samples are little-endian: 0x0080 = 128, 0x00FF = 255 and 0x0100 = 256. The expected grey
    // shows that 128 and 255 keep their value while 256 saturates to 255.
    p = prepared(image_of(ImageMode::L16, 3, 1, {0x80, 0x00, 0xFF, 0x00, 0x00, 0x01}));
    EXPECT_EQ(p.data, (Bytes{128, 128, 128, 255, 255, 255, 255, 255, 255}));

    // The expectations fit (255 - ink) * (255 - K) / 255, truncated. For the third pixel, blue is
    // (255 - 128) * (255 - 64) / 255 = 127 * 191 / 255 = 95.
    p = prepared(image_of(ImageMode::Cmyk8, 3, 1, {0, 0, 0, 0, 10, 20, 30, 255, 255, 0, 128, 64}));
    EXPECT_EQ(p.data, (Bytes{255, 255, 255, 0, 0, 0, 0, 191, 95}));

    // When every alpha is 255, LA drops alpha and repeats the grey into R, G and B. A single 254
    // keeps the RGBA layout.
    p = prepared(image_of(ImageMode::La8, 2, 1, {7, 255, 9, 255}));
    EXPECT_EQ(p.layout, L::Rgb);
    EXPECT_EQ(p.data, (Bytes{7, 7, 7, 9, 9, 9}));
    p = prepared(image_of(ImageMode::La8, 2, 1, {7, 255, 9, 254}));
    EXPECT_EQ(p.layout, L::Rgba);
    EXPECT_EQ(p.data, (Bytes{7, 7, 7, 255, 9, 9, 9, 254}));

    // Palette: a short alpha list gives 255 to the rest; an index past the colours is black.
    auto pal = image_of(ImageMode::P8, 3, 1, {0, 1, 2});
    pal.palette = pictor::types::ImagePalette{};
    pal.palette->rgb = {10, 20, 30, 40, 50, 60};
    pal.palette->alpha = {128};
    p = prepared(pal);
    EXPECT_EQ(p.layout, L::Rgba);
    EXPECT_EQ(p.data, (Bytes{10, 20, 30, 128, 40, 50, 60, 255, 0, 0, 0, 255}));
    // An empty alpha list makes the palette image plain RGB.
    pal.palette->alpha = {};
    p = prepared(pal);
    EXPECT_EQ(p.layout, L::Rgb);
    EXPECT_EQ(p.data, (Bytes{10, 20, 30, 40, 50, 60, 0, 0, 0}));

    p = prepared(image_of(ImageMode::Rgba8, 1, 1, {1, 2, 3, 255}));
    EXPECT_EQ(p.layout, L::Rgba);  // kept as is; the encoder drops opaque alpha later
}

TEST(WebpEncodeFront, Refusals) {
    const auto rgb = image_of(ImageMode::Rgb8, 2, 2, Bytes(12, 50));
    struct Case {
        pictor::types::DecodedImage image;
        enc::WebPEncodeOptions options;
        const char* message;
    };
    // Both limits are broken here, yet the quality message is expected, so quality is checked
    // before method.
    enc::WebPEncodeOptions both;
    both.quality = 101;
    both.method = 7;
    enc::WebPEncodeOptions method;
    method.method = 7;
    enc::WebPEncodeOptions lossless;
    lossless.lossless = true;
    // Lossless refuses a side of 16385, while lossy already refuses 16384 across and 20000 down.
    // Modes I32 and Rgba16 are refused outright.
    const Case cases[] = {
        {rgb, both, "WebP quality must be between 0 and 100"},
        {rgb, method, "WebP method must be between 0 and 6"},
        {image_of(ImageMode::L8, 16385, 1, Bytes(16385)), lossless, "WebP lossless dimensions are invalid"},
        {image_of(ImageMode::L8, 1, 16385, Bytes(16385)), lossless, "WebP lossless dimensions are invalid"},
        {image_of(ImageMode::I32, 1, 1, Bytes(4)), {}, "WebP encoder does not support this image mode"},
        {image_of(ImageMode::Rgba16, 1, 1, Bytes(8)), {}, "WebP encoder does not support this image mode"},
        {image_of(ImageMode::L8, 16384, 1, Bytes(16384)), {}, "WebP lossy dimensions are invalid"},
        {image_of(ImageMode::L8, 1, 20000, Bytes(20000)), {}, "WebP lossy dimensions are invalid"},
        // Pixel bytes shorter than the size: refused, never read past.
        {image_of(ImageMode::L1, 10, 4, Bytes(7)), {}, nullptr},
        {image_of(ImageMode::Rgb8, 5, 5, Bytes(74)), {}, nullptr},
    };
    for (const Case& c : cases) {
        auto r = enc::encode_with_token(c.image, c.options, nullptr);
        // For the short-buffer cases only the refusal matters: the 10 x 4 bilevel image needs 2 *
        // 4 = 8 bytes and gets 7, and the 5 x 5 RGB image needs 75 and gets 74.
        if (c.message == nullptr) {
            ASSERT_FALSE(r.has_value());
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The top ends of the ranges, quality 100 and method 6, are accepted.
    enc::WebPEncodeOptions edge;
    edge.quality = 100;
    edge.method = 6;
    edge.lossless = false;
    EXPECT_TRUE(enc::encode_with_token(rgb, edge, nullptr).has_value());
}

TEST(WebpEncodeFront, OpaqueRgbaWritesSimpleFormAndAlphaKeepsItsBytes) {
    Bytes px;
    for (int i = 0; i < 20 * 12; ++i) px.insert(px.end(), {static_cast<std::uint8_t>(i), 100, 200, 255});
    auto simple = enc::encode_with_token(image_of(ImageMode::Rgba8, 20, 12, px), {}, nullptr);
    ASSERT_TRUE(simple.has_value());
    // With every alpha at 255 the output is the plain form, with "VP8 " right after the 12-byte
    // header.
    EXPECT_EQ(std::string(simple->begin() + 12, simple->begin() + 16), "VP8 ");
    // i * 7 wraps modulo 256, giving a varied alpha plane that forces the VP8X form.
    for (int i = 0; i < 20 * 12; ++i) px[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(i * 7);
    auto with_alpha = enc::encode_with_token(image_of(ImageMode::Rgba8, 20, 12, px), {}, nullptr);
    ASSERT_TRUE(with_alpha.has_value());
    EXPECT_EQ(std::string(with_alpha->begin() + 12, with_alpha->begin() + 16), "VP8X");
    auto decoded = pictor::codecs::webp::decode::decode(*with_alpha, nullptr);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->mode, ImageMode::Rgba8);
    // Alpha must decode to exactly the input bytes even though the colour coding is lossy.
    for (int i = 0; i < 20 * 12; ++i) EXPECT_EQ(decoded->pixels[static_cast<std::size_t>(i) * 4 + 3], px[static_cast<std::size_t>(i) * 4 + 3]);
}

TEST(WebpEncodeFront, MetadataReadBackByWebpmux) {
    // Depends on the external webpmux tool, and skips when it is absent.
    if (!pictor_test::have_tool("webpmux")) GTEST_SKIP() << "webpmux is not installed";
    enc::WebPEncodeOptions o;
    o.icc_profile = Bytes{'i', 'c', 'c', 1, 2, 3};
    o.exif = Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 9};
    o.xmp = Bytes{'<', 'x', '/', '>'};
    auto file = enc::encode_with_token(image_of(ImageMode::L8, 9, 7, Bytes(63, 90)), o, nullptr);
    ASSERT_TRUE(file.has_value());
    const auto path = webp_test::scratch("meta.webp");
    pictor_test::write_file(path, *file);
    const std::pair<const char*, Bytes> wanted[] = {
        {"icc", *o.icc_profile}, {"exif", Bytes{'M', 'M', 0, 42, 9}}, {"xmp", *o.xmp}};
    for (const auto& [what, bytes] : wanted) {
        const auto out = webp_test::scratch(std::string("meta.") + what);
        const auto r = pictor_test::run(std::string("webpmux -get ") + what + " " + webp_test::quoted(path) + " -o " + webp_test::quoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(pictor_test::read_file(out), bytes) << what;
    }
}

// Every path of the entry (palette with alpha, transparent RGBA with smoothing, metadata)
// gives the same bytes with an unlimited token as without one, and a budget that runs out
// anywhere on the way fails cleanly.
TEST(WebpEncodeFront, TokenPathsGiveTheSameBytes) {
    // Columns 0..16 are fully transparent and the rest vary as i % 251, which steers the RGBA
    // image down the transparent path.
    Bytes px;
    for (std::uint32_t i = 0; i < 40 * 27; ++i) {
        px.insert(px.end(), {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i / 40 * 9), 77,
                             static_cast<std::uint8_t>(i % 40 < 17 ? 0 : i % 251)});
    }
    const auto rgba = image_of(ImageMode::Rgba8, 40, 27, px);
    auto pal = image_of(ImageMode::P8, 5, 3, Bytes{0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 1, 1, 2, 2, 0});
    pal.palette = pictor::types::ImagePalette{};
    pal.palette->rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Two alpha entries for three colours, so index 2 is opaque.
    pal.palette->alpha = {0, 128};
    enc::WebPEncodeOptions meta_record;
    // A 3000-byte ICC profile and an empty XMP exercise the metadata rewrap.
    meta_record.icc_profile = Bytes(3000, 7);
    meta_record.xmp = Bytes{};
    const enc::WebPEncodeOptions& meta = meta_record;
    // Each image is run with default options and with the metadata options.
    for (const pictor::types::DecodedImage* image : {&rgba, static_cast<const pictor::types::DecodedImage*>(&pal)}) {
        for (const auto* options : {static_cast<const enc::WebPEncodeOptions*>(nullptr), &meta}) {
            const enc::WebPEncodeOptions o = options ? *options : enc::WebPEncodeOptions{};
            // An unlimited token never fails but counts work units, and `tick()` afterwards gives
            // the total that the run used.
            const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
            auto plain = enc::encode_with_token(*image, o, nullptr);
            auto checked = enc::encode_with_token(*image, o, &unlimited);
            ASSERT_TRUE(plain.has_value() && checked.has_value());
            EXPECT_EQ(*plain, *checked);
            // Budgets of 1, a third of the total and one short of it each stop at a different
            // point, and every one must end in WorkBudgetExceeded.
            for (const std::uint64_t budget : {std::uint64_t{1}, unlimited.tick() / 3, unlimited.tick() - 1}) {
                const pictor::WorkBudgetToken limited(budget, pictor::ResourceLimit::EncodeWorkUnits);
                auto r = enc::encode_with_token(*image, o, &limited);
                ASSERT_FALSE(r.has_value()) << budget;
                EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
            }
        }
    }
}
