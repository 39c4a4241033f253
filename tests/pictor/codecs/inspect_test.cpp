#include "pictor/codecs/inspect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../format_fixtures.hpp"

using pictor::codecs::inspect_format;
using pictor::codecs::verify_format;
using pictor::types::CodecStage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor_test::fixture;

TEST(InspectFrontEnd, VerificationByFormat) {
    // GIF, BMP, TIFF and ICO are accepted without reading.
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    for (ImageFormat f : {ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Ico}) {
        EXPECT_TRUE(verify_format(junk, f).has_value()) << pictor::types::debug_name(f);
    }
    EXPECT_TRUE(verify_format(fixture("rgb.jpg"), ImageFormat::Jpeg).has_value());
    EXPECT_TRUE(verify_format(fixture("rgb.png"), ImageFormat::Png).has_value());
    // Without its IEND chunk (the last 12 bytes) the PNG chunk walk runs out.
    auto png = fixture("rgb.png");
    png.resize(png.size() - 12);
    auto no_end = verify_format(png, ImageFormat::Png);
    ASSERT_FALSE(no_end.has_value());
    EXPECT_EQ(no_end.error().kind, ImageError::Kind::Malformed);
    EXPECT_EQ(no_end.error().stage, CodecStage::Verification);
    EXPECT_EQ(no_end.error().message, "verify: PNG is missing its IEND chunk");
    auto cut = verify_format(std::vector<std::uint8_t>{0xFF, 0xD8}, ImageFormat::Jpeg);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), ImageError::malformed(ImageFormat::Jpeg, "verify: truncated JPEG marker stream",
                                                 CodecStage::Verification));
}

TEST(InspectFrontEnd, ErrorsCarryContextStageAndLocation) {
    std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'X'};
    auto e = inspect_format(riff, ImageFormat::WebP);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), ImageError::malformed(ImageFormat::WebP, "inspect: invalid WebP signature",
                                               CodecStage::Inspection, 0, "webp_header"));
}

namespace {

// The summary every still-image fixture of the 5 x 3 pattern shares.
pictor::types::ImageInfo pattern_info(ImageFormat format, ImageMode mode, std::uint8_t bit_depth) {
    pictor::types::ImageInfo info;
    info.width = 5;
    info.height = 3;
    info.format = format;
    info.mode = mode;
    info.bit_depth = bit_depth;
    info.frame_count = 1;
    info.animated = false;
    info.complete = true;
    return info;
}

}  // namespace

TEST(InspectFrontEnd, PngSummary) {
    const auto png = fixture("rgb.png");
    auto info = inspect_format(png, ImageFormat::Png);
    ASSERT_TRUE(info.has_value()) << info.error();
    auto want = pattern_info(ImageFormat::Png, ImageMode::P8, 4);
    // The palette is the PLTE payload (15 entries, the chunk after IHDR), without alpha.
    ASSERT_EQ(pictor_test::read_be32(png, 33), 45u);
    want.palette = pictor::types::ImagePalette{std::vector<std::uint8_t>(png.begin() + 41, png.begin() + 86), {}};
    EXPECT_EQ(*info, want);
}

TEST(InspectFrontEnd, BmpSummary) {
    const auto bmp = fixture("rgb.bmp");
    auto info = inspect_format(bmp, ImageFormat::Bmp);
    ASSERT_TRUE(info.has_value()) << info.error();
    auto want = pattern_info(ImageFormat::Bmp, ImageMode::P8, 4);
    // A 4-bit file without a colours-used count: 16 table entries (blue, green, red, 0) after
    // the 40-byte header, reported as red, green, blue.
    pictor::types::ImagePalette palette;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = 54 + 4 * i;
        palette.rgb.insert(palette.rgb.end(), {bmp.at(at + 2), bmp.at(at + 1), bmp.at(at)});
    }
    want.palette = palette;
    EXPECT_EQ(*info, want);
}

TEST(InspectFrontEnd, TiffSummaryInBothByteOrders) {
    struct Case { const char* file; pictor::types::ByteOrder order; };
    for (const Case& c : {Case{"rgb.tif", pictor::types::ByteOrder::LittleEndian},
                          Case{"rgb_be.tif", pictor::types::ByteOrder::BigEndian}}) {
        auto info = inspect_format(fixture(c.file), ImageFormat::Tiff);
        ASSERT_TRUE(info.has_value()) << c.file << ": " << info.error();
        // An 8-bit colour map gives 256 entries, each colour cut to its high byte; every colour
        // of the pattern is among them.
        ASSERT_TRUE(info->palette.has_value()) << c.file;
        ASSERT_EQ(info->palette->entry_count(), 256u) << c.file;
        EXPECT_TRUE(info->palette->alpha.empty()) << c.file;
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                const auto rgb = pictor_test::fixture_pattern(x, y);
                bool found = false;
                for (std::size_t k = 0; k < 256 && !found; ++k) {
                    found = std::equal(rgb.begin(), rgb.end(), info->palette->rgb.begin() + 3 * k);
                }
                EXPECT_TRUE(found) << c.file << " colour of " << x << "," << y;
            }
        }
        auto want = pattern_info(ImageFormat::Tiff, ImageMode::P8, 8);
        want.source.byte_order = c.order;
        want.palette = info->palette;
        EXPECT_EQ(*info, want) << c.file;
    }
}

TEST(InspectFrontEnd, IcoAndCurSummary) {
    auto ico = fixture("rgb.ico");
    auto info = inspect_format(ico, ImageFormat::Ico);
    ASSERT_TRUE(info.has_value()) << info.error();
    // The one entry is a 32-bit icon bitmap.
    EXPECT_EQ(*info, pattern_info(ImageFormat::Ico, ImageMode::Rgba8, 32));

    // As a cursor the same bitmap is summarised as the icon's, with the entry's hotspot.
    ico[2] = 2;
    ico[10] = 4;
    ico[12] = 2;
    auto cur = inspect_format(ico, ImageFormat::Ico);
    ASSERT_TRUE(cur.has_value()) << cur.error();
    auto want = pattern_info(ImageFormat::Ico, ImageMode::Rgba8, 32);
    want.cursor_hotspot = std::pair<std::uint16_t, std::uint16_t>{4, 2};
    EXPECT_EQ(*cur, want);
}

// The codecs' own errors come back located and with the inspection context and stage.
TEST(InspectFrontEnd, CodecErrorsThroughTheFrontEnd) {
    auto png = fixture("rgb.png");
    png.resize(5);
    EXPECT_EQ(inspect_format(png, ImageFormat::Png).error().to_string(),
              "malformed Png image data: inspect: truncated PNG signature");

    auto ico = fixture("rgb.ico");
    ico[5] = 1;  // count 256
    EXPECT_EQ(inspect_format(ico, ImageFormat::Ico).error(),
              ImageError::malformed(ImageFormat::Ico, "inspect: invalid ICO directory count", CodecStage::Inspection, 4,
                                    "ico_header"));

    auto bmp = fixture("rgb.bmp");
    bmp[22] = 0;  // height 0 (the file says 3)
    EXPECT_EQ(inspect_format(bmp, ImageFormat::Bmp).error(),
              ImageError::malformed(ImageFormat::Bmp, "inspect: BMP dimensions must be nonzero", CodecStage::Inspection,
                                    18, "bmp_dib_header"));

    auto tif = fixture("rgb.tif");
    tif[2] = 43;  // BigTIFF
    auto big = inspect_format(tif, ImageFormat::Tiff);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().stage, CodecStage::Inspection);
    EXPECT_EQ(big.error().format, ImageFormat::Tiff);
    EXPECT_EQ(big.error().message.rfind("inspect: ", 0), 0u) << big.error();
}

// Truncations and single-byte corruptions of real headers: inspection may succeed or fail,
// but a success never reports an empty image or (except BMP) one beyond the pixel limit, and
// nothing reads outside the input (the sanitizer build checks that). BMP inspection reports
// the header's size as it is; its decoder is the one that bounds width and height.
TEST(InspectFrontEnd, HostileHeaderSweep) {
    struct Case { ImageFormat format; const char* file; };
    const Case cases[] = {{ImageFormat::Jpeg, "rgb.jpg"},   {ImageFormat::Jpeg, "progressive.jpg"},
                          {ImageFormat::Gif, "anim.gif"},   {ImageFormat::WebP, "lossy.webp"},
                          {ImageFormat::WebP, "anim.webp"}, {ImageFormat::WebP, "alpha.webp"},
                          {ImageFormat::Png, "rgb.png"},    {ImageFormat::Bmp, "rgb.bmp"},
                          {ImageFormat::Tiff, "rgb.tif"},   {ImageFormat::Tiff, "rgb_be.tif"},
                          {ImageFormat::Ico, "rgb.ico"}};
    const std::uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> whole = fixture(c.file);
        ASSERT_FALSE(whole.empty());
        std::size_t accepted = 0;
        auto check = [&](const std::vector<std::uint8_t>& b) {
            auto r = inspect_format(b, c.format);
            if (!r) return;
            ++accepted;
            const std::uint64_t pixels = std::uint64_t{r->width} * r->height;
            EXPECT_GT(pixels, 0u) << c.file;
            if (c.format != ImageFormat::Bmp) {
                EXPECT_LE(pixels, 178'956'970u) << c.file;
            }
            EXPECT_EQ(r->format, c.format);
        };
        for (std::size_t n = 0; n <= whole.size(); ++n) check(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n));
        const std::size_t span = std::min<std::size_t>(whole.size(), 200);
        for (std::size_t i = 0; i < span; ++i) {
            for (std::uint8_t v : values) {
                std::vector<std::uint8_t> b = whole;
                b[i] = v;
                check(b);
            }
        }
        EXPECT_GT(accepted, 0u) << c.file;  // the sweep did reach successful inspections
    }
}
