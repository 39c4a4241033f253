// The inverse transforms of the lossless decoder: the predictor modes with the rule for the
// last column, cross-colour, subtract-green and colour indexing with bundling, applied by hand
// to small buffers and through hand-made streams that dwebp decodes too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pictor/codecs/webp/native/lossless.hpp"
#include "argb_pixels.hpp"
#include "webp_test_writer.hpp"
#include "webp_tools.hpp"

using pictor::codecs::webp::native::decoding_error::DecodingError;
using pictor::codecs::webp::native::lossless::LosslessDecoder;
using namespace webp_test;

namespace {

using webp_test::argb;

// A decoder of size w x h holding one transform of `type` (sub-image or palette given).
LosslessDecoder with_transform(std::uint16_t w, std::uint16_t h, std::uint8_t type, std::uint8_t size_bits,
                               std::vector<std::uint32_t> data) {
    LosslessDecoder dec(std::span<const std::uint8_t>{});
    dec.width = w;
    dec.height = h;
    dec.transforms[type].tag = type;
    dec.transforms[type].size_bits = size_bits;
    if (type == 3) {
        dec.transforms[type].table_size = static_cast<std::uint16_t>(data.size());
        std::copy(data.begin(), data.end(), dec.color_table.begin());
    } else {
        dec.transforms[type].data = std::move(data);
    }
    dec.transform_order[0] = type;
    dec.transform_count = 1;
    return dec;
}

// A predictor sub-image whose every block has this mode.
std::vector<std::uint32_t> modes(std::size_t blocks, std::uint32_t mode) {
    return std::vector<std::uint32_t>(blocks, argb(0, 0, mode, 0));
}

using webp_test::rgba_to_argb;

using webp_test::decode_argb;

}  // namespace

TEST(WebpTransforms, PredictorEdges) {
    // 1 pixel wide: pixel (0, 0) gains 255 in alpha only, every later row adds the one above.
    {
        auto dec = with_transform(1, 3, 0, 2, modes(1, 1));
        std::vector<std::uint32_t> px = {argb(1, 2, 3, 4), argb(1, 1, 1, 1), argb(0, 0, 0, 0xFF)};
        dec.apply_transforms(px, 1);
        EXPECT_EQ(px, (std::vector<std::uint32_t>{argb(0, 2, 3, 4), argb(1, 3, 4, 5), argb(1, 3, 4, 4)}));
    }
    // Modes 14 and 200 leave residuals alone; row 0 uses L, column 0 uses T.
    for (std::uint32_t mode : {14u, 200u}) {
        auto dec = with_transform(2, 2, 0, 2, modes(1, mode));
        std::vector<std::uint32_t> px = {argb(0, 0, 0, 0), argb(0, 1, 1, 1), argb(0, 2, 2, 2), argb(0, 9, 9, 9)};
        dec.apply_transforms(px, 2);
        EXPECT_EQ(px, (std::vector<std::uint32_t>{argb(255, 0, 0, 0), argb(255, 1, 1, 1), argb(255, 2, 2, 2),
                                                  argb(0, 9, 9, 9)}))
            << mode;
    }
    struct Case { const char* what; std::uint32_t mode; std::uint32_t l, t, tl; std::uint32_t want; };
    const Case cases[] = {
        // Select: pL = sum |T - TL| = 6, pT = sum |L - TL| = 6: a tie gives T.
        {"select tie", 11, argb(0, 0, 0, 6), argb(0, 0, 0, 16), argb(0, 0, 0, 10), argb(0, 0, 0, 16)},
        {"select L", 11, argb(0, 0, 0, 40), argb(0, 0, 0, 11), argb(0, 0, 0, 10), argb(0, 0, 0, 40)},
        // ClampAddSubtractHalf(Average2(L, T) = 10, TL = 13) = 10 + (-3 / 2) = 9.
        {"clamp half", 13, argb(0, 0, 0, 9), argb(0, 0, 0, 11), argb(0, 0, 0, 13), argb(0, 0, 0, 9)},
        {"clamp full low", 12, argb(0, 0, 0, 3), argb(0, 0, 0, 4), argb(0, 0, 0, 200), argb(0, 0, 0, 0)},
        {"clamp full high", 12, argb(0, 0, 250, 3), argb(0, 0, 250, 4), argb(0, 0, 10, 2), argb(0, 0, 255, 5)},
    };
    for (const Case& c : cases) {
        // 2 x 2: residual 0 at (1, 1), so the result is the prediction itself.
        auto dec = with_transform(2, 2, 0, 2, modes(1, c.mode));
        // Row 0 and column 0 are reconstructed from L and T: residuals (channel-wise
        // differences) that land on the wanted neighbours; (0, 0) gains 255 alpha.
        auto sub = [](std::uint32_t a, std::uint32_t b) {
            std::uint32_t out = 0;
            for (int s = 0; s < 32; s += 8) out |= (((a >> s) - (b >> s)) & 0xFF) << s;
            return out;
        };
        std::vector<std::uint32_t> px = {sub(c.tl, argb(255, 0, 0, 0)), sub(c.t, c.tl), sub(c.l, c.tl), 0};
        dec.apply_transforms(px, 2);
        EXPECT_EQ(px[0], c.tl) << c.what;
        EXPECT_EQ(px[1], c.t) << c.what;
        EXPECT_EQ(px[2], c.l) << c.what;
        EXPECT_EQ(px[3], c.want) << c.what;
    }
}

TEST(WebpTransforms, CrossColorAndSubtractGreen) {
    // green_to_red = 0x80 (-128) with G = 0xFF (-1) adds 128 >> 5 = 4 to R; red_to_blue then
    // works on the new red.
    auto dec = with_transform(1, 1, 1, 2, {argb(0, 0x01, 0x00, 0x80)});
    std::vector<std::uint32_t> px = {argb(7, 10, 0xFF, 20)};
    dec.apply_transforms(px, 1);
    // red 14 = 0x0E; blue += (1 * 14) >> 5 = 0.
    EXPECT_EQ(px[0], argb(7, 14, 0xFF, 20));
    auto dec2 = with_transform(1, 1, 1, 2, {argb(0, 0x40, 0x00, 0x00)});
    std::vector<std::uint32_t> px2 = {argb(7, 0x40, 0, 20)};
    dec2.apply_transforms(px2, 1);
    EXPECT_EQ(px2[0], argb(7, 0x40, 0, 20 + ((64 * 64) >> 5)));

    auto sg = with_transform(1, 1, 2, 0, {});
    std::vector<std::uint32_t> px3 = {argb(1, 0xF0, 0x20, 0x05)};
    sg.apply_transforms(px3, 1);
    EXPECT_EQ(px3[0], argb(1, 0x10, 0x20, 0x25));
}

TEST(WebpTransforms, ColorIndexingBundles) {
    // Two colours, 10 wide: 8 indices per byte, coded width 2; the index bits beyond the image
    // width in the last byte are ignored.
    {
        auto dec = with_transform(10, 1, 3, 0, {argb(255, 1, 1, 1), argb(255, 2, 2, 2)});
        std::vector<std::uint32_t> px(10, 0);
        px[0] = argb(0, 0, 0b10110001, 0);
        px[1] = argb(0, 0, 0b11111110, 0);
        dec.apply_transforms(px, 2);
        const std::uint32_t a = argb(255, 1, 1, 1), b = argb(255, 2, 2, 2);
        EXPECT_EQ(px, (std::vector<std::uint32_t>{b, a, a, a, b, b, a, b, a, b}));
    }
    // 17 colours: one index per pixel; index 20 is past the table: transparent black.
    {
        std::vector<std::uint32_t> table(17);
        for (std::uint32_t i = 0; i < 17; ++i) table[i] = argb(255, i, i, i);
        auto dec = with_transform(3, 1, 3, 0, table);
        std::vector<std::uint32_t> px = {argb(9, 9, 16, 9), argb(0, 0, 20, 0), argb(0, 0, 0, 0)};
        dec.apply_transforms(px, 3);
        EXPECT_EQ(px, (std::vector<std::uint32_t>{table[16], 0, table[0]}));
    }
    // Reading: a palette of 2 colours on a 10-wide image narrows the coded width to 2, and the
    // table is delta coded.
    {
        BitWriter bw;
        bw.put(1, 1);
        bw.put(3, 2);
        bw.put(1, 8);  // 2 entries
        write_image(bw, literals({argb(255, 10, 20, 30), argb(1, 1, 1, 1)}), false);
        bw.put(0, 1);
        LosslessDecoder dec(bw.bytes());
        dec.width = 10;
        dec.height = 1;
        EXPECT_EQ(dec.read_transforms(), 2);
        EXPECT_EQ(dec.color_table[1], argb(0, 11, 21, 31));
    }
}

// Random residuals under a predictor transform whose blocks take every mode 0..13 (mode
// bytes above 13 are outside the format; this decoder leaves such blocks as decoded, where
// dwebp predicts them in its own way), cross-colour with random factors and subtract-green, on an odd-sized
// image so that last-column blocks and partial blocks occur; and a palette stream with a
// predictor read after the palette. dwebp decodes the same streams.
TEST(WebpTransforms, StreamsAgreeWithDwebp) {
    if (!have_webp_tools()) GTEST_SKIP() << "webp tools are not installed";
    std::mt19937 rng(5);
    auto random_pixels = [&](std::size_t n, std::uint32_t mask) {
        std::vector<std::uint32_t> v(n);
        for (auto& p : v) p = static_cast<std::uint32_t>(rng()) & mask;
        return v;
    };
    const std::uint32_t w = 37, h = 19;  // 4 x 4 blocks: 10 x 5
    const std::uint32_t bw4 = (w + 3) / 4, bh4 = (h + 3) / 4;
    std::vector<std::uint32_t> mode_image;
    for (std::uint32_t i = 0; i < bw4 * bh4; ++i) mode_image.push_back(argb(0, 0, i % 14, 0));
    for (bool alpha : {false, true}) {
        BitWriter bw;
        write_header(bw, w, h, alpha);
        bw.put(1, 1);
        bw.put(2, 2);  // subtract green (applied last)
        bw.put(1, 1);
        bw.put(1, 2);  // cross colour
        bw.put(0, 3);
        write_image(bw, literals(random_pixels(bw4 * bh4, 0x00FFFFFF)), false);
        bw.put(1, 1);
        bw.put(0, 2);  // predictor
        bw.put(0, 3);
        write_image(bw, literals(mode_image), false);
        bw.put(0, 1);
        write_image(bw, literals(random_pixels(w * h, alpha ? 0xFFFFFFFF : 0x00FFFFFF)), true);
        auto ours = decode_argb(bw.bytes());
        ASSERT_TRUE(ours.has_value()) << static_cast<int>(ours.error());
        auto theirs = dwebp_rgba(lossless_file(bw.bytes()), "modes");
        ASSERT_TRUE(theirs.has_value());
        auto want = rgba_to_argb(*theirs);
        if (!alpha) {
            for (auto& p : *ours) p |= 0xFF000000u;  // dwebp writes alpha 255 when the header says opaque
        }
        EXPECT_EQ(*ours, want) << "alpha " << alpha;
    }
    // Palettes of 3, 5 and 17 colours (4, 2 and 1 indices a byte) read first, a predictor
    // read second on the narrowed width.
    for (std::uint32_t colours : {3u, 5u, 17u}) {
        const std::uint32_t per = colours <= 4 ? 4 : colours <= 16 ? 2 : 1;
        const std::uint32_t coded = (w + per - 1) / per;
        BitWriter bw;
        write_header(bw, w, h, true);
        bw.put(1, 1);
        bw.put(3, 2);
        bw.put(colours - 1, 8);
        write_image(bw, literals(random_pixels(colours, 0xFFFFFFFF)), false);
        bw.put(1, 1);
        bw.put(0, 2);
        bw.put(0, 3);
        const std::uint32_t pbw = (coded + 3) / 4;
        std::vector<std::uint32_t> pm;
        for (std::uint32_t i = 0; i < pbw * bh4; ++i) pm.push_back(argb(0, 0, (i * 3) % 14, 0));
        write_image(bw, literals(pm), false);
        bw.put(0, 1);
        write_image(bw, literals(random_pixels(coded * h, 0x0000FF00)), true);
        auto ours = decode_argb(bw.bytes());
        ASSERT_TRUE(ours.has_value()) << static_cast<int>(ours.error());
        auto theirs = dwebp_rgba(lossless_file(bw.bytes()), "palette");
        ASSERT_TRUE(theirs.has_value());
        EXPECT_EQ(*ours, rgba_to_argb(*theirs)) << colours << " colours";
    }
}
