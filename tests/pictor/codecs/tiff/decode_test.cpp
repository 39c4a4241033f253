// The strip and tile decoder on hand-built files: strip geometry and inferred byte
// counts, tiles at the image edges, sample conversions, YCbCr, and the error paths.
#include "pictor/codecs/tiff/decode.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pictor/codecs/compression/zlib_ng/compress.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::codecs::error::CodecError;
using pictor::types::ImageMode;
using tiff_test::Bytes;
using tiff_test::message_of;
using tiff_test::TiffBuilder;

namespace {

Bytes lzw(const Bytes& raw) { return *encode::encode_lzw(raw); }

Bytes zlib_of(const Bytes& raw) {
    return *pictor::codecs::compression::zlib_ng::compress_level6_repeated(raw, raw.size(), 1, nullptr, 16383);
}

// A grey 8-bit image w x h whose strips are given as (bytes, compression) pieces.
struct Strips {
    std::uint32_t w = 4, h = 10, rows_per_strip = 4;
    std::uint16_t compression = 1;
    std::vector<Bytes> strips;
    bool byte_counts = true;
    std::uint16_t predictor = 1;
    std::uint16_t bits = 8;
    std::uint16_t photometric = 1;
};

Bytes build(const Strips& s, bool be = false) {
    TiffBuilder t(be);
    std::vector<std::uint32_t> offsets, counts;
    for (const auto& b : s.strips) {
        offsets.push_back(t.blob(b));
        counts.push_back(static_cast<std::uint32_t>(b.size()));
    }
    t.longs(256, {s.w});
    t.longs(257, {s.h});
    t.shorts(258, {s.bits});
    t.shorts(259, {s.compression});
    t.shorts(262, {s.photometric});
    t.longs(273, offsets);
    t.longs(278, {s.rows_per_strip});
    if (s.byte_counts) t.longs(279, counts);
    if (s.predictor != 1) t.shorts(317, {s.predictor});
    return t.finish();
}

std::string error_of(const Bytes& file) {
    auto r = decode::decode_ifd(file);
    EXPECT_FALSE(r);
    return r ? std::string("<decoded>") : message_of(r.error());
}

}  // namespace

TEST(TiffStrips, Geometry) {
    const Bytes a(16, 1), b(16, 2), c(8, 3);
    Strips s;
    s.strips = {a, b, c};
    auto three = decode::decode_ifd(build(s));
    ASSERT_TRUE(three) << message_of(three.error());
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    want.insert(want.end(), c.begin(), c.end());
    EXPECT_EQ(three->first.pixels, want);

    s.strips = {a, b, c, c};  // a fourth strip the rows have no room for is not read
    auto four = decode::decode_ifd(build(s));
    ASSERT_TRUE(four) << message_of(four.error());
    EXPECT_EQ(four->first.pixels, want);

    s.strips = {a, b};  // the last two rows stay zero
    auto two = decode::decode_ifd(build(s));
    ASSERT_TRUE(two);
    want.resize(32);
    want.resize(40, 0);
    EXPECT_EQ(two->first.pixels, want);

    s.rows_per_strip = 0;
    EXPECT_EQ(error_of(build(s)), "TIFF rows per strip must be nonzero");
}

TEST(TiffStrips, UncompressedIgnoresByteCountsButNotTheEndOfFile) {
    TiffBuilder t;
    const auto strip = t.blob(Bytes(12, 9));
    t.longs(256, {4});
    t.longs(257, {3});
    t.shorts(258, {8});
    t.longs(273, {strip});
    t.longs(279, {1});  // wrong, and not read
    Bytes file = t.finish();
    auto ok = decode::decode_ifd(file);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first.pixels, Bytes(12, 9));
    // Moving the strip so that it runs past the end gives NeedMore, not wrapped in At.
    tiff_test::set32(file, t.ifd_offset() + 2 + 12 * 3 + 8, static_cast<std::uint32_t>(file.size() - 4));
    auto r = decode::decode_ifd(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CodecError::Kind::NeedMore);
    EXPECT_EQ(r.error().message(), "TIFF strip payload is out of bounds");
    EXPECT_EQ(r.error().minimum(), file.size() - 4 + 12);
}

TEST(TiffStrips, InferredByteCounts) {
    const Bytes rows = tiff_test::pattern(40, 3);
    Strips s;
    s.compression = 5;
    s.byte_counts = false;
    for (int i = 0; i < 3; ++i) {
        const std::size_t from = i * 16, to = std::min<std::size_t>(40, from + 16);
        s.strips.push_back(lzw(Bytes(rows.begin() + from, rows.begin() + to)));
    }
    // Strips run to the next offset and the last to the directory that follows the data.
    auto r = decode::decode_ifd(build(s));
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->first.pixels, rows);

    // Offsets going backwards cannot be measured.
    TiffBuilder t;
    const auto first = t.blob(s.strips[0]);
    const auto second = t.blob(s.strips[1]);
    t.longs(256, {4});
    t.longs(257, {10});
    t.shorts(258, {8});
    t.shorts(259, {5});
    t.longs(273, {second, first});
    t.longs(278, {4});
    EXPECT_EQ(error_of(t.finish()), "TIFF strip offsets are not monotonic");
}

TEST(TiffStrips, ShortDeflateStripsMoveUp) {
    Strips s;
    s.compression = 8;
    s.strips = {zlib_of(Bytes(10, 1)), zlib_of(Bytes(16, 2)), zlib_of(Bytes(8, 3))};
    auto r = decode::decode_ifd(build(s));
    ASSERT_TRUE(r) << message_of(r.error());
    Bytes want(10, 1);
    want.insert(want.end(), 16, 2);
    want.insert(want.end(), 8, 3);
    want.resize(40, 0);
    EXPECT_EQ(r->first.pixels, want);
}

// A short strip moves the next one off the row grid; that strip's differences are still
// undone row by row from its own start (and the short strip's half row stays as stored).
TEST(TiffStrips, PredictorAfterAShortStrip) {
    Strips s;
    s.compression = 8;
    s.predictor = 2;
    s.strips = {zlib_of(Bytes{5, 1, 1, 1, 6, 1}), zlib_of(Bytes{10, 1, 1, 1, 20, 2, 2, 2, 30, 3, 3, 3, 40, 4, 4, 4})};
    auto r = decode::decode_ifd(build(s));
    ASSERT_TRUE(r) << message_of(r.error());
    Bytes want = {5, 6, 7, 8, 6, 1, 10, 11, 12, 13, 20, 22, 24, 26, 30, 33, 36, 39, 40, 44, 48, 52};
    want.resize(40, 0);
    EXPECT_EQ(r->first.pixels, want);
}

// Strips may all point at the same bytes, so an image can hold more than its file: it
// still decodes whole, past the room its file size suggests.
TEST(TiffStrips, StripsSharingTheirBytes) {
    const std::uint32_t w = 100, h = 3000;
    const Bytes row = tiff_test::pattern(w, 7);
    for (std::uint16_t comp : {1, 5}) {
        const Bytes stored = comp == 1 ? row : lzw(row);
        TiffBuilder t;
        const auto at = t.blob(stored);
        t.longs(256, {w});
        t.longs(257, {h});
        t.shorts(258, {8});
        t.shorts(259, {comp});
        t.shorts(262, {1});
        t.longs(273, std::vector<std::uint32_t>(h, at));
        t.longs(278, {1});
        t.longs(279, std::vector<std::uint32_t>(h, static_cast<std::uint32_t>(stored.size())));
        const Bytes file = t.finish();
        ASSERT_LT(file.size() * 8, std::size_t{w} * h) << "the strips must outgrow the file";
        auto r = decode::decode_ifd(file);
        ASSERT_TRUE(r) << comp << ": " << message_of(r.error());
        Bytes want;
        for (std::uint32_t y = 0; y < h; ++y) want.insert(want.end(), row.begin(), row.end());
        EXPECT_EQ(r->first.pixels, want) << comp;
    }
}

TEST(TiffStrips, PredictorOnlyWithLzwAndDeflate) {
    const Bytes diffs = {10, 1, 1, 1, 20, 2, 2, 2};
    for (std::uint16_t comp : {1, 5, 8, 32773}) {
        Strips s;
        s.w = 4;
        s.h = 2;
        s.rows_per_strip = 2;
        s.compression = comp;
        s.predictor = 2;
        s.strips = {comp == 1 ? diffs
                    : comp == 5 ? lzw(diffs)
                    : comp == 8 ? zlib_of(diffs)
                                : *encode::encode_packbits(diffs, 8)};
        auto r = decode::decode_ifd(build(s));
        ASSERT_TRUE(r) << comp << ": " << message_of(r.error());
        const bool undone = comp == 5 || comp == 8;
        EXPECT_EQ(r->first.pixels, undone ? (Bytes{10, 11, 12, 13, 20, 22, 24, 26}) : diffs) << comp;
    }
    // 16-bit big-endian: differences are undone in file order, then samples become little-endian.
    Strips s;
    s.w = 2;
    s.h = 1;
    s.rows_per_strip = 1;
    s.bits = 16;
    s.compression = 5;
    s.predictor = 2;
    s.strips = {lzw(Bytes{0xFF, 0xFF, 0x00, 0x02})};
    auto r = decode::decode_ifd(build(s, true));
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->first.mode, ImageMode::L16);
    EXPECT_EQ(r->first.pixels, (Bytes{0xFF, 0xFF, 0x01, 0x00}));  // 0xFFFF + 2 = 0x0001
}

TEST(TiffConvert, SampleConversions) {
    struct Case {
        std::uint32_t w;
        std::uint16_t bits, photometric;
        bool be;
        Bytes stored;
        ImageMode mode;
        Bytes pixels;
    };
    const Case cases[] = {
        {4, 2, 0, false, {0x1B}, ImageMode::L8, {255, 170, 85, 0}},
        {4, 2, 1, false, {0x1B}, ImageMode::L8, {0, 85, 170, 255}},
        {2, 4, 1, false, {0x1F}, ImageMode::L8, {17, 255}},
        {10, 1, 0, false, {0x00, 0x00}, ImageMode::L1, {0xFF, 0xC0}},
        {10, 1, 1, false, {0xA5, 0xFF}, ImageMode::L1, {0xA5, 0xFF}},
        {2, 8, 0, false, {0, 200}, ImageMode::L8, {255, 55}},
        {1, 16, 1, true, {0x01, 0x02}, ImageMode::L16, {0x02, 0x01}},
        {1, 16, 0, false, {0x01, 0x02}, ImageMode::L16, {0xFE, 0xFD}},  // WhiteIsZero: 65535 - 0x0201
        {1, 16, 0, true, {0x01, 0x02}, ImageMode::L16, {0xFD, 0xFE}},   // WhiteIsZero: 65535 - 0x0102
    };
    for (const auto& c : cases) {
        Strips s;
        s.w = c.w;
        s.h = 1;
        s.rows_per_strip = 1;
        s.bits = c.bits;
        s.photometric = c.photometric;
        s.strips = {c.stored};
        auto r = decode::decode_ifd(build(s, c.be));
        ASSERT_TRUE(r) << c.bits << ": " << message_of(r.error());
        EXPECT_EQ(r->first.mode, c.mode);
        EXPECT_EQ(r->first.pixels, c.pixels) << c.bits << " bits, photometric " << c.photometric;
    }
    // A big-endian float sample 1.0 and an unsigned 32-bit sample above 2^31, which an
    // "I" pixel holds at its largest value rather than as a negative number.
    for (std::uint16_t format : {3, 1}) {
        TiffBuilder t(true);
        const auto strip = t.blob(format == 3 ? Bytes{0x3F, 0x80, 0, 0} : Bytes{0x80, 0, 0, 1});
        t.longs(256, {1});
        t.longs(257, {1});
        t.shorts(258, {32});
        t.longs(273, {strip});
        t.shorts(339, {format});
        auto r = decode::decode_ifd(t.finish());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first.mode, format == 3 ? ImageMode::F32 : ImageMode::I32);
        EXPECT_EQ(r->first.pixels, format == 3 ? (Bytes{0, 0, 0x80, 0x3F}) : (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
    }
}

TEST(TiffConvert, PaletteWithAShortColorMap) {
    // A map of fewer than 3 x 2^bits values leaves indices without a colour: refused at
    // inspection and decode alike. A whole map, or a longer one, gives the palette of its
    // first 2^bits colours of each plane.
    for (const std::uint16_t bits : {1, 2, 4, 8}) {
        const std::size_t need = 3u << bits;
        for (const std::size_t values : {std::size_t{0}, std::size_t{3}, need - 1, need, need + 1, need + 300}) {
            TiffBuilder t;
            const auto strip = t.blob(Bytes{0x00, 0x5F, 0xFF});
            t.longs(256, {3});
            t.longs(257, {1});
            t.shorts(258, {bits});
            t.shorts(262, {3});
            t.longs(273, {strip});
            std::vector<std::uint16_t> map(values);
            for (std::size_t i = 0; i < values; ++i) map[i] = static_cast<std::uint16_t>(0x1234 + i * 0x300);
            t.shorts(320, map);
            const Bytes file = t.finish();
            const std::string what = std::to_string(bits) + " bits, " + std::to_string(values) + " values";
            auto info = inspect::inspect_tiff(file);
            auto r = decode::decode_ifd(file);
            if (values < need) {
                ASSERT_FALSE(info) << what;
                EXPECT_EQ(message_of(info.error()), "indexed TIFF color map is too short") << what;
                ASSERT_FALSE(r) << what;
                EXPECT_EQ(message_of(r.error()), "indexed TIFF color map is too short") << what;
                continue;
            }
            ASSERT_TRUE(info) << what << ": " << message_of(info.error());
            ASSERT_TRUE(r) << what << ": " << message_of(r.error());
            EXPECT_EQ(r->first.mode, ImageMode::P8) << what;
            ASSERT_TRUE(r->first.palette) << what;
            const std::size_t n = need / 3;
            ASSERT_EQ(r->first.palette->rgb.size(), need) << what;
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    EXPECT_EQ(r->first.palette->rgb[3 * i + c], map[c * n + i] >> 8) << what << ", entry " << i;
                }
            }
            EXPECT_TRUE(info->palette && info->palette->rgb == r->first.palette->rgb) << what;
        }
    }
}

TEST(TiffTiles, EdgesAndGeometry) {
    // 100 x 50 grey with 64 x 64 tiles: two tiles, the right one copies 36 columns.
    const std::uint32_t w = 100, h = 50;
    Bytes image = tiff_test::pattern(w * h, 4);
    auto tile_of = [&](std::uint32_t x0) {
        Bytes tile(64 * 64, 0xEE);  // the parts outside the image must not show
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = x0; x < std::min(w, x0 + 64); ++x) tile[y * 64 + (x - x0)] = image[y * w + x];
        }
        return tile;
    };
    for (std::uint16_t comp : {1, 5, 32773}) {
        TiffBuilder t;
        std::vector<std::uint32_t> offsets, counts;
        for (std::uint32_t x0 : {0u, 64u}) {
            Bytes raw = tile_of(x0);
            Bytes stored = comp == 1 ? raw : comp == 5 ? lzw(raw) : *encode::encode_packbits(raw, 64);
            offsets.push_back(t.blob(stored));
            counts.push_back(static_cast<std::uint32_t>(stored.size()));
        }
        t.longs(256, {w});
        t.longs(257, {h});
        t.shorts(258, {8});
        t.shorts(259, {comp});
        t.shorts(322, {64});
        t.shorts(323, {64});
        t.longs(324, offsets);
        t.longs(325, counts);
        Bytes file = t.finish();
        auto r = decode::decode_ifd(file);
        ASSERT_TRUE(r) << comp << ": " << message_of(r.error());
        EXPECT_EQ(r->first.pixels, image) << comp;
    }
    struct Bad {
        std::function<void(TiffBuilder&)> tags;
        std::string message;
    };
    const Bad bad[] = {
        {[](TiffBuilder& t) {
             t.shorts(258, {8});
             t.shorts(322, {64});
             t.shorts(323, {64});
             t.longs(324, {8});
             t.longs(325, {1});
         },
         "TIFF tile offset count does not match its geometry"},
        {[](TiffBuilder& t) {
             t.shorts(258, {4});
             t.shorts(322, {64});
             t.shorts(323, {64});
             t.longs(324, {8, 8});
             t.longs(325, {1, 1});
         },
         "TIFF tile sample width is invalid"},
        {[](TiffBuilder& t) {
             t.shorts(258, {8});
             t.shorts(322, {64});
             t.longs(324, {8, 8});
             t.longs(325, {1, 1});
         },
         "TIFF tile height is missing"},
        {[](TiffBuilder& t) {
             t.shorts(258, {8});
             t.shorts(259, {5});
             t.shorts(322, {64});
             t.shorts(323, {64});
             t.longs(324, {8, 8});
             t.longs(325, {1});
         },
         "TIFF tile offset and byte-count lengths differ"},
        {[](TiffBuilder& t) {
             t.shorts(258, {8});
             t.shorts(322, {64});
             t.shorts(323, {64});
             t.longs(324, {8, 8});
         },
         "TIFF tile byte counts are missing"},
    };
    for (const auto& c : bad) {
        TiffBuilder t;
        t.longs(256, {w});
        t.longs(257, {h});
        c.tags(t);
        EXPECT_EQ(error_of(t.finish()), c.message);
    }
}

// Offset and byte-count lists longer than the image's strips or tiles: the values past
// them are never read (here they point past the end of the file), whichever list is the
// longer one. A byte-count list shorter than the blocks is still refused, and so are fewer
// tile offsets than tiles.
TEST(TiffBlocks, ValuesPastTheBlocksAreNotRead) {
    const std::uint32_t w = 20, h = 10;
    const Bytes image = tiff_test::pattern(w * h, 5);
    // Strips of 4 rows (3), or tiles of 16 x 16 (2 across, 1 down).
    auto blocks_of = [&](bool tiled) {
        std::vector<Bytes> out;
        if (!tiled) {
            for (std::uint32_t y = 0; y < h; y += 4) {
                out.emplace_back(image.begin() + y * w, image.begin() + std::min(h, y + 4) * w);
            }
            return out;
        }
        for (std::uint32_t x0 : {0u, 16u}) {
            Bytes tile(16 * 16, 0xEE);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = x0; x < std::min(w, x0 + 16); ++x) tile[y * 16 + x - x0] = image[y * w + x];
            }
            out.push_back(tile);
        }
        return out;
    };
    struct Lists {
        const char* name;
        int offsets, counts;  // values past (or, negative, short of) the blocks
        bool loads;
    };
    const Lists lists[] = {
        {"both one longer", 1, 1, true},
        {"both five longer", 5, 5, true},
        {"offsets longer", 2, 0, true},
        {"counts longer", 0, 3, true},
        {"offsets longer, counts one short", 2, -1, false},
    };
    for (const bool tiled : {false, true}) {
        for (const std::uint16_t comp : {1, 5}) {
            for (const Lists& l : lists) {
                const std::string what =
                    std::string(tiled ? "tiles" : "strips") + ", compression " + std::to_string(comp) + ", " + l.name;
                TiffBuilder t;
                std::vector<std::uint32_t> offsets, counts;
                for (const Bytes& raw : blocks_of(tiled)) {
                    const Bytes stored = comp == 1 ? raw : lzw(raw);
                    offsets.push_back(t.blob(stored));
                    counts.push_back(static_cast<std::uint32_t>(stored.size()));
                }
                const std::size_t n = offsets.size();
                for (int k = 0; k < l.offsets; ++k) offsets.push_back(0xFFFFFF00u);
                for (int k = 0; k < l.counts; ++k) counts.push_back(0x7FFFFFFFu);
                if (l.offsets < 0) offsets.resize(n + l.offsets);
                if (l.counts < 0) counts.resize(n + l.counts);
                t.longs(256, {w});
                t.longs(257, {h});
                t.shorts(258, {8});
                t.shorts(259, {comp});
                t.shorts(262, {1});
                if (tiled) {
                    t.shorts(322, {16});
                    t.shorts(323, {16});
                    t.longs(324, offsets);
                    t.longs(325, counts);
                } else {
                    t.longs(273, offsets);
                    t.longs(278, {4});
                    t.longs(279, counts);
                }
                auto r = decode::decode_ifd(t.finish());
                // Uncompressed blocks are sized by the geometry: their counts are never read.
                if (l.loads || comp == 1) {
                    ASSERT_TRUE(r) << what << ": " << message_of(r.error());
                    EXPECT_EQ(r->first.pixels, image) << what;
                } else {
                    ASSERT_FALSE(r) << what;
                    EXPECT_EQ(message_of(r.error()), tiled ? "TIFF tile offset and byte-count lengths differ"
                                                           : "TIFF strip offset and byte-count lengths differ")
                        << what;
                }
            }
            // Fewer tile offsets than tiles leave the picture unknown.
            if (tiled) {
                TiffBuilder t;
                const auto at = t.blob(Bytes(16 * 16, 1));
                t.longs(256, {w});
                t.longs(257, {h});
                t.shorts(258, {8});
                t.shorts(259, {comp});
                t.shorts(322, {16});
                t.shorts(323, {16});
                t.longs(324, {at});
                t.longs(325, {256, 256});
                EXPECT_EQ(error_of(t.finish()), "TIFF tile offset count does not match its geometry") << comp;
            }
        }
    }
}

TEST(TiffDecode, FieldChecksAndErrorLocations) {
    Strips base;
    base.strips = {Bytes(16, 1), Bytes(16, 2), Bytes(8, 3)};
    // Bad field types of the strip tags; a later duplicate is not looked at.
    {
        TiffBuilder t;
        t.longs(256, {4});
        t.longs(257, {1});
        t.raw(273, 5, 1, Bytes(8, 0));
        EXPECT_EQ(error_of(t.finish()), "TIFF tag 273 has an unsupported field type");
        TiffBuilder u;
        const auto strip = u.blob(Bytes(4, 6));
        u.longs(256, {4});
        u.longs(257, {1});
        u.longs(273, {strip});
        u.raw(273, 5, 1, Bytes(8, 0));
        EXPECT_TRUE(decode::decode_ifd(u.finish()));
    }
    struct Case {
        std::function<void(TiffBuilder&)> tags;
        std::string message;
    };
    const Case cases[] = {
        // Values past SamplesPerPixel describe no sample; within them they must agree.
        {[](TiffBuilder& t) { t.shorts(258, {8, 16}); t.shorts(277, {2}); }, "TIFF bits-per-sample values are invalid"},
        {[](TiffBuilder& t) { t.shorts(258, {300}); },
         "TIFF bit depth exceeds format limits: out of range integral type conversion attempted"},
        // One plane is contiguous; two or more are not read.
        {[](TiffBuilder& t) { t.shorts(277, {2}); t.shorts(284, {2}); },
         "TIFF sample, strip, planar, or predictor fields are invalid"},
        // The predictor is read only where the compression differences.
        {[](TiffBuilder& t) { t.shorts(259, {5}); t.shorts(317, {3}); },
         "TIFF sample, strip, planar, or predictor fields are invalid"},
        {[](TiffBuilder&) {}, "TIFF strip offsets are missing"},
        {[](TiffBuilder& t) { t.longs(273, {}); }, "TIFF strip offsets are empty"},
    };
    for (const auto& c : cases) {
        TiffBuilder t;
        t.longs(256, {4});
        t.longs(257, {1});
        c.tags(t);
        EXPECT_EQ(error_of(t.finish()), c.message);
    }
    // A broken LZW strip is reported at the strip's offset; a broken directory at its own.
    Strips s;
    s.compression = 5;
    s.strips = {Bytes{0x80, 0x00, 0xFF, 0xFF, 0xFF}, Bytes{1}, Bytes{1}};
    Bytes file = build(s);
    auto r = decode::decode_ifd(file);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is_at());
    EXPECT_EQ(r.error().identity(), "tiff_strip");
    EXPECT_EQ(r.error().offset(), 8u);
    Bytes cut = file;
    cut.resize(file.size() - 3);
    auto d = decode::decode_ifd(cut);
    ASSERT_FALSE(d);
    ASSERT_TRUE(d.error().is_at());
    EXPECT_EQ(d.error().identity(), "tiff_ifd");
    EXPECT_EQ(d.error().inner().message(), "TIFF next-directory offset is truncated");
}

TEST(TiffDecode, ConsumedLengthAndRetainedBlocks) {
    TiffBuilder t;
    t.longs(256, {2});
    t.longs(257, {1});
    t.shorts(258, {8});
    t.longs(273, {0});  // the header bytes serve as pixels
    t.raw(305, 2, 4, {'a', 'b', 'c', 0});
    t.shorts(41000, {7});
    for (std::uint16_t tag = 42000; tag < 42006; ++tag) t.shorts(tag, {1});
    Bytes file = t.finish();
    ASSERT_EQ(t.ifd_offset(), 8u);
    file.insert(file.end(), 20, 0xAA);  // trailing bytes after the directory
    auto r = decode::decode_ifd(file);
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->second, 8u + 2 + 12 * 12 + 4);
    ASSERT_EQ(r->first.metadata.size(), 1u);
    EXPECT_EQ(r->first.metadata[0].key, (Bytes{0x31, 0x01}));
    EXPECT_EQ(r->first.metadata[0].value, (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(r->first.opaque_blocks.size(), 7u);
    EXPECT_EQ(r->first.source.byte_order, pictor::types::ByteOrder::LittleEndian);
}

TEST(TiffConvert, AssociatedAlphaIsDividedOutForEveryPair) {
    // Every (colour, alpha) pair once, as grey+alpha and as RGBA (the three colours
    // differing), in both byte orders and with a token. ExtraSamples 1 stores colours
    // multiplied by alpha: decoded, they are straight, and multiplying them by alpha again
    // gives back every stored colour that a product can be (colour <= alpha).
    for (const std::size_t channels : {std::size_t{2}, std::size_t{4}}) {
        Bytes stored;
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned c = 0; c < 256; ++c) {
                stored.push_back(static_cast<std::uint8_t>(c));
                if (channels == 4) {
                    stored.push_back(static_cast<std::uint8_t>(255 - c));
                    stored.push_back(static_cast<std::uint8_t>(c / 2));
                }
                stored.push_back(static_cast<std::uint8_t>(a));
            }
        }
        const Bytes straight = tiff_test::straight_from_associated(stored, channels);
        for (const bool be : {false, true}) {
            for (const std::uint16_t extra : {1, 2}) {
                TiffBuilder t(be);
                const auto strip = t.blob(stored);
                t.longs(256, {256});
                t.longs(257, {256});
                t.shorts(258, std::vector<std::uint16_t>(channels, 8));
                t.shorts(262, {static_cast<std::uint16_t>(channels == 4 ? 2 : 1)});
                t.longs(273, {strip});
                t.shorts(277, {static_cast<std::uint16_t>(channels)});
                t.shorts(338, {extra});
                const Bytes file = t.finish();
                pictor::WorkBudgetToken token(UINT64_MAX, pictor::ResourceLimit::Unlimited);
                for (const pictor::WorkBudgetToken* tok : {static_cast<pictor::WorkBudgetToken*>(nullptr), &token}) {
                    auto r = decode::decode_ifd(file, tok);
                    ASSERT_TRUE(r) << message_of(r.error());
                    const auto& got = r->first.pixels;
                    const std::string label = std::to_string(channels) + " channels, ExtraSamples " +
                                              std::to_string(extra) + (be ? ", big-endian" : "");
                    EXPECT_EQ(r->first.mode, channels == 4 ? ImageMode::Rgba8 : ImageMode::La8) << label;
                    // Unassociated alpha is kept as stored.
                    ASSERT_TRUE(got == (extra == 2 ? stored : straight)) << label;
                    if (extra == 2) continue;
                    for (std::size_t i = 0; i < got.size(); i += channels) {
                        const unsigned a = got[i + channels - 1];
                        for (std::size_t k = 0; k + 1 < channels; ++k) {
                            if (stored[i + k] > a) continue;
                            const unsigned again = (got[i + k] * a * 2 + 255) / 510;
                            ASSERT_EQ(again, stored[i + k]) << label << ": colour " << int(stored[i + k])
                                                            << " at alpha " << a;
                        }
                    }
                }
            }
        }
    }
}
