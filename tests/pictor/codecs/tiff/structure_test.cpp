// TIFF structure reader: header, directory entries and lookups, size check, layout
// selection, page count and inspection.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::codecs::error::CodecError;
using pictor::types::ImageMode;
using tiff_test::Bytes;
using tiff_test::message_of;
using tiff_test::TiffBuilder;
using K = inspect::TiffLayout::Kind;

// Each case is the raw header bytes, whether parse_header accepts them, the big-endian flag it
// should report and, on failure, the message and error kind. Both 'II' and 'MM' are accepted with
// the magic stored either way round. The 0x2B magic is refused as BigTIFF. Short input is reported
// as NeedMore; wrong bytes are reported as Malformed.
TEST(TiffHeader, ByteOrdersMagicAndBigTiff) {
    struct Case {
        Bytes bytes;
        bool ok;
        bool be;
        std::string message;
        CodecError::Kind kind;
    };
    const Case cases[] = {
        {{'I', 'I', 0x2A, 0, 8, 0, 0, 0}, true, false, "", {}},
        {{'I', 'I', 0, 0x2A, 8, 0, 0, 0}, true, false, "", {}},
        {{'M', 'M', 0, 0x2A, 0, 0, 0, 8}, true, true, "", {}},
        {{'M', 'M', 0x2A, 0, 0, 0, 0, 8}, true, true, "", {}},
        {{'I', 'I', 0x2B, 0, 8, 0, 0, 0}, false, false, "TIFF BigTIFF directory layout is unsupported",
         CodecError::Kind::Malformed},
        {{'M', 'M', 0, 0x2B, 0, 8, 0, 0}, false, false, "TIFF BigTIFF directory layout is unsupported",
         CodecError::Kind::Malformed},
        {{'I', 'M', 0x2A, 0}, false, false, "TIFF byte-order marker is invalid", CodecError::Kind::Malformed},
        {{'I', 'I', 0x2C, 0}, false, false, "TIFF magic is invalid", CodecError::Kind::Malformed},
        {{'I'}, false, false, "TIFF byte-order marker is truncated", CodecError::Kind::NeedMore},
        {{'I', 'I', 0x2A}, false, false, "TIFF magic is truncated", CodecError::Kind::NeedMore},
        {{'I', 'I', 0x2A, 0, 8, 0, 0}, false, false, "TIFF directory offset is truncated", CodecError::Kind::NeedMore},
    };
    for (const auto& c : cases) {
        // On success the pair is (big-endian flag, first directory offset), and every accepted
        // case stores 8 as that offset.
        auto r = decode::parse_header(c.bytes);
        ASSERT_EQ(r.has_value(), c.ok) << c.message;
        if (c.ok) {
            EXPECT_EQ(r->first, c.be);
            EXPECT_EQ(r->second, 8u);
        } else {
            EXPECT_EQ(r.error().message(), c.message);
            EXPECT_EQ(r.error().kind(), c.kind);
        }
    }
    // A 7-byte header asks for 8 bytes, the full header, so a caller knows how much input to wait
    // for before trying again.
    EXPECT_EQ(decode::parse_header(Bytes{'I', 'I', 0x2A, 0, 8, 0, 0}).error().minimum(), 8u);
}

// Written big-endian, so the stored tag bytes checked further down come out high byte first.
TEST(TiffDirectory, EntriesValuesAndCopies) {
    TiffBuilder t(true);
    t.shorts(258, {8, 8, 8});                       // SHORT x3: stored at an offset
    t.shorts(277, {3});
    t.shorts(256, {640});
    t.longs(256, {99});                             // duplicate: the first one decides
    t.longs(257, {480});
    t.raw(270, 2, 6, {'h', 'e', 'l', 'l', 'o', 0});  // metadata (ASCII)
    t.shorts(40000, {1, 2});                        // unknown SHORT: opaque block and entry
    t.raw(40001, 13, 1000000, {1, 2, 3, 4});        // type 13: listed only, never bounds-checked
    t.raw(282, 5, 1, {0, 0, 0, 72, 0, 0, 0, 1});    // XResolution RATIONAL: unknown, opaque
    Bytes file = t.finish();
    auto d = decode::Directory::parse(file, t.ifd_offset(), true);
    ASSERT_TRUE(d) << message_of(d.error());
    // Nine entries are written, with 256 twice, and tag_types counts all nine.
    EXPECT_EQ(d->tag_types.size(), 9u);
    EXPECT_EQ(d->values(258), (std::vector<std::uint64_t>{8, 8, 8}));
    // 640 is the SHORT from the first 256 entry, not the LONG 99 that follows it.
    EXPECT_EQ(d->one(256), 640u);
    // Tag 262 is never written, so one_or returns its fallback of 1.
    EXPECT_EQ(d->one_or(262, 1), 1u);
    EXPECT_EQ(d->values(40000), (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(d->metadata.size(), 1u);
    // Tag 270 is 0x010E, kept in the file's own byte order.
    EXPECT_EQ(d->metadata[0].key, (Bytes{0x01, 0x0E}));  // tag bytes as stored (big-endian)
    EXPECT_EQ(d->metadata[0].value, (Bytes{'h', 'e', 'l', 'l', 'o', 0}));
    // Only tags 40000 and 282 become opaque blocks. The type-13 entry is listed but not copied,
    // and its label 0x9C40 is 40000.
    ASSERT_EQ(d->opaque_blocks.size(), 2u);
    EXPECT_EQ(d->opaque_blocks[0].label, (Bytes{0x9C, 0x40}));
    EXPECT_EQ(d->opaque_blocks[0].payload, (Bytes{0, 1, 0, 2}));
    EXPECT_TRUE(d->opaque_blocks[0].safe_to_copy);
    // One RATIONAL is 8 bytes: a 4-byte numerator and a 4-byte denominator.
    EXPECT_EQ(d->opaque_blocks[1].payload.size(), 8u);
}

TEST(TiffDirectory, Errors) {
    struct Case {
        std::uint16_t tag, type;
        std::string message;
    };
    // Pixel tags written with a field type their values can't take. The four dimension tags get
    // their own messages; 258 and 320 use the generic one. 4 + 7 is type 11.
    const Case typed[] = {
        {256, 6, "TIFF width has an invalid field type"},
        {257, 5, "TIFF height has an invalid field type"},
        {322, 4 + 7, "TIFF tile width has an invalid field type"},
        {323, 2, "TIFF tile height has an invalid field type"},
        {258, 5, "TIFF tag 258 has unsupported field type 5"},
        {320, 2, "TIFF tag 320 has unsupported field type 2"},
    };
    for (const auto& c : typed) {
        TiffBuilder t;
        // One value whose inline bytes are 1, 0, 0, 0, so only the type can fail.
        t.raw(c.tag, c.type, 1, {1, 0, 0, 0});
        Bytes file = t.finish();
        auto d = decode::Directory::parse(file, t.ifd_offset(), false);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message(), c.message);
    }
    // A value the pixels need pointing past the end asks for more input, up to the
    // value's end (TiffDirectory.ValuesPastTheEnd tries every tag).
    TiffBuilder t;
    // 25 LONGs are 100 bytes starting at 0xF0. The file is shorter than that, so the minimum
    // becomes 0xF0 + 100 = 340.
    t.raw(273, 4, 25, {0xF0, 0, 0, 0});
    Bytes file = t.finish();
    auto d = decode::Directory::parse(file, t.ifd_offset(), false);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "TIFF directory value is out of bounds");
    EXPECT_EQ(d.error().minimum(), 0xF0u + 100u);
    // Entry count and next-offset truncation.
    Bytes tiny = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1};
    EXPECT_EQ(decode::Directory::parse(tiny, 8, false).error().message(), "TIFF directory entry count is truncated");
    Bytes one = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0};
    // A count of 1 with its whole 12-byte entry, but none of the 4 next-offset bytes.
    one.resize(8 + 2 + 12, 0);
    EXPECT_EQ(decode::Directory::parse(one, 8, false).error().message(), "TIFF next-directory offset is truncated");
    // One byte short of the entry: the minimum asked for, 22, is where the entry ends, not where
    // the next offset would end.
    one.resize(8 + 2 + 11);
    EXPECT_EQ(decode::Directory::parse(one, 8, false).error().minimum(), 8u + 2u + 12u);
}

TEST(TiffDirectory, ValuesPastTheEnd) {
    // Every tag number, its value 100 bytes at 0xF0 of a file shorter than that (or
    // starting inside the file and running past its end, or near 2^32): the tags the
    // pixels are decoded from refuse the directory as before; any other entry is read as
    // absent, and the entries around it are kept.
    const std::set<std::uint16_t> pixel_tags = {256, 257, 258, 259, 262, 266, 273, 277, 278, 279,
                                                284, 317, 320, 322, 323, 324, 325, 338, 339, 530};
    int absent = 0;
    for (std::uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
        // Tags cycle through three placements. 0xF0 lies wholly past the end. 8 starts inside the
        // file and runs past it. 0xFFFFFFF0 plus 100 overflows 32 bits.
        const std::uint32_t at = tag % 3 == 0 ? 0xF0 : tag % 3 == 1 ? 8 : 0xFFFFFFF0u;
        // Odd tags build big-endian files, so both byte orders cover every class of tag.
        TiffBuilder t(tag % 2 == 1);
        // A neighbour SHORT before the tested entry, using tag 2 when the tested tag is 1 so the
        // neighbour is never a duplicate.
        t.shorts(tag == 1 ? 2 : 1, {7});
        t.placed(static_cast<std::uint16_t>(tag), 4, 25, at);
        t.shorts(0xFFFF, {9});
        Bytes file = t.finish();
        // Every placement must overrun. 25 LONGs need 100 bytes, and the file ends before 0xF0.
        ASSERT_LT(file.size(), 0xF0u);
        auto d = decode::Directory::parse(file, t.ifd_offset(), t.big_endian());
        // parse_structure must agree with parse on whether a value overrun refuses the directory.
        auto walked = decode::Directory::parse_structure(file, t.ifd_offset(), t.big_endian());
        if (pixel_tags.contains(static_cast<std::uint16_t>(tag))) {
            ASSERT_FALSE(d) << tag;
            EXPECT_EQ(d.error().message(), "TIFF directory value is out of bounds") << tag;
            // The minimum is summed in 64 bits: 0xFFFFFFF0 + 100 is 0x100000054, which has no
            // 32-bit form.
            EXPECT_EQ(d.error().minimum(), std::uint64_t{at} + 100) << tag;
            EXPECT_FALSE(walked) << tag;
            continue;
        }
        ASSERT_TRUE(d) << tag << ": " << message_of(d.error());
        ASSERT_TRUE(walked) << tag;
        // For 0xFFFF the trailing SHORT shares the tested tag, so the per-tag checks below would
        // not separate the two entries.
        if (tag == 0xFFFF) continue;
        EXPECT_EQ(d->find(static_cast<std::uint16_t>(tag)), nullptr) << tag;
        EXPECT_TRUE(d->metadata.empty()) << tag;
        // The two private entries around it are copied out; it is not.
        EXPECT_EQ(d->opaque_blocks.size(), 2u) << tag;
        EXPECT_EQ(d->one(0xFFFF), 9u) << tag;
        EXPECT_EQ(d->one(tag == 1 ? 2 : 1), 7u) << tag;
        ++absent;
    }
    // 65,536 tag numbers, less the 20 pixel tags, less 0xFFFF, which is skipped above.
    EXPECT_EQ(absent, 65536 - 20 - 1);
}

TEST(TiffDirectory, EntryCountLimit) {
    // 4096 is the most entries a directory may hold; one more is refused before any entry is kept.
    for (std::uint16_t n : {4096, 4097}) {
        Bytes file = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
        tiff_test::put16(file, n);
        for (std::uint16_t i = 0; i < n; ++i) {
            // Tags 50000 + i are all distinct, so the count checked below is not reduced by
            // duplicates.
            tiff_test::put16(file, static_cast<std::uint16_t>(50000 + i));  // each tag once
            tiff_test::put16(file, 1);
            tiff_test::put32(file, 1);
            tiff_test::put32(file, i);
        }
        tiff_test::put32(file, 0);
        // Each entry is one BYTE held inline, so the directory reads no data outside itself.
        auto d = decode::Directory::parse(file, 8, false);
        if (n == 4096) {
            ASSERT_TRUE(d);
            EXPECT_EQ(d->entries.size(), 4096u);
        } else {
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error().message(), "TIFF directory contains too many entries");
        }
    }
}

TEST(TiffInspect, PrimaryDimensions) {
    struct Case {
        std::uint32_t w, h;
        std::string message;
    };
    // The width limit sits between 178,956,970 and 178,956,971 for a height of 1. 65536 x 65536 is
    // over it, and a zero width is refused separately.
    const Case cases[] = {
        {178'956'970, 1, ""},
        {178'956'971, 1, "TIFF dimensions exceed Vellum's decompression-bomb limit"},
        {65536, 65536, "TIFF dimensions exceed Vellum's decompression-bomb limit"},
        {0, 5, "TIFF dimensions must be nonzero"},
    };
    for (const auto& c : cases) {
        TiffBuilder t;
        t.longs(256, {c.w});
        t.longs(257, {c.h});
        Bytes file = t.finish();
        auto dir = decode::Directory::parse(file, t.ifd_offset(), false);
        ASSERT_TRUE(dir);
        auto r = inspect::validate_primary_dimensions(*dir);
        if (c.message.empty()) {
            ASSERT_TRUE(r);
            // On success first is the width as stored.
            EXPECT_EQ(r->first, c.w);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
    TiffBuilder t;
    t.longs(256, {5});
    Bytes file = t.finish();
    auto dir = decode::Directory::parse(file, t.ifd_offset(), false);
    // A width without any height entry fails on the missing height.
    EXPECT_EQ(inspect::validate_primary_dimensions(*dir).error().message(), "TIFF height is missing");
}

TEST(TiffInspect, LayoutTable) {
    struct Case {
        std::uint64_t p, s, b, f;
        K kind;
        std::uint8_t payload;
        ImageMode mode;
    };
    // Each accepted argument tuple maps to a layout kind, its payload and the image mode the
    // decoder produces. For Bilevel, Gray2 and Gray16, payload is 1 when the first argument is 0
    // and 0 when it is 1. Signed and half or float grey decode to I32 or F32.
    const Case ok[] = {
        {0, 1, 1, 1, K::Bilevel, 1, ImageMode::L1},    {1, 1, 1, 1, K::Bilevel, 0, ImageMode::L1},
        {0, 1, 2, 1, K::Gray2, 1, ImageMode::L8},      {1, 1, 4, 1, K::Gray4, 0, ImageMode::L8},
        {1, 1, 8, 1, K::Gray8, 0, ImageMode::L8},      {0, 1, 16, 1, K::Gray16, 1, ImageMode::L16},
        {1, 1, 16, 1, K::Gray16, 0, ImageMode::L16},   {1, 2, 8, 1, K::GrayAlpha8, 0, ImageMode::La8},
        {1, 1, 32, 2, K::Gray32, 0, ImageMode::I32},   {1, 1, 32, 1, K::Gray32, 1, ImageMode::I32},
        {0, 1, 32, 1, K::Gray32, 1, ImageMode::I32},   {1, 1, 8, 2, K::GraySigned8, 0, ImageMode::I32},
        {1, 1, 16, 2, K::GraySigned16, 0, ImageMode::I32}, {1, 1, 16, 3, K::GrayHalf16, 0, ImageMode::F32},
        {1, 1, 32, 3, K::GrayFloat32, 0, ImageMode::F32}, {2, 3, 8, 1, K::Rgb8, 0, ImageMode::Rgb8},
        {2, 4, 8, 1, K::Rgba8, 0, ImageMode::Rgba8},   {5, 4, 8, 1, K::Cmyk8, 0, ImageMode::Cmyk8},
        {6, 3, 8, 1, K::YCbCr8, 0, ImageMode::Rgb8},
    };
    for (const auto& c : ok) {
        auto r = inspect::layout_and_palette(c.p, c.s, c.b, c.f, std::nullopt);
        ASSERT_TRUE(r) << c.p << " " << c.s << " " << c.b;
        EXPECT_EQ(r->first.kind, c.kind);
        EXPECT_EQ(r->first.payload, c.payload);
        EXPECT_EQ(r->first.mode(), c.mode);
    }
    // Unknown combinations share the layout message. A fourth argument the layout can't take uses
    // the format message.
    const std::string layout = "unsupported TIFF photometric/sample layout";
    const std::string format = "unsupported TIFF sample format";
    struct Bad {
        std::uint64_t p, s, b, f;
        std::string message;
    };
    // The third-argument-3 row with 8 bits fails only because no colour map is passed, since
    // std::nullopt is given.
    const Bad bad[] = {
        {1, 1, 3, 1, layout},  {1, 1, 64, 1, layout}, {2, 1, 8, 1, layout},  {3, 1, 16, 1, layout},
        {0, 2, 8, 1, layout},  {2, 3, 16, 1, layout}, {1, 5, 8, 1, layout},  {1, 1, 32, 4, format},
        {3, 1, 8, 1, "indexed TIFF contains no color map"},
        // Signed and float samples open only where they become their values: grey of 8
        // (signed), 16 and 32 bits, not stored WhiteIsZero; nothing else is reinterpreted.
        {0, 1, 8, 2, layout},  {0, 1, 16, 2, layout}, {0, 1, 16, 3, layout}, {1, 1, 8, 3, format},
        {1, 1, 8, 4, format},  {1, 1, 16, 4, format}, {1, 1, 1, 2, format},  {0, 1, 4, 3, format},
        {3, 1, 8, 2, format},  {2, 3, 8, 2, format},  {2, 4, 8, 3, format},  {1, 2, 8, 2, format},
        {5, 4, 8, 2, format},  {6, 3, 8, 2, format},  {1, 1, 8, 0, format},
    };
    for (const auto& c : bad) {
        auto r = inspect::layout_and_palette(c.p, c.s, c.b, c.f, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(TiffInspect, PaletteFromColorMap) {
    std::vector<std::uint64_t> cm(48);
    for (std::size_t i = 0; i < 48; ++i) cm[i] = 0xABCD + i * 0x100;
    // A 4-bit palette needs 16 entries of red, green and blue: 48 values, stored as all reds, then
    // all greens, then all blues.
    auto r = inspect::layout_and_palette(3, 1, 4, 1, std::span<const std::uint64_t>(cm));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.kind, K::Palette);
    EXPECT_EQ(r->first.payload, 4);
    ASSERT_TRUE(r->second);
    EXPECT_EQ(r->second->rgb.size(), 48u);
    // Entry 0's red is cm[0] = 0xABCD, whose high byte is 0xAB.
    EXPECT_EQ(r->second->rgb[0], 0xAB);        // red of entry 0
    // Entry 0's green is cm[16] = 0xABCD + 0x1000 = 0xBBCD, high byte 0xAB + 16.
    EXPECT_EQ(r->second->rgb[1], 0xAB + 16);   // green of entry 0 = value 16
    // Entry 1's blue is cm[32 + 1] = 0xABCD + 33 * 0x100, high byte 0xAB + 33.
    EXPECT_EQ(r->second->rgb[5], 0xAB + 33);   // blue of entry 1 = value 33
    // One value short: some index has no colour, and the file is refused.
    auto short_map = inspect::layout_and_palette(3, 1, 4, 1, std::span<const std::uint64_t>(cm).first(47));
    ASSERT_FALSE(short_map);
    EXPECT_EQ(short_map.error().message(), "indexed TIFF color map is too short");
    EXPECT_EQ(short_map.error().kind(), CodecError::Kind::Malformed);
}

TEST(TiffInspect, ColorMapOfEightBitValues) {
    // Some writers store 0..255 in the 16-bit map; read as high bytes, every entry would
    // be black. A map with no value above 255 is taken as 8-bit; one value of 256 makes
    // the whole map 16-bit again.
    std::vector<std::uint64_t> cm(12);
    // A 2-bit palette has 4 entries, so 12 values. With all of them at most 223, the map is read
    // as 8-bit values.
    for (std::size_t i = 0; i < 12; ++i) cm[i] = i * 20 + 3;  // 3 .. 223
    auto r = inspect::layout_and_palette(3, 1, 2, 1, std::span<const std::uint64_t>(cm));
    ASSERT_TRUE(r && r->second);
    // Interleaving picks cm[0], cm[4] and cm[8] for entry 0: 3, 83 and 163.
    EXPECT_EQ(r->second->rgb, (std::vector<std::uint8_t>{3, 83, 163, 23, 103, 183, 43, 123, 203, 63, 143, 223}));
    // cm[11] is entry 3's blue. At 256 the whole map is read by high bytes: every value below 256
    // becomes 0, and 256 becomes 1.
    cm[11] = 256;
    r = inspect::layout_and_palette(3, 1, 2, 1, std::span<const std::uint64_t>(cm));
    ASSERT_TRUE(r && r->second);
    EXPECT_EQ(r->second->rgb, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(TiffInspect, DirectoryChains) {
    // Two directories pointing at each other: both counted once, chain complete.
    TiffBuilder t;
    t.longs(256, {1});
    Bytes file = t.finish();
    const std::uint32_t first = t.ifd_offset();
    // The second directory is appended at the file's end: zero entries and a next pointer back to
    // the first.
    const auto second = static_cast<std::uint32_t>(file.size());
    tiff_test::put16(file, 0);
    tiff_test::put32(file, first);
    // first + 2 + 12 is the first directory's next pointer, after its two-byte count and its
    // single 12-byte entry.
    tiff_test::set32(file, first + 2 + 12, second);
    EXPECT_EQ(inspect::count_directories(file, first, false), (std::pair<std::uint64_t, bool>{2, true}));
    // A self loop.
    tiff_test::set32(file, first + 2 + 12, first);
    EXPECT_EQ(inspect::count_directories(file, first, false), (std::pair<std::uint64_t, bool>{1, true}));
    // The second directory's offset points past the end: counted, chain incomplete.
    tiff_test::set32(file, first + 2 + 12, 100000);
    EXPECT_EQ(inspect::count_directories(file, first, false), (std::pair<std::uint64_t, bool>{2, false}));
}

TEST(TiffInspect, LaterPagesWithValuesPastTheEnd) {
    // A second page whose description and private tag lie past the end is a whole page:
    // the chain is walked to its end. One whose strip offsets do is not read, and the
    // chain is incomplete. The first page opens either way.
    for (const std::uint16_t broken : {270, 65000, 273}) {
        TiffBuilder t;
        // One 2 x 2 page of 8-bit samples shares the 4-byte strip with the second page.
        const auto strip = t.blob(Bytes{1, 2, 3, 4});
        t.longs(256, {2});
        t.longs(257, {2});
        t.shorts(258, {8});
        t.longs(273, {strip});
        const std::uint32_t page = t.directory();
        t.longs(256, {2});
        t.longs(257, {2});
        t.shorts(258, {8});
        // 64 values placed at 1 MiB, far past the end. They are LONGs for strip offsets and ASCII
        // for the other two tags.
        t.placed(broken, broken == 273 ? 4 : 2, 64, 1u << 20);
        if (broken != 273) t.longs(273, {strip});
        Bytes file = t.finish();
        // finish wrote the second page's directory last.
        const std::uint32_t second = t.ifd_offset();
        // link and first rewrite the pointers in the builder's bytes, so the file is taken again
        // from bytes().
        t.link(page, second);
        t.first(page);
        file = t.bytes();
        const bool whole = broken != 273;
        EXPECT_EQ(inspect::count_directories(file, page, false), (std::pair<std::uint64_t, bool>{2, whole})) << broken;
        auto info = inspect::inspect_tiff(file);
        ASSERT_TRUE(info) << broken << ": " << message_of(info.error());
        // The page count is reported only when the chain was walked to its end.
        EXPECT_EQ(info->frame_count, whole ? std::optional<std::uint32_t>{2} : std::nullopt) << broken;
        auto r = decode::decode_ifd(file);
        ASSERT_TRUE(r) << broken << ": " << message_of(r.error());
        // The first page's 2 x 2 strip decodes to its own four bytes whatever the second page
        // holds.
        EXPECT_EQ(r->first.pixels, (Bytes{1, 2, 3, 4}));
    }
}

TEST(TiffInspect, InfoOfAHandBuiltFile) {
    TiffBuilder t(true);
    // 4 x 3 pixels of two 8-bit samples need 24 bytes.
    const auto strip = t.blob(Bytes(4 * 3 * 2, 0));
    t.longs(256, {4});
    t.shorts(257, {3});
    t.shorts(258, {8, 8});
    t.shorts(262, {1});
    t.longs(273, {strip});
    t.shorts(277, {2});
    // Tag 338 with value 1 gives a premultiplied alpha in the source description below.
    t.shorts(338, {1});
    Bytes file = t.finish();
    auto info = inspect::inspect_tiff(file);
    ASSERT_TRUE(info) << message_of(info.error());
    EXPECT_EQ(info->format, pictor::types::ImageFormat::Tiff);
    // Two 8-bit samples in this layout decode as La8, and bit_depth reports one sample's 8 bits.
    EXPECT_EQ(info->mode, ImageMode::La8);
    EXPECT_EQ(info->width, 4u);
    EXPECT_EQ(info->height, 3u);
    EXPECT_EQ(info->bit_depth, 8);
    EXPECT_EQ(info->frame_count, 1u);
    EXPECT_TRUE(info->complete);
    EXPECT_FALSE(info->animated);
    EXPECT_EQ(info->source.byte_order, pictor::types::ByteOrder::BigEndian);
    EXPECT_EQ(info->source.alpha, pictor::types::AlphaMode::Premultiplied);
}

TEST(TiffInspect, TagChecks) {
    struct Case {
        std::function<void(TiffBuilder&)> add;
        std::string message;
    };
    const Case cases[] = {
        {[](TiffBuilder& t) { t.shorts(259, {7}); }, "unsupported TIFF compression tag"},
        {[](TiffBuilder& t) { t.shorts(258, {8, 16}); t.shorts(277, {2}); }, "invalid TIFF bits-per-sample values"},
        {[](TiffBuilder& t) { t.longs(324, {}); }, "TIFF strip or tile offsets are empty"},
        {[](TiffBuilder& t) { t.longs(325, {5}); }, "TIFF tile dimensions are missing"},
        {[](TiffBuilder&) {}, "TIFF strip offsets are missing"},
    };
    for (const auto& c : cases) {
        TiffBuilder t;
        t.longs(256, {4});
        t.longs(257, {4});
        c.add(t);
        // The three cases about missing or empty offsets get no StripOffsets entry. Every other
        // case gets one at 8, so only the tag it adds can fail.
        if (c.message != "TIFF strip offsets are missing" && c.message != "TIFF tile dimensions are missing" &&
            c.message != "TIFF strip or tile offsets are empty") {
            t.longs(273, {8});
        }
        Bytes file = t.finish();
        // Each case is checked through inspect_tiff, so the message is the first check that fails
        // for the whole file.
        auto r = inspect::inspect_tiff(file);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}
