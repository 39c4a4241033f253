/*
 * Checks the glyph-run helpers: anchored_bbox moving a pixel box by a two-letter anchor, given the
 * ascender and descender in 26.6 units, and its error messages for bad anchors. It also checks
 * UTF-8 decoding into code points, with U+FFFD for malformed bytes, and the one-million-character
 * limit, which counts code points rather than bytes.
 */
#include "vellum/font/outline_font/glyph_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vellum::error::VlmError;
using vellum::font::outline_font::anchored_bbox;
using vellum::font::outline_font::check_character_count;
using vellum::font::outline_font::decode_utf8;
using vellum::font::outline_font::FloatBox;
using vellum::font::outline_font::PixelBox;

TEST(OutlineAnchors, Shifts) {
    struct Case {
        const char* anchor;
        PixelBox box;
        FloatBox expected;
    };
    // Ascender 10 px, descender -3 px (26.6).
    const Case cases[] = {
        {"la", {0, 2, 20, 12}, {0, 2, 20, 12}},
        {"rs", {0, 2, 20, 12}, {-20, -8, 0, 2}},
        {"ms", {0, 0, 0, 0}, {0, -10, 0, -10}},
        {"mt", {1, 2, 20, 12}, {-9, 0, 10, 10}},
        {"lm", {0, 2, 20, 12}, {0, -4, 20, 6}},
        {"lb", {0, 2, 20, 12}, {0, -10, 20, 0}},
        {"ld", {0, 2, 20, 12}, {0, -11, 20, -1}},
    };
    for (const Case& c : cases) {
        // Each row passes ascender 640 and descender -192, which are 10 px and -3 px. For "rs", x
        // moves by -20 so x1 lands on 0, and y moves by -10 (the ascender) so the baseline is row
        // 0. For "ld", y moves by -13 (ascender minus descender), so {0, 2, 20, 12} becomes {0,
        // -11, 20, -1}.
        auto got = anchored_bbox(640, -192, c.box, std::string(c.anchor), false);
        ASSERT_TRUE(got.has_value()) << c.anchor;
        EXPECT_EQ(*got, c.expected) << c.anchor;
    }
    // With no anchor the box comes back unchanged.
    auto none = anchored_bbox(640, -192, {1, 2, 3, 4}, std::nullopt, false);
    EXPECT_EQ(*none, (FloatBox{1, 2, 3, 4}));
}

TEST(OutlineAnchors, BadAnchors) {
    struct Case {
        const char* anchor;
        bool draw_call;
        const char* message;
    };
    // A two-letter anchor with an unknown letter gets the bad-anchor message. A wrong length gets
    // the length message only when draw_call is set; "l" without it gets the bad-anchor message.
    const Case cases[] = {
        {"xx", false, "bad anchor specified: xx"},
        {"lq", true, "bad anchor specified: lq"},
        {"l", false, "bad anchor specified: l"},
        {"l", true, "anchor must be a 2 character string"},
        {"", true, "anchor must be a 2 character string"},
    };
    for (const Case& c : cases) {
        auto got = anchored_bbox(640, -192, {}, std::string(c.anchor), c.draw_call);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), VlmError::value_error(c.message)) << c.anchor;
    }
}

TEST(OutlineText, Utf8Decoding) {
    // The input holds one-, two-, three- and four-byte sequences, each decoding to a single code
    // point.
    EXPECT_EQ(decode_utf8("A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
              (std::vector<std::uint32_t>{0x41, 0xE9, 0x20AC, 0x1F600}));
    // Malformed sequences never read past the text.
    EXPECT_EQ(decode_utf8("\xe2\x82"), (std::vector<std::uint32_t>{0xFFFD, 0xFFFD}));
    // A lone continuation byte gives one U+FFFD, and decoding resumes with the next byte; the cut
    // three-byte sequence above gives one U+FFFD per byte.
    EXPECT_EQ(decode_utf8("\x80z"), (std::vector<std::uint32_t>{0xFFFD, 'z'}));
}

TEST(OutlineText, CharacterLimit) {
    // Exactly 1,000,000 characters pass; one more is refused.
    EXPECT_TRUE(check_character_count(std::string(1'000'000, 'a')).has_value());
    auto over = check_character_count(std::string(1'000'001, 'a'));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), VlmError::value_error("too many characters in string"));
    // Characters, not bytes: 600,000 two-byte characters pass.
    std::string wide;
    // These are 1,200,000 bytes, above the limit as bytes.
    for (int i = 0; i < 600'000; ++i) wide += "\xc3\xa9";
    EXPECT_TRUE(check_character_count(wide).has_value());
}

}  // namespace
