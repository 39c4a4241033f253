// The EXIF orientation helpers on hand-built blocks: the directory-entry filter,
// the orientation search over well-formed and broken blocks, and the rewrite
// (nothing behind IFD0's table moves; cut tables keep their whole entries).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vellum/ops/exif_orientation.hpp"

namespace {

using namespace vellum::ops::exif_orientation;

struct Writer {
    bool be;
    Bytes out;
    Writer& u16(std::uint32_t v) {
        const std::uint8_t hi = std::uint8_t(v >> 8), lo = std::uint8_t(v);
        out.insert(out.end(), be ? std::initializer_list<std::uint8_t>{hi, lo} : std::initializer_list<std::uint8_t>{lo, hi});
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        return be ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16);
    }
    Writer& raw(std::initializer_list<std::uint8_t> b) {
        out.insert(out.end(), b);
        return *this;
    }
    // An entry whose SHORT value sits in the first two bytes of the value field.
    Writer& short_entry(std::uint16_t tag, std::uint16_t v) { return u16(tag).u16(3).u32(1).u16(v).u16(0); }
    Writer& long_entry(std::uint16_t tag, std::uint32_t v) { return u16(tag).u16(4).u32(1).u32(v); }
};

Writer header(bool be, std::uint32_t ifd0 = 8) {
    Writer w{be, {}};
    w.raw({'E', 'x', 'i', 'f', 0, 0});
    if (be)
        w.raw({'M', 'M'});
    else
        w.raw({'I', 'I'});
    w.u16(42).u32(ifd0);
    return w;
}

TEST(ExifOrientation, DirectoryFilterDropsOrientationAndWidensShortWidth) {
    for (bool be : {false, true}) {
        Writer in{be, {}};
        in.short_entry(274, 6).short_entry(256, 640).long_entry(257, 480).short_entry(274, 3).long_entry(256, 7);
        in.raw({1, 2, 3});  // a partial record is ignored
        const auto f = filter_directory_entries(in.out, be);
        Writer want{be, {}};
        want.long_entry(256, 640).long_entry(257, 480).long_entry(256, 7);
        EXPECT_EQ(f.entries, want.out) << be;
        EXPECT_EQ(f.dropped, 2u);
    }
}

TEST(ExifOrientation, FindsOnlyWellFormedOrientations) {
    auto block = [](bool be, std::uint16_t v) {
        Writer w = header(be);
        w.u16(2).long_entry(256, 10).short_entry(274, v).u32(0);
        return w.out;
    };
    EXPECT_EQ(find_orientation(block(false, 6)), 6);
    EXPECT_EQ(find_orientation(block(true, 8)), 8);
    EXPECT_EQ(find_orientation(block(false, 1)), std::nullopt);
    EXPECT_EQ(find_orientation(block(true, 9)), std::nullopt);
    Bytes bare = block(false, 5);
    bare.erase(bare.begin(), bare.begin() + 6);  // without the "Exif" prefix
    EXPECT_EQ(find_orientation(bare), 5);
    Bytes cut = block(false, 5);
    cut.resize(cut.size() - 5);  // the orientation entry no longer fits
    EXPECT_EQ(find_orientation(cut), std::nullopt);
    EXPECT_EQ(find_orientation(header(false, 0xFFFFFFF0u).out), std::nullopt);
    Writer none = header(false);
    none.u16(0).u32(0);
    EXPECT_EQ(find_orientation(none.out), std::nullopt);
    Bytes mixed = block(false, 6);
    mixed[7] = 'M';
    EXPECT_EQ(find_orientation(mixed), std::nullopt);
    EXPECT_EQ(transpose_method(6), "ROTATE_270");
    EXPECT_EQ(transpose_method(2), "FLIP_LEFT_RIGHT");
    EXPECT_EQ(transpose_method(9), std::nullopt);
}

TEST(ExifOrientation, RewriteKeepsEverythingBehindTheTable) {
    for (bool be : {false, true}) {
        Writer in = header(be);
        const std::uint32_t behind = 8 + 2 + 3 * 12 + 4;
        in.u16(3).short_entry(274, 6).long_entry(0x8769, behind).short_entry(256, 640).u32(behind + 6);
        in.raw({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 2, 3});
        const Bytes out = rewrite_without_orientation(in.out);
        Writer want = header(be);
        want.u16(2).long_entry(0x8769, behind).long_entry(256, 640).u32(behind + 6);
        want.out.insert(want.out.end(), 12, 0);  // the freed slot
        want.raw({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 2, 3});
        EXPECT_EQ(out, want.out) << be;
        EXPECT_EQ(find_orientation(out), std::nullopt);
    }
}

TEST(ExifOrientation, RewriteOfShortAndCutBlocks) {
    // The block ends two bytes into the next-IFD word: the word is completed with zeros.
    Writer in = header(false);
    in.u16(1).short_entry(274, 3).u16(0);
    Writer want = header(false);
    want.u16(0).u32(0);
    want.out.insert(want.out.end(), 12, 0);
    EXPECT_EQ(rewrite_without_orientation(in.out), want.out);
    // The table is cut inside its second entry: the whole entries, then no next IFD.
    Writer cut = header(true);
    cut.u16(3).short_entry(274, 3).long_entry(257, 9).raw({1, 2, 3, 4, 5});
    Writer cut_want = header(true);
    cut_want.u16(1).long_entry(257, 9).u32(0);
    EXPECT_EQ(rewrite_without_orientation(cut.out), cut_want.out);
    // Nothing to drop, or an unreadable header: the block as it is.
    Writer plain = header(false);
    plain.u16(1).long_entry(257, 9).u32(0);
    EXPECT_EQ(rewrite_without_orientation(plain.out), plain.out);
    const Bytes broken = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42};
    EXPECT_EQ(rewrite_without_orientation(broken), broken);
    EXPECT_EQ(rewrite_without_orientation(header(false, 0xFFFFFFF0u).out), header(false, 0xFFFFFFF0u).out);
}

// The helpers read a block as it is stored: whole or compact, the answers are those of
// its bytes, and a compact block's rewrite stays compact.
TEST(ExifOrientation, StoredBlocksAnswerAsTheirBytes) {
    using vellum::image::SharedBytes;
    std::vector<Bytes> blocks;
    for (bool be : {false, true}) {
        Writer w = header(be, 2000);  // IFD0 after 1990 bytes of nothing
        w.out.resize(6 + 2000, 0);
        w.u16(3).short_entry(256, 640).short_entry(274, 6).long_entry(257, 480).u32(0);
        w.out.resize(w.out.size() + 3000, 0);
        w.out.push_back(0x77);  // a value far behind the table
        blocks.push_back(w.out);
    }
    Writer cut = header(true);
    cut.u16(3).short_entry(274, 3).long_entry(257, 9).raw({1, 2, 3, 4, 5});
    Writer short_word = header(false);
    short_word.u16(1).short_entry(274, 3).u16(0);
    Writer plain = header(false);
    plain.u16(1).long_entry(257, 9).u32(0);
    blocks.insert(blocks.end(), {cut.out, short_word.out, plain.out, header(false, 0xFFFFFFF0u).out});
    for (const Bytes& bytes : blocks) {
        // Kept: the header, and everything from IFD0 on.
        const std::size_t ifd0 = bytes.size() > 2000 ? 6 + 2000 : 14;
        const Bytes kept_bytes = [&] {
            Bytes k(bytes.begin(), bytes.begin() + 14);
            k.insert(k.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ifd0), bytes.end());
            return k;
        }();
        const SharedBytes::Range kept[] = {{0, 14}, {ifd0, bytes.size() - ifd0}};
        for (const SharedBytes& block : {SharedBytes(bytes), SharedBytes::sparse(bytes.size(), kept, kept_bytes)}) {
            ASSERT_EQ(block, bytes);
            EXPECT_EQ(find_block_orientation(block), find_orientation(bytes));
            const SharedBytes out = block_without_orientation(block);
            EXPECT_EQ(out, rewrite_without_orientation(bytes));
            EXPECT_LE(out.stored_size(), block.stored_size() + 3 * sizeof(std::size_t));
        }
    }
}

}  // namespace
