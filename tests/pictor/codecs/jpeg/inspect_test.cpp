/*
 * Checks JPEG header inspection against fixture files written by image tools, against hand-built
 * marker streams, and against frame header payloads, comparing exact errors, dimensions and modes.
 * with_segment and sof build a minimal stream: SOI, one segment, then a short SOS that stops the
 * marker walk. inspect_text reduces a result to "ok" or the error's text, so a table can compare
 * success and failure by one string. verify_header is tested on its own for the marker walk.
 * inspect_format and inspect are tested for frame choice, frame header errors and the pixel limit.
 */
#include "pictor/codecs/jpeg/inspect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../format_fixtures.hpp"
#include "pictor/codecs/inspect.hpp"

using namespace pictor::codecs::jpeg::inspect;
using pictor::codecs::error::CodecError;
using pictor::codecs::inspect_format;
using pictor::codecs::verify_format;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor_test::bytes_of;
using pictor_test::fixture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// SOI, one segment with the given marker and payload, then a minimal SOS.
Bytes with_segment(std::uint8_t marker, const Bytes& payload) {
    // The length field counts its own two bytes, so it is the payload size plus 2, written
    // big-endian. For example, a 15-byte payload gives 17, written as 0x00 0x11.
    Bytes b = {0xFF, 0xD8, 0xFF, marker};
    const std::size_t len = payload.size() + 2;
    b.push_back(static_cast<std::uint8_t>(len >> 8));
    b.push_back(static_cast<std::uint8_t>(len));
    b.insert(b.end(), payload.begin(), payload.end());
    // SOS of length 8: one component (id 1, tables 0), spectral range 0 to 63 and approximation 0.
    // The walk ends here, so nothing after it is read.
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0};
    b.insert(b.end(), sos.begin(), sos.end());
    return b;
}

// Frame header payload: precision, big-endian height, big-endian width, component count, then
// three bytes per component (id i + 1, 1x1 sampling, table 0). For example, sof(8, 2, 5, 3) is 6 +
// 9 = 15 bytes.
Bytes sof(int precision, int height, int width, int components) {
    Bytes p = {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(components)};
    for (int i = 0; i < components; ++i) {
        p.push_back(static_cast<std::uint8_t>(i + 1));
        p.push_back(0x11);
        p.push_back(0);
    }
    return p;
}

// Success becomes "ok", so success and failure cases can be compared as one string.
std::string inspect_text(const Bytes& b) {
    auto r = inspect_format(b, ImageFormat::Jpeg);
    return r ? std::string("ok") : r.error().to_string();
}

}  // namespace

TEST(JpegInspect, ToolMadeFiles) {
    struct Case { const char* file; std::uint32_t w, h; ImageMode mode; };
    const Case cases[] = {
        {"rgb.jpg", 5, 3, ImageMode::Rgb8},
        {"progressive.jpg", 5, 3, ImageMode::Rgb8},
        {"gray.jpg", 4, 2, ImageMode::L8},
    };
    for (const Case& c : cases) {
        // Each fixture must give its known size and mode, one complete non-animated 8-bit frame
        // without a palette, and must also pass verify_format.
        auto info = inspect_format(fixture(c.file), ImageFormat::Jpeg);
        ASSERT_TRUE(info.has_value()) << c.file << ": " << info.error();
        EXPECT_EQ(info->width, c.w) << c.file;
        EXPECT_EQ(info->height, c.h) << c.file;
        EXPECT_EQ(info->mode, c.mode) << c.file;
        EXPECT_EQ(info->format, ImageFormat::Jpeg);
        EXPECT_EQ(info->frame_count, 1u);
        EXPECT_FALSE(info->animated);
        EXPECT_TRUE(info->complete);
        EXPECT_EQ(info->bit_depth, 8);
        EXPECT_FALSE(info->palette.has_value());
        EXPECT_TRUE(verify_format(fixture(c.file), ImageFormat::Jpeg).has_value());
    }
    // Every cut of a real file short of its first scan fails; none crashes or reads past it.
    const Bytes whole = fixture("rgb.jpg");
    // Prefixes of 0 to 39 bytes. The test relies on rgb.jpg's first scan lying beyond byte 39, so
    // every prefix must fail.
    for (std::size_t n = 0; n < 40; ++n) {
        EXPECT_FALSE(inspect_format(Bytes(whole.begin(), whole.begin() + n), ImageFormat::Jpeg).has_value()) << n;
    }
}

TEST(JpegInspect, MarkerWalkEdgeCases) {
    // A null error means verify_header must succeed. payload is the expected size of the frame
    // payload it returns, and 0 means no frame was found.
    struct Case { const char* name; Bytes in; std::optional<CodecError> error; std::size_t payload; };
    // need_more's count is the total input length needed to go on. In "payload cut" the length
    // 0x0010 sits at offset 4, so the segment ends at 4 + 16 = 20. In "stuffed zero..." the stray
    // byte, FF 00, RST3, a second SOI and a fill byte are all skipped, and the SOF0 of length 3
    // leaves the one payload byte 0x08.
    const Case cases[] = {
        {"empty", {}, CodecError::need_more("truncated JPEG signature", 2), 0},
        {"bad signature", bytes_of({0xFF, 0xD9}), CodecError::malformed("invalid JPEG signature"), 0},
        {"SOI alone", bytes_of({0xFF, 0xD8}), CodecError::need_more("truncated JPEG marker stream", 3), 0},
        {"FF last", bytes_of({0xFF, 0xD8, 0xFF}), CodecError::need_more("truncated JPEG marker code", 4), 0},
        {"fill at end", bytes_of({0xFF, 0xD8, 0xFF, 0xFF, 0xFF}), CodecError::need_more("truncated JPEG fill marker", 6), 0},
        {"EOI first", bytes_of({0xFF, 0xD8, 0xFF, 0xD9}), CodecError::malformed("JPEG reached EOI or TEM before a scan"), 0},
        {"TEM first", bytes_of({0xFF, 0xD8, 0xFF, 0x01}), CodecError::malformed("JPEG reached EOI or TEM before a scan"), 0},
        {"SOS length 1", bytes_of({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x01}),
         CodecError::malformed("JPEG SOS marker has an invalid length"), 0},
        {"length cut", bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), CodecError::need_more("truncated JPEG 16-bit field", 6), 0},
        {"payload cut", bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 1, 2}),
         CodecError::need_more("truncated JPEG marker payload", 20), 0},
        {"SOS without SOF", bytes_of({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}), std::nullopt, 0},
        {"stuffed zero, RST and SOI skipped", bytes_of({0xFF, 0xD8, 0x12, 0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0xD8,
                                                        0xFF, 0xFF, 0xC0, 0x00, 0x03, 0x08, 0xFF, 0xDA, 0x00, 0x02}),
         std::nullopt, 1},
        // A zero-length APP segment is dropped and the walk resumes at its length field.
        {"short APP length", bytes_of({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02}), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // The value is itself optional: empty when the walk reached SOS without a usable frame
        // header, otherwise the frame payload.
        auto r = verify_header(c.in);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            // With no frame the size counts as 0. The next line requires a frame exactly when a
            // nonzero payload is expected.
            EXPECT_EQ(r->has_value() ? (*r)->size() : 0u, c.payload) << c.name;
            EXPECT_EQ(r->has_value(), c.payload > 0) << c.name;
        }
    }
}

TEST(JpegInspect, FirstBaselineOrProgressiveFrameWins) {
    // 17-byte SOF0 holding 15 payload bytes, then SOS: the payload comes back whole.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11};
    // Payload bytes 1 to 15 make the first returned byte show where the payload starts. The length
    // 0x11 is 15 + 2.
    for (int i = 0; i < 15; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0, 0, 0, 0, 0, 0});
    auto r = verify_header(b);
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((*r)->size(), 15u);
    // A first byte of 1 shows the payload begins right after the length field.
    EXPECT_EQ((**r)[0], 1);

    // A 12-bit SOF1 is walked over; the later SOF2 is the frame.
    Bytes walk = {0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x03, 0x0C};
    // 9 payload bytes (6 + 3), so the SOF2 length is 11. Height 7, width 9 and one component give
    // L8. The SOF1 before it carries only precision 12 and is skipped.
    const Bytes sof2 = sof(8, 7, 9, 1);
    walk.insert(walk.end(), {0xFF, 0xC2, 0x00, static_cast<std::uint8_t>(sof2.size() + 2)});
    walk.insert(walk.end(), sof2.begin(), sof2.end());
    // walk is kept without an SOS so the loop below can append a second frame header to it.
    Bytes single = walk;
    single.insert(single.end(), {0xFF, 0xDA, 0x00, 0x02});
    auto info = inspect_format(single, ImageFormat::Jpeg);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->width, 9u);
    EXPECT_EQ(info->height, 7u);
    EXPECT_EQ(info->mode, ImageMode::L8);

    // A second frame header (SOF0 after the SOF2, or an 8-bit SOF1) is the decoder's
    // "duplicate" error, not a size the decoder would never produce.
    for (std::uint8_t second : {std::uint8_t{0xC0}, std::uint8_t{0xC1}, std::uint8_t{0xC2}}) {
        // Each marker (SOF0, an 8-bit SOF1, SOF2) comes after the SOF2 already in walk. It must
        // give the duplicate error, not the 100 x 100 size of its own payload.
        Bytes twice = walk;
        const Bytes sof0 = sof(8, 100, 100, 3);
        twice.insert(twice.end(), {0xFF, second, 0x00, static_cast<std::uint8_t>(sof0.size() + 2)});
        twice.insert(twice.end(), sof0.begin(), sof0.end());
        twice.insert(twice.end(), {0xFF, 0xDA, 0x00, 0x02});
        EXPECT_EQ(inspect_text(twice), "malformed Jpeg image data: inspect: duplicate JPEG frame header") << int{second};
    }

    // Only a 12-bit SOF1: the walk succeeds without a frame, inspection refuses, verification
    // passes. An 8-bit SOF1 (what the encoder writes at low qualities) is the frame.
    Bytes only_sof1 = with_segment(0xC1, sof(12, 2, 2, 3));
    // The 12-bit SOF1 is skipped, so inspection reaches SOS with no frame header.
    EXPECT_EQ(inspect_text(only_sof1), "malformed Jpeg image data: inspect: JPEG reached SOS before a frame header");
    // Verification only walks markers and does not require a frame, so the same bytes pass.
    EXPECT_TRUE(verify_format(only_sof1, ImageFormat::Jpeg).has_value());
    // An 8-bit SOF1 counts as the frame: width 5, and three components give Rgb8.
    auto sof1 = inspect_format(with_segment(0xC1, sof(8, 2, 5, 3)), ImageFormat::Jpeg);
    ASSERT_TRUE(sof1.has_value()) << sof1.error();
    EXPECT_EQ(sof1->width, 5u);
    EXPECT_EQ(sof1->mode, ImageMode::Rgb8);
}

TEST(JpegInspect, FrameHeaderMessages) {
    struct Case { const char* name; Bytes payload; const char* text; };
    const std::string m = "malformed Jpeg image data: inspect: ";
    // Errors follow read order. {8, 0} cannot complete the height field, {8, 0, 1, 0} cannot
    // complete width, and five bytes leave no count. Zero dimensions are caught before the
    // component count. Four components are accepted.
    const Case cases[] = {
        {"empty", {}, "malformed Jpeg image data: inspect: truncated JPEG frame header"},
        {"precision 12", sof(12, 1, 1, 1), "malformed Jpeg image data: inspect: unsupported JPEG sample precision"},
        {"2 bytes", bytes_of({8, 0}), "malformed Jpeg image data: inspect: truncated JPEG 16-bit field"},
        {"4 bytes", bytes_of({8, 0, 1, 0}), "malformed Jpeg image data: inspect: truncated JPEG 16-bit field"},
        {"zero width", sof(8, 5, 0, 3), "malformed Jpeg image data: inspect: JPEG frame dimensions must be nonzero"},
        {"zero height", sof(8, 0, 5, 3), "malformed Jpeg image data: inspect: JPEG frame dimensions must be nonzero"},
        {"no count", bytes_of({8, 0, 1, 0, 1}), "malformed Jpeg image data: inspect: truncated JPEG component count"},
        {"2 components", sof(8, 1, 1, 2),
         "malformed Jpeg image data: inspect: unsupported JPEG frame component count"},
        {"4 components", sof(8, 3, 2, 4), "ok"},
    };
    // Each payload is wrapped as an SOF0 segment followed by an SOS.
    for (const Case& c : cases) EXPECT_EQ(inspect_text(with_segment(0xC0, c.payload)), c.text) << c.name;
    auto cmyk = inspect_format(with_segment(0xC0, sof(8, 3, 2, 4)), ImageFormat::Jpeg);
    ASSERT_TRUE(cmyk.has_value());
    EXPECT_EQ(cmyk->mode, ImageMode::Cmyk8);

    // The truncation inside the frame header is a NeedMore below the boundary.
    auto raw = inspect(with_segment(0xC0, bytes_of({8, 0})));
    ASSERT_FALSE(raw.has_value());
    EXPECT_EQ(raw.error(), CodecError::need_more("truncated JPEG 16-bit field", 3));
}

TEST(JpegInspect, PixelLimitRefusesHugeFrames) {
    // 65535 x 2730 = 178,910,550 is under 13377 x 13377 = 178,944,129 and so passes, while 65535 x
    // 65535 fails.
    struct Case { int w, h; bool ok; };
    // 13377 x 13377 = 178,944,129 pixels is within the limit; 13378 x 13377 = 178,957,506 is not.
    const Case cases[] = {{13377, 13377, true}, {13378, 13377, false}, {65535, 65535, false}, {65535, 2730, true}};
    for (const Case& c : cases) {
        // sof takes height before width.
        auto r = inspect_format(with_segment(0xC0, sof(8, c.h, c.w, 3)), ImageFormat::Jpeg);
        EXPECT_EQ(r.has_value(), c.ok) << c.w << "x" << c.h;
        if (!r) {
            // The limit is reported as a Dimensions error, not as malformed data.
            EXPECT_EQ(r.error().kind, pictor::types::ImageError::Kind::Dimensions);
            EXPECT_EQ(r.error().to_string(),
                      "invalid Jpeg dimensions: inspect: JPEG dimensions exceed Vellum's decompression-bomb limit");
        }
    }
}
