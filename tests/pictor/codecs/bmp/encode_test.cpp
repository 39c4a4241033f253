/*
 * Checks the BMP encoder byte by byte. It reads header fields at fixed little-endian offsets and
 * checks the colour tables, the bottom-up padded rows and the blue, green, red (and alpha) sample
 * order. It also round-trips images through the BMP decoder and, when installed, netpbm's
 * bmptopnm. Refusals cover unsupported modes, a pixel buffer that disagrees with the dimensions,
 * the container size limit, an output limit and a work budget token. encode, write_encoded and
 * encode_with_token are called directly on images built by image_of.
 */
#include "pictor/codecs/bmp/encode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictor/codecs/bmp/decode.hpp"
#include "tests/pictor/codecs/bmp/bmp_test_support.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using namespace bmp_test;
using pictor_test::have_tool;
using pictor_test::image_of;
using pictor_test::read_le32;
using pictor_test::write_file;
using pictor::codecs::bmp::encode::encode;
using pictor::codecs::bmp::encode::write_encoded;
using pictor::codecs::png::encode::OutputLimit;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;
using Kind = pictor::codecs::error::CodecError::Kind;

TEST(BmpEncode, OnePixelRgb) {
    const auto out = encode(image_of(ImageMode::Rgb8, 1, 1, {10, 20, 30}));
    ASSERT_TRUE(out.has_value());
    // 58 bytes = a 14-byte file header + a 40-byte info header + one row of 3 sample bytes padded
    // to 4. So the pixel data offset at 10 is 54 and the header size at 14 is 40.
    ASSERT_EQ(out->size(), 58u);
    EXPECT_EQ((*out)[0], 'B');
    EXPECT_EQ((*out)[1], 'M');
    EXPECT_EQ(read_le32(*out, 2), 58u);
    EXPECT_EQ(read_le32(*out, 10), 54u);
    EXPECT_EQ(read_le32(*out, 14), 40u);
    // Offset 34 holds the image data size, here the single padded row of 4 bytes.
    EXPECT_EQ(read_le32(*out, 34), 4u);
    EXPECT_EQ(read_le32(*out, 38), 3780u);
    // Samples are stored blue, green, red, then one zero padding byte.
    EXPECT_EQ(Bytes(out->begin() + 54, out->end()), (Bytes{30, 20, 10, 0}));
}

TEST(BmpEncode, BilevelLayout) {
    // 3 x 2: row 0 = 101, row 1 = 010 (low padding bits kept as stored).
    const auto out = encode(image_of(ImageMode::L1, 3, 2, {0xA1, 0x40}));
    ASSERT_TRUE(out.has_value());
    // 70 = 54 header bytes + a 2-entry colour table of 4 bytes each (hence the offset 62) + two
    // rows of 1 byte padded to 4.
    ASSERT_EQ(out->size(), 70u);
    EXPECT_EQ(read_le32(*out, 10), 62u);
    // Colours used at 46 is 2 and bits per pixel at 28 is 1; the table is black then white, each
    // entry stored as B, G, R, 0.
    EXPECT_EQ(read_le32(*out, 46), 2u);
    EXPECT_EQ((*out)[28], 1);
    EXPECT_EQ(Bytes(out->begin() + 54, out->begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // The second image row is written first.
    EXPECT_EQ(Bytes(out->begin() + 62, out->end()), (Bytes{0x40, 0, 0, 0, 0xA1, 0, 0, 0}));
}

TEST(BmpEncode, PaletteAndGreyTables) {
    // Pixels are index 2 then index 0; the 9 palette bytes make three RGB entries.
    DecodedImage p8 = image_of(ImageMode::P8, 2, 1, {2, 0});
    p8.palette = ImagePalette{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0}};
    auto out = encode(p8);
    ASSERT_TRUE(out.has_value());
    // Both colour counts at 46 and 50 equal the three entries, so pixels start at 54 + 3 * 4 = 66.
    // Each entry is reversed to B, G, R with a zero fourth byte.
    EXPECT_EQ(read_le32(*out, 46), 3u);
    EXPECT_EQ(read_le32(*out, 50), 3u);
    EXPECT_EQ(read_le32(*out, 10), 66u);
    EXPECT_EQ(Bytes(out->begin() + 54, out->begin() + 66), (Bytes{3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}));

    // Grey images get a full 256-entry table: 54 + 256 * 4 = 1078 bytes before the pixels, then
    // two 5-byte rows padded to 8.
    out = encode(image_of(ImageMode::L8, 5, 2, Bytes(10, 77)));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 1078u + 8 * 2);
    // Entry 200 sits at 54 + 4 * 200 and repeats 200 in all three colour bytes, with a zero fourth
    // byte.
    EXPECT_EQ(read_le32(*out, 54 + 4 * 200), 200u << 16 | 200u << 8 | 200u);
}

TEST(BmpEncode, AlphaIsWrittenAsBitFieldsWithAnAlphaMask) {
    const auto out = encode(image_of(ImageMode::Rgba8, 1, 1, {1, 2, 3, 4}));
    ASSERT_TRUE(out.has_value());
    // A 108-byte header replaces the 40-byte one so an alpha mask fits: 14 + 108 + one 4-byte
    // pixel = 126.
    ASSERT_EQ(out->size(), 14u + 108u + 4u);
    EXPECT_EQ(read_le32(*out, 2), 126u);   // file size
    EXPECT_EQ(read_le32(*out, 10), 122u);  // pixel data offset
    EXPECT_EQ(read_le32(*out, 14), 108u);  // header size
    EXPECT_EQ((*out)[28], 32);
    EXPECT_EQ(read_le32(*out, 30), 3u);    // bit fields
    EXPECT_EQ(read_le32(*out, 34), 4u);    // image data size
    // The four masks at 54 to 69 place red, green, blue and alpha in a little-endian 32-bit pixel,
    // matching the B, G, R, A bytes at 122.
    EXPECT_EQ(read_le32(*out, 54), 0x00FF0000u);
    EXPECT_EQ(read_le32(*out, 58), 0x0000FF00u);
    EXPECT_EQ(read_le32(*out, 62), 0x000000FFu);
    EXPECT_EQ(read_le32(*out, 66), 0xFF000000u);
    EXPECT_EQ(read_le32(*out, 70), 0x73524742u);  // sRGB colour space
    // Every header byte after the colour space tag, up to the pixel data, is zero.
    for (std::size_t i = 74; i < 122; ++i) EXPECT_EQ((*out)[i], 0) << i;
    EXPECT_EQ(Bytes(out->begin() + 122, out->end()), (Bytes{3, 2, 1, 4}));
}

TEST(BmpEncode, RoundTripsThroughTheDecoder) {
    // Odd widths make every row padded.
    Bytes grey(7 * 3), rgb(7 * 3 * 3), idx(7 * 3);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 11);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 4);
    DecodedImage p8 = image_of(ImageMode::P8, 7, 3, idx);
    // Four entries, one for each value that i % 4 can produce.
    p8.palette = ImagePalette{{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, {}};
    // Each L1 row is one byte whose eighth, unused bit is zero in 0xAA, 0x54 and 0xFE.
    const DecodedImage cases[] = {
        image_of(ImageMode::L1, 7, 3, {0xAA, 0x54, 0xFE}),
        image_of(ImageMode::L8, 7, 3, grey),
        image_of(ImageMode::Rgb8, 7, 3, rgb),
        p8,
    };
    for (const DecodedImage& src : cases) {
        SCOPED_TRACE(pictor::types::debug_name(src.mode));
        auto file = encode(src);
        ASSERT_TRUE(file.has_value());
        auto back = pictor::codecs::bmp::decode::decode(*file, nullptr);
        ASSERT_TRUE(back.has_value()) << back.error().debug_string();
        EXPECT_EQ(*back, src);
    }
    // RGBA comes back as RGBA with the same alpha, 0 and 255 included.
    Bytes rgba(5 * 2 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 29 + 1);
    // Bytes 3 and 7 are the alpha of the first two pixels, forced to the two extremes.
    rgba[3] = 0;
    rgba[7] = 255;
    const DecodedImage with_alpha = image_of(ImageMode::Rgba8, 5, 2, rgba);
    auto file = encode(with_alpha);
    ASSERT_TRUE(file.has_value());
    auto back = pictor::codecs::bmp::decode::decode(*file, nullptr);
    ASSERT_TRUE(back.has_value()) << back.error().debug_string();
    EXPECT_EQ(*back, with_alpha);
}

TEST(BmpEncode, NetpbmReadsOurFiles) {
    // The test depends on the external converter; without it the test is skipped rather than
    // failed.
    if (!have_tool("bmptopnm")) GTEST_SKIP() << "netpbm is not installed";
    Bytes rgb(5 * 3 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    auto file = encode(image_of(ImageMode::Rgb8, 5, 3, rgb));
    ASSERT_TRUE(file.has_value());
    const std::string base = pictor_test::temp_path("bmp_encode_netpbm");
    ASSERT_TRUE(write_file(base + ".bmp", *file));
    // The shell writes the converter's PPM output next to the BMP and discards its error stream; a
    // nonzero exit status fails the test.
    ASSERT_EQ(std::system(("bmptopnm " + base + ".bmp > " + base + ".ppm 2>/dev/null").c_str()), 0);
    const Pnm back = read_pnm(base + ".ppm");
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.height, 3u);
    // An independent reader must recover the top-down RGB samples, so row order, the channel swap
    // and the padding are all checked from outside this codebase.
    EXPECT_EQ(back.samples, rgb);
}

TEST(BmpEncode, Refusals) {
    // Returns an empty pair when encoding unexpectedly succeeds, so the comparisons below fail
    // too, not only the EXPECT_FALSE.
    auto kind_and_message = [](const DecodedImage& img) {
        auto r = encode(img);
        EXPECT_FALSE(r.has_value());
        return r ? std::pair<Kind, std::string>{} : std::pair{r.error().kind(), r.error().message()};
    };
    EXPECT_EQ(kind_and_message(image_of(ImageMode::La8, 1, 1, {1, 2})),
              std::pair(Kind::Unsupported, std::string("BMP cannot encode mode La8")));
    EXPECT_EQ(kind_and_message(image_of(ImageMode::Rgb16, 1, 1, Bytes(6))),
              std::pair(Kind::Unsupported, std::string("BMP cannot encode mode Rgb16")));
    // Two RGB pixels need 6 bytes; only 5 are given.
    EXPECT_EQ(kind_and_message(image_of(ImageMode::Rgb8, 2, 1, Bytes(5))),
              std::pair(Kind::Dimensions, std::string("decoded dimensions and pixel byte length do not agree")));
    // A file over 4 GiB is refused before the pixel buffer is looked at.
    EXPECT_EQ(kind_and_message(image_of(ImageMode::Rgba8, 40000, 40000, {})),
              std::pair(Kind::Dimensions, std::string("BMP dimensions or file size exceed the container limits")));
}

TEST(BmpEncode, OutputLimit) {
    const DecodedImage img = image_of(ImageMode::Rgb8, 1, 1, {1, 2, 3});
    Bytes out;
    // With a limit equal to the 58-byte file, write_encoded succeeds and returns the byte count.
    EXPECT_EQ(write_encoded(img, nullptr, OutputLimit{58}, out), 58u);
    out.clear();
    // One byte less fails, reporting the limit as the maximum and the full file size as the
    // observed value.
    auto r = write_encoded(img, nullptr, OutputLimit{57}, out);
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), Kind::LimitExceeded);
    EXPECT_EQ(r.error().image_error().maximum, 57u);
    EXPECT_EQ(r.error().image_error().observed, 58u);
    EXPECT_EQ(r.error().image_error().resource, pictor::types::ResourceLimit::EncodedOutputBytes);
}

TEST(BmpEncode, TokenStopsARowEarly) {
    // 2,000 pixels in one row: entry, header, row start, one mid-row unit, row emit.
    const DecodedImage img = image_of(ImageMode::Rgb8, 2000, 1, Bytes(6000, 1));
    // An all-ones budget with no limit kind never stops the encoder, so tick() afterwards reads
    // the units spent.
    pictor::WorkBudgetToken counting(~0ull, pictor::types::ResourceLimit::Unlimited);
    ASSERT_TRUE(pictor::codecs::bmp::encode::encode_with_token(img, &counting).has_value());
    EXPECT_EQ(counting.tick(), 5u);
    // A budget of 4 is one short of the 5 units counted above, so the fifth unit fails.
    pictor::WorkBudgetToken four(4, pictor::types::ResourceLimit::EncodeWorkUnits);
    auto r = pictor::codecs::bmp::encode::encode_with_token(img, &four);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::WorkBudgetExceeded);
}

}  // namespace

namespace {

// Rows are converted straight into the output, in vector-wide steps and, with a
// token, in pieces of 1,024 pixels: every pixel of every row must land swapped to
// (blue, green, red[, alpha]) at its bottom-up place, with zero padding, whatever
// the width's remainder against those steps.
TEST(BmpEncode, WideRowsLandPixelForPixel) {
    struct Case {
        ImageMode mode;
        std::uint32_t bpp;
    };
    // L8 takes the same row path with one byte per pixel and no channel swap.
    for (const Case c : {Case{ImageMode::Rgb8, 3}, Case{ImageMode::Rgba8, 4}, Case{ImageMode::L8, 1}}) {
        // Widths sit around the 1,024-pixel pieces (1025 = 1024 + 1, 2051 = 2 * 1024 + 3). The
        // small odd widths leave remainders against the vector steps and need padding at 1 and 3
        // bytes per pixel.
        for (const std::uint32_t width : {1u, 15u, 33u, 67u, 1025u, 2051u}) {
            const std::uint32_t height = 3;
            Bytes px(static_cast<std::size_t>(width) * height * c.bpp);
            for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
            const DecodedImage img = image_of(c.mode, width, height, px);
            // One unlimited token serves both runs; the only change between them is whether a
            // token is passed.
            pictor::WorkBudgetToken token(~0ull, pictor::types::ResourceLimit::Unlimited);
            for (const bool with_token : {false, true}) {
                auto out = pictor::codecs::bmp::encode::encode_with_token(img, with_token ? &token : nullptr);
                ASSERT_TRUE(out.has_value());
                const std::size_t offset = read_le32(*out, 10);
                // The row length is rounded up to a multiple of 4, e.g. width 15 at 3 bytes gives
                // 45, rounded to 48.
                const std::size_t stride = (static_cast<std::size_t>(width) * c.bpp + 3) / 4 * 4;
                ASSERT_EQ(out->size(), offset + stride * height);
                Bytes want;
                for (std::uint32_t r = 0; r < height; ++r) {
                    // Output row r holds source row height - 1 - r, because rows are stored
                    // bottom-up.
                    const std::uint8_t* src = px.data() + static_cast<std::size_t>(height - 1 - r) * width * c.bpp;
                    for (std::uint32_t x = 0; x < width; ++x) {
                        const std::uint8_t* p = src + static_cast<std::size_t>(x) * c.bpp;
                        if (c.bpp == 1) {
                            want.push_back(p[0]);
                        } else {
                            want.insert(want.end(), {p[2], p[1], p[0]});
                            if (c.bpp == 4) want.push_back(p[3]);
                        }
                    }
                    // Pads the expected row with zeros up to the stride.
                    want.resize(want.size() + stride - static_cast<std::size_t>(width) * c.bpp, 0);
                }
                EXPECT_TRUE(Bytes(out->begin() + static_cast<std::ptrdiff_t>(offset), out->end()) == want)
                    << "bpp " << c.bpp << " width " << width << (with_token ? " with token" : "");
            }
        }
    }
}

}  // namespace
