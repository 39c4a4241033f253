// PFR fonts: the header, logical directory and logical font checks, the
// physical font's characters and kerning, the error mapping, and the face.
#include "../font_bytes.hpp"

#include "lettrine/font/font_face.hpp"
#include "lettrine/pfr.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using lettrine::error::FontError;
using lettrine::font::Font;
using Kind = FontError::Kind;
using lettrine_test::Bytes;

// A physical font: flags g, characters (code, advance), optional extra items.
struct Physical {
    // 0x04 writes an advance for each character in place of one standard advance. 0x02 writes each
    // code in 16 bits in place of 8.
    std::uint8_t flags = 0x04 | 0x02;  // proportional, 16-bit codes
    // Written only when 0x04 is clear.
    std::int16_t standard_advance = 500;
    std::vector<std::pair<std::uint16_t, std::int16_t>> chars{{65, 600}, {66, 700}};
    // Written only when flags has 0x80, after a one-byte count.
    std::vector<Bytes> extra_items;  // each with its length and type bytes
    // Becomes the face's units_per_em (2048 in FaceOfAProportionalFont). The zero-resolution case
    // sets it to 0.
    std::uint16_t outline_resolution = 2048;

    Bytes build() const {
        Bytes b;
        // Read as signed 16-bit, 0xFF00 and 0xFE00 are -256 and -512. With 1800 and 1900 they
        // match the bounding box whose first and last values the face test checks.
        b.u16(0).u16(outline_resolution).u16(1000).u16(0xFF00).u16(0xFE00).u16(1800).u16(1900).u8(flags);
        if ((flags & 0x04) == 0) b.u16(static_cast<std::uint16_t>(standard_advance));
        if ((flags & 0x80) != 0) {
            b.u8(static_cast<std::uint32_t>(extra_items.size()));
            for (const auto& item : extra_items) b.append(item);
        }
        b.u24(2).zeros(2);        // auxiliary data
        b.u8(1).u16(10).zeros(6);  // one blue value, then fuzz, scale and stems
        b.u16(static_cast<std::uint32_t>(chars.size()));
        for (const auto& [code, advance] : chars) {
            if ((flags & 0x02) != 0) b.u16(code);
            else b.u8(code);
            if ((flags & 0x04) != 0) b.u16(static_cast<std::uint16_t>(advance));
            // Three descriptor bytes, plus one more for each of 0x10, 0x20 and 0x08. With the
            // default flags each character takes 2 + 2 + 3 = 7 bytes.
            b.zeros(3 + ((flags & 0x10) ? 1 : 0) + ((flags & 0x20) ? 1 : 0) + ((flags & 0x08) ? 1 : 0));
        }
        return b;
    }
};

// A file of `logical_count` logical fonts that all name one physical font.
Bytes pfr_file(const Physical& physical = {}, int logical_count = 1, bool high_size = false) {
    const Bytes phys = physical.build();
    Bytes b;
    // 4 + 2 + 1 + 1 + 2 + 48 = 58 header bytes. The 58 at offset 8 is the header size the reader
    // checks.
    b.text("PFR0").u16(4).u8(0x0D).u8(0x0A).u16(58).zeros(48);  // 58-byte header
    // Byte 41 set to 1 makes the reader expect one more size byte in each logical font, which then
    // takes 19 bytes instead of 18.
    b.v[41] = high_size ? 1 : 0;
    // Offset 12 holds the logical directory's position, just past the header.
    b.put16(12, 58);
    // The directory is a 2-byte count then 5 bytes per entry. With one logical font: 58 + 2 + 5 =
    // 65, and the physical font starts at 65 + 18 = 83.
    const std::uint32_t logical_at = 58 + 2 + 5 * static_cast<std::uint32_t>(logical_count);
    const std::uint32_t logical_size = high_size ? 19 : 18;
    const std::uint32_t physical_at = logical_at + logical_size;
    b.u16(static_cast<std::uint32_t>(logical_count));
    // Every entry points at the same logical font, so each face index below the count opens the
    // same physical font.
    for (int i = 0; i < logical_count; ++i) b.u16(logical_size).u24(logical_at);
    // 12 zero bytes, a zero flags byte at 65 + 12, the low 16 bits of the physical size at 65 +
    // 13, then its 24-bit offset.
    b.zeros(12).u8(0).u16(static_cast<std::uint32_t>(phys.size() & 0xFFFF)).u24(physical_at);
    // The bits above 16 go in the extra byte. The 65534-character test needs it, since 65534 * 7
    // bytes of characters passes 65535.
    if (high_size) b.u8(static_cast<std::uint32_t>(phys.size() >> 16));
    b.append(phys);
    return b;
}

lettrine::error::FontResult<Font> open_pfr(const Bytes& b, std::uint64_t face = 0) { return Font::memory_face(b, face, 12); }

TEST(Pfr, FaceOfAProportionalFont) {
    auto f = open_pfr(pfr_file());
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->kind, lettrine::font::FaceKind::Pfr);
    EXPECT_STREQ(f->font_format(), "PFR");
    EXPECT_EQ(f->family_name, "");
    EXPECT_EQ(f->style_name, "");
    ASSERT_TRUE(f->pfr);
    EXPECT_EQ(f->pfr->char_codes, (std::vector<std::uint16_t>{65, 66}));
    EXPECT_EQ(f->pfr->advances, (std::vector<std::int32_t>{600, 700}));
    EXPECT_EQ(f->pfr->bbox[0], -256);
    EXPECT_EQ(f->pfr->bbox[3], 1900);
    EXPECT_EQ(f->face_flags(), 0x11u);  // SCALABLE | HORIZONTAL
    const auto& fd = f->data();
    // One glyph more than the two characters, just as 65534 characters give 65535 glyphs below.
    EXPECT_EQ(fd.maxp.num_glyphs, 3);
    EXPECT_EQ(fd.head.units_per_em, 2048);
    // The larger of the two advances, 600 and 700.
    EXPECT_EQ(fd.hhea.advance_width_max, 700);
    EXPECT_EQ(fd.hmtx.metrics[0].advance_width, 700);
    EXPECT_EQ(f->size_metrics.y_ppem, 12);
    EXPECT_EQ(f->face_info().postscript_name, "PFR");
}

TEST(Pfr, FixedWidthVerticalAndKerning) {
    Physical p;
    p.flags = 0x80 | 0x01;  // extra items, vertical, 8-bit codes, not proportional
    p.standard_advance = 555;
    // Kerning with 8-bit codes and adjustments: base -10, pair value 200.
    p.extra_items.push_back(Bytes().u8(7).u8(4).u8(1).u16(0xFFF6).u8(0).u8('A').u8('V').u8(200));
    // The length byte counts only the bytes after the type byte: 2 here, 7 and 10 in the kerning
    // items.
    p.extra_items.push_back(Bytes().u8(2).u8(9).u16(0));  // another item, skipped
    // 16-bit codes and adjustments.
    p.extra_items.push_back(Bytes().u8(10).u8(4).u8(1).u16(5).u8(3).u16(0x100).u16(0x101).u16(0xFFFF));
    auto f = open_pfr(pfr_file(p));
    ASSERT_TRUE(f) << f.error().display();
    // Without 0x04, both characters take the standard advance.
    EXPECT_EQ(f->pfr->advances, (std::vector<std::int32_t>{555, 555}));
    // Each pair's value is its item's base plus its own adjustment: -10 + 200 = 190 and 5 + (-1) =
    // 4.
    EXPECT_EQ(f->pfr->kerning_pairs,
              (std::vector<lettrine::pfr::KerningPair>{{190, 'A', 'V'}, {4, 0x100, 0x101}}));
    // SCALABLE | FIXED_WIDTH | VERTICAL | KERNING
    EXPECT_EQ(f->face_flags(), 0x65u);
    EXPECT_EQ(f->data().hhea.advance_width_max, 555);
}

TEST(Pfr, TwoLogicalFontsAndTheHighSizeByte) {
    const Bytes two = pfr_file({}, 2);
    EXPECT_TRUE(open_pfr(two, 0));
    EXPECT_TRUE(open_pfr(two, 1));
    // Two logical fonts give indices 0 and 1 only.
    EXPECT_EQ(open_pfr(two, 2).error(), FontError(Kind::InvalidArgument, "PFR face index out of range"));
    EXPECT_TRUE(open_pfr(pfr_file({}, 1, true)));
}

struct PfrErrorCase {
    const char* name;
    std::function<Bytes()> file;
    FontError error;
};

FontError table(const char* m) { return FontError(Kind::InvalidFontTable, m); }

TEST(Pfr, EveryCheckReportsItsMessage) {
    // All four header faults share this single error: 57 bytes, version 5, CR in place of LF, and
    // a header size of 57.
    const FontError header(Kind::InvalidTrueTypeFont, "PFR stream operation: invalid PFR header");
    // Offsets in pfr_file(): logical directory at 58, logical font at 65,
    // physical font at 83.
    auto logical_flags = [](std::uint8_t f) {
        // Byte 65 + 12 is the logical font's flags. The chosen bits make the reader look for
        // optional fields that the fixed 18-byte logical font cannot hold in the right place.
        return [f] {
            Bytes b = pfr_file();
            b.v[65 + 12] = f;
            return b;
        };
    };
    auto physical = [](std::function<void(Physical&)> edit) {
        return [edit] {
            Physical p;
            edit(p);
            return pfr_file(p);
        };
    };
    // Cuts the physical font to `n` bytes, keeping the file consistent.
    auto physical_cut = [](std::size_t n, Physical p = {}) {
        // The physical font has a 15-byte header. The auxiliary size starts at 15, the blue count
        // at 20 and the character count at 29, and the first character has its code at 31, advance
        // at 33 and descriptor at 35. Each cut length below stops inside one of these fields. The
        // new length goes into the logical font's size field at 65 + 13, so the file still agrees
        // with itself.
        return [n, p] {
            Bytes b = pfr_file(p);
            b.v.resize(83 + n);
            b.put16(65 + 13, static_cast<std::uint32_t>(n));
            return b;
        };
    };
    // With 0x80 set, the extra-item count is byte 15, so cutting to 15 bytes drops it.
    Physical kern;
    kern.flags |= 0x80;
    const PfrErrorCase cases[] = {
        {"57 bytes", [] { return Bytes().text("PFR0").u16(0).u8(0x0D).u8(0x0A).u16(58).zeros(47); }, header},
        {"version 5", [] { Bytes b = pfr_file(); b.put16(4, 5); return b; }, header},
        {"bad line end", [] { Bytes b = pfr_file(); b.v[7] = 0x0D; return b; }, header},
        {"header size 57", [] { Bytes b = pfr_file(); b.put16(8, 57); return b; }, header},
        {"directory past the end", [] { Bytes b = pfr_file(); b.put16(12, static_cast<std::uint32_t>(b.size() - 1)); return b; },
         table("truncated PFR logical directory")},
        {"entry past the end",
         [] {
             Bytes b = pfr_file();
             // The directory is moved to two bytes before the end and given a count of 1, so its
             // 5-byte entry cannot fit.
             const auto at = static_cast<std::uint32_t>(b.size() - 2);
             b.put16(12, at);
             b.put16(at, 1);
             return b;
         },
         table("truncated PFR logical directory entry")},
        {"logical font outside", [] { Bytes b = pfr_file(); b.put16(60, 0xFFFF); return b; },
         table("PFR logical font outside stream")},
        {"logical font of 17 bytes", [] { Bytes b = pfr_file(); b.put16(60, 17); return b; },
         table("truncated PFR logical font")},
        {"extra items without a count", logical_flags(0x40 | 0x04 | 0x08), table("missing PFR extra-item count")},
        {"extra item outside", logical_flags(0x40 | 0x10), table("PFR extra item outside table")},
        {"stroke fields leave no size", logical_flags(0x04 | 0x10 | 0x20), table("truncated PFR physical font size")},
        {"no room for the offset", logical_flags(0x10), table("invalid PFR physical font offset")},
        {"high size byte missing", [] { Bytes b = pfr_file(); b.v[41] = 1; return b; },
         table("truncated high PFR physical font size")},
        {"physical font outside", [] { Bytes b = pfr_file(); b.put16(65 + 13, 0xFFFF); return b; },
         table("PFR physical font outside stream")},
        {"physical font of 14 bytes", physical_cut(14), table("truncated PFR physical font")},
        {"zero resolution", physical([](Physical& p) { p.outline_resolution = 0; }), table("invalid zero PFR resolution")},
        {"no standard advance", physical_cut(16, [] { Physical p; p.flags = 0; return p; }()),
         table("missing PFR standard advance")},
        {"no extra-item count", physical_cut(15, kern), table("missing PFR physical extra-item count")},
        {"extra item header cut", physical_cut(17, [] { Physical p; p.flags |= 0x80; p.extra_items.push_back(Bytes().u8(0)); return p; }()),
         table("truncated PFR physical extra item")},
        {"extra item outside", physical([](Physical& p) { p.flags |= 0x80; p.extra_items.push_back(Bytes().u8(200).u8(1)); }),
         table("PFR extra item outside physical font")},
        {"short kerning item", physical([](Physical& p) { p.flags |= 0x80; p.extra_items.push_back(Bytes().u8(3).u8(4).zeros(3)); }),
         table("truncated PFR kerning item")},
        {"kerning pair codes cut", physical([](Physical& p) { p.flags |= 0x80; p.extra_items.push_back(Bytes().u8(5).u8(4).u8(1).u16(0).u8(1).u8('A')); }),
         table("truncated PFR kerning pair")},
        {"kerning adjustment cut", physical([](Physical& p) { p.flags |= 0x80; p.extra_items.push_back(Bytes().u8(7).u8(4).u8(1).u16(0).u8(2).u8('A').u8('B').u8(1)); }),
         table("truncated PFR kerning adjustment")},
        {"no auxiliary size", physical_cut(17), table("missing PFR auxiliary data size")},
        {"no blue count", physical_cut(20), table("missing PFR blue-value count")},
        {"no character count", physical_cut(29), table("missing PFR character count")},
        {"no characters", physical([](Physical& p) { p.chars.clear(); }), table("PFR physical font has no characters")},
        {"code cut", physical_cut(32), table("truncated PFR character code")},
        {"advance cut", physical_cut(34), table("truncated PFR character advance")},
        {"descriptor cut", physical_cut(36), table("truncated PFR character descriptor")},
    };
    for (const auto& c : cases) {
        // Each case must fail with exactly its error, kind and message alike.
        auto f = open_pfr(c.file());
        ASSERT_FALSE(f) << c.name;
        EXPECT_EQ(f.error(), c.error) << c.name << ": " << f.error().display();
    }
}

TEST(Pfr, SixtyFiveThousandFiveHundredThirtyFiveCharactersAreTooMany) {
    Physical p;
    // 65535 characters would need 65536 glyphs once glyph 0 is added. The high size byte is needed
    // because 65535 * 7 bytes pass 16 bits.
    p.chars.assign(65535, {1, 100});
    EXPECT_EQ(open_pfr(pfr_file(p, 1, true)).error(), FontError(Kind::InvalidTrueTypeFont, "too many PFR glyphs"));
    p.chars.resize(65534);
    auto f = open_pfr(pfr_file(p, 1, true));
    ASSERT_TRUE(f) << f.error().display();
    // 65534 characters give the largest count allowed, 65535.
    EXPECT_EQ(f->data().maxp.num_glyphs, 65535);
}

}  // namespace
