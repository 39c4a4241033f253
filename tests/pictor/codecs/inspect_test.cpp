#include "pictor/codecs/inspect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../format_fixtures.hpp"

using pictor::codecs::inspect_format;
using pictor::codecs::verify_format;
using pictor::types::CodecStage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::UnsupportedReason;
using pictor_test::fixture;

TEST(InspectFrontEnd, VerificationByFormat) {
    // GIF, BMP, TIFF and ICO are accepted without reading.
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    for (ImageFormat f : {ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Ico}) {
        EXPECT_TRUE(verify_format(junk, f).has_value()) << pictor::types::debug_name(f);
    }
    EXPECT_TRUE(verify_format(fixture("rgb.jpg"), ImageFormat::Jpeg).has_value());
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

// Inspection of these formats belongs to their codecs; until a codec's inspector is wired in,
// the front end answers with its own unsupported error. Remove a format here when it is wired.
TEST(InspectFrontEnd, InspectorsNotWiredAnswerUnsupported) {
    struct Case { ImageFormat format; const char* file; };
    const Case cases[] = {{ImageFormat::Png, "rgb.png"}, {ImageFormat::Bmp, "rgb.bmp"},
                          {ImageFormat::Tiff, "rgb.tif"}, {ImageFormat::Ico, "rgb.ico"}};
    for (const Case& c : cases) {
        auto r = inspect_format(fixture(c.file), c.format);
        ASSERT_FALSE(r.has_value()) << c.file;
        EXPECT_EQ(r.error(), ImageError::unsupported(c.format,
                                                     "inspect: " + std::string(pictor::types::display_name(c.format)) +
                                                         " inspection is not available in this build",
                                                     CodecStage::Inspection, UnsupportedReason::NotImplemented))
            << r.error();
    }
}

// Truncations and single-byte corruptions of real headers: inspection may succeed or fail,
// but a success never reports an empty image or one beyond the pixel limit, and nothing
// reads outside the input (the sanitizer build checks that).
TEST(InspectFrontEnd, HostileHeaderSweep) {
    struct Case { ImageFormat format; const char* file; };
    const Case cases[] = {{ImageFormat::Jpeg, "rgb.jpg"},   {ImageFormat::Jpeg, "progressive.jpg"},
                          {ImageFormat::Gif, "anim.gif"},   {ImageFormat::WebP, "lossy.webp"},
                          {ImageFormat::WebP, "anim.webp"}, {ImageFormat::WebP, "alpha.webp"}};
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
            EXPECT_LE(pixels, 178'956'970u) << c.file;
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
