// Windows FNT fonts: the header checks in order, the made-up tables, the
// face flags and the only size such a face accepts.
#include "bitmap_fixtures.hpp"

#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using lettrine::error::FontError;
using lettrine::font::Font;
using Kind = FontError::Kind;
using namespace lettrine_test;
using ByteVec = std::vector<std::uint8_t>;

lettrine::error::FontResult<Font> open_fnt(const ByteVec& b, std::uint64_t face = 0, float size = 13) {
    return Font::memory_face(b, face, size);
}

struct FntErrorCase {
    const char* name;
    std::function<ByteVec()> file;
    std::uint64_t face;
    FontError error;
};

ByteVec with16(ByteVec b, std::size_t at, std::uint32_t v) {
    Sink s{std::move(b)};
    s.put16le(at, v);
    return s.v;
}
ByteVec with32(ByteVec b, std::size_t at, std::uint32_t v) {
    Sink s{std::move(b)};
    s.put32le(at, v);
    return s.v;
}

TEST(WinFnt, HeaderChecksInOrder) {
    const FontError short_header(Kind::InvalidTrueTypeFont, "Windows FNT header too short");
    const FontError bad_size(Kind::UnknownFileFormat, "invalid Windows FNT file size");
    const FontError metadata(Kind::InvalidTrueTypeFont, "invalid Windows FNT face metadata");
    const FntErrorCase cases[] = {
        // The face index is refused before the data is looked at.
        {"face index 1", [] { return ByteVec{0, 2}; }, 1,
         FontError(Kind::InvalidTrueTypeFont, "face index 1 out of range for 1 face(s)")},
        {"117 bytes", [] { ByteVec b = fnt_file(); b.resize(117); return b; }, 0, short_header},
        {"118-byte version 3", [] { ByteVec b = fnt_file(3); b.resize(118); return b; }, 0,
         FontError(Kind::InvalidTrueTypeFont, "Windows FNT v3 header too short")},
        {"147-byte version 3", [] { ByteVec b = fnt_file(3); b.resize(147); return b; }, 0,
         FontError(Kind::InvalidTrueTypeFont, "Windows FNT v3 header too short")},
        {"size beyond the data", [] { ByteVec b = fnt_file(); return with32(b, 2, static_cast<std::uint32_t>(b.size() + 1)); },
         0, bad_size},
        {"size below the v2 header", [] { return with32(fnt_file(), 2, 117); }, 0, bad_size},
        {"size below the v3 header", [] { return with32(fnt_file(3), 2, 147); }, 0, bad_size},
        {"vector font", [] { return with16(fnt_file(), 66, 1); }, 0,
         FontError(Kind::UnknownFileFormat, "Windows FNT vector fonts are unsupported")},
        {"last char below first", [] { ByteVec b = fnt_file(); b[96] = 31; return b; }, 0, metadata},
        {"pixel height 0", [] { return with16(fnt_file(), 88, 0); }, 0, metadata},
        {"face name at the size", [] { ByteVec b = fnt_file(); return with32(b, 105, static_cast<std::uint32_t>(b.size())); },
         0, metadata},
        // The vector check comes before the metadata check.
        {"vector font with height 0", [] { return with16(with16(fnt_file(), 88, 0), 66, 3); }, 0,
         FontError(Kind::UnknownFileFormat, "Windows FNT vector fonts are unsupported")},
    };
    for (const auto& c : cases) {
        auto f = open_fnt(c.file(), c.face);
        ASSERT_FALSE(f) << c.name;
        EXPECT_EQ(f.error(), c.error) << c.name << ": " << f.error().display();
    }
}

TEST(WinFnt, FaceValues) {
    for (int version : {2, 3}) {
        auto f = open_fnt(fnt_file(version));
        ASSERT_TRUE(f) << f.error().display();
        EXPECT_EQ(f->kind, lettrine::font::FaceKind::WinFnt);
        EXPECT_STREQ(f->font_format(), "Windows FNT");
        EXPECT_EQ(f->family_name, "Tiny");
        EXPECT_EQ(f->style_name, "Regular");
        ASSERT_TRUE(f->winfnt);
        EXPECT_EQ(f->winfnt->version, version == 3 ? 0x0300 : 0x0200);
        const auto& fd = f->data();
        EXPECT_EQ(fd.maxp.num_glyphs, 95);  // 32..126
        EXPECT_EQ(fd.head.units_per_em, 13);
        EXPECT_EQ(fd.head.x_max, 9);
        EXPECT_EQ(fd.head.y_max, 13);
        EXPECT_EQ(fd.hhea.ascender, 10);
        EXPECT_EQ(fd.hhea.descender, -3);
        EXPECT_EQ(fd.hhea.line_gap, 1);
        ASSERT_EQ(fd.hmtx.metrics.size(), 1u);
        EXPECT_EQ(fd.hmtx.metrics[0].advance_width, 9);  // max(7, 9)
        // Average 7, maximum 9, pixel width 0: proportional.
        EXPECT_EQ(f->face_flags(), 0x12u);
        EXPECT_EQ(f->size_metrics.y_ppem, 13);
    }
    // A fixed pixel width, or equal average and maximum, is FIXED_WIDTH.
    EXPECT_EQ(open_fnt(with16(fnt_file(), 86, 8))->face_flags(), 0x16u);
    EXPECT_EQ(open_fnt(with16(fnt_file(), 91, 9))->face_flags(), 0x16u);
    // Italic sets the italic style bit.
    ByteVec italic = fnt_file();
    italic[80] = 1;
    auto f = open_fnt(italic);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->italic);
    EXPECT_EQ(f->face_info().style_flags & 1, 1u);
    // A face name that runs to the declared size without a NUL is taken whole;
    // invalid UTF-8 is replaced.
    ByteVec unterminated = fnt_file(2, 0);
    unterminated.back() = 0xFF;
    f = open_fnt(unterminated);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->family_name, "Tiny\xEF\xBF\xBD");
}

TEST(WinFnt, OnlyTheOwnSizeIsAccepted) {
    // dfPoints 10 at 96 dpi: nominal (10 * 64 * 96 + 32) / 72 = 853, + 32,
    // floored to 832 = 13 px, and dfPixHeight 13: the face is 13 px.
    auto f = open_fnt(fnt_file());
    ASSERT_TRUE(f);
    lettrine::font::SizeRequest req{13 * 64, 13 * 64, 0, 0, 0};
    EXPECT_EQ(f->request_size(req), lettrine::font::kSizeApplied);
    const auto& m = f->size_metrics;
    EXPECT_EQ(m.y_ppem, 13);
    EXPECT_EQ(m.x_ppem, 13);  // ((96 * 640 + 36) / 72 + 32) >> 6
    EXPECT_EQ(m.x_scale, 0x10000);
    EXPECT_EQ(m.ascender, 10 * 64);
    EXPECT_EQ(m.descender, -3 * 64);
    EXPECT_EQ(m.height, 14 * 64);
    EXPECT_EQ(m.max_advance, 9 * 64);
    EXPECT_EQ(m.y_size, 13 * 64);
    EXPECT_EQ(f->char_size, 13.0f);

    const lettrine::font::SizeMetrics before = f->size_metrics;
    struct Case {
        lettrine::font::SizeRequest request;
        int outcome;
    };
    const Case cases[] = {
        {{12 * 64, 12 * 64, 0, 0, 0}, lettrine::font::kSizeInvalid},
        {{13 * 64, 13 * 64, 0, 0, 2}, lettrine::font::kSizeUnsupportedRequest},
        {{13 * 64, 13 * 64, 0, 0, 3}, lettrine::font::kSizeUnsupportedRequest},
        {{0x10000, 0x10000, 0, 0, 4}, lettrine::font::kSizeUnsupportedRequest},
        {{0, 13 * 64, 0, 0, 1}, lettrine::font::kSizeApplied},  // real dimensions: dfPixHeight
        {{0, 10 * 64, 0, 96, 0}, lettrine::font::kSizeApplied},  // 10 pt at 96 dpi = 13 px
        {{0, INT64_MAX, 0, 96, 0}, lettrine::font::kSizeInvalid},  // resolution overflow
    };
    for (const auto& c : cases) {
        lettrine::font::Font copy = *f;
        EXPECT_EQ(copy.request_size(c.request), c.outcome) << int(c.request.request_type);
        if (c.outcome != lettrine::font::kSizeApplied) {
            EXPECT_EQ(copy.size_metrics, before);
        }
    }
}

TEST(WinFnt, TheProbeRoutesTheVersionWordAndRetriesLargeRefusedFiles) {
    // 00 02 / 00 03 are always FNT, even when the reader fails.
    EXPECT_EQ(open_fnt(ByteVec{0, 3, 1, 2}).error(), FontError(Kind::InvalidTrueTypeFont, "Windows FNT header too short"));
    // A refused file above 117 bytes is retried as FNT; both fail, so the
    // SFNT error stands, as it does for a 117-byte file.
    for (std::size_t n : {117u, 118u}) {
        ByteVec mz(n, 0);
        mz[0] = 'M';
        mz[1] = 'Z';
        EXPECT_EQ(open_fnt(mz).error(), FontError(Kind::InvalidTrueTypeFont, "unknown sfVersion: 0x4D5A0000")) << n;
    }
}

}  // namespace
