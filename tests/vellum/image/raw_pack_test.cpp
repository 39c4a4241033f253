/*
 * Checks packing 8-bit samples into one bit per pixel, most significant bit first with each row
 * padded to whole bytes, unpacking bits back to 0 or 255, a packing round trip, and 16-bit samples
 * in both byte orders.
 */
#include "vellum/image/raw_pack.hpp"

#include <gtest/gtest.h>

#include "vellum/image/raw_unpack.hpp"

namespace {

using namespace vellum::image;
using Bytes = std::vector<std::uint8_t>;

TEST(RawPack, BitsAreMostSignificantFirstWithZeroPadding) {
    // width 9: two bytes a row; pixels 0 and 8 set.
    const Bytes grey = {255, 0, 0, 0, 0, 0, 0, 0, 7,  // any non-zero sample sets its bit
                        0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Row 0 sets bit 7 of both its bytes (pixels 0 and 8, so 0x80, 0x80); row 1 sets only pixel 1,
    // bit 6, giving 0x40 then 0x00.
    EXPECT_EQ(raw_pack::pack_bits(grey, 9, 2), (Bytes{0x80, 0x80, 0x40, 0x00}));
    EXPECT_EQ(raw_pack::packed_row_bytes(9), 2u);
    EXPECT_EQ(raw_pack::packed_row_bytes(8), 1u);
    EXPECT_EQ(raw_pack::packed_row_bytes(0), 0u);
}

TEST(RawUnpack, BitsBecome0Or255AndTrailingBitsAreIgnored) {
    // Each row takes two bytes and only the top bit of its second byte is pixel 8, so 0xFF and
    // 0x7F give 255 and 0 there.
    const Bytes packed = {0x80, 0xFF, 0x01, 0x7F};  // width 9, 2 rows
    const Bytes expect = {255, 0, 0, 0, 0, 0, 0, 0, 255,  //
                          0, 0, 0, 0, 0, 0, 0, 255, 0};
    EXPECT_EQ(raw_unpack::unpack_bits(packed, 9, 2), expect);
}

TEST(RawPack, BitsRoundTrip) {
    Bytes grey(13 * 3);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = (i * 7 % 5 < 2) ? 255 : 0;
    EXPECT_EQ(raw_unpack::unpack_bits(raw_pack::pack_bits(grey, 13, 3), 13, 3), grey);
}

TEST(RawPack, SixteenBitByteOrders) {
    const std::vector<std::uint16_t> s = {0x1234, 0x00FF, 0xFF00};
    const Bytes le = {0x34, 0x12, 0xFF, 0x00, 0x00, 0xFF};
    const Bytes be = {0x12, 0x34, 0x00, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(raw_pack::pack_u16_le(s), le);
    EXPECT_EQ(raw_pack::pack_u16_be(s), be);
    EXPECT_EQ(raw_unpack::unpack_u16_le(le, 3), s);
    EXPECT_EQ(raw_unpack::unpack_u16_be(be, 3), s);
    // Only `count` samples are read from a longer span.
    EXPECT_EQ(raw_unpack::unpack_u16_le(le, 1), std::vector<std::uint16_t>{0x1234});
}

}  // namespace
