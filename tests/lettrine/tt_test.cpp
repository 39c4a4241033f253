// The SFNT container: face directories, collections and table access.
#include "lettrine/tt.hpp"

#include "font_bytes.hpp"

#include <gtest/gtest.h>

using lettrine::error::FontError;
using lettrine_test::Bytes;
namespace tt = lettrine::tt;

namespace {

// One directory record for offset_table. Its offset and length are written as given, so tests can
// point records anywhere, even past the file.
struct Table {
    const char* tag;
    std::uint32_t offset;
    std::uint32_t length;
};

Bytes offset_table(std::uint32_t version, std::initializer_list<Table> tables) {
    Bytes b;
    // Writes the version and the table count, then three zero u16 values for the search fields.
    b.u32(version).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
    for (const Table& t : tables) {
        for (int i = 0; i < 4; ++i) b.u8(static_cast<std::uint8_t>(t.tag[i]));
        // Every record gets the same checksum value, and the directory still parses with it.
        b.u32(0xDEADBEEF).u32(t.offset).u32(t.length);
    }
    return b;
}

std::string message_of(const auto& result) {
    return result ? std::string("(ok)") : result.error().display();
}

}  // namespace

TEST(SfntDirectory, ReadsRecordsInFileOrderWithDuplicates) {
    // Three records end the directory at 12 + 3 * 16 = 60, so the bodies sit at 60, 64 and 68.
    Bytes font = offset_table(0x00010000, {{"post", 60, 0}, {"head", 64, 4}, {"post", 68, 4}});
    font.u32(0).u32(0x01020304).u32(0x0A0B0C0D);
    auto dir = tt::parse_table_directory_at(font, 0);
    ASSERT_TRUE(dir) << message_of(dir);
    ASSERT_EQ(dir->size(), 3u);
    // Tags are their four ASCII bytes read big-endian, so 'post' is 0x706F7374.
    EXPECT_EQ((*dir)[0], (tt::TableRecord{0x706F7374, 60, 0}));
    EXPECT_EQ((*dir)[1], (tt::TableRecord{0x68656164, 64, 4}));
    // The first record with a tag wins, even when it is empty.
    auto post = tt::copy_table(font, *dir, tt::make_tag("post"));
    // The first 'post' record has length 0. copy_table reports it as not found rather than using
    // the later 'post' record.
    EXPECT_EQ(message_of(post), "Invalid TrueType font: SFNT table 0x706F7374 not found");
    auto head = tt::copy_table(font, *dir, tt::make_tag("head"));
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(message_of(tt::copy_table(font, *dir, tt::make_tag("PCLT"))),
              "Invalid TrueType font: SFNT table 0x50434C54 not found");
    // 'OTTO' opens too.
    Bytes cff = offset_table(0x4F54544F, {{"CFF ", 28, 0}});
    // 'OTTO' (0x4F54544F) is accepted as a version, like 0x00010000.
    EXPECT_TRUE(tt::parse_table_directory_at(cff, 0));
}

TEST(SfntDirectory, Errors) {
    // Used cut to 52 bytes: the 12-byte header plus 40 of the 48 record bytes.
    Bytes three = offset_table(0x00010000, {{"a   ", 0, 0}, {"b   ", 0, 0}, {"c   ", 0, 0}});
    Bytes plain = offset_table(0x00010000, {{"head", 0, 0}});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint64_t offset;
        const char* want;
    };
    // An offset one past the end is out of range. An offset equal to the size is accepted, then
    // fails for lack of the 12-byte header.
    const Case cases[] = {
        {"offset past the end", plain.v, plain.size() + 1, "Invalid TrueType font: font offset out of range"},
        {"offset at the end", plain.v, plain.size(),
         "Invalid TrueType font: data too short for offset table (need 12 bytes)"},
        {"apple true", offset_table(0x74727565, {{"head", 0, 0}}).v, 0,
         "Invalid TrueType font: unknown sfVersion: 0x74727565"},
        {"typ1", offset_table(0x74797031, {{"head", 0, 0}}).v, 0,
         "Invalid TrueType font: unknown sfVersion: 0x74797031"},
        {"small version", offset_table(0x00000001, {{"head", 0, 0}}).v, 0,
         "Invalid TrueType font: unknown sfVersion: 0x00000001"},
        {"no tables", offset_table(0x00010000, {}).v, 0, "SFNT stream has no table records"},
        {"three records in 40 bytes", std::vector<std::uint8_t>(three.v.begin(), three.v.begin() + 52), 0,
         "Invalid TrueType font: data too short for 3 table records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = tt::parse_table_directory_at(c.data, c.offset);
        EXPECT_EQ(message_of(dir), c.want);
    }
    // An empty directory has its own error kind, and its text lacks the "Invalid TrueType font"
    // prefix.
    EXPECT_EQ(tt::parse_table_directory_at(offset_table(0x00010000, {}), 0).error().kind(),
              FontError::Kind::SfntNoTableRecords);
}

TEST(SfntDirectory, TableReadPastTheFileFails) {
    // The file is 12 + 32 + 4 = 48 bytes, and 'glyf' ends at 46 + 5 = 51, past it. For 'loca',
    // 0xFFFFFFF0 + 0x20 in 32 bits would wrap to 16, inside the file.
    Bytes font = offset_table(0x00010000, {{"glyf", 46, 5}, {"loca", 0xFFFFFFF0, 0x20}});
    font.u32(0);
    auto dir = tt::parse_table_directory_at(font, 0);
    ASSERT_TRUE(dir);
    EXPECT_EQ(message_of(tt::copy_table(font, *dir, tt::make_tag("glyf"))),
              "Invalid TrueType font: SFNT table read exceeds data");
    // offset + length above 2^32 neither wraps nor reads.
    EXPECT_EQ(message_of(tt::copy_table(font, *dir, tt::make_tag("loca"))),
              "Invalid TrueType font: SFNT table read exceeds data");
}

TEST(SfntFaceIndex, PlainFilesAndCollections) {
    const Bytes face = offset_table(0x00010000, {{"head", 0, 0}});
    // A plain face resolves to one face at offset 0.
    auto one = tt::resolve_face_index(face, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->face_count, 1u);
    EXPECT_EQ(one->offset, 0u);
    EXPECT_EQ(message_of(tt::resolve_face_index(face, 1)), "Invalid TrueType font: face index 1 out of range for 1 face(s)");
    // A file with no tables fails for every index with the directory's error.
    for (std::uint64_t i : {0u, 1u, 7u}) {
        EXPECT_EQ(message_of(tt::resolve_face_index(offset_table(0x00010000, {}), i)),
                  "SFNT stream has no table records");
    }

    // Two faces: the second face's directory sits after the first.
    Bytes ttc;
    // Collection header: 'ttcf', version 1.0, 2 faces, then the two face offsets. 12 + 2 * 4 = 20
    // puts the first face at 20 and the second at 20 + 28 = 48.
    ttc.tag("ttcf").u32(0x00010000).u32(2).u32(20).u32(20 + static_cast<std::uint32_t>(face.size()));
    ttc.append(face).append(offset_table(0x00010000, {{"maxp", 0, 0}, {"name", 0, 0}}));
    auto second = tt::resolve_face_index(ttc, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->face_count, 2u);
    // The resolved offset is what parse_table_directory_at takes to read the second face.
    auto dir = tt::parse_table_directory_at(ttc, second->offset);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->size(), 2u);
    EXPECT_EQ((*dir)[0].tag, tt::make_tag("maxp"));
    EXPECT_EQ(message_of(tt::resolve_face_index(ttc, 2)), "Invalid TrueType font: face index 2 out of range for 2 face(s)");
    // A face index above 32 bits is still only out of range.
    EXPECT_EQ(message_of(tt::resolve_face_index(ttc, 1ull << 40)),
              "Invalid TrueType font: face index 1099511627776 out of range for 2 face(s)");
}

TEST(SfntFaceIndex, CollectionErrors) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint64_t index;
        const char* want;
    };
    Bytes ttc16;
    // Claims 2 faces but holds only one offset: 16 bytes where 20 are needed.
    ttc16.tag("ttcf").u32(0x00010000).u32(2).u32(12);
    Bytes huge;
    // A count of 0xFFFFFFFF would need about 16 GiB of 4-byte offsets.
    huge.tag("ttcf").u32(0x00010000).u32(0xFFFFFFFF).u32(12);
    Bytes empty;
    // Version 2.0 with zero faces: the header is accepted and index 0 is out of range.
    empty.tag("ttcf").u32(0x00020000).u32(0);
    Bytes header;
    // Eight bytes, four short of the 12-byte TTC header.
    header.tag("ttcf").u32(0x00010000);
    Bytes three;
    // Three bytes cannot hold the four-byte value that tells a collection from a plain face.
    three.u16(1).u8(0);
    const Case cases[] = {
        {"three bytes", three, 0, "Invalid TrueType font: data too short for SFNT header"},
        {"short header", header, 0, "Invalid TrueType font: TTC header too short (need 12 bytes)"},
        {"offsets past the end", ttc16, 0, "Array allocation size too large"},
        {"count near 2^32", huge, 0, "Array allocation size too large"},
        {"no faces", empty, 0, "Invalid TrueType font: face index 0 out of range for 0 face(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The short offset array and the enormous count both yield the same allocation-size error.
        EXPECT_EQ(message_of(tt::resolve_face_index(c.data, c.index)), c.want);
    }
    // tag_hex gives the eight hex digits with no 0x prefix.
    EXPECT_EQ(tt::tag_hex(tt::make_tag("head")), "68656164");
}
