// The EXIF orientation helpers on hand-built blocks: the directory-entry filter,
// the orientation search over well-formed and broken blocks, and the rewrite
// (nothing behind IFD0's table moves; cut tables keep their whole entries).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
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
    EXPECT_EQ(find_orientation(block(false, 6), BlockOrigin::ExifContainer), 6);
    EXPECT_EQ(find_orientation(block(true, 8), BlockOrigin::ExifContainer), 8);
    EXPECT_EQ(find_orientation(block(false, 1), BlockOrigin::ExifContainer), std::nullopt);
    EXPECT_EQ(find_orientation(block(true, 9), BlockOrigin::ExifContainer), std::nullopt);
    Bytes bare = block(false, 5);
    bare.erase(bare.begin(), bare.begin() + 6);  // without the "Exif" prefix
    EXPECT_EQ(find_orientation(bare, BlockOrigin::ExifContainer), 5);
    Bytes cut = block(false, 5);
    cut.resize(cut.size() - 5);  // the orientation entry no longer fits
    EXPECT_EQ(find_orientation(cut, BlockOrigin::ExifContainer), std::nullopt);
    EXPECT_EQ(find_orientation(header(false, 0xFFFFFFF0u).out, BlockOrigin::ExifContainer), std::nullopt);
    Writer none = header(false);
    none.u16(0).u32(0);
    EXPECT_EQ(find_orientation(none.out, BlockOrigin::ExifContainer), std::nullopt);
    Bytes mixed = block(false, 6);
    mixed[7] = 'M';
    EXPECT_EQ(find_orientation(mixed, BlockOrigin::ExifContainer), std::nullopt);
    EXPECT_EQ(transpose_method(6), "ROTATE_270");
    EXPECT_EQ(transpose_method(2), "FLIP_LEFT_RIGHT");
    EXPECT_EQ(transpose_method(9), std::nullopt);
}

// The Orientation entry read by its type and count. Each row: the entry's type,
// count and value field (its four bytes written by `field` in the block's byte
// order), what a block behind IFD0 holds (`behind`, at offset 26 from the TIFF
// header), and the orientation an EXIF block and a TIFF file's directory give.
struct TypedEntry {
    const char* name;
    std::uint16_t type;
    std::uint32_t count;
    std::function<void(Writer&)> field;
    std::function<void(Writer&)> behind;
    std::optional<std::uint16_t> in_exif;
    std::optional<std::uint16_t> in_tiff;
};

TEST(ExifOrientation, EntriesReadByTypeAndCount) {
    using O = std::optional<std::uint16_t>;
    const auto none = [](Writer&) {};
    const auto s16 = [](std::uint32_t a, std::uint32_t b = 0) { return [=](Writer& w) { w.u16(a).u16(b); }; };
    const auto s32 = [](std::uint32_t v) { return [=](Writer& w) { w.u32(v); }; };
    const auto b8 = [](std::vector<std::uint8_t> b) {
        return [b](Writer& w) {
            w.out.insert(w.out.end(), b.begin(), b.end());
            w.out.resize(w.out.size() + 4 - b.size(), 0);
        };
    };
    constexpr std::uint32_t BEHIND = 8 + 2 + 12 + 4;
    const std::vector<TypedEntry> rows = {
        {"SHORT 1", 3, 1, s16(6), none, 6, 6},
        {"LONG 1", 4, 1, s32(6), none, 6, 6},
        {"LONG 1 beyond 16 bits", 4, 1, s32(0x10006), none, O{}, O{}},
        {"SLONG 1", 9, 1, s32(8), none, 8, 8},
        {"SLONG -6", 9, 1, s32(0xFFFFFFFAu), none, O{}, O{}},
        {"BYTE 1", 1, 1, b8({3}), none, 3, 3},
        {"SBYTE 1", 6, 1, b8({7}), none, 7, 7},
        {"SBYTE -6", 6, 1, b8({0xFA}), none, O{}, O{}},
        {"SSHORT 1", 8, 1, s16(5), none, 5, 5},
        {"SSHORT -6", 8, 1, s16(0xFFFA), none, O{}, O{}},
        {"SHORT 0", 3, 0, s16(6), none, O{}, O{}},
        {"LONG 0", 4, 0, s32(6), none, O{}, O{}},
        {"BYTE 0", 1, 0, b8({6}), none, O{}, O{}},
        {"SHORT 2 inline", 3, 2, s16(6, 3), none, 6, O{}},
        {"BYTE 4 inline", 1, 4, b8({8, 1, 1, 1}), none, 8, O{}},
        {"SHORT 3 behind", 3, 3, s32(BEHIND), [](Writer& w) { w.u16(6).u16(1).u16(1); }, 6, O{}},
        {"LONG 2 behind", 4, 2, s32(BEHIND), [](Writer& w) { w.u32(7).u32(1); }, 7, O{}},
        {"SHORT many behind", 3, 0xFFFFFFFFu, s32(BEHIND), [](Writer& w) { w.u16(4); }, 4, O{}},
        {"SHORT 3, first value past the end", 3, 3, s32(BEHIND + 1), [](Writer& w) { w.u16(6); }, O{}, O{}},
        {"SHORT 3 at an offset far beyond", 3, 3, s32(0xFFFFFFFFu), [](Writer& w) { w.u16(6); }, O{}, O{}},
        {"UNDEFINED 1", 7, 1, s16(6), none, O{}, O{}},
        {"UNDEFINED 2", 7, 2, b8({6, 6}), none, O{}, O{}},
        {"ASCII", 2, 2, b8({'6', 0}), none, O{}, O{}},
        {"RATIONAL", 5, 1, s32(BEHIND), [](Writer& w) { w.u32(6).u32(1); }, O{}, O{}},
        {"FLOAT", 11, 1, s32(0x40C00000u), none, O{}, O{}},
        {"IFD", 13, 1, s32(6), none, O{}, O{}},
        {"type 0", 0, 1, s16(6), none, O{}, O{}},
    };
    for (bool be : {false, true}) {
        for (const TypedEntry& row : rows) {
            Writer w = header(be);
            w.u16(1).u16(274).u16(row.type).u32(row.count);
            row.field(w);
            w.u32(0);
            ASSERT_EQ(w.out.size(), 6 + BEHIND);
            row.behind(w);
            EXPECT_EQ(find_orientation(w.out, BlockOrigin::ExifContainer), row.in_exif) << row.name << " be " << be;
            Bytes bare(w.out.begin() + 6, w.out.end());  // a TIFF file's block has no prefix
            EXPECT_EQ(find_orientation(bare, BlockOrigin::TiffFile), row.in_tiff) << row.name << " be " << be;
            EXPECT_EQ(find_orientation(bare, BlockOrigin::ExifContainer), row.in_exif) << row.name << " be " << be;
        }
    }
}

TEST(ExifOrientation, OnlyTheFirstOrientationEntryIsRead) {
    // A first entry holding no orientation hides a good second one.
    Writer w = header(false);
    w.u16(2).u16(274).u16(3).u32(0).u16(6).u16(0).short_entry(274, 6).u32(0);
    EXPECT_EQ(find_orientation(w.out, BlockOrigin::ExifContainer), std::nullopt);
}

TEST(ExifOrientation, BlockOriginIsTheExifPrefix) {
    using vellum::image::SharedBytes;
    EXPECT_EQ(image_block_origin(SharedBytes(header(false).out)), BlockOrigin::ExifContainer);
    Bytes bare = header(true).out;
    bare.erase(bare.begin(), bare.begin() + 6);
    EXPECT_EQ(image_block_origin(SharedBytes(bare)), BlockOrigin::TiffFile);
    EXPECT_EQ(image_block_origin(SharedBytes(Bytes{'E', 'x', 'i', 'f', 0})), BlockOrigin::TiffFile);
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
        EXPECT_EQ(find_orientation(out, BlockOrigin::ExifContainer), std::nullopt);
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
    Writer behind = header(true);  // an orientation of three values stored behind the table
    behind.u16(1).u16(274).u16(3).u32(3).u32(8 + 2 + 12 + 4).u32(0).u16(6).u16(1).u16(1);
    blocks.insert(blocks.end(), {cut.out, short_word.out, plain.out, header(false, 0xFFFFFFF0u).out, behind.out});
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
            for (const BlockOrigin origin : {BlockOrigin::ExifContainer, BlockOrigin::TiffFile})
                EXPECT_EQ(find_block_orientation(block, origin), find_orientation(bytes, origin));
            const SharedBytes out = block_without_orientation(block);
            EXPECT_EQ(out, rewrite_without_orientation(bytes));
            EXPECT_LE(out.stored_size(), block.stored_size() + 3 * sizeof(std::size_t));
        }
    }
}

}  // namespace
