// How far a TIFF file's structure reaches, for cutting padding off the bytes kept as
// its EXIF block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pictor/codecs/tiff/structure_end.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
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

}  // namespace
