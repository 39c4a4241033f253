// The slot record made from engine slots written by hand: format tags and
// pixel modes, widened metrics, boxes of composite slots, outline tags,
// the SVG document record and the two ownership flags.
#include "../font/face_fixture.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/handles/glyph_slot.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace lettrine::ffi::handles;
using lettrine::api::GlyphFormat;
using lettrine::api::GlyphPixelMode;
using lettrine::api::GlyphSlot;

TEST(SlotRecord, FormatTagsAndPixelModes) {
    const std::pair<GlyphFormat, std::uint32_t> formats[] = {
        {GlyphFormat::None, 0},
        {GlyphFormat::Outline, 0x6F75746C},  // 'outl'
        {GlyphFormat::Composite, 0x636F6D70},
        {GlyphFormat::Bitmap, 0x62697473},
        {GlyphFormat::Svg, 0x53564720},
        {static_cast<GlyphFormat>(9), 0x53564720},  // anything past Bitmap
    };
    // Enum classes do not stream, so the value is printed as an int to name the failing row.
    for (const auto& [format, tag] : formats) EXPECT_EQ(glyph_format_tag(format), tag) << int(format);
    const std::pair<GlyphPixelMode, std::uint32_t> modes[] = {
        {GlyphPixelMode::Gray, 2}, {GlyphPixelMode::Mono, 1}, {GlyphPixelMode::Gray2, 3}, {GlyphPixelMode::Gray4, 4},
        {GlyphPixelMode::Lcd, 5},  {GlyphPixelMode::LcdV, 6}, {GlyphPixelMode::Bgra, 7},
        {static_cast<GlyphPixelMode>(200), 7},
    };
    for (const auto& [mode, code] : modes) EXPECT_EQ(pixel_mode_code(mode), code) << int(mode);
}

// Each test gets a freshly built minimal face, opened from bytes kept in `file` for the fixture's
// lifetime. If opening fails, the fatal assertion stops SetUp and the test body is not run.
class SlotRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = lettrine_test::minimal_face().build();
        auto opened = lettrine_test::open_face(file);
        ASSERT_TRUE(opened);
        face = std::move(*opened);
        // The remaining bytes stay zero. Only `library` is set, so that later checks can see the
        // record carry the face's value across.
        face->library = std::array<std::uint8_t, 32>{1, 2, 3};
    }
    lettrine_test::Bytes file;
    std::optional<LT_Face> face;
};

TEST_F(SlotRecordTest, MetricsBoxesAndFlags) {
    GlyphSlot slot;
    // The extremes of std::int32_t sit among ordinary values, so any narrowing or reordering in
    // the widened record would show.
    slot.metrics = {-1, 2, std::numeric_limits<std::int32_t>::min(), 4, std::numeric_limits<std::int32_t>::max(),
                    -6, 7, -8};
    slot.advance_x = -640;
    slot.advance_y = 64;
    slot.control_box = {-1, -2, 3, 4};
    slot.exact_box = {-5, -6, 7, 8};
    slot.bitmap_left = -3;
    slot.bitmap_top = 9;
    // The largest 16-bit index must come through unsigned and unchanged.
    slot.glyph_index = 0xFFFF;
    slot.format = GlyphFormat::Outline;
    // Three default subglyphs: the record reports only their count, while its engine_slot copy
    // keeps the vector itself.
    slot.subglyphs.resize(3);
    // The load flags 0x20001 are passed through untouched into r.load_flags.
    const LT_GlyphSlot r = slot_to_ffi(*face, slot, 0x20001);
    EXPECT_EQ(r.metrics, (LT_Glyph_Metrics{-1, 2, std::numeric_limits<std::int32_t>::min(), 4,
                                           std::numeric_limits<std::int32_t>::max(), -6, 7, -8}));
    EXPECT_EQ(r.advance, (LT_Vector{-640, 64}));
    EXPECT_EQ(r.cbox, (LT_BBox{-1, -2, 3, 4}));
    // The record's second box is filled from exact_box, not from control_box.
    EXPECT_EQ(r.cbox_copy, (LT_BBox{-5, -6, 7, 8}));
    EXPECT_EQ(r.bitmap_left, -3);
    EXPECT_EQ(r.bitmap_top, 9);
    EXPECT_EQ(r.glyph_index, 0xFFFFu);
    EXPECT_EQ(r.num_subglyphs, 3u);
    EXPECT_EQ(r.load_flags, 0x20001u);
    EXPECT_EQ(r.library, face->library);
    EXPECT_EQ(r.engine_slot.subglyphs.size(), 3u);
    // The format is Outline, but the slot holds no outline or SVG document, so both optional
    // members stay empty.
    EXPECT_FALSE(r.outline);
    EXPECT_FALSE(r.svg_document);

    // A composite slot reports no boxes.
    slot.format = GlyphFormat::Composite;
    const LT_GlyphSlot composite = slot_to_ffi(*face, slot, 0);
    EXPECT_EQ(composite.format, LT_GLYPH_FORMAT_COMPOSITE);
    EXPECT_EQ(composite.cbox, LT_BBox{});
    EXPECT_EQ(composite.cbox_copy, LT_BBox{});
    EXPECT_EQ(composite.engine_slot.control_box, slot.control_box);
}

TEST_F(SlotRecordTest, BitmapOwnershipFlags) {
    lettrine::api::GlyphBitmap bitmap;
    bitmap.buffer = {0x80, 0x40};
    bitmap.width = 2;
    bitmap.rows = 2;
    bitmap.pitch = -1;
    bitmap.num_grays = 2;
    bitmap.pixel_mode = GlyphPixelMode::Mono;
    struct Case {
        const char* name;
        GlyphFormat format;
        bool has_bitmap, bitmap_owned;
        bool owns, rendered;
    };
    // Columns: name, format, whether an image is set, the bitmap_owned flag, then the expected
    // owns_bitmap and rendered. owns_bitmap holds only for a Bitmap slot with an image and the
    // owned flag. rendered needs only the Bitmap format and the flag, so the second row is
    // rendered without owning. An outline slot copies its image but neither owns nor renders it.
    const Case cases[] = {
        {"rendered bitmap", GlyphFormat::Bitmap, true, true, true, true},
        {"bitmap slot, image not kept", GlyphFormat::Bitmap, false, true, false, true},
        {"bitmap slot without image", GlyphFormat::Bitmap, false, false, false, false},
        {"bitmap in an outline slot", GlyphFormat::Outline, true, false, false, false},
    };
    for (const Case& c : cases) {
        GlyphSlot slot;
        slot.format = c.format;
        if (c.has_bitmap) slot.bitmap = bitmap;
        slot.bitmap_owned = c.bitmap_owned;
        const LT_GlyphSlot r = slot_to_ffi(*face, slot, 0);
        EXPECT_EQ(r.owns_bitmap, c.owns) << c.name;
        EXPECT_EQ(r.rendered, c.rendered) << c.name;
        EXPECT_EQ(r.bitmap.buffer.has_value(), c.has_bitmap) << c.name;
        if (c.has_bitmap) {
            // The last field, 1, is the code that pixel_mode_code gives Mono in the table above.
            EXPECT_EQ(r.bitmap, (LT_Bitmap{2, 2, -1, std::vector<std::uint8_t>{0x80, 0x40}, 2, 1})) << c.name;
        } else {
            // Without an image the whole bitmap record stays default.
            EXPECT_EQ(r.bitmap, LT_Bitmap{}) << c.name;
        }
    }
}

TEST_F(SlotRecordTest, OutlineTagsPerPoint) {
    GlyphSlot slot;
    slot.format = GlyphFormat::Outline;
    lettrine::font::SlotOutline o;
    // Each point carries its own tag byte as a third value.
    o.points = {{-64, 128, 1}, {0, 0, 0}, {std::numeric_limits<std::int32_t>::min(), 5, 1}, {7, 8, 0}};
    o.contour_ends = {1, 3, -1};
    o.flags = 0x104;
    // Explicit tags for the first two points; the rest take their own bytes.
    o.tags = {2, 3};
    slot.outline = o;
    const LT_GlyphSlot r = slot_to_ffi(*face, slot, 0);
    ASSERT_TRUE(r.outline);
    EXPECT_EQ(r.outline->points,
              (std::vector<LT_Vector>{{-64, 128}, {0, 0}, {std::numeric_limits<std::int32_t>::min(), 5}, {7, 8}}));
    // Tags 2 and 3 come from the tag list for points 0 and 1. Points 2 and 3 fall back to their
    // own bytes 1 and 0.
    EXPECT_EQ(r.outline->tags, (std::vector<std::uint8_t>{2, 3, 1, 0}));
    // The contour end -1 wraps to 0xFFFF in the 16-bit list.
    EXPECT_EQ(r.outline->contours, (std::vector<std::uint16_t>{1, 3, 0xFFFF}));
    EXPECT_EQ(r.outline->flags, 0x104);
    // Without a tag list every point's own byte serves.
    slot.outline->tags.clear();
    EXPECT_EQ(slot_to_ffi(*face, slot, 0).outline->tags, (std::vector<std::uint8_t>{1, 0, 1, 0}));
    // An outline without points stays present and empty.
    slot.outline = lettrine::font::SlotOutline{};
    const LT_GlyphSlot empty = slot_to_ffi(*face, slot, 0);
    ASSERT_TRUE(empty.outline);
    EXPECT_EQ(*empty.outline, LT_Outline{});
}

TEST_F(SlotRecordTest, SvgDocumentRecord) {
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>{'x', '<', 's', '/', '>', 'y'});
    lettrine::api::SvgGlyphDocument d;
    d.file = bytes;
    // subspan(1, 4) skips the leading 'x' and drops the trailing 'y'. The record must copy only
    // these four bytes, not the whole shared file.
    d.document = std::span<const std::uint8_t>(*bytes).subspan(1, 4);
    d.xx = -0x10000;
    d.xy = 3;
    d.yx = -4;
    d.yy = 0x20000;
    d.dx = -64;
    d.dy = 128;
    d.size.x_ppem = 13;
    d.size.y_ppem = 14;
    d.size.x_scale = -1;
    d.size.y_scale = 0x7FFFFFFF;
    d.size.ascender = 1;
    d.size.descender = -2;
    d.size.height = 3;
    d.size.max_advance = 4;
    d.units_per_em = 2048;
    d.first_glyph = 5;
    d.last_glyph = 9;
    GlyphSlot slot;
    slot.format = GlyphFormat::Svg;
    slot.svg = d;
    // Unlike the other cases, this slot carries an SVG document; the record must still not claim
    // to own a bitmap.
    const LT_GlyphSlot r = slot_to_ffi(*face, slot, 0x20000);
    EXPECT_EQ(r.format, LT_GLYPH_FORMAT_SVG);
    ASSERT_TRUE(r.svg_document);
    EXPECT_EQ(r.svg_document->svg_document, (std::vector<std::uint8_t>{'<', 's', '/', '>'}));
    EXPECT_EQ(r.svg_document->metrics, (LT_Size_Metrics{13, 14, -1, 0x7FFFFFFF, 1, -2, 3, 4}));
    EXPECT_EQ(r.svg_document->units_per_EM, 2048);
    EXPECT_EQ(r.svg_document->start_glyph_id, 5);
    EXPECT_EQ(r.svg_document->end_glyph_id, 9);
    EXPECT_EQ(r.svg_document->transform, (LT_Matrix{-0x10000, 3, -4, 0x20000}));
    EXPECT_EQ(r.svg_document->delta, (LT_Vector{-64, 128}));
    EXPECT_FALSE(r.owns_bitmap);
}

}  // namespace
