// Files written by cwebp -lossless decode to exactly their source pixels (with -exact, or for
// opaque pictures) and otherwise to exactly what dwebp makes of them: every effort level,
// with and without alpha, palettes of 2, 4, 16 and 256 colours at odd widths (bundled
// indices), sizes from 1 x 1 to 1000 x 777; metadata chunks set by webpmux come back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pictor/codecs/webp/decode.hpp"
#include "webp_tools.hpp"

using namespace webp_test;

namespace {

// A smooth picture with noise (so predictors, cross-colour and the cache all have work), with
// alpha varying and some fully transparent pixels when asked.
Bytes picture(std::uint32_t w, std::uint32_t h, bool alpha, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px;
    px.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The wave s spans about -100 to 100, and channel c scales it by 1, 0.7 and 0.4 before
            // noise of -4 to 4 is added. At x = y = 0, s = 0·60 + 1·40 = 40, so red is 160 ± 4 and
            // blue is 136 ± 4 before clamping to 0..255.
            const double s = std::sin(x * 0.07 + y * 0.03) * 60 + std::cos(y * 0.05) * 40;
            for (int c = 0; c < 3; ++c) {
                const double v = 120 + s * (1 - 0.3 * c) + static_cast<double>(rng() % 9) - 4;
                px.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
            std::uint8_t a = 255;
            // Alpha is 0 wherever x + y is a multiple of 11, which includes the corner pixel.
            // Elsewhere it is the low byte of 9x + 5y, so x = 1, y = 0 gives 9. Without alpha,
            // every pixel keeps 255.
            if (alpha) a = (x + y) % 11 == 0 ? 0 : static_cast<std::uint8_t>((x * 9 + y * 5) & 0xFF);
            px.push_back(a);
        }
    }
    return px;
}

// A picture of exactly `colours` distinct colours (opaque unless `alpha`).
Bytes palette_picture(std::uint32_t w, std::uint32_t h, std::uint32_t colours, bool alpha) {
    Bytes px;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // k steps by 7 along the pixels and shifts by one per row. With w = 13 and two colours,
        // pixel 14 gives (98 + 1) % 2 = 1. Green is 255 - k, so no two indices share a colour.
        const std::uint32_t k = (i * 7 + i / w) % colours;
        px.insert(px.end(), {static_cast<std::uint8_t>(k * 37), static_cast<std::uint8_t>(255 - k),
                             static_cast<std::uint8_t>(k * 11 + 3), static_cast<std::uint8_t>(alpha ? 255 - k : 255)});
    }
    return px;
}

// An ASSERT here returns only from this helper, so the calling test goes on to its next case.
void expect_decodes_to(const Bytes& file, const Bytes& want, const std::string& what) {
    ASSERT_FALSE(file.empty()) << what << ": cwebp failed";
    auto ours = our_rgba(file);
    // On failure the file is decoded again directly, only to print the decoder's error text.
    ASSERT_TRUE(ours.has_value()) << what << ": " << pictor::codecs::webp::decode::decode(file, nullptr).error();
    // Comparing with EXPECT_TRUE reports only the label on a mismatch, not the two byte vectors.
    EXPECT_TRUE(*ours == want) << what;
}

}  // namespace

class CwebpOracle : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips every test of this fixture when any of the three tools is
        // missing.
        if (!have_webp_tools()) GTEST_SKIP() << "webp tools (cwebp, dwebp, webpmux) are not installed";
    }
};

TEST_F(CwebpOracle, EveryEffortLevel) {
    const std::uint32_t w = 61, h = 37;
    const Bytes rgba = picture(w, h, true, 1);
    const Bytes rgb = picture(w, h, false, 2);
    // Levels 0 through 9 each get three encodes: exact with alpha, opaque, and alpha without
    // -exact.
    for (int z = 0; z <= 9; ++z) {
        const std::string level = "-lossless -z " + std::to_string(z);
        expect_decodes_to(cwebp(w, h, rgba, level + " -exact"), rgba, "exact alpha -z " + std::to_string(z));
        expect_decodes_to(cwebp(w, h, rgb, level), rgb, "opaque -z " + std::to_string(z));
        // Without -exact the encoder may change the colour under transparent pixels: the
        // reference is dwebp's result.
        const Bytes loose = cwebp(w, h, rgba, level);
        // dwebp's decode of the same file is the reference, since the encoder may have rewritten
        // hidden colours.
        const auto theirs = dwebp_rgba(loose);
        ASSERT_TRUE(theirs.has_value());
        expect_decodes_to(loose, *theirs, "alpha -z " + std::to_string(z));
    }
}

TEST_F(CwebpOracle, SizesFromOnePixelUp) {
    struct Size { std::uint32_t w, h; const char* options; };
    // These sizes cover a single pixel, a single column, a single row and a width past 256. The
    // 1000 x 777 picture runs only at the fast levels 0 and 1. Each size gets its own seed; 1 x 1
    // gives 8.
    const Size sizes[] = {{1, 1, "-z 6"}, {1, 9, "-z 6"}, {9, 1, "-z 6"}, {2, 3, "-z 9"}, {17, 5, "-z 6"},
                          {257, 3, "-z 3"}, {1000, 777, "-z 0"}, {1000, 777, "-z 1"}};
    for (const Size& s : sizes) {
        for (bool alpha : {false, true}) {
            const Bytes px = picture(s.w, s.h, alpha, s.w * 7 + s.h);
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + (alpha ? " alpha" : "");
            expect_decodes_to(cwebp(s.w, s.h, px, std::string("-lossless -exact ") + s.options), px, what);
        }
    }
}

TEST_F(CwebpOracle, PalettesAtOddWidths) {
    struct Case { std::uint32_t colours, w, h; };
    // When a palette is used, lossless WebP packs 8 indices per pixel for 2 colours, 4 for 4
    // colours and 2 for 16. Widths like 13, 7 and 33 leave the last packed pixel of each row part
    // empty. 256 colours are not packed.
    const Case cases[] = {{2, 13, 7}, {2, 1, 5}, {4, 33, 5}, {4, 7, 3}, {16, 7, 9}, {16, 101, 3}, {256, 99, 11}, {256, 17, 31}};
    for (const Case& c : cases) {
        for (bool alpha : {false, true}) {
            const Bytes px = palette_picture(c.w, c.h, c.colours, alpha);
            const std::string what = std::to_string(c.colours) + " colours " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + (alpha ? " alpha" : "");
            for (const char* z : {"-z 0", "-z 5", "-z 9"}) {
                expect_decodes_to(cwebp(c.w, c.h, px, std::string("-lossless -exact ") + z), px, what + " " + z);
            }
        }
    }
}

TEST_F(CwebpOracle, MetadataChunksFromWebpmux) {
    const std::uint32_t w = 9, h = 4;
    const Bytes px = picture(w, h, false, 3);
    const Bytes plain = cwebp(w, h, px, "-lossless");
    ASSERT_FALSE(plain.empty());
    const auto in = scratch("meta_in.webp");
    pictor_test::write_file(in, plain);
    // Every byte of the ICC profile is 0x5A.
    const Bytes icc(131, 0x5A);  // odd size: a pad byte follows
    // The EXIF payload is a big-endian TIFF header: "MM", the value 42, then the first directory
    // offset 8.
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    pictor_test::write_file(scratch("icc.bin"), icc);
    pictor_test::write_file(scratch("exif.bin"), exif);
    pictor_test::write_file(scratch("xmp.bin"), Bytes(xmp.begin(), xmp.end()));
    // Each round feeds the previous output back in, so the file ends with all three chunks, added
    // in the order ICC, EXIF, XMP.
    Bytes current = plain;
    for (const char* kind : {"icc", "exif", "xmp"}) {
        const auto out = scratch(std::string("meta_") + kind + ".webp");
        // The input file is rewritten every round because webpmux reads it from disk.
        pictor_test::write_file(in, current);
        const auto r = pictor_test::run(std::string("webpmux -set ") + kind + " " + quoted(scratch(std::string(kind) + ".bin")) + " " +
                                        quoted(in) + " -o " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        current = pictor_test::read_file(out);
    }
    auto decoded = pictor::codecs::webp::decode::decode(current, nullptr);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(decoded->metadata.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& m : decoded->metadata) keys.emplace_back(m.key.begin(), m.key.end());
    // The XMP chunk's FourCC ends in a space.
    EXPECT_EQ(keys, (std::vector<std::string>{"ICCP", "EXIF", "XMP "}));
    EXPECT_EQ(decoded->metadata[0].value, icc);
    EXPECT_EQ(decoded->metadata[1].value, exif);
    EXPECT_EQ(decoded->metadata[2].value, Bytes(xmp.begin(), xmp.end()));
    EXPECT_EQ(decoded->mode, pictor::types::ImageMode::Rgb8);
    auto ours = our_rgba(current);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, px);
}
