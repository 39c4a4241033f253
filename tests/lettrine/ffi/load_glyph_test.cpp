// The handle layer's glyph load: its checks and their order, sbix strikes
// on bitmap faces, the face transform, the hinter's property state, and
// the slot record of a real load against the engine's own slot.
#include "../font/glyph_face.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/face_ops.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine::ffi;
using namespace lettrine::ffi::handles;
using lettrine_test::Bytes;
using lettrine_test::open_face;
namespace lf = lettrine::font::load_flag;

// Shifts a target number into the load flags' target field. Target 2 renders mono, 3 LCD, 4
// vertical LCD and 1 grey, as the DejaVuSans cases below expect; 5 and 15 are targets the handle
// layer does not know.
constexpr std::uint32_t target(std::uint32_t t) { return t << load_flags::TARGET_SHIFT; }

// Two glyphs: an empty one and a square of 1024 units, 1024 per em.
Bytes square_font() {
    // Glyph 0 has no outline and glyph 1 is a square with its corner at the origin. The second
    // metrics entry's 1024 is the advance an unsized load reports for glyph 1.
    lettrine_test::GlyphFace f;
    f.glyphs = {Bytes(), lettrine_test::square_glyph(0, 0, 1024)};
    f.metrics = {{600, 0}, {1024, 0}};
    return f.build();
}

// The code of a load, 0 for a slot.
std::int32_t code_of(const std::expected<LT_GlyphSlot, std::int32_t>& r) { return r ? 0 : r.error(); }

// The codes show the order of the checks: the size first, then the glyph index, then the render
// target. The glyph index fails before the flags are looked at, even when both are bad.
TEST(LoadGlyph, ChecksInOrder) {
    const Bytes file = square_font();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Set_Char_Size(*face, 16 * 64), LT_Err_Ok);
    // An unknown target only fails alongside RENDER. The last case loads target 15 without RENDER
    // and gets a slot.
    const std::uint32_t bad_target = target(5) | load_flags::RENDER;
    struct Case {
        const char* name;
        std::uint32_t glyph, flags;
        std::int32_t code;
    };
    const Case cases[] = {
        {"a glyph of the face", 1, 0, 0},
        {"beyond the glyph count", 2, 0, LT_Err_Invalid_Argument},
        // The low 16 bits name glyph 1; the index is refused whole.
        {"above 16 bits", 0x10001, 0, LT_Err_Invalid_Argument},
        {"the index before the flags", 0x10000, bad_target, LT_Err_Invalid_Argument},
        {"unknown target with RENDER", 1, bad_target, LT_Err_Cannot_Render_Glyph},
        {"unknown target without RENDER", 1, target(15), 0},
    };
    // code_of maps a slot to 0, so the success cases compare against 0.
    for (const Case& c : cases) EXPECT_EQ(code_of(LT_Load_Glyph(*face, c.glyph, c.flags)), c.code) << c.name;

    // Without a usable size nothing else is looked at.
    const std::uint64_t id = face->size;
    // Three ways the active size can be unusable: id 0, no id, and an id that was never
    // registered. Each gives Invalid_Size_Handle, even for the out-of-range glyph with the bad
    // target, so the size check comes before the index and flag checks.
    for (const std::optional<std::uint64_t> active : {std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(),
                                                      std::optional<std::uint64_t>(id + 8)}) {
        face->sizes->active = active;
        EXPECT_EQ(code_of(LT_Load_Glyph(*face, 0x10000, bad_target)), LT_Err_Invalid_Size_Handle);
        EXPECT_EQ(code_of(LT_Load_Glyph(*face, 1, 0)), LT_Err_Invalid_Size_Handle);
    }
    // Putting the registered id back makes glyph 1 load again, so the three failures above came
    // from the size alone.
    face->sizes->active = id;
    EXPECT_EQ(code_of(LT_Load_Glyph(*face, 1, 0)), 0);

    auto font = lettrine::font::Font::memory_face(file, 0, 16.0f);
    ASSERT_TRUE(font);
    // This record is built straight from an engine Face that is already sized at 16 px, without
    // going through the handle layer's open. Both a valid and an invalid glyph still get
    // Invalid_Size_Handle, so the engine's own size does not stand in for a registered handle
    // size.
    const LT_Face bare = face_to_ffi(lettrine::api::Face(std::move(*font)), true, std::nullopt);
    EXPECT_EQ(code_of(LT_Load_Glyph(bare, 0, 0)), LT_Err_Invalid_Size_Handle);
    EXPECT_EQ(code_of(LT_Load_Glyph(bare, 1, 0)), LT_Err_Invalid_Size_Handle);
}

TEST(LoadGlyph, UnsizedFacesLoadInFontUnits) {
    // As opened, the size is registered but has no dimensions: the engine
    // loads the glyph unscaled, and RENDER is dropped.
    const Bytes file = square_font();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    auto slot = LT_Load_Glyph(*face, 1, load_flags::RENDER);
    ASSERT_TRUE(slot) << slot.error();
    EXPECT_EQ(slot->format, LT_GLYPH_FORMAT_OUTLINE);
    // With no dimensions set, the values are font units: the advance is the 1024 from the metrics,
    // not a 26.6 pixel value.
    EXPECT_EQ(slot->advance, (LT_Vector{1024, 0}));
    // The box is the square in units, 0 to 1024 on both axes, which matches the 1024 units per em.
    EXPECT_EQ(slot->cbox, (LT_BBox{0, 0, 1024, 1024}));
    // RENDER was asked for but dropped, so no pixels are produced and the format stays an outline.
    EXPECT_FALSE(slot->bitmap.buffer);
    EXPECT_FALSE(slot->rendered);
    EXPECT_EQ(slot->load_flags, lf::kRender);  // the flags as translated, before the engine's own changes
}

// A square loaded through the face transform, or with it ignored.
struct TransformCase {
    // The fields hold the case label, the face transform to set, the flags for the load, and the
    // advance x and control box the load should report.
    const char* name;
    // 16.16 fixed point, as the cases use it: 0x20000 is 2.0 and 0x10000 is 1.0. A default
    // (zeroed) value is treated as identity.
    LT_Matrix matrix;
    // 26.6 units, so 64 is one pixel.
    LT_Vector delta;
    std::uint32_t flags;
    std::int64_t advance_x;
    LT_BBox box;
};

TEST(LoadGlyph, FaceTransform) {
    const Bytes file = square_font();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Set_Char_Size(*face, 16 * 64), LT_Err_Ok);
    // At 16 px with 1024 units per em, the square is 16 px wide, which is 1024 in 26.6.
    const LT_BBox plain{0, 0, 1024, 1024};
    // 2^32: adding it to a value leaves the low 32 bits unchanged, so it tests that only those
    // bits are kept.
    const std::int64_t wide = std::int64_t{1} << 32;
    // Example, "moved": the delta (64, -128) shifts the box (0, 0, 1024, 1024) to (64, -128, 1088,
    // 896), while the advance stays 1024. In "truncated", xx becomes 2.0, xy becomes 0 and delta x
    // becomes 64, giving the box (64, 0, 2112, 2048).
    const TransformCase cases[] = {
        {"identity", {}, {}, 0, 1024, plain},
        {"doubled", {0x20000, 0, 0, 0x20000}, {}, 0, 2048, {0, 0, 2048, 2048}},
        {"doubled but ignored", {0x20000, 0, 0, 0x20000}, {}, load_flags::IGNORE_TRANSFORM, 1024, plain},
        {"moved", {}, {64, -128}, 0, 1024, {64, -128, 1088, 896}},
        {"moved but ignored", {}, {64, -128}, load_flags::IGNORE_TRANSFORM, 1024, plain},
        // Each value keeps its low 32 bits: 2.0 and a one-pixel move.
        {"truncated", {wide + 0x20000, wide, 0, 0x20000}, {wide + 64, 0}, 0, 2048, {64, 0, 2112, 2048}},
        // The whole word is identity after truncation, yet it is passed.
        {"identity once truncated", {wide + 0x10000, 0, 0, 0x10000}, {}, 0, 1024, plain},
    };
    // The transform is set on the handle record before each load, so every case reads whatever
    // matrix and delta were stored last.
    for (const TransformCase& c : cases) {
        face->transform_matrix = c.matrix;
        face->transform_delta = c.delta;
        auto slot = LT_Load_Glyph(*face, 1, c.flags);
        ASSERT_TRUE(slot) << c.name << ": " << slot.error();
        EXPECT_EQ(slot->advance.x, c.advance_x) << c.name;
        EXPECT_EQ(slot->cbox, c.box) << c.name;
        // The slot's two box fields must agree.
        EXPECT_EQ(slot->cbox_copy, c.box) << c.name;
        ASSERT_TRUE(slot->outline) << c.name;
        // The square's first point is its lower-left corner, so it has to land on the box minimum
        // after the transform.
        EXPECT_EQ(slot->outline->points.front(), (LT_Vector{c.box.xMin, c.box.yMin})) << c.name;
    }
    // A render sees the transform too: a doubled square is 32 pixels wide.
    face->transform_matrix = {0x20000, 0, 0, 0x20000};
    face->transform_delta = {};
    // The transform set just above is the doubling one, so the rendered square is 32 pixels on
    // each side rather than 16.
    auto rendered = LT_Load_Glyph(*face, 1, load_flags::RENDER);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->bitmap.width, 32u);
    EXPECT_EQ(rendered->bitmap.rows, 32u);
    // IGNORE_TRANSFORM also holds for rendering: the bitmap stays at the 16 px of the plain
    // square.
    auto ignored = LT_Load_Glyph(*face, 1, load_flags::RENDER | load_flags::IGNORE_TRANSFORM);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->bitmap.width, 16u);
}

// A face whose sbix strike at 20 ppem holds, for glyph 1, a record of
// graphic type `graphic` (glyph 0 has none); with `outlines` its glyf
// table stays.
Bytes sbix_face(const char* graphic, bool outlines) {
    Bytes sbix;
    // sbix header: version 1, flags 1, one strike, and that strike at offset 12.
    sbix.u16(1).u16(1).u32(1).u32(12);
    // Strike: 20 ppem, 72 ppi, then glyph offsets 16, 16 and 28. These are measured from the
    // strike start, past its 4-byte header and 12 bytes of offsets. Glyph 0 spans 16 to 16 and so
    // is empty; glyph 1 spans 16 to 28, which is 12 bytes.
    sbix.u16(20).u16(72).u32(16).u32(16).u32(28);  // strike header, then 3 offsets from the strike
    // The 12 bytes of glyph 1: a 4-byte origin, the 4-character graphic type, and 4 bytes of data.
    sbix.u16(0).u16(0).text(graphic).u32(0);         // glyph 1: origin, type, 4 bytes of data
    lettrine_test::FaceFixture f = lettrine_test::minimal_face();
    // Without glyf and loca the face has only the sbix strike for its glyphs.
    if (!outlines) f.drop("glyf").drop("loca");
    f.set("sbix", sbix);
    return f.build();
}

TEST(LoadGlyph, SbixStrikesRefuseForBitmapFaces) {
    struct Case {
        const char* graphic;
        std::int32_t code;
    };
    // The code depends only on the graphic type: png and unknown types give Unimplemented_Feature,
    // while jpg and tiff give Unknown_File_Format.
    const Case cases[] = {
        {"png ", LT_Err_Unimplemented_Feature},
        {"jpg ", LT_Err_Unknown_File_Format},
        {"tiff", LT_Err_Unknown_File_Format},
        {"what", LT_Err_Unimplemented_Feature},
    };
    // Both layouts are run to show that keeping glyf does not change the sbix result.
    for (const bool outlines : {false, true}) {
        for (const Case& c : cases) {
            const Bytes file = sbix_face(c.graphic, outlines);
            auto face = open_face(file);
            ASSERT_TRUE(face) << c.graphic;
            // Every sbix face is a bitmap face, outlines or not.
            EXPECT_EQ(face->face_flags & 0x1, 0) << c.graphic;
            // 20 ppem matches the one strike, so the strike is consulted.
            ASSERT_EQ(LT_Set_Char_Size(*face, 20 * 64), LT_Err_Ok) << c.graphic;
            EXPECT_EQ(code_of(LT_Load_Glyph(*face, 1, 0)), c.code) << c.graphic << " outlines " << outlines;
            // A glyph without a record loads as a bitmap slot without pixels.
            auto missing = LT_Load_Glyph(*face, 0, load_flags::RENDER);
            ASSERT_TRUE(missing) << missing.error();
            EXPECT_EQ(missing->format, LT_GLYPH_FORMAT_BITMAP);
            EXPECT_FALSE(missing->bitmap.buffer);
            EXPECT_FALSE(missing->owns_bitmap);
            EXPECT_FALSE(missing->rendered);
        }
    }
    // No strike of the face's size: the strike is not asked, and the
    // engine refuses the size.
    const Bytes file = sbix_face("png ", false);
    auto face = open_face(file);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Set_Char_Size(*face, 20 * 64), LT_Err_Ok);
    lettrine::font::Font& font = face->face_state->font();
    // Order matters here. The engine's active size is changed directly to 16 px, and then
    // sync_active_size_state copies it into the handle record. Without the sync, the record would
    // still show the 20 ppem size.
    font.set_active_size(lettrine::font::SizeMetrics::from_pixel_size(16, 16, font.data()));
    sync_active_size_state(*face);
    EXPECT_EQ(code_of(LT_Load_Glyph(*face, 1, 0)), LT_Err_Invalid_Pixel_Size);
}

TEST(LoadGlyph, StyleMapReachesTheHinter) {
    const Bytes file = square_font();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Set_Char_Size(*face, 16 * 64), LT_Err_Ok);
    // The handle's autohint property reaches the hinter's globals as the x-height increase limit,
    // as the check below shows.
    face->autohint_property = 7;
    ASSERT_TRUE(LT_Load_Glyph(*face, 1, 0));
    const auto& globals = *face->face_state->font().autohint_globals;
    ASSERT_TRUE(*globals.property_array);
    // The hinter's property array is a copy of the face's glyph style map at load time.
    EXPECT_EQ(**globals.property_array, face->glyph_style_map);
    EXPECT_EQ(*globals.x_height_increase_limit, 7u);
    // The build counter is recorded so the next load can show that an unchanged map does not
    // rebuild the coverage.
    const std::size_t builds = globals.coverage_builds();
    ASSERT_TRUE(LT_Load_Glyph(*face, 1, 0));
    EXPECT_EQ(globals.coverage_builds(), builds);  // the same map builds nothing again
    // A changed map replaces the coverage: code 1 is the second style.
    face->glyph_style_map.at(1) = 1 | 0x8000;
    ASSERT_TRUE(LT_Load_Glyph(*face, 1, 0));
    EXPECT_EQ(globals.coverage_builds(), builds + 1);
    ASSERT_TRUE(*globals.coverage);
    EXPECT_EQ((*globals.coverage)->style.at(1), 1u);
    EXPECT_EQ((*globals.coverage)->digit.at(1), 1u);
}

TEST(LoadGlyph, SlotsShareTheRenderCacheCopiesDoNot) {
    const Bytes file = square_font();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    auto slot = LT_Load_Glyph(*face, 1, 0);
    ASSERT_TRUE(slot);
    lettrine::api::Face& engine = *face->face_state;
    // An entry written into the engine's render cache is visible through the slot, so the slot
    // holds the same cache object rather than a copy.
    engine.render_fonts()[{7, 0}] = engine.font();
    EXPECT_EQ(slot->render_cache->size(), 1u);
    // A copy of the engine face starts from the same entries in a cache of its own.
    lettrine::api::Face copy = engine;
    EXPECT_NE(copy.shared_render_fonts(), engine.shared_render_fonts());
    EXPECT_EQ(copy.render_fonts().size(), 1u);
    copy.render_fonts().clear();
    EXPECT_EQ(engine.render_fonts().size(), 1u);
    // A charmap change empties the cache the slot sees.
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    EXPECT_TRUE(slot->render_cache->empty());
}

TEST(LoadGlyph, DejaVuSansSlotsAgainstTheEngine) {
    const auto bytes = lettrine_test::read_font_file(lettrine_test::kDejaVuSans);
    if (!bytes) GTEST_SKIP() << "DejaVuSans is not installed";
    auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    // 825 in 26.6 is about 12.89 px; the slot's font reports x ppem 13 further on.
    ASSERT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Ok);
    const std::uint32_t a = LT_Glyph_Index_For_Char(*face, 'A');
    // 36 is the glyph DejaVuSans's Unicode charmap gives for 'A'.
    ASSERT_EQ(a, 36u);
    const lettrine::font::Font& font = face->face_state->font();

    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t pixel_mode;
    };
    const Case cases[] = {
        {"grey", load_flags::RENDER, LT_PIXEL_MODE_GRAY},
        {"mono target", load_flags::RENDER | target(2), LT_PIXEL_MODE_MONO},
        {"monochrome", load_flags::RENDER | load_flags::MONOCHROME, LT_PIXEL_MODE_MONO},
        {"lcd", load_flags::RENDER | target(3), LT_PIXEL_MODE_LCD},
        {"vertical lcd", load_flags::RENDER | target(4), LT_PIXEL_MODE_LCD_V},
        {"light", load_flags::RENDER | target(1), LT_PIXEL_MODE_GRAY},
    };
    for (const Case& c : cases) {
        auto slot = LT_Load_Glyph(*face, a, c.flags);
        ASSERT_TRUE(slot) << c.name << ": " << slot.error();
        // The engine reference load uses the same flags, translated to core flags, with no
        // transform. The slot's load_flags must equal those core flags.
        const std::uint32_t core = *convert::load_flags_to_core(c.flags);
        lettrine::api::GlyphTransform none;
        auto engine = lettrine::api::Face::load_glyph_from_font(font, a, {core}, none);
        ASSERT_TRUE(engine && engine->bitmap) << c.name;
        EXPECT_EQ(slot->format, LT_GLYPH_FORMAT_BITMAP) << c.name;
        ASSERT_TRUE(slot->bitmap.buffer) << c.name;
        EXPECT_TRUE(slot->owns_bitmap) << c.name;
        EXPECT_TRUE(slot->rendered) << c.name;
        EXPECT_EQ(slot->bitmap.pixel_mode, c.pixel_mode) << c.name;
        EXPECT_EQ(*slot->bitmap.buffer, engine->bitmap->buffer) << c.name;
        EXPECT_EQ(slot->bitmap.width, engine->bitmap->width) << c.name;
        EXPECT_EQ(slot->bitmap.rows, engine->bitmap->rows) << c.name;
        EXPECT_EQ(slot->bitmap.pitch, engine->bitmap->pitch) << c.name;
        EXPECT_EQ(slot->bitmap.num_grays, engine->bitmap->num_grays) << c.name;
        EXPECT_EQ(slot->bitmap_left, engine->bitmap_left) << c.name;
        EXPECT_EQ(slot->bitmap_top, engine->bitmap_top) << c.name;
        EXPECT_EQ(slot->advance, (LT_Vector{engine->advance_x, engine->advance_y})) << c.name;
        EXPECT_EQ(slot->metrics.horiAdvance, engine->metrics.hori_advance) << c.name;
        EXPECT_EQ(slot->metrics.width, engine->metrics.width) << c.name;
        EXPECT_EQ(slot->load_flags, core) << c.name;
        // The engine slot kept in the handle slot holds the same pixels as the slot's own buffer.
        EXPECT_EQ(slot->engine_slot.bitmap->buffer, *slot->bitmap.buffer) << c.name;
    }

    // Without RENDER: the outline, point for point.
    auto outline = LT_Load_Glyph(*face, a, 0);
    ASSERT_TRUE(outline);
    lettrine::api::GlyphTransform none;
    auto engine = lettrine::api::Face::load_glyph_from_font(font, a, {0}, none);
    ASSERT_TRUE(engine && engine->outline);
    EXPECT_EQ(outline->format, LT_GLYPH_FORMAT_OUTLINE);
    EXPECT_EQ(outline->glyph_index, 36u);
    EXPECT_FALSE(outline->bitmap.buffer);
    // With no bitmap, the pixel mode stays 0.
    EXPECT_EQ(outline->bitmap.pixel_mode, 0u);
    EXPECT_FALSE(outline->owns_bitmap);
    EXPECT_FALSE(outline->rendered);
    ASSERT_TRUE(outline->outline);
    const auto& points = engine->outline->points;
    ASSERT_EQ(outline->outline->points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(outline->outline->points[i], (LT_Vector{points[i].x, points[i].y})) << i;
    }
    EXPECT_EQ(outline->outline->tags.size(), points.size());
    // The contour count is compared with the engine's list of contour end points, one entry per
    // contour.
    EXPECT_EQ(outline->outline->contours.size(), engine->outline->contour_ends.size());
    EXPECT_EQ(outline->cbox, (LT_BBox{engine->control_box.x_min, engine->control_box.y_min,
                                      engine->control_box.x_max, engine->control_box.y_max}));

    // The slot's font shares the face's tables and file; the slot keeps the
    // face's render cache alive, not the face.
    EXPECT_EQ(outline->font.font_data, font.font_data);
    EXPECT_EQ(outline->font.data().file, font.data().file);
    EXPECT_EQ(outline->render_cache, face->face_state->shared_render_fonts());
    // A weak pointer to the engine face state shows it is freed once the handle face goes away.
    // Meanwhile, the slot's font size and render cache survive on their own.
    const std::weak_ptr<lettrine::api::Face> state = face->face_state;
    face.reset();
    EXPECT_TRUE(state.expired());
    EXPECT_EQ(outline->font.size_metrics.x_ppem, 13);
    ASSERT_TRUE(outline->render_cache);
}

TEST(LoadGlyph, WindowedLoadsAreTheRenderedGlyphCut) {
    const auto bytes = lettrine_test::read_font_file(lettrine_test::kDejaVuSans);
    if (!bytes) GTEST_SKIP() << "DejaVuSans is not installed";
    auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    // Hinted and unhinted sizes, a slanting face transform, grey and mono.
    struct Case {
        const char* name;
        std::int64_t size;  // 26.6
        std::uint32_t flags;
        bool slant;
    };
    // The sizes are 26.6. NO_HINTING with the slant covers an unhinted and transformed case, and
    // target 2 gives mono pixels.
    const Case cases[] = {{"grey 13", 13 * 64, 0, false},
                          {"grey 300", 300 * 64, 0, false},
                          {"unhinted 90, slanted", 90 * 64, load_flags::NO_HINTING, true},
                          {"mono 120", 120 * 64, target(2), false}};
    for (const Case& c : cases) {
        ASSERT_EQ(LT_Set_Char_Size(*face, c.size), LT_Err_Ok);
        // xy 0x4000 is 0.25 in 16.16, which slants the glyph.
        face->transform_matrix = c.slant ? LT_Matrix{0x10000, 0x4000, 0, 0x10000} : LT_Matrix{};
        // The space is included so the case with no pixels is covered: a whole load without a
        // buffer must give a windowed load without one.
        for (const char ch : {'g', 'W', '@', ' '}) {
            const std::uint32_t glyph = LT_Glyph_Index_For_Char(*face, static_cast<std::uint32_t>(ch));
            auto whole = LT_Load_Glyph(*face, glyph, c.flags | load_flags::RENDER);
            ASSERT_TRUE(whole) << c.name;
            const std::int64_t width = whole->bitmap.width, rows = whole->bitmap.rows;
            const std::string what = std::string(c.name) + " '" + ch + "'";
            // The windows are: empty; overhanging every side by 3; an inner rectangle; and one
            // starting at the last pixel and running past the edge.
            for (const lettrine::api::BitmapWindow w :
                 {lettrine::api::BitmapWindow{0, 0, 0, 0}, lettrine::api::BitmapWindow{-3, -3, width + 3, rows + 3},
                  lettrine::api::BitmapWindow{width / 3, rows / 4, width / 2 + 1, rows - 1},
                  lettrine::api::BitmapWindow{width - 1, rows - 1, width + 9, rows + 9}}) {
                auto part = LT_Load_Glyph_Window(*face, glyph, c.flags, w);
                ASSERT_TRUE(part) << what;
                // The slot is the rendered one but for its pixels.
                EXPECT_EQ(part->bitmap_left, whole->bitmap_left) << what;
                EXPECT_EQ(part->bitmap_top, whole->bitmap_top) << what;
                EXPECT_EQ(part->advance, whole->advance) << what;
                EXPECT_EQ(part->format, whole->format) << what;
                EXPECT_EQ(part->rendered, whole->rendered) << what;
                if (!whole->bitmap.buffer) {
                    EXPECT_FALSE(part->bitmap.buffer) << what;
                    continue;
                }
                ASSERT_TRUE(part->bitmap_cut) << what;
                EXPECT_EQ(part->bitmap_cut->whole_width, whole->bitmap.width) << what;
                EXPECT_EQ(part->bitmap_cut->whole_rows, whole->bitmap.rows) << what;
                // The window is clipped to the whole bitmap. For example, (-3, -3, width+3,
                // rows+3) becomes the full bitmap, and (width-1, rows-1, width+9, rows+9) becomes
                // a single pixel.
                const std::int64_t x0 = std::max<std::int64_t>(w.x0, 0), y0 = std::max<std::int64_t>(w.y0, 0);
                const std::int64_t x1 = std::min(w.x1, width), y1 = std::min(w.y1, rows);
                // An empty window, or one that misses the bitmap after clipping, gives no buffer,
                // yet bitmap_cut still records the whole size.
                if (x1 <= x0 || y1 <= y0) {
                    EXPECT_FALSE(part->bitmap.buffer) << what;
                    continue;
                }
                ASSERT_TRUE(part->bitmap.buffer) << what;
                EXPECT_EQ(part->bitmap.pixel_mode, whole->bitmap.pixel_mode) << what;
                // Only grey bitmaps are cut. Any other mode comes back whole as soon as the
                // clipped window is not empty.
                if (whole->bitmap.pixel_mode != LT_PIXEL_MODE_GRAY) {
                    // Other modes come whole once the window meets them.
                    EXPECT_EQ(*part->bitmap.buffer, *whole->bitmap.buffer) << what;
                    continue;
                }
                EXPECT_EQ(part->bitmap_cut->x, x0) << what;
                EXPECT_EQ(part->bitmap_cut->y, y0) << what;
                ASSERT_EQ(std::int64_t{part->bitmap.width}, x1 - x0) << what;
                ASSERT_EQ(std::int64_t{part->bitmap.rows}, y1 - y0) << what;
                // Each pixel of the cut is compared with the whole bitmap. Each buffer's own pitch
                // is used, with the cut offset by its origin (x0, y0).
                for (std::int64_t y = y0; y < y1; ++y) {
                    for (std::int64_t x = x0; x < x1; ++x) {
                        const auto got =
                            (*part->bitmap.buffer)[static_cast<std::size_t>((y - y0) * part->bitmap.pitch + (x - x0))];
                        const auto want =
                            (*whole->bitmap.buffer)[static_cast<std::size_t>(y * whole->bitmap.pitch + x)];
                        ASSERT_EQ(got, want) << what << " at (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
    // The face is put back to an identity transform after the slanted case.
    face->transform_matrix = LT_Matrix{};
}

}  // namespace
