/*
 * Checks the GIF encoder's output byte by byte and by decoding it back. Small builders make
 * indexed and striped test images, and the tests read raw header offsets directly: byte 4 is the
 * version digit, byte 10 the screen's packed field and byte 11 the background index. Still images
 * go through `encode`, and sequences through `encode_sequence_with_token` with options and a null
 * token. Round trips use the project's own decoder and LZW routines, plus the external `giftopnm`
 * reader when `have_tool` finds it; without that tool the oracle checks are skipped and the test
 * reports itself as skipped.
 */
#include "pictor/codecs/gif/encode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/gif/lzw_decode.hpp"
#include "pictor/codecs/gif/prepare.hpp"
#include "tests/pictor/codecs/gif/gif_oracle.hpp"
#include "tests/pictor/codecs/gif/gif_streams.hpp"

using gif_test::pack_codes;
using pictor::codecs::error::CodecError;
using pictor::codecs::gif::encode::encode;
using pictor::codecs::gif::encode::encode_sequence_with_token;
using pictor::codecs::gif::encode::GifEncodeOptions;
using pictor::types::DecodedFrame;
using pictor::types::DecodedImage;
using pictor::types::DecodedSequence;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;
using pictor::types::RgbaColor;
using pictor::types::SequenceLoop;
using pictor_test::Bytes;
using pictor_test::image_of;

namespace {

// Default options shared by most tests; tests that need other settings build their own
// `GifEncodeOptions` instead of changing this one.
const GifEncodeOptions kDefaults{};

// Builds a P8 image whose palette has the given RGB triples; an empty `alpha` leaves the palette
// without per-entry alpha.
DecodedImage indexed(std::uint32_t w, std::uint32_t h, Bytes pixels, Bytes rgb, Bytes alpha = {}) {
    DecodedImage img = image_of(ImageMode::P8, w, h, std::move(pixels));
    img.palette = ImagePalette{std::move(rgb), std::move(alpha)};
    return img;
}

// Two grey values in a pattern that differs row by row.
DecodedImage stripes(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Row y is bright (200) where (x + 3y) % 5 == 0, so the bright columns shift by two from
        // one row to the next (row 0: x = 0, 5, 10; row 1: x = 2, 7, 12). This keeps rows
        // distinct, so a wrong row order shows up.
        for (std::uint32_t x = 0; x < w; ++x) px.push_back((x + 3 * y) % 5 == 0 ? 200 : 10);
    }
    return image_of(ImageMode::L8, w, h, std::move(px));
}

// Returns `hay.size()` when the needle is absent, because `std::search` then yields `end()`; tests
// compare against the size to tell present from absent.
std::size_t find(const Bytes& hay, const Bytes& needle) {
    return static_cast<std::size_t>(std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) - hay.begin());
}

// Where the blocks start, after the header, the logical screen and the global table.
std::size_t blocks_at(const Bytes& gif) { return 13 + 3 * (std::size_t{2} << (gif.at(10) & 7)); }

}  // namespace

TEST(GifEncode, TwoColourStillImageBytes) {
    // Black, red / red, black: the exact palette lists red first.
    const DecodedImage img = image_of(ImageMode::Rgb8, 2, 2, {0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0});
    // The expected stream is `GIF87a` with a 2 x 2 screen. The packed byte 0x81 sets the
    // global-table flag with size field 1, giving 2 << 1 = four entries (12 bytes), and the two
    // unused entries are zero.
    auto gif = encode(img, kDefaults);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    Bytes want = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 2, 0, 0x81, 0, 0,
                  255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // two colours and two zero entries
                  0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,        // no local table, not interlaced
                  8};
    // Red is palette index 0, so the pixels black, red, red, black become codes 1, 0, 0, 1, framed
    // by clear code 256 and end code 257 at minimum code size 8.
    const Bytes lzw = pack_codes(8, {256, 1, 0, 0, 1, 257});
    // The packed codes fit in one sub-block, so a single length byte precedes them; then come the
    // block terminator 0 and the trailer 0x3B.
    want.push_back(static_cast<std::uint8_t>(lzw.size()));
    want.insert(want.end(), lzw.begin(), lzw.end());
    want.insert(want.end(), {0, 0x3B});
    EXPECT_EQ(*gif, want);
}

TEST(GifEncode, InterlaceRule) {
    struct Case { std::uint32_t w, h; bool interlaced; };
    // The sizes pin the boundary: 16 x 16 and 17 x 33 are interlaced, while a side of 15 in either
    // dimension (16 x 15, 15 x 40) is not.
    for (const Case c : {Case{16, 16, true}, Case{16, 15, false}, Case{15, 40, false}, Case{17, 33, true}}) {
        const DecodedImage img = stripes(c.w, c.h);
        auto gif = encode(img, kDefaults);
        ASSERT_TRUE(gif.has_value()) << gif.error();
        const std::size_t at = blocks_at(*gif);
        // For these grey images, no extension comes before the image, so the image separator sits
        // right after the global table.
        ASSERT_EQ(gif->at(at), 0x2C);
        // Offset +9 is the descriptor's packed byte, after the separator and four 16-bit fields;
        // 0x40 is the interlace flag. Offset +10 holds the LZW minimum code size and +11 the first
        // sub-block length.
        EXPECT_EQ(gif->at(at + 9), c.interlaced ? 0x40 : 0) << c.w << "x" << c.h;
        // The stored rows are in interlace order: the raw LZW data deinterlaces to the image.
        Bytes data;
        // Walks the sub-block chain: each length byte is followed by that many data bytes, and a
        // zero length ends the chain.
        for (std::size_t p = at + 11; gif->at(p) != 0; p += gif->at(p) + 1) {
            data.insert(data.end(), gif->begin() + static_cast<std::ptrdiff_t>(p + 1),
                        gif->begin() + static_cast<std::ptrdiff_t>(p + 1 + gif->at(p)));
        }
        // Asks for exactly w * h indices; for example, 17 x 33 gives 561.
        auto raw = pictor::codecs::gif::lzw_decode::decode_lzw(data, 8, std::uint64_t{c.w} * c.h);
        ASSERT_TRUE(raw.has_value()) << raw.error();
        // Interlaced data is stored in pass order, so it is put back into row order before being
        // compared with the source rows.
        const auto ordered = c.interlaced ? pictor::codecs::gif::lzw_decode::deinterlace(*raw, c.w, c.h) : *raw;
        const Bytes rows(ordered.begin(), ordered.end());
        // Grey values 10 and 200 map to indices 0 and 1.
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], img.pixels[i] == 200 ? 1 : 0) << i;
    }
}

TEST(GifEncode, TransparentIndexNeedsGif89aAndAControlBlock) {
    // Entry 2 has alpha 0, so the encoder must mark index 2 transparent, which needs the 89a
    // header.
    auto gif = encode(indexed(3, 1, {0, 1, 2}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {255, 255, 0}), kDefaults);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
    // The control block (size 4, flag 0x01, delay 0, index 2, terminator) must be the first block
    // and be followed at once by the image separator.
    EXPECT_EQ(find(*gif, {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2C}), blocks_at(*gif));
}

TEST(GifEncode, SequenceFields) {
    // Makes a one-frame L8 sequence whose frame lasts num / den seconds.
    const auto sequence = [](std::uint64_t num, std::uint64_t den) {
        DecodedSequence s = DecodedSequence::from_image(image_of(ImageMode::L8, 2, 1, {5, 6}));
        s.frames[0].duration_numerator = num;
        s.frames[0].duration_denominator = den;
        return s;
    };
    // Durations in hundredths, exactly.
    EXPECT_EQ(encode_sequence_with_token(sequence(1, 3), kDefaults, nullptr).error(),
              CodecError::unsupported("GIF cannot represent the exact frame duration"));
    // The delay is stored in hundredths of a second: 1/4 s becomes 25, while 1/3 s has no exact
    // value and is refused.
    auto quarter = encode_sequence_with_token(sequence(1, 4), kDefaults, nullptr);
    ASSERT_TRUE(quarter.has_value()) << quarter.error();
    // Delay 25 is written little-endian (25, 0), and the flag byte 0 means no transparent index.
    EXPECT_NE(find(*quarter, {0x21, 0xF9, 0x04, 0x00, 25, 0, 0, 0, 0x2C}), quarter->size());
    // 656 s is 65600 hundredths, above the 16-bit maximum of 65535; with ~0ull, multiplying by 100
    // overflows before the range check.
    EXPECT_EQ(encode_sequence_with_token(sequence(656, 1), kDefaults, nullptr).error(),
              CodecError::parameter("GIF frame duration exceeds format limits"));
    EXPECT_EQ(encode_sequence_with_token(sequence(~0ull, 1), kDefaults, nullptr).error(),
              CodecError::parameter("GIF frame duration overflows"));

    // Loop extension from the sequence's semantics.
    const Bytes netscape = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    struct Loop { SequenceLoop loop; std::optional<std::uint16_t> count; };
    // The written loop count is total plays minus one (3 plays gives 2), and Infinite gives 0. One
    // total play and PlayOnce write no extension, so the file can stay 87a.
    for (const Loop& l : {Loop{{SequenceLoop::Kind::TotalPlays, 3}, 2}, Loop{{SequenceLoop::Kind::TotalPlays, 1}, {}},
                          Loop{{SequenceLoop::Kind::Infinite, 0}, 0}, Loop{{SequenceLoop::Kind::PlayOnce, 0}, {}}}) {
        DecodedSequence s = sequence(0, 1);
        s.loop_semantics = l.loop;
        auto gif = encode_sequence_with_token(s, kDefaults, nullptr);
        ASSERT_TRUE(gif.has_value()) << gif.error();
        const std::size_t at = find(*gif, netscape);
        if (!l.count) {
            EXPECT_EQ(at, gif->size());
            EXPECT_EQ(gif->at(4), '7');
            continue;
        }
        ASSERT_LT(at, gif->size());
        // The 16-bit loop count follows directly after the sub-block id 1 in the NETSCAPE prefix.
        EXPECT_EQ(pictor_test::read_le16(*gif, at + netscape.size()), *l.count);
        EXPECT_EQ(gif->at(4), '9');
    }
    DecodedSequence zero = sequence(0, 1);
    zero.loop_semantics = {SequenceLoop::Kind::TotalPlays, 0};
    EXPECT_EQ(encode_sequence_with_token(zero, kDefaults, nullptr).error(),
              CodecError::unsupported("GIF cannot represent a zero total-play count"));
    GifEncodeOptions bad_disposal;
    // The custom disposal value 8 does not fit the control block's three-bit field, whose largest
    // value is 7.
    bad_disposal.disposal_mode = 4;
    bad_disposal.disposal_custom = 8;
    EXPECT_EQ(encode_sequence_with_token(sequence(0, 1), bad_disposal, nullptr).error(),
              CodecError::parameter("GIF disposal value exceeds its three-bit field"));
}

TEST(GifEncode, BackgroundColourJoinsThePalette) {
    DecodedSequence s = DecodedSequence::from_image(image_of(ImageMode::L8, 2, 1, {5, 6}));
    s.background = RgbaColor{9, 8, 7, 255};
    auto gif = encode_sequence_with_token(s, kDefaults, nullptr);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    // The frame's greys 5 and 6 fill entries 0 and 1, and the background colour (9, 8, 7) is
    // appended as entry 2.
    EXPECT_EQ(gif->at(11), 2);  // background index: the appended third entry
    // Bytes 13 through 21 are the first three table entries.
    EXPECT_EQ(Bytes(gif->begin() + 13, gif->begin() + 22), (Bytes{5, 5, 5, 6, 6, 6, 9, 8, 7}));
    s.background = RgbaColor{6, 6, 6, 255};  // already an entry
    // A background equal to an existing entry reuses that entry's index instead of adding one.
    EXPECT_EQ(encode_sequence_with_token(s, kDefaults, nullptr)->at(11), 1);
}

TEST(GifEncode, Refusals) {
    // 65536 is one more than the 16-bit width and height fields can hold.
    EXPECT_EQ(encode(image_of(ImageMode::L8, 65536, 1, Bytes(65536, 0)), kDefaults).error(),
              CodecError::dimensions("GIF width exceeds format limits"));
    EXPECT_EQ(encode(image_of(ImageMode::L8, 1, 65536, Bytes(65536, 0)), kDefaults).error(),
              CodecError::dimensions("GIF height exceeds format limits"));
    DecodedSequence two = DecodedSequence::from_image(image_of(ImageMode::L8, 2, 1, {5, 6}));
    two.frames.push_back(two.frames[0]);
    EXPECT_TRUE(encode_sequence_with_token(two, kDefaults, nullptr).has_value());
    // Several frames are drawn on a canvas, which one-bit frames cannot be; one is written as is.
    DecodedSequence bilevel = DecodedSequence::from_image(image_of(ImageMode::L1, 9, 1, {0xA5, 0x80}));
    bilevel.frames.push_back(bilevel.frames[0]);
    EXPECT_EQ(encode_sequence_with_token(bilevel, kDefaults, nullptr).error(),
              CodecError::unsupported("GIF cannot composite this image mode"));
    bilevel.frames.pop_back();
    EXPECT_TRUE(encode_sequence_with_token(bilevel, kDefaults, nullptr).has_value());
    GifEncodeOptions first_only;
    first_only.frame_mode = 0;
    // With `frame_mode` 0 the same two-frame sequence is still accepted.
    EXPECT_TRUE(encode_sequence_with_token(two, first_only, nullptr).has_value());
    DecodedSequence marked = DecodedSequence::from_image(image_of(ImageMode::L8, 2, 1, {5, 6}));
    marked.frames[0].default_image = true;
    EXPECT_EQ(encode_sequence_with_token(marked, kDefaults, nullptr).error(),
              CodecError::unsupported("GIF cannot retain default-image metadata"));
}

// Saved files reopen to exactly the source pixels, with our reader and with the oracle reader.
TEST(GifEncode, RoundTripsThroughBothReaders) {
    // The fixed seed makes the noise, and so every case, reproducible.
    std::mt19937 rng(3);
    const auto noise = [&](std::size_t n, unsigned mod) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng() % mod);
        return b;
    };
    Bytes palette256 = noise(768, 256);
    // Five palette entries (15 bytes); `noise(36, 5)` draws indices only from 0 to 4, so every
    // pixel has an entry.
    Bytes palette5 = noise(15, 256);
    Bytes rgb_pixels;
    for (std::size_t i = 0; i < 40 * 23; ++i) {
        const unsigned c = rng() % 200;
        rgb_pixels.insert(rgb_pixels.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c * 7),
                                             static_cast<std::uint8_t>(255 - c)});
    }
    struct Case { const char* what; DecodedImage image; };
    const Case cases[] = {
        {"P8 256 colours", indexed(61, 37, noise(61 * 37, 256), palette256)},
        {"P8 5 colours with a transparent entry", indexed(9, 4, noise(36, 5), palette5, {255, 255, 0, 255, 255})},
        {"L8 ramp", image_of(ImageMode::L8, 300, 7, noise(2100, 256))},
        {"L8 two values", stripes(16, 16)},
        {"L1", image_of(ImageMode::L1, 13, 5, noise(10, 256))},
        {"RGB 200 colours", image_of(ImageMode::Rgb8, 40, 23, rgb_pixels)},
        {"long runs", image_of(ImageMode::L8, 1000, 40, Bytes(40000, 77))},
    };
    const bool oracle = pictor_test::have_tool("giftopnm");
    for (const Case& c : cases) {
        auto gif = encode(c.image, kDefaults);
        ASSERT_TRUE(gif.has_value()) << c.what << ": " << gif.error();
        auto back = pictor::codecs::gif::decode::decode(*gif, nullptr);
        ASSERT_TRUE(back.has_value()) << c.what << ": " << back.error();
        // `consumed` equal to the file size means the decoder read through the trailer and nothing
        // follows it.
        EXPECT_EQ(back->consumed, gif->size()) << c.what;
        // The source's own colours, in RGB.
        Bytes want;
        if (c.image.mode == ImageMode::L1) {
            for (std::uint32_t y = 0; y < c.image.height; ++y) {
                for (std::uint32_t x = 0; x < c.image.width; ++x) {
                    // Each 13-pixel L1 row occupies two bytes; pixel x is in byte x / 8 at bit 7 -
                    // x % 8, and a set bit is white.
                    const bool set = (c.image.pixels[y * 2 + x / 8] >> (7 - x % 8)) & 1;
                    want.insert(want.end(), 3, set ? 255 : 0);
                }
            }
        } else if (c.image.mode == ImageMode::Rgb8) {
            want.assign(c.image.pixels.begin(), c.image.pixels.end());
        } else {
            want = gif_test::rgb_of(c.image);
        }
        std::vector<std::uint8_t> alpha, want_alpha;
        EXPECT_EQ(gif_test::rgb_of(back->image, &alpha), want) << c.what;
        // Alpha is compared only for P8 sources, whose palette alpha gives the expected per-pixel
        // transparency.
        if (c.image.mode == ImageMode::P8) {
            gif_test::rgb_of(c.image, &want_alpha);
            EXPECT_EQ(alpha, want_alpha) << c.what;
        }
        if (!oracle) continue;
        std::vector<std::uint8_t> oracle_alpha;
        auto o = gif_test::oracle_decode(*gif, &oracle_alpha);
        ASSERT_TRUE(o.has_value()) << c.what;
        EXPECT_EQ(o->rgb, want) << c.what;
        // The oracle must agree with both the source colours and our reader's alpha.
        EXPECT_EQ(oracle_alpha, alpha) << c.what;
    }
    if (!oracle) GTEST_SKIP() << "giftopnm is not installed";
}

// RGBA frames: transparency from the clear pixels, the rest through the octree palette. The
// soft shadow case guards the transparent index: the clear pixels must stay clear and the
// opaque colours opaque, as the oracle reader sees them.
TEST(GifEncode, RgbaFramesKeepTheirTransparency) {
    struct Case {
        const char* what;
        std::uint32_t width;
        Bytes pixels;
    };
    // Expands a list of (RGBA colour, count) runs into packed pixels.
    const auto pixels_of = [](std::initializer_list<std::pair<std::array<std::uint8_t, 4>, int>> runs) {
        Bytes px;
        for (const auto& [c, n] : runs) {
            for (int i = 0; i < n; ++i) px.insert(px.end(), c.begin(), c.end());
        }
        return px;
    };
    const Case cases[] = {
        {"opaque colours and clear pixels of any colour", 10,
         pixels_of({{{10, 200, 30, 255}, 30}, {{1, 2, 3, 0}, 20}, {{250, 250, 250, 255}, 30}, {{90, 0, 0, 0}, 20}})},
        {"soft shadow in the clear pixels' bucket", 20,
         pixels_of({{{200, 0, 0, 255}, 250}, {{0, 0, 0, 0}, 80}, {{0, 0, 0, 16}, 20}, {{0, 0, 200, 255}, 50}})},
    };
    const bool oracle = pictor_test::have_tool("giftopnm");
    for (const Case& c : cases) {
        // Height is derived from the run lengths: 100 pixels at width 10 gives 10 rows, and 400
        // pixels at width 20 gives 20.
        const DecodedImage image = image_of(ImageMode::Rgba8, c.width, static_cast<std::uint32_t>(c.pixels.size() / 4 / c.width), c.pixels);
        // Preparation is run directly to learn which index the encoder picks as transparent, since
        // the expected control block has to name it.
        auto prepared = pictor::codecs::gif::prepare::prepare_image_with_token(image, nullptr);
        ASSERT_TRUE(prepared.has_value() && prepared->transparency.has_value()) << c.what;
        const std::uint8_t t = *prepared->transparency;
        auto gif = encode(image, kDefaults);
        ASSERT_TRUE(gif.has_value()) << c.what << ": " << gif.error();
        EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a") << c.what;
        EXPECT_EQ(find(*gif, {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, t, 0x00, 0x2C}), blocks_at(*gif)) << c.what;
        if (!oracle) continue;
        std::vector<std::uint8_t> alpha;
        auto o = gif_test::oracle_decode(*gif, &alpha);
        ASSERT_TRUE(o.has_value()) << c.what;
        for (std::size_t i = 0; i < c.pixels.size() / 4; ++i) {
            const std::uint8_t a = c.pixels[4 * i + 3];
            // Half-transparent pixels (alpha 16) are checked neither way; only fully clear and
            // fully opaque pixels are.
            if (a == 0) {
                ASSERT_EQ(alpha[i], 0) << c.what << ", clear pixel " << i;
            } else if (a == 255) {
                ASSERT_EQ(alpha[i], 255) << c.what << ", opaque pixel " << i;
                // Few colours, each alone in its bucket: shown exactly.
                ASSERT_EQ((Bytes{o->rgb[3 * i], o->rgb[3 * i + 1], o->rgb[3 * i + 2]}),
                          (Bytes{c.pixels[4 * i], c.pixels[4 * i + 1], c.pixels[4 * i + 2]}))
                    << c.what << ", pixel " << i;
            }
        }
    }
    if (!oracle) GTEST_SKIP() << "giftopnm is not installed";
}

TEST(GifEncode, PhotoLikeRgbMatchesBothReaders) {
    std::mt19937 rng(11);
    const std::uint32_t w = 97, h = 61;
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red follows x with a little noise, green follows y and blue is random, giving far
            // more colours than a palette can hold, so the encoder must reduce them.
            px.insert(px.end(), {static_cast<std::uint8_t>(x * 2 + rng() % 5), static_cast<std::uint8_t>(y * 4),
                                 static_cast<std::uint8_t>(rng() % 256)});
        }
    }
    const DecodedImage image = image_of(ImageMode::Rgb8, w, h, px);
    auto gif = encode(image, kDefaults);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    // With no transparency, the 87a header is enough.
    EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF87a");
    auto back = pictor::codecs::gif::decode::decode(*gif, nullptr);
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->image.mode, ImageMode::P8);
    // At most 256 entries of three bytes each.
    EXPECT_LE(back->image.palette->rgb.size(), 768u);
    const Bytes ours = gif_test::rgb_of(back->image);
    std::uint64_t error = 0;
    // Sums the absolute per-channel differences; the mean over all channel values must stay under
    // 40.
    for (std::size_t i = 0; i < px.size(); ++i) error += static_cast<std::uint64_t>(std::abs(int{ours[i]} - int{px[i]}));
    EXPECT_LT(error / px.size(), 40u);
    if (!pictor_test::have_tool("giftopnm")) GTEST_SKIP() << "giftopnm is not installed";
    auto o = gif_test::oracle_decode(*gif);
    ASSERT_TRUE(o.has_value());
    // The oracle has to reproduce our decoder's colours exactly, not the source's.
    EXPECT_EQ(o->rgb, ours);
}
