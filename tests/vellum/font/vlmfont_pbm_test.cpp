/*
 * Tests the PBM reader used for glyph sheets, piece by piece and then as a whole. PbmTokens splits
 * the header into tokens and skips separators and comments. parse_pbm_dimension turns a width or
 * height token into a positive 32-bit number. binary_raster finds where the P4 raster starts after
 * the header. read_pbm combines these and yields either a mode "1" image or a DeferredSheet. The
 * tests pin the exact error kinds and messages, the order of the checks (pixel limit before magic,
 * header limit before reading raster data) and what extra or missing data does in each form.
 */
#include "vellum/font/vlmfont_pbm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vellum/font/vlmfont.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using vellum::error::VlmError;
using vellum::font::vlmfont::DeferredSheet;
using vellum::font::vlmfont::GlyphImage;
using vellum::font::vlmfont::parse_pbm_dimension;
using vellum::font::vlmfont::PbmTokens;
using vellum::font::vlmfont::read_pbm;

using vellum_test::error_of;

// Views the string's bytes as uint8 without copying, so the span is valid only while the caller's
// string data lives.
std::span<const std::uint8_t> span_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(std::span<const std::uint8_t> s) { return std::string(s.begin(), s.end()); }

// The sheet's pixels, one byte each (0 or 255).
std::vector<std::uint8_t> pixels(const GlyphImage& sheet) {
    // std::get throws if read_pbm gave a DeferredSheet, so pass this helper only results known to
    // be images.
    const auto& im = std::get<vellum::image::Image>(sheet);
    EXPECT_EQ(im.mode().value(), "1");
    auto bytes = im.tobytes_unpacked();
    EXPECT_TRUE(bytes.has_value());
    // Returns an empty vector on failure, so a failed conversion shows up as a mismatch rather
    // than a crash.
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(VlmFontPbm, TokensSkipSeparatorsAndComments) {
    // '#' starts a comment that runs to the end of the line, even in the middle of a token. "P1#c
    // 9" gives only "P1", and the "9" is never seen. Space, tab, LF, CR and form feed separate
    // tokens.
    const std::string_view data = "P1#c 9\n\t2\f+3\r# x\n#\n1\v";
    PbmTokens tokens(span_of(data));
    std::vector<std::string> seen;
    while (auto t = tokens.next()) seen.push_back(text_of(*t));
    // A vertical tab is not a separator: it stays part of the last token.
    EXPECT_EQ(seen, (std::vector<std::string>{"P1", "2", "+3", "1\v"}));
}

TEST(VlmFontPbm, DimensionTokens) {
    struct Case {
        std::optional<std::string_view> token;
        std::optional<std::uint32_t> value;
        std::string error;
    };
    // One leading '+' is allowed, leading zeros are allowed, and the value must lie between 1 and
    // 4294967295. An absent token gives "missing PBM width"; any other failure gives "invalid PBM
    // width", both built from the name passed in.
    const Case cases[] = {
        {"1", 1, ""},
        {"+17", 17, ""},
        {"007", 7, ""},
        {"4294967295", 4294967295u, ""},
        {"4294967296", {}, "invalid PBM width"},
        {"99999999999999999999999", {}, "invalid PBM width"},
        {"0", {}, "invalid PBM width"},
        {"+", {}, "invalid PBM width"},
        {"-1", {}, "invalid PBM width"},
        {"++1", {}, "invalid PBM width"},
        {"1x", {}, "invalid PBM width"},
        {std::nullopt, {}, "missing PBM width"},
    };
    for (const Case& c : cases) {
        // An empty optional stands for the tokenizer having run out of tokens.
        std::optional<std::span<const std::uint8_t>> token;
        if (c.token) token = span_of(*c.token);
        auto got = parse_pbm_dimension(token, "width");
        if (c.value) {
            ASSERT_TRUE(got.has_value()) << *c.token;
            EXPECT_EQ(*got, *c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(error_of(got), VlmError::value_error(c.error));
        }
    }
}

TEST(VlmFontPbm, BinaryRasterSeparator) {
    {
        PbmTokens t(span_of("P4 8 1\r\nxy"));
        // Consumes the magic, the width and the height, so that binary_raster starts right after
        // the height.
        for (int i = 0; i < 3; ++i) (void)t.next();
        auto r = t.binary_raster();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(text_of(r->first), "xy");
        // The second member reports whether the separator was CR followed by LF, consumed together
        // as one.
        EXPECT_TRUE(r->second);
    }
    {
        // A lone CR is one separator; the LF-less byte after it is raster.
        PbmTokens t(span_of("P4 8 1\r\rz"));
        for (int i = 0; i < 3; ++i) (void)t.next();
        auto r = t.binary_raster();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(text_of(r->first), "\rz");
        EXPECT_FALSE(r->second);
    }
    {
        PbmTokens t(span_of("P4 8 1"));
        for (int i = 0; i < 3; ++i) (void)t.next();
        // With no separator after the height there is no raster to find, so this reports
        // truncation rather than a syntax error.
        EXPECT_EQ(error_of(t.binary_raster()), VlmError::io_error("image file is truncated (0 bytes not processed)"));
    }
}

TEST(VlmFontPbm, ReadsBothForms) {
    // Two rows of 10 pixels; PBM 1 is black, so the image is the inverse.
    const std::vector<std::uint8_t> want = {0,   255, 0,   255, 0,   255, 0,   255, 0,   0,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    // The plain form stops reading after the 20 pixel tokens it needs, so the tokens after them
    // are never checked.
    auto plain = read_pbm(span_of("P1\n# a comment\n10 2\n1 0 1 0 1 0 1 0 1 1\n0 0 0 0 0 0 0 0 0 1 trailing junk"));
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(pixels(*plain), want);

    // Each row of the raw form is padded to whole bytes: 10 pixels take 2 bytes, so 2 rows need 4
    // bytes, and the bytes after them are ignored.
    std::string raw = "P4 10 2\n";
    raw += static_cast<char>(0xAA);  // 10101010
    raw += static_cast<char>(0xC0);  // 11......  (the pad bits are ignored)
    raw += static_cast<char>(0x00);
    raw += static_cast<char>(0x7F);  // 01......
    raw += "extra";
    auto binary = read_pbm(span_of(raw));
    ASSERT_TRUE(binary.has_value()) << binary.error();
    EXPECT_EQ(pixels(*binary), want);
}

TEST(VlmFontPbm, Errors) {
    struct Case {
        std::string_view data;
        VlmError error;
    };
    // These cases fix the order of the checks. The whole header is tokenized and sized before the
    // magic is looked at. Only "P1" and "P4" are accepted. Each plain pixel token must be exactly
    // "0" or "1", and a bad one is quoted in the message. In the raw form, a comment straight
    // after the height is refused. A raster shorter than one row needs, as with 16 pixels and one
    // byte, fails as truncated.
    const Case cases[] = {
        {"   # only a comment", VlmError::value_error("invalid PBM header")},
        {"P1", VlmError::value_error("missing PBM width")},
        {"P1 2", VlmError::value_error("missing PBM height")},
        {"P1 2 x", VlmError::value_error("invalid PBM height")},
        // The size is checked before the magic.
        {"P7 100000 100000", VlmError::dimension_error("image size 10000000000 exceeds MAX_PIXELS (268435456) — "
                                                       "increase limit with CheckedDims::set_max_pixels()")},
        {"P1x 2 1 0 1", VlmError::value_error("unsupported PBM format")},
        {"Q1 2 1 0 1", VlmError::value_error("unsupported PBM format")},
        {"P2 2 1 0 1", VlmError::value_error("unsupported PBM format")},
        {"P1 2 1 0", VlmError::value_error("not enough image data")},
        {"P1 2 1 0 2", VlmError::value_error("b'Invalid token for this mode: 2'")},
        {"P1 2 1 0 10", VlmError::value_error("b'Invalid token for this mode: 10'")},
        {"P1 2 1 \xff\xfe", VlmError::value_error("b'Invalid token for this mode: \xEF\xBF\xBD\xEF\xBF\xBD'")},
        {"P4 8 1x", VlmError::value_error("invalid PBM height")},
        {"P4 8 1#\n\x01", VlmError::value_error("invalid PBM raster separator")},
        {"P4 8 1\n", VlmError::io_error("image file is truncated (0 bytes not processed)")},
        {"P4 16 1\n\x01", VlmError::io_error("image file is truncated (0 bytes not processed)")},
    };
    for (const Case& c : cases) {
        auto got = read_pbm(span_of(c.data));
        ASSERT_FALSE(got.has_value()) << c.data;
        EXPECT_EQ(error_of(got), c.error) << c.data << " gave " << got.error();
    }
}

TEST(VlmFontPbm, HugeHeadersFailBeforeAllocating) {
    // 10^10 pixels: above the limit, refused from the header alone.
    auto huge = read_pbm(span_of("P4 100000 100000\n"));
    ASSERT_FALSE(huge.has_value());
    // The header alone gives 10^10 pixels, and the limit check fails before any raster bytes are
    // needed. None follow the header here.
    EXPECT_EQ(huge.error().kind(), VlmError::Kind::DimensionError);
    EXPECT_NE(huge.error().text()->find("exceeds MAX_PIXELS"), std::string::npos);
    // Within the limit, but the file holds far fewer pixels than promised.
    auto plain = read_pbm(span_of("P1 16384 16384 0 1 1 0"));
    ASSERT_FALSE(plain.has_value());
    // 16384 x 16384 is exactly 268435456, the limit itself, so the header is accepted and it is
    // the shortage of pixel tokens that fails.
    EXPECT_EQ(error_of(plain), VlmError::value_error("not enough image data"));
}

// A raw raster cut short after a CR LF separator is not an error at read time. read_pbm returns a
// DeferredSheet holding only the size. Compare "P4 8 1\n" in Errors, which fails as truncated.
TEST(VlmFontPbm, RawCutShortAfterCrLfIsDeferred) {
    auto sheet = read_pbm(span_of("P4 8 3\r\n\x01"));
    ASSERT_TRUE(sheet.has_value());
    // get_if gives null when the variant holds an image instead of a DeferredSheet.
    const auto* deferred = std::get_if<DeferredSheet>(&*sheet);
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(deferred->width, 8u);
    EXPECT_EQ(deferred->height, 3u);
}

}  // namespace
