/*
 * Tests the CFF and CFF2 readers one part at a time: INDEX parsing and its failures, DICT number
 * forms, Top DICT operators, whole tables, CID charsets, the Private DICT's initialRandomSeed, the
 * CFF2 header and global subroutines, and the standard strings. The helpers cid_font, with_private
 * and cff2_table build a complete table around the one part under test, using the fixture
 * builders. Most failure cases compare both the kind and the message of the FontError, and the
 * kinds differ from case to case.
 */
#include "cff_fixtures.hpp"

#include "lettrine/tt/cff.hpp"
#include "lettrine/tt/cff_strings.hpp"
#include "tests/lettrine/tt/result_text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using namespace lettrine::tt::cff;
using lettrine_test::Bytes;
using lettrine_test::cff_index;
using lettrine_test::cff_table;
using lettrine_test::CffParts;
using lettrine_test::Cs;
using lettrine_test::dict_int;

using lettrine_test::message_of;

TEST(CffIndex, EntriesAndNextPosition) {
    // Offsets 1, 1, 4: an empty entry, then three bytes.
    const Bytes b = Bytes().u8(0xEE).u16(2).u8(1).u8(1).u8(1).u8(4).u8('a').u8('b').u8('c').u8(0xFF);
    auto idx = read_index(b, 1);
    ASSERT_TRUE(idx) << message_of(idx);
    ASSERT_EQ(idx->entries.size(), 2u);
    EXPECT_TRUE(idx->entries[0].empty());
    EXPECT_EQ(std::string(idx->entries[1].begin(), idx->entries[1].end()), "abc");
    // The next position is 1 + 2 count bytes + 1 offSize byte + 3 offsets + 3 data bytes = 10.
    EXPECT_EQ(idx->next, 10u);
    // The first offset need not be 1.
    const Bytes shifted_bytes = Bytes().u16(1).u8(1).u8(2).u8(3).u8('x').u8('y');
    // Offsets 2 and 3 start the single entry at the second data byte, so it holds just 'y'.
    auto shifted = read_index(shifted_bytes, 0);
    ASSERT_TRUE(shifted) << message_of(shifted);
    EXPECT_EQ(shifted->entries[0][0], 'y');
    // An empty INDEX has no offSize byte.
    EXPECT_EQ(read_index(Bytes().u16(0), 0)->next, 2u);
    EXPECT_EQ(read_cff2_index(Bytes().u32(0), 0)->next, 4u);
}

TEST(CffIndex, Failures) {
    struct Case {
        Bytes bytes;
        bool cff2;
        FontError error;
    };
    // Cases in order: a truncated count, a missing offSize, offSize 5 outside 1 to 4, truncated
    // offsets, a first offset of 0, falling offsets, and an end offset past the data. Then come
    // the CFF2 forms.
    const std::vector<Case> cases{
        {Bytes().u8(0), false, FontError(Kind::InvalidTrueTypeFont, "CFF: INDEX count overflow")},
        {Bytes().u16(1), false, FontError(Kind::InvalidTrueTypeFont, "CFF: INDEX offSize missing")},
        {Bytes().u16(1).u8(5), false, FontError(Kind::InvalidFontTable, "CFF: invalid INDEX offSize")},
        {Bytes().u16(1).u8(2).u16(1), false, FontError(Kind::InvalidFontTable, "CFF: INDEX offset overflow")},
        {Bytes().u16(1).u8(1).u8(0).u8(1), false, FontError(Kind::InvalidTrueTypeFont, "CFF: INDEX offset underflow")},
        {Bytes().u16(1).u8(1).u8(2).u8(1), false,
         FontError(Kind::InvalidTrueTypeFont, "CFF: INDEX offsets out of order")},
        {Bytes().u16(1).u8(1).u8(1).u8(9).u8(0), false,
         FontError(Kind::InvalidTrueTypeFont, "CFF: INDEX object overflow")},
        {Bytes().u16(1), true, FontError(Kind::InvalidFontTable, "CFF2: INDEX count overflow")},
        {Bytes().u32(1).u8(1).u8(2).u8(1), true, FontError(Kind::InvalidFontTable, "CFF2: INDEX offsets out of order")},
        // Nine bytes claiming four billion entries: refused before any
        // offset array is allocated.
        {Bytes().u32(0xFFFFFFFF).u8(4).u32(1), true, FontError(Kind::InvalidFontTable, "CFF2: INDEX offset overflow")},
    };
    for (const auto& c : cases) {
        // The same bytes are read as a CFF INDEX or a CFF2 INDEX as the case says.
        auto r = c.cff2 ? read_cff2_index(c.bytes, 0) : read_index(c.bytes, 0);
        ASSERT_FALSE(r) << c.error.display();
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(CffDict, Numbers) {
    struct Case {
        Bytes bytes;
        std::int32_t integer;
        std::int32_t fixed;
        std::uint64_t next;
    };
    // 139 is 0 and 27 is -112. 247 0 gives 108, and 254 255 gives -(3 × 256) - 255 - 108 = -1131.
    // The fixed column saturates at ±2147483647, for example -32768 and 32768. 255 carries a 16.16
    // value directly, and 1.5 has integer part 1.
    const std::vector<Case> cases{
        {Bytes().u8(139), 0, 0, 1},
        {Bytes().u8(27), -112, -112 * 65536, 1},
        {Bytes().u8(247).u8(0), 108, 108 * 65536, 2},
        {Bytes().u8(254).u8(255), -1131, -1131 * 65536, 2},
        {Bytes().u8(28).u8(0x80).u8(0), -32768, -2147483647, 3},
        {Bytes().u8(28).u8(0x7F).u8(0xFF), 32767, 32767 * 65536, 3},
        {Bytes().u8(29).u32(0x8000), 32768, 2147483647, 5},
        {Bytes().u8(29).u32(static_cast<std::uint32_t>(-32767)), -32767, -32767 * 65536, 5},
        {Bytes().u8(29).u32(static_cast<std::uint32_t>(-40000)), -40000, -2147483647, 5},
        {Bytes().u8(255).u32(0x18000), 1, 0x18000, 5},
        {Bytes().u8(30).u8(0xE2).u8(0xA2).u8(0x5F), -3, -147456, 4},
        {Bytes().u8(30).u8(0x1C).u8(0x3F), 0, 66, 3},
        {Bytes().u8(30).u8(0x5F), 5, 5 * 65536, 2},
        {Bytes().u8(30).u8(0xFF), 0, 0, 2},                       // empty text counts as 0
        {Bytes().u8(30).u8(0xAA).u8(0xFF), 0, 0, 3},              // ".." is not a number
        {Bytes().u8(30).u8(0x1B).u8(0x9F), 32767, 2147483647, 3},  // 1E9 saturates
        {Bytes().u8(30).u8(0x12), 0, 0, 2},                       // no end nibble
    };
    for (const auto& c : cases) {
        auto n = read_dict_number(c.bytes, 0);
        ASSERT_TRUE(n) << message_of(n);
        EXPECT_EQ(std::tuple(n->integer, n->fixed, n->next), std::tuple(c.integer, c.fixed, c.next))
            << int(c.bytes.v[0]);
    }
    // Empty input; 22 and 31, which start no number; 248 and 252 without their second byte; then
    // shortint, longint and fixed operands cut short.
    const std::vector<std::pair<Bytes, FontError>> bad{
        {Bytes(), FontError(Kind::InvalidTrueTypeFont, "CFF: dict number overflow")},
        {Bytes().u8(22), FontError(Kind::InvalidFontTable, "CFF: invalid DICT number")},
        {Bytes().u8(31), FontError(Kind::InvalidFontTable, "CFF: invalid DICT number")},
        {Bytes().u8(248), FontError(Kind::InvalidFontTable, "CFF: positive number overflow")},
        {Bytes().u8(252), FontError(Kind::InvalidFontTable, "CFF: negative number overflow")},
        {Bytes().u8(28).u8(1), FontError(Kind::InvalidTrueTypeFont, "CFF: shortint overflow")},
        {Bytes().u8(29).u16(1), FontError(Kind::InvalidTrueTypeFont, "CFF: longint overflow")},
        {Bytes().u8(255).u16(1), FontError(Kind::InvalidTrueTypeFont, "CFF: fixed number overflow")},
    };
    for (const auto& [bytes, error] : bad) EXPECT_EQ(read_dict_number(bytes, 0).error(), error);
}

TEST(CffDict, TopDictOperators) {
    Bytes d;
    // 139 + 5 pushes 5 for operator 0, the version SID.
    d.u8(139 + 5).u8(0);                                    // version SID 5
    // 70000 does not fit a 16-bit SID, so FullName stays absent.
    dict_int(d, 70000).u8(2);                               // FullName out of range: absent
    d.u8(139 + 1).u8(12).u8(1);                             // isFixedPitch
    d.u8(30).u8(0xE2).u8(0xA2).u8(0x5F).u8(12).u8(2);       // ItalicAngle -2.25
    dict_int(d, -40000).u8(12).u8(3);                       // saturated
    dict_int(d, 70000).u8(12).u8(4);                        // clamped
    dict_int(d, 400).u8(15);                                // charset
    dict_int(d, 391).u8(139 + 1).u8(139 + 2).u8(12).u8(30);  // ROS
    auto t = parse_top_dict(d);
    ASSERT_TRUE(t) << message_of(t);
    EXPECT_EQ(t->version, std::optional<std::uint16_t>(5));
    EXPECT_FALSE(t->full_name);
    EXPECT_TRUE(t->is_fixed_pitch);
    EXPECT_EQ(t->italic_angle, -147456);
    // -40000 saturates to -32768, and 70000 is clamped to 65535.
    EXPECT_EQ(t->underline_position, -32768);
    EXPECT_EQ(t->underline_thickness, 65535);
    EXPECT_EQ(t->charset_offset, std::optional<std::uint32_t>(400));
    EXPECT_TRUE(t->ros);
    // ROS takes registry SID 391, ordering 1 and supplement 2.
    EXPECT_EQ(t->registry, std::optional<std::uint16_t>(391));
    EXPECT_EQ(t->ordering, std::optional<std::uint16_t>(1));
    EXPECT_EQ(t->supplement, 2);
    EXPECT_TRUE(t->has_content);

    auto empty = parse_top_dict({});
    ASSERT_TRUE(empty);
    // The defaults are -100 and 50 when the dict never sets them.
    EXPECT_EQ(empty->underline_position, -100);
    EXPECT_EQ(empty->underline_thickness, 50);
    EXPECT_FALSE(empty->has_content);
    // CharStrings and charset do not count as content; ignored operators
    // with operands do.
    EXPECT_FALSE(parse_top_dict(Bytes().u8(139).u8(17).u8(139).u8(15))->has_content);
    // Operator 13 with an operand counts as content; on its own, with no operand, it does not.
    EXPECT_TRUE(parse_top_dict(Bytes().u8(139).u8(13))->has_content);
    EXPECT_FALSE(parse_top_dict(Bytes().u8(13))->has_content);

    // The cases are: an escape byte with no second byte; charset or CharStrings with no operand;
    // Private with one operand; a size or an offset of -1; and ROS with two operands.
    const std::vector<std::pair<Bytes, FontError>> bad{
        {Bytes().u8(12), FontError(Kind::InvalidArgument, "CFF: escaped dict op overflow")},
        {Bytes().u8(15), FontError(Kind::InvalidArgument, "CFF: charset operand missing")},
        {Bytes().u8(17), FontError(Kind::InvalidArgument, "CFF: CharStrings operand missing")},
        {Bytes().u8(139).u8(18), FontError(Kind::CffDictStackUnderflow)},
        {Bytes().u8(138).u8(139).u8(18), FontError(Kind::InvalidFileFormat, "CFF: Private size is negative")},
        {Bytes().u8(139).u8(138).u8(18), FontError(Kind::InvalidFileFormat, "CFF: Private offset is negative")},
        {Bytes().u8(139).u8(139).u8(12).u8(30), FontError(Kind::InvalidArgument, "CFF: ROS operands missing")},
    };
    for (const auto& [bytes, error] : bad) EXPECT_EQ(parse_top_dict(bytes).error(), error);
}

TEST(CffTable, ParsesAndCopiesCharstrings) {
    CffParts p;
    p.charstrings = {Cs().op(14).b, Cs().ns({10, 20}).op(21).op(14).b};
    p.gsubrs = {Cs().op(11).b};
    p.strings = {Bytes().text("Example"), Bytes().u8(0xFF)};
    p.top = [](Bytes& d, std::uint32_t) {
        dict_int(d, 391).u8(3);  // FamilyName: String INDEX entry 0
        d.u8(139).u8(24);        // not an operator outside CFF2: refused below
        dict_int(d, 392).u8(4);  // Weight: invalid UTF-8, no text
        dict_int(d, 388).u8(0);  // version: standard string "Regular"
    };
    // In a CFF Top DICT byte 24 is taken as the start of a number and fails, so the whole table is
    // refused.
    EXPECT_EQ(parse_cff(cff_table(p)).error(), FontError(Kind::InvalidFontTable, "CFF: invalid DICT number"));
    p.top = [](Bytes& d, std::uint32_t) {
        dict_int(d, 391).u8(3);
        dict_int(d, 392).u8(4);
        dict_int(d, 388).u8(0);
    };
    auto t = parse_cff(cff_table(p));
    ASSERT_TRUE(t) << message_of(t);
    EXPECT_EQ(t->charstrings.size(), 2u);
    EXPECT_EQ(t->global_subrs.size(), 1u);
    // SID 391 is the first custom string. 392 holds the invalid byte 0xFF and yields no text, and
    // 388 is a standard string.
    EXPECT_EQ(t->font_info.family_name, std::optional<std::string>("Example"));
    EXPECT_FALSE(t->font_info.weight);
    EXPECT_EQ(t->font_info.version, std::optional<std::string>("Regular"));
    EXPECT_FALSE(t->cid);
    // With no Private DICT the seed is 0.
    EXPECT_EQ(t->initial_random_seed, 0u);
}

TEST(CffTable, AbsentHeaderDictOrCharstrings) {
    // The 3 bytes fall short of the 4-byte CFF header, and the 4 bytes below fall short of CFF2's
    // 5.
    EXPECT_EQ(parse_cff(Bytes().u8(1).u8(0).u8(4)).error(), FontError(Kind::InvalidFontTable, "CFF: header too short"));
    EXPECT_EQ(parse_cff2(Bytes().u8(2).u8(0).u8(5).u8(0)).error(),
              FontError(Kind::InvalidFontTable, "CFF2: header too short"));
    CffParts no_offset;
    no_offset.with_charstrings = false;
    no_offset.top = [](Bytes& d, std::uint32_t) { d.u8(138).u8(17); };  // -1: absent
    EXPECT_EQ(parse_cff(cff_table(no_offset)).error(),
              FontError(Kind::InvalidArgument, "CFF: missing CharStrings offset"));
    // With another entry in the dict, the same missing offset is reported with kind
    // InvalidFontTable.
    no_offset.top = [](Bytes& d, std::uint32_t) { d.u8(138).u8(17).u8(139).u8(1); };
    EXPECT_EQ(parse_cff(cff_table(no_offset)).error(),
              FontError(Kind::InvalidFontTable, "CFF: missing CharStrings offset"));
    // No Top DICT at all.
    Bytes none;
    // The Top DICT INDEX is empty.
    none.u8(1).u8(0).u8(4).u8(4).append(cff_index({Bytes().text("x")})).append(cff_index({}));
    EXPECT_EQ(parse_cff(none).error(), FontError(Kind::InvalidTrueTypeFont, "CFF: missing Top DICT"));
}

// A CID-keyed table with `glyphs` charstrings and the given charset bytes.
lettrine::error::FontResult<CffTable> cid_font(std::size_t glyphs, const Bytes& charset, bool with_charset = true) {
    CffParts p;
    p.charstrings.assign(glyphs, Cs().op(14).b);
    p.tail = charset;
    p.top = [with_charset](Bytes& d, std::uint32_t tail_at) {
        dict_int(d, 10).u8(139 + 11).u8(139).u8(12).u8(30);  // ROS: standard strings 10 and 11, supplement 0
        // The charset operand points at the tail, where `charset` is written.
        if (with_charset) dict_int(d, static_cast<std::int32_t>(tail_at)).u8(15);
    };
    return parse_cff(cff_table(p));
}

TEST(CffCharset, GlyphToCidMaps) {
    // Glyph 0 is always CID 0 and is not in the charset. Format 1 with first 10 and nLeft 9 gives
    // glyphs 1 to 4 the CIDs 10 to 13, and the rest of the range is unused.
    auto f1 = cid_font(5, Bytes().u8(1).u16(10).u8(9));
    ASSERT_TRUE(f1) << message_of(f1);
    ASSERT_TRUE(f1->cid);
    EXPECT_EQ(f1->cid->glyph_to_cid, (std::vector<std::uint16_t>{0, 10, 11, 12, 13}));
    // Registry SID 10 is a standard string.
    EXPECT_EQ(f1->cid->registry, std::optional<std::string>("parenright"));
    // Format 0 lists one CID per glyph after glyph 0.
    auto f0 = cid_font(3, Bytes().u8(0).u16(7).u16(3));
    ASSERT_TRUE(f0) << message_of(f0);
    EXPECT_EQ(f0->cid->glyph_to_cid, (std::vector<std::uint16_t>{0, 7, 3}));
    // Format 2 has a 16-bit nLeft: (100, 0) covers one glyph and (200, 5) covers the remaining
    // two.
    auto f2 = cid_font(4, Bytes().u8(2).u16(100).u16(0).u16(200).u16(5));
    ASSERT_TRUE(f2) << message_of(f2);
    EXPECT_EQ(f2->cid->glyph_to_cid, (std::vector<std::uint16_t>{0, 100, 200, 201}));
    // One glyph: the charset is never read.
    auto one = cid_font(1, Bytes(), false);
    ASSERT_TRUE(one) << message_of(one);
    EXPECT_EQ(one->cid->glyph_to_cid, std::vector<std::uint16_t>{0});

    // The cases are: three glyphs with no charset offset, an empty charset, format 3, a format 0
    // list one CID short, and a format 1 range cut short.
    EXPECT_EQ(cid_font(3, Bytes(), false).error(), FontError(Kind::InvalidFileFormat, "CFF: CID charset missing"));
    EXPECT_EQ(cid_font(3, Bytes()).error(), FontError(Kind::InvalidFontTable, "CFF: charset format missing"));
    EXPECT_EQ(cid_font(3, Bytes().u8(3)).error(), FontError(Kind::InvalidFileFormat, "CFF: unsupported charset format"));
    EXPECT_EQ(cid_font(3, Bytes().u8(0).u16(1)).error(),
              FontError(Kind::InvalidFontTable, "CFF: charset format 0 CID overflow"));
    EXPECT_EQ(cid_font(3, Bytes().u8(1).u8(0)).error(),
              FontError(Kind::InvalidFontTable, "CFF: charset format 1 first CID overflow"));
    // Here the format 1 range lacks its nLeft byte.
    EXPECT_EQ(cid_font(3, Bytes().u8(1).u16(4)).error(),
              FontError(Kind::UnknownFileFormat, "CFF: charset format 1 range overflow"));
    EXPECT_EQ(cid_font(3, Bytes().u8(2).u16(4).u8(0)).error(),
              FontError(Kind::InvalidFontTable, "CFF: charset format 2 range overflow"));
    // 65534 + 5 runs past the 16-bit CID range.
    EXPECT_EQ(cid_font(4, Bytes().u8(2).u16(65534).u16(5)).error(),
              FontError(Kind::InvalidFontTable, "CFF: charset CID range overflow"));
}

// A table whose Private DICT is `priv` (absent when empty).
lettrine::error::FontResult<CffTable> with_private(const Bytes& priv) {
    CffParts p;
    p.charstrings = {Cs().op(14).b};
    p.tail = priv;
    const auto size = static_cast<std::int32_t>(priv.size());
    p.top = [size](Bytes& d, std::uint32_t tail_at) {
        // Private takes the size first and then the offset of the tail.
        if (size > 0) dict_int(dict_int(d, size), static_cast<std::int32_t>(tail_at)).u8(18);
    };
    return parse_cff(cff_table(p));
}

TEST(CffPrivate, InitialRandomSeed) {
    EXPECT_EQ(with_private(Bytes())->initial_random_seed, 0u);
    // A Private DICT without 12 19 gives 987654321, while no Private DICT at all gives 0.
    EXPECT_EQ(with_private(Bytes().u8(139 + 10).u8(10))->initial_random_seed, 987654321u);
    auto seven = with_private(Bytes().u8(139 - 7).u8(12).u8(19));
    ASSERT_TRUE(seven) << message_of(seven);
    EXPECT_EQ(seven->initial_random_seed, 7u);
    EXPECT_EQ(seven->random->value, 7u);
    // An explicit seed of 0 gives the same 987654321.
    EXPECT_EQ(with_private(Bytes().u8(139).u8(12).u8(19))->initial_random_seed, 987654321u);
    // A longint with the top bit set comes back as the unsigned 2147483648.
    EXPECT_EQ(with_private(Bytes().u8(29).u32(0x80000000).u8(12).u8(19))->initial_random_seed, 2147483648u);
    // The last 12 19 wins; byte 255 is an operator here.
    EXPECT_EQ(with_private(Bytes().u8(140).u8(12).u8(19).u8(255).u8(143).u8(12).u8(19))->initial_random_seed, 4u);
    // The operator arrives with no operand.
    EXPECT_EQ(with_private(Bytes().u8(12).u8(19)).error(),
              FontError(Kind::InvalidArgument, "CFF: initialRandomSeed operand missing"));
    // Byte 12 ends the dict with no second byte.
    EXPECT_EQ(with_private(Bytes().u8(139).u8(12)).error(),
              FontError(Kind::InvalidArgument, "CFF: Private escaped op overflow"));
    // The pair 10 and 5 reaches byte 15, past the 12 bytes given, in either order.
    TopDict top;
    top.private_dict = std::pair<std::uint32_t, std::uint32_t>(10, 5);
    EXPECT_EQ(parse_cff_private_random_seed(Bytes().zeros(12), top).error(),
              FontError(Kind::InvalidFontTable, "CFF: Private dictionary out of range"));
}

Bytes cff2_table(const Bytes& gsubr_index, const std::vector<Bytes>& charstrings) {
    Bytes top;
    // The CharStrings offset starts as 0 and is patched once the position is known.
    dict_int(top, 0).u8(17);
    dict_int(top, 0).u8(24);  // vstore, as nearly every CFF2 table has
    Bytes b;
    // The header is major 2, minor 0, size 5 and the Top DICT length.
    b.u8(2).u8(0).u8(5).u16(static_cast<std::uint32_t>(top.size()));
    const std::size_t top_at = b.size();
    b.append(top).append(gsubr_index);
    const auto cs_at = static_cast<std::uint32_t>(b.size());
    // top_at + 1 skips the 29 prefix to the 4-byte operand of the first dict_int.
    b.put32(top_at + 1, cs_at);
    b.append(cff_index(charstrings, true));
    return b;
}

TEST(Cff2Table, HeaderAndGlobalSubrs) {
    auto ok = parse_cff2(cff2_table(cff_index({Bytes().u8(11)}, true), {Cs().ns({1, 2}).op(21).b}));
    ASSERT_TRUE(ok) << message_of(ok);
    EXPECT_EQ(ok->charstrings.size(), 1u);
    // A CFF2 table's random state starts at 0.
    EXPECT_EQ(ok->random->value, 0u);
    auto disordered = parse_cff2(cff2_table(Bytes().u32(1).u8(1).u8(2).u8(1), {Cs().op(14).b}));
    // Offsets 2 then 1 fall; inside a whole CFF2 table the kind is UnknownFileFormat.
    EXPECT_EQ(disordered.error(), FontError(Kind::UnknownFileFormat, "CFF2: INDEX offsets out of order"));
    // offSize 9 is outside 1 to 4.
    auto bad_offsize = parse_cff2(cff2_table(Bytes().u32(1).u8(9), {Cs().op(14).b}));
    EXPECT_EQ(bad_offsize.error(), FontError(Kind::InvalidFontTable, "CFF2: invalid INDEX offSize"));
    Bytes v3 = cff2_table(cff_index({}, true), {});
    // Major version 3 is refused.
    v3.v[0] = 3;
    EXPECT_EQ(parse_cff2(v3).error(), FontError(Kind::UnknownFileFormat, "CFF2: unsupported major version"));
    Bytes small_header = cff2_table(cff_index({}, true), {});
    // A header size of 4 is below the 5 bytes the fields fill.
    small_header.v[2] = 4;
    EXPECT_EQ(parse_cff2(small_header).error(), FontError(Kind::UnknownFileFormat, "CFF2: invalid header size"));
    Bytes truncated = cff2_table(cff_index({}, true), {});
    // A Top DICT length of 0x7000 runs far past the table.
    truncated.put16(3, 0x7000);
    EXPECT_EQ(parse_cff2(truncated).error(), FontError(Kind::UnknownFileFormat, "CFF2: Top DICT truncated"));
}

TEST(CffStrings, StandardStrings) {
    std::set<std::string_view> seen;
    // Every SID below kStandardStringCount has a non-empty name.
    for (std::uint32_t sid = 0; sid < kStandardStringCount; ++sid) {
        auto s = standard_string(sid);
        ASSERT_TRUE(s) << sid;
        EXPECT_FALSE(s->empty());
        seen.insert(*s);
    }
    // 391 distinct names show no two SIDs share a string.
    EXPECT_EQ(seen.size(), 391u);  // no duplicates
    // 391 is the first SID past the standard strings.
    EXPECT_FALSE(standard_string(391));
    EXPECT_EQ(*standard_string(0), ".notdef");
    EXPECT_EQ(*standard_string(34), "A");
    EXPECT_EQ(*standard_string(149), "germandbls");
    EXPECT_EQ(*standard_string(379), "001.000");
    EXPECT_EQ(*standard_string(390), "Semibold");
    // With no custom strings, neither 65535 nor 391 names anything.
    EXPECT_FALSE(sid_string(65535, {}));
    EXPECT_FALSE(sid_string(391, {}));
}

}  // namespace
