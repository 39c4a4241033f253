// YCbCr TIFFs: data units of hsub x vsub luma samples followed by Cb and Cr, in strips
// and tiles, with every subsampling; checked against the exact colour rule on known
// samples and against the TIFF tools' own RGB conversion of the same files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::types::ImageMode;
using tiff_test::Bytes;
using tiff_test::message_of;
using tiff_test::TiffBuilder;

namespace {

// A data unit is hs x vs luma samples followed by one Cb and one Cr byte. Units run left to right
// across a block row, and block rows run top to bottom. Edge units that the image only partly
// covers still count whole. For example, w 23 with hs 4 gives 6 units of 18 bytes when vs is 4, so
// a row is 108 bytes.
struct YccImage {
    std::uint32_t w, h, hs, vs;
    Bytes units;  // all block rows, each ceil(w / hs) units
    std::size_t unit_bytes() const { return hs * vs + 2; }
    std::size_t row_bytes() const { return ((w + hs - 1) / hs) * unit_bytes(); }
    std::size_t block_rows() const { return (h + vs - 1) / vs; }
};

// Every byte, chroma included, comes from pattern with the seed, so the same arguments always give
// the same image.
YccImage random_ycc(std::uint32_t w, std::uint32_t h, std::uint32_t hs, std::uint32_t vs, std::uint32_t seed) {
    YccImage y{w, h, hs, vs, {}};
    y.units = tiff_test::pattern(y.row_bytes() * y.block_rows(), seed);
    return y;
}

// Strips of `rows` image rows (a multiple of vs), or 16 x 16 tiles; LZW when asked.
Bytes build_ycc(const YccImage& y, bool tiled, bool use_lzw, bool write_subsampling, std::uint32_t rows = 4) {
    TiffBuilder t;
    std::vector<std::uint32_t> offsets, counts;
    // Each strip or tile is stored either raw or LZW-coded. Its offset and stored size are
    // collected in file order, and later become the offset and byte-count fields.
    auto add = [&](const Bytes& raw) {
        const Bytes stored = use_lzw ? *encode::encode_lzw(raw) : raw;
        offsets.push_back(t.blob(stored));
        counts.push_back(static_cast<std::uint32_t>(stored.size()));
    };
    if (!tiled) {
        // Strips hold whole block rows only, so `rows` must be a multiple of vs. For example, rows
        // 8 with vs 4 gives 2 block rows per strip, and the last strip may hold fewer.
        const std::size_t per_strip = rows / y.vs;
        for (std::size_t br = 0; br < y.block_rows(); br += per_strip) {
            const std::size_t end = std::min(y.block_rows(), br + per_strip);
            add(Bytes(y.units.begin() + br * y.row_bytes(), y.units.begin() + end * y.row_bytes()));
        }
    } else {
        // A 16 x 16 tile holds 16 / hs units across and 16 / vs block rows. For 4 x 4 that is 4 x
        // 4 units of 18 bytes, so 288 bytes per tile.
        const std::uint32_t tw = 16, th = 16;
        const std::size_t tile_units = tw / y.hs, tile_rows = th / y.vs;
        for (std::uint32_t ty = 0; ty < y.h; ty += th) {
            for (std::uint32_t tx = 0; tx < y.w; tx += tw) {
                // Parts of a tile past the image's last unit column or block row stay 0x80. The
                // loop bounds copy only units that exist in `units`.
                Bytes tile(tile_units * tile_rows * y.unit_bytes(), 0x80);
                for (std::size_t r = 0; r < tile_rows && ty / y.vs + r < y.block_rows(); ++r) {
                    for (std::size_t u = 0; u < tile_units && tx / y.hs + u < (y.w + y.hs - 1) / y.hs; ++u) {
                        // The source unit sits at its block row times row_bytes plus its unit
                        // column times unit_bytes, the same layout that reference_rgb indexes.
                        const std::size_t src = (ty / y.vs + r) * y.row_bytes() + (tx / y.hs + u) * y.unit_bytes();
                        std::copy_n(y.units.begin() + src, y.unit_bytes(),
                                    tile.begin() + (r * tile_units + u) * y.unit_bytes());
                    }
                }
                add(tile);
            }
        }
    }
    // These are standard TIFF tags: 256/257 width and length, 258 bits per sample, 259 compression
    // (5 LZW, 1 none), 262 photometric 6 (YCbCr), 273/278/279 strip offsets, rows per strip and
    // byte counts, 277 samples per pixel, 322–325 tile size, offsets and byte counts. They are
    // added in ascending order.
    t.longs(256, {y.w});
    t.longs(257, {y.h});
    t.shorts(258, {8, 8, 8});
    t.shorts(259, {static_cast<std::uint16_t>(use_lzw ? 5 : 1)});
    t.shorts(262, {6});
    if (!tiled) t.longs(273, offsets);
    t.shorts(277, {3});
    if (!tiled) t.longs(278, {rows});
    if (!tiled) t.longs(279, counts);
    if (tiled) {
        t.shorts(322, {16});
        t.shorts(323, {16});
        t.longs(324, offsets);
        t.longs(325, counts);
    }
    // When this field is left out, the decoder must fall back on the TIFF default of 2 x 2.
    if (write_subsampling) t.shorts(530, {static_cast<std::uint16_t>(y.hs), static_cast<std::uint16_t>(y.vs)});
    return t.finish();
}

// Pixel by pixel: the unit that holds (x, y), its luma sample and its shared chroma,
// through the JFIF rule in 16.16 fixed point.
Bytes reference_rgb(const YccImage& y) {
    Bytes out;
    // Units per block row, rounded up exactly as in row_bytes, so an image 5 wide with hs 2 has 3
    // units across.
    const std::size_t across = (y.w + y.hs - 1) / y.hs;
    for (std::uint32_t py = 0; py < y.h; ++py) {
        for (std::uint32_t px = 0; px < y.w; ++px) {
            const std::uint8_t* unit = y.units.data() + ((py / y.vs) * across + px / y.hs) * y.unit_bytes();
            // Inside a unit, luma is stored row by row: the sample for (px, py) is at (py mod vs)
            // x hs + (px mod hs).
            const int luma = unit[(py % y.vs) * y.hs + px % y.hs];
            const int cb = unit[y.hs * y.vs] - 128, cr = unit[y.hs * y.vs + 1] - 128;
            auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
            // 91881, 22554, 46802 and 116130 are the JFIF factors times 65536, and adding 32768
            // rounds. For Y 128, Cb 128, Cr 255: R = 128 + 178 = 306, clamped to 255. G = 128 +
            // ((-5943854 + 32768) >> 16) = 128 - 91 = 37, since the shift floors. B stays 128.
            out.push_back(clamp(luma + ((91881 * cr + 32768) >> 16)));
            out.push_back(clamp(luma + ((-22554 * cb - 46802 * cr + 32768) >> 16)));
            out.push_back(clamp(luma + ((116130 * cb + 32768) >> 16)));
        }
    }
    return out;
}

}  // namespace

// Each case is a single 1 x 1 unit with the subsampling written explicitly. The expected values
// are the rule's results traced by hand.
TEST(TiffYCbCr, ColourRuleOnKnownSamples) {
    struct Case {
        std::uint8_t y, cb, cr;
        std::uint8_t r, g, b;
    };
    const Case cases[] = {
        {0, 128, 128, 0, 0, 0},       {255, 128, 128, 255, 255, 255},
        {128, 128, 255, 255, 37, 128}, {128, 0, 128, 128, 172, 0},
    };
    for (const auto& c : cases) {
        YccImage y{1, 1, 1, 1, {c.y, c.cb, c.cr}};
        auto r = decode::decode_ifd(build_ycc(y, false, false, true));
        ASSERT_TRUE(r) << message_of(r.error());
        EXPECT_EQ(r->first.mode, ImageMode::Rgb8);
        EXPECT_EQ(r->first.pixels, (Bytes{c.r, c.g, c.b})) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
    // Default subsampling 2 x 2: one unit of four luma samples shares its chroma.
    YccImage y{2, 2, 2, 2, {0, 255, 0, 255, 128, 128}};
    // No subsampling field is written, so the decoder must read the unit as 2 x 2. Its luma runs
    // row by row, which makes the pixels 0, 255 / 0, 255. Neutral chroma leaves each pixel grey at
    // its luma.
    auto r = decode::decode_ifd(build_ycc(y, false, false, false));
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->first.pixels, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
}

TEST(TiffYCbCr, MatchesTheToolsConversion) {
    // The tools serve as a black-box oracle, so the test skips rather than fails without them.
    if (!tiff_test::have_tool("tiff2rgba")) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    struct Sub {
        std::uint32_t hs, vs;
    };
    std::uint32_t seed = 0;
    // The seed grows with each combination, so every file holds different samples.
    for (const Sub s : {Sub{1, 1}, Sub{2, 1}, Sub{2, 2}, Sub{4, 2}, Sub{4, 4}}) {
        for (bool tiled : {false, true}) {
            for (bool use_lzw : {false, true}) {
                const std::string label = std::to_string(s.hs) + "x" + std::to_string(s.vs) +
                                          (tiled ? " tiles" : " strips") + (use_lzw ? " lzw" : "");
                // The tools disagree with themselves on 4 x 4 images whose width is not a
                // multiple of 32 (their output shifts between strips and tiles), so that
                // subsampling is compared with them on a width where they are consistent;
                // the reference model below covers the partial units.
                const std::uint32_t w = (s.hs == 4 && s.vs == 4) ? 32 : 23;
                // Height 19 leaves partial bottom units for vs 2 and 4, and width 23 leaves
                // partial right units for hs 2 and 4.
                YccImage y = random_ycc(w, 19, s.hs, s.vs, ++seed);
                // Smooth chroma keeps the comparison about layout, not about rounding.
                for (std::size_t i = 0; i < y.units.size(); i += y.unit_bytes()) {
                    // The last two bytes of each unit are Cb and Cr. Folding them into 96..159
                    // keeps them near neutral.
                    y.units[i + y.unit_bytes() - 2] = static_cast<std::uint8_t>(96 + y.units[i + y.unit_bytes() - 2] % 64);
                    y.units[i + y.unit_bytes() - 1] = static_cast<std::uint8_t>(96 + y.units[i + y.unit_bytes() - 1] % 64);
                }
                // The field is left out only for 2 x 2, which is where the default applies. Strips
                // of 4 x vs rows keep rows per strip a multiple of vs.
                const Bytes file = build_ycc(y, tiled, use_lzw, !(s.hs == 2 && s.vs == 2), 4 * s.vs);
                auto mine = decode::decode_ifd(file);
                ASSERT_TRUE(mine) << label << ": " << mine.error().debug_string();
                ASSERT_EQ(mine->first.pixels.size(), w * 19u * 3u);
                EXPECT_EQ(mine->first.pixels, reference_rgb(y)) << label;
                EXPECT_EQ(inspect::inspect_tiff(file)->mode, ImageMode::Rgb8);

                tiff_test::write_file(dir / "ycc.tif", file);
                // The tools' RGBA converter writes an uncompressed file. Its decoded pixels must
                // match the byte count of this decoder's Rgb8 output.
                auto conv = tiff_test::run("tiff2rgba -c none -n " + tiff_test::path_arg(dir / "ycc.tif") + " " +
                                           tiff_test::path_arg(dir / "ycc_rgb.tif"));
                ASSERT_EQ(conv.status, 0) << label << "\n" << conv.output;
                auto theirs = decode::decode_ifd(tiff_test::read_file(dir / "ycc_rgb.tif"));
                ASSERT_TRUE(theirs) << label;
                ASSERT_EQ(theirs->first.pixels.size(), mine->first.pixels.size());
                // The largest absolute difference of any single sample byte across the image.
                int worst = 0;
                for (std::size_t i = 0; i < mine->first.pixels.size(); ++i) {
                    worst = std::max(worst, std::abs(int(mine->first.pixels[i]) - int(theirs->first.pixels[i])));
                }
                // The tools use their own floating-point tables; the two rules differ by
                // rounding only.
                EXPECT_LE(worst, 2) << label;
            }
        }
    }
}

// Every pairing of hs and vs from 1, 2 and 4 is tried. Widths 1, 5, 18 and 33 with height 7 leave
// partial units at the right and bottom edges, and widths over 16 span more than one tile. All
// data is LZW-coded.
TEST(TiffYCbCr, PartialUnitsAtEveryEdge) {
    std::uint32_t seed = 100;
    for (std::uint32_t hs : {1u, 2u, 4u}) {
        for (std::uint32_t vs : {1u, 2u, 4u}) {
            for (std::uint32_t w : {1u, 5u, 18u, 33u}) {
                for (bool tiled : {false, true}) {
                    YccImage y = random_ycc(w, 7, hs, vs, ++seed);
                    // Rows per strip of 4 x vs stays a multiple of every vs tried.
                    auto r = decode::decode_ifd(build_ycc(y, tiled, true, true, 4 * vs));
                    ASSERT_TRUE(r) << hs << "x" << vs << " w " << w << ": " << r.error().debug_string();
                    EXPECT_EQ(r->first.pixels, reference_rgb(y)) << hs << "x" << vs << " w " << w << " " << tiled;
                }
            }
        }
    }
}

TEST(TiffYCbCr, RefusesInconsistentSubsampling) {
    YccImage y = random_ycc(8, 8, 2, 2, 1);
    // This valid file, with 4 rows per strip, must decode. It shows that the refusals below come
    // from the changed fields.
    Bytes odd_rows = build_ycc(y, false, false, true, 4);
    // Rows per strip 3 is not a multiple of the vertical subsampling.
    TiffBuilder t;
    // One blob is pointed to by all three strip offsets: 8 rows at 3 per strip need 3 strips.
    const auto strip = t.blob(y.units);
    t.longs(256, {8});
    t.longs(257, {8});
    t.shorts(258, {8, 8, 8});
    t.shorts(262, {6});
    t.longs(273, {strip, strip, strip});
    t.shorts(277, {3});
    t.longs(278, {3});
    t.shorts(530, {2, 2});
    auto r = decode::decode_ifd(t.finish());
    ASSERT_FALSE(r);
    EXPECT_EQ(message_of(r.error()), "TIFF YCbCr rows per strip is not a multiple of its subsampling");
    // This file uses subsampling 3 x 1, a horizontal factor outside 1, 2 and 4, and gives no rows
    // per strip.
    TiffBuilder u;
    const auto s2 = u.blob(y.units);
    u.longs(256, {8});
    u.longs(257, {8});
    u.shorts(258, {8, 8, 8});
    u.shorts(262, {6});
    u.longs(273, {s2});
    u.shorts(277, {3});
    u.shorts(530, {3, 1});
    auto v = decode::decode_ifd(u.finish());
    ASSERT_FALSE(v);
    EXPECT_EQ(message_of(v.error()), "TIFF YCbCr subsampling is invalid");
    EXPECT_TRUE(decode::decode_ifd(odd_rows));
}
