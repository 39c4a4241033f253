// How far a TIFF file's structure reaches, for cutting padding off the bytes kept as
// its EXIF block, and which bytes are strip and tile data only (read as zeros there).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pictor/codecs/tiff/structure_end.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tiff_test::put16;
using tiff_test::put32;
void entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

// Little-endian: header, one 4-byte strip at 8, a directory at 12 with the
// strip's offset and count and a 20-byte ASCII value at 12 + 2 + 36 + 4 = 54;
// `next` is the next-directory pointer.
Bytes file(std::uint32_t next) {
    Bytes b = {'I', 'I', 42, 0};
    put32(b, 12);
    put32(b, 0xAABBCCDD);  // the strip
    put16(b, 3);
    entry(b, 273, 4, 1, 8);   // StripOffsets
    entry(b, 279, 4, 1, 4);   // StripByteCounts
    entry(b, 270, 2, 20, 54);  // ImageDescription, out of line
    put32(b, next);
    b.resize(74, 'x');
    return b;
}

TEST(TiffStructureEnd, ReachesTheFurthestReferencedByte) {
    const Bytes plain = file(0);
    EXPECT_EQ(pictor::codecs::tiff::structure_end::structure_end(plain), 74u);
    Bytes padded = plain;
    padded.resize(5000, 0);
    EXPECT_EQ(pictor::codecs::tiff::structure_end::structure_end(padded), 74u);
    // A chain that points back at itself ends the walk.
    Bytes looped = file(12);
    looped.resize(200, 0);
    EXPECT_EQ(pictor::codecs::tiff::structure_end::structure_end(looped), 74u);
    // A directory cut short, or strips without byte counts: everything is kept.
    Bytes cut = plain;
    cut[12] = 200;
    EXPECT_EQ(pictor::codecs::tiff::structure_end::structure_end(cut), cut.size());
    Bytes uncounted = plain;
    uncounted[14 + 12] = 0x11;  // StripByteCounts becomes another tag
    uncounted[14 + 13] = 0x01;
    uncounted.resize(300, 0);
    EXPECT_EQ(pictor::codecs::tiff::structure_end::structure_end(uncounted), 300u);
    EXPECT_FALSE(pictor::codecs::tiff::structure_end::structure_end(Bytes{'G', 'I', 'F'}).has_value());
}

using pictor::codecs::tiff::structure_end::Range;
using pictor::codecs::tiff::structure_end::structure_map;
using tiff_test::TiffBuilder;
using Ranges = std::vector<Range>;

Bytes ascii(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text) + 1); }

// Two 100-byte strips (or tiles) with a description between them and the page's
// directory last, then padding: the data is the strips, nothing else.
TEST(TiffStructureMap, StripsAndTilesAreData) {
    for (bool tiles : {false, true}) {
        for (bool be : {false, true}) {
            TiffBuilder b(be);
            const std::uint32_t s1 = b.blob(Bytes(100, 7));
            const std::uint32_t description = b.blob(ascii("between the strips"));
            const std::uint32_t s2 = b.blob(Bytes(100, 9));
            b.longs(tiles ? 324 : 273, {s1, s2});
            b.longs(tiles ? 325 : 279, {100, 100});
            b.placed(270, 2, 19, description);
            b.finish();
            Bytes file = b.bytes();
            const std::size_t size = file.size();
            file.resize(size + 300, 0);
            const auto map = structure_map(file);
            ASSERT_TRUE(map);
            EXPECT_EQ(map->end, size);
            EXPECT_EQ(map->data_only, (Ranges{{s1, 100}, {s2, 100}})) << tiles << be;
        }
    }
}

// Strips over the header, the directory, its values and an EXIF directory keep
// those; a strip past the end is cut there and one beyond it is nothing.
TEST(TiffStructureMap, StructureInsideTheDataIsKept) {
    TiffBuilder b;
    const std::uint32_t s1 = b.blob(Bytes(64, 1));
    const std::uint32_t description = b.blob(ascii("inside"));
    b.longs(36867, {1});
    const std::uint32_t exif = b.directory();
    const std::uint32_t thumbnail = b.blob(Bytes(10, 3));
    b.longs(273, {0, s1, s1 + 32, 0x40000000});
    b.longs(279, {4, 40, 0xFFFFFFFFu, 8});
    b.placed(270, 2, 7, description);
    b.longs(34665, {exif});
    b.longs(513, {thumbnail});
    b.longs(514, {10});
    b.finish();
    const Bytes& file = b.bytes();
    const auto map = structure_map(file);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->end, file.size());
    // [0, 4) is the header; from s1 + 32 the strip runs to the file's end, over the
    // description, the EXIF directory, the thumbnail and the page's own arrays and
    // table: what is left is the first strip and the byte after the description.
    EXPECT_EQ(exif, description + 8);
    EXPECT_EQ(thumbnail, exif + 2 + 12 + 4);
    EXPECT_EQ(map->data_only, (Ranges{{s1, description - s1}, {description + 7, 1}}));
}

// Metadata values that do not fit in the file (on the page, or in its EXIF
// directory), starting inside it over the strips or past its end, are absent: they
// keep no strip byte and the strips are still known as data.
TEST(TiffStructureMap, ValuesOutsideTheFileAreNoStructure) {
    for (bool in_exif : {false, true}) {
        for (std::uint32_t at : {8u, 0x40000000u}) {
            TiffBuilder b;
            const std::uint32_t s1 = b.blob(Bytes(40, 7));
            const std::uint32_t s2 = b.blob(Bytes(40, 9));
            b.placed(34675, 7, 0x00100000u, at);  // an ICC profile of 1 MB
            b.placed(65000, 2, 0xFFFFFFFFu, at);
            std::uint32_t exif = 0;
            if (in_exif) exif = b.directory();
            b.longs(273, {s1, s2});
            b.longs(279, {40, 40});
            if (in_exif) b.longs(34665, {exif});
            b.finish();
            const auto map = structure_map(b.bytes());
            ASSERT_TRUE(map);
            EXPECT_EQ(map->end, b.bytes().size());
            EXPECT_EQ(map->data_only, (Ranges{{s1, 80}})) << in_exif << " " << at;
        }
    }
}

// Loops in the page chain and through directory pointers end the walk: every
// directory is read once.
TEST(TiffStructureMap, DirectoryLoopsEnd) {
    TiffBuilder b(true);
    const std::uint32_t s1 = b.blob(Bytes(50, 5));
    b.longs(34665, {0});
    const std::uint32_t exif = b.directory();
    b.link(exif, exif);
    b.longs(273, {s1});
    b.longs(279, {50});
    b.longs(330, {exif, 0});
    b.longs(34665, {exif});
    const std::uint32_t page = b.directory();
    b.first(page);
    b.link(page, page);
    Bytes file = b.bytes();
    // The EXIF directory's own pointer points back at itself, then at the page.
    for (std::uint32_t to : {exif, page}) {
        tiff_test::set32(file, exif + 2 + 8, to, true);
        const auto map = structure_map(file);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->end, file.size());
        EXPECT_EQ(map->data_only, (Ranges{{s1, 50}}));
    }
}

// A second page's strips are data too (touching the first page's, one range with
// them); a page whose strip lengths are unknown keeps everything after it (and
// stops the chain there).
TEST(TiffStructureMap, EveryPageAndUnknownLengths) {
    TiffBuilder b;
    const std::uint32_t s1 = b.blob(Bytes(30, 1));
    const std::uint32_t s2 = b.blob(Bytes(30, 2));
    const std::uint32_t s3 = b.blob(Bytes(30, 3));
    ASSERT_EQ(s2, s1 + 30);
    b.longs(273, {s1});
    b.longs(279, {30});
    const std::uint32_t first = b.directory();
    b.longs(273, {s2});
    b.longs(279, {30});
    const std::uint32_t second = b.directory();
    b.longs(273, {s3});
    const std::uint32_t third = b.directory();  // offsets without byte counts
    b.first(first);
    b.link(first, second);
    Bytes file = b.bytes();
    file.resize(file.size() + 100, 0);
    auto map = structure_map(file);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->end, third);
    EXPECT_EQ(map->data_only, (Ranges{{s1, 60}}));
    tiff_test::set32(file, second + 2 + 24, third);
    map = structure_map(file);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->end, file.size());
    EXPECT_EQ(map->data_only, (Ranges{{s1, 60}}));
}

// Pages that share one array of 1025 strip offsets: 4096 of them read more entries
// than the walk follows, so it stops with the end at the file's size; 1000 do not.
TEST(TiffStructureMap, StripEntriesAreBounded) {
    for (std::uint32_t pages : {1000u, 4096u}) {
        TiffBuilder b;
        const std::uint32_t strip = b.blob(Bytes(8, 1));
        const std::uint32_t offsets = b.blob([&] {
            Bytes v;
            for (int i = 0; i < 1025; ++i) tiff_test::put32(v, strip);
            return v;
        }());
        const std::uint32_t counts = b.blob([] {
            Bytes v;
            for (int i = 0; i < 1025; ++i) tiff_test::put32(v, 8);
            return v;
        }());
        std::uint32_t previous = 0;
        for (std::uint32_t p = 0; p < pages; ++p) {
            b.placed(273, 4, 1025, offsets);
            b.placed(279, 4, 1025, counts);
            const std::uint32_t ifd = b.directory();
            if (previous != 0) b.link(previous, ifd);
            if (p == 0) b.first(ifd);
            previous = ifd;
        }
        Bytes file = b.bytes();
        const std::size_t size = file.size();
        file.resize(size + 64, 0);
        const auto map = structure_map(file);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->end, pages == 4096 ? file.size() : size) << pages;
        EXPECT_EQ(map->data_only, (Ranges{{strip, 8}})) << pages;
    }
}

// More disjoint strips than the ranges kept: no data is reported, the end stays.
TEST(TiffStructureMap, TooManyRangesReportNoData) {
    constexpr std::uint32_t n = 2 * pictor::codecs::tiff::structure_end::kMaxRanges + 2;
    TiffBuilder b;
    const std::uint32_t strips = b.blob(Bytes(2 * n, 1));
    Bytes offsets, counts;
    for (std::uint32_t i = 0; i < n; ++i) {
        tiff_test::put32(offsets, strips + 2 * i);  // one byte each, a byte apart
        tiff_test::put32(counts, 1);
    }
    b.raw(273, 4, n, offsets);
    b.raw(279, 4, n, counts);
    b.finish();
    const auto map = structure_map(b.bytes());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->end, b.bytes().size());
    EXPECT_TRUE(map->data_only.empty());
}

}  // namespace
