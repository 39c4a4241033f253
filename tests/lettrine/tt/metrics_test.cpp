// hhea, vhea, hmtx, maxp, OS/2 and post, from generated table bytes.
#include "lettrine/tt/hhea.hpp"
#include "lettrine/tt/hmtx.hpp"
#include "lettrine/tt/mac_glyph_names.hpp"
#include "lettrine/tt/maxp.hpp"
#include "lettrine/tt/os2.hpp"
#include "lettrine/tt/post.hpp"
#include "lettrine/tt/vhea.hpp"

#include "../font_bytes.hpp"
#include "tests/lettrine/tt/result_text.hpp"

#include <gtest/gtest.h>

#include <set>

using lettrine_test::Bytes;
namespace tt = lettrine::tt;

namespace {
using lettrine_test::display_of;
}  // namespace

TEST(MetricHeaders, HheaAndVhea) {
    Bytes b;
    // 36 bytes: version, then ascender, descender, line gap and maximum advance, 22 zero bytes,
    // and the metric count at offset 34; 0xFE30 read as signed is -0x1D0.
    b.u32(0x00010000).u16(0x0770).u16(0xFE30).u16(0x0043).u16(0xFFFE).zeros(22).u16(0x0102);
    ASSERT_EQ(b.size(), 36u);
    auto h = tt::hhea::parse_hhea(b);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ascender, 0x770);
    EXPECT_EQ(h->descender, -0x1D0);
    EXPECT_EQ(h->line_gap, 0x43);
    EXPECT_EQ(h->advance_width_max, 0xFFFE);
    EXPECT_EQ(h->number_of_h_metrics, 0x102);
    EXPECT_EQ(display_of(tt::hhea::parse_hhea(b.first(35))), "Invalid TrueType font: hhea table too short (need 36 bytes)");

    // The vertical header shares this layout, so the same bytes give the maximum advance height
    // and the long metric count.
    auto v = tt::vhea::parse_vhea(b);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->advance_height_max, 0xFFFE);
    EXPECT_EQ(v->num_of_long_ver_metrics, 0x102);
    EXPECT_EQ(display_of(tt::vhea::parse_vhea(b.first(35))), "Invalid TrueType font: vhea table too short (need 36 bytes)");
}

TEST(Hmtx, PairsThenBearings) {
    Bytes b;
    // Three advance/bearing pairs, then bearings for glyphs 3 and 4; 0xFFF6 and 0xFFFF read as
    // signed are -10 and -1, and the trailing word lies beyond the 3*4 + 2*2 = 16 bytes the reader
    // needs.
    b.u16s({500, 10, 600, 0xFFF6, 700, 30}).u16s({0xFFFF, 42}).u16(99);  // one extra byte pair ignored
    auto t = tt::hmtx::parse_hmtx(b, 3, 5);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->metrics.size(), 3u);
    EXPECT_EQ(t->metrics[1], (tt::hmtx::LongHorMetric{600, -10}));
    EXPECT_EQ(t->left_side_bearings, (std::vector<std::int16_t>{-1, 42}));
    std::uint16_t adv = 0;
    std::int16_t lsb = 0;
    // Glyph 4 lies past the pairs, so it takes the last pair's advance and bearing 4 - 3 = 1 from
    // the bearing list; glyph 5 equals the glyph count and is refused.
    ASSERT_TRUE(t->metric(4, adv, lsb));
    EXPECT_EQ(adv, 700);  // the last pair's advance
    EXPECT_EQ(lsb, 42);
    EXPECT_FALSE(t->metric(5, adv, lsb));

    struct Case {
        std::size_t bytes;
        std::uint16_t n, g;
        const char* want;
    };
    // The size needed is 4 bytes per pair plus 2 per remaining glyph; the metric count must be at
    // least 1 and at most the glyph count, so 6 of 5 and 0 fail, while 4 of 4 needs exactly 16
    // bytes and no bearings.
    const Case cases[] = {
        {15, 3, 5, "Invalid TrueType font: hmtx table too short: need 16 bytes, have 15"},
        {16, 6, 5, "Invalid TrueType font: hmtx: num_hmetrics out of range"},
        {16, 0, 5, "Invalid TrueType font: hmtx: num_hmetrics out of range"},
        {16, 0, 0, "Invalid TrueType font: hmtx: num_hmetrics out of range"},
        {16, 3, 5, "(ok)"},
        {16, 4, 4, "(ok)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_of(tt::hmtx::parse_hmtx(b.first(c.bytes), c.n, c.g)), c.want) << c.n << "/" << c.g;
    }
}

TEST(Maxp, VersionsAndLimits) {
    // A version 1.0 table of 32 bytes: 6 bytes of version and glyph count, then 13 limit words,
    // with the function definition count passed in as the ninth.
    auto v1 = [](std::uint32_t function_defs) {
        Bytes b;
        b.u32(0x00010000).u16(300).u16(11).u16(12).u16(0).u16(0).u16(2).u16(13).u16(14).u16(function_defs);
        b.u16(16).u16(17).u16(0).u16(0).u16(18);
        return b;
    };
    auto t = tt::maxp::parse_maxp(v1(10));
    ASSERT_TRUE(t);
    // A function definition count of 10 comes back as 64, as does 0, while 64 and 100 are kept
    // unchanged.
    EXPECT_EQ(*t, (tt::maxp::MaxpTable{300, 11, 12, 13, 14, 64, 16, 17, 18}));
    EXPECT_EQ(tt::maxp::parse_maxp(v1(100))->max_function_defs, 100);
    EXPECT_EQ(tt::maxp::parse_maxp(v1(64))->max_function_defs, 64);
    EXPECT_EQ(tt::maxp::parse_maxp(v1(0))->max_function_defs, 64);
    EXPECT_EQ(display_of(tt::maxp::parse_maxp(v1(10).first(31))),
              "Invalid TrueType font: maxp version 1 table too short (need 32 bytes)");

    Bytes half;
    // Version 0.5 holds only the glyph count, six bytes in all; cut to five bytes it yields an
    // all-default table rather than an error.
    half.u32(0x00005000).u16(77);
    EXPECT_EQ(*tt::maxp::parse_maxp(half), (tt::maxp::MaxpTable{.num_glyphs = 77}));
    // Any version with a non-zero upper half is read as 1.0.
    Bytes odd = v1(70);
    // The upper half of the version is 2 here, yet the table is read with the 1.0 layout,
    // including its 32-byte length check.
    odd.put32(0, 0x00020000);
    EXPECT_EQ(tt::maxp::parse_maxp(odd)->max_stack_elements, 17);
    odd.put32(0, 0x00020000);
    EXPECT_EQ(display_of(tt::maxp::parse_maxp(odd.first(20))),
              "Invalid TrueType font: maxp version 1 table too short (need 32 bytes)");
    EXPECT_EQ(*tt::maxp::parse_maxp(half.first(5)), tt::maxp::MaxpTable{});
}

TEST(Os2, LaterFieldsFollowTheLengthNotTheVersion) {
    // Every 16-bit word holds its own index + 1, so each field shows where it was read.
    auto table = [](std::uint16_t version, std::size_t bytes) {
        Bytes b;
        b.u16(version);
        for (std::size_t i = 1; i < 50; ++i) b.u16(static_cast<std::uint32_t>(i + 1));
        b.v.resize(bytes);
        return b;
    };
    const auto full = table(5, 100);
    auto t = tt::os2::parse_os2(full);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->version, 5);
    EXPECT_EQ(t->x_avg_char_width, 2);
    EXPECT_EQ(t->s_family_class, 16);
    // PANOSE is read as bytes starting at word 16 (value 17), so its first byte is the high byte 0
    // and its second is 17.
    EXPECT_EQ(t->panose[0], 0);
    EXPECT_EQ(t->panose[1], 17);
    EXPECT_EQ(t->ul_unicode_range1, 0x00160017u);
    EXPECT_EQ(t->ach_vend_id, (std::array<std::uint8_t, 4>{0, 30, 0, 31}));
    EXPECT_EQ(t->fs_selection, 32);
    EXPECT_EQ(t->us_win_descent, 39);
    EXPECT_EQ(t->ul_code_page_range1, 0x00280029u);
    EXPECT_EQ(t->ul_code_page_range2, 0x002A002Bu);
    EXPECT_EQ(t->sx_height, 44);
    EXPECT_EQ(t->s_cap_height, 45);
    EXPECT_EQ(t->us_default_char, 46);
    EXPECT_EQ(t->us_break_char, 47);
    EXPECT_EQ(t->us_max_context, 48);
    EXPECT_EQ(t->us_lower_optical_point_size, 49);
    EXPECT_EQ(t->us_upper_optical_point_size, 50);

    // 96 bytes end just before the optical size words at offsets 96 and 98, and 90 bytes just
    // before the default character at offset 90, so those fields read 0.
    auto v4_96 = tt::os2::parse_os2(table(4, 96));
    EXPECT_EQ(v4_96->us_max_context, 48);
    EXPECT_EQ(v4_96->us_lower_optical_point_size, 0);
    EXPECT_EQ(v4_96->us_upper_optical_point_size, 0);
    auto v5_90 = tt::os2::parse_os2(table(5, 90));
    EXPECT_EQ(v5_90->s_cap_height, 45);
    EXPECT_EQ(v5_90->us_default_char, 0);
    // A version 0 table that is long keeps its later fields; a field cut in half is 0.
    auto v0_100 = tt::os2::parse_os2(table(0, 100));
    EXPECT_EQ(v0_100->us_upper_optical_point_size, 50);
    // 84 bytes hold the first code page range at offset 78 but only half of the second at 82; 78
    // bytes is the smallest table accepted.
    auto cut = tt::os2::parse_os2(table(1, 84));
    EXPECT_EQ(cut->ul_code_page_range1, 0x00280029u);
    EXPECT_EQ(cut->ul_code_page_range2, 0u);
    EXPECT_TRUE(tt::os2::parse_os2(table(1, 78)));
    EXPECT_FALSE(tt::os2::parse_os2(table(1, 77)));
}

TEST(MacGlyphNames, TheStandardOrder) {
    namespace mg = tt::mac_glyph_names;
    // Collecting the names into a set shows the 258 entries hold no duplicates; chosen indices are
    // then matched against their standard names.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < mg::kCount; ++i) seen.insert(mg::name(i));
    EXPECT_EQ(seen.size(), 258u);
    const std::pair<std::size_t, const char*> known[] = {
        {0, ".notdef"}, {1, ".null"}, {2, "nonmarkingreturn"}, {3, "space"}, {19, "zero"}, {36, "A"}, {68, "a"},
        {97, "asciitilde"}, {98, "Adieresis"}, {137, "germandbls"}, {172, "nonbreakingspace"}, {210, "apple"},
        {215, "dotlessi"}, {239, "minus"}, {257, "dcroat"},
    };
    for (const auto& [index, name] : known) EXPECT_EQ(mg::name(index), name) << index;
}

namespace {

Bytes post_header(std::uint32_t version) {
    Bytes b;
    // A 32-byte header: version, italic angle, underline position 0xFF9C (-100), thickness 50,
    // fixed pitch 1, and 16 zero bytes for the memory fields.
    b.u32(version).u32(0xFFF48000).u16(0xFF9C).u16(50).u32(1).zeros(16);
    return b;
}

}  // namespace

TEST(Post, Version2Names) {
    Bytes b = post_header(0x00020000);
    // Four glyphs: 0 and 36 name standard glyphs, while 258 and 259 select custom strings 0 and 1,
    // which follow as length-prefixed strings.
    b.u16(4).u16s({0, 36, 258, 259});
    b.u8(3).text("foo").u8(2).text("\xC3\x28");  // the second name is not UTF-8
    auto t = tt::post::parse_post(b);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->version, 0x00020000u);
    EXPECT_EQ(t->underline_position, -100);
    EXPECT_EQ(t->underline_thickness, 50);
    EXPECT_EQ(t->is_fixed_pitch, 1u);
    // The invalid sequence decodes to the replacement character U+FFFD followed by the '(' byte,
    // which is valid on its own.
    EXPECT_EQ(t->names, (std::vector<std::string>{"foo", "\xEF\xBF\xBD("}));
    EXPECT_EQ(t->glyph_name(1), "A");
    EXPECT_EQ(t->glyph_name(2), "foo");
    EXPECT_FALSE(t->glyph_name(4));

    // The table ends after the first name: the second is ".notdef".
    auto short_table = tt::post::parse_post(b.first(b.size() - 3));
    // Dropping 3 bytes removes the second string's length byte and both its bytes, so only that
    // name falls back; dropping 4 also cuts the last 'o' of foo.
    ASSERT_TRUE(short_table);
    EXPECT_EQ(short_table->names, (std::vector<std::string>{"foo", ".notdef"}));
    // A name running past the end is cut at the end.
    auto cut = tt::post::parse_post(b.first(b.size() - 4));
    EXPECT_EQ(cut->names, (std::vector<std::string>{"fo", ".notdef"}));

    // Only standard names: no strings read.
    Bytes std_only = post_header(0x00020000);
    // Indices 3 and 257 are both below 258, so the trailing string is never read and glyph 1 takes
    // the last standard name.
    std_only.u16(2).u16s({3, 257}).u8(3).text("bar");
    auto s = tt::post::parse_post(std_only);
    EXPECT_TRUE(s->names.empty());
    EXPECT_EQ(s->glyph_name(1), "dcroat");

    // An index array longer than the table, or no glyphs: both lists empty.
    Bytes over = post_header(0x00020000);
    // The count says 3 but only two indices follow, so the whole index list is dropped rather than
    // read in part.
    over.u16(3).u16s({1, 2});
    EXPECT_TRUE(tt::post::parse_post(over)->glyph_name_index.empty());
    Bytes none = post_header(0x00020000);
    none.u16(0);
    EXPECT_TRUE(tt::post::parse_post(none)->glyph_name_index.empty());
}

TEST(Post, Version25AndOthers) {
    Bytes b = post_header(0x00025000);
    // Version 2.5 stores one signed byte per glyph, added to the glyph id: 1+2=3, 2+127=129,
    // 3-2=1, while 0-1=-1 falls outside the standard set and becomes 0.
    b.u16(4).u8(0xFF).u8(2).u8(0x7F).u8(0xFE);  // -1, +2, +127, -2
    auto t = tt::post::parse_post(b);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->glyph_name_index, (std::vector<std::uint16_t>{0, 3, 129, 1}));
    EXPECT_TRUE(t->names.empty());

    // 386 is the largest glyph count kept here; with 387 the index list comes back empty.
    Bytes big = post_header(0x00025000);
    big.u16(387).zeros(387);
    EXPECT_TRUE(tt::post::parse_post(big)->glyph_name_index.empty());
    Bytes max = post_header(0x00025000);
    max.u16(386).zeros(386);
    EXPECT_EQ(tt::post::parse_post(max)->glyph_name_index.size(), 386u);
    // Index 257 + 127 would leave the standard set: replaced by 0.
    Bytes high = post_header(0x00025000);
    high.u16(200).zeros(199).u8(0x7F);
    EXPECT_EQ(tt::post::parse_post(high)->glyph_name_index.back(), 0);

    // For versions 1.0, 3.0 and 4.0 the words after the header are ignored and no name index is
    // built.
    for (std::uint32_t v : {0x00010000u, 0x00030000u, 0x00040000u}) {
        Bytes other = post_header(v);
        other.u16(2).u16s({1, 2});
        auto o = tt::post::parse_post(other);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->glyph_name_index.empty());
    }
    // 15 bytes fail, while 16 bytes of a version 2.0 table succeed even though its glyph count is
    // missing, keeping the header fields.
    EXPECT_FALSE(tt::post::parse_post(post_header(0x00030000).first(15)));
    auto header_only = tt::post::parse_post(post_header(0x00020000).first(16));
    ASSERT_TRUE(header_only);
    EXPECT_EQ(header_only->underline_thickness, 50);
}
