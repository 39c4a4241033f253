// Header fields that change what the stored bytes mean: FillOrder 2 (bits of each
// byte least significant first), SampleFormat (signed and half-float grey, unsigned
// 32-bit grey), WhiteIsZero at 16 bits, and tiles placed by the strip tags; and values
// that change nothing in the pixels (void samples, one plane stored "separate", values
// of per-sample tags past the samples, a Predictor under a compression without one,
// metadata and private entries whose value lies outside the file), which must read as
// the same file without them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "pictor/codecs/compression/deflate.hpp"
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

constexpr std::uint16_t kNone = 1, kLzw = 5, kDeflate = 8, kPackBits = 32773;

// The byte with its bits in the opposite order, computed bit by bit.
std::uint8_t mirrored(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) r = static_cast<std::uint8_t>(r | (0x80u >> i));
    }
    return r;
}

Bytes compressed(std::uint16_t compression, const Bytes& raw, std::size_t row_bytes) {
    switch (compression) {
        case kLzw: return *encode::encode_lzw(raw);
        case kPackBits: return *encode::encode_packbits(raw, row_bytes);
        case kDeflate:
            return *pictor::codecs::compression::deflate::compress_zlib_png_repeated(raw, raw.size(), 1, 6);
        default: return raw;
    }
}

// Horizontal differencing of rows of pixels of `samples` samples of 8 or 16 bits (in the
// file's order): each sample less the same sample of the pixel before.
Bytes differenced(Bytes rows, std::size_t row_bytes, unsigned bits, bool be, std::size_t samples = 1) {
    for (std::size_t start = 0; start + row_bytes <= rows.size(); start += row_bytes) {
        std::uint8_t* row = rows.data() + start;
        if (bits == 8) {
            for (std::size_t i = row_bytes - 1; i >= samples; --i) {
                row[i] = static_cast<std::uint8_t>(row[i] - row[i - samples]);
            }
        } else {
            auto get = [&](std::size_t k) {
                return be ? std::uint16_t(row[2 * k] << 8 | row[2 * k + 1]) : std::uint16_t(row[2 * k + 1] << 8 | row[2 * k]);
            };
            for (std::size_t k = row_bytes / 2 - 1; k >= samples; --k) {
                const auto v = static_cast<std::uint16_t>(get(k) - get(k - samples));
                row[2 * k + (be ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
                row[2 * k + (be ? 1 : 0)] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return rows;
}

struct GreyFile {
    std::uint32_t w = 20, h = 18;
    std::uint16_t bits = 8, compression = kNone, sample_format = 0;  // 0: no SampleFormat tag
    bool be = false, predictor = false, tiles = false;
    int fill_order = 0;           // 0: no FillOrder tag
    bool reverse_blocks = false;  // store every block byte bit-reversed
    // Pixels of other layouts: palette files get a colour map, and the last of 2 or 4
    // grey or RGB samples is alpha.
    std::uint16_t samples = 1, photometric = 1;
    int planar = 0;                            // 0: no PlanarConfiguration tag
    std::vector<std::uint16_t> formats;        // SampleFormat per sample, over `sample_format`
    std::vector<std::uint16_t> extra_bits;     // BitsPerSample values written past the samples'
    std::vector<std::uint16_t> extra_formats;  // SampleFormat values written past the samples'
    std::uint16_t stray_predictor = 0;         // a Predictor tag written without differencing
    std::vector<tiff_test::Field> extra_fields;  // written after the others, as given
    std::uint16_t size_type = 0;  // 0: sizes LONG, tile sizes SHORT; else all four of this type
};

// The size entry `tag` of `f` holding `v`, in the type the file asks for.
void put_size(TiffBuilder& t, const GreyFile& f, std::uint16_t tag, std::uint32_t v) {
    const std::uint16_t type = f.size_type != 0 ? f.size_type : tag >= 322 ? 3 : 4;
    Bytes b;
    if (type == 1) b.push_back(static_cast<std::uint8_t>(v));
    if (type == 3) tiff_test::put16(b, static_cast<std::uint16_t>(v), f.be);
    if (type == 4) tiff_test::put32(b, v, f.be);
    t.raw(tag, type, 1, b);
}

// A file of `f.samples` samples of `f.bits` whose rows are `image` (packed, rows on
// bytes), in strips of 7 rows or in 16 x 16 tiles, each block compressed on its own.
Bytes grey_file(const GreyFile& f, const Bytes& image) {
    const std::size_t row_bytes = (std::size_t{f.w} * f.bits * f.samples + 7) / 8;
    std::vector<Bytes> blocks;
    std::size_t block_row_bytes = row_bytes;
    if (!f.tiles) {
        for (std::uint32_t y = 0; y < f.h; y += 7) {
            const std::uint32_t rows = std::min<std::uint32_t>(7, f.h - y);
            blocks.emplace_back(image.begin() + y * row_bytes, image.begin() + (y + rows) * row_bytes);
        }
    } else {
        const std::size_t sample = std::size_t{f.bits} / 8 * f.samples;  // one pixel's bytes
        block_row_bytes = 16 * sample;
        for (std::uint32_t ty = 0; ty < f.h; ty += 16) {
            for (std::uint32_t tx = 0; tx < f.w; tx += 16) {
                Bytes tile(16 * block_row_bytes, 0x5A);
                for (std::uint32_t y = ty; y < std::min(f.h, ty + 16); ++y) {
                    for (std::uint32_t x = tx; x < std::min(f.w, tx + 16); ++x) {
                        std::memcpy(tile.data() + (y - ty) * block_row_bytes + (x - tx) * sample,
                                    image.data() + y * row_bytes + x * sample, sample);
                    }
                }
                blocks.push_back(tile);
            }
        }
    }
    TiffBuilder t(f.be);
    std::vector<std::uint32_t> offsets, counts;
    for (Bytes b : blocks) {
        if (f.predictor) b = differenced(b, block_row_bytes, f.bits, f.be, f.samples);
        b = compressed(f.compression, b, block_row_bytes);
        if (f.reverse_blocks) {
            for (auto& v : b) v = mirrored(v);
        }
        offsets.push_back(t.blob(b));
        counts.push_back(static_cast<std::uint32_t>(b.size()));
    }
    put_size(t, f, 256, f.w);
    put_size(t, f, 257, f.h);
    std::vector<std::uint16_t> bits(f.samples, f.bits);
    bits.insert(bits.end(), f.extra_bits.begin(), f.extra_bits.end());
    t.shorts(258, bits);
    t.shorts(259, {f.compression});
    t.shorts(262, {f.photometric});
    if (f.fill_order != 0) t.shorts(266, {static_cast<std::uint16_t>(f.fill_order)});
    if (!f.tiles) t.longs(273, offsets);
    if (f.samples != 1) t.shorts(277, {f.samples});
    if (!f.tiles) {
        t.longs(278, {7});
        t.longs(279, counts);
    }
    if (f.planar != 0) t.shorts(284, {static_cast<std::uint16_t>(f.planar)});
    if (f.predictor || f.stray_predictor != 0) t.shorts(317, {f.predictor ? std::uint16_t{2} : f.stray_predictor});
    if (f.photometric == 3) {
        std::vector<std::uint16_t> map(3u << f.bits);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 40503u);
        t.shorts(320, map);
    }
    if (f.tiles) {
        put_size(t, f, 322, 16);
        put_size(t, f, 323, 16);
        t.longs(324, offsets);
        t.longs(325, counts);
    }
    if (f.photometric == 6) t.shorts(530, {1, 1});  // YCbCr stored one sample of each a pixel
    if ((f.samples == 2 || f.samples == 4) && f.photometric != 5) t.shorts(338, {2});
    std::vector<std::uint16_t> formats = f.formats;
    if (formats.empty() && f.sample_format != 0) formats.assign(f.samples, f.sample_format);
    formats.insert(formats.end(), f.extra_formats.begin(), f.extra_formats.end());
    if (!formats.empty()) t.shorts(339, formats);
    for (const tiff_test::Field& field : f.extra_fields) {
        if (field.placed) {
            t.placed(field.tag, field.type, field.count, *field.placed);
        } else {
            t.raw(field.tag, field.type, field.count, field.value);
        }
    }
    return t.finish();
}

std::string label(const GreyFile& f) {
    return std::to_string(f.samples) + " x " + std::to_string(f.bits) + " bits, photometric " +
           std::to_string(f.photometric) + ", compression " + std::to_string(f.compression) + (f.be ? ", MM" : ", II") +
           (f.predictor ? ", predictor" : "") + (f.tiles ? ", tiles" : ", strips");
}

// The single-precision value of a half-precision bit pattern, from the format's definition.
std::uint32_t float_bits_of_half(std::uint16_t h) {
    const bool negative = (h & 0x8000) != 0;
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    if (e == 0x1F && m != 0) {
        return (negative ? 0x80000000u : 0u) | 0x7F800000u | (std::uint32_t(m) << 13);  // NaN, payload kept
    }
    float v = e == 0x1F ? std::numeric_limits<float>::infinity()
                        : static_cast<float>(e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25));
    if (negative) v = -v;
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

std::vector<std::int32_t> as_i32(std::span<const std::uint8_t> pixels) {
    std::vector<std::int32_t> out(pixels.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int32_t>(std::uint32_t(pixels[4 * i]) | std::uint32_t(pixels[4 * i + 1]) << 8 |
                                           std::uint32_t(pixels[4 * i + 2]) << 16 |
                                           std::uint32_t(pixels[4 * i + 3]) << 24);
    }
    return out;
}

}  // namespace

TEST(TiffFillOrder, BitReversedBlocksDecodeAsTheirTwins) {
    for (std::uint16_t bits : {1, 2, 4, 8, 16}) {
        for (bool tiles : {false, true}) {
            if (tiles && bits < 8) continue;  // tiles hold whole-byte samples only
            for (std::uint16_t compression : {kNone, kLzw, kPackBits, kDeflate}) {
                for (bool be : {false, true}) {
                    for (bool predictor : {false, true}) {
                        if (predictor && (bits < 8 || compression == kNone || compression == kPackBits)) continue;
                        GreyFile f;
                        f.bits = bits;
                        f.tiles = tiles;
                        f.compression = compression;
                        f.be = be;
                        f.predictor = predictor;
                        const Bytes image = tiff_test::pattern((std::size_t{f.w} * bits + 7) / 8 * f.h, bits + compression);
                        auto plain = decode::decode_ifd(grey_file(f, image));
                        ASSERT_TRUE(plain) << label(f) << ": " << message_of(plain.error());
                        f.fill_order = 2;
                        f.reverse_blocks = true;
                        const Bytes twin = grey_file(f, image);
                        auto got = decode::decode_ifd(twin);
                        ASSERT_TRUE(got) << label(f) << ": " << message_of(got.error());
                        EXPECT_TRUE(got->first.pixels == plain->first.pixels) << label(f);
                        EXPECT_EQ(got->first.mode, plain->first.mode) << label(f);
                        // The tag is what makes the difference: FillOrder 1 reads the
                        // reversed bytes as they are (or cannot read them at all).
                        f.fill_order = 1;
                        auto unflipped = decode::decode_ifd(grey_file(f, image));
                        EXPECT_TRUE(!unflipped || unflipped->first.pixels != plain->first.pixels) << label(f);
                    }
                }
            }
        }
    }
}

TEST(TiffSampleFormat, EveryHalfFloatBecomesItsFloat) {
    // All 65,536 half-precision patterns, in both byte orders, stored raw and LZW with
    // the predictor (whose differences are of the 16-bit words, not of the floats).
    Bytes le(2 * 65536), be(2 * 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        le[2 * h] = be[2 * h + 1] = static_cast<std::uint8_t>(h);
        le[2 * h + 1] = be[2 * h] = static_cast<std::uint8_t>(h >> 8);
    }
    for (bool big : {false, true}) {
        for (bool lzw : {false, true}) {
            GreyFile f;
            f.w = 256;
            f.h = 256;
            f.bits = 16;
            f.sample_format = 3;
            f.be = big;
            f.compression = lzw ? kLzw : kNone;
            f.predictor = lzw;
            const Bytes file = grey_file(f, big ? be : le);
            auto info = inspect::inspect_tiff(file);
            ASSERT_TRUE(info) << message_of(info.error());
            EXPECT_EQ(info->mode, ImageMode::F32);
            auto r = decode::decode_ifd(file);
            ASSERT_TRUE(r) << message_of(r.error());
            EXPECT_EQ(r->first.mode, ImageMode::F32);
            const auto got = as_i32(r->first.pixels);
            ASSERT_EQ(got.size(), 65536u);
            int wrong = 0;
            for (std::uint32_t h = 0; h < 65536; ++h) {
                if (static_cast<std::uint32_t>(got[h]) != float_bits_of_half(static_cast<std::uint16_t>(h)) &&
                    ++wrong < 5) {
                    ADD_FAILURE() << label(f) << ": half " << std::hex << h << " gave " << got[h];
                }
            }
            EXPECT_EQ(wrong, 0) << label(f);
        }
    }
}

TEST(TiffSampleFormat, IntegersBecomeTheirValues) {
    struct Case {
        std::uint16_t bits, sample_format;
        std::vector<std::int64_t> stored;
        std::vector<std::int32_t> values;
    };
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {8, 2, {-128, -1, 0, 1, 127, -100}, {-128, -1, 0, 1, 127, -100}},
        {16, 2, {-32768, -1, 0, 1, 32767, -300}, {-32768, -1, 0, 1, 32767, -300}},
        // Unsigned 32-bit samples past the largest "I" value are held there.
        {32, 1, {0, 1, top, 2147483648LL, 4294967295LL, 3000000000LL}, {0, 1, top, top, top, top}},
        {32, 0, {0, 2147483648LL, 4294967295LL, 7, 8, 9}, {0, top, top, 7, 8, 9}},  // no tag: unsigned
        {32, 2, {-2147483648LL, -1, 0, 1, top, -5}, {-2147483647 - 1, -1, 0, 1, top, -5}},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            for (bool lzw : {false, true}) {
                GreyFile f;
                f.w = 6;
                f.h = 1;
                f.bits = c.bits;
                f.sample_format = c.sample_format;
                f.be = big;
                f.compression = lzw ? kLzw : kNone;
                f.predictor = lzw && c.bits != 32;
                Bytes rows;
                const std::size_t n = c.bits / 8;
                for (std::int64_t v : c.stored) {
                    for (std::size_t k = 0; k < n; ++k) {
                        rows.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * (big ? n - 1 - k : k))));
                    }
                }
                auto r = decode::decode_ifd(grey_file(f, rows));
                ASSERT_TRUE(r) << label(f) << ": " << message_of(r.error());
                EXPECT_EQ(r->first.mode, ImageMode::I32) << label(f);
                EXPECT_EQ(as_i32(r->first.pixels), c.values) << label(f) << ", sample format " << c.sample_format;
                EXPECT_TRUE(r->first.validate().has_value());
            }
        }
    }
}

TEST(TiffSampleFormat, SamplesAreNeverReinterpreted) {
    // A sample format the decoder does not turn into values is refused, at inspection and
    // decode alike; so are samples of different formats in one pixel.
    auto rgba = [](std::vector<std::uint16_t> formats) {
        TiffBuilder t;
        const auto strip = t.blob(Bytes(8, 7));
        t.longs(256, {2});
        t.longs(257, {1});
        t.shorts(258, {8, 8, 8, 8});
        t.shorts(262, {2});
        t.longs(273, {strip});
        t.shorts(277, {4});
        t.shorts(338, {2});
        t.shorts(339, formats);
        return t.finish();
    };
    const Bytes refused[] = {
        rgba({1, 1, 1, 2}), rgba({2, 2, 2, 2}), rgba({3}),
        grey_file([] { GreyFile f; f.sample_format = 3; return f; }(), Bytes(20 * 18, 1)),
        grey_file([] { GreyFile f; f.bits = 1; f.sample_format = 2; return f; }(), Bytes(3 * 18, 1)),
        rgba({1, 4, 1, 2}),  // void counts as unsigned, so two formats remain
    };
    for (const Bytes& file : refused) {
        auto info = inspect::inspect_tiff(file);
        ASSERT_FALSE(info);
        EXPECT_EQ(message_of(info.error()), "unsupported TIFF sample format");
        auto r = decode::decode_ifd(file);
        ASSERT_FALSE(r);
        EXPECT_EQ(message_of(r.error()), "unsupported TIFF sample format");
    }
    // Every format given once per sample, all alike, is read as one.
    EXPECT_TRUE(decode::decode_ifd(rgba({1, 1, 1, 1})));
    // What white means for signed or float samples is not settled: WhiteIsZero is refused.
    TiffBuilder t;
    const auto strip = t.blob(Bytes(4, 1));
    t.longs(256, {2});
    t.longs(257, {1});
    t.shorts(258, {16});
    t.shorts(262, {0});
    t.longs(273, {strip});
    t.shorts(339, {2});
    auto white = decode::decode_ifd(t.finish());
    ASSERT_FALSE(white);
    EXPECT_EQ(message_of(white.error()), "unsupported TIFF photometric/sample layout");
}

TEST(TiffWhiteIsZero, SixteenBitSamplesAreInverted) {
    for (bool big : {false, true}) {
        TiffBuilder t(big);
        Bytes stored;
        for (std::uint16_t v : {0, 1000, 65535, 32768}) {
            stored.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
            stored.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
        }
        const auto strip = t.blob(stored);
        t.longs(256, {4});
        t.longs(257, {1});
        t.shorts(258, {16});
        t.shorts(262, {0});
        t.longs(273, {strip});
        auto r = decode::decode_ifd(t.finish());
        ASSERT_TRUE(r) << message_of(r.error());
        EXPECT_EQ(r->first.mode, ImageMode::L16);
        // 65535 - v, little-endian: 65535, 64535, 0, 32767.
        EXPECT_TRUE(r->first.pixels == (Bytes{0xFF, 0xFF, 0x17, 0xFC, 0, 0, 0xFF, 0x7F})) << (big ? "MM" : "II");
    }
}

TEST(TiffTiles, PlacedByTheStripTags) {
    // Some old writers placed tiles with StripOffsets and StripByteCounts. With the tile
    // sizes given and no tile tags, those are the tiles, in the same order.
    for (std::uint16_t compression : {kNone, kLzw}) {
        for (bool big : {false, true}) {
            GreyFile f;
            f.tiles = true;
            f.compression = compression;
            f.be = big;
            const Bytes image = tiff_test::pattern(20 * 18, 3);
            Bytes file = grey_file(f, image);
            auto with_tile_tags = decode::decode_ifd(file);
            ASSERT_TRUE(with_tile_tags) << message_of(with_tile_tags.error());
            EXPECT_TRUE(with_tile_tags->first.pixels == image);
            // Renumber the entries 324 and 325 as 273 and 279 (then in the wrong order,
            // which the reader accepts like any other directory).
            const std::uint32_t ifd = f.be ? (std::uint32_t{file[4]} << 24 | std::uint32_t{file[5]} << 16 |
                                              std::uint32_t{file[6]} << 8 | file[7])
                                           : (std::uint32_t{file[7]} << 24 | std::uint32_t{file[6]} << 16 |
                                              std::uint32_t{file[5]} << 8 | file[4]);
            const std::uint32_t n = f.be ? (std::uint32_t{file[ifd]} << 8 | file[ifd + 1])
                                         : (std::uint32_t{file[ifd + 1]} << 8 | file[ifd]);
            int renamed = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint8_t* e = file.data() + ifd + 2 + 12 * i;
                const std::uint16_t tag = f.be ? std::uint16_t(e[0] << 8 | e[1]) : std::uint16_t(e[1] << 8 | e[0]);
                const std::uint16_t to = tag == 324 ? 273 : tag == 325 ? 279 : 0;
                if (to == 0) continue;
                e[f.be ? 0 : 1] = static_cast<std::uint8_t>(to >> 8);
                e[f.be ? 1 : 0] = static_cast<std::uint8_t>(to);
                ++renamed;
            }
            ASSERT_EQ(renamed, 2);
            auto by_strip_tags = decode::decode_ifd(file);
            ASSERT_TRUE(by_strip_tags) << message_of(by_strip_tags.error());
            EXPECT_TRUE(by_strip_tags->first.pixels == image) << compression << (big ? " MM" : " II");
            auto info = inspect::inspect_tiff(file);
            ASSERT_TRUE(info) << message_of(info.error());
            EXPECT_EQ(info->mode, ImageMode::L8);
        }
    }
}

namespace {

// One layout the reader takes: its depth, samples a pixel and PhotometricInterpretation.
struct LayoutCase {
    std::uint16_t bits, samples, photometric;
};

const LayoutCase kLayouts[] = {
    {1, 1, 1}, {1, 1, 0}, {2, 1, 1}, {4, 1, 0}, {8, 1, 1}, {8, 1, 0}, {16, 1, 1}, {16, 1, 0}, {32, 1, 1},
    {1, 1, 3}, {2, 1, 3}, {4, 1, 3}, {8, 1, 3}, {8, 2, 1}, {8, 3, 2}, {8, 4, 2}, {8, 4, 5}, {8, 3, 6},
};

// An edit of the header that must leave the pixels as they are; false where it does not
// apply to the file.
struct NeutralEdit {
    const char* name;
    bool (*apply)(GreyFile&);
};

const NeutralEdit kNeutralEdits[] = {
    // Void samples say nothing of their meaning; every reader takes them as unsigned.
    {"SampleFormat 4", [](GreyFile& f) { f.sample_format = 4; return true; }},
    {"SampleFormat 1 and 4 mixed",
     [](GreyFile& f) {
         if (f.samples == 1) return false;
         f.formats.assign(f.samples, 1);
         f.formats[1] = 4;
         return true;
     }},
    // One sample is one plane either way.
    {"PlanarConfiguration 2 of one sample",
     [](GreyFile& f) {
         f.planar = 2;
         return f.samples == 1;
     }},
    // Values past SamplesPerPixel describe no sample.
    {"BitsPerSample and SampleFormat past the samples",
     [](GreyFile& f) {
         f.extra_bits = {static_cast<std::uint16_t>(f.bits == 16 ? 8 : 16)};
         f.extra_formats = {3};
         f.formats.assign(f.samples, 1);
         return true;
     }},
    // Uncompressed and PackBits blocks are never differenced.
    {"Predictor 3 under no compression or PackBits",
     [](GreyFile& f) {
         f.stray_predictor = 3;
         return f.compression == kNone || f.compression == kPackBits;
     }},
    // Metadata and private entries whose value lies outside the file (starting past its
    // end, running past it from inside, or at an offset near 2^32) read as absent.
    {"XResolution and YResolution past the end",
     [](GreyFile& f) {
         f.extra_fields = {{282, 5, 1, {}, 0x40000000u}, {283, 5, 1, {}, 0x40000000u}};
         return true;
     }},
    {"Software, Artist and DateTime past the end",
     [](GreyFile& f) {
         f.extra_fields = {{305, 2, 40, {}, 0x7FFFFFF0u}, {306, 2, 20, {}, 0xFFFFFFF0u}, {315, 2, 9, {}, 0x10000u}};
         return true;
     }},
    {"ImageDescription and the rights notice running past the end",
     [](GreyFile& f) {
         f.extra_fields = {{270, 2, 0x00100000u, {}, 8u}, {33432, 2, 0xFFFFFFFFu, {}, 8u}};
         return true;
     }},
    {"ICC profile past the end",
     [](GreyFile& f) {
         f.extra_fields = {{34675, 7, 3144, {}, 0x00200000u}};
         return true;
     }},
    {"private tags past the end",
     [](GreyFile& f) {
         f.extra_fields = {{65000, 7, 64, {}, 0x00200000u}, {65001, 4, 0x40000000u, {}, 8u}};
         return true;
     }},
    {"EXIF and GPS directory pointers past the end",
     [](GreyFile& f) {
         f.extra_fields = {{34665, 4, 2, {}, 0x00300000u}, {34853, 4, 3, {}, 0xFFFFFFFFu}};
         return true;
     }},
    // Sizes of one byte read as the LONG and SHORT ones of the twin.
    {"sizes and tile sizes as BYTE", [](GreyFile& f) { f.size_type = 1; return true; }},
    // A tag belongs to its first entry: later ones, whatever their type or value, are
    // passed over.
    {"later entries of the file's tags, of other types and values",
     [](GreyFile& f) {
         Bytes lzw;  // Compression 5, which would garble the blocks if read
         tiff_test::put16(lzw, 5, f.be);
         f.extra_fields = {{256, 16384, 1, {2, 0, 0, 0}},
                           {257, 2, 4, {'1', '2', '3', 0}},
                           {258, 0, 1, {16, 0, 0, 0}},
                           {259, 3, 1, lzw},
                           {262, 5, 1, {0, 0, 0, 3, 0, 0, 0, 1}},
                           {f.tiles ? std::uint16_t{324} : std::uint16_t{273}, 4, 25, {}, 0x00F00000u},
                           {f.tiles ? std::uint16_t{325} : std::uint16_t{279}, 2, 40, Bytes(40, 'x')}};
         if (f.tiles) f.extra_fields.push_back({322, 13, 1, {0, 0, 0, 8}});
         if (f.photometric == 3) f.extra_fields.push_back({320, 3, 3, {}, 0x00F00000u});
         return true;
     }},
};

}  // namespace

TEST(TiffNeutralFields, EditedFilesReadAsTheirTwins) {
    // Every layout, compression, predictor, strips and tiles, both byte orders: a file
    // with one neutral edit inspects and decodes exactly as the file without it.
    std::map<std::string, int> applied;
    for (const LayoutCase& l : kLayouts) {
        for (std::uint16_t compression : {kNone, kLzw, kPackBits, kDeflate}) {
            for (bool predictor : {false, true}) {
                if (predictor && (l.bits < 8 || l.bits == 32 || compression == kNone || compression == kPackBits)) {
                    continue;
                }
                for (bool tiles : {false, true}) {
                    if (tiles && l.bits % 8 != 0) continue;  // tiles hold whole-byte samples only
                    for (bool be : {false, true}) {
                        GreyFile base;
                        base.bits = l.bits;
                        base.samples = l.samples;
                        base.photometric = l.photometric;
                        base.compression = compression;
                        base.predictor = predictor;
                        base.tiles = tiles;
                        base.be = be;
                        const std::size_t row_bytes = (std::size_t{base.w} * l.bits * l.samples + 7) / 8;
                        const Bytes image = tiff_test::pattern(row_bytes * base.h, l.bits * 7 + compression);
                        const Bytes twin = grey_file(base, image);
                        auto want = decode::decode_ifd(twin);
                        ASSERT_TRUE(want) << label(base) << ": " << message_of(want.error());
                        auto want_info = inspect::inspect_tiff(twin);
                        ASSERT_TRUE(want_info) << label(base) << ": " << message_of(want_info.error());
                        for (const NeutralEdit& edit : kNeutralEdits) {
                            GreyFile f = base;
                            if (!edit.apply(f)) continue;
                            const std::string what = label(f) + ", " + edit.name;
                            const Bytes file = grey_file(f, image);
                            auto info = inspect::inspect_tiff(file);
                            ASSERT_TRUE(info) << what << ": " << message_of(info.error());
                            EXPECT_EQ(info->mode, want_info->mode) << what;
                            auto got = decode::decode_ifd(file);
                            ASSERT_TRUE(got) << what << ": " << message_of(got.error());
                            EXPECT_EQ(got->first.mode, want->first.mode) << what;
                            EXPECT_TRUE(got->first.pixels == want->first.pixels) << what;
                            EXPECT_EQ(got->first.palette.has_value(), want->first.palette.has_value()) << what;
                            if (got->first.palette && want->first.palette) {
                                EXPECT_TRUE(got->first.palette->rgb == want->first.palette->rgb) << what;
                            }
                            // Nothing of an entry read as absent is reported.
                            EXPECT_TRUE(got->first.metadata == want->first.metadata) << what;
                            EXPECT_TRUE(got->first.opaque_blocks == want->first.opaque_blocks) << what;
                            EXPECT_EQ(info->frame_count, want_info->frame_count) << what;
                            ++applied[edit.name];
                        }
                    }
                }
            }
        }
    }
    for (const NeutralEdit& edit : kNeutralEdits) EXPECT_GT(applied[edit.name], 0) << edit.name << " never applied";
}

TEST(TiffNeutralFields, FieldsThatChangeThePixelsStayRefused) {
    // Several samples stored one plane each are not read; nor is a PlanarConfiguration
    // that is neither 1 nor 2, a differenced compression with the floating-point
    // predictor, samples of two formats (void apart) or of two depths.
    const std::string fields = "TIFF sample, strip, planar, or predictor fields are invalid";
    struct Case {
        const char* name;
        void (*edit)(GreyFile&);
        std::string message;
    };
    const Case cases[] = {
        {"RGB planar", [](GreyFile& f) { f.samples = 3; f.photometric = 2; f.planar = 2; }, fields},
        {"grey+alpha planar", [](GreyFile& f) { f.samples = 2; f.planar = 2; }, fields},
        {"one sample, planar 3", [](GreyFile& f) { f.planar = 3; }, fields},
        {"LZW, predictor 3", [](GreyFile& f) { f.compression = kLzw; f.stray_predictor = 3; }, fields},
        {"Deflate, predictor 3", [](GreyFile& f) { f.compression = kDeflate; f.stray_predictor = 3; }, fields},
        {"RGB unsigned and signed", [](GreyFile& f) { f.samples = 3; f.photometric = 2; f.formats = {4, 1, 2}; },
         "unsupported TIFF sample format"},
    };
    for (const Case& c : cases) {
        GreyFile f;
        c.edit(f);
        auto r = decode::decode_ifd(grey_file(f, Bytes((std::size_t{f.w} * f.bits * f.samples + 7) / 8 * f.h, 5)));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(message_of(r.error()), c.message) << c.name;
    }
    // BitsPerSample 8, 8, 16 for three samples: the third sample is wider.
    TiffBuilder t;
    const auto strip = t.blob(Bytes(4 * 4, 9));
    t.longs(256, {4});
    t.longs(257, {1});
    t.shorts(258, {8, 8, 16});
    t.shorts(262, {2});
    t.longs(273, {strip});
    t.shorts(277, {3});
    auto r = decode::decode_ifd(t.finish());
    ASSERT_FALSE(r);
    EXPECT_EQ(message_of(r.error()), "TIFF bits-per-sample values are invalid");
}
