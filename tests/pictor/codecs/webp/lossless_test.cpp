// Lossless image streams made by the test writer: backward references with every distance
// code, colour-cache references, constant blocks, meta prefix codes, code-length codes using
// all 19 symbols, and the inverse transforms. Where dwebp is installed it decodes the same
// stream as an independent check.
#include "pictor/codecs/webp/native/lossless.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "pictor/codecs/webp/decode.hpp"
#include "argb_pixels.hpp"
#include "webp_test_writer.hpp"
#include "webp_tools.hpp"

using pictor::codecs::webp::native::decoding_error::DecodingError;
using pictor::codecs::webp::native::lossless::kDistanceMap;
using pictor::codecs::webp::native::lossless::LosslessDecoder;
using pictor::codecs::webp::native::lossless::plane_distance;
using pictor::codecs::webp::native::lossless::TransformSlot;
using namespace webp_test;

namespace {

using webp_test::argb;

// Our decode as ARGB values; the failure's variant otherwise.
using webp_test::decode_argb;

using webp_test::rgba_to_argb;

// dwebp's ARGB pixels of a VP8L payload; absent without the tool or when it refuses the file.
std::optional<std::vector<std::uint32_t>> dwebp_argb(const Bytes& vp8l) {
    if (!have_webp_tools()) return std::nullopt;
    auto px = dwebp_rgba(lossless_file(vp8l), "stream");
    if (!px) return std::nullopt;
    return rgba_to_argb(*px);
}

// A pixel value distinct for each index below 256 in every channel.
std::uint32_t distinct(std::uint32_t i) { return argb(255, i & 0xFF, (i * 7 + 3) & 0xFF, (255 - i) & 0xFF); }

}  // namespace

TEST(WebpLosslessTables, DistanceMapCoversTheNeighbourhood) {
    std::set<std::pair<int, int>> seen;
    for (const auto& [dx, dy] : kDistanceMap) {
        seen.insert({dx, dy});
        if (dy == 0) {
            EXPECT_TRUE(dx >= 1 && dx <= 8);
        } else {
            EXPECT_TRUE(dy >= 1 && dy <= 7 && dx >= -7 && dx <= 8);
        }
    }
    EXPECT_EQ(seen.size(), 120u);
    EXPECT_EQ(plane_distance(1, 10), 10u);  // (0, 1): the pixel above
    EXPECT_EQ(plane_distance(2, 10), 1u);   // (1, 0): the pixel to the left
    EXPECT_EQ(plane_distance(3, 10), 11u);  // above-left
    EXPECT_EQ(plane_distance(4, 10), 9u);   // above-right
    EXPECT_EQ(plane_distance(4, 1), 1u);    // (-1, 1) in a 1-wide image: 0 becomes 1
    EXPECT_EQ(plane_distance(120, 16), 8u + 7u * 16u);
    EXPECT_EQ(plane_distance(121, 3), 1u);
    EXPECT_EQ(plane_distance(125, 3), 5u);
    EXPECT_EQ(webp_test::kOrder, pictor::codecs::webp::native::lossless::kCodeLengthCodeOrder);
}

// Pixel (8, 8) of a 16 x 9 image of distinct literals is a copy of length 1 with distance code
// d: it takes the pixel (8 - dx, 8 - dy) of the map, as dwebp does.
TEST(WebpLosslessStream, EveryDistanceCodeCopiesItsNeighbour) {
    const std::uint32_t w = 16, h = 9;
    for (std::uint32_t d = 1; d <= 120; ++d) {
        std::vector<Token> tokens;
        for (std::uint32_t i = 0; i < w * h; ++i) tokens.push_back(i == 8 * w + 8 ? copy(1, d) : lit(distinct(i)));
        BitWriter bw;
        write_header(bw, w, h, false);
        bw.put(0, 1);
        write_image(bw, tokens, true);
        auto px = decode_argb(bw.bytes());
        ASSERT_TRUE(px.has_value()) << d;
        const auto [dx, dy] = kDistanceMap[d - 1];
        const std::uint32_t from = (8 - dy) * w + static_cast<std::uint32_t>(8 - dx);
        EXPECT_EQ((*px)[8 * w + 8], distinct(from)) << "distance code " << d;
        if (auto theirs = dwebp_argb(bw.bytes())) {
            EXPECT_EQ(*px, *theirs) << "distance code " << d;
        }
    }
}

// Every code-length symbol: a green code with lengths 1 to 15 written as literals 0..15, zeros
// written with 17 and 18, and a red code made of repeats (16) only, starting before any
// length was given (so repeating 8). The code-length code gives all 19 symbols a length.
TEST(WebpLosslessStream, CodeLengthCodeWithAllNineteenSymbols) {
    std::array<std::uint16_t, 19> cl{};
    for (std::size_t s = 0; s < 19; ++s) cl[s] = s < 13 ? 4 : 5;  // 13 x 4 bits + 6 x 5 bits: complete
    // Green: symbol 0 length 0, symbols 1..15 lengths 1..15, symbol 16 length 15, zeros after.
    std::vector<ClSymbol> green = {{0}};
    std::vector<std::uint16_t> green_lengths(280, 0);
    for (std::uint32_t l = 1; l <= 15; ++l) {
        green.push_back({l});
        green_lengths[l] = static_cast<std::uint16_t>(l);
    }
    green.push_back({15});
    green_lengths[16] = 15;
    green.push_back({17, 7});    // 10 zeros
    green.push_back({18, 127});  // 138 zeros
    green.push_back({18, 104});  // 115 zeros: 17 + 10 + 138 + 115 = 280
    std::vector<ClSymbol> red(42, {16, 3});
    red.push_back({16, 1});
    const Code green_code = Code::from_lengths(green_lengths);
    const Code red_code = Code::from_lengths(std::vector<std::uint16_t>(256, 8));

    const std::uint32_t w = 7, h = 5;
    std::vector<std::uint32_t> want;
    BitWriter bw;
    write_header(bw, w, h, false);
    bw.put(0, 1);  // no transform
    bw.put(0, 1);  // no colour cache
    bw.put(0, 1);  // no meta codes
    write_normal_code(bw, cl, green);
    write_normal_code(bw, cl, red);
    write_simple_code(bw, 9);    // blue
    write_simple_code(bw, 255);  // alpha
    write_simple_code(bw, 0);    // distance
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::uint32_t g = 1 + (i % 16);
        const std::uint32_t r = (i * 37) & 0xFF;
        green_code.write(bw, g);
        red_code.write(bw, r);
        want.push_back(argb(255, r, g, 9));
    }
    auto px = decode_argb(bw.bytes());
    ASSERT_TRUE(px.has_value()) << static_cast<int>(px.error());
    EXPECT_EQ(*px, want);
    if (auto theirs = dwebp_argb(bw.bytes())) {
        EXPECT_EQ(*theirs, want);
    }
}

// Colour-cache references: a literal enters the cache, a reference reads it back, copies
// enter the cache pixel by pixel.
TEST(WebpLosslessStream, ColorCacheReferences) {
    const unsigned bits = 2;
    // A colour that hashes to slot 0 and one that hashes to slot 1.
    std::uint32_t at0 = 0, at1 = 0;
    for (std::uint32_t v = 0x01000000; at0 == 0 || at1 == 0; ++v) {
        const auto slot = pictor::codecs::webp::native::lossless::cache_slot(v, bits);
        if (slot == 0 && at0 == 0) at0 = v;
        if (slot == 1 && at1 == 0) at1 = v;
    }
    auto stream = [&](const std::vector<Token>& tokens, std::uint32_t w) {
        BitWriter bw;
        write_header(bw, w, 2, true);
        bw.put(0, 1);
        write_image(bw, tokens, true, bits);
        return bw.bytes();
    };
    // Transparent black takes slot 0 from at0; the copy of pixel 0 puts at0 back.
    const Bytes written = stream({lit(at0), lit(at1), lit(0), copy(1, 120 + 3), cache_ref(0), cache_ref(1)}, 3);
    auto px = decode_argb(written);
    ASSERT_TRUE(px.has_value()) << static_cast<int>(px.error());
    EXPECT_EQ(*px, (std::vector<std::uint32_t>{at0, at1, 0, at0, at0, at1}));
    if (auto theirs = dwebp_argb(written)) {
        EXPECT_EQ(*px, *theirs);
    }

    // A reference to a slot never written reads transparent black and inserts nothing, so
    // slot 0 keeps its colour. (dwebp puts the black pixel into slot 0 here.)
    const Bytes unwritten = stream({lit(at0), cache_ref(2), cache_ref(0), lit(at1)}, 2);
    px = decode_argb(unwritten);
    ASSERT_TRUE(px.has_value()) << static_cast<int>(px.error());
    EXPECT_EQ(*px, (std::vector<std::uint32_t>{at0, 0, at0, at1}));
}

// Meta prefix codes: with block bits 2 a 5-wide image has 2 block columns, so pixels 4 and 9
// belong to column 1. Both groups are constant colours, filled without reading pixel bits.
TEST(WebpLosslessStream, EntropyImageSelectsGroupsPerBlock) {
    const std::uint32_t a = argb(255, 10, 20, 30), b = argb(128, 200, 100, 50);
    BitWriter bw;
    write_header(bw, 5, 2, true);
    bw.put(0, 1);  // no transform
    bw.put(0, 1);  // no colour cache
    bw.put(1, 1);  // meta codes
    bw.put(0, 3);  // block bits 2
    write_image(bw, literals({argb(0, 0, 0, 0), argb(0, 0, 1, 0)}), false);  // group index in R, G
    for (std::uint32_t c : {a, b}) {
        write_simple_code(bw, (c >> 8) & 0xFF);
        write_simple_code(bw, (c >> 16) & 0xFF);
        write_simple_code(bw, c & 0xFF);
        write_simple_code(bw, c >> 24);
        write_simple_code(bw, 0);
    }
    auto px = decode_argb(bw.bytes());
    ASSERT_TRUE(px.has_value()) << static_cast<int>(px.error());
    EXPECT_EQ(*px, (std::vector<std::uint32_t>{a, a, a, a, b, a, a, a, a, b}));
    if (auto theirs = dwebp_argb(bw.bytes())) {
        EXPECT_EQ(*px, *theirs);
    }
}

// A stream without an entropy image whose four colour codes are single literals fills any
// number of pixels with no bits after the codes.
TEST(WebpLosslessStream, ConstantImageNeedsNoPixelBits) {
    BitWriter bw;
    write_header(bw, 4000, 3000, false);
    bw.put(0, 3);  // no transform, no cache, no meta codes
    for (std::uint32_t s : {77u, 1u, 2u, 255u, 0u}) write_simple_code(bw, s);
    EXPECT_LT(bw.bytes().size(), 20u);
    auto px = decode_argb(bw.bytes());
    ASSERT_TRUE(px.has_value());
    ASSERT_EQ(px->size(), 4000u * 3000u);
    EXPECT_TRUE(std::all_of(px->begin(), px->end(), [](std::uint32_t p) { return p == argb(255, 1, 77, 2); }));
}

// Streams that must fail, with the variant each failure reports.
TEST(WebpLosslessStream, MalformedStreams) {
    auto stream = [](std::uint32_t w, std::uint32_t h, const std::vector<Token>& tokens, unsigned cache = 0) {
        BitWriter bw;
        write_header(bw, w, h, false);
        bw.put(0, 1);
        write_image(bw, tokens, true, cache);
        return bw.bytes();
    };
    std::vector<Token> end_copy = literals({1, 2, 3, 4, 5, 6, 7});
    end_copy.push_back(copy(5, 120 + 7));  // 5 pixels from 3 before the end
    std::vector<Token> far = literals({1, 2, 3});
    far.push_back(copy(1, 120 + 4));  // distance 4 from pixel 3
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 64; ++i) many.push_back(distinct(i));
    Bytes truncated = stream(8, 8, literals(many));
    truncated.erase(truncated.end() - 3, truncated.end());
    BitWriter two_green;
    write_header(two_green, 2, 2, false);
    two_green.put(1, 1);
    two_green.put(2, 2);  // subtract green
    two_green.put(1, 1);
    two_green.put(2, 2);  // again
    BitWriter bad_cache;
    write_header(bad_cache, 2, 2, false);
    bad_cache.put(0, 1);
    bad_cache.put(1, 1);
    bad_cache.put(12, 4);
    BitWriter incomplete;
    write_header(incomplete, 2, 2, false);
    incomplete.put(0, 3);
    {
        std::array<std::uint16_t, 19> cl{};
        cl[1] = 1;
        cl[2] = 1;
        write_normal_code(incomplete, cl, {{1}, {2}, {0}}, 3);  // lengths {1, 2, 0}: incomplete
    }
    // A distance code named as the second symbol of a simple code may be any byte; 255 asks
    // for 126 extra bits, which no stream can supply.
    BitWriter huge_distance;
    write_header(huge_distance, 4, 1, false);
    huge_distance.put(0, 3);
    write_code(huge_distance, Code::balanced({5, 256}, 280));  // literal green 5 or length 1
    for (std::uint32_t s : {0u, 0u, 255u}) write_simple_code(huge_distance, s);
    write_simple_code(huge_distance, 0, 255);
    const Code green_2 = Code::balanced({5, 256}, 280);
    green_2.write(huge_distance, 5);
    green_2.write(huge_distance, 256);
    huge_distance.put(1, 1);  // distance symbol 255
    huge_distance.put(0xFFFFFFFF, 32);
    huge_distance.put(0xFFFFFFFF, 32);
    struct Case { const char* what; Bytes vp8l; DecodingError error; };
    const Case cases[] = {
        {"first pixel is a copy", stream(3, 1, {copy(1, 121)}), DecodingError::BitStreamError},
        {"copy runs past the end", stream(4, 2, end_copy), DecodingError::BitStreamError},
        {"copy reaches before the first pixel", stream(4, 1, far), DecodingError::BitStreamError},
        {"payload ends inside the pixels", truncated, DecodingError::BitStreamError},
        {"header only", Bytes{0x2F, 0, 0, 0}, DecodingError::BitStreamError},
        {"transform type twice", two_green.bytes(), DecodingError::TransformError},
        {"colour-cache bits 12", bad_cache.bytes(), DecodingError::InvalidColorCacheBits},
        {"incomplete code", incomplete.bytes(), DecodingError::HuffmanError},
        {"distance symbol 255", huge_distance.bytes(), DecodingError::BitStreamError},
    };
    for (const Case& c : cases) {
        auto r = decode_argb(c.vp8l);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

// Many groups: each block's own group decodes its pixels whether the groups are built up
// front or, as for streams with many groups, on first use and dropped after their last block
// row, or dropped all at every block row (a table budget of 0). Group 5 is named by no block:
// its codes are read and checked only.
TEST(WebpLosslessStream, GroupsBuiltUpFrontOrOnFirstUse) {
    const std::uint32_t w = 41, h = 13, bits = 2;
    const std::uint32_t bx = (w + 3) / 4, by = (h + 3) / 4;
    auto group_of = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t g = ((x >> bits) * 7 + (y >> bits) * 3) % 12;
        return g >= 5 ? g + 1 : g;
    };
    BitWriter bw;
    write_header(bw, w, h, true);
    bw.put(0, 1);  // no transform
    bw.put(0, 1);  // no colour cache
    bw.put(1, 1);  // meta codes
    bw.put(bits - 2, 3);
    std::vector<std::uint32_t> entropy;
    for (std::uint32_t y = 0; y < by; ++y) {
        for (std::uint32_t x = 0; x < bx; ++x) entropy.push_back(argb(0, 0, group_of(x << bits, y << bits), 0));
    }
    write_image(bw, literals(entropy), false);
    for (std::uint32_t g = 0; g < 13; ++g) {
        write_simple_code(bw, g, static_cast<int>(g + 100));  // green: one bit chooses
        write_simple_code(bw, g * 3);
        write_simple_code(bw, 200 - g);
        write_simple_code(bw, 255 - g);
        write_simple_code(bw, 0);
    }
    std::vector<std::uint32_t> want;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t g = group_of(x, y);
            const bool second = (x * 5 + y) % 3 == 0;
            bw.put(second ? 1 : 0, 1);
            want.push_back(argb(255 - g, g * 3, second ? g + 100 : g, 200 - g));
        }
    }
    struct Setting { std::uint32_t eager_limit; std::size_t budget; };
    for (const Setting s : {Setting{256, 1u << 20}, Setting{3, 1u << 20}, Setting{0, 1u << 20}, Setting{0, 0}}) {
        LosslessDecoder dec(bw.bytes());
        dec.eager_group_limit = s.eager_limit;
        dec.lazy_table_budget = s.budget;
        ASSERT_TRUE(dec.read_frame_header().has_value());
        auto px = dec.decode_pixels();
        ASSERT_TRUE(px.has_value()) << s.eager_limit << ": " << static_cast<int>(px.error());
        EXPECT_EQ(*px, want) << "eager group limit " << s.eager_limit << ", budget " << s.budget;
    }
    if (auto theirs = dwebp_argb(bw.bytes())) {
        EXPECT_EQ(*theirs, want);
    }
}
