// Image-data reconstruction: every colour type and bit depth, interlaced and not, every
// filter, palettes with and without transparency, and the documented edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pictor/codecs/png/decode.hpp"
#include "png_test_writer.hpp"

namespace {

using namespace png_test;
namespace dec = pictor::codecs::png::decode;
using pictor::codecs::error::CodecError;
using pictor::types::AlphaMode;
using pictor::types::ColorType;
using pictor::types::ImageMode;

struct Combo {
    int color_type, depth;
    ImageMode mode;
    ColorType color;
};
const Combo kCombos[] = {
    {0, 1, ImageMode::L1, ColorType::L8},     {0, 2, ImageMode::L8, ColorType::L8},
    {0, 4, ImageMode::L8, ColorType::L8},     {0, 8, ImageMode::L8, ColorType::L8},
    {0, 16, ImageMode::L16, ColorType::L16},  {2, 8, ImageMode::Rgb8, ColorType::Rgb8},
    {2, 16, ImageMode::Rgb8, ColorType::Rgb8}, {3, 1, ImageMode::P8, ColorType::L8},
    {3, 2, ImageMode::P8, ColorType::L8},     {3, 4, ImageMode::P8, ColorType::L8},
    {3, 8, ImageMode::P8, ColorType::L8},     {4, 8, ImageMode::La8, ColorType::La8},
    {4, 16, ImageMode::Rgba8, ColorType::Rgba8}, {6, 8, ImageMode::Rgba8, ColorType::Rgba8},
    {6, 16, ImageMode::Rgba8, ColorType::Rgba8},
};

dec::ImageHeader header_of(const Raster& r, bool interlace) {
    dec::ImageHeader h;
    h.width = r.w;
    h.height = r.h;
    h.color_type = static_cast<std::uint8_t>(r.color_type);
    h.bit_depth = static_cast<std::uint8_t>(r.depth);
    h.interlace_method = interlace ? 1 : 0;
    h.channels = static_cast<std::uint8_t>(r.channels);
    return h;
}

TEST(PngImageData, EveryColourTypeDepthInterlaceAndFilter) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 3}, {9, 5}, {17, 13}, {1, 11}, {31, 2}};
    std::uint32_t seed = 1;
    for (const Combo& c : kCombos) {
        for (auto [w, h] : sizes) {
            for (bool interlace : {false, true}) {
                for (int variant = 0; variant < 2; ++variant) {
                    const int entries = c.color_type == 3 ? (variant ? std::min(3, 1 << c.depth) : (1 << c.depth)) : 0;
                    const Raster r = random_raster(w, h, c.color_type, c.depth, seed++, entries);
                    Bytes before;
                    Bytes plte, trns;
                    if (c.color_type == 3) {
                        for (int i = 0; i < entries * 3; ++i) plte.push_back(static_cast<std::uint8_t>(i * 37 + 5));
                        before = chunk("PLTE", plte);
                        if (variant == 1) {  // tRNS shorter than the palette
                            trns = {0, 128};
                            const Bytes t = chunk("tRNS", trns);
                            before.insert(before.end(), t.begin(), t.end());
                        }
                    }
                    const Bytes z = zlib_stored(filtered_data(r, interlace, variant), variant ? 7 : 65535);
                    const Bytes file = png_file(r, interlace, z, before, variant ? 3 : 1);
                    const std::string what = "ct " + std::to_string(c.color_type) + " depth " + std::to_string(c.depth) +
                                             " " + std::to_string(w) + "x" + std::to_string(h) +
                                             (interlace ? " adam7" : "") + " variant " + std::to_string(variant);
                    auto got = dec::decode(file, nullptr);
                    ASSERT_TRUE(got.has_value()) << what << ": " << got.error().debug_string();
                    const auto& img = got->image;
                    EXPECT_EQ(img.mode, c.mode) << what;
                    EXPECT_EQ(img.color_type, c.color) << what;
                    EXPECT_EQ(img.width, w);
                    EXPECT_EQ(img.height, h);
                    ASSERT_EQ(img.pixels, expected_pixels(r)) << what;
                    EXPECT_TRUE(got->diagnostics.empty()) << what;
                    EXPECT_TRUE(img.validate().has_value()) << what;
                    if (c.color_type == 3) {
                        ASSERT_TRUE(img.palette.has_value()) << what;
                        EXPECT_EQ(img.palette->rgb, plte);
                        EXPECT_EQ(img.palette->alpha, trns);
                        EXPECT_EQ(img.source.alpha,
                                  variant ? std::optional(AlphaMode::Straight) : std::nullopt);
                    } else {
                        EXPECT_FALSE(img.palette.has_value());
                        EXPECT_EQ(img.source.alpha, (c.color_type == 4 || c.color_type == 6)
                                                        ? std::optional(AlphaMode::Straight)
                                                        : std::nullopt);
                    }
                }
            }
        }
    }
}

TEST(PngImageData, ExpectedLengthsOfTinyImages) {
    // 1x1 8-bit grey: filter byte and sample, with and without Adam7.
    for (int il = 0; il < 2; ++il) {
        dec::ImageHeader h;
        h.width = h.height = 1;
        h.bit_depth = 8;
        h.interlace_method = static_cast<std::uint8_t>(il);
        EXPECT_EQ(dec::filtered_length(h), 2u);
    }
    // 3x3 Adam7: passes 2 and 3 empty; 1x1, 1x1, 2x1, 1x2 and 3x1 pixels.
    dec::ImageHeader h;
    h.width = h.height = 3;
    h.bit_depth = 8;
    h.interlace_method = 1;
    EXPECT_EQ(dec::filtered_length(h), 15u);
    // The largest header values do not overflow.
    h.width = h.height = 0xFFFFFFFFu;
    h.bit_depth = 16;
    h.channels = 4;
    h.color_type = 6;
    EXPECT_FALSE(dec::filtered_length(h).has_value());
}

// Unfilters rows given as (filter, bytes...) and returns the unfiltered rows.
std::expected<Bytes, CodecError> unfilter(const Bytes& data, std::uint32_t w, std::uint32_t h, std::uint8_t channels,
                                          std::uint8_t depth) {
    std::size_t pos = 0;
    return dec::unfilter_rows(data, pos, w, h, channels, depth, nullptr);
}

TEST(PngImageData, FilterPredictors) {
    // Paeth with a = b = c: a. Row 0 (None): 10 10; row 1 (Paeth): x=0 then a=10? Use
    // two-pixel rows of 8-bit grey: above = (10, 20), left of the second pixel = first.
    struct Case {
        Bytes above, row;  // row: filter byte then two bytes
        Bytes want;
    };
    const Case cases[] = {
        // a = b = c = 10 -> predictor a (10): 10 + 5 = 15.
        {{10, 10}, {4, 0, 5}, {10, 15}},
        // a = 10, b = 20, c = 10 -> pb = 0 -> b: first byte 10 (b = 10, a = c = 0 -> b), second 20 + 1.
        {{10, 20}, {4, 0, 1}, {10, 21}},
        // a = 20, b = 10, c = 10 -> a: first byte 10 + 10 = 20, second 20 + 0.
        {{10, 10}, {4, 10, 0}, {20, 20}},
        // Average with a = b = 255 predicts 255, not 127.
        {{255, 255}, {3, 128, 0}, {255 /* 128 + 127 */, 255}},
        // Up and Sub wrap modulo 256.
        {{200, 100}, {2, 100, 200}, {44, 44}},
        {{0, 0}, {1, 250, 10}, {250, 4}},
    };
    for (const auto& c : cases) {
        Bytes data = {0};
        data.insert(data.end(), c.above.begin(), c.above.end());
        data.insert(data.end(), c.row.begin(), c.row.end());
        auto got = unfilter(data, 2, 2, 1, 8);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(Bytes(got->begin() + 2, got->end()), c.want) << int(c.row[0]);
    }
    auto bad = unfilter({5, 1, 2}, 2, 1, 1, 8);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "PNG scanline uses an invalid filter");
    auto missing = unfilter({0, 1, 2}, 2, 2, 1, 8);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "PNG scanline is missing its filter byte");
    auto truncated = unfilter({0, 1, 2, 0, 1}, 2, 2, 1, 8);
    ASSERT_FALSE(truncated.has_value());
    EXPECT_EQ(truncated.error().message(), "PNG scanline is truncated");
}

std::expected<dec::ImageDataResult, CodecError> reconstruct(const dec::ImageHeader& h, const Bytes& raw_or_stream,
                                                            bool is_stream = false,
                                                            std::optional<Bytes> plte = std::nullopt,
                                                            const Bytes& trns = {}) {
    const Bytes z = is_stream ? raw_or_stream : zlib_stored(raw_or_stream);
    std::optional<std::span<const std::uint8_t>> p;
    if (plte) p = std::span<const std::uint8_t>(*plte);
    return dec::decode_image_data_with_status(h, z, p, trns, nullptr);
}

TEST(PngImageData, DecompressedLengthAndStatus) {
    dec::ImageHeader h;
    h.width = 2;
    h.height = 2;
    h.bit_depth = 8;
    // One byte short of the 6 the image needs.
    auto short_data = reconstruct(h, {0, 1, 2, 0, 3});
    ASSERT_FALSE(short_data.has_value());
    EXPECT_EQ(short_data.error().message(), "PNG image data has an unexpected decompressed length");
    // One byte more: decoded, status set, the trailer of the excess not checked.
    auto long_data = reconstruct(h, {0, 1, 2, 0, 3, 4, 99});
    ASSERT_TRUE(long_data.has_value());
    EXPECT_TRUE(long_data->limit_reached);
    EXPECT_EQ(long_data->image.pixels, (Bytes{1, 2, 3, 4}));
    auto exact = reconstruct(h, {0, 1, 2, 0, 3, 4});
    ASSERT_TRUE(exact.has_value());
    EXPECT_FALSE(exact->limit_reached);
    // A zlib error comes back under the stream's context; a truncated stream keeps NeedMore.
    Bytes bad = zlib_stored({0, 1, 2, 0, 3, 4});
    bad[0] = 0x79;
    auto e1 = reconstruct(h, bad, true);
    ASSERT_FALSE(e1.has_value());
    EXPECT_EQ(e1.error().message(),
              "decode PNG zlib stream: invalid compressed stream: zlib header is invalid or requests a preset dictionary");
    Bytes cut = zlib_stored({0, 1, 2, 0, 3, 4});
    cut.erase(cut.begin() + 8, cut.begin() + 11);
    auto e2 = reconstruct(h, cut, true);
    ASSERT_FALSE(e2.has_value());
    EXPECT_EQ(e2.error().kind(), CodecError::Kind::NeedMore);
    EXPECT_EQ(e2.error().message(), "decode PNG zlib stream: invalid compressed stream: DEFLATE bit read exceeds the input");
}

TEST(PngImageData, SampleConversions) {
    // 16-bit RGB 0x12FF -> 0x12; 16-bit grey+alpha (0x8000, 0x0100) -> 80 80 80 01.
    dec::ImageHeader rgb;
    rgb.width = rgb.height = 1;
    rgb.bit_depth = 16;
    rgb.color_type = 2;
    rgb.channels = 3;
    auto a = reconstruct(rgb, {0, 0x12, 0xFF, 0x00, 0x01, 0xFF, 0xFF});
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->image.pixels, (Bytes{0x12, 0x00, 0xFF}));
    dec::ImageHeader ga = rgb;
    ga.color_type = 4;
    ga.channels = 2;
    auto b = reconstruct(ga, {0, 0x80, 0x00, 0x01, 0x00});
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->image.pixels, (Bytes{0x80, 0x80, 0x80, 0x01}));
    EXPECT_EQ(b->image.mode, ImageMode::Rgba8);
    // 2-bit grey 0..3 -> 0, 85, 170, 255; 4-bit -> multiples of 17.
    dec::ImageHeader g2;
    g2.width = 4;
    g2.height = 1;
    g2.bit_depth = 2;
    auto c = reconstruct(g2, {0, 0b00011011});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->image.pixels, (Bytes{0, 85, 170, 255}));
    g2.bit_depth = 4;
    auto d = reconstruct(g2, {0, 0x0F, 0x7A});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->image.pixels, (Bytes{0, 255, 119, 170}));
    // 1-bit grey: padding bits of the row are not pixels.
    dec::ImageHeader g1;
    g1.width = 3;
    g1.height = 1;
    g1.bit_depth = 1;
    auto e = reconstruct(g1, {0, 0xBF});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->image.pixels, (Bytes{0xA0}));
    EXPECT_EQ(e->image.mode, ImageMode::L1);
}

TEST(PngImageData, Palettes) {
    dec::ImageHeader p;
    p.width = p.height = 1;
    p.bit_depth = 8;
    p.color_type = 3;
    const Bytes px = {0, 0};
    // 771 bytes (257 entries): invalid; 770 bytes: 256 entries, the rest ignored.
    auto too_big = reconstruct(p, px, false, Bytes(771, 1));
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().message(), "PNG palette is invalid");
    auto full = reconstruct(p, px, false, Bytes(770, 1));
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(full->image.palette.has_value());
    EXPECT_EQ(full->image.palette->rgb.size(), 768u);
    // A 2-byte PLTE attaches nothing; a tRNS without PLTE still marks alpha.
    auto tiny = reconstruct(p, px, false, Bytes{1, 2});
    ASSERT_TRUE(tiny.has_value());
    EXPECT_FALSE(tiny->image.palette.has_value());
    EXPECT_EQ(tiny->image.mode, ImageMode::P8);
    auto alpha_only = reconstruct(p, px, false, std::nullopt, Bytes{7});
    ASSERT_TRUE(alpha_only.has_value());
    EXPECT_FALSE(alpha_only->image.palette.has_value());
    EXPECT_EQ(alpha_only->image.source.alpha, AlphaMode::Straight);
    // tRNS longer than the palette: alpha for the palette's entries only.
    auto long_trns = reconstruct(p, px, false, Bytes(12, 3), Bytes(300, 9));
    ASSERT_TRUE(long_trns.has_value());
    EXPECT_EQ(long_trns->image.palette->alpha.size(), 4u);
    // An 8-bit RGB image with a colour-key tRNS: no alpha, the keyed pixel unchanged.
    dec::ImageHeader rgb;
    rgb.width = rgb.height = 1;
    rgb.bit_depth = 8;
    rgb.color_type = 2;
    rgb.channels = 3;
    auto keyed = reconstruct(rgb, {0, 1, 2, 3}, false, std::nullopt, Bytes{0, 1, 0, 2, 0, 3});
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->image.pixels, (Bytes{1, 2, 3}));
    EXPECT_FALSE(keyed->image.source.alpha.has_value());
    EXPECT_FALSE(keyed->image.palette.has_value());
}

TEST(PngImageData, HostileSizesAreRefusedBeforeAllocation) {
    // 65536 x 65536 RGBA with a tiny stream: refused by the pixel limit, no allocation.
    dec::ImageHeader h;
    h.width = h.height = 65536;
    h.bit_depth = 16;
    h.color_type = 6;
    h.channels = 4;
    auto r = reconstruct(h, {0});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Dimensions);
    // Within the limit but with a stream far too short: the inflater's storage follows the
    // stream, and the length check fails.
    h.width = 13000;
    h.height = 13000;
    auto s = reconstruct(h, Bytes(100, 0));
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "PNG image data has an unexpected decompressed length");
}

TEST(PngImageData, WorkBudgetCountsRowsOfBothLoops) {
    // 1 entry unit + inflate (entry, block, after-copy, checksum 2) + 3 unfilter rows +
    // 3 unpack rows.
    const Raster r = random_raster(4, 3, 0, 8, 99);
    const Bytes z = zlib_stored(filtered_data(r, false));
    dec::ImageHeader h = header_of(r, false);
    pictor::WorkBudgetToken t(0, pictor::ResourceLimit::Unlimited);
    auto ok = dec::decode_image_data_with_status(h, z, std::nullopt, {}, &t);
    ASSERT_TRUE(ok.has_value());
    const std::uint64_t total = t.tick();
    EXPECT_EQ(total, 5u + 3u + 3u);
    pictor::WorkBudgetToken short_budget(total - 1, pictor::ResourceLimit::DecodeWorkUnits);
    auto cut = dec::decode_image_data_with_status(h, z, std::nullopt, {}, &short_budget);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind(), CodecError::Kind::WorkBudgetExceeded);
}

}  // namespace
